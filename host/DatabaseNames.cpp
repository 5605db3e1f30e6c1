// Database file names, language columns, choice lists, file deletion and the catalogue password.
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/db/DbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {

const QString kConfig = QStringLiteral("Config");

QString InFolder(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return QString();
    QString f = folder;
    // The length test keeps a lone "/" from being cut to nothing. "/srv/db//" with "Jobs.mdb"
    // gives "/srv/db/Jobs.mdb".
    while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
        f.chop(1);
    return f + QLatin1Char('/') + name;
}

// The name key first, then the required folder, as the original read them.
QString DatabaseName(const QString& nameKey, const QString& defaultName)
{
    const QString name = GetMachineString(kConfig, nameKey, defaultName);
    const QString folder = GetMachineString(kConfig, QStringLiteral("Catalog Database Path"));
    return InFolder(folder, name);
}

bool HasFolder(const QString& name)
{
    // Both separators count on every platform. GetJobsDatabaseName uses this to recognise a path,
    // DeleteFiles to refuse a pattern that leaves its folder.
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
}

// '*' any run, '?' one character; case-blind.
bool WildMatch(const QString& pattern, const QString& name)
{
    // star is the place of the last '*' in the pattern, mark the place in the name up to which it
    // has swallowed characters. On a mismatch the '*' takes one more and matching resumes behind
    // it. With "*.ab" and "x.a.ab" the first ".a" fails at the second dot, mark moves on to 3, and
    // ".ab" then matches to the end.
    int p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?')
                                   || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            mark = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, so "a*" takes "a".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// The password is read and written only with the mutex held.
struct PasswordCache {
    QMutex mutex;
    QString password;
};

PasswordCache& Password()
{
    static PasswordCache c;
    return c;
}

} // namespace

QString GetCatalogDatabaseName()
{
    return DatabaseName(QStringLiteral("Catalog Database Name"), QStringLiteral("RiduVez.kdb"));
}

namespace {

const QString kServerPrefix = QStringLiteral("server:");

struct SRoleNames {
    const char* role;
    const char* nameKey;
    const char* defaultName;
};
// The order is fixed: the functions for the jobs, production and invoice names pick their role by
// index 0, 1 and 2.
const SRoleNames kRoles[] = { { "jobs", "Jobs Database Name", "Jobs.mdb" },
                              { "prod", "Prod Database Name", "Prod.mdb" },
                              { "invoices", "Inv Database Name", "Invoices.mdb" } };

QString ServerName(const SRoleNames& r)
{
    return kServerPrefix + QLatin1String(r.role);
}

QString RoleFileName(const SRoleNames& r)
{
    return GetMachineString(kConfig, QLatin1String(r.nameKey), QLatin1String(r.defaultName));
}

} // namespace

bool IsDatabaseServerInUse()
{
    return GetMachineInt(QLatin1String(kDbServerSection), QStringLiteral("Use Server"), 0) != 0;
}

bool IsServerDatabaseName(const QString& name)
{
    return DbIsServerName(name);
}

QString DatabaseFileTitle(const QString& name)
{
    // Only a whole role name matches. An unknown role such as "server:other" falls through and,
    // having no folder, comes back unchanged.
    for (const SRoleNames& r : kRoles)
        if (name.compare(ServerName(r), Qt::CaseInsensitive) == 0)
            return RoleFileName(r);
    return QFileInfo(name).fileName();
}

bool DatabaseExists(const QString& name)
{
    if (name.trimmed().isEmpty())
        return false;
    if (!IsServerDatabaseName(name))
        return QFileInfo::exists(name);   // a named pipe too: opening it names it, as no database
    try {
        // The layer refuses a role whose schema is missing.
        CDbConnection db;
        db.Open(name, true);
        return true;
    } catch (const CDbException&) {
        return false;
    }
}

QStringList ServerRoleFileNames()
{
    QStringList names;
    for (const SRoleNames& r : kRoles)
        names << RoleFileName(r);
    return names;
}

QString GetJobsDatabaseName()
{
    if (IsDatabaseServerInUse())
        return ServerName(kRoles[0]);
    // Looked at only after the server test, so a server in use wins over the command-line name. A
    // bare "Test.mdb" is placed in the catalogue folder.
    if (!g_sJobsDatabaseName.isEmpty()) {
        if (HasFolder(g_sJobsDatabaseName))
            return g_sJobsDatabaseName;   // a full path from the command line stands as given
        return InFolder(GetMachineString(kConfig, QStringLiteral("Catalog Database Path")), g_sJobsDatabaseName);
    }
    return DatabaseName(QStringLiteral("Jobs Database Name"), QStringLiteral("Jobs.mdb"));
}

QString GetProdDatabaseName()
{
    if (IsDatabaseServerInUse())
        return ServerName(kRoles[1]);
    return DatabaseName(QStringLiteral("Prod Database Name"), QStringLiteral("Prod.mdb"));
}

QString GetInvoiceDatabaseName()
{
    if (IsDatabaseServerInUse())
        return ServerName(kRoles[2]);
    return DatabaseName(QStringLiteral("Inv Database Name"), QStringLiteral("Invoices.mdb"));
}

void OpenDatabaseToRead(CDbConnection& db, const QString& name)
{
    try {
        db.Open(name, true);
    } catch (const CDbException& e) {
        // Only the ReadOnly code earns a second try. Other errors go to the caller, as does an
        // error of the second opening.
        if (e.Code() != CDbException::ReadOnly)
            throw;
        db.Open(name);
    }
}

QString UnreadableDatabase(const QString& name)
{
    // A link that leads round in a loop or to nothing stands there: it is no missing file.
    if (name.isEmpty() || IsServerDatabaseName(name) || !NamePresent(name))
        return QString();
    try {
        CDbConnection db;
        OpenDatabaseToRead(db, name);
        // The answer is not used: a database without that table still counts as readable, and only
        // an exception makes it unreadable.
        db.TableExists(QStringLiteral("Jobs"));   // reads the file's first page
    } catch (const CDbException& e) {
        return FormatStr(60983, QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()), e.Text());
    }
    return QString();
}

