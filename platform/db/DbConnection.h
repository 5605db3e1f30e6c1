// A database the system opens (catalogue, jobs, production, invoices).
//
// All databases of one thread live in one session: each file is attached under a schema name of
// the layer's own, so a write transaction covers every open file and commits them together, and
// two connections of the process never wait on each other for the same file. A CDbConnection is
// a handle on its schema in the current thread's session; callers write unqualified table names
// and the layer addresses the right file (including tables linked in with SetLink).
//
// SQL: the portable subset ("name" or [name] quoting, % wildcards, ||, LIMIT). Every value from
// users, files or catalogue data is a bound parameter ('?'). Identifiers taken from data go
// through CheckColumn or QuoteIdentifier.
#pragma once
#include "platform/db/DbException.h"
#include "platform/db/DbPackedRows.h"
#include "platform/db/DbTypes.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class CDbConnState;

// Runs statements on one database inside the transaction that is about to commit.
class CDbStatementRunner {
public:
    virtual ~CDbStatementRunner() = default;
    virtual void Execute(const QString& sql, const QVariantList& values = {}) = 0;
};

// What a caller keeps for one database for the length of the thread's outermost transaction,
// such as ids drawn ahead for the rows it adds. The session forgets it when the transaction
// ends and whenever any level of it rolls back (the work it describes may be undone).
class CDbTransactionData {
public:
    virtual ~CDbTransactionData() = default;
    // Inside the outermost transaction, just before it commits; a throw fails the commit.
    virtual void BeforeCommit(CDbStatementRunner& db) { Q_UNUSED(db); }
};

// Rows of a query read without a record-set class. Values are typed by the declared types of the
// columns they come from (see DbTypes.h).
class CDbRows {
public:
    QStringList columns;
    QVector<QVariantList> rows;

    int Count() const { return rows.size(); }
    bool IsEmpty() const { return rows.isEmpty(); }
    int ColumnIndex(const QString& name) const;   // case-blind, -1 when absent
    QVariant Value(int row, int column) const;
    QVariant Value(int row, const QString& column) const;
};

// Takes the rows of a query one at a time, as CDbConnection::SelectEach reads them: a caller that
// keeps many rows in a form of its own reads them this way without a copy of them all in between.
class CDbRowReader {
public:
    virtual ~CDbRowReader() = default;
    // The query's columns with the kinds of their declared types, once, before the first row.
    virtual void Columns(const QStringList& names, const QVector<EDbFieldKind>& kinds) = 0;
    // One row's values in column order (DbTypedValue types one by its column's kind). The values
    // point into the engine's row and are gone after the call; the reader must not use the
    // database while it is called (the statement is still running).
    virtual void Row(CDbPackedRows::CCursor values) = 0;
};

class CDbConnection {
public:
    CDbConnection();
    ~CDbConnection();   // closes
    CDbConnection(const CDbConnection&) = delete;
    CDbConnection& operator=(const CDbConnection&) = delete;

    // Opens an existing database file; never creates one. An empty name (3044), a missing file
    // (3024) and a file that is not a database (3343) throw. A connect text such as ";PWD=…" is
    // accepted and ignored: the files are not encrypted and no password is kept.
    void Open(const QString& path, bool readOnly = false, const QString& connect = QString());
    // Creates an empty database file; an existing file is never replaced (3204).
    static void Create(const QString& path);
    // Creates a database file from schema text (CREATE TABLE …, INSERT …; statements separated by
    // ';'). All or nothing: when a statement fails, no file is left behind.
    static void CreateFromSql(const QString& path, const QString& sqlText);
    // The same inside an existing file that holds no table (empty, or made and never filled),
    // which stays the file every program opened: under the engine's exclusive lock, and only
    // while no table is there once the lock is held. False (nothing changed) when another
    // program made its tables meanwhile. Throws CDbException when it cannot (another program
    // holds the file longer than a wait, the file may not be written).
    static bool CreateInEmptyFile(const QString& path, const QString& sqlText);
    // Closes the handle. The file is detached once no record set uses it any more.
    void Close();
    // For an owner that keeps the handle open for the life of the program (the catalogue): called
    // once, in this thread, when the thread's databases are about to be closed at its end (for
    // the main thread: when the process exits) and the handle is still open. The owner closes its
    // record sets and the handle there. Close() drops the handler.
    void SetSessionEndHandler(std::function<void()> handler);
    bool IsOpen() const;
    bool IsReadOnly() const;
    QString GetName() const;   // the path as opened

