// kdbtool catalog over an existing catalogue, killed by strace while it builds and at the rename
// that puts the new one in place: the catalogue is then the old one or the new one, each whole as
// the sqlite3 program reads it, never missing; what the killed build left goes with the next.
#include "common/InjectedKill.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QProcess>

class CatalogBuildKills : public CTestEnv {
protected:
    // What the sqlite3 program reads: "old" (the catalogue with the row of the earlier build),
    // "new", or what else it says.
    static QString State(const QString& catalogue)
    {
        if (!QFile::exists(catalogue))
            return "no catalogue";
        QProcess p;
        p.start("sqlite3", {catalogue, "PRAGMA integrity_check",
                            "SELECT count(*) FROM Teile WHERE Bez_ENU = 'from the earlier build'"});
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
        return out == "ok\n1" ? "old" : out == "ok\n0" ? "new" : out;
    }
};

TEST_F(CatalogBuildKills, TheOldCatalogueOrTheNewIsThere)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const QString src = QStringLiteral(KESTRIN_SOURCE_DIR) + "/data/";
    const QString catalogue = Path("RiduVez.kdb");
    const QStringList args = {"catalog", src + "catalog", src + "schema/catalog.sql", catalogue};
    CInjectedKill kdbtool(QDir(BinDir()).filePath("kdbtool"));
    ASSERT_TRUE(QProcess::execute(QDir(BinDir()).filePath("kdbtool"), args) == 0);
    ASSERT_EQ(QProcess::execute("sqlite3", {catalogue, "UPDATE Teile SET Bez_ENU = 'from the earlier build' "
                                                      "WHERE TeileID = (SELECT min(TeileID) FROM Teile)"}),
              0);
    QFile old(catalogue);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = old.readAll();
    old.close();
    ASSERT_EQ(State(catalogue), "old");
    auto restore = [&] {
        QFile f(catalogue);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(oldBytes);
    };
    const CTracedRun whole = kdbtool.Traced("pwrite64,rename,unlink", args);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    ASSERT_EQ(State(catalogue), "new");
    int pages = 0;
    for (const QString& call : whole.calls)
        pages += call.startsWith("pwrite64(") ? 1 : 0;
    ASSERT_GT(pages, 10);

    // Killed at the first page written, in the middle of the build, at its last page and at the
    // rename; and at a removal of the catalogue itself (the way a build that deletes the old file
    // before it renames the new one would lose it; none does).
    CInjectedKill onCatalogue = kdbtool;
    onCatalogue.SetPaths({catalogue});
    const struct {
        const CInjectedKill& killer;
        const char* call;
        int n;
    } kills[] = {{kdbtool, "pwrite64", 1}, {kdbtool, "pwrite64", pages / 2}, {kdbtool, "pwrite64", pages},
                 {kdbtool, "rename", 1}, {onCatalogue, "unlink", 1}};
    for (const auto& k : kills) {
        restore();
        const CTracedRun run = k.killer.KilledAt(k.call, k.n, args);
        EXPECT_EQ(State(catalogue), run.killed ? "old" : "new") << k.call << " " << k.n;
        EXPECT_EQ(run.killed, QString(k.call) != "unlink") << k.call << " " << k.n;
    }
    // The next build puts the new catalogue in place and leaves nothing of the killed ones.
    ASSERT_EQ(QProcess::execute(QDir(BinDir()).filePath("kdbtool"), args), 0);
    EXPECT_EQ(State(catalogue), "new");
    EXPECT_EQ(QDir(Dir()).entryList({"RiduVez.kdb*", ".RiduVez.kdb*"}, QDir::Files | QDir::Hidden), QStringList{"RiduVez.kdb"});
}