QString MakeLangField(const QString& base, const QString& lang)
{
    return base + QLatin1Char('_') + (lang.isEmpty() ? g_sCatalogLang : lang);
}

namespace {

// One line of a choice list: the id, a tab, the text. False for lines of another form.
bool ParseChoiceLine(QString line, int* id, QString* text)
{
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const int tab = line.indexOf(QLatin1Char('\t'));
    // A line without a tab, or with nothing before it, has no id.
    if (tab <= 0)
        return false;
    bool ok = false;
    *id = line.left(tab).trimmed().toInt(&ok);
    *text = line.mid(tab + 1);
    // id and text have been written even when this is false, so callers test the result first. The
    // whole id must be a number: "12a" is refused here, while FillChoiceText reads it as 12.
    return ok;
}

}

QString ResolveChoice(const QString& list, int id)
{
    if (id < 0)
        return QStringLiteral("?");
    int lineId = 0;
    QString choice;
    // Lines of another form are skipped, not taken as the end of the list. Of two lines with the
    // same id the first wins.
    for (const QString& line : list.split(QLatin1Char('\n')))
        if (ParseChoiceLine(line, &lineId, &choice) && lineId == id)
            return choice;
    return QString();
}

int FindChoiceID(const QString& list, const QString& text)
{
    // Every choice begins with the empty text, so without this test the first one would be
    // returned.
    if (text.isEmpty())
        return -1;
    // Keeps the first choice that begins with the text while the loop goes on looking for an equal
    // one. "Oak" against 1 "Oak dark" and 2 "oak" gives 2; without the second line it gives 1.
    int prefixId = -1;
    int id = 0;
    QString choice;
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        if (!ParseChoiceLine(line, &id, &choice))
            continue;
        if (choice.compare(text, Qt::CaseInsensitive) == 0)
            return id;
        if (prefixId < 0 && choice.startsWith(text, Qt::CaseInsensitive))
            prefixId = id;
    }
    return prefixId;
}

int DeleteFiles(const QString& folder, const QString& pattern)
{
    // An empty folder has to stop here, because QDir takes an empty path as the current directory.
    if (folder.trimmed().isEmpty() || pattern.isEmpty() || HasFolder(pattern)
        || pattern.contains(QLatin1String("..")))
        return 0;
    QDir dir(folder);
    if (!dir.exists())
        return 0;
    int removed = 0;
    // The list is complete before the first removal. QDir::System is needed for links that lead to
    // nothing, which Qt otherwise leaves out on Unix.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (!WildMatch(pattern, fi.fileName()))
            continue;
        // A link goes as a link, whatever it points to; folders stay.
        if (!fi.isSymLink() && !fi.isFile())
            continue;
        // A file that cannot be removed is left out of the count and the loop goes on.
        if (QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

QString GetCatalogPassword()
{
    PasswordCache& cache = Password();
    // Held through all the tries, so a second thread waits and then finds the cached password
    // instead of opening the file as well.
    QMutexLocker lock(&cache.mutex);
    if (!cache.password.isEmpty())
        return cache.password;
    const QString file = g_sDatabaseName;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QString();
    QStringList candidates;
    candidates << GetMachineString(kConfig, QStringLiteral("Standard Password"), QStringLiteral("qmr27x"));
    candidates << GetMachineString(kConfig, QStringLiteral("Password"), QString()).split(QLatin1Char(','));
    for (const QString& raw : candidates) {
        // Blanks around the commas of the list do not count: "a, b" gives "a" and "b".
        const QString candidate = raw.trimmed();
        if (candidate.isEmpty())
            continue;
        try {
            CDbConnection db;
            // Opening the file is the test: a refused candidate throws and the loop takes the
            // next. The order of the list decides, with the standard password first.
            db.Open(file, true, QStringLiteral(";PWD=") + candidate);
            db.Close();
            cache.password = candidate;
            return candidate;
        } catch (const CDbException&) {
            // the next candidate; the text of the exception never holds the password
        }
    }
    // A failure is not cached, so the next call tries all candidates again.
    return QString();
}

void ResetCatalogPassword()
{
    PasswordCache& cache = Password();
    QMutexLocker lock(&cache.mutex);
    // The cache does not note which file its password belongs to. After g_sDatabaseName changes,
    // this call is what makes GetCatalogPassword try the candidates on the new file.
    cache.password.clear();
}
