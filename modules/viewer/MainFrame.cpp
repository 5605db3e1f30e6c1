// The viewer's frame.
#include "modules/viewer/MainFrame.h"
#include "modules/viewer/PlateView.h"
#include "modules/viewer/ViewerState.h"
#include "host/HostHelpers.h"
#include "host/PrinterSettings.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/PathHelpers.h"
#include "host/HostCommandIds.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace kview {

namespace {

// Builds the viewer window from language-file texts and sends its commands along one path. Menu
// entries, shortcut actions and PreTranslate all end in ExecuteCommand, which asks CommandState
// first and then calls Route, where the plate view answers before the frame. The open file and the
// shown item live in viewer state outside the window, so opening and closing change that state
// first and then call RefreshStatus to bring the panes in line. The view asks for the same refresh
// through its onPainted callback.
const UINT kMenu = 1001;

// A prompt of the viewer's commands (section [Prompts 1001]): the text before "\n".
QString Prompt(UINT id)
{
    return ViewerText(QStringLiteral("Prompts 1001"), QString::number(id)).section(QLatin1Char('\n'), 0, 0);
}

} // namespace

QRect FrameGeometryFor(int screenHeight)
{
    // Without a primary screen the constructor passes 768, which gives h = 384, w = 576 and a
    // frame at (288, 192).
    const int h = screenHeight / 2;
    const int w = int(1.5 * h);
    return QRect(w / 2, h / 2, w, h);
}

CMainFrame::CMainFrame() : QMainWindow(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("GlimpserFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/100.png")));
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(FrameGeometryFor(screen ? screen->geometry().height() : 768));

    m_pView = new CPlateView(this);
    m_pView->onPainted = [this] { RefreshStatus(); };
    setCentralWidget(m_pView);
    // Focus given to the frame goes on to the view.
    setFocusProxy(m_pView);

    // The index is the pane number that PaneText and RefreshStatus use. Id 0 marks the pane that
    // starts empty and stretches; the others keep to the right with at least 100 and 250 pixels.
    const UINT paneIds[3] = {0, 59141, 59143};
    const int widths[3] = {0, 100, 250};
    for (int i = 0; i < 3; ++i) {
        m_pPanes[i] = new QLabel(paneIds[i] ? ViewerString(paneIds[i]) : QString(), this);
        m_pPanes[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            statusBar()->addWidget(m_pPanes[i], 1);
        } else {
            m_pPanes[i]->setMinimumWidth(widths[i]);
            statusBar()->addPermanentWidget(m_pPanes[i]);
        }
    }

    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // What the module's application answered: the printer set-up and "Quit".
    OnCommand(ID_FILE_PRINT_SETUP, [] { PrinterPurpose(0).Setup(); });
    OnCommand(ID_APP_EXIT, [this] { close(); });
    BuildMenus();

    auto* help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    connect(help, &QAction::triggered, this, [] { ShowHelpTopic(QStringLiteral("Dialogs/Plate_Viewer")); });
    addAction(help);
}

CMainFrame::~CMainFrame()
{
    // Qt deletes the child widgets only in the base class destructor, so the view still exists
    // while the file is closed.
    CloseViewerFile();
}

void CMainFrame::BuildMenus()
{
    // The model lives only for this call: texts and ids are copied into Qt objects, and top-level
    // entries that are not popups get no menu.
    const CMenu model = CMenu::FromLanguage(ViewerTexts(QStringLiteral("Menu 1001")), kMenu);
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind != CMenu::Item::Popup)
            continue;
        QMenu* menu = menuBar()->addMenu(item.text);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
        if (item.sub)
            RenderMenu(menu, *item.sub);
    }
    // The accelerators run through ExecuteCommand, only in this window.
    m_accelerators = LoadAccelerators(ViewerTexts(QStringLiteral("Accelerators 1001")), kMenu);
    for (const CAccelerator& acc : m_accelerators) {
        auto* a = new QAction(this);
        a->setShortcuts(acc.keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // The lambda holds a copy of the id, not a reference into m_accelerators.
        const UINT id = acc.id;
        connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        addAction(a);
    }
}

void CMainFrame::RenderMenu(QMenu* target, const CMenu& model)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind == CMenu::Item::Separator) {
            target->addSeparator();
        } else if (item.kind == CMenu::Item::Popup) {
            QMenu* sub = target->addMenu(item.text);
            // Submenus refresh themselves when they open, since UpdateMenu handles only the direct
            // entries of one menu.
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenu(sub); });
            if (item.sub)
                RenderMenu(sub, *item.sub);
        } else {
            QAction* a = target->addAction(item.text);
            a->setStatusTip(Prompt(item.id));
            const UINT id = item.id;
            connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
            m_actions.insert(id, a);
        }
    }
}

