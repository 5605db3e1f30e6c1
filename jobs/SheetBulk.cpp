// Commands over many rows of a sheet: the row being edited stored first, their progress window
// with Cancel, no input into the sheet while they work, the grid told once at their end instead
// of once a cell, their one write at the end and, when they are cancelled, the rows and the
// cursor put back as they were and the words that nothing was changed.
#include "jobs/UGSheet.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "platform/Language.h"
#include "platform/ProgramState.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDateTime>
#include <algorithm>
#include <QPushButton>

namespace {

// Outer runs under way that began in a program without a hook configured (the hooks are asked
// by event, not by sheet).
int s_nRunsWithoutHooks = 0;

// Rows worked between two looks at the window: often enough that it repaints and Cancel is
// taken at once, seldom enough that the look costs nothing beside the rows' work.
constexpr DWORD kBulkPollRows = 51;
// A run of that many rows shows its window at once; a shorter one once it lasts.
constexpr DWORD kBulkWindowRows = 1000;
constexpr qint64 kBulkWindowDelayMs = 300;
// Rows stored between two repaints of the window during the final write.
constexpr int kBulkStoreRows = 500;

} // namespace

CSheetBulkRun::CSheetBulkRun(CUGSheet* sheet, UINT captionId, UINT textId, DWORD total, Kind kind)
    : m_p(sheet), m_bNested(sheet->m_pBulkRun != nullptr || sheet->m_nHeldWrites > 0), m_bChanges(kind != ReadsOnly),
      m_nCaption(captionId), m_nText(textId), m_nTotal(total), m_nWrite(total / 2), m_nStarted(QDateTime::currentMSecsSinceEpoch())
{
    if (m_bNested) {
        // The outer run shows its own progress; its window and the status bar say what this one
        // does.
        InitProgress(textId, total);
        m_bStatus = true;
        const CSheetBulkRun* outer = sheet->m_pBulkRun;
        if (CProgressDlg* window = outer && outer->m_pProgress ? outer->m_pProgress->Window() : nullptr)
            window->SetStatusText(_str(textId));
        return;
    }
    m_nCol = m_p->GetCurrentCol();
    m_nRow = m_p->GetCurrentRow();
    // Keys and clicks meant for the sheet wait for no one: while the rows are worked they are
    // dropped, before the progress window shows as while it shows.
    m_pHold = std::make_unique<CInputHold>();
    m_p->m_pBulkRun = this;
    m_bNoHooks = GetMachineValueNames(QStringLiteral("Hooks")).isEmpty();
    if (m_bNoHooks)
        ++s_nRunsWithoutHooks;
    // The grid is told what changed once, when the run ends, not once a cell.
    m_p->LockDrawing(true);
    m_bLocked = true;
    if (m_bChanges) {
        // What was typed into the row under the cursor is stored now, as leaving the row stores
        // it, not only with the command's write at its end.
        m_p->StoreEditedRow();
        ++m_p->m_nHeldWrites;
        if (m_p->m_pCurrent)
            m_pSnapshot = m_p->m_pCurrent->TakeSnapshot(kind == Changes);
    }
    if (total >= kBulkWindowRows) {
        ShowWindow();
    } else {
        InitProgress(textId, total);
        m_bStatus = true;
    }
}

CSheetBulkRun::~CSheetBulkRun()
{
    if (!m_bDone && !m_bNested)
        Abandon();
    if (m_pProgress)
        m_pProgress->End();
    if (m_bStatus)
        EndProgress();
    if (m_p->m_pBulkRun == this) {
        m_p->m_pBulkRun = nullptr;
        if (m_bNoHooks)
            --s_nRunsWithoutHooks;
    }
    if (m_bLocked)
        m_p->LockDrawing(false);
    // Stopped: the user learns that the sheet is as it was, where a finished command's outcome
    // would stand.
    if (m_bCancelled)
        ShowStatus(_str(61047));
}

void CSheetBulkRun::ShowWindow()
{
    if (m_pProgress)
        return;
    // The status-bar display moves into the run's (the window's and the status bar's).
    if (m_bStatus)
        EndProgress();
    m_bStatus = false;
    m_pProgress = std::make_unique<CRunProgress>(m_nCaption);
    // The window's bar runs over the work and then over the final write.
    m_pProgress->Start(_str(m_nText), m_bChanges ? m_nTotal + m_nWrite : m_nTotal);
    if (m_nShown > 0)
        m_pProgress->Move(m_nShown);
}

void CSheetBulkRun::LayOut(DWORD work, DWORD write)
{
    if (m_bNested)
        return;
    // A bar of the same length is only divided anew: it stays where it stands.
    const bool same = (m_bChanges ? m_nTotal + m_nWrite : m_nTotal) == (m_bChanges ? work + write : work);
    m_nTotal = work;
    m_nWrite = write;
    if (m_pProgress && !same) {
        m_pProgress->Start(_str(m_nText), m_bChanges ? m_nTotal + m_nWrite : m_nTotal);
        m_pProgress->Move(m_nShown);
    } else if (m_bStatus && !same) {
        InitProgress(m_nText, m_nTotal);
    }
}

DWORD CSheetBulkRun::Forward(DWORD pos)
{
    m_nShown = std::max(m_nShown, pos);
    return m_nShown;
}

bool CSheetBulkRun::Step(DWORD pos)
{
    if (m_bNested) {
        CSheetBulkRun* outer = m_p->m_pBulkRun;
        if (outer && outer != this) {
            const DWORD base = outer->m_nNestBase;
            return outer->Look(base == DWORD(-1) ? DWORD(-1) : base + DWORD(pos * outer->m_dNestScale));
        }
        if (m_nCalls++ % kBulkPollRows == 0)
            ShowProgress(pos, UINT(0));
        return true;
    }
    return Look(pos);
}

