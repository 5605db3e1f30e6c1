// Saving a sheet when the database refuses or cannot be reached: the totals written are those of
// the rows stored in the same transaction, a sheet is shown with the totals of its stored rows,
// rows whose write failed are shown so and written with the next write, and rows still unsaved
// when the job closes are named. The database server stopped and started under a typing sheet.
// A disk that fills in the middle of a save and frees again.
#include "SheetTestEnv.h"
#include "../platform/db/DbPageLimit.h"
#include "support/PgRelay.h"
#include "exchange/SheetExchange.h"
#include "jobs/JobCommandIds.h"
#include "jobs/OrderInfo.h"
#include "jobs/UniqueIDs.h"

#include <QRegularExpression>

namespace {

class SheetSaving : public CSheetEngineTest {
protected:
    // Row P011 (RowID 3000104) of S1 cannot be changed: the engine refuses, as a full disk does.
    void RefuseP011(bool refuse) { RefuseRowChanges(kR4, refuse); }
    void RefuseRowChanges(qint64 rowId, bool refuse)
    {
        const QString name = QStringLiteral("full_%1").arg(rowId);
        if (OnServer()) {
            const QString role = DbServerRole(JobsPath());
            ASSERT_TRUE(m_pg->Psql(refuse ? QStringLiteral("CREATE FUNCTION %1.%2() RETURNS trigger LANGUAGE plpgsql "
                                                          "AS $$BEGIN RAISE EXCEPTION 'database or disk is full'; END$$; "
                                                          "CREATE TRIGGER %2 BEFORE UPDATE ON %1.\"Sheet_Data\" FOR EACH ROW "
                                                          "WHEN (NEW.\"RowID\" = %3) EXECUTE FUNCTION %1.%2();")
                                                 .arg(role, name)
                                                 .arg(rowId)
                                           : QStringLiteral("DROP TRIGGER %2 ON %1.\"Sheet_Data\"; DROP FUNCTION %1.%2();")
                                                 .arg(role, name)));
        } else if (refuse) {
            Db().Execute(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON Sheet_Data WHEN NEW.RowID = %2 "
                                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                             .arg(name)
                             .arg(rowId));
        } else {
            Db().Execute(QStringLiteral("DROP TRIGGER %1").arg(name));
        }
    }
    // A straight duct typed into the empty row with its length, the row left with Down.
    static void TypeDuct(CUGSheet* s, const QString& length)
    {
        const long row = s->GetLastRow() + 1;
        ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
        ASSERT_TRUE(Type(s, SC_M1 + 2, row, length, CGridCore::MoveNone));
        ASSERT_TRUE(s->GotoRow(row + 1));
    }
    // The row is shown as not saved: its side heading and its status tool tip say so.
    static bool ShownUnsaved(CUGSheet* s, long row)
    {
        CGridCell heading;
        s->OnGetCell(-1, row, &heading);
        QString tip;
        s->OnHint(SC_STATUS, row, 0, &tip);
        const bool red = heading.backColor == CGridCell::ColorRed;
        EXPECT_EQ(red, tip.startsWith(_str(60790))) << row;
        return red;
    }
    QString LastError() const { return UI()->CallsOf(CUiCall::Error).isEmpty() ? QString() : Errors().last(); }
};

// A whole-sheet recalculation in which one row cannot be written: the other rows and the totals of
// the rows the file holds are stored together; the row stays unsaved, is shown so and is written
// with the next save. A delete while the row is still refused writes the stored rows' totals too.
TEST_P(SheetSaving, TotalsAreThoseOfTheRowsStoredInTheSameTransaction)
{
    Db().Execute("UPDATE Sheet_Data SET Area = 0.5 WHERE SheetID = ? AND TeileID > 0", {kS1});
    Db().Execute("UPDATE Sheets SET qmKanal = 1, qmForm = 1 WHERE SheetID = ?", {kS1});
    RefuseP011(true);
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ExpectTotalsMatchRows(kS1);
    const int p011 = RowOf(s, kR4);
    ASSERT_GE(p011, 0);

    s->CalcSelection(true, true, false);
    EXPECT_DOUBLE_EQ(RowField(kR1, "Area").toDouble(), 1.6);
    EXPECT_DOUBLE_EQ(RowField(kR4, "Area").toDouble(), 0.5);   // refused
    ExpectTotalsMatchRows(kS1);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 1.6 + 0.5, 1e-6);
    EXPECT_TRUE(ShownUnsaved(s, p011));
    EXPECT_FALSE(ShownUnsaved(s, RowOf(s, kR1)));
    EXPECT_TRUE(LastError().contains("database or disk is full")) << LastError().toStdString();
    EXPECT_TRUE(LastError().startsWith(SheetText(60791, "1", QString()).section('(', 0, 0))) << LastError().toStdString();
    ASSERT_EQ(s->UnsavedRows().size(), 1);
    EXPECT_TRUE(s->UnsavedRows()[0].contains("P011"));

    // The engine takes the row again: the next save writes it, the totals with it.
    RefuseP011(false);
    s->SaveChanges();
    EXPECT_DOUBLE_EQ(RowField(kR4, "Area").toDouble(), 7.2);
    ExpectTotalsMatchRows(kS1);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 1.6 + 7.2, 1e-5);
    EXPECT_FALSE(ShownUnsaved(s, p011));
    EXPECT_TRUE(s->UnsavedRows().isEmpty());

    // A changed amount the engine refuses, then another row deleted: the totals are those of the
    // rows the file holds (P011 with its stored area), not of the rows in memory.
    RefuseP011(true);
    ASSERT_TRUE(Type(s, SC_AMOUNT, p011, "3", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(0));
    EXPECT_DOUBLE_EQ(s->QuickGetText(SC_AREA, p011).toDouble(), 10.8);
    EXPECT_DOUBLE_EQ(RowField(kR4, "Area").toDouble(), 7.2);
    ExpectTotalsMatchRows(kS1);
    ASSERT_EQ(s->DeleteRow(RowOf(s, kR1)), 0);
    EXPECT_EQ(Count("Sheet_Data", "RowID = ?", {kR1}), 0);
    ExpectTotalsMatchRows(kS1);
    EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble(), 7.2, 1e-5);

    // Still refused when the job closes: the row is named.
    UI()->Reset();
    UI()->SetSilent(true);
    doc->OnCloseDocument();
    docs.removeAll(doc);
    const QStringList boxes = Boxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith(SheetText(60134, "Test A", QString()))) << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains("P011"));
    ExpectTotalsMatchRows(kS1);
}

