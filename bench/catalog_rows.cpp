// Rows checked, measured and priced: 10,000 sheet rows of the demo catalogue held in memory, each
// run through the values check, the rules, the measurement, the billing group and the price.
// Runs on a copy of the demo files from the program's folder, with settings of its own.
#include "CatalogRowSet.h"
#include "DemoCopy.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_CatalogRows(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    CBenchRowSource source;
    const QVector<CBenchRow> rows = MakeBenchRows(10000, source);
    GetCatalog().SetStoredRowProvider(&source);
    g_bInvoiceDB = true;
    GetCatalog().SetRules(1, 1, 0);
    for (auto _ : state) {
        for (const CBenchRow& row : rows)
            benchmark::DoNotOptimize(RunBenchRow(row));
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations() * rows.size()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CatalogRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);
