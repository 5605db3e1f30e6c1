// A job data file of 10,000 rows imported into a copy of the demo's jobs database: a new job
// (named through the alias question), its sheet and the rows, in one transaction.
// Target: under 2 s.
#include "DemoCopy.h"
#include "geometry/ProgramServices.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/JobDataImport.h"
#include "jobs/JobServices.h"
#include "platform/db/DbConnection.h"

#include <QFileInfo>
#include <benchmark/benchmark.h>

namespace {

// Writes a job data file once, then times its import round after round. Each round starts from the
// same untouched jobs database, restored from a pristine copy while the clock is paused, and ends
// with a check, also untimed, that the returned title and the stored row count are right.
const int kRows = 10000;

// The fixed header, then rows of a straight duct with amount, thickness and three sizes.
void WriteOrder(const QString& path)
{
    CCompressedFile f(path, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
    // The header carries the version of the catalogue now open, so the catalogue must be opened
    // before this is called.
    f.WriteString(QString::fromUtf8("KDF V1.00 benchmark\nRiduVez Lüftungskanäle\n%1\nK1\nHalle 3\nBlatt 1\n[Sheet Data]\n")
                      .arg(GetCatalog().GetCatalogAttr(QStringLiteral("Catalog Version"))));
    // Row 13, for example, becomes "Kanal 13" with amount 1 + 13 % 4 = 2 and first size 200 + 50 *
    // (13 % 9) = 400.
    for (int i = 0; i < kRows; ++i)
        f.WriteString(QStringLiteral(":Data\n\n1\nKanal %1\n%2\n\n\n\n1.0\n%3\n300\n1500\n").arg(i).arg(1 + i % 4).arg(200 + 50 * (i % 9)));
    f.WriteString(QStringLiteral(":End\n"));
    f.Close();
}

void ImportTenThousandRows(benchmark::State& state)
{
    CDemoCopy demo;
    const QString folder = QFileInfo(demo.Catalogue()).absolutePath();
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), folder);
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    SetJobServices(&ProgramServices());
    g_bOnlyAllowOpen = false;
    const QString order = folder + QStringLiteral("/order.kdf");
    WriteOrder(order);
    const QString jobs = folder + QStringLiteral("/Jobs.mdb");
    const QString pristine = folder + QStringLiteral("/Jobs.pristine");
    QFile::copy(jobs, pristine);
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite an existing file, so the last round's database has to go
        // first.
        QFile::remove(jobs);
        QFile::copy(pristine, jobs);
        GetHeadlessExchangeDialogs()->Reset();
        // The answer is queued after the Reset and anew for each round, as every import starts
        // without the job.
        GetHeadlessExchangeDialogs()->QueueAlias(QStringLiteral("Bench"));
        state.ResumeTiming();
        CJobDataImport import;
        const QString title = import.Import(order);
        state.PauseTiming();
        CDbConnection db;
        db.Open(jobs, true);
        rows = db.SelectValue(QStringLiteral("SELECT count(*) FROM Sheet_Data WHERE SheetID = ?"), {import.SheetID()}).toInt();
        db.Close();
        if (title != QLatin1String("Bench") || rows != kRows) {
            state.SkipWithError(qPrintable(QStringLiteral("the import failed: \"%1\", %2 rows").arg(title).arg(rows)));
            // Leaves the loop instead of returning, so that the job services are still unset
            // below.
            break;
        }
        state.ResumeTiming();
    }
    SetJobServices(nullptr);
    state.counters["rows"] = rows;
}
BENCHMARK(ImportTenThousandRows)->Unit(benchmark::kMillisecond);

} // namespace
