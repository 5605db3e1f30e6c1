// Counts how often a file is opened (CFileOpens) or written (CFileWrites), by any process, while
// the counter lives: the kernel's notices (inotify) on the file's folder, so that a file put in
// the old one's place is counted under its name too. A queue that overflowed counts as more than
// any test allows.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

// The notices of one kind (`mask`) about one file.
class CFileNotices {
public:
    CFileNotices(const QString& path, uint32_t mask)
        : m_name(QFile::encodeName(QFileInfo(path).fileName())), m_mask(mask)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), mask);
    }
    ~CFileNotices()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileNotices(const CFileNotices&) = delete;
    CFileNotices& operator=(const CFileNotices&) = delete;

    bool Watching() const { return m_fd >= 0 && m_wd >= 0; }

    // The notices about the file since the last call (INT_MAX once the queue overflowed).
    int Take()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_Q_OVERFLOW)
                    m_overflow = true;
                else if ((e->mask & m_mask) && e->len > 0 && m_name == e->name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        const int count = m_overflow ? INT_MAX : m_count;
        m_count = 0;
        m_overflow = false;
        return count;
    }

private:
    QByteArray m_name;
    uint32_t m_mask;
    int m_fd = -1;
    int m_wd = -1;
    int m_count = 0;
    bool m_overflow = false;
};

// The opens of a file.
class CFileOpens : public CFileNotices {
public:
    explicit CFileOpens(const QString& path) : CFileNotices(path, IN_OPEN) {}
};

// The writes of a file that put a whole new file under its name in one step (made there, or moved
// there from another name), as the program writes its files; a write in place is not counted.
class CFileWrites : public CFileNotices {
public:
    explicit CFileWrites(const QString& path) : CFileNotices(path, IN_CREATE | IN_MOVED_TO) {}
};
