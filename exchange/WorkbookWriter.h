// Excel workbooks (.xlsx) written through libxlsxwriter, and rewritten: libxlsxwriter only makes
// new files, so adding to an existing workbook reads all of it and writes it again with the
// change, into a temporary file that replaces the old one at the end. A workbook holding what
// such a rewrite would lose (formulas, merged cells, pictures, charts, comments, cell formatting
// beyond number formats, ...) is refused before anything is written.
#pragma once
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// One cell: empty (null), a number (double), a text, a yes/no (bool) or a date (QDate or
// QDateTime, written as a number with a date format); the number format code ("" general).
struct CWorkbookCell {
    QVariant value;
    QString numberFormat;
};

struct CWorksheetData {
    QString name;
    QVector<QVector<CWorkbookCell>> rows;   // from row 1; a row may be shorter than others
    QVector<QPair<int, double>> columnWidths; // (0-based column, width in characters)
    QVector<QPair<int, double>> rowHeights;   // (0-based row, height in points)

    // The number of the last row holding a value (0 when none).
    int UsedRows() const;
    void AppendRow(const QVector<CWorkbookCell>& row) { rows.append(row); }
};

struct CWorkbookData {
    QVector<CWorksheetData> sheets;
    // The sheet of this name (case-blind, as Excel compares them), or null.
    CWorksheetData* Sheet(const QString& name);
};

// A workbook written as it goes, in the workbook library's constant-memory mode: a row goes to the
// library's temporary file once the next row of its sheet is begun, so memory does not grow with
// the rows. Sheets are added in workbook order, each with what it holds already; the rows of a
// sheet then follow in row order (of any sheet, in turns). Finish puts the file in place through
// the one write road; a stream dropped before it leaves the old file as it was.
class CWorkbookStream {
public:
    explicit CWorkbookStream(const QString& path);
    ~CWorkbookStream();
    CWorkbookStream(const CWorkbookStream&) = delete;
    CWorkbookStream& operator=(const CWorkbookStream&) = delete;

    bool Open(QString& error);
    // Adds a sheet with its column widths, row heights and rows; its index, or -1 with the reason.
    int AddSheet(const CWorksheetData& sheet, QString& error);
    // Writes row `row` (0-based) of sheet `sheet`, below every row written to it so far.
    bool WriteRow(int sheet, int row, const QVector<CWorkbookCell>& cells, QString& error);
    // Ends the workbook (a sheet is added when there is none) and renames it over the target.
    bool Finish(QString& error);

private:
    struct SState;
    std::unique_ptr<SState> m_p;
};

class CWorkbookWriter {
public:
    // Writes the workbook to path, through a temporary file beside it; false with the reason.
    static bool Write(const QString& path, const CWorkbookData& workbook, QString& error);

    // Reads an existing .xlsx whole, for a rewrite. False with the reason: *lossy tells that the
    // workbook holds content a rewrite cannot keep (the reason names it), else that it does not
    // read as a workbook.
    static bool ReadForRewrite(const QString& path, CWorkbookData& workbook, QString& error, bool* lossy = nullptr);

    // ReadForRewrite, the caller's change, Write. The old file stays as it was unless all succeeded.
    static bool RewriteWorkbook(const QString& path, const std::function<void(CWorkbookData&)>& change, QString& error,
                                bool* lossy = nullptr);
};
