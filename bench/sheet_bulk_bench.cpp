// Commands over the 100,000 rows of a sheet, each as the menu runs it: Set value over the Amount
// column, Paste of all the rows copied (the sheet doubles), Recalculate with areas, thicknesses
// and frames. Each stores its rows in one transaction at its end. Runs on a copy of the demo files
// from the program's folder.
//
// First on the sheet alone (no window); then the same in the program's main window, offscreen,
// each until the window has taken in what the command did (the events it left handled, the idle
// pass, the window painted), with the copy of a whole sheet and Replace all, and the peak memory
// each took above the program's own: the window's share is the difference.
#include "BenchJob.h"
#include "PeakMemory.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "app/Splash.h"
#include "host/HostCommandIds.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace {

constexpr int kRows = 100000;

// One copy of the demo files for the process: a sheet of 100,000 rows for each benchmark.
const CBenchJob& Files()
{
    static CBenchJob files({kRows, kRows, kRows, kRows, kRows, kRows, kRows, kRows});
    return files;
}

bool FilesReady(benchmark::State& state)
{
    if (Files().Ok())
        return true;
    state.SkipWithError("demo files missing (build kestrin_databases)");
    return false;
}

std::unique_ptr<CJobDoc> OpenHundredThousand(int sheet, benchmark::State& state)
{
    if (!FilesReady(state))
        return nullptr;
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

// Set value "value" over the whole Amount column, as a click on its heading and the menu give it.
void SetAmounts(CUGSheet* s, const std::function<void(UINT)>& command, int value)
{
    s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
    GetHeadlessSheetDialogs()->Queue(QStringLiteral("SetValue"), {true, 0, QString::number(value), QString()});
    command(ID_EDIT_SET_VALUE);
}

void Recalculate(const std::function<void(UINT)>& command)
{
    GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("Recalc"), 2);
    command(ID_EDIT_RECALC);
}

// The sheet's own command routing (no window).
std::function<void(UINT)> Alone(CUGSheet* s)
{
    return [s](UINT id) { s->OnCmdMsg(id, nullptr); };
}

