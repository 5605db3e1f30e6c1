// The jobs database under load, on both engines in one run: appending sheet rows through
// CSheetDataSet (a RowID drawn per row, all in one transaction), a sheet's import of 10,000
// records (rows made, checked and calculated through the sheet, stored together), drawing
// RowIDs alone, and loading one 10,000-row sheet of a 50,000-row table with every field read. Each case runs on a
// jobs file and on the jobs schema of a PostgreSQL server over loopback, started for the run by
// tests/support/test-db-server.sh with fsync on; the server's cases count the round trips they
// make per row. A table at the end sets the two engines side by side.
// Beside the file cases, their limit: the same work as a raw sqlite3 loop with one prepared
// statement in one transaction, on a jobs file of its own (same schema, same pragmas, RowIDs
// drawn from the counter table in the program's blocks); for the
// appended rows also side by side in interleaved rounds, with the ratio's median (at most 1.3).
#include "DemoCopy.h"
#include "host/Globals.h"
#include "app/JobProviders.h"
#include "catalog/Catalog.h"
#include "exchange/SheetExchange.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/NumbersSet.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbServer.h"
#include "support/PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <ctime>
#include <vector>

namespace {

// The server of the run: started on first use with fsync on and stopped when the application
// object goes. Null, with the reason in `error`, when it cannot be started.
CPgServer* BenchServer(QString* error)
{
    static CPgServer* server = nullptr;
    if (!server) {
        server = new CPgServer;
        server->StartInTemporaryFolder(true);
        qAddPostRoutine([] {
            delete server;
            server = nullptr;
        });
    }
    *error = server->Error();
    return server->IsReady() ? server : nullptr;
}

// The figures of the last run of each case, by case and engine, for the table at the end.
struct CFigure {
    double msPerIteration = 0;
    double rowsPerSecond = 0;   // 0: not a per-row case
    double roundTripsPerRow = -1;
    double roundTripsPerIteration = 0;
};
QMap<QString, QMap<int, CFigure>>& Figures()
{
    static QMap<QString, QMap<int, CFigure>> figures;
    return figures;
}

void PrintTable()
{
    std::printf("\n%-14s %22s %22s %30s\n", "case", "file", "server", "server round trips per row");
    for (auto c = Figures().cbegin(); c != Figures().cend(); ++c) {
        const auto cell = [&](EDbEngine engine) {
            if (!c->contains(int(engine)))
                return QStringLiteral("-");
            const CFigure f = c->value(int(engine));
            QString text = QString::number(f.msPerIteration, 'f', 1) + QStringLiteral(" ms");
            if (f.rowsPerSecond > 0)
                text += QStringLiteral(" (%1/s)").arg(qRound64(f.rowsPerSecond));
            return text;
        };
        const CFigure server = c->value(int(EDbEngine::Server));
        const QString trips = server.roundTripsPerRow >= 0
                                  ? QStringLiteral("%1 (%2 per run)")
                                        .arg(QString::number(server.roundTripsPerRow, 'g', 4))
                                        .arg(qRound64(server.roundTripsPerIteration))
                                  : QStringLiteral("-");
        std::printf("%-14s %22s %22s %30s\n", qPrintable(c.key()), qPrintable(cell(EDbEngine::File)),
                    qPrintable(cell(EDbEngine::Server)), qPrintable(trips));
    }
    std::fflush(stdout);
}

// Times a case's loop and counts its round trips; Done files the figures.
class CCaseMeter {
public:
    CCaseMeter(benchmark::State& state, const char* name, EDbEngine engine, int rowsPerIteration)
        : m_state(state), m_name(QString::fromLatin1(name)), m_engine(engine), m_rows(rowsPerIteration)
    {
        static bool printing = false;
        if (!printing) {
            printing = true;
            qAddPostRoutine(PrintTable);
        }
        m_trips = DbServerRoundTrips();
        m_timer.start();
    }
    void Done()
    {
        const double ms = double(m_timer.nsecsElapsed()) / 1e6;
        const double iterations = double(m_state.iterations());
        const double rows = iterations * m_rows;
        CFigure f;
        f.msPerIteration = ms / iterations;
        if (m_rows > 0) {
            f.rowsPerSecond = rows / (ms / 1000);
            m_state.SetItemsProcessed(qint64(rows));
        }
        if (m_engine == EDbEngine::Server && m_rows > 0) {
            const double trips = double(DbServerRoundTrips() - m_trips);
            f.roundTripsPerRow = trips / rows;
            f.roundTripsPerIteration = trips / iterations;
            m_state.counters["trips/row"] = f.roundTripsPerRow;
        }
        Figures()[m_name][int(m_engine)] = f;
    }

private:
    benchmark::State& m_state;
    QString m_name;
    EDbEngine m_engine;
    int m_rows;
    quint64 m_trips = 0;
    QElapsedTimer m_timer;
};

struct CJobsFile {
    QTemporaryDir dir;
    CDbConnection db;
    std::unique_ptr<CPgTestDatabase> pg;

