// The invoices of the invoice database (table Invoices): one row per invoiced sheet, the main
// row carrying the invoice's header. The job view reads it for a sheet's invoice line.
#pragma once
#include "platform/db/DbRecordset.h"

#include <QDateTime>
#include <QString>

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

    explicit CInvoicesSet(CDbConnection* db);
    QString GetDefaultSQL() const override { return QStringLiteral("Invoices"); }

    // The first invoice of a sheet in the invoice database (GetInvoiceDatabaseName): false when
    // there is none, no invoice file, or the database reports an error.
    static bool FindSheetInvoice(int sheetId, int& invoiceNo, QDateTime& date);
};
