// The editable header of an invoice: the billing address, which lives in the job's row, and the
// terms of the invoice's main row. Loaded when the editing dialog opens, saved when it closes
// (and before a preview) in one transaction over the invoice and jobs files: the terms, the
// recomputed totals and the changed address fields. The address is neither editable nor written
// when the job is read-only here (the program may only open jobs, or another workstation holds a
// sheet of the invoice).
#pragma once
#include "jobs/InvoiceDatabase.h"

struct CInvoiceForm {
    // Kunde1, Kunde2, Kunde3, Kunde_PLZ, Kunde_Ort, Kunde_Strasse.
    static const char* const kAddressColumns[6];

    int invoiceNo = 0;
    int jobId = 0;             // 0: the invoice's job was not found (no address)
    bool readOnly = false;     // the address may not be changed here
    QString address[6];
    qint64 discount = 0;       // hundredths of a percent
    qint64 tax = 0;            // hundredths of a percent
    qint64 shipping = 0;       // cents
    QString delivery, payment, remark;

    // False when the invoice has no main row.
    bool Load(CDbConnection& db, int number);
    // Writes what differs from `loaded` (the address only when allowed) and the totals, in one
    // transaction. Errors roll back and reach the caller.
    void Save(CDbConnection& db, const CInvoiceForm& loaded) const;
};

// The values of a catalogue constant ("Payment Term", "Delivery Term") in the catalogue language
// (column Wert_<language>, checked against the table), non-empty ones in the table's order.
QStringList ConstantValues(CDbConnection* catalog, const QString& constant);

// Whether the job of these sheets is read-only here: the program may only open jobs, or another
// workstation holds one of the sheets.
bool JobReadOnlyHere(const QList<int>& sheetIds);
