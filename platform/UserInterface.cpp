// The headless back end of the user interface (the window back end is app/WindowUI.cpp).
#include "platform/UserInterface.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <atomic>
#include <cstdio>

// Answers unattended boxes, keeps the error pane's entry and standing notice, and implements the
// back end that runs without a window. The base class decides whether a report makes a new entry
// or updates the old one, then calls the virtual methods of the back end that GetUI returns. The
// headless methods lock m_Mutex, pass through Record, take a queued answer where the call needs
// one, and leave state that the getters read. Two locks are in play: m_ErrorMutex may be taken
// while m_Mutex is held, so the base class must release m_ErrorMutex before it calls a virtual
// method.
int UnattendedAnswer(UINT type)
{
    // The mask drops the icon and default-button bits, so MB_YESNO combined with MB_ICONQUESTION
    // still reaches the MB_YESNO case and gives IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case 6:                 // Cancel / Try again / Continue
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;     // neither Cancel nor No: stop
    default:
        return IDOK;
    }
}

bool CUserInterface::InputText(const QString&, const QString&, QString&, const QString&, const QString&)
{
    return false;
}

QString CUserInterface::SaveFileDialog(const QString&, const QString&, const QString&, const QString&)
{
    return QString();
}

CUserInterface::~CUserInterface() = default;

void CUserInterface::ForgetEscape()
{
}

namespace {

// The runs under way that ask for Esc (one inside another counts too).
int s_nEscapeRuns = 0;

} // namespace

CEscapeRun::CEscapeRun()
{
    // The test uses the count before the increment: the outermost run sees 0 and forgets, while a
    // run inside it sees 1 or more and leaves a pending Esc for both to notice.
    if (s_nEscapeRuns++ == 0)
        GetUI()->ForgetEscape();
}

CEscapeRun::~CEscapeRun()
{
    --s_nEscapeRuns;
}

void CUserInterface::UpdateError(const QString& text, int)
{
    ShowError(text);
}

// The first report of a cause goes through ShowError with count 1, and the next ones through
// UpdateError with 2, 3 and so on. A report of another cause in between replaces the entry, so the
// first cause then starts again at 1.
bool CUserInterface::ReportError(const QString& text, const QString& cause)
{
    int count = 0;
    {
        // The lock ends with this block because the calls below can reach ForgetErrorEntry, which
        // takes the same non-recursive mutex; holding it across them would deadlock.
        QMutexLocker lock(&m_ErrorMutex);
        if (m_nErrorCount > 0 && m_sErrorCause == cause)
            count = ++m_nErrorCount;
    }
    if (count > 0) {
        UpdateError(FormatStr(60991, text, count), count);
        // The entry is written again because the default UpdateError ends in ShowError, which may
        // have forgotten it. Without this the count would fall back to 0 and the next report of
        // the cause would look like a first one.
        QMutexLocker lock(&m_ErrorMutex);
        m_sErrorCause = cause;
        m_nErrorCount = count;
        return false;
    }
    ShowError(text);
    // The entry is set after ShowError, since a back end's ShowError forgets the entry; set
    // earlier, it would be wiped at once.
    QMutexLocker lock(&m_ErrorMutex);
    m_sErrorCause = cause;
    m_nErrorCount = 1;
    return true;
}

bool CUserInterface::WithdrawError(const QString& cause)
{
    {
        QMutexLocker lock(&m_ErrorMutex);
        // The notice goes first, even when the pane shows something else. Otherwise ClearErrorPane
        // would find the notice still standing and put the withdrawn text back.
        if (!m_sNoticeCause.isEmpty() && m_sNoticeCause == cause) {
            m_sNotice.clear();
            m_sNoticeCause.clear();
        }
        if (m_nErrorCount == 0 || m_sErrorCause != cause)
            return false;
    }
    // If a notice of another cause stands, this shows it again instead of emptying the pane; the
    // result is true in both cases.
    ClearErrorPane();
    return true;
}

bool CUserInterface::ReportNotice(const QString& text, const QString& cause)
{
    {
        // The notice is stored before it is reported and replaces an earlier one. A repeat of the
        // same cause still raises the count in ReportError, and the newest text is the one shown
        // again later.
        QMutexLocker lock(&m_ErrorMutex);
        m_sNotice = text;
        m_sNoticeCause = cause;
    }
    return ReportError(text, cause);
}

