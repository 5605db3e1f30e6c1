// Building databases from schema text and the demo catalogue from its text sources (kdbtool and
// the tests use it).
#pragma once
#include <QString>

// A database from a schema file; with ifAbsent an existing file is left alone (true), with
// uniqueIds the jobs counters row is added. A data folder's <Table>.tsv files are loaded into a
// database that was created (never into one that existed).
bool KdbCreateDatabase(const QString& path, const QString& schemaFile, bool ifAbsent, bool uniqueIds, QString& error,
                       const QString& dataDir = QString());
// The reference description of a schema, as the structure check reads a database.
bool KdbWriteImage(const QString& schemaFile, const QString& imagePath, QString& error);
// The catalogue from a sources folder: <Table>.tsv files (UTF-8, tab-separated, header row) and
// parts/*.part files (key = value lines, [Section] script blocks, a [Tests] block of rows).
bool KdbBuildCatalog(const QString& sourceDir, const QString& schemaFile, const QString& path, QString& error);
