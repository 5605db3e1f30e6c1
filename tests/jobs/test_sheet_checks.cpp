// Checking and error reports, sorting and filtering, find, replace, go to and set value.
#include "SheetTestEnv.h"

#include "host/Menu.h"
#include "jobs/JobCommandIds.h"

#include <QFile>

// Parameterised GoogleTest fixture: each TEST_P body runs once per parameter the suite is
// instantiated with. The row ids kR1, kR2, kR4 and kR5 stand at indexes 0, 1, 3 and 4 of sheet S1
// in entry order, and index 2 is a comment row (part -2). Most expectations below lean on that
// layout.
class SheetChecks : public CSheetEngineTest {
protected:
    // GetLastRow is the index of the last row, not a count, so the loop includes it; an empty
    // sheet reports -1 and yields an empty list.
    QStringList Labels(CUGSheet* s)
    {
        QStringList labels;
        for (long r = 0; r <= s->GetLastRow(); ++r)
            labels << s->QuickGetText(SC_LABEL, r);
        return labels;
    }
    // A filter is stored as one text, the caption up to the comma and the condition after it. The
    // same text goes into both language columns, so a test does not depend on the language in use.
    // The test catalogue already has three filters, so the first one added here becomes number
    // four.
    void AddFilter(const QString& value)
    {
        GetCatalog().GetDatabase()->Execute("INSERT INTO Konstanten (Konstante, Wert_DEU, Wert_ENU) VALUES ('Filter Expression', ?, ?)",
                                            {value, value});
    }
};

// --- checks and error reports ------------------------------------------------------------------

TEST_P(SheetChecks, CheckAllCountsEveryFault)
{
    CJobDoc* doc = Open("Test A", "S1");
    doc->GetCurrentSheet()->OnEditCheckall();
    // With no faults the command still answers, with a text of its own; the same text is expected
    // later where only unknown parts are present.
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1078));
    delete doc;
    docs.clear();
    m_dbReset();

    // An unknown part (not checked, not counted), and a row whose frame and values both fail.
    MakeJobs("UPDATE Sheet_Data SET TeileID = -1 WHERE RowID = 3000102;"
             "UPDATE Sheet_Data SET M1 = '50', V1ID = '13' WHERE RowID = 3000101;");
    doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    UI()->Reset();
    UI()->SetSilent(true);
    // One row gives two: the count is of failures, not of rows. The frame and the values of kR1
    // each add one, and the row with part -1 adds none.
    EXPECT_EQ(s->CheckSelection(true), 2);
    s->OnEditCheckall();
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(FormatStr(1075, 2)));
    // 0x900 is 0x100 and 0x800 together (256 and 2048), one bit for each kind of failure. The mask
    // compares both bits at once, so a row with just one of them set would not pass.
    EXPECT_EQ(RowField(kR1, "Status").toInt() & 0x900, 0x900);
    // The row's error text holds the failures of its values only.
    EXPECT_FALSE(RowField(kR1, "ErrMsg").toString().isEmpty());
}

// A row whose part the catalogue does not know is no error of the check (the error search walks
// to it): with the unknown part alone on the sheet, or beside a comment row, or selected alone,
// the check counts nothing and says so, and finding errors still stops on that row.
TEST_P(SheetChecks, CheckAllSkipsRowsOfUnknownParts)
{
    // allRows is handed to CheckSelection: true checks the whole sheet, false just the selected
    // rows, which the loop then has to select itself.
    struct Case {
        const char* sql;
        bool allRows;
    };
    const Case cases[] = {
        {"UPDATE Sheet_Data SET TeileID = -1 WHERE RowID = 3000102;", true},
        {"UPDATE Sheet_Data SET TeileID = -1, Status = 0 WHERE RowID IN (3000102, 3000105);", true},
        {"UPDATE Sheet_Data SET TeileID = -1 WHERE RowID = 3000102;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The documents of the previous case must go before the database is reset under them. The
        // list can hold pointers to documents that are already deleted, so each is tested for
        // being live first, and the list is emptied so that no pointer is deleted twice.
        for (CJobDoc* d : docs)
            if (IsLiveJobDocument(d))
                delete d;
        docs.clear();
        m_dbReset();
        MakeJobs(c.sql);
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_NE(doc, nullptr);
        CUGSheet* s = doc->GetCurrentSheet();
        const long unknown = RowOf(s, kR2);
        ASSERT_GE(unknown, 0);
        ASSERT_EQ(s->GetTeileID(unknown), -1);
        // The selection spans all columns of the one row, from 0 to GetNumberCols() - 1, so that
        // the check sees the unknown part and nothing else.
        if (!c.allRows)
            s->SelectRange(0, unknown, s->GetNumberCols() - 1, unknown);
        UI()->Reset();
        UI()->SetSilent(true);
        EXPECT_EQ(s->CheckSelection(c.allRows), 0);
        if (c.allRows) {
            s->OnEditCheckall();
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1078));
        }
        // Check and search differ on purpose here: the row adds nothing to the count above, yet
        // the search from row 0 stops on it. In the second case rows 1 and 4 both have part -1,
        // and the earlier one must be reported.
        EXPECT_EQ(s->FindErrorRow(0, false), unknown);
    }
}

