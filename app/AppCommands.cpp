// The application's commands: jobs and files, the catalogue, options, printers and the about
// box, and the document helpers other windows call.
#include "app/KestrinApp.h"
#include "catedit/CatalogBar.h"
#include "host/DatabaseNames.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "script/ScriptError.h"
#include "app/MainFrame.h"
#include "app/OptionDialogs.h"
#include "host/PrinterSettings.h"
#include "app/Splash.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <functional>
#include <memory>

// Binds the command numbers to their handlers and menu states, and carries the commands out. Work
// done by other modules is reached through the functions in m_slots, and an empty slot usually
// ends in a NotAvailable message. OpenDocumentFile sorts a name into an import, a catalogue or a
// job title, and jobs are opened and found through m_jobTemplate. OpenCatalog must close the job
// documents before it changes the catalogue; CatalogOpened then refreshes the menus, colours and
// catalogue bar that depend on it.
void CKestrinApp::RegisterCommands()
{
    OnCommand(ID_TIP_OF_THE_DAY, [this] { ShowTipOfTheDay(); });
    OnCommand(ID_TIP_OF_THE_DAY_2, [this] { ShowTipOfTheDay(); });
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnUpdate(ID_FILE_NEW, [](CCmdUI* ui) { ui->Enable(!g_bOnlyAllowOpen); });
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommand(ID_JOB_MANAGER, [this] { OnJobManager(); });
    OnCommand(ID_ORDER_LIST, [this] { OnOrderList(); });
    OnCommand(ID_EDIT_PLATES, [this] { OnEditPlates(); });
    OnCommand(ID_SET_SHOP_NUM, [this] { OnSetShopNum(); });
    OnCommand(ID_READ_ORDER, [this] { OnReadOrder(); });
    OnCommand(ID_READ_UPDATE, [this] { OnReadUpdate(); });
    OnCommand(ID_CATALOG_OPEN, [this] { OnCatalogOpen(); });
    OnCommand(ID_CATALOG_INFO, [this] { OnCatalogInfo(); });
    OnUpdate(ID_CATALOG_INFO, [](CCmdUI* ui) { ui->Enable(GetCatalog().IsOpen()); });
    OnCommand(ID_OPTIONS, [this] { OnOptions(); });
    OnCommand(ID_OPTIONS_FLOP, [this] { OnOptionsFlop(); });
    OnCommand(ID_OPTIONS_LANGUAGE, [this] { OnOptionsLanguage(); });
    OnCommand(ID_FILE_BACKUP, [this] { OnFileBackup(); });
    OnCommand(ID_CATALOG_COMPACT, [this] { OnCatalogCompact(); });
    OnCommand(ID_DEFAULT_PRINTER_SETUP, [this] { OnDefaultPrinterSetup(); });
    // The four printer numbers are consecutive, so one handler serves them and works out the
    // printer from the number.
    OnCommandRange(ID_PRINTER_1, ID_PRINTER_4, [this](UINT id) { OnPrinterSetup(id); });
    OnCommand(ID_BATCH_JOB, [this] { OnBatchJob(); });
    OnUpdate(ID_BATCH_JOB, [this](CCmdUI* ui) { ui->Enable(g_bBatchProcessing && !m_pBatchDialog); });
    OnCommand(ID_EMPTY_COMMAND, [] {});

    // Colour schemes and the "auto" switches.
    const struct { UINT id; int scheme; } schemes[] = {
        { ID_COLOR_FOREST, 0 }, { ID_COLOR_OCEAN, 1 }, { ID_COLOR_SUNSET, 2 }, { ID_COLOR_LAVENDER, 3 },
        { ID_COLOR_MOCCA, 4 }, { ID_COLOR_CATALOG, 1001 },
    };
    for (const auto& s : schemes) {
        // The handlers run long after this function has returned, so they capture a copy of the
        // number and not the loop's reference into the local table.
        const int scheme = s.scheme;
        OnCommand(s.id, [this, scheme] { ApplyScheme(scheme); });
        OnUpdate(s.id, [this, scheme](CCmdUI* ui) {
            ui->Enable(true);
            ui->SetCheck(m_nScheme == scheme);
        });
    }
    OnCommand(ID_COLOR_USER, [this] { OnColorUser(); });
    OnUpdate(ID_COLOR_USER, [this](CCmdUI* ui) {
        ui->Enable(true);
        ui->SetCheck(m_nScheme == 1000);
    });
    for (UINT id : { ID_AUTO_FRAME, ID_AUTO_POS, ID_AUTO_SIZE, ID_AUTO_BODEN }) {
        OnCommand(id, [this, id] {
            // The number selects both the global flag and the profile key it is kept under.
            // Turning automatic positioning on, for example, writes 1 under "133".
            bool* flag = id == ID_AUTO_FRAME ? &g_bAutoFrame : id == ID_AUTO_POS ? &g_bAutoPos
                       : id == ID_AUTO_SIZE ? &g_bAutoSize : &g_bAutoBoden;
            const int option = id == ID_AUTO_FRAME ? 136 : id == ID_AUTO_POS ? 133 : id == ID_AUTO_SIZE ? 134 : 10469;
            *flag = !*flag;
            WriteProfileInt(QStringLiteral("Program_Options"), QString::number(option), *flag ? 1 : 0);
            // Of the four switches, only the frames one makes the open jobs redraw at once.
            if (id == ID_AUTO_FRAME) {
                // Each job document's own update (its hook included).
                const QList<CDocument*> docs = m_jobTemplate.GetDocuments();
                for (CDocument* d : docs)
                    d->UpdateAllViews(nullptr, HINT_REDRAW_ALL, nullptr);
            }
        });
        OnUpdate(id, [this, id](CCmdUI* ui) { UpdateAutoSwitch(id, ui); });
    }

    // Print menus.
    OnCommandRange(ID_PRINT_MAIN_FIRST, ID_PRINT_MAIN_LAST, [this](UINT id) { OnPrintJobCommand(id, false); });
    OnCommandRange(ID_PREVIEW_MAIN_FIRST, ID_PREVIEW_MAIN_LAST, [this](UINT id) { OnPrintJobCommand(id, true); });
    OnCommandRange(ID_PRINT_CATALOG_FIRST, ID_PRINT_CATALOG_LAST, [this](UINT id) { OnPrintJobCommand(id, false); });
    OnCommandRange(ID_PREVIEW_CATALOG_FIRST, ID_PREVIEW_CATALOG_LAST, [this](UINT id) { OnPrintJobCommand(id, true); });
    // Each block covers ten numbers, and an item is enabled only while PrintMenuItem finds an
    // entry for its number.
    for (UINT first : { ID_PRINT_MAIN_FIRST, ID_PREVIEW_MAIN_FIRST, ID_PRINT_CATALOG_FIRST, ID_PREVIEW_CATALOG_FIRST })
        OnUpdateRange(first, first + 9, [this](CCmdUI* ui) { ui->Enable(PrintMenuItem(ui->m_nID) != nullptr); });

    // Recent jobs.
    OnCommandRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, [this](UINT id) { OnRecentFile(int(id - ID_FILE_MRU_FIRST)); });
    // The distance from the first number is the index into m_recent: with two recent jobs, items 0
    // and 1 are enabled and item 2 is not.
    OnUpdateRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST,
                  [this](CCmdUI* ui) { ui->Enable(int(ui->m_nID - ID_FILE_MRU_FIRST) < m_recent.size()); });
}

