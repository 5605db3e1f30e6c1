// The structure version of each server role, kept in the layer's own schema "kestrin" (a server
// database has no folder beside it for a version file).
#include "platform/db/DbServer.h"
#include "platform/db/DbException.h"
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbSession.h"
#include "platform/db/DbConnection.h"

namespace {

QString CheckedRole(const QString& name)
{
    const QString role = DbServerRole(name);
    if (role.isEmpty())
        throw CDbException(CDbException::InvalidPath, QStringLiteral("'%1' names no database of the server.").arg(name));
    return role;
}

} // namespace

QString DbServerStructureVersion(const QString& name)
{
    const QString role = CheckedRole(name);
    CDbSession& s = CDbSession::Current();
    CDbResult r;
    try {
        s.Run(QStringLiteral("SELECT pg_catalog.to_regclass('kestrin.database_version') IS NOT NULL"), {}, &r,
              EDbEngine::Server);
        const bool table = !r.rows.isEmpty() && r.rows.first().value(0).toBool();
        r.rows.clear();
        if (table)
            s.Run(QStringLiteral("SELECT version FROM kestrin.database_version WHERE role = ?"), {role}, &r,
                  EDbEngine::Server);
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    CDbSession::DestroyIfIdle();
    return r.rows.isEmpty() ? QString() : r.rows.first().value(0).toString();
}

void DbSetServerStructureVersion(const QString& name, const QString& version)
{
    const QString role = CheckedRole(name);
    CDbSession& s = CDbSession::Current();
    if (s.Depth() > 0)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("The structure version is not recorded inside a transaction."));
    try {
        s.Begin(EDbEngine::Server);
        try {
            s.Run(QStringLiteral("CREATE TABLE IF NOT EXISTS kestrin.database_version "
                                 "(role TEXT PRIMARY KEY, version TEXT NOT NULL)"),
                  {}, nullptr, EDbEngine::Server);
            s.Run(QStringLiteral("INSERT INTO kestrin.database_version (role, version) VALUES (?, ?) "
                                 "ON CONFLICT (role) DO UPDATE SET version = EXCLUDED.version"),
                  {role, version}, nullptr, EDbEngine::Server);
            s.Commit();
        } catch (...) {
            if (s.Depth() > 0)
                s.Rollback();
            throw;
        }
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    CDbSession::DestroyIfIdle();
}

void DbServerRebuildTable(const QString& name, const QString& table, const QString& createStatement,
                          const QString& key, const QStringList& targetColumns, const QStringList& sourceColumns)
{
    const QString role = CheckedRole(name);
    const QString rebuilt = table + QStringLiteral("__rebuild");
    const QString qualified = QuoteIdentifier(role) + QLatin1Char('.') + QuoteIdentifier(table);
    const QString rowKey = key.isEmpty() ? QString::fromLatin1(kDbServerRowKey) : key;
    QStringList comments;
    const QString create = DbRenderServerTable(createStatement, role, &comments);
    CDbSession& s = CDbSession::Current();
    const EDbEngine server = EDbEngine::Server;
    try {
        s.Begin(server);
        try {
            // The table's own indexes (not those behind its key and unique constraints) come back
            // after the rename.
            CDbResult indexes;
            s.Run(QStringLiteral("SELECT pg_catalog.pg_get_indexdef(i.indexrelid), (SELECT pg_catalog.string_agg(a.attname, "
                                 "chr(10)) FROM pg_catalog.pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum "
                                 "= ANY (i.indkey)) FROM pg_catalog.pg_index i "
                                 "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
                                 "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                 "WHERE n.nspname = ? AND c.relname = ? AND NOT EXISTS (SELECT 1 FROM "
                                 "pg_catalog.pg_constraint k WHERE k.conindid = i.indexrelid) ORDER BY i.indexrelid"),
                  {role, table}, &indexes, server);
            CDbResult hasKey;
            s.Run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                 "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                 "WHERE n.nspname = ? AND c.relname = ? AND a.attname = ? AND NOT a.attisdropped"),
                  {role, table, rowKey}, &hasKey, server);
            QStringList target, source;
            if (!hasKey.rows.isEmpty() && !targetColumns.contains(rowKey, Qt::CaseInsensitive)) {
                target << QuoteIdentifier(rowKey);   // every row keeps its key
                source << QuoteIdentifier(rowKey);
            }
            for (const QString& c : targetColumns)
                target << QuoteIdentifier(c);
            for (const QString& c : sourceColumns)
                source << QuoteIdentifier(c);
            s.Run(create, {}, nullptr, server);
            for (const QString& c : comments)
                s.Run(c, {}, nullptr, server);
            if (!target.isEmpty())
                s.Run(QStringLiteral("INSERT INTO %1.%2 (%3) OVERRIDING SYSTEM VALUE SELECT %4 FROM %5")
                          .arg(QuoteIdentifier(role), QuoteIdentifier(rebuilt), target.join(QStringLiteral(", ")),
                               source.join(QStringLiteral(", ")), qualified),
                      {}, nullptr, server);
            s.Run(QStringLiteral("DROP TABLE ") + qualified, {}, nullptr, server);
            s.Run(QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3")
                      .arg(QuoteIdentifier(role), QuoteIdentifier(rebuilt), QuoteIdentifier(table)),
                  {}, nullptr, server);
            // An index on a column the new table lacks is left out.
            for (const QVector<QVariant>& ix : indexes.rows) {
                bool all = true;
                for (const QString& c : ix.value(1).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    all = all && (targetColumns.contains(c) || c == rowKey);
                if (all)
                    s.Run(ix.value(0).toString(), {}, nullptr, server);
            }
            // New rows are numbered above the kept keys.
            s.Run(QStringLiteral("SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence(?, ?), m) FROM "
                                 "(SELECT max(%1) AS m FROM %2) x WHERE m IS NOT NULL")
                      .arg(QuoteIdentifier(rowKey), qualified),
                  {qualified, rowKey}, nullptr, server);
            s.Commit();
        } catch (...) {
            if (s.Depth() > 0)
                s.Rollback();
            throw;
        }
        s.Backend(server).SchemaChanged();
        s.SchemaChanged();
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    CDbSession::DestroyIfIdle();
}
