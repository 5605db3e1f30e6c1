// Locks: atomic taking of a sheet, a count per sheet inside the program, the claims that tell a
// lock of a running program from one left behind, and the queries.
#include "jobs/LocksSet.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbServer.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QVector>
#include <functional>

namespace {

// The mark after the workstation text of a row whose holder holds the sheet's claim.
const QChar kClaimMark = QLatin1Char('+');

// The sets of this program that hold each (file, sheet), and whether the program holds the
// sheet's claim that every workstation sees.
struct CHolders {
    int count = 0;
    bool claimed = false;
    QString database;   // the name the sets opened, to look at the rows again
};

QMutex g_countMutex;
QHash<QPair<QString, int>, CHolders>& LockCounts()
{
    static QHash<QPair<QString, int>, CHolders> counts;
    return counts;
}

int HolderCount(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(file, sheetId)).count;
}

bool HolderClaimed(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(file, sheetId)).claimed;
}

// The program's first holder of a sheet takes its claims: the process claim, so that another
// running program of this workstation (which shares its id) cannot hold it too (false when one
// does), then the claim every workstation sees (`takeShared`).
bool AddHolder(const QString& file, int sheetId, const QString& database, const QString& claim,
               const std::function<EClaim()>& takeShared)
{
    QMutexLocker lock(&g_countMutex);
    CHolders& holders = LockCounts()[qMakePair(file, sheetId)];
    if (holders.count == 0) {
        const EClaim shared = TakeProcessClaim(claim) ? takeShared() : EClaim::Elsewhere;
        if (shared == EClaim::Elsewhere) {
            ReleaseProcessClaim(claim);
            LockCounts().remove(qMakePair(file, sheetId));
            return false;
        }
        holders.claimed = shared == EClaim::Held;
        holders.database = database;
    }
    ++holders.count;
    return true;
}

// The holders left after one let go.
int RemoveHolder(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    auto it = LockCounts().find(qMakePair(file, sheetId));
    if (it == LockCounts().end())
        return 0;
    if (--it.value().count > 0)
        return it.value().count;
    LockCounts().erase(it);
    return 0;
}

// The failure last reported for each (file, sheet) whose lock could not be written, until a lock
// of it is written again: the user hears it once per sheet, whichever set meets it.
QHash<QPair<QString, int>, QString>& ReportedFailures()
{
    static QHash<QPair<QString, int>, QString> reported;
    return reported;
}

// The files whose claims could not be told, said once per run.
QSet<QString>& UnknownClaims()
{
    static QSet<QString> files;
    return files;
}

QString ClaimedText()
{
    return CLocksSet::WorkstationText() + kClaimMark;
}

// A row of this workstation, with or without the mark.
bool IsOwnText(const QString& hwid)
{
    return hwid.compare(CLocksSet::WorkstationText(), Qt::CaseInsensitive) == 0
           || hwid.compare(ClaimedText(), Qt::CaseInsensitive) == 0;
}

// The claims of the sheets of a server role: a space of its own on the shop's database.
QString ServerSpace(const QString& name)
{
    return QStringLiteral("Locks ") + DbServerRole(name);
}

QString SheetTitle(CDbConnection& db, int sheetId)
{
    const QString title = db.SelectValue(QStringLiteral("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?"), {sheetId}).toString();
    return title.isEmpty() ? QString::number(sheetId) : title;
}

