// The language files' menus, accelerators, tool bars and dialog texts, the menu model, and
// the desktop's file types.
#include "ShellTestEnv.h"
#include "host/Menu.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <sys/stat.h>

namespace {

// Checks the shell's language files, the menu model built from them and the file types registered
// for the desktop. One group of tests parses language text, from the shipped files or inline, and
// turns its sections into menus, accelerators and tool bar lists, comparing both the result and
// the problems collected on the way. The other group starts and stops the whole program in the
// fixture's sandbox and reads back what it left on disk. Those runs build on each other within a
// test: each start finds the files and settings that the step before it left.
class ShellFilesTest : public CShellTest {};

// Every string id the shell asks for, in both shipped languages.
const UINT kShellStrings[] = {
    102, 103, 104, 105, 106, 107, 108, 166, 168, 199, 201, 203, 210, 223, 1001, 1002, 1003, 1004, 1005, 1006,
    1008, 1015, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1144, 1145, 1320, 1321, 1342,
    1365, 1427, 10263, 1210, 1211, 1212, 1213, 1214, 10266, 211, 1403, 1215, 1447, 1216, 1217, 1218, 307,
    1219, 1220, 1360, 1221, 1375, 1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229, 1230, 1232, 1234, 1235,
    1236, 1237, 1245, 1238, 1239, 308, 310, 1240, 1393, 1418, 1241, 1242, 1243, 1244, 1246, 1247, 1248,
    1249, 1250, 60100, 60101, 60102, 60103, 60104, 60105, 60106, 60110, 60111, 60112,
};

TEST_F(ShellFilesTest, ShippedLanguageFilesHoldTheShell)
{
    for (const char* name : { "Kestrin_ENU.lng", "Kestrin_DEU.lng" }) {
        CLanguageFile file;
        QStringList problems;
        ASSERT_TRUE(file.Load(QDir(BinDir()).filePath(name), &problems)) << name;
        // Problems from loading and from the section check go into one list, so a single
        // comparison with an empty list covers both and prints whatever was found.
        problems += CheckShellSections(file);
        EXPECT_EQ(problems, QStringList()) << name;
        for (UINT id : kShellStrings)
            EXPECT_FALSE(file.String(id).isEmpty()) << name << " " << id;
        // Every command of the menus and tool bars has its prompt and tool tip.
        QVector<UINT> commands;
        for (UINT menu : { 100u, 101u, 125u })
            commands += CMenu::FromLanguage(file, menu).Commands();
        for (UINT bar : { 110u, 145u, 160u, 162u, 193u })
            commands += LoadToolbarButtons(file, bar);
        for (UINT id : commands) {
            // A 0 in a tool bar's list is kept as an entry but is no command, so it has no prompt
            // to look up.
            if (id) {
                // Prompt and tool tip share one string, parted by a line break; a string without
                // the break lacks one of the two.
                EXPECT_TRUE(file.String(id).contains('\n')) << name << " " << id;
            }
        }
        EXPECT_GE(LoadToolbarButtons(file, 160).size(), 14);
        EXPECT_GE(LoadToolbarButtons(file, 145).size(), 11);
        // Indexes count from 0, so this is the fourteenth entry, zeros included. QVector's value()
        // gives 0 for an index past the end, so a list that is too short fails here instead of
        // crashing.
        EXPECT_EQ(LoadToolbarButtons(file, 160).value(13), ID_SEARCH_TEXT);
        EXPECT_EQ(LoadToolbarButtons(file, 145).value(10), ID_MACRO_LIST);
        // Menu 125 has the context menus 0 to 12; 10 is the File menu's data-bases pop-up.
        const CMenu context = CMenu::FromLanguage(file, 125);
        EXPECT_EQ(context.GetMenuItemCount(), 13);
        EXPECT_TRUE(context.GetSubMenu(10)->ContainsCommand(ID_FILE_BACKUP));
        EXPECT_FALSE(file.Text("Dialog 147", "caption").isEmpty());
    }
    // The two files name the same commands in the same places.
    CLanguageFile enu, deu;
    enu.Load(QDir(BinDir()).filePath("Kestrin_ENU.lng"));
    deu.Load(QDir(BinDir()).filePath("Kestrin_DEU.lng"));
    // Only command ids and their order are compared, since the texts differ by language. A command
    // added to or moved in one file must be changed likewise in the other.
    for (UINT menu : { 100u, 101u, 125u })
        EXPECT_EQ(CMenu::FromLanguage(enu, menu).Commands(), CMenu::FromLanguage(deu, menu).Commands()) << menu;
}

TEST_F(ShellFilesTest, MenuSectionProblemsNameTheirPlace)
{
    CLanguageFile file;
    // Entry 0.2 stands before 0.1 on purpose: the position path decides the place in the menu, not
    // the order of the lines. The doubled backslash puts a backslash and a "t" into the text,
    // which the menu turns into a real tab.
    file.Parse("[Menu 100]\n"
               "0 = popup: &File\n"
               "0.0 = 57600: &New\\tCtrl+N\n"
               "0.2 = 57601: &Open\n"
               "0.1 = -\n"
               "0.3 = nothing\n"
               "1 = 57665: E&xit\n"
               "1.0 = 5: under an item\n"
               "2 = x12: bad id\n"
               "2.a = 1: bad path\n"
               "[Accelerators 100]\n"
               "57600 = Ctrl+N; Ctrl+Shift+N\n"
               "abc = Ctrl+A\n"
               "[Toolbar 110]\n"
               "buttons = 57600, 0, x, 57601\n",
               "test.lng");
    QStringList problems;
    const CMenu menu = CMenu::FromLanguage(file, 100, &problems);
    EXPECT_EQ(menu.Dump(), (QStringList{ "0 = popup: &File", "0.0 = 57600: &New\tCtrl+N", "0.1 = -",
                                         "0.2 = 57601: &Open", "1 = 57665: E&xit" }));
    // The order matters: 1.0 comes last although it stands before 2 in the text. Entries whose
    // value or path cannot be read are reported first, then those that find no pop-up to go under.
    EXPECT_EQ(problems, (QStringList{
                            "test.lng: [Menu 100] 0.3: \"nothing\" is neither \"popup: text\", \"id: text\" nor \"-\"",
                            "test.lng: [Menu 100] 2: \"x12\" is not a command id",
                            "test.lng: [Menu 100] 2.a: not a position path",
                            "test.lng: [Menu 100] 1.0: 1 is not a pop-up",
                        }));
    problems.clear();
    const QVector<CAccelerator> acc = LoadAccelerators(file, 100, &problems);
    ASSERT_EQ(acc.size(), 1);
    // Two key sequences parted by a semicolon belong to one accelerator entry; the line with the
    // key "abc" gives the one problem and no entry.
    EXPECT_EQ(acc[0].keys.size(), 2);
    EXPECT_EQ(acc[0].keys[1], QKeySequence("Ctrl+Shift+N"));
    EXPECT_EQ(problems.size(), 1);
    problems.clear();
    // The unreadable "x" is dropped and reported, while the 0 keeps its place between the two
    // commands.
    EXPECT_EQ(LoadToolbarButtons(file, 110, &problems), (QVector<UINT>{ ID_FILE_NEW, 0, ID_FILE_OPEN }));
    EXPECT_EQ(problems.size(), 1);
    // A gap leaves the entry out.
    problems.clear();
    // After position 0 the next free one is 1, so the entry at 2 is refused rather than moved up.
    file.Parse("[Menu 5]\n0 = 1: a\n2 = 2: b\n", "gap.lng");
    EXPECT_EQ(CMenu::FromLanguage(file, 5, &problems).GetMenuItemCount(), 1);
    EXPECT_EQ(problems, QStringList{ "gap.lng: [Menu 5] 2: position 2 leaves a gap (next position is 1)" });
    // Keys keep their spelling and order.
    EXPECT_EQ(file.Keys("menu 5"), (QStringList{ "0", "2" }));
}

TEST_F(ShellFilesTest, MenuModel)
{
    CMenu m;
    m.InsertItem(-1, 1, "&One");
    CMenu* sub = m.InsertPopup(-1, "&Sub");
    sub->InsertItem(-1, 2, "Two");
    m.InsertItem(0, 3, "Three");
    // A position past the end appends. The menu now reads Three, One, the pop-up Sub, separator,
    // at positions 0 to 3.
    m.InsertSeparator(99);
    EXPECT_EQ(m.GetMenuItemID(0), 3u);
    // A pop-up has no command id and answers -1, while a separator answers 0.
    EXPECT_EQ(m.GetMenuItemID(2), UINT(-1));
    EXPECT_EQ(m.GetMenuItemID(3), 0u);
    // The search ignores both the "&" and the case of the title.
    EXPECT_EQ(m.FindPopup("sub"), 2);
    EXPECT_EQ(m.FindCommand(1), 1);
    // Commands come in menu order, going down into pop-ups; the separator adds nothing.
    EXPECT_EQ(m.Commands(), (QVector<UINT>{ 3, 1, 2 }));
    CMenu copy = m;
    // A copy has pop-ups of its own, so a change in the copy's pop-up must not show in the
    // original.
    copy.GetSubMenu(2)->InsertItem(-1, 4, "Four");
    EXPECT_FALSE(m.ContainsCommand(4));
    EXPECT_TRUE(m.ModifyToPopup(0, "New", CMenu()));
    EXPECT_FALSE(m.ModifyToPopup(9, "New", CMenu()));
    EXPECT_EQ(CMenu::PlainText("E&xtras\tCtrl+E"), "Extras");
}

TEST_F(ShellFilesTest, FileTypesForTheDesktop)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString package = QDir(data).filePath("mime/packages/kestrin.xml");
    const QString desktop = QDir(data).filePath("applications/kestrin.desktop");
    const QString apps = Path("mimeapps.list");
    {
        QFile f(apps);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An association of another program, there before the first start, has to survive every
        // step below.
        f.write("[Default Applications]\ntext/plain=gedit.desktop;\n");
    }
    ASSERT_TRUE(Start());
    Stop();
    ASSERT_TRUE(QFile::exists(package));
    ASSERT_TRUE(QFile::exists(desktop));
    const QString xml = ReadLines(package).join('\n');
    for (const char* t : { "Kestrin-3D Update File", "*.kuf", "Kestrin-3D Data File", "*.kdf", "Kestrin-3D Catalog Database", "*.kdb" })
        EXPECT_TRUE(xml.contains(t)) << t;
    EXPECT_TRUE(ReadLines(desktop).join('\n').contains("%f"));
    EXPECT_EQ(ReadLines(apps), (QStringList{ "[Default Applications]", "text/plain=gedit.desktop;",
                                             "application/x-kestrin-update=kestrin.desktop;",
                                             "application/x-kestrin-data=kestrin.desktop;",
                                             "application/x-kestrin-catalog=kestrin.desktop;" }));

