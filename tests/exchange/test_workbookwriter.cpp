// Workbooks written with libxlsxwriter and read back by openpyxl, and the rewrite of an existing
// workbook: what it keeps, what it refuses, and that a refused or failed write changes nothing.
#include "OutsideReaders.h"
#include "common/TestEnv.h"
#include "exchange/WorkbookWriter.h"

#include <QDir>
#include <QFile>

namespace {

// A file that can't be opened gives the same empty array as an empty file, so a before/after
// comparison proves something only when the file was there for the first read.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Workbooks made by openpyxl: a plain one and one for every kind of content a rewrite would lose.
const char* kFixtures = R"PY(
import sys, openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName
d = sys.argv[1]
def base():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Liste"
    ws.append(["POS", "BEZ", "L"])
    ws.append([1, "Bogen", 12.5])
    return wb, ws
wb, ws = base()
ws["C2"].number_format = "0.00"
ws.column_dimensions["B"].width = 30
o = wb.create_sheet("Other")
o["A1"] = "x"; o["B3"] = True
wb.save(d + "/plain.xlsx")
wb, ws = base(); ws["D2"] = "=C2*2"; wb.save(d + "/formula.xlsx")
wb, ws = base(); ws.merge_cells("A1:B1"); wb.save(d + "/merged.xlsx")
wb, ws = base(); ws["A2"].comment = Comment("note", "me"); wb.save(d + "/comment.xlsx")
wb, ws = base(); ws["B2"].font = Font(bold=True); wb.save(d + "/bold.xlsx")
wb, ws = base(); ws.freeze_panes = "A2"; wb.save(d + "/frozen.xlsx")
wb, ws = base(); h = wb.create_sheet("Hidden"); h.sheet_state = "hidden"; wb.save(d + "/hidden.xlsx")
wb, ws = base(); wb.defined_names.append(DefinedName("Area", attr_text="Liste!$A$1:$B$2")); wb.save(d + "/names.xlsx")
)PY";

} // namespace

class WorkbookWriter : public CTestEnv {
protected:
    void MakeFixtures()
    {
        if (!PythonHas("openpyxl")) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "python3-openpyxl is missing";
            GTEST_SKIP() << "python3-openpyxl not installed";
        }
        QString error;
        // The script takes the target folder as its first argument and saves all its workbooks
        // there. Tests then find them by name through Path().
        ASSERT_TRUE(RunPythonWriter(kFixtures, Dir(), error)) << error.toStdString();
    }
    // Sheet and row count from 0. Each cell of the row is itself an array, with the type code at
    // [0] ("n" number, "b" boolean, "" empty) and the value at [1]. A sheet or row that isn't
    // there gives an empty array.
    static QJsonArray Row(const QJsonDocument& doc, int sheet, int row)
    {
        return doc["sheets"][sheet]["rows"][row].toArray();
    }
    // Only the target is left in the folder: no temporary file.
    void ExpectOnly(const QStringList& files)
    {
        // Hidden files are listed too, because a leftover temporary file with a leading dot would
        // otherwise go unnoticed. Subfolders aren't looked at.
        QStringList all = QDir(Dir()).entryList(QDir::Files | QDir::Hidden);
        // Both lists are sorted, so callers may name the files in whatever order they like.
        all.sort();
        QStringList want = files;
        want.sort();
        EXPECT_EQ(all, want);
    }
};

