// The export targets: dBASE tables read back by dbfread, text files with their schema.ini
// section read back by our text source, workbooks read back by openpyxl; appending, refusing, and
// a failed export that leaves no file and an existing file unchanged.
#include "ExchangeTestEnv.h"
#include "ProbeLog.h"
#include "OutsideReaders.h"
#include "common/PeakMemory.h"
#include "exchange/DbfFile.h"
#include "exchange/ExportFilter.h"
#include "exchange/TextImportFilter.h"
#include "exchange/TextTable.h"
#include "exchange/WorkbookWriter.h"

#include <QDir>
#include <QProcess>

namespace {

// As a std::string, so a failing comparison shows the text.
std::string Bytes(const QString& path)
{
    // A file that is missing or cannot be opened gives the same empty string as an empty file, so
    // a test that needs the file to exist compares with real content.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // The function returns void because ASSERT_TRUE leaves by a plain return. A failure therefore
    // ends only this helper, and the calling test runs on. The bytes are flushed when f goes out
    // of scope, so the file is complete once the call returns.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A target whose second row fails, as a full disk would make it.
template<class Target>
class CFailingTarget : public Target {
public:
    using Target::Target;

protected:
    // Overrides the step that stores one finished record, so Open, the parsing of the row and
    // Close stay those of the real target.
    bool StoreRecord(const QVector<QPair<QString, QVariant>>& values) override
    {
        // Row 1 goes through to the real target, and row 2 fails without reaching it. A third row
        // would pass again, since only the count 2 is caught.
        if (++m_nRows == 2)
            return false;
        return Target::StoreRecord(values);
    }
    // Counts over the life of the object and is not reset by Open, so each export that should fail
    // needs its own object.
    int m_nRows = 0;
};

// Each row is tab-separated pairs of name and value: "POS\t1" gives POS the value 1. The second
// row carries an umlaut, quotes and a semicolon to test quoting and character sets. The third has
// no L, which tests a missing value. KZ is not expected as a column in the tables read back.
const QStringList kRows = {"KZ\t4711\tPOS\t1\tBEZ\tBogen 90\tL\t1000",
                           "KZ\t4712\tPOS\t2\tBEZ\tL\xc3\xa4nge \"DN 100\"; kurz\tL\t12.5",
                           "KZ\t4713\tPOS\t3\tBEZ\tEnde"};

} // namespace

class ExportTargets : public CExchangeTest {
protected:
    // Opens the target, writes the rows and closes it; "" when all went well, else "failed: "
    // and the error text.
    static QString Export(CExportFilter& target, const QString& path, const QStringList& rows = kRows)
    {
        // Runs the calls in the order a target expects: Open, WriteRow for each row, Close. It
        // stops at the first failure. The table name handed to Open is the file name without its
        // extension, "liste" for "liste.dbf".
        QString error;
        if (!target.Open(QFileInfo(path).completeBaseName(), path, 1)) {
            // The error text is fetched before Close, so that closing cannot change what is
            // reported. Close is called even though Open failed, which lets the target end
            // whatever it had begun.
            target.GetError(error);
            target.Close();
            return Failed(error);
        }
        for (const QString& r : rows)
            if (!target.WriteRow(r)) {
                target.GetError(error);
                target.Close();
                return Failed(error);
            }
        // A Close that returns false counts as a failed export too, because the file may only be
        // put in place at this point. Here the text can only be asked for afterwards.
        if (!target.Close()) {
            target.GetError(error);
            return Failed(error);
        }
        // A null QString compares equal to "", which is what the tests check for.
        return QString();
    }
    // The prefix keeps a failure with an empty error text apart from success.
    static QString Failed(const QString& error) { return QStringLiteral("failed: ") + error; }
    QStringList Files() const
    {
        // Lists data files, schema.ini and temporary files whose names start with a dot. Without
        // QDir::Hidden those last ones would be skipped on Unix, and leftovers would go unseen.
        // QDir::Files leaves out directories, even one named like a table.
        QStringList all = QDir(Dir()).entryList({"*.dbf", "*.txt", "*.xls*", "schema.ini", ".*part"}, QDir::Files | QDir::Hidden);
        // Sorted so that the tests can compare with a fixed list.
        all.sort();
        return all;
    }
};

TEST_F(ExportTargets, ChoosesTheTargetByExtension)
{
    const int id = AddExportFilter();
    // The filter returned is a temporary that lives to the end of the statement, so the raw
    // pointer from get() must not be kept beyond it. "DBF" in capitals also shows that case does
    // not matter here.
    EXPECT_TRUE(dynamic_cast<CDbaseExportFilter*>(OpenExportFilter("DBF", id).get()));
    EXPECT_TRUE(dynamic_cast<CExcelExportFilter*>(OpenExportFilter("xls", id).get()));
    EXPECT_TRUE(dynamic_cast<CExcelExportFilter*>(OpenExportFilter("xlsx", id).get()));
    for (const char* ext : {"txt", "csv", "asc", "tab"})
        EXPECT_TRUE(dynamic_cast<CTextExportFilter*>(OpenExportFilter(ext, id).get())) << ext;
    // An extension without a target gives a null pointer, provided the filter names no module of
    // its own.
    EXPECT_FALSE(OpenExportFilter("pdf", id));
    EXPECT_FALSE(OpenExportFilter("dbf", id + 100));   // no such filter
    // Only an "x" is added, and the case of the rest is kept: "liste.XLS" becomes "liste.XLSx",
    // while a path that already ends in xlsx stays as it is.
    EXPECT_EQ(CExcelExportFilter::WorkbookPath("/d/liste.XLS"), "/d/liste.XLSx");
    EXPECT_EQ(CExcelExportFilter::WorkbookPath("/d/liste.xlsx"), "/d/liste.xlsx");
}

TEST_F(ExportTargets, DbaseTableIsCreatedThenAppendedTo)
{
    // NIX is declared as text0 and is not among the five columns expected below. AM and OK get the
    // same constant in each row. The date is read day first, so 01.02.2003 is 1 February and comes
    // back as 2003-02-01.
    const int id = AddExportFilter({{"field", "NIX", "text0"}, {"field", "AM", "date"}, {"field", "OK", "boolean"},
                              {"*", "AM", "!01.02.2003"}, {"*", "OK", "!1"}});
    const QString path = Path("liste.dbf");
    {
        // The block ends the target's life before the file is read, so nothing it still holds can
        // affect the result.
        CDbaseExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path), "");
    }
    {
        READ_DBF(path, doc);
        const QJsonArray fields = doc["fields"].toArray();
        ASSERT_EQ(fields.size(), 5);
        // Each entry holds name, type, length and decimals as the table's header states them.
        EXPECT_EQ(fields[0].toArray(), (QJsonArray{"POS", "N", 11, 0}));
        EXPECT_EQ(fields[1].toArray(), (QJsonArray{"BEZ", "C", 40, 0}));
        EXPECT_EQ(fields[2].toArray(), (QJsonArray{"L", "N", 20, 6}));
        EXPECT_EQ(fields[3].toArray(), (QJsonArray{"AM", "D", 8, 0}));
        EXPECT_EQ(fields[4].toArray(), (QJsonArray{"OK", "L", 1, 0}));
        EXPECT_EQ(doc["codepage"].toInt(), 0x57);
        const QJsonArray records = doc["records"].toArray();
        ASSERT_EQ(records.size(), 3);
        EXPECT_EQ(records[0].toArray(), (QJsonArray{1, "Bogen 90", 1000.0, "2003-02-01", true}));
        EXPECT_EQ(records[1].toArray()[1].toString(), QString::fromUtf8("Länge \"DN 100\"; kurz"));
        EXPECT_EQ(records[1].toArray()[2].toDouble(), 12.5);
    }
    {
        // A new target meets a file that now exists with matching columns, so it appends: 3
        // records plus 3 give 6.
        CDbaseExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path), "");
    }
    READ_DBF(path, doc);
    EXPECT_EQ(doc["records"].toArray().size(), 6);
    EXPECT_EQ(doc["records"][5][1].toString(), "Ende");
    // And our own reader agrees.
    CDbfFile table;
    QString error;
    ASSERT_TRUE(table.Open(path, false, error)) << error.toStdString();
    EXPECT_EQ(table.RecordCount(), 6);
    QVector<QVariant> values;
    // Starts as true, so the check below passes only if ReadRecord really sets the flag.
    bool deleted = true;
    // Records count from 0 across both exports: 0 to 2 come from the first and 3 to 5 from the
    // second. Record 4 is thus the second row again, with POS 2.
    ASSERT_TRUE(table.ReadRecord(4, values, deleted, error));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(values[0].toInt(), 2);
    EXPECT_EQ(values[3].toDate(), QDate(2003, 2, 1));
    EXPECT_EQ(Files(), QStringList{"liste.dbf"});
}