// The first command starts a walk from the top, OnFindNextError continues it after the current
// row, and the report window stays open until no fault is left.
TEST_P(SheetChecks, FindErrorsWalksFromOneFaultyRowToTheNext)
{
    MakeJobs("UPDATE Sheet_Data SET M1 = '50', Status = 256 WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET Status = 2048 WHERE RowID = 3000104;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CHeadlessSheetDialogs* dialogs = GetHeadlessSheetDialogs();
    s->OnEditFindErrors();
    ASSERT_TRUE(dialogs->IsErrorListOpen(s));
    const QString first = dialogs->Report(s);
    // The report counts rows from 1 and the grid from 0: the text names row 1 while GetCurrentRow
    // is 0, and below it names row 4 while the current row is 3.
    EXPECT_TRUE(first.startsWith(SheetText(1064, 1, GetCatalog().GetAliasID(1, true), GetCatalog().GetPartDescription(1)))) << first.toStdString();
    EXPECT_TRUE(first.contains(_str(1065)));
    EXPECT_EQ(s->GetCurrentRow(), 0);
    s->OnFindNextError();
    EXPECT_TRUE(dialogs->Report(s).startsWith(SheetText(1064, 4, GetCatalog().GetAliasID(1, true), GetCatalog().GetPartDescription(1))));
    EXPECT_EQ(s->GetCurrentRow(), 3);
    // No fault follows row 3, so this step closes the report and shows the closing message instead
    // of wrapping round to row 0.
    s->OnFindNextError();
    EXPECT_FALSE(dialogs->IsErrorListOpen(s));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1063));
    // Starting afresh ignores where the cursor was left: the search finds row 0 again, although
    // the walk had gone on to row 3.
    s->OnEditFindErrors();
    EXPECT_EQ(s->GetCurrentRow(), 0);
}

// The second argument of FindErrorRow, like the argument of HasErrorRows, decides whether rows
// still waiting for a check count as faulty. Status 2 is such a row: it is found with true and
// passed over with false.
TEST_P(SheetChecks, PendingChecksAndHiddenRowsAreFound)
{
    MakeJobs("UPDATE Sheet_Data SET Status = 2 WHERE RowID = 3000102;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    EXPECT_EQ(s->FindErrorRow(0, false), -1);
    EXPECT_EQ(s->FindErrorRow(0, true), 1);
    EXPECT_TRUE(s->HasErrorRows(true));
    EXPECT_FALSE(s->HasErrorRows(false));
    // A faulty duct hidden by the fittings filter: entry order again, the row current.
    s->SetStatus(RS_VALUES_FAILED, 0, false);
    // The status is written before the filter goes on, since the duct is not among the shown rows
    // afterwards and its fault cannot be read from them.
    s->WriteFields(0);
    // ID_FILTER_NONE plus n selects filter n, and n = 1 is the one that leaves only fittings. Two
    // of the five rows remain, hence a last index of 1.
    s->OnFilter(ID_FILTER_NONE + 1);
    ASSERT_EQ(s->GetLastRow(), 1);
    // The fault lies outside the filtered rows, so the search drops the filter and returns an
    // index valid in the restored list: 0 is kR1 among five rows, not the first fitting. A caller
    // must not keep row indexes from before the call.
    EXPECT_EQ(s->FindErrorRow(0, false), 0);
    EXPECT_EQ(s->CurrentSource()->filterIndex, 0);
    EXPECT_EQ(s->GetLastRow(), 4);
    EXPECT_EQ(s->GetRowID(s->GetCurrentRow()), kR1);
}

// AufmassID 0 means that the job has no sum type. The dialog still appears once, but it is told so
// by its kind, 0, and a message box with the caption 1071 is shown as well.
TEST_P(SheetChecks, RecalculationWithoutASumTypeOffersOnlyThickness)
{
    MakeJobs("UPDATE Jobs SET AufmassID = 0 WHERE JobID = 3000001;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    GetHeadlessSheetDialogs()->QueueOk("Recalc", 0);
    s->OnEditRecalc();
    ASSERT_EQ(GetHeadlessSheetDialogs()->CountOf("Recalc"), 1);
    EXPECT_EQ(GetHeadlessSheetDialogs()->Calls().last().kind, 0);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1071));
}

