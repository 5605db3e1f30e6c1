// Opening and closing the catalogue, its globals and script variables.
#include "CatalogFixture.h"
#include "catalog/DbStructure.h"
#include "script/Eval.h"
#include "platform/IniSections.h"
#include "platform/db/DbCaseFold.h"
#include "platform/db/DbLinks.h"
#include <QProcess>

TEST_F(CCatalogTest, OpenDemoSetsGlobalsAndRecordsVersions)
{
    ASSERT_TRUE(OpenDemo());
    EXPECT_EQ(g_sCatalogLang, "DEU");
    EXPECT_EQ(g_nDefaultMachineID, 1);
    EXPECT_FALSE(g_bInvoiceDB);
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
    EXPECT_EQ(GetMachineString("Config", "Version", ""), "1.109");
    EXPECT_EQ(hooks, QStringList{"OpenCatalog"});
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    CIniSections ini;
    ASSERT_TRUE(ini.ReadFile(Path("update.inf")));
    for (const char* key : {"RiduVez", "Jobs", "Prod"})
        EXPECT_EQ(ini.GetValue("Database Version", key), "1.109") << key;
}

TEST_F(CCatalogTest, SecondOpenIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(OpenDemo());
    QFile::copy(Path("RiduVez.kdb"), Path("Other.kdb"));
    EXPECT_FALSE(GetCatalog().Open(Path("Other.kdb")));
    EXPECT_EQ(g_sDatabaseName, Path("RiduVez.kdb"));
    EXPECT_EQ(GetCatalog().GetConstant("Letter for Ducts"), "K");
}

// A catalogue without linked parts switches the automatic end parts off for the run only: the
// user's stored choice stays as it was.
TEST_F(CCatalogTest, ACatalogueWithoutLinkedPartsLeavesTheStoredEndPartsOption)
{
    {
        CDbConnection db;
        db.Open(Path("RiduVez.kdb"));
        db.Execute("UPDATE Teile SET FrameLinkID = NULL");
    }
    WriteProfileInt("Program_Options", "10469", 1);
    g_bAutoBoden = true;
    ASSERT_TRUE(OpenDemo());
    EXPECT_FALSE(GetCatalog().HasLinkedParts(false));
    EXPECT_FALSE(g_bAutoBoden);
    EXPECT_EQ(GetProfileInt("Program_Options", "10469", 0), 1u);
}

TEST_F(CCatalogTest, MissingCatalogueGives1359AndCreatesNothing)
{
    EXPECT_FALSE(GetCatalog().Open(Path("Missing.kdb")));
    EXPECT_FALSE(QFile::exists(Path("Missing.kdb")));
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_TRUE(box.text.contains(Path("Missing.kdb")));
    EXPECT_EQ(box.caption, _str(1022));
}

TEST_F(CCatalogTest, CloseOnClosedCatalogueOnlyFiresHook)
{
    g_sDatabaseName = "kept";
    GetCatalog().Close(true);
    EXPECT_EQ(hooks, QStringList{"CloseCatalog"});
    EXPECT_EQ(g_sDatabaseName, "kept");
}

TEST_F(CCatalogTest, MissingLanguageColumnFallsBackToDeu)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    db.ExecuteScript("ALTER TABLE Teile DROP COLUMN Bez_ENU");
    db.Close();
    WriteMachineString("Config", "Catalog Language", "ENU");
    // The structure check is not the point here.
    CIniSections ini;
    ini.SetString("Database Version", "RiduVez", "1.109");
    ini.WriteFile(Path("update.inf"));
    ASSERT_TRUE(OpenDemo());
    EXPECT_EQ(g_sCatalogLang, "DEU");
}

TEST_F(CCatalogTest, RoundRulesNullWhenClassHasNoRules)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    db.Execute("UPDATE Defaults SET ID = 99 WHERE Property = 'Druckstufe_Rund'");
    db.Close();
    ASSERT_TRUE(OpenDemo());
    EXPECT_EQ(GetCatalog().RoundRules(), nullptr);
    EXPECT_NE(GetCatalog().PipeRules(), nullptr);
}

