// The shop under load: programs on one data folder at once, each a workstation with machine
// settings, user settings and a temporary folder of its own (shop_load_worker): typists type a row
// every 100 ms into sheets of their own (4, then 8), two run production runs one after the other,
// one runs Set value and Recalculate in turn, each waiting for events between its actions as the
// window does. Afterwards, with no program running, the sqlite3 shell finds the jobs and the
// production file whole, every sheet's stored totals are the sums of its rows, every typed row is
// stored, the plate stock adds up, no lock row is left, and nobody was shown the engine's inner
// words. Each round runs on fresh files (KESTRIN_SHOP_LOAD_SECONDS sets its seconds, 30) and
// prints its figures: rows typed and stored, production runs and those refused for a lock.
#include "SheetTestEnv.h"
#include "common/SqliteShell.h"

#include <QProcess>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Words of the engine that a user must never see: each means a file was damaged or a lock lost.
const char* const kInnerWords[] = {"disk I/O error", "malformed", "inside a transaction", "not a database",
                                   "SQL logic error", "database is locked", "unable to open"};

struct CStation {
    QString role;
    QStringList sheets;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out;
};

} // namespace

class ShopLoad : public CSheetTest {
protected:
    enum : int { kFirstSheet = 3001000, kFirstRow = 3300000, kProducedSheets = 40 };

    int m_nextSheet = kFirstSheet;
    int m_nextRow = kFirstRow;

    // A sheet of job "Test A" holding copies of the fixture's rows `sources`, `rows` of them.
    void Sheet(const QString& title, const QVector<int>& sources, int rows)
    {
        AddCopiedSheet(m_nextSheet, title, sources, rows, m_nextRow);
        // Stored with the totals its rows give, as the program keeps them.
        const QPair<double, double> totals = RowTotals(m_nextSheet);
        Db().Execute("UPDATE Sheets SET qmKanal = ?, qmForm = ? WHERE SheetID = ?", {totals.first, totals.second, m_nextSheet});
        ++m_nextSheet;
        m_nextRow += rows;
    }

    // Workstation n: settings of its own (its own workstation id), its own home and temporary folder.
    bool Start(CStation& s, int n, int seconds, const QString& gate)
    {
        const QString station = Path(QStringLiteral("station%1.ini").arg(n));
        QFile::remove(station);
        CIniFile ini;
        if (!QFile::copy(MachineSettingsFile(), station) || !ini.Load(station)
            || !ini.Write("Config", "Workstation ID", QStringLiteral("5ca1e%1").arg(n, 3, 10, QLatin1Char('0')))
            || !ini.Save(station))
            return false;
        const QString home = Path(QStringLiteral("home%1").arg(n)), tmp = Path(QStringLiteral("tmp%1").arg(n));
        QDir().mkpath(home);
        QDir().mkpath(tmp);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRIN_MACHINE_SETTINGS", station);
        env.insert("XDG_CONFIG_HOME", home);
        env.insert("TMPDIR", tmp);
        s.process->setProcessEnvironment(env);
        s.process->start(QDir(BinDir()).filePath("shop_load_worker"),
                         QStringList{s.role, QString::number(seconds), gate, Path("shapes.ini"), "Test A"} + s.sheets);
        return s.process->waitForStarted(20000);
    }

