// The sheet grid widget on a 10,000-row sheet, offscreen: showing the loaded sheet (attach,
// column formats, first paint), jumping to the last row, scrolling through the sheet a page at a
// time, and leaving a row typed into the empty last row with the Down key. Each picture is
// painted into an image, as the screen would get it.
#include "BenchJob.h"
#include "jobs/JobDoc.h"
#include "jobs/UGSheet.h"
#include "platform/GridCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const CBenchJob& Files()
{
    static CBenchJob files({3, 10000});
    return files;
}

// The big sheet loaded (its rows read) and a grid widget of a usual window's size.
struct CShownSheet {
    std::unique_ptr<CJobDoc> doc;
    std::unique_ptr<CGridCtrl> grid;
    CUGSheet* sheet = nullptr;

    bool Open()
    {
        doc = std::make_unique<CJobDoc>();
        if (!doc->OpenJob(QStringLiteral("Bench"), QStringLiteral("S1")))
            return false;
        sheet = doc->GetCurrentSheet();
        grid = std::make_unique<CGridCtrl>();
        grid->resize(1400, 700);
        grid->show();
        return sheet && sheet->GetLastRow() >= 9999;   // rows left by an earlier pass stay
    }
    void Show()
    {
        grid->SetCore(sheet);
        Paint();
    }
    void Paint() { benchmark::DoNotOptimize(grid->viewport()->grab().toImage()); }
    // Opened and shown, or the benchmark skipped.
    bool Ready(benchmark::State& state)
    {
        if (!Files().Ok() || !Open()) {
            state.SkipWithError("demo files missing (build kestrin_databases)");
            return false;
        }
        Show();
        return true;
    }
};

void BM_ShowSheet(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        CShownSheet shown;
        if (!shown.Open()) {
            state.SkipWithError("the sheet was not opened");
            break;
        }
        state.ResumeTiming();
        shown.Show();
        state.PauseTiming();
        shown.grid.reset();
        shown.doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowSheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JumpToLastRow(benchmark::State& state)
{
    CShownSheet shown;
    if (!shown.Ready(state))
        return;
    const long last = shown.sheet->GetLastRow();
    for (auto _ : state) {
        state.PauseTiming();
        shown.sheet->GotoRow(0);
        shown.Paint();
        state.ResumeTiming();
        shown.sheet->GotoRow(last);
        shown.Paint();
    }
    if (shown.sheet->GetCurrentRow() != last || shown.grid->verticalScrollBar()->value() == 0)
        state.SkipWithError("the grid did not follow the cursor");
}
BENCHMARK(BM_JumpToLastRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScrollPageByPage(benchmark::State& state)
{
    CShownSheet shown;
    if (!shown.Ready(state))
        return;
    QScrollBar* bar = shown.grid->verticalScrollBar();
    qint64 pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        state.ResumeTiming();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            shown.Paint();
            ++pages;
        }
    }
    // Pages of one pass, and the time a page took (seconds, shown with its SI prefix: "6m" = 6 ms).
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
    state.counters["s_per_page"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScrollPageByPage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void SendKey(QWidget* to, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

// Typed as a person would: the first key starts the editor, the rest go into it.
void TypeKeys(CGridCtrl* grid, const QString& text)
{
    for (QChar c : text) {
        QWidget* to = grid->Editor() ? static_cast<QWidget*>(grid->Editor()) : grid;
        SendKey(to, c.unicode(), QString(c));
    }
}

void BM_LeaveTypedRow(benchmark::State& state)
{
    CShownSheet shown;
    if (!shown.Ready(state))
        return;
    CUGSheet* s = shown.sheet;
    int n = 0;
    long left = -1;   // the row left in the last pass
    auto leftCalculated = [&] { return left < 0 || (s->GetCurrentRow() == left + 1 && !s->GetStatus(RS_PENDING, left)); };
    for (auto _ : state) {
        state.PauseTiming();
        if (!leftCalculated()) {
            state.SkipWithError("the row was not left calculated");
            break;
        }
        // A straight duct typed into the empty last row: the part, then the length being typed.
        const long row = s->GetLastRow() + 1;
        s->GotoCell(SC_TEILEID, row);
        TypeKeys(shown.grid.get(), QStringLiteral("100"));
        if (QLineEdit* e = shown.grid->Editor())
            SendKey(e, Qt::Key_Tab);
        s->GotoCell(SC_M1 + 2, row);
        const QString length = QString::number(800 + 100 * (n++ % 7));
        TypeKeys(shown.grid.get(), length);
        QLineEdit* editor = shown.grid->Editor();
        if (!editor) {
            state.SkipWithError("no edit started");
            break;
        }
        left = row;
        state.ResumeTiming();
        // Down ends the edit and leaves the row: checks, calculations, the write, the repaint.
        SendKey(editor, Qt::Key_Down);
        shown.Paint();
    }
    if (!leftCalculated())
        state.SkipWithError("the row was not left calculated");
}
BENCHMARK(BM_LeaveTypedRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
