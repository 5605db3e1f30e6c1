/*
 * Shows production orders as a tree of orders and their sheets, and runs commands on the
 * selection. COrderList supplies the rows; each tree item carries its order number, job and sheet,
 * and the handlers work from those rather than from the texts shown. An order's sheets are added
 * when it is first expanded. Cancel and delete change the list first, then the tree drops the
 * items whose orders the list no longer finds. A job to open is only queued here and opened after
 * the modal loop has ended.
 */
#include "jobs/windows/OrderListDlg.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "catalog/Catalog.h"
#include "jobs/windows/CreatedFilesDlg.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"
#include "platform/db/DbException.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>

namespace {

// Item data on column 0, beside the number that CSortTreeCtrl::SetItemData keeps. The three roles
// must stay distinct, since one order item carries them all.
constexpr int kJobRole = Qt::UserRole + 3;
constexpr int kSheetRole = Qt::UserRole + 4;
constexpr int kOrderFilled = Qt::UserRole + 1;

// The menu's insertions from position 3 on: the print-job pop-ups of the context menus, the
// plate file and the created files.
void InsertOrderCommands(CMenu* menu, const CMenu& contextMenus)
{
    if (!menu)
        return;
    // Each position counts the entries inserted before it, so these calls must stay in ascending
    // order. After all six, the entry that stood at 3 stands at 9.
    menu->InsertSeparator(3);
    const CMenu* previews = contextMenus.GetSubMenu(11);
    const CMenu* prints = contextMenus.GetSubMenu(12);
    // A missing print sub-menu still gives an empty pop-up, which keeps the positions after it
    // valid.
    menu->InsertPopup(4, _str(206), previews ? *previews : CMenu());
    menu->InsertPopup(5, _str(1324), prints ? *prints : CMenu());
    menu->InsertSeparator(6);
    menu->InsertItem(7, ID_VIEW_PLATE, _str(1302));
    menu->InsertItem(8, ID_CREATED_FILES, _str(10457));
}

} // namespace

COrderListDlg::COrderListDlg(QWidget* parent) : CTreeDialog(196, QStringLiteral("Dialogs/Shop_List"), parent)
{
    RegisterCommands();
    // The default only records the request and reports success. RunAndOpenJobs opens the job
    // later, and OnOpenJob closes the window when it finds a request recorded.
    m_openJob = [this](int jobID, int sheetID) {
        m_openAfter << qMakePair(jobID, sheetID);
        return true;
    };
}

COrderListDlg::~COrderListDlg()
{
    m_viewer.Close();
}

void COrderListDlg::RegisterCommands()
{
    auto orders = [this](CCmdUI* ui) { ui->Enable(OrdersOnly()); };
    const struct { UINT id; int type; bool preview; } prints[] = {
        {ID_PREVIEW_SHOP, 1, true}, {ID_PREVIEW_LABELS, 2, true}, {ID_PREVIEW_PAPERS, 8, true},
        {ID_PRINT_SHOP, 1, false}, {ID_PRINT_LABELS, 2, false}, {ID_PRINT_PAPERS, 8, false},
    };
    for (const auto& p : prints) {
        // The handlers run long after this local table is gone, so they capture copies of its
        // values.
        const int type = p.type;
        const bool preview = p.preview;
        OnCommand(p.id, [this, type, preview] { PrintJob(type, preview); });
        OnUpdate(p.id, orders);
    }
    OnCommand(ID_VIEW_PLATE, [this] { OnViewPlate(); });
    OnUpdate(ID_VIEW_PLATE, orders);
    OnCommand(ID_CREATED_FILES, [this] { OnCreatedFiles(); });
    OnUpdate(ID_CREATED_FILES, orders);
    OnCommand(ID_CANCEL_ORDERS, [this] { OnCancelOrders(); });
    // Cancelling needs the list's general permission as well as a selection of order items alone.
    OnUpdate(ID_CANCEL_ORDERS, [this](CCmdUI* ui) { ui->Enable(COrderList::CanCancel() && OrdersOnly()); });
    OnCommand(ID_DELETE_ORDERS, [this] { OnDeleteOrders(); });
    OnUpdate(ID_DELETE_ORDERS, orders);
    OnCommand(ID_ORDER_OPEN_JOB, [this] { OnOpenJob(); });
    // A sheet item will do here as well as an order item, but it must be the only one selected.
    OnUpdate(ID_ORDER_OPEN_JOB, [this](CCmdUI* ui) { ui->Enable(SelectedItems().size() == 1); });
    OnCommand(ID_CLOSE_DIALOG, [this] { OnCancel(); });
    OnCommand(ID_HELP_USING, [this] { OnHelp(); });
}

