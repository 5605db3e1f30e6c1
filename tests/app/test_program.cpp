// The program itself, run as a new user would: it reads its settings and language, shows its
// window and ends cleanly when the desktop sends SIGTERM.
#include "ProgramRun.h"
#include "host/StartUp.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

class ProgramTest : public CTestEnv {
protected:
    struct Run { int exitCode = -1; QString err; };

    // Runs the program (boxes answered unattended) until its window is up, then ends it by
    // SIGTERM; a start that ends by itself is waited for.
    Run Start(const QString& program)
    {
        CProgramEnv env(Dir());
        const CProgramRun r = env.Run(program);
        return Run{ r.exitCode, r.err };
    }
    // A copy of the program and its library in a folder of its own, with the given files.
    QString CopyProgram(const QString& folder, const QStringList& languageFiles)
    {
        const QString program = CopyProgramFiles(BinDir(), Path(folder), languageFiles);
        for (const QString& f : QStringList{ "Kestrin", "libkestrin.so" } + languageFiles)
            EXPECT_TRUE(QFile::exists(QDir(Path(folder)).filePath(f))) << qPrintable(f);
        return program;
    }
};

TEST_F(ProgramTest, FreshStartWritesTheLanguage)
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
    const Run r = Start(program);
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
