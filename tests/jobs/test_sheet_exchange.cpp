// A sheet takes rows from an import source and writes its rows to an export target: the row
// texts exchanged, the recalculation setting, the messages, the refused names and every way out.
#include "SheetTestEnv.h"
#include "../platform/db/DbPageLimit.h"
#include "host/Menu.h"
#include "host/ProgressDlg.h"
#include "exchange/DbfFile.h"
#include "exchange/SheetExchange.h"
#include "exchange/OutsideReaders.h"
#include "platform/ProgramState.h"
#include "platform/XmlDocument.h"
#include "jobs/JobCommandIds.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

namespace {

// A source that hands out its records; fails (error text, result 0) before record failAt, or
// answers -1 there with negative set.
class CScriptedSource : public CImportFilter {
public:
    QStringList records;
    int reported = -1;     // the record count it claims (-1: the real one)
    int failAt = -1;
    bool negative = false;
    int* closed = nullptr;
    int* reads = nullptr;
    std::function<void(int)>* onRead = nullptr;   // called with the record's number as it is read

    CScriptedSource() : CImportFilter(nullptr, 0) {}
    bool Open(const QString&, const QString& path) override
    {
        if (path.endsWith("bad")) {
            m_sError = "cannot open";
            return false;
        }
        m_nRecords = reported >= 0 ? reported : int(records.size());
        return true;
    }
    void Close() override
    {
        if (closed)
            ++*closed;
    }
    int ReadRow(QString& row) override
    {
        row.clear();
        if (reads)
            ++*reads;
        if (m_next == failAt) {
            m_sError = "disk gone";
            return negative ? -1 : 0;
        }
        if (m_next >= records.size())
            return 0;
        if (onRead && *onRead)
            (*onRead)(m_next);
        row = records[m_next++];
        return m_nRecords - m_next;
    }

private:
    int m_next = 0;
};

class CScriptedTarget : public CExportFilter {
public:
    CScriptedTarget() : CExportFilter(nullptr, 0) {}
    QStringList* rows = nullptr;
    int failAt = -1;
    int* closed = nullptr;
    bool Open(const QString&, const QString&, int sheetID) override { this->sheetID = sheetID; return true; }
    bool WriteRow(const QString& row) override
    {
        if (rows->size() == failAt) {
            m_sError = "disk full";
            return false;
        }
        rows->append(row);
        return true;
    }
    bool Close() override
    {
        if (closed)
            ++*closed;
        return true;
    }
    int sheetID = 0;
};

class SheetExchangeTest : public CSheetEngineTest {
protected:
    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        SheetExchange().fileDialog = [this](bool save, CImportFileChoice& c) {
            ++dialogs;
            if (cancel)
                return false;
            c.path = Path(save ? "out." + ext : "in.txt");
            c.filterID = 1;
            return true;
        };
        SheetExchange().openImportFilter = [this](const QString&, int) -> std::unique_ptr<CImportFilter> {
            auto s = std::make_unique<CScriptedSource>();
            s->records = records;
            s->reported = reported;
            s->failAt = failAt;
            s->negative = negative;
            s->closed = &closedSources;
            s->reads = &reads;
            s->onRead = &onRead;
            return s;
        };
        SheetExchange().openExportFilter = [this](const QString& e, int) -> std::unique_ptr<CExportFilter> {
            if (!QStringList{"txt", "csv", "dbf", "xls", "xlsx"}.contains(e))
                return nullptr;
            targets << e;
            auto t = std::make_unique<CScriptedTarget>();
            t->rows = &written;
            t->failAt = writeFailAt;
            t->closed = &closedTargets;
            return t;
        };
    }
    void TearDown() override
    {
        SheetExchange() = CSheetExchangeSlot();
        CSheetEngineTest::TearDown();
    }
    QString LastBox() { return UI()->LastOf(CUiCall::Box).text; }

    QStringList records;
    std::function<void(int)> onRead;
    int reported = -1, failAt = -1, reads = 0, dialogs = 0, closedSources = 0;
    bool negative = false, cancel = false;
    QString ext = "txt";
    QStringList written, targets;
    int writeFailAt = -1, closedTargets = 0;
};

TEST_P(SheetExchangeTest, RowTextsSplitAtTabsKeepingQuotedParts)
{
    const struct {
        QString row;
        QStringList tokens;
    } cases[] = {
        {"TeileID\t1\t'La\tbel'\t\"P 1\"\t\t x \t", {"TeileID", "1", "La\tbel", "P 1", "", "x"}},
        // A quote inside an item is a character of the value; the pairs after it stay pairs.
        {"TeileID\t1\tLabel\tO'Brien\tComments\t3/4'\tAmount\t2", {"TeileID", "1", "Label", "O'Brien", "Comments", "3/4'", "Amount", "2"}},
        {"TeileID\t1\tLabel\t'open\tAmount\t2", {"TeileID", "1", "Label", "'open", "Amount", "2"}},
        {"TeileID\t1\tLabel\t'it''s'x\tAmount\t2", {"TeileID", "1", "Label", "'it''s'x", "Amount", "2"}},
        {"TeileID\t1\tLabel\t\"a\tb\" \tAmount\t", {"TeileID", "1", "Label", "a\tb", "Amount"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUGSheet::SplitImportRow(c.row), c.tokens) << c.row.toStdString();
}

TEST_P(SheetExchangeTest, ARecordBecomesARowOfItsPart)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    const long before = s->GetLastRow();
    records = {"TeileID\t1\tLabel\tP1\t#2\t4\t$Category\tDuct"};
    EXPECT_EQ(s->ImportSheet(-1, QString(), false), 1);
    const long row = before + 1;
    ASSERT_EQ(s->GetLastRow(), row);
    EXPECT_EQ(s->GetTeileID(row), 1);
    EXPECT_EQ(s->QuickGetText(SC_LABEL, row), "P1");
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row), "4");
    QString category;
    s->GetField(row, "Category", category);
    EXPECT_EQ(category, "Duct");
    EXPECT_EQ(RowField(s->GetRowID(row), "Label").toString(), "P1");
    EXPECT_EQ(RowField(s->GetRowID(row), "Category").toString(), "Duct");
    EXPECT_EQ(LastBox(), _str(1081));
    EXPECT_EQ(closedSources, 1);
    EXPECT_FALSE(s->IsInternalUpdate());
    EXPECT_TRUE(s->IsUpdateEnabled());
    EXPECT_TRUE(g_bAutoFrame);
}

TEST_P(SheetExchangeTest, KeysAndBookkeepingCannotBeImported)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    records = {"TeileID\t1\t$RowID\t1\t$SheetID\t3000001\t$Status\t256\t#0\t7\t#21\t256\tNoSuchColumn\tx\t$LfdPos\t9\t\tempty"};
    ASSERT_EQ(s->ImportSheet(-1, QString(), true), 1);
    const long row = s->GetLastRow();
    EXPECT_EQ(s->GetTeileID(row), 1);
    EXPECT_NE(s->GetRowID(row), 1);
    EXPECT_EQ(Value("SELECT SheetID FROM Sheet_Data WHERE RowID = ?", {int(s->GetRowID(row))}).toInt(), kS2);
    EXPECT_EQ(Value("SELECT Status FROM Sheet_Data WHERE RowID = ?", {int(s->GetRowID(row))}).toInt() & 0x100, 0);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);   // quiet
}

TEST_P(SheetExchangeTest, RecalcAfterImportDecidesThickness)
{
    for (int recalc : {0, 3}) {
        ASSERT_TRUE(WriteMachineInt("Config", "Recalc after Import", recalc));
        CJobDoc* doc = Open("Test A", "S2");
        CUGSheet* s = doc->GetCurrentSheet();
        records = {"TeileID\t1\tLabel\tQ1\tThickness\t2.5\tM1\t800\tM2\t400\tM3\t1000"};
        ASSERT_EQ(s->ImportSheet(-1, QString(), true), 1) << recalc;
        const long row = s->GetLastRow();
        if (recalc == 0) {
            EXPECT_EQ(s->QuickGetText(SC_THICKNESS, row).toDouble(), 2.5);
            EXPECT_FALSE(s->GetStatus(RS_THICKNESS, row));
        } else {
            EXPECT_NE(s->QuickGetText(SC_THICKNESS, row).toDouble(), 2.5);
            EXPECT_GT(s->QuickGetText(SC_AREA, row).toDouble(), 0);
        }
        doc->OnCloseDocument();
    }
}

