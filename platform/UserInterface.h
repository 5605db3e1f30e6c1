// The user interface behind the host helpers: message boxes, progress, the message and error
// panes, the wait cursor, sounds, local help pages, the folder chooser and the Escape key.
//
// Two back ends: CHeadlessUI (the default; tests and command-line mode) answers message boxes
// from a queue a test fills and, when a test asks for it, records the calls; and the GUI one the
// main installs. A box
// nobody answers gets the unattended answer: OK for an OK-only box, otherwise its Cancel, else
// its No (Abort for Abort/Retry/Ignore), so that nothing is confirmed without a person.
#pragma once
#include "platform/KTypes.h"
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>
#include <initializer_list>

// The answer of a box that nobody answers.
int UnattendedAnswer(UINT type);

// A printer as the program keeps it (what the printer purposes store): the printer's name and
// a text of its settings, "PageSize=A4;Orientation=1;Duplex=0;ColorMode=1;Resolution=600"
// (Orientation 1 portrait, 2 landscape). Empty when either part is empty.
struct KPrinterDescription {
    QString name;
    QString mode;
    bool IsEmpty() const { return name.isEmpty() || mode.isEmpty(); }
    bool operator==(const KPrinterDescription& o) const { return name == o.name && mode == o.mode; }
    bool operator!=(const KPrinterDescription& o) const { return !(*this == o); }
};

// The print dialog: what it offers and, after OK, what was chosen.
struct KPrintDialogRequest {
    KPrinterDescription printer;   // preset; after OK the printer chosen
    bool pageRange = false;        // offer a page range (a printer set-up offers none)
    int minPage = 1, maxPage = 1;  // the pages there are
    int fromPage = 0, toPage = 0;  // after OK: the range chosen, 0 and 0 for all pages
    bool offerFile = false;        // offer printing into a file (a print; a set-up offers none)
    QString outputFile;            // before: the file offered when there is no printer;
                                   // after OK: a PDF file to print into instead of the printer
};

class CUserInterface {
public:
    virtual ~CUserInterface();

    // A modal box; type holds the MB_* bits. Returns an ID* answer.
    virtual int MessageBox(const QString& text, const QString& caption, UINT type) = 0;

    // The status-bar progress display: range 0..total, then positions (already limited to the
    // total by the caller) with the message text in force.
    virtual void StartProgress(const QString& text, DWORD total) = 0;
    virtual void MoveProgress(DWORD pos, const QString& text) = 0;
    virtual void EndProgress() = 0;

    // The message pane (status text) and the error pane.
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // The error pane's entry is reported again (the count-th time): it takes the text, and no
    // entry is added. By default the text is shown as a new one would be.
    virtual void UpdateError(const QString& text, int count);
    virtual void ClearError() = 0;
    // The error pane keeps one entry per cause: an error of the cause its entry has updates
    // that entry with the text and the number of reports (60991); any other makes a new entry
    // (ShowError). True for a new entry. A back end forgets the entry whenever its pane shows
    // another text or is cleared (ForgetErrorEntry).
    bool ReportError(const QString& text, const QString& cause);
    // What the pane's entry of that cause said holds no longer: the pane is cleared when it shows
    // that entry, and left as it is when it shows another. True when it was cleared. A notice of
    // that cause ends too.
    bool WithdrawError(const QString& cause);
    // A notice: reported as ReportError reports an error, and kept until WithdrawError of its
    // cause says that it holds no longer. A clear of the pane (ClearErrorPane) meanwhile shows the
    // notice again instead of an empty pane, so that the program's own work (a progress starting,
    // a row left) never takes it away before the user could read it. One notice stands at a time.
    bool ReportNotice(const QString& text, const QString& cause);
    // Clears the pane, or goes back to the notice that stands.
    void ClearErrorPane();

    // The wait cursor is counted: every Begin needs one End.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    virtual void PlaySoundFile(const QString& file) = 0;
    // Opens a local HTML page, at the anchor when one is given. True when it was shown.
    virtual bool OpenLocalPage(const QString& file, const QString& anchor) = 0;
    // Lets the user pick a folder, starting at folder; a choice replaces folder and gives true.
    virtual bool BrowseForFolder(QString& folder, const QString& title) = 0;

    // True when Escape was pressed since the last call (long scripts poll it to stop).
    virtual bool EscapePressed() = 0;
    // An Esc pressed so far is no stop of the run that begins now (CEscapeRun). The window back
    // end forgets it; the headless one keeps a test's scripted Escape, which is meant for the run
    // the test starts next.
    virtual void ForgetEscape();
    // Lets waiting events through once (long operations keep the window alive).
    virtual void DoEvents() = 0;

