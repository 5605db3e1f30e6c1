// How long the thread may still wait for a lock another program holds.
#include "platform/db/DbLockWait.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>

namespace {

thread_local bool t_ranOut = false;
// The thread's event loop has waited for events: it is a window's (or a worker's with a loop of
// its own), not a tool's that runs none.
thread_local bool t_loopWaited = false;
thread_local int t_full = 0;
// The dispatcher whose waits for events are watched, once hooked.
thread_local QPointer<QAbstractEventDispatcher> t_hooked;

// True when the thread has an event dispatcher (a thread of its own without one gives each wait
// its full time); its waits for events are watched from then on.
bool HookDispatcher()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    if (t_hooked != dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { t_loopWaited = true; },
                         Qt::DirectConnection);
        t_hooked = dispatcher;
    }
    return true;
}

} // namespace

int DbLockWaitAllowedMs()
{
    return t_ranOut && t_full == 0 ? 0 : kDbLockWaitMs;
}

void DbLockWaitRanOut()
{
    if (HookDispatcher())
        t_ranOut = true;
}

void DbLockWaitFoundFree()
{
    t_ranOut = false;
}

void DbLockWaitStretchEnded()
{
    if (!t_loopWaited)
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
