// The modeless progress window and the progress of a long run.
#include "host/ProgressDlg.h"
#include "host/HostHelpers.h"
#include "host/HostFrame.h"
#include "host/Menu.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVector>
#include <climits>
#include <utility>

namespace {

// The windows shown now, oldest first.
QVector<QPointer<CProgressDlg>>& ShownWindows()
{
    static QVector<QPointer<CProgressDlg>> windows;
    return windows;
}

// The input holds standing now.
QVector<CInputHold*>& StandingHolds()
{
    static QVector<CInputHold*> holds;
    return holds;
}

} // namespace

CProgressDlg::CProgressDlg(UINT captionId) : QDialog(nullptr), m_nCaption(captionId ? captionId : 168)
{
    setObjectName(QStringLiteral("Dialog166"));
}

CProgressDlg::~CProgressDlg()
{
    DestroyWindow();
}

CProgressDlg* CProgressDlg::Running()
{
    auto& windows = ShownWindows();
    while (!windows.isEmpty() && !windows.last())
        windows.removeLast();
    return windows.isEmpty() ? nullptr : windows.last().data();
}

bool CProgressDlg::Create(QWidget* parent)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QWidget* owner = parent ? parent->window() : CHostFrame::Get();
    if (owner && owner->isEnabled()) {
        // Disabling the owner takes the keyboard from its widget (and the owner would give it to
        // its first widget, the tool bar's search box, when it is active again): it goes back.
        m_pOwnerFocus = owner->focusWidget();
        m_bOwnerWasActive = owner->isActiveWindow();
        owner->setEnabled(false);
        m_bOwnerDisabled = true;
        m_pOwner = owner;
    }
    setWindowTitle(_str(m_nCaption));
    // Modeless for its caller, which goes on computing; but no other window takes clicks or keys
    // while it shows (the run must not be changed under it), and the window manager's close
    // button of a blocked window is not passed on.
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("1008"));
    m_pStatus->setMinimumWidth(420);
    layout->addWidget(m_pStatus);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("1005"));
    m_pBar->setTextVisible(false);
    m_pBar->setRange(m_nLower, m_nUpper);
    m_pBar->setValue(m_nLower);
    layout->addWidget(m_pBar);
    m_pPercent = new QLabel(this);
    m_pPercent->setObjectName(QStringLiteral("1006"));
    m_pPercent->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pPercent);
    m_pCancel = new QPushButton(DialogText(166, QStringLiteral("cancel"), _str(60101)), this);
    m_pCancel->setObjectName(QString::number(2));
    // Only a click presses it: Return and Space, the keys typed after every cell, press no
    // button of this window (keyPressEvent).
    m_pCancel->setAutoDefault(false);
    m_pCancel->setDefault(false);
    m_pCancel->setFocusPolicy(Qt::NoFocus);
    connect(m_pCancel, &QPushButton::clicked, this, [this] { m_bCancel = true; });
    layout->addWidget(m_pCancel, 0, Qt::AlignCenter);
    m_nPos = m_nShown = m_nLower;
    UpdatePercent();
    resize(460, sizeHint().height());
    if (owner && owner->isVisible()) {
        // Centred over the window it stands for.
        const QRect r = owner->frameGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    m_bShown = true;
    ShownWindows().append(this);
    return true;
}

void CProgressDlg::SetStatusText(const QString& text)
{
    m_sStatus = text;
    if (m_pStatus) {
        // A long line (the nesting module's plate lines) is cut at the window's width.
        const int room = qMax(m_pStatus->width(), m_pStatus->minimumWidth());
        m_pStatus->setText(m_pStatus->fontMetrics().elidedText(text, Qt::ElideRight, room));
        m_pStatus->setToolTip(text);
    }
}

QString CProgressDlg::StatusText() const
{
    return m_sStatus;
}

void CProgressDlg::SetRange(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = m_nShown = lower;
    if (m_pBar) {
        m_pBar->setRange(lower, qMax(lower, upper));
        m_pBar->setValue(lower);
    }
    UpdatePercent();
}

void CProgressDlg::SetStep(int step)
{
    m_nStep = step;
}

