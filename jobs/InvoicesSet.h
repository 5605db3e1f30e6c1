// The invoices of the invoice database (table Invoices): one row per invoiced sheet, the main
// row carrying the invoice's header. The job view reads it for a sheet's invoice line; the
// invoice module keeps its books through it.
//
// The bookkeeping changes an invoice and its sheets together or not at all: the invoice
// database links the jobs tables (jobs/InvoiceDatabase.h, OpenInvoiceDatabase), so one transaction
// covers both files, and every amount goes through CMoney (integer counts).
#pragma once
#include "jobs/Money.h"
#include "platform/db/DbRecordset.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One position as computed before an invoice is written.
struct CInvoicePosition {
    QString position;
    QString description;
    qint64 quantity = 0;    // hundredths
    QString unit;
    qint64 unitPrice = 0;   // cents
    qint64 discount = 0;    // hundredths of a percent
};

class CInvoicesSet : public CDbRecordset {
public:
    qint32 m_InvoiceNo = 0;
    qint32 m_SheetID = 0;
    QDateTime m_Invoice_Date;
    double m_GesamtRabatt_Prozent = 0;
    double m_MwSt_Prozent = 0;
    double m_GesamtRabatt = 0;
    double m_GesamtBetrag = 0;
    double m_MwSt_Betrag = 0;
    double m_RechnungsBetrag = 0;
    QString m_Bemerkung;
    QString m_LieferKondition;
    double m_VersandKosten = 0;
    QString m_ZahlungsKondition;
    qint32 m_Inv_Status = 0;
    bool m_MainRecord = false;

    // The sheets were invoiced meanwhile (bit 0x80): the sheet ids concerned.
    struct AlreadyInvoiced {
        QList<int> sheets;
    };

    // The bookkeeping runs on the set's connection (an invoice database with the jobs tables).
    explicit CInvoicesSet(CDbConnection* db);
    QString GetDefaultSQL() const override { return QStringLiteral("Invoices"); }

    // Opens the set when closed and stands on the invoice's main row; false when there is none
    // or the database reports an error.
    bool FindMain(int invoiceNo);
    // Draws the number, writes one row per sheet (the first the main row), the positions, the
    // totals and the sheets' invoiced bit, in one transaction. Each sheet is checked again inside
    // it. Throws AlreadyInvoiced or CDbException with nothing stored and the number not drawn.
    int CreateInvoice(const QList<int>& sheetIds, const QVector<CInvoicePosition>& positions, qint64 taxPercent);
    // Rows (sheets) of the invoice; 1 on a database error.
    int CountSheets(int invoiceNo) const;
    // No position with a quantity above 0 lacks its price or total; false on an error too.
    bool Validate(int invoiceNo) const;
    // The positions' totals as counts, in ItemID order.
    QVector<qint64> PositionTotals(int invoiceNo) const;
    // Computes GesamtBetrag, GesamtRabatt, MwSt_Betrag and RechnungsBetrag of the main row from
    // the positions and its terms and writes them in a transaction of their own; returns them.
    CInvoiceTotals UpdateTotals(int invoiceNo);
    // The same inside the caller's transaction.
    CInvoiceTotals WriteTotals(int invoiceNo);
    // Deletes the invoice's rows and positions, clears its sheets' bit and gives the number back
    // while it is still the last one handed out, in one transaction. Errors roll back and reach
    // the caller.
    void DeleteInvoice(int invoiceNo);

    // The first invoice of a sheet in the invoice database (GetInvoiceDatabaseName): false when
    // there is none, no invoice file, or the database reports an error.
    static bool FindSheetInvoice(int sheetId, int& invoiceNo, QDateTime& date);

private:
    CDbConnection& Db() const;
};
