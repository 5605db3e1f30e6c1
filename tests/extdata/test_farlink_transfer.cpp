// The read and write paths against the file standing for the outside table, the switching on,
// the job close and the timing log.
#include "FarlinkTestEnv.h"
#include "LocalRows.h"
#include "TimingLog.h"
#include "common/FileKinds.h"
#include "platform/db/DbLinks.h"

#include <QDir>
#include <functional>
#include <sys/stat.h>

using namespace farlink;

namespace {
// Drives the module's own object through Farlink(), without the host, against two SQLite files:
// the jobs database and one standing for the outside table. Init checks the setup, GetRemoteData
// copies a sheet in, PutRemoteData writes it back and empties it locally, and CloseRemoteData
// counts up the job's number. UseFlakyRows puts in rows that count their operations in m_plan and
// fail where it says, while queued answers stand for the user's choice. Two rules run through the
// cases: a sheet not read whole is not written out, and a failed write leaves both sides as they
// were.
const char* const kReadCaption = "Datenbank Fehler";
const char* const kWriteCaption = "Fehler beim Speichern";

// Counts by caption, so questions and other messages shown on the way do not add to the number of
// errors.
int CountBoxesWithCaption(const char* caption)
{
    int n = 0;
    for (const CUiCall& c : GetHeadlessUI()->CallsOf(CUiCall::Box))
        if (c.caption == QLatin1String(caption))
            ++n;
    return n;
}
} // namespace

class FarlinkTransfer : public CFarlinkTestEnv {
protected:
    // Sheet A read in: three outside rows, then local.
    void ReadSheetA()
    {
        SheetAOutside();
        // An ASSERT in here ends this helper alone; the calling test goes on with its next line.
        ASSERT_TRUE(Init());
        bool keep = true;
        ASSERT_TRUE(Farlink().GetRemoteData(kSheetA, &keep));
        ASSERT_FALSE(keep);
        ASSERT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 3);
    }
    // Reads the jobs database directly, past the module, so the result shows what was really
    // stored.
    QVector<CRemoteData> Local(int sheetId)
    {
        CSheetLocalRows local(Db());
        return local.ReadRows(sheetId);
    }
};

TEST_F(FarlinkTransfer, ReadCopiesEveryColumnWhole)
{
    SheetAOutside();
    // The part number, the amount and the m_IsolierID below lie above 32767, the top of a signed
    // 16-bit column, so a narrowed field would come back changed. The ² does the same job for the
    // text encoding.
    CRemoteData big = OutsideRow(kSheetA, 14, QString::fromUtf8("Rohr 100²"), 70000, 40000);
    big.m_IsolierID = 33000;
    big.m_Type = 4;
    big.m_AbrechTyp = 2;
    big.m_Thickness = 0.98;
    big.m_M[0] = "m1";
    big.m_Cutouts = "c";
    big.m_Fertigungsart = 7;
    big.m_Stat = 0x1000;
    PutOutside(big);
    ASSERT_TRUE(Init());
    bool keep = true;
    EXPECT_TRUE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_FALSE(keep);
    EXPECT_TRUE(Farlink().IsFetched(kSheetA));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND \"Order\" = 0", {int(kSheetA)}), 4);
    EXPECT_EQ(Value("SELECT Units FROM Sheet_Data WHERE RowID = 12").toString(), "G-A2");
    const QVector<CRemoteData> local = Local(kSheetA);
    ASSERT_EQ(local.size(), 4);
    // Two fields differ on purpose after a read: the local copy has Order 0 and carries no Firma.
    CRemoteData expected = big;
    expected.m_Order = 0;
    expected.m_Firma.clear();
    EXPECT_TRUE(SameRow(local[3], expected));
    EXPECT_EQ(local[3].m_TeileID, 70000);
    EXPECT_EQ(local[3].m_Amount, 40000);
    EXPECT_EQ(local[3].m_IsolierID, 33000);
    EXPECT_EQ(local[3].m_Position, QString::fromUtf8("Rohr 100²"));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
}

