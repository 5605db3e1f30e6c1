// Compiled statements against the text they came from: a statement run from the evaluator's
// cache, from a kept compiled form and after the variables changed gives what the statement
// parsed afresh gives (the evaluator with its cache off), value bits, error texts and variables.
#include "ScriptTestSupport.h"
#include "../support/RandomTexts.h"
#include "platform/Numbers.h"
#include "platform/Tokenizer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// What a statement did: its value to the bit, or its error text.
QString Result(CEval& eval, const QString& statement, int mode, CEval::CCompiledRef* keep = nullptr)
{
    // Mode 1 goes through EvaluateInt, mode 2 through Execute and the rest through Evaluate. The
    // prefixes "int", "done", "value" and "error" keep the kinds of outcome apart, so an evaluator
    // that fails cannot match one that returns a number.
    try {
        if (mode == 1) {
            // The start value -7 makes a call that returns without writing its result show up in
            // the text, unless the other evaluator does the same.
            int n = -7;
            eval.EvaluateInt(statement, n, keep);
            return QStringLiteral("int %1").arg(n);
        }
        if (mode == 2) {
            eval.Execute(statement, keep);
            return QStringLiteral("done");
        }
        double v = -7;
        eval.Evaluate(statement, v, keep);
        // The bits go into the text because == on doubles is the wrong test here: 0.0 and -0.0
        // compare equal but print as 0000000000000000 and 8000000000000000, while a NaN never
        // equals itself though its bits can agree.
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return QStringLiteral("value %1").arg(bits, 16, 16, QLatin1Char('0'));
    } catch (const CScriptError& e) {
        return QStringLiteral("error ") + e.m_sError + QStringLiteral(" line %1").arg(e.m_nLine);
    }
}

// The variables of two evaluators, to the bit; empty when they are the same.
QString TableDifference(const CEval& a, const CEval& b)
{
    const QHash<QString, double>& ta = a.GetTable();
    const QHash<QString, double>& tb = b.GetTable();
    // Sizes come first because the loop below walks only a's table. With equal sizes, finding all
    // of a's names in b proves that b has no extra ones.
    if (ta.size() != tb.size() || a.GetCount() != b.GetCount())
        return QStringLiteral("%1 variables against %2").arg(ta.size()).arg(tb.size());
    for (auto it = ta.constBegin(); it != ta.constEnd(); ++it) {
        const auto other = tb.constFind(it.key());
        if (other == tb.constEnd())
            return it.key() + QStringLiteral(" missing");
        // Compared as bytes, so two NaNs with the same bits count as equal, and a zero that
        // changed its sign counts as a difference.
        if (std::memcmp(&it.value(), &other.value(), sizeof(double)) != 0)
            return it.key() + QStringLiteral(" differs");
    }
    return QString();
}

// The result and the variables afterwards, as one text for the comparisons.
QString Outcome(CEval& eval, const QString& statement, int mode, CEval::CCompiledRef* keep = nullptr)
{
    // The statement has to run before the table is read, since an assignment in it changes the
    // variables that are listed below.
    const QString result = Result(eval, statement, mode, keep);
    const QHash<QString, double>& table = eval.GetTable();
    QStringList vars;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        quint64 bits;
        const double v = it.value();
        std::memcpy(&bits, &v, sizeof bits);
        vars << it.key() + QStringLiteral("=%1").arg(bits, 16, 16, QLatin1Char('0'));
    }
    // QHash promises no order, so two tables with the same contents may list them differently.
    // Sorting makes the texts comparable.
    vars.sort();
    return result + QStringLiteral(" | ") + vars.join(u' ') + QStringLiteral(" | %1").arg(eval.GetCount());
}

// Two evaluators fed the same calls: one compiles its statements, the other parses them afresh.
struct CPair {
    CEval cached, reference;
    CPair() { reference.SetStatementCache(false); }
    // Calls f on both evaluators, the cached one first. Whatever f passes on must be the same both
    // times, so random values are drawn before the call and captured; drawn inside f, they would
    // differ and the pair would drift apart.
    template <class F> void Both(F f)
    {
        f(cached);
        f(reference);
    }
    void Start()
    {
        // Sets variables without clearing first, so names created by a statement survive it. NaN,
        // infinity and -0.0 are here because they only show their differences in a bitwise
        // comparison. i and a3 serve the array names such as A@I.
        Both([](CEval& e) {
            e.SetVar("v", 0.1234567);
            e.SetVar("big", 4.0e12 + 0.25);
            e.SetVar("n", std::numeric_limits<double>::quiet_NaN());
            e.SetVar("inf", std::numeric_limits<double>::infinity());
            e.SetVar("i", 3);
            e.SetVar("a3", 2.5);
            e.SetVar("m1", 500);
            e.SetVar("m2", 300);
            e.SetVar("m3", 1000);
            e.SetVar("z", -0.0);
        });
    }
};

