// The engine's open call, replaced by one that never waits and keeps regular files only.
#include "platform/db/DbEngineOpen.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OpenFn = int (*)(const char*, int, int);
OpenFn g_engineOpen = nullptr;

thread_local std::string t_refused;

// The device files the engine opens by itself: its randomness, and the filler of the low
// descriptors it never hands to a database.
bool EnginesOwnDevice(const char* path, const struct stat& st)
{
    return S_ISCHR(st.st_mode) && (std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0);
}

int OpenWithoutWaiting(const char* path, int flags, int mode)
{
    const int fd = g_engineOpen(path, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        // A socket, or a pipe or device that takes no reader or writer.
        if (errno == ENXIO)
            t_refused = path;
        return fd;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fd;   // nothing to judge by: the engine's own reads tell
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || EnginesOwnDevice(path, st)) {
        if (!(flags & O_NONBLOCK)) {
            const int now = ::fcntl(fd, F_GETFL);
            if (now >= 0)
                ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
        }
        return fd;
    }
    ::close(fd);
    t_refused = path;
    errno = ENXIO;
    return -1;
}

} // namespace

void DbInstallEngineOpen()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The "unix" file systems of the engine share one table of system calls.
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return;
        g_engineOpen = reinterpret_cast<OpenFn>(vfs->xGetSystemCall(vfs, "open"));
        if (!g_engineOpen)
            return;
        if (vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenWithoutWaiting)) != SQLITE_OK)
            g_engineOpen = nullptr;
    });
}

QString DbTakeEngineRefusal()
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(t_refused));
    t_refused.clear();
    return path;
}
