/*
 * Turns numbers, whole numbers and dates into text and back without regard to the process locale,
 * and words the refusal when typed input does not fit. Two kinds of reader share one scanner: the
 * lenient ones take the number at the start of a text and fall back to 0, the strict ones want the
 * whole text to be a number. Typed input passes through the strict reader after a comma has become
 * a point, then through range checks whose refusals come from the language file. The last
 * functions turn a double into an integer by clamping instead of overflowing.
 */
#include "platform/Numbers.h"
#include "platform/CLocalePrintf.h"
#include "platform/Language.h"

#include <QRegularExpression>

#include <clocale>
#include <climits>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// Made on first use and kept for the rest of the run, since every conversion here borrows it.
locale_t TheCLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

bool IsSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// ASCII digits only, so scanned text survives toLatin1 unchanged. An index at the end of the text
// gives false, which lets the scanners run without their own bounds check.
bool IsDigit(const QString& t, int i)
{
    return i < t.size() && t[i].unicode() >= '0' && t[i].unicode() <= '9';
}

// Length of the decimal number at `start` (sign, digits, fraction, exponent), 0 when there is none.
int ScanNumber(const QString& t, int start)
{
    int i = start;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    int digits = 0;
    while (IsDigit(t, i)) { ++i; ++digits; }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (IsDigit(t, i)) { ++i; ++digits; }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when a digit follows: "2e5" has length 3, but "2e" and "2e+" have
    // length 1 and leave the rest unread.
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        int j = i + 1;
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
            ++j;
        if (IsDigit(t, j)) {
            while (IsDigit(t, j))
                ++j;
            i = j;
        }
    }
    return i - start;
}

} // namespace

QByteArray CLocalePrintf(const char* format, ...)
{
    // uselocale switches the calling thread only, so other threads keep their locale. The old one
    // must be put back before returning.
    const locale_t old = uselocale(TheCLocale());
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    char buf[256];
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    QByteArray result;
    if (n >= 0 && n < int(sizeof buf)) {
        result = QByteArray(buf, n);
    } else if (n > 0) {
        // A result of 256 characters or more is formatted again at its exact size. The extra byte
        // is the terminator, for which QByteArray keeps room behind its data.
        result.resize(n);
        std::vsnprintf(result.data(), size_t(n) + 1, format, again);
    }
    va_end(again);
    va_end(ap);
    uselocale(old);
    return result;
}

double CLocaleStrtod(const char* text, char** end)
{
    return strtod_l(text, end, TheCLocale());
}

QString NumberToText(double value, int decimals)
{
    return QString::fromLatin1(CLocalePrintf("%.*f", decimals, value));
}

// Trailing text is ignored: "12.5 kg" gives 12.5 and "abc" gives 0. Only the scanned part reaches
// strtod, so "0x1F" gives 0 and "inf" is no number. A huge exponent can still give infinity.
double NumberValue(const QString& text)
{
    int i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    const int len = ScanNumber(text, i);
    if (len == 0)
        return 0.0;
    const QByteArray ascii = text.mid(i, len).toLatin1();
    return CLocaleStrtod(ascii.constData(), nullptr);
}

