// The table editor and its grids on a copy of the demo catalogue: rows typed in a grid land in the
// file, refused rows keep what was typed, keys move their dependent rows, master rows show their
// details, group keys come from the sheet, texts are saved on leaving, and the plate stock.
#include "ShellTestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Dialog.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/EditorBar.h"
#include "catedit/PlatesEditorDlg.h"
#include "catedit/TableEditorBar.h"
#include "catedit/TableGrids.h"
#include "platform/Language.h"
#include "platform/db/DbConnection.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSet>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QImage>
#include <QTabBar>

namespace {

class TableGridsTest : public CShellTest {
protected:
    CTableBar* Bar()
    {
        auto* cat = dynamic_cast<CCatalogTabsBar*>(GetCatalogView());
        return cat ? cat->TableBar() : nullptr;
    }
    template<class T = CTableGridCore>
    T* Grid(CTableBar::Tab tab) { return dynamic_cast<T*>(Bar()->Grid(tab)); }
    CDbConnection* Db() { return GetCatalog().GetDatabase(); }
    void Sql(const QString& sql, const QVariantList& v = {}) { Db()->Execute(sql, v); }
    QVariant Value(const QString& sql, const QVariantList& v = {}) { return Db()->SelectValue(sql, v); }
    // Reads the catalogue file with the sqlite3 program, as an outside reader would.
    QString Outside(const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {g_sDatabaseName, sql});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Types a row into a grid as the user does: cell by cell, the row is written on leaving it.
    static void TypeRow(CTableGridCore* g, long row, const QStringList& texts)
    {
        for (int c = 0; c < texts.size(); ++c) {
            if (texts[c].isNull())
                continue;
            ASSERT_TRUE(g->GotoCell(c, row)) << c;
            ASSERT_TRUE(g->StartEdit(c, row)) << c;
            g->FinishEdit(texts[c]);
        }
    }
    static long EmptyRow(CTableGridCore* g) { return g->GetNumberRows() - 1; }
    // Leaves the current row as the user does, for the first row or the empty row.
    static bool Leave(CTableGridCore* g) { return g->GotoRow(g->GetCurrentRow() == 0 ? g->GetNumberRows() - 1 : 0); }
    QStringList BoxTexts() const
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            r << c.text;
        return r;
    }
    void SetUp() override
    {
        CShellTest::SetUp();
        UI()->SetRecordLimit(1000);
    }
};

TEST_F(TableGridsTest, BarHasItsTabsInOrderAndLoadsWithTheCatalogue)
{
    ASSERT_TRUE(Start());
    CTableBar* bar = Bar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->windowTitle(), _str(1318));
    // Without an invoice database: 20 tabs, the production kinds the 16th.
    EXPECT_FALSE(g_bInvoiceDB);
    EXPECT_EQ(bar->TabCountShown(), 20);
    EXPECT_EQ(bar->IndexOf(CTableBar::TabFertigungsarten), 15);
    EXPECT_EQ(bar->IndexOf(CTableBar::TabGroupPrices), -1);
    EXPECT_EQ(bar->ActiveTab(), CTableBar::TabCatalogInfo);
    // Every grid read its table; the catalogue info lists its attributes.
    CTableGridCore* info = Grid(CTableBar::TabCatalogInfo);
    ASSERT_TRUE(info->IsLoaded());
    EXPECT_EQ(info->RecordCount(), Value("SELECT COUNT(*) FROM CatalogInfo").toInt());
    EXPECT_EQ(info->GetNumberRows(), info->RecordCount() + 1);
    EXPECT_EQ(bar->HelpTopic(CTableBar::TabKonstanten), "Table_Editor/Constants");
    EXPECT_EQ(bar->HelpTopic(CTableBar::TabGroupPrices), "");
    // Emptying the catalogue bar (the catalogue closes) empties the grids.
    GetCatalogView()->ClearCatalog();
    EXPECT_FALSE(info->IsLoaded());
    EXPECT_EQ(info->GetNumberRows(), 0);
}

TEST_F(TableGridsTest, RowTypedIntoTheEmptyRowIsStoredWhenLeft)
{
    ASSERT_TRUE(Start());
    CTableGridCore* g = Grid(CTableBar::TabKonstanten);
    ASSERT_TRUE(g && g->IsLoaded());
    const long before = g->RecordCount();
    const long row = EmptyRow(g);
    TypeRow(g, row, {"Test Constant", "42"});
    // Typing started a record: a further empty row follows, nothing is written yet.
    EXPECT_EQ(g->GetNumberRows(), before + 2);
    EXPECT_TRUE(g->IsRowDirty(row));
    EXPECT_EQ(Outside("SELECT COUNT(*) FROM Konstanten WHERE Konstante='Test Constant'"), "0");
    ASSERT_TRUE(g->GotoRow(0));
    EXPECT_FALSE(g->IsRowDirty(row));
    EXPECT_NE(g->RowID(row), 0);
    const QString wert = CatalogLangField("Wert");
    EXPECT_EQ(Outside(QStringLiteral("SELECT %1 FROM Konstanten WHERE Konstante='Test Constant'").arg(wert)), "42");
    EXPECT_EQ(Outside("PRAGMA integrity_check"), "ok");
    // Changing a stored row writes only that row, by its rowid.
    TypeRow(g, row, {QString(), "43"});
    ASSERT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value(QStringLiteral("SELECT %1 FROM Konstanten WHERE Konstante='Test Constant'").arg(wert)).toString(), "43");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Konstanten WHERE Konstante='Test Constant'").toInt(), 1);
}

