// Worksheets of Excel workbooks read cell by cell: .xls (Excel 5.0 to 2003) through libfreexl,
// .xlsx through libzip and Qt's XML stream reader (.xls is read by the program kxlsread, so that a
// damaged file cannot harm this one). The file is opened read-only. Cells are typed
// one by one: a number is a double, a text a text, a yes/no a bool, a cell with a date format a
// QDate (QDateTime when it holds a time), an error or an empty cell null.
//
// The import reads a sheet's values; the rewrite of an existing .xlsx workbook
// (exchange/WorkbookWriter.h) reads every sheet through the same reader with a visitor, which also
// sees what a value alone does not carry (styles, formulas, column widths, the workbook part's own
// elements), so that both take one rule for what a cell reference, a part name or a value is.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class CNumberTexts;
class QXmlStreamAttributes;
class QXmlStreamReader;

// One cell of an .xlsx worksheet as its file holds it.
struct CXlsxCell {
    int row = 0, column = 0;     // from 0
    // Null (no value, an error value), a double, a text (shared, inline or a formula's; the
    // format's escapes "_x000D_" decoded), a bool, or a date of an ISO date cell (QDate at
    // midnight, else QDateTime). A number keeps its double whatever its format shows.
    QVariant value;
    QString numberText;          // a number as the file writes it
    int style = 0;               // its entry of the cell styles (0, the default, when it names none)
    bool styled = false;         // it names one
    bool error = false;          // an error value (#DIV/0!, #N/A, ...)
    bool formula = false;        // a formula's last result
    bool formattedText = false;  // an inline text of runs, or runs of their own format
};

// An entry of an .xlsx workbook's cell styles.
struct CXlsxStyle {
    QString numberFormat;        // the format code ("" General), a built-in one spelt out
    bool date = false;           // the format shows a date or a time
    bool plain = true;           // a number format and nothing else (no font, fill, border, alignment)
};

// What a reader of a whole .xlsx workbook sees besides the values (the rewrite).
class CXlsxVisitor {
public:
    virtual ~CXlsxVisitor();
    // Each element of the workbook part (xl/workbook.xml), its sheet entries too.
    virtual void WorkbookElement(const QXmlStreamReader& x) = 0;
    // An element of a worksheet other than a row, a cell and what a cell holds, the reader at its
    // start. The visitor may read past its end (skip it); else the reader reads into it.
    virtual void SheetElement(QXmlStreamReader& x) = 0;
    // A row (from 0) begins, with its attributes.
    virtual void Row(int row, const QXmlStreamAttributes& attributes) = 0;
    // A cell; false with the reason ends the reading.
    virtual bool Cell(const CXlsxCell& cell, QString& error) = 0;
};

class CWorkbookReader {
public:
    using CRows = QVector<QVector<QVariant>>;

    CWorkbookReader();
    ~CWorkbookReader();
    CWorkbookReader(const CWorkbookReader&) = delete;
    CWorkbookReader& operator=(const CWorkbookReader&) = delete;

    // Asked now and then while an .xlsx workbook is read (its package's parts inflated, checked
    // and parsed): the bytes read so far of all that Open and ReadSheet of the worksheet `sheet`
    // read (its shared texts, styles and worksheet part); true stops the reading, and Open or
    // ReadSheet answers false with Stopped(). Set before Open.
    using CPoll = std::function<bool(qint64 done, qint64 total)>;
    void SetPoll(const QString& sheet, CPoll poll);
    bool Stopped() const { return m_bStopped; }

    // Opens the workbook (the kind told by its first bytes, not its name) and reads its list of
    // worksheets; false with the reason when it does not read as a workbook.
    bool Open(const QString& path, QString& error);
    void Close();

    QStringList SheetNames() const { return m_sheets; }
    // The worksheet of this name (case-blind, as Excel compares them); -1 when none.
    int FindSheet(const QString& name) const;
    // The sheet's cells from row 1 and column A, up to the last row and column that hold a
    // value; false with the reason when the sheet does not read. *texts gets the text each
    // number has in an .xlsx file (an .xls file holds its numbers as numbers).
    bool ReadSheet(int index, CRows& rows, QString& error, CNumberTexts* texts = nullptr);

    // --- a whole .xlsx workbook (the rewrite) ---
    // Opens the file as an .xlsx package whatever its first bytes; the visitor sees the elements
    // of its workbook part.
    bool OpenXlsx(const QString& path, QString& error, CXlsxVisitor* visitor = nullptr);
    // The sheet's rows and cells in file order, each element else to the visitor.
    bool ReadXlsxSheet(int index, CXlsxVisitor& visitor, QString& error);
    // Of the open .xlsx workbook: its package's part names, its cell styles, and whether a shared
    // text holds runs of their own format.
    QStringList XlsxParts() const;
    QVector<CXlsxStyle> XlsxStyles() const;
    bool XlsxFormattedTexts() const;

    // Limits against files that name far cells: at most this many cells in the used range.
    static constexpr qint64 kMaxCells = 20'000'000;

private:
    struct CXlsx;
    struct CXls;
    // A workbook that read, checked for a worksheet; closed again when it did not.
    bool Opened(bool ok, QString& error);
    bool ReadXlsxPackage(const QString& path, QString& error, CXlsxVisitor* visitor);
    // False; when the poll stopped the reading, Stopped() and its words as the error.
    bool Stopping(CXlsx* x, QString& error);
    bool OpenXls(const QString& path, QString& error);
    bool ReadXlsxSheet(int index, CRows& rows, QString& error, CNumberTexts* texts);
    bool ReadXlsSheet(int index, CRows& rows, QString& error);

    QStringList m_sheets;
    CXls* m_pXls = nullptr;
    CXlsx* m_pXlsx = nullptr;
    QString m_sPollSheet;
    CPoll m_poll;
    bool m_bStopped = false;
};
