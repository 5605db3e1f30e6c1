// The commands on one language column of the shown field: erase it, copy another language into
// it, replace a text in it, and the exchange of the shown table's texts with a workbook beside the
// catalogue ("<catalogue without extension>.xlsx"; an import also reads a lone ".xls").
//
// Each command acts on the record rows only and runs in one transaction: a failure rolls all of
// it back, shows the layer's text and reads the grid again. Export and import match records by
// the table's key, written as the sheet's last column "RowKey"; a sheet without that column is
// matched by position.
#pragma once
#include "platform/KTypes.h"
#include "vocabox/LanguageTableModel.h"
#include <QString>

class CLanguageCommands {
public:
    CLanguageCommands(CLanguageCatalogue* catalogue, CLanguageTableModel* model);

    // Asks, then empties every record's text of the column. True when it changed the catalogue.
    bool EraseColumn(int col);
    // Copies the source column's texts into the target column (only into empty ones when asked).
    bool CopyColumn(int source, int target, bool onlyEmpty);
    // Replaces every occurrence of find (case-sensitive) by replacement in the column; empty
    // texts cancel.
    bool ReplaceInColumn(int col, const QString& find, const QString& replacement);

    // The workbook the catalogue exchanges with.
    static QString WorkbookPath(const QString& cataloguePath);
    // A lone ".xls" beside the catalogue, read when no ".xlsx" is there.
    static QString OldWorkbookPath(const QString& cataloguePath);
    // Writes the shown field's columns into a new sheet named by the table (or table1, table2).
    bool ExportTable();
    // Reads the column of the same heading from the sheet named by the table into `col`.
    bool ImportColumn(int col);

    static QString RowKeyHeading() { return QStringLiteral("RowKey"); }

private:
    bool Box(const QString& text, UINT type) const;
    bool Fail(const QString& text) const;
    // True for a column of the table; else a box says the table has none (the greyed columns).
    bool Writable(int col) const;
    // Runs `work` in one transaction; a failure rolls it back, shows its text and reloads.
    template <class F> bool InTransaction(F work);

    CLanguageCatalogue* m_pCatalogue;
    CLanguageTableModel* m_pModel;
};
