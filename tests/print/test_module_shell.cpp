// The print-module shell as the host meets it: Printprobe.so loaded by name, its six exports
// resolved and called as host/PrintModule.h declares them.
#include "CutFixtures.h"
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "host/HostHelpers.h"
#include "host/PrintModule.h"
#include "host/PrintRun.h"
#include "catalog/CatalogBuild.h"
#include "platform/DrawSurface.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"

#include <QFile>

namespace {

// Loads Printprobe before each test and resolves its exports into function pointers, which the
// tests call through the helpers or directly. SetUp resets the run's globals and sets the log path
// before loading. TearDown has the module delete its jobs before unloading it, because the
// pointers lead into the module's code. A test that unloads the module itself must call Load again
// before it uses a pointer.
class ModuleShell : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ResetPrintRun();
        WriteMachineString("Probe", "Log", Path("probe.log"));
        Load();
    }
    void TearDown() override
    {
        // As the host's last print library of the module lets go.
        if (exitModule)
            exitModule();
        module.Unload();
        ResetPrintRun();
        CTestEnv::TearDown();
    }
    void Load()
    {
        // A failed assertion here is fatal inside SetUp, so gtest skips the test body but still
        // runs TearDown; that is why TearDown checks exitModule for null.
        ASSERT_TRUE(module.Load("Printprobe.dll", BinDir())) << module.ErrorText().toStdString();
        version = module.ResolveAs<PRINT_GETDLLVERSION>("GetDllVersion");
        init = module.ResolveAs<PRINT_INITLIBRARY>("InitLibrary");
        errString = module.ResolveAs<PRINT_GETERRSTRING>("GetErrString");
        pages = module.ResolveAs<PRINT_GETPAGES>("GetPages");
        printPage = module.ResolveAs<PRINT_PRINTPAGE>("PrintPage");
        exitModule = module.ResolveAs<PRINT_EXITMODULE>("ExitModule");
        ASSERT_TRUE(version && init && errString && pages && printPage && exitModule);
    }
    // Returns the job's number, counted from 0 and used by pages and printPage, or -1 when the
    // set-up fails. jobID is a separate value that shows up in the page text and the log.
    int Init(const QString& params, qint32 jobID = 5, CDbRecordset* rows = nullptr)
    {
        return init(&params, jobID, 11, 4711, rows, nullptr);
    }
    QString Error()
    {
        // The marker tells an export that wrote an empty text from one that left the string alone.
        QString text = QStringLiteral("<untouched>");
        errString(&text);
        return text;
    }
    // The texts a page shows.
    QStringList Page(int job, int page)
    {
        CRecordingSurface dc;
        // A4 in tenths of a millimetre, with y running negative down the page.
        const KRect area{0, 0, 2100, -2970};
        EXPECT_EQ(printPage(job, &dc, page, &area), 1) << Error().toStdString();
        QStringList texts;
        for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
            texts << c.text;
        return texts;
    }
    QStringList Log() const
    {
        QFile f(Path("probe.log"));
        // A log not yet written reads as an empty list; skipping empty parts drops the piece after
        // the last newline.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }

    CModule module;
    PRINT_GETDLLVERSION version = nullptr;
    PRINT_INITLIBRARY init = nullptr;
    PRINT_GETERRSTRING errString = nullptr;
    PRINT_GETPAGES pages = nullptr;
    PRINT_PRINTPAGE printPage = nullptr;
    PRINT_EXITMODULE exitModule = nullptr;
};

} // namespace

TEST_F(ModuleShell, ErrorTextsOfTheSetUp)
{
    EXPECT_EQ(version(), 300);
    EXPECT_EQ(Init("#3 /&\"Hall 4\""), 0);
    EXPECT_EQ(Error(), "");
    // /e makes the set-up fail with the text that follows it. The first GetErrString hands that
    // text over and clears it, so the second reads empty.
    EXPECT_EQ(Init("#2 /eBad"), -1);
    EXPECT_EQ(Error(), "Bad");
    EXPECT_EQ(Error(), "");
    // Unknown jobs: nothing, and no error text.
    CRecordingSurface dc;
    const KRect area{0, 0, 2100, -2970};
    EXPECT_EQ(pages(-1), 0);
    EXPECT_EQ(pages(1), 0);
    EXPECT_EQ(printPage(-1, &dc, 1, &area), 0);
    // Job 0 does exist; here the missing surface alone gives 0, again without an error text.
    EXPECT_EQ(printPage(0, nullptr, 1, &area), 0);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(pages(0), 3);
    EXPECT_EQ(Error(), "");
    errString(nullptr);   // harmless
}

