// The worked rows of the rules catalogue give the answers they gave before the catalogue read
// their values once (tests/fixtures/catalog/landed_rows.txt; the demo's rows are compared in
// test_demo_rows.cpp), and the value check reads its numbers as QString does.
#include "LandedRows.h"
#include "RulesFixture.h"
#include "catalog/CatalogCache.h"
#include "../support/RandomTexts.h"

TEST_F(CRulesTest, WorkedRowsAsLanded)
{
    const QMap<QString, QString> landed = LandedAnswers();
    CCatalog& c = Cat();
    c.SetRules(1, 1, 0);
    // The stored row each worked row is priced from.
    rows.rows.insert(1, CStoredRow{{{"teileid", 1}, {"m1", "500"}, {"m2", "300"}, {"m3", "1000"}, {"thickness", 0.8},
                                    {"sumtype", 1}, {"amount", 1}, {"v1id", 12}, {"v2id", 12}},
                                   1, 0, 0, 1});
    rows.rows.insert(2, CStoredRow{{{"teileid", 2}, {"m1", "1000"}, {"m2", "400"}, {"m3", "315"}, {"thickness", 1.0},
                                    {"sumtype", 1}, {"amount", 2}},
                                   1, 0, 0, 1});
    for (const CWorkedRow& w : WorkedRows()) {
        // F: billed per piece through the job's list.
        perPiece.open = QLatin1String(w.name) == QLatin1String("F");
        perPiece.list = QStringLiteral("KX; US/AB");
        const QString values = WorkedValues(w);
        Check(landed, QStringLiteral("worked %1").arg(QLatin1String(w.name)), RowAnswer(w.teileID, values, w.teileID));
    }
}

// The value check reads plain decimals itself: the same doubles as QString::toDouble gives,
// and the same failures, for random texts near and far from plain decimals.
TEST(CheckEntryNumber, AsQStringToDouble)
{
    std::mt19937 random(1409);
    const QString alphabet = QStringLiteral("0123456789.-+ eE,x");
    for (int round = 0; round < 200000; ++round) {
        const int n = int(random() % 24);
        const QString text = RandomNumberText(random, n, alphabet);
        bool okFast = true, okQt = true;
        const double fast = CheckEntryNumber(text, &okFast);
        const double qt = text.toDouble(&okQt);
        ASSERT_EQ(okFast, okQt) << text.toStdString();
        ASSERT_EQ(Bits(fast), Bits(qt)) << text.toStdString();
    }
}