TEST_F(TableGridsTest, RowBeingTypedIsWrittenWhenTheProgramCloses)
{
    ASSERT_TRUE(Start());
    const QString file = g_sDatabaseName;
    CTableGridCore* g = Grid(CTableBar::TabKonstanten);
    TypeRow(g, EmptyRow(g), {"Typed at exit", "7"});
    EXPECT_TRUE(g->IsRowDirty(g->GetCurrentRow()));
    Frame()->close();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, "SELECT COUNT(*) FROM Konstanten WHERE Konstante='Typed at exit'"});
    p.waitForFinished(10000);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "1");
}

TEST_F(TableGridsTest, RefusedRowKeepsTheTypedTextAndShowsTheEngineMessage)
{
    ASSERT_TRUE(Start());
    Sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON Konstanten WHEN NEW.Konstante = 'Bad' "
        "BEGIN SELECT RAISE(ABORT, 'constants named Bad are refused'); END");
    CTableGridCore* g = Grid(CTableBar::TabKonstanten);
    const long row = EmptyRow(g);
    TypeRow(g, row, {"Bad", "1"});
    UI()->Reset();
    UI()->SetRecordLimit(100);
    EXPECT_FALSE(g->GotoRow(0));
    // The row stays current with what was typed; the message names the engine's reason.
    EXPECT_EQ(g->GetCurrentRow(), row);
    EXPECT_EQ(g->QuickGetText(0, row), "Bad");
    EXPECT_EQ(g->QuickGetText(1, row), "1");
    EXPECT_TRUE(g->IsRowDirty(row));
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(_str(60404).section("%1", 0, 0)));
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("constants named Bad are refused"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Konstanten WHERE Konstante='Bad'").toInt(), 0);
    // Corrected, it goes in.
    TypeRow(g, row, {"Good"});
    EXPECT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Konstanten WHERE Konstante='Good'").toInt(), 1);
    // Esc drops a typed new row.
    const long next = EmptyRow(g);
    TypeRow(g, next, {"Dropped"});
    int esc = 27;
    g->OnKeyDown(&esc, false);
    EXPECT_FALSE(g->IsRowDirty(next));
    EXPECT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Konstanten WHERE Konstante='Dropped'").toInt(), 0);
}

TEST_F(TableGridsTest, RenamedKeyMovesItsRulesOrIsRefusedWhenInUse)
{
    ASSERT_TRUE(Start());
    Sql("INSERT INTO Dichtheitsklassen (DichtheitsklassenID, Beschr_DEU, Beschr_ENU) VALUES (30, 'X', 'X')");
    Sql("INSERT INTO Regeln (DruckstufeID, BisLaenge, Dicke, VerbindID, DichtheitsklassenID) VALUES (1, 100, 1, 1, 30)");
    Sql("INSERT INTO Regeln (DruckstufeID, BisLaenge, Dicke, VerbindID, DichtheitsklassenID) VALUES (1, 200, 1, 1, 30)");
    CTableGridCore* g = Grid(CTableBar::TabDichtheitsklassen);
    g->Open();
    long row = -1;
    for (long r = 0; r < g->RecordCount(); ++r)
        if (g->QuickGetText(0, r) == "30")
            row = r;
    ASSERT_GE(row, 0);
    // 30 -> 2, which exists: refused, the cell shows 30 again, nothing moved.
    UI()->Reset();
    UI()->SetRecordLimit(100);
    TypeRow(g, row, {"2"});
    EXPECT_EQ(g->QuickGetText(0, row), "30");
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60405).replace("%1", "2"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1318));   // a refusal, not a database error
    EXPECT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Regeln WHERE DichtheitsklassenID=30").toInt(), 2);
    // 30 -> 70: the class and both rules move together when the row is left.
    TypeRow(g, row, {"70"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Regeln WHERE DichtheitsklassenID=30").toInt(), 2);
    EXPECT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Regeln WHERE DichtheitsklassenID=70").toInt(), 2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Dichtheitsklassen WHERE DichtheitsklassenID=70").toInt(), 1);
    // Delete asks 10079; Yes takes the rules along.
    g->Open();
    for (long r = 0; r < g->RecordCount(); ++r)
        if (g->QuickGetText(0, r) == "70")
            row = r;
    g->GotoRow(row);
    UI()->QueueAnswer(IDNO);
    int del = VK_DELETE_KEY;
    g->OnKeyDown(&del, false);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Dichtheitsklassen WHERE DichtheitsklassenID=70").toInt(), 1);
    UI()->QueueAnswer(IDYES);
    g->OnKeyDown(&del, false);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Dichtheitsklassen WHERE DichtheitsklassenID=70").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Regeln WHERE DichtheitsklassenID=70").toInt(), 0);
}

TEST_F(TableGridsTest, MasterRowsShowTheirDetailsAndNewDetailsTakeTheKey)
{
    ASSERT_TRUE(Start());
    auto* g = Grid<CCatalogTableGrid>(CTableBar::TabMaterial);
    ASSERT_TRUE(g);
    g->Open();
    // The detail tab right after loading: nothing chosen, nothing shown, nothing typed.
    g->SetCurrentTab(1);
    EXPECT_EQ(g->GetGridSheet(), 1);
    EXPECT_EQ(g->RecordCount(), 0);
    UI()->Reset();
    UI()->SetRecordLimit(100);
    EXPECT_FALSE(g->StartEdit(0, 0));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60406));
    EXPECT_EQ(g->GetTabs()[1].title, "...");
    // Material 2 chosen on the master tab: its thicknesses, and a new one gets MaterialID 2.
    g->SetCurrentTab(0);
    long row = -1;
    for (long r = 0; r < g->RecordCount(); ++r)
        if (g->QuickGetText(0, r) == "2")
            row = r;
    ASSERT_GE(row, 0);
    g->GotoRow(row);
    EXPECT_EQ(g->SelectedKey(), 2);
    EXPECT_EQ(g->GetTabs()[1].title, g->QuickGetText(1, row));
    const int queries = g->DetailQueries();
    g->SetCurrentTab(1);
    EXPECT_EQ(g->DetailQueries(), queries + 1);
    EXPECT_EQ(g->RecordCount(), Value("SELECT COUNT(*) FROM Blechdicken WHERE MaterialID=2").toInt());
    const int before = g->RecordCount();
    TypeRow(g, EmptyRow(g), {"7.5"});
    EXPECT_TRUE(g->GotoRow(0));
    EXPECT_EQ(Value("SELECT MaterialID FROM Blechdicken WHERE Blechdicke=7.5").toInt(), 2);
    // The same master again: no second query.
    g->SetCurrentTab(0);
    g->SetCurrentTab(1);
    EXPECT_EQ(g->DetailQueries(), queries + 1);
    EXPECT_EQ(g->RecordCount(), before + 1);
}

