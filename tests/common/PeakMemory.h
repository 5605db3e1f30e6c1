// The process's peak resident memory, for tests that hold a command's memory to a bound.
#pragma once
#include <QFile>
#include <QtGlobal>

// The peak since the last call, in bytes (the kernel's high-water mark VmHWM, which is then set
// back to the memory in use now); -1 where /proc does not tell it.
inline qint64 PeakMemorySinceLast()
{
    qint64 peak = -1;
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return peak;
}
