// What the post-processing module Platemend does to a production run's cutting files, free of
// the host: the part file and the plate file move to their numbered names ("B01", "T01") and a
// fixed 38-byte file takes the plate file's place, all or nothing. Registrations of the run's
// files go through a callback (the production run's). Names are looked up without regard to
// case (docs/cutting-files.md rule 9); the moved names keep the case of the names found and
// replace only the extension.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// The plate file Platemend leaves behind: four little-endian floats 1.0, eighteen zero bytes,
// one float 1.0. No record file (its record 0 reads as 0 plates).
QByteArray PlatemendPlateFile();

class CPlatemendMove {
public:
    // Registers (remove false) or unregisters (remove true) one of the run's files, file type 0.
    using RegisterFn = std::function<bool(const QString& path, bool remove)>;

    struct KResult {
        bool ok = true;
        QString error;   // the module's error text when !ok
    };

    // dataFolder: the machine setting's data folder; shop: the run's shop number; partName and
    // plateName: the run's file names ("4711.BRN", "4711.TAF").
    static KResult Run(const QString& dataFolder, int shop, const QString& partName, const QString& plateName,
                       const RegisterFn& registerFile);

    // The data folder as the production run writes into it: '/' separators, no trailing one.
    static QString DataFolder(QString folder);
    // The path of the file in folder whose name matches name without regard to case; "" when none.
    static QString FindCaseBlind(const QString& folder, const QString& name);
    // name with its extension replaced: ("4711.brn", "B01") gives "4711.B01".
    static QString Numbered(const QString& name, const QString& extension);
};
