/*
 * Walks a printf-style format once, copying ordinary text and putting the next value of the list
 * in place of each permitted conversion. ReadFormatConversion splits a conversion into its parts,
 * and FormatConversion builds a new specification from those parts, so the caller's format never
 * reaches printf itself. The conversion letter picks the C type of the argument, and the To...
 * helpers bring the QVariant to that type first. "%s" bypasses printf and is cut and padded as a
 * QString.
 */
#include "platform/FormatSafe.h"
#include "platform/CLocalePrintf.h"
#include "platform/Numbers.h"

#include <QVariant>
#include <climits>
#include <cmath>
#include <string>

namespace {

const QString kIntConversions = QStringLiteral("di");
const QString kUnsignedConversions = QStringLiteral("uoxX");
const QString kFloatConversions = QStringLiteral("fFeEgGaA");

bool IsTextValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::QStringList:
        return true;
    default:
        return false;
    }
}

bool IsIntegralValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

double ToDouble(const QVariant& v)
{
    if (IsTextValue(v))
        return NumberValue(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : NumberValue(v.toString());
}

long long ToLongLong(const QVariant& v)
{
    // Values above LLONG_MAX keep their bits as a negative number, and the unsigned branch of
    // FormatConversion casts them back: 18446744073709551615 travels as -1 and prints in full
    // under "%u".
    if (v.typeId() == QMetaType::ULongLong)
        return static_cast<long long>(v.toULongLong());
    if (IsIntegralValue(v))
        return v.toLongLong();
    const double d = ToDouble(v);
    if (std::isnan(d))
        return 0;
    // As a double this constant rounds up to 2^63, the first value that no longer fits, hence >=.
    // Casting such a double would be undefined behaviour.
    if (d >= 9223372036854775807.0)
        return LLONG_MAX;
    if (d <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(d);   // truncates toward zero
}

QString ToText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    // Text goes first because a QString also converts to double: the number branch would turn
    // "007" into "7".
    if (IsTextValue(v))
        return v.toString();
    // "%g" keeps six significant digits, so the integer 1234567 becomes "1.23457e+06".
    if (IsIntegralValue(v) || v.canConvert<double>()) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            return QString::fromLatin1(CLocalePrintf("%g", d));
    }
    return v.toString();
}

// "%s" as printf does it, counting characters rather than UTF-8 bytes.
QString PadText(const QString& text, bool leftAlign, int width, int precision)
{
    QString t = text;
    if (precision >= 0) {
        int cut = 0, count = 0;
        while (cut < t.size() && count < precision) {
            // cut counts UTF-16 units and count counts characters. A surrogate pair moves cut by
            // two, so a precision of 1 keeps an emoji whole.
            cut += (t[cut].isHighSurrogate() && cut + 1 < t.size() && t[cut + 1].isLowSurrogate()) ? 2 : 1;
            ++count;
        }
        t.truncate(cut);
    }
    const int length = int(t.toUcs4().size());
    if (width > length) {
        const QString pad(width - length, u' ');
        t = leftAlign ? t + pad : pad + t;
    }
    return t;
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A run of digits: its length, and its value while it has at most two digits.
int ReadDigits(const QString& format, int& j, int& value)
{
    int digits = 0;
    value = 0;
    // Digits after the second are consumed but not added, so a long run cannot overflow: "999"
    // returns 3 with value 99, and the caller rejects it by the count.
    for (; j < format.size() && IsAsciiDigit(format[j]); ++j, ++digits)
        if (digits < 2)
            value = value * 10 + (format[j].unicode() - '0');
    return digits;
}

} // namespace

bool ReadFormatConversion(const QString& format, int pos, CFormatConversion& c)
{
    c = CFormatConversion();
    const int n = int(format.size());
    int j = pos + 1;
    // Zero is taken as a flag before the width is read: "%05d" has flag "0" and width 5.
    while (j < n && QStringLiteral("-+ 0#").contains(format[j]))
        c.flags += format[j++];
    int value = 0;
    const int widthDigits = ReadDigits(format, j, value);
    bool usable = widthDigits <= 2;
    if (widthDigits > 0)
        c.width = value;
    if (j < n && format[j] == u'.') {
        ++j;
        // ReadDigits stands left of && so that the precision is consumed even when the width was
        // already too long.
        usable = ReadDigits(format, j, value) <= 2 && usable;
        c.precision = value;
    }
    if (j < n) {
        // "ll" is tested before the single letters, otherwise the second 'l' would be taken for
        // the conversion letter.
        if (format[j] == u'l' && j + 1 < n && format[j + 1] == u'l')
            j += 2;
        else if (format[j] == u'h' || format[j] == u'l' || format[j] == u'L')
            ++j;
    }
    if (j >= n)
        return false;
    c.letter = format[j];
    c.length = j - pos + 1;
    c.usable = usable && (kIntConversions.contains(c.letter) || kUnsignedConversions.contains(c.letter)
                          || kFloatConversions.contains(c.letter) || c.letter == u's');
    return true;
}

// Needs a conversion marked usable: the letter is narrowed to a char, and one that is neither 's'
// nor floating-point is treated as an integer.
QString FormatConversion(const CFormatConversion& c, const QVariant& value)
{
    const std::string flags = c.flags.toStdString();
    if (c.letter == u's')
        return PadText(ToText(value), flags.find('-') != std::string::npos, qMax(c.width, 0), c.precision);
    std::string printfFormat = "%" + flags;
    if (c.width >= 0)
        printfFormat += std::to_string(c.width);
    if (c.precision >= 0)
        printfFormat += "." + std::to_string(c.precision);
    const char cc = char(c.letter.unicode());
    if (kFloatConversions.contains(c.letter)) {
        printfFormat += cc;
        return QString::fromLatin1(CLocalePrintf(printfFormat.c_str(), ToDouble(value)));
    }
    // The argument is 64 bits wide whatever modifier was written, so "ll" has to match it.
    printfFormat += "ll";
    printfFormat += cc;
    if (kIntConversions.contains(c.letter))
        return QString::fromLatin1(CLocalePrintf(printfFormat.c_str(), ToLongLong(value)));
    // Negative values wrap to 64 bits: -1 under "%x" gives ffffffffffffffff.
    return QString::fromLatin1(CLocalePrintf(printfFormat.c_str(), static_cast<unsigned long long>(ToLongLong(value))));
}

bool FormatSafe(const QString& format, const QString& allowed, const QVariantList& values, QString& out)
{
    // out must not be the same string as format, which would be emptied here before it is read.
    out.clear();
    bool complete = true;
    int next = 0;
    const int n = int(format.size());
    int i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        CFormatConversion conv;
        // Advancing by one character only lets a later '%' start afresh: in "%*%d" the "%*" is
        // copied and the "%d" is filled.
        if (!ReadFormatConversion(format, i, conv) || !conv.usable || !allowed.contains(conv.letter)) {
            // Not ours to fill: the '%' stays and the rest is read as ordinary text.
            out += u'%';
            ++i;
            continue;
        }
        // next stays put, so later conversions are copied too: "%s %s" with the single value "A"
        // gives "A %s" and false. Surplus values are ignored.
        if (next >= values.size()) {
            out += format.mid(i, conv.length);
            complete = false;
        } else {
            out += FormatConversion(conv, values[next++]);
        }
        i += conv.length;
    }
    return complete;
}
