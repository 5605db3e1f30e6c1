// Tokenizer and translation of the portable SQL subset into schema-qualified statements.
#include "platform/db/DbSqlText.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/db/DbServerSchema.h"
#include <QHash>
#include <QSet>

namespace {

bool IsWordStart(QChar c)
{
    return c.isLetter() || c == '_' || c.unicode() > 0x7F;
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '$' || c.unicode() > 0x7F;
}

// Reads a quoted run starting at `i` (the opening quote) up to the closing one; a doubled
// closing quote stands for itself. Returns the index after the run.
int ReadQuoted(const QString& s, int i, QChar close, bool doubledEscapes, QString* inner)
{
    int j = i + 1;
    inner->clear();
    while (j < s.size()) {
        if (s[j] == close) {
            if (doubledEscapes && j + 1 < s.size() && s[j + 1] == close) {
                inner->append(close);
                j += 2;
                continue;
            }
            return j + 1;
        }
        inner->append(s[j]);
        ++j;
    }
    return j;   // unterminated: the engine reports it
}

} // namespace

QVector<CSqlToken> TokenizeSql(const QString& s)
{
    QVector<CSqlToken> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s[i];
        CSqlToken t;
        int j = i + 1;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            t.kind = CSqlToken::Space;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (j < n && s[j] != '\n')
                ++j;
            t.kind = CSqlToken::Comment;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            j = end < 0 ? n : end + 2;
            t.kind = CSqlToken::Comment;
        } else if (c == '\'') {
            QString inner;
            j = ReadQuoted(s, i, '\'', true, &inner);
            t.kind = CSqlToken::String;
        } else if (c == '"' || c == '`') {
            j = ReadQuoted(s, i, c, true, &t.ident);
            t.kind = CSqlToken::QuotedIdent;
        } else if (c == '[') {
            j = ReadQuoted(s, i, ']', false, &t.ident);
            t.kind = CSqlToken::QuotedIdent;
        } else if ((c == 'x' || c == 'X') && i + 1 < n && s[i + 1] == '\'') {
            QString inner;
            j = ReadQuoted(s, i + 1, '\'', true, &inner);
            t.kind = CSqlToken::String;
        } else if (IsWordStart(c)) {
            while (j < n && IsWordChar(s[j]))
                ++j;
            t.kind = CSqlToken::Word;
            t.ident = s.mid(i, j - i);
        } else if (c.isDigit() || (c == '.' && i + 1 < n && s[i + 1].isDigit())) {
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                j = i + 2;
                while (j < n && (s[j].isDigit() || QStringLiteral("abcdefABCDEF").contains(s[j])))
                    ++j;
            } else {
                while (j < n && (s[j].isDigit() || s[j] == '.'))
                    ++j;
                if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                    int k = j + 1;
                    if (k < n && (s[k] == '+' || s[k] == '-'))
                        ++k;
                    if (k < n && s[k].isDigit()) {
                        while (k < n && s[k].isDigit())
                            ++k;
                        j = k;
                    }
                }
            }
            t.kind = CSqlToken::Number;
        } else if (c == '?') {
            while (j < n && s[j].isDigit())
                ++j;
            t.kind = CSqlToken::Param;
        } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && IsWordStart(s[i + 1])) {
            while (j < n && IsWordChar(s[j]))
                ++j;
            t.kind = CSqlToken::Param;
        } else {
            t.kind = CSqlToken::Punct;
        }
        t.text = s.mid(i, j - i);
        out.append(t);
        i = j;
    }
    return out;
}

namespace {

QString Upper(const CSqlToken& t)
{
    return t.kind == CSqlToken::Word ? t.ident.toUpper() : QString();
}

bool IsPunct(const CSqlToken& t, char c)
{
    return t.kind == CSqlToken::Punct && t.text.size() == 1 && t.text[0] == QLatin1Char(c);
}

bool IsName(const CSqlToken& t)
{
    static const QSet<QString> notNames = {
        "SELECT", "VALUES", "SET", "WITH", "DEFAULT", "NOT", "EXISTS", "IF", "OR", "WHERE", "ON",
        "USING", "AS", "LATERAL", "ONLY", "OF", "CASCADE", "RESTRICT", "NO"};
    if (t.kind == CSqlToken::QuotedIdent)
        return true;
    return t.kind == CSqlToken::Word && !notNames.contains(t.ident.toUpper());
}

struct CTranslator {
    const QVector<CSqlToken>& tokens;
    QVector<int> sig;   // indexes of tokens that are not blanks or comments
    QHash<int, QString> replace;   // token index -> text
    QSet<QString> cteNames;
    const DbTableResolver& resolver;
    QString ownSchema;
    bool server = false;
    QHash<int, QPair<QString, QString>> resolved;   // sig index of a table name -> schema, real name
    QVector<int> ddlTargets;                          // sig indexes of tables a DDL statement names

    CTranslator(const QVector<CSqlToken>& t, const DbTableResolver& r, const QString& own, bool forServer = false)
        : tokens(t), resolver(r), ownSchema(own), server(forServer)
    {
        for (int i = 0; i < tokens.size(); ++i)
            if (tokens[i].kind != CSqlToken::Space && tokens[i].kind != CSqlToken::Comment)
                sig.append(i);
    }

    const CSqlToken* At(int k) const { return k >= 0 && k < sig.size() ? &tokens[sig[k]] : nullptr; }
    QString UpperAt(int k) const { const CSqlToken* t = At(k); return t ? Upper(*t) : QString(); }
    bool PunctAt(int k, char c) const { const CSqlToken* t = At(k); return t && IsPunct(*t, c); }

    // After a matching '(' at k, the index of its ')'.
    int SkipGroup(int k) const
    {
        int depth = 0;
        for (; k < sig.size(); ++k) {
            if (PunctAt(k, '('))
                ++depth;
            else if (PunctAt(k, ')') && --depth == 0)
                return k;
        }
        return k;
    }

