// The process's memory as /proc/self shows it, for the benchmarks that report the peak a piece of
// work took above what the program held before.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>
#include <malloc.h>

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 StatusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The freed memory given back and the high-water mark set to what the process holds now: the
// resident bytes, from which a peak is measured; -1 when the mark cannot be reset here.
inline qint64 ResetPeak()
{
    malloc_trim(0);
    const qint64 resident = StatusBytes("VmRSS");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (resident < 0 || !clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    return resident;
}
