// The import filter for Zephor text records: settings from "zephor.ini" in the program folder,
// records of a data file handed out one by one as row texts (name, tab, value, tab, ...; the key
// field's pair first). The record format is described in docs/modules.md.
#pragma once
#include "modules/print/Definitions.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace zephor {

class CZephorFilter {
public:
    CZephorFilter();

    // Reads the settings ("File not found: <path>" and false when they cannot be read) and opens
    // the data file (false, without a message, when it cannot be read).
    bool Open(const QString& path);
    // Records still to deliver.
    int GetRecCount() const { return m_nRecordsLeft; }
    // The next record's row: the records left before it (N for the first of N), -1 without an
    // open file or a further record, 0 (and an empty row) when the row could not be built.
    int GetNextRec(QString& row);
    void Close();
    // Close, and forget the field names and values as well (the module going away).
    void Reset();

    static QString SettingsPath();

private:
    bool ReadSettings();
    QString Setting(const QString& section, const QString& key, const QString& defaultValue) const;
    void ReadFieldNames(const QString& text);
    void SplitValues(const QString& line);
    void BuildRow(QString& row) const;

    kprint::CIniSections m_settings {true};   // a repeated key: the last value wins
    QString m_sKeyField;
    QChar m_cSeparator = u',';
    bool m_bOpen = false;
    QStringList m_lines;        // the data file
    int m_nNextLine = 0;
    int m_nRecordsLeft = 0;
    QStringList m_names;        // of the last field-name line
    QStringList m_values;       // of the current record
};

} // namespace zephor
