// Tool entries: installation into the menu models, hot keys, running modules and programs, and
// the placeholders of RunApplication.
#include "ShellTestEnv.h"
#include "common/TimeLimits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace {

class ToolsTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        WriteMachineString("Probe", "Log", Path("probe.log"));
    }
    // A script that writes its folder and arguments, one per line, into out.txt.
    QString ArgsScript()
    {
        const QString path = Path("args.sh");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QString("#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n").arg(Path("out.txt")).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(Path("out.txt"));
        return path;
    }
    // An entry in the user-interface language (ENU in the tests unless a test switches).
    void Entry(const QString& key, int menu, const QString& program, const QString& path = "2:&Extras,Ausführen",
               const QString& hotKey = QString(), const QString& lang = "ENU")
    {
        const QString s = "Plugins/" + key;
        WriteMachineInt(s, "Menu ID", menu);
        WriteMachineString(s, "Menu " + lang, path);
        WriteMachineString(s, "Help " + lang, "Hilfe " + key);
        WriteMachineString(s, "Program Name", program);
        if (!hotKey.isEmpty())
            WriteMachineString(s, "Hot Key", hotKey);
    }
};

TEST_F(ToolsTest, HotKeyNames)
{
    const struct { const char* keys; DWORD code; } cases[] = {
        { "Ctrl+Shift+F5", 0x30074 }, { "ctrl - shift - f5", 0x30074 }, { "Alt+X", 0x40058 }, { "F12", 0x7B },
        { "Shift+Tab", 0x10009 }, { "Ctrl+Esc", 0x2001B }, { "Space", 32 }, { "Ctrl+Foo+1", 0x20031 }, { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVirtualKey(c.keys), c.code) << c.keys;
}

TEST_F(ToolsTest, InstallationIntoTheMenus)
{
    ASSERT_TRUE(Start());
    g_sLang = "DEU";
    Entry("Site", 100, "echo %1 %3", "2:&Extras,Ausführen", "Ctrl+Shift+F5", "DEU");
    Entry("Folder/Inner", 101, "echo", "&Werkzeuge,Innen", QString(), "DEU");
    WriteMachineInt("Plugins/EnglishOnly", "Menu ID", 100);
    WriteMachineString("Plugins/EnglishOnly", "Menu ENU", "&Tools,Run");

    // Position 2 reads "E&xtras": the item goes under it.
    CMenu main;
    main.InsertPopup(-1, "&Datei");
    main.InsertPopup(-1, "&Ansicht");
    main.InsertPopup(-1, "E&xtras")->InsertItem(-1, 1, "Eins");
    CMenu job;
    job.InsertPopup(-1, "&Datei");
    m_app->InstallToolMenus(100, &main);
    m_app->InstallToolMenus(101, &job);
    ASSERT_EQ(main.GetMenuItemCount(), 3);
    ASSERT_EQ(main.GetSubMenu(2)->GetMenuItemCount(), 2);
    const UINT first = main.GetSubMenu(2)->GetMenuItemID(1);
    EXPECT_EQ(first, 2025u);
    EXPECT_EQ(main.GetSubMenu(2)->GetMenuString(1), QString::fromUtf8("Ausführen"));
    // A level without a position is found by its text or appended.
    ASSERT_EQ(job.GetMenuItemCount(), 2);
    EXPECT_EQ(job.GetMenuString(1), "&Werkzeuge");
    EXPECT_EQ(job.GetSubMenu(1)->GetMenuItemID(0), 2026u);
    ASSERT_EQ(m_app->ToolEntries().size(), 2);
    EXPECT_EQ(m_app->ToolEntries()[0].hotKey, 0x30074u);
    QString help;
    EXPECT_TRUE(m_app->GetToolMessage(2025, help));
    EXPECT_EQ(help, "Hilfe Site");
    EXPECT_FALSE(m_app->GetToolMessage(1, help));

    // Another text at position 2: a new pop-up there.
    CMenu other;
    other.InsertPopup(-1, "&Datei");
    other.InsertPopup(-1, "&Ansicht");
    other.InsertPopup(-1, "&Hilfe");
    m_app->InstallToolMenus(100, &other);
    ASSERT_EQ(other.GetMenuItemCount(), 4);
    EXPECT_EQ(other.GetMenuString(2), "&Extras");
    EXPECT_EQ(other.GetMenuString(3), "&Hilfe");
    EXPECT_EQ(other.GetSubMenu(2)->GetMenuItemID(0), 2027u);
}

TEST_F(ToolsTest, HotKeysAndModules)
{
    WriteMachineString("Probe", "Result", "0");
    Entry("Probe", 100, "Hostprobe.DLL", "&Tools,Probe", "Ctrl+Shift+F5");
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_app->ToolEntries().size(), 1);
    const UINT id = m_app->ToolEntries()[0].id;
    // The item is in the main menu, enabled without any document.
    EXPECT_TRUE(m_app->MainMenu().ContainsCommand(id));
    EXPECT_TRUE(Frame()->IsCommandEnabled(id));
    Frame()->activateWindow();
    QTest::keyClick(Frame(), Qt::Key_F5);
    EXPECT_TRUE(ReadLines(Path("probe.log")).isEmpty());
    QTest::keyClick(Frame(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(Frame(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClick(Frame(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(ReadLines(Path("probe.log")), (QStringList{ "Plugin 0", "Plugin 0" }));
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);

    // The module reports an error text: 1425.
    WriteMachineString("Probe", "Error", "out of paper");
    Command(id);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("out of paper"));
}

TEST_F(ToolsTest, FailingToolEntries)
{
    const QString bin = QDir::toNativeSeparators(BinDir());
    Entry("A", 100, "Missing.DLL", "&Tools,A");
    Entry("B", 100, "Hostprobe.so, NoSuchFunction", "&Tools,B");
    Entry("C", 100, "../x.DLL", "&Tools,C");
    Entry("D", 100, "/no/such/program %1", "&Tools,D");
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_app->ToolEntries().size(), 4);
    // Each a warning with OK only; a module's under the site module's caption, a program's the
    // program's plain box (its caption left to the program's name).
    const struct { int text; QString insert; QString caption; } expected[] = {
        { 1253, bin + "/Missing.so", _str(1252) }, { 1426, "NoSuchFunction", _str(1252) }, { 1253, "../x", _str(1252) },
        { 1424, "/no/such/program %1", QString() },
    };
    for (int i = 0; i < 4; ++i) {
        UI()->Reset();
        UI()->SetSilent(true);
        Command(m_app->ToolEntries()[i].id);
        ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1) << i;
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_TRUE(box.text.startsWith(_str(expected[i].text).section('%', 0, 0))) << qPrintable(box.text);
        EXPECT_TRUE(box.text.contains(expected[i].insert)) << qPrintable(box.text);
        EXPECT_EQ(box.caption, expected[i].caption) << i;
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONWARNING)) << i;
    }
}

