// Rules, sheet thickness and frames on the rules catalogue, and the worked rows that go from the
// values through rules, checks, measurement and groups to the price.
#include "RulesFixture.h"
#include <clocale>

namespace {

CStoredRow StoredRow(long teileID, const QMap<QString, QVariant>& columns, qint64 material = 1)
{
    CStoredRow r;
    r.columns.insert("teileid", qlonglong(teileID));
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        r.columns.insert(it.key().toLower(), it.value());
    r.materialID = material;
    r.druckStufeID = 1;
    return r;
}

} // namespace

TEST_F(CRulesTest, WorkedRowA)
{
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}, {"dsn", 1}}));
    double t = 0;
    QString frames;
    EXPECT_EQ(c.CalcUserRules(1, t, frames), 1);
    EXPECT_DOUBLE_EQ(t, 0.8);   // sides 500/500: first BisLaenge >= 500 is 800
    EXPECT_EQ(frames, "12,12");
    EXPECT_TRUE(c.CheckThickness(1, &t, false));

    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}, {"dsn", 1}, {"dicke", t}, {"V1", 12}, {"V2", 12}}));
    QString first = "?";
    EXPECT_EQ(c.VerifyValues(1, first, true, false), "");
    EXPECT_EQ(first, "");

    double value = 0;
    QString unit;
    EXPECT_EQ(c.CalcFormula(1, 1, value, unit, 1), 1);   // 2 x (0.5 + 0.3) x 1.0
    EXPECT_DOUBLE_EQ(value, 1.6);
    EXPECT_EQ(unit, QString::fromUtf8("m²"));
    EXPECT_EQ(c.CalcFormula(1, 1, value, unit, 3), 1);
    EXPECT_DOUBLE_EQ(value, 4.8);

    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    EXPECT_TRUE(c.CalcGroup(1, 1, group, classType, billType, largest));
    EXPECT_EQ(group, "K2");   // first threshold >= 500 is 800, index 1
    EXPECT_EQ(classType, 1);
    EXPECT_EQ(billType, 1);
    EXPECT_EQ(largest, 500);

    EXPECT_EQ(c.CalcFormula(1, 2, value, unit, 1), 2);   // 1.6 x 0.8 x 7.85 = 10.048
    EXPECT_DOUBLE_EQ(value, 10.05);
    EXPECT_EQ(unit, "kg");

    rows.rows.insert(1, StoredRow(1, {{"M1", "500"}, {"M2", "300"}, {"M3", "1000"}, {"Thickness", 0.8}, {"SumType", 1},
                                      {"Amount", 1}, {"V1ID", 12}, {"V2ID", 12}}));
    double price = 0;
    QString text;
    EXPECT_TRUE(c.CalcPrice(1, 1, price, text));   // 14 + 12.5 x 0.80
    EXPECT_DOUBLE_EQ(price, 24.0);
    EXPECT_EQ(text, QString::fromUtf8("EUR/m²"));

    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 250}, {"mat", 1}, {"dicke", 0.8}}));
    EXPECT_TRUE(c.CalcGroup(1, 1, group, classType, billType, largest));
    EXPECT_EQ(group, "F2");   // Bedingung L<300 bills the duct as a fitting
    EXPECT_EQ(billType, 2);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CRulesTest, WorkedRowsOfTheTransition)
{
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    double t = 0;
    QString frames;
    // B: the E side 1000 takes the 1250 row; the R end of a class-2 part takes Rahmen_Rund.
    ASSERT_TRUE(Set(2, {{"B", 1000}, {"H", 400}, {"D", 315}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(2, t, frames), 1);
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_EQ(frames, "13,21");
    // C: 2500 is beyond every row: thickness 0 and the end keeps its place with Rahmen_Eckig.
    ASSERT_TRUE(Set(2, {{"B", 2500}, {"H", 500}, {"D", 400}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(2, t, frames), 1);
    EXPECT_DOUBLE_EQ(t, 0.0);
    EXPECT_EQ(frames, "11,21");
    double id = 21;
    EXPECT_EQ(c.VerifyFrame(2, 0, id), FormatStr(10128, 21));
    EXPECT_EQ(id, 11);

    // F: billed per piece through the job's list: the count, the default unit, no script.
    perPiece.open = true;
    perPiece.list = "KX; US/AB";
    double value = 0;
    QString unit;
    EXPECT_EQ(c.CalcFormula(2, 1, value, unit, 2), 6);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(unit, "St");
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    EXPECT_FALSE(c.CalcGroup(2, 1, group, classType, billType, largest));
    // Parts are matched whole: "US" does not bill "U" or "USX" per piece.
    perPiece.list = "USX,U";
    EXPECT_EQ(c.CalcFormula(2, 1, value, unit, 2), 1);
}

TEST_F(CRulesTest, VerifyFrameReplacesWrongFramesByTheRulesEntry)
{
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}}));
    const struct { int end; double id; double expected; } cases[] = {
        {0, 21, 12},   // a round frame on a rectangular end
        {0, 99, 12},   // no such frame
        {5, 12, 0},    // beyond the part's ends
        {-1, 12, 0},   // a negative end
    };
    for (const auto& k : cases) {
        double id = k.id;
        EXPECT_EQ(c.VerifyFrame(1, k.end, id), FormatStr(10128, int(k.id))) << k.end << ' ' << k.id;
        EXPECT_EQ(id, k.expected) << k.end << ' ' << k.id;
    }
    double ok = 13;
    EXPECT_EQ(c.VerifyFrame(1, 1, ok), "");
    EXPECT_EQ(ok, 13);
}

