// Database maintenance (compaction with two backups, the old names), the print menus and
// default print jobs of a catalogue, and the printer purposes.
#include "ShellTestEnv.h"
#include "common/InjectedKill.h"
#include "platform/SafeFile.h"
#include "host/PrinterSettings.h"
#include "platform/db/DbConnection.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QProcess>
#include <QPrinterInfo>
#include <sqlite3.h>

namespace {

// A database file of its own with one table of numbered rows.
class CRawFile {
public:
    explicit CRawFile(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    ~CRawFile() { sqlite3_close(m_db); }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int Count(const char* table = "t")
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray q = QByteArray("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(m_db, q.constData(), -1, &st, nullptr) != SQLITE_OK)
            return -1;
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
    QString Check()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "PRAGMA integrity_check", -1, &st, nullptr);
        const QString r = sqlite3_step(st) == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) : QString();
        sqlite3_finalize(st);
        return r;
    }
private:
    sqlite3* m_db = nullptr;
};

// Read by another process: a connection of this one may hold the file locked, and closing a
// descriptor of ours would drop its locks.
QByteArray Hash(const QString& path)
{
    QProcess sum;
    sum.start(QStringLiteral("sha1sum"), {path});
    sum.waitForFinished(30000);
    return sum.exitCode() == 0 ? sum.readAllStandardOutput().left(40) : QByteArray("(unreadable)");
}

class MaintenanceTest : public CShellTest {
protected:
    QString Db(const QString& name) const { return QDir(Path("db")).filePath(name); }
};

TEST_F(MaintenanceTest, ThreeCompactionsKeepTwoBackups)
{
    const QString x = Path("X.mdb");
    {
        CRawFile f(x);
        ASSERT_TRUE(f.Exec("CREATE TABLE t (a INTEGER)"));
    }
    for (int i = 1; i <= 3; ++i) {
        {
            CRawFile f(x);
            ASSERT_TRUE(f.Exec(QString("INSERT INTO t VALUES (%1)").arg(i).toUtf8().constData()));
        }
        QString path = x;
        ASSERT_TRUE(CKestrinApp::CompactDBase(path)) << i;
        EXPECT_EQ(path, Path("Backup_X.mdb"));
    }
    const struct { const char* name; int rows; } files[] = { { "X.mdb", 3 }, { "Backup_X.mdb", 3 }, { "Backup2_X.mdb", 2 } };
    for (const auto& f : files) {
        CRawFile db(Path(f.name));
        EXPECT_EQ(db.Count(), f.rows) << f.name;
        EXPECT_EQ(db.Check(), "ok") << f.name;
    }
    EXPECT_EQ(QDir(Dir()).entryList({ ".compact*", "*compact*", "*.kestrin-*" }, QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

// A compaction killed at any removal or rename of its files (as kill -9 or a power cut stops it):
// the database is whole with its rows, and both backups are there, each whole: the two of before,
// or the newer of them twice, or the new copy and the newer of before. The next start clears what
// the killed compaction left.
TEST_F(MaintenanceTest, AKilledCompactionLeavesBothBackups)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const QString x = Path("X.mdb");
    auto make = [&](const QString& file, int rows) {
        QFile::remove(file);
        CRawFile f(file);
        ASSERT_TRUE(f.Exec("CREATE TABLE t (a INTEGER)"));
        for (int i = 1; i <= rows; ++i)
            ASSERT_TRUE(f.Exec(QString("INSERT INTO t VALUES (%1)").arg(i).toUtf8().constData()));
    };
    // The live file has 3 rows, Backup_ 2, Backup2_ 1: each file tells by its rows which it is.
    auto restore = [&] {
        make(x, 3);
        make(Path("Backup_X.mdb"), 2);
        make(Path("Backup2_X.mdb"), 1);
    };
    auto rows = [&](const char* name) {
        if (!QFile::exists(Path(name)))
            return -1;
        CRawFile f(Path(name));
        return f.Check() == "ok" ? f.Count() : -2;
    };
    CInjectedKill probe(QDir(BinDir()).filePath("write_probe"));
    int killed = 0;
    for (const char* call : { "unlink", "unlinkat", "rename", "renameat", "renameat2", "link", "linkat" }) {
        restore();
        killed += probe.EachCall(call, { "compact", x }, [&](int n, const CTracedRun& run) {
            ASSERT_TRUE(run.started);
            SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
            EXPECT_EQ(rows("X.mdb"), 3);
            const std::pair<int, int> backups(rows("Backup_X.mdb"), rows("Backup2_X.mdb"));
            const bool known = backups == std::make_pair(2, 1) || backups == std::make_pair(2, 2) || backups == std::make_pair(3, 2);
            EXPECT_TRUE(known) << "Backup_ " << backups.first << ", Backup2_ " << backups.second;
            if (!run.killed) {
                EXPECT_EQ(backups, std::make_pair(3, 2)) << run.err.toStdString();
            }
            CSafeFile::RemoveStale(Dir());   // what the next start does
            EXPECT_EQ(QDir(Dir()).entryList({ "*.kestrin-*" }, QDir::Files | QDir::Hidden).join(' ').toStdString(), "");
            restore();
        });
    }
    EXPECT_GE(killed, 2);
}

TEST_F(MaintenanceTest, FailedCompactionsLeaveTheFile)
{
    const QString x = Path("X.mdb");
    {
        CRawFile f(x);
        ASSERT_TRUE(f.Exec("CREATE TABLE t (a INTEGER)"));
        ASSERT_TRUE(f.Exec("INSERT INTO t VALUES (1)"));
    }
    QString path = x;
    ASSERT_TRUE(CKestrinApp::CompactDBase(path));

    // Backup2_ cannot go: a file error, nothing else changes, no copy left behind.
    QDir().mkpath(Path("Backup2_X.mdb/inside"));
    const QByteArray live = Hash(x), backup = Hash(Path("Backup_X.mdb"));
    path = x;
    EXPECT_FALSE(CKestrinApp::CompactDBase(path));
    EXPECT_EQ(path, x);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1028));
    EXPECT_EQ(Hash(x), live);
    EXPECT_EQ(Hash(Path("Backup_X.mdb")), backup);
    EXPECT_EQ(QDir(Dir()).entryList(QDir::Files | QDir::Hidden).filter("compact").size(), 0);
    QDir(Path("Backup2_X.mdb")).removeRecursively();

    // Another connection writes: the engine's text after the busy wait, the file as it was.
    UI()->Reset();
    UI()->SetSilent(true);
    CRawFile holder(x);
    ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(holder.Exec("INSERT INTO t VALUES (2)"));
    const QByteArray before = Hash(x);
    path = x;
    EXPECT_FALSE(CKestrinApp::CompactDBase(path));
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1030));
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("locked")) << qPrintable(UI()->LastOf(CUiCall::Box).text);
    EXPECT_EQ(Hash(x), before);
    ASSERT_TRUE(holder.Exec("ROLLBACK"));
    CRawFile again(x);
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Check(), "ok");
}