// Sets an automatic switch's check mark from its global flag and enables it as the machine
// settings allow. The first three default to 1, so they can be used unless the setting is 0.
bool CKestrinApp::UpdateAutoSwitch(UINT id, CCmdUI* ui)
{
    const QString config = QStringLiteral("Config");
    switch (id) {
    case ID_AUTO_FRAME:
        ui->Enable(GetMachineInt(config, QStringLiteral("AutoFrame"), 1) != 0);
        ui->SetCheck(g_bAutoFrame);
        break;
    case ID_AUTO_POS:
        ui->Enable(GetMachineInt(config, QStringLiteral("AutoPos"), 1) != 0);
        ui->SetCheck(g_bAutoPos);
        break;
    case ID_AUTO_SIZE:
        ui->Enable(GetMachineInt(config, QStringLiteral("AutoSize"), 1) != 0);
        ui->SetCheck(g_bAutoSize);
        break;
    default:
        // The end parts switch needs an open catalogue with linked parts, and is locked when
        // "Force AutoBoden" is not 0. IsOpen comes first, so a closed catalogue is not asked for
        // its parts.
        ui->Enable(GetCatalog().IsOpen() && GetCatalog().HasLinkedParts(false)
                   && GetMachineInt(config, QStringLiteral("Force AutoBoden"), 0) == 0);
        ui->SetCheck(g_bAutoBoden);
        break;
    }
    return true;
}

