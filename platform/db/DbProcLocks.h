// Whether this process holds POSIX record locks on a file, as the kernel lists them in /proc/locks.
//
// Record locks belong to the process and the file: closing any descriptor of the file drops all
// of them. The engine's close asks this before it lets a descriptor go (DbEngineOpen.cpp), and the
// tests' lock check asks it of every close. Header-only and free of the class library: the lock
// check is a library of its own. It reads the list through raw system calls, so that a caller that
// wraps close() never meets itself.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

inline long DbProcPid()
{
    // The /proc of a pid namespace may number this process otherwise than getpid().
    char buf[32];
    const ssize_t n = readlink("/proc/self", buf, sizeof buf - 1);
    if (n <= 0)
        return long(getpid());
    buf[n] = '\0';
    return std::strtol(buf, nullptr, 10);
}

inline bool DbProcessHoldsRecordLock(dev_t dev, ino_t ino)
{
    const int fd = int(syscall(SYS_openat, AT_FDCWD, "/proc/locks", O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    // Read whole: a line cut at a buffer's end would be misread. The buffer lives for the call:
    // a close may come at any time of a thread's or the process's end.
    char* text = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    for (;;) {
        if (capacity - used < 4096) {
            const size_t grown = capacity ? capacity * 2 : 65536;
            char* bigger = static_cast<char*>(std::realloc(text, grown));
            if (!bigger)
                break;
            text = bigger;
            capacity = grown;
        }
        const ssize_t n = syscall(SYS_read, fd, text + used, capacity - used - 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += size_t(n);
    }
    syscall(SYS_close, fd);
    if (!text)
        return false;
    text[used] = '\0';

    const long pid = DbProcPid();
    bool held = false;
    for (char* line = text; !held && line && *line;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next++ = '\0';
        // "1: POSIX  ADVISORY  WRITE 1234 fd:00:56789 0 EOF"; a waiter's line has "->" after the number.
        char kind[16], mode[16], access[16];
        long owner = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        const char* fields = std::strchr(line, ':');
        if (fields && std::strncmp(fields + 1, " ->", 3) != 0
            && std::sscanf(fields + 1, "%15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &owner, &major, &minor, &inode) == 7
            && std::strcmp(kind, "POSIX") == 0 && owner == pid && inode == ino && major == ::major(dev)
            && minor == ::minor(dev))
            held = true;
        line = next;
    }
    std::free(text);
    return held;
}
