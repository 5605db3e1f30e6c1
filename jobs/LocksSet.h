// Sheet locks: table Locks, one row per sheet that a workstation has open. A sheet locked by
// another workstation is read-only here.
//
// A row belongs to the workstation (HWID = "%x" of g_nHardwareID, marked as below). Inside one
// program several sets may stand on the same sheet; they share the row through a count kept per
// database and sheet: the first that locks inserts the row, the last that lets go deletes it. A
// set gives back only what it took. Taking a lock is one atomic insert-or-keep, so two
// workstations never get the same sheet. Every query reads the table afresh.
//
// Programs of one workstation share its id: which of them holds a row of it is told by a
// process claim on (database, workstation, sheet) (platform/Workstation.h), taken before the
// row and let go after it. A sheet another running program of this workstation holds is
// read-only here as one of another workstation is; a row of this workstation that no running
// program claims was left by one that ended, and is taken over or cleared.
//
// Beside it the program holds a claim that every workstation sees (platform/Claims.h, kept
// beside the jobs file or on the server, DbClaimsOf). A row written while that claim stands
// carries it in its HWID: the workstation text followed by "+". Such a row whose claim nobody
// holds was left behind, as far as anyone can tell (on the server a claim also goes with a lost
// connection while its program runs on): a program that opens the sheet takes the lock over in
// one transaction that deletes exactly the row it judged, and tells the user whose it was. A row
// without the mark (no claim stood behind it) stays until its own workstation clears it. Programs
// that know no mark see a marked row of their own workstation as another's, and never hold it.
//
// So a program whose claim was free for a while may have lost a sheet it still shows. Every write
// of a sheet's rows and totals therefore checks inside its own transaction that the sheet's row
// is still this program's (HeldInWrite), after its claims were made to stand (BeforeWrite: taken
// again after a loss, and the program's rows looked at again, their mark following the claim). A
// sheet found taken over is lost here: the user hears of it (61001), nothing more of it is
// written, and the windows showing it turn read-only (SetLostHandler) until it is shown again.
//
// With machine setting Config "Use Locking" 0 no row is ever written, Lock succeeds and no
// sheet counts as locked.
#pragma once
#include "jobs/JobsDatabase.h"
#include "platform/Claims.h"
#include "platform/Workstation.h"
#include <QSet>
#include <QVector>
#include <functional>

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
    // one taken over from a program whose claim was free: 61000 tells whose it was); false when
    // another workstation or another running program of this one does, or on a database error
    // (its text goes to the error pane, once for a sheet).
    bool Lock(int sheetId);
    // Lets go of a sheet this set locked; the row goes when no other set of the program holds it.
    // A row that cannot be deleted (another program holds the database for long) stays, its
    // claim let go, and is kept for LocksLeft with the sheet's title when it is given.
    void Unlock(int sheetId, const QString& title = QString());
    // Start-up and shut-down: deletes the rows of this workstation that no other running program
    // of it holds, and those of any workstation left behind (marked, and nobody holds the claim).
    // It waits for another program's write lock even after a wait of this program ran out.
    void UnlockAll();
    // Another workstation, or another running program of this one, holds a sheet of the job
    // (true also on a database error).
    bool IsJobLocked(int jobId);
    // The sheet this set holds was taken over by another workstation meanwhile.
    bool IsLost(int sheetId);
    // The database the set's locks are kept for (the claims' Where()).
    QString Where();

    // A write of a sheet's rows or totals on `db`: before its transaction, BeforeWrite; inside it,
    // before anything is stored, HeldInWrite, false when the program holds the sheet's lock and
    // the row is no longer its own (nothing of the write may be stored then; a writer that holds
    // no lock of the sheet is not one the locks guard); after such a write was rolled back,
    // TellLost. All three do nothing with locking off.
    static void BeforeWrite(CDbConnection& db);
    static bool HeldInWrite(CDbConnection& db, int sheetId);
    // Every sheet found lost and not yet told: 61001 in the error pane, then the lost handler.
    static void TellLost();
    // The lock rows this program let go of and could not delete, until a later release deleted
    // them: the program's end names them (standard error), since nobody sees its window then.
    struct CLockLeft {
        QString database;   // as the program opened it
        int sheetId = 0;
        QString title;      // "" when it was not known
        QString reason;     // the database's
    };
    static QVector<CLockLeft> LocksLeft();
    // Who hears that a sheet was lost (the database's Where() and the sheet), in the main thread.
    static void SetLostHandler(std::function<void(const QString& where, int sheetId)> handler);

private:
    CClaims& Claims();
    // The process claim of a sheet of this database and workstation.
    QString ClaimKey(int sheetId);
    // Undoes a holder this set added without a row of its own.
    void GiveBack(int sheetId);
    // A row of another workstation (its HWID) was left behind: it carries the mark and nobody
    // holds its claim (judged at two looks where claims can be lost for a moment).
    bool IsLeftBehind(const QString& hwid, int sheetId);
    // A claim that cannot be told is said once per database (61002), and the error pane keeps it
    // until the database's claims stand again.
    void ClaimsUnknown(const QString& why);
    // Deletes the rows of other workstations left behind, each in a transaction of its own.
    void ClearLeftBehind();

    QSet<int> m_held;
    QString m_sWhere;
};
