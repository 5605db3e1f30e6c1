// Start-up steps of the program that run before any window: the language of the user interface.
#pragma once
#include <QString>
#include <QLocale>
#include <QStringList>

// The three-letter language code of a Windows locale id ("DEU" for 1031); "" when unknown.
QString LanguageCode(int localeId);
// The first locale id of a three-letter language code (1031 for DEU); 0 when unknown.
int LocaleIdOfCode(const QString& code);
// The locale name of a three-letter language code ("de_DE" for DEU); "" when unknown.
QString LocaleNameOfCode(const QString& code);
// The locale id of a locale: its language and territory, else the first of its language in the
// table; 1033 when the table has none.
int LocaleIdOf(const QLocale& locale);
// The locale id of the system's locale (QLocale::system()).
int SystemLocaleId();

// Profile "Settings" "Language" (0 becomes the system's locale id and is written back) chooses
// Kestrin_<code>.lng in the working folder; when that file is missing or cannot be read, ENU is
// used and 1033 stored. Sets g_sLang. False when no language file could be loaded at all.
// Malformed lines go to problems; a file refused unread (a named pipe, a device, one longer
// than kMaxWholeFileBytes) goes to refused, its refusal naming it.
bool StartLanguage(QStringList* problems = nullptr, QStringList* refused = nullptr);

// Qt's own texts (the file, print and colour dialogs, their buttons) in the language of a
// three-letter code: Qt's catalogue "qtbase_<language>.qm" from Qt's translations folder, else
// from "translations" in the working folder. The catalogue installed before goes; English, an
// unknown code or a missing catalogue leave Qt's own English. StartLanguage calls it.
void InstallQtTranslation(const QString& code);

// The locale of a Windows locale id (1033: English, United States); German for an id the table
// does not hold, as the profile's default language 1031 is.
QLocale LocaleOfId(int localeId);

// A name of the command line as the program opens it: a file name (with a folder, an extension
// the program opens - kdb, kuf, kdf, mdb - or naming a file that exists there) is made absolute
// against startFolder, the folder the user started the program in, before the program makes its
// own folder the current one. A bare jobs database name (".mdb" without a folder) stays as it is:
// it names the file in the catalogue's folder. Job titles ("Hall 3", "Miller::Sheet 2") stay.
QString ResolveStartName(const QString& name, const QString& startFolder);
