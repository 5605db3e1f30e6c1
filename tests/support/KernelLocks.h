// The kernel's own word on the POSIX record locks this process holds on a file: the tests'
// outside witness of the record the program keeps of its locks. It asks through a descriptor of
// its own whether an open-file-description lock over the file would conflict (F_OFD_GETLK): such
// a lock conflicts with every record lock, the process's own included, and the kernel names each
// one with its owner. Nothing machine-wide is read, so the answer costs the same on a busy machine.
//
// The witness's descriptor is a descriptor of the file: closing it drops every record lock of the
// process on the file, as any close does. So it is opened before the process locks the file and
// let go only after the process let go of its locks (the tests' lock check fails a process that
// closes it earlier).
#pragma once
#include <QFile>
#include <QString>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

class CKernelLockWitness {
public:
    struct CLock {
        std::int64_t start;
        std::int64_t length;   // 0: to the end
        short type;
        pid_t pid;
    };

    explicit CKernelLockWitness(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~CKernelLockWitness()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CKernelLockWitness(const CKernelLockWitness&) = delete;
    CKernelLockWitness& operator=(const CKernelLockWitness&) = delete;

    bool Ok() const { return m_fd >= 0; }

    // Every record lock on the file, from its first byte on (a process's adjacent ranges of one
    // kind are one lock, as the kernel keeps them). The kernel keeps one owner's locks in order;
    // where several programs hold locks on the file, one's may hide another's.
    std::vector<CLock> Locks() const
    {
        std::vector<CLock> locks;
        std::int64_t from = 0;
        while (m_fd >= 0) {
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = from;
            l.l_len = 0;
            if (::fcntl(m_fd, F_OFD_GETLK, &l) != 0 || l.l_type == F_UNLCK)
                break;
            locks.push_back({l.l_start, l.l_len, l.l_type, l.l_pid});
            if (l.l_len == 0)
                break;
            from = l.l_start + l.l_len;
        }
        return locks;
    }

    // The locks this process holds on the file.
    int OwnLocks() const
    {
        int n = 0;
        for (const CLock& l : Locks())
            n += l.pid == ::getpid();
        return n;
    }

private:
    int m_fd;
};
