// Files written whole (platform/SafeFile.h), tried as a kill or a power cut tries them: a writer
// process (write_probe) killed by strace at each of its writes and at its rename leaves the old
// file or the new one, never an empty, cut or mixed one; the file is on the disk before its
// rename and the rename before the writer goes on; what a killed writer left goes at the next
// start, and nothing of a writer still at work (judged by its lock, also on another workstation
// of the same host name) or of anyone else; a file the user may not write is left as it is, and
// so is anything that is no regular file; a full disk is named as the system names it.
#include "common/FileKinds.h"
#include "common/HelperUser.h"
#include "common/InjectedKill.h"
#include "common/SmallDisk.h"
#include "common/SqliteShell.h"
#include "common/TestEnv.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The temporary files of ours a folder holds.
QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList({".*.kestrin-*"}, QDir::Files | QDir::Hidden);
}

// The first child process of a process (as this system numbers them); -1 when it has none.
qint64 FirstChild(qint64 pid)
{
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray first = children.readAll().trimmed().split(' ').value(0);
    return first.isEmpty() ? -1 : first.toLongLong();
}

// Every file a folder holds, by name.
std::string Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(" ").toStdString();
}

} // namespace

class SafeFile : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
        m_pProbe = std::make_unique<CWriteProbe>(BinDir(), Dir());
        QDir().mkpath(Path("files"));
    }
    const CWriteProbe& Probe() const { return *m_pProbe; }

    struct KWriter {
        const char* name;
        QString target;
        QByteArray old;
        QStringList args;
    };
    // Each way of writing a file: one written as a whole, a value of the settings file (with many
    // other lines), an XML document.
    std::vector<KWriter> Writers() const
    {
        QByteArray settings = "; the machine's settings\r\n[Config]\r\n";
        for (int i = 0; i < 400; ++i)
            settings += "Key " + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\r\n";
        return {
            {"a whole file", Path("files/notes.txt"), "old notes\n", {"whole", Path("files/notes.txt"), "new notes"}},
            {"a value of the settings", MachineSettingsFile(), settings, {"settings", "Config", "Key 7", "changed"}},
            {"an XML document", Path("files/jobs.xml"), "<Old/>\n", {"xml", Path("files/jobs.xml"), "Root"}},
        };
    }

    std::unique_ptr<CWriteProbe> m_pProbe;
};

TEST_F(SafeFile, AKillAtEachWriteOrRenameLeavesTheOldFileOrTheNew)
{
    const CInjectedKill killer = Probe().Killer();
    for (const KWriter& w : Writers()) {
        SCOPED_TRACE(w.name);
        Put(w.target, w.old);
        const CTracedRun whole = killer.Traced("write", w.args);
        ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
        const QByteArray written = Bytes(w.target);
        ASSERT_NE(written, w.old);
        killer.ExpectOldOrNew(w.args, w.target, w.old, written, [&] { Probe().Clean(QFileInfo(w.target).absolutePath()); });
    }
}