TEST_F(FarlinkTransfer, LocalRowsLeftAreKeptOnCancelAndReplacedOnOk)
{
    // Sheet A still has its two fixture rows locally.
    PutOutside(OutsideRow(kSheetA, 11, "X1"));
    ASSERT_TRUE(Init());
    // With local rows present the read asks first. Cancel still returns true, as the sheet is
    // usable, and keep tells the caller that its rows are the old local ones.
    UI()->QueueAnswer(IDCANCEL);
    bool keep = false;
    EXPECT_TRUE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_TRUE(keep);
    EXPECT_EQ(Value("SELECT group_concat(Label) FROM Sheet_Data WHERE SheetID = ?", {int(kSheetA)}).toString(), "A1,A2");

    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_FALSE(keep);
    EXPECT_EQ(Value("SELECT group_concat(Label) FROM Sheet_Data WHERE SheetID = ?", {int(kSheetA)}).toString(), "X1");
    // Both answers were used up, so the question came up in both reads.
    EXPECT_EQ(UI()->PendingAnswers(), 0);
}

TEST_F(FarlinkTransfer, FailingLocalDeleteStopsTheRead)
{
    PutOutside(OutsideRow(kSheetA, 11, "X1"));
    // RAISE(ABORT) undoes the DELETE, so the local rows the user agreed to replace cannot be
    // removed. Reading on would mix X1 with A1 and A2.
    Exec("CREATE TRIGGER keep_rows BEFORE DELETE ON Sheet_Data BEGIN SELECT RAISE(ABORT, 'rows locked'); END");
    ASSERT_TRUE(Init());
    UI()->QueueAnswer(IDOK);
    bool keep = false;
    EXPECT_FALSE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_EQ(CountBoxesWithCaption(kReadCaption), 1);
    EXPECT_EQ(Value("SELECT group_concat(Label) FROM Sheet_Data WHERE SheetID = ?", {int(kSheetA)}).toString(), "A1,A2");
    // Without the fetched mark a later write of this sheet is refused, so the old local rows
    // cannot replace the ones outside.
    EXPECT_FALSE(Farlink().IsFetched(kSheetA));
}

TEST_F(FarlinkTransfer, ReadCutShortIsNeverWipedOutside)
{
    SheetAOutside();
    ASSERT_TRUE(Init());
    UseFlakyRows();
    // The read breaks off after the first of three rows. Kept locally, that one row would look
    // like a sheet with two rows deleted.
    m_plan.failReadAfter = 1;
    bool keep = false;
    EXPECT_FALSE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_EQ(CountBoxesWithCaption(kReadCaption), 1);
    EXPECT_FALSE(Farlink().IsFetched(kSheetA));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);   // no half sheet

    // Closed with flag 0 and 1 in quick mode: refused, nothing outside changes.
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        ResetUI();
        EXPECT_EQ(Farlink().PutRemoteData(kSheetA, flag), 0);
        EXPECT_TRUE(Shown(60701, "Sheet A"));
        EXPECT_EQ(Outside(kSheetA).size(), 3);
    }
    // Counts the attempts, so a deletion that was tried and rolled back would show up too.
    EXPECT_EQ(m_plan.sheetDeletes + m_plan.rowDeletes, 0);
}

TEST_F(FarlinkTransfer, SheetNeverReadKeepsItsLocalRows)
{
    SheetAOutside();
    // Uses RowID 11, which also exists outside, so a write that slipped through would overwrite
    // A1².
    Exec("INSERT INTO Sheet_Data (TeileID, Label, SheetID, RowID) VALUES (101, 'L1', ?, 11)", {int(kSheetA)});
    ASSERT_TRUE(Init());
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
    EXPECT_TRUE(Shown(60701, "Sheet A"));
    EXPECT_EQ(Outside(kSheetA)[0].m_Position, QString::fromUtf8("A1²"));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 1);
}