TEST_P(SheetExchangeTest, FailuresEndTheImportAndKeepWhatWasRead)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    const long before = s->GetLastRow();

    // Nothing to read: nothing happens, and the user is told that the file has no data rows.
    records.clear();
    EXPECT_EQ(s->ImportSheet(-1, QString(), false), 0);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(_str(60984).section("%1", 0, 0)))
        << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(s->GetLastRow(), before);
    UI()->Reset();

    // A source that fails after two of five records.
    records = {"TeileID\t-2\tComments\ta", "TeileID\t-2\tComments\tb", "TeileID\t-2\tComments\tc"};
    reported = 5;
    failAt = 2;
    EXPECT_EQ(s->ImportSheet(-1, QString(), true), 2);
    EXPECT_EQ(s->GetLastRow(), before + 2);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(10108, "disk gone"));
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(closedSources, 2);

    // A negative answer is an error too.
    negative = true;
    failAt = 1;
    reads = 0;
    EXPECT_EQ(s->ImportSheet(-1, QString(), true), 1);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(10108, "disk gone"));

    // A file that does not open; a cancelled dialog.
    UI()->Reset();
    EXPECT_EQ(s->ImportSheet(1, Path("x.bad"), false), 0);
    EXPECT_EQ(LastBox(), FormatStr(10108, "cannot open"));
    UI()->Reset();
    cancel = true;
    EXPECT_EQ(s->ImportSheet(-1, QString(), false), 0);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

// An import of many records is stored whole or not at all: its rows go to the file together
// after the last record is read, under the progress window. Cancelled there (its Cancel button,
// or Esc as the headless user interface presses it) or refused by a disk that fills halfway
// through its rows, it leaves the sheet and the tables as they were and says why; undisturbed,
// every row is stored once with the totals of the stored rows.
TEST_P(SheetExchangeTest, AnImportIsStoredWholeOrNotAtAll)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    const long before = s->GetLastRow();
    const qint64 stored = Count("Sheet_Data", "SheetID = ?", {kS2});
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        const QString key = QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'));
        records << (i % 10 == 0 ? QStringLiteral("TeileID\t1\tLabel\t%1\tM1\t500\tM2\t300\tM3\t1000").arg(key)
                                : QStringLiteral("TeileID\t-2\tComments\t%1").arg(key));
    }
    const auto tables = [&] { return Dump("Sheet_Data") + Dump("Sheets") + Dump("UniqueIDs"); };
    // A disk that fills after about half the rows: the file's page limit; on the server the
    // engine refuses the sheet's rows beyond that count in its words.
    const auto fill = [&](bool full) {
        if (!OnServer()) {
            LimitFilePages(Db(), JobsPath(), full ? 4 : -1);
            return;
        }
        const QString role = DbServerRole(JobsPath());
        ASSERT_TRUE(m_pg->Psql(full ? QStringLiteral("CREATE FUNCTION %1.full_s2() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                                                     "IF (SELECT count(*) FROM %1.\"Sheet_Data\" WHERE \"SheetID\" = NEW.\"SheetID\") >= %2 "
                                                     "THEN RAISE EXCEPTION 'database or disk is full'; END IF; RETURN NEW; END$$; "
                                                     "CREATE TRIGGER full_s2 BEFORE INSERT ON %1.\"Sheet_Data\" FOR EACH ROW "
                                                     "EXECUTE FUNCTION %1.full_s2();")
                                          .arg(role)
                                          .arg(stored + n / 2)
                                    : QStringLiteral("DROP TRIGGER full_s2 ON %1.\"Sheet_Data\"; DROP FUNCTION %1.full_s2();").arg(role)));
    };
    bool windowShown = false;
    const struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void(int)> whileReading;
        QString box;   // the last box; empty: none
    } cases[] = {
        {"the progress window's Cancel", [] {},
         [&](int record) {
             if (record == 350 && CProgressDlg::Running())
                 QTest::mouseClick(CProgressDlg::Running()->CancelButton(), Qt::LeftButton);
         },
         QString()},
        {"Esc in the progress window (headless)", [&] { UI()->PressEscape(3); }, [](int) {}, QString()},
        {"a disk that fills halfway", [&] { fill(true); }, [](int) {},
         SheetText(60891, "database or disk is full")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UI()->Reset();
        UI()->SetSilent(true);
        const QString was = tables();
        c.arrange();
        onRead = [&](int record) {
            windowShown = windowShown || (CProgressDlg::Running() && CProgressDlg::Running()->isVisible());
            c.whileReading(record);
        };
        EXPECT_EQ(s->ImportSheet(-1, QString(), false), 0);
        onRead = nullptr;
        if (QLatin1String(c.what).startsWith(QLatin1String("a disk")))
            fill(false);
        EXPECT_EQ(tables(), was);
        EXPECT_EQ(s->GetLastRow(), before);
        EXPECT_TRUE(s->UnsavedRows().isEmpty());
        if (c.box.isEmpty())
            EXPECT_LT(reads, n);   // stopped while reading
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text.section('(', 0, 0), c.box.section('(', 0, 0));
        if (!c.box.isEmpty())
            EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("database or disk is full")) << UI()->LastOf(CUiCall::Box).text.toStdString();
        EXPECT_EQ(CProgressDlg::Running(), nullptr);
        reads = 0;
    }
    EXPECT_TRUE(windowShown);

    // Undisturbed: every row once, the totals those of the stored rows.
    EXPECT_EQ(s->ImportSheet(-1, QString(), true), n);
    EXPECT_EQ(s->GetLastRow(), before + n);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS2}), stored + n);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND (Comments LIKE 'R%' OR Label LIKE 'R%')", {kS2}), n);
    EXPECT_TRUE(s->UnsavedRows().isEmpty());
    ExpectTotalsMatchRows(kS2);
}

// While the rows of an import are stored no event runs, so Cancel is taken no more: the window
// greys it and says so in the program's language, whole (not cut at the window's width), as the
// window is painted during the write; before the write Cancel works and the window does not say it.
TEST_P(SheetExchangeTest, WhileTheRowsAreStoredTheWindowSaysThatCancelNoLongerWorks)
{
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    for (int i = 0; i < 1000; ++i)
        records << QStringLiteral("TeileID\t-2\tComments\tR%1").arg(i);
    struct CPaints : QObject {
        QStringList seen;   // "greyed|<status label>" or "enabled|<status label>" at each paint
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                if (auto* w = qobject_cast<CProgressDlg*>(o))
                    seen << QStringLiteral("%1|%2").arg(w->CancelButton()->isEnabled() ? "enabled" : "greyed",
                                                        w->findChild<QLabel*>(QStringLiteral("1008"))->text());
            return false;
        }
    };
    for (const char* language : {"ENU", "DEU"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(language))));
        CPaints paints;
        onRead = [&](int) {
            if (CProgressDlg* w = CProgressDlg::Running())
                w->installEventFilter(&paints);
        };
        EXPECT_EQ(s->ImportSheet(-1, QString(), true), 1000);
        onRead = nullptr;
        const QString storing = QStringLiteral("greyed|") + _str(61420);
        EXPECT_TRUE(paints.seen.contains(storing)) << paints.seen.join(QLatin1String(" / ")).toStdString();
        for (const QString& paint : paints.seen)
            EXPECT_EQ(paint.startsWith(QLatin1String("greyed")), paint.contains(_str(61420))) << paint.toStdString();
    }
    ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng"))));
}

TEST_P(SheetExchangeTest, AScriptErrorRestoresEverything)
{
    GetCatalog().GetDatabase()->Execute(
        "INSERT INTO Teile (TeileID, AliasID, Kurz_ENU, ClassID, Verbindungen, Felder, Defaults) VALUES (50, '950', 'XX', 1, 'EE', 'A,B', '500')");
    ASSERT_TRUE(GetCatalog().ReOpen());
    CJobDoc* doc = Open("Test A", "S2");
    CUGSheet* s = doc->GetCurrentSheet();
    g_bAutoFrame = true;
    g_bAutoSize = true;
    records = {"TeileID\t50\tLabel\tX", "TeileID\t1"};
    s->ImportSheet(-1, QString(), false);
    EXPECT_TRUE(LastBox().contains("Wrong number symbols or values"));
    EXPECT_TRUE(g_bAutoFrame);
    EXPECT_TRUE(g_bAutoSize);
    g_bAutoSize = false;
    EXPECT_TRUE(s->IsUpdateEnabled());
    EXPECT_FALSE(s->IsInternalUpdate());
    EXPECT_FALSE(s->IsBusy());
    EXPECT_EQ(closedSources, 1);
}

TEST_P(SheetExchangeTest, AReadOnlySheetImportsNothing)
{
    CJobDoc* doc = Open("Test A", "S3");
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s->IsReadOnly());
    records = {"TeileID\t1"};
    EXPECT_EQ(s->ImportSheet(-1, QString(), false), 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(s->OnUpdateSheetImport().enabled);
}

