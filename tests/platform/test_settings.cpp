// Machine and user settings: case-blind matching, exact round trips, 32-bit numbers and the
// once-per-run message 1419.
#include "common/FileOpens.h"
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include "platform/FileOpen.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

class SettingsTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
    }
    void WriteFile(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int Boxes() { return UI()->CountOf(CUiCall::Box); }
};

TEST_F(SettingsTest, PathsFollowTheEnvironmentAtEachStart)
{
    EXPECT_EQ(MachineSettingsPath(), MachineSettingsFile());
    EXPECT_EQ(ProfileSettingsPath(), Path("Orvik/Kestrin.ini"));
    ASSERT_TRUE(WriteProfileInt("Settings", "Language", 1031));
    EXPECT_TRUE(QFile::exists(Path("Orvik/Kestrin.ini")));

    // Another folder: the user path is worked out again, not cached by the process.
    QTemporaryDir other;
    qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
    StartSettings();
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 0);
    qputenv("XDG_CONFIG_HOME", Dir().toUtf8());
    StartSettings();
    EXPECT_EQ(GetProfileInt("SETTINGS", "language", 0), 1031);
}

TEST_F(SettingsTest, MissingValues)
{
    // With a default: silent.
    EXPECT_EQ(GetMachineInt("Config", "Use Jet 4.0", 0), 0u);
    EXPECT_EQ(GetMachineString("Config", "Locale", "ENU"), "ENU");
    EXPECT_EQ(Boxes(), 0);

    // Required: "" and message 1419 with the file, section and key.
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "");
    ASSERT_EQ(Boxes(), 1);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_EQ(box.text, FormatStr(1419, "\n" + MachineSettingsFile() + " [Config]: Data Path"));
    EXPECT_TRUE(box.type & MB_ICONSTOP);

    // Once per run.
    EXPECT_EQ(GetMachineString("Config", "KDF Path"), "");
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog"), 0u);
    EXPECT_EQ(Boxes(), 1);

    // A new start is a new run.
    StartSettings();
    EXPECT_EQ(GetMachineString("Config", "KDF Path"), "");
    EXPECT_EQ(Boxes(), 2);
}

TEST_F(SettingsTest, TextValuesReadBackAsWritten)
{
    const QString cases[] = {
        QString(300, QLatin1Char('x')),   // no 255-byte limit
        "a;b", "a, b", "say \"hi\"", "C:\\data\\x", "back\\", " blanks at both ends ", "",
        "Maß €", "=x=", "#not a comment", "@Variant(x)", "%20", "\"quoted\"", "\"", " \\\" ",
        "tab\tinside", "\\\\srv\\share",
    };
    int n = 0;
    for (const QString& value : cases) {
        const QString key = QStringLiteral("Key %1").arg(n++);
        ASSERT_TRUE(WriteMachineString("Config", key, value)) << qPrintable(value);
        EXPECT_EQ(GetMachineString("Config", key), value) << qPrintable(value);
        ASSERT_TRUE(WriteProfileString("Texts", key, value));
        EXPECT_EQ(GetProfileString("Texts", key), value);
    }
    EXPECT_EQ(Boxes(), 0);

    // A line cannot hold a line break: the write is refused, the old value stays, and the
    // settings message says so.
    for (const QString value : {"a\nb", "a\rb"}) {
        EXPECT_FALSE(WriteMachineString("Config", "Key 1", value));
        EXPECT_FALSE(WriteProfileString("Texts", "Key 1", value));
        EXPECT_EQ(GetMachineString("Config", "Key 1"), "a;b");
        EXPECT_EQ(GetProfileString("Texts", "Key 1"), "a;b");
    }
    EXPECT_EQ(Boxes(), 1);
}

