// Machine and user settings: case-blind matching, exact round trips, 32-bit numbers and the
// once-per-run message 1419.
#include "common/TestEnv.h"
#include "app/Globals.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>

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
        "Maß €", "=x=", "#not a comment", "a\nb", "@Variant(x)", "%20",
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

TEST_F(SettingsTest, EveryReadSeesTheFileAsItIsNow)
{
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", "/first"));
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/first");
    WriteFile(MachineSettingsFile(), "[Config]\nData Path = /changed/by/hand\n");
    EXPECT_EQ(GetMachineString("Config", "Data Path"), "/changed/by/hand");
    QFile::remove(MachineSettingsFile());
    EXPECT_EQ(GetMachineString("Config", "Data Path", "gone"), "gone");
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
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1419, "\n" + unwritable + " [Config]: Data Path"));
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
