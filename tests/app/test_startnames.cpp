// What a start is given and finds: names of the command line resolved against the folder the
// user started in, a catalogue that fails to open leaving the configured one as it was and in
// use (given at the start or by a second start), a start on settings that name no catalogue
// saying what is missing, and the demo settings' tool entries of the invoice module.
#include "ShellTestEnv.h"
#include "catedit/CatalogTabsBar.h"
#include "host/Dialog.h"
#include "host/StartUp.h"
#include "platform/Module.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QToolBar>
#include <QtTest/QTest>

namespace {

class StartNamesTest : public CShellTest {
protected:
    void TearDown() override
    {
        QDir::setCurrent(m_sStartFolder);
        CShellTest::TearDown();
    }
    // A folder with a copy of the demo databases whose catalogue is named name.
    QString OtherCatalogueFolder(const QString& folder, const QString& name)
    {
        CopyDemoFiles(Path(folder));
        QDir d(Path(folder));
        if (name != "RiduVez.kdb") {
            QFile::remove(d.filePath(name));
            QFile::rename(d.filePath("RiduVez.kdb"), d.filePath(name));
        }
        return d.path();
    }
    // The configured catalogue is open and usable: its bar filled, its commands on.
    void ExpectCatalogueInUse(const char* road)
    {
        SCOPED_TRACE(road);
        EXPECT_TRUE(GetCatalog().IsOpen());
        EXPECT_EQ(QFileInfo(g_sDatabaseName).absoluteFilePath(), QDir(Path("db")).filePath("RiduVez.kdb"));
        EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), QDir::toNativeSeparators(Path("db")));
        EXPECT_EQ(GetMachineString("Config", "Catalog Database Name", QString()), "RiduVez.kdb");
        EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
        auto* bar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
        ASSERT_NE(bar, nullptr);
        EXPECT_GT(bar->CurrentPartID(), 0);
        EXPECT_EQ(bar->ShownName(), GetCatalog().GetCatalogAttr("Catalog Name"));
        m_app->OnIdle();
        QAction* reopen = nullptr;
        for (QAction* a : Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS)->actions())
            if (a->text() == "Re-open catalogue")
                reopen = a;
        ASSERT_NE(reopen, nullptr);
        EXPECT_TRUE(reopen->isEnabled());
    }
    // Starts the program a second time with `name`, as the desktop would, and waits until the
    // second has ended and (with `box`) the running one, this test's, has put up a box.
    void HandToRunningProgram(const QString& name, bool box = true)
    {
        CProgramEnv env(Dir());
        QProcess second;
        second.setProcessEnvironment(env.Env());
        second.start(QDir(BinDir()).filePath("Kestrin"), {name});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000
               && (second.state() != QProcess::NotRunning || (box && UI()->CallsOf(CUiCall::Box).isEmpty()))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            second.waitForFinished(10);
        }
        EXPECT_EQ(second.exitCode(), 0);
    }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Box))
            texts << call.text;
        return texts;
    }
    QString m_sStartFolder = QDir::currentPath();
};

TEST_F(StartNamesTest, NamesAreResolvedAgainstTheStartFolder)
{
    QDir(Dir()).mkpath("start/sub");
    QFile(Path("start/readme.txt")).open(QIODevice::WriteOnly);
    const QString start = Path("start");
    const struct {
        const char* name;
        QString resolved;
    } cases[] = {
        {"Other.kdb", Path("start/Other.kdb")},            // opened by its extension, present or not
        {"a.kuf", Path("start/a.kuf")},
        {"b.KDF", Path("start/b.KDF")},
        {"sub/../Cat.kdb", Path("start/Cat.kdb")},
        {"..\\up.kdb", Path("up.kdb")},
        {"/srv/x/Cat.kdb", "/srv/x/Cat.kdb"},
        {"sub/Jobs2.mdb", Path("start/sub/Jobs2.mdb")},
        {"Jobs2.mdb", "Jobs2.mdb"},                        // the catalogue folder's jobs database
        {"readme.txt", Path("start/readme.txt")},          // a file that is there
        {"Hall 3", "Hall 3"},                              // job titles
        {"Miller::Sheet 2", "Miller::Sheet 2"},
        {"Hall 3.OG", "Hall 3.OG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveStartName(c.name, start), c.resolved) << c.name;
}

TEST_F(StartNamesTest, ACatalogueNamedInAnotherFolderOpensFromThere)
{
    const QString other = OtherCatalogueFolder("elsewhere", "Other.kdb");
    ASSERT_TRUE(QDir::setCurrent(other));
    ASSERT_TRUE(Start({"Other.kdb"}));
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(QFileInfo(g_sDatabaseName).absoluteFilePath(), QDir(other).filePath("Other.kdb"));
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), QDir::toNativeSeparators(other));
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Name", QString()), "Other.kdb");
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
    // The program's own folder is the current one afterwards.
    EXPECT_EQ(QDir::currentPath(), g_sWorkingDir);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(StartNamesTest, AFailedOpeningLeavesTheConfiguredCatalogue)
{
    QDir(Dir()).mkpath("empty");
    ASSERT_TRUE(QDir::setCurrent(Path("empty")));
    const QString configuredPath = GetMachineString("Config", "Catalog Database Path", QString());
    ASSERT_TRUE(Start({"Missing.kdb"}));
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), configuredPath);
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Name", QString()), "RiduVez.kdb");
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
    EXPECT_EQ(QFileInfo(g_sDatabaseName).absoluteFilePath(), QDir(Path("db")).filePath("RiduVez.kdb"));
    EXPECT_EQ(Stop(), 0);

    // The next start opens the configured catalogue, as before.
    UI()->Reset();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(QFileInfo(g_sDatabaseName).absoluteFilePath(), QDir(Path("db")).filePath("RiduVez.kdb"));
    EXPECT_EQ(Stop(), 0);
}

