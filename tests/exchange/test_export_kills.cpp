// The exchange's files after a kill or a power cut: an export or an update file written by a
// process of its own (write_probe) that strace kills at each of its writes and at each rename
// leaves the old file or the new one; a text file and its section of schema.ini are old together
// or, once the folder is next used (the text import reads the file, or another export writes
// there), new together; each file is on the disk before its rename. Exports into one folder that
// overlap in time keep each other's sections of schema.ini. A target the user made read-only is
// left as it is, though its folder would let the rename replace it.
#include "ExchangeTestEnv.h"
#include "OutsideReaders.h"
#include "common/InjectedKill.h"

#include <QDir>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

const QStringList kOldRows = {"POS\t1\tBEZ\tBogen 90\tL\t1000"};
const QStringList kNewRows = {"POS\t2\tBEZ\tRohr; lang\tL\t2500", "POS\t3\tBEZ\tEnde\tL\t12.5"};

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void PutBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

class ExportKills : public CExchangeTest {
protected:
    void SetUp() override
    {
        CExchangeTest::SetUp();
        ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
        m_pProbe = std::make_unique<CWriteProbe>(BinDir(), Dir());
        QDir().mkpath(Path("out"));
    }
    const CWriteProbe& Probe() const { return *m_pProbe; }
    QStringList ExportArgs(int filter, const QString& file, const QStringList& rows) const
    {
        return QStringList{"export", Path("RiduVez.kdb"), QString::number(filter), Path("out/" + file)} + rows;
    }
    // The next start's tidying of the export folder.
    void NextStart() const { Probe().Clean(Path("out")); }

    std::unique_ptr<CWriteProbe> m_pProbe;
};

// An export over an existing file (a dBASE table appended to, a workbook written again) and an
// update file over an older one. A workbook carries the time it was made: a new one is told by
// what openpyxl reads in it.
TEST_F(ExportKills, AKillAtEachWriteOrRenameLeavesTheOldFileOrTheNew)
{
    const int filter = AddExportFilter();
    const struct {
        const char* name;
        QString target;
        QStringList oldArgs, newArgs;
    } cases[] = {
        {"dBASE table", Path("out/liste.dbf"), ExportArgs(filter, "liste.dbf", kOldRows), ExportArgs(filter, "liste.dbf", kNewRows)},
        {"workbook", Path("out/liste.xlsx"), ExportArgs(filter, "liste.xlsx", kOldRows), ExportArgs(filter, "liste.xlsx", kNewRows)},
        {"update file", Path("out/teil.kuf"), {"update", Path("RiduVez.kdb"), Path("out/teil.kuf"), "0", "2"},
         {"update", Path("RiduVez.kdb"), Path("out/teil.kuf"), "0", "1"}},
    };
    const CInjectedKill killer = Probe().Killer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Probe().Run(c.oldArgs), 0);
        const QByteArray old = FileBytes(c.target);
        const CTracedRun run = killer.Traced("write,fsync,fdatasync,rename", c.newArgs);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(CInjectedKill::Unsafe(run, c.target).toStdString(), "");
        const QByteArray written = FileBytes(c.target);
        ASSERT_NE(written, old);
        const bool workbook = c.target.endsWith(".xlsx");
        auto read = [&](QByteArray& json) {
            QJsonDocument doc;
            QString error;
            json = RunPythonReader(kOpenpyxlReader, c.target, doc, error) ? doc.toJson() : error.toUtf8();
        };
        QByteArray writtenRead;
        if (workbook)
            read(writtenRead);
        auto state = [&]() -> QString {
            const QByteArray now = FileBytes(c.target);
            if (now == old || now == written)
                return now == old ? "old" : "new";
            QByteArray json;
            if (workbook)
                read(json);
            return workbook && json == writtenRead ? "new" : QString::fromUtf8(now.left(100) + json.left(200));
        };
        killer.ExpectOldOrNew(c.newArgs, QFileInfo(c.target).absolutePath(), state, [&] { PutBytes(c.target, old); },
                              [&] { NextStart(); });
    }
}

