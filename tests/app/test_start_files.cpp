// Bad files named on the command line or met at the start, with the program as a process
// (KESTRIN_HEADLESS=1 ./Kestrin <file>): a job data file that is a named pipe, a device, a folder,
// a sparse file larger than the format holds, a file of zeros, a missing name or a name in bytes
// that are no UTF-8 is refused by name at once; so are a jobs, production or invoice database, a
// language file or the desktop's list of applications that is a named pipe or a device, or a
// language file of gigabytes; so are a reference description or update.inf that cannot be read
// (named once); a jobs database swapped for a pipe during the start holds no start; SIGTERM ends
// the program while it reads a long file, and within a bound wherever its start waits; settings
// files the program cannot read are named and left as they are.
#include "ShellTestEnv.h"
#include "common/EndedProcess.h"
#include "common/SpecialFiles.h"
#include "exchange/CompressedFile.h"
#include "platform/FileOpen.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringEncoder>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class StartFiles : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        CopyDemoFiles(Path("db"));
        WriteMachineString("Config", "Catalog Database Path", Path("db"));
        WriteMachineString("Config", "Data Path", Path("db"));
        WriteMachineString("Config", "KDF Path", Path("db"));
        WriteMachineInt("Config", "Open Catalog", 1);
        WriteProfileInt("Tip", "StartUp", 1);
        StartSettings();
    }
    QString Program() const { return QDir(BinDir()).filePath("Kestrin"); }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The bytes the process has read so far (its rchar), -1 when they cannot be read.
    static qint64 BytesRead(qint64 pid)
    {
        QFile io(QStringLiteral("/proc/%1/io").arg(pid));
        if (!io.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return -1;
    }
    // A sparse file of `bytes` zero bytes.
    static bool Sparse(const QString& path, qint64 bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(bytes);
    }
    // True when the process holds the file open.
    static bool HoldsOpen(qint64 pid, const QString& path)
    {
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == path)
                return true;
        return false;
    }
};

// Each name is refused with its name, the window comes up and SIGTERM ends the program (exit 0):
// nothing waits for a writer of the pipe, reads the device, the 2 GB of the sparse file or the
// 2^31 - 1 zero bytes of a job data or update file (each named at its first byte, where it took
// most of a minute; the program reads far less than the file holds), and the name in bytes that
// are no UTF-8 is shown with those bytes escaped, though a file of that name exists.
TEST_F(StartFiles, FilesThatAreNoJobDataFilesAreRefusedByName)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.kdf")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.mdb")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.kdf")));
    ASSERT_TRUE(QDir(Dir()).mkdir("folder.kdf"));
    ASSERT_TRUE(Sparse(Path("big.kdf"), qint64(1) << 31));   // 2 GB of zeros, one byte more than the format holds
    ASSERT_TRUE(Sparse(Path("zeros.kdf"), COXCompressedFile::kMaxFileBytes));
    ASSERT_TRUE(Sparse(Path("zeros.kuf"), COXCompressedFile::kMaxFileBytes));
    // "Bestellung ä.kdf" named in Latin-1, as an older system or a USB stick names it.
    const int odd = ::open((QFile::encodeName(Dir()) + "/Bestellung \xE4.kdf").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(odd, 0);
    ::close(odd);
    const struct {
        const char* what;
        QString name;     // the argument; "" the name of Latin-1 bytes, passed by the shell
        QString said;     // on standard error
    } cases[] = {
        {"a named pipe", Path("pipe.kdf"), FormatStr(61008, Path("pipe.kdf"))},
        {"a device", Path("zero.kdf"), FormatStr(61008, Path("zero.kdf"))},
        {"a folder", Path("folder.kdf"), FormatStr(61008, Path("folder.kdf"))},
        {"a sparse file of 2 GB", Path("big.kdf"), FormatStr(61009, Path("big.kdf"), "2147483648", "2147483647")},
        {"a job data file of zeros", Path("zeros.kdf"), FormatStr(60550, Path("zeros.kdf"), "0", _str(61057))},
        {"an update file of zeros", Path("zeros.kuf"), _str(10101) + "\n\n" + FormatStr(60550, Path("zeros.kuf"), "0", _str(61057))},
        {"a missing file", Path("missing.kdf"), FormatStr(60500, Path("missing.kdf"), "No such file or directory")},
        {"a named pipe as the jobs database", Path("pipe.mdb"), FormatStr(61008, Path("pipe.mdb"))},
        {"a name that is no UTF-8", QString(), FormatStr(61012, Dir() + "/Bestellung \\xe4.kdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProgramEnv env(Dir());
        qint64 read = -1;
        const auto measure = [&](QProcess& p) { read = BytesRead(p.processId()); };
        const CProgramRun r = c.name.isEmpty()
                                  ? env.Run("/bin/sh", {"-c", "exec \"$0\" \"$1/$(printf 'Bestellung \\344.kdf')\"", Program(), Dir()}, true, measure)
                                  : env.Run(Program(), {c.name}, true, measure);
        EXPECT_TRUE(r.shown) << qPrintable(r.err);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.said)) << qPrintable(r.err);
        EXPECT_GE(read, 0);
        EXPECT_LT(read, qint64(256) << 20);
    }
    EXPECT_EQ(QFileInfo(Path("big.kdf")).size(), qint64(1) << 31);
}