// The server connection of the claims was made again and took them again: a sheet of this
// program whose row another workstation took over meanwhile is no longer this program's.
void CheckHeldAfterReconnect()
{
    QMap<QString, QVector<int>> sheets;   // by database name
    {
        QMutexLocker lock(&g_countMutex);
        for (auto it = LockCounts().constBegin(); it != LockCounts().constEnd(); ++it)
            if (it.value().claimed && IsServerDatabaseName(it.value().database))
                sheets[it.value().database].append(it.key().second);
    }
    for (auto it = sheets.constBegin(); it != sheets.constEnd(); ++it) {
        try {
            CDbConnection db;
            db.Open(it.key());
            for (int sheetId : it.value()) {
                const QString hwid =
                    db.SelectValue(QStringLiteral("SELECT HWID FROM Locks WHERE SheetID = ?"), {sheetId}).toString();
                if (IsOwnText(hwid))
                    continue;
                // The claim no longer speaks for a row of this program: it goes, and the user
                // hears that the sheet must be shown again.
                {
                    QMutexLocker lock(&g_countMutex);
                    for (auto h = LockCounts().begin(); h != LockCounts().end(); ++h)
                        if (h.key().second == sheetId && h.value().database == it.key())
                            h.value().claimed = false;
                }
                DbServerReleaseClaim(ServerSpace(it.key()), sheetId);
                ReportError(FormatStr(61001, SheetTitle(db, sheetId)));
            }
        } catch (const CDbException& e) {
            ReportError(e.Text());
        }
    }
}

} // namespace

CLocksSet::CLocksSet(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset)
{
    BindColumn(QStringLiteral("HWID"), &m_HWID);
    BindColumn(QStringLiteral("User"), &m_User);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
}

CLocksSet::~CLocksSet()
{
    const QSet<int> held = m_held;
    for (int sheetId : held) {
        try {
            Unlock(sheetId);
        } catch (...) {
            // Nothing may leave a destructor; Unlock reports its own errors, a lock left goes at start.
        }
    }
}

bool CLocksSet::IsLockingOff()
{
    return GetMachineInt(QStringLiteral("Config"), QStringLiteral("Use Locking"), 1) == 0;
}

QString CLocksSet::WorkstationText()
{
    if (g_nHardwareID == 0)
        g_nHardwareID = GetWorkstationID();
    return QString::number(g_nHardwareID, 16);
}

QString CLocksSet::FileKey()
{
    if (m_sFileKey.isEmpty()) {
        // A file is its real path; a server role is the role on the server database the
        // settings name, wherever the program runs.
        const QString name = Database()->GetName();
        if (IsServerDatabaseName(name)) {
            const CDbServerSettings server = DbServerSettings();
            m_sFileKey = QStringList{name, server.service, server.host, QString::number(server.port), server.database}
                             .join(QChar(0x1F));
        } else {
            const QString canonical = QFileInfo(name).canonicalFilePath();
            m_sFileKey = canonical.isEmpty() ? QFileInfo(name).absoluteFilePath() : canonical;
        }
    }
    return m_sFileKey;
}

QString CLocksSet::ClaimKey(int sheetId)
{
    return FileKey() + QLatin1Char('\n') + WorkstationText() + QLatin1Char('\n') + QString::number(sheetId);
}

void CLocksSet::GiveBack(int sheetId)
{
    if (RemoveHolder(FileKey(), sheetId) == 0) {
        ReleaseSheetClaim(sheetId);
        ReleaseProcessClaim(ClaimKey(sheetId));
    }
}

// On files the claims live beside the jobs file, where every workstation opens it, keyed by the
// file's name (the folder's path differs from one machine to the next).
EClaim CLocksSet::TakeSheetClaim(int sheetId, QString* why)
{
    const QString name = Database()->GetName();
    if (IsServerDatabaseName(name)) {
        static const bool handled = (DbServerSetClaimsRetakenHandler(&CheckHeldAfterReconnect), true);
        Q_UNUSED(handled);
        return DbServerTakeClaim(ServerSpace(name), sheetId, why);
    }
    const QFileInfo file(FileKey());
    return TakeSharedClaim(file.absolutePath(), file.fileName() + QLatin1Char('\n') + QString::number(sheetId), why);
}

void CLocksSet::ReleaseSheetClaim(int sheetId)
{
    const QString name = Database()->GetName();
    if (IsServerDatabaseName(name)) {
        DbServerReleaseClaim(ServerSpace(name), sheetId);
        return;
    }
    const QFileInfo file(FileKey());
    ReleaseSharedClaim(file.absolutePath(), file.fileName() + QLatin1Char('\n') + QString::number(sheetId));
}

