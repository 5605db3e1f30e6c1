// The filter grammar of the sheets.
#include "jobs/SheetFilter.h"
#include "jobs/SheetTexts.h"
#include "platform/db/DbConnection.h"

#include <QVector>

namespace {

// One lexical piece of the expression. Text keeps what the later stages need in plain form, so a
// doubled quote inside a text is already single here; an End token has no text.
struct Token {
    enum Kind { End, Name, Number, Text, Op, LParen, RParen, Comma };
    Kind kind = End;
    QString text;     // names without their quotes, texts without theirs
    // Keeps a bracketed or double-quoted name from acting as a keyword: [And] can be a column,
    // while a bare And joins two conditions.
    bool quoted = false;
};

// Recursive descent over a token list built once by the constructor. Condition, Term and Factor
// give OR, AND and NOT their rising precedence, and Predicate handles one column test. Each
// returns SQL text, while Value puts the constants into m_values. Reading left to right keeps the
// placeholders and values in the same order. An instance serves one Run, since position, values
// and error are not reset.
class CFilterParser {
public:
    CFilterParser(const QString& text, const QStringList& columns) : m_columns(columns) { Lex(text); }

    // The result has either a condition with its values or a reason. For example, Qty >= 5 AND
    // Name LIKE 'a*' gives two placeholders with the values 5 and a%, given columns Qty and Name.
    CSheetFilterSql Run()
    {
        CSheetFilterSql out;
        if (m_error.isEmpty()) {
            QString cond = Condition();
            // A complete condition may be followed by leftovers, as in A = 1 B, where parsing
            // stops before B. Without this check the rest would be dropped silently.
            if (m_error.isEmpty() && Peek().kind != Token::End)
                Fail(SheetReason(QStringLiteral("filter token"), {Peek().text}));
            if (m_error.isEmpty()) {
                out.where = cond;
                out.values = m_values;
            }
        }
        out.reason = m_error;
        return out;
    }

private:
    // Splits the whole text before any parsing and stops at the first error. Signs become
    // operators of their own, so A<-5 yields A, <, - and 5, and Value joins the sign to the
    // number.
    void Lex(const QString& s)
    {
        int i = 0;
        const int n = int(s.size());
        while (i < n && m_error.isEmpty()) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == QLatin1Char('(')) {
                m_tokens.append({Token::LParen, QStringLiteral("("), false});
                ++i;
            } else if (c == QLatin1Char(')')) {
                m_tokens.append({Token::RParen, QStringLiteral(")"), false});
                ++i;
            } else if (c == QLatin1Char(',')) {
                m_tokens.append({Token::Comma, QStringLiteral(","), false});
                ++i;
            } else if (c == QLatin1Char('\'')) {
                QString t;
                ++i;
                bool closed = false;
                while (i < n) {
                    if (s[i] == QLatin1Char('\'')) {
                        // Two quotes in a row stand for one within the text: 'it''s' becomes it's.
                        // A single quote closes it.
                        if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                            t += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        closed = true;
                        ++i;
                        break;
                    }
                    t += s[i++];
                }
                if (!closed)
                    Fail(SheetReason(QStringLiteral("filter end")));
                m_tokens.append({Token::Text, t, true});
            } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
                // Double quotes enclose names, not texts, so "abc" in the place of a value is
                // refused. There is no escape for the closing character inside a name.
                const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
                const int end = int(s.indexOf(close, i + 1));
                if (end < 0) {
                    Fail(SheetReason(QStringLiteral("filter end")));
                    break;
                }
                m_tokens.append({Token::Name, s.mid(i + 1, end - i - 1), true});
                i = end + 1;
            } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
                int j = i;
                // Takes digits and points loosely; 1.2.3 becomes one token that Value refuses when
                // it converts it. Exponents are not read: 1e5 splits into the number 1 and the
                // name e5.
                while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                    ++j;
                m_tokens.append({Token::Number, s.mid(i, j - i), false});
                i = j;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                int j = i;
                while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_')))
                    ++j;
                m_tokens.append({Token::Name, s.mid(i, j - i), false});
                i = j;
            } else if (QStringLiteral("=<>!+-").contains(c)) {
                QString op(c);
                // Two-character operators are tried first, otherwise <= would fall apart into <
                // and =.
                if (i + 1 < n && (s.mid(i, 2) == QLatin1String("<>") || s.mid(i, 2) == QLatin1String("!=")
                                  || s.mid(i, 2) == QLatin1String("<=") || s.mid(i, 2) == QLatin1String(">=")))
                    op = s.mid(i, 2);
                if (op == QLatin1String("!")) {
                    Fail(SheetReason(QStringLiteral("filter token"), {op}));
                    break;
                }
                m_tokens.append({Token::Op, op, false});
                i += int(op.size());
            } else {
                Fail(SheetReason(QStringLiteral("filter token"), {QString(c)}));
            }
        }
        // Appended after an error too, so the list is never empty and Peek has a last token to
        // rest on.
        m_tokens.append({Token::End, QString(), false});
    }

    const Token& Peek() const { return m_tokens[std::min<int>(m_pos, int(m_tokens.size()) - 1)]; }
    // Returns a copy and never moves past End, so repeated calls at the end keep giving End.
    Token Take()
    {
        const Token t = Peek();
        if (m_pos < m_tokens.size() - 1)
            ++m_pos;
        return t;
    }
    bool IsWord(const Token& t, const char* word) const
    {
        return t.kind == Token::Name && !t.quoted && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool TakeWord(const char* word)
    {
        if (!IsWord(Peek(), word))
            return false;
        Take();
        return true;
    }
    // Keeps the first reason; failures that follow from it while the calls unwind do not replace
    // it.
    void Fail(const QString& reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
    }
    void Expect(Token::Kind kind)
    {
        if (Peek().kind != kind) {
            Fail(Peek().kind == Token::End ? SheetReason(QStringLiteral("filter end"))
                                           : SheetReason(QStringLiteral("filter token"), {Peek().text}));
            return;
        }
        Take();
    }

    QString Condition()
    {
        QString out = Term();
        while (m_error.isEmpty() && TakeWord("OR"))
            out += QStringLiteral(" OR ") + Term();
        return out;
    }
    QString Term()
    {
        QString out = Factor();
        while (m_error.isEmpty() && TakeWord("AND"))
            out += QStringLiteral(" AND ") + Factor();
        return out;
    }
    // Returns empty text once an error is set; Run discards the partial SQL in that case.
    QString Factor()
    {
        if (!m_error.isEmpty())
            return QString();
        // NOT takes just the next factor: NOT A = 1 AND B = 2 negates the first test alone.
        if (TakeWord("NOT"))
            return QStringLiteral("NOT ") + Factor();
        if (Peek().kind == Token::LParen) {
            Take();
            const QString inner = Condition();
            Expect(Token::RParen);
            // The brackets are written out again, since without them (A = 1 OR B = 2) AND C = 3
            // would regroup around the AND.
            return QStringLiteral("(") + inner + QStringLiteral(")");
        }
        // A constant standing as a whole condition becomes a literal and binds no value, unlike
        // TRUE after an operator, which Value binds as -1.
        if (TakeWord("TRUE"))
            return QStringLiteral("1");
        if (TakeWord("FALSE"))
            return QStringLiteral("0");
        return Predicate();
    }

    // Reads one constant and appends exactly one entry to m_values on success, none on failure.
    // Callers write one placeholder per successful call.
    bool Value()
    {
        const Token& t = Peek();
        if (t.kind == Token::Text) {
            m_values.append(Take().text);
            return true;
        }
        if (TakeWord("TRUE")) {
            m_values.append(-1);   // Jet's True
            return true;
        }
        if (TakeWord("FALSE")) {
            m_values.append(0);
            return true;
        }
        QString sign;
        if (t.kind == Token::Op && (t.text == QLatin1String("-") || t.text == QLatin1String("+")))
            sign = Take().text;
        if (Peek().kind != Token::Number) {
            Fail(Peek().kind == Token::End ? SheetReason(QStringLiteral("filter end"))
                                           : SheetReason(QStringLiteral("filter token"), {Peek().text}));
            return false;
        }
        bool ok = false;
        const QString number = Take().text;
        // The sign joins the digits before conversion; a plus is simply dropped. Conversion also
        // rejects malformed numbers.
        const double d = (sign == QLatin1String("-") ? QStringLiteral("-") : QString()).append(number).toDouble(&ok);
        if (!ok) {
            Fail(SheetReason(QStringLiteral("filter token"), {number}));
            return false;
        }
        // Whole numbers are bound as integers: 5 goes in as an integer, 5.0 as a double. Beyond
        // 9.0e15 either way the value stays a double, which keeps the cast within the range of
        // qint64.
        if (!number.contains(QLatin1Char('.')) && d >= -9.0e15 && d <= 9.0e15)
            m_values.append(qint64(d));
        else
            m_values.append(d);
        return true;
    }

    QString Predicate()
    {
        const Token name = Take();
        if (name.kind != Token::Name) {
            Fail(name.kind == Token::End ? SheetReason(QStringLiteral("filter end"))
                                         : SheetReason(QStringLiteral("filter token"), {name.text}));
            return QString();
        }
        // The SQL gets the column's spelling from the list, not the one typed. Should several
        // entries differ only in case, the last one wins.
        QString real;
        for (const QString& c : m_columns)
            if (c.compare(name.text, Qt::CaseInsensitive) == 0)
                real = c;
        if (real.isEmpty()) {
            Fail(SheetReason(QStringLiteral("filter column"), {name.text}));
            return QString();
        }
        const QString column = QuoteIdentifier(real);
        if (Peek().kind == Token::LParen) {   // a function call
            Fail(SheetReason(QStringLiteral("filter token"), {QStringLiteral("(")}));
            return QString();
        }
        if (Peek().kind == Token::Op) {
            const QString op = Take().text;
            static const QStringList ops = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("!="),
                                            QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("<="),
                                            QStringLiteral(">=")};
            // Plus and minus are operator tokens too, but they do not compare, so A + 1 is refused
            // here.
            if (!ops.contains(op)) {
                Fail(SheetReason(QStringLiteral("filter token"), {op}));
                return QString();
            }
            if (!Value())
                return QString();
            return column + QLatin1Char(' ') + (op == QLatin1String("!=") ? QStringLiteral("<>") : op) + QStringLiteral(" ?");
        }
        if (TakeWord("IS")) {
            const bool negated = TakeWord("NOT");
            if (!TakeWord("NULL")) {
                Fail(SheetReason(QStringLiteral("filter token"), {Peek().text}));
                return QString();
            }
            return column + (negated ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
        }
        // This NOT sits between column and operator, as in A NOT IN (1, 2). If none of the three
        // forms below follows, the predicate ends in the failure at the bottom.
        const bool negated = TakeWord("NOT");
        const QString no = negated ? QStringLiteral(" NOT") : QString();
        if (TakeWord("LIKE")) {
            if (Peek().kind != Token::Text) {
                Fail(SheetReason(QStringLiteral("filter token"), {Peek().text}));
                return QString();
            }
            QString pattern;
            // Turns * and ? into % and _, and escapes characters that are literal here but special
            // to SQL: a*b_? becomes a%b\__.
            for (QChar c : Take().text) {
                if (c == QLatin1Char('*'))
                    pattern += QLatin1Char('%');
                else if (c == QLatin1Char('?'))
                    pattern += QLatin1Char('_');
                else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
                    pattern += QLatin1Char('\\') + QString(c);
                else
                    pattern += c;
            }
            m_values.append(pattern);
            return column + no + QStringLiteral(" LIKE ? ESCAPE '\\'");
        }
        if (TakeWord("IN")) {
            Expect(Token::LParen);
            QStringList marks;
            do {
                if (!Value())
                    return QString();
                marks << QStringLiteral("?");
            } while (m_error.isEmpty() && Peek().kind == Token::Comma && (Take(), true));
            Expect(Token::RParen);
            return column + no + QStringLiteral(" IN (") + marks.join(QLatin1String(", ")) + QLatin1Char(')');
        }
        if (TakeWord("BETWEEN")) {
            if (!Value())
                return QString();
            // This AND belongs to BETWEEN and is consumed here, before Term can see it: A BETWEEN
            // 1 AND 5 AND B = 2 has the bounds 1 and 5, and the second AND joins the tests.
            if (!TakeWord("AND")) {
                Fail(SheetReason(QStringLiteral("filter token"), {Peek().text}));
                return QString();
            }
            if (!Value())
                return QString();
            return column + no + QStringLiteral(" BETWEEN ? AND ?");
        }
        Fail(Peek().kind == Token::End ? SheetReason(QStringLiteral("filter end"))
                                       : SheetReason(QStringLiteral("filter token"), {Peek().text}));
        return QString();
    }

    QStringList m_columns;
    QVector<Token> m_tokens;
    int m_pos = 0;
    QVariantList m_values;
    // Doubles as the state of the parse: empty means no failure so far, and the loops stop once it
    // is filled.
    QString m_error;
};

} // namespace

CSheetFilterSql TranslateSheetFilter(const QString& expression, const QStringList& columns)
{
    // A blank expression is refused with a reason instead of passing as a filter that accepts
    // every row.
    if (expression.trimmed().isEmpty()) {
        CSheetFilterSql out;
        out.reason = SheetReason(QStringLiteral("filter end"));
        return out;
    }
    return CFilterParser(expression, columns).Run();
}
