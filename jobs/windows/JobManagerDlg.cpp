/*
 * Shows jobs as a tree that is filled on demand and runs the job commands on it, together with a
 * small modal search dialog. Each tree item carries a number: above zero it is a job's ID,
 * otherwise it stands for a sheet or another node under a job, and the job is found by walking up
 * the parents. Expanding an item asks m_core for the rows below it, once per item. Commands turn
 * the current or selected items into numbers, pass them to m_core and then bring the affected
 * items up to date. Jobs to open are queued while the dialog runs.
 */
#include "jobs/windows/JobManagerDlg.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "jobs/SheetDialogs.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Static, so the count runs on from one dialog to the next; ExpandItem resets it each time it lets
// pending events run.
int CJobManagerDlg::s_nExpansions = 0;

namespace {

// The item data role that marks an item whose children need no more loading. Qt::UserRole + 2
// holds the icon index, so a further role needs another offset.
constexpr int kFilled = Qt::UserRole + 1;

bool IsFilled(const QTreeWidgetItem* item) { return item->data(0, kFilled).toBool(); }

} // namespace

// --- the search dialog -------------------------------------------------------------------------------

QString CSearchJobDlg::s_sLastText;
// The button index 0, 1 or 2 of the last confirmed search. Like the last text it is static and
// lasts until the program ends; OnOK alone writes both, so Cancel keeps the earlier search.
int CSearchJobDlg::s_nLastScope = 0;

CSearchJobDlg::CSearchJobDlg(QWidget* parent)
    : CDialog(9338, QStringLiteral("Dialogs/Search_Job"), parent), m_sText(s_sLastText), m_nScope(s_nLastScope)
{
}

