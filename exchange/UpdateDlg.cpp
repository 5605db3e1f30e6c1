// The export dialog and the window's exchange dialogs.
#include "exchange/UpdateDlg.h"
#include "catalog/Catalog.h"
#include "exchange/ImportDialogs.h"
#include "exchange/ImportFileDlg.h"
#include "exchange/UpdateFile.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "jobs/UniqueIDs.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeySequence>
#include <QShortcut>

namespace {

// "text|pattern|text|pattern||" as Qt's "text (pattern);;..." filter list.
QStringList FilterList(const QString& pipes)
{
    // The closing "||" gives an empty pair, which is skipped. Update files|*.kuf|| becomes Update
    // files (*.kuf); a text that already has a bracket is taken as it is, since Qt reads the
    // patterns from there.
    const QStringList parts = pipes.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            out << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    return out;
}

} // namespace

CUpdateDlg::CUpdateDlg(QWidget* parent) : QFileDialog(parent)
{
    // Needed for the rest: only Qt's own dialog has the grid that takes the two boxes and the
    // button box that UpdateSave looks for.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("kuf"));
    setWindowTitle(_str(1311));
    setNameFilters(FilterList(_str(1310)));
    setObjectName(QStringLiteral("247"));
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName(QStringLiteral("1139"));
    m_pItem = new CChoiceCombo(this);
    m_pItem->setObjectName(QStringLiteral("1138"));
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Read once, before anything is added, because each added row raises rowCount.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(DialogText(247, 1139, QStringLiteral("Kind:")), this), row, 0);
        grid->addWidget(m_pKind, row, 1);
        grid->addWidget(new QLabel(DialogText(247, 1138, QStringLiteral("Item:")), this), row + 1, 0);
        grid->addWidget(m_pItem, row + 1, 1);
    }
    connect(m_pKind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { OnSelchangeKind(); });
    connect(m_pItem, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateSave(); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { OnHelp(); });
}

void CUpdateDlg::OnHelp()
{
    ShowHelpTopic(QStringLiteral("Dialogs/Update"));
}

// Call after SetItemID and before exec: the preset is used only here, and the boxes are empty
// until then.
void CUpdateDlg::InitBoxes()
{
    // Adding the first entry selects it and would run OnSelchangeKind, which fills the item box
    // too early. Entries go in by kind number, so the box's index is the kind that accept stores.
    const QSignalBlocker block(m_pKind);
    m_pKind->clear();
    for (int k = 0; k < KUF_KINDS; ++k)
        m_pKind->addItem(_str(UpdateKindInfo(k).textId));
    m_pKind->setCurrentIndex(0);
    GetCatalog().FillChoices(m_pItem, QString::fromLatin1(UpdateKindInfo(0).choices));
    m_pItem->SelectID(m_nPreset);
    // When the preset leaves nothing selected, the first item is taken; an empty list leaves Save
    // disabled.
    if (m_pItem->currentIndex() < 0 && m_pItem->count() > 0)
        m_pItem->setCurrentIndex(0);
    UpdateSave();
}

// Refills the item box for the new kind; the preset is not used again, the first item is taken.
// Without a kind the box stays empty.
void CUpdateDlg::OnSelchangeKind()
{
    CWaitCursor wait;
    const int kind = m_pKind->currentIndex();
    m_pItem->clear();
    if (kind >= 0)
        GetCatalog().FillChoices(m_pItem, QString::fromLatin1(UpdateKindInfo(kind).choices));
    if (m_pItem->count() > 0)
        m_pItem->setCurrentIndex(0);
    UpdateSave();
}

void CUpdateDlg::UpdateSave()
{
    // The button box belongs to QFileDialog, so it is searched for among the children. Which of
    // the two buttons it holds depends on the accept mode; without a box nothing happens.
    if (auto* box = findChild<QDialogButtonBox*>())
        if (QPushButton* save = box->button(QDialogButtonBox::Save) ? box->button(QDialogButtonBox::Save) : box->button(QDialogButtonBox::Open))
            save->setEnabled(m_pItem->GetSelectedID() >= 0);
}

// Stores the choice before the base class can close the dialog, as the caller reads GetKind and
// GetItemID after exec. The test repeats UpdateSave's, since a dialog can be accepted without a
// click on Save. When the base class keeps the dialog open, say to ask about overwriting, the next
// accept reads both boxes again.
void CUpdateDlg::accept()
{
    m_nKind = m_pKind->currentIndex();
    m_nItemID = m_pItem->GetSelectedID();
    if (m_nKind < 0 || m_nItemID < 0)
        return;   // nothing to export yet
    QFileDialog::accept();
}