TEST_F(ExportTargets, DbaseTableLackingAColumnIsRefusedAndUnchanged)
{
    const QString path = Path("alt.dbf");
    {
        CDbfFile t;
        QString error;
        // The table has only POS, while the export also needs BEZ and L. The message expected
        // below names BEZ, the first one lacking.
        ASSERT_TRUE(t.Create(path, {{"POS", 'N', 11, 0}}, error)) << error.toStdString();
        ASSERT_TRUE(t.AppendRecord({7}, error));
        ASSERT_TRUE(t.Close(error));
    }
    // Taken after Close, so this is the finished file that the refused export must leave as it is.
    const std::string before = Bytes(path);
    CDbaseExportFilter t(&Catalog(), AddExportFilter());
    const QString error = Export(t, path);
    EXPECT_EQ(error, Failed(FormatStr(60512, path, "BEZ")));
    EXPECT_EQ(Bytes(path), before);

    // A header claiming more records than the file holds is damage, not a table to append to.
    QByteArray cut = QByteArray::fromStdString(before);
    // In a dBASE header the record count starts at byte 4, lowest byte first. Writing 9 there
    // makes the header claim nine records while the data of one follows.
    cut[4] = 9;
    WriteBytes(Path("cut.dbf"), cut);
    CDbaseExportFilter t2(&Catalog(), AddExportFilter({{"field", "X", "text300"}}));
    // This filter also has the column X, which is too wide, yet the message is about the header:
    // an existing file is checked for damage before its columns matter.
    EXPECT_EQ(Export(t2, Path("cut.dbf")), Failed(FormatStr(60503, Path("cut.dbf"), "the header says 9 records, the file holds 1")));
    // A text column over 254 characters cannot be created.
    EXPECT_EQ(Export(t2, Path("neu.dbf")), Failed(FormatStr(60540, "X", 300)));
    // neu.dbf is absent, so the refusal came before a file was left under that name.
    EXPECT_EQ(Files(), (QStringList{"alt.dbf", "cut.dbf"}));
}

