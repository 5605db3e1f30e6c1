// Commands over many rows (set value, paste, recalculation, the check of all rows, replace all,
// the copy of a whole sheet) as a menu runs them: one write at their end, work linear in the rows
// (Set value no more than a recalculation), the progress window with Cancel that leaves the sheet
// and the cursor as they were, a write refused named as such and once, a paste stored whole or not
// at all, the row being edited stored before the command works (a second program killed during
// the command keeps it); the sheet's totals to the cent; the message of a generation refused for
// faulty rows.
#include "SheetTestEnv.h"

#include "host/HostCommandIds.h"
#include "host/ProgressDlg.h"
#include "jobs/JobCommandIds.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ctime>

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

class SheetBulk : public CSheetEngineTest {
protected:
    // Counts the writes of a table's rows (SQLite files only: a trigger of the test's own).
    void CountWrites(const QString& table)
    {
        Db().ExecuteScript(QStringLiteral("CREATE TABLE IF NOT EXISTS WriteLog (T TEXT);"
                                          "CREATE TRIGGER count_%1 AFTER UPDATE ON %1 BEGIN INSERT INTO WriteLog VALUES ('%1'); END;")
                               .arg(table));
    }
    qint64 Writes(const QString& table) { return Count("WriteLog", "T = ?", {table}); }
    // What a user sees of the sheet: the cells of every row.
    static QString Cells(CUGSheet* s)
    {
        QString text;
        for (long r = 0; r <= s->GetLastRow(); ++r) {
            for (int c = 0; c < s->GetNumberCols(); ++c)
                text += s->QuickGetText(c, r) + QLatin1Char('\t');
            text += QLatin1Char('\n');
        }
        return text;
    }
    QString Tables() { return Dump("Sheet_Data") + Dump("Sheets") + Dump("UniqueIDs"); }
    // Set value "value" over the whole Amount column, as a click on its heading and the menu give it.
    static void SetAmounts(CUGSheet* s, const QString& value)
    {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, value, ""});
        EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr));
    }
    // The processor time of Set value over the Amount column of a sheet of `rows` added rows.
    double SetValueCpuMs(int rows)
    {
        for (CJobDoc* d : docs)
            if (IsLiveJobDocument(d))
                delete d;
        docs.clear();
        MakeJobs();
        AddDucts(rows);
        CJobDoc* doc = Open("Test A", "S1");
        CUGSheet* s = doc->GetCurrentSheet();
        const double start = ThreadCpuMs();
        SetAmounts(s, "2");
        const double ms = ThreadCpuMs() - start;
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND Amount = 2 AND TeileID > 0", {kS1}), rows + 4);
        return ms;
    }
};

// Set value over a column of 3,000 rows: every row stored as set and recalculated (read back by
// the sqlite3 shell, a second process, right after), the sheet's totals those of its rows and
// written once for the command, not once a row; and the work grows with the rows, not faster.
TEST_P(SheetBulk, SetValueOverAColumnIsOneWriteOfLinearWork)
{
    AddDucts(3000);
    if (!OnServer())
        CountWrites("Sheets");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const qint64 before = OnServer() ? 0 : Writes("Sheets");
    UI()->Reset();
    UI()->SetSilent(true);
    SetAmounts(s, "1+2");
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0) << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> 3", {kS1}), 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND RowID >= ? AND abs(Area - 4.8) < 1e-6", {kS1, int(kFirstAdded)}), 3000);
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 2999), "3");
    ExpectTotalsMatchRows(kS1);
    if (!OnServer()) {
        EXPECT_LE(Writes("Sheets") - before, 2);
        QProcess shell;
        shell.start("sqlite3", {JobsPath(), "SELECT count(*) FROM Sheet_Data WHERE SheetID = 3000001 AND TeileID > 0 AND Amount = 3"});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(shell.readAllStandardOutput().trimmed(), "3004") << shell.readAllStandardError().toStdString();
    }

    // Four times the rows: at most about four times the work (a row's write that sums the whole
    // sheet again makes it sixteen).
    const double small = SetValueCpuMs(1000);
    const double large = SetValueCpuMs(4000);
    EXPECT_LT(large, 7 * small) << small << " ms for 1,000 rows, " << large << " ms for 4,000";
}

