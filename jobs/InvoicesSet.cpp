/*
 * Binds the Invoices table and does the bookkeeping of invoices on the connection the record set
 * was given. The bookkeeping methods reach the database through Db, mostly with direct SQL, so
 * they do not move the set's current record; FindMain is the one that positions it. Creating,
 * deleting and recomputing each run in one transaction that also covers the linked Sheets and
 * UniqueIDs tables. FindSheetInvoice stands apart: it looks up a sheet on a short-lived connection
 * of its own.
 */
#include "jobs/InvoicesSet.h"
#include "host/DatabaseNames.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "jobs/JobsSets.h"
#include "jobs/NumbersSet.h"
#include "jobs/JobsDatabase.h"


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

// invoiceNo and date are written only on success, so the caller's values survive a false result. A
// missing database, a sheet without an invoice and a database error all give false.
bool CInvoicesSet::FindSheetInvoice(int sheetId, int& invoiceNo, QDateTime& date)
{
    const QString path = GetInvoiceDatabaseName();
    if (!DatabaseExists(path))   // a file, or the server's invoice role
        return false;
    try {
        CDbConnection db;
        db.Open(path, true);
        // Declared after db, so the set is destroyed before the connection it uses.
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

// --- bookkeeping ------------------------------------------------------------------------------

CDbConnection& CInvoicesSet::Db() const
{
    // Turns a missing connection into an exception instead of a null dereference. CountSheets and
    // Validate catch it and return their fallback values; the methods that write let it through to
    // the caller.
    if (!GetDatabase())
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The invoice database is not open."));
    return *GetDatabase();
}

// Needs a connection on which Sheets and UniqueIDs are linked, as OpenInvoiceDatabase sets them
// up. Any exception before Commit undoes the number, the rows and the sheet flags together.
int CInvoicesSet::CreateInvoice(const QList<int>& sheetIds, const QVector<CInvoicePosition>& positions,
                                qint64 taxPercent)
{
    CDbTransaction trans(Db());
    AlreadyInvoiced taken;
    // This pass only reads. It collects every sheet that carries the invoiced bit, so the user can
    // be told all of them at once.
    for (int id : sheetIds) {
        const QVariant stat = Db().SelectValue(QStringLiteral("SELECT Stat FROM Sheets WHERE SheetID=?"), {id});
        if (!stat.isNull() && (stat.toLongLong() & SHEET_INVOICED))
            taken.sheets << id;
    }
    if (!taken.sheets.isEmpty())
        throw taken;   // the transaction rolls back as it goes out of scope
    const int number = CNumbersSet::DrawID(Db(), UID_INVOICENO, true);
    // Taken once, so all rows of the invoice carry the same date and time.
    const QDateTime now = DbNow();
    bool main = true;
    // The discount percent and shipping start at 0, and the first sheet's row is marked as the
    // main record. MwSt_Prozent goes into every row, but WriteTotals reads it from the main one.
    for (int id : sheetIds) {
        Db().Execute(QStringLiteral("INSERT INTO Invoices (InvoiceNo, SheetID, Invoice_Date, GesamtRabatt_Prozent, "
                                    "MwSt_Prozent, GesamtRabatt, GesamtBetrag, VersandKosten, MainRecord) "
                                    "VALUES (?, ?, ?, 0, ?, 0, 0, 0, ?)"),
                     {number, id, now, CMoney::ToStored(taxPercent), main ? 1 : 0});
        main = false;
        Db().Execute(QStringLiteral("UPDATE Sheets SET Stat = Stat | ? WHERE SheetID=?"),
                     {int(SHEET_INVOICED), id});
    }
    // Quantities, prices and discounts arrive as integer counts and are converted for the REAL
    // columns: a count of 1250 is stored as 12.50. The total is multiplied out in counts before
    // its own conversion.
    for (const CInvoicePosition& p : positions) {
        Db().Execute(QStringLiteral("INSERT INTO Invoice_Data (InvoiceNo, Position, Beschreibung, Menge, "
                                    "Rabatt_Prozent, Einheit, Einzelpreis, Gesamtpreis) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {number, p.position, p.description, CMoney::ToStored(p.quantity), CMoney::ToStored(p.discount),
                      p.unit, CMoney::ToStored(p.unitPrice),
                      CMoney::ToStored(CMoney::PositionTotal(p.quantity, p.unitPrice, p.discount, p.unit))});
    }
    // The rows just written are visible to this call because it uses the same connection and
    // transaction.
    WriteTotals(number);
    trans.Commit();
    return number;
}

// Opens the set when needed and leaves it on the main record, whose fields can then be read from
// the members. On false the members must not be taken for this invoice.
bool CInvoicesSet::FindMain(int invoiceNo)
{
    try {
        if (!IsOpen())
            Open(dbOpenDynaset);
        return FindFirst(QStringLiteral("InvoiceNo=? AND MainRecord<>0"), {invoiceNo});
    } catch (const CDbException&) {
        return false;
    }
}

// The error value 1 treats the invoice as one with a single sheet; 0 means that no row has this
// number.
int CInvoicesSet::CountSheets(int invoiceNo) const
{
    try {
        return Db().SelectValue(QStringLiteral("SELECT count(*) FROM Invoices WHERE InvoiceNo=?"), {invoiceNo}).toInt();
    } catch (const CDbException&) {
        return 1;
    }
}

// Amounts are compared as counts, not as doubles. Lines with a zero or negative quantity are not
// examined, and the first bad line ends the check.
bool CInvoicesSet::Validate(int invoiceNo) const
{
    try {
        const CDbRows rows = Db().Select(
            QStringLiteral("SELECT Menge, Einzelpreis, Gesamtpreis FROM Invoice_Data WHERE InvoiceNo=?"), {invoiceNo});
        for (int r = 0; r < rows.Count(); ++r) {
            if (CMoney::FromStored(rows.Value(r, 0).toDouble()) > 0
                && (CMoney::FromStored(rows.Value(r, 1).toDouble()) <= 0
                    || CMoney::FromStored(rows.Value(r, 2).toDouble()) <= 0))
                return false;
        }
        return true;
    } catch (const CDbException&) {
        return false;
    }
}

// One count per position in ItemID order. An invoice without positions gives an empty list.
QVector<qint64> CInvoicesSet::PositionTotals(int invoiceNo) const
{
    QVector<qint64> totals;
    const CDbRows rows = Db().Select(
        QStringLiteral("SELECT Gesamtpreis FROM Invoice_Data WHERE InvoiceNo=? ORDER BY ItemID"), {invoiceNo});
    for (int r = 0; r < rows.Count(); ++r)
        totals << CMoney::FromStored(rows.Value(r, 0).toDouble());
    return totals;
}

// The head's inputs are the discount percent, shipping and tax percent; the total, discount
// amount, tax amount and final amount are derived and overwritten on each call. Change an input
// first, then call this through UpdateTotals.
CInvoiceTotals CInvoicesSet::WriteTotals(int invoiceNo)
{
    const CDbRows head = Db().Select(
        QStringLiteral("SELECT GesamtRabatt_Prozent, VersandKosten, MwSt_Prozent FROM Invoices "
                       "WHERE InvoiceNo=? AND MainRecord<>0"), {invoiceNo});
    // No main record means there is nowhere to store the totals, so the update is skipped.
    if (head.IsEmpty())
        return {};
    const CInvoiceTotals t = CInvoiceTotals::Compute(
        PositionTotals(invoiceNo), CMoney::FromStored(head.Value(0, 0).toDouble()),
        CMoney::FromStored(head.Value(0, 1).toDouble()), CMoney::FromStored(head.Value(0, 2).toDouble()));
    Db().Execute(QStringLiteral("UPDATE Invoices SET GesamtBetrag=?, GesamtRabatt=?, MwSt_Betrag=?, RechnungsBetrag=? "
                                "WHERE InvoiceNo=? AND MainRecord<>0"),
                 {CMoney::ToStored(t.total), CMoney::ToStored(t.discount), CMoney::ToStored(t.tax),
                  CMoney::ToStored(t.amount), invoiceNo});
    return t;
}

// Gives WriteTotals the transaction it does not open itself, so the positions read and the totals
// written belong together.
CInvoiceTotals CInvoicesSet::UpdateTotals(int invoiceNo)
{
    CDbTransaction trans(Db());
    const CInvoiceTotals t = WriteTotals(invoiceNo);
    trans.Commit();
    return t;
}

// The sheets are released before the Invoices rows go, since those rows say which sheets belong to
// the invoice. Afterwards the sheets can be invoiced again. With the counter at 101, deleting
// invoice 100 makes 100 the next number again; deleting 98 leaves a gap.
void CInvoicesSet::DeleteInvoice(int invoiceNo)
{
    CDbTransaction trans(Db());
    Db().Execute(QStringLiteral("UPDATE Sheets SET Stat = Stat & ? WHERE SheetID IN "
                                "(SELECT SheetID FROM Invoices WHERE InvoiceNo=?)"),
                 {int(~SHEET_INVOICED), invoiceNo});
    Db().Execute(QStringLiteral("DELETE FROM Invoice_Data WHERE InvoiceNo=?"), {invoiceNo});
    Db().Execute(QStringLiteral("DELETE FROM Invoices WHERE InvoiceNo=?"), {invoiceNo});
    // The number goes back only while it is still the last one handed out; one statement, so a
    // number drawn meanwhile by another workstation keeps the counter where it is.
    Db().Execute(QStringLiteral("UPDATE UniqueIDs SET InvoiceNo = ? WHERE InvoiceNo = ? + 1"), {invoiceNo, invoiceNo});
    trans.Commit();
}