TEST_F(ExportTargets, TextFileWithItsSchemaSection)
{
    const int id = AddExportFilter({{"parameter", "Format", "Delimited(;)"}});
    const QString schemaPath = Path("schema.ini");
    // The old section is spelled [LISTE.TXT], so it must be found regardless of case. Around it
    // stand a comment, a foreign section and a last section with a bare line feed and no line end
    // at the close of the file. All of these must survive unchanged.
    const QByteArray others = "; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n\r\n[LISTE.TXT]\r\nFormat=FixedLength\r\nCol1=X Text Width 3\r\n[z.csv]\nColNameHeader=False";
    WriteBytes(schemaPath, others);
    const QString path = Path("liste.txt");
    // A text target replaces an existing file, unlike the dBASE and workbook targets, so none of
    // this content may show up later.
    WriteBytes(path, "old content\r\nmore\r\n");
    {
        CTextExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path), "");
    }
    const QByteArray section = "[liste.txt]\r\nColNameHeader=True\r\nFormat=Delimited(;)\r\nCharacterSet=ANSI\r\n"
                               "Col1=POS Text Width 11\r\nCol2=BEZ Text Width 40\r\nCol3=L Text Width 24\r\n";
    // The new section takes the place of the old one instead of going to the end, and the text
    // before and after it is kept byte for byte.
    EXPECT_EQ(QByteArray::fromStdString(Bytes(schemaPath)), "; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n\r\n" + section +
                                     "[z.csv]\nColNameHeader=False");
    // The second BEZ contains the delimiter and quotes, so it is enclosed in quotes and its inner
    // quotes are doubled. The umlaut is one ANSI byte, 12.5 is written as 12.50, and the missing L
    // leaves an empty field after the last semicolon.
    EXPECT_EQ(Bytes(path), "POS;BEZ;L\r\n1;Bogen 90;1000\r\n2;\"L\xe4nge \"\"DN 100\"\"; kurz\";12.50\r\n3;Ende;\r\n");

    // Read back by our text source.
    const int importID = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
    Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'I', 'I', 1, '')", {importID});
    for (const QStringList& r : QVector<QStringList>{{"*", "R", "POS&!|&BEZ&!|&L"}, {"parameter", "Seperators", ";"},
                                                     {"parameter", "Search Line", "POS"}, {"parameter", "Upper Case", "0"}})
        Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {importID, r[0], r[1], r[2]});
    CTextImportFilter source(&Catalog(), importID);
    ASSERT_TRUE(source.Open("liste", path));
    QStringList back;
    // The count has to fall as rows are read, since reaching 0 is what ends the loop.
    while (source.GetRecordCount() > 0) {
        QString row;
        source.ReadRow(row);
        // A row arrives as name, tab, value, so section 1 is the value of R: "1|Bogen 90|1000" for
        // the first row.
        back << row.section('\t', 1, 1);
    }
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0], "1|Bogen 90|1000");
    EXPECT_EQ(back[2], "3|Ende|");

    // And by the text table reader under the section we wrote.
    QStringList columns;
    QVector<QVector<QVariant>> values;
    QString error;
    ASSERT_TRUE(CTextTable::Read(path, QString(), columns, values, error)) << error.toStdString();
    EXPECT_EQ(columns, (QStringList{"POS", "BEZ", "L"}));
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[1][1].toString(), QString::fromUtf8("Länge \"DN 100\"; kurz"));
    // The section declares L as Text, so the value keeps its trailing zero and does not turn into
    // the number 12.5.
    EXPECT_EQ(values[1][2].toString(), "12.50");
    // An empty field reads as null, not as an empty string.
    EXPECT_TRUE(values[2][2].isNull());

    // Exporting again starts the file afresh; the schema keeps one section for it.
    {
        CTextExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path, {kRows[2]}), "");
    }
    EXPECT_EQ(Bytes(path), "POS;BEZ;L\r\n3;Ende;\r\n");
    EXPECT_EQ(QByteArray::fromStdString(Bytes(schemaPath)).count("[liste.txt]"), 1);
    EXPECT_EQ(Files(), (QStringList{"liste.txt", "schema.ini"}));
}