int IntValue(const QString& text)
{
    int i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long v = 0;
    while (IsDigit(text, i)) {
        // Once v is past INT_MAX + 1 further digits are skipped, so a long digit string cannot
        // overflow v. "3000000000" ends as INT_MAX, with a minus sign as INT_MIN.
        if (v <= INT_MAX + 1LL)
            v = v * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

bool ParseNumber(const QString& text, double* value)
{
    const QString t = text.trimmed();
    const int len = ScanNumber(t, 0);
    if (len == 0 || len != t.size())
        return false;
    const QByteArray ascii = t.toLatin1();
    const double v = CLocaleStrtod(ascii.constData(), nullptr);
    // "1e999" scans as a number but overflows to infinity, and is refused here.
    if (!std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}

// One point or comma is taken as the decimal separator, so "1,5" is 1.5 and "1.234" is 1.234,
// while "1.234,5" and exponents are refused. On success plain receives the trimmed text with a
// point.
bool ParseTypedNumber(const QString& text, double* value, QString* plain)
{
    QString t = text.trimmed();
    int i = 0, digits = 0, separators = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    for (; i < t.size(); ++i) {
        if (IsDigit(t, i)) {
            ++digits;
        } else if ((t[i] == u'.' || t[i] == u',') && separators == 0) {
            ++separators;
            t[i] = u'.';
        } else {
            return false;
        }
    }
    double v = 0;
    if (digits == 0 || !ParseNumber(t, &v))
        return false;
    if (value)
        *value = v;
    if (plain)
        *plain = t;
    return true;
}

// Judges the value, not the spelling: "3,0" is 3, "3,5" is refused.
bool ParseTypedWhole(const QString& text, qint64* value)
{
    double v = 0;
    // 2^63 is exact as a double: every whole double below it converts.
    if (!ParseTypedNumber(text, &v) || v != std::floor(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        return false;
    if (value)
        *value = qint64(v);
    return true;
}

// The fewest digits that read back as the same double, without an exponent, which ParseTypedNumber
// would refuse.
QString TypedNumberText(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// Both limits are inclusive. value must not be null and is written only on success; why may be
// null.
bool ReadTypedNumber(const QString& text, double low, double high, double* value, QString* why)
{
    double v = 0;
    if (ParseTypedNumber(text, &v) && v >= low && v <= high) {
        *value = v;
        return true;
    }
    if (why)
        *why = TypedNumberRefusal(text, low, high);
    return false;
}

QString TypedNumberRefusal(const QString& text, double low, double high)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? FormatStr(60113, TypedNumberText(low), TypedNumberText(high))
                       : FormatStr(60881, t, TypedNumberText(low), TypedNumberText(high));
}

bool ReadTypedWhole(const QString& text, qint64 low, qint64 high, qint64* value, QString* why)
{
    qint64 v = 0;
    if (ParseTypedWhole(text, &v) && v >= low && v <= high) {
        *value = v;
        return true;
    }
    if (why)
        *why = TypedWholeRefusal(text, low, high);
    return false;
}

QString TypedWholeRefusal(const QString& text, qint64 low, qint64 high)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? FormatStr(60641, low, high) : FormatStr(60880, t, low, high);
}

int NearestYear(int twoDigits, int thisYear)
{
    // Fifty years either way: the later.
    int year = thisYear - thisYear % 100 + twoDigits;
    // The result lies from thisYear - 49 to thisYear + 50. For 2024, 74 stays 2074 and 75 becomes
    // 1975; for 2080, 30 becomes 2130.
    if (year > thisYear + 50)
        year -= 100;
    else if (year <= thisYear - 50)
        year += 100;
    return year;
}

// date and why must both point somewhere; date is written only on success, why only on refusal.
bool ParseTypedDate(const QString& typed, const QLocale& locale, const QDate& today, QDate* date, QString* why)
{
    const QString text = typed.trimmed();
    const QString example = locale.toString(today, QLocale::ShortFormat);
    if (text.isEmpty()) {
        *why = FormatStr(60980, example);
        return false;
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})\\s*[./ -]\\s*(\\d{1,2})\\s*[./ -]\\s*(\\d{1,4})\\.?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        *why = FormatStr(60982, text, example);
        return false;
    }
    QString d, mo, y;
    // Four leading digits mean year, month, day in every language.
    if (m.captured(1).size() == 4) {
        y = m.captured(1);
        mo = m.captured(2);
        d = m.captured(3);
    } else {
        // The order of the language's short date ("M/d/yy", "dd.MM.yy").
        const QString format = locale.dateFormat(QLocale::ShortFormat);
        QVector<std::pair<qsizetype, QChar>> order{{format.indexOf(QLatin1Char('d')), QLatin1Char('d')},
                                                   {format.indexOf(QLatin1Char('M')), QLatin1Char('M')},
                                                   {format.indexOf(QLatin1Char('y')), QLatin1Char('y')}};
        // Sorting by position gives the field order: "03/04/25" is 4 March under "M/d/yy" and 3
        // April under "dd.MM.yy".
        std::sort(order.begin(), order.end());
        for (int i = 0; i < 3; ++i) {
            const QChar which = order[i].second;
            (which == QLatin1Char('d') ? d : which == QLatin1Char('M') ? mo : y) = m.captured(i + 1);
        }
    }
    // The pattern allows up to four digits in the outer groups, whichever field they turn out to
    // be, so the lengths are checked once the order is known.
    if (d.size() > 2 || mo.size() > 2 || y.size() == 3) {
        *why = FormatStr(60982, text, example);
        return false;
    }
    const int year = y.size() <= 2 ? NearestYear(y.toInt(), today.year()) : y.toInt();
    const int month = mo.toInt();
    if (year < 1) {
        *why = FormatStr(60981, text, FormatStr(60880, y, 1, 9999));
        return false;
    }
    if (month < 1 || month > 12) {
        *why = FormatStr(60981, text, FormatStr(60880, mo, 1, 12));
        return false;
    }
    // Needs the year and month checked above; February 2023 gives 28, so the 29th is refused with
    // the range 1 to 28.
    const int days = QDate(year, month, 1).daysInMonth();
    const int day = d.toInt();
    if (day < 1 || day > days) {
        *why = FormatStr(60981, text, FormatStr(60880, d, 1, days));
        return false;
    }
    *date = QDate(year, month, day);
    return true;
}

// Drops the fraction towards zero, so -2.7 gives -2. Converting a double outside the range of
// qint64 is undefined in C++, hence the checks first.
qint64 ToWholeNumber(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; every double below it converts.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

int ToWholeInt(double value)
{
    const qint64 n = ToWholeNumber(value);
    return int(qBound(qint64(std::numeric_limits<int>::min()), n, qint64(std::numeric_limits<int>::max())));
}
