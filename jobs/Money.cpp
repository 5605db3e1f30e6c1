/*
 * Turns typed text and doubles into integer counts of hundredths, checks them against the limits
 * of their kind, and computes position and invoice totals from such counts. Parse reads text
 * strictly and also decides the rounding for FromDouble. PositionTotal and Compute work on counts
 * alone and round through RoundDiv. No state is kept between calls.
 */
#include "jobs/Money.h"
#include <cmath>

bool CMoney::InLimits(Kind kind, qint64 count)
{
    switch (kind) {
    case Amount:
        return count >= -99999999999999LL && count <= 99999999999999LL;
    case Quantity:
        return count >= -999999999LL && count <= 999999999LL;
    case Percent:
        return count >= 0 && count <= 10000;
    }
    return false;
}

qint64 CMoney::RoundDiv(__int128 num, __int128 den)
{
    // C++ division truncates toward zero, so the sign is taken off first: -5 / 10 becomes (5 + 5)
    // / 10 = 1 and returns as -1.
    const bool negative = num < 0;
    const __int128 a = negative ? -num : num;
    const __int128 q = (a + den / 2) / den;   // half up on the magnitude = half away from zero
    return static_cast<qint64>(negative ? -q : q);
}

qint64 CMoney::FromDouble(double value)
{
    // llround rounds half away from zero; the decimal text of the double decides ties that the
    // binary value only approaches (1.005 is stored a hair below).
    const double scaled = value * 100.0;
    // NaN, infinities and magnitudes above the bound give 0, which a caller cannot tell from a
    // real zero; the bound also keeps llround within its range.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e15)
        return 0;
    qint64 count = 0;
    // 1.005 becomes "1.005000000" and gives 101, where llround(scaled) would give 100. Values
    // outside the Amount limits fail here and take the llround below.
    if (Parse(QString::number(value, 'f', 9), Amount, &count))
        return count;
    return std::llround(scaled);
}

bool CMoney::Parse(const QString& text, Kind kind, qint64* count)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    __int128 whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++digits) {
        whole = whole * 10 + (t[i].unicode() - '0');
        // Checked at every digit, so that a long run of digits cannot overflow the 128-bit value.
        if (whole > (__int128)1000000000000000LL)
            return false;
    }
    // Hundredths and everything after them, decided once.
    int fraction = 0, places = 0;
    bool roundUp = false;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        ++i;
        // Only the third decimal decides the rounding, later digits are just checked to be digits:
        // 1.00499 gives 100.
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++digits, ++places) {
            const int d = t[i].unicode() - '0';
            if (places < 2)
                fraction = fraction * 10 + d;
            else if (places == 2)
                roundUp = d >= 5;
        }
    }
    // Digits on either side of the separator are enough: ".5" and "5." pass, "." and "5 x" do not.
    if (i != t.size() || digits == 0)
        return false;
    // Pads a short fraction to hundredths: "1.5" has fraction 5 and becomes 50.
    for (int p = places; p < 2; ++p)
        fraction *= 10;
    // The rounding carries into the whole part: "1.995" gives 100 + 99 + 1 = 200.
    __int128 c = whole * 100 + fraction + (roundUp ? 1 : 0);
    if (negative)
        c = -c;
    if (c > (__int128)INT64_MAX / 4 || c < -(__int128)INT64_MAX / 4 || !InLimits(kind, static_cast<qint64>(c)))
        return false;
    *count = static_cast<qint64>(c);
    return true;
}

QString CMoney::Text(qint64 count)
{
    // Splitting the magnitude keeps the sign of small values: -5 / 100 is 0, yet the text must be
    // "-0.05".
    const qint64 a = count < 0 ? -count : count;
    return QStringLiteral("%1%2.%3")
        .arg(count < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

qint64 CMoney::PositionTotal(qint64 quantity, qint64 unitPrice, qint64 discountPercent, const QString& unit)
{
    // quantity in hundredths x price in cents x (10000 - discount in hundredths of a percent)
    __int128 num = (__int128)quantity * unitPrice * (10000 - discountPercent);
    // Takes out the hundredths of the quantity and the 10000 of the discount factor. 2.50 x 19.99
    // less 10 %: 250 * 1999 * 9000 / 1000000 = 4497.75, so 4498 cents; with unit "%" it is 45.
    __int128 den = (__int128)100 * 10000;
    if (unit.trimmed() == QLatin1String("%"))
        den *= 100;
    return RoundDiv(num, den);
}

CInvoiceTotals CInvoiceTotals::Compute(const QVector<qint64>& positionTotals, qint64 discountPercent,
                                       qint64 shipping, qint64 taxPercent)
{
    CInvoiceTotals t;
    for (qint64 p : positionTotals)
        t.total += p;
    // The order matters, since each rounded value feeds the next; shipping is taxed but not
    // discounted. Total 10005, discount 1000, shipping 500, tax 1900: discount 1001, net 9504, tax
    // 1806, amount 11310.
    t.discount = CMoney::RoundDiv((__int128)t.total * discountPercent, 10000);
    t.net = t.total - t.discount + shipping;
    t.tax = CMoney::RoundDiv((__int128)t.net * taxPercent, 10000);
    t.amount = t.net + t.tax;
    return t;
}
