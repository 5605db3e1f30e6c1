// Jobs, sheets and sheet rows: the record sets of the jobs database tables Jobs, Sheets and
// Sheet_Data, with the bookkeeping that keeps a job's sheet count, totals and dates in step
// with its sheets, unique titles for new sheets, the sheet status word and the sheet lock that
// follows the sheet a CSheetsSet stands on. Modules use these classes through libkestrin.
//
// Job, sheet and row ids are drawn from the UniqueIDs counters of the set's own database when
// a record is started; a counter that cannot be drawn raises the database exception and nothing
// is stored.
#pragma once
#include "jobs/JobsDatabase.h"
#include "jobs/LocksSet.h"
#include <QDateTime>

class CSheetsSet;

// Bits of the sheet status word Sheets.Stat.
enum : quint32 {
    SHEET_PROTECTED = 0x01,     // write-protected by the user
    SHEET_ORDERED = 0x10,       // parts generated for an order
    SHEET_INVOICED = 0x80,      // set by the invoice module
    SHEET_MARKED = 0x200,       // a status icon only; does not protect the sheet
    SHEET_BATCH = 0x400,        // produced in a batch production
    SHEET_ORDER_MASK = 0x41E,   // taken off when the sheet's order is deleted
    SHEET_READONLY_MASK = 0x4FF,
};

// A condition that a title column equals the bound title in every letter's case, on files as on
// the server: a file's NOCASE folds A-Z only, lower() every letter on both engines.
QString TitleIs(const QString& column);

// Table Jobs: 29 bound columns (27 in remote-data mode, without Liefer_Telefon and Liefer_FAX).
// Firma and LfdNr are reached by name.
class CJobsSet : public CJobsRecordset {
public:
    qint32 m_JobID = 0;
    QString m_Job_Title;
    QDateTime m_Created;
    QDateTime m_Modified;
    qint16 m_Sheets = 0;
    QString m_Bemerkung;
    qint16 m_AufmassID = 0;
    QString m_Kunde1;
    QString m_Kunde2;
    QString m_Kunde3;
    QString m_Kunde_PLZ;
    QString m_Kunde_Ort;
    QString m_Kunde_Strasse;
    QString m_Kunde_Telefon;
    QString m_Kunde_FAX;
    QString m_Liefer1;
    QString m_Liefer2;
    QString m_Liefer3;
    QString m_Liefer_PLZ;
    QString m_Liefer_Ort;
    QString m_Liefer_Strasse;
    QString m_Liefer_Telefon;
    QString m_Liefer_FAX;
    QString m_Stueckpreise;
    double m_qmKanal = 0;
    double m_qmForm = 0;
    qint32 m_Signature = 0;
    QString m_Aka;
    bool m_Offen = false;

    explicit CJobsSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Jobs"); }

    // In remote-data mode with a company id, only that company's open jobs are seen.
    void Open(int type = dbDefaultType, const QString& source = QString(), int options = 0) override;
    // Starts a new job: a new JobID, created and modified now, totals, sheet count and signature
    // 0, the catalogue's default measurement scheme, open. The caller sets the title and updates.
    void AddNew();
    // Raises the stored Signature of the current job by one (its calculation basis changed) and
    // reads the job again.
    void RaiseSignature();
    // Deletes the job's sheets (each as CSheetsSet::Delete without a job set) and then the job
    // record, but only when none of its sheets is left. False when something stayed.
    bool Delete();
    // Deletes the current job record only.
    void DeleteJob();
    // A sheet of the current job is read-only (status bits or another workstation's lock).
    bool IsReadOnly();
    // The job's sheets in SheetID order, after recounting the job's sheet count and totals
    // (-1 when a sheet's Signature differs from the job's); the set stands on the first sheet
    // with its lock. Null when the set is not open or the sheets cannot be opened. The caller
    // closes and deletes it.
    CSheetsSet* OpenSheets(int type = dbDefaultType);
    // Moves to the job (opening the set when needed); non-zero when found.
    int FindJob(const QString& title);
    int FindJob(int jobId);

    // A title the Jobs table accepts: not blank and without "::" (which separates job and sheet
    // in a document name).
    static bool IsValidTitle(const QString& title);
};

// Table Sheets: 19 bound columns (20 in remote-data mode, with Firma).
//
// The set holds at most one lock: that of the sheet it stands on. The navigation below takes
// the new sheet's lock before it lets go of the old one; Close, Delete and destruction let go.
// Navigation through the plain CDbRecordset functions does not touch locks.
class CSheetsSet : public CJobsRecordset {
public:
    qint32 m_JobID = 0;
    qint32 m_SheetID = 0;
    QString m_Sheet_Title;
    qint16 m_DruckStufeID = 1;
    qint16 m_DichtheitsklassenID = 1;
    qint16 m_MaterialID = 1;
    qint16 m_LeitblechID = 1;
    bool m_IsLocked = false;
    QString m_Zeichnung;
    QString m_Bearbeiter;
    QDateTime m_Liefertermin;
    QString m_Ausfuehrung;
    double m_qmForm = 0;
    double m_qmKanal = 0;
    QString m_Anlage;
    qint32 m_Stat = 0;
    QDateTime m_Bearbeitet;
    QString m_Ref;
    qint32 m_Signature = 0;
    QString m_Firma;

    explicit CSheetsSet(CDbConnection* db = nullptr);
    ~CSheetsSet() override;
    QString GetDefaultSQL() const override { return QStringLiteral("Sheets"); }