// No expected results stand here: the reference evaluator supplies them, so a new entry needs only
// its text, and the group headings are for the reader. An entry may succeed in one mode and fail
// in another; 3000000000, for example, is an ordinary double but lies above the largest 32-bit
// int, 2147483647. The texts are UTF-8 because of the Ä.
const char* const kStatements[] = {
    // values and precedence
    "1+2*3", "(1+2)*3", "2^3^2", "-2^2", "2*-3", "2--3", "-(-3)", "+3", "!0+1", "!0&1", "!(0)|0", "3>2==1",
    "1<=1", "2!=2", "2>=3", "1<2", "2#2", "1?1", "1&0|1", "0|0", "1/3", "2/3*3", "1/128", "3/128", "-1/128",
    "0.1234567", "v", "v+0", "-v", "0.0000004+0", "123456789012", "big*1", "z", "z*1", "-z", "0*-1",
    "sin(30)", "SIN(30)", "cos(60)", "tan(45)", "asin(0.5)", "acos(0.5)", "atn(1)", "angle(1,0)", "angle(0,-1)",
    "iif(0,1,2)", "iif(-0.1,1,2)", "in(5,1,5)", "in(0.9,1,5)", "int(-2.7)", "int(2.7)", "frac(-2.5)",
    "abs(-4.5)", "log(1000)", "sqr(16)", "min(3,4)", "max(3,4)", "min4(4,2,3,5)", "max4(4,2,7,5)",
    "max(min(1,2),abs(-3))", "2*PI", "PI", "", "   ", "1 + 2", "1\t+2", "0.5", ".5+1", "7/0>1",
    "iif(0==0,0,7/0)", "min(7/0,3)", "iif(1,2,sqr(-1))", "(7/0)==(7/0)", "in(7/0,0,1)",
    "abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(-1))))))))))", "2*(m1+m2)*m3/1000000",
    "in(M1,100,2000)&in(M2,100,2000)&M3<=3000", "sin(v)*m1+cos(v)*m1", "1.5*1.5*1.5*1.5", "2.5+0.0000005",
    // assignments and array names
    "a = b = 3", "x = 1 2", "A@I = 5", "A@I + 1", "a@3", "a@j", "abc = 1", "ABC", "y = 1/3", "w = 2 * 4",
    "k = 2.5", "c = 1 != 2", "q@i = q@i", "_u = 7", "t = t", "v = v * 2", "m1 = m1 + 1", "Ä = 1",
    // failures
    "x = y + 1", "y + undefined1 + undefined2", "--3", "-+3", "1+", "*2", "()", "sin (30)", "sin", "max(1,2,3)",
    "max(1)", "1,2", "max(,2)", "(1!2)", "=5", "1$2", "1!2", "n+1", "inf*0", "-inf", "1.2.3", ".", "x = 1e5",
    "1 2", "2x", "2(3)", "(1+2", "1+2)", "y+(1+2", "(y+1", "1abc = 5", "x=7/0", "0/0", "(7/0)*0", "-(1/0)",
    "int(7/0)", "max(7/0,3)", "sqr(-1)", "log(0)", "10^400", "int(3000000000)", "frac(-3000000000)",
    "iif(1,2,int(sqr(-1)))", "3000000000", "x = 2147483647.5", "2147483647", "-2147483648", "2.5", "-2.5",
    "abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(1)))))))))))", "min(,)", "max(1,)", "in(1,2", "n = n",
    "nothing = n", "1 + n + y", "y + n", ")", "(", ",", "!", "-", "1?", "=", "a==", "==1", "1<=>2",
    // more values waiting on the stack than a short statement has
    "1+(2+(3+(4+(5+(6+(7+(8+(9+(10+(11+(12+(13+(14+(15+(16+(17+(18+(19+(20+(21+(22+(23+(24+(25+(26+(27+(28+(29+(30+(31+(32+(33+(34+(35+(36+(37+(38+(39+(40+v)))))))))))))))))))))))))))))))))))))))",
};

} // namespace

