// Filters, field translation, rule expressions and the row builder of the import filters.
#include "ExchangeTestEnv.h"
#include "exchange/FieldTranslator.h"
#include "exchange/ImportFilter.h"
#include "exchange/TextImportFilter.h"
#include <QStringEncoder>

namespace {

// A source that reads nothing: the rules and the row builder on values the test assigns.
class CRuleSource : public CImportFilter {
public:
    using CImportFilter::CImportFilter;
    // It succeeds without looking at its arguments, though the tests here don't need it: they
    // assign values through Translator() and then call Expand or BuildRow directly.
    bool Open(const QString&, const QString&) override { return true; }
    // Answers 0 with an empty row, so a loop that reads while records are left ends at once.
    int ReadRow(QString& row) override
    {
        row.clear();
        return 0;
    }
};

// Each filter a test needs is written to the Filters and ImportFields tables and then named by its
// id, so the rules pass through the same tables that a stored filter uses.
class ImportFilter : public CExchangeTest {
protected:
    // A filter of these (Key, InternalField, Assignment) rows; its id.
    int AddFilter(const QVector<QStringList>& rows)
    {
        // One above the highest id in the table. coalesce covers an empty table, where max gives
        // null, so that the first id is 1. The row is inserted before the helper returns, so the
        // next call in the same test gets another id.
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 1, '')",
             {id, QString("F%1").arg(id), QString("F%1").arg(id)});
        // Rules are inserted in the order given, and the expected rows list their fields in that
        // order. Each list needs three entries, since r[2] is read unconditionally. Key is quoted
        // because it is an SQL keyword.
        for (const QStringList& r : rows)
            Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {id, r[0], r[1], r[2]});
        return id;
    }
    // Text 10007 holds several parts separated by semicolons. The first one is the field name
    // under which BuildRow reports an unknown part, so the expected rows take it from the texts
    // rather than spell it out.
    QString Remarks() const { return _str(10007).section(';', 0, 0); }
    // A part of the catalogue and its code.
    int KnownPart(QString* code = nullptr)
    {
        // The condition drops null codes as well as empty ones, because a comparison with null
        // does not hold. The sort makes the pick the same on every run.
        const CDbRows r = Catalog().Select("SELECT TeileID, AliasID FROM Teile WHERE AliasID <> '' ORDER BY TeileID LIMIT 1");
        if (code)
            *code = r.Value(0, 1).toString();
        return r.Value(0, 0).toInt();
    }
};

TEST_F(ImportFilter, NamesAreNormalisedAndValuesStoredByKind)
{
    // Umlauts and ß become two letters; blanks, slashes, backslashes and hyphens become
    // underscores; the name is trimmed, upper-cased and cut at the first @ or comma. Upper and
    // lower case must meet in one name, as the first two pairs show.
    for (auto [in, out] : {std::pair{"Länge/Breite-1", "LAENGE_BREITE_1"}, {"länge/breite-1", "LAENGE_BREITE_1"},
                           {"M1@x", "M1"}, {"M1,x", "M1"}, {" straße\\a b ", "STRASSE_A_B"}})
        EXPECT_EQ(CFieldTranslator::NormalizeName(QString::fromUtf8(in)), QString(out)) << in;

    CFieldTranslator t;
    // A name entered here keeps its value as text even if it looks like a number. Code is given
    // 12.5 just as L is, but comes back as the text 12.5, while L becomes a variable of the
    // evaluator. The name is matched after normalising: code, Code and CODE are one.
    t.AddDoNotTranslate("code");
    t.AddTranslation("Stahl verzinkt", "SV");
    t.Assign("L", "12.5");
    double v = 0;
    EXPECT_TRUE(t.Eval().GetVar("L", v));
    EXPECT_EQ(v, 12.5);
    t.Assign("Code", "12.5");
    EXPECT_EQ(t.TakeTextValue("CODE", false), "12.5");
    // Texts that start like a number but are not one as a whole, such as part codes and dates,
    // must come back unchanged. Cutting 4711-02 to 4711 or computing 4709 would name another part.
    for (const char* text : {"4711-02", "01.02.2003", "2.3.1"}) {
        t.Assign("N", text);
        EXPECT_EQ(t.TakeTextValue("n", true), QString(text)) << text;
    }
    // The value is matched without regard to case: the pair was added as "Stahl verzinkt", and
    // "stahl verzinkt" still gives SV.
    t.Assign("Mat", "stahl verzinkt");
    EXPECT_EQ(t.TakeTextValue("MAT", false), "SV");
    // A number the evaluator cannot name stays a text; nothing throws.
    t.Assign("1st", "3");
    EXPECT_EQ(t.TakeTextValue("1ST", false), "3");
    // Reset brings back the pairs as values.
    t.Reset();
    // MAT was assigned by a row and is gone after Reset, whereas the translation pair survives
    // under its normalised name STAHL_VERZINKT.
    EXPECT_FALSE(t.IsTextValue("MAT"));
    EXPECT_EQ(t.TakeTextValue("STAHL_VERZINKT", false), "SV");
}

