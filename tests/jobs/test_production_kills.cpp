// Kill trials: a sheet's production runs in a process of its own (production_worker) and is
// killed at moments spread over the run (and traced, for what a power cut would find). Afterwards the databases are intact and the run is
// stored whole (order completed with the sheet's status and reference, its rows, its complete and
// registered cutting files) or not at all; the next run, in a new process as after a restart,
// succeeds and leaves no unfinished run, no file the production database does not list and no
// shop number lost.
#include "SheetTestEnv.h"
#include "common/SqliteShell.h"
#include "jobs/OrderInfo.h"
#include "common/InjectedKill.h"
#include "platform/IniFile.h"
#include "geometry/CutFileReader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int kKillFirstSheet = 3000500;
constexpr int kKillRowsPerSheet = 60;
constexpr int kKillTrials = 8;

// The part count a part file states in its first record (a float at byte 1), -1 unreadable.
int KillPartFileCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(13);
    if (head.size() < 13)
        return -1;
    float a = 0;
    std::memcpy(&a, head.constData() + 1, 4);
    return int(a);
}

} // namespace

class ProductionKills : public CSheetEngineTest {
protected:
    // A sheet of job "Test A" titled K<n> whose rows are the rows of S1, several times over.
    int AddKillSheet(int n)
    {
        const int sheetId = kKillFirstSheet + n;
        AddCopiedSheet(sheetId, QStringLiteral("K%1").arg(n), {kR1, kR2, kR4, kR5}, kKillRowsPerSheet, sheetId * 100);
        return sheetId;
    }

    // Starts the worker on sheet K<n> with the extra arguments; true once the line that begins
    // with marker came whole.
    bool StartWorker(QProcess& p, int n, const QStringList& extra, const QByteArray& marker)
    {
        const QStringList args = QStringList{"Test A", QStringLiteral("K%1").arg(n), "1", Path("shapes.ini")} + extra;
        return CSheetEngineTest::StartWorker(p, args, &m_output, marker, m_bUnprivileged);
    }
    // The process is running its command once STARTED came.
    bool StartRun(QProcess& p, int n) { return StartWorker(p, n, {}, "STARTED"); }
    // Runs K<n> to its end; the shop number, 0 when it did not finish.
    int RunToEnd(int n, qint64* ms = nullptr)
    {
        QProcess p;
        if (!StartRun(p, n)) {
            ADD_FAILURE() << "worker did not start: " << p.readAllStandardError().toStdString();
            return 0;
        }
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(p.waitForFinished(120000));
        if (ms)
            *ms = t.elapsed();
        const QByteArray out = m_output + p.readAllStandardOutput();
        const int at = out.indexOf("DONE ");
        EXPECT_GE(at, 0) << out.toStdString() << p.readAllStandardError().toStdString();
        return at < 0 ? 0 : out.mid(at + 5).trimmed().split('\n').first().toInt();
    }

