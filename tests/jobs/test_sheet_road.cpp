// The road of one row edit, headless: a part typed into the empty row, its sizes, the row left,
// and what the files, the views, the catalogue bar and the totals show afterwards.
#include "SheetTestEnv.h"

// Adds nothing to CSheetEngineTest; the own name gives these tests a suite that the last line can
// instantiate by itself. Grid rows count from 0: S1 opens with rows 0 to 4 filled, so new parts go
// into row 5. RowID 3000101 is row 0, 3000102 row 1 and 3000104 row 3.
class SheetRoad : public CSheetEngineTest {};

TEST_P(SheetRoad, APartTypedIntoTheEmptyRowIsCheckedMeasuredAndWritten)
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
    // Both values are read before anything is typed, because typing the part draws the next RowID
    // and inserts the record at once.
    const qint64 counter = NextRowCounter();
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});

    // 1: the part and Tab: one record with a drawn RowID; the cursor on M1.
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 1);
    EXPECT_EQ(NextRowCounter(), counter + 1);
    const long rowId = s->GetRowID(row);
    // The counter's value from before the edit becomes the number: with a counter of 7 the new
    // RowID would be 3000007.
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
    // Twice the sum of the two sides times the length, in metres: 2 * (0.5 + 0.3) * 1.5 = 2.4.
    EXPECT_EQ(s->QuickGetText(SC_AREA, row), "2.400000");
    EXPECT_EQ(s->QuickGetText(SC_UNITS, row), QString::fromUtf8("m² (K1)"));
    // 15 is 0x0F, the four low status bits. They stay set while the cursor is in the row and are
    // worked off when it is left.
    EXPECT_EQ(s->QuickGetText(SC_STATUS, row), "15");
    // The cells above are read from the grid, the fields below from the database, so the row is
    // saved in between.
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
    // MoveNone keeps the cursor in the cell, so that GotoRow is the call that leaves the row and
    // runs its checks.
    ASSERT_TRUE(Type(s, SC_M1 + 2, row, "1000", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(0));
    EXPECT_EQ(s->GetCurrentRow(), 0);
    // With the length down from 1500 to 1000 the area is 2 * (0.5 + 0.3) * 1.0 = 1.6.
    EXPECT_DOUBLE_EQ(RowField(int(rowId), "Area").toDouble(), 1.6);
    EXPECT_EQ(RowField(int(rowId), "Units").toString(), QString::fromUtf8("m² (K1)"));
    EXPECT_EQ(RowField(int(rowId), "Status").toInt(), 0);
    EXPECT_EQ(RowField(int(rowId), "SumType").toInt(), 1);
    EXPECT_EQ(RowField(int(rowId), "AbrechTyp").toInt(), 1);
    EXPECT_EQ(RowField(int(rowId), "AbrechGruppe").toInt(), 1);

    // 4: the sheet's totals follow; the views heard of the row.
    ExpectTotalsMatchRows(kS1);
    // The five rows already in S1 bring 8.8 and the new one 1.6, together 10.4.
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 8.8 + 1.6, 1e-5);
    EXPECT_TRUE(view->hints.contains(HINT_ROW_CHANGED));

    // 5: the catalogue bar was told of the part with the row's values.
    bool shownWithValues = false;
    // One matching entry is enough, whatever else the bar was shown. The values begin with the
    // amount and then M1 to M3; the part typed as "100" has the number 1 here.
    for (const auto& shown : bar.shown)
        shownWithValues = shownWithValues || (shown.part == 1 && shown.values.startsWith("1,500,300,1000"));
    EXPECT_TRUE(shownWithValues);
}

