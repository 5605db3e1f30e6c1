// The application object: start-up, shut-down, events, signals and the second start.
#include "app/KestrinApp.h"
#include "app/BlockedClose.h"
#include "catedit/CatalogTabsBar.h"
#include "app/JobProviders.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "catedit/CatalogBar.h"
#include "host/DatabaseNames.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "app/MainFrame.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "app/PrintHost.h"
#include "geometry/ProgramServices.h"
#include "app/ProgramOptions.h"
#include "host/ProgressDlg.h"
#include "app/SecondStart.h"
#include "app/Splash.h"
#include "host/StartUp.h"
#include "app/WindowUI.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobServices.h"
#include "jobs/LocksSet.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "exchange/ExchangeCommands.h"
#include "exchange/UpdateDlg.h"
#include "platform/Module.h"
#include "platform/SafeFile.h"
#include "platform/ProgramState.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/Workstation.h"
#include "views/ViewServices.h"

#include "script/ScriptError.h"
#include "script/TextMacros.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

CKestrinApp* g_pApp = nullptr;
QElapsedTimer* g_pProgramClock = nullptr;
int g_signalWriteFd = -1;

// The start answers a request to end at its next step (a box is answered, a long read stops)
// and closes once it is done. Should it not come back within this time (it waits in a system
// call for something that never comes), the program ends at once, as the signal would have
// ended it without a handler, and says so (61160, made when the handlers are installed).
constexpr unsigned kStartEndSeconds = 5;
std::atomic<bool> g_bInStart{false};
std::atomic<bool> g_bStartEndArmed{false};
std::atomic<int> g_nEndSignal{SIGTERM};
char g_startEndText[1024];
size_t g_nStartEndText = 0;

void SignalHandler(int number)
{
    // Work that runs before the event loop comes round (a file read at the start) looks at the
    // request itself and stops.
    RequestProgramEnd();
    g_nEndSignal.store(number);
    if (g_bInStart.load() && !g_bStartEndArmed.exchange(true))
        ::alarm(kStartEndSeconds);
    if (g_signalWriteFd >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_signalWriteFd, &c, 1);
    }
}