    // One statement with bound values; throws CDbException on any error, also when the text holds
    // more than one statement.
    void Execute(const QString& sql, const QVariantList& values = {});
    int GetRecordsAffected() const;   // by the last Execute
    qint64 GetLastInsertId() const;   // rowid of the last row inserted through this handle
    // Several statements without values (schema changes, fixtures).
    void ExecuteScript(const QString& sqlText);

    // Reading without a record-set class.
    CDbRows Select(const QString& sql, const QVariantList& values = {}) const;
    // Reading many rows: each goes to the reader as soon as the engine gives it.
    void SelectEach(const QString& sql, const QVariantList& values, CDbRowReader& reader) const;
    // First column of the first row; a null QVariant when there is no row.
    QVariant SelectValue(const QString& sql, const QVariantList& values = {}) const;

    // Transactions belong to the thread's session and so span every open database. They nest
    // through savepoints. Each takes the write lock of this handle's file at once; on files, a file
    // linked with one it writes takes it at its first use, and a file it only reads stays out of
    // its commit (docs/platform.md).
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    int GetTransDepth() const;
    // True while the engine has ended the thread's transaction by itself (a full disk, an I/O
    // error, the server's connection gone): every statement of its engine throws the error that
    // ended it until the outermost level is rolled back. Nothing of it is stored.
    bool IsTransactionLost() const;
    // Data kept under `key` for this database file until the transaction ends (see
    // CDbTransactionData); null when none is kept. Setting it outside a transaction throws.
    CDbTransactionData* GetTransData(const QString& key) const;
    void SetTransData(const QString& key, std::unique_ptr<CDbTransactionData> data);

    // Schema look-ups (linked tables included).
    QStringList GetTableNames() const;   // own tables and linked ones
    bool TableExists(const QString& table) const;
    QVector<CDbFieldInfo> GetColumns(const QString& table) const;   // in defined order; 3078 when absent
    // True only when `name` is a real column of `table` (compared case-blind); `realName`
    // receives the column's own spelling. Use it for identifiers that come from data.
    bool CheckColumn(const QString& table, const QString& name, QString* realName = nullptr) const;

    // The engine's handle (sqlite3*) for custom SQL functions. Callers outside platform/ do not use it.
    void* NativeHandle() const;

    // Internal: the shared state record sets keep.
    std::shared_ptr<CDbConnState> State() const { return m_state; }

private:
    std::shared_ptr<CDbConnState> m_state;
};

// "name" with inner quotes doubled; for identifiers the layer did not take from data.
QString QuoteIdentifier(const QString& name);

// What a database file holds, judged by its size and through the engine alone: a descriptor of
// the caller's own on a file the engine may hold in this process would, once closed, drop every
// lock the engine holds on it, and another program could then write over a transaction in
// flight. NoTable: empty, or a database of a single page without a table (a file made but never
// filled); NotDatabase: no regular file, or not a database; Tables: any other database, also one
// that is damaged or locked by another program at the moment (never judged empty on a guess).
enum class EDbFileContent { NotDatabase, NoTable, Tables };
EDbFileContent DbJudgeFile(const QString& path);

// Commits the database server did not confirm: the answer to a COMMIT was lost and the server
// could not be asked at once (61007). The next connect asks again, and the error pane tells the
// outcome (60900 stored, 60901 not stored, 60902 cannot be told).
//
// The number of this thread's last such commit whose outcome is still to be learned (0: none
// since the thread began). A caller compares it before and after a commit that failed.
quint64 DbUnconfirmedCommit();
// `handler` hears, in this thread, whether an unconfirmed commit turned out stored (false: not
// stored, or it cannot be told), once a later connect learns it: inside that statement, so it
// must not use the databases itself. One handler per owner; an empty one removes the owner's.
void DbSetCommitOutcomeHandler(const void* owner, std::function<void(quint64 commit, bool stored)> handler);

// The folder of the database file the program writes together with others (its jobs database):
// the connections made afterwards keep their session files there, so that a transaction over
// several files commits them together whichever file was attached first (docs/platform.md).
// Empty: beside the first file a connection attaches.
void DbSetSessionFolder(const QString& folder);

// Scope guard: begins a transaction, rolls it back when left without Commit().
class CDbTransaction {
public:
    explicit CDbTransaction(CDbConnection& db);
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;
    void Commit();
    void Rollback();

private:
    CDbConnection& m_db;
    bool m_active = false;
};
