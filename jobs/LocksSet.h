// Sheet locks: table Locks, one row per sheet that a workstation has open. A sheet locked by
// another workstation is read-only here.
//
// A row belongs to the workstation (HWID = "%x" of g_nHardwareID, marked as below). Inside one
// program several sets may stand on the same sheet; they share the row through a count kept per
// database file and sheet: the first that locks inserts the row, the last that lets go deletes
// it. A set gives back only what it took. Taking a lock is one atomic insert-or-keep, so two
// workstations never both get the same sheet. Every query reads the table afresh.
//
// Programs of one workstation share its id: which of them holds a row of it is told by a
// process claim on (database, workstation, sheet) (platform/Workstation.h), taken before the
// row and let go after it. A sheet another running program of this workstation holds is
// read-only here as one of another workstation is; a row of this workstation that no running
// program claims was left by one that ended, and is taken over or cleared.
//
// Beside it the program holds a claim that every workstation sees: a read lock on a byte of
// "kestrin-claims" beside the jobs file, or on the server a session advisory lock
// (platform/db/DbServer.h). A row written while that claim is held carries it in its HWID:
// the workstation text followed by "+". Such a row whose claim nobody holds any more was left
// by a program that ended: a program that opens the sheet takes the lock over and tells the
// user whose it was. A row without the mark (a claim that could not be taken, or a program that
// knows of no such claim) stays until its own workstation clears it, as before. Programs that
// know no mark see a marked row of their own workstation as another's, and never hold it.
//
// With machine setting Config "Use Locking" 0 no row is ever written, Lock succeeds and no
// sheet counts as locked.
#pragma once
#include "jobs/JobsDatabase.h"
#include "platform/Workstation.h"
#include <QSet>

class CLocksSet : public CJobsRecordset {
public:
    QString m_HWID;
    QString m_User;
    qint32 m_SheetID = 0;

    explicit CLocksSet(CDbConnection* db = nullptr);
    // Gives back the locks the set still holds.
    ~CLocksSet() override;
    QString GetDefaultSQL() const override { return QStringLiteral("Locks"); }

    static bool IsLockingOff();
    // This workstation in the HWID column: "%x" of g_nHardwareID (made on first use).
    static QString WorkstationText();

    // Another workstation, or another running program of this one, holds the sheet; a lock whose
    // claim nobody holds any more does not count. True also when the table cannot be read: the
    // answer gates editing and deletion.
    bool IsLockedElsewhere(int sheetId);
    // The User of the sheet's lock row, "" when there is none.
    QString WhoLocked(int sheetId);
    // True when this program holds the sheet now (a row of its workstation, new or existing, or
    // one taken over from a program that ended: 61000 tells whose it was); false when another
    // workstation or another running program of this one does, or on a database error (its
    // text goes to the error pane, once for a sheet).
    bool Lock(int sheetId);
    // Lets go of a sheet this set locked; the row goes when no other set of the program holds it.
    void Unlock(int sheetId);
    // Deletes the rows of this workstation that no other running program of it holds
    // (start-up and shut-down).
    void UnlockAll();
    // Another workstation, or another running program of this one, holds a sheet of the job
    // (true also on a database error).
    bool IsJobLocked(int jobId);

private:
    QString FileKey();
    // The process claim of a sheet of this database and workstation.
    QString ClaimKey(int sheetId);
    // Undoes a holder this set added without a row of its own.
    void GiveBack(int sheetId);

    // The claim of a sheet that every workstation sees (beside the jobs file, or on the server).
    EClaim TakeSheetClaim(int sheetId, QString* why);
    void ReleaseSheetClaim(int sheetId);
    // A row of another workstation (its HWID) was left by a program that ended: it carries the
    // mark and nobody holds its claim (`confirm`: at two looks, where a running program's claims
    // can be lost for a moment, as on the server).
    bool IsLeftBehind(const QString& hwid, int sheetId, bool confirm);
    // A claim that cannot be told is said once per database and run (61002).
    void ClaimsUnknown(const QString& why);

    QSet<int> m_held;
    QString m_sFileKey;
};
