/*
 * Gives a modal dialog a tree, a menu bar and a context menu, and routes their commands through
 * the dialog's own message map. A derived class registers its commands, calls the base
 * OnInitDialog and hands its finished menu models to SetMenus. The same OnCmdMsg call serves two
 * purposes: with a CCmdUI it asks for a command's state, with null it runs the command. Selection
 * order is tracked separately, and jobs queued while the dialog runs are opened after its modal
 * loop.
 */
#include "jobs/windows/TreeDialog.h"
#include "host/Controls.h"
#include "host/HostApp.h"
#include "jobs/windows/JobWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QVBoxLayout>

CTreeDialog::CTreeDialog(UINT templateId, const QString& helpTopic, QWidget* parent)
    : CDialog(templateId, helpTopic, parent)
{
    m_pTree = new CSortTreeCtrl(this);
    m_pTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTree->setAllColumnsShowFocus(true);
    m_pTree->header()->setSectionsClickable(true);
    m_pMenuBar = new QMenuBar(this);
    connect(m_pTree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(m_pTree->viewport()->mapToGlobal(pos)); });
    // The tree's selectedItems does not promise the order of selection, so every change is
    // recorded.
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CTreeDialog::TrackSelection);
}

CTreeDialog::~CTreeDialog() = default;

void CTreeDialog::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_pMenuBar);
    layout->addWidget(m_pTree);
}

void CTreeDialog::keyPressEvent(QKeyEvent* event)
{
    // The window has no buttons, so no default one to take Enter: the tree passes it on, and it
    // is the window's OK, as in a dialog with a default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad arrives with KeypadModifier, which is masked out. Ctrl+Enter and
    // the like go on to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        OnOK();
        return;
    }
    CDialog::keyPressEvent(event);
}

int CTreeDialog::Number(const QTreeWidgetItem* item)
{
    return item ? int(CSortTreeCtrl::ItemData(item)) : 0;
}

void CTreeDialog::TrackSelection()
{
    const QList<QTreeWidgetItem*> now = m_pTree->selectedItems();
    QVector<QTreeWidgetItem*> kept;
    // Items still selected keep their place and new ones go to the end: with B, A recorded and A,
    // C now selected, the result is A, C.
    for (QTreeWidgetItem* item : m_selectionOrder)
        if (now.contains(item))
            kept << item;
    for (QTreeWidgetItem* item : now)
        if (!kept.contains(item))
            kept << item;
    m_selectionOrder = kept;
}

QVector<QTreeWidgetItem*> CTreeDialog::SelectedItems() const
{
    QVector<QTreeWidgetItem*> items;
    const QList<QTreeWidgetItem*> now = m_pTree->selectedItems();
    // Recorded pointers may outlive their items, so they are only compared here, and those missing
    // from the live selection are left out.
    for (QTreeWidgetItem* item : m_selectionOrder)
        if (now.contains(item))
            items << item;
    return items;
}

void CTreeDialog::RunAndOpenJobs()
{
    DoModal();
    // The queue is emptied before any job opens, so a second run does not repeat old requests.
    // Without an application they are dropped.
    const QVector<QPair<int, int>> jobs = m_openAfter;
    m_openAfter.clear();
    if (CHostApp* app = CHostApp::Get())
        for (const auto& job : jobs)
            app->OpenJobDocument(long(job.first), long(job.second));
}

void CTreeDialog::SelectItems(const QList<QTreeWidgetItem*>& items)
{
    m_pTree->clearSelection();
    // Selecting one by one signals each change separately, which is how TrackSelection learns the
    // order.
    for (QTreeWidgetItem* item : items)
        if (item)
            item->setSelected(true);
    // NoUpdate keeps the new current item from replacing the selection just made.
    if (!items.isEmpty() && items.first())
        m_pTree->setCurrentItem(items.first(), 0, QItemSelectionModel::NoUpdate);
}

QVector<QIcon> CTreeDialog::IconStrip(UINT pictureId)
{
    QVector<QIcon> icons;
    const QPixmap strip(QStringLiteral(":/pictures/%1.png").arg(pictureId));
    // A remainder narrower than 16 pixels is dropped: a strip 40 wide gives icons at 0 and 16. A
    // picture that fails to load has width 0 and gives an empty list, so callers check the size.
    for (int x = 0; x + 16 <= strip.width(); x += 16)
        icons << QIcon(strip.copy(x, 0, 16, strip.height()));
    return icons;
}

bool CTreeDialog::IsCommandEnabled(UINT id)
{
    CCmdUI ui(id);
    return OnCmdMsg(id, &ui) && ui.m_bEnabled;
}

bool CTreeDialog::RunCommand(UINT id)
{
    if (!IsCommandEnabled(id))
        return false;
    OnCmdMsg(id, nullptr);
    return true;
}

void CTreeDialog::SetMenus(const CMenu& menu, const CMenu& context)
{
    m_menu = menu;
    m_context = context;
    m_pMenuBar->clear();
    for (int i = 0; i < m_menu.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = m_menu.ItemAt(i);
        // Top-level entries that are not pop-ups are left out of the bar.
        if (item.kind != CMenu::Item::Popup || !item.sub)
            continue;
        QMenu* popup = m_pMenuBar->addMenu(item.text);
        RenderContextMenu(popup, *item.sub, this, nullptr);
        // A pop-up of the bar asks its states again each time it opens.
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
    }
}

void CTreeDialog::UpdateMenu(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        // Nested pop-ups are refreshed along with the one being opened.
        if (a->menu()) {
            UpdateMenu(a->menu());
            continue;
        }
        const UINT id = a->data().toUInt();
        // Entries without a command id, such as separators, have no state to ask for.
        if (!id)
            continue;
        CCmdUI ui(id);
        a->setEnabled(OnCmdMsg(id, &ui) && ui.m_bEnabled);
    }
}

QMenu* CTreeDialog::ShowContextMenu(const QPoint& global)
{
    // The pointer is already null if the earlier menu has closed and deleted itself.
    if (m_pContextMenu)
        m_pContextMenu->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_pContextMenu = menu;
    // Built anew for each opening, so the command states are current. Passing the dialog as owner
    // delays a chosen command until the menu has closed.
    RenderContextMenu(menu, m_context, this, this);
    menu->popup(global);
    return menu;
}