TEST_F(ExportTargets, TextFileFormsAndCharacterSets)
{
    // Fixed widths (the default) in code page 850, without a header.
    const int id = AddExportFilter({{"parameter", "CharacterSet", "OEM"}, {"parameter", "No Headers", "1"}});
    const QString path = Path("fest.txt");
    CTextExportFilter t(&Catalog(), id);
    ASSERT_EQ(Export(t, path, {"POS\t12345\tBEZ\tL\xc3\xa4nge \xe2\x82\xac\tL\t2.5"}), "");
    // Each field is padded to its width. POS has 5 characters and 6 blanks, 11 in all; BEZ has 7
    // and 33, making 40; L has 4 and 20, making 24. Code page 850 has no euro sign, so a question
    // mark stands in its place.
    EXPECT_EQ(Bytes(path), (QByteArray("12345      L\x84nge ?") + QByteArray(33, ' ') + "2.50" + QByteArray(20, ' ') + "\r\n").toStdString());
    EXPECT_TRUE(QByteArray::fromStdString(Bytes(Path("schema.ini"))).contains("ColNameHeader=False\r\nFormat=FixedLength\r\nCharacterSet=OEM\r\n"));
    const QStringList boxes = Boxes();
    // The lost euro sign does not fail the export. It is reported once, with the count 1 and the
    // character set.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], FormatStr(60513, 1, "OEM"));
}

// schema.ini describes the file as written: a known "Format" is written as it stands and the
// file follows it; any other is refused before a file is made.
TEST_F(ExportTargets, TextFileFormatIsKnownOrRefused)
{
    const struct {
        const char* format;
        const char* second;   // the second line as written; nullptr: refused
    } cases[] = {
        {"Delimited(|)", "1|Bogen 90|1000\r\n"},  {"delimited(;)", "1;Bogen 90;1000\r\n"},
        {"CSVDelimited", "1,Bogen 90,1000\r\n"},  {"TabDelimited", "1\tBogen 90\t1000\r\n"},
        {"Delimited(|", nullptr},                 {"Delimited(||)", nullptr},
        {"Delimited()", nullptr},                 {"Pipe", nullptr},
        {"CSV", nullptr},
    };
    for (const auto& c : cases) {
        // Files of the case before are removed first. Otherwise the check that a refused format
        // leaves nothing would find the old ones.
        for (const QString& f : Files())
            QFile::remove(Path(f));
        const int id = AddExportFilter({{"parameter", "Format", c.format}});
        const QString path = Path("liste.txt");
        CTextExportFilter t(&Catalog(), id);
        const QString result = Export(t, path, {kRows[0]});
        if (!c.second) {
            // The message quotes the format as it was given, so the user can find it in the
            // filter.
            EXPECT_EQ(result, Failed(FormatStr(60807, c.format))) << c.format;
            EXPECT_EQ(Files(), QStringList{}) << c.format;
            continue;
        }
        ASSERT_EQ(result, "") << c.format;
        const QByteArray schema = QByteArray::fromStdString(Bytes(Path("schema.ini")));
        // The spelling is kept as well: "delimited(;)" goes into the section in lower case.
        EXPECT_TRUE(schema.contains(QByteArray("\r\nFormat=") + c.format + "\r\n")) << c.format;
        const QByteArray written = QByteArray::fromStdString(Bytes(path));
        // The text after the first line end is compared, which skips the header line and leaves
        // the single data row.
        EXPECT_EQ(written.mid(written.indexOf("\r\n") + 2), QByteArray(c.second)) << c.format;
        // Read under the section written, the values come back.
        QStringList columns;
        QVector<QVector<QVariant>> values;
        QString error;
        ASSERT_TRUE(CTextTable::Read(path, QString(), columns, values, error)) << error.toStdString();
        ASSERT_EQ(values.size(), 1) << c.format;
        EXPECT_EQ(values[0][1].toString(), "Bogen 90") << c.format;
    }
}