TEST_F(WorkbookWriter, WritesValuesOpenpyxlReadsByType)
{
    CWorkbookData wb;
    CWorksheetData s;
    s.name = "Liste";
    s.AppendRow({{QString("POS")}, {QString("BEZ")}, {QString("L")}, {QString("OK")}, {QString("AM")}});
    // A cell is a value with an optional number format. This row has one cell for each type the
    // reader must tell apart, and its text holds a non-ASCII letter and a tab, which XML escaping
    // or whitespace handling could spoil.
    s.AppendRow({{1.0}, {QString::fromUtf8("Bogen ä\tx")}, {12.5, "0.00"}, {true}, {QDate(2003, 2, 1)}});
    // The empty braces make an empty cell between filled ones: the cells after it must stay in
    // their columns, which the checks of r2[2] and r2[4] show.
    s.AppendRow({{2.0}, {}, {QString("Rohr \"DN 100\"")}, {false}, {QDateTime(QDate(2024, 12, 31), QTime(13, 30))}});
    wb.sheets.append(s);
    QString error;
    const QString path = Path("out.xlsx");
    ASSERT_TRUE(CWorkbookWriter::Write(path, wb, error)) << error.toStdString();
    ExpectOnly({"out.xlsx"});

    READ_WORKBOOK(path, doc);
    EXPECT_EQ(doc["sheets"][0]["name"].toString(), "Liste");
    EXPECT_EQ(Row(doc, 0, 0)[1].toArray()[1].toString(), "BEZ");
    const QJsonArray r1 = Row(doc, 0, 1);
    EXPECT_EQ(r1[0].toArray()[0].toString(), "n");
    EXPECT_EQ(r1[0].toArray()[1].toDouble(), 1);
    EXPECT_EQ(r1[1].toArray()[1].toString(), QString::fromUtf8("Bogen ä\tx"));
    EXPECT_EQ(r1[2].toArray()[1].toDouble(), 12.5);
    // The formats are indexed by row and column from 0, so [1][2] is cell C2, the 12.5 written
    // with "0.00".
    EXPECT_EQ(doc["sheets"][0]["format"][1][2].toString(), "0.00");
    EXPECT_EQ(r1[3].toArray()[0].toString(), "b");
    EXPECT_TRUE(r1[3].toArray()[1].toBool());
    // A plain date comes back as a date with time at midnight, since a cell stores both as one
    // serial number and only the format tells them apart.
    EXPECT_EQ(r1[4].toArray()[1].toString(), "2003-02-01T00:00:00");
    const QJsonArray r2 = Row(doc, 0, 2);
    EXPECT_EQ(r2[1].toArray()[0].toString(), "");
    EXPECT_EQ(r2[2].toArray()[1].toString(), "Rohr \"DN 100\"");
    EXPECT_EQ(r2[4].toArray()[1].toString(), "2024-12-31T13:30:00");

    // And our own reading gives the same back.
    CWorkbookData back;
    ASSERT_TRUE(CWorkbookWriter::ReadForRewrite(path, back, error)) << error.toStdString();
    ASSERT_EQ(back.sheets.size(), 1);
    EXPECT_EQ(back.sheets[0].rows[1][1].value.toString(), QString::fromUtf8("Bogen ä\tx"));
    EXPECT_EQ(back.sheets[0].rows[2][2].value.toString(), "Rohr \"DN 100\"");
    EXPECT_EQ(back.sheets[0].rows[1][2].numberFormat, "0.00");
    // The header and the two data rows make 3; the empty cell in the last row doesn't shorten the
    // count.
    EXPECT_EQ(back.sheets[0].UsedRows(), 3);
}

TEST_F(WorkbookWriter, RewriteKeepsEverySheetAndAddsTheChange)
{
    MakeFixtures();
    const QString path = Path("plain.xlsx");
    QString error;
    // Starts as the opposite of what is expected, so the check below also proves that a successful
    // rewrite sets the flag.
    bool lossy = true;
    ASSERT_TRUE(CWorkbookWriter::RewriteWorkbook(
        path,
        [](CWorkbookData& wb) {
            // The sheet is called "Liste", so the lookup must ignore case. The new row lands
            // behind the header and the Bogen row, at index 2.
            wb.Sheet("liste")->AppendRow({{2.0}, {QString("Rohr")}, {1000.0}});
            CWorksheetData added;
            added.name = "Neu";
            added.AppendRow({{QString("n")}});
            wb.sheets.append(added);
        },
        error, &lossy))
        << error.toStdString();
    EXPECT_FALSE(lossy);

    READ_WORKBOOK(path, doc);
    ASSERT_EQ(doc["sheets"].toArray().size(), 3);
    EXPECT_EQ(doc["sheets"][0]["name"].toString(), "Liste");
    EXPECT_EQ(doc["sheets"][1]["name"].toString(), "Other");
    EXPECT_EQ(doc["sheets"][2]["name"].toString(), "Neu");
    EXPECT_EQ(doc["sheets"][0]["rows"].toArray().size(), 3);
    EXPECT_EQ(Row(doc, 0, 1)[2].toArray()[1].toDouble(), 12.5);
    EXPECT_EQ(doc["sheets"][0]["format"][1][2].toString(), "0.00");
    EXPECT_EQ(Row(doc, 0, 2)[1].toArray()[1].toString(), "Rohr");
    // Other holds only A1 and B3, so the boolean must still be at row index 2, column index 1: a
    // rewrite that closed up the empty row 2 would move it.
    EXPECT_EQ(Row(doc, 1, 2)[1].toArray()[0].toString(), "b");
    EXPECT_EQ(Row(doc, 2, 0)[0].toArray()[1].toString(), "n");
    CWorkbookData back;
    ASSERT_TRUE(CWorkbookWriter::ReadForRewrite(path, back, error)) << error.toStdString();
    // Stops the test before the next line takes the first element of an empty list. That element
    // being column 1 also shows that column A, which has no width of its own, gets no entry.
    ASSERT_FALSE(back.sheets[0].columnWidths.isEmpty());
    EXPECT_EQ(back.sheets[0].columnWidths[0].first, 1);   // column B's width kept
}

