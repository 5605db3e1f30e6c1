// The id counters of the jobs database: table UniqueIDs, one row of nine counters.
//
// Job, sheet and row ids are company id x 1000000 + counter; invoice, alias, shop and order
// numbers are the counter itself. The stored counter is always the next value to hand out; a
// NULL counter stands for its start value. Drawing is atomic across workstations: one
// transaction holding the jobs file's write lock (a savepoint inside an open one) that raises
// the counter with a single UPDATE and reads the drawn value back.
#pragma once
#include "host/Globals.h"
#include "jobs/JobsDatabase.h"

class CNumbersSet : public CJobsRecordset {
public:
    qint32 m_JobID = 0;
    qint32 m_SheetID = 0;
    qint32 m_RowID = 0;
    qint32 m_InvoiceNo = 0;
    qint32 m_CompanyID = 0;
    qint32 m_AliasNo = 0;
    qint32 m_ShopNo = 0;
    qint32 m_OrderNo = 0;
    qint32 m_LockID = 0;

    // Opens at once; an error there waits for the first operation.
    explicit CNumbersSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("UniqueIDs"); }

    // The next value of a counter; with increment the counter is raised (not for CompanyID and
    // LockID, which are only read). -1 for an unknown kind, when the counter cannot be raised,
    // or when an id does not fit 32 bits.
    int GetNextID(UNIQUE_ID kind, bool increment);
    // Sets the next InvoiceNo, AliasNo, ShopNo or OrderNo. A shop number at or below the
    // highest order number in Orders is refused. False when nothing was set (other kinds,
    // refused, database error).
    bool SetNextID(UNIQUE_ID kind, int value);
    // Gives back the number handed out last: for InvoiceNo, AliasNo, ShopNo and OrderNo the
    // counter goes from value + 1 to value; otherwise nothing changes.
    void UnGetID(UNIQUE_ID kind, int value);

    // The draw on a given database, for callers that must not store a failed id: throws
    // CDbException where GetNextID gives -1.
    static int DrawID(CDbConnection& db, UNIQUE_ID kind, bool increment);
};