// A catalogue name that cannot be opened, given at the start or by a second start through the
// instance channel, leaves the catalogue in use open and usable (its bar filled, its commands
// on); a name that is no file is named in the message, not a file looked for beside it.
TEST_F(StartNamesTest, ACatalogueThatCannotBeOpenedLeavesTheOneInUse)
{
    OtherCatalogueFolder("other", "RiduVez.kdb");   // jobs and production files, no Nope.kdb
    QDir(Dir()).mkpath("empty");
    {
        QFile bad(Path("other/Bad.kdb"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
    }
    const QString nope = QDir::toNativeSeparators(Path("other/Nope.kdb"));
    const struct {
        QString name;
        QString box;   // the message expected ("" : the opening's own, naming the file)
    } cases[] = {
        {Path("other/Nope.kdb"), FormatStr(60848, nope)},
        {Path("empty/Nope.kdb"), FormatStr(60848, QDir::toNativeSeparators(Path("empty/Nope.kdb")))},
        {Path("other/Bad.kdb"), QString()},
    };
    const auto expectBoxes = [this](const QString& name, const QString& box) {
        const QStringList texts = BoxTexts();
        if (!box.isEmpty())
            EXPECT_EQ(texts, QStringList{box});
        else
            EXPECT_TRUE(texts.size() == 1 && texts[0].contains(QDir::toNativeSeparators(name))) << texts.join("|").toStdString();
        EXPECT_FALSE(texts.join("|").contains("Prod.mdb") || texts.join("|").contains("Jobs.mdb")) << texts.join("|").toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Given at the start.
        UI()->Reset();
        ASSERT_TRUE(Start({c.name}));
        expectBoxes(c.name, c.box);
        ExpectCatalogueInUse("start");

        // Handed to the running program by a second start.
        UI()->Reset();
        HandToRunningProgram(c.name);
        expectBoxes(c.name, c.box);
        ExpectCatalogueInUse("second start");
        EXPECT_EQ(Stop(), 0);
    }
}

// A file that is no catalogue, given at the start or by a second start from a folder without the
// jobs and production files, is refused with its name and the reason, and is left byte for byte as
// it was: nothing is offered for an upgrade, backed up or recorded beside it, and the catalogue in
// use stays. A catalogue name of the machine settings that leads to such a file is refused alike.
TEST_F(StartNamesTest, AFileThatIsNoCatalogueIsRefusedAndLeftAsItWas)
{
    QDir(Dir()).mkpath("lone");
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const auto bytesOf = [this](const QString& name) {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray catalogue = bytesOf("db/RiduVez.kdb");
    ASSERT_GT(catalogue.size(), 40 * 4096);
    QByteArray damaged = catalogue;
    damaged.replace(20 * 4096, 4 * 4096, QByteArray(4 * 4096, 'x'));
    write("lone/NotCat.kdb", bytesOf("db/Jobs.mdb"));
    write("lone/Bad.kdb", "x");
    write("lone/Noise.kdb", QByteArray(4096, 'x'));
    write("lone/Cut.kdb", catalogue.left(catalogue.size() / 2));
    write("lone/Damaged.kdb", damaged);
    const QStringList files = QDir(Path("lone")).entryList(QDir::Files);
    const auto shell = [](const QString& file, const QString& sql) {
        QProcess p;
        p.start("sqlite3", {file, sql});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString tables = "SELECT count(*) FROM sqlite_master WHERE type = 'table'";
    const QString jobsTables = shell(Path("lone/NotCat.kdb"), tables);
    ASSERT_EQ(jobsTables, shell(Path("db/Jobs.mdb"), tables));
    const struct {
        const char* file;
        QString reason;   // a text of the message beside the file's name
    } cases[] = {
        {"lone/NotCat.kdb", _str(60910)},
        {"lone/Bad.kdb", _str(60910)},   // SQLite reads a file shorter than a page as an empty database
        {"lone/Noise.kdb", _str(61251).section("%1", 1)},
        {"lone/Cut.kdb", "malformed"},
        {"lone/Damaged.kdb", _str(60150).section("%1", 0, 0)},
    };
    const auto expectRefused = [&](const char* file, const QString& reason) {
        const QStringList texts = BoxTexts();
        ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(Path(file)))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(reason)) << texts[0].toStdString();
        EXPECT_FALSE(texts[0].contains("Prod.mdb") || texts[0].contains("Jobs.mdb")) << texts[0].toStdString();
        EXPECT_EQ(QDir(Path("lone")).entryList(QDir::Files), files);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray before = bytesOf(c.file);
        UI()->Reset();
        ASSERT_TRUE(Start({Path(c.file)}));
        expectRefused(c.file, c.reason);
        ExpectCatalogueInUse("start");

        UI()->Reset();
        HandToRunningProgram(Path(c.file));
        expectRefused(c.file, c.reason);
        ExpectCatalogueInUse("second start");
        EXPECT_EQ(Stop(), 0);
        EXPECT_TRUE(bytesOf(c.file) == before);
    }
    EXPECT_EQ(shell(Path("lone/NotCat.kdb"), tables), jobsTables);

    // The machine settings name a file up and out of the catalogue folder.
    QDir(Dir()).mkpath("lone/a/b");
    QDir(Dir()).mkpath("etc");
    write("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n");
    WriteMachineString("Config", "Catalog Database Path", Path("lone/a/b"));
    WriteMachineString("Config", "Catalog Database Name", "../../../etc/passwd");
    UI()->Reset();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(GetCatalog().IsOpen());
    const QStringList texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(Path("etc/passwd"))) && texts[0].contains(_str(61251).section("%1", 1)))
        << texts[0].toStdString();
    EXPECT_FALSE(texts[0].contains("Prod.mdb")) << texts[0].toStdString();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(bytesOf("etc/passwd"), QByteArray("root:x:0:0:root:/root:/bin/bash\n"));
    EXPECT_EQ(QDir(Path("etc")).entryList(QDir::Files), QStringList{"passwd"});
}

