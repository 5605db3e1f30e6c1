// The application's commands: documents and files, the recent-job list, the command line,
// colour schemes, the "auto" switches, the dialog seams and the about box.
#include "ShellTestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/DatabaseNames.h"
#include "host/Dialog.h"
#include "host/HostHelpers.h"
#include "app/OptionDialogs.h"
#include "jobs/windows/JobDialogs.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QLabel>
#include <QDialog>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

class CommandsTest : public CShellTest {
protected:
    QList<CTestDoc*> Docs() const
    {
        QList<CTestDoc*> r;
        for (CDocument* d : m_app->JobTemplate()->GetDocuments())
            r << static_cast<CTestDoc*>(d);
        return r;
    }
    bool Enabled(UINT id, int* check = nullptr) { return Frame()->IsCommandEnabled(id, check); }
};

TEST_F(CommandsTest, OpeningByNameOrExtension)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    QStringList imported;
    m_app->Slots().importKUF = [&](const QString& p) { imported << p; };

    EXPECT_EQ(Frame()->ActiveMenuId(), 100u);
    CDocument* miller = m_app->OpenDocumentFile("MILLER");
    ASSERT_TRUE(miller);
    // A job window shows the job window's menu.
    EXPECT_EQ(Frame()->ActiveMenuId(), 101u);
    EXPECT_EQ(GetActiveMDIView(), miller->GetViews().value(0));
    EXPECT_EQ(m_app->RecentFiles().value(0), "MILLER");
    // The same job (any case, any sheet) is activated, not opened twice.
    EXPECT_EQ(m_app->OpenDocumentFile("Miller::Sheet 2"), miller);
    EXPECT_EQ(Docs().size(), 1);
    EXPECT_EQ(m_app->IsDocumentOpen("miller"), miller);
    EXPECT_EQ(m_app->GetCurrentDocument(), miller);
    EXPECT_FALSE(m_app->OpenDocumentFile(""));
    // A title with a dot is a title.
    CDocument* hall = m_app->OpenDocumentFile("Hall 3.OG");
    ASSERT_TRUE(hall);
    EXPECT_EQ(hall->GetTitle(), "Hall 3.OG");
    // Another extension is a file only when it exists; then nothing happens.
    QFile txt(Path("x.txt"));
    ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
    txt.close();
    EXPECT_FALSE(m_app->OpenDocumentFile(Path("x.txt")));
    EXPECT_EQ(Docs().size(), 2);

    // An update file: every job closed, the import runs.
    EXPECT_FALSE(m_app->OpenDocumentFile(Path("a.KUF")));
    EXPECT_TRUE(Docs().isEmpty());
    EXPECT_EQ(imported, QStringList{ Path("a.KUF") });

    // A catalogue by its file.
    CopyDemoFiles(Path("other"));
    ASSERT_TRUE(QFile::rename(QDir(Path("other")).filePath("RiduVez.kdb"), QDir(Path("other")).filePath("B.kdb")));
    EXPECT_FALSE(m_app->OpenDocumentFile(QDir(Path("other")).filePath("B.kdb")));
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Name", QString()), "B.kdb");
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), Path("other"));
}

TEST_F(CommandsTest, SaveHintBeforeEveryCloseAll)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    QList<int> hints;
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job A"));
    ASSERT_TRUE(doc);
    // The view records into the document; keep a copy when it goes.
    QObject::connect(doc->GetViews().first(), &QObject::destroyed, [&hints, doc] { hints = doc->m_hints; });
    hints = doc->m_hints;
    m_app->CloseAllDocuments();
    EXPECT_TRUE(hints.contains(HINT_SAVE_CHANGES));
    EXPECT_TRUE(m_app->JobTemplate()->GetDocuments().isEmpty());
}

