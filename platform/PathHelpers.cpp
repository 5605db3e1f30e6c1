/*
 * Cuts paths as plain text at their last separator or dot, without asking the disk; only the
 * case-blind search reads a folder.
 */
#include "platform/PathHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace {

int LastSeparator(const QString& path)
{
    return qMax(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
}

} // namespace

QString GetFileNamePart(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QString GetFileTitlePart(const QString& path)
{
    const QString name = GetFileNamePart(path);
    const int dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString GetFileExtPart(const QString& path)
{
    const int dot = path.lastIndexOf(u'.');
    // A dot left of the last separator belongs to a folder: "a.b/c" has its dot at 1 and the
    // separator at 3, and gives "".
    if (dot < 0 || dot < LastSeparator(path))
        return QString();
    return path.mid(dot + 1);
}

QString GetDirectoryPart(const QString& path)
{
    const int sep = LastSeparator(path);
    return sep < 0 ? QString() : path.left(sep);
}

QString FindFileCaseBlind(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return QString();
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    // Hidden is needed for names that begin with a dot, which the list would otherwise leave out.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}
