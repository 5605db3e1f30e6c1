// Every own table of a database as "table rows sha256", for comparing copies in tests.
#pragma once
#include "catalog/DbCopy.h"

inline QStringList TableSums(const QString& name)
{
    CDbConnection db;
    db.Open(name, true);
    QStringList sums;
    for (const QString& t : DbOwnTables(db)) {
        const CDbTableSum s = DbTableChecksum(db, t);
        sums << QString("%1 %2 %3").arg(t).arg(s.rows).arg(s.sha256);
    }
    return sums;
}