TEST_F(TableGridsTest, GroupKeysComeFromTheSheet)
{
    ASSERT_TRUE(Start());
    auto* fields = Grid<CTeileFelderGrid>(CTableBar::TabTeileFelder);
    fields->SetCurrentTab(1);
    EXPECT_EQ(fields->GetGridSheet(), 1);
    TypeRow(fields, EmptyRow(fields), {"99", "ZZ", "Test field", "mm"});
    fields->GotoRow(0);
    EXPECT_EQ(Value("SELECT FieldsID FROM TeileFelder WHERE FieldName='ZZ'").toInt(), 2);

    auto* jobs = Grid<CPrintJobsGrid>(CTableBar::TabPrintJobs);
    jobs->SetCurrentTab(4);
    TypeRow(jobs, EmptyRow(jobs), {"5", "Job five", QString(), "x=1", "2"});
    jobs->GotoRow(0);
    EXPECT_EQ(Value("SELECT \"Type\" FROM PrintJobs WHERE Parameters='x=1'").toInt(), 5);
    // The report column offers "Reports:L" on type 2 and "Reports:R" elsewhere.
    CGridCell cell;
    jobs->OnGetCell(2, 0, &cell);
    QString r, l;
    GetCatalog().GetChoices("reports:r", r);
    GetCatalog().GetChoices("reports:l", l);
    EXPECT_EQ(cell.choices, r);
    jobs->SetCurrentTab(1);
    jobs->OnGetCell(2, 0, &cell);
    EXPECT_EQ(cell.choices, l);
    // Reloading one sheet leaves the others' rows alone; a Name without a number is report 0.
    jobs->SetCurrentTab(4);
    const long rows4 = jobs->RecordCount();
    jobs->OpenSheet(0);
    EXPECT_EQ(jobs->RecordCount(), rows4);
    int id = -1;
    QString description, params;
    for (long r = 0; r < jobs->RecordCount(); ++r)
        if (jobs->QuickGetText(3, r) == "x=1")
            jobs->GotoRow(r);
    jobs->GetCurrentJob(id, description, params);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(description, "Job five");
}

TEST_F(TableGridsTest, PartRowsBelongToThePartAndAccessoryDeletesTakeTheirFormulas)
{
    ASSERT_TRUE(Start());
    Sql("UPDATE Teile SET Felder='M1, M2,M3' WHERE TeileID=1");
    CPartRowsGrid tests(CPartRowsGrid::Tests);
    // Nothing can be typed before a part is given.
    EXPECT_FALSE(tests.StartEdit(0, 0));
    tests.OpenPart(1);
    EXPECT_EQ(tests.FieldNames().mid(0, 3), (QStringList{"M1", "M2", "M3"}));
    EXPECT_EQ(tests.FieldNames().last(), "*");
    EXPECT_EQ(tests.FieldNames().size(), 7);
    TypeRow(&tests, EmptyRow(&tests), {"M2", "M2>0", "too small"});
    EXPECT_TRUE(Leave(&tests));
    EXPECT_EQ(Value("SELECT TeileID FROM Tests WHERE Expression='M2>0'").toInt(), 1);

    CPartRowsGrid formulas(CPartRowsGrid::AccessoryFormulas);
    formulas.OpenPart(2);
    TypeRow(&formulas, EmptyRow(&formulas), {"1", "1", "2"});
    EXPECT_TRUE(Leave(&formulas));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accessories_Formulas WHERE AccessID=1 AND TeileID=2").toInt(), 1);

    CTableGridCore* acc = Grid(CTableBar::TabAccessories);
    long row = -1;
    for (long r = 0; r < acc->RecordCount(); ++r)
        if (acc->QuickGetText(0, r) == "1")
            row = r;
    ASSERT_GE(row, 0);
    acc->GotoRow(row);
    UI()->QueueAnswer(IDYES);
    int del = VK_DELETE_KEY;
    acc->OnKeyDown(&del, false);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accessories WHERE AccessID=1").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accessories_Formulas WHERE AccessID=1").toInt(), 0);
}

