// One session connection per thread, its attached files, and the process-wide link registry.
#include "platform/db/DbSession.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLockWait.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbStatementWatch.h"
#include "platform/Language.h"
#include <QAtomicInteger>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

namespace {

// The thread's session. The pointer and the flag are trivially destructible, so they stay
// readable after the thread's storage was torn down: an object destroyed later (a static of the
// program, a connection the thread left behind) finds no session instead of a freed one.
thread_local CDbSession* t_session = nullptr;
thread_local bool t_sessionEnded = false;
// The server connection of a session that ended idle, for the thread's next session: a new
// connection costs a network and an authentication exchange.
thread_local CDbBackendSession* t_keptServer = nullptr;

// Ends the session when its thread ends (for the main thread: when the process exits, before
// the program's static objects are destroyed). The owners that asked for it close their
// connections first, while the session still works.
struct CSessionReaper {
    ~CSessionReaper() { CDbSession::EndThreadSession(); }
};
thread_local CSessionReaper t_reaper;

QAtomicInteger<quint64> g_sessionSerial(1);
QAtomicInteger<quint64> g_linksStamp(1);
// Raised by every schema change of the process: the server's translation writes out the columns
// of "*", so a table another thread changed must be translated again.
QAtomicInteger<quint64> g_schemaStamp(1);
// Raised by every write to a file: the server's copies of linked file tables are made again.
QAtomicInteger<quint64> g_fileWrites(1);

// Translations kept per attached file; a program that writes values into its SQL text instead
// of binding them would fill the table, so it starts again when full.
const int kTranslationCacheSize = 500;

// Link registry (process memory; every thread's session reads it).
QMutex g_linkMutex;
QHash<QString, QMap<QString, CDbLinkEntry>>& LinkTable()
{
    static QHash<QString, QMap<QString, CDbLinkEntry>> table;
    return table;
}

QString CleanText(QString text)
{
    static const QRegularExpression schemaPrefix(QStringLiteral("\"?kdb\\d+\"?\\.|\"(jobs|prod|invoices)\"\\."));
    return text.remove(schemaPrefix);
}

CDbException CleanError(const CDbException& e)
{
    CDbException clean(e.Code(), CleanText(e.Text()));
    clean.SetEngineCode(e.EngineCode());
    clean.SetEngineState(e.EngineState());
    return clean;
}

} // namespace

void DbRegisterLink(const QString& target, const QString& table, const QString& source)
{
    QMutexLocker lock(&g_linkMutex);
    LinkTable()[target].insert(table.toLower(), CDbLinkEntry{table, source});
    g_linksStamp.fetchAndAddRelaxed(1);
}

QVector<CDbLinkEntry> DbLinksOf(const QString& target)
{
    QMutexLocker lock(&g_linkMutex);
    QVector<CDbLinkEntry> out;
    const auto it = LinkTable().constFind(target);
    if (it != LinkTable().constEnd())
        for (const CDbLinkEntry& e : it.value())
            out.append(e);
    return out;
}

void DbRemoveLinks(const QString& target)
{
    QMutexLocker lock(&g_linkMutex);
    if (target.isEmpty())
        LinkTable().clear();
    else
        LinkTable().remove(target);
    g_linksStamp.fetchAndAddRelaxed(1);
}

quint64 DbLinksStamp()
{
    return g_linksStamp.loadRelaxed();
}

QVariantList DbStorageValues(const QVariantList& values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out.append(DbStorageValue(v));
    return out;
}

// ---------------------------------------------------------------------------------------------

CDbSession::CDbSession()
    : m_backend(DbBackend().NewSession()), m_serial(g_sessionSerial.fetchAndAddRelaxed(1))
{
}

CDbSession::~CDbSession()
{
    if (t_session == this)
        t_session = nullptr;
    DbLockWaitStretchEnded();
    // An idle server connection stays for the thread's next session.
    if (m_server && !t_sessionEnded && !m_server->InTransaction()) {
        delete t_keptServer;
        t_keptServer = m_server.release();
    }
}