    int Prod(const QString& sql, const QVariantList& values = {})
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        return prod.SelectValue(sql, values).toInt();
    }

    // The stored state of one shop number: whole (true) or absent (false); a failure otherwise.
    bool WholeOrAbsent(int shop, int sheetId)
    {
        const int orders = Value("SELECT count(*) FROM Orders WHERE OrderNumber = ?", {shop}).toInt();
        const int completed = Value("SELECT count(*) FROM Orders WHERE OrderNumber = ? AND Completed = 1", {shop}).toInt();
        const int parts = Prod("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {shop});
        const int plates = Prod("SELECT count(*) FROM Plates_Data WHERE ShopNo = ?", {shop});
        const int files = Prod("SELECT count(*) FROM ExtFiles WHERE ShopNo = ?", {shop});
        const int stat = Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {sheetId}).toInt();
        const QString ref = Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {sheetId}).toString();
        if (orders == 0 && parts == 0 && plates == 0 && files == 0) {
            EXPECT_EQ(stat & 0x10, 0) << "the sheet is marked for a run that is not there";
            return false;
        }
        EXPECT_EQ(orders, 1);
        EXPECT_EQ(completed, 1);
        if (m_parts == 0)
            m_parts = parts;   // every sheet holds the same rows
        EXPECT_EQ(parts, m_parts);
        EXPECT_GT(plates, 0);
        EXPECT_EQ(files, 2);
        EXPECT_EQ(stat & 0x10, 0x10);
        EXPECT_EQ(ref, QString::number(shop));
        // The registered files are there, complete.
        const int maxPart = Prod("SELECT max(IdxBRN) FROM Parts_Data WHERE ShopNo = ?", {shop});
        EXPECT_EQ(KillPartFileCount(DataPath() + QStringLiteral("/%1.BRN").arg(shop)), maxPart);
        EXPECT_TRUE(QFileInfo(DataPath() + QStringLiteral("/%1.TAF").arg(shop)).size() > 0);
        return true;
    }

    // Every file of the data folder (hidden ones too) is a registered file of a whole run, and the
    // other way round.
    void DataFolderMatchesTheRegister()
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        const CDbRows rows = prod.Select("SELECT FilePath FROM ExtFiles");
        QStringList registered;
        for (int i = 0; i < rows.Count(); ++i)
            registered << QFileInfo(rows.Value(i, 0).toString()).fileName();
        QStringList present = QDir(DataPath()).entryList(QDir::Files | QDir::Hidden);
        registered.sort();
        present.sort();
        EXPECT_EQ(present, registered);
    }

    // The runs listed unfinished, in the user's settings and in the machine settings.
    QStringList UnfinishedRuns()
    {
        QStringList runs;
        for (const QString& file : {ProfileSettingsPath(), MachineSettingsFile()}) {
            CIniFile ini;
            ini.Load(file);
            runs << ini.ValueNames(QStringLiteral("Unfinished Runs"));
        }
        return runs;
    }

    // Starts the worker on sheet K<n> to stop in its run once the run has started; the shop
    // number it drew, 0 when it did not get there.
    int StartHeld(QProcess& p, int n)
    {
        if (!StartWorker(p, n, {"hold"}, "RUNNING "))
            return 0;
        return m_output.mid(m_output.indexOf("RUNNING ") + 8).split(' ').first().trimmed().toInt();
    }

    QByteArray m_output;
    int m_parts = 0;
    bool m_bUnprivileged = false;
};

TEST_P(ProductionKills, AKilledRunIsStoredWholeOrNotAtAll)
{
    WriteShapesFile();
    // Sheet K0 for the undisturbed run, K1 ... for the trials and K<trials + n> as the next
    // sheet of trial n when its killed run was stored.
    for (int n = 0; n <= 2 * kKillTrials; ++n)
        AddKillSheet(n);
    m_dbReset();
    {
        // Stock for every run of the trials.
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 100000");
    }

    // An undisturbed run gives the length of a run.
    qint64 length = 0;
    const int first = RunToEnd(0, &length);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(WholeOrAbsent(first, kKillFirstSheet));
    ASSERT_GT(length, 0);

    int absent = 0;
    for (int trial = 1; trial <= kKillTrials; ++trial) {
        SCOPED_TRACE(trial);
        const int sheetId = kKillFirstSheet + trial;
        const int next = std::max(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000);
        m_dbReset();
        {
            QProcess p;
            ASSERT_TRUE(StartRun(p, trial));
            // Moments spread from the start of the command to just past its usual end.
            QThread::msleep(unsigned(length * trial / kKillTrials));
            p.kill();
            p.waitForFinished(20000);
        }
        if (!OnServer()) {
            for (const char* file : {"Jobs.mdb", "Prod.mdb"}) {
                CDbConnection db;
                db.Open(Path(file));
                EXPECT_EQ(db.SelectValue("PRAGMA integrity_check").toString(), "ok") << file;
            }
        }
        const bool stored = WholeOrAbsent(next, sheetId);
        if (!stored)
            ++absent;
        // A kill between drawing the number and marking the run (a write of the user's
        // settings) leaves nothing to clean: that one number stays drawn, and nothing else.
        const bool drawnUnmarked = !stored && UnfinishedRuns().isEmpty()
            && Value("SELECT ShopNo FROM UniqueIDs").toInt() > next;
        m_dbReset();

        // The next run, in a new process as after a restart: the same sheet again when the
        // killed run was not stored, else another sheet.
        const int nextSheet = stored ? kKillTrials + trial : trial;
        const int again = RunToEnd(nextSheet);
        ASSERT_GT(again, 0);
        EXPECT_TRUE(WholeOrAbsent(again, kKillFirstSheet + nextSheet));
        // A killed run's number was given back and drawn again.
        if (!stored) {
            EXPECT_EQ(again, drawnUnmarked ? next + 1 : next);
        }
        EXPECT_TRUE(UnfinishedRuns().isEmpty()) << UnfinishedRuns().join(",").toStdString();
        DataFolderMatchesTheRegister();
        m_dbReset();
    }
    // The spread reached the runs' work before their commit.
    EXPECT_GT(absent, 0);
}

