// Shared fixture of the jobs tests: the jobs and production databases built from the
// data/schema text followed by the fixture text of tests/fixtures/jobs, as files in the test's
// own folder or, for the server engine, as the roles "server:jobs" and "server:prod" of a
// database of the test's own on the test server; machine settings that name that folder;
// neighbour services that answer from a table and record the clean-ups; and a connection for
// looking at what the code stored.
//
// Suites that run on both engines derive from CJobsEngineTestEnv (TEST_P) and are instantiated
// with KESTRIN_DB_ENGINES, as the suites of tests/platform/db are.
#pragma once
#include "../platform/db/DbTestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "jobs/JobServices.h"
#include "jobs/JobsDatabase.h"
#include "jobs/RemoteData.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbLinks.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QVector>
#include <functional>
#include <memory>

class CFakeServices : public CJobServices {
public:
    QHash<QString, int> defaults;
    QSet<int> accessories;
    QVector<QPair<int, bool>> cleanups;

    int GetDefaultID(const QString& property) override { return defaults.value(property, -1); }
    bool AccessoryExists(int accessId) override { return accessories.contains(accessId); }
    void CleanProduction(int shopNo, bool full) override { cleanups.append(qMakePair(shopNo, full)); }
};

class CJobsTestEnv : public CDbTestEnv {
protected:
    enum : int { kJob = 3000001, kSheetA = 3000001, kSheetB = 3000002, kSheetC = 3000003 };

    void SetUp() override
    {
        CDbTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        // The server's roles in the order the program names them: jobs, then production.
        CDbTestEnv::Db("Jobs.mdb");
        CDbTestEnv::Db("Prod.mdb");
        ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Path", Dir()));
        ASSERT_EQ(GetJobsDatabaseName(), JobsPath());   // the program works on what the test looks at
        ASSERT_EQ(GetProdDatabaseName(), ProdPath());
        g_nHardwareID = 0;
        ResetRemoteData();
        SetJobServices(&m_services);
        GetHeadlessUI()->SetSilent(true);
    }

    void TearDown() override
    {
        m_db.reset();
        SetJobServices(nullptr);
        ResetRemoteData();
        CDbTestEnv::TearDown();
    }

    static QString FixtureText(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/jobs/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    // The jobs database: schema, fixture data, then extra statements (triggers and the like).
    void MakeJobs(const QString& extra = QString(), bool withData = true)
    {
        Remake(JobsPath(), GetSchemaText("jobs.sql") + "\n" + (withData ? FixtureText("jobs.sql") : QString()) + "\n" + extra);
    }
    void MakeProd(const QString& extra = QString())
    {
        Remake(ProdPath(), GetSchemaText("prod.sql") + "\n" + FixtureText("prod.sql") + "\n" + extra);
    }

    // A database made afresh from SQL text, the test's own connection closed first.
    void Remake(const QString& name, const QString& sqlText)
    {
        m_db.reset();
        RemakeDb(name, sqlText);
    }

    // A connection on the jobs file for the test's own look at it.
    CDbConnection& Db()
    {
        if (!m_db) {
            m_db = std::make_unique<CDbConnection>();
            m_db->Open(JobsPath());
        }
        return *m_db;
    }
    QVariant Value(const QString& sql, const QVariantList& values = {}) { return Db().SelectValue(sql, values); }
    qint64 Count(const QString& table, const QString& where = "1 = 1", const QVariantList& values = {})
    {
        return Value("SELECT count(*) FROM " + table + " WHERE " + where, values).toLongLong();
    }
    void Exec(const QString& sql, const QVariantList& values = {}) { Db().Execute(sql, values); }

    // This workstation as the HWID column shows it.
    static void BeWorkstation(const QString& hexId) { g_nHardwareID = hexId.toUInt(nullptr, 16); }

    static int ErrorCode(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const CDbException& e) {
            return e.Code() ? e.Code() : -1;
        }
        return 0;
    }

    CFakeServices m_services;
    std::unique_ptr<CDbConnection> m_db;
};

// A jobs suite run on both engines: TEST_P, instantiated with KESTRIN_DB_ENGINES(suite).
using CJobsEngineTestEnv = CEngineTest<CJobsTestEnv>;
