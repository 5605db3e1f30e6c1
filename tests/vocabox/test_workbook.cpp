// The workbook beside the catalogue: its name, the export into a new sheet read back by
// python3-openpyxl, and the import of one column from a sheet edited there (or written as .xls by
// python3-xlwt), matched by RowKey or by position; every refusal leaves catalogue and workbook as
// they were.
#include "VocaboxTestEnv.h"
#include "exchange/OutsideReaders.h"

namespace {

// Runs a python program with arguments; false with its error output.
bool RunPython(const char* program, const QStringList& args, QString& error)
{
    QProcess run;
    // With -c the first argument of ours is sys.argv[1], which is where the two programs below
    // start reading.
    run.start(QStringLiteral("/usr/bin/python3"), QStringList{ QStringLiteral("-c"), QString::fromUtf8(program) } + args);
    // A timeout after two minutes, a crash and a non-zero exit code all count as failure; a Python
    // exception ends up in the last group, with its traceback as the error text.
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        error = QString::fromUtf8(run.readAllStandardError());
        return false;
    }
    return true;
}

// On a build server a missing module is a failure, elsewhere the test is skipped. Both macros
// return from the enclosing function, so this belongs directly in a test body, ahead of the work
// that needs Python.
#define NEED_PYTHON(module, package)                                  \
    if (!PythonHas(module)) {                                         \
        if (qEnvironmentVariableIsSet("CI"))                          \
            FAIL() << package " is missing";                          \
        GTEST_SKIP() << package " not installed";                     \
    }

// Edits the export: Name_FRA filled with "F<key>" in every row, the cells of keys 2 and 9 emptied,
// the rows of keys 1 and 3 swapped.
const char* kEditExport = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Teile"]
head = [c.value for c in ws[1]]
fra, key = head.index("Name_FRA") + 1, head.index("RowKey") + 1
for r in range(2, ws.max_row + 1):
    k = int(ws.cell(r, key).value)
    ws.cell(r, fra).value = None if k in (2, 9) else "F%d" % k
rows = [[c.value for c in ws[r]] for r in range(1, ws.max_row + 1)]
a = [i for i, row in enumerate(rows) if row[key - 1] == 1][0]
b = [i for i, row in enumerate(rows) if row[key - 1] == 3][0]
for col in range(len(head)):
    ws.cell(a + 1, col + 1).value, ws.cell(b + 1, col + 1).value = rows[b][col], rows[a][col]
wb.save(sys.argv[1])
)PY";

// A workbook of one sheet from JSON-like text: argv[2] sheet name, argv[3] rows joined by "|"
// and cells by ";" ("-" for an empty cell); .xls through xlwt when the path ends so.
const char* kMakeWorkbook = R"PY(
import sys
path, name, text = sys.argv[1], sys.argv[2], sys.argv[3]
rows = [[None if c == "-" else (int(c) if c.isdigit() else c) for c in r.split(";")] for r in text.split("|")]
if path.endswith(".xls"):
    import xlwt
    wb = xlwt.Workbook(); ws = wb.add_sheet(name)
    for i, row in enumerate(rows):
        for j, v in enumerate(row):
            if v is not None: ws.write(i, j, v)
    wb.save(path)
else:
    import openpyxl
    wb = openpyxl.Workbook(); ws = wb.active; ws.title = name
    for i, row in enumerate(rows):
        for j, v in enumerate(row):
            if v is not None: ws.cell(i + 1, j + 1).value = v
    if len(sys.argv) > 4: ws["Z1"] = sys.argv[4]
    wb.save(path)
)PY";

