// The demo catalogue measures, groups and prices real rows: three rows worked out by hand from
// the demo's own rules, formulas and prices, and every part at its default size.
#include "RulesFixture.h"
#include <cmath>

namespace {

class CDemoRowsTest : public CCatalogTest {
protected:
    void SetUp() override
    {
        CCatalogTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(OpenDemo());
        GetCatalog().SetStoredRowProvider(&rows);
        g_bInvoiceDB = true;
        UI()->Reset();
        UI()->SetSilent(true);
    }
    void TearDown() override
    {
        GetCatalog().SetStoredRowProvider(nullptr);
        g_bInvoiceDB = false;
        CCatalogTest::TearDown();
    }

    // The part's default values with material 1 and pressure class 1, some sizes replaced.
    static QString Values(long teileID, const QMap<QString, double>& set)
    {
        const QStringList names = GetCatalog().MakeSymList(teileID).split(',');
        QStringList values = GetCatalog().MakeDefList(teileID).split(',');
        QMap<QString, double> all = set;
        all.insert("mat", 1);
        all.insert("dsn", 1);
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            const int i = names.indexOf(it.key());
            if (i >= 0)
                values[i] = QString::number(it.value(), 'g', 10);
        }
        return values.join(',');
    }

    // The stored row of the current values: each field in its measure column.
    CStoredRow Stored(long teileID, const QString& values, double thickness)
    {
        CDbConnection* db = GetCatalog().GetDatabase();
        const QStringList names = GetCatalog().MakeSymList(teileID).split(',');
        const QStringList vals = values.split(',');
        const int fieldsID = db->SelectValue("SELECT k.FieldsID FROM Teile t JOIN Klassen k ON k.ClassID = t.ClassID WHERE t.TeileID = ?",
                                             {qlonglong(teileID)}).toInt();
        CStoredRow row;
        row.columns.insert("teileid", qlonglong(teileID));
        row.columns.insert("thickness", thickness);
        row.columns.insert("sumtype", 1);
        row.columns.insert("amount", 1);
        row.materialID = 1;
        row.druckStufeID = 1;
        for (const QString& field : GetCatalog().GetPartFields(teileID).split(',')) {
            const CDbRows pos = db->Select("SELECT Position FROM TeileFelder WHERE FieldName = ? ORDER BY FieldsID <> ?, FieldsID",
                                           {field, fieldsID});
            if (!pos.IsEmpty())
                row.columns.insert(QStringLiteral("m%1").arg(pos.Value(0, 0).toInt()), vals[names.indexOf(field)]);
        }
        return row;
    }

    struct SResult {
        int rules = 0;
        double thickness = 0;
        QString frames, checks, unit, weightUnit, group, priceText;
        double area = 0, weight = 0, price = 0;
        int sumType = 0, weightSumType = 0;
        bool grouped = false, priced = false;
    };

    SResult Row(long teileID, const QMap<QString, double>& sizes)
    {
        CCatalog& c = GetCatalog();
        SResult r;
        c.SetRules(1, 1, 0);
        const QString base = Values(teileID, sizes);
        EXPECT_TRUE(c.SetPartValues(teileID, base));
        r.rules = c.CalcUserRules(teileID, r.thickness, r.frames);
        QMap<QString, double> withRules = sizes;
        withRules.insert("dicke", r.thickness);
        const QStringList frames = r.frames.split(',');
        for (int i = 0; i < frames.size(); ++i)
            if (frames[i] != "x")
                withRules.insert(QStringLiteral("V%1").arg(i + 1), frames[i].toDouble());
        const QString values = Values(teileID, withRules);
        EXPECT_TRUE(c.SetPartValues(teileID, values));
        QString first;
        r.checks = c.VerifyValues(teileID, first, true, false);
        r.sumType = c.CalcFormula(teileID, 1, r.area, r.unit, 1);
        r.weightSumType = c.CalcFormula(teileID, 2, r.weight, r.weightUnit, 1);
        int ct = 0, bt = 0;
        long largest = 0;
        r.grouped = c.CalcGroup(teileID, 1, r.group, ct, bt, largest);
        rows.rows.insert(teileID, Stored(teileID, values, r.thickness));
        r.priced = c.CalcPrice(1, teileID, r.price, r.priceText);
        return r;
    }


    CMemRows rows;
};

} // namespace

