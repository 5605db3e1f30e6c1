// Row fields by name, defaults and labels, linked parts, and the commands on whole rows.
#include "SheetTestEnv.h"
#include "jobs/JobCommandIds.h"

namespace {

// Five more rows on S1 (rows 5-9), all straight ducts.
const char* const kTenRows =
    "INSERT INTO Sheet_Data (TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, M3, Area, Units, Status, Type, "
    "AbrechTyp, SumType, SheetID, RowID) VALUES "
    "(1, 'P020', 1, '1', '1', 'x', 0.6, '500', '300', '1000', 1.6, 'm² (K1)', 0, 1, 1, 1, 3000001, 3000106),"
    "(1, 'P021', 1, '1', '1', 'x', 0.6, '500', '300', '1000', 1.6, 'm² (K1)', 0, 1, 1, 1, 3000001, 3000107),"
    "(1, 'P022', 1, '1', '1', 'x', 0.6, '500', '300', '1000', 1.6, 'm² (K1)', 0, 1, 1, 1, 3000001, 3000108),"
    "(1, 'P023', 1, '1', '1', 'x', 0.6, '500', '300', '1000', 1.6, 'm² (K1)', 0, 1, 1, 1, 3000001, 3000109),"
    "(1, 'P024', 1, '1', '1', 'x', 0.6, '500', '300', '1000', 1.6, 'm² (K1)', 0, 1, 1, 1, 3000001, 3000110);"
    "UPDATE Sheets SET qmKanal = 16.8 WHERE SheetID = 3000001;";

// Reads the ids from the database and not from the grid, so that a test can hold what is stored
// against what the sheet shows. They come in ascending RowID order, and a sheet without rows gives
// an empty list.
QVector<qint64> RowIds(CDbConnection& db, int sheetId)
{
    QVector<qint64> ids;
    for (const QVariantList& r : db.Select("SELECT RowID FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID", {sheetId}).rows)
        ids << r[0].toLongLong();
    return ids;
}

} // namespace

// Adds nothing to the base fixture. Its own name is the suite that the TEST_P cases below and the
// instantiation at the end refer to.
class SheetRows : public CSheetEngineTest {};

// --- fields --------------------------------------------------------------------------------------

TEST_P(SheetRows, FieldsSetByNameStayInTheirRows)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // Read before anything is set, so the check below compares with what this row really held and
    // not with a fixed text.
    const QString category3 = RowField(kR4, "Category").toString();
    s->SetField(1, "Category", QStringLiteral("X"));
    // X was set for row 1, but row 3 is written. Neither row may hold X afterwards: row 3 (kR4)
    // keeps its category and row 1 (kR2) still has F in the file, because a value waiting for one
    // row must not go out with another.
    s->WriteFields(3);
    EXPECT_EQ(RowField(kR4, "Category").toString(), category3);
    EXPECT_EQ(RowField(kR2, "Category").toString(), "F");
    s->SetField(1, "Category", QStringLiteral("Y"));
    QString text;
    s->GetField(1, "Category", text);
    EXPECT_EQ(text, "Y");
    EXPECT_EQ(RowField(kR2, "Category").toString(), "Y");   // the read wrote it first
    s->SetField(1, "Bug1", -1L);
    long value = 0;
    s->GetField(1, "Bug1", value);
    EXPECT_EQ(value, -1);
    // The lookup ignores case and surrounding blanks, so " v2 " finds SC_V2. An unknown name gives
    // -1.
    EXPECT_EQ(s->FindColumn(" v2 "), SC_V2);
    EXPECT_EQ(s->FindColumn("Label"), SC_LABEL);
    EXPECT_EQ(s->FindColumn("nope"), -1);
    // 77 is a marker. A failed lookup must return false and leave the caller's variable as it was,
    // which an initial 0 could not show as clearly.
    long measure = 77;
    EXPECT_FALSE(s->GetMeasurement(0, "nope", measure));
    EXPECT_EQ(measure, 77);
    EXPECT_TRUE(s->GetMeasurement(0, s->Column(SC_M1).name, measure));
    EXPECT_EQ(measure, 500);
}

