// Kill trials of the database files: a program killed inside the commit of a typed row, of a job
// data file's import, of an XML job list's import and of commands over many rows (strace's fault
// injection at its n-th write into Jobs.mdb), then its temporary folder emptied, as a reboot with
// /tmp in memory or a cleaner does. Whichever opens the folder first, the sqlite3 shell or a second program with a temporary
// folder of its own, the jobs file is whole and holds the rows as before the command or as after
// it. The session files a killed program leaves go at a later start, never while a hot journal
// names their super-journal; one of a running program stays, also one another program's removal
// finds between its making and its lock. A data folder that takes no new file opens and says why
// a write fails. A typed row's commit writes the jobs file alone: no catalogue journal, no
// super-journal. None of these programs reads the machine's list of file locks.
#include "app/ProgramRun.h"
#include "common/InjectedKill.h"
#include "common/ReadOnlyFile.h"
#include "common/SqliteShell.h"
#include "exchange/CompressedFile.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbSessionFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

const int kImportRows = 3000;
const char* const kXmlJob = "JX flat20";

void CopyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QString& f : QDir(from).entryList(QDir::Files))
        QFile::copy(QDir(from).filePath(f), QDir(to).filePath(f));
}

// A transaction of a traced run on the jobs file: its first and last write into the file (counted
// from the run's first) and its place among the run's journals.
struct CTransactionWrites {
    int first;
    int last;
    int journal;
};

// A kill of the program at its n-th call of `call` on `file`.
struct CKill {
    const char* call;
    QString file;
    int n;
};

} // namespace