    // A FROM or JOIN item at k that opens a parenthesised join ("(a JOIN b ON …) JOIN c"): the
    // index of its first table; k for anything else (a subquery included).
    int JoinItem(int k) const
    {
        for (;;) {
            if (!PunctAt(k, '('))
                return k;
            const QString next = UpperAt(k + 1);
            const CSqlToken* t = At(k + 1);
            if (!PunctAt(k + 1, '(') && (!t || !IsName(*t) || next == "SELECT" || next == "WITH" || next == "VALUES"))
                return k;
            ++k;
        }
    }

    void CollectCteNames()
    {
        for (int k = 1; k < sig.size(); ++k) {
            const QString prev = UpperAt(k - 1);
            if (!(prev == "WITH" || prev == "RECURSIVE" || PunctAt(k - 1, ',')))
                continue;
            const CSqlToken* t = At(k);
            if (!t || !(t->kind == CSqlToken::Word || t->kind == CSqlToken::QuotedIdent))
                continue;
            int m = k + 1;
            if (PunctAt(m, '('))
                m = SkipGroup(m) + 1;
            if (UpperAt(m) != "AS")
                continue;
            ++m;
            if (UpperAt(m) == "NOT")
                ++m;
            if (UpperAt(m) == "MATERIALIZED")
                ++m;
            if (PunctAt(m, '('))
                cteNames.insert(t->ident.toLower());
        }
    }

    // A table named at k; `dml` tables resolve through the resolver, others go to the own schema.
    void MarkTable(int k, bool dml, bool functionsPossible)
    {
        const CSqlToken* t = At(k);
        if (!t || !IsName(*t))
            return;
        if (PunctAt(k + 1, '.') || PunctAt(k - 1, '.'))
            return;   // already qualified
        if (functionsPossible && PunctAt(k + 1, '('))
            return;   // table-valued function
        if (cteNames.contains(t->ident.toLower()))
            return;
        QString schema, realName = t->ident;
        if (dml) {
            if (!resolver || !resolver(t->ident, &schema, &realName))
                return;
        } else {
            if (ownSchema.isEmpty())
                return;
            schema = ownSchema;
        }
        resolved.insert(k, qMakePair(schema, realName));
        replace.insert(sig[k], QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(realName));
    }

    // The ';' ending the statement that starts at k (sig.size() when none). A trigger's body
    // holds statements of its own and ends with "; END;", as the engine reads it.
    int StatementEnd(int k) const
    {
        int m = k;
        bool trigger = false;
        if (UpperAt(m) == "CREATE") {
            ++m;
            if (UpperAt(m) == "TEMP" || UpperAt(m) == "TEMPORARY")
                ++m;
            trigger = UpperAt(m) == "TRIGGER";
        }
        // A trigger's BEGIN … END body holds ';'s; a trigger without one (the server's, which
        // executes a function) ends at its first.
        bool body = false;
        for (m = k; m < sig.size(); ++m) {
            body = body || UpperAt(m) == "BEGIN";
            if (!PunctAt(m, ';'))
                continue;
            if (!trigger || !body || (m - 2 >= k && UpperAt(m - 1) == "END" && PunctAt(m - 2, ';')))
                return m;
        }
        return int(sig.size());
    }

    int CountStatements() const
    {
        int count = 0;
        for (int k = 0; k < sig.size(); ++k) {
            if (PunctAt(k, ';'))
                continue;   // an empty statement
            ++count;
            k = StatementEnd(k);
        }
        return count;
    }

    int SkipIfExists(int k) const
    {
        if (UpperAt(k) == "IF") {
            ++k;
            if (UpperAt(k) == "NOT")
                ++k;
            if (UpperAt(k) == "EXISTS")
                ++k;
        }
        return k;
    }