CDbBackendSession& CDbSession::Backend(EDbEngine engine)
{
    if (engine == EDbEngine::File)
        return *m_backend;
    if (!m_server) {
        const QString key = DbServerSettings().Key();
        if (t_keptServer && t_keptServer->ConfigKey() == key) {
            m_server.reset(t_keptServer);
            t_keptServer = nullptr;
        } else {
            delete t_keptServer;   // made for other settings
            t_keptServer = nullptr;
            m_server = DbBackend(EDbEngine::Server).NewSession();
        }
    }
    return *m_server;
}

CDbBackendSession& CDbSession::BackendOfSchema(const QString& schema)
{
    if (schema == QLatin1String("pg_temp"))
        return Backend(EDbEngine::Server);   // a file's table copied to the server
    for (const auto& a : m_attachments)
        if (a->schema == schema)
            return Backend(a->engine);
    return *m_backend;
}

CDbSession& CDbSession::Current()
{
    if (!t_session) {
        if (t_sessionEnded)
            throw CDbException(CDbException::InvalidOperation,
                               QStringLiteral("The databases of this thread were closed when it ended."));
        (void)&t_reaper;   // registers the end of the session with the thread
        t_session = new CDbSession();
    }
    return *t_session;
}

CDbSession* CDbSession::CurrentIfAny()
{
    return t_session;
}

void CDbSession::DestroyIfIdle()
{
    CDbSession* s = t_session;
    if (s && s->m_depth == 0) {
        s->Sweep();
        if (s->m_attachments.empty())
            delete s;
    }
}

void CDbSession::EndThreadSession()
{
    t_sessionEnded = true;
    delete t_keptServer;
    t_keptServer = nullptr;
    while (CDbSession* s = t_session) {
        if (s->m_endHandlers.empty()) {
            delete s;
            break;
        }
        auto handler = std::move(s->m_endHandlers.front().second);
        s->m_endHandlers.erase(s->m_endHandlers.begin());
        try {
            handler();
        } catch (...) {
            // An owner that cannot close leaves its files to the engine, which closes them.
        }
    }
}

void CDbSession::SetEndHandler(const void* owner, std::function<void()> handler)
{
    RemoveEndHandler(owner);
    if (handler)
        m_endHandlers.emplace_back(owner, std::move(handler));
}

void CDbSession::RemoveEndHandler(const void* owner)
{
    for (auto it = m_endHandlers.begin(); it != m_endHandlers.end(); ++it)
        if (it->first == owner) {
            m_endHandlers.erase(it);
            return;
        }
}

CDbAttachment* CDbSession::Find(const QString& canonicalPath) const
{
    for (const auto& a : m_attachments)
        if (a->path == canonicalPath)
            return a.get();
    return nullptr;
}

CDbAttachment* CDbSession::AttachFile(const QString& path, bool readOnly)
{
    if (m_depth > 0)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A database cannot be opened inside a transaction."));
    auto att = std::make_unique<CDbAttachment>();
    att->path = path;
    att->readOnly = readOnly;
    if (DbIsServerName(path)) {
        att->engine = EDbEngine::Server;
        att->schema = DbServerRole(path);
        if (att->schema.isEmpty())
            throw DbNoServerDatabase(path);
    } else {
        att->schema = QStringLiteral("kdb%1").arg(m_nextSchema++);
    }
    try {
        if (att->engine == EDbEngine::Server && m_server) {
            // The section changed since the connection was made: nothing uses it, so it goes.
            bool used = false;
            for (const auto& a : m_attachments)
                used = used || a->engine == EDbEngine::Server;
            if (!used && m_server->ConfigKey() != DbServerSettings().Key()) {
                m_server.reset();
                m_copies.clear();
            }
        }
        BackendOf(att.get()).Attach(att->schema, path, readOnly);
    } catch (CDbException& e) {
        throw CleanError(e);
    }
    ++m_layoutStamp;
    m_attachments.push_back(std::move(att));
    return m_attachments.back().get();
}

CDbAttachment* CDbSession::Open(const QString& canonicalPath, bool readOnly)
{
    CDbAttachment* att = Find(canonicalPath);
    if (!att) {
        att = AttachFile(canonicalPath, readOnly);
    } else if (att->readOnly && !readOnly) {
        // Shared read-only so far: attach it again for writing.
        if (m_depth > 0)
            throw CDbException(CDbException::InvalidOperation,
                               QStringLiteral("A database cannot be reopened for writing inside a transaction."));
        ++m_layoutStamp;
        CDbBackendSession& backend = BackendOf(att);
        backend.Detach(att->schema);
        try {
            backend.Attach(att->schema, canonicalPath, false);
            att->readOnly = false;
        } catch (...) {
            backend.Attach(att->schema, canonicalPath, true);
            throw;
        }
    }
    ++att->userRefs;
    ConnectLinks(att);
    return att;
}

