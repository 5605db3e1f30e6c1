// The main window at work (in process, offscreen, on a copy of the demo files): one idle pass
// over the tool bars and the menu bar's items, a colour-scheme command through its menu action
// until the event queue is empty, and ShowProgress through the window back end.
#include "DemoCopy.h"
#include "RunningProgram.h"
#include "host/HostHelpers.h"
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "app/Splash.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct CRunningShell {
    CDemoCopy demo;
    CRunningProgram program;
    CKestrinApp* const app = program.app.get();

    QAction* MenuAction(UINT id)
    {
        for (QAction* top : app->MainFrame()->MenuBarWidget()->actions())
            if (QMenu* m = top->menu())
                for (QMenu* sub : m->findChildren<QMenu*>())
                    for (QAction* a : sub->actions())
                        if (a->data().toUInt() == id)
                            return a;
        return nullptr;
    }
};

void BM_IdleUpdatePass(benchmark::State& state)
{
    CRunningShell shell;
    if (!shell.app) {
        state.SkipWithError("no main window");
        return;
    }
    CMainFrame* frame = shell.app->MainFrame();
    const QList<QAction*> top = frame->MenuBarWidget()->actions();
    for (auto _ : state) {
        frame->UpdateToolBars();
        for (QAction* a : top)
            benchmark::DoNotOptimize(frame->IsCommandEnabled(a->data().toUInt()));
    }
}
BENCHMARK(BM_IdleUpdatePass)->Unit(benchmark::kMicrosecond);

void BM_ColourSchemeCommand(benchmark::State& state)
{
    CRunningShell shell;
    QAction* forest = shell.app ? shell.MenuAction(32780) : nullptr;
    QAction* ocean = shell.app ? shell.MenuAction(32779) : nullptr;
    if (!forest || !ocean) {
        state.SkipWithError("no colour commands");
        return;
    }
    bool odd = false;
    for (auto _ : state) {
        (odd ? ocean : forest)->trigger();
        odd = !odd;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ColourSchemeCommand)->Unit(benchmark::kMillisecond);

void BM_ShowProgress(benchmark::State& state)
{
    CRunningShell shell;
    if (!shell.app) {
        state.SkipWithError("no main window");
        return;
    }
    shell.app->MainFrame()->statusBar()->show();
    InitProgress(QStringLiteral("Recalculating"), 1000000);
    DWORD pos = 0;
    for (auto _ : state)
        ShowProgress(++pos, QString());
    EndProgress();
}
BENCHMARK(BM_ShowProgress)->Unit(benchmark::kMicrosecond);

} // namespace