// The text file written delimited over one of fixed widths: after a kill the file and its
// section are both old or, once the folder is used again, both new; never the new file beside
// the old section. The other sections of schema.ini stay as they were.
TEST_F(ExportKills, TheTextFileAndItsSchemaSectionGoTogether)
{
    const int fixed = AddExportFilter({{"parameter", "Format", "FixedLength"}});
    const int delimited = AddExportFilter({{"parameter", "Format", "Delimited(;)"}});
    const QString data = Path("out/liste.txt"), schema = Path("out/schema.ini");
    const QByteArray others = "; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n";
    PutBytes(schema, others);
    ASSERT_EQ(Probe().Run(ExportArgs(fixed, "liste.txt", kOldRows)), 0);
    const QByteArray oldData = FileBytes(data), oldSchema = FileBytes(schema);
    QByteArray oldRead, newRead;
    ASSERT_EQ(Probe().Run({"read", data}, &oldRead), 0);
    const QStringList args = ExportArgs(delimited, "liste.txt", kNewRows);
    const CTracedRun run = Probe().Killer().Traced("write,fsync,fdatasync,rename", args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QString& target : {data, schema})
        EXPECT_EQ(CInjectedKill::Unsafe(run, target).toStdString(), "");
    const QByteArray newData = FileBytes(data), newSchema = FileBytes(schema);
    ASSERT_EQ(Probe().Run({"read", data}, &newRead), 0);
    ASSERT_NE(oldRead, newRead);
    ASSERT_TRUE(newSchema.startsWith(others));

    // What the pair is: "old", "new", or what the two files are apart.
    auto pair = [&]() -> QString {
        const QByteArray d = FileBytes(data), s = FileBytes(schema);
        const QString file = d == oldData ? "old" : d == newData ? "new" : "cut";
        const QString section = s == oldSchema ? "old" : s == newSchema ? "new" : "cut";
        return file == section ? file : "file " + file + ", section " + section;
    };
    auto restore = [&] {
        PutBytes(data, oldData);
        PutBytes(schema, oldSchema);
    };
    int mixed = 0;
    // The next use of the folder: the text import reads the file.
    auto nextUse = [&] {
        if (pair() != "old" && pair() != "new")
            ++mixed;
        QByteArray read;
        EXPECT_EQ(Probe().Run({"read", data}, &read), 0);
        EXPECT_TRUE(read == oldRead || read == newRead) << read.toStdString();
        EXPECT_EQ(read == newRead, pair() == "new") << pair().toStdString();
    };
    // Each file alone is old or new after every kill; the pair once the folder was used again.
    const CInjectedKill killer = Probe().Killer();
    for (const char* call : {"write", "rename"}) {
        restore();
        killer.EachCall(call, args, [&](int n, const CTracedRun& r) {
            const QString now = pair();
            EXPECT_FALSE(now.contains("cut")) << call << " " << n << ": " << now.toStdString();
            if (r.killed) {
                nextUse();
                EXPECT_TRUE(pair() == "old" || pair() == "new") << call << " " << n << ": " << pair().toStdString();
                NextStart();
                EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden), (QStringList{"liste.txt", "schema.ini"}));
            }
            restore();
        });
    }
    EXPECT_GE(mixed, 1) << "no kill fell between the two renames";

    // Killed between the renames, then another export into the folder: it finds the pair new.
    restore();
    int renames = 0;
    for (const QString& line : run.calls)
        renames += line.startsWith("rename(") ? 1 : 0;
    ASSERT_TRUE(Probe().Killer().KilledAt("rename", renames, args).killed);
    ASSERT_EQ(pair(), "file new, section old");
    ASSERT_EQ(Probe().Run(ExportArgs(fixed, "zwei.txt", kOldRows)), 0);
    EXPECT_EQ(FileBytes(data), newData);
    const QByteArray both = FileBytes(schema);
    EXPECT_TRUE(both.startsWith(newSchema)) << both.toStdString();
    EXPECT_TRUE(both.contains("[zwei.txt]\r\n")) << both.toStdString();
}