class DurableFiles : public CTestEnv {
protected:
    // What a command changes: a count the jobs file gives before and after it.
    struct CCommand {
        QString program;
        QStringList args;
        QString count;   // a statement giving one number
        int before;
        int after;
    };

    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) << "the package strace is needed";
        CopyDemoFiles(Data());
        WriteMachineString("Config", "Catalog Database Path", Data());
        WriteMachineString("Config", "Data Path", Data());
        WriteMachineString("Config", "KDF Path", Data());
        WriteMachineInt("Config", "Open Catalog", 1);
        WriteProfileInt("Tip", "StartUp", 1);
        StartSettings();
        WriteJobData(Path("rows.kdf"));
        WriteJobList(Path("jobs.xml"), 1, kImportRows);
        WriteJobList(Path("sheets.xml"), 3, kImportRows / 3);
        CopyFolder(Data(), Path("pristine"));
    }

    QString Data() const { return Path("db"); }
    QString Jobs() const { return Path("db/Jobs.mdb"); }
    QString Program() const { return QDir(BinDir()).filePath(QStringLiteral("Kestrin")); }
    QString Worker() const { return QDir(BinDir()).filePath(QStringLiteral("durable_worker")); }

    // A job data file of kImportRows straight ducts, with the header of the exchange fixture.
    void WriteJobData(const QString& path)
    {
        QFile fixture(QStringLiteral(KESTRIN_FIXTURES "/exchange/order_fixed.txt"));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList header = QString::fromUtf8(fixture.readAll()).split('\n').mid(0, 7);
        CCompressedFile kdf(path, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        for (const QString& line : header)
            kdf.WriteString(line + QLatin1Char('\n'));
        for (int i = 0; i < kImportRows; ++i)
            kdf.WriteString(QStringLiteral(":Data\n\n1\nKanal %1\n%2\n\n\n\n1.0\n%3\n300\n1500\n").arg(i).arg(1 + i % 4).arg(200 + 50 * (i % 9)));
        kdf.WriteString(QStringLiteral(":End\n"));
        kdf.Close();
    }

    // An XML job list of one new job whose sheets hold straight ducts, made with the demo
    // catalogue (no question about another catalogue).
    void WriteJobList(const QString& path, int sheets, int rows)
    {
        auto attr = [&](const char* name) {
            return SqliteShell(Data() + "/RiduVez.kdb", QStringLiteral("SELECT Value FROM CatalogInfo WHERE Attribute = '%1' ORDER BY rowid LIMIT 1")
                                                             .arg(QLatin1String(name)));
        };
        QString text = QStringLiteral("<Root Application=\"Kestrin 3D Factory\"><Catalog Name=\"%1\" Version=\"%2\"/><Job Job_Title=\"%3\">\n")
                           .arg(attr("Catalog Name").toHtmlEscaped(), attr("Catalog Version").toHtmlEscaped(), QLatin1String(kXmlJob));
        for (int s = 0; s < sheets; ++s) {
            text += QStringLiteral("<Sheet Sheet_Title=\"Flat %1\">\n").arg(s + 1);
            for (int i = 0; i < rows; ++i)
                text += QStringLiteral("<Row TeileID=\"100\" Label=\"K%1\" Amount=\"%2\" M1=\"%3\" M2=\"300\" M3=\"1500\"/>\n")
                            .arg(i).arg(1 + i % 4).arg(200 + 50 * (i % 9));
            text += QStringLiteral("</Sheet>\n");
        }
        text += QStringLiteral("</Job></Root>\n");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // A program's environment on the test's settings, with `tmp` as its temporary folder.
    CProgramEnv ProgramEnv(const QString& tmp) const
    {
        QDir().mkpath(tmp);
        CProgramEnv env(Dir());
        env.Env().insert(QStringLiteral("TMPDIR"), tmp);
        return env;
    }

    // The program started under strace with `options`.
    void StartTraced(QProcess& p, const QStringList& options, const CCommand& c, const QString& tmp) const
    {
        p.setProcessEnvironment(CInjectedKill::UnderTrace(ProgramEnv(tmp).Env()));
        p.start(QStringLiteral("strace"), QStringList{"-f", "-qq"} + options + QStringList{c.program} + c.args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    // Sends `signal` to the program strace runs (strace itself, killed, would leave it running).
    static void SignalTraced(QProcess& p, int signal)
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(p.processId()));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& child : children.readAll().split(' '))
                if (child.trimmed().toInt() > 0)
                    ::kill(pid_t(child.trimmed().toInt()), signal);
    }

    // Waits for the end of a traced run; one that has not ended in two minutes is killed.
    static void AwaitEnd(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning || p.waitForFinished(120000))
            return;
        ADD_FAILURE() << "the program did not end";
        SignalTraced(p, SIGKILL);
        p.waitForFinished(30000);
    }

    // The command run whole under strace: its transactions on the jobs file. The writes counted
    // are those until the command is stored and the program stands idle (Kestrin stays open after
    // its import; it is then ended as a user ends it).
    QVector<CTransactionWrites> CountWrites(const CCommand& c)
    {
        CopyFolder(Path("start"), Data());
        const QString log = Path("writes.log");
        QProcess p;
        StartTraced(p, {"-y", "-e", "trace=pwrite64,openat", "-P", Jobs(), "-P", Jobs() + "-journal", "-o", log}, c, Path("tmp"));
        QElapsedTimer t, quiet;
        t.start();
        qint64 size = -1;
        bool stored = false;
        while (p.state() != QProcess::NotRunning && t.elapsed() < 180000) {
            p.waitForFinished(100);
            if (!stored) {
                stored = SqliteShell(Jobs(), c.count) == QString::number(c.after);
            } else if (QFileInfo(log).size() != size) {
                size = QFileInfo(log).size();
                quiet.start();
            } else if (quiet.elapsed() > 1000) {
                break;
            }
        }
        QVector<CTransactionWrites> transactions;
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray into = Jobs().toUtf8() + ">", journal = (Jobs() + "-journal\"").toUtf8();
        int writes = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.contains("openat(") && line.contains(journal))
                transactions.append({writes + 1, writes, int(transactions.size()) + 1});
            else if (line.contains("pwrite64(") && line.contains(into) && !transactions.isEmpty())
                transactions.last().last = ++writes;
        }
        transactions.removeIf([](const CTransactionWrites& t) { return t.last < t.first; });
        if (p.state() != QProcess::NotRunning)
            SignalTraced(p, SIGTERM);
        AwaitEnd(p);
        EXPECT_EQ(SqliteShell(Jobs(), c.count).toStdString(), std::to_string(c.after))
            << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
        return transactions;
    }

    // The session files of `folder`, and the super-journals beside them.
    static QStringList SessionFiles(const QString& folder)
    {
        return QDir(folder).entryList({QStringLiteral("kestrin-session-*")}, QDir::Files, QDir::Name);
    }
    static QStringList SuperJournals(const QString& folder)
    {
        return QDir(folder).entryList({QStringLiteral("kestrin-session-*-mj*")}, QDir::Files, QDir::Name);
    }

    // A start of the program on the folder with a temporary folder of its own: it opens the jobs
    // file and shows its window.
    void StartProgramOnTheFolder(const QString& tmp)
    {
        const CProgramRun r = ProgramEnv(tmp).Run(Program());
        EXPECT_TRUE(r.shown) << qPrintable(r.err) << r.exitCode;
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String("malformed"))) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String("could not be opened"))) << qPrintable(r.err);
        QDir(tmp).removeRecursively();
    }

    // The command run from the start folder and killed at `k`; its temporary folder emptied.
    void Kill(const CCommand& c, const CKill& k)
    {
        CopyFolder(Path("start"), Data());
        QProcess p;
        StartTraced(p, {"-P", k.file, "-e", QStringLiteral("trace=%1").arg(QLatin1String(k.call)), "-e",
                        QStringLiteral("inject=%1:signal=KILL:when=%2").arg(QLatin1String(k.call)).arg(k.n), "-o", "/dev/null"},
                    c, Path("tmp"));
        AwaitEnd(p);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit)
            << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(Jobs() + "-journal"));
        EXPECT_TRUE(QDir(Path("tmp")).removeRecursively());
    }

    // The command killed at each of `kills`, each time from the same start. Either reader opens
    // the folder first: the sqlite3 shell, or a second program.
    void KillTrials(const CCommand& c, const QVector<CKill>& kills)
    {
        for (int i = 0; i < kills.size(); ++i) {
            const CKill& k = kills[i];
            SCOPED_TRACE(QStringLiteral("killed at %1 %2 of %3").arg(QLatin1String(k.call)).arg(k.n).arg(k.file).toStdString());
            Kill(c, k);
            if (i % 2)
                StartProgramOnTheFolder(Path("tmp2"));
            EXPECT_EQ(SqliteShell(Jobs(), "PRAGMA integrity_check").toStdString(), "ok");
            const int rows = SqliteShell(Jobs(), c.count).toInt();
            EXPECT_TRUE(rows == c.before || rows == c.after) << rows;
            if (!(i % 2))
                StartProgramOnTheFolder(Path("tmp2"));
            EXPECT_EQ(SqliteShell(Jobs(), "PRAGMA integrity_check").toStdString(), "ok");
            EXPECT_EQ(SqliteShell(Jobs(), c.count).toInt(), rows);
        }
    }

    // Kills in each transaction of the command's run: at its first, middle and last write into
    // the jobs file, and at the removal of its journal (the commit's end).
    void KillInsideEachCommit(const CCommand& c)
    {
        const QVector<CTransactionWrites> transactions = CountWrites(c);
        ASSERT_FALSE(transactions.isEmpty());
        QVector<CKill> kills;
        for (const CTransactionWrites& t : transactions) {
            for (int n : {t.first, (t.first + t.last) / 2, t.last})
                if (std::none_of(kills.begin(), kills.end(), [n](const CKill& k) { return k.n == n; }))
                    kills.append({"pwrite64", Jobs(), n});
        }
        for (const CTransactionWrites& t : transactions)
            kills.append({"unlink", Jobs() + "-journal", t.journal});
        KillTrials(c, kills);
    }

    CCommand Import() const
    {
        return {Program(), {Path("rows.kdf")}, QStringLiteral("SELECT count(*) FROM Sheet_Data"), 0, kImportRows};
    }

    // The folder after the job data file was imported whole, as the start of the sheet's commands.
    void Imported()
    {
        CopyFolder(Path("pristine"), Path("start"));
        CountWrites(Import());
        ASSERT_FALSE(HasFailure());
        CopyFolder(Data(), Path("start"));
        job = SqliteShell(Jobs(), "SELECT Job_Title FROM Jobs");
        sheet = SqliteShell(Jobs(), "SELECT Sheet_Title FROM Sheets");
    }

    // The records of the XML job lists' job: the job, its sheets and their rows.
    static QString XmlJobRecords()
    {
        const QString job = QStringLiteral("SELECT JobID FROM Jobs WHERE Job_Title = '%1'").arg(QLatin1String(kXmlJob));
        return QStringLiteral("SELECT (SELECT count(*) FROM Jobs WHERE JobID IN (%1)) + (SELECT count(*) FROM Sheets WHERE JobID IN (%1)) + "
                              "(SELECT count(*) FROM Sheet_Data WHERE SheetID IN (SELECT SheetID FROM Sheets WHERE JobID IN (%1)))")
            .arg(job);
    }

    QString job;
    QString sheet;
};

