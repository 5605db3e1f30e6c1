// The sandbox of the production tests: the demo catalogue with the production fixture
// (tests/fixtures/production), jobs and production databases with a job of four sheets and a
// small plate stock, a data folder, the production services installed, the described shape
// generator in the generator slot and the run's hooks recorded with the session's transaction
// depth at each one.
//
// The jobs and production databases are files of the test's folder or, for a test run on the
// server engine (CProductionEngineTest, TEST_P with KESTRIN_DB_ENGINES), the roles "server:jobs"
// and "server:prod" of a database of the test's own; the catalogue is always a file.
#pragma once
#include "../platform/db/DbTestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobServices.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLinks.h"
#include "support/DescribedShapeGenerator.h"
#include "support/ProductionDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// The shapes of the straight duct (1) and the end cap (7) for the described generator.
inline const char* const kDuctAndCap =
    "[1]\npiece1 = Wall, 2*(A+B)+40, L\n"
    "[7]\npiece1 = Cap, A+40, B+40\n";

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A row of a sheet the tests add: a catalogue part and its field values in the part's order.
struct KSheetRow {
    int teileId;
    const char* values;
};

class CProductionTest : public CDbTestEnv {
protected:
    enum : int {
        kType = 1,   // the demo's production type "Plasma"
        kSheetP = 1000001, kSheetA = 1000002, kSheetB = 1000003, kSheetC = 1000004,
        kRowP1 = 1000001, kRowP2 = 1000002, kRowP3 = 1000003,
    };

