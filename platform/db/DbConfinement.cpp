// The confinement of outside statements to the open files: an authorizer on the session's handle,
// and the watch over the statements while they run.
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"
#include "platform/db/DbSession.h"
#include "platform/db/DbStatementWatch.h"

#include <sqlite3.h>

#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

thread_local CDbFileConfinement* t_confinement = nullptr;
thread_local CDbStatementWatch* t_watch = nullptr;
thread_local bool t_insideHook = false;
thread_local int t_callerStatements = 0;

// The engine is asked this often (in its virtual machine's steps) whether to go on; the watch
// itself asks its hook only every 50 ms.
constexpr int kProgressSteps = 1000;
constexpr auto kHookInterval = std::chrono::milliseconds(50);

// Under a limit no value the engine makes is longer than this part of it: a value is copied out
// of the engine into the rows, and functions that work on one (lower, like) take it several
// times over while they run.
constexpr qint64 kValueShare = 8;

// The first word of a statement, after blanks, empty statements (";") and comments, in capitals.
QString FirstWord(const QString& sql)
{
    int i = 0;
    const int n = int(sql.size());
    for (;;) {
        while (i < n && (sql[i].isSpace() || sql[i] == QLatin1Char(';')))
            ++i;
        if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && (sql[j].isLetter() || sql[j] == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

// The words and punctuation of a statement, without blanks, comments and string literals; a
// quoted name ("a", [a], `a`) is a word. Words are in capitals.
QStringList Tokens(const QString& sql)
{
    QStringList out;
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            // A doubled quote inside stands for itself; brackets have no escape.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString text;
            int j = i + 1;
            for (; j < n; ++j) {
                if (sql[j] != close) {
                    text += sql[j];
                } else if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close) {
                    text += close;
                    ++j;
                } else {
                    break;
                }
            }
            if (c != QLatin1Char('\''))
                out << text.toUpper();
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            int j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                ++j;
            out << sql.mid(i, j - i).toUpper();
            i = j;
        } else {
            out << QString(c);
            ++i;
        }
    }
    return out;
}

// A CREATE VIEW or CREATE TRIGGER statement whose view or trigger calls load_extension(): the
// engine's authorizer sees a view's or trigger's calls only when they run. A name followed by a
// parenthesis after TABLE, INTO, ON and the like is a table, not a call.
bool CreatesLoadExtensionCall(const QString& sql)
{
    const QStringList t = Tokens(sql);
    const int kind = t.value(1) == QLatin1String("TEMP") || t.value(1) == QLatin1String("TEMPORARY") ? 2 : 1;
    if (t.value(0) != QLatin1String("CREATE") || (t.value(kind) != QLatin1String("VIEW") && t.value(kind) != QLatin1String("TRIGGER")))
        return false;
    static const QStringList names = {QStringLiteral("TABLE"), QStringLiteral("VIEW"),  QStringLiteral("INTO"),
                                      QStringLiteral("ON"),    QStringLiteral("EXISTS"), QStringLiteral("REFERENCES"),
                                      QStringLiteral("."),     QStringLiteral("FROM"),  QStringLiteral("JOIN"),
                                      QStringLiteral("UPDATE")};
    for (int i = kind + 1; i + 1 < t.size(); ++i)
        if (t[i] == QLatin1String("LOAD_EXTENSION") && t[i + 1] == QLatin1String("(") && !names.contains(t[i - 1]))
            return true;
    return false;
}

// The pragmas a confined statement may run, as statements or as table-valued functions: they
// tell about the tables and the file and change nothing. Every other pragma is refused: some set
// a bound of the whole process (hard_heap_limit, soft_heap_limit, threads) or of the session
// beyond the statement's own run (cache_size, mmap_size, foreign_keys = …), some reach another
// file or tell where the files lie (writable_schema, temp_store_directory, database_list).
bool AllowedPragma(const char* name, const char* argument)
{
    // The argument names a table or an index, or bounds the findings of a check.
    static const char* const kAboutTables[] = {"table_info", "table_xinfo", "table_list", "index_list", "index_info",
                                               "index_xinfo", "foreign_key_list", "foreign_key_check",
                                               "integrity_check", "quick_check"};
    // Only read: with an argument they would set the value.
    static const char* const kRead[] = {"user_version", "application_id", "schema_version", "data_version",
                                        "encoding", "page_size", "page_count", "freelist_count", "collation_list",
                                        "function_list", "module_list", "pragma_list", "compile_options"};
    for (const char* a : kAboutTables)
        if (sqlite3_stricmp(name, a) == 0)
            return true;
    if (argument)
        return false;
    for (const char* r : kRead)
        if (sqlite3_stricmp(name, r) == 0)
            return true;
    return false;
}

