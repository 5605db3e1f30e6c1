// Shared fixture of the database tests: database files built from the SQL texts in
// tests/fixtures/db inside the test's own temporary folder, and a record set over Material.
#pragma once
#include "common/TestEnv.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLinks.h"
#include "platform/db/DbRecordset.h"

#include <QFile>
#include <functional>

class CMaterialSet : public CDbRecordset {
public:
    qint32 m_MaterialID = 0;
    QString m_Mat;
    double m_Weight = 0;

    explicit CMaterialSet(CDbConnection* db) : CDbRecordset(db)
    {
        BindColumn("MaterialID", &m_MaterialID);
        BindColumn("Mat", &m_Mat);
        BindColumn("Weight", &m_Weight);
    }
    QString GetDefaultSQL() const override { return "Material"; }
};

class CDbTestEnv : public CTestEnv {
protected:
    void TearDown() override
    {
        RemoveLinks();
        CTestEnv::TearDown();
    }

    static QString FixtureText(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/db/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    // A database file built from a fixture text; returns its path.
    QString MakeDb(const QString& fileName, const QString& fixture)
    {
        const QString path = Path(fileName);
        CDbConnection::CreateFromSql(path, FixtureText(fixture));
        return path;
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
