// Print modules loaded, checked, set up and asked for pages; the print databases and the page
// walk of a print run.
#include "jobs/PrintLibrary.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/PrintRun.h"
#include "host/ProgressDlg.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "jobs/JobsDatabase.h"
#include "platform/Language.h"
#include "platform/DrawSurface.h"
#include "platform/Module.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

// The module of a kind: the label module for label print runs, the report module otherwise.
QString ModuleOfKind(int kind)
{
    return kind == PRINTJOB_LABELS ? QStringLiteral("Labelpress") : QStringLiteral("Rapportor");
}

// The module's own error text shown with the module and its parameters; on a screen page (a
// preview painting) the box waits until the painting is over. A run the user stopped in the
// progress window is no failure of the module: its text alone says what was stopped.
void ShowModuleError(UINT textId, const QString& name, const QString& params, const QString& error, int page = 0,
                     bool afterPainting = false)
{
    const bool stopped = CWaitProgress::Stopping();
    const QString text = stopped ? error : FormatStr(textId, name, params, error, page);
    const UINT style = MB_OK | (stopped ? MB_ICONINFORMATION : MB_ICONWARNING);
    if (afterPainting && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [text, style] { Ask(text, QString(), style); });
    else
        Ask(text, QString(), style);
}

} // namespace

// --- loading -------------------------------------------------------------------------------------

CPrintLibrary::CPrintLibrary(int kind, const QString& reportID, const QString& params, const QString& title)
{
    // The title goes into the module's option text between double quotes: it loses every "&"
    // and every '"' (which would end the option early).
    m_sTitle = title;
    m_sTitle.remove(QLatin1Char('&'));
    m_sTitle.remove(QLatin1Char('"'));
    m_sParams = QStringLiteral("#%1 %2 /&\"%3\"").arg(reportID, params, m_sTitle);
    Load(ModuleOfKind(kind));
    if (CheckVersion())
        Init();
}

CPrintLibrary::CPrintLibrary(const QString& command, CDbRecordset* source)
{
    // "<name> <parameters>", or without a blank "<name>/<parameters>"; the separator stays.
    int at = command.indexOf(QLatin1Char(' '));
    if (at < 0)
        at = command.indexOf(QLatin1Char('/'));
    QString name = at < 0 ? command : command.left(at);
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    m_sParams = at < 0 ? QString() : command.mid(at);
    Load(name);
    if (!CheckVersion())
        return;
    if (source && source->GetConnection() && source->GetConnection()->IsOpen()) {
        // Rows of its own on the source's file, read-only: the module only reads them.
        try {
            m_pRowsDb = std::make_unique<CDbConnection>();
            m_pRowsDb->Open(source->GetConnection()->GetName(), true);
            auto rows = std::make_unique<CDbRecordset>(m_pRowsDb.get());
            rows->m_strFilter = source->m_strFilter;
            rows->m_params = source->m_params;
            rows->m_strSort = source->m_strSort;
            rows->Open(CDbRecordset::dbOpenDynaset, source->GetSource(), CDbRecordset::dbReadOnly);
            m_pRows = rows.release();
            m_bOwnRows = true;
        } catch (const CDbException& e) {
            ShowModuleError(60300, m_sName, m_sParams, e.Text());
            FreeModule();
            return;
        }
    }
    Init();
}

CPrintLibrary::~CPrintLibrary()
{
    FreeModule();
    if (m_bOwnRows) {
        try {
            if (m_pRows->IsOpen())
                m_pRows->Close();
        } catch (...) {
            // Only the module's read-only copy of the rows: closing it loses nothing; destructors don't throw.
        }
        delete m_pRows;
    }
    m_pRows = nullptr;
    m_pRowsDb.reset();
}

void CPrintLibrary::Load(const QString& name)
{
    m_pModule = std::make_unique<CModule>();
    const bool loaded = m_pModule->Load(name);
    m_sName = QFileInfo(m_pModule->Path()).fileName();
    if (m_sName.isEmpty())
        m_sName = name;
    if (!loaded)
        m_pModule.reset();
}