void CUserInterface::ClearErrorPane()
{
    // Copies are taken under the lock and used after it, because ClearError and ShowError may lock
    // m_ErrorMutex themselves.
    QString notice, cause;
    {
        QMutexLocker lock(&m_ErrorMutex);
        // The pane shows the notice already: it stays as it is.
        if (!m_sNoticeCause.isEmpty() && m_nErrorCount > 0 && m_sErrorCause == m_sNoticeCause)
            return;
        notice = m_sNotice;
        cause = m_sNoticeCause;
    }
    // An empty cause means that no notice stands, so a notice reported with an empty cause would
    // not be brought back here.
    if (cause.isEmpty()) {
        ClearError();
        return;
    }
    ShowError(notice);
    // The notice becomes the pane's entry again with count 1, so a further report of its cause
    // updates it as the second one, and another clear leaves it alone.
    QMutexLocker lock(&m_ErrorMutex);
    m_sErrorCause = cause;
    m_nErrorCount = 1;
}

void CUserInterface::ForgetNotice()
{
    QMutexLocker lock(&m_ErrorMutex);
    m_sNotice.clear();
    m_sNoticeCause.clear();
}

void CUserInterface::ForgetErrorEntry()
{
    QMutexLocker lock(&m_ErrorMutex);
    m_sErrorCause.clear();
    m_nErrorCount = 0;
}

namespace {

void WriteToStderr(const QString& text, const QString& caption)
{
    // The byte arrays are named locals so that the pointers from constData stay valid during
    // fprintf.
    const QByteArray t = text.toUtf8();
    const QByteArray c = caption.toUtf8();
    if (c.isEmpty())
        std::fprintf(stderr, "%s\n", t.constData());
    else
        std::fprintf(stderr, "[%s] %s\n", c.constData(), t.constData());
    std::fflush(stderr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Headless

CUiCall& CHeadlessUI::Record(CUiCall::Kind kind, const QString& text)
{
    CUiCall call;
    call.kind = kind;
    call.text = text;
    // With no record kept, callers still get a record to write to, and m_nRecorded stays as it is,
    // so the numbering counts only calls that entered m_Calls.
    if (m_nRecordLimit <= 0) {
        m_Unrecorded = call;
        return m_Unrecorded;
    }
    // Room is made before the append: with a limit of 3 and 3 calls held, the oldest goes and the
    // new one brings the size back to 3.
    while (int(m_Calls.size()) >= m_nRecordLimit)
        m_Calls.pop_front();
    m_Calls.push_back(call);
    ++m_nRecorded;
    return m_Calls.back();
}

void CHeadlessUI::SetRecordLimit(int calls)
{
    QMutexLocker lock(&m_Mutex);
    m_nRecordLimit = calls > 0 ? calls : 0;
    // Dropping from the front leaves m_nRecorded alone, so the numbers of the remaining calls
    // still fit m_nRecorded minus the size.
    while (int(m_Calls.size()) > m_nRecordLimit)
        m_Calls.pop_front();
}

int CHeadlessUI::RecordLimit() const
{
    QMutexLocker lock(&m_Mutex);
    return m_nRecordLimit;
}

void CHeadlessUI::Echo(const QString& text, const QString& caption) const
{
    WriteToStderr(text, caption);
}

int CHeadlessUI::MessageBox(const QString& text, const QString& caption, UINT type)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::Box, text);
    call.caption = caption;
    call.type = type;
    // A queued answer is returned as it is, without a check against the buttons in type; the
    // unattended answer applies once the queue is empty.
    if (!m_Answers.isEmpty()) {
        call.answer = m_Answers.takeFirst();
        call.scripted = true;
    } else {
        call.answer = UnattendedAnswer(type);
    }
    if (!m_bSilent)
        Echo(text, caption);
    return call.answer;
}

int CHeadlessUI::Unattended(const QString& text, const QString& caption, UINT type)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::Box, text);
    call.caption = caption;
    call.type = type;
    call.answer = UnattendedAnswer(type);
    Echo(text, caption);
    return call.answer;
}

void CHeadlessUI::StartProgress(const QString& text, DWORD total)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::ProgressStart, text);
    call.total = total;
    m_bProgress = true;
    m_nPos = 0;
    m_nTotal = total;
    // Progress text and ShowMessage share m_sMessage. EndProgress leaves it, so MessageText still
    // gives the last progress text afterwards.
    m_sMessage = text;
}

