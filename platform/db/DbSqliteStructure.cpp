// The structure calls on a database file, run on the thread's SQLite connection with the schema
// the file is attached under written out: the engine's catalogue and pragmas for reading, its own
// words for the rebuild. Only the engine tells which collation a column has and whether a key
// counts on its own, so those come from its column metadata.
#include "platform/db/DbBackend.h"
#include "platform/db/DbSession.h"
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The file's schema and the statements on it; `qualifier` is "kdbN". written before a name.
struct CFile : CDbSchemaWork {
    // The base is built before the members, so `schema` is already set when the qualifier is made
    // from it.
    explicit CFile(CDbConnection& db) : CDbSchemaWork(db), qualifier(QuoteIdentifier(schema) + QLatin1Char('.')) {}
    const QString qualifier;
};

// An index made by the engine for a UNIQUE or PRIMARY KEY clause has no statement in the
// catalogue, so the NOT NULL test leaves it out; it belongs to the table's own definition. Rows
// come in the order of the catalogue.
QVector<CDbIndexStructure> Indexes(const CFile& f, const QString& table)
{
    QVector<CDbIndexStructure> list;
    const CDbResult r = f.Query(QStringLiteral("SELECT m.name, m.sql, l.\"unique\" FROM %1sqlite_master m "
                                               "JOIN pragma_index_list(?, ?) l ON l.name = m.name "
                                               "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.rowid")
                                    .arg(f.qualifier),
                                {table, f.schema});
    for (const auto& row : r.rows) {
        CDbIndexStructure ix;
        ix.name = row.value(0).toString();
        ix.definition = row.value(1).toString();
        ix.unique = row.value(2).toLongLong() != 0;
        for (const auto& col : f.Query(QStringLiteral("SELECT name FROM pragma_index_info(?, ?) ORDER BY seqno"), {ix.name, f.schema}).rows)
            ix.columns << col.value(0).toString();   // null (an expression) reads ""
        list << ix;
    }
    return list;
}

// An index's statement as the file keeps it ("CREATE [UNIQUE] INDEX name ON ...", the engine
// writes that head itself), made to create the index in the file's schema.
QString InSchema(const CFile& f, const QString& definition)
{
    // The match is case-sensitive and anchored at the start, so only the engine's own spelling of
    // the head passes and anything else throws.
    static const QRegularExpression head(QStringLiteral("^CREATE (UNIQUE )?INDEX "));
    const QRegularExpressionMatch m = head.match(definition);
    if (!m.hasMatch())
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("The index '%1' cannot be made again.").arg(definition));
    // With the qualifier "kdb3". the statement CREATE UNIQUE INDEX ix ON t(a) becomes CREATE
    // UNIQUE INDEX "kdb3".ix ON t(a). The table after ON stays bare, because SQLite takes the
    // schema only before the index name.
    return definition.left(m.capturedEnd()) + f.qualifier + definition.mid(m.capturedEnd());
}

} // namespace