// Files the start opens by itself, each a named pipe, a link to /dev/zero or gigabytes long (the
// jobs database also a socket or a link loop): the jobs, production and invoice databases, the
// language file in force (the program then speaks English and says why), the only language file
// (the start ends, exit code 1, naming it), the desktop's list of default applications and the
// tips of the day. Within seconds of the start each is refused by its name (the last two are not
// waited on), where the program waited for a writer of the pipe for ever (SIGTERM ignored), took
// /dev/zero for an empty production database and offered to bring its structure up to date, took
// the link loop for a missing jobs database, or read a language file of 3 GB into memory; the
// window comes up and SIGTERM ends the program with exit code 0.
TEST_F(StartFiles, StartFilesThatAreNoRegularFilesAreRefusedByName)
{
    CLanguageFile german;
    ASSERT_TRUE(german.Load(QDir(BinDir()).filePath("Kestrin_DEU.lng")));
    const auto inGerman = [&](UINT id, const QStringList& inserts) { return FillInserts(german.String(id), inserts); };
    const auto pipe = [](const QString& path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const auto zero = [](const QString& path) { return QFile::remove(path) && QFile::link("/dev/zero", path); };
    const auto notOpened = [](const QString& path) { return FormatStr(60983, path, FormatStr(61008, path)); };
    const QString prog = Path("prog");
    const QString lng = prog + "/Kestrin_DEU.lng", enu = prog + "/Kestrin_ENU.lng";
    const struct {
        const char* what;
        std::function<bool()> make;
        int language;     // the profile's language
        QString said;     // on standard error
        int exitCode;     // 0: the window came up and SIGTERM ended the program
    } cases[] = {
        {"the jobs database a named pipe", [&] { return pipe(Path("db/Jobs.mdb")); }, 1033, notOpened(Path("db/Jobs.mdb")), 0},
        {"the production database a named pipe", [&] { return pipe(Path("db/Prod.mdb")); }, 1033, notOpened(Path("db/Prod.mdb")), 0},
        {"the invoice database a named pipe", [&] { return pipe(Path("db/Invoices.mdb")); }, 1033, notOpened(Path("db/Invoices.mdb")), 0},
        {"the production database a link to /dev/zero", [&] { return zero(Path("db/Prod.mdb")); }, 1033, notOpened(Path("db/Prod.mdb")), 0},
        {"the jobs database a socket", [&] { return QFile::remove(Path("db/Jobs.mdb")) && MakeSocketFile(Path("db/Jobs.mdb")); }, 1033,
         notOpened(Path("db/Jobs.mdb")), 0},
        // Named as what it is, not taken for a missing file (made anew, or passed over).
        {"the jobs database a link loop", [&] { return QFile::remove(Path("db/Jobs.mdb")) && QFile::link("Jobs.mdb", Path("db/Jobs.mdb")); }, 1033,
         FormatStr(60983, Path("db/Jobs.mdb"), FormatStr(61164, Path("db/Jobs.mdb"))), 0},
        {"the language in force a named pipe", [&] { return pipe(lng); }, 1031, FormatStr(61008, lng), 0},
        {"the language in force a link to /dev/zero", [&] { return zero(lng); }, 1031, FormatStr(61008, lng), 0},
        {"the only language a named pipe", [&] { return pipe(enu); }, 1033, inGerman(61008, {enu}), 1},
        {"the only language 3 GB long", [&] { return Sparse(enu, qint64(3) << 30); }, 1033,
         inGerman(61009, {enu, QString::number(qint64(3) << 30), QString::number(kMaxWholeFileBytes)}), 1},
        // Named in the error pane (ShellFilesTest reads its words).
        {"the desktop's default applications a named pipe", [&] { return pipe(Path("mimeapps.list")); }, 1033, QString(), 0},
        // Not waited on (the tips are not shown at this start; their dialog names the file).
        {"the tips of the day a named pipe", [&] { return pipe(prog + "/tips_ENU.txt"); }, 1033, QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CopyDemoFiles(Path("db"));
        ASSERT_TRUE(WriteMachineInt("Config", "Open Catalog", 1));   // a refused database cleared it
        QFile::remove(Path("mimeapps.list"));
        const QString program = CopyProgramFiles(BinDir(), prog, {"Kestrin_ENU.lng", "Kestrin_DEU.lng"});
        ASSERT_TRUE(c.make());
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", c.language));
        CProgramEnv env(Dir());
        qint64 read = -1;
        QElapsedTimer clock;
        clock.start();
        const CProgramRun r = env.Run(program, {}, true, [&](QProcess& p) { read = BytesRead(p.processId()); });
        const qint64 took = clock.elapsed();
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.err);
        EXPECT_EQ(r.shown, c.exitCode == 0) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.said)) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(_str(1363).section(' ', 0, 3))) << qPrintable(r.err);   // the structure question
        EXPECT_LT(took, TestTimeLimit(25000));
        if (r.shown) {
            EXPECT_GE(read, 0);
            EXPECT_LT(read, qint64(256) << 20);
        }
        if (c.language == 1031 && r.shown) {
            EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033);
        }
        for (const QString& file : {Path("db/Jobs.mdb"), Path("db/Prod.mdb"), Path("db/Invoices.mdb"), lng, enu, Path("mimeapps.list"),
                                    Path("db/update.inf"), prog + "/Jobs.img", prog + "/tips_ENU.txt"})
            QFile::remove(file);
    }
}