TEST_F(TableGridsTest, SingleTableCellRules)
{
    ASSERT_TRUE(Start());
    // Colour attributes: the value is the cell's colour; the button's dialog writes "%i".
    Sql("INSERT INTO CatalogInfo (Attribute, Value) VALUES ('Color Normal', '255')");
    CTableGridCore* info = Grid(CTableBar::TabCatalogInfo);
    info->Open();
    long row = -1;
    for (long r = 0; r < info->RecordCount(); ++r)
        if (info->QuickGetText(0, r) == "Color Normal")
            row = r;
    ASSERT_GE(row, 0);
    CGridCell cell;
    info->OnGetCell(1, row, &cell);
    EXPECT_EQ(cell.backRGB, 255);
    EXPECT_EQ(cell.cellType, CGridCell::TypeButton);
    CTableGridCore::SetColorChooser([](COLORREF& c) { EXPECT_EQ(c, 255u); c = 0x00FF00; return true; });
    info->GotoRow(row);
    info->OnCellTypeNotify(CGridCell::TypeButton, 1, row, 1, 0);
    CTableGridCore::SetColorChooser({});
    info->GotoRow(0);
    EXPECT_EQ(Value("SELECT Value FROM CatalogInfo WHERE Attribute='Color Normal'").toString(), "65280");

    // Machines: a negative margin reads "<default>", 0 stays 0.
    Sql("UPDATE Machines SET LeftMargin=-1, BottomMargin=0");
    CTableGridCore* machines = Grid(CTableBar::TabMachines);
    machines->Open();
    cell = CGridCell();
    machines->OnGetCell(5, 0, &cell);
    EXPECT_EQ(cell.text, "<default>");
    cell = CGridCell();
    machines->OnGetCell(6, 0, &cell);
    EXPECT_EQ(cell.text, "0");
    // Odd rows are light grey; drop lists show the text of the stored id.
    auto* klassen = Grid(CTableBar::TabKlassen);
    cell = CGridCell();
    klassen->OnGetCell(0, 1, &cell);
    EXPECT_EQ(cell.backRGB, 0xDCDCDC);
    cell = CGridCell();
    klassen->OnGetCell(2, 0, &cell);
    EXPECT_EQ(cell.cellType, CGridCell::TypeDropList);
    EXPECT_FALSE(cell.text.isEmpty());
    // A class row is deleted only as the delete confirmation allows.
    const int classes = klassen->RecordCount();
    const int keep = g_nConfirmDelete;
    g_nConfirmDelete = 2;
    UI()->Reset();
    UI()->SetRecordLimit(100);
    UI()->QueueAnswer(IDCANCEL);
    klassen->GotoRow(0);
    int key = VK_DELETE_KEY;
    klassen->OnKeyDown(&key, false);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(klassen->RecordCount(), classes);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Klassen").toInt(), classes);
    g_nConfirmDelete = keep;
    // A measurement type with a macro asks first and keeps its row on No.
    auto* aufmass = Grid(CTableBar::TabAufmass);
    const int count = aufmass->RecordCount();
    aufmass->GotoRow(0);
    const bool hasMacro = !aufmass->QuickGetText(2, 0).trimmed().isEmpty();
    UI()->QueueAnswer(IDNO);
    int del = VK_DELETE_KEY;
    aufmass->OnKeyDown(&del, false);
    if (hasMacro) {
        EXPECT_EQ(aufmass->RecordCount(), count);
    }
}

TEST_F(TableGridsTest, ReportTextIsSavedOnLeavingWhenConfirmed)
{
    ASSERT_TRUE(Start());
    CTableBar* bar = Bar();
    bar->ActivateTab(CTableBar::TabReports);
    auto* g = Grid<CTextTableGrid>(CTableBar::TabReports);
    CTableGridCtrl* ctrl = bar->GridCtrl(CTableBar::TabReports);
    g->GotoRow(0);
    const QString name = g->QuickGetText(1, 0);
    const QString stored = Value("SELECT Body FROM Reports WHERE ReportID=?", {g->QuickGetText(0, 0).toInt()}).toString();
    EXPECT_EQ(g->GetTabs()[1].title, name + "...");
    g->SetCurrentTab(1);
    ASSERT_TRUE(ctrl->TextEditor());
    ctrl->TextEditor()->setPlainText("&DATE report body");
    EXPECT_TRUE(g->IsModified());
    UI()->QueueAnswer(IDNO);
    g->SetCurrentTab(0);
    EXPECT_FALSE(g->IsModified());
    EXPECT_EQ(Value("SELECT Body FROM Reports WHERE ReportID=?", {g->QuickGetText(0, 0).toInt()}).toString(), stored);
    g->SetCurrentTab(1);
    ctrl->TextEditor()->setPlainText("&DATE report body");
    UI()->QueueAnswer(IDYES);
    g->SetCurrentTab(0);
    EXPECT_EQ(Value("SELECT Body FROM Reports WHERE ReportID=?", {g->QuickGetText(0, 0).toInt()}).toString(),
              "&DATE report body");
    // A refused Body write keeps the text and the text tab.
    Sql("CREATE TRIGGER refuse_body BEFORE UPDATE OF Body ON Reports BEGIN SELECT RAISE(ABORT, 'bodies are frozen'); END");
    g->SetCurrentTab(1);
    ctrl->TextEditor()->setPlainText("changed again");
    UI()->Reset();
    UI()->SetRecordLimit(100);
    UI()->QueueAnswer(IDYES);
    g->SetCurrentTab(0);
    EXPECT_EQ(g->GetGridSheet(), 1);
    EXPECT_TRUE(g->IsModified());
    EXPECT_EQ(g->Body(), "changed again");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("bodies are frozen"));
    // A renamed report relabels the text tab at once.
    g->SetModified(false);
    g->SetCurrentTab(0);
    TypeRow(g, 0, {QString(), "Renamed report"});
    EXPECT_EQ(g->GetTabs()[1].title, "Renamed report...");
}

TEST_F(TableGridsTest, NewLibraryTypedAndEditedAtOnceIsStored)
{
    ASSERT_TRUE(Start());
    auto* g = Grid<CTextTableGrid>(CTableBar::TabScripts);
    CTableGridCtrl* ctrl = Bar()->GridCtrl(CTableBar::TabScripts);
    const long row = EmptyRow(g);
    TypeRow(g, row, {"newlib"});
    // Straight to the text: the list row is written first, then the text goes into it.
    g->SetCurrentTab(1);
    ctrl->TextEditor()->setPlainText("macro X\nendm");
    EXPECT_TRUE(g->SaveBody());
    EXPECT_EQ(Value("SELECT Body FROM Scripts WHERE Library='newlib'").toString(), "macro X\nendm");
}

