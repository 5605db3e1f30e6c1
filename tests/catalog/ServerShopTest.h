// A shop on the PostgreSQL test server: the machine settings name it, the catalogue folder holds
// a jobs file (schema and fixture rows) and the demo production file, and the server has the
// roles' schemas (empty).
#pragma once
#include "common/TestEnv.h"
#include "support/PgServer.h"
#include "catalog/DbMove.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include <QDir>
#include <QFile>
#include <memory>

class CServerShopTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        db = std::make_unique<CPgTestDatabase>(QStringLiteral("kestrin_tmpl"));
        ASSERT_TRUE(db->IsReady()) << qPrintable(db->Error());
        WriteServerSettings(db->Server(), db->Name());
        WriteMachineString("Config", "Catalog Database Path", Path("shop"));
        QDir(Dir()).mkpath("shop");
        QFile fixture(QString(KESTRIN_FIXTURES) + "/jobs/jobs.sql");
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        CDbConnection::CreateFromSql(Path("shop/Jobs.mdb"), GetSchemaText("jobs.sql") + "\n" + QString::fromUtf8(fixture.readAll()));
        ASSERT_TRUE(QFile::copy(DemoDir() + "/Prod.mdb", Path("shop/Prod.mdb")));
        QStringList out;
        QString error;
        ASSERT_TRUE(KdbServerCreate(false, out, error)) << qPrintable(error);
    }
    void TearDown() override
    {
        db.reset();
        qunsetenv("PGPASSFILE");
        CTestEnv::TearDown();
    }
    std::unique_ptr<CPgTestDatabase> db;
};