// The close names every row it could not save with what the file holds of it, so that nobody
// types in again a row the file has: a row whose part was stored and whose length the database
// then refused is there without the length, a row whose first write was refused is not there.
// Before, both were only "not saved", and the first came twice when it was typed again.
TEST_P(SheetSaving, TheCloseSaysWhatTheFileHoldsOfEachRowItCouldNotSave)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const long first = s->GetLastRow() + 1;
    // Its part stored, then its length refused.
    ASSERT_TRUE(Type(s, SC_TEILEID, first, "100", CGridCore::MoveNone));
    s->SaveChanges();
    const qint64 partStored = s->GetRowID(first);
    ASSERT_EQ(Count("Sheet_Data", "RowID = ?", {partStored}), 1);
    RefuseRowChanges(partStored, true);
    ASSERT_TRUE(Type(s, SC_M1 + 2, first, "2500", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(first + 1));
    // A new row whose insert is refused.
    Refuse("Jobs.mdb", "Sheet_Data", "INSERT", "database or disk is full");
    TypeDuct(s, "1700");
    const auto title = [s](int col) { return s->Column(col).title.isEmpty() ? s->Column(col).name : s->Column(col).title; };
    // The length typed, the check's marks of the row left and the area that follows the length.
    const QString changes = QStringList{title(SC_M1 + 2), title(SC_STATUS), title(SC_AREA)}.join(", ");
    const auto row = [s](long r) { return QStringLiteral("S1: %1 %2").arg(r + 1).arg(s->QuickGetText(SC_LABEL, r)); };
    const QStringList expected{FormatStr(61403, row(first), changes), FormatStr(61402, row(first + 1))};

    const QStringList boxes = CloseNamingUnsaved(doc, "Test A");
    ASSERT_EQ(boxes.size(), 1) << Boxes().join('|').toStdString();
    const QStringList named = boxes[0].split('\n').mid(1);
    EXPECT_EQ(named, expected) << boxes[0].toStdString();
    // As the file holds them.
    EXPECT_EQ(Value("SELECT TeileID FROM Sheet_Data WHERE RowID = ?", {partStored}).toInt(), 1);
    EXPECT_EQ(Value("SELECT M3 FROM Sheet_Data WHERE RowID = ?", {partStored}).toString(), "1500");   // its part's default
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND M3 = '1700'", {kS1}), 0);
    RefuseRowChanges(partStored, false);
    Allow("Jobs.mdb", "Sheet_Data");
}

// Opening a sheet gives it the totals of its stored rows; totals that differ in the last places
// only (another program's rounding) stay, and a read-only sheet stays as stored.
TEST_P(SheetSaving, OpeningASheetRepairsTotalsThatAreNotItsRows)
{
    struct Case { double kanal, form; bool repaired; };
    const Case cases[] = {{122.24, 234.58, true}, {8.8, 1.61, false}, {0, 0, true}};
    for (const Case& c : cases) {
        Db().Execute("UPDATE Sheets SET qmKanal = ?, qmForm = ? WHERE SheetID IN (?, ?)", {c.kanal, c.form, kS1, kS3});
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        const double kanal = Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS1}).toDouble();
        if (c.repaired) {
            ExpectTotalsMatchRows(kS1);
            EXPECT_NEAR(kanal, 8.8, 1e-5) << c.kanal;
        } else {
            EXPECT_DOUBLE_EQ(kanal, c.kanal);
        }
        // The header reads the sheet record: it shows what the file holds.
        EXPECT_DOUBLE_EQ(doc->GetSheetsSet()->m_qmKanal, kanal) << c.kanal;
        doc->GetCurrentSheet()->SetCurrentSheet(kS3);
        EXPECT_TRUE(doc->GetCurrentSheet()->IsReadOnly());
        EXPECT_DOUBLE_EQ(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {kS3}).toDouble(), c.kanal);
        doc->OnCloseDocument();
        docs.removeAll(doc);
    }
}

// New rows the engine refuses: each is kept, shown as not saved and named in the error pane;
// once the engine takes rows again the next row left writes them all, in their order.
TEST_P(SheetSaving, RefusedNewRowsAreWrittenWithTheNextWrite)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const long first = s->GetLastRow() + 1;
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});
    Refuse("Jobs.mdb", "Sheet_Data", "INSERT", "database or disk is full");
    for (const char* length : {"1000", "1100", "1200"})
        TypeDuct(s, length);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before);
    for (long r = first; r < first + 3; ++r)
        EXPECT_TRUE(ShownUnsaved(s, r)) << r;
    EXPECT_TRUE(LastError().startsWith(SheetText(60791, "3", QString()).section('(', 0, 0))) << LastError().toStdString();
    EXPECT_TRUE(LastError().contains("database or disk is full"));
    ExpectTotalsMatchRows(kS1);

    Allow("Jobs.mdb", "Sheet_Data");
    TypeDuct(s, "1300");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + 4);
    QStringList lengths;
    for (const QVariantList& r : Db().Select("SELECT M3 FROM Sheet_Data WHERE SheetID = ? AND RowID > ? ORDER BY RowID",
                                             {kS1, kR5}).rows)
        lengths << r.value(0).toString();
    EXPECT_EQ(lengths, (QStringList{"1000", "1100", "1200", "1300"}));
    for (long r = first; r < first + 4; ++r)
        EXPECT_FALSE(ShownUnsaved(s, r)) << r;
    EXPECT_TRUE(s->UnsavedRows().isEmpty());
    ExpectTotalsMatchRows(kS1);
}