// A jobs or production database that is no database (a text file under its name) is named at
// the start with the reason, as a catalogue that is none is; nothing is linked, checked
// or written, and the file stays as it was.
TEST_F(StartNamesTest, AJobsOrProductionFileThatIsNoDatabaseIsNamedAtTheStart)
{
    const QByteArray text = QByteArray("Auftraege 2026\n").repeated(40);
    for (const char* name : {"Jobs.mdb", "Prod.mdb"}) {
        SCOPED_TRACE(name);
        CopyDemoFiles(Path("db"));
        QFile::remove(Path("db/update.inf"));
        const QString file = QDir(Path("db")).filePath(name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        UI()->Reset();
        ASSERT_TRUE(Start());
        const QStringList texts = BoxTexts();
        ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts[0].startsWith(FormatStr(60983, QDir::toNativeSeparators(file), QString()).trimmed()))
            << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(_str(61251).section("%1", 1))) << texts[0].toStdString();
        EXPECT_FALSE(GetCatalog().IsOpen());
        EXPECT_EQ(Stop(), 0);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), text);
        EXPECT_FALSE(QFile::exists(Path("db/update.inf")));
    }
}

// An invoice database that is no database (a text file under its name) is named at the start
// with the reason, as the jobs and production files are; the catalogue and the jobs open
// without it, the invoice journal names it so again, and the file stays as it was.
TEST_F(StartNamesTest, AnInvoiceFileThatIsNoDatabaseIsNamed)
{
    const QByteArray text = QByteArray("Rechnungen 2026\n").repeated(40);
    const QString file = QDir(Path("db")).filePath("Invoices.mdb");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    UI()->Reset();
    ASSERT_TRUE(Start());
    const QString named = FormatStr(60983, QDir::toNativeSeparators(file), FormatStr(61251, QDir::toNativeSeparators(file)));
    EXPECT_EQ(BoxTexts(), QStringList{named});
    EXPECT_TRUE(GetCatalog().IsOpen());

    CModule invoicer;
    ASSERT_TRUE(invoicer.Load("Invoicer")) << invoicer.ErrorText().toStdString();
    const auto journal = invoicer.ResolveAs<int (*)(intptr_t, void*)>("Journal");
    ASSERT_NE(journal, nullptr);
    UI()->Reset();
    CDialog::SetModalHandler([](CDialog& d) { d.Press(IDCANCEL); });
    journal(0, nullptr);
    CDialog::SetModalHandler({});
    const QStringList texts = BoxTexts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0], FormatStr(60665, named)) << texts.join("|").toStdString();
    EXPECT_EQ(Stop(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), text);
}

