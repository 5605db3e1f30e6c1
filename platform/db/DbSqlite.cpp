// The SQLite back end, through QtSql's QSQLITE driver. The raw sqlite3 handle is used only where
// QtSql has no call for it: extended result codes, declared column types, the read-only test of
// a statement, the transaction state and statement completeness.
#include "platform/db/DbBackend.h"
#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryFile>
#include <QUrl>
#include <sqlite3.h>

namespace {

const char* const kDriver = "QSQLITE";
// Several seconds, so a workstation's short write does not fail another's.
const char* const kConnectOptions = "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI";

QAtomicInt g_connectionNumber;

QString NewConnectionName(const char* kind)
{
    return QStringLiteral("kestrin-%1-%2").arg(QLatin1String(kind)).arg(g_connectionNumber.fetchAndAddRelaxed(1));
}

QString QuoteName(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The DAO number for an engine error, or the engine's own code.
int MapEngineCode(int ext, const QString& text)
{
    const int primary = ext & 0xFF;
    switch (ext) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return CDbException::DuplicateKey;
    case SQLITE_CONSTRAINT_NOTNULL:
        return CDbException::FieldRequired;
    default:
        break;
    }
    switch (primary) {
    case SQLITE_CONSTRAINT:
        if (text.contains(QLatin1String("UNIQUE constraint failed")))
            return CDbException::DuplicateKey;
        if (text.contains(QLatin1String("NOT NULL constraint failed")))
            return CDbException::FieldRequired;
        break;
    case SQLITE_CANTOPEN:
        return CDbException::FileNotFound;
    case SQLITE_NOTADB:
        return CDbException::NotADatabase;
    case SQLITE_READONLY:
        return CDbException::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CDbException::Locked;
    default:
        break;
    }
    if (text.startsWith(QLatin1String("no such table")))
        return CDbException::TableNotFound;
    if (text.startsWith(QLatin1String("no such column")))
        return CDbException::ItemNotFound;
    return ext;
}

CDbException MakeError(const QSqlError& e)
{
    bool ok = false;
    const int native = e.nativeErrorCode().toInt(&ok);
    QString text = e.databaseText().isEmpty() ? e.driverText() : e.databaseText();
    if (text.isEmpty())
        text = QStringLiteral("database error");
    int code;
    if (ok && native != 0) {
        code = MapEngineCode(native, text);
    } else if (e.driverText().contains(QLatin1String("Parameter count mismatch"))) {
        code = 3061;   // too few (or many) parameters
    } else {
        code = CDbException::InvalidOperation;
    }
    CDbException ex(code, text);
    ex.SetEngineCode(ok ? native : 0);
    return ex;
}

sqlite3* HandleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

sqlite3_stmt* StatementOf(const QSqlQuery& q)
{
    const QVariant v = q.result() ? q.result()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3_stmt*") == 0)
        return *static_cast<sqlite3_stmt* const*>(v.constData());
    return nullptr;
}

void OpenDatabase(QSqlDatabase& db, const QString& path)
{
    db.setDatabaseName(path);
    db.setConnectOptions(QLatin1String(kConnectOptions));
    if (!db.open())
        throw MakeError(db.lastError());
    if (sqlite3* h = HandleOf(db))
        sqlite3_extended_result_codes(h, 1);
}

void RunOn(QSqlDatabase& db, const QString& sql, const QVariantList& values, CDbResult* result)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw MakeError(q.lastError());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw MakeError(q.lastError());
    if (result) {
        *result = CDbResult();
        if (q.isSelect()) {
            const QSqlRecord rec = q.record();
            sqlite3_stmt* stmt = StatementOf(q);
            for (int i = 0; i < rec.count(); ++i) {
                result->columns.append(rec.fieldName(i));
                const char* decl = stmt ? sqlite3_column_decltype(stmt, i) : nullptr;
                result->declaredTypes.append(decl ? QString::fromUtf8(decl) : QString());
            }
            const int n = rec.count();
            while (q.next()) {
                QVector<QVariant> row(n);
                for (int i = 0; i < n; ++i)
                    row[i] = q.value(i);
                result->rows.append(row);
            }
            if (q.lastError().isValid())
                throw MakeError(q.lastError());
        }
        // The engine's counters are per connection: a statement that writes nothing reports none.
        sqlite3_stmt* stmt = StatementOf(q);
        const bool writes = stmt && !sqlite3_stmt_readonly(stmt);
        result->changes = writes ? q.numRowsAffected() : 0;
        const QVariant id = writes && result->changes > 0 ? q.lastInsertId() : QVariant();
        result->lastInsertId = id.isValid() ? id.toLongLong() : -1;
    }
    q.finish();
}

class CSqliteSession : public CDbBackendSession {
public:
    CSqliteSession()
    {
        // The session's main database is a real (empty) file: only then does SQLite commit a
        // transaction over several attached files atomically.
        QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/kestrin-session-XXXXXX.db"));
        tmp.setAutoRemove(false);
        if (!tmp.open())
            throw CDbException(CDbException::FileNotFound, QStringLiteral("cannot create the session file in %1").arg(QDir::tempPath()));
        m_mainPath = tmp.fileName();
        tmp.close();   // SQLite's own locks must not share a descriptor with Qt's
        m_name = NewConnectionName("session");
        m_db = QSqlDatabase::addDatabase(QLatin1String(kDriver), m_name);
        try {
            OpenDatabase(m_db, m_mainPath);
        } catch (...) {
            Cleanup();
            throw;
        }
    }

