// Waiting for a database another program holds locked: the engines' own (platform/db); callers
// outside it use CDbLockWaitFull only.
//
// A write (or a read another program's write keeps out) waits for the lock up to kDbLockWaitMs,
// on files and on the server alike. While another program holds the lock for long, the thread
// waits once: once a wait has run out, its later waits end at once (what they were to store stays
// unsaved, and says why), however many keys, clicks and writes come meanwhile, until a write of
// the thread finds the lock free again (a transaction that took the write lock commits). So a
// window whose user types on while another program holds the database is kept at most one wait.
// A thread without an event dispatcher (a worker thread of its own) gives each wait its full
// time; a program that runs no event loop (a tool) also waits again once its databases were all
// closed (a window's may close and open them again inside one action). Work that must not be
// dropped at a wait that ran out (a program letting go of its own sheet locks) waits its full
// time under a CDbLockWaitFull.
#pragma once

constexpr int kDbLockWaitMs = 5000;

// How long a wait that begins now may last: kDbLockWaitMs, or 0 once a wait ran out and no write
// found the lock free since.
int DbLockWaitAllowedMs();
// A wait for a lock ran out: the thread's later waits end at once.
void DbLockWaitRanOut();
// A write of the thread found the lock free (its transaction committed): waits are whole again.
void DbLockWaitFoundFree();
// The thread's databases are all closed: outside a running event loop (a tool) the thread waits
// again.
void DbLockWaitStretchEnded();

// While it lives, the thread's waits get their full time even after one ran out.
class CDbLockWaitFull {
public:
    CDbLockWaitFull();
    ~CDbLockWaitFull();
    CDbLockWaitFull(const CDbLockWaitFull&) = delete;
    CDbLockWaitFull& operator=(const CDbLockWaitFull&) = delete;
};
