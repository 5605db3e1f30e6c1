// Field kinds from declared types, and the conversions between stored and typed values.
#include "platform/db/DbTypes.h"
#include "platform/db/DbPackedRows.h"
#include "platform/Numbers.h"
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>

// Translates between declared types, field kinds and server types, and converts values by field
// kind in both directions. Reading goes through DbTypedValue, whose packed-row overload settles
// the common pairs itself and hands the rest to the QVariant overload. Writing goes through
// DbStorageValue, which first reduces the Qt type to a plain integer, double or text and then fits
// it to the kind. Null stays null both ways. A value that does not read as its numeric or date
// kind comes back unchanged instead of raising an error, so callers must be ready for another type
// than the kind suggests.
EDbFieldKind DbKindFromDeclaredType(const QString& declaredType, int* size)
{
    if (size)
        *size = 0;
    QString t = declaredType.trimmed().toUpper();
    const int paren = t.indexOf('(');
    if (paren >= 0) {
        if (size) {
            const int close = t.indexOf(')', paren);
            bool ok = false;
            // Takes the part before the first comma: "VARCHAR(50)" gives 50 and "DECIMAL(10,2)"
            // gives 10. Without a closing parenthesis the length of -1 takes the rest of the text;
            // "VARCHAR(MAX)" is no number and leaves 0.
            const int n = t.mid(paren + 1, close > paren ? close - paren - 1 : -1).split(',').value(0).trimmed().toInt(&ok);
            if (ok)
                *size = n;
        }
        t = t.left(paren).trimmed();
    }
    // Runs of spaces shrink to one, so that "double   precision" still finds its two-word entry.
    t = t.simplified();
    if (t.isEmpty())
        return EDbFieldKind::Unknown;
    // Names must match whole; one that is not listed, such as "UNSIGNED BIG INT", ends as Unknown
    // and its values stay as stored. REAL is a Double here, while DbDeclaredTypeOfServerType turns
    // the server's real into SINGLE.
    static const struct { const char* name; EDbFieldKind kind; } table[] = {
        {"BOOLEAN", EDbFieldKind::Boolean}, {"BOOL", EDbFieldKind::Boolean}, {"BIT", EDbFieldKind::Boolean},
        {"YESNO", EDbFieldKind::Boolean}, {"LOGICAL", EDbFieldKind::Boolean},
        {"TINYINT", EDbFieldKind::Byte}, {"BYTE", EDbFieldKind::Byte},
        {"SMALLINT", EDbFieldKind::Short}, {"SHORT", EDbFieldKind::Short}, {"INT2", EDbFieldKind::Short},
        {"INTEGER", EDbFieldKind::Long}, {"INT", EDbFieldKind::Long}, {"LONG", EDbFieldKind::Long},
        {"BIGINT", EDbFieldKind::Long}, {"COUNTER", EDbFieldKind::Long}, {"AUTOINCREMENT", EDbFieldKind::Long},
        {"INT4", EDbFieldKind::Long}, {"INT8", EDbFieldKind::Long},
        {"CURRENCY", EDbFieldKind::Currency}, {"MONEY", EDbFieldKind::Currency},
        {"FLOAT", EDbFieldKind::Single}, {"SINGLE", EDbFieldKind::Single}, {"FLOAT4", EDbFieldKind::Single},
        {"DOUBLE", EDbFieldKind::Double}, {"DOUBLE PRECISION", EDbFieldKind::Double}, {"REAL", EDbFieldKind::Double},
        {"FLOAT8", EDbFieldKind::Double}, {"NUMERIC", EDbFieldKind::Double}, {"DECIMAL", EDbFieldKind::Double},
        {"DATETIME", EDbFieldKind::DateTime}, {"DATE", EDbFieldKind::DateTime}, {"TIME", EDbFieldKind::DateTime},
        {"TIMESTAMP", EDbFieldKind::DateTime},
        {"VARCHAR", EDbFieldKind::Text}, {"CHAR", EDbFieldKind::Text}, {"CHARACTER", EDbFieldKind::Text},
        {"NVARCHAR", EDbFieldKind::Text}, {"NCHAR", EDbFieldKind::Text}, {"TEXT", EDbFieldKind::Text},
        {"MEMO", EDbFieldKind::Text}, {"LONGTEXT", EDbFieldKind::Text}, {"CLOB", EDbFieldKind::Text},
        {"BLOB", EDbFieldKind::Binary}, {"BINARY", EDbFieldKind::Binary}, {"VARBINARY", EDbFieldKind::Binary},
        {"LONGBINARY", EDbFieldKind::Binary}, {"IMAGE", EDbFieldKind::Binary},
        // The server's own names, for columns that carry no declared type of ours.
        {"CITEXT", EDbFieldKind::Text}, {"CHARACTER VARYING", EDbFieldKind::Text},
        {"BYTEA", EDbFieldKind::Binary}, {"TIMESTAMP WITHOUT TIME ZONE", EDbFieldKind::DateTime},
    };
    for (const auto& e : table)
        if (t == QLatin1String(e.name))
            return e.kind;
    return EDbFieldKind::Unknown;
}

