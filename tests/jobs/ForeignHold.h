// Another program that holds the jobs database locked, for the tests of what the program does
// meanwhile: the sqlite3 shell in BEGIN EXCLUSIVE on the file, or psql holding the shop's write
// lock on the database server, each a process of its own.
#pragma once
#include "platform/db/DbServer.h"
#include "support/PgServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

// Another program holding the jobs database locked while the object lives, until End().
class CForeignHold {
public:
    ~CForeignHold() { End(); }

    // The sqlite3 shell in an exclusive transaction on the file.
    bool HoldFile(const QString& file)
    {
        m_p.start(QStringLiteral("sqlite3"), {file});
        return Await(".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n", "COMMIT;\n.quit\n");
    }
    // psql in a transaction holding the shop's write lock, as a program of the shop's own does.
    bool HoldServer(const CPgServer& server, const QString& database)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSFILE"), server.PassFile());
        m_p.setProcessEnvironment(env);
        m_p.start(QDir(server.BinDir()).filePath(QStringLiteral("psql")),
                  {"-X", "-q", "-A", "-t", "-h", server.Host(), "-p", QString::number(server.Port()), "-U", server.User(),
                   "-d", database});
        return Await(QStringLiteral("BEGIN;\nSELECT pg_advisory_xact_lock(%1);\nSELECT 'held';\n").arg(kDbServerWriteLockKey).toUtf8(),
                     "COMMIT;\n\\q\n");
    }
    // The other program commits and ends: the lock is free.
    void End()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.write(m_end);
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(20000)) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    QString Said() const { return m_said; }

private:
    bool Await(const QByteArray& begin, const QByteArray& end)
    {
        m_end = end;
        if (!m_p.waitForStarted(10000))
            return false;
        m_p.write(begin);
        QElapsedTimer t;
        t.start();
        while (!m_said.contains(QLatin1String("held")) && t.elapsed() < 20000) {
            m_p.waitForReadyRead(200);
            m_said += QString::fromUtf8(m_p.readAllStandardOutput() + m_p.readAllStandardError());
        }
        return m_said.contains(QLatin1String("held"));
    }

    QProcess m_p;
    QByteArray m_end;
    QString m_said;
};