    // On the server, a database of the case's own made from the server's template, with the
    // jobs schema in it; on failure `error` says why and the case is skipped.
    explicit CJobsFile(EDbEngine engine, QString* error)
    {
        qputenv("KESTRIN_MACHINE_SETTINGS", dir.filePath(QStringLiteral("machine.ini")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        StartSettings();
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), dir.path());
        try {
            if (engine == EDbEngine::Server) {
                CPgServer* server = BenchServer(error);
                if (!server)
                    return;
                pg = std::make_unique<CPgTestDatabase>(*server, QStringLiteral("kestrin_tmpl"));
                if (!pg->IsReady()) {
                    *error = pg->Error();
                    return;
                }
                WriteServerSettings(*server, pg->Name());
                DbEnsureServerSchema(QStringLiteral("server:jobs"), GetSchemaText(QStringLiteral("jobs.sql")));
                db.Open(QStringLiteral("server:jobs"));
            } else {
                OpenJobsDatabase(db);
            }
            db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets) VALUES (1, 'Bench', 5)"));
            for (int s = 1; s <= 5; ++s)
                db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat) VALUES (1, ?, ?, 0)"),
                           {s, QStringLiteral("Sheet %1").arg(s)});
        } catch (const CDbException& e) {
            *error = e.Text();
        }
    }
    ~CJobsFile()
    {
        db.Close();
        pg.reset();
    }
};

// Opens the case's jobs database; false (the case skipped with the reason) when it cannot.
bool OpenJobs(benchmark::State& state, std::unique_ptr<CJobsFile>& file, EDbEngine engine)
{
    QString error;
    file = std::make_unique<CJobsFile>(engine, &error);
    if (error.isEmpty())
        return true;
    state.SkipWithError(qPrintable(error));
    return false;
}

// The raw peer's file: a jobs database made the program's way, opened on a connection of its
// own with the program's pragmas (rollback journal, as the layer keeps it).
struct CRawFile {
    sqlite3* h = nullptr;
    explicit CRawFile(const QString& path)
    {
        EnsureDatabase(path, QStringLiteral("jobs.sql"));
        sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        Exec("PRAGMA journal_mode = DELETE");
    }
    ~CRawFile() { sqlite3_close_v2(h); }
    void Exec(const char* sql) { sqlite3_exec(h, sql, nullptr, nullptr, nullptr); }
};

