// Measurement, billing groups, tags and prices on the rules catalogue.
#include "RulesFixture.h"

// The part's values are set once and only the measurement type and the count change, so a
// differing result comes from the type's own macro or from the multiplication by the count.
TEST_F(CRulesTest, MeasuredQuantities)
{
    CCatalog& c = Cat();
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}, {"dicke", 0.8}}));
    const struct { int aufmass; int count; double value; const char* unit; int sumType; bool error; } cases[] = {
        {3, 3, 3.70, "m²", 1, false},   // 1.2345 x 3 = 3.7035
        {4, 3, 3.70, "St", 6, false},   // no unit: the default unit, per piece
        {5, 1, -1.23, "m²", 1, false},  // half away from zero
        {6, 1, 0, "", 0, true},         // 1/0 is no quantity
        {12, 1, 0, "", 0, false},       // a type without macro
        {99, 1, 0, "", 0, false},       // no such type
    };
    for (const auto& k : cases) {
        // Errors add up until they are reset, and the count below must cover this case alone.
        UI()->Reset();
        // The start values -7 and "?" match no expected result, so the checks also prove that both
        // outputs are written when the calculation fails or has no macro.
        double value = -7;
        QString unit = "?";
        // The result is the sum type, and 0 stands for nothing measured. A missing macro gives 0
        // quietly, while a macro that fails gives 0 and reports one error.
        EXPECT_EQ(c.CalcFormula(1, k.aufmass, value, unit, k.count), k.sumType) << k.aufmass;
        EXPECT_DOUBLE_EQ(value, k.value) << k.aufmass;
        EXPECT_EQ(unit, QString::fromUtf8(k.unit)) << k.aufmass;
        EXPECT_EQ(Errors().size(), k.error ? 1 : 0) << k.aufmass;
        if (k.error && !Errors().isEmpty()) {
            EXPECT_TRUE(Errors()[0].startsWith("Macro")) << Errors()[0].toStdString();
        }
    }
    // A class that does not measure surfaces: the count, per piece.
    ASSERT_TRUE(Set(10, {}));
    double value = 0;
    QString unit;
    // Type 1 measures an area for part 1, but here the class decides: sum type 6, the count 4 as
    // the value and "St" as the unit.
    EXPECT_EQ(c.CalcFormula(10, 1, value, unit, 4), 6);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(unit, "St");
}

TEST_F(CRulesTest, TagsBelongToOneCalculation)
{
    CCatalog& c = Cat();
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    double value = 0;
    QString unit;
    // The macro of type 7 sets tags 0 and 2 only. The gap at 1 reads as empty and does not shift
    // the tag after it.
    EXPECT_EQ(c.CalcFormula(1, 7, value, unit, 1), 1);
    EXPECT_EQ(c.GetTag(0), "a");
    EXPECT_EQ(c.GetTag(1), "");
    EXPECT_EQ(c.GetTag(2), "c");
    EXPECT_EQ(c.GetTag(3), "");
    EXPECT_EQ(c.GetTag(4), "");
    // The next row is billed per piece: it leaves no tags of the previous one.
    perPiece.open = true;
    perPiece.list = "US";
    ASSERT_TRUE(Set(2, {}));
    // Sum type 6 shows the per-piece path was taken. The old tags "a" and "c" must be cleared on
    // this path too, or they would be printed with the wrong row.
    EXPECT_EQ(c.CalcFormula(2, 1, value, unit, 1), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.GetTag(i), "") << i;
}