// Covers the four outcomes of the comparison in one write: row 11 is unchanged, 12 changed, 13
// deleted and 14 new. That makes one update, one delete and one insert, and three rows outside at
// the end.
TEST_F(FarlinkTransfer, QuickWriteRewritesOnlyChangedRows)
{
    ReadSheetA();
    // Follows the read, so the counts below belong to the write alone.
    UseFlakyRows();
    Exec("UPDATE Sheet_Data SET Amount = 5, Label = ? WHERE RowID = 12", {QString::fromUtf8("Bogen²")});
    Exec("DELETE FROM Sheet_Data WHERE RowID = 13");
    Exec("INSERT INTO Sheet_Data (TeileID, Label, Amount, Thickness, GroessteSeite, AbrechTyp, M14, SheetID, RowID) "
         "VALUES (70000, 'new', 40000, 1.0, 300, 1, '1500', ?, 14)",
         {int(kSheetA)});
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 1);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
    EXPECT_EQ(m_plan.updates, 1);
    EXPECT_EQ(m_plan.inserts, 1);
    EXPECT_EQ(m_plan.rowDeletes, 1);

    const QVector<CRemoteData> out = Outside(kSheetA);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].m_RowID, 11);
    EXPECT_EQ(out[0].m_Aux3, "old");   // unchanged: not rewritten
    EXPECT_EQ(out[0].m_Position, QString::fromUtf8("A1²"));
    EXPECT_EQ(out[1].m_RowID, 12);
    EXPECT_EQ(out[1].m_Amount, 5);
    EXPECT_EQ(out[1].m_Position, QString::fromUtf8("Bogen²"));
    // A rewritten row gets a new article code: K, material 01, thickness 10 tenths, tightness 1,
    // side class 2, length class 2.
    EXPECT_EQ(out[1].m_Aux3, "K0110122");
    EXPECT_EQ(out[1].m_Firma, "3");
    EXPECT_FALSE(out[1].m_Uebernahme);
    // The local copy has Order 0, so writing that value back would lose the outside sorting.
    EXPECT_EQ(out[1].m_Order, 9);   // the outside order stays
    EXPECT_EQ(out[2].m_RowID, 14);
    EXPECT_EQ(out[2].m_TeileID, 70000);
    EXPECT_EQ(out[2].m_Amount, 40000);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
}

TEST_F(FarlinkTransfer, QuickWriteFlagsZeroAndTwo)
{
    ReadSheetA();
    UseFlakyRows();
    // Flag 2 rewrites unchanged rows as well. Nothing was edited here, yet the three codes change
    // from "old".
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 2), 1);
    EXPECT_EQ(m_plan.updates, 3);   // every row rewritten
    for (const CRemoteData& r : Outside(kSheetA))
        EXPECT_EQ(r.m_Aux3, "K0110122");

    // Read again, closed with flag 0: only the local rows go.
    ASSERT_TRUE(Farlink().GetRemoteData(kSheetA, nullptr));
    // Clears the counters of the first write, so the zero expected below is about the next one.
    m_plan = SFlakyPlan();
    // This change must get lost: flag 0 drops the local rows and leaves amount 1 outside.
    Exec("UPDATE Sheet_Data SET Amount = 7");
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 0), 1);
    EXPECT_EQ(m_plan.updates + m_plan.inserts + m_plan.rowDeletes + m_plan.sheetDeletes, 0);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
    EXPECT_EQ(Outside(kSheetA)[0].m_Amount, 1);

    // A sheet read completely and left without local rows: its outside rows go.
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 0), 1);
    EXPECT_TRUE(Outside(kSheetA).isEmpty());
}

TEST_F(FarlinkTransfer, SafeWriteRollsBackAndRetries)
{
    // Has to be written before ReadSheetA, whose Init comes before the module's first transfer.
    // Write mode 0 inserts the sheet's rows anew where quick mode would update them.
    WriteIni("[Init]\nRead Mode = 0\nWrite Mode = 0\n");
    ReadSheetA();
    UseFlakyRows();
    Exec("UPDATE Sheet_Data SET Amount = 2");
    // Two inserts go through before the third fails, so there is something to roll back. Cancel
    // then gives up: amount 1 stays outside and amount 2 stays local.
    m_plan.failInsertAt = 3;
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
    EXPECT_EQ(CountBoxesWithCaption(kWriteCaption), 1);
    for (const CRemoteData& r : Outside(kSheetA))
        EXPECT_EQ(r.m_Amount, 1);   // rolled back
    EXPECT_EQ(Outside(kSheetA).size(), 3);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND Amount = 2", {int(kSheetA)}), 3);

    // Starts the insert count at zero again. The third insert fails once; after Retry the count
    // has passed 3, so the second run goes through.
    m_plan = SFlakyPlan();
    m_plan.failInsertAt = 3;
    UI()->QueueAnswer(IDRETRY);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 1);
    const QVector<CRemoteData> out = Outside(kSheetA);
    // Three and not five: the two rows inserted before the failure were rolled back before the
    // retry.
    ASSERT_EQ(out.size(), 3);
    for (const CRemoteData& r : out)
        EXPECT_EQ(r.m_Amount, 2);
    EXPECT_EQ(out[0].m_Position, QString::fromUtf8("A1²"));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
}

