// The SQLite back end. QtSql's QSQLITE driver opens the connection; statements run on its raw
// sqlite3 handle, prepared once per session and kept in a cache, because preparing a statement
// costs more than running the small ones the record sets run per row. The handle also gives
// extended result codes, declared column types, the read-only test of a statement, the
// transaction state, statement completeness and the busy handler.
#include "platform/db/DbBackend.h"
#include "platform/db/DbCaseFold.h"
#include "platform/db/DbEngineOpen.h"
#include "platform/db/DbLockWait.h"
#include "platform/db/DbSessionFiles.h"
#include "platform/db/DbSqlText.h"
#include "platform/db/DbStatementWatch.h"
#include "platform/db/DbTempFiles.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QTime>
#include <QUrl>
#include <QVarLengthArray>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const char* const kDriver = "QSQLITE";
const char* const kConnectOptions = "QSQLITE_OPEN_URI";
// Statements kept prepared per session; the least recently used one goes first.
const int kStatementCacheSize = 200;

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

// A file's URI for the engine, opened in `mode` ("ro", "rw").
QString FileUri(const QString& absolutePath, const char* mode)
{
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, "/"))
           + QStringLiteral("?mode=") + QLatin1String(mode);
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
    const int code = ok && native != 0 ? MapEngineCode(native, text) : int(CDbException::InvalidOperation);
    CDbException ex(code, text);
    ex.SetEngineCode(ok ? native : 0);
    return ex;
}

// The attached files of the session that the process may not write. Those the engine opened
// read-only and the process may not write (the file or its disk refuses it); when there is none,
// every file the engine holds read-only. With `folders`, those whose folder takes no new file,
// where the engine makes each write's journal. The main database (the session file, read-only by
// design) and the temporary one are not the user's files.
QStringList ReadOnlyFiles(sqlite3* h, bool folders = false)
{
    QStringList refused, readOnly;
    for (int i = 2; const char* schema = sqlite3_db_name(h, i); ++i) {
        const char* file = sqlite3_db_filename(h, schema);
        if (!file || !*file)
            continue;
        const QString path = QDir::toNativeSeparators(QString::fromUtf8(file));
        if (folders) {
            const QByteArray folder = QFile::encodeName(QFileInfo(QString::fromUtf8(file)).absolutePath());
            if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
                refused << path;
            continue;
        }
        if (sqlite3_db_readonly(h, schema) != 1)
            continue;
        readOnly << path;
        if (::faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0)
            refused << path;
    }
    return refused.isEmpty() ? readOnly : refused;
}

// The database a file of the engine belongs to: its journal or log beside it names it.
QString DatabaseOfJournal(const QString& path)
{
    for (const char* end : {"-journal", "-wal", "-shm"})
        if (path.endsWith(QLatin1String(end)))
            return path.chopped(int(std::strlen(end)));
    return path;
}

// The engine's last error on `h`. A write into a file that is read-only, or whose folder takes no
// journal, names the file.
CDbException EngineError(sqlite3* h, int rc)
{
    const int ext = h ? sqlite3_extended_errcode(h) : rc;
    QString text = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (text.isEmpty())
        text = QStringLiteral("database error");
    if (h && ext == SQLITE_READONLY_DIRECTORY) {
        const QStringList files = ReadOnlyFiles(h, true);
        if (!files.isEmpty())
            text = FormatStr(61003, files.join(QStringLiteral(", ")), text);
    } else if (h && (ext & 0xFF) == SQLITE_READONLY) {
        const QStringList files = ReadOnlyFiles(h);
        if (!files.isEmpty())
            text = FormatStr(60894, files.join(QStringLiteral(", ")), text);
    }
    // A write the system refused (a full disk, a quota): the file and the system's reason, where
    // the engine says only "database or disk is full" or "disk I/O error".
    const CDbRefusedWrite refused = DbTakeRefusedWrite();
    if (refused.error != 0 && ((ext & 0xFF) == SQLITE_FULL || ext == SQLITE_IOERR_WRITE)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(refused.error));
        if (refused.temporary)
            text = FormatStr(61501, QDir::toNativeSeparators(refused.path), reason);
        else if (!refused.path.isEmpty())
            text = FormatStr(61500, QDir::toNativeSeparators(DatabaseOfJournal(refused.path)), reason);
    }
    CDbException ex(MapEngineCode(ext, text), text);
    ex.SetEngineCode(ext);
    return ex;
}

