// Production runs of several workstations started at one moment on the last plates of a size:
// each run a process of its own (production_worker), released together, on files and on the
// database server. With other sizes in stock every run finishes, those that lost their plates to
// another run on the sizes left; with no other size only as many as there were plates, the
// others refused with words that say so. Either way the stock now and the plates used add up to
// the stock before (read by the sqlite3 shell on files), and each finished run's plates, parts,
// files and registrations are those of the nesting it stored.
#include "ForeignHold.h"
#include "SheetTestEnv.h"
#include "geometry/CutRecord.h"
#include "platform/db/DbLockWait.h"
#include "support/ProductionDriver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <memory>
#include <utility>
#include <vector>

class ProductionStock : public CSheetEngineTest {
protected:
    enum : int { kFirstSheet = 3000600, kFirstRow = 3200000 };

    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        if (!HasFatalFailure())
            WriteShapesFile();
    }

    // Sheet K<n> of job "Test A": one straight duct 500 x 300 x 1000 of 0.6 mm (the row P009 of
    // S1), whose wall (1640 x 1000) takes one plate of 3000 x 1500 or 4000 x 2000. The production
    // run's nesting takes the size the wall fills best (3000 x 1500), the nesting module the
    // largest size in stock.
    void AddSheet(int n)
    {
        AddCopiedSheet(kFirstSheet + n, QStringLiteral("K%1").arg(n), {kR1}, 1, kFirstRow + n);
    }
    // A second workstation at the job's window (production_worker --edit) showing sheet K<n>,
    // its runs given the shapes; what it said in `out`.
    bool EditSheet(QProcess& w, int n, QByteArray* out)
    {
        return StartWorker(w, {"--edit", "Test A", Path("shapes.ini")}, out, "OPENED")
               && AskWorker(w, QStringLiteral("show K%1").arg(n), out) == QStringLiteral("SHOWN 0 1");
    }

    // The stock of material 1 in 0.6 mm: `last` plates of one size and `others` of another
    // (none when 0), sizes given as "<length>x<width>".
    void SetStock(const QString& lastSize, int last, const QString& otherSize = QString(), int others = 0)
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("DELETE FROM Plates");
        for (const auto& [size, amount] : {std::pair{lastSize, last}, std::pair{otherSize, others}})
            if (!size.isEmpty())
                prod.Execute("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 0.6, ?, ?, ?)",
                             {size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt(), amount});
    }
    int Prod(const QString& sql, const QVariantList& values = {})
    {
        CDbConnection prod;
        OpenProdDatabase(prod);
        return prod.SelectValue(sql, values).toInt();
    }

    // Lines "<length>x<width> <n>" of a query's two columns, as an outside reader finds them: the
    // sqlite3 shell on files, the program's layer on the server.
    QMap<QString, int> BySize(const QString& sql)
    {
        QMap<QString, int> out;
        if (OnServer()) {
            CDbConnection prod;
            OpenProdDatabase(prod);
            const CDbRows rows = prod.Select(sql);
            for (const QVariantList& r : rows.rows)
                out[r.value(0).toString()] += r.value(1).toInt();
            return out;
        }
        QProcess p;
        p.start("sqlite3", {ProdPath(), sql});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            out[line.section('|', 0, 0)] += line.section('|', 1, 1).toInt();
        return out;
    }
    QMap<QString, int> Stock()
    {
        return BySize("SELECT Length || 'x' || Width, Amount FROM Plates WHERE MaterialID = 1");
    }
    QMap<QString, int> Used()
    {
        return BySize("SELECT Length || 'x' || Width, sum(Amount) FROM Plates_Data WHERE MaterialID = 1 "
                      "GROUP BY Length, Width");
    }

    // The runs of sheets K<first> ... K<first + count - 1> of production type `type`, each in a
    // worker of its own, held until every worker stands at its command and then released at one
    // moment; the output of each once all have ended.
    QList<QByteArray> RunTogether(int first, int count, int type)
    {
        const QString gate = Path(QStringLiteral("gate%1").arg(first));
        std::vector<std::unique_ptr<QProcess>> workers;
        QList<QByteArray> outputs;
        for (int n = first; n < first + count; ++n) {
            workers.push_back(std::make_unique<QProcess>());
            QByteArray out;
            const QStringList args{"Test A", QStringLiteral("K%1").arg(n), QString::number(type), Path("shapes.ini"),
                                   "gate", gate};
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

    // The shop numbers of the runs that finished; the texts of the others in `refusals`.
    static QList<int> Finished(const QList<QByteArray>& outputs, QStringList& refusals)
    {
        QList<int> shops;
        for (const QByteArray& out : outputs) {
            const int done = out.indexOf("DONE ");
            if (done >= 0)
                shops << out.mid(done + 5).trimmed().split('\n').first().toInt();
            else
                refusals << QString::fromLocal8Bit(out.mid(out.indexOf("FAILED")));
        }
        return shops;
    }

    // A finished run is the nesting it stored, and only that: its plate file holds as many plates
    // as its Plates_Data rows, each plate booked once (Amount 1), every piece on a plate of its
    // own run, its registered files exactly its two cutting files, both there; its order completed.
    void ExpectWhole(int shop)
    {
        SCOPED_TRACE(shop);
        const int plates = Prod("SELECT count(*) FROM Plates_Data WHERE ShopNo = ?", {shop});
        EXPECT_GE(plates, 1);
        EXPECT_EQ(Prod("SELECT count(*) FROM Plates_Data WHERE ShopNo = ? AND Amount = 1", {shop}), plates);
        QFile taf(QDir(DataPath()).filePath(QStringLiteral("%1.TAF").arg(shop)));
        ASSERT_TRUE(taf.open(QIODevice::ReadOnly));
        CCutRecord count;
        ASSERT_TRUE(CCutRecord::Decode(taf.readAll(), 0, count));
        EXPECT_EQ(int(count.a), plates);
        EXPECT_EQ(Prod("SELECT count(*) FROM Parts_Data p WHERE ShopNo = ? AND PlateID IS NOT NULL AND NOT EXISTS "
                       "(SELECT 1 FROM Plates_Data q WHERE q.PlateID = p.PlateID AND q.ShopNo = p.ShopNo)",
                       {shop}),
                  0);
        EXPECT_EQ(Prod("SELECT count(*) FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NOT NULL", {shop}),
                  Prod("SELECT sum(NumNested) FROM Plates_Data WHERE ShopNo = ?", {shop}));
        CDbConnection prod;
        OpenProdDatabase(prod);
        const CDbRows files = prod.Select("SELECT FilePath FROM ExtFiles WHERE ShopNo = ? ORDER BY FilePath", {shop});
        QStringList names;
        for (const QVariantList& r : files.rows) {
            names << QFileInfo(r.value(0).toString()).fileName();
            EXPECT_TRUE(QFileInfo::exists(r.value(0).toString())) << r.value(0).toString().toStdString();
        }
        EXPECT_EQ(names.join(' ').toStdString(), QStringLiteral("%1.BRN %1.TAF").arg(shop).toStdString());
        EXPECT_EQ(Value("SELECT count(*) FROM Orders WHERE OrderNumber = ? AND Completed = 1", {shop}).toInt(), 1);
    }
    // The data folder holds the cutting files of the finished runs and nothing else: no file of
    // a refused run or of a nesting given up, no temporary file, no record of an unfinished run.
    void ExpectOnlyFilesOf(const QList<int>& shops)
    {
        QStringList expected;
        for (int shop : shops)
            expected << QStringLiteral("%1.BRN").arg(shop) << QStringLiteral("%1.TAF").arg(shop);
        expected.sort();
        QStringList found = QDir(DataPath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        found.sort();
        EXPECT_EQ(found.join(' ').toStdString(), expected.join(' ').toStdString());
    }
};

// 2 runs on the last plate of the size the nesting takes first, 8 runs on the last 3, with
// plates of another size in stock: by the production run's own nesting (type 1; it takes
// 3000 x 1500 first) and with the nesting module's step after it (type 2: the run books
// 3000 x 1500, then the module takes 4000 x 2000 first). Alone each run would finish; together
// they all do.
TEST_P(ProductionStock, RunsThatLoseTheirPlatesNestAgainOnTheSizesLeft)
{
    const struct {
        int runs, last, type;
        const char *lastSize, *otherSize;
    } cases[] = {{2, 1, 1, "3000x1500", "4000x2000"},
                 {8, 3, 1, "3000x1500", "4000x2000"},
                 {2, 1, 2, "4000x2000", "3000x1500"},
                 {8, 3, 2, "4000x2000", "3000x1500"}};
    int first = 0;
    for (const auto& c : cases)
        for (int n = 0; n < c.runs; ++n)
            AddSheet(first++);
    m_dbReset();

    first = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 runs of type %2 on the last %3 plates").arg(c.runs).arg(c.type).arg(c.last).toStdString());
        SetStock(c.lastSize, c.last, c.otherSize, 100);
        const QMap<QString, int> before = Stock();
        const QList<QByteArray> outputs = RunTogether(first, c.runs, c.type);
        QStringList refusals;
        const QList<int> shops = Finished(outputs, refusals);
        EXPECT_EQ(shops.size(), c.runs) << refusals.join("\n").toStdString();

        // Stock now + plates used = stock before, size by size; the last plates all went.
        const QMap<QString, int> now = Stock(), used = Used();
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(now.value(it.key()) + used.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(now.value(c.lastSize), 0);
        for (int shop : shops)
            ExpectWhole(shop);
        ExpectOnlyFilesOf(shops);
        m_dbReset();
        for (int shop : shops)
            ASSERT_TRUE(GetFactory()->CleanProduction(shop, true));
        first += c.runs;
    }
}

// With no other size the stock truly cannot serve more runs than there were plates: as many
// finish, the others are refused, each saying what it found: the stock had run out when its
// plates were nested (10121), no plate of the thickness was left when its row was generated
// (10116), or another workstation took the plates it had been nested on and the plates left
// cannot serve it (61100). Nothing of a refused run stays.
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
    const QString material = ResolveID("materialarten", 1);
    const QStringList reasons{FormatStr(10121, material, "0.60"), FormatStr(10116, material, "0.60"),
                              FormatStr(61100, material, "0.60")};

    first = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 runs on %2 plates").arg(c.runs).arg(c.plates).toStdString());
        SetStock("4000x2000", c.plates);
        QStringList refusals;
        const QList<int> shops = Finished(RunTogether(first, c.runs, 1), refusals);
        for (const QString& said : refusals) {
            bool known = false;
            for (const QString& reason : reasons)
                known = known || said.contains(reason);
            EXPECT_TRUE(known) << said.toStdString();
        }
        EXPECT_EQ(shops.size(), c.plates);
        EXPECT_EQ(refusals.size(), c.runs - c.plates);

        // Stock now + plates used = stock before; every completed run holds its plate and order.
        EXPECT_EQ(Stock().value("4000x2000"), 0);
        EXPECT_EQ(Used().value("4000x2000"), c.plates);
        for (int shop : shops)
            ExpectWhole(shop);
        ExpectOnlyFilesOf(shops);
        // A refused run left its sheet as it was.
        EXPECT_EQ(Value("SELECT count(*) FROM Sheets WHERE SheetID >= ? AND SheetID < ? AND Stat = 0",
                        {kFirstSheet + first, kFirstSheet + first + c.runs})
                      .toInt(),
                  c.runs - c.plates);
        m_dbReset();
        for (int shop : shops)
            ASSERT_TRUE(GetFactory()->CleanProduction(shop, true));
        first += c.runs;
    }
}