TEST_P(SheetRows, AThicknessRecalculationKeepsEveryRowsCategory)
{
    // The two categories differ so that a value carried over from the row before would be noticed:
    // the rows checked alternate between A and B. The catalogue is changed directly in its
    // database and has to be reopened before the sheet uses it.
    GetCatalog().GetDatabase()->ExecuteScript("UPDATE Teile SET Category = 'A' WHERE TeileID = 1;"
                                              "UPDATE Teile SET Category = 'B' WHERE TeileID IN (2, 7);");
    ASSERT_TRUE(GetCatalog().ReOpen());
    CJobDoc* doc = Open("Test A", "S1");
    doc->GetCurrentSheet()->CalcSelection(true, false, true);
    EXPECT_EQ(RowField(kR1, "Category").toString(), "A");
    EXPECT_EQ(RowField(kR2, "Category").toString(), "B");
    EXPECT_EQ(RowField(kR4, "Category").toString(), "A");
    EXPECT_EQ(RowField(kR5, "Category").toString(), "B");
}

TEST_P(SheetRows, LongTextsAreCutToTheirField)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // 300 letters outside ASCII are typed. Each takes two bytes in UTF-8, so the expected 255
    // letters are 510 bytes, and a cut that counted bytes would keep too few of them.
    ASSERT_TRUE(Type(s, SC_COMMENTS, 0, QString(300, QChar(0xE4)), CGridCore::MoveNone));
    s->SaveChanges();
    EXPECT_EQ(RowField(kR1, "Comments").toString(), QString(255, QChar(0xE4)));
    // The message counts rows from 1, so row 0 of the grid is named as 1.
    EXPECT_TRUE(Errors().contains(FormatStr(60558, 1, s->Column(SC_COMMENTS).name))) << Errors().join('|').toStdString();
}

// --- defaults and labels ------------------------------------------------------------------------

