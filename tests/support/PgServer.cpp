// The tests' PostgreSQL server: the shell script starts and stops it, this side reads its
// server.env and runs psql for the tests.
#include "support/PgServer.h"
#include "platform/Settings.h"
#include "platform/db/DbServer.h"
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdlib>

namespace {

// Gives tests a PostgreSQL server and databases on it. RunScript runs the shell script that
// starts, halts, resumes and stops a server, and Attach turns its server.env into the connection
// data that Psql and the database methods use. IsReady rests on m_port and m_halted, so a stop, a
// halt or an incomplete server.env closes the way to psql until a later Attach or Resume succeeds.
// CPgTestDatabase holds one database for its own lifetime and sends its statements through its
// server, which must outlive it. The last functions write ODBC files, machine settings and
// environment variables that lead other code to the same server.
QAtomicInt g_databaseNumber;

// An empty result can mean an empty file or one that did not open; `ok` tells the two apart.
QString ReadFile(const QString& path, bool* ok = nullptr)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? QString::fromUtf8(f.readAll()) : QString();
}

bool WriteFile(const QString& path, const QString& text, QFile::Permissions permissions)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Restrict first: the text may hold a password.
    f.setPermissions(permissions);
    // QFile buffers what it writes, so the flush brings a failure such as a full disk into the
    // result. An empty text writes 0 bytes and still succeeds, as for the empty odbc.ini below.
    return f.write(text.toUtf8()) >= 0 && f.flush();
}

// The installed driver's section of the system's odbcinst.ini (its library), or empty. The
// driver's logs stay off: Debian registers it with its communication log on, which leaves a file
// in /tmp for every connection.
QString DriverSection(const QString& driver)
{
    for (const QString& path : {QStringLiteral("/etc/odbcinst.ini"), QStringLiteral("/usr/local/etc/odbcinst.ini")}) {
        const QStringList lines = ReadFile(path).split(QLatin1Char('\n'));
        QString section;
        bool inside = false;
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                // The next header after the wanted section ends the search in this file.
                if (inside)
                    break;
                inside = line == QLatin1Char('[') + driver + QLatin1Char(']');
            }
            // Keeps the header and the lines that begin with Driver, such as Driver64; other
            // settings, CommLog among them, are dropped and the logs are set to 0 below.
            if (inside && (line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1String("Driver"), Qt::CaseInsensitive)))
                section += line + QLatin1Char('\n');
        }
        // A header without a Driver line has no equals sign and does not count, so the next file
        // is tried.
        if (section.contains(QLatin1Char('=')))
            return section + QStringLiteral("CommLog=0\nDebug=0\n");
    }
    return QString();
}

}   // namespace

CPgServer::CPgServer() = default;

CPgServer::~CPgServer()
{
    // A server that was only attached to keeps running. The temporary folder is a member and goes
    // after this body, so the script still finds the state folder.
    if (m_owned)
        Stop();
}

QString CPgServer::Script()
{
    return QStringLiteral(KESTRIN_DB_SERVER_SCRIPT);
}

CPgServer& CPgServer::Shared()
{
    static CPgServer attached;
    static std::unique_ptr<CPgServer> own;
    static bool tried = false;
    if (attached.IsReady())
        return attached;
    if (own)
        return *own;
    const QString env = qEnvironmentVariable("KESTRIN_TEST_DB_SERVER");
    if (!env.isEmpty()) {
        // Attaching is tried once per process: after a failure each later call gets the same
        // object, with its error.
        if (!tried)
            attached.Attach(env);
        tried = true;
        return attached;
    }
    // Run by hand: a server of the program's own, under the temporary folder (which the server's
    // user can pass when we run as root), stopped when the program ends.
    own = std::make_unique<CPgServer>();
    // `own` is set whether or not the start succeeds, so a failed start is not repeated; its
    // Error() tells the tests why.
    own->StartInTemporaryFolder();
    // Stopped while the application object still exists (its QProcess runs best there), or at
    // exit in a program without one.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { own.reset(); });
    // Does nothing when the post routine has already emptied `own`.
    std::atexit([] { own.reset(); });
    return *own;
}

bool CPgServer::RunScript(const QString& action, const QString& folder, const QStringList& options)
{
    QProcess p;
    // Both output streams are merged, so that the error text below holds whatever the script
    // printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The folder comes last, after the options: start --bench --set ssl=on folder.
    p.start(QStringLiteral("bash"), QStringList{Script(), action} + options + QStringList{folder});
    // False after three minutes, and also when bash could not be started. After the kill a second
    // wait lets the process end before its QProcess is destroyed.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        m_error = QStringLiteral("%1 %2 did not finish").arg(Script(), action);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3").arg(Script(), action, QString::fromUtf8(p.readAll()));
        return false;
    }
    return true;
}