// The files of the structure check met at the start: a reference description (Jobs.img beside
// the program) or the structure versions beside the databases (update.inf) that is a named pipe,
// a folder, a socket, a link to /dev/zero or a link loop, and a reference description that ends
// early. Each is named once, in the language of the interface, with the cause and what follows
// (the databases it describes are not checked against it; without update.inf each database is
// checked at every start), where it was passed over without a word; nothing waits for a writer
// of the pipe, the window comes up, SIGTERM ends the program (exit code 0), and update.inf is left
// as it stands, where the program put a file of its own in its place.
TEST_F(StartFiles, StructureFilesThatCannotBeReadAreNamedOnce)
{
    CLanguageFile german;
    ASSERT_TRUE(german.Load(QDir(BinDir()).filePath("Kestrin_DEU.lng")));
    const QString prog = Path("prog"), img = prog + "/Jobs.img", inf = Path("db/update.inf");
    const struct {
        const char* what;
        QString file;
        std::function<bool(const QString&)> make;
        UINT cause;       // 61008 no regular file, 61164 a link loop, 61161 a description that ends early
        int language;
    } cases[] = {
        {"Jobs.img a named pipe", img, MakeNamedPipe, 61008, 1033},
        {"Jobs.img a folder", img, [](const QString& p) { return QDir().mkdir(p); }, 61008, 1033},
        {"Jobs.img a socket", img, MakeSocketFile, 61008, 1033},
        {"Jobs.img a link to /dev/zero", img, [](const QString& p) { return QFile::link("/dev/zero", p); }, 61008, 1033},
        {"Jobs.img a link loop", img, [](const QString& p) { return QFile::link("Jobs.img", p); }, 61164, 1033},
        {"Jobs.img ending early", img, [](const QString& p) { QFile f(p); return f.open(QIODevice::WriteOnly) && f.write("\x05\x00\x01", 3) == 3; }, 61161, 1033},
        {"update.inf a named pipe", inf, MakeNamedPipe, 61008, 1033},
        {"update.inf a folder", inf, [](const QString& p) { return QDir().mkdir(p); }, 61008, 1033},
        {"update.inf a socket", inf, MakeSocketFile, 61008, 1033},
        {"update.inf a link to /dev/zero", inf, [](const QString& p) { return QFile::link("/dev/zero", p); }, 61008, 1033},
        {"update.inf a link loop", inf, [](const QString& p) { return QFile::link("update.inf", p); }, 61164, 1033},
        {"Jobs.img a named pipe, in German", img, MakeNamedPipe, 61008, 1031},
        {"update.inf a link loop, in German", inf, [](const QString& p) { return QFile::link("update.inf", p); }, 61164, 1031},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CopyDemoFiles(Path("db"));
        QFile::remove(inf);   // every database is checked against its description
        const QString program = CopyProgramFiles(BinDir(), prog, {"Kestrin_ENU.lng", "Kestrin_DEU.lng", "RiduVez.img", "Jobs.img", "Prod.img"});
        QFile::remove(c.file);
        ASSERT_TRUE(c.make(c.file));
        const int before = FileKind(c.file);
        const QByteArray bytes = before == S_IFREG ? ReadAll(c.file) : QByteArray();
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", c.language));
        const auto say = [&](UINT id, const QStringList& inserts) {
            return c.language == 1031 ? FillInserts(german.String(id), inserts) : FormatStr(id, inserts);
        };
        const QString cause = say(c.cause, {c.file});
        const QString said = c.file == img ? say(61162, {cause}) : say(61163, {cause});
        CProgramEnv env(Dir());
        QElapsedTimer clock;
        clock.start();
        const CProgramRun r = env.Run(program);
        EXPECT_TRUE(r.shown) << qPrintable(r.err);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_LT(clock.elapsed(), TestTimeLimit(25000));
        EXPECT_EQ(r.err.count(said), 1) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(say(1363, {Path("db/Jobs.mdb")}).section(' ', 0, 3))) << qPrintable(r.err);
        EXPECT_EQ(FileKind(c.file), before);
        if (before == S_IFREG) {
            EXPECT_EQ(ReadAll(c.file), bytes);
        }
        QFileInfo(c.file).isDir() && !QFileInfo(c.file).isSymLink() ? QDir(c.file).removeRecursively() : QFile::remove(c.file);
    }
}