void CDbSession::ConnectLinks(CDbAttachment* target)
{
    for (const CDbLinkEntry& link : DbLinksOf(target->path))
        LinkSourceFor(target, link.source);
}

CDbAttachment* CDbSession::LinkSourceFor(CDbAttachment* target, const QString& sourcePath)
{
    if (sourcePath == target->path)
        return nullptr;
    CDbAttachment* src = Find(sourcePath);
    if (!src) {
        if (m_depth > 0)
            return nullptr;   // attached at the next use outside the transaction
        try {
            src = AttachFile(sourcePath, false);
        } catch (const CDbException&) {
            return nullptr;   // a source that cannot be opened leaves its tables missing
        }
    }
    if (!target->linkSources.contains(sourcePath))
        target->linkSources.append(sourcePath);
    return src;
}

void CDbSession::Release(CDbAttachment* att)
{
    if (att->userRefs > 0)
        --att->userRefs;
    if (m_depth > 0) {
        // The last handle is gone with a transaction still open: roll it back rather than keep
        // every file of the session locked.
        bool used = false;
        for (const auto& a : m_attachments)
            used = used || a->userRefs > 0;
        if (!used) {
            try {
                Backend(m_transEngine).Rollback(1);
            } catch (const CDbException&) {
                // Nothing of it is kept either way: the engine drops it with the file or connection.
            }
            EndTransaction();
        }
    }
    if (m_depth == 0) {
        Sweep();
        if (m_attachments.empty() && t_session == this)
            delete this;   // ends this object
    }
}

void CDbSession::Sweep()
{
    if (m_depth > 0)
        return;
    QSet<QString> needed;
    for (const auto& a : m_attachments)
        if (a->userRefs > 0) {
            needed.insert(a->path);
            for (const QString& s : a->linkSources)
                needed.insert(s);
        }
    for (auto it = m_attachments.begin(); it != m_attachments.end();) {
        if (needed.contains((*it)->path)) {
            ++it;
            continue;
        }
        try {
            BackendOf(it->get()).Detach((*it)->schema);
            ++m_layoutStamp;
            it = m_attachments.erase(it);
        } catch (const CDbException&) {
            ++it;   // still busy: tried again at the next sweep
        }
    }
}

bool CDbSession::HasOwnTable(CDbAttachment* att, const QString& name, QString* realName)
{
    JoinLinkedFile(att->schema);
    QString real;
    try {
        real = BackendOf(att).OwnTable(att->schema, name);
    } catch (const CDbException& e) {
        throw CleanError(e);
    }
    if (real.isEmpty())
        return false;
    if (realName)
        *realName = real;
    return true;
}

void CDbSession::ResolveTable(CDbAttachment* att, const QString& name, QString* schema, QString* realName,
                              bool* sourceMissing)
{
    const QString key = name.toLower();
    for (const CDbLinkEntry& link : DbLinksOf(att->path)) {
        if (link.table.toLower() != key)
            continue;
        CDbAttachment* src = LinkSourceFor(att, link.source);
        if (!src) {
            if (sourceMissing)
                *sourceMissing = true;
            break;
        }
        if (HasOwnTable(att, name))
            throw CDbException(CDbException::AmbiguousTable,
                               QStringLiteral("The table '%1' is held by two attached databases.").arg(name));
        if (att->engine == EDbEngine::Server && src->engine == EDbEngine::File) {
            // A file's table seen from the server: a copy of its rows in a temporary table.
            if (!CopyToServer(src, link.table)) {
                if (sourceMissing)
                    *sourceMissing = true;
                break;
            }
            *schema = QStringLiteral("pg_temp");
            *realName = link.table;
            return;
        }
        *schema = src->schema;
        *realName = link.table;
        return;
    }
    *schema = att->schema;
    *realName = name;
}