// Text exports into one folder that overlap in time, each a process of its own: one that began
// before another ended, and ends after it, keeps that one's section of schema.ini; eight that
// run at once leave eight sections. Each file reads back through its section (a file whose
// section was lost reads as one column: the default comma finds none of its ";").
TEST_F(ExportKills, TextExportsThatOverlapKeepEachOthersSections)
{
    const int delimited = AddExportFilter({{"parameter", "Format", "Delimited(;)"}});
    const int fixed = AddExportFilter({{"parameter", "Format", "FixedLength"}});
    const QString schema = Path("out/schema.ini");
    PutBytes(schema, "; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n");
    auto readBack = [&](const QString& file) {
        QByteArray read;
        EXPECT_EQ(Probe().Run({"read", Path("out/" + file)}, &read), 0) << file.toStdString();
        return read.split('\n').value(0).toStdString();
    };

    // The first has written its rows; the second runs whole meanwhile; then the first ends.
    QProcess first;
    first.setProcessEnvironment(Probe().Environment());
    first.start(Probe().Program(), QStringList{"export-held"} + ExportArgs(delimited, "eins.txt", kNewRows).mid(1));
    ASSERT_TRUE(first.waitForReadyRead(60000)) << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.readLine().trimmed(), "WRITTEN");
    ASSERT_EQ(Probe().Run(ExportArgs(fixed, "zwei.txt", kOldRows)), 0);
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    QByteArray sections = FileBytes(schema);
    for (const char* section : {"[other.txt]", "[eins.txt]", "[zwei.txt]"})
        EXPECT_TRUE(sections.contains(section)) << section << "\n" << sections.toStdString();
    EXPECT_TRUE(sections.startsWith("; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n"));
    EXPECT_EQ(readBack("eins.txt"), "POS|BEZ|L");
    EXPECT_EQ(readBack("zwei.txt"), "POS|BEZ|L");

    // Eight at once, four delimited and four of fixed widths.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 8; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(Probe().Environment());
        runs.back()->start(Probe().Program(), ExportArgs(i % 2 ? fixed : delimited, QString("teil%1.txt").arg(i), kNewRows));
    }
    for (const auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    }
    sections = FileBytes(schema);
    for (const QString& file : {QString("other.txt"), QString("eins.txt"), QString("zwei.txt")})
        EXPECT_TRUE(sections.contains("[" + file.toUtf8() + "]")) << file.toStdString();
    for (int i = 0; i < 8; ++i) {
        const QString file = QString("teil%1.txt").arg(i);
        EXPECT_EQ(sections.count("[" + file.toUtf8() + "]\r\n"), 1) << file.toStdString() << "\n" << sections.toStdString();
        EXPECT_EQ(readBack(file), "POS|BEZ|L") << file.toStdString();
    }
    EXPECT_EQ(QDir(Path("out")).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
}

// Export targets made read-only by their owner (the test's user; the superuser too, whom the
// system lets write anything, is held to the file's mode): a text file, its folder's schema.ini,
// a dBASE table appended to, a workbook. Each export fails with the read-only file's name and the
// system's reason, and every file is left byte for byte with its mode; nothing of the export stays beside
// them.
TEST_F(ExportKills, AReadOnlyTargetIsLeftAsItIs)
{
    const int filter = AddExportFilter({{"parameter", "Format", "Delimited(;)"}});
    const struct {
        const char* name;
        QString file;        // the export's file, below out/
        QString readOnly;    // the file made read-only, below out/
    } cases[] = {
        {"text file", "liste.txt", "liste.txt"},
        {"its schema.ini", "neu.txt", "schema.ini"},
        {"dBASE table", "liste.dbf", "liste.dbf"},
        {"workbook", "liste.xlsx", "liste.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString locked = Path("out/" + c.readOnly);
        ASSERT_EQ(Probe().Run(ExportArgs(filter, c.readOnly == "schema.ini" ? "alt.txt" : c.file, kOldRows)), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
        const QStringList before = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QMap<QString, QByteArray> bytes;
        for (const QString& name : before)
            bytes[name] = FileBytes(Path("out/" + name));

        QProcess run;
        run.setProcessEnvironment(Probe().Environment());
        run.start(Probe().Program(), ExportArgs(filter, c.file, kNewRows));
        ASSERT_TRUE(run.waitForFinished(60000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QDir::toNativeSeparators(locked)) && err.contains(std::strerror(EACCES))) << err.toStdString();
        EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
        for (const QString& name : before)
            EXPECT_EQ(FileBytes(Path("out/" + name)), bytes[name]) << name.toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(locked).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);

        ::chmod(QFile::encodeName(locked).constData(), 0644);
        for (const QString& name : before)
            QFile::remove(Path("out/" + name));
    }
}
