// Names built on the machine settings: the four database files, language columns, choice-list
// texts, deleting files by pattern and the catalogue password.
#pragma once
#include <QString>

// <Config "Catalog Database Path">/<name key>; "" (after the one settings message) when the
// path is missing, so that nothing is ever opened or created at the file-system root.
QString GetCatalogDatabaseName();   // "Catalog Database Name", default "RiduVez.kdb"
QString GetJobsDatabaseName();      // g_sJobsDatabaseName (a name with a folder stands as given),
                                    // else "Jobs Database Name", default "Jobs.mdb"
QString GetProdDatabaseName();      // "Prod Database Name", default "Prod.mdb"
QString GetInvoiceDatabaseName();   // "Inv Database Name", default "Invoices.mdb"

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