// A row left unsaved on one sheet while the user went on to another: closing the job shows that
// sheet once more and writes it; only what still fails is named.
TEST_P(SheetSaving, ClosingWritesTheUnsavedRowsOfEverySheet)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    Refuse("Jobs.mdb", "Sheet_Data", "INSERT", "database or disk is full");
    TypeDuct(s, "1000");
    s->SetCurrentSheet(kS2);
    ASSERT_EQ(s->GetCurrentSheetID(), kS2);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND M3 = '1000' AND RowID > ?", {kS1, kR5}), 0);
    Allow("Jobs.mdb", "Sheet_Data");
    UI()->Reset();
    UI()->SetSilent(true);
    doc->OnCloseDocument();
    docs.removeAll(doc);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND M3 = '1000' AND RowID > ?", {kS1, kR5}), 1);
    EXPECT_TRUE(Boxes().filter(SheetText(60134, "Test A", QString()).section(':', 0, 0)).isEmpty()) << Boxes().join('|').toStdString();
    ExpectTotalsMatchRows(kS1);
}

// A disk that fills and frees, under a typing sheet. On files the jobs file's page limit: the
// engine answers SQLITE_FULL and ends the whole transaction, as a full disk does. On the server
// the jobs schema takes rows of S1 up to a count and refuses more in the engine's words.
class SheetFullDisk : public SheetSaving {
protected:
    // Room for `pages` more pages of the jobs file, or on the server for S1 to hold `rows` rows
    // in all; -1 frees the disk.
    void Room(int pages, int rows)
    {
        if (OnServer()) {
            const QString role = DbServerRole(JobsPath());
            QString sql = QStringLiteral("DROP TRIGGER IF EXISTS full_s1 ON %1.\"Sheet_Data\"; DROP FUNCTION IF EXISTS %1.full_s1();").arg(role);
            if (rows >= 0)
                sql += QStringLiteral("CREATE FUNCTION %1.full_s1() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                                      "IF (SELECT count(*) FROM %1.\"Sheet_Data\" WHERE \"SheetID\" = NEW.\"SheetID\") >= %2 "
                                      "THEN RAISE EXCEPTION 'database or disk is full'; END IF; RETURN NEW; END$$; "
                                      "CREATE TRIGGER full_s1 BEFORE INSERT ON %1.\"Sheet_Data\" FOR EACH ROW "
                                      "EXECUTE FUNCTION %1.full_s1();")
                           .arg(role)
                           .arg(rows);
            ASSERT_TRUE(m_pg->Psql(sql));
            return;
        }
        LimitFilePages(Db(), JobsPath(), pages);
    }
    // A straight duct with its label, length and a long remark typed into the empty row, the row
    // left with Down.
    static void TypeLongDuct(CUGSheet* s, const QString& label, const QString& length)
    {
        const long row = s->GetLastRow() + 1;
        ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
        ASSERT_TRUE(Type(s, SC_LABEL, row, label, CGridCore::MoveNone));
        ASSERT_TRUE(Type(s, SC_M1 + 2, row, length, CGridCore::MoveNone));
        ASSERT_TRUE(Type(s, SC_COMMENTS, row, label + QString(240, QLatin1Char('r')), CGridCore::MoveNone));
        ASSERT_TRUE(s->GotoRow(row + 1));
    }
    // Each row typed (by its label) is in the file at most once, and named as not saved exactly
    // when the file does not hold it as the sheet shows it.
    void ExpectNamedExactlyTheRowsNotStored(CUGSheet* s, const QStringList& labels)
    {
        const QStringList named = s->UnsavedRows();
        for (const QString& label : labels) {
            long row = -1;
            for (long r = 0; r <= s->GetLastRow() && row < 0; ++r)
                if (s->QuickGetText(SC_LABEL, r) == label)
                    row = r;
            ASSERT_GE(row, 0) << label.toStdString();
            EXPECT_LE(Count("Sheet_Data", "SheetID = ? AND Label = ?", {kS1, label}), 1) << label.toStdString();
            const bool stored = Count("Sheet_Data", "SheetID = ? AND Label = ? AND M3 = ? AND Amount = ? AND Comments = ?",
                                      {kS1, label, s->QuickGetText(SC_M1 + 2, row), s->QuickGetText(SC_AMOUNT, row).toInt(),
                                       s->QuickGetText(SC_COMMENTS, row)}) == 1;
            EXPECT_EQ(!named.filter(QStringLiteral(" ") + label).isEmpty(), !stored) << label.toStdString();
            EXPECT_EQ(ShownUnsaved(s, row), !stored) << label.toStdString();
        }
        ExpectTotalsMatchRows(kS1);
    }
};

// The disk fills while rows wait to be written, frees a little, so that a save of many rows
// fills it halfway, and frees: whatever a save left in the file, the sheet names exactly the rows
// the file does not hold, says the disk is full, and once there is room every row is stored once
// (an amount typed meanwhile too) with the totals of the stored rows.
TEST_P(SheetFullDisk, ADiskThatFillsMidSaveLeavesEveryRowStoredOnce)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const qint64 before = Count("Sheet_Data", "SheetID = ?", {kS1});
    QStringList labels;
    const auto type = [&](int n) {
        for (int i = 0; i < n; ++i) {
            labels << QStringLiteral("F%1").arg(labels.size() + 1, 2, 10, QLatin1Char('0'));
            TypeLongDuct(s, labels.last(), QString::number(1000 + 10 * labels.size()));
        }
    };
    type(2);
    ExpectNamedExactlyTheRowsNotStored(s, labels);
    EXPECT_TRUE(s->UnsavedRows().isEmpty());

