// The database server back end: the shop's PostgreSQL database through libpq.
//
// One connection per thread's session. Statements are prepared once per connection and kept
// (the least recently used of 200 is deallocated first) and run in libpq's pipeline mode, so the
// savepoints, the write lock and the preparation ride along with the statement in one round trip.
// Values are bound by type (int8, float8, binary bytea; text untyped so the server takes the
// column's type) and read back in text form into the values the SQLite back end gives.
//
// Rules kept so callers see what a file gives them:
// - a write transaction runs alone: the outermost BEGIN takes pg_advisory_xact_lock on the shop's
//   write key, and so does a writing statement outside a transaction (BEGIN, lock and statement
//   in one pipeline, its COMMIT in the next); readers never take it;
// - another program's lock costs one wait, whatever lock it is: a statement that a table's or a
//   row's lock refused keeps the thread's waits short until that lock is found free (one of the
//   statements it refused runs through and its transaction commits), not by the commit of a
//   transaction the lock was not in the way of;
// - a failed statement inside a transaction undoes only itself: each runs under a savepoint;
// - a lost connection raises 3151; outside a transaction the next statement connects again, a
//   transaction that was open is lost until the caller rolls it back, and a COMMIT whose answer
//   was lost is looked up by the transaction's id: at once, or, while the server cannot be
//   reached, by the next connect before any statement runs. A COMMIT is never sent twice.
#include "platform/db/DbServer.h"
#include "platform/db/DbBackend.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLockWait.h"
#include "platform/db/DbSqlText.h"
#include "platform/db/DbStatementWatch.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/Workstation.h"
#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QScopedValueRollback>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <vector>

const char* const kDbServerSection = "Database Server";

namespace {

// A message of the connection check in the user's language; the English text stands in where no
// language file is loaded (kdbtool, tools run without the program).
QString ServerText(UINT id, const char* english, const QStringList& inserts = QStringList())
{
    const QString text = _str(id);
    return FillInserts(text.isEmpty() ? QString::fromUtf8(english) : text, inserts);
}

const int kStatementCacheSize = 200;

// Type oids of the server's built-in types (pg_type.h).
enum : Oid {
    kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26,
    kFloat4Oid = 700, kFloat8Oid = 701, kNumericOid = 1700, kTimestampOid = 1114, kTimestampTzOid = 1184
};

thread_local quint64 t_roundTrips = 0;

// Commits the server did not confirm (DbUnconfirmedCommit) and who hears their outcome.
QAtomicInteger<quint64> g_unconfirmedCommits(0);
thread_local quint64 t_unconfirmed = 0;
thread_local std::vector<std::pair<const void*, std::function<void(quint64, bool)>>> t_outcomeHandlers;

void TellCommitOutcome(quint64 commit, bool stored)
{
    // A handler may remove itself (or another) while it is told.
    const auto handlers = t_outcomeHandlers;
    for (const auto& h : handlers)
        h.second(commit, stored);
}

QString ServerText(const char* p)
{
    return QString::fromUtf8(p ? p : "").trimmed();
}

// --- errors ------------------------------------------------------------------------------------

bool IsConnectionState(const QString& state)
{
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02")
           || state == QLatin1String("57P03") || state == QLatin1String("28000") || state == QLatin1String("28P01");
}

int CodeOfState(const QString& state)
{
    static const struct {
        const char* state;
        int code;
    } table[] = {
        {"23505", CDbException::DuplicateKey},   {"23502", CDbException::FieldRequired},
        {"23514", CDbException::CheckFailed},    {"42P01", CDbException::TableNotFound},
        {"42703", CDbException::ItemNotFound},   {"55P03", CDbException::Locked},
        {"40P01", CDbException::Locked},         {"25006", CDbException::ReadOnly},
        {"22P02", CDbException::ConversionError}, {"22003", CDbException::ConversionError},
        {"22007", CDbException::ConversionError}, {"22008", CDbException::ConversionError},
        {"42804", CDbException::ConversionError}, {"42883", CDbException::ConversionError},
        {"3D000", CDbException::FileNotFound},   {"3F000", CDbException::FileNotFound},
        {"57014", CDbException::Interrupted},
    };
    for (const auto& e : table)
        if (state == QLatin1String(e.state))
            return e.code;
    if (IsConnectionState(state))
        return CDbException::ConnectionLost;
    return CDbException::InvalidOperation;
}

CDbException ResultError(const PGresult* res, PGconn* conn)
{
    const QString state = res ? ServerText(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QString();
    QString text = res ? ServerText(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) : QString();
    if (text.isEmpty())
        text = res ? ServerText(PQresultErrorMessage(res)) : QString();
    if (text.isEmpty() && conn)
        text = ServerText(PQerrorMessage(conn));
    if (text.isEmpty())
        text = QStringLiteral("database server error");
    const bool lost = !conn || PQstatus(conn) == CONNECTION_BAD;
    // Another program's lock, waited for to the end (or a wait that would never end): the
    // thread's later writes wait briefly until one finds the lock free (DbLockWait.h), and the
    // user hears it in the program's own words.
    if (state == QLatin1String("55P03"))
        DbLockWaitRanOut();
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01"))
        text = ServerText(61054, "The data on the database server is locked by another program; try again once that "
                                 "program is done with it.");
    CDbException ex(lost && state.isEmpty() ? int(CDbException::ConnectionLost) : CodeOfState(state), text);
    ex.SetEngineState(state);
    return ex;
}

CDbException Lost(const QString& text)
{
    return CDbException(CDbException::ConnectionLost, text);
}

// --- values ------------------------------------------------------------------------------------

QByteArray DoubleText(double d)
{
    if (std::isnan(d))
        return QByteArrayLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    char buf[64];
    const auto out = std::to_chars(buf, buf + sizeof buf, d);
    return QByteArray(buf, int(out.ptr - buf));
}

// A timestamp as the files hold it: "yyyy-MM-dd HH:mm:ss", ".zzz" only with milliseconds.
QString TimestampText(const char* p, int n)
{
    const char* dot = static_cast<const char*>(memchr(p, '.', size_t(n)));
    if (!dot)
        return QString::fromLatin1(p, n);
    const char* end = dot + 1;
    while (end < p + n && *end >= '0' && *end <= '9')
        ++end;
    char ms[3] = {'0', '0', '0'};
    for (int i = 0; i < 3 && dot + 1 + i < end; ++i)
        ms[i] = dot[1 + i];
    QString out = QString::fromLatin1(p, int(dot - p));
    if (ms[0] != '0' || ms[1] != '0' || ms[2] != '0')
        out += QLatin1Char('.') + QString::fromLatin1(ms, 3);
    out += QString::fromLatin1(end, int(p + n - end));   // a zone, when the column has one
    return out;
}

enum class ERead { Integer, Bool, Real, Text, Bytes, Timestamp };

ERead ReadKind(Oid type)
{
    switch (type) {
    case kInt2Oid: case kInt4Oid: case kInt8Oid: case kOidOid: return ERead::Integer;
    case kBoolOid: return ERead::Bool;
    case kFloat4Oid: case kFloat8Oid: case kNumericOid: return ERead::Real;
    case kByteaOid: return ERead::Bytes;
    case kTimestampOid: case kTimestampTzOid: return ERead::Timestamp;
    default: return ERead::Text;
    }
}

double ParseDouble(const char* p, int n)
{
    double d = 0;
    if (std::from_chars(p, p + n, d).ec == std::errc())
        return d;
    const QByteArray t(p, n);
    if (t == "NaN")
        return std::nan("");
    if (t == "Infinity")
        return HUGE_VAL;
    if (t == "-Infinity")
        return -HUGE_VAL;
    return 0;
}

QByteArray UnescapeBytes(const char* p)
{
    size_t len = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
    QByteArray out(reinterpret_cast<const char*>(raw), int(len));
    PQfreemem(raw);
    return out;
}

void AddValue(const PGresult* res, int row, int col, ERead kind, QVector<QVariant>* rowOut, CDbPackedRows* packed)
{
    if (PQgetisnull(res, row, col)) {
        if (packed)
            packed->AddNull();
        else
            rowOut->append(QVariant());
        return;
    }
    const char* p = PQgetvalue(res, row, col);
    const int n = PQgetlength(res, row, col);
    switch (kind) {
    case ERead::Integer: {
        qint64 v = 0;
        std::from_chars(p, p + n, v);
        packed ? packed->AddInteger(v) : rowOut->append(QVariant(qlonglong(v)));
        return;
    }
    case ERead::Bool: {
        const qint64 v = (n > 0 && p[0] == 't') ? 1 : 0;
        packed ? packed->AddInteger(v) : rowOut->append(QVariant(qlonglong(v)));
        return;
    }
    case ERead::Real: {
        const double d = ParseDouble(p, n);
        packed ? packed->AddReal(d) : rowOut->append(QVariant(d));
        return;
    }
    case ERead::Bytes: {
        const QByteArray b = UnescapeBytes(p);
        packed ? packed->AddBytes(CDbPackedRows::Blob, b.constData(), int(b.size()))
               : rowOut->append(QVariant(b));
        return;
    }
    case ERead::Timestamp: {
        const QString t = TimestampText(p, n);
        if (packed) {
            const QByteArray u = t.toUtf8();
            packed->AddBytes(CDbPackedRows::Text, u.constData(), int(u.size()));
        } else {
            rowOut->append(QVariant(t));
        }
        return;
    }
    case ERead::Text:
        packed ? packed->AddBytes(CDbPackedRows::Text, p, n) : rowOut->append(QVariant(QString::fromUtf8(p, n)));
        return;
    }
}

// The declared type a column made by hand reports (no comment with its source type); a type
// that is none of ours reads as text.
QString DeclaredTypeOfServerType(const QString& serverType)
{
    const QString declared = DbDeclaredTypeOfServerType(serverType);
    return declared.isEmpty() ? QStringLiteral("TEXT") : declared;
}

// "?" placeholders as the server numbers them.
QString NumberedParameters(const QString& sql)
{
    if (!sql.contains(QLatin1Char('?')))
        return sql;
    QString out;
    int n = 0;
    for (const CSqlToken& t : TokenizeSql(sql))
        out += (t.kind == CSqlToken::Param && t.text == QLatin1String("?")) ? QStringLiteral("$%1").arg(++n) : t.text;
    return out;
}

// A statement's values as the server takes them (int8, float8, binary bytea; text untyped so
// the server takes the column's type), and the signature of their types that names, with the
// text, the prepared statement.
struct CBoundValues {
    std::vector<Oid> types;
    std::vector<QByteArray> kept;
    std::vector<const char*> ptrs;
    std::vector<int> lengths, formats;
    QByteArray signature;
};

CBoundValues BindValues(const QVariantList& values)
{
    const size_t n = size_t(values.size());
    CBoundValues b;
    b.types.assign(n, 0);
    b.kept.resize(n);
    b.ptrs.assign(n, nullptr);
    b.lengths.assign(n, 0);
    b.formats.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const QVariant& v = values[int(i)];
        char sig = 'n';
        if (v.isValid() && !v.isNull()) {
            switch (v.typeId()) {
            case QMetaType::Bool:
                b.kept[i] = v.toBool() ? "1" : "0";
                b.types[i] = kInt8Oid;
                sig = 'i';
                break;
            case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Short:
            case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long:
            case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
                b.kept[i] = QByteArray::number(v.toLongLong());
                b.types[i] = kInt8Oid;
                sig = 'i';
                break;
            case QMetaType::Double: case QMetaType::Float:
                b.kept[i] = DoubleText(v.toDouble());
                b.types[i] = kFloat8Oid;
                sig = 'd';
                break;
            case QMetaType::QByteArray:
                b.kept[i] = v.toByteArray();
                b.types[i] = kByteaOid;
                b.formats[i] = 1;
                sig = 'b';
                break;
            case QMetaType::QDateTime:
                b.kept[i] = DbDateTimeText(v.toDateTime()).toUtf8();
                sig = 't';
                break;
            default:
                b.kept[i] = v.toString().toUtf8();
                sig = 't';
                break;
            }
            b.ptrs[i] = b.kept[i].constData();
            b.lengths[i] = int(b.kept[i].size());
        }
        b.signature += sig;
    }
    return b;
}

// --- one pipeline --------------------------------------------------------------------------------

// Commands sent together and answered after one sync. Each command's results are kept.
class CPipeline {
public:
    explicit CPipeline(PGconn* conn) : m_conn(conn)
    {
        if (!m_conn || !PQenterPipelineMode(m_conn))
            m_sendFailed = true;
    }
    ~CPipeline()
    {
        if (m_conn && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && PQstatus(m_conn) == CONNECTION_OK)
            PQexitPipelineMode(m_conn);
        Clear();
    }