void BM_SetValueOverAColumn(benchmark::State& state)
{
    std::unique_ptr<CJobDoc> doc = OpenHundredThousand(0, state);
    if (!doc)
        return;
    CUGSheet* s = doc->GetCurrentSheet();
    int value = 2;
    for (auto _ : state) {
        SetAmounts(s, Alone(s), value);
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
    for (auto _ : state)
        Recalculate(Alone(s));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecalculateAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- in the job window ---------------------------------------------------------------------------

// The program's main window (in process, offscreen, boxes and dialogs answered without a person)
// with a sheet of 100,000 rows shown in its job window; commands go through the main window as
// its menu sends them.
struct CShownJob {
    std::unique_ptr<CKestrinApp> app;
    CChildFrame* frame = nullptr;

    bool Open(int sheet)
    {
        qputenv("KESTRIN_HEADLESS", "1");
        // The demo copy's folder, named whole: the program's folder is another.
        const QString files = GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"));
        g_sWorkingDir = QCoreApplication::applicationDirPath();
        for (const char* key : {"Catalog Database Path", "Data Path"})
            WriteMachineString(QStringLiteral("Config"), QLatin1String(key), files);
        WriteMachineInt(QStringLiteral("Config"), QStringLiteral("Open Catalog"), 1);
        WriteProfileInt(QStringLiteral("Tip"), QStringLiteral("StartUp"), 1);
        app = std::make_unique<CKestrinApp>();
        app->SetProgramFolder(QCoreApplication::applicationDirPath());
        if (!app->InitInstance()) {
            app.reset();
            return false;
        }
        GetHeadlessUI()->SetSilent(true);
        if (CSplashScreen::Current())
            CSplashScreen::HideSplashScreen(false);
        app->MainFrame()->resize(1400, 900);
        if (!app->OpenJobDocument(QStringLiteral("Bench"), QStringLiteral("S%1").arg(sheet)))
            return false;
        for (QMdiSubWindow* w : app->MainFrame()->findChildren<QMdiSubWindow*>())
            if (auto* f = qobject_cast<CChildFrame*>(w))
                frame = f;
        Settle();
        return frame && Sheet()->GetLastRow() + 1 >= kRows;
    }
    ~CShownJob()
    {
        if (app)
            app->ExitInstance();
        app.reset();
        QCoreApplication::processEvents();
        qunsetenv("KESTRIN_HEADLESS");
    }
    CUGSheet* Sheet() const { return frame->GridView()->Sheet(); }
    // A command as the menu sends it.
    void Command(UINT id) { app->MainFrame()->ExecuteCommand(id); }
    // What the command left to the window is done: the events it posted handled, the idle pass
    // over the tool bars, the window painted.
    void Settle()
    {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        app->OnIdle();
        benchmark::DoNotOptimize(app->MainFrame()->grab().toImage());
    }
};

// Runs a command in the window and measures it until the window has settled: its time, and the
// peak memory above what the process held before, in counters.
template<typename Command>
void RunInWindow(benchmark::State& state, CShownJob& shown, Command command)
{
    const qint64 before = ResetPeak();
    QElapsedTimer timer;
    timer.start();
    command();
    shown.Settle();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (before >= 0)
        state.counters["peak_MB"] = double(StatusBytes("VmHWM") - before) / 1e6;
}

std::unique_ptr<CShownJob> ShowHundredThousand(int sheet, benchmark::State& state)
{
    if (!FilesReady(state))
        return nullptr;
    auto shown = std::make_unique<CShownJob>();
    if (!shown->Open(sheet)) {
        state.SkipWithError("the sheet was not shown");
        return nullptr;
    }
    return shown;
}

void BM_WindowSetValueOverAColumn(benchmark::State& state)
{
    std::unique_ptr<CShownJob> shown = ShowHundredThousand(3, state);
    if (!shown)
        return;
    int value = 2;
    for (auto _ : state) {
        RunInWindow(state, *shown, [&] { SetAmounts(shown->Sheet(), [&](UINT id) { shown->Command(id); }, value); });
        if (StoredRows(3, QStringLiteral("Amount = %1").arg(value)) != kRows)
            state.SkipWithError("the values were not stored");
        ++value;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowSetValueOverAColumn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_WindowPasteAllRows(benchmark::State& state)
{
    std::unique_ptr<CShownJob> shown = ShowHundredThousand(4, state);
    if (!shown)
        return;
    CUGSheet* s = shown->Sheet();
    s->OnEditSelectAll();
    shown->Command(ID_EDIT_COPY);
    s->ClearSelections();
    s->GotoRow(kRows / 2);
    shown->Settle();
    for (auto _ : state)
        RunInWindow(state, *shown, [&] { shown->Command(ID_EDIT_PASTE); });
    if (StoredRows(4, QStringLiteral("1 = 1")) != kRows * (1 + state.iterations()))
        state.SkipWithError("the rows were not stored");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowPasteAllRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_WindowRecalculateAll(benchmark::State& state)
{
    std::unique_ptr<CShownJob> shown = ShowHundredThousand(5, state);
    if (!shown)
        return;
    for (auto _ : state)
        RunInWindow(state, *shown, [&] { Recalculate([&](UINT id) { shown->Command(id); }); });
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowRecalculateAll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_WindowCopyAllRows(benchmark::State& state)
{
    std::unique_ptr<CShownJob> shown = ShowHundredThousand(6, state);
    if (!shown)
        return;
    for (auto _ : state) {
        RunInWindow(state, *shown, [&] {
            shown->Command(ID_EDIT_SELECT_ALL);
            shown->Command(ID_EDIT_COPY);
        });
        if (!CUGSheet::c_sCopyBuffer.startsWith(QStringLiteral("%1\n").arg(kRows)))
            state.SkipWithError("the rows were not copied");
        shown->Sheet()->ClearSelections();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowCopyAllRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_WindowReplaceAll(benchmark::State& state)
{
    std::unique_ptr<CShownJob> shown = ShowHundredThousand(7, state);
    if (!shown)
        return;
    CUGSheet* s = shown->Sheet();
    int round = 0;
    for (auto _ : state) {
        s->GotoCell(SC_LABEL, 0);
        const QString from = round % 2 == 0 ? QStringLiteral("P") : QStringLiteral("Q");
        const QString to = round % 2 == 0 ? QStringLiteral("Q") : QStringLiteral("P");
        RunInWindow(state, *shown, [&] { s->OnDoReplace(from, to, true, false, 2); });
        if (StoredRows(7, QStringLiteral("Label LIKE '%1%'").arg(to)) != kRows)
            state.SkipWithError("the labels were not replaced");
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