    // Full: the rows typed wait.
    Room(0, int(before) + 2);
    type(14);
    EXPECT_GE(s->UnsavedRows().size(), 8);
    ExpectNamedExactlyTheRowsNotStored(s, labels);
    ASSERT_FALSE(Errors().isEmpty());
    EXPECT_TRUE(Errors().last().contains("database or disk is full")) << Errors().last().toStdString();

    // A little room: the next save of all waiting rows fills the disk halfway.
    Room(2, int(before) + 6);
    type(1);
    ExpectNamedExactlyTheRowsNotStored(s, labels);
    EXPECT_TRUE(Errors().last().contains("database or disk is full")) << Errors().last().toStdString();
    // An amount typed into a row typed while the disk was full.
    long f03 = -1;
    for (long r = 0; r <= s->GetLastRow(); ++r)
        if (s->QuickGetText(SC_LABEL, r) == "F03")
            f03 = r;
    ASSERT_GE(f03, 0);
    ASSERT_TRUE(Type(s, SC_AMOUNT, f03, "3", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(s->GetLastRow() + 1));
    ExpectNamedExactlyTheRowsNotStored(s, labels);

    // Room again: the next row left stores every waiting row once.
    Room(-1, -1);
    type(1);
    ExpectNamedExactlyTheRowsNotStored(s, labels);
    EXPECT_TRUE(s->UnsavedRows().isEmpty());
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), before + labels.size());
    EXPECT_EQ(Value("SELECT Amount FROM Sheet_Data WHERE SheetID = ? AND Label = 'F03'", {kS1}).toInt(), 3);
    for (const QString& e : Errors()) {
        EXPECT_FALSE(e.contains("UNIQUE")) << e.toStdString();
        EXPECT_FALSE(e.contains("without a transaction")) << e.toStdString();
    }

    // Nothing stored is named when the job closes.
    UI()->Reset();
    UI()->SetSilent(true);
    doc->OnCloseDocument();
    docs.removeAll(doc);
    EXPECT_TRUE(Boxes().filter(SheetText(60134, "Test A", QString()).section(':', 0, 0)).isEmpty()) << Boxes().join('|').toStdString();
    ExpectTotalsMatchRows(kS1);
}

KESTRIN_DB_ENGINES(SheetSaving);
KESTRIN_DB_ENGINES(SheetFullDisk);

// The sheet sandbox on a database server of the test's own, which the test stops and starts;
// the program reaches it through a relay that can stop it at a COMMIT.
class SheetServerOutage : public CSheetTest {
protected:
    void SetUp() override
    {
        bool started = m_server.StartInTemporaryFolder();
        m_engine = EDbEngine::Server;
        if (started) {
            m_relay = std::make_unique<CPgRelay>(m_server.Port());
            started = m_relay->Describe(m_server, m_server.StateFolder(), m_through);
            m_pOwnServer = &m_through;
        }
        CSheetTest::SetUp();
        ASSERT_TRUE(started) << m_server.Error().toStdString() << m_through.Error().toStdString();
    }
    void TearDown() override
    {
        if (!m_server.IsReady())
            m_server.Resume();
        CSheetTest::TearDown();
        m_server.Stop();
    }
    static void TypeDuct(CUGSheet* s, const QString& length)
    {
        const long row = s->GetLastRow() + 1;
        ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
        ASSERT_TRUE(Type(s, SC_M1 + 2, row, length, CGridCore::MoveNone));
        ASSERT_TRUE(s->GotoRow(row + 1));
    }
    // Sheet S1 shown and a duct of 1000 typed and stored in its empty row, which is `first`.
    CJobDoc* WithADuct(long& first)
    {
        CJobDoc* doc = Open("Test A", "S1");
        if (!doc)
            return nullptr;
        CUGSheet* s = doc->GetCurrentSheet();
        first = s->GetLastRow() + 1;
        TypeDuct(s, "1000");
        m_dbReset();
        return doc;
    }
    QStringList StoredLengths()
    {
        QStringList lengths;
        for (const QVariantList& r : Db().Select("SELECT M3 FROM Sheet_Data WHERE SheetID = ? AND RowID > ? ORDER BY RowID",
                                                 {kS1, kR5}).rows)
            lengths << r.value(0).toString();
        return lengths;
    }
    CPgServer m_server;
    std::unique_ptr<CPgRelay> m_relay;
    CPgServer m_through;   // the relay, as the program and the test's psql see the server
};

