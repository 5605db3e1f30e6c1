// The road of one row edit, headless: a part typed into the empty row, its sizes, the row left,
// and what the files, the views, the catalogue bar and the totals show afterwards.
#include "SheetTestEnv.h"

class SheetRoad : public CSheetTest {};

TEST_F(SheetRoad, APartTypedIntoTheEmptyRowIsCheckedMeasuredAndWritten)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CRecordingView* view = Watch(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetCurrentSheetID(), kS1);
    ASSERT_FALSE(s->IsReadOnly());
    const long row = s->GetLastRow() + 1;
    ASSERT_EQ(row, 5);
    const qint64 counter = NextRowCounter();
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});

    // 1: the part and Tab: one record with a drawn RowID; the cursor on M1.
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 1);
    EXPECT_EQ(NextRowCounter(), counter + 1);
    const long rowId = s->GetRowID(row);
    EXPECT_EQ(rowId, 3000000 + counter);
    EXPECT_EQ(RowField(int(rowId), "SheetID").toInt(), kS1);
    EXPECT_EQ(s->GetCurrentRow(), row);
    EXPECT_EQ(s->GetCurrentCol(), SC_M1);

    // 2: the defaults, the rules' frames and thickness, the area; all checks still pending.
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row), "1");
    EXPECT_EQ(s->QuickGetText(SC_M1, row), "500");
    EXPECT_EQ(s->QuickGetText(SC_M1 + 1, row), "300");
    EXPECT_EQ(s->QuickGetText(SC_M1 + 2, row), "1500");
    for (int c = SC_M1; c < SC_M1 + 3; ++c)
        EXPECT_TRUE(s->Column(c).defaultValue) << c;
    EXPECT_EQ(s->QuickGetText(SC_V1, row), "1");
    EXPECT_EQ(s->QuickGetText(SC_V2, row), "1");
    EXPECT_EQ(s->QuickGetText(SC_V3, row), "x");
    EXPECT_EQ(s->QuickGetText(SC_THICKNESS, row), "0.60");
    EXPECT_EQ(s->QuickGetText(SC_AREA, row), "2.400000");
    EXPECT_EQ(s->QuickGetText(SC_UNITS, row), QString::fromUtf8("m² (K1)"));
    EXPECT_EQ(s->QuickGetText(SC_STATUS, row), "15");
    s->SaveChanges();
    EXPECT_EQ(RowField(int(rowId), "Amount").toInt(), 1);
    EXPECT_EQ(RowField(int(rowId), "M3").toString(), "1500");
    EXPECT_EQ(RowField(int(rowId), "V3ID").toString(), "x");
    EXPECT_DOUBLE_EQ(RowField(int(rowId), "Thickness").toDouble(), 0.6);
    EXPECT_DOUBLE_EQ(RowField(int(rowId), "Area").toDouble(), 2.4);
    EXPECT_EQ(RowField(int(rowId), "Status").toInt(), 0x0F);

    // 3: the length typed, the row left.
    view->hints.clear();
    bar.shown.clear();
    ASSERT_TRUE(Type(s, SC_M1 + 2, row, "1000", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(0));
    EXPECT_EQ(s->GetCurrentRow(), 0);
    EXPECT_DOUBLE_EQ(RowField(int(rowId), "Area").toDouble(), 1.6);
    EXPECT_EQ(RowField(int(rowId), "Units").toString(), QString::fromUtf8("m² (K1)"));
    EXPECT_EQ(RowField(int(rowId), "Status").toInt(), 0);
    EXPECT_EQ(RowField(int(rowId), "SumType").toInt(), 1);
    EXPECT_EQ(RowField(int(rowId), "AbrechTyp").toInt(), 1);
    EXPECT_EQ(RowField(int(rowId), "AbrechGruppe").toInt(), 1);

    // 4: the sheet's totals follow; the views heard of the row.
    ExpectTotalsMatchRows(kS1);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 8.8 + 1.6, 1e-5);
    EXPECT_TRUE(view->hints.contains(10010));

    // 5: the catalogue bar was told of the part with the row's values.
    bool shownWithValues = false;
    for (const auto& shown : bar.shown)
        shownWithValues = shownWithValues || (shown.part == 1 && shown.values.startsWith("1,500,300,1000"));
    EXPECT_TRUE(shownWithValues);
}

TEST_F(SheetRoad, JobTotalsWaitForTheStaleSheet)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    doc->SumTotals(false);
    EXPECT_EQ(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), -1);
    EXPECT_EQ(Value("SELECT qmForm FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), -1);
    // Showing S2 recalculates it; then the job's totals are the sums of the sheets' totals.
    doc->GetCurrentSheet()->SetCurrentSheet(kS2);
    EXPECT_EQ(Value("SELECT Signature FROM Sheets WHERE SheetID = ?", {kS2}).toInt(), 7);
    ExpectTotalsMatchRows(kS2);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS2}).toDouble(), 2.4, 1e-5);
    doc->SumTotals(false);
    const double kanal = Value("SELECT sum(qmKanal) FROM Sheets WHERE JobID = ?", {kJob}).toDouble();
    const double form = Value("SELECT sum(qmForm) FROM Sheets WHERE JobID = ?", {kJob}).toDouble();
    EXPECT_NEAR(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), kanal, 1e-9);
    EXPECT_NEAR(Value("SELECT qmForm FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), form, 1e-9);
}