    void Run(bool* changesSchema)
    {
        CollectCteNames();
        static const QSet<QString> endFrom = {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "UNION", "EXCEPT",
                                              "INTERSECT", "WINDOW", "ON", "USING", "SET", "VALUES", "RETURNING",
                                              "SELECT"};
        int depth = 0;
        bool fromActive = false;
        int fromDepth = 0;
        bool statementStart = true;
        for (int k = 0; k < sig.size(); ++k) {
            const CSqlToken& t = *At(k);
            if (IsPunct(t, '(')) {
                ++depth;
                continue;
            }
            if (IsPunct(t, ')')) {
                --depth;
                if (fromActive && depth < fromDepth)
                    fromActive = false;
                continue;
            }
            if (IsPunct(t, ';')) {
                fromActive = false;
                depth = 0;
                statementStart = true;
                continue;
            }
            if (IsPunct(t, ',')) {
                if (fromActive && depth == fromDepth)
                    MarkTable(k + 1, true, true);
                continue;
            }
            const QString w = Upper(t);
            const bool first = statementStart;
            statementStart = false;
            if (w.isEmpty())
                continue;
            if (first && (w == "CREATE" || w == "DROP" || w == "ALTER"))
                *changesSchema = true;
            if (first && w == "CREATE") {
                // A trigger or view goes into the own schema by its name alone. Its body stays as
                // written: the engine reads its names in the trigger's or view's own file, which
                // may be attached under another name next time. (A TEMP view lives only in this
                // session, and a server's schema keeps its name, so their bodies are qualified
                // like any query.)
                int m = k + 1;
                const bool temp = UpperAt(m) == "TEMP" || UpperAt(m) == "TEMPORARY";
                if (temp)
                    ++m;
                if (UpperAt(m) == "TRIGGER" || (UpperAt(m) == "VIEW" && !temp && !server)) {
                    if (server && UpperAt(m) == "TRIGGER") {
                        // The server keeps a trigger with its table and takes no schema in the
                        // trigger's name: the name stays bare, the table after ON is qualified.
                        const int name = SkipIfExists(m + 1);
                        if (const CSqlToken* t = At(name))
                            replace.insert(sig[name], QuoteIdentifier(t->ident));
                        for (int on = name + 1; on < sig.size() && !PunctAt(on, ';'); ++on) {
                            if (UpperAt(on) == "ON") {
                                MarkTable(on + 1, false, false);
                                break;
                            }
                        }
                    } else if (!temp) {
                        MarkTable(SkipIfExists(m + 1), false, false);
                    }
                    k = StatementEnd(k) - 1;   // the loop goes on at the ';' that ends it
                    continue;
                }
            }
            if (fromActive && depth == fromDepth && endFrom.contains(w))
                fromActive = false;
            if (w == "FROM") {
                // "a IS [NOT] DISTINCT FROM b" compares values.
                if (UpperAt(k - 1) == "DISTINCT" && (UpperAt(k - 2) == "IS" || UpperAt(k - 2) == "NOT"))
                    continue;
                fromActive = true;
                fromDepth = depth;
                MarkTable(JoinItem(k + 1), true, true);
            } else if (w == "JOIN") {
                MarkTable(JoinItem(k + 1), true, true);
            } else if (w == "INTO") {
                MarkTable(k + 1, true, false);
            } else if (w == "UPDATE") {
                if (UpperAt(k - 1) == "ON")
                    continue;   // ON UPDATE of a foreign key or trigger
                int m = k + 1;
                if (UpperAt(m) == "OR")
                    m += 2;
                MarkTable(m, true, false);
            } else if (w == "TABLE" || w == "INDEX" || w == "VIEW" || w == "TRIGGER") {
                // CREATE [TEMP] [UNIQUE|VIRTUAL] <kind> [IF NOT EXISTS] name, DROP <kind> …, ALTER TABLE name
                int b = k - 1;
                bool temp = false;
                while (b >= 0 && (UpperAt(b) == "UNIQUE" || UpperAt(b) == "VIRTUAL" || UpperAt(b) == "TEMP"
                                  || UpperAt(b) == "TEMPORARY")) {
                    if (UpperAt(b) == "TEMP" || UpperAt(b) == "TEMPORARY")
                        temp = true;
                    --b;
                }
                const QString verb = UpperAt(b);
                if (verb != "CREATE" && verb != "DROP" && verb != "ALTER")
                    continue;
                if (server && w == "INDEX" && verb == "CREATE") {
                    // The server keeps an index in its table's schema: the name stays bare, in
                    // its own spelling.
                    const int name = SkipIfExists(k + 1);
                    if (const CSqlToken* t = At(name))
                        replace.insert(sig[name], QuoteIdentifier(t->ident));
                    if (UpperAt(name + 1) == "ON") {
                        MarkTable(name + 2, false, false);
                        ddlTargets.append(name + 2);
                    }
                    continue;
                }
                if (!temp)
                    MarkTable(SkipIfExists(k + 1), false, false);
                if (server && w == "TABLE")
                    ddlTargets.append(SkipIfExists(k + 1));
                // ALTER TABLE t RENAME TO u: the server keeps u in t's schema; the name stays bare,
                // in its own spelling.
                const int renamed = SkipIfExists(k + 1) + 3;
                if (server && w == "TABLE" && verb == "ALTER" && UpperAt(renamed - 2) == "RENAME"
                    && UpperAt(renamed - 1) == "TO" && At(renamed) && IsName(*At(renamed)))
                    replace.insert(sig[renamed], QuoteIdentifier(At(renamed)->ident));
            }
        }
    }
};


// Words that shape statements: never a column, alias or table name here (a column so named must
// be quoted by the caller, as the file engine asks as well).
const QSet<QString>& Keywords()
{
    static const QSet<QString> words = {
        "ALL", "ALTER", "AND", "AS", "ASC", "BEGIN", "BETWEEN", "BY", "CASE", "CAST", "CHECK", "COLLATE",
        "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIME",
        "CURRENT_TIMESTAMP", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DO", "DROP", "ELSE", "END", "ESCAPE",
        "EXCEPT", "EXISTS", "FALSE", "FOREIGN", "FROM", "FULL", "GLOB", "GROUP", "HAVING", "IF", "ILIKE", "IN",
        "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "LEFT", "LIKE", "LIMIT",
        "NATURAL", "NOT", "NOTHING", "NOTNULL", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER", "OVER",
        "PRIMARY", "RECURSIVE", "REFERENCES", "RETURNING", "RIGHT", "ROLLBACK", "SELECT", "SET", "TABLE",
        "THEN", "TO", "TRANSACTION", "TRUE", "UNION", "UNIQUE", "UPDATE", "USING", "VALUES", "WHEN",
        "WHERE", "WINDOW", "WITH"};
    return words;
}

// A FROM, JOIN, UPDATE or INTO item of one query level.
struct CSqlSource {
    int scope = 0;
    int nameAt = -1;       // sig index of the table name (-1 for a subquery)
    QString written;       // the name as written; "" for a subquery
    QString alias;
    bool table = false;    // a table (not a subquery or common table expression)
    bool into = false;     // the table an INSERT writes
    bool known = false;    // its shape is known
    QString realName;
    CDbTableShape shape;

    QString Qualifier() const { return alias.isEmpty() ? QuoteIdentifier(table ? realName : written) : alias; }
    bool HasRealColumn(const QString& name) const
    {
        return shape.columns.contains(name, Qt::CaseInsensitive);
    }
};

[[noreturn]] void Refuse(const QString& what)
{
    throw CDbException(CDbException::InvalidOperation,
                       QStringLiteral("%1 is not available on the database server.").arg(what));
}

// The rules that turn the file engine's SQL into the server's, on top of the qualification that
// CTranslator has done.
struct CServerRender {
    CTranslator& tr;
    const DbTableShapeResolver& shapes;
    QHash<int, QString> after;           // token index -> text written after it
    QVector<int> scopeOf, parentOf;      // per sig index: its query level; per level: the enclosing one
    QVector<bool> inSelectList;          // per sig index: a top item of a select list
    QVector<CSqlSource> sources;
    QHash<QString, QString> names;       // lower-case column or alias -> its defined spelling
    QSet<int> keepBoolean;               // sig indexes of TRUE/FALSE that stand as truth values
    int subqueries = 0;

    CServerRender(CTranslator& t, const DbTableShapeResolver& s) : tr(t), shapes(s) {}