// Rows typed while the server is down are kept, shown as not saved, and written (with their RowIDs
// drawn in their order) by the first write after the server is back; rows still unsaved when the
// job closes are named, and rows typed meanwhile are written by the closing once it is back.
TEST_F(SheetServerOutage, RowsTypedWhileTheServerIsDownAreWrittenOnceItIsBack)
{
    long first = 0;
    CJobDoc* doc = WithADuct(first);
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();

    ASSERT_TRUE(m_server.Halt()) << m_server.Error().toStdString();
    for (const char* length : {"1100", "1200", "1300"})
        TypeDuct(s, length);
    ASSERT_EQ(s->GetLastRow(), first + 3);
    for (long r = first + 1; r <= first + 3; ++r) {
        EXPECT_EQ(s->GetRowID(r), 0) << r;   // drawn once the server answers
        CGridCell heading;
        s->OnGetCell(-1, r, &heading);
        EXPECT_EQ(heading.backColor, CGridCell::ColorRed) << r;
    }
    EXPECT_EQ(s->UnsavedRows().size(), 3);
    const QStringList errors = Errors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith(SheetText(60791, "3", QString()).section('(', 0, 0))) << errors.last().toStdString();

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    TypeDuct(s, "1400");
    EXPECT_EQ(StoredLengths(), (QStringList{"1000", "1100", "1200", "1300", "1400"}));
    EXPECT_TRUE(s->UnsavedRows().isEmpty());
    for (long r = first; r <= first + 4; ++r) {
        EXPECT_GT(s->GetRowID(r), r > first ? s->GetRowID(r - 1) : 0) << r;
        CGridCell heading;
        s->OnGetCell(-1, r, &heading);
        EXPECT_NE(heading.backColor, CGridCell::ColorRed) << r;
    }
    ExpectTotalsMatchRows(kS1);
    m_dbReset();

    // Down again: two rows typed; back before the job closes: the closing writes them.
    ASSERT_TRUE(m_server.Halt());
    TypeDuct(s, "1500");
    TypeDuct(s, "1600");
    ASSERT_TRUE(m_server.Resume());
    UI()->Reset();
    UI()->SetSilent(true);
    doc->OnCloseDocument();
    docs.removeAll(doc);
    EXPECT_TRUE(Boxes().filter(SheetText(60134, "Test A", QString()).section(':', 0, 0)).isEmpty()) << Boxes().join('|').toStdString();
    EXPECT_EQ(StoredLengths(), (QStringList{"1000", "1100", "1200", "1300", "1400", "1500", "1600"}));
    ExpectTotalsMatchRows(kS1);
    m_dbReset();

    // Down while the job closes: the rows typed meanwhile are named.
    doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    s = doc->GetCurrentSheet();
    ASSERT_TRUE(m_server.Halt());
    TypeDuct(s, "1700");
    const QStringList boxes = CloseNamingUnsaved(doc, "Test A");
    ASSERT_EQ(boxes.size(), 1) << Boxes().join('|').toStdString();
    EXPECT_EQ(boxes[0].count('\n'), 1) << boxes[0].toStdString();   // one row named
    ASSERT_TRUE(m_server.Resume());
    EXPECT_EQ(StoredLengths().size(), 7);
}