QString DbServerTypeOfKind(EDbFieldKind kind, bool nocase)
{
    switch (kind) {
    // Fits the 0 or 1 that DbStorageValue makes of a Boolean.
    case EDbFieldKind::Boolean: return QStringLiteral("SMALLINT");
    case EDbFieldKind::Byte:
    case EDbFieldKind::Short:
    case EDbFieldKind::Long: return QStringLiteral("BIGINT");   // files keep 64 bits in every integer column
    // DbDeclaredTypeOfServerType recognises a currency column by exactly this precision and scale,
    // so the two must change together.
    case EDbFieldKind::Currency: return QStringLiteral("NUMERIC(19,4)");
    case EDbFieldKind::Single:
    case EDbFieldKind::Double: return QStringLiteral("DOUBLE PRECISION");   // the server's REAL has 4 bytes
    case EDbFieldKind::DateTime: return QStringLiteral("TIMESTAMP");
    case EDbFieldKind::Text: return nocase ? QStringLiteral("CITEXT") : QStringLiteral("TEXT");
    case EDbFieldKind::Binary: return QStringLiteral("BYTEA");
    case EDbFieldKind::Unknown: break;
    }
    // Unknown has no server type; the caller gets a null string and has to choose for itself.
    return QString();
}

// Not a full inverse of DbServerTypeOfKind: a Boolean goes out as SMALLINT and comes back as
// SMALLINT, which reads as Short, and a Byte goes out as BIGINT and comes back as INTEGER, which
// reads as Long.
QString DbDeclaredTypeOfServerType(const QString& serverType, bool* nocase)
{
    if (nocase)
        *nocase = false;
    QString t = serverType.trimmed().toLower().simplified();
    t.remove(QLatin1Char('"'));
    // A type outside the search path comes with its schema ("kestrin.citext").
    const int dot = t.lastIndexOf(QLatin1Char('.'), t.indexOf(QLatin1Char('(')));
    // The search ran backwards from the parenthesis, so a dot inside the size is not taken for the
    // schema's. Without a parenthesis the -1 makes it start at the last character.
    if (dot >= 0)
        t = t.mid(dot + 1);
    QString size;
    const int paren = t.indexOf('(');
    if (paren >= 0) {
        size = t.mid(paren);
        // Makes "(19, 4)" equal to "(19,4)". Words behind the parenthesis land in `size` too, so
        // "timestamp(6) without time zone" is looked up as plain "timestamp".
        size.remove(' ');
        t = t.left(paren).trimmed();
    }
    static const struct { const char* server; const char* declared; } table[] = {
        {"smallint", "SMALLINT"}, {"integer", "INTEGER"}, {"bigint", "INTEGER"},
        {"double precision", "DOUBLE"}, {"real", "SINGLE"},
        {"timestamp without time zone", "DATETIME"}, {"timestamp", "DATETIME"},
        {"timestamp with time zone", "DATETIME"}, {"date", "DATETIME"},
        {"time without time zone", "DATETIME"}, {"time", "DATETIME"},
        {"text", "TEXT"}, {"citext", "TEXT"}, {"bytea", "BLOB"}, {"boolean", "BOOLEAN"},
    };
    // Only the currency's own precision and scale give CURRENCY; "numeric(10,2)" and a bare
    // "numeric" both become DOUBLE.
    if (t == QLatin1String("numeric"))
        return size == QLatin1String("(19,4)") ? QStringLiteral("CURRENCY") : QStringLiteral("DOUBLE");
    // "character varying(50)" becomes "VARCHAR(50)", from which DbKindFromDeclaredType reads Text
    // and the size 50.
    if (t == QLatin1String("character varying") || t == QLatin1String("character"))
        return size.isEmpty() ? QStringLiteral("TEXT") : QStringLiteral("VARCHAR") + size;
    for (const auto& e : table) {
        if (t == QLatin1String(e.server)) {
            if (nocase && t == QLatin1String("citext"))
                *nocase = true;
            return QLatin1String(e.declared);
        }
    }
    // A type that is not listed, uuid for one, gives a null string, with `nocase` already set to
    // false.
    return QString();
}

