// The import sources beside the text file source: dBASE tables, delimited and fixed text
// described by "schema.ini", spreadsheets, filter modules and XML files. Every file source opens
// its file read-only, reads and checks all of it at Open and answers false with a clear text
// when it is damaged, so a bad file imports no row.
#pragma once
#include "exchange/FileValues.h"
#include "exchange/FilterModules.h"
#include "exchange/ImportFilter.h"

#include "platform/XmlDocument.h"

// Sources whose records are read whole at Open into a table of typed values, one column name
// per field; a helper module, when the filter names one, serves the values instead.
class CTableImportFilter : public CImportFilter {
public:
    using CImportFilter::CImportFilter;
    int ReadRow(QString& row) override;
    void Close() override;
    QString FileText(const QString& value) const override;

protected:
    // The driver options: "Connect String" (default "IMEX=1;") and "HDR=NO;" with "No Headers".
    QString DriverOptions() const;
    // The option's value in the driver options ("" when absent), case-blind.
    QString DriverOption(const QString& name) const;

    QVector<QVector<QVariant>> m_records;
    CNumberTexts m_numberTexts;            // the numbers' texts in the file, by record and field
    QVector<QPair<double, QString>> m_rowTexts;   // the last row's numbers with their file texts
    int m_nNext = -1;          // the next record; -1 while nothing is open
    bool m_bUseHelper = true;

private:
    // The text a number of the record being read has in the file: its own text, or (a number
    // scaled, or one its file holds as a number) the shortest text of the value.
    QString NumberText(int field, const QVariant& value) const;
};

// A dBASE table; a table whose title begins with A to J and whose third field is ANL is an index
// of record groups of 18 records in the table named with the letter's digit (A1234 -> 01234).
class CDbaseImportFilter : public CTableImportFilter {
public:
    using CTableImportFilter::CTableImportFilter;
    bool Open(const QString& title, const QString& path) override;
    // The table read whole at Open; each record's values put into the rule's names at ReadRow.
    CReadCost ReadCost() const override { return {0.6, 0.5}; }

private:
    bool ReadTable(const QString& path, QVector<QVector<QVariant>>& records, QStringList* columns, CNumberTexts& texts);
};

// A text file with its section of "schema.ini" (or comma-delimited with a header row).
class CJetTextImportFilter : public CTableImportFilter {
public:
    using CTableImportFilter::CTableImportFilter;
    bool Open(const QString& title, const QString& path) override;
    CReadCost ReadCost() const override { return {0.6, 0.5}; }
};

// A worksheet of an .xls or .xlsx workbook; the first row names the columns unless "No Headers".
class CExcelImportFilter : public CTableImportFilter {
public:
    CExcelImportFilter(CDbConnection* catalog, int filterID);
    bool Open(const QString& title, const QString& path) override;
    // The worksheet's part parsed at Open; a workbook's records carry many values.
    CReadCost ReadCost() const override { return {3.0, 0.35}; }
};

// Rows a filter module delivers ready made; the key pair's part code becomes the catalogue id.
class CDllImportFilter : public CImportFilter {
public:
    CDllImportFilter(CDbConnection* catalog, int filterID, const QString& moduleName);
    bool Open(const QString& title, const QString& path) override;
    int GetRecordCount() override;
    int ReadRow(QString& row) override;
    void Close() override;
    // The module reads as it delivers.
    CReadCost ReadCost() const override { return {0.5, 0.0}; }

private:
    CFilterDll m_dll;
    bool m_bOpen = false;
};

// The elements of an XML file that the filter's "XML Items" path selects; their attributes and
// their children's attributes are the values.
class CXmlImportFilter : public CImportFilter {
public:
    using CImportFilter::CImportFilter;
    bool Open(const QString& title, const QString& path) override;
    int ReadRow(QString& row) override;
    void Close() override;
    // The document's tree built at Open; each item's values taken from it at ReadRow.
    CReadCost ReadCost() const override { return {0.9, 0.45}; }

    // The elements the path selects below the document of root (the path's forms: names and *,
    // steps joined by / and //, a leading / or //, predicates [@a] and [@a='v']). False when
    // the path is not one of these forms.
    static bool SelectItems(const CXmlNode& root, const QString& path, std::vector<CXmlNode>& items);

private:
    CXmlDocument m_doc;
    std::vector<CXmlNode> m_items;
    int m_nNext = 0;
    // "XML Rules", read at Open: a child element's tag, the target and the value it sets.
    struct CChildRule {
        QString tag, target, value;
    };
    QVector<CChildRule> m_childRules;
};
