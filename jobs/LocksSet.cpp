// Locks: atomic taking of a sheet, a count per sheet inside the program, and the queries.
#include "jobs/LocksSet.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/Workstation.h"
#include "platform/db/DbServer.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

namespace {

// How many sets of this program hold each (file, sheet).
QMutex g_countMutex;
QHash<QPair<QString, int>, int>& LockCounts()
{
    static QHash<QPair<QString, int>, int> counts;
    return counts;
}

int HolderCount(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(file, sheetId));
}

// The program's first holder of a sheet takes its claim, so that another running program of
// this workstation (which shares its id) cannot hold it too; false when one does.
bool AddHolder(const QString& file, int sheetId, const QString& claim)
{
    QMutexLocker lock(&g_countMutex);
    int& count = LockCounts()[qMakePair(file, sheetId)];
    if (count == 0 && !TakeProcessClaim(claim)) {
        LockCounts().remove(qMakePair(file, sheetId));
        return false;
    }
    ++count;
    return true;
}

// The holders left after one let go.
int RemoveHolder(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    auto it = LockCounts().find(qMakePair(file, sheetId));
    if (it == LockCounts().end())
        return 0;
    if (--it.value() > 0)
        return it.value();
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
    if (RemoveHolder(FileKey(), sheetId) == 0)
        ReleaseProcessClaim(ClaimKey(sheetId));
}

bool CLocksSet::IsLockedElsewhere(int sheetId)
{
    if (IsLockingOff())
        return false;
    try {
        const QVariant n = Database()->SelectValue(
            QStringLiteral("SELECT count(*) FROM Locks WHERE SheetID = ? AND HWID <> ?"), {sheetId, WorkstationText()});
        // Else perhaps another running program of this workstation.
        return n.toLongLong() > 0 || IsClaimedByAnotherProcess(ClaimKey(sheetId));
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
        if (!m_held.contains(sheetId)) {
            if (!AddHolder(FileKey(), sheetId, ClaimKey(sheetId)))
                return false;   // another running program of this workstation has the sheet
            added = true;
        }
        CDbConnection* db = Database();
        const QString me = WorkstationText();
        QString owner;
        {
            CDbTransaction trans(*db);
            db->Execute(QStringLiteral("INSERT INTO Locks (HWID, \"User\", SheetID) VALUES (?, ?, ?) "
                                       "ON CONFLICT (SheetID) DO NOTHING"),
                        {me, GetLoginName(), sheetId});
            owner = db->SelectValue(QStringLiteral("SELECT HWID FROM Locks WHERE SheetID = ?"), {sheetId}).toString();
            trans.Commit();
        }
        // A row of this workstation that no running program of it claims was left by one that
        // ended without letting go: the claim just taken makes it this program's.
        if (owner.compare(me, Qt::CaseInsensitive) != 0) {
            if (added)
                GiveBack(sheetId);
            return false;
        }
        m_held.insert(sheetId);
        {
            QMutexLocker lock(&g_countMutex);
            ReportedFailures().remove(qMakePair(FileKey(), sheetId));
        }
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
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ?"),
                                {sheetId, WorkstationText()});
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // Only once the row is gone may another program of this workstation take the sheet.
    ReleaseProcessClaim(ClaimKey(sheetId));
}

void CLocksSet::UnlockAll()
{
    if (IsLockingOff())
        return;
    QString taken;
    try {
        const CDbRows rows =
            Database()->Select(QStringLiteral("SELECT SheetID FROM Locks WHERE HWID = ?"), {WorkstationText()});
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
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ?"),
                                {sheetId, WorkstationText()});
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
        const QVariant n =
            Database()->SelectValue(QStringLiteral("SELECT count(*) ") + join + QStringLiteral("<> ?"), {jobId, WorkstationText()});
        if (n.toLongLong() > 0)
            return true;
        // Sheets of the job that another running program of this workstation holds.
        const CDbRows own =
            Database()->Select(QStringLiteral("SELECT Locks.SheetID ") + join + QStringLiteral("= ?"), {jobId, WorkstationText()});
        for (const QVariantList& row : own.rows)
            if (IsClaimedByAnotherProcess(ClaimKey(row.value(0).toInt())))
                return true;
        return false;
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return true;
    }
}