    int N() const { return int(tr.sig.size()); }
    void Replace(int k, const QString& text) { tr.replace.insert(tr.sig[k], text); }
    bool Replaced(int k) const { return tr.replace.contains(tr.sig[k]); }

    void Levels()
    {
        scopeOf.fill(0, N());
        inSelectList.fill(false, N());
        parentOf = {-1};
        QVector<int> stack = {0};
        QVector<QString> clause = {QString()};
        static const QSet<QString> clauses = {"SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT",
                                              "WINDOW", "VALUES", "SET", "RETURNING", "ON", "USING", "UNION",
                                              "INTERSECT", "EXCEPT", "INTO", "OFFSET", "DO"};
        for (int k = 0; k < N(); ++k) {
            if (tr.PunctAt(k, '(')) {
                scopeOf[k] = stack.back();
                const QString next = tr.UpperAt(k + 1);
                if (next == "SELECT" || next == "WITH" || next == "VALUES") {
                    parentOf.append(stack.back());
                    stack.append(int(parentOf.size()) - 1);
                } else {
                    stack.append(stack.back());
                }
                clause.append(QString());
                continue;
            }
            if (tr.PunctAt(k, ')')) {
                if (stack.size() > 1) {
                    stack.removeLast();
                    clause.removeLast();
                }
                scopeOf[k] = stack.back();
                continue;
            }
            if (tr.PunctAt(k, ';') && stack.size() == 1) {
                parentOf.append(-1);   // the next statement
                stack = {int(parentOf.size()) - 1};
                clause = {QString()};
                scopeOf[k] = stack.back();
                continue;
            }
            scopeOf[k] = stack.back();
            const QString w = tr.UpperAt(k);
            if (clauses.contains(w))
                clause.back() = w;
            else
                inSelectList[k] = clause.back() == "SELECT";
        }
    }

    bool IsAliasWord(int k) const
    {
        const CSqlToken* t = tr.At(k);
        if (!t)
            return false;
        if (t->kind == CSqlToken::QuotedIdent)
            return true;
        static const QSet<QString> more = {"LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "NATURAL", "FULL",
                                           "INDEXED", "WINDOW"};
        return t->kind == CSqlToken::Word && !Keywords().contains(t->ident.toUpper()) && !more.contains(t->ident.toUpper());
    }

    // Reads the item at k into `sources`; returns the sig index after it.
    int ReadSource(int k, bool functionsPossible = true, bool into = false)
    {
        CSqlSource src;
        src.scope = scopeOf.value(k);
        src.into = into;
        int m = k;
        if (tr.PunctAt(k, '(')) {
            m = tr.SkipGroup(k) + 1;
            if (m > N())
                return N();   // unbalanced: the server reports it
            // The server wants a name for every subquery in FROM.
            if (!(tr.UpperAt(m) == "AS" && IsAliasWord(m + 1)) && !(IsAliasWord(m) && !tr.PunctAt(m + 1, '.'))) {
                src.alias = QStringLiteral("kdb_sub%1").arg(++subqueries);
                after[tr.sig[m - 1]] += QStringLiteral(" AS ") + src.alias;
                sources.append(src);
                return m;
            }
        } else {
            const CSqlToken* t = tr.At(k);
            if (!t || !IsName(*t) || Keywords().contains(Upper(*t)))
                return k;
            // temp.name: the session's own temporary tables, which the server keeps in pg_temp.
            QString schema;
            bool temp = false;
            if (tr.PunctAt(k + 1, '.') && tr.At(k + 2) && IsName(*tr.At(k + 2))) {
                schema = t->ident;
                temp = schema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
                if (temp) {
                    schema = QStringLiteral("pg_temp");
                    Replace(k, schema);
                }
                k += 2;
                t = tr.At(k);
            }
            src.nameAt = k;
            src.written = t->ident;
            m = k + 1;
            if (functionsPossible && tr.PunctAt(m, '(')) {
                m = tr.SkipGroup(m) + 1;   // a table-valued function
            } else if (schema.isEmpty() && tr.cteNames.contains(t->ident.toLower())) {
                // a common table expression
            } else {
                src.table = true;
                QString real = t->ident;
                const auto it = tr.resolved.constFind(k);
                if (it != tr.resolved.constEnd()) {
                    schema = it->first;
                    real = it->second;
                }
                src.realName = real;
                src.known = shapes && shapes(schema, real, &src.shape);
                // A table the resolver left alone (a temporary one) keeps the name it was made with.
                if ((temp || (src.known && it == tr.resolved.constEnd())) && !Replaced(k))
                    Replace(k, QuoteIdentifier(real));
            }
        }
        if (tr.UpperAt(m) == "AS" && IsAliasWord(m + 1)) {
            src.alias = tr.At(m + 1)->text;
            m += 2;
        } else if (IsAliasWord(m) && !tr.PunctAt(m + 1, '.')) {
            src.alias = tr.At(m)->text;
            ++m;
        }
        sources.append(src);
        return m;
    }

    void Sources()
    {
        for (int k = 0; k < N(); ++k) {
            const QString w = tr.UpperAt(k);
            if (w == "FROM") {
                if (tr.UpperAt(k - 1) == "DISTINCT" && (tr.UpperAt(k - 2) == "IS" || tr.UpperAt(k - 2) == "NOT"))
                    continue;
                int m = tr.JoinItem(k + 1);
                for (;;) {
                    m = ReadSource(m);
                    if (!tr.PunctAt(m, ','))
                        break;
                    ++m;
                }
            } else if (w == "JOIN") {
                ReadSource(tr.JoinItem(k + 1));
            } else if (w == "INTO") {
                ReadSource(k + 1, false, true);
            } else if (w == "UPDATE" && tr.UpperAt(k - 1) != "ON" && tr.UpperAt(k - 1) != "DO") {
                ReadSource(k + 1, false);
            }
        }
        for (int k : tr.ddlTargets)
            ReadSource(k, false);
        for (const CSqlSource& s : sources)
            for (const QString& c : s.shape.columns)
                names.insert(c.toLower(), c);
        // Column aliases keep the spelling they are given, wherever the statement names them.
        for (int k = 1; k + 1 < N(); ++k)
            if (inSelectList[k] && tr.UpperAt(k) == "AS" && IsAliasWord(k + 1) && !names.contains(tr.At(k + 1)->ident.toLower()))
                names.insert(tr.At(k + 1)->ident.toLower(), tr.At(k + 1)->ident);
    }

