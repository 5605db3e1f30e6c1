// The engine behind platform/db. The layer above speaks portable SQL with schema-qualified table
// names; a back end runs it on one session connection per thread. SQLite (through QtSql) is the
// one back end today; a server back end would implement the same two classes.
// Internal to platform/db: callers use CDbConnection and CDbRecordset.
#pragma once
#include "platform/db/DbException.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

struct CDbColumnDef {
    QString name;
    QString declaredType;
    bool notNull = false;
    bool primaryKey = false;
};

struct CDbResult {
    QStringList columns;
    QStringList declaredTypes;          // per column, "" for expressions
    QVector<QVector<QVariant>> rows;    // the engine's values (integers, doubles, text, bytes, null)
    qint64 lastInsertId = -1;
    int changes = 0;
};

class CDbBackendSession {
public:
    virtual ~CDbBackendSession() = default;
    // Attaches an existing file under `schema`; a missing file throws 3024 and creates nothing.
    virtual void Attach(const QString& schema, const QString& path, bool readOnly) = 0;
    virtual void Detach(const QString& schema) = 0;
    // Runs one statement with bound values; rows (when `result` is given) are read completely,
    // so no statement stays open between calls.
    virtual void Run(const QString& sql, const QVariantList& values, CDbResult* result) = 0;
    virtual QVector<CDbColumnDef> Columns(const QString& schema, const QString& table) = 0;
    virtual QStringList Tables(const QString& schema) = 0;
    virtual bool IsReadOnlyStatement(const QString& sql) = 0;
    // False once the engine has ended a transaction by itself (after some errors).
    virtual bool InTransaction() = 0;
    // The expression naming a row for the life of a record set ("rowid").
    virtual QString RowKey() const = 0;
    virtual void* NativeHandle() = 0;
};

class CDbBackend {
public:
    virtual ~CDbBackend() = default;
    virtual std::unique_ptr<CDbBackendSession> NewSession() = 0;
    // Creates a new file (an existing one is refused) and runs the statements in one transaction;
    // on failure the file is removed again.
    virtual void CreateDatabase(const QString& path, const QStringList& statements) = 0;
    // True when `text` ends a complete statement (the engine decides for trigger bodies).
    virtual bool IsCompleteStatement(const QString& text) const = 0;
};

CDbBackend& DbBackend();
