// The catalogue object: opening and closing, global script variables, linked parts.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "catalog/DbStructure.h"
#include "host/CatalogView.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "jobs/JobsDatabase.h"
#include "jobs/RemoteDataHost.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbLinks.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbStructureCalls.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

bool g_bUpdateLangFields = false;

namespace {
int g_keyState = -1;

// Switches the remote-data mode off and lets go of its module.
void ResetRemote()
{
    UninstallRemoteData();
}
} // namespace

std::function<int(const QString&, intptr_t, void*)>& CatalogHookFn()
{
    static std::function<int(const QString&, intptr_t, void*)> fn = [](const QString& e, intptr_t n, void* p) {
        return CallHook(e, n, p);
    };
    return fn;
}

static int KeyState()
{
    if (g_keyState >= 0)
        return g_keyState;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || g_bCommandLineMode)
        return 0;
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    return (m & Qt::ControlModifier ? 1 : 0) | (m & Qt::ShiftModifier ? 2 : 0);
}

bool IsCtrlDown() { return (KeyState() & 1) != 0; }
bool IsCtrlShiftDown() { return (KeyState() & 3) == 3; }
bool IsShiftDown() { return (KeyState() & 2) != 0; }
void SetKeyStateOverride(int state) { g_keyState = state; }

CCatalog& GetCatalog()
{
    static CCatalog catalog;
    return catalog;
}

CCatalog::CCatalog() = default;

CCatalog::~CCatalog()
{
    if (m_db)
        Close(false);
}

bool CCatalog::CallFailed(const CDbException& error)
{
    if (m_nCallDepth > 0)
        return false;
    m_sDamage = FormatStr(60151, error.Text());
    ReportError(m_sDamage);
    return true;
}

bool CCatalog::IsOpen() const
{
    return m_db && m_db->IsOpen();
}