int CProgressDlg::StepIt()
{
    QCoreApplication::processEvents();
    const int previous = m_nPos;
    // The text shows previous + step; the bar wraps at its end as a stepping bar does.
    m_nShown = m_nPos + m_nStep;
    m_nPos = m_nShown;
    if (m_nUpper > m_nLower && m_nPos > m_nUpper)
        m_nPos = m_nLower + (m_nPos - m_nUpper);
    if (m_pBar)
        m_pBar->setValue(qBound(m_pBar->minimum(), m_nPos, m_pBar->maximum()));
    UpdatePercent();
    return previous;
}

void CProgressDlg::SetPos(int pos)
{
    m_nPos = m_nShown = qBound(m_nLower, pos, qMax(m_nLower, m_nUpper));
    if (m_pBar)
        m_pBar->setValue(qBound(m_pBar->minimum(), m_nPos, m_pBar->maximum()));
    UpdatePercent();
}

void CProgressDlg::SetBusy()
{
    m_bBusy = true;
    if (m_pBar)
        m_pBar->setRange(0, 0);
    if (m_pPercent)
        m_pPercent->hide();
    UpdatePercent();
}

QString CProgressDlg::PercentText() const
{
    if (m_bBusy)
        return QString();
    if (m_nUpper <= m_nLower)
        return QStringLiteral("0%");   // no range to measure against
    const int percent = (m_nShown - m_nLower) * 100 / (m_nUpper - m_nLower);
    return QStringLiteral("%1%").arg(percent == 100 ? 100 : percent % 100);
}

void CProgressDlg::UpdatePercent()
{
    if (m_pPercent) {
        const QString t = PercentText();
        if (m_pPercent->text() != t)
            m_pPercent->setText(t);
    }
}

bool CProgressDlg::IsCancelled()
{
    QCoreApplication::processEvents();
    return TakeCancel();
}

bool CProgressDlg::TakeCancel()
{
    const bool c = m_bCancel;
    m_bCancel = false;
    return c;
}

void CProgressDlg::reject()
{
    // Esc only notes the wish; the window stays.
    m_bCancel = true;
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // The window's close button asks for the stop as Cancel does; the caller closes the window.
    m_bCancel = true;
    event->ignore();
}

void CProgressDlg::keyPressEvent(QKeyEvent* event)
{
    // Esc asks for the stop; every other key is dropped here, so that a Return or a letter typed
    // on after the last cell neither stops the run nor reaches a window under it.
    if (event->key() == Qt::Key_Escape)
        reject();
    event->accept();
}

void CProgressDlg::DestroyWindow()
{
    const bool active = isVisible() && isActiveWindow();
    const bool owned = m_bOwnerDisabled && m_pOwner;
    if (owned)
        m_pOwner->setEnabled(true);
    m_bOwnerDisabled = false;
    if (m_bShown) {
        m_bShown = false;
        ShownWindows().removeAll(QPointer<CProgressDlg>(this));
    }
    hide();
    if (!owned)
        return;
    // The keyboard goes back to the owner's widget that had it, and the owner is the active
    // window again when it was before and this window had taken over.
    if (m_pOwnerFocus && m_pOwnerFocus->window() == m_pOwner && m_pOwnerFocus->isVisible() && m_pOwnerFocus->isEnabled())
        m_pOwnerFocus->setFocus(Qt::OtherFocusReason);
    if (active && m_bOwnerWasActive && m_pOwner->isVisible() && !QApplication::activeModalWidget())
        m_pOwner->activateWindow();
    m_pOwnerFocus = nullptr;
}

// --- CRunProgress --------------------------------------------------------------------------------

CRunProgress::CRunProgress(UINT captionId)
{
    m_pDlg = CProgressDlg::Running();
    // Without a widget application (a benchmark, a tool) there is no window, only the status.
    if (!m_pDlg && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        auto* dlg = new CProgressDlg(captionId);
        if (dlg->Create()) {
            m_pOwn = dlg;
            m_pDlg = dlg;
        } else {
            delete dlg;
        }
    }
}

CRunProgress::~CRunProgress()
{
    End();
}

