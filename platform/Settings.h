// Machine and user settings.
//
// Machine settings (what the registry held per workstation) live in one INI file:
// KESTRIN_MACHINE_SETTINGS, else <working folder>/Kestrin.machine.ini. User settings live in
// $XDG_CONFIG_HOME/Orvik/Kestrin.ini (default ~/.config). Both are read and written by CIniFile:
// a write changes only the line of its key, so a file edited by hand keeps its comments and its
// form. Sections may be nested with '\\' or '/' ("Printers\\Default Printer"); sections and keys
// match case-blind (ASCII letters only) and a write keeps the spelling of a key that already
// exists. A file is read once and again only when it changed on disk (its time, its size, or
// another file in its place), so a change made by hand or by another process counts at the next
// read while thousands of reads cost one reading; every write goes to the file at once and
// replaces it in one step.
#pragma once
#include "platform/KTypes.h"
#include <QString>
#include <QStringList>

// (Re)reads the environment for both file paths and begins a new run for the once-per-run
// settings message (1419). Called by the program at start and by every test.
void StartSettings();

// The files in use (after StartSettings; the first settings call starts them when needed).
QString MachineSettingsPath();
QString ProfileSettingsPath();

// A text value; the default, silently, when the key is missing.
QString GetMachineString(const QString& section, const QString& key, const QString& defaultValue);
// A required text value: "" and message 1419 (once per run) when missing.
QString GetMachineString(const QString& section, const QString& key);
// A 32-bit number stored as signed decimal text (-1 reads 0xFFFFFFFF). A value that is not an
// integer counts as missing.
DWORD GetMachineInt(const QString& section, const QString& key, long defaultValue);
DWORD GetMachineInt(const QString& section, const QString& key);   // required: 0 and 1419
// Writes and syncs; a failed write stores nothing and shows 1419, or 61260 with the system's
// reason when the file could not be written (once per run). Returns success.
bool WriteMachineString(const QString& section, const QString& key, const QString& value);
bool WriteMachineInt(const QString& section, const QString& key, long value);
// Removes a value (no message when it is missing). Returns false when the file cannot be written.
bool RemoveMachineValue(const QString& section, const QString& key);

// Names each settings file (machine, user) that exists but cannot be read (no regular file, no
// permission, text of another encoding such as UTF-16) with its cause, once per run (61011): the
// program runs on the defaults and writes nothing to it. The program calls it once its language
// is loaded; a machine write or a required value that fails names the file so too.
// True when the machine settings cannot be read.
bool ReportUnreadableSettings();
// Names the user settings file when it can be read but not written (made read-only, another
// user's), with the cause, once per run (61051): the file is left as it is, and the program's
// changes of it last only as long as the run. Called with ReportUnreadableSettings.
void ReportUnwritableProfile();
// At the start: in the program folder's own machine settings, each of the folders `Catalog
// Database Path`, `Data Path` and `KDF Path` that names a folder inside the program folder by
// its absolute path is written relative to it, so that a copy of the folder works on its own
// files. A relative folder stays as written.
void MakeFolderSettingsRelative();

// The sub-sections and the value names of a section, as spelled in the file.
QStringList GetMachineChildSections(const QString& section);
QStringList GetMachineValueNames(const QString& section);

// The user's files (the user settings and the named profiles) written behind: while holding is
// on, a change is kept and the file is written at most once a second, by a thread of its own, so
// that what a start or a close writes value by value makes one write; FlushSettings writes what
// is held at once, and the process's exit does too (a kill loses at most the last second). A
// value the file holds already writes nothing, held or not. The machine settings are written at
// once whatever the holding: their crash guards and message 1419 need the file as it is.
// The program turns holding on at its start; tools and tests write through.
void HoldSettingsWrites(bool hold);
// Writes what is held now; false when a file could not be written (its changes stay held).
bool FlushSettings();

// User settings: same matching and sync rules; no message, failures give false. While holding
// is on, a write that is held reports true.
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue = QString());
int GetProfileInt(const QString& section, const QString& key, int defaultValue);
bool WriteProfileString(const QString& section, const QString& key, const QString& value);
bool WriteProfileInt(const QString& section, const QString& key, int value);
bool RemoveProfileValue(const QString& section, const QString& key);
QStringList GetProfileValueNames(const QString& section);

// A profile of its own beside the user settings, for a module that keeps its own settings
// ($XDG_CONFIG_HOME/Orvik/<profile>.ini): same matching, line-keeping and atomic writes as the
// user settings. A profile name other than ASCII letters, digits, '_' and '-' names no file:
// reads give the default and writes fail.
QString NamedProfilePath(const QString& profile);
int GetNamedProfileInt(const QString& profile, const QString& section, const QString& key, int defaultValue);
bool WriteNamedProfileString(const QString& profile, const QString& section, const QString& key, const QString& value);
bool WriteNamedProfileInt(const QString& profile, const QString& section, const QString& key, int value);
