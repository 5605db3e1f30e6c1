// Counts how often a file is opened, by any process, while the counter lives: the kernel's
// notices (inotify) on the file's folder, so that a file put in the old one's place is counted
// under its name too. A queue that overflowed counts as more opens than any test allows.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

class CFileOpens {
public:
    explicit CFileOpens(const QString& path)
        : m_name(QFile::encodeName(QFileInfo(path).fileName()))
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_OPEN);
    }
    ~CFileOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileOpens(const CFileOpens&) = delete;
    CFileOpens& operator=(const CFileOpens&) = delete;

    bool Watching() const { return m_fd >= 0 && m_wd >= 0; }

    // The opens of the file since the last call (INT_MAX once the queue overflowed).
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
                else if ((e->mask & IN_OPEN) && e->len > 0 && m_name == e->name)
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
    int m_fd = -1;
    int m_wd = -1;
    int m_count = 0;
    bool m_overflow = false;
};
