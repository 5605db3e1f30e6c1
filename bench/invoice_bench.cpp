// Invoices on the demo catalogue: an invoice made from a sheet of 1,000 rows (rows read, every
// row priced by the catalogue, written in one transaction), with the share of the catalogue's
// price calculation; and the totals of an invoice of 1,000 positions. Runs on a copy of the demo
// files from the program's folder, with settings of its own.
#include "DemoCopy.h"
#include "InvoiceBuilder.h"
#include "jobs/InvoiceDatabase.h"
#include "jobs/JobsDatabase.h"
#include <QDir>
#include <QFileInfo>
#include "app/JobProviders.h"
#include "support/DemoJob.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kRows = 1000;

struct CInvoiceBench {
    CDemoCopy demo;
    CDemoJob job;
    CDbConnection db;
    bool ok = false;

    CInvoiceBench()
    {
        QString error;
        InstallJobProviders();
        ok = demo.Ok() && GetCatalog().Open(demo.Catalogue()) && MakeDemoJob(job, error, kRows);
        if (!ok) {
            std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
            return;
        }
        CDbConnection::CreateFromSql(QDir(QFileInfo(demo.Catalogue()).path()).filePath("Invoices.mdb"),
                                     GetSchemaText(QStringLiteral("invoices.sql")));
        OpenInvoiceDatabase(db);
        g_bInvoiceDB = true;   // the program found the invoice database at start
        // The sheet road leaves the areas to the recalculation, which needs the job window: the rows
        // get areas of their own here (0.50 to 2.00 m²) and the job the measurement scheme 1; the
        // prices still come from the catalogue.
        db.Execute(QStringLiteral("UPDATE Jobs SET AufmassID = 1 WHERE JobID=?"), {int(job.jobID)});
        db.Execute(QStringLiteral("UPDATE Sheet_Data SET Area = 0.5 + (RowID % 7) * 0.25 WHERE SheetID=?"),
                   {int(job.sheetID)});
    }
};

CInvoiceBench& Bench()
{
    static CInvoiceBench bench;
    return bench;
}

void BM_CreateInvoiceFromSheet(benchmark::State& state)
{
    CInvoiceBench& b = Bench();
    if (!b.ok) {
        state.SkipWithError("no demo job");
        return;
    }
    CInvoiceBuilder builder;
    builder.groupByCategory = false;   // every row priced by the catalogue: no groups, no categories
    builder.findGroup = nullptr;
    qint64 priceNs = 0;
    int priced = 0;
    const auto calc = builder.calcPrice;
    builder.calcPrice = [&](int scheme, int rowId, double* price) {
        QElapsedTimer t;
        t.start();
        const bool r = calc(scheme, rowId, price);
        priceNs += t.nsecsElapsed();
        ++priced;
        return r;
    };
    qint64 totalNs = 0;
    int positions = 0, pricedPositions = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int no = CreateInvoiceFromSheets(b.db, {int(b.job.sheetID)}, builder, QStringLiteral("19"));
        totalNs += t.nsecsElapsed();
        state.PauseTiming();
        positions = b.db.SelectValue(QStringLiteral("SELECT count(*) FROM Invoice_Data WHERE InvoiceNo=?"), {no}).toInt();
        pricedPositions = b.db.SelectValue(QStringLiteral("SELECT count(*) FROM Invoice_Data WHERE InvoiceNo=? "
                                                          "AND Einzelpreis > 0"), {no}).toInt();
        CInvoicesSet(&b.db).DeleteInvoice(no);
        state.ResumeTiming();
    }
    state.counters["rows"] = b.job.rows;
    state.counters["positions"] = positions;
    state.counters["with_price"] = pricedPositions;
    state.counters["prices"] = double(priced) / double(state.iterations());
    state.counters["CalcPrice_share"] = totalNs > 0 ? double(priceNs) / double(totalNs) : 0;
}
BENCHMARK(BM_CreateInvoiceFromSheet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UpdateTotals(benchmark::State& state)
{
    CInvoiceBench& b = Bench();
    if (!b.ok) {
        state.SkipWithError("no demo job");
        return;
    }
    QVector<CInvoicePosition> positions;
    for (int i = 0; i < kRows; ++i)
        positions.push_back({QStringLiteral("1.%1").arg(i + 1), QStringLiteral("Position %1").arg(i + 1),
                             qint64(100 + i % 250), QStringLiteral("m²"), qint64(1999 + i), qint64(i % 3 * 250)});
    CInvoicesSet book(&b.db);
    const int no = book.CreateInvoice({int(b.job.sheetID)}, positions, 1900);
    for (auto _ : state)
        benchmark::DoNotOptimize(book.UpdateTotals(no));
    book.DeleteInvoice(no);
    state.counters["positions"] = kRows;
}
BENCHMARK(BM_UpdateTotals)->Unit(benchmark::kMillisecond);

}  // namespace
