// CDbConnection: a handle on one database file in the current thread's session.
#include "platform/db/DbConnection.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include <QFileInfo>

namespace {

// Gives callers a handle on one database: opening resolves the path or server name to one
// canonical name, has the thread's session attach it, and keeps the result in a shared state
// object. Statements run through that state, while transactions, schema look-ups and
// per-transaction data go to the session behind it, so they reach beyond the single handle. Reads
// flow from the engine row by row into a reader, and the list form is built on that same path. A
// handle without state is closed: simple queries then answer with a neutral value, while work on
// the database throws. The transaction guard at the end pairs each begin with a commit or a
// rollback.
CDbException NotOpen()
{
    return CDbException(CDbException::ObjectInvalid, QStringLiteral("The database is not open."));
}

bool IsComplete(const QString& text)
{
    return DbBackend().IsCompleteStatement(text);
}

// The column kinds of a result, by the declared types of the columns.
QVector<EDbFieldKind> KindsOf(const CDbResult& r)
{
    QVector<EDbFieldKind> kinds;
    kinds.reserve(r.columns.size());
    // value(i) yields an empty string when the engine gave fewer declared types than columns, so
    // the list still has one kind per column.
    for (int i = 0; i < r.columns.size(); ++i)
        kinds.append(DbKindFromDeclaredType(r.declaredTypes.value(i)));
    return kinds;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int CDbRows::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant CDbRows::Value(int row, int column) const
{
    // Only the row is checked here; value(column) itself gives a null QVariant for a column out of
    // range.
    if (row < 0 || row >= rows.size())
        return QVariant();
    return rows[row].value(column);
}

// An unknown column name throws, while a row out of range still gives a null QVariant.
QVariant CDbRows::Value(int row, const QString& column) const
{
    const int c = ColumnIndex(column);
    if (c < 0)
        throw CDbException(CDbException::ItemNotFound, FormatStr(61258, column));
    return Value(row, c);
}

QString QuoteIdentifier(const QString& name)
{
    QString q = name;
    // Doubling keeps an inner quote from ending the identifier: a"b becomes "a""b".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// ---------------------------------------------------------------------------------------------

CDbConnection::CDbConnection() = default;

CDbConnection::~CDbConnection()
{
    Close();
}

void CDbConnection::Open(const QString& path, bool readOnly, const QString& connect)
{
    Q_UNUSED(connect);   // ";PWD=…" and the like: SQLite files are not encrypted, nothing is kept
    // Closing comes before any check, so an Open that throws leaves the handle closed, even if it
    // was open on another database before.
    Close();
    if (path.trimmed().isEmpty())
        throw CDbException(CDbException::InvalidPath, _str(61252));
    QString canonical;
    if (DbIsServerName(path)) {
        const QString role = DbServerRole(path);
        if (role.isEmpty())
            throw DbNoServerDatabase(path);
        canonical = QStringLiteral("server:") + role;
    } else {
        const QFileInfo fi(path);
        QString refusal;
        // exists() follows links and is false for a broken one. This test has to come before the
        // plain missing-file error, which would otherwise hide the refusal's own reason.
        if (!fi.exists() && NamePresent(path) && !CheckRegularFile(path, &refusal, -1))
            throw CDbException(CDbException::NotADatabase, refusal);   // a link loop, or a link to nothing
        if (!fi.exists())
            throw DbFileNotFound(path);
        if (fi.isDir())
            throw DbNotADatabase(path);
        // Refused by the name the caller knows (a link to /dev/zero is named, not the device);
        // the engine's attachment checks again for the links between the files.
        if (!CheckRegularFile(path, &refusal, -1))
            throw CDbException(CDbException::NotADatabase, refusal);
        // Links and relative parts are resolved, so different spellings of one path reach the
        // session as the same name. Qt returns an empty string here for a missing file, hence the
        // existence check first.
        canonical = fi.canonicalFilePath();
    }
    CDbSession& session = CDbSession::Current();
    CDbAttachment* att = nullptr;
    try {
        att = session.Open(canonical, readOnly);
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    // Set last, once nothing before it can fail. It keeps the path as the caller gave it, which
    // GetName returns, and this handle's own read-only wish beside the attachment's.
    m_state = std::make_shared<CDbConnState>(&session, att, path, readOnly);
}

void CDbConnection::Create(const QString& path)
{
    CreateFromSql(path, QString());
}

void CDbConnection::CreateFromSql(const QString& path, const QString& sqlText)
{
    if (path.trimmed().isEmpty())
        throw CDbException(CDbException::InvalidPath, _str(61252));
    DbBackend().CreateDatabase(path, DbFileSchemaStatements(DbSchemaParts(sqlText, EDbEngine::File)));
}

bool CDbConnection::CreateInEmptyFile(const QString& path, const QString& sqlText)
{
    if (path.trimmed().isEmpty())
        throw CDbException(CDbException::InvalidPath, _str(61252));
    return DbFillEmptyFile(path, DbFileSchemaStatements(DbSchemaParts(sqlText, EDbEngine::File)));
}

void CDbConnection::Close()
{
    // CurrentIfAny, so that closing a handle does not ask for a new session when the thread has
    // none. The end handler is registered under this object's address and must go before the
    // object does.
    if (m_state)
        if (CDbSession* s = CDbSession::CurrentIfAny())
            s->RemoveEndHandler(this);
    m_state.reset();   // the file stays attached while record sets still hold the state
}

void CDbConnection::SetSessionEndHandler(std::function<void()> handler)
{
    if (!m_state)
        throw NotOpen();
    m_state->Session().SetEndHandler(this, std::move(handler));
}

bool CDbConnection::IsOpen() const
{
    return m_state != nullptr;
}

bool CDbConnection::IsReadOnly() const
{
    return m_state && m_state->ReadOnly();
}

QString CDbConnection::GetName() const
{
    return m_state ? m_state->Name() : QString();
}

void CDbConnection::Execute(const QString& sql, const QVariantList& values)
{
    if (!m_state)
        throw NotOpen();
    CDbResult r;
    // The counters are written only after Run returns, so a statement that throws leaves those of
    // the previous one.
    const QString verb = m_state->Run(sql, values, &r);
    m_state->recordsAffected = r.changes;
    // Other verbs leave the id alone: after an INSERT that gave 17, an UPDATE changes the affected
    // count but GetLastInsertId still returns 17.
    if ((verb == QLatin1String("INSERT") || verb == QLatin1String("REPLACE")) && r.lastInsertId > 0)
        m_state->lastInsertId = r.lastInsertId;
}

int CDbConnection::GetRecordsAffected() const
{
    return m_state ? m_state->recordsAffected : 0;
}

qint64 CDbConnection::GetLastInsertId() const
{
    return m_state ? m_state->lastInsertId : -1;
}

void CDbConnection::ExecuteScript(const QString& sqlText)
{
    if (!m_state)
        throw NotOpen();
    const QStringList statements = SplitSqlScript(sqlText, IsComplete);
    // Begun after the text is split. When a statement throws, the guard's destructor rolls back
    // the ones before it.
    CDbTransaction trans(*this);
    for (const QString& s : statements)
        m_state->Run(s, {}, nullptr);
    trans.Commit();
}

CDbRows CDbConnection::Select(const QString& sql, const QVariantList& values) const
{
    // Each row is typed as the engine hands it over, into the list it is kept in.
    class CListReader : public CDbRowReader {
    public:
        explicit CListReader(CDbRows& rows) : m_rows(rows) {}
        void Columns(const QStringList& names, const QVector<EDbFieldKind>& kinds) override
        {
            m_rows.columns = names;
            // Row receives bare values without types, so the kinds are kept from this earlier
            // call.
            m_kinds = kinds;
        }
        void Row(CDbPackedRows::CCursor values) override
        {
            QVariantList row;
            row.reserve(m_kinds.size());
            // The cursor only moves forward: one Next() per kind keeps values and kinds in step.
            for (EDbFieldKind kind : m_kinds)
                row.append(DbTypedValue(values.Next(), kind));
            m_rows.rows.append(std::move(row));
        }

    private:
        CDbRows& m_rows;
        QVector<EDbFieldKind> m_kinds;
    };
    CDbRows rows;
    CListReader reader(rows);
    SelectEach(sql, values, reader);
    return rows;
}

void CDbConnection::SelectEach(const QString& sql, const QVariantList& values, CDbRowReader& reader) const
{
    if (!m_state)
        throw NotOpen();
    CDbResult r;
    bool columns = false;
    // The lambda refers to locals of this method, which is sound because Run calls it only while
    // the statement is being read.
    r.eachRow = [&reader, &columns](const CDbResult& result, CDbPackedRows::CCursor row) {
        if (!columns) {
            columns = true;
            reader.Columns(result.columns, KindsOf(result));
        }
        reader.Row(row);
    };
    m_state->Run(sql, values, &r);
    // No row arrived, so the reader still learns the columns; an empty result thus has column
    // names too.
    if (!columns)
        reader.Columns(r.columns, KindsOf(r));
}

QVariant CDbConnection::SelectValue(const QString& sql, const QVariantList& values) const
{
    // The whole result is read before its first value is taken. A null answer can mean no row or a
    // stored NULL.
    const CDbRows rows = Select(sql, values);
    return rows.IsEmpty() ? QVariant() : rows.rows[0].value(0);
}

void CDbConnection::BeginTrans()
{
    if (!m_state)
        throw NotOpen();
    // The handle's own file takes its write lock at once: what the caller reads of it before
    // writing stays as read until the commit.
    const CDbAttachment* att = m_state->Attachment();
    // An empty schema name stands for no file to lock. It is passed when either the attachment or
    // this handle is read-only, so a read-only handle on a writable attachment asks for no write
    // lock.
    m_state->Session().Begin(att->engine, att->readOnly || m_state->ReadOnly() ? QString() : att->schema);
}

void CDbConnection::CommitTrans()
{
    if (!m_state)
        throw NotOpen();
    m_state->Session().Commit();
}

void CDbConnection::Rollback()
{
    if (!m_state)
        throw NotOpen();
    m_state->Session().Rollback();
}

int CDbConnection::GetTransDepth() const
{
    return m_state ? m_state->Session().Depth() : 0;
}

bool CDbConnection::IsTransactionLost() const
{
    return m_state && m_state->Session().TransactionLost();
}

CDbTransactionData* CDbConnection::GetTransData(const QString& key) const
{
    // Kept by attachment and key, not by handle. Reading on a closed handle gives null, while
    // setting throws.
    return m_state ? m_state->Session().TransData(m_state->Attachment(), key) : nullptr;
}

void CDbConnection::SetTransData(const QString& key, std::unique_ptr<CDbTransactionData> data)
{
    if (!m_state)
        throw NotOpen();
    m_state->Session().SetTransData(m_state->Attachment(), key, std::move(data));
}

QStringList CDbConnection::GetTableNames() const
{
    if (!m_state)
        throw NotOpen();
    CDbSession& s = m_state->Session();
    CDbAttachment* att = m_state->Attachment();
    QStringList names = s.Tables(att);
    for (const CDbLinkEntry& link : DbLinksOf(att->path)) {
        // A link whose source cannot be had, or no longer holds the table, is left out. Names
        // compare case-blind, so an own table Orders keeps a linked orders from being listed
        // twice.
        CDbAttachment* src = s.LinkSourceFor(att, link.source);
        if (src && s.HasOwnTable(src, link.table) && !names.contains(link.table, Qt::CaseInsensitive))
            names.append(link.table);
    }
    return names;
}

bool CDbConnection::TableExists(const QString& table) const
{
    if (!m_state)
        throw NotOpen();
    CDbSession& s = m_state->Session();
    QString schema, real;
    // A linked table may live in another schema under another name, so the columns are looked up
    // by the resolved pair. A table without columns counts as absent.
    s.ResolveTable(m_state->Attachment(), table, &schema, &real);
    return !s.Columns(schema, real).isEmpty();
}

QVector<CDbFieldInfo> CDbConnection::GetColumns(const QString& table) const
{
    if (!m_state)
        throw NotOpen();
    CDbSession& s = m_state->Session();
    QString schema, real;
    s.ResolveTable(m_state->Attachment(), table, &schema, &real);
    const QVector<CDbColumnDef> defs = s.Columns(schema, real);
    if (defs.isEmpty())
        throw CDbException(CDbException::TableNotFound, FormatStr(61257, table));
    QVector<CDbFieldInfo> out;
    for (const CDbColumnDef& d : defs) {
        out.append(FieldInfoOf(d));
    }
    return out;
}

bool CDbConnection::CheckColumn(const QString& table, const QString& name, QString* realName) const
{
    if (!m_state || name.isEmpty())
        return false;
    QVector<CDbFieldInfo> cols;
    // Any database error while reading the columns answers false, not just a missing table, so
    // callers need no handler of their own.
    try {
        cols = GetColumns(table);
    } catch (const CDbException&) {
        return false;
    }
    for (const CDbFieldInfo& f : cols)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Written only on a match; after false the caller's string is unchanged.
            if (realName)
                *realName = f.name;
            return true;
        }
    return false;
}

void* CDbConnection::NativeHandle() const
{
    if (!m_state)
        throw NotOpen();
    return m_state->Session().BackendOf(m_state->Attachment()).NativeHandle();
}

// ---------------------------------------------------------------------------------------------

CDbTransaction::CDbTransaction(CDbConnection& db) : m_db(db)
{
    // If this throws, the guard is never constructed and its destructor does not run, so no
    // rollback happens without a begin.
    m_db.BeginTrans();
    m_active = true;
}

CDbTransaction::~CDbTransaction()
{
    if (m_active) {
        // A destructor is noexcept by default, so an exception leaving it would end the program.
        try {
            m_db.Rollback();
        } catch (...) {
            // Nothing was committed; a failed rollback may not throw over the error that is unwinding.
        }
    }
}

void CDbTransaction::Commit()
{
    if (!m_active)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("The transaction has already ended."));
    m_db.CommitTrans();
    // Cleared only after the commit succeeded: when CommitTrans throws, the guard stays active and
    // its destructor rolls back.
    m_active = false;
}

void CDbTransaction::Rollback()
{
    if (!m_active)
        return;
    // Cleared before the call, so that a rollback that throws is not tried again by the
    // destructor. A second Rollback does nothing, unlike a second Commit, which throws.
    m_active = false;
    m_db.Rollback();
}
