// The remote-data module's settings: the installation's section "RemoteData" of the machine
// settings (which module, the data source, the outside table, the file standing for it) and
// the module's own file "farlink.ini" in the working folder.
#pragma once
#include "modules/print/Definitions.h"
#include <QString>

namespace farlink {

// Section "RemoteData" of the machine settings.
struct CInstallSettings {
    QString m_sModule;       // "Module": empty, or the module that switches the mode on
    QString m_sDsn;          // "DSN": the ODBC data-source name
    QString m_sTable;        // "Table": "schema.table" of the outside rows
    QString m_sRemoteFile;   // "Remote File": the SQLite file with table Remote_Data

    // Reads the section. False, with the name of the refused setting and its value, when the
    // data-source name or the table is not acceptable.
    bool Read(QString* badKey = nullptr, QString* badValue = nullptr);

    // Letters, digits, blank, '_', '-' and '.': nothing that could end the name in a
    // connection text.
    static bool IsValidDsn(const QString& dsn);
    // "table" or "schema.table", each part an identifier (a letter or '_', then letters,
    // digits and '_').
    static bool IsValidTable(const QString& table);
};

// "farlink.ini": section "Init" and the code tables.
class CFarlinkSettings {
public:
    // Reads the file of the working folder; a missing file leaves every default.
    void Read();
    // Fills the settings from a text (tests).
    void ParseText(const QString& text);

    int ReadMode() const;     // "Read Mode", or "Safe ODBC" when below 0
    int WriteMode() const;    // "Write Mode", or "Safe ODBC" when below 0
    int Clock() const;        // "Clock": 0 off, 2 log file, else a message box
    int CodeVariant() const;  // "Artikel Kode", or "New Code" when below 0

    kprint::CIniSections& Ini() { return m_ini; }

private:
    int ModeOr(const QString& key) const;
    kprint::CIniSections m_ini;
};

} // namespace farlink