    // Returns the index of the command's result.
    int Command(const QByteArray& sql)
    {
        if (!PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
            m_sendFailed = true;
        return Add();
    }
    int Prepare(const QByteArray& name, const QByteArray& sql, const std::vector<Oid>& types)
    {
        if (!PQsendPrepare(m_conn, name.constData(), sql.constData(), int(types.size()), types.data()))
            m_sendFailed = true;
        return Add();
    }
    int Prepared(const QByteArray& name, const std::vector<const char*>& values, const std::vector<int>& lengths,
                 const std::vector<int>& formats)
    {
        if (!PQsendQueryPrepared(m_conn, name.constData(), int(values.size()), values.data(), lengths.data(),
                                 formats.data(), 0))
            m_sendFailed = true;
        return Add();
    }

    // A watched statement's answers are awaited without blocking: the watch is asked whether to
    // go on, and a stop cancels the statement on the server.
    void Watch(CDbStatementWatch* watch) { m_watch = watch; }
    // The rows of command `index` one at a time as they arrive (single-row mode), so that no
    // more of them are held than the caller keeps; a false answer cancels the statement.
    void StreamRows(int index, std::function<bool(const PGresult*)> row)
    {
        m_streamIndex = index;
        m_stream = std::move(row);
    }

    // Sends the sync and reads every answer. False when the connection failed on the way.
    bool Finish()
    {
        ++t_roundTrips;
        if (m_sendFailed || !PQpipelineSync(m_conn)) {
            m_broken = true;
            return false;
        }
        for (size_t i = 0; i < m_results.size(); ++i) {
            if (int(i) == m_streamIndex && m_stream && !PQsetSingleRowMode(m_conn))
                m_stream = nullptr;   // the rows come whole
            for (;;) {
                PGresult* r = Next();
                if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                    if (!m_cancelled && !m_stream(r))
                        Cancel();
                    PQclear(r);
                    continue;
                }
                if (!r) {
                    if (PQstatus(m_conn) == CONNECTION_BAD) {
                        m_broken = true;
                        return false;
                    }
                    break;   // this command's results are complete
                }
                if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {   // the server gave up early
                    PQclear(r);
                    m_synced = true;
                    return Leave();
                }
                if (m_results[i])
                    PQclear(m_results[i]);
                m_results[i] = r;
                if (PQstatus(m_conn) == CONNECTION_BAD) {
                    m_broken = true;
                    return false;
                }
            }
        }
        while (!m_synced) {
            PGresult* r = Next();
            if (!r) {
                if (PQstatus(m_conn) == CONNECTION_BAD) {
                    m_broken = true;
                    return false;
                }
                continue;
            }
            m_synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
        }
        return Leave();
    }

    bool Broken() const { return m_broken || PQstatus(m_conn) == CONNECTION_BAD; }
    // The connection is about to be closed under the pipeline: its results stay, the connection
    // is not touched again.
    void Detach() { m_conn = nullptr; }
    PGresult* Result(int i) const { return m_results[size_t(i)]; }
    bool Ok(int i) const
    {
        const PGresult* r = m_results[size_t(i)];
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }
    // Command `i` ran on the server, well or not (an answer came, and not the skip of a command
    // after a failed one).
    bool Ran(int i) const
    {
        const PGresult* r = m_results[size_t(i)];
        return r && PQresultStatus(r) != PGRES_PIPELINE_ABORTED;
    }
    // The first failed command's result (its error), null when none failed.
    const PGresult* FirstError() const
    {
        for (PGresult* r : m_results)
            if (r && PQresultStatus(r) == PGRES_FATAL_ERROR)
                return r;
        return nullptr;
    }

private:
    // The next answer; a watched one is awaited in steps of 50 ms.
    PGresult* Next()
    {
        if (m_watch) {
            const int socket = PQsocket(m_conn);
            while (socket >= 0 && PQisBusy(m_conn)) {
                if (!m_cancelled && m_watch->Stop())
                    Cancel();
                pollfd fd{socket, POLLIN, 0};
                ::poll(&fd, 1, 50);
                if (!PQconsumeInput(m_conn))
                    break;   // PQgetResult tells what failed
            }
        }
        return PQgetResult(m_conn);
    }
    // Asks the server to stop the running statement; its answer is the error 57014.
    void Cancel()
    {
        m_cancelled = true;
        if (PGcancel* c = PQgetCancel(m_conn)) {
            char error[256];
            // A request that does not reach the server leaves the statement running to its end.
            PQcancel(c, error, sizeof error);
            PQfreeCancel(c);
        }
    }