TEST_P(SheetRoad, JobTotalsWaitForTheStaleSheet)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    doc->SumTotals(false);
    // While S2 is stale the job's totals read -1 and not the sum of the sheets that are ready, so
    // a partial sum cannot be taken for the whole.
    EXPECT_EQ(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), -1);
    EXPECT_EQ(Value("SELECT qmForm FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), -1);
    // Showing S2 recalculates it; then the job's totals are the sums of the sheets' totals.
    doc->GetCurrentSheet()->SetCurrentSheet(kS2);
    EXPECT_EQ(Value("SELECT Signature FROM Sheets WHERE SheetID = ?", {kS2}).toInt(), 7);
    ExpectTotalsMatchRows(kS2);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS2}).toDouble(), 2.4, 1e-5);
    // The same call as before now yields real sums, because S2 has been recalculated in between.
    doc->SumTotals(false);
    const double kanal = Value("SELECT sum(qmKanal) FROM Sheets WHERE JobID = ?", {kJob}).toDouble();
    const double form = Value("SELECT sum(qmForm) FROM Sheets WHERE JobID = ?", {kJob}).toDouble();
    EXPECT_NEAR(Value("SELECT qmKanal FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), kanal, 1e-9);
    EXPECT_NEAR(Value("SELECT qmForm FROM Jobs WHERE JobID = ?", {kJob}).toDouble(), form, 1e-9);
}

// --- the edit road, in the grid kit's order -----------------------------------------------------

TEST_P(SheetRoad, TypedTextsAreVettedEvaluatedAndStored)
{
    // accepted is the expected result of Type; stored is the cell's text afterwards. A refused
    // text leaves the old one, 500 in M1 or 1 in the amount. The amount is whole, so 12.5 becomes
    // 12; a measurement with a fraction is shown with two decimals, so 12.5 becomes 12.50 while 12
    // stays 12.
    struct Case {
        int col;
        const char* typed;
        bool accepted;
        const char* stored;
    } cases[] = {
        {SC_M1, "100+25", true, "125"},
        {SC_AMOUNT, "12.5", true, "12"},
        {SC_M1, "12.5", true, "12.50"},
        {SC_M1, "12", true, "12"},
        {SC_M1, "12,5", true, "12.50"},     // a decimal comma, as a German user types it
        {SC_AMOUNT, "3,0", true, "3"},
        {SC_M1, "1a", false, "500"},        // the letter is refused as it is typed
        {SC_AMOUNT, "40000", false, "1"},   // outside the 16-bit amount
        {SC_M1, "(3", false, "500"},        // no expression: the edit stays open
    };
    for (const Case& c : cases) {
        // Each case starts from fresh data, since an accepted text would otherwise be the old
        // value of the next case.
        MakeJobs();
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        UI()->Reset();
        UI()->SetSilent(true);
        EXPECT_EQ(Type(s, c.col, 0, QString::fromLatin1(c.typed), CGridCore::MoveNone), c.accepted) << c.typed;
        // A refused text can leave the edit open. The true cancels it, as Esc would, and the cell
        // must then show its old text again.
        if (s->IsEditing())
            s->FinishEdit(QString(), true);
        EXPECT_EQ(s->QuickGetText(c.col, 0), QLatin1String(c.stored)) << c.typed;
        // 40000 lies above 32767, and the message has to name the typed text and both limits. The
        // other refusals are not checked for a message.
        if (QLatin1String(c.typed) == QLatin1String("40000"))
            EXPECT_TRUE(Errors().join("|").contains(FormatStr(60130, "40000", -32768, 32767))) << Errors().join("|").toStdString();
        delete doc;
        docs.clear();
    }
}

TEST_P(SheetRoad, EditedMeasurementsMarkTheChecksTheSheetNeeds)
{
    // Status bit 0x1 is set in all three cases. Bit 0x2 comes with the job's AufmassID and bit 0x4
    // with the sheet's DruckStufeID: both give 0x7, the first alone 0x3, neither 0x1.
    struct Case {
        const char* setup;
        UINT status;
    } cases[] = {
        {"", 0x7},                                                             // sum type and rules
        {"UPDATE Jobs SET AufmassID = 0 WHERE JobID = 3000001;"
         "UPDATE Sheets SET DruckStufeID = 0 WHERE SheetID = 3000001", 0x1},   // neither
        {"UPDATE Sheets SET DruckStufeID = 0 WHERE SheetID = 3000001", 0x3},   // a sum type, no rules
    };
    for (const Case& c : cases) {
        MakeJobs(QString::fromLatin1(c.setup) + ";");
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        // The cursor must stay in row 0: leaving the row would carry out the checks and clear the
        // bits that are compared next.
        ASSERT_TRUE(Type(s, SC_M1, 0, "100+25", CGridCore::MoveNone));
        EXPECT_EQ(s->QuickGetText(SC_STATUS, 0).toUInt(), c.status) << c.setup;
        delete doc;
        docs.clear();
    }
}

TEST_P(SheetRoad, AnUnknownAliasIsKeptAsAnUnknownPart)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "999"));
    // The stored text is the part number -1; only OnGetCell turns it into the "?" the user sees.
    EXPECT_EQ(s->QuickGetText(SC_TEILEID, row), "-1");
    CGridCell cell;
    s->OnGetCell(SC_TEILEID, row, &cell);
    EXPECT_EQ(cell.text, "?");
    EXPECT_TRUE(Errors().contains(FormatStr(1038, "999")));
    // Type succeeds, yet the cursor does not go on to M1 as it does after a known part, so the
    // user can correct the alias at once.
    EXPECT_EQ(s->GetCurrentCol(), SC_TEILEID);
    EXPECT_EQ(s->GetCurrentRow(), row);
}

