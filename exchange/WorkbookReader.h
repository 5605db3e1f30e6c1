// Worksheets of Excel workbooks read cell by cell: .xls (Excel 5.0 to 2003) through libfreexl,
// .xlsx through libzip and Qt's XML stream reader (.xls is read by the program kxlsread, so that a
// damaged file cannot harm this one). The file is opened read-only. Cells are typed
// one by one: a number is a double, a text a text, a yes/no a bool, a cell with a date format a
// QDate (QDateTime when it holds a time), an error or an empty cell null.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class CNumberTexts;

class CWorkbookReader {
public:
    using CRows = QVector<QVector<QVariant>>;

    CWorkbookReader();
    ~CWorkbookReader();
    CWorkbookReader(const CWorkbookReader&) = delete;
    CWorkbookReader& operator=(const CWorkbookReader&) = delete;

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

    // Limits against files that name far cells: at most this many cells in the used range.
    static constexpr qint64 kMaxCells = 20'000'000;

private:
    struct CXlsx;
    struct CXls;
    bool OpenXlsx(const QString& path, QString& error);
    bool OpenXls(const QString& path, QString& error);
    bool ReadXlsxSheet(int index, CRows& rows, QString& error, CNumberTexts* texts);
    bool ReadXlsSheet(int index, CRows& rows, QString& error);

    QStringList m_sheets;
    CXls* m_pXls = nullptr;
    CXlsx* m_pXlsx = nullptr;
};
