// The engine's open call, replaced by one that never waits and keeps regular files only; its
// close and lock calls, taken one at a time so that a close never drops a lock; its writes,
// watched for the one the system refuses.
#include "platform/db/DbEngineOpen.h"
#include "platform/db/DbHeldLocks.h"

#include <QFile>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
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

// Locks and closes of the engine, one at a time in the process. The engine keeps a descriptor
// open while any of its connections holds a lock on the file, but it takes a lock without the
// mutex its close looks under: a connection of another thread could lock the file between that
// look and the close, and the close would drop its lock. Under this mutex a close that would drop
// a lock of the process parks the descriptor instead, until the file's last lock goes. What the
// process holds is known from the engine's own lock calls (DbHeldLocks.h): no list the whole
// machine shares is read.
using FcntlFn = int (*)(int, int, ...);
using CloseFn = int (*)(int);
FcntlFn g_engineFcntl = nullptr;
CloseFn g_engineClose = nullptr;

struct CEngineFiles {
    std::mutex mutex;
    CDbHeldLocks held;
    struct CParked {
        dev_t dev;
        ino_t ino;
        int fd;
    };
    std::vector<CParked> parked;   // descriptors whose close waits for the file's last lock
};

CEngineFiles& Files()
{
    static CEngineFiles* files = new CEngineFiles;   // the engine may close files after statics end
    return *files;
}

int EngineFcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);   // every command's argument fits a pointer
    va_end(ap);
    // The engine never waits in the kernel for a lock (F_SETLKW); were it to, the wait would hold
    // the others up, but the record stays true.
    if (cmd != F_SETLK && cmd != F_SETLKW)
        return g_engineFcntl(fd, cmd, arg);
    const auto* lock = static_cast<const struct flock*>(arg);
    CEngineFiles& files = Files();
    std::lock_guard<std::mutex> guard(files.mutex);
    const int rc = g_engineFcntl(fd, cmd, arg);
    if (rc != 0 || !lock)
        return rc;
    const int saved = errno;
    files.held.Apply(fd, *lock);
    // The file's last lock went: what waited for it goes now.
    if (lock->l_type == F_UNLCK && !files.parked.empty()) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && !files.held.Holds(st.st_dev, st.st_ino)) {
            for (auto it = files.parked.begin(); it != files.parked.end();) {
                if (it->dev == st.st_dev && it->ino == st.st_ino) {
                    g_engineClose(it->fd);
                    it = files.parked.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    errno = saved;
    return rc;
}

int EngineClose(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return g_engineClose(fd);
    CEngineFiles& files = Files();
    std::lock_guard<std::mutex> guard(files.mutex);
    if (files.held.Holds(st.st_dev, st.st_ino)) {
        files.parked.push_back({st.st_dev, st.st_ino, fd});
        return 0;
    }
    return g_engineClose(fd);
}

// The engine's writes: one the system refuses notes its file and the reason.
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
WriteFn g_engineWrite = nullptr;
PwriteFn g_enginePwrite = nullptr;
PwriteFn g_enginePwrite64 = nullptr;

thread_local CDbRefusedWrite t_refusedWrite;

void NoteRefusedWrite(int fd, int error)
{
    if (error == EINTR || error == EAGAIN)
        return;   // the engine tries again
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    DbNoteRefusedWrite(n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString(), error, false);
}

// A write call of the engine through the original it replaces, noting a refusal.
template<auto* Original, class... A> ssize_t Watched(int fd, A... args)
{
    const ssize_t n = (*Original)(fd, args...);
    if (n < 0) {
        const int error = errno;
        NoteRefusedWrite(fd, error);
        errno = error;
    }
    return n;
}

// Replaces one write call of the engine's table, where the engine has one of that name.
template<class Fn> void WatchWrites(sqlite3_vfs* vfs, const char* name, Fn& original, Fn replacement)
{
    original = reinterpret_cast<Fn>(vfs->xGetSystemCall(vfs, name));
    if (original && vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(replacement)) != SQLITE_OK)
        original = nullptr;
}

} // namespace

void DbNoteRefusedWrite(const QString& path, int error, bool temporary)
{
    t_refusedWrite = CDbRefusedWrite{path, error, temporary};
}

CDbRefusedWrite DbTakeRefusedWrite()
{
    CDbRefusedWrite taken;
    std::swap(taken, t_refusedWrite);
    return taken;
}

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
        // Which of them the engine uses depends on how it was built.
        WatchWrites<WriteFn>(vfs, "write", g_engineWrite, &Watched<&g_engineWrite, const void*, size_t>);
        WatchWrites<PwriteFn>(vfs, "pwrite", g_enginePwrite, &Watched<&g_enginePwrite, const void*, size_t, off_t>);
        WatchWrites<PwriteFn>(vfs, "pwrite64", g_enginePwrite64, &Watched<&g_enginePwrite64, const void*, size_t, off_t>);
        // The close and the locks together, or neither.
        g_engineFcntl = reinterpret_cast<FcntlFn>(vfs->xGetSystemCall(vfs, "fcntl"));
        g_engineClose = reinterpret_cast<CloseFn>(vfs->xGetSystemCall(vfs, "close"));
        if (!g_engineFcntl || !g_engineClose)
            return;
        if (vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&EngineFcntl)) != SQLITE_OK)
            return;
        if (vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&EngineClose)) != SQLITE_OK)
            vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(g_engineFcntl));
    });
}

QString DbTakeEngineRefusal()
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(t_refused));
    t_refused.clear();
    return path;
}