TEST_F(SettingsTest, HandWrittenFileMatchesCaseBlind)
{
    WriteFile(MachineSettingsFile(),
              "[config]\n"
              "data path = /srv/k\n"
              "[Hooks]\n"
              "OnGenerate = site, MyHook\n"
              "[Printers\\Default Printer]\n"
              "DevMode = 5\n"
              "[Plugins\\Tools\\Run]\n"
              "Menu ID = 100\n");
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/srv/k");
    EXPECT_EQ(GetMachineString("HOOKS", "ongenerate"), "site, MyHook");
    EXPECT_EQ(GetMachineInt("printers\\default printer", "DEVMODE", 0), 5u);
    EXPECT_EQ(GetMachineInt("Printers/Default Printer", "DevMode", 0), 5u);
    EXPECT_EQ(GetMachineChildSections("PRINTERS"), QStringList{ "Default Printer" });
    EXPECT_EQ(GetMachineChildSections("plugins"), QStringList{ "Tools" });
    EXPECT_EQ(GetMachineChildSections("Plugins\\tools"), QStringList{ "Run" });
    EXPECT_EQ(GetMachineValueNames("hooks"), QStringList{ "OnGenerate" });
    EXPECT_TRUE(GetMachineChildSections("Nosuch").isEmpty());
    EXPECT_EQ(Boxes(), 0);

    // A write keeps the spelling found in the file: no second key appears.
    ASSERT_TRUE(WriteMachineString("CONFIG", "DATA PATH", "/srv/new"));
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/srv/new");
    const QByteArray text = ReadFile(MachineSettingsFile());
    EXPECT_FALSE(text.contains("DATA")) << text.constData();
    EXPECT_FALSE(text.contains("CONFIG")) << text.constData();
    EXPECT_EQ(GetMachineValueNames("config"), QStringList{ "data path" });
}