TEST_P(SheetExchangeTest, ExportWritesTheRowsThatCarryValues)
{
    MakeJobs("UPDATE Sheet_Data SET Label = '' WHERE RowID = 3000102;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    s->OnSheetExport();
    ASSERT_EQ(written.size(), 5);
    EXPECT_EQ(targets, QStringList{"txt"});
    EXPECT_EQ(written[2], "TeileID\t-2\tComments\tLüftung Halle 2");
    EXPECT_TRUE(written[0].startsWith("TeileID\t" + GetCatalog().GetAliasID(1, false) + "\tAmount\t1\tLabel\tP009\t"));
    EXPECT_FALSE(written[1].contains("\tLabel\t"));
    EXPECT_TRUE(written[1].contains("\tAmount\t2"));
    EXPECT_FALSE(written[0].contains("\tx\t") || written[0].endsWith("\tx"));
    EXPECT_EQ(closedTargets, 1);

    // An export read back gives the same values.
    records = written;
    CJobDoc* other = Open("Dup", "A");
    CUGSheet* t = other->GetCurrentSheet();
    const long first = t->GetLastRow() + 1;
    ASSERT_EQ(t->ImportSheet(-1, QString(), true), 5);
    EXPECT_EQ(t->QuickGetText(SC_LABEL, first), "P009");
    EXPECT_EQ(t->QuickGetText(SC_COMMENTS, first + 2), "Lüftung Halle 2");
    EXPECT_EQ(t->QuickGetText(SC_M1, first), "500");
}

TEST_P(SheetExchangeTest, ExportRefusalsAndFailures)
{
    // A faulty row asks first; No writes nothing.
    MakeJobs("UPDATE Sheet_Data SET Status = 256 WHERE RowID = 3000104;");
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    UI()->QueueAnswer(IDNO);
    s->OnSheetExport();
    // The question is the export's own: a printing text does not fit it.
    EXPECT_EQ(LastBox(), _str(1082) + "\n\n" + _str(60860));
    EXPECT_EQ(_str(60860), "Export anyway?");
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(written.isEmpty());

    // An extension without a target.
    ext = "doc";
    UI()->QueueAnswer(IDYES);
    s->OnSheetExport();
    EXPECT_EQ(LastBox(), FormatStr(10110, "doc"));
    EXPECT_TRUE(targets.isEmpty());

    // A target failing on the second row.
    ext = "csv";
    writeFailAt = 1;
    UI()->QueueAnswer(IDYES);
    s->OnSheetExport();
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(LastBox(), FormatStr(10111, "disk full"));
    EXPECT_EQ(closedTargets, 1);
}

TEST_P(SheetExchangeTest, WithoutTheExchangeTheCommandsSaySo)
{
    SheetExchange() = CSheetExchangeSlot();
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    EXPECT_TRUE(s->OnUpdateSheetImport().enabled);
    s->OnCmdMsg(ID_SHEET_IMPORT, nullptr);
    EXPECT_EQ(LastBox(), FormatStr(60110, CommandPrompt(ID_SHEET_IMPORT)));
    s->OnCmdMsg(ID_SHEET_EXPORT, nullptr);
    EXPECT_EQ(LastBox(), FormatStr(60110, CommandPrompt(ID_SHEET_EXPORT)));
    EXPECT_EQ(s->ImportSheet(1, Path("x.txt"), false), 0);
}

} // namespace

namespace {

// The sheet's export through the exchange the program installs: the headless file dialog, the
// catalogue's export filter and the dBASE target, read back from the file.
TEST_P(SheetExchangeTest, TheProgramsExchangeWritesTheSheetIntoADbaseTable)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    CDbConnection& cat = *GetCatalog().GetDatabase();
    const int id = cat.SelectValue("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
    cat.Execute("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'E', 'E', 0, '')", {id});
    const QVector<QStringList> rules = {{"field", "MENGE:1", "long"}, {"field", "POS", "text20"},
                                        {"*", "MENGE", "Amount"}, {"*", "POS", "Label"}};
    for (const QStringList& r : rules)
        cat.Execute("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)",
                    {id, r[0], r[1], r[2]});

    SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) { return GetExchangeDialogs()->ImportFile(!save, c); };
    SheetExchange().openExportFilter = OpenExportFilter;
    const QString path = Path("liste.dbf");
    GetHeadlessExchangeDialogs()->QueueImportFile(path, id);
    s->OnSheetExport();

    CDbfFile table;
    QString error;
    ASSERT_TRUE(table.Open(path, false, error)) << error.toStdString();
    ASSERT_EQ(table.RecordCount(), 5);
    QVector<QVariant> values;
    bool deleted = false;
    ASSERT_TRUE(table.ReadRecord(0, values, deleted, error)) << error.toStdString();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toInt(), 1);
    EXPECT_EQ(values[1].toString(), "P009");
    EXPECT_FALSE(QFileInfo::exists(path + ".part"));

    // Cancelled in the file dialog: nothing is written.
    QFile::remove(path);
    GetHeadlessExchangeDialogs()->QueueImportFileCancel();
    s->OnSheetExport();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The demo catalogue's own filters, as a user of the demo meets them: its CSV parts list (POS;KZ;
// MENGE;A;B;L;BEZ, codes of the catalogue) read through the sheet's Import, unknown codes kept as
// marked rows; the sheet written through its Excel, dBASE and text filters and read back by the
// programs a user opens such files with.
TEST_P(SheetExchangeTest, TheDemoFiltersImportAPartsListAndExportTheSheet)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) { return GetExchangeDialogs()->ImportFile(!save, c); };
    SheetExchange().openImportFilter = OpenImportFilter;
    SheetExchange().openExportFilter = OpenExportFilter;
    CDbConnection& cat = *GetCatalog().GetDatabase();
    auto filterOf = [&](const char* name, bool import = false) {
        return cat.SelectValue("SELECT FilterID FROM Filters WHERE Filter_ENU LIKE ? AND ImportFilter = ?",
                               {QString::fromLatin1(name) + '%', import}).toInt();
    };

    const QString csv = Path("liste.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("POS;KZ;MENGE;A;B;L;BEZ\r\n"
                "1;100;4;500;300;1500;Strang 1\r\n"
                "2;100;2;400;200;1000;Strang 2\r\n"
                "3;110;2;500;300;;Bogen 90\xC2\xB0\r\n"
                "4;999;1;500;300;800;unbekannt\r\n"
                "5;160;2;400;200;;Enddeckel\r\n"
                "6;100;1;800;400;1200;\"Haupt; Strang\"\r\n"
                "7;XY;3;;;;falscher Code\r\n"
                "8;160;1;500;300;;\r\n"
                "9;100;5;300;300;500;Stich\r\n"
                "10;110;1;400;200;;Bogen\r\n");
    }
    // Areas too, so that the sheet exports without the question about pending checks.
    ASSERT_TRUE(WriteMachineInt("Config", "Recalc after Import", 3));
    const long first = s->GetLastRow() + 1;
    GetHeadlessExchangeDialogs()->QueueImportFile(csv, filterOf("Parts list CSV", true));
    s->OnSheetImport();
    ASSERT_EQ(s->GetLastRow(), first + 9) << LastBox().toStdString();

    struct Row { long part; const char *label, *amount, *a, *b, *l, *comments; };
    const Row expected[] = {
        {1, "1", "4", "500", "300", "1500", "Strang 1"},   {1, "2", "2", "400", "200", "1000", "Strang 2"},
        {2, "3", "2", "500", "300", "", "Bogen 90\xC2\xB0"}, {-2, "", "", "", "", "", "999"},
        {7, "5", "2", "400", "200", "", "Enddeckel"},      {1, "6", "1", "800", "400", "1200", "Haupt; Strang"},
        {-2, "", "", "", "", "", "XY"},                     {7, "8", "1", "500", "300", "", ""},
        {1, "9", "5", "300", "300", "500", "Stich"},       {2, "10", "1", "400", "200", "", "Bogen"},
    };
    auto cell = [&](long row, const char* column) {
        const QString t = s->QuickGetText(s->FindColumn(QString::fromLatin1(column)), row).trimmed();
        return t.compare("x", Qt::CaseInsensitive) == 0 ? QString() : t;
    };
    for (int i = 0; i < 10; ++i) {
        const Row& e = expected[i];
        const long row = first + i;
        SCOPED_TRACE(i);
        EXPECT_EQ(s->GetTeileID(row), e.part);
        if (e.part < 0) {
            // The unknown code is named in the marked row's remarks.
            EXPECT_TRUE(cell(row, "Comments").startsWith(_str(1203))) << cell(row, "Comments").toStdString();
            EXPECT_TRUE(cell(row, "Comments").endsWith(QString::fromUtf8(e.comments)));
            continue;
        }
        EXPECT_EQ(s->QuickGetText(SC_LABEL, row), e.label);
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row), e.amount);
        EXPECT_EQ(cell(row, "A"), e.a);
        EXPECT_EQ(cell(row, "B"), e.b);
        if (e.part == 1)
            EXPECT_EQ(cell(row, "L"), e.l);
        EXPECT_EQ(cell(row, "Comments"), QString::fromUtf8(e.comments));
        EXPECT_GT(s->QuickGetText(SC_AREA, row).toDouble(), 0);
    }

    // What each export filter must write: a record per row that has a part or a remark.
    QVector<QStringList> sheet;
    for (long row = 0; row <= s->GetLastRow(); ++row) {
        const long part = s->GetTeileID(row);
        if (part == 0)
            continue;
        if (part < 0) {
            sheet.append({"", "-2", "", "", "", "", "", cell(row, "Comments")});
            continue;
        }
        sheet.append({cell(row, "Label"), GetCatalog().GetAliasID(part, false), cell(row, "Amount"), cell(row, "A"),
                      cell(row, "B"), cell(row, "L"), cell(row, "Area"), cell(row, "Comments")});
    }
    ASSERT_EQ(sheet.size(), 15);
    // The columns the filters write (the label first, so that the CSV filter finds the header
    // line), and those the rows are checked in.
    const QStringList header = {"POS", "KZ", "MENGE", "V1", "V2", "V3", "A", "B", "L", "C", "D", "R", "W", "E", "F",
                                "DN", "D1", "D2", "D3", "H", "E1", "E2", "L1", "L2", "DICKE", "ISOL", "FLAECHE", "EINHEIT", "BEZ"};
    const QStringList checked = {"POS", "KZ", "MENGE", "A", "B", "L", "FLAECHE", "BEZ"};
    // A read value as the sheet's text: numbers without a needless fraction, nothing as "".
    auto text = [](const QJsonValue& v) {
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 12);
        return v.isNull() ? QString() : v.toString().trimmed();
    };
    auto same = [&](const QStringList& got, const QStringList& want) {
        for (int i = 0; i < checked.size(); ++i) {
            SCOPED_TRACE(checked[i].toStdString());
            const int c = header.indexOf(checked[i]);
            if (checked[i] == "FLAECHE")
                EXPECT_NEAR(got.value(c).toDouble(), want[i].toDouble(), 1e-9);
            else
                EXPECT_EQ(got.value(c), want[i]);
        }
    };

    const QString xlsx = Path("liste.xlsx"), dbf = Path("liste.dbf"), txt = Path("liste.txt");
    for (const auto& [path, filter] : {std::pair{xlsx, "Parts list Excel"}, {dbf, "Parts list dBASE"}, {txt, "Parts list text"}}) {
        UI()->Reset();
        UI()->SetSilent(true);
        GetHeadlessExchangeDialogs()->QueueImportFile(path, filterOf(filter));
        s->OnSheetExport();
        ASSERT_TRUE(QFileInfo::exists(path)) << filter << ": " << LastBox().toStdString();
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, QString()) << filter;
    }

    READ_WORKBOOK(xlsx, book);
    const QJsonArray rows = book["sheets"][0]["rows"].toArray();
    EXPECT_EQ(book["sheets"][0]["name"].toString(), "Liste");
    ASSERT_EQ(rows.size(), 16);
    for (int r = 0; r < rows.size(); ++r) {
        QStringList got;
        for (const QJsonValue& c : rows[r].toArray())
            got << text(c.toArray()[1]);
        SCOPED_TRACE("xlsx row " + std::to_string(r));
        if (r == 0)
            EXPECT_EQ(got, header);
        else
            same(got, sheet[r - 1]);
    }

    READ_DBF(dbf, table);
    QStringList names;
    for (const QJsonValue& f : table["fields"].toArray())
        names << f.toArray()[0].toString();
    EXPECT_EQ(names, header);
    const QJsonArray records = table["records"].toArray();
    ASSERT_EQ(records.size(), sheet.size());
    for (int r = 0; r < records.size(); ++r) {
        QStringList got;
        for (const QJsonValue& v : records[r].toArray())
            got << text(v);
        SCOPED_TRACE("dbf record " + std::to_string(r));
        same(got, sheet[r]);
    }

    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(t.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), sheet.size() + 1);
    EXPECT_EQ(lines[0], header.join(';'));
    for (int r = 1; r < lines.size(); ++r) {
        QStringList got = lines[r].split(';');
        if (got.size() > header.size())   // the quoted remark with the separator
            got = lines[r].left(lines[r].indexOf('"')).split(';').mid(0, header.size() - 1)
                  << lines[r].mid(lines[r].indexOf('"')).remove('"');
        SCOPED_TRACE("txt line " + std::to_string(r));
        same(got, sheet[r - 1]);
    }
}

