// The jobs database ("Jobs.mdb") and the production database ("Prod.mdb"), files or roles on the
// database server: creating them from their schema files on first use, opening them in the thread's session, and the base class of
// every record set over them.
//
// Both files live in the thread's database session (platform/db). Opening the production
// database attaches the jobs file beside it, so Sheet_Data, Sheets, Jobs and Orders resolve
// unqualified there and one transaction covers both files.
//
// Rules for SQL on these files: write transactions begin through CDbTransaction on the handle of
// the file they write (its write lock taken at once); "Order", "When" and "User" are always
// quoted; every value is a bound parameter; ids are inserted with their row (they come from the
// UniqueIDs counters, never from the database).
#pragma once
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QString>
#include <functional>

// The schema text embedded from data/schema ("jobs.sql", "prod.sql", ...); "" when absent.
QString GetSchemaText(const QString& fileName);

// What EnsureDatabase does with a database that does not exist: makes it, or leaves it to the
// caller (the invoice database, which only an installation makes).
enum class EDbWhenMissing { Make, Leave };

// Creates the database from its schema when it does not exist or holds no table: a file, or a
// role schema on the database server ("server:jobs"). A database that holds tables is never
// altered. A missing file is made beside and moved into place whole, never over a file another
// workstation made meanwhile; an existing file without tables (0 bytes) gets its tables inside
// it, so that a program that opened it meanwhile loses nothing. Two workstations creating it at
// the same time end up with one complete database. Throws CDbException when it cannot be made.
void EnsureDatabase(const QString& path, const QString& schemaFileName, EDbWhenMissing missing = EDbWhenMissing::Make);
// For tests of programs starting at once: called once a file was judged to be made, before it is
// made (an empty one) or put in place (a missing one); an empty function removes it.
void SetDatabaseMakingHook(std::function<void(const QString& path)> hook);

// Creates the schema of a server role ("server:jobs" …) from its schema file unless it exists;
// true when this call made it.
bool CreateServerRole(const QString& name, const QString& schemaFileName);

// Opens the jobs database (GetJobsDatabaseName, or `path`), creating it first when needed.
void OpenJobsDatabase(CDbConnection& db, const QString& path = QString());
// Opens the production database (GetProdDatabaseName), creating it and the jobs database first
// when needed, and links the jobs tables Sheet_Data, Sheets, Jobs and Orders into it.
void OpenProdDatabase(CDbConnection& db);
// Links the four jobs tables into a production database (as the catalogue opening does).
void LinkJobsTables(const QString& prodPath, const QString& jobsPath);

// True when the column is counted by the database itself (an INTEGER PRIMARY KEY).
bool IsAutoIncrementColumn(const CDbConnection& db, const QString& table, const QString& column);

// Now, to the second, as dates are stored.
QDateTime DbNow();

// Base of the record sets of the jobs and production databases.
//
// A set built without a database opens the file that GetDefaultDBName names, in the thread's
// session, when it is first used (Open or one of its operations); the file is created from
// its schema when it does not exist yet.
class CJobsRecordset : public CDbRecordset {
public:
    enum : int { dbDefaultType = -1 };
    // Options of the old engine that are accepted and have nothing to do here: every failing
    // statement raises the database exception, and a dynaset always sees other sessions' changes.
    enum : int { dbFailOnError = 128, dbSeeChanges = 512 };

    // The file opened by a set built without a database: the jobs database.
    virtual QString GetDefaultDBName() const;

    // Opens with the set's default type when `type` is dbDefaultType.
    virtual void Open(int type = dbDefaultType, const QString& source = QString(), int options = 0);

    // The database the set works on, opened on first use when the set was built without one.
    CDbConnection* Database();
    // The database to give a set that may outlive this one: null (that set opens its own handle
    // on the same default file) when this set was built without a database.
    CDbConnection* SharedDatabase() const { return m_bOwnDb ? nullptr : GetDatabase(); }
    // Reads the current row again (a statement may have changed it); a pending edit is
    // dropped. Nothing when the set stands on no row.
    void RefreshCurrent();

protected:
    CJobsRecordset(CDbConnection* db, int defaultType);

    // How a set built without a database opens its default file.
    virtual void OpenDefaultDatabase(CDbConnection& db) const;
    // Opens with the default type when the set is not open.
    void EnsureOpen();
    // The column is counted by the database itself (an INTEGER PRIMARY KEY); the set is open.
    bool IsAutoIncrementField(const QString& column) const;

private:
    CDbConnection m_ownDb;   // used when the set was built without a database
    bool m_bOwnDb;
    int m_nDefaultType;
    mutable QVector<QPair<QString, bool>> m_autoIncrement;   // per column, since the last Open
};

// Base of the production-database record sets: default file GetProdDatabaseName, dynaset.
class CProdRecordset : public CJobsRecordset {
public:
    QString GetDefaultDBName() const override;

protected:
    explicit CProdRecordset(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset) {}
    void OpenDefaultDatabase(CDbConnection& db) const override;
};

// The wait cursor for the length of a scope.
class CJobsWaitCursor {
public:
    CJobsWaitCursor();
    ~CJobsWaitCursor();
    CJobsWaitCursor(const CJobsWaitCursor&) = delete;
    CJobsWaitCursor& operator=(const CJobsWaitCursor&) = delete;
};
