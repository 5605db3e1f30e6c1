// The structure of a server role as the structure check reads and rebuilds it, and the version
// of each role, kept in the layer's own schema "kestrin" (a server database has no folder beside
// it for a version file).
#include "platform/db/DbServer.h"
#include "platform/db/DbBackend.h"
#include "platform/db/DbException.h"
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbSession.h"
#include "platform/db/DbConnection.h"
#include <QRegularExpression>

namespace {

// Reads the tables of one server role from the PostgreSQL catalogue, rebuilds a table with changed
// columns, and keeps a version text per role. Reading turns each table into columns, indexes and
// triggers, with defaults brought to the file engine's spelling so that both engines can be
// compared. Rebuilding fills a second table, drops the old one and renames the new one into place,
// using the same index reader to bring indexes back. The version methods work on the thread's
// session and let it go when idle, so the session reference must not be used after that.
QString CheckedRole(const QString& name)
{
    const QString role = DbServerRole(name);
    if (role.isEmpty())
        throw DbNoServerDatabase(name);
    return role;
}

// A default as the file engine writes it: 'x'::citext gives 'x', '-1'::integer gives -1.
QString FileDefault(const QVariant& value)
{
    if (value.isNull())
        return QString();
    QString d = value.toString().trimmed();
    static const QRegularExpression cast(QStringLiteral("::[a-z_ ]+(\\(\\d+\\))?$"));
    // Casts can be chained and the pattern reaches only the last one, so it runs until none is
    // left: 'a'::character varying::text loses ::text first, then ::character varying. A call such
    // as nextval('s'::regclass) ends in a bracket after the cast and stays whole.
    for (QRegularExpressionMatch m = cast.match(d); m.hasMatch(); m = cast.match(d))
        d = d.left(m.capturedStart()).trimmed();
    static const QRegularExpression quotedNumber(QStringLiteral("^'(-?[0-9.]+)'$"));
    const QRegularExpressionMatch n = quotedNumber.match(d);
    return n.hasMatch() ? n.captured(1) : d;
}

// A table's own indexes (not those behind its key and unique constraints), with the columns
// each names in index order ("" for an expression).
QVector<CDbIndexStructure> Indexes(const CDbSchemaWork& r, const QString& table)
{
    // An expression has attribute number 0 in indkey and joins no column. COALESCE turns that into
    // an empty text, because string_agg would skip a null and the later columns would move up.
    const CDbResult rows = r.Query(
        QStringLiteral("SELECT ic.relname, pg_catalog.pg_get_indexdef(i.indexrelid), i.indisunique, "
                       "(SELECT pg_catalog.string_agg(COALESCE(a.attname::text, ''), chr(10) ORDER BY k.n) "
                       "FROM unnest(i.indkey::int2[]) WITH ORDINALITY k(attnum, n) LEFT JOIN pg_catalog.pg_attribute a "
                       "ON a.attrelid = i.indrelid AND a.attnum = k.attnum) "
                       "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
                       "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
                       "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = ? AND c.relname = ? AND NOT EXISTS (SELECT 1 FROM "
                       "pg_catalog.pg_constraint k WHERE k.conindid = i.indexrelid) ORDER BY i.indexrelid"),
        {r.schema, table});
    QVector<CDbIndexStructure> list;
    for (const auto& row : rows.rows) {
        CDbIndexStructure ix;
        ix.name = row.value(0).toString();
        ix.definition = row.value(1).toString();
        ix.unique = row.value(2).toBool();
        // An index on (a, lower(b)) arrives as "a" and a line break, and splits into "a" and "".
        ix.columns = row.value(3).toString().split(QLatin1Char('\n'));
        list << ix;
    }
    return list;
}

} // namespace