TEST_F(ImportFilter, OperandsResolveToTheirValues)
{
    CFieldTranslator t;
    // Plain arithmetic is computed and rounded to two decimals, so 1/3 gives 0.33. 3000000000 lies
    // beyond a signed 32-bit integer and must not wrap. A leading ! takes the rest literally, so
    // !2*3 is not computed. Quotes are removed even if the closing one is absent, and an empty
    // operand succeeds as empty.
    const std::pair<const char*, const char*> cases[] = {
        {"2*3", "6"}, {"1/4", "0.25"}, {"1/3", "0.33"}, {"3000000000", "3000000000"}, {"!2*3", "2*3"},
        {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"", ""},
    };
    for (auto [in, out] : cases) {
        // ResolveValue writes its result over its argument, so each case works on a copy.
        QString s = in;
        EXPECT_TRUE(t.ResolveValue(s)) << in;
        EXPECT_EQ(s, QString(out)) << in;
    }
    // An expression that can't be computed returns false and leaves the argument as it was, so a
    // caller can still use the source text.
    QString bad = "2*(";
    EXPECT_FALSE(t.ResolveValue(bad));
    EXPECT_EQ(bad, "2*(");

    // Text values naming each other end at the first name seen again.
    t.Assign("A", "B");
    t.Assign("B", "A");
    // A leads to B and B back to A. The second sight of A ends the chain with A as the result,
    // where following the names further would not end.
    QString a = "A";
    EXPECT_TRUE(t.ResolveValue(a));
    EXPECT_EQ(a, "A");
    // A text then a number for one name: the text stays and wins.
    t.Assign("X", "abc");
    t.Assign("X", "5");
    QString x = "X";
    EXPECT_TRUE(t.ResolveValue(x));
    EXPECT_EQ(x, "abc");
    // The test goes by the number, not by the spelling, so 0.0 counts as zero.
    EXPECT_TRUE(t.IsEmptyOrZero("0.0"));
    EXPECT_FALSE(t.IsEmptyOrZero("x"));
}

