// The nesting engine on a seeded set of 200 irregular parts ("irregular200": a third L shapes,
// a third trapezoids, a third rectangles with two round holes, 100-900 x 100-600 mm) on stock
// 3000 x 1500 mm (amount 100), clearance 1 mm, margins 0, turns 0/90/180/270. Prints the
// time, the plates, the utilisation (part area / area of the plates used) and the area lower
// bound, and checks that a second run gives the same placements.
#include "modules/postprocess/nest/TrueShapeEngine.h"
#include "support/NestDriver.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr double PlateLength = 3000, PlateWidth = 1500;

double PartArea(const std::vector<KNestPart>& parts)
{
    double area = 0;
    for (const KNestPart& p : parts) {
        double a = std::fabs(ClipperLib::Area(p.Outline()));
        for (size_t h = 1; h < p.contours.size(); ++h) {
            KNestPart hole;
            hole.contours.push_back(p.contours[h]);
            a -= std::fabs(ClipperLib::Area(hole.Outline()));
        }
        area += a * p.quantity / 1e6;
    }
    return area;
}


void BM_Irregular200(benchmark::State& state)
{
    const std::vector<KNestPart> parts = IrregularParts(20240611u, 200);
    KNestSheet sheet;
    sheet.name = "3000x1500";
    sheet.amount = 100;
    sheet.length = PlateLength;
    sheet.width = PlateWidth;
    KNestSettings settings;
    settings.clearance = 1.0;

    KNestRun first, run;
    double seconds = 0;
    bool same = true;
    int runs = 0;
    for (auto _ : state) {
        knest::CNestEngine engine;
        CNestDriver driver(engine);
        const auto start = std::chrono::steady_clock::now();
        run = driver.Run(parts, {sheet}, settings);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (runs++ == 0)
            first = run;
        else
            same = same && SamePlacements(first, run);
    }
    const double partArea = PartArea(parts);
    const double plateArea = PlateLength * PlateWidth;
    const int plates = run.Plates();
    const int bound = int(std::ceil(partArea / plateArea));
    std::printf("irregular200: result %d, %.2f s, %d plates, utilisation %.1f %%, area bound %d plates at %.1f %%, "
                "%s placements on a second run\n",
                run.result, seconds, plates, plates ? partArea / (plates * plateArea) * 100 : 0.0, bound,
                partArea / (bound * plateArea) * 100, same ? "the same" : "DIFFERENT");
    state.counters["plates"] = plates;
    state.counters["utilisation%"] = plates ? partArea / (plates * plateArea) * 100 : 0.0;
    state.counters["bound plates"] = bound;
    state.counters["same"] = same ? 1 : 0;
    if (run.result != 1 || !same)
        state.SkipWithError(run.result != 1 ? "the engine failed" : "a second run gave other placements");
}

BENCHMARK(BM_Irregular200)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
