// Shared fixture of the database tests: databases built from the SQL texts in tests/fixtures/db,
// as files in the test's own temporary folder or, for the server engine, as role schemas of a
// database of the test's own on the test server; and a record set over Material.
//
// Suites that run on both engines derive from CDbEngineTestEnv (TEST_P) and name their
// databases through Db(): a file name gives the file's path, or on the server the next free role
// ("server:jobs", "server:prod", "server:invoices").
#pragma once
#include "common/TestEnv.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLinks.h"
#include "platform/db/DbRecordset.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSqlText.h"
#include "support/PgServer.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>

class CTestMaterialSet : public CDbRecordset {
public:
    qint32 m_MaterialID = 0;
    QString m_Mat;
    double m_Weight = 0;

    explicit CTestMaterialSet(CDbConnection* db) : CDbRecordset(db)
    {
        BindColumn("MaterialID", &m_MaterialID);
        BindColumn("Mat", &m_Mat);
        BindColumn("Weight", &m_Weight);
    }
    QString GetDefaultSQL() const override { return "Material"; }
};

class CDbTestEnv : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        if (m_engine == EDbEngine::Server)
            UseServer();
    }

    void TearDown() override
    {
        RemoveLinks();
        CTestEnv::TearDown();
        m_pg.reset();   // drops the test's database
    }

    bool OnServer() const { return m_engine == EDbEngine::Server; }

    // Machine settings naming a database of this test's own on the shared test server, or on
    // m_pOwnServer (a server the test stops or restarts; never the shared one).
    void UseServer()
    {
        m_pg = m_pOwnServer ? std::make_unique<CPgTestDatabase>(*m_pOwnServer, QStringLiteral("kestrin_tmpl"))
                            : std::make_unique<CPgTestDatabase>(QStringLiteral("kestrin_tmpl"));
        ASSERT_TRUE(m_pg->IsReady()) << m_pg->Error().toStdString();
        WriteServerSettings(m_pg->Server(), m_pg->Name());
    }

    // The name under which the test opens the database it calls `fileName`.
    QString Db(const QString& fileName)
    {
        if (!OnServer())
            return Path(fileName);
        const QString key = fileName.toLower();
        if (!m_roles.contains(key)) {
            const QStringList roles = DbServerRoles();
            EXPECT_LT(m_roles.size(), roles.size()) << "more databases than the server has roles";
            m_roles.insert(key, QStringLiteral("server:") + roles.value(int(m_roles.size())));
        }
        return m_roles.value(key);
    }

    // A database made from SQL text (a file, or a role schema on the server); returns its name.
    QString MakeDbFromSql(const QString& fileName, const QString& sqlText)
    {
        const QString name = Db(fileName);
        if (OnServer())
            DbEnsureServerSchema(name, sqlText);
        else
            CDbConnection::CreateFromSql(name, sqlText);
        return name;
    }

    // A database made afresh from SQL text: a role's schema is dropped, a file removed, and
    // made again. The test's own connections on it must be closed.
    void RemakeDb(const QString& name, const QString& sqlText)
    {
        if (OnServer()) {
            const QString role = DbServerRole(name);
            ASSERT_TRUE(m_pg->Psql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(role))) << role.toStdString();
            ASSERT_TRUE(DbEnsureServerSchema(name, sqlText)) << name.toStdString();
        } else {
            QFile::remove(name);
            CDbConnection::CreateFromSql(name, sqlText);
        }
    }

    // The statements of a fixture text meant for this test's engine ("-- engine: file" /
    // "-- engine: server" markers), run one by one on an open database through the layer.
    void RunFixture(CDbConnection& db, const QString& sqlText) const
    {
        for (const QString& statement : SplitSqlScript(sqlText, IsCompleteSql))
            if (DbStatementForEngine(statement, m_engine))
                db.Execute(statement);
    }

    // A table of a database that refuses every `event` ("INSERT", "DELETE", "UPDATE OF \"Col\"")
    // with `message` from now on, until Allow: a trigger in the engine's own words.
    void Refuse(const QString& fileName, const QString& table, const QString& event, const QString& message)
    {
        if (OnServer()) {
            const QString role = DbServerRole(Db(fileName));
            ASSERT_TRUE(m_pg->Psql(QStringLiteral("CREATE FUNCTION %1.refuse_%2() RETURNS trigger LANGUAGE plpgsql "
                                                  "AS $$BEGIN RAISE EXCEPTION '%4'; END$$; "
                                                  "CREATE TRIGGER refuse BEFORE %3 ON %1.\"%2\" FOR EACH ROW "
                                                  "EXECUTE FUNCTION %1.refuse_%2();")
                                       .arg(role, table, event, message)));
        } else {
            CDbConnection db;
            db.Open(Db(fileName));
            db.Execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, '%3'); END")
                           .arg(table, event, message));
        }
    }
    void Allow(const QString& fileName, const QString& table)
    {
        if (OnServer()) {
            const QString role = DbServerRole(Db(fileName));
            ASSERT_TRUE(m_pg->Psql(QStringLiteral("DROP TRIGGER IF EXISTS refuse ON %1.\"%2\"; "
                                                  "DROP FUNCTION IF EXISTS %1.refuse_%2();")
                                       .arg(role, table)));
        } else {
            CDbConnection db;
            db.Open(Db(fileName));
            db.Execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse_%1").arg(table));
        }
    }

    // Every row of a table in row order, a line each, values as the file's dump writes them
    // (numbers bare, texts quoted, NULL): the stored state a test compares before and after.
    QString Dump(const QString& fileName, const QString& table)
    {
        CDbConnection db;
        db.Open(Db(fileName));
        QString out;
        const CDbRows rows = db.Select(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
        for (const QVariantList& row : rows.rows) {
            QStringList values;
            for (const QVariant& v : row) {
                if (v.isNull())
                    values << QStringLiteral("NULL");
                else if (v.typeId() == QMetaType::QString)
                    values << QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
                else if (v.typeId() == QMetaType::QByteArray)
                    values << QStringLiteral("X'%1'").arg(QString::fromLatin1(v.toByteArray().toHex()));
                else
                    values << v.toString();
            }
            out += values.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        return out;
    }

    // On the server: a killed program's connection for its claims ("Kestrin <hwid> claims") is
    // gone, so the server has let go of what it held; true at once on files.
    bool ClaimsConnectionGone(const QString& hwid) const
    {
        if (!OnServer())
            return true;
        const QString sql =
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Kestrin %1 claims'").arg(hwid);
        for (int look = 0; look < 400; ++look) {
            if (m_pg->PsqlValue(sql) == QLatin1String("0"))
                return true;
            QThread::msleep(25);
        }
        return false;
    }

    // A second workstation; on the server its machine settings name the same server database.
    bool StartWorkstation(QProcess& process, int n, const QString& program, const QStringList& args) const
    {
        if (OnServer()) {
            const QString section = QLatin1String(kDbServerSection);
            const QString station = Path(QStringLiteral("station%1.ini").arg(n));
            CIniFile machine, ini;
            EXPECT_TRUE(machine.Load(MachineSettingsFile()));
            ini.Load(station);
            for (const QString& key : machine.ValueNames(section)) {
                QString value;
                machine.Read(section, key, value);
                ini.Write(section, key, value);
            }
            EXPECT_TRUE(ini.Save(station));
        }
        return CTestEnv::StartWorkstation(process, n, program, args);
    }

    EDbEngine m_engine = EDbEngine::File;
    CPgServer* m_pOwnServer = nullptr;
    std::unique_ptr<CPgTestDatabase> m_pg;
    QHash<QString, QString> m_roles;

    // A text of tests/fixtures ("invoice/refuse_cap.sql").
    static QString FixtureFile(const QString& path)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/") + path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(f.readAll());
    }
    static QString FixtureText(const QString& name) { return FixtureFile(QStringLiteral("db/") + name); }

    // The names the program opens the jobs and production databases by: files of the test's
    // folder, or the server's roles (once Db() has given them).
    QString JobsPath() const { return m_roles.value("jobs.mdb", Path("Jobs.mdb")); }
    QString ProdPath() const { return m_roles.value("prod.mdb", Path("Prod.mdb")); }
    // The invoice database's name (on the server the next role, "server:invoices" after those two).
    QString InvPath() { return Db(QStringLiteral("Invoices.mdb")); }

    // A database built from a fixture text; returns its name.
    QString MakeDb(const QString& fileName, const QString& fixture)
    {
        return MakeDbFromSql(fileName, FixtureText(fixture));
    }

    // The first column of a query's rows joined by `separator` (nulls left out), in row order.
    static QString Joined(const CDbConnection& db, const QString& sql, const QString& separator = ",")
    {
        QStringList parts;
        const CDbRows rows = db.Select(sql);
        for (const QVariantList& row : rows.rows)
            if (!row.value(0).isNull())
                parts.append(row.value(0).toString());
        return parts.join(separator);
    }

    static int ErrorCode(const std::function<void()>& action, QString* text = nullptr)
    {
        try {
            action();
        } catch (const CDbException& e) {
            if (text)
                *text = e.Text();
            return e.Code();
        }
        return 0;
    }
};

