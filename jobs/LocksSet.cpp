// Locks: atomic taking of a sheet, a count per sheet inside the program, the claims that tell a
// lock of a running program from one left behind, the takeover, and the check of every write.
#include "jobs/LocksSet.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbClaims.h"
#include "platform/db/DbLockWait.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QVector>
#include <algorithm>
#include <functional>

namespace {

// The mark after the workstation text of a row whose holder holds the sheet's claim.
const QChar kClaimMark = QLatin1Char('+');

// The sets of this program that hold each (database, sheet), and what stands behind them.
struct CLockHolders {
    int count = 0;
    bool claimed = false;   // the program holds the sheet's claim, and the row says so
    bool lost = false;      // another workstation took the sheet over: nothing more of it is written here
    bool told = false;      // the user heard of the loss
    QString database;       // the name the sets opened, to look at the rows again
    QString nowUser, nowHwid;   // who held the sheet when the loss was found ("" nobody)
};
using CLockKey = QPair<QString, int>;

QMutex g_countMutex;
QHash<CLockKey, CLockHolders>& LockCounts()
{
    static QHash<CLockKey, CLockHolders> counts;
    return counts;
}

// What the claims of a database were when its rows were last looked at.
struct CLockPlace {
    quint64 epoch = 0;
    bool stood = true;
};
QHash<QString, CLockPlace>& LockPlaces()
{
    static QHash<QString, CLockPlace> places;
    return places;
}

std::function<void(const QString&, int)>& LostHandler()
{
    static std::function<void(const QString&, int)> handler;
    return handler;
}

int HolderCount(const QString& where, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(where, sheetId)).count;
}

bool HolderClaimed(const QString& where, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(where, sheetId)).claimed;
}

// The program's first holder of a sheet takes its claims: the process claim, so that another
// running program of this workstation (which shares its id) cannot hold it too (false when one
// does), then the claim every workstation sees (`takeShared`).
bool AddHolder(const QString& where, int sheetId, const QString& database, const QString& claim,
               const std::function<EClaim()>& takeShared)
{
    QMutexLocker lock(&g_countMutex);
    CLockHolders& holders = LockCounts()[qMakePair(where, sheetId)];
    if (holders.count == 0) {
        const EClaim shared = TakeProcessClaim(claim) ? takeShared() : EClaim::Elsewhere;
        if (shared == EClaim::Elsewhere) {
            ReleaseProcessClaim(claim);
            LockCounts().remove(qMakePair(where, sheetId));
            return false;
        }
        holders = CLockHolders();
        holders.claimed = shared == EClaim::Held;
        holders.database = database;
    }
    ++holders.count;
    return true;
}

// The holders left after one let go.
int RemoveHolder(const QString& where, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    auto it = LockCounts().find(qMakePair(where, sheetId));
    if (it == LockCounts().end())
        return 0;
    if (--it.value().count > 0)
        return it.value().count;
    LockCounts().erase(it);
    return 0;
}

// The failure last reported for each (database, sheet) whose lock could not be written, until a
// lock of it is written again: the user hears it once per sheet, whichever set meets it.
QHash<CLockKey, QString>& ReportedFailures()
{
    static QHash<CLockKey, QString> reported;
    return reported;
}

// The program's lock rows it let go of and could not delete, until a release deletes them.
QHash<CLockKey, CLocksSet::CLockLeft>& LeftRows()
{
    static QHash<CLockKey, CLocksSet::CLockLeft> left;
    return left;
}

void RowDeleted(const QString& where, int sheetId)
{
    QMutexLocker lock(&g_countMutex);
    LeftRows().remove(qMakePair(where, sheetId));
}

// The databases whose claims could not be told, said once until they stand again.
QSet<QString>& UnknownClaims()
{
    static QSet<QString> places;
    return places;
}

// The error pane's cause of a database's 61002.
QString UnknownClaimsCause(const QString& where)
{
    return QStringLiteral("61002 ") + where;
}

void SayClaimsUnknown(const QString& where, const QString& why)
{
    if (why.isEmpty())
        return;
    {
        QMutexLocker lock(&g_countMutex);
        if (UnknownClaims().contains(where))
            return;
        UnknownClaims().insert(where);
    }
    // No command of the user's caused it, and the program's own work (the sheet's progress, a
    // row left) would clear a plain error before anyone could read it: it stays while it holds.
    ReportNotice(FormatStr(61002, why), UnknownClaimsCause(where));
}

