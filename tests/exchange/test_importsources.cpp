// The import sources: the choice by extension and DLL column, filter modules, dBASE tables with
// their record groups, text tables under schema.ini, workbooks and XML files.
#include "ExchangeTestEnv.h"
#include "ProbeLog.h"
#include "OutsideReaders.h"
#include "exchange/DbfFile.h"
#include "exchange/ExportFilter.h"
#include "exchange/ImportSources.h"
#include "exchange/TextImportFilter.h"
#include "exchange/TextTable.h"
#include "exchange/WorkbookReader.h"
#include "platform/Codec1252.h"
#include "platform/Codec850.h"
#include "platform/ProgramState.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// Sources are made by OpenImportFilter from an extension and a stored filter, opened on files in
// the test's folder and read row by row. The log records the calls that reach the probe modules.
class ImportSources : public CWithProbeLog<CExchangeTest> {
protected:
    int AddFilter(const QVector<QStringList>& rows, const QString& dll = QString())
    {
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 1, ?)",
             {id, QString("F%1").arg(id), QString("F%1").arg(id), dll});
        for (const QStringList& r : rows)
            Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {id, r[0], r[1], r[2]});
        return id;
    }
    // A filter whose rules copy every named field to the row and take KZ as the key.
    int CopyFilter(const QStringList& fields, QVector<QStringList> more = {}, const QString& dll = QString())
    {
        // Use Part IDs makes the number in KZ count as a part id, so a plain 12 in a test file
        // comes out as 12 without a catalogue lookup. Tests that need other parameters append them
        // through `more`.
        QVector<QStringList> rows = {{"*", "KZ", "KZ"}, {"parameter", "Use Part IDs", "1"}};
        for (const QString& f : fields)
            rows.append({"*", f, f});
        rows += more;
        return AddFilter(rows, dll);
    }
    // Every row of an opened source.
    static QStringList Rows(CImportFilter& source)
    {
        QStringList out;
        // ReadRow's answer may still count the row just read: a module with four rows answers 4
        // for the first. The loop may therefore run once past the last row, and rows that come
        // back empty are left out. A negative answer also ends it.
        int left = source.GetRecordCount();
        for (int guard = 0; left > 0 && guard < 100000; ++guard) {
            QString row;
            left = source.ReadRow(row);
            if (!row.isEmpty())
                out << row;
        }
        return out;
    }
    static QString Error(CImportFilter& source)
    {
        // The string starts empty and the result of GetError is ignored, so a source without an
        // error gives "". The cancelled range dialog below relies on this.
        QString e;
        source.GetError(e);
        return e;
    }
    int KnownPart(QString* code)
    {
        const CDbRows r = Catalog().Select("SELECT TeileID, AliasID FROM Teile WHERE AliasID <> '' ORDER BY TeileID LIMIT 1");
        *code = r.Value(0, 1).toString();
        return r.Value(0, 0).toInt();
    }
    QString Remarks() const { return _str(10007).section(';', 0, 0); }
    // A dBASE table of these fields and records.
    void WriteDbf(const QString& name, const QVector<CDbfField>& fields, const QVector<QVector<QVariant>>& records)
    {
        // An ASSERT in a helper leaves just the helper, not the test that called it. After a
        // failed write the test goes on and fails again at its own checks.
        CDbfFile f;
        QString error;
        ASSERT_TRUE(f.Create(Path(name), fields, error)) << error.toStdString();
        for (const auto& r : records)
            ASSERT_TRUE(f.AppendRecord(r, error)) << error.toStdString();
        ASSERT_TRUE(f.Close(error));
    }
};

TEST_F(ImportSources, TheSourceFollowsTheExtensionAndTheDllColumn)
{
    // With an empty DLL column the extension alone decides, whatever its case.
    const int plain = AddFilter({});
    const std::pair<const char*, const char*> cases[] = {
        {"dbf", "CDbaseImportFilter"}, {"XLS", "CExcelImportFilter"}, {"xlsx", "CExcelImportFilter"},
        {"xml", "CXmlImportFilter"}, {"csv", "CJetTextImportFilter"}, {"tab", "CJetTextImportFilter"},
        {"lst", "CTextImportFilter"}, {"prn", "CTextImportFilter"},
    };
    for (auto [ext, cls] : cases) {
        auto s = OpenImportFilter(ext, plain);
        ASSERT_TRUE(s) << ext;
        // The type's name is mangled, so the class name is searched for within it.
        // CTextImportFilter is not part of CJetTextImportFilter, so the two text sources can't be
        // mistaken for each other.
        EXPECT_NE(QString(typeid(*s).name()).indexOf(cls), -1) << ext << " " << typeid(*s).name();
    }
    // A filter id that is not in the table gives no source, and callers have to test the pointer.
    EXPECT_FALSE(OpenImportFilter("txt", 9999));
    // The %txt entry sends the listed extensions, lst and prn, to the text table source, while
    // asc2 is not listed and stays with the line reader. The unknown entry %bad is passed over
    // without a message, as the empty Boxes() at the end shows.
    const int mapped = AddFilter({}, "%txt(lst,prn),%bad");
    EXPECT_TRUE(dynamic_cast<CJetTextImportFilter*>(OpenImportFilter("LST", mapped).get()));
    EXPECT_TRUE(dynamic_cast<CTextImportFilter*>(OpenImportFilter("asc2", mapped).get()));
    // A module named in the column takes the file even though %txt lists its extension as well.
    const int module = AddFilter({}, "Convprobe.dll,%txt(lst)");
    EXPECT_TRUE(dynamic_cast<CDllImportFilter*>(OpenImportFilter("lst", module).get()));
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ImportSources, ModuleRowsGetTheirPartIds)
{
    QString code;
    const int id = KnownPart(&code);
    // BLANKZ ends in KZ but must not be taken for the key field. The last line has field name and
    // code in lower case and still has to find the part.
    WriteFile("rows.txt", QString("BLANKZ\tx\tKZ\t%1\tM1\t500\t\nKZ\tNOPE\tM1\t1\t\nFAIL\nkz\t%2\t\n").arg(code, code.toLower()).toUtf8());
    // With both switches on, module rows come out in upper case (x becomes X), unlike the lines of
    // a text file, where Lower Case wins.
    const int filter = AddFilter({{"parameter", "Lower Case", "1"}, {"parameter", "Upper Case", "1"}}, "Convprobe");
    auto source = OpenImportFilter("txt", filter);
    ASSERT_TRUE(source->Open("rows", Path("rows.txt")));
    ASSERT_EQ(source->GetRecordCount(), 4);
    QString row;
    EXPECT_EQ(source->ReadRow(row), 4);
    // The code alone is exchanged for the part's id. The other fields and the closing tab stay as
    // the module gave them.
    EXPECT_EQ(row, QString("BLANKZ\tX\tKZ\t%1\tM1\t500\t").arg(id));
    EXPECT_EQ(source->ReadRow(row), 3);
    // For an unknown code the whole row is replaced by the remark, so M1 is gone.
    EXPECT_EQ(row, QString("KZ\t-2\t%1\t%2: NOPE").arg(Remarks(), _str(1203)));
    // A negative answer: no row, the module's failure as the error, the import goes on.
    EXPECT_EQ(source->ReadRow(row), -1);
    EXPECT_EQ(row, "");
    // A module name without a suffix or folder is completed to a .so in the working directory, and
    // the message shows that full path.
    EXPECT_EQ(Error(*source), "Unknown error in " + QDir::toNativeSeparators(QDir(g_sWorkingDir).filePath("Convprobe.so")));
    EXPECT_EQ(source->ReadRow(row), 1);
    EXPECT_EQ(row, QString("KZ\t%1\t").arg(id));

    // Skip Invalid "1" drops unknown codes.
    const int skipping = AddFilter({{"parameter", "Skip Invalid", "1"}}, "Convprobe");
    auto s2 = OpenImportFilter("txt", skipping);
    ASSERT_TRUE(s2->Open("rows", Path("rows.txt")));
    s2->ReadRow(row);
    EXPECT_EQ(s2->ReadRow(row), 3);
    // The dropped row still counts, with 3 as the answer. A caller tells it by the empty row, not
    // by the number.
    EXPECT_EQ(row, "");
}