// Settings that an ordinary user cannot write: the machine settings, or these and the user's own
// too. A run killed while it works is still found and cleaned by the next start (its record kept
// where the run could write it), its number is given back, and no file stays unregistered.
TEST_P(ProductionKills, AKilledRunIsCleanedWhereTheSettingsAreReadOnly)
{
    WriteShapesFile();
    for (int n = 0; n <= 2; ++n)
        AddKillSheet(n);
    m_dbReset();
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 100000");
    }
    // A first run while the settings are writable makes what a workstation writes once.
    ASSERT_GT(RunToEnd(0), 0);
    m_dbReset();

    // Root writes read-only files: its workers run without that right.
    m_bUnprivileged = ::geteuid() == 0;
    if (m_bUnprivileged && QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "root writes read-only files, and setpriv is not there to run the worker without that right";
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        const char* name;
        QStringList readOnly;   // settings files
        bool listed;            // the held run is listed in the user's settings
    } cases[] = {
        {"machine settings", {MachineSettingsFile()}, true},
        {"machine and user settings", {MachineSettingsFile(), ProfileSettingsPath()}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int sheet = ++n;
        QList<QByteArray> settings;
        for (const QString& file : c.readOnly) {
            ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            settings << bytesOf(file);
        }
        const int next = std::max(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000);
        m_dbReset();
        {
            QProcess p;
            const int shop = StartHeld(p, sheet);
            ASSERT_EQ(shop, next) << m_output.toStdString() << p.readAllStandardError().toStdString();
            if (c.listed)
                EXPECT_EQ(UnfinishedRuns(), QStringList{QString::number(shop)});
            // While the run works its files are only under temporary names.
            const QStringList writing = QDir(DataPath()).entryList(QDir::Files | QDir::Hidden);
            for (const char* type : {"BRN", "TAF"}) {
                const QString name = QStringLiteral("%1.%2").arg(shop).arg(type);
                EXPECT_FALSE(writing.contains(name)) << writing.join(' ').toStdString();
                EXPECT_EQ(writing.filter(QRegularExpression("^\\." + QRegularExpression::escape(name) + "\\.kestrin-.*\\.part$")).size(), 1)
                    << writing.join(' ').toStdString();
            }
            p.kill();
            p.waitForFinished(20000);
        }
        EXPECT_FALSE(WholeOrAbsent(next, kKillFirstSheet + sheet));
        m_dbReset();

        // The next run, in a new process as after a restart, cleans the killed one first: it draws
        // the same number, and the data folder holds only the files of whole runs.
        const int again = RunToEnd(sheet);
        ASSERT_GT(again, 0) << m_output.toStdString();
        EXPECT_EQ(again, next);
        EXPECT_TRUE(WholeOrAbsent(again, kKillFirstSheet + sheet));
        EXPECT_TRUE(UnfinishedRuns().isEmpty()) << UnfinishedRuns().join(",").toStdString();
        DataFolderMatchesTheRegister();
        for (int i = 0; i < c.readOnly.size(); ++i) {
            EXPECT_EQ(bytesOf(c.readOnly[i]), settings[i]) << c.readOnly[i].toStdString();
            QFile::setPermissions(c.readOnly[i], QFile::ReadOwner | QFile::WriteOwner);
        }
        m_dbReset();
    }
}

