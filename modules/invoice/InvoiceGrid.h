// The positions of one invoice as a grid: Position, Beschreibung, Menge, Einheit, Einzelpreis,
// Rabatt and the total, one row per Invoice_Data row in ItemID order and an empty last line
// that takes a new position. Typed numbers follow the typed-number rule of every grid ("." or ","
// as the decimal separator) and the money rule's limits, a quantity from 0 (refused with 60660);
// texts longer than their column are cut (60558); a position's total is computed when its
// quantity, unit, price or discount is taken and stored with the row, together with the
// invoice's totals, in one transaction. Painting never writes.
#pragma once
#include "jobs/InvoiceDatabase.h"
#include "platform/GridCore.h"
#include "platform/db/DbTypes.h"

// The rule a typed number of a kind follows, as 60660 names it (a quantity from 0 in the grid).
QString InvoiceNumberRule(CMoney::Kind kind, bool quantityFromZero);

class CInvoiceGridCore : public CGridCore {
public:
    enum Column { ColPosition, ColText, ColQuantity, ColUnit, ColPrice, ColDiscount, ColTotal, ColumnCount };

    // A position as the grid holds it: its row key and its total as stored.
    struct Row : CInvoicePosition {
        int itemId = 0;
        qint64 total = 0;      // cents
    };

    CInvoiceGridCore(CDbConnection& db, int invoiceNo);

    // Reads the positions again (the cursor stays where it can).
    void Load();
    int InvoiceNo() const { return m_nInvoiceNo; }
    const QVector<Row>& Rows() const { return m_rows; }

    // Empty positions at the current row: the rows from there move down in ItemID order, in one
    // transaction (an error rolls back, is shown with 60667 and the positions stay as they were).
    bool InsertRows(int count);
    // Deletes the current position after 60664 (default No).
    bool DeleteCurrentRow();

    // --- the grid's protocol ---
    QString GetCellText(int col, long row) const override;
    void StoreCellText(int col, long row, const QString& text) override;
    void OnGetCell(int col, long row, CGridCell* cell) override;
    bool OnEditStart(int col, long row) override;
    bool OnEditFinish(int col, long row, QString& text, bool cancelled) override;
    bool OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow) override;
    void OnKeyDown(int* key, bool processed) override;
    void OnCharDown(int* key, bool processed) override;
    void OnDClicked(int col, long row, bool processed) override;
    int OnRClicked(int col, long row, bool updn, bool processed) override;
    int OnGetColWidth(int col) const override;
    bool OnCanSizeCol(int col) override;
    int OnGetSideHdgWidth() const override { return 20; }
    int OnGetTopHdgRows() const override { return 1; }
    int OnGetDefBackColor(int section) const override;

private:
    // Writes a position (new when itemId is 0) and the invoice's totals in one transaction;
    // false after 60667.
    bool WriteRow(Row& row);
    void SyncSize();
    // A typed text for a text column of Invoice_Data, cut to its declared length (*cut).
    QString FittedText(const QString& field, const QString& text, bool* cut) const;

    CDbConnection& m_db;
    int m_nInvoiceNo;
    QVector<Row> m_rows;
    QVector<CDbFieldInfo> m_columns;   // of Invoice_Data
};