bool CDbSession::CopyToServer(CDbAttachment* src, const QString& table)
{
    const QString key = src->path + QLatin1Char('\n') + table.toLower();
    const quint64 stamp = g_fileWrites.loadRelaxed();
    auto it = m_copies.find(key);
    if (it != m_copies.end() && it->stamp == stamp)
        return true;
    if (m_depth > 0)
        return it != m_copies.end();   // made again outside the transaction
    CDbBackendSession& server = Backend(EDbEngine::Server);
    const QVector<CDbColumnDef> cols = m_backend->Columns(src->schema, table);
    if (cols.isEmpty())
        return false;
    QStringList defs, names, marks;
    for (const CDbColumnDef& c : cols) {
        defs.append(QuoteIdentifier(c.name) + QLatin1Char(' ') + (c.declaredType.isEmpty() ? QStringLiteral("TEXT") : c.declaredType));
        names.append(QuoteIdentifier(c.name));
        marks.append(QStringLiteral("?"));
    }
    CDbResult rows;
    m_backend->Run(QStringLiteral("SELECT %1 FROM %2.%3").arg(names.join(QLatin1String(", ")), QuoteIdentifier(src->schema),
                                                             QuoteIdentifier(table)),
                   {}, &rows);
    QStringList comments;
    const QString create = DbRenderServerTable(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(QuoteIdentifier(table), defs.join(QLatin1String(", "))),
                                               QString(), &comments);
    const QString insert = QStringLiteral("INSERT INTO pg_temp.%1 (%2) VALUES (%3)")
                               .arg(QuoteIdentifier(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    server.Begin(0);
    try {
        server.Run(QStringLiteral("DROP TABLE IF EXISTS pg_temp.%1").arg(QuoteIdentifier(table)), {}, nullptr);
        server.Run(create, {}, nullptr);
        for (const QString& c : comments)
            server.Run(c, {}, nullptr);
        for (const QVector<QVariant>& row : rows.rows)
            server.Run(insert, QVariantList(row.begin(), row.end()), nullptr);
        server.Commit(1);
    } catch (...) {
        try {
            server.Rollback(1);
        } catch (const CDbException&) {
            // The copy's own failure is rethrown below; a rollback that fails too adds nothing.
        }
        throw;
    }
    server.SchemaChanged();
    m_copies[key] = CCopy{stamp, table};
    return true;
}

void CDbSession::RefreshCopies()
{
    if (m_copies.isEmpty() || m_depth > 0)
        return;
    const quint64 stamp = g_fileWrites.loadRelaxed();
    for (auto it = m_copies.begin(); it != m_copies.end(); ++it)
        if (it->stamp != stamp) {
            const QString path = it.key().section(QLatin1Char('\n'), 0, 0);
            if (CDbAttachment* src = Find(path))
                CopyToServer(src, it->table);
            break;   // the map may have changed
        }
}

bool CDbSession::IsCopiedTable(const QString& translatedSql) const
{
    for (const CCopy& c : m_copies)
        if (translatedSql.contains(QStringLiteral("\"pg_temp\".") + QuoteIdentifier(c.table), Qt::CaseInsensitive)
            || translatedSql.contains(QStringLiteral("pg_temp.") + QuoteIdentifier(c.table), Qt::CaseInsensitive))
            return true;
    return false;
}

void CDbSession::SchemaChangedBy(EDbEngine engine)
{
    SchemaChanged();
    Backend(engine).SchemaChanged();
    g_schemaStamp.fetchAndAddRelaxed(1);
    if (engine == EDbEngine::File)
        g_fileWrites.fetchAndAddRelaxed(1);
}

void CDbSession::Run(const QString& sql, const QVariantList& values, CDbResult* result, EDbEngine engine)
{
    CDbBackendSession& backend = Backend(engine);
    ThrowIfLost(engine);
    try {
        const CDbCallerStatement caller;
        backend.Run(sql, values, result);
    } catch (CDbException& e) {
        const CDbException clean = CleanError(e);
        // The engine rolled back by itself. (The server's back end keeps a transaction lost
        // with its connection until it is rolled back, and refuses every statement meanwhile.)
        if (m_depth > 0 && engine == m_transEngine && !backend.InTransaction())
            LoseTransaction(clean);
        if (engine == EDbEngine::Server && e.Code() == CDbException::ConnectionLost && !m_copies.isEmpty()) {
            m_copies.clear();   // temporary tables went with the connection
            ++m_layoutStamp;
        }
        throw clean;
    }
}

void CDbSession::LoseTransaction(const CDbException& e)
{
    m_lost = e;
    m_transData.clear();   // what it describes was undone
}

bool CDbSession::TransactionLost() const
{
    if (m_depth == 0)
        return false;
    if (m_lost)
        return true;
    const CDbBackendSession* backend = m_transEngine == EDbEngine::File ? m_backend.get() : m_server.get();
    return backend && backend->TransactionLost();
}

void CDbSession::ThrowIfLost(EDbEngine engine) const
{
    if (m_lost && m_depth > 0 && engine == m_transEngine)
        throw *m_lost;
}

namespace {

CDbException OtherEngine()
{
    return CDbException(CDbException::InvalidOperation,
                        QStringLiteral("A transaction on the database server cannot write a database file, nor a "
                                       "transaction on a file the server's databases."));
}

} // namespace

CSqlTranslation CDbSession::Translate(CDbAttachment* att, const QString& sql)
{
    const auto stamp = [this, att] {
        const quint64 s = m_layoutStamp ^ (DbLinksStamp() << 32);
        return att->engine == EDbEngine::Server ? s ^ (g_schemaStamp.loadRelaxed() << 48) : s;
    };
    if (att->translationsStamp != stamp()) {
        if (att->engine == EDbEngine::Server && m_server && att->schemaStamp != g_schemaStamp.loadRelaxed()) {
            m_server->SchemaChanged();
            att->schemaStamp = g_schemaStamp.loadRelaxed();
        }
        att->translations.clear();
        att->lastSql.clear();
        att->translationsStamp = stamp();
    }
    // A record set runs the very same text row after row: that one is known without hashing it
    // (the copy kept holds its characters, so the same address means the same text). Texts are
    // kept as DbKeptText: a module's literal may be gone, or another one in its place, by the
    // time the cache is next read.
    if (!sql.isEmpty() && sql.constData() == att->lastSql.constData() && sql.size() == att->lastSql.size())
        return att->lastTranslation;
    const auto it = att->translations.constFind(sql);
    if (it != att->translations.constEnd()) {
        att->lastSql = DbKeptText(sql);
        att->lastTranslation = it.value();
        return it.value();
    }
    bool sourceMissing = false;
    QList<QPair<QString, QString>> tables;
    const DbTableResolver resolver = [this, att, &sourceMissing, &tables](const QString& name, QString* schema, QString* realName) {
        ResolveTable(att, name, schema, realName, &sourceMissing);
        tables.append(qMakePair(*schema, *realName));
        return true;
    };
    // The server's translation needs the tables' visible columns and row keys.
    const DbTableShapeResolver shapes = [this](const QString& schema, const QString& table, CDbTableShape* shape) {
        CDbBackendSession& server = Backend(EDbEngine::Server);
        const QString where = schema.isEmpty() ? QStringLiteral("pg_temp") : schema;
        const QVector<CDbColumnDef> cols = server.Columns(where, table);
        if (cols.isEmpty())
            return false;
        shape->columns.clear();
        for (const CDbColumnDef& c : cols)
            shape->columns.append(c.name);
        QString key = server.RowKey(where, table);
        if (key.startsWith(QLatin1Char('"')))
            key = key.mid(1, key.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        shape->rowKey = key;
        return true;
    };
    CSqlTranslation tr = att->engine == EDbEngine::Server ? TranslateSql(sql, resolver, att->schema, EDbEngine::Server, shapes)
                                                          : TranslateSql(sql, resolver, att->schema);
    tr.tables = tables;
    if (sourceMissing)
        return tr;   // resolved again once the source can be attached
    // Resolving may have attached a link's source, which moves the stamp on.
    if (att->translationsStamp != stamp() || att->translations.size() >= kTranslationCacheSize) {
        att->translations.clear();
        att->translationsStamp = stamp();
    }
    att->lastSql.clear();
    att->translations.insert(DbKeptText(sql), tr);
    return tr;
}

void CDbSession::Begin(EDbEngine engine, const QString& writeSchema)
{
    if (m_depth > 0 && engine != m_transEngine)
        throw OtherEngine();
    ThrowIfLost(engine);
    CDbBackendSession& backend = Backend(engine);
    try {
        if (m_depth > 0 && !writeSchema.isEmpty())
            backend.TakeWriteLock(writeSchema, {});   // before the savepoint: a failure leaves it unmade
        backend.Begin(m_depth);
        if (m_depth == 0 && !writeSchema.isEmpty()) {
            try {
                backend.TakeWriteLock(writeSchema, {});
            } catch (...) {
                try {
                    backend.Rollback(1);
                } catch (const CDbException&) {
                    // Nothing of it ran; the lock's failure is what the caller hears.
                }
                throw;
            }
        }
    } catch (const CDbException& e) {
        throw CleanError(e);
    }
    if (m_depth == 0)
        m_transEngine = engine;
    ++m_depth;
}

void CDbSession::JoinLinkedFiles(const CSqlTranslation& tr)
{
    if (m_depth == 0 || m_transEngine != EDbEngine::File || m_lost || tr.tables.isEmpty())
        return;
    // Mostly the statement names tables of files the transaction holds already: that costs a look
    // at each file's state.
    for (int i = 0; i < tr.tables.size(); ++i) {
        const QString& schema = tr.tables[i].first;
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k)
            seen = tr.tables[k].first == schema;
        if (seen || m_backend->TxnState(schema) != EDbTxnState::None)
            continue;
        QStringList tables;
        for (const auto& t : tr.tables)
            if (t.first == schema)
                tables << t.second;
        JoinLinkedFile(schema, tables);
    }
}

void CDbSession::JoinLinkedFile(const QString& schema, const QStringList& tables)
{
    if (m_depth == 0 || m_transEngine != EDbEngine::File || m_lost || !m_backend)
        return;
    CDbAttachment* file = nullptr;
    for (const auto& a : m_attachments)
        if (a->engine == EDbEngine::File && a->schema == schema)
            file = a.get();
    if (!file || file->readOnly || m_backend->TxnState(schema) != EDbTxnState::None)
        return;
    // Linked with a file the transaction writes, either way.
    bool linked = false;
    for (const auto& a : m_attachments) {
        if (linked || a.get() == file || a->engine != EDbEngine::File || m_backend->TxnState(a->schema) != EDbTxnState::Write)
            continue;
        for (const CDbLinkEntry& link : DbLinksOf(a->path))
            linked = linked || link.source == file->path;
        for (const CDbLinkEntry& link : DbLinksOf(file->path))
            linked = linked || link.source == a->path;
    }
    if (!linked)
        return;
    try {
        m_backend->TakeWriteLock(schema, tables);
    } catch (const CDbException& e) {
        throw CleanError(e);
    }
}

QVector<CDbColumnDef> CDbSession::Columns(const QString& schema, const QString& table)
{
    JoinLinkedFile(schema, {table});
    return BackendOfSchema(schema).Columns(schema, table);
}

QStringList CDbSession::Tables(CDbAttachment* att)
{
    JoinLinkedFile(att->schema);
    return BackendOf(att).Tables(att->schema);
}

void CDbSession::Commit()
{
    if (m_depth == 0)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("Commit without a transaction."));
    ThrowIfLost(m_transEngine);   // stays for the caller's Rollback
    CDbBackendSession& backend = Backend(m_transEngine);
    if (m_depth == 1)
        RunBeforeCommit();
    try {
        backend.Commit(m_depth);   // a busy commit stays open for Rollback
    } catch (const CDbException& e) {
        const CDbException clean = CleanError(e);
        if (!backend.InTransaction()) {
            // The outermost commit failed and the engine rolled back: that transaction is over.
            if (m_depth == 1)
                EndTransaction();
            else
                LoseTransaction(clean);
        }
        throw clean;
    }
    if (m_depth == 1) {
        EndTransaction();
        Sweep();
    } else {
        --m_depth;
    }
}

void CDbSession::Rollback()
{
    if (m_depth == 0)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("Rollback without a transaction."));
    CDbBackendSession& backend = Backend(m_transEngine);
    if (m_depth == 1) {
        try {
            backend.Rollback(1);
        } catch (const CDbException& e) {
            if (backend.InTransaction() && !m_lost)
                throw CleanError(e);
        }
        EndTransaction();
        Sweep();
    } else if (m_lost) {
        --m_depth;   // its savepoints went with the transaction
    } else {
        m_transData.clear();   // what it describes may have been undone
        try {
            backend.Rollback(m_depth);
        } catch (const CDbException& e) {
            throw CleanError(e);
        }
        --m_depth;
    }
}

