// Positions made from sheet rows: group sums, category sums, single rows, numbering by kind of
// billing, and prices the catalogue cannot give.
#include "InvoiceBuilder.h"
#include <gtest/gtest.h>

namespace {
// The catalogue lookups are replaced by fixed callbacks, so expected figures follow from the row
// arguments alone. The callbacks capture nothing, so the builder can be returned by value.
CInvoiceBuilder Builder()
{
    CInvoiceBuilder b;
    // Knows one price group, material 1 with kind 2 and group 7; for other combinations it returns
    // false and leaves *out untouched.
    b.findGroup = [](int, int material, int kind, int group, CInvoiceGroup* out) {
        if (material != 1 || kind != 2 || group != 7)
            return false;
        *out = {"Group 7", "m2", 19.99};
        return true;
    };
    // Row 99 is the one without a price: false comes back and *price stays unwritten.
    b.calcPrice = [](int, int rowId, double* price) {
        if (rowId == 99)
            return false;
        *price = 28.175;
        return true;
    };
    b.materialName = [](int m) { return m == 1 ? QString("Galvanised") : QString("Steel"); };
    b.partName = [](int) { return QString("Bogen"); };
    return b;
}
// Category comes before label here but after it in the row; both are QString, so swapping them
// still compiles.
CInvoiceRow Row(int rowId, int material, double area, int kind, int group, const QString& category = {},
                const QString& label = {}, int sumType = 0, const QString& units = "m2")
{
    return {101, rowId, 1, material, label, 1, area, units, kind, group, category, sumType};
}
}  // namespace

TEST(InvoiceBuilder, RowsOfAPriceGroupBecomeOnePosition)
{
    const auto p = Builder().Build({Row(1, 1, 2.5, 2, 7), Row(2, 1, 1.5, 2, 7), Row(3, 1, 1.0, 2, 7)});
    ASSERT_EQ(p.size(), 1);
    // 2.5 + 1.5 + 1.0 = 5.0, kept in hundredths as 500.
    EXPECT_EQ(p[0].quantity, 500);
    EXPECT_EQ(p[0].unitPrice, 1999);
    EXPECT_EQ(p[0].description, "Group 7");
    EXPECT_EQ(p[0].position, "1.1");
}

TEST(InvoiceBuilder, CategoriesAreSummedOnlyWhenGroupingIsOn)
{
    // Material 2 matches no price group in findGroup, which leaves the category to sum by.
    const QVector<CInvoiceRow> rows{Row(1, 2, 1.0, 1, 0, "Ducts"), Row(2, 2, 2.0, 1, 0, "Ducts")};
    CInvoiceBuilder b = Builder();
    auto p = b.Build(rows);
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(p[0].quantity, 300);
    EXPECT_EQ(p[0].description, "Ducts, Steel");
    b.groupByCategory = false;
    p = b.Build(rows);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].position, "1.1");
    EXPECT_EQ(p[1].position, "1.2");
}

TEST(InvoiceBuilder, SingleRowsAndKindsOfBilling)
{
    // The kinds run 3, 3, 1: the number before the dot moves on when the kind changes, and the one
    // after it restarts.
    const auto p = Builder().Build({Row(1, 2, 1.6, 3, 0, {}, "A12", 4), Row(2, 2, 1.0, 3, 0, {}, "A12", 0),
                                    Row(99, 2, 1.0, 1, 0, {}, {}, 4)});
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].description, "A12, Bogen");
    EXPECT_EQ(p[0].unitPrice, 2818);   // 28.175 taken to cents
    // The total comes from the rounded price: 45.088 gives 4509, where 1.60 x 28.175 = 45.08 would
    // give 4508.
    EXPECT_EQ(CMoney::PositionTotal(p[0].quantity, p[0].unitPrice, 0, p[0].unit), 4509);   // 1.60 x 28.18
    // Sum type 0 adds the material name, which the row with sum type 4 leaves out.
    EXPECT_EQ(p[1].description, "A12, Bogen, Steel");
    EXPECT_EQ(p[1].position, "1.2");
    EXPECT_EQ(p[2].position, "2.1");
    EXPECT_EQ(p[2].unitPrice, 0);      // the catalogue gave no price: kept for the check
}
