// The part-shape modules drawing into real cutting shapes, through their exports as the shapes
// script calls them (Conifold.so and Branchfold.so from the program folder, drawing factor 10):
// - Conifold, the demo catalogue's tee RTK with 180 divisions per half turn (360 points per half turn
//   of a run);
// - Branchfold, the demo round tee RT with 360 steps per turn: GetSize and Draw of the
//   branch and the main body, Draw of the cut-out;
// - Branchfold, the demo breeches piece RH with 360 steps per turn: both legs.
// Each iteration draws one piece into a new shape. Target: under 1 ms a piece (Release build).
#include "geometry/Shape.h"
#include "platform/Module.h"

#include <QCoreApplication>
#include <array>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using SetParamsProc = int (*)(const double*);
using GetSizeProc = int (*)(int, double*, double*);
using DrawProc = int (*)(int, int, double, CShape*, const XY*);
using SetOptionProc = int (*)(int, double);

// A module loaded once for a benchmark, its parameters set as the shapes script sets them.
class CModuleRun {
public:
    CModuleRun(const char* name, const std::vector<double>& args, double steps)
    {
        if (!m_Module.Load(QString::fromLatin1(name), QCoreApplication::applicationDirPath()))
            return;
        std::array<double, 30> p{};
        p[0] = double(int(args[0]));
        for (size_t i = 0; i < args.size(); ++i)
            p[1 + i] = args[i] * 10;
        m_Draw = m_Module.ResolveAs<DrawProc>("Draw");
        m_GetSize = m_Module.ResolveAs<GetSizeProc>("GetSize");
        auto set = m_Module.ResolveAs<SetParamsProc>("SetParams");
        auto option = m_Module.ResolveAs<SetOptionProc>("SetOption");
        m_bOk = m_Draw && m_GetSize && set && option && set(p.data()) && option(0, steps);
    }
    bool Ok() const { return m_bOk; }
    bool Size(int piece)
    {
        double w = 0, h = 0;
        return m_GetSize(piece, &w, &h) == 1;
    }
    bool Draw(int piece, CShape& shape)
    {
        const XY origin;
        return m_Draw(piece, 1, 10.0, &shape, &origin) == 1;
    }

private:
    CModule m_Module;
    DrawProc m_Draw = nullptr;
    GetSizeProc m_GetSize = nullptr;
    bool m_bOk = false;
};

void Run(benchmark::State& state, CModuleRun& run, int piece, bool size)
{
    if (!run.Ok()) {
        state.SkipWithError("module not loaded");
        return;
    }
    size_t lines = 0;
    for (auto _ : state) {
        CShape shape;
        if ((size && !run.Size(piece)) || !run.Draw(piece, shape)) {
            state.SkipWithError("the module failed");
            return;
        }
        lines = shape.Layer(1).size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}

void ConifoldTee(benchmark::State& state)
{
    static CModuleRun run("Conifold", {0, 400, 300, 250, 160, 7, 14, 10, 10, 10}, 180);
    Run(state, run, 0, false);
}

void BranchfoldTee(benchmark::State& state)
{
    static CModuleRun run("Branchfold", {0, 250, 160, 400, 275, 0, 90, 7, 14, 10, 10}, 360);
    const int piece = int(state.range(0));
    if (piece == 2)
        run.Size(1);   // the cut-out lies in the main body as last placed
    Run(state, run, piece, piece != 2);
}

void BranchfoldLegs(benchmark::State& state)
{
    static CModuleRun run("Branchfold", {4, 400, 250, 250, 500, 500, 150, -150, 7, 14, 10, 10}, 360);
    Run(state, run, int(state.range(0)), true);
}

} // namespace

BENCHMARK(ConifoldTee)->Unit(benchmark::kMicrosecond);
BENCHMARK(BranchfoldTee)->ArgName("piece")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BranchfoldLegs)->ArgName("piece")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
