// The text macros' view of the job window and of the print runs.
#include "jobs/JobMacroContext.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/db/DbException.h"

namespace {

// The front document is looked up afresh at each call and never kept, because the active window
// can change between two macros. Null means no job window, so the callers test it first.
CJobDoc* FrontJob()
{
    return CJobDoc::GetDocument();
}

// SetMacroContext gets this object's address, so it has static storage and outlives the
// installation. The same address tells UninstallJobWindowMacros whether the installed context is
// still this one.
CJobWindowMacros g_jobWindowMacros;

} // namespace

// --- the job window ------------------------------------------------------------------------------

std::optional<QString> CJobWindowMacros::JobTitle() const
{
    const CJobDoc* doc = FrontJob();
    if (!doc)
        return std::nullopt;
    return doc->GetPathName();
}

std::optional<QString> CJobWindowMacros::SheetTitle() const
{
    const CJobDoc* doc = FrontJob();
    if (!doc)
        return std::nullopt;
    return doc->GetSheetTitle();
}

int CJobWindowMacros::CurrentRow() const
{
    const CJobDoc* doc = FrontJob();
    const CUGSheet* sheet = doc ? doc->GetCurrentSheet() : nullptr;
    // The sheet counts rows from 0 and the macro from 1, so index 0 gives 1. Without a sheet the
    // answer is -1, which no real row can give.
    return sheet ? int(sheet->GetCurrentRow()) + 1 : -1;
}

std::optional<QString> CJobWindowMacros::CurrentComment() const
{
    const CJobDoc* doc = FrontJob();
    const CUGSheet* sheet = doc ? doc->GetCurrentSheet() : nullptr;
    if (!sheet)
        return std::nullopt;
    return sheet->GetCurrentComments();
}

int CJobWindowMacros::ReportType() const
{
    const CJobDoc* doc = FrontJob();
    if (!doc || !doc->GetJobSet())
        return 0;
    return GetCatalog().GetReportType(doc->GetAufmassID());
}

void InstallJobWindowMacros()
{
    SetMacroContext(&g_jobWindowMacros);
}

void UninstallJobWindowMacros()
{
    // Another context may have been installed since; it stays in force, and only this file's own
    // object is taken out.
    if (InstalledMacroContext() == &g_jobWindowMacros)
        SetMacroContext(nullptr);
}

// --- a print run ---------------------------------------------------------------------------------

CPrintRunMacros::CPrintRunMacros(qint32 jobID, qint32 sheetID) : m_nJobID(jobID), m_nSheetID(sheetID)
{
    if (m_nJobID > 0) {
        try {
            // The connection lives only for this block. The titles and the report type are copied
            // out, so drawing the pages later needs no database.
            CDbConnection db;
            OpenJobsDatabase(db);
            const CDbRows job = db.Select(QStringLiteral("SELECT Job_Title, AufmassID FROM Jobs WHERE JobID = ?"), {int(m_nJobID)});
            if (!job.IsEmpty()) {
                m_job = job.Value(0, 0).toString();
                m_nReportType = GetCatalog().GetReportType(job.Value(0, 1).toInt());
            }
            if (m_nSheetID > 0) {
                const CDbRows sheet = db.Select(QStringLiteral("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?"), {int(m_nSheetID)});
                if (!sheet.IsEmpty())
                    m_sheet = sheet.Value(0, 0).toString();
            }
        } catch (const CDbException& e) {
            // The pages still print, with the macros' placeholders; the pane says why.
            ReportError(e.Text());
        }
    }
    // The scope comes last, when the values it exposes are complete. As the last declared member
    // it is also destroyed first, before the titles.
    m_pScope = std::make_unique<CMacroContextScope>(this);
}

CPrintRunMacros::~CPrintRunMacros() = default;

const CMacroContext& CPrintRunMacros::Outer() const
{
    if (CMacroContext* outer = m_pScope ? m_pScope->Previous() : nullptr)
        return *outer;
    // Callers get a reference, so the fallback must be static; a local object would be gone on
    // return.
    static const CMacroContext none{};
    return none;
}

bool CPrintRunMacros::ShowsThisSheet() const
{
    const CJobDoc* doc = FrontJob();
    const CSheetsSet* sheets = doc ? doc->GetSheetsSet() : nullptr;
    return sheets && m_nSheetID > 0 && sheets->m_SheetID == m_nSheetID;
}

std::optional<QString> CPrintRunMacros::JobTitle() const
{
    // The run's own value counts even when it is empty: a job that was not found does not borrow
    // the window's title.
    return m_nJobID > 0 ? m_job : Outer().JobTitle();
}

std::optional<QString> CPrintRunMacros::SheetTitle() const
{
    return m_nJobID > 0 ? m_sheet : Outer().SheetTitle();
}

int CPrintRunMacros::CurrentRow() const
{
    // The window's row belongs to the sheet it shows. If the run prints sheet 7 while the window
    // stands on sheet 9, the answer is -1.
    if (m_nJobID <= 0 || ShowsThisSheet())
        return Outer().CurrentRow();
    return -1;
}

std::optional<QString> CPrintRunMacros::CurrentComment() const
{
    if (m_nJobID <= 0 || ShowsThisSheet())
        return Outer().CurrentComment();
    return std::nullopt;
}

int CPrintRunMacros::ReportType() const
{
    return m_nJobID > 0 ? m_nReportType : Outer().ReportType();
}