// The claims of the database stand again: what 61002 said holds no longer.
void SayClaimsKnown(const QString& where)
{
    {
        QMutexLocker lock(&g_countMutex);
        if (!UnknownClaims().remove(where))
            return;
    }
    WithdrawError(UnknownClaimsCause(where));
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

QString SheetTitle(CDbConnection& db, int sheetId)
{
    const QString title = db.SelectValue(QStringLiteral("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?"), {sheetId}).toString();
    return title.isEmpty() ? QString::number(sheetId) : title;
}

// The sheet is another workstation's now (`row`: its lock row, empty when there is none): nothing
// more of it is written here, and its claim speaks for nothing.
void MarkLost(const QString& where, const QString& database, int sheetId, const CDbRows& row)
{
    bool release = false;
    {
        QMutexLocker lock(&g_countMutex);
        CLockHolders& holders = LockCounts()[qMakePair(where, sheetId)];
        if (holders.lost)
            return;
        holders.lost = true;
        holders.told = false;
        release = holders.claimed;
        holders.claimed = false;
        if (holders.database.isEmpty())
            holders.database = database;
        holders.nowHwid = row.IsEmpty() ? QString() : row.Value(0, 0).toString();
        holders.nowUser = row.IsEmpty() ? QString() : row.Value(0, 1).toString();
    }
    if (release)
        DbClaimsOf(database).Release(sheetId);
}

// The program's rows of a database looked at again after its claims were lost or taken again
// (`stands`: they stand now): each row says whether its claim stands, a claim not held yet is
// taken where it can be, and a sheet another workstation holds now is lost. False when the rows
// cannot be read (the next write meets that and says it).
bool LookAtRows(const QString& database, const QString& where, CClaims& claims, bool stands, CDbConnection* given)
{
    QVector<QPair<int, bool>> sheets;   // held and not lost, with the claim they hold
    {
        QMutexLocker lock(&g_countMutex);
        for (auto it = LockCounts().constBegin(); it != LockCounts().constEnd(); ++it)
            if (it.key().first == where && it.value().count > 0 && !it.value().lost)
                sheets.append(qMakePair(it.key().second, it.value().claimed));
    }
    if (sheets.isEmpty())
        return true;
    try {
        CDbConnection own;
        if (!given)
            own.Open(database);
        CDbConnection& db = given ? *given : own;
        for (const auto& [sheetId, was] : sheets) {
            const bool claimed = stands && (was || claims.Take(sheetId, nullptr) == EClaim::Held);
            const QString mine = claimed ? ClaimedText() : CLocksSet::WorkstationText();
            CDbTransaction trans(db);
            const CDbRows row = db.Select(QStringLiteral("SELECT HWID, \"User\" FROM Locks WHERE SheetID = ?"), {sheetId});
            const QString hwid = row.Value(0, 0).toString();
            if (!row.IsEmpty() && IsOwnText(hwid)) {
                // Only the row as it was read: a takeover in between is met by the next write.
                if (hwid != mine)
                    db.Execute(QStringLiteral("UPDATE Locks SET HWID = ? WHERE SheetID = ? AND HWID = ?"), {mine, sheetId, hwid});
                trans.Commit();
                QMutexLocker lock(&g_countMutex);
                LockCounts()[qMakePair(where, sheetId)].claimed = claimed;
            } else {
                trans.Commit();
                {
                    QMutexLocker lock(&g_countMutex);
                    LockCounts()[qMakePair(where, sheetId)].claimed = claimed;
                }
                MarkLost(where, database, sheetId, row);
            }
        }
        return true;
    } catch (const CDbException&) {
        // The database cannot be reached now: the write that follows meets the same and reports
        // it; the rows are looked at again before the next one.
        return false;
    }
}

// Before a write to `database` (or when its claims changed by themselves): the claims stand, or
// the rows say they do not; when anything changed since the rows were last looked at, they are
// looked at again.
void LookAgain(const QString& database, CDbConnection* given)
{
    CClaims& claims = DbClaimsOf(database);
    const QString where = claims.Where();
    bool any = false, unclaimed = false;
    {
        QMutexLocker lock(&g_countMutex);
        for (auto it = LockCounts().constBegin(); it != LockCounts().constEnd(); ++it)
            if (it.key().first == where && it.value().count > 0 && !it.value().lost) {
                any = true;
                unclaimed = unclaimed || !it.value().claimed;
            }
    }
    if (!any)
        return;
    QString why;
    bool unreachable = false;
    const bool stands = claims.Stand(&why, &unreachable);
    const quint64 epoch = claims.Epoch();
    {
        QMutexLocker lock(&g_countMutex);
        const auto it = LockPlaces().constFind(where);
        // A claim not taken yet is taken as soon as the claims stand; otherwise the rows are
        // looked at when the claims changed since the last look (at first, when they do not stand).
        const bool changed = it == LockPlaces().constEnd() ? !stands
                                                           : it.value().epoch != epoch || it.value().stood != stands;
        if (!changed && !(stands && unclaimed)) {
            LockPlaces().insert(where, {epoch, stands});
            return;
        }
    }
    // Where nothing answers, the rows cannot be reached either: the write meets that itself.
    if (unreachable || !LookAtRows(database, where, claims, stands, given))
        return;
    {
        QMutexLocker lock(&g_countMutex);
        LockPlaces().insert(where, {epoch, stands});
    }
    // The rows stand without a claim now: the user hears why, once, until the claims stand again.
    if (!stands)
        SayClaimsUnknown(where, why);
    else
        SayClaimsKnown(where);
    CLocksSet::TellLost();
}

// The claims changed by themselves (the server's watch): every database with held sheets.
void LookAgainEverywhere()
{
    QSet<QString> databases;
    {
        QMutexLocker lock(&g_countMutex);
        for (auto it = LockCounts().constBegin(); it != LockCounts().constEnd(); ++it)
            if (it.value().count > 0 && !it.value().lost)
                databases.insert(it.value().database);
    }
    for (const QString& database : databases)
        LookAgain(database, nullptr);
}

} // namespace

