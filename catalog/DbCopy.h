// Copies of a database's tables between databases of either engine (a file, a role on the
// database server), and the checksums that prove a copy: kdbtool's moves to and from the server
// and the backups of the server's roles use them.
//
// A table's checksum: its row count and a SHA-256 over its rows in row-key order (rowid in a
// file, the row key on the server), the row key first, then every column in defined order, each
// value in one canonical text per kind: integer in decimal (Yes/No as 0/1), double in its shortest
// round-trip form, text as UTF-8, date "yyyy-MM-dd HH:mm:ss.zzz", blob as hex, and a marker for
// null. Both sides are read through platform/db, so equal checksums mean equal rows on both
// engines.
#pragma once
#include "platform/db/DbConnection.h"
#include <QString>
#include <QStringList>
#include <QVector>

struct CDbTableSum {
    QString table;
    qint64 rows = 0;
    QString sha256;   // hex
};

// The tables of the database itself in name order; tables linked into it are left out.
QStringList DbOwnTables(const CDbConnection& db);
CDbTableSum DbTableChecksum(const CDbConnection& db, const QString& table);
// Compares every own table of both databases: one line per table ("Jobs 1234 rows a1b2… =
// a1b2…", with "!=" and both counts for a difference; a table on one side only is a difference).
// True when every table is equal.
bool DbCompareTables(const CDbConnection& a, const CDbConnection& b, QStringList* lines);

// Copies every row of `table` into the table of the same name in `target`, row keys kept, columns
// matched by name; inside the caller's transaction. A column of the source that the target lacks
// throws 3265, so nothing is dropped silently. Returns the number of rows.
qint64 DbCopyRows(const CDbConnection& source, CDbConnection& target, const QString& table);

// Writes a new database file at `path` holding every own table of `source` with its rows, row
// keys kept as rowid, and proves it by the checksums (their lines go to `lines`). The tables come
// from `schemaText` (its own rows are replaced by the source's), or, when it is empty, from the
// source's columns as they are. An existing file is refused (3204) and left as it is; on any
// failure no file is left behind and CDbException is thrown.
void DbExportToFile(const CDbConnection& source, const QString& path, const QString& schemaText,
                    QStringList* lines = nullptr);

// The cells of a database file that a server column of their declared type cannot take (text
// in an INTEGER column, a text that is no date in a DATETIME column, a fraction in an integer
// column): "table, rowid, column: value", at most `limit`; `count` receives how many there are.
QStringList DbCellsServerRefuses(const CDbConnection& file, int limit, int* count);