void CDbSession::EndTransaction()
{
    m_depth = 0;
    m_lost.reset();
    m_transData.clear();
}

CDbTransactionData* CDbSession::TransData(CDbAttachment* att, const QString& key) const
{
    for (const CTransEntry& e : m_transData)
        if (e.att == att && e.key == key)
            return e.data.get();
    return nullptr;
}

void CDbSession::SetTransData(CDbAttachment* att, const QString& key, std::unique_ptr<CDbTransactionData> data)
{
    if (m_depth == 0)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("Data of a transaction is kept only inside one."));
    for (CTransEntry& e : m_transData)
        if (e.att == att && e.key == key) {
            e.data = std::move(data);
            return;
        }
    m_transData.push_back(CTransEntry{att, key, std::move(data)});
}

namespace {

// Statements of a commit's last work, on one attached file.
class CAttachmentRunner : public CDbStatementRunner {
public:
    CAttachmentRunner(CDbSession& session, CDbAttachment* att) : m_session(session), m_att(att) {}
    void Execute(const QString& sql, const QVariantList& values) override
    {
        const CSqlTranslation tr = m_session.Translate(m_att, sql);
        m_session.JoinLinkedFiles(tr);
        m_session.Run(tr.sql, DbStorageValues(values), nullptr, m_att->engine);
    }

private:
    CDbSession& m_session;
    CDbAttachment* m_att;
};

} // namespace