    // The file-open dialog: a file name with the default extension ("kdb"), the filter text
    // ("Catalogues (*.kdb);;All files (*)"; the old "text|pattern|...||" form is accepted), the
    // start folder; mustExist refuses names of missing files. The path chosen, "" for Cancel.
    virtual QString OpenFileDialog(const QString& defaultExt, const QString& filter, const QString& folder,
                                   bool mustExist) = 0;
    // The save dialog: the file name offered, the default extension, the filter (as for
    // OpenFileDialog), the start folder. The path chosen, "" for Cancel. It asks nothing about an
    // existing file: the caller does. A back end without the dialog cancels.
    virtual QString SaveFileDialog(const QString& fileName, const QString& defaultExt, const QString& filter,
                                   const QString& folder);
    // The print dialog, preset from request.printer (and the page range when offered). True
    // for OK, with the choice in the request.
    virtual bool PrintDialog(KPrintDialogRequest& request) = 0;
    // The text-input dialog: a caption, a prompt, the initial text (replaced by the answer), the
    // characters that may not be typed, the help topic of F1. False for Cancel; a back end
    // without the dialog cancels.
    virtual bool InputText(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                           const QString& helpTopic);

protected:
    void ForgetErrorEntry();
    void ForgetNotice();

private:
    QMutex m_ErrorMutex;
    QString m_sErrorCause;   // the cause of the pane's entry
    int m_nErrorCount = 0;   // how often it was reported; 0: no entry
    QString m_sNotice;       // the notice that stands, and its cause ("" none)
    QString m_sNoticeCause;
};

// A run that asks EscapePressed whether to stop (a command over many rows, a run under a progress
// window, a traced script), from its beginning to its end. A stop belongs to the command it was
// pressed in: the outermost run forgets, as it begins, an Esc pressed before it (one that gave up
// a cell edit or closed a box or a menu, long before or just now); the runs inside it share its
// Esc. User-interface thread only.
class CEscapeRun {
public:
    CEscapeRun();
    ~CEscapeRun();
    CEscapeRun(const CEscapeRun&) = delete;
    CEscapeRun& operator=(const CEscapeRun&) = delete;
};

// One recorded call of the headless back end.
struct CUiCall {
    enum Kind {
        Box,             // text, caption, type, answer, scripted
        ProgressStart,   // text, total
        ProgressMove,    // text (in force), pos, total
        ProgressEnd,
        Message,         // text of the message pane ("" clears it)
        Error,           // text of the error pane; pos = how often its cause was reported
        ErrorClear,
        WaitBegin,       // pos = wait count after the call
        WaitEnd,
        Sound,           // text = file
        Page,            // text = file, followed by "#anchor" when one was given
        Folder,          // text = start folder, caption = title, answer 1 chosen / 0 cancelled
        FileOpen,        // text = start folder, caption = filter, result = path, answer 1 / 0
        Print,           // text, caption = printer preset; pos..total = pages offered, type 1
                         // with a page range; result = output file, answer 1 OK / 0 Cancel
        Input,           // text = prompt, caption, result = the text given, answer 1 OK / 0 Cancel
        FileSave,        // text = file name offered, caption = filter, result = path, answer 1 / 0
    };
    Kind kind = Box;
    QString text;
    QString caption;
    UINT type = 0;
    DWORD pos = 0;
    DWORD total = 0;
    int answer = 0;
    bool scripted = false;   // a box or folder answer that came from the test's queue
    QString result;          // FileOpen: the path chosen; Print: the output file
};

// A print dialog's answer that a test queues.
struct KPrintAnswer {
    bool ok = true;
    KPrinterDescription printer;   // empty: the preset stays
    int fromPage = 0, toPage = 0;
    QString outputFile;
};

class CHeadlessUI : public CUserInterface {
public:
    int MessageBox(const QString& text, const QString& caption, UINT type) override;
    void StartProgress(const QString& text, DWORD total) override;
    void MoveProgress(DWORD pos, const QString& text) override;
    void EndProgress() override;
    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    // The entry recorded last takes the text and the count (pos) instead of a new record.
    void UpdateError(const QString& text, int count) override;
    void ClearError() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void PlaySoundFile(const QString& file) override;
    bool OpenLocalPage(const QString& file, const QString& anchor) override;
    bool BrowseForFolder(QString& folder, const QString& title) override;
    bool EscapePressed() override;
    void DoEvents() override;
    QString OpenFileDialog(const QString& defaultExt, const QString& filter, const QString& folder,
                           bool mustExist) override;
    QString SaveFileDialog(const QString& fileName, const QString& defaultExt, const QString& filter,
                           const QString& folder) override;
    bool PrintDialog(KPrintDialogRequest& request) override;
    bool InputText(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                   const QString& helpTopic) override;