void COrderListDlg::OnInitDialog()
{
    CTreeDialog::OnInitDialog();
    setWindowTitle(_str(1301));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/234.png")));
    resize(820, 520);
    m_icons = IconStrip(217);

    CHostApp* app = CHostApp::Get();
    const CMenu contextMenus = app ? app->ContextMenus() : CMenu::FromLanguage(CurrentLanguage(), 125);
    CMenu menu = CMenu::FromLanguage(CurrentLanguage(), 196);
    InsertOrderCommands(menu.GetSubMenu(0), contextMenus);
    CMenu context = contextMenus.GetSubMenu(6) ? *contextMenus.GetSubMenu(6) : CMenu();
    InsertOrderCommands(&context, contextMenus);
    // The insertions must be done by now: SetMenus renders the menu bar at once, so entries added
    // to the models later would not appear in it.
    SetMenus(menu, context);

    CSortTreeCtrl* tree = Tree();
    tree->setColumnCount(COrderList::kColumns);
    tree->setHeaderLabels({_str(1110), _str(1128), _str(1132), _str(1304), _str(1135), _str(1136), _str(60820)});
    // Read without a bounds check, so kColumns must not exceed the seven entries here; the header
    // labels number seven too.
    const int widths[] = {80, 150, 150, 145, 80, 90, 90};
    for (int c = 0; c < COrderList::kColumns; ++c)
        tree->setColumnWidth(c, widths[c]);
    tree->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    tree->headerItem()->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    tree->headerItem()->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
    // Sheets are read on demand: expanding an order calls Fill, which adds its children the first
    // time.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });

    // When the database can't be opened, the error is shown and m_pList stays null. The window
    // still appears, with an empty tree, and the methods that use the list test it first.
    try {
        OpenJobsDatabase(m_db);
        m_pList = std::make_unique<COrderList>(m_db);
    } catch (const CDbException& e) {
        Ask(e.Text(), 10105, MB_ICONERROR);
    }
    Refill();

    // The order of the current job window's sheet, else the first.
    int order = 0;
    if (app)
        if (auto* doc = dynamic_cast<CJobDoc*>(app->GetCurrentDocument()))
            if (doc->GetSheetsSet())
                order = doc->GetSheetsSet()->m_Ref.toInt();
    // A reference that is not a number converts to 0, which skips the search and falls through to
    // the first order.
    QTreeWidgetItem* select = order > 0 ? FindOrderItem(order) : nullptr;
    if (!select && tree->topLevelItemCount() > 0)
        select = tree->topLevelItem(0);
    if (select) {
        tree->setCurrentItem(select);
        select->setSelected(true);
        tree->scrollToItem(select);
    }
    tree->setFocus();
}

