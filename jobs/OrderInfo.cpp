// Orders: adding, reading and deleting the rows of an order.
#include "jobs/OrderInfo.h"

#include <QSet>
#include "host/HostHelpers.h"
#include "jobs/JobServices.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"

namespace {

// An order number can stand on several rows, one for each sheet added. This condition picks the
// row with the lowest rowid, so a statement using it touches one row at most, and none for an
// unknown number. Its order number is the last parameter of the statement.
const QString kFirstRow = QStringLiteral("rowid = (SELECT MIN(rowid) FROM Orders WHERE OrderNumber = ?)");

} // namespace

COrderInfo::COrderInfo(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset)
{
    BindColumn(QStringLiteral("OrderNumber"), &m_OrderNumber);
    BindColumn(QStringLiteral("JobID"), &m_JobID);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    BindColumn(QStringLiteral("When"), &m_When);
    BindColumn(QStringLiteral("Info"), &m_Info);
    BindColumn(QStringLiteral("Scanned_When"), &m_Scanned_When);
    BindColumn(QStringLiteral("Scan_Status"), &m_Scan_Status);
    BindColumn(QStringLiteral("Completed"), &m_Completed);
}

// Works on the current record: m_SheetID must be that of the row to delete. The order bits of the
// sheet are cleared first, and the sheet itself stays.
void COrderInfo::Delete()
{
    try {
        CSheetsSet sheets(Database());
        sheets.Open();
        if (sheets.FindFirst(QStringLiteral("SheetID = ?"), {m_SheetID}))
            sheets.ClearStatus(SHEET_ORDER_MASK);
        sheets.Close();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // Stands outside the try: the row is deleted even when the sheet's status could not be
    // cleared, and a failure of the deletion itself goes to the caller.
    CDbRecordset::Delete();
}

// Copies job, sheet and date from the current record of `sheets`, which the caller must have
// positioned. One call adds one row, so an order of three sheets takes three calls with the same
// number.
bool COrderInfo::AddOrder(CSheetsSet* sheets, int orderNumber)
{
    if (!sheets)
        return false;
    try {
        EnsureOpen();
        CDbRecordset::AddNew();
        m_JobID = sheets->m_JobID;
        m_SheetID = sheets->m_SheetID;
        SetFieldValue(QStringLiteral("OrderNumber"), orderNumber);
        m_When = sheets->m_Bearbeitet;
        CDbRecordset::Update();
        return true;
    } catch (const CDbException& e) {
        // A failed Update can leave the set in the middle of adding; the pending record is dropped
        // so that the set can be used again.
        try {
            if (GetEditMode() != dbEditNone)
                CancelUpdate();
        } catch (const CDbException&) {
            // The write's own failure is what is reported; a cancel that fails too adds nothing to it.
        }
        ReportError(e.Text());
        return false;
    }
}

// Answers for the first row of the order. Either pointer may be null; the others receive -1 when
// the order is unknown. Database errors are thrown to the caller, not reported here.
bool COrderInfo::GetOrderSheet(int orderNumber, int* jobId, int* sheetId)
{
    EnsureOpen();
    const CDbRows rows = Database()->Select(
        QStringLiteral("SELECT JobID, SheetID FROM Orders WHERE ") + kFirstRow, {orderNumber});
    const bool found = !rows.IsEmpty();
    if (jobId)
        *jobId = found ? rows.Value(0, 0).toInt() : -1;
    if (sheetId)
        *sheetId = found ? rows.Value(0, 1).toInt() : -1;
    return found;
}

// The filter stays on the set, so later requeries show this order too. An open set is only queried
// again with the new parameter. Errors go to the caller.
void COrderInfo::SelectOrder(int orderNumber)
{
    m_strFilter = QStringLiteral("OrderNumber = ?");
    m_params = {orderNumber};
    if (IsOpen())
        Requery();
    else
        Open();
}

// Writes to the first row of the order alone, where GetInfo reads it back; an unknown number
// changes nothing and is not reported. The UPDATE bypasses the bound members, hence the refresh.
void COrderInfo::SetInfo(int orderNumber, const QString& text)
{
    try {
        Database()->Execute(QStringLiteral("UPDATE Orders SET Info = ? WHERE ") + kFirstRow, {text, orderNumber});
        RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

// False stands for an unknown order as well as for a database error, and `text` is left as it was.
bool COrderInfo::GetInfo(int orderNumber, QString& text)
{
    try {
        const CDbRows rows = Database()->Select(QStringLiteral("SELECT Info FROM Orders WHERE ") + kFirstRow, {orderNumber});
        if (rows.IsEmpty())
            return false;
        text = rows.Value(0, 0).toString();
        return true;
    } catch (const CDbException&) {
        return false;
    }
}

bool COrderInfo::SetCompleted(int orderNumber)
{
    try {
        CDbConnection* db = Database();
        db->Execute(QStringLiteral("UPDATE Orders SET Completed = 1 WHERE ") + kFirstRow, {orderNumber});
        // Taken before RefreshCurrent, so that the count is that of the UPDATE; it is 0 for an
        // unknown order.
        const bool done = db->GetRecordsAffected() == 1;
        RefreshCurrent();
        return done;
    } catch (const CDbException&) {
        return false;
    }
}

// Sheet ids in rowid order, so the first is the one GetOrderSheet gives. A sheet on two rows
// appears twice, and an unknown order gives an empty list. Errors are thrown.
QVector<int> COrderInfo::OrderSheets(int orderNumber)
{
    QVector<int> sheets;
    const CDbRows rows = Database()->Select(
        QStringLiteral("SELECT SheetID FROM Orders WHERE OrderNumber = ? ORDER BY rowid"), {orderNumber});
    for (int i = 0; i < rows.Count(); ++i)
        sheets.append(rows.Value(i, 0).toInt());
    return sheets;
}

// Deletes the rows of the order and keeps its sheets, with their order bits cleared. An order
// without rows counts as deleted.
bool COrderInfo::DeleteOrder(int orderNumber, bool cleanProduction)
{
    try {
        // Runs before the transaction begins, so a later failure of the deletion does not take it
        // back.
        if (cleanProduction)
            GetJobServices()->CleanProduction(orderNumber, false);
        CDbConnection& db = *Database();
        CDbTransaction trans(db);
        // A second set walks the rows, which leaves the filter and position of this one alone. Its
        // Delete is the one of this class, so every row also clears the bits of its sheet.
        COrderInfo rows(&db);
        rows.m_strFilter = QStringLiteral("OrderNumber = ?");
        rows.m_params = {orderNumber};
        rows.Open(dbOpenDynaset);
        while (!rows.IsEOF()) {
            rows.Delete();
            rows.MoveNext();
        }
        rows.Close();
        trans.Commit();
        if (IsOpen())
            RefreshCurrent();
        return true;
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
}

bool COrderInfo::DeleteOrderAndSheets(int orderNumber, bool cleanProduction)
{
    return DeleteOrderAndSheets(orderNumber, cleanProduction, nullptr);
}

// Locks are looked at first, then rows and sheets go in one transaction. Example with `held`
// given, sheets 7, 8 and 9, where 8 is locked elsewhere and 9 keeps other status: 7 goes with its
// row, 8 stays with its row and is listed in `held`, 9 stays but loses its row and is named in a
// box. The result is true.
bool COrderInfo::DeleteOrderAndSheets(int orderNumber, bool cleanProduction, QStringList* held)
{
    QString keptTitle;
    QSet<int> heldSheets;
    try {
        CDbConnection& db = *Database();
        const QVector<int> sheetIds = OrderSheets(orderNumber);

        // A sheet another workstation has open is not deleted under it: without a list for
        // such sheets nothing happens then; with one, the sheet stays and is named.
        {
            CLocksSet locks(&db);
            for (int sheetId : sheetIds) {
                // The second test keeps a sheet that stands on several rows from being listed
                // twice. IsLockedElsewhere also says true when the lock table cannot be read, so
                // such a sheet is kept as well.
                if (!locks.IsLockedElsewhere(sheetId) || heldSheets.contains(sheetId))
                    continue;
                const QVariant title =
                    db.SelectValue(QStringLiteral("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?"), {sheetId});
                if (!held) {
                    Ask(FormatStr(1446, title.toString()), 1445, MB_OK | MB_ICONERROR);
                    return false;
                }
                heldSheets.insert(sheetId);
                held->append(title.toString());
            }
        }

        // With a held sheet part of the order lives on, so its production is left alone.
        if (cleanProduction && heldSheets.isEmpty())
            GetJobServices()->CleanProduction(orderNumber, false);
        if (sheetIds.isEmpty())
            return false;

        // The three sets share this connection, so changes to orders, sheets and jobs are
        // committed together.
        CDbTransaction trans(db);
        CJobsSet jobs(&db);
        jobs.Open();
        CSheetsSet sheets(&db);
        sheets.Open();
        COrderInfo rows(&db);
        rows.m_strFilter = QStringLiteral("OrderNumber = ?");
        rows.m_params = {orderNumber};
        rows.Open(dbOpenDynaset);
        while (!rows.IsEOF()) {
            if (heldSheets.contains(rows.m_SheetID)) {
                rows.MoveNext();
                continue;
            }
            if (sheets.FindFirst(QStringLiteral("SheetID = ?"), {rows.m_SheetID})) {
                // A result of 0 lets the sheet go. Otherwise the sheet stays while its order row
                // is still deleted, and the first such title is kept for the message. A sheet that
                // is not found loses its row too.
                if (sheets.ClearStatus(SHEET_ORDER_MASK) == 0) {
                    // A refusal comes as a return value; throwing turns it into a failure of the
                    // whole deletion, which leaves before the commit and is reported below.
                    if (!sheets.Delete(&jobs))
                        throw CDbException(CDbException::Locked,
                                           QStringLiteral("The sheet '%1' could not be deleted.").arg(sheets.m_Sheet_Title));
                } else if (keptTitle.isEmpty()) {
                    keptTitle = sheets.m_Sheet_Title;
                }
            }
            rows.CDbRecordset::Delete();   // the sheet's bits are off already
            rows.MoveNext();
        }
        rows.Close();
        sheets.Close();
        jobs.Close();
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    // Shown after the transaction, so that no box holds the other workstations' writes.
    if (!keptTitle.isEmpty())
        Ask(_str(1438), keptTitle, MB_OK | MB_ICONERROR);
    if (IsOpen()) {
        try {
            RefreshCurrent();
        } catch (const CDbException&) {
            // The orders are deleted; the record is read again when it is next used.
        }
    }
    // True even when sheets were held or kept: callers learn of held ones from `held` alone.
    return true;
}
