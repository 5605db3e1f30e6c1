// A text export whose folder's schema.ini another program is changing waits for it as for any
// lock of another program's (5 seconds), not for ever: the other program is a real export
// (write_probe) stopped by SIGSTOP while it holds the lock of schema.ini, as a workstation that
// hangs or is suspended. strace stops it right after its lock call returned. The second export
// gives up after the wait, says that another program is writing schema.ini there, and leaves the
// text file and schema.ini as they were; once the first goes on it ends as it would have. A
// holder that is killed meanwhile holds nothing: the next export runs at once.
#include "ExchangeTestEnv.h"
#include "common/InjectedKill.h"
#include "platform/db/DbLockWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <thread>

namespace {

QByteArray SchemaBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The state of a process ("T (stopped)", "t (tracing stop)", "S (sleeping)", ...), "" when gone.
QString StateOf(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return QString::fromUtf8(line.mid(6).trimmed());
    return QString();
}

// The program strace started, -1 while it has none.
qint64 TraceeOf(qint64 strace)
{
    QFile children(QString("/proc/%1/task/%1/children").arg(strace));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray first = children.readAll().trimmed().split(' ').value(0);
    return first.isEmpty() ? -1 : first.toLongLong();
}

} // namespace

class ExportLockWait : public CExchangeTest {
protected:
    void SetUp() override
    {
        CExchangeTest::SetUp();
        ASSERT_TRUE(CInjectedKill::Available()) << "the stopped holder is stopped by strace (kestrin.sh installs it)";
        m_pProbe = std::make_unique<CWriteProbe>(BinDir(), Dir());
        QDir().mkpath(Path("out"));
        m_nFilter = AddExportFilter({{"parameter", "Format", "Delimited(;)"}});
    }
    QStringList ExportArgs(const QString& file) const
    {
        return {"export", Path("RiduVez.kdb"), QString::number(m_nFilter), Path("out/" + file), "POS\t2\tBEZ\tRohr\tL\t2500"};
    }
    // An export into out/ stopped (SIGSTOP) as soon as it holds the lock of out/schema.ini: the
    // second of its calls of fcntl on the lock file is the lock; the first asks how the file is
    // open. The stopped program's process id, -1 when it did not stop there.
    qint64 StartStoppedHolder(QProcess& strace, const QString& file)
    {
        const QString lock = Path("out/.schema.ini.kestrin-lock");
        strace.setProcessEnvironment(CInjectedKill::UnderTrace(m_pProbe->Environment()));
        strace.start("strace", QStringList{"-o", Path("trace-" + file), "-P", lock, "-e", "trace=fcntl", "-e",
                                           "inject=fcntl:signal=STOP:when=2", "--", m_pProbe->Program()}
                                   + ExportArgs(file));
        if (!strace.waitForStarted(20000))
            return -1;
        // strace says so in its trace once the program has stopped.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && strace.state() == QProcess::Running) {
            if (SchemaBytes(Path("trace-" + file)).contains("--- stopped by SIGSTOP ---"))
                return TraceeOf(strace.processId());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // The other export, run to its end: its exit code, its standard error in *err, its time.
    int Export(const QString& file, QString* err, qint64* ms) const
    {
        QProcess p;
        p.setProcessEnvironment(m_pProbe->Environment());
        QElapsedTimer t;
        t.start();
        p.start(m_pProbe->Program(), ExportArgs(file));
        if (!p.waitForFinished(120000))
            return -1;
        *ms = t.elapsed();
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
    QStringList Entries() const { return QDir(Path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    std::unique_ptr<CWriteProbe> m_pProbe;
    int m_nFilter = 0;
};

TEST_F(ExportLockWait, AStoppedHolderOfSchemaIniCostsOneWaitAndNothingIsWritten)
{
    const QString schema = Path("out/schema.ini");
    {
        QFile f(schema);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; exports of the workshop\r\n[other.txt]\r\nFormat=TabDelimited\r\n");
    }
    const QByteArray oldSchema = SchemaBytes(schema);

    QProcess strace;
    const qint64 holder = StartStoppedHolder(strace, "eins.txt");
    ASSERT_GT(holder, 0) << SchemaBytes(Path("trace-eins.txt")).toStdString();
    const QStringList held = Entries();
    ASSERT_TRUE(held.contains(".schema.ini.kestrin-lock")) << held.join(' ').toStdString();

    QString err;
    qint64 ms = -1;
    EXPECT_EQ(Export("zwei.txt", &err, &ms), 1) << err.toStdString();
    // One wait, as for a database another program holds locked, then the words.
    EXPECT_GE(ms, kDbLockWaitMs - 500);
    EXPECT_LT(ms, kDbLockWaitMs + TestTimeLimit(10000));
    const qint64 withTheWait = ms;
    EXPECT_TRUE(err.contains(FormatStr(61147, QDir::toNativeSeparators(schema), kDbLockWaitMs / 1000))) << err.toStdString();
    EXPECT_TRUE(err.contains(Path("out/zwei.txt"))) << err.toStdString();
    // Both files as they were; nothing of the second export beside them.
    EXPECT_EQ(SchemaBytes(schema), oldSchema);
    EXPECT_FALSE(QFile::exists(Path("out/zwei.txt")));
    EXPECT_EQ(Entries(), held);
    EXPECT_EQ(StateOf(holder).left(1).toLower(), "t");

    // The holder goes on and ends as it would have.
    ASSERT_EQ(::kill(pid_t(holder), SIGCONT), 0);
    ASSERT_TRUE(strace.waitForFinished(60000));
    EXPECT_TRUE(SchemaBytes(Path("trace-eins.txt")).contains("+++ exited with 0 +++")) << SchemaBytes(Path("trace-eins.txt")).toStdString();
    EXPECT_TRUE(QFile::exists(Path("out/eins.txt")));
    const QByteArray after = SchemaBytes(schema);
    EXPECT_TRUE(after.startsWith(oldSchema)) << after.toStdString();
    EXPECT_TRUE(after.contains("[eins.txt]")) << after.toStdString();
    EXPECT_EQ(Entries(), QStringList({"eins.txt", "schema.ini"}));

    // A holder killed while stopped holds nothing: the next export neither waits nor fails.
    QProcess second;
    const qint64 killed = StartStoppedHolder(second, "drei.txt");
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(Export("vier.txt", &err, &ms), 0) << err.toStdString();
    // No wait: measured against the export with its wait in this run, on a machine as loaded.
    EXPECT_LT(ms, withTheWait - kDbLockWaitMs / 2);
    const QByteArray last = SchemaBytes(schema);
    EXPECT_TRUE(last.contains("[eins.txt]") && last.contains("[vier.txt]") && !last.contains("[drei.txt]")) << last.toStdString();
    EXPECT_EQ(Entries(), QStringList({"eins.txt", "schema.ini", "vier.txt"}));
}
