// The post-processing steps of a finished run (modules and allowed programs), starting programs
// without a shell, and the transaction rules of a run seen from outside: no transaction while
// control is outside the run, so the grid, a module, a program and another workstation can
// write between and during its steps.
#include "geometry/ProductionFixture.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"
#include "platform/RunProgram.h"

#include <QFileInfo>
#include <functional>
#include <thread>

namespace {

// A file that can't be opened gives an empty list, while an empty file gives one empty string.
// Only one closing newline is cut off, so blank lines before it still show up in a comparison.
QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}

// A headless back end that lets a test act while a box is up.
class CWatchUI : public CHeadlessUI {
public:
    // Runs before the base class answers the box, so it sees the state the run is in while the
    // question is still open. It may stay unset.
    std::function<void(const QString&)> onBox;
    int MessageBox(const QString& text, const QString& caption, UINT type) override
    {
        if (onBox)
            onBox(text);
        return CHeadlessUI::MessageBox(text, caption, type);
    }
};

} // namespace

class PostProcessing : public CProductionEngineTest {
protected:
    void SetUp() override
    {
        CProductionEngineTest::SetUp();
        // Without a description the straight duct and the end cap of sheet P would yield no
        // pieces, and the runs here would have nothing to cut.
        generator.SetDescription(kDuctAndCap);
    }
    void TearDown() override
    {
        // The environment belongs to the whole test program, so a dump path left set would reach
        // the programs started by later tests.
        qunsetenv("ARGDUMP_FILE");
        CProductionEngineTest::TearDown();
    }
    void SetPostProcessor(const QString& steps)
    {
        GetCatalog().GetDatabase()->Execute("UPDATE Fertigungsarten SET PostProcessor = ? WHERE FertigungsID = 1", {steps});
    }
    // A finished (or cancelled) run of sheet P with these steps; true when it finished.
    bool Produce(const QString& steps)
    {
        SetPostProcessor(steps);
        return driver.ProduceSheet(kSheetP, kType).finished;
    }
    QString ModulePath(const char* file) const { return QDir(BinDir()).filePath(QLatin1String(file)); }
    // The two counts cover the whole tables and not just number 1000, so a test that finished a
    // run must clean it fully before it asks this.
    bool Cancelled() { return !QFileInfo::exists(DataFile(1000, "BRN")) && Count("Parts_Data") == 0 && Count("ExtFiles") == 0; }
};

TEST_P(PostProcessing, ModuleStepsAndTheirResults)
{
    EXPECT_TRUE(Produce(""));
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 2);
    // The full clean also gives the shop number back. That is why the runs in the loop below can
    // expect 1000 again.
    GetFactory()->CleanProduction(1000, true);

    // The module's own name in any case, with or without ".dll".
    for (const char* name : {"Postprobe", "postprobe.dll", "POSTPROBE"}) {
        SCOPED_TRACE(name);
        // The value of the previous spelling would otherwise satisfy the check even if the module
        // had not run this time.
        RemoveMachineValue("Postprobe", "Info");
        ASSERT_TRUE(Produce(QStringLiteral("%1 info").arg(QLatin1String(name)))) << Boxes().join("|").toStdString();
        EXPECT_EQ(GetMachineString("Postprobe", "Info", ""), "1000,0,1,0");
        GetFactory()->CleanProduction(1000, true);
    }

    // A registered file stays registered; a module without Process counts as done.
    ASSERT_TRUE(Produce("Postprobe register B01, Hostprobe"));
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000 AND FilePath = ?", {DataFile(1000, "B01")}), 1);
    EXPECT_TRUE(QFileInfo::exists(DataFile(1000, "B01")));
}

TEST_P(PostProcessing, FailedStepStopsTheChainAndCancelsTheRun)
{
    // In the first case a second step follows the failing one. It would create 1000.B09, so the
    // missing file proves that the chain stopped.
    struct Case {
        const char* steps;
        QString box;
    } cases[] = {
        {"Postprobe fail boom, Postprobe register B09", RunCancelledText(FormatStr(1404, ModulePath("Postprobe.so"), "boom"))},
        {"Postbare", RunCancelledText(FormatStr(1404, ModulePath("Postbare.so"), "-- no error info. --"))},
        {"Postprobe throw bang", RunCancelledText(FormatStr(1253, ModulePath("Postprobe.so") + "\nbang"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        EXPECT_FALSE(Produce(c.steps));
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_EQ(box.text, c.box);
        // The box says that the run was cancelled.
        EXPECT_TRUE(box.text.endsWith("\n\n" + _str(60856))) << box.text.toStdString();
        EXPECT_EQ(box.caption, _str(1252));
        EXPECT_TRUE(Cancelled());
        EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "B09")));
        EXPECT_EQ(GetFactory()->GetShopNo(), -1);
    }
}

