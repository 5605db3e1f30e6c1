// Schema scripts (data/schema) rendered for the database server. Internal to platform/db.
#pragma once
#include "platform/db/DbStructureCalls.h"
#include "platform/db/DbTypes.h"
#include <QString>
#include <QStringList>

// The hidden row key a server table gets when it has no INTEGER PRIMARY KEY of its own.
extern const char* const kDbServerRowKey;   // "kdb_rowid"

// The statements of a schema script for the server, every object in `schema`, in script order:
// each CREATE TABLE with server types, its row key and a COMMENT ON COLUMN per column holding the
// column's declared type as written; indexes and INSERTs as they are (names qualified); statements
// marked for files left out. Throws CDbException 3219 for what the server cannot take (a CREATE
// TRIGGER or VIEW without an engine marker, a column type of no known kind).
QStringList DbRenderServerSchema(const QString& script, const QString& schema);
// The same for the parts of a script (DbSchemaParts for the server), the statements of each apart.
QVector<QStringList> DbRenderServerParts(const QVector<CDbSchemaPart>& parts, const QString& schema);

// One CREATE [TEMP] TABLE statement rendered as DbRenderServerSchema renders it, into `schema`
// ("" for a temporary table, which stays unqualified); its COMMENT ON COLUMN statements go to
// `comments`.
QString DbRenderServerTable(const QString& statement, const QString& schema, QStringList* comments = nullptr);
