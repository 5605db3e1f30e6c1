#include "jobs/InvoicesSet.h"
#include "app/DatabaseNames.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"

#include <QFileInfo>

CInvoicesSet::CInvoicesSet(CDbConnection* db) : CDbRecordset(db)
{
    BindColumn(QStringLiteral("InvoiceNo"), &m_InvoiceNo);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    BindColumn(QStringLiteral("Invoice_Date"), &m_Invoice_Date);
    BindColumn(QStringLiteral("GesamtRabatt_Prozent"), &m_GesamtRabatt_Prozent);
    BindColumn(QStringLiteral("MwSt_Prozent"), &m_MwSt_Prozent);
    BindColumn(QStringLiteral("GesamtRabatt"), &m_GesamtRabatt);
    BindColumn(QStringLiteral("GesamtBetrag"), &m_GesamtBetrag);
    BindColumn(QStringLiteral("MwSt_Betrag"), &m_MwSt_Betrag);
    BindColumn(QStringLiteral("RechnungsBetrag"), &m_RechnungsBetrag);
    BindColumn(QStringLiteral("Bemerkung"), &m_Bemerkung);
    BindColumn(QStringLiteral("LieferKondition"), &m_LieferKondition);
    BindColumn(QStringLiteral("VersandKosten"), &m_VersandKosten);
    BindColumn(QStringLiteral("ZahlungsKondition"), &m_ZahlungsKondition);
    BindColumn(QStringLiteral("Inv_Status"), &m_Inv_Status);
    BindColumn(QStringLiteral("MainRecord"), &m_MainRecord);
}

bool CInvoicesSet::FindSheetInvoice(int sheetId, int& invoiceNo, QDateTime& date)
{
    const QString path = GetInvoiceDatabaseName();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    try {
        CDbConnection db;
        db.Open(path, true);
        CInvoicesSet set(&db);
        set.Open(dbOpenSnapshot);
        if (!set.FindFirst(QStringLiteral("SheetID = ?"), {sheetId}))
            return false;
        invoiceNo = set.m_InvoiceNo;
        date = set.m_Invoice_Date;
        return true;
    } catch (const CDbException&) {
        return false;
    }
}
