// Export of sheets: one target per export run, built from an export filter (a row of Filters and
// its ImportFields rules). The sheet hands it one row text per sheet row: "CODE_COLUMN\tcode"
// followed by "\tNAME\tvalue" pairs. The file targets compute each column of the target with the
// filter's rules and write into a temporary file that replaces the target only at Close, when
// every row was written: a failed export leaves no half-written file and an existing file as it was.
#pragma once
#include "exchange/FieldTranslator.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

class CDbConnection;
class CFilterDll;
class CHelperDll;

// Column types of the export filters' "field" rows, numbered as the stored filters number them.
enum EExportFieldType : short {
    kFieldBoolean = 1,
    kFieldByte = 2,
    kFieldInteger = 3,
    kFieldLong = 4,
    kFieldCurrency = 5,
    kFieldSingle = 6,
    kFieldDouble = 7,
    kFieldDate = 8,
    kFieldText = 10,
};

// One column of a target table.
struct CExportColumn {
    QString name;
    short type = 0;   // EExportFieldType
    int size = 0;     // bytes; characters for text
};

// The type and size a "field" row's type text stands for ("long", "text40", ...). False: the row
// defines no column (an unknown type, "text" without a size or a size of 0 or less).
bool ExportColumnType(const QString& typeText, short& type, int& size);
// Characters a value of the type needs when written as text (a long: 11, a date: 10).
int ExportColumnWidth(const CExportColumn& column);

class CExportFilter {
public:
    using CRule = CFilterRule;

    CExportFilter(CDbConnection* catalog, int filterID);
    virtual ~CExportFilter();

    // Prepares the target for the rows of sheet sheetID; false with an error text.
    virtual bool Open(const QString& title, const QString& path, int sheetID);
    // Writes one sheet row; false with an error text (the export ends and writes nothing).
    virtual bool WriteRow(const QString& row);
    // Finishes the target: the file is put in place when every row was written. False with an
    // error text when that fails (the old file, if any, stays).
    virtual bool Close();
    // The user stopped the export: Close puts nothing in place (the old file, if any, stays).
    void Abandon() { m_bFailed = true; }

    bool GetError(QString& error) const;
    QString GetParameter(const QString& name, const QString& def) const;

    // The export columns of the "field" rows, by index (from 1; gaps allowed).
    const QMap<int, CExportColumn>& Columns() const { return m_columns; }
    CFieldTranslator& Translator() { return m_translator; }
    // Values that could not be computed or stored so far, and the column of the first.
    int RuleErrors() const { return m_nRuleErrors; }
    QString FirstRuleErrorColumn() const { return m_sFirstRuleError; }

protected:
    // A target column found by name, case-blind; false when the target has none.
    virtual bool FieldInfo(const QString& column, CExportColumn& info) const;
    // The row's values, by target column (as FieldInfo named it), stored as one record.
    virtual bool StoreRecord(const QVector<QPair<QString, QVariant>>& values);
    // The value a rule computed, converted for its column; false when it does not convert.
    static bool ConvertValue(const QString& value, const CExportColumn& column, QVariant& out);
    // 60510 when values were lost, after a complete export.
    void ReportRuleErrors();
    // The end of a file target's Close: the error text when the file could not be put in place
    // (false), else 60513 for characters written as '?' and 60510 for lost values.
    bool Finished(bool ok, const QString& error, int replaced, const QString& charset);
    void RuleError(const QString& column);

    CDbConnection* m_pDatabase = nullptr;
    int m_nFilterID = 0;
    QVector<CRule> m_rules;              // as the table holds them
    QHash<QString, QString> m_keyMap;    // "?" rows: key value -> replacement, the first row's
    QHash<QString, QString> m_params;    // "parameter" rows, names lower-case, the first row of a name
    QMap<int, CExportColumn> m_columns;
    CFieldTranslator m_translator;
    std::unique_ptr<CHelperDll> m_pHelper;   // "Helper DLL": takes the rows instead of the target
    QString m_sError;
    QString m_sPath, m_sTitle;
    int m_nSheetID = -1;
    bool m_bOpen = false;
    bool m_bFailed = false;              // a row failed: Close puts nothing in place
    int m_nRuleErrors = 0;
    QString m_sFirstRuleError;
};