// kdbtool create over an existing database, killed at each removal and rename: the database is
// the one that was there (with its rows) or the new empty one, never missing.
TEST_F(CatalogBuildKills, ACreatedDatabaseReplacesTheOldOneWhole)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const QString schema = QStringLiteral(KESTRIN_SOURCE_DIR) + "/data/schema/jobs.sql";
    const QString jobs = Path("Jobs.mdb");
    const QStringList args = {"create", jobs, schema};
    CInjectedKill kdbtool(QDir(BinDir()).filePath("kdbtool"));
    auto restore = [&] {
        QFile::remove(jobs);
        ASSERT_EQ(QProcess::execute(QDir(BinDir()).filePath("kdbtool"), args), 0);
        ASSERT_EQ(QProcess::execute("sqlite3", {jobs, "INSERT INTO Jobs (JobID, Job_Title) VALUES (1, 'kept')"}), 0);
    };
    auto state = [&]() -> QString {
        if (!QFile::exists(jobs))
            return "missing";
        QProcess p;
        p.start("sqlite3", {jobs, "PRAGMA integrity_check", "SELECT count(*) FROM Jobs"});
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
        return out == "ok\n1" ? "old" : out == "ok\n0" ? "new" : out;
    };
    int killed = 0;
    for (const char* call : {"unlink", "unlinkat", "rename", "renameat", "renameat2"}) {
        restore();
        killed += kdbtool.EachCall(call, args, [&](int n, const CTracedRun& run) {
            ASSERT_TRUE(run.started);
            EXPECT_EQ(state().toStdString(), run.killed ? "old" : "new") << call << " " << n;
            restore();
        });
    }
    EXPECT_GE(killed, 2);
}

// The structure check of a jobs file that lacks a table, upgrading it without asking ("quiet"),
// in a process of its own (write_probe) killed at each page of its backup, at each removal and
// at the rename before the backup is in place: Backup_Jobs.mdb is then the previous backup,
// whole as sqlite3 reads it, never missing or cut; what the killed run left goes with the next
// start; a run that ends has the new backup, the jobs file as it was before its upgrade.
TEST_F(CatalogBuildKills, TheBackupBeforeAnUpgradeIsThePreviousOneOrTheNew)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const QString schema = QStringLiteral(KESTRIN_SOURCE_DIR) + "/data/schema/jobs.sql";
    const QString jobs = Path("Jobs.mdb"), backup = Path("Backup_Jobs.mdb");
    const CWriteProbe probe(BinDir(), Dir());
    const QStringList args = {"verify", jobs, "Jobs"};
    auto make = [&](const QString& path, const QString& title) {
        QFile::remove(path);
        ASSERT_EQ(QProcess::execute(QDir(BinDir()).filePath("kdbtool"), {"create", path, schema}), 0);
        ASSERT_EQ(QProcess::execute("sqlite3", {path, "DROP TABLE Locks",
                                                "INSERT INTO Jobs (JobID, Job_Title) VALUES (1, '" + title + "')"}),
                  0);
    };
    auto restore = [&] {
        make(jobs, "current");
        make(backup, "previous backup");
        QFile inf(Path("update.inf"));
        ASSERT_TRUE(inf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inf.write("[Database Version]\r\nJobs=quiet\r\n");
    };
    // What sqlite3 reads in the backup: "previous", "new" (the jobs file before its upgrade) or
    // what else it says.
    auto state = [&]() -> QString {
        if (!QFile::exists(backup))
            return "no backup";
        QProcess p;
        p.start("sqlite3", {backup, "PRAGMA integrity_check", "SELECT group_concat(Job_Title) FROM Jobs"});
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
        return out == "ok\nprevious backup" ? "previous" : out == "ok\ncurrent" ? "new" : out;
    };
    auto entries = [&] { return QDir(Dir()).entryList({"*Jobs*", ".*Jobs*"}, QDir::Files | QDir::Hidden, QDir::Name).join(' '); };

    restore();
    const CTracedRun whole = probe.Killer().Traced("pwrite64,rename,unlink", args);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    EXPECT_EQ(state(), "new");
    // The calls up to the one that puts the backup in place.
    QMap<QString, int> before;
    bool placed = false;
    for (const QString& call : whole.calls) {
        const QString name = call.section('(', 0, 0);
        if (name != "pwrite64" && name != "rename" && name != "unlink")
            continue;
        ++before[name];
        if (name == "rename" && call.contains('"' + backup + '"')) {
            placed = true;
            break;
        }
    }
    ASSERT_TRUE(placed) << whole.calls.join('\n').toStdString();
    ASSERT_GT(before["pwrite64"], 3);
    int killed = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        for (int n = 1; n <= it.value(); ++n) {
            SCOPED_TRACE(it.key().toStdString() + " " + std::to_string(n));
            restore();
            const CTracedRun run = probe.Killer().KilledAt(it.key(), n, args);
            ASSERT_TRUE(run.killed);
            ++killed;
            EXPECT_EQ(state(), "previous");
            probe.Clean(Dir());
            EXPECT_EQ(entries(), "Backup_Jobs.mdb Jobs.mdb");
        }
    }
    EXPECT_GE(killed, 5);
}