// The server stopped after it stored a new row and before its answer came: the row stays marked
// not saved while the program cannot know better. Once the server is back, the next write stores
// it once (its stored copy is brought up to date, not inserted again), a later edit of it is
// stored, nothing stays unsaved, and the sheet's totals are those of its stored rows.
TEST_F(SheetServerOutage, ARowWhoseCommitAnswerWasLostIsStoredOnce)
{
    long first = 0;
    CJobDoc* doc = WithADuct(first);
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    // The part typed into the empty row: the transaction that inserts the row (its RowID the
    // next one) is committed, and the server stops before its answer.
    const long row = first + 1;
    const qint64 rowId = s->GetRowID(first) + 1;
    UI()->Reset();
    m_relay->Arm(CPgRelay::AfterCommit, [this] { m_server.Halt(); }, QByteArray::number(rowId));
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    ASSERT_TRUE(m_relay->Fired());
    ASSERT_EQ(s->GetRowID(row), rowId);
    ASSERT_TRUE(Type(s, SC_M1 + 2, row, "1100", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(row + 1));
    EXPECT_EQ(s->UnsavedRows().size(), 1);
    ASSERT_FALSE(Errors().isEmpty());

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    UI()->Reset();
    TypeDuct(s, "1200");
    ASSERT_TRUE(Type(s, SC_M1 + 2, row, "1150", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(row + 2));
    for (const QString& e : Errors())
        EXPECT_FALSE(e.contains("duplicate key") || e.contains("not saved yet")) << e.toStdString();
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join("|").toStdString();
    EXPECT_EQ(StoredLengths(), (QStringList{"1000", "1150", "1200"}));
    EXPECT_EQ(Count("Sheet_Data", "RowID = ?", {rowId}), 1);
    CGridCell heading;
    s->OnGetCell(-1, row, &heading);
    EXPECT_NE(heading.backColor, CGridCell::ColorRed);
    ExpectTotalsMatchRows(kS1);
}

// A typed row is left, and the server stops after it stored the row's write and before its answer
// came, so that it cannot be asked at once: the row is marked not saved. Once the server is back,
// the program's next statement (here a read) learns that the write was stored (60900): at that
// moment the row shows as saved, the pane's word that rows are not saved yet is taken back, and
// the job's close writes nothing of it again (the server refuses every change of the sheet's rows
// from then on, and the close names none).
TEST_F(SheetServerOutage, ARowTheServerSaysWasStoredShowsStoredAndIsNotWrittenAgain)
{
    long first = 0;
    CJobDoc* doc = WithADuct(first);
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const long row = first + 1;
    ASSERT_TRUE(Type(s, SC_TEILEID, row, "100"));
    ASSERT_TRUE(Type(s, SC_M1 + 2, row, "1100", CGridCore::MoveNone));
    const qint64 rowId = s->GetRowID(row);
    ASSERT_GT(rowId, 0);
    UI()->Reset();
    // The next COMMIT is the write of the row left.
    m_relay->Arm(CPgRelay::AfterCommit, [this] { m_server.Halt(); });
    ASSERT_TRUE(s->GotoRow(row + 1));
    ASSERT_TRUE(m_relay->Fired());
    EXPECT_EQ(s->UnsavedRows().size(), 1);
    CGridCell heading;
    s->OnGetCell(-1, row, &heading);
    EXPECT_EQ(heading.backColor, CGridCell::ColorRed);
    const QString notSaved = s->UnsavedRows().value(0);

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    UI()->Reset();
    EXPECT_EQ(StoredLengths(), (QStringList{"1000", "1100"}));
    EXPECT_EQ(Errors(), QStringList{_str(60900)});
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join("|").toStdString();
    s->OnGetCell(-1, row, &heading);
    EXPECT_NE(heading.backColor, CGridCell::ColorRed);
    m_dbReset();

    Refuse("Jobs.mdb", "Sheet_Data", "UPDATE OR INSERT", "the rows are not written again");
    UI()->Reset();
    UI()->SetSilent(true);
    doc->OnCloseDocument();
    docs.removeAll(doc);
    EXPECT_TRUE(Boxes().filter(SheetText(60134, "Test A", QString()).section(':', 0, 0)).isEmpty())
        << Boxes().join('|').toStdString() << " (" << notSaved.toStdString() << ")";
    for (const QString& e : Errors())
        EXPECT_FALSE(e.contains("not written again")) << e.toStdString();
    Allow("Jobs.mdb", "Sheet_Data");
    EXPECT_EQ(StoredLengths(), (QStringList{"1000", "1100"}));
    ExpectTotalsMatchRows(kS1);
}

// The connection breaks right after the server stored a write and before its answer came, the
// server running on, or at the first thing a command sends: the program learns at once that the
// write was stored, or sends again what never reached the server, and goes on without a word. A
// typed row, a drawn number and a production order are each stored once, and the counter each
// draws from moves once.
TEST_F(SheetServerOutage, AWriteIsStoredOnceWhereverTheConnectionBreaks)
{
    long first = 0;
    CJobDoc* doc = WithADuct(first);
    ASSERT_TRUE(doc);
    Db().Execute("UPDATE UniqueIDs SET ShopNo = 4711");
    QStringList lengths{"1000"};
    for (const CPgRelay::EDrop drop : {CPgRelay::AfterCommit, CPgRelay::BeforeNext}) {
        SCOPED_TRACE(drop == CPgRelay::AfterCommit ? "the answer to a COMMIT lost" : "nothing reached the server");
        if (!doc)
            doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        CUGSheet* s = doc->GetCurrentSheet();
        const int shop = Value("SELECT ShopNo FROM UniqueIDs").toInt();
        const QString length = QString::number(1100 + 100 * int(lengths.size()));
        const qint64 rowId = s->GetRowID(s->GetLastRow()) + 1;
        int drawn = 0;
        const struct {
            const char* name;
            const char* counter;    // the UniqueIDs column it draws from
            QByteArray after;       // what its transaction sends before the COMMIT that is cut
            std::function<void()> write;
            std::function<int()> stored;   // how often it stands stored
            int box;                // the message it ends with (0: none)
        } writes[] = {
            {"a typed row", "RowID", QByteArray::number(rowId), [&] { TypeDuct(s, length); },
             [&] { return Count("Sheet_Data", "RowID = ?", {rowId}); }, 0},
            {"a drawn number", "ShopNo", QByteArray(), [&] { drawn = GetUniqueID(UID_SHOPNO, true); },
             [&] { return drawn == shop ? 1 : 0; }, 0},
            {"a production order", "ShopNo", QByteArray::number(shop + 1),
             [&] {
                 GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
                 s->OnGenerateParts();
             },
             [&] { return Count("Orders", "OrderNumber = ? AND SheetID = ?", {shop + 1, kS1}); }, 10454},
        };
        for (const auto& w : writes) {
            SCOPED_TRACE(w.name);
            const QString counter = QStringLiteral("SELECT %1 FROM UniqueIDs").arg(QLatin1String(w.counter));
            const qint64 before = Value(counter).toLongLong();
            UI()->Reset();
            m_relay->Arm(drop, {}, drop == CPgRelay::AfterCommit ? w.after : QByteArray());
            w.write();
            EXPECT_TRUE(m_relay->Fired());
            EXPECT_EQ(w.stored(), 1);
            EXPECT_EQ(Value(counter).toLongLong() - before, 1);
            EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
            const QStringList boxes = Boxes();
            EXPECT_EQ(boxes.size(), w.box ? 1 : 0) << boxes.join("|").toStdString();
            if (w.box && !boxes.isEmpty()) {
                EXPECT_TRUE(boxes[0].contains(_str(w.box))) << boxes[0].toStdString();
            }
            EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join("|").toStdString();
        }
        lengths << length;
        EXPECT_EQ(StoredLengths(), lengths);
        EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0x10);
        ExpectTotalsMatchRows(kS1);
        // The sheet unordered again for the next run.
        COrderInfo orders;
        ASSERT_TRUE(orders.DeleteOrder(shop + 1, true));
        Db().Execute("UPDATE Sheets SET Ref = '' WHERE SheetID = ?", {kS1});
        docs.removeAll(doc);
        delete doc;
        doc = nullptr;
    }
}

// The server stops as the write of the first row's production number goes out (its COMMIT never
// reaches the server) while the sheet's rows go to a production run. No row is at fault: the run
// is cancelled without marking a row and says what happened: the server, nothing stored, produce
// again. Once the server is back the sheet is produced and its order stored once.
TEST_F(SheetServerOutage, AProductionRunThatLosesTheServerMarksNoRowAndSaysWhy)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    m_dbReset();
    UI()->Reset();
    UI()->SetSilent(true);
    m_relay->Arm(CPgRelay::BeforeCommit, [this] { m_server.Halt(); }, QByteArray::number(int(kR1)));
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    ASSERT_TRUE(m_relay->Fired());

    for (long r = 0; r <= s->GetLastRow(); ++r) {
        EXPECT_FALSE(s->GetStatus(RS_FAILED, r)) << r;
        EXPECT_TRUE(s->GetErrMsg(r).isEmpty()) << r << " " << s->GetErrMsg(r).toStdString();
    }
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    QString said = QRegularExpression::escape(FormatStr(61068, "SHOPNUMBER", "REASON"));
    said.replace("SHOPNUMBER", "\\d+").replace("REASON", ".+");
    EXPECT_TRUE(QRegularExpression("^" + said + "$", QRegularExpression::DotMatchesEverythingOption).match(boxes[0]).hasMatch())
        << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(_str(1086))) << boxes[0].toStdString();

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0);
    m_dbReset();

    // Produced again with the server answering: every row goes in, the order is stored once.
    UI()->Reset();
    UI()->SetSilent(true);
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    const int shop = Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kS1}).toInt();
    ASSERT_GT(shop, 0) << Boxes().join('|').toStdString();
    EXPECT_EQ(Value("SELECT Stat FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), 0x10);
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 1);
    EXPECT_EQ(Count("Orders", "OrderNumber = ? AND Completed = 1", {shop}), 1);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND (Status & 7936) <> 0", {kS1}), 0);
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
}