QString DbServerStructureVersion(const QString& name)
{
    const QString role = CheckedRole(name);
    CDbSession& s = CDbSession::Current();
    CDbResult r;
    try {
        // to_regclass gives null for a table that does not exist, where selecting from it directly
        // would raise an error.
        s.Run(QStringLiteral("SELECT pg_catalog.to_regclass('kestrin.database_version') IS NOT NULL"), {}, &r,
              EDbEngine::Server);
        const bool table = !r.rows.isEmpty() && r.rows.first().value(0).toBool();
        // Without this, a role store with no table yet would return the first query's false as its
        // version.
        r.rows.clear();
        if (table)
            s.Run(QStringLiteral("SELECT version FROM kestrin.database_version WHERE role = ?"), {role}, &r,
                  EDbEngine::Server);
    } catch (...) {
        CDbSession::DestroyIfIdle();
        throw;
    }
    CDbSession::DestroyIfIdle();
    // Empty means that no version is recorded for the role. The rows are this method's own, so
    // they outlive the session.
    return r.rows.isEmpty() ? QString() : r.rows.first().value(0).toString();
}

void DbSetServerStructureVersion(const QString& name, const QString& version)
{
    const QString role = CheckedRole(name);
    CDbSession& s = CDbSession::Current();
    // Inside an outer transaction the Commit below would only close a savepoint, and an outer
    // rollback would take the version back.
    if (s.Depth() > 0)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("The structure version is not recorded inside a transaction."));
    try {
        s.Begin(EDbEngine::Server);
        try {
            // Only the table is made here; the schema kestrin must exist already. Table and row
            // are committed together.
            s.Run(QStringLiteral("CREATE TABLE IF NOT EXISTS kestrin.database_version "
                                 "(role TEXT PRIMARY KEY, version TEXT NOT NULL)"),
                  {}, nullptr, EDbEngine::Server);
            s.Run(QStringLiteral("INSERT INTO kestrin.database_version (role, version) VALUES (?, ?) "
                                 "ON CONFLICT (role) DO UPDATE SET version = EXCLUDED.version"),
                  {role, version}, nullptr, EDbEngine::Server);
            s.Commit();
        } catch (...) {
            // A failed Commit may have ended the transaction already. Rollback at depth 0 throws
            // its own error, which would hide the first one.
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

QVector<CDbTableStructure> DbServerReadStructure(CDbConnection& db)
{
    const CDbSchemaWork r(db);
    CDbBackendSession& server = r.session.Backend(EDbEngine::Server);
    // Kinds r and p are ordinary and partitioned tables, so views and sequences stay out. The "C"
    // collation makes the order independent of the database's locale.
    const CDbResult names = r.Query(QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                                   "ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relkind IN ('r', 'p') "
                                                   "ORDER BY c.relname COLLATE \"C\""),
                                    {r.schema});
    QVector<CDbTableStructure> tables;
    for (const auto& name : names.rows) {
        CDbTableStructure t;
        t.name = name.value(0).toString();
        // Declared types come from the column comments; defaults and case-blind text from the
        // server's catalogue.
        const QVector<CDbColumnDef> cols = server.Columns(r.schema, t.name);
        const CDbResult extra = r.Query(QStringLiteral("SELECT column_name, column_default, udt_name FROM "
                                                       "information_schema.columns WHERE table_schema = ? AND table_name = ?"),
                                        {r.schema, t.name});
        // Counted first because only a sole key can be the row id: in a key of two columns, an
        // INTEGER one keeps its NOT NULL.
        int keys = 0;
        for (const CDbColumnDef& d : cols)
            keys += d.primaryKey ? 1 : 0;
        for (int i = 0; i < cols.size(); ++i) {
            const CDbColumnDef& d = cols[i];
            CDbColumnStructure c;
            c.name = d.name;
            c.declaredType = d.declaredType;
            // Called for the size alone; the kind it returns is not used.
            DbKindFromDeclaredType(c.declaredType, &c.size);
            c.ordinal = i;
            c.primaryKey = d.primaryKey;
            c.autoIncrement = d.autoIncrement;
            // Matched by name, as this query has no ORDER BY and its rows need not follow the
            // order of cols.
            for (const auto& e : extra.rows) {
                if (e.value(0).toString() != d.name)
                    continue;
                c.nocase = e.value(2).toString() == QLatin1String("citext");
                c.defaultValue = FileDefault(e.value(1));
            }
            // The row id column, which a file leaves nullable, is an identity that is never null here.
            const bool rowKey = keys == 1 && d.primaryKey
                                && d.declaredType.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            c.notNull = d.notNull && !rowKey;
            t.columns << c;
        }
        t.indexes = Indexes(r, t.name);
        // Internal triggers are those the server makes itself, for foreign keys for instance.
        for (const auto& row : r.Query(QStringLiteral("SELECT g.tgname FROM pg_catalog.pg_trigger g JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid "
                                                      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                                      "WHERE n.nspname = ? AND c.relname = ? AND NOT g.tgisinternal ORDER BY g.oid"),
                                       {r.schema, t.name}).rows)
            t.triggers << row.value(0).toString();
        tables << t;
    }
    return tables;
}

void DbServerRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan)
{
    const CDbSchemaWork r(db);
    const QString rebuilt = table + QStringLiteral("__rebuild");
    const QString qualified = r.Qualified(table);
    const QString rowKey = plan.rowKey.isEmpty() ? QString::fromLatin1(kDbServerRowKey) : plan.rowKey;
    QStringList comments;
    // Rendered before the schema change starts, so a definition the server cannot take throws with
    // the table untouched. The comments name the interim table, and the server keeps them through
    // the rename.
    const QString create = DbRenderServerTable(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdentifier(rebuilt), plan.definitions.join(QStringLiteral(", "))), r.schema,
        &comments);
    r.ChangeSchema([&] {
        // The table's own indexes come back after the rename; one on a column the new table
        // lacks is left out (an expression names no column).
        QStringList kept;
        // Read before the drop, which removes the indexes and their definitions with the table.
        for (const CDbIndexStructure& ix : Indexes(r, table)) {
            bool all = true;
            // With target columns a and b, an index on (a, c) is left out and one on (a, lower(b))
            // is kept.
            for (const QString& c : ix.columns)
                all = all && (c.isEmpty() || plan.targetColumns.contains(c) || c == rowKey);
            if (all)
                kept << ix.definition;
        }
        // The server keeps an entry for a dropped column, hence the last condition.
        const CDbResult hasKey = r.Query(QStringLiteral("SELECT 1 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                                        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                                        "WHERE n.nspname = ? AND c.relname = ? AND a.attname = ? AND NOT a.attisdropped"),
                                         {r.schema, table, rowKey});
        QStringList target, source;
        // A key the plan already lists must not be added again, since INSERT refuses a column
        // named twice. If the old table has no such column, nothing is copied into it.
        if (!hasKey.rows.isEmpty() && !plan.targetColumns.contains(rowKey, Qt::CaseInsensitive)) {
            target << QuoteIdentifier(rowKey);   // every row keeps its key
            source << QuoteIdentifier(rowKey);
        }
        // Target and source pair up by position, so both lists need the same length and order. A
        // column renamed from a to b has b here and a at the same place in the source.
        for (const QString& c : plan.targetColumns)
            target << QuoteIdentifier(c);
        for (const QString& c : plan.sourceColumns)
            source << QuoteIdentifier(c);
        r.Execute(create);
        for (const QString& c : comments)
            r.Execute(c);
        // With no column to carry over, the new table stays empty. OVERRIDING SYSTEM VALUE lets
        // the copied keys into an identity column that would otherwise refuse given values.
        if (!target.isEmpty())
            r.Execute(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %3 FROM %4")
                          .arg(r.Qualified(rebuilt), target.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")), qualified));
        // The old table must go first to free its name. Without CASCADE the server refuses the
        // drop while other objects, such as a view, depend on the table.
        r.Execute(QStringLiteral("DROP TABLE ") + qualified);
        r.Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(r.Qualified(rebuilt), QuoteIdentifier(table)));
        // The definitions name the table by its final name and reuse the old index names, so they
        // can run only after the drop and the rename.
        for (const QString& sql : kept)
            r.Execute(sql);
        // New rows are numbered above the kept keys.
        r.Execute(QStringLiteral("SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence(?, ?), m) FROM "
                                 "(SELECT max(%1) AS m FROM %2) x WHERE m IS NOT NULL")
                      .arg(QuoteIdentifier(rowKey), qualified),
                  {qualified, rowKey});
    });
}
