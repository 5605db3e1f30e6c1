// Names built on the machine settings: the four database files, language columns, choice-list
// texts, deleting files by pattern and the catalogue password.
#pragma once
#include <QString>
#include <QStringList>

class CDbConnection;

// <Config "Catalog Database Path">/<name key>; "" (after the one settings message) when the
// path is missing, so that nothing is ever opened or created at the file-system root.
QString GetCatalogDatabaseName();   // "Catalog Database Name", default "RiduVez.kdb"
QString GetJobsDatabaseName();      // g_sJobsDatabaseName (a name with a folder stands as given),
                                    // else "Jobs Database Name", default "Jobs.mdb"
QString GetProdDatabaseName();      // "Prod Database Name", default "Prod.mdb"
QString GetInvoiceDatabaseName();   // "Inv Database Name", default "Invoices.mdb"
// With the database server in use the three above name the server's roles instead: "server:jobs",
// "server:prod" and "server:invoices"; the name keys and the command-line name are not read.

// Machine settings "Database Server" "Use Server" = 1: jobs, production and invoices live on
// the shop's database server, the catalogue stays a file.
bool IsDatabaseServerInUse();
// True for a name of a server role ("server:" and anything after it; the layer refuses a role
// it does not know).
bool IsServerDatabaseName(const QString& name);
// The file name, without folder, that a database has when it is a file: "Jobs.mdb" for
// "server:jobs" (from the name keys of "Config"); the file name itself for a path.
QString DatabaseFileTitle(const QString& name);
// The database exists: a file that is there (whatever it is: one that is no regular file is
// refused by name when it is opened), or a server role whose schema the server holds.
// Any failure of the test gives false.
bool DatabaseExists(const QString& name);
// Opens a database to read it: read-only, or for writing where a stopped writer left a journal
// behind, which only an opening for writing rolls back.
void OpenDatabaseToRead(CDbConnection& db, const QString& name);
// A database file that the engine cannot read (no database at all, a damaged one), found by
// reading its first page: 60983 with the file and the engine's reason; "" when it reads, is
// missing or is a server role. A link loop or a link to nothing under the name is no missing
// file: it is named with its cause.
QString UnreadableDatabase(const QString& name);
// The file names (without folder) of the jobs, production and invoice databases as files.
QStringList ServerRoleFileNames();

// base + "_" + language; g_sCatalogLang when lang is empty ("Bez" -> "Bez_DEU").
QString MakeLangField(const QString& base, const QString& lang = QString());

// Choice lists are lines of "id<TAB>text" separated by LF (a final LF is optional).
// The text of choice id: "?" for a negative id, "" when the list does not hold it.
QString ResolveChoice(const QString& list, int id);
// The id of a text: the choice whose text equals it (case-blind) wins; else the first choice
// that begins with it; -1 when none.
int FindChoiceID(const QString& list, const QString& text);

// Removes the regular files (and links, never followed) directly in folder whose names match
// pattern (* and ?, case-blind). An empty folder, or a pattern with a separator or "..",
// deletes nothing. Returns how many were removed.
int DeleteFiles(const QString& folder, const QString& pattern);

// The password of the catalogue database g_sDatabaseName: the first candidate (Config
// "Standard Password", default as delivered, then Config "Password", a comma list) with which
// it opens; "" when the file is missing or none opens. Cached until ResetCatalogPassword.
// Never shown or logged.
QString GetCatalogPassword();
void ResetCatalogPassword();
