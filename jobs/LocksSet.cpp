// Locks: atomic taking of a sheet, a count per sheet inside the program, and the queries.
#include "jobs/LocksSet.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Settings.h"
#include "platform/Workstation.h"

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

void AddHolder(const QString& file, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    ++LockCounts()[qMakePair(file, sheetId)];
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
        const QString name = Database()->GetName();
        const QString canonical = QFileInfo(name).canonicalFilePath();
        m_sFileKey = canonical.isEmpty() ? QFileInfo(name).absoluteFilePath() : canonical;
    }
    return m_sFileKey;
}

bool CLocksSet::IsLockedElsewhere(int sheetId)
{
    if (IsLockingOff())
        return false;
    try {
        const QVariant n = Database()->SelectValue(
            QStringLiteral("SELECT count(*) FROM Locks WHERE SheetID = ? AND HWID <> ?"), {sheetId, WorkstationText()});
        return n.toLongLong() > 0;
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
    try {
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
        if (owner.compare(me, Qt::CaseInsensitive) != 0)
            return false;
        if (!m_held.contains(sheetId)) {
            m_held.insert(sheetId);
            AddHolder(FileKey(), sheetId);
        }
        return true;
    } catch (const CDbException&) {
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
        if (IsLockingOff())
            return;
        Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ?"), {sheetId, WorkstationText()});
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

void CLocksSet::UnlockAll()
{
    if (IsLockingOff())
        return;
    try {
        Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE HWID = ?"), {WorkstationText()});
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

bool CLocksSet::IsJobLocked(int jobId)
{
    if (IsLockingOff())
        return false;
    try {
        const QVariant n = Database()->SelectValue(
            QStringLiteral("SELECT count(*) FROM Jobs INNER JOIN Sheets ON Jobs.JobID = Sheets.JobID "
                           "INNER JOIN Locks ON Locks.SheetID = Sheets.SheetID "
                           "WHERE Sheets.JobID = ? AND Locks.HWID <> ?"),
            {jobId, WorkstationText()});
        return n.toLongLong() > 0;
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return true;
    }
}
