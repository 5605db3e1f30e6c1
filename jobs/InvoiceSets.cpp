/*
 * Opens the invoice database with its links to the jobs tables, supplies the record sets that
 * positions are built from, and keeps the books of the invoices in CInvoiceBook. An invoice spans
 * both files: its head and position rows are written here, while the sheet flags and the number
 * counter are reached through links, so the links must exist before CInvoiceBook works on the
 * connection. CreateInvoice, UpdateTotals and DeleteInvoice each hold one transaction, and
 * WriteTotals runs inside the transaction of its caller. Amounts are computed as integer counts
 * and converted only when they are read or stored.
 */
#include "jobs/InvoiceSets.h"
#include "app/DatabaseNames.h"
#include "jobs/NumbersSet.h"
#include "jobs/JobsSets.h"
#include "platform/db/DbException.h"
#include "platform/db/DbLinks.h"

// The links are set on the file by name before db opens it. A blank jobs name skips them, and the
// invoice file is then opened without any link being added.
void OpenInvoiceDatabase(CDbConnection& db, const QString& path)
{
    const QString name = path.isEmpty() ? GetInvoiceDatabaseName() : path;
    const QString jobs = GetJobsDatabaseName();
    if (!jobs.trimmed().isEmpty()) {
        EnsureDatabaseFile(jobs, QStringLiteral("jobs.sql"));
        LinkJobsTables(name, jobs);
        // The invoice number is drawn inside the invoice's own transaction.
        bool linked = false;
        // GetLinks describes a link as text that starts with the table name and an arrow.
        // Including the arrow in the comparison keeps a longer table name with the same beginning
        // from matching.
        for (const QString& link : GetLinks(name))
            linked = linked || link.startsWith(QStringLiteral("UniqueIDs -> "), Qt::CaseInsensitive);
        if (!linked)
            SetLink(name, jobs, QStringLiteral("UniqueIDs"));
    }
    db.Open(name);
}

QString CInvoiceRecordset::GetDefaultDBName() const
{
    return GetInvoiceDatabaseName();
}

// A set that opens its default database gets the jobs links this way; a plain Open on the file
// would not set them.
void CInvoiceRecordset::OpenDefaultDatabase(CDbConnection& db) const
{
    OpenInvoiceDatabase(db);
}

CInvoiceDataSet::CInvoiceDataSet(CDbConnection* db) : CInvoiceRecordset(db, dbOpenDynaset)
{
    BindColumn(QStringLiteral("InvoiceNo"), &m_InvoiceNo);
    BindColumn(QStringLiteral("Position"), &m_Position);
    BindColumn(QStringLiteral("Beschreibung"), &m_Beschreibung);
    BindColumn(QStringLiteral("Menge"), &m_Menge);
    BindColumn(QStringLiteral("Rabatt_Prozent"), &m_Rabatt_Prozent);
    BindColumn(QStringLiteral("Einheit"), &m_Einheit);
    BindColumn(QStringLiteral("Einzelpreis"), &m_Einzelpreis);
    BindColumn(QStringLiteral("Gesamtpreis"), &m_Gesamtpreis);
    BindColumn(QStringLiteral("ItemID"), &m_ItemID);
}

// Works from the bound members and leaves m_Gesamtpreis alone. The result is an integer count, so
// it needs CMoney::ToStored before it goes into a column. CreateInvoice uses the same
// PositionTotal, so both follow one rule for quantity, price, discount and unit.
qint64 CInvoiceDataSet::ComputeTotal() const
{
    return CMoney::PositionTotal(CMoney::FromStored(m_Menge), CMoney::FromStored(m_Einzelpreis),
                                 CMoney::FromStored(m_Rabatt_Prozent), m_Einheit);
}

