// The files a part drawing reads: pictures and DXF drawings named by a script or by a row's
// label, looked up in the catalogue's folder or the data folder. The name is data that a
// catalogue update or a user may write, so it must be a plain file name inside that folder.
#pragma once
#include <QString>

class QFile;

enum class KViewFile { Found, Missing, Refused };

// The folder of the open catalogue database (as it is, no case change).
QString ViewCatalogFolder();
// Machine setting Config "Data Path" (a missing setting is reported once, as everywhere).
QString ViewDataFolder();

// A plain file name: not empty, no '/', '\', ':' and not "." or "..".
bool IsPlainFileName(const QString& name);

// The file of that name in the folder: defaultExtension (".bmp", ".dxf") is appended when the
// name has no '.'; the exact file is taken, else the one file of the folder whose name matches
// case-blind. Refused: the name is not plain, or two files match case-blind.
KViewFile FindViewFile(const QString& folder, const QString& name, const QString& defaultExtension, QString& path);

// FindViewFile that reports a refused name (60200 with the name) in the error pane and gives
// "" for a refused or missing file.
QString LocateViewFile(const QString& folder, const QString& name, const QString& defaultExtension);

// LocateViewFile, then the file opened for reading; false (silently) when it cannot be read.
bool OpenViewFile(QFile& file, const QString& folder, const QString& name, const QString& defaultExtension);
