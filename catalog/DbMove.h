// Moving a shop's jobs, production and invoice databases between files of a folder and the
// roles of the database server (kdbtool to-server and from-server). Each step is proved by the
// row counts and checksums of every table on both sides (catalog/DbCopy.h).
#pragma once
#include <QString>
#include <QStringList>

// The databases of the three roles in order jobs, production, invoices, with their schema files.
struct CDbMoveRoles {
    QStringList names;   // "server:jobs" … or, for tests, files
    static CDbMoveRoles Server();
};

// Copies Jobs.mdb, Prod.mdb and (when present) Invoices.mdb of `folder` (names from the machine
// settings' section "Config") into the databases `roles`, which must exist and hold no row but
// those their schema makes. Every cell is checked first; one transaction for all; row keys kept.
// `out` receives one line per table, or the refused cells. False (nothing written) on any fault,
// with the reason in `error`.
bool KdbMoveIn(const QString& folder, const CDbMoveRoles& roles, QStringList& out, QString& error);

// Writes new files of the three databases into `folder` from `roles` (the invoices only when
// that database exists). An existing file is refused before anything is written. The files are
// made under temporary names and take their own together once all are whole: a fault or a kill
// leaves none of them.
bool KdbMoveOut(const CDbMoveRoles& roles, const QString& folder, QStringList& out, QString& error);

// Makes the role schemas jobs and prod (and invoices with `invoices`) on the server the machine
// settings name; connecting makes the schema kestrin with citext when the role may. Existing
// schemas are left alone and listed in `out`.
bool KdbServerCreate(bool invoices, QStringList& out, QString& error);
