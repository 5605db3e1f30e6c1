// How long the thread may still wait for a lock another program holds.
#include "platform/db/DbLockWait.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace {

thread_local bool t_ranOut = false;
thread_local int t_full = 0;

} // namespace

int DbLockWaitAllowedMs()
{
    return t_ranOut && t_full == 0 ? 0 : kDbLockWaitMs;
}

void DbLockWaitRanOut()
{
    // A thread of its own without an event dispatcher gives each wait its full time.
    if (QAbstractEventDispatcher::instance())
        t_ranOut = true;
}

void DbLockWaitFoundFree()
{
    t_ranOut = false;
}

void DbLockWaitStretchEnded()
{
    // Inside a running event loop (a window's action) the databases may all close and open
    // again on the way (a connection made anew); a program that runs none is between its works.
    if (QThread::currentThread()->loopLevel() == 0)
        t_ranOut = false;
}

CDbLockWaitFull::CDbLockWaitFull()
{
    ++t_full;
}

CDbLockWaitFull::~CDbLockWaitFull()
{
    --t_full;
}
