// The one rule for every amount of an invoice: exact decimals counted in integers.
//
// Amounts and prices are counted in cents, quantities and percentages in hundredths. The
// database keeps REAL columns (report definitions and the job window read them as numbers); a
// count is written as count / 100 and read back with llround(value * 100), which gives the same
// count for every value within the limits below. Sums, products and comparisons happen on the
// counts, never on stored REAL values.
//
// Rounding is half away from zero, symmetric for negative values, at these points only: a typed
// or computed input when it is taken, a position's total, the invoice's discount and its tax.
// Intermediate products are exact (128-bit) with one division.
#pragma once
#include <QString>
#include <QVector>
#include <QtGlobal>

class CMoney {
public:
    // What a count stands for; each kind has its limits.
    enum Kind { Amount, Quantity, Percent };

    // Limits of a count of each kind: amounts within +-999,999,999,999.99, quantities within
    // +-9,999,999.99, percentages within 0 to 100.
    static bool InLimits(Kind kind, qint64 count);

    // num / den rounded half away from zero; den > 0.
    static qint64 RoundDiv(__int128 num, __int128 den);
    // A double (a computed price, a stored REAL) to hundredths, half away from zero.
    static qint64 FromDouble(double value);
    // A stored REAL back to its count.
    static qint64 FromStored(double value) { return FromDouble(value); }
    static double ToStored(qint64 count) { return static_cast<double>(count) / 100.0; }

    // A typed number: optional sign, digits, "." or "," as the decimal separator, no grouping
    // and no exponent; rounded to hundredths. False (and `count` untouched) for anything else
    // or outside the kind's limits.
    static bool Parse(const QString& text, Kind kind, qint64* count);
    // Two decimals, locale-free ("-1.01").
    static QString Text(qint64 count);

    // A position's total in cents: R(Menge x Einzelpreis x (100 - Rabatt %) / 100 x f), f = 1/100
    // when the unit, trimmed, is "%".
    static qint64 PositionTotal(qint64 quantity, qint64 unitPrice, qint64 discountPercent, const QString& unit);
};

// The totals of an invoice from its positions' totals and its header's terms.
struct CInvoiceTotals {
    qint64 total = 0;      // sum of the positions
    qint64 discount = 0;   // R(total x discount % / 100)
    qint64 net = 0;        // total - discount + shipping
    qint64 tax = 0;        // R(net x tax % / 100)
    qint64 amount = 0;     // net + tax

    static CInvoiceTotals Compute(const QVector<qint64>& positionTotals, qint64 discountPercent, qint64 shipping,
                                  qint64 taxPercent);
};