// Paste of 2,000 rows into the middle of a sheet: the new RowIDs are drawn in blocks (the counter
// raised a few times, not once a row) and the rows stored in one go; the rows already there keep
// their Order (their sort position); the pasted rows are calculated.
TEST_P(SheetBulk, PasteDrawsItsRowIDsInBlocksAndKeepsTheOrderOfTheRows)
{
    AddDucts(2000);
    if (!OnServer()) {
        CountWrites("UniqueIDs");
        CountWrites("Sheets");
    }
    const QString orders = [&] {
        QStringList o;
        for (const QVariantList& r : Db().Select("SELECT Label, \"Order\" FROM Sheet_Data WHERE SheetID = ? AND RowID >= ? ORDER BY RowID",
                                                 {int(kS1), int(kFirstAdded)}).rows)
            o << r[0].toString() + "=" + r[1].toString();
        return o.join(',');
    }();
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CopyAllRows(s);
    s->GotoRow(3);
    UI()->Reset();
    UI()->SetSilent(true);
    const qint64 counter = NextRowCounter();
    EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_PASTE, nullptr));
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0) << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), 2 * 2005);
    EXPECT_EQ(NextRowCounter(), counter + 2005);
    // The rows that were there keep their Order, wherever their contents now stand.
    QStringList kept;
    for (const QVariantList& r : Db().Select("SELECT Label, \"Order\" FROM Sheet_Data WHERE SheetID = ? AND Label LIKE 'B%' "
                                             "AND \"Order\" IS NOT NULL ORDER BY RowID",
                                             {int(kS1)}).rows)
        kept << r[0].toString() + "=" + r[1].toString();
    EXPECT_EQ(kept.mid(kept.size() - 2000).join(','), orders);
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 3), "P009");
    ExpectTotalsMatchRows(kS1);
    if (!OnServer()) {
        EXPECT_LE(Writes("UniqueIDs"), 12);
        EXPECT_LE(Writes("Sheets"), 2);
    }
}

// Each command over many rows shows the progress window; its Cancel, pressed while the rows are
// worked, leaves the tables, the grid, the cursor and what was copied before as they were, and no
// box follows. Then the command, undisturbed, is stored.
TEST_P(SheetBulk, CancelInTheProgressWindowLeavesTheSheetAsItWas)
{
    AddDucts(3000);
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CUGSheet::c_sCopyBuffer.clear();
    CopyAllRows(s);
    const struct Case {
        const char* what;
        std::function<void()> prepare;   // the cursor and the selection the command starts from
        std::function<void()> run;
    } cases[] = {
        {"set value", [&] { s->OnTH_LClicked(SC_AMOUNT, -1, true, false); s->GotoRow(1500); },
         [&] { GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "7", ""}); s->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr); }},
        {"paste", [&] { s->ClearSelections(); s->GotoCell(SC_LABEL, 1); }, [&] { s->OnCmdMsg(ID_EDIT_PASTE, nullptr); }},
        {"recalculate", [&] { s->GotoCell(SC_AMOUNT, 700); },
         [&] { GetHeadlessSheetDialogs()->QueueOk("Recalc", 2); s->OnCmdMsg(ID_EDIT_RECALC, nullptr); }},
        {"check all rows", [&] { s->GotoCell(SC_M1, 2000); }, [&] { s->OnCmdMsg(ID_EDIT_CHECKALL, nullptr); }},
        {"replace all", [&] { s->GotoCell(SC_LABEL, 5); }, [&] { s->OnDoReplace("B", "Q", true, false, 2); }},
        {"copy", [&] { s->OnEditSelectAll(); }, [&] { s->OnCmdMsg(ID_EDIT_COPY, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        UI()->Reset();
        UI()->SetSilent(true);
        const QString tables = Tables();
        const QString cells = Cells(s);
        const int col = s->GetCurrentCol();
        const long row = s->GetCurrentRow();
        if (std::string(c.what) == "copy")
            CUGSheet::c_sCopyBuffer = "1\nwhat was copied before";
        const QString buffer = CUGSheet::c_sCopyBuffer;
        bool shown = false, pressed = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            CProgressDlg* w = CProgressDlg::Running();
            if (!w || !w->isVisible() || pressed)
                return;
            shown = true;
            pressed = true;
            QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
        });
        press.start(0);
        c.run();
        press.stop();
        EXPECT_TRUE(shown);
        EXPECT_EQ(Tables(), tables);
        EXPECT_EQ(Cells(s), cells);
        EXPECT_EQ(s->GetCurrentCol(), col);
        EXPECT_EQ(s->GetCurrentRow(), row);
        EXPECT_EQ(CUGSheet::c_sCopyBuffer, buffer);
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0) << UI()->LastOf(CUiCall::Box).text.toStdString();
        EXPECT_EQ(CProgressDlg::Running(), nullptr);
        EXPECT_TRUE(s->UnsavedRows().isEmpty());
    }
    // Undisturbed, with the window up all the same: stored.
    SetAmounts(s, "7");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> 7", {kS1}), 0);
    ExpectTotalsMatchRows(kS1);
}