CLocksSet::CLocksSet(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset)
{
    BindColumn(QStringLiteral("HWID"), &m_HWID);
    BindColumn(QStringLiteral("User"), &m_User);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    static const bool handled = (DbSetClaimsChangedHandler(&LookAgainEverywhere), true);
    Q_UNUSED(handled);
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

CClaims& CLocksSet::Claims()
{
    return DbClaimsOf(Database()->GetName());
}

QString CLocksSet::Where()
{
    if (m_sWhere.isEmpty())
        m_sWhere = Claims().Where();
    return m_sWhere;
}

QString CLocksSet::ClaimKey(int sheetId)
{
    return Where() + QLatin1Char('\n') + WorkstationText() + QLatin1Char('\n') + QString::number(sheetId);
}

void CLocksSet::GiveBack(int sheetId)
{
    if (RemoveHolder(Where(), sheetId) == 0) {
        Claims().Release(sheetId);
        ReleaseProcessClaim(ClaimKey(sheetId));
    }
}

bool CLocksSet::IsLeftBehind(const QString& hwid, int sheetId)
{
    if (!hwid.endsWith(kClaimMark))
        return false;   // no claim stands behind it that could be looked at
    QString why;
    const EClaim claim = Claims().Check(sheetId, true, &why);
    if (claim == EClaim::Unknown)
        ClaimsUnknown(why);
    else
        SayClaimsKnown(Where());
    return claim == EClaim::Free;
}

void CLocksSet::ClaimsUnknown(const QString& why)
{
    SayClaimsUnknown(Where(), why);
}

bool CLocksSet::IsLost(int sheetId)
{
    if (!m_held.contains(sheetId))
        return false;
    QMutexLocker lock(&g_countMutex);
    return LockCounts().value(qMakePair(Where(), sheetId)).lost;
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
            return !IsLeftBehind(hwid.toString(), sheetId);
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
    const QString where = Where();
    try {
        CDbConnection* db = Database();
        if (!m_held.contains(sheetId)) {
            QString why;
            const bool got = AddHolder(where, sheetId, db->GetName(), ClaimKey(sheetId),
                                       [&] { return Claims().Take(sheetId, &why); });
            ClaimsUnknown(why);
            if (!got)
                return false;   // another running program of this workstation has the sheet
            added = true;
        }
        // The row says whether a claim of this program stands behind it.
        const bool claimed = HolderClaimed(where, sheetId);
        if (claimed)
            SayClaimsKnown(where);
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
        // Another workstation's row whose claim was free: its lock is taken over. The judgement
        // may wait, so no transaction is open meanwhile; the takeover then deletes exactly the
        // row judged, and only while its claim is still free, in one transaction with the new row.
        QString title;
        const QString before = owner.Value(0, 0).toString();
        const QString beforeUser = owner.Value(0, 1).toString();
        if (!ours && claimed && IsLeftBehind(before, sheetId)) {
            CDbTransaction trans(*db);
            db->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ? AND COALESCE(\"User\", '') = ?"),
                        {sheetId, before, beforeUser});
            if (db->GetRecordsAffected() == 1 && Claims().Check(sheetId, false, nullptr) == EClaim::Free) {
                db->Execute(insert, {mine, GetLoginName(), sheetId});
                ours = true;
                title = SheetTitle(*db, sheetId);
                trans.Commit();
            }
            // Otherwise the row changed, or its claim is held again: it stays as it was.
        }
        if (!ours) {
            if (added)
                GiveBack(sheetId);
            return false;
        }
        m_held.insert(sheetId);
        const quint64 epoch = Claims().Epoch();
        {
            QMutexLocker lock(&g_countMutex);
            ReportedFailures().remove(qMakePair(where, sheetId));
            // The claims as they are now are those the rows were written for, unless other sheets
            // of the database wait for a look at them.
            bool others = false;
            for (auto it = LockCounts().constBegin(); it != LockCounts().constEnd() && !others; ++it)
                others = it.key().first == where && it.key().second != sheetId && it.value().count > 0;
            if (!others)
                LockPlaces().insert(where, {epoch, claimed});
        }
        if (!title.isEmpty())
            ReportError(FormatStr(61000, title, beforeUser, before.chopped(1)));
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
            QString& last = ReportedFailures()[qMakePair(where, sheetId)];
            report = last != text;
            last = text;
        }
        if (report)
            ReportError(text);
        return false;
    }
}