void CSheetBulkRun::NestAt(DWORD base, double perRow)
{
    m_nNestBase = base;
    m_dNestScale = perRow;
}

bool CSheetBulkRun::StepNow(DWORD pos)
{
    if (m_bNested)
        return Step(pos);
    if (m_bStopped)
        return false;
    ++m_nCalls;
    return LookNow(pos);
}

bool CSheetBulkRun::Look(DWORD pos)
{
    if (m_bStopped)
        return false;
    if (m_nCalls++ % kBulkPollRows != 0)
        return true;
    return LookNow(pos);
}

bool CSheetBulkRun::LookNow(DWORD pos)
{
    if (!m_pProgress && QDateTime::currentMSecsSinceEpoch() - m_nStarted >= kBulkWindowDelayMs)
        ShowWindow();
    if (pos != DWORD(-1))
        pos = Forward(pos);
    if (m_pProgress) {
        if (pos != DWORD(-1))
            m_pProgress->Move(pos);
        AppDoEvents();
        m_bStopped = m_pProgress->StopRequested() || m_pHold->TakeEscape();
    } else {
        if (pos != DWORD(-1))
            ShowProgress(pos, UINT(0));
        AppDoEvents();
        m_bStopped = m_pHold->TakeEscape() || GetUI()->EscapePressed();
    }
    m_bCancelled = m_bStopped;
    return !m_bStopped;
}

bool CSheetBulkRun::Storing(int done, int count)
{
    // The write's transaction is open: no event may run, so the window is only painted anew, and
    // the program's close is told by the signal handler's own mark. It stops the write as Cancel
    // stops the work before it.
    if (ProgramEndRequested()) {
        m_bStopped = true;
        m_bCancelled = true;
        return false;
    }
    if (done % kBulkStoreRows != 0 || !m_pProgress || count <= 0)
        return true;
    CProgressDlg* window = m_pProgress->Window();
    if (!window || !window->isVisible())
        return true;
    window->SetPos(int(Forward(DWORD(m_nTotal + qint64(m_nWrite) * done / count))));
    window->repaint();
    return true;
}

bool CSheetBulkRun::Finish(bool signature, bool whole)
{
    if (m_bNested) {
        const CSheetBulkRun* outer = m_p->m_pBulkRun;
        m_outcome.kept = !(outer && outer != this && outer->Stopped());
        return m_outcome.kept;
    }
    if (m_bDone)
        return !m_bStopped;
    if (m_bStopped) {
        Abandon();
        return false;
    }
    m_bDone = true;
    if (!m_bChanges)
        return true;
    --m_p->m_nHeldWrites;
    // No event runs while the rows are stored, so no Cancel is taken then: the button is greyed
    // and the window says why.
    CProgressDlg* window = m_pProgress ? m_pProgress->Window() : nullptr;
    const QString before = window ? window->StatusText() : QString();
    if (m_pProgress)
        m_pProgress->Move(Forward(m_nTotal), _str(61290));
    if (window) {
        window->CancelButton()->setEnabled(false);
        window->SetStatusText(_str(61420));
    }
    // The sheet's one write road: a row the database refuses stays unsaved and is shown so, the
    // others and the totals of the rows stored go together, as with every write. A write that
    // is stored whole or not at all puts the rows back as they were when it is refused.
    {
        struct CStoring {
            CUGSheet* sheet;
            CStoring(CUGSheet* s, CSheetBulkRun* run) : sheet(s) { sheet->m_pStoringRun = run; }
            ~CStoring() { sheet->m_pStoringRun = nullptr; }
        } storing(m_p, this);
        m_outcome.stored = m_p->WriteRows(m_p->DirtyRows(), signature, whole);
    }
    // A window another run opened (this one only shares it) takes Cancel again and says what
    // that run does; this run's own closes with it.
    if (window && m_pProgress->SharesWindow()) {
        window->CancelButton()->setEnabled(true);
        window->SetStatusText(before);
    }
    if (m_bStopped) {
        // Stopped while storing: the transaction was rolled back, the rows go back as they were.
        m_outcome.stored = false;
        m_outcome.kept = false;
        PutBack();
        return false;
    }
    if (!m_outcome.stored && whole) {
        m_outcome.kept = false;
        PutBack();
    }
    // What was typed or clicked while the rows were stored under the window (no event ran
    // meanwhile) goes now, while the hold and the window still take it.
    if (m_pProgress)
        AppDoEvents();
    return m_outcome.stored;
}

CBulkOutcome CSheetBulkRun::Outcome() const
{
    return m_outcome;
}

bool CSheetBulkRun::WithoutHooks()
{
    return s_nRunsWithoutHooks > 0;
}

void CSheetBulkRun::Abandon()
{
    if (m_bNested || m_bDone)
        return;
    m_bDone = true;
    m_bStopped = true;
    m_outcome.kept = false;
    m_outcome.stored = false;
    if (m_bChanges) {
        --m_p->m_nHeldWrites;
        PutBack();
    }
}

void CSheetBulkRun::PutBack()
{
    if (m_p->m_pCurrent && m_pSnapshot)
        m_p->m_pCurrent->Restore(*m_pSnapshot);
    m_p->SyncRowCount();
    m_p->SetCursorQuiet(m_nCol, std::min<long>(m_nRow, m_p->GetLastRow() + 1));
    m_p->RedrawAll();
}