// The demo catalogue's export filters and their import filters of the same name are pairs: a
// sheet of every demo part kind, each with values of its own, and a comment row goes out through
// the Excel, dBASE and text filters and comes back through the import filter of the file's kind
// as it was, cell for cell, without a message; the CSV filter reads the text file too.
TEST_P(SheetExchangeTest, TheDemoFiltersBringAnExportedSheetBackAsItWas)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->AppendSheet("Round trip"));
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetLastRow(), -1);
    SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) { return GetExchangeDialogs()->ImportFile(!save, c); };
    SheetExchange().openImportFilter = OpenImportFilter;
    SheetExchange().openExportFilter = OpenExportFilter;
    CDbConnection& cat = *GetCatalog().GetDatabase();
    // Imported rows are calculated as typed ones are.
    ASSERT_TRUE(WriteMachineInt("Config", "Recalc after Import", 3));

    // Every part of the demo catalogue, each field 10 above its default.
    const CDbRows parts = cat.Select("SELECT TeileID, AliasID, Felder, Defaults FROM Teile ORDER BY TeileID");
    ASSERT_EQ(parts.Count(), 15);
    long row = 0;
    for (int p = 0; p < parts.Count(); ++p, ++row) {
        const long part = parts.Value(p, 0).toInt();
        const QStringList fields = parts.Value(p, 2).toString().split(',');
        const QStringList defaults = parts.Value(p, 3).toString().split(',');
        ASSERT_TRUE(Type(s, SC_TEILEID, row, parts.Value(p, 1).toString())) << part;
        ASSERT_TRUE(Type(s, SC_LABEL, row, QStringLiteral("P%1").arg(p + 1))) << part;
        ASSERT_TRUE(Type(s, SC_AMOUNT, row, QString::number(p + 2))) << part;
        for (int f = 0; f < fields.size(); ++f)
            ASSERT_TRUE(Type(s, s->MeasurementColumn(part, fields[f]), row, QString::number(defaults[f].toInt() + 10))) << part << " " << fields[f].toStdString();
        ASSERT_TRUE(Type(s, SC_COMMENTS, row, QStringLiteral("Part %1; line").arg(parts.Value(p, 1).toString()), CGridCore::MoveNone));
        s->GotoRow(row + 1);
    }
    // A comment row between the parts, typed where the user types it.
    s->GotoRow(3);
    ASSERT_TRUE(s->InsertRows(1));
    ASSERT_TRUE(Type(s, SC_LABEL, 3, "Zuluft, 2. OG", CGridCore::MoveNone));
    ++row;
    s->GotoRow(0);
    ASSERT_TRUE(s->CalcSelection(true, true, true));
    ASSERT_EQ(s->GetLastRow(), row - 1);
    ASSERT_LT(s->FindErrorRow(0, true), 0);
    const long rows = row;
    // A row's cells; a comment row shows its comment across the row and nothing else.
    auto cells = [&](long r) {
        if (s->GetTeileID(r) < 0)
            return QStringList{QString::number(s->GetTeileID(r)), s->QuickGetText(SC_COMMENTS, r)};
        QStringList out;
        for (int c = SC_TEILEID; c < s->ColumnCount(); ++c)
            out << s->QuickGetText(c, r).trimmed();
        return out;
    };

    auto filterOf = [&](const char* name, bool import) {
        return cat.SelectValue("SELECT FilterID FROM Filters WHERE Filter_ENU LIKE ? AND ImportFilter = ?",
                               {QString::fromLatin1(name) + '%', import}).toInt();
    };
    const struct {
        const char* file;
        const char* exportFilter;
        const char* importFilter;
        bool whole;   // every cell back; else the parts, labels, amounts and comments (the CSV
                      // filter reads the measurements A, B and L only)
    } trips[] = {
        {"liste.xlsx", "Parts list Excel", "Parts list Excel", true},
        {"liste.dbf", "Parts list dBASE", "Parts list dBASE", true},
        {"liste.txt", "Parts list text", "Parts list text", true},
        {"liste.txt", "Parts list text", "Parts list CSV", false},
    };
    for (const auto& t : trips) {
        SCOPED_TRACE(t.file);
        const QString path = Path(t.file);
        QFile::remove(path);
        UI()->Reset();
        UI()->SetSilent(true);
        s->GotoRow(0);
        GetHeadlessExchangeDialogs()->QueueImportFile(path, filterOf(t.exportFilter, false));
        s->OnSheetExport();
        ASSERT_TRUE(QFileInfo::exists(path)) << LastBox().toStdString();
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0) << Boxes().join("|").toStdString();
        // The sheet as it went out (the export saved and checked its rows first).
        QVector<QStringList> sheet;
        for (long r = 0; r < rows; ++r)
            sheet << cells(r);
        UI()->Reset();
        UI()->SetSilent(true);
        const long first = s->GetLastRow() + 1;
        GetHeadlessExchangeDialogs()->QueueImportFile(path, filterOf(t.importFilter, true));
        s->OnSheetImport();
        ASSERT_EQ(s->GetLastRow(), first + rows - 1) << Boxes().join("|").toStdString();
        if (t.whole)
            EXPECT_EQ(Boxes(), QStringList{_str(1081)});
        for (long r = 0; r < rows; ++r) {
            const QStringList got = cells(first + r);
            if (t.whole || got.size() == 2)
                EXPECT_EQ(got, sheet[r]) << "row " << r;
            else
                for (int c : {int(SC_TEILEID), int(SC_LABEL), int(SC_AMOUNT), int(SC_COMMENTS)})
                    EXPECT_EQ(got.value(c), sheet[r].value(c)) << "row " << r << ", column " << c;
        }
        // The rows come again for the next file.
        s->SelectRange(0, first, s->ColumnCount() - 1, first + rows - 1);
        s->DeleteSelectedRows();
        ASSERT_EQ(s->GetLastRow(), rows - 1);
    }
}