class CEvalCacheTest : public CLocaleScriptTest {};

// Each statement fresh, again (compiled), again, then after the variables changed under it.
TEST_P(CEvalCacheTest, TableOfStatementsAsParsedAfresh)
{
    for (const char* text : kStatements) {
        const QString statement = QString::fromUtf8(text);
        for (int mode = 0; mode < 3; ++mode) {
            // A new pair for each mode, so the first check meets a cache that has not seen the
            // statement, and assignments made in the previous mode do not carry over.
            CPair p;
            p.Start();
            // Lives outside the lambdas so that one compiled form passes through all the checkKept
            // steps: it starts empty, and the later steps hand the same object back after the
            // variables have changed.
            CEval::CCompiledRef kept;
            // The reference runs once for each cached run, because statements can change their own
            // input: executing "m1 = m1 + 1" takes m1 from 500 to 501, then 502, and both sides
            // must take the same steps. A failing ASSERT leaves only the lambda, so the later
            // steps still run; the step name in the message tells them apart.
            const auto check = [&](const char* step) {
                const QString reference = Outcome(p.reference, statement, mode);
                ASSERT_EQ(Outcome(p.cached, statement, mode).toStdString(), reference.toStdString())
                    << text << " mode " << mode << " " << step;
            };
            const auto checkKept = [&](const char* step) {
                // A kept compiled form on its own evaluator, and the reference run again alike.
                const QString reference = Outcome(p.reference, statement, mode);
                ASSERT_EQ(Outcome(p.cached, statement, mode, &kept).toStdString(), reference.toStdString())
                    << text << " mode " << mode << " kept " << step;
            };
            check("first");
            check("second");
            check("third");
            checkKept("first");
            checkKept("second");
            p.Both([](CEval& e) { e.SetVar("v", -1.5); e.SetVar("m1", 2500); e.SetVar("i", 4); });
            check("after SetVar");
            checkKept("after SetVar");
            // Statements compiled while v, m1 and a3 existed must now give the result or error
            // text that a fresh parse gives without them. M1 is written in the other case than in
            // Start.
            p.Both([](CEval& e) { e.RemoveVar("v"); e.RemoveVar("M1"); e.RemoveVar("a3"); });
            check("after RemoveVar");
            checkKept("after RemoveVar");
            // Now all variables go at once, including those the statement itself assigned, while
            // the compiled forms live on.
            p.Both([](CEval& e) { e.ClearVars(); });
            check("after ClearVars");
            checkKept("after ClearVars");
            // The names return after the clear, so a form that ran without them in the previous
            // step has to find them again and not stay with its earlier outcome.
            p.Start();
            check("set again");
            checkKept("set again");
            // This changes a setting of the evaluator and not a variable. A statement compiled
            // before the switch must follow it as a fresh parse does.
            p.Both([](CEval& e) { e.SetNegativeAngles(true); });
            check("negative angles");
        }
    }
}

namespace {

// Random statements over a few variables: operators, functions (with right and wrong argument
// counts), literals, array names, assignments and now and then a character that breaks the parse.
class CRandomStatements {
public:
    // The caller gives the seed, so a failing round can be run again. The standard fixes the
    // sequence of mt19937 but not how uniform_real_distribution uses it, so another standard
    // library may draw other values from the same seed.
    explicit CRandomStatements(unsigned seed) : m_random(seed) {}

    QString Statement()
    {
        QString s;
        // One statement in eight assigns to a picked name and one in eight to the array name r@i;
        // the other six are plain expressions.
        switch (Pick(8)) {
        case 0: s = Name() + QStringLiteral(" = "); break;
        case 1: s = QStringLiteral("r@i = "); break;
        default: break;
        }
        s += Expression(0);
        // One statement in forty gets a breaking piece. The + 1 allows the place after the last
        // character: "1+2" has size 3, so Pick(4) gives 0 to 3, and 3 appends.
        if (Pick(40) == 0)
            s.insert(int(Pick(unsigned(s.size()) + 1)), Breaker());
        return s;
    }

