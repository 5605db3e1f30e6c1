// The import source for print files and every other text type no other source takes: lines
// split into fields by the filter's separators, named by a header line or generated names.
#pragma once
#include "exchange/ImportFilter.h"
#include "platform/Tokenizer.h"

class CTextImportFilter : public CImportFilter {
public:
    CTextImportFilter(CDbConnection* catalog, int filterID);

    bool Open(const QString& title, const QString& path) override;
    int ReadRow(QString& row) override;
    void Close() override;
    // The file read and split into lines at Open; each line split into fields at ReadRow.
    CReadCost ReadCost() const override { return {0.5, 0.05}; }
    // The next line of the open file (without its line end); false at the end.
    bool ReadLine(QString& line);

private:
    void TokenizeLine(const QString& line);

    CTokenizer m_tokenizer;
    QStringList m_lines;  // the whole file, read once at Open
    int m_nNext = -1;     // the next line; -1 while no file is open
    QString m_sSearch;
    int m_nSkip = 0;
};