// A file the engine's own open refused when it attached `path` (DbEngineOpen.h), named as
// CheckRegularFile names one: the database by the caller's name (the engine names a link's
// target), a journal beside it by its own.
CDbException EngineRefusal(const QString& refused, const QString& path)
{
    const bool beside = refused.endsWith(QLatin1String("-journal")) || refused.endsWith(QLatin1String("-wal"));
    return CDbException(CDbException::NotADatabase, FormatStr(61008, QDir::toNativeSeparators(beside ? refused : path)));
}

bool IsBusy(const CDbException& e)
{
    return (e.EngineCode() & 0xFF) == SQLITE_BUSY;
}

// Another program's lock on one of `files` made `e`: the program's own words, naming them.
CDbException LockedByAnother(const CDbException& e, const QStringList& files)
{
    CDbException ex(CDbException::Locked, files.isEmpty() ? _str(61063) : FormatStr(61053, files.join(QStringLiteral(", "))));
    ex.SetEngineCode(e.EngineCode());
    return ex;
}

sqlite3* HandleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

// Set when the busy handler let a statement wait: a step that then succeeds took the lock it
// waited for.
thread_local bool t_waited = false;

// SQLite's own busy wait backs off to polls 100 ms apart, so a process that writes in a tight
// loop takes the lock again and again while another sleeps, until the other's time is up.
// Short random waits give every waiting connection its chance; the budget is the same. Once a
// wait has run out, the thread's later ones are short until a write finds the file free
// (DbLockWait.h).
int FairBusyHandler(void*, int count)
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point started;
    thread_local int allowed = 0;
    thread_local std::minstd_rand random(
        unsigned(std::hash<std::thread::id>()(std::this_thread::get_id()) ^ unsigned(Clock::now().time_since_epoch().count())));
    const Clock::time_point now = Clock::now();
    if (count == 0) {
        started = now;   // a new wait (one thread waits on one connection at a time)
        allowed = DbLockWaitAllowedMs();
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
    if (waited >= allowed) {
        DbLockWaitRanOut();
        return 0;
    }
    const long long pause = std::min<long long>(1 + long(random() % 5), allowed - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    t_waited = true;
    return 1;
}

// Set by the engine as a transaction that writes an attached file is about to commit; the
// statement that commits it then found the lock free (DbLockWait.h) once it succeeds. A write of
// the temporary database alone takes no lock.
thread_local bool t_fileCommit = false;

int NoteFileCommit(void* handle)
{
    sqlite3* h = static_cast<sqlite3*>(handle);
    for (int i = 2; const char* schema = sqlite3_db_name(h, i); ++i)
        if (sqlite3_txn_state(h, schema) == SQLITE_TXN_WRITE)
            t_fileCommit = true;
    return 0;
}

void OpenDatabase(QSqlDatabase& db, const QString& path)
{
    DbInstallTempFiles();
    db.setDatabaseName(path);
    db.setConnectOptions(QLatin1String(kConnectOptions));
    if (!db.open())
        throw MakeError(db.lastError());
    sqlite3* h = HandleOf(db);
    if (!h)
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("The SQLite driver gives no engine handle."));
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_handler(h, &FairBusyHandler, nullptr);
    sqlite3_commit_hook(h, &NoteFileCommit, h);
    DbRegisterCaseFold(h);
}

// True when only blanks, comments and ';' follow a prepared statement.
bool OnlyBlanks(const char* p, const char* end)
{
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
            ++p;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            const char* close = p + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/'))
                ++close;
            p = close + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Prepares one statement; null for a text without one.
sqlite3_stmt* Prepare(sqlite3* h, const QString& sql, bool persistent)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(h, text.constData(), int(text.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw EngineError(h, rc);
    }
    if (tail && !OnlyBlanks(tail, text.constData() + text.size())) {
        sqlite3_finalize(stmt);
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("Only one statement can be run at a time."));
    }
    return stmt;
}

// Binds the values as QtSql's driver did: integers, doubles, text, bytes, null; other types as text.
// Text is handed over as UTF-8 kept alive in `keep` until the statement is reset.
using CKeptTexts = QVarLengthArray<QByteArray, 32>;

