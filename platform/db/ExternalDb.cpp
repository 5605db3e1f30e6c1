// The ODBC connection: QtSql's QODBC driver over unixODBC.
#include "platform/db/ExternalDb.h"
#include "platform/db/DbSqlText.h"
#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Opens one named ODBC data source through Qt and runs prepared statements and transactions on it.
// The connection sits in a shared state object: the connection object holds it while open and a
// statement takes a share, so Qt's connection is removed only after the last holder lets go. A
// caller opens, builds a statement, executes it with its values and then steps through the rows;
// the two one-call helpers take the same path. A statement failing inside a transaction is
// remembered in the state, where the commit looks first.
const char* const kDriver = "QODBC";
QAtomicInt g_connectionNumber;

// The engine's own message wins, then the driver's; `what` is used only when both are blank after
// trimming.
CDbException MakeError(const QSqlError& e, const QString& what)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = what;
    return CDbException(CExternalDb::OdbcCallFailed, text);
}

CDbException NotOpen()
{
    return CDbException(CDbException::ObjectInvalid, QStringLiteral("The ODBC connection is not open."));
}

}   // namespace

class CExternalDbState {
public:
    ~CExternalDbState()
    {
        if (db.isValid()) {
            if (inTransaction)
                db.rollback();
            db.close();
        }
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // emptied first; otherwise Qt warns that the connection is still in use.
        db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
    }

    QSqlDatabase db;
    QString name;   // Qt's connection name
    QString dsn;
    bool inTransaction = false;
    // The engine's text of a statement that failed inside the open transaction: the engine has
    // given the transaction up (PostgreSQL answers a later COMMIT with a roll-back), so it must
    // not commit as if nothing happened.
    QString failedInTransaction;

    // Builds the error for the caller to throw and, inside a transaction, keeps its text. Only the
    // first failure is kept, as later ones may merely say that the transaction is aborted.
    CDbException StatementError(const QSqlError& e, const QString& what)
    {
        CDbException error = MakeError(e, what);
        if (inTransaction && failedInTransaction.isEmpty())
            failedInTransaction = error.Text();
        return error;
    }
};

CExternalDb::CExternalDb() = default;

CExternalDb::~CExternalDb()
{
    Close();
}

bool CExternalDb::IsValidDataSourceName(const QString& dsn)
{
    // '=' and ';' are outside the set, so "DRIVER=x" fails here. Three blanks do match it, which
    // is why the trimmed name is tested as well.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.\\- ]{1,128}$"));
    // QODBC reads a name holding ".dsn" as the path of a file data source.
    return allowed.match(dsn).hasMatch() && !dsn.trimmed().isEmpty() &&
           !dsn.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
}

void CExternalDb::Open(const QString& dsn)
{
    // The old connection goes first, so a refused name or a failed open leaves the object closed,
    // not still on the former source.
    Close();
    if (!IsValidDataSourceName(dsn))
        throw CDbException(CDbException::InvalidPath, QStringLiteral("Not a valid ODBC data source name."));
    if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(kDriver)))
        throw CDbException(CExternalDb::OdbcCallFailed,
                           QStringLiteral("The ODBC driver of the class library is not installed (libqt6sql6-odbc)."));
    auto state = std::make_shared<CExternalDbState>();
    // addDatabase replaces a connection of the same name, so the counter gives each its own:
    // kestrin-odbc-0, kestrin-odbc-1 and so on.
    state->name = QStringLiteral("kestrin-odbc-%1").arg(g_connectionNumber.fetchAndAddRelaxed(1));
    state->dsn = dsn;
    state->db = QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), state->name);
    state->db.setDatabaseName(dsn);
    if (!state->db.open())
        throw MakeError(state->db.lastError(), QStringLiteral("The ODBC data source could not be opened."));
    // Taken over only once open; a throw above drops the local state, and its destructor
    // unregisters the name.
    m_state = std::move(state);
}

void CExternalDb::Close()
{
    if (!m_state)
        return;
    // Statements still open keep the state; the connection closes now all the same.
    if (m_state->inTransaction) {
        m_state->db.rollback();
        m_state->inTransaction = false;
    }
    m_state->db.close();
    m_state.reset();
}

bool CExternalDb::IsOpen() const
{
    return m_state && m_state->db.isOpen();
}

QString CExternalDb::GetDataSourceName() const
{
    return m_state ? m_state->dsn : QString();
}

int CExternalDb::Execute(const QString& sql, const QVariantList& values)
{
    CExternalStatement st(*this, sql);
    st.Execute(values);
    return st.RowsAffected();
}

QVariant CExternalDb::SelectValue(const QString& sql, const QVariantList& values)
{
    CExternalStatement st(*this, sql);
    st.Execute(values);
    // A null in the first row and an empty result both come back as a null QVariant.
    return st.Next() ? st.Value(0) : QVariant();
}

void CExternalDb::BeginTrans()
{
    if (!IsOpen())
        throw NotOpen();
    if (m_state->inTransaction)
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("A transaction is already open on the ODBC connection."));
    if (!m_state->db.transaction())
        throw MakeError(m_state->db.lastError(), QStringLiteral("The transaction could not begin."));
    m_state->inTransaction = true;
    m_state->failedInTransaction.clear();
}