TEST_P(SheetRoad, TheRemarkMarkerMakesACommentRow)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "$"));
    // The marker is stored as part number -2, and the cursor goes to the label column, where the
    // remark is typed.
    EXPECT_EQ(s->GetTeileID(row), -2);
    EXPECT_EQ(s->GetCurrentCol(), SC_LABEL);
    ASSERT_TRUE(Type(s, SC_LABEL, row, "Dachzentrale", CGridCore::MoveNone));
    s->SaveChanges();
    const long rowId = s->GetRowID(row);
    // In a comment row the text of the label cell goes to the field Comments, and Label stays
    // empty.
    EXPECT_EQ(RowField(int(rowId), "Comments").toString(), "Dachzentrale");
    EXPECT_TRUE(RowField(int(rowId), "Label").toString().isEmpty());
    CGridCell cell;
    s->OnGetCell(SC_LABEL, row, &cell);
    EXPECT_EQ(cell.text, "Dachzentrale");
    // The label cell is joined across the columns after it, and a covered cell such as M1 names
    // SC_LABEL as the column where the join starts.
    EXPECT_EQ(cell.joinSpan, s->GetNumberCols() - 2);
    s->OnGetCell(SC_M1, row, &cell);
    EXPECT_EQ(cell.joinCol, SC_LABEL);
}

// --- leaving a row -----------------------------------------------------------------------------

TEST_P(SheetRoad, AMissingConnectionIsAskedAboutWhenTheRowIsLeft)
{
    // OK keeps the cursor in row 0 to mend the connection; Cancel lets it go on to row 1.
    for (int answer : {IDOK, IDCANCEL}) {
        MakeJobs("UPDATE Sheet_Data SET V2ID = NULL, Status = 8 WHERE RowID = 3000101;");
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        UI()->Reset();
        UI()->SetSilent(true);
        // The answer has to be queued before GotoRow, because the box comes up inside that call.
        UI()->QueueAnswer(answer);
        s->GotoRow(1);
        ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_TRUE(box.text.contains(FormatStr(1033, 2)));
        EXPECT_EQ(box.caption, _str(1034));
        // The row is marked as failed with either answer; the answer only decides where the cursor
        // ends up.
        EXPECT_TRUE(s->GetStatus(RS_FRAMES_FAILED, 0));
        EXPECT_EQ(s->GetCurrentRow(), answer == IDOK ? 0 : 1) << answer;
        delete doc;
        docs.clear();
    }
}

