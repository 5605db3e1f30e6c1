/*
 * Moves an invoice's terms and billing address between the database and a plain struct. Load
 * starts at the invoice's main row, follows its sheet to the job that holds the address, and
 * settles whether that address may be written. Save writes the terms, has the totals recomputed
 * and updates the changed address columns in one transaction. It relies on the invoiceNo, jobId
 * and readOnly that Load set, so a form has to be loaded before it is saved.
 */
#include "InvoiceForm.h"
#include "host/Globals.h"
#include "jobs/LocksSet.h"
#include "platform/db/DbException.h"

// Load reads result column i + 1 into address[i] and Save writes address[i] back under name i, so
// the order here fixes what each address index means.
const char* const CInvoiceForm::kAddressColumns[6] = {"Kunde1", "Kunde2", "Kunde3", "Kunde_PLZ", "Kunde_Ort",
                                                      "Kunde_Strasse"};

bool CInvoiceForm::Load(CDbConnection& db, int number)
{
    invoiceNo = number;
    const CDbRows head = db.Select(
        QStringLiteral("SELECT GesamtRabatt_Prozent, MwSt_Prozent, VersandKosten, LieferKondition, ZahlungsKondition, "
                       "Bemerkung, SheetID FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0"), {number});
    if (head.IsEmpty())
        return false;
    discount = CMoney::FromStored(head.Value(0, 0).toDouble());
    tax = CMoney::FromStored(head.Value(0, 1).toDouble());
    shipping = CMoney::FromStored(head.Value(0, 2).toDouble());
    delivery = head.Value(0, 3).toString();
    payment = head.Value(0, 4).toString();
    remark = head.Value(0, 5).toString();
    QStringList columns;
    for (const char* c : kAddressColumns)
        columns << QStringLiteral("j.") + QLatin1String(c);
    const CDbRows job = db.Select(QStringLiteral("SELECT j.JobID, %1 FROM Sheets s JOIN Jobs j ON j.JobID = s.JobID "
                                                 "WHERE s.SheetID=?").arg(columns.join(QStringLiteral(", "))),
                                  {head.Value(0, 6)});
    jobId = 0;
    if (!job.IsEmpty()) {
        jobId = job.Value(0, 0).toInt();
        for (int i = 0; i < 6; ++i)
            address[i] = job.Value(0, i + 1).toString();
    }
    // The sheets of all the invoice's rows count, not just the main row's: a lock on any one of
    // them makes the address read-only.
    QList<int> sheets;
    const CDbRows rows = db.Select(QStringLiteral("SELECT SheetID FROM Invoices WHERE InvoiceNo=?"), {number});
    for (int i = 0; i < rows.Count(); ++i)
        sheets << rows.Value(i, 0).toInt();
    readOnly = jobId == 0 || JobReadOnlyHere(sheets);
    return true;
}

void CInvoiceForm::Save(CDbConnection& db, const CInvoiceForm& loaded) const
{
    CDbTransaction trans(db);
    db.Execute(QStringLiteral("UPDATE Invoices SET GesamtRabatt_Prozent=?, MwSt_Prozent=?, VersandKosten=?, "
                              "LieferKondition=?, ZahlungsKondition=?, Bemerkung=? WHERE InvoiceNo=? AND MainRecord<>0"),
               {CMoney::ToStored(discount), CMoney::ToStored(tax), CMoney::ToStored(shipping), delivery, payment, remark,
                invoiceNo});
    // Gets only the invoice number, so the new terms must already be in the row when it runs.
    CInvoicesSet(&db).WriteTotals(invoiceNo);
    if (!readOnly && jobId != 0) {
        // An address field left alone here is not written, so a change made to it elsewhere in the
        // meantime survives.
        for (int i = 0; i < 6; ++i)
            if (address[i] != loaded.address[i])
                db.Execute(QStringLiteral("UPDATE Jobs SET %1=? WHERE JobID=?").arg(QLatin1String(kAddressColumns[i])),
                           {address[i], jobId});
    }
    trans.Commit();
}

QStringList ConstantValues(CDbConnection* catalog, const QString& constant)
{
    QStringList values;
    QString column;
    // The column name goes into the statement as text, not as a bound value, hence the check
    // against the table first.
    if (!catalog || !catalog->CheckColumn(QStringLiteral("Konstanten"), QStringLiteral("Wert_") + g_sCatalogLang, &column))
        return values;
    try {
        const CDbRows rows = catalog->Select(
            QStringLiteral("SELECT [%1] FROM Konstanten WHERE Konstante=?").arg(column), {constant});
        for (int i = 0; i < rows.Count(); ++i) {
            const QString v = rows.Value(i, 0).toString();
            if (!v.isEmpty())
                values << v;
        }
    } catch (const CDbException&) {
        // A failure halfway gives an empty list, not a partial one.
        values.clear();
    }
    return values;
}

bool JobReadOnlyHere(const QList<int>& sheetIds)
{
    if (g_bOnlyAllowOpen)
        return true;
    try {
        CLocksSet locks;
        for (int id : sheetIds)
            if (locks.IsLockedElsewhere(id))
                return true;
    } catch (const CDbException&) {
        return true;   // unknown: the address stays as it is
    }
    return false;
}