TEST_P(SheetRows, LabelsCountOn)
{
    // The last group of digits counts on and text behind it is dropped: A12b gives A13 and 7a
    // gives 8. Leading zeros keep the width, P009 to P010, and the number grows when it must, 99
    // to 100. P9999999999 lies beyond 32 bits. A label without digits comes back unchanged with ok
    // false.
    const struct { const char* base; const char* next; bool ok; } cases[] = {
        {"P009", "P010", true}, {"12", "13", true}, {"99", "100", true}, {"A12b", "A13", true},
        {"K-7.3", "K-7.4", true}, {"Pos 9", "Pos 10", true}, {"R007", "R008", true}, {"7a", "8", true},
        {"P9999999999", "P10000000000", true}, {"Abc", "Abc", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so a NextLabel that never sets the flag
        // fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(NextLabel(QLatin1String(c.base), &ok), QLatin1String(c.next)) << c.base;
        EXPECT_EQ(ok, c.ok) << c.base;
    }
}

TEST_P(SheetRows, AFieldTakesTheColumnOfItsPositionInThePartsFieldSet)
{
    // Part 1 is a duct (field set 1: A B L C D ...), part 13 the round tee (field set 2: D1 D2 -
    // D3 A H ...): both sets name an "A", at positions 1 and 5.
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(GetCatalog().GetPartFieldsID(13), 2);
    // The column is SC_M1 plus the position less one: A is first in set 1 and gives SC_M1, but
    // fifth in set 2 and gives SC_M1 + 4. Case and surrounding blanks do not matter, as " l " and
    // "a" show. A name that no set has, or an empty one, gives -1.
    const struct { long part; const char* field; int column; } cases[] = {
        {1, "A", SC_M1}, {1, "D", SC_M1 + 4}, {1, " l ", SC_M1 + 2}, {1, "DN", SC_M1 + 9},
        {13, "A", SC_M1 + 4}, {13, "a", SC_M1 + 4}, {13, "H", SC_M1 + 5}, {13, "D1", SC_M1}, {13, "D2", SC_M1 + 1},
        {13, "L2", SC_M1 + 10},
        // A name the part's set lacks: the lowest position any set gives it.
        {1, "D1", SC_M1}, {13, "B", SC_M1 + 1},
        {1, "nope", -1}, {13, "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s->MeasurementColumn(c.part, QLatin1String(c.field)), c.column) << c.part << " " << c.field;
}

TEST_P(SheetRows, ARoundTeeTypedInTakesItsDefaultsAndPassesItsChecks)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // Rows count from 0 and GetLastRow is the index of the last filled one, so the row after it is
    // the empty entry row.
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "250"));
    // What is typed is the part's alias, not its id: 250 stands for part 13, as 100 stands for
    // part 1 in other tests.
    ASSERT_EQ(s->GetTeileID(row), 13);
    // Defaults "400,300,250,160" for A,H,D1,D2.
    const struct { int column; const char* text; } cells[] = {
        {SC_M1, "250"}, {SC_M1 + 1, "160"}, {SC_M1 + 2, "x"}, {SC_M1 + 3, "x"}, {SC_M1 + 4, "400"}, {SC_M1 + 5, "300"},
    };
    // The defaults come in the order of the part's own field names, the cells in the order of its
    // field set. The third default, 250 for D1, therefore lands in the first measurement column,
    // and the first, 400 for A, in the fifth. Positions the part does not use show x.
    for (const auto& c : cells)
        EXPECT_EQ(s->QuickGetText(c.column, row), QLatin1String(c.text)) << c.column;
    long a = 0;
    EXPECT_TRUE(s->GetMeasurement(row, "A", a));
    EXPECT_EQ(a, 400);
    EXPECT_EQ(s->CheckSelection(true), 0) << RowField(int(s->GetRowID(row)), "ErrMsg").toString().toStdString();
    ASSERT_TRUE(s->CalcSelection(true, true, true));
    // RowField reads the stored row, so the calculated values have to be written before the checks
    // below. M5 is the fifth measurement, where this part keeps its A.
    s->SaveChanges();
    const int id = int(s->GetRowID(row));
    EXPECT_EQ(RowField(id, "M5").toString(), "400");
    EXPECT_EQ(RowField(id, "Status").toInt() & (RS_PENDING | RS_FAILED), 0);
    EXPECT_GT(RowField(id, "Area").toDouble(), 0);
}

TEST_P(SheetRows, TheFirstPartOfASheetWithoutRulesTakesTheThinnestSheet)
{
    // Sheet S2 is emptied so that the part typed next has no row above it. With nothing to
    // continue from, its label is expected to stay empty, while insulation and thickness still get
    // a value.
    MakeJobs("DELETE FROM Sheet_Data WHERE SheetID = 3000002;"
             "UPDATE Sheets SET DruckStufeID = 0, Signature = 7 WHERE SheetID = 3000002;");
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(s->GetCurrentSheetID(), kS2);
    ASSERT_TRUE(Type(s, SC_TEILEID, 0, "100"));
    EXPECT_EQ(s->QuickGetText(SC_ISOLIER, 0), "0");
    EXPECT_EQ(s->QuickGetText(SC_THICKNESS, 0), "0.50");
    EXPECT_TRUE(s->QuickGetText(SC_LABEL, 0).isEmpty());
}

TEST_P(SheetRows, APartWithMoreNamesThanDefaultsReportsAndStaysPending)
{
    // Two field names, A and B, stand against the single default 500, so the defaults cannot be
    // handed out.
    GetCatalog().GetDatabase()->Execute(
        "INSERT INTO Teile (TeileID, AliasID, Kurz_ENU, ClassID, Verbindungen, Felder, Defaults) VALUES (50, '950', 'XX', 1, 'EE', 'A,B', '500')");
    ASSERT_TRUE(GetCatalog().ReOpen());
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "950"));
    EXPECT_TRUE(Errors().join("|").contains("Wrong number symbols or values"));
    EXPECT_EQ(s->QuickGetText(SC_STATUS, row).toUInt() & RS_PENDING, UINT(RS_PENDING));
    // The internal update mark must be taken back on the error path too. If it stayed set, later
    // entries in the grid could be taken for the sheet's own changes.
    EXPECT_FALSE(s->IsInternalUpdate());
    // The notifications work on: the next part takes its defaults.
    ASSERT_TRUE(Type(s, SC_TEILEID, row + 1, "100"));
    EXPECT_EQ(s->QuickGetText(SC_M1, row + 1), "500");
}

