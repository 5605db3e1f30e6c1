// Column values as update and job data files carry them.
#include "exchange/FileValues.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"

#include <QLocale>
#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Together with IsRealKind this decides what ReadColumnNumber will read. Boolean, DateTime, Binary
// and text kinds are in neither group, so a number text for them reads as None.
bool IsWholeKind(EDbFieldKind kind)
{
    return kind == EDbFieldKind::Byte || kind == EDbFieldKind::Short || kind == EDbFieldKind::Long;
}

bool IsRealKind(EDbFieldKind kind)
{
    return kind == EDbFieldKind::Single || kind == EDbFieldKind::Double || kind == EDbFieldKind::Currency;
}

// The reason a text is no value of a number kind.
QString NumberReason(const QString& value, EDbFieldKind kind)
{
    const QString text = Excerpt(value);
    // The limits shown here must agree with those ReadColumnNumber tests, otherwise a message
    // would quote a range that is not the one applied.
    switch (kind) {
    case EDbFieldKind::Byte: return FormatStr(60880, text, 0, 255);
    case EDbFieldKind::Short: return FormatStr(60880, text, -32768, 32767);
    case EDbFieldKind::Long: return FormatStr(60880, text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case EDbFieldKind::Single: return FormatStr(60881, text, QString::number(-FLT_MAX, 'g', 6), QString::number(FLT_MAX, 'g', 6));
    // Double and Currency share this range. Six significant digits are enough for a message:
    // DBL_MAX shows as 1.79769e+308.
    default: return FormatStr(60881, text, QString::number(-DBL_MAX, 'g', 6), QString::number(DBL_MAX, 'g', 6));
    }
}

} // namespace