// Goes by the type held, not by the content: a string "12" is not numeric here, so callers parse
// text on their own.
static bool IsNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Float: case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

static bool IsIntegral(const QVariant& v)
{
    return IsNumeric(v) && v.typeId() != QMetaType::Float && v.typeId() != QMetaType::Double;
}

// Integer of a stored value: integral numbers as they are, text only when it is a whole integer.
static bool ToInteger(const QVariant& v, qint64* out)
{
    if (IsIntegral(v)) {
        *out = v.toLongLong();
        return true;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // The range is tested before the cast, because casting a double outside the range of
        // qint64 is undefined; the bound lies just inside 2^63, about 9.223e18. NaN fails the
        // comparisons. 3.0 gives 3, while 3.5 is refused.
        if (d >= -9.2e18 && d <= 9.2e18 && double(qint64(d)) == d) {
            *out = qint64(d);
            return true;
        }
        return false;
    }
    bool ok = false;
    // " 42 " gives 42, but "42.0" is refused although the double 42.0 is taken. On failure `out`
    // keeps what it held.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        *out = n;
    return ok;
}

static QDateTime ParseIsoDateTime(const QString& text)
{
    const QString t = text.trimmed();
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm",
                                          "yyyy-MM-dd"};
    // fromString has to match the whole text, so each format takes only its own shape;
    // "2024-05-01" fits the last one and gives midnight.
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    // A bare time is put on the same day that DbStorageValue writes for a QTime, so 08:30:00 reads
    // alike whether it was stored with that day or without it.
    if (time.isValid())
        return QDateTime(QDate(1899, 12, 30), time);
    return QDateTime();
}

// The double of the shortest decimal text (1 to 9 significant digits, correctly rounded) that
// reads back as `f`; read back as a decimal is read into a double, then narrowed.
static double ShortestFloatAsDouble(float f)
{
    // Infinities and NaN have no digits to shorten and are simply widened.
    if (!std::isfinite(f))
        return double(f);
    char buf[64];
    double d = double(f);
    // Widening 1.1f directly gives about 1.10000002384. One digit gives "1", which narrows to
    // another float; two digits give "1.1", which narrows to the same one, so 1.1 is returned.
    // Nine digits are enough for any float.
    for (int digits = 1; digits <= 9; ++digits) {
        const auto out = std::to_chars(buf, buf + sizeof buf, double(f), std::chars_format::general, digits);
        if (out.ec != std::errc())
            break;
        double back = 0;
        // to_chars and from_chars ignore the locale, so the decimal point is the same everywhere.
        // If either fails, `d` keeps the last value reached, at first the plain widening.
        if (std::from_chars(buf, out.ptr, back).ec != std::errc())
            break;
        d = back;
        if (float(back) == f)
            break;
    }
    return d;
}

double DbFloatStorage(float f)
{
    return ShortestFloatAsDouble(f);
}