TEST_F(CommandsTest, UpdateAllDocumentsBypassesTheDocumentsOwnUpdate)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job A"));
    ASSERT_TRUE(doc);
    doc->m_hints.clear();
    m_app->UpdateAllDocuments(HINT_REFORMAT_SHEETS);
    EXPECT_EQ(doc->m_hints, QList<int>{ HINT_REFORMAT_SHEETS });
    EXPECT_TRUE(doc->m_ownUpdates.isEmpty());
    doc->m_nJobID = 77;
    m_app->CloseDocument(76);
    EXPECT_EQ(m_app->JobTemplate()->GetDocuments().size(), 1);
    m_app->CloseDocument(77);
    EXPECT_TRUE(m_app->JobTemplate()->GetDocuments().isEmpty());
}

TEST_F(CommandsTest, TheMenuBarWaitsForAModalWindow)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    CDocument* doc = m_app->OpenDocumentFile("Job A");
    ASSERT_TRUE(doc);
    QMenuBar* bar = Frame()->MenuBarWidget();
    const QString jobMenu = bar->actions().value(1)->text();
    // A job window closed while a modal window runs (the job manager deleting a job): the bar keeps
    // its menus, which may still be running the command, until the modal window has gone.
    QDialog modal(Frame());
    QPointer<QMenu> first = bar->actions().value(0)->menu();
    QTimer::singleShot(0, &modal, [&] {
        m_app->CloseDocument(doc->GetJobID());
        QTest::qWait(300);
        EXPECT_EQ(Frame()->ActiveMenuId(), 100u);
        EXPECT_EQ(bar->actions().value(1)->text(), jobMenu);
        EXPECT_FALSE(first.isNull());
        modal.reject();
    });
    modal.exec();
    EXPECT_FALSE(first.isNull());
    QTest::qWait(300);
    EXPECT_NE(bar->actions().value(1)->text(), jobMenu);
    EXPECT_TRUE(first.isNull());
}

TEST_F(CommandsTest, RecentJobs)
{
    ASSERT_TRUE(Start());
    for (const char* p : { "/a/Job 1", "job 1", "X" })
        m_app->AddToRecentFileList(p);
    EXPECT_EQ(m_app->RecentFiles(), (QStringList{ "X", "job 1" }));
    for (const char* p : { "A", "B", "C", "D" })
        m_app->AddToRecentFileList(p);
    EXPECT_EQ(m_app->RecentFiles(), (QStringList{ "D", "C", "B", "A" }));
    EXPECT_TRUE(Enabled(ID_FILE_MRU_FIRST));
    Stop();
    EXPECT_EQ(GetProfileString("Recent File List", "File1"), "D");
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_app->RecentFiles(), (QStringList{ "D", "C", "B", "A" }));

    // Opening a catalogue by the command empties the list.
    UI()->QueueFileOpen(QDir(Path("db")).filePath("RiduVez.kdb"));
    Command(ID_CATALOG_OPEN);
    EXPECT_EQ(UI()->CountOf(CUiCall::FileOpen), 1);
    EXPECT_TRUE(m_app->RecentFiles().isEmpty());
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_FALSE(Enabled(ID_FILE_MRU_FIRST));
    // Cancel changes nothing.
    m_app->AddToRecentFileList("Y");
    Command(ID_CATALOG_OPEN);
    EXPECT_EQ(m_app->RecentFiles(), QStringList{ "Y" });
}