TEST_P(PostProcessing, NamesOutsideTheModuleRule)
{
    struct Case {
        const char* steps;
        bool module;   // 1404 from the module rule, else 60121 for a program not allowed
    } cases[] = {
        {"../Postprobe ok", true}, {"a/b.dll", true}, {"x.dll.exe", true}, {"Post probe", false}, {"Postprobe.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Forgets the boxes of the previous case, so that the last box read below belongs to this
        // one.
        UI()->Reset();
        UI()->SetSilent(true);
        EXPECT_FALSE(Produce(c.steps));
        const QString text = UI()->LastOf(CUiCall::Box).text;
        if (c.module) {
            // Only the first ten characters are compared, because the text goes on with the
            // module's path and the reason, which this case leaves open.
            EXPECT_TRUE(text.startsWith(FormatStr(1404, "", "").left(10))) << text.toStdString();
            EXPECT_FALSE(text.contains("Postprobe.so")) << text.toStdString();   // nothing was loaded
        } else {
            // The program is the word before the first blank: "Post probe" is refused as "Post",
            // and "Postprobe.exe" under its full name.
            const QString program = QString::fromLatin1(c.steps).section(' ', 0, 0);
            EXPECT_EQ(text, RunCancelledText(FormatStr(60121, program)));
        }
        EXPECT_TRUE(Cancelled());
    }
}

TEST_P(PostProcessing, ProgramStepsRunOnlyWhenAllowedAndWithoutAShell)
{
    // If replaced text were searched for placeholders again, the %1 in the folder's name would
    // turn into 1000 and the comparison of the arguments would fail.
    const QString folder = Path("data %1 here");   // a blank and a placeholder in the folder
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteMachineString("Config", "Data Path", folder);
    WriteMachineInt("Config", "Wait For Process", -1);
    const QString dump = Path("args.txt");
    qputenv("ARGDUMP_FILE", dump.toUtf8());
    // The quotes keep the folder together as one argument despite its blanks. A shell would end
    // the command at the semicolon, whereas here ";rm" must arrive as plain text. %5 has no value
    // and stays as written.
    const QString step = QStringLiteral("argdump %1 \"%2\" ;rm x %3 %4 %5");

    EXPECT_FALSE(Produce(step));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, RunCancelledText(FormatStr(60121, "argdump")));
    EXPECT_FALSE(QFileInfo::exists(dump));

    // The list is separated by commas, and an entry may have a blank before it and quotes around
    // it.
    WriteMachineString("PostProcess", "Programs", "sqlite3, \"argdump\"");
    ASSERT_TRUE(Produce(step)) << Boxes().join("|").toStdString();
    EXPECT_EQ(ReadLines(dump), (QStringList{"1000", folder, ";rm", "x", BinDir(), Dir(), "%5"}));
}

