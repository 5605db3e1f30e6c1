// A small modeless progress window with a cancel button for long computations (the plate
// production, the nesting module). Its owner window is disabled while it shows and no other window
// of the program takes input meanwhile; Cancel and Esc only note the wish, the caller asks
// IsCancelled. No other key stops a run: Return, Space and letters typed into the window are
// dropped. When the window closes, the keyboard is back with the widget of the owner that had it.
#pragma once
#include "platform/KTypes.h"
#include "platform/UserInterface.h"
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(UINT captionId = 0);
    ~CProgressDlg() override;

    // Shows the window; the owner (parent's window, else the main window) is disabled. False
    // when it cannot be made (no widget application).
    bool Create(QWidget* parent = nullptr);
    void SetStatusText(const QString& text);
    void SetRange(int lower, int upper);
    // No caller here: the program's progress sets positions (ShowProgress); kept for modules.
    void SetStep(int step);
    // Lets waiting events through, steps the bar and its percent text; the previous position.
    int StepIt();
    // Lets waiting events through; true once after Cancel or Esc.
    bool IsCancelled();
    // True once after Cancel or Esc, without letting events through.
    bool TakeCancel();
    // Notes the stop wish as Cancel does (the program asked to close during the run).
    void RequestStop() { m_bCancel = true; }
    // Puts the bar at a position of the range (the percent text follows).
    void SetPos(int pos);
    // A wait of unknown length: the bar moves to and fro and no percent shows.
    void SetBusy();
    // Enables the owner again and closes the window.
    void DestroyWindow();

    QString PercentText() const;
    QString StatusText() const;
    int Position() const { return m_nPos; }
    QPushButton* CancelButton() const { return m_pCancel; }

    // The progress window shown now (the newest when windows stand over each other), or null.
    static CProgressDlg* Running();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdatePercent();

    UINT m_nCaption;
    QProgressBar* m_pBar = nullptr;
    QLabel* m_pPercent = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pCancel = nullptr;
    QString m_sStatus;
    int m_nLower = 0, m_nUpper = 100, m_nStep = 10, m_nPos = 0, m_nShown = 0;
    bool m_bCancel = false;
    bool m_bBusy = false;
    bool m_bOwnerDisabled = false;
    bool m_bShown = false;
    QPointer<QWidget> m_pOwner;
    QPointer<QWidget> m_pOwnerFocus;   // the owner's widget with the keyboard when the window showed
    bool m_bOwnerWasActive = false;
};

// The progress of a long run (the plate production's nesting, the nesting module's groups): the
// status-bar display of InitProgress/ShowProgress/EndProgress and, while the run lasts, the
// progress window over the main window. The run's stop is the window's Cancel button or Esc
// pressed in it (and the user interface's Escape where no window can be shown): an Esc pressed
// anywhere before the run (CEscapeRun), or outside its window, does not count.
//
// A run inside another run (a nesting group inside the nesting module's run) shares the window
// that is open already; the window closes with the run that opened it.
class CRunProgress {
public:
    explicit CRunProgress(UINT captionId);
    ~CRunProgress();
    CRunProgress(const CRunProgress&) = delete;
    CRunProgress& operator=(const CRunProgress&) = delete;

    // Starts the display: the text in the status bar and the window, the range 0..total.
    void Start(const QString& text, DWORD total);
    // The position (limited to the total) and, when not empty, a new text.
    void Move(DWORD pos, const QString& text = QString());
    // True once the stop was asked for; events are not let through here.
    bool StopRequested();
    // Ends the status-bar display and closes the window this run opened (before a message box,
    // and on every way out).
    void End();

    CProgressDlg* Window() const { return m_pDlg; }
    // Whether the window is another run's, which this one only shares.
    bool SharesWindow() const { return m_pDlg && !m_pOwn; }

private:
    CEscapeRun m_escape;
    QPointer<CProgressDlg> m_pDlg;
    CProgressDlg* m_pOwn = nullptr;
    bool m_bStarted = false;
    bool m_bEnded = false;
};

// While a run works on what the user sees (a sheet's rows) and its progress window does not show
// yet, no window of the program takes a key, a click, a wheel turn or a drop: they are dropped, not
// kept for later, as while the window shows. An Esc is noted as the wish to stop; one pressed
// before the hold began is none (CEscapeRun), however short the run. A modal window
// (the run's progress window once it shows, a box the run asks) takes its input as ever. The
// program's close waits while a hold stands (the close from outside asks its run to stop).
class CInputHold : public QObject {
public:
    CInputHold();
    ~CInputHold() override;
    CInputHold(const CInputHold&) = delete;
    CInputHold& operator=(const CInputHold&) = delete;
    // True once after an Esc was dropped (or the stop was asked for).
    bool TakeEscape();
    // Whether a run holds the input now.
    static bool Active();
    // Every run that holds the input is asked to stop, as an Esc would ask it.
    static void RequestStop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CEscapeRun m_escape;
    bool m_bEscape = false;
};

// The progress of a wait of unknown length (the query of a report or label definition, a text
// macro's query): for its first half second nothing shows and no event is let through; then the
// progress window shows (the running one when a run has one, else its own over the main window)
// with the text, a busy bar and Cancel. Poll is called often while the wait lasts: once the
// window shows it lets waiting events through (about every 50 ms; timers wait until the wait
// has ended, as their handlers may want the databases) and answers whether the user asked to
// stop: Cancel or Esc in the window, or the program's close (SIGTERM). Without a window (no
// widget application) the user interface's Escape asks it.
class CWaitProgress {
public:
    explicit CWaitProgress(const QString& text, UINT captionId = 168, int delayMs = 500);
    ~CWaitProgress();
    CWaitProgress(const CWaitProgress&) = delete;
    CWaitProgress& operator=(const CWaitProgress&) = delete;

    bool Poll();
    // The window in use, once the wait has shown it.
    CProgressDlg* Window() const;
    // True after a wait was stopped, until the program's event loop comes round again: what
    // would wait next stops at once (the rows of a report, each with a query of its own).
    static bool Stopping();

private:
    QString m_sText;
    UINT m_nCaption;
    int m_nDelay;
    QElapsedTimer m_timer;
    std::unique_ptr<CRunProgress> m_pRun;
    bool m_bStop = false;
};