TEST_F(ModuleShell, EachJobKeepsItsOwnNumbers)
{
    EXPECT_EQ(Init("#3 /&\"First\"", 5), 0);
    EXPECT_EQ(Init("#2 /&\"Second\"", 7), 1);
    // The run's numbers are globals shared with the module, so both jobs print 4/5, while title,
    // job id and page count stay with each job.
    g_nPrintPage = 4;
    g_nPrintPages = 5;
    EXPECT_EQ(Page(0, 2), QStringList{"PROBE Printprobe.so First job 5 page 2/3 run 4/5"});
    EXPECT_EQ(Page(1, 1), QStringList{"PROBE Printprobe.so Second job 7 page 1/2 run 4/5"});
}

TEST_F(ModuleShell, FailingAndThrowingPages)
{
    // /f2 makes page 2 fail and /x3 makes page 3 throw. The exception must not cross the export:
    // it becomes a 0 and an error text, and page 4 still prints.
    ASSERT_EQ(Init("#4 /f2 /x3"), 0);
    CRecordingSurface dc;
    const KRect area{0, 0, 2100, -2970};
    EXPECT_EQ(printPage(0, &dc, 2, &area), 0);
    EXPECT_EQ(Error(), "Probe page 2 failed");
    EXPECT_EQ(printPage(0, &dc, 3, &area), 0);
    EXPECT_EQ(Error(), "Probe page 3 threw");
    EXPECT_EQ(printPage(0, &dc, 4, &area), 1);
    EXPECT_EQ(Error(), "");
}

TEST_F(ModuleShell, RowsOpenedByTheModuleAndDatabaseFailures)
{
    QString error;
    ASSERT_TRUE(KdbCreateDatabase(Path("Jobs.mdb"), QStringLiteral(KESTRIN_SOURCE_DIR) + "/data/schema/jobs.sql", false,
                                  false, error))
        << error.toStdString();
    CDbConnection db;
    db.Open(Path("Jobs.mdb"), true);
    {
        CDbConnection writer;
        writer.Open(Path("Jobs.mdb"));
        writer.Execute("INSERT INTO Sheet_Data (TeileID, Label, SheetID, RowID) VALUES (1, 'a', 1, 1)");
        writer.Execute("INSERT INTO Sheet_Data (TeileID, Label, SheetID, RowID) VALUES (2, 'b', 1, 2)");
    }
    CDbRecordset rows(&db);
    ASSERT_EQ(Init("#1 /r", 5, &rows), 0) << Error().toStdString();
    EXPECT_TRUE(rows.IsOpen());
    // The first text is the PROBE line, the second the row count: 2 for the two inserts. value(1)
    // yields an empty string if the line is missing.
    EXPECT_EQ(Page(0, 1).value(1), "ROWS 2");

    // A database error while the job is set up becomes the error text.
    CDbConnection other;
    CDbConnection::Create(Path("empty.mdb"));
    other.Open(Path("empty.mdb"), true);
    CDbRecordset broken(&other);
    // The empty database has no tables to read.
    EXPECT_EQ(Init("#1 /r", 5, &broken), -1);
    EXPECT_FALSE(Error().isEmpty());
    EXPECT_EQ(Error(), "");
}

TEST_F(ModuleShell, BarcodeAndPlateItemsOnAPage)
{
    cutfixtures::WriteRun(Dir(), 4711);
    WriteMachineString("Config", "Data Path", Dir());
    ASSERT_EQ(Init("#1 /b Code128,4711-0012 /l4711,1,800,600"), 0);
    CRecordingSurface dc;
    const KRect area{0, 0, 2100, -2970};
    ASSERT_EQ(printPage(0, &dc, 1, &area), 1);
    EXPECT_GT(dc.CallsOf(CRecordingSurface::PolygonCall).size(), 20);   // the bars and the plate
    EXPECT_GT(dc.CallsOf(CRecordingSurface::LineCall).size(), 10);      // the parts
    // Each mapping an item pushes has to be popped again, or whatever is drawn next would be
    // displaced.
    EXPECT_EQ(dc.MappingDepth(), 0);
}

TEST_F(ModuleShell, VersionFromTheMachineSettings)
{
    // Written after SetUp loaded the module, so the setting is read at the call, not at load time.
    WriteMachineString("Probe", "Version", "299");
    EXPECT_EQ(version(), 299);
}

TEST_F(ModuleShell, ExitModuleDeletesTheJobsLastFirst)
{
    ASSERT_EQ(Init("#1", 5), 0);
    ASSERT_EQ(Init("#1", 7), 1);
    // The failed job gets no init line and no number, yet its delete is logged, ahead of those of
    // the two kept jobs.
    EXPECT_EQ(Init("/eNo", 9), -1);
    exitModule();
    EXPECT_EQ(Log(), (QStringList{"init 5", "init 7", "delete 9", "delete 7", "delete 5"}));

    // The module stays loaded and goes on with an empty table, also after it was let go.
    EXPECT_EQ(pages(0), 0);
    module.Unload();
    Load();
    // Numbering starts again at 0 after the reload.
    ASSERT_EQ(Init("#2", 6), 0);
    exitModule();
    EXPECT_EQ(Log().last(), "delete 6");
}