void CExternalDb::CommitTrans()
{
    if (!IsOpen())
        throw NotOpen();
    if (!m_state->inTransaction)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("No transaction is open on the ODBC connection."));
    if (!m_state->failedInTransaction.isEmpty()) {
        const QString text = m_state->failedInTransaction;
        m_state->db.rollback();
        m_state->inTransaction = false;
        throw CDbException(OdbcCallFailed, text);
    }
    if (!m_state->db.commit()) {
        // The engine has not committed; what it did stays undone.
        const QSqlError e = m_state->db.lastError();
        // The error was copied before this call because the rollback may replace the driver's last
        // error.
        m_state->db.rollback();
        m_state->inTransaction = false;
        throw MakeError(e, QStringLiteral("The transaction could not be committed."));
    }
    m_state->inTransaction = false;
}

void CExternalDb::Rollback()
{
    if (!IsOpen())
        throw NotOpen();
    if (!m_state->inTransaction)
        throw CDbException(CDbException::NoTransaction, QStringLiteral("No transaction is open on the ODBC connection."));
    // Cleared before the call, so a refused rollback also leaves the object ready for the next
    // BeginTrans.
    m_state->inTransaction = false;
    if (!m_state->db.rollback())
        throw MakeError(m_state->db.lastError(), QStringLiteral("The transaction could not be rolled back."));
}

bool CExternalDb::InTransaction() const
{
    return m_state && m_state->inTransaction;
}

QString CExternalDb::QuoteIdentifier(const QString& name) const
{
    if (IsOpen())
        return m_state->db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
    // Without an open driver the standard SQL quoting applies: a"b becomes "a""b".
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

struct CExternalStatement::CData {
    std::shared_ptr<CExternalDbState> state;
    QSqlQuery query;   // after `state`: destroyed first
    QSqlRecord record;
    int placeholders = 0;   // the "?"s of the text, outside strings and comments
};

CExternalStatement::CExternalStatement(CExternalDb& db, const QString& sql) : d(std::make_unique<CData>())
{
    if (!db.IsOpen())
        throw NotOpen();
    d->state = db.State();
    d->query = QSqlQuery(d->state->db);
    // Has to be set before prepare for the database to respect it.
    d->query.setForwardOnly(true);
    if (!d->query.prepare(sql))
        throw d->state->StatementError(d->query.lastError(), QStringLiteral("The statement could not be prepared."));
    // The comparison adds 0 or 1: two "?" parameters give 2, and a Param token with another text
    // adds nothing.
    for (const CSqlToken& t : TokenizeSql(sql))
        d->placeholders += t.kind == CSqlToken::Param && t.text == QLatin1String("?");
}

CExternalStatement::~CExternalStatement() = default;

void CExternalStatement::Execute(const QVariantList& values)
{
    if (!d->state->db.isOpen())
        throw NotOpen();
    // A value too many or too few would reach the driver as a null or not at all.
    if (values.size() != d->placeholders)
        throw CDbException(CDbException::ParameterCount, QStringLiteral("Parameter count mismatch"));
    for (int i = 0; i < values.size(); ++i)
        d->query.bindValue(i, values.at(i));
    if (!d->query.exec())
        throw d->state->StatementError(d->query.lastError(), QStringLiteral("The statement failed."));
    // Column count, names and the range check in Value come from this copy. A statement without a
    // result set leaves it empty.
    d->record = d->query.record();
}

int CExternalStatement::RowsAffected() const
{
    return d->query.numRowsAffected();
}

bool CExternalStatement::Next()
{
    if (!d->query.isActive() || !d->query.isSelect())
        return false;
    if (d->query.next())
        return true;
    // next() returns false both at the end and on a failed fetch; only the error tells them apart,
    // so a broken read is not taken for the last row.
    const QSqlError e = d->query.lastError();
    if (e.isValid())
        throw d->state->StatementError(e, QStringLiteral("The next row could not be read."));
    return false;
}

int CExternalStatement::ColumnCount() const
{
    return d->record.count();
}

QString CExternalStatement::ColumnName(int column) const
{
    return d->record.fieldName(column);
}

QVariant CExternalStatement::Value(int column) const
{
    if (column < 0 || column >= d->record.count())
        throw CDbException(CDbException::ItemNotFound, QStringLiteral("Item not found in this collection."));
    const QVariant v = d->query.value(column);
    return v.isNull() ? QVariant() : v;
}

QVariant CExternalStatement::Value(const QString& column) const
{
    // When two columns share a name, as a join can give, the leftmost one answers.
    for (int i = 0; i < d->record.count(); ++i)
        if (d->record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return Value(i);
    throw CDbException(CDbException::ItemNotFound, QStringLiteral("Item not found in this collection: %1").arg(column));
}

CExternalTransaction::CExternalTransaction(CExternalDb& db) : m_db(db)
{
    // If this throws, the guard was never constructed and its destructor does not run.
    m_db.BeginTrans();
    m_active = true;
}

CExternalTransaction::~CExternalTransaction()
{
    if (!m_active)
        return;
    try {
        m_db.Rollback();
    } catch (const CDbException&) {
        // The connection itself may have failed; the server drops the transaction with it.
    }
}

void CExternalTransaction::Commit()
{
    // Cleared first because CommitTrans itself rolls back when the commit fails; the destructor
    // would otherwise ask for a second rollback with no transaction open.
    m_active = false;
    m_db.CommitTrans();
}