void CPrintLibrary::FreeModule()
{
    // The module stays loaded (platform/Module.h): the last library of a run lets it delete its
    // jobs, which their rows no longer back.
    if (m_pModule && m_pModule->SoleHolder())
        if (auto exitModule = m_pModule->ResolveAs<PRINT_EXITMODULE>("ExitModule"))
            exitModule();
    m_pModule.reset();
}

bool CPrintLibrary::IsLoaded() const
{
    return m_pModule && m_pModule->IsLoaded();
}

template<class F> F CPrintLibrary::Entry(const char* name) const
{
    return IsLoaded() ? m_pModule->ResolveAs<F>(name) : nullptr;
}

bool CPrintLibrary::CheckVersion()
{
    if (!IsLoaded()) {
        Ask(FormatStr(1365, m_sName), QString(), MB_OK);
        return false;
    }
    int version = 0;
    if (auto getVersion = Entry<PRINT_GETDLLVERSION>("GetDllVersion")) {
        try {
            version = getVersion();
        } catch (...) {
            version = 0;
        }
    }
    if (version >= PRINT_MODULE_VERSION)
        return true;
    Ask(FormatStr(1364, QString::number(version / 100.0, 'f', 2), m_sName,
                  QString::number(PRINT_MODULE_VERSION / 100.0, 'f', 2)),
        QString(), MB_OK);
    FreeModule();
    return false;
}

// --- the module's steps --------------------------------------------------------------------------

bool CPrintLibrary::Init()
{
    if (m_bInit)
        return true;
    if (!IsLoaded())
        return false;
    if (!m_pRows && g_pPrintDatabase) {
        // An unopened set on the print database: the module opens it with its own query.
        m_pRows = new CDbRecordset(g_pPrintDatabase);
        m_bOwnRows = true;
    }
    auto init = Entry<PRINT_INITLIBRARY>("InitLibrary");
    if (!init)
        return false;
    try {
        m_nJob = init(&m_sParams, g_nPrintJobID, g_nPrintSheetID, g_nPrintOrderNo, m_pRows, g_pPrintJobsSheets);
    } catch (...) {
        m_nJob = -1;
    }
    if (ReportError())
        return false;
    if (m_nJob < 0) {
        // A module that failed without a word.
        Ask(FormatStr(60306, m_sName), QString(), MB_OK | MB_ICONWARNING);
        FreeModule();
        return false;
    }
    m_bInit = true;
    return true;
}

bool CPrintLibrary::ReportError(int page, bool afterPainting)
{
    if (!IsLoaded())
        return false;
    auto errString = Entry<PRINT_GETERRSTRING>("GetErrString");
    if (!errString)
        return false;
    QString text;
    try {
        errString(&text);
    } catch (...) {
        return false;
    }
    if (text.isEmpty())
        return false;
    const UINT id = !m_bInit ? 60300 : page > 0 ? 60301 : 60307;
    ShowModuleError(id, m_sName, m_sParams, text, page, afterPainting);
    FreeModule();
    return true;
}

int CPrintLibrary::GetPages()
{
    if (m_nPages != -1)
        return m_nPages;
    m_nPages = 0;
    if (!Init())
        return 0;
    if (auto pages = Entry<PRINT_GETPAGES>("GetPages")) {
        try {
            m_nPages = pages(m_nJob);
        } catch (...) {
            m_nPages = 0;
        }
        if (ReportError())
            m_nPages = 0;
    }
    return m_nPages;
}

bool CPrintLibrary::PrintPage(CDrawSurface* dc, int page, const KRect* area)
{
    if (!Init())
        return false;
    auto printPage = Entry<PRINT_PRINTPAGE>("PrintPage");
    if (!printPage)
        return false;
    int drawn = 0;
    try {
        drawn = printPage(m_nJob, dc, page, area);
    } catch (...) {
        drawn = 0;
    }
    return !ReportError(page, dc && dc->IsPreview()) && drawn != 0;
}