void StartEndOverdue(int)
{
    if (!g_bInStart.load())
        return;   // the start came back meanwhile
    if (g_nStartEndText > 0) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, g_startEndText, g_nStartEndText);
    }
    const int number = g_nEndSignal.load();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(number, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

// InitInstance's span: a request to end within it is bounded (kStartEndSeconds).
class CStartPhase {
public:
    CStartPhase() { g_bInStart.store(true); }
    ~CStartPhase()
    {
        g_bInStart.store(false);
        if (g_bStartEndArmed.exchange(false))
            ::alarm(0);
    }
};

// Work of the start that is the program's own and bounded in each of its waits: the jobs named on
// the command line, opened in the window (another program's hold on the jobs database costs each
// write one wait, a long read stops at the request itself). The start's last resort is for a
// start that waits for something that never comes; such work is let finish (a job open for
// seconds was ended as if the start hung, with no step of the shut-down). What comes after it
// has the bound again, from its end when a request came meanwhile.
class CBoundedStartWork {
public:
    CBoundedStartWork() : m_bInStart(g_bInStart.exchange(false))
    {
        if (g_bStartEndArmed.exchange(false))
            ::alarm(0);
    }
    ~CBoundedStartWork()
    {
        if (!m_bInStart)
            return;
        g_bInStart.store(true);
        if (ProgramEndRequested() && !g_bStartEndArmed.exchange(true))
            ::alarm(kStartEndSeconds);
    }
    CBoundedStartWork(const CBoundedStartWork&) = delete;
    CBoundedStartWork& operator=(const CBoundedStartWork&) = delete;

private:
    bool m_bInStart;
};

void WriteLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// A folder of section Config with '/' separators; "" when unset.
QString ConfigFolder(const QString& key)
{
    return GetMachineString(QStringLiteral("Config"), key).trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// What killed writers of this workstation left in the program's own folders (platform/
// SafeFile.h): the folders of the settings files, the working folder, the data folder and the
// catalogue's. Those of a writer still at work stay. Temporary copies that earlier builds left
// there carry no name of their own (a settings file's name with six characters added, a plate
// file's with ".nest"), which a user's copy may carry too: they are left alone.
void RemoveStaleCopies()
{
    const QStringList folders = {QFileInfo(MachineSettingsPath()).absolutePath(), QFileInfo(ProfileSettingsPath()).absolutePath(),
                                 g_sWorkingDir, ConfigFolder(QStringLiteral("Data Path")),
                                 ConfigFolder(QStringLiteral("Catalog Database Path"))};
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            CSafeFile::RemoveStale(folder);
}

} // namespace

void MarkProgramStart()
{
    if (!g_pProgramClock) {
        g_pProgramClock = new QElapsedTimer;
        g_pProgramClock->start();
    }
}

qint64 MillisecondsSinceProgramStart()
{
    return g_pProgramClock ? g_pProgramClock->elapsed() : 0;
}

CKestrinApp::CKestrinApp(const QStringList& arguments, QObject* parent) : QObject(parent), m_args(arguments)
{
    g_pApp = this;
    CHostApp::Install(this);
    MarkProgramStart();
    RegisterCommands();
    InstallPrintHost(m_slots);
    InstallExchange(m_slots);
    InstallCatalogWindow();
    // After a catalogue opened: the job menu's filter commands take the catalogue's captions.
    m_slots.installFilterMenus = [this] { InstallFilterMenus(&m_jobMenu); };
    // After a job data file was read: the opened job's current sheet over all rows.
    m_slots.recalcSheet = [](CDocument* doc, bool areas, bool thickness) {
        auto* job = dynamic_cast<CJobDoc*>(doc);
        if (job && job->GetCurrentSheet())
            job->GetCurrentSheet()->CalcSelection(true, areas, thickness);
    };
}

CKestrinApp::~CKestrinApp()
{
    m_jobTemplate.CloseAllDocuments();
    ReleaseWindows();
    if (g_pApp == this)
        g_pApp = nullptr;
    CHostApp::Uninstall(this);
}

void CKestrinApp::ReleaseWindows()
{
    RemoveSignalHandlers();
    m_pBlockedClose.reset();
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(m_idleConnection);
    m_pPreview.reset();
    m_bPreviewOpen = false;
    if (m_pBatchDialog)
        delete m_pBatchDialog;
    m_jobTemplate.SetMdiArea(nullptr);
    if (CSplashScreen::Current())
        CSplashScreen::HideSplashScreen(false);
    m_pFrame.reset();
    if (GetUI() == m_pWindowUI.get()) {
        SetUI(nullptr);
        SetExchangeDialogs(nullptr);
    }
    m_pWindowUI.reset();
    m_pChannel.reset();
    if (GetJobServices() == &ProgramServices())
        SetJobServices(nullptr);
}

CKestrinApp* CKestrinApp::Get()
{
    return g_pApp;
}

CMainFrame* CKestrinApp::MainFrame() const
{
    return m_pFrame.get();
}

// --- start-up ------------------------------------------------------------------------------------

QString CKestrinApp::NoCatalogMessage()
{
    // 1021 speaks of an opening that did not finish; a first start on settings that name no
    // catalogue, or never said to open one, had none: it is told what is missing instead.
    const QString config = QStringLiteral("Config");
    const QStringList present = GetMachineValueNames(config);
    const QString file = QDir::toNativeSeparators(MachineSettingsPath());
    if (!present.contains(QStringLiteral("Catalog Database Path"), Qt::CaseInsensitive)) {
        QStringList missing{QStringLiteral("Catalog Database Path")};
        if (!present.contains(QStringLiteral("Catalog Database Name"), Qt::CaseInsensitive))
            missing << QStringLiteral("Catalog Database Name");
        if (!present.contains(QStringLiteral("Open Catalog"), Qt::CaseInsensitive))
            missing << QStringLiteral("Open Catalog");
        return FormatStr(60770, file, missing.join(QStringLiteral(", ")));
    }
    // Only the 0 the opening writes is the crash guard: a value that is no number never said
    // to open the catalogue (a number reads the same whatever the default).
    const QString open = QStringLiteral("Open Catalog");
    const bool number = GetMachineInt(config, open, 0) == GetMachineInt(config, open, 1);
    if (!present.contains(open, Qt::CaseInsensitive) || !number)
        return FormatStr(60771, QDir::toNativeSeparators(g_sDatabaseName), file);
    return FormatStr(1021, QDir::toNativeSeparators(g_sDatabaseName));
}

void CKestrinApp::ParseCommandLine()
{
    // /p file: print; /pt file printer driver port: print to. Anything else is a file or a job
    // title; a new-file request does nothing.
    m_bPrintSwitch = m_bPrintTo = false;
    m_openAtStart.clear();
    QStringList quoted;
    for (const QString& a : m_args)
        quoted << ((a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('"')) || a.isEmpty())
                       ? QLatin1Char('"') + QString(a).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"')
                       : a);
    m_sCommandLine = quoted.join(QLatin1Char(' '));
    for (const QString& a : m_args) {
        const QString lower = a.toLower();
        if (lower == QLatin1String("/p") || lower == QLatin1String("-p")) {
            m_bPrintSwitch = true;
            continue;
        }
        if (lower == QLatin1String("/pt") || lower == QLatin1String("-pt")) {
            m_bPrintSwitch = m_bPrintTo = true;
            continue;
        }
        static const QStringList otherSwitches = { QStringLiteral("dde"), QStringLiteral("nologo"),
                                                   QStringLiteral("embedding"), QStringLiteral("automation"),
                                                   QStringLiteral("unregister"), QStringLiteral("unregserver") };
        if ((a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) && otherSwitches.contains(lower.mid(1)))
            continue;   // switches of the old shell: nothing to do here
        if (m_bPrintTo && !m_openAtStart.isEmpty())
            continue;   // printer, driver and port of /pt
        // File names belong to the folder the user started in, which stops being the current
        // folder once the program's own folder is; a second start hands them on resolved.
        const QString name = ResolveStartName(a, QDir::currentPath());
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext == QLatin1String("mdb")) {
            g_sJobsDatabaseName = name;   // the jobs database named on the command line
            continue;
        }
        m_openAtStart << name;
    }
    if (m_bPrintSwitch)
        g_bCommandLineMode = true;
}