TEST_F(ImportFilter, RuleExpressionsJoinChooseAndLookUp)
{
    // The expected id is read from the catalogue together with its description, so the VZ@aufmass
    // case does not depend on a fixed id.
    const CDbRows aufmass = Catalog().Select("SELECT AufmassID, Beschr_DEU FROM Aufmass ORDER BY Beschr_DEU");
    ASSERT_GT(aufmass.Count(), 0);
    const QString listText = aufmass.Value(0, 1).toString(), listId = aufmass.Value(0, 0).toString();

    QFile lookup(Path("lookup.txt"));
    ASSERT_TRUE(lookup.open(QIODevice::WriteOnly));
    // The comma parts the id from its text, and what follows a semicolon is dropped. The second
    // line therefore gives 7 and rot, while the comment line and the empty line give nothing.
    lookup.write("; comment line\n 7,rot ; red\n\n8,blau\n");
    lookup.close();

    // Under a list's own key, InternalField is the id and Assignment the text to be found. Both
    // are cut at the semicolon: "4;x" counts as 4 and "gelb ; yellow" as gelb.
    CRuleSource f(&Catalog(), AddFilter({{"RULES", "3", "grün"}, {"RULES", "4;x", "gelb ; yellow"}}));
    CFieldTranslator& t = f.Translator();
    t.Assign("B", "x");
    t.Assign("C", "y");
    t.Assign("L", "150");
    t.Assign("T", "r");
    t.Assign("VZ", listText);
    t.Assign("G", "gelb");
    t.Assign("F", "blau");
    t.Assign("Q", "nirgends");
    // & joins, ?: chooses, $ here matches r with R despite the case, and @ looks a text up in a
    // list and gives its id. The result of braces is resolved once more: {!L} gives the name L,
    // and that gives 150. A text that is not found, or a list name with a path, leaves the value
    // itself, such as nirgends or blau.
    const std::pair<QString, QString> cases[] = {
        {"B&C", "xy"},
        {"L>100?!long:!short", "long"},
        {"L>200?!long:!short", "short"},
        {"T$!R?1:2", "1"},
        {"Z?1:2", "2"},                 // an unknown name is no known value
        {"{!L}&C", "150y"},
        {"VZ@aufmass", listId},
        {"Q@aufmass", "nirgends"},
        {"G@RULES", "4"},
        {"F@lookup.txt", "8"},
        {"F@../lookup.txt", "blau"},
        {"F@/etc/passwd", "blau"},
        {"2*(", ""},
    };
    for (const auto& [expr, out] : cases)
        EXPECT_EQ(f.Expand(expr), out) << expr.toStdString();
    // Lists from the table end in a line break, while the one from the file below does not.
    EXPECT_EQ(f.GetRules("RULES"), QString::fromUtf8("3\tgrün\n4\tgelb\n"));
    EXPECT_EQ(f.GetRulesFromFile("lookup.txt"), "7\trot\n8\tblau");
    EXPECT_EQ(f.GetRulesFromFile("../lookup.txt"), "");
    // Deep nesting ends in a value, not in a crash.
    EXPECT_EQ(f.Expand(QString(5000, '{') + "B" + QString(5000, '}')), "");
}