// A power cut cannot be tried here; what makes a run survive one can be seen in the order of the
// worker's calls (strace): each cutting file is written under a temporary name, flushed, renamed
// to its own name and the folder flushed, before the commit that registers them flushes the
// production database; nothing is ever written to a file under its own name. With the nesting
// module as its post-processing (type 2), the nested plate file is on the disk before the
// module's commit and takes the plate file's name after it; with Platemend (type 3, added
// here), each file's new name is on the disk before it is registered under it.
TEST_P(ProductionKills, TheCuttingFilesAreOnTheDiskBeforeTheirRunIsStored)
{
    KESTRIN_FILE_ONLY("the commit is seen as the flush of the production database's file");
    ASSERT_TRUE(CInjectedKill::Available()) << "the trials need strace (kestrin.sh installs it)";
    WriteShapesFile();
    for (int n = 0; n < 3; ++n)
        AddKillSheet(n);
    GetCatalog().GetDatabase()->Execute("INSERT INTO Fertigungsarten (FertigungsID, Macro, Beschr_DEU, Beschr_ENU, "
                                        "PostProcessor) VALUES (3, 'Plasma', 'Umbenannt', 'Renamed', 'Platemend')");
    m_dbReset();
    const CInjectedKill worker(QDir(BinDir()).filePath("production_worker"));
    for (const int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        const CTracedRun run = worker.Traced("pwrite64,fsync,fdatasync,rename,renameat2",
                                             {"Test A", QStringLiteral("K%1").arg(type - 1), QString::number(type), Path("shapes.ini")});
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const int at = run.out.indexOf("DONE ");
        ASSERT_GE(at, 0) << run.out.toStdString();
        const int shop = run.out.mid(at + 5).trimmed().split('\n').first().toInt();
        const QString data = DataPath() + '/';
        const std::string calls = run.calls.join('\n').toStdString();
        // Written under a temporary name, flushed, renamed, the folder flushed.
        for (const QString& name : {QStringLiteral("%1.BRN").arg(shop), QStringLiteral("%1.TAF").arg(shop)})
            EXPECT_EQ(CInjectedKill::Unsafe(run, data + name).toStdString(), "") << name.toStdString();

        // The run's own renames of its two files (the first over each name), then the folder
        // flushed, then the commit.
        auto renamedTo = [&](const QString& name, int from) {
            for (int i = from; i < run.calls.size(); ++i)
                if (run.calls[i].startsWith("rename(\"" + data + '.' + name + ".kestrin-") && run.calls[i].contains('"' + data + name + '"'))
                    return i;
            return -1;
        };
        auto nextCall = [&](int from, const QString& part) {
            for (int i = from + 1; from >= 0 && i < run.calls.size(); ++i)
                if (run.calls[i].contains(part))
                    return i;
            return -1;
        };
        const QString plate = QStringLiteral("%1.TAF").arg(shop);
        const int brn = renamedTo(QStringLiteral("%1.BRN").arg(shop), 0), taf = renamedTo(plate, 0);
        EXPECT_GE(brn, 0) << calls;
        EXPECT_GT(taf, brn) << "the part file first, as the plate file names its parts\n" << calls;
        const int folder = nextCall(taf, '<' + DataPath() + '>');
        const int stored = nextCall(folder, "Prod.mdb");
        EXPECT_GT(folder, taf) << calls;
        EXPECT_GT(stored, folder) << calls;
        // The commit that follows the files is the one that registers them: no other between.
        EXPECT_EQ(nextCall(brn, "Prod.mdb"), stored) << calls;
        if (type == 2) {
            // The nesting module's plate file: under a temporary name, on the disk before the
            // module's commit, and renamed over the plate file after it.
            const QString nested = data + '.' + plate + ".kestrin-";
            int nest = -1;
            for (int i = stored; i < run.calls.size() && nest < 0; ++i)
                if (run.calls[i].startsWith("fsync(") && run.calls[i].contains('<' + nested))
                    nest = i;
            const int nestStored = nextCall(nest, "Prod.mdb");
            EXPECT_GT(nest, stored) << calls;
            EXPECT_GT(nestStored, nest) << calls;
            EXPECT_GT(renamedTo(plate, stored + 1), nestStored) << calls;
        }
        if (type == 3) {
            // Each rename (Qt renames with renameat2), then the folder flushed, then the
            // registration's commit.
            for (const char* moved : {"B01", "T01"}) {
                const QString to = QStringLiteral("/%1.%2\"").arg(shop).arg(moved);
                int renamed = -1;
                for (int i = 0; i < run.calls.size() && renamed < 0; ++i)
                    if (run.calls[i].startsWith("rename") && run.calls[i].contains(to))
                        renamed = i;
                const int flushed = nextCall(renamed, '<' + DataPath() + '>');
                const int registered = nextCall(flushed, "Prod.mdb");
                EXPECT_GT(renamed, stored) << moved << calls;
                EXPECT_GT(flushed, renamed) << moved << calls;
                EXPECT_GT(registered, flushed) << moved << calls;
            }
        }
        if (type != 3)   // Platemend's run has its files under other names
            EXPECT_TRUE(WholeOrAbsent(shop, kKillFirstSheet + type - 1));
        DataFolderMatchesTheRegister();
    }
}