TEST_F(ImportSources, ModuleFailuresAndTheEndOfAModule)
{
    WriteFile("rows.txt", "KZ\t1\t\n");
    // A module without Open fails the open with the export's name.
    auto noOpen = OpenImportFilter("txt", AddFilter({}, "Convnoopen"));
    EXPECT_FALSE(noOpen->Open("rows", Path("rows.txt")));
    EXPECT_EQ(Error(*noOpen), "No exported function 'Open' in " + QDir::toNativeSeparators(QDir(g_sWorkingDir).filePath("Convnoopen.so")));
    // Without GetRecCount: no records.
    auto noCount = OpenImportFilter("txt", AddFilter({}, "Convnocount"));
    // Opening succeeds here; the absent count just makes the import see nothing to read.
    ASSERT_TRUE(noCount->Open("rows", Path("rows.txt")));
    EXPECT_EQ(noCount->GetRecordCount(), 0);
    // A module name with a path is refused with 1253 naming it, then fails without a text.
    auto refused = OpenImportFilter("txt", AddFilter({}, "d:\\mods\\conv.dll"));
    // The box appears when the source is made, before Open. A source is still returned, and the
    // failure then comes from its Open.
    EXPECT_EQ(Boxes(), QStringList() << FormatStr(1253, QString("d:\\mods\\conv.dll")));
    EXPECT_FALSE(refused->Open("rows", Path("rows.txt")));
    EXPECT_EQ(Error(*refused), "Unknown error in d:\\mods\\conv.dll");

    // Count 3, the second call answers 0: the module is closed and freed; the third call
    // reaches nothing.
    QFile::remove(Path("probe.log"));
    auto failing = OpenImportFilter("txt", AddFilter({}, "Convfail"));
    ASSERT_TRUE(failing->Open("rows", Path("rows.txt")));
    // The count promises three rows, but the module's own answers decide when reading ends.
    ASSERT_EQ(failing->GetRecordCount(), 3);
    QString row;
    EXPECT_EQ(failing->ReadRow(row), 1);
    EXPECT_EQ(failing->ReadRow(row), 0);
    EXPECT_EQ(failing->ReadRow(row), 0);
    // The log was removed before this module was loaded, so it holds this module's calls alone.
    // Two entries of GetNextRec for three calls of ReadRow show that the last one did not reach
    // the module.
    const QStringList log = Log();
    EXPECT_EQ(log.count("GetNextRec"), 2);
    EXPECT_EQ(log.last(), "Close");
}