void CHeadlessUI::MoveProgress(DWORD pos, const QString& text)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::ProgressMove, text);
    call.pos = pos;
    call.total = m_nTotal;
    m_nPos = pos;
    m_sMessage = text;
}

void CHeadlessUI::EndProgress()
{
    QMutexLocker lock(&m_Mutex);
    Record(CUiCall::ProgressEnd);
    m_bProgress = false;
    m_nPos = 0;
    m_nTotal = 0;
}

void CHeadlessUI::ShowMessage(const QString& text)
{
    QMutexLocker lock(&m_Mutex);
    Record(CUiCall::Message, text);
    m_sMessage = text;
}

void CHeadlessUI::ShowError(const QString& text)
{
    QMutexLocker lock(&m_Mutex);
    // Locks m_ErrorMutex inside m_Mutex. ReportError sets the entry again after this returns; a
    // direct ShowError leaves none, so the next report of any cause starts a new entry.
    ForgetErrorEntry();
    Record(CUiCall::Error, text).pos = 1;
    // Record has just raised m_nRecorded, so the new call's number is one less. The number is kept
    // instead of an index because indexes shift when old calls are dropped.
    m_nLastError = m_nRecordLimit > 0 ? m_nRecorded - 1 : -1;
    m_sError = text;
}

void CHeadlessUI::UpdateError(const QString& text, int count)
{
    QMutexLocker lock(&m_Mutex);
    m_sError = text;
    // Turns the call number into an index. With 5 calls recorded and 3 kept, first is 2; an error
    // numbered 3 is then at index 1, while one numbered 1 has been dropped and gets a new record
    // below.
    const qint64 first = m_nRecorded - qint64(m_Calls.size());
    if (m_nLastError >= 0 && m_nLastError >= first) {
        CUiCall& call = m_Calls[size_t(m_nLastError - first)];
        call.text = text;
        call.pos = DWORD(count);
        return;
    }
    Record(CUiCall::Error, text).pos = DWORD(count);
    m_nLastError = m_nRecordLimit > 0 ? m_nRecorded - 1 : -1;
}

void CHeadlessUI::ClearError()
{
    QMutexLocker lock(&m_Mutex);
    ForgetErrorEntry();
    Record(CUiCall::ErrorClear);
    m_nLastError = -1;
    m_sError.clear();
}

void CHeadlessUI::BeginWaitCursor()
{
    QMutexLocker lock(&m_Mutex);
    ++m_nWait;
    CUiCall& call = Record(CUiCall::WaitBegin);
    call.pos = DWORD(m_nWait);
}

void CHeadlessUI::EndWaitCursor()
{
    QMutexLocker lock(&m_Mutex);
    // An End without a Begin is recorded but keeps the count at 0, so it cannot cancel out a later
    // Begin.
    if (m_nWait > 0)
        --m_nWait;
    CUiCall& call = Record(CUiCall::WaitEnd);
    call.pos = DWORD(m_nWait);
}

void CHeadlessUI::PlaySoundFile(const QString& file)
{
    QMutexLocker lock(&m_Mutex);
    Record(CUiCall::Sound, file);
}

bool CHeadlessUI::OpenLocalPage(const QString& file, const QString& anchor)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::Page, anchor.isEmpty() ? file : file + QLatin1Char('#') + anchor);
    call.answer = 1;
    return true;
}

bool CHeadlessUI::BrowseForFolder(QString& folder, const QString& title)
{
    QMutexLocker lock(&m_Mutex);
    // The start folder is recorded now, because a choice overwrites folder below.
    CUiCall& call = Record(CUiCall::Folder, folder);
    call.caption = title;
    QString chosen;
    // A queued empty text is taken from the queue and marked as scripted, yet counts as Cancel; an
    // empty queue also cancels, but with scripted left false.
    if (!m_Folders.isEmpty()) {
        chosen = m_Folders.takeFirst();
        call.scripted = true;
    }
    call.answer = chosen.isEmpty() ? 0 : 1;
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool CHeadlessUI::EscapePressed()
{
    QMutexLocker lock(&m_Mutex);
    ++m_nEscapePolls;
    // After PressEscape(2), two polls answer false while the counter goes 2, 1, 0; the third
    // answers true and sets -1, so the fourth is false again.
    if (m_nEscapeAt < 0)
        return false;
    if (m_nEscapeAt > 0) {
        --m_nEscapeAt;
        return false;
    }
    m_nEscapeAt = -1;
    return true;
}

void CHeadlessUI::DoEvents()
{
    // Runs without m_Mutex, since a handler started by processEvents may call back into this
    // object and would block on the lock.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString CHeadlessUI::OpenFileDialog(const QString& defaultExt, const QString& filter, const QString& folder,
                                    bool mustExist)
{
    Q_UNUSED(defaultExt);
    Q_UNUSED(mustExist);
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::FileOpen, folder);
    call.caption = filter;
    if (!m_FileOpens.isEmpty()) {
        call.result = m_FileOpens.takeFirst();
        call.scripted = true;
    }
    call.answer = call.result.isEmpty() ? 0 : 1;
    return call.result;
}