// The run killed at each of its renames (strace), as a power cut between two of them would leave
// it: a cutting file under its own name is whole at every moment. The next run, in a new process
// as after a restart, cleans what the killed one left and the folder holds only registered files.
TEST_P(ProductionKills, ARunKilledAtEachRenameLeavesNoCutFileUnderItsName)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the trials need strace (kestrin.sh installs it)";
    WriteShapesFile();
    constexpr int kSheets = 40;
    for (int n = 0; n < kSheets; ++n)
        AddKillSheet(n);
    m_dbReset();
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 100000");
    }
    m_dbReset();
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Every part and plate the file's count names reads whole.
    auto whole = [&](const QString& path, bool plates) {
        const QByteArray bytes = bytesOf(path);
        const int count = cutread::Count(bytes);
        if (count <= 0)
            return false;
        for (int i = 1; i <= count; ++i) {
            cutread::KPart part;
            cutread::KPlate plate;
            if (plates ? !cutread::ReadPlate(bytes, i, plate) : !cutread::ReadPart(bytes, i, part))
                return false;
        }
        return true;
    };
    const CInjectedKill worker(QDir(BinDir()).filePath("production_worker"));
    int sheet = 0, spare = kSheets - 1, atFiles = 0;
    for (int n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const int next = std::max(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000);
        m_dbReset();
        const CTracedRun run =
            worker.KilledAt("rename", n, {"Test A", QStringLiteral("K%1").arg(sheet), "1", Path("shapes.ini")});
        ASSERT_TRUE(run.started);
        if (!run.killed) {
            EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            EXPECT_GT(atFiles, 0) << "no kill fell at a cutting file's rename";
            break;
        }
        for (const QString& c : run.calls)
            if (c.startsWith("rename(") && c.contains(QStringLiteral("%1.BRN\"").arg(next)))
                ++atFiles;
        for (const char* type : {"BRN", "TAF"}) {
            const QString path = DataPath() + QStringLiteral("/%1.%2").arg(next).arg(type);
            if (QFileInfo::exists(path))
                EXPECT_TRUE(whole(path, QLatin1String(type) == "TAF")) << path.toStdString();
        }
        const bool stored = WholeOrAbsent(next, kKillFirstSheet + sheet);
        m_dbReset();
        // The next start, on another sheet, cleans the killed run first.
        const int again = RunToEnd(spare);
        ASSERT_GT(again, 0) << m_output.toStdString();
        EXPECT_TRUE(WholeOrAbsent(again, kKillFirstSheet + spare));
        // A stored run stays whole; the sheet of one that was not is free for its next run.
        if (stored)
            EXPECT_TRUE(WholeOrAbsent(next, kKillFirstSheet + sheet));
        else
            EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kKillFirstSheet + sheet}).toInt() & 0x10, 0);
        EXPECT_TRUE(UnfinishedRuns().isEmpty()) << UnfinishedRuns().join(",").toStdString();
        DataFolderMatchesTheRegister();
        m_dbReset();
        --spare;
        if (stored)
            ++sheet;
        ASSERT_LT(sheet, spare);
    }
}

KESTRIN_DB_ENGINES(ProductionKills);

