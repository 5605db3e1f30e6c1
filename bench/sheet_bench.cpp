// The sheet at work on a copy of the demo files: opening sheets of 1,000, 10,000 and 100,000 rows
// out of a 131,000-row Sheet_Data with every cell's text read, beside the record set's load of
// the same rows (CSheetDataSet, every field read) and with the memory the open sheet takes; a
// page of cells at a sheet's end, one row entered through the grid protocol and left, and a
// 5,000-row sheet recalculated (values, rules and thickness, measurement, group, category) and
// written back in one transaction.
//
// BM_OpenSheetSideBySide prints the figures the sheet is held to, each from interleaved rounds
// of one run, every case started alike (SameStart): 100,000 rows against 10,000 (linear: at
// most 11x), the sheet against the record
// set on the same rows (at most 2x), and the peak memory above the program's own per row (the
// resident set's high-water mark while the sheet opens, less the resident set before, after
// freed memory went back to the system; below 1 KB a row).
#include "BenchJob.h"
#include "PeakMemory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/db/DbConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <vector>

namespace {

enum : int { kJob = 1000001, kStart = 1000001, kBig = 1000002, kOther = 1000003, kCalc = 1000004, kSmall = 1000005,
             kHuge = 1000006 };

const CBenchJob& Files()
{
    static CBenchJob files({3, 10000, 15000, 5000, 1000, 100000});
    return files;
}

// The sheet of the benchmark job with that many rows.
int SheetOfRows(int rows)
{
    return rows == 1000 ? kSmall : rows == 100000 ? kHuge : kBig;
}

std::unique_ptr<CJobDoc> OpenBench(const QString& sheet)
{
    auto doc = std::make_unique<CJobDoc>();
    if (!doc->OpenJob(QStringLiteral("Bench"), sheet))
        return nullptr;
    return doc;
}

// The processor time this thread has used, in milliseconds: it leaves out the time other
// programs had the core and the waits on the disk.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Opens the sheet on a document standing on S0 and makes every cell's text once; the time it
// took (ms), or -1 when the sheet did not open with all its rows.
double OpenAndRead(CJobDoc& doc, int rows, qint64* cells, double* cpuMs = nullptr)
{
    CUGSheet* s = doc.GetCurrentSheet();
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    s->SetCurrentSheet(SheetOfRows(rows));
    for (long r = 0; r <= s->GetLastRow(); ++r)
        for (int c = 0; c < s->GetNumberCols(); ++c)
            *cells += s->GetCellText(c, r).size();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (cpuMs)
        *cpuMs = ThreadCpuMs() - cpu;
    return s->GetLastRow() == rows - 1 ? ms : -1;
}

// The same rows through the record set: opened, every row made current (each move fills every
// bound member) and the three unbound columns read by name.
double LoadRecordSet(CDbConnection& db, int rows, double* checksum, double* cpuMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    CSheetDataSet set(&db);
    set.m_strFilter = QStringLiteral("SheetID = ?");
    set.m_params = {SheetOfRows(rows)};
    set.m_strSort = QStringLiteral("RowID");
    set.Open();
    int count = 0;
    for (; !set.IsEOF(); set.MoveNext()) {
        *checksum += set.m_RowID + set.m_Area + set.m_Amount + set.m_Label.size() + set.m_M1.size();
        benchmark::DoNotOptimize(set.GetFieldValue(47));
        benchmark::DoNotOptimize(set.GetFieldValue(48));
        benchmark::DoNotOptimize(set.GetFieldValue(49));
        ++count;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (cpuMs)
        *cpuMs = ThreadCpuMs() - cpu;
    return count == rows ? ms : -1;
}

// Peak memory above the program's own while the sheet opens and its cells are read, per row.
double PeakBytesPerRow(int rows)
{
    std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S0"));
    if (!doc)
        return -1;
    const qint64 before = ResetPeak();
    if (before < 0)
        return -1;   // no way to reset the high-water mark here
    qint64 cells = 0;
    if (OpenAndRead(*doc, rows, &cells) < 0)
        return -1;
    return double(StatusBytes("VmHWM") - before) / rows;
}

void BM_OpenSheet(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const int rows = int(state.range(0));
    qint64 cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S0"));
        state.ResumeTiming();
        // Every field was read; every cell's text is made once.
        const double ms = OpenAndRead(*doc, rows, &cells);
        state.PauseTiming();
        if (ms < 0)
            state.SkipWithError("the sheet was not opened");
        doc.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_OpenSheet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadRecordSet(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const int rows = int(state.range(0));
    CDbConnection db;
    OpenJobsDatabase(db);
    double checksum = 0;
    for (auto _ : state)
        if (LoadRecordSet(db, rows, &checksum) < 0)
            state.SkipWithError("the record set does not hold the sheet's rows");
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(BM_LoadRecordSet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Before every timed case of the side-by-side: the same start for all sizes. Other rows are read
// (20,000 of sheets S2 and S3, more than the engine's page cache of 2 MB holds), so that no case
// reads rows an earlier case left in that cache: 10,000 rows fit in it, 100,000 do not, and the
// record set would read the 10,000 rows the sheet just read from memory. Then the memory freed
// before goes back to the system: the allocator serves 10,000 rows from pages an earlier case
// touched, but 100,000 rows (buffers above its 32 MB mapping limit) always from fresh pages.
void SameStart(CDbConnection& db)
{
    benchmark::DoNotOptimize(db.Select(QStringLiteral("SELECT sum(length(Params)), sum(Area) FROM Sheet_Data "
                                                      "WHERE SheetID IN (?, ?)"),
                                       {int(kOther), int(kCalc)}).Count());
    malloc_trim(0);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Rounds of every size of sheet and of record set in turn, so that the machine's load falls on
// all of them alike; the medians, their ratios and the memory per row side by side.
void BM_OpenSheetSideBySide(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const int sizes[] = {1000, 10000, 100000};
    std::map<int, std::vector<double>> sheet, set, sheetCpu, setCpu;
    CDbConnection db;
    OpenJobsDatabase(db);
    qint64 cells = 0;
    double checksum = 0;
    for (auto _ : state) {
        for (int rows : sizes) {
            state.PauseTiming();
            std::unique_ptr<CJobDoc> doc = OpenBench(QStringLiteral("S0"));
            SameStart(db);
            state.ResumeTiming();
            double cpu = 0, loadedCpu = 0;
            const double ms = OpenAndRead(*doc, rows, &cells, &cpu);
            state.PauseTiming();
            doc.reset();
            SameStart(db);
            state.ResumeTiming();
            const double loaded = LoadRecordSet(db, rows, &checksum, &loadedCpu);
            if (ms < 0 || loaded < 0) {
                state.SkipWithError("a sheet did not open with all its rows");
                return;
            }
            sheet[rows].push_back(ms);
            set[rows].push_back(loaded);
            sheetCpu[rows].push_back(cpu);
            setCpu[rows].push_back(loadedCpu);
        }
    }
    std::printf("\n%-8s %12s %16s %8s %14s\n", "rows", "sheet (ms)", "record set (ms)", "ratio", "peak bytes/row");
    for (int rows : sizes) {
        const double a = Median(sheet[rows]), b = Median(set[rows]);
        const double perRow = PeakBytesPerRow(rows);
        std::printf("%-8d %12.1f %16.1f %8.2f %14.0f\n", rows, a, b, b > 0 ? a / b : 0.0, perRow);
        state.counters[QStringLiteral("sheet/set %1").arg(rows).toStdString()] = b > 0 ? a / b : 0.0;
        state.counters[QStringLiteral("bytes/row %1").arg(rows).toStdString()] = perRow;
    }
    const double linear = Median(sheet[100000]) / Median(sheet[10000]);
    std::printf("100,000 rows / 10,000 rows: %.2f (at most 11); sheet / record set at 10,000 rows: %.2f (at most 2)\n",
                linear, Median(sheet[10000]) / Median(set[10000]));
    // By processor time the two compare without the time other programs had the core and
    // without waits (the record set only reads; the sheet's open also sets up the sheet).
    std::printf("by processor time (ms): ");
    for (int rows : sizes)
        std::printf("%d rows %.1f / %.1f = %.2f; ", rows, Median(sheetCpu[rows]), Median(setCpu[rows]),
                    Median(setCpu[rows]) > 0 ? Median(sheetCpu[rows]) / Median(setCpu[rows]) : 0.0);
    std::printf("100,000 / 10,000 rows %.2f (the record set's own %.2f)\n", Median(sheetCpu[100000]) / Median(sheetCpu[10000]),
                Median(setCpu[100000]) / Median(setCpu[10000]));
    std::fflush(stdout);
    state.counters["100k/10k"] = linear;
    benchmark::DoNotOptimize(cells);
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(BM_OpenSheetSideBySide)->Iterations(5)->Unit(benchmark::kMillisecond);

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
        (r[1].toInt() == 1 ? kanal : form) += r[0].toDouble();   // as the rows hold them
    const CDbRows stored = db.Select(QStringLiteral("SELECT qmKanal, qmForm FROM Sheets WHERE SheetID = ?"), {kCalc});
    if (std::abs(stored.Value(0, 0).toDouble() - kanal) > 1e-6 || std::abs(stored.Value(0, 1).toDouble() - form) > 1e-6)
        state.SkipWithError("the stored totals are not the rows' sums");
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_RecalcSheet)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

