// Cutting file paths into parts. Both '\\' and '/' separate folders: stored data holds
// Windows paths, the running system native ones.
#pragma once
#include <QString>

QString GetFileNamePart(const QString& path);   // after the last separator; the whole path when none
QString GetFileTitlePart(const QString& path);  // file name without its last extension
QString GetFileExtPart(const QString& path);    // after the last '.' of the file name; "" when none
QString GetDirectoryPart(const QString& path);  // before the last separator; "" when none

// The file in folder whose name equals name, case-blind (the exact name first); "" when none.
// Folders on this system are case-sensitive, names written on Windows are not.
QString FindFileCaseBlind(const QString& folder, const QString& name);
