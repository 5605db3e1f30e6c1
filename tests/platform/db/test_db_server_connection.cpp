// The connection to the database server: what the machine settings and the password file do,
// and the shop databases the layer refuses.
#include "DbTestEnv.h"

#include <QCoreApplication>
#include <QFile>

namespace {

class DbServerConnectionTest : public CDbTestEnv {
protected:
    DbServerConnectionTest() { m_engine = EDbEngine::Server; }

    void WritePassFile(const QString& path, const QString& password, QFileDevice::Permissions mode)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("%1:%2:*:%3:%4\n")
                    .arg(m_pg->Server().Host())
                    .arg(m_pg->Server().Port())
                    .arg(m_pg->Server().User(), password)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(mode));
    }
};

TEST_F(DbServerConnectionTest, SettingsAndPasswordFile)
{
    const QString section = QLatin1String(kDbServerSection);
    const QString password = m_pg->Server().Password();
    ASSERT_FALSE(password.isEmpty());
    const QString wrong = QStringLiteral("Wr0ng-pass-4711");
    const QFileDevice::Permissions privateMode = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        const char* name;
        std::function<void()> arrange;
        int code;
        const char* textHas;   // a part of the error text
    } cases[] = {
        {"as set up", [] {}, 0, ""},
        {"wrong password", [&] { WritePassFile(Path("wrong.pgpass"), wrong, privateMode);
                                 qputenv("PGPASSFILE", Path("wrong.pgpass").toUtf8()); },
         CDbException::ConnectionLost, "password authentication failed"},
        {"password file others can read", [&] { WritePassFile(Path("open.pgpass"), password, privateMode | QFile::ReadOther | QFile::ReadGroup);
                                                qputenv("PGPASSFILE", Path("open.pgpass").toUtf8()); },
         CDbException::ConnectionLost, "has group or world access"},
        {"Password key", [&] { WriteMachineString(section, "Password", wrong); }, CDbException::InvalidOperation,
         "password file"},
        {"TLS required, server without", [&] { WriteMachineString(section, "SSL Mode", "require"); },
         CDbException::ConnectionLost, "SSL"},
        {"no such database", [&] { WriteMachineString(section, "Database", "kt_nosuch"); }, CDbException::ConnectionLost,
         "kt_nosuch"},
    };
    DbEnsureServerSchema("server:jobs", "CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    for (const auto& c : cases) {
        WriteServerSettings(m_pg->Server(), m_pg->Name());
        RemoveMachineValue(section, "Password");
        RemoveMachineValue(section, "SSL Mode");
        c.arrange();
        QString text;
        const int code = ErrorCode([&] {
            CDbConnection db;
            db.Open("server:jobs");
        }, &text);
        EXPECT_EQ(code, c.code) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.textHas))) << c.name << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(password) || text.contains(wrong)) << c.name << ": " << text.toStdString();
    }
}

TEST_F(DbServerConnectionTest, NamesAndDatabasesTheLayerRefuses)
{
    // A server name of no role, and a role whose schema was never made.
    QString text;
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:orders"); }), CDbException::InvalidPath);
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:invoices"); }, &text), CDbException::FileNotFound);

    // A shop database whose order is not the files' byte order.
    const QString german = QStringLiteral("kt_de_%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(m_pg->Psql(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                          "LC_COLLATE 'de_DE.UTF-8' LC_CTYPE 'de_DE.UTF-8'").arg(german)));
    WriteServerSettings(m_pg->Server(), german);
    EXPECT_EQ(ErrorCode([&] { CDbConnection db; db.Open("server:jobs"); }, &text), CDbException::ConnectionLost);
    EXPECT_TRUE(text.contains("de_DE.UTF-8") && text.contains("createdb")) << text.toStdString();
    m_pg->Psql(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(german));
}

// Two sessions of one thread in a row share one connection; other settings make a new one.
TEST_F(DbServerConnectionTest, AnIdleConnectionIsKeptForTheNextSession)
{
    DbEnsureServerSchema("server:jobs", "CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    const auto backend = [] {
        CDbConnection db;
        db.Open("server:jobs");
        return db.SelectValue("SELECT pg_backend_pid()").toLongLong();
    };
    const qint64 first = backend();
    EXPECT_EQ(backend(), first);
    WriteMachineString(QLatin1String(kDbServerSection), "Connect Timeout", "11");
    EXPECT_NE(backend(), first);
}

} // namespace