// A workstation's run refused because another program held the database longer than the wait
// (after that wait, in the program's words) does not leave the program's next run refused at
// once: started while another program writes for a second, the next run waits for it, as every
// run waits its whole wait, and finishes.
TEST_P(ProductionStock, ARunAfterOneRefusedForALongLockWaitsItsWholeWait)
{
    AddSheet(0);
    SetStock("3000x1500", 100);
    m_dbReset();
    QProcess w;
    QByteArray out;
    ASSERT_TRUE(EditSheet(w, 0, &out)) << out.toStdString();
    const auto hold = [&](CForeignHold& other) {
        return OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath());
    };
    const QString reason = OnServer() ? _str(61054) : FormatStr(61053, QDir::toNativeSeparators(QFileInfo(JobsPath()).canonicalFilePath()));
    {
        CForeignHold other;
        ASSERT_TRUE(hold(other)) << other.Said().toStdString();
        QElapsedTimer clock;
        clock.start();
        const QString refused = AskWorker(w, "produce 1", &out);
        EXPECT_TRUE(refused.startsWith("FAILED") && refused.contains(reason)) << refused.toStdString();
        EXPECT_GE(clock.elapsed(), kDbLockWaitMs - 500) << "refused before its wait";
    }
    QString done;
    {
        CForeignHold other;
        ASSERT_TRUE(hold(other)) << other.Said().toStdString();
        done = other.AnswerWhileHeld(w, "produce 1", 1000, &out);
    }
    EXPECT_TRUE(done.startsWith("DONE ")) << done.toStdString() << "\n" << AskWorker(w, "errors", &out).toStdString();
    EXPECT_EQ(AskWorker(w, "close", &out), QString("CLOSED"));
    EXPECT_TRUE(w.waitForFinished(60000));
    if (done.startsWith("DONE "))
        ExpectWhole(done.mid(5).toInt());
}

