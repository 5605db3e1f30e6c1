// Commands over the 100,000 rows of a sheet, each as the menu runs it: Set value over the Amount
// column, Paste of all the rows copied (the sheet doubles), Recalculate with areas, thicknesses
// and frames. Each stores its rows in one transaction at its end; the figures are held to a few
// seconds. Runs on a copy of the demo files from the program's folder.
#include "BenchJob.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "host/HostCommandIds.h"
#include "platform/db/DbConnection.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRows = 100000;

// One copy of the demo files for the process: sheets S0, S1 and S2 of 100,000 rows each, one a
// benchmark.
const CBenchJob& Files()
{
    static CBenchJob files({kRows, kRows, kRows});
    return files;
}

std::unique_ptr<CJobDoc> OpenHundredThousand(int sheet, benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return nullptr;
    }
    auto doc = std::make_unique<CJobDoc>();
    if (!doc->OpenJob(QStringLiteral("Bench"), QStringLiteral("S%1").arg(sheet)) || doc->GetCurrentSheet()->GetLastRow() + 1 < kRows) {
        state.SkipWithError("the sheet did not open");
        return nullptr;
    }
    return doc;
}

qint64 StoredRows(int sheet, const QString& where)
{
    CDbConnection db;
    OpenJobsDatabase(db);
    return db.SelectValue(QStringLiteral("SELECT count(*) FROM Sheet_Data WHERE SheetID = ? AND ") + where,
                          {int(CBenchJob::kFirstSheet) + sheet})
        .toLongLong();
}

void BM_SetValueOverAColumn(benchmark::State& state)
{
    std::unique_ptr<CJobDoc> doc = OpenHundredThousand(0, state);
    if (!doc)
        return;
    CUGSheet* s = doc->GetCurrentSheet();
    int value = 2;
    for (auto _ : state) {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue(QStringLiteral("SetValue"), {true, 0, QString::number(value), QString()});
        s->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr);
        state.PauseTiming();
        if (StoredRows(0, QStringLiteral("Amount = %1").arg(value)) != kRows)
            state.SkipWithError("the values were not stored");
        ++value;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SetValueOverAColumn)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PasteAllRows(benchmark::State& state)
{
    std::unique_ptr<CJobDoc> doc = OpenHundredThousand(1, state);
    if (!doc)
        return;
    CUGSheet* s = doc->GetCurrentSheet();
    s->OnEditSelectAll();
    s->OnCmdMsg(ID_EDIT_COPY, nullptr);
    s->ClearSelections();
    s->GotoRow(kRows / 2);
    for (auto _ : state)
        s->OnCmdMsg(ID_EDIT_PASTE, nullptr);
    if (StoredRows(1, QStringLiteral("1 = 1")) != kRows * (1 + state.iterations()))
        state.SkipWithError("the rows were not stored");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PasteAllRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecalculateAll(benchmark::State& state)
{
    std::unique_ptr<CJobDoc> doc = OpenHundredThousand(2, state);
    if (!doc)
        return;
    CUGSheet* s = doc->GetCurrentSheet();
    for (auto _ : state) {
        GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("Recalc"), 2);
        s->OnCmdMsg(ID_EDIT_RECALC, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecalculateAll)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