QTreeWidgetItem* COrderListDlg::MakeOrderItem(const COrderList::COrderItem& order) const
{
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < COrderList::kColumns; ++c)
        item->setText(c, order.texts[c]);
    for (int c = 4; c < COrderList::kColumns; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    if (!m_icons.isEmpty())
        item->setIcon(0, m_icons[0]);
    // FindOrderItem and Number rely on this value. Order items hold their order number, while
    // sheet items hold 0.
    CSortTreeCtrl::SetItemData(item, quint32(order.order));
    item->setData(0, kJobRole, order.jobID);
    // Only an order with a single sheet can name it. An order of three sheets stores 0 here, and
    // OnOpenJob then does nothing.
    item->setData(0, kSheetRole, order.rows == 1 ? order.sheetID : 0);
    // With several sheets the expander must show although no child exists yet, or the user could
    // never trigger Fill. A single-sheet order has nothing to unfold and counts as filled from the
    // start.
    item->setChildIndicatorPolicy(order.rows > 1 ? QTreeWidgetItem::ShowIndicator
                                                 : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->setData(0, kOrderFilled, order.rows <= 1);
    return item;
}

void COrderListDlg::Refill()
{
    Tree()->clear();
    if (!m_pList)
        return;
    m_pList->Read();
    for (const COrderList::COrderItem& order : m_pList->Items())
        Tree()->addTopLevelItem(MakeOrderItem(order));
}

void COrderListDlg::Fill(QTreeWidgetItem* item)
{
    if (!item || item->data(0, kOrderFilled).toBool() || !m_pList)
        return;
    // Marked before the read, so collapsing and expanding again adds no duplicate children. If the
    // list no longer has the order, the item stays empty until Refill builds a new one.
    item->setData(0, kOrderFilled, true);
    const int index = m_pList->FindOrder(Number(item));
    if (index < 0)
        return;
    m_pList->Expand(index);
    for (const COrderList::CSheetItem& sheet : m_pList->Items()[index].sheets) {
        auto* child = new QTreeWidgetItem(item);
        for (int c = 0; c < COrderList::kColumns; ++c)
            child->setText(c, sheet.texts[c]);
        for (int c = 4; c < COrderList::kColumns; ++c)
            child->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (m_icons.size() > 1)
            child->setIcon(0, m_icons[1]);
        // The 0 marks a sheet item; its order number is taken from the parent, as SelectedOrders
        // does.
        CSortTreeCtrl::SetItemData(child, 0);
        child->setData(0, kJobRole, sheet.jobID);
        child->setData(0, kSheetRole, sheet.sheetID);
    }
}

QTreeWidgetItem* COrderListDlg::FindOrderItem(int order) const
{
    // Sheet items carry 0, so a search for 0 could return one of them instead of an order.
    return order > 0 ? Tree()->FindItemByData(quint32(order)) : nullptr;
}

bool COrderListDlg::OrdersOnly() const
{
    const QVector<QTreeWidgetItem*> items = SelectedItems();
    if (items.isEmpty())
        return false;
    // A single sheet item in the selection is enough to disable the order commands.
    for (QTreeWidgetItem* item : items)
        if (item->parent() || Number(item) <= 0)
            return false;
    return true;
}

QVector<int> COrderListDlg::SelectedOrders() const
{
    QVector<int> orders;
    for (QTreeWidgetItem* item : SelectedItems()) {
        // A sheet counts as its parent order, and each order is listed once: selecting order 12
        // and two of its sheets gives just 12.
        const int order = Number(item->parent() ? item->parent() : item);
        if (order > 0 && !orders.contains(order))
            orders << order;
    }
    return orders;
}

int COrderListDlg::CurrentOrder() const
{
    // Commands for a single order take the one selected first: picking 15 and then 12 gives 15.
    // With nothing usable selected the result is 0, which the callers treat as nothing to do.
    const QVector<int> orders = SelectedOrders();
    return orders.isEmpty() ? 0 : orders.first();
}

void COrderListDlg::PrintJob(int type, bool preview)
{
    const int order = CurrentOrder();
    CHostApp* app = CHostApp::Get();
    if (order <= 0 || !app)
        return;
    if (preview)
        app->DoPrintjobPreview(type, order);
    else
        app->PrintPrintjob(type, order, false);
}

void COrderListDlg::OnOK()
{
    // Enter and a double click view the plate file of the selected item's order, also from one
    // of its sheets (the menu's order commands stay for order items).
    OnViewPlate();
}

void COrderListDlg::OnViewPlate()
{
    const int order = CurrentOrder();
    if (order <= 0)
        return;
    QString materials;
    // With the catalogue closed, the viewer gets an empty material list. Otherwise the choices
    // come one per line, and blank lines are skipped.
    if (GetCatalog().IsOpen())
        GetCatalog().GetChoices(QStringLiteral("materialarten"), materials);
    m_viewer.View(COrderList::PlatePath(order), materials.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

void COrderListDlg::OnCreatedFiles()
{
    const int order = CurrentOrder();
    if (order <= 0)
        return;
    CCreatedFilesDlg dlg(order, this);
    dlg.DoModal();
}

void COrderListDlg::OnCancelOrders()
{
    if (!m_pList || !COrderList::CanCancel())
        return;
    const QVector<int> orders = SelectedOrders();
    // A result of 0 leaves the tree and the open documents untouched.
    if (m_pList->Cancel(orders) == 0)
        return;
    // Orders the list still finds keep their item. Deleting an item also takes it out of the tree
    // together with its sheets, and deleting null does nothing.
    for (int order : orders)
        if (m_pList->FindOrder(order) < 0)
            delete FindOrderItem(order);
    if (CHostApp* app = CHostApp::Get())
        app->UpdateAllDocuments(HINT_SHEET_STATUS);
}

void COrderListDlg::OnDeleteOrders()
{
    if (!m_pList)
        return;
    const QVector<int> orders = SelectedOrders();
    // Has to be taken before the deletion, because the comparison below needs the old size.
    const int before = m_pList->Items().size();
    CHostApp* app = CHostApp::Get();
    // The callback closes the document of a job by its id when the list asks for it.
    const int done = m_pList->DeleteWithSheets(orders, [app](int jobID) {
        if (app)
            app->CloseDocument(jobID);
    });
    if (done == 0)
        return;
    // If 10 orders were listed and 2 deleted, 8 + 2 = 10 and the items can go one by one. Any
    // other sum means the list changed by more than these deletions, so the whole tree is rebuilt.
    if (m_pList->Items().size() + done != before) {
        // Some orders stayed with sheets held elsewhere: the list was read again.
        Refill();
        return;
    }
    for (int order : orders)
        if (m_pList->FindOrder(order) < 0)
            delete FindOrderItem(order);
}

void COrderListDlg::OnOpenJob()
{
    const QVector<QTreeWidgetItem*> items = SelectedItems();
    if (items.size() != 1)
        return;
    // Order and sheet items keep both ids under the same roles, so either kind works. A replaced
    // m_openJob that queues nothing in m_openAfter leaves the window open.
    const int jobID = items.first()->data(0, kJobRole).toInt();
    const int sheetID = items.first()->data(0, kSheetRole).toInt();
    // An order of several sheets names no job ("...").
    if (jobID <= 0 || sheetID <= 0 || !m_openJob)
        return;
    // The job's window shows once the list is closed, so the list closes with the request.
    if (m_openJob(jobID, sheetID) && !m_openAfter.isEmpty())
        OnCancel();
}

void COrderListDlg::OnCancel()
{
    m_viewer.Close();
    CTreeDialog::OnCancel();
}

void InstallOrderList()
{
    CHostApp* app = CHostApp::Get();
    if (!app)
        return;
    // Each call builds a fresh dialog, which stays alive until the queued jobs have been opened.
    app->Slots().orderList = [] {
        COrderListDlg dlg;
        dlg.RunAndOpenJobs();
    };
}
