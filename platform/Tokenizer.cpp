/*
 * Cuts delimited text into tokens with a cursor: one call of CutToken takes one token and leaves
 * the position just past the separator that ended it. Tokenize runs this over the stored text and
 * fills the list that GetToken and GetNextToken read, while ReadToken cuts from a text and
 * position the caller holds. Both call Classes first, because CutToken looks characters up in a
 * table that must match the current option strings. Quote and bracket depth live in members, so
 * they outlast a cut, and Tokenize sets them back to 0.
 */
#include "platform/Tokenizer.h"
#include <cstring>

namespace {

bool IsWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f';
}

// Membership in the small option sets; cheaper than QString::contains in the inner loop.
inline bool In(const QString& set, QChar c)
{
    for (const QChar x : set)
        if (x == c)
            return true;
    return false;
}

inline int IndexIn(const QString& set, QChar c)
{
    const QChar* p = set.constData();
    for (int i = 0, n = int(set.size()); i < n; ++i)
        if (p[i] == c)
            return i;
    return -1;
}

// Equal option strings; a copy shares the other's characters, which answers at once.
bool TokenSameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// Class look-ups: the table, or the strings when an option holds a character the table lacks.
// They run for every character, so they are always inlined, whatever the unit around them.
Q_ALWAYS_INLINE unsigned CTokenizer::ClassOf(QChar c) const
{
    // While wide is false no option string holds a character above 255, so such a character has no
    // class.
    if (Q_LIKELY(!m_Classes.wide))
        return c.unicode() < 256 ? m_Classes.flags[c.unicode()] : 0u;
    return (In(m_sSeparators, c) ? unsigned(kSeparator) : 0u) | (In(m_sBlanks, c) ? unsigned(kBlank) : 0u)
           | (In(m_sQuotes, c) ? unsigned(kQuote) : 0u) | (In(m_sBrackets, c) ? unsigned(kBracket) : 0u);
}

Q_ALWAYS_INLINE bool CTokenizer::IsSeparator(QChar c) const { return ClassOf(c) & kSeparator; }
Q_ALWAYS_INLINE bool CTokenizer::IsBlank(QChar c) const { return ClassOf(c) & kBlank; }
Q_ALWAYS_INLINE bool CTokenizer::IsQuote(QChar c) const { return ClassOf(c) & kQuote; }

Q_ALWAYS_INLINE int CTokenizer::BracketIndex(QChar c) const
{
    if (Q_LIKELY(!m_Classes.wide))
        return c.unicode() < 256 ? m_Classes.bracket[c.unicode()] : -1;
    return IndexIn(m_sBrackets, c);
}

void JoinContinuedLines(QString& text, std::vector<int>* joined)
{
    // Leaving here spares a copy: data() below detaches a string that shares its characters.
    if (!text.contains(u'~'))
        return;
    QChar* p = text.data();
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (p[i] != u'~')
            continue;
        // The length stays the same, so positions in the text remain valid: '~', blank, CR, LF
        // become four blanks. A tab ends the run, and a line feed after it is kept.
        int j = i;
        while (j < n && (p[j] == u'~' || p[j] == u' ' || p[j] == u'\r'))
            p[j++] = u' ';
        if (j < n && p[j] == u'\n') {
            p[j] = u' ';
            if (joined)
                joined->push_back(j);
            ++j;
        }
        // The loop's ++i then lands on j, the first character not yet looked at.
        i = j - 1;
    }
}

void CTokenizer::SetText(const QString& text)
{
    m_sText = text;
    m_Tokens.clear();
    // GetToken and GetNextToken give nothing until Tokenize has run on the new text; the options
    // stay as set.
    m_bTokenized = false;
    m_posNext = -1;
}

QString CTokenizer::DecodeEscapes(const QString& chars)
{
    QString out;
    for (int i = 0; i < chars.size(); ++i) {
        if (chars[i] != u'\\') {
            out += chars[i];
            continue;
        }
        // A lone backslash at the end is dropped.
        if (++i >= chars.size())
            break;
        switch (chars[i].unicode()) {
        case 'b': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        default: break;   // unknown escape: both characters are dropped
        }
    }
    return out;
}

void CTokenizer::SetSeparators(const QString& chars)
{
    m_sSeparators = DecodeEscapes(chars);
}

void CTokenizer::SetBlanks(const QString& chars)
{
    m_sBlanks = DecodeEscapes(chars);
}

void CTokenizer::SetUpperCase(bool on)
{
    // Switching one case on clears the other; if both fields are set directly, CutToken converts
    // to upper case.
    m_bUpperCase = on;
    if (on)
        m_bLowerCase = false;
}