TEST_F(FarlinkTransfer, RefusedOutsideInsertRollsBackBothFiles)
{
    // The refusal comes from the outside database itself, not from m_plan. It hits the new row
    // alone, so the change to row 12 has to be undone with it.
    Remote().Execute("CREATE TRIGGER refuse BEFORE INSERT ON Remote_Data WHEN NEW.RowID = 14 "
                     "BEGIN SELECT RAISE(ABORT, 'refused by the company database'); END");
    ReadSheetA();
    Exec("UPDATE Sheet_Data SET Amount = 5 WHERE RowID = 12");
    Exec("INSERT INTO Sheet_Data (TeileID, Label, SheetID, RowID) VALUES (101, 'new', ?, 14)", {int(kSheetA)});
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
    ASSERT_EQ(Outside(kSheetA).size(), 3);
    EXPECT_EQ(Outside(kSheetA)[1].m_Amount, 1);
    // The three rows read in plus the new one: after a failure the user's work is still there and
    // can be written again.
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 4);
    const QStringList boxes = Boxes();
    ASSERT_FALSE(boxes.isEmpty());
    // The last box passes on the database's own words, which tell the user why the row was
    // refused.
    EXPECT_TRUE(boxes.last().contains("refused by the company database"));
}

TEST_F(FarlinkTransfer, DirectWriteFailingHalfWayChangesNothing)
{
    ASSERT_TRUE(WriteMachineString("RemoteData", "DSN", "Company Rows"));
    WriteIni("[Init]\nRead Mode = 0\nWrite Mode = 2\n");
    ReadSheetA();
    UseFlakyRows();
    // Flag 2 updates all three rows, so the failure comes when two are already written.
    m_plan.failUpdateAt = 3;   // the connection is gone after two rows
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 2), 0);
    for (const CRemoteData& r : Outside(kSheetA))
        EXPECT_EQ(r.m_Aux3, "old");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 3);

    UI()->QueueAnswer(IDRETRY);
    // The plan is not reset here, so its counter goes on. One more than the updates so far makes
    // the first update of the next call fail, and Retry then runs without a fault.
    m_plan.failUpdateAt = m_plan.updates + 1;
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 2), 1);
    for (const CRemoteData& r : Outside(kSheetA))
        EXPECT_EQ(r.m_Aux3, "K0110122");
    EXPECT_EQ(Outside(kSheetA)[0].m_Position, QString::fromUtf8("A1²"));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
}

TEST_F(FarlinkTransfer, ModesOutsideZeroToTwoAreRefused)
{
    SheetAOutside();
    for (const char* mode : {"3", "-7"}) {
        SCOPED_TRACE(mode);
        // -7 for both falls back to "Safe ODBC", which is -7 too.
        WriteIni(QString("[Init]\nRead Mode = %1\nWrite Mode = %1\nSafe ODBC = %1\n").arg(mode));
        // Dropped so that the next Farlink() starts anew with the ini file just written.
        m_farlink.reset();
        ResetUI();
        // Switching on accepts the bad mode; the refusal comes with the transfers.
        ASSERT_TRUE(Init());
        bool keep = true;
        EXPECT_FALSE(Farlink().GetRemoteData(kSheetA, &keep));
        EXPECT_FALSE(keep);
        EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
        // One box from the read and one from the write, both naming the mode that was found.
        EXPECT_EQ(Boxes().count(FormatStr(60702, QString(mode))), 2);
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
        EXPECT_EQ(Outside(kSheetA).size(), 3);
    }
}