TEST_F(CRulesTest, ThicknessLookupsAlsoUnderAGermanNumericLocale)
{
    CCatalog& c = Cat();
    auto run = [&](const char* label) {
        SCOPED_TRACE(label);
        double t = 0.98;
        EXPECT_TRUE(c.CheckThickness(4, &t, true));   // {1.0, 1.25}: 1.0 lies within 0.05
        EXPECT_DOUBLE_EQ(t, 0.98);
        t = 0.98;
        EXPECT_TRUE(c.CheckThickness(2, &t, true));   // {0.75, 1.25}
        EXPECT_DOUBLE_EQ(t, 1.25);
        t = 0.98;
        EXPECT_FALSE(c.CheckThickness(2, &t, false));
        // The rule thickness 0.98 through the rules.
        c.SetRules(-1, 6, 0);
        double rt = 0;
        QString frames;
        ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 4}}));
        EXPECT_EQ(c.CalcUserRules(1, rt, frames), 1);
        EXPECT_DOUBLE_EQ(rt, 0.98);
        ASSERT_TRUE(Set(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 2}}));
        EXPECT_EQ(c.CalcUserRules(1, rt, frames), 1);
        EXPECT_DOUBLE_EQ(rt, 1.25);

        const struct { int material; double in; double out; } next[] = {{3, 1.1, 1.25}, {3, 0, 1.0}, {3, 2.0, 2.0}, {3, 1.25, 1.25}};
        for (const auto& k : next) {
            double v = k.in;
            c.GetNextThickness(k.material, v);
            EXPECT_DOUBLE_EQ(v, k.out) << k.in;
        }
        EXPECT_DOUBLE_EQ(c.GetNextLargerThickness(5, 1.0), 1.25);
        EXPECT_DOUBLE_EQ(c.GetNextLargerThickness(5, 1.25), 0.0);
    };
    run("C locale");
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    c.DropCaches();
    run("German locale");
    std::setlocale(LC_NUMERIC, before.c_str());
    QLocale::setDefault(qtBefore);

    // Closed catalogue: 0.
    c.Close();
    double v = 1.1;
    c.GetNextThickness(3, v);
    EXPECT_EQ(v, 0);
}