CPriceGroups::CPriceGroups(CDbConnection* catalog) : CDbRecordset(catalog)
{
    QString real;
    const QString wanted = MakeLangField(QStringLiteral("GruppenBez"));
    // The null test must come first, since CheckColumn is called through the pointer. The name has
    // to be settled before the BindColumn call that uses it.
    m_sNameColumn = catalog && catalog->CheckColumn(QStringLiteral("Group_Prices"), wanted, &real)
                        ? real : QStringLiteral("GruppenBez_DEU");
    BindColumn(QStringLiteral("AufmassID"), &m_AufmassID);
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("AbrechTyp"), &m_AbrechTyp);
    BindColumn(QStringLiteral("AbrechGruppe"), &m_AbrechGruppe);
    BindColumn(QStringLiteral("GruppenPreis"), &m_GruppenPreis);
    BindColumn(m_sNameColumn, &m_GruppenBez);
    BindColumn(QStringLiteral("Gruppen_Einheit"), &m_Gruppen_Einheit);
}

QString CPriceGroups::GetDefaultSQL() const
{
    return QStringLiteral("SELECT AufmassID, MaterialID, AbrechTyp, AbrechGruppe, GruppenPreis, %1, Gruppen_Einheit "
                          "FROM Group_Prices ORDER BY AufmassID, MaterialID, AbrechTyp, AbrechGruppe")
        .arg(m_sNameColumn);
}

// All four keys must match; there is no fallback to a more general group. False means the members
// must not be read as the wanted group's price.
bool CPriceGroups::Find(int scheme, int material, int billingKind, int billingGroup)
{
    if (!IsOpen())
        Open(dbOpenSnapshot);
    return FindFirst(QStringLiteral("AufmassID=? AND MaterialID=? AND AbrechTyp=? AND AbrechGruppe=?"),
                     {scheme, material, billingKind, billingGroup});
}

CShortDataSet::CShortDataSet(CDbConnection* db) : CInvoiceRecordset(db, dbOpenSnapshot)
{
    BindColumn(QStringLiteral("TeileID"), &m_TeileID);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("AufmassID"), &m_AufmassID);
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("Label"), &m_Label);
    BindColumn(QStringLiteral("Amount"), &m_Amount);
    BindColumn(QStringLiteral("Area"), &m_Area);
    BindColumn(QStringLiteral("Units"), &m_Units);
    BindColumn(QStringLiteral("AbrechTyp"), &m_AbrechTyp);
    BindColumn(QStringLiteral("Abrechgruppe"), &m_Abrechgruppe);
    BindColumn(QStringLiteral("Category"), &m_Category);
    BindColumn(QStringLiteral("SumType"), &m_SumType);
}

// Starts from Sheet_Data, so every row of a sheet appears even when its sheet or job record is
// missing.
static const char kShortSelect[] =
    "SELECT d.TeileID, d.RowID, j.AufmassID, s.MaterialID, d.Label, d.Amount, d.Area, d.Units, d.AbrechTyp, "
    "d.AbrechGruppe AS Abrechgruppe, d.Category, d.SumType "
    "FROM (Sheet_Data d LEFT JOIN Sheets s ON d.SheetID = s.SheetID) LEFT JOIN Jobs j ON s.JobID = j.JobID";
static const char kShortOrder[] =
    " ORDER BY j.AufmassID, s.MaterialID, d.AbrechTyp DESC, d.AbrechGruppe ASC, d.Category, d.Units, d.TeileID";

QString CShortDataSet::GetDefaultSQL() const
{
    return QString::fromLatin1(kShortSelect) + QString::fromLatin1(kShortOrder);
}

// The id list stands between the two constant texts: ids 12 and 15 give "WHERE d.SheetID IN
// (12,15)". For an empty list NULL is used, which equals nothing, so the set opens with no rows
// instead of all rows.
void CShortDataSet::OpenSheets(const QList<int>& sheetIds)
{
    QStringList ids;
    for (int id : sheetIds)
        ids << QString::number(id);   // integers, never text from outside
    Open(dbOpenSnapshot, QString::fromLatin1(kShortSelect) + QStringLiteral(" WHERE d.SheetID IN (")
                             + (ids.isEmpty() ? QStringLiteral("NULL") : ids.join(QLatin1Char(','))) + QLatin1Char(')')
                             + QString::fromLatin1(kShortOrder));
}