TEST_F(ExportTargets, WorkbookWithSheetListeIsCreatedThenAppendedTo)
{
    const int id = AddExportFilter();
    const QString path = Path("liste.xls");   // written as .xlsx
    {
        CExcelExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path), "");
    }
    // The name given ends in .xls, but only the file with the added "x" may come into being.
    ASSERT_FALSE(QFile::exists(path));
    {
        READ_WORKBOOK(path + "x", doc);
        ASSERT_EQ(doc["sheets"].toArray().size(), 1);
        EXPECT_EQ(doc["sheets"][0]["name"].toString(), "Liste");
        const QJsonArray rows = doc["sheets"][0]["rows"].toArray();
        // One header row and three data rows.
        ASSERT_EQ(rows.size(), 4);
        // Each cell is a pair of type and value, "s" for text and "n" for a number, so a number
        // stored as text would fail here.
        EXPECT_EQ(rows[0].toArray(), (QJsonArray{QJsonArray{"s", "POS"}, QJsonArray{"s", "BEZ"}, QJsonArray{"s", "L"}}));
        EXPECT_EQ(rows[1].toArray(), (QJsonArray{QJsonArray{"n", 1}, QJsonArray{"s", "Bogen 90"}, QJsonArray{"n", 1000}}));
        EXPECT_EQ(rows[2][2].toArray()[1].toDouble(), 12.5);
        // The missing L reads back with an empty type, so it is neither a zero nor a text.
        EXPECT_EQ(rows[3][2].toArray()[0].toString(), "");
    }
    {
        CExcelExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, path, {kRows[0]}), "");
    }
    READ_WORKBOOK(path + "x", doc);
    // The four rows already there plus one: appending must not write the header a second time.
    EXPECT_EQ(doc["sheets"][0]["rows"].toArray().size(), 5);
    EXPECT_EQ(Files(), QStringList{"liste.xlsx"});
}

TEST_F(ExportTargets, WorkbookARewriteWouldSpoilIsRefused)
{
    if (!PythonHas("openpyxl")) {
        // On a CI machine a missing library fails the test, so that the check cannot drop out
        // unnoticed. Elsewhere the test is skipped.
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "python3-openpyxl is missing";
        GTEST_SKIP() << "python3-openpyxl not installed";
    }
    const QString path = Path("mit formel.xlsx");
    QString error;
    // Sheet name and headings match what the export needs, so the formula in D2, outside the three
    // columns, is the one thing left to refuse.
    ASSERT_TRUE(RunPythonWriter("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nws.title = 'Liste'\n"
                                "ws.append(['POS', 'BEZ', 'L'])\nws['D2'] = '=1+1'\nwb.save(sys.argv[1])\n",
                                path, error))
        << error.toStdString();
    const std::string before = Bytes(path);
    CExcelExportFilter t(&Catalog(), AddExportFilter());
    EXPECT_EQ(Export(t, path), Failed(FormatStr(60511, path, "formula in Liste!D2")));
    EXPECT_EQ(Bytes(path), before);
    // A file that is no workbook is named as such.
    WriteBytes(Path("kaputt.xlsx"), "not a zip");
    CExcelExportFilter t2(&Catalog(), AddExportFilter());
    // The message is built with an empty reason and compared as a beginning, so the wording of the
    // reason may vary.
    EXPECT_TRUE(Export(t2, Path("kaputt.xlsx")).startsWith(Failed(FormatStr(60504, Path("kaputt.xlsx"), ""))));
    EXPECT_EQ(Bytes(Path("kaputt.xlsx")), "not a zip");
}