    // Back to plain mode once every answer is read, so the connection takes PQexec again.
    bool Leave()
    {
        if (Broken())
            return false;
        if (!PQexitPipelineMode(m_conn)) {
            // Results left over (a command answered more than once): read them, then leave.
            while (PGresult* r = PQgetResult(m_conn))
                PQclear(r);
            PQexitPipelineMode(m_conn);
        }
        return !Broken();
    }

    int Add()
    {
        m_results.push_back(nullptr);
        return int(m_results.size()) - 1;
    }
    void Clear()
    {
        for (PGresult* r : m_results)
            if (r)
                PQclear(r);
        m_results.clear();
    }

    PGconn* m_conn;
    std::vector<PGresult*> m_results;
    bool m_sendFailed = false;
    bool m_broken = false;
    bool m_synced = false;
    CDbStatementWatch* m_watch = nullptr;
    int m_streamIndex = -1;
    std::function<bool(const PGresult*)> m_stream;
    bool m_cancelled = false;
};

// A watched statement's rows as they arrive, one at a time, into the caller's result; each is
// counted against the watch's limit, and a stop by the limit is kept as the statement's reason
// (the statement is then cancelled).
class CRowStream {
public:
    CRowStream(CDbResult* result, bool pack, CDbStatementWatch* watch) : m_result(result), m_pack(pack), m_watch(watch) {}

    bool Take(const PGresult* row)
    {
        const int cols = PQnfields(row);
        if (m_kinds.empty())
            for (int c = 0; c < cols; ++c)
                m_kinds.push_back(ReadKind(PQftype(row, c)));
        qint64 bytes = 0;
        if (m_pack) {
            const qint64 before = m_result->packed.Size();
            m_result->packed.BeginRow();
            for (int c = 0; c < cols; ++c)
                AddValue(row, 0, c, m_kinds[size_t(c)], nullptr, &m_result->packed);
            bytes = m_result->packed.Size() - before;
        } else {
            QVector<QVariant> values;
            values.reserve(cols);
            for (int c = 0; c < cols; ++c) {
                AddValue(row, 0, c, m_kinds[size_t(c)], &values, nullptr);
                bytes += 16 + PQgetlength(row, 0, c);
            }
            m_result->rows.append(std::move(values));
        }
        try {
            m_watch->CountRow(bytes);
        } catch (const CDbException& e) {
            limit = e;
            return false;
        }
        return true;
    }

    std::optional<CDbException> limit;

private:
    CDbResult* m_result;
    bool m_pack;
    CDbStatementWatch* m_watch;
    std::vector<ERead> m_kinds;
};

// --- the session ---------------------------------------------------------------------------------

class CServerSession : public CDbBackendSession {
public:
    CServerSession() : m_settings(DbServerSettings()), m_key(m_settings.Key()) { Connect(); }
    ~CServerSession() override { Disconnect(); }

    QString ConfigKey() const override { return m_key; }

    void Attach(const QString& schema, const QString& path, bool readOnly) override
    {
        Q_UNUSED(readOnly);
        CDbResult r;
        Run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?"), {schema}, &r);
        if (r.rows.isEmpty())
            throw DbNoServerDatabase(path, CDbException::FileNotFound);
    }

    void Detach(const QString&) override {}

    void Run(const QString& sql, const QVariantList& values, CDbResult* result) override
    {
        const CStatementFacts facts = Facts(sql);   // a copy: FollowIdentity may add to the cache
        const bool readOnly = facts.readOnly;
        try {
            RunStatement(facts, values, result, readOnly);
        } catch (const CDbException& e) {
            // A file gives a new row the key after the highest; an identity counts on its own and
            // knows nothing of keys the callers set. Brought up to the highest key, it tries once more.
            if (readOnly || e.EngineState() != QLatin1String("23505") || !FollowIdentity())
                throw;
            RunStatement(facts, values, result, readOnly);
        }
    }

    QVector<CDbColumnDef> Columns(const QString& schemaName, const QString& table) override
    {
        const QString schema = RealSchema(schemaName);
        CDbResult r;
        Run(QStringLiteral(
                "SELECT a.attname, pg_catalog.col_description(a.attrelid, a.attnum), "
                "pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                "COALESCE((SELECT true FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid AND i.indisprimary "
                "AND a.attnum = ANY (i.indkey)), false), a.attidentity "
                "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                "WHERE n.nspname = ? AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped "
                "AND a.attname <> 'kdb_rowid' ORDER BY a.attnum"),
            {schema, table}, &r);
        if (r.rows.isEmpty() && !schema.isEmpty()) {
            // The name as the caller wrote it may differ in case from the table's.
            const QString real = OwnTable(schema, table);
            if (!real.isEmpty() && real != table)
                return Columns(schema, real);
        }
        QVector<CDbColumnDef> cols;
        for (const auto& row : r.rows) {
            CDbColumnDef c;
            c.name = row.value(0).toString();
            const QString comment = row.value(1).toString();
            c.declaredType = comment.isEmpty() ? DeclaredTypeOfServerType(row.value(2).toString()) : comment;
            c.notNull = row.value(3).toLongLong() != 0;
            c.primaryKey = row.value(4).toLongLong() != 0;
            // "INTEGER AUTOINCREMENT": a key the engine counts on its own (the file's AUTOINCREMENT).
            c.autoIncrement = c.primaryKey && !row.value(5).toString().isEmpty()
                              && comment.endsWith(QLatin1String(" AUTOINCREMENT"), Qt::CaseInsensitive);
            if (c.autoIncrement)
                c.declaredType.chop(14);
            cols.append(c);
        }
        return cols;
    }

    QStringList Tables(const QString& schema) override
    {
        CDbResult r;
        Run(QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                           "ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relkind IN ('r', 'v', 'p', 'm') "
                           "ORDER BY c.relname COLLATE \"C\""),
            {schema}, &r);
        QStringList names;
        for (const auto& row : r.rows)
            names.append(row.value(0).toString());
        return names;
    }

    QString OwnTable(const QString& schemaName, const QString& name) override
    {
        const QString schema = RealSchema(schemaName);
        CDbResult r;
        Run(QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                           "ON n.oid = c.relnamespace WHERE n.nspname = ? AND lower(c.relname) = lower(?) "
                           "AND c.relkind IN ('r', 'v', 'p', 'm') ORDER BY c.relname = ? DESC"),
            {schema, name, name}, &r);
        return r.rows.isEmpty() ? QString() : r.rows[0].value(0).toString();
    }

    bool IsReadOnlyStatement(const QString& sql) override { return Facts(sql).readOnly; }

    bool InTransaction() override
    {
        if (m_lostTransaction)
            return true;   // until the caller rolls it back
        if (!m_conn)
            return false;
        const PGTransactionStatusType st = PQtransactionStatus(m_conn);
        return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE || !m_pending.isEmpty();
    }

    bool TransactionLost() const override { return m_lostTransaction; }

    QString RowKey(const QString& schemaName, const QString& table) override
    {
        const QString schema = RealSchema(schemaName);
        const QString k = schema + QLatin1Char('.') + table;
        const auto it = m_rowKeys.constFind(k);
        if (it != m_rowKeys.constEnd())
            return it.value();
        CDbResult r;
        Run(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c "
                           "ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE n.nspname = ? AND c.relname = ? AND a.attidentity <> '' AND NOT a.attisdropped "
                           "ORDER BY a.attnum"),
            {schema, table}, &r);
        const QString key = QuoteIdentifier(r.rows.isEmpty() ? QStringLiteral("kdb_rowid") : r.rows[0].value(0).toString());
        m_rowKeys.insert(k, key);
        return key;
    }