TEST_F(CCatalogTest, SetGlobalVarsRunsConstantsAndSkipsBadOnes)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    db.Execute("INSERT INTO Konstanten (Konstante, Wert_DEU) VALUES ('Global Script Variable', 'K=2*3')");
    db.Execute("INSERT INTO Konstanten (Konstante, Wert_DEU) VALUES ('Global Script Variable', 'bad=(')");
    db.Close();
    ASSERT_TRUE(OpenDemo());
    CEval eval;
    EXPECT_TRUE(GetCatalog().SetGlobalVars(eval));
    double v = 0;
    EXPECT_TRUE(eval.GetVar("K", v));
    EXPECT_DOUBLE_EQ(v, 6);
    EXPECT_TRUE(eval.GetVar("VERSION", v));
    EXPECT_DOUBLE_EQ(v, 1.109);
}

TEST_F(CCatalogTest, ProductionSeesJobsTablesAndNoPasswordIsStored)
{
    ASSERT_TRUE(OpenDemo());
    CDbConnection prod;
    prod.Open(Path("Prod.mdb"));
    EXPECT_NO_THROW(prod.SelectValue("SELECT count(*) FROM Sheet_Data"));
    prod.Close();
    GetCatalog().Close();
    for (const char* f : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb"}) {
        QFile file(Path(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("qmr27x")) << f;
    }
}

TEST_F(CCatalogTest, DemoHoldsFifteenParts)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Teile").toInt(), 15);
    EXPECT_EQ(db.SelectValue("PRAGMA integrity_check").toString(), "ok");
}

TEST_F(CCatalogTest, DeclinedJobsUpgradeTouchesNoFile)
{
    {
        CDbConnection jobs;
        jobs.Open(Path("Jobs.mdb"));
        jobs.ExecuteScript("ALTER TABLE Jobs DROP COLUMN Bemerkung");
    }
    RemoveLinks();
    auto bytes = [this](const char* f) {
        QFile file(Path(f));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray jobsBefore = bytes("Jobs.mdb"), prodBefore = bytes("Prod.mdb");
    ASSERT_FALSE(jobsBefore.isEmpty());
    // The upgrade question, then 1369 ("go on anyway?"), both cancelled.
    UI()->QueueAnswers({IDCANCEL, IDCANCEL});
    EXPECT_FALSE(OpenDemo());
    EXPECT_FALSE(GetCatalog().IsOpen());
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(Path("Jobs.mdb")));
    EXPECT_EQ(bytes("Jobs.mdb"), jobsBefore);
    EXPECT_EQ(bytes("Prod.mdb"), prodBefore);
    CIniSections ini;
    ini.ReadFile(Path("update.inf"));
    EXPECT_EQ(ini.GetValue("Database Version", "Jobs"), "");
    EXPECT_EQ(ini.GetValue("Database Version", "Prod"), "");
    EXPECT_TRUE(GetLinks(Path("Prod.mdb")).isEmpty());
    EXPECT_TRUE(hooks.isEmpty());
}

