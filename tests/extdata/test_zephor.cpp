// The Zephor import filter: its record format and settings through the filter itself, the module's
// exports through the program's module wrapper, and a whole import into a sheet.
#include "common/QtPrinters.h"
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "exchange/FilterModules.h"
#include "modules/extdata/zephor/ZephorFilter.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>

namespace {

// Puts small settings and data files into the test's own folder, opens them with the filter and
// compares every row and every answer it gives. The settings file has to be in g_sWorkingDir
// before Open, which otherwise fails with a message. Rows then drains the filter through
// GetNextRec, Row builds the text to compare with, and Boxes shows which messages the user would
// have seen. The last test takes the same path through CFilterDll, so that the exports of the
// built module answer as the class does.
const QString kFixtures = QStringLiteral(KESTRIN_FIXTURES "/zephor/");

// A row text of these names and values: every item followed by a tab.
QString Row(const QStringList& items)
{
    // The tab also follows the last item, so an empty last value still shows: {"X", ""} gives X
    // and two tabs, {"X"} only one.
    QString row;
    for (const QString& item : items)
        row += item + u'\t';
    return row;
}

class ZephorTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        // Has to happen before any Open: the filter looks for zephor.ini here, and MissingFiles
        // expects this folder's path in the message.
        g_sWorkingDir = Dir();   // the settings file lives in the program folder
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        // The bytes go out unchanged, without text mode, so CR LF and Windows-1252 samples reach
        // the filter as written. Truncating lets each case of a table replace the files of the
        // case before, and the file is closed on return, before the filter opens it.
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // QFile::copy does not overwrite, so this fails if the test's folder already has a file of
    // that name.
    void CopyFixture(const QString& name) { ASSERT_TRUE(QFile::copy(kFixtures + name, Path(name))); }
    // Every row the filter hands out after opening the file, and the answers of GetNextRec.
    static QStringList Rows(zephor::CZephorFilter& filter, QVector<int>* answers = nullptr)
    {
        QStringList rows;
        // The bound ends the loop even if the filter never answers with a negative number.
        for (int guard = 0; guard < 1000; ++guard) {
            QString row;
            const int r = filter.GetNextRec(row);
            // Recorded before the check for the end, so the closing -1 is in the list too: two
            // rows give three answers.
            if (answers)
                answers->append(r);
            if (r < 0)
                break;
            rows << row;
        }
        return rows;
    }
    QStringList Boxes() const
    {
        QStringList out;
        for (const CUiCall& c : UI()->Calls())
            if (c.kind == CUiCall::Box)
                out << c.text;
        return out;
    }
};

