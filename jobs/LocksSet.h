// Sheet locks: table Locks, one row per sheet that a workstation has open. A sheet locked by
// another workstation is read-only here.
//
// A row belongs to the workstation (HWID = "%x" of g_nHardwareID). Inside one program several
// sets may stand on the same sheet; they share the row through a count kept per database file
// and sheet: the first that locks inserts the row, the last that lets go deletes it. A set
// gives back only what it took. Taking a lock is one atomic insert-or-keep, so two workstations
// never both get the same sheet. Every query reads the table afresh.
//
// With machine setting Config "Use Locking" 0 no row is ever written, Lock succeeds and no
// sheet counts as locked.
#pragma once
#include "jobs/JobsDatabase.h"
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

    // Another workstation holds the sheet. True also when the table cannot be read: the answer
    // gates editing and deletion.
    bool IsLockedElsewhere(int sheetId);
    // The User of the sheet's lock row, "" when there is none.
    QString WhoLocked(int sheetId);
    // True when this workstation holds the sheet now (a row of its own, new or existing);
    // false when another one does or on a database error.
    bool Lock(int sheetId);
    // Lets go of a sheet this set locked; the row goes when no other set of the program holds it.
    void Unlock(int sheetId);
    // Deletes every row of this workstation (start-up and shut-down).
    void UnlockAll();
    // Another workstation holds a sheet of the job (true also on a database error).
    bool IsJobLocked(int jobId);
    // The set holds the sheet's lock.
    bool HoldsLock(int sheetId) const { return m_held.contains(sheetId); }

private:
    QString FileKey();

    QSet<int> m_held;
    QString m_sFileKey;
};