TEST_F(DurableFiles, AKillInsideTheImportsCommitLeavesTheJobsFileWhole)
{
    CopyFolder(Path("pristine"), Path("start"));
    KillInsideEachCommit(Import());
}

TEST_F(DurableFiles, AKillInsideATypedRowsCommitLeavesTheJobsFileWhole)
{
    Imported();
    KillInsideEachCommit({Worker(), {job, sheet, "type", "1", "1500"}, "SELECT count(*) FROM Sheet_Data", kImportRows,
                             kImportRows + 1});
}

TEST_F(DurableFiles, AKillInsideSetValuesCommitLeavesTheJobsFileWhole)
{
    Imported();
    KillInsideEachCommit({Worker(), {job, sheet, "setvalue", "7"}, "SELECT count(*) FROM Sheet_Data WHERE Amount = 7", 0,
                             kImportRows});
}

// A program killed inside a commit over the jobs and the production file (a commit of one file
// has no super-journal) leaves its session file and the commit's super-journal beside the jobs
// file, whose hot journal names it. Neither goes while that journal is hot: not at a start that
// finds them (here the removal a start runs), nor at the start of the program that rolls the
// journal back (the engine removes the super-journal then). The start after removes the session
// file; one of a program that still runs stays all along.
TEST_F(DurableFiles, LeftoverSessionFilesGoAtTheNextStartNeverWhileAHotJournalNamesThem)
{
    CopyFolder(Path("pristine"), Path("start"));
    const CCommand import{Worker(), {"together", Jobs(), Path("db/Prod.mdb")},
                          QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Together'"), 0, 1};
    const QVector<CTransactionWrites> transactions = CountWrites(import);
    ASSERT_EQ(transactions.size(), 1);
    const CTransactionWrites largest = transactions[0];
    Kill(import, {"pwrite64", Jobs(), (largest.first + largest.last) / 2});
    ASSERT_FALSE(HasFailure());
    const QStringList supers = SuperJournals(Data());
    ASSERT_FALSE(supers.isEmpty());
    const QStringList killed = SessionFiles(Data()).filter(QRegularExpression("\\.db$"));
    ASSERT_EQ(killed.size(), 1);

    // A program that runs on the folder all along (on its catalogue file).
    QProcess holder;
    holder.setProcessEnvironment(ProgramEnv(Path("tmp3")).Env());
    holder.start(Worker(), {"hold", Data() + "/RiduVez.kdb"});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_TRUE(holder.readLine().startsWith("READY"));
    const QStringList running = SessionFiles(Data()).filter(QRegularExpression("\\.db$"));
    ASSERT_EQ(running.size(), 2);

    EXPECT_EQ(DbRemoveLeftoverSessionFiles(Data()), 0);
    EXPECT_EQ(SessionFiles(Data()).filter(QRegularExpression("\\.db$")), running);
    EXPECT_EQ(SuperJournals(Data()), supers);

    StartProgramOnTheFolder(Path("tmp2"));
    EXPECT_FALSE(QFileInfo::exists(Jobs() + "-journal"));
    EXPECT_EQ(SqliteShell(Jobs(), "PRAGMA integrity_check").toStdString(), "ok");
    EXPECT_EQ(SqliteShell(Jobs(), import.count).toInt(), import.before);
    EXPECT_EQ(SqliteShell(Path("db/Prod.mdb"), import.count).toInt(), import.before);
    EXPECT_EQ(SessionFiles(Data()), running);

    StartProgramOnTheFolder(Path("tmp2"));
    EXPECT_EQ(SessionFiles(Data()), running.filter(QStringLiteral("-%1-").arg(holder.processId())));
    holder.write("end\n");
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(SessionFiles(Data()), QStringList());
}

// A data folder that takes no new file (here: the test's thread without the right to write into
// it): the jobs file opens and reads, without a session file beside it; a write fails naming the
// file and why.
TEST_F(DurableFiles, AFolderThatTakesNoNewFileOpensAndSaysWhyAWriteFails)
{
    CReadOnlyFile folder(Data());
    QFile probe(Data() + "/probe");
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
    CDbConnection db;
    db.Open(Jobs());
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Sheet_Data").toInt(), 0);
    EXPECT_EQ(SessionFiles(Data()), QStringList());
    try {
        db.Execute("DELETE FROM Locks");
        ADD_FAILURE() << "the write was taken";
    } catch (const CDbException& e) {
        EXPECT_EQ(e.Code(), CDbException::ReadOnly);
        EXPECT_EQ(e.Text(), FormatStr(61003, QDir::toNativeSeparators(QFileInfo(Jobs()).canonicalFilePath()),
                                      "attempt to write a readonly database"));
    }
}

// The commit of a typed row (and every other commit of the worker's run, which writes the jobs
// file alone) spans only the jobs file: the catalogue, open for writing all along, keeps out of
// it, so no catalogue journal is made and no super-journal, with its flushes, for a one-file
// change.
TEST_F(DurableFiles, ATypedRowsCommitWritesTheJobsFileAlone)
{
    Imported();
    CopyFolder(Path("start"), Data());
    const CCommand c{Worker(), {job, sheet, "type", "3", "1500"}, "SELECT count(*) FROM Sheet_Data", kImportRows,
                     kImportRows + 3};
    const QString log = Path("files.log");
    QProcess p;
    StartTraced(p, {"-e", "trace=openat,unlink,unlinkat", "-o", log}, c, Path("tmp"));
    AwaitEnd(p);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    ASSERT_TRUE(out.contains(QStringLiteral("DONE"))) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(SqliteShell(Jobs(), c.count).toInt(), c.after);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList journals, supers;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("O_CREAT")) && !line.contains(QLatin1String("unlink")))
            continue;
        if (line.contains(QLatin1String("-journal\"")))
            journals << line;
        if (line.contains(QRegularExpression(QStringLiteral("kestrin-session-[^\"]*-mj"))))
            supers << line;
    }
    EXPECT_TRUE(supers.isEmpty()) << supers.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(journals.filter(QStringLiteral("RiduVez.kdb")).isEmpty()) << journals.join(QLatin1Char('\n')).toStdString();
    // The rows' commits made and removed the jobs file's journal.
    EXPECT_FALSE(journals.filter(QStringLiteral("Jobs.mdb-journal")).isEmpty()) << journals.join(QLatin1Char('\n')).toStdString();
}