void BindText(sqlite3_stmt* stmt, int at, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString ColumnText(sqlite3_stmt* stmt, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
}

void FillRow(CSheetDataSet& rows, int n)
{
    rows.m_Order = n;
    rows.m_TeileID = 100 + n % 50;
    rows.m_Label = QStringLiteral("K%1").arg(n);
    rows.m_Amount = qint16(1 + n % 7);
    rows.m_V1ID = QStringLiteral("F30");
    rows.m_V2ID = QStringLiteral("F30");
    rows.m_Thickness = 0.88f;
    rows.m_M1 = QStringLiteral("500");
    rows.m_M2 = QStringLiteral("300");
    rows.m_M3 = QStringLiteral("1250");
    rows.m_Area = 2.5f;
    rows.m_Status = 1;
    rows.m_Category = QStringLiteral("K");
    rows.m_Params = QStringLiteral("a=1;b=2");
}

// perIteration rows through CSheetDataSet in one transaction, a RowID drawn per row; n counts
// the rows over the run.
void AppendThroughSet(CDbConnection& db, CSheetsSet& sheets, int perIteration, int& n)
{
    CSheetDataSet rows(&db);
    rows.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
    CDbTransaction trans(db);
    for (int i = 0; i < perIteration; ++i) {
        rows.AddNew(&sheets);
        FillRow(rows, ++n);
        rows.Update();
    }
    trans.Commit();
}

void BM_AppendRows(benchmark::State& state, EDbEngine engine)
{
    std::unique_ptr<CJobsFile> file;
    if (!OpenJobs(state, file, engine))
        return;
    CSheetsSet sheets(&file->db);
    sheets.Open();
    sheets.MoveFirst();
    const int perIteration = int(state.range(0));
    int n = 0;
    CCaseMeter meter(state, "append rows", engine, perIteration);
    for (auto _ : state)
        AppendThroughSet(file->db, sheets, perIteration, n);
    meter.Done();
    sheets.Close();
}
BENCHMARK_CAPTURE(BM_AppendRows, File, EDbEngine::File)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AppendRows, Server, EDbEngine::Server)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records of straight ducts as an import filter hands them to the sheet, `count` per import.
class CBenchSource : public CImportFilter {
public:
    explicit CBenchSource(int count) : CImportFilter(nullptr, 0), m_count(count) {}
    bool Open(const QString&, const QString&) override
    {
        m_nRecords = m_count;
        return true;
    }
    void Close() override {}
    int ReadRow(QString& row) override
    {
        ++m_read;
        row = QStringLiteral("TeileID\t1\tLabel\tK%1\tAmount\t%2\tM1\t%3\tM2\t300\tM3\t1250")
                  .arg(m_read)
                  .arg(1 + m_read % 7)
                  .arg(200 + 50 * (m_read % 10));
        return m_count - m_read;
    }

private:
    int m_count;
    int m_read = 0;
};