    static QString FixtureText(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/production/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    // The demo catalogue is built once per test program and copied for each test.
    static QString BuiltCatalogue() { return BuiltDemoCatalogue(); }

    void SetUp() override
    {
        CDbTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        UI()->SetSilent(true);
        ASSERT_TRUE(QFile::copy(BuiltCatalogue(), Path("RiduVez.kdb")));
        {
            CDbConnection catalogue;
            catalogue.Open(Path("RiduVez.kdb"));
            catalogue.ExecuteScript(FixtureText("catalog.sql"));
        }
        // On the server the roles in the order the program names them: jobs, then production.
        MakeDbFromSql("Jobs.mdb", GetSchemaText("jobs.sql") + "\n" + FixtureText("jobs.sql"));
        MakeDbFromSql("Prod.mdb", GetSchemaText("prod.sql") + "\n" + FixtureText("prod.sql"));
        ASSERT_TRUE(QDir().mkpath(DataPath()));
        WriteMachineString("Config", "Catalog Database Path", Dir());
        ASSERT_EQ(GetJobsDatabaseName(), Db("Jobs.mdb"));   // the program works on what the test looks at
        ASSERT_EQ(GetProdDatabaseName(), Db("Prod.mdb"));
        WriteMachineString("Config", "Catalog Language", "DEU");
        WriteMachineString("Config", "Data Path", DataPath());
        SetKeyStateOverride(0);
        InstallProductionServices();
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
        GetCatalog().ResetNextThicknessAnswers();
        hooks.clear();
        FactoryHookFn() = [this](const QString& event, intptr_t shopNo, void*) {
            hooks << QStringLiteral("%1 %2").arg(event).arg(qint64(shopNo));
            hookDepths << SessionDepth();
            return 0;
        };
        SetShapeGenerator(&generator);
        // An error that reaches the driver fails the test with the engine's own words.
        driver.failed = [](const QString& text) { ADD_FAILURE() << "production failed: " << text.toStdString(); };
        UI()->Reset();
        UI()->SetSilent(true);
    }

    void TearDown() override
    {
        GetFactory()->CancelProduction();
        SetShapeGenerator(nullptr);
        FactoryHookFn() = CallHook;
        m_jobs.reset();
        m_prod.reset();
        GetCatalog().Close();
        GetCatalog().SetPlateStockProvider(nullptr);
        GetCatalog().ResetNextThicknessAnswers();
        SetJobServices(nullptr);
        SetKeyStateOverride(-1);
        CDbTestEnv::TearDown();
    }

    QString DataPath() const { return Path("data"); }
    QString DataFile(int shopNo, const char* ext) const
    {
        return DataPath() + QStringLiteral("/%1.%2").arg(shopNo).arg(QLatin1String(ext));
    }

    // Connections of the test's own, in this thread's session.
    CDbConnection& Jobs()
    {
        if (!m_jobs) {
            m_jobs = std::make_unique<CDbConnection>();
            OpenJobsDatabase(*m_jobs);
        }
        return *m_jobs;
    }
    CDbConnection& Prod()
    {
        if (!m_prod) {
            m_prod = std::make_unique<CDbConnection>();
            OpenProdDatabase(*m_prod);
        }
        return *m_prod;
    }
    int SessionDepth() { return Prod().GetTransDepth(); }
    qint64 Count(const QString& table, const QString& where = "1 = 1", const QVariantList& values = {})
    {
        return Prod().SelectValue("SELECT count(*) FROM " + table + " WHERE " + where, values).toLongLong();
    }
    QVariant Value(const QString& sql, const QVariantList& values = {}) { return Prod().SelectValue(sql, values); }
    void Exec(const QString& sql, const QVariantList& values = {}) { Prod().Execute(sql, values); }
    CDbRows Rows(const QString& sql, const QVariantList& values = {}) { return Prod().Select(sql, values); }

    // A new sheet of job 1000001 (material 1) whose rows name catalogue parts with their field
    // values in the part's field order ("500,300,1000" for A, B, L); RowIDs from firstRowId.
    void AddSheet(int sheetId, const QString& title, const QVector<KSheetRow>& rows, int firstRowId)
    {
        Jobs().Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, "
                                      "MaterialID, LeitblechID, IsLocked, Stat, Bearbeitet, Signature) "
                                      "VALUES (1000001, ?, ?, 1, 1, 1, 1, 0, 0, '2024-05-01 08:00:00', 0)"),
                       {sheetId, title});
        // The sheet column of a field: M and its position among the catalogue's field names
        // (TeileFelder), those of the part's own field set first.
        auto column = [](const QString& field, int fieldsId) {
            const CDbRows found = GetCatalog().GetDatabase()->Select(
                QStringLiteral("SELECT Position FROM TeileFelder WHERE FieldName = ? ORDER BY FieldsID <> ?, FieldsID"),
                {field, fieldsId});
            return found.Count() ? QStringLiteral("M%1").arg(found.Value(0, 0).toInt()) : QString();
        };
        int order = 0;
        for (const KSheetRow& row : rows) {
            const QStringList values = QString::fromLatin1(row.values).split(u',');
            ASSERT_TRUE(GetCatalog().PartSet()->FindPart(row.teileId));
            const QStringList fields = GetCatalog().PartSet()->m_Felder.split(u',');
            const int fieldsId = GetCatalog().PartSet()->m_FieldsID;
            ASSERT_EQ(fields.size(), values.size());
            QStringList columns{"\"Order\"", "TeileID", "Label", "Amount", "Thickness", "Status", "SheetID", "RowID"};
            QVariantList params{++order, row.teileId, title + QString::number(order), 1, 1.0, 0, sheetId,
                                firstRowId + order - 1};
            for (int i = 0; i < values.size(); ++i) {
                const QString name = column(fields[i], fieldsId);
                ASSERT_FALSE(name.isEmpty()) << fields[i].toStdString();
                ASSERT_FALSE(columns.contains(name)) << fields[i].toStdString();
                columns << name;
                params << values[i];
            }
            QStringList marks;
            for (int i = 0; i < params.size(); ++i)
                marks << QStringLiteral("?");
            Jobs().Execute(QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
                           params);
        }
    }

    // Another workstation that takes the plates of every booking just before it (on), or none
    // any more: a change that lowers a plate's amount finds no row to change.
    void TakeEveryPlate(bool on)
    {
        if (OnServer()) {
            const QString role = DbServerRole(Db("Prod.mdb"));
            ASSERT_TRUE(m_pg->Psql(
                (on ? QStringLiteral("CREATE FUNCTION %1.take_every_plate() RETURNS trigger LANGUAGE plpgsql "
                                     "AS $$BEGIN RETURN NULL; END$$; "
                                     "CREATE TRIGGER take_every_plate BEFORE UPDATE ON %1.\"Plates\" FOR EACH ROW "
                                     "WHEN (NEW.\"Amount\" < OLD.\"Amount\") EXECUTE FUNCTION %1.take_every_plate();")
                    : QStringLiteral("DROP TRIGGER IF EXISTS take_every_plate ON %1.\"Plates\"; "
                                     "DROP FUNCTION IF EXISTS %1.take_every_plate();"))
                    .arg(role)));
        } else if (on) {
            Exec("CREATE TRIGGER take_every_plate BEFORE UPDATE OF Amount ON Plates WHEN NEW.Amount < OLD.Amount "
                 "BEGIN SELECT RAISE(IGNORE); END");
        } else {
            Exec("DROP TRIGGER IF EXISTS take_every_plate");
        }
    }

    // The texts of the message boxes shown so far.
    QStringList Boxes() const
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            texts << c.text;
        return texts;
    }

    QStringList hooks;
    QVector<int> hookDepths;
    CDescribedShapeGenerator generator;
    CProductionDriver driver;

private:
    std::unique_ptr<CDbConnection> m_jobs;
    std::unique_ptr<CDbConnection> m_prod;
};

// The production sandbox on both engines: TEST_P, instantiated with KESTRIN_DB_ENGINES(suite).
using CProductionEngineTest = CEngineTest<CProductionTest>;
