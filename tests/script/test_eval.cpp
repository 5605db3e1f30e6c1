// The expression evaluator: values, precedence, functions, variables, errors, the division-by-zero
// and range rules, the value transport and the formatter. Every test runs in both locales.
#include "ScriptTestSupport.h"
#include "platform/CLocalePrintf.h"
#include "platform/Numbers.h"
#include "platform/Tokenizer.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <locale.h>
#include <random>

namespace {

// Pins down the evaluator's results to the last bit: tables of statements run through one CEval
// per test, and doubles are compared with exact equality, no tolerance. Successful statements go
// through Value and failing ones through Failure, which also checks that a throw leaves the
// variables alone. The fixture and its evaluator are built anew for each test, but within a test
// variables persist from one statement to the next, so the order of lines matters there. Later
// tests turn from whole statements to the parts beneath them: the variable table, function table,
// postfix text and rounding.
class CEvalTest : public CLocaleScriptTest {
protected:
    double Value(const QString& statement)
    {
        // The odd start value makes an out-value that was never written show up as a wrong result.
        double v = -999;
        EXPECT_TRUE(m_Eval.Evaluate(statement, v));
        return v;
    }
    // Evaluates a statement that must fail; checks the out-value and that no variable changed.
    CScriptError Failure(const QString& statement)
    {
        // A copy of the whole table, so that a variable added, changed or removed before the throw
        // is noticed.
        const QHash<QString, double> before = m_Eval.GetTable();
        double v = -999;
        try {
            m_Eval.Evaluate(statement, v);
        } catch (const CScriptError& e) {
            // The out-value must have gone from -999 to 0, so a caller that catches the error
            // never reads a stale number.
            EXPECT_EQ(v, 0) << statement.toStdString();
            EXPECT_EQ(m_Eval.GetTable(), before) << statement.toStdString();
            return e;
        }
        // A missing throw is recorded without ending the test; the default error returned lets the
        // caller's loop go on to its other cases.
        ADD_FAILURE() << "no failure for " << statement.toStdString() << " (value " << v << ")";
        return CScriptError();
    }
    CEval m_Eval;
};

// The table groups operators, rounding, functions and division by zero; every statement must
// succeed.
TEST_P(CEvalTest, StatementValues)
{
    m_Eval.SetVar("v", 0.1234567);
    m_Eval.SetVar("big", 4.0e12 + 0.25);
    // Powers group from the left, so 2^3^2 is 8^2 = 64, and the sign binds tighter than the power,
    // so -2^2 is 4. Operands are rounded to six decimals between steps: 2/3 becomes 0.666667, and
    // times 3 gives 2.000001. Exact ties go to the even digit: 1/128 = 0.0078125 gives 0.007812,
    // but 3/128 = 0.0234375 gives 0.023438. An infinity inside a statement is allowed while the
    // final value is finite, as in min(7/0,3) = 3. Angles are in degrees, and ten nested calls
    // still pass.
    const struct { const char* statement; double value; } cases[] = {
        {"1+2*3", 7}, {"(1+2)*3", 9}, {"2^3^2", 64}, {"-2^2", 4}, {"2*-3", -6}, {"2--3", 5},
        {"-(-3)", 3}, {"+3", 3}, {"!0+1", 0}, {"!0&1", 1}, {"!(0)|0", 1}, {"3>2==1", 1}, {"1<=1", 1},
        {"2!=2", 0}, {"2>=3", 0}, {"1<2", 1}, {"2#2", 0}, {"1?1", 1}, {"1&0|1", 1}, {"0|0", 0},
        {"1/3", 0.333333}, {"2/3*3", 2.000001}, {"1/128", 0.007812}, {"3/128", 0.023438},
        {"-1/128", -0.007812}, {"0.1234567", 0.1234567}, {"v", 0.123457}, {"v+0", 0.123457},
        {"0.0000004+0", 0}, {"123456789012", 123456789012.0}, {"big*1", 4.0e12 + 0.25},
        {"sin(30)", 0.5}, {"SIN(30)", 0.5}, {"cos(60)", 0.5}, {"tan(45)", 1}, {"asin(0.5)", 30},
        {"acos(0.5)", 60}, {"atn(1)", 45}, {"angle(1,0)", 90}, {"angle(0,-1)", 180},
        {"iif(0,1,2)", 2}, {"iif(-0.1,1,2)", 1}, {"in(5,1,5)", 1}, {"in(0.9,1,5)", 0},
        {"int(-2.7)", -2}, {"int(2.7)", 2}, {"frac(-2.5)", -0.5}, {"abs(-4.5)", 4.5},
        {"log(1000)", 3}, {"sqr(16)", 4}, {"min(3,4)", 3}, {"max(3,4)", 4}, {"min4(4,2,3,5)", 2},
        {"max4(4,2,7,5)", 7}, {"max(min(1,2),abs(-3))", 3}, {"2*PI", 6.283186}, {"PI", 3.141593},
        {"", 0}, {"   ", 0}, {"1 + 2", 3}, {"1\t+2", 3}, {"0.5", 0.5}, {".5+1", 1.5},
        {"7/0>1", 1}, {"iif(0==0,0,7/0)", 0}, {"min(7/0,3)", 3}, {"iif(1,2,sqr(-1))", 2},
        {"(7/0)==(7/0)", 1}, {"in(7/0,0,1)", 0},
        {"abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(-1))))))))))", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(QString::fromUtf8(c.statement)), c.value) << c.statement;
}

TEST_P(CEvalTest, Assignments)
{
    // In a chained assignment only the name next to the value is stored: b becomes 3 and a stays
    // undefined.
    EXPECT_EQ(Value("a = b = 3"), 3);
    EXPECT_TRUE(m_Eval.IsVar("b"));
    EXPECT_FALSE(m_Eval.IsVar("a"));
    // Behind an assignment the blank between digits is dropped, giving 12, while the bare
    // statement "1 2" fails with "Operator expected".
    EXPECT_EQ(Value("x = 1 2"), 12);
    double x = 0;
    EXPECT_TRUE(m_Eval.GetVar("X", x));
    EXPECT_EQ(x, 12);
    m_Eval.SetVar("i", 3);
    Value("A@I = 5");
    EXPECT_TRUE(m_Eval.IsVar("A3"));
    EXPECT_EQ(Value("A@I + 1"), 6);
    EXPECT_EQ(Value("a@3"), 5);
    // Names ignore case, so abc and ABC are one variable.
    EXPECT_EQ(Value("abc = 1"), 1);
    EXPECT_EQ(Value("ABC"), 1);
    EXPECT_EQ(Value("y = 1/3"), 0.333333);   // the stored value is the rounded one
    EXPECT_TRUE(m_Eval.GetVar("y", x));
    EXPECT_EQ(x, 0.333333);
    EXPECT_EQ(Value("z = 0.1234567"), 0.1234567);   // a lone literal keeps its digits
    EXPECT_TRUE(m_Eval.Execute("w = 2 * 4"));
    EXPECT_EQ(Value("w"), 8);
    int n = 0;
    // Only the returned integer is rounded, 2.5 to 3; the variable k keeps 2.5.
    EXPECT_TRUE(m_Eval.EvaluateInt("k = 2.5", n));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Value("k"), 2.5);
    EXPECT_EQ(Value("c = 1 != 2"), 1);   // comparisons are not assignments
    EXPECT_EQ(Value("c"), 1);
}

// Checks the exact message text, which ends with the statement as it was written, for syntax
// errors first and then for values that cannot be used.
TEST_P(CEvalTest, FailuresCarryTheirMessageAndTheStatement)
{
    // A NaN can enter through SetVar; it travels as the text "nan", which the evaluation of n+1
    // then rejects as a token.
    m_Eval.SetVar("n", std::numeric_limits<double>::quiet_NaN());
    // Several cases are near twins of statements that succeed: --3 fails where -(-3) gives 3, and
    // eleven nested calls fail where ten pass. A result tainted by a division by zero is reported
    // as such even when it is no longer infinite, as with (7/0)*0. int and frac check their range
    // at once, so iif(1,2,int(sqr(-1))) fails although that branch is not chosen, while
    // iif(1,2,sqr(-1)) gives 2.
    const struct { const char* statement; const char* message; } cases[] = {
        {"x = y + 1", "Undefined symbol 'y' in 'x = y + 1'"},
        {"--3", "Operand expected in '--3'"},
        {"-+3", "Operand expected in '-+3'"},
        {"1+", "Operand expected in '1+'"},
        {"*2", "Operand expected in '*2'"},
        {"()", "Operand expected in '()'"},
        {"sin (30)", "Missing parenthesis after function in 'sin (30)'"},
        {"sin", "Missing parenthesis after function in 'sin'"},
        {"max(1,2,3)", "Wrong number of arguments in 'max(1,2,3)'"},
        {"max(1)", "Wrong number of arguments in 'max(1)'"},
        {"1,2", "Wrong number of arguments in '1,2'"},
        {"max(,2)", "Symbol table stack underflow in 'max(,2)'"},
        {"(1!2)", "Symbol table stack underflow in '(1!2)'"},
        {"=5", "Unexpected character '=' encountered in '=5'"},
        {"1$2", "Unexpected character '$' encountered in '1$2'"},
        {"1!2", "Bad token in Evaluate: ! in '1!2'"},
        {"n+1", "Bad token in Evaluate: nan in 'n+1'"},
        {"1.2.3", "Operand contains multiple decimal points in '1.2.3'"},
        {".", "Invalid operand in '.'"},
        {"x = 1e5", "Operator expected in 'x = 1e5'"},
        {"1 2", "Operator expected in '1 2'"},
        {"2x", "Operator expected in '2x'"},
        {"2(3)", "Operator expected in '2(3)'"},
        {"(1+2", "Closing parenthesis expected in '(1+2'"},
        {"1+2)", "Missing opening parenthesis in '1+2)'"},
        {"abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(1)))))))))))", "Too many nested functions in "
         "'abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(1)))))))))))'"},
        {"1abc = 5", "Not a valid symbol: 1abc in '1abc = 5'"},
        // A statement whose value came from a division by zero, or is no number, fails.
        {"x=7/0", "Division by zero in 'x=7/0'"},
        {"0/0", "Division by zero in '0/0'"},
        {"(7/0)*0", "Division by zero in '(7/0)*0'"},
        {"-(1/0)", "Division by zero in '-(1/0)'"},
        {"int(7/0)", "Division by zero in 'int(7/0)'"},
        {"max(7/0,3)", "Division by zero in 'max(7/0,3)'"},
        {"sqr(-1)", "Number out of range in 'sqr(-1)'"},
        {"log(0)", "Number out of range in 'log(0)'"},
        {"10^400", "Number out of range in '10^400'"},
        {"int(3000000000)", "Number out of range in 'int(3000000000)'"},
        {"frac(-3000000000)", "Number out of range in 'frac(-3000000000)'"},
        {"iif(1,2,int(sqr(-1)))", "Number out of range in 'iif(1,2,int(sqr(-1)))'"},
    };
    for (const auto& c : cases) {
        const CScriptError e = Failure(QString::fromUtf8(c.statement));
        EXPECT_EQ(e.m_sError.toStdString(), c.message);
        // An evaluator used without a script engine has no line or source to report, and both stay
        // at -1.
        EXPECT_EQ(e.m_nLine, -1) << c.statement;
        EXPECT_EQ(e.m_nSource, -1) << c.statement;
    }
    // Several cases assign to x, and none of them may have created it.
    EXPECT_FALSE(m_Eval.IsVar("x"));
}

TEST_P(CEvalTest, IntegerResults)
{
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, and both ends of the int range are
    // accepted. The lowest int is written as a subtraction because 2147483648 itself does not fit
    // an int.
    const struct { const char* statement; int value; } cases[] = {
        {"2.5", 3}, {"-2.5", -3}, {"0", 0}, {"2.4999", 2}, {"-0.4", 0}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        int v = -999;
        EXPECT_TRUE(m_Eval.EvaluateInt(c.statement, v));
        EXPECT_EQ(v, c.value) << c.statement;
    }
    // The range is checked after rounding: 2147483647.5 would become 2147483648, one more than an
    // int holds.
    for (const char* statement : {"3000000000", "x = 2147483647.5", "sqr(-1)"}) {
        int v = -999;
        try {
            m_Eval.EvaluateInt(statement, v);
            ADD_FAILURE() << statement;
        } catch (const CScriptError& e) {
            EXPECT_EQ(e.m_sError.toStdString(), std::string("Number out of range in '") + statement + "'");
            EXPECT_EQ(v, 0);
        }
    }
    // The failed assignment must not leave its value behind, although 2147483647.5 is a valid
    // double.
    EXPECT_FALSE(m_Eval.IsVar("x"));
}

// Works on the variable table directly; each block builds on the variables set before it.
TEST_P(CEvalTest, Variables)
{
    try {
        m_Eval.SetVar("1abc", 1);
        ADD_FAILURE();
    } catch (const CScriptError& e) {
        // SetVar has no statement to quote, so the message lacks the "in '...'" ending that
        // evaluation adds.
        EXPECT_EQ(e.m_sError.toStdString(), "Not a valid symbol: 1abc");
    }
    m_Eval.SetVar("", 1);   // nothing
    m_Eval.SetVar("_x", 1);
    EXPECT_TRUE(m_Eval.IsVar("_X"));

    // Names and values are paired by position, and the two lists may use different separators.
    m_Eval.SetVars("a;b", "0.5,1.25");
    double v = 0;
    EXPECT_TRUE(m_Eval.GetVar("a", v));
    EXPECT_EQ(v, 0.5);
    EXPECT_TRUE(m_Eval.GetVar("B", v));
    EXPECT_EQ(v, 1.25);
    m_Eval.SetVars("c, d, e", "7mm, x");   // prefix parse; no number gives 0; no value, no variable
    EXPECT_TRUE(m_Eval.GetVar("c", v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(m_Eval.GetVar("d", v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(m_Eval.GetVar("e", v));
    EXPECT_EQ(v, 0);

    m_Eval.SetVar("i", 2);
    m_Eval.SetVar("m@i", 4);
    EXPECT_TRUE(m_Eval.IsVar("M2"));
    EXPECT_TRUE(m_Eval.IsSameSymbol("m@i", "M2"));
    EXPECT_TRUE(m_Eval.IsSameSymbol("m@j", "mj"));   // no J: the '@' goes
    QString name = "q@i";
    m_Eval.ExpandName(name);
    EXPECT_EQ(name, "Q2");
    m_Eval.RemoveVar("m@i");   // removal expands like every other operation
    EXPECT_FALSE(m_Eval.IsVar("M2"));

    m_Eval.SetVar("s1", 1);
    m_Eval.SetVar("s2", 2);
    m_Eval.SwapVars("s1", "S2");
    // After the swap s1 is 2 and s2 is 1, so the sum is 2*10+1 = 21; unswapped it would be 12.
    EXPECT_EQ(Value("s1*10+s2"), 21);
    // Swapping with an unknown name changes nothing: s1 keeps its 2.
    m_Eval.SwapVars("s1", "nothing");
    EXPECT_EQ(Value("s1"), 2);

    m_Eval.ClearVars();
    // The one variable left after clearing is PI.
    EXPECT_EQ(m_Eval.GetCount(), 1);
    EXPECT_EQ(Value("PI"), 3.141593);
    EXPECT_TRUE(m_Eval.GetVar("pi", v));
    // GetVar hands out the stored double in full, whereas the same variable read through a
    // statement arrives rounded to six decimals.
    EXPECT_EQ(v, 3.141592653589793);
}

// SetVars splits its two lists exactly as default tokenizers do.
TEST_P(CEvalTest, SetVarsSplitsLikeTheTokenizer)
{
    const struct { const char* names; const char* values; } cases[] = {
        {"a;b", "0.5,1.25"}, {" a , b ,,c;\td\r", "1, 2 ;3,\t4 , 5"}, {"a,", "1,2"}, {",a", "1,2"},
        {"a,  ", "1,2"}, {"x\ny\n", "3\n4\n"}, {"a~\n,b", "1,~\n 2"}, {"a b, c", "1 2, -3.5e1x"},
        {"", "1"}, {"a", ""}, {"p\fq, r\v", " +7 , .5"},
    };
    for (const auto& c : cases) {
        // A new evaluator for each case, as variables left from an earlier one would hide a
        // difference.
        CEval split;
        split.SetVars(c.names, c.values);
        CEval reference;
        CTokenizer names(c.names), values(c.values);
        names.Tokenize();
        values.Tokenize();
        // The shorter list decides: a name without a value makes no variable, and a surplus value
        // is dropped.
        for (int i = 0; i < qMin(names.GetCount(), values.GetCount()); ++i)
            reference.SetVar(names.GetToken(i), NumberValue(values.GetToken(i)));
        // Comparing whole tables also catches variables that SetVars should not have made.
        EXPECT_EQ(split.GetTable(), reference.GetTable()) << c.names << " / " << c.values;
    }
}

TEST_P(CEvalTest, FunctionTable)
{
    EXPECT_TRUE(m_Eval.IsFunction("Angle"));
    EXPECT_FALSE(m_Eval.IsFunction("angles"));
    EXPECT_EQ(m_Eval.GetArgCount("iif"), 3);
    EXPECT_EQ(m_Eval.GetArgCount("MAX4"), 4);
    // PI is a variable, not a function, hence -1 as the count.
    EXPECT_EQ(m_Eval.GetArgCount("pi"), -1);
    const double args[] = {0, 1};   // reverse order: angle(1, 0)
    EXPECT_EQ(m_Eval.CallFunction("angle", args), 90);
    // An unknown function yields 0 here instead of throwing.
    EXPECT_EQ(m_Eval.CallFunction("nothing", args), 0);
}

TEST_P(CEvalTest, NegativeAnglesBelongToOneEvaluator)
{
    // One evaluator is made before the switch and one after it, so a setting shared between
    // instances, or copied into new ones, would show.
    CEval before;
    m_Eval.SetNegativeAngles(true);
    CEval after;
    EXPECT_EQ(Value("angle(1,0)"), -90);
    // Clearing the variables must not reset the angle setting.
    m_Eval.ClearVars();
    EXPECT_EQ(Value("angle(1,0)"), -90);
    double v = 0;
    before.Evaluate("angle(1,0)", v);
    EXPECT_EQ(v, 90);
    after.Evaluate("angle(1,0)", v);
    EXPECT_EQ(v, 90);
}

TEST_P(CEvalTest, FormatValues)
{
    // The list is a format followed by its expressions. A failing expression or a missing value
    // turns the whole text into "?", while a placeholder that is not supported, such as %s or
    // %999f, stays as written. Commas inside quotes or a function's parentheses do not split the
    // list, and %i rounds, so 2.6 prints as 3.
    const struct { const char* list; const char* text; } cases[] = {
        {"%.2f mm;1/3", "0.33 mm"}, {"%i pieces;2.6*1", "3 pieces"}, {"%.1f;y", "?"},
        {"%s %n;1", "%s %n"}, {"%.1f %.1f;1", "?"}, {"100%%;1", "100%"}, {"%.3f;1/3", "0.333"},
        {"\"%.1f, %.1f\";1;2", "1.0, 2.0"}, {"%.0f-%.0f;max(1,2);3", "2-3"}, {"%999f;1", "%999f"},
        {"%*d;1", "%*d"}, {"plain", "plain"}, {"%.1f;7/0", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Eval.FormatValues(QString::fromUtf8(c.list)).toStdString(), c.text) << c.list;
}

TEST_P(CEvalTest, NumberTokensAndPrecedence)
{
    const struct { const char* text; bool number; } numbers[] = {
        {"5", true}, {" 7 ", true}, {"12", true}, {"1.5", true}, {"-3", true}, {"--", true},
        {"-", false}, {"a", false}, {"", false}, {"1e5", false}, {".", false},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(CEval::IsNumber(c.text), c.number) << c.text;
    // A higher number binds tighter. The sign "(-)" at 8 stands above "^" at 7, which is why -2^2
    // gives 4; the opening parenthesis and function tokens rank lowest at 0.
    const struct { const char* token; int precedence; } tokens[] = {
        {"(-)", 8}, {"^", 7}, {"*", 6}, {"/", 6}, {"+", 5}, {"-", 5}, {"?", 4}, {"#", 4}, {"{", 4},
        {"}", 4}, {"<", 4}, {">", 4}, {"(!)", 3}, {"&", 2}, {"|", 1}, {"(", 0}, {"~2max", 0},
    };
    for (const auto& c : tokens)
        EXPECT_EQ(CEval::GetPrecedence(c.token), c.precedence) << c.token;
}

// The postfix text shows a literal with the digits it was written with, and a variable's value
// as it travels ("%f").
TEST_P(CEvalTest, PostfixTextKeepsLiteralsAsWritten)
{
    m_Eval.SetVar("v", 0.1234567);
    // Each token is followed by a blank, the last one too. Operators come after their operands, so
    // in -007^2 the sign is applied before the power.
    const struct { const char* text; const char* postfix; } cases[] = {
        {"0.1234567+1", "0.1234567 1 + "},
        {"2.50*.5", "2.50 .5 * "},
        {"-007^2", "007 (-) 2 ^ "},
        {"v+1.0", "0.123457 1.0 + "},
        {"max(10,3.14159265)", "10 3.14159265 ~2max "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_Eval.ToPostfix(c.text), c.postfix) << c.text;
}

// Values travel as the C-locale "%f" text read back; the fast rounding must equal that exactly,
// ties of exact binary values included.
TEST_P(CEvalTest, TransportEqualsPrintfText)
{
    // A locale object of its own lets the reference print and read with a decimal point in the
    // German pass too; uselocale switches only the calling thread, and the lambda switches back
    // each time.
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    auto reference = [c](double x) {
        const locale_t old = uselocale(c);
        // Large enough for the longest text: DBL_MAX prints 309 digits before the point and six
        // after it.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%f", x);
        const double back = std::strtod(buf, nullptr);
        uselocale(old);
        return back;
    };
    // The fixed seed repeats the same numbers on every run, so a failure can be reproduced.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    // From values far below the sixth decimal up to beyond 2^53, where a double no longer has a
    // fractional part.
    std::uniform_int_distribution<int> exponent(-9, 16);
    std::uniform_int_distribution<int> ties(-4000000, 4000000);
    for (int i = 0; i < 200000; ++i) {
        const double x = mantissa(random) * std::pow(10.0, exponent(random));
        ASSERT_EQ(CEval::RoundValue(x), reference(x)) << x;
        // Zero and minus zero compare equal, so the sign needs a check of its own.
        ASSERT_EQ(std::signbit(CEval::RoundValue(x)), std::signbit(reference(x))) << x;   // "-0.000000"
        // Dividing by a power of two is exact. The drawn integer 1024, for example, gives 1/128 =
        // 0.0078125, a true tie between 0.007812 and 0.007813.
        const double t = ties(random) / 128.0 / 1024.0;   // many exact ties at the seventh decimal
        ASSERT_EQ(CEval::RoundValue(t), reference(t)) << t;
    }
    for (double x : {0.0, -0.0, 0.0000005, -0.0000005, 0.0000015, 4.0e9, 4.5e9 + 0.0000005,
                     1e15 + 0.5, 9007199254740993.0, DBL_MAX, -DBL_MAX, DBL_MIN})
        EXPECT_EQ(CEval::RoundValue(x), reference(x)) << x;
    // Infinity and NaN pass through unchanged; NaN equals nothing, itself included, so it cannot
    // go through the comparison above.
    EXPECT_TRUE(std::isinf(CEval::RoundValue(HUGE_VAL)));
    EXPECT_TRUE(std::isnan(CEval::RoundValue(std::nan(""))));
    freelocale(c);
}

// Parameterised tests run only once a suite is instantiated; this line supplies the two locale
// names.
KESTRIN_LOCALE_SUITE(CEvalTest);

} // namespace