    qint64 Stock()
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        return prod.SelectValue("SELECT COALESCE(sum(Amount), 0) FROM Plates").toLongLong()
               + prod.SelectValue("SELECT COALESCE(sum(Amount), 0) FROM Plates_Data").toLongLong();
    }

    void Round(int round, int typists, int seconds)
    {
        SCOPED_TRACE(QStringLiteral("round %1, %2 typists").arg(round).arg(typists).toStdString());
        MakeJobs();
        RemakeDb(ProdPath(), GetSchemaText("prod.sql") + "\n" + PlateStock());
        m_nextSheet = kFirstSheet;
        m_nextRow = kFirstRow;
        std::vector<CStation> stations(size_t(typists + 3));
        for (int i = 0; i < typists; ++i) {
            stations[size_t(i)].role = "type";
            stations[size_t(i)].sheets = QStringList{QStringLiteral("T%1").arg(i)};
            Sheet(stations[size_t(i)].sheets.first(), {kR1, kR2, kR3, kR4, kR5}, 5);
        }
        for (int i = typists; i < typists + 2; ++i) {
            stations[size_t(i)].role = "produce";
            for (int k = 0; k < kProducedSheets; ++k) {
                stations[size_t(i)].sheets << QStringLiteral("P%1-%2").arg(i).arg(k);
                Sheet(stations[size_t(i)].sheets.last(), {kR1, kR2}, 2);
            }
        }
        stations.back().role = "bulk";
        stations.back().sheets = QStringList{"B"};
        Sheet("B", {kR1, kR2, kR4, kR5}, 40);
        Db().Execute("UPDATE Jobs SET Sheets = (SELECT count(*) FROM Sheets WHERE JobID = ?) WHERE JobID = ?",
                     {int(kJob), int(kJob)});
        const qint64 stockBefore = Stock();
        m_dbReset();

        const QString gate = Path(QStringLiteral("gate%1").arg(round));
        for (size_t i = 0; i < stations.size(); ++i)
            ASSERT_TRUE(Start(stations[i], int(i), seconds, gate)) << i;
        QFile(gate).open(QIODevice::WriteOnly);
        for (CStation& s : stations) {
            EXPECT_TRUE(s.process->waitForFinished((seconds + 180) * 1000)) << s.role.toStdString();
            s.out = s.process->readAllStandardOutput();
            EXPECT_EQ(s.process->exitStatus(), QProcess::NormalExit)
                << s.role.toStdString() << ": " << s.process->readAllStandardError().toStdString();
            EXPECT_TRUE(s.out.contains("DONE ")) << s.role.toStdString() << ": " << s.out.toStdString();
            for (const QByteArray& line : s.out.split('\n'))
                for (const char* inner : kInnerWords)
                    EXPECT_FALSE(line.startsWith("SAID") && line.contains(inner)) << s.role.toStdString() << ": " << line.toStdString();
        }

        // With no program running, as an outside reader finds the files.
        EXPECT_EQ(SqliteShell(JobsPath(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(SqliteShell(ProdPath(), "PRAGMA integrity_check"), "ok");
        const CDbRows sheets = Db().Select("SELECT SheetID, Sheet_Title FROM Sheets ORDER BY SheetID");
        for (int i = 0; i < sheets.Count(); ++i) {
            SCOPED_TRACE(sheets.Value(i, 1).toString().toStdString());
            ExpectTotalsMatchRows(sheets.Value(i, 0).toInt());
        }
        int typedAll = 0, storedAll = 0;
        for (int i = 0; i < typists; ++i) {
            const QList<QByteArray> done = stations[size_t(i)].out.mid(stations[size_t(i)].out.indexOf("DONE ")).split(' ');
            const int typed = done.value(2).trimmed().toInt();
            const int stored = int(Count("Sheet_Data", "SheetID = ?", {kFirstSheet + i})) - 5;
            EXPECT_GT(typed, 0);
            EXPECT_EQ(stored, typed) << "every typed row is stored";
            typedAll += typed;
            storedAll += stored;
        }
        // What the production runs were told of a lock (the file named or not).
        const QString locked = _str(61053).section(QLatin1String("%1"), 1).section(QLatin1Char(';'), 0, 0);
        int runs = 0, refused = 0;
        for (int i = typists; i < typists + 2; ++i) {
            const QByteArray& out = stations[size_t(i)].out;
            runs += out.mid(out.indexOf("DONE ")).split(' ').value(1).toInt();
            for (const QByteArray& line : out.split('\n'))
                refused += line.startsWith("SAID") && QString::fromLocal8Bit(line).contains(locked) ? 1 : 0;
        }
        std::printf("[ShopLoad] round %d, %d typists, %d s: %d of %d typed rows stored; %d production runs, %d finished, "
                    "%d refused for a lock; %d lock rows left\n",
                    round, typists, seconds, storedAll, typedAll, runs, int(Count("Orders", "Completed = 1")), refused,
                    int(Count("Locks")));
        std::fflush(stdout);
        EXPECT_GT(Count("Orders", "Completed = 1"), 0) << "production runs finished";
        EXPECT_EQ(Count("Sheets", "SheetID >= ? AND (Stat & 16) <> 0", {int(kFirstSheet)}),
                  Count("Orders", "Completed = 1"))
            << "every sheet ordered has its completed order";
        EXPECT_EQ(Stock(), stockBefore) << "stock now + plates used = stock before";
        EXPECT_EQ(Count("Locks"), 0) << "no program's lock row outlives it";
        m_dbReset();
    }
};

TEST_F(ShopLoad, BusyProgramsOnOneFolderStoreEveryTypedRowAndLeaveEveryFileWhole)
{
    WriteShapesFile();
    const int seconds = qEnvironmentVariableIsSet("KESTRIN_SHOP_LOAD_SECONDS")
                            ? qEnvironmentVariableIntValue("KESTRIN_SHOP_LOAD_SECONDS")
                            : 30;
    const int typists[] = {4, 8};
    for (int round = 1; round <= 2 && !HasFailure(); ++round)
        Round(round, typists[round - 1], seconds);
}