// --- sorting and filtering ----------------------------------------------------------------------

TEST_P(SheetChecks, SortingWritesNothing)
{
    // The labels are chosen so that text order and number order differ: as plain text A10 would
    // come before A3.
    MakeJobs("UPDATE Sheet_Data SET Label = 'A10' WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET Label = 'B2' WHERE RowID = 3000102;"
             "UPDATE Sheet_Data SET Label = 'A3' WHERE RowID = 3000104;"
             "UPDATE Sheet_Data SET Label = 'A70000' WHERE RowID = 3000105;");
    const QString before = Dump("Sheet_Data") + Dump("Sheets");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // A dump is also taken right after opening, so that a write made by opening is not mistaken
    // for one made by a sort.
    const QString opened = Dump("Sheet_Data") + Dump("Sheets");
    EXPECT_EQ(opened, before);
    s->OnSort(ID_SORT_LABEL);
    // Letters are compared first and digits as a number: 3, 10, 70000 within A, then B2. Four
    // labels come from five rows because the comment row is not shown while the sheet is sorted.
    EXPECT_EQ(Labels(s), QStringList({"A3", "A10", "A70000", "B2"}));
    s->OnSort(ID_SORT_PART);
    EXPECT_EQ(s->GetTeileID(0), 1);
    EXPECT_EQ(s->GetTeileID(s->GetLastRow()), 7);   // aliases 100, 100, 110, 160
    s->OnSort(ID_SORT_ENTRY_ORDER);
    EXPECT_EQ(s->GetLastRow(), 4);   // entry order shows the comment row again
    EXPECT_EQ(s->GetTeileID(2), -2);
    // S3 is read-only, and sorting has to be allowed there too because it changes only the order
    // shown. The final dump therefore covers both a writable and a read-only sheet.
    s->SetCurrentSheet(kS3);
    ASSERT_TRUE(s->IsReadOnly());
    s->OnSort(ID_SORT_LABEL);
    s->OnSort(ID_SORT_AREA);
    EXPECT_EQ(Dump("Sheet_Data") + Dump("Sheets"), before);
}

// Parts whose alias is no whole number sort after the numbered ones, by their alias as text
// without regard to case, and end no sort; the command again reverses the order.
TEST_P(SheetChecks, AliasesThatAreNoNumbersSortAfterTheNumberedOnes)
{
    // The catalogue is closed while its file is changed through a separate connection and opened
    // again afterwards, so that the new aliases are read. The inner block ends that connection's
    // life before the file is reopened.
    GetCatalog().Close();
    {
        CDbConnection catalogue;
        catalogue.Open(Path("RiduVez.kdb"));
        catalogue.Execute("UPDATE Teile SET AliasID = 'kg-2' WHERE TeileID = 1");   // P009, P011
        catalogue.Execute("UPDATE Teile SET AliasID = 'BG-1' WHERE TeileID = 2");   // P012
    }
    ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const auto parts = [s] {
        QList<long> ids;
        for (long r = 0; r <= s->GetLastRow(); ++r)
            ids << s->GetTeileID(r);
        return ids;
    };
    UI()->Reset();
    s->OnSort(ID_SORT_PART);
    EXPECT_EQ(parts(), QList<long>({7, 2, 1, 1}));   // 160, then bg-1, kg-2, kg-2
    s->OnSort(ID_SORT_PART);
    // The reversal covers the whole list, not each group by itself: the text aliases now come
    // first, from kg-2 down to bg-1, and the numbered 160 is last.
    EXPECT_EQ(parts(), QList<long>({1, 1, 2, 7}));
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
}