// A fixture (CDbTestEnv or one built on it) run on both engines: TEST_P, instantiated with
// KESTRIN_DB_ENGINES(suite).
template <class Fixture>
class CEngineTest : public Fixture, public ::testing::WithParamInterface<EDbEngine> {
protected:
    CEngineTest() { this->m_engine = GetParam(); }
};
using CDbEngineTestEnv = CEngineTest<CDbTestEnv>;

// A two-engine suite on one database "Jobs.mdb" made from `schema` and open as m_db.
class CDbEngineSchemaTestEnv : public CDbEngineTestEnv {
protected:
    explicit CDbEngineSchemaTestEnv(const char* schema) : m_schema(schema) {}
    void SetUp() override
    {
        CDbEngineTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        m_name = MakeDbFromSql("Jobs.mdb", QString::fromUtf8(m_schema));
        m_db.Open(m_name);
    }
    void TearDown() override
    {
        m_db.Close();
        CDbEngineTestEnv::TearDown();
    }

    const char* m_schema;
    QString m_name;
    CDbConnection m_db;
};

inline std::string DbEngineName(const ::testing::TestParamInfo<EDbEngine>& info)
{
    return info.param == EDbEngine::Server ? "Server" : "File";
}

// A test of a two-engine suite whose subject only files have; `why` says so in a line.
#define KESTRIN_FILE_ONLY(why) \
    if (OnServer())            \
    GTEST_SKIP() << why

#define KESTRIN_DB_ENGINES(suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(EDbEngine::File, EDbEngine::Server), DbEngineName)
