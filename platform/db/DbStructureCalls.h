// What the structure check reads of a database and how it changes one, on either engine: the
// tables with their columns and indexes, the rebuild of one table, and for files the engine's
// quick check and a compact copy. Each call runs on the connection's engine, inside the caller's
// transaction when one is open.
#pragma once
#include "platform/db/DbConnection.h"
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct CDbColumnStructure {
    QString name;
    QString declaredType;       // as declared ("VARCHAR(50)", "INTEGER"); on the server its comment
    int size = 0;               // n of VARCHAR(n), 0 otherwise
    bool notNull = false;       // a file's row id column (a sole INTEGER key) reads false on both engines
    QString defaultValue;       // as a file writes it ("'1.0'", "-1"); "" when none
    int ordinal = 0;            // 0 for the first column
    bool primaryKey = false;
    bool autoIncrement = false; // the engine counts the key on its own
    bool nocase = false;        // text compared case-blind (COLLATE NOCASE, citext)
};

// An index made by its own statement (those behind a key or UNIQUE constraint come with the table).
struct CDbIndexStructure {
    QString name;
    QStringList columns;        // in index order; "" for an expression
    bool unique = false;
    QString definition;         // the statement that makes it, in the engine's words
};

struct CDbTableStructure {
    QString name;
    QVector<CDbColumnStructure> columns;   // in defined order
    QVector<CDbIndexStructure> indexes;
    QStringList triggers;                  // the names of the triggers on the table
};

// The database's own tables (not linked ones, not views): a file's in the order they were made,
// the server's by name. Throws CDbException.
QVector<CDbTableStructure> DbReadStructure(CDbConnection& db);

// A table rebuilt: the column definitions and table constraints of CREATE TABLE in the file
// engine's words, and which column of the old table fills each column of the new one.
struct CDbRebuildPlan {
    QStringList definitions;
    QStringList targetColumns, sourceColumns;   // unquoted, pairwise
    QString rowKey;                              // a sole INTEGER key column, else ""
};

// Rebuilds an existing table of `db` to `plan` in one transaction (a savepoint inside the
// caller's): the new table made under the name "<table>__rebuild", the rows copied, the old table
// dropped, the new one renamed and the old indexes whose columns remain made again. On the server
// every row keeps its row key (`rowKey`, or the hidden one), the columns keep their declared
// types as comments and the identity is set above the highest key. Throws CDbException (3027 on
// a handle opened read-only); nothing changes then.
void DbRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan);

// The engine's quick check of a database file: its findings, empty when the file is sound. A
// server database gives an empty list (the server keeps its own pages). Throws CDbException
// when the check cannot run.
QStringList DbQuickCheck(CDbConnection& db);
// The findings as a message shows them: their first `maxLines` lines, then "…" when more follow.
// One finding may hold many lines (a badly damaged file gives one of about a hundred).
QString DbFindingsText(const QStringList& findings, int maxLines = 5);

// One statement of a structure description (a schema script of data/schema) and what it makes:
// a table, an index or trigger of a table, or rows a new table starts with (the counter row).
// A new database and the structure upgrade make a table from these statements alone, so that
// the table, its indexes and its first rows are the same whichever made them.
struct CDbSchemaPart {
    enum EKind { Table, Index, Trigger, Rows, Other };
    EKind kind = Other;
    QString table;          // the table it makes, indexes, guards or fills; "" for Other
    QString name;           // the table's, index's or trigger's name
    bool unique = false;    // an index: UNIQUE
    QStringList columns;    // an index: its columns in order, "" for an expression
    QString statement;      // as the script writes it, the comments that lead it included
    int nameAt = -1;        // where in `statement` the name it creates or fills begins (-1: qualified already)
};

// The statements of a script that run on `engine` ("-- engine:" markers), in script order.
QVector<CDbSchemaPart> DbSchemaParts(const QString& script, EDbEngine engine);
// Makes the parts of `script` that `wanted` picks in the open database `db`, each in the
// engine's words exactly as a new database of that script gets it, in one transaction (a
// savepoint inside the caller's). Throws CDbException; nothing of it is made then.
void DbMakeSchemaParts(CDbConnection& db, const QString& script, const std::function<bool(const CDbSchemaPart&)>& wanted);

// Writes a compact copy of a database file to `path`, a new file (VACUUM INTO); outside a
// transaction only. A server database throws 3219, as does any failure.
void DbWriteFileCopy(CDbConnection& db, const QString& path);