void Bind(sqlite3* h, sqlite3_stmt* stmt, const QVariantList& values, CKeptTexts* keep)
{
    if (sqlite3_bind_parameter_count(stmt) != values.size())
        throw CDbException(CDbException::ParameterCount, QStringLiteral("Parameter count mismatch"));
    keep->reserve(values.size());   // the texts must not move while bound
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        const int at = i + 1;
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                const QByteArray* b = static_cast<const QByteArray*>(v.constData());
                rc = sqlite3_bind_blob64(stmt, at, b->constData(), sqlite3_uint64(b->size()), SQLITE_STATIC);
                break;
            }
            case QMetaType::Bool: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
            case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
                break;
            case QMetaType::Double: case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, at, v.toDouble());
                break;
            case QMetaType::QDateTime:
                keep->push_back(DbDateTimeText(v.toDateTime()).toUtf8());
                rc = sqlite3_bind_text64(stmt, at, keep->back().constData(), keep->back().size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case QMetaType::QTime:
                keep->push_back(v.toTime().toString(QStringLiteral("HH:mm:ss")).toUtf8());
                rc = sqlite3_bind_text64(stmt, at, keep->back().constData(), keep->back().size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case QMetaType::QString:
                keep->push_back(static_cast<const QString*>(v.constData())->toUtf8());
                rc = sqlite3_bind_text64(stmt, at, keep->back().constData(), keep->back().size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            default:
                keep->push_back(v.toString().toUtf8());
                rc = sqlite3_bind_text64(stmt, at, keep->back().constData(), keep->back().size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK)
            throw EngineError(h, rc);
    }
}

inline QVariant ColumnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt, i)));
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(stmt, i)));
    }
    }
}

// Runs a prepared statement to its end (without `result`: to its first row) and resets it, so
// no statement stays open between calls.
void Execute(sqlite3* h, sqlite3_stmt* stmt, const QVariantList& values, CDbResult* result)
{
    struct CResetGuard {
        sqlite3_stmt* s;
        ~CResetGuard()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } guard{stmt};
    CKeptTexts keep;
    Bind(h, stmt, values, &keep);
    const bool pack = result && (result->packRows || result->eachRow);
    if (result) {
        auto eachRow = std::move(result->eachRow);
        *result = CDbResult();
        result->packRows = pack;
        result->eachRow = std::move(eachRow);
    }
    bool first = true;
    int n = 0;
    // A watched statement counts its rows against the watch's limit.
    CDbStatementWatch* watch = result ? DbCurrentStatementWatch() : nullptr;
    t_fileCommit = false;
    for (;;) {
        t_waited = false;
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw EngineError(h, rc);
        if (t_waited)
            DbLockWaitTookLock();   // other programs write in turns: the short waits are whole
        if (rc == SQLITE_DONE && t_fileCommit) {
            t_fileCommit = false;
            DbLockWaitFoundFree();   // it wrote a file and committed: no other program holds it
        }
        if (!result)
            break;
        if (first) {
            // Read after the first step: a statement prepared again for a changed schema may
            // have other columns.
            first = false;
            n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                result->columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
                const char* decl = sqlite3_column_decltype(stmt, i);
                result->declaredTypes.append(decl ? QString::fromUtf8(decl) : QString());
            }
        }
        if (rc == SQLITE_DONE)
            break;
        if (pack) {
            CDbPackedRows& out = result->packed;
            const qint64 before = out.Size();
            out.BeginRow();
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: out.AddInteger(sqlite3_column_int64(stmt, i)); break;
                case SQLITE_FLOAT: out.AddReal(sqlite3_column_double(stmt, i)); break;
                case SQLITE_NULL: out.AddNull(); break;
                case SQLITE_BLOB: {
                    const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                    out.AddBytes(CDbPackedRows::Blob, p, sqlite3_column_bytes(stmt, i));
                    break;
                }
                default: {
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    out.AddBytes(CDbPackedRows::Text, p, sqlite3_column_bytes(stmt, i));
                    break;
                }
                }
            }
            if (watch)
                watch->CountRow(out.Size() - before);
            if (result->eachRow) {
                result->eachRow(*result, out.Row(0));
                out.Reuse();
            }
            continue;
        }
        QVector<QVariant> row(n);
        qint64 bytes = 0;
        for (int i = 0; i < n; ++i) {
            row[i] = ColumnValue(stmt, i);
            bytes += 16 + sqlite3_column_bytes(stmt, i);
        }
        if (watch)
            watch->CountRow(bytes);
        result->rows.append(std::move(row));
    }
    if (result) {
        // The engine's counters are per connection: a statement that writes nothing reports none.
        const bool writes = !sqlite3_stmt_readonly(stmt);
        result->changes = writes ? sqlite3_changes(h) : 0;
        const qint64 id = writes && result->changes > 0 ? sqlite3_last_insert_rowid(h) : 0;
        result->lastInsertId = id != 0 ? id : -1;
    }
}

