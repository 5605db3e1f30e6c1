// Two workstations on one jobs file: two processes with their own machine settings (and so
// their own workstation ids) draw ids and lock the same sheets at the same time; two programs
// of one workstation lock the same sheets as two workstations do.
#include "JobsTestEnv.h"
#include "jobs/LocksSet.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSettings>

namespace {

struct WorkerResult {
    QString hwid;
    QVector<int> rows, shops;
    QHash<int, bool> locked;       // sheet -> Lock returned true
    QHash<int, bool> elsewhere;    // sheet -> IsLockedElsewhere afterwards
    QStringList errors;
    bool done = false;
};

WorkerResult Parse(const QString& output)
{
    WorkerResult r;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList w = line.split(' ');
        if (w[0] == "HWID")
            r.hwid = w.value(1);
        else if (w[0] == "ROW")
            r.rows.append(w.value(1).toInt());
        else if (w[0] == "SHOP")
            r.shops.append(w.value(1).toInt());
        else if (w[0] == "LOCK")
            r.locked.insert(w.value(1).toInt(), w.value(2) == "1");
        else if (w[0] == "ELSEWHERE")
            r.elsewhere.insert(w.value(1).toInt(), w.value(2) == "1");
        else if (w[0] == "ERROR")
            r.errors.append(line);
        else if (w[0] == "DONE")
            r.done = true;
    }
    return r;
}

} // namespace

class WorkstationsTest : public CJobsEngineTestEnv {
protected:
    // Runs two workers on sheets firstSheet..lastSheet, the first with machine settings
    // station0.ini, the second with station<secondStation>.ini (0: the same workstation), and
    // checks what both must hold however the sheets fell: one lock row per sheet, owned by the
    // one whose Lock said so, each sheet to exactly one of them and seen held by the other, and
    // no row left once both ended. The workers' reports come back.
    void RunTwo(int secondStation, int rowsEach, int shopsEach, int firstSheet, int lastSheet, WorkerResult results[2])
    {
        const QString worker = QDir(BinDir()).filePath("jobs_worker");
        ASSERT_TRUE(QFile::exists(worker));
        const QString start = Path("start");
        QFile::remove(start);
        QProcess procs[2];
        for (int i = 0; i < 2; ++i) {
            // Each workstation has its own machine settings, naming the same data folder.
            procs[i].setProcessChannelMode(QProcess::SeparateChannels);
            ASSERT_TRUE(StartWorkstation(procs[i], i ? secondStation : 0, worker,
                                         {QString::number(rowsEach), QString::number(shopsEach), QString::number(firstSheet),
                                          QString::number(lastSheet), start}));
        }
        {
            QFile go(start);   // both start drawing now
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        }
        QString output[2];
        for (int i = 0; i < 2; ++i) {
            while (!output[i].contains("READY") && procs[i].state() == QProcess::Running) {
                procs[i].waitForReadyRead(1000);
                output[i] += QString::fromUtf8(procs[i].readAllStandardOutput());
            }
            ASSERT_TRUE(output[i].contains("READY")) << procs[i].readAllStandardError().toStdString();
        }
        // Both hold their locks now: one row per sheet, owned by the one whose Lock said so (the
        // workstation text with the mark of the claim that stands behind it).
        const WorkerResult held[2] = {Parse(output[0]), Parse(output[1])};
        EXPECT_EQ(held[0].hwid == held[1].hwid, secondStation == 0);
        EXPECT_EQ(Count("Locks"), lastSheet - firstSheet + 1);
        for (int sheet = firstSheet; sheet <= lastSheet; ++sheet) {
            const QString owner = Value("SELECT HWID FROM Locks WHERE SheetID = ?", {sheet}).toString();
            EXPECT_EQ(owner, held[held[0].locked.value(sheet) ? 0 : 1].hwid + "+") << sheet;
        }
        m_db.reset();   // the workers' deletes must not wait for this reader
        // Each then looks at what the other holds, while both still hold their locks.
        for (int i = 0; i < 2; ++i) {
            procs[i].write("check\n");
            while (!output[i].contains("CHECKED") && procs[i].state() == QProcess::Running) {
                procs[i].waitForReadyRead(1000);
                output[i] += QString::fromUtf8(procs[i].readAllStandardOutput());
            }
        }
        for (QProcess& p : procs) {
            p.write("end\n");
            p.closeWriteChannel();
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(procs[i].waitForFinished(60000));
            output[i] += QString::fromUtf8(procs[i].readAllStandardOutput());
            EXPECT_EQ(procs[i].exitCode(), 0) << procs[i].readAllStandardError().toStdString();
            results[i] = Parse(output[i]);
            EXPECT_TRUE(results[i].done);
            EXPECT_TRUE(results[i].errors.isEmpty()) << results[i].errors.join('\n').toStdString();
            EXPECT_EQ(results[i].rows.size(), rowsEach);
            EXPECT_EQ(results[i].shops.size(), shopsEach);
        }
        // Every sheet went to exactly one of them; the other was refused and saw it locked.
        for (int sheet = firstSheet; sheet <= lastSheet; ++sheet) {
            SCOPED_TRACE(sheet);
            const bool first = results[0].locked.value(sheet), second = results[1].locked.value(sheet);
            EXPECT_NE(first, second);
            const int loser = first ? 1 : 0;
            EXPECT_TRUE(results[loser].elsewhere.value(sheet));
            EXPECT_FALSE(results[1 - loser].elsewhere.value(sheet));
        }
        // Both workers let go when they ended.
        EXPECT_EQ(Count("Locks"), 0);
    }
};

TEST_P(WorkstationsTest, TwoProcessesShareOneJobsFile)
{
    MakeJobs();
    const int startRow = Value("SELECT RowID FROM UniqueIDs").toInt();
    const int rowsEach = 1000, shopsEach = 100;
    WorkerResult results[2];
    RunTwo(1, rowsEach, shopsEach, 1, 100, results);
    if (HasFatalFailure())
        return;

    // No id is handed out twice, and the counters moved by exactly what was drawn.
    QSet<int> rows, shops;
    for (const WorkerResult& r : results) {
        for (int id : r.rows) {
            EXPECT_GT(id, 0);
            rows.insert(id);
        }
        for (int id : r.shops) {
            EXPECT_GT(id, 0);
            shops.insert(id);
        }
    }
    EXPECT_EQ(rows.size(), 2 * rowsEach);
    EXPECT_EQ(shops.size(), 2 * shopsEach);
    EXPECT_EQ(Value("SELECT RowID FROM UniqueIDs").toInt(), startRow + 2 * rowsEach);
    EXPECT_EQ(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000 + 2 * shopsEach);
}

// Two programs of one workstation (the same machine settings, so the same workstation id) are
// told apart as two workstations are.
TEST_P(WorkstationsTest, TwoProgramsOfOneWorkstation)
{
    MakeJobs();
    {
        QSettings ini(Path("station0.ini"), QSettings::IniFormat);
        ini.setValue("Config/Workstation ID", "5eed1e55");   // made before, so both read the same
    }
    WorkerResult results[2];
    RunTwo(0, 0, 0, 1, 50, results);
}

KESTRIN_DB_ENGINES(WorkstationsTest);