// A write the database refuses (every change of a stored row) is no success: Recalculate and
// Check all rows say in their box that not all was stored and name the rows, Set value leaves the
// error pane saying so; the rows stay unsaved. The command writes once and says it once (no
// "(2 times)"). Once the database takes them again, the next row left stores them and the error
// pane no longer says they are not saved.
TEST_P(SheetBulk, ACommandWhoseWriteIsRefusedSaysWhatWasNotStored)
{
    AddDucts(60);
    const struct Case {
        const char* what;
        std::function<void(CUGSheet*)> run;
        QString box;   // the start of the command's box; empty: no box
    } cases[] = {
        {"recalculate", [](CUGSheet* s) { GetHeadlessSheetDialogs()->QueueOk("Recalc", 2); s->OnCmdMsg(ID_EDIT_RECALC, nullptr); },
         _str(61013)},
        {"check all rows", [](CUGSheet* s) { s->OnCmdMsg(ID_EDIT_CHECKALL, nullptr); }, _str(1078)},
        {"set value", [](CUGSheet* s) { SetAmounts(s, "5"); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Checks pending on every part row: a check or recalculation changes each one's status.
        Db().Execute("UPDATE Sheet_Data SET Status = 15 WHERE SheetID = ? AND TeileID > 0", {int(kS1)});
        m_dbReset();
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        Refuse("Jobs.mdb", "Sheet_Data", "UPDATE", "Sheet_Data is read-only today");
        const QString tables = Dump("Sheet_Data");
        m_dbReset();
        UI()->Reset();
        UI()->SetSilent(true);
        c.run(s);
        const QStringList unsaved = s->UnsavedRows();
        EXPECT_FALSE(unsaved.isEmpty());
        const QString notSaved = SheetText(60791, QString::number(unsaved.size()), "Sheet_Data is read-only today");
        if (c.box.isEmpty()) {
            EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
        } else {
            ASSERT_EQ(Boxes().size(), 1) << Boxes().join('|').toStdString();
            EXPECT_EQ(Boxes()[0], c.box + "\n\n" + notSaved);
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).type & MB_ICONMASK, UINT(MB_ICONERROR));
        }
        EXPECT_EQ(UI()->ErrorText(), notSaved);
        EXPECT_EQ(Errors(), QStringList{notSaved});
        EXPECT_EQ(Dump("Sheet_Data"), tables);
        m_dbReset();

        Allow("Jobs.mdb", "Sheet_Data");
        s->GotoRow(s->GetCurrentRow() == 0 ? 1 : 0);
        EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
        EXPECT_TRUE(UI()->ErrorText().isEmpty()) << UI()->ErrorText().toStdString();
        ExpectTotalsMatchRows(kS1);
        doc->OnCloseDocument();
        docs.removeAll(doc);
        m_dbReset();
    }
}

// Paste into the middle of a sheet moves the contents of the rows below into the records after
// them and stores the last ones in new records. A write the database refuses in part (every
// change of a stored row, or every new row) stores nothing of the paste: the stored rows are those
// of before, none twice and none lost; the sheet and the cursor are as before; the paste says
// once, in its box and in the error pane, that nothing of it was stored and why. Allowed again,
// the paste stores every row once, in the sheet's order.
TEST_P(SheetBulk, ARefusedPasteLeavesTheStoredRowsAsTheyWere)
{
    AddDucts(40);
    for (const char* event : {"UPDATE", "INSERT"}) {
        SCOPED_TRACE(event);
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        CopyAllRows(s);
        QStringList labels;
        for (long r = 0; r <= s->GetLastRow(); ++r)
            labels << s->QuickGetText(SC_LABEL, r);
        ASSERT_EQ(labels.size(), 45);
        s->GotoCell(SC_LABEL, 2);
        Refuse("Jobs.mdb", "Sheet_Data", event, "Sheet_Data is read-only today");
        const QString tables = Tables();
        const QString cells = Cells(s);
        m_dbReset();
        UI()->Reset();
        UI()->SetSilent(true);
        EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_PASTE, nullptr));
        const QString word = SheetText(61027, "Sheet_Data is read-only today");
        EXPECT_EQ(Tables(), tables);
        EXPECT_EQ(Cells(s), cells);
        EXPECT_EQ(s->GetCurrentCol(), SC_LABEL);
        EXPECT_EQ(s->GetCurrentRow(), 2);
        EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
        EXPECT_EQ(Boxes(), QStringList{word});
        EXPECT_EQ(Errors(), QStringList{word});
        m_dbReset();

        Allow("Jobs.mdb", "Sheet_Data");
        EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_PASTE, nullptr));
        // Each row of the sheet is stored under its RowID, and no other.
        const QStringList pasted = labels.mid(0, 2) + labels + labels.mid(2);
        QStringList shown, stored;
        for (long r = 0; r <= s->GetLastRow(); ++r) {
            shown << s->QuickGetText(SC_LABEL, r);
            stored << RowField(int(s->GetRowID(r)), "Label").toString();
        }
        EXPECT_EQ(shown, pasted);
        EXPECT_EQ(stored, pasted);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), pasted.size());
        ExpectTotalsMatchRows(kS1);
        doc->OnCloseDocument();
        docs.removeAll(doc);
        m_dbReset();
        MakeJobs();
        AddDucts(40);
    }
}

