// The sheet at work on a copy of the demo files: opening a 10,000-row sheet out of a 30,000-row
// Sheet_Data, a page of cells at its end, one row entered through the grid protocol and left,
// and a 5,000-row sheet recalculated (values, rules and thickness, measurement, group, category)
// and written back in one transaction.
#include "BenchJob.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/db/DbConnection.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

enum : int { kJob = 1000001, kStart = 1000001, kBig = 1000002, kOther = 1000003, kCalc = 1000004 };

const CBenchJob& Files()
{
    static CBenchJob files({3, 10000, 15000, 5000});
    return files;
}

std::unique_ptr<CJobDoc> OpenBench(const QString& sheet)
{
    auto doc = std::make_unique<CJobDoc>();
    if (!doc->OpenJob(QStringLiteral("Bench"), sheet))
        return nullptr;
    return doc;
}

void BM_OpenSheet(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    qint64 cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S0"));
        CUGSheet* s = doc->GetCurrentSheet();
        state.ResumeTiming();
        s->SetCurrentSheet(kBig);
        // Every field was read; every cell's text is made once.
        for (long r = 0; r <= s->GetLastRow(); ++r)
            for (int c = 0; c < s->GetNumberCols(); ++c)
                cells += s->GetCellText(c, r).size();
        state.PauseTiming();
        if (s->GetLastRow() != 9999)
            state.SkipWithError("the sheet was not opened");
        doc.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_OpenSheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PageOfCells(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S1"));
    CUGSheet* s = doc->GetCurrentSheet();
    const long last = s->GetLastRow();
    CGridCell cell;
    for (auto _ : state)
        for (long r = last - 39; r <= last; ++r)
            for (int c = 0; c < SC_COUNT; ++c) {
                s->OnGetCell(c, r, &cell);
                benchmark::DoNotOptimize(cell.text);
            }
    state.SetItemsProcessed(state.iterations() * 40 * SC_COUNT);
}
BENCHMARK(BM_PageOfCells)->Unit(benchmark::kMicrosecond);

bool TypeInto(CUGSheet* s, int col, long row, const QString& text, CGridCore::EditMove move)
{
    if (!s->StartEdit(col, row))
        return false;
    for (QChar c : text)
        s->EditKey(c);
    return s->FinishEdit(text, false, move);
}

void BM_RowEntered(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S1"));
    CUGSheet* s = doc->GetCurrentSheet();
    int n = 0;
    for (auto _ : state) {
        const long row = s->GetLastRow() + 1;
        bool ok = TypeInto(s, SC_TEILEID, row, QStringLiteral("100"), CGridCore::MoveRight);
        ok = ok && TypeInto(s, SC_M1, row, QString::number(400 + 10 * (n % 20)), CGridCore::MoveNone);
        ok = ok && TypeInto(s, SC_M1 + 1, row, QStringLiteral("300"), CGridCore::MoveNone);
        ok = ok && TypeInto(s, SC_M1 + 2, row, QString::number(800 + 100 * (n % 7)), CGridCore::MoveNone);
        s->GotoRow(row - 1);   // the row is left: checked, calculated and written
        if (!ok || s->GetStatus(RS_PENDING, row))
            state.SkipWithError("the row was not entered");
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowEntered)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecalcSheet(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S3"));
    CUGSheet* s = doc->GetCurrentSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(s->CalcSelection(true, true, true));
    // Checked against a fresh recomputation: the stored totals are the rows' sums.
    CDbConnection db;
    OpenJobsDatabase(db);
    double kanal = 0, form = 0;
    for (const QVariantList& r : db.Select(QStringLiteral("SELECT Area, AbrechTyp FROM Sheet_Data WHERE SheetID = ? AND SumType = 1"),
                                           {kCalc}).rows)
        (r[1].toInt() == 1 ? kanal : form) += double(float(r[0].toDouble()));
    const CDbRows stored = db.Select(QStringLiteral("SELECT qmKanal, qmForm FROM Sheets WHERE SheetID = ?"), {kCalc});
    if (std::abs(stored.Value(0, 0).toDouble() - kanal) > 1e-6 || std::abs(stored.Value(0, 1).toDouble() - form) > 1e-6)
        state.SkipWithError("the stored totals are not the rows' sums");
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_RecalcSheet)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
