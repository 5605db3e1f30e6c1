// The start-up and shut-down in the test process: what a fresh start shows and writes, the
// early ends, the layout guard and a second start-up in the same process.
#include "host/DatabaseNames.h"
#include "ShellTestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "host/PrinterSettings.h"
#include "jobs/JobServices.h"
#include "jobs/LocksSet.h"
#include "platform/Module.h"
#include "platform/Workstation.h"
#include "platform/db/DbConnection.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include "catedit/CatalogCommandIds.h"

#include <QDir>
#include <clocale>
#include <string>
#include <QEventLoop>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace {

// The ids of a menu on one line: "-" for a separator, a pop-up in brackets.
QString Signature(const CMenu& m)
{
    QStringList parts;
    for (int i = 0; i < m.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = m.ItemAt(i);
        if (item.kind == CMenu::Item::Separator)
            parts << "-";
        else if (item.kind == CMenu::Item::Command)
            parts << QString::number(item.id);
        else
            parts << "[" + Signature(*item.sub) + "]";
    }
    return parts.join(' ');
}

class StartupTest : public CShellTest {
protected:
    // The description of the demo's print job for a report, in the catalogue's language.
    QString PrintJobText(int report)
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("RiduVez.kdb"));
        return db.SelectValue(QStringLiteral("SELECT %1 FROM PrintJobs WHERE Name = ?").arg(MakeLangField("Descr")),
                              {QString::number(report)}).toString();
    }
    void InsertLockRow(int sheetId)
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        db.Execute("INSERT INTO Locks (HWID, User, SheetID) VALUES (?, ?, ?)",
                   { CLocksSet::WorkstationText(), QString("test"), sheetId });
    }
    int LockRows()
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("Jobs.mdb"));
        return db.SelectValue("SELECT COUNT(*) FROM Locks").toInt();
    }
    void ProbeHooks()
    {
        WriteMachineString("Probe", "Log", Path("probe.log"));
        for (const char* e : { "LoadApplication", "StartApplication", "ExitApplication" })
            WriteMachineString("Hooks", e, QString("Hostprobe, %1").arg(e));
    }
};

TEST_F(StartupTest, FreshStartOnTheDemo)
{
    ProbeHooks();
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->windowTitle(), "Kestrin 3D Factory");
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(ReadLines(Path("probe.log")), (QStringList{ "LoadApplication 0", "StartApplication 0" }));
    EXPECT_EQ(g_nHardwareID, GetWorkstationID());
    const long material = GetCatalog().GetDefaultID("Norm_Material");
    EXPECT_GT(material, 0);
    EXPECT_EQ(GetJobServices()->GetDefaultID("Norm_Material"), material);

    // The catalogue bar shows the demo's name and version.
    ASSERT_TRUE(GetCatalogView());
    EXPECT_EQ(GetCatalogView()->ShownName(), QString::fromUtf8("RiduVez Lüftungskanäle"));
    EXPECT_EQ(GetCatalogView()->ShownVersion(), "1.109");

    // Status panes, in a window wide enough for their full widths (a narrower one shares them).
    frame->showNormal();
    frame->resize(1400, frame->height());
    QApplication::processEvents();
    const int widths[] = { -1, 200, 20, 400 };
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(frame->StatusPane(i)) << i;
        if (i >= 1 && i <= 3) {
            EXPECT_EQ(frame->StatusPane(i)->width(), widths[i]) << i;
        }
    }
    EXPECT_GE(frame->statusBar()->minimumHeight(), 20);

    // Tool bars and their titles.
    const struct { UINT id, title; } bars[] = { { ID_VIEW_CATALOG_TOOLS, 105 }, { ID_VIEW_STANDARD_BAR, 103 }, { ID_VIEW_SHEET_BAR, 104 },
                                                { ID_VIEW_PRODUCTION_BAR, 108 }, { ID_VIEW_EDITING_BAR, 102 } };
    for (const auto& b : bars) {
        QToolBar* bar = frame->ToolBar(b.id);
        ASSERT_TRUE(bar) << b.id;
        EXPECT_EQ(bar->windowTitle(), _str(b.title)) << b.id;
        EXPECT_EQ(bar->isVisible(), b.id != ID_VIEW_EDITING_BAR) << b.id;
    }
    // When the event queue runs dry the buttons take their states: no job window, no sheet commands.
    {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    auto button = [&](UINT bar, UINT id) -> QAction* {
        for (QAction* a : frame->ToolBar(bar)->actions())
            if (a->data().toUInt() == id)
                return a;
        return nullptr;
    };
    ASSERT_TRUE(button(ID_VIEW_SHEET_BAR, ID_EDIT_INSERT_ROW));
    EXPECT_FALSE(button(ID_VIEW_SHEET_BAR, ID_EDIT_INSERT_ROW)->isEnabled());
    EXPECT_TRUE(button(ID_VIEW_STANDARD_BAR, ID_FILE_NEW)->isEnabled());
    EXPECT_TRUE(button(ID_VIEW_CATALOG_TOOLS, ID_VIEW_CATALOG_BAR)->isChecked());
    EXPECT_FALSE(button(ID_VIEW_SHEET_BAR, ID_SEARCH_TEXT));   // the search combo's place
    // The catalogue bar, its view bars, the parts editor, the table editor and the export are there.
    for (UINT id : { ID_VIEW_CATALOG_BAR, ID_VIEW_SHAPES, ID_VIEW_2D, ID_VIEW_3D, ID_VIEW_PARTS_EDITOR, ID_VIEW_TABLE_EDITOR,
                     ID_CATALOG_EXPORT })
        EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
    // The tool bars' context menu: the bars with titles, then the options.
    {
        std::unique_ptr<QMenu> context(frame->createPopupMenu());
        const QList<QAction*> items = context->actions();
        ASSERT_EQ(items.size(), 7);
        EXPECT_EQ(items[0]->text(), _str(105));
        EXPECT_TRUE(items[5]->isSeparator());
        EXPECT_EQ(items[6]->text(), _str(60836));
        EXPECT_EQ(items[6]->data().toUInt(), ID_OPTIONS);
    }
    EXPECT_TRUE(frame->GetToolBarCombo(160));
    EXPECT_TRUE(frame->GetToolBarCombo(145));
    EXPECT_FALSE(frame->GetToolBarCombo(110));

    // A picture of the window, kept under build/.
    const QImage shot = frame->grab().toImage();
    QDir().mkpath(KESTRIN_BUILD_DIR "/screenshots");
    EXPECT_TRUE(shot.save(KESTRIN_BUILD_DIR "/screenshots/main_window_offscreen.png"));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 16);

    // Closing releases this workstation's locks and keeps scheme, layout state and printers.
    InsertLockRow(4711);
    EXPECT_EQ(LockRows(), 1);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(LockRows(), 0);
    EXPECT_EQ(ReadLines(Path("probe.log")).value(2), "ExitApplication 0");
    EXPECT_EQ(GetProfileInt("Colors", "Scheme", -1), 4);
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    EXPECT_TRUE(GetMachineValueNames("Printers/Default Printer").contains("DevMode", Qt::CaseInsensitive));
    EXPECT_FALSE(GetCatalog().IsOpen());

    // A second start-up in the same process.
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(Frame()->windowTitle(), "Kestrin 3D Factory");
    EXPECT_EQ(Stop(), 0);
}

