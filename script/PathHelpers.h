// Cutting file paths into parts. Both '\\' and '/' separate folders: stored data holds
// Windows paths, the running system native ones.
#pragma once
#include <QString>

QString GetFileNamePart(const QString& path);   // after the last separator; the whole path when none
QString GetFileTitlePart(const QString& path);  // file name without its last extension
QString GetFileExtPart(const QString& path);    // after the last '.' of the file name; "" when none
QString GetDirectoryPart(const QString& path);  // before the last separator; "" when none