TEST_F(MaintenanceTest, CompactCatalogueAndBackUp)
{
    ASSERT_TRUE(Start());
    Command(ID_CATALOG_COMPACT);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1024, Db("Backup_RiduVez.kdb")));
    EXPECT_TRUE(GetCatalog().IsOpen());
    EXPECT_TRUE(QFile::exists(Db("Backup_RiduVez.kdb")));

    // A job window's connection goes on writing into the live file after the backup.
    CDbConnection jobs;
    jobs.Open(Db("Jobs.mdb"));
    UI()->Reset();
    UI()->SetSilent(true);
    Command(ID_FILE_BACKUP);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1024, Db("Backup_Jobs.mdb")));
    EXPECT_TRUE(QFile::exists(Db("Backup_Prod.mdb")));
    EXPECT_TRUE(GetCatalog().IsOpen());
    jobs.Execute("INSERT INTO Locks (HWID, User, SheetID) VALUES ('ab', 'u', 99)");
    jobs.Close();
    CRawFile live(Db("Jobs.mdb"));
    EXPECT_EQ(live.Count("Locks"), 1);
    CRawFile backup(Db("Backup_Jobs.mdb"));
    EXPECT_EQ(backup.Count("Locks"), 0);
}

TEST_F(MaintenanceTest, OldDatabaseNames)
{
    ASSERT_TRUE(Start());
    // Jobs.kdb alone becomes Jobs.mdb; both present: both stay.
    QFile::rename(Db("Jobs.mdb"), Db("Jobs.kdb"));
    const QByteArray jobs = Hash(Db("Jobs.kdb"));
    m_app->RenameKDBs();
    EXPECT_TRUE(QFile::exists(Db("Jobs.mdb")));
    EXPECT_FALSE(QFile::exists(Db("Jobs.kdb")));
    QFile::copy(Db("Prod.mdb"), Db("Prod.kdb"));
    QFile::copy(Db("RiduVez.kdb"), Db("Jobs.kdb"));
    m_app->RenameKDBs();
    EXPECT_EQ(Hash(Db("Jobs.mdb")), jobs);
    EXPECT_TRUE(QFile::exists(Db("Jobs.kdb")));
    EXPECT_TRUE(QFile::exists(Db("Prod.kdb")));
}

