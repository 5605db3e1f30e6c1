// Codec, locale-free numbers, the safe formatter and the little-endian reader/writer.
// Number and formatter tests run under a German C and Qt locale, where a locale-bound
// implementation would write "0,50".
#include "common/TestEnv.h"
#include "common/TypedNumbers.h"
#include "platform/BinaryIO.h"
#include "platform/Codec1252.h"
#include "platform/Excerpt.h"
#include "platform/FormatSafe.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QLocale>
#include <climits>
#include <cmath>
#include <limits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <string>

namespace {

// Reference: glibc snprintf in the C locale, independent of the code under test.
std::string RefPrintf(const char* format, ...)
{
    // Created at the first call and kept for the whole run, so it is never freed.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // uselocale() switches the calling thread alone; the process-wide German locale set by the
    // fixture stays as it is.
    const locale_t old = uselocale(cLocale);
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // vsnprintf cuts what does not fit. The longest text in these tests is -1e300 with 99 decimals
    // between angle brackets: a sign, 301 digits, a point, 99 decimals and 2 brackets make 404
    // characters.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // Without this the thread would stay in the C locale, and the German tests after the first
    // call would prove nothing.
    uselocale(old);
    return buf;
}

// Sets both the C library's locale and Qt's default to German, since code under test could pick up
// a decimal comma from either one.
class GermanLocaleTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 must be installed for this test";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The probe shows that printf really writes a comma now. If it did not, locale-bound code
        // would pass these tests unnoticed.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5") << "the German locale is not in effect";
    }
    void TearDown() override
    {
        // Both settings hold for the whole process and would otherwise leak into the tests that
        // run later.
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        CTestEnv::TearDown();
    }
};

using CodecTest = CTestEnv;
using BinaryIOTest = CTestEnv;

} // namespace

// ---- Windows-1252 ----

TEST_F(CodecTest, DecodesTheFullTable)
{
    // 0x80 to 0x9F is where Windows-1252 differs from Latin-1: 0x80 is the euro sign, U+20AC. The
    // bytes 81, 8D, 8F, 90 and 9D have no character assigned and decode to the control character
    // of the same number. From 0xA0 on, byte and code point agree.
    const struct { unsigned char byte; char16_t expected; } cases[] = {
        { 0x41, u'A' }, { 0x80, 0x20AC }, { 0x9F, 0x0178 }, { 0xE4, 0x00E4 }, { 0x8A, 0x0160 },
        { 0x81, 0x0081 }, { 0x8D, 0x008D }, { 0x8F, 0x008F }, { 0x90, 0x0090 }, { 0x9D, 0x009D },
        { 0xA0, 0x00A0 }, { 0xFF, 0x00FF }, { 0x00, 0x0000 },
    };
    for (const auto& c : cases) {
        // The constructor with a count keeps a zero byte as data, so 0x00 has to come out as a
        // text of length 1.
        const QString text = CCodec1252::Decode(QByteArray(1, char(c.byte)));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text[0].unicode(), c.expected) << "byte " << int(c.byte);
    }
}

TEST_F(CodecTest, EncodesAndCountsReplacements)
{
    int replaced = 0;
    EXPECT_EQ(CCodec1252::Encode(QStringLiteral("Maß €"), &replaced), QByteArray("\x4D\x61\xDF\x20\x80", 5));
    EXPECT_EQ(replaced, 0);

    // U+0080 cannot be written because byte 0x80 already means the euro sign, while U+0081 goes
    // back to the unassigned byte it was decoded from.
    const struct { QString text; QByteArray bytes; int replaced; } cases[] = {
        { QStringLiteral("Ł"), "?", 1 },
        { QStringLiteral("aŁbЖ"), "a?b?", 2 },
        { QString::fromUtf8("x\xF0\x9F\x98\x80y"), "x?y", 1 },   // one character outside the BMP, one '?'
        { QString(QChar(0x80)), "?", 1 },                        // C1 control without a byte of its own
        { QString(QChar(0x81)), "\x81", 0 },
    };
    for (const auto& c : cases) {
        int count = 0;
        EXPECT_EQ(CCodec1252::Encode(c.text, &count), c.bytes) << c.text.toStdString();
        EXPECT_EQ(count, c.replaced) << c.text.toStdString();
    }

    bool ok = true;
    // The form for a single character reports a replacement through the flag, not through a count;
    // the '?' alone would not tell it from a real question mark.
    EXPECT_EQ(CCodec1252::EncodeChar(QChar(0x20AC), &ok), '\x80');
    EXPECT_TRUE(ok);
    EXPECT_EQ(CCodec1252::EncodeChar(QChar(0x0141), &ok), '?');
    EXPECT_FALSE(ok);
}