TEST_P(SheetRows, RuleFramesLeaveTheEndsTheyDoNotName)
{
    // Ends "EeE": the rules give a frame for the first and the third end, "x" for the second.
    GetCatalog().GetDatabase()->Execute("INSERT INTO Teile (TeileID, AliasID, Kurz_ENU, ClassID, Verbindungen, Felder, \"Anschlüße\", "
                                        "Defaults) VALUES (51, '951', 'EE', 2, 'EeE', 'A,B,L', 'A,B,A,B,A,B', '500,300,1000')");
    ASSERT_TRUE(GetCatalog().ReOpen());
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->SetField(0, "TeileID", 51L);
    // 7 is a marker that differs from the frame 1 the rules give. After the calculation an end
    // that reads 1 was set by a rule, and one that still reads 7 was left alone.
    s->SetField(0, "V1ID", QStringLiteral("7"));
    s->SetField(0, "V2ID", QStringLiteral("7"));
    s->SetField(0, "V3ID", QStringLiteral("7"));
    QString values;
    s->CalcThicknessAndFrames(0, values, false);
    EXPECT_EQ(s->QuickGetText(SC_V1, 0), "1");
    EXPECT_EQ(s->QuickGetText(SC_V2, 0), "7");
    EXPECT_EQ(s->QuickGetText(SC_V3, 0), "1");
}

// --- linked parts -------------------------------------------------------------------------------

TEST_P(SheetRows, LinkedPartsGoDirectlyBelowTheirSource)
{
    // With automatic frames off and automatic end pieces on, the rows added below the duct can be
    // checked as part 7 alone. Both switches are globals that the sheet reads, so they are set
    // before it is used.
    g_bAutoFrame = false;
    g_bAutoBoden = true;
    WriteMachineString("Sheet", "Auto Label", "%s-%i");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = s->GetLastRow() + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100", CGridCore::MoveNone));
    ASSERT_TRUE(Type(s, SC_LABEL, row, "K1", CGridCore::MoveNone));
    ASSERT_TRUE(Type(s, SC_AMOUNT, row, "4", CGridCore::MoveNone));
    // Both ends get connection 5, and each brings one linked part. That is why two rows are
    // expected below the duct. MoveNone keeps the cursor in the row, so nothing is linked before
    // the row is left.
    ASSERT_TRUE(Type(s, SC_V1, row, "5", CGridCore::MoveNone));
    ASSERT_TRUE(Type(s, SC_V2, row, "5", CGridCore::MoveNone));
    // Kept before the row is left: the same id must still stand at the same index afterwards,
    // which shows that the new rows went below the source and not above it.
    const long source = s->GetRowID(row);
    s->GotoRow(2);   // left upwards
    EXPECT_EQ(s->GetCurrentRow(), 2);
    EXPECT_EQ(s->GetRowID(row), source);
    EXPECT_EQ(s->QuickGetText(SC_LABEL, row), "K1");
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row), "4");
    // The format "%s-%i" receives the source label and a running number, giving K1-1 and K1-2. The
    // amount is taken over from the source. An area of 0.6 for four pieces is 0.15 each, that is
    // 0.5 by 0.3.
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(s->GetTeileID(row + k), 7) << k;
        EXPECT_EQ(s->QuickGetText(SC_LABEL, row + k), QStringLiteral("K1-%1").arg(k));
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row + k), "4");
        EXPECT_EQ(s->QuickGetText(SC_AREA, row + k), "0.600000");
        EXPECT_DOUBLE_EQ(RowField(int(s->GetRowID(row + k)), "Area").toDouble(), 0.6);
    }
    ExpectTotalsMatchRows(kS1);
}

