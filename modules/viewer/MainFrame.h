// The viewer's own top-level window: menu and accelerators 1001 from the language file, a status
// bar of three panes and the plate view. Created hidden when the module loads, shown by ViewJob,
// hidden (never destroyed) by its close box and "Quit", destroyed by the module's Close.
#pragma once
#include "host/CmdTarget.h"
#include "host/Menu.h"

#include <QHash>
#include <QMainWindow>

class QLabel;
class QMenu;

namespace kview {

class CPlateView;

// The frame's place on a screen of that height: h = S / 2, w = 1.5 h, at (w / 2, h / 2).
QRect FrameGeometryFor(int screenHeight);

class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    CPlateView* View() const { return m_pView; }
    // Opens a file in the window (the title names it) and repaints.
    void ViewFile(const QString& path);
    // Runs a command as its menu entry or key would: only when it is enabled. True when it ran.
    bool ExecuteCommand(UINT id);
    // The state of a command (enabled, checked) along the view-then-frame route.
    CCmdUI CommandState(UINT id);
    // The accelerators' answer to an event for one of the viewer's windows: 1 when a key of the
    // table was consumed (its command runs on the key press); 0 for anything else, and for every
    // event of another window.
    int PreTranslate(QObject* receiver, QEvent* event);
    // The status panes now (0 job, 1 plate, 2 material).
    QString PaneText(int pane) const;
    void RefreshStatus();
    QAction* CommandAction(UINT id) const { return m_actions.value(id); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool Route(UINT id, CCmdUI* ui);
    void BuildMenus();
    void RenderMenu(QMenu* target, const CMenu& model);
    void UpdateMenu(QMenu* menu);
    void OnFileOpen();

    CPlateView* m_pView;
    QLabel* m_pPanes[3];
    QHash<UINT, QAction*> m_actions;
    QVector<CAccelerator> m_accelerators;
};

} // namespace kview