// Writes one Invoices row per sheet, flags the sheets, adds the positions and computes the totals,
// all or nothing. taxPercent is a count of hundredths like the other amounts, so 19 percent is
// passed as 1900. Returns the new invoice number.
int CInvoiceBook::CreateInvoice(const QList<int>& sheetIds, const QVector<CInvoicePosition>& positions,
                                qint64 taxPercent)
{
    CDbTransaction trans(m_db);
    AlreadyInvoiced taken;
    // All sheets are checked before anything is written, so the exception lists every sheet
    // already invoiced and not just the first. A null Stat counts as not invoiced.
    for (int id : sheetIds) {
        const QVariant stat = m_db.SelectValue(QStringLiteral("SELECT Stat FROM Sheets WHERE SheetID=?"), {id});
        if (!stat.isNull() && (stat.toLongLong() & SHEET_INVOICED))
            taken.sheets << id;
    }
    if (!taken.sheets.isEmpty())
        throw taken;   // the transaction rolls back as it goes out of scope
    // Drawn on the same connection after the check, so a refused invoice uses up no number and a
    // later failure rolls the counter back too.
    const int number = CNumbersSet::DrawID(m_db, UID_INVOICENO, true);
    const QDateTime now = DbNow();
    bool main = true;
    // Only the first sheet becomes the main record. For sheets 4, 7 and 9, sheet 4 gets MainRecord
    // 1 and later carries the totals; the rows of 7 and 9 keep their zeros and just tie the sheets
    // to the invoice.
    for (int id : sheetIds) {
        m_db.Execute(QStringLiteral("INSERT INTO Invoices (InvoiceNo, SheetID, Invoice_Date, GesamtRabatt_Prozent, "
                                    "MwSt_Prozent, GesamtRabatt, GesamtBetrag, VersandKosten, MainRecord) "
                                    "VALUES (?, ?, ?, 0, ?, 0, 0, 0, ?)"),
                     {number, id, now, CMoney::ToStored(taxPercent), main ? 1 : 0});
        main = false;
        m_db.Execute(QStringLiteral("UPDATE Sheets SET Stat = Stat | ? WHERE SheetID=?"),
                     {int(SHEET_INVOICED), id});
    }
    // Gesamtpreis is computed here from quantity, price, discount and unit, so the stored total
    // cannot differ from its parts.
    for (const CInvoicePosition& p : positions) {
        m_db.Execute(QStringLiteral("INSERT INTO Invoice_Data (InvoiceNo, Position, Beschreibung, Menge, "
                                    "Rabatt_Prozent, Einheit, Einzelpreis, Gesamtpreis) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {number, p.position, p.description, CMoney::ToStored(p.quantity), CMoney::ToStored(p.discount),
                      p.unit, CMoney::ToStored(p.unitPrice),
                      CMoney::ToStored(CMoney::PositionTotal(p.quantity, p.unitPrice, p.discount, p.unit))});
    }
    // Must follow the inserts, because it reads the positions and the main record back from the
    // tables.
    WriteTotals(number);
    trans.Commit();
    return number;
}

// A failed query also gives false, so the caller cannot tell it from a missing main record.
bool CInvoiceBook::HasMain(int invoiceNo) const
{
    try {
        return m_db.SelectValue(QStringLiteral("SELECT count(*) FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0"),
                                {invoiceNo}).toInt() > 0;
    } catch (const CDbException&) {
        return false;
    }
}

// There is one Invoices row per sheet, so counting rows counts sheets. A failed query yields 1,
// while an unknown invoice number yields 0.
int CInvoiceBook::CountSheets(int invoiceNo) const
{
    try {
        return m_db.SelectValue(QStringLiteral("SELECT count(*) FROM Invoices WHERE InvoiceNo=?"), {invoiceNo}).toInt();
    } catch (const CDbException&) {
        return 1;
    }
}

