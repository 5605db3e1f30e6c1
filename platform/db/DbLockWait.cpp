// How long the thread may still wait for a lock another program holds.
#include "platform/db/DbLockWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace {

thread_local bool t_ranOut = false;
// The dispatcher whose wait for events ends the thread's stretch of work, once hooked.
thread_local QPointer<QAbstractEventDispatcher> t_hooked;

// The user's next key or click ends the main thread's stretch of work: it is a new action, also
// while a box or a progress window of the last one runs its own loop.
class CUserInputWatch : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            t_ranOut = false;
            break;
        default:
            break;
        }
        return false;
    }
};

// True when the thread's stretches of work can end (it has an event loop): then the hooks that
// end them are in place.
bool HookStretchEnds()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    if (t_hooked != dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { t_ranOut = false; },
                         Qt::DirectConnection);
        t_hooked = dispatcher;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        static QPointer<CUserInputWatch> watch;
        if (!watch) {
            watch = new CUserInputWatch;
            watch->setParent(app);
            app->installEventFilter(watch);
        }
    }
    return true;
}

} // namespace

int DbLockWaitAllowedMs()
{
    return t_ranOut ? 0 : kDbLockWaitMs;
}

void DbLockWaitRanOut()
{
    if (HookStretchEnds())
        t_ranOut = true;
}

void DbLockWaitStretchEnded()
{
    t_ranOut = false;
}