bool CLocksSet::IsLeftBehind(const QString& hwid, int sheetId, bool confirm)
{
    if (!hwid.endsWith(kClaimMark))
        return false;   // no claim stands behind it that could be looked at
    const QString name = Database()->GetName();
    QString why;
    EClaim claim;
    if (IsServerDatabaseName(name)) {
        claim = DbServerClaimOfOthers(ServerSpace(name), sheetId, confirm, &why);
    } else {
        // A file's claims go only with their process.
        const QFileInfo file(FileKey());
        claim = SharedClaimOfOthers(file.absolutePath(), file.fileName() + QLatin1Char('\n') + QString::number(sheetId), &why);
    }
    if (claim == EClaim::Unknown)
        ClaimsUnknown(why);
    return claim == EClaim::Free;
}

void CLocksSet::ClaimsUnknown(const QString& why)
{
    if (why.isEmpty())
        return;
    {
        QMutexLocker lock(&g_countMutex);
        if (UnknownClaims().contains(FileKey()))
            return;
        UnknownClaims().insert(FileKey());
    }
    ReportError(FormatStr(61002, why));
}

bool CLocksSet::IsLockedElsewhere(int sheetId)
{
    if (IsLockingOff())
        return false;
    try {
        const QVariant hwid =
            Database()->SelectValue(QStringLiteral("SELECT HWID FROM Locks WHERE SheetID = ? AND HWID NOT IN (?, ?)"),
                                    {sheetId, WorkstationText(), ClaimedText()});
        if (!hwid.isNull())
            return !IsLeftBehind(hwid.toString(), sheetId, false);
        // Else perhaps another running program of this workstation.
        return IsClaimedByAnotherProcess(ClaimKey(sheetId));
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return true;
    }
}

QString CLocksSet::WhoLocked(int sheetId)
{
    if (IsLockingOff())
        return QString();
    try {
        return Database()->SelectValue(QStringLiteral("SELECT \"User\" FROM Locks WHERE SheetID = ?"), {sheetId}).toString();
    } catch (const CDbException&) {
        return QString();
    }
}

bool CLocksSet::Lock(int sheetId)
{
    if (IsLockingOff())
        return true;
    bool added = false;
    try {
        CDbConnection* db = Database();
        if (!m_held.contains(sheetId)) {
            QString why;
            const bool got = AddHolder(FileKey(), sheetId, db->GetName(), ClaimKey(sheetId),
                                       [&] { return TakeSheetClaim(sheetId, &why); });
            ClaimsUnknown(why);
            if (!got)
                return false;   // another running program of this workstation has the sheet
            added = true;
        }
        // The row says whether a claim of this program stands behind it.
        const bool claimed = HolderClaimed(FileKey(), sheetId);
        const QString mine = claimed ? ClaimedText() : WorkstationText();
        const QString insert = QStringLiteral("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES (?, ?, ?) "
                                              "ON CONFLICT (SheetID) DO NOTHING");
        const QString select = QStringLiteral("SELECT HWID, \"User\" FROM Locks WHERE SheetID = ?");
        CDbRows owner;
        bool ours = false;
        {
            CDbTransaction trans(*db);
            db->Execute(insert, {mine, GetLoginName(), sheetId});
            owner = db->Select(select, {sheetId});
            const QString hwid = owner.Value(0, 0).toString();
            if (IsOwnText(hwid)) {
                // A row of this workstation that no running program of it claims was left by one
                // that ended without letting go: the claim just taken makes it this program's.
                ours = true;
                if (hwid != mine)
                    db->Execute(QStringLiteral("UPDATE Locks SET HWID = ? WHERE SheetID = ?"), {mine, sheetId});
            }
            trans.Commit();
        }
        // Another workstation's program that ended without letting go: its lock is taken over,
        // unless another program was quicker. The look at its claim may wait, so no transaction
        // is open meanwhile.
        QString title;
        const QString before = owner.Value(0, 0).toString();
        if (!ours && claimed && IsLeftBehind(before, sheetId, true)) {
            CDbTransaction trans(*db);
            db->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ?"), {sheetId, before});
            const bool gone = db->GetRecordsAffected() == 1;
            db->Execute(insert, {mine, GetLoginName(), sheetId});
            ours = IsOwnText(db->SelectValue(select, {sheetId}).toString());
            if (ours && gone)
                title = SheetTitle(*db, sheetId);
            trans.Commit();
        }
        if (!ours) {
            if (added)
                GiveBack(sheetId);
            return false;
        }
        m_held.insert(sheetId);
        {
            QMutexLocker lock(&g_countMutex);
            ReportedFailures().remove(qMakePair(FileKey(), sheetId));
        }
        if (!title.isEmpty())
            ReportError(FormatStr(61000, title, owner.Value(0, 1).toString(), before.chopped(1)));
        return true;
    } catch (const CDbException& e) {
        if (added)
            GiveBack(sheetId);
        // The sheet is read-only here: the user hears why, once for the sheet (again only when
        // the reason changes or a lock of it was written in between).
        const QString text = FormatStr(60849, e.Text());
        bool report = false;
        {
            QMutexLocker lock(&g_countMutex);
            QString& last = ReportedFailures()[qMakePair(FileKey(), sheetId)];
            report = last != text;
            last = text;
        }
        if (report)
            ReportError(text);
        return false;
    }
}

