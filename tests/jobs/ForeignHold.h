// Another program that holds the jobs database locked, for the tests of what the program does
// meanwhile: the sqlite3 shell in BEGIN EXCLUSIVE on the file, or psql holding the shop's write
// lock (or a table's or rows' locks) on the database server, each a process of its own. And
// another program that writes all the time in short transactions, as a busy workstation does.
#pragma once
#include "platform/db/DbServer.h"
#include "support/PgServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

// psql on the shop database of the tests' server, taking its commands from standard input.
inline void StartPsql(QProcess& p, const CPgServer& server, const QString& database)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSFILE"), server.PassFile());
    p.setProcessEnvironment(env);
    p.start(QDir(server.BinDir()).filePath(QStringLiteral("psql")),
            {"-X", "-q", "-A", "-t", "-h", server.Host(), "-p", QString::number(server.Port()), "-U", server.User(), "-d",
             database});
}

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
        return HoldServerWith(server, database, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kDbServerWriteLockKey));
    }
    // psql in a transaction holding the locks `lock` takes (LOCK TABLE, SELECT … FOR UPDATE), as
    // a program of the shop's own may do without the write lock.
    bool HoldServerWith(const CPgServer& server, const QString& database, const QString& lock)
    {
        StartPsql(m_p, server, database);
        return Await(QStringLiteral("BEGIN;\n%1;\nSELECT 'held';\n").arg(lock).toUtf8(), "COMMIT;\n\\q\n");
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
    // A command line to a worker while the hold lasts; the hold ends `ms` later. The first line
    // of the worker's answer (all that came in `out`), as AskWorker gives it.
    QString AnswerWhileHeld(QProcess& worker, const QString& command, int ms, QByteArray* out)
    {
        out->clear();
        worker.write(command.toUtf8() + '\n');
        worker.waitForBytesWritten(10000);
        QThread::msleep(ms);
        End();
        while (!out->contains('\n') && worker.waitForReadyRead(120000))
            *out += worker.readAllStandardOutput();
        return QString::fromUtf8(*out).section('\n', 0, 0).trimmed();
    }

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

// Another program that writes a database again and again until End(), each write a short
// transaction holding the write lock `holdMs`, with `pauseMs` between: on a file, python's sqlite3
// module writing a row of a table of its own (made by the first write) and committing (the file's
// write lock, then its exclusive lock at the commit, as every writer takes them); on the server,
// psql taking the shop's write lock in transactions of its own. Writes() says how many it committed.
class CForeignWriter {
public:
    ~CForeignWriter() { End(); }

    bool WriteFile(const QString& file, int holdMs, int pauseMs)
    {
        const QString script = QStringLiteral(
            "import sqlite3, sys, time\n"
            "db = sqlite3.connect(sys.argv[1], timeout=60, isolation_level=None)\n"
            "db.execute('CREATE TABLE IF NOT EXISTS BusyWriter (n INTEGER)')\n"
            "n = 0\n"
            "print('writing', flush=True)\n"
            "while True:\n"
            "    db.execute('BEGIN IMMEDIATE')\n"
            "    db.execute('INSERT INTO BusyWriter VALUES (?)', (n,))\n"
            "    time.sleep(%1)\n"
            "    db.execute('COMMIT')\n"
            "    n += 1\n"
            "    if n % 10 == 0:\n"
            "        print('wrote', n, flush=True)\n"
            "    time.sleep(%2)\n")
                                   .arg(holdMs / 1000.0)
                                   .arg(pauseMs / 1000.0);
        m_p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, file});
        return Await();
    }
    bool WriteServer(const CPgServer& server, const QString& database, int holdMs, int pauseMs)
    {
        StartPsql(m_p, server, database);
        if (!m_p.waitForStarted(10000))
            return false;
        m_p.write(QStringLiteral("SELECT 'writing';\n"
                                 "DO $$ BEGIN FOR i IN 1..1000000 LOOP "
                                 "PERFORM pg_advisory_xact_lock(%1); PERFORM pg_sleep(%2); COMMIT; "
                                 "IF i % 10 = 0 THEN RAISE NOTICE 'wrote %', i; END IF; "
                                 "PERFORM pg_sleep(%3); END LOOP; END $$;\n")
                      .arg(kDbServerWriteLockKey)
                      .arg(holdMs / 1000.0)
                      .arg(pauseMs / 1000.0)
                      .toUtf8());
        return Await();
    }
    // The other program stops writing and ends.
    void End()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        Read();
        m_p.kill();
        m_p.waitForFinished(10000);
        Read();
    }
    int Writes()
    {
        Read();
        const qsizetype at = m_said.lastIndexOf(QLatin1String("wrote "));
        return at < 0 ? 0 : m_said.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    }
    QString Said() const { return m_said; }

private:
    void Read() { m_said += QString::fromUtf8(m_p.readAllStandardOutput() + m_p.readAllStandardError()); }
    bool Await()
    {
        if (!m_p.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_said.contains(QLatin1String("wrote ")) && t.elapsed() < 20000 && m_p.state() == QProcess::Running) {
            m_p.waitForReadyRead(200);
            Read();
        }
        return m_said.contains(QLatin1String("wrote "));
    }

    QProcess m_p;
    QString m_said;
};