TEST_F(SafeFile, TheFileIsOnTheDiskBeforeItsRenameAndTheFolderAfter)
{
    const CInjectedKill killer = Probe().Killer();
    for (const KWriter& w : Writers()) {
        SCOPED_TRACE(w.name);
        Put(w.target, w.old);
        const CTracedRun run = killer.Traced("write,fsync,fdatasync,rename", w.args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(CInjectedKill::Unsafe(run, w.target).toStdString(), "");
    }
}

TEST_F(SafeFile, WhatAKilledWriterLeftGoesAndNothingElse)
{
    const QString folder = Path("files");
    const QString settings = QDir(folder).filePath("Kestrin.machine.ini");
    Put(settings, "[Config]\n");
    // A writer at work.
    QProcess holder;
    holder.setProcessEnvironment(Probe().Environment());
    holder.start(Probe().Program(), {"hold", QDir(folder).filePath("b.txt")});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    const QString held = QFileInfo(QString::fromUtf8(holder.readLine()).trimmed().mid(5)).fileName();
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath(held))) << held.toStdString();
    // A writer killed at its rename leaves its temporary file.
    const CTracedRun killed = Probe().Killer().KilledAt("rename", 1, {"whole", QDir(folder).filePath("a.txt"), "text"});
    ASSERT_TRUE(killed.killed);
    const QStringList left = Leftovers(folder);
    ASSERT_EQ(left.size(), 2);
    // Another workstation's, files of the user's that look alike, and copies of the settings file
    // as earlier builds named theirs, which a user's own copies may be named like.
    const QStringList others = {".c.txt.kestrin-elsewhere-1-AbCdEf.part", ".d.txt.kestrin-x-y-AbCdEf.part", "e.part",
                                ".f-AbCdEf.part", "Kestrin.machine.ini.bak", "Kestrin.machine.ini.backup",
                                "Kestrin.machine.ini.Ab12Cd"};
    for (const QString& name : others)
        Put(QDir(folder).filePath(name), "keep");

    EXPECT_EQ(Probe().Clean(folder), "REMOVED 1");
    QStringList expected = QStringList{held, "Kestrin.machine.ini"} + others;
    expected.sort();
    EXPECT_EQ(Entries(folder), expected.join(" ").toStdString());

    // Once the writer is gone, its file goes too.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(Probe().Clean(folder), "REMOVED 1");
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(held)));
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(name))) << name.toStdString();
}

