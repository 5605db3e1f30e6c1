// The main window: the MDI frame in which the job windows open and around which the tool bars,
// the status bar and the catalogue bar dock. It renders the menu models of the application,
// routes every command, keeps the items' states up to date, and owns the status-bar panes the
// window back end writes into (message, progress, error).
#pragma once
#include "host/HostFrame.h"
#include "host/CmdTarget.h"
#include "host/Menu.h"
#include "platform/KTypes.h"
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <exception>

class CCatalogBar;
class CScriptError;
class CKestrinApp;
class CMDIChildFrame;
class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;


// A tool bar with a combo box in place of one of its buttons.
class CComboToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CComboToolBar(const QString& title, QWidget* parent = nullptr);
    // The button at index becomes a combo box 180 pixels wide with that id (object name) and
    // tool tip; editable for a drop-down box, else a drop-down list. False when index is out of range.
    bool AddCombo(int index, UINT id, bool editable, const QString& tip);
    bool EnableCombo(bool enable);
    QComboBox* Combo() const { return m_pCombo; }
private:
    QComboBox* m_pCombo = nullptr;
};

// The progress pane: set values are painted with the next paint, never at once.
class CProgressPane : public QWidget {
    Q_OBJECT
public:
    explicit CProgressPane(QWidget* parent = nullptr);
    void SetRange(DWORD total);
    void SetPos(DWORD pos);
    DWORD Pos() const { return m_nPos; }
    DWORD Total() const { return m_nTotal; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    DWORD m_nPos = 0, m_nTotal = 100;
};

class CMainFrame : public CHostFrame, public CCmdTarget {
    Q_OBJECT
public:
    // Control ids of the five tool bars with their bitmap and title string.
    struct ToolBarInfo { UINT id, bitmap, title; };
    static const ToolBarInfo kToolBars[5];

    explicit CMainFrame(CKestrinApp* app);
    ~CMainFrame() override;
    // The main frame while it exists (the window back end draws on it).
    static CMainFrame* Get();

    // Creation: tool bars, status bar, catalogue bar and docking. False when a part fails.
    bool Create();

    // --- menus and commands ---
    // Renders the menu of the active window again from the application's models (after a
    // model changed) together with its accelerators.
    void DrawMenuBar();
    UINT ActiveMenuId() const { return m_nMenuId; }
    QMenuBar* MenuBarWidget() const;
    // Runs a command: its state is asked first; a disabled command does nothing.
    void ExecuteCommand(UINT id);
    // The route: catalogue bar, tool entries, active child frame, its view, its
    // document, the frame, the application. True when a target took it.
    bool RouteCmdMsg(UINT id, CCmdUI* ui);
    // The state of a command as the route gives it (disabled when no target takes it).
    bool IsCommandEnabled(UINT id, int* check = nullptr);
    // One idle pass: the tool-bar buttons take their states.
    void UpdateToolBars();
    // The states of the items of a rendered menu (before it shows).
    void UpdateMenu(QMenu* menu);

    // --- MDI ---
    QMdiArea* MdiArea() const { return m_pArea; }
    CMDIChildFrame* ActiveChildFrame() const override;

    // --- bars ---
    CCatalogBar* GetCatalogBar() const;        // null while a preview stands in
    CCatalogView* CatalogView() const override;
    CCatalogBar* CatalogBarWindow() const { return m_pCatalogBar; }
    QToolBar* ToolBar(UINT controlId) const;
    QComboBox* GetToolBarCombo(UINT bitmapId) const override;
    CComboToolBar* ComboToolBar(UINT bitmapId) const;
    void UpdateEditToolBar() override;
    void ApplyToolBarTitles();
    void SetPreviewMode(bool on) { m_bPreviewMode = on; }

    // --- status bar panes (the window back end writes them; no painting happens here) ---
    QWidget* StatusPane(int index) const;
    void InitProgress(const QString& text, DWORD total);
    void ShowProgress(DWORD pos, const QString& text);
    void EndProgress();
    void ShowStatus(const QString& text);
    void ClearStatus() { ShowStatus(QString()); }
    void ShowError(const QString& text);
    void ClearError();
    QString GetErrorText() const;
    CProgressPane* ProgressPane() const { return m_pProgress; }
    // A script or formula error in the error pane, and its place shown by the catalogue bar
    // (ReportError of a CScriptError). No caller here: ReportError (script/ScriptError.h) does
    // this for every subsystem; kept for modules through the host interface.
    void ShowScriptError(const CScriptError& error);
    // Lets the sound now playing finish (at most maxMs); clicks and keys wait meanwhile.
    void WaitForSound(int maxMs = 3000);

    // --- layout ---
    void RestoreLayout();
    void SaveLayout();
    // Shows the window: where it was, or on a first start as large as the screen allows.
    void ShowFrame();

    // F6 / Shift+F6: the keyboard goes to the next (previous) pane that takes it: the active job
    // window, then each shown bar (the catalogue bar first), and round again.
    void MovePaneFocus(bool forward);
    QList<QWidget*> FocusPanes() const;

    // The progress and error-text panes are 200 and 400 pixels wide while the window leaves the
    // message pane 200 beside them. A narrower window shares what is left: a third to the message
    // pane (up to 200), the rest to the progress and error text as 1 : 2, so that no pane
    // disappears or runs under the indicators. Called at each resize of the status bar.
    void FitStatusPanes();
    static constexpr int kProgressPaneWidth = 200, kErrorPaneWidth = 400, kMessagePaneWidth = 200;

    // Whether the window went through its close.
    bool IsClosed() const { return m_bClosed; }
    // The tool bars' context menu: each titled bar, then the program options.
    QMenu* createPopupMenu() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool CreateToolBars();
    void CreateStatusBar();
    bool CreateCatalogBar();
    void DockBars();
    QAction* CommandAction(UINT id, const QString& text, QObject* owner);
    void RenderMenu(QMenu* target, const CMenu& model);
    void InstallAccelerators(UINT tableId);
    void OnChildActivated(QMdiSubWindow* window);
    // DrawMenuBar now, or once no modal window is running.
    void RedrawMenuBarLater();
    void FillWindowList(QMenu* menu);
    void FillRecentList(QMenu* menu);
    void ToggleBar(UINT id);
    void UpdateToolBarSizes();
    void ArrangeIcons();
    void Tile(bool horizontal);

    CKestrinApp* m_pApp;
    QMdiArea* m_pArea = nullptr;
    CCatalogBar* m_pCatalogBar = nullptr;
    QHash<UINT, QToolBar*> m_toolBars;            // by control id
    QList<QAction*> m_toolActions;                // buttons of every tool bar
    QList<QAction*> m_accelerators;
    UINT m_nMenuId = 100;
    bool m_bMenuPending = false;
    QLabel* m_pMessage = nullptr;
    CProgressPane* m_pProgress = nullptr;
    QLabel* m_pErrorIcon = nullptr;
    QLabel* m_pErrorText = nullptr;
    QLabel* m_pIndicators[3] = {};
    QString m_sMessage;                           // the message pane apart from fly-by prompts
    QString m_sError;                             // the error pane's whole text
    bool m_bPreviewMode = false;
    bool m_bClosed = false;
    bool m_bPlacementRestored = false;
};
