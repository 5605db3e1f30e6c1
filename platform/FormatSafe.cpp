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
    if (v.typeId() == QMetaType::ULongLong)
        return static_cast<long long>(v.toULongLong());
    if (IsIntegralValue(v))
        return v.toLongLong();
    const double d = ToDouble(v);
    if (std::isnan(d))
        return 0;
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
    if (IsTextValue(v))
        return v.toString();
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

} // namespace

bool FormatSafe(const QString& format, const QString& allowed, const QVariantList& values, QString& out)
{
    out.clear();
    bool complete = true;
    int next = 0;
    const int n = format.size();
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

        // Scan one conversion: flags, width, precision, length, conversion character.
        int j = i + 1;
        std::string flags;
        while (j < n && QStringLiteral("-+ 0#").contains(format[j]))
            flags += char(format[j++].unicode());
        int widthDigits = 0, width = 0;
        while (j < n && IsAsciiDigit(format[j])) {
            width = width * 10 + (format[j++].unicode() - '0');
            ++widthDigits;
        }
        bool valid = widthDigits <= 2;
        int precision = -1, precisionDigits = 0;
        if (valid && j < n && format[j] == u'.') {
            ++j;
            precision = 0;
            while (j < n && IsAsciiDigit(format[j])) {
                precision = precision * 10 + (format[j++].unicode() - '0');
                ++precisionDigits;
            }
            valid = precisionDigits <= 2;
        }
        if (valid && j < n) {
            if (format[j] == u'l' && j + 1 < n && format[j + 1] == u'l')
                j += 2;
            else if (format[j] == u'h' || format[j] == u'l' || format[j] == u'L')
                ++j;
        }
        QChar conv = j < n ? format[j] : QChar();
        const bool known = kIntConversions.contains(conv) || kUnsignedConversions.contains(conv)
                           || kFloatConversions.contains(conv) || conv == u's';
        valid = valid && j < n && known && allowed.contains(conv);
        if (!valid) {
            // Not ours to fill: the '%' stays and the rest is read as ordinary text.
            out += u'%';
            ++i;
            continue;
        }
        if (next >= values.size()) {
            out += format.mid(i, j + 1 - i);
            complete = false;
            i = j + 1;
            continue;
        }

        const QVariant& value = values[next++];
        std::string printfFormat = "%" + flags;
        if (widthDigits)
            printfFormat += std::to_string(width);
        if (precision >= 0)
            printfFormat += "." + std::to_string(precision);
        const char cc = char(conv.unicode());
        if (cc == 's') {
            out += PadText(ToText(value), flags.find('-') != std::string::npos, width, precision);
        } else if (kFloatConversions.contains(conv)) {
            printfFormat += cc;
            out += QString::fromLatin1(CLocalePrintf(printfFormat.c_str(), ToDouble(value)));
        } else if (kIntConversions.contains(conv)) {
            printfFormat += "ll";
            printfFormat += cc;
            out += QString::fromLatin1(CLocalePrintf(printfFormat.c_str(), ToLongLong(value)));
        } else {
            printfFormat += "ll";
            printfFormat += cc;
            out += QString::fromLatin1(
                CLocalePrintf(printfFormat.c_str(), static_cast<unsigned long long>(ToLongLong(value))));
        }
        i = j + 1;
    }
    return complete;
}