// A start of the program (standard error into a file) sent SIGTERM after delayMs, and how it ended
// within boundMs of that: by its own exit (code) or by the signal, or not at all (then killed).
struct CEndedStart {
    bool ended = false;
    bool bySignal = false;
    int code = -1;       // the exit code, or the signal
    qint64 endMs = -1;   // from SIGTERM to the end
    QString err;
    QString waitedIn;    // where it waited when it did not end (the kernel's wait channel)
};

CEndedStart TerminateAfter(const QString& program, const QProcessEnvironment& env, const QString& errFile, int delayMs,
                           int boundMs)
{
    CEndedStart r;
    std::vector<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    QByteArray path = QFile::encodeName(program);
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    QThread::msleep(delayMs);
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (clock.elapsed() < boundMs) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.ended = true;
            break;
        }
        QThread::msleep(10);
    }
    r.endMs = clock.elapsed();
    if (r.ended) {
        r.bySignal = WIFSIGNALED(status);
        r.code = r.bySignal ? WTERMSIG(status) : WEXITSTATUS(status);
    } else {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        if (wchan.open(QIODevice::ReadOnly))
            r.waitedIn = QString::fromLatin1(wchan.readAll());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly))
        r.err = QString::fromUtf8(err.readAll());
    return r;
}

