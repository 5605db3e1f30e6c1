// A job opened and closed again and again in one program, as a user does all day: job "Bench" of
// 69 sheets, 1,080 rows on the first 68 and the last one empty, opened on its empty sheet and
// closed, 1,000 times. /0: the document alone (CJobDoc::OpenJob, OnCloseDocument); /1: in the
// program's main window (offscreen), the job's window opened as File > Open does and closed as
// its window is. It prints the resident memory after 100 and after 1,000 opens (held to: within
// 1 MB of each other), each also after freed memory went back to the system (malloc_trim), so
// that what the allocator keeps is told from what the program keeps.
#include "BenchJob.h"
#include "PeakMemory.h"
#include "RunningProgram.h"
#include "jobs/JobDoc.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

enum : int { kSheets = 69 };

const CBenchJob& Files()
{
    // 1,080 rows over 68 sheets (16 on the first 60, 15 on the next 8), and one empty sheet.
    std::vector<int> rows;
    for (int n = 0; n < kSheets - 1; ++n)
        rows.push_back(n < 60 ? 16 : 15);
    rows.push_back(0);
    static CBenchJob files(rows);
    return files;
}

QString EmptySheet()
{
    return QStringLiteral("S%1").arg(kSheets - 1);
}

bool OpenAndCloseDocument()
{
    auto* doc = new CJobDoc;   // it goes with its closing
    const bool opened = doc->OpenJob(QStringLiteral("Bench"), EmptySheet()) && doc->GetCurrentSheet();
    doc->OnCloseDocument();
    return opened;
}

// The job's window opened in the program's main window as File > Open does, on the empty sheet,
// and closed as its window is.
bool OpenAndCloseWindow(CKestrinApp& app)
{
    auto* doc = dynamic_cast<CJobDoc*>(app.OpenDocumentFile(QStringLiteral("Bench::") + EmptySheet()));
    QCoreApplication::processEvents();
    const bool opened = doc && doc->GetCurrentSheet() && doc->GetSheetTitle() == EmptySheet();
    if (doc)
        doc->CloseDocument();
    // The window goes as the event loop lets it (deleteLater), which processEvents alone does not.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return opened;
}

void BM_OpenCloseJobMemory(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("the demo files could not be copied");
        return;
    }
    std::unique_ptr<CRunningProgram> program;
    std::function<bool()> openAndClose = OpenAndCloseDocument;
    if (state.range(0) == 1) {
        program = std::make_unique<CRunningProgram>();
        if (!program->app) {
            state.SkipWithError("no main window");
            return;
        }
        openAndClose = [&] { return OpenAndCloseWindow(*program->app); };
    }
    for (auto _ : state) {
        // The first opens fill what is made once (the catalogue's lists, the statements).
        for (int n = 0; n < 10; ++n)
            if (!openAndClose()) {
                state.SkipWithError("the job did not open");
                return;
            }
        const qint64 start = StatusBytes("VmRSS");
        qint64 rss[2] = {0, 0}, trimmed[2] = {0, 0};
        int opens = 0;
        for (int mark = 0; mark < 2; ++mark) {
            for (const int until = mark == 0 ? 100 : 1000; opens < until; ++opens)
                if (!openAndClose()) {
                    state.SkipWithError("the job did not open");
                    return;
                }
            rss[mark] = StatusBytes("VmRSS");
            malloc_trim(0);
            trimmed[mark] = StatusBytes("VmRSS");
        }
        const double mb = 1024.0 * 1024.0;
        state.counters["rss_100_MB"] = double(rss[0]) / mb;
        state.counters["rss_1000_MB"] = double(rss[1]) / mb;
        state.counters["growth_MB"] = double(rss[1] - rss[0]) / mb;
        state.counters["trimmed_growth_MB"] = double(trimmed[1] - trimmed[0]) / mb;
        std::printf("%s: resident after 10 opens %.1f MB; after 100 %.1f MB (%.1f MB trimmed); after 1,000 %.1f MB "
                    "(%.1f MB trimmed): %+.2f MB (%+.2f MB trimmed), goal within 1 MB\n",
                    program ? "main window" : "document", double(start) / mb, double(rss[0]) / mb, double(trimmed[0]) / mb,
                    double(rss[1]) / mb, double(trimmed[1]) / mb, double(rss[1] - rss[0]) / mb,
                    double(trimmed[1] - trimmed[0]) / mb);
        std::fflush(stdout);
    }
}
BENCHMARK(BM_OpenCloseJobMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
