// Text macros: the language's cases as a table, the decisions that make values inert and formats
// safe, the program context they read, the demo catalogue, and the jobs database read-only.
#include "PrintTest.h"
#include "catalog/CatalogFixture.h"
#include "common/TestEnv.h"

#include "host/DateField.h"
#include "host/Globals.h"
#include "host/PrintRun.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "script/Eval.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include "script/TextMacros.h"

#include <QTest>

namespace {

// A context a test fills in.
class CScriptedContext : public CMacroContext {
public:
    // The optionals start unset, the state of a program without a document or catalogue bar.
    // TheProgramContext shows what the macros print then: JJJ for the job, SSS for the sheet and ?
    // for the comment and the label. Row -1 prints as it is, and shop 0 prints PPP.
    std::optional<QString> job, sheet, comment, label;
    int row = -1, reportType = 0, shop = 0;
    // A fixed Tuesday afternoon, so that date texts can be compared literally, for instance day
    // 065 of the year (31 + 29 + 5).
    QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));

    std::optional<QString> JobTitle() const override { return job; }
    std::optional<QString> SheetTitle() const override { return sheet; }
    int CurrentRow() const override { return row; }
    std::optional<QString> CurrentComment() const override { return comment; }
    int ReportType() const override { return reportType; }
    int ShopNo() const override { return shop; }
    std::optional<QString> CatalogLabel() const override { return label; }
    QDateTime Now() const override { return now; }
};

// What the callbacks answer: name -> value; everything else falls through to the built-ins.
QHash<QString, QString> g_answers;
// Names are looked up exactly as given and the argument text is ignored. On a miss value stays
// untouched.
bool Answer(const QString& name, const QString&, QString& value)
{
    const auto it = g_answers.constFind(name);
    if (it == g_answers.constEnd())
        return false;
    value = *it;
    return true;
}
// Throws from within the expansion for one name only. Other names return false, so built-ins such
// as &left still work around it.
bool Boom(const QString& name, const QString&, QString&)
{
    if (name == QLatin1String("boom"))
        throw CScriptError(QStringLiteral("boom"));
    return false;
}

// ExpandMacroText rewrites its argument in place, so the work is done on a copy and the caller's
// text stays usable.
QString Expand(const QString& text, MACRO_CALLBACK callback = &Answer)
{
    QString t = text;
    ExpandMacroText(t, callback);
    return t;
}

// Context, callback answers and print run are global state, so the fixture sets them afresh around
// each test.
class TextMacros : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        // Only the address is handed over: what a test later assigns to context is seen by the
        // next Expand.
        SetMacroContext(&context);
        g_answers.clear();
        ResetPrintRun();
    }
    void TearDown() override
    {
        // Unregistered here because context dies with the fixture, and the global pointer would
        // otherwise dangle into the next test.
        SetMacroContext(nullptr);
        g_answers.clear();
        ResetPrintRun();
        CTestEnv::TearDown();
    }
    CScriptedContext context;
};

struct Case {
    const char* text;
    const char* expected;
};

