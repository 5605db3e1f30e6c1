// The engines behind platform/db. The layer above speaks portable SQL with schema-qualified table
// names; a back end runs it on one session connection per thread. SQLite (DbSqlite.cpp) holds
// the database files; the database server back end (DbServer.cpp) the shop's server schemas.
// Internal to platform/db: callers use CDbConnection and CDbRecordset.
#pragma once
#include "platform/db/DbException.h"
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

// One value of a packed row (below), pointing into the row's bytes.
struct CDbPackedRowValue {
    enum Tag : char { Null, Integer, Real, Text, Blob };
    Tag tag = Null;
    qint64 i = 0;
    double d = 0;
    const char* bytes = nullptr;
    int size = 0;
};

// Rows kept compact, for record sets that hold many of them: each value is a tag byte followed
// by 8 bytes (integer, double) or a 4-byte length and the bytes (text as UTF-8, blobs).
class CDbPackedRows {
public:
    using Tag = CDbPackedRowValue::Tag;
    static constexpr Tag Null = CDbPackedRowValue::Null;
    static constexpr Tag Integer = CDbPackedRowValue::Integer;
    static constexpr Tag Real = CDbPackedRowValue::Real;
    static constexpr Tag Text = CDbPackedRowValue::Text;
    static constexpr Tag Blob = CDbPackedRowValue::Blob;
    using CValue = CDbPackedRowValue;
    // Reads one row's values in column order.
    class CCursor {
    public:
        explicit CCursor(const char* p) : m_p(p) {}
        CValue Next()
        {
            CValue v;
            v.tag = Tag(*m_p++);
            switch (v.tag) {
            case Integer: memcpy(&v.i, m_p, 8); m_p += 8; break;
            case Real: memcpy(&v.d, m_p, 8); m_p += 8; break;
            case Text:
            case Blob:
                memcpy(&v.size, m_p, 4);
                v.bytes = m_p + 4;
                m_p += 4 + v.size;
                break;
            case Null: break;
            }
            return v;
        }

    private:
        const char* m_p;
    };

    int Count() const { return int(m_offsets.size()); }
    bool IsEmpty() const { return m_offsets.isEmpty(); }
    void Clear()
    {
        m_data.clear();
        m_offsets.clear();
    }
    CCursor Row(int row) const { return CCursor(m_data.constData() + m_offsets[row]); }
    void Remove(int row) { m_offsets.remove(row); }   // its bytes stay until Clear

    void BeginRow() { m_offsets.append(m_data.size()); }
    void AddNull() { *Grow(1) = char(Null); }
    void AddInteger(qint64 v) { AddFixed(Integer, &v); }
    void AddReal(double v) { AddFixed(Real, &v); }
    void AddBytes(Tag tag, const char* p, int size)
    {
        char* out = Grow(5 + qsizetype(size));
        *out = char(tag);
        memcpy(out + 1, &size, 4);
        if (size > 0)
            memcpy(out + 5, p, size_t(size));
    }

private:
    void AddFixed(Tag tag, const void* p)
    {
        char* out = Grow(9);
        *out = char(tag);
        memcpy(out + 1, p, 8);
    }
    // Room for `n` more bytes at the end; the buffer doubles, so adding stays cheap.
    char* Grow(qsizetype n)
    {
        const qsizetype at = m_data.size();
        if (at + n > m_data.capacity())
            m_data.reserve(qMax<qsizetype>(2 * m_data.capacity(), qMax<qsizetype>(at + n, 4096)));
        m_data.resize(at + n);
        return m_data.data() + at;
    }

    QByteArray m_data;
    QVector<qsizetype> m_offsets;
};

struct CDbResult {
    QStringList columns;
    QStringList declaredTypes;          // per column, "" for expressions
    QVector<QVector<QVariant>> rows;    // the engine's values (integers, doubles, text, bytes, null)
    bool packRows = false;              // set before the run: the rows go to `packed` instead
    CDbPackedRows packed;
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
    // The expression naming a row of `table` for the life of a record set.
    virtual QString RowKey(const QString& schema, const QString& table) = 0;
    // The table or view `name` of `schema` (compared case-blind) in its own spelling; "" when absent.
    virtual QString OwnTable(const QString& schema, const QString& name) = 0;
    virtual void* NativeHandle() = 0;

    // Transactions: `depth` is the session's depth before the call (0: the outermost Begin, 1:
    // the outermost Commit or Rollback). Nested levels are savepoints kdb_sp<n>.
    virtual void Begin(int depth)
    {
        Run(depth == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT kdb_sp%1").arg(depth), {}, nullptr);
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
CDbBackend& DbFileBackend();     // DbSqlite.cpp
CDbBackend& DbServerBackend();   // DbServer.cpp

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