    // The source a qualifier names, from the query level of k outwards.
    const CSqlSource* Find(int k, const QString& qualifier) const
    {
        for (int scope = scopeOf.value(k); scope >= 0; scope = parentOf.value(scope, -1))
            for (const CSqlSource& s : sources) {
                if (s.scope != scope)
                    continue;
                const QString name = s.alias.isEmpty() ? s.written : AliasIdent(s);
                if (name.compare(qualifier, Qt::CaseInsensitive) == 0)
                    return &s;
            }
        return nullptr;
    }

    static QString AliasIdent(const CSqlSource& s)
    {
        const QVector<CSqlToken> t = TokenizeSql(s.alias);
        return t.isEmpty() ? s.alias : (t[0].kind == CSqlToken::QuotedIdent || t[0].kind == CSqlToken::Word ? t[0].ident : s.alias);
    }

    // The table an unqualified rowid belongs to: none when a table of the query level has a real
    // column of that name, which the word then names.
    const CSqlSource* RowidTable(int k) const
    {
        const QString word = tr.At(k)->ident;
        for (int scope = scopeOf.value(k); scope >= 0; scope = parentOf.value(scope, -1)) {
            const CSqlSource* first = nullptr;
            for (const CSqlSource& s : sources) {
                if (s.scope != scope || !s.table || s.into)
                    continue;
                if (s.known && s.HasRealColumn(word))
                    return nullptr;
                if (!first)
                    first = &s;
            }
            if (first)
                return first;
        }
        return nullptr;
    }

    bool SelectItemStart(int k) const
    {
        const QString p = tr.UpperAt(k - 1);
        return p == "SELECT" || p == "DISTINCT" || p == "ALL" || tr.PunctAt(k - 1, ',');
    }
    bool SelectItemEnd(int k) const
    {
        return k + 1 >= N() || tr.PunctAt(k + 1, ',') || tr.PunctAt(k + 1, ')') || tr.PunctAt(k + 1, ';')
               || tr.UpperAt(k + 1) == "FROM";
    }

    void Rowid(int k)
    {
        const bool qualified = tr.PunctAt(k - 1, '.');
        const CSqlSource* s = nullptr;
        if (qualified) {
            const CSqlToken* q = tr.At(k - 2);
            if (q)
                s = Find(k, q->ident);
        } else {
            s = RowidTable(k);
        }
        if (!s || !s->table || !s->known || s->shape.rowKey.isEmpty() || s->HasRealColumn(tr.At(k)->ident))
            return;
        QString text = QuoteIdentifier(s->shape.rowKey);
        const int start = qualified ? k - 2 : k;
        if (inSelectList[start] && SelectItemStart(start) && SelectItemEnd(k))
            text += QStringLiteral(" AS rowid");
        Replace(k, text);
    }

    // "*" (after SELECT or a comma of a select list) or "t.*" over tables with known columns.
    void Star(int k)
    {
        QList<const CSqlSource*> over;
        bool single = false;
        if (tr.PunctAt(k - 1, '.')) {
            const CSqlToken* q = tr.At(k - 2);
            const CSqlSource* s = q ? Find(k, q->ident) : nullptr;
            if (!s || !s->table || !s->known)
                return;
            QStringList cols;
            for (const QString& c : s->shape.columns)
                cols << s->Qualifier() + QLatin1Char('.') + QuoteIdentifier(c);
            // The qualifier and the dot are part of the list now.
            tr.replace.insert(tr.sig[k - 2], QString());
            tr.replace.insert(tr.sig[k - 1], QString());
            Replace(k, cols.join(QStringLiteral(", ")));
            return;
        }
        if (!SelectItemStart(k) || !inSelectList[k])
            return;
        for (const CSqlSource& s : sources)
            if (s.scope == scopeOf[k] && !Contains(s))
                over.append(&s);
        bool anyTable = false;
        for (const CSqlSource* s : over) {
            if (s->table && !s->known)
                return;
            if (!s->table && s->alias.isEmpty() && s->written.isEmpty())
                return;   // an unnamed subquery: its columns cannot be named
            anyTable = anyTable || s->table;
        }
        if (!anyTable)
            return;
        single = over.size() == 1;
        QStringList cols;
        for (const CSqlSource* s : over) {
            if (!s->table) {
                // A common table expression by its name as written (the server folds it alike).
                const CSqlToken* n = tr.At(s->nameAt);
                const QString name = n && n->kind == CSqlToken::Word ? n->text : QuoteIdentifier(s->written);
                cols << (s->alias.isEmpty() ? name : s->alias) + QStringLiteral(".*");
                continue;
            }
            for (const QString& c : s->shape.columns)
                cols << (single ? QString() : s->Qualifier() + QLatin1Char('.')) + QuoteIdentifier(c);
        }
        Replace(k, cols.join(QStringLiteral(", ")));
    }

    // True for an INSERT's own table, which is no item of the query that feeds it.
    static bool Contains(const CSqlSource& s) { return s.into; }

    void Like(int k)
    {
        Replace(k, QStringLiteral("ILIKE"));
        static const QSet<QString> stops = {"AND", "OR", "THEN", "ELSE", "END", "WHEN", "ESCAPE", "ORDER", "GROUP",
                                            "LIMIT", "HAVING", "UNION", "EXCEPT", "INTERSECT", "FROM", "WHERE",
                                            "IS", "IN", "BETWEEN", "LIKE", "GLOB", "NOT", "COLLATE", "ASC", "DESC",
                                            "RETURNING", "ON", "JOIN", "LEFT", "INNER", "CROSS", "WINDOW",
                                            "OFFSET", "DO", "SET", "ISNULL", "NOTNULL"};
        int depth = 0;
        int m = k + 1;
        for (; m < N(); ++m) {
            if (tr.PunctAt(m, '(')) {
                ++depth;
                continue;
            }
            if (tr.PunctAt(m, ')')) {
                if (depth-- == 0)
                    break;
                continue;
            }
            if (depth > 0)
                continue;
            if (tr.PunctAt(m, ',') || tr.PunctAt(m, ';') || tr.PunctAt(m, '=') || tr.PunctAt(m, '<')
                || tr.PunctAt(m, '>') || tr.PunctAt(m, '!') || stops.contains(tr.UpperAt(m)))
                break;
        }
        if (m == k + 1 || tr.UpperAt(m) == "ESCAPE")
            return;
        after[tr.sig[m - 1]] += QStringLiteral(" ESCAPE ''");
    }