TEST_P(SheetRows, AutoLabelFormatsGoThroughTheSafeFormatter)
{
    // The arguments are the label K1 and the number 1. A second %s prints the number as text,
    // giving K11. %n is not carried out and stays as text. %i alone meets the label where it wants
    // a number and gives 0.
    const struct { const char* format; const char* amount; const char* first; } cases[] = {
        {"%s%s", "2", "K11"}, {"%n", "2", "%n"}, {"%i", "2", "0"}, {"%s-%i", "1", "K1-1"},
    };
    for (const auto& c : cases) {
        MakeJobs();
        g_bAutoFrame = false;
        g_bAutoBoden = true;
        WriteMachineString("Sheet", "Auto Label", QLatin1String(c.format));
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        const long row = s->GetLastRow() + 1;
        ASSERT_TRUE(Type(s, SC_TEILEID, row, "100", CGridCore::MoveNone));
        ASSERT_TRUE(Type(s, SC_LABEL, row, "K1", CGridCore::MoveNone));
        ASSERT_TRUE(Type(s, SC_AMOUNT, row, QLatin1String(c.amount), CGridCore::MoveNone));
        ASSERT_TRUE(Type(s, SC_V1, row, "5", CGridCore::MoveNone));
        s->GotoRow(0);
        EXPECT_EQ(s->GetTeileID(row + 1), 7) << c.format;
        EXPECT_EQ(s->QuickGetText(SC_LABEL, row + 1), QLatin1String(c.first)) << c.format;
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row + 1), QLatin1String(c.amount)) << c.format;
        // The document goes before the next case makes the jobs anew. The list is cleared with it
        // so that no pointer to the deleted document stays there, and the test's own connection is
        // reset.
        delete doc;
        docs.clear();
        m_dbReset();
    }
}

// --- commands -----------------------------------------------------------------------------------

TEST_P(SheetRows, InsertedRowsKeepTheEntryOrder)
{
    MakeJobs(kTenRows);
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(s->GetLastRow(), 9);
    const QVector<qint64> before = RowIds(Db(), kS1);
    QStringList labels;
    for (long r = 3; r <= 9; ++r)
        labels << s->QuickGetText(SC_LABEL, r);
    const qint64 counter = NextRowCounter();
    s->GotoRow(3);
    // The command asks for the number of rows in a dialog, so the answer, 2, has to be queued
    // before the command runs.
    GetHeadlessSheetDialogs()->QueueOk("InsertRows", 2);
    s->OnEditInsertRow();
    // Only two new ids are drawn although the rows go into the middle. Since the grid order is the
    // RowID order, the contents below move on to later ids: the row stored as 3000104 is
    // afterwards found under 3000106, and the last rows take the new ids.
    EXPECT_EQ(NextRowCounter(), counter + 2);
    EXPECT_EQ(s->GetLastRow(), 11);
    EXPECT_EQ(s->GetTeileID(3), -2);
    EXPECT_EQ(s->GetTeileID(4), -2);
    for (long r = 5; r <= 11; ++r)
        EXPECT_EQ(s->QuickGetText(SC_LABEL, r), labels[int(r - 5)]) << r;
    const QVector<qint64> after = RowIds(Db(), kS1);
    ASSERT_EQ(after.size(), before.size() + 2);
    for (long r = 0; r < 12; ++r)
        EXPECT_EQ(s->GetRowID(r), after[int(r)]);   // the grid shows the rows in RowID order
    EXPECT_EQ(RowField(int(after[5]), "Label").toString(), labels[0]);
    ExpectTotalsMatchRows(kS1);
}

TEST_P(SheetRows, RenumberingContinuesFromTheLabelAbove)
{
    MakeJobs(QString::fromUtf8(kTenRows) + "UPDATE Sheet_Data SET Label = 'P009' WHERE RowID = 3000104;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // Column -1 is the side heading. Pressing at row 4, dragging to row 6 and releasing there
    // selects three whole rows. Row 3, which holds P009, stays outside and only supplies the label
    // to continue from.
    s->OnSH_LClicked(-1, 4, true, false);
    s->OnSH_MouseMove(-1, 6, false);
    s->OnSH_LClicked(-1, 6, false, false);
    ASSERT_TRUE(s->OnUpdateEditRenum().enabled);
    s->OnEditRenum();
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 4), "P010");
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 5), "P011");
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 6), "P012");
    EXPECT_EQ(RowField(3000106, "Label").toString(), "P011");
}