void CLocksSet::Unlock(int sheetId, const QString& title)
{
    if (!m_held.contains(sheetId))
        return;   // only what this set took
    m_held.remove(sheetId);
    // A lock row must not outlive its holder: its release waits for another program's write
    // lock even after a wait of this program ran out.
    const CDbLockWaitFull wait;
    try {
        if (RemoveHolder(Where(), sheetId) > 0)
            return;   // another set of this program still stands on the sheet
        // A row another workstation took over stays its own: only this workstation's goes.
        if (!IsLockingOff()) {
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID IN (?, ?)"),
                                {sheetId, WorkstationText(), ClaimedText()});
            RowDeleted(Where(), sheetId);
        }
    } catch (const CDbException& e) {
        ReportError(e.Text());
        QMutexLocker lock(&g_countMutex);
        LeftRows().insert(qMakePair(Where(), sheetId), {Database()->GetName(), sheetId, title, e.Text()});
    }
    // Only once the row is gone may another program take the sheet.
    Claims().Release(sheetId);
    ReleaseProcessClaim(ClaimKey(sheetId));
}

void CLocksSet::UnlockAll()
{
    if (IsLockingOff())
        return;
    // The program's rows must not outlive it: their release waits for another program's write
    // lock even after a wait of this program ran out.
    const CDbLockWaitFull wait;
    QString taken;
    try {
        const QString where = Where();
        const CDbRows rows = Database()->Select(QStringLiteral("SELECT SheetID FROM Locks WHERE HWID IN (?, ?)"),
                                                {WorkstationText(), ClaimedText()});
        for (const QVariantList& row : rows.rows) {
            const int sheetId = row.value(0).toInt();
            // A row that another running program of this workstation holds stays; one left by
            // a program that ended goes. The claim is held while the row goes, so that no
            // program takes the sheet in between.
            const bool ours = HolderCount(where, sheetId) > 0;
            if (!ours) {
                if (!TakeProcessClaim(ClaimKey(sheetId)))
                    continue;
                taken = ClaimKey(sheetId);
            }
            Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID IN (?, ?)"),
                                {sheetId, WorkstationText(), ClaimedText()});
            RowDeleted(where, sheetId);
            if (!taken.isEmpty())
                ReleaseProcessClaim(taken);
            taken.clear();
        }
        ClearLeftBehind();
    } catch (const CDbException& e) {
        if (!taken.isEmpty())
            ReleaseProcessClaim(taken);
        ReportError(e.Text());
    }
}