// A catalogue refused at Catalogue > Open catalogue changes nothing: the catalogue in use stays,
// with the recent jobs, and the user's profile and the machine settings written at the end are
// byte for byte those of a run without the refused opening. A catalogue refused for the jobs
// database beside it is refused after the catalogue in use was closed and opened again: there
// the window's layout may be stored anew, nothing else.
TEST_F(CommandsTest, ARefusedCatalogueOpeningChangesNothing)
{
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The profile without the window's layout (section [Boot]).
    const auto withoutLayout = [](const QByteArray& profile) {
        const qsizetype boot = profile.indexOf("[Boot]");
        const qsizetype next = profile.indexOf("\n[", boot + 1);
        return boot < 0 ? profile : profile.left(boot) + (next < 0 ? QByteArray() : profile.mid(next + 1));
    };
    const QByteArray catalogue = bytesOf(QDir(Path("db")).filePath("RiduVez.kdb"));
    ASSERT_GT(catalogue.size(), 40 * 4096);
    QByteArray damaged = catalogue;
    damaged.replace(20 * 4096, 4 * 4096, QByteArray(4 * 4096, 'x'));
    QDir(Dir()).mkpath("other");
    write("other/Damaged.kdb", damaged);
    write("other/NotCat.kdb", bytesOf(QDir(Path("db")).filePath("Jobs.mdb")));
    write("other/Noise.kdb", QByteArray(4096, 'x'));
    QDir(Dir()).mkpath("beside");
    write("beside/RiduVez.kdb", catalogue);
    write("beside/Jobs.mdb", QByteArray("Auftraege 2026\n").repeated(40));
    write("beside/Prod.mdb", bytesOf(QDir(Path("db")).filePath("Prod.mdb")));
    const struct {
        const char* file;
        const char* named;   // the file its refusal names
        QString reason;      // a text of its refusal
        bool layoutKept;
    } cases[] = {
        {"other/Damaged.kdb", "other/Damaged.kdb", _str(60150).section("%1", 0, 0), true},
        {"other/NotCat.kdb", "other/NotCat.kdb", _str(60910), true},
        {"other/Noise.kdb", "other/Noise.kdb", _str(61251).section("%1", 1), true},
        {"beside/RiduVez.kdb", "beside/Jobs.mdb", _str(61251).section("%1", 1), false},
    };
    const QStringList jobs{"D", "C", "B", "A"};
    const auto run = [&](const std::function<void()>& between) {
        if (!Start())
            return;
        for (auto it = jobs.crbegin(); it != jobs.crend(); ++it)
            m_app->AddToRecentFileList(*it);
        between();
        Stop();
    };
    // What a run writes at its end when nothing happened in it.
    run([] {});
    run([] {});
    const QByteArray profile = bytesOf(ProfileSettingsPath());
    const QByteArray machine = bytesOf(MachineSettingsPath());
    ASSERT_TRUE(profile.contains("File1 = D")) << profile.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        run([&] {
            UI()->Reset();
            UI()->SetSilent(true);
            UI()->QueueFileOpen(Path(c.file));
            Command(ID_CATALOG_OPEN);
            const QStringList boxes = Boxes();
            ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
            EXPECT_TRUE(boxes[0].contains(QDir::toNativeSeparators(Path(c.named))) && boxes[0].contains(c.reason))
                << boxes[0].toStdString();
            EXPECT_TRUE(GetCatalog().IsOpen());
            EXPECT_EQ(g_sDatabaseName, GetCatalogDatabaseName());
            EXPECT_EQ(QFileInfo(g_sDatabaseName).absolutePath(), Path("db"));
            EXPECT_EQ(m_app->RecentFiles(), jobs);
        });
        const QByteArray after = bytesOf(ProfileSettingsPath());
        if (c.layoutKept)
            EXPECT_EQ(after.toStdString(), profile.toStdString());
        else
            EXPECT_EQ(withoutLayout(after).toStdString(), withoutLayout(profile).toStdString());
        EXPECT_EQ(bytesOf(MachineSettingsPath()).toStdString(), machine.toStdString());
    }
}