    // SQLite takes any number as a truth value ("WHERE Jobs.Offen"); the server wants a boolean.
    // A lone column or number that is a whole operand of WHERE, AND, OR, NOT, ON or HAVING is
    // compared with 0; TRUE and FALSE there stay as they are.
    void TruthOperands()
    {
        static const QSet<QString> before = {"WHERE", "AND", "OR", "NOT", "ON", "HAVING"};
        static const QSet<QString> afterWords = {"AND", "OR", "ORDER", "GROUP", "LIMIT", "HAVING", "UNION", "EXCEPT",
                                                 "INTERSECT", "RETURNING", "WINDOW", "JOIN", "LEFT", "INNER",
                                                 "CROSS", "NATURAL", "WHERE", "OFFSET"};
        // True when the token at k starts an operand that stands as a truth value.
        const std::function<bool(int)> truthPosition = [&](int k) {
            const QString prev = tr.UpperAt(k - 1);
            if (tr.PunctAt(k - 1, '('))
                return k >= 2 && truthPosition(k - 1);   // "WHERE (Offen)"
            if (!before.contains(prev) || (prev == "NOT" && tr.UpperAt(k - 2) == "IS"))
                return false;
            return !(prev == "AND" && InBetween(k - 1));
        };
        for (int k = 1; k < N(); ++k) {
            if (!truthPosition(k))
                continue;
            const CSqlToken* t = tr.At(k);
            int end = k;
            bool boolean = false;
            if (t->kind == CSqlToken::Number) {
                // a number stands for itself
            } else if (t->kind == CSqlToken::Word || t->kind == CSqlToken::QuotedIdent) {
                const QString w = Upper(*t);
                boolean = w == "TRUE" || w == "FALSE";
                if (!boolean && t->kind == CSqlToken::Word && Keywords().contains(w))
                    continue;
                if (tr.PunctAt(k + 1, '('))
                    continue;
                if (tr.PunctAt(k + 1, '.')) {
                    const CSqlToken* c = tr.At(k + 2);
                    if (!c || !(c->kind == CSqlToken::Word || c->kind == CSqlToken::QuotedIdent) || tr.PunctAt(k + 3, '('))
                        continue;
                    end = k + 2;
                }
            } else {
                continue;
            }
            const bool last = end + 1 >= N() || tr.PunctAt(end + 1, ')') || tr.PunctAt(end + 1, ';')
                              || afterWords.contains(tr.UpperAt(end + 1));
            if (!last)
                continue;
            if (boolean)
                keepBoolean.insert(k);
            else
                after[tr.sig[end]] += QStringLiteral(" <> 0");
        }
    }

    // True when the AND at k belongs to a BETWEEN.
    bool InBetween(int k) const
    {
        int depth = 0;
        for (int m = k - 1; m >= 0; --m) {
            if (tr.PunctAt(m, ')'))
                ++depth;
            else if (tr.PunctAt(m, '(') && depth-- == 0)
                return false;
            else if (depth == 0) {
                const QString w = tr.UpperAt(m);
                if (w == "BETWEEN")
                    return true;
                if (w == "AND" || w == "OR" || w == "WHERE" || w == "ON" || w == "HAVING" || w == "WHEN"
                    || w == "SELECT" || w == "SET" || tr.PunctAt(m, ','))
                    return false;
            }
        }
        return false;
    }

    int Arguments(int open) const
    {
        const int close = tr.SkipGroup(open);
        if (close == open + 1)
            return 0;
        int count = 1, depth = 0;
        for (int m = open + 1; m < close; ++m) {
            if (tr.PunctAt(m, '('))
                ++depth;
            else if (tr.PunctAt(m, ')'))
                --depth;
            else if (depth == 0 && tr.PunctAt(m, ','))
                ++count;
        }
        return count;
    }

    bool StatementStart(int k) const { return k == 0 || tr.PunctAt(k - 1, ';'); }