TEST_F(SettingsTest, AHandWrittenFileKeepsEveryOtherLine)
{
    // Each file is written once; every line but the one written stays byte for byte.
    struct Case {
        const char* what;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;   // null: WriteMachineInt with 1
        QByteArray after;
    };
    const Case cases[] = {
        {"comments, blank lines, order and spelling",
         "; Kestrin on the shop floor\n"
         "# maintained by IT\n"
         "\n"
         "[config]\n"
         "data path = /srv/data   \n"
         "Open Catalog=0\n"
         "Unknown Key = kept as it is\n"
         "\n"
         "[Hooks]\n"
         "OnGenerate = site, MyHook\n",
         "Config", "Open Catalog", nullptr,
         "; Kestrin on the shop floor\n"
         "# maintained by IT\n"
         "\n"
         "[config]\n"
         "data path = /srv/data   \n"
         "Open Catalog=1\n"
         "Unknown Key = kept as it is\n"
         "\n"
         "[Hooks]\n"
         "OnGenerate = site, MyHook\n"},
        {"a new key at the end of its section, before the comment of the next",
         "[Config]\n"
         "Data Path = C:\\Temp\\new\n"
         "\n"
         "; the hooks of the site\n"
         "[Hooks]\n",
         "Config", "Version", "1.109",
         "[Config]\n"
         "Data Path = C:\\Temp\\new\n"
         "Version = 1.109\n"
         "\n"
         "; the hooks of the site\n"
         "[Hooks]\n"},
        {"a new section at the end of a file without a last line end",
         "[Hooks]\nOnGenerate = site",
         "Config", "Open Catalog", nullptr,
         "[Hooks]\nOnGenerate = site\n\n[Config]\nOpen Catalog = 1\n"},
        {"an empty file",
         "",
         "Printers\\Default Printer", "DevMode", "ab",
         "[Printers\\Default Printer]\nDevMode = ab\n"},
        {"a value with blanks at its ends is quoted, backslashes doubled inside",
         "[Config]\nText Editor = gedit\n",
         "Config", "Text Editor", " \\\\srv\\edit \"%s\" ",
         "[Config]\nText Editor = \" \\\\\\\\srv\\\\edit \\\"%s\\\" \"\n"},
        {"the first of two equal keys is the one read and written",
         "[Config]\nOpen Catalog = 0\nopen catalog = 7\n",
         "CONFIG", "open CATALOG", nullptr,
         "[Config]\nOpen Catalog = 1\nopen catalog = 7\n"},
        {"a key with nothing after its '='",
         "[Config]\nVersion =\nVersion2=\n",
         "Config", "Version", "1.109",
         "[Config]\nVersion = 1.109\nVersion2=\n"},
        {"a byte order mark and CR LF line ends",
         "\xEF\xBB\xBF; Einstellungen\r\n[Config]\r\nKatalog = Maß\r\n",
         "Config", "Version", "1.109",
         "\xEF\xBB\xBF; Einstellungen\r\n[Config]\r\nKatalog = Maß\r\nVersion = 1.109\r\n"},
        {"a file of Windows-1252 stays Windows-1252",
         "[Config]\nKatalog = Ma\xDF\n",
         "Config", "Ort", "K\xC3\xB6ln",
         "[Config]\nKatalog = Ma\xDF\nOrt = K\xF6ln\n"},
        {"a section written twice: the key goes after the last of its lines",
         "[Config]\nA = 1\n[Hooks]\nB = 2\n[Config]\nC = 3\n[Sounds]\n",
         "Config", "D", "4",
         "[Config]\nA = 1\n[Hooks]\nB = 2\n[Config]\nC = 3\nD = 4\n[Sounds]\n"},
        {"a file an earlier build wrote through Qt",
         "[Config]\nCatalog%20Database%20Path=/srv/k\n",
         "Config", "Catalog Database Path", "/srv/new",
         "[Config]\nCatalog%20Database%20Path=/srv/new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(MachineSettingsFile(), c.before);
        if (c.value)
            ASSERT_TRUE(WriteMachineString(c.section, c.key, QString::fromUtf8(c.value)));
        else
            ASSERT_TRUE(WriteMachineInt(c.section, c.key, 1));
        const QList<QByteArray> got = ReadFile(MachineSettingsFile()).split('\n');
        const QList<QByteArray> expected = c.after.split('\n');
        EXPECT_EQ(got.size(), expected.size());
        for (int i = 0; i < std::min(got.size(), expected.size()); ++i)
            EXPECT_EQ(got[i].toStdString(), expected[i].toStdString()) << "line " << i;
        EXPECT_EQ(GetMachineString(c.section, c.key), c.value ? QString::fromUtf8(c.value) : QString("1"));
    }
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(SettingsTest, ValuesReadAsWritten)
{
    WriteFile(MachineSettingsFile(),
              "[Config]\n"
              "Data Path = C:\\Temp\\new\n"
              "Share = \\\\server\\share\\n\n"
              "Quoted = \"C:\\Temp\\new\"\n"
              "Escapes = \"say \\\"hi\\\" \\\\ a\\nb \\x\"\n"
              "Blanks = \"  kept  \"\n"
              "Hooks = site, MyHook\n"
              "Password = first;second ; not a comment\n"
              "One Quote = \"\n"
              "Tabs\t=\tvalue\t\n"
              "  Indented Key  = 5\n"
              "Equals = a=b\n"
              "; Commented = 1\n"
              "# Also = 1\n"
              "no equals sign here\n"
              "[Empty]\n");
    const struct { const char* key; const char* value; } cases[] = {
        {"Data Path", "C:\\Temp\\new"},
        {"Share", "\\\\server\\share\\n"},
        {"Quoted", "C:\\Temp\\new"},
        {"Escapes", "say \"hi\" \\ a\\nb \\x"},
        {"Blanks", "  kept  "},
        {"Hooks", "site, MyHook"},
        {"Password", "first;second ; not a comment"},
        {"One Quote", "\""},
        {"Tabs", "value"},
        {"Indented Key", "5"},
        {"Equals", "a=b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMachineString("Config", c.key, "missing"), QString::fromUtf8(c.value)) << c.key;
    EXPECT_EQ(GetMachineString("Config", "Commented", "missing"), "missing");
    EXPECT_EQ(GetMachineString("Config", "; Commented", "missing"), "missing");
    EXPECT_EQ(GetMachineString("Config", "Also", "missing"), "missing");
    EXPECT_EQ(GetMachineValueNames("config").size(), int(std::size(cases)));
    EXPECT_TRUE(GetMachineValueNames("Empty").isEmpty());

    // Keys a line cannot hold are refused, nothing is written, and the message says so once.
    const QByteArray before = ReadFile(MachineSettingsFile());
    EXPECT_FALSE(WriteMachineString("Config", "a=b", "x"));
    EXPECT_FALSE(WriteMachineString("Config", "two\nlines", "x"));
    EXPECT_FALSE(WriteMachineString("Con]fig", "Key", "x"));
    EXPECT_EQ(ReadFile(MachineSettingsFile()), before);
    EXPECT_EQ(Boxes(), 1);

    // A removal takes every line of the key and nothing else.
    ASSERT_TRUE(RemoveMachineValue("config", "data path"));
    EXPECT_EQ(GetMachineString("Config", "Data Path", "gone"), "gone");
    QByteArray expected = before;
    expected.replace("Data Path = C:\\Temp\\new\n", "");
    EXPECT_EQ(ReadFile(MachineSettingsFile()), expected);
}

TEST_F(SettingsTest, EveryReadSeesTheFileAsItIsNow)
{
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", "/first"));
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/first");
    WriteFile(MachineSettingsFile(), "[Config]\nData Path = /changed/by/hand\n");
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/changed/by/hand");
    QFile::remove(MachineSettingsFile());
    EXPECT_EQ(GetMachineString("Config", "Data Path", "gone"), "gone");
}

// A settings file is read once, and again only after it changed on disk: here another program
// changes it in each of the ways programs do, each time right after a read, and the next read
// sees the change.
TEST_F(SettingsTest, AFileIsReadOnceAndAgainWhenAnotherProgramChangedIt)
{
    QByteArray text = "[Config]\nValue = first\n";
    for (int i = 0; i < 2000; ++i)
        text += "Key " + QByteArray::number(i) + " = " + QByteArray::number(i) + "\n";
    const QString file = MachineSettingsFile();
    WriteFile(file, text);
    {
        // An administrator's file, last changed an hour ago.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    CFileOpens opens(file);
    ASSERT_TRUE(opens.Watching());
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 2000; i += 7)
            ASSERT_EQ(GetMachineInt("Config", QStringLiteral("Key %1").arg(i), -1), DWORD(i));
    EXPECT_EQ(GetMachineString("Config", "Value"), "first");
    EXPECT_EQ(opens.Take(), 1);

    // Another program, then the next read here. The value stands at the same place in each
    // version of the file, so that a change in place keeps the file's size.
    const qsizetype at = text.indexOf("first");
    struct Case {
        const char* how;
        QString script;
        const char* expected;
    };
    const Case cases[] = {
        { "written in place, same size",
          QString("printf 'secnd' | dd of='%1' bs=1 seek=%2 conv=notrunc status=none").arg(file).arg(at), "secnd" },
        { "written in place again at once, same size",
          QString("printf 'third' | dd of='%1' bs=1 seek=%2 conv=notrunc status=none").arg(file).arg(at), "third" },
        { "put in its place", QString("sed 's/^Value = third$/Value = fourth/' '%1' > '%1.new' && mv '%1.new' '%1'").arg(file),
          "fourth" },
        { "a line added before it", QString("sed -i '1a Value = fifth' '%1'").arg(file), "fifth" },
        { "removed", QString("rm '%1'").arg(file), "(none)" },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(GetMachineString("Config", "Value", "(none)").isEmpty());
        ASSERT_EQ(QProcess::execute("sh", { "-c", c.script }), 0) << c.how;
        EXPECT_EQ(GetMachineString("Config", "Value", "(none)"), c.expected) << c.how;
    }

    // A write of the program goes to the file at once, and the file needs no reading after it.
    ASSERT_TRUE(WriteMachineString("Config", "Value", "written"));
    EXPECT_EQ(QString::fromUtf8(ReadFile(file)), "[Config]\nValue = written\n");
    opens.Take();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(GetMachineString("Config", "Value"), "written");
    EXPECT_EQ(opens.Take(), 0);
}

// The user's files written behind, as the program writes them: a burst of changes is no write at
// once and one write within a second, which keeps a line another program added meanwhile; a value
// the file holds already is no write; FlushSettings writes at once; the machine settings are
// written at once whatever the holding.
TEST_F(SettingsTest, HeldChangesOfTheUserFilesMakeOneWriteASecond)
{
    const QString profile = ProfileSettingsPath();
    ASSERT_TRUE(WriteProfileInt("Held", "Start", 1));   // written through
    CFileWrites writes(profile);
    ASSERT_TRUE(writes.Watching());
    HoldSettingsWrites(true);
    // Whatever happens below, the next test writes through again.
    struct CThrough {
        ~CThrough() { HoldSettingsWrites(false); }
    } through;
    // The writes within `ms` (and, after one, within the second after it, where a second write
    // would come).
    const auto waitForWrite = [&](int ms) {
        int count = 0;
        for (int waited = 0; waited < ms && count == 0; waited += 100) {
            QThread::msleep(100);
            count = writes.Take();
        }
        if (count > 0)
            QThread::msleep(1100);
        return count + writes.Take();
    };

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(WriteProfileInt("Held", QString("Key %1").arg(i), i));
    EXPECT_EQ(GetProfileInt("Held", "Key 49", -1), 49);
    EXPECT_EQ(writes.Take(), 0);
    ASSERT_EQ(QProcess::execute("sh", {"-c", QString("printf '[Other]\\nHand = made\\n' >> '%1'").arg(profile)}), 0);
    EXPECT_EQ(waitForWrite(5000), 1);
    QByteArray text = ReadFile(profile);
    EXPECT_TRUE(text.contains("Hand = made")) << text.toStdString();
    EXPECT_TRUE(text.contains("Key 0 = 0")) << text.toStdString();
    EXPECT_TRUE(text.contains("Key 49 = 49")) << text.toStdString();

    ASSERT_TRUE(WriteProfileInt("Held", "Key 3", 3));
    ASSERT_TRUE(WriteProfileString("Held", "Start", "1"));
    EXPECT_EQ(waitForWrite(1500), 0);

    ASSERT_TRUE(WriteProfileInt("Held", "Now", 7));
    EXPECT_TRUE(FlushSettings());
    EXPECT_TRUE(ReadFile(profile).contains("Now = 7"));
    EXPECT_EQ(writes.Take(), 1);

    ASSERT_TRUE(WriteMachineString("Config", "Held Path", "/srv/held"));
    EXPECT_TRUE(ReadFile(MachineSettingsFile()).contains("Held Path = /srv/held"));
}

TEST_F(SettingsTest, NumbersAre32Bits)
{
    struct Case { const char* stored; long defaultValue; DWORD expected; };
    const Case cases[] = {
        { "5", 0, 5u },
        { "-1", 0, 0xFFFFFFFFu },
        { "4294967295", 0, 0xFFFFFFFFu },
        { "-2147483648", 0, 0x80000000u },
        { "+7", 0, 7u },
        { "4294967296", 9, 9u },   // beyond 32 bits: missing
        { "abc", 9, 9u },          // not an integer: missing
        { "12abc", 9, 9u },
        { "0x10", 9, 9u },
        { "1.5", 9, 9u },
        { "\"\"", -1, 0xFFFFFFFFu },
    };
    QByteArray text = "[Numbers]\n";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        text += "n" + QByteArray::number(int(i)) + " = " + cases[i].stored + "\n";
    WriteFile(MachineSettingsFile(), text);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(GetMachineInt("Numbers", QStringLiteral("n%1").arg(i), cases[i].defaultValue), cases[i].expected)
            << cases[i].stored;
    EXPECT_EQ(Boxes(), 0);

    // The required form counts a non-integer as missing too.
    EXPECT_EQ(GetMachineInt("Numbers", "n6"), 0u);
    EXPECT_EQ(Boxes(), 1);

    ASSERT_TRUE(WriteMachineInt("Config", "Open Catalog", -1));
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetMachineString("Config", "Open Catalog", ""), "-1");

    ASSERT_TRUE(WriteProfileInt("Settings", "Language", 1033));
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033);
    ASSERT_TRUE(WriteProfileString("Settings", "Bad", "x1"));
    EXPECT_EQ(GetProfileInt("Settings", "Bad", 4), 4);
}

TEST_F(SettingsTest, FailedWriteStoresNothingAndReportsOnce)
{
    // A folder that cannot exist: its parent is a regular file (this fails even for root).
    WriteFile(Path("plain.txt"), "x");
    const QString unwritable = Path("plain.txt/Kestrin.machine.ini");
    qputenv("KESTRIN_MACHINE_SETTINGS", unwritable.toUtf8());
    StartSettings();

    EXPECT_FALSE(WriteMachineString("Config", "Data Path", "/srv/k"));
    ASSERT_EQ(Boxes(), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text.toStdString(),
              FormatStr(61260, unwritable, "Config", "Data Path", std::strerror(ENOTDIR)).toStdString());
    EXPECT_FALSE(WriteMachineInt("Config", "Open Catalog", 1));
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(GetMachineString("Config", "Data Path", "default"), "default");
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 3), 3u);

    // The user profile reports a failed write by its result.
    qputenv("XDG_CONFIG_HOME", Path("plain.txt").toUtf8());
    StartSettings();
    EXPECT_FALSE(WriteProfileInt("Settings", "Language", 1033));
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 0);
}