// The record set has to follow the order on the screen rather than that of the table, and asking
// for it must store nothing.
TEST_P(SheetChecks, TheRecordSetShowsTheRowsAsTheSheetShowsThem)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // The first call sorts by area upwards and the second reverses it. Downwards the areas are 7.2
    // (kR4), 1.6 (kR1), 1.31 (kR5) and 0.3 (kR2), which gives the expected ids.
    s->OnSort(ID_SORT_AREA);
    s->OnSort(ID_SORT_AREA);
    const QString before = Dump("Sheet_Data");
    CDbRecordset* rows = s->GetRecordset();
    ASSERT_TRUE(rows) << Errors().join("|").toStdString();
    QVector<qint64> ids;
    for (rows->MoveFirst(); !rows->IsEOF(); rows->MoveNext())
        ids << rows->GetFieldValue("RowID").toLongLong();
    EXPECT_EQ(ids, (QVector<qint64>{kR4, kR1, kR5, kR2}));
    EXPECT_EQ(rows->GetFieldCount(), 50);
    EXPECT_EQ(Dump("Sheet_Data"), before);
}

TEST_P(SheetChecks, SortKeysAndDirections)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->OnSort(ID_SORT_AREA);
    EXPECT_EQ(s->QuickGetText(SC_AREA, 0), "0.300000");
    s->OnSort(ID_SORT_AREA);
    EXPECT_EQ(s->QuickGetText(SC_AREA, 0), "7.200000");
    EXPECT_FALSE(s->CurrentSource()->ascending);
    // A new sort key begins ascending again, even though the area sort before it had ended
    // descending; that is why it takes two calls to reach the descending order.
    s->OnSort(ID_SORT_UNIT_AREA);
    s->OnSort(ID_SORT_UNIT_AREA);   // descending: units ascending, areas descending within them
    QStringList order;
    for (long r = 0; r <= s->GetLastRow(); ++r)
        order << s->QuickGetText(SC_UNITS, r) + " " + s->QuickGetText(SC_AREA, r);
    // F1, K1, K2 stay in ascending order and only the areas inside a unit turn round, 1.31 before
    // 0.3. Reversing the finished list would put K2 first.
    EXPECT_EQ(order, QStringList({QString::fromUtf8("m² (F1) 1.310000"), QString::fromUtf8("m² (F1) 0.300000"),
                                  QString::fromUtf8("m² (K1) 1.600000"), QString::fromUtf8("m² (K2) 7.200000")}));
}

// Filter conditions come from catalogue data and are translated by TranslateSheetFilter, which
// accepts a small set of forms over known columns, instead of being passed on as SQL.
TEST_P(SheetChecks, FiltersAreAGrammarOfOurOwn)
{
    // The three added conditions would each mean something to a database: a second statement, a
    // subquery and a function call. They take numbers 4 to 6, after the three filters already
    // there.
    AddFilter("Sneaky,Type=2); DELETE FROM Sheet_Data; --");
    AddFilter("Nested,Label IN (SELECT Job_Title FROM Jobs)");
    AddFilter("Function,Area > abs(1)");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    // A valid filter is switched on first, so that the refusals below start from a filtered sheet
    // of two rows.
    s->OnFilter(ID_FILTER_NONE + 1);
    ASSERT_EQ(s->GetLastRow(), 1);
    EXPECT_EQ(s->GetTeileID(0), 7);
    EXPECT_EQ(s->GetTeileID(1), 2);
    CGridCell corner;
    s->OnGetCell(-1, -1, &corner);
    EXPECT_EQ(corner.text, _str(1037));
    const QString before = Dump("Sheet_Data");
    // Everything recorded is cleared for each id, so that exactly one message must belong to each
    // refusal.
    for (UINT id : {ID_FILTER_NONE + 4, ID_FILTER_NONE + 5, ID_FILTER_NONE + 6}) {
        UI()->Reset();
        UI()->SetSilent(true);
        s->OnFilter(id);
        ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1) << id;
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_EQ(box.caption, _str(10131));
        EXPECT_TRUE(box.text.contains(_str(60133).left(10))) << box.text.toStdString();
        // A refused filter does not fall back to the one before it: the sheet ends with no filter
        // and all five rows, so what is shown always matches filterIndex.
        EXPECT_EQ(s->CurrentSource()->filterIndex, 0);
        EXPECT_EQ(s->GetLastRow(), 4);
    }
    EXPECT_EQ(Dump("Sheet_Data"), before);
    // The grammar's own cases.
    const QStringList columns = s->CurrentSource()->FieldNames();
    // Accepted are AND, OR and NOT with parentheses, comparisons, LIKE, BETWEEN, IN and IS NOT
    // NULL, and names may stand in brackets. Names are looked up in the column list passed in, so
    // Nope fails below, as do trailing text after a semicolon and an unclosed quote.
    EXPECT_TRUE(TranslateSheetFilter("Type = 2 AND NOT (Label LIKE 'P*' OR Area BETWEEN 1 AND 2)", columns).IsValid());
    EXPECT_TRUE(TranslateSheetFilter("[Units] IS NOT NULL OR TeileID IN (1, 7, -2)", columns).IsValid());
    EXPECT_FALSE(TranslateSheetFilter("Type = 2; DROP TABLE Jobs", columns).IsValid());
    EXPECT_FALSE(TranslateSheetFilter("Nope = 1", columns).IsValid());
    EXPECT_FALSE(TranslateSheetFilter("Label = 'open", columns).IsValid());
    // The wildcards of the filter are turned into those of SQL: ? becomes _ and * becomes %, so
    // P0?9* gives P0_9%. The pattern is returned in values, apart from the SQL text, to be bound
    // as a parameter.
    const CSheetFilterSql like = TranslateSheetFilter("Label LIKE 'P0?9*'", columns);
    EXPECT_EQ(like.values.value(0).toString(), "P0_9%");
}