TEST_P(SheetRoad, WithTheErrorListOpenRowsAreMarkedWithoutABox)
{
    MakeJobs("UPDATE Sheet_Data SET V2ID = NULL, Status = 8 WHERE RowID = 3000101;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // The list has to be open before the row is left. The same data brings up a box in the test
    // above; here the cursor moves on without a question and the mark is written to the record.
    GetHeadlessSheetDialogs()->OpenErrorList(s, "report");
    s->GotoRow(1);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_EQ(s->GetCurrentRow(), 1);
    EXPECT_EQ(RowField(kR1, "Status").toInt() & RS_FRAMES_FAILED, int(RS_FRAMES_FAILED));
}

TEST_P(SheetRoad, ADefaultValueLeftRefusesTheRowChange)
{
    // Set before the part is typed. The sizes 500, 300 and 1500 then stand in the row as defaults
    // nobody has confirmed, and GotoRow returns false with the cursor still in the new row.
    g_bOverwriteAll = true;
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    EXPECT_FALSE(s->GotoRow(0));
    EXPECT_EQ(s->GetCurrentRow(), row);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_EQ(box.text, _str(1035));
    EXPECT_EQ(box.caption, _str(1036));
}

TEST_P(SheetRoad, Hint10468LeavesTheRowQuietly)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    ASSERT_TRUE(Type(s, SC_M1, row, "50", CGridCore::MoveNone));
    const long rowId = s->GetRowID(row);
    // Clears what was recorded while typing, so the count of boxes below covers the hint alone.
    UI()->Reset();
    UI()->SetSilent(true);
    doc->UpdateAllViews(nullptr, HINT_LEAVE_ROW);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_EQ(s->GetCurrentRow(), 0);
    const int status = RowField(int(rowId), "Status").toInt();
    // The failed values are only noted in the status, without a box. Area and thickness are still
    // worked out, so their pending bits are gone and the area counts in the totals.
    EXPECT_TRUE(status & RS_VALUES_FAILED) << status;
    EXPECT_FALSE(status & (RS_AREA | RS_THICKNESS)) << status;
    // M1 is 50 and the other sizes are the defaults 300 and 1500, which gives 1.05.
    EXPECT_DOUBLE_EQ(RowField(int(rowId), "Area").toDouble(), 2 * (0.05 + 0.3) * 1.5);
    ExpectTotalsMatchRows(kS1);
}

