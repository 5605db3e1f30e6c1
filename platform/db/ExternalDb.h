// A connection to an outside database through an ODBC data source (unixODBC and the driver the
// administrator set up for that name), for data the system keeps in a company database rather
// than in its own files.
//
// The data source is named, never spelled out: user, password, server and driver live in the
// data source (odbc.ini) or the driver's own client files, so the program neither stores nor
// shows them. Every value goes to the engine as a bound parameter ('?'); identifiers the caller
// builds from settings are checked by the caller and quoted with QuoteIdentifier where they need
// it. Errors throw CDbException with the code CExternalDb::OdbcCallFailed and the engine's own
// text.
#pragma once
#include "platform/db/DbException.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class CExternalDbState;

class CExternalDb {
public:
    // The DAO number of a call the data source refused ("ODBC--call failed").
    static constexpr int OdbcCallFailed = 3146;

    CExternalDb();
    ~CExternalDb();   // rolls back an open transaction and closes
    CExternalDb(const CExternalDb&) = delete;
    CExternalDb& operator=(const CExternalDb&) = delete;

    // True when `dsn` may name a data source: letters, digits, blank, '_', '-' and '.', not
    // empty, at most 128 characters and not a file data source (".dsn"). Anything else could
    // turn the name into a connection text of its own.
    static bool IsValidDataSourceName(const QString& dsn);

    // Connects to the data source; a name IsValidDataSourceName refuses throws InvalidPath
    // before anything is opened, a failed connection throws OdbcCallFailed with the driver's text.
    void Open(const QString& dsn);
    void Close();
    bool IsOpen() const;
    QString GetDataSourceName() const;

    // One statement with bound values; returns the number of rows it changed (-1 when the
    // driver does not say).
    int Execute(const QString& sql, const QVariantList& values = {});
    // First column of the first row; a null QVariant when there is no row.
    QVariant SelectValue(const QString& sql, const QVariantList& values = {});

    // One transaction at a time on the connection; statements outside one commit on their own.
    // After a statement failed inside the transaction, CommitTrans rolls back and throws that
    // statement's error: the engine may already have given the transaction up.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    bool InTransaction() const;

    // The name quoted the way the driver quotes identifiers (for reserved words such as "order").
    QString QuoteIdentifier(const QString& name) const;

    // Internal: the shared state statements keep.
    std::shared_ptr<CExternalDbState> State() const { return m_state; }

private:
    std::shared_ptr<CExternalDbState> m_state;
};

// A statement prepared once on an open connection and run as often as needed with new values;
// a query's rows are read forward only, one at a time (Next, then Value).
class CExternalStatement {
public:
    CExternalStatement(CExternalDb& db, const QString& sql);
    ~CExternalStatement();
    CExternalStatement(const CExternalStatement&) = delete;
    CExternalStatement& operator=(const CExternalStatement&) = delete;

    // Runs the statement with `values` for its placeholders (their count must match: 3061).
    void Execute(const QVariantList& values = {});
    int RowsAffected() const;

    // Moves to the next row of the last Execute; false after the last one.
    bool Next();
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The column by position or by name (case-blind; 3265 when there is none). Integers,
    // doubles, texts and booleans come as the driver reports them; SQL NULL is a null QVariant.
    QVariant Value(int column) const;
    QVariant Value(const QString& column) const;

private:
    struct CData;
    std::unique_ptr<CData> d;
};

// Scope guard: begins a transaction, rolls it back when left without Commit() (a failing
// roll-back there is swallowed: the connection may be the thing that failed).
class CExternalTransaction {
public:
    explicit CExternalTransaction(CExternalDb& db);
    ~CExternalTransaction();
    CExternalTransaction(const CExternalTransaction&) = delete;
    CExternalTransaction& operator=(const CExternalTransaction&) = delete;
    void Commit();

private:
    CExternalDb& m_db;
    bool m_active = false;
};
