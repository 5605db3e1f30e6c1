// The statements of a structure description sorted by what they make, and the one way a table
// of it is made in a database that exists (the structure upgrade), as a new database gets it.
#include "platform/db/DbBackend.h"
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbSession.h"
#include "platform/db/DbSqlText.h"
#include "platform/db/DbStructureCalls.h"

namespace {

// The significant tokens of a statement with where each begins in its text.
struct CWords {
    QVector<CSqlToken> tokens;
    QVector<int> at;

    explicit CWords(const QString& text)
    {
        int offset = 0;
        for (const CSqlToken& t : TokenizeSql(text)) {
            if (t.kind != CSqlToken::Space && t.kind != CSqlToken::Comment) {
                tokens << t;
                at << offset;
            }
            offset += int(t.text.size());
        }
    }
    int Size() const { return int(tokens.size()); }
    QString Upper(int k) const
    {
        return k >= 0 && k < Size() && tokens[k].kind == CSqlToken::Word ? tokens[k].ident.toUpper() : QString();
    }
    bool IsName(int k) const
    {
        return k >= 0 && k < Size() && (tokens[k].kind == CSqlToken::Word || tokens[k].kind == CSqlToken::QuotedIdent);
    }
    bool Punct(int k, char c) const
    {
        return k >= 0 && k < Size() && tokens[k].kind == CSqlToken::Punct && tokens[k].text == QLatin1Char(c);
    }
    int SkipIfNotExists(int k) const
    {
        if (Upper(k) == QLatin1String("IF") && Upper(k + 1) == QLatin1String("NOT") && Upper(k + 2) == QLatin1String("EXISTS"))
            return k + 3;
        return k;
    }
};

// The object a statement names at `k`: its name, and where to put a schema before it (none when
// the script names a schema itself). Returns the index after the name.
int TakeName(const CWords& w, int k, QString* name, int* nameAt)
{
    if (!w.IsName(k))
        return -1;
    if (w.Punct(k + 1, '.') && w.IsName(k + 2)) {
        *name = w.tokens[k + 2].ident;
        *nameAt = -1;
        return k + 3;
    }
    *name = w.tokens[k].ident;
    *nameAt = w.at[k];
    return k + 1;
}

// An index's columns in the group that opens at `open`: a column by name (COLLATE and ASC/DESC
// after it allowed), "" for an expression.
QStringList IndexColumns(const CWords& w, int open)
{
    QStringList columns;
    if (!w.Punct(open, '('))
        return columns;
    int depth = 0, start = open + 1;
    for (int k = open; k < w.Size(); ++k) {
        if (w.Punct(k, '('))
            ++depth;
        const bool close = w.Punct(k, ')') && --depth == 0;
        if (close || (depth == 1 && w.Punct(k, ','))) {
            int end = k;   // the element is start .. end - 1
            while (end - 1 > start && (w.Upper(end - 1) == QLatin1String("ASC") || w.Upper(end - 1) == QLatin1String("DESC")))
                --end;
            if (end - 2 > start && w.Upper(end - 2) == QLatin1String("COLLATE"))
                end -= 2;
            columns << (end == start + 1 && w.IsName(start) ? w.tokens[start].ident : QString());
            start = k + 1;
        }
        if (close)
            break;
    }
    return columns;
}

CDbSchemaPart PartOf(const QString& statement)
{
    CDbSchemaPart p;
    p.statement = statement;
    const CWords w(statement);
    if (w.Upper(0) == QLatin1String("INSERT") || w.Upper(0) == QLatin1String("REPLACE")) {
        int k = 1;
        if (w.Upper(k) == QLatin1String("OR"))
            k += 2;
        if (w.Upper(k) == QLatin1String("INTO") && TakeName(w, k + 1, &p.table, &p.nameAt) > 0) {
            p.kind = CDbSchemaPart::Rows;
            p.name = p.table;
        }
        return p;
    }
    if (w.Upper(0) != QLatin1String("CREATE"))
        return p;
    int k = 1;
    if (w.Upper(k) == QLatin1String("TEMP") || w.Upper(k) == QLatin1String("TEMPORARY"))
        return p;   // a table of one session, no part of a database
    p.unique = w.Upper(k) == QLatin1String("UNIQUE");
    if (p.unique)
        ++k;
    const QString what = w.Upper(k);
    const int after = TakeName(w, w.SkipIfNotExists(k + 1), &p.name, &p.nameAt);
    if (after < 0)
        return p;
    if (what == QLatin1String("TABLE")) {
        p.kind = CDbSchemaPart::Table;
        p.table = p.name;
    } else if (what == QLatin1String("INDEX") && w.Upper(after) == QLatin1String("ON") && w.IsName(after + 1)) {
        p.kind = CDbSchemaPart::Index;
        p.table = w.tokens[after + 1].ident;
        p.columns = IndexColumns(w, after + 2);
    } else if (what == QLatin1String("TRIGGER")) {
        // BEFORE INSERT ON t, UPDATE OF a, b ON t, ...: the table follows the first ON.
        for (int on = after; on + 1 < w.Size(); ++on)
            if (w.Upper(on) == QLatin1String("ON") && w.IsName(on + 1)) {
                p.kind = CDbSchemaPart::Trigger;
                p.table = w.tokens[on + 1].ident;
                break;
            }
    }
    return p;
}

// A part in the file engine's words, its object put into `schema` (the attached file's; none for
// a new file), as CreateFromSql runs it.
QString FileStatement(const CDbSchemaPart& p, const QString& schema)
{
    QString s = p.statement;
    if (!schema.isEmpty() && p.kind != CDbSchemaPart::Other && p.nameAt >= 0)
        s.insert(p.nameAt, QuoteIdentifier(schema) + QLatin1Char('.'));
    return TranslateSql(s).sql;
}

} // namespace