// The import as a user runs it: the headless file dialog, the catalogue's filter and the source
// of the file's kind.
class SheetImportRoadTest : public SheetExchangeTest {
protected:
    void SetUp() override
    {
        SheetExchangeTest::SetUp();
        SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) { return GetExchangeDialogs()->ImportFile(!save, c); };
        SheetExchange().openImportFilter = OpenImportFilter;
        SheetExchange().openExportFilter = OpenExportFilter;
    }
    int AddFilter(bool import, const QString& dll, const QVector<QStringList>& rules)
    {
        CDbConnection& cat = *GetCatalog().GetDatabase();
        const int id = cat.SelectValue("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        cat.Execute("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'F', 'F', ?, ?)",
                    {id, import ? 1 : 0, dll});
        for (const QStringList& r : rules)
            cat.Execute("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)",
                        {id, r[0], r[1], r[2]});
        return id;
    }
    int DemoCsvFilter()
    {
        return GetCatalog().GetDatabase()->SelectValue("SELECT FilterID FROM Filters WHERE Filter_ENU LIKE 'Parts list CSV%'").toInt();
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Imports the file through the sheet's command: the rows it added.
    long Import(CUGSheet* s, const QString& name, int filter)
    {
        const long before = s->GetLastRow();
        UI()->Reset();
        GetHeadlessExchangeDialogs()->QueueImportFile(Path(name), filter);
        s->OnSheetImport();
        return s->GetLastRow() - before;
    }
    // The amount of the one row a file of these bytes gives ("<none>" when it gives none).
    QString ImportedAmount(CUGSheet* s, const QString& name, const QByteArray& bytes, int filter)
    {
        Write(name, bytes);
        return Import(s, name, filter) == 1 ? s->QuickGetText(SC_AMOUNT, s->GetLastRow()) : QStringLiteral("<none>");
    }
    QStringList Boxes() const
    {
        QStringList out;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            out << c.text;
        return out;
    }
    // A stored row's column as another program reads it: the sqlite3 shell on a database file,
    // the server's own answer on the server.
    QString Stored(long rowID, const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM Sheet_Data WHERE RowID = %2").arg(QLatin1String(column)).arg(rowID);
        if (OnServer())
            return Value(sql).toString();
        QProcess shell;
        shell.start("sqlite3", {JobsPath(), sql});
        EXPECT_TRUE(shell.waitForFinished(60000));
        QString out = QString::fromUtf8(shell.readAllStandardOutput());
        if (out.endsWith('\n'))
            out.chop(1);
        return out;
    }
};

// A quantity no amount can hold ("1e308", "NaN", "inf", 40000 beyond the 16-bit amount), and a
// measurement no float holds ("NaN", "inf", "1e308", "1e400"), is refused on every road a sheet
// imports by, naming the file, the record and the column and quoting the number as the file
// writes it; no row with a wrapped amount or a number that is none is stored.
TEST_P(SheetImportRoadTest, NumbersTheirColumnCannotHoldAreRefusedOnEveryRoad)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int table = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"*", "Label", "POS"}, {"*", "Amount", "MENGE"}, {"*", "A", "A"},
                                           {"parameter", "Excel Sheet", "Liste"}});
    Write("schema.ini", "[liste.tab]\r\nFormat=TabDelimited\r\nColNameHeader=True\r\nCol1=POS Text\r\nCol2=KZ Text\r\n"
                        "Col3=MENGE Double\r\nCol4=A Double\r\n");
    const char* const books = R"PY(
import sys, openpyxl
for i, v in enumerate([1e308, -1e308, 40000, "NaN", "inf"]):
    wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Liste"
    ws.append(["POS", "KZ", "MENGE"]); ws.append([1, "100", v])
    wb.save(sys.argv[1] + "/book%d.xlsx" % i)
)PY";
    QString error;
    ASSERT_TRUE(RunPythonWriter(books, Dir(), error)) << "python3-openpyxl: " << error.toStdString();

    const int measurement = s->FindColumn("A");
    ASSERT_GE(measurement, SC_M1);
    const QString amount = s->Column(SC_AMOUNT).name, a = s->Column(measurement).name;
    const struct {
        const char* road;
        QString file;
        QByteArray amount, a;   // the file's texts of the amount and the measurement A
        bool inA;               // the measurement is refused, not the amount
        QString quoted;         // the number as the message quotes it
    } cases[] = {
        {"parts list", "liste.csv", "1e308", "500", false, "1e308"}, {"parts list", "liste.csv", "NaN", "500", false, "NaN"},
        {"parts list", "liste.csv", "inf", "500", false, "inf"},     {"parts list", "liste.csv", "-1e308", "500", false, "-1e308"},
        {"parts list", "liste.csv", "40000", "500", false, "40000"},
        {"parts list", "liste.csv", "1", "NaN", true, "NaN"},        {"parts list", "liste.csv", "1", "inf", true, "inf"},
        {"parts list", "liste.csv", "1", "-inf", true, "-inf"},      {"parts list", "liste.csv", "1", "1e308", true, "1e308"},
        {"parts list", "liste.csv", "1", "1e309", true, "1e309"},    {"parts list", "liste.csv", "1", "1e400", true, "1e400"},
        {"text table", "liste.tab", "1e308", "500", false, "1e308"}, {"text table", "liste.tab", "NaN", "500", false, "NaN"},
        {"text table", "liste.tab", "-inf", "500", false, "-inf"},   {"text table", "liste.tab", "40000.5", "500", false, "40000.5"},
        {"text table", "liste.tab", "1", "1e308", true, "1e308"},    {"text table", "liste.tab", "1", "NaN", true, "NaN"},
        {"workbook", "book0.xlsx", "", "", false, "1e+308"},         {"workbook", "book1.xlsx", "", "", false, "-1e+308"},
        {"workbook", "book2.xlsx", "", "", false, "40000"},          {"workbook", "book3.xlsx", "", "", false, "NaN"},
        {"workbook", "book4.xlsx", "", "", false, "inf"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.road) + " " + c.file.toStdString() + " " + c.amount.toStdString() + " " + c.a.toStdString();
        if (c.file == "liste.csv")
            Write(c.file, "POS;KZ;MENGE;A;B;L;BEZ\r\n1;100;" + c.amount + ";" + c.a + ";300;1500;Strang\r\n");
        else if (c.file == "liste.tab")
            Write(c.file, "POS\tKZ\tMENGE\tA\r\n1\t100\t" + c.amount + "\t" + c.a + "\r\n");
        EXPECT_EQ(Import(s, c.file, c.file == "liste.csv" ? DemoCsvFilter() : table), 0) << what;
        const QString reason = c.inA ? FormatStr(60881, c.quoted, "-3.40282e+38", "3.40282e+38") : FormatStr(60880, c.quoted, -32768, 32767);
        EXPECT_EQ(Boxes(), QStringList{FormatStr(10108, FormatStr(60882, QDir::toNativeSeparators(Path(c.file)), 1, c.inA ? a : amount, reason))})
            << what;
    }
    // A value refused after good records ends the import there, as a failing source does: the
    // records before it stay, and nothing says the rows were imported.
    Write("liste.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n1;100;2;500;300;1500;Strang\r\n2;100;NaN;500;300;1500;Strang\r\n");
    EXPECT_EQ(Import(s, "liste.csv", DemoCsvFilter()), 1);
    EXPECT_TRUE(Boxes().value(0).contains(FormatStr(60882, QDir::toNativeSeparators(Path("liste.csv")), 2, amount, "").trimmed()))
        << Boxes().join(" / ").toStdString();
    EXPECT_FALSE(Boxes().contains(_str(1081))) << Boxes().join(" / ").toStdString();

    s->SaveChanges();
    EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE Amount < -32768 OR Amount > 32767").toInt(), 0);

    // What the amount and the measurement hold still comes in, a fraction cut as a typed amount's.
    EXPECT_EQ(ImportedAmount(s, "liste.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n1;100;32767;3e38;300;1500;Strang\r\n", DemoCsvFilter()), "32767");
    EXPECT_EQ(s->QuickGetText(measurement, s->GetLastRow()), "3e38");
    EXPECT_EQ(ImportedAmount(s, "liste.tab", "POS\tKZ\tMENGE\tA\r\n1\t100\t2.5\t500\r\n", table), "2");
}

// A text of a file comes in as a cell holds it, on each road a sheet imports by: NUL and the
// other control characters are left out (a NUL no longer drops the rest of its field) and
// counted, and a label or remark longer than its cell is cut and counted after the import.
TEST_P(SheetImportRoadTest, TextsComeInAsTheirCellsHoldThem)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int table = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"*", "Label", "POS"}, {"*", "Comments", "BEZ"},
                                           {"parameter", "Excel Sheet", "Liste"}});
    const int long_ = 1 << 20;   // a million characters
    const char* const book = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Liste"
