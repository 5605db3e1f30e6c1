// Bad files named on the command line or met at the start, with the program as a process
// (KESTRIN_HEADLESS=1 ./Kestrin <file>): a job data file that is a named pipe, a device, a folder,
// a sparse file larger than the format holds, a missing name or a name in bytes that are no UTF-8
// is refused by name at once; SIGTERM ends the program while it reads a long file; settings files
// the program cannot read are named and left as they are.
#include "ShellTestEnv.h"
#include "exchange/CompressedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QThread>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
// nothing waits for a writer of the pipe, reads the device or the 2 GB of the sparse file (the
// program reads far less than the file holds), and the name in bytes that are no UTF-8 is shown
// with those bytes escaped, though a file of that name exists.
TEST_F(StartFiles, FilesThatAreNoJobDataFilesAreRefusedByName)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.kdf")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.mdb")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.kdf")));
    ASSERT_TRUE(QDir(Dir()).mkdir("folder.kdf"));
    {
        QFile sparse(Path("big.kdf"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(1) << 31));   // 2 GB of zeros, one byte more than the format holds
    }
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

// A sparse file as long as the format allows, millions of empty blocks: SIGTERM while the program
// reads it at the start ends the read and the program (exit 0), and the import says it stopped
// ("could not be imported" with the file), not that the file was read to its end (10113).
TEST_F(StartFiles, SigtermEndsTheProgramWhileItReadsAJobDataFile)
{
    {
        QFile sparse(Path("long.kdf"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(COXCompressedFile::kMaxFileBytes - 1));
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