TEST_F(CodecTest, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = CCodec1252::Decode(all);
    EXPECT_EQ(text.size(), 256);
    int replaced = 0;
    // This holds because no two bytes share a character. Decoding the five unassigned bytes to one
    // common replacement character would lose them here.
    EXPECT_EQ(CCodec1252::Encode(text, &replaced), all);
    EXPECT_EQ(replaced, 0);
}

TEST_F(CodecTest, LineReaderTakesLfAndCrLf)
{
    // A line break ends a line and does not start another: "b\n" at the end gives no empty line
    // after b, and empty data gives no line at all. A blank line in between is kept. The last case
    // shows that bytes are decoded as Windows-1252.
    const struct { QByteArray data; QStringList lines; } cases[] = {
        { "a\r\nb\nc", { "a", "b", "c" } },
        { "a\n\nb\n", { "a", "", "b" } },
        { "", {} },
        { "\r\n", { "" } },
        { "Ma\xDF\r\n\x80", { QStringLiteral("Maß"), QStringLiteral("€") } },
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.data);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        CTextLineReader reader(&buffer);
        QStringList lines;
        QString line;
        // ReadLine() returns false at the end of the data, so an empty line has to return true or
        // the loop would stop at it.
        while (reader.ReadLine(line))
            lines.append(line);
        EXPECT_EQ(lines, c.lines) << c.data.toStdString();
    }
}

// ---- numbers ----

// What a message quotes of an outside text: short plain texts as they are, long ones by their
// two ends on one line, never half a character.
TEST(Excerpt, EndsOfALongTextOnOneLine)
{
    // An emoji is stored as a surrogate pair; cutting between its two units would leave half a
    // character.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");   // one character, two UTF-16 units
    // The ellipsis takes one unit of max, and a third of the rest, rounded down, goes to the tail:
    // for 10 that is 6 + 1 + 3, for 80 it is 53 + 1 + 26. A pair that falls on a cut is dropped
    // whole, so five a's and an emoji leave 5 + 1 + 3. The literal with \x01 is split because
    // "\x01e" would be read as one hex escape.
    const struct {
        QString text;
        // Counted in UTF-16 units, with the ellipsis included.
        int max;
        QString expected;
    } cases[] = {
        {"", 10, ""},
        {"KUF V1.10", 10, "KUF V1.10"},
        {"0123456789", 10, "0123456789"},
        {"0123456789A", 10, QString("012345") + QChar(0x2026) + "89A"},
        {"a\nb\tc\rd\x01" "e", 80, "a b c d e"},
        {QString("line one\nline two") + QString(100, 'z'), 20, QString("line one line") + QChar(0x2026) + "zzzzzz"},
        {QString(5, 'a') + emoji + QString(10, 'b'), 10, QString(5, 'a') + QChar(0x2026) + "bbb"},
        {QString(10, 'b') + emoji + QString(2, 'c'), 10, QString(6, 'b') + QChar(0x2026) + "cc"},
        {QString(1 << 20, 'x'), 80, QString(53, 'x') + QChar(0x2026) + QString(26, 'x')},
    };
    for (const auto& c : cases) {
        const QString got = Excerpt(c.text, c.max);
        EXPECT_EQ(got, c.expected) << c.text.left(30).toStdString();
        // At most, not exactly: a dropped surrogate pair makes the result one unit shorter.
        EXPECT_LE(got.size(), c.max);
    }
}