// The server stops as the draw of the run's shop number commits (its COMMIT never reaches the
// server): the run does not start, and its box says why no number was drawn, the server's words
// after the program's. Nothing is drawn or ordered; once the server is back the sheet is produced.
TEST_F(SheetServerOutage, ARunThatLosesTheServerWhileDrawingItsNumberSaysWhy)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const int next = Value("SELECT COALESCE(ShopNo, 1000) FROM UniqueIDs").toInt();
    m_dbReset();
    UI()->Reset();
    UI()->SetSilent(true);
    m_relay->Arm(CPgRelay::BeforeCommit, [this] { m_server.Halt(); }, "\"ShopNo\" = COALESCE");
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    ASSERT_TRUE(m_relay->Fired()) << Boxes().join('|').toStdString() << Errors().join('|').toStdString();
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    const QString head = FormatStr(61222, QDir::toNativeSeparators(GetJobsDatabaseName()), QString());
    EXPECT_TRUE(boxes[0].startsWith(head)) << boxes[0].toStdString();
    const QString reason = boxes[0].mid(head.size());
    EXPECT_FALSE(reason.trimmed().isEmpty()) << boxes[0].toStdString();
    EXPECT_TRUE(reason == _str(61007) || reason == _str(61006) || reason.startsWith(_str(61220).section("%1", 0, 0)))
        << reason.toStdString();

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    EXPECT_EQ(Value("SELECT COALESCE(ShopNo, 1000) FROM UniqueIDs").toInt(), next);
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 0);
    m_dbReset();
    UI()->Reset();
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    s->OnGenerateParts();
    EXPECT_EQ(Value("SELECT Ref FROM Sheets WHERE SheetID = ?", {kS1}).toInt(), next) << Boxes().join('|').toStdString();
    EXPECT_EQ(Count("Orders", "SheetID = ?", {kS1}), 1);
}

// The entries of the error pane that say rows are not saved yet.
QStringList NotSavedEntries(const QVector<CUiCall>& errors)
{
    static const QRegularExpression notSaved(QStringLiteral("^\\d+ rows? (is|are) not saved yet"));
    QStringList entries;
    for (const CUiCall& e : errors)
        if (notSaved.match(e.text).hasMatch())
            entries << e.text;
    return entries;
}

// Rows typed on while the server is down: the error pane keeps one entry saying how many rows
// are not saved yet, and counts how often it was said, however many rows are left; once the
// server is back the next row left stores them all.
TEST_F(SheetServerOutage, TypingThroughAnOutageKeepsOneEntryInTheErrorPane)
{
    long first = 0;
    CJobDoc* doc = WithADuct(first);
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(m_server.Halt()) << m_server.Error().toStdString();
    UI()->Reset();
    UI()->SetSilent(true);
    const int rows = 12;
    for (int i = 1; i <= rows; ++i)
        TypeDuct(s, QString::number(1000 + 10 * i));
    ASSERT_EQ(s->UnsavedRows().size(), rows);
    const QVector<CUiCall> errors = UI()->CallsOf(CUiCall::Error);
    const QStringList notSaved = NotSavedEntries(errors);
    ASSERT_EQ(notSaved.size(), 1) << notSaved.join('\n').toStdString();
    EXPECT_LE(errors.size(), 2) << Errors().join('\n').toStdString();
    const CUiCall entry = errors.last();
    EXPECT_TRUE(entry.text.startsWith(SheetText(60791, QString::number(rows), QString()).section('(', 0, 0))) << entry.text.toStdString();
    EXPECT_GT(int(entry.pos), rows);
    EXPECT_TRUE(entry.text.endsWith(FormatStr(60991, QString(), int(entry.pos)).trimmed())) << entry.text.toStdString();
    EXPECT_EQ(UI()->ErrorText(), entry.text);

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    TypeDuct(s, "2000");
    EXPECT_TRUE(s->UnsavedRows().isEmpty());
    EXPECT_EQ(StoredLengths().size(), rows + 2);
    EXPECT_TRUE(UI()->ErrorText().isEmpty()) << UI()->ErrorText().toStdString();
    ExpectTotalsMatchRows(kS1);
}