// A catalogue update file handed over by a second start while a dialog of the program is open
// waits for the dialog: nothing is read under it, and once it is closed the file is imported.
TEST_F(StartNamesTest, AnUpdateFileHandedOverUnderADialogIsImportedWhenItCloses)
{
    ASSERT_TRUE(Start());
    const QString kuf = Path("straight duct.kuf");
    ASSERT_TRUE(ExportPartToUpdateFile(1, kuf));
    const auto name = [] {
        return GetCatalog().GetDatabase()->SelectValue("SELECT Bez_ENU FROM Teile WHERE TeileID = 1").toString();
    };
    const QString original = name();
    GetCatalog().GetDatabase()->Execute("UPDATE Teile SET Bez_ENU = 'Changed' WHERE TeileID = 1");
    ASSERT_EQ(name(), "Changed");

    UI()->Reset();
    UI()->SetRecordLimit(1000);
    bool waited = false;
    CDialog::SetModalHandler([&](CDialog& dlg) {
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
        HandToRunningProgram(kuf, false);
        // The dialog's own loop runs on a while: nothing is read under it.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        waited = name() == "Changed" && UI()->CallsOf(CUiCall::Box).isEmpty() && GetCatalog().IsOpen();
        dlg.Press(IDCANCEL);
    });
    UI()->QueueAnswer(IDYES);   // the part is replaced
    UI()->QueueAnswer(IDOK);    // and that is said
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(waited);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && Boxes(10100).isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(Boxes(10100).isEmpty()) << Boxes().join('|').toStdString();
    ASSERT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(name(), original);
    EXPECT_EQ(Stop(), 0);
}

// A start on settings that never opened a catalogue says what they lack; after a start that died
// opening the catalogue the crash guard's message stays.
TEST_F(StartNamesTest, AStartWithoutTheCatalogueSaysWhy)
{
    const QString file = QDir::toNativeSeparators(MachineSettingsFile());
    const QString catalogue = QDir::toNativeSeparators(QDir(Path("db")).filePath("RiduVez.kdb"));
    const struct {
        const char* settings;
        QString box;
    } cases[] = {
        {"", FormatStr(60770, file, "Catalog Database Path, Catalog Database Name, Open Catalog")},
        {"[Config]\nCatalog Database Name=RiduVez.kdb\n", FormatStr(60770, file, "Catalog Database Path, Open Catalog")},
        {"[Config]\nCatalog Database Path=@db\n", FormatStr(60771, catalogue, file)},
        {"[Config]\nCatalog Database Path=@db\nOpen Catalog=0\n", FormatStr(1021, catalogue)},
        // A value that is no number never said to open it either.
        {"[Config]\nCatalog Database Path=@db\nOpen Catalog=1e308\n", FormatStr(60771, catalogue, file)},
        {"[Config]\nCatalog Database Path=@db\nOpen Catalog=yes\n", FormatStr(60771, catalogue, file)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        QFile f(MachineSettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString(c.settings).replace("@db", Path("db")).toUtf8());
        f.close();
        StartSettings();
        UI()->Reset();
        ASSERT_TRUE(Start());
        EXPECT_FALSE(GetCatalog().IsOpen());
        QStringList texts;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Box))
            texts << call.text;
        EXPECT_TRUE(texts.contains(c.box)) << texts.join("|").toStdString();
        // Only the crash guard speaks of an opening that did not finish.
        const bool crashGuard = c.box == FormatStr(1021, catalogue);
        EXPECT_EQ(texts.join("|").contains("did not finish"), crashGuard) << texts.join("|").toStdString();
        EXPECT_EQ(Stop(), 0);
    }
}