// The catalogue in a folder the program may not make files in (a shop's catalogue handed out
// read-only), the jobs and production files beside each other elsewhere: the run's commit over
// the production and the jobs file is still one. Killed at the removal of each journal of either
// file (the end of each of the run's transactions, the end of its final commit among them: the
// files committed one after the other would be stored one without the other there), the run is
// stored whole or not at all, and the sqlite3 shell finds both files whole.
TEST_P(ProductionKills, AKillInsideTheCommitStoresBothFilesOrNeitherWhereTheCataloguesFolderTakesNoFile)
{
    KESTRIN_FILE_ONLY("the files' journals and the session file's super-journal");
    ASSERT_TRUE(CInjectedKill::Available()) << "the trials need strace (kestrin.sh installs it)";
    WriteShapesFile();
    AddKillSheet(0);
    m_dbReset();
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 100000");
    }
    // The catalogue moves into a folder of its own that takes no new file; the workers run
    // without root's override of file modes, as a user does.
    ASSERT_TRUE(QDir().mkpath(Path("catalogue")));
    ASSERT_TRUE(QFile::copy(Path("RiduVez.kdb"), Path("catalogue/RiduVez.kdb")));
    WriteMachineString("Config", "Catalog Database Name", "catalogue/RiduVez.kdb");
    ASSERT_TRUE(QFile::setPermissions(Path("catalogue"), QFile::ReadOwner | QFile::ExeOwner));
    struct CWritableAgain {
        QString folder;
        ~CWritableAgain() { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } writableAgain{Path("catalogue")};
    const bool unprivileged = ::geteuid() == 0;
    if (unprivileged && QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "root makes files in any folder, and setpriv is not there to run the worker without that right";
    const QString worker = QDir(BinDir()).filePath("production_worker");
    const QStringList args{"Test A", "K0", "1", Path("shapes.ini")};
    const auto killer = [&](const QStringList& paths) {
        CInjectedKill k(unprivileged ? QStringLiteral("setpriv") : worker);
        k.SetPaths(paths);
        return k;
    };
    const QStringList run = unprivileged ? QStringList{"--bounding-set=-dac_override,-fowner",
                                                      "--inh-caps=-dac_override,-fowner", worker} + args
                                         : args;
    // The start every trial begins from: the two files, the settings (the user's are made by the
    // first run) and the data folder.
    const QStringList kept{JobsPath(), ProdPath(), MachineSettingsFile(), ProfileSettingsPath()};
    for (const QString& file : kept) {
        QFile::remove(file + ".start");
        if (QFileInfo::exists(file))
            ASSERT_TRUE(QFile::copy(file, file + ".start")) << file.toStdString();
    }
    const QStringList dataAtStart = QDir(DataPath()).entryList(QDir::Files | QDir::Hidden);
    const auto restore = [&] {
        for (const QString& file : kept) {
            QFile::remove(file);
            if (QFileInfo::exists(file + ".start"))
                QFile::copy(file + ".start", file);
        }
        // What the killed worker left beside the files (this process's own session file stays).
        const QString own = QStringLiteral("-%1-").arg(QCoreApplication::applicationPid());
        for (const QString& name : QDir(Dir()).entryList({"*-journal", "kestrin-session-*"}, QDir::Files | QDir::Hidden))
            if (!name.contains(own))
                QFile::remove(Path(name));
        for (const QString& name : QDir(DataPath()).entryList(QDir::Files | QDir::Hidden))
            if (!dataAtStart.contains(name))
                QFile::remove(DataPath() + '/' + name);
    };
    const int shop = std::max(Value("SELECT ShopNo FROM UniqueIDs").toInt(), 1000);
    m_dbReset();

    // The run undisturbed: how often each journal goes, and the run stored whole.
    QMap<QString, int> ends;
    for (const QString& db : {JobsPath(), ProdPath()}) {
        const CTracedRun whole = killer({db + "-journal"}).Traced("unlink", run);
        ASSERT_EQ(whole.exitCode, 0) << whole.out.toStdString() << whole.err.toStdString();
        ASSERT_TRUE(whole.out.contains("DONE " + QByteArray::number(shop))) << whole.out.toStdString();
        ends[db] = int(whole.calls.filter("unlink(").size());
        EXPECT_TRUE(WholeOrAbsent(shop, kKillFirstSheet));
        m_dbReset();
        restore();
    }
    ASSERT_GT(ends[JobsPath()], 0);
    ASSERT_GT(ends[ProdPath()], 0);

    int stored = 0, notStored = 0;
    for (auto it = ends.cbegin(); it != ends.cend(); ++it) {
        for (int n = 1; n <= it.value(); ++n) {
            SCOPED_TRACE(QStringLiteral("killed at the removal %1 of %2-journal").arg(n).arg(it.key()).toStdString());
            const CTracedRun killed = killer({it.key() + "-journal"}).KilledAt("unlink", n, run);
            EXPECT_TRUE(killed.killed) << killed.out.toStdString() << killed.err.toStdString();
            for (const QString& db : {JobsPath(), ProdPath()})
                EXPECT_EQ(SqliteShell(db, "PRAGMA integrity_check").toStdString(), "ok") << db.toStdString();
            if (WholeOrAbsent(shop, kKillFirstSheet))
                ++stored;
            else
                ++notStored;
            m_dbReset();
            restore();
        }
    }
    // Kills before the commit and after it.
    EXPECT_GT(stored, 0);
    EXPECT_GT(notStored, 0);
}