// Seven filters are added to the three present, which makes ten; the tenth is dropped from the
// captions and its expression is empty. Captions are indexed from 0 and expressions from 1, so
// captions.value(3) belongs to filter 4.
TEST_P(SheetChecks, NineFiltersAtMost)
{
    // The fifth value has no comma: an empty caption, the whole value the condition.
    for (int i = 4; i <= 10; ++i)
        AddFilter(i == 5 ? QStringLiteral("Type=5") : QStringLiteral("F%1,Type=%1").arg(i));
    const QStringList captions = FilterCaptions();
    EXPECT_EQ(captions.size(), 9);
    EXPECT_EQ(captions.first(), "Only fittings");
    EXPECT_EQ(captions.value(3), "F4");
    EXPECT_EQ(captions.value(4), "");
    EXPECT_EQ(captions.last(), "F9");
    EXPECT_EQ(FilterExpression(1), "Type=2");
    EXPECT_EQ(FilterExpression(5), "Type=5");
    EXPECT_TRUE(FilterExpression(10).isEmpty());
    // The job menu's filter pop-up takes the captions; "no filter" stays first.
    CMenu job;
    CMenu* edit = job.InsertPopup(-1, "&File");
    edit = job.InsertPopup(-1, "&Edit");
    CMenu filters;
    filters.InsertItem(-1, ID_FILTER_NONE, "No filter");
    // This entry carries the id of filter 1 with an outdated caption. Installing has to replace
    // it, not add to it: one fixed entry and nine filters make the ten items expected below.
    filters.InsertItem(-1, 32924, "old");
    edit->InsertPopup(-1, "Filter", filters);
    InstallFilterMenus(&job);
    // Position 1 of the bar is Edit, because File was inserted before it; the filter pop-up is
    // Edit's only entry and so at position 0.
    const CMenu* popup = job.GetSubMenu(1)->GetSubMenu(0);
    ASSERT_EQ(popup->GetMenuItemCount(), 10);
    EXPECT_EQ(popup->GetMenuString(0), "No filter");
    EXPECT_EQ(popup->GetMenuItemID(1), 32924u);
    EXPECT_EQ(popup->GetMenuString(1), "Only fittings");
    // Menu position n carries the id of filter n, counted on from 32924 for the first: the fifth
    // is 32928. A filter with an empty caption keeps its place, otherwise the ids after it would
    // select the wrong filter.
    EXPECT_EQ(popup->GetMenuItemID(5), 32928u);
    EXPECT_EQ(popup->GetMenuString(5), "");
    EXPECT_EQ(popup->GetMenuItemID(9), ID_FILTER_LAST);
}

// --- find, replace, go to, set value -------------------------------------------------------------