// The build's machine settings name the demo catalogue and the data folders relative to the
// program folder, and carry the invoice module's tool entries: under Tools of the job
// window (create invoice, journal) and of the main window (journal); a file of an earlier build
// without tool entries gets them, one with its own keeps them.
TEST_F(StartNamesTest, DemoSettingsOfferTheInvoiceModuleUnderTools)
{
    const auto runScript = [](const QString& folder) {
        return QProcess::execute(KESTRIN_CMAKE_COMMAND, {"-DBIN=" + folder, "-P", KESTRIN_MACHINE_SETTINGS_SCRIPT});
    };
    // A fresh build folder: the whole file.
    QDir(Dir()).mkpath("fresh");
    ASSERT_EQ(runScript(Path("fresh")), 0);
    const QString fresh = QString::fromUtf8([&] {
        QFile f(Path("fresh/Kestrin.machine.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // Its folders relative to the program folder: a copy of the folder uses its own files.
    EXPECT_TRUE(fresh.startsWith("[Config]\nCatalog Database Path=.\n")) << fresh.toStdString();
    EXPECT_FALSE(fresh.contains(Path("fresh"))) << fresh.toStdString();
    EXPECT_TRUE(fresh.contains("[Plugins\\Invoices\\Create invoice]"));

    // The sandbox's settings have no tool entries: they are added, once.
    ASSERT_EQ(runScript(Dir()), 0);
    ASSERT_EQ(runScript(Dir()), 0);
    StartSettings();
    EXPECT_EQ(GetMachineChildSections("Plugins\\Invoices").size(), 3);
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), Path("db"));

    ASSERT_TRUE(Start());
    const CMenu* jobTools = m_app->JobMenu().GetSubMenu(5);
    ASSERT_NE(jobTools, nullptr);
    EXPECT_EQ(CMenu::PlainText(m_app->JobMenu().GetMenuString(5)), "Tools");
    ASSERT_EQ(jobTools->GetMenuItemCount(), 2);
    EXPECT_EQ(CMenu::PlainText(jobTools->GetMenuString(0)), "Create invoice...");
    EXPECT_EQ(CMenu::PlainText(jobTools->GetMenuString(1)), "Invoice journal...");
    EXPECT_EQ(CMenu::PlainText(m_app->JobMenu().GetMenuString(6)), "Window");
    const CMenu* mainTools = m_app->MainMenu().GetSubMenu(4);
    ASSERT_NE(mainTools, nullptr);
    EXPECT_EQ(CMenu::PlainText(m_app->MainMenu().GetMenuString(4)), "Tools");
    ASSERT_EQ(mainTools->GetMenuItemCount(), 1);
    EXPECT_EQ(CMenu::PlainText(mainTools->GetMenuString(0)), "Invoice journal...");
    EXPECT_EQ(CMenu::PlainText(m_app->MainMenu().GetMenuString(5)), "Help");

    // Each entry names an export the invoice module has.
    const struct {
        const CMenu* menu;
        int index;
        const char* function;
    } entries[] = {{jobTools, 0, "CreateInvoice"}, {jobTools, 1, "Journal"}, {mainTools, 0, "Journal"}};
    for (const auto& e : entries) {
        const CToolEntry* tool = m_app->FindTool(e.menu->GetMenuItemID(e.index));
        ASSERT_NE(tool, nullptr) << e.function;
        EXPECT_EQ(tool->programName, QString("Invoicer.so, ") + e.function);
        CModule module;
        ASSERT_TRUE(module.Load(tool->programName.section(',', 0, 0).trimmed())) << module.ErrorText().toStdString();
        EXPECT_NE(module.Resolve(e.function), nullptr) << e.function;
    }
    EXPECT_EQ(Stop(), 0);

    // A file that has tool entries of its own keeps them as they are.
    QFile own(Path("own/Kestrin.machine.ini"));
    QDir(Dir()).mkpath("own");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[Config]\nOpen Catalog=1\n\n[Plugins\\Site\\Run]\nMenu ID=100\n");
    own.close();
    ASSERT_EQ(runScript(Path("own")), 0);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("[Config]\nOpen Catalog=1\n\n[Plugins\\Site\\Run]\nMenu ID=100\n"));
}

} // namespace
