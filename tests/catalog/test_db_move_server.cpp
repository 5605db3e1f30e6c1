// The move tool on the database server: the schemas made, a folder's files copied onto the
// server and back with equal counts and checksums, refused cells, roles that hold rows, files that
// exist; and the backup of a server role as a checked file. kdbtool killed while it moves leaves
// nothing half done.
#include "ServerShopTest.h"
#include "host/DatabaseNames.h"
#include "app/KestrinApp.h"
#include "catalog/DbCopy.h"
#include "catalog/DbMove.h"
#include "TableSums.h"
#include "common/InjectedKill.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

class ServerMoveTest : public CServerShopTest {
protected:
    void SetUp() override
    {
        CServerShopTest::SetUp();
        QDir(Dir()).mkpath("back");
    }
};

TEST_F(ServerMoveTest, ToTheServerAndBackWithEqualSums)
{
    const QStringList jobs = TableSums(Path("shop/Jobs.mdb")), prod = TableSums(Path("shop/Prod.mdb"));
    QStringList out;
    QString error;
    ASSERT_TRUE(KdbMoveIn(Path("shop"), CDbMoveRoles::Server(), out, error)) << qPrintable(error + "\n" + out.join('\n'));
    EXPECT_EQ(out.size(), jobs.size() + prod.size());
    EXPECT_EQ(TableSums("server:jobs"), jobs);
    EXPECT_EQ(TableSums("server:prod"), prod);
    // The files' row order is the server's: the row keys came along.
    {
        CDbConnection file, role;
        file.Open(Path("shop/Jobs.mdb"), true);
        role.Open("server:jobs");
        // Sheet_Data's column RowID shadows rowid: the row keys are _rowid_.
        for (const char* keys : {"SELECT rowid, SheetID FROM Sheets ORDER BY rowid",
                                 "SELECT _rowid_, RowID FROM Sheet_Data ORDER BY _rowid_"}) {
            const CDbRows a = file.Select(keys), b = role.Select(keys);
            ASSERT_EQ(a.Count(), b.Count()) << keys;
            ASSERT_GT(a.Count(), 0) << keys;
            for (int i = 0; i < a.Count(); ++i)
                EXPECT_EQ(a.rows[i].value(0).toLongLong(), b.rows[i].value(0).toLongLong()) << keys;
        }
        // A new row is numbered above the copied ones (_rowid_: Sheet_Data has a column RowID).
        const qint64 highest = role.SelectValue("SELECT max(_rowid_) FROM Sheet_Data").toLongLong();
        role.Execute("INSERT INTO Sheet_Data (SheetID, RowID) VALUES (1, 999999)");
        EXPECT_GT(role.GetLastInsertId(), highest);
        role.Execute("DELETE FROM Sheet_Data WHERE RowID = 999999");
    }
    // Roles that hold rows are refused; nothing changes.
    out.clear();
    EXPECT_FALSE(KdbMoveIn(Path("shop"), CDbMoveRoles::Server(), out, error));
    EXPECT_TRUE(error.contains("holds rows")) << qPrintable(error);
    EXPECT_EQ(TableSums("server:jobs"), jobs);

    // Back into new files.
    out.clear();
    ASSERT_TRUE(KdbMoveOut(CDbMoveRoles::Server(), Path("back"), out, error)) << qPrintable(error);
    EXPECT_EQ(TableSums(Path("back/Jobs.mdb")), jobs);
    EXPECT_EQ(TableSums(Path("back/Prod.mdb")), prod);
    // onto an existing file: refused, the file unchanged.
    QFile::remove(Path("back/Prod.mdb"));
    const QStringList before = TableSums(Path("back/Jobs.mdb"));
    EXPECT_FALSE(KdbMoveOut(CDbMoveRoles::Server(), Path("back"), out, error));
    EXPECT_EQ(TableSums(Path("back/Jobs.mdb")), before);
    EXPECT_FALSE(QFile::exists(Path("back/Prod.mdb")));

    // The backup command on a server role: a file in the catalogue folder whose sums equal the
    // server's; the one before it is kept as "Backup2_".
    for (int i = 0; i < 2; ++i) {
        QString path = "server:jobs";
        ASSERT_TRUE(CKestrinApp::CompactDBase(path));
        EXPECT_EQ(path, Path("shop/Backup_Jobs.mdb"));
        EXPECT_EQ(TableSums(path), jobs);
    }
    EXPECT_EQ(TableSums(Path("shop/Backup2_Jobs.mdb")), jobs);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

TEST_F(ServerMoveTest, ACellTheServerCannotTakeStopsTheMove)
{
    {
        CDbConnection jobs;
        jobs.Open(Path("shop/Jobs.mdb"));
        jobs.Execute("UPDATE Sheets SET IsLocked = 'abc' WHERE rowid = 2");
    }
    const QStringList before = TableSums("server:jobs");
    QStringList out;
    QString error;
    EXPECT_FALSE(KdbMoveIn(Path("shop"), CDbMoveRoles::Server(), out, error));
    EXPECT_EQ(out, QStringList{ "Jobs.mdb: Sheets, 2, IsLocked: abc" });
    EXPECT_EQ(TableSums("server:jobs"), before);
    for (const QString& s : TableSums("server:prod"))
        EXPECT_TRUE(s.contains(" 0 ")) << qPrintable(s);
}

TEST_F(ServerMoveTest, TheToolNamesEachTable)
{
    // kdbtool as a shop runs it: the machine settings name the server.
    QProcess tool;
    tool.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    tool.start(BinDir() + "/kdbtool", { "--settings", MachineSettingsFile(), "to-server", Path("shop") });
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString text = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 0) << qPrintable(text + tool.readAllStandardError());
    EXPECT_TRUE(text.contains(QRegularExpression("^Sheets 3 rows [0-9a-f]{16}… = [0-9a-f]{16}…$",
                                                 QRegularExpression::MultilineOption)))
        << qPrintable(text);
    // A shop without the invoice schema has no invoice database, as it would have no file.
    EXPECT_FALSE(DatabaseExists("server:invoices"));
    EXPECT_TRUE(DatabaseExists("server:jobs"));
    tool.start(BinDir() + "/kdbtool", { "--settings", MachineSettingsFile(), "server-create", "--invoices" });
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QString created = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(created.contains("jobs exists")) << qPrintable(created);
    EXPECT_TRUE(DatabaseExists("server:invoices"));
}

