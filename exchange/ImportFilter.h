// Import filters: one object per import run, built from a row of Filters and its ImportFields
// rules. A source delivers each foreign record as a row text: "KEY\t<part id>" followed by
// "\tNAME\tvalue" pairs, which the sheet's import turns into a sheet row.
#pragma once
#include "exchange/FieldTranslator.h"
#include "exchange/JobDataImport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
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
    // Open's reading, for a caller that shows it: the poll is asked now and then while Open reads
    // the file (at most every 40 ms) with the share read so far (0 to 1); true from it stops the
    // reading, and Open answers false with Stopped(). A program asked to end (SIGTERM) stops it
    // as well. The questions Open asks (a workbook's worksheet) come before the reading.
    using CReadPoll = std::function<bool(double share)>;
    void SetReadPoll(CReadPoll poll) { m_readPoll = std::move(poll); }
    bool Stopped() const { return m_bStopped; }
    // What reading the file costs per record beside the sheet's work on the record's row (1:
    // about as much as the row's check), and the share of it Open takes (the rest goes to
    // ReadRow): the import's progress gives its steps their shares of the bar by them.
    struct CReadCost {
        double perRecord = 0.5;
        double atOpen = 0.5;
    };
    virtual CReadCost ReadCost() const { return {}; }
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
    // The catalogue's part of a key value (-1 none, -2 a remark), asked once per value: a list
    // names a few parts in many records.
    long PartOf(const QString& value);
    // Open begins to read (nothing stopped yet), and has read this share of its file: the poll is
    // asked when it is due. False once the reading is to stop (Stopped(), its words in m_sError).
    void BeginRead();
    bool ReadOn(double share);
    // A poll for a reader that counts what it read of all it has to read (true stops it).
    std::function<bool(qint64 done, qint64 total)> ReaderPoll();

    CDbConnection* m_pDatabase = nullptr;
    QVector<CRule> m_rules;             // ordered by Key, then as the table holds them
    QStringList m_ruleNames;            // each rule's InternalField, normalised
    QString m_sKeyField;                // "Key Field", normalised
    bool m_bUsePartIDs = false, m_bSkipInvalid = false, m_bSkipEmpty = false, m_bOem = false;
    QHash<QString, long> m_partIDs;     // PartOf's answers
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
    CReadPoll m_readPoll;
    QElapsedTimer m_pollClock;           // since the poll was last asked
    bool m_bStopped = false;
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