TEST_F(GermanLocaleTest, NumberToTextIsPrintfInTheCLocale)
{
    EXPECT_EQ(NumberToText(0.5, 2), "0.50");
    EXPECT_EQ(NumberToText(2.0 / 3, 6), "0.666667");
    EXPECT_EQ(NumberToText(1234567.891, 1), "1234567.9");
    // The sign survives although all the digits shown are zero, just as printf does it.
    EXPECT_EQ(NumberToText(-0.004, 2), "-0.00");
    // 0.125 is an exact tie in binary and rounds to the even digit, 0.12. 2.675 is stored slightly
    // below its decimal value and gives 2.67. 5e300 needs 301 digits before the point, which a
    // small fixed buffer would not hold.
    const struct { double value; int decimals; } cases[] = {
        { 0.125, 2 }, { 2.675, 2 }, { -1.005, 2 }, { 1e20, 0 }, { 1e-7, 12 }, { 123.456, 0 }, { 5e300, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(c.value, c.decimals).toStdString(), RefPrintf("%.*f", c.decimals, c.value));
}

TEST_F(GermanLocaleTest, NumberValueReadsTheLeadingDecimalNumber)
{
    // Reading skips leading blanks and stops at the first character that cannot continue the
    // number, so "1,5" is 1 even in German. An exponent without digits is left out: "1e+" is 1.
    // Hex, "inf" and "nan", which strtod would take, give no such value here; "0x10" stops after
    // the 0.
    const struct { const char* text; double expected; } cases[] = {
        { "  -2.5e3xyz", -2500 }, { "1,5", 1 }, { ".5", 0.5 }, { "0x10", 0 }, { "inf", 0 }, { "nan", 0 },
        { "", 0 }, { "-", 0 }, { ".", 0 }, { "abc", 0 }, { "1e", 1 }, { "1e+", 1 }, { "+.5e-1", 0.05 },
        { "\t 7", 7 }, { "5.", 5 }, { "2E2", 200 }, { "- 3", 0 }, { "12 34", 12 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NumberValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(GermanLocaleTest, IntValueReadsTheLeadingInteger)
{
    // The fraction and the exponent are not read: "-7.9" gives -7 and "1e5" gives 1. Values
    // outside the int range stop at its ends instead of wrapping around.
    const struct { const char* text; int expected; } cases[] = {
        { " +42abc", 42 }, { "-7.9", -7 }, { "abc", 0 }, { "", 0 }, { "0x10", 0 }, { "  -0", 0 },
        { "99999999999", INT_MAX }, { "-99999999999", INT_MIN }, { "2147483647", INT_MAX }, { "-2147483648", INT_MIN },
        { "1e5", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(GermanLocaleTest, ParseNumberTakesTheWholeTrimmedText)
{
    // Unlike NumberValue(), anything left over after trimming makes the text invalid, and so does
    // a number too large for a double, such as "1e999".
    const struct { const char* text; bool ok; double value; } cases[] = {
        { " 1.5 ", true, 1.5 }, { "-0.25", true, -0.25 }, { "3e2", true, 300 }, { "7", true, 7 },
        { "1,5", false, 0 }, { "1.5x", false, 0 }, { "", false, 0 }, { "  ", false, 0 }, { "inf", false, 0 },
        { "1e999", false, 0 }, { "0x10", false, 0 }, { "1 2", false, 0 }, { ".", false, 0 },
    };
    for (const auto& c : cases) {
        // The -99 must still be there after a refusal: the output is written on success alone.
        double value = -99;
        EXPECT_EQ(ParseNumber(QString::fromUtf8(c.text), &value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -99) << c.text;
    }
}

TEST(Numbers, WholeNumbersOfAnyDouble)
{
    // Fractions are cut toward zero, values out of range go to the nearest end and NaN becomes 0.
    // Casting such doubles directly is undefined in C++. 9.3e18 lies just above the largest
    // qint64, about 9.22e18, while -2^63 is exactly the smallest one and fits. 3e9 fits 64 bits
    // but not 32.
    const struct { double in; qint64 whole; int whole32; } cases[] = {
        {2.9, 2, 2}, {-2.9, -2, -2}, {0.0, 0, 0}, {1e308, std::numeric_limits<qint64>::max(), INT_MAX},
        {-1e308, std::numeric_limits<qint64>::min(), INT_MIN}, {9.3e18, std::numeric_limits<qint64>::max(), INT_MAX},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<qint64>::max(), INT_MAX},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<qint64>::min(), INT_MIN},
        {std::nan(""), 0, 0}, {3e9, 3000000000LL, INT_MAX}, {-3e9, -3000000000LL, INT_MIN},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min(), INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWholeNumber(c.in), c.whole) << c.in;
        EXPECT_EQ(ToWholeInt(c.in), c.whole32) << c.in;
    }
}

// The typed-number rule over the table every field's test runs over: the number it reads and the
// plain form it hands on, and whether a whole-number field takes it.
TEST_F(GermanLocaleTest, TheTypedNumberRuleReadsWhatIsTyped)
{
    for (const STypedNumber& c : TypedNumbers()) {
        SCOPED_TRACE(c.typed);
        double value = -99;
        QString plain;
        // A table entry without a number stands for a text that must be refused.
        ASSERT_EQ(ParseTypedNumber(c.Typed(), &value, &plain), c.number != nullptr);
        qint64 whole = -99;
        // A valid number that is not whole must be refused here, although ParseTypedNumber() has
        // just taken it.
        EXPECT_EQ(ParseTypedWhole(c.Typed(), &whole), c.number && c.whole);
        if (!c.number)
            continue;
        EXPECT_DOUBLE_EQ(value, c.Number());
        EXPECT_DOUBLE_EQ(plain.toDouble(), c.Number()) << plain.toStdString();
        if (c.whole) {
            EXPECT_EQ(whole, qint64(c.Number()));
        }
    }
    // A text of blanks is no number: the fields take it for an empty one.
    EXPECT_FALSE(ParseTypedNumber("   ", nullptr));
    EXPECT_FALSE(ParseTypedWhole("   ", nullptr));
    // This is 2^63, one more than the largest qint64. It has to be refused, not cut to the limit.
    EXPECT_FALSE(ParseTypedWhole("9223372036854775808", nullptr));
}

// Every range a refusal quotes, in both languages, is written in a form the rule takes: no
// exponent, no grouping. The ranges the program fills in (the dialogs' fields) and those the texts
// carry (the invoice's rules).
TEST_F(GermanLocaleTest, ARefusalQuotesItsRangeInAFormTheRuleTakes)
{
    // The pattern is deliberately wider than the rule: it takes a grouped or exponent number as
    // one piece, which the rule then refuses. A narrower one would split "1.000,5" into parts that
    // pass. It ends on a digit, so the full stop of a sentence stays outside.
    static const QRegularExpression number(QStringLiteral("[-+]?\\d(?:[\\d.,' ]*\\d)?(?:[eE][-+]?\\d+)?"));
    for (const char* lng : {"ENU", "DEU"}) {
        SCOPED_TRACE(lng);
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(lng))));
        // The typed text here is "x" or empty because a refusal quotes it, and a digit in it would
        // be counted as a bound. The limits reach 1e20, where a careless conversion would switch
        // to an exponent.
        const QStringList refusals = {
            TypedNumberRefusal("x", 0, 2000), TypedNumberRefusal("", 0, 500), TypedNumberRefusal("x", -214748364.7, 214748364.7),
            TypedNumberRefusal("x", -999999999999.99, 999999999999.99), TypedNumberRefusal("x", 0, 1e20),
            TypedWholeRefusal("x", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()),
            TypedWholeRefusal("", 1, 11), FormatStr(61028, "x", 38), _str(60987), _str(60988), _str(60989),
        };
        for (const QString& text : refusals) {
            ASSERT_FALSE(text.isEmpty());
            int bounds = 0;
            for (auto it = number.globalMatch(text); it.hasNext(); ++bounds) {
                const QString bound = it.next().captured();
                EXPECT_TRUE(ParseTypedNumber(bound, nullptr)) << bound.toStdString() << " in " << text.toStdString();
            }
            // Without this, a text that quotes no range would pass, since the loop above would
            // have nothing to check.
            EXPECT_GE(bounds, 1) << text.toStdString();
        }
    }
    // The loop ended with the German texts loaded, and the exact sentences below are the English
    // ones.
    ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng"))));
    EXPECT_EQ(TypedNumberRefusal("1e3", 0, 2000), "1e3 is not a number from 0 to 2000");
    // The quoted text is trimmed, and one that is blank after trimming gets the sentence below,
    // which quotes nothing.
    EXPECT_EQ(TypedWholeRefusal(" 5,5 ", 1, 11), "5,5 is not a whole number from 1 to 11");
    EXPECT_EQ(TypedWholeRefusal(" ", 1, 11), "Please enter a whole number from 1 to 11.");
}

// A two-digit year is the year of that ending nearest to this one, the later of two as near.
TEST(Numbers, ATwoDigitYearIsTheNearestOfItsEnding)
{
    // For 75 in 2026, 1975 is 51 years away and 2075 is 49, so 2075 wins; for 77 it is the other
    // way round. 76 is 50 years from both and takes the later, 2076. The same tie sends 0 in 2050
    // to 2100 and 49 in 2099 to 2149.
    const struct { int typed, thisYear, year; } cases[] = {
        {75, 2026, 2075}, {77, 2026, 1977}, {76, 2026, 2076}, {26, 2026, 2026}, {0, 2026, 2000},
        {99, 2026, 1999}, {0, 2050, 2100}, {99, 2050, 2099}, {49, 2099, 2149}, {30, 1990, 2030},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestYear(c.typed, c.thisYear), c.year) << c.typed << " in " << c.thisYear;
}

// ---- the safe formatter ----

TEST_F(GermanLocaleTest, FormatSafeFillsOnlyAllowedConversions)
{
    // A conversion that is not accepted stays in the text as it was written. That goes for letters
    // outside the allowed list, for %n and %p even when listed, for *, positions and hh, and for a
    // width or precision such as 999. Such a conversion uses up no value: in "50% off %d" the "%
    // o" reads as a conversion with a blank flag, o is not allowed, and the 2 is left for %d.
    const struct { const char* format; const char* allowed; QVariantList values; const char* expected; bool ok; } cases[] = {
        { "%.2f", "fFeEgG", { 1234.5 }, "1234.50", true },
        { "%08.3f", "fFeEgG", { 3.14159 }, "0003.142", true },
        { "%s", "fFeEgG", { 1.0 }, "%s", true },
        { "%n", "fFeEgG", { 1.0 }, "%n", true },
        { "%n", "n", { 1.0 }, "%n", true },
        { "%*d", "di", { 5, 6 }, "%*d", true },
        { "%999f", "fFeEgG", { 1.0 }, "%999f", true },
        { "%.999f", "fFeEgG", { 1.0 }, "%.999f", true },
        { "%2147483648f", "fFeEgG", { 1.0 }, "%2147483648f", true },      // long digit runs are
        { "%.2147483648f", "fFeEgG", { 1.0 }, "%.2147483648f", true },    // never summed up
        { "%99999999999999999999d", "di", { 1 }, "%99999999999999999999d", true },
        { "%99.99f|", "f", { 0.5 }, "0.500000000000000000000000000000000000000000000000000000000000000000000000"
                                        "000000000000000000000000000|", true },
        { "%p", "fFeEgGp", { 1.0 }, "%p", true },
        { "%5$s", "s", { "x" }, "%5$s", true },
        { "%hhd", "di", { 1 }, "%hhd", true },
        { "%.2f %.2f", "fFeEgG", { 1.0 }, "1.00 %.2f", false },
        { "%f", "fFeEgG", {}, "%f", false },
        { "Blatt %i", "di", { 3 }, "Blatt 3", true },
        { "100%%", "fFeEgG", {}, "100%", true },
        { "%.1f%%", "f", { 12.25 }, "12.2%", true },
        { "%Lf|%lf|%hd|%lld|%ld", "fd", { 1.5, 2.5, 70000, 3, 4 }, "1.500000|2.500000|70000|3|4", true },
        { "%.1f", "f", { "2.5abc" }, "2.5", true },
        { "%.1f", "f", { "zwei" }, "0.0", true },
        { "%d|%i", "di", { -7.9, "42.9" }, "-7|42", true },
        { "%s", "s", { 0.5 }, "0.5", true },
        { "%s", "s", { 1234567.0 }, "1.23457e+06", true },
        { "%s", "s", { QVariant() }, "", true },
        { "%5.2s|%-4s|%04s", "s", { "abcdef", "x", "y" }, "   ab|x   |   y", true },
        { "%3s", "s", { QStringLiteral("äö") }, " äö", true },
        { "%s: %.1f mm", "sf", { "Länge", 2.26 }, "Länge: 2.3 mm", true },
        { "%", "f", {}, "%", true },
        { "50% off %d", "d", { 2 }, "50% off 2", true },
    };
    for (const auto& c : cases) {
        QString out;
        // The result turns false when an accepted conversion finds no value left, as in the second
        // "%.2f" of a format given one number. A refused conversion alone still returns true.
        EXPECT_EQ(FormatSafe(QString::fromUtf8(c.format), QString::fromUtf8(c.allowed), c.values, out), c.ok) << c.format;
        // Values are fitted to the conversion: "2.5abc" counts as 2.5 and "zwei" as 0. Length
        // letters do not narrow anything, so %hd prints 70000 in full. Widths count characters and
        // not bytes: "%3s" puts one blank before "äö".
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.format;
    }
}

TEST_F(GermanLocaleTest, FormatSafeEqualsSnprintfForEveryAcceptedForm)
{
    // Combinations that contradict each other are in on purpose: "-" beats "0" and "+" beats the
    // blank, and FormatSafe has to settle them as printf does.
    const char* const flagSets[] = { "", "-", "+", " ", "0", "#", "-+", "+0", " #", "-0#", "0 +" };
    const char* const widths[] = { "", "1", "8", "12", "99" };
    const char* const precisions[] = { "", ".", ".0", ".3", ".17", ".99" };
    const double doubles[] = { 0.0, -0.0, 0.5, -2.5, 1234.5678, 1e-5, 6.02214076e23, -1e300, 2.0 / 3 };
    // The last value needs more than 32 bits. Negative ones under u, x and o show the full 64-bit
    // pattern.
    const long long ints[] = { 0, 1, -1, 42, -65536, 2147483647LL, -9000000000LL };
    int compared = 0;
    for (const char* flags : flagSets) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (const char conv : std::string("fFeEgGaA")) {
                    // The angle brackets are plain text on both sides of the conversion, so
                    // padding at either end shows up in the comparison.
                    const std::string format = std::string("<%") + flags + width + precision + conv + ">";
                    for (const double v : doubles) {
                        QString out;
                        ASSERT_TRUE(FormatSafe(QString::fromStdString(format), QStringLiteral("fFeEgGaA"), { v }, out));
                        ASSERT_EQ(out.toStdString(), RefPrintf(format.c_str(), v)) << format << " " << v;
                        ++compared;
                    }
                }
                for (const char conv : std::string("diuxXo")) {
                    const std::string format = std::string("<%") + flags + width + precision + conv + ">";
                    // The reference needs "ll" because a long long goes through the variable
                    // arguments. FormatSafe gets the format without it and must print the same.
                    const std::string ref = std::string("<%") + flags + width + precision + "ll" + conv + ">";
                    for (const long long v : ints) {
                        QString out;
                        ASSERT_TRUE(FormatSafe(QString::fromStdString(format), QStringLiteral("diuxXo"), { v }, out));
                        ASSERT_EQ(out.toStdString(), RefPrintf(ref.c_str(), v)) << format << " " << v;
                        ++compared;
                    }
                }
                const std::string format = std::string("<%") + flags + width + precision + "s>";
                // Plain ASCII texts, because snprintf counts width in bytes and FormatSafe in
                // characters; here the two agree.
                for (const char* v : { "", "a", "Blatt", "a longer text of some length" }) {
                    QString out;
                    ASSERT_TRUE(FormatSafe(QString::fromStdString(format), QStringLiteral("s"), { QString(v) }, out));
                    ASSERT_EQ(out.toStdString(), RefPrintf(format.c_str(), v)) << format << " " << v;
                    ++compared;
                }
            }
        }
    }
    // Guards against loops that quietly run empty. The full grid has 11 * 5 * 6 = 330 forms with
    // 72 + 42 + 4 comparisons each, 38940 in all.
    EXPECT_GT(compared, 10000);
}

