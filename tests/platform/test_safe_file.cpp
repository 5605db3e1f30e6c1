// Files written whole (platform/SafeFile.h), tried as a kill or a power cut tries them: a writer
// process (write_probe) killed by strace at each of its writes and at its rename leaves the old
// file or the new one, never an empty, cut or mixed one; the file is on the disk before its
// rename and the rename before the writer goes on; what a killed writer left goes at the next
// start, and nothing of a writer still at work or of anyone else.
#include "common/InjectedKill.h"
#include "common/TestEnv.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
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
    // Another workstation's, and files of the user's that look alike.
    const QStringList others = {".c.txt.kestrin-elsewhere-1-AbCdEf.part", ".d.txt.kestrin-x-y-AbCdEf.part", "e.part",
                                ".f-AbCdEf.part", "Kestrin.machine.ini.bak"};
    for (const QString& name : others)
        Put(QDir(folder).filePath(name), "keep");
    // Copies an earlier version left of the settings file: one no process has open, and one that
    // a process still writes.
    Put(QDir(folder).filePath("Kestrin.machine.ini.Ab12Cd"), "[Config]\n");
    Put(QDir(folder).filePath("Kestrin.machine.ini.Zz99Yy"), "[Con");
    QProcess writer;
    writer.setStandardOutputFile(QDir(folder).filePath("Kestrin.machine.ini.Zz99Yy"), QIODevice::Append);
    writer.start("sleep", {"60"});
    ASSERT_TRUE(writer.waitForStarted());

    EXPECT_EQ(Probe().Clean(folder, {"Kestrin.machine.ini.??????"}), "REMOVED 2");
    QStringList expected = QStringList{held, "Kestrin.machine.ini", "Kestrin.machine.ini.Zz99Yy"} + others;
    expected.sort();
    EXPECT_EQ(Entries(folder), expected.join(" ").toStdString());

    // Once the writers are gone, theirs go too.
    writer.kill();
    writer.waitForFinished();
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(Probe().Clean(folder, {"Kestrin.machine.ini.??????"}), "REMOVED 2");
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(held)));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Kestrin.machine.ini.Zz99Yy")));
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(name))) << name.toStdString();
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