// Set value over the Amount column checks and calculates the rows it changed as rows left, where
// they stand: it costs no more processor time than recalculating every row of the sheet. Each is
// measured five times, in turns, and the best of each counts: a single measurement of a few
// hundred milliseconds moves by half its size with what else the machine does, and even the best
// of five by a tenth, which is allowed.
TEST_P(SheetBulk, SetValueCostsNoMoreThanARecalculation)
{
    AddDucts(3000);
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    UI()->SetSilent(true);
    double setValue = 1e300, recalc = 1e300;
    for (const char* amount : {"3", "4", "5", "6", "7"}) {
        double start = ThreadCpuMs();
        SetAmounts(s, amount);
        setValue = std::min(setValue, ThreadCpuMs() - start);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> ?", {kS1, QString(amount).toInt()}), 0);
        start = ThreadCpuMs();
        GetHeadlessSheetDialogs()->QueueOk("Recalc", 2);
        s->OnCmdMsg(ID_EDIT_RECALC, nullptr);
        recalc = std::min(recalc, ThreadCpuMs() - start);
    }
    EXPECT_LE(setValue, recalc * 1.1) << setValue << " ms for Set value, " << recalc << " ms for Recalculate";
}

// A row typed into, with Return and the row not left, when a command over many rows starts is
// stored before the command works on the rows, as leaving the row would store it: a second
// program (production_worker), killed at its command's first look at waiting events, leaves the
// row stored, and nothing of the command.
TEST_P(SheetBulk, ARowBeingEditedIsStoredBeforeTheCommandWorks)
{
    AddDucts(120);
    for (const char* command : {"setvalue", "paste", "recalc", "checkall"}) {
        SCOPED_TRACE(command);
        Db().Execute("UPDATE Sheet_Data SET Amount = 1 WHERE RowID = ?", {int(kR1)});
        const qint64 rows = Count("Sheet_Data", "SheetID = ?", {kS1});
        m_dbReset();
        QProcess p;
        QByteArray out;
        ASSERT_TRUE(StartWorker(p, {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
        ASSERT_EQ(AskWorker(p, "show S1", &out), QStringLiteral("SHOWN 0 %1").arg(rows));
        ASSERT_EQ(AskWorker(p, QStringLiteral("edit %1 0 9").arg(SC_AMOUNT), &out), "EDITED");
        ASSERT_EQ(AskWorker(p, QStringLiteral("command %1 hold").arg(command), &out), "RUNNING");
        p.kill();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(RowField(kR1, "Amount").toInt(), 9);
        EXPECT_EQ(RowField(kR2, "Amount").toInt(), 2);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), rows);
        ExpectTotalsMatchRows(kS1);
        // The killed program's lock row goes, so that the next one writes the sheet.
        Db().Execute("DELETE FROM Locks");
        m_dbReset();
    }
}

// The sheet's totals are the sums of its rows to the cent: 5,000 rows of 99.99 m² give 499,950.00
// (summed as single-precision numbers they gave 499,949.99), as the sheet's record holds them and
// as its header shows them.
TEST_P(SheetBulk, TotalsAreTheRowsSumsToTheCent)
{
    AddDucts(5000, 99.99);
    Db().Execute("UPDATE Sheets SET qmKanal = 0, qmForm = 0 WHERE SheetID = ?", {int(kS1)});
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    const QString rows = QString::asprintf(
        "%.2f", Value("SELECT SUM(Area) FROM Sheet_Data WHERE SheetID = ? AND AbrechTyp = 1 AND TeileID > 0", {kS1}).toDouble());
    EXPECT_EQ(rows, "499958.80");   // 5,000 x 99.99 and the fixture's ducts 1.6 and 7.2
    EXPECT_EQ(QString::asprintf("%.2f", Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble()), rows);
    EXPECT_EQ(QString::asprintf("%.2f", doc->GetSheetsSet()->m_qmKanal), rows);
}

// Generate parts on a sheet with rows that wait for their check names the first (it becomes
// current), how many wait, and the command that checks them.
TEST_P(SheetBulk, GenerationRefusedForFaultyRowsNamesTheFirstAndTheCount)
{
    MakeJobs("UPDATE Sheet_Data SET Status = 2 WHERE RowID IN (3000102, 3000105);");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    UI()->Reset();
    UI()->SetSilent(true);
    EXPECT_TRUE(s->OnCmdMsg(ID_GENERATE_PARTS, nullptr));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, SheetText(61261, 2, 2, 0));
    EXPECT_EQ(s->GetCurrentRow(), 1);
    EXPECT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 0);
}

KESTRIN_DB_ENGINES(SheetBulk);