// A catalogue without print jobs or reports: the demo's own are taken out.
class PrintMenusTest : public MaintenanceTest {
protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        CDbConnection db;
        db.Open(Db("RiduVez.kdb"));
        db.ExecuteScript("DELETE FROM PrintJobs; DELETE FROM Reports;");
    }
    void AddReport(int id, const QString& name)
    {
        CDbConnection db;
        db.Open(Db("RiduVez.kdb"));
        db.Execute("INSERT INTO Reports (ReportName, ReportID, Label) VALUES (?, ?, 0)", { name, id });
    }
    void AddJob(const QString& name, const QString& descr, int type, int copies, int order)
    {
        CDbConnection db;
        db.Open(Db("RiduVez.kdb"));
        db.Execute("INSERT INTO PrintJobs (Name, Parameters, Descr_DEU, Descr_ENU, Type, Copies, \"Order\") "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)", { name, QString("p") + name, descr, descr, type, copies, order });
    }
    QStringList Jobs(int type)
    {
        CDbConnection db;
        db.Open(Db("RiduVez.kdb"));
        const CDbRows rows = db.Select("SELECT Name, Descr_DEU, Copies, \"Order\" FROM PrintJobs WHERE Type = ?", { type });
        QStringList r;
        for (int i = 0; i < rows.Count(); ++i)
            r << QString("%1|%2|%3|%4").arg(rows.Value(i, 0).toString(), rows.Value(i, 1).toString(),
                                             rows.Value(i, 2).toString(), rows.Value(i, 3).toString());
        return r;
    }
    const CMenu* Popup(const CMenu& menu, UINT first)
    {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            if (const CMenu* s = menu.GetSubMenu(i))
                if (s->GetMenuItemID(0) == first)
                    return s;
        return nullptr;
    }
};

TEST_F(PrintMenusTest, DefaultPrintJobs)
{
    WriteMachineString("Config", "Catalog Language", "DEU");
    AddReport(9200, "Stückliste");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Jobs(4), QStringList{ QString::fromUtf8("9200|Stückliste|1|10") });
    EXPECT_TRUE(Jobs(3).isEmpty());   // no report 9100
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Jobs(4).size(), 1);
    Stop();
    // Without a catalogue nothing happens.
    WriteMachineInt("Config", "Open Catalog", 0);
    AddReport(9000, "Katalog");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Jobs(5).isEmpty());
}

TEST_F(PrintMenusTest, MenusShowTheJobsTheyPrint)
{
    for (int i = 0; i < 12; ++i)
        AddJob(QString::number(100 + i), i == 3 ? QString() : QString("Report %1").arg(i), 3, 1, i);
    AddJob("999", "Not printed", 3, 0, 0);
    ASSERT_TRUE(Start());
    const CMenu* print = Popup(*m_app->MainMenu().GetSubMenu(0), ID_PRINT_MAIN_FIRST);
    ASSERT_TRUE(print);
    ASSERT_EQ(print->GetMenuItemCount(), 10);
    EXPECT_EQ(print->GetMenuItemID(9), ID_PRINT_MAIN_LAST);
    EXPECT_EQ(print->GetMenuString(3), "Report 4");   // the job without a text has no item
    EXPECT_TRUE(Popup(*m_app->MainMenu().GetSubMenu(0), ID_PREVIEW_MAIN_FIRST));
    // No catalogue reports: those pop-ups are gone.
    EXPECT_FALSE(Popup(*m_app->MainMenu().GetSubMenu(2), ID_PRINT_CATALOG_FIRST));
    EXPECT_FALSE(Popup(*m_app->MainMenu().GetSubMenu(2), ID_PREVIEW_CATALOG_FIRST));
    EXPECT_FALSE(Popup(*m_app->JobMenu().GetSubMenu(0), ID_PRINT_JOB_FIRST));

    // Editing PrintJobs later changes nothing the items print.
    {
        CDbConnection db;
        db.Open(Db("RiduVez.kdb"));
        db.Execute("DELETE FROM PrintJobs WHERE Name = '100'");
    }
    int report = 0;
    QString title, params;
    m_app->Slots().printReport = [&](int id, const QString& t, const QString& p, long, long, long) {
        report = id;
        title = t;
        params = p;
    };
    EXPECT_TRUE(Frame()->IsCommandEnabled(ID_PRINT_MAIN_FIRST + 1));
    Command(ID_PRINT_MAIN_FIRST + 1);
    EXPECT_EQ(report, 101);
    EXPECT_EQ(title, "Report 1");
    EXPECT_EQ(params, "p101");
    EXPECT_EQ(g_nPrinterType, 0);

    // Without the print modules the command says so.
    m_app->Slots().printReport = {};
    UI()->Reset();
    Command(ID_PRINT_MAIN_FIRST + 1);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1365, "Rapportor.so"));
    Command(ID_PREVIEW_MAIN_FIRST);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 2);
}

