// The program itself, run as a new user would: it reads its settings and language and exits.
#include "common/TestEnv.h"
#include "app/StartUp.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

class ProgramTest : public CTestEnv {
protected:
    struct Run { int exitCode = -1; QString err; };

    Run Start(const QString& program, bool headless = false)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", Dir());
        env.insert("KESTRIN_MACHINE_SETTINGS", MachineSettingsFile());
        env.insert("LC_ALL", "C");
        env.insert("LANG", "C");
        env.remove("LANGUAGE");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (headless)
            env.insert("KESTRIN_HEADLESS", "1");
        else
            env.remove("KESTRIN_HEADLESS");
        p.setProcessEnvironment(env);
        p.start(program, {});
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // A copy of the program and its library in a folder of its own, with the given files.
    QString CopyProgram(const QString& folder, const QStringList& languageFiles)
    {
        QDir d(Path(folder));
        d.mkpath(".");
        for (const QString& f : QStringList{ "Kestrin", "libkestrin.so" } + languageFiles)
            EXPECT_TRUE(QFile::copy(QDir(BinDir()).filePath(f), d.filePath(f))) << qPrintable(f);
        QFile::setPermissions(d.filePath("Kestrin"), QFile::permissions(QDir(BinDir()).filePath("Kestrin")));
        return d.filePath("Kestrin");
    }
};

TEST_F(ProgramTest, FreshStartWritesTheLanguageAndExits)
{
    const Run r = Start(QDir(BinDir()).filePath("Kestrin"));
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    StartSettings();
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033);
    EXPECT_TRUE(QFile::exists(Path("Orvik/Kestrin.ini")));
    EXPECT_TRUE(QDir(QDir(BinDir()).filePath("Temp")).exists());

    // A stored language with its file stays.
    ASSERT_TRUE(WriteProfileInt("Settings", "Language", 1031));
    EXPECT_EQ(Start(QDir(BinDir()).filePath("Kestrin")).exitCode, 0);
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1031);
}

TEST_F(ProgramTest, MissingLanguageFallsBackToEnglish)
{
    const QString program = CopyProgram("prog", { "Kestrin_ENU.lng" });
    for (int stored : { 1031, 9999 }) {
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", stored));
        const Run r = Start(program);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033) << stored;
    }
    EXPECT_TRUE(QDir(Path("prog/Temp")).exists());
}

TEST_F(ProgramTest, NoLanguageFileAtAllStops)
{
    const QString program = CopyProgram("bare", {});
    const Run r = Start(program, true);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Resource DLLs not found in path:")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(Path("bare"))) << qPrintable(r.err);
}

TEST_F(ProgramTest, LocaleIdsAndCodes)
{
    struct Case { int id; const char* code; };
    const Case cases[] = { { 1031, "DEU" }, { 1033, "ENU" }, { 2057, "ENG" }, { 2055, "DES" },
                           { 3079, "DEA" }, { 0, "" }, { 9999, "" } };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageCode(c.id), c.code) << c.id;
    EXPECT_FALSE(LanguageCode(SystemLocaleId()).isEmpty());
}

} // namespace
