// Things that stand where a program writes a file and are no regular file, made by a test in its
// own folder: a device node whose number no driver of the machine answers (nothing could reach a
// device through it, even if a writer tried; /dev is never touched), and what stands under a name
// before and after, to see that it was left as it was.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// A character device number of the range kept for local use that /proc/devices does not list:
// opening a node of it says "No such device or address". 0 when there is none.
inline dev_t UnansweredDevice()
{
    QFile devices("/proc/devices");
    if (!devices.open(QIODevice::ReadOnly))
        return 0;
    QList<int> taken;
    for (const QByteArray& line : devices.readAll().split('\n')) {
        if (line.startsWith("Block"))
            break;
        taken << line.trimmed().split(' ').value(0).toInt();
    }
    for (int major = 240; major <= 254; ++major)
        if (!taken.contains(major))
            return makedev(unsigned(major), 7);
    return 0;
}

// What stands under a name, a link followed once: its kind and mode, inode and device number,
// and for a link its text and the same of what it names.
inline std::string Identity(const QString& path)
{
    auto stamp = [](const QString& name, struct stat& st) {
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
            return std::string("missing");
        return std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_rdev);
    };
    struct stat st;
    std::string id = stamp(path, st);
    if (id != "missing" && S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        id += " -> " + target.toStdString() + " " + stamp(target, st);
    }
    return id;
}
