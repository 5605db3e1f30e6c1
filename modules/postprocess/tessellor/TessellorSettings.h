// What the nesting module reads before it nests: the name of its settings file (from the text
// behind the step's name), the settings file itself and the nesting settings of the user's
// profile. docs/nesting.md lists every key with its default and what the engine does with it.
#pragma once
#include "geometry/NestingSettings.h"
#include "modules/print/Definitions.h"
#include <QString>
#include <QStringList>

class CTessellorSettings {
public:
    // The settings file named by the step's argument text: its first word unless that is empty
    // or an option ("/..."), else "Tessellor.ini"; ".ini" is added to a name without a dot.
    // False for a name that is not letters, digits, '_' and '-' with at most one extension of
    // the same characters (so no folder and no ".." can be named).
    static bool FileName(const QString& arguments, QString& name);

    // Reads the file from the program folder; false when it cannot be read.
    bool Read(const QString& fileName);

    mutable kprint::CIniSections m_Ini;   // the settings file (sections and keys without regard to case)
    CNestingSettings m_Host;        // the profile's section "Nesting"

    // Shorthands with the defaults of the settings file.
    int Int(const char* section, const char* key, int defaultValue) const;
    double Number(const char* section, const char* key, double defaultValue) const;
    QString Text(const char* section, const char* key, const QString& defaultValue = QString()) const;
    // A comma list, each entry trimmed (quotes stripped); empty when the key is missing.
    QStringList List(const char* section, const char* key) const;
};
