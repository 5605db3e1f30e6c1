// A new user's first production: every part of the demo catalogue, typed into a new job at its
// default sizes, is produced with the files the program ships (the demo catalogue and its parts'
// shape scripts, the demo plate stock) and the default options, by both demo production types.
#include "ShellTestEnv.h"
#include "host/Globals.h"
#include "jobs/JobsDatabase.h"
#include "platform/db/DbConnection.h"
#include "support/DemoJob.h"
#include "support/ProductionDriver.h"

class DemoProduction : public CShellTest {};

TEST_F(DemoProduction, EveryDemoPartAtItsDefaultSizesIsProduced)
{
    ASSERT_TRUE(Start());
    CDemoJob job;
    QString error;
    ASSERT_TRUE(MakeDemoJob(job, error)) << error.toStdString();
    ASSERT_GT(job.rows, 0);
    CDbConnection prod;
    OpenProdDatabase(prod);
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type);
        UI()->Reset();
        UI()->SetSilent(true);
        CProductionDriver driver;
        driver.failed = [](const QString& text) { ADD_FAILURE() << "production failed: " << text.toStdString(); };
        const CProductionResult run = driver.ProduceSheet(int(job.sheetID), type);
        EXPECT_EQ(run.failedRows, 0) << run.errors.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(run.finished) << Boxes().join(QLatin1Char('|')).toStdString();
        // Every row of the sheet is in the run, and every piece cut lies on a plate.
        EXPECT_EQ(prod.SelectValue("SELECT count(DISTINCT RowID) FROM Parts_Data WHERE ShopNo = ?", {run.shopNo}).toInt(),
                  job.rows);
        EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ? AND IdxBRN > 0 "
                                   "AND (PlateID IS NULL OR PlateID <= 0)",
                                   {run.shopNo})
                      .toInt(),
                  0);
        EXPECT_GT(prod.SelectValue("SELECT count(*) FROM Plates_Data WHERE ShopNo = ?", {run.shopNo}).toInt(), 0);
        // Produced again by the next type: the sheet's order is taken back first.
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        jobs.Execute("UPDATE Sheets SET Stat = 0, Ref = '' WHERE SheetID = ?", {qint64(job.sheetID)});
    }
    EXPECT_EQ(Stop(), 0);
}
