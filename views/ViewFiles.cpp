// Finding the pictures and DXF drawings of the part drawings.
#include "views/ViewFiles.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Turns a name from a script or label into a file path inside one folder. Opening goes through
// locating to finding: the name is checked before the folder is touched, an exact match is tried
// before a case-blind one, and only the locating step reports a refusal, so callers of the finder
// must handle that result themselves.
QString ViewCatalogFolder()
{
    const QString database = g_sDatabaseName.isEmpty() ? GetCatalogDatabaseName() : g_sDatabaseName;
    if (database.isEmpty())
        return QString();
    // Qt takes a backslash as a separator only on Windows, so it is converted first; elsewhere the
    // folder would not be split off.
    return QFileInfo(QString(database).replace(QLatin1Char('\\'), QLatin1Char('/'))).absolutePath();
}

QString ViewDataFolder()
{
    return GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"));
}

bool IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The colon rules out drive prefixes such as "C:a.dxf", which need no slash to leave the
    // folder.
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0))
            return false;
    return true;
}

KViewFile FindViewFile(const QString& folder, const QString& name, const QString& defaultExtension, QString& path)
{
    path.clear();
    if (!IsPlainFileName(name))
        return KViewFile::Refused;
    // Any dot counts as an extension: with ".dxf", "plate" becomes "plate.dxf" but "rev.2" stays
    // "rev.2".
    const QString file = name.contains(u'.') ? name : name + defaultExtension;
    if (folder.isEmpty())
        return KViewFile::Missing;
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(file)).isFile()) {
        path = dir.filePath(file);
        return KViewFile::Found;
    }
    // Data written on Windows names files in any case.
    QString match;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(file, Qt::CaseInsensitive) != 0)
            continue;
        // A second match is refused because the choice would otherwise depend on the listing
        // order.
        if (!match.isEmpty())
            return KViewFile::Refused;
        match = entry;
    }
    if (match.isEmpty())
        return KViewFile::Missing;
    path = dir.filePath(match);
    return KViewFile::Found;
}

QString LocateViewFile(const QString& folder, const QString& name, const QString& defaultExtension)
{
    // No name (an empty label) is no file, not a refused one.
    if (name.trimmed().isEmpty())
        return QString();
    QString path;
    switch (FindViewFile(folder, name, defaultExtension, path)) {
    case KViewFile::Found:
        return path;
    case KViewFile::Refused:
        ReportError(FormatStr(60200, name));
        return QString();
    case KViewFile::Missing:
        break;
    }
    return QString();
}

bool OpenViewFile(QFile& file, const QString& folder, const QString& name, const QString& defaultExtension)
{
    const QString path = LocateViewFile(folder, name, defaultExtension);
    if (path.isEmpty())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}
