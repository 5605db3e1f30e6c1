// The program's file types for the desktop (freedesktop form): a shared-mime-info package with
// the three types, a desktop entry that opens a file with this program, and the default
// associations in mimeapps.list. Files are rewritten only when their text differs, each whole
// (platform/SafeFile.h); a file that cannot be read or written is reported once per start.
// Unregistering removes only associations that name our desktop entry; every other line of
// mimeapps.list stays as the user has it.
#include "app/KestrinApp.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

struct SFileType {
    const char* extension;
    const char* progId;
    const char* description;
    const char* mime;
};

const SFileType kTypes[] = {
    { ".kuf", "Kestrin.UpdateFile", "Kestrin-3D Update File", "application/x-kestrin-update" },
    { ".kdf", "Kestrin.DataFile", "Kestrin-3D Data File", "application/x-kestrin-data" },
    { ".kdb", "Kestrin.CatalogFile", "Kestrin-3D Catalog Database", "application/x-kestrin-catalog" },
};

const QString kDesktopId = QStringLiteral("kestrin.desktop");

QString DataHome()
{
    const QString d = qEnvironmentVariable("XDG_DATA_HOME");
    return !d.isEmpty() && QDir::isAbsolutePath(d) ? d : QDir::home().filePath(QStringLiteral(".local/share"));
}

QString ConfigHome()
{
    const QString d = qEnvironmentVariable("XDG_CONFIG_HOME");
    return !d.isEmpty() && QDir::isAbsolutePath(d) ? d : QDir::home().filePath(QStringLiteral(".config"));
}

QString MimeOf(const QString& extension, const QString& progId)
{
    for (const SFileType& t : kTypes)
        if (extension.compare(QLatin1String(t.extension), Qt::CaseInsensitive) == 0
            || progId == QLatin1String(t.progId))
            return QString::fromLatin1(t.mime);
    return QString();
}

// What could not be read or written, a line "<file>: <reason>" each.
using CFailures = QStringList;

// The file's bytes; false (with a failure) when it exists and cannot be read.
bool ReadAll(const QString& path, QByteArray& bytes, CFailures& failures)
{
    bytes.clear();
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        failures << QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        return false;
    }
    bytes = f.readAll();
    return true;
}

// Writes the text when the file holds another; true when it wrote.
bool WriteIfDifferent(const QString& path, const QByteArray& text, CFailures& failures)
{
    QByteArray old;
    if (!ReadAll(path, old, failures))
        return false;
    if (QFileInfo::exists(path) && old == text)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!CSafeFile::WriteWhole(path, text, error)) {
        failures << QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}

QByteArray MimePackage()
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const SFileType& t : kTypes) {
        x += QByteArray("  <mime-type type=\"") + t.mime + "\">\n";
        x += QByteArray("    <comment>") + t.description + "</comment>\n";
        x += QByteArray("    <glob pattern=\"*") + t.extension + "\"/>\n";
        x += "  </mime-type>\n";
    }
    x += "</mime-info>\n";
    return x;
}

QString ProgramFile()
{
    const QString own = QDir(g_sWorkingDir).filePath(QStringLiteral("Kestrin"));
    return QFileInfo(own).isExecutable() ? own : QCoreApplication::applicationFilePath();
}

// A desktop-entry Exec argument: quoted, with the reserved characters escaped.
QString ExecQuote(const QString& arg)
{
    QString q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q = QLatin1Char('"') + q + QLatin1Char('"');
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));   // the desktop file's own escaping
    return q;
}

QByteArray DesktopEntry(const QString& icon)
{
    QStringList types;
    for (const SFileType& t : kTypes)
        types << QString::fromLatin1(t.mime);
    QString e = QStringLiteral("[Desktop Entry]\nType=Application\nName=Kestrin 3D Factory\n");
    e += QStringLiteral("Exec=%1 %f\n").arg(ExecQuote(ProgramFile()));
    if (!icon.isEmpty())
        e += QStringLiteral("Icon=%1\n").arg(icon);
    e += QStringLiteral("MimeType=%1;\nTerminal=false\nCategories=Office;Engineering;\n").arg(types.join(QLatin1Char(';')));
    return e.toUtf8();
}

