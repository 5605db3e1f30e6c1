// The catalogue's small dialogs.
#include "catedit/CatalogDialogs.h"
#include "catedit/ScrollingText.h"
#include "host/Globals.h"
#include "jobs/UniqueIDs.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogProviders.h"
#include "catalog/CatalogSets.h"
#include "catalog/DbStructure.h"
#include "exchange/ExchangeDialogs.h"
#include "jobs/NumbersSet.h"
#include "platform/Language.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Builds the catalogue's modal dialogs in code and hands them to the places that ask the
// questions. Each OnInitDialog lays out controls whose object names are their numeric control ids,
// and the OnOK overrides copy the control state into members before EndDialog. A caller therefore
// sets the members, runs DoModal and reads the members afterwards. InstallCatalogDialogs registers
// callbacks that do this: the alias question in every run, the end chooser and the update prompt
// only with a window.
QLabel* NamedLabel(QWidget* parent, UINT id, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

// --- CCatalogInfoDlg ----------------------------------------------------------------------------

CCatalogInfoDlg::CCatalogInfoDlg(QWidget* parent) : CDialog(137, QStringLiteral("Dialogs/Catalog_Info"), parent) {}

void CCatalogInfoDlg::OnInitDialog()
{
    CCatalog& cat = GetCatalog();
    auto attr = [&cat](const char* name) { return cat.GetCatalogAttr(QString::fromLatin1(name)); };
    setWindowTitle(Text(QStringLiteral("caption"), attr("Catalog Name")));
    auto* layout = new QVBoxLayout(this);
    // The catalogue's name scrolls to the left, embossed on the button face.
    auto* name = new CScrollingText(this);
    name->setObjectName(QStringLiteral("1079"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(40);
    big.setBold(true);
    name->setFont(big);
    name->SetText(attr("Catalog Name"));
    // The attribute is read as a decimal COLORREF with red in the low byte, so 255 is pure red.
    // Text that is not a number converts to 0, which is black.
    const COLORREF dark = COLORREF(attr("Color Dark").toLong());
    name->SetTextColor(QColor(GetRValue(dark), GetGValue(dark), GetBValue(dark)));
    const QPalette system = QApplication::palette();
    name->SetEmboss(system.color(QPalette::Light), system.color(QPalette::Dark));
    name->SetBackColor(system.color(QPalette::Button));
    name->SetScrollDirection(180);
    name->SetScrollSpeed(80);
    // The whole name stands in the box for a while on each pass, so that it can be read.
    name->SetRest(kCatalogNameRestMs);
    name->StartScrolling(true);
    layout->addWidget(name);
    QLabel* info = NamedLabel(this, 1081, attr("Catalog Info") + QStringLiteral(" V") + attr("Catalog Version")
                                              + QLatin1Char('\n') + attr("Legal Copyright"));
    QFont plain(QStringLiteral("Arial"));
    plain.setPixelSize(20);
    info->setFont(plain);
    layout->addWidget(info);
    QFont italic(QStringLiteral("Arial"));
    italic.setPixelSize(15);
    italic.setItalic(true);
    QLabel* company = NamedLabel(this, 1083, attr("Company Name") + QLatin1Char('\n') + attr("Company Address")
                                                 + QLatin1Char('\n') + attr("Company Telephone"));
    company->setFont(italic);
    layout->addWidget(company);
    for (UINT id : { 1092u, 1093u }) {
        QLabel* l = NamedLabel(this, id, Text(id));
        l->setFont(italic);
        layout->addWidget(l);
    }
    // The links open the home page and start a mail.
    const QString home = attr("Home Page"), mail = attr("E-Mail");
    // Both the target and the visible text are escaped, because a quote or an ampersand in the
    // attribute would break the markup. The two-argument arg fills both places in one pass, so a
    // sequence such as %20 inside the address is not taken for a placeholder.
    QLabel* web = NamedLabel(this, 1094, QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toHtmlEscaped(), home.toHtmlEscaped()));
    QLabel* email = NamedLabel(this, 1095, QStringLiteral("<a href=\"mailto:%1\">%2</a>").arg(mail.toHtmlEscaped(), mail.toHtmlEscaped()));
    for (QLabel* l : { web, email }) {
        l->setFont(italic);
        l->setTextFormat(Qt::RichText);
        // Without this the label would only emit linkActivated, which nothing here is connected
        // to.
        l->setOpenExternalLinks(true);
        layout->addWidget(l);
    }
    layout->addWidget(MakeButtons(true, false));
}

// --- CDetailsDlg ----------------------------------------------------------------------------------

CDetailsDlg::CDetailsDlg(QWidget* parent) : CDialog(140, QStringLiteral("Dialogs/Details"), parent) {}

// Copies the fields, so the dialog does not depend on the record set staying on this part. It has
// to run before OnInitDialog, which reads the members once.
void CDetailsDlg::SetPart(CPartInfo& part)
{
    m_TeileID = part.m_TeileID;
    m_AliasID = part.m_AliasID;
    m_Kurz = part.m_Kurz;
    m_Bez = part.m_Bez;
    m_Felder = part.m_Felder;
    m_Defaults = part.m_Defaults;
    m_Verbindungen = part.m_Verbindungen;
    m_Anschluesse = part.m_Anschluesse;
    m_VersionInfo = part.m_VersionInfo;
    m_Remarks = part.m_Remarks;
}

void CDetailsDlg::OnInitDialog()
{
    auto* layout = new QFormLayout(this);
    // Each row ties a control id, which also selects the label text, to the member it shows.
    const struct { UINT id; const QString* value; const char* fallback; } rows[] = {
        { 1108, &m_AliasID, "AliasID" }, { 1109, &m_Kurz, "Kurz" }, { 1110, &m_Bez, "Bez" },
        { 1111, &m_Felder, "Felder" }, { 1112, &m_Defaults, "Defaults" }, { 1113, &m_Verbindungen, "Verbindungen" },
        { 1114, &m_Anschluesse, "Anschlüsse" }, { 1115, &m_VersionInfo, "VersionInfo" }, { 10431, &m_Remarks, "Remarks" },
    };
    for (const auto& row : rows) {
        auto* edit = new QLineEdit(*row.value, this);
        edit->setObjectName(QString::number(row.id));
        edit->setReadOnly(true);
        // A line edit starts with its cursor at the end, which would scroll a long value to its
        // tail; position 0 shows the beginning.
        edit->setCursorPosition(0);
        // The fallback is decoded as UTF-8 because the one for 1114 contains an umlaut.
        layout->addRow(Text(row.id, QString::fromUtf8(row.fallback)), edit);
    }
    layout->addRow(MakeButtons(true, false));
}

// --- CAskConnectionDlg ------------------------------------------------------------------------------

CAskConnectionDlg::CAskConnectionDlg(QWidget* parent) : CDialog(240, QStringLiteral("Dialogs/Ask_Connection"), parent) {}

// The buttons have the group ids 0 to 2 and the object names 1133 to 1135. m_nIndex holds the
// group id and GetSelection adds 1, so the second button is index 1 here and end 2 for the caller.
void CAskConnectionDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_pGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(Text(1133 + i, QStringLiteral("%1").arg(i + 1)), this);
        radio->setObjectName(QString::number(1133 + i));
        m_pGroup->addButton(radio, i);
        layout->addWidget(radio);
    }
    // An m_nIndex outside 0 to 2 finds no button, and the dialog then opens with none checked.
    if (QAbstractButton* b = m_pGroup->button(m_nIndex))
        b->setChecked(true);
    layout->addWidget(MakeButtons());
}