TEST_F(CommandsTest, CommandLine)
{
    // A jobs database on the command line: used, nothing opened.
    QFile::copy(QDir(Path("db")).filePath("Jobs.mdb"), QDir(Path("db")).filePath("Other.mdb"));
    ASSERT_TRUE(Start({ "Other.mdb" }, [](CKestrinApp& a) { UseTestDocuments(a); }));
    EXPECT_EQ(g_sJobsDatabaseName, "Other.mdb");
    EXPECT_TRUE(m_app->JobTemplate()->GetDocuments().isEmpty());
    Stop();

    // With the database server in use the named jobs file is not opened: one message naming it,
    // and the jobs database stays the server's.
    WriteMachineInt("Database Server", "Use Server", 1);
    WriteMachineInt("Config", "Open Catalog", 0);
    ASSERT_TRUE(Start({ "Other.mdb" }, [](CKestrinApp& a) { UseTestDocuments(a); }));
    EXPECT_EQ(g_sJobsDatabaseName, "");
    EXPECT_EQ(GetJobsDatabaseName(), "server:jobs");
    ASSERT_EQ(Boxes(60729).size(), 1);
    EXPECT_TRUE(Boxes(60729)[0].endsWith("\nOther.mdb")) << qPrintable(Boxes(60729)[0]);
    Stop();
    WriteMachineInt("Database Server", "Use Server", 0);
    WriteMachineInt("Config", "Open Catalog", 1);
    UI()->Reset();
    UI()->SetSilent(true);

    // A job title opens; a file of another extension that exists does nothing.
    QFile xyz(Path("report.xyz"));
    ASSERT_TRUE(xyz.open(QIODevice::WriteOnly));
    xyz.close();
    ASSERT_TRUE(Start({ "Hall 3.OG", Path("report.xyz") }, [](CKestrinApp& a) { UseTestDocuments(a); }));
    ASSERT_EQ(m_app->JobTemplate()->GetDocuments().size(), 1);
    EXPECT_EQ(m_app->JobTemplate()->GetDocuments()[0]->GetTitle(), "Hall 3.OG");
    Stop();

    // A catalogue given on the command line that does not open leaves the configured one named
    // and in use.
    const QString configuredPath = GetMachineString("Config", "Catalog Database Path", QString());
    ASSERT_TRUE(Start({ "/srv/x/Cat.kdb" }));
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), configuredPath);
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Name", QString()), "RiduVez.kdb");
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
    EXPECT_TRUE(GetCatalog().IsOpen());
    Stop();

    // A relative name is made absolute before it is split.
    ASSERT_TRUE(Start());
    QDir::setCurrent(Path("db"));
    EXPECT_TRUE(m_app->OpenCatalog("RiduVez.kdb", true));
    EXPECT_EQ(GetMachineString("Config", "Catalog Database Path", QString()), Path("db"));
}

TEST_F(CommandsTest, SeamsSayNotAvailable)
{
    WriteMachineString("Probe", "Log", Path("probe.log"));
    for (const char* e : { "JobManager", "OnOrderList", "EditPlates" })
        WriteMachineString("Hooks", e, QString("Hostprobe, %1").arg(e));
    WriteMachineInt("Config", "Batch processing", 1);
    ASSERT_TRUE(Start());
    // The windows that fill these slots are tested on their own; here the slots are empty.
    m_app->Slots().jobManager = nullptr;
    m_app->Slots().orderList = nullptr;
    m_app->Slots().plateStock = nullptr;
    const struct { UINT id; } commands[] = { { ID_JOB_MANAGER }, { ID_ORDER_LIST }, { ID_EDIT_PLATES } };
    for (const auto& c : commands) {
        UI()->Reset();
        UI()->SetSilent(true);
        EXPECT_TRUE(Enabled(c.id)) << c.id;
        Command(c.id);
        const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        ASSERT_EQ(boxes.size(), 1) << c.id;
        EXPECT_EQ(boxes[0].text, FormatStr(60110, CommandPrompt(c.id))) << c.id;
    }
    EXPECT_EQ(ReadLines(Path("probe.log")), (QStringList{ "JobManager 0", "OnOrderList 0", "EditPlates 0" }));
    // The batch production has its dialog: it opens, and the command is off while it is open.
    UI()->Reset();
    Command(ID_BATCH_JOB);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    ASSERT_NE(Frame()->findChild<CBatchJobsDlg*>(), nullptr);
    EXPECT_FALSE(Enabled(ID_BATCH_JOB));
    Frame()->findChild<CBatchJobsDlg*>()->Press(IDCANCEL);
    // A hook that answers above 0 ends the command without a message.
    WriteMachineInt("Probe", "Result", 1);
    UI()->Reset();
    for (UINT id : { ID_JOB_MANAGER, ID_ORDER_LIST, ID_EDIT_PLATES })
        Command(id);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    // An installed slot runs instead.
    int shown = 0;
    m_app->Slots().orderList = [&] { ++shown; };
    WriteMachineInt("Probe", "Result", 0);
    Command(ID_ORDER_LIST);
    EXPECT_EQ(shown, 1);
}