void CRunProgress::Start(const QString& text, DWORD total)
{
    if (m_bStarted)
        EndProgress();
    InitProgress(text, total);
    m_bStarted = true;
    if (m_pDlg) {
        m_pDlg->SetStatusText(text);
        m_pDlg->SetRange(0, int(qMin<DWORD>(total, DWORD(INT_MAX))));
    }
}

void CRunProgress::Move(DWORD pos, const QString& text)
{
    ShowProgress(pos, text);
    if (m_pDlg) {
        if (!text.isEmpty())
            m_pDlg->SetStatusText(text);
        m_pDlg->SetPos(int(qMin<DWORD>(pos, DWORD(INT_MAX))));
    }
}

bool CRunProgress::StopRequested()
{
    // The window's own wish first; the user interface's Escape stands in where no window is
    // (its window back end counts no key while a progress window shows).
    if (m_pDlg && m_pDlg->TakeCancel())
        return true;
    return GetUI()->EscapePressed();
}

void CRunProgress::End()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_bStarted)
        EndProgress();
    m_bStarted = false;
    if (m_pOwn) {
        m_pOwn->DestroyWindow();
        m_pOwn->deleteLater();
        m_pOwn = nullptr;
    }
    m_pDlg = nullptr;
}

// --- CInputHold ---------------------------------------------------------------------------------

CInputHold::CInputHold()
{
    StandingHolds().append(this);
    // Without a widget application (a tool, a benchmark) no input comes.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->installEventFilter(this);
}

CInputHold::~CInputHold()
{
    StandingHolds().removeAll(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool CInputHold::TakeEscape()
{
    return std::exchange(m_bEscape, false);
}

bool CInputHold::Active()
{
    return !StandingHolds().isEmpty();
}

void CInputHold::RequestStop()
{
    for (CInputHold* hold : StandingHolds())
        hold->m_bEscape = true;
}

bool CInputHold::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        break;
    case QEvent::MouseMove:
        // A move only points, and a key's release types nothing; with a button held a move
        // would drag.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return false;
        break;
    default:
        return false;
    }
    // Qt keeps such input from every window but a modal one; this hold does the same for the
    // moments before there is one.
    if (QApplication::activeModalWidget())
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_bEscape = true;
    return true;
}

// --- CWaitProgress -------------------------------------------------------------------------------

namespace {

// A stop asked of one wait stops the waits after it until the event loop comes round again: a
// report whose every row waits for a query ends with the first Cancel.
bool s_stopThisTurn = false;

} // namespace

bool CWaitProgress::Stopping()
{
    return s_stopThisTurn;
}

CWaitProgress::CWaitProgress(const QString& text, UINT captionId, int delayMs)
    : m_sText(text), m_nCaption(captionId), m_nDelay(delayMs)
{
    m_timer.start();
}

CWaitProgress::~CWaitProgress() = default;

CProgressDlg* CWaitProgress::Window() const
{
    return m_pRun ? m_pRun->Window() : nullptr;
}

bool CWaitProgress::Poll()
{
    if (m_bStop)
        return true;
    if (s_stopThisTurn) {
        m_bStop = true;
        return true;
    }
    if (m_timer.elapsed() < m_nDelay)
        return false;
    if (!m_pRun) {
        // A run's window keeps its own text and bar; the wait only listens to it.
        const bool shared = CProgressDlg::Running() != nullptr;
        m_pRun = std::make_unique<CRunProgress>(m_nCaption);
        if (!shared) {
            m_pRun->Start(m_sText, 0);
            if (CProgressDlg* window = m_pRun->Window())
                window->SetBusy();
        }
    }
    // Only while the window stands for the program (no other window takes input) do events go
    // through: a click elsewhere cannot start anything under the wait.
    if (m_pRun->Window())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
    m_bStop = m_pRun->StopRequested();
    if (m_bStop && !s_stopThisTurn) {
        s_stopThisTurn = true;
        // A timer, which no wait lets through: it runs once the program is back in its loop.
        QTimer::singleShot(1, QCoreApplication::instance(), [] { s_stopThisTurn = false; });
    }
    return m_bStop;
}
