/*
 * Shows what a production run left for one shop number and starts an external editor on the
 * selected file. OnInitDialog builds the controls, fills the information label from the order and
 * the list from the table ExtFiles, and reads the two editor commands; each query has its own
 * catch, so a failure of one leaves the other part usable. A list item carries the path as its
 * text and the file type as user data. UpdateButton and OpenSelected both pass that type to
 * EditorOf, so the button's state and the started program rest on the same command.
 */
#include "jobs/windows/CreatedFilesDlg.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "host/HostHelpers.h"
#include "jobs/JobsDatabase.h"
#include "jobs/OrderInfo.h"
#include "platform/Language.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"

#include <QLabel>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A production type's name as the catalogue gives it in its language in force, for a name it
// gives in another of its languages (a summary a run wrote in English read in German); the name
// itself when the catalogue has no such type.
QString ProductionTypeHere(const QString& name)
{
    // The lists hold one "id, tab, name" per line. The name is searched in the ENU and then the
    // DEU list, and the id found there picks the line in the current list: with 3/Cutting in ENU
    // and 3/Schneiden in the current list, "Cutting" gives "Schneiden".
    CCatalog& catalog = GetCatalog();
    QString here;
    if (!catalog.IsOpen() || !catalog.GetChoices(QStringLiteral("fertigungsarten"), here, false, QString()))
        return name;
    for (const char* language : {"ENU", "DEU"}) {
        QString list;
        // A language whose list cannot be read is skipped, and the other one may still know the
        // name.
        if (!catalog.GetChoices(QStringLiteral("fertigungsarten"), list, false, QLatin1String(language)))
            continue;
        for (const QString& line : list.split(QLatin1Char('\n')))
            if (line.section(QLatin1Char('\t'), 1) == name)
                for (const QString& own : here.split(QLatin1Char('\n')))
                    if (own.section(QLatin1Char('\t'), 0, 0) == line.section(QLatin1Char('\t'), 0, 0))
                        return own.section(QLatin1Char('\t'), 1);
    }
    return name;
}

} // namespace

CCreatedFilesDlg::CCreatedFilesDlg(int shopNumber, QWidget* parent)
    : CDialog(10484, QStringLiteral("Dialogs/CreatedFiles"), parent), m_nShopNumber(shopNumber)
{
}

// Empty until OnInitDialog has made the label.
QString CCreatedFilesDlg::InfoText() const { return m_pInfo ? m_pInfo->text() : QString(); }

QString CCreatedFilesDlg::EditorOf(int fileType) const { return fileType == 1 ? m_sTextEditor : m_sBinaryEditor; }

void CCreatedFilesDlg::OnInitDialog()
{
    setWindowTitle(FormatStr(10458, m_nShopNumber));
    auto* layout = new QVBoxLayout(this);
    m_pInfo = new QLabel(this);
    m_pInfo->setObjectName(QStringLiteral("2054"));
    m_pInfo->setWordWrap(true);
    QString info;
    try {
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        COrderInfo order(&jobs);
        // An unknown order, an empty text and a database failure (the catch below) all show text
        // 1430.
        if (!order.GetInfo(m_nShopNumber, info) || info.isEmpty())
            info = _str(1430);
        else
            info = StoredTextInLanguage(info, CDuctFactory::SummationTexts(), [](UINT id, int insert, const QString& value) {
                // Only insert 1 of text 10453 is treated as a production type; other inserted
                // values pass through unchanged.
                return id == 10453 && insert == 1 ? ProductionTypeHere(value) : value;
            });
    } catch (const CDbException&) {
        info = _str(1430);
    }
    m_pInfo->setText(info);
    layout->addWidget(m_pInfo);

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("10483"));
    layout->addWidget(m_pList);
    try {
        CDbConnection prod;
        OpenProdDatabase(prod);
        const CDbRows rows = prod.Select(QStringLiteral("SELECT FilePath, FileType FROM ExtFiles WHERE ShopNo = ? ORDER BY FileID"),
                                         {m_nShopNumber});
        for (int r = 0; r < rows.Count(); ++r) {
            auto* item = new QListWidgetItem(rows.Value(r, 0).toString(), m_pList);
            item->setData(Qt::UserRole, rows.Value(r, 1).toInt());
        }
    } catch (const CDbException& e) {
        Ask(e.Text(), 10105, MB_ICONERROR);
    }
    m_sTextEditor = GetMachineString(QStringLiteral("Config"), QStringLiteral("Text Editor"), QStringLiteral("xdg-open \"%s\""));
    // There is no default here, so without this setting the files of any type but 1 keep the Open
    // button disabled.
    m_sBinaryEditor = GetMachineString(QStringLiteral("Config"), QStringLiteral("Binary Editor"), QString());

    m_pOpen = new QPushButton(Text(10488, QStringLiteral("&Open")), this);
    m_pOpen->setObjectName(QStringLiteral("10488"));
    connect(m_pOpen, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { UpdateButton(); });
    layout->addWidget(m_pOpen);
    layout->addWidget(MakeButtons(true, false));
    // The list was filled before currentRowChanged was connected, so the first state is set by
    // hand, once the button and both commands exist.
    UpdateButton();
    m_pList->setFocus();
    resize(520, 360);
}

void CCreatedFilesDlg::UpdateButton()
{
    QListWidgetItem* item = m_pList->currentItem();
    // A command of blanks counts as no editor.
    m_pOpen->setEnabled(item && !EditorOf(item->data(Qt::UserRole).toInt()).trimmed().isEmpty());
}

QStringList CCreatedFilesDlg::EditorCommand(const QString& command, const QString& path)
{
    // The command xdg-open "%s" with the path /a b/c.txt gives two parts, xdg-open and /a b/c.txt.
    QStringList parts = QProcess::splitCommand(command);
    for (QString& part : parts)
        part.replace(QLatin1String("%s"), path);
    return parts;
}

bool CCreatedFilesDlg::OpenSelected()
{
    QListWidgetItem* item = m_pList ? m_pList->currentItem() : nullptr;
    if (!item)
        return false;
    QStringList command = EditorCommand(EditorOf(item->data(Qt::UserRole).toInt()), item->text());
    if (command.isEmpty())
        return false;
    // Taking the program off the front leaves just the arguments in command.
    const QString program = command.takeFirst();
    return RunProgram(program, command, QString(), 0);
}