TEST_F(ExportTargets, AFailedRowLeavesNoFileAndTheOldOneUnchanged)
{
    const int id = AddExportFilter({{"parameter", "Format", "CSVDelimited"}});
    for (const char* name : {"neu.dbf", "neu.txt", "neu.xlsx"}) {
        // All three targets are built in each pass, but only the one matching the name is opened.
        // The other two go out of scope unused.
        CFailingTarget<CDbaseExportFilter> dbf(&Catalog(), id);
        CFailingTarget<CTextExportFilter> txt(&Catalog(), id);
        CFailingTarget<CExcelExportFilter> xls(&Catalog(), id);
        // The casts give the branches of the conditional one common type; without them the three
        // unrelated classes would not compile here.
        CExportFilter& t = QString(name).endsWith("dbf") ? static_cast<CExportFilter&>(dbf)
                           : QString(name).endsWith("txt") ? static_cast<CExportFilter&>(txt)
                                                           : static_cast<CExportFilter&>(xls);
        ASSERT_TRUE(t.Open("neu", Path(name), 1)) << name;
        EXPECT_TRUE(t.WriteRow(kRows[0])) << name;
        EXPECT_FALSE(t.WriteRow(kRows[1])) << name;
        // After a failed row, Close drops what was written and still returns true. The failure has
        // already been reported by WriteRow, so callers must not judge the export by Close alone.
        EXPECT_TRUE(t.Close()) << name;
        EXPECT_EQ(Files(), QStringList{}) << name;   // no data file, no schema.ini, no temporary file
    }
    // Existing files: each stays byte for byte.
    {
        CDbaseExportFilter dbf(&Catalog(), id);
        CTextExportFilter txt(&Catalog(), id);
        CExcelExportFilter xls(&Catalog(), id);
        ASSERT_EQ(Export(dbf, Path("alt.dbf")), "");
        ASSERT_EQ(Export(txt, Path("alt.txt")), "");
        ASSERT_EQ(Export(xls, Path("alt.xlsx")), "");
    }
    // Includes schema.ini, so its bytes are compared below as well as those of the three data
    // files.
    const QStringList before = Files();
    std::vector<std::string> bytes;
    for (const QString& f : before)
        bytes.push_back(Bytes(Path(f)));
    CFailingTarget<CDbaseExportFilter> dbf(&Catalog(), id);
    CFailingTarget<CTextExportFilter> txt(&Catalog(), id);
    CFailingTarget<CExcelExportFilter> xls(&Catalog(), id);
    for (CExportFilter* t : {static_cast<CExportFilter*>(&dbf), static_cast<CExportFilter*>(&txt), static_cast<CExportFilter*>(&xls)}) {
        const QString name = t == &dbf ? "alt.dbf" : t == &txt ? "alt.txt" : "alt.xlsx";
        ASSERT_TRUE(t->Open("alt", Path(name), 1));
        // This row is accepted before the next one fails. A target that wrote straight into the
        // existing file would therefore be caught by the byte comparison.
        t->WriteRow(kRows[0]);
        EXPECT_FALSE(t->WriteRow(kRows[1]));
        t->Close();
    }
    EXPECT_EQ(Files(), before);
    // The index works for both lists because the bytes were collected in the order of the names.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(Bytes(Path(before[i])), bytes[i]) << before[i].toStdString();
}

TEST_F(ExportTargets, LostValuesAreCountedAndNamedAfterTheExport)
{
    // "x" does not fit the long column POS (the row keeps the POS of the rule before); GHOST is no column.
    const int id = AddExportFilter({{"*", "POS", "!x"}, {"*", "GHOST", "!1"}});
    CDbaseExportFilter t(&Catalog(), id);
    // Called only to discard messages shown so far, so that the count below covers this export
    // alone.
    Boxes();
    // Values that cannot be stored do not stop the export; it succeeds and reports them afterwards
    // in one message.
    ASSERT_EQ(Export(t, Path("fehler.dbf"), {kRows[0]}), "");
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    // Two values were lost, one for POS and one for GHOST, and the message names the first.
    EXPECT_EQ(boxes[0], FormatStr(60510, 2, "POS"));
}

TEST_F(ExportTargets, TenThousandRowsReadBackAsExported)
{
    const int id = AddExportFilter();
    QStringList rows;
    // The values follow from the row number, so each row can be checked without keeping a list.
    // For r = 9 they are POS 10, BEZ "Teil 10 ä" and L 4.5.
    for (int r = 0; r < 10000; ++r)
        rows << QString::fromUtf8("KZ\t%1\tPOS\t%2\tBEZ\tTeil %2 \xc3\xa4\tL\t%3").arg(4711 + r % 7).arg(r + 1).arg(r * 0.5);
    CExcelExportFilter xls(&Catalog(), id);
    CDbaseExportFilter dbf(&Catalog(), id);
    ASSERT_EQ(Export(xls, Path("gross.xlsx"), rows), "");
    ASSERT_EQ(Export(dbf, Path("gross.dbf"), rows), "");
    // Shared by both formats, so workbook and table are held to the same values.
    auto check = [](int r, double pos, const QString& bez, double l) {
        EXPECT_EQ(pos, r + 1) << r;
        EXPECT_EQ(bez, QString::fromUtf8("Teil %1 ä").arg(r + 1)) << r;
        EXPECT_DOUBLE_EQ(l, r * 0.5) << r;
    };
    {
        READ_WORKBOOK(Path("gross.xlsx"), doc);
        const QJsonArray sheetRows = doc["sheets"][0]["rows"].toArray();
        // The header row makes it 10001, which is why the loop below reads row r + 1.
        ASSERT_EQ(sheetRows.size(), 10001);
        for (int r = 0; r < 10000; ++r) {
            const QJsonArray cells = sheetRows[r + 1].toArray();
            // An empty L (row 0) reads as no value.
            check(r, cells[0][1].toDouble(), cells[1][1].toString(), cells[2][1].toDouble());
        }
    }
    READ_DBF(Path("gross.dbf"), doc);
    const QJsonArray records = doc["records"].toArray();
    ASSERT_EQ(records.size(), 10000);
    for (int r = 0; r < 10000; ++r)
        check(r, records[r][0].toDouble(), records[r][1].toString(), records[r][2].toDouble());
}

