// The shell of a print module: the six exports of host/PrintModule.h, the module's job table,
// its last error text and the job being worked on, around a job class of the module's own.
//
//   #include "modules/print/ModuleShell.h"
//   class CReport : public kprint::CPrintJob { ... };
//   KPRINT_MODULE(CReport, 310)
//
// Every export catches whatever its job throws (script and database errors included) and turns
// it into the error text: nothing crosses the module boundary. A page drawn without an item its
// definition asked for also leaves its report as the error text. A failing set-up always leaves a
// reason. Each job keeps the job, sheet and shop numbers of its own InitLibrary. Unloading the
// module deletes its jobs, the last first.
#pragma once
#include "host/PrintModule.h"

#include <QString>
#include <memory>
#include <type_traits>
#include <utility>

class CDbRecordset;
class CDrawSurface;
struct KRect;

namespace kprint {

// One print job of a module: a report, a label print.
class CPrintJob {
public:
    virtual ~CPrintJob();
    // Sets the job up from the parameter text and the host's record sets (rows may be unopened,
    // header null); false with the reason in error.
    virtual bool Init(const QString& params, CDbRecordset* rows, CDbRecordset* header, QString& error) = 0;
    // The page count; a failure sets error.
    virtual int GetPages(QString& error) = 0;
    // Draws page (from 1) into area (0.1 mm, y up); false with the reason in error.
    virtual bool PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error) = 0;

    qint32 m_nJobID = -1;
    qint32 m_nSheetID = -1;
    qint32 m_nShopNo = -1;
    // What a page left out that its definition asked for (a barcode of an unknown type): the
    // page is drawn without it and the host is told, as it is told of a failed page. Emptied
    // before each page.
    QString m_sPageReport;
};

// The job an export is working on (text-macro callbacks read its numbers); null between calls.
CPrintJob* CurrentJob();

// Work of a job that cannot go on (a layout refused or stopped), with the words that say why:
// an export that meets it fails with its text.
class CJobStop {
public:
    explicit CJobStop(QString text) : m_sText(std::move(text)) {}
    const QString& Text() const { return m_sText; }

private:
    QString m_sText;
};

// The bodies of the exports.
namespace shell {
using JobFactory = std::unique_ptr<CPrintJob> (*)();
int GetDllVersion(int (*version)());
int InitLibrary(JobFactory make, const QString* params, qint32 jobID, qint32 sheetID, qint32 shopNo,
                CDbRecordset* rows, CDbRecordset* header);
void GetErrString(QString* text);
int GetPages(int job);
int PrintPage(int job, CDrawSurface* dc, int page, const KRect* area);
void ExitModule();
} // namespace shell

} // namespace kprint

#define KPRINT_EXPORT extern "C" __attribute__((visibility("default")))

#define KPRINT_MODULE(JobClass, versionExpression)                                                                 \
    KPRINT_EXPORT int GetDllVersion()                                                                              \
    {                                                                                                              \
        return kprint::shell::GetDllVersion([]() -> int { return (versionExpression); });                         \
    }                                                                                                              \
    KPRINT_EXPORT int InitLibrary(const QString* params, qint32 jobID, qint32 sheetID, qint32 shopNo,             \
                                  CDbRecordset* rows, CDbRecordset* header)                                        \
    {                                                                                                              \
        return kprint::shell::InitLibrary(                                                                         \
            []() -> std::unique_ptr<kprint::CPrintJob> { return std::make_unique<JobClass>(); }, params, jobID,    \
            sheetID, shopNo, rows, header);                                                                        \
    }                                                                                                              \
    KPRINT_EXPORT void GetErrString(QString* text) { kprint::shell::GetErrString(text); }                          \
    KPRINT_EXPORT int GetPages(int job) { return kprint::shell::GetPages(job); }                                   \
    KPRINT_EXPORT int PrintPage(int job, CDrawSurface* dc, int page, const KRect* area)                            \
    {                                                                                                              \
        return kprint::shell::PrintPage(job, dc, page, area);                                                      \
    }                                                                                                              \
    KPRINT_EXPORT void ExitModule() { kprint::shell::ExitModule(); }                                               \
    static_assert(std::is_same<decltype(&::GetDllVersion), PRINT_GETDLLVERSION>::value                            \
                  && std::is_same<decltype(&::InitLibrary), PRINT_INITLIBRARY>::value                              \
                  && std::is_same<decltype(&::GetErrString), PRINT_GETERRSTRING>::value                            \
                  && std::is_same<decltype(&::GetPages), PRINT_GETPAGES>::value                                    \
                  && std::is_same<decltype(&::PrintPage), PRINT_PRINTPAGE>::value                                  \
                  && std::is_same<decltype(&::ExitModule), PRINT_EXITMODULE>::value,                               \
                  "the exports of a print module");
