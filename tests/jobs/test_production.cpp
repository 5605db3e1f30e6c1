// The production database's sets: plate stock selection and booking, accessories, and the
// files a run registered.
#include "JobsTestEnv.h"
#include "jobs/ProductionSets.h"

#include <QDir>
#include <QLocale>
#include <clocale>

// Exercises the production database's sets against a freshly made jobs and production environment.
// The tests change data through a set, then read the tables back with plain SQL over a connection
// of their own, so a result held only in the set's fields would not pass. Stock tests also switch
// the global g_bInfinitePlates, which outlives a test and so has to be put back to false before
// the next one.
class ProductionTest : public CJobsEngineTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        // A fatal assertion inside the base set-up only leaves that function, so its failure is
        // asked for here before the databases are built on it.
        if (HasFatalFailure())
            return;
        MakeJobs();
        MakeProd();
    }
    CDbConnection& Prod()
    {
        // Opened at the first use and then shared by the rest of the test.
        if (!m_prod.IsOpen())
            OpenProdDatabase(m_prod);
        return m_prod;
    }
    static QVector<int> Selected(CPlatesSet& plates)
    {
        QVector<int> stock;   // Length of each selected plate, in order
        // An empty selection returns before MoveFirst, so the set is never moved without a record.
        if (plates.GetRecordCount() == 0)
            return stock;
        for (plates.MoveFirst(); !plates.IsEOF(); plates.MoveNext())
            stock.append(plates.m_Length);
        return stock;
    }
    void TearDown() override
    {
        m_prod.Close();
        CJobsTestEnv::TearDown();
    }
    CDbConnection m_prod;
};

TEST_P(ProductionTest, SelectPlates)
{
    struct Case {
        const char* name;
        double thickness;
        bool all;
        bool infinite;
        // Compared in order. The 3000 plate has an amount of 0, so it appears only with all or
        // infinite set; the 2000 plate has another thickness and appears only when thickness is 0,
        // which filters none out.
        QVector<int> lengths;
    } const cases[] = {
        {"in stock within 0.05", 1.5, false, false, {2500}},
        {"all within 0.05", 1.5, true, false, {2500, 3000}},
        {"every thickness in stock", 0, false, false, {2500, 2000}},
        {"every plate of the material", 0, true, false, {2500, 3000, 2000}},
        {"unlimited stock takes the empty ones", 1.5, false, true, {2500, 3000}},
        {"rounded to two decimals first", 1.504, false, false, {2500}},
        {"nothing that thick", 3.0, true, false, {}},
    };
    // The same in a locale that writes a decimal comma.
    const char* locales[] = {"C", "de_DE.UTF-8"};
    for (const char* locale : locales) {
        // setlocale returns null for a locale that is not installed; the failure is noted and the
        // other locale still runs.
        if (!std::setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << "locale " << locale << " is missing";
            continue;
        }
        // Qt keeps its own default locale beside the C library's, so both are switched. The name
        // is cut at the dot: "de_DE.UTF-8" gives "de_DE", "C" stays as it is.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale).section('.', 0, 0)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.name);
            g_bInfinitePlates = c.infinite;
            CPlatesSet plates;
            plates.SelectPlates(1, c.thickness, c.all);
            EXPECT_EQ(Selected(plates), c.lengths);
            plates.SelectPlates(1, c.thickness, c.all);   // requery of an open set
            EXPECT_EQ(Selected(plates), c.lengths);
        }
    }
    // Both locales and the flag belong to the process, so later tests would inherit them.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    g_bInfinitePlates = false;
}

TEST_P(ProductionTest, AddToStock)
{
    CPlatesSet plates;
    plates.SelectPlates(1, 1.5, false);
    plates.AddToStock(1250, 2500, +1);   // either way round
    EXPECT_EQ(plates.m_Amount, 4);
    EXPECT_EQ(Prod().SelectValue("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 2500").toInt(), 4);
    // Another workstation books meanwhile: both bookings count.
    Prod().Execute("UPDATE Plates SET Amount = Amount - 2 WHERE MaterialID = 1 AND Length = 2500");
    // The set still holds 4 while the table holds 2. Booking on the table's value gives 2 - 1 = 1;
    // writing back the set's own count would give 3 and lose the other booking.
    plates.AddToStock(2500, 1250, -1);
    EXPECT_EQ(Prod().SelectValue("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 2500").toInt(), 1);
    plates.AddToStock(3000, 1500, +1);   // not among the selected plates
    EXPECT_EQ(Prod().SelectValue("SELECT Amount FROM Plates WHERE Length = 3000").toInt(), 0);

    g_bInfinitePlates = true;
    // With unlimited stock the booking leaves the table alone: the amount stays 1, not 6.
    plates.AddToStock(1250, 2500, +5);
    g_bInfinitePlates = false;
    EXPECT_EQ(Prod().SelectValue("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 2500").toInt(), 1);
}

