// The definitions page and the new-part dialog.
#include "catedit/PartDefinitions.h"
#include "catedit/PartEditorRules.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <limits>

namespace {

// One row describes one line edit: its control id, its fallback label and its length limit. The
// constructor builds the edits from the table, and Load fills them by walking the same rows in the
// same order.
struct KField {
    UINT id;
    const char* label;
    // Qt applies the limit to text set from code as well as to typing.
    int maxLength;   // 0: no limit
};

// The edits of the page, in the template's order.
const KField kFields[] = {
    {1027, "AliasID", 0},       {1028, "TeileID", 0},        {1035, "Kurz", 0},
    {1039, "Bez", 50},          {1040, "Category", 50},      {1043, "Felder", 100},
    {1046, "Defaults", 100},    {1049, "Verbindungen", 4},   {1052, "Anschlüße", 50},
    {1055, "VersionInfo", 20},  {10430, "Remarks", 200},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Definitions page

CPartDefinitionsPage::CPartDefinitionsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("141"));
    auto* grid = new QGridLayout(this);
    int row = 0, col = 0;
    // Two label and edit pairs share a grid row. The eleven fields end with Remarks alone in row
    // 5, leaving col at 1.
    for (const KField& f : kFields) {
        auto* edit = new QLineEdit(this);
        // The id as object name is the key by which Edit() finds the control again.
        edit->setObjectName(QString::number(f.id));
        if (f.maxLength > 0)
            edit->setMaxLength(f.maxLength);
        auto* label = new QLabel(DialogText(141, f.id, QString::fromUtf8(f.label)), this);
        label->setBuddy(edit);
        grid->addWidget(label, row, col * 2);
        grid->addWidget(edit, row, col * 2 + 1);
        // The stored part's id: other tables and every sheet row refer to it.
        if (f.id == 1028)
            edit->setReadOnly(true);
        else
            connect(edit, &QLineEdit::textEdited, this, &CPartDefinitionsPage::MarkModified);
        if (++col == 2) {
            col = 0;
            ++row;
        }
    }
    // Steps past a half-filled row, so the combos below don't land on its cells. With eleven
    // fields they go to row 6 and the check box to row 7.
    if (col != 0) {
        col = 0;
        ++row;
    }
    m_pClass = new CChoiceCombo(this);
    m_pClass->setObjectName(QStringLiteral("1090"));
    grid->addWidget(new QLabel(DialogText(141, 1090, QStringLiteral("Class")), this), row, 0);
    grid->addWidget(m_pClass, row, 1);
    m_pFrameLink = new CChoiceCombo(this);
    m_pFrameLink->setObjectName(QStringLiteral("2055"));
    grid->addWidget(new QLabel(DialogText(141, 2055, QStringLiteral("Frame link")), this), row, 2);
    grid->addWidget(m_pFrameLink, row, 3);
    ++row;
    m_pDin = new QCheckBox(DialogText(141, 1085, QStringLiteral("Standard part")), this);
    m_pDin->setObjectName(QStringLiteral("1085"));
    grid->addWidget(m_pDin, row, 1);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(m_pDin, &QCheckBox::clicked, this, &CPartDefinitionsPage::MarkModified);
    // currentIndexChanged also fires when code fills or selects, unlike textEdited and clicked, so
    // the changes Load makes have to be filtered out here.
    connect(m_pClass, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!m_bLoading)
            MarkModified();
    });
    connect(m_pFrameLink, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!m_bLoading)
            OnFrameLink();
    });
}

// Looks the edit up by object name. The id must be one from kFields: for another the result is
// null, and the callers use it unchecked.
QLineEdit* CPartDefinitionsPage::Edit(UINT id) const
{
    return findChild<QLineEdit*>(QString::number(id));
}

QString CPartDefinitionsPage::AliasID() const
{
    return Edit(1027)->text();
}

void CPartDefinitionsPage::MarkModified()
{
    if (m_bLoading)
        return;
    m_bModified = true;
    emit Modified();
}

// Runs when the user picks another frame link. setText doesn't emit textEdited, so the page is
// marked by the explicit call and not by the change of letters. Going back to the entry with id 0
// leaves the letters in lower case.
void CPartDefinitionsPage::OnFrameLink()
{
    MarkModified();
    // A real frame link: the connection letters are shown in lower case. Only that control
    // changes; what was typed in the others stays.
    if (m_pFrameLink->GetSelectedID() > 0) {
        QLineEdit* letters = Edit(1052);
        letters->setText(letters->text().toLower());
    }
}

// Fills the page from the set's current field values and ends unmodified. m_bLoading stays set
// throughout, so the combo signals neither mark the page nor change the letters.
void CPartDefinitionsPage::Load(const CTeileSet& set)
{
    m_bLoading = true;
    GetCatalog().FillChoices(m_pClass, QStringLiteral("Klassen"));
    m_pClass->SelectID(set.m_ClassID);
    GetCatalog().FillChoices(m_pFrameLink, QStringLiteral("Verbindungen+"));
    // Added after the list is filled and before the selection, so that a part with frame link 0
    // has an entry to select.
    m_pFrameLink->insertItem(0, _str(309), 0);
    m_pFrameLink->SelectID(set.m_FrameLinkID);
    // Paired with kFields by position: the fourth value, m_Bez, goes to the fourth row, 1039. A
    // field added or moved in one list must be added or moved in the other.
    const QString values[] = {
        set.m_AliasID, QString::number(set.m_TeileID), set.m_Kurz, set.m_Bez, set.m_Category, set.m_Felder,
        set.m_Defaults, set.m_Verbindungen, set.m_Anschluesse, set.m_VersionInfo, set.m_Remarks,
    };
    int i = 0;
    for (const KField& f : kFields) {
        QLineEdit* edit = Edit(f.id);
        edit->setText(values[i++]);
        // Shows the start of a long text instead of its end.
        edit->setCursorPosition(0);
    }
    m_pDin->setChecked(set.m_IstDIN);
    m_bModified = false;
    m_bLoading = false;
}

