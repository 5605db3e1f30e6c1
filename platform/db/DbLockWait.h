// Waiting for a database another program holds locked. Internal to platform/db.
//
// A write (or a read another program's write keeps out) waits for the lock up to kDbLockWaitMs,
// on files and on the server alike. One user action may write several times (a typed row is
// stored, its RowID drawn, the cursor's move writes again): once a wait of the thread has run out,
// its later waits end at once, until the stretch of work is over. A stretch ends when the thread's
// event loop waits for the next event, when the user gives the next key or click, and when the
// thread's databases are all closed; so a lock held for long costs one wait per user action. A
// thread without an event dispatcher (a worker thread of its own) gives each wait its full time;
// a program that runs no event loop (a tool) waits no more once one wait ran out while it keeps
// its databases open.
#pragma once

constexpr int kDbLockWaitMs = 5000;

// How long a wait that begins now may last: kDbLockWaitMs, or 0 once a wait of this stretch of
// work has run out.
int DbLockWaitAllowedMs();
// A wait for a lock ran out: the rest of the stretch of work does not wait.
void DbLockWaitRanOut();
// The stretch of work is over (the thread's databases all closed).
void DbLockWaitStretchEnded();
