/*
 * Prepares and opens the invoice file with its links to the jobs file, and binds the record sets
 * for invoice positions, group prices and sheet rows. An invoice set that opens its default
 * database goes through OpenInvoiceDatabase, so it finds the linked tables that the query of
 * CShortDataSet joins. CPriceGroups stays outside that path and works on the catalogue connection
 * it is given. The constructors tie columns to members by name, so a query and its BindColumn
 * calls must use the same names.
 */
#include "jobs/InvoiceDatabase.h"
#include "host/DatabaseNames.h"
#include "platform/db/DbException.h"
#include "platform/db/DbLinks.h"

// The order is check, fill, link, open. The links are set by file name, so db is opened last, and
// an exception in an earlier step leaves it as the caller passed it.
void OpenInvoiceDatabase(CDbConnection& db, const QString& path)
{
    const QString name = path.isEmpty() ? GetInvoiceDatabaseName() : path;
    // A file that is no database (or a damaged one) is named with the engine's reason before
    // anything is linked, as the jobs and production files are.
    const QString unreadable = UnreadableDatabase(name);
    if (!unreadable.isEmpty())
        throw CDbException(CDbException::NotADatabase, unreadable);
    // An invoice file of 0 bytes gets its tables inside it, as the jobs file does; a missing one
    // is left to the installation.
    EnsureDatabase(name, QStringLiteral("invoices.sql"), EDbWhenMissing::Leave);
    const QString jobs = GetJobsDatabaseName();
    // With a blank jobs name no link is made and the invoice file is opened alone. Otherwise the
    // jobs file is ensured first, because the links need its tables.
    if (!jobs.trimmed().isEmpty()) {
        EnsureDatabase(jobs, QStringLiteral("jobs.sql"));
        LinkJobsTables(name, jobs);
        // The invoice number is drawn inside the invoice's own transaction.
        if (!IsLinked(name, QStringLiteral("UniqueIDs")))
            SetLink(name, jobs, QStringLiteral("UniqueIDs"));
    }
    db.Open(name);
}

QString CInvoiceRecordset::GetDefaultDBName() const
{
    return GetInvoiceDatabaseName();
}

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

CPriceGroups::CPriceGroups(CDbConnection* catalog) : CDbRecordset(catalog)
{
    QString real;
    const QString wanted = MakeLangField(QStringLiteral("GruppenBez"));
    // A null catalogue skips the column check and takes the German column. The chosen name is kept
    // because the binding below and GetDefaultSQL must both use it.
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

// The set is opened by the first search and reused by later ones. On a match the members hold the
// group's price, name and unit.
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

// The left joins keep a row whose sheet or job is gone; its MaterialID or AufmassID is then null.
// The alias gives AbrechGruppe the spelling that the constructor binds.
static const char kShortSelect[] =
    "SELECT d.TeileID, d.RowID, j.AufmassID, s.MaterialID, d.Label, d.Amount, d.Area, d.Units, d.AbrechTyp, "
    "d.AbrechGruppe AS Abrechgruppe, d.Category, d.SumType "
    "FROM (Sheet_Data d LEFT JOIN Sheets s ON d.SheetID = s.SheetID) LEFT JOIN Jobs j ON s.JobID = j.JobID";
// Rows of one scheme, material, billing kind and group come out next to each other. It is a
// separate text so that OpenSheets can put its WHERE clause in front of it.
static const char kShortOrder[] =
    " ORDER BY j.AufmassID, s.MaterialID, d.AbrechTyp DESC, d.AbrechGruppe ASC, d.Category, d.Units, d.TeileID";

QString CShortDataSet::GetDefaultSQL() const
{
    return QString::fromLatin1(kShortSelect) + QString::fromLatin1(kShortOrder);
}

void CShortDataSet::OpenSheets(const QList<int>& sheetIds)
{
    QStringList ids;
    for (int id : sheetIds)
        ids << QString::number(id);   // integers, never text from outside
    // Ids 4 and 7 give "IN (4,7)". An empty list gives "IN (NULL)", which is valid SQL and matches
    // no row, whereas "IN ()" is not standard SQL.
    Open(dbOpenSnapshot, QString::fromLatin1(kShortSelect) + QStringLiteral(" WHERE d.SheetID IN (")
                             + (ids.isEmpty() ? QStringLiteral("NULL") : ids.join(QLatin1Char(','))) + QLatin1Char(')')
                             + QString::fromLatin1(kShortOrder));
}
