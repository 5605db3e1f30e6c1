// Waiting for a database another program holds locked: the engines' own (platform/db); callers
// outside it use CDbLockWaitFull only.
//
// A write (or a read another program's write keeps out) waits for the lock up to kDbLockWaitMs,
// on files and on the server alike. While another program holds the lock for long, the thread
// waits that long once: once a wait has run out, its later waits are short (what they were to
// store stays unsaved, and says why), however many keys, clicks and writes come meanwhile, until
// a write of the thread finds the lock free again (a transaction that took the write lock
// commits). A short wait lasts kDbLockWaitShortMs, long enough for the short writes of busy
// programs (a few milliseconds each, in turns), so that a write still waits for them and is
// stored. Each short wait that runs out halves the next one, down to kDbLockWaitShortestMs, so
// that a lock held for long keeps a window one long wait and little more however many writes
// meet it; the short wait is whole again once a wait ends with the lock taken (the lock moves
// between programs) or kDbLockWaitShortWholeMs after the last wait ran out.
// A thread without an event dispatcher (a worker thread of its own) gives each wait its full
// time; a program that runs no event loop (a tool) also waits again once its databases were all
// closed (a window's may close and open them again inside one action). Work that must not be
// dropped at a short wait (the saves of a document's close, a program letting go of its sheet
// locks, a production run) runs under a CDbLockWaitFull: its waits are whole whatever ran out
// before, until one of its own runs out (the lock is held for long: the rest of it waits
// briefly, so that it too costs one long wait).
#pragma once
#include <QtGlobal>

constexpr int kDbLockWaitMs = 5000;
// The first short wait once a wait of the thread ran out, the shortest, and when it is whole
// again after the last wait ran out.
constexpr int kDbLockWaitShortMs = 250;
constexpr int kDbLockWaitShortestMs = 10;
constexpr int kDbLockWaitShortWholeMs = 1000;

// How long a wait that begins now may last: kDbLockWaitMs, or a short wait once a wait ran out
// and no write found the lock free since.
int DbLockWaitAllowedMs();
// True while the thread's waits are short: a wait ran out and no write found the lock free since.
bool DbLockWaitShort();
// A wait for a lock ran out: the thread's later waits are short (a short one that ran out: the
// next is shorter).
void DbLockWaitRanOut();
// A wait ended with the lock taken: the thread's short waits are whole again.
void DbLockWaitTookLock();
// A write of the thread found the lock free (its transaction committed): waits are whole again.
void DbLockWaitFoundFree();
// The thread's databases are all closed: outside a running event loop (a tool) the thread waits
// again.
void DbLockWaitStretchEnded();

// While it lives, the thread waits as if no wait had run out before the outermost one began;
// afterwards the thread's waits are as they were before, unless a wait ran out or a write found
// the lock free meanwhile.
class CDbLockWaitFull {
public:
    CDbLockWaitFull();
    ~CDbLockWaitFull();
    CDbLockWaitFull(const CDbLockWaitFull&) = delete;
    CDbLockWaitFull& operator=(const CDbLockWaitFull&) = delete;

private:
    bool m_ranOut;
    int m_shortMs;
    qint64 m_shortWhole;
    unsigned long long m_changes;
};