// A sheet's import of perIteration records through the sheet (a row each, checked, thickness
// and frames worked out, stored in one transaction) into a sheet of job "Bench", on a copy of the
// demo files; on the server its jobs and production databases are the roles of a database of
// the case's own. The second argument is a count of keys the machine settings' section [Config]
// holds beyond the program's own (a site's settings file that grew).
void BM_ImportRows(benchmark::State& state, EDbEngine engine)
{
    CDemoCopy demo;
    if (state.range(1) > 0) {
        QFile settings(MachineSettingsPath());
        if (settings.open(QIODevice::Append)) {
            QByteArray keys = "[Config]\n";
            for (int i = 0; i < int(state.range(1)); ++i)
                keys += "K" + QByteArray::number(i) + "=" + QByteArray::number(i % 100) + "\n";
            settings.write(keys);
        }
    }
    std::unique_ptr<CPgTestDatabase> pg;
    QString error;
    try {
        if (!demo.Ok())
            error = QStringLiteral("no demo files in the program's folder");
        if (error.isEmpty() && engine == EDbEngine::Server) {
            if (CPgServer* server = BenchServer(&error)) {
                pg = std::make_unique<CPgTestDatabase>(*server, QStringLiteral("kestrin_tmpl"));
                error = pg->Error();
                if (pg->IsReady()) {
                    WriteServerSettings(*server, pg->Name());
                    DbEnsureServerSchema(QStringLiteral("server:jobs"), GetSchemaText(QStringLiteral("jobs.sql")));
                    DbEnsureServerSchema(QStringLiteral("server:prod"), GetSchemaText(QStringLiteral("prod.sql")));
                }
            }
        }
        // The column names the records use are the language file's.
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("ENU"));
        LoadLanguage(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kestrin_ENU.lng")));
        if (error.isEmpty()) {
            CDbConnection db;
            OpenJobsDatabase(db);
            db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (1000001, 'Bench', 1, 1, 1)"));
            db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                                      "LeitblechID, Stat, Signature) VALUES (1000001, 1000001, 'S0', 1, 2, 1, 1, 0, 1)"));
            db.Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = 1"));
        }
    } catch (const CDbException& e) {
        error = e.Text();
    }
    if (error.isEmpty() && !GetCatalog().Open(demo.Catalogue()))
        error = QStringLiteral("the demo catalogue does not open: ") + GetHeadlessUI()->LastOf(CUiCall::Box).text;
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    InstallProductionServices();
    InstallJobProviders();
    const int perIteration = int(state.range(0));
    SheetExchange().openImportFilter = [perIteration](const QString&, int) { return std::make_unique<CBenchSource>(perIteration); };
    {
        CJobDoc doc;
        if (!doc.OpenJob(QStringLiteral("Bench"), QStringLiteral("S0")) || !doc.GetCurrentSheet()) {
            state.SkipWithError("the job does not open");
        } else {
            const QByteArray name = state.range(1) > 0 ? "import rows, " + QByteArray::number(state.range(1)) + " settings keys"
                                                       : QByteArray("import rows");
            CCaseMeter meter(state, name.constData(), engine, perIteration);
            for (auto _ : state)
                if (doc.GetCurrentSheet()->ImportSheet(1, QStringLiteral("bench.txt"), true) != perIteration)
                    state.SkipWithError("not every record became a row");
            meter.Done();
        }
    }
    SheetExchange() = CSheetExchangeSlot();
    GetCatalog().Close();
}
BENCHMARK_CAPTURE(BM_ImportRows, File, EDbEngine::File)->Args({10000, 0})->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportRows, File, EDbEngine::File)->Args({10000, 10000})->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportRows, Server, EDbEngine::Server)->Args({10000, 0})->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// RowIDs as the program draws them inside a transaction, so that the peer writes what the
// record set writes: blocks of 8 doubling up to 1,024 raised in the counter table and read
// back, handed out from memory, and the counter set back to the first one not handed out
// before the commit.
class CRawRowIds {
public:
    explicit CRawRowIds(sqlite3* h) : m_h(h)
    {
        sqlite3_prepare_v2(h, "UPDATE UniqueIDs SET RowID = COALESCE(RowID, 1) + ?", -1, &m_raise, nullptr);
        sqlite3_prepare_v2(h, "SELECT RowID - ? FROM UniqueIDs", -1, &m_read, nullptr);
    }
    ~CRawRowIds()
    {
        sqlite3_finalize(m_raise);
        sqlite3_finalize(m_read);
    }
    // The next id; false when the counter could not be raised.
    bool Draw(qint64* id)
    {
        if (m_next == m_end) {
            m_size = m_size == 0 ? 8 : std::min(m_size * 2, 1024);
            sqlite3_bind_int64(m_raise, 1, m_size);
            const bool raised = sqlite3_step(m_raise) == SQLITE_DONE && sqlite3_changes(m_h) == 1;
            sqlite3_reset(m_raise);
            sqlite3_bind_int64(m_read, 1, m_size);
            if (!raised || sqlite3_step(m_read) != SQLITE_ROW) {
                sqlite3_reset(m_read);
                return false;
            }
            m_next = sqlite3_column_int64(m_read, 0);
            m_end = m_next + m_size;
            sqlite3_reset(m_read);
        }
        *id = m_next++;
        return true;
    }
    void BeforeCommit()
    {
        if (m_next == m_end)
            return;
        sqlite3_stmt* back = nullptr;
        sqlite3_prepare_v2(m_h, "UPDATE UniqueIDs SET RowID = ?", -1, &back, nullptr);
        sqlite3_bind_int64(back, 1, m_next);
        sqlite3_step(back);
        sqlite3_finalize(back);
    }

private:
    sqlite3* m_h;
    sqlite3_stmt* m_raise = nullptr;
    sqlite3_stmt* m_read = nullptr;
    qint64 m_next = 0, m_end = 0;
    int m_size = 0;
};

