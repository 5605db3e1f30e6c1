// Linked tables. A link says: whenever the target database is open, the source file is attached
// to the same session, so the target's queries see the source's table by its unqualified name.
// Links live in process memory; the catalogue opening sets them again each run. No password or
// connect text is ever written into a file.
#pragma once
#include <QString>
#include <QStringList>

// Links `table` of `sourceDatabase` into `targetDatabase`, or refreshes an existing link (one link
// per target and table). A source that cannot be opened or lacks the table makes no link, and so
// does a target that holds a table of that name itself; only a target that cannot be opened throws
// CDbException. A link set while the target is open attaches at once.
void SetLink(const QString& targetDatabase, const QString& sourceDatabase, const QString& table);

// The links of a target: "table" -> source path, for tests and diagnostics.
QStringList GetLinks(const QString& targetDatabase);
// True when `table` (case-blind) of some source is linked into the target.
bool IsLinked(const QString& targetDatabase, const QString& table);
// Drops the links of a target (all when empty), e.g. when a database is replaced.
void RemoveLinks(const QString& targetDatabase = QString());