// N is deduced from the array, so rows can be added without a count. Both texts are read as UTF-8
// because some rows hold umlauts, and a failing row prints its macro text.
template<size_t N>
void ExpectExpansions(const Case (&cases)[N])
{
    for (const Case& c : cases)
        EXPECT_EQ(Expand(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

} // namespace

// Conventions the table fixes: "?" marks a call that cannot be answered, such as &left with one
// argument, while an empty result is a valid answer. &mid counts from 0 and a count of 0 takes the
// rest; &switch and &letter count from 1. &wrap joins its lines with '^', and its third argument
// caps their number.
TEST_F(TextMacros, TheLanguage)
{
    context.label = QStringLiteral("KR 100");
    // The outer quotes of an answer are dropped but the blanks inside them stay: the row expects "
    // x ".
    g_answers.insert(QStringLiteral("quoted"), QStringLiteral("\"  x \""));
    g_answers.insert(QStringLiteral("self"), QStringLiteral("&self"));
    // page is also a built-in. The row "[&page]" gives "[&pages]", so the callback is asked first
    // and its answer is not expanded in turn.
    g_answers.insert(QStringLiteral("page"), QStringLiteral("&pages"));
    const Case cases[] = {
        {"&left(3,abcdef)", "abc"},
        {"&left(abcdef)", "?"},
        {"&right(2,abcdef)", "ef"},
        {"&mid(1,2,abcdef)", "bc"},
        {"&mid(2,0,abcdef)", "cdef"},
        {"&letter(2)", "B"},
        {"&eval(2/3,.2)", "0.67"},
        {"&dec(x)", ""},
        {"&dec(7/2)", "4"},
        {"&eval(max(1,2)*1.5,6.1)", "3.0"},   // the value is trimmed: a width pads nothing
        {"&if(,yes,no)", "no"},
        {"&if(0,yes,no)", "no"},
        {"&if(abc,yes,no)", "yes"},
        {"&if(1;\"a,b\";c)", "a,b"},
        {"&switch(2,a,b,c)", "b"},
        {"&switch(4,a,b,c)", ""},
        {"&switch(0,a,b)", ""},
        {"&xlat(B,a\\x,b\\y)", "y"},
        {"&xlat(,a\\x)", ""},
        {"&wrap(aaaa bbbb cccc dddd eeee,10)", "aaaa bbbb^cccc dddd^eeee"},
        {"&wrap(aaaa bbbb cccc dddd eeee,10,2)", "aaaa bbbb^cccc dddd"},
        {"&wrap(aaaa)", ""},
        // A first word as long as the width stays on the first line (no leading '^').
        {"&wrap(abcdefghijkl x,10)", "abcdefghij^x"},
        {"&label;x", "KR 100x"},
        {"&label.x", "KR 100x"},
        {"&label text", "KR 100 text"},
        {"R&D", "R"},
        {"&left(3,abc", "?"},
        {"&quoted", "  x "},
        {"a\\nb", "a\nb"},
        {"&upper(a\\nb)", "A\nB"},
        {"&same(Abc,aBC)", "0"},
        {"&same(a,b)", "-1"},
        {"&same(x)", "?"},
        {"&empty(,second)", "second"},
        {"&empty(first,second)", "first"},
        {"&lgt(abcd)", "4"},
        {"&lower(ÄB)", "äb"},
        {"&num(3*4)", "3*4"},
        {"&num(3*)", ""},
        {"&version", "Kestrin-3D 1.109"},
        {"&upper(&left(2,&lower(ABCD)))", "AB"},
        {"&", ""},
        // Values go in as they are: never scanned again, so nothing loops.
        {"&self", "&self"},
        {"[&page]", "[&pages]"},
    };
    ExpectExpansions(cases);
}

// Macro syntax counts in the text being expanded, not in the values put into it. As text "R&D"
// shrinks to "R", because &D is an unknown macro; as the value of &comment it stays whole.
TEST_F(TextMacros, DecisionsKeepValuesInertAndFormatsSafe)
{
    context.job = QStringLiteral("Hall 4");
    context.sheet = QStringLiteral("Ground floor");
    context.row = 3;
    context.comment = QStringLiteral("R&D");
    EXPECT_EQ(Expand("&comment"), "R&D");
    context.comment = QStringLiteral("&comment");
    EXPECT_EQ(Expand("&comment"), "&comment");
    // The value holds a backslash followed by n, which would become a line break if it stood in
    // the text. It must survive both directly and as the argument of &upper.
    g_answers.insert(QStringLiteral("rates"), QStringLiteral("C:\\new\\rates"));
    EXPECT_EQ(Expand("&rates"), "C:\\new\\rates");
    EXPECT_EQ(Expand("&upper(&rates)"), "C:\\NEW\\RATES");

    // A format passes only in a numeric form such as .4 or 8.3; conversion letters, '%' and
    // three-digit widths or precisions give "?". Out-of-range numbers are bounded: &letter takes 1
    // to 26, negative counts give nothing in &left and &right, and a negative start and count in
    // &mid give the whole text.
    const Case cases[] = {
        {"&dec(1,s)", "?"},
        {"&dec(1,n)", "?"},
        {"&dec(1,%n)", "?"},
        {"&dec(1,123)", "?"},
        {"&dec(1,.123)", "?"},
        {"&dec(1/3,.4)", "0.3333"},
        {"&dec(1/3,8.3)", "0.333"},
        {"&wrap(abcdefghijkl x,10)", "abcdefghij^x"},
        {"&wrap(aaaa bbbb,3,1)", "aaa"},
        {"&wrap(abc,-4)", ""},
        {"&letter(0)", "?"},
        {"&letter(27)", "?"},
        {"&left(-2,abc)", ""},
        {"&right(-2,abc)", ""},
        {"&mid(-1,-5,abc)", "abc"},
    };
    ExpectExpansions(cases);
}

TEST_F(TextMacros, FailuresOfTheWholeText)
{
    // A script error anywhere replaces the whole text with its message.
    EXPECT_EQ(Expand("a &boom b &left(1,xy)", &Boom), "boom");
    // The error also passes through an enclosing macro: &upper does not turn it into "BOOM".
    EXPECT_EQ(Expand("&upper(&boom)", &Boom), "boom");
    // Arguments nested beyond reason end as one message, not a crash.
    QString deep;
    // The parentheses are balanced, 500 opened and 500 closed, so the depth is the only thing
    // wrong with this text.
    for (int i = 0; i < 500; ++i)
        deep += "&upper(";
    EXPECT_EQ(Expand(deep + "x" + QString(500, ')')), "Text macros nested too deeply.");
}

TEST_F(TextMacros, TheProgramContext)
{
    // No document, no run, no catalogue bar.
    EXPECT_EQ(Expand("&job|&sheet|&row|&comment|&shop|&label|&reporttype"), "JJJ|SSS|-1|?|PPP|?|0");
    context.job = QStringLiteral("Hall 4");
    context.sheet = QStringLiteral("Ground floor");
    context.row = 3;
    context.comment = QStringLiteral("check seams");
    context.reportType = 2;
    context.shop = 4711;
    context.label = QStringLiteral("BG 400x300");
    // &comments is read here where the first check used &comment: both names give the current
    // comment.
    EXPECT_EQ(Expand("&job|&sheet|&row|&comments|&shop|&label|&reporttype"),
              "Hall 4|Ground floor|3|check seams|4711|BG 400x300|2");
    // Page numbers come from these globals of the print run and not from the context.
    g_nPrintPage = 4;
    g_nPrintPages = 5;
    EXPECT_EQ(Expand("Page &page of &pages"), "Page 4 of 5");
}

TEST_F(TextMacros, DatesInTheProfileLanguage)
{
    // 1033 is English (United States) and 1031 German (Germany). The setting is changed between
    // expansions and must take effect on the next one.
    WriteProfileInt("Settings", "Language", 1033);
    EXPECT_EQ(Expand("&today($d-$b-$Y)"), "05-Mar-2024");
    // An unknown letter after '$' stays as written, while "$$" below gives a single '$'.
    EXPECT_EQ(Expand("&today($q)"), "$q");
    EXPECT_EQ(Expand("&today($H:$M:$S $p $$ $j $w $y)"), "14:07:09 PM $ 065 2 24");
    EXPECT_EQ(Expand("&date(24.12.23,$A $d $B $Y)"), "Sunday 24 December 2023");
    EXPECT_EQ(Expand("&date(2023-12-24,$m/$d)"), "12/24");
    EXPECT_EQ(Expand("&date(no date,$d)"), "?");
    WriteProfileInt("Settings", "Language", 1031);
    EXPECT_EQ(Expand("&today($A $d. $B)"), "Dienstag 05. März");
    // Without a format the result is the locale's short form of date and time together.
    EXPECT_EQ(Expand("&today"), QLocale(QLocale::German, QLocale::Germany).toString(context.now, QLocale::ShortFormat));
}

// A two-digit year reads as the date field takes it when it is typed: the year of that ending
// nearest to this one, the later of two as near; in day.month.year (the database's text form) and
// in the language's own order, in English and German.
TEST_F(TextMacros, ATwoDigitYearReadsAsTheDateFieldTakesIt)
{
    // The date field is given no context, so the macros are put on the real clock too; with the
    // fixed 2024 date the two could choose different centuries.
    context.now = QDateTime::currentDateTime();
    const int year = context.now.date().year();
    // Keeps the leading zero: 2005 becomes "05", not "5".
    const auto yy = [](int y) { return QStringLiteral("%1").arg(y % 100, 2, 10, QLatin1Char('0')); };
    const QString lang = g_sLang;
    // Seen from 2024: 2073 and 1975 are 49 years off and read back as themselves. 2074 is as far
    // as 1974, and the later one wins. 2075 is 51 years off, so "75" reads as 1975; that is the
    // one case where expected differs from to.
    for (const int to : {year + 49, year - 49, year + 50, year + 51, year - 1}) {
        SCOPED_TRACE(to);
        const int expected = to == year + 51 ? year - 49 : to;
        for (const char* lng : {"ENU", "DEU"}) {
            SCOPED_TRACE(lng);
            const bool english = QByteArray(lng) == "ENU";
            WriteProfileInt("Settings", "Language", english ? 1033 : 1031);
            g_sLang = QString::fromLatin1(lng);
            // Both spellings mean 1 February: month first in English, day first in German. Day and
            // month differ so that a swapped order shows up.
            const QString typed = english ? "2/1/" + yy(to) : "1.2." + yy(to);
            // The dotted form is day.month.year in both languages, also where the language's own
            // order is month first.
            EXPECT_EQ(Expand(QStringLiteral("&date(1.2.%1,$Y)").arg(yy(to))), QString::number(expected));
            EXPECT_EQ(Expand(QStringLiteral("&date(%1,$Y-$m-$d)").arg(typed)), QStringLiteral("%1-02-01").arg(expected));
            // The date field, typed into with the keys.
            CDateField field;
            QTest::keyClicks(&field, typed);
            QDate date;
            QString why;
            ASSERT_TRUE(field.ReadDate(&date, &why)) << why.toStdString();
            EXPECT_EQ(date, QDate(expected, 2, 1));
        }
    }
    g_sLang = lang;
}

// The catalogue and the jobs database of the demo sandbox.
class TextMacrosDemo : public CCatalogTest {
protected:
    // The demo catalogue is opened after the base fixture is set up; the macros here read from it
    // as well as from the context.
    void SetUp() override
    {
        CCatalogTest::SetUp();
        SetMacroContext(&context);
        ASSERT_TRUE(OpenDemo());
    }
    void TearDown() override
    {
        SetMacroContext(nullptr);
        // The expander is global like the context, and DollarOfScriptTextsIsTheLabel installs one.
        SetTextMacroExpander(nullptr);
        CCatalogTest::TearDown();
    }
    CScriptedContext context;
};

TEST_F(TextMacrosDemo, CatalogueValues)
{
    EXPECT_EQ(Expand("&catalog(Catalog Name)"), "RiduVez Lüftungskanäle");
    EXPECT_EQ(Expand("&currency"), "€");
    EXPECT_EQ(Expand("&currency(12.5)"), GetCatalog().FormatCurrency(12.5));
    EXPECT_EQ(Expand("&currency(x+)"), "?");
    // An expression over a catalogue variable is evaluated: Grundpreis is 24.5 here, so twice that
    // gives 49. An unknown name gives "?".
    EXPECT_EQ(Expand("&global(Grundpreis*2)"), "49");
    EXPECT_EQ(Expand("&global(Nichtda)"), "?");
    EXPECT_EQ(Expand("&Teile+(1)"), "Kanal gerade");
    // An index below the list is an error and gives "?", while one past its end, as 999 below, is
    // just empty.
    EXPECT_EQ(Expand("&Teile+(-1)"), "?");
    EXPECT_EQ(Expand("&Teile+(999)"), "");
    // Umlauts belong to macro names and reach the choice lists.
    EXPECT_EQ(Expand("&Zubehör(1)"), "EW");
}

TEST_F(TextMacrosDemo, AnEvaluatorOfTheCallerIsSeen)
{
    CEval eval;
    // B exists only in this evaluator, so the result shows that it was used: 500/2 with one
    // decimal is 250.0, and B-500 is 0, which makes &if take its last argument.
    eval.SetVar("B", 500);
    QString text = "&eval(B/2,.1) &if(B-500,big,exact)";
    ExpandMacroTextEx(text, nullptr, &eval);
    EXPECT_EQ(text, "250.0 exact");
}

TEST_F(TextMacrosDemo, DollarOfScriptTextsIsTheLabel)
{
    context.label = QStringLiteral("KG 500x300");
    InstallTextMacros();
    CScriptEngine engine;
    QString seen;
    // The lambda captures nothing and reaches seen through the user pointer. It returns 1 only for
    // the probe command, whose parameter it has expanded.
    engine.SetCallback([](void* user, CScriptEngine* e) {
        if (e->GetCommand() != 0x9000)
            return 0;
        *static_cast<QString*>(user) = e->ExpandParam(0);
        return 1;
    }, &seen);
    engine.AddCommand(0x9000, "probe");
    engine.Load("probe \"Part $ &upper(ok)\"");
    engine.RunMacro(QString(), true);
    EXPECT_EQ(seen, "Part KG 500x300 OK");
}

TEST_F(TextMacrosDemo, JobsAndProductionDatabasesReadOnly)
{
    {
        // The inner block closes this writing connection before the macros open the same database.
        CDbConnection jobs;
        jobs.Open(Path("Jobs.mdb"));
        jobs.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (7, 'Hall 7')");
        jobs.Execute("INSERT INTO Jobs (JobID, Job_Title) VALUES (8, 'Hall 8')");
    }
    EXPECT_EQ(Expand("&jobs(Jobs,Job_Title,JobID=7)"), "Hall 7");
    // Names match without regard to case, and macros inside the condition are expanded first:
    // &left(1,8x) gives 8, so job 8 is found.
    EXPECT_EQ(Expand("&jobs(jobs,job_title,JobID=&left(1,8x))"), "Hall 8");
    // Database failures come back as the macro's text, so a printed page shows the reason in place
    // of the value.
    EXPECT_EQ(Expand("&jobs(Jobs,Nope)"), "Column 'Nope' not found.");
    EXPECT_EQ(Expand("&jobs(Nope,X)"), "Table 'Nope' not found.");
    EXPECT_EQ(Expand("&jobs(Jobs,Job_Title,JobID=99)"), "No current record.");
    const QString injected = Expand("&jobs(Jobs,Job_Title,1=1; DELETE FROM Jobs)");
    EXPECT_FALSE(injected.isEmpty());
    EXPECT_EQ(injected, "Only one statement can be run at a time.");
    // The wording of this refusal is left open; what counts is that no job title comes back and
    // that both rows are still there in the count below.
    const QString written = Expand("&jobs(Jobs,Job_Title,JobID IN (SELECT 1 FROM (DELETE FROM Jobs)))");
    EXPECT_NE(written, "Hall 7");
    CDbConnection check;
    check.Open(Path("Jobs.mdb"), true);
    EXPECT_EQ(check.SelectValue("SELECT COUNT(*) FROM Jobs").toInt(), 2);
    EXPECT_EQ(Expand("&prod(Parts_Data,ShopNo)"), "No current record.");
    // The condition comes with the catalogue: what would reach another file or tell where the
    // files lie is refused and named, as a definition's query is.
    const struct {
        const char* macro;
        const char* condition;
        const char* refused;
    } refusals[] = {
        {"jobs", "JobID IN (SELECT 1 FROM pragma_database_list)", "PRAGMA database_list"},
        {"prod", "load_extension('/tmp/nothing.so') IS NULL", "load_extension"},
    };
    for (const auto& r : refusals) {
        const QString table = QString(r.macro) == "jobs" ? "Jobs" : "Parts_Data";
        const QString column = QString(r.macro) == "jobs" ? "Job_Title" : "ShopNo";
        // Rebuilds the statement the macro is expected to run, quotes included, because the
        // refusal quotes an excerpt of it. A change in how the macro composes its SQL has to be
        // followed here.
        const QString sql = QString("SELECT \"%1\" FROM \"%2\" WHERE %3").arg(column, table, r.condition);
        EXPECT_EQ(Expand(QString("&%1(%2,%3,%4)").arg(r.macro, table, column, r.condition)),
                  FormatStr(60967, r.macro, Excerpt(sql), r.refused));
    }
}