void CKestrinApp::RefuseUnusableNames()
{
    // Told before a second start hands the other names on: the running program could not open
    // these either.
    for (const QString& shown : std::as_const(m_undecodable))
        Ask(FormatStr(61012, shown), QStringLiteral("Kestrin"), MB_OK | MB_ICONWARNING);
}

void CKestrinApp::SetLocaleStep()
{
    // Qt set every locale category from the environment; numbers stay locale-free.
    std::setlocale(LC_NUMERIC, "C");
    QString code = GetMachineString(QStringLiteral("Config"), QStringLiteral("Locale"), g_sLang).trimmed().toUpper();
    if (code == QLatin1String("ENU"))
        code = QStringLiteral("ENG");
    const QString name = LocaleNameOfCode(code);
    if (!name.isEmpty())
        std::setlocale(LC_TIME, (name + QStringLiteral(".UTF-8")).toLatin1().constData());
}

bool CKestrinApp::StartLanguageStep()
{
    QStringList problems, refused;
    const bool loaded = StartLanguage(&problems, &refused);
    for (const QString& p : problems)
        WriteLine(p);
    if (!loaded) {
        QString text = QStringLiteral("Resource DLLs not found in path:\n%1").arg(QDir::toNativeSeparators(g_sWorkingDir));
        for (const QString& r : refused)
            text += QStringLiteral("\n\n") + r;
        GetUI()->MessageBox(text, QStringLiteral("Kestrin"), MB_OK | MB_ICONSTOP);
        return false;
    }
    // The language chosen could not be read; the program speaks the one it fell back to.
    for (const QString& r : refused)
        GetUI()->MessageBox(r, QStringLiteral("Kestrin"), MB_OK | MB_ICONWARNING);
    // A file that is empty, cut short or no UTF-8 text at all loads without the menus and tool
    // bars of the main window, which cannot be built then: the program says so and ends.
    if (!g_bCommandLineMode) {
        const QStringList missing = MissingShellSections(CurrentLanguage());
        if (!missing.isEmpty()) {
            const QString file = QDir::toNativeSeparators(CurrentLanguage().Path());
            GetUI()->MessageBox(FormatStr(60940, file, missing.join(QStringLiteral(", ")), missing.size()), QStringLiteral("Kestrin"),
                                MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    return true;
}

void CKestrinApp::BuildMenus()
{
    QStringList problems;
    const CLanguageFile& lang = CurrentLanguage();
    m_mainMenu = CMenu::FromLanguage(lang, 100, &problems);
    m_jobMenu = CMenu::FromLanguage(lang, 101, &problems);
    m_contextMenus = CMenu::FromLanguage(lang, 125, &problems);
    LoadAccelerators(lang, 100, &problems);
    LoadAccelerators(lang, 101, &problems);
    for (UINT bar : { 110u, 145u, 160u, 162u, 193u })
        LoadToolbarButtons(lang, bar, &problems);
    for (const QString& p : problems)
        WriteLine(p);
}

void CKestrinApp::InstallJobServices()
{
    // What the jobs record sets ask of the catalogue and the production run, and the plate stock.
    SetJobServices(&ProgramServices());
    InstallProductionServices();
    // The 2D drawing engine of the catalogue's report frames and the shapes of production.
    InstallViewServices();
}

void CKestrinApp::ReleaseStaleLocks()
{
    // Sheet locks of this workstation that no running program of it holds any more (a crash
    // or a kill left them); those of another running instance stay.
    try {
        CLocksSet().UnlockAll();
    } catch (const std::exception& e) {
        ReportError(ExceptionText(e));
    }
    // Another instance of this profile shares the workstation id: its runs are its own.
    if (m_pChannel && !m_pChannel->IsOnlyInstance())
        return;
    // The production runs this workstation started and never finished (a crash or a kill):
    // their rows, files and order rows go, and a drawn shop number is given back.
    GetFactory()->CleanUnfinishedRuns();
}

bool CKestrinApp::InitInstance()
{
    const CStartPhase phase;
    m_nExitCode = 0;
    m_bStarted = false;
    m_bShutDown = false;
    m_startTimer.start();
    m_bTimingShown = qEnvironmentVariable("KESTRIN_TIMING") != QLatin1String("1");
    ResetGlobals();
    ClearProgramEndRequest();
    ParseCommandLine();

    // 4: names and settings files.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrin"));
    StartSettings();
    // The window back end unless headless or printing from the command line.
    if (qEnvironmentVariable("KESTRIN_HEADLESS") != QLatin1String("1") && !g_bCommandLineMode
        && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_pWindowUI.reset(CreateGuiUI());
        SetUI(m_pWindowUI.get());
        SetExchangeDialogs(WindowExchangeDialogs());
    } else {
        SetUI(nullptr);
        SetExchangeDialogs(m_bUnattended ? UnattendedExchangeDialogs() : nullptr);
    }

    // 6: the working folder, also the current folder, and its Temp folder.
    g_sWorkingDir = m_sProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_sProgramFolder;
    QDir::setCurrent(g_sWorkingDir);
    g_sTempDir = QDir(g_sWorkingDir).filePath(QStringLiteral("Temp"));
    QDir().mkpath(g_sTempDir);
    StartSettings();   // the machine settings default to the working folder
    RemoveStaleCopies();
    MakeFolderSettingsRelative();

    // 7: the language.
    if (!StartLanguageStep()) {
        m_nExitCode = 1;
        return false;
    }
    BuildMenus();
    const bool machineUnread = ReportUnreadableSettings();
    ReportUnwritableProfile();
    RefuseUnusableNames();
    // From here a SIGTERM answers a waiting box and closes the window once it is up.
    if (!g_bCommandLineMode)
        InstallSignalHandlers();

    // 1: one instance per profile.
    m_pChannel = std::make_unique<CInstanceChannel>();
    const bool multiple = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Allow multiple instances"), 0) != 0;
    if (!multiple && !g_bCommandLineMode) {
        if (CInstanceChannel::SendToRunning(m_openAtStart)) {
            m_nExitCode = 0;
            return false;
        }
    }
    m_pChannel->HoldInstanceLock();

    // 2: the site's start hook may veto.
    if (CallHook(QStringLiteral("LoadApplication"), 0, nullptr) < 0) {
        m_nExitCode = 1;
        return false;
    }

    // 3: the channel for second starts (its failure shows once the window exists).
    QString channelError;
    bool channelOK = true;
    if (!g_bCommandLineMode && !(multiple && CInstanceChannel::IsRunning())) {
        channelOK = m_pChannel->Listen(&channelError);
        connect(m_pChannel.get(), &CInstanceChannel::NamesReceived, this, &CKestrinApp::OnSecondStart);
    }

    // 8-10: catalogue path, command line (parsed above), locale.
    g_sDatabaseName = GetCatalogDatabaseName();
    if (!g_sJobsDatabaseName.isEmpty() && IsDatabaseServerInUse()) {
        // Production and invoices stay on the server, so a jobs file beside them would split
        // their transactions: the named file is not opened.
        Ask(FormatStr(60729, QDir::toNativeSeparators(g_sJobsDatabaseName)), QStringLiteral("Kestrin"),
            MB_OK | MB_ICONWARNING);
        g_sJobsDatabaseName.clear();
    }
    if (!g_sJobsDatabaseName.isEmpty()) {
        // A pipe or a device under the name is refused by the database layer wherever it is
        // opened; the named file is not used, so the start goes on with the configured one.
        const QString named = GetJobsDatabaseName();
        QString refusal;
        if (QFileInfo::exists(named) && !CheckRegularFile(named, &refusal, -1)) {
            Ask(refusal, QStringLiteral("Kestrin"), MB_OK | MB_ICONWARNING);
            g_sJobsDatabaseName.clear();
        }
    }
    SetLocaleStep();
    // 11-17.
    LoadProgramOptions();
    SetupShellFunctions();
    CSplashScreen::EnableSplashScreen(!g_bCommandLineMode);
    g_nHardwareID = GetWorkstationID();
    GetMachineInt(QStringLiteral("Config"), QStringLiteral("Use Jet 4.0"), 0);   // one database engine here
    ReadRecentFileList();
    InstallJobServices();
    InstallTextMacros();   // "$" of part scripts and the category texts expand from here on

    // 18: the job template, batch processing, the invoice database.
    g_bBatchProcessing = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Batch processing"), 0) != 0;
    g_bInvoiceDB = DatabaseExists(GetInvoiceDatabaseName());

    // 19-21: menus and the main frame (no window when printing from the command line).
    if (!g_bCommandLineMode) {
        ApplyStartMenuInsertions();
        m_pFrame = std::make_unique<CMainFrame>(this);
        if (!m_pFrame->Create()) {
            if (CSplashScreen::Current())
                CSplashScreen::HideSplashScreen(false);
            m_pFrame.reset();
            m_nExitCode = 1;
            return false;
        }
        m_jobTemplate.SetMdiArea(m_pFrame->MdiArea());
        InstallJobWindow();
        m_pFrame->DrawMenuBar();
        if (!channelOK)
            ReportError(FormatStr(60112, channelError));
    }

    // 22: the catalogue when its last opening succeeded, then stale locks.
    if (GetMachineInt(QStringLiteral("Config"), QStringLiteral("Open Catalog"), 0) != 0) {
        OpenCatalog(g_sDatabaseName, false);
        InstallJobProviders();
        ReleaseStaleLocks();
    } else {
        if (auto* bar = dynamic_cast<CCatalogBar*>(GetCatalogView()))
            bar->SetColors(g_clrBackground_Shaded, g_clrBackground_Dark);
        // Machine settings that cannot be read were named already; they lack nothing.
        if (!machineUnread)
            Ask(NoCatalogMessage(), 1022, MB_OK | MB_ICONWARNING);
    }

    if (m_pFrame) {
        // 23-25: colours, tool entries, the layout.
        LoadColorsFromRegistry();
        InstallToolMenus(101, &m_jobMenu);
        InstallToolMenus(100, &m_mainMenu);
        m_pFrame->DrawMenuBar();
        if (!IsShiftDown() && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Open Catalog"), 0) != 0)
            m_pFrame->RestoreLayout();
    }

    // 26-27.
    FixPrintjobs();
    LoadPrinterPurposes();

    // 28: printing from the command line ends here.
    if (g_bCommandLineMode) {
        const bool ok = RunCommandLinePrint();
        GetCatalog().Close(true);
        m_nExitCode = ok ? 0 : 1;
        return false;
    }

    // 29: the window.
    qApp->installEventFilter(this);
    // Its close while a command's progress window blocks it ends the program as SIGTERM does.
    m_pBlockedClose = CBlockedCloseFilter::Install(m_pFrame.get(), [this] { RequestClose(); });
    // The tool-bar buttons take their states whenever the event queue runs dry.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        m_idleConnection = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &CKestrinApp::OnIdle);
    QApplication::setQuitOnLastWindowClosed(false);
    if (m_bShowWindow) {
        m_pFrame->ShowFrame();
        m_pFrame->raise();
        // The splash stays over the window (a desktop without a window manager stacks by order).
        if (CSplashScreen* splash = CSplashScreen::Current())
            splash->raise();
    }
    if (CCatalogView* bar = GetCatalogView())
        bar->Refresh(false);
    m_bStarted = true;
    if (g_bAllowShellOpen) {
        const CBoundedStartWork bounded;
        for (const QString& name : m_openAtStart) {
            if (ProgramEndRequested())
                break;   // asked to end meanwhile: the rest waits for no one
            OpenDocumentFile(name);
        }
    }
    CallHook(QStringLiteral("StartApplication"), 0, nullptr);
    if (m_bCloseRequested)
        QTimer::singleShot(0, this, [this] { RequestClose(); });
    return true;
}

bool CKestrinApp::RunCommandLinePrint()
{
    CModule module;
    if (!module.Load(QStringLiteral("Argolet"))) {
        Ask(FormatStr(1253, QDir::toNativeSeparators(module.Path())), 1252, MB_OK | MB_ICONWARNING);
        return false;
    }
    const char* entry = m_bPrintTo ? "FilePrintTo" : "FilePrint";
    using PrintFn = int (*)(intptr_t, const char*);
    auto print = module.ResolveAs<PrintFn>(entry);
    if (!print) {
        Ask(FormatStr(1426, QDir::toNativeSeparators(module.Path()), QString::fromLatin1(entry)), 1252,
            MB_OK | MB_ICONWARNING);
        return false;
    }
    const QByteArray line = m_sCommandLine.toUtf8();
    print(0, line.constData());
    return true;
}

// --- shut-down -----------------------------------------------------------------------------------

int CKestrinApp::ExitInstance()
{
    if (!m_bStarted || m_bShutDown)
        return m_nExitCode;
    m_bShutDown = true;
    if (m_pFrame && !m_pFrame->IsClosed()) {
        // A shut-down without the close command (tests, an ended event loop) closes as it would,
        // and it cannot wait for a text to be corrected.
        m_bCloseRequested = true;
        m_pFrame->close();
    }
    // The catalogue and every document are closed by the frame's close; make sure of it.
    m_jobTemplate.CloseAllDocuments();
    GetCatalog().Close(true);
    // 1-5.
    ReleaseStaleLocks();
    // A lock row another program's hold kept from going: nobody sees the window any more.
    for (const CLocksSet::CLockLeft& left : CLocksSet::LocksLeft())
        WriteLine(FormatStr(61401, left.title.isEmpty() ? QString::number(left.sheetId) : left.title,
                            QDir::toNativeSeparators(left.database), left.reason));
    CallHook(QStringLiteral("ExitApplication"), 0, nullptr);
    WriteProfileInt(QStringLiteral("Colors"), QStringLiteral("Scheme"), m_nScheme);
    SelectPrinter(-1, 0);
    WriteRecentFileList();

    ReleaseWindows();
    m_bStarted = false;
    return m_nExitCode;
}

// --- events --------------------------------------------------------------------------------------

void CKestrinApp::DoEvents()
{
    // Through the user interface, so that a test's back end can act while a long operation waits.
    GetUI()->DoEvents();
    OnIdle();
}

void CKestrinApp::OnIdle()
{
    if (m_pFrame && m_pFrame->isVisible())
        m_pFrame->UpdateToolBars();
}

bool CKestrinApp::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!m_bTimingShown && type == QEvent::Paint && m_pFrame && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == m_pFrame.get()) {
        m_bTimingShown = true;
        WriteLine(QStringLiteral("Kestrin start-up: %1 ms").arg(MillisecondsSinceProgramStart()));
    }
    // 1: the splash takes the first key or click.
    if (CSplashScreen::PreTranslateAppMessage(watched, event))
        return true;
    // 2: the viewer module, while it is loaded.
    if (m_slots.viewerFilter && m_slots.viewerFilter(watched, event))
        return true;
    // 3: hot keys of the tool entries (before the accelerators).
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && !m_tools.isEmpty()
        && !QApplication::activeModalWidget() && m_pFrame) {
        auto* key = static_cast<QKeyEvent*>(event);
        const DWORD vk = VirtualKeyOfQtKey(key->key());
        const Qt::KeyboardModifiers mods = key->modifiers();
        const CToolEntry* tool = vk ? FindHotKey(vk, mods & Qt::ShiftModifier, mods & Qt::ControlModifier,
                                                 mods & Qt::AltModifier)
                                    : nullptr;
        if (tool) {
            if (type == QEvent::ShortcutOverride) {
                event->accept();   // the key press comes to us, not to a shortcut
                return true;
            }
            m_pFrame->ExecuteCommand(tool->id);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- signals and closing -------------------------------------------------------------------------

void CKestrinApp::InstallSignalHandlers()
{
    if (m_signalPipe[0] >= 0)
        return;
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return;
    }
    g_signalWriteFd = m_signalPipe[1];
    m_pSignalNotifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_pSignalNotifier, &QSocketNotifier::activated, this, &CKestrinApp::OnSignal);
    struct sigaction sa = {};
    sa.sa_handler = SignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // In the language of the start, made now: the handler can only write bytes.
    const QByteArray text = (FormatStr(61160, QString::number(kStartEndSeconds)) + QLatin1Char('\n')).toUtf8();
    g_nStartEndText = size_t(std::min<qsizetype>(text.size(), qsizetype(sizeof g_startEndText)));
    std::memcpy(g_startEndText, text.constData(), g_nStartEndText);
    struct sigaction overdue = {};
    overdue.sa_handler = StartEndOverdue;
    sigemptyset(&overdue.sa_mask);
    sigaction(SIGALRM, &overdue, nullptr);
}

void CKestrinApp::RemoveSignalHandlers()
{
    if (m_signalPipe[0] < 0)
        return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (g_bStartEndArmed.exchange(false))
        ::alarm(0);
    signal(SIGALRM, SIG_DFL);
    g_signalWriteFd = -1;
    delete m_pSignalNotifier;
    m_pSignalNotifier = nullptr;
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

void CKestrinApp::OnSignal()
{
    char buffer[16];
    while (::read(m_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // The close takes over from here; a read after it is not stopped by this signal.
    ClearProgramEndRequest();
    RequestClose();
}

void CKestrinApp::CancelModalWindows()
{
    // As Esc would: a box takes its unattended answer, a dialog is cancelled.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // A run's progress window is asked to stop; it closes when its run has ended.
        if (auto* progress = qobject_cast<CProgressDlg*>(modal)) {
            progress->RequestStop();
            break;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            CWindowUI::CancelBox(box);
        else if (auto* dlg = qobject_cast<QDialog*>(modal))
            dlg->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) {
            modal->hide();
            break;
        }
    }
}

void CKestrinApp::RequestClose()
{
    m_bCloseRequested = true;
    if (QApplication::activeModalWidget()) {
        CancelModalWindows();
        // The nested event loops unwind first (a run first ends); then the window closes.
        QTimer::singleShot(CProgressDlg::Running() ? 50 : 0, this, [this] { RequestClose(); });
        return;
    }
    if (CInputHold::Active()) {
        // A run before its progress window shows: asked to stop as Esc asks it; the window
        // closes once it has ended.
        CInputHold::RequestStop();
        QTimer::singleShot(50, this, [this] { RequestClose(); });
        return;
    }
    if (!m_bStarted || !m_pFrame)
        return;   // the start-up closes once it is done
    if (m_bPreviewOpen)
        OnEndPrintPreview();
    if (CSplashScreen::Current())
        CSplashScreen::HideSplashScreen(false);
    if (!m_pFrame->IsClosed())
        m_pFrame->close();
}

bool CKestrinApp::CommitJobEdits()
{
    QMdiArea* area = m_pFrame ? m_pFrame->MdiArea() : nullptr;
    if (!area)
        return true;
    for (QMdiSubWindow* w : area->subWindowList()) {
        auto* frame = qobject_cast<CChildFrame*>(w);
        if (!frame || frame->CommitEdit())
            continue;
        if (!m_bCloseRequested) {
            area->setActiveSubWindow(frame);
            return false;
        }
        // Nobody is asked to correct it now: the reason the sheet gave goes along.
        const QLineEdit* editor = frame->GridView() ? frame->GridView()->Grid()->Editor() : nullptr;
        WriteLine(FormatStr(60861, editor ? editor->text() : QString(), frame->windowTitle(), GetErrorText()));
        frame->DropEdit();
    }
    return true;
}

void CKestrinApp::OnSecondStart(const QStringList& names)
{
    if (!m_pFrame)
        return;
    // The window comes to the front (its modal dialog first, restored when minimised).
    QWidget* front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : m_pFrame.get();
    if (m_pFrame->isMinimized())
        m_pFrame->showNormal();
    front->raise();
    front->activateWindow();
    if (!g_bAllowShellOpen)
        return;
    // Names that come while a dialog or a box is open are opened once it has closed.
    m_pChannel->OpenWhenFree(names, [this](const QStringList& waiting) {
        for (const QString& name : waiting)
            OpenDocumentFile(name);
    });
}

// --- menus at start ------------------------------------------------------------------------------

void CKestrinApp::ApplyStartMenuInsertions()
{
    // The job window's menu.
    if (!m_jobMenu.IsEmpty()) {
        if (CMenu* file = m_jobMenu.SubMenuAt({ 0 })) {
            file->InsertSeparator(5);
            file->InsertItem(6, ID_READ_ORDER, _str(1001));
            file->InsertItem(7, ID_ORDER_LIST, _str(1006));
            file->InsertItem(8, ID_EDIT_PLATES, _str(1002));
            if (g_bBatchProcessing)
                file->InsertItem(9, ID_BATCH_JOB, _str(1427));
        }
        if (CMenu* sheet = m_jobMenu.SubMenuAt({ 1, 6 })) {
            sheet->InsertSeparator(3);
            sheet->InsertItem(4, ID_GENERATE_PARTS, _str(1004));
        }
        if (CMenu* view = m_jobMenu.SubMenuAt({ 3 }))
            view->InsertItem(3, ID_VIEW_SHAPES, _str(1003));
        if (CMenu* bars = m_jobMenu.SubMenuAt({ 3, 5 }))
            bars->InsertItem(3, ID_VIEW_PRODUCTION_BAR, _str(108));
        if (CMenu* options = m_jobMenu.SubMenuAt({ 4 })) {
            options->InsertItem(1, ID_OPTIONS_FLOP, _str(1005));
            options->InsertItem(2, ID_SET_SHOP_NUM, _str(1342));
        }
    }
    // The main window's menu, in the order of its table.
    if (CMenu* file = m_mainMenu.SubMenuAt({ 0 })) {
        file->InsertSeparator(2);
        file->InsertItem(3, ID_READ_ORDER, _str(1001));
        if (const CMenu* maintenance = m_contextMenus.GetSubMenu(10))
            file->ModifyToPopup(10, _str(223), *maintenance);
        file->InsertItem(4, ID_ORDER_LIST, _str(1006));
        file->InsertItem(5, ID_EDIT_PLATES, _str(1002));
        if (g_bBatchProcessing)
            file->InsertItem(6, ID_BATCH_JOB, _str(1427));
    }
    if (CMenu* view = m_mainMenu.SubMenuAt({ 1 }))
        view->InsertItem(3, ID_VIEW_SHAPES, _str(1003));
    if (CMenu* bars = m_mainMenu.SubMenuAt({ 1, 5 }))
        bars->InsertItem(3, ID_VIEW_PRODUCTION_BAR, _str(108));
    if (CMenu* options = m_mainMenu.SubMenuAt({ 3 })) {
        options->InsertSeparator(3);
        options->InsertItem(4, ID_OPTIONS_FLOP, _str(1005));
        options->InsertItem(5, ID_SET_SHOP_NUM, _str(1342));
    }
    if (CMenu* catalog = m_mainMenu.SubMenuAt({ 2 }))
        catalog->InsertItem(3, ID_CATALOG_EXPORT, _str(1008));
    if (CMenu* options = m_mainMenu.SubMenuAt({ 3 }))
        options->InsertSeparator(6);
}

// --- recent jobs ---------------------------------------------------------------------------------

void CKestrinApp::ReadRecentFileList()
{
    m_recent.clear();
    for (int i = 1; i <= 4; ++i) {
        const QString s = GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File%1").arg(i));
        if (!s.isEmpty())
            m_recent << s;
    }
}

void CKestrinApp::WriteRecentFileList()
{
    for (int i = 1; i <= 4; ++i)
        WriteProfileString(QStringLiteral("Recent File List"), QStringLiteral("File%1").arg(i), m_recent.value(i - 1));
}

void CKestrinApp::AddToRecentFileList(const QString& path)
{
    QString title = path;
    const int sep = qMax(title.lastIndexOf(QLatin1Char('\\')), title.lastIndexOf(QLatin1Char('/')));
    if (sep >= 0)
        title = title.mid(sep + 1);
    if (title.isEmpty())
        return;
    for (int i = int(m_recent.size()) - 1; i >= 0; --i)
        if (m_recent[i].compare(title, Qt::CaseInsensitive) == 0)
            m_recent.removeAt(i);
    m_recent.prepend(title);
    while (m_recent.size() > 4)
        m_recent.removeLast();
}

void CKestrinApp::ClearRecentFileList()
{
    m_recent.clear();
}

void CKestrinApp::OnRecentFile(int index)
{
    if (index < 0 || index >= m_recent.size())
        return;
    QDir::setCurrent(g_sWorkingDir);
    // The list holds job titles only (CJobDoc::SetTitle writes it), taken whole.
    const QString name = m_recent[index];
    if (m_pFrame && !m_jobTemplate.HasFactories()) {
        NotAvailable(ID_FILE_OPEN);
        return;
    }
    if (!OpenJobDocument(name))
        m_recent.removeAll(name);
}