TEST_F(CRulesTest, RulesEdgeCases)
{
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    double t = 1;
    QString frames;
    // A class without rules: -1, and the part's frames are the Defaults frames.
    ASSERT_TRUE(Set(8, {{"B", 500}, {"H", 300}, {"L", 1000}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(8, t, frames), -1);
    QString f, d, partFrames;
    ASSERT_TRUE(c.GetPartInfo(8, f, d, partFrames));
    EXPECT_EQ(partFrames, "11,11");
    EXPECT_FALSE(c.CanCalcThickness(8));
    EXPECT_TRUE(c.CanCalcThickness(1));
    EXPECT_FALSE(c.CanCalcThickness(-1));

    // Four ends: four entries, the fourth "x", and no side read past three.
    ASSERT_TRUE(Set(6, {{"B", 500}, {"H", 300}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(6, t, frames), 1);
    EXPECT_EQ(frames, "12,12,12,x");

    // ExR: the end-size lookups read no expression for the x end, so end 2 reads D ...
    ASSERT_TRUE(Set(5, {{"B", 500}, {"H", 300}, {"D", 900}, {"mat", 1}}));
    EXPECT_EQ(c.GetConnection(5, 2), "D");
    EXPECT_EQ(c.GetConnection(5, 0), "B, H");
    EXPECT_EQ(c.GetConnection(5, 1), "");
    // ... while the sides read one for it: the x end's side is D and the R end finds none left.
    UI()->Reset();
    EXPECT_EQ(c.CalcUserRules(5, t, frames), 0);
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_EQ(frames, "11,x,21");

    // EzR over B,H,L,D: the z end's side is L, the R end's D (900, the largest side: 1.0 mm), and
    // the frames list keeps the z end's place.
    ASSERT_TRUE(Set(14, {{"B", 500}, {"H", 300}, {"L", 100}, {"D", 900}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(14, t, frames), 1);
    EXPECT_EQ(frames, "12,x,21");
    EXPECT_DOUBLE_EQ(t, 1.0);
    // Without rules the z end gets an empty entry, so the R end's frame stays the third.
    c.SetRules(-1, 2, 0);
    EXPECT_EQ(c.CalcUserRules(14, t, frames), 0);
    EXPECT_EQ(frames, "11,,21");
    c.SetRules(1, 1, 0);
    UI()->Reset();

    // A failed side calculation: 10129, thickness 0 and the default frames.
    UI()->Reset();
    ASSERT_TRUE(Set(9, {{"B", 500}, {"H", 300}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(9, t, frames), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(frames, "11,21");
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith(FormatStr(10129, QString()))) << Errors()[0].toStdString();

    // A pressure class without rules: every end its default frame, result 0.
    c.SetRules(-1, 2, 0);
    ASSERT_TRUE(Set(2, {{"B", 500}, {"H", 300}, {"D", 200}, {"mat", 1}}));
    EXPECT_EQ(c.CalcUserRules(2, t, frames), 0);
    EXPECT_EQ(frames, "11,21");
    EXPECT_EQ(t, 0);
}

TEST_F(CRulesTest, SmallRuleLookups)
{
    CCatalog& c = Cat();
    bool perPieceFlag = false;
    EXPECT_TRUE(c.CheckRulesExist("AUFMASS", 1, perPieceFlag));
    EXPECT_TRUE(perPieceFlag);
    EXPECT_TRUE(c.CheckRulesExist("aufmass", 2, perPieceFlag));
    EXPECT_FALSE(perPieceFlag);
    EXPECT_FALSE(c.CheckRulesExist("aufmass", 12, perPieceFlag));   // no macro
    EXPECT_TRUE(c.CheckRulesExist("Druckstufe", 1, perPieceFlag));
    EXPECT_FALSE(c.CheckRulesExist("druckstufe", 2, perPieceFlag));
    EXPECT_FALSE(c.CheckRulesExist("druckstufe", 0, perPieceFlag));
    EXPECT_FALSE(c.CheckRulesExist("other", 1, perPieceFlag));
    EXPECT_EQ(c.GetMaterialID(5), 2);
    EXPECT_EQ(c.GetMaterialID(77), -1);
    EXPECT_DOUBLE_EQ(c.GetWeight(1), 7850000);
    EXPECT_DOUBLE_EQ(c.GetWeight(99), 0);
    EXPECT_FALSE(c.DHK_RulesExist(1));
}

TEST_F(CRulesTest, FrameSizesForAnEndPiece)
{
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    int end = 1, frame = 0;
    const QString kr = Values(1, {{"B", 500}, {"H", 300}, {"L", 1000}, {"V2", 12}});
    EXPECT_EQ(c.GetFrameSizes(7, 1, kr, &end, &frame), "B,500,H,300");
    EXPECT_EQ(frame, 12);

    // ERE: only end 2 matches, and that end is taken.
    end = -1;
    const QString ere = Values(3, {{"B", 500}, {"H", 300}, {"D", 200}, {"C", 400}, {"E", 250}});
    EXPECT_EQ(c.GetFrameSizes(7, 3, ere, &end, nullptr), "B,400,H,250");
    EXPECT_EQ(end, 2);

    // EEE: two ends match, so the chooser decides; cancel and no chooser give "".
    const QString eee = Values(4, {{"B", 500}, {"H", 300}, {"C", 400}, {"E", 250}});
    end = -1;
    EXPECT_EQ(c.GetFrameSizes(7, 4, eee, &end, nullptr), "");
    CMemChooser chooser;
    c.SetEndChooser(&chooser);
    EXPECT_EQ(c.GetFrameSizes(7, 4, eee, nullptr, nullptr), "");
    EXPECT_EQ(chooser.calls, 1);
    chooser.answer = 2;
    end = -1;
    EXPECT_EQ(c.GetFrameSizes(7, 4, eee, &end, nullptr), "B,400,H,250");
    EXPECT_EQ(end, 2);
    // An unknown source part.
    EXPECT_EQ(c.GetFrameSizes(7, 999, eee, nullptr, nullptr), "");
}