void CKestrinApp::NotAvailable(const QString& what)
{
    Ask(FormatStr(60110, what), QStringLiteral("Kestrin 3D Factory"), MB_OK | MB_ICONINFORMATION);
}

// The command's prompt text stands in the message as the name of what is not available.
void CKestrinApp::NotAvailable(UINT commandId)
{
    NotAvailable(CommandPrompt(commandId));
}

// --- documents -----------------------------------------------------------------------------------

bool CKestrinApp::IsFileName(const QString& name)
{
    // Both kinds of separator count, and a dot before the last one belongs to a folder: in
    // "C:\a.b\Job" the dot is at 4 and the separator at 6, so this is no file name.
    const int sep = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= sep)
        return false;
    // These three extensions make a file name without a look at the disk, so a file that does not
    // exist is still treated as one.
    const QString ext = name.mid(dot + 1).toLower();
    if (ext == QLatin1String("kuf") || ext == QLatin1String("kdb") || ext == QLatin1String("kdf"))
        return true;
    // Other names with a dot may be job titles: "Kitchen 2.5" is one unless a file of that name
    // exists.
    return QFileInfo(name).isFile();
}

// Takes a file name or a job title and returns the job's document. Null does not always mean
// failure: a kuf update and a kdb catalogue are dealt with here and leave no document to return.
CDocument* CKestrinApp::OpenDocumentFile(const QString& name)
{
    const int sep = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    QString title = name.mid(sep + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > sep ? name.mid(dot + 1).toLower() : QString();
    bool imported = false;
    if (IsFileName(name)) {
        if (ext == QLatin1String("kuf")) {
            // The cell editors are stored before the documents close; if a text is refused, the
            // update is not started.
            if (!CommitJobEdits())
                return nullptr;
            CloseAllDocuments();
            if (m_slots.importKUF)
                m_slots.importKUF(name);
            else
                NotAvailable(QDir::toNativeSeparators(name));
            return nullptr;
        }
        if (ext == QLatin1String("kdb")) {
            OpenCatalog(name, true);
            return nullptr;
        }
        if (ext != QLatin1String("kdf"))
            return nullptr;   // another file: nothing
        // The open jobs get the save hint before the import, which, unlike the kuf update, leaves
        // them open.
        UpdateAllDocuments(HINT_SAVE_CHANGES);
        if (!m_slots.importKDF) {
            NotAvailable(QDir::toNativeSeparators(name));
            return nullptr;
        }
        // From here on the job's title replaces the file name; an empty one from the import ends
        // in null below.
        title = m_slots.importKDF(name);
        imported = true;
    }
    if (title.trimmed().isEmpty())
        return nullptr;
    // This also brings the job's window to the front.
    if (CDocument* open = IsDocumentOpen(title)) {
        if (imported) {
            // The open job reads its sheets again and shows the one just imported (the newest).
            if (auto* job = dynamic_cast<CJobDoc*>(open))
                job->ReloadSheets();
            else
                open->UpdateAllViews(nullptr, HINT_NEW_SHEET, nullptr);
        }
        return open;
    }
    // Without the window factories no job window can be made, so the user gets a message instead.
    if (!m_jobTemplate.HasFactories()) {
        NotAvailable(ID_FILE_OPEN);
        return nullptr;
    }
    CDocument* doc = m_jobTemplate.OpenDocumentFile(title, g_bMaximizeOnOpen);
    // The recent list keeps only the job: "Villa::Sheet 2" is entered as "Villa".
    if (doc)
        AddToRecentFileList(title.section(QStringLiteral("::"), 0, 0));
    return doc;
}

namespace {

// The job's document: `open`, the one open already, or a new one that `read` opens through the
// template (CDocTemplate::OpenDocument, as File > New and Open; null when the job does not open).
// With the job window installed the document shows its window; until then it has none, as the
// frames come with the window's factories.
CDocument* ShowJobDocument(CDocTemplate& jobs, CDocument* open, const std::function<bool(CJobDoc&)>& read)
{
    if (open) {
        if (jobs.HasFactories())
            jobs.ShowDocument(open, g_bMaximizeOnOpen);
        return open;
    }
    return jobs.OpenDocument(new CJobDoc, [&](CDocument& doc) { return read(static_cast<CJobDoc&>(doc)); }, g_bMaximizeOnOpen);
}

} // namespace

// The sheet title counts only when the job is opened here; a job that is open already is shown as
// it stands.
CDocument* CKestrinApp::OpenJobDocument(const QString& jobTitle, const QString& sheetTitle)
{
    if (jobTitle.trimmed().isEmpty())
        return nullptr;
    return ShowJobDocument(m_jobTemplate, IsDocumentOpen(jobTitle), [&](CJobDoc& doc) { return doc.OpenJob(jobTitle, sheetTitle); });
}

// Unlike IsDocumentOpen, this only searches and activates no window.
CDocument* CKestrinApp::FindJobDocument(long jobID) const
{
    for (CDocument* d : m_jobTemplate.GetDocuments())
        if (d->GetJobID() == jobID)
            return d;
    return nullptr;
}

CDocument* CKestrinApp::OpenJobDocument(long jobID, long sheetID)
{
    if (jobID <= 0)
        return nullptr;
    // Remembered apart from the result, because only a document that was open before needs
    // GotoSheet; a new one gets the sheet through OpenJob. A sheet number of 0 or less leaves the
    // open job on its sheet.
    CDocument* open = FindJobDocument(jobID);
    CDocument* doc = ShowJobDocument(m_jobTemplate, open, [&](CJobDoc& job) { return job.OpenJob(int(jobID), int(sheetID)); });
    if (open && sheetID > 0)
        if (auto* job = dynamic_cast<CJobDoc*>(open))
            job->GotoSheet(int(sheetID));
    return doc;
}

// Finds the open document of a job by title, ignoring case, and activates its window if it has
// one, so a call is more than a query.
CDocument* CKestrinApp::IsDocumentOpen(const QString& title)
{
    QString t = title;
    const int sep = t.indexOf(QLatin1String("::"));
    // Only the part before "::" names the job. With the separator at position 0 that part would be
    // empty, so such a title is compared whole.
    if (sep > 0)
        t.truncate(sep);
    for (CDocument* d : m_jobTemplate.GetDocuments()) {
        if (d->GetJobTitle().compare(t, Qt::CaseInsensitive) != 0)
            continue;
        // A document can exist without a view or frame; it is returned all the same, with nothing
        // to activate.
        if (!d->GetViews().isEmpty())
            if (CMDIChildFrame* f = d->GetViews().first()->GetParentFrame())
                if (f->mdiArea())
                    f->mdiArea()->setActiveSubWindow(f);
        return d;
    }
    return nullptr;
}

void CKestrinApp::CloseDocument(long jobId)
{
    for (CDocument* d : m_jobTemplate.GetDocuments())
        if (d->GetJobID() == jobId) {
            // The search ends right after the close, since closing may change the list being
            // walked.
            d->OnCloseDocument();
            return;
        }
}

// Returns null when the active child window belongs to another template, so callers only get job
// documents.
CDocument* CKestrinApp::GetCurrentDocument() const
{
    if (!m_pFrame)
        return nullptr;
    CMDIChildFrame* child = m_pFrame->ActiveChildFrame();
    if (!child || child->GetDocTemplate() != &m_jobTemplate)
        return nullptr;
    return child->GetActiveDocument();
}

// The set is returned opened, and the caller owns it.
std::unique_ptr<CJobsSet> CKestrinApp::OpenJobs()
{
    auto set = std::make_unique<CJobsSet>();
    set->Open();
    return set;
}

std::unique_ptr<CSheetsSet> CKestrinApp::OpenSheets()
{
    auto set = std::make_unique<CSheetsSet>();
    set->Open();
    return set;
}

void CKestrinApp::UpdateAllDocuments(int hint)
{
    // A hint may make documents close, so the loop walks a copy and asks the template again before
    // each call; a pointer no longer listed there is not used.
    const QList<CDocument*> docs = m_jobTemplate.GetDocuments();
    for (CDocument* d : docs)
        if (m_jobTemplate.GetDocuments().contains(d))
            d->OnApplicationHint(hint);
}

void CKestrinApp::CloseAllDocuments()
{
    // The save hint must come first, while the documents still exist to act on it.
    UpdateAllDocuments(HINT_SAVE_CHANGES);
    m_jobTemplate.CloseAllDocuments();
}

// --- the catalogue -------------------------------------------------------------------------------

bool CKestrinApp::OpenCatalog(const QString& path, bool userChoice)
{
    // The flag has no effect on how the catalogue is opened.
    Q_UNUSED(userChoice);
    // A relative name (command line, drop) becomes absolute before it is split.
    const QString full = QFileInfo(path).absoluteFilePath();
    // A name that is no file, or a file that is no catalogue, is refused before anything closes:
    // the catalogue in use and its jobs stay, and the message names the file asked for and why,
    // not a file looked for beside it.
    if (!QFileInfo(full).isFile()) {
        Ask(FormatStr(60848, QDir::toNativeSeparators(full)), 1022, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!CCatalog::CheckFile(full))
        return false;
    // The job windows close with the catalogue: what their cell editors hold is stored first, as
    // when the program closes, and a text a sheet refuses stops the opening.
    if (!CommitJobEdits())
        return false;
    // Stays empty when no catalogue was open, and then a failed opening has none to bring back.
    const QString previous = GetCatalog().IsOpen() ? g_sDatabaseName : QString();
    // Holds the result for the file asked for: it stays false when the previous catalogue comes
    // back, and true when something fails in CatalogOpened after a successful opening.
    bool opened = false;
    try {
        CloseAllDocuments();
        GetCatalog().Close(true);
        if (m_pFrame && m_pFrame->CatalogBarWindow())
            m_pFrame->CatalogBarWindow()->ClearCatalog();
        const QFileInfo fi(full);
        // The jobs and production databases are found beside the catalogue, so the settings
        // name it while it opens; a failed opening puts the configured catalogue back, so that
        // the next start opens that one as before.
        const QString config = QStringLiteral("Config");
        const QString nameKey = QStringLiteral("Catalog Database Name");
        const QString pathKey = QStringLiteral("Catalog Database Path");
        const QString openKey = QStringLiteral("Open Catalog");
        // The names are read before anything is written, so that a value that was absent can be
        // told from an empty one or a 0, and is removed again instead of being written.
        const QStringList present = GetMachineValueNames(config);
        const bool hadName = present.contains(nameKey, Qt::CaseInsensitive);
        const bool hadPath = present.contains(pathKey, Qt::CaseInsensitive);
        const bool hadOpen = present.contains(openKey, Qt::CaseInsensitive);
        const QString oldName = GetMachineString(config, nameKey, QString());
        const QString oldPath = GetMachineString(config, pathKey, QString());
        const DWORD oldOpen = GetMachineInt(config, openKey, 0);
        // Puts the three settings back as they were and takes g_sDatabaseName from them again. It
        // can run more than once, as the old values are only read.
        const auto restoreSettings = [&] {
            const auto restoreText = [&](const QString& key, bool had, const QString& value) {
                if (had)
                    WriteMachineString(config, key, value);
                else
                    RemoveMachineValue(config, key);
            };
            restoreText(nameKey, hadName, oldName);
            restoreText(pathKey, hadPath, oldPath);
            if (hadOpen)
                WriteMachineInt(config, openKey, oldOpen);
            else
                RemoveMachineValue(config, openKey);
            // The catalogue named again is the one the next opening looks for.
            g_sDatabaseName = GetCatalogDatabaseName();
        };
        // The settings keep file name and folder apart: "/data/Main.kdb" is stored as "Main.kdb"
        // and "/data".
        WriteMachineString(config, nameKey, fi.fileName());
        WriteMachineString(config, pathKey, QDir::toNativeSeparators(fi.absolutePath()));
        RenameKDBs();
        opened = GetCatalog().Open(full);
        if (!opened) {
            // The settings go back before the previous catalogue is opened, because its jobs and
            // production databases are looked for through them.
            restoreSettings();
            // The catalogue that was in use comes back (the failed one has said why).
            if (!previous.isEmpty()) {
                // The menus, colours and bar are refreshed only if the previous catalogue does
                // open; otherwise the settings are put back once more, whatever that attempt may
                // have changed.
                if (GetCatalog().Open(previous))
                    CatalogOpened();
                else
                    restoreSettings();
            }
        } else {
            CatalogOpened();
        }
    } catch (const std::exception& e) {
        ShowCommandFailure(ExceptionText(e));
    }
    return opened;
}

// Brings everything that depends on the catalogue up to date, after a new opening as well as after
// a return to the previous one. The colours come before the bar is filled, so its contents appear
// in the right scheme.
void CKestrinApp::CatalogOpened()
{
    if (m_slots.installFilterMenus)
        m_slots.installFilterMenus();
    if (m_pFrame) {
        // Each menu gets a print block and a preview block from the same kind of print job: the
        // main menu's first submenu the main ones, its third the catalogue's, and the job menu's
        // first the job's.
        InstallPrintMenus(m_mainMenu.GetSubMenu(0), ID_PRINT_MAIN_FIRST, PRINTJOB_MAIN);
        InstallPrintMenus(m_mainMenu.GetSubMenu(0), ID_PREVIEW_MAIN_FIRST, PRINTJOB_MAIN);
        InstallPrintMenus(m_mainMenu.GetSubMenu(2), ID_PRINT_CATALOG_FIRST, PRINTJOB_CATALOG);
        InstallPrintMenus(m_mainMenu.GetSubMenu(2), ID_PREVIEW_CATALOG_FIRST, PRINTJOB_CATALOG);
        InstallPrintMenus(m_jobMenu.GetSubMenu(0), ID_PRINT_JOB_FIRST, PRINTJOB_JOB);
        InstallPrintMenus(m_jobMenu.GetSubMenu(0), ID_PREVIEW_JOB_FIRST, PRINTJOB_JOB);
        m_pFrame->DrawMenuBar();
    }
    // Scheme 1001 takes its colours from the catalogue, so they must be read again from the new
    // one.
    if (m_nScheme == 1001)
        ApplyScheme(1001);
    if (m_pFrame && m_pFrame->CatalogBarWindow())
        m_pFrame->CatalogBarWindow()->FillCatalog();
}

// --- commands ------------------------------------------------------------------------------------

void CKestrinApp::OnFileNew()
{
    if (!m_jobTemplate.HasFactories()) {
        NotAvailable(ID_FILE_NEW);
        return;
    }
    // The empty title asks the template for a new job instead of a stored one.
    m_jobTemplate.OpenDocumentFile(QString(), g_bMaximizeOnOpen);
}

// Goes to the job manager if the program is set to use it; otherwise the slot returns the chosen
// title, and an empty one opens nothing.
void CKestrinApp::OnFileOpen()
{
    if (g_bUseJobManager) {
        OnJobManager();
        return;
    }
    if (!m_slots.openJob) {
        NotAvailable(ID_FILE_OPEN);
        return;
    }
    const QString title = m_slots.openJob();
    if (!title.isEmpty())
        OpenJobDocument(title);
}

void CKestrinApp::OnJobManager()
{
    CHookText text{ QString() };
    // Only a positive hook result replaces the built-in job manager; 0 and negative results still
    // open it.
    if (CallHook(QStringLiteral("JobManager"), 0, text.Record()) <= 0)
        RunSlot(m_slots.jobManager, ID_JOB_MANAGER);
}

// Runs a module's function if it is installed, or else tells the user that the command is not
// available.
void CKestrinApp::RunSlot(const std::function<void()>& slot, UINT commandId)
{
    if (slot)
        slot();
    else
        NotAvailable(commandId);
}

void CKestrinApp::OnOrderList()
{
    CHookText text{ QString() };
    // Here only 0 leads to the built-in list. A hook result of -1 suppresses it, although the same
    // result would still open the job manager.
    if (CallHook(QStringLiteral("OnOrderList"), 0, text.Record()) == 0)
        RunSlot(m_slots.orderList, ID_ORDER_LIST);
}

void CKestrinApp::OnEditPlates()
{
    // A result other than 0, negative ones included, means the hook has taken over, as with the
    // order list.
    if (CallHook(QStringLiteral("EditPlates"), 0, nullptr) == 0)
        RunSlot(m_slots.plateStock, ID_EDIT_PLATES);
}

void CKestrinApp::OnSetShopNum()
{
    RunSlot(m_slots.shopNumber, ID_SET_SHOP_NUM);
}

void CKestrinApp::OnBatchJob()
{
    if (!g_bBatchProcessing)
        return;
    if (m_pBatchDialog) {
        delete m_pBatchDialog;
        return;
    }
    if (!m_slots.batchDialog) {
        NotAvailable(ID_BATCH_JOB);
        return;
    }
    m_pBatchDialog = m_slots.batchDialog();
    if (m_pBatchDialog)
        m_pBatchDialog->show();
}

void CKestrinApp::OnReadOrder()
{
    // The configured folder is only the starting point; after a choice the dialog opens in the
    // folder last used.
    if (m_sKdfFolder.isEmpty())
        m_sKdfFolder = GetMachineString(QStringLiteral("Config"), QStringLiteral("KDF Path"));
    const QString path = GetUI()->OpenFileDialog(QStringLiteral("kdf"), _str(1023), m_sKdfFolder, true);
    if (path.isEmpty())
        return;
    m_sKdfFolder = QFileInfo(path).absolutePath();
    const DWORD recalc = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Recalc after Import"), 1);
    CDocument* doc = OpenDocumentFile(path);
    // The lowest two bits choose the recalculation: 1, the default, passes false and true, 2
    // passes true and false, 3 passes true twice, and 4 starts none. A failed import has no
    // document and is skipped.
    if (doc && (recalc & 3) && m_slots.recalcSheet)
        m_slots.recalcSheet(doc, (recalc & 2) != 0, (recalc & 1) != 0);
}

void CKestrinApp::OnReadUpdate()
{
    if (m_sKufFolder.isEmpty())
        m_sKufFolder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), QString());
    const QString path = GetUI()->OpenFileDialog(QStringLiteral("kuf"), _str(210), m_sKufFolder, true);
    if (path.isEmpty())
        return;
    m_sKufFolder = QFileInfo(path).absolutePath();
    // The result is not needed, as a kuf file gives no document.
    OpenDocumentFile(path);
}

