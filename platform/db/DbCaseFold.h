// Case-blind searches over every letter in SQLite files, as on the database server.
//
// SQLite's own lower(), upper() and LIKE fold the ASCII letters only, while the server's lower(),
// upper() and ILIKE fold "Ä" to "ä" as they do "A" to "a". Every SQLite connection the program
// opens replaces the three with ones that map each character by its simple Unicode case mapping,
// as the server does. For ASCII texts the result is that of SQLite's own functions.
//
// The NOCASE collation stays SQLite's own: it decides the order of every case-blind index, and
// each reader of a file (the sqlite3 shell, backups, ODBC, the remote-data module) must find the
// order it expects. So `=` and ORDER BY on a NOCASE column fold A-Z only in files; a comparison
// that must fold every letter compares lower() of both sides.
#pragma once

struct sqlite3;

// Registers the functions lower(X), upper(X), like(P, X) and like(P, X, E) on a connection;
// throws CDbException when the engine refuses them.
void DbRegisterCaseFold(sqlite3* handle);

// PRAGMA user_version from which on a file's case-blind indexes are in SQLite's own order.
// Older builds of the program ordered them by a Unicode fold of their own under the name NOCASE;
// a file of theirs has a lower version and its case-blind indexes are built again when it is
// next opened for writing.
constexpr int kDbIndexOrderVersion = 1;