namespace {

class CWindowExchangeDialogs : public CExchangeDialogs {
public:
    bool UpdateFile(int presetItem, CUpdateChoice& choice) override
    {
        CUpdateDlg dlg(QApplication::activeWindow());
        dlg.SetItemID(presetItem);
        dlg.InitBoxes();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        choice = CUpdateChoice{dlg.selectedFiles().first(), dlg.GetKind(), dlg.GetItemID()};
        return true;
    }
    bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& result) override
    {
        if (AliasDialog())
            return AliasDialog()(customer, job, sheet, result);
        // Until the catalogue window brings its alias dialog: the entry preset with the next
        // alias number, as that dialog presets it.
        const int next = GetUniqueID(UID_ALIASNO, false);
        // A number of 0 or less presets an empty entry and leaves the alias to the user.
        result = next > 0 ? QString::number(next) : QString();
        return GetUI()->InputText(_str(10112), FormatStr(60561, customer, job, sheet), result, QString(),
                                  QStringLiteral("Dialogs/Ask_Alias"));
    }
    bool ImportFile(bool open, CImportFileChoice& choice) override
    {
        CImportFileDlg dlg(open, QApplication::activeWindow());
        dlg.InitBoxes();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        choice = CImportFileChoice{dlg.selectedFiles().first(), dlg.GetFilterID()};
        return true;
    }
    bool ExcelSheet(QString& sheet) override
    {
        CExcelImportDlg dlg(QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        sheet = dlg.GetSheetName();
        return true;
    }
    bool ImportRange(const QStringList& entries, int& first, int& count) override
    {
        CImportRangeDlg dlg(entries, QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // Written only after the dialog is accepted, so a cancelled one leaves both of the
        // caller's values as they were.
        first = dlg.FirstEntry();
        count = dlg.EntryCount();
        return true;
    }
};

// The program without a window (KESTRIN_HEADLESS=1): the alias dialog is one of the program's
// dialogs, which the modal handler answers with what it shows; a file chooser has nothing to show
// at first, so it is cancelled, and standard error says so rather than the command ending unsaid.
class CUnattendedExchangeDialogs : public CWindowExchangeDialogs {
public:
    // The choosers return Cancelled's false, the same answer the window's dialogs give when the
    // user backs out, and leave their output arguments alone.
    bool UpdateFile(int, CUpdateChoice&) override { return Cancelled(_str(1311)); }
    bool ImportFile(bool open, CImportFileChoice&) override { return Cancelled(_str(open ? 1181 : 1182)); }
    bool ExcelSheet(QString&) override { return Cancelled(DialogText(232, QStringLiteral("caption"), QStringLiteral("Excel Import"))); }
    bool ImportRange(const QStringList&, int&, int&) override
    {
        return Cancelled(DialogText(183, QStringLiteral("caption"), QStringLiteral("Import Range")));
    }
    bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& result) override
    {
        if (AliasDialog())
            return AliasDialog()(customer, job, sheet, result);
        // No catalogue window to bring the dialog: the next alias number, as the dialog presets it.
        const int next = GetUniqueID(UID_ALIASNO, true);
        // With nobody to type an alias, no number means no answer, where the window's prompt would
        // show an empty entry.
        if (next <= 0)
            return Cancelled(DialogText(238, QStringLiteral("caption")));
        result = QString::number(next);
        const QString caption = DialogText(238, QStringLiteral("caption"));
        // Only tells which dialog was answered; the result of Ask is not used and the alias
        // stands.
        Ask(FormatStr(60993, caption), caption, MB_OK | MB_ICONINFORMATION);
        return true;
    }

private:
    static bool Cancelled(const QString& caption)
    {
        Ask(FormatStr(60994, caption), caption, MB_OK | MB_ICONWARNING);
        return false;
    }
};

} // namespace

CExchangeDialogs* WindowExchangeDialogs()
{
    // Made at the first call and kept to the program's end; each call returns the same object,
    // which the caller must not delete.
    static CWindowExchangeDialogs dialogs;
    return &dialogs;
}

CExchangeDialogs* UnattendedExchangeDialogs()
{
    static CUnattendedExchangeDialogs dialogs;
    return &dialogs;
}
