// The application object: start-up and shut-down, the colour schemes, the "auto" switches of
// the options menu, the tool entries, the print menus and the application commands (files,
// jobs, maintenance, options). It is our own QObject, not the QApplication, so that one process
// can start and stop it several times (the tests do).
//
// It is the CHostApp the subsystems and modules see (host/HostApp.h). Later windows plug in
// through the slots (Slots()): the job window's factories on the job template, the dialogs of
// the job manager, order list, plate stock, shop number and batch production, the imports, the
// print host and the viewer module's message filter. An empty slot makes its command say "...
// is not available in this version." (60110).
#pragma once
#include "app/MainFrame.h"
#include "host/CmdTarget.h"
#include "host/Document.h"
#include "host/Globals.h"
#include "host/HostApp.h"
#include "host/Menu.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class CBlockedCloseFilter;
class CCatalogBar;
class CInstanceChannel;
class CJobsSet;
class CMainFrame;
class CPageSource;
class CPreviewFrame;
class CSheetsSet;
class CSplashScreen;
class CUserInterface;
class QSocketNotifier;

// One installed tool entry (machine section "Plugins").
struct CToolEntry {
    UINT id = 0;
    QString menuText;
    QString programName;
    QString workingFolder;
    QString helpText;
    DWORD hotKey = 0;     // low 16 bits the key, 0x10000 Shift, 0x20000 Ctrl, 0x40000 Alt
};

class CKestrinApp : public QObject, public CCmdTarget, public CHostApp {
    Q_OBJECT
public:
    // arguments: the command line after the program name.
    explicit CKestrinApp(const QStringList& arguments = QStringList(), QObject* parent = nullptr);
    ~CKestrinApp() override;
    // The application object in use (null when none exists).
    static CKestrinApp* Get();

    // --- start-up and shut-down ---
    // True when the program goes on into the event loop; false when the start-up ended (the
    // exit code says how).
    bool InitInstance();
    // Shut-down (only after a start-up that reached the window); returns the exit code.
    int ExitInstance();
    int ExitCode() const { return m_nExitCode; }
    // The folder the program runs from (build/bin); tests may run a copy elsewhere.
    void SetProgramFolder(const QString& folder) { m_sProgramFolder = folder; }
    // Whether the frame is shown (tests keep it hidden).
    void SetShowWindow(bool show) { m_bShowWindow = show; }
    // Without a window and no one to answer (the program started headless): the exchange
    // dialogs are answered unattended instead of the scripted answers tests queue.
    void SetUnattended(bool unattended) { m_bUnattended = unattended; }
    // Names of the command line in bytes that are no UTF-8, shown with \xNN: each is refused by
    // name at the start (61012), as no file can be opened by it.
    void SetUndecodableNames(const QStringList& shown) { m_undecodable = shown; }

    // --- events ---
    // Lets every waiting event through, then one idle pass.
    void DoEvents() override;
    // The idle pass: tool-bar states.
    void OnIdle();
    // Closes the main window as its close command does (signals, second start's end).
    void RequestClose();
    // Before the program closes, or a catalogue opening closes the jobs, every job window's open
    // cell edit ends as Tab would end it. A text a sheet refuses keeps the program (and the
    // catalogue) as it is, with that window in front (false); when the close was asked for from
    // outside (a signal, the shut-down) it is dropped and named on standard error instead.
    bool CommitJobEdits();

    // --- windows and menus ---
    CMainFrame* MainFrame() const override;
    CDocTemplate* JobTemplate() override { return &m_jobTemplate; }
    CMenu& MainMenu() { return m_mainMenu; }
    CMenu& JobMenu() { return m_jobMenu; }
    const CMenu& ContextMenus() const override { return m_contextMenus; }
    CAppSlots& Slots() override { return m_slots; }
    QObject* AsObject() override { return this; }
    // The application commands (the command target's, for the host's callers too).
    bool OnCmdMsg(UINT id, CCmdUI* ui) override { return CCmdTarget::OnCmdMsg(id, ui); }