// A workbook export's rows go to the file as they come: 200,000 rows grow the process by far less
// than they take (held whole, they took 60 MB here and the workbook library as much again), and
// openpyxl reads every one back.
TEST_F(ExportTargets, WorkbookRowsGoToTheFileAsTheyCome)
{
    const int id = AddExportFilter();
    const int count = 200000;
    CExcelExportFilter xls(&Catalog(), id);
    // The first call starts a new measuring span, and its result is dropped. The second gives the
    // level just before the export, from which the growth is counted.
    PeakMemorySinceLast();
    const qint64 before = PeakMemorySinceLast();
    // Rows are built and written one at a time and not passed to Export, whose list of 200,000
    // strings would itself count as memory used.
    ASSERT_TRUE(xls.Open("gross", Path("gross.xlsx"), 1));
    for (int r = 0; r < count; ++r)
        ASSERT_TRUE(xls.WriteRow(QStringLiteral("KZ\t4711\tPOS\t%1\tBEZ\tTeil %1 l\u00e4nger\tL\t%2")
                                     .arg(r + 1).arg(r * 0.5)));
    ASSERT_TRUE(xls.Close());
    const qint64 grown = PeakMemorySinceLast() - before;
    // Without a usable measurement the limit is not checked, but the rest of the test still runs.
    if (before > 0) {
        EXPECT_LT(grown, 24LL << 20) << "the export grew the process by " << (grown >> 20) << " MB";
    }
    QProcess read;
    // Opened read-only, so openpyxl streams the rows, too. The script prints the number of rows
    // and the first three cells of the last one.
    read.start("/usr/bin/python3", {"-c", "import sys, openpyxl\n"
                                          "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                                          "n = 0\nlast = None\n"
                                          "for row in ws.iter_rows(values_only=True):\n    n += 1\n    last = row\n"
                                          "print(n, last[0], last[1], last[2])\n",
                                    Path("gross.xlsx")});
    // Waits up to 300,000 ms, five minutes, since reading this many rows in Python takes time.
    ASSERT_TRUE(read.waitForFinished(300000));
    if (read.exitCode() != 0 && read.readAllStandardError().contains("No module named"))
        GTEST_SKIP() << "python3-openpyxl not installed";
    // For 200,000 rows this expects 200001 with the header, then POS 200000, "Teil 200000 länger"
    // and 199999 * 0.5 = 99999.5.
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(),
              QString::fromUtf8("%1 %2 Teil %2 l\u00e4nger %3").arg(count + 1).arg(count).arg((count - 1) * 0.5));
    EXPECT_EQ(Files(), QStringList{"gross.xlsx"});   // nothing of the library's row files is left
}

// Adds the log in which the probe modules record their calls, so the tests can check which calls
// arrived and in what order.
class ExportModules : public CWithProbeLog<ExportTargets> {
protected:
    QStringList LogOf(const QString& what)
    {
        QStringList out;
        // A line counts when it is the call's name alone or the name followed by a space, so a
        // longer name with the same beginning does not match.
        for (const QString& l : Log())
            if (l.startsWith(what + ' ') || l == what)
                out << l;
        return out;
    }
    static QString ModulePath(const char* name) { return QDir::toNativeSeparators(QDir(g_sWorkingDir).filePath(name)); }
};

TEST_F(ExportModules, AFilterModuleTakesTheRowTexts)
{
    // Upper case, then lower case: with both the rows arrive in lower case.
    const struct {
        const char* upper;
        const char* lower;
        const char* row;
    } cases[] = {{"0", "0", "KZ\t4711\tBEZ\tBogen"}, {"1", "0", "KZ\t4711\tBEZ\tBOGEN"}, {"1", "1", "kz\t4711\tbez\tbogen"}};
    for (const auto& c : cases) {
        const int id = AddExportFilter({{"parameter", "Upper Case", c.upper}, {"parameter", "Lower Case", c.lower}}, "Convprobe.dll");
        // Without a module the extension pdf gives no target at all, so a result here proves that
        // the module takes precedence.
        std::unique_ptr<CExportFilter> t = OpenExportFilter("pdf", id);   // the module, whatever the extension
        ASSERT_TRUE(dynamic_cast<CDllExportFilter*>(t.get()));
        const QString path = Path("modul.txt");
        ASSERT_EQ(Export(*t, path, {"KZ\t4711\tBEZ\tBogen"}), "") << c.upper << c.lower;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), QString(c.row) + "\n");
    }
    EXPECT_EQ(LogOf("Open").first(), "Open " + Path("modul.txt"));
    // One Close for each of the three exports; destroying the target afterwards adds no further
    // one.
    EXPECT_EQ(LogOf("Close").size(), 3);
}