// Runs a statement once without keeping it.
void RunOnce(sqlite3* h, const QString& sql, const QVariantList& values, CDbResult* result)
{
    DbRefuseInsideWatch();
    sqlite3_stmt* stmt = Prepare(h, sql, false);
    if (!stmt)
        return;
    struct CFinalize {
        sqlite3_stmt* s;
        ~CFinalize() { sqlite3_finalize(s); }
    } fin{stmt};
    Execute(h, stmt, values, result);
}

// A file an older build of the program wrote may hold its case-blind indexes in an order of its
// own (see DbCaseFold.h); they are built again in SQLite's order, once, in one transaction with
// the mark that they are. A file that cannot be written is left as it is, and so is one another
// connection holds at this moment (a reader in another program keeps the commit from taking the
// file): the repair does not wait for it, the file opens as it is, and a later opening for
// writing mends it.
void RestoreIndexOrder(sqlite3* h, const QString& schema)
{
    const QString s = QuoteName(schema);
    CDbResult r;
    RunOnce(h, QStringLiteral("PRAGMA %1.user_version").arg(s), {}, &r);
    if (r.rows.value(0).value(0).toLongLong() >= kDbIndexOrderVersion || sqlite3_db_readonly(h, schema.toUtf8().constData()) == 1)
        return;
    RunOnce(h,
            QStringLiteral("SELECT DISTINCT m.tbl_name FROM %1.sqlite_master AS m, pragma_index_xinfo(m.name, ?) AS x "
                           "WHERE m.type = 'index' AND x.key = 1 AND x.coll = 'NOCASE' COLLATE NOCASE ORDER BY 1")
                .arg(s),
            {schema}, &r);
    if (r.rows.isEmpty())
        return;   // nothing to order; the mark waits for a case-blind index
    // No waiting on other connections while the repair runs; the handler is back afterwards.
    sqlite3_busy_handler(h, nullptr, nullptr);
    struct CRestoreBusyHandler {
        sqlite3* h;
        ~CRestoreBusyHandler() { sqlite3_busy_handler(h, &FairBusyHandler, nullptr); }
    } restore{h};
    try {
        RunOnce(h, QStringLiteral("BEGIN"), {}, nullptr);
        // The mark first: the write lock is taken before anything is read.
        RunOnce(h, QStringLiteral("PRAGMA %1.user_version = %2").arg(s).arg(kDbIndexOrderVersion), {}, nullptr);
        for (const auto& row : r.rows)
            RunOnce(h, QStringLiteral("REINDEX %1.%2").arg(s, QuoteName(row.value(0).toString())), {}, nullptr);
        RunOnce(h, QStringLiteral("COMMIT"), {}, nullptr);
    } catch (const CDbException& e) {
        if (sqlite3_get_autocommit(h) == 0)
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);   // the first error is the one reported
        // Held by another connection: nothing to report, the file is mended at a later opening.
        if (e.Code() != CDbException::Locked)
            throw;
    } catch (...) {
        if (sqlite3_get_autocommit(h) == 0)
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The session's prepared statements by their text.
class CStatementCache {
public:
    ~CStatementCache() { Clear(); }

    void SetHandle(sqlite3* h) { m_h = h; }

    // A prepared statement for `sql` (null for a blank text); give it back with Release. A text
    // whose statement is running (a nested call) gets a statement of its own.
    sqlite3_stmt* Acquire(const QString& sql, bool* cached)
    {
        // The same text as last time (a kept copy holds its characters: same address, same text).
        if (!sql.isEmpty() && sql.constData() == m_lastSql.constData() && sql.size() == m_lastSql.size()
            && m_last != m_entries.end() && !m_last->running) {
            m_last->running = true;
            m_last->used = ++m_clock;
            *cached = true;
            return m_last->stmt;
        }
        auto it = m_entries.find(sql);
        if (it != m_entries.end()) {
            m_lastSql = DbKeptText(sql);   // never a module's literal: it may be gone by the next call
            m_last = it;
        }
        if (it != m_entries.end() && !it->running) {
            it->running = true;
            it->used = ++m_clock;
            *cached = true;
            return it->stmt;
        }
        const bool keep = it == m_entries.end();
        sqlite3_stmt* stmt = Prepare(m_h, sql, keep);
        if (!stmt || !keep) {
            *cached = false;
            return stmt;
        }
        if (m_entries.size() >= kStatementCacheSize)
            EvictOldest();
        m_entries.insert(DbKeptText(sql), CEntry{stmt, ++m_clock, true});
        ForgetLast();
        *cached = true;
        return stmt;
    }

    void Release(const QString& sql, sqlite3_stmt* stmt, bool cached)
    {
        if (!cached) {
            sqlite3_finalize(stmt);
            return;
        }
        if (m_last != m_entries.end() && m_last->stmt == stmt) {
            m_last->running = false;
            return;
        }
        auto it = m_entries.find(sql);
        if (it != m_entries.end() && it->stmt == stmt)
            it->running = false;
    }

    // Finalizes every statement not running (all of them outside a statement's run).
    void Clear()
    {
        ForgetLast();
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->running) {
                ++it;
                continue;
            }
            sqlite3_finalize(it->stmt);
            it = m_entries.erase(it);
        }
    }