TEST_F(CommandsTest, AboutBox)
{
    ASSERT_TRUE(Start());
    QStringList texts;
    CDialog::SetModalHandler([&](CDialog& dlg) {
        for (UINT id : { 1123u, 1122u, 1115u })
            texts << dlg.Control<QLabel>(id)->text();
        dlg.Press(CDialog::IDHELP);
        dlg.Press(IDOK);
    });
    Command(ID_APP_ABOUT);
    CDialog::SetModalHandler({});
    EXPECT_EQ(texts, (QStringList{ "Kestrin 3D Factory", _str(1015), _str(166) + " 1.109" }));
    EXPECT_TRUE(UI()->LastOf(CUiCall::Page).text.endsWith("Dialogs/About.htm") || GetErrorText().contains("About"));
}

TEST_F(CommandsTest, ColourSchemes)
{
    WriteProfileInt("Colors", "Scheme", 7);
    WriteProfileInt("Colors", "Background Dark", 0x123456);
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    EXPECT_EQ(m_app->ColorScheme(), 1000);
    EXPECT_EQ(g_clrBackground_Dark, 0x123456u);
    // A missing key keeps the colour in force.
    EXPECT_EQ(g_clrTextDimmed, 0x5263D6u);
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job"));
    doc->m_hints.clear();

    Command(ID_COLOR_FOREST);
    EXPECT_EQ(g_clrBackground_Dark, 0x005B00u);
    EXPECT_TRUE(doc->m_hints.contains(HINT_COLORS));
    for (UINT id : { ID_COLOR_FOREST, ID_COLOR_OCEAN, ID_COLOR_SUNSET, ID_COLOR_LAVENDER, ID_COLOR_MOCCA, ID_COLOR_CATALOG,
                     ID_COLOR_USER }) {
        int check = -1;
        EXPECT_TRUE(Enabled(id, &check)) << id;
        EXPECT_EQ(check, id == ID_COLOR_FOREST ? 1 : 0) << id;
    }
    // The demo has no "Color ..." attributes: Ocean's colours.
    Command(ID_COLOR_CATALOG);
    EXPECT_EQ(g_clrBackground_Dark, 0x800000u);
    EXPECT_EQ(g_clrTextHighlighted, 0x3D0CBEu);
    EXPECT_EQ(m_app->ColorScheme(), 1001);
    Stop();
    EXPECT_EQ(GetProfileInt("Colors", "Scheme", -1), 1001);

    WriteProfileInt("Colors", "Scheme", 7);
    ASSERT_TRUE(Start());
    Stop();
    EXPECT_EQ(GetProfileInt("Colors", "Scheme", -1), 1000);
}

TEST_F(CommandsTest, AutomaticSwitches)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job"));
    doc->m_ownUpdates.clear();
    const bool frame = g_bAutoFrame;
    int check = -1;
    EXPECT_TRUE(Enabled(ID_AUTO_FRAME, &check));
    EXPECT_EQ(check, frame ? 1 : 0);
    Command(ID_AUTO_FRAME);
    EXPECT_EQ(g_bAutoFrame, !frame);
    EXPECT_EQ(GetProfileInt("Program_Options", "136", -1), frame ? 0 : 1);
    EXPECT_EQ(doc->m_ownUpdates, QList<int>{ 226 });
    Command(ID_AUTO_POS);
    EXPECT_EQ(GetProfileInt("Program_Options", "133", -1), g_bAutoPos ? 1 : 0);
    Command(ID_AUTO_SIZE);
    EXPECT_EQ(GetProfileInt("Program_Options", "134", -1), g_bAutoSize ? 1 : 0);
    // Machine settings switch them off.
    WriteMachineInt("Config", "AutoSize", 0);
    EXPECT_FALSE(Enabled(ID_AUTO_SIZE));
    WriteMachineInt("Config", "Force AutoBoden", 1);
    EXPECT_FALSE(Enabled(ID_AUTO_BODEN));
}

} // namespace
