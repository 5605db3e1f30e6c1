// Rows give the answers they gave before the catalogue read their values once: the benchmark's
// rows, every demo part at its default size and the worked rows of the rules catalogue, compared
// to the last bit with tests/fixtures/catalog/landed_rows.txt. (KESTRIN_WRITE_LANDED=<file>
// writes the answers of the build at hand instead, which is how the fixture was made.)
#include "LandedRows.h"
#include "RulesFixture.h"
#include "catalog/CatalogCache.h"
#include <random>

namespace {

void Check(const QMap<QString, QString>& landed, const QString& label, const QString& answer)
{
    const QByteArray out = qgetenv("KESTRIN_WRITE_LANDED");
    if (!out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write((label + QLatin1Char('\t') + answer + QLatin1Char('\n')).toUtf8());
        return;
    }
    ASSERT_TRUE(landed.contains(label)) << label.toStdString();
    EXPECT_EQ(answer.toStdString(), landed.value(label).toStdString()) << label.toStdString();
}

class CLandedDemoRowsTest : public CCatalogTest {
protected:
    void SetUp() override
    {
        CCatalogTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(OpenDemo());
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
};

} // namespace

// Each row once as it comes, then all again (the kept runners, evaluators and parsed values of
// earlier rows in place), then again after the catalogue forgot what it kept.
TEST_F(CLandedDemoRowsTest, BenchmarkRowsAndDefaultSizesAsLanded)
{
    const QMap<QString, QString> landed = LandedAnswers();
    CBenchRowSource source;
    QVector<CBenchRow> rows = MakeBenchRows(200, source);
    ASSERT_EQ(rows.size(), 200);
    rows += DefaultRows(source);
    GetCatalog().SetStoredRowProvider(&source);
    GetCatalog().SetRules(1, 1, 0);
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2)
            GetCatalog().DropCaches();
        for (const CBenchRow& row : rows) {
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
        QString text;
        const int n = int(random() % 24);
        const bool plain = random() % 2;
        for (int i = 0; i < n; ++i) {
            if (plain)
                text += i == 0 && random() % 4 == 0 ? QLatin1Char('-')
                        : random() % 8 == 0         ? QLatin1Char('.')
                                                    : QLatin1Char(char('0' + random() % 10));
            else
                text += alphabet[int(random() % unsigned(alphabet.size()))];
        }
        bool okFast = true, okQt = true;
        const double fast = CheckEntryNumber(text, &okFast);
        const double qt = text.toDouble(&okQt);
        ASSERT_EQ(okFast, okQt) << text.toStdString();
        ASSERT_EQ(Bits(fast), Bits(qt)) << text.toStdString();
    }
}