bool CPgServer::Start(const QString& stateFolder, const QStringList& settings, bool durable)
{
    // An object owns one server at most: m_state is about to be overwritten, and with it the way
    // to stop the earlier one.
    if (m_owned)
        Stop();
    m_error.clear();
    QStringList options;
    if (durable)
        options << QStringLiteral("--bench");
    for (const QString& s : settings)
        options << QStringLiteral("--set") << s;
    if (!RunScript(QStringLiteral("start"), stateFolder, options))
        return false;
    // Set before Attach, so that a server that started but left an unusable server.env is still
    // stopped by Stop or the destructor.
    m_owned = true;
    m_state = stateFolder;
    return Attach(QDir(stateFolder).filePath(QStringLiteral("server.env")));
}

bool CPgServer::StartInTemporaryFolder(bool durable, const QStringList& settings)
{
    // Must come before m_tempDir is replaced, which deletes the old folder; the same test in Start
    // would be too late.
    if (m_owned)
        Stop();
    m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrin-pg-XXXXXX"));
    if (!m_tempDir->isValid()) {
        m_error = QStringLiteral("no temporary folder under %1").arg(QDir::tempPath());
        return false;
    }
    // QTemporaryDir makes the folder for its owner alone. Mode 0711 lets other users pass through
    // to the server's folder without listing this one.
    QFile::setPermissions(m_tempDir->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return Start(m_tempDir->filePath(QStringLiteral("server")), settings, durable);
}

bool CPgServer::Stop()
{
    if (!m_owned)
        return false;
    // The state is cleared before the script runs, so the object is not ready even if stopping
    // fails, and the destructor does not try again.
    m_owned = false;
    m_halted = false;
    m_port = 0;
    return RunScript(QStringLiteral("stop"), m_state);
}

bool CPgServer::Halt()
{
    if (!m_owned || m_halted)
        return false;
    // m_owned stays set, so a halted server is still stopped and its folder removed at the end.
    m_halted = RunScript(QStringLiteral("halt"), m_state);
    return m_halted;
}

bool CPgServer::Resume()
{
    if (!m_owned || !m_halted)
        return false;
    // After a failure m_halted stays true, so Resume can be called again.
    if (!RunScript(QStringLiteral("resume"), m_state))
        return false;
    m_halted = false;
    // Read again because the restarted server runs under a new process id.
    return Attach(QDir(m_state).filePath(QStringLiteral("server.env")));
}

bool CPgServer::Attach(const QString& envFile)
{
    bool ok = false;
    const QString text = ReadFile(envFile, &ok);
    if (!ok) {
        m_error = QStringLiteral("cannot read %1 (is the test server running?)").arg(envFile);
        return false;
    }
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("PGHOST"))
            m_host = value;
        else if (key == QLatin1String("PGPORT"))
            m_port = value.toInt();
        else if (key == QLatin1String("PGUSER"))
            m_user = value;
        else if (key == QLatin1String("PGPASSFILE"))
            m_passFile = value;
        else if (key == QLatin1String("PGBINDIR"))
            m_binDir = value;
        else if (key == QLatin1String("POSTMASTER_PID"))
            m_pid = value.toLongLong();
    }
    // A server started here keeps the folder given to Start; an attached one takes the folder of
    // its file, at the first Attach.
    if (m_state.isEmpty())
        m_state = QFileInfo(envFile).absolutePath();
    // A port that is not a number became 0 in toInt and is caught here. The process id is not
    // required.
    if (m_port <= 0 || m_host.isEmpty() || m_user.isEmpty() || m_passFile.isEmpty() || m_binDir.isEmpty()) {
        m_error = QStringLiteral("%1 is incomplete").arg(envFile);
        m_port = 0;
        return false;
    }
    return true;
}

QString CPgServer::Password() const
{
    // host:port:database:user:password
    const QString line = ReadFile(m_passFile).section(QLatin1Char('\n'), 0, 0);
    // Takes everything from the fifth field on, so a password with colons stays whole:
    // *:*:*:tester:a:b gives a:b.
    return line.section(QLatin1Char(':'), 4);
}