// On the server another program may hold the table of the sheets' rows locked without the shop's
// write lock. A run meanwhile costs one wait, as a run refused by the write lock does (measured
// first, in the same program): the commits of its writes the lock is not in the way of do not
// make its waits whole again, so it does not wait once more for every statement the lock refuses.
TEST_P(ProductionStock, ARunBesideATableLockOfAnotherProgramWaitsOnce)
{
    if (!OnServer())
        GTEST_SKIP() << "a table's lock apart from the write lock is the server's";
    AddSheet(0);
    SetStock("3000x1500", 100);
    m_dbReset();
    QProcess w;
    QByteArray out;
    ASSERT_TRUE(EditSheet(w, 0, &out)) << out.toStdString();
    const auto timed = [&](CForeignHold& other, bool held, QString* answer) {
        EXPECT_TRUE(held) << other.Said().toStdString();
        QElapsedTimer clock;
        clock.start();
        *answer = AskWorker(w, "produce 1", &out);
        return clock.elapsed();
    };
    QString answer;
    qint64 oneWait = 0;
    {
        CForeignHold other;
        oneWait = timed(other, other.HoldServer(m_pg->Server(), m_pg->Name()), &answer);
        EXPECT_TRUE(answer.startsWith("FAILED") && answer.contains(_str(61054))) << answer.toStdString();
        EXPECT_GE(oneWait, kDbLockWaitMs - 500) << "refused before its wait";
    }
    CForeignHold other;
    const qint64 run =
        timed(other, other.HoldServerWith(m_pg->Server(), m_pg->Name(), QStringLiteral("LOCK TABLE jobs.\"Sheet_Data\" IN EXCLUSIVE MODE")),
              &answer);
    EXPECT_TRUE(AskWorker(w, "errors", &out).contains(_str(61054))) << "the other program's lock was not met";
    EXPECT_LT(run, 2 * oneWait) << answer.toStdString() << ": " << run << " ms, one wait " << oneWait << " ms";
    // The rows that number the run's parts could not be stored: the run is cancelled, saying
    // which row and why, and nothing of it stays (it was once stored as done beside them).
    const QString rowRefused = FormatStr(61540, 1, QStringLiteral("\x01")).section(QChar(1), 0, 0);
    EXPECT_TRUE(answer.startsWith("FAILED") && answer.contains(rowRefused)) << answer.toStdString();
    EXPECT_EQ(Prod("SELECT count(*) FROM Parts_Data", {}), 0);
    ExpectOnlyFilesOf({});
    other.End();
    // Once the lock is gone the row's changes go in with the next run, which finishes.
    const QString done = AskWorker(w, "produce 1", &out);
    EXPECT_TRUE(done.startsWith("DONE ")) << done.toStdString();
    if (done.startsWith("DONE "))
        ExpectWhole(done.mid(5).toInt());
    const QString state = AskWorker(w, "state", &out);
    EXPECT_TRUE(state.startsWith("STATE ") && state.endsWith(" 1 0")) << state.toStdString() << ": rows not saved";
    EXPECT_EQ(AskWorker(w, "close", &out), QString("CLOSED"));
    EXPECT_TRUE(w.waitForFinished(60000));
}