// The program knows its own file locks: a start with an import, and a program opening the job's
// sheet and typing rows, open no list that the whole machine shares (reading /proc/locks holds up
// every file lock on the machine and costs the square of its length). The tests' lock check,
// loaded into both, reads none either.
TEST_F(DurableFiles, TheProgramsReadNoListTheWholeMachineShares)
{
    CopyFolder(Path("pristine"), Data());
    const QString log = Path("opens.log");
    const QStringList opens{"-e", "trace=open,openat,openat2", "-o", log};
    const CCommand import = Import();
    QProcess p;
    StartTraced(p, opens, import, Path("tmp"));
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 120000
           && SqliteShell(Jobs(), import.count) != QString::number(import.after))
        p.waitForFinished(200);
    SignalTraced(p, SIGTERM);
    AwaitEnd(p);
    ASSERT_EQ(SqliteShell(Jobs(), import.count).toInt(), import.after) << p.readAllStandardError().toStdString();
    QFile started(log);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    QByteArray seen = started.readAll();
    started.close();
    ASSERT_TRUE(seen.contains("RiduVez.kdb")) << "strace saw the program's opens";

    job = SqliteShell(Jobs(), "SELECT Job_Title FROM Jobs");
    sheet = SqliteShell(Jobs(), "SELECT Sheet_Title FROM Sheets");
    QProcess typed;
    StartTraced(typed, opens, {Worker(), {job, sheet, "type", "20", "1500"}, {}, 0, 0}, Path("tmp"));
    AwaitEnd(typed);
    ASSERT_TRUE(typed.readAllStandardOutput().contains("DONE")) << typed.readAllStandardError().toStdString();
    EXPECT_EQ(SqliteShell(Jobs(), import.count).toInt(), import.after + 20);
    QFile worked(log);
    ASSERT_TRUE(worked.open(QIODevice::ReadOnly));
    seen += worked.readAll();
    QStringList read;
    for (const QByteArray& line : seen.split('\n'))
        if (line.contains("/proc/locks"))
            read << QString::fromUtf8(line);
    EXPECT_TRUE(read.isEmpty()) << read.size() << " times, first: " << read.value(0).toStdString();
}