void CKestrinApp::OnCatalogOpen()
{
    // The dialog starts beside the catalogue last named, or beside the configured one if there is
    // no name yet.
    const QString folder = QFileInfo(g_sDatabaseName.isEmpty() ? GetCatalogDatabaseName() : g_sDatabaseName).absolutePath();
    const QString path = GetUI()->OpenFileDialog(QStringLiteral("kdb"), _str(10263), folder, true);
    if (path.isEmpty())
        return;
    // The recent jobs are those of the catalogue in use: a refused opening keeps both.
    if (OpenCatalog(path, true))
        ClearRecentFileList();
}

void CKestrinApp::OnCatalogInfo()
{
    CCatalogView* bar = GetCatalogView();
    // The catalogue view carries out the command; the message appears if there is no view or it
    // does not take the command.
    if (!bar || !bar->OnCmdMsg(ID_CATALOG_INFO, nullptr))
        NotAvailable(ID_CATALOG_INFO);
}

void CKestrinApp::OnOptions()
{
    COptionsDlg dlg(m_pFrame.get());
    dlg.DoModal();
}

void CKestrinApp::OnOptionsFlop()
{
    CNestingOptionsDlg dlg(m_pFrame.get());
    dlg.DoModal();
}

void CKestrinApp::OnOptionsLanguage()
{
    CChooseLanguageDlg dlg(m_pFrame.get());
    if (dlg.DoModal() == IDOK)
        Ask(1320, 1321, MB_OK | MB_ICONINFORMATION);   // a note, not an error
}