TEST_F(TableGridsTest, OrderListAndPreviewAndPrint)
{
    ASSERT_TRUE(Start());
    {
        CDbConnection jobs;
        jobs.Open(GetJobsDatabaseName());
        jobs.Execute("DELETE FROM Orders");
        for (int n : {1001, 1001, 1002})
            jobs.Execute("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (?, 1, 1)", {n});
    }
    CTableBar* bar = Bar();
    bar->ActivateTab(CTableBar::TabReports);
    QComboBox* orders = bar->OrderList();
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->count(), 2);
    EXPECT_EQ(orders->itemText(0), "1001");
    EXPECT_EQ(orders->itemText(1), "1002");
    EXPECT_TRUE(orders->isEnabled());
    // Preview: the current report with the chosen order, no sheet, no job.
    QVariantList preview;
    m_app->Slots().reportPreview = [&](int id, const QString& title, const QString& params, long order, long sheet, long job) {
        preview = {id, title, params, qlonglong(order), qlonglong(sheet), qlonglong(job)};
    };
    auto* reports = Grid<CTextTableGrid>(CTableBar::TabReports);
    reports->GotoRow(1);
    bar->OnPreview();
    ASSERT_EQ(preview.size(), 6);
    EXPECT_EQ(preview[0].toInt(), reports->QuickGetText(0, 1).toInt());
    EXPECT_EQ(preview[1].toString(), reports->QuickGetText(1, 1));
    EXPECT_EQ(preview[3].toLongLong(), 1001);
    EXPECT_EQ(preview[4].toLongLong(), -1);
    EXPECT_EQ(preview[5].toLongLong(), -1);
    bar->ActivateTab(CTableBar::TabKonstanten);
    EXPECT_EQ(orders->count(), 0);
    EXPECT_FALSE(orders->isEnabled());

    // Print of the field sets' second sheet: pages titled with the tab and the sheet tab.
    bar->ActivateTab(CTableBar::TabTeileFelder);
    Bar()->Grid(CTableBar::TabTeileFelder)->SetCurrentTab(1);
    EXPECT_EQ(bar->PrintTitle(), _str(10027) + " - " + _str(10067));
    const QString pdf = Path("fields.pdf");
    KPrintAnswer answer;
    answer.outputFile = pdf;
    UI()->QueuePrint(answer);
    bar->OnPrint();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess render;
    render.start("pdftoppm", {"-r", "30", "-png", pdf, Path("fields")});
    ASSERT_TRUE(render.waitForFinished(30000));
    EXPECT_EQ(render.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(Path("fields-1.png")));
}

// A printed table keeps to the catalogue editors' margins, 5 mm left and right, 20 mm at the top
// (where the page header stands) and 10 mm at the bottom, on pages its rows fill: every word of
// the table (pdftotext -bbox) and every line of its frame (the page drawn by pdftoppm) lies inside.
TEST_F(TableGridsTest, PrintedTableKeepsItsMargins)
{
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        for (int i = 0; i < 150; ++i)
            db.Execute("INSERT INTO Konstanten (Konstante, Wert_DEU, Wert_ENU) VALUES (?, ?, ?)",
                       {QString("Rand %1").arg(i), QString("links %1").arg(i), QString("left %1").arg(i)});
    }
    ASSERT_TRUE(Start());
    CTableBar* bar = Bar();
    ASSERT_TRUE(bar);
    bar->ActivateTab(CTableBar::TabKonstanten);
    const QString pdf = Path("constants.pdf");
    KPrintAnswer answer;
    answer.outputFile = pdf;
    UI()->QueuePrint(answer);
    ASSERT_TRUE(bar->OnCmdMsg(ID_EDITOR_PRINT, nullptr));
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess text;
    text.start("pdftotext", {"-bbox", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    const double mm = 72.0 / 25.4;
    const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>)re",
                                    QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression wordRe(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int pages = 0;
    double width = 0, height = 0;
    QStringList outside;   // "page: word (side)"
    for (auto page = pageRe.globalMatch(html); page.hasNext();) {
        const auto p = page.next();
        ++pages;
        width = p.captured(1).toDouble();
        height = p.captured(2).toDouble();
        int tableWords = 0;
        double lowest = 0;
        for (auto word = wordRe.globalMatch(p.captured(3)); word.hasNext();) {
            const auto w = word.next();
            const double x0 = w.captured(1).toDouble();
            const double x1 = w.captured(3).toDouble(), y1 = w.captured(4).toDouble();
            if (y1 <= 20 * mm)
                continue;   // the page header
            ++tableWords;
            lowest = std::max(lowest, y1);
            const QString where = QString("%1: %2").arg(pages).arg(w.captured(5));
            if (x0 < 5 * mm - 0.5)
                outside << where + " (left)";
            if (x1 > width - 5 * mm + 0.5)
                outside << where + " (right)";
            if (y1 > height - 10 * mm + 0.5)
                outside << where + " (bottom)";
        }
        EXPECT_GT(tableWords, 0) << pages;
        // A full page reaches down to the bottom margin, not short of it by more than two rows.
        if (page.hasNext()) {
            EXPECT_GE(lowest, height - 10 * mm - 10 * mm) << pages;
        }
    }
    ASSERT_GE(pages, 2);
    EXPECT_TRUE(outside.isEmpty()) << outside.size() << " words, " << outside.mid(0, 8).join(", ").toStdString();
    EXPECT_TRUE(html.contains(">149</word>"));   // down to the last row

    // The frame's lines: nothing dark beside the margins (the header's strip at the top aside).
    QProcess render;
    render.start("pdftoppm", {"-r", "72", "-gray", "-png", "-f", "1", "-l", "1", pdf, Path("constants")});
    ASSERT_TRUE(render.waitForFinished(30000));
    QImage shot(Path("constants-1.png"));
    if (shot.isNull())
        shot.load(Path("constants-01.png"));
    ASSERT_FALSE(shot.isNull());
    const double px = shot.width() / width * mm;   // pixels a millimetre
    auto darkIn = [&](const QRect& r) {
        int dark = 0;
        for (int y = std::max(0, r.top()); y <= std::min(shot.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(shot.width() - 1, r.right()); ++x)
                dark += qGray(shot.pixel(x, y)) < 160;
        return dark;
    };
    const int top = int(20 * px) + 1;
    const int left = int(5 * px) - 1, right = shot.width() - int(5 * px) + 1, bottom = shot.height() - int(10 * px) + 1;
    EXPECT_EQ(darkIn(QRect(QPoint(0, top), QPoint(left - 1, shot.height() - 1))), 0);
    EXPECT_EQ(darkIn(QRect(QPoint(right, top), QPoint(shot.width() - 1, shot.height() - 1))), 0);
    EXPECT_EQ(darkIn(QRect(QPoint(0, bottom), QPoint(shot.width() - 1, shot.height() - 1))), 0);
    EXPECT_GT(darkIn(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))), 0);
}

