// The remote-data module on a sheet of 2,000 rows: read in and written back by each mode, modes
// 0 and 1 through table Remote_Data of a linked SQLite file, mode 2 through ODBC to a PostgreSQL
// server the benchmark starts with the tests' harness (or the one KESTRIN_TEST_DB_SERVER names).
//   Read/<mode>:  the outside rows copied into Sheet_Data (GetRemoteData).
//   Write/<mode>: the local rows written back with flag 2, every row rewritten (PutRemoteData):
//                 mode 0 the safe path, 1 the quick path, 2 the direct path.
#include "DemoCopy.h"
#include "Farlink.h"
#include "platform/db/DbConnection.h"
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const int kRows = 2000;
const int kJob = 4000001;
const int kSheet = 4000001;

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The demo jobs file with a sheet of kRows rows, the file standing for the outside table, the
// PostgreSQL database with the outside table, the machine settings naming them.
class CRemoteBench {
public:
    CRemoteBench()
    {
        if (!m_demo.Ok()) {
            Fail("the demo files could not be copied");
            return;
        }
        g_nCompanyID = 3;
        const QDir dir = QFileInfo(m_demo.Catalogue()).dir();

        const QString jobs = dir.filePath(QStringLiteral("Jobs.mdb"));
        const QString remote = dir.filePath(QStringLiteral("Remote.db"));
        try {
            CDbConnection::CreateFromSql(remote, ReadText(QStringLiteral(KESTRIN_SOURCE_DIR "/tests/fixtures/extdata/remote_data.sql")));
            CDbConnection db;
            db.Open(jobs);
            db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (?, 'Bench', 1, 1, 1)"), {kJob});
            db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, "
                                      "MaterialID, LeitblechID, Stat, Signature) VALUES (?, ?, 'S', 1, 2, 3, 1, 0, 1)"),
                       {kJob, kSheet});
            m_jobs = jobs;
        } catch (const CDbException& e) {
            Fail(e.Text());
            return;
        }
        WriteMachineString(QStringLiteral("RemoteData"), QStringLiteral("Remote File"), remote);

        CPgServer& server = CPgServer::Shared();
        if (!server.IsReady()) {
            Fail(server.Error());
            return;
        }
        m_pg = std::make_unique<CPgTestDatabase>(server);
        QString err;
        if (!m_pg->IsReady() ||
            !m_pg->Psql(ReadText(QStringLiteral(KESTRIN_SOURCE_DIR "/tests/fixtures/extdata/pg_remote_table.sql")), nullptr, &err) ||
            !m_pg->WriteOdbcIni(dir.path(), QString(), &err)) {
            Fail(m_pg->Error() + err);
            return;
        }
        WriteMachineString(QStringLiteral("RemoteData"), QStringLiteral("DSN"), m_pg->Name());
        m_ok = true;
    }
    ~CRemoteBench()
    {
        m_farlink.reset();
        m_pg.reset();
    }

    bool Ok() const { return m_ok; }
    QString Error() const { return m_error; }

    // The module switched on in `mode` for reading and writing, the sheet's kRows rows outside.
    bool UseMode(int mode)
    {
        QFile ini(QDir(g_sWorkingDir).filePath(QStringLiteral("farlink.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        ini.write(QStringLiteral("[Init]\nRead Mode = %1\nWrite Mode = %1\n").arg(mode).toUtf8());
        ini.close();
        m_farlink = std::make_unique<farlink::CFarlink>();
        if (!m_farlink->InitRemoteData())
            return false;
        // The rows made locally and written out once: the outside table holds them from then on.
        FillLocal();
        m_farlink->MarkFetched(kSheet);
        return m_farlink->PutRemoteData(kSheet, 2) == 1;
    }
    farlink::CFarlink& Farlink() { return *m_farlink; }
    static int Sheet() { return kSheet; }

    void FillLocal()
    {
        CDbConnection db;
        db.Open(m_jobs);
        CDbTransaction trans(db);
        db.Execute(QStringLiteral("DELETE FROM Sheet_Data WHERE SheetID = ?"), {kSheet});
        for (int i = 1; i <= kRows; ++i)
            db.Execute(QStringLiteral("INSERT INTO Sheet_Data (TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, "
                                      "M3, M14, Comments, Area, Units, IsolierID, Status, Type, AbrechTyp, GroessteSeite, "
                                      "Category, SheetID, RowID) VALUES (?, ?, ?, '1', 'x', 'x', 0.8, ?, ?, 'x', ?, ?, "
                                      "?, 'm\u00b2', 0, 256, 1, 1, ?, 'A', ?, ?)"),
                       {1 + i % 7, QStringLiteral("P%1").arg(i), 1 + i % 4, 200 + i % 30 * 50, 150 + i % 15 * 50,
                        QString::number(1000 + i % 3 * 500), QStringLiteral("row %1").arg(i), 0.5 + i % 10 * 0.1,
                        300 + i % 10 * 50, kSheet, 5000000 + i});
        trans.Commit();
    }

private:
    void Fail(const QString& why) { m_error = why; }

    CDemoCopy m_demo;   // the demo jobs file and settings of the benchmark's own
    QString m_jobs;
    std::unique_ptr<CPgTestDatabase> m_pg;
    std::unique_ptr<farlink::CFarlink> m_farlink;
    bool m_ok = false;
    QString m_error;
};

CRemoteBench& Bench()
{
    static CRemoteBench bench;
    return bench;
}

bool Prepare(benchmark::State& state, int mode)
{
    if (!Bench().Ok()) {
        state.SkipWithError(Bench().Error().toUtf8().constData());
        return false;
    }
    if (!Bench().UseMode(mode)) {
        state.SkipWithError("the remote-data module did not switch on or write the sheet out");
        return false;
    }
    return true;
}

void BM_Read(benchmark::State& state)
{
    const int mode = int(state.range(0));
    if (!Prepare(state, mode))
        return;
    farlink::CFarlink& farlink = Bench().Farlink();
    for (auto _ : state) {
        bool keep = false;
        if (!farlink.GetRemoteData(CRemoteBench::Sheet(), &keep) || keep) {
            state.SkipWithError("the read failed");
            return;
        }
        state.PauseTiming();
        // Flag 0: only the local rows go.
        farlink.PutRemoteData(CRemoteBench::Sheet(), 0);
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

void BM_Write(benchmark::State& state)
{
    const int mode = int(state.range(0));
    if (!Prepare(state, mode))
        return;
    farlink::CFarlink& farlink = Bench().Farlink();
    for (auto _ : state) {
        state.PauseTiming();
        bool keep = false;
        if (!farlink.GetRemoteData(CRemoteBench::Sheet(), &keep)) {
            state.SkipWithError("the read failed");
            return;
        }
        state.ResumeTiming();
        if (farlink.PutRemoteData(CRemoteBench::Sheet(), 2) != 1) {
            state.SkipWithError("the write failed");
            return;
        }
    }
    state.counters["rows"] = kRows;
}

} // namespace

BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