ws.append(["POS", "KZ", "BEZ"]); ws.append(["L" * (1 << 20), "100", "R" * (1 << 20)])
wb.save(sys.argv[1] + "/long.xlsx")
)PY";
    QString error;
    ASSERT_TRUE(RunPythonWriter(book, Dir(), error)) << "python3-openpyxl: " << error.toStdString();
    {
        CDbfFile dbf;
        ASSERT_TRUE(dbf.Create(Path("liste.dbf"), {{"POS", 'C', 10, 0}, {"KZ", 'C', 10, 0}, {"BEZ", 'C', 20, 0}}, error)) << error.toStdString();
        ASSERT_TRUE(dbf.AppendRecord({"1", "100", QString::fromLatin1("a\0b\x01" "c", 5)}, error)) << error.toStdString();
        ASSERT_TRUE(dbf.Close(error)) << error.toStdString();
    }
    // Control characters a text may not hold (a zero byte refuses the whole file, ZeroBytes).
    const QByteArray controls("ab\x01" "c\x1b" "d\x7f" "e", 8);
    const QString labels(255, 'L'), remarks(255, 'R');
    const QString cut = FormatStr(60558, 2, s->Column(SC_LABEL).name + ", " + s->Column(SC_COMMENTS).name);
    const struct {
        const char* road;
        const char* file;
        QByteArray bytes;   // "" for a file made above
        bool demo;          // the demo's parts list filter, else the filter above
        QString label, comments;
        QStringList notices;   // after "The rows were imported."
    } cases[] = {
        {"parts list", "liste.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n1;100;1;500;300;1500;" + controls + "\r\n", true, "1", "abcde",
         {FormatStr(60885, 3)}},
        {"parts list", "long.csv",
         "POS;KZ;MENGE;A;B;L;BEZ\r\n" + QByteArray(long_, 'L') + ";100;1;500;300;1500;" + QByteArray(long_, 'R') + "\r\n", true, labels,
         remarks, {cut}},
        {"workbook", "long.xlsx", "", false, labels, remarks, {cut}},
        {"dBASE table", "liste.dbf", "", false, "1", "abc", {FormatStr(60885, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.road) + " " + c.file);
        if (!c.bytes.isEmpty())
            Write(c.file, c.bytes);
        ASSERT_EQ(Import(s, c.file, c.demo ? DemoCsvFilter() : table), 1) << Boxes().join(" / ").left(300).toStdString();
        EXPECT_EQ(Boxes(), QStringList{_str(1081)} + c.notices);
        // A text of a million characters is shown by its length.
        const auto shown = [](const QString& text) {
            return text.size() <= 300 ? text : QStringLiteral("%1 characters from %2").arg(text.size()).arg(text.left(3));
        };
        const long row = s->GetLastRow();
        EXPECT_EQ(shown(s->QuickGetText(SC_LABEL, row)), c.label);
        EXPECT_EQ(shown(s->QuickGetText(SC_COMMENTS, row)), c.comments);
        s->SaveChanges();
        EXPECT_EQ(shown(Stored(s->GetRowID(row), "Label")), c.label);
        EXPECT_EQ(shown(Stored(s->GetRowID(row), "Comments")), c.comments);
    }
}

// What an import could not do is said: a part whose formulas include a library that includes
// another counts its row as an error and names the include that failed (the row is stored with
// its failure marked, as a typed one would be); a file without data rows says that it has none.
TEST_P(SheetImportRoadTest, AnImportSaysWhatItCouldNotCalculateOrFind)
{
    // The demo's duct (100) includes "Kanal" in its formulas; "Kanal" now includes another library.
    GetCatalog().GetDatabase()->Execute("UPDATE Scripts SET Body = 'include Rundformen' || char(10) || Body WHERE Library = 'Kanal'");
    WriteMachineInt("Config", "Recalc after Import", 3);   // areas and thicknesses
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    Write("liste.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n1;100;1;500;300;1500;Strang\r\n");
    ASSERT_EQ(Import(s, "liste.csv", DemoCsvFilter()), 1);
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
    EXPECT_TRUE(boxes[0].startsWith(FormatStr(1075, 1))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("library Kanal includes Rundformen")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(_str(1077))) << boxes[0].toStdString();
    EXPECT_TRUE(s->HasErrorRows(false));

    // Files that hold no data rows: a header alone, a header with blank lines.
    const struct {
        const char* file;
        QByteArray bytes;
    } empty[] = {{"kopf.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n"}, {"leer.csv", "POS;KZ;MENGE;A;B;L;BEZ\r\n\r\n\r\n"}};
    for (const auto& c : empty) {
        SCOPED_TRACE(c.file);
        Write(c.file, c.bytes);
        EXPECT_EQ(Import(s, c.file, DemoCsvFilter()), 0);
        EXPECT_EQ(Boxes(), QStringList{FormatStr(60984, QDir::toNativeSeparators(Path(c.file)))});
    }
}

// A dBASE number no column holds ("NaN", "inf", "1e999") refuses the table, naming the file, the
// record and the field; it is never read as an empty value.
TEST_P(SheetImportRoadTest, DbaseNumbersNoColumnHoldsRefuseTheTable)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int table = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"*", "Amount", "MENGE"}, {"*", "A", "A"}});
    const long rows = s->GetLastRow();
    for (const char* text : {"NaN", "nan", "inf", "-inf", "+Infinity", "1e999"}) {
        SCOPED_TRACE(text);
        QString error;
        {
            CDbfFile dbf;
            ASSERT_TRUE(dbf.Create(Path("zahlen.dbf"), {{"KZ", 'C', 10, 0}, {"MENGE", 'N', 10, 0}, {"A", 'N', 12, 2}}, error));
            ASSERT_TRUE(dbf.AppendRecord({"100", 2, 500.0}, error)) << error.toStdString();
            ASSERT_TRUE(dbf.AppendRecord({"100", 3, 600.0}, error)) << error.toStdString();
            ASSERT_TRUE(dbf.Close(error));
        }
        // The second record's A as another program may have written it.
        QFile f(Path("zahlen.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray h = f.read(12);
        const int header = quint8(h[8]) | quint8(h[9]) << 8, size = quint8(h[10]) | quint8(h[11]) << 8;
        f.seek(header + size + 1 + 10 + 10);
        f.write(QByteArray(text).rightJustified(12, ' '));
        f.close();
        EXPECT_EQ(Import(s, "zahlen.dbf", table), 0);
        EXPECT_EQ(Boxes(), QStringList{FormatStr(10108, FormatStr(60806, Path("zahlen.dbf"), FormatStr(60805, 2, "A", text)))});
        EXPECT_EQ(s->GetLastRow(), rows);
    }
}

// A source that is a named pipe or a folder is refused by its name at once, whatever its kind: a
// pipe is never waited on for a writer. The import adds no row.
TEST_P(SheetImportRoadTest, ASourceThatIsNoRegularFileIsRefusedAtOnce)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int filter = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"parameter", "Excel Sheet", "Liste"},
                                            {"parameter", "XML Items", "//position"}});
    const long rows = s->GetLastRow();
    for (const char* ext : {"dbf", "txt", "xlsx", "xml"}) {
        for (const bool pipe : {true, false}) {
            const QString name = QString("quelle-%1.%2").arg(pipe ? "pipe" : "folder", ext);
            SCOPED_TRACE(name.toStdString());
            if (pipe)
                ASSERT_EQ(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
            else
                ASSERT_TRUE(QDir().mkpath(Path(name)));
            UI()->Reset();
            UI()->SetSilent(true);
            EXPECT_EQ(Import(s, name, filter), 0);
            const QStringList boxes = Boxes();
            ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
            EXPECT_TRUE(boxes[0].contains(FormatStr(61008, QDir::toNativeSeparators(Path(name))))) << boxes[0].toStdString();
            EXPECT_EQ(s->GetLastRow(), rows);
        }
    }
}

// A workbook part or an XML file that declares a document type is refused before any entity of
// it is expanded, one that gives an element more attributes than an XML file may have before the
// reader takes it (checking them against each other, it would have taken hours for a million), and
// a source that does not read names the file and the cause: the import adds no row, and the export
// adds none to such a workbook.
TEST_P(SheetImportRoadTest, SourcesThatDoNotReadNameTheFileAndTheCause)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int filter = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"*", "Comments", "BEZ"}, {"parameter", "Excel Sheet", "Liste"},
                                            {"parameter", "XML Items", "//position"}, {"parameter", "Use Part IDs", "1"}});
    // A workbook whose part declares an entity that the text "abc" of a cell refers to.
    const char* const books = R"PY(
import sys, zipfile, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Liste"
ws.append(["KZ", "BEZ"]); ws.append(["100", "abc"])
wb.save(sys.argv[1] + "/plain.xlsx")
sst = '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>abc</t></si></sst>'
for part, root in [("xl/sharedStrings.xml", "sst"), ("xl/worksheets/sheet1.xml", "worksheet"), ("xl/workbook.xml", "workbook")]:
    src = zipfile.ZipFile(sys.argv[1] + "/plain.xlsx")
    out = zipfile.ZipFile(sys.argv[1] + "/" + root + ".xlsx", "w")
    names = src.namelist() + ([part] if part not in src.namelist() else [])
    for name in names:
        data = src.read(name) if name in src.namelist() else sst.encode("utf-8")
        if name == part:
            text = data.decode("utf-8")
            at = text.index("<" + root)
            text = text[:at] + '<!DOCTYPE %s [<!ENTITY e "expanded">]>' % root + text[at:]
            text = text.replace("abc", "&e;")
            data = text.encode("utf-8")
        out.writestr(name, data)
    out.close()