TEST_F(CRulesTest, BillingGroups)
{
    CCatalog& c = Cat();
    // The digit counts the groups from 1, and a limit belongs to the group it closes: 400 still
    // gives K1, 401 already K2.
    const struct { int aufmass; double b; double dicke; const char* group; } cases[] = {
        {8, 400, 0.8, "K1"}, {8, 401, 0.8, "K2"}, {8, 1500, 0.8, "K4"},
        {9, 400, 0.8, "Z1"}, {10, 400, 0.8, "Z1"},
        {11, 300, 1.04, "K2"},   // thickness groups: 1.0 + 0.05 >= 1.04
        {11, 300, 2.0, "K4"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(Set(1, {{"B", k.b}, {"H", 300}, {"L", 1000}, {"dicke", k.dicke}}));
        QString group;
        int classType = 0, billType = 0;
        long largest = 0;
        EXPECT_TRUE(c.CalcGroup(1, k.aufmass, group, classType, billType, largest)) << k.aufmass << ' ' << k.b;
        EXPECT_EQ(group, k.group) << k.aufmass << ' ' << k.b;
    }
    // The fitting letter of "400,800;ZY" is Y; with one letter only, the constant's F stays.
    ASSERT_TRUE(Set(2, {{"B", 500}, {"H", 300}, {"D", 200}}));
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    EXPECT_TRUE(c.CalcGroup(2, 9, group, classType, billType, largest));
    // The limits of type 9 are 400 and 800. The largest side, 500, is over the first and within
    // the second, which gives the digit 2.
    EXPECT_EQ(group, "Y2");
    EXPECT_EQ(classType, 2);
    EXPECT_TRUE(c.CalcGroup(2, 10, group, classType, billType, largest));
    EXPECT_EQ(group, "F2");
    // A sum type without groups gives none.
    EXPECT_FALSE(c.CalcGroup(2, 2, group, classType, billType, largest));
    EXPECT_EQ(group, "");
}

TEST_F(CRulesTest, MeasurementTypeQuestions)
{
    CCatalog& c = Cat();
    EXPECT_EQ(c.GetSumType(1), 1);
    // Type 12 has no macro and therefore no sum type, yet its report type can still be read.
    EXPECT_EQ(c.GetSumType(12), 0);
    EXPECT_EQ(c.GetReportType(12), 3);
    EXPECT_EQ(c.GetSumType(-1), 0);
    EXPECT_EQ(c.GetGroupLengths(9), "400,800");
    EXPECT_EQ(c.GetGroupLengths(2), "");
    EXPECT_EQ(c.GetPrtDLL(1), "area.prt");
    QString a, b;
    c.GetSumLabels(1, a, b);
    EXPECT_EQ(a, _str(1135));
    EXPECT_EQ(b, _str(1136));
    // The same two strings are passed again: a sum type with one label must empty the second, or
    // _str(1136) would stay in it.
    c.GetSumLabels(2, a, b);
    EXPECT_EQ(a, _str(1137));
    EXPECT_EQ(b, "");
}

TEST_F(CRulesTest, PricesOfStoredRows)
{
    CCatalog& c = Cat();
    CStoredRow iso;
    iso.columns = {{"teileid", 1}, {"sumtype", 4}, {"isolierid", 2}};
    rows.rows.insert(10, iso);
    CStoredRow pb;
    // The sizes are stored as text, with m3 left empty, so the price run has to turn "12.7" into a
    // number itself.
    pb.columns = {{"teileid", 11}, {"m1", "12.7"}, {"m2", "300"}, {"m3", ""}, {"sumtype", 1}};
    rows.rows.insert(11, pb);
    // The rows 11, 12 and 13 differ only in their part, so their different prices come from the
    // parts' scripts.
    CStoredRow pe = pb;
    pe.columns["teileid"] = 12;
    rows.rows.insert(12, pe);
    CStoredRow pt = pb;
    pt.columns["teileid"] = 13;
    rows.rows.insert(13, pt);

    double price = -1;
    QString text;
    EXPECT_TRUE(c.CalcPrice(1, 10, price, text));
    EXPECT_DOUBLE_EQ(price, 12.5);
    EXPECT_TRUE(c.CalcPrice(1, 11, price, text));
    EXPECT_DOUBLE_EQ(price, 12.7);   // the stored number, not its integer part
    EXPECT_TRUE(c.CalcPrice(1, 13, price, text));   // no price macro: the top level's result
    EXPECT_DOUBLE_EQ(price, 42);
    EXPECT_EQ(text, "EUR");

    UI()->Reset();
    // Price and text still hold 42 and "EUR" from row 13. A failing price script has to clear both
    // and report an error that names the part.
    EXPECT_FALSE(c.CalcPrice(1, 12, price, text));
    EXPECT_EQ(price, 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].contains("PE")) << Errors()[0].toStdString();

    EXPECT_FALSE(c.CalcPrice(1, 404, price, text));   // unknown row
    // Row 10 was priced above, so only this global flag can make the call fail now. The price goes
    // from 5 to 0.
    g_bInvoiceDB = false;
    price = 5;
    EXPECT_FALSE(c.CalcPrice(1, 10, price, text));
    EXPECT_EQ(price, 0);
    // The flag is global and would reach later tests. Setting it back also leaves the missing row
    // provider as the only reason for the next failure.
    g_bInvoiceDB = true;
    c.SetStoredRowProvider(nullptr);
    EXPECT_FALSE(c.CalcPrice(1, 10, price, text));
}

