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

class CUpdateFileReader {
public:
    explicit CUpdateFileReader(CCatalog& catalog);
    // Imports the file into the open catalogue and reports the outcome in message boxes.
    // True when the catalogue was changed.
    bool Import(const QString& path);

private:
    CCatalog& m_catalog;
};
