// The money rule: parsing, rounding points, position totals and invoice totals, on counts.
#include "jobs/Money.h"
#include <gtest/gtest.h>

// Checks the money arithmetic on whole numbers of hundredths, so 15025 means 150.25 and 1600 means
// 16 %. Typed text and stored doubles become counts, position totals are formed from counts, and
// invoice totals add those up.
TEST(Money, InvoiceTotalsOfTheWorkedExample)
{
    const CInvoiceTotals t = CInvoiceTotals::Compute({10000, 5025}, 1000, 1500, 1600);
    EXPECT_EQ(t.total, 15025);
    // 10 % of 15025 is 1502.5, and the half rounds up.
    EXPECT_EQ(t.discount, 1503);
    // The 1500 is added after the discount: 15025 - 1503 + 1500. Tax is then taken on this net,
    // 2403.52 rounded to 2404.
    EXPECT_EQ(t.net, 15022);
    EXPECT_EQ(t.tax, 2404);
    EXPECT_EQ(t.amount, 17426);
}

TEST(Money, PositionTotals)
{
    // Quantity and price both carry two decimals, so their product is divided by 100: 300 x 1999
    // gives 5997, less 5 % is 5697.15, kept as 5697.
    struct Case {
        qint64 quantity, price, discount;
        const char* unit;
        qint64 total;
    } cases[] = {
        {1000, 25000, 0, " % ", 2500},            // 10 % of 250.00
        {300, 1999, 500, "m2", 5697},             // 3 x 19.99 less 5 %
        {300, 100000000, 3333, "St", 200010000},  // 1,000,000.00 x 3 less 33.33 %
        {-100, 100, 0, "St", -100},               // credit position
        {100, -1005, 5000, "St", -503},           // -5.025 rounds away from zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMoney::PositionTotal(c.quantity, c.price, c.discount, c.unit), c.total) << c.total;
}

TEST(Money, RoundingIsHalfAwayFromZero)
{
    // The double nearest 1.005 lies slightly below it, so plainly scaling by 100 and rounding
    // would give -100.
    EXPECT_EQ(CMoney::FromDouble(-1.005), -101);
    EXPECT_EQ(CMoney::FromDouble(0.005), 1);
    EXPECT_EQ(CMoney::FromDouble(-1.006), -101);
    // Integer division alone would truncate -1.5 to -1.
    EXPECT_EQ(CMoney::RoundDiv(-15, 10), -2);
    EXPECT_EQ(CMoney::RoundDiv(14, 10), 1);
}

TEST(Money, StoredValuesComeBackExactly)
{
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold.
    for (qint64 c : {16777217LL, 99999999999999LL, -99999999999999LL, 1LL, 30LL})
        EXPECT_EQ(CMoney::FromStored(CMoney::ToStored(c)), c);
    // 0.1 + 0.2 summed as counts
    EXPECT_EQ(CInvoiceTotals::Compute({CMoney::FromStored(0.1), CMoney::FromStored(0.2)}, 0, 0, 0).total, 30);
}

TEST(Money, TypedNumbers)
{
    // A single comma or point is the decimal mark; both together, exponents and empty text are
    // refused. Percent accepts 100 but neither 100.01 nor -1.
    struct Case {
        const char* text;
        CMoney::Kind kind;
        bool ok;
        qint64 count;
    } cases[] = {
        {"1,5", CMoney::Quantity, true, 150},   {"1.5", CMoney::Quantity, true, 150},
        {"1.005", CMoney::Amount, true, 101},   {"-1.005", CMoney::Amount, true, -101},
        {" 12 ", CMoney::Amount, true, 1200},   {"abc", CMoney::Amount, false, 0},
        {"1e3", CMoney::Amount, false, 0},      {"1.000,5", CMoney::Amount, false, 0},
        {"", CMoney::Amount, false, 0},         {"100.01", CMoney::Percent, false, 0},
        {"100", CMoney::Percent, true, 10000},  {"-1", CMoney::Percent, false, 0},
        {"10000000", CMoney::Quantity, false, 0}, {"999999999999.99", CMoney::Amount, true, 99999999999999LL},
        {"1000000000000", CMoney::Amount, false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects -7, so it shows that a refused text leaves the target untouched.
        qint64 count = -7;
        EXPECT_EQ(CMoney::Parse(c.text, c.kind, &count), c.ok) << c.text;
        EXPECT_EQ(count, c.ok ? c.count : -7) << c.text;
    }
    EXPECT_EQ(CMoney::Text(-101), "-1.01");
    EXPECT_EQ(CMoney::Text(17426), "174.26");
    // Counts below 100 need the leading zero and two padded decimals.
    EXPECT_EQ(CMoney::Text(5), "0.05");
}