void CLocksSet::ClearLeftBehind()
{
    const CDbRows rows = Database()->Select(
        QStringLiteral("SELECT SheetID, HWID, \"User\" FROM Locks WHERE HWID NOT IN (?, ?) AND HWID LIKE ?"),
        {WorkstationText(), ClaimedText(), QStringLiteral("%") + kClaimMark});
    // Those whose claim is free at a first look; where claims can be lost for a moment, the second
    // look comes after the pause (Check's confirm), one pause for all of them.
    QVector<int> free;
    for (int i = 0; i < rows.Count(); ++i) {
        QString why;
        const EClaim claim = Claims().Check(rows.Value(i, 0).toInt(), false, &why);
        if (claim == EClaim::Unknown)
            ClaimsUnknown(why);
        if (claim == EClaim::Free)
            free.append(i);
    }
    bool confirmed = false;
    for (int i : std::as_const(free)) {
        const int sheetId = rows.Value(i, 0).toInt();
        if (Claims().Check(sheetId, !confirmed, nullptr) != EClaim::Free)
            continue;
        confirmed = true;
        // Exactly the row judged, and only while its claim is still free after the delete.
        CDbTransaction trans(*Database());
        Database()->Execute(QStringLiteral("DELETE FROM Locks WHERE SheetID = ? AND HWID = ? AND COALESCE(\"User\", '') = ?"),
                            {sheetId, rows.Value(i, 1).toString(), rows.Value(i, 2).toString()});
        if (Database()->GetRecordsAffected() == 1 && Claims().Check(sheetId, false, nullptr) == EClaim::Free)
            trans.Commit();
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
        // Sheets of the job that another workstation holds, unless its claim was free.
        const CDbRows others = Database()->Select(
            QStringLiteral("SELECT Locks.SheetID, Locks.HWID ") + join + QStringLiteral("NOT IN (?, ?)"), values);
        for (const QVariantList& row : others.rows)
            if (!IsLeftBehind(row.value(1).toString(), row.value(0).toInt()))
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

void CLocksSet::BeforeWrite(CDbConnection& db)
{
    if (IsLockingOff())
        return;
    LookAgain(db.GetName(), &db);
}

bool CLocksSet::HeldInWrite(CDbConnection& db, int sheetId)
{
    if (IsLockingOff())
        return true;
    const QString where = DbClaimsOf(db.GetName()).Where();
    {
        QMutexLocker lock(&g_countMutex);
        const CLockHolders holders = LockCounts().value(qMakePair(where, sheetId));
        if (holders.lost)
            return false;
        // A writer that holds no lock of the sheet is not one the locks guard.
        if (holders.count == 0)
            return true;
    }
    // Inside the write's transaction, which holds the database's write lock: no takeover can
    // come between this look and the commit.
    const CDbRows row = db.Select(QStringLiteral("SELECT HWID, \"User\" FROM Locks WHERE SheetID = ?"), {sheetId});
    if (!row.IsEmpty() && IsOwnText(row.Value(0, 0).toString()))
        return true;
    MarkLost(where, db.GetName(), sheetId, row);
    return false;
}

QVector<CLocksSet::CLockLeft> CLocksSet::LocksLeft()
{
    QMutexLocker lock(&g_countMutex);
    QVector<CLockLeft> left(LeftRows().cbegin(), LeftRows().cend());
    std::sort(left.begin(), left.end(), [](const CLockLeft& a, const CLockLeft& b) {
        return a.database != b.database ? a.database < b.database : a.sheetId < b.sheetId;
    });
    return left;
}

void CLocksSet::TellLost()
{
    QVector<QPair<CLockKey, CLockHolders>> lost;
    {
        QMutexLocker lock(&g_countMutex);
        for (auto it = LockCounts().begin(); it != LockCounts().end(); ++it)
            if (it.value().lost && !it.value().told) {
                it.value().told = true;
                lost.append(qMakePair(it.key(), it.value()));
            }
    }
    for (const auto& [key, holders] : lost) {
        QString title = QString::number(key.second);
        try {
            CDbConnection db;
            db.Open(holders.database);
            title = SheetTitle(db, key.second);
        } catch (const CDbException&) {
            // The sheet is named by its id: the loss is told all the same.
        }
        const QString who = holders.nowHwid.isEmpty()
                                ? _str(61043)
                                : FormatStr(61042, holders.nowUser, QString(holders.nowHwid).remove(kClaimMark));
        ReportError(FormatStr(61001, title, who));
        if (LostHandler())
            LostHandler()(key.first, key.second);
    }
}

void CLocksSet::SetLostHandler(std::function<void(const QString& where, int sheetId)> handler)
{
    LostHandler() = std::move(handler);
}
