// How long the thread may still wait for a lock another program holds.
#include "platform/db/DbLockWait.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace {

thread_local bool t_ranOut = false;
thread_local int t_shortMs = kDbLockWaitShortMs;
thread_local QDeadlineTimer t_shortWhole;    // when the short wait is whole again by itself
thread_local unsigned long long t_changes = 0;   // waits run out and locks found free so far
thread_local int t_fullDepth = 0;

} // namespace

int DbLockWaitAllowedMs()
{
    if (!t_ranOut)
        return kDbLockWaitMs;
    if (t_shortWhole.hasExpired())
        t_shortMs = kDbLockWaitShortMs;
    return t_shortMs;
}

bool DbLockWaitShort()
{
    return t_ranOut;
}

void DbLockWaitRanOut()
{
    // A thread of its own without an event dispatcher gives each wait its full time.
    if (!QAbstractEventDispatcher::instance())
        return;
    ++t_changes;
    if (!t_ranOut) {
        t_ranOut = true;
        t_shortMs = kDbLockWaitShortMs;
    } else {
        t_shortMs = std::max(kDbLockWaitShortestMs, t_shortMs / 2);
    }
    t_shortWhole.setRemainingTime(kDbLockWaitShortWholeMs);
}

void DbLockWaitTookLock()
{
    t_shortMs = kDbLockWaitShortMs;
}

void DbLockWaitFoundFree()
{
    ++t_changes;
    t_ranOut = false;
    t_shortMs = kDbLockWaitShortMs;
}

void DbLockWaitStretchEnded()
{
    // Inside a running event loop (a window's action) the databases may all close and open
    // again on the way (a connection made anew); a program that runs none is between its works.
    if (QThread::currentThread()->loopLevel() == 0)
        DbLockWaitFoundFree();
}

// Only the outermost one starts afresh: inside it the thread's waits follow the rule as ever,
// so that a lock held for long costs it one long wait too.
CDbLockWaitFull::CDbLockWaitFull()
    : m_ranOut(t_ranOut), m_shortMs(t_shortMs), m_shortWhole(t_shortWhole.deadline()), m_changes(t_changes)
{
    if (t_fullDepth++ > 0)
        return;
    t_ranOut = false;
    t_shortMs = kDbLockWaitShortMs;
}

CDbLockWaitFull::~CDbLockWaitFull()
{
    if (--t_fullDepth > 0 || t_changes != m_changes)
        return;   // what its waits found stands
    t_ranOut = m_ranOut;
    t_shortMs = m_shortMs;
    t_shortWhole.setDeadline(m_shortWhole);
}