// The settings are checked by their form: a DSN may not bring in a driver or braces, and a table
// is a plain name with at most one dot. A refused setting is named in message 60700 together with
// its value.
TEST_F(FarlinkTransfer, SwitchingOnChecksTheJobsDatabaseAndSettings)
{
    struct Case {
        const char* name;
        const char* dsn;
        const char* table;
        bool remoteFile;
        const char* key;   // the setting 60700 names; null: accepted
    } const cases[] = {
        {"accepted", "Company Rows-2.x", "pro1.Y_Sheet_Data", true, nullptr},
        {"DSN with a driver", "x;DRIVER=/tmp/evil.so", "pro1.Y_Sheet_Data", true, "DSN"},
        {"DSN with braces", "a{b}", "pro1.Y_Sheet_Data", true, "DSN"},
        {"table with a statement", "dsn", "pro1.t; drop table x", true, "Table"},
        {"table with three parts", "dsn", "a.b.c", true, "Table"},
        {"quoted table", "dsn", "\"pro1\".t", true, "Table"},
        {"no remote file", "dsn", "t", false, "Remote File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteMachineString("RemoteData", "DSN", c.dsn));
        ASSERT_TRUE(WriteMachineString("RemoteData", "Table", c.table));
        ASSERT_TRUE(WriteMachineString("RemoteData", "Remote File", c.remoteFile ? RemotePath() : QString()));
        m_farlink.reset();
        RemoveLinks();
        ResetUI();
        bool opened = false;
        // Takes the place of the real opening and notes whether it was called. Switching on has to
        // judge the settings without reaching for the outside database.
        Farlink().m_openRemote = [&opened](int) -> std::unique_ptr<CRemoteRows> {
            opened = true;
            return nullptr;
        };
        EXPECT_EQ(Init(), c.key == nullptr);
        EXPECT_FALSE(opened);
        if (c.key) {
            const QString key = c.key;
            // Picks the value the message must quote; for a remote file that is not set there is
            // none to show.
            const QString value = key == "DSN" ? c.dsn : key == "Table" ? c.table : "";
            EXPECT_EQ(Boxes(), QStringList{FormatStr(60700, key, value)});
            EXPECT_FALSE(Farlink().GetRemoteData(kSheetA, nullptr));   // switched off
        }
    }
}

TEST_F(FarlinkTransfer, LinkedSheetDataIsRefusedAndKept)
{
    CDbConnection::CreateFromSql(Path("Rows.db"), "CREATE TABLE Sheet_Data (SheetID INTEGER, RowID INTEGER)");
    Exec("DROP TABLE Sheet_Data");
    // Lets go of the test's own connection before SetLink changes the jobs file.
    m_db.reset();
    SetLink(JobsPath(), Path("Rows.db"), "Sheet_Data");
    const QStringList before = GetLinks(JobsPath());
    ASSERT_EQ(before.filter("Sheet_Data").size(), 1);
    EXPECT_FALSE(Init());
    EXPECT_TRUE(Shown(60703));
    // The link has to survive the refusal, and the table it points to is checked below through a
    // connection of its own.
    EXPECT_EQ(GetLinks(JobsPath()).filter("Sheet_Data"), before.filter("Sheet_Data"));
    CDbConnection rows;
    rows.Open(Path("Rows.db"));
    EXPECT_TRUE(rows.TableExists("Sheet_Data"));
}

TEST_F(FarlinkTransfer, CountedRowIdIsRefused)
{
    Exec("DROP TABLE Sheet_Data");
    // SQLite fills an INTEGER PRIMARY KEY by itself. RowID is what matches a local row with its
    // outside one, so numbers given out locally would break the comparison.
    Exec("CREATE TABLE Sheet_Data (\"Order\" INTEGER, TeileID INTEGER, SheetID INTEGER, RowID INTEGER PRIMARY KEY)");
    EXPECT_FALSE(Init());
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].contains("[RowID] darf kein Auto-Increment"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "Falsche Feld-Attribute entdeckt");
}

TEST_F(FarlinkTransfer, JobCloseCountsUpTheRunningNumber)
{
    ASSERT_TRUE(Init());
    const qint64 before = Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {int(kJob)}).toLongLong();
    // Gives nothing back to check, so success shows in the number and in the absence of a box.
    Farlink().CloseRemoteData(kJob);
    EXPECT_EQ(Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {int(kJob)}).toLongLong(), before + 1);
    EXPECT_TRUE(Boxes().isEmpty());

    // Blocks this one column, so the second close fails at counting up. The number stays at before
    // + 1, and the warning names the job and carries the trigger's text.
    Exec("CREATE TRIGGER no_number BEFORE UPDATE OF LfdNr ON Jobs BEGIN SELECT RAISE(ABORT, 'job locked'); END");
    Farlink().CloseRemoteData(kJob);
    EXPECT_EQ(Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {int(kJob)}).toLongLong(), before + 1);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].startsWith("ACHTUNG!\n\nDas Feld „LfdNr“ im Auftrag 3000001 konnte nicht"));
    EXPECT_TRUE(Boxes()[0].contains("job locked"));
}