QVector<CDbTableStructure> DbFileReadStructure(CDbConnection& db)
{
    const CFile f(db);
    sqlite3* h = static_cast<sqlite3*>(f.session.Backend(EDbEngine::File).NativeHandle());
    const QByteArray schema = f.schema.toUtf8();
    QVector<CDbTableStructure> tables;
    // In LIKE a bare underscore matches any character; escaped, it hides the engine's sqlite_
    // tables but not a table named sqlitex.
    const CDbResult names = f.Query(QStringLiteral("SELECT name FROM %1sqlite_master WHERE type = 'table' "
                                                   "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                                        .arg(f.qualifier));
    for (const auto& name : names.rows) {
        CDbTableStructure t;
        t.name = name.value(0).toString();
        const CDbResult cols = f.Query(QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_info(?, ?) ORDER BY cid"),
                                       {t.name, f.schema});
        for (const auto& row : cols.rows) {
            CDbColumnStructure c;
            c.ordinal = int(row.value(0).toLongLong());
            c.name = row.value(1).toString();
            c.declaredType = row.value(2).toString();
            // Called for the size it writes; its result is not used here.
            DbKindFromDeclaredType(c.declaredType, &c.size);
            c.notNull = row.value(3).toLongLong() != 0;
            // The engine gives the default as SQL text, so a text default keeps its quotes. A null
            // string means the column has no default clause, while DEFAULT NULL reads as the word
            // NULL.
            c.defaultValue = row.value(4).isNull() ? QString() : row.value(4).toString();
            const QByteArray tn = t.name.toUtf8(), cn = c.name.toUtf8();
            const char* collation = nullptr;
            int pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(h, schema.constData(), tn.constData(), cn.constData(), nullptr, &collation,
                                              nullptr, &pk, &autoinc) == SQLITE_OK) {
                c.nocase = collation && qstricmp(collation, "NOCASE") == 0;
                c.primaryKey = pk != 0;
                c.autoIncrement = autoinc != 0;
            }
            t.columns << c;
        }
        t.indexes = Indexes(f, t.name);
        for (const auto& row : f.Query(QStringLiteral("SELECT name FROM %1sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                                                      "ORDER BY rowid").arg(f.qualifier),
                                       {t.name}).rows)
            t.triggers << row.value(0).toString();
        tables << t;
    }
    return tables;
}

void DbFileRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan)
{
    const CFile f(db);
    // The old indexes whose columns all remain come back (one on an expression does not).
    QStringList kept;
    // Read before the rebuild starts, since DROP TABLE also removes the indexes from the
    // catalogue. A definition that InSchema refuses throws here, with the file still unchanged.
    for (const CDbIndexStructure& ix : Indexes(f, table)) {
        bool all = true;
        // For an index on (a, b) and target columns A and c, a is found whatever its case but b is
        // not, so the index is not kept.
        for (const QString& c : ix.columns)
            all = all && plan.targetColumns.contains(c, Qt::CaseInsensitive);
        if (all)
            kept << InSchema(f, ix.definition);
    }
    // The two lists pair by position: target b with source a copies the old a into the new b. They
    // must be equally long, or the engine refuses the INSERT.
    QStringList target, source;
    for (const QString& c : plan.targetColumns)
        target << QuoteIdentifier(c);
    for (const QString& c : plan.sourceColumns)
        source << QuoteIdentifier(c);
    const QString rebuilt = table + QStringLiteral("__rebuild");

    f.ChangeSchema([&] {
        f.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(f.Qualified(rebuilt), plan.definitions.join(QStringLiteral(", "))));
        // With no columns to carry over, the lists would be empty and the INSERT invalid SQL, so
        // the new table starts without rows.
        if (!target.isEmpty())
            f.Execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                          .arg(f.Qualified(rebuilt), target.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")),
                               f.Qualified(table)));
        // The old table goes only after its rows are copied, and must go before the rename, which
        // needs its name free.
        f.Execute(QStringLiteral("DROP TABLE %1").arg(f.Qualified(table)));
        // RENAME TO takes a bare name; the table stays in its schema.
        f.Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(f.Qualified(rebuilt), QuoteIdentifier(table)));
        // Last, because the statements name the table by its final name, and an index name is free
        // only once the old table is dropped.
        for (const QString& sql : kept)
            f.Execute(sql);
    });
}

QStringList DbFileQuickCheck(CDbConnection& db)
{
    const CFile f(db);
    QStringList findings;
    // The engine's heading names the attached schema, such as kdb3; it is rewritten so that the
    // findings do not depend on the name the file is attached under.
    for (const auto& row : f.Query(QStringLiteral("PRAGMA %1quick_check").arg(f.qualifier)).rows)
        findings << row.value(0).toString().replace(QStringLiteral("*** in database %1 ***").arg(f.schema),
                                                     QStringLiteral("*** in database main ***"));
    // A file without findings gives the single row ok, which becomes an empty list for the caller.
    if (findings == QStringList{QStringLiteral("ok")})
        findings.clear();
    return findings;
}

void DbFileWriteCopy(CDbConnection& db, const QString& path)
{
    const CFile f(db);
    // SQLite refuses VACUUM inside a transaction, so this is checked before the statement is run.
    if (f.session.Depth() > 0)
        throw CDbException(CDbException::InvalidOperation, QStringLiteral("A database file is not copied inside a transaction."));
    // The schema is an identifier and has to be written into the text, while the path is an
    // expression and can be bound. The engine fails if the target file exists and is not empty.
    f.Execute(QStringLiteral("VACUUM %1 INTO ?").arg(QuoteIdentifier(f.schema)), {path});
}
