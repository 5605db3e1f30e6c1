// The table editor's grid over a large table: a generated 10,000-row Konstanten table on a copy of
// the demo catalogue. Loading the grid and drawing its first page of cells (target under 200 ms),
// reading on to its last row (under 50 ms), and a changed row written when it is left (under 5 ms).
#include "DemoCopy.h"
#include "catalog/Catalog.h"
#include "catedit/TableGrids.h"
#include "platform/db/DbConnection.h"

#include <benchmark/benchmark.h>

namespace {

// The demo catalogue with 10,000 constants in the catalogue language.
bool OpenLargeCatalogue(CDemoCopy& demo, benchmark::State& state)
{
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return false;
    }
    CDbConnection* db = GetCatalog().GetDatabase();
    const QString wert = CatalogLangField(QStringLiteral("Wert"));
    CDbTransaction trans(*db);
    for (int i = 0; i < 10000; ++i)
        db->Execute(QStringLiteral("INSERT INTO Konstanten (Konstante, %1) VALUES (?, ?)").arg(QuoteIdentifier(wert)),
                    {QStringLiteral("Constant %1").arg(i, 5, 10, QLatin1Char('0')), QString::number(i)});
    trans.Commit();
    return true;
}

void DrawPage(CTableGridCore& grid, long first)
{
    for (long r = first; r < first + 40 && r < grid.GetNumberRows(); ++r)
        for (int c = 0; c < grid.GetNumberCols(); ++c) {
            CGridCell cell;
            grid.OnGetCell(c, r, &cell);
            benchmark::DoNotOptimize(cell.text);
        }
}

void BM_OpenToFirstPage(benchmark::State& state)
{
    CDemoCopy demo;
    if (!OpenLargeCatalogue(demo, state))
        return;
    CCatalogTableGrid grid(CCatalogTableGrid::Konstanten);
    for (auto _ : state) {
        grid.Open();
        DrawPage(grid, 0);
    }
}
BENCHMARK(BM_OpenToFirstPage)->Unit(benchmark::kMillisecond);

void BM_ReachLastRow(benchmark::State& state)
{
    CDemoCopy demo;
    if (!OpenLargeCatalogue(demo, state))
        return;
    CCatalogTableGrid grid(CCatalogTableGrid::Konstanten);
    for (auto _ : state) {
        state.PauseTiming();
        grid.Open();
        state.ResumeTiming();
        while (!grid.AllFetched())
            grid.OnHitBottom();
        grid.GotoRow(grid.GetNumberRows() - 1);
        DrawPage(grid, grid.GetNumberRows() - 40);
    }
}
BENCHMARK(BM_ReachLastRow)->Unit(benchmark::kMillisecond);

void BM_RowWrittenWhenLeft(benchmark::State& state)
{
    CDemoCopy demo;
    if (!OpenLargeCatalogue(demo, state))
        return;
    CCatalogTableGrid grid(CCatalogTableGrid::Konstanten);
    grid.Open();
    int n = 0;
    for (auto _ : state) {
        grid.GotoCell(1, 5);
        grid.StartEdit(1, 5);
        grid.FinishEdit(QString::number(++n));
        grid.GotoRow(6);
    }
}
BENCHMARK(BM_RowWrittenWhenLeft)->Unit(benchmark::kMillisecond);

} // namespace