    void Refusals(int k, const QString& w)
    {
        static const QSet<QString> functions = {"TYPEOF", "DATETIME", "STRFTIME", "JULIANDAY", "RANDOM"};
        const CSqlToken* t = tr.At(k);
        if (w == "GLOB" || w == "PRAGMA" || w == "ATTACH" || w == "DETACH")
            Refuse(w);
        if ((w == "INSERT" || w == "UPDATE") && tr.UpperAt(k + 1) == "OR")
            Refuse(w + QStringLiteral(" OR"));
        if (w == "REPLACE" && (tr.UpperAt(k + 1) == "INTO" || StatementStart(k)))
            Refuse(QStringLiteral("REPLACE INTO"));
        if (t->ident.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            Refuse(t->ident);
        if (functions.contains(w) && tr.PunctAt(k + 1, '('))
            Refuse(t->ident + QStringLiteral("()"));
        if (w == "LIMIT") {
            int depth = 0;
            for (int m = k + 1; m < N(); ++m) {
                if (tr.PunctAt(m, '('))
                    ++depth;
                else if (tr.PunctAt(m, ')') && depth-- == 0)
                    break;
                else if (depth == 0 && tr.PunctAt(m, ','))
                    Refuse(QStringLiteral("LIMIT m, n"));
                else if (depth == 0 && (tr.PunctAt(m, ';') || tr.UpperAt(m) == "OFFSET"))
                    break;
            }
        }
    }

    // Every INSERT names its new row's key, as the file engine reports the last row inserted.
    void Returning()
    {
        for (int k = 0; k < N(); ++k) {
            if (tr.PunctAt(k, ';'))
                continue;
            const int end = tr.StatementEnd(k);
            const CSqlSource* into = nullptr;
            bool returning = false;
            for (const CSqlSource& s : sources)
                if (s.nameAt >= k && s.nameAt < end && scopeOf[s.nameAt] == scopeOf[k] && Contains(s))
                    into = &s;
            for (int m = k; m < end; ++m)
                if (scopeOf[m] == scopeOf[k] && tr.UpperAt(m) == "RETURNING")
                    returning = true;
            if (into && into->known && !into->shape.rowKey.isEmpty() && !returning)
                after[tr.sig[end - 1]] += QStringLiteral(" RETURNING ") + QuoteIdentifier(into->shape.rowKey);
            k = end;
        }
    }

    void Run()
    {
        Levels();
        Sources();
        TruthOperands();
        int placeholder = 0;
        for (int k = 0; k < N(); ++k) {
            const CSqlToken& t = *tr.At(k);
            if (t.kind == CSqlToken::Word)
                Refusals(k, Upper(t));
            if (t.kind == CSqlToken::Param) {
                if (t.text == QLatin1String("?"))
                    Replace(k, QStringLiteral("$%1").arg(++placeholder));
                else if (t.text.startsWith(QLatin1Char('?'))) {
                    placeholder = qMax(placeholder, t.text.mid(1).toInt());
                    Replace(k, QLatin1Char('$') + t.text.mid(1));
                }
                continue;
            }
            if (IsPunct(t, '*')) {
                Star(k);
                continue;
            }
            if (Replaced(k) || (t.kind != CSqlToken::Word && t.kind != CSqlToken::QuotedIdent))
                continue;
            const QString w = Upper(t);
            const bool call = tr.PunctAt(k + 1, '(');
            if (t.kind == CSqlToken::Word) {
                // ALTER TABLE t ADD [COLUMN] name: the new column keeps the spelling written.
                if (tr.UpperAt(0) == "ALTER" && w != "COLUMN" && w != "CONSTRAINT"
                    && (tr.UpperAt(k - 1) == "ADD" || (tr.UpperAt(k - 1) == "COLUMN" && tr.UpperAt(k - 2) == "ADD"))) {
                    Replace(k, QuoteIdentifier(t.ident));
                    continue;
                }
                if (call && w == "IFNULL") {
                    Replace(k, QStringLiteral("COALESCE"));
                    continue;
                }
                if (call && w == "LAST_INSERT_ROWID") {
                    Replace(k, QStringLiteral("lastval"));   // the identity drawn last in this session
                    continue;
                }
                if (call && w == "INSTR") {
                    Replace(k, QStringLiteral("strpos"));
                    continue;
                }
                if (call && (w == "MAX" || w == "MIN")) {
                    if (Arguments(k + 1) >= 2)
                        Replace(k, w == "MAX" ? QStringLiteral("GREATEST") : QStringLiteral("LEAST"));
                    continue;
                }
                if ((w == "TRUE" || w == "FALSE") && !tr.PunctAt(k - 1, '.') && !keepBoolean.contains(k)) {
                    Replace(k, w == "TRUE" ? QStringLiteral("1") : QStringLiteral("0"));
                    continue;
                }
                if ((w == "INTEGER" || w == "REAL") && tr.UpperAt(k - 1) == "AS" && tr.PunctAt(k + 1, ')')
                    && CastAt(k - 1)) {
                    Replace(k, w == "INTEGER" ? QStringLiteral("BIGINT") : QStringLiteral("DOUBLE PRECISION"));
                    continue;
                }
                if (w == "LIKE") {
                    Like(k);
                    continue;
                }
                if ((w == "ROWID" || w == "_ROWID_" || w == "OID") && !call) {
                    Rowid(k);
                    if (Replaced(k))
                        continue;
                }
                if (Keywords().contains(w) || call)
                    continue;
            }
            // A table named as a qualifier is known by its bare name.
            if (tr.PunctAt(k + 1, '.') && !tr.PunctAt(k - 1, '.')) {
                for (const CSqlSource& s : sources)
                    if (s.table && s.alias.isEmpty() && s.written.compare(t.ident, Qt::CaseInsensitive) == 0) {
                        Replace(k, QuoteIdentifier(s.realName));
                        break;
                    }
                if (Replaced(k))
                    continue;
            }
            // q.column: the spelling of q's table when it is known, as written when it is not; the
            // columns of a subquery or common table expression are spelled as the query gives them.
            if (tr.PunctAt(k - 1, '.') && tr.At(k - 2)) {
                const CSqlSource* s = Find(k, tr.At(k - 2)->ident);
                if (s && s->table) {
                    if (s->known)
                        for (const QString& c : s->shape.columns)
                            if (c.compare(t.ident, Qt::CaseInsensitive) == 0)
                                Replace(k, QuoteIdentifier(c));
                    continue;
                }
            }
            const auto it = names.constFind(t.ident.toLower());
            if (it != names.constEnd())
                Replace(k, QuoteIdentifier(it.value()));
        }
        Returning();
    }

    // True when the AS at k belongs to a CAST( … AS type ).
    bool CastAt(int as) const
    {
        int depth = 0;
        for (int m = as - 1; m >= 0; --m) {
            if (tr.PunctAt(m, ')'))
                ++depth;
            else if (tr.PunctAt(m, '(')) {
                if (depth-- == 0)
                    return tr.UpperAt(m - 1) == "CAST";
            }
        }
        return false;
    }
};

// The statement with the translator's replacements, and the texts written after tokens.
QString Output(const QVector<CSqlToken>& tokens, const CTranslator& tr, const QHash<int, QString>* after)
{
    QString out;
    out.reserve(tokens.size() * 8 + 32);
    for (int i = 0; i < tokens.size(); ++i) {
        const auto it = tr.replace.constFind(i);
        if (it != tr.replace.constEnd())
            out += it.value();
        else if (tokens[i].kind == CSqlToken::QuotedIdent && !tokens[i].text.startsWith(QLatin1Char('"')))
            out += QuoteIdentifier(tokens[i].ident);
        else
            out += tokens[i].text;
        if (after) {
            const auto a = after->constFind(i);
            if (a != after->constEnd())
                out += a.value();
        }
    }
    return out;
}

} // namespace

CSqlTranslation TranslateSql(const QString& sql, const DbTableResolver& resolver, const QString& ownSchema,
                             EDbEngine engine, const DbTableShapeResolver& shapes)
{
    const QVector<CSqlToken> tokens = TokenizeSql(sql);
    CSqlTranslation result;
    const bool server = engine == EDbEngine::Server;
    if (server) {
        // A table made at run time (a temporary one, mostly) gets the server's types and row key.
        int k = 0;
        QVector<QString> words;
        for (const CSqlToken& t : tokens) {
            if (t.kind == CSqlToken::Space || t.kind == CSqlToken::Comment)
                continue;
            words << Upper(t);
            if (++k == 3)
                break;
        }
        const bool temp = words.value(1) == "TEMP" || words.value(1) == "TEMPORARY";
        if (words.value(0) == "CREATE" && words.value(temp ? 2 : 1) == "TABLE") {
            result.sql = DbRenderServerTable(sql, temp ? QString() : ownSchema);
            result.statements = 1;
            result.changesSchema = true;
            result.firstWord = QStringLiteral("CREATE");
            return result;
        }
    }
    CTranslator tr(tokens, resolver, ownSchema, server);
    tr.Run(&result.changesSchema);
    CServerRender render(tr, shapes);
    if (server)
        render.Run();

    for (int k : tr.sig) {
        if (tokens[k].kind == CSqlToken::Word) {
            result.firstWord = tokens[k].ident.toUpper();
            break;
        }
        if (!IsPunct(tokens[k], '('))
            break;
    }

    result.statements = tr.CountStatements();

    result.sql = Output(tokens, tr, server ? &render.after : nullptr);
    return result;
}

QString DbKeptText(const QString& text)
{
    return text.data_ptr().isMutable() ? text : QString(text.constData(), text.size());
}

QStringList SplitSqlScript(const QString& text, const std::function<bool(const QString&)>& isComplete)
{
    QStringList statements;
    const QVector<CSqlToken> tokens = TokenizeSql(text);
    QString current;
    bool significant = false;
    for (const CSqlToken& t : tokens) {
        current += t.text;
        if (IsPunct(t, ';')) {
            if (!significant) {
                current.clear();
                continue;
            }
            if (!isComplete || isComplete(current)) {
                QString s = current.trimmed();
                s.chop(1);
                statements.append(s.trimmed());
                current.clear();
                significant = false;
            }
        } else if (t.kind != CSqlToken::Space && t.kind != CSqlToken::Comment) {
            significant = true;
        }
    }
    if (significant)
        statements.append(current.trimmed());
    return statements;
}

bool IsReadOnlySql(const QString& sql)
{
    const CSqlTranslation tr = TranslateSql(sql);
    if (tr.firstWord == QLatin1String("SELECT") || tr.firstWord == QLatin1String("VALUES")
        || tr.firstWord == QLatin1String("EXPLAIN"))
        return true;
    if (tr.firstWord != QLatin1String("WITH"))
        return false;
    for (const CSqlToken& t : TokenizeSql(sql)) {
        const QString w = Upper(t);
        if (w == QLatin1String("INSERT") || w == QLatin1String("UPDATE") || w == QLatin1String("DELETE"))
            return false;
    }
    return true;
}

bool IsCompleteSql(const QString& text)
{
    const QVector<CSqlToken> tokens = TokenizeSql(text);
    static const DbTableResolver none;
    CTranslator tr(tokens, none, QString());
    int k = 0;
    while (k < tr.sig.size() && tr.PunctAt(k, ';'))
        ++k;
    if (k >= tr.sig.size())
        return false;
    return tr.StatementEnd(k) < tr.sig.size();
}

QString TranslateServerExpression(const QString& expression, const CDbTableShape& table)
{
    // Read as the select list of a query over the table, so its columns are known by name.
    static const QString name = QStringLiteral("kdb_expression_table");
    const QString prefix = QStringLiteral("SELECT ");
    const QString suffix = QStringLiteral("\nFROM ") + name;
    const DbTableShapeResolver shapes = [&table](const QString&, const QString& t, CDbTableShape* shape) {
        if (t != name)
            return false;
        *shape = table;
        return true;
    };
    const QString sql = TranslateSql(prefix + expression + suffix, DbTableResolver(), QString(), EDbEngine::Server, shapes).sql;
    // The table's name may come back quoted: the expression ends where the FROM begins.
    const int end = sql.lastIndexOf(QLatin1String("\nFROM "));
    return sql.mid(prefix.size(), (end < 0 ? int(sql.size()) - int(suffix.size()) : end) - prefix.size());
}

bool DbStatementForEngine(const QString& statement, EDbEngine engine)
{
    // The marker is a comment line of its own among those that lead the statement.
    for (const CSqlToken& t : TokenizeSql(statement)) {
        if (t.kind == CSqlToken::Space)
            continue;
        if (t.kind != CSqlToken::Comment)
            break;
        if (!t.text.startsWith(QLatin1String("--")))
            continue;
        const QString line = t.text.mid(2).simplified();
        if (line.compare(QLatin1String("engine: file"), Qt::CaseInsensitive) == 0)
            return engine == EDbEngine::File;
        if (line.compare(QLatin1String("engine: server"), Qt::CaseInsensitive) == 0)
            return engine == EDbEngine::Server;
    }
    return true;
}

QString QualifyServerStatement(const QString& sql, const QString& schema)
{
    const QVector<CSqlToken> tokens = TokenizeSql(sql);
    const DbTableResolver resolver = [&schema](const QString& name, QString* s, QString* real) {
        *s = schema;
        *real = name;
        return true;
    };
    CTranslator tr(tokens, resolver, schema, true);
    bool changesSchema = false;
    tr.Run(&changesSchema);
    return Output(tokens, tr, nullptr);
}