void CMainFrame::UpdateMenu(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        // Looks the action up by value; separators and submenu entries were not put into
        // m_actions, so they give 0 and are skipped.
        const UINT id = m_actions.key(a, 0);
        if (!id)
            continue;
        const CCmdUI ui = CommandState(id);
        a->setEnabled(ui.m_bEnabled);
        // A negative m_nCheck means an entry without a check mark, 0 an unchecked one and a
        // positive value a checked one.
        a->setCheckable(ui.m_nCheck >= 0);
        if (ui.m_nCheck >= 0)
            a->setChecked(ui.m_nCheck > 0);
    }
}

bool CMainFrame::Route(UINT id, CCmdUI* ui)
{
    // With a ui this asks for the state, with null it runs the command; the frame gets its turn
    // only when the view returns false.
    return m_pView->OnCmdMsg(id, ui) || OnCmdMsg(id, ui);
}

CCmdUI CMainFrame::CommandState(UINT id)
{
    CCmdUI ui(id);
    // A command that neither the view nor the frame answers counts as disabled, so ExecuteCommand
    // refuses it.
    if (!Route(id, &ui))
        ui.m_bEnabled = false;
    return ui;
}

bool CMainFrame::ExecuteCommand(UINT id)
{
    // Asked afresh on each run: menu actions are updated only when their menu opens, and the
    // accelerator actions are not updated at all.
    if (!CommandState(id).m_bEnabled)
        return false;
    return Route(id, nullptr);
}

int CMainFrame::PreTranslate(QObject* receiver, QEvent* event)
{
    // The widget test must come before the cast. Widgets in another top-level window, such as a
    // dialog, fail the last test and keep their keys.
    if (!receiver || !event || !receiver->isWidgetType() || static_cast<QWidget*>(receiver)->window() != this)
        return 0;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return 0;
    const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const CAccelerator& acc : m_accelerators) {
        if (!acc.keys.contains(key))
            continue;
        // Qt sends this event ahead of the key press; running the command here as well would run
        // it twice for one key.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();   // the key press comes to the filter, not to a shortcut
            return 1;
        }
        // The result is dropped on purpose of the return below: the key of a disabled command is
        // consumed too.
        ExecuteCommand(acc.id);
        return 1;
    }
    return 0;
}

QString CMainFrame::PaneText(int pane) const
{
    return pane >= 0 && pane < 3 ? m_pPanes[pane]->text() : QString();
}

void CMainFrame::RefreshStatus()
{
    m_pPanes[0]->setText(JobPaneText());
    m_pPanes[1]->setText(PlatePaneText());
    m_pPanes[2]->setText(MaterialPaneText());
}

void CMainFrame::ViewFile(const QString& path)
{
    const OPEN_RESULT result = OpenViewerFile(path);
    // An unsupported file leaves the title as it was; the zoom, the view and the panes are
    // refreshed in either case.
    if (result != OPEN_UNSUPPORTED)
        setWindowTitle(ViewerString(59144) + QDir::toNativeSeparators(ViewerFileFor(path)));
    m_pView->ResetZoom();
    m_pView->update();
    RefreshStatus();
}

void CMainFrame::OnFileOpen()
{
    // The dialog starts in the open file's folder. The file is let go before the dialog shows;
    // the item shown stays, so that Cancel leaves it without its file: nothing to page through
    // or print, the file's panes "?".
    const QString folder = g_pViewFile ? GetDirectoryPart(g_pViewFile->GetFilePath()) : QString();
    // Must stay after the folder is read, which needs g_pViewFile with its path.
    ReleaseViewerFile();
    RefreshStatus();
    const QString chosen = GetUI()->OpenFileDialog(QStringLiteral("taf"), ViewerString(59149), folder, true);
    if (!chosen.isEmpty())
        ViewFile(chosen);
    else
        m_pView->update();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // "Quit" arrives here too, through close(). The same window is shown again later, so file,
    // zoom and panes are cleared, and the event is ignored because hide() has already done the
    // work.
    CloseViewerFile();
    m_pView->ResetZoom();
    RefreshStatus();
    hide();
    event->ignore();
}

} // namespace kview