// The engine's heap limits, hard and soft alike (the soft one makes the page caches give pages
// back before the hard one refuses memory).
void SetEngineHeapLimit(qint64 bytes)
{
    sqlite3_hard_heap_limit64(bytes);
    sqlite3_soft_heap_limit64(bytes);
}

// printf() and format() as the engine has them, except that a result longer than the engine's
// length limit fails the statement ("string or blob too big") where the engine's own gives NULL
// without a word. The engine's own printf() does the work, on an in-memory connection of its
// own, with the format led by one character: then only a failure gives NULL.
class CCheckedPrintf {
public:
    explicit CCheckedPrintf(sqlite3* caller) : m_caller(caller) {}
    ~CCheckedPrintf()
    {
        for (sqlite3_stmt* s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_own);
    }
    CCheckedPrintf(const CCheckedPrintf&) = delete;
    CCheckedPrintf& operator=(const CCheckedPrintf&) = delete;

    // Registers both names on `h` once; they stay until the handle closes.
    static int Register(sqlite3* h)
    {
        if (Registered(h))
            return SQLITE_OK;
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        for (const char* name : {"printf", "format"}) {
            auto* engine = new CCheckedPrintf(h);
            // On a failure the engine destroys `engine` itself.
            const int rc = sqlite3_create_function_v2(h, name, -1, flags, engine, &Call, nullptr, nullptr, &Destroy);
            if (rc != SQLITE_OK)
                return rc;
            std::lock_guard<std::mutex> lock(RegistryMutex());
            ++Registry()[h];
            engine->m_bCounted = true;
        }
        return SQLITE_OK;
    }

private:
    static bool Registered(sqlite3* h)
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        const auto it = Registry().find(h);
        return it != Registry().end() && it->second >= 2;
    }
    // Never destroyed: a handle may close after the program's statics are gone.
    static std::mutex& RegistryMutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    // The handles that have them (how many of the two names), until the handle closes.
    static std::map<sqlite3*, int>& Registry()
    {
        static auto* handles = new std::map<sqlite3*, int>;
        return *handles;
    }
    static void Destroy(void* p)
    {
        auto* engine = static_cast<CCheckedPrintf*>(p);
        if (engine->m_bCounted) {
            std::lock_guard<std::mutex> lock(RegistryMutex());
            auto it = Registry().find(engine->m_caller);
            if (it != Registry().end() && --it->second <= 0)
                Registry().erase(it);
        }
        delete engine;
    }
    static void Call(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        static_cast<CCheckedPrintf*>(sqlite3_user_data(ctx))->Run(ctx, argc, argv);
    }

    // "SELECT printf('.' || ?1, ?2, …)" for `argc` arguments.
    sqlite3_stmt* Statement(int argc)
    {
        if (argc < 1 || argc > kMaxArguments)
            return nullptr;
        if (!m_own && sqlite3_open_v2(":memory:", &m_own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return nullptr;
        sqlite3_stmt*& s = m_statements[size_t(argc)];
        if (!s) {
            std::string sql = "SELECT printf('.' || ?1";
            for (int i = 2; i <= argc; ++i)
                sql += ", ?" + std::to_string(i);
            sql += ')';
            if (sqlite3_prepare_v3(m_own, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
                s = nullptr;
        }
        return s;
    }

    void Run(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return;   // NULL, as the engine's own gives
        sqlite3_stmt* s = Statement(argc);
        if (!s) {
            if (m_own)
                sqlite3_result_error(ctx, sqlite3_errmsg(m_own), -1);
            else
                sqlite3_result_error_nomem(ctx);
            return;
        }
        const int limit = sqlite3_limit(m_caller, SQLITE_LIMIT_LENGTH, -1);
        if (RepeatsPastLimit(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), argc, argv, limit)) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        // One byte more for the leading character.
        sqlite3_limit(m_own, SQLITE_LIMIT_LENGTH, limit < INT_MAX ? limit + 1 : limit);
        for (int i = 0; i < argc; ++i)
            sqlite3_bind_value(s, i + 1, argv[i]);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const int n = sqlite3_column_bytes(s, 0);
            sqlite3_result_text64(ctx, text + 1, sqlite3_uint64(n - 1), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (rc == SQLITE_ROW) {
            sqlite3_result_error_toobig(ctx);
        } else if (rc == SQLITE_NOMEM) {
            sqlite3_result_error_nomem(ctx);
        } else {
            sqlite3_result_error(ctx, sqlite3_errmsg(m_own), -1);
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    // A %c conversion whose precision repeats its character more often than the limit allows:
    // the engine's own printf() would count the repetitions out one by one before it gives up
    // (seconds for a gigabyte, the statement not to be stopped meanwhile). The format is read in
    // the engine's order (flags, width, precision, l or ll, letter), the arguments taken and the
    // numbers cut to 31 bits as it takes them; a format it would read otherwise is left to it.
    static bool RepeatsPastLimit(const char* f, int argc, sqlite3_value** argv, qint64 limit)
    {
        int next = 1;   // argv[0] is the format
        const auto intArg = [&] { return next < argc ? sqlite3_value_int64(argv[next++]) : sqlite3_int64(0); };
        for (const char* p = f; p && *p; ++p) {
            if (*p != '%')
                continue;
            if (*++p == '%')
                continue;
            while (*p && std::strchr("-+ #!0,", *p))
                ++p;
            if (*p == '*') {
                intArg();
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
            qint64 precision = -1;
            if (*p == '.') {
                if (*++p == '*') {
                    const int v = int(quint32(quint64(intArg())));
                    precision = v >= 0 ? v : v >= -2147483647 ? -qint64(v) : -1;
                    ++p;
                } else {
                    quint32 digits = 0;
                    for (; *p >= '0' && *p <= '9'; ++p)
                        digits = digits * 10 + quint32(*p - '0');
                    precision = digits & 0x7fffffffu;
                }
            }
            if (*p == 'l' && *++p == 'l')
                ++p;
            if (*p == 'c' && precision > limit)
                return true;
            if (!*p || !std::strchr("diuoxXprfeEgGszqQwcn", *p))
                return false;   // the engine stops there
            if (*p != 'n')
                ++next;
        }
        return false;
    }

    static constexpr int kMaxArguments = 127;   // the engine's own bound on a function's arguments
    sqlite3* m_caller;
    bool m_bCounted = false;
    sqlite3* m_own = nullptr;
    std::array<sqlite3_stmt*, kMaxArguments + 1> m_statements{};
};

// While one statement of a confinement with a limit runs, the engine's heap is bound (see
// CDbStatementWatch::BindHeap); the limits before it are put back after it.
class CHeapBound {
public:
    explicit CHeapBound(CDbStatementWatch* watch) : m_pWatch(watch)
    {
        if (!m_pWatch)
            return;
        m_hard = sqlite3_hard_heap_limit64(-1);
        m_soft = sqlite3_soft_heap_limit64(-1);
        m_pWatch->BindHeap(sqlite3_memory_used());
    }
    ~CHeapBound()
    {
        if (!m_pWatch)
            return;
        m_pWatch->BindHeap(-1);
        sqlite3_hard_heap_limit64(m_hard);
        sqlite3_soft_heap_limit64(m_soft);
    }
    CHeapBound(const CHeapBound&) = delete;
    CHeapBound& operator=(const CHeapBound&) = delete;

private:
    CDbStatementWatch* m_pWatch;
    qint64 m_hard = 0, m_soft = 0;
};

} // namespace

// --- the watch -----------------------------------------------------------------------------------

CDbStatementWatch* DbCurrentStatementWatch()
{
    return t_callerStatements > 0 ? t_watch : nullptr;
}

CDbCallerStatement::CDbCallerStatement()
{
    ++t_callerStatements;
}

CDbCallerStatement::~CDbCallerStatement()
{
    --t_callerStatements;
}

void DbRefuseInsideWatch()
{
    if (t_insideHook)
        throw CDbException(CDbException::Locked,
                           QStringLiteral("The databases are busy with a query that is running; try again when it has ended."));
}

void CDbStatementWatch::BeginStatement()
{
    m_stopped = false;
    m_limitReached = false;
    m_hookError.clear();
    m_rows = 0;
    m_bytes = 0;
    m_last = std::chrono::steady_clock::now();
}

bool CDbStatementWatch::Stop()
{
    if (m_stopped)
        return true;
    if (!stop || t_insideHook)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < kHookInterval)
        return false;
    m_last = now;
    t_insideHook = true;
    try {
        m_stopped = stop();
    } catch (const std::exception& e) {
        // The statement cannot go on without its watch; the reason goes with the stop.
        m_hookError = QString::fromLocal8Bit(e.what());
        m_stopped = true;
    } catch (...) {
        m_hookError = QStringLiteral("The watch of the statement failed.");
        m_stopped = true;
    }
    t_insideHook = false;
    m_last = std::chrono::steady_clock::now();
    return m_stopped;
}

void CDbStatementWatch::CountRow(qint64 bytes)
{
    ++m_rows;
    if (byteLimit <= 0)
        return;
    m_bytes += bytes + 12;
    if (m_bytes > byteLimit) {
        m_limitReached = true;
        throw CDbException(CDbException::TooMuchData,
                           QStringLiteral("The statement read more than %1 MB of rows (%2 rows).")
                               .arg(byteLimit / (1024 * 1024))
                               .arg(m_rows));
    }
    if (m_heapBase < 0)
        return;
    // Set again once it has moved by a 64th of the limit: setting it takes the engine's lock.
    const qint64 heap = m_heapBase + (byteLimit - m_bytes) / 2;
    if (m_heapLimit - heap >= byteLimit / 64) {
        m_heapLimit = heap;
        SetEngineHeapLimit(heap);
    }
}

void CDbStatementWatch::BindHeap(qint64 base)
{
    // Half of what the rows leave: a row the engine holds is copied into the rows before it is
    // counted, so the engine's memory and the rows' stay within the limit together.
    m_heapBase = byteLimit > 0 ? base : -1;
    if (m_heapBase < 0)
        return;
    m_heapLimit = m_heapBase + (byteLimit - m_bytes) / 2;
    SetEngineHeapLimit(m_heapLimit);
}

// --- the confinement -----------------------------------------------------------------------------

CDbFileConfinement::CDbFileConfinement(CDbConnection& db) : m_pWatch(std::make_unique<CDbStatementWatch>())
{
    const std::shared_ptr<CDbConnState> state = db.State();
    if (!state)
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The database is not open."));
    // The database server has no authorizer: its translation refuses those statements itself.
    if (state->Attachment()->engine == EDbEngine::File) {
        m_handle = db.NativeHandle();
        m_lengthBefore = sqlite3_limit(static_cast<sqlite3*>(m_handle), SQLITE_LIMIT_LENGTH, -1);
    }
    m_pOuter = t_confinement;
    t_confinement = this;
    t_watch = m_pWatch.get();
    Install();
}

CDbFileConfinement::~CDbFileConfinement()
{
    t_confinement = m_pOuter;
    t_watch = m_pOuter ? m_pOuter->m_pWatch.get() : nullptr;
    if (m_pOuter && m_pOuter->m_handle == m_handle) {
        m_pOuter->Install();
    } else if (m_handle) {
        sqlite3_set_authorizer(static_cast<sqlite3*>(m_handle), nullptr, nullptr);
        sqlite3_progress_handler(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
        sqlite3_limit(static_cast<sqlite3*>(m_handle), SQLITE_LIMIT_LENGTH, m_lengthBefore);
    }
}

void CDbFileConfinement::Install()
{
    if (!m_handle)
        return;
    auto* h = static_cast<sqlite3*>(m_handle);
    // Setting an authorizer also makes the engine prepare its kept statements again, under it.
    sqlite3_set_authorizer(h, &CDbFileConfinement::Authorize, this);
    if (m_pWatch->stop)
        sqlite3_progress_handler(h, kProgressSteps, &CDbFileConfinement::Progress, this);
    else
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
    // A value (a text, a blob, a row's record) the engine makes is never longer than a part of
    // what the rows may take: zeroblob(1000000000) fails at once instead of taking a gigabyte
    // first, and a value built up step by step (a string doubled, an aggregate) stops there.
    const qint64 value = m_pWatch->byteLimit / kValueShare;
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, m_pWatch->byteLimit > 0 && value < m_lengthBefore ? int(qMax<qint64>(1, value)) : m_lengthBefore);
}

void CDbFileConfinement::SetWatch(std::function<bool()> stop)
{
    m_pWatch->stop = std::move(stop);
    if (t_confinement == this)
        Install();
}

void CDbFileConfinement::SetRowLimit(qint64 bytes)
{
    // printf() and format() tell when their value would pass the length limit that follows.
    if (bytes > 0 && m_handle) {
        const int rc = CCheckedPrintf::Register(static_cast<sqlite3*>(m_handle));
        if (rc != SQLITE_OK)
            throw CDbException(rc, QStringLiteral("The checked printf() could not be registered: %1")
                                       .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    m_pWatch->byteLimit = qMax<qint64>(0, bytes);
    if (t_confinement == this)
        Install();
}

bool CDbFileConfinement::Stopped() const
{
    return m_pWatch->Stopped();
}

bool CDbFileConfinement::LimitReached() const
{
    return m_pWatch->LimitReached();
}

qint64 CDbFileConfinement::RowsRead() const
{
    return m_pWatch->Rows();
}

int CDbFileConfinement::Progress(void* self)
{
    return static_cast<CDbFileConfinement*>(self)->m_pWatch->Stop() ? 1 : 0;
}

int CDbFileConfinement::Authorize(void* self, int action, const char* a3, const char* a4, const char*, const char* trigger)
{
    auto* me = static_cast<CDbFileConfinement*>(self);
    QString refused;
    switch (action) {
    case SQLITE_ATTACH:
        refused = QStringLiteral("ATTACH");
        break;
    case SQLITE_DETACH:
        refused = QStringLiteral("DETACH");
        break;
    case SQLITE_FUNCTION:
        if (a4 && sqlite3_stricmp(a4, "load_extension") == 0)
            refused = QStringLiteral("load_extension");
        break;
    case SQLITE_PRAGMA:
        // A table-valued pragma_… function is prepared as its pragma: one rule for both forms.
        if (!a3 || !AllowedPragma(a3, a4))
            refused = QStringLiteral("PRAGMA ") + QString::fromUtf8(a3 ? a3 : "").toLower();
        break;
    default:
        break;
    }
    if (refused.isEmpty())
        return SQLITE_OK;
    me->m_refused = refused;
    me->m_refusedIn = trigger ? QString::fromUtf8(trigger) : QString();
    return SQLITE_DENY;
}

void CDbFileConfinement::Check(const QString& sql)
{
    m_refused.clear();
    m_refusedIn.clear();
    m_pWatch->BeginStatement();
    // VACUUM has no authorizer action of its own.
    if (FirstWord(sql) == QLatin1String("VACUUM"))
        m_refused = QStringLiteral("VACUUM");
    else if (FirstWord(sql) == QLatin1String("CREATE") && CreatesLoadExtensionCall(sql))
        m_refused = QStringLiteral("load_extension");
    if (!m_refused.isEmpty())
        throw CDbException(SQLITE_AUTH, QStringLiteral("not authorized"));
}

void CDbFileConfinement::Run(const std::function<void()>& statement)
{
    const bool bound = m_handle && m_pWatch->byteLimit > 0;
    try {
        const CHeapBound heap(bound ? m_pWatch.get() : nullptr);
        statement();
    } catch (const CDbException& e) {
        // A hook that failed stopped the statement: its reason is the statement's.
        if (!m_pWatch->HookError().isEmpty())
            throw CDbException(CDbException::Interrupted, m_pWatch->HookError());
        // A value longer than the engine's length limit, or the engine's heap full: both bounds
        // follow the row limit.
        const int code = e.EngineCode() & 0xFF;
        if (bound && (code == SQLITE_TOOBIG || code == SQLITE_NOMEM)) {
            m_pWatch->EngineReachedLimit();
            CDbException limit(CDbException::TooMuchData, QStringLiteral("The statement needs more than %1 MB of memory (%2).")
                                                              .arg(m_pWatch->byteLimit / (1024 * 1024))
                                                              .arg(e.Text()));
            limit.SetEngineCode(e.EngineCode());
            throw limit;
        }
        throw;
    }
}

void CDbFileConfinement::Execute(CDbConnection& db, const QString& sql)
{
    Check(sql);
    Run([&] { db.Execute(sql); });
}

void CDbFileConfinement::Open(CDbRecordset& set, int type, const QString& sql)
{
    Check(sql);
    Run([&] { set.Open(type, sql); });
}

bool CDbFileConfinement::SelectFirst(CDbConnection& db, const QString& sql, QVariantList& row)
{
    // Only the first row is kept, typed by its column's kind.
    class CFirstRow : public CDbRowReader {
    public:
        explicit CFirstRow(QVariantList& row) : m_row(row) {}
        void Columns(const QStringList&, const QVector<EDbFieldKind>& kinds) override { m_kinds = kinds; }
        void Row(CDbPackedRows::CCursor values) override
        {
            if (m_found)
                return;
            m_found = true;
            m_row.clear();
            for (EDbFieldKind kind : m_kinds)
                m_row.append(DbTypedValue(values.Next(), kind));
        }
        bool Found() const { return m_found; }

    private:
        QVariantList& m_row;
        QVector<EDbFieldKind> m_kinds;
        bool m_found = false;
    };
    Check(sql);
    CFirstRow reader(row);
    Run([&] { db.SelectEach(sql, {}, reader); });
    return reader.Found();
}
