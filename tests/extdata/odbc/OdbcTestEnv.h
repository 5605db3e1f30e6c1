// Shared fixture of the ODBC tests of the remote-data module: a database of the test's own on
// the tests' PostgreSQL server holding the outside table pro1.y_sheet_data (created with psql
// from tests/fixtures/extdata/pg_remote_table.sql), and a data source on it in the
// test's odbc.ini.
#pragma once
#include "RemoteRows.h"
#include "platform/db/DbTestEnv.h"
#include "support/PgServer.h"

#include <QFile>

// The outside table the fixture creates, as the settings name it.
inline constexpr const char* kTable = "pro1.Y_Sheet_Data";

// Creates the outside table in `db` with psql.
inline bool CreateOutsideTable(CPgTestDatabase& db, QString* error)
{
    QFile f(QStringLiteral(KESTRIN_FIXTURES "/extdata/pg_remote_table.sql"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.fileName() + " is missing";
        return false;
    }
    return db.Psql(QString::fromUtf8(f.readAll()), nullptr, error);
}

class COdbcTestEnv : public CDbTestEnv {
protected:
    void SetUp() override
    {
        CDbTestEnv::SetUp();
        m_pg = std::make_unique<CPgTestDatabase>();
        ASSERT_TRUE(m_pg->IsReady()) << m_pg->Error().toStdString();
        QString err;
        ASSERT_TRUE(CreateOutsideTable(*m_pg, &err)) << err.toStdString();
        ASSERT_TRUE(m_pg->WriteOdbcIni(Dir(), QString(), &err)) << err.toStdString();
        m_dsn = m_pg->Name();
    }
    void TearDown() override
    {
        m_pg.reset();
        CDbTestEnv::TearDown();
    }

    // Sheet row `rowId` of sheet `sheetId` with values that differ from row to row.
    static farlink::CRemoteData Row(int sheetId, int rowId)
    {
        farlink::CRemoteData r;
        r.m_TeileID = 100 + rowId;
        r.m_Position = QStringLiteral("P%1").arg(rowId);
        r.m_Amount = rowId;
        r.m_V1ID = QStringLiteral("V%1").arg(rowId);
        r.m_Thickness = 0.75 + rowId / 100.0;
        for (int i = 0; i < 14; ++i)
            r.m_M[i] = QString::number(rowId * 10 + i);
        r.m_Comments = QStringLiteral("row %1").arg(rowId);
        r.m_Area = rowId * 0.25;
        r.m_Gruppe = QStringLiteral("m\u00b2");
        r.m_Stat = 0x100;
        r.m_Type = 2;
        r.m_GroessteSeite = 300;
        r.m_Category = QStringLiteral("A");
        r.m_SheetID = sheetId;
        r.m_RowID = rowId;
        r.m_Firma = QStringLiteral("7");
        r.m_Cutouts = QString();
        r.m_Fertigungsart = 1;
        r.m_AbrechTyp = 1;
        r.m_Aux3 = QStringLiteral("K0310222");
        return r;
    }

    std::unique_ptr<CPgTestDatabase> m_pg;
    QString m_dsn;   // the data source of the test's database (named after it)
};
