// Programs that start at once on a folder whose jobs, production or invoice database is a file of
// 0 bytes, or whose jobs database is missing (first_start_worker, real processes), each storing rows as soon as it started: every row
// any of them committed is in the file at the name afterwards, as the sqlite3 shell reads it, and
// none of them had a write refused. Two and four programs: each is held at the moment it judged
// the file to be made until all have judged it, and each but the first then until the one before
// it has stored rows in the file (a later one must not put a file of its own over the one in use).
#include "common/SqliteShell.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <memory>
#include <vector>

namespace {

struct CDatabaseCase {
    const char* what;    // the worker's word
    const char* file;
    const char* table;   // where its rows go
    const char* key;     // the column that tells them apart
    bool missing;        // the file is not there at all (else it is there, of 0 bytes)
};

struct CWorker {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out;
};

} // namespace

class FirstStart : public CTestEnv {
protected:
    enum : int { kRows = 20, kHeldUntilRows = 5 };

    // A shop folder with the demo catalogue and databases, the one of the case of 0 bytes.
    QString Folder(const QString& name, const CDatabaseCase& c)
    {
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const char* f : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "Invoices.mdb"}) {
            const QString target = QDir(folder).filePath(f);
            if (QString(f) == c.file) {
                QFile empty(target);
                EXPECT_TRUE(c.missing || empty.open(QIODevice::WriteOnly));
                continue;
            }
            EXPECT_TRUE(QFile::copy(QDir(DemoDir()).filePath(f), target)) << f;
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        return folder;
    }

    bool Start(CWorker& w, const QString& folder, const CDatabaseCase& c, int n, int count)
    {
        const QString station = QDir(folder).filePath(QStringLiteral("station%1.ini").arg(n));
        {
            QSettings ini(station, QSettings::IniFormat);
            ini.setValue(QStringLiteral("Config/Catalog Database Path"), folder);
        }
        const QString home = QDir(folder).filePath(QStringLiteral("home%1").arg(n));
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRIN_MACHINE_SETTINGS", station);
        env.insert("XDG_CONFIG_HOME", home);
        w.process->setProcessEnvironment(env);
        QStringList args{c.what, QString::number(n), QString::number(kRows), QDir(folder).filePath("gate"),
                         QDir(folder).filePath("judged"), QString::number(count)};
        // Each program but the first is held until the one before it stored rows.
        const QString stored = QDir(folder).filePath("stored");
        args << (n > 0 ? stored + QString::number(n - 1) : QString()) << QString::number(int(kHeldUntilRows))
             << stored + QString::number(n);
        w.process->start(QDir(BinDir()).filePath("first_start_worker"), args);
        return w.process->waitForStarted(20000);
    }

    // `count` programs at once on a new folder: each judges the file to be made, then each but
    // the first waits until the one before it has stored rows in the file.
    void Round(const CDatabaseCase& c, int count)
    {
        SCOPED_TRACE(QStringLiteral("%1 %2, %3 programs").arg(c.file, c.missing ? "missing" : "of 0 bytes").arg(count).toStdString());
        const QString folder = Folder(QStringLiteral("%1-%2-%3").arg(c.what).arg(c.missing).arg(count), c);
        std::vector<CWorker> workers(static_cast<size_t>(count));
        for (int n = 0; n < count; ++n)
            ASSERT_TRUE(Start(workers[size_t(n)], folder, c, n, count)) << n;
        QFile(QDir(folder).filePath("gate")).open(QIODevice::WriteOnly);
        QSet<QString> committed;
        for (int n = 0; n < count; ++n) {
            CWorker& w = workers[size_t(n)];
            EXPECT_TRUE(w.process->waitForFinished(180000)) << n;
            w.out = w.process->readAllStandardOutput();
            EXPECT_EQ(w.process->exitCode(), 0) << n << ": " << w.process->readAllStandardError().toStdString();
            EXPECT_TRUE(w.out.contains(QStringLiteral("DONE %1").arg(int(kRows)).toUtf8()))
                << "program " << n << " stored all its rows: " << w.out.toStdString();
            for (const QByteArray& line : w.out.split('\n'))
                if (line.startsWith("ROW "))
                    committed.insert(QString::fromUtf8(line.mid(4)).trimmed());
        }
        // Every program judged the file to be made before any made it (the making hook).
        for (int n = 0; n < count; ++n)
            EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("judged%1").arg(n)))) << n;
        const QString file = QDir(folder).filePath(c.file);
        EXPECT_EQ(SqliteShell(file, "PRAGMA integrity_check"), "ok");
        // The file made is a new one of its kind, as the demo's.
        const char* structure = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name; PRAGMA user_version";
        EXPECT_EQ(SqliteShell(file, structure).toStdString(), SqliteShell(QDir(DemoDir()).filePath(c.file), structure).toStdString());
        const QSet<QString> stored = [&] {
            const QStringList keys = SqliteShell(file, QStringLiteral("SELECT %1 FROM %2").arg(c.key, c.table)).split('\n');
            return QSet<QString>(keys.begin(), keys.end());
        }();
        QStringList lost;
        for (const QString& key : committed)
            if (!stored.contains(key))
                lost << key;
        lost.sort();
        EXPECT_EQ(committed.size(), count * int(kRows));
        EXPECT_TRUE(lost.isEmpty()) << "committed, not in the file at the name: " << lost.join(", ").toStdString();
        // Nothing was left beside it.
        EXPECT_TRUE(QDir(folder).entryList({"*.part", "*-journal"}, QDir::Files | QDir::Hidden).isEmpty());
    }
};

TEST_F(FirstStart, ProgramsStartingAtOnceOnADatabaseToBeMadeLoseNoCommittedRow)
{
    const CDatabaseCase cases[] = {
        {"jobs", "Jobs.mdb", "Jobs", "Job_Title", false},
        {"prod", "Prod.mdb", "Plates", "Length", false},
        {"invoices", "Invoices.mdb", "Invoice_Data", "InvoiceNo", false},
        // A file made whole beside and put in place only where none is yet, as before.
        {"jobs", "Jobs.mdb", "Jobs", "Job_Title", true},
    };
    for (const CDatabaseCase& c : cases)
        for (int programs : {2, 4})
            Round(c, programs);
}