// The server goes while Recalculate stores its rows (the connection cut as the write's COMMIT goes
// out, the server stopped): the box does not say that all rows were recalculated but that not all
// are stored, and how many rows are not saved and why; they stay unsaved. Once the server is back,
// the next row left stores them and nothing says they are not saved any more.
TEST_F(SheetServerOutage, RecalculateWhoseWriteTheServerLosesSaysWhatWasNotStored)
{
    Db().Execute("UPDATE Sheet_Data SET Status = 15 WHERE SheetID = ? AND TeileID > 0", {int(kS1)});
    m_dbReset();
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const QString stored = Dump("Sheet_Data");
    m_dbReset();
    UI()->Reset();
    UI()->SetSilent(true);
    m_relay->Arm(CPgRelay::BeforeCommit, [this] { m_server.Halt(); }, "Signature");
    GetHeadlessSheetDialogs()->QueueOk("Recalc", 2);
    EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_RECALC, nullptr));
    ASSERT_TRUE(m_relay->Fired());
    const QStringList unsaved = s->UnsavedRows();
    EXPECT_EQ(unsaved.size(), 4) << unsaved.join('|').toStdString();
    const QString notSaved = SheetText(60791, QString::number(unsaved.size()), "@").section('@', 0, 0);
    ASSERT_EQ(Boxes().size(), 1) << Boxes().join('|').toStdString();
    EXPECT_TRUE(Boxes()[0].startsWith(_str(61013) + "\n\n" + notSaved)) << Boxes()[0].toStdString();
    EXPECT_FALSE(Boxes()[0].contains(_str(1073))) << Boxes()[0].toStdString();
    EXPECT_TRUE(UI()->ErrorText().startsWith(notSaved)) << UI()->ErrorText().toStdString();

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    EXPECT_EQ(Dump("Sheet_Data"), stored);
    m_dbReset();
    s->GotoRow(3);
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Status = 15", {kS1}), 0);
    EXPECT_FALSE(UI()->ErrorText().contains(notSaved)) << UI()->ErrorText().toStdString();
    ExpectTotalsMatchRows(kS1);
}

// Paste whose write loses its connection as the COMMIT goes out (the server stays, the COMMIT never
// reaches it): nothing of the paste is stored, and the sheet is as it was. The paste says so once,
// in its box and in the error pane, with the server's reason, and writes nothing again at its end;
// no word says that rows are not saved (there are none). Pasted again with the server answering,
// every row is stored once.
TEST_F(SheetServerOutage, APasteWhoseCommitIsLostStoresNothingAndSaysSoOnce)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    CopyAllRows(s);
    s->GotoRow(1);
    const QString stored = Dump("Sheet_Data");
    m_dbReset();
    UI()->Reset();
    UI()->SetSilent(true);
    m_relay->Arm(CPgRelay::BeforeCommit, {}, "Sheet_Data");
    EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_PASTE, nullptr));
    ASSERT_TRUE(m_relay->Fired());
    EXPECT_TRUE(NotSavedEntries(UI()->CallsOf(CUiCall::Error)).isEmpty()) << Errors().join('|').toStdString();
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(_str(61027).section(QStringLiteral("%1"), 0, 0))) << boxes[0].toStdString();
    EXPECT_EQ(Errors(), boxes);
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
    EXPECT_EQ(Dump("Sheet_Data"), stored);
    m_dbReset();

    UI()->Reset();
    EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_PASTE, nullptr));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('|').toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), 10);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND Label = 'P011'", {kS1}), 2);
    ExpectTotalsMatchRows(kS1);
}

// The server stops while a sheet imports a parts list: nothing of the import is stored and the
// sheet is as it was, and the error pane says so with the server's reason. At no moment does it
// say that the imported rows are not saved yet and will be written again: an import's rows are
// stored together or dropped. An import while the server runs says nothing of the kind either.
TEST_F(SheetServerOutage, AnImportTheServerStopsUnderSaysThatNothingWasStored)
{
    const int n = 1000;
    const QString list = Path("liste.csv");
    const int filter = WritePartsList(list, n);
    ASSERT_GT(filter, 0);
    SheetExchange().openImportFilter = OpenImportFilter;
    struct CRestore {
        ~CRestore() { SheetExchange() = CSheetExchangeSlot(); }
    } restore;
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    UI()->Reset();
    UI()->SetSilent(true);
    ASSERT_EQ(s->ImportSheet(filter, list, true), n);
    EXPECT_TRUE(NotSavedEntries(UI()->CallsOf(CUiCall::Error)).isEmpty()) << Errors().join('\n').toStdString();
    const long rows = s->GetLastRow();
    const qint64 stored = Count("Sheet_Data", "SheetID = ?", {kS1});
    m_dbReset();

    // The server stops while the records are read (the progress window's fifth look at the events).
    class CHaltingUI : public CHeadlessUI {
    public:
        std::function<void()> halt;
        int polls = 0;
        void DoEvents() override
        {
            if (++polls == 5 && halt)
                halt();
        }
    } ui;
    ui.SetRecordLimit(100000);
    ui.SetSilent(true);
    ui.halt = [this] { m_server.Halt(); };
    SetUI(&ui);
    const int imported = s->ImportSheet(filter, list, false);
    SetUI(nullptr);
    EXPECT_EQ(imported, 0);
    ASSERT_GE(ui.polls, 5);
    const QVector<CUiCall> errors = ui.CallsOf(CUiCall::Error);
    EXPECT_TRUE(NotSavedEntries(errors).isEmpty()) << NotSavedEntries(errors).join('\n').toStdString();
    ASSERT_FALSE(errors.isEmpty());
    const QString said = SheetText(60891, QStringLiteral("@")).section('@', 0, 0);
    EXPECT_TRUE(errors.last().text.startsWith(said)) << errors.last().text.toStdString();
    EXPECT_FALSE(errors.last().text.startsWith(said + ")")) << "no reason: " << errors.last().text.toStdString();
    EXPECT_EQ(ui.ErrorText(), errors.last().text);
    const QVector<CUiCall> boxes = ui.CallsOf(CUiCall::Box);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().text, errors.last().text);
    EXPECT_EQ(s->GetLastRow(), rows);
    EXPECT_TRUE(s->UnsavedRows().isEmpty());

    ASSERT_TRUE(m_server.Resume()) << m_server.Error().toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), stored);
    ExpectTotalsMatchRows(kS1);
}

} // namespace