TEST_F(ImportSources, DbaseValuesAndDeletedRecords)
{
    WriteDbf("liste.dbf",
             {{"KZ", 'N', 11, 0}, {"MENGE", 'N', 10, 2}, {"DATUM", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"BEZ", 'C', 20, 0}},
             {{12, 2.5, QDate(2024, 3, 5), true, QString::fromUtf8("Länge")}, {13, 1.0, QVariant(), false, "B"}});
    {
        // Mark the second record deleted.
        QFile f(Path("liste.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The header stores its own length in bytes 8 and 9 and the length of a record in bytes 10
        // and 11, low byte first. The casts keep bytes from 0x80 upwards from turning negative.
        const QByteArray h = f.read(12);
        const int header = quint8(h[8]) | quint8(h[9]) << 8, size = quint8(h[10]) | quint8(h[11]) << 8;
        // The first record starts at header, so header + size is the second, whose first byte is
        // the deletion mark. The file is closed at the end of this block, before the source opens
        // it.
        f.seek(header + size);
        f.write("*");
    }
    // Scale multiplies MENGE, 2.5*10 = 25, while the whole number in KZ stays 12.
    const int filter = CopyFilter({"MENGE", "DATUM", "OK", "BEZ"}, {{"parameter", "Scale", "10"}});
    auto source = OpenImportFilter("dbf", filter);
    ASSERT_TRUE(source->Open("liste", Path("liste.dbf"))) << Error(*source).toStdString();
    EXPECT_EQ(Rows(*source), QStringList() << QString::fromUtf8("KZ\t12\tMENGE\t25\tDATUM\t05.03.24\tOK\t1\tBEZ\tLänge"));

    // A header that claims more records than the file holds: 60503, no row.
    QFile f(Path("liste.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The record count stands at byte 4 as four bytes, low byte first. It now claims 16 records
    // where the file holds two.
    f.seek(4);
    f.write(QByteArray("\x10\x00\x00\x00", 4));
    f.close();
    auto missing = OpenImportFilter("dbf", filter);
    EXPECT_FALSE(missing->Open("none", Path("none.dbf")));
    EXPECT_TRUE(Error(*missing).startsWith(FormatStr(60500, Path("none.dbf"), ""))) << Error(*missing).toStdString();
    auto damaged = OpenImportFilter("dbf", filter);
    EXPECT_FALSE(damaged->Open("liste", Path("liste.dbf")));
    // Just the first 20 characters are compared, so the test does not depend on the rest of the
    // message.
    EXPECT_TRUE(Error(*damaged).startsWith(FormatStr(60503, Path("liste.dbf"), "").left(20))) << Error(*damaged).toStdString();
}

// Number texts of whole-number fields beyond 32 bits stay whole; a number no type holds is
// refused with its record's number.
TEST_F(ImportSources, DbaseNumbersBeyondThirtyTwoBits)
{
    // The texts fill the field's five characters exactly, because writeM1 copies five bytes. 9e9
    // is beyond 32 bits, 2.5e3 is the whole number 2500, and 1e999 is beyond the range of a
    // double.
    const char* texts[] = {"   12", "  9e9", " -9e9", "2.5e3", "1e999", "   -7"};
    QVector<QVector<QVariant>> records;
    for (int i = 0; i < int(std::size(texts)); ++i)
        records.append({i + 1, QVariant()});
    WriteDbf("zahlen.dbf", {{"KZ", 'N', 4, 0}, {"M1", 'N', 5, 0}}, records);
    // Writes the text straight into the file, past what AppendRecord would format. M1 lies behind
    // the deletion mark (1 byte) and KZ (4 bytes), so record 2 starts its M1 at header + 2*size +
    // 5.
    const auto writeM1 = [&](int record, const char* text) {
        QFile f(Path("zahlen.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray h = f.read(12);
        const int header = quint8(h[8]) | quint8(h[9]) << 8, size = quint8(h[10]) | quint8(h[11]) << 8;
        f.seek(header + record * size + 1 + 4);
        f.write(text, 5);
    };
    for (int i = 0; i < int(std::size(texts)); ++i)
        writeM1(i, texts[i]);
    CDbfFile table;
    QString error;
    ASSERT_TRUE(table.Open(Path("zahlen.dbf"), false, error)) << error.toStdString();
    const QVariant expected[] = {12, 9e9, -9e9, 2500, QVariant(), -7};   // invalid: refused
    for (int i = 0; i < int(std::size(texts)); ++i) {
        QVector<QVariant> values;
        bool deleted = false;
        error.clear();
        const bool read = table.ReadRecord(i, values, deleted, error);
        EXPECT_EQ(read, expected[i].isValid()) << texts[i];
        if (read) {
            EXPECT_EQ(values.value(1), expected[i]) << texts[i];
            // Variants of different number types compare equal if their values do, so the type is
            // checked on its own: 2.5e3 has to arrive as an int and 9e9 as a double.
            EXPECT_EQ(values.value(1).typeId(), expected[i].typeId()) << texts[i];
        } else {
            // ValueRefused tells a value that can't be held from a failed read. The message counts
            // records from 1, so index 4 is reported as record 5.
            EXPECT_TRUE(table.ValueRefused());
            EXPECT_EQ(error, FormatStr(60805, i + 1, "M1", "1e999"));
        }
    }
    // Closed before the sources below open the file and writeM1 changes it again.
    table.Close(error);

    // The import refuses the table, naming the record; without it the values arrive whole.
    const int filter = CopyFilter({"M1"});
    auto source = OpenImportFilter("dbf", filter);
    // The bad number stops the import at Open, before a row has been handed out, so no part of the
    // table is imported.
    EXPECT_FALSE(source->Open("zahlen", Path("zahlen.dbf")));
    EXPECT_EQ(Error(*source), FormatStr(60806, Path("zahlen.dbf"), FormatStr(60805, 5, "M1", "1e999")));
    // Record index 4 is the one with 1e999. With 0 in its place the table opens, and that record
    // comes out as KZ 5 with M1 0.
    writeM1(4, "    0");
    auto whole = OpenImportFilter("dbf", filter);
    ASSERT_TRUE(whole->Open("zahlen", Path("zahlen.dbf"))) << Error(*whole).toStdString();
    EXPECT_EQ(Rows(*whole), QStringList({"KZ\t1\tM1\t12", "KZ\t2\tM1\t9000000000", "KZ\t3\tM1\t-9000000000", "KZ\t4\tM1\t2500",
                                         "KZ\t5\tM1\t0", "KZ\t6\tM1\t-7"}));
}

TEST_F(ImportSources, DbaseTextInBothCodePages)
{
    // The same text from a Windows-1252 table (mark 0x57) and a code page 850 one (mark 0x02).
    const QString text = QString::fromUtf8("Länge Öse ß");
    EXPECT_EQ(CCodec850::Decode(CCodec850::Encode(text)), text);
    // ä is the second character and has the byte 0x84 in code page 850, where Windows-1252 has
    // 0xE4.
    EXPECT_EQ(CCodec850::Encode(text).at(1), '\x84');
    int replaced = 0;
    // A character the code page lacks becomes a question mark, and the counter lets a caller
    // notice the loss.
    EXPECT_EQ(CCodec850::Encode(QString::fromUtf8("€"), &replaced), "?");
    EXPECT_EQ(replaced, 1);
    const int filter = CopyFilter({"BEZ"});
    for (const char mark : {'\x57', '\x02'}) {
        WriteDbf("bez.dbf", {{"KZ", 'N', 4, 0}, {"BEZ", 'C', 20, 0}}, {{12, QString()}});
        QFile f(Path("bez.dbf"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray h = f.read(12);
        const int header = quint8(h[8]) | quint8(h[9]) << 8;
        // Byte 29 of the header names the table's code page. It is set by hand so that the same
        // file layout serves both cases.
        f.seek(29);
        f.write(&mark, 1);
        // BEZ starts behind the deletion mark and the four characters of KZ. The text takes 11
        // bytes in either code page and so fits the field of 20.
        f.seek(header + 1 + 4);
        f.write(mark == '\x02' ? CCodec850::Encode(text) : CCodec1252::Encode(text));
        f.close();
        auto source = OpenImportFilter("dbf", filter);
        ASSERT_TRUE(source->Open("bez", Path("bez.dbf")));
        EXPECT_EQ(Rows(*source), QStringList() << "KZ\t12\tBEZ\t" + text) << int(mark);
    }
}

TEST_F(ImportSources, DbaseRecordGroupsThroughTheRangeDialog)
{
    // Five groups over 90 records make 18 records a group. The KZ of each data record is its
    // position from 0, so the rows show which stretch was read.
    QVector<QVector<QVariant>> index, data;
    for (int i = 0; i < 5; ++i)
        index.append({i + 1, "x", QString("Gruppe %1").arg(i + 1)});
    for (int i = 0; i < 90; ++i)
        data.append(QVector<QVariant>{i});
    WriteDbf("A1234.dbf", {{"NR", 'N', 4, 0}, {"X", 'C', 1, 0}, {"ANL", 'C', 20, 0}}, index);
    WriteDbf("01234.dbf", {{"KZ", 'N', 11, 0}}, data);
    WriteDbf("K1234.dbf", {{"NR", 'N', 4, 0}, {"X", 'C', 1, 0}, {"ANL", 'C', 20, 0}}, index);
    const int filter = AddFilter({{"*", "KZ", "KZ"}, {"parameter", "Use Part IDs", "1"}});

    // Both answers serve a single Open: the first is refused with message 1185, and the dialog
    // then takes the second.
    GetHeadlessExchangeDialogs()->QueueImportRange({1, 2, 4});   // a gap: refused, stays open
    GetHeadlessExchangeDialogs()->QueueImportRange({2, 3, 4});
    auto source = OpenImportFilter("dbf", filter);
    ASSERT_TRUE(source->Open("A1234", Path("A1234.dbf"))) << Error(*source).toStdString();
    EXPECT_EQ(Boxes(), QStringList() << _str(1185));
    // The dialog lists the texts of the ANL column in the order of the index table, so entry 4 is
    // the fifth group.
    EXPECT_EQ(GetHeadlessExchangeDialogs()->RangeEntries().value(4), "Gruppe 5");
    const QStringList rows = Rows(*source);
    // Groups 2 to 4 counted from 0 begin at record 2*18 = 36 and cover 3*18 = 54 records, up to
    // 89. The rows come from 01234.dbf, which shares its name with the index table but for the
    // first letter.
    ASSERT_EQ(rows.size(), 54);
    EXPECT_EQ(rows.first(), "KZ\t36");
    EXPECT_EQ(rows.last(), "KZ\t89");

    GetHeadlessExchangeDialogs()->QueueImportRangeCancel();
    auto cancelled = OpenImportFilter("dbf", filter);
    EXPECT_FALSE(cancelled->Open("A1234", Path("A1234.dbf")));
    // A cancelled dialog fails the open without an error text. That is how a caller tells the
    // user's choice from a failure.
    EXPECT_EQ(Error(*cancelled), "");

    // K lies after J: read directly.
    auto direct = OpenImportFilter("dbf", filter);
    ASSERT_TRUE(direct->Open("K1234", Path("K1234.dbf")));
    // The five records are those of the index table itself: no range is asked for and no second
    // table is read.
    EXPECT_EQ(direct->GetRecordCount(), 5);
}

TEST_F(ImportSources, RangeChoicesAreChecked)
{
    int first = -1, count = -1;
    // The result is the number of the message to show, 0 for a valid choice. A gap gives 1185 and
    // an empty choice 60514.
    EXPECT_EQ(CheckImportRange({2, 3, 5}, first, count), 1185u);
    EXPECT_EQ(CheckImportRange({}, first, count), 60514u);
    QVector<int> many;
    // 201 entries in a row are one too many; after removeLast the 200 left are accepted, so the
    // limit is 200 inclusive.
    for (int i = 0; i < 201; ++i)
        many << i;
    EXPECT_EQ(CheckImportRange(many, first, count), 1184u);
    many.removeLast();
    EXPECT_EQ(CheckImportRange(many, first, count), 0u);
    // A valid choice is handed back as its first entry and its length: 2, 3, 4 gives 2 and 3.
    EXPECT_EQ(CheckImportRange({2, 3, 4}, first, count), 0u);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 3);
}

TEST_F(ImportSources, HelperServesTheValuesOfADbaseImport)
{
    WriteDbf("liste.dbf", {{"KZ", 'C', 10, 0}, {"M1", 'N', 6, 0}, {"M2", 'N', 8, 2}}, {{"1", 1, 1.0}, {"2", 2, 2.0}});
    const int filter = CopyFilter({"M1", "M2"}, {{"parameter", "Helper DLL", "Helperprobe"}});
    auto source = OpenImportFilter("dbf", filter);
    ASSERT_TRUE(source->Open("liste", Path("liste.dbf")));
    // The values come from the helper, not from the table, whose KZ holds 1 and 2. The table still
    // sets the number of rows, and M2 moves from 2.50 to 3.50 with the helper's records.
    EXPECT_EQ(Rows(*source), QStringList() << "KZ\t4711\tM1\t500\tM2\t2.50" << "KZ\t4711\tM1\t500\tM2\t3.50");
    EXPECT_EQ(Log().value(0), "HelperOpen " + Path("liste.dbf"));
    // One MoveNext for each of the table's two records keeps the helper in step with it.
    EXPECT_EQ(Log().count("MoveNext"), 2);

    // A helper without exports: empty values, no message.
    const int bare = CopyFilter({"M1"}, {{"parameter", "Helper DLL", "Helperbare"}, {"parameter", "Use Part IDs", "1"}});
    auto s2 = OpenImportFilter("dbf", bare);
    ASSERT_TRUE(s2->Open("liste", Path("liste.dbf")));
    QString row;
    s2->ReadRow(row);
    // An empty key is written as 0 and an empty field as two apostrophes, as for other sources.
    EXPECT_EQ(row, "KZ\t0\tM1\t''");
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ImportSources, TextTablesUnderSchemaIni)
{
    // Without a section: the header names the columns, types from the values.
    WriteFile("liste.csv", "KZ,L,Bez,Mix\n12,12.5,abc,1\n13,2,def,x\n");
    // L holds 12.5 and 2, so the whole column counts as decimal and both values are scaled, to 125
    // and 20. Mix holds 1 and x and is therefore text, so its 1 stays 1.
    const int filter = CopyFilter({"L", "BEZ", "MIX"}, {{"parameter", "Scale", "10"}});
    auto csv = OpenImportFilter("csv", filter);
    ASSERT_TRUE(csv->Open("liste", Path("liste.csv")));
    EXPECT_EQ(Rows(*csv), QStringList() << "KZ\t12\tL\t125\tBEZ\tabc\tMIX\t1" << "KZ\t13\tL\t20\tBEZ\tdef\tMIX\tx");
    // HDR=NO names them F1 ...
    auto noHeader = OpenImportFilter("csv", CopyFilter({}, {{"parameter", "No Headers", "1"}, {"*", "A", "F3"}}));
    ASSERT_TRUE(noHeader->Open("liste", Path("liste.csv")));
    // The first line is now data like the others, which makes three records instead of two.
    EXPECT_EQ(noHeader->GetRecordCount(), 3);

    // The section is chosen by the file's name, so [other.txt] in front of it must not apply to
    // liste.txt. Each section sets its own format, header and column types.
    WriteFile("schema.ini", "[other.txt]\nFormat=TabDelimited\n\n[liste.txt]\nFormat=Delimited(;)\nColNameHeader=False\n"
                            "Col1=KZ Long\nCol2=BEZ Text Width 20\nCol3=N Long\n\n[fix.txt]\nFormat=FixedLength\nColNameHeader=False\n"
                            "Col1=KZ Long Width 3\nCol2=BEZ Text Width 5\n");
    // The quoted semicolon must not split the value, and the quoted line break must not end the
    // record. x7 does not fit the Long column N and arrives as text rather than being lost.
    WriteFile("liste.txt", "12;\"a;b\";7\r\n13;\"c\r\nd\";x7\r\n");
    const int rules = CopyFilter({"BEZ", "N"});
    auto txt = OpenImportFilter("txt", rules);
    ASSERT_TRUE(txt->Open("liste", Path("liste.txt")));
    // A line break inside quotes belongs to the value (the row builder makes it a blank).
    EXPECT_EQ(Rows(*txt), QStringList() << "KZ\t12\tBEZ\ta;b\tN\t7" << "KZ\t13\tBEZ\tc d\tN\tx7");
    // Three characters for KZ and five for BEZ: "12 Bogen7" gives 12 and Bogen, and the 7 beyond
    // the last column is dropped. Blanks around a value are trimmed, so " 13Rohr " gives 13 and
    // Rohr.
    WriteFile("fix.txt", "12 Bogen7\n 13Rohr \n");
    auto fix = OpenImportFilter("txt", CopyFilter({"BEZ"}));
    ASSERT_TRUE(fix->Open("fix", Path("fix.txt")));
    EXPECT_EQ(Rows(*fix), QStringList() << "KZ\t12\tBEZ\tBogen" << "KZ\t13\tBEZ\tRohr");
}

// Cells written alike by xlwt (.xls) and openpyxl (.xlsx).
const char* kWriteXlsx = R"PY(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Liste"
ws.append(["KZ", "Bez", "L", "Datum"])
ws.append([12, "Bogen", 12.5, datetime.date(2024, 3, 5)])
ws.append([13, "Rohr", 2, datetime.date(2023, 12, 31)])
ws.cell(row=3, column=4).number_format = "DD.MM.YYYY"
ws.cell(row=2, column=4).number_format = "DD.MM.YYYY"
wb.create_sheet("Leer")
b = wb.create_sheet("Bool"); b.append(["KZ", "OK"]); b.append([12, True]); b.append([13, False])
wb.save(sys.argv[1])
)PY";
// Sheets, cells and date format have to match the script above, since one list of expected rows
// serves both files. A change in one script needs the same change in the other.
const char* kWriteXls = R"PY(
import sys, datetime, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet("Liste"); d = xlwt.easyxf(num_format_str="DD.MM.YYYY")
for c, v in enumerate(["KZ", "Bez", "L", "Datum"]): ws.write(0, c, v)
ws.write(1, 0, 12); ws.write(1, 1, "Bogen"); ws.write(1, 2, 12.5); ws.write(1, 3, datetime.date(2024, 3, 5), d)
ws.write(2, 0, 13); ws.write(2, 1, "Rohr"); ws.write(2, 2, 2); ws.write(2, 3, datetime.date(2023, 12, 31), d)
wb.add_sheet("Leer")
b = wb.add_sheet("Bool"); b.write(0, 0, "KZ"); b.write(0, 1, "OK"); b.write(1, 0, 12); b.write(1, 1, True); b.write(2, 0, 13); b.write(2, 1, False)
wb.save(sys.argv[1])
)PY";

TEST_F(ImportSources, WorkbooksOfBothKindsGiveTheSameRows)
{
    QString error;
    ASSERT_TRUE(RunPythonWriter(kWriteXlsx, Path("liste.xlsx"), error)) << "python3-openpyxl: " << error.toStdString();
    ASSERT_TRUE(RunPythonWriter(kWriteXls, Path("liste.xls"), error)) << "python3-xlwt: " << error.toStdString();
    // Time and content are kept to show further down that an import leaves the user's workbook
    // untouched.
    const QDateTime before = QFileInfo(Path("liste.xlsx")).lastModified();
    QFile orig(Path("liste.xlsx"));
    ASSERT_TRUE(orig.open(QIODevice::ReadOnly));
    const QByteArray bytes = orig.readAll();
    orig.close();

    const int filter = CopyFilter({"BEZ", "L", "DATUM"}, {{"parameter", "Excel Sheet", "Liste"}});
    // Decimals are written with two places and whole numbers without, so the same column gives
    // 12.50 and 2. Dates take the short form with a two-digit year.
    const QStringList expected = {"KZ\t12\tBEZ\tBogen\tL\t12.50\tDATUM\t05.03.24", "KZ\t13\tBEZ\tRohr\tL\t2\tDATUM\t31.12.23"};
    for (const char* name : {"liste.xlsx", "liste.xls"}) {
        auto source = OpenImportFilter(QFileInfo(name).suffix(), filter);
        ASSERT_TRUE(source->Open("liste", Path(name))) << name << ": " << Error(*source).toStdString();
        EXPECT_EQ(Rows(*source), expected) << name;
    }
    EXPECT_EQ(QFileInfo(Path("liste.xlsx")).lastModified(), before);
    ASSERT_TRUE(orig.open(QIODevice::ReadOnly));
    EXPECT_EQ(orig.readAll(), bytes);

    // Yes/no cells, and the sheet asked for: an empty name keeps the dialog open.
    const int okFilter = CopyFilter({"OK"});
    for (const char* name : {"liste.xlsx", "liste.xls"}) {
        // The filter names no sheet, so the dialog asks. The empty answer is used up without
        // closing it, and the next one, the sheet's name with a $ behind it, is taken.
        GetHeadlessExchangeDialogs()->QueueExcelSheet("");
        GetHeadlessExchangeDialogs()->QueueExcelSheet("Bool$");
        auto asked = OpenImportFilter(QFileInfo(name).suffix(), okFilter);
        ASSERT_TRUE(asked->Open("liste", Path(name))) << name;
        EXPECT_EQ(Rows(*asked), QStringList() << "KZ\t12\tOK\t1" << "KZ\t13\tOK\t0") << name;
    }
    GetHeadlessExchangeDialogs()->QueueExcelSheet("Liste$");
    auto byDefault = OpenImportFilter("xls", CopyFilter({"BEZ"}));
    ASSERT_TRUE(byDefault->Open("liste", Path("liste.xls")));
    EXPECT_EQ(byDefault->GetRecordCount(), 2);

    // A missing sheet names the others; an empty one holds no rows.
    auto missing = OpenImportFilter("xlsx", CopyFilter({}, {{"parameter", "Excel Sheet", "Tabelle1"}}));
    EXPECT_FALSE(missing->Open("liste", Path("liste.xlsx")));
    // The sheet asked for appears in upper case, while the existing ones are listed as the
    // workbook spells them, in its order.
    EXPECT_EQ(Error(*missing), FormatStr(60505, Path("liste.xlsx"), "TABELLE1", "Liste, Leer, Bool"));
    auto empty = OpenImportFilter("xls", CopyFilter({}, {{"parameter", "Excel Sheet", "Leer"}}));
    EXPECT_FALSE(empty->Open("liste", Path("liste.xls")));
    EXPECT_EQ(Error(*empty), FormatStr(60506, "Leer"));

    // A zip that is not a workbook, a cut .xls: 60504.
    QProcess zip;
    WriteFile("a.txt", "x");
    zip.start("/usr/bin/python3", {"-c", "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w'); z.write(sys.argv[2],'a.txt'); z.close()",
                                   Path("nobook.xlsx"), Path("a.txt")});
    ASSERT_TRUE(zip.waitForFinished());
    QFile xls(Path("liste.xls"));
    ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
    // Half of the file keeps the start of a real .xls, so it fails while being read and not
    // because of its kind.
    WriteFile("cut.xls", xls.read(xls.size() / 2));
    for (const char* name : {"nobook.xlsx", "cut.xls"}) {
        auto bad = OpenImportFilter(QFileInfo(name).suffix(), filter);
        EXPECT_FALSE(bad->Open("x", Path(name))) << name;
        EXPECT_TRUE(Error(*bad).startsWith(FormatStr(60504, Path(name), ""))) << Error(*bad).toStdString();
    }
}

// A workbook of hand-written parts: the sheet Liste with the heads KZ, BEZ and DATUM in row 1,
// `rows` after them and `before` before them in its sheet data, found through the relationship
// target `target`; `more` follows the relationships.
const char* kWriteParts = R"PY(
import json, sys, zipfile
rows, target, before = sys.argv[2], sys.argv[3], sys.argv[5]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
parts = {
  "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
  "_rels/.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="' + rel + '/officeDocument" Target="xl/workbook.xml"/></Relationships>',
  "xl/workbook.xml": '<workbook ' + ns + ' xmlns:r="' + rel + '"><sheets><sheet name="Liste" sheetId="1" r:id="rId1"/></sheets></workbook>',
  "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="' + rel + '/worksheet" Target="' + target + '"/></Relationships>' + sys.argv[4],
  "xl/sharedStrings.xml": '<sst ' + ns + '><si><t>KZ</t></si><si><t>BEZ</t></si><si><t>DATUM</t></si></sst>',
  "xl/worksheets/sheet1.xml": '<worksheet ' + ns + '><sheetData>' + before + '<row r="1"><c r="A1" t="s"><v>0</v></c>'
    '<c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>' + rows + '</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, text in parts.items():
        z.writestr(name, text)
)PY";

// Where the import and the export into an existing workbook (which reads it whole to write it
// again) read a workbook alike: what one took and the other refused, or read otherwise.
TEST_F(ImportSources, TheImportAndTheExportIntoAWorkbookReadItAlike)
{
    // Cells A2 and B2 of a sound row 2. Most cases set them in for %1 and add the one oddity they
    // are about.
    const char* kBogen = "<c r=\"A2\"><v>12</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Bogen</t></is></c>";
    // Each case has one of three outcomes. With `refused` set, both readers turn the workbook down
    // for that reason; with `lost` set, the import reads it but the export will not rewrite it;
    // with both empty, the export adds a row and the import must find the old row unchanged.
    const struct {
        const char* what;
        QString rows;
        const char* target;
        const char* row;       // the import's row 2; "" when both refuse the workbook
        const char* refused;   // the reason both give
        const char* lost;      // what the export would lose (it refuses, the import reads)
        const char* more = "";     // after the relationships
        const char* before = "";   // before row 1
    } cases[] = {
        {"a letter beyond ASCII in a reference", QString("<row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"\u00c42\"><v>1</v></c></row>"),
         "worksheets/sheet1.xml", "", "the cell reference \u00c42 is not valid", ""},
        {"a target from ./", QString("<row r=\"2\">%1</row>").arg(kBogen), "./worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen\tDATUM\t''", "", ""},
        {"a cell in another row than its own", QString("<row r=\"2\">%1<c r=\"C3\"><v>1</v></c></row>").arg(kBogen),
         "worksheets/sheet1.xml", "", "the cell C3 lies outside its row", ""},
        {"a cell before any row", QString("<row r=\"2\">%1</row>").arg(kBogen), "worksheets/sheet1.xml", "",
         "a cell lies outside a row", "", "", "<c r=\"A1\"><v>1</v></c>"},
        {"an escaped character", QString("<row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Bogen_x0020_90</t></is></c></row>"),
         "worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen 90\tDATUM\t''", "", ""},
        {"an inline text without its type", QString("<row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"B2\"><is><t>Bogen</t></is></c></row>"),
         "worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen\tDATUM\t''", "", ""},
        {"a phonetic run", QString("<row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Bogen</t>"
                                   "<rPh sb=\"0\" eb=\"5\"><t>BO</t></rPh></is></c></row>"),
         "worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen\tDATUM\t''", "", ""},
        {"an ISO date", QString("<row r=\"2\">%1<c r=\"C2\" t=\"d\"><v>2024-03-05T00:00:00</v></c></row>").arg(kBogen),
         "worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen\tDATUM\t05.03.24", "", ""},
        {"a formula never computed", QString("<row r=\"2\">%1<c r=\"C2\"><f>A2*2</f><v></v></c></row>").arg(kBogen),
         "worksheets/sheet1.xml", "KZ\t12\tBEZ\tBogen\tDATUM\t''", "", "formula in Liste!C2"},
        {"a yes/no value of neither 0 nor 1", QString("<row r=\"2\">%1<c r=\"C2\" t=\"b\"><v>true</v></c></row>").arg(kBogen),
         "worksheets/sheet1.xml", "", "the cell value true is not a yes/no value", ""},
        {"a shared text without its number", QString("<row r=\"2\">%1<c r=\"C2\" t=\"s\"/></row>").arg(kBogen),
         "worksheets/sheet1.xml", "", "a cell names a text that does not exist", ""},
        {"an infinite number", QString("<row r=\"2\">%1<c r=\"C2\"><v>inf</v></c></row>").arg(kBogen),
         "worksheets/sheet1.xml", "", "the cell value inf is not a number", ""},
        {"relationships that are not well-formed", QString("<row r=\"2\">%1</row>").arg(kBogen), "worksheets/sheet1.xml", "",
         "xl/_rels/workbook.xml.rels is not well-formed", "", "<more/>"},
    };
    // DATUM is copied although most cases have no cell C2; it then appears as two apostrophes,
    // which shows that the column was seen and is empty.
    const int imports = CopyFilter({"BEZ", "DATUM"}, {{"parameter", "Excel Sheet", "Liste"}});
    // CopyFilter makes import filters, so the export filter is inserted by hand with ImportFilter
    // 0. Its "field" rows declare the columns and their types, its "*" rules fill them.
    const int exports = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
    Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'E', 'E', 0, '')", {exports});
    for (const QStringList& r : QVector<QStringList>{{"field", "KZ", "long"}, {"field", "BEZ", "text40"}, {"*", "KZ", "KZ"}, {"*", "BEZ", "BEZ"}})
        Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {exports, r[0], r[1], r[2]});
    const QString path = Path("hand.xlsx");
    for (const auto& c : cases) {
        QProcess python;
        // The script reads these by position: the path is argv[1], then come rows, target, what
        // follows the relationships and what precedes row 1. The order here must follow it.
        python.start("/usr/bin/python3", {"-c", kWriteParts, path, c.rows, c.target, c.more, c.before});
        ASSERT_TRUE(python.waitForFinished() && python.exitCode() == 0) << python.readAllStandardError().toStdString();

        auto source = OpenImportFilter("xlsx", imports);
        // The import runs before the export, because a successful export rewrites the file at the
        // same path.
        const bool read = source->Open("hand", path);
        if (*c.refused) {
            EXPECT_FALSE(read) << c.what;
            EXPECT_TRUE(Error(*source).startsWith(FormatStr(60504, path, ""))) << c.what;
            EXPECT_TRUE(Error(*source).contains(QString::fromUtf8(c.refused))) << c.what << ": " << Error(*source).toStdString();
        } else {
            EXPECT_TRUE(read) << c.what << ": " << Error(*source).toStdString();
            EXPECT_EQ(Rows(*source), QStringList{QString::fromUtf8(c.row)}) << c.what;
        }

        CExcelExportFilter target(&Catalog(), exports);
        QString error;
        // The steps stop at the first that fails. Its error is fetched before Close is called
        // again, so that closing can't put another message in its place.
        if (!target.Open("hand", path, 1) || !target.WriteRow("KZ\t13\tBEZ\tRohr") || !target.Close()) {
            target.GetError(error);
            target.Close();
        }
        if (*c.refused)
            EXPECT_TRUE(error.startsWith(FormatStr(60504, path, "")) && error.contains(QString::fromUtf8(c.refused)))
                << c.what << ": " << error.toStdString();
        else if (*c.lost)
            EXPECT_EQ(error, FormatStr(60511, path, c.lost)) << c.what;
        else {
            // The rewritten workbook holds the same row 2 for the import, and the row added.
            EXPECT_EQ(error, "") << c.what;
            // Read back with the import filter: the export must have kept row 2 as it was, and the
            // new row leaves DATUM empty because the export filter has no such column.
            auto again = OpenImportFilter("xlsx", imports);
            ASSERT_TRUE(again->Open("hand", path)) << c.what << ": " << Error(*again).toStdString();
            EXPECT_EQ(Rows(*again), QStringList({QString::fromUtf8(c.row), "KZ\t13\tBEZ\tRohr\tDATUM\t''"})) << c.what;
        }
    }
}


// A file read whole at Open is read under the poll its reader is given, a workbook as an XML
// list: the poll is asked all along the read, never after a long while without it (judged
// against the whole read in the same run), its share grows to the end, and its word stops the
// read soon after it is given ("the reading was stopped"); a program asked to end (SIGTERM)
// reads no further either. Both files take their reader about a second: each row's tag has many
// attributes, which Qt's reader checks against each other.
TEST_F(ImportSources, AFileIsReadUnderItsPollWhichStopsIt)
{
    // 150 rows with 2000 extra attributes make 300000 in all. The limits below are shares of the
    // measured time, so the read has to be long enough for pauses to be told from noise.
    const int rows = 150, attributes = 2000;
    QString error;
    ASSERT_TRUE(WriteWideWorkbook(Path("wide.xlsx"), rows, attributes, "12", error)) << error.toStdString();
    QByteArray extra;
    // The names are numbered because an element with the same attribute twice would not be
    // well-formed.
    for (int i = 0; i < attributes; ++i)
        extra += " x" + QByteArray::number(i) + "=\"1\"";
    QByteArray xml = "<list>\n";
    for (int n = 1; n <= rows; ++n)
        xml += "<position KZ=\"12\" BEZ=\"Teil " + QByteArray::number(n) + "\"" + extra + "/>\n";
    WriteFile("wide.xml", xml + "</list>\n");
    const struct {
        const char* file;
        int filter;
    } cases[] = {
        {"wide.xlsx", CopyFilter({"BEZ"}, {{"parameter", "Excel Sheet", "Liste"}})},
        {"wide.xml", CopyFilter({"BEZ"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString suffix = QFileInfo(c.file).suffix();
        QElapsedTimer clock;
        QVector<QPair<qint64, double>> polls;
        auto source = OpenImportFilter(suffix, c.filter);
        // Set before Open, since the file is read in there. Returning false lets the read go on.
        // Each call notes its time and the share read so far.
        source->SetReadPoll([&](double share) {
            polls.append({clock.elapsed(), share});
            return false;
        });
        clock.start();
        ASSERT_TRUE(source->Open("wide", Path(c.file))) << Error(*source).toStdString();
        const qint64 whole = clock.elapsed();
        EXPECT_EQ(source->GetRecordCount(), rows);
        EXPECT_FALSE(source->Stopped());
        ASSERT_GE(polls.size(), 5) << "in " << whole << " ms";
        // The gaps at both ends count too: the time up to the first call and the time from the
        // last call to the return of Open. Otherwise a long silent start or finish would go
        // unseen.
        qint64 longest = std::max(polls.first().first, whole - polls.last().first);
        for (int i = 1; i < polls.size(); ++i) {
            longest = std::max(longest, polls[i].first - polls[i - 1].first);
            EXPECT_GE(polls[i].second, polls[i - 1].second);
        }
        // In a read of 1000 ms, for example, no gap may reach 250 ms.
        EXPECT_LT(longest, whole / 4) << polls.size() << " looks in " << whole << " ms";
        EXPECT_GE(polls.last().second, 0.75);

        // Stopped once a third is read.
        qint64 stoppedAt = -1;
        auto stopped = OpenImportFilter(suffix, c.filter);
        stopped->SetReadPoll([&](double share) {
            // The time is kept for the first call at or beyond 0.3 alone. From then on the answer
            // stays true, so the delay is measured from the first request to stop.
            if (share >= 0.3 && stoppedAt < 0)
                stoppedAt = clock.elapsed();
            return stoppedAt >= 0;
        });
        clock.start();
        EXPECT_FALSE(stopped->Open("wide", Path(c.file)));
        // Makes sure that the poll did ask for the stop. Otherwise the read could have failed for
        // another reason, and the time below would mean nothing.
        ASSERT_GE(stoppedAt, 0);
        EXPECT_LT(clock.elapsed() - stoppedAt, whole / 4) << "stopped at " << stoppedAt << " ms";
        EXPECT_TRUE(stopped->Stopped());
        EXPECT_EQ(Error(*stopped), _str(61181));

        // Asked to end: nothing more is read, with or without a poll.
        RequestProgramEnd();
        auto ending = OpenImportFilter(suffix, c.filter);
        clock.start();
        EXPECT_FALSE(ending->Open("wide", Path(c.file)));
        const qint64 ended = clock.elapsed();
        // The request holds for the whole program. It is withdrawn before the checks, so that the
        // next file and the tests after this one can read again.
        ClearProgramEndRequest();
        EXPECT_TRUE(ending->Stopped());
        EXPECT_LT(ended, whole / 4);
    }
}

TEST_F(ImportSources, XmlItemsAttributesAndRules)
{
    WriteFile("liste.xml", "<list><position kz=\"4711\"><size b=\"100\" h=\"200\"/></position>"
                           "<position kz=\"12\"><size b=\"5\" h=\"6\"/></position><other kz=\"1\"/>"
                           "<group><position/></group></list>");
    // An attribute of a child element is named after element and attribute, so b of size becomes
    // SIZE_B. The XML rule fills M1 at each size element from its SIZE_B, which gives 100 and 5.
    const int filter = AddFilter({{"*", "KZ", "KZ"}, {"parameter", "Use Part IDs", "1"}, {"*", "B", "SIZE_B"},
                                  {"*", "H", "SIZE_H"}, {"*", "M1", "M1"}, {"parameter", "XML Rules", "SIZE:M1=SIZE_B"}});
    auto source = OpenImportFilter("xml", filter);
    ASSERT_TRUE(source->Open("liste", Path("liste.xml"))) << Error(*source).toStdString();
    // Two rows come out: without the XML Items parameter, neither the element other nor the
    // position nested in group counts as an item.
    EXPECT_EQ(Rows(*source), QStringList() << "KZ\t4711\tB\t100\tH\t200\tM1\t100" << "KZ\t12\tB\t5\tH\t6\tM1\t5");

    // Our selection counts as xmllint's on the same file; relative paths start at the root element.
    CXmlDocument doc;
    ASSERT_TRUE(doc.Load(Path("liste.xml")));
    for (const char* expr : {"position", "//position", "/list/position", "list/*", "*", "//position[@kz]",
                             "//position[@kz='4711']", "//*[@kz=\"1\"]", "group/position", "//size"}) {
        std::vector<CXmlNode> items;
        ASSERT_TRUE(CXmlImportFilter::SelectItems(doc.GetRootElement(), expr, items)) << expr;
        const QString e = QString(expr);
        const QString absolute = e.startsWith('/') ? e : "/*/" + e;
        QProcess lint;
        lint.start("xmllint", {"--xpath", "count(" + absolute + ")", Path("liste.xml")});
        ASSERT_TRUE(lint.waitForFinished()) << "libxml2-utils";
        ASSERT_EQ(lint.exitCode(), 0) << "libxml2-utils: " << lint.readAllStandardError().toStdString();
        EXPECT_EQ(QString::number(items.size()), QString::fromUtf8(lint.readAllStandardOutput()).trimmed()) << expr;
    }
    // Positions, functions, parent steps, attributes as the result and incomplete paths are
    // refused. The false result keeps them apart from a valid path without a match, which succeeds
    // with an empty list.
    for (const char* refused : {"position[1]", "count(//x)", "position/..", "@kz", "", "//"}) {
        std::vector<CXmlNode> items;
        EXPECT_FALSE(CXmlImportFilter::SelectItems(doc.GetRootElement(), refused, items)) << refused;
    }
    auto bad = OpenImportFilter("xml", AddFilter({{"parameter", "XML Items", "position[1]"}}));
    EXPECT_FALSE(bad->Open("liste", Path("liste.xml")));
    EXPECT_EQ(Error(*bad), FormatStr(60508, "position[1]"));
    auto none = OpenImportFilter("xml", AddFilter({{"parameter", "XML Items", "nothing"}}));
    EXPECT_FALSE(none->Open("liste", Path("liste.xml")));
    // The path is valid but matches no element. Open still fails, with a message of its own naming
    // file and path, so an import without items does not pass for a finished one.
    EXPECT_EQ(Error(*none), FormatStr(60509, Path("liste.xml"), "nothing"));

    WriteFile("broken.xml", "<list>\n<position kz=\"1\">\n</list>");
    auto broken = OpenImportFilter("xml", filter);
    EXPECT_FALSE(broken->Open("broken", Path("broken.xml")));
    EXPECT_TRUE(Error(*broken).contains("(line 3, column")) << Error(*broken).toStdString();
    WriteFile("doctype.xml", "<!DOCTYPE list [<!ENTITY a \"b\">]><list><position kz=\"&a;\"/></list>");
    auto doctype = OpenImportFilter("xml", filter);
    EXPECT_FALSE(doctype->Open("doctype", Path("doctype.xml")));
    // The document is refused for its DOCTYPE, so the entity is not expanded into kz. The
    // comparison takes the message's text up to its first placeholder.
    EXPECT_TRUE(Error(*doctype).startsWith(_str(60507).section('%', 0, 0))) << Error(*doctype).toStdString();
}

} // namespace
