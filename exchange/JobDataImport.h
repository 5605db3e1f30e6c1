// Job data files (".kdf"): one bill of materials from another system, a customer's order or a
// second workstation, read into the jobs database as a new sheet of a job that is found, asked
// for or created. docs/exchange.md describes both headers and the row positions.
//
// Everything the import writes (the alias of an existing job, a created job, the new sheet, its
// rows and the quotation bit) is one transaction that starts after the last question; a file
// that is damaged, cut, refused or holds a value that does not convert changes nothing.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CDbConnection;
class CSheetDataSet;

// Translates the rows of a file made for another catalogue (the import filter whose name is that
// catalogue's name). The exchange's import filters provide it; without one such files are
// imported untranslated when the user agrees.
class CJobDataTranslator {
public:
    virtual ~CJobDataTranslator() = default;
    // A row value by its position (empty values too).
    virtual void SetSymbolValue(int position, const QString& value) = 0;
    // Puts the translated row into the new row (AddNew done, Update follows) and starts the next.
    virtual void WriteRowTo(CSheetDataSet& row) = 0;
};
using CJobDataTranslatorFactory = std::function<std::unique_ptr<CJobDataTranslator>(CDbConnection& catalog, int filterID)>;
void SetJobDataTranslatorFactory(CJobDataTranslatorFactory factory);

// The row columns by position: slot n is the column of the n-th value line after ":Data"
// (empty: skipped).
extern const char* const g_sKdfDataFields[37];
// Job and sheet columns that a file may not set: keys, titles, status, lock, stamps, signatures
// and the totals the jobs database keeps.
extern const char* const g_sKdfProtectedColumns[];

class CJobDataImport {
public:
    // Imports the file; the title of the job that received the new sheet, "" when nothing was
    // imported, or the hook's text when the hook "ImportKDF" took the file over.
    QString Import(const QString& path);
    // After an import: the columns skipped and the texts cut (for tests).
    QStringList Skipped() const { return m_skipped; }
    QStringList Cut() const { return m_cut; }
    int SheetID() const { return m_nSheetID; }

private:
    QStringList m_skipped, m_cut;
    int m_nCut = 0;   // texts cut
    int m_nSheetID = 0;
};
