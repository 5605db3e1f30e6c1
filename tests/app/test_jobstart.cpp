// Jobs through the program's own start-up: the services and providers the start-up installs give
// a new job and a new sheet the catalogue's defaults, and a produced row its accessories.
#include "ShellTestEnv.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "support/DescribedShapeGenerator.h"

class JobStart : public CShellTest {};

TEST_F(JobStart, NewJobsTakeTheCataloguesDefaultsAndProducedRowsTheirAccessories)
{
    m_bShow = false;
    ASSERT_TRUE(Start());
    CJobDoc* doc = new CJobDoc;
    m_app->JobTemplate()->AddDocument(doc);
    UI()->QueueInput("Halle 3");
    ASSERT_TRUE(doc->OnNewDocument());
    ASSERT_TRUE(doc->AppendSheet("Second"));
    CDbConnection jobs;
    OpenJobsDatabase(jobs);
    const CDbRows sheets = jobs.Select("SELECT DruckStufeID, DichtheitsklassenID, LeitblechID, MaterialID, Sheet_Title FROM Sheets "
                                       "WHERE JobID = ? ORDER BY SheetID", {int(doc->GetJobID())});
    ASSERT_EQ(sheets.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sheets.Value(i, 0).toInt(), 1);
        EXPECT_EQ(sheets.Value(i, 1).toInt(), 2);
        EXPECT_EQ(sheets.Value(i, 2).toInt(), 1);
        EXPECT_EQ(sheets.Value(i, 3).toInt(), 1);
    }
    EXPECT_EQ(sheets.Value(1, 4).toString(), "Second");
    EXPECT_EQ(jobs.SelectValue("SELECT AufmassID FROM Jobs WHERE JobID = ?", {int(doc->GetJobID())}).toInt(), 1);
    EXPECT_EQ(m_app->IsDocumentOpen("halle 3"), doc);

    // A straight duct typed into the first sheet and produced: its accessories are written.
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->StartEdit(SC_TEILEID, 0));
    ASSERT_TRUE(s->FinishEdit("100", false, CGridCore::MoveRight));
    ASSERT_TRUE(s->StartEdit(SC_M1 + 2, 0));
    ASSERT_TRUE(s->FinishEdit("1000", false, CGridCore::MoveNone));
    s->GotoRow(1);
    ASSERT_EQ(s->GetStatus(RS_PENDING | RS_FAILED, 0), false);
    CDescribedShapeGenerator generator("[1]\npiece1 = Wall, 2*(A+B)+40, L\n");
    SetShapeGenerator(&generator);
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    SetShapeGenerator(nullptr);
    const int shop = jobs.SelectValue("SELECT Ref FROM Sheets WHERE SheetID = ?", {s->GetCurrentSheetID()}).toInt();
    ASSERT_GT(shop, 0) << Boxes().join("|").toStdString();
    CDbConnection prod;
    OpenProdDatabase(prod);
    EXPECT_EQ(prod.SelectValue("SELECT count(*) FROM Accessory_Data WHERE ShopNo = ?", {shop}).toInt(), 2);
    GetHeadlessSheetDialogs()->Reset();
    EXPECT_EQ(Stop(), 0);
}