void CKestrinApp::OnColorUser()
{
    // The stored user colours come into force before the dialog opens, which also sets the scheme
    // to 1000. Only OK writes colours back to the profile.
    SetUserColors();
    CUserColorsDlg dlg(m_pFrame.get());
    if (dlg.DoModal() == IDOK)
        SaveUserColors();
}

void CKestrinApp::OnAppAbout()
{
    CAboutDlg dlg(m_pFrame.get());
    dlg.DoModal();
}

void CKestrinApp::ShowTipOfTheDay()
{
    CTipsDlg dlg(m_pFrame.get());
    dlg.DoModal();
}

void CKestrinApp::SetupPurpose(int type)
{
    // The settings are saved under the purpose's name only when the setup reports success.
    if (PrinterPurpose(type).Setup(m_pFrame.get()))
        PrinterPurpose(type).Save(PrinterPurposeName(type));
}

void CKestrinApp::OnDefaultPrinterSetup()
{
    // Purpose 0 is the default printer; the numbered printers have 1 to 4.
    SetupPurpose(0);
}

void CKestrinApp::OnPrinterSetup(UINT id)
{
    // ID_PRINTER_3 is 10400, so 10400 - 10398 + 1 gives purpose 3.
    const int type = int(id - ID_PRINTER_1) + 1;
    if (type >= 1 && type <= 4)
        SetupPurpose(type);
}