void CSearchJobDlg::OnInitDialog()
{
    // The fallback caption is the part of the command's string after its last line break: "Long
    // text\nFind" gives "Find", and a string without a break is used whole.
    setWindowTitle(Text(QStringLiteral("caption"), _str(ID_JOBS_SEARCH).section(QLatin1Char('\n'), -1)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(1000, QStringLiteral("Search for:")), this));
    m_pEdit = new QLineEdit(m_sText, this);
    m_pEdit->setObjectName(QStringLiteral("1000"));
    layout->addWidget(m_pEdit);
    m_pScope = new QButtonGroup(this);
    const UINT ids[] = {1001, 1002, 1003};
    const char* fallback[] = {"Jobs", "Sheets", "Rows"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(Text(ids[i], QLatin1String(fallback[i])), this);
        b->setObjectName(QString::number(ids[i]));
        // The button gets its loop index as group id, not its control id, so checkedId() yields
        // the scope directly: 1002 is scope 1.
        m_pScope->addButton(b, i);
        layout->addWidget(b);
    }
    SetScope(m_nScope);
    QDialogButtonBox* buttons = MakeButtons(false);
    layout->addWidget(buttons);
    auto check = [this, buttons] {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setEnabled(IsSearchTextValid(m_pEdit->text()));
    };
    connect(m_pEdit, &QLineEdit::textChanged, this, check);
    // textChanged does not fire for the text given to the constructor, so OK needs this first
    // check.
    check();
    // The last search stands selected, so that typing replaces it.
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

// Before OnInitDialog has made the buttons this just stores the scope, which OnInitDialog then
// applies. A scope without a button is stored too but leaves the checked button alone.
void CSearchJobDlg::SetScope(int scope)
{
    m_nScope = scope;
    if (m_pScope && m_pScope->button(scope))
        m_pScope->button(scope)->setChecked(true);
}

void CSearchJobDlg::OnOK()
{
    // Checked again here, so that an unsuitable text keeps the dialog open however OnOK was
    // reached.
    if (!IsSearchTextValid(m_pEdit->text()))
        return;
    m_sText = m_pEdit->text();
    // checkedId() is -1 when no button is checked; that becomes scope 0, the jobs.
    m_nScope = qMax(0, m_pScope->checkedId());
    s_sLastText = m_sText;
    s_nLastScope = m_nScope;
    EndDialog(IDOK);
}

// --- the job manager ----------------------------------------------------------------------------------

CJobManagerDlg::CJobManagerDlg(QWidget* parent) : CTreeDialog(116, QStringLiteral("Dialogs/Job_Manager"), parent)
{
    RegisterCommands();
    // The hook only queues the job and sheet in m_openAfter and reports success, so nothing is
    // opened from inside a running command. Sheet 0 means the job without a particular sheet.
    m_core.m_openJob = [this](int jobID, int sheetID) {
        m_openAfter << qMakePair(jobID, sheetID);
        return true;
    };
}

CJobManagerDlg::~CJobManagerDlg()
{
    // OnCancel closes the core as well, so after a normal close this is a second call. It covers a
    // dialog that is destroyed without passing through OnCancel.
    m_core.Close();
}

void CJobManagerDlg::RegisterCommands()
{
    auto single = [this](CCmdUI* ui) {
        ui->Enable(CountSelected(CJobManager::SelectJobs) == 1 || CountSelected(CJobManager::SelectSheets) == 1);
    };
    OnCommand(ID_FILE_OPEN, [this] { OnOpen(); });
    OnUpdate(ID_FILE_OPEN, single);
    OnCommand(ID_FILE_NEW, [this] { OnNewJob(); });
    OnCommand(ID_RENAME_JOB, [this] { OnRename(); });
    OnUpdate(ID_RENAME_JOB, single);
    OnCommand(ID_DELETE_JOB, [this] { OnDelete(); });
    // Sheets can be deleted whenever one is selected; jobs only while g_bOnlyAllowOpen is off.
    OnUpdate(ID_DELETE_JOB, [this](CCmdUI* ui) {
        ui->Enable(CountSelected(CJobManager::SelectSheets) > 0
                   || (!g_bOnlyAllowOpen && CountSelected(CJobManager::SelectJobs) > 0));
    });
    OnCommand(ID_JOBS_SEARCH, [this] { OnSearch(); });
    OnCommand(ID_EXPAND_ONE_LEVEL, [this] { ExpandLevels(1); });
    OnCommand(ID_EXPAND_TWO_LEVELS, [this] { ExpandLevels(2); });
    OnCommand(ID_CLOSE_DIALOG, [this] { OnCancel(); });
    OnCommand(ID_HELP_USING, [this] { OnHelp(); });
    OnCommand(ID_XML_EXPORT, [this] { OnExportXml(); });
    OnUpdate(ID_XML_EXPORT, [this](CCmdUI* ui) { ui->Enable(CountSelected(CJobManager::SelectJobsOrSheets) > 0); });
    OnCommand(ID_XML_IMPORT, [this] { OnImportXml(); });
    // The print-job entries go to the application unchanged.
    OnCommandRange(ID_PRINT_MAIN_FIRST, ID_PREVIEW_MAIN_LAST, [](UINT id) {
        if (CHostApp* app = CHostApp::Get())
            app->OnCmdMsg(id, nullptr);
    });
}

void CJobManagerDlg::OnInitDialog()
{
    CTreeDialog::OnInitDialog();
    setWindowTitle(Text(QStringLiteral("caption"), QStringLiteral("Job manager")));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/216.png")));
    resize(720, 520);
    // Sent before m_core.Open below reads the rows, so the order of the two matters.
    if (m_core.m_hint)
        m_core.m_hint(HINT_SAVE_CHANGES);

    // MakeItem takes its icons from this list, so it must be loaded before the first row is added.
    m_icons = IconStrip(230);
    CSortTreeCtrl* tree = Tree();
    tree->setColumnCount(4);
    tree->setHeaderLabels({_str(1188), _str(1191), _str(1187), _str(1190)});
    const int widths[] = {200, 250, 75, 120};
    for (int c = 0; c < 4; ++c)
        tree->setColumnWidth(c, widths[c]);
    tree->SetCompareFunc(2, &CJobManagerDlg::CompareCreated);
    tree->SetCompareFunc(3, &CJobManagerDlg::CompareModified);
    connect(tree->header(), &QHeaderView::sectionClicked, this, [tree](int column) { tree->SortColumn(column); });
    // Children are loaded on the first expansion. ExpandItem fills an item before expanding it,
    // and the signal this causes then finds it filled and does nothing.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand(ID_FILE_OPEN); });

    // The menus: the dialog's own bar with the print jobs of the main menu, entry 5 of the
    // context menus.
    CHostApp* app = CHostApp::Get();
    CMenu menu = CMenu::FromLanguage(CurrentLanguage(), 116);
    const CMenu all = app ? app->ContextMenus() : CMenu::FromLanguage(CurrentLanguage(), 125);
    // The submenu is copied because the pointer leads into the local menu set, which ends with
    // this method.
    CMenu context = all.GetSubMenu(5) ? *all.GetSubMenu(5) : CMenu();
    QVector<CJobTreeRow> rows;
    const bool open = m_core.Open(&rows);
    // The print menus are filled only with an application and opened job data. Otherwise the
    // submenus whose first entry lies in the print range are removed, counting down because each
    // removal shifts the entries behind it.
    if (app && open) {
        app->InstallPrintMenus(menu.GetSubMenu(0), ID_PRINT_MAIN_FIRST, PRINTJOB_MAIN);
        app->InstallPrintMenus(menu.GetSubMenu(0), ID_PREVIEW_MAIN_FIRST, PRINTJOB_MAIN);
    } else if (CMenu* first = menu.GetSubMenu(0)) {
        // unfilled print menus are not offered
        for (int i = first->GetMenuItemCount() - 1; i >= 0; --i)
            if (const CMenu* sub = first->GetSubMenu(i))
                if (sub->GetMenuItemCount() > 0 && sub->GetMenuItemID(0) >= ID_PRINT_MAIN_FIRST
                    && sub->GetMenuItemID(0) <= ID_PREVIEW_MAIN_LAST)
                    first->RemoveItem(i);
    }
    SetMenus(menu, context);

    for (const CJobTreeRow& row : rows)
        AddJobItem(row);
    if (tree->topLevelItemCount() > 0) {
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->topLevelItem(0)->setSelected(true);
    }
    tree->setFocus();
}

// Builds an item that belongs to no tree yet; the caller must add it to the tree or to a parent,
// which then owns it.
QTreeWidgetItem* CJobManagerDlg::MakeItem(const CJobTreeRow& row) const
{
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < CJobTreeRow::kColumns; ++c) {
        item->setText(c, row.texts[c]);
        // A cell's own colour wins over the row's; with neither valid the tree's default colour
        // stays.
        const QColor color = row.cellColors[c].isValid() ? row.cellColors[c] : row.color;
        if (color.isValid())
            item->setForeground(c, color);
        if (row.smallFont)
            item->setFont(c, QFont(QStringLiteral("Arial"), 8));
    }
    if (row.icon >= 0 && row.icon < m_icons.size()) {
        QIcon icon = m_icons[row.icon];
        // A different, existing selected icon needs a new QIcon that holds both pictures, one for
        // each mode.
        if (row.selectedIcon >= 0 && row.selectedIcon != row.icon && row.selectedIcon < m_icons.size()) {
            icon = QIcon();
            icon.addPixmap(m_icons[row.icon].pixmap(16), QIcon::Normal);
            icon.addPixmap(m_icons[row.selectedIcon].pixmap(16), QIcon::Selected);
        }
        item->setIcon(0, icon);
    }
    item->setData(0, Qt::UserRole + 2, row.icon);
    // Numbers of zero and below are stored through the same unsigned cast that the searches use:
    // -3 becomes 4294967293. Both sides must keep the cast or nodes are no longer found.
    CSortTreeCtrl::SetItemData(item, quint32(row.number));
    // An expandable row shows its indicator before it has children, since that is what lets the
    // user expand it and so trigger Fill.
    item->setChildIndicatorPolicy(row.expandable ? QTreeWidgetItem::ShowIndicator
                                                 : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // A row that cannot expand counts as filled from the start, so Fill never asks the core about
    // it.
    item->setData(0, kFilled, !row.expandable);
    return item;
}

QTreeWidgetItem* CJobManagerDlg::AddJobItem(const CJobTreeRow& row)
{
    QTreeWidgetItem* item = MakeItem(row);
    Tree()->addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* CJobManagerDlg::FindJobItem(int jobID) const
{
    // Only numbers above zero are jobs, so 0 or a node's number gives null instead of matching
    // some other item.
    return jobID > 0 ? Tree()->FindItemByData(quint32(jobID)) : nullptr;
}

QTreeWidgetItem* CJobManagerDlg::GetJobItem(QTreeWidgetItem* item)
{
    // The item itself is tested first, so a job returns itself; a sheet climbs through its sheets
    // node to the job.
    for (; item; item = item->parent())
        if (Number(item) > 0)
            return item;
    return nullptr;
}

int CJobManagerDlg::JobOf(QTreeWidgetItem* item)
{
    return Number(GetJobItem(item));
}

int CJobManagerDlg::CountSelected(CJobManager::SelectKind kind) const
{
    QVector<int> numbers;
    for (QTreeWidgetItem* item : SelectedItems())
        numbers << Number(item);
    return CJobManager::CountSelected(numbers, kind);
}

void CJobManagerDlg::Fill(QTreeWidgetItem* item)
{
    if (!item || IsFilled(item))
        return;
    // Marked before the rows are fetched, so a repeated call cannot add the same children twice.
    item->setData(0, kFilled, true);
    const int number = Number(item);
    const QVector<CJobTreeRow> rows = m_core.Expand(number, JobOf(item));
    for (const CJobTreeRow& row : rows)
        item->addChild(MakeItem(row));
    // Nothing came back, so the indicator shown in advance is withdrawn.
    if (rows.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (number == CJobManager::kSheetsNode)
        RefreshJobItem(item);
}

// Accepts null, so callers can pass the result of a search for an item directly.
void CJobManagerDlg::ExpandItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    Fill(item);
    item->setExpanded(true);
    // Every 51st expansion lets pending events run, which keeps the window painted during long
    // walks. Callers that hold item pointers across this call must keep the tree from changing
    // meanwhile.
    if (++s_nExpansions >= 51) {
        s_nExpansions = 0;
        AppDoEvents();
        if (m_onDoEvents)
            m_onDoEvents();
    }
}

// Takes any item of a job and renews the second column of its sheets and sums nodes. A job not yet
// expanded has no such children, so nothing is set.
void CJobManagerDlg::RefreshJobItem(QTreeWidgetItem* item)
{
    QTreeWidgetItem* job = GetJobItem(item);
    QString sheets, sums;
    if (!job || !m_core.Refresh(Number(job), &sheets, &sums))
        return;
    for (int i = 0; i < job->childCount(); ++i) {
        QTreeWidgetItem* child = job->child(i);
        if (Number(child) == CJobManager::kSheetsNode)
            child->setText(1, sheets);
        else if (Number(child) == CJobManager::kSums)
            child->setText(1, sums);
    }
}

void CJobManagerDlg::ExpandLevels(int levels)
{
    if (!isVisible())
        return;
    CWaitCursor wait;
    // Input waits while the tree is walked; painting goes on.
    Tree()->setEnabled(false);
    MenuBar()->setEnabled(false);
    for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* job = Tree()->topLevelItem(i);
        ExpandItem(job);
        // The job was filled just above, so its children exist by now. Those with neither an
        // indicator nor children are passed over.
        if (levels > 1)
            for (int c = 0; c < job->childCount(); ++c)
                if (job->child(c)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator || job->child(c)->childCount())
                    ExpandItem(job->child(c));
    }
    Tree()->setEnabled(true);
    MenuBar()->setEnabled(true);
    // Disabling the tree took the keyboard focus from it, so it is given back.
    Tree()->setFocus();
}

int CJobManagerDlg::CompareCreated(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl* tree)
{
    // The dialog is reached as the tree's direct parent. If the tree is ever put into another
    // container widget, the cast fails and all rows compare as equal.
    auto* dlg = qobject_cast<CJobManagerDlg*>(tree->parentWidget());
    return dlg ? dlg->m_core.CompareDates(Number(a), Number(b), 2) : 0;
}

int CJobManagerDlg::CompareModified(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl* tree)
{
    auto* dlg = qobject_cast<CJobManagerDlg*>(tree->parentWidget());
    return dlg ? dlg->m_core.CompareDates(Number(a), Number(b), 3) : 0;
}

// --- commands -----------------------------------------------------------------------------------------

void CJobManagerDlg::OnOK()
{
    RunCommand(ID_FILE_OPEN);
}

void CJobManagerDlg::OnCancel()
{
    m_core.Close();
    CTreeDialog::OnCancel();
}

// Works on the current item, not the whole selection. A node that is neither job nor sheet opens
// nothing, yet the dialog closes; without a current item it stays open.
void CJobManagerDlg::OnOpen()
{
    QTreeWidgetItem* item = Tree()->currentItem();
    if (!item)
        return;
    const int number = Number(item);
    const int jobID = JobOf(item);
    if (number > 0)
        m_core.OpenJob(jobID, 0);
    else if (CJobManager::IsSheet(number))
        m_core.OpenJob(jobID, CJobManager::SheetID(number));
    OnCancel();
}

void CJobManagerDlg::OnNewJob()
{
    const CJobTreeRow row = m_core.NewJob();
    // No job was made, so the tree and its selection stay as they are.
    if (row.number <= 0)
        return;
    QTreeWidgetItem* item = AddJobItem(row);
    Tree()->ClearSelection();
    Tree()->setCurrentItem(item);
    item->setSelected(true);
}

void CJobManagerDlg::OnRename()
{
    QTreeWidgetItem* item = Tree()->currentItem();
    if (!item)
        return;
    const int number = Number(item);
    QString title;
    if (number > 0)
        title = m_core.RenameJob(number, item->text(0));
    else if (CJobManager::IsSheet(number))
        title = m_core.RenameSheet(JobOf(item), CJobManager::SheetID(number), item->text(0));
    // A null title means there is nothing to change, so the item keeps its text.
    if (!title.isNull())
        item->setText(0, title);
}

void CJobManagerDlg::OnDelete()
{
    const QVector<QTreeWidgetItem*> selected = SelectedItems();
    if (selected.isEmpty())
        return;
    // The first selected item decides what is deleted, and items of the other kind are skipped:
    // with sheet, job, sheet selected, the two sheets go to the core and the job is left out.
    if (CJobManager::IsSheet(Number(selected.first()))) {
        QVector<CJobManager::CRef> refs;
        for (QTreeWidgetItem* item : selected)
            if (CJobManager::IsSheet(Number(item)))
                refs << CJobManager::CRef{Number(item), JobOf(item)};
        // The callback gets numbers rather than items and reads the selection anew each time,
        // because items deleted by earlier calls would leave dangling pointers in the list taken
        // above.
        m_core.DeleteSheets(refs, [this](const CJobManager::CRef& ref) {
            QTreeWidgetItem* job = FindJobItem(ref.jobID);
            for (QTreeWidgetItem* item : SelectedItems())
                if (Number(item) == ref.number) {
                    // Deleting the item also takes it out of the tree. The loop must end here, as
                    // its list still holds the deleted pointer.
                    delete item;
                    break;
                }
            if (job)
                RefreshJobItem(job);
        });
    } else if (Number(selected.first()) > 0) {
        QVector<int> jobs;
        for (QTreeWidgetItem* item : selected)
            if (Number(item) > 0)
                jobs << Number(item);
        // The deleted job item takes its children with it; if no item is found, deleting null does
        // nothing.
        m_core.DeleteJobs(jobs, [this](int jobID) { delete FindJobItem(jobID); });
    }
}

void CJobManagerDlg::OnSearch()
{
    // Cleared before the dialog opens, so a cancelled search also leaves nothing selected.
    Tree()->ClearSelection();
    CSearchJobDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    const QVector<QPair<int, int>> hits = m_core.Search(dlg.m_sText, dlg.m_nScope);
    for (const auto& hit : hits) {
        QTreeWidgetItem* job = FindJobItem(hit.first);
        if (!job)
            continue;
        if (dlg.m_nScope == 0) {
            // NoUpdate moves the current item without touching the selection, so the hits gather:
            // three jobs found end up as three selected items, with the last one current.
            Tree()->setCurrentItem(job, 0, QItemSelectionModel::NoUpdate);
            job->setSelected(true);
            ExpandItem(job);
            for (int node : {int(CJobManager::kCustomer), int(CJobManager::kDelivery)})
                ExpandItem(Tree()->FindItemByData(quint32(node), job));
        } else {
            // Children exist only after their parent is filled, so the way to a sheet is opened
            // step by step: job, sheets node, sheet. Searching for the sheet first would find
            // nothing in an unopened job.
            ExpandItem(job);
            QTreeWidgetItem* sheets = Tree()->FindItemByData(quint32(int(CJobManager::kSheetsNode)), job);
            if (!sheets)
                continue;
            ExpandItem(sheets);
            QTreeWidgetItem* sheet = Tree()->FindItemByData(quint32(CJobManager::SheetNumber(hit.second)), sheets);
            if (!sheet)
                continue;
            sheet->setSelected(true);
            Tree()->setCurrentItem(sheet, 0, QItemSelectionModel::NoUpdate);
            ExpandItem(sheet);
        }
    }
}

void CJobManagerDlg::OnExportXml()
{
    QVector<CJobXml::CItem> selection;
    for (QTreeWidgetItem* item : SelectedItems()) {
        const int number = Number(item);
        // Sheet 0 stands for the job as a whole; other nodes under a job, such as the sums, are
        // not exported.
        if (number > 0)
            selection << CJobXml::CItem{number, 0};
        else if (CJobManager::IsSheet(number))
            selection << CJobXml::CItem{JobOf(item), CJobManager::SheetID(number)};
    }
    m_core.ExportXml(selection);
}

void CJobManagerDlg::OnImportXml()
{
    const QVector<int> jobs = m_core.ImportXml();
    if (jobs.isEmpty())
        return;
    Tree()->ClearSelection();
    for (int jobID : jobs) {
        QTreeWidgetItem* item = FindJobItem(jobID);
        // A job already in the tree keeps its item, so no second one appears. For a new one the
        // core must first move to the job, since JobRow() takes no ID.
        if (!item && m_core.MoveToJob(jobID))
            item = AddJobItem(m_core.JobRow());
        if (item) {
            item->setSelected(true);
            RefreshJobItem(item);
        }
        m_core.OpenJob(jobID, 0);
    }
}

// --- installation ---------------------------------------------------------------------------------------

void InstallJobManager()
{
    CHostApp* app = CHostApp::Get();
    if (!app)
        return;
    app->Slots().jobManager = [] {
        // The dialog lives on the stack for one run, so each call starts with a freshly read tree
        // and an empty queue.
        CJobManagerDlg dlg;
        dlg.RunAndOpenJobs();
    };
}
