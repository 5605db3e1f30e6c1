// The POSIX record locks this process holds, file by file, as its own fcntl calls took and let
// them go.
//
// Record locks belong to the process and the file: a lock or an unlock through any descriptor of
// the file changes them, and closing any descriptor of the file drops them all. Every lock the
// engine takes passes through its own fcntl call (DbEngineOpen.cpp), and the tests' lock check sees
// every fcntl of the process, so each keeps this record and judges a close by it. The kernel's list
// of every lock on the machine (/proc/locks) is never read: reading it holds up every file lock of
// every process meanwhile, and its cost grows with the square of its length.
//
// Header-only and free of the class library: the lock check is a library of its own. Not
// thread-safe: the caller keeps it under a mutex of its own, taken around the fcntl call itself,
// so that no close falls between a lock and its note.
#pragma once
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class CDbHeldLocks {
public:
    // Notes what a successful F_SETLK or F_SETLKW through `fd` did to the process's locks.
    void Apply(int fd, const struct flock& lock)
    {
        struct stat st;
        std::int64_t first = 0, last = 0;
        if (::fstat(fd, &st) != 0 || !Range(fd, st, lock, &first, &last))
            return;
        Own();
        CFile* file = Find(st.st_dev, st.st_ino);
        if (lock.l_type == F_UNLCK) {
            if (!file)
                return;
            Remove(*file, first, last);
            if (file->ranges.empty())
                Forget(st.st_dev, st.st_ino);
            return;
        }
        if (!file) {
            m_files.push_back({st.st_dev, st.st_ino, {}});
            file = &m_files.back();
        }
        // A new lock over a range the process holds replaces it there, whatever its kind.
        Remove(*file, first, last);
        file->ranges.push_back({first, last});
    }

    // Whether the process holds any record lock on the file.
    bool Holds(dev_t dev, ino_t ino) const { return m_pid == ::getpid() && FindConst(dev, ino) != nullptr; }

    // A descriptor of the file really closed: the kernel dropped every lock of the process on it.
    void Forget(dev_t dev, ino_t ino)
    {
        for (auto it = m_files.begin(); it != m_files.end(); ++it)
            if (it->dev == dev && it->ino == ino) {
                m_files.erase(it);
                return;
            }
    }

private:
    struct CRange {
        std::int64_t first, last;   // bytes, both included; last is INT64_MAX for "to the end"
    };
    struct CFile {
        dev_t dev;
        ino_t ino;
        std::vector<CRange> ranges;   // disjoint
    };

    // A child made by fork holds none of its parent's locks.
    void Own()
    {
        const pid_t pid = ::getpid();
        if (m_pid != pid) {
            m_files.clear();
            m_pid = pid;
        }
    }

    CFile* Find(dev_t dev, ino_t ino)
    {
        for (CFile& f : m_files)
            if (f.dev == dev && f.ino == ino)
                return &f;
        return nullptr;
    }
    const CFile* FindConst(dev_t dev, ino_t ino) const
    {
        for (const CFile& f : m_files)
            if (f.dev == dev && f.ino == ino)
                return &f;
        return nullptr;
    }

    // The bytes a lock covers, as the kernel reckons them (l_len 0: to the end of any length;
    // negative: the bytes before l_start).
    static bool Range(int fd, const struct stat& st, const struct flock& lock, std::int64_t* first, std::int64_t* last)
    {
        constexpr std::int64_t kEnd = INT64_MAX;
        std::int64_t start = lock.l_start;
        if (lock.l_whence == SEEK_CUR) {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at < 0)
                return false;
            start += at;
        } else if (lock.l_whence == SEEK_END) {
            start += st.st_size;
        }
        const std::int64_t len = lock.l_len;
        if (len == 0) {
            *first = start;
            *last = kEnd;
        } else if (len > 0) {
            *first = start;
            *last = len - 1 > kEnd - start ? kEnd : start + len - 1;
        } else {
            *first = start + len;
            *last = start - 1;
        }
        return *first >= 0 && *first <= *last;
    }

    static void Remove(CFile& file, std::int64_t first, std::int64_t last)
    {
        std::vector<CRange> kept;
        kept.reserve(file.ranges.size() + 1);
        for (const CRange& r : file.ranges) {
            if (r.last < first || r.first > last) {
                kept.push_back(r);
                continue;
            }
            if (r.first < first)
                kept.push_back({r.first, first - 1});
            if (r.last > last)
                kept.push_back({last + 1, r.last});
        }
        file.ranges.swap(kept);
    }

    pid_t m_pid = 0;
    std::vector<CFile> m_files;   // only files with a lock held
};
