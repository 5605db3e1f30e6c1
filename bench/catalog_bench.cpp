// The catalogue: opening and closing the demo (version recorded, and with the structure check
// forced on the catalogue, jobs and production databases), the symbol and default lists of a
// part, and a choice-list lookup. Runs on a copy of the demo files from the program's folder,
// with settings of its own.
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "DemoCopy.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void BM_OpenClose(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    GetCatalog().Close();
    for (auto _ : state) {
        if (!GetCatalog().Open(demo.Catalogue()))
            state.SkipWithError("open failed");
        GetCatalog().Close();
    }
}

void BM_OpenCloseChecked(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    SetKeyStateOverride(1);   // Ctrl held: every database is compared with its reference
    for (auto _ : state) {
        if (!GetCatalog().Open(demo.Catalogue()))
            state.SkipWithError("open failed");
        GetCatalog().Close();
    }
}

void BM_SymAndDefList(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetCatalog().MakeSymList(10));
        benchmark::DoNotOptimize(GetCatalog().MakeDefList(10));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolveID(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ResolveID(QStringLiteral("material"), 2, QString()));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_OpenClose)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenCloseChecked)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SymAndDefList);
BENCHMARK(BM_ResolveID);
