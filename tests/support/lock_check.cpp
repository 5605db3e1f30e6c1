// The tests' lock check, preloaded into every process a test starts (tests/CMakeLists.txt).
//
// POSIX record locks belong to the process and the file, not to the descriptor: closing ANY
// descriptor of a file drops every record lock the process holds on it. SQLite keeps its locks
// that way, so a descriptor of an open database that the program opens and closes (to read a
// header, copy it, check it) silently takes the engine's locks away, and another program then
// writes over a transaction in flight. This library makes that a failure: when the process closes
// a descriptor of a regular file on which it holds POSIX record locks, it names the file and the
// call's stack on standard error and aborts. What the process holds is known from its own fcntl
// calls, which all pass through here (platform/db/DbHeldLocks.h): each lock and unlock that
// succeeded is noted, and a close of the file forgets them, as the kernel does.
//
// Locks taken through open file descriptions (F_OFD_SETLK, as the program's own claims and
// writer locks are) and flock() locks are not dropped that way and are not checked. The check is
// on wherever the library is loaded; KESTRIN_LOCK_CHECK=0 turns it off.
#include "platform/db/DbHeldLocks.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CloseFn = int (*)(int);
using FcloseFn = int (*)(FILE*);
using Dup2Fn = int (*)(int, int);
using Dup3Fn = int (*)(int, int, int);
using FcntlFn = int (*)(int, int, ...);

// The process's record locks, noted from its own calls.
struct CRecord {
    std::mutex mutex;
    CDbHeldLocks held;
};

CRecord& Record()
{
    static CRecord* record = new CRecord;   // closes come after statics end
    return *record;
}

bool Enabled()
{
    static const int enabled = [] {
        const char* value = std::getenv("KESTRIN_LOCK_CHECK");
        return value && std::strcmp(value, "0") == 0 ? 0 : 1;
    }();
    return enabled != 0;
}

void Check(int fd, const char* call)
{
    if (fd < 0 || !Enabled())
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    {
        CRecord& r = Record();
        std::lock_guard<std::mutex> guard(r.mutex);
        if (!r.held.Holds(st.st_dev, st.st_ino))
            return;
    }
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    char head[4300];
    const int len = std::snprintf(head, sizeof head,
                                  "\nkestrin lock check: %s(%d) closes a descriptor of %s while this process holds "
                                  "record locks on that file; closing it drops them all (another program may then "
                                  "write over a transaction in flight). Stack:\n",
                                  call, fd, path);
    if (len > 0)
        (void)!write(2, head, size_t(len) < sizeof head ? size_t(len) : sizeof head - 1);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::abort();
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// fcntl's third argument, whatever the command: glibc reads it as a pointer too. A lock or unlock
// is noted under the record's mutex together with the call, so that no close of another thread
// falls between them.
static int ForwardFcntl(FcntlFn real, int fd, int cmd, void* arg)
{
    if ((cmd != F_SETLK && cmd != F_SETLKW) || !arg || !Enabled())
        return real(fd, cmd, arg);
    const auto* l = static_cast<const struct flock*>(arg);
    CRecord& r = Record();
    if (cmd == F_SETLKW && l->l_type != F_UNLCK) {
        // A wait in the kernel must not hold the other threads' closes up: the lock is noted
        // once it is taken.
        const int rc = real(fd, cmd, arg);
        if (rc == 0) {
            const int saved = errno;
            std::lock_guard<std::mutex> guard(r.mutex);
            r.held.Apply(fd, *l);
            errno = saved;
        }
        return rc;
    }
    std::lock_guard<std::mutex> guard(r.mutex);
    const int rc = real(fd, cmd, arg);
    if (rc == 0) {
        const int saved = errno;
        r.held.Apply(fd, *l);
        errno = saved;
    }
    return rc;
}

extern "C" {

__attribute__((visibility("default"))) int fcntl(int fd, int cmd, ...)
{
    static const FcntlFn real = Next<FcntlFn>("fcntl");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return ForwardFcntl(real, fd, cmd, arg);
}

__attribute__((visibility("default"))) int fcntl64(int fd, int cmd, ...)
{
    static const FcntlFn real = Next<FcntlFn>("fcntl64");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return ForwardFcntl(real, fd, cmd, arg);
}

__attribute__((visibility("default"))) int close(int fd)
{
    static const CloseFn real = Next<CloseFn>("close");
    Check(fd, "close");
    return real(fd);
}

__attribute__((visibility("default"))) int fclose(FILE* stream)
{
    static const FcloseFn real = Next<FcloseFn>("fclose");
    if (stream)
        Check(fileno(stream), "fclose");
    return real(stream);
}

// dup2 and dup3 close the descriptor they reuse.
__attribute__((visibility("default"))) int dup2(int from, int to)
{
    static const Dup2Fn real = Next<Dup2Fn>("dup2");
    if (from != to)
        Check(to, "dup2");
    return real(from, to);
}

__attribute__((visibility("default"))) int dup3(int from, int to, int flags)
{
    static const Dup3Fn real = Next<Dup3Fn>("dup3");
    if (from != to)
        Check(to, "dup3");
    return real(from, to, flags);
}

} // extern "C"