void CLocksSet::Unlock(int sheetId)
{
    if (!m_held.contains(sheetId))
        return;   // only what this set took
    m_held.remove(sheetId);
    try {
        if (RemoveHolder(FileKey(), sheetId) > 0)
            return;   // another set of this program still stands on the sheet
        if (!IsLockingOff())
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID IN (?, ?)"),
                                {sheetId, WorkstationText(), ClaimedText()});
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // Only once the row is gone may another program take the sheet.
    ReleaseSheetClaim(sheetId);
    ReleaseProcessClaim(ClaimKey(sheetId));
}

void CLocksSet::UnlockAll()
{
    if (IsLockingOff())
        return;
    QString taken;
    try {
        const CDbRows rows = Database()->Select(QStringLiteral("SELECT SheetID FROM Locks WHERE HWID IN (?, ?)"),
                                                {WorkstationText(), ClaimedText()});
        for (const QVariantList& row : rows.rows) {
            const int sheetId = row.value(0).toInt();
            // A row that another running program of this workstation holds stays; one left by
            // a program that ended goes. The claim is held while the row goes, so that no
            // program takes the sheet in between.
            const bool ours = HolderCount(FileKey(), sheetId) > 0;
            if (!ours) {
                if (!TakeProcessClaim(ClaimKey(sheetId)))
                    continue;
                taken = ClaimKey(sheetId);
            }
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID IN (?, ?)"),
                                {sheetId, WorkstationText(), ClaimedText()});
            if (!taken.isEmpty())
                ReleaseProcessClaim(taken);
            taken.clear();
        }
    } catch (const CDbException& e) {
        if (!taken.isEmpty())
            ReleaseProcessClaim(taken);
        ReportError(e.Text());
    }
}

bool CLocksSet::IsJobLocked(int jobId)
{
    if (IsLockingOff())
        return false;
    try {
        const QString join = QStringLiteral("FROM Jobs INNER JOIN Sheets ON Jobs.JobID = Sheets.JobID "
                                            "INNER JOIN Locks ON Locks.SheetID = Sheets.SheetID "
                                            "WHERE Sheets.JobID = ? AND Locks.HWID ");
        const QVariantList values = {jobId, WorkstationText(), ClaimedText()};
        // Sheets of the job that another workstation holds, unless its program ended.
        const CDbRows others = Database()->Select(
            QStringLiteral("SELECT Locks.SheetID, Locks.HWID ") + join + QStringLiteral("NOT IN (?, ?)"), values);
        for (const QVariantList& row : others.rows)
            if (!IsLeftBehind(row.value(1).toString(), row.value(0).toInt(), false))
                return true;
        // Sheets of the job that another running program of this workstation holds.
        const CDbRows own =
            Database()->Select(QStringLiteral("SELECT Locks.SheetID ") + join + QStringLiteral("IN (?, ?)"), values);
        for (const QVariantList& row : own.rows)
            if (IsClaimedByAnotherProcess(ClaimKey(row.value(0).toInt())))
                return true;
        return false;
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return true;
    }
}