QString CHeadlessUI::SaveFileDialog(const QString& fileName, const QString& defaultExt, const QString& filter,
                                    const QString& folder)
{
    Q_UNUSED(defaultExt);
    Q_UNUSED(folder);
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::FileSave, fileName);
    call.caption = filter;
    if (!m_FileSaves.isEmpty()) {
        call.result = m_FileSaves.takeFirst();
        call.scripted = true;
    }
    call.answer = call.result.isEmpty() ? 0 : 1;
    return call.result;
}

bool CHeadlessUI::PrintDialog(KPrintDialogRequest& request)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::Print, request.printer.name);
    call.caption = request.printer.mode;
    call.type = request.pageRange ? 1 : 0;
    call.pos = DWORD(request.minPage);
    call.total = DWORD(request.maxPage);
    // A queued Cancel is used up here, so the next dialog gets the answer after it; an empty queue
    // cancels without marking the call as scripted. The request stays unchanged in both cases.
    if (m_Prints.isEmpty() || !m_Prints.first().ok) {
        if (!m_Prints.isEmpty()) {
            m_Prints.removeFirst();
            call.scripted = true;
        }
        call.answer = 0;
        return false;
    }
    const KPrintAnswer a = m_Prints.takeFirst();
    call.scripted = true;
    call.answer = 1;
    // The preset is replaced only when the answer has both a name and a mode; an answer with just
    // a name leaves it standing.
    if (!a.printer.IsEmpty())
        request.printer = a.printer;
    // A range in the answer counts only if the request offered one; otherwise both ends become 0,
    // which stands for all pages.
    request.fromPage = request.pageRange ? a.fromPage : 0;
    request.toPage = request.pageRange ? a.toPage : 0;
    // The answer's file replaces the one offered even when it is empty, so a file offered
    // beforehand does not survive an OK that names none.
    request.outputFile = a.outputFile;
    call.result = a.outputFile;
    return true;
}

bool CHeadlessUI::InputText(const QString& caption, const QString& prompt, QString& text, const QString&,
                            const QString&)
{
    QMutexLocker lock(&m_Mutex);
    CUiCall& call = Record(CUiCall::Input, prompt);
    call.caption = caption;
    if (m_Inputs.isEmpty()) {
        call.answer = 0;
        return false;
    }
    const QPair<bool, QString> a = m_Inputs.takeFirst();
    call.scripted = true;
    call.answer = a.first ? 1 : 0;
    // On Cancel text keeps its initial value, and any text stored with the queued answer is
    // ignored.
    if (!a.first)
        return false;
    text = a.second;
    call.result = text;
    return true;
}

void CHeadlessUI::QueueInput(const QString& text)
{
    QMutexLocker lock(&m_Mutex);
    m_Inputs.append(qMakePair(true, text));
}

void CHeadlessUI::QueueInputCancel()
{
    QMutexLocker lock(&m_Mutex);
    m_Inputs.append(qMakePair(false, QString()));
}

void CHeadlessUI::QueueFileOpen(const QString& path)
{
    QMutexLocker lock(&m_Mutex);
    m_FileOpens.append(path);
}

void CHeadlessUI::QueueFileSave(const QString& path)
{
    QMutexLocker lock(&m_Mutex);
    m_FileSaves.append(path);
}

void CHeadlessUI::QueuePrint(const KPrintAnswer& answer)
{
    QMutexLocker lock(&m_Mutex);
    m_Prints.append(answer);
}