TEST_P(SheetRows, CommandsActOnExactlyTheSelectedRows)
{
    MakeJobs(kTenRows);
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const QVector<qint64> before = RowIds(Db(), kS1);
    s->SelectCell(SC_LABEL, 2);
    s->SelectCell(SC_M1, 8);
    long first = 0, last = 0;
    // Cells in two different columns select rows 2 and 8. The count is 2, while first and last
    // only give the bounds. A command that ran through everything from first to last would also
    // hit the six rows between.
    EXPECT_EQ(s->CountSelectedRows(first, last, false), 2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 8);
    s->OnEditCopy();
    const QStringList lines = CUGSheet::c_sCopyBuffer.split('\n');
    // The copied text is a line with the number of rows, then one line for each row with its
    // fields separated by tabs.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[1].split('\t').size(), 27);
    UI()->QueueAnswer(IDOK);
    s->OnDeleteRows();
    EXPECT_TRUE(CUGSheet::c_sCopyBuffer.isEmpty());
    const QVector<qint64> after = RowIds(Db(), kS1);
    // Built from the ids read before the delete, so the comparison shows both that the two rows
    // are gone and that no other row was removed or renumbered.
    QVector<qint64> expected = before;
    expected.removeAll(before[2]);
    expected.removeAll(before[8]);
    EXPECT_EQ(after, expected);
    ExpectTotalsMatchRows(kS1);
}

TEST_P(SheetRows, RowsTextsAreCheckedAndInsertOneRowPerLine)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const QString line = "7\tE1\t1\t1\tx\tx\t400\t300\tx\tx\tx\tx\tx\tx\tx\tx\tx\tx\tx\tx\t\t0\t0.60\t0\t0.12\tm²\t";
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});
    // The label of the row at the insert position. After two rows are pasted there, it must be
    // found two rows further down, at row 3.
    const QString below = s->QuickGetText(SC_LABEL, 1);
    // A count line that says more than there are lines: only the lines are inserted.
    CUGSheet::c_sCopyBuffer = "999999\n" + line + "\n" + line;
    s->GotoRow(1);
    s->OnEditPaste();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 2);
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 1), "E1");
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 2), "E1");
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 3), below);
    // A part id the catalogue does not have: nothing is inserted.
    UI()->Reset();
    UI()->SetSilent(true);
    // Without its first character the line has lost part id 7, and 99999 takes that place. The
    // other fields stay valid, so the part id alone is what the paste has to refuse.
    CUGSheet::c_sCopyBuffer = "1\n99999" + line.mid(1);
    s->OnEditPaste();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 2);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(FormatStr(60132, 1, 1, QString()).left(20)));
    // A plain text dropped from outside is no rows text.
    g_bAllowDragDrop = true;
    s->OnDragDrop("999999\n" + line, false, 0, 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 2);
    // Dropped as this program's rows: inserted at the drop row.
    s->OnDragDrop("1\n" + line, true, 0, 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 3);
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 0), "E1");
}

TEST_P(SheetRows, RowsAreNotInsertedIntoASortedSheet)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->OnSort(ID_SORT_LABEL);
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});
    // Four ways of adding rows are tried on the sorted sheet: the insert, a paste, the catalogue
    // and AddPart. Each must leave the row count alone and show one box, hence the 4 at the end.
    EXPECT_FALSE(s->InsertRows(1));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60131));
    CUGSheet::c_sCopyBuffer = "1\n7\tE1\t1";
    s->OnEditPaste();
    s->AddFromCatalog(111, 7);
    EXPECT_FALSE(s->AddPart(7, "Label=E2", true));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 4);
}

