// The PostgreSQL server of the tests and benchmarks, started by tests/support/test-db-server.sh.
//
// CPgServer::Shared() is the server every test of a run shares: the one whose server.env the
// variable KESTRIN_TEST_DB_SERVER names (the CTest fixture db_server sets it), or, for a program
// run by hand without it, a server of the program's own in a temporary folder, stopped when the
// program exits. A test that stops, kills or reconfigures a server starts one of its own
// (CPgServer::Start in a folder of its own) and never touches the shared one.
//
// CPgTestDatabase gives a test a database of its own on a server ("kt_<pid>_<n>"), dropped WITH
// (FORCE) when the test ends, with helpers to run psql on it and to write an odbc.ini naming it.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

class CPgServer {
public:
    CPgServer();
    ~CPgServer();   // stops a server this object started
    CPgServer(const CPgServer&) = delete;
    CPgServer& operator=(const CPgServer&) = delete;

    // The shared server; when it cannot be reached or started, a server whose Error() says why
    // (tests fail on it; a missing server program is never a reason to skip).
    static CPgServer& Shared();

    // Starts a server of this object's own in `stateFolder` (created; removed again by Stop).
    // Run as root, the folders above it must let the unprivileged server user pass (/tmp does).
    // `settings` ("name=value") are passed to the server, e.g. "ssl=on". `durable` keeps fsync
    // on, the server's default, as the benchmarks measure it (the tests run without).
    bool Start(const QString& stateFolder, const QStringList& settings = {}, bool durable = false);
    // Starts a server of this object's own in a new temporary folder (one the unprivileged
    // server user may pass when we run as root), removed again with the object; `settings` as
    // for Start.
    bool StartInTemporaryFolder(bool durable = false, const QStringList& settings = {});
    // Stops a server this object started and removes its state folder.
    bool Stop();
    // Stops a server this object started but keeps its folder; Resume starts it again on the
    // same port with the same data (a test's look at what a lost server kept).
    bool Halt();
    bool Resume();
    // Reads the server.env of a running server (one this object did not start).
    bool Attach(const QString& envFile);

    bool IsReady() const { return m_port > 0 && !m_halted; }
    QString Error() const { return m_error; }
    QString StateFolder() const { return m_state; }
    QString Host() const { return m_host; }
    int Port() const { return m_port; }
    QString User() const { return m_user; }
    QString PassFile() const { return m_passFile; }   // libpq password file, mode 0600
    QString Password() const;                         // read from the password file
    QString BinDir() const { return m_binDir; }
    qint64 PostmasterPid() const { return m_pid; }

    // Runs psql on `database` with ON_ERROR_STOP (unaligned, tuples only); `output` receives its
    // standard output without the last line end, `error` its standard error.
    bool Psql(const QString& database, const QString& sql, QString* output = nullptr,
              QString* error = nullptr) const;

    // A new database "kt_<pid>_<n>", empty or copied from `templateDb`; empty on failure.
    QString CreateDatabase(const QString& templateDb = QString(), QString* error = nullptr);
    bool DropDatabase(const QString& name, QString* error = nullptr);

    // The script that starts and stops servers.
    static QString Script();

private:
    bool RunScript(const QString& action, const QString& folder, const QStringList& options = {});

    QString m_error;
    QString m_state;
    QString m_host;
    QString m_user;
    QString m_passFile;
    QString m_binDir;
    int m_port = 0;
    qint64 m_pid = 0;
    bool m_owned = false;
    bool m_halted = false;
    std::unique_ptr<QTemporaryDir> m_tempDir;   // of StartInTemporaryFolder
};

class CPgTestDatabase {
public:
    explicit CPgTestDatabase(const QString& templateDb = QString());
    CPgTestDatabase(CPgServer& server, const QString& templateDb = QString());
    ~CPgTestDatabase();   // drops the database WITH (FORCE)
    CPgTestDatabase(const CPgTestDatabase&) = delete;
    CPgTestDatabase& operator=(const CPgTestDatabase&) = delete;

    bool IsReady() const { return !m_name.isEmpty(); }
    QString Error() const { return m_error; }
    QString Name() const { return m_name; }
    CPgServer& Server() const { return m_server; }

    bool Psql(const QString& sql, QString* output = nullptr, QString* error = nullptr) const;
    // First column of the first row of a query as text; empty on failure.
    QString PsqlValue(const QString& sql) const;

    // Writes odbc.ini (mode 0600, data source `dsn` on this database with the "PostgreSQL
    // Unicode" driver, the server's address, user and password) into `folder` and points ODBCINI
    // of this process there; ODBCSYSINI points to a folder of the process holding an odbcinst.ini
    // with that driver only (unixODBC reads ODBCSYSINI once per process, so it cannot follow the
    // tests' folders). False when the driver is not installed. The data source is named after the database unless `dsn`
    // says otherwise: unixODBC keeps what it read of odbc.ini for 20 seconds by data-source
    // name, whatever ODBCINI says meanwhile, so a name used twice in one process would reach
    // the earlier test's database.
    bool WriteOdbcIni(const QString& folder, const QString& dsn = QString(), QString* error = nullptr) const;

private:
    CPgServer& m_server;
    QString m_name;
    QString m_error;
};

// Machine settings naming `database` on `server` (section "Database Server", "Use Server" on),
// and PGPASSFILE of this process pointing at the server's password file.
void WriteServerSettings(const CPgServer& server, const QString& database);
