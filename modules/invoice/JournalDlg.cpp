/*
 * Shows the invoice tree and turns menu ids into actions on the current line. The constructor
 * registers the handlers; OnInitDialog then builds the tree, opens the database, creates the model
 * and fills it, so m_pModel is null until then. Menu bar and context menu both lead through
 * Command to the registered handler. Status changes and cancelling are left to the model, while
 * editing, printing and opening a sheet start here with the invoice or sheet found at the current
 * index.
 */
#include "JournalDlg.h"
#include "InvoiceDlg.h"
#include "InvoiceIcons.h"
#include "InvoiceStatus.h"
#include "JournalModel.h"
#include "ModuleMenu.h"
#include "host/HostHelpers.h"
#include "script/ScriptError.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "host/HostCommandIds.h"
#include "host/PrinterSettings.h"
#include "jobs/JobDoc.h"
#include "platform/Language.h"
#include "platform/db/DbException.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Ask is overloaded for texts and string ids; this single function has the signature of the
// model's AskFn and can be passed where an overloaded name could not.
int Answer(const QString& text, UINT caption, UINT type)
{
    return Ask(text, caption, type);
}
}  // namespace

CJournalDlg::CJournalDlg(QWidget* parent) : CDialog(32001, QStringLiteral("About_Journal"), parent)
{
    setSizeGripEnabled(true);
    // The commands of the menu bar and the context menus.
    OnCommandRange(IDM_STATUS, IDM_STATUS_PAID, [this](UINT id) {
        // The ids from IDM_STATUS on are the status codes shifted: IDM_STATUS + 2 sets status 2.
        if (m_pModel)
            m_pModel->SetStatus(m_pTree->currentIndex(), int(id - IDM_STATUS), Answer);
    });
    OnCommand(IDM_EDIT, [this] { EditCurrent(); });
    OnCommand(IDM_CANCEL, [this] {
        if (m_pModel && m_pModel->Cancel(m_pTree->currentIndex(), Answer) == CInvoiceStatus::Changed)
            if (CHostApp* app = CHostApp::Get())
                app->UpdateAllDocuments(HINT_SHEET_STATUS);   // the sheets are free again
    });
    OnCommandRange(IDM_PRINT_JOURNAL, IDM_PRINT_JOURNAL + 19, [this](UINT id) { PrintJob(id); });
    OnCommandRange(IDM_PRINT_INVOICE, IDM_PRINT_INVOICE + 19, [this](UINT id) { PrintJob(id); });
    OnCommand(IDM_OPEN_SHEET, [this] { OpenSheet(); });
    OnCommand(IDM_QUIT, [this] { EndDialog(IDOK); });
    OnCommand(ID_HELP_USING, [this] { OnHelp(); });
}

CJournalDlg::~CJournalDlg() = default;

void CJournalDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), QStringLiteral("Invoice journal")));
    setWindowIcon(InvoicerIcon(32002));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    m_pMenu = new QMenuBar(this);
    top->setMenuBar(m_pMenu);
    m_pTree = new QTreeView(this);
    m_pTree->setObjectName(QStringLiteral("32000"));
    m_pTree->setRootIsDecorated(true);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setAllColumnsShowFocus(true);
    m_pTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree, &QWidget::customContextMenuRequested, this, &CJournalDlg::ShowContextMenu);
    top->addWidget(m_pTree, 1);
    resize(760, 480);

    try {
        OpenInvoiceDatabase(m_db);
    } catch (const CDbException& e) {
        Ask(FormatStr(60665, e.Text()), 35041, MB_OK | MB_ICONSTOP);
    }
    m_pModel = new CJournalModel(m_db, InvoicerPixmap(32003), this);
    m_pTree->setModel(m_pModel);
    const int widths[] = {150, 100, 100, 250, 80};
    for (int c = 0; c < 5; ++c)
        m_pTree->setColumnWidth(c, widths[c]);
    // An opened line can hold a longer text (a customer, a sheet deep in the tree): its column
    // widens to show it whole; the last column takes the rest of the window anyway.
    connect(m_pTree, &QTreeView::expanded, this, [this] {
        // QTreeView makes sizeHintForColumn protected while QAbstractItemView has it public, hence
        // the base pointer. qMax only widens: a column of 150 with a hint of 90 stays at 150.
        const QAbstractItemView* view = m_pTree;
        for (int c = 0; c + 1 < m_pModel->columnCount(); ++c)
            m_pTree->setColumnWidth(c, qMax(m_pTree->columnWidth(c), view->sizeHintForColumn(c)));
    });

    CMenu menu = CMenu::FromLanguage(CurrentLanguage(), 32001);
    if (CHostApp* app = CHostApp::Get()) {
        // The print entries go into the menu description before it is rendered, because
        // RenderModuleMenuBar walks it once and later entries would not reach the Qt menus.
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            app->InstallPrintMenus(menu.GetSubMenu(i), IDM_PRINT_JOURNAL, PRINTJOB_JOURNAL);
            app->InstallPrintMenus(menu.GetSubMenu(i), IDM_PREVIEW_JOURNAL, PRINTJOB_JOURNAL);
            app->InstallPrintMenus(menu.GetSubMenu(i), IDM_PRINT_INVOICE, PRINTJOB_INVOICE);
            app->InstallPrintMenus(menu.GetSubMenu(i), IDM_PREVIEW_INVOICE, PRINTJOB_INVOICE);
        }
    }
    RenderModuleMenuBar(m_pMenu, menu, [this](UINT id) { Command(id); });
    // findChildren is recursive, so nested pop-ups are covered too. Whenever one opens, its
    // commands are enabled afresh for the current line; the id comes from the object name that
    // RenderModuleMenu gave the action.
    for (QMenu* m : m_pMenu->findChildren<QMenu*>()) {
        connect(m, &QMenu::aboutToShow, this, [this, m] {
            for (QAction* a : m->actions())
                if (!a->menu() && !a->isSeparator())
                    a->setEnabled(IsCommandEnabled(a->objectName().toUInt()));
        });
    }
    FillJournal();
}

void CJournalDlg::FillJournal()
{
    QString error;
    if (!m_pModel->FillJournal(&error))
        Ask(error, 35041, MB_OK | MB_ICONSTOP);
    // Done after an error too, since the lines read so far stay; a current line gives the commands
    // an invoice to work on.
    if (m_pModel->rowCount() > 0)
        m_pTree->setCurrentIndex(m_pModel->index(0, 0));
    m_pTree->setFocus();
}

// Without an invoice the status is -1 and fails both tests. Status 0 can be edited or cancelled
// but not printed as an invoice; for statuses 1 to 4 it is the reverse.
bool CJournalDlg::IsCommandEnabled(UINT id) const
{
    const int status = m_pModel ? m_pModel->InvoiceStatus(m_pTree->currentIndex()) : -1;
    if (id == IDM_EDIT || id == IDM_CANCEL)
        return status == 0;
    if (id >= IDM_PRINT_INVOICE && id < IDM_PRINT_INVOICE + 10)
        return status >= 1 && status <= 4;
    return true;
}

// OnCmdMsg reaches the handlers registered in the constructor. Standard exceptions end here as a
// message, because they must not pass through Qt's event loop.
void CJournalDlg::Command(UINT id)
{
    try {
        OnCmdMsg(id, nullptr);
    } catch (const std::exception& e) {
        ShowCommandFailure(ExceptionText(e));
    }
}

void CJournalDlg::EditCurrent()
{
    if (!m_pModel)
        return;
    const QModelIndex current = m_pTree->currentIndex();
    const int number = m_pModel->InvoiceNumber(current);
    if (number <= 0)
        return;
    if (m_pModel->InvoiceStatus(current) != 0) {
        Ask(35040, 35041, MB_OK | MB_ICONSTOP);
        return;
    }
    EditInvoice(number);
    const QModelIndex inv = m_pModel->InvoiceIndex(current);
    // Collapsed first: Refresh drops the children, and the next opening makes the view fetch them
    // anew.
    m_pTree->collapse(inv);
    m_pModel->Refresh(inv);
}