    // --- documents and files ---
    CDocument* OpenDocumentFile(const QString& name);
    CDocument* IsDocumentOpen(const QString& title) override;
    void CloseDocument(long jobId) override;
    CDocument* GetCurrentDocument() const override;
    std::unique_ptr<CJobsSet> OpenJobs();
    std::unique_ptr<CSheetsSet> OpenSheets();
    // Every job document gets the hint without a sender (OnApplicationHint: its views and its
    // sheet; the document's own UpdateAllViews and its hook are skipped).
    void UpdateAllDocuments(int hint) override;
    // Opens a job by its title taken whole (no file extension is looked for): an open job is
    // brought to the front, otherwise CJobDoc::OpenJob opens it. Without the job window's
    // factories the document opens without a frame (headless: modules and command-line runs
    // find it with IsDocumentOpen). Null when nothing was opened.
    CDocument* OpenJobDocument(const QString& jobTitle, const QString& sheetTitle = QString()) override;
    // The same by ids, for windows that know the job's row (titles may repeat): an open job is
    // brought to the front and switched to the sheet; sheetID 0 keeps its sheet (a job opened
    // anew shows its last sheet).
    CDocument* OpenJobDocument(long jobID, long sheetID) override;
    // The open job document of that id; null when none.
    CDocument* FindJobDocument(long jobID) const override;
    // Sends "save changes" (10017) to every job document, then closes them all.
    void CloseAllDocuments();
    void AddToRecentFileList(const QString& path) override;
    QStringList RecentFiles() const { return m_recent; }
    void ClearRecentFileList();
    // Makes path the program's catalogue: documents and the open catalogue closed, the path
    // stored (made absolute), the catalogue opened, menus refilled. A path that is no file
    // changes nothing; a catalogue that fails to open gives way to the one that was open.
    // True when path is the catalogue now.
    bool OpenCatalog(const QString& path, bool userChoice);
    // Whether a name is a file by its extension (kuf, kdb, kdf; any other only when it exists).
    static bool IsFileName(const QString& name);

    // --- colours ---
    void LoadColorsFromRegistry();
    void SetUserColors();
    void ApplyColors();
    void ApplyScheme(int scheme);
    int ColorScheme() const { return m_nScheme; }

    // --- tool entries ---
    void InstallToolMenus(UINT menuId, CMenu* menu, const QString& section = QString());
    bool GetToolMessage(UINT id, QString& text) const;
    int ExecuteToolCommand(UINT id);
    int RunApplication(const QString& command, const QString& folder, long shopNo, long waitMs);
    const QVector<CToolEntry>& ToolEntries() const { return m_tools; }
    const CToolEntry* FindTool(UINT id) const;
    // The first entry whose hot key matches (key and the modifiers it asks for); null when none.
    const CToolEntry* FindHotKey(DWORD key, bool shift, bool ctrl, bool alt) const;

    // --- print menus and print host seams ---
    void InstallPrintMenus(CMenu* menu, UINT firstID, int type) override;
    const CPrintMenuItem* PrintMenuItem(UINT id) const override;
    void PrintReport(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                     long jobID, bool unused = false) override;
    void DoReportPreview(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                         long jobID) override;
    void PrintPrintjob(int type, long orderNo, bool noDialog) override;
    void DoPrintjobPreview(int type, long orderNo) override;
    void FixPrintjobs();

    // --- preview ---
    // A preview of the page source stands in for the main window until it closes. False (with
    // the source's message or 60111) when the source has no pages; a preview already open only
    // gets the focus.
    bool OpenPreview(std::unique_ptr<CPageSource> source, const QString& caption) override;
    bool IsPreviewOpen() const;
    CPreviewFrame* Preview() const;
    void OnEndPrintPreview() override;

    // --- maintenance ---
    // Compacts a database file, keeping "Backup_" and "Backup2_" copies; path becomes the
    // backup's path. False with message 1026/1028 (files) or 1029/1030 (database).
    static bool CompactDBase(QString& path);
    void RenameKDBs();

    // --- file types ---
    void SetupShellFunctions();