TEST_F(TableGridsTest, PlatesPerMaterialWithWeights)
{
    ASSERT_TRUE(Start());
    CPlatesEditorDlg dlg;
    dlg.Initialize();
    EXPECT_FALSE(dlg.windowIcon().isNull());
    CPlatesGrid* g = dlg.Grid();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->MaterialCount(), Value("SELECT COUNT(*) FROM Material").toInt());
    EXPECT_EQ(g->GetTabs().size(), g->MaterialCount());
    ASSERT_EQ(g->CurrentMaterial(), 1);
    CDbConnection* prod = g->Database();
    ASSERT_TRUE(prod);
    // 1000 x 2000 typed: stored as 2000 x 1000, on the sheet's material.
    const QString total0 = QString::asprintf("%0.1f", g->TotalWeight());
    TypeRow(g, EmptyRow(g), {"1", "1000", "2000", "10"});
    EXPECT_TRUE(g->GotoRow(0));
    const CDbRows rows = prod->Select("SELECT Length, Width, MaterialID FROM Plates WHERE Amount=10 AND Thickness=1");
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.Value(0, 0).toInt(), 2000);
    EXPECT_EQ(rows.Value(0, 1).toInt(), 1000);
    EXPECT_EQ(rows.Value(0, 2).toInt(), 1);
    // Steel, 1 mm, 2000 x 1000, ten plates: 157.0 kg, and the total row adds it.
    long row = -1;
    for (long r = 0; r < g->RecordCount(); ++r)
        if (g->QuickGetText(3, r) == "10" && g->QuickGetText(1, r) == "2000")
            row = r;
    ASSERT_GE(row, 0);
    CGridCell cell;
    g->OnGetCell(4, row, &cell);
    EXPECT_EQ(cell.text, "157.0");
    EXPECT_TRUE(cell.readOnly);
    cell = CGridCell();
    g->OnGetCell(4, EmptyRow(g), &cell);
    EXPECT_NEAR(cell.text.toDouble(), total0.toDouble() + 157.0, 0.11);
    // The same plate again: 10140, nothing stored, the values stay.
    UI()->Reset();
    UI()->SetRecordLimit(100);
    const long again = EmptyRow(g);
    TypeRow(g, again, {"1", "2000", "1000", "5"});
    EXPECT_FALSE(g->GotoRow(0));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(10140));
    EXPECT_EQ(g->QuickGetText(3, again), "5");
    EXPECT_EQ(prod->SelectValue("SELECT COUNT(*) FROM Plates WHERE Amount=5 AND Thickness=1").toInt(), 0);
    int esc = 27;
    g->OnKeyDown(&esc, false);
    // A thickness the material lacks is marked light red.
    TypeRow(g, EmptyRow(g), {"1.1", "3000", "1500", "1"});
    EXPECT_TRUE(g->GotoRow(0));
    for (long r = 0; r < g->RecordCount(); ++r)
        if (g->QuickGetText(0, r) == "1.1") {
            cell = CGridCell();
            g->OnGetCell(1, r, &cell);
            EXPECT_EQ(cell.backRGB, 0x6464FF);
        }
    // A plate typed on material 3's sheet gets MaterialID 3.
    int sheet3 = -1;
    for (const CGridTab& t : g->GetTabs())
        if (ResolveID("materialarten", 3) == t.title)
            sheet3 = t.id;
    if (sheet3 >= 0) {
        g->SetCurrentTab(sheet3);
        TypeRow(g, EmptyRow(g), {"2", "2200", "1100", "3"});
        EXPECT_TRUE(g->GotoRow(0));
        EXPECT_EQ(prod->SelectValue("SELECT MaterialID FROM Plates WHERE Length=2200 AND Width=1100").toInt(), 3);
        g->SetCurrentTab(0);
    }
    // Another connection changed the row after it was read: the write is refused, the row read again.
    row = 0;
    const qint64 rowid = g->RowID(row);
    prod->Execute("UPDATE Plates SET Amount=Amount+7 WHERE rowid=?", {rowid});
    TypeRow(g, row, {QString(), QString(), QString(), "99"});
    UI()->Reset();
    UI()->SetRecordLimit(100);
    EXPECT_FALSE(g->GotoRow(1));
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith(_str(60404).section("%1", 0, 0)));
    EXPECT_NE(g->QuickGetText(3, row), "99");
    EXPECT_NE(prod->SelectValue("SELECT Amount FROM Plates WHERE rowid=?", {rowid}).toInt(), 99);
}

} // namespace

