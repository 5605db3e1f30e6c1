// The structure check and upgrade on a role of the database server: a dropped column is listed,
// put back in its place with every row, row key and column comment kept, after a backup file
// whose sums equal the server's; the version is kept on the server and the next check skipped.
#include "ServerShopTest.h"
#include "host/DatabaseNames.h"
#include "catalog/DbMove.h"
#include "catalog/DbStructure.h"
#include "TableSums.h"
#include "jobs/JobsDatabase.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbServer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class ServerStructureTest : public CServerShopTest {
protected:
    void SetUp() override
    {
        CServerShopTest::SetUp();
        if (HasFatalFailure())
            return;
        QStringList out;
        QString error;
        ASSERT_TRUE(KdbMoveIn(Path("shop"), CDbMoveRoles::Server(), out, error)) << qPrintable(error);
    }
    void TearDown() override
    {
        SetUpdatePrompt({});
        CServerShopTest::TearDown();
    }
    static QStringList Declared(CDbConnection& c, const QString& table)
    {
        QStringList list;
        for (const CDbFieldInfo& f : c.GetColumns(table))
            list << f.name + " " + f.declaredType;
        return list;
    }
};

TEST_F(ServerStructureTest, ADroppedColumnComesBackInPlaceWithEveryRow)
{
    // A role made from the schema reads as its reference: nothing listed.
    {
        CDbStructure ref, actual;
        ASSERT_TRUE(ref.LoadImage(BinDir() + "/Jobs.img"));
        ASSERT_TRUE(actual.ReadDatabase("server:jobs"));
        QStringList differences, missing;
        ref.Verify(actual, differences, missing, false);
        EXPECT_EQ(differences, QStringList()) << qPrintable(differences.join('\n'));
        EXPECT_EQ(missing, QStringList());
    }
    CDbConnection jobs;
    jobs.Open("server:jobs");
    const QStringList columns = Declared(jobs, "Sheets");
    const QString rows = "SELECT rowid, SheetID, Sheet_Title, Zeichnung, Firma FROM Sheets ORDER BY rowid";
    const CDbRows before = jobs.Select(rows);
    ASSERT_GE(before.Count(), 2);
    jobs.Execute("ALTER TABLE Sheets DROP COLUMN Bearbeiter");
    const QStringList dropped = TableSums("server:jobs");
    jobs.Close();

    int asked = 0;
    SetUpdatePrompt([&](SUpdatePrompt& p) {
        ++asked;
        EXPECT_EQ(p.path, "server:jobs");
        EXPECT_EQ(p.missing.join('\n').toStdString(), "Sheets.Bearbeiter: record not found");
        EXPECT_EQ(p.differences.join('\n').toStdString(), "");
        EXPECT_TRUE(p.backup);
        return IDOK;
    });
    EXPECT_TRUE(VerifyDatabase("server:jobs", QString(), "Jobs"));
    EXPECT_EQ(asked, 1);

    // The backup is a file of the catalogue folder holding what the server held before.
    EXPECT_EQ(TableSums(Path("shop/Backup_Jobs.mdb")), dropped);

    jobs.Open("server:jobs");
    EXPECT_EQ(Declared(jobs, "Sheets").join(", ").toStdString(), columns.join(", ").toStdString());
    const CDbRows after = jobs.Select(rows);
    ASSERT_EQ(after.Count(), before.Count());
    for (int i = 0; i < before.Count(); ++i)
        EXPECT_EQ(after.rows[i], before.rows[i]) << i;
    EXPECT_TRUE(jobs.SelectValue("SELECT count(*) FROM Sheets WHERE Bearbeiter IS NOT NULL").toLongLong() == 0);
    // Indexes came back: a second sheet with a taken SheetID is refused.
    const QVariant taken = before.rows[0].value(1);
    EXPECT_THROW(jobs.Execute("INSERT INTO Sheets (JobID, SheetID) VALUES (1, ?)", { taken }), CDbException);
    // A new row is numbered above the kept keys.
    const qint64 highest = before.rows.last().value(0).toLongLong();
    jobs.Execute("INSERT INTO Sheets (JobID, SheetID) VALUES (1, 987654)");
    EXPECT_GT(jobs.GetLastInsertId(), highest);
    jobs.Execute("DELETE FROM Sheets WHERE SheetID = 987654");

    // The version is the server's, and the next check is skipped.
    EXPECT_EQ(DbServerStructureVersion("server:jobs").toStdString(), "1.109");
    EXPECT_EQ(DbServerStructureVersion("server:prod"), "");
    jobs.Execute("ALTER TABLE Sheets DROP COLUMN Firma");
    jobs.Close();
    EXPECT_TRUE(VerifyDatabase("server:jobs", QString(), "Jobs"));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(Path("shop/update.inf")));
}

