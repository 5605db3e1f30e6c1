// Tokenizer and translation of the portable SQL subset into schema-qualified statements.
#include "platform/db/DbSqlText.h"
#include "platform/db/DbConnection.h"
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

    CTranslator(const QVector<CSqlToken>& t, const DbTableResolver& r, const QString& own)
        : tokens(t), resolver(r), ownSchema(own)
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
        for (m = k; m < sig.size(); ++m) {
            if (!PunctAt(m, ';'))
                continue;
            if (!trigger || (m - 2 >= k && UpperAt(m - 1) == "END" && PunctAt(m - 2, ';')))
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
                // session, so its body is qualified like any query.)
                int m = k + 1;
                const bool temp = UpperAt(m) == "TEMP" || UpperAt(m) == "TEMPORARY";
                if (temp)
                    ++m;
                if (UpperAt(m) == "TRIGGER" || (UpperAt(m) == "VIEW" && !temp)) {
                    if (!temp)
                        MarkTable(SkipIfExists(m + 1), false, false);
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
                MarkTable(k + 1, true, true);
            } else if (w == "JOIN") {
                MarkTable(k + 1, true, true);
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
                if (!temp)
                    MarkTable(SkipIfExists(k + 1), false, false);
            }
        }
    }
};

} // namespace

CSqlTranslation TranslateSql(const QString& sql, const DbTableResolver& resolver, const QString& ownSchema)
{
    const QVector<CSqlToken> tokens = TokenizeSql(sql);
    CSqlTranslation result;
    CTranslator tr(tokens, resolver, ownSchema);
    tr.Run(&result.changesSchema);

    for (int k : tr.sig) {
        if (tokens[k].kind == CSqlToken::Word) {
            result.firstWord = tokens[k].ident.toUpper();
            break;
        }
        if (!IsPunct(tokens[k], '('))
            break;
    }

    result.statements = tr.CountStatements();

    QString out;
    out.reserve(sql.size() + 32);
    for (int i = 0; i < tokens.size(); ++i) {
        const auto it = tr.replace.constFind(i);
        if (it != tr.replace.constEnd())
            out += it.value();
        else if (tokens[i].kind == CSqlToken::QuotedIdent && !tokens[i].text.startsWith(QLatin1Char('"')))
            out += QuoteIdentifier(tokens[i].ident);
        else
            out += tokens[i].text;
    }
    result.sql = out;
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