namespace {

class GroupPricesTest : public TableGridsTest {
protected:
    void TearDown() override
    {
        g_bInvoiceDB = false;
        TableGridsTest::TearDown();
    }
};

TEST_F(GroupPricesTest, NewPairAppearsWithItsFirstPriceAndDeleteTakesExactlyItsPrices)
{
    ASSERT_TRUE(Start());
    g_bInvoiceDB = true;
    CGroupPricesGrid g;
    g.Open();
    const long pairs = g.RecordCount();
    EXPECT_EQ(pairs, Value("SELECT COUNT(*) FROM (SELECT DISTINCT AufmassID, MaterialID FROM Group_Prices)").toInt());
    const int aufmass = Value("SELECT MIN(AufmassID) FROM Aufmass").toInt();
    Sql("DELETE FROM Group_Prices WHERE MaterialID=3");
    g.Open();
    const long shown = g.RecordCount();
    // Half a pair: the detail tab is not shown.
    const long last = g.GetNumberRows() - 1;
    g.GotoRow(last);
    g.SelectFromList(0, last, QString::number(aufmass));
    g.SetCurrentTab(1);
    EXPECT_EQ(g.GetGridSheet(), 0);
    g.SelectFromList(1, last, "3");
    EXPECT_EQ(g.TypedAufmass(), aufmass);
    EXPECT_EQ(g.TypedMaterial(), 3);
    CGridCell cell;
    g.OnGetCell(1, last, &cell);
    EXPECT_EQ(cell.textRGB, 0x0000FF);
    g.SetCurrentTab(1);
    ASSERT_EQ(g.GetGridSheet(), 1);
    EXPECT_EQ(g.RecordCount(), 0);
    // Back without a price: the pair is gone again.
    g.SetCurrentTab(0);
    EXPECT_EQ(g.RecordCount(), shown);
    g.GotoRow(g.GetNumberRows() - 1);
    g.SelectFromList(0, g.GetNumberRows() - 1, QString::number(aufmass));
    g.SelectFromList(1, g.GetNumberRows() - 1, "3");
    g.SetCurrentTab(1);
    TypeRow(&g, 0, {"1", "4", "12.5", "m2", "group four"});
    g.SetCurrentTab(0);
    EXPECT_EQ(g.RecordCount(), shown + 1);
    EXPECT_EQ(Value("SELECT GruppenPreis FROM Group_Prices WHERE AufmassID=? AND MaterialID=3", {aufmass}).toDouble(), 12.5);
    // Delete on that pair: its prices only.
    const int others = Value("SELECT COUNT(*) FROM Group_Prices WHERE MaterialID<>3").toInt();
    long row = -1;
    for (long r = 0; r < g.RecordCount(); ++r)
        if (g.QuickGetText(1, r) == "3")
            row = r;
    ASSERT_GE(row, 0);
    g.GotoRow(row);
    UI()->QueueAnswer(IDYES);
    int del = VK_DELETE_KEY;
    g.OnKeyDown(&del, false);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Group_Prices WHERE MaterialID=3").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Group_Prices WHERE MaterialID<>3").toInt(), others);
    EXPECT_EQ(g.RecordCount(), shown);
}

} // namespace

namespace {

// The table editor and the plate stock as a user sees them, into build/screenshots.
TEST_F(TableGridsTest, ScreenshotsOfTheTableEditorAndThePlateStock)
{
    ASSERT_TRUE(Start());
    CTableBar* bar = Bar();
    bar->setFloating(true);
    bar->resize(1100, 420);
    bar->show();
    bar->ActivateTab(CTableBar::TabMaterial);
    auto* material = Grid<CCatalogTableGrid>(CTableBar::TabMaterial);
    material->GotoRow(1);
    material->GotoRow(0);
    material->SetCurrentTab(1);
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(KESTRIN_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    const QImage shot = bar->grab().toImage();
    EXPECT_TRUE(shot.save(dir + "/catalog_table_editor.png"));
    bar->ActivateTab(CTableBar::TabVerbindungen);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->grab().toImage().save(dir + "/catalog_table_verbindungen.png"));
    // Docked in the main window, on the pressure classes' rules.
    bar->setFloating(false);
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    frame->resize(1600, 1000);
    frame->show();
    bar->show();
    frame->UpdateEditToolBar();
    bar->ActivateTab(CTableBar::TabDruckstufen);
    auto* pressure = Grid<CCatalogTableGrid>(CTableBar::TabDruckstufen);
    pressure->GotoRow(1);
    pressure->SetCurrentTab(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().toImage().save(dir + "/catalog_table_window.png"));
    bar->hide();

    CPlatesEditorDlg dlg;
    dlg.Initialize();
    dlg.resize(560, 420);
    dlg.show();
    QCoreApplication::processEvents();
    const QImage plates = dlg.grab().toImage();
    EXPECT_TRUE(plates.save(dir + "/catalog_grids.png"));
    // Not a blank picture.
    QSet<QRgb> colours;
    for (int y = 0; y < plates.height(); y += 3)
        for (int x = 0; x < plates.width(); x += 3)
            colours.insert(plates.pixel(x, y));
    EXPECT_GE(colours.size(), 16);
}

} // namespace

