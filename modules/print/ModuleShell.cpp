// The print-module shell: one job table, error text and current job per module.
#include "modules/print/ModuleShell.h"
#include "platform/db/DbException.h"
#include "script/ScriptError.h"

#include <exception>
#include <vector>

namespace kprint {

// Runs a print module's jobs behind plain function calls. InitLibrary builds a job, sets it up and
// stores it, and the returned index is the handle GetPages and PrintPage look it up by. Those
// calls run the job inside Guarded, which turns exceptions into the shared error text, while
// CCurrentScope makes the job visible through CurrentJob. The host fetches the text with
// GetErrString, which also empties it, so it has to be read before the next call on a job clears
// it.
CPrintJob::~CPrintJob() = default;

namespace {

struct CModuleState {
    std::vector<std::unique_ptr<CPrintJob>> jobs;   // a job's index is its handle
    QString error;
    CPrintJob* current = nullptr;

    ~CModuleState() { DeleteJobs(); }
    void DeleteJobs()
    {
        // Popped one at a time because a vector's own destruction promises no order.
        while (!jobs.empty())
            jobs.pop_back();   // the last first
    }
    CPrintJob* Job(int index) const { return index >= 0 && size_t(index) < jobs.size() ? jobs[size_t(index)].get() : nullptr; }
};

CModuleState& State()
{
    static CModuleState s_state;
    return s_state;
}

// Runs an export's body; whatever it throws becomes the error text and the answer failed.
template<class F, class R>
R Guarded(F body, R failed)
{
    CModuleState& s = State();
    try {
        return body();
    } catch (const CJobStop& e) {
        s.error = e.Text();
    } catch (const CScriptError& e) {
        s.error = e.GetErrorText();
    } catch (const CDbException& e) {
        s.error = e.Text();
    } catch (const std::exception& e) {
        s.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Emptied so that the general text below is set, not a message left from before. An
        // exception with an empty text gets the general one too.
        s.error.clear();
    }
    if (s.error.isEmpty())
        s.error = QStringLiteral("The print module met an unknown error.");
    s.current = nullptr;
    return failed;
}

// The current job for the length of one export.
class CCurrentScope {
public:
    explicit CCurrentScope(CPrintJob* job) { State().current = job; }
    ~CCurrentScope() { State().current = nullptr; }
};

} // namespace

CPrintJob* CurrentJob()
{
    return State().current;
}

namespace shell {

int GetDllVersion(int (*version)())
{
    return Guarded([&] { return version(); }, 0);
}

int InitLibrary(JobFactory make, const QString* params, qint32 jobID, qint32 sheetID, qint32 shopNo,
                CDbRecordset* rows, CDbRecordset* header)
{
    CModuleState& s = State();
    s.error.clear();
    return Guarded([&] {
        std::unique_ptr<CPrintJob> job = make();
        job->m_nJobID = jobID;
        job->m_nSheetID = sheetID;
        job->m_nShopNo = shopNo;
        QString error;
        bool ok = false;
        {
            // The scope ends before the result is judged. The job is not in the table yet, so a
            // failed or throwing Init destroys it and uses up no handle.
            CCurrentScope current(job.get());
            ok = job->Init(params ? *params : QString(), rows, header, error);
        }
        if (!ok) {
            s.error = error.isEmpty() ? QStringLiteral("The print job could not be set up.") : error;
            return -1;
        }
        s.jobs.push_back(std::move(job));
        return int(s.jobs.size()) - 1;
    }, -1);
}

void GetErrString(QString* text)
{
    CModuleState& s = State();
    if (text)
        *text = s.error;
    s.error.clear();
}

int GetPages(int index)
{
    CModuleState& s = State();
    s.error.clear();
    CPrintJob* job = s.Job(index);
    if (!job)
        return 0;
    return Guarded([&] {
        CCurrentScope current(job);
        QString error;
        const int pages = job->GetPages(error);
        // The error text decides, not the count: a job that sets one answers 0 whatever number it
        // returned.
        s.error = error;
        return error.isEmpty() ? pages : 0;
    }, 0);
}

int PrintPage(int index, CDrawSurface* dc, int page, const KRect* area)
{
    CModuleState& s = State();
    s.error.clear();
    CPrintJob* job = s.Job(index);
    if (!job || !dc || !area)
        return 0;
    return Guarded([&] {
        CCurrentScope current(job);
        QString error;
        job->m_sPageReport.clear();
        if (job->PrintPage(*dc, page, *area, error)) {
            // A drawn page answers 1 even when the report is not empty, so the host can find an
            // error text after a success.
            s.error = job->m_sPageReport;
            return 1;
        }
        s.error = error.isEmpty() ? QStringLiteral("Page %1 could not be drawn.").arg(page) : error;
        return 0;
    }, 0);
}

void ExitModule()
{
    State().DeleteJobs();
}

} // namespace shell

} // namespace kprint