// The same columns and values as FillRow gives them, with the sheet's id and a RowID drawn as
// the program draws it: one prepared statement in one transaction. False when a row was refused.
bool AppendRaw(CRawFile& file, int perIteration, int& n)
{
    bool ok = true;
    file.Exec("BEGIN IMMEDIATE");
    CRawRowIds ids(file.h);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(file.h,
                       "INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, V2ID, Thickness, M1, M2, M3, "
                       "Area, Status, Category, SheetID, RowID, Params) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    for (int i = 0; i < perIteration; ++i) {
        ++n;
        sqlite3_bind_int64(stmt, 1, n);
        sqlite3_bind_int64(stmt, 2, 100 + n % 50);
        BindText(stmt, 3, QStringLiteral("K%1").arg(n));
        sqlite3_bind_int64(stmt, 4, 1 + n % 7);
        BindText(stmt, 5, QStringLiteral("F30"));
        BindText(stmt, 6, QStringLiteral("F30"));
        sqlite3_bind_double(stmt, 7, double(0.88f));
        BindText(stmt, 8, QStringLiteral("500"));
        BindText(stmt, 9, QStringLiteral("300"));
        BindText(stmt, 10, QStringLiteral("1250"));
        sqlite3_bind_double(stmt, 11, double(2.5f));
        sqlite3_bind_int64(stmt, 12, 1);
        BindText(stmt, 13, QStringLiteral("K"));
        sqlite3_bind_int64(stmt, 14, 1);
        qint64 rowId = 0;
        if (!ids.Draw(&rowId))
            ok = false;
        sqlite3_bind_int64(stmt, 15, rowId);
        BindText(stmt, 16, QStringLiteral("a=1;b=2"));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            ok = false;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ids.BeforeCommit();
    file.Exec("COMMIT");
    return ok;
}

void BM_AppendRowsRaw(benchmark::State& state)
{
    QTemporaryDir dir;
    CRawFile file(dir.filePath(QStringLiteral("Raw.mdb")));
    const int perIteration = int(state.range(0));
    int n = 0;
    for (auto _ : state)
        if (!AppendRaw(file, perIteration, n))
            state.SkipWithError("insert failed");
    state.SetItemsProcessed(state.iterations() * perIteration);
}
BENCHMARK(BM_AppendRowsRaw)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time this thread has used, in nanoseconds.
double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The two side by side: rounds of 10,000 rows through the record set and through the raw
// statement, each on its jobs file, in turn and in changing order, so that the machine's load
// falls on both alike; every round's ratio and their median.
void BM_AppendRowsSideBySide(benchmark::State& state)
{
    std::unique_ptr<CJobsFile> file;
    if (!OpenJobs(state, file, EDbEngine::File))
        return;
    QTemporaryDir rawDir;
    CRawFile raw(rawDir.filePath(QStringLiteral("Raw.mdb")));
    CSheetsSet sheets(&file->db);
    sheets.Open();
    sheets.MoveFirst();
    const int perIteration = int(state.range(0));
    int n = 0, rawN = 0;
    std::vector<double> ratios, cpuRatios;   // by the clock, and by the processor time of the thread
    bool setFirst = true;
    for (auto _ : state) {
        // Which of the two goes first changes from round to round, so that neither always
        // runs on what the other left behind (caches, the disk's write-back).
        double layer = 0, plain = 0, layerCpu = 0, plainCpu = 0;
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = ThreadCpuNs();
            if ((k == 0) == setFirst) {
                AppendThroughSet(file->db, sheets, perIteration, n);
                layer = double(timer.nsecsElapsed());
                layerCpu = ThreadCpuNs() - cpu;
            } else {
                if (!AppendRaw(raw, perIteration, rawN))
                    state.SkipWithError("insert failed");
                plain = double(timer.nsecsElapsed());
                plainCpu = ThreadCpuNs() - cpu;
            }
        }
        setFirst = !setFirst;
        ratios.push_back(layer / plain);
        cpuRatios.push_back(layerCpu / plainCpu);
    }
    sheets.Close();
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nappend rows, record set / raw sqlite3 by round:");
    for (double r : ratios)
        std::printf(" %.2f", r);
    const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    std::printf("; median %.2f (at most 1.3)\n", median);
    // The processor time leaves out the time other programs had the core: steadier on a busy machine.
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::printf("the same by processor time:");
    for (double r : cpuRatios)
        std::printf(" %.2f", r);
    std::printf("; median %.2f\n", cpuRatios.empty() ? 0 : cpuRatios[cpuRatios.size() / 2]);
    std::fflush(stdout);
    state.counters["median ratio"] = median;
    state.SetItemsProcessed(state.iterations() * perIteration);
}
BENCHMARK(BM_AppendRowsSideBySide)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counter alone: what a drawn RowID costs inside an open transaction.
void BM_DrawRowIDs(benchmark::State& state, EDbEngine engine)
{
    std::unique_ptr<CJobsFile> file;
    if (!OpenJobs(state, file, engine))
        return;
    const int perIteration = int(state.range(0));
    CCaseMeter meter(state, "draw RowIDs", engine, perIteration);
    for (auto _ : state) {
        CDbTransaction trans(file->db);
        for (int i = 0; i < perIteration; ++i)
            benchmark::DoNotOptimize(CNumbersSet::DrawID(file->db, UID_ROWID, true));
        trans.Commit();
    }
    meter.Done();
}
BENCHMARK_CAPTURE(BM_DrawRowIDs, File, EDbEngine::File)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DrawRowIDs, Server, EDbEngine::Server)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void FillTable(CJobsFile& file)
{
    CDbTransaction trans(file.db);
    for (int r = 1; r <= 50000; ++r)
        file.db.Execute(QStringLiteral("INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, M1, M2, Thickness, "
                                       "Area, Status, SheetID, RowID, Params) VALUES (?, ?, ?, 1, 'F30', '500', '300', "
                                       "0.88, 2.5, 1, ?, ?, 'a=1')"),
                        {r, 100 + r % 50, QStringLiteral("K%1").arg(r), 1 + (r - 1) % 5, r});
    trans.Commit();
}