// The jobs database renamed in and out of its name with a named pipe (a copy of the database and
// a new pipe in turn, by a thread, as fast as it goes) while the program starts twelve times,
// each sent SIGTERM at another moment of its start (0.3 s to 3.6 s after it began). Each start
// ends within ten seconds of the signal, by its own exit with code 0 (or, before it has set up
// its answer to the signal, by the signal), where 3 of 11 starts waited in the database engine's
// open for a writer of the pipe (SIGTERM ignored): the engine's open never waits and keeps only a
// regular file, judged on the descriptor it opened. A start that met the pipe names it (61008),
// and none needs the start's last resort (61160), which is for a start that waits.
TEST_F(StartFiles, AJobsDatabaseSwappedForAPipeDuringTheStartHoldsNoStart)
{
    const QString jobs = Path("db/Jobs.mdb"), copy = Path("db/Jobs.copy"), pipe = Path("db/Jobs.pipe"), next = Path("db/Jobs.next");
    ASSERT_TRUE(QFile::copy(jobs, copy));
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const QByteArray to = QFile::encodeName(jobs), fifo = QFile::encodeName(pipe), fresh = QFile::encodeName(next);
        while (!done) {
            QFile::remove(next);
            if (QFile::copy(copy, next))
                ::rename(fresh.constData(), to.constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (::mkfifo(fifo.constData(), 0600) == 0)
                ::rename(fifo.constData(), to.constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++swaps;
        }
    });
    CProgramEnv env(Dir());
    const QString refused = FormatStr(61008, jobs), lastResort = _str(61160).section(' ', 0, 6);
    int metThePipe = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        const CEndedStart r = TerminateAfter(Program(), env.Env(), Path("err.txt"), 300 + 300 * i, int(TestTimeLimit(10000)));
        EXPECT_TRUE(r.ended) << "waited in " << qPrintable(r.waitedIn) << ": " << qPrintable(r.err);
        if (r.ended && r.bySignal) {
            EXPECT_EQ(r.code, SIGTERM) << qPrintable(r.err);
            EXPECT_FALSE(r.err.contains("Kestrin start-up:")) << qPrintable(r.err);   // only before its answer was set up
        } else if (r.ended) {
            EXPECT_EQ(r.code, 0) << qPrintable(r.err);
        }
        EXPECT_FALSE(r.err.contains(lastResort)) << qPrintable(r.err);
        if (r.err.contains(refused))
            ++metThePipe;
    }
    done = true;
    swapper.join();
    EXPECT_GT(swaps, 100);
    EXPECT_GT(metThePipe, 0);
}

// A start that waits where nothing comes (a site module's start hook writing into a named pipe
// that nobody reads) is ended by SIGTERM all the same: within the start's bound (five seconds)
// the program says that it ends at once (61160) and ends by the signal, where it waited for ever.
TEST_F(StartFiles, SigtermEndsAStartThatWaitsForSomethingThatNeverComes)
{
    ASSERT_TRUE(MakeNamedPipe(Path("probe.log")));
    WriteMachineString("Probe", "Log", Path("probe.log"));
    WriteMachineString("Hooks", "StartApplication", "Hostprobe, StartApplication");
    CProgramEnv env(Dir());
    const CEndedStart r = TerminateAfter(Program(), env.Env(), Path("err.txt"), 3000, int(TestTimeLimit(10000)));
    ASSERT_TRUE(r.ended) << "waited in " << qPrintable(r.waitedIn) << ": " << qPrintable(r.err);
    EXPECT_TRUE(r.bySignal) << qPrintable(r.err);
    EXPECT_EQ(r.code, SIGTERM);
    EXPECT_GE(r.endMs, 4500);
    EXPECT_TRUE(r.err.contains(FormatStr(61160, "5"))) << qPrintable(r.err);
}