// False also stands for a query that failed. An invoice without positions is valid.
bool CInvoiceBook::Validate(int invoiceNo) const
{
    try {
        const CDbRows rows = m_db.Select(
            QStringLiteral("SELECT Menge, Einzelpreis, Gesamtpreis FROM Invoice_Data WHERE InvoiceNo=?"), {invoiceNo});
        for (int r = 0; r < rows.Count(); ++r) {
            // Only a positive quantity demands a price and a total above zero: 2.00 pieces at 0.00
            // fail, while a line with quantity 0 passes whatever its price.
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

// The stored totals are converted to counts before anything is summed, which keeps binary rounding
// of doubles out of the sum. Database errors go to the caller.
QVector<qint64> CInvoiceBook::PositionTotals(int invoiceNo) const
{
    QVector<qint64> totals;
    const CDbRows rows = m_db.Select(
        QStringLiteral("SELECT Gesamtpreis FROM Invoice_Data WHERE InvoiceNo=? ORDER BY ItemID"), {invoiceNo});
    for (int r = 0; r < rows.Count(); ++r)
        totals << CMoney::FromStored(rows.Value(r, 0).toDouble());
    return totals;
}

// Reads discount percent, shipping and tax percent from the main record, combines them with the
// position totals and writes four results back to that record. It opens no transaction, so a
// caller must hold one if the reads and the update are to belong together.
CInvoiceTotals CInvoiceBook::WriteTotals(int invoiceNo)
{
    const CDbRows head = m_db.Select(
        QStringLiteral("SELECT GesamtRabatt_Prozent, VersandKosten, MwSt_Prozent FROM Invoices "
                       "WHERE InvoiceNo=? AND MainRecord<>0"), {invoiceNo});
    // Without a main record nothing is written and default totals are returned.
    if (head.IsEmpty())
        return {};
    const CInvoiceTotals t = CInvoiceTotals::Compute(
        PositionTotals(invoiceNo), CMoney::FromStored(head.Value(0, 0).toDouble()),
        CMoney::FromStored(head.Value(0, 1).toDouble()), CMoney::FromStored(head.Value(0, 2).toDouble()));
    m_db.Execute(QStringLiteral("UPDATE Invoices SET GesamtBetrag=?, GesamtRabatt=?, MwSt_Betrag=?, RechnungsBetrag=? "
                                "WHERE InvoiceNo=? AND MainRecord<>0"),
                 {CMoney::ToStored(t.total), CMoney::ToStored(t.discount), CMoney::ToStored(t.tax),
                  CMoney::ToStored(t.amount), invoiceNo});
    return t;
}

// For use after positions or the head's percentages have changed. An exception leaves before
// Commit, so the old totals stay.
CInvoiceTotals CInvoiceBook::UpdateTotals(int invoiceNo)
{
    CDbTransaction trans(m_db);
    const CInvoiceTotals t = WriteTotals(invoiceNo);
    trans.Commit();
    return t;
}

// The flags must be cleared first: the subquery finds the sheets through the Invoices rows that
// are deleted further down. The inverted mask clears the invoiced bit and keeps the other bits of
// Stat. The counter holds the next number, so deleting invoice 57 turns 58 back into 57, while
// deleting 55 leaves 58 as it is.
void CInvoiceBook::DeleteInvoice(int invoiceNo)
{
    CDbTransaction trans(m_db);
    m_db.Execute(QStringLiteral("UPDATE Sheets SET Stat = Stat & ? WHERE SheetID IN "
                                "(SELECT SheetID FROM Invoices WHERE InvoiceNo=?)"),
                 {int(~SHEET_INVOICED), invoiceNo});
    m_db.Execute(QStringLiteral("DELETE FROM Invoice_Data WHERE InvoiceNo=?"), {invoiceNo});
    m_db.Execute(QStringLiteral("DELETE FROM Invoices WHERE InvoiceNo=?"), {invoiceNo});
    // The number goes back only while it is still the last one handed out; one statement, so a
    // number drawn meanwhile by another workstation keeps the counter where it is.
    m_db.Execute(QStringLiteral("UPDATE UniqueIDs SET InvoiceNo = ? WHERE InvoiceNo = ? + 1"), {invoiceNo, invoiceNo});
    trans.Commit();
}