TEST_F(StartupTest, MenusAreTheLanguageFilesWithTheStartInsertions)
{
    // The demo catalogue's print jobs fill one pop-up per menu type (reports, catalogue, sheet).
    const QString mainFile = "57600 57601 - 32840 32831 32914 %1 32946 - [9000] [9010] - 32901 [32903 32912] - 57616 - 57665";
    const QString jobFile = "57600 57601 57602 - 32946 - 32840 32831 32914 %1 - 32783 32788 - [9020] [9030] - "
                            "57607 57608 32787 32817 32818 - 57616 - 57665";
    for (int batch : { 0, 1 }) {
        WriteMachineInt("Config", "Batch processing", batch);
        ASSERT_TRUE(Start());
        const QString b = batch ? "10444" : "";
        CMenu& main = m_app->MainMenu();
        EXPECT_EQ(Signature(*main.GetSubMenu(0)), QString(mainFile).arg(b).simplified()) << batch;
        EXPECT_EQ(main.GetSubMenu(0)->GetMenuString(batch ? 13 : 12), _str(223));
        EXPECT_EQ(Signature(*main.GetSubMenu(1)), "59401 59402 59403 59395 59404 [59398 59396 59397 59399] 59394 - 59393");
        EXPECT_EQ(Signature(*main.GetSubMenu(2)), "32796 32812 - 32900 [9040] [9050] - 32854");
        EXPECT_EQ(main.GetSubMenu(0)->GetSubMenu(batch ? 9 : 8)->GetMenuString(0), PrintJobText(9100));
        EXPECT_EQ(main.GetSubMenu(2)->GetSubMenu(4)->GetMenuString(0), PrintJobText(9000));
        EXPECT_EQ(Signature(*main.GetSubMenu(3)),
                  "32820 32933 [32780 32779 32781 32782 32899 - 10274 32784] - 32913 1343 - 32844 32845 32842 32986 - "
                  "[10436 - 10398 10399 10400 10401]");
        const int readJob = main.GetSubMenu(0)->FindCommand(ID_READ_ORDER);
        EXPECT_EQ(main.GetSubMenu(0)->GetMenuString(readJob), _str(1001));
        CMenu& job = m_app->JobMenu();
        EXPECT_EQ(Signature(*job.GetSubMenu(0)), QString(jobFile).arg(b).simplified()) << batch;
        EXPECT_EQ(Signature(*job.SubMenuAt({ 1, 6 })), "32869 32871 32905 - 32911 - 32776 32777 32775 32884");
        EXPECT_EQ(Signature(*job.SubMenuAt({ 1, 7 })), "32848 32895 32898");
        EXPECT_EQ(Signature(*job.SubMenuAt({ 3, 5 })), "59398 59396 59397 59399");
        EXPECT_EQ(Signature(*job.GetSubMenu(4)).left(24), "32820 32913 1343 - [3278");
        // The rendered menu bar shows the main menu while no job window is open.
        EXPECT_EQ(Frame()->MenuBarWidget()->actions().size(), main.GetMenuItemCount());
        Stop();
    }
}