    double Value()
    {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-7, 5e-7, 2147483647.0, 3e9, 1e300,
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(), 0.0000005, 1.0 / 3.0};
        // A quarter of the values come from the special list. The others lie between -1000 and
        // 1000, and two thirds of them are divided by 7, which gives long fractions that fill the
        // mantissa.
        if (Pick(4) == 0)
            return special[Pick(sizeof special / sizeof special[0])];
        return std::uniform_real_distribution<double>(-1000, 1000)(m_random) / (Pick(3) == 0 ? 1 : 7);
    }

    QString Name()
    {
        static const char* const names[] = {"a", "b", "c", "M1", "m2", "x_1", "I", "r@i", "R@I", "q"};
        return QString::fromLatin1(names[Pick(sizeof names / sizeof names[0])]);
    }

    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would be undefined. Each call with n
    // above 0 uses up one random number, so an added or removed call shifts everything drawn after
    // it.
    unsigned Pick(unsigned n) { return n ? unsigned(m_random() % n) : 0; }

private:
    QString Breaker()
    {
        static const char* const pieces[] = {"$", "..", ",", "(", ")", "!", "1e", "=", "==", "@"};
        return QString::fromLatin1(pieces[Pick(sizeof pieces / sizeof pieces[0])]);
    }

    QString Literal()
    {
        // Case 1 joins two whole numbers at a point, so 12 and 5 give 12.5. Case 4 reaches
        // 3999999999, beyond the int range, which matters when the statement is run through
        // EvaluateInt.
        switch (Pick(6)) {
        case 0: return QString::number(Pick(10));
        case 1: return QString::number(Pick(100000)) + QLatin1Char('.') + QString::number(Pick(10000000));
        case 2: return QStringLiteral("0");
        case 3: return QStringLiteral(".5");
        case 4: return QString::number(Pick(4000000000u));
        default: return QString::number(Pick(1000));
        }
    }

    QString Expression(int depth)
    {
        // Ends the recursion: beyond depth 4 only a literal or a name can be picked. Starting from
        // depth 0, branches are possible at depths 0 to 4, and whatever stands at depth 5 is a
        // leaf. Above that, operators get two picks in nine and functions three (6, 7 and 8 reach
        // the default).
        const unsigned kind = depth > 4 ? Pick(2) : Pick(9);
        switch (kind) {
        case 0: return Literal();
        case 1: return Name();
        case 2: case 3: {
            // Both operands draw from the one generator, and C++ leaves open which side of + is
            // evaluated first. The same seed may therefore build other statements with another
            // compiler; the comparison is not affected, as both evaluators get the finished text.
            static const char* const ops[] = {"+", "-", "*", "/", "^", "==", "!=", "<=", ">=", "<", ">", "&", "|"};
            return Expression(depth + 1) + QString::fromLatin1(ops[Pick(sizeof ops / sizeof ops[0])])
                   + Expression(depth + 1);
        }
        case 4: return QLatin1Char('(') + Expression(depth + 1) + QLatin1Char(')');
        case 5: return (Pick(2) ? QStringLiteral("-") : QStringLiteral("!")) + Expression(depth + 1);
        default: {
            static const struct { const char* name; int args; } functions[] = {
                {"int", 1}, {"frac", 1}, {"abs", 1}, {"sqr", 1}, {"log", 1}, {"sin", 1}, {"asin", 1}, {"cos", 1},
                {"acos", 1}, {"tan", 1}, {"atn", 1}, {"min", 2}, {"max", 2}, {"angle", 2}, {"iif", 3},
                {"in", 3}, {"min4", 4}, {"max4", 4}};
            const auto& f = functions[Pick(sizeof functions / sizeof functions[0])];
            int args = f.args;
            // One call in thirty has an argument too many or too few. For a one-argument function
            // the count can drop to 0; the loop then adds nothing and the text is, for example,
            // "int()".
            if (Pick(30) == 0)
                args += Pick(2) ? 1 : -1;
            QString s = QString::fromLatin1(f.name) + QLatin1Char('(');
            for (int i = 0; i < args; ++i)
                s += (i ? QStringLiteral(",") : QString()) + Expression(depth + 1);
            return s + QLatin1Char(')');
        }
        }
    }

    std::mt19937 m_random;
};

} // namespace