// Files of the data folder whose names begin as the records of unfinished production runs do, and
// entries of the user's settings, met by a real start of the program (headless, the window up,
// SIGTERM): only a record of the exact form the program writes (".unfinished-<shop number>"
// holding "<process id>,<0|1>,<host>") of a program on this host that no longer runs is acted on:
// its shop's rows, order and files go, and so does the record. A user's ".unfinished-17.Ab12Cd"
// and ".unfinished-notes", an empty ".unfinished-9999", a shop number with a leading zero, a record
// of a program still running or of another host, a named pipe and a link to a record stay as they
// are, and so do their shops' rows, orders and the user's notes ("9999.notes"), where the start
// removed every such file before judging it and cleaned shop 9999 for the empty one.
TEST_F(StartFiles, OnlyRecordsOfRunsWhoseProgramIsGoneAreCleanedAtTheStart)
{
    const qint64 gone = EndedProcessId();
    ASSERT_GT(gone, 0);
    const QString host = QSysInfo::machineHostName();
    const auto record = [&](qint64 pid, const QString& on) { return QStringLiteral("%1,0,%2").arg(pid).arg(on).toUtf8(); };
    const auto text = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
    };
    const struct {
        const char* what;
        QString name;   // in the data folder, or a key of the user's settings (profile)
        bool profile;
        std::function<bool(const QString&)> make;   // the file, or (profile) the entry's value
        QByteArray value;
        int shop;       // 0: no shop of its own
        bool cleaned;
    } cases[] = {
        {"a user's copy of a record", ".unfinished-17.Ab12Cd", false, text(record(gone, host)), {}, 17, false},
        {"a user's notes", ".unfinished-notes", false, text("Halle 3: Bleche bestellt\n"), {}, 0, false},
        {"an empty record", ".unfinished-9999", false, text(""), {}, 9999, false},
        {"a shop number with a leading zero", ".unfinished-09998", false, text(record(gone, host)), {}, 9998, false},
        {"a program still running", ".unfinished-9997", false, text(record(::getpid(), host)), {}, 9997, false},
        {"a program of another host", ".unfinished-9996", false, text(record(gone, "elsewhere")), {}, 9996, false},
        {"a named pipe", ".unfinished-9995", false, MakeNamedPipe, {}, 9995, false},
        {"a link to a record", ".unfinished-9994", false,
         [&](const QString& p) { return text(record(gone, host))(Path("db/record-9994")) && QFile::link("record-9994", p); }, {}, 9994, false},
        {"a run whose program is gone", ".unfinished-9993", false, text(record(gone, host)), {}, 9993, true},
        {"an empty entry of the settings", "9992", true, {}, "", 9992, false},
        {"an entry of the settings whose program is gone", "9991", true, {}, record(gone, host), 9991, true},
    };
    {
        CDbConnection prod, jobs;
        prod.Open(Path("db/Prod.mdb"));
        jobs.Open(Path("db/Jobs.mdb"));
        for (const auto& c : cases) {
            if (c.profile)
                ASSERT_TRUE(WriteProfileString("Unfinished Runs", c.name, QString::fromUtf8(c.value)));
            else
                ASSERT_TRUE(c.make(Path("db/" + c.name))) << c.what;
            if (c.shop == 0)
                continue;
            prod.Execute("INSERT INTO Parts_Data (ShopNo, RowID, Pieces) VALUES (?, 1, 1)", {c.shop});
            jobs.Execute("INSERT INTO Orders (OrderNumber, JobID, SheetID, Completed) VALUES (?, 0, 0, 0)", {c.shop});
            ASSERT_TRUE(text("the user's own\n")(Path(QStringLiteral("db/%1.notes").arg(c.shop))));
        }
    }
    QHash<QString, int> kinds;
    for (const auto& c : cases)
        kinds[c.name] = FileKind(Path("db/" + c.name));

    CProgramEnv env(Dir());
    const CProgramRun r = env.Run(Program());
    ASSERT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);

    CDbConnection prod, jobs;
    prod.Open(Path("db/Prod.mdb"));
    jobs.Open(Path("db/Jobs.mdb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.profile)
            EXPECT_EQ(GetProfileValueNames("Unfinished Runs").contains(c.name), !c.cleaned);
        else
            EXPECT_EQ(FileKind(Path("db/" + c.name)), c.cleaned ? -1 : kinds[c.name]);
        if (c.shop == 0)
            continue;
        EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {c.shop}).toInt(), c.cleaned ? 0 : 1);
        EXPECT_EQ(jobs.SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = ?", {c.shop}).toInt(), c.cleaned ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(Path(QStringLiteral("db/%1.notes").arg(c.shop))), !c.cleaned);
    }
    EXPECT_EQ(ReadAll(Path("db/.unfinished-notes")), QByteArray("Halle 3: Bleche bestellt\n"));
    EXPECT_EQ(ReadAll(Path("db/.unfinished-17.Ab12Cd")), record(gone, host));
    EXPECT_TRUE(QFileInfo::exists(Path("db/record-9994")));
}