TEST_F(ServerStructureTest, AQuietRoleIsUpgradedWithoutAskingKeyColumnKept)
{
    CDbConnection prod;
    prod.Open("server:prod");
    prod.Execute("INSERT INTO Plates_Data (PlateID, ShopNo, Utilization) VALUES (100001, 7, 0.5)");
    prod.Execute("INSERT INTO Plates_Data (PlateID, ShopNo, Utilization) VALUES (100005, 8, 0.25)");
    const QStringList columns = Declared(prod, "Plates_Data");
    prod.Execute("ALTER TABLE Plates_Data DROP COLUMN Utilization");
    const QStringList dropped = TableSums("server:prod");
    prod.Close();
    DbSetServerStructureVersion("server:prod", "quiet");

    int asked = 0;
    SetUpdatePrompt([&](SUpdatePrompt&) { return ++asked, IDOK; });
    EXPECT_TRUE(VerifyDatabase("server:prod", QString(), "Prod"));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(TableSums(Path("shop/Backup_Prod.mdb")), dropped);
    EXPECT_EQ(DbServerStructureVersion("server:prod").toStdString(), "1.109");

    prod.Open("server:prod");
    EXPECT_EQ(Declared(prod, "Plates_Data").join(", ").toStdString(), columns.join(", ").toStdString());
    const CDbRows rows = prod.Select("SELECT PlateID, ShopNo FROM Plates_Data WHERE PlateID > 100000 ORDER BY PlateID");
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.rows[0].value(0).toLongLong(), 100001);
    EXPECT_EQ(rows.rows[1].value(1).toLongLong(), 8);
    // The key column still counts on its own, above the kept keys.
    prod.Execute("INSERT INTO Plates_Data (ShopNo) VALUES (9)");
    EXPECT_GT(prod.GetLastInsertId(), 100005);
}

TEST_F(ServerStructureTest, ACancelledUpgradeChangesNothingButTheVersion)
{
    {
        CDbConnection jobs;
        jobs.Open("server:jobs");
        jobs.Execute("ALTER TABLE Sheets DROP COLUMN Ref");
    }
    const QStringList sums = TableSums("server:jobs");
    SetUpdatePrompt([](SUpdatePrompt&) { return IDCANCEL; });
    EXPECT_FALSE(VerifyDatabase("server:jobs", QString(), "Jobs"));
    EXPECT_EQ(TableSums("server:jobs"), sums);
    EXPECT_FALSE(QFile::exists(Path("shop/Backup_Jobs.mdb")));
}

// A backup that cannot be written before a role's upgrade: the box names the role, the backup
// file and why; its default, No, which nobody answering it takes, leaves the role as it was.
TEST_F(ServerStructureTest, AFailedBackupNamesTheRoleTheBackupAndWhyAndNoIsTheDefault)
{
    {
        CDbConnection jobs;
        jobs.Open("server:jobs");
        jobs.Execute("ALTER TABLE Sheets DROP COLUMN Ref");
    }
    const QStringList sums = TableSums("server:jobs");
    // A folder in the backup's place: neither removed nor written over.
    ASSERT_TRUE(QDir(Path("shop")).mkpath("Backup_Jobs.mdb/keep"));
    SetUpdatePrompt([](SUpdatePrompt&) { return IDOK; });
    UI()->Reset();
    EXPECT_FALSE(VerifyDatabase("server:jobs", QString(), "Jobs"));
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    const QString backup = QDir::toNativeSeparators(Path("shop/Backup_Jobs.mdb"));
    const QString head = FormatStr(61444, "server:jobs", backup, "\x1f").section("\x1f", 0, 0);
    EXPECT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
    EXPECT_GT(box.text.size(), FormatStr(61444, "server:jobs", backup, "").size());   // the reason
    EXPECT_EQ(box.type & MB_DEFMASK, UINT(MB_DEFBUTTON2));
    EXPECT_EQ(box.answer, IDNO);
    EXPECT_EQ(TableSums("server:jobs"), sums);
    EXPECT_TRUE(QFileInfo(Path("shop/Backup_Jobs.mdb/keep")).isDir());
    EXPECT_EQ(DbServerStructureVersion("server:jobs"), "");
}

} // namespace
