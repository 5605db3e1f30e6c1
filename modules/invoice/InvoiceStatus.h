// The states of an invoice: 0 in progress, 1 booked, 2 first reminder, 3 second reminder,
// 4 paid. Booking needs every position priced; leaving "in progress" dates the invoice anew;
// a booked invoice goes back to "in progress" only when the user agrees, and only an invoice in
// progress can be cancelled. Each change is one transaction; the questions come through the
// callbacks so that the journal window and the tests answer them alike.
#pragma once
#include "jobs/InvoiceDatabase.h"
#include <functional>

// The journal's status column: the part of the states text ("States" of section Invoice, else
// the default text, split at "/") numbered by the status, and its image (-1 for none).
struct CStatusCell {
    QString text;
    int image = -1;
};
CStatusCell StatusCell(int status, const QString& states);

class CInvoiceStatus {
public:
    enum Result { Changed, Unchanged, NotPriced, Booked, NotFound };

    explicit CInvoiceStatus(CDbConnection& db) : m_db(db) {}

    // The status of the invoice's main row, -1 when there is none.
    int Status(int invoiceNo) const;
    // Sets the status (0 to 4). From 0 upwards the invoice must pass the price check (NotPriced);
    // from a booked state back to 0 `confirmBack` is asked (No: Unchanged). Leaving 0 sets
    // Invoice_Date to now; going back keeps it.
    Result SetStatus(int invoiceNo, int status, const std::function<bool()>& confirmBack);
    // Deletes an invoice in progress after `confirm` (its sheets are freed, its number given back
    // while it is the last); a booked one is refused (Booked).
    Result Cancel(int invoiceNo, const std::function<bool()>& confirm);

private:
    CDbConnection& m_db;
};

// The folder of the invoice module's help pages: "invoicer-<catalogue language>" in the working
// folder when it exists, else the machine setting Config "Invoicer Help File" without ".chm"
// (default "invoicer-deu").
QString InvoicerHelpFolder();