TEST_P(SheetChecks, FindComparesNumbersWithOperators)
{
    MakeJobs("UPDATE Sheet_Data SET M1 = '100' WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET M1 = '250', Label = 'Pos 9' WHERE RowID = 3000102;"
             "UPDATE Sheet_Data SET M1 = '300' WHERE RowID = 3000104;"
             "INSERT INTO Sheet_Data (TeileID, Label, Amount, M1, Status, SheetID, RowID) VALUES "
             "(1, 'F5', 1, '5', 0, 3000001, 3000106), (1, 'F-5', 1, '-5', 0, 3000001, 3000107);");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CHeadlessSheetDialogs* dialogs = GetHeadlessSheetDialogs();
    // The column of the current cell is the one searched. In entry order M1 now holds 100, 250,
    // the comment row, 300, 500, 5 and -5.
    s->GotoCell(SC_M1, 0);
    dialogs->SetSearch(">=250");
    s->OnEditFind();
    EXPECT_EQ(s->GetCurrentRow(), 1);
    // The same text again goes on after the last hit, from the 250 in row 1 to the 300 in row 3.
    s->OnEditFind();
    EXPECT_EQ(s->GetCurrentRow(), 3);
    s->GotoCell(SC_M1, 0);
    dialogs->SetSearch("250");
    s->OnEditFind();
    EXPECT_EQ(s->GetCurrentRow(), 1);
    UI()->Reset();
    UI()->SetSilent(true);
    // The only 250 is the cell already current, so searching on finds nothing and says so.
    s->OnEditFind();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);   // not found
    s->GotoCell(SC_M1, 0);
    dialogs->SetSearch("-5");   // a signed number: equality with -5, not with 5
    s->OnEditFind();
    EXPECT_EQ(s->GetRowID(s->GetCurrentRow()), 3000107);
    // Texts are trimmed, not stripped of their blanks.
    s->GotoCell(SC_LABEL, 0);
    dialogs->SetSearch(" Pos 9 ");
    s->OnEditFind();
    EXPECT_EQ(s->GetCurrentRow(), 1);
    // The history: four entries, newest first, case-blind unique.
    dialogs->SetSearch("pos 9");
    s->OnEditFind();
    // Of the five different texts searched, the lower-case one equals Pos 9 when case is ignored,
    // so it adds no entry and the earlier spelling stays. The blanks round the text were trimmed
    // before it was stored.
    EXPECT_EQ(dialogs->History(), QStringList({"Pos 9", "-5", "250", ">=250"}));
    // The history is also kept in the profile, numbered from 1 with the newest first.
    EXPECT_EQ(GetProfileInt("Search", "Count", 0), 4);
    EXPECT_EQ(GetProfileString("Search", "String1"), "Pos 9");

    // The operator comes first, then a signed number; any operator but the comparisons asks for
    // equality.
    const struct {
        const char* text;
        int rowID;
    } operators[] = {{"=250", 3000102}, {"==300", 3000104}, {"~500", 3000105}, {"<>100", 3000102},
                     {"<=100", 3000101}, {"<100", 3000106}, {">400", 3000105}, {"=.5e3", 3000105},
                     {">=-5", 3000101}, {"<=-5", 3000107}, {"<>-5", 3000101}, {"=-5", 3000107},
                     {"+5", 3000106}, {"--5", 3000107}, {"<=-.5e1", 3000107}};
    for (const auto& o : operators) {
        s->GotoCell(SC_M1, 0);
        dialogs->SetSearch(o.text);
        s->OnEditFind();
        EXPECT_EQ(s->GetRowID(s->GetCurrentRow()), o.rowID) << o.text;
    }
}

