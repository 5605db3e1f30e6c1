// Rendering of schema scripts for the database server: the file dialect's tables become tables
// with the server's types, an identity row key and the declared types kept as column comments.
#include "platform/db/DbServerSchema.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/db/DbSqlText.h"
#include <QHash>
#include <QSet>

// Renders parsed schema statements as SQL for the server. CSchemaRenderer takes the parts in
// script order: CREATE TABLE is cut into tokens by CTokens and built anew by Table and Column, a
// statement both engines share goes through TranslateSql, and one meant for the server alone only
// has its names qualified. Each rendered table leaves its column names in m_tables, where the
// translation of later statements looks them up, so a table has to come before what uses it. Its
// column comments gather in m_comments and must be taken before the next table. What the renderer
// does not know how to express raises a CDbException.
const char* const kDbServerRowKey = "kdb_rowid";

namespace {

// Being noreturn matters to the callers: they carry on after the call as if the condition had been
// ruled out, without a return of their own.
[[noreturn]] void RefuseSchema(const QString& text)
{
    throw CDbException(CDbException::InvalidOperation, text);
}

// The statement without the comments that lead it (the script's notes, the engine marker).
QString WithoutLeadingComments(const QString& statement)
{
    QString out;
    bool started = false;
    for (const CSqlToken& t : TokenizeSql(statement)) {
        // Once the first real token is met the flag stays set, so comments and blanks inside the
        // statement are kept and only those before it go.
        started = started || (t.kind != CSqlToken::Space && t.kind != CSqlToken::Comment);
        if (started)
            out += t.text;
    }
    return out.trimmed();
}

QString Literal(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The significant tokens of a statement, with the source text between them kept.
struct CTokens {
    QVector<CSqlToken> all;
    // Positions in `all` of the tokens that are neither blank nor comment. The index k of the
    // methods below counts in this list, so k + 1 is the next real token whatever stands between.
    QVector<int> sig;

    explicit CTokens(const QString& text) : all(TokenizeSql(text))
    {
        for (int i = 0; i < all.size(); ++i)
            if (all[i].kind != CSqlToken::Space && all[i].kind != CSqlToken::Comment)
                sig.append(i);
    }
    int Size() const { return int(sig.size()); }
    const CSqlToken& At(int k) const
    {
        // An index outside the statement gives this blank token, which lets the parsing look
        // several tokens ahead without checking the length first.
        static const CSqlToken none{CSqlToken::Space, QString(), QString()};
        return k >= 0 && k < Size() ? all[sig[k]] : none;
    }
    QString Upper(int k) const
    {
        // Empty for anything but a word, so a comparison with a keyword simply fails on
        // punctuation, literals and positions past the end.
        return k >= 0 && k < Size() && At(k).kind == CSqlToken::Word ? At(k).ident.toUpper() : QString();
    }
    bool Punct(int k, char c) const
    {
        return k >= 0 && k < Size() && At(k).kind == CSqlToken::Punct && At(k).text == QLatin1Char(c);
    }
    // The text of the significant tokens from..to (inclusive), blanks between them as one space.
    QString Text(int from, int to) const
    {
        QString out;
        // Walks the full token list, not only the significant ones, to keep the spacing of the
        // source. Both indexes must be valid here: unlike At, this does not check them.
        for (int i = sig[from]; i <= sig[to]; ++i) {
            if (all[i].kind == CSqlToken::Space || all[i].kind == CSqlToken::Comment) {
                if (!out.endsWith(QLatin1Char(' ')))
                    out += QLatin1Char(' ');
            } else {
                out += all[i].text;
            }
        }
        return out.trimmed();
    }
    // The index of the parenthesis that closes the one at `open`. For "( a ( b ) )" with open = 0
    // the depth runs 1, 2, 1, 0 and the result is 5. A group that is never closed ends at the last
    // token.
    int GroupEnd(int open) const
    {
        int depth = 0;
        for (int k = open; k < Size(); ++k) {
            if (Punct(k, '('))
                ++depth;
            else if (Punct(k, ')') && --depth == 0)
                return k;
        }
        return Size() - 1;
    }
};

struct CColumn {
    QString name;
    // The type as the script spells it, length included; empty when the column declares none. It
    // decides the server type and is normally what the column's comment records.
    QString declaredType;
    QString comment;   // the column's comment when it says more than the declared type
    QString rendered;
};

class CSchemaRenderer {
public:
    explicit CSchemaRenderer(const QString& schema) : m_schema(schema) {}

    // Each part's statements: a table gets its COMMENT ON COLUMN statements after it.
    QVector<QStringList> Render(const QVector<CDbSchemaPart>& parts)
    {
        // Gets exactly one entry for each part, in the same order, so a caller can match the
        // rendered statements to the parts by index.
        QVector<QStringList> out;
        for (const CDbSchemaPart& part : parts) {
            const QString& statement = part.statement;
            const bool serverOnly = !DbStatementForEngine(statement, EDbEngine::File);
            const CTokens t(statement);
            QStringList mine;
            int k = 0;
            if (t.Upper(k) != "CREATE") {
                mine << (serverOnly ? WithoutLeadingComments(QualifyServerStatement(statement, m_schema)) : Translate(statement));
                out << mine;
                continue;
            }
            ++k;
            // TEMP and UNIQUE are stepped over only to reach the word that tells the kind: CREATE
            // UNIQUE INDEX has the kind INDEX and goes to Translate.
            if (t.Upper(k) == "TEMP" || t.Upper(k) == "TEMPORARY")
                ++k;
            if (t.Upper(k) == "UNIQUE")
                ++k;
            const QString kind = t.Upper(k);
            if ((kind == "TRIGGER" || kind == "VIEW") && !serverOnly)
                RefuseSchema(QStringLiteral("CREATE %1 %2 has no engine marker (\"-- engine: file\" or \"-- engine: server\"); "
                                      "the database server cannot run it.")
                           .arg(kind, k + 1 < t.Size() ? t.At(k + 1).ident : QString()));
            if (serverOnly)
                mine << WithoutLeadingComments(QualifyServerStatement(statement, m_schema));
            else if (kind == "TABLE")
                mine << Table(t, k + 1, false);
            else
                mine << Translate(statement);
            mine << m_comments;
            // Without this the next statement would carry the comments of this table a second
            // time.
            m_comments.clear();
            out << mine;
        }
        return out;
    }

private:
    // A statement the engines share: names qualified, the server's spelling of the rest.
    QString Translate(const QString& statement) const
    {
        const QString schema = m_schema;
        // Places every name in the renderer's schema without asking a database, as the tables may
        // not exist yet while the script is being rendered.
        const DbTableResolver resolver = [&schema](const QString& name, QString* s, QString* real) {
            *s = schema;
            *real = name;
            return true;
        };
        const auto tables = m_tables;
        const DbTableShapeResolver shapes = [tables](const QString&, const QString& table, CDbTableShape* shape) {
            const auto it = tables.constFind(table.toLower());
            // Only tables this renderer has already built are known; for others the translation is
            // told that there is no shape.
            if (it == tables.constEnd())
                return false;
            shape->columns = it.value();   // no row key: a schema's INSERT needs none returned
            return true;
        };
        return WithoutLeadingComments(TranslateSql(statement, resolver, m_schema, EDbEngine::Server, shapes).sql);
    }

public:
    QString Qualified(const QString& table) const
    {
        // An empty schema stands for a temporary table, whose name must stay unqualified.
        if (m_schema.isEmpty())
            return QuoteIdentifier(table);
        return QuoteIdentifier(m_schema) + QLatin1Char('.') + QuoteIdentifier(table);
    }

    // CREATE TABLE: `k` is the index after TABLE.
    QString Table(const CTokens& t, int k, bool temp)
    {
        const bool ifNotExists = t.Upper(k) == "IF";
        // Steps over the three words IF NOT EXISTS to the table's name.
        if (ifNotExists)
            k += 3;
        if (k >= t.Size())
            RefuseSchema(QStringLiteral("A CREATE TABLE statement names no table."));
        const QString table = t.At(k).ident;
        const int open = k + 1;
        // Turns away forms such as CREATE TABLE x AS SELECT, which have no column list to take
        // apart.
        if (!t.Punct(open, '('))
            RefuseSchema(QStringLiteral("Table %1: only a column list can be rendered for the database server.").arg(table));
        const int close = t.GroupEnd(open);
        // Table options after the list, such as WITHOUT ROWID, are refused rather than dropped
        // unnoticed; only a semicolon may follow.
        for (int m = close + 1; m < t.Size(); ++m)
            if (!t.Punct(m, ';'))
                RefuseSchema(QStringLiteral("Table %1: \"%2\" after the column list cannot be rendered for the database server.")
                           .arg(table, t.Text(m, t.Size() - 1)));

        // The elements of the column list, split at its top-level commas.
        QVector<QPair<int, int>> elements;
        int start = open + 1, depth = 0;
        // For "CREATE TABLE t (a INTEGER, b NUMERIC(10,2))" the list opens at 3 and closes at 14.
        // The comma at 6 gives the element 4..5, the one at 11 lies at depth 1 and does not split,
        // and the closing parenthesis gives 7..13. That last parenthesis is left out of the depth,
        // and m > start skips an empty element.
        for (int m = open + 1; m <= close; ++m) {
            if (t.Punct(m, '('))
                ++depth;
            else if (t.Punct(m, ')') && m != close)
                --depth;
            if ((m == close || (depth == 0 && t.Punct(m, ','))) && m > start)
                elements.append(qMakePair(start, m - 1));
            if (depth == 0 && t.Punct(m, ','))
                start = m + 1;
        }

        static const QSet<QString> tableConstraints = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
        QVector<CColumn> columns;
        QStringList constraints;
        CDbTableShape shape;
        QString rowKey;
        // A table-level PRIMARY KEY of one INTEGER column makes that column the row key as well.
        QString tablePk;
        // The tokens of PRIMARY KEY (id) are PRIMARY, KEY, "(", id, ")", so a ")" at offset 4
        // means a single column. With (a, b) a comma stands there and tablePk stays empty.
        for (const auto& e : elements)
            if (t.Upper(e.first) == "PRIMARY" && t.Punct(e.first + 2, '(') && t.Punct(e.first + 4, ')'))
                tablePk = t.At(e.first + 3).ident;
        // All column names are gathered before anything is rendered, because a CHECK may name a
        // column that is declared further down.
        for (const auto& e : elements) {
            if (!tableConstraints.contains(t.Upper(e.first)))
                shape.columns << t.At(e.first).ident;
        }
        for (const auto& e : elements) {
            if (tableConstraints.contains(t.Upper(e.first))) {
                if (t.Upper(e.first) == "PRIMARY") {
                    if (tablePk.isEmpty())   // several columns: the row key stays the primary key
                        constraints << QStringLiteral("UNIQUE ") + TranslateServerExpression(t.Text(e.first + 2, e.second), shape);
                    continue;
                }
                constraints << TranslateServerExpression(t.Text(e.first, e.second), shape);
                continue;
            }
            columns << Column(t, e.first, e.second, table, shape, tablePk, &rowKey);
        }
        if (!tablePk.isEmpty() && rowKey.isEmpty())
            constraints << QStringLiteral("UNIQUE (%1)").arg(QuoteIdentifier(tablePk));

        QStringList lines;
        for (const CColumn& c : columns)
            lines << QStringLiteral("    ") + c.rendered;
        // No column became the row key, so the table gets one of its own, after the declared
        // columns so that these keep their positions. GENERATED ALWAYS makes the server refuse a
        // plain INSERT that sets it, unlike a row key the script declares.
        if (rowKey.isEmpty())
            lines << QStringLiteral("    %1 BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY").arg(QLatin1String(kDbServerRowKey));
        for (const QString& c : constraints)
            lines << QStringLiteral("    ") + c;
        for (const CColumn& c : columns)
            m_comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                              .arg(Qualified(table), QuoteIdentifier(c.name),
                                   Literal(c.comment.isEmpty() ? c.declaredType : c.comment));
        // Recorded without the added row key, and in lower case, as Translate looks tables up that
        // way.
        m_tables.insert(table.toLower(), shape.columns);
        return QStringLiteral("CREATE %1TABLE %2%3 (\n%4\n)")
            .arg(temp ? QStringLiteral("TEMP ") : QString(), ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(),
                 Qualified(table), lines.join(QStringLiteral(",\n")));
    }

    // Renders the column in tokens from..to: name, type, then constraints in whatever order they
    // come. `rowKey` is set only when this column becomes the table's identity key, and left alone
    // otherwise.
    CColumn Column(const CTokens& t, int from, int to, const QString& table, const CDbTableShape& shape,
                   const QString& tablePk, QString* rowKey)
    {
        static const QSet<QString> constraintWords = {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK",
                                                      "DEFAULT", "COLLATE", "REFERENCES", "GENERATED", "AS"};
        CColumn c;
        c.name = t.At(from).ident;
        int m = from + 1;
        int typeEnd = m - 1;
        // The type runs up to the first constraint word, and a parenthesised group counts as one
        // piece. In "b NUMERIC(10,2) NOT NULL" it ends at the closing parenthesis; in "b NOT NULL"
        // it is empty and typeEnd stays on the name.
        while (typeEnd + 1 <= to && !constraintWords.contains(t.Upper(typeEnd + 1))) {
            if (t.Punct(typeEnd + 1, '('))
                typeEnd = t.GroupEnd(typeEnd + 1);
            else
                ++typeEnd;
        }
        if (typeEnd >= m)
            c.declaredType = t.Text(m, typeEnd);
        m = typeEnd + 1;

        bool nocase = false, primaryKey = c.name.compare(tablePk, Qt::CaseInsensitive) == 0;
        bool autoIncrement = false;
        QStringList rest;
        while (m <= to) {
            const QString w = t.Upper(m);
            if (w == "COLLATE") {
                const QString collation = t.Upper(m + 1);
                // NOCASE becomes part of the choice of server type further down, not a COLLATE
                // clause. BINARY leaves no trace in the result.
                if (collation == "NOCASE")
                    nocase = true;
                else if (collation != "BINARY")
                    RefuseSchema(QStringLiteral("Column %1.%2: the collation %3 has no equal on the database server.")
                               .arg(table, c.name, t.At(m + 1).text));
                m += 2;
            } else if (w == "PRIMARY") {
                primaryKey = true;
                m += 2;   // PRIMARY KEY
                // The sort direction is dropped; AUTOINCREMENT survives only in the column's
                // comment.
                while (t.Upper(m) == "ASC" || t.Upper(m) == "DESC" || t.Upper(m) == "AUTOINCREMENT") {
                    autoIncrement = autoIncrement || t.Upper(m) == "AUTOINCREMENT";
                    ++m;
                }
            } else if (w == "NOT" && t.Upper(m + 1) == "NULL") {
                rest << QStringLiteral("NOT NULL");
                m += 2;
            } else if (w == "NULL" || w == "UNIQUE") {
                rest << w;
                ++m;
            } else if (w == "DEFAULT" || w == "CHECK" || w == "CONSTRAINT") {
                // DEFAULT value | DEFAULT (expr) | CHECK (expr) | CONSTRAINT name
                int end = m + 1;
                // A signed number is two tokens: for DEFAULT -1 the end moves from the sign to the
                // 1. A parenthesised expression is taken whole. After CONSTRAINT only the name is
                // consumed, and the next round reads the constraint it names.
                if (t.Punct(end, '('))
                    end = t.GroupEnd(end);
                else if ((t.Punct(end, '-') || t.Punct(end, '+')) && end + 1 <= to)
                    ++end;
                if (w == "CONSTRAINT")
                    rest << QStringLiteral("CONSTRAINT ") + QuoteIdentifier(t.At(m + 1).ident);
                else
                    rest << w + QLatin1Char(' ') + TranslateServerExpression(t.Text(m + 1, end), shape);
                m = end + 1;
            } else {
                // REFERENCES, GENERATED and AS end the type above but have no branch, so they
                // arrive here. The call must not return, since m has not moved and the loop would
                // never end.
                RefuseSchema(QStringLiteral("Column %1.%2: \"%3\" cannot be rendered for the database server.")
                           .arg(table, c.name, t.Text(m, to)));
            }
        }

        // Only the exact type INTEGER qualifies. "id INTEGER PRIMARY KEY" becomes the identity
        // column, while "id INT PRIMARY KEY" is rendered as an ordinary column with UNIQUE and the
        // table gets kdb_rowid beside it.
        if (primaryKey && c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
            // The file engine's row id under its own name: the server counts it, a caller may set it.
            *rowKey = c.name;
            if (autoIncrement)
                c.comment = c.declaredType + QStringLiteral(" AUTOINCREMENT");   // read back by Columns()
            c.rendered = QuoteIdentifier(c.name) + QStringLiteral(" BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
            // NOT NULL and UNIQUE already follow from the primary key, and PostgreSQL accepts no
            // DEFAULT on an identity column, so these are left out.
            for (const QString& r : rest)
                if (r.startsWith(QLatin1String("CHECK")) || r.startsWith(QLatin1String("CONSTRAINT")))
                    c.rendered += QLatin1Char(' ') + r;
            return c;
        }
        const QString type = DbServerTypeOfKind(DbKindFromDeclaredType(c.declaredType), nocase);
        if (type.isEmpty())
            RefuseSchema(QStringLiteral("Column %1.%2: the type \"%3\" has no server type.").arg(table, c.name, c.declaredType));
        // UNIQUE by itself admits NULL, so the column refuses NULL only where the script says NOT
        // NULL.
        if (primaryKey)
            rest << QStringLiteral("UNIQUE");   // the row key is the server's primary key
        c.rendered = QuoteIdentifier(c.name) + QLatin1Char(' ') + type;
        if (!rest.isEmpty())
            c.rendered += QLatin1Char(' ') + rest.join(QLatin1Char(' '));
        return c;
    }

    // For a caller that uses Table directly and so bypasses Render, which otherwise collects the
    // comments. Empties the list as it hands it over.
    QStringList TakeComments()
    {
        const QStringList c = m_comments;
        m_comments.clear();
        return c;
    }

private:
    QString m_schema;
    QHash<QString, QStringList> m_tables;   // lower-case name -> columns, of the tables rendered so far
    QStringList m_comments;
};

} // namespace

QStringList DbRenderServerSchema(const QString& script, const QString& schema)
{
    QStringList statements;
    // Flattens the parts into one list in the order they have to run, each table's comments right
    // behind it.
    for (const QStringList& part : DbRenderServerParts(DbSchemaParts(script, EDbEngine::Server), schema))
        statements << part;
    return statements;
}

QVector<QStringList> DbRenderServerParts(const QVector<CDbSchemaPart>& parts, const QString& schema)
{
    // A single renderer serves all the parts, so an index or INSERT finds the columns of a table
    // from an earlier part.
    return CSchemaRenderer(schema).Render(parts);
}

// Renders one CREATE TABLE outside a script, with no look at an engine marker. The column comments
// go to `comments`; with a null pointer they are discarded with the renderer.
QString DbRenderServerTable(const QString& statement, const QString& schema, QStringList* comments)
{
    const CTokens t(statement);
    int k = 1;
    const bool temp = t.Upper(k) == "TEMP" || t.Upper(k) == "TEMPORARY";
    if (temp)
        ++k;
    if (t.Upper(0) != "CREATE" || t.Upper(k) != "TABLE")
        RefuseSchema(QStringLiteral("Not a CREATE TABLE statement."));
    // PostgreSQL keeps temporary tables in a schema of the session and rejects a permanent one in
    // their name, so `schema` is ignored for them.
    CSchemaRenderer renderer(temp ? QString() : schema);
    const QString sql = renderer.Table(t, k + 1, temp);
    if (comments)
        *comments = renderer.TakeComments();
    return sql;
}