class CDbfFile;
class CSafeFile;
struct CWorkbookData;
class CWorkbookStream;

// A dBASE IV table: created from the export columns when the file does not exist, else its
// records are kept and the new ones appended.
class CDbaseExportFilter : public CExportFilter {
public:
    CDbaseExportFilter(CDbConnection* catalog, int filterID);
    ~CDbaseExportFilter() override;
    bool Open(const QString& title, const QString& path, int sheetID) override;
    bool Close() override;

protected:
    bool FieldInfo(const QString& column, CExportColumn& info) const override;
    bool StoreRecord(const QVector<QPair<QString, QVariant>>& values) override;

private:
    std::unique_ptr<CSafeFile> m_pStaged;
    std::unique_ptr<CDbfFile> m_pTable;
    int m_nReplaced = 0;
};

// A text file, delimited or of fixed widths, described by its section of "schema.ini" in the
// same folder; an existing file is written afresh, the other sections of schema.ini are kept.
class CTextExportFilter : public CExportFilter {
public:
    CTextExportFilter(CDbConnection* catalog, int filterID);
    ~CTextExportFilter() override;
    bool Open(const QString& title, const QString& path, int sheetID) override;
    bool Close() override;

    // schema.ini with the section `name` replaced by `section` (or appended); every other byte kept.
    static QByteArray ReplaceSchemaSection(const QByteArray& schema, const QString& name, const QByteArray& section);

protected:
    bool FieldInfo(const QString& column, CExportColumn& info) const override;
    bool StoreRecord(const QVector<QPair<QString, QVariant>>& values) override;

private:
    QByteArray Line(const QStringList& values);

    std::unique_ptr<CSafeFile> m_pStaged, m_pSchema;
    QVector<CExportColumn> m_fileColumns;   // text columns of the file, in order
    QChar m_cDelimiter;                      // null: fixed widths
    QString m_sCharset;                      // "ANSI", "OEM" or "UTF-8"
    int m_nReplaced = 0;
};

// Sheet "Liste" of an .xlsx workbook (a chosen ".xls" is written as ".xlsx"): a new workbook gets
// the sheet with a header row of the export columns; an existing one is read whole at Open
// (refused with 60511 when a rewrite would lose part of it) and written again at Close with the
// rows added to Liste.
class CExcelExportFilter : public CExportFilter {
public:
    CExcelExportFilter(CDbConnection* catalog, int filterID);
    ~CExcelExportFilter() override;
    bool Open(const QString& title, const QString& path, int sheetID) override;
    bool Close() override;

    // The file the workbook is written to.
    static QString WorkbookPath(const QString& chosen);

protected:
    bool FieldInfo(const QString& column, CExportColumn& info) const override;
    bool StoreRecord(const QVector<QPair<QString, QVariant>>& values) override;

private:
    // The workbook is written as the rows come: its other sheets and Liste's old rows go in at
    // Open, each row of the export as it is stored.
    std::unique_ptr<CWorkbookStream> m_pStream;
    int m_nSheet = -1;
    QStringList m_header;   // the column names of Liste's first row
    int m_nNextRow = 0;
};

// A filter module (the filter's DLL column) takes the row texts as they are, upper- or
// lower-cased when the filter asks for it; the module writes the file itself.
class CDllExportFilter : public CExportFilter {
public:
    CDllExportFilter(CDbConnection* catalog, int filterID);
    ~CDllExportFilter() override;
    bool Open(const QString& title, const QString& path, int sheetID) override;
    bool WriteRow(const QString& row) override;
    bool Close() override;

private:
    std::unique_ptr<CFilterDll> m_pFilter;
};

// The target for a file of this extension (without the dot), or the filter's module; null when
// the filter does not exist or the extension names no target (the caller shows 10110).
std::unique_ptr<CExportFilter> OpenExportFilter(const QString& extension, int filterID);
