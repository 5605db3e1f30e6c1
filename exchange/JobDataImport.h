// Job data files (".kdf"): one bill of materials from another system, a customer's order or a
// second workstation, read into the jobs database as a new sheet of a job that is found, asked
// for or created. docs/exchange.md describes both headers and the row positions.
//
// Everything the import writes (the alias of an existing job, a created job, the new sheet, its
// rows and the quotation bit) is one transaction that starts after the last question; a file
// that is damaged, cut, refused or holds a value that does not convert changes nothing.
#pragma once
#include "platform/KTypes.h"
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

// The questions the import asks and what it tells, as one seam: the exchange's alias dialog
// (GetExchangeDialogs) and message boxes by default; a test may hand the import its own, to
// follow its steps without boxes. Every question comes before anything is written.
class CJobDataQuestions {
public:
    virtual ~CJobDataQuestions();
    // The file was made for another catalogue, and no import filter of that name translates its
    // rows (10095): import them untranslated?
    virtual bool ImportUntranslated(const QString& catalogName, const QString& catalogVersion);
    // The alias dialog with the file's customer id, job title and sheet title: the title of the
    // job that gets the sheet. False for Cancel.
    virtual bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& title);
    // The job holds a sheet of the file's sheet title already (1122): add the file's all the same?
    virtual bool AddSheetOfSameTitle(const QString& job, const QString& sheet);
    // A refusal, a failure or what the import left out, in a box of this caption and type.
    virtual void Tell(const QString& text, const QString& caption, UINT type);
};

class CJobDataImport {
public:
    // The questions are not owned; without them the import asks as the window does.
    explicit CJobDataImport(CJobDataQuestions* questions = nullptr);
    // Imports the file; the title of the job that received the new sheet, "" when nothing was
    // imported, or the hook's text when the hook "ImportKDF" took the file over. Its steps: read
    // the header, choose the translator, find or name the job, write the job, the sheet and the
    // rows, tell what was left out.
    QString Import(const QString& path);
    // After an import: the texts cut (for tests).
    QStringList Cut() const { return m_cut; }
    int SheetID() const { return m_nSheetID; }

private:
    struct CRun;
    CJobDataQuestions* m_pQuestions;
    QStringList m_skipped, m_cut;
    int m_nCut = 0;   // texts cut
    int m_nSheetID = 0;
};
