// The id of a process that has ended: a record naming it names a program that no longer runs
// (until the system gives the id out again, which takes a full round of ids).
#pragma once
#include <QProcess>

inline qint64 EndedProcessId()
{
    QProcess p;
    p.start("sleep", {"0"});
    if (!p.waitForStarted())
        return 0;
    const qint64 id = p.processId();
    p.waitForFinished();
    return id;
}
