// Compacting and backing up the database files (and backing up the databases on the server), and
// the renaming of old database names.
//
// A compaction never renames the live file (other connections keep writing into the file they
// opened): the database is first copied compacted into a temporary file of its folder, the
// copies are rotated ("Backup2_" goes, "Backup_" becomes "Backup2_", the new copy "Backup_"),
// and then the live file is compacted in place, which SQLite does atomically. A failure before
// the rotation changes nothing; a failed compaction in place leaves the file as it was.
#include "app/KestrinApp.h"
#include "catedit/CatalogBar.h"
#include "host/DatabaseNames.h"
#include "host/HostHelpers.h"
#include "app/MainFrame.h"
#include "catalog/Catalog.h"
#include "catalog/DbCopy.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// One statement on a connection of its own to the file; false with the engine's text.
bool ExecOnFile(const QString& path, const QString& sql, const QVariantList& values, QString* error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    bool ok = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < values.size(); ++i) {
        const QByteArray v = values[i].toString().toUtf8();
        ok = sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    if (ok) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        ok = rc == SQLITE_DONE;
    }
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return ok;
}

bool FileFailed(const QString& path, const QString& reason)
{
    Ask(FormatStr(1026, QDir::toNativeSeparators(path), reason) + QStringLiteral("\n\n") + _str(1027), 1028,
        MB_OK | MB_ICONWARNING);
    return false;
}

bool DatabaseFailed(const QString& engineText)
{
    Ask(FormatStr(1029, engineText) + QStringLiteral("\n\n") + _str(1027), 1030, MB_OK | MB_ICONWARNING);
    return false;
}

// A name beside `backup` for the new copy, which the database engine then makes by its name;
// what a kill leaves of it a later start removes.
bool StageCopy(CSafeFile& copy, QString& path)
{
    QString why;
    if (!copy.Open(why))
        return FileFailed(copy.Target(), why);
    path = copy.NewFilePath();
    return true;
}

// The new copy becomes `backup`; the previous one becomes `backup2`. Each step renames over its
// target, never removes it first, so a kill at any point leaves both copies there (old or new):
// the previous copy is linked under a temporary name and renamed over `backup2`, then the new copy
// (flushed) is renamed over `backup`. False (after the message) when a step fails; the new copy is
// then removed.
bool RotateIntoBackup(CSafeFile& copy, const QString& backup2)
{
    const QString backup = copy.Target();
    QString why;
    if (QFileInfo::exists(backup)) {
        CSafeFile previous(backup2);
        if (!previous.Open(why)) {
            copy.Discard();
            return FileFailed(backup2, why);
        }
        const QString linked = previous.NewFilePath();
        // On a file system without hard links the previous copy moves: Backup_ is missing until
        // the new copy comes, the next step.
        if (::link(QFile::encodeName(backup).constData(), QFile::encodeName(linked).constData()) != 0
            && !QFile::rename(backup, linked)) {
            previous.Discard();
            copy.Discard();
            return FileFailed(backup, QStringLiteral("it cannot be renamed"));
        }
        if (!previous.Commit(why)) {
            copy.Discard();
            return FileFailed(backup2, why);
        }
    }
    if (!copy.Commit(why)) {
        copy.Discard();
        return FileFailed(backup, QStringLiteral("the copy cannot be renamed: ") + why);
    }
    return true;
}

// A database on the server is not compacted by the program (the server's own vacuum does that):
// its backup is a database file "Backup_<file name>" in the catalogue folder, proved by the
// checksums of every table.
bool BackupServerDatabase(QString& path)
{
    const QDir folder(GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path")));
    const QString name = DatabaseFileTitle(path);
    CSafeFile copy(folder.filePath(QStringLiteral("Backup_") + name));
    QString made;
    if (!StageCopy(copy, made))
        return false;
    try {
        CDbConnection source;
        source.Open(path, true);
        DbExportToFile(source, made, QString());
    } catch (const CDbException& e) {
        copy.Discard();
        return DatabaseFailed(e.Text());
    }
    if (!RotateIntoBackup(copy, folder.filePath(QStringLiteral("Backup2_") + name)))
        return false;
    path = copy.Target();
    return true;
}

} // namespace

bool CKestrinApp::CompactDBase(QString& path)
{
    if (IsServerDatabaseName(path))
        return BackupServerDatabase(path);
    const QFileInfo live(path);
    const QDir folder = live.absoluteDir();
    const QString name = live.fileName();
    if (!live.isFile())
        return FileFailed(path, QStringLiteral("the file does not exist"));

    CSafeFile copy(folder.filePath(QStringLiteral("Backup_") + name));
    QString made;
    if (!StageCopy(copy, made))
        return false;
    QString error;
    if (!ExecOnFile(live.absoluteFilePath(), QStringLiteral("VACUUM INTO ?"), { made }, &error)) {
        copy.Discard();
        return DatabaseFailed(error);
    }
    // The copies move on; the live file is not touched yet.
    if (!RotateIntoBackup(copy, folder.filePath(QStringLiteral("Backup2_") + name)))
        return false;
    if (!ExecOnFile(live.absoluteFilePath(), QStringLiteral("VACUUM"), {}, &error))
        return DatabaseFailed(error);
    path = copy.Target();
    return true;
}

void CKestrinApp::RenameKDBs()
{
    const QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"));
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const char* base : { "Jobs", "Prod" }) {
        const QString from = dir.filePath(QString::fromLatin1(base) + QStringLiteral(".kdb"));
        const QString to = dir.filePath(QString::fromLatin1(base) + QStringLiteral(".mdb"));
        // Never over an existing file; a failure is dropped.
        if (QFileInfo::exists(from) && !QFileInfo::exists(to))
            QFile::rename(from, to);
    }
}

void CKestrinApp::OnCatalogCompact()
{
    CWaitCursor wait;
    QString path = GetCatalogDatabaseName();
    GetCatalog().Close(true);
    if (m_pFrame && m_pFrame->CatalogBarWindow())
        m_pFrame->CatalogBarWindow()->ClearCatalog();
    const bool ok = CompactDBase(path);
    if (GetCatalog().Open(GetCatalogDatabaseName()) && m_pFrame && m_pFrame->CatalogBarWindow())
        m_pFrame->CatalogBarWindow()->FillCatalog();
    wait.Restore();
    if (ok)
        Ask(FormatStr(1024, QDir::toNativeSeparators(path)), 1025, MB_OK | MB_ICONINFORMATION);
}

void CKestrinApp::OnFileBackup()
{
    CWaitCursor wait;
    QString jobs = GetJobsDatabaseName();
    const bool jobsOK = g_bRemoteData || CompactDBase(jobs);
    GetCatalog().Close(true);
    if (m_pFrame && m_pFrame->CatalogBarWindow())
        m_pFrame->CatalogBarWindow()->ClearCatalog();
    QString prod = GetProdDatabaseName();
    const bool prodOK = jobsOK && CompactDBase(prod);
    bool invoiceOK = true;
    if (g_bInvoiceDB) {
        QString invoice = GetInvoiceDatabaseName();
        invoiceOK = jobsOK && prodOK && CompactDBase(invoice);
    }
    if (GetCatalog().Open(GetCatalogDatabaseName()) && m_pFrame && m_pFrame->CatalogBarWindow())
        m_pFrame->CatalogBarWindow()->FillCatalog();
    wait.Restore();
    if (jobsOK && prodOK && invoiceOK)
        Ask(FormatStr(1024, QDir::toNativeSeparators(jobs)), 1025, MB_OK | MB_ICONINFORMATION);
}