TEST_P(SheetRoad, ThicknessIsCalculatedBeforeTheWeight)
{
    // Scheme 2 measures weight: area x thickness x the material's weight.
    MakeJobs("UPDATE Jobs SET AufmassID = 2 WHERE JobID = 3000001;"
             "UPDATE Sheet_Data SET M1 = '800', Status = 6, SumType = 7 WHERE RowID = 3000101;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(s->GetSumType(), 7);
    s->GotoRow(1);
    EXPECT_DOUBLE_EQ(RowField(kR1, "Thickness").toDouble(), 0.8);
    // Under this scheme the field Area holds the weight. A weight taken before the thickness was
    // renewed would be multiplied by the thickness stored earlier.
    EXPECT_NEAR(RowField(kR1, "Area").toDouble(), 13.82, 1e-9);
    EXPECT_EQ(RowField(kR1, "Status").toInt(), 0);
}

// --- what cells show -----------------------------------------------------------------------------

TEST_P(SheetRoad, StatusCellsShowMarksAndCutouts)
{
    MakeJobs("UPDATE Sheet_Data SET Status = 1, Cutouts = 'r 10,10' WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET Status = 8448 WHERE RowID = 3000102;"          // 0x2100
             "UPDATE Sheet_Data SET Status = 16384 WHERE RowID = 3000104;");       // 0x4000
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CGridCell cell;
    s->OnGetCell(SC_STATUS, 0, &cell);
    // The marks add up: "?" for the pending check and "+" for the cutouts. Row 1 has two status
    // bits set and likewise shows two marks.
    EXPECT_EQ(cell.text, "?+");
    EXPECT_TRUE(cell.readOnly);
    EXPECT_EQ(cell.textColor, CGridCell::ColorRed);
    s->OnGetCell(SC_STATUS, 1, &cell);
    EXPECT_EQ(cell.text, "!*");
    s->OnGetCell(SC_STATUS, 3, &cell);
    EXPECT_EQ(cell.text, "#");
    // Number 2 replaces the "#" of row 3. Numbers 0 and 3 must have no effect: neither row 3 nor
    // row 1 shows an "@" afterwards.
    s->SetSpecialChar(2, '%');
    s->SetSpecialChar(0, '@');
    s->SetSpecialChar(3, '@');
    s->OnGetCell(SC_STATUS, 3, &cell);
    EXPECT_EQ(cell.text, "%");
    s->OnGetCell(SC_STATUS, 1, &cell);
    EXPECT_EQ(cell.text, "!*");
}

TEST_P(SheetRoad, CellsFollowTheirPartAndTheSheetsRules)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CGridCell cell;
    // The switches are read each time a cell is fetched, so a change shows on the next OnGetCell
    // without opening the sheet again. The same goes for g_bAutoFrame below.
    g_bShowMnemonics = true;
    s->OnGetCell(SC_TEILEID, 0, &cell);
    EXPECT_EQ(cell.text, "100 KG");
    g_bShowMnemonics = false;
    s->OnGetCell(SC_TEILEID, 0, &cell);
    EXPECT_EQ(cell.text, "100");
    s->OnGetCell(SC_M1 + 3, 0, &cell);   // M4 of a straight duct: "x"
    EXPECT_EQ(cell.text, "x");
    EXPECT_TRUE(cell.readOnly);
    EXPECT_EQ(cell.textColor, CGridCell::ColorDimmed);
    EXPECT_EQ(cell.font, CGridCell::FontSmall);
    // The frames come from the rules: the connection cells cannot be typed into.
    s->OnGetCell(SC_V1, 0, &cell);
    EXPECT_TRUE(cell.readOnly);
    g_bAutoFrame = false;
    s->OnGetCell(SC_V1, 0, &cell);
    EXPECT_FALSE(cell.readOnly);
    // Odd rows are shaded; the side heading numbers the rows.
    s->OnGetCell(SC_LABEL, 1, &cell);
    EXPECT_EQ(cell.backColor, CGridCell::ColorShaded);
    // Column -1 is the side heading; it counts from 1, so row 1 reads "2:".
    s->OnGetCell(-1, 1, &cell);
    EXPECT_EQ(cell.text, "2:");
}

TEST_P(SheetRoad, ToolTipsAreCutAndTheCornerShowsAFilter)
{
    // The message of 90 characters is longer than a tip may be. The 78 characters left include the
    // heading text 1039 and the three dots.
    MakeJobs(QStringLiteral("UPDATE Sheet_Data SET Status = 4096, ErrMsg = '%1' WHERE RowID = 3000101;").arg(QString(90, 'e')));
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    QString tip;
    ASSERT_TRUE(s->OnHint(SC_STATUS, 0, 0, &tip));
    EXPECT_EQ(tip.size(), 78);
    EXPECT_TRUE(tip.endsWith("..."));
    EXPECT_TRUE(tip.startsWith(_str(1039)));
    // Row 1 has no such message and gets the general text; outside the status column the tip is
    // the column's own hint, and the heading row -1 has none.
    ASSERT_TRUE(s->OnHint(SC_STATUS, 1, 0, &tip));
    EXPECT_EQ(tip, _str(1046));
    ASSERT_TRUE(s->OnHint(SC_LABEL, 1, 0, &tip));
    EXPECT_EQ(tip, s->Column(SC_LABEL).hint);
    EXPECT_FALSE(s->OnHint(SC_LABEL, -1, 0, &tip));
    CGridCell corner;
    s->OnGetCell(-1, -1, &corner);
    EXPECT_TRUE(corner.text.isEmpty());
    s->OnFilter(ID_FILTER_NONE + 1);
    s->OnGetCell(-1, -1, &corner);
    EXPECT_EQ(corner.text, _str(1037));
}

// --- the totals never drift -------------------------------------------------------------------