# A row of a million attributes, compressed to some kilobytes.
src = zipfile.ZipFile(sys.argv[1] + "/plain.xlsx")
out = zipfile.ZipFile(sys.argv[1] + "/wide.xlsx", "w", zipfile.ZIP_DEFLATED)
for name in src.namelist():
    data = src.read(name)
    if name == "xl/worksheets/sheet1.xml":
        data = data.replace(b"<row ", b"<row " + b"".join(b' a%d="1"' % i for i in range(1000000)) + b" ", 1)
    out.writestr(name, data)
out.close()
)PY";
    QString error;
    ASSERT_TRUE(RunPythonWriter(books, Dir(), error)) << "python3-openpyxl: " << error.toStdString();
    const auto file = [&](const char* name) { return QDir::toNativeSeparators(Path(name)); };
    QByteArray wide;
    for (int i = 0; i < 1000000; ++i)
        wide += " a" + QByteArray::number(i) + "=\"1\"";
    const auto partRefused = [&](const char* book, const char* part) {
        return FormatStr(60504, Path(book), QStringLiteral("the part %1 declares a document type, which no workbook part holds").arg(part));
    };
    const struct {
        const char* file;
        QByteArray bytes;   // "" for a workbook made above
        QString message;
    } cases[] = {
        {"sst.xlsx", "", partRefused("sst.xlsx", "xl/sharedStrings.xml")},
        {"worksheet.xlsx", "", partRefused("worksheet.xlsx", "xl/worksheets/sheet1.xml")},
        {"workbook.xlsx", "", partRefused("workbook.xlsx", "xl/workbook.xml")},
        {"doctype.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE list [<!ENTITY e \"expanded\">]>\n<list><position KZ=\"1\" BEZ=\"&e;\"/></list>",
         FormatStr(60507, file("doctype.xml"), "a document type declaration is not accepted", 2, 40)},
        {"broken.xml", "<list>\n<position KZ=\"1\">\n</list>", FormatStr(60507, file("broken.xml"), "Opening and ending tag mismatch.", 3, 7)},
        {"latin.xml", "<list><position KZ=\"1\" BEZ=\"Stra\xDF" "e\"/></list>", FormatStr(60950, file("latin.xml"), "invalid UTF-8 text")},
        {"wide.xlsx", "", FormatStr(60504, Path("wide.xlsx"), FormatStr(61292, "xl/worksheets/sheet1.xml", CXmlDocument::kMaxAttributes))},
        {"wide.xml", "<list><position" + wide + "/></list>", FormatStr(60507, file("wide.xml"), FormatStr(61291, CXmlDocument::kMaxAttributes), 1, 6)},
    };
    const long rows = s->GetLastRow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.bytes.isEmpty())
            Write(c.file, c.bytes);
        EXPECT_EQ(Import(s, c.file, filter), 0);
        EXPECT_EQ(Boxes(), QStringList{FormatStr(10108, c.message)});
        EXPECT_EQ(s->GetLastRow(), rows);
    }
    // The workbook without its declaration imports.
    ASSERT_EQ(Import(s, "plain.xlsx", filter), 1) << Boxes().join(" / ").toStdString();
    EXPECT_EQ(s->QuickGetText(SC_COMMENTS, s->GetLastRow()), "abc");

    // The export's rows are not added to a workbook whose part declares a document type.
    const int exportFilter = AddFilter(false, "", {{"field", "KZ", "text10"}, {"field", "BEZ", "text60"}, {"*", "KZ", "TeileID"},
                                                   {"*", "BEZ", "Comments"}});
    QFile book(Path("worksheet.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray before = book.readAll();
    book.close();
    UI()->Reset();
    if (s->HasErrorRows(true))
        UI()->QueueAnswer(IDYES);   // export all the same
    GetHeadlessExchangeDialogs()->QueueImportFile(Path("worksheet.xlsx"), exportFilter);
    s->OnSheetExport();
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(10111, partRefused("worksheet.xlsx", "xl/worksheets/sheet1.xml")));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_EQ(book.readAll(), before);
}

// A file that is not a text table, or a schema.ini that is none, is refused with the reason
// before a row is read; text tables as schema.ini describes them still import.
TEST_P(SheetImportRoadTest, FilesThatAreNoTextTablesAreRefused)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int table = AddFilter(true, "", {{"*", "KZ", "KZ"}, {"*", "Label", "POS"}, {"*", "Amount", "MENGE"}});
    // Random bytes, the same on every run, without a zero byte (a zero refuses a text file by its
    // line, as the UTF-16 table shows).
    QByteArray noise(4096, 0);
    quint32 x = 2463534242u;
    for (char& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x) ? char(x) : char(1);
    }
    const QByteArray good = "POS\tKZ\tMENGE\r\n1\t100\t3\r\n2\t100\t4\r\n";
    const QByteArray section = "[liste.tab]\r\nFormat=TabDelimited\r\nColNameHeader=True\r\n";
    const struct {
        const char* what;
        QByteArray table, schema;
        QString message;
    } cases[] = {
        {"a table of random bytes", noise, section, FormatStr(60883, Path("liste.tab"), 0, "")},
        {"a schema.ini of random bytes", good, noise, FormatStr(60883, Path("schema.ini"), 0, "")},
        {"a UTF-16 table", QByteArray("\xFF\xFEP\0O\0S\0", 8), section, FormatStr(61010, Path("liste.tab"), 1)},
        {"a Format the driver does not know", good, "[liste.tab]\r\nFormat=Tabbed\r\n",
         FormatStr(60884, Path("schema.ini"), "liste.tab", "Tabbed")},
    };
    for (const auto& c : cases) {
        Write("liste.tab", c.table);
        Write("schema.ini", c.schema);
        EXPECT_EQ(Import(s, "liste.tab", table), 0) << c.what;
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << c.what << ": " << boxes.join(" / ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith(FormatStr(10108, "").trimmed())) << c.what;
        // The file, the byte and the control character named (the first byte found differs by case).
        const QString lead = c.message.section(QStringLiteral(": "), 0, 0);
        EXPECT_TRUE(boxes[0].contains(lead.isEmpty() ? c.message : lead)) << c.what << ": " << boxes[0].toStdString();
    }
    // The first control byte of the noise is named with its offset.
    Write("liste.tab", noise);
    Write("schema.ini", section);
    Import(s, "liste.tab", table);
    qsizetype at = 0;
    while (at < noise.size() && !((uchar(noise[at]) < 0x09 || (uchar(noise[at]) > 0x0D && uchar(noise[at]) < 0x20)) || uchar(noise[at]) == 0x7F))
        ++at;
    EXPECT_EQ(Boxes().value(0), FormatStr(10108, FormatStr(60883, Path("liste.tab"), at, QStringLiteral("0x%1").arg(uchar(noise[at]), 2, 16, QLatin1Char('0')))));

    // A tab-delimited table with its section, a comma-delimited one without, a DOS end mark.
    Write("schema.ini", section);
    Write("liste.tab", good);
    EXPECT_EQ(Import(s, "liste.tab", table), 2);
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, s->GetLastRow()), "4");
    QFile::remove(Path("schema.ini"));
    EXPECT_EQ(ImportedAmount(s, "liste.tab", "POS,KZ,MENGE\r\n1,100,5\r\n\x1A", table), "5");
}

