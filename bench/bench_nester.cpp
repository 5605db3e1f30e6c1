// The rectangle nester on 1,000 seeded rectangles (100-1200 x 50-600 mm) and stock
// 2500 x 1250 mm of amount 9999, default "Nesting" settings, and once more with
// "Optimierungsgenauigkeit" on. Prints the plates, the utilisation and the area bound.
#include "geometry/RectNester.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

struct KRectSize {
    int length, width;
};

// The same seeded set as the nester tests (raw mt19937 output, portable).
std::vector<KRectSize> Rectangles()
{
    std::mt19937 random(20240611u);
    std::vector<KRectSize> out;
    for (int i = 0; i < 1000; ++i) {
        const int length = 100 + int(random() % 1101u);
        const int width = 50 + int(random() % 551u);
        out.push_back({length, width});
    }
    return out;
}

struct KResult {
    int result = 0, plates = 0;
    double utilisation = 0, bound = 0;
};

KResult NestOnce(bool precision)
{
    CNestingSettings settings;   // the defaults, whatever the profile holds
    settings.m_nPrecision = precision ? 1 : 0;
    CRectNester nester(1, 1.0, settings);
    nester.AddStock(2500, 1250, 9999);
    const std::vector<KRectSize> rects = Rectangles();
    double partArea = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        nester.AddPart(rects[i].length, rects[i].width, int(i) + 1);
        partArea += double(rects[i].length) * rects[i].width;
    }
    KResult r;
    r.result = nester.Nest();
    r.plates = nester.GetPlateCount();
    double plateArea = 0;
    for (int p = 0; p < r.plates; ++p) {
        int n, l, w, ul, uw;
        float u;
        nester.GetPlate(p, n, l, w, ul, uw, u);
        plateArea += ul && uw ? double(ul) * uw : double(l) * w;
    }
    r.utilisation = plateArea > 0 ? partArea / plateArea * 100 : 0;
    r.bound = std::ceil(partArea / (2500.0 * 1250.0));
    return r;
}

void Nest(benchmark::State& state, bool precision)
{
    KResult r;
    for (auto _ : state)
        r = NestOnce(precision);
    state.counters["result"] = r.result;
    state.counters["plates"] = r.plates;
    state.counters["utilisation%"] = r.utilisation;
    state.counters["bound plates"] = r.bound;
}

void BM_Nest1000(benchmark::State& state) { Nest(state, false); }
void BM_Nest1000Precision(benchmark::State& state) { Nest(state, true); }

BENCHMARK(BM_Nest1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Nest1000Precision)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