void CAskConnectionDlg::OnOK()
{
    // checkedId is -1 when no button is checked; the clamp makes that index 0, so GetSelection
    // stays within 1 to 3.
    m_nIndex = qMax(0, m_pGroup->checkedId());
    EndDialog(IDOK);
}

// --- CAskCatalogUpdateDlg ------------------------------------------------------------------------------

CAskCatalogUpdateDlg::CAskCatalogUpdateDlg(QWidget* parent)
    : CDialog(110, QStringLiteral("Dialogs/Ask_Catalog_Update"), parent)
{
}

// A heading is written only in front of a group that has entries: two missing pieces and no
// differences give three lines, and two empty groups give none.
QStringList CAskCatalogUpdateDlg::ListLines() const
{
    QStringList lines;
    if (!m_first.isEmpty())
        lines << _str(1361) << m_first;
    if (!m_second.isEmpty())
        lines << _str(1362) << m_second;
    return lines;
}

void CAskCatalogUpdateDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NamedLabel(this, 1068, FormatStr(1363, m_sDatabase)));
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("1014"));
    list->addItems(ListLines());
    // As wide as its lines (what is missing is named at their ends), within a window of 720 pixels.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    list->setMinimumWidth(qMin(list->sizeHintForColumn(0) + 2 * list->frameWidth() + scrollBar + 8, 700));
    layout->addWidget(list);
    m_pBackup = new QCheckBox(Text(1001, QStringLiteral("Backup")), this);
    m_pBackup->setObjectName(QStringLiteral("1001"));
    m_pBackup->setChecked(m_bBackup);
    layout->addWidget(m_pBackup);
    layout->addWidget(MakeButtons());
}