// The part of a load that only opens the set (the rows are read into memory).
void BM_OpenSheet(benchmark::State& state, EDbEngine engine)
{
    std::unique_ptr<CJobsFile> file;
    if (!OpenJobs(state, file, engine))
        return;
    FillTable(*file);
    CCaseMeter meter(state, "open sheet", engine, 10000);
    for (auto _ : state) {
        CSheetDataSet rows(&file->db);
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {3};
        rows.m_strSort = QStringLiteral("RowID");
        rows.Open();
        benchmark::DoNotOptimize(rows.GetRecordCount());
    }
    meter.Done();
}
BENCHMARK_CAPTURE(BM_OpenSheet, File, EDbEngine::File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenSheet, Server, EDbEngine::Server)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSheet(benchmark::State& state, EDbEngine engine)
{
    std::unique_ptr<CJobsFile> file;
    if (!OpenJobs(state, file, engine))
        return;
    FillTable(*file);
    double checksum = 0;
    CCaseMeter meter(state, "load sheet", engine, 10000);
    for (auto _ : state) {
        CSheetDataSet rows(&file->db);
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {3};
        rows.m_strSort = QStringLiteral("RowID");
        rows.Open();
        // Each move fills every bound member; the three unbound columns are read by name.
        for (; !rows.IsEOF(); rows.MoveNext()) {
            checksum += rows.m_RowID + rows.m_Area + rows.m_Amount + rows.m_Label.size() + rows.m_Params.size();
            benchmark::DoNotOptimize(rows.GetFieldValue(47));
            benchmark::DoNotOptimize(rows.GetFieldValue(48));
            benchmark::DoNotOptimize(rows.GetFieldValue(49));
        }
        if (rows.GetRecordCount() != 10000)
            state.SkipWithError("the sheet does not hold 10,000 rows");
    }
    meter.Done();
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK_CAPTURE(BM_LoadSheet, File, EDbEngine::File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadSheet, Server, EDbEngine::Server)->Unit(benchmark::kMillisecond)->UseRealTime();

// The members CSheetDataSet binds, filled by hand from a raw SELECT of all 50 columns.
struct CRawRow {
    qint32 order, teileID, status, aux1, sheetID, rowID, fertigungsart;
    qint16 amount, isolierID, type, abrechTyp, bug1, bug2, bug3, sumType;
    float thickness, area, groessteSeite;
    double aux2;
    QString label, v1, v2, v3, m[14], comments, units, aux3, category, cutouts, tagA, tagB, tagC, tagD, params;
    QVariant errMsg, abrechGruppe, lfdPos;
};

QVariant ColumnVariant(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return QVariant(int(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, i));
    default: return QVariant(ColumnText(stmt, i));
    }
}