    void* NativeHandle() override
    {
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("The database server gives no engine handle."));
    }

    void SchemaChanged() override
    {
        m_rowKeys.clear();
        m_declared.clear();
        m_countedKeys.clear();
    }

    void Begin(int depth) override
    {
        DbRefuseInsideWatch();
        CheckUsable();
        if (depth > 0) {
            m_pending.append(QStringLiteral("SAVEPOINT kdb_sp%1").arg(depth).toUtf8());
            return;
        }
        RepeatOnceIfBroken([this](bool* broke) { BeginOnce(broke); });
    }

    void Commit(int depth) override
    {
        DbRefuseInsideWatch();
        CheckUsable();
        if (depth > 1) {
            m_pending.append(QStringLiteral("RELEASE kdb_sp%1").arg(depth - 1).toUtf8());
            return;
        }
        CommitTransaction();
    }

    void Rollback(int depth) override
    {
        DbRefuseInsideWatch();
        m_lockTimeoutMs = -1;
        if (depth > 1) {
            if (m_lostTransaction)
                return;
            m_pending.append(QStringLiteral("ROLLBACK TO kdb_sp%1").arg(depth - 1).toUtf8());
            m_pending.append(QStringLiteral("RELEASE kdb_sp%1").arg(depth - 1).toUtf8());
            return;
        }
        m_pending.clear();
        DropIdentityMoves();
        m_xid.clear();
        TransactionEnded();
        if (m_lostTransaction) {
            m_lostTransaction = false;   // the server rolled it back with the connection
            return;
        }
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
            return;
        PGresult* r = PQexec(m_conn, "ROLLBACK");
        ++t_roundTrips;
        PQclear(r);
    }

