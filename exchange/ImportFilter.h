// Import filters: one object per import run, built from a row of Filters and its ImportFields
// rules. A source delivers each foreign record as a row text: "KEY\t<part id>" followed by
// "\tNAME\tvalue" pairs, which the sheet's import turns into a sheet row.
#pragma once
#include "exchange/FieldTranslator.h"
#include "exchange/JobDataImport.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

class CDbConnection;
class CHelperDll;

class CImportFilter {
public:
    using CRule = CFilterRule;

    CImportFilter(CDbConnection* catalog, int filterID);
    virtual ~CImportFilter();

    virtual int GetRecordCount() { return m_nRecords; }
    virtual bool Open(const QString& title, const QString& path) = 0;
    virtual void Close() {}
    // The next record's row text ("" when it gives no row); the records still to read, or a
    // negative number on an error.
    virtual int ReadRow(QString& row) = 0;

    bool GetError(QString& error) const;
    // A value of the last row text as its file wrote it: a number the source typed keeps the
    // file's text ("1e308", not the digits of its value); any other value stays as it is.
    virtual QString FileText(const QString& value) const { return value; }
    QString GetParameter(const QString& name, const QString& def, bool upper) const;
    QString VariantToText(const QVariant& value) const;
    QString Expand(const QString& expression);
    QString GetRules(const QString& key);
    QString GetRulesFromFile(const QString& name);
    bool BuildRow(QString& row);

    CFieldTranslator& Translator() { return m_translator; }
    double Scale() const { return m_dScale; }

protected:
    QString Expand(const QString& expression, int depth);
    QString ResolvedOrEmpty(const QString& operand);
    bool Condition(const QString& head);

    CDbConnection* m_pDatabase = nullptr;
    QVector<CRule> m_rules;             // ordered by Key, then as the table holds them
    QHash<QString, QString> m_keyMap;   // "?" rows: foreign key value -> replacement, the first row's
    QHash<QString, QString> m_params;   // "parameter" rows, the first row of a name
    QString m_sError;
    double m_dScale = 1.0;
    CFieldTranslator m_translator;
    std::unique_ptr<CHelperDll> m_pHelper;   // "Helper DLL", when the filter names one
    QString m_sFolder, m_sTitle;
    QStringList m_columns;               // normalised field names of the source, in order
    QHash<QString, QString> m_ruleCache; // list name -> its lines
    int m_nRecords = 0;
    int m_nExpandSteps = 0;              // left to the expansion in progress
};

// Rows of a job data file made for another catalogue, translated by the import filter named
// like that catalogue. Not a source of its own: the job data import feeds it row by row.
class CForeignJobFilter : public CImportFilter, public CJobDataTranslator {
public:
    CForeignJobFilter(CDbConnection* catalog, int filterID);

    int GetRecordCount() override { return -1; }
    bool Open(const QString&, const QString&) override { return true; }
    int ReadRow(QString& row) override
    {
        row.clear();
        return -1;
    }

    void SetSymbolValue(int position, const QString& value) override;
    void WriteRowTo(CSheetDataSet& row) override;

    const QStringList& Symbols() const { return m_symbols; }

private:
    QStringList m_symbols;          // at most 32
    QHash<QString, int> m_columnMap; // lower-case sheet column name -> position
};

// The source for a file of this extension under the filter (a filter module named in the
// filter's DLL column, else by the extension after the DLL column's type mappings); null when
// the filter does not exist. Built on the catalogue's database.
std::unique_ptr<CImportFilter> OpenImportFilter(const QString& extension, int filterID);

// A row text split at tabs, quoted parts kept together (the quotes stay).
QStringList SplitRowText(const QString& row);