// kdbtool as a shop runs it, killed by strace: to-server at sends of its one transaction (at the
// 1st, 2nd, 4th, 8th … until a run ends by itself) leaves the schemas as they were, and the run
// that ends copies them whole; from-server at the first, a middle and the last page it writes and
// at each rename leaves no file, or once the next run used the folder all of them whole: the
// next run writes them, or finds them whole, never a file of the structure alone it refuses.
TEST_F(ServerMoveTest, AKilledMoveLeavesNothingHalfDone)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const QString tool = QDir(BinDir()).filePath("kdbtool");
    const CInjectedKill kdbtool(tool);
    const QStringList jobs = TableSums(Path("shop/Jobs.mdb")), prod = TableSums(Path("shop/Prod.mdb"));
    const QStringList emptyJobs = TableSums("server:jobs"), emptyProd = TableSums("server:prod");
    const QStringList in = {"--settings", MachineSettingsFile(), "to-server", Path("shop")};
    bool ended = false;
    for (int n = 1; n < 100000 && !ended; n *= 2) {
        const CTracedRun run = kdbtool.KilledAt("sendto", n, in);
        ASSERT_TRUE(run.started);
        ended = !run.killed;
        if (ended) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(TableSums("server:jobs"), jobs);
            EXPECT_EQ(TableSums("server:prod"), prod);
        } else {
            EXPECT_EQ(TableSums("server:jobs"), emptyJobs) << "sendto " << n;
            EXPECT_EQ(TableSums("server:prod"), emptyProd) << "sendto " << n;
        }
    }
    ASSERT_TRUE(ended);

    const QString back = Path("back");
    const QStringList out = {"--settings", MachineSettingsFile(), "from-server", back};
    const CTracedRun whole = kdbtool.Traced("pwrite64,rename", out);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    ASSERT_EQ(TableSums(back + "/Jobs.mdb"), jobs);
    ASSERT_EQ(TableSums(back + "/Prod.mdb"), prod);
    int pages = 0, renames = 0;
    for (const QString& call : whole.calls) {
        pages += call.startsWith("pwrite64(") ? 1 : 0;
        renames += call.startsWith("rename(") ? 1 : 0;
    }
    ASSERT_GT(pages, 10);
    ASSERT_GE(renames, 3);
    auto files = [&] { return QDir(back).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(); };
    const struct {
        const char* call;
        int n;
    } kills[] = {{"pwrite64", 1}, {"pwrite64", pages / 2}, {"pwrite64", pages}, {"rename", 1}, {"rename", 2}, {"rename", 3}};
    for (const auto& k : kills) {
        SCOPED_TRACE(std::string(k.call) + " " + std::to_string(k.n));
        for (const QString& name : QDir(back).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(back + "/" + name);
        const CTracedRun run = kdbtool.KilledAt(k.call, k.n, out);
        ASSERT_TRUE(run.killed);
        const bool jobsThere = QFile::exists(back + "/Jobs.mdb"), prodThere = QFile::exists(back + "/Prod.mdb");
        if (jobsThere)
            EXPECT_EQ(TableSums(back + "/Jobs.mdb"), jobs);
        if (prodThere)
            EXPECT_EQ(TableSums(back + "/Prod.mdb"), prod);
        // The next run: it writes both files, or finds both whole that the killed one had done.
        QProcess next;
        next.start(tool, out);
        ASSERT_TRUE(next.waitForFinished(120000));
        const QString said = QString::fromUtf8(next.readAllStandardError());
        EXPECT_TRUE(next.exitCode() == 0 || said.contains("exists already")) << said.toStdString();
        EXPECT_EQ(TableSums(back + "/Jobs.mdb"), jobs);
        EXPECT_EQ(TableSums(back + "/Prod.mdb"), prod);
        EXPECT_EQ(files(), "Jobs.mdb Prod.mdb");
    }
}

} // namespace