TEST_F(ToolsTest, RunApplicationPlaceholders)
{
    ASSERT_TRUE(Start());
    const QString script = ArgsScript();
    WriteMachineString("Config", "Data Path", Path("data folder"));
    const QString here = QDir::currentPath();
    EXPECT_EQ(m_app->RunApplication(script + " %1 %2 %3 %4", QString(), 0, -1), 1);
    EXPECT_EQ(ReadLines(Path("out.txt")),
              (QStringList{ here, "0", Path("data folder"), g_sWorkingDir, Path("db") }));

    // Other '%' stay; an inserted value is not scanned again; the folder is the child's.
    WriteMachineString("Config", "Data Path", Path("a%1b"));
    QFile::remove(Path("out.txt"));
    EXPECT_EQ(m_app->RunApplication(script + " 100% %5x %2 %1%1", Dir(), 42, -1), 1);
    EXPECT_EQ(ReadLines(Path("out.txt")), (QStringList{ Dir(), "100%", "%5x", Path("a%1b"), "4242" }));
    EXPECT_EQ(QDir::currentPath(), here);

    // Waiting: at most the time given; 0 returns at once. The child runs ten seconds, so that a
    // wait for its end stands out on a loaded machine too (its output goes nowhere: ctest would
    // wait for it).
    const QString sleeper = QStringLiteral("sh -c \"exec sleep 10 </dev/null >/dev/null 2>&1\"");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(m_app->RunApplication(sleeper, QString(), 0, 500), 1);
    EXPECT_LT(t.elapsed(), std::min<qint64>(TestTimeLimit(1500), 8000));
    EXPECT_GE(t.elapsed(), 450);
    t.restart();
    EXPECT_EQ(m_app->RunApplication(sleeper, QString(), 0, 0), 1);
    EXPECT_LT(t.elapsed(), std::min<qint64>(TestTimeLimit(500), 8000));
    EXPECT_EQ(m_app->RunApplication("/no/such/program", QString(), 0, 0), 0);
    EXPECT_EQ(m_app->RunApplication("", QString(), 0, 0), 0);
}

} // namespace