namespace {

// The first help page shown (or the error naming a missing one) since the record was emptied.
QString FirstPage()
{
    for (const CUiCall& c : GetHeadlessUI()->Calls())
        if (c.kind == CUiCall::Page || c.kind == CUiCall::Error)
            return QDir::fromNativeSeparators(c.text);
    return QString();
}

TEST_F(TableGridsTest, HelpByTabAndByWordOfTheReportText)
{
    ASSERT_TRUE(Start());
    CTableBar* bar = Bar();
    bar->show();
    bar->ActivateTab(CTableBar::TabKonstanten);
    UI()->Reset();
    UI()->SetRecordLimit(100);
    bar->OnHelp();
    EXPECT_TRUE(FirstPage().contains("Table_Editor/Constants")) << FirstPage().toStdString();
    // A macro word of a report text: the macro help first.
    bar->ActivateTab(CTableBar::TabReports);
    auto* reports = Grid<CTextTableGrid>(CTableBar::TabReports);
    reports->SetCurrentTab(1);
    QPlainTextEdit* editor = bar->GridCtrl(CTableBar::TabReports)->TextEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->setPlainText("Printed on &DATE today");
    QTextCursor c = editor->textCursor();
    c.setPosition(int(QString("Printed on ").size()));
    editor->setTextCursor(c);
    UI()->Reset();
    UI()->SetRecordLimit(100);
    bar->OnHelp();
    EXPECT_TRUE(FirstPage().contains("Report_Generator/Macros")) << FirstPage().toStdString();
    reports->SetModified(false);
    bar->hide();
}

TEST_F(TableGridsTest, PartsEditorPagesAreThePartRowsGrids)
{
    ASSERT_TRUE(Start());
    auto* cat = dynamic_cast<CCatalogTabsBar*>(GetCatalogView());
    ASSERT_TRUE(cat && cat->Editor());
    for (bool checks : {true, false}) {
        CPartRowsPage* page = cat->Editor()->RowsPage(checks);
        ASSERT_TRUE(page);
        auto* ctrl = dynamic_cast<CTableGridCtrl*>(page->Widget());
        ASSERT_TRUE(ctrl) << checks;
        auto* grid = dynamic_cast<CPartRowsGrid*>(ctrl->Grid());
        ASSERT_TRUE(grid);
        page->OpenPart(1);
        EXPECT_EQ(grid->PartID(), 1);
        EXPECT_EQ(grid->RecordCount(),
                  Value(checks ? "SELECT COUNT(*) FROM Tests WHERE TeileID=1"
                               : "SELECT COUNT(*) FROM Accessories_Formulas WHERE TeileID=1").toInt());
        page->OpenPart(0);
        EXPECT_FALSE(grid->IsLoaded());
    }
}

TEST_F(TableGridsTest, PlateStockCommandOpensItsDialog)
{
    ASSERT_TRUE(Start());
    QList<UINT> dialogs;
    CDialog::SetModalHandler([&](CDialog& dlg) {
        dialogs << dlg.TemplateId();
        dlg.Press(IDCANCEL);
    });
    UI()->Reset();
    UI()->SetRecordLimit(100);
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_EQ(dialogs, QList<UINT>{266});
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

// The grid takes all the room of the dialog but the row of buttons below it, at every size.
TEST_F(TableGridsTest, PlateStockGridTakesTheRoomAboveItsButtons)
{
    ASSERT_TRUE(Start());
    CPlatesEditorDlg dlg;
    dlg.Initialize();
    dlg.show();
    const QWidget* grid = dlg.findChild<QWidget*>("10036");
    ASSERT_TRUE(grid);
    for (const QSize size : {QSize(600, 400), QSize(1100, 800), QSize(500, 300)}) {
        SCOPED_TRACE(size.width());
        dlg.resize(size);
        QApplication::processEvents();
        const QRect area = dlg.contentsRect();
        EXPECT_EQ(grid->geometry().left(), area.left());
        EXPECT_EQ(grid->geometry().top(), area.top());
        EXPECT_EQ(grid->width(), area.width());
        int buttonsTop = area.bottom() + 1;
        for (const char* id : {"1347", "1349", "1351"}) {
            const QWidget* button = dlg.findChild<QWidget*>(id);
            ASSERT_TRUE(button) << id;
            EXPECT_TRUE(button->isVisible()) << id;
            EXPECT_LE(button->geometry().bottom(), area.bottom()) << id;
            buttonsTop = std::min(buttonsTop, button->geometry().top());
        }
        // Below the grid only the buttons' row (with the layout's spacing).
        EXPECT_LT(grid->geometry().bottom(), buttonsTop);
        EXPECT_LE(buttonsTop - grid->geometry().bottom(), 20);
        EXPECT_LE(area.bottom() - buttonsTop, 2 * dlg.findChild<QWidget*>("1347")->sizeHint().height());
    }
}

// The plate list prints its header in the interface's language, its date in the language's short form.
TEST_F(TableGridsTest, PlateListPrintsIntoAFile)
{
    ASSERT_TRUE(Start());
    const QString lang = g_sLang;
    const struct {
        const char* lng;
        const char* notice;
        const char* dateForm;
    } languages[] = {{"Kestrin_DEU.lng", "Kestrin - Tafelbestand der Fertigungsdatenbank", "dd.MM.yy"},
                     {"Kestrin_ENU.lng", "Kestrin - plate stock of the production database", "M/d/yy"}};
    for (const auto& l : languages) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QString::fromLatin1(l.lng))));
        g_sLang = QString::fromLatin1(l.lng).mid(8, 3);
        const QDate before = QDate::currentDate();
        CPlatesEditorDlg dlg;
        dlg.Initialize();
        const QString pdf = Path(QStringLiteral("plates-%1.pdf").arg(QString::fromLatin1(l.lng)));
        KPrintAnswer answer;
        answer.outputFile = pdf;
        UI()->QueuePrint(answer);
        dlg.OnCmdMsg(CPlatesEditorDlg::ID_PRINT_LIST, nullptr);
        ASSERT_TRUE(QFile::exists(pdf));
        QProcess text;
        text.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(out.contains(_str(208))) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(l.notice))) << l.lng << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(ResolveID("materialarten", 1))) << out.toStdString();
        // Whatever the process's locale (C here): the date as the page's language writes it.
        const QString date = _str(207) + ": " + before.toString(QString::fromLatin1(l.dateForm));
        const QString dateAfter = _str(207) + ": " + QDate::currentDate().toString(QString::fromLatin1(l.dateForm));
        EXPECT_TRUE(out.contains(date) || out.contains(dateAfter)) << date.toStdString() << "\n" << out.toStdString();
    }
    g_sLang = lang;
}

} // namespace
