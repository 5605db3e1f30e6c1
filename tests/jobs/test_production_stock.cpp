// Production runs of several workstations started at one moment on the last plates of a size:
// each run a process of its own (production_worker), released together, on files and on the
// database server. As many runs complete as there were plates; the others are refused with the
// words a run the stock cannot serve gets; the stock now and the plates used add up to the stock
// before.
#include "SheetTestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <vector>

class ProductionStock : public CSheetEngineTest {
protected:
    enum : int { kFirstSheet = 3000600, kFirstRow = 3200000 };

    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        QFile f(Path("shapes.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kShapes);
    }

    // Sheet K<n> of job "Test A": one straight duct 500 x 300 x 1000 of 0.6 mm (the row P009 of
    // S1), whose wall takes one 4000 x 2000 plate.
    void AddSheet(int n)
    {
        AddCopiedSheet(kFirstSheet + n, QStringLiteral("K%1").arg(n), {kR1}, 1, kFirstRow + n);
    }

    // The stock of material 1: `plates` plates of 4000 x 2000 in 0.6 mm, nothing else.
    void SetStock(int plates)
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("DELETE FROM Plates");
        prod.Execute("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 0.6, 4000, 2000, ?)",
                     {plates});
    }
    int Prod(const QString& sql, const QVariantList& values = {})
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        return prod.SelectValue(sql, values).toInt();
    }

    // The runs of sheets K<first> ... K<first + count - 1>, each in a worker of its own, held
    // until every worker stands at its command and then released at one moment; the output of
    // each once all have ended.
    QList<QByteArray> RunTogether(int first, int count)
    {
        const QString gate = Path(QStringLiteral("gate%1").arg(first));
        std::vector<std::unique_ptr<QProcess>> workers;
        QList<QByteArray> outputs;
        for (int n = first; n < first + count; ++n) {
            workers.push_back(std::make_unique<QProcess>());
            QByteArray out;
            const QStringList args{"Test A", QStringLiteral("K%1").arg(n), "1", Path("shapes.ini"), "gate", gate};
            EXPECT_TRUE(StartWorker(*workers.back(), args, &out)) << workers.back()->readAllStandardError().toStdString();
            outputs << out;
        }
        {
            QFile open(gate);
            EXPECT_TRUE(open.open(QIODevice::WriteOnly));
        }
        for (size_t i = 0; i < workers.size(); ++i) {
            QProcess& p = *workers[i];
            EXPECT_TRUE(p.waitForFinished(180000)) << i;
            outputs[int(i)] += p.readAllStandardOutput();
            const QByteArray error = p.readAllStandardError();
            if (!outputs[int(i)].contains("DONE ") && !outputs[int(i)].contains("FAILED"))
                ADD_FAILURE() << "worker " << i << " said nothing: " << error.toStdString();
        }
        return outputs;
    }
};

TEST_P(ProductionStock, RunsStartedTogetherOnTheLastPlatesNeverUseMoreThanThereWere)
{
    const struct {
        int runs, plates;
    } cases[] = {{2, 1}, {8, 3}};
    int first = 0;
    for (const auto& c : cases)
        for (int n = 0; n < c.runs; ++n)
            AddSheet(first++);
    m_dbReset();
    // What a refused run says: the stock ran out when its plates were nested or stored (10121),
    // or there was no plate of the thickness left when its row was generated (10116).
    const QString material = ResolveID("materialarten", 1);
    const QString ranOut = FormatStr(10121, material, "0.60");
    const QString noPlate = FormatStr(10116, material, "0.60");

    first = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 runs on %2 plates").arg(c.runs).arg(c.plates).toStdString());
        SetStock(c.plates);
        const QList<QByteArray> outputs = RunTogether(first, c.runs);
        QList<int> shops;
        int refused = 0;
        for (const QByteArray& out : outputs) {
            const int done = out.indexOf("DONE ");
            if (done >= 0) {
                shops << out.mid(done + 5).trimmed().split('\n').first().toInt();
                continue;
            }
            const QString said = QString::fromLocal8Bit(out.mid(out.indexOf("FAILED")));
            EXPECT_TRUE(said.contains(ranOut) || said.contains(noPlate)) << said.toStdString();
            ++refused;
        }
        EXPECT_EQ(shops.size(), c.plates) << outputs.join("\n").toStdString();
        EXPECT_EQ(refused, c.runs - c.plates);

        // Stock now + plates used = stock before; every completed run holds its plate and order.
        int used = 0;
        for (int shop : shops) {
            EXPECT_EQ(Prod("SELECT count(*) FROM Plates_Data WHERE ShopNo = ? AND Amount = 1", {shop}), 1) << shop;
            used += Prod("SELECT sum(Amount) FROM Plates_Data WHERE ShopNo = ?", {shop});
            EXPECT_EQ(Value("SELECT count(*) FROM Orders WHERE OrderNumber = ? AND Completed = 1", {shop}).toInt(), 1) << shop;
        }
        EXPECT_EQ(Prod("SELECT Amount FROM Plates"), 0);
        EXPECT_EQ(used, c.plates);
        // A refused run left its sheet as it was.
        EXPECT_EQ(Value("SELECT count(*) FROM Sheets WHERE SheetID >= ? AND SheetID < ? AND Stat = 0",
                        {kFirstSheet + first, kFirstSheet + first + c.runs})
                      .toInt(),
                  refused);
        m_dbReset();
        first += c.runs;
    }
}

KESTRIN_DB_ENGINES(ProductionStock);