void CDbSession::RunBeforeCommit()
{
    // The entries are held aside while they run: a statement that fails may end the transaction,
    // which forgets its data. A commit that fails and is tried again runs them again.
    struct CHeldAside {
        CDbSession& s;
        std::vector<CTransEntry> entries;
        ~CHeldAside()
        {
            if (s.m_depth > 0)
                for (CTransEntry& e : entries)
                    s.m_transData.push_back(std::move(e));
        }
    } held{*this, std::move(m_transData)};
    m_transData.clear();
    for (CTransEntry& e : held.entries) {
        CAttachmentRunner runner(*this, e.att);
        e.data->BeforeCommit(runner);
    }
}

// ---------------------------------------------------------------------------------------------

CDbConnState::CDbConnState(CDbSession* session, CDbAttachment* att, const QString& name, bool readOnly)
    : m_session(session), m_serial(session->Serial()), m_att(att), m_name(name), m_readOnly(readOnly)
{
}

CDbConnState::~CDbConnState()
{
    // Only the owning thread may touch its session; a session that ended took its files along.
    CDbSession* s = CDbSession::CurrentIfAny();
    if (s && s == m_session && s->Serial() == m_serial)
        s->Release(m_att);
}

CDbSession& CDbConnState::Session() const
{
    CDbSession* s = CDbSession::CurrentIfAny();
    if (!s || s != m_session || s->Serial() != m_serial)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A database is used only in the thread that opened it."));
    return *s;
}