// A writer is judged by the lock it holds, not by the host name and process id in its files'
// names: two workstations of one host name on one shared folder (each in a host and process
// namespace of its own, so the one's writer has a process id the other's system does not know)
// keep each other's files while they write; a list of renames whose writer was killed is
// finished though a program that runs now has the process id in its name.
TEST_F(SafeFile, AWriterIsJudgedByItsLockNotByItsNameOrProcessId)
{
    const QString folder = Path("files");
    // Two files put in place together, killed after the list of renames is on the disk (the
    // list's rename is the first) and before the files' renames.
    Put(QDir(folder).filePath("a.txt"), "old a");
    Put(QDir(folder).filePath("b.txt"), "old b");
    const CTracedRun killed = Probe().Killer().KilledAt(
        "rename", 2, {"together", QDir(folder).filePath("a.txt"), "new a", QDir(folder).filePath("b.txt"), "new b"});
    ASSERT_TRUE(killed.killed);
    const QStringList lists = QDir(folder).entryList({".*.commit"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(lists.size(), 1) << Entries(folder);
    // After a restart another program has the writer's process id.
    QProcess other;
    other.start("sleep", {"60"});
    ASSERT_TRUE(other.waitForStarted());
    static const QRegularExpression pid("-(\\d+)-([A-Za-z0-9]{6})\\.commit$");
    QString renamed = lists[0];
    renamed.replace(pid, QString("-%1-\\2.commit").arg(other.processId()));
    ASSERT_NE(renamed, lists[0]);
    ASSERT_TRUE(QFile::rename(QDir(folder).filePath(lists[0]), QDir(folder).filePath(renamed)));
    Probe().Clean(folder);
    EXPECT_EQ(Bytes(QDir(folder).filePath("a.txt")), "new a");
    EXPECT_EQ(Bytes(QDir(folder).filePath("b.txt")), "new b");
    EXPECT_EQ(Entries(folder), "a.txt b.txt");
    other.kill();
    other.waitForFinished();

    // Two workstations named "twin".
    QProcess probe;
    probe.start("unshare", {"--uts", "--pid", "--fork", "true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "the two workstations need host and process namespaces (unshare as root)";
    auto asTwin = [&](const QString& host, const QString& script, const QStringList& args) {
        return QStringList{"--uts", "--pid", "--fork", "--kill-child", "sh", "-c", "hostname " + host + "; " + script,
                           Probe().Program()} + args;
    };
    QProcess holder;
    holder.setProcessEnvironment(Probe().Environment());
    // The writer runs as the second process of its namespace.
    holder.start("unshare", asTwin("twin", "exec 3<&0; \"$0\" hold \"$1\" <&3 3<&- & wait", {QDir(folder).filePath("c.txt")}));
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.readAllStandardError().toStdString();
    const QString held = QFileInfo(QString::fromUtf8(holder.readLine()).trimmed().mid(5)).fileName();
    ASSERT_TRUE(held.contains(".kestrin-twin-")) << held.toStdString();
    auto cleanAs = [&](const QString& host) {
        QProcess cleaner;
        cleaner.setProcessEnvironment(Probe().Environment());
        cleaner.start("unshare", asTwin(host, "exec \"$0\" clean \"$1\"", {folder}));
        cleaner.waitForFinished(60000);
        return QString::fromUtf8(cleaner.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(cleanAs("twin"), "REMOVED 0");
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(held)));
    // Killed: its file is left; a workstation of another name keeps it, the twin removes it.
    const qint64 shell = FirstChild(holder.processId()), writer = FirstChild(shell);
    ASSERT_GT(writer, 0);
    ASSERT_EQ(::kill(pid_t(writer), SIGKILL), 0);
    ASSERT_TRUE(holder.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath(held)));
    EXPECT_EQ(cleanAs("other"), "REMOVED 0");
    EXPECT_EQ(cleanAs("twin"), "REMOVED 1");
    EXPECT_EQ(Entries(folder), "a.txt b.txt");
}

// The file written keeps what the old one had: a link stays a link (the file it points to is
// written, beside itself), the permissions stay; a new file gets what the file-creation mask
// allows. What cannot be written is refused with the reason and changes nothing.
TEST_F(SafeFile, LinksPermissionsAndRefusals)
{
    QString error;
    QDir().mkpath(Path("real"));
    Put(Path("real/list"), "old");
    ASSERT_TRUE(QFile::link(Path("real/list"), Path("files/list")));
    ASSERT_TRUE(CSafeFile::WriteWhole(Path("files/list"), "new", error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(Path("files/list")).isSymLink());
    EXPECT_EQ(Bytes(Path("real/list")), "new");

    Put(Path("files/private"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("files/private")).constData(), 0640), 0);
    ASSERT_TRUE(CSafeFile::WriteWhole(Path("files/private"), "new", error));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path("files/private")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(027);
    const bool made = CSafeFile::WriteWhole(Path("files/made"), "new", error);
    ::umask(mask);
    ASSERT_TRUE(made);
    ASSERT_EQ(::stat(QFile::encodeName(Path("files/made")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_FALSE(CSafeFile::WriteWhole(Path("no/such/folder/file"), "new", error));
    EXPECT_FALSE(error.isEmpty());

    // A file made read-only is left as it is, though its folder would let a rename replace it;
    // for the superuser too, whom the system lets write anything. So is one reached by a link.
    Put(Path("real/kept"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("real/kept")).constData(), 0444), 0);
    ASSERT_TRUE(QFile::link(Path("real/kept"), Path("files/kept")));
    for (const QString& target : {Path("real/kept"), Path("files/kept")}) {
        error.clear();
        EXPECT_FALSE(CSafeFile::WriteWhole(target, "new", error)) << target.toStdString();
        EXPECT_EQ(error.toStdString(), std::strerror(EACCES));
        CSafeFile file(target);
        EXPECT_FALSE(file.Open(error));
    }
    EXPECT_EQ(Bytes(Path("real/kept")), "old");
    ASSERT_EQ(::stat(QFile::encodeName(Path("real/kept")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Made read-only while it was written: not put in place.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("real/kept")).constData(), 0644), 0);
    CSafeFile late(Path("real/kept"));
    ASSERT_TRUE(late.Open(error) && late.Write("new", error));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("real/kept")).constData(), 0444), 0);
    EXPECT_FALSE(late.Commit(error));
    late.Discard();
    EXPECT_EQ(Bytes(Path("real/kept")), "old");

    // Files that go together must share a folder; otherwise none is put in place.
    CSafeFile one(Path("files/one")), two(Path("real/two"));
    ASSERT_TRUE(one.Open(error) && one.Write("1", error));
    ASSERT_TRUE(two.Open(error) && two.Write("2", error));
    EXPECT_FALSE(CSafeFile::CommitTogether({&one, &two}, error));
    EXPECT_FALSE(QFile::exists(Path("files/one")));
    EXPECT_FALSE(QFile::exists(Path("real/two")));
    one.Discard();
    two.Discard();
    EXPECT_TRUE(Leftovers(Path("files")).isEmpty());
    EXPECT_TRUE(Leftovers(Path("real")).isEmpty());
}

// What stands where a file is to be written and is no regular file (a device node of a number no
// driver answers, a named pipe, a socket, a folder, a link to one of these, links in a loop, a
// loop among the folders of its path) is refused with what it is and left as it is, nothing of
// the writer's beside it; a link to nothing and a link to a file are written through. Tried by a
// process of its own (write_probe) of the test's user and of a user without its rights (nobody),
// and in this process with the target replaced between the writer's start and its end.
TEST_F(SafeFile, OnlyARegularFileOrANewOneIsWritten)
{
    const dev_t device = ::geteuid() == 0 ? UnansweredDevice() : 0;
    auto native = [](const QString& path) { return QFile::encodeName(path); };
    auto pipe = [&](const QString& path) { ASSERT_EQ(::mkfifo(native(path).constData(), 0666), 0) << std::strerror(errno); };
    auto node = [&](const QString& path) {
        ASSERT_EQ(::mknod(native(path).constData(), S_IFCHR | 0666, device), 0) << std::strerror(errno);
    };
    auto socketAt = [&](const QString& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, native(path).constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        ::close(fd);
    };
    auto link = [](const QString& to, const QString& at) { ASSERT_TRUE(QFile::link(to, at)); };
    struct KCase {
        const char* name;
        bool needsDevice;
        std::function<void(const QString& folder)> make;   // what stands at folder/target
        std::function<QString(const QString& folder)> said;   // "" when the file is written
    };
    const auto kind = [](int what) { return _str(UINT(what)); };
    const KCase cases[] = {
        {"a device node", true, [&](const QString& f) { node(f + "/target"); }, [&](const QString&) { return FormatStr(61140, kind(61144)); }},
        {"a link to a device node", true, [&](const QString& f) { node(f + "/node"); link(f + "/node", f + "/target"); },
         [&](const QString& f) { return FormatStr(61145, f + "/node", kind(61144)); }},
        {"a named pipe", false, [&](const QString& f) { pipe(f + "/target"); }, [&](const QString&) { return FormatStr(61140, kind(61142)); }},
        {"a link to a named pipe", false, [&](const QString& f) { pipe(f + "/pipe"); link(f + "/pipe", f + "/target"); },
         [&](const QString& f) { return FormatStr(61145, f + "/pipe", kind(61142)); }},
        {"a socket", false, [&](const QString& f) { socketAt(f + "/target"); }, [&](const QString&) { return FormatStr(61140, kind(61143)); }},
        {"a folder", false, [&](const QString& f) { QDir().mkpath(f + "/target"); }, [&](const QString&) { return FormatStr(61140, kind(61141)); }},
        {"a link to a folder", false, [&](const QString& f) { QDir().mkpath(f + "/real"); link(f + "/real", f + "/target"); },
         [&](const QString& f) { return FormatStr(61145, f + "/real", kind(61141)); }},
        {"links in a loop", false, [&](const QString& f) { link(f + "/other", f + "/target"); link(f + "/target", f + "/other"); },
         [&](const QString&) { return _str(61146); }},
        {"a link to nothing", false, [&](const QString& f) { link(f + "/made", f + "/target"); }, [](const QString&) { return QString(); }},
        {"a link to a file", false,
         [&](const QString& f) {
             Put(f + "/file", "old");
             ::chmod(native(f + "/file").constData(), 0666);
             link(f + "/file", f + "/target");
         },
         [](const QString&) { return QString(); }},
    };
    const QString helperUnavailable = CHelperUser::Unavailable();
    CHelperUser helper;
    QString why;
    ASSERT_TRUE(!helperUnavailable.isEmpty() || helper.Prepare({"write_probe"}, &why)) << why.toStdString();
    int n = 0;
    for (const bool asHelper : {false, true}) {
        if (asHelper && !helperUnavailable.isEmpty()) {
            std::cout << "[   NOTE   ] not tried by another user: " << helperUnavailable.toStdString() << "\n";
            continue;
        }
        for (const KCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asHelper ? " (another user)" : ""));
            if (c.needsDevice && device == 0)
                continue;
            const QString folder = (asHelper ? helper.Home() : Dir()) + QString("/kinds%1").arg(++n);
            QDir().mkpath(folder);
            if (asHelper) {
                ASSERT_EQ(::chown(native(folder).constData(), CHelperUser::kUid, CHelperUser::kUid), 0);
            }
            c.make(folder);
            const QString target = folder + "/target";
            const std::string before = Identity(target);
            QProcess probe;
            QProcessEnvironment env = Probe().Environment();
            if (asHelper) {
                env = helper.Environment(env);
                env.insert("KESTRIN_MACHINE_SETTINGS", helper.Home() + "/Kestrin.machine.ini");
                env.insert("XDG_CONFIG_HOME", helper.Home());
                env.insert("XDG_DATA_HOME", helper.Home() + "/data");
            }
            probe.setProcessEnvironment(env);
            const auto [program, args] = asHelper ? helper.Command("write_probe", {"whole", target, "new"})
                                                  : QPair<QString, QStringList>{Probe().Program(), {"whole", target, "new"}};
            probe.start(program, args);
            ASSERT_TRUE(probe.waitForFinished(60000));
            const QString err = QString::fromUtf8(probe.readAllStandardError());
            const QString said = c.said(folder);
            if (said.isEmpty()) {
                EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();
                EXPECT_TRUE(QFileInfo(target).isSymLink());
                EXPECT_EQ(Bytes(target), "new");
            } else {
                EXPECT_EQ(probe.exitCode(), 1);
                EXPECT_TRUE(err.contains(said)) << said.toStdString() << "\n---\n" << err.toStdString();
                EXPECT_EQ(Identity(target), before);
            }
            EXPECT_FALSE(err.contains("ld.so")) << err.toStdString();
            EXPECT_EQ(Leftovers(folder), QStringList());
        }
    }

    // Links in a loop among the folders of the path, and a file replaced by a named pipe while it
    // was written: neither is written.
    const QString folder = Path("late");
    QDir().mkpath(folder);
    QString error;
    ASSERT_TRUE(QFile::link(folder + "/b", folder + "/a") && QFile::link(folder + "/a", folder + "/b"));
    EXPECT_FALSE(CSafeFile::WriteWhole(folder + "/a/target", "new", error));
    EXPECT_EQ(error, _str(61146));
    Put(folder + "/target", "old");
    CSafeFile late(folder + "/target");
    ASSERT_TRUE(late.Open(error) && late.Write("new", error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(folder + "/target"));
    pipe(folder + "/target");
    const std::string swapped = Identity(folder + "/target");
    EXPECT_FALSE(late.Commit(error));
    EXPECT_EQ(error, FormatStr(61140, kind(61142)));
    late.Discard();
    EXPECT_EQ(Identity(folder + "/target"), swapped);
    EXPECT_EQ(Leftovers(folder), QStringList());
}

// A disk that is full, or has less room left than the file needs (a tmpfs of the test's own,
// filled as tests/print/test_pdf_pages.cpp fills it): a file written whole, a catalogue update
// file (.kuf), a workbook export (.xlsx) and a value of the machine settings are refused with the
// system's reason ("No space left on device", never "Unknown error" or the workbook library's
// "Zip generic error ZIP_ERRNO"), their words name the file, not its temporary file, and the old
// files stay.
TEST_F(SafeFile, AFullDiskIsNamedAsTheSystemNamesIt)
{
    const QString disk = Path("disk");
    const CSmallDisk small(disk);
    if (!small.Mounted())
        GTEST_SKIP() << CSmallDisk::Unmounted();
    // The catalogue with its databases, part 1 checked by 100 tests of random expressions: its
    // update file is longer than a page of the disk, so that the disk can take a part of it. Its
    // export filter 9001 writes three columns.
    for (const char* name : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "Invoices.mdb"}) {
        ASSERT_TRUE(QFile::copy(DemoDir() + "/" + name, Path(name)));
        QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    WriteMachineString("Config", "Catalog Database Path", Dir());
    FlushSettings();
    ASSERT_EQ(SqliteShell(Path("RiduVez.kdb"),
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                          "INSERT INTO Tests (TeileID, Field, Expression) SELECT 1, 'F' || i, hex(randomblob(40)) FROM n;"
                          "INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (9001, 'E', 'E', 0, '');"
                          "INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES "
                          "(9001, 'field', 'POS:1', 'long'), (9001, 'field', 'BEZ', 'text40'), (9001, 'field', 'L', 'double'), "
                          "(9001, '*', 'POS', 'POS'), (9001, '*', 'BEZ', 'BEZ'), (9001, '*', 'L', 'L');"),
              "");
    // How long each file is, written where there is room.
    const QByteArray text(100000, 'x');
    ASSERT_EQ(Probe().Run({"update", Path("RiduVez.kdb"), Path("teil.kuf"), "0", "1"}), 0);
    const qint64 kufSize = QFileInfo(Path("teil.kuf")).size();
    ASSERT_GT(kufSize, 4096);
    const QStringList exportArgs{"export", Path("RiduVez.kdb"), "9001", "", "POS\t2\tBEZ\tRohr\tL\t2500"};
    ASSERT_EQ(Probe().Run(QStringList(exportArgs).replaceInStrings(QRegularExpression("^$"), Path("liste.xlsx"))), 0);
    const qint64 xlsxSize = QFileInfo(Path("liste.xlsx")).size();
    ASSERT_GT(xlsxSize, 4096);   // an export adds its rows to the workbook that is there
    const QByteArray settings = Writers()[1].old;
    const struct {
        const char* name;
        QString target;
        QStringList args;
        qint64 size;
        QByteArray old = "old";
        bool machineSettings = false;   // the target is the probe's machine settings file
    } writers[] = {
        {"a file written whole", disk + "/liste.txt", {"whole", disk + "/liste.txt", QString::fromLatin1(text)}, text.size()},
        {"an update file", disk + "/teil.kuf", {"update", Path("RiduVez.kdb"), disk + "/teil.kuf", "0", "1"}, kufSize},
        {"a workbook export", disk + "/liste.xlsx",
         QStringList(exportArgs).replaceInStrings(QRegularExpression("^$"), disk + "/liste.xlsx"), xlsxSize,
         Bytes(Path("liste.xlsx"))},
        {"a value of the machine settings", disk + "/Kestrin.machine.ini", {"settings", "Config", "Key 7", "changed"},
         settings.size(), settings, true},
    };
    for (const auto& w : writers) {
        Put(w.target, w.old);
        for (const qint64 left : {qint64(0), qint64(4096)}) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(left) + " bytes left");
            if (left >= w.size)
                continue;
            small.FillLeaving(left);
            if (HasFatalFailure())
                return;

            QProcessEnvironment env = Probe().Environment();
            if (w.machineSettings)
                env.insert("KESTRIN_MACHINE_SETTINGS", w.target);
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(Probe().Program(), w.args);
            ASSERT_TRUE(probe.waitForFinished(60000));
            const QString err = QString::fromUtf8(probe.readAllStandardError());
            EXPECT_EQ(probe.exitCode(), 1) << err.toStdString();
            EXPECT_FALSE(err.contains("Unknown error")) << err.toStdString();
            // What the program says (the workbook library's own lines, "[ERROR] ...", name the file
            // it was given to write).
            for (const QString& line : err.split('\n'))
                if (!line.startsWith("[ERROR]")) {
                    EXPECT_FALSE(line.contains(".kestrin-")) << err.toStdString();
                    EXPECT_FALSE(line.contains("ZIP_ERRNO")) << err.toStdString();
                }
            if (w.machineSettings) {
                EXPECT_TRUE(err.contains("BOX " + FormatStr(61260, w.target, "Config", "Key 7", std::strerror(ENOSPC)).replace('\n', ' ')))
                    << err.toStdString();
            } else if (w.target.endsWith(".txt")) {
                EXPECT_TRUE(err.contains(std::strerror(ENOSPC))) << err.toStdString();
            } else {
                EXPECT_TRUE(err.contains(w.target + ": " + std::strerror(ENOSPC))) << err.toStdString();
            }
            EXPECT_EQ(Bytes(w.target), w.old);
            EXPECT_EQ(Leftovers(disk), QStringList());
            small.Empty();
        }
    }
}