TEST_F(ImportFilter, RowsCarryThePartIdAndTheirFields)
{
    QString code;
    const int part = KnownPart(&code);
    struct Case {
        const char* name;
        QVector<QStringList> rules;
        QString key;
        bool built;
        QString row;
    };
    const QVector<QStringList> base = {{"*", "KZ", "K"}, {"*", "Len", "L"}, {"*", "Note", "N"}};
    auto with = [&](QVector<QStringList> extra) {
        QVector<QStringList> r = base;
        r += extra;
        return r;
    };
    // An unknown part gets the id -2 and a remark naming the code. The row ends there: LEN and
    // NOTE are not written.
    const QString marked = QString("KZ\t-2\t%1\t%2: ").arg(Remarks(), _str(1203));
    // The "?" rule turns the key 4711 into 12, which Use Part IDs then takes as an id. Without
    // that switch a number is looked up as a code, so 99999 is unknown. The error message is
    // itself an expression and replaces the whole standard text: !bad&K with ABC gives BADABC.
    const QVector<Case> cases = {
        {"substituted part id", with({{"?", "12", "4711"}, {"parameter", "Use Part IDs", "1"}}), "4711", true, "KZ\t12\tLEN\t250\tNOTE\tx y z"},
        {"catalogue code", base, code, true, QString("KZ\t%1\tLEN\t250\tNOTE\tx y z").arg(part)},
        {"unknown code", base, "ABC", true, marked + "ABC"},
        {"unknown number", base, "99999", true, marked + "99999"},
        {"skip invalid", with({{"parameter", "Skip Invalid", "1"}}), "ABC", false, ""},
        {"skip invalid any text", with({{"parameter", "Skip Invalid", "yes"}}), "ABC", false, ""},
        {"error message", with({{"parameter", "Error Message", "!bad&K"}}), "ABC", true, QString("KZ\t-2\t%1\tBADABC").arg(Remarks())},
        {"other key field", {{"*", "Code", "K"}, {"*", "Len", "L"}, {"parameter", "Key Field", "code"}}, code, true, QString("CODE\t%1\tLEN\t250").arg(part)},
    };
    for (const Case& c : cases) {
        CRuleSource f(&Catalog(), AddFilter(c.rules));
        f.Translator().Reset();
        f.Translator().Assign("K", c.key);
        f.Translator().Assign("L", "250");
        // Tabs separate the fields of a built row, so a tab or line break inside a value has to
        // become a blank, or the fields after it would shift.
        f.Translator().Assign("N", "x\ty\nz");
        QString row;
        EXPECT_EQ(f.BuildRow(row), c.built) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
}

TEST_F(ImportFilter, EmptyRowsPassesAndSwitches)
{
    QString code;
    const int part = KnownPart(&code);
    // Empty values are written as two apostrophes; all empty or zero drops the row only with Skip Empty.
    for (auto [skip, built] : {std::pair{"1", false}, {"0", true}, {"no", false}}) {
        // K and E are not assigned: the empty key is written as 0 and A as two apostrophes. The
        // switch is off just for "0" here, so "no" drops the row as "1" does.
        CRuleSource f(&Catalog(), AddFilter({{"*", "KZ", "K"}, {"*", "A", "E"}, {"*", "B", "Z"}, {"parameter", "Skip Empty", skip}}));
        f.Translator().Assign("Z", "0");
        QString row;
        EXPECT_EQ(f.BuildRow(row), built) << skip;
        EXPECT_EQ(row, built ? "KZ\t0\tA\t''\tB\t0" : "") << skip;
    }
    // The key's own rules run second; without any, the "*" rules run again.
    {
        // The key's own rule adds M1 = 10*2 = 20 behind the fields of the "*" rules.
        CRuleSource f(&Catalog(), AddFilter({{"*", "KZ", "K"}, {code, "M1", "L*2"}}));
        f.Translator().Assign("K", code);
        f.Translator().Assign("L", "10");
        QString row;
        EXPECT_TRUE(f.BuildRow(row));
        EXPECT_EQ(row, QString("KZ\t%1\tM1\t20").arg(part));
    }
    {
        // These rules name no KZ, and A appears twice. The rows above, which have a key without
        // rules of its own, carry their fields once.
        CRuleSource f(&Catalog(), AddFilter({{"*", "A", "!a"}}));
        QString row;
        EXPECT_TRUE(f.BuildRow(row));
        EXPECT_EQ(row, "A\ta\tA\ta");
    }
    // "yes" counts as on where it is compared with "0", as off where it is read as a number.
    {
        CRuleSource f(&Catalog(), AddFilter({{"*", "KZ", "K"}, {"?", "12", "4711"}, {"parameter", "Use Part IDs", "yes"},
                                             {"parameter", "scale", "2.5"}}));
        f.Translator().Assign("K", "4711");
        QString row;
        EXPECT_TRUE(f.BuildRow(row));
        // "yes" read as a number leaves Use Part IDs off, so the substituted 12 is looked up as a
        // code and not found. The remark names 12, not the 4711 that was assigned.
        EXPECT_EQ(row, "KZ\t-2\t" + Remarks() + "\t" + _str(1203) + ": 12");
        EXPECT_EQ(f.Scale(), 2.5);
        // Scale applies to the floating-point value, 1.5*2.5 = 3.75, but not to the integer 7,
        // which would otherwise become 17.5.
        EXPECT_EQ(f.VariantToText(QVariant(1.5)), "3.750000");
        EXPECT_EQ(f.VariantToText(QVariant(qint32(7))), "7");
        EXPECT_EQ(f.VariantToText(QVariant(true)), "1");
        EXPECT_EQ(f.VariantToText(QVariant(QDate(2003, 2, 1))), "01.02.03");
        EXPECT_EQ(f.VariantToText(QVariant()), "");
    }
    // OEM rows are turned into the program's characters.
    {
        CRuleSource f(&Catalog(), AddFilter({{"*", "A", "X"}, {"parameter", "CharacterSet", "oem"}}));
        f.Translator().Assign("X", QString(QChar(0x201E)));   // byte 0x84 read as cp1252; cp850 says ä
        QString row;
        EXPECT_TRUE(f.BuildRow(row));
        EXPECT_EQ(row, QString("A\t") + QChar(0xE4) + QString("\tA\t") + QChar(0xE4));
    }
}

TEST_F(ImportFilter, ForeignJobRowsAreTranslatedByPosition)
{
    QString code;
    const int part = KnownPart(&code);
    const int id = AddFilter({{"parameter", "Foreign Symbols", "code,laenge"}, {"*", "KZ", "CODE"}, {"*", "M1", "LAENGE/10"}});
    CForeignJobFilter f(&Catalog(), id);
    EXPECT_EQ(f.Symbols(), QStringList({"CODE", "LAENGE"}));
    // The rows are handed in from outside through SetSymbolValue, so the filter has no count to
    // give and answers -1, as ReadRow does below.
    EXPECT_EQ(f.GetRecordCount(), -1);
    // Positions count from 1 in the order of Foreign Symbols. With two symbols, 0 and 3 lie
    // outside and are ignored.
    f.SetSymbolValue(1, code);
    f.SetSymbolValue(2, "2500");
    f.SetSymbolValue(3, "ignored");
    f.SetSymbolValue(0, "ignored");
    QString row;
    EXPECT_TRUE(f.BuildRow(row));
    EXPECT_EQ(row, QString("KZ\t%1\tM1\t250").arg(part));
    EXPECT_EQ(f.ReadRow(row), -1);
}

TEST_F(ImportFilter, TextFilesSplitNameAndReadTheirLines)
{
    struct Case {
        const char* name;
        QByteArray file;
        QVector<QStringList> params;
        const char* rule;
        QStringList rows;
    };
    const QByteArray longLine = QByteArray(2500, 'a');
    // The literal bars in the rules make empty columns visible: A;B;;D gives A|B||D. Without a
    // header the columns are F1, F2 and so on, or COL1 with the prefix from "3,COL". Values are
    // upper-cased unless Lower Case is set, which wins over Upper Case. A line before the header
    // still comes out as a row, here VORHER|1; the header itself does not.
    const QVector<Case> cases = {
        {"empty tokens", "A;B;;D\n", {{"Seperators", ";"}, {"Columns", "4"}}, "F1&!|&F2&!|&F3&!|&F4", {"A|B||D"}},
        {"quotes", "1,\"x,y\",3\n", {{"Match Quotes", "1"}, {"Columns", "3"}}, "F1&!|&F2&!|&F3", {"1|X,Y|3"}},
        {"lower case", "abc\n", {{"Columns", "1"}, {"Lower Case", "1"}, {"Upper Case", "1"}}, "F1", {"abc"}},
        {"header found", "vorher;1\r\nPos;Bez\r\n1;Rohr\r\n", {{"Seperators", ";"}, {"Search Line", "pos"}}, "POS&!|&BEZ", {"VORHER|1", "1|ROHR"}},
        {"named columns", "a,b,c\n", {{"Columns", "3,COL"}}, "COL3", {"C"}},
        {"skipped lines", "x\ny\nz\n", {{"Columns", "1"}, {"Skip Lines", "2"}}, "F1", {"Z"}},
        {"long line, no end", longLine + "\nlast", {{"Columns", "1"}}, "F1", {QString(2500, 'A'), "LAST"}},
        {"ANSI header", "L\xe4nge\n5\n", {{"Search Line", "L\xc3\xa4nge"}}, "LAENGE*2", {"10"}},
        {"UTF-8 with mark", "\xef\xbb\xbfL\xc3\xa4nge\n7\n", {{"Search Line", "laenge"}}, "LAENGE", {"7"}},
    };
    for (const Case& c : cases) {
        QVector<QStringList> rules = {{"*", "R", c.rule}};
        for (const QStringList& p : c.params)
            rules.append({"parameter", p[0], p[1]});
        QFile f(Path("liste.lst"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        CTextImportFilter source(&Catalog(), AddFilter(rules));
        ASSERT_TRUE(source.Open("liste", Path("liste.lst"))) << c.name;
        QStringList rows;
        // The guard ends the loop if the record count does not fall, so that a broken source fails
        // the comparison instead of hanging the test.
        for (int guard = 0; source.GetRecordCount() > 0 && guard < 100; ++guard) {
            QString row;
            source.ReadRow(row);
            if (!row.isEmpty())
                rows << row.section('\t', 1, 1);   // no key rule: the "*" rules ran twice
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // Files that give no rows say why.
    QFile f(Path("kurz.lst"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a\nb\nc\n");
    f.close();
    QString error;
    // Five lines are to be skipped in a file of three, and the message names the file and the 5. A
    // header that is not found is reported by its normalised name, POS for Pos.
    CTextImportFilter shortFile(&Catalog(), AddFilter({{"parameter", "Skip Lines", "5"}, {"parameter", "Columns", "1"}}));
    EXPECT_FALSE(shortFile.Open("kurz", Path("kurz.lst")));
    EXPECT_TRUE(shortFile.GetError(error));
    EXPECT_EQ(error, FormatStr(60501, Path("kurz.lst"), 5));
    CTextImportFilter noNames(&Catalog(), AddFilter({{"parameter", "Search Line", "Pos"}}));
    EXPECT_FALSE(noNames.Open("kurz", Path("kurz.lst")));
    EXPECT_TRUE(noNames.GetError(error));
    EXPECT_EQ(error, FormatStr(60502, "POS", Path("kurz.lst")));
    CTextImportFilter missing(&Catalog(), AddFilter({{"parameter", "Columns", "1"}}));
    EXPECT_FALSE(missing.Open("fehlt", Path("fehlt.lst")));
    EXPECT_TRUE(missing.GetError(error));
    // A file of UTF-16 or UTF-32 text, with or without its byte-order mark, little or big endian,
    // names the file and its own encoding.
    const auto wideText = [](const char* encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(QStringLiteral("Pos\n1\n")));
    };
    // (UTF-32 without a mark is refused at its first zero byte: 61010, which names both.)
    const struct { const char* encoding; bool mark; int words; } wideCases[] = {
        {"UTF-16LE", true, 60997}, {"UTF-16LE", false, 60997}, {"UTF-16BE", true, 60997}, {"UTF-16BE", false, 60997},
        {"UTF-32LE", true, 61072}, {"UTF-32BE", true, 61072}, {"UTF-32LE", false, 0}, {"UTF-32BE", false, 0},
    };
    for (const auto& k : wideCases) {
        QFile wide(Path("wide.lst"));
        ASSERT_TRUE(wide.open(QIODevice::WriteOnly | QIODevice::Truncate));
        wide.write(wideText(k.encoding, k.mark));
        wide.close();
        CTextImportFilter source(&Catalog(), AddFilter({{"parameter", "Columns", "1"}}));
        EXPECT_FALSE(source.Open("wide", Path("wide.lst"))) << k.encoding << k.mark;
        EXPECT_TRUE(source.GetError(error));
        // A words value of 0 selects the message 61010; the others are the numbers of the
        // encoding's own text, set into message 60500.
        EXPECT_EQ(error, k.words ? FormatStr(60500, Path("wide.lst"), _str(k.words)) : FormatStr(61010, Path("wide.lst"), "1"))
            << k.encoding << ' ' << k.mark;
    }
}

} // namespace
