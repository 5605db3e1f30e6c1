// The catalogue bar on a generated catalogue of 10,000 parts in 40 classes: filling its tabs, and
// a burst of 100 rows made current (as the sheet does while its cursor runs down) with recording
// views in the view bars. Targets (Release): the filling under 500 ms, the burst under 10 ms.
#include "DemoCopy.h"
#include "host/HostHelpers.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/ViewBars.h"
#include "platform/db/DbConnection.h"

#include <benchmark/benchmark.h>

namespace {

// The demo catalogue with 10,000 more parts in 40 classes.
bool OpenGenerated(CDemoCopy& demo)
{
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue()))
        return false;
    CDbConnection* db = GetCatalog().GetDatabase();
    db->Execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
        "INSERT OR IGNORE INTO Klassen (ClassID, Descr_DEU, Descr_ENU) SELECT 1000 + i, 'Klasse ' || i, 'Class ' || i FROM n"));
    db->Execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO Teile (TeileID, AliasID, ClassID, Kurz_DEU, Kurz_ENU, Bez_DEU, Bez_ENU, Felder, Defaults, VersionInfo) "
        "SELECT 100000 + i, CAST(50000 - i AS TEXT), 1000 + i % 40 + 1, 'K' || i, 'K' || i, 'Teil ' || i, 'Part ' || i, "
        "'A,B,L', '500,300,1500', '1.00' FROM n"));
    GetCatalog().DropCaches();
    return true;
}

void BM_FillCatalog(benchmark::State& state)
{
    CDemoCopy demo;
    if (!OpenGenerated(demo)) {
        state.SkipWithError("no catalogue");
        return;
    }
    CViewBar::SetViewFactory([](CViewBar::Kind kind, QWidget* parent) { return new CPlaceholderView(kind, parent); });
    QWidget frame;
    CCatalogTabsBar bar(&frame);
    for (auto _ : state) {
        bar.FillCatalog();
        state.PauseTiming();
        bar.ClearCatalog();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillCatalog)->Unit(benchmark::kMillisecond);

void BM_ShowPartBurst(benchmark::State& state)
{
    CDemoCopy demo;
    if (!OpenGenerated(demo)) {
        state.SkipWithError("no catalogue");
        return;
    }
    CViewBar::SetViewFactory([](CViewBar::Kind kind, QWidget* parent) { return new CPlaceholderView(kind, parent); });
    QWidget frame;
    CCatalogTabsBar bar(&frame);
    bar.FillCatalog();
    for (auto _ : state) {
        for (int i = 1; i <= 100; ++i)
            bar.ShowPart(100000 + i, QStringLiteral("%1,300,1500").arg(400 + i), QStringLiteral("R%1").arg(i), QString());
    }
}
BENCHMARK(BM_ShowPartBurst)->Unit(benchmark::kMillisecond);

} // namespace