QString FileValueText(const QVariant& value, EDbFieldKind kind)
{
    // A null and an empty string both give an empty text, and FileTextToValue reads an empty text
    // back as null, so the difference between the two does not survive a file.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (kind) {
    case EDbFieldKind::Boolean:
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case EDbFieldKind::Byte:
    case EDbFieldKind::Short:
    case EDbFieldKind::Long:
        return QString::number(value.toLongLong());
    case EDbFieldKind::Single:
    case EDbFieldKind::Double:
    case EDbFieldKind::Currency:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case EDbFieldKind::DateTime: {
        const QDateTime dt = value.toDateTime();
        // A value that does not convert to a date keeps its own text, so it is still visible in
        // the file.
        if (!dt.isValid())
            return value.toString();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    default:
        break;
    }
    // For the remaining kinds the variant's own type decides. A floating-point value in such a
    // column is written in the same shortest form as in a number column.
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

bool ParseFileDate(const QString& text, QDateTime& out)
{
    // Both patterns number their groups so that 4, 5 and 6 are hour, minute and second; only the
    // three date groups differ in order. That lets the time be built once for both forms below.
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = text.trimmed();
    int day, month, year;
    QRegularExpressionMatch m = dotted.match(t);
    if (m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
        // The text's length decides, not the number: "69" becomes 2069 and "70" becomes 1970,
        // while a four-digit "0069" stays year 69.
        if (m.captured(3).size() == 2)
            year += year < 70 ? 2000 : 1900;
    } else {
        m = iso.match(t);
        if (!m.hasMatch())
            return false;
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    }
    const QDate date(year, month, day);
    // Groups that did not take part in the match are empty and count as 0, so a date alone means
    // midnight and "14:30" means 14:30:00.
    const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The patterns check only the digits' layout. 31.02.2020 or 25:00 matches and is turned down
    // here, before out is touched.
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

// Works in two steps: the patterns decide whether the text is a number at all (None if not), then
// the kind's range decides between Fits and Refused. The value is null unless the result is Fits.
ENumberRead ReadColumnNumber(const QString& text, EDbFieldKind kind, ENumberForm form, QVariant& value, QString* why)
{
    value = QVariant();
    const bool whole = IsWholeKind(kind);
    if (!whole && !IsRealKind(kind))
        return ENumberRead::None;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression notFinite(QStringLiteral("^[+-]?(nan|inf|infinity)$"), QRegularExpression::CaseInsensitiveOption);
    QString t = text.trimmed();
    // A single comma counts as the decimal sign only when there is no point: "3,5" becomes "3.5".
    // "1.234,5" and "1,2,3" stay as they are, match neither pattern and read as None.
    if (form == ENumberForm::File && !t.contains(QLatin1Char('.')) && t.count(QLatin1Char(',')) == 1)
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    const bool isDecimal = decimal.match(t).hasMatch();
    if (!isDecimal && !notFinite.match(t).hasMatch())
        return ENumberRead::None;
    const auto refuse = [&] {
        if (why)
            *why = NumberReason(text.trimmed(), kind);
        return ENumberRead::Refused;
    };
    bool ok = false;
    if (whole) {
        const qint64 lo = kind == EDbFieldKind::Byte ? 0 : kind == EDbFieldKind::Short ? -32768 : std::numeric_limits<qint32>::min();
        const qint64 hi = kind == EDbFieldKind::Byte ? 255 : kind == EDbFieldKind::Short ? 32767 : std::numeric_limits<qint32>::max();
        qint64 n = 0;
        if (form == ENumberForm::File) {
            // Only plain digits with a sign convert here. "3.5", "12.0" and "1e3" passed the
            // decimal pattern but fail this conversion, so they are refused instead of being
            // rounded.
            n = t.toLongLong(&ok);
        } else {
            const double d = isDecimal ? QLocale::c().toDouble(t, &ok) : 0.0;
            // Converting a double beyond the 64-bit range to an integer is undefined in C++, so
            // the size is checked before the cast. "nan" and "inf" arrive with ok still false.
            ok = ok && std::isfinite(d) && std::fabs(d) < 9.0e18;
            // The fraction goes before the range check: "3.7" gives 3, "-3.7" gives -3, and
            // "255.9" still fits a Byte as 255.
            n = ok ? qint64(std::trunc(d)) : 0;
        }
        if (!ok || n < lo || n > hi)
            return refuse();
        value = n;
        return ENumberRead::Fits;
    }
    const double d = isDecimal ? QLocale::c().toDouble(t, &ok) : 0.0;
    // "1e39" is beyond FLT_MAX, about 3.4e38, and is refused for Single, yet fits Double.
    const double limit = kind == EDbFieldKind::Single ? double(FLT_MAX) : DBL_MAX;
    if (!ok || !std::isfinite(d) || std::fabs(d) > limit)
        return refuse();
    value = d;
    return ENumberRead::Fits;
}

int DropControlCharacters(QString& text)
{
    const auto control = [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r');
    };
    const qsizetype before = text.size();
    // Tab, line feed and carriage return share the Unicode control category with the characters to
    // drop, which is why the test names them as exceptions.
    text.removeIf(control);
    return int(before - text.size());
}

bool FileTextToValue(const QString& text, const CDbFieldInfo& column, ETextFit fit, QVariant& value, QString* why,
                     bool* cut)
{
    if (cut)
        *cut = false;
    value = QVariant();
    // Tested before trimming. A text of blanks alone is not null: a number, date or yes/no column
    // refuses it, and a text column stores the blanks.
    if (text.isEmpty())
        return true;
    const auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString t = text.trimmed();
    switch (column.kind) {
    case EDbFieldKind::Boolean: {
        if (t == QLatin1String("-1") || t == QLatin1String("1") || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            value = true;
        else if (t == QLatin1String("0") || t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            value = false;
        else
            return fail(QStringLiteral("not a yes/no value"));
        return true;
    }
    case EDbFieldKind::Byte:
    case EDbFieldKind::Short:
    case EDbFieldKind::Long:
    case EDbFieldKind::Single:
    case EDbFieldKind::Double:
    case EDbFieldKind::Currency:
        // None and Refused end alike here: for a file, a word in a number column is as wrong as a
        // number out of range. The reason is built from the kind, so no text is asked of the
        // reader.
        if (ReadColumnNumber(t, column.kind, ENumberForm::File, value, nullptr) != ENumberRead::Fits)
            return fail(NumberReason(t, column.kind));
        return true;
    case EDbFieldKind::DateTime: {
        QDateTime dt;
        if (!ParseFileDate(t, dt))
            return fail(QStringLiteral("not a date"));
        value = dt;
        return true;
    }
    case EDbFieldKind::Binary:
        return fail(QStringLiteral("binary data"));
    default:
        break;
    }
    // A declared size of 0 means no limit is applied. The untrimmed text is measured and stored,
    // so leading and trailing blanks count: with size 5, "  abcd" is too long and is cut to "
    // abc".
    if (column.size > 0 && text.size() > column.size) {
        if (fit == ETextFit::Refuse)
            return fail(QStringLiteral("longer than %1 characters").arg(column.size));
        value = text.left(column.size);
        if (cut)
            *cut = true;
        return true;
    }
    value = text;
    return true;
}

void CNumberTexts::DropFirstRecord()
{
    // A new table is built because changing keys in place could overwrite a record not yet moved.
    // The record number sits in the upper 32 bits of the key, so taking off 1 << 32 turns record
    // 3, field 2 into record 2, field 2. Texts of record 0 are left behind.
    QHash<qint64, QString> moved;
    for (auto t = m_texts.cbegin(); t != m_texts.cend(); ++t)
        if ((t.key() >> 32) > 0)
            moved.insert(t.key() - (qint64(1) << 32), t.value());
    m_texts = std::move(moved);
}
