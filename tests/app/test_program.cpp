// The program itself, run as a new user would: it reads its settings and language, shows its
// window and ends cleanly when the desktop sends SIGTERM.
#include "ProgramRun.h"
#include "host/StartUp.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QRandomGenerator>
#include <QStringEncoder>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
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
    // A copy in a folder of its own: the start makes its Temp folder beside the program, which
    // must not be the build's program folder.
    const QString program = CopyProgram("prog", { "Kestrin_ENU.lng", "Kestrin_DEU.lng" });
    const Run r = Start(program);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    StartSettings();
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033);
    EXPECT_TRUE(QFile::exists(Path("Orvik/Kestrin.ini")));
    EXPECT_TRUE(QDir(Path("prog/Temp")).exists());

    // A stored language with its file stays.
    ASSERT_TRUE(WriteProfileInt("Settings", "Language", 1031));
    EXPECT_EQ(Start(program).exitCode, 0);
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

// A language file that is not one the program can build its window from (empty, cut short,
// random bytes, UTF-16, without its tool bars) in place of Kestrin_ENU.lng: the program names
// the file and what it lacks, in the other language beside it (or by the message's number when
// there is none), and ends with exit code 1 instead of crashing.
TEST_F(ProgramTest, ALanguageFileWithoutTheWindowsSectionsStopsWithItsName)
{
    QFile good(QDir(BinDir()).filePath("Kestrin_ENU.lng"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    QByteArray random(64 * 1024, 0);
    QRandomGenerator generator(57);
    for (char& c : random)
        c = char(generator.bounded(256));
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16.encode(QString::fromUtf8(whole));
    QStringList kept;
    bool toolbar = false;
    for (const QString& line : QString::fromUtf8(whole).split('\n')) {
        if (line.startsWith('['))
            toolbar = line.startsWith("[Toolbar ");
        if (!toolbar)
            kept << line;
    }
    const QByteArray withoutToolbars = kept.join('\n').toUtf8();
    ASSERT_LT(withoutToolbars.size(), whole.size());

    const QString menus = "[Menu 100], [Menu 101], [Menu 125]";
    const QString bars = "[Toolbar 110], [Toolbar 145], [Toolbar 160], [Toolbar 162], [Toolbar 193]";
    CLanguageFile german;
    ASSERT_TRUE(german.Load(QDir(BinDir()).filePath("Kestrin_DEU.lng")));
    ASSERT_TRUE(german.Contains(60940));
    // Where the message takes its words from: the file itself, the German file beside it, none.
    enum Words { Own, German, Number };
    struct Case {
        const char* what;
        QByteArray bytes;
        Words words;
        QString missing;
        int count;
    };
    const Case cases[] = {
        { "empty", QByteArray(), German, menus + ", " + bars, 8 },
        { "cut in half", whole.left(whole.size() / 2), German, menus + ", " + bars, 8 },
        { "random bytes", random, German, menus + ", " + bars, 8 },
        { "UTF-16", wide, German, menus + ", " + bars, 8 },
        { "without its tool bars", withoutToolbars, Own, bars, 5 },
        { "empty, no other language", QByteArray(), Number, menus + ", " + bars, 8 },
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString folder = QString("lang%1").arg(++n);
        const QString program = CopyProgram(folder, c.words == Number ? QStringList{} : QStringList{ "Kestrin_DEU.lng" });
        const QString file = QDir(Path(folder)).filePath("Kestrin_ENU.lng");
        QFile bad(file);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(c.bytes);
        bad.close();
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", 1033));

        const Run r = Start(program);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << qPrintable(r.err);
        const QStringList inserts{ QDir::toNativeSeparators(file), c.missing, QString::number(c.count) };
        CLanguageFile own;
        own.Parse(QString::fromUtf8(c.bytes), file);
        const QString message = c.words == Number ? "[60940] " + inserts.join(", ")
                                                  : FillInserts((c.words == Own ? own : german).String(60940), inserts);
        EXPECT_TRUE(r.err.contains("[Kestrin] " + message)) << c.what << "\n" << qPrintable(r.err);
    }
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

// Qt's own dialogs speak the interface language: a file dialog of Qt's (not the desktop's) and
// the print dialog's texts in German, and in English again when the language changes back.
TEST_F(ProgramTest, QtDialogsSpeakTheInterfaceLanguage)
{
    const struct {
        int language;
        const char* open;     // the file dialog's accept button
        const char* cancel;   // and its cancel button
        const char* print;    // the print dialog's button
    } cases[] = {
        { 1031, "&Öffnen", "Abbrechen", "Drucken" },
        { 1033, "&Open", "Cancel", "Print" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", c.language));
        ASSERT_TRUE(StartLanguage());
        QFileDialog dialog(nullptr, QString(), Dir());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8(c.open));
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QString::fromUtf8(c.print));
    }
}
