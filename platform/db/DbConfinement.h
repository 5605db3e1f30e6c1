// Statements of outside origin (an update file's SQL section, the queries of report and label
// definitions, the jobs and prod text macros) kept to the databases the thread has open, and
// watched while they run.
//
// While a confinement lives, the thread's SQLite session refuses, before anything runs, every
// statement that would reach another file, change how files are reached or tell where the files
// lie: ATTACH and DETACH, VACUUM (its INTO form writes a new file), load_extension(), and the
// pragmas writable_schema, temp_store_directory, data_store_directory and database_list (also as
// the table-valued functions pragma_…). A view or trigger that would call load_extension() is
// refused when it is created, as the call itself is. A refused statement throws CDbException and
// Refused() names what was refused, so the caller can tell a refusal from an ordinary failure. On
// the database server the translation refuses those statements already (platform.md).
//
// A watched confinement asks its hook about every 50 ms while the engine works on
// one of its statements (and while the database server's answer is awaited); a true answer stops
// the statement at once (CDbException Interrupted, Stopped()). A row limit bounds the rows one
// statement reads into memory and, on files, the engine's own memory while it runs, so that a value
// built up step by step stops too (CDbException TooMuchData, LimitReached()). While the hook runs the
// thread's session takes no other statement. A confinement inside another on the same thread
// holds until it ends, and the outer one holds again.
#pragma once
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class CDbConnection;
class CDbRecordset;
class CDbStatementWatch;

class CDbFileConfinement {
public:
    // `db`: any open database of the thread (the session they share is confined).
    explicit CDbFileConfinement(CDbConnection& db);
    ~CDbFileConfinement();
    CDbFileConfinement(const CDbFileConfinement&) = delete;
    CDbFileConfinement& operator=(const CDbFileConfinement&) = delete;

    // The hook of the watch: true stops the running statement. It may let events through.
    void SetWatch(std::function<bool()> stop);
    // The bytes of rows one statement may read (0: no limit; see DbStatementWatch.h). On files the
    // engine's heap grows by no more than half of what the rows leave of it while a statement
    // runs, no value the engine makes is longer than an eighth of it, and printf() and format()
    // fail where their value would be longer (the engine's own give NULL).
    void SetRowLimit(qint64 bytes);

    // Runs one statement on `db` under the confinement.
    void Execute(CDbConnection& db, const QString& sql);
    // Opens the record set on a query under the confinement. Close a set that is open before the
    // confinement begins: closing it may detach a file, which would be refused.
    void Open(CDbRecordset& set, int type, const QString& sql);
    // The first row of a query under the confinement, into row; false when it gives none. The
    // rows after it are read to the end and not kept.
    bool SelectFirst(CDbConnection& db, const QString& sql, QVariantList& row);

    // What the last refused statement asked for ("ATTACH", "PRAGMA writable_schema", ...); ""
    // when nothing was refused since the last statement began.
    QString Refused() const { return m_refused; }
    // The trigger or view whose statements asked for it, when the refused statement set one off;
    // "" when the statement asked itself.
    QString RefusedIn() const { return m_refusedIn; }
    // The last statement was stopped by the hook, or read more rows than the limit allows.
    bool Stopped() const;
    bool LimitReached() const;
    // The rows the last statement read.
    qint64 RowsRead() const;

private:
    // Refuses what the engine's authorizer cannot see (VACUUM) before the engine gets the text.
    void Check(const QString& sql);
    // Runs one statement; a failed hook's reason becomes the statement's error.
    void Run(const std::function<void()>& statement);
    // Puts the handlers of this confinement on the engine's handle.
    void Install();
    static int Authorize(void* self, int action, const char* a3, const char* a4, const char* db, const char* trigger);
    static int Progress(void* self);
    void* m_handle = nullptr;   // SQLite's; null on the database server
    int m_lengthBefore = 0;     // the engine's length limit before this confinement
    QString m_refused, m_refusedIn;
    std::unique_ptr<CDbStatementWatch> m_pWatch;
    CDbFileConfinement* m_pOuter = nullptr;
};