    // In remote-data mode with a company id, only that company's sheets are seen.
    void Open(int type = dbDefaultType, const QString& source = QString(), int options = 0) override;
    // Lets go of the lock, then closes.
    void Close();

    // Navigation that moves the lock along.
    virtual void MoveFirst();
    virtual void MoveLast();
    virtual void MoveNext();
    virtual void MovePrev();
    // Non-zero when found (the found sheet is then locked); a failed find leaves position and
    // lock as they were.
    virtual int FindFirst(const QString& criteria, const QVariantList& values = {});
    virtual void SetBookmark(qint64 bookmark);

    // Bearbeitet = now, then the update.
    void Update();
    // The same; then the job's Modified = now (a failure there is reported, not raised).
    void Update(CJobsSet* job);
    // Starts a new sheet of the job: a unique title, a new SheetID, the JobID; with defaults
    // also the catalogue's default classes and material, zero totals and status, delivery date
    // now. The job's sheet count grows by one. The caller updates (with the job set).
    void AddNew(CJobsSet* job, bool defaults = true);
    // Deletes the current sheet record when its Stat is 0 and no other workstation holds it.
    // False when it stayed.
    bool Delete();
    // Deletes the current sheet with its rows and, given a job set, the job's bookkeeping (the
    // job goes with its last sheet unless keepJob), all in one transaction; in remote-data mode
    // the put slot hears of it. False, with nothing changed, when Stat is not 0 or another
    // workstation holds the sheet; any database error rolls back and reaches the caller.
    bool Delete(CJobsSet* job, bool keepJob = false);
    // Stat |= bits / Stat &= ~bits, Bearbeitet = now; the new Stat. Errors reach the caller.
    quint32 SetStatus(quint32 bits);
    quint32 ClearStatus(quint32 bits);
    // In one transaction: the bits into Stat, Ref = the order number, and an Orders row for the
    // sheet. False (and nothing changed) on a database error.
    bool SetOrderInfo(int orderNumber, quint32 bits);
    // Filters on the sheet (requery or open); true when found. Takes no lock.
    bool FindSheet(int sheetId);
    // Stat has a bit of 0x4FF, or (withLocks) another workstation holds the sheet or its lock
    // could not be taken here.
    bool IsReadOnly(bool withLocks);
    // Another workstation holds the current sheet.
    bool IsLockedByUser();
    // The user of that other workstation's lock, else "".
    QString WhoLockedSheet();

    CLocksSet& Locks() { return m_Locks; }
    // The sheet whose lock the set holds, 0 for none.
    int HeldSheet() const { return m_nHeldSheet; }

private:
    QString CreateUniqueTitle(CJobsSet* job);
    // After a move: the lock follows the current sheet.
    void FollowLock();
    void ReleaseLock();

    CLocksSet m_Locks;
    int m_nHeldSheet = 0;
    int m_nLockFailedSheet = 0;
};

// Table Sheet_Data: 47 bound columns; ErrMsg, AbrechGruppe and LfdPos are reached by name.
// A snapshot by default; open it as a dynaset to add rows.
class CSheetDataSet : public CJobsRecordset {
public:
    qint32 m_Order = 0;
    qint32 m_TeileID = 0;
    QString m_Label;
    qint16 m_Amount = 0;
    QString m_V1ID;
    QString m_V2ID;
    QString m_V3ID;
    float m_Thickness = 0;
    QString m_M1;
    QString m_M2;
    QString m_M3;
    QString m_M4;
    QString m_M5;
    QString m_M6;
    QString m_M7;
    QString m_M8;
    QString m_M9;
    QString m_M10;
    QString m_M11;
    QString m_M12;
    QString m_M13;
    QString m_M14;
    QString m_Comments;
    float m_Area = 0;
    QString m_Units;
    qint16 m_IsolierID = 0;
    qint32 m_Status = 0;
    qint16 m_Type = 0;
    qint16 m_AbrechTyp = 0;
    float m_GroessteSeite = 0;
    qint32 m_Aux1 = 0;
    double m_Aux2 = 0;
    QString m_Aux3;
    QString m_Category;
    qint32 m_SheetID = 0;
    qint32 m_RowID = 0;
    QString m_Cutouts;
    qint32 m_Fertigungsart = 0;
    qint16 m_Bug1 = 0;
    qint16 m_Bug2 = 0;
    qint16 m_Bug3 = 0;
    QString m_TagA;
    QString m_TagB;
    QString m_TagC;
    QString m_TagD;
    qint16 m_SumType = 0;
    QString m_Params;

    explicit CSheetDataSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Sheet_Data"); }

    // Starts a new row with a new RowID and, given a sheets set, the SheetID it stands on.
    virtual void AddNew(CSheetsSet* sheets);
    // Opens the set on the row (default type); non-zero when it exists.
    int OpenRow(int rowId);
    // Sets the filter to the row (without requery) and finds it in the open set.
    int FindRow(int rowId);

    // The kind of number a column takes from outside files: its member's (a 16-bit amount, a
    // float thickness). The measurements M1 to M14 are texts holding a number or "x"; their
    // number is held as a float, as the area and thickness worked out from them are. Text for
    // the other texts.
    EDbFieldKind NumberKind(const QString& column, EDbFieldKind stored) const;
    // The characters a text column holds as the sheet's cells hold them: its declared size;
    // Label and Comments without one 255, Jet's limit for a text column. 0: no limit.
    static int TextSize(const QString& column, int declared);
};