TEST_F(FarlinkTransfer, TimingLogInWholeSeconds)
{
    qint64 now = 1000;
    CTimingLog log;
    // Replaces the clock with a variable, so the durations are exact and the test does not have to
    // wait.
    log.m_now = [&now] { return now; };
    log.SetClock(1);
    log.StartTiming("PutRemoteData Quick");
    log.TimingStep("find sheet");
    now += 75;
    log.TimingStep("copy quick");
    now += 3;
    // A step lasts until the next one starts or the report is made: 75 s for the first, 3 s for
    // the second, 78 s together. The count of 2 comes from the ReportTiming call.
    const QString expected = "PutRemoteData Quick\nfind sheet - 75s\ncopy quick - 3s\n2 records - total: 78s\n";
    log.ReportTiming(2);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, expected);
    // The report clears the steps, so the next timing does not begin with old ones.
    EXPECT_TRUE(log.Steps().isEmpty());

    // Clock 2: one tab-joined line per report, appended to the per-user log.
    const QString path = CTimingLog::LogFilePath();
    EXPECT_TRUE(path.startsWith(Dir())) << path.toStdString();   // the test's own data folder
    QFile::remove(path);
    log.SetClock(2);
    // Two rounds show that the second report is added behind the first and does not replace it.
    for (int i = 0; i < 2; ++i) {
        log.StartTiming("PutRemoteData Quick");
        log.TimingStep("find sheet");
        now += 75;
        log.TimingStep("copy quick");
        now += 3;
        log.ReportTiming(2);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString line = expected;
    // The line break at the end turns into a tab as well, so a log line ends with a tab and then
    // its own line break.
    line.replace('\n', '\t');
    EXPECT_EQ(QString::fromUtf8(f.readAll()), line + "\n" + line + "\n");
    // Still the one box from clock 1: with clock 2 the report went to the file.
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);

    // Clock 0: nothing.
    log.SetClock(0);
    log.StartTiming("x");
    log.TimingStep("y");
    log.ReportTiming(1);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
}

// A log file that is no regular file (a named pipe nobody reads, links in a loop) is neither
// waited on nor replaced: the timings go to the box, which names the log and what stands there.
TEST_F(FarlinkTransfer, TimingLogThatIsNoFileIsNamedAndLeftAlone)
{
    CTimingLog log;
    log.m_now = [] { return qint64(1000); };
    const QString path = CTimingLog::LogFilePath();
    // Neither mkfifo nor QFile::link makes the folder, so it has to exist beforehand.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The second case makes two links that point at each other, so following the path never
    // reaches a file. said is the reason the box must give for that case.
    const struct {
        const char* name;
        std::function<void()> make;
        QString said;
    } cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         FormatStr(61140, _str(61142))},
        {"links in a loop", [&] { ASSERT_TRUE(QFile::link(path + ".2", path) && QFile::link(path, path + ".2")); }, _str(61146)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names must be free, or making the pipe or links fails on what the case before left.
        // Removing a link takes away the link itself, so the loop does no harm here.
        QFile::remove(path);
        QFile::remove(path + ".2");
        c.make();
        // Compared again after the report, to show that the same object still stands at the path
        // and was not swapped for a new file.
        const std::string before = Identity(path);
        log.SetClock(2);
        log.StartTiming("PutRemoteData Quick");
        log.TimingStep("find sheet");
        log.ReportTiming(2);
        ASSERT_GE(UI()->CountOf(CUiCall::Box), 1);
        const QString box = UI()->LastOf(CUiCall::Box).text;
        // The fixed clock gives 0 s. The timings come first in the box, so they are not lost when
        // the log cannot be written.
        EXPECT_TRUE(box.startsWith("PutRemoteData Quick\nfind sheet - 0s\n")) << box.toStdString();
        EXPECT_TRUE(box.contains(FormatStr(61149, QDir::toNativeSeparators(path), c.said))) << box.toStdString();
        EXPECT_EQ(Identity(path), before);
    }
    QFile::remove(path);
    QFile::remove(path + ".2");
}