void CAskCatalogUpdateDlg::OnOK()
{
    // Taken over on OK only; after a cancel m_bBackup keeps the value it had before the dialog
    // opened.
    m_bBackup = m_pBackup->isChecked();
    EndDialog(IDOK);
}

// --- CAskAliasDlg ----------------------------------------------------------------------------------------

CAskAliasDlg::CAskAliasDlg(QWidget* parent) : CDialog(238, QStringLiteral("Dialogs/Ask_Alias"), parent) {}

void CAskAliasDlg::OnInitDialog()
{
    // The number is drawn when the dialog opens; a cancel leaves it used.
    m_sNumber = QString::number(GetUniqueID(UID_ALIASNO, true));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NamedLabel(this, 1126, m_sText1));
    layout->addWidget(NamedLabel(this, 1127, m_sText2));
    layout->addWidget(NamedLabel(this, 1128, m_sText3));
    m_pNumber = new QLineEdit(m_sNumber, this);
    m_pNumber->setObjectName(QStringLiteral("1032"));
    layout->addWidget(m_pNumber);
    layout->addWidget(MakeButtons());
    // Selected and focused, so that typing replaces the proposed number at once.
    m_pNumber->selectAll();
    m_pNumber->setFocus();
}

// Hands the text back as typed, even when it is no number. Only a whole number other than 0 moves
// the counter: 500 sets the next id to 501, while "A12" leaves the counter as it was.
void CAskAliasDlg::OnOK()
{
    m_sNumber = m_pNumber->text();
    bool ok = false;
    const int number = m_sNumber.trimmed().toInt(&ok);
    if (ok && number != 0) {
        CNumbersSet numbers;
        numbers.SetNextID(UID_ALIASNO, number + 1);
    }
    EndDialog(IDOK);
}

// --- installation ---------------------------------------------------------------------------------------

namespace {

// Answers from the dialog alone and ignores its arguments. A cancel gives 0, which lies outside
// the 1 to 3 of GetSelection and so stands apart from a chosen end.
class CDialogEndChooser : public CEndChooser {
public:
    int ChooseEnd(int, int, const QString&) override
    {
        CAskConnectionDlg dlg;
        return dlg.DoModal() == IDOK ? dlg.GetSelection() : 0;
    }
};

} // namespace

void InstallCatalogDialogs(bool window)
{
    // Each question gets a fresh dialog. A cancel returns false and leaves result untouched.
    SetAliasDialog([](const QString& customer, const QString& job, const QString& sheet, QString& result) {
        CAskAliasDlg dlg;
        dlg.m_sText1 = customer;
        dlg.m_sText2 = job;
        dlg.m_sText3 = sheet;
        if (dlg.DoModal() != IDOK)
            return false;
        result = dlg.m_sNumber;
        return true;
    });
    if (!window)
        return;   // headless runs keep the catalogue's own questions
    // Static because the catalogue is given its address, which has to stay valid after this
    // function returns.
    static CDialogEndChooser chooser;
    GetCatalog().SetEndChooser(&chooser);
    SetUpdatePrompt([](SUpdatePrompt& prompt) {
        CAskCatalogUpdateDlg dlg;
        dlg.m_sDatabase = prompt.path;
        dlg.m_first = prompt.missing;
        dlg.m_second = prompt.differences;
        const int result = dlg.DoModal();
        // Written back whatever the answer was. The dialog starts with true and only its OnOK
        // changes that, so a cancel leaves true here.
        prompt.backup = dlg.m_bBackup;
        return result;
    });
}