// Row 0, where the search starts, is changed to part 12, so kR4 is the one row left with part 1. A
// search for the alias of part 1 must pass over row 0 and stop there.
TEST_P(SheetChecks, PartIdsCompareExactly)
{
    MakeJobs("UPDATE Sheet_Data SET TeileID = 12 WHERE RowID = 3000101;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->GotoCell(SC_TEILEID, 0);
    GetHeadlessSheetDialogs()->SetSearch(GetCatalog().GetAliasID(1, false));
    s->OnEditFind();
    EXPECT_EQ(s->GetRowID(s->GetCurrentRow()), kR4);
}

// The match ignores case, since xAB becomes xZ, and each cell is changed once at its first match:
// ab-AB-ab keeps both its later occurrences.
TEST_P(SheetChecks, ReplaceAllReplacesTheFirstOccurrenceInEachCell)
{
    MakeJobs("UPDATE Sheet_Data SET Label = 'ab-AB-ab' WHERE RowID = 3000101;"
             "UPDATE Sheet_Data SET Label = 'xAB' WHERE RowID = 3000102;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->GotoCell(SC_LABEL, 0);
    s->OnDoReplace("ab", "Z", false, false, 2);
    EXPECT_EQ(RowField(kR1, "Label").toString(), "Z-AB-ab");
    EXPECT_EQ(RowField(kR2, "Label").toString(), "xZ");
    EXPECT_EQ(s->LastFindText(), "ab");
}

TEST_P(SheetChecks, GoToSheetsAndRows)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    GetHeadlessSheetDialogs()->QueueOk("GotoSheet", kS3);
    s->OnEditGoto();
    // The dialog receives its list as text, title and id on alternating lines in tab order.
    // ParseSheetList reads this same form.
    EXPECT_EQ(GetHeadlessSheetDialogs()->Calls().last().text,
              QStringLiteral("S1\n%1\nS2\n%2\nS3\n%3\n").arg(kS1).arg(kS2).arg(kS3));
    EXPECT_EQ(s->GetCurrentSheetID(), kS3);
    // Sheet titles are matched without regard to case, and the grid and the document's sheet set
    // must move together.
    EXPECT_TRUE(doc->GotoSheet("s2"));
    EXPECT_EQ(s->GetCurrentSheetID(), kS2);
    EXPECT_EQ(doc->GetSheetsSet()->m_SheetID, kS2);
    EXPECT_FALSE(doc->GotoSheet("S9"));
    // The dialog's row numbers count from 1, so 2 leads to index 1.
    GetHeadlessSheetDialogs()->QueueOk("GotoRow", 2);
    s->OnEditGotoRow();
    EXPECT_EQ(s->GetCurrentRow(), 1);
    long value = 0;
    // The first argument is the last row index, 10, so the highest row number is 11. The value 0
    // is out of range: the function returns false, replaces it with 11 and names that limit in its
    // message.
    EXPECT_FALSE(CheckGotoRowValue(10, value));
    EXPECT_EQ(value, 11);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1180, 11));
}

// The entered text is evaluated once as an expression and put into the selected cells that can
// take it; each row changed is then calculated and the sheet's totals follow.
TEST_P(SheetChecks, SetValueWritesAndRecalculatesTheRows)
{
    g_nCheckEntries = 1;
    MakeJobs("UPDATE Sheet_Data SET M1 = '50' WHERE RowID = 3000105;");   // a failing row
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CHeadlessSheetDialogs* dialogs = GetHeadlessSheetDialogs();
    s->SelectCell(SC_AMOUNT, 0);
    s->SelectCell(SC_M1 + 2, 3);
    s->SelectCell(SC_M1 + 2, 4);   // an "x" cell of the elbow: skipped
    // 12+3 becomes 15 in Amount of kR1 and in M3 of kR4, M3 being the column SC_M1 + 2. With an
    // amount of 15 the area of kR1 is 1.6 * 15 = 24.
    dialogs->Queue("SetValue", {true, 0, "12+3", ""});
    UI()->Reset();
    UI()->SetSilent(true);
    s->OnEditSetValue();
    // The failing kR5 is selected only through its x cell, which is skipped, so its fault raises
    // no message here.
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    EXPECT_EQ(RowField(kR1, "Amount").toInt(), 15);
    EXPECT_EQ(RowField(kR4, "M3").toString(), "15");
    EXPECT_EQ(RowField(kR5, "M3").toString(), "x");
    EXPECT_DOUBLE_EQ(RowField(kR1, "Area").toDouble(), 1.6 * 15);
    EXPECT_EQ(RowField(kR1, "Status").toInt(), 0);
    ExpectTotalsMatchRows(kS1);
}

// The selection is judged before any value is asked for: cells of different kinds together are
// refused with one text, a part id with another.
TEST_P(SheetChecks, SetValueRefusesMixedAndFixedCells)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->SelectCell(SC_AMOUNT, 0);
    s->SelectCell(SC_COMMENTS, 0);
    s->OnEditSetValue();
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1106));
    // Without this the amount and comment cells would stay selected, and the next call would be
    // refused for the mixture again.
    s->ClearSelections();
    s->SelectCell(SC_TEILEID, 0);
    s->OnEditSetValue();
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1108));
    // A text that does not evaluate leaves the cells as they were.
    s->ClearSelections();
    s->SelectCell(SC_AMOUNT, 0);
    GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "3+*", ""});
    s->OnEditSetValue();
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 0), "1");
    EXPECT_FALSE(Errors().isEmpty());
}