private:
    // Moves the identity of the table the last duplicate key was found in above its highest key;
    // true when it was behind.
    bool FollowIdentity()
    {
        const QString schema = m_errorSchema, table = m_errorTable;
        if (table.isEmpty() || !m_conn)
            return false;
        CDbResult key;
        RunStatement(Facts(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c "
                                          "ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                          "WHERE n.nspname = ? AND c.relname = ? AND a.attidentity = 'd'")),
                     {schema, table}, &key, true);
        if (key.rows.isEmpty())
            return false;
        const QString column = key.rows[0].value(0).toString();
        const QString qualified = QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(table);
        CDbResult r;
        RunStatement(Facts(QStringLiteral("SELECT pg_catalog.setval(q.seq, q.m) FROM (SELECT "
                                          "pg_catalog.pg_get_serial_sequence(?, ?)::regclass AS seq, "
                                          "(SELECT max(%1) FROM %2) AS m) q WHERE q.m IS NOT NULL "
                                          "AND q.m > COALESCE(pg_catalog.pg_sequence_last_value(q.seq), 0)")
                               .arg(QuoteIdentifier(column), qualified)),
                     {qualified, column}, &r, true);
        return !r.rows.isEmpty();
    }

    // A key the caller gave an INSERT on a table whose identity counts on its own: the identity
    // is moved above it with the next statement (no round trip of its own), so the next row
    // without a key comes after the highest, as in a file.
    void KeepIdentityAbove(const PGresult* res, int col)
    {
        const Oid table = PQftable(res, col);
        if (table == InvalidOid)
            return;
        const int attnum = PQftablecol(res, col);
        DeclaredType(table, attnum);   // learns the table's columns
        const quint64 k = (quint64(table) << 16) | quint64(attnum & 0xFFFF);
        if (!m_countedKeys.contains(k))
            return;
        qint64 highest = 0;
        for (int r = 0; r < PQntuples(res); ++r)
            highest = qMax(highest, QByteArray(PQgetvalue(res, r, col)).toLongLong());
        auto it = m_keyHigh.find(table);
        if (it != m_keyHigh.end() && *it >= highest)
            return;
        m_keyHigh[table] = highest;
        const QByteArray seq = "pg_catalog.pg_get_serial_sequence(" + QByteArray::number(table)
                               + "::regclass::text, (SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = "
                               + QByteArray::number(table) + " AND attnum = " + QByteArray::number(attnum) + "))";
        // Never below where it stands: sent once more (its answer lost), it changes nothing.
        m_moves.append({table, "SELECT pg_catalog.setval(s.q, " + QByteArray::number(highest) + ") FROM (SELECT " + seq
                                   + "::regclass AS q) s WHERE " + QByteArray::number(highest)
                                   + " > COALESCE(pg_catalog.pg_sequence_last_value(s.q), 0)"});
    }

    // An identity moved above a key a caller gave. It goes first in the next pipeline, ahead of
    // the BEGIN when that pipeline opens a transaction. A sequence's value never goes back with a
    // rollback, so a move that ran stays, whatever becomes of the transaction around it (the keys
    // skipped stay unused). It leaves the queue once it ran, or once the transaction whose COMMIT
    // it went with is known to be stored; a rollback drops the moves not sent yet, and the INSERT
    // done again moves the identity again.
    struct CIdentityMove {
        Oid table = InvalidOid;
        QByteArray sql;
        bool operator==(const CIdentityMove& other) const { return sql == other.sql; }
    };
    // The identity moves a pipeline carries, from command `first` on.
    struct CSentMoves {
        QList<CIdentityMove> moves;
        int first = 0;
    };

    // What a statement text is, worked out once per text and session: the hot paths send the
    // same few texts again and again.
    struct CStatementFacts {
        QString text;          // with the placeholders numbered
        int parameters = 0;
        bool readOnly = false;
    };
    const CStatementFacts& Facts(const QString& sql)
    {
        const auto it = m_facts.constFind(sql);
        if (it != m_facts.constEnd())
            return it.value();
        CStatementFacts f;
        f.text = NumberedParameters(sql);
        f.readOnly = IsReadOnlySql(sql);
        // The tokenizer reads "$1" as a "$" and a number.
        const QVector<CSqlToken> tokens = TokenizeSql(f.text);
        for (int i = 0; i + 1 < tokens.size(); ++i)
            if (tokens[i].kind == CSqlToken::Punct && tokens[i].text == QLatin1String("$")
                && tokens[i + 1].kind == CSqlToken::Number)
                f.parameters = qMax(f.parameters, tokens[i + 1].text.toInt());
        if (m_facts.size() > 2000)
            m_facts.clear();
        return m_facts.insert(sql, f).value();
    }

    // The session's own temporary schema for "pg_temp" (its real name is pg_temp_<n>).
    QString RealSchema(const QString& schema)
    {
        if (schema != QLatin1String("pg_temp"))
            return schema;
        if (m_tempSchema.isEmpty()) {
            CDbResult r;
            Run(QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace WHERE oid = pg_catalog.pg_my_temp_schema()"), {}, &r);
            if (r.rows.isEmpty())
                return schema;   // no temporary table made yet
            m_tempSchema = r.rows[0].value(0).toString();
        }
        return m_tempSchema;
    }

    struct CPrepared {
        QByteArray name;
        quint64 used = 0;
    };

    void Connect()
    {
        if (!m_settings.passwordKey)
            ++t_roundTrips;   // the attempt, answered or not
        try {
            m_conn = DbServerConnect(m_settings, QStringLiteral("Kestrin ") + QString::number(GetWorkstationID(), 16));
        } catch (...) {
            Disconnect();
            throw;
        }
        // The server's notices (a DROP … IF EXISTS that found nothing) are no errors: not printed.
        PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
        try {
            SetUp();
        } catch (...) {
            Disconnect();
            throw;
        }
    }

    // The session's settings and the check of the database, in one round trip.
    void SetUp()
    {
        const QByteArray setUp = "SET lock_timeout = '" + QByteArray::number(kDbLockWaitMs) + "ms'; "
                                 "SET DateStyle = 'ISO, YMD'; SET search_path = kestrin; "
                                 "SELECT pg_catalog.pg_encoding_to_char(d.encoding), d.datcollate, "
                                 "pg_catalog.current_setting('server_version_num')::int, "
                                 "(SELECT count(*) FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n "
                                 "ON n.oid = e.extnamespace WHERE e.extname = 'citext' AND n.nspname = 'kestrin'), "
                                 "pg_catalog.current_database() "
                                 "FROM pg_catalog.pg_database d WHERE d.datname = pg_catalog.current_database()";
        PGresult* r = PQexec(m_conn, setUp.constData());
        ++t_roundTrips;
        struct CClear {
            PGresult* r;
            ~CClear() { PQclear(r); }
        } clear{r};
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1)
            throw ResultError(r, m_conn);
        const QString encoding = QString::fromUtf8(PQgetvalue(r, 0, 0));
        const QString collate = QString::fromUtf8(PQgetvalue(r, 0, 1));
        const int version = QByteArray(PQgetvalue(r, 0, 2)).toInt();
        const bool citext = QByteArray(PQgetvalue(r, 0, 3)).toInt() > 0;
        const QString db = QString::fromUtf8(PQgetvalue(r, 0, 4));
        const auto refuse = [&](const QString& what, const QString& fix) {
            return CDbException(CDbException::ConnectionLost,
                                ServerText(60731, "The database '%1' on the database server cannot be used: %2. %3",
                                           {db, what, fix}));
        };
        const QString create = ServerText(60736, "Create the shop database with: createdb --encoding=UTF8 "
                                                "--locale=C.UTF-8 --template=template0 %1", {db});
        if (version < 130000)
            throw refuse(ServerText(60732, "the server is version %1; 13 or later is needed", {QString::number(version / 10000)}),
                         ServerText(60733, "Use PostgreSQL 13 or later."));
        if (encoding != QLatin1String("UTF8"))
            throw refuse(ServerText(60734, "its encoding is %1, not UTF8", {encoding}), create);
        if (collate != QLatin1String("C") && collate != QLatin1String("C.UTF-8") && collate != QLatin1String("C.utf8"))
            throw refuse(ServerText(60735, "its collation (LC_COLLATE) is %1, not C or C.UTF-8", {collate}), create);
        if (!citext) {
            // The database owner may create it (a trusted extension since version 13).
            PGresult* c = PQexec(m_conn, "CREATE SCHEMA IF NOT EXISTS kestrin; "
                                         "CREATE EXTENSION IF NOT EXISTS citext SCHEMA kestrin");
            ++t_roundTrips;
            const bool ok = PQresultStatus(c) == PGRES_COMMAND_OK;
            PQclear(c);
            if (!ok)
                throw refuse(ServerText(60737, "the extension citext is not installed in the schema kestrin"),
                             ServerText(60738, "Run as the database owner: CREATE SCHEMA IF NOT EXISTS kestrin; "
                                               "CREATE EXTENSION citext SCHEMA kestrin;"));
        }
        PGresult* t = PQexec(m_conn, "SELECT 'A'::citext = 'a'");
        ++t_roundTrips;
        const bool folds = PQresultStatus(t) == PGRES_TUPLES_OK && PQntuples(t) == 1 && PQgetvalue(t, 0, 0)[0] == 't';
        PQclear(t);
        m_lockTimeoutMs = kDbLockWaitMs;
        if (!folds)
            throw refuse(ServerText(60739, "case-blind text (citext) does not compare case-blind in this session"),
                         ServerText(60738, "Run as the database owner: CREATE SCHEMA IF NOT EXISTS kestrin; "
                                           "CREATE EXTENSION citext SCHEMA kestrin;"));
    }

    void Disconnect()
    {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        m_lockTimeoutMs = -1;
        TransactionEnded();   // a transaction open on it went with it
        m_prepared.clear();
        m_pending.clear();
        m_rowKeys.clear();
        m_declared.clear();
        m_tempSchema.clear();
    }

    void EnsureConnected()
    {
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
            return;
        // One attempt, within the connect timeout. Whether a statement the broken connection
        // took runs again is RepeatOnceIfBroken's to say.
        Disconnect();
        Connect();
        if (!m_doubtfulXid.isEmpty())
            SettleDoubtfulCommit();
    }

    // The server waits for a lock as long as the thread may wait (DbLockWait.h): the session's
    // lock_timeout follows, short once a wait ran out, set with the next pipeline when it
    // changes. A setting goes with the rollback of the transaction it was sent in (one sent
    // before a BEGIN in the same pipeline belongs to that transaction), so a rollback leaves it
    // unknown.
    void QueueLockTimeout()
    {
        const int wanted = DbLockWaitAllowedMs();
        if (wanted == m_lockTimeoutMs)
            return;
        m_pending.append("SET lock_timeout = '" + QByteArray::number(wanted) + "ms'");
        m_lockTimeoutMs = wanted;
    }

    void CheckUsable()
    {
        if (m_lostTransaction)
            throw Lost(TransactionLostText());
    }

    // Outside a transaction no pipeline holds a COMMIT (a write's own goes in the next one, once
    // the server answered): when the connection breaks under one, nothing of it can be stored
    // and the server rolls back what it began, so it is sent once more on a new connection.
    // `run(broke)` sets *broke when its connection broke outside a transaction; the second run
    // gets null and throws whatever befalls it.
    template <typename Run>
    static void RepeatOnceIfBroken(Run run)
    {
        bool broke = false;
        try {
            run(&broke);
        } catch (const CDbException&) {
            if (!broke)
                throw;
            run(nullptr);
        }
    }

    // The connection broke during a pipeline: inside a transaction the transaction is lost.
    CDbException ConnectionGone(CPipeline& p)
    {
        QString text;
        if (const PGresult* e = p.FirstError())
            text = ServerText(PQresultErrorField(e, PG_DIAG_MESSAGE_PRIMARY));
        if (text.isEmpty() && m_conn)
            text = ServerText(PQerrorMessage(m_conn));
        if (text.isEmpty())
            text = QStringLiteral("the connection to the database server was lost");
        if (m_depthOpen())
            m_lostTransaction = true;
        p.Detach();
        Disconnect();
        CDbException ex(CDbException::ConnectionLost, text);
        if (const PGresult* e = p.FirstError())
            ex.SetEngineState(ServerText(PQresultErrorField(e, PG_DIAG_SQLSTATE)));
        return ex;
    }

    // A pipeline that broke: the exception its caller throws. `broke` (see RepeatOnceIfBroken)
    // learns that the pipeline may be sent again: it was not inside a transaction.
    CDbException Broken(CPipeline& p, bool* broke)
    {
        const bool repeatable = broke && !m_depthOpen();
        const CDbException gone = ConnectionGone(p);
        if (!repeatable)
            return Restarted(gone);
        *broke = true;
        return gone;
    }

    // A connection the server ended on its restart, told as such: the command may be tried again.
    static CDbException Restarted(const CDbException& e)
    {
        const QString state = e.EngineState();
        if (state != QLatin1String("57P01") && state != QLatin1String("57P02") && state != QLatin1String("57P03"))
            return e;
        CDbException told(e.Code(), ServerText(60998, "The connection to the database server was lost because the "
                                                      "server was restarted (%1). Try the command again.",
                                               {e.Text()}));
        told.SetEngineState(state);
        return told;
    }

    bool m_depthOpen() const { return !m_xid.isEmpty(); }

    // What waits for the next pipeline goes first in it: the commands of this connection and
    // transaction, then the identity moves, which stay queued until they ran (SettleMoves).
    CSentMoves SendPending(CPipeline& p)
    {
        for (const QByteArray& c : m_pending)
            p.Command(c);
        m_pending.clear();
        CSentMoves sent;
        sent.moves = m_moves;
        m_moves.clear();
        for (int i = 0; i < sent.moves.size(); ++i) {
            const int index = p.Command(sent.moves[i].sql);
            if (i == 0)
                sent.first = index;
        }
        return sent;
    }

    // After the pipeline, answered or broken: the moves it did not run go back to the queue.
    void SettleMoves(const CPipeline& p, const CSentMoves& sent)
    {
        QList<CIdentityMove> waiting;
        for (int i = 0; i < sent.moves.size(); ++i)
            if (!p.Ran(sent.first + i))
                waiting.append(sent.moves[i]);
        m_moves = waiting + m_moves;
    }

    // The transaction the moves were for is rolled back: they go, and the keys they were for are
    // forgotten, so that the INSERT done again moves the identity again.
    void DropIdentityMoves()
    {
        for (const CIdentityMove& m : std::as_const(m_moves))
            m_keyHigh.remove(m.table);
        m_moves.clear();
    }

    // BEGIN and the write lock, which answers with the transaction's id; returns the lock's index.
    static int SendBegin(CPipeline& p)
    {
        p.Command("BEGIN");
        return p.Command(QByteArrayLiteral("SELECT pg_advisory_xact_lock(") + QByteArray::number(kDbServerWriteLockKey)
                         + QByteArrayLiteral("), pg_current_xact_id()::text"));
    }

    // The transaction's id from the answer to SendBegin's lock.
    void Begun(const CPipeline& p, int lock) { m_xid = QByteArray(PQgetvalue(p.Result(lock), 0, 1)); }

    // The outermost BEGIN, in a pipeline of its own.
    void BeginOnce(bool* broke)
    {
        EnsureConnected();
        QueueLockTimeout();
        CPipeline p(m_conn);
        const CSentMoves moves = SendPending(p);
        const int lock = SendBegin(p);
        const bool finished = p.Finish();
        SettleMoves(p, moves);
        if (!finished)
            throw Broken(p, broke);
        if (!p.Ok(lock)) {
            const CDbException e = ResultError(p.FirstError(), m_conn);
            RollbackAfterError();
            throw e;
        }
        Begun(p, lock);
    }

    // The outermost COMMIT. When its answer is lost it is not sent again: the server is asked,
    // once it answers, what became of the transaction.
    void CommitTransaction()
    {
        CPipeline p(m_conn);
        const CSentMoves moves = SendPending(p);
        const int commit = p.Command("COMMIT");
        if (!p.Finish() || p.Broken()) {
            p.Detach();
            SettleMoves(p, moves);   // unanswered: kept until the transaction is known stored
            m_doubtfulSerial = ++g_unconfirmedCommits;
            m_doubtfulXid = m_xid;
            m_doubtfulMoves = moves.moves;
            m_xid.clear();
            m_lostTransaction = false;
            Disconnect();
            LearnCommitOutcome();
            return;
        }
        SettleMoves(p, moves);
        if (!p.Ok(commit) || p.FirstError()) {
            const CDbException e = ResultError(p.FirstError(), m_conn);
            RollbackAfterError();
            throw e;
        }
        m_xid.clear();
        // The transaction held the write lock and committed; the lock of a table or a row that
        // refused one of its statements, or one before it, is still held.
        const bool foundFree = !m_txnLockRefused && (m_lockRefused.isEmpty() || m_txnRefusedRan || !DbLockWaitShort());
        TransactionEnded();
        if (foundFree) {
            m_lockRefused.clear();
            DbLockWaitFoundFree();
        }
    }

    // What the transaction met of other programs' table and row locks goes with it.
    void TransactionEnded()
    {
        m_txnLockRefused = false;
        m_txnRefusedRan = false;
    }

    // A statement's run and what it met of another program's lock on a table or a row (the
    // shop's write lock, taken at BEGIN, is not one). A statement such a lock refused is
    // remembered: only it running through shows that lock gone. A read outside a transaction
    // shows it at once; inside one the commit does (CommitTransaction).
    void NoteLocks(const QByteArray& text, bool inTransaction, const PGresult* err)
    {
        if (err) {
            if (ServerText(PQresultErrorField(err, PG_DIAG_SQLSTATE)) != QLatin1String("55P03"))
                return;
            m_lockRefused.insert(text);
            m_txnLockRefused = m_txnLockRefused || inTransaction;
        } else if (m_lockRefused.contains(text)) {
            if (inTransaction)
                m_txnRefusedRan = true;
            else
                m_lockRefused.remove(text);
        }
    }

    // After an error in a pipeline that left a transaction block of its own failed.
    void RollbackAfterError()
    {
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
            return;
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR || PQtransactionStatus(m_conn) == PQTRANS_INTRANS) {
            PGresult* r = PQexec(m_conn, "ROLLBACK");
            ++t_roundTrips;
            PQclear(r);
        }
        // A setting sent in the failed pipeline went with it (before a BEGIN it is part of that
        // transaction, and otherwise of the pipeline's implicit one).
        m_lockTimeoutMs = -1;
        m_xid.clear();
        TransactionEnded();
    }

    // What became of a transaction whose COMMIT went out and whose answer was lost.
    enum class EOutcome { Committed, Aborted, Pending, Unknowable };
    // Asks the server, connected, about the doubtful transaction; while it is still in progress,
    // again until the connect timeout. Known either way (or never to be known: an id the server
    // no longer or never had), it is forgotten; otherwise it is kept and the connection dropped,
    // so that no statement runs before the next connect has asked again.
    EOutcome AskOutcome()
    {
        QElapsedTimer clock;
        clock.start();
        const QByteArray sql = "SELECT pg_xact_status('" + m_doubtfulXid + "'::xid8)";
        for (;;) {
            PGresult* r = PQexec(m_conn, sql.constData());
            ++t_roundTrips;
            const bool answered = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
            const bool known = answered && !PQgetisnull(r, 0, 0);
            const QByteArray status = known ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
            PQclear(r);
            const bool connected = PQstatus(m_conn) == CONNECTION_OK;
            if (status == "committed" || status == "aborted" || (connected && !known)) {
                const bool committed = status == "committed";
                ForgetDoubt(committed);
                return committed ? EOutcome::Committed : status == "aborted" ? EOutcome::Aborted : EOutcome::Unknowable;
            }
            if (!connected || clock.elapsed() > qint64(m_settings.connectTimeout) * 1000) {
                Disconnect();
                return EOutcome::Pending;
            }
            QThread::msleep(100);
        }
    }

    // The doubtful transaction's outcome is known: the identity moves it carried ran when it was
    // stored; otherwise they stay queued for the next pipeline.
    void ForgetDoubt(bool committed)
    {
        if (committed)
            for (const CIdentityMove& m : std::as_const(m_doubtfulMoves))
                m_moves.removeOne(m);
        m_doubtfulMoves.clear();
        m_doubtfulXid.clear();
    }

    static QString UnknownOutcomeText()
    {
        return ServerText(61007, "The server could not be reached to learn whether the changes were stored.");
    }

    static QString TransactionLostText()
    {
        return ServerText(61006, "The transaction was lost with the connection to the server; nothing of it was stored.");
    }

    // Right after the lost answer: the caller learns the outcome, or that it is not known yet.
    void LearnCommitOutcome()
    {
        try {
            Connect();
        } catch (const CDbException&) {
            t_unconfirmed = m_doubtfulSerial;   // asked again at the next connect
            throw Lost(UnknownOutcomeText());
        }
        switch (AskOutcome()) {
        case EOutcome::Committed:
            return;
        case EOutcome::Aborted:
            throw Lost(TransactionLostText());
        case EOutcome::Pending:
            t_unconfirmed = m_doubtfulSerial;
            throw Lost(UnknownOutcomeText());
        default:
            throw Lost(UnknownOutcomeText());   // never to be known
        }
    }

    // A later connect asks first; the user, told before that it was not known, hears the outcome.
    void SettleDoubtfulCommit()
    {
        const quint64 serial = m_doubtfulSerial;
        const EOutcome outcome = AskOutcome();
        if (outcome == EOutcome::Pending)
            throw Lost(UnknownOutcomeText());
        if (t_unconfirmed == serial)
            t_unconfirmed = 0;
        if (outcome == EOutcome::Committed)
            GetUI()->ShowError(ServerText(60900, "The database server answers again: the changes it could not "
                                                 "confirm before were stored."));
        else if (outcome == EOutcome::Aborted)
            GetUI()->ShowError(ServerText(60901, "The database server answers again: the changes it could not "
                                                 "confirm before were not stored."));
        else
            GetUI()->ShowError(ServerText(60902, "The database server answers again but cannot say whether the "
                                                 "changes it could not confirm before were stored."));
        // Those who kept what the commit was to store hear whether the server holds it.
        TellCommitOutcome(serial, outcome == EOutcome::Committed);
    }

    // The prepared statement for a text and its parameter types; `isNew` when it must be prepared.
    QByteArray PreparedName(const QByteArray& key, bool* isNew)
    {
        auto it = m_prepared.find(key);
        if (it != m_prepared.end()) {
            it->used = ++m_clock;
            *isNew = false;
            return it->name;
        }
        if (m_prepared.size() >= kStatementCacheSize) {
            auto oldest = m_prepared.begin();
            for (auto i = m_prepared.begin(); i != m_prepared.end(); ++i)
                if (i->used < oldest->used)
                    oldest = i;
            m_pending.append("DEALLOCATE " + oldest->name);
            m_prepared.erase(oldest);
        }
        CPrepared p;
        p.name = "k" + QByteArray::number(++m_nameCounter);
        p.used = ++m_clock;
        m_prepared.insert(key, p);
        *isNew = true;
        return p.name;
    }

    // `facts` as Facts gives them; nothing here asks for more, so a reference into the cache holds.
    // Outside a transaction a write runs in one of its own: BEGIN and the write lock go with the
    // statement, and the COMMIT goes once the server answered it, with the transaction's id
    // known. Until then a broken connection (the server restarted while this workstation was
    // idle, the network dropped) leaves nothing stored, and the statement runs once more on a new
    // connection, as a read does; a COMMIT whose answer is lost is looked up, never sent again.
    void RunStatement(const CStatementFacts& facts, const QVariantList& values, CDbResult* result, bool readOnly)
    {
        const bool ownTransaction = !m_depthOpen() && !readOnly;
        try {
            RepeatOnceIfBroken([&](bool* broke) { RunStatementOnce(facts, values, result, readOnly, broke); });
        } catch (...) {
            if (ownTransaction && m_depthOpen())
                RollbackAfterError();   // a caller's row reader that threw: nothing of it stays
            throw;
        }
        if (ownTransaction && m_depthOpen())
            CommitTransaction();
    }

    // One run of a statement (see RepeatOnceIfBroken for `broke`). A write outside a transaction
    // leaves its own transaction open for RunStatement to commit.
    void RunStatementOnce(const CStatementFacts& facts, const QVariantList& values, CDbResult* result, bool readOnly,
                          bool* broke)
    {
        // A watched statement's answer is awaited on this connection; while its watch lets
        // events through, what an event asks of the server waits for it.
        DbRefuseInsideWatch();
        CheckUsable();
        EnsureConnected();
        QueueLockTimeout();
        const bool pack = ClearResult(result);
        if (facts.text.trimmed().isEmpty())
            return;
        if (facts.parameters != values.size())
            throw CDbException(CDbException::ParameterCount, QStringLiteral("Parameter count mismatch"));
        const CBoundValues bound = BindValues(values);
        const QByteArray textUtf8 = facts.text.toUtf8();
        const QByteArray key = textUtf8 + '\0' + bound.signature;
        bool isNew = false;
        const QByteArray name = PreparedName(key, &isNew);
        const bool inTransaction = m_depthOpen();
        const bool ownTransaction = !inTransaction && !readOnly;

        CPipeline p(m_conn);
        // A statement of outside origin runs watched; its rows come one at a time and count
        // against the watch's limit as they arrive.
        // (What the statement asks the server on the way, such as its columns' declared types,
        // is not counted as its rows.)
        CDbStatementWatch* watch = m_bWatched ? nullptr : DbCurrentStatementWatch();
        const QScopedValueRollback<bool> watched(m_bWatched, m_bWatched || watch);
        p.Watch(watch);
        CRowStream stream(result, pack, watch);
        const CSentMoves moves = SendPending(p);
        const int lock = ownTransaction ? SendBegin(p) : -1;
        if (inTransaction)
            p.Command("SAVEPOINT kdb_stmt");
        const int prep = isNew ? p.Prepare(name, textUtf8, bound.types) : -1;
        const int run = p.Prepared(name, bound.ptrs, bound.lengths, bound.formats);
        if (watch && result)
            p.StreamRows(run, [&stream](const PGresult* row) { return stream.Take(row); });
        if (inTransaction)
            p.Command("RELEASE kdb_stmt");
        const bool finished = p.Finish();
        SettleMoves(p, moves);
        if (prep >= 0 && !p.Ok(prep))
            m_prepared.remove(key);   // not prepared: tried again next time
        if (!finished || p.Broken())
            throw Broken(p, broke);
        if (const PGresult* err = p.FirstError()) {
            if (lock < 0 || p.Ok(lock))
                NoteLocks(textUtf8, inTransaction, err);
            const CDbException e = UndoFailedStatement(err, inTransaction);
            throw stream.limit ? *stream.limit : e;
        }
        NoteLocks(textUtf8, inTransaction || ownTransaction, nullptr);
        if (ownTransaction)
            Begun(p, lock);
        ReadAnswer(p.Result(run), result, readOnly);
    }

    // `result` emptied for a run, keeping how the caller takes its rows; true when they are packed.
    static bool ClearResult(CDbResult* result)
    {
        if (!result)
            return false;
        const bool pack = result->packRows || result->eachRow;
        auto eachRow = std::move(result->eachRow);
        *result = CDbResult();
        result->packRows = pack;
        result->eachRow = std::move(eachRow);
        return pack;
    }

    // A statement the server refused is undone: inside a transaction back to its savepoint, else
    // with the transaction of its own. Returns the error for the caller.
    CDbException UndoFailedStatement(const PGresult* err, bool inTransaction)
    {
        const CDbException e = ResultError(err, m_conn);
        m_errorSchema = ServerText(PQresultErrorField(err, PG_DIAG_SCHEMA_NAME));
        m_errorTable = ServerText(PQresultErrorField(err, PG_DIAG_TABLE_NAME));
        if (inTransaction) {
            PGresult* r = PQexec(m_conn, "ROLLBACK TO SAVEPOINT kdb_stmt; RELEASE SAVEPOINT kdb_stmt");
            ++t_roundTrips;
            PQclear(r);
        } else {
            RollbackAfterError();
        }
        return e;
    }

    // The statement's answer into `result`: its rows (those that came one at a time are there
    // already; the last answer holds their columns), the rows it changed and the key an INSERT gave.
    void ReadAnswer(const PGresult* res, CDbResult* result, bool readOnly)
    {
        if (!result)
            return;
        ReadResult(res, result);
        if (result->eachRow && !result->packed.IsEmpty()) {
            // A reader that takes the rows one at a time gets those that came whole now.
            for (int r = 0; r < result->packed.Count(); ++r)
                result->eachRow(*result, result->packed.Row(r));
            result->packed.Clear();
        }
        const char* tuples = PQcmdTuples(const_cast<PGresult*>(res));
        result->changes = readOnly ? 0 : QByteArray(tuples).toInt();
        const QByteArray status(PQcmdStatus(const_cast<PGresult*>(res)));
        if (status.startsWith("INSERT") && PQntuples(res) > 0) {
            const int col = PQnfields(res) - 1;
            const char* v = PQgetvalue(res, PQntuples(res) - 1, col);
            bool ok = false;
            const qint64 id = QByteArray(v).toLongLong(&ok);
            result->lastInsertId = ok && id != 0 ? id : -1;
            if (ok)
                KeepIdentityAbove(res, col);
        }
    }

    void ReadResult(const PGresult* res, CDbResult* result)
    {
        const int cols = PQnfields(res);
        const int rows = PQntuples(res);
        std::vector<ERead> kinds(static_cast<size_t>(cols));
        for (int c = 0; c < cols; ++c) {
            result->columns.append(QString::fromUtf8(PQfname(res, c)));
            kinds[size_t(c)] = ReadKind(PQftype(res, c));
            const Oid table = PQftable(res, c);
            result->declaredTypes.append(table == InvalidOid ? QString() : DeclaredType(table, PQftablecol(res, c)));
        }
        if (result->packRows) {
            for (int r = 0; r < rows; ++r) {
                result->packed.BeginRow();
                for (int c = 0; c < cols; ++c)
                    AddValue(res, r, c, kinds[size_t(c)], nullptr, &result->packed);
                if (result->eachRow) {
                    result->eachRow(*result, result->packed.Row(0));
                    result->packed.Reuse();
                }
            }
            return;
        }
        result->rows.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            QVector<QVariant> row;
            row.reserve(cols);
            for (int c = 0; c < cols; ++c)
                AddValue(res, r, c, kinds[size_t(c)], &row, nullptr);
            result->rows.append(std::move(row));
        }
    }

    // A table column's declared type: its comment (the source type), else from its server type.
    QString DeclaredType(Oid table, int column)
    {
        const quint64 k = (quint64(table) << 16) | quint64(column & 0xFFFF);
        auto it = m_declared.constFind(k);
        if (it != m_declared.constEnd())
            return it.value();
        const QByteArray sql = "SELECT attnum, pg_catalog.col_description(attrelid, attnum), "
                               "pg_catalog.format_type(atttypid, atttypmod), attidentity FROM pg_catalog.pg_attribute "
                               "WHERE attrelid = " + QByteArray::number(table) + " AND attnum > 0";
        PGresult* r = PQexec(m_conn, sql.constData());
        ++t_roundTrips;
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i) {
                const int num = QByteArray(PQgetvalue(r, i, 0)).toInt();
                QString comment = QString::fromUtf8(PQgetvalue(r, i, 1));
                if (comment.endsWith(QLatin1String(" AUTOINCREMENT"), Qt::CaseInsensitive))
                    comment.chop(14);
                const QString type = comment.isEmpty() ? DeclaredTypeOfServerType(QString::fromUtf8(PQgetvalue(r, i, 2)))
                                                       : comment;
                m_declared.insert((quint64(table) << 16) | quint64(num & 0xFFFF), type);
                if (PQgetvalue(r, i, 3)[0] == 'd')
                    m_countedKeys.insert((quint64(table) << 16) | quint64(num & 0xFFFF), QByteArray(PQgetvalue(r, i, 0)));
            }
        PQclear(r);
        return m_declared.value(k);
    }

    CDbServerSettings m_settings;
    QString m_key;   // the settings and password sources the connection was made with
    PGconn* m_conn = nullptr;
    QHash<QByteArray, CPrepared> m_prepared;
    quint64 m_clock = 0;
    quint64 m_nameCounter = 0;
    QList<QByteArray> m_pending;   // commands of this connection that answer nothing, sent with the next pipeline
    QList<CIdentityMove> m_moves;  // identity moves waiting to run (SendPending, SettleMoves)
    QByteArray m_xid;              // the open transaction's id ("" outside one)
    QByteArray m_doubtfulXid;      // a transaction whose COMMIT answer was lost, until its outcome is known
    quint64 m_doubtfulSerial = 0;  // its number for DbUnconfirmedCommit
    QList<CIdentityMove> m_doubtfulMoves;   // the identity moves that went with that COMMIT
    bool m_lostTransaction = false;
    int m_lockTimeoutMs = -1;           // the session's lock_timeout as set, -1 when not known
    bool m_bWatched = false;            // a watched statement is running (its own questions are not)
    QSet<QByteArray> m_lockRefused;     // statements a table's or row's lock refused while waits are short
    bool m_txnLockRefused = false;      // such a lock refused a statement of the open transaction
    bool m_txnRefusedRan = false;       // a statement refused before ran through in the open transaction
    QHash<QString, QString> m_rowKeys;
    QHash<quint64, QString> m_declared;
    QHash<quint64, QByteArray> m_countedKeys;   // identity columns that take the callers' keys too
    QHash<Oid, qint64> m_keyHigh;               // the highest key this session saw inserted per table
    QString m_tempSchema;
    QHash<QString, CStatementFacts> m_facts;
    QString m_errorSchema, m_errorTable;   // where the last failed statement failed
};