    // A box in command-line mode: recorded, answered unattended whatever is queued, and its
    // text always written to standard error.
    int Unattended(const QString& text, const QString& caption, UINT type);

    // --- for tests ---
    // Keeps a record of the last `calls` calls (older ones are dropped); 0, the default, keeps
    // none, so that a long run in command-line mode costs no memory. The state the calls leave
    // (WaitCount … ProgressTotal) is kept either way.
    void SetRecordLimit(int calls);
    int RecordLimit() const;
    // Empties the record and the queues, ends the wait count and unsilences standard error.
    void Reset();
    // Answers for the next boxes, in order.
    void QueueAnswer(int answer);
    void QueueAnswers(std::initializer_list<int> answers);
    int PendingAnswers() const;
    // The next folder choice: a folder, or an empty text for Cancel.
    void QueueFolder(const QString& folder);
    // Stops writing box texts to standard error (command-line boxes still go there).
    void SetSilent(bool silent);
    // After pollsBefore polls that answer false, the next EscapePressed answers true once.
    void PressEscape(int pollsBefore = 0);
    int EscapePolls() const;
    // The next file-open dialog: a path, or "" for Cancel. Without one the dialog cancels.
    void QueueFileOpen(const QString& path);
    // The next save dialog: a path, or "" for Cancel. Without one the dialog cancels.
    void QueueFileSave(const QString& path);
    // The next print dialog's answer. Without one the dialog cancels.
    void QueuePrint(const KPrintAnswer& answer);
    // The next text-input dialog: the text typed (OK), or Cancel. Without one it cancels. The
    // text's forbidden characters are not removed: the test types what it means.
    void QueueInput(const QString& text);
    void QueueInputCancel();

    QVector<CUiCall> Calls() const;
    QVector<CUiCall> CallsOf(CUiCall::Kind kind) const;
    int CountOf(CUiCall::Kind kind) const;
    // The last call of a kind; a default record (kind Box, empty) when there is none.
    CUiCall LastOf(CUiCall::Kind kind) const;
    // The state the calls left behind.
    int WaitCount() const;
    QString MessageText() const;
    QString ErrorText() const;
    bool ProgressActive() const;
    DWORD ProgressPos() const;
    DWORD ProgressTotal() const;

private:
    // Appends a call to the record (a scratch record when none is kept); the reference stays
    // valid until the next call is recorded.
    CUiCall& Record(CUiCall::Kind kind, const QString& text = QString());
    void Echo(const QString& text, const QString& caption) const;

    mutable QMutex m_Mutex;
    std::deque<CUiCall> m_Calls;
    int m_nRecordLimit = 0;
    qint64 m_nRecorded = 0;    // calls ever recorded (the record's first is m_nRecorded - size)
    qint64 m_nLastError = -1;  // the number of the error pane's entry recorded last; -1 none
    CUiCall m_Unrecorded;   // what Record hands back while nothing is recorded
    QVector<int> m_Answers;
    QStringList m_Folders;
    QStringList m_FileOpens;
    QStringList m_FileSaves;
    QVector<KPrintAnswer> m_Prints;
    QVector<QPair<bool, QString>> m_Inputs;
    bool m_bSilent = false;
    int m_nWait = 0;
    int m_nEscapeAt = -1;    // polls left before Escape counts as pressed; -1 none
    int m_nEscapePolls = 0;
    QString m_sMessage, m_sError;
    bool m_bProgress = false;
    DWORD m_nPos = 0, m_nTotal = 0;
};

// The back end in use (never null: the headless one unless another was installed).
CUserInterface* GetUI();
// Installs a back end (not owned); null goes back to the headless one.
void SetUI(CUserInterface* ui);
// The process's headless back end, whether or not it is the one in use.
CHeadlessUI* GetHeadlessUI();
// The window back end (app/WindowUI.cpp): real boxes, the main frame's panes, sounds; owned by
// the caller.
CUserInterface* CreateGuiUI();