class PrinterTest : public CShellTest {};

TEST_F(PrinterTest, PurposesLoadSelectAndSave)
{
    const QString a4 = "PageSize=A4;Orientation=1;Duplex=0;ColorMode=1;Resolution=600";
    WriteMachineString("Printers/Printer 2", "DevNames", "Office");
    WriteMachineString("Printers/Printer 2", "DevMode", a4);
    WriteMachineString("Printers/Printer 3", "DevMode", a4);   // no DevNames: system default
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_nPrinterType, 0);
    // Purposes without settings take the system's default printer; without one they stay empty.
    const QPrinterInfo system = QPrinterInfo::defaultPrinter();
    EXPECT_EQ(PrinterPurpose(1).Description().name, system.isNull() ? QString() : system.printerName());
    EXPECT_EQ(PrinterPurpose(2).Description().name, "Office");
    EXPECT_TRUE(PrinterPurpose(3).Description().name != "Office");
    EXPECT_EQ(PrinterPurpose(3).Load("Printer 3"), 1);
    EXPECT_EQ(PrinterPurpose(2).Load("Printer 2"), 0);

    // A landscape print on purpose 2; a second selection without mode keeps it.
    SelectPrinter(2, 2);
    EXPECT_EQ(g_nPrinterType, 2);
    EXPECT_EQ(PrinterModeValue(ApplicationPrinter().mode, "Orientation"), "2");
    WriteMachineString("Printers/Printer 2", "DevNames", "changed by hand");
    SelectPrinter(2, 0);
    EXPECT_EQ(GetMachineString("Printers/Printer 2", "DevNames", QString()), "changed by hand");
    EXPECT_EQ(PrinterModeValue(ApplicationPrinter().mode, "Orientation"), "2");
    // -1 saves the purpose in force (as set up, portrait) and keeps it.
    SelectPrinter(-1, 0);
    EXPECT_EQ(g_nPrinterType, 2);
    EXPECT_EQ(GetMachineString("Printers/Printer 2", "DevNames", QString()), "Office");
    EXPECT_EQ(PrinterModeValue(GetMachineString("Printers/Printer 2", "DevMode", QString()), "Orientation"), "1");
    PrinterPurpose(2).SetOrientation(3);
    EXPECT_EQ(PrinterModeValue(ApplicationPrinter().mode, "Orientation"), "2");
    SetPrinterMode(1);
    EXPECT_EQ(PrinterModeValue(ApplicationPrinter().mode, "Orientation"), "1");

    // The default purpose printed landscape once stays portrait in the settings.
    WriteMachineString("Printers/Default Printer", "DevNames", "Office");
    WriteMachineString("Printers/Default Printer", "DevMode", a4);
    PrinterPurpose(0).Load("Default Printer");
    SelectPrinter(0, 2);
    EXPECT_EQ(PrinterModeValue(ApplicationPrinter().mode, "Orientation"), "2");
    Stop();
    EXPECT_EQ(PrinterModeValue(GetMachineString("Printers/Default Printer", "DevMode", QString()), "Orientation"), "1");
}

TEST_F(PrinterTest, SetupThroughThePrintDialog)
{
    ASSERT_TRUE(Start());
    KPrintAnswer answer;
    answer.printer = { "Workshop", "PageSize=A3;Orientation=2;Duplex=0;ColorMode=0;Resolution=300" };
    UI()->QueuePrint(answer);
    Command(ID_PRINTER_2);   // printer 2
    EXPECT_EQ(UI()->LastOf(CUiCall::Print).type, 0u);   // no page range
    EXPECT_EQ(GetMachineString("Printers/Printer 2", "DevNames", QString()), "Workshop");
    // Cancel keeps and stores nothing.
    WriteMachineString("Printers/Printer 2", "DevNames", "by hand");
    Command(ID_PRINTER_2);
    EXPECT_EQ(GetMachineString("Printers/Printer 2", "DevNames", QString()), "by hand");
    EXPECT_EQ(PrinterPurpose(2).Description().name, "Workshop");
}

} // namespace
