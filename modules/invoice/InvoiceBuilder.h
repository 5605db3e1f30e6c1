// Making an invoice's positions from sheet rows: rows of a catalogue price group are summed into
// one position at the group's price, rows of one category into one position per material and
// unit (when grouping is on), every other row becomes a position of its own priced by the
// catalogue. Positions are numbered "<kind of billing>.<n>". Nothing is written here: the caller
// writes the positions in one transaction (CInvoicesSet::CreateInvoice).
#pragma once
#include "jobs/InvoiceDatabase.h"
#include <functional>

// One sheet row as positions are made from it (the columns of CShortDataSet).
struct CInvoiceRow {
    int teileId = 0;
    int rowId = 0;
    int scheme = 0;
    int material = 0;
    QString label;
    int amount = 0;
    double area = 0;
    QString units;
    int billingKind = 0;
    int billingGroup = 0;
    QString category;
    int sumType = 0;
};

// A price group of the catalogue.
struct CInvoiceGroup {
    QString name;
    QString unit;
    double price = 0;
};

class CInvoiceBuilder {
public:
    // The lookups the positions need; the defaults ask the open catalogue.
    std::function<bool(int scheme, int material, int kind, int group, CInvoiceGroup* out)> findGroup;
    std::function<bool(int scheme, int rowId, double* price)> calcPrice;
    std::function<QString(int material)> materialName;
    std::function<QString(int teileId)> partName;
    std::function<void(int done)> progress;
    bool groupByCategory = true;

    CInvoiceBuilder();
    // Rows in the order of CShortDataSet (scheme, material, kind desc, group, category, units, part).
    QVector<CInvoicePosition> Build(const QVector<CInvoiceRow>& rows) const;

    // The rows of the sheets that are invoiced (parts with a count and an area), in that order.
    static QVector<CInvoiceRow> ReadRows(CDbConnection& db, const QList<int>& sheetIds);
};

// The tax rate of the catalogue constant "Default VAT" in hundredths of a percent: its leading
// number, with blanks and a trailing "%" allowed ("19", "19%", "19 %", "7,5 %"). False for a
// constant that holds no such rate (empty, words, a second number, over 100): an invoice is
// never made with a rate nobody set.
bool ReadDefaultVat(const QString& constant, qint64* percent);

// Creates an invoice over the sheets: rows read, positions made (no transaction open), then
// written in one transaction with the tax rate of the catalogue constant "Default VAT" (given as
// text, read by ReadDefaultVat). Returns the new number, or -1 with nothing stored when the rate
// cannot be read; throws CInvoicesSet::AlreadyInvoiced or CDbException with nothing stored.
int CreateInvoiceFromSheets(CDbConnection& db, const QList<int>& sheetIds, const CInvoiceBuilder& builder,
                            const QString& defaultVat);
