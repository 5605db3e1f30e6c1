/*
 * Splits a text into tokens at configurable separator characters, passing over separators that
 * stand inside quotes or brackets. Tokenize reads the whole text in one pass through ReadToken,
 * which carries the position and the quote and bracket state forward, and fills the list that
 * GetToken and GetNextToken serve. SetText drops the old tokens, so Tokenize must run again before
 * either of them returns anything.
 */
#include "script/Tokenizer.h"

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

} // namespace

// Overwrites characters in place and never inserts or removes one, so offsets into the text stay
// valid. "a ~\nb" becomes "a", three spaces and "b", and joined receives 3, the index of the
// replaced newline.
void JoinContinuedLines(QString& text, std::vector<int>* joined)
{
    if (!text.contains(u'~'))
        return;
    QChar* p = text.data();
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (p[i] != u'~')
            continue;
        int j = i;
        // The run is blanked before it is known whether a newline follows, so "a~b" becomes "a b".
        // Accepting \r lets a CR LF line end join too.
        while (j < n && (p[j] == u'~' || p[j] == u' ' || p[j] == u'\r'))
            p[j++] = u' ';
        if (j < n && p[j] == u'\n') {
            p[j] = u' ';
            if (joined)
                joined->push_back(j);
            ++j;
        }
        i = j - 1;
    }
}

void CTokenizer::SetText(const QString& text)
{
    m_sText = text;
    m_Tokens.clear();
    m_bTokenized = false;
    m_posNext = -1;
}

// \b stands for a space here, not a backspace. A lone backslash at the end is dropped.
QString CTokenizer::DecodeEscapes(const QString& chars)
{
    QString out;
    for (int i = 0; i < chars.size(); ++i) {
        if (chars[i] != u'\\') {
            out += chars[i];
            continue;
        }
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
    while (end > start && In(chars, text[end - 1]))
        --end;
    if (start > 0 || end < text.size())
        text = text.mid(start, end - start);
}

void CTokenizer::Tokenize()
{
    if (m_bJoinLines)
        JoinContinuedLines(m_sText);

    // An unclosed quote or bracket in an earlier run leaves its depth above zero, which would hide
    // the separators of this one.
    m_nQuoteDepth = 0;
    m_nBracketDepth = 0;
    m_Tokens.clear();
    int pos = 0;
    QString token;
    // With ';' as separator "a;;b" gives three tokens, the middle one empty, while "a;b;" gives
    // two, since the position has then reached the end.
    while (pos < m_sText.size() && ReadToken(m_sText, pos, token))
        m_Tokens.append(token);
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
    if (!m_bTokenized || m_posNext < 0 || m_posNext >= m_Tokens.size())
        return false;
    token = m_Tokens[m_posNext++];
    return true;
}

bool CTokenizer::ReadToken(const QString& text, int& pos, QString& token)
{
    token.clear();
    const int n = text.size();
    if (pos >= n)
        return false;

    // Blanks go before separators are looked at, so with a space in both sets "a  b" gives two
    // tokens, not an empty one between.
    int i = pos;
    while (i < n && In(m_sBlanks, text[i]))
        ++i;

    const QChar comment = m_sComment.isEmpty() ? QChar() : m_sComment[0];
    const bool hasComment = !m_sComment.isEmpty();
    const int s = i;
    int e = s;
    for (; e < n; ++e) {
        const QChar ch = text[e];
        const bool ends = In(m_sSeparators, ch) || (hasComment && ch == comment);
        if (ends && m_nQuoteDepth == 0 && m_nBracketDepth == 0)
            break;
        if (m_bMatchQuotes && m_nBracketDepth == 0 && In(m_sQuotes, ch)) {
            if (m_nQuoteDepth == 0) {
                m_nQuoteDepth = 1;
                // Only the same character closes the quote; other quote characters inside it are
                // plain text.
                m_cQuote = ch;
            } else if (ch == m_cQuote) {
                m_nQuoteDepth = 0;
            }
        }
        if (m_bMatchBrackets && m_nQuoteDepth == 0) {
            const int k = IndexIn(m_sBrackets, ch);
            // The set lists pairs, openers at even indexes and closers at odd ones: in "()[]" the
            // '[' is 2 and its closer 3.
            if (k >= 0 && k % 2 == 0) {
                const QChar close = k + 1 < m_sBrackets.size() ? m_sBrackets[k + 1] : QChar();
                if (m_nBracketDepth == 0) {
                    m_nBracketDepth = 1;
                    m_cCloseBracket = close;
                } else if (close == m_cCloseBracket) {
                    // Only the outermost bracket's kind is counted, so in "([)]" the ')' already
                    // ends the nesting.
                    ++m_nBracketDepth;
                }
            } else if (k >= 0) {
                if (m_nBracketDepth > 0 && ch == m_cCloseBracket)
                    --m_nBracketDepth;
            }
        }
    }

    if (e > s) {
        token = text.mid(s, e - s);
        if (m_bUpperCase)
            token = token.toUpper();
        else if (m_bLowerCase)
            token = token.toLower();
        if (m_bStripBlanks) {
            int a = 0, b = token.size();
            while (a < b && IsWhiteSpace(token[a]))
                ++a;
            while (b > a && IsWhiteSpace(token[b - 1]))
                --b;
            token = token.mid(a, b - a);
            TrimChars(token, m_sBlanks);
        }
        // Quotes come off last, because blanks outside them would keep them from being at the
        // ends.
        if (m_bMatchQuotes && m_bStripQuotes)
            TrimChars(token, m_sQuotes);
    }

    // A comment runs to the next separator; a comment character that is also a separator is
    // only a separator.
    if (e < n && hasComment && text[e] == comment && !In(m_sSeparators, comment)) {
        while (e < n && !In(m_sSeparators, text[e]))
            ++e;
    }
    // Steps over the separator; at the end of the text this gives n + 1, which stops Tokenize's
    // loop.
    pos = e + 1;
    return true;
}