TEST_F(WorkbookWriter, RefusesWhatARewriteWouldLoseAndChangesNothing)
{
    MakeFixtures();
    // Each file is paired with the beginning of its error text, not the whole of it. Where a cell
    // or sheet is to blame the text names it, as in Liste!D2; otherwise it starts with the package
    // part or the XML element.
    const std::pair<const char*, const char*> cases[] = {
        {"formula.xlsx", "formula in Liste!D2"}, {"merged.xlsx", "merged cells in Liste"},
        {"comment.xlsx", "xl/comments"}, {"bold.xlsx", "cell formatting in Liste!B2"},
        {"frozen.xlsx", "frozen panes in Liste"}, {"hidden.xlsx", "hidden sheet Hidden"}, {"names.xlsx", "definedName"},
    };
    for (const auto& [file, reason] : cases) {
        const QString path = Path(file);
        const QByteArray before = Bytes(path);
        QString error;
        bool lossy = false;
        // Set by the callback alone, so it shows that the refusal comes before the caller's change
        // is asked for.
        bool changed = false;
        EXPECT_FALSE(CWorkbookWriter::RewriteWorkbook(path, [&](CWorkbookData&) { changed = true; }, error, &lossy)) << file;
        EXPECT_TRUE(lossy) << file;
        EXPECT_FALSE(changed) << file;
        EXPECT_TRUE(error.startsWith(reason)) << file << ": " << error.toStdString();
        EXPECT_EQ(Bytes(path), before) << file;
    }
}

TEST_F(WorkbookWriter, DamagedFilesAndFailedWritesLeaveTheOldFile)
{
    // Not a zip, a zip without a workbook, a truncated workbook: errors, not losses.
    const QString junk = Path("junk.xlsx");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first four bytes are the signature of a real zip entry, so a look at the start of the
    // file isn't enough to reject it.
    f.write("PK\x03\x04 not really a zip");
    f.close();
    CWorkbookData wb;
    QString error;
    bool lossy = true;
    EXPECT_FALSE(CWorkbookWriter::ReadForRewrite(junk, wb, error, &lossy));
    EXPECT_FALSE(lossy);
    EXPECT_FALSE(error.isEmpty());

    CWorksheetData s;
    s.name = "Liste";
    s.AppendRow({{1.0}});
    // Replaces the whole list, so whatever the failed read above left in wb plays no part in the
    // next write.
    wb.sheets = {s};
    const QString good = Path("good.xlsx");
    ASSERT_TRUE(CWorkbookWriter::Write(good, wb, error)) << error.toStdString();
    const QByteArray whole = Bytes(good);
    const QString cut = Path("cut.xlsx");
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    // A zip keeps its directory of entries at the end, so the first half has a valid start but no
    // directory.
    c.write(whole.left(whole.size() / 2));
    c.close();
    EXPECT_FALSE(CWorkbookWriter::ReadForRewrite(cut, wb, error, &lossy));
    EXPECT_FALSE(lossy);

    // A sheet name Excel refuses fails the write; the existing workbook stays byte for byte.
    CWorkbookData bad;
    CWorksheetData b;
    b.name = "a/b";
    bad.sheets = {b};
    EXPECT_FALSE(CWorkbookWriter::Write(good, bad, error));
    EXPECT_TRUE(error.startsWith("a/b")) << error.toStdString();
    // The failed write was aimed at good.xlsx itself, so equal bytes mean the old file was neither
    // emptied nor replaced.
    EXPECT_EQ(Bytes(good), whole);
    ExpectOnly({"junk.xlsx", "good.xlsx", "cut.xlsx"});
}