void BM_LoadSheetRaw(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Raw.mdb"));
    {
        // The same 50,000 rows as FillTable, written through the program's layer.
        CDbConnection db;
        EnsureDatabase(path, QStringLiteral("jobs.sql"));
        db.Open(path);
        CDbTransaction trans(db);
        for (int r = 1; r <= 50000; ++r)
            db.Execute(QStringLiteral("INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, M1, M2, Thickness, "
                                      "Area, Status, SheetID, RowID, Params) VALUES (?, ?, ?, 1, 'F30', '500', '300', "
                                      "0.88, 2.5, 1, ?, ?, 'a=1')"),
                       {r, 100 + r % 50, QStringLiteral("K%1").arg(r), 1 + (r - 1) % 5, r});
        trans.Commit();
    }
    CRawFile file(path);
    double checksum = 0;
    for (auto _ : state) {
        file.Exec("BEGIN");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(file.h, "SELECT _rowid_, * FROM Sheet_Data WHERE (SheetID = ?) ORDER BY RowID, _rowid_", -1, &stmt,
                           nullptr);
        sqlite3_bind_int64(stmt, 1, 3);
        int count = 0;
        CRawRow row;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            int c = 1;
            const auto i32 = [&] { return qint32(sqlite3_column_int64(stmt, c++)); };
            const auto i16 = [&] { return qint16(sqlite3_column_int64(stmt, c++)); };
            const auto f32 = [&] { return float(sqlite3_column_double(stmt, c++)); };
            const auto text = [&] { return ColumnText(stmt, c++); };
            row.order = i32();
            row.teileID = i32();
            row.label = text();
            row.amount = i16();
            row.v1 = text();
            row.v2 = text();
            row.v3 = text();
            row.thickness = f32();
            for (QString& m : row.m)
                m = text();
            row.comments = text();
            row.area = f32();
            row.units = text();
            row.isolierID = i16();
            row.status = i32();
            row.type = i16();
            row.abrechTyp = i16();
            row.groessteSeite = f32();
            row.aux1 = i32();
            row.aux2 = sqlite3_column_double(stmt, c++);
            row.aux3 = text();
            row.category = text();
            row.sheetID = i32();
            row.rowID = i32();
            row.cutouts = text();
            row.fertigungsart = i32();
            row.bug1 = i16();
            row.bug2 = i16();
            row.bug3 = i16();
            row.tagA = text();
            row.tagB = text();
            row.tagC = text();
            row.tagD = text();
            row.sumType = i16();
            row.params = text();
            row.errMsg = ColumnVariant(stmt, c++);
            row.abrechGruppe = ColumnVariant(stmt, c++);
            row.lfdPos = ColumnVariant(stmt, c++);
            checksum += row.rowID + row.area + row.amount + row.label.size() + row.params.size();
            benchmark::DoNotOptimize(row);
            ++count;
        }
        sqlite3_finalize(stmt);
        file.Exec("COMMIT");
        if (count != 10000)
            state.SkipWithError("the sheet does not hold 10,000 rows");
    }
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(BM_LoadSheetRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