bool CPgServer::Psql(const QString& database, const QString& sql, QString* output, QString* error) const
{
    if (!IsReady()) {
        if (error)
            *error = m_error;
        return false;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // psql must take the password from this server's file. PGPASSWORD would win over the file, and
    // PGSERVICE could bring in connection settings from the caller's environment.
    env.insert(QStringLiteral("PGPASSFILE"), m_passFile);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    env.remove(QStringLiteral("PGPASSWORD"));
    env.remove(QStringLiteral("PGSERVICE"));
    p.setProcessEnvironment(env);
    p.start(QDir(m_binDir).filePath(QStringLiteral("psql")),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_host,
             QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), m_user,
             QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    const bool finished = p.waitForFinished(120000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only one line end goes, so empty lines that belong to the result stay.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    if (output)
        *output = out;
    if (error)
        *error = finished ? QString::fromUtf8(p.readAllStandardError()) : QStringLiteral("psql did not finish");
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString CPgServer::CreateDatabase(const QString& templateDb, QString* error)
{
    // The process id keeps test programs on one server apart, the counter the databases within a
    // program: process 4711 makes kt_4711_1, then kt_4711_2.
    const QString name = QStringLiteral("kt_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(g_databaseNumber.fetchAndAddRelaxed(1) + 1);
    QString sql = QStringLiteral("CREATE DATABASE %1").arg(name);
    if (!templateDb.isEmpty()) {
        // The name goes into the SQL without quotes, so only letters, digits and underscores may
        // pass. PostgreSQL folds such a name to lower case.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!identifier.match(templateDb).hasMatch()) {
            if (error)
                *error = QStringLiteral("not a database name: %1").arg(templateDb);
            return QString();
        }
        sql += QStringLiteral(" TEMPLATE %1").arg(templateDb);
    }
    return Psql(QStringLiteral("postgres"), sql, nullptr, error) ? name : QString();
}

bool CPgServer::DropDatabase(const QString& name, QString* error)
{
    // Sent through the postgres database, since a session cannot drop the database it is connected
    // to. FORCE ends sessions that a test left open, which would otherwise make the drop fail.
    return Psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name),
                nullptr, error);
}

CPgTestDatabase::CPgTestDatabase(const QString& templateDb) : CPgTestDatabase(CPgServer::Shared(), templateDb) {}

CPgTestDatabase::CPgTestDatabase(CPgServer& server, const QString& templateDb) : m_server(server)
{
    if (!server.IsReady()) {
        m_error = server.Error();
        return;
    }
    m_name = server.CreateDatabase(templateDb, &m_error);
}

CPgTestDatabase::~CPgTestDatabase()
{
    // On a halted or stopped server the drop is left out, as psql could not connect.
    if (!m_name.isEmpty() && m_server.IsReady())
        m_server.DropDatabase(m_name);
}

bool CPgTestDatabase::Psql(const QString& sql, QString* output, QString* error) const
{
    if (m_name.isEmpty()) {
        if (error)
            *error = m_error;
        return false;
    }
    return m_server.Psql(m_name, sql, output, error);
}

QString CPgTestDatabase::PsqlValue(const QString& sql) const
{
    QString out;
    // Takes the whole first line, so the query should select one column; more would follow after a
    // bar. An empty result may also be a NULL, an empty value or no row.
    return Psql(sql, &out) ? out.section(QLatin1Char('\n'), 0, 0) : QString();
}

bool CPgTestDatabase::WriteOdbcIni(const QString& folder, const QString& dsnName, QString* error) const
{
    const QString dsn = dsnName.isEmpty() ? m_name : dsnName;
    const QString driver = QStringLiteral("PostgreSQL Unicode");
    const QString section = DriverSection(driver);
    if (section.isEmpty()) {
        if (error)
            *error = QStringLiteral("the ODBC driver \"%1\" is not installed (odbc-postgresql)").arg(driver);
        return false;
    }
    QString ini;
    QTextStream s(&ini);
    s << "[" << dsn << "]\n"
      << "Driver = " << driver << "\n"
      << "Servername = " << m_server.Host() << "\n"
      << "Port = " << m_server.Port() << "\n"
      << "Database = " << m_name << "\n"
      << "Username = " << m_server.User() << "\n"
      << "Password = " << m_server.Password() << "\n";
    s.flush();
    // unixODBC reads ODBCSYSINI once per process: the driver's definition lives in a folder of
    // the process (no password there), the data source in the test's own folder.
    static QTemporaryDir systemFolder(QDir::tempPath() + QStringLiteral("/kestrin-odbc-XXXXXX"));
    const QDir dir(folder);
    const QDir system(systemFolder.path());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!systemFolder.isValid() || !WriteFile(system.filePath(QStringLiteral("odbcinst.ini")), section, readable) ||
        !WriteFile(system.filePath(QStringLiteral("odbc.ini")), QString(), readable) ||
        !WriteFile(dir.filePath(QStringLiteral("odbc.ini")), ini, QFile::ReadOwner | QFile::WriteOwner)) {
        if (error)
            *error = QStringLiteral("cannot write the ODBC files in %1").arg(folder);
        return false;
    }
    // The variables change only after all the files are written, so a failure leaves the process
    // with its earlier ODBC setup.
    qputenv("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toUtf8());
    qputenv("ODBCSYSINI", QFile::encodeName(systemFolder.path()));
    return true;
}

void WriteServerSettings(const CPgServer& server, const QString& database)
{
    // The settings below hold no password; libpq finds it through this variable.
    qputenv("PGPASSFILE", QFile::encodeName(server.PassFile()));
    const QString section = QLatin1String(kDbServerSection);
    WriteMachineString(section, QStringLiteral("Use Server"), QStringLiteral("1"));
    WriteMachineString(section, QStringLiteral("Host"), server.Host());
    WriteMachineString(section, QStringLiteral("Port"), QString::number(server.Port()));
    WriteMachineString(section, QStringLiteral("Database"), database);
    WriteMachineString(section, QStringLiteral("User"), server.User());
}
