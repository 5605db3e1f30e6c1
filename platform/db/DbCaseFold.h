// Case-blind text in SQLite files as on the database server: every letter folds, not only A-Z.
//
// SQLite's own NOCASE, lower(), upper() and LIKE fold the ASCII letters only, while the server
// (CITEXT columns, lower(), upper(), ILIKE) folds "Ä" to "ä" as it does "A" to "a". Every SQLite
// connection the program opens replaces the four with ones that map each character by its
// simple Unicode case mapping, as the server does; texts compare by the code points of their
// lower-case forms, so NOCASE orders a file's rows as the server orders them. For ASCII texts the
// result is that of SQLite's own functions.
#pragma once
#include <QByteArray>

struct sqlite3;

// Registers the NOCASE collation and the functions lower(X), upper(X), like(P, X) and
// like(P, X, E) on a connection; throws CDbException when the engine refuses them.
void DbRegisterCaseFold(sqlite3* handle);

// An index of a writable file that was built under SQLite's own NOCASE (by an older program or an
// outside tool) may hold its non-ASCII keys in another order than the fold gives; such an index
// of `schema` is found by SQLite's check of its table and built again. Errors leave it as it was.
void DbRefoldIndexes(sqlite3* handle, const QByteArray& schema);

// NOCASE's comparison of two UTF-8 texts: < 0, 0 or > 0.
int DbCompareNoCase(const char* a, int aSize, const char* b, int bSize);