bool CCatalog::CheckFile(const QString& path)
{
    if (path.isEmpty() || IsServerDatabaseName(path))
        return true;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QString reason;
    QStringList damage;
    try {
        CDbConnection db;
        OpenDatabaseToRead(db, path);
        if (!db.TableExists(QStringLiteral("Teile")))
            reason = _str(60910);
        else
            damage = DbQuickCheck(db);
    } catch (const CDbException& e) {
        // The file engine's own code for a damaged file: the damage message, as the check gives it.
        constexpr int kEngineDamaged = 11;
        if ((e.EngineCode() & 0xFF) == kEngineDamaged)
            damage << e.Text();
        else
            reason = e.Text();
    }
    if (!damage.isEmpty()) {
        Ask(FormatStr(60150, shown, DbFindingsText(damage)), 1371, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!reason.isEmpty()) {
        Ask(FormatStr(1359, shown, reason), 1022, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// A jobs, production or invoice file that the engine cannot read (no database at all, say) is
// named with the engine's reason before anything is checked or linked, as a catalogue that is
// none is.
static bool CheckDataFile(const QString& path)
{
    const QString unreadable = UnreadableDatabase(path);
    if (unreadable.isEmpty())
        return true;
    Ask(unreadable, 1022, MB_OK | MB_ICONERROR);
    return false;
}

// A folder without a jobs or production database yet (a new shop folder holding only the
// catalogue) gets them from their structure descriptions before they are checked or linked; one
// that holds tables stays as it is. One that cannot be made is named with the reason.
static bool CreateDataFiles(const QString& jobs, const QString& prod)
{
    try {
        EnsureDatabase(jobs, QStringLiteral("jobs.sql"));
        EnsureDatabase(prod, QStringLiteral("prod.sql"));
    } catch (const CDbException& e) {
        Ask(e.Text(), 1022, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// An invoice database that holds no table yet gets it from its structure description (a missing
// one is the installation's to make); one that cannot be made is named, and the catalogue opens
// without it.
static bool FillInvoiceFile(const QString& invoices)
{
    try {
        EnsureDatabase(invoices, QStringLiteral("invoices.sql"), EDbWhenMissing::Leave);
    } catch (const CDbException& e) {
        Ask(e.Text(), 1022, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool CCatalog::Open(const QString& path)
{
    // A refused second open must leave the open catalogue and every global as they are.
    if (IsOpen())
        return false;
    g_sDatabaseName = path;
    // The connections' session files lie beside the jobs database, which the production run and
    // the invoices write together with their own: their commits span both files whole, also
    // where the catalogue's folder takes no file or the jobs database lies elsewhere.
    const QString jobsFile = GetJobsDatabaseName();
    DbSetSessionFolder(jobsFile.isEmpty() || IsServerDatabaseName(jobsFile) ? QString() : QFileInfo(jobsFile).absolutePath());
    // A file that is no catalogue is refused before any database is checked, upgraded or linked:
    // it stays as it was, and the message is about it, not about a file looked for beside it.
    if (!CheckFile(path))
        return false;
    const QString connect = QStringLiteral(";PWD=") + GetCatalogPassword();
    CWaitCursor wait;

    g_bUpdateLangFields = IsCtrlShiftDown() || GetMachineInt("Config", "Update Language Fields", 0) != 0;
    const QString invoicePath = GetInvoiceDatabaseName();
    g_bInvoiceDB = DatabaseExists(invoicePath);
    WriteMachineInt("Config", "Open Catalog", 0);
    WriteMachineString("Config", "Version", "1.109");

    const QString jobs = GetJobsDatabaseName();
    const QString prod = GetProdDatabaseName();
    if (!CheckDataFile(jobs) || !CheckDataFile(prod) || !CreateDataFiles(jobs, prod))
        return false;
    // An invoice database the engine cannot read is named the same way; the catalogue and the
    // jobs open without it (nothing is checked or linked in it), and the invoice module names it
    // again when it is used. One of 0 bytes gets its tables as the jobs file does.
    const bool invoices = g_bInvoiceDB && CheckDataFile(invoicePath) && FillInvoiceFile(invoicePath);
    // Structure checks; a failed one stops before anything is linked or opened.
    if (!VerifyDatabase(g_sDatabaseName, connect, "RiduVez") || !VerifyDatabase(jobs, QString(), "Jobs")
        || !VerifyDatabase(prod, QString(), "Prod")
        || (invoices && !VerifyDatabase(invoicePath, QString(), "Invoices")))
        return false;

    try {
        for (const char* t : {"Sheet_Data", "Sheets", "Jobs", "Orders"})
            SetLink(prod, jobs, QLatin1String(t));
        SetLink(prod, g_sDatabaseName, "Accessories");
        if (invoices)
            for (const char* t : {"Jobs", "Sheets", "Sheet_Data"})
                SetLink(invoicePath, jobs, QLatin1String(t));
    } catch (const CDbException& e) {
        Ask(e.Text(), 1371, MB_ICONERROR);
        return false;
    }

    ResetRemote();
    QString setName;
    try {
        m_db = std::make_unique<CDbConnection>();
        m_db->Open(g_sDatabaseName, false, connect);
        // A program that ends with the catalogue open closes it before its databases go.
        m_db->SetSessionEndHandler([this] { Close(false); });

        g_sCatalogLang = GetMachineString("Config", "Catalog Language", g_sLang).toUpper();
        if (!m_db->CheckColumn("Teile", MakeLangField("Bez")))
            g_sCatalogLang = QStringLiteral("DEU");

        setName = "CPartInfo";
        m_parts = std::make_unique<CPartInfo>();
        m_parts->Open();
        setName = "CDruckSet";
        m_druck = std::make_unique<CDruckSet>();
        m_druck->Open();
        setName = "CAufmassSet";
        m_aufmass = std::make_unique<CAufmassSet>();
        m_aufmass->Open();
        setName = "CFramesSet";
        m_frames = std::make_unique<CFramesSet>();
        m_frames->Open();
        setName = "CLinkedPartsSet";
        HasLinkedParts(true);
        setName = "CIsolierSet";
        m_isolier = std::make_unique<CIsolierSet>();
        m_isolier->Open();
        setName = "CTeileFelder";
        m_captions = std::make_unique<CTeileFelder>();
        m_captions->Open();
        setName = "CMaterialSet";
        m_material = std::make_unique<CMaterialSet>();
        m_material->Open();
        setName = "CRulesSet";
        for (auto [slot, prop] : {std::pair{&m_roundRules, "Druckstufe_Rund"}, std::pair{&m_pipeRules, "Druckstufe_Rohr"}}) {
            auto rules = std::make_unique<CRulesSet>();
            rules->m_strFilter = QStringLiteral("DruckstufeID = ?");
            rules->m_params = {qlonglong(GetDefaultID(QLatin1String(prop)))};
            rules->Open();
            if (!rules->IsEOF())
                *slot = std::move(rules);
        }
        setName = "CThicknessSet";
        m_thickness = std::make_unique<CThicknessSet>();
        m_thickness->Open();
        setName = "CMachinesSet";
        m_machines = std::make_unique<CMachinesSet>();
        m_machines->Open();
        setName.clear();
        WriteMachineInt("Config", "Open Catalog", 1);
    } catch (const CDbException& e) {
        QString text = e.Text();
        if (!setName.isEmpty())
            text += QStringLiteral(" (") + setName + QLatin1Char(')');
        const bool fileOpened = m_db && m_db->IsOpen();
        Ask(FormatStr(1359, g_sDatabaseName, text), 1022, MB_ICONERROR);
        if (fileOpened) {
            Close(true);
        } else {
            CloseSets();
            m_db.reset();
        }
        return false;
    }

    // Globals.
    g_nCompanyID = 0;
    try {
        CDbConnection jdb;
        jdb.Open(jobs);
        g_nCompanyID = quint32(jdb.SelectValue(QStringLiteral("SELECT CompanyID FROM UniqueIDs")).toLongLong());
    } catch (const CDbException&) {
        g_nCompanyID = 0;
    }
    g_nDefaultMachineID = int(GetDefaultID("Default_Machine"));
    g_bOnlyAllowOpen = GetMachineInt("Config", "Only Allow Open", 0) != 0;

    SetScriptLibrarySource(this);
    SetScriptGlobalsSource(this);
    SetScriptCatalog(this);
    CatalogHookFn()(QStringLiteral("OpenCatalog"), 0, m_db.get());
    WriteMachineInt("Config", "Open Catalog", 1);
    // The remote-data mode, when the installation names its module.
    InstallRemoteData();
    return true;
}

void CCatalog::CloseSets()
{
    DropCaches();
    m_frames.reset();
    m_parts.reset();
    m_druck.reset();
    m_aufmass.reset();
    m_linked.reset();
    m_rules.reset();
    m_roundRules.reset();
    m_pipeRules.reset();
    m_captions.reset();
    m_isolier.reset();
    m_material.reset();
    m_thickness.reset();
    m_machines.reset();
}

void CCatalog::Close(bool clearBar)
{
    CatalogHookFn()(QStringLiteral("CloseCatalog"), 0, m_db.get());
    // The catalogue bar lets go of its record sets, and its editors offer unsaved changes for
    // saving, while the file is still open; a bar left filled by a closing without it empties
    // also when nothing is open any more.
    if (clearBar)
        if (CCatalogView* bar = GetCatalogView())
            bar->ClearCatalog();
    if (!m_db)
        return;
    if (GetScriptLibrarySource() == this)
        SetScriptLibrarySource(nullptr);
    if (GetScriptGlobalsSource() == this)
        SetScriptGlobalsSource(nullptr);
    if (GetScriptCatalog() == this)
        SetScriptCatalog(nullptr);
    CloseSets();
    m_db->Close();
    m_db.reset();
    m_values.clear();
    m_curAufmass = -1;
    m_curDruck = -1;
    m_curDhk = 0;
    m_haveCurRules = false;
    for (QString& t : m_tags)
        t.clear();
    ResetRemote();
    g_sDatabaseName.clear();
    ResetCatalogPassword();
}

bool CCatalog::ReOpen()
{
    // The password cache is filled again by the opening from the same settings.
    const QString path = g_sDatabaseName;
    Close(true);
    return Open(path);
}

bool CCatalog::SetGlobalVars(CEval& eval)
{
    if (!IsOpen())
        return false;
    try {
        ApplyGlobals(eval);
    } catch (const CDbException&) {
        return false;
    }
    return true;
}

bool CCatalog::FindLibrary(const QString& name, QString& body)
{
    if (!IsOpen())
        return false;
    const CDbRows rows = m_db->Select(
        QStringLiteral("SELECT Body FROM Scripts WHERE Library = ? ORDER BY rowid LIMIT 1"), {name});
    if (rows.IsEmpty())
        return false;
    body = rows.Value(0, 0).toString();
    return true;
}

bool CCatalog::HasLinkedParts(bool refresh)
{
    if (!refresh)
        return m_linked != nullptr;
    try {
        if (m_linked)
            m_linked->Requery();
        else {
            m_linked = std::make_unique<CLinkedPartsSet>();
            m_linked->Open();
        }
        if (m_linked->IsEOF()) {
            m_linked.reset();
            // For this run only: the user's option stays as stored.
            g_bAutoBoden = false;
        }
    } catch (const CDbException&) {
        m_linked.reset();
    }
    return m_linked != nullptr;
}

bool CCatalog::IsLinkedPartID(long teileID)
try {
    CATALOG_CALL;
    if (!m_linked)
        return false;
    // Asked for every row a label is made for: the answer is kept while the file is unchanged.
    QHash<long, bool>* known = CachesValid() ? &Caches().linkedParts : nullptr;
    if (known)
        if (const auto hit = known->constFind(teileID); hit != known->constEnd())
            return *hit;
    const bool linked = m_linked->FindFirst(QStringLiteral("TeileID = ?"), {qlonglong(teileID)});
    if (known)
        known->insert(teileID, linked);
    return linked;
} CATALOG_FAILED(return false)

long CCatalog::GetLinkedPartID(long verbindID)
try {
    CATALOG_CALL;
    if (m_linked && m_linked->FindFirst(QStringLiteral("VerbindID = ?"), {qlonglong(verbindID)}))
        return m_linked->m_TeileID;
    return -1;
} CATALOG_FAILED(return -1)
