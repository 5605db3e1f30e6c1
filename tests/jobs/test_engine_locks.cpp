// The engine's record locks on the jobs database stay this process's while it writes: opening the
// file again inside a transaction (as a production run does) takes none of them away, another
// program cannot write meanwhile, and the tests' lock check fails a process whose own descriptor
// of the file would have dropped them.
#include "JobsTestEnv.h"
#include "support/KernelLocks.h"

#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the sqlite3 shell answers when it tries to write the file at once (no busy wait).
QString ForeignWrite(const QString& path)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
}

class EngineLocks : public CJobsTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        if (!HasFatalFailure())
            MakeJobs();
    }
};

} // namespace

TEST_F(EngineLocks, AJobsDatabaseOpenedAgainInsideATransactionKeepsTheEnginesLocks)
{
    const CKernelLockWitness kernel(JobsPath());   // before any lock, gone after the last
    ASSERT_TRUE(kernel.Ok());
    CDbConnection db;
    OpenJobsDatabase(db);
    CDbTransaction trans(db);
    db.Execute(QStringLiteral("UPDATE Jobs SET Bemerkung = ? WHERE JobID = ?"), {QStringLiteral("run"), int(kJob)});
    const int held = kernel.OwnLocks();
    ASSERT_GT(held, 0) << "the write takes the engine's locks";

    // The roads a production run and its clean-up take to the file while the transaction is open.
    for (int i = 0; i < 3; ++i) {
        CDbConnection again;
        OpenJobsDatabase(again);
        EXPECT_FALSE(again.Select(QStringLiteral("SELECT JobID FROM Jobs")).IsEmpty());
        EnsureDatabase(JobsPath(), QStringLiteral("jobs.sql"));
        EXPECT_EQ(DbJudgeFile(JobsPath()), EDbFileContent::Tables);
    }
    EXPECT_EQ(kernel.OwnLocks(), held);
    EXPECT_TRUE(ForeignWrite(JobsPath()).contains(QStringLiteral("locked"))) << "another program must wait";
    trans.Commit();
    EXPECT_EQ(ForeignWrite(JobsPath()), QString());
}

TEST_F(EngineLocks, TheLockCheckFailsAProcessThatClosesADescriptorOfALockedDatabase)
{
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("kestrin_lockcheck")))
        GTEST_SKIP() << "runs without the tests' lock check (the checked builds leave it out)";
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString path = JobsPath();
    EXPECT_DEATH(
        {
            CDbConnection db;
            OpenJobsDatabase(db);
            CDbTransaction trans(db);
            db.Execute(QStringLiteral("UPDATE Jobs SET Bemerkung = 'x' WHERE JobID = ?"), {int(kJob)});
            QFile header(path);
            header.open(QIODevice::ReadOnly);
            header.close();
        },
        "kestrin lock check: close\\([0-9]+\\) closes a descriptor of .*Jobs\\.mdb");
    // Without locks a descriptor may come and go.
    QFile header(path);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    header.close();
}