private:
    struct CEntry {
        sqlite3_stmt* stmt;
        quint64 used;
        bool running;
    };

    void EvictOldest()
    {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (!it->running && (oldest == m_entries.end() || it->used < oldest->used))
                oldest = it;
        if (oldest != m_entries.end()) {
            ForgetLast();
            sqlite3_finalize(oldest->stmt);
            m_entries.erase(oldest);
        }
    }

    void ForgetLast()
    {
        m_lastSql.clear();
        m_last = m_entries.end();
    }

    sqlite3* m_h = nullptr;
    QHash<QString, CEntry> m_entries;
    quint64 m_clock = 0;
    QString m_lastSql;                                  // the text found last and its entry
    QHash<QString, CEntry>::iterator m_last = m_entries.end();
};

class CSqliteSession : public CDbBackendSession {
public:
    // The engine connection is made with the first file attached, beside it (DbSessionFiles.h).
    CSqliteSession() : m_name(NewConnectionName("session")) {}

    ~CSqliteSession() override { Cleanup(); }

    void Attach(const QString& schema, const QString& path, bool readOnly) override
    {
        DbRefuseInsideWatch();
        const QFileInfo fi(path);
        if (!fi.exists() || fi.isDir())
            throw DbFileNotFound(path);
        // The engine would wait for ever on a named pipe, and take a device (a link to /dev/zero)
        // for a database without tables: only a regular file is opened, whatever its length.
        QString refusal;
        if (!CheckRegularFile(path, &refusal, -1))
            throw CDbException(CDbException::NotADatabase, refusal);
        Connect(fi.absolutePath());
        m_statements.Clear();   // kept statements are prepared again against the new set of files
        DbTakeEngineRefusal();
        try {
            RunOnce(m_h, QStringLiteral("ATTACH DATABASE ? AS ") + QuoteName(schema),
                    {FileUri(fi.absoluteFilePath(), readOnly ? "ro" : "rw")}, nullptr);
        } catch (const CDbException& e) {
            RethrowAttachFailure(e, DbTakeEngineRefusal(), path);
        }
        try {
            // Read the file once: a file that is not a database fails here, not at first use. One
            // of its tables is kept for taking its write lock (TakeWriteLock).
            CDbResult r;
            RunOnce(m_h,
                    QStringLiteral("SELECT count(*), (SELECT name FROM %1.sqlite_master WHERE type = 'table' AND name NOT "
                                   "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid LIMIT 1) FROM %1.sqlite_master")
                        .arg(QuoteName(schema)),
                    {}, &r);
            m_aTable.insert(schema, r.rows.value(0).value(1).toString());
            if (!readOnly) {
                RunOnce(m_h, QStringLiteral("PRAGMA %1.journal_mode").arg(QuoteName(schema)), {}, &r);
                if (!r.rows.isEmpty() && r.rows[0].value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
                    RunOnce(m_h, QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(QuoteName(schema)), {}, &r);
                RestoreIndexOrder(m_h, schema);
            }
        } catch (const CDbException& e) {
            const QString refused = DbTakeEngineRefusal();
            DetachAfterFailure(schema);
            RethrowAttachFailure(e, refused, path);
        } catch (...) {
            DetachAfterFailure(schema);
            throw;
        }
    }

    // Inside the handler of `e`, the failure to attach `path`. What was put under the name since the
    // check (or under its journal's) is judged by the engine's open itself (`refused`), and named
    // as the check names it; another program's lock that keeps the file's first reads out, and a
    // file that holds no database, are said in the program's words, naming the file.
    [[noreturn]] static void RethrowAttachFailure(const CDbException& e, const QString& refused, const QString& path)
    {
        if (!refused.isEmpty())
            throw EngineRefusal(refused, path);
        if (IsBusy(e))
            throw LockedByAnother(e, {QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())});
        if ((e.EngineCode() & 0xFF) == SQLITE_NOTADB) {
            CDbException named = DbNotADatabase(path);
            named.SetEngineCode(e.EngineCode());
            throw named;
        }
        throw;
    }

