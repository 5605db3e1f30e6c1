// A file the test process cannot write while the object lives, also when the tests run as root
// (as CI does): the file loses its write bits, and the calling thread drops root's override of
// file modes (CAP_DAC_OVERRIDE) from its effective capabilities, so the engine meets the file as
// a user without write access does. Both come back at the end.
#pragma once
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class CReadOnlyFile {
public:
    explicit CReadOnlyFile(const QString& path) : m_path(path), m_permissions(QFile::permissions(path))
    {
        QFile::setPermissions(path, m_permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup
                                                      | QFile::WriteOther));
        SetModeOverride(false);
    }
    ~CReadOnlyFile()
    {
        SetModeOverride(true);
        QFile::setPermissions(m_path, m_permissions);
    }
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    // The file refuses to be opened for writing now.
    bool Refuses() const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }

private:
    static void SetModeOverride(bool on)
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned bit = 1u << CAP_DAC_OVERRIDE;
        if (on)
            data[0].effective |= data[0].permitted & bit;
        else
            data[0].effective &= ~bit;
        ::syscall(SYS_capset, &header, data);
    }

    QString m_path;
    QFile::Permissions m_permissions;
};
