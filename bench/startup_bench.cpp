// The program's start-up as a user sees it: build/bin/Kestrin on the offscreen platform with a
// fresh profile and machine settings of its own over a copy of the demo files, until its window
// is painted (the KESTRIN_TIMING line), then SIGTERM. The reported time is the program's own
// figure (from its first statement to the first paint); "wall_ms" is launch to the line. The
// argument is a count of keys the machine settings' section [Config] holds beyond the program's
// own (a site's settings file that grew), so that reading the settings shows in the figure.
#include "StartupSandbox.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

void BM_ProgramStartUp(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<CStartupSandbox>> boxes;
    std::unique_ptr<CStartupSandbox>& made = boxes[int(state.range(0))];
    qint64 program = 0, wall = 0;
    if (!made) {
        made = std::make_unique<CStartupSandbox>(int(state.range(0)));
        if (!made->Run(program, wall)) {   // warm-up: the catalogue's first opening records its version
            state.SkipWithError("Kestrin did not start");
            return;
        }
    }
    CStartupSandbox& box = *made;
    qint64 wallSum = 0;
    for (auto _ : state) {
        if (!box.Run(program, wall)) {
            state.SkipWithError("Kestrin did not start");
            return;
        }
        state.SetIterationTime(double(program) / 1000.0);
        wallSum += wall;
    }
    state.counters["wall_ms"] = benchmark::Counter(double(wallSum) / double(state.iterations()));
}
// Ten starts each; the aggregates give their mean and median. 300,000 keys (2.9 MB): one start
// after the warm-up.
BENCHMARK(BM_ProgramStartUp)->Arg(0)->Arg(10000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgramStartUp)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