TEST_P(SheetRoad, TotalsAreAlwaysTheSumOfTheRows)
{
    // Each scenario changes a freshly opened S1 in its own way; the loop below then saves and
    // compares the sheet's totals with its rows. Results of calls inside are mostly ignored, since
    // the totals are what counts.
    const std::function<void(CJobDoc*, CUGSheet*)> scenarios[] = {
        // Esc on the part cell of a 2.4 m² row.
        [this](CJobDoc*, CUGSheet* s) {
            const long row = s->GetLastRow() + 1;
            ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
            // The new row must already be in the totals when before is read, otherwise the
            // comparison would measure the row being added and not the cancelled edit.
            s->SaveChanges();
            const double before = Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble();
            ASSERT_TRUE(s->StartEdit(SC_TEILEID, row));
            s->FinishEdit("160", true, CGridCore::MoveNone);
            s->SaveChanges();
            EXPECT_DOUBLE_EQ(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), before);
        },
        // Another part in a row, under the rules with automatic frames.
        [this](CJobDoc*, CUGSheet* s) {
            ASSERT_TRUE(Type(s, SC_TEILEID, 1, "100"));
            s->GotoRow(0);
        },
        // A row whose part went from the catalogue, recalculated twice.
        [this](CJobDoc*, CUGSheet* s) {
            GetCatalog().GetDatabase()->Execute("DELETE FROM Teile WHERE TeileID = 2");
            // The part is deleted straight from the database, so the caches have to go too, or the
            // calculation could still find it there.
            GetCatalog().DropCaches();
            s->CalcSelection(true, true, false);
            // The second pass shows whether a row's old share is taken out exactly once; an error
            // there would grow with each run.
            s->CalcSelection(true, true, false);
        },
        // Three rows deleted.
        [this](CJobDoc*, CUGSheet* s) {
            // Rows 0, 1 and 4 leave a gap, so the deletion has to cope with rows that are not
            // adjacent and with numbers that shift as rows go.
            s->SelectCell(SC_LABEL, 0);
            s->SelectCell(SC_LABEL, 1);
            s->SelectCell(SC_LABEL, 4);
            s->DeleteSelectedRows();
        },
        // All rows recalculated twice.
        [this](CJobDoc*, CUGSheet* s) {
            s->CalcSelection(true, true, true);
            s->CalcSelection(true, true, true);
        },
        // A paste.
        [this](CJobDoc*, CUGSheet* s) {
            s->OnEditCopy();
            s->GotoRow(3);
            s->OnEditPaste();
        },
        // A fitting billed as a fitting (qmForm).
        [this](CJobDoc*, CUGSheet* s) {
            ASSERT_TRUE(Type(s, SC_AMOUNT, 1, "5", CGridCore::MoveNone));
            s->GotoRow(0);
            // Five pieces of 0.15 in row 1 and 1.31 from the rest of the sheet make 2.06.
            EXPECT_NEAR(Value("SELECT qmForm FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 0.15 * 5 + 1.31, 1e-5);
        },
        // A row measured under another sum type does not count.
        [this](CJobDoc*, CUGSheet* s) {
            // Only the field is changed and written, with no recalculation asked for, so the write
            // itself has to take the row out of the totals.
            s->SetField(3, "SumType", 2L);
            s->WriteFields(3);
        },
    };
    int n = 0;
    for (const auto& scenario : scenarios) {
        MakeJobs();
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        scenario(doc, doc->GetCurrentSheet());
        // Brings pending changes into the database, where the totals are compared.
        doc->GetCurrentSheet()->SaveChanges();
        // A mismatch reported below carries the number of the scenario, counted from 0 in the
        // order of the array.
        SCOPED_TRACE(n++);
        ExpectTotalsMatchRows(kS1);
        delete doc;
        docs.clear();
        m_dbReset();
    }
}

// Tests written with TEST_P run only once their suite is instantiated with parameters, here the
// database engines.
KESTRIN_DB_ENGINES(SheetRoad);