// mimeapps.list: sets or removes our entry for one type in [Default Applications], keeping
// every other line as it is. Returns the new text.
QByteArray EditMimeApps(const QByteArray& old, const QString& mime, bool add)
{
    QStringList lines = QString::fromUtf8(old).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString section = QStringLiteral("[Default Applications]");
    int start = -1, end = int(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            if (start >= 0) {
                end = i;
                break;
            }
            if (t == section)
                start = i;
        }
    }
    int keyLine = -1;
    if (start >= 0)
        for (int i = start + 1; i < end; ++i)
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == mime)
                keyLine = i;
    if (add) {
        const QString line = mime + QLatin1Char('=') + kDesktopId + QLatin1Char(';');
        if (keyLine >= 0)
            lines[keyLine] = line;
        else if (start >= 0)
            lines.insert(end, line);
        else
            lines << section << line;
    } else if (keyLine >= 0) {
        QStringList ids = lines[keyLine].section(QLatin1Char('='), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        ids.removeAll(kDesktopId);
        if (ids.isEmpty())
            lines.removeAt(keyLine);
        else
            lines[keyLine] = mime + QLatin1Char('=') + ids.join(QLatin1Char(';')) + QLatin1Char(';');
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString MimeAppsPath()
{
    return QDir(ConfigHome()).filePath(QStringLiteral("mimeapps.list"));
}

// Sets (add) or removes our association of the types in mimeapps.list, in one write. A list that
// cannot be read is left alone: written without its lines, the user's other choices would go.
void EditMimeAppsFile(bool add, const QStringList& mimes, CFailures& failures)
{
    const QString apps = MimeAppsPath();
    if (!add && !QFileInfo::exists(apps))
        return;
    QByteArray old;
    if (!ReadAll(apps, old, failures))
        return;
    QByteArray now = old;
    for (const QString& mime : mimes)
        now = EditMimeApps(now, mime, add);
    if (now != old)
        WriteIfDifferent(apps, now, failures);
}

} // namespace

// The package, the icon and the desktop entry of a registration; each is written only when it
// changed. The associations are mimeapps.list's (EditMimeAppsFile, UnregisterFileType).
static void RegisterFileType(const QString& extension, const QString& progId, const QString& description, int icon,
                             CFailures& failures)
{
    Q_UNUSED(description);
    Q_UNUSED(icon);
    const QString mime = MimeOf(extension, progId);
    if (mime.isEmpty())
        return;
    const QString data = DataHome();
    const QString mimeDir = QDir(data).filePath(QStringLiteral("mime"));
    if (WriteIfDifferent(QDir(mimeDir).filePath(QStringLiteral("packages/kestrin.xml")), MimePackage(), failures)) {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        if (!tool.isEmpty()) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(tool, { mimeDir });
            p.waitForFinished(15000);
        }
    }
    QString iconPath = QDir(data).filePath(QStringLiteral("icons/hicolor/64x64/apps/kestrin.png"));
    QFile picture(QStringLiteral(":/pictures/100.png"));
    if (picture.open(QIODevice::ReadOnly))
        WriteIfDifferent(iconPath, picture.readAll(), failures);
    else
        iconPath.clear();
    WriteIfDifferent(QDir(data).filePath(QStringLiteral("applications/") + kDesktopId), DesktopEntry(iconPath), failures);
}

// Takes our association of one type out of mimeapps.list; the user's own choices and the package,
// icon and desktop entry stay.
static void UnregisterFileType(const QString& extension, const QString& progId, CFailures& failures)
{
    const QString mime = MimeOf(extension, progId);
    if (!mime.isEmpty())
        EditMimeAppsFile(false, {mime}, failures);
}

void CKestrinApp::SetupShellFunctions()
{
    // What a killed start left of these files goes, written or not.
    const QDir data(DataHome());
    for (const QString& folder : {ConfigHome(), data.filePath(QStringLiteral("mime/packages")),
                                  data.filePath(QStringLiteral("applications")),
                                  data.filePath(QStringLiteral("icons/hicolor/64x64/apps"))})
        CSafeFile::RemoveStale(folder);
    const bool registerTypes = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Register File Types"), 1) != 0;
    if (!registerTypes)
        return;
    CFailures failures;
    if (g_bAllowShellOpen) {
        QStringList mimes;
        for (const SFileType& t : kTypes) {
            RegisterFileType(QString::fromLatin1(t.extension), QString::fromLatin1(t.progId),
                             QString::fromLatin1(t.description), 0, failures);
            mimes << QString::fromLatin1(t.mime);
        }
        EditMimeAppsFile(true, mimes, failures);
    } else {
        for (const SFileType& t : kTypes)
            UnregisterFileType(QString::fromLatin1(t.extension), QString::fromLatin1(t.progId), failures);
    }
    failures.removeDuplicates();
    if (!failures.isEmpty())
        ReportError(FormatStr(61017, failures.join(QLatin1Char('\n'))));
}