TEST_F(StartupTest, EarlyEnds)
{
    // The start hook's veto: no window, no shut-down step.
    ProbeHooks();
    WriteMachineInt("Probe", "Result", -1);
    InsertLockRow(7);
    EXPECT_FALSE(Start());
    EXPECT_EQ(m_app->ExitCode(), 1);
    EXPECT_FALSE(Frame());
    EXPECT_EQ(Stop(), 1);
    EXPECT_EQ(LockRows(), 1);
    EXPECT_EQ(ReadLines(Path("probe.log")), QStringList{ "LoadApplication 0" });

    // A hook module that is refused: 1253, and the start goes on.
    WriteMachineInt("Probe", "Result", 0);
    WriteMachineString("Hooks", "LoadApplication", "../x");
    UI()->Reset();
    EXPECT_TRUE(Start());
    EXPECT_EQ(Boxes(1253).size(), 1);
    Stop();

    // Without a working folder nothing is loaded.
    g_sWorkingDir.clear();
    CModule module;
    EXPECT_FALSE(module.Load("Hostprobe"));
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_TRUE(module.Load("Hostprobe", BinDir()));
}

TEST_F(StartupTest, CatalogueCrashGuard)
{
    WriteMachineInt("Config", "Open Catalog", 0);
    WriteProfileInt("Boot", "Workspace State", 0);
    WriteProfileString("Boot", "SizeBarState", "not a layout");
    ASSERT_TRUE(Start());
    const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(1021, QDir::toNativeSeparators(QDir(Path("db")).filePath("RiduVez.kdb"))));
    EXPECT_EQ(boxes[0].caption, _str(1022));
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    EXPECT_FALSE(GetCatalog().IsOpen());
    // No layout restore: the guard is left as it was.
    EXPECT_EQ(GetProfileString("Boot", "SizeBarState"), "not a layout");
    Stop();
}

TEST_F(StartupTest, DatesFollowTheLocaleSettingNumbersNever)
{
    const std::string before = std::setlocale(LC_TIME, nullptr);
    const bool german = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;   // installed here?
    std::setlocale(LC_TIME, before.c_str());
    WriteMachineString("Config", "Locale", "DEU");
    ASSERT_TRUE(Start());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // A locale that is not installed leaves the dates as they were.
    EXPECT_EQ(std::string(std::setlocale(LC_TIME, nullptr)), german ? "de_DE.UTF-8" : before);
    Stop();
    std::setlocale(LC_TIME, before.c_str());
}

TEST_F(StartupTest, HookModuleFoundFromAnyCurrentFolder)
{
    ProbeHooks();
    QDir::setCurrent(Dir());
    ASSERT_TRUE(Start());
    EXPECT_EQ(ReadLines(Path("probe.log")).value(0), "LoadApplication 0");
    EXPECT_EQ(QDir::currentPath(), QDir(BinDir()).absolutePath());
    Stop();
}

TEST_F(StartupTest, LayoutGuard)
{
    // A layout saved at the last exit comes back: a moved tool bar stays moved.
    ASSERT_TRUE(Start());
    Frame()->addToolBar(Qt::LeftToolBarArea, Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS));
    Stop();
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->toolBarArea(Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS)), Qt::LeftToolBarArea);
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    Stop();

    // Shift held at start: nothing is restored.
    SetKeyStateOverride(2);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->toolBarArea(Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS)), Qt::TopToolBarArea);
    SetKeyStateOverride(-1);
    Frame()->addToolBar(Qt::LeftToolBarArea, Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS));
    Stop();

    // A restore that never finished: no restore, and that layout is gone.
    WriteProfileInt("Boot", "Workspace State", 1);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->toolBarArea(Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS)), Qt::TopToolBarArea);
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    EXPECT_TRUE(GetProfileString("Boot", "SizeBarState").isEmpty());
    Stop();

    // A corrupt layout ends the restore quietly.
    WriteProfileInt("Boot", "Workspace State", 0);
    WriteProfileString("Boot", "SizeBarState", "AAAA");
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 0);
    Stop();

    // Without the option the close writes 2 and the next start restores nothing.
    WriteProfileInt("Program_Options", "127", 0);
    ASSERT_TRUE(Start());
    Frame()->addToolBar(Qt::LeftToolBarArea, Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS));
    Stop();
    EXPECT_EQ(GetProfileInt("Boot", "Workspace State", -1), 2);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->toolBarArea(Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS)), Qt::TopToolBarArea);
    Stop();
}

} // namespace