namespace {

// What the sqlite3 program answers on a file.
QString Shell(const QString& file, const QString& sql)
{
    QProcess p;
    p.start("sqlite3", {file, sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace

// A catalogue whose case-blind indexes an older build wrote (user_version 0) opens while another
// program holds a read transaction on it; the repair of its indexes waits for an opening when
// nobody else reads it.
TEST_F(CCatalogTest, ACatalogueAnotherProgramReadsOpensAndIsMendedLater)
{
    const QString file = Path("RiduVez.kdb");
    ASSERT_EQ(Shell(file, "PRAGMA user_version = 0; PRAGMA user_version"), "0");
    QProcess reader;
    reader.start("sqlite3", {file});
    ASSERT_TRUE(reader.waitForStarted(10000));
    reader.write("BEGIN;\nSELECT count(*) FROM Teile;\n");
    QByteArray out;
    while (!out.contains("\n") && reader.waitForReadyRead(10000))
        out += reader.readAllStandardOutput();
    ASSERT_EQ(out.trimmed(), "15");   // the reader holds its transaction from here on

    UI()->Reset();
    EXPECT_TRUE(OpenDemo());
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0) << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(GetCatalog().GetConstant("Letter for Ducts"), "K");
    EXPECT_EQ(Shell(file, "PRAGMA user_version"), "0");
    GetCatalog().Close();

    reader.write("COMMIT;\n.quit\n");
    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(10000));
    ASSERT_TRUE(OpenDemo());
    EXPECT_EQ(Shell(file, "PRAGMA user_version"), QString::number(kDbIndexOrderVersion));
    EXPECT_EQ(Shell(file, "PRAGMA integrity_check"), "ok");
}

// The guide-vane column of the smallest edge length is Ab_Kantenlänge. A catalogue that still
// calls it AbLaenge is brought up to date by the structure check (the column renamed, its values
// kept); one whose check is recorded as done is read as it is. The hole look-ups answer alike.
TEST_F(CCatalogTest, TheGuideVaneEdgeColumnIsAbKantenlaengeAndAnOldNameIsUpgradedOrRead)
{
    const QString file = Path("RiduVez.kdb");
    const QString column = "SELECT name FROM pragma_table_info('Leitblechanordnungen') WHERE cid = 1";
    const QString edge = QString::fromUtf8("Ab_Kantenlänge");
    const struct {
        const char* name;     // the column's name in the file
        bool recorded;        // update.inf says the check was done
        bool asked;           // the structure check asks to bring it up to date
        QString after;        // the column's name after the opening
    } cases[] = {
        {"Ab_Kantenlänge", false, false, edge},
        {"AbLaenge", false, true, edge},
        {"AbLaenge", true, false, "AbLaenge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.recorded ? " recorded" : ""));
        GetCatalog().Close();
        QFile::remove(Path("update.inf"));
        const QString name = QString::fromUtf8(c.name);
        if (Shell(file, column) != name)
            ASSERT_EQ(Shell(file, QString("ALTER TABLE Leitblechanordnungen RENAME COLUMN \"%1\" TO \"%2\"; %3")
                                      .arg(Shell(file, column), name, column)),
                      name);
        const QString values = Shell(file, "SELECT * FROM Leitblechanordnungen ORDER BY rowid");
        if (c.recorded) {
            CIniSections ini;
            ini.SetString("Database Version", "RiduVez", "1.109");
            ini.WriteFile(Path("update.inf"));
        }
        UI()->Reset();
        UI()->SetRecordLimit(100);
        UI()->QueueAnswers({IDOK, IDOK});
        ASSERT_TRUE(OpenDemo());
        QStringList boxes;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Box))
            boxes << call.text;
        EXPECT_EQ(boxes.join("|").contains("Leitblechanordnungen." + edge + ": record was renamed"), c.asked)
            << boxes.join("|").toStdString();
        if (!c.asked)
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
        EXPECT_EQ(Shell(file, column), c.after);
        EXPECT_EQ(Shell(file, "SELECT * FROM Leitblechanordnungen ORDER BY rowid"), values);
        // Arrangement 2: one vane from 400 mm on, two from 800, three from 1200; 8 mm holes 50 apart.
        double count = 0, diameter = 0, distance = 0;
        EXPECT_TRUE(GetCatalog().GetHoleInfo(2, 900, count, diameter, distance));
        EXPECT_EQ(count, 2);
        EXPECT_EQ(diameter, 8);
        EXPECT_EQ(distance, 50);
        EXPECT_TRUE(GetCatalog().GetHoleInfo(2, 300, count, diameter, distance));
        EXPECT_EQ(count, 0);
        double position = -1;
        EXPECT_TRUE(GetCatalog().GetHolePos(2, 900, 1, position));
        EXPECT_DOUBLE_EQ(position, 540);
    }
}