TEST_F(ExportModules, AModuleThatCannotTakeRowsStopsTheExport)
{
    // No PutNextRec: the first row fails with the export's name.
    CDllExportFilter none(&Catalog(), AddExportFilter({}, "Convnocount"));
    EXPECT_EQ(Export(none, Path("a.txt")),
              Failed(QString("No exported function 'PutNextRec' in %1").arg(ModulePath("Convnocount.so"))));
    // A row the module refuses.
    CDllExportFilter refusing(&Catalog(), AddExportFilter({}, "Convprobe"));
    // The first row is accepted and the second refused, and the module's file name stands in the
    // message.
    EXPECT_EQ(Export(refusing, Path("b.txt"), {kRows[0], "KZ\tFAIL"}),
              Failed(QString("Unknown error in %1").arg(ModulePath("Convprobe.so"))));
    // A module that refuses the file: Open fails with its error, and its Close still ends it.
    CDllExportFilter refused(&Catalog(), AddExportFilter({}, "Convprobe"));
    EXPECT_EQ(Export(refused, Path("refuse.txt")), Failed(QString("Unknown error in %1").arg(ModulePath("Convprobe.so"))));
    EXPECT_EQ(Log().last(), "Close");
    // A module named with a path is not loaded: 1253 names it, and Open fails.
    Boxes();
    CDllExportFilter path(&Catalog(), AddExportFilter({}, "d:\\mods\\conv.dll"));
    EXPECT_EQ(Boxes(), QStringList{FormatStr(1253, QString("d:\\mods\\conv.dll"))});
    EXPECT_EQ(Export(path, Path("c.txt")), Failed("Unknown error in d:\\mods\\conv.dll"));
}

TEST_F(ExportModules, AHelperModuleTakesTheValues)
{
    // M1 is computed from L: 1000 gives 2000. The third row of kRows has no L, so neither L nor M1
    // is passed on for it.
    const int id = AddExportFilter({{"parameter", "Helper DLL", "Helperprobe"}, {"field", "M1", "double"}, {"*", "M1", "L*2"}});
    {
        CDbaseExportFilter t(&Catalog(), id);
        ASSERT_EQ(Export(t, Path("hilfe.dbf"), {kRows[0], kRows[2]}), "");
        // Checked while the target still exists; the second HelperClose comes only when the block
        // ends.
        EXPECT_EQ(LogOf("HelperClose").size(), 1);
    }
    EXPECT_EQ(LogOf("HelperOpen"), QStringList{"HelperOpen " + Path("hilfe.dbf")});
    // Described by the helper: M fields double, the others text.
    EXPECT_EQ(LogOf("Set"), (QStringList{"Set POS=1", "Set BEZ=Bogen 90", "Set L=1000", "Set M1=2000 (2)",
                                         "Set POS=1", "Set BEZ=Bogen 90", "Set L=1000", "Set M1=2000 (2)",
                                         "Set POS=3", "Set BEZ=Ende", "Set POS=3", "Set BEZ=Ende"}));
    // One Update for each of the two rows, although the values of each row are listed twice.
    EXPECT_EQ(LogOf("Update").size(), 2);
    EXPECT_EQ(LogOf("HelperClose").size(), 2);   // at Close and when the target goes
    // A helper without exports: values go nowhere, and no error is counted or shown.
    Boxes();
    CDbaseExportFilter bare(&Catalog(), AddExportFilter({{"parameter", "Helper DLL", "Helperbare"}}));
    ASSERT_EQ(Export(bare, Path("bare.dbf"), {kRows[0]}), "");
    EXPECT_EQ(bare.RuleErrors(), 0);
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ExportTargets, AFileThatCannotBePutInPlaceIsReported)
{
    // Something else takes the target's name while the export runs: the rename at Close fails.
    const int id = AddExportFilter();
    CDbaseExportFilter t(&Catalog(), id);
    ASSERT_TRUE(t.Open("weg", Path("weg.dbf"), 1));
    // Made after Open, when the name was still free. A file cannot be renamed onto an existing
    // directory, so the failure comes only at Close.
    ASSERT_TRUE(QDir().mkpath(Path("weg.dbf")));
    // Still succeeds, because the row does not go to the final name yet.
    ASSERT_TRUE(t.WriteRow(kRows[0]));
    EXPECT_FALSE(t.Close());   // the sheet's export shows 10111 with the error text
    QString error;
    EXPECT_TRUE(t.GetError(error));
    // Only the beginning is compared, since the reason after the colon comes from the system and
    // can differ.
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(Path("weg.dbf")) + ": ")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(Path("weg.dbf")).isDir());
    // The directory also matches *.dbf, but Files lists only files, so an empty list means that no
    // temporary file remains.
    EXPECT_EQ(Files(), QStringList{});   // no temporary file left
}