// 200,000 random statements, each run twice on the compiling evaluator (as text, then compiled)
// and on the reference, with the variables changed between them now and then. Statements come
// back from a pool, so that compiled ones meet other variable values.
TEST(EvalCache, RandomStatementsAsParsedAfresh)
{
    CRandomStatements gen(20240914);
    CPair p;
    const auto reset = [&] {
        p.Both([](CEval& e) { e.ClearVars(); });
        for (const char* name : {"a", "b", "c", "M1", "m2", "x_1", "I", "R3", "q"}) {
            // Drawn once, outside the lambda, so that both evaluators receive the same value.
            const double v = gen.Value();
            p.Both([&](CEval& e) { e.SetVar(name, v); });
        }
        p.Both([](CEval& e) { e.SetVar("I", 3); });
    };
    reset();
    QStringList pool;
    const int rounds = 200000;
    for (int round = 0; round < rounds; ++round) {
        QString statement;
        // Once the pool holds more than 50 statements, about half the rounds repeat one from it.
        // It stops growing at 2000; later new statements still run but are not picked again.
        if (pool.size() > 50 && gen.Pick(2) == 0) {
            statement = pool[int(gen.Pick(unsigned(pool.size())))];
        } else {
            statement = gen.Statement();
            if (pool.size() < 2000)
                pool << statement;
        }
        const int mode = int(gen.Pick(3));
        for (int run = 0; run < 2; ++run) {
            // The reference too runs in both passes. A statement like "a = a + 1" changes a each
            // time, and a single reference run would leave the tables apart.
            const QString reference = Result(p.reference, statement, mode);
            const QString cached = Result(p.cached, statement, mode);
            ASSERT_EQ(cached.toStdString(), reference.toStdString())
                << "round " << round << " run " << run << " mode " << mode << ": " << statement.toStdString();
            ASSERT_EQ(TableDifference(p.cached, p.reference).toStdString(), "")
                << "round " << round << " run " << run << " mode " << mode << ": " << statement.toStdString();
        }
        // Only 4 of the 50 picks change something, so a statement usually meets the same variables
        // for some rounds before they move. Names and values are again drawn outside the lambdas.
        switch (gen.Pick(50)) {
        case 0: {
            const QString name = gen.Name();
            const double v = gen.Value();
            p.Both([&](CEval& e) { e.SetVar(name, v); });
            break;
        }
        case 1: {
            const QString name = gen.Name();
            p.Both([&](CEval& e) { e.RemoveVar(name); });
            break;
        }
        case 2:
            reset();
            break;
        case 3:
            // Each evaluator flips its own flag. Both begin alike and are only flipped together,
            // so the flags stay equal.
            p.Both([](CEval& e) { e.SetNegativeAngles(!e.GetNegativeAngles()); });
            break;
        default:
            break;
        }
    }
}