namespace {

// The removal of another program's leftovers, run between a session file's making and its lock:
// here another thread of the process, held at that moment by the hook.
class SessionFileRace : public CTestEnv {
protected:
    void TearDown() override
    {
        DbSetSessionFileCreatedHook({});
        CTestEnv::TearDown();
    }
};

} // namespace

// A session file that another program's removal of leftovers takes away between its making and
// its lock is made again: the database it was made for opens and is written, its session file
// stands locked beside it (a later removal leaves it), and the file taken is gone.
TEST_F(SessionFileRace, ASessionFileRemovedBeforeItsLockIsMadeAgain)
{
    const QString folder = Path("data");
    ASSERT_TRUE(QDir().mkpath(folder));
    CDbConnection::CreateFromSql(folder + "/Data.mdb", "CREATE TABLE T (A INTEGER)");
    std::mutex m;
    std::condition_variable cv;
    QString taken;        // the file made first
    bool removed = false;
    DbSetSessionFileCreatedHook([&](const QString& path) {
        std::unique_lock<std::mutex> lock(m);
        if (!taken.isEmpty())
            return;
        taken = path;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return removed; });
    });
    QString error;
    QStringList during;
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            removed = true;
        }
        cv.notify_all();
    };
    std::thread opener([&] {
        try {
            CDbConnection db;
            db.Open(folder + "/Data.mdb");
            db.Execute("INSERT INTO T (A) VALUES (1)");
            during = QDir(folder).entryList({QStringLiteral("kestrin-session-*")}, QDir::Files);
            // Held by its session: another removal of leftovers leaves it.
            if (DbRemoveLeftoverSessionFiles(folder) != 0)
                error = QStringLiteral("the session file in use was removed");
        } catch (const CDbException& e) {
            error = e.Text();
        }
    });
    // The opener is let go and joined however the test ends.
    struct CJoin {
        std::thread& t;
        std::function<void()> release;
        ~CJoin()
        {
            release();
            if (t.joinable())
                t.join();
        }
    } join{opener, release};
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !taken.isEmpty(); }));
    }
    // Made and not locked yet: a leftover to another program's removal.
    EXPECT_EQ(DbRemoveLeftoverSessionFiles(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(taken));
    release();
    opener.join();
    EXPECT_EQ(error.toStdString(), "");
    ASSERT_EQ(during.size(), 1) << during.join(' ').toStdString();
    EXPECT_NE(QDir(folder).filePath(during[0]), taken);
    CDbConnection db;
    db.Open(folder + "/Data.mdb");
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM T").toInt(), 1);
}