void CJournalDlg::PrintJob(UINT id)
{
    CHostApp* app = CHostApp::Get();
    const CPrintMenuItem* item = app ? app->PrintMenuItem(id) : nullptr;
    if (!item || !IsCommandEnabled(id))
        return;
    // These tests rely on the order of the id blocks: both journal blocks lie below
    // IDM_PRINT_INVOICE, and IDM_PREVIEW_INVOICE is the highest. A journal report gets -1 instead
    // of an invoice number.
    const bool invoice = id >= IDM_PRINT_INVOICE;
    const bool preview = (id >= IDM_PREVIEW_JOURNAL && id < IDM_PREVIEW_JOURNAL + 10) || id >= IDM_PREVIEW_INVOICE;
    const long number = invoice ? m_pModel->InvoiceNumber(m_pTree->currentIndex()) : -1;
    if (invoice && number <= 0)
        return;
    SelectPrinter(invoice ? PRINTER_4 : 0, 0);
    if (preview)
        app->DoReportPreview(item->name.toInt(), item->description, item->parameters, number, -1, -1);
    else
        app->PrintReport(item->name.toInt(), item->description, item->parameters, number, -1, -1, false);
}

void CJournalDlg::OpenSheet()
{
    // Column 0 carries the kind of line. A sheet is coded as ItemSheetBase minus its id, so -107
    // gives sheet 7 and a value above -100 is no sheet.
    const QModelIndex current = m_pTree->currentIndex().siblingAtColumn(0);
    const int data = current.data(CJournalModel::DataRole).toInt();
    CHostApp* app = CHostApp::Get();
    if (data > CJournalModel::ItemSheetBase || !app)
        return;
    const int sheetId = -(data - CJournalModel::ItemSheetBase);
    try {
        const CDbRows r = m_db.Select(QStringLiteral("SELECT j.Job_Title, s.Sheet_Title FROM Sheets s "
                                                     "JOIN Jobs j ON j.JobID = s.JobID WHERE s.SheetID=?"), {sheetId});
        if (r.IsEmpty())
            return;
        const QString job = r.Value(0, 0).toString(), sheet = r.Value(0, 1).toString();
        if (auto* doc = dynamic_cast<CJobDoc*>(app->IsDocumentOpen(job)))
            doc->GotoSheet(sheet);
        else
            app->OpenJobDocument(job, sheet);
    } catch (const CDbException& e) {
        ShowCommandFailure(e.Text());
    }
}

void CJournalDlg::ShowContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_pTree->indexAt(pos);
    if (!index.isValid())
        return;
    // Commands act on the current index, so the clicked line has to become current before ids are
    // enabled or run.
    m_pTree->setCurrentIndex(index);
    const QModelIndex parent = index.siblingAtColumn(0).parent();
    int popup = -1;
    // A top line is an invoice and gets pop-up 0, a child of the job line is a sheet and gets
    // pop-up 2; other lines have no menu.
    if (!parent.isValid())
        popup = 0;
    else if (parent.data(CJournalModel::DataRole).toInt() == CJournalModel::ItemJob)
        popup = 2;
    const CMenu all = CMenu::FromLanguage(CurrentLanguage(), 30003);
    const CMenu* sub = popup >= 0 ? all.GetSubMenu(popup) : nullptr;
    if (!sub)
        return;
    QMenu menu;
    RenderModuleMenu(&menu, *sub, [this](UINT id) { Command(id); }, this);
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            a->setEnabled(IsCommandEnabled(a->objectName().toUInt()));
    menu.exec(m_pTree->viewport()->mapToGlobal(pos));
}

void CJournalDlg::OnHelp()
{
    ShowHelpTopicIn(InvoicerHelpFolder(), HelpTopic());
}