// Of two "parameter" rows of one name, or two "?" rows for one key value, the first counts, on
// import and on export.
TEST_P(SheetImportRoadTest, TheFirstOfDuplicateFilterRowsCounts)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int import = AddFilter(true, "%list(lst)", {{"parameter", "Seperators", ";"}, {"parameter", "SEPERATORS", ","},
                                                      {"parameter", "Search Line", "POS"}, {"?", "100", "XY"}, {"?", "110", "XY"},
                                                      {"*", "KZ", "KZ"}, {"*", "Label", "POS"}, {"*", "Amount", "MENGE"}});
    Write("liste.lst", "POS;KZ;MENGE\r\n1,5;XY;3\r\n");
    ASSERT_EQ(Import(s, "liste.lst", import), 1) << Boxes().join(" / ").toStdString();
    const long row = s->GetLastRow();
    EXPECT_EQ(s->GetTeileID(row), GetCatalog().GetTeileID("100"));
    EXPECT_EQ(s->QuickGetText(SC_LABEL, row), "1,5");
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, row), "3");

    const int exportFilter = AddFilter(false, "", {{"field", "KZ:1", "text10"}, {"field", "POS", "text30"},
                                                   {"parameter", "Format", "Delimited(;)"}, {"parameter", "format", "CSVDelimited"},
                                                   {"?", "A1", GetCatalog().GetAliasID(1, false)}, {"?", "A2", GetCatalog().GetAliasID(1, false)},
                                                   {"*", "KZ", "TeileID"}, {"*", "POS", "Label"}});
    UI()->Reset();
    if (s->HasErrorRows(true))
        UI()->QueueAnswer(IDYES);   // export all the same
    GetHeadlessExchangeDialogs()->QueueImportFile(Path("out.txt"), exportFilter);
    s->OnSheetExport();
    QFile out(Path("out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << Boxes().join(" / ").toStdString();
    const QStringList lines = QString::fromLatin1(out.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "KZ;POS");
    EXPECT_TRUE(lines[1].startsWith("A1;")) << lines[1].toStdString();
}

// A file long to read is the import's first step under its window. A workbook whose row tags
// carry 2,000 attributes each (Qt's reader checks them against each other) and an XML list of
// such elements take about a second to read: undisturbed, every record becomes a row; Esc at
// the import's first look and the program's close (SIGTERM's mark, set a fifth of that time into
// the read) stop it while the file is read, within a quarter of the time the whole import took
// in the same run, and leave the sheet and the file as they were, with no box (the status bar
// says that nothing was changed). Before, the file was read whole before the first look.
TEST_P(SheetImportRoadTest, AFileLongToReadIsStoppedWhileItIsRead)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    const int records = 200, attributes = 2000;
    QString error;
    ASSERT_TRUE(WriteWideWorkbook(Path("wide.xlsx"), records, attributes, "1", error)) << error.toStdString();
    QByteArray extra, xml = "<list>\n";
    for (int i = 0; i < attributes; ++i)
        extra += " x" + QByteArray::number(i) + "=\"1\"";
    for (int n = 1; n <= records; ++n)
        xml += "<position KZ=\"1\" BEZ=\"Teil " + QByteArray::number(n) + "\"" + extra + "/>\n";
    Write("wide.xml", xml + "</list>\n");
    const QVector<QStringList> rules = {{"*", "KZ", "KZ"}, {"parameter", "Use Part IDs", "1"}, {"*", "Comments", "BEZ"}};
    const int book = AddFilter(true, "", rules + QVector<QStringList>{{"parameter", "Excel Sheet", "Liste"}});
    const int list = AddFilter(true, "", rules);
    for (const auto& [file, filter] : {std::pair{"wide.xlsx", book}, {"wide.xml", list}}) {
        SCOPED_TRACE(file);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(Import(s, file, filter), records) << Boxes().join(" / ").toStdString();
        const qint64 whole = clock.elapsed();
        const QString stored = Dump("Sheet_Data");
        const long rows = s->GetLastRow();
        const auto stopped = [&](const char* how, qint64 ms) {
            SCOPED_TRACE(how);
            EXPECT_LT(ms, whole / 4) << "the whole import: " << whole << " ms";
            EXPECT_EQ(s->GetLastRow(), rows);
            EXPECT_EQ(Dump("Sheet_Data"), stored);
            EXPECT_EQ(Boxes(), QStringList());
            EXPECT_EQ(CProgressDlg::Running(), nullptr);
        };

        UI()->Reset();
        UI()->PressEscape(0);
        GetHeadlessExchangeDialogs()->QueueImportFile(Path(file), filter);
        clock.start();
        s->OnSheetImport();
        stopped("Esc", clock.elapsed());
        EXPECT_EQ(UI()->MessageText(), _str(61047));

        UI()->Reset();
        GetHeadlessExchangeDialogs()->QueueImportFile(Path(file), filter);
        qint64 asked = 0;
        std::unique_ptr<QThread> close(QThread::create([&] {
            QThread::msleep(unsigned(whole / 5));
            asked = clock.elapsed();
            RequestProgramEnd();
        }));
        clock.start();
        close->start();
        s->OnSheetImport();
        const qint64 ended = clock.elapsed();
        close->wait();
        ClearProgramEndRequest();
        stopped("SIGTERM", ended - asked);
    }
}

// Edit > Sheet > Import of an XML source nested deeper than the reader takes: the source is
// refused with the line and column where it goes too deep and the sheet keeps its rows. At the
// bound the one item deep down is read.
TEST_P(SheetExchangeTest, AnXmlSourceNestedTooDeepIsRefused)
{
    CJobDoc* doc = Open("Test A", "S1");
    CUGSheet* s = doc->GetCurrentSheet();
    SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) { return GetExchangeDialogs()->ImportFile(!save, c); };
    SheetExchange().openImportFilter = OpenImportFilter;
    CDbConnection& cat = *GetCatalog().GetDatabase();
    const int filter = cat.SelectValue("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
    cat.Execute("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'Tief', 'Deep', 1, '')", {filter});
    for (const QStringList& rule : QVector<QStringList>{{"*", "KZ", "KZ"}, {"parameter", "Use Part IDs", "1"}, {"parameter", "XML Items", "//position"}})
        cat.Execute("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)",
                    {filter, rule[0], rule[1], rule[2]});
    // One element a line, level L on line L; the position item at the deepest level.
    const auto file = [&](int depth) {
        QByteArray text = "<list>\n";
        for (int level = 2; level < depth; ++level)
            text += "<g>\n";
        text += "<position KZ=\"1\"/>\n";
        for (int level = 2; level < depth; ++level)
            text += "</g>";
        text += "</list>";
        QFile f(Path("deep.xml"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const int bound = CXmlDocument::kMaxDepth;
    const long rows = s->GetLastRow();
    // The first element too deep: the position item, or a group element 1,000,000 levels down.
    for (const auto& [depth, column] : {std::pair{bound + 1, 18}, {1000000, 3}}) {
        GetHeadlessExchangeDialogs()->QueueImportFile(file(depth), filter);
        s->OnCmdMsg(ID_SHEET_IMPORT, nullptr);
        EXPECT_EQ(LastBox(), FormatStr(10108, FormatStr(60507, QDir::toNativeSeparators(Path("deep.xml")), FormatStr(60887, bound), bound + 1,
                                                        column)))
            << depth;
        EXPECT_EQ(s->GetLastRow(), rows) << depth;
    }
    GetHeadlessExchangeDialogs()->QueueImportFile(file(bound), filter);
    s->OnCmdMsg(ID_SHEET_IMPORT, nullptr);
    ASSERT_EQ(s->GetLastRow(), rows + 1) << LastBox().toStdString();
    EXPECT_EQ(s->GetTeileID(rows + 1), 1);
}

// Kill trials: a sheet's import of a parts list through the demo catalogue's CSV filter runs in a
// process of its own (production_worker --import) and is killed at moments spread over the
// import. Afterwards the sheet holds every row of the list or none of it, and the files are intact.
class SheetImportKills : public CSheetEngineTest {
protected:
    // Starts the worker's import of the list into S2; the import runs once STARTED came.
    bool StartImport(QProcess& p, const QString& list, int filter)
    {
        return StartWorker(p, {"--import", "Test A", "S2", list, QString::number(filter)}, &m_output);
    }
    qint64 Rows() { return Count("Sheet_Data", "SheetID = ?", {kS2}); }
    QByteArray m_output;
};

TEST_P(SheetImportKills, AKilledImportLeavesTheSheetAsItWas)
{
    const int n = 1500;
    const QString list = Path("liste.csv");
    const int filter = WritePartsList(list, n);
    ASSERT_GT(filter, 0);
    const qint64 empty = Rows();
    m_dbReset();

    // An undisturbed import gives the length of one.
    qint64 length = 0;
    {
        QProcess p;
        ASSERT_TRUE(StartImport(p, list, filter)) << p.readAllStandardError().toStdString();
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(p.waitForFinished(120000));
        length = t.elapsed();
        const QByteArray out = m_output + p.readAllStandardOutput();
        EXPECT_TRUE(out.contains(QByteArray("DONE ") + QByteArray::number(n))) << out.toStdString();
    }
    EXPECT_EQ(Rows(), empty + n);
    ExpectTotalsMatchRows(kS2);
    m_dbReset();

    const int trials = 4;
    int none = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        SCOPED_TRACE(trial);
        const qint64 before = Rows();
        m_dbReset();
        {
            QProcess p;
            ASSERT_TRUE(StartImport(p, list, filter));
            // Moments spread from the start of the import to just past its usual end.
            QThread::msleep(unsigned(length * trial / trials));
            p.kill();
            p.waitForFinished(20000);
        }
        if (!OnServer()) {
            CDbConnection db;
            db.Open(JobsPath());
            EXPECT_EQ(db.SelectValue("PRAGMA integrity_check").toString(), "ok");
        }
        const qint64 added = Rows() - before;
        EXPECT_TRUE(added == 0 || added == n) << added;
        none += added == 0 ? 1 : 0;
        ExpectTotalsMatchRows(kS2);
        m_dbReset();
    }
    // The spread reached imports before their rows were stored.
    EXPECT_GT(none, 0);
}

} // namespace

KESTRIN_DB_ENGINES(SheetExchangeTest);
KESTRIN_DB_ENGINES(SheetImportRoadTest);
KESTRIN_DB_ENGINES(SheetImportKills);
