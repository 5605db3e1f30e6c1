// The engines behind platform/db. The layer above speaks portable SQL with schema-qualified table
// names; a back end runs it on one session connection per thread. SQLite (DbSqlite.cpp) holds
// the database files; the database server back end (DbServer.cpp) the shop's server schemas.
// Internal to platform/db: callers use CDbConnection and CDbRecordset.
#pragma once
#include "platform/db/DbException.h"
#include "platform/db/DbPackedRows.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbStructureCalls.h"
#include "platform/db/DbTypes.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstring>
#include <functional>
#include <memory>

struct CDbColumnDef {
    QString name;
    QString declaredType;
    bool notNull = false;
    bool primaryKey = false;
    bool autoIncrement = false;
};

// The field information a record set or GetColumns reports for a column.
inline CDbFieldInfo FieldInfoOf(const CDbColumnDef& d)
{
    CDbFieldInfo f;
    f.name = d.name;
    f.declaredType = d.declaredType;
    f.kind = DbKindFromDeclaredType(d.declaredType, &f.size);
    f.required = d.notNull;
    f.primaryKey = d.primaryKey;
    f.autoIncrement = d.autoIncrement;
    return f;
}

struct CDbResult {
    QStringList columns;
    QStringList declaredTypes;          // per column, "" for expressions
    QVector<QVector<QVariant>> rows;    // the engine's values (integers, doubles, text, bytes, null)
    bool packRows = false;              // set before the run: the rows go to `packed` instead
    CDbPackedRows packed;
    // Set before the run (with packRows): each row goes to it as soon as it is read, `packed`
    // holding that row alone, so a large result is never held whole; columns are filled first.
    // It runs while the statement does and must not use the session.
    std::function<void(const CDbResult& result, CDbPackedRows::CCursor row)> eachRow;
    qint64 lastInsertId = -1;
    int changes = 0;
};

// How far the open transaction holds a file.
enum class EDbTxnState { None, Read, Write };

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
    // True while a transaction the engine ended is kept until it is rolled back (the server's
    // connection went with it); every statement is refused meanwhile.
    virtual bool TransactionLost() const { return false; }
    // The expression naming a row of `table` for the life of a record set.
    virtual QString RowKey(const QString& schema, const QString& table) = 0;
    // The table or view `name` of `schema` (compared case-blind) in its own spelling; "" when absent.
    virtual QString OwnTable(const QString& schema, const QString& name) = 0;
    virtual void* NativeHandle() = 0;

    // Transactions: `depth` is the session's depth before the call (0: the outermost Begin, 1:
    // the outermost Commit or Rollback). Nested levels are savepoints kdb_sp<n>.
    virtual void Begin(int depth)
    {
        Run(depth == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT kdb_sp%1").arg(depth), {}, nullptr);
    }
    virtual void Commit(int depth)
    {
        Run(depth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE kdb_sp%1").arg(depth - 1), {}, nullptr);
    }
    virtual void Rollback(int depth)
    {
        if (depth == 1) {
            Run(QStringLiteral("ROLLBACK"), {}, nullptr);
            return;
        }
        Run(QStringLiteral("ROLLBACK TO kdb_sp%1").arg(depth - 1), {}, nullptr);
        Run(QStringLiteral("RELEASE kdb_sp%1").arg(depth - 1), {}, nullptr);
    }
    // Files only. A transaction begins without a lock and takes each file's as it goes: a file it
    // writes takes the write lock with its first write, one it reads the read lock.
    //
    // How far the open transaction holds the file of `schema`.
    virtual EDbTxnState TxnState(const QString& schema)
    {
        Q_UNUSED(schema);
        return EDbTxnState::None;
    }
    // Inside a transaction: the write lock of the file of `schema` taken now, before anything of
    // it is read (a read lock is never raised to the write lock while another program writes: the
    // engine refuses that at once instead of waiting). Nothing when the transaction holds the file
    // already or may not write it; `tables` are tables of it. Waits for it as for any write.
    virtual void TakeWriteLock(const QString& schema, const QStringList& tables)
    {
        Q_UNUSED(schema);
        Q_UNUSED(tables);
    }
    // `e` as it reads when another program's lock on one of the files of `schemas` made it (the
    // files the transaction does not hold for writing are named); any other error as it is.
    virtual CDbException LockedError(const CDbException& e, const QStringList& schemas)
    {
        Q_UNUSED(schemas);
        return e;
    }
    // The schema of the session changed (a CREATE, DROP or ALTER ran): facts kept about tables go.
    virtual void SchemaChanged() {}
    // Settings the session was made for; a kept session whose key differs is not reused.
    virtual QString ConfigKey() const { return QString(); }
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

CDbBackend& DbBackend(EDbEngine engine = EDbEngine::File);

// Runs the statements of a new file's structure inside the existing file `path` that holds no
// table, under the engine's exclusive lock; false (nothing changed) when it held a table once
// the lock was taken. Throws CDbException (another program's lock held longer than a wait: 3260
// naming the file). DbSqlite.cpp.
bool DbFillEmptyFile(const QString& path, const QStringList& statements);
// The parts of a structure description as a new file runs them (DbSchemaParts.cpp).
QStringList DbFileSchemaStatements(const QVector<CDbSchemaPart>& parts);
CDbBackend& DbFileBackend();     // DbSqlite.cpp
CDbBackend& DbServerBackend();   // DbServer.cpp

// A new connection to the shop's server for `settings`, named `application` in the server's
// lists (pg_stat_activity): the sessions' and the claims' (DbServerClaims.cpp). Throws the
// refusal of a "Password" key, or 3151 with libpq's text. DbServer.cpp.
typedef struct pg_conn PGconn;
PGconn* DbServerConnect(const CDbServerSettings& settings, const QString& application);

class CDbSession;

// The structure calls (DbStructureCalls.h) of each engine: DbSqliteStructure.cpp and
// DbServerStructure.cpp; `db` is open on a database of that engine.
//
// What they share: statements in the engine's own words on the schema an open connection has
// (its file's "kdbN", or the role), and a change of that schema in one transaction.
struct CDbSchemaWork {
    explicit CDbSchemaWork(CDbConnection& db);
    CDbResult Query(const QString& sql, const QVariantList& values = {}) const;
    void Execute(const QString& sql, const QVariantList& values = {}) const;
    QString Qualified(const QString& name) const;   // "schema"."name"
    // Runs `work` in one transaction (a savepoint inside the caller's), rolled back when it
    // throws; the session forgets what it knew of the schema either way.
    void ChangeSchema(const std::function<void()>& work) const;

    CDbSession& session;
    const EDbEngine engine;
    const QString schema;
};
QVector<CDbTableStructure> DbFileReadStructure(CDbConnection& db);
void DbFileRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan);
QVector<CDbTableStructure> DbServerReadStructure(CDbConnection& db);
void DbServerRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan);
QStringList DbFileQuickCheck(CDbConnection& db);
void DbFileWriteCopy(CDbConnection& db, const QString& path);
