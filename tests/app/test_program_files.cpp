// The program's own files as a user meets them: a copy of the program folder (build/bin, the way
// a user installs it) works on the files of its own folder, run as a program of its own; and a
// start and a close of the program write the user's settings file a few times, not once per value,
// with every value in it at the end.
#include "ProgramRun.h"
#include "common/FileOpens.h"
#include "platform/IniFile.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>


namespace {

class ProgramFiles : public CTestEnv {
protected:
    // A program folder as the build makes one: the program, its library, language files and
    // tips, the machine settings the build writes, the demo databases and the Data folder.
    QString MakeProgramFolder(const QString& folder)
    {
        const QString program = CopyProgramFiles(BinDir(), Path(folder),
                                                 {"Kestrin_ENU.lng", "Kestrin_DEU.lng", "tips_ENU.txt", "tips_DEU.txt"});
        CopyDemoFiles(Path(folder));
        EXPECT_EQ(QProcess::execute(KESTRIN_CMAKE_COMMAND, {"-DBIN=" + Path(folder), "-P", KESTRIN_MACHINE_SETTINGS_SCRIPT}), 0);
        return program;
    }
    // Every file of a folder, with its folders, into another: a user's copy of it.
    static void CopyFolder(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QDir().mkpath(to);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
            if (it.fileInfo().isDir())
                QDir().mkpath(target);
            else
                ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
            QFile::setPermissions(target, QFile::permissions(path));
        }
    }
    // What a folder holds: its files' names, sizes, times and contents.
    static QByteArray Digest(const QString& folder)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QStringList names;
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next();
        names.sort();
        for (const QString& name : names) {
            const QFileInfo info(name);
            hash.addData(name.toUtf8());
            hash.addData(QByteArray::number(info.size()) + QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
            QFile f(name);
            if (info.isFile() && f.open(QIODevice::ReadOnly))
                hash.addData(f.readAll());
        }
        return hash.result().toHex();
    }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString Value(const QString& file, const QString& section, const QString& key)
    {
        CIniFile ini;
        QString value;
        return ini.Load(file) && ini.Read(section, key, value) ? value : QStringLiteral("(none)");
    }
};

// A copy of a program folder the build made, run as a program of its own with the machine
// settings of its folder: it opens and writes its own catalogue, jobs and data folder; the folder
// it was copied from stays as it was, and the copy's settings name no folder of the original.
// A folder a user sets as an absolute path is used as it stands.
TEST_F(ProgramFiles, ACopiedProgramFolderUsesItsOwnFiles)
{
    MakeProgramFolder("built");
    const QByteArray settings = ReadAll(Path("built/Kestrin.machine.ini"));
    EXPECT_TRUE(settings.startsWith("[Config]\nCatalog Database Path=.\n")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("\nData Path=Data\n")) << settings.toStdString();
    EXPECT_FALSE(settings.contains(Path("built").toUtf8())) << settings.toStdString();

    CopyFolder(Path("built"), Path("copy"));
    const QByteArray original = Digest(Path("built"));
    CProgramEnv env(Path("profile"));
    env.Env().remove("KESTRIN_MACHINE_SETTINGS");
    const CProgramRun r = env.Run(Path("copy/Kestrin"));
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(Digest(Path("built")), original);
    EXPECT_FALSE(QFile::exists(Path("built/update.inf")));
    EXPECT_TRUE(QFile::exists(Path("copy/update.inf")));
    const QByteArray copied = ReadAll(Path("copy/Kestrin.machine.ini"));
    EXPECT_FALSE(copied.contains(Path("built").toUtf8())) << copied.toStdString();
    EXPECT_EQ(Value(Path("copy/Kestrin.machine.ini"), "Config", "Catalog Database Path"), ".");

    // The catalogue's folder set as an absolute path elsewhere: that folder's files are used.
    CopyDemoFiles(Path("elsewhere"));
    {
        CIniFile ini;
        ASSERT_TRUE(ini.Load(Path("copy/Kestrin.machine.ini")));
        ASSERT_TRUE(ini.Write("Config", "Catalog Database Path", Path("elsewhere")));
        ASSERT_TRUE(ini.Save(Path("copy/Kestrin.machine.ini")));
    }
    QFile::remove(Path("copy/update.inf"));
    const CProgramRun again = env.Run(Path("copy/Kestrin"));
    EXPECT_TRUE(again.shown) << qPrintable(again.err);
    EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);
    EXPECT_TRUE(QFile::exists(Path("elsewhere/update.inf")));
    EXPECT_FALSE(QFile::exists(Path("copy/update.inf")));
    EXPECT_EQ(Value(Path("copy/Kestrin.machine.ini"), "Config", "Catalog Database Path"), Path("elsewhere"));
    EXPECT_EQ(Digest(Path("built")), original);
}