// ---- little-endian binary ----

TEST_F(BinaryIOTest, RoundTripInLittleEndian)
{
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    CLEWriter writer(&buffer);
    writer.WriteI8(-2);
    writer.WriteU8(200);
    writer.WriteI16(-2);
    writer.WriteU16(65535);
    writer.WriteI32(-2);
    writer.WriteU32(0x12345678u);
    writer.WriteF32(3.5f);
    writer.WriteF64(1e300);
    writer.WriteF64(-0.1);

    // The integers take 1 + 1 + 2 + 2 + 4 + 4 = 14 bytes, so the last two zeros shown already
    // belong to 3.5f. 0x12345678 comes out as 78 56 34 12.
    EXPECT_EQ(buffer.data().left(16).toHex(' '), QByteArray("fe c8 fe ff ff ff fe ff ff ff 78 56 34 12 00 00"));
    // 3.5f is 0x40600000, lowest byte first. The length is given because the zero bytes would
    // otherwise end the literal at once.
    EXPECT_EQ(buffer.data().mid(14, 4), QByteArray("\x00\x00\x60\x40", 4));   // 3.5f
    EXPECT_EQ(buffer.data().mid(18, 8), QByteArray("\x9c\x75\x00\x88\x3c\xe4\x37\x7e", 8));   // 1e300
    // 14 bytes of integers, 4 for the float and 8 for each of the two doubles: nothing is padded
    // or aligned.
    ASSERT_EQ(buffer.size(), 34);

    // Writer and reader share the buffer's position, which stands at the end after writing. The
    // reads must then follow the order of the writes, as the data carries no type marks.
    buffer.seek(0);
    CLEReader reader(&buffer);
    EXPECT_EQ(reader.ReadI8(), -2);
    EXPECT_EQ(reader.ReadU8(), 200);
    EXPECT_EQ(reader.ReadI16(), -2);
    EXPECT_EQ(reader.ReadU16(), 65535);
    EXPECT_EQ(reader.ReadI32(), -2);
    EXPECT_EQ(reader.ReadU32(), 0x12345678u);
    EXPECT_EQ(reader.ReadF32(), 3.5f);
    EXPECT_EQ(reader.ReadF64(), 1e300);
    EXPECT_EQ(reader.ReadF64(), -0.1);
    // All 34 bytes are used up, so one more read throws instead of returning 0.
    EXPECT_THROW(reader.ReadU8(), CBinaryError);
}

TEST_F(BinaryIOTest, ShortReadAndFailedWriteAreErrors)
{
    // Each length from 0 to 7 is too short for a double, so a partly filled value must throw as
    // well as an empty source.
    for (int size = 0; size < 8; ++size) {
        QBuffer buffer;
        buffer.setData(QByteArray(size, '\x01'));
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        CLEReader reader(&buffer);
        EXPECT_THROW(reader.ReadF64(), CBinaryError) << size;
        if (size < 4) {
            // The failed ReadF64() may have used up the bytes. Going back to the start makes sure
            // ReadI32() fails because there are fewer than 4 of them.
            buffer.seek(0);
            EXPECT_THROW(reader.ReadI32(), CBinaryError) << size;
        }
    }
    // A device that refuses to write must lead to an exception, or the caller would take the lost
    // data for stored.
    QBuffer readOnly;
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    CLEWriter writer(&readOnly);
    EXPECT_THROW(writer.WriteU16(1), CBinaryError);
}
