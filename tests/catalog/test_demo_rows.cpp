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

    QStringList Errors() const
    {
        QStringList out;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
            out << call.text;
        return out;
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
    EXPECT_NEAR(r.price, 1.6 * 24.5 * 1.15, 1e-6);  // area x Grundpreis x Verschnitt = 45.08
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
    EXPECT_NEAR(r.price, 2.968805 * 24.5 * 1.15, 1e-4);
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
    EXPECT_NEAR(r.price, 1.30531 * 24.5 * 1.15, 1e-3);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDemoRowsTest, EveryPartVerifiesMeasuresAndPricesAtItsDefaultSize)
{
    const CDbRows parts = GetCatalog().GetDatabase()->Select("SELECT TeileID, AliasID FROM Teile ORDER BY TeileID");
    ASSERT_EQ(parts.Count(), 12);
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
        EXPECT_GT(r.price, 0);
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
