// The remote-data mode on the sheet road: the grid reads a sheet's rows from the file standing
// for the outside table, and writes them back when it leaves the sheet.
#include "jobs/SheetTestEnv.h"
#include "LocalRows.h"
#include "RemoteDataSet.h"
#include "RemoteRows.h"
#include "jobs/RemoteDataHost.h"

using namespace farlink;

// Runs the remote-data mode beneath a real job document and its grid. SetUp moves the rows of
// three sheets from the jobs database to Remote.db and then installs the module, so the grid can
// get them only through it. The test opens a sheet, edits an amount, closes the job and compares
// both databases.
class FarlinkSheet : public CSheetTest {
protected:
    void SetUp() override
    {
        CSheetTest::SetUp();
        // The module is loaded from the working folder, so this has to point at the folder holding
        // the link made next.
        g_sWorkingDir = Dir();
        ASSERT_TRUE(QFile::link(BinDir() + "/Farlink.so", Path("Farlink.so")));
        QFile schema(QStringLiteral(KESTRIN_FIXTURES "/extdata/remote_data.sql"));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        CDbConnection::CreateFromSql(Path("Remote.db"), QString::fromUtf8(schema.readAll()));
        QFile ini(Path("farlink.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Write mode 1 is the quick one, which compares the rows and rewrites the changed ones.
        ini.write("[Init]\nRead Mode = 0\nWrite Mode = 1\n");
        ini.close();
        ASSERT_TRUE(WriteMachineString("RemoteData", "Module", "Farlink"));
        ASSERT_TRUE(WriteMachineString("RemoteData", "Remote File", Path("Remote.db")));
        // The company's job, its rows all outside.
        Db().Execute("UPDATE Jobs SET Firma = '3'");
        Db().Execute("UPDATE Sheets SET Firma = '3'");
        m_remote.Open(Path("Remote.db"));
        CSheetLocalRows local(Db());
        // The rows are copied out before the local ones are deleted. The deletion matters too:
        // rows left in Sheet_Data would make the read ask whether to keep them.
        for (int sheet : {int(kS1), int(kS2), int(kS3)})
            for (const CRemoteData& row : local.ReadRows(sheet))
                Insert(row);
        Db().Execute("DELETE FROM Sheet_Data WHERE SheetID IN (?, ?, ?)", {int(kS1), int(kS2), int(kS3)});
        // Comes last, since switching on checks the settings written above.
        ASSERT_TRUE(InstallRemoteData());
    }
    void TearDown() override
    {
        UninstallRemoteData();
        m_remote.Close();
        CSheetTest::TearDown();
    }
    void Insert(const CRemoteData& row) { CRemoteDataSet(m_remote).InsertRow(row); }
    QVariant Outside(const QString& sql, const QVariantList& values = {}) { return m_remote.SelectValue(sql, values); }

    CDbConnection m_remote;
};

TEST_F(FarlinkSheet, TheGridReadsAndWritesBackThroughTheModule)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->GetCurrentSheetID(), kS1);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kS1}), 5);
    // Rows read in get Order 0 locally, whatever order they have outside.
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND \"Order\" = 0", {kS1}), 5);
    EXPECT_EQ(s->QuickGetText(SC_UNITS, 0), QString::fromUtf8("m² (K1)"));

    ASSERT_TRUE(Type(s, SC_AMOUNT, 0, "3", CGridCore::MoveNone));
    // Moving to another row leaves the edited one, so the typed amount is in the sheet before it
    // is saved.
    ASSERT_TRUE(s->GotoRow(1));
    s->SaveChanges();
    // Closing the job writes the sheets it opened back and empties them locally, and counts
    // up the job's running number.
    const qint64 number = Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {kJob}).toLongLong();
    doc->OnCloseDocument();
    // The document has just closed itself, so its pointer must not stay in the list.
    docs.removeAll(doc);
    EXPECT_EQ(Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {kJob}).toLongLong(), number + 1);
    EXPECT_EQ(Count("Sheet_Data", "SheetID IN (?, ?, ?)", {kS1, kS2, kS3}), 0);
    // Still five: the edit rewrote a row and neither lost nor doubled one.
    EXPECT_EQ(Outside("SELECT count(*) FROM Remote_Data WHERE SheetID = ?", {int(kS1)}).toInt(), 5);
    EXPECT_EQ(Outside("SELECT Amount FROM Remote_Data WHERE RowID = ?", {int(kR1)}).toInt(), 3);
    EXPECT_EQ(Outside("SELECT Firma FROM Remote_Data WHERE RowID = ?", {int(kR1)}).toString(), "3");
    EXPECT_EQ(Outside("SELECT Uebernahme FROM Remote_Data WHERE RowID = ?", {int(kR1)}).toInt(), 0);
    // K, material 01, 0.6 mm, tightness 2, largest side up to 1400, length below 1500.
    EXPECT_EQ(Outside("SELECT Aux3 FROM Remote_Data WHERE RowID = ?", {int(kR1)}).toString(), "K0106221");
    EXPECT_EQ(Outside("SELECT Position FROM Remote_Data WHERE RowID = ?", {int(kR2)}).toString(), "P010");
    // The whole round must pass without a message box, including any question about leftover rows.
    EXPECT_TRUE(UI()->CallsOf(CUiCall::Box).isEmpty()) << UI()->LastOf(CUiCall::Box).text.toStdString();
}