// Copies the controls into the set's fields; storing the record is left to the caller. TeileID is
// not copied, as its edit is read-only. The modified flag is cleared whatever the caller does
// next.
void CPartDefinitionsPage::Write(CTeileSet& set)
{
    // A negative id means no class is selected; the set then keeps the class it had. A missing
    // frame link is instead written as 0.
    const int classID = m_pClass->GetSelectedID();
    if (classID >= 0)
        set.m_ClassID = qint16(classID);
    set.m_FrameLinkID = qMax(0, m_pFrameLink->GetSelectedID());
    set.m_IstDIN = m_pDin->isChecked();
    set.m_Anschluesse = Edit(1052)->text();
    set.m_Category = Edit(1040)->text();
    set.m_Defaults = Edit(1046)->text();
    set.m_Felder = Edit(1043)->text();
    set.m_AliasID = Edit(1027)->text();
    set.m_Kurz = Edit(1035)->text();
    set.m_Verbindungen = Edit(1049)->text();
    set.m_Bez = Edit(1039)->text();
    set.m_Remarks = Edit(10430)->text();
    // Only the set receives the next version; the edit shows the earlier text until the next Load.
    set.m_VersionInfo = CPartEditorRules::NextVersion(Edit(1055)->text());
    m_bModified = false;
}

// ---------------------------------------------------------------------------------------------
// New-part dialog

CNewPartDlg::CNewPartDlg(CTeileSet& set, QWidget* parent)
    : CDialog(174, QStringLiteral("Dialogs/New_Part"), parent), m_set(set)
{
}

void CNewPartDlg::OnInitDialog()
{
    setWindowTitle(Text("caption", QStringLiteral("New part")));
    auto* form = new QFormLayout(this);
    auto edit = [this, form](UINT id, const char* label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        form->addRow(Text(id, QString::fromUtf8(label)), e);
        return e;
    };
    m_pAlias = edit(1028, "AliasID:");
    m_pTeileID = edit(1029, "TeileID:");
    m_pName = edit(1098, "Name:");
    m_pCopy = new CChoiceCombo(this);
    m_pCopy->setObjectName(QStringLiteral("1097"));
    GetCatalog().FillChoices(m_pCopy, QStringLiteral("Kennzahlen"));
    // The dialog starts with no template and the first class, if there is one. Both are set before
    // the signals are connected, so neither handler runs yet.
    m_pCopy->setCurrentIndex(-1);
    form->addRow(Text(1097, QStringLiteral("Copy of:")), m_pCopy);
    m_pClass = new CChoiceCombo(this);
    m_pClass->setObjectName(QStringLiteral("1096"));
    GetCatalog().FillChoices(m_pClass, QStringLiteral("Klassen"));
    m_pClass->setCurrentIndex(m_pClass->count() > 0 ? 0 : -1);
    form->addRow(Text(1096, QStringLiteral("Class:")), m_pClass);
    form->addRow(MakeButtons());

    // A template and a class exclude each other.
    connect(m_pCopy, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Clearing the other combo fires its handler with -1. Without this test that handler would
        // clear the choice just made here.
        if (index >= 0)
            m_pClass->setCurrentIndex(-1);
    });
    connect(m_pClass, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            m_pCopy->setCurrentIndex(-1);
    });
    connect(m_pAlias, &QLineEdit::textChanged, this, [this](const QString& alias) {
        // Each change of the alias replaces the id, even one typed by hand, so an id of the user's
        // own has to be entered after the alias.
        m_pTeileID->setText(QString::number(CPartEditorRules::ProposeTeileID(alias)));
    });
    m_pAlias->selectAll();
    m_pAlias->setFocus();
}

// Collects the entries and hands them to AddNewPart, whose result is 0 for success or the id of
// the message to show. After a message the dialog stays open with its entries, so they can be
// corrected.
void CNewPartDlg::OnOK()
{
    KNewPart part;
    part.alias = m_pAlias->text();
    // A whole number by the typed-number rule that the 32-bit TeileID holds; any other text is no
    // id (0), which is refused below.
    qint64 id = 0;
    // 2147483647 is still accepted, while 2147483648 becomes 0. The range is tested before the
    // cast because long may have only 32 bits.
    part.teileID = ParseTypedWhole(m_pTeileID->text(), &id) && id <= std::numeric_limits<qint32>::max() ? long(id) : 0;
    part.name = m_pName->text();
    // No template is passed as 0 and no class as -1. The handlers above let at most one of the two
    // be chosen.
    part.copyFrom = m_pCopy->currentIndex() >= 0 ? m_pCopy->GetSelectedID() : 0;
    part.classID = m_pClass->currentIndex() >= 0 ? m_pClass->GetSelectedID() : -1;
    QString error;
    const int message = AddNewPart(m_set, part, error);
    if (message == 0) {
        // The caches were built without the new part, so they are dropped before the dialog closes
        // and its caller goes on.
        GetCatalog().DropCaches();
        EndDialog(IDOK);
        return;
    }
    // Message 1208 has the error text from AddNewPart formatted into it; the others are shown by
    // their id alone.
    if (message == 1208)
        Ask(FormatStr(1208, error), 1209, MB_OK | MB_ICONWARNING);
    else
        Ask(message, 1209, MB_OK | (message == 1205 ? MB_ICONSTOP : MB_ICONWARNING));
}