    // --- commands (public for tests and the frame) ---
    void OnFileNew();
    void OnFileOpen();
    void OnJobManager();
    void OnOrderList();
    void OnEditPlates();
    void OnReadOrder();
    void OnReadUpdate();
    void OnCatalogOpen();
    void OnCatalogInfo();
    void OnCatalogCompact();
    void OnFileBackup();
    void OnOptions();
    void OnOptionsFlop();
    void OnOptionsLanguage();
    void OnColorUser();
    void OnAppAbout();
    void OnSetShopNum();
    void OnBatchJob();
    void OnPrinterSetup(UINT id);
    void OnDefaultPrinterSetup();
    void ShowTipOfTheDay();
    void OnPrintJobCommand(UINT id, bool preview);
    void OnRecentFile(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RegisterCommands();
    // Lets go of the windows, the back end, the channel and the signal handlers.
    void ReleaseWindows();
    void SaveUserColors();
    void SetupPurpose(int type);
    // Runs a window's slot, or says the window is not there yet.
    void RunSlot(const std::function<void()>& slot, UINT commandId);
    void NotAvailable(UINT commandId);
    void NotAvailable(const QString& what);
    bool StartLanguageStep();
    void ParseCommandLine();
    // The message of a start without the catalogue: what the machine settings lack, or 1021.
    static QString NoCatalogMessage();
    void SetLocaleStep();
    void BuildMenus();
    void ApplyStartMenuInsertions();
    // After a catalogue opened: its filter and print menus, its colours, the catalogue bar.
    void CatalogOpened();
    void InstallSignalHandlers();
    void RemoveSignalHandlers();
    void OnSignal();
    void OnSecondStart(const QStringList& names);
    void RefuseUnusableNames();
    bool RunCommandLinePrint();
    void InstallJobServices();
    void ReleaseStaleLocks();
    void ReadRecentFileList();
    void WriteRecentFileList();
    void InstallMenu(const QString& section, CMenu* menu);
    void CancelModalWindows();
    bool UpdateAutoSwitch(UINT id, CCmdUI* ui);

    QStringList m_args;
    QString m_sProgramFolder;
    bool m_bShowWindow = true;
    bool m_bUnattended = false;
    int m_nExitCode = 0;
    bool m_bStarted = false;          // the start-up reached the window
    bool m_bShutDown = false;
    bool m_bCloseRequested = false;
    bool m_bPrintSwitch = false;
    bool m_bPrintTo = false;
    QStringList m_openAtStart;        // files and job titles of the command line
    QStringList m_undecodable;        // names of it that are no UTF-8 (SetUndecodableNames)
    QString m_sCommandLine;           // the command line as the print module gets it

    CDocTemplate m_jobTemplate{ 101 };
    CMenu m_mainMenu, m_jobMenu, m_contextMenus;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<CBlockedCloseFilter> m_pBlockedClose;   // the frame's close under a progress window
    std::unique_ptr<CUserInterface> m_pWindowUI;
    std::unique_ptr<CInstanceChannel> m_pChannel;
    QPointer<CSplashScreen> m_pSplash;
    std::unique_ptr<CPreviewFrame> m_pPreview;
    bool m_bPreviewOpen = false;
    QPointer<QWidget> m_pBatchDialog;

    int m_nScheme = 0;
    QVector<CToolEntry> m_tools;
    UINT m_nNextToolId = 2025;
    QHash<UINT, CPrintMenuItem> m_printItems;
    QStringList m_recent;
    QString m_sKdfFolder, m_sKufFolder;
    CAppSlots m_slots;

    int m_signalPipe[2] = { -1, -1 };
    QSocketNotifier* m_pSignalNotifier = nullptr;
    QElapsedTimer m_startTimer;
    QMetaObject::Connection m_idleConnection;
    bool m_bTimingShown = true;
};

// The application printer purpose type of a print-job type (2 for 1, 3 for 2, else 0).
int PrinterTypeOfPrintjob(int type);
// The hot-key code of a key text ("Ctrl+Shift+F5" -> 0x30074).
DWORD MakeVirtualKey(const QString& keys);
// The code of a Qt key for hot keys (F1..F12, Tab, Esc, Space, letters, digits); 0 for others.
DWORD VirtualKeyOfQtKey(int qtKey);
// The start-up time of the program, measured from the first statement of main (KESTRIN_TIMING).
void MarkProgramStart();
qint64 MillisecondsSinceProgramStart();