// The comments file is looked for in the working directory, so that is set before the document
// opens.
TEST_P(SheetChecks, CommentChoicesComeFromTheCommentsFile)
{
    g_sWorkingDir = Dir();
    QFile f(Path("comments.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split after \xfc because a hex escape takes in every hex digit that follows,
    // and the c of che would be read as part of it.
    f.write("Dach\r\n\r\nK\xfc" "che\r\n");   // Windows-1252, CR LF, an empty line
    f.close();
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->SelectCell(SC_COMMENTS, 0);
    s->OnEditSetValue();
    const auto& call = GetHeadlessSheetDialogs()->Calls().last();
    EXPECT_EQ(call.dialog, "SetValue");
    EXPECT_EQ(call.kind, 4);
    // Each choice is a number, a tab and the text. Numbers count the choices and not the lines of
    // the file: the empty line is left out and Küche gets 2.
    EXPECT_EQ(call.text, QString::fromUtf8("1\tDach\n2\tKüche\n"));
}

// --- under the dialogs ---------------------------------------------------------------------------

TEST_P(SheetChecks, TheJobSearchMatchesItsTextLiterally)
{
    MakeJobs("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature, Kunde_Ort) VALUES "
             "(3000011, '50%_Rabatt [A]', 0, 1, 0, NULL), (3000012, 'Lager', 0, 1, 0, 'O''Brien Str');");
    // Runs the statement with its bound values and sorts the ids, so the comparison does not
    // depend on the order in which the database returns them.
    auto jobs = [this](const QString& text, int scope) {
        const CJobSearch search = MakeJobSearch(text, scope);
        QList<int> ids;
        for (const QVariantList& r : Db().Select(search.sql, search.values).rows)
            ids << r[0].toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Taken as SQL wildcards %_ would match every title that is not empty; taken literally it
    // occurs in one. The same holds for the brackets and the star below, and the quote in o'b must
    // not end the SQL text.
    EXPECT_EQ(jobs("%_", 0), QList<int>({3000011}));
    EXPECT_EQ(jobs("[a]", 0), QList<int>({3000011}));
    EXPECT_EQ(jobs("t a", 0), QList<int>({kJob}));
    EXPECT_EQ(jobs("o'b", 0), QList<int>({3000012}));
    EXPECT_TRUE(jobs("*", 0).isEmpty());
    EXPECT_EQ(jobs("s2", 1), QList<int>({kJob}));
    EXPECT_EQ(jobs("halle", 2), QList<int>({kJob}));
    EXPECT_FALSE(IsSearchTextValid("a"));
    EXPECT_TRUE(IsSearchTextValid("ab"));
}

// The next number may be set only above those in use by orders: with order 6000 stored, 5500 is
// refused and the earlier 5000 stays.
TEST_P(SheetChecks, TheNextShopNumberAndTheDialogsLists)
{
    const int next = PeekNextShopNumber();
    EXPECT_EQ(PeekNextShopNumber(), next);   // peeking takes nothing
    EXPECT_TRUE(SetNextShopNumber(5000));
    EXPECT_EQ(PeekNextShopNumber(), 5000);
    Db().Execute("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (6000, 3000001, 3000001)");
    EXPECT_FALSE(SetNextShopNumber(5500));   // an order uses a number at or above it
    EXPECT_EQ(PeekNextShopNumber(), 5000);
    // The pair with an empty title is left out and reading goes on with S2, so two of three pairs
    // remain.
    const auto sheets = ParseSheetList(QStringLiteral("S1\n3000001\n\n3000009\nS2\n3000002\n"));
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[1].first, "S2");
    EXPECT_EQ(sheets[1].second, 3000002);
    // Here a line without a tab ends the list instead of being skipped: 3 and P40 are well formed
    // but come after it, so two choices are returned.
    const auto choices = ParseChoices(QStringLiteral("1\tP20\n2\tP30\nnone\n3\tP40"));
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].second, "P20");
}

KESTRIN_DB_ENGINES(SheetChecks);