// Texts built from values fill the cache without end: it stays bounded and keeps answering.
TEST_P(CEvalCacheTest, CacheStaysBounded)
{
    CPair p;
    p.Start();
    // The number i makes each text different, so three times as many statements as EVAL_CACHE_SIZE
    // pass through. Running each twice also covers the use of a form just compiled.
    for (int i = 0; i < 3 * EVAL_CACHE_SIZE; ++i) {
        const QString statement = QStringLiteral("x = %1 * v").arg(i);
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(Outcome(p.cached, statement, 0).toStdString(), Outcome(p.reference, statement, 0).toStdString());
    }
    // Many names, then a clear: the slots go, and compiled statements find their names again.
    const QString kept = QStringLiteral("x5 + v");
    for (int i = 0; i < 6000; ++i)
        p.Both([i](CEval& e) { e.SetVar(QStringLiteral("x%1").arg(i), i); });
    // This goes through the evaluator's own cache by its text, without a CCompiledRef. x5 holds 5
    // here, and the two runs leave the statement compiled before the clear below.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Outcome(p.cached, kept, 0).toStdString(), Outcome(p.reference, kept, 0).toStdString());
    // After the clear the same text must give 2 + 1 = 3. A form still reading the old values would
    // give 5 plus the old v. The count checked below shows that the thousands of names are gone.
    p.Both([](CEval& e) { e.ClearVars(); e.SetVar("x5", 2); e.SetVar("v", 1); });
    EXPECT_EQ(Outcome(p.cached, kept, 0).toStdString(), Outcome(p.reference, kept, 0).toStdString());
    EXPECT_EQ(p.cached.GetCount(), 3);
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so the fixture must be named
// outside the tests.
KESTRIN_LOCALE_SUITE(CEvalCacheTest);

// The numbers SetVars reads from a values list: plain decimals are read directly, and must give
// what NumberValue gives every item of the list split as the tokenizer splits it.
TEST(EvalCache, ValueNumbersAsNumberValue)
{
    std::mt19937 random(2718);
    const QString alphabet = QStringLiteral("0123456789.-+ eEx;\t");
    for (int round = 0; round < 50000; ++round) {
        QString list;
        // From 0 to 5 items of requested length 0 to 19, so empty lists and empty items are among
        // the cases.
        const int items = int(random() % 6);
        for (int k = 0; k < items; ++k) {
            if (k)
                list += QLatin1Char(',');
            const int n = int(random() % 20);
            list += RandomNumberText(random, n, alphabet);
        }
        QVector<double> numbers;
        CEval::ValueNumbers(list, numbers);
        CTokenizer tok(list);
        tok.Tokenize();
        // The expected count comes from the tokenizer and not from items, because its way of
        // splitting is the rule to match. The check must stop the test on a difference, or the
        // loop below could index past the end of numbers.
        ASSERT_EQ(numbers.size(), tok.GetCount()) << list.toStdString();
        for (int i = 0; i < tok.GetCount(); ++i) {
            const double expected = NumberValue(tok.GetToken(i));
            ASSERT_EQ(std::memcmp(&numbers[i], &expected, sizeof(double)), 0) << list.toStdString() << " item " << i;
        }
    }
}

// A loaded script keeps its statements' compiled expressions (macros run by "run" use the same
// statements): run again and again with other values, it gives what the script gives with every
// statement parsed afresh.
TEST(EvalCache, ScriptRunsAsParsedAfresh)
{
    const QString script = ScriptText({
        "let w = M1 / 1000", "let h = M2 / 1000", "let s = 0", "let n = 0",
        "if in(M1, 100, 2000) & M2 <= 3000", "  let ok = 1", "else", "  let ok = 0", "endif",
        "repeat 4", "  let n = n + 1", "  let s = s + n * (w + h) / 4", "loop",
        "run Part, w * 2, 7/0", "let t@n = s", "return s * 2 + retval, \"m2\"",
        "macro Part", "parameters a, b", "let r = a + iif(b > 1, 1, 0)", "return r", "endm",
    });
    CScriptEngine cached, reference;
    reference.GetEval().SetStatementCache(false);
    cached.Load(script);
    reference.Load(script);
    for (int round = 0; round < 6; ++round) {
        // M1 runs through 100, 833, 1566, 2299, 3032 and 3765, and M2 is 4000 in even rounds and
        // 250.5 in odd ones. Only round 1 (833 and 250.5) meets the script's condition; the others
        // take the else branch. Both branches have to run at least once for the check after the
        // loop.
        const QString values = QStringLiteral("%1;%2").arg(100 + 733 * round).arg(round % 2 ? 250.5 : 4000.0);
        double v1 = 0, v2 = 0;
        QString t1, t2;
        for (CScriptEngine* e : {&cached, &reference}) {
            e->Reset();
            e->SetVars(QStringLiteral("M1;M2"), values);
            e->RunMacro(QString(), true);
        }
        ASSERT_TRUE(cached.GetReturnValue(v1, t1));
        ASSERT_TRUE(reference.GetReturnValue(v2, t2));
        EXPECT_EQ(std::memcmp(&v1, &v2, sizeof v1), 0) << "round " << round;
        EXPECT_EQ(t1, t2);
        EXPECT_EQ(TableDifference(cached.GetEval(), reference.GetEval()).toStdString(), "") << "round " << round;
    }
    // Every expression statement keeps what it compiled, the macro's too.
    for (const CScriptLine* line : cached.GetStatements()) {
        // Looks only at the four codes that carry expressions. A statement that was never reached
        // would have nothing compiled, so "let ok = 1" depends on round 1 above. The test for
        // empty comes first because index 0 needs an element.
        const int code = line->m_nCode;
        if (code == CMD_LET || code == CMD_IF || code == CMD_REPEAT || code == CMD_RETURN) {
            EXPECT_TRUE(!line->m_Compiled.empty() && line->m_Compiled[0]) << "line " << line->m_nLine;
        }
    }
}
