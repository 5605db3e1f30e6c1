// The process's own record of its POSIX record locks (CDbHeldLocks) against the kernel's word:
// after every lock and unlock it says "held" exactly when the kernel knows a lock of this process
// on the file. The engine decides its closes by it and the tests' lock check judges every close by
// it, so a record that says "free" too early would let a close drop the engine's locks.
#include "platform/db/DbHeldLocks.h"
#include "support/KernelLocks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/wait.h>

namespace {

struct CStep {
    short type;   // F_RDLCK, F_WRLCK, F_UNLCK
    short whence;
    off_t start;
    off_t len;
};

class CLockedFile {
public:
    CLockedFile()
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("locks")));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            (void)!::ftruncate(m_fd, 100);
            ::fstat(m_fd, &m_st);
        }
        m_kernel = std::make_unique<CKernelLockWitness>(QFile::decodeName(path));
    }
    ~CLockedFile()
    {
        if (m_fd < 0)
            return;
        // Everything let go first (the witness closes after): the tests' lock check fails a close
        // over a held lock.
        Take({F_UNLCK, SEEK_SET, 0, 0});
        ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0 && m_kernel->Ok(); }

    // The step through fcntl and, when it succeeded, into the record.
    bool Take(const CStep& s)
    {
        struct flock l {};
        l.l_type = s.type;
        l.l_whence = s.whence;
        l.l_start = s.start;
        l.l_len = s.len;
        if (::fcntl(m_fd, F_SETLK, &l) != 0)
            return false;
        held.Apply(m_fd, l);
        return true;
    }
    bool RecordSaysHeld() const { return held.Holds(m_st.st_dev, m_st.st_ino); }
    int KernelLists() const { return m_kernel->OwnLocks(); }
    int Fd() const { return m_fd; }

    CDbHeldLocks held;

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    struct stat m_st {};
    std::unique_ptr<CKernelLockWitness> m_kernel;
};

std::string Describe(const CStep& s)
{
    return "type " + std::to_string(s.type) + " whence " + std::to_string(s.whence) + " start " + std::to_string(s.start)
           + " len " + std::to_string(s.len);
}

} // namespace

// The ways the engine and others take and let go of locks: the engine's bytes at 1 GB (pending,
// reserved, the shared range), whole files, a lock split by an unlock in its middle, ranges to
// the end, ranges before a start (negative lengths) and ranges counted from the current offset
// and the end.
TEST(DbHeldLocks, SaysHeldExactlyWhenTheKernelKnowsALock)
{
    constexpr off_t kPending = 0x40000000, kReserved = kPending + 1, kShared = kPending + 2;
    const struct {
        const char* name;
        std::vector<CStep> steps;
    } cases[] = {
        {"the engine's write and its end",
         {{F_RDLCK, SEEK_SET, kPending, 1}, {F_RDLCK, SEEK_SET, kShared, 510}, {F_UNLCK, SEEK_SET, kPending, 1},
          {F_WRLCK, SEEK_SET, kReserved, 1}, {F_WRLCK, SEEK_SET, kPending, 1}, {F_WRLCK, SEEK_SET, kShared, 510},
          {F_RDLCK, SEEK_SET, kShared, 510}, {F_UNLCK, SEEK_SET, kPending, 2}, {F_UNLCK, SEEK_SET, 0, 0}}},
        {"a read lock taken back byte by byte",
         {{F_RDLCK, SEEK_SET, kShared, 510}, {F_UNLCK, SEEK_SET, kShared, 509}, {F_UNLCK, SEEK_SET, kShared + 509, 1}}},
        {"an unlock in the middle leaves both ends",
         {{F_WRLCK, SEEK_SET, 10, 20}, {F_UNLCK, SEEK_SET, 15, 5}, {F_UNLCK, SEEK_SET, 10, 5}, {F_UNLCK, SEEK_SET, 20, 10}}},
        {"to the end of any length",
         {{F_WRLCK, SEEK_SET, 50, 0}, {F_UNLCK, SEEK_SET, 50, 1000000}, {F_UNLCK, SEEK_SET, 1000050, 0}}},
        {"a lock to the end let go from before its start",
         {{F_RDLCK, SEEK_SET, 50, 0}, {F_UNLCK, SEEK_SET, 0, 0}}},
        {"negative lengths",
         {{F_WRLCK, SEEK_SET, 40, -10}, {F_UNLCK, SEEK_SET, 35, -5}, {F_UNLCK, SEEK_SET, 40, -5}}},
        {"counted from the end and from the current offset",
         {{F_WRLCK, SEEK_END, -10, 10}, {F_UNLCK, SEEK_SET, 90, 5}, {F_UNLCK, SEEK_CUR, 95, 5}}},
        {"a kind changed over part of a range",
         {{F_RDLCK, SEEK_SET, 0, 30}, {F_WRLCK, SEEK_SET, 10, 10}, {F_UNLCK, SEEK_SET, 0, 10}, {F_UNLCK, SEEK_SET, 20, 10},
          {F_UNLCK, SEEK_SET, 10, 10}}},
        {"unlocks of what nobody holds", {{F_UNLCK, SEEK_SET, 0, 0}, {F_UNLCK, SEEK_SET, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLockedFile file;
        ASSERT_TRUE(file.Ok());
        for (const CStep& s : c.steps) {
            ASSERT_TRUE(file.Take(s)) << Describe(s);
            const int listed = file.KernelLists();
            EXPECT_EQ(file.RecordSaysHeld(), listed > 0) << "after " << Describe(s);
        }
        EXPECT_FALSE(file.RecordSaysHeld()) << "every case ends with all let go";
    }
}

// Random locks and unlocks over a few bytes, each checked against the kernel: ranges touch,
// overlap, split and merge in every way.
TEST(DbHeldLocks, AgreesWithTheKernelOverRandomLocksAndUnlocks)
{
    CLockedFile file;
    ASSERT_TRUE(file.Ok());
    std::mt19937 random(20261217);
    for (int i = 0; i < 3000; ++i) {
        CStep s{};
        const int kind = int(random() % 10);
        s.type = kind < 3 ? F_RDLCK : kind < 5 ? F_WRLCK : F_UNLCK;   // unlocks win: the file is often free
        s.whence = SEEK_SET;
        s.start = off_t(random() % 40);
        s.len = random() % 12 == 0 ? 0 : off_t(random() % 16) + 1;
        if (random() % 8 == 0 && s.len > 0 && s.start >= s.len) {
            s.start += s.len;   // the same bytes, named from their end
            s.len = -s.len;
        }
        ASSERT_TRUE(file.Take(s)) << Describe(s);
        ASSERT_EQ(file.RecordSaysHeld(), file.KernelLists() > 0) << "step " << i << ": " << Describe(s);
    }
}

// A child made by fork holds none of its parent's locks: its record says so, and so its closes
// of the file are free.
TEST(DbHeldLocks, AForkedChildHoldsNoneOfItsParentsLocks)
{
    CLockedFile file;
    ASSERT_TRUE(file.Ok());
    ASSERT_TRUE(file.Take({F_WRLCK, SEEK_SET, 0, 0}));
    ASSERT_TRUE(file.RecordSaysHeld());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool held = file.RecordSaysHeld();
        const int dup = ::dup(file.Fd());
        const int closed = ::close(dup);   // with the lock check loaded: it must not fail this
        ::_exit(held ? 1 : closed != 0 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(file.RecordSaysHeld()) << "the parent's own record stays";
    EXPECT_GT(file.KernelLists(), 0);
}