class CServerBackend : public CDbBackend {
public:
    std::unique_ptr<CDbBackendSession> NewSession() override { return std::make_unique<CServerSession>(); }

    void CreateDatabase(const QString& path, const QStringList&) override
    {
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("'%1' is made on the database server with its schema text.").arg(path));
    }

    bool IsCompleteStatement(const QString& text) const override { return DbFileBackend().IsCompleteStatement(text); }
};

} // namespace

// --- settings and names --------------------------------------------------------------------------

QString CDbServerSettings::Key() const
{
    return QStringList{host, QString::number(port), database, user, service, sslMode, sslRootCert,
                       QString::number(connectTimeout), keysSet.join(QLatin1Char(',')),
                       qEnvironmentVariable("PGPASSFILE"), qEnvironmentVariable("PGSERVICEFILE")}
        .join(QChar(0x1F));
}

CDbServerSettings DbServerSettings()
{
    const QString section = QLatin1String(kDbServerSection);
    CDbServerSettings s;
    s.keysSet = GetMachineValueNames(section);
    s.useServer = GetMachineInt(section, QStringLiteral("Use Server"), 0) != 0;
    s.host = GetMachineString(section, QStringLiteral("Host"), QString());
    s.port = int(GetMachineInt(section, QStringLiteral("Port"), 5432));
    s.database = GetMachineString(section, QStringLiteral("Database"), QStringLiteral("kestrin"));
    s.user = GetMachineString(section, QStringLiteral("User"), QString());
    if (s.user.isEmpty())
        s.user = GetLoginName();
    s.service = GetMachineString(section, QStringLiteral("Service"), QString());
    s.sslMode = GetMachineString(section, QStringLiteral("SSL Mode"), QStringLiteral("prefer"));
    s.sslRootCert = GetMachineString(section, QStringLiteral("SSL Root Certificate"), QString());
    s.connectTimeout = int(GetMachineInt(section, QStringLiteral("Connect Timeout"), 10));
    for (const QString& k : s.keysSet)
        if (k.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            s.passwordKey = true;
    return s;
}

QStringList DbServerRoles()
{
    return {QStringLiteral("jobs"), QStringLiteral("prod"), QStringLiteral("invoices")};
}

bool DbIsServerName(const QString& name)
{
    return name.startsWith(QLatin1String("server:"), Qt::CaseInsensitive);
}

QString DbServerRole(const QString& name)
{
    if (!DbIsServerName(name))
        return QString();
    const QString role = name.mid(7).trimmed().toLower();
    return DbServerRoles().contains(role) ? role : QString();
}

quint64 DbServerRoundTrips()
{
    return t_roundTrips;
}

// --- connecting ----------------------------------------------------------------------------------

PGconn* DbServerConnect(const CDbServerSettings& settings, const QString& application)
{
    if (settings.passwordKey)
        throw CDbException(CDbException::InvalidOperation,
                           ServerText(60730, "The machine settings hold a \"Password\" key in section \"%1\". "
                                             "Kestrin keeps no passwords: move the password into the password file "
                                             "(~/.pgpass or the file PGPASSFILE names, mode 0600) and delete the key.",
                                      {QLatin1String(kDbServerSection)}));
    std::vector<QByteArray> keys, vals;
    const auto add = [&](const char* k, const QString& v) {
        keys.emplace_back(k);
        vals.push_back(v.toUtf8());
    };
    const bool service = !settings.service.isEmpty();
    // With a service the keys the section sets fill only what the service leaves out; libpq
    // lets given keys win over the service file, so only the keys actually written are given.
    const auto wanted = [&](const char* key) {
        return !service || settings.keysSet.contains(QLatin1String(key), Qt::CaseInsensitive);
    };
    if (service)
        add("service", settings.service);
    if (!settings.host.isEmpty() && wanted("Host"))
        add("host", settings.host);
    if (wanted("Port"))
        add("port", QString::number(settings.port));
    if (wanted("Database"))
        add("dbname", settings.database);
    if (wanted("User") && !settings.user.isEmpty())
        add("user", settings.user);
    if (wanted("SSL Mode"))
        add("sslmode", settings.sslMode);
    if (!settings.sslRootCert.isEmpty() && wanted("SSL Root Certificate"))
        add("sslrootcert", settings.sslRootCert);
    if (wanted("Connect Timeout"))
        add("connect_timeout", QString::number(settings.connectTimeout));
    add("client_encoding", QStringLiteral("UTF8"));
    add("application_name", application);
    add("keepalives", QStringLiteral("1"));
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(vals[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        QString text = conn ? ServerText(PQerrorMessage(conn)) : QStringLiteral("out of memory");
        // libpq passes over a password file others can read and says so only on stderr.
        const QString env = qEnvironmentVariable("PGPASSFILE");
        const QString passFile = env.isEmpty() ? QDir::homePath() + QStringLiteral("/.pgpass") : env;
        const QFileInfo pf(passFile);
        if (pf.isFile() && (pf.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)))
            text += QLatin1Char(' ')
                    + ServerText(61221, "(password file \"%1\" has group or world access; permissions should be "
                                        "u=rw (0600) or less, so it was not read)", {passFile});
        if (conn)
            PQfinish(conn);
        throw Lost(ServerText(61220, "The database server could not be reached: %1", {text}));
    }
    return conn;
}

CDbBackend& DbServerBackend()
{
    static CServerBackend backend;
    return backend;
}

CDbBackend& DbBackend(EDbEngine engine)
{
    return engine == EDbEngine::Server ? DbServerBackend() : DbFileBackend();
}

quint64 DbUnconfirmedCommit()
{
    return t_unconfirmed;
}

void DbSetCommitOutcomeHandler(const void* owner, std::function<void(quint64 commit, bool stored)> handler)
{
    auto& handlers = t_outcomeHandlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [owner](const auto& h) { return h.first == owner; }),
                   handlers.end());
    if (handler)
        handlers.emplace_back(owner, std::move(handler));
}