QString DbDateTimeText(const QDateTime& dt)
{
    // Milliseconds are dropped: 12:00:00.750 is written as 12:00:00, though ParseIsoDateTime reads
    // them where a text has them. An invalid date gives an empty string.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant DbTypedValue(const QVariant& raw, EDbFieldKind kind)
{
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    qint64 n = 0;
    switch (kind) {
    case EDbFieldKind::Boolean:
        if (IsNumeric(raw))
            return QVariant(raw.toDouble() != 0.0);
        {
            // Text is tried as a number first, so "0" is false and "-1" true; then "true" and
            // "yes" count in any case. Other text is false, so a Boolean that is not null comes
            // back as a bool.
            const QString s = raw.toString().trimmed();
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (ok)
                return QVariant(d != 0.0);
            return QVariant(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                            || s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
        }
    case EDbFieldKind::Byte:
        if (!ToInteger(raw, &n))
            return raw;
        // A number outside the kind's range is kept whole in 64 bits instead of being cut: 300 in
        // a Byte column comes back as 300, not as 44.
        if (n >= 0 && n <= 255)
            return QVariant::fromValue<uchar>(uchar(n));
        return QVariant(n);
    case EDbFieldKind::Short:
        if (!ToInteger(raw, &n))
            return raw;
        if (n >= std::numeric_limits<qint16>::min() && n <= std::numeric_limits<qint16>::max())
            return QVariant::fromValue<short>(short(n));
        return QVariant(n);
    case EDbFieldKind::Long:
        if (!ToInteger(raw, &n))
            return raw;
        // The usual result is an int; 3000000000 does not fit one and comes back as a 64-bit
        // value.
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return QVariant(int(n));
        return QVariant(n);
    case EDbFieldKind::Currency:
    case EDbFieldKind::Double:
        if (IsNumeric(raw))
            return QVariant(raw.toDouble());
        {
            // Text that holds a number is converted, " 2.5 " to 2.5; other text goes back as it
            // was stored.
            bool ok = false;
            const double d = raw.toString().trimmed().toDouble(&ok);
            return ok ? QVariant(d) : raw;
        }
    case EDbFieldKind::Single:
        // Narrowing restores the float that DbStorageValue spelled out: 1.1f is stored as 1.1 and
        // read as 1.1f again.
        if (IsNumeric(raw))
            return QVariant(float(raw.toDouble()));
        {
            bool ok = false;
            const double d = raw.toString().trimmed().toDouble(&ok);
            return ok ? QVariant(float(d)) : raw;
        }
    case EDbFieldKind::DateTime:
        if (raw.typeId() == QMetaType::QDateTime)
            return raw;
        // A date without a time becomes midnight of that day, so date columns give a QDateTime for
        // it.
        if (raw.typeId() == QMetaType::QDate)
            return QVariant(QDateTime(raw.toDate(), QTime(0, 0)));
        {
            const QDateTime dt = ParseIsoDateTime(raw.toString());
            return dt.isValid() ? QVariant(dt) : raw;
        }
    case EDbFieldKind::Text:
        return QVariant(raw.toString());
    case EDbFieldKind::Binary:
        return QVariant(raw.toByteArray());
    case EDbFieldKind::Unknown:
        break;
    }
    return raw;
}

// The common pairs directly, the rest as the engine's value would be typed.
QVariant DbTypedValue(const CDbPackedRowValue& v, EDbFieldKind kind)
{
    switch (v.tag) {
    case CDbPackedRowValue::Null:
        return QVariant();
    case CDbPackedRowValue::Integer:
        // These short cuts must give the same value and the same type as the other overload: for
        // Long, 5 is an int and 5000000000 a 64-bit integer on both paths.
        switch (kind) {
        case EDbFieldKind::Long:
            if (v.i >= std::numeric_limits<qint32>::min() && v.i <= std::numeric_limits<qint32>::max())
                return QVariant(int(v.i));
            return QVariant(qlonglong(v.i));
        case EDbFieldKind::Boolean:
            return QVariant(v.i != 0);
        case EDbFieldKind::Currency:
        case EDbFieldKind::Double:
            return QVariant(double(v.i));
        case EDbFieldKind::Single:
            // Passes through double because the other overload does; a direct cast to float could
            // round a large integer differently.
            return QVariant(float(double(v.i)));
        default:
            return DbTypedValue(QVariant(qlonglong(v.i)), kind);
        }
    case CDbPackedRowValue::Real:
        switch (kind) {
        case EDbFieldKind::Currency:
        case EDbFieldKind::Double:
            return QVariant(v.d);
        case EDbFieldKind::Single:
            return QVariant(float(v.d));
        default:
            return DbTypedValue(QVariant(v.d), kind);
        }
    case CDbPackedRowValue::Text:
        // The explicit size carries text with a zero byte in it through whole. fromUtf8 makes its
        // own copy, so the result does not depend on the row's buffer.
        if (kind == EDbFieldKind::Text || kind == EDbFieldKind::Unknown)
            return QVariant(QString::fromUtf8(v.bytes, v.size));
        return DbTypedValue(QVariant(QString::fromUtf8(v.bytes, v.size)), kind);
    case CDbPackedRowValue::Blob:
        return DbTypedValue(QVariant(QByteArray(v.bytes, v.size)), kind);
    }
    return QVariant();
}


QVariant DbStorageValue(const QVariant& value, EDbFieldKind kind)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    QVariant v = value;
    // Settles the type of the value first, so the switch over the kind below has fewer forms to
    // tell apart. A bool is 0 or 1 from here on even where the kind is Unknown.
    switch (v.typeId()) {
    case QMetaType::Bool:
        v = QVariant(qint64(v.toBool() ? 1 : 0));
        break;
    case QMetaType::QDateTime:
        v = QVariant(DbDateTimeText(v.toDateTime()));
        break;
    case QMetaType::QDate:
        // In a date column 1 May 2024 becomes "2024-05-01 00:00:00", the same shape as every other
        // date there; elsewhere it stays "2024-05-01".
        v = kind == EDbFieldKind::DateTime ? QVariant(DbDateTimeText(QDateTime(v.toDate(), QTime(0, 0))))
                                           : QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case QMetaType::QTime:
        // A time into a date column sits on the day that reads as "no date", which both engines
        // take in a date column (the server refuses a bare time there).
        v = kind == EDbFieldKind::DateTime ? QVariant(DbDateTimeText(QDateTime(QDate(1899, 12, 30), v.toTime())))
                                           : QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss")));
        break;
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long:
    case QMetaType::LongLong:
        v = QVariant(v.toLongLong());
        break;
    case QMetaType::Float:
        // Through the shortest text that reads back as the same float, so 1.1f is stored as 1.1.
        v = QVariant(ShortestFloatAsDouble(v.toFloat()));
        break;
    default:
        break;
    }
    qint64 n = 0;
    switch (kind) {
    case EDbFieldKind::Boolean:
        // Every number but zero is stored as 1, so -1 and 5 end up as the same true.
        if (IsNumeric(v))
            return QVariant(qint64(v.toDouble() != 0.0 ? 1 : 0));
        {
            // "-1" in text is stored as 1. Text that is no number, "true" included, stays text,
            // and DbTypedValue reads that word as true.
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            if (ok)
                return QVariant(qint64(d != 0.0 ? 1 : 0));
        }
        return v;
    case EDbFieldKind::Byte:
    case EDbFieldKind::Short:
    case EDbFieldKind::Long:
        // Neither rounds nor checks the kind's range: 3.5 stays a double, and 300 for a Byte
        // column is stored as 300.
        if (ToInteger(v, &n))
            return QVariant(n);
        return v;
    case EDbFieldKind::Currency:
    case EDbFieldKind::Double:
    case EDbFieldKind::Single:
        // Currency gets no rounding to four places and Single no narrowing here; only the form is
        // made uniform, so the text "2.50" is stored as the double 2.5.
        if (IsNumeric(v))
            return QVariant(v.toDouble());
        {
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            if (ok)
                return QVariant(d);
        }
        return v;
    case EDbFieldKind::Text:
        // Bytes stay bytes in a text column, because toString would decode them as UTF-8 and lose
        // sequences that are not valid.
        if (v.typeId() == QMetaType::QByteArray)
            return v;
        return QVariant(v.toString());
    case EDbFieldKind::Binary:
        return QVariant(v.toByteArray());
    // Dates and times became text in the first switch; whatever else arrives, text that is no date
    // included, is stored as it is.
    case EDbFieldKind::DateTime:
    case EDbFieldKind::Unknown:
        break;
    }
    return v;
}

qint64 DbWholeValue(const QVariant& value)
{
    // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, before the conversion to an integer.
    // Other types go through toLongLong, which gives 0 for null and for text that is no whole
    // number.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return ToWholeNumber(std::round(value.toDouble()));
    return value.toLongLong();
}