namespace {

// Widths as a reader sees them: the file's own numbers, column letter -> width.
const char* kWorkbookWidthsReader = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}))
)PY";

// Widths in whole pixels as Excel and libxlsxwriter write them, and 30 as openpyxl writes it.
const char* kWorkbookWidthsFixture = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Liste"
ws.append(["POS", "BEZ"])
for col, width in {"A": 30, "B": 8.7109375, "C": 0.5703125, "D": 1.7109375, "E": 50.7109375}.items():
    ws.column_dimensions[col].width = width
wb.save(sys.argv[1] + "/widths.xlsx")
)PY";

} // namespace

// Rewriting a workbook (every export into it) keeps its column widths as they are.
TEST_F(WorkbookWriter, RewritesKeepColumnWidths)
{
    // Our own width in characters comes back as it was written, however often.
    CWorkbookData wb;
    CWorksheetData s;
    s.name = "Liste";
    // Pairs of column index from 0 and width in characters: A 30, B 12, C 0.5. The last one
    // matters because libxlsxwriter turns widths below 1 into pixels by a different formula.
    s.columnWidths = {{0, 30.0}, {1, 12.0}, {2, 0.5}};
    s.AppendRow({{QString("POS")}});
    wb.sheets.append(s);
    QString error;
    const QString ours = Path("ours.xlsx");
    ASSERT_TRUE(CWorkbookWriter::Write(ours, wb, error)) << error.toStdString();
    CWorkbookData first;
    // This reading after the first write is the baseline for the comparison after the rewrites.
    ASSERT_TRUE(CWorkbookWriter::ReadForRewrite(ours, first, error)) << error.toStdString();
    // Three passes let a small rounding error add up, and the appended row makes each pass a real
    // change.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(CWorkbookWriter::RewriteWorkbook(ours, [](CWorkbookData& w) { w.sheets[0].AppendRow({{1.0}}); }, error)) << error.toStdString();
    CWorkbookData back;
    ASSERT_TRUE(CWorkbookWriter::ReadForRewrite(ours, back, error)) << error.toStdString();
    ASSERT_EQ(back.sheets[0].columnWidths.size(), 3);
    EXPECT_EQ(back.sheets[0].columnWidths, first.sheets[0].columnWidths);
    // Ties the result to the number first given; the comparison above would also hold if the very
    // first write had already shifted the width.
    EXPECT_DOUBLE_EQ(back.sheets[0].columnWidths[0].second, 30.0);

    // A workbook another program wrote: openpyxl reads the same widths after three rewrites.
    if (!PythonHas("openpyxl")) {
        // On the build server a missing module must fail, or this half would silently stop being
        // tested there. Elsewhere the test is skipped, with the first half already checked.
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "python3-openpyxl is missing";
        GTEST_SKIP() << "python3-openpyxl not installed";
    }
    // An example of a whole-pixel width: 8 characters of 7 pixels plus 5 of padding are 61 pixels,
    // and 61 / 7 cut to 1/256 is 8.7109375.
    ASSERT_TRUE(RunPythonWriter(kWorkbookWidthsFixture, Dir(), error)) << error.toStdString();
    const QString path = Path("widths.xlsx");
    QJsonDocument before;
    ASSERT_TRUE(RunPythonReader(kWorkbookWidthsReader, path, before, error)) << error.toStdString();
    // The reader lists only columns with a custom width. Without this check, two empty lists would
    // compare equal and prove nothing.
    ASSERT_EQ(before.object().size(), 5);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(CWorkbookWriter::RewriteWorkbook(path, [](CWorkbookData& w) { w.sheets[0].AppendRow({{2.0}}); }, error))
            << error.toStdString();
        QJsonDocument after;
        ASSERT_TRUE(RunPythonReader(kWorkbookWidthsReader, path, after, error)) << error.toStdString();
        // Every pass is compared with the widths before the first rewrite, not with the pass
        // before it, and exactly, so even a slow drift fails.
        EXPECT_EQ(after.object(), before.object()) << "rewrite " << i + 1 << ": " << after.toJson(QJsonDocument::Compact).toStdString();
    }
}