void CHeadlessUI::Reset()
{
    // The record limit and m_nRecorded are kept, so recording goes on as before and call numbers
    // continue instead of starting again at 0.
    QMutexLocker lock(&m_Mutex);
    m_Calls.clear();
    m_nLastError = -1;
    ForgetErrorEntry();
    ForgetNotice();
    m_Answers.clear();
    m_Folders.clear();
    m_FileOpens.clear();
    m_FileSaves.clear();
    m_Prints.clear();
    m_Inputs.clear();
    m_bSilent = false;
    m_nWait = 0;
    m_nEscapeAt = -1;
    m_nEscapePolls = 0;
    m_sMessage.clear();
    m_sError.clear();
    m_bProgress = false;
    m_nPos = m_nTotal = 0;
}

void CHeadlessUI::QueueAnswer(int answer)
{
    QMutexLocker lock(&m_Mutex);
    m_Answers.append(answer);
}

void CHeadlessUI::QueueAnswers(std::initializer_list<int> answers)
{
    QMutexLocker lock(&m_Mutex);
    for (int a : answers)
        m_Answers.append(a);
}

int CHeadlessUI::PendingAnswers() const
{
    QMutexLocker lock(&m_Mutex);
    return int(m_Answers.size());
}

void CHeadlessUI::QueueFolder(const QString& folder)
{
    QMutexLocker lock(&m_Mutex);
    m_Folders.append(folder);
}

void CHeadlessUI::SetSilent(bool silent)
{
    QMutexLocker lock(&m_Mutex);
    m_bSilent = silent;
}

void CHeadlessUI::PressEscape(int pollsBefore)
{
    QMutexLocker lock(&m_Mutex);
    // A negative number is raised to 0, the very next poll, because -1 in m_nEscapeAt means that
    // no Escape is waiting.
    m_nEscapeAt = pollsBefore < 0 ? 0 : pollsBefore;
}

int CHeadlessUI::EscapePolls() const
{
    QMutexLocker lock(&m_Mutex);
    return m_nEscapePolls;
}

QVector<CUiCall> CHeadlessUI::Calls() const
{
    QMutexLocker lock(&m_Mutex);
    // Returns a copy made under the lock, so a caller can walk through it while further calls are
    // recorded.
    return QVector<CUiCall>(m_Calls.begin(), m_Calls.end());
}

QVector<CUiCall> CHeadlessUI::CallsOf(CUiCall::Kind kind) const
{
    QMutexLocker lock(&m_Mutex);
    QVector<CUiCall> r;
    for (const CUiCall& c : m_Calls)
        if (c.kind == kind)
            r.append(c);
    return r;
}

int CHeadlessUI::CountOf(CUiCall::Kind kind) const
{
    // Takes no lock of its own: CallsOf locks m_Mutex, and locking it here as well would deadlock.
    return int(CallsOf(kind).size());
}

CUiCall CHeadlessUI::LastOf(CUiCall::Kind kind) const
{
    QMutexLocker lock(&m_Mutex);
    for (int i = int(m_Calls.size()) - 1; i >= 0; --i)
        if (m_Calls[i].kind == kind)
            return m_Calls[i];
    return CUiCall();
}

int CHeadlessUI::WaitCount() const { QMutexLocker lock(&m_Mutex); return m_nWait; }
QString CHeadlessUI::MessageText() const { QMutexLocker lock(&m_Mutex); return m_sMessage; }
QString CHeadlessUI::ErrorText() const { QMutexLocker lock(&m_Mutex); return m_sError; }
bool CHeadlessUI::ProgressActive() const { QMutexLocker lock(&m_Mutex); return m_bProgress; }
DWORD CHeadlessUI::ProgressPos() const { QMutexLocker lock(&m_Mutex); return m_nPos; }
DWORD CHeadlessUI::ProgressTotal() const { QMutexLocker lock(&m_Mutex); return m_nTotal; }

namespace {

std::atomic<CUserInterface*> g_pUI{ nullptr };

} // namespace

CHeadlessUI* GetHeadlessUI()
{
    // Created at the first call and kept until the process ends, so it can stand in whenever no
    // other back end is installed.
    static CHeadlessUI headless;
    return &headless;
}

CUserInterface* GetUI()
{
    // The pointer is loaded once, so the null test and the returned value agree even if SetUI runs
    // in between.
    CUserInterface* ui = g_pUI.load();
    return ui ? ui : GetHeadlessUI();
}

void SetUI(CUserInterface* ui)
{
    // Only the pointer is stored: the caller must keep the object alive while it is installed, and
    // install another or null before destroying it.
    g_pUI.store(ui);
}