// Runs beside another program that writes the jobs database in short transactions (each holds
// its write lock 30 ms, 3 ms apart) all finish. The driver records each sheet's order opening the
// sheet inside the run's transaction: that first read of the jobs database must not leave the
// transaction holding it only for reading, to be refused at once, without a wait, when its write
// meets the other program's lock.
TEST_P(ProductionStock, ARunThatReadsTheJobsDatabaseFirstWaitsForABusyProgram)
{
    constexpr int kRuns = 4;
    for (int n = 0; n < kRuns; ++n)
        AddSheet(n);
    SetStock("3000x1500", 100);
    m_dbReset();
    CForeignWriter other;
    ASSERT_TRUE(OnServer() ? other.WriteServer(m_pg->Server(), m_pg->Name(), 30, 3) : other.WriteFile(JobsPath(), 30, 3))
        << other.Said().toStdString();
    for (int n = 0; n < kRuns; ++n) {
        SCOPED_TRACE(n);
        CProductionDriver driver;
        const CProductionResult run = driver.ProduceSheet(kFirstSheet + n, 1);
        EXPECT_TRUE(run.finished) << run.errors.join("\n").toStdString();
        if (run.finished)
            ExpectWhole(run.shopNo);
    }
    EXPECT_GT(other.Writes(), 0);
}

KESTRIN_DB_ENGINES(ProductionStock);