// Each test sets up the catalogue, shows Teile/Name and then runs the export or import commands.
// Files are made and checked by other programs, so an error shared by the writer and the reader
// here cannot hide.
class VocaboxWorkbook : public CVocaboxCoreEnv {
protected:
    // The catalogue is closed before the table is shown, so changes made through Outside()
    // beforehand are picked up.
    void ShowName()
    {
        m_cat.Close();
        Show("Teile", "Name");
    }
    QString Xlsx() const { return Path("Cat.xlsx"); }
    // The assertion returns from this helper alone; the calling test goes on, with the failure
    // recorded. A non-empty extra becomes argv[4], which the .xlsx branch writes into cell Z1.
    void Make(const QString& path, const QString& sheet, const QString& rows, const QString& extra = QString())
    {
        QString error;
        QStringList args{ path, sheet, rows };
        if (!extra.isEmpty())
            args << extra;
        ASSERT_TRUE(RunPython(kMakeWorkbook, args, error)) << error.toStdString();
    }
    QString LastBox() const { return UI()->LastOf(CUiCall::Box).text; }

};

} // namespace

TEST(VocaboxWorkbookPath, BesideTheCatalogueWithTheLastExtensionReplaced)
{
    struct Case { const char* catalogue; const char* workbook; };
    // A dot in a folder name is no extension, so "/x.y/Cat" just gets one added, and of
    // "Cat.old.kdb" the last part alone is replaced.
    const Case cases[] = { { "/x/Cat.kdb", "/x/Cat.xlsx" }, { "/x/Cat", "/x/Cat.xlsx" }, { "/x.y/Cat", "/x.y/Cat.xlsx" },
                           { "/x/Cat.old.kdb", "/x/Cat.old.xlsx" } };
    for (const Case& c : cases) {
        EXPECT_EQ(CLanguageCommands::WorkbookPath(c.catalogue), QString(c.workbook));
        // The older workbook has the same path without the final letter, "/x/Cat.xls" for
        // "/x/Cat.xlsx".
        EXPECT_EQ(CLanguageCommands::OldWorkbookPath(c.catalogue), QString(c.workbook).chopped(1));
    }
}