void CTokenizer::SetLowerCase(bool on)
{
    m_bLowerCase = on;
    if (on)
        m_bUpperCase = false;
}

void CTokenizer::TrimChars(QString& text, const QString& chars)
{
    int start = 0;
    int end = text.size();
    while (start < end && In(chars, text[start]))
        ++start;
    // Stopping at start keeps the range valid when every character is trimmed, which leaves an
    // empty text.
    while (end > start && In(chars, text[end - 1]))
        --end;
    if (start > 0 || end < text.size())
        text = text.mid(start, end - start);
}

void CTokenizer::Tokenize()
{
    // This changes m_sText itself, not a copy.
    if (m_bJoinLines)
        JoinContinuedLines(m_sText);

    m_nQuoteDepth = 0;
    m_nBracketDepth = 0;
    m_Tokens.clear();
    int pos = 0;
    QString token;
    Classes();
    // An empty field between separators is a token, but nothing follows a final separator: "a,,b"
    // gives three tokens and "a,b," gives two.
    while (pos < m_sText.size() && CutToken(m_sText, pos, token))
        m_Tokens.append(std::move(token));
    m_bTokenized = true;
    m_posNext = m_Tokens.isEmpty() ? -1 : 0;
}

QString CTokenizer::GetToken(int index) const
{
    if (!m_bTokenized || index < 0 || index >= m_Tokens.size())
        return QString();
    return m_Tokens[index];
}

bool CTokenizer::GetNextToken(QString& token)
{
    // On false the caller's token is left untouched.
    if (!m_bTokenized || m_posNext < 0 || m_posNext >= m_Tokens.size())
        return false;
    token = m_Tokens[m_posNext++];
    return true;
}

bool CTokenizer::ReadToken(const QString& text, int& pos, QString& token)
{
    // m_sText and the token list play no part here, and '~' is not joined. A text that ends inside
    // a quote leaves the next one starting inside it.
    Classes();
    return CutToken(text, pos, token);
}

// ReadToken with the class table already up to date.
bool CTokenizer::CutToken(const QString& text, int& pos, QString& token)
{
    token.clear();
    const int n = text.size();
    // After the last token pos can be one past the length, hence >= and not ==.
    if (pos >= n)
        return false;
    const QChar* p = text.constData();

    // Leading blanks go even with m_bStripBlanks off. A character that is both blank and separator
    // counts as blank here, so a run of them between two tokens adds no empty ones.
    int i = pos;
    while (i < n && IsBlank(p[i]))
        ++i;

    const bool hasComment = !m_sComment.isEmpty();
    const QChar comment = hasComment ? m_sComment[0] : QChar();
    // The depths live in locals while the loop runs; most characters have no class at all.
    int quoteDepth = m_nQuoteDepth, bracketDepth = m_nBracketDepth;
    QChar quote = m_cQuote, closeBracket = m_cCloseBracket;
    const int s = i;
    int e = s;
    // The flags hold only characters below 256, so a wide set must take the loop below.
    if (!m_bMatchQuotes && !m_bMatchBrackets && !hasComment && !m_Classes.wide) {
        // Nothing but separators counts: run to the next one.
        while (e < n && !(p[e].unicode() < 256 && (m_Classes.flags[p[e].unicode()] & kSeparator)))
            ++e;
    }
    for (; e < n; ++e) {
        const QChar ch = p[e];
        const unsigned flags = ClassOf(ch);
        const bool isComment = hasComment && ch == comment;
        if (flags == 0 && !isComment)
            continue;
        // Tested before the quotes, so outside quotes and brackets a character that is both
        // separator and quote splits.
        if (((flags & kSeparator) || isComment) && quoteDepth == 0 && bracketDepth == 0)
            break;
        // Quotes inside brackets are plain characters, as are brackets inside quotes and the other
        // quote character: "it's" stays one quoted part.
        if (m_bMatchQuotes && bracketDepth == 0 && (flags & kQuote)) {
            if (quoteDepth == 0) {
                quoteDepth = 1;
                quote = ch;
            } else if (ch == quote) {
                quoteDepth = 0;
            }
        }
        if (m_bMatchBrackets && quoteDepth == 0 && (flags & kBracket)) {
            // m_sBrackets holds pairs, the opener at an even index and its closer right after: '['
            // is 2 and ']' is 3. Only the outermost kind is counted, so "([)" is closed at ')'.
            const int k = BracketIndex(ch);
            if (k % 2 == 0) {
                const QChar close = k + 1 < m_sBrackets.size() ? m_sBrackets[k + 1] : QChar();
                if (bracketDepth == 0) {
                    bracketDepth = 1;
                    closeBracket = close;
                } else if (close == closeBracket) {
                    ++bracketDepth;
                }
            } else if (bracketDepth > 0 && ch == closeBracket) {
                --bracketDepth;
            }
        }
    }
    m_nQuoteDepth = quoteDepth;
    m_nBracketDepth = bracketDepth;
    m_cQuote = quote;
    m_cCloseBracket = closeBracket;

    if (e > s) {
        // The trims work on positions, so the token is copied out once. A token changed in case
        // is converted first, as the trims look at its converted characters.
        QString converted;
        const QChar* t = p;
        int a = s, b = e;
        // Case conversion can change the length ("ß" becomes "SS"), so the range is taken anew
        // from the converted text.
        if (m_bUpperCase || m_bLowerCase) {
            converted = m_bUpperCase ? text.mid(s, e - s).toUpper() : text.mid(s, e - s).toLower();
            t = converted.constData();
            a = 0;
            b = int(converted.size());
        }
        const int from = a, to = b;
        // Blanks go before quotes and are not trimmed again, so blanks inside the quotes survive.
        if (m_bStripBlanks) {
            while (a < b && IsWhiteSpace(t[a]))
                ++a;
            while (b > a && IsWhiteSpace(t[b - 1]))
                --b;
            while (a < b && IsBlank(t[a]))
                ++a;
            while (b > a && IsBlank(t[b - 1]))
                --b;
        }
        // Each end loses its whole run of quote characters, whether or not they pair up.
        if (m_bMatchQuotes && m_bStripQuotes) {
            while (a < b && IsQuote(t[a]))
                ++a;
            while (b > a && IsQuote(t[b - 1]))
                --b;
        }
        if (t == p)
            token = QString(t + a, b - a);
        else
            token = a == from && b == to ? converted : converted.mid(a, b - a);
    }

    // A comment runs to the next separator; a comment character that is also a separator is
    // only a separator.
    if (e < n && hasComment && p[e] == comment && !IsSeparator(comment)) {
        // With '#' as comment and ',' as separator, "a#x,b" gives "a" and "b". Quotes within the
        // comment do not protect a separator.
        while (e < n && !IsSeparator(p[e]))
            ++e;
    }
    pos = e + 1;
    return true;
}

