// Column values as update and job data files carry them.
#include "exchange/FileValues.h"
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

QString FileValueText(const QVariant& value, EDbFieldKind kind)
{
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
        if (!dt.isValid())
            return value.toString();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    default:
        break;
    }
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

bool ParseFileDate(const QString& text, QDateTime& out)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QString t = text.trimmed();
    int day, month, year;
    QRegularExpressionMatch m = dotted.match(t);
    if (m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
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
    const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

bool FileTextToValue(const QString& text, const CDbFieldInfo& column, ETextFit fit, QVariant& value, QString* why,
                     bool* cut)
{
    if (cut)
        *cut = false;
    value = QVariant();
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
    case EDbFieldKind::Long: {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        const qlonglong lo = column.kind == EDbFieldKind::Byte ? 0 : column.kind == EDbFieldKind::Short ? -32768 : std::numeric_limits<qlonglong>::min();
        const qlonglong hi = column.kind == EDbFieldKind::Byte ? 255 : column.kind == EDbFieldKind::Short ? 32767 : std::numeric_limits<qlonglong>::max();
        if (!ok || n < lo || n > hi)
            return fail(QStringLiteral("not a whole number from %1 to %2").arg(lo).arg(hi));
        value = n;
        return true;
    }
    case EDbFieldKind::Single:
    case EDbFieldKind::Double:
    case EDbFieldKind::Currency: {
        QString s = t;
        if (!s.contains(QLatin1Char('.')) && s.count(QLatin1Char(',')) == 1)
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = QLocale::c().toDouble(s, &ok);
        if (!ok || !std::isfinite(d))
            return fail(QStringLiteral("not a number"));
        value = d;
        return true;
    }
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