TEST_P(PostProcessing, ProgramLookupWorkingFolderFirst)
{
    const QString folder = Path("wd");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = folder + "/sqlite3";
    {
        // The script takes the name of a program that may also be on the search path, so finding
        // this one shows that the working folder comes first.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$@\" > \"$ARGDUMP_FILE\"\n");
        // The file must be closed before it is started: Linux refuses to execute a file that is
        // still open for writing.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    const QString onPath = FindProgram("sh");
    ASSERT_FALSE(onPath.isEmpty());
    g_sWorkingDir = folder;
    EXPECT_EQ(FindProgram("sqlite3"), script);
    const QString dump = Path("out.txt");
    qputenv("ARGDUMP_FILE", dump.toUtf8());
    ASSERT_TRUE(RunProgram("sqlite3", {"a;b", "$HOME"}, QString(), -1));
    // The script itself is run by sh, yet "$HOME" arrives unexpanded and "a;b" in one piece, so no
    // shell has read the arguments on their way to it.
    EXPECT_EQ(ReadLines(dump), QStringList{"a;b $HOME"});
    EXPECT_FALSE(RunProgram("no-such-program-here", {}, QString(), -1));
    // The working folder holds no "sh", so the lookup goes on to the place found before the folder
    // was changed.
    EXPECT_EQ(FindProgram("sh"), onPath);
    g_sWorkingDir = BinDir();
}

// ---------------------------------------------------------------------------------------
// Transactions

TEST_P(PostProcessing, NoTransactionOutsideTheRun)
{
    KESTRIN_FILE_ONLY("its outside writer is the sqlite3 program on the production file");
    // The grid writes the row's position between rows, as it writes its fields.
    QVector<int> depths;
    int position = 0;
    // The callback opens its own record set on the row just generated and updates it, as a grid
    // would. An open transaction of the run would show up in the depth noted first.
    driver.afterRow = [&](int rowId, bool) {
        depths << SessionDepth();
        CSheetDataSet rows;
        rows.m_strFilter = "RowID = ?";
        rows.m_params = {rowId};
        rows.Open(CDbRecordset::dbOpenDynaset);
        rows.Edit();
        rows.SetFieldValue("LfdPos", ++position);
        rows.Update();
    };
    CWatchUI ui;
    QVector<int> boxDepths;
    ui.onBox = [&](const QString&) { boxDepths << SessionDepth(); };
    ui.SetSilent(true);
    SetUI(&ui);
    WriteMachineString("PostProcess", "Programs", "sqlite3");
    WriteMachineInt("Config", "Wait For Process", -1);
    const bool finished =
        Produce("Postprobe info, sqlite3 %4/Prod.mdb \"INSERT INTO Aux_Data (ShopNo) VALUES (%1)\"");
    driver.quiet = false;
    // The back end is a local object, so it is taken out before the assertion below can leave the
    // test and destroy it.
    SetUI(nullptr);
    ASSERT_TRUE(finished) << ui.LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(depths, (QVector<int>{0, 0, 0}));
    // The callback numbers the three rows 1, 2 and 3, so a row whose update was lost would still
    // fail the condition.
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Sheet_Data WHERE SheetID = ? AND LfdPos > 0", {kSheetP}).toInt(), 3);
    EXPECT_EQ(GetMachineString("Postprobe", "Info", ""), "1000,0,1,0");
    EXPECT_EQ(Count("Aux_Data", "ShopNo = 1000"), 1);   // the program could write: no lock held
    for (int d : hookDepths)
        EXPECT_EQ(d, 0);
    for (int d : boxDepths)
        EXPECT_EQ(d, 0);
    EXPECT_EQ(SessionDepth(), 0);
}

TEST_P(PostProcessing, AnotherWorkstationWritesWhileAQuestionIsOpen)
{
    // With only 1.25 mm left in stock, a row of 1.00 mm can't be served, and the run has to ask
    // about the next thickness. That question is the moment the test needs.
    Exec("DELETE FROM Plates WHERE MaterialID = 1");
    Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.25, 3000, 1500, 20)");
    g_nAutoSplit = SPLIT_VERTICAL;
    CWatchUI ui;
    ui.SetSilent(true);
    ui.QueueAnswer(IDOK);
    QStringList written;
    // Stays -1 if the expected question never comes up, so the check for 0 also proves that it
    // did.
    int depth = -1;
    ui.onBox = [&](const QString& text) {
        if (!text.startsWith(FormatStr(10118, "Stahl verzinkt", "1.00", "1.25").left(20)))
            return;
        depth = SessionDepth();
        // Another thread has a database session of its own, as another workstation would.
        std::thread other([&] {
            // An exception that left the thread would end the whole test program, so its text goes
            // into the list and shows up in the comparison.
            try {
                CDbConnection prod;
                OpenProdDatabase(prod);
                prod.Execute("INSERT INTO Aux_Data (ShopNo) VALUES (77)");
                written << "prod";
                CDbConnection jobs;
                OpenJobsDatabase(jobs);
                jobs.Execute("UPDATE Jobs SET Bemerkung = 'other workstation' WHERE JobID = 1000001");
                written << "jobs";
            } catch (const CDbException& e) {
                written << e.Text();
            }
        });
        // Waiting here keeps the question open until both writes are done, and the thread uses
        // local variables by reference, so it must end before they do.
        other.join();
    };
    SetUI(&ui);
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    const bool ok = GetFactory()->GenerateShapes(kRowP1);
    SetUI(nullptr);
    EXPECT_TRUE(ok) << g_sLastError.toStdString();
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(written, (QStringList{"prod", "jobs"}));
    EXPECT_EQ(Count("Aux_Data", "ShopNo = 77"), 1);
}

KESTRIN_DB_ENGINES(PostProcessing);