const CTokenizer::CClasses& CTokenizer::Classes()
{
    CClasses& c = m_Classes;
    // Comparing contents catches options assigned directly, which no setter sees.
    if (c.built && TokenSameText(c.separators, m_sSeparators) && TokenSameText(c.blanks, m_sBlanks)
        && TokenSameText(c.quotes, m_sQuotes) && TokenSameText(c.brackets, m_sBrackets))
        return c;
    c.separators = m_sSeparators;
    c.blanks = m_sBlanks;
    c.quotes = m_sQuotes;
    c.brackets = m_sBrackets;
    std::memset(c.flags, 0, sizeof c.flags);
    // Filling each byte with 0xFF makes every signed char entry read -1.
    std::memset(c.bracket, -1, sizeof c.bracket);
    c.wide = false;
    const auto mark = [&c](const QString& set, unsigned char bit) {
        for (const QChar ch : set) {
            // One such character sends all look-ups to the strings, as the table cannot hold it.
            if (ch.unicode() > 255)
                c.wide = true;
            else
                c.flags[ch.unicode()] |= bit;
        }
    };
    mark(m_sSeparators, kSeparator);
    mark(m_sBlanks, kBlank);
    mark(m_sQuotes, kQuote);
    mark(m_sBrackets, kBracket);
    // From the end, so that the first place of a character wins.
    for (int k = int(m_sBrackets.size()) - 1; k >= 0; --k) {
        // A signed char holds indexes up to 127, so a longer bracket string also falls back to the
        // strings.
        const char16_t ch = m_sBrackets[k].unicode();
        if (ch > 255 || k > 127)
            c.wide = true;
        else
            c.bracket[ch] = static_cast<signed char>(k);
    }
    c.built = true;
    return c;
}

QStringList CTokenizer::SplitData(const QString& text, const QString& separators, bool stripQuotes, bool quotes,
                                  bool brackets)
{
    CTokenizer t(text);
    // Assigned directly, so a backslash in separators is itself a separator and not the start of
    // an escape.
    t.m_sSeparators = separators;
    t.m_bMatchQuotes = quotes;
    t.m_bStripQuotes = stripQuotes;
    t.m_bMatchBrackets = brackets;
    t.m_bJoinLines = false;
    t.Tokenize();
    return t.m_Tokens;
}