// The folders of a program folder's machine settings: relative ones the user wrote ("../shared")
// stay as written through a start, which reads them relative to the program folder (its catalogue
// opens from there); absolute ones that name folders of the program folder itself, as a copy's
// file holds them, all become relative, the catalogue's, the data's and the job data files'.
TEST_F(ProgramFiles, FoldersStayRelativeAndTheProgramFoldersOwnBecomeSo)
{
    const QString program = MakeProgramFolder("bin");
    CopyDemoFiles(Path("shared"));
    const QString settings = Path("bin/Kestrin.machine.ini");
    const auto write = [&](const QString& text) {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    const QStringList keys = {"Catalog Database Path", "Data Path", "KDF Path"};
    const QString head = "[Config]\nCatalog Database Name = RiduVez.kdb\nOpen Catalog = 1\n";
    const struct {
        const char* what;
        QStringList written, after;
    } cases[] = {
        {"relative, outside the program folder", {"../shared", "../shared", "../shared/kdf"}, {"../shared", "../shared", "../shared/kdf"}},
        {"absolute, inside the program folder", {Path("bin"), Path("bin/Data"), Path("bin/Data/kdf")}, {".", "Data", "Data/kdf"}},
    };
    CProgramEnv env(Path("profile"));
    env.Env().remove("KESTRIN_MACHINE_SETTINGS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString text = head;
        for (int i = 0; i < keys.size(); ++i)
            text += keys[i] + " = " + c.written[i] + "\n";
        write(text);
        QFile::remove(Path("shared/update.inf"));
        QFile::remove(Path("bin/update.inf"));
        const CProgramRun r = env.Run(program);
        EXPECT_TRUE(r.shown) << qPrintable(r.err);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        // The catalogue of the folder the settings name opened.
        EXPECT_TRUE(QFile::exists(QDir(QDir(Path("bin")).filePath(c.after[0])).filePath("update.inf")));
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(Value(settings, "Config", keys[i]), c.after[i]) << keys[i].toStdString();
    }
}

// A first start and a close of the program, on a new user's profile: the user settings file is
// written a few times (at most once a second, and once where a crash guard must be on the disk),
// not once per value; after the close it holds what the start and the close wrote.
TEST_F(ProgramFiles, AStartAndACloseWriteTheSettingsFileAFewTimes)
{
    const QString program = MakeProgramFolder("bin");
    CProgramEnv env(Path("profile"));
    env.Env().remove("KESTRIN_MACHINE_SETTINGS");
    const QString profile = Path("profile/Orvik/Kestrin.ini");
    ASSERT_TRUE(QDir().mkpath(Path("profile/Orvik")));
    CFileWrites writes(profile);
    ASSERT_TRUE(writes.Watching());
    QElapsedTimer clock;
    clock.start();
    const CProgramRun r = env.Run(program);
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    EXPECT_TRUE(r.shown) << qPrintable(r.err);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const int written = writes.Take();
    EXPECT_GT(written, 0);
    EXPECT_LE(written, seconds + 3) << "in " << seconds << " s";
    // What the start wrote (the language, the options, the layout's guard) and the close (the
    // layout, the 3D view's settings) is in the file.
    EXPECT_EQ(Value(profile, "Settings", "Language"), "1033");
    EXPECT_EQ(Value(profile, "Boot", "Workspace State"), "0");
    EXPECT_NE(Value(profile, "Boot", "SizeBarState"), "(none)");
    EXPECT_NE(Value(profile, "Boot", "SizeBarState"), "");
    EXPECT_NE(Value(profile, "Settings", "Render Mode"), "(none)");

    // Killed a second and a half after its window came up, on a new profile: what its start wrote
    // is in the file.
    ASSERT_TRUE(QFile::remove(profile));
    QProcess killed;
    ASSERT_TRUE(env.StartShown(killed, program)) << killed.readAllStandardError().toStdString();
    QThread::msleep(1500);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    EXPECT_EQ(Value(profile, "Settings", "Language"), "1033");
    EXPECT_EQ(Value(profile, "Boot", "Workspace State"), "0");
    EXPECT_NE(Value(profile, "Program_Options", "-1"), "(none)");
}

} // namespace