// A second start hands its names to the running program: a name that is no UTF-8 is refused by
// the second start itself, which hands on the rest; the running program refuses the named pipe
// by name without waiting for a writer, and SIGTERM still ends it.
TEST_F(StartFiles, ASecondStartRefusesItsNamesByName)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.kdf")).constData(), 0600), 0);
    CProgramEnv env(Dir());
    QProcess first;
    ASSERT_TRUE(env.StartShown(first, Program()));
    const CProgramRun second = env.Run("/bin/sh", {"-c", "exec \"$0\" \"$1/$(printf 'Bestellung \\344.kdf')\" \"$1/pipe.kdf\"", Program(), Dir()}, false);
    EXPECT_EQ(second.exitCode, 0) << qPrintable(second.err);
    EXPECT_FALSE(second.shown);
    EXPECT_TRUE(second.err.contains(FormatStr(61012, Dir() + "/Bestellung \\xe4.kdf"))) << qPrintable(second.err);
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (!err.contains(FormatStr(61008, Path("pipe.kdf")).toUtf8()) && t.elapsed() < 30000) {
        first.waitForReadyRead(100);
        err += first.readAllStandardError();
    }
    EXPECT_TRUE(err.contains(FormatStr(61008, Path("pipe.kdf")).toUtf8())) << err.toStdString();
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

// A job data file whose header goes on for hundreds of thousands of blocks (one compressed block
// of header lines over and over): SIGTERM while the program reads it at the start ends the read
// and the program (exit 0), and the import says it stopped ("could not be imported" with the
// file), not that the file was read to its end (10113).
TEST_F(StartFiles, SigtermEndsTheProgramWhileItReadsAJobDataFile)
{
    {
        const auto word = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
        QByteArray lines;
        while (lines.size() < COXCompressedFile::BlockSize)
            lines += ":Job Title\nABCD\n";   // 16 bytes: each block holds whole lines
        uint8_t packed[COXCompressedFile::BlockSize + 16];
        COXCompressor compressor;
        const int n = compressor.Compress(reinterpret_cast<const uint8_t*>(lines.constData()), COXCompressedFile::BlockSize,
                                          packed, COXCompressedFile::BlockSize);
        ASSERT_GT(n, 0);
        const QByteArray block = word(0x8000 | n) + QByteArray(reinterpret_cast<const char*>(packed), n);
        QFile f(Path("long.kdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(word(10) + "KDF V2.00\n");   // a plain block
        for (int i = 0; i < 1000000; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    CProgramEnv env(Dir());
    QProcess p;
    p.setProcessEnvironment(env.Env());
    p.start(Program(), {Path("long.kdf")});
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (!HoldsOpen(p.processId(), Path("long.kdf")) && p.state() == QProcess::Running && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(HoldsOpen(p.processId(), Path("long.kdf"))) << p.readAllStandardError().toStdString();
    const qint64 before = BytesRead(p.processId());
    ::kill(pid_t(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(30000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_TRUE(ended) << "read " << before << " bytes: " << qPrintable(err);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(err);
    EXPECT_TRUE(err.contains(_str(1134) + "\n\n" + FormatStr(60953, Path("long.kdf")))) << qPrintable(err);
    EXPECT_FALSE(err.contains(_str(10113))) << qPrintable(err);
}

// A user and a machine settings file in UTF-16 (with and without the byte-order mark): the
// program names each with the reason, runs on its defaults (its window comes up, SIGTERM ends
// it) and leaves both files byte for byte as they were, where it appended its own 8-bit lines.
TEST_F(StartFiles, SettingsFilesThatCannotBeReadAreNamedAndLeftAlone)
{
    const auto utf16 = [](const QString& text, bool mark) {
        QStringEncoder encode(QStringEncoder::Utf16LE, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(encode.encode(text));
    };
    const QString profile = Path("Orvik/Kestrin.ini");
    const QByteArray machineText = utf16("[Config]\r\nCatalog Database Path=" + Path("db") + "\r\nOpen Catalog=1\r\n", true);
    const QByteArray profileText = utf16(QString::fromUtf8("[Tip]\r\nStartUp=1\r\n[Recent File List]\r\nFile1=Halle 3 Süd\r\n"), false);
    for (const auto& [file, bytes] : {std::pair{MachineSettingsFile(), machineText}, std::pair{profile, profileText}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    CProgramEnv env(Dir());
    const CProgramRun r = env.Run(Program());
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    for (const QString& file : {MachineSettingsFile(), profile})
        EXPECT_TRUE(r.err.contains(FormatStr(61011, file, FormatStr(61010, file, 1)))) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(FormatStr(61011, MachineSettingsFile(), "").section('\n', 0, 0)), 1) << qPrintable(r.err);
    EXPECT_EQ(ReadAll(MachineSettingsFile()), machineText);
    EXPECT_EQ(ReadAll(profile), profileText);
}

} // namespace