// --- the print databases -------------------------------------------------------------------------

bool OpenPrintDatabases()
{
    ClosePrintDatabases();
    try {
        // The jobs tables are read through the production file's links.
        const QString prod = GetProdDatabaseName();
        LinkJobsTables(prod, GetJobsDatabaseName());
        g_pPrintDatabase = new CDbConnection;
        g_pPrintDatabase->Open(prod, true);
        if (g_nPrintSheetID > 0) {
            CWaitCursor wait;
            g_pPrintJobsSheets = new CDbRecordset(g_pPrintDatabase);
            g_pPrintJobsSheets->m_strFilter = QStringLiteral("SheetID = ?");
            g_pPrintJobsSheets->m_params = { g_nPrintSheetID };
            g_pPrintJobsSheets->Open(CDbRecordset::dbOpenDynaset,
                                     QStringLiteral("SELECT Jobs.*, Sheets.* FROM Sheets INNER JOIN Jobs "
                                                    "ON Sheets.JobID = Jobs.JobID"),
                                     CDbRecordset::dbReadOnly);
        }
    } catch (const CDbException& e) {
        Ask(FormatStr(60302, e.Text()), 10105, MB_OK | MB_ICONWARNING);
        ClosePrintDatabases();
        return false;
    }
    return true;
}

void ClosePrintDatabases()
{
    try {
        if (g_pPrintJobsSheets && g_pPrintJobsSheets->IsOpen())
            g_pPrintJobsSheets->Close();
    } catch (...) {
        // Closing at the end of the program or of a print run: nothing of the file is left to report.
    }
    delete g_pPrintJobsSheets;
    g_pPrintJobsSheets = nullptr;
    try {
        if (g_pPrintDatabase)
            g_pPrintDatabase->Close();
    } catch (...) {
        // Closing at the end of the program or of a print run: nothing of the file is left to report.
    }
    delete g_pPrintDatabase;
    g_pPrintDatabase = nullptr;
}

// --- print runs ----------------------------------------------------------------------------------

int BuildPrintjobList(int type, CPrintLibraryList& list, int* jobCount)
{
    ClearPrintjobList(list);
    int total = 0;
    int found = 0;
    try {
        CCatalog& catalog = GetCatalog();
        CPrintJobsSet jobs(catalog.IsOpen() ? catalog.GetDatabase() : nullptr);
        jobs.m_strFilter = QStringLiteral("Type = ?");
        jobs.m_params = { type };
        jobs.m_strSort = QStringLiteral("[Order]");
        jobs.Open();
        for (; !jobs.IsEOF(); jobs.MoveNext()) {
            if (jobs.m_Copies == 0)
                continue;
            ++found;
            auto library = std::make_unique<CPrintLibrary>(type, jobs.m_Name, jobs.m_Parameters, jobs.m_Descr);
            // Only a library with pages joins the run: a negative count would shift the pages
            // of every library after it.
            const int pages = library->IsLoaded() ? library->GetPages() : 0;
            if (pages > 0 && library->IsLoaded()) {
                list.append(library.release());
                total += pages;
            }
        }
    } catch (const CDbException& e) {
        ClearPrintjobList(list);
        total = 0;
        found = -1;
        Ask(FormatStr(60303, e.Text()), 60304, MB_OK | MB_ICONWARNING);
    }
    if (jobCount)
        *jobCount = found;
    g_nPrintPage = 0;
    g_nPrintPages = total;
    return total;
}

bool PrintPrintjobPage(CPrintLibraryList& list, CDrawSurface* dc, int page, const KRect* area)
{
    int first = 1;
    for (CPrintLibrary* library : list) {
        const int pages = qMax(0, library->GetPages());
        if (page >= first && page < first + pages) {
            g_nPrintPage = page;
            return library->PrintPage(dc, page - first + 1, area);
        }
        first += pages;
    }
    return false;
}

void ClearPrintjobList(CPrintLibraryList& list)
{
    qDeleteAll(list);
    list.clear();
}
