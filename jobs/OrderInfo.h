// Orders: table Orders, the link between an order (shop) number and the sheets it covers, one
// row per sheet. Deleting an order takes the order bits (0x41E) off its sheets.
//
// An order's rows are found by OrderNumber wherever they lie in the table; "the first row" of
// an order is the one stored first.
#pragma once
#include "jobs/JobsDatabase.h"
#include <QStringList>

class CSheetsSet;

class COrderInfo : public CJobsRecordset {
public:
    qint32 m_OrderNumber = 0;
    qint32 m_JobID = 0;
    qint32 m_SheetID = 0;
    QString m_Info;
    QDateTime m_When;
    QDateTime m_Scanned_When;
    qint32 m_Scan_Status = 0;
    qint32 m_Completed = 0;

    explicit COrderInfo(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Orders"); }

    // Takes the order bits off the row's sheet (a failure there is reported, not raised), then
    // deletes the row.
    void Delete();
    // Adds a row for the sheet the set stands on; When = the sheet's Bearbeitet. False on a
    // database error.
    bool AddOrder(CSheetsSet* sheets, int orderNumber);
    // The first row of the order: its job and sheet ids and true; else -1, -1 and false.
    // Database errors reach the caller.
    bool GetOrderSheet(int orderNumber, int* jobId, int* sheetId);
    // The set filtered on the order (requery or open).
    void SelectOrder(int orderNumber);
    // Info of the order's first row; errors are reported, not raised.
    void SetInfo(int orderNumber, const QString& text);
    bool GetInfo(int orderNumber, QString& text);
    // Completed = 1 on the order's first row; false when there is none or on an error.
    bool SetCompleted(int orderNumber);
    // With cleanProduction the production run cleans the shop number first (keeping plate
    // stock, order rows and number); then, in one transaction, every row of the order goes and
    // its sheets lose their order bits. False on any error (nothing deleted then).
    bool DeleteOrder(int orderNumber, bool cleanProduction);
    // Cancels an order: refuses (message 1446, nothing changed) when another workstation holds
    // one of its sheets; else cleans the production when asked and, in one transaction, takes
    // the order bits off each sheet, deletes the sheets left without status (with their rows
    // and the job's bookkeeping) and deletes the order's rows. Sheets that keep a status stay;
    // message 1438 names the first of them. False when the order has no row or on any error.
    bool DeleteOrderAndSheets(int orderNumber, bool cleanProduction);
    // The same, but sheets another workstation holds do not stop it: they keep their order
    // rows and bits and their titles are added to held; the others go as above. Production is
    // cleaned only when no sheet was held (the order then ends whole).
    bool DeleteOrderAndSheets(int orderNumber, bool cleanProduction, QStringList* held);

private:
    // The rows of an order as (sheet id) in stored order.
    QVector<int> OrderSheets(int orderNumber);
};