TEST_F(ZephorTest, RecordsCountDownAndEndWithMinusOne)
{
    // Empty settings are enough, but the file must exist for Open to succeed.
    Write("zephor.ini", "");
    Write("bom.txt", "* comment\n!F A B C\n1,2,3\n\n4,5,6\n");
    zephor::CZephorFilter filter;
    ASSERT_TRUE(filter.Open(Path("bom.txt")));
    // Only 1,2,3 and 4,5,6 count; the comment, the field-name line and the blank line do not.
    EXPECT_EQ(filter.GetRecCount(), 2);
    QVector<int> answers;
    EXPECT_EQ(Rows(filter, &answers), (QStringList{Row({"A", "1", "B", "2", "C", "3"}), Row({"A", "4", "B", "5", "C", "6"})}));
    // Each answer is the number of records left including the one just handed out, so the last
    // record answers 1 and 0 does not occur.
    EXPECT_EQ(answers, (QVector<int>{2, 1, -1}));
    EXPECT_EQ(filter.GetRecCount(), 0);
    filter.Close();
    // Filled beforehand to show that a call without a record empties the row instead of leaving
    // the old text.
    QString row = "stale";
    EXPECT_EQ(filter.GetNextRec(row), -1);
    EXPECT_EQ(row, "");
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ZephorTest, RecordFormatAndSettings)
{
    struct Case {
        const char* what;
        const char* ini;
        const char* data;
        QStringList rows;
    };
    // Some cases need a second look. In the separator case !D{x}y has text after the brace and
    // does not make x the separator, so 7x8 stays one value. In the key field case R100 finds r100
    // in Keys and becomes 4711, whose section renames W to M1; A stands before KZ and stays A
    // despite A = Alpha. R200 has no entry and changes nothing. The literal "\xdf" "e" is split
    // because the e would otherwise be read as another hex digit.
    const Case cases[] = {
        {"an empty field keeps its place", "", "!F X Y Z\na,,b\n,c\n", {Row({"X", "a", "Y", "", "Z", "b"}), Row({"X", "", "Y", "c"})}},
        {"a separator at the end opens no value; a last value of one character stays", "",
         "!F X Y Z\na,b,\nc,d,e\n", {Row({"X", "a", "Y", "b"}), Row({"X", "c", "Y", "d", "Z", "e"})}},
        {"double quotes go, blanks stay", "", "!F X Y\n\"a b\", c\"d\"\n", {Row({"X", "a b", "Y", " cd"})}},
        {"a separator line switches for the records after it", "",
         "!F X Y\n1,2;3\n!D{;}\n4;5,6\n!D{x}y\n7x8\n", {Row({"X", "1", "Y", "2;3"}), Row({"X", "4", "Y", "5,6"}), Row({"X", "7x8"})}},
        {"the settings' separator, its first character", "[Init]\nSeparator = \"|;\"\n", "!F X Y\n1|2,3\n",
         {Row({"X", "1", "Y", "2,3"})}},
        {"field names: runs of blanks, mapped through Field Names", "[Field Names]\nqty = Amount\n",
         "!F   Pos   Qty \n1,2\n", {Row({"Pos", "1", "Amount", "2"})}},
        {"more values than names, more names than values", "", "!F X Y\n1,2,3\n4\n", {Row({"X", "1", "Y", "2"}), Row({"X", "4"})}},
        {"a new field-name line replaces the names; other ! lines are skipped", "",
         "!F X\n1\n!F Y\n2\n!comment, not a record\n!D{;};\n3\n", {Row({"X", "1"}), Row({"Y", "2"}), Row({"Y", "3"})}},
        {"the key field third comes first; earlier fields keep their names",
         "[Init]\nKey field = KZ\n[Keys]\nr100 = 4711\n[4711]\nA = Alpha\nW = M1\n",
         "!F A B KZ W\nx,y,R100,500\nx,y,R200,600\n",
         {Row({"KZ", "4711", "A", "x", "B", "y", "M1", "500"}), Row({"KZ", "R200", "A", "x", "B", "y", "W", "600"})}},
        {"the key field is matched exactly", "[Init]\nKey field = KZ\n", "!F kz A\n1,2\n", {Row({"kz", "1", "A", "2"})}},
        {"values translated, the section's Default, else the value",
         "[Translate]\nMat = Materials\nFin = Finish\n[Materials]\nst = Steel\nDefault = Other\n[Finish]\np = Painted\n",
         "!F Mat Fin\nSt,p\nCu,zinc\n", {Row({"Mat", "Steel", "Fin", "Painted"}), Row({"Mat", "Other", "Fin", "zinc"})}},
        {"a repeated settings key: the second value", "[Init]\nKey field = A\nKey field = B\n[Keys]\n1 = one\n1 = uno\n",
         "!F A B\n1,1\n", {Row({"B", "uno", "A", "1"})}},
        {"tabs, carriage returns and line feeds become blanks", "[Translate]\nM = T\n[T]\nv = a\rb\n",
         "!F N M\na\tb,v\nc\rd,x\n!F N\tO\n1,2\n", {Row({"N", "a b", "M", "a b"}), Row({"N", "c d", "M", "x"}), Row({"N", "1", "O", "2"})}},
        {"lines ending in CR LF; a Windows-1252 file", "[Field Names]\nl\xe4nge = M1\n", "!F L\xe4nge Bez\r\n500,Stra\xdf" "e\r\n",
         {Row({"M1", "500", "Bez", QString::fromUtf8("Straße")})}},
        {"a UTF-8 file", "[Field Names]\nl\xc3\xa4nge = M1\n", "!F L\xc3\xa4nge\n\xe2\x82\xac 5\n", {Row({"M1", QString::fromUtf8("€ 5")})}},
        {"records before any field-name line give empty rows", "", "1,2\n!F X\n3\n", {"", Row({"X", "3"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("zephor.ini", c.ini);
        Write("bom.txt", c.data);
        // A new filter for each case, so that names, separator and settings of one cannot reach
        // the next.
        zephor::CZephorFilter filter;
        ASSERT_TRUE(filter.Open(Path("bom.txt")));
        EXPECT_EQ(filter.GetRecCount(), c.rows.size());
        QVector<int> answers;
        EXPECT_EQ(Rows(filter, &answers), c.rows);
        QVector<int> expected;
        // The answers follow from the number of rows: three rows give 3, 2, 1 and then -1.
        for (int n = int(c.rows.size()); n > 0; --n)
            expected << n;
        expected << -1;
        EXPECT_EQ(answers, expected);
    }
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ZephorTest, MissingFiles)
{
    // No settings: the message with the full path, no file opened.
    Write("bom.txt", "!F X\n1\n");
    // The same filter serves the whole test, which also shows that it can open a file after
    // several refusals.
    zephor::CZephorFilter filter;
    EXPECT_FALSE(filter.Open(Path("bom.txt")));
    EXPECT_EQ(Boxes(), QStringList{"File not found: " + QDir::toNativeSeparators(Path("zephor.ini"))});
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "Zephor");
    EXPECT_EQ(filter.GetRecCount(), 0);
    QString row;
    EXPECT_EQ(filter.GetNextRec(row), -1);

    // A settings file stored as UTF-16 (with its byte order mark or without; the fuzzer's "\0M2"
    // is one to the reader): refused by its name and why, not read as a file without sections.
    for (const QByteArray& bytes : {QByteArray("\0M2\n", 4), QByteArray("\xFF\xFE[\0I\0n\0i\0t\0]\0\n\0", 16),
                                    QByteArray("[\0I\0n\0i\0t\0]\0\n\0", 14)}) {
        // Forgets the earlier messages, so the comparison below proves exactly one message for
        // this settings file.
        UI()->Reset();
        Write("zephor.ini", bytes);
        EXPECT_FALSE(filter.Open(Path("bom.txt")));
        EXPECT_EQ(Boxes(), QStringList{FormatStr(60500, QDir::toNativeSeparators(Path("zephor.ini")), _str(60997))});
        EXPECT_EQ(filter.GetNextRec(row), -1);
    }

    // No data file (or a folder): false without a message; the earlier file is closed.
    UI()->Reset();
    Write("zephor.ini", "[Init]\n");
    // Leaves one record unread on purpose: if the failed openings below kept this file, GetNextRec
    // would hand that record out instead of answering -1.
    ASSERT_TRUE(filter.Open(Path("bom.txt")));
    EXPECT_FALSE(filter.Open(Path("none.txt")));
    EXPECT_FALSE(filter.Open(Dir()));
    EXPECT_FALSE(filter.Open(QString()));
    EXPECT_EQ(filter.GetNextRec(row), -1);
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(ZephorTest, TheSampleFile)
{
    CopyFixture("zephor.ini");
    CopyFixture("records.txt");
    zephor::CZephorFilter filter;
    ASSERT_TRUE(filter.Open(Path("records.txt")));
    EXPECT_EQ(filter.GetRecCount(), 3);
    // The rows with Code 4711 carry M1 and M2 where the R200 row has W and H: the field names are
    // chosen for each record by its key.
    EXPECT_EQ(Rows(filter), (QStringList{
        Row({"Code", "4711", "Pos", "1", "Label", "P 1", "Comments", "", "Amount", "3", "M1", "500", "M2", "300", "Mat", "Steel"}),
        Row({"Code", "4711", "Pos", "2", "Label", "P 2", "Comments", "end cap", "Amount", "5", "M1", "400", "M2", "200", "Mat", "Stainless"}),
        Row({"Code", "R200", "Pos", "3", "Label", "P3", "Comments", "", "Amount", "1", "W", "", "H", "", "Mat", "Other"}),
    }));
}

// Zephor.so through the program's module wrapper: a copy of the module in the test's folder,
// which is the program folder for the duration.
TEST_F(ZephorTest, TheModuleExports)
{
    ASSERT_TRUE(QFile::copy(QDir(BinDir()).filePath("Zephor.so"), Path("Zephor.so")));
    CopyFixture("records.txt");
    {
        // The block destroys the first wrapper before the second loads the module again.
        CFilterDll dll;
        ASSERT_TRUE(dll.Load("Zephor.dll"));
        EXPECT_FALSE(dll.Open(Path("records.txt"), nullptr));
        // The message is raised inside the module, yet arrives in the test's own user interface.
        EXPECT_EQ(Boxes(), QStringList{"File not found: " + QDir::toNativeSeparators(Path("zephor.ini"))});
        QString row;
        EXPECT_EQ(dll.GetNextRec(row), -1);
        dll.Close();
    }
    // Copied only now, as the block above needs the settings to be missing.
    CopyFixture("zephor.ini");
    CFilterDll dll;
    // Loaded without an extension here and as Zephor.dll above; both names lead to Zephor.so.
    ASSERT_TRUE(dll.Load("Zephor"));
    ASSERT_TRUE(dll.Open(Path("records.txt"), nullptr));
    EXPECT_EQ(dll.GetRecCount(), 3);
    QString row;
    EXPECT_EQ(dll.GetNextRec(row), 3);
    EXPECT_EQ(row, Row({"Code", "4711", "Pos", "1", "Label", "P 1", "Comments", "", "Amount", "3", "M1", "500", "M2", "300", "Mat", "Steel"}));
    EXPECT_EQ(dll.GetNextRec(row), 2);
    EXPECT_EQ(dll.GetNextRec(row), 1);
    EXPECT_EQ(dll.GetNextRec(row), -1);
    EXPECT_EQ(row, "");
    dll.Close();
    // Close also lets go of the module, not just of the data file.
    EXPECT_FALSE(dll.IsLoaded());
}

} // namespace
