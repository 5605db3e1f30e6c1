// The confinement of outside statements to the open files: an authorizer on the session's handle,
// and the watch over the statements while they run.
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"
#include "platform/db/DbSession.h"
#include "platform/db/DbStatementWatch.h"

#include <sqlite3.h>

namespace {

thread_local CDbFileConfinement* t_confinement = nullptr;
thread_local CDbStatementWatch* t_watch = nullptr;
thread_local bool t_insideHook = false;
thread_local int t_callerStatements = 0;

// The engine is asked this often (in its virtual machine's steps) whether to go on; the watch
// itself asks its hook only every 50 ms.
constexpr int kProgressSteps = 1000;
constexpr auto kHookInterval = std::chrono::milliseconds(50);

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
    if (m_bytes <= byteLimit)
        return;
    m_limitReached = true;
    throw CDbException(CDbException::TooMuchData,
                       QStringLiteral("The statement read more than %1 MB of rows (%2 rows).")
                           .arg(byteLimit / (1024 * 1024))
                           .arg(m_rows));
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
    // A value (a text, a blob, a row's record) the engine makes is never larger than the rows
    // may be: zeroblob(1000000000) fails at once instead of taking a gigabyte first.
    const qint64 limit = m_pWatch->byteLimit;
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, limit > 0 && limit < m_lengthBefore ? int(limit) : m_lengthBefore);
}

void CDbFileConfinement::SetWatch(std::function<bool()> stop)
{
    m_pWatch->stop = std::move(stop);
    if (t_confinement == this)
        Install();
}

void CDbFileConfinement::SetRowLimit(qint64 bytes)
{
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
    try {
        statement();
    } catch (const CDbException& e) {
        // A hook that failed stopped the statement: its reason is the statement's.
        if (!m_pWatch->HookError().isEmpty())
            throw CDbException(CDbException::Interrupted, m_pWatch->HookError());
        // A value longer than the engine's length limit, which the row limit set.
        if (m_handle && m_pWatch->byteLimit > 0 && (e.EngineCode() & 0xFF) == SQLITE_TOOBIG)
            m_pWatch->ValueTooLarge();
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