QVector<CDbSchemaPart> DbSchemaParts(const QString& script, EDbEngine engine)
{
    // Each engine splits as it reads: the file engine decides for trigger bodies itself.
    const auto complete = engine == EDbEngine::File
                              ? std::function<bool(const QString&)>([](const QString& text) {
                                    return DbBackend(EDbEngine::File).IsCompleteStatement(text);
                                })
                              : std::function<bool(const QString&)>(IsCompleteSql);
    QVector<CDbSchemaPart> parts;
    for (const QString& statement : SplitSqlScript(script, complete))
        if (DbStatementForEngine(statement, engine))
            parts << PartOf(statement);
    return parts;
}

QStringList DbFileSchemaStatements(const QVector<CDbSchemaPart>& parts)
{
    QStringList statements;
    for (const CDbSchemaPart& p : parts)
        statements << FileStatement(p, QString());
    return statements;
}

void DbMakeSchemaParts(CDbConnection& db, const QString& script, const std::function<bool(const CDbSchemaPart&)>& wanted)
{
    if (db.IsReadOnly())
        throw CDbException(CDbException::ReadOnly, QStringLiteral("The database '%1' is opened read-only.").arg(db.GetName()));
    const CDbSchemaWork w(db);
    const QVector<CDbSchemaPart> parts = DbSchemaParts(script, w.engine);
    QStringList statements;
    if (w.engine == EDbEngine::Server) {
        // Rendered whole, so that the rows of a table know its columns as a new role's do.
        const QVector<QStringList> rendered = DbRenderServerParts(parts, w.schema);
        for (int i = 0; i < parts.size(); ++i)
            if (wanted(parts[i]))
                statements << rendered[i];
    } else {
        for (const CDbSchemaPart& p : parts)
            if (wanted(p))
                statements << FileStatement(p, w.schema);
    }
    if (statements.isEmpty())
        return;
    w.ChangeSchema([&] {
        for (const QString& s : statements)
            w.Execute(s);
    });
}