TEST_F(CRulesTest, CachedRunsGiveWhatFreshRunsGive)
{
    CCatalog& c = Cat();
    const double sides[][3] = {{500, 300, 1000}, {1200, 800, 250}, {300, 300, 6000}, {2600, 100, 10}};
    QStringList cached, fresh;
    // The first pass lets the caches fill from row to row, the second drops them before each row.
    // A value kept wrongly from the previous sizes would make the two lists differ.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& s : sides) {
            if (pass == 1)
                c.DropCaches();
            c.SetRules(1, 1, 0);
            ASSERT_TRUE(Set(1, {{"B", s[0]}, {"H", s[1]}, {"L", s[2]}, {"mat", 1}, {"dicke", 0.8}}));
            double t = 0, value = 0;
            QString frames, unit, first, group;
            int ct = 0, bt = 0;
            long largest = 0;
            const int rules = c.CalcUserRules(1, t, frames);
            const QString checks = c.VerifyValues(1, first, true, false);
            const int st = c.CalcFormula(1, 7, value, unit, 2);
            // The return value is not checked here; the group text goes into the compared line
            // instead. Tag 0, set by type 7 just before, is read after this call.
            c.CalcGroup(1, 1, group, ct, bt, largest);
            (pass == 0 ? cached : fresh)
                << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(rules).arg(t).arg(frames, checks).arg(st).arg(value).arg(unit, group, c.GetTag(0));
        }
    }
    EXPECT_EQ(cached, fresh);
}

TEST_F(CRulesTest, AccessoriesCategoriesAndUserSymbols)
{
    CCatalog& c = Cat();
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    // The row is filled by hand and never read from the database; condition and formula are
    // evaluated with the values set for part 1, e.g. 2*(500+300)/1000 = 1.6.
    CAccessorySet row(c.GetDatabase());
    row.m_TeileID = 1;
    const struct { const char* condition; const char* formula; bool ok; double amount; } cases[] = {
        {"L>500", "2*(B+H)/1000", true, 1.6},
        {"L>5000", "2*(B+H)/1000", true, 0},   // both evaluated; the condition says no
        {"", "4", true, 4},
        {"1", "nosuch", false, 0},
    };
    for (const auto& k : cases) {
        row.m_Condition = k.condition;
        row.m_Amount_Formula = k.formula;
        double amount = -1;
        QString text;
        EXPECT_EQ(c.CalcAccessory(row, amount, text), k.ok) << k.formula;
        EXPECT_DOUBLE_EQ(amount, k.amount) << k.formula;
        // The text carries the error and is empty on success. A condition that is not met counts
        // as success with amount 0.
        EXPECT_EQ(text.isEmpty(), k.ok) << k.formula;
    }
    // The text before the first semicolon is the format, and each expression after it fills one %i
    // in order: B gives 500, H gives 300. The catalogue is reopened to see the changed part, then
    // provider and values are set again.
    c.GetDatabase()->Execute("UPDATE Teile SET Category = 'KR %i x %i;B;H' WHERE TeileID = 1");
    c.ReOpen();
    c.SetPerPieceProvider(&perPiece);
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}}));
    QString category;
    c.CalcCategory(1, category);
    EXPECT_EQ(category, "KR 500 x 300");
    c.CalcCategory(2, category);
    EXPECT_EQ(category, "");
    long result = 0;
    // The division keeps its fraction: 500/300*3 gives 5, where whole-number division would give
    // 1*3 = 3.
    EXPECT_TRUE(c.EvalUserSymbol("B/H*3", result));
    EXPECT_EQ(result, 5);
}