    ~CSqliteSession() override { Cleanup(); }

    void Attach(const QString& schema, const QString& path, bool readOnly) override
    {
        const QFileInfo fi(path);
        if (!fi.exists() || fi.isDir())
            throw CDbException(CDbException::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
        const QString uri = QStringLiteral("file://")
                            + QString::fromLatin1(QUrl::toPercentEncoding(fi.absoluteFilePath(), "/"))
                            + (readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"));
        RunOn(m_db, QStringLiteral("ATTACH DATABASE ? AS ") + QuoteName(schema), {uri}, nullptr);
        try {
            // Read the file once: a file that is not a database fails here, not at first use.
            CDbResult r;
            RunOn(m_db, QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(QuoteName(schema)), {}, &r);
            if (!readOnly) {
                RunOn(m_db, QStringLiteral("PRAGMA %1.journal_mode").arg(QuoteName(schema)), {}, &r);
                if (!r.rows.isEmpty() && r.rows[0].value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
                    RunOn(m_db, QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(QuoteName(schema)), {}, &r);
            }
        } catch (...) {
            try {
                Detach(schema);
            } catch (...) {
            }
            throw;
        }
    }

    void Detach(const QString& schema) override
    {
        RunOn(m_db, QStringLiteral("DETACH DATABASE ") + QuoteName(schema), {}, nullptr);
    }

    void Run(const QString& sql, const QVariantList& values, CDbResult* result) override
    {
        RunOn(m_db, sql, values, result);
    }

    QVector<CDbColumnDef> Columns(const QString& schema, const QString& table) override
    {
        CDbResult r;
        RunOn(m_db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?, ?) ORDER BY cid"),
              {table, schema}, &r);
        QVector<CDbColumnDef> cols;
        for (const auto& row : r.rows) {
            CDbColumnDef c;
            c.name = row.value(0).toString();
            c.declaredType = row.value(1).toString();
            c.notNull = row.value(2).toLongLong() != 0;
            c.primaryKey = row.value(3).toLongLong() != 0;
            cols.append(c);
        }
        return cols;
    }

    QStringList Tables(const QString& schema) override
    {
        CDbResult r;
        RunOn(m_db,
              QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")
                  .arg(QuoteName(schema)),
              {}, &r);
        QStringList names;
        for (const auto& row : r.rows)
            names.append(row.value(0).toString());
        return names;
    }

    bool IsReadOnlyStatement(const QString& sql) override
    {
        sqlite3* h = HandleOf(m_db);
        if (!h)
            return false;
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
            sqlite3_finalize(stmt);
            return true;   // the run reports the error
        }
        const bool ro = sqlite3_stmt_readonly(stmt) != 0;
        sqlite3_finalize(stmt);
        return ro;
    }

    bool InTransaction() override
    {
        sqlite3* h = HandleOf(m_db);
        return h && sqlite3_get_autocommit(h) == 0;
    }

    QString RowKey() const override { return QStringLiteral("rowid"); }

    void* NativeHandle() override { return HandleOf(m_db); }

private:
    void Cleanup()
    {
        if (m_db.isValid())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        if (!m_mainPath.isEmpty()) {
            QFile::remove(m_mainPath);
            QFile::remove(m_mainPath + QStringLiteral("-journal"));
        }
    }

    QString m_name;
    QString m_mainPath;
    QSqlDatabase m_db;
};

class CSqliteBackend : public CDbBackend {
public:
    std::unique_ptr<CDbBackendSession> NewSession() override { return std::make_unique<CSqliteSession>(); }

    void CreateDatabase(const QString& path, const QStringList& statements) override
    {
        const QFileInfo fi(path);
        if (fi.exists())
            throw CDbException(CDbException::DatabaseExists, QStringLiteral("Database '%1' already exists.").arg(path));
        if (!fi.absoluteDir().exists())
            throw CDbException(CDbException::InvalidPath, QStringLiteral("'%1' is not a valid path.").arg(fi.absolutePath()));
        const QString name = NewConnectionName("create");
        bool failed = false;
        CDbException error(0, QString());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), name);
            try {
                OpenDatabase(db, fi.absoluteFilePath());
                RunOn(db, QStringLiteral("BEGIN IMMEDIATE"), {}, nullptr);
                try {
                    for (const QString& s : statements)
                        RunOn(db, s, {}, nullptr);
                    RunOn(db, QStringLiteral("COMMIT"), {}, nullptr);
                } catch (...) {
                    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                    throw;
                }
            } catch (const CDbException& e) {
                failed = true;
                error = e;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (failed) {
            QFile::remove(fi.absoluteFilePath());
            QFile::remove(fi.absoluteFilePath() + QStringLiteral("-journal"));
            throw error;
        }
    }

    bool IsCompleteStatement(const QString& text) const override
    {
        return sqlite3_complete(text.toUtf8().constData()) != 0;
    }
};

} // namespace

CDbBackend& DbBackend()
{
    static CSqliteBackend backend;
    return backend;
}