CSqlTranslation CDbConnState::Translate(const QString& sql) const
{
    return Session().Translate(m_att, sql);
}

QString CDbConnState::Run(const QString& sql, const QVariantList& values, CDbResult* result, bool stored)
{
    // The engines read a statement's text up to its first NUL: the rest would be lost unseen.
    const qsizetype nul = sql.indexOf(QChar(0));
    if (nul >= 0)
        throw CDbException(CDbException::InvalidOperation, FormatStr(60961, nul + 1));
    const CSqlTranslation tr = Translate(sql);
    if (tr.statements > 1)
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("Only one statement can be run at a time."));
    CDbSession& s = Session();
    const EDbEngine engine = m_att->engine;
    CDbBackendSession& backend = s.Backend(engine);
    const bool reads = (m_readOnly || (s.Depth() > 0 && s.TransactionEngine() != engine))
                       && backend.IsReadOnlyStatement(tr.sql);
    if (m_readOnly && !reads)
        throw CDbException(CDbException::ReadOnly, QStringLiteral("The database '%1' is opened read-only.").arg(m_name));
    // Reads of the other engine inside a transaction run outside it; writes are refused.
    if (s.Depth() > 0 && s.TransactionEngine() != engine && !reads)
        throw OtherEngine();
    if (engine == EDbEngine::Server) {
        s.RefreshCopies();
        if (!reads && !backend.IsReadOnlyStatement(tr.sql) && s.IsCopiedTable(tr.sql))
            throw CDbException(CDbException::ReadOnly,
                               QStringLiteral("A table linked from a file is read-only on the database server."));
    } else {
        if (!reads && !backend.IsReadOnlyStatement(tr.sql))
            g_fileWrites.fetchAndAddRelaxed(1);
        s.JoinLinkedFiles(tr);
    }
    try {
        if (tr.changesSchema) {
            // Kept translations may name a table that is gone or now held by two files.
            struct CAfter {
                CDbSession& s;
                EDbEngine engine;
                ~CAfter() { s.SchemaChangedBy(engine); }
            } after{s, engine};
            s.Run(tr.sql, DbStorageValues(values), result, engine);
            if (engine == EDbEngine::Server && tr.firstWord == QLatin1String("CREATE")) {
                // A table keeps its columns' declared types as their comments, as the schema texts do.
                QStringList comments;
                bool table = false;
                for (const CSqlToken& t : TokenizeSql(sql))
                    if (t.kind == CSqlToken::Word && t.text.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0) {
                        table = true;
                        break;
                    } else if (t.kind == CSqlToken::Word && t.text.compare(QLatin1String("INDEX"), Qt::CaseInsensitive) == 0) {
                        break;
                    }
                if (table) {
                    const bool temp = tr.sql.contains(QRegularExpression(QStringLiteral("^\\s*CREATE\\s+TEMP"),
                                                                         QRegularExpression::CaseInsensitiveOption));
                    DbRenderServerTable(sql, temp ? QString() : m_att->schema, &comments);
                    for (const QString& c : comments)
                        s.Run(c, {}, nullptr, engine);
                }
            }
        } else {
            s.Run(tr.sql, stored ? values : DbStorageValues(values), result, engine);
        }
    } catch (const CDbException& e) {
        // Another program's lock: the error names the files of the statement it kept waiting.
        if (engine != EDbEngine::File || e.Code() != CDbException::Locked || tr.tables.isEmpty())
            throw;
        QStringList schemas;
        for (const auto& t : tr.tables)
            if (!schemas.contains(t.first))
                schemas << t.first;
        throw backend.LockedError(e, schemas);
    }
    return tr.firstWord;
}