// The XML job list's new job and its sheet are stored together: a kill inside the import's write
// leaves the job, its sheet and its rows all, or none of them. Before, the job was committed
// before its sheet's transaction, and a kill during the sheet left the job with no sheet.
TEST_F(DurableFiles, AKillInsideTheXmlImportLeavesTheNewJobWithItsSheetOrNothing)
{
    CopyFolder(Path("pristine"), Path("start"));
    KillInsideEachCommit({Worker(), {"xmlimport", Path("jobs.xml")}, XmlJobRecords(), 0, kImportRows + 2});
}

// Deleting a job of three sheets is one write: a kill inside it leaves the job with all its
// sheets and rows, or nothing of it. Before, each sheet went in a write of its own and the job
// after them, so a kill left the job with some of its sheets and a sheet count naming them all.
TEST_F(DurableFiles, AKillInsideDeletingAJobLeavesItWholeOrGone)
{
    CopyFolder(Path("pristine"), Path("start"));
    const CCommand import{Worker(), {"xmlimport", Path("sheets.xml")}, XmlJobRecords(), 0, 1 + 3 + kImportRows};
    CountWrites(import);
    ASSERT_FALSE(HasFailure());
    CopyFolder(Data(), Path("start"));
    ASSERT_EQ(SqliteShell(Jobs(), "SELECT Sheets FROM Jobs WHERE Job_Title = '" + QLatin1String(kXmlJob) + "'").toStdString(), "3");
    KillInsideEachCommit({Worker(), {"deletejob", kXmlJob}, XmlJobRecords(), import.after, 0});
}

// Delete rows over every row of a sheet is one write: a kill inside it leaves all rows or none.
TEST_F(DurableFiles, AKillInsideDeleteRowsCommitLeavesAllRowsOrNone)
{
    Imported();
    KillInsideEachCommit({Worker(), {job, sheet, "delete"}, "SELECT count(*) FROM Sheet_Data", kImportRows, 0});
}