    void DetachAfterFailure(const QString& schema)
    {
        try {
            Detach(schema);
        } catch (...) {
            // The attachment's own failure is rethrown; a detach that fails too adds nothing.
        }
    }

    void Detach(const QString& schema) override
    {
        DbRefuseInsideWatch();
        Connect(QString());
        m_statements.Clear();   // a kept statement on the file would keep it from being detached
        RunOnce(m_h, QStringLiteral("DETACH DATABASE ") + QuoteName(schema), {}, nullptr);
        m_aTable.remove(schema);
    }

    void Commit(int depth) override
    {
        try {
            CDbBackendSession::Commit(depth);
        } catch (const CDbException& e) {
            throw LockedError(e, {});   // the files it writes wait for their readers to go
        }
    }

    EDbTxnState TxnState(const QString& schema) override
    {
        if (!m_h)
            return EDbTxnState::None;
        switch (sqlite3_txn_state(m_h, schema.toUtf8().constData())) {
        case SQLITE_TXN_READ:
            return EDbTxnState::Read;
        case SQLITE_TXN_WRITE:
            return EDbTxnState::Write;
        default:
            return EDbTxnState::None;
        }
    }

    void TakeWriteLock(const QString& schema, const QStringList& tables) override
    {
        if (!m_h || sqlite3_get_autocommit(m_h) != 0 || TxnState(schema) != EDbTxnState::None)
            return;
        const QByteArray name = schema.toUtf8();
        if (sqlite3_db_readonly(m_h, name.constData()) != 0)
            return;
        // A statement that deletes nothing takes the write lock as any write does, waiting for it
        // (a view cannot take it: a table of the file does).
        QStringList candidates = tables;
        candidates << m_aTable.value(schema);
        for (const QString& table : std::as_const(candidates)) {
            if (table.isEmpty()
                || sqlite3_table_column_metadata(m_h, name.constData(), table.toUtf8().constData(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
                continue;
            try {
                Run(QStringLiteral("DELETE FROM %1.%2 WHERE 0").arg(QuoteName(schema), QuoteName(table)), {}, nullptr);
            } catch (const CDbException& e) {
                throw LockedError(e, {schema});
            }
            return;
        }
    }

    CDbException LockedError(const CDbException& e, const QStringList& schemas) override
    {
        if (!IsBusy(e) || !m_h)
            return e;
        // Those of `schemas` the transaction does not hold for writing; without schemas (a
        // commit), those it writes.
        QStringList files;
        const auto add = [&](const char* schema) {
            const char* file = sqlite3_db_filename(m_h, schema);
            if (file && *file && !files.contains(QDir::toNativeSeparators(QString::fromUtf8(file))))
                files << QDir::toNativeSeparators(QString::fromUtf8(file));
        };
        if (schemas.isEmpty()) {
            for (int i = 2; const char* schema = sqlite3_db_name(m_h, i); ++i)
                if (sqlite3_txn_state(m_h, schema) == SQLITE_TXN_WRITE)
                    add(schema);
        } else {
            for (const QString& schema : schemas) {
                const QByteArray name = schema.toUtf8();
                if (sqlite3_txn_state(m_h, name.constData()) != SQLITE_TXN_WRITE)
                    add(name.constData());
            }
        }
        return LockedByAnother(e, files);
    }

    void Run(const QString& sql, const QVariantList& values, CDbResult* result) override
    {
        // The engine is in the middle of a watched statement whose watch lets events through:
        // what an event asks of the databases waits for it.
        DbRefuseInsideWatch();
        Connect(QString());
        bool cached = false;
        sqlite3_stmt* stmt = m_statements.Acquire(sql, &cached);
        if (!stmt) {
            if (result)
                *result = CDbResult();
            return;
        }
        try {
            Execute(m_h, stmt, values, result);
        } catch (const CDbException& e) {
            m_statements.Release(sql, stmt, cached);
            if (IsBusy(e))
                throw LockedByAnother(e, {});   // the caller names the files it knows
            throw;
        } catch (...) {
            m_statements.Release(sql, stmt, cached);
            throw;
        }
        m_statements.Release(sql, stmt, cached);
    }

    QVector<CDbColumnDef> Columns(const QString& schema, const QString& table) override
    {
        CDbResult r;
        Run(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?, ?) ORDER BY cid"),
            {table, schema}, &r);
        QVector<CDbColumnDef> cols;
        for (const auto& row : r.rows) {
            CDbColumnDef c;
            c.name = row.value(0).toString();
            c.declaredType = row.value(1).toString();
            c.notNull = row.value(2).toLongLong() != 0;
            c.primaryKey = row.value(3).toLongLong() != 0;
            if (c.primaryKey && m_h) {
                // Only the engine knows whether an INTEGER PRIMARY KEY counts on its own.
                int autoinc = 0;
                const QByteArray s = schema.toUtf8(), t = table.toUtf8(), n = c.name.toUtf8();
                if (sqlite3_table_column_metadata(m_h, s.isEmpty() ? nullptr : s.constData(), t.constData(), n.constData(),
                                                  nullptr, nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK)
                    c.autoIncrement = autoinc != 0;
            }
            cols.append(c);
        }
        return cols;
    }

    QStringList Tables(const QString& schema) override
    {
        CDbResult r;
        Run(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")
                .arg(QuoteName(schema)),
            {}, &r);
        QStringList names;
        for (const auto& row : r.rows)
            names.append(row.value(0).toString());
        return names;
    }

    bool IsReadOnlyStatement(const QString& sql) override
    {
        DbRefuseInsideWatch();
        Connect(QString());
        bool cached = false;
        sqlite3_stmt* stmt = nullptr;
        try {
            stmt = m_statements.Acquire(sql, &cached);
        } catch (const CDbException&) {
            return true;   // the run reports the error
        }
        const bool ro = !stmt || sqlite3_stmt_readonly(stmt) != 0;
        m_statements.Release(sql, stmt, cached);
        return ro;
    }

    bool InTransaction() override { return m_h && sqlite3_get_autocommit(m_h) == 0; }

    // "_rowid_": a table with a column named RowID (Sheet_Data, Parts_Data, Frames_Data, ...)
    // hides the name "rowid" behind that column, which is no key there.
    QString RowKey(const QString&, const QString&) override { return QStringLiteral("_rowid_"); }

    QString OwnTable(const QString& schema, const QString& name) override
    {
        CDbResult r;
        Run(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE")
                .arg(QuoteName(schema)),
            {name}, &r);
        return r.rows.isEmpty() ? QString() : r.rows[0].value(0).toString();
    }

    void* NativeHandle() override
    {
        Connect(QString());
        return m_h;
    }

private:
    // Makes the engine connection once. Its main database is a session file in the folder the
    // program named (DbSessionFolder) or else in `folder` (the first attached file's), opened
    // read-only; where neither takes one (read-only, full) or none is named, an in-memory one:
    // each file then commits on its own, without a super-journal.
    void Connect(const QString& folder)
    {
        if (m_h)
            return;
        if (!folder.isEmpty()) {
            const QString named = DbSessionFolder();
            if (!named.isEmpty())
                m_file = DbMakeSessionFile(named);
            if (!m_file.IsValid())
                m_file = DbMakeSessionFile(folder);
        }
        m_db = QSqlDatabase::addDatabase(QLatin1String(kDriver), m_name);
        try {
            OpenDatabase(m_db, m_file.IsValid() ? FileUri(m_file.path, "ro") : QStringLiteral(":memory:"));
        } catch (...) {
            Cleanup();
            throw;
        }
        m_h = HandleOf(m_db);
        m_statements.SetHandle(m_h);
    }

    void Cleanup()
    {
        m_statements.Clear();   // the driver cannot close a handle with statements left
        if (m_db.isValid())
            m_db.close();
        m_db = QSqlDatabase();
        m_h = nullptr;
        QSqlDatabase::removeDatabase(m_name);
        DbRemoveSessionFile(m_file);
    }

    QString m_name;
    CDbSessionFile m_file;
    QSqlDatabase m_db;
    sqlite3* m_h = nullptr;
    CStatementCache m_statements;
    QHash<QString, QString> m_aTable;   // a table of each attached file, by schema
};

class CSqliteBackend : public CDbBackend {
public:
    std::unique_ptr<CDbBackendSession> NewSession() override { return std::make_unique<CSqliteSession>(); }

    void CreateDatabase(const QString& path, const QStringList& statements) override
    {
        const QFileInfo fi(path);
        if (fi.exists())
            throw CDbException(CDbException::DatabaseExists, FormatStr(61254, QDir::toNativeSeparators(path)));
        if (!fi.absoluteDir().exists())
            throw CDbException(CDbException::InvalidPath, FormatStr(61255, QDir::toNativeSeparators(path), QDir::toNativeSeparators(fi.absolutePath())));
        try {
            MakeStructure(fi.absoluteFilePath(), false, statements);
        } catch (const CDbException&) {
            QFile::remove(fi.absoluteFilePath());
            QFile::remove(fi.absoluteFilePath() + QStringLiteral("-journal"));
            throw;
        }
    }

    // The structure's statements in one transaction on a connection of their own. With `empty`,
    // into an existing file that holds no table (opened for writing, never made), under the
    // engine's exclusive lock and only when no table is there once the lock is held: a
    // program that opened the file meanwhile keeps what it stored, and a failure leaves the file
    // as it was. False when the file held a table.
    static bool MakeStructure(const QString& absolutePath, bool empty, const QStringList& statements)
    {
        const QString name = NewConnectionName(empty ? "fill" : "create");
        bool failed = false, made = false;
        CDbException error(0, QString());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(kDriver), name);
            try {
                OpenDatabase(db, empty ? FileUri(absolutePath, "rw") : absolutePath);
                sqlite3* h = HandleOf(db);
                RunOnce(h, empty ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"), {}, nullptr);
                try {
                    CDbResult r;
                    if (empty)
                        RunOnce(h, QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, &r);
                    if (r.rows.value(0).value(0).toLongLong() == 0) {
                        RunOnce(h, QStringLiteral("PRAGMA user_version = %1").arg(kDbIndexOrderVersion), {}, nullptr);
                        for (const QString& s : statements)
                            if (DbStatementForEngine(s, EDbEngine::File))
                                RunOnce(h, s, {}, nullptr);
                        made = true;
                    }
                    RunOnce(h, made ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {}, nullptr);
                } catch (...) {
                    try {
                        RunOnce(h, QStringLiteral("ROLLBACK"), {}, nullptr);
                    } catch (const CDbException&) {
                        // The repair's own failure is rethrown below; a rollback that fails too adds nothing.
                    }
                    throw;
                }
            } catch (const CDbException& e) {
                failed = true;
                error = e;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (failed)
            throw error;
        return made;
    }

    bool IsCompleteStatement(const QString& text) const override
    {
        return sqlite3_complete(text.toUtf8().constData()) != 0;
    }
};

} // namespace

EDbFileContent DbJudgeFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return EDbFileContent::NotDatabase;
    if (fi.size() == 0)
        return EDbFileContent::NoTable;
    // A pipe put under the name meanwhile is refused by the engine's open, never waited on.
    DbInstallTempFiles();
    DbTakeEngineRefusal();
    // A connection of the engine's own: it shares the process's locks on the file with every other
    // connection to it, and its close leaves them in place.
    sqlite3* h = nullptr;
    const QByteArray uri = FileUri(fi.absoluteFilePath(), "ro").toUtf8();
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    EDbFileContent content = EDbFileContent::Tables;
    if (sqlite3_open_v2(uri.constData(), &h, flags, nullptr) == SQLITE_OK) {
        sqlite3_extended_result_codes(h, 1);
        sqlite3_stmt* stmt = nullptr;
        // One page and no entry in the schema: made, never filled.
        const char* sql = "SELECT (SELECT page_count FROM pragma_page_count()), (SELECT count(*) FROM sqlite_master)";
        int rc = sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            content = sqlite3_column_int64(stmt, 0) <= 1 && sqlite3_column_int64(stmt, 1) == 0 ? EDbFileContent::NoTable
                                                                                              : EDbFileContent::Tables;
        else if ((rc & 0xff) == SQLITE_NOTADB)
            content = EDbFileContent::NotDatabase;
        sqlite3_finalize(stmt);
    } else if (!DbTakeEngineRefusal().isEmpty()) {
        content = EDbFileContent::NotDatabase;
    }
    sqlite3_close_v2(h);
    return content;
}

bool DbFillEmptyFile(const QString& path, const QStringList& statements)
{
    const QFileInfo fi(path);
    QString refusal;
    if (!fi.isFile())
        throw DbFileNotFound(path);
    // A pipe or a device is never opened (it would be waited on or read as an empty database).
    if (!CheckRegularFile(path, &refusal, -1))
        throw CDbException(CDbException::NotADatabase, refusal);
    DbTakeEngineRefusal();
    try {
        return CSqliteBackend::MakeStructure(fi.absoluteFilePath(), true, statements);
    } catch (const CDbException& e) {
        const QString refused = DbTakeEngineRefusal();
        if (!refused.isEmpty())
            throw EngineRefusal(refused, path);
        if (IsBusy(e))
            throw LockedByAnother(e, {QDir::toNativeSeparators(fi.absoluteFilePath())});
        throw;
    }
}

CDbBackend& DbFileBackend()
{
    static CSqliteBackend backend;
    return backend;
}