// Settings files the program cannot read, of each kind: UTF-16 and UTF-32 text, a folder, a
// named pipe, a file of 3 GB. Every value reads its default, no write reaches the file (it stays
// byte for byte, also after the held writes are flushed), a pipe is never waited for, the 3 GB
// are not read, and each file is named once per run with the cause (61011), the machine file
// instead of 1419.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNamedOnceAndNeverWritten)
{
    const QString profile = Path("Orvik/Kestrin.ini");
    const auto encoded = [](QStringEncoder::Encoding encoding) {
        QStringEncoder encode(encoding, QStringEncoder::Flag::WriteBom);
        return QByteArray(encode.encode(QStringLiteral("[Config]\nData Path=/srv/k\n")));
    };
    const struct {
        const char* what;
        QByteArray text;   // empty: made below
        bool folder, pipe;
        qint64 sparse;     // a sparse file of so many bytes
    } cases[] = {
        {"UTF-16 text", encoded(QStringEncoder::Utf16LE), false, false, 0},
        {"UTF-32 text", encoded(QStringEncoder::Utf32LE), false, false, 0},
        {"a folder", {}, true, false, 0},
        {"a named pipe", {}, false, true, 0},
        {"3 GB long", {}, false, false, qint64(3) << 30},
    };
    HoldSettingsWrites(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& file : {MachineSettingsFile(), profile}) {
            QFile::remove(file);
            QDir(file).removeRecursively();
            if (c.folder)
                ASSERT_TRUE(QDir().mkpath(file));
            else if (c.pipe)
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            else if (c.sparse) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.sparse));
            }
            else
                WriteFile(file, c.text);
        }
        StartSettings();
        UI()->Reset();
        EXPECT_EQ(GetMachineString("Config", "Data Path", "default"), "default");
        EXPECT_EQ(GetProfileString("Config", "Data Path", "default"), "default");
        EXPECT_FALSE(WriteMachineString("Config", "Data Path", "/srv/other"));
        EXPECT_FALSE(WriteMachineInt("Config", "Open Catalog", 0));
        EXPECT_FALSE(WriteProfileInt("Tip", "StartUp", 1));
        EXPECT_TRUE(ReportUnreadableSettings());
        EXPECT_TRUE(ReportUnreadableSettings());
        FlushSettings();
        QStringList boxes;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Box))
            boxes << call.text;
        QStringList named;
        for (const QString& file : {MachineSettingsFile(), profile}) {
            QString why;
            EXPECT_FALSE(CIniFile().Load(file, &why));
            named << FormatStr(61011, file, why);
            if (c.sparse)
                EXPECT_EQ(QFileInfo(file).size(), c.sparse);
            else if (!c.folder && !c.pipe)
                EXPECT_EQ(ReadFile(file), c.text);
            EXPECT_EQ(QFileInfo(file).isDir(), c.folder);
        }
        EXPECT_EQ(boxes, named);
        const QString cause = c.sparse ? FormatStr(61009, MachineSettingsFile(), c.sparse, kMaxWholeFileBytes)
                                       : FormatStr(61010, MachineSettingsFile(), 1);
        EXPECT_TRUE(c.folder || c.pipe || named[0].endsWith(cause)) << named[0].toStdString();
    }
    HoldSettingsWrites(false);
}

TEST_F(SettingsTest, CommandLineModeReportsToStandardError)
{
    g_bCommandLineMode = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Data Path"), std::string::npos) << err;
    ASSERT_EQ(Boxes(), 1);
    EXPECT_FALSE(UI()->LastOf(CUiCall::Box).scripted);
}

} // namespace
