// The invoice database ("Invoices.mdb"): its positions, the catalogue's group prices and the
// sheet rows that positions are made from. The invoices themselves and their bookkeeping are
// CInvoicesSet's (jobs/InvoicesSet.h).
//
// The invoice database links the jobs tables (Sheet_Data, Sheets, Jobs, Orders), so the jobs file
// is attached beside it in the session and one transaction covers both files. Every amount goes
// through CMoney (jobs/Money.h): stored REAL columns hold exact decimals of two places, and all
// arithmetic happens on their integer counts.
#pragma once
#include "jobs/InvoicesSet.h"
#include "jobs/JobsDatabase.h"
#include "jobs/Money.h"
#include <QStringList>

// Opens the invoice database (GetInvoiceDatabaseName, or `path`) and links the jobs tables into
// it. The file is never created here: an installation makes it once (kdbtool); one of 0 bytes
// gets its tables inside it (EnsureDatabase).
void OpenInvoiceDatabase(CDbConnection& db, const QString& path = QString());

// Base of the record sets of the invoice database.
class CInvoiceRecordset : public CJobsRecordset {
public:
    QString GetDefaultDBName() const override;

protected:
    CInvoiceRecordset(CDbConnection* db, int type) : CJobsRecordset(db, type) {}
    void OpenDefaultDatabase(CDbConnection& db) const override;
};

// Table Invoice_Data: one row per invoice position, shown in ItemID order.
class CInvoiceDataSet : public CInvoiceRecordset {
public:
    qint32 m_InvoiceNo = 0;
    QString m_Position;
    QString m_Beschreibung;
    double m_Menge = 0;
    double m_Rabatt_Prozent = 0;
    QString m_Einheit;
    double m_Einzelpreis = 0;
    double m_Gesamtpreis = 0;
    qint32 m_ItemID = 0;

    explicit CInvoiceDataSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Invoice_Data"); }

};

// Table Group_Prices of the catalogue: the price per unit of a billing group. Opened on the
// open catalogue's connection.
class CPriceGroups : public CDbRecordset {
public:
    qint16 m_AufmassID = 0;
    qint16 m_MaterialID = 0;
    qint16 m_AbrechTyp = 0;
    qint16 m_AbrechGruppe = 0;
    double m_GruppenPreis = 0;
    QString m_GruppenBez;
    QString m_Gruppen_Einheit;

    // The name column is GruppenBez_ of the catalogue language (checked against the table),
    // GruppenBez_DEU when the table has no such column.
    explicit CPriceGroups(CDbConnection* catalog);
    QString GetDefaultSQL() const override;

    // Opens when closed; true when the group is found.
    bool Find(int scheme, int material, int billingKind, int billingGroup);

private:
    QString m_sNameColumn;
};

// The rows of sheets with their sheet and job, in the order positions are made from them.
class CShortDataSet : public CInvoiceRecordset {
public:
    qint32 m_TeileID = 0;
    qint32 m_RowID = 0;
    qint32 m_AufmassID = 0;
    qint32 m_MaterialID = 0;
    QString m_Label;
    qint32 m_Amount = 0;
    double m_Area = 0;
    QString m_Units;
    qint16 m_AbrechTyp = 0;
    qint16 m_Abrechgruppe = 0;
    QString m_Category;
    qint16 m_SumType = 0;

    explicit CShortDataSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    // Opens the rows of the given sheets.
    void OpenSheets(const QList<int>& sheetIds);
};
