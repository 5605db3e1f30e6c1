// Catalogue update files (".kuf"): one item of a catalogue (a part with its value checks, a
// filter with its field rules, a measurement scheme with its macro in every part, a script
// library, a report definition) or a list of SQL statements, carried to another installation in
// the compressed container. docs/exchange.md describes the layout.
//
// The writer builds the whole file in memory, refuses an item the format cannot carry, and
// writes into a temporary file beside the target that replaces it only when every byte is
// written. The reader changes the catalogue in one transaction: a damaged, cut or refused file
// changes nothing.
#pragma once
#include "platform/KTypes.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class CCatalog;
class CCompressedFile;

// The kinds of item, in the order of the export dialog's kind box.
enum EUpdateKind { KUF_PART = 0, KUF_IMPORTFILTER, KUF_EXPORTFILTER, KUF_AUFMASS, KUF_LIBRARY, KUF_REPORT, KUF_KINDS };

struct CUpdateKindInfo {
    unsigned textId;        // the kind box's entry
    const char* choices;    // the catalogue choice list of the item box
    const char* section;    // the section line
};
const CUpdateKindInfo& UpdateKindInfo(int kind);

class CUpdateFileWriter {
public:
    explicit CUpdateFileWriter(CCatalog& catalog);
    // Writes one item into the file at path and reports the result (10102, 10103, 10104, 60556,
    // 60559, or the catalogue's error). True when the file was written.
    bool Write(const QString& path, int kind, int itemID);
    // The lines of the file (without line feeds), for the item; false with the message text in
    // *error when the item cannot be written. *noRules: a filter without field rules.
    bool BuildLines(int kind, int itemID, QList<QByteArray>& lines, QString* error, bool* noRules = nullptr);

private:
    CCatalog& m_catalog;
};

// The questions the reader asks and what it tells, as one seam: message boxes by default (the
// window's, or the headless ones a test answers); a test may hand the reader its own, to follow
// the steps of an import without boxes. Every question is asked before the catalogue is
// written or held, but the one after a failed statement of a SQL section, inside its transaction.
class CUpdateFileQuestions {
public:
    virtual ~CUpdateFileQuestions();
    // The file was written for another version of the catalogue (10096): import it all the same?
    virtual bool ImportOtherVersion(const QString& fileVersion);
    // The catalogue holds the file's item already, named `shown` (10099): replace it?
    virtual bool ReplaceItem(const QString& shown);
    // The SQL section's `count` statements on these database files (60554): run them?
    virtual bool RunStatements(const QStringList& databases, int count);
    // A statement of the SQL section failed (1415): go on with the next? No rolls all back.
    virtual bool GoOnAfterFailure(const QString& sql, const QString& reason);
    // A refusal, a failure or the outcome, in a box of this caption and type.
    virtual void Tell(const QString& text, UINT caption, UINT type);
};

class CUpdateFileReader {
public:
    // The questions are not owned; without them the reader asks in message boxes.
    explicit CUpdateFileReader(CCatalog& catalog, CUpdateFileQuestions* questions = nullptr);
    // Imports the file into the open catalogue and reports the outcome through the questions:
    // the head read (signature, catalogue version), then a SQL section read, confirmed and run,
    // or an item read, confirmed, stored and reported. True when the catalogue was changed.
    bool Import(const QString& path);

private:
    CCatalog& m_catalog;
    CUpdateFileQuestions* m_pQuestions;
};
