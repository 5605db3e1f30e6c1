// A disk of the test's own that can be filled, to try writers on a full disk as they meet one: a
// tmpfs of 1 MB mounted on a folder (only the superuser may mount one), unmounted when the object
// goes.
#pragma once
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

class CSmallDisk {
public:
    explicit CSmallDisk(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_bMounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", folder}) == 0;
    }
    ~CSmallDisk()
    {
        if (m_bMounted)
            QProcess::execute("umount", {"-l", m_folder});
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool Mounted() const { return m_bMounted; }
    // Why a test skips when the disk could not be mounted.
    static const char* Unmounted() { return "a full disk needs a tmpfs of its own, which only the superuser may mount"; }

    qint64 FreeBytes() const
    {
        struct statvfs fs;
        return ::statvfs(QFile::encodeName(m_folder).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_bsize) : -1;
    }
    // The disk filled by a file "filler": written until the system refuses, then given back left
    // bytes (whole pages).
    void FillLeaving(qint64 left) const
    {
        const QByteArray filler = QFile::encodeName(m_folder + "/filler");
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (ssize_t n = 0; (n = ::write(fd, block.constData(), size_t(block.size()))) > 0;)
            size += n;
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(::ftruncate(fd, off_t(size - left)), 0);
        ::close(fd);
        ASSERT_EQ(FreeBytes(), left);
    }
    // Room again.
    void Empty() const { QFile::remove(m_folder + "/filler"); }

private:
    QString m_folder;
    bool m_bMounted = false;
};