TEST_F(CDemoRowsTest, StraightDuct)
{
    // Rules of pressure class 1: side 500 takes the 500 row (0.6 mm, frame 1) at both ends.
    const SResult r = Row(1, {{"A", 500}, {"B", 300}, {"L", 1000}});
    EXPECT_EQ(r.rules, 1);
    EXPECT_DOUBLE_EQ(r.thickness, 0.6);
    EXPECT_EQ(r.frames, "1,1");
    EXPECT_EQ(r.checks, "");
    EXPECT_DOUBLE_EQ(r.area, 1.6);                  // 2 x (0.5 + 0.3) x 1.0
    EXPECT_EQ(r.unit, QString::fromUtf8("m²"));
    EXPECT_EQ(r.sumType, 1);
    EXPECT_EQ(r.group, "K1");                       // Gruppen 500,1000,2000: 500 is index 0
    EXPECT_DOUBLE_EQ(r.weight, 7.54);               // 1.6 x 0.6 x 7.85 = 7.536
    EXPECT_EQ(r.weightUnit, "kg");
    EXPECT_EQ(r.weightSumType, 7);
    EXPECT_TRUE(r.priced);
    // A unit price: Grundpreis x Verschnitt per m² (24.5 x 1.15), billed 1.6 m² x 28.175 = 45.08.
    EXPECT_NEAR(r.price, 24.5 * 1.15, 1e-9);
    EXPECT_EQ(r.priceText, QString::fromUtf8("EUR/m²"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, SpiralDuct)
{
    // Pipe rules (Druckstufe_Rohr 4): Ø 315 takes the 630 row, 0.6 mm; its ends "rr" carry no frame.
    const SResult r = Row(8, {{"D1", 315}, {"L", 3000}});
    EXPECT_EQ(r.rules, 1);
    EXPECT_DOUBLE_EQ(r.thickness, 0.6);
    EXPECT_EQ(r.frames, "x,x");
    EXPECT_DOUBLE_EQ(r.area, 2.97);                 // π x 0.315 x 3.0 = 2.9688
    EXPECT_EQ(r.group, "K1");
    EXPECT_DOUBLE_EQ(r.weight, 13.98);              // 2.968805 x 0.6 x 7.85 = 13.983
    EXPECT_NEAR(r.price, 24.5 * 1.15, 1e-9);
    // By length (measurement type 3): 18.5 per 100 mm of diameter and metre.
    double perMetre = 0;
    QString perMetreText;
    EXPECT_TRUE(GetCatalog().CalcPrice(3, 8, perMetre, perMetreText));
    EXPECT_NEAR(perMetre, 18.5 * 315 / 100, 1e-9);
    EXPECT_EQ(perMetreText, "EUR/m");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, Elbow)
{
    // 500 x 300, R 150, 90°: 2 x 0.8 x 0.4 x π/2 + 2 x 0.5 x 0.3 = 1.30531 m²; a fitting.
    const SResult r = Row(2, {{"A", 500}, {"B", 300}, {"R", 150}, {"W", 90}});
    EXPECT_DOUBLE_EQ(r.thickness, 0.6);
    EXPECT_EQ(r.frames, "1,1");
    EXPECT_DOUBLE_EQ(r.area, 1.31);
    EXPECT_EQ(r.group, "F1");
    EXPECT_DOUBLE_EQ(r.weight, 6.15);               // 1.30531 x 0.6 x 7.85 = 6.148
    EXPECT_NEAR(r.price, 24.5 * 1.15, 1e-9);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, EveryPartVerifiesMeasuresAndPricesAtItsDefaultSize)
{
    const CDbRows parts = GetCatalog().GetDatabase()->Select("SELECT TeileID, AliasID FROM Teile ORDER BY TeileID");
    ASSERT_EQ(parts.Count(), 15);
    for (int i = 0; i < parts.Count(); ++i) {
        const long id = parts.Value(i, 0).toInt();
        SCOPED_TRACE(parts.Value(i, 1).toString().toStdString());
        UI()->Reset();
        const SResult r = Row(id, {});
        EXPECT_EQ(r.rules, 1);
        EXPECT_GT(r.thickness, 0);
        EXPECT_EQ(r.checks, "");
        EXPECT_EQ(r.sumType, 1);
        EXPECT_GT(r.area, 0);
        EXPECT_EQ(r.weightSumType, 7);
        EXPECT_GT(r.weight, 0);
        EXPECT_TRUE(r.grouped);
        EXPECT_FALSE(r.group.isEmpty());
        EXPECT_TRUE(r.priced);
        // Every part's price is per m² of its surface, whatever its size.
        EXPECT_NEAR(r.price, 24.5 * 1.15, 1e-9);
        EXPECT_EQ(r.priceText, QString::fromUtf8("EUR/m²"));
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    }
}

#include "LandedRows.h"

TEST_F(CDemoRowsTest, CachedRowsGiveWhatUncachedRowsGive)
{
    CBenchRowSource source;
    const QVector<CBenchRow> benchRows = MakeBenchRows(200, source);
    ASSERT_EQ(benchRows.size(), 200);
    GetCatalog().SetStoredRowProvider(&source);
    GetCatalog().SetRules(1, 1, 0);
    QStringList cached, fresh;
    for (const CBenchRow& row : benchRows)
        cached << RunBenchRow(row);
    for (const CBenchRow& row : benchRows) {
        GetCatalog().DropCaches();
        fresh << RunBenchRow(row);
    }
    ASSERT_EQ(cached.size(), fresh.size());
    for (int i = 0; i < cached.size(); ++i)
        EXPECT_EQ(cached[i].toStdString(), fresh[i].toStdString()) << "row " << i;
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

// Each row once as it comes, then all again (the kept runners, evaluators and parsed values of
// earlier rows in place), then again after the catalogue forgot what it kept.
TEST_F(CDemoRowsTest, BenchmarkRowsAndDefaultSizesAsLanded)
{
    const QMap<QString, QString> landed = LandedAnswers();
    CBenchRowSource source;
    QVector<CBenchRow> benchRows = MakeBenchRows(200, source);
    ASSERT_EQ(benchRows.size(), 200);
    benchRows += DefaultRows(source);
    GetCatalog().SetStoredRowProvider(&source);
    GetCatalog().SetRules(1, 1, 0);
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2)
            GetCatalog().DropCaches();
        for (const CBenchRow& row : benchRows) {
            const QString label = QStringLiteral("demo %1 row %2").arg(row.teileID).arg(row.rowID);
            const QString answer = RowAnswer(row.teileID, row.values, row.rowID);
            if (pass == 0)
                Check(landed, label, answer);
            else
                EXPECT_EQ(answer.toStdString(), landed.value(label, answer).toStdString()) << label.toStdString() << " pass " << pass;
        }
        if (!qgetenv("KESTRIN_WRITE_LANDED").isEmpty())
            break;
    }
}

TEST_F(CDemoRowsTest, AnAnswerDoesNotDependOnTheRowCalculatedBefore)
{
    CCatalog& c = GetCatalog();
    // Part 1's price script has no macro for measurement type 3 (Laenge): its price is the top
    // part's, which returns nothing, whatever type was priced before.
    Row(1, {{"A", 500}, {"B", 300}, {"L", 1000}});
    const struct { int aufmass; double price; } prices[] = {{3, 0}, {2, 2.52}, {3, 0}, {1, 28.175}, {3, 0}};
    for (const auto& p : prices) {
        double price = -1;
        QString text = "?";
        EXPECT_TRUE(c.CalcPrice(p.aufmass, 1, price, text)) << p.aufmass;
        EXPECT_NEAR(price, p.price, 1e-9) << p.aufmass;
    }
    // A formula macro that ends without "return": quantity 0 in the default unit, per piece,
    // whatever came before.
    c.GetDatabase()->Execute("UPDATE Teile SET Formulas = Formulas || char(10) || 'macro Laenge' || char(10) "
                             "|| '  let x = L' || char(10) || 'endm' WHERE TeileID = 1");
    ASSERT_TRUE(c.ReOpen());
    ASSERT_TRUE(c.SetPartValues(1, Values(1, {{"A", 500}, {"B", 300}, {"L", 1000}})));
    const struct { int aufmass; int sumType; double value; const char* unit; } formulas[] = {
        {3, 6, 0, ""}, {1, 1, 3.2, "m²"}, {3, 6, 0, ""}, {2, 7, 25.12, "kg"}, {3, 6, 0, ""},
    };
    const QString pieces = c.GetConstant("Default Units");
    for (const auto& f : formulas) {
        double value = -1;
        QString unit;
        EXPECT_EQ(c.CalcFormula(1, f.aufmass, value, unit, 2), f.sumType) << f.aufmass;
        EXPECT_DOUBLE_EQ(value, f.value) << f.aufmass;
        EXPECT_EQ(unit, f.sumType == 6 ? pieces : QString::fromUtf8(f.unit)) << f.aufmass;
    }
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, GuideVaneHolesOfTheDemoElbows)
{
    CCatalog& c = GetCatalog();
    // Arrangement 2 ("with guide vanes"): a 500 mm cheek takes the 400 row, a 900 mm one the 800 row.
    double count = 0, diameter = 0, pitch = 0;
    EXPECT_TRUE(c.GetHoleInfo(2, 500, count, diameter, pitch));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(diameter, 8);
    EXPECT_EQ(pitch, 50);
    double position = -1;
    EXPECT_TRUE(c.GetHolePos(2, 500, 0, position));
    EXPECT_DOUBLE_EQ(position, 250);   // 0.5 x 500
    EXPECT_TRUE(c.GetHolePos(2, 900, 1, position));
    EXPECT_DOUBLE_EQ(position, 540);   // the second vane of two: 0.6 x 900
    // The scripts ask the same through "getholes" and "gethole".
    CScriptEngine engine;
    engine.Load("getholes 2, 1300, n, d, a\ngethole 2, 1300, 2, p");
    engine.RunMacro(QString(), true);
    double n = 0, d = 0, a = 0, p = 0;
    engine.GetVar("n", n);
    engine.GetVar("d", d);
    engine.GetVar("a", a);
    engine.GetVar("p", p);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(a, 50);
    EXPECT_DOUBLE_EQ(p, 975);   // the third vane of three: 0.75 x 1300
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, MaterialDensityAndPlateWeight)
{
    CCatalog& c = GetCatalog();
    // The demo steel is stored as 7850000: 7.85 kg/dm³.
    EXPECT_DOUBLE_EQ(c.GetWeight(1), 7850000);
    EXPECT_DOUBLE_EQ(c.GetDensity(1), 7.85);
    EXPECT_DOUBLE_EQ(c.GetDensity(99), 0);
    // A 2000 x 1000 x 1 mm plate of it weighs 15.7 kg; ten of them 157.0 as the plate stock shows.
    EXPECT_NEAR(CCatalog::PlateWeight(c.GetDensity(1), 1, 2000, 1000), 15.7, 1e-9);
    EXPECT_EQ(QString::asprintf("%0.1f", 10 * CCatalog::PlateWeight(c.GetDensity(1), 1, 2000, 1000)), "157.0");
    // The scripts' "getweight" gives the same density.
    CScriptEngine engine;
    engine.Load("getweight 1, g");
    engine.RunMacro(QString(), true);
    double g = 0;
    engine.GetVar("g", g);
    EXPECT_DOUBLE_EQ(g, 7.85);
}

TEST_F(CDemoRowsTest, GroupThresholdsBeyondAnyIntegerCountAsTheLargest)
{
    // A threshold no integer can hold is larger than every side: the first group.
    CCatalog& c = GetCatalog();
    c.GetDatabase()->Execute("UPDATE Aufmass SET Gruppen = ? WHERE AufmassID = 1", {"1e308"});
    ASSERT_TRUE(c.ReOpen());
    const struct { long teileID; QMap<QString, double> sizes; const char* group; } cases[] = {
        {1, {{"A", 500}, {"B", 300}}, "K1"},
        {2, {{"A", 500}, {"B", 300}}, "F1"},
        {8, {{"D1", 500}}, "K1"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(c.SetPartValues(k.teileID, Values(k.teileID, k.sizes)));
        QString group;
        int classType = 0, billType = 0;
        long largest = 0;
        EXPECT_TRUE(c.CalcGroup(k.teileID, 1, group, classType, billType, largest)) << k.teileID;
        EXPECT_EQ(group, k.group) << k.teileID;
    }
    // Thresholds that are no number count 0; "nan" too.
    c.GetDatabase()->Execute("UPDATE Aufmass SET Gruppen = ? WHERE AufmassID = 1", {"nan,abc,inf"});
    ASSERT_TRUE(c.ReOpen());
    ASSERT_TRUE(c.SetPartValues(1, Values(1, {{"A", 500}, {"B", 300}})));
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    EXPECT_TRUE(c.CalcGroup(1, 1, group, classType, billType, largest));
    EXPECT_EQ(group, "K3");
}