    // A second start writes nothing.
    const QDateTime written = QFileInfo(package).lastModified();
    const QDateTime listed = QFileInfo(apps).lastModified();
    // Lets the clock move on, so that a rewritten file would carry a later time than the one
    // noted.
    QThread::msleep(20);
    ASSERT_TRUE(Start());
    Stop();
    EXPECT_EQ(QFileInfo(package).lastModified(), written);
    EXPECT_EQ(QFileInfo(apps).lastModified(), listed);

    // Shell opening off: our associations go, the package stays.
    WriteProfileInt("Program_Options", "10302", 0);
    WriteProfileInt("Program_Options", "-1", 0);
    ASSERT_TRUE(Start());
    Stop();
    // Only the three lines added by the first start are gone; the foreign one and the heading
    // remain.
    EXPECT_EQ(ReadLines(apps), (QStringList{ "[Default Applications]", "text/plain=gedit.desktop;" }));
    EXPECT_TRUE(QFile::exists(package));

    // "Register File Types" 0 leaves the files as they are either way.
    WriteMachineInt("Config", "Register File Types", 0);
    WriteProfileInt("Program_Options", "10302", 1);
    ASSERT_TRUE(Start());
    Stop();
    // Still the heading and the foreign line: switching 10302 back on has not brought the
    // associations back.
    EXPECT_EQ(ReadLines(apps).size(), 2);
}

// A list of default applications that is a named pipe: the start names it in the error pane and
// goes on, where it waited for a writer of the pipe for ever; the pipe stays as it was.
TEST_F(ShellFilesTest, ADefaultApplicationsListThatIsAPipeIsNamed)
{
    const QString apps = Path("mimeapps.list");
    ASSERT_EQ(::mkfifo(QFile::encodeName(apps).constData(), 0600), 0);
    ASSERT_TRUE(Start());
    QStringList errors;
    for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
        errors << call.text;
    Stop();
    // The message is nested: 61008 filled with the path becomes the argument of 61017.
    EXPECT_TRUE(errors.contains(FormatStr(61017, FormatStr(61008, apps)))) << errors.join(" | ").toStdString();
    struct stat st;
    // lstat reads the entry itself without opening it, so the check cannot block on the pipe, and
    // a link put in its place would show.
    ASSERT_EQ(::lstat(QFile::encodeName(apps).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