TEST_P(SheetRows, CutoutsTravelWithTheirRows)
{
    MakeJobs("UPDATE Jobs SET AufmassID = 0 WHERE JobID = 3000002;"
             "UPDATE Sheet_Data SET Cutouts = 'r 10,20,30' WHERE RowID = 3000101;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->GotoRow(0);
    s->OnEditCopy();
    CJobDoc* dup = Open("Dup", "A");
    CUGSheet* d = dup->GetCurrentSheet();
    ASSERT_EQ(d->GetNumberCols(), 24);
    d->GotoRow(0);
    d->OnEditPaste();
    EXPECT_EQ(RowField(int(d->GetRowID(0)), "Cutouts").toString(), "r 10,20,30");
    EXPECT_EQ(d->GetTeileID(0), 1);
    // Rows inserted above a row whose cutouts were just drawn: they stay with it.
    s->GotoRow(1);
    s->GetCutouts(1);
    // The change is made to the list loaded for row 1 and is not saved yet. The insert then moves
    // that row to index 2, so the list must be stored with the moved row and not with the new one
    // that takes index 1.
    s->Cutouts().Edit("A:1,5,5,10,0");
    GetHeadlessSheetDialogs()->QueueOk("InsertRows", 1);
    s->OnEditInsertRow();
    EXPECT_EQ(s->GetTeileID(2), 7);
    // The list stores its own text form, each entry ended by a semicolon.
    EXPECT_EQ(RowField(int(s->GetRowID(2)), "Cutouts").toString(), "A:1,5,5,10,0;");
}

// --- the value list ------------------------------------------------------------------------------

TEST_P(SheetRows, ALiveRowGivesTheValueListItsStoredRowGives)
{
    MakeJobs("INSERT INTO Sheet_Data (RowID, SheetID, TeileID, M1, M2, M10, M3, V1ID, V2ID, Thickness, IsolierID, Amount, "
             "AbrechTyp, Area) VALUES (3000170, 3000001, 4, '500', '300', '250', '1250.5', '2', '11', 0.8, 0, 3, 2, 1.5);");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // Makes the value list from the saved record, read through a connection of its own. Changes
    // that are only in the sheet's memory therefore cannot slip into the comparison.
    auto stored = [&](long rowId) {
        CDbConnection db;
        db.Open(JobsPath());
        CDbRecordset row(&db);
        row.m_strFilter = "RowID = ?";
        row.m_params = {int(rowId)};
        row.Open(CDbRecordset::dbOpenSnapshot, "Sheet_Data");
        return GetCatalog().MakeValueString(row, true);
    };
    const int fixture = RowOf(s, 3000170);
    ASSERT_GE(fixture, 0);
    // Part 4 lists its measurements in the order M1, M2, M10, M3, hence 500, 300, 250, 1250.5 and
    // not the column order. The connections 2 and 11 follow. Thickness and area are written with
    // two decimals, as 0.80 and 1.50.
    EXPECT_EQ(s->GetValueString(fixture), "4,500,300,250,1250.5,2,11,1,0.80,0,1,2,1,3,2,1.50");
    EXPECT_EQ(s->GetValueString(fixture), stored(3000170));
    const CDbRows parts = GetCatalog().GetDatabase()->Select("SELECT AliasID FROM Teile ORDER BY TeileID");
    // Fixes the number of parts, so the loop cannot pass by running over an empty or shortened
    // catalogue.
    ASSERT_EQ(parts.Count(), 15);
    for (int i = 0; i < parts.Count(); ++i) {
        const long row = s->GetLastRow() + 1;
        ASSERT_TRUE(Type(s, SC_TEILEID, row, parts.Value(i, 0).toString(), CGridCore::MoveNone));
        // The row must be in the file before stored() looks for it by its RowID.
        s->SaveChanges();
        EXPECT_EQ(s->GetValueString(row), stored(s->GetRowID(row))) << parts.Value(i, 0).toString().toStdString();
    }
}

// Cases written with TEST_P run only once their suite is instantiated with parameters. Without
// this line none of the tests above would run.
KESTRIN_DB_ENGINES(SheetRows);
