// Statements of outside origin (an update file's SQL section, the queries of report and label
// definitions) kept to the databases the thread has open.
//
// While a confinement lives, the thread's SQLite session refuses, before anything runs, every
// statement that would reach another file or change how files are reached: ATTACH and DETACH,
// VACUUM (its INTO form writes a new file), load_extension(), and the pragmas writable_schema,
// temp_store_directory and data_store_directory. A view or trigger that would call
// load_extension() is refused when it is created, as the call itself is. A refused statement
// throws CDbException and Refused() names what was refused, so the caller can tell a refusal
// from an ordinary failure.
// Confinements do not nest.
#pragma once
#include <QString>

class CDbConnection;
class CDbRecordset;

class CDbFileConfinement {
public:
    // `db`: any open database file of the thread (the session they share is confined).
    explicit CDbFileConfinement(CDbConnection& db);
    ~CDbFileConfinement();
    CDbFileConfinement(const CDbFileConfinement&) = delete;
    CDbFileConfinement& operator=(const CDbFileConfinement&) = delete;

    // Runs one statement on `db` under the confinement.
    void Execute(CDbConnection& db, const QString& sql);
    // Opens the record set on a query under the confinement. Close a set that is open before the
    // confinement begins: closing it may detach a file, which would be refused.
    void Open(CDbRecordset& set, int type, const QString& sql);
    // What the last refused statement asked for ("ATTACH", "PRAGMA writable_schema", ...); ""
    // when nothing was refused since the last Execute began.
    QString Refused() const { return m_refused; }
    // The trigger or view whose statements asked for it, when the refused statement set one off;
    // "" when the statement asked itself.
    QString RefusedIn() const { return m_refusedIn; }

private:
    // Refuses what the engine's authorizer cannot see (VACUUM) before the engine gets the text.
    void Check(const QString& sql);
    static int Authorize(void* self, int action, const char* a3, const char* a4, const char* db, const char* trigger);
    void* m_handle = nullptr;
    QString m_refused, m_refusedIn;
};