TEST_P(ProductionTest, AddAccessory)
{
    // Only accessory 17 is known, so 99 below is refused and must leave no row.
    m_services.accessories = {17};
    CAccessoryDataSet acc;
    EXPECT_FALSE(acc.AddAccessory(1000, 3000005, 99, 2.5));
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM Accessory_Data").toInt(), 0);
    EXPECT_TRUE(acc.AddAccessory(1000, 3000005, 17, 2.5));
    const CDbRows rows = Prod().Select("SELECT ShopNo, RowID, AccessID, Quantity FROM Accessory_Data");
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.rows[0], (QVariantList{1000, 3000005, 17, 2.5}));
    EXPECT_TRUE(acc.AddAccessory(1000, 0, 17, 0));   // zeros are stored as zeros
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM Accessory_Data WHERE RowID = 0 AND Quantity = 0").toInt(), 1);
}

// Files of a run: only those under Data Path are deleted from the disk; every row of the shop
// number goes.
TEST_P(ProductionTest, Files)
{
    const QString data = Path("data");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", data));
    auto touch = [](const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QString inside = data + "/1000.BRN";
    // Registered but never created: DeleteFiles meets a row whose file is missing.
    const QString gone = data + "/1000.TAF";
    const QString outside = Path("elsewhere.txt");
    // Begins with the data path as text but resolves to the outside file, so comparing prefixes
    // alone would delete that one.
    const QString sneaky = data + "/../elsewhere.txt";
    // The apostrophes would end an SQL string literal early if the path were pasted into the
    // statement.
    const QString quoted = data + "/O'Brien's 1000.pdf";
    touch(inside);
    touch(outside);
    touch(quoted);

    CExtFilesSet files;
    files.AddFile(1000, inside, 1);
    files.AddFile(1000, gone, 2);
    files.AddFile(1000, outside, 3);
    files.AddFile(1000, sneaky, 3);
    files.AddFile(1000, quoted, 4);
    files.AddFile(1000, quoted.toUpper(), 4);   // another file on a case-sensitive disk
    // The same file under a second shop number: its row outlives DeleteFiles(1000), though the
    // file itself goes.
    files.AddFile(1001, inside, 1);
    EXPECT_TRUE(GetHeadlessUI()->ErrorText().isEmpty());

    QString list;
    files.GetFileList(1000, list);
    // In the order of adding, with a line break after the last path too.
    EXPECT_EQ(list, QStringList({inside, gone, outside, sneaky, quoted, quoted.toUpper()}).join('\n') + '\n');
    EXPECT_FALSE(files.IsOpen());

    files.RemoveFile(1000, quoted);
    // Six rows were added for 1000 and one is removed; the upper-case path must be the one that
    // stays.
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM ExtFiles WHERE ShopNo = 1000").toInt(), 5);
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM ExtFiles WHERE FilePath = ?", {quoted.toUpper()}).toInt(), 1);
    EXPECT_TRUE(QFile::exists(quoted));   // RemoveFile keeps the file

    files.DeleteFiles(1000);
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM ExtFiles WHERE ShopNo = 1000").toInt(), 0);
    EXPECT_EQ(Prod().SelectValue("SELECT count(*) FROM ExtFiles WHERE ShopNo = 1001").toInt(), 1);
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(outside));
    // Its row was gone before DeleteFiles ran, so the file was no longer listed for deletion.
    EXPECT_TRUE(QFile::exists(quoted));
}

TEST_P(ProductionTest, FileIdsAndPlateIdsComeFromTheFile)
{
    CUsedPlatesSet used;
    used.Open();
    // No plate ID is set on either record; the two stored IDs must be positive and consecutive.
    used.AddNew();
    used.m_ShopNo = 1000;
    used.m_Thickness = 1.5f;
    used.Update();
    used.AddNew();
    used.m_ShopNo = 1000;
    used.Update();
    const CDbRows ids = Prod().Select("SELECT PlateID FROM Plates_Data ORDER BY PlateID");
    ASSERT_EQ(ids.Count(), 2);
    EXPECT_GT(ids.Value(0, 0).toInt(), 0);
    EXPECT_EQ(ids.Value(1, 0).toInt(), ids.Value(0, 0).toInt() + 1);
}

KESTRIN_DB_ENGINES(ProductionTest);