// ---------------------------------------------------------------------------------------------

bool DbServerSchemaExists(const QString& name)
{
    const QString role = DbServerRole(name);
    if (role.isEmpty())
        throw DbNoServerDatabase(name);
    CDbSession& s = CDbSession::Current();
    CDbResult r;
    try {
        s.Run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?"), {role}, &r, EDbEngine::Server);
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    const bool exists = !r.rows.isEmpty();
    CDbSession::DestroyIfIdle();
    return exists;
}

bool DbEnsureServerSchema(const QString& name, const QString& schemaScript)
{
    const QString role = DbServerRole(name);
    if (role.isEmpty())
        throw DbNoServerDatabase(name);
    const QStringList statements = DbRenderServerSchema(schemaScript, role);   // a script it cannot take fails here
    CDbSession& s = CDbSession::Current();
    if (s.Depth() > 0)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A database cannot be created inside a transaction."));
    bool created = false;
    try {
        s.Begin(EDbEngine::Server);   // the write lock: a second creator waits here
        try {
            CDbResult r;
            s.Run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?"), {role}, &r, EDbEngine::Server);
            if (r.rows.isEmpty()) {
                s.Run(QStringLiteral("CREATE SCHEMA ") + QuoteIdentifier(role), {}, nullptr, EDbEngine::Server);
                for (const QString& st : statements)
                    s.Run(st, {}, nullptr, EDbEngine::Server);
                created = true;
            }
            s.Commit();
        } catch (...) {
            if (s.Depth() > 0)
                s.Rollback();
            throw;
        }
        s.Backend(EDbEngine::Server).SchemaChanged();
        s.SchemaChanged();
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    CDbSession::DestroyIfIdle();
    return created;
}