TEST_F(VocaboxWorkbook, ExportWritesFullTextsAndARowKeyOpenpyxlReadsBack)
{
    // Five characters repeated 60 times. It is stored before ShowName(), so that the model and the
    // export both see it.
    const QString longText = QString("Lang ").repeated(60);   // 300 characters
    Outside(QStringLiteral("UPDATE Teile SET Name_ENU = '%1' WHERE TeileID = 5").arg(longText));
    ShowName();
    ASSERT_TRUE(m_pCmds->ExportTable());
    READ_WORKBOOK(Xlsx(), doc);
    const QJsonArray sheets = doc["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0]["name"].toString(), "Teile");
    const QJsonArray rows = sheets[0]["rows"].toArray();
    // One heading row and six records.
    ASSERT_EQ(rows.size(), 7);
    QStringList head;
    // The reader gives each cell as a pair with the value in second place.
    for (const QJsonValue& c : rows[0].toArray())
        head << c[1].toString();
    EXPECT_EQ(head, QStringList({ "Name_DEU", "Name_ENU", "Name_FRA", "Name_EUR", "RowKey" }));
    const QStringList keys = { "1", "2", "3", "5", "7", "9" };
    for (int r = 0; r < 6; ++r) {
        const QJsonArray row = rows[r + 1].toArray();
        EXPECT_EQ(QString::number(row[4][1].toDouble()), keys[r]);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(row[c][1].toString(), m_pModel->Text(r, c)) << r << c;
        // The first part of the pair is empty for a cell without content, as the whole Name_EUR
        // column must be.
        EXPECT_EQ(row[3][0].toString(), "");
    }
    // Key 5 is the fourth record, and the heading takes row 0, hence row 4.
    EXPECT_EQ(rows[4].toArray()[1][1].toString(), longText);
}

TEST_F(VocaboxWorkbook, ExportAgainAddsTable1AndTable2ThenRefuses)
{
    ShowName();
    // The three rounds create Teile, Teile1 and Teile2; after that no name is left for a fourth.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_pCmds->ExportTable()) << i << LastBox().toStdString();
    // Taken after the last export that succeeds, so the refused one can be compared byte for byte.
    const QByteArray before = Hash(Xlsx());
    EXPECT_FALSE(m_pCmds->ExportTable());
    EXPECT_EQ(Hash(Xlsx()), before);
    // The comma in "sheets Teile," matters: plain "Teile" would also be found inside "Teile1".
    for (const char* name : { "sheets Teile,", "Teile1", "Teile2" })
        EXPECT_TRUE(LastBox().contains(name)) << LastBox().toStdString();
    READ_WORKBOOK(Xlsx(), doc);
    QStringList names;
    for (const QJsonValue& s : doc["sheets"].toArray())
        names << s["name"].toString();
    EXPECT_EQ(names, QStringList({ "Teile", "Teile1", "Teile2" }));
}

TEST_F(VocaboxWorkbook, ExportKeepsOtherSheetsAndRefusesAWorkbookWithAFormula)
{
    NEED_PYTHON("openpyxl", "python3-openpyxl");
    ShowName();
    // The workbook exists before the export and holds a foreign sheet, which has to stay in first
    // place with the new sheet behind it.
    Make(Xlsx(), "Andere", "A;B|1;2");
    ASSERT_TRUE(m_pCmds->ExportTable()) << LastBox().toStdString();
    READ_WORKBOOK(Xlsx(), doc);
    ASSERT_EQ(doc["sheets"].toArray().size(), 2);
    EXPECT_EQ(doc["sheets"][0]["name"].toString(), "Andere");
    EXPECT_EQ(doc["sheets"][1]["name"].toString(), "Teile");

    QFile::remove(Xlsx());
    // openpyxl stores a text that starts with "=" as a formula, so Z1 makes this a workbook with
    // one.
    Make(Xlsx(), "Andere", "A;B|1;2", "=A2*2");
    const QByteArray before = Hash(Xlsx());
    // Forgets the calls recorded so far, so that the count below covers this export alone.
    UI()->Reset();
    UI()->SetRecordLimit(kRecordLimit);
    EXPECT_FALSE(m_pCmds->ExportTable());
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_TRUE(LastBox().contains("formula", Qt::CaseInsensitive)) << LastBox().toStdString();
    EXPECT_EQ(Hash(Xlsx()), before);
}

TEST_F(VocaboxWorkbook, ImportOfAnEditedExportMatchesRecordsByRowKey)
{
    NEED_PYTHON("openpyxl", "python3-openpyxl");
    ShowName();
    ASSERT_TRUE(m_pCmds->ExportTable());
    QString error;
    ASSERT_TRUE(RunPython(kEditExport, { Xlsx() }, error)) << error.toStdString();
    // Column 2 is Name_FRA, the one the program above has edited.
    ASSERT_TRUE(m_pCmds->ImportColumn(2)) << LastBox().toStdString();
    // Keys 1,2,3,5,7,9: 2 and 9 emptied in the sheet keep their texts; 1 and 3 swapped rows.
    EXPECT_EQ(Column("Name_FRA"), QStringList({ "F1", "", "F3", "F5", "F7", "<null>" }));
    // Rows 1 and 3 changed places in the sheet with all their cells, yet this column keeps its
    // texts and order: the import writes the requested column and nothing else.
    EXPECT_EQ(Column("Name_DEU"), QStringList({ "abab", "Rohr", "Muffe", "Bogen", "Deckel", "Abzweig" }));
    // Six records less the two emptied cells leave four texts, and all four differ from what was
    // stored.
    EXPECT_TRUE(LastBox().startsWith("4 texts")) << LastBox().toStdString();
    EXPECT_TRUE(LastBox().contains("; 4 of them changed")) << LastBox().toStdString();
    EXPECT_EQ(m_pModel->Text(0, 2), "F1");
}

TEST_F(VocaboxWorkbook, ImportMatchesBySheetRowsAsTheSheetAllows)
{
    NEED_PYTHON("openpyxl", "python3-openpyxl");
    struct Case { const char* rows; QStringList fra; int ignored; };
    const Case cases[] = {
        // No RowKey: by position; a row past the records is ignored and counted.
        { "Name_FRA|a|-|c|d|e|f|g|h", { "a", "", "c", "d", "e", "f" }, 2 },
        // RowKey: a key no record has is skipped and counted.
        { "RowKey;Name_FRA|9;neun|42;x|1;eins", { "eins", "", "Manchon", "Coude", "Couvercle", "neun" }, 1 },
    };
    for (const Case& c : cases) {
        // Without a fresh catalogue the second case would find c, d and e from the first where it
        // expects "Manchon", "Coude" and "Couvercle".
        Fresh();
        QFile::remove(Xlsx());
        Make(Xlsx(), "Teile", c.rows);
        ShowName();
        ASSERT_TRUE(m_pCmds->ImportColumn(2)) << LastBox().toStdString();
        EXPECT_EQ(Column("Name_FRA"), c.fra) << c.rows;
        // In the first case eight sheet rows meet six records, so g and h are left over: 2. In the
        // second, keys 9 and 1 find their records and 42 does not: 1.
        EXPECT_TRUE(LastBox().contains(QStringLiteral("%1 sheet rows matched no record").arg(c.ignored)))
            << LastBox().toStdString();
    }
}

TEST_F(VocaboxWorkbook, ImportReadsALoneXlsWrittenByXlwt)
{
    NEED_PYTHON("xlwt", "python3-xlwt");
    // No .xlsx stands beside the catalogue here, so the import has to take the .xls. RowKey is the
    // second column this time, which shows that columns are found by heading.
    Make(Path("Cat.xls"), "Teile", "Name_FRA;RowKey|trois;3|-;5");
    ShowName();
    ASSERT_TRUE(m_pCmds->ImportColumn(2)) << LastBox().toStdString();
    // Key 3 gets its text; key 5 has an empty cell and keeps "Coude"; the records the sheet does
    // not list stay as they were.
    EXPECT_EQ(Column("Name_FRA"), QStringList({ "Tuyau", "", "trois", "Coude", "Couvercle", "<null>" }));
}

TEST_F(VocaboxWorkbook, ImportFailuresLeaveTheCatalogueByteForByte)
{
    NEED_PYTHON("openpyxl", "python3-openpyxl");
    struct Case { const char* sheet; const char* rows; int col; bool trigger; const char* says; };
    // Name_EUR is refused although the sheet has such a column. In the trigger case a and b match
    // the first two records before the third is refused, so those updates have to be undone too.
    // The last case has no workbook at all.
    const Case cases[] = {
        { "Andere", "Name_FRA|x", 2, false, "Its sheets: Andere" },
        { "Teile", "Name_ENU|x", 2, false, "no column \"Name_FRA\"" },
        { "Teile", "Name_EUR|x", 3, false, "no column \"Name_EUR\"" },
        { "Teile", "Name_FRA|a|b|c|d", 2, true, "record 3 is refused" },
        { nullptr, nullptr, 2, false, "cannot be read" },
    };
    for (const Case& c : cases) {
        m_cat.Close();
        QFile::remove(Xlsx());
        if (c.sheet)
            Make(Xlsx(), c.sheet, c.rows);
        if (c.trigger)
            Outside("CREATE TRIGGER refuse3 BEFORE UPDATE OF Name_FRA ON Teile WHEN OLD.TeileID = 3 "
                    "BEGIN SELECT RAISE(ABORT, 'record 3 is refused'); END");
        // Hashed after the trigger has been created, since that changes the file itself.
        const QByteArray before = Hash(m_sCatalogue);
        ShowName();
        // Comes after ShowName(), so the single box counted below is the import's own.
        UI()->Reset();
        UI()->SetRecordLimit(kRecordLimit);
        EXPECT_FALSE(m_pCmds->ImportColumn(c.col)) << c.says;
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1) << c.says;
        EXPECT_TRUE(LastBox().contains(c.says)) << LastBox().toStdString();
        // Closed first, so the hash is taken of a file that this connection no longer holds open.
        m_cat.Close();
        EXPECT_EQ(Hash(m_sCatalogue), before) << c.says;
        EXPECT_EQ(Column("Name_FRA"), kFixtureFra) << c.says;
    }
}
