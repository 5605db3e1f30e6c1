// The list splitter and the file-path helpers.
#include "common/QtPrinters.h"
#include "platform/PathHelpers.h"
#include "platform/Tokenizer.h"

#include <gtest/gtest.h>
#include <functional>
#include <ostream>
#include <random>

namespace {

// A row of the table in SplitsAsConfigured. An empty options function leaves the tokenizer at its
// defaults.
struct SplitCase {
    const char* name;
    QString text;
    std::function<void(CTokenizer&)> options;
    QStringList expected;
};

// Builds a new tokenizer for each call, so no option or open quote carries over from one row to
// the next. The options must be in place before Tokenize, which reads them.
QStringList Split(const QString& text, const std::function<void(CTokenizer&)>& options = {})
{
    CTokenizer tok;
    // Calling an empty std::function throws std::bad_function_call, and many rows pass one.
    if (options)
        options(tok);
    tok.SetText(text);
    tok.Tokenize();
    return tok.m_Tokens;
}

void MatchQuotes(CTokenizer& t) { t.m_bMatchQuotes = true; }
void MatchBrackets(CTokenizer& t) { t.m_bMatchBrackets = true; }
void MatchBoth(CTokenizer& t) { t.m_bMatchQuotes = true; t.m_bMatchBrackets = true; }
// Only the line feed separates here, so a comma is ordinary text, inside a comment as well as
// outside.
void CommentPerLine(CTokenizer& t) { t.m_sComment = "#"; t.m_sSeparators = "\n"; }

} // namespace

// The rows fix the rules at the edges. A separator at the very end opens no further token, so
// "a,b," gives two; in "a, " one blank still follows the comma, so a third, empty token comes out.
// Turning blank stripping off affects only the end of a token: the blanks before it are skipped
// anyway, and " a ,b" gives "a " and "b".
TEST(Tokenizer, SplitsAsConfigured)
{
    const SplitCase cases[] = {
        { "empty", "", {}, {} },
        { "one separator", ",", {}, { "" } },
        { "empty middle", "a,,b", {}, { "a", "", "b" } },
        { "no empty last", "a,b,", {}, { "a", "b" } },
        { "trailing blank gives empty last", "a, ", {}, { "a", "" } },
        { "outer blanks go", " a b ;c", {}, { "a b", "c" } },
        { "all default separators", "a;b\tc\nd,e", {}, { "a", "b", "c", "d", "e" } },
        { "white space trimmed", "a \r\n\v b\f", {}, { "a", "b" } },
        { "leading tab is a separator", "\ta", {}, { "", "a" } },
        { "strip blanks off", " a ,b", [](CTokenizer& t) { t.m_bStripBlanks = false; }, { "a ", "b" } },
        { "quotes not matched", "'x,y',z", {}, { "'x", "y'", "z" } },
        { "quotes matched", "'x,y',z", MatchQuotes, { "x,y", "z" } },
        { "quotes kept", "'x,y',z", [](CTokenizer& t) { MatchQuotes(t); t.m_bStripQuotes = false; }, { "'x,y'", "z" } },
        { "other quote inside run", "\"it's, ok\",n", MatchQuotes, { "it's, ok", "n" } },
        { "inch mark", "12\"", MatchQuotes, { "12" } },
        { "unbalanced quote takes the rest", "'a,b,c", MatchQuotes, { "a,b,c" } },
        { "brackets", "max(a,b),c", MatchBrackets, { "max(a,b)", "c" } },
        { "other bracket kind inside", "f(a,[b,c]),d", MatchBrackets, { "f(a,[b,c])", "d" } },
        { "nested brackets", "(a,(b),c),d", MatchBrackets, { "(a,(b),c)", "d" } },
        { "brackets not matched", "max(a,b),c", {}, { "max(a", "b)", "c" } },
        { "unbalanced bracket takes the rest", "f(a,b,c", MatchBrackets, { "f(a,b,c" } },
        { "stray closer of another kind", "f(a],b),c", MatchBrackets, { "f(a],b)", "c" } },
        { "quote inside brackets is ordinary", "f(a,'),b", MatchBoth, { "f(a,')", "b" } },
        { "bracket inside quotes is ordinary", "'(',x", MatchBoth, { "(", "x" } },
        { "line continuation CR LF", "a~\r\nb", {}, { "a   b" } },
        { "tilde inside a line", "x~y", {}, { "x y" } },
        { "continuation stops at other text", "a~ ~x,b", {}, { "a   x", "b" } },
        { "join lines off", "x~y", [](CTokenizer& t) { t.m_bJoinLines = false; }, { "x~y" } },
        { "join lines off keeps the line break", "a~\nb", [](CTokenizer& t) { t.m_bJoinLines = false; }, { "a~", "b" } },
        { "comment", "key=1 # note\nnext", CommentPerLine, { "key=1", "next" } },
        { "comment only", "# only", CommentPerLine, { "" } },
        { "comment runs to the next separator", "a#b,c\nd", CommentPerLine, { "a", "d" } },
        { "comment inside quotes", "'a#b'\nc", [](CTokenizer& t) { CommentPerLine(t); MatchQuotes(t); }, { "a#b", "c" } },
        { "comment that is a separator", "a#b,c", [](CTokenizer& t) { t.m_sComment = "#"; t.m_sSeparators = ",#"; },
          { "a", "b", "c" } },
        { "upper case", "Ab,cD", [](CTokenizer& t) { t.SetUpperCase(true); }, { "AB", "CD" } },
        { "lower wins when set last", "Ab,cD", [](CTokenizer& t) { t.SetUpperCase(true); t.SetLowerCase(true); },
          { "ab", "cd" } },
        { "custom blanks", "--a--,-b", [](CTokenizer& t) { t.SetBlanks("-"); }, { "a", "b" } },
        { "separators with escapes", "a b\tc,d", [](CTokenizer& t) { t.SetSeparators("\\b\\t"); }, { "a", "b", "c,d" } },
    };
    // EXPECT_EQ goes on after a failure, so one run reports each failing row by its name.
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text, c.options), c.expected) << c.name;
}

// A tilde followed only by blanks, tildes or a carriage return up to a line feed joins the two
// lines. Each character replaced becomes one blank, so the text keeps its length and positions in
// it stay valid. The joined list holds the index of each line feed that was replaced: in "a~\r\nb"
// the line feed is at 3, hence { 3 }. A tilde with other text after it turns into a blank but
// records nothing.
TEST(Tokenizer, LineContinuation)
{
    // The one joining of continued lines: the tokenizer, the script loader and the evaluator's
    // value lists all go through it.
    const struct { const char* in; const char* out; std::vector<int> joined; } cases[] = {
        { "a~\nb", "a  b", { 2 } },
        { "a~\r\nb", "a   b", { 3 } },
        { "a ~~ \r\nb\nc", "a      b\nc", { 6 } },
        { "x~y", "x y", {} },
        { "a~ ~x", "a   x", {} },
        { "a~\n~\nb", "a    b", { 2, 4 } },
        { "~", " ", {} },
        { "a~\n\nb", "a  \nb", { 2 } },   // one line feed per '~'
        { "no tilde\n", "no tilde\n", {} },
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.in);
        std::vector<int> joined;
        // Works on the text in place and appends the positions to the vector.
        JoinContinuedLines(text, &joined);
        EXPECT_EQ(text, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(joined, c.joined) << c.in;
        CTokenizer tok(QString::fromUtf8(c.in));
        // With no comma in the inputs and blank handling off, the lines below look at the joining
        // alone.
        tok.m_sSeparators = QStringLiteral(",");
        tok.m_bStripBlanks = false;
        tok.m_sBlanks.clear();
        tok.Tokenize();
        // After the split m_sText holds the joined text, not the text handed in, and must match
        // what JoinContinuedLines gives on its own.
        EXPECT_EQ(tok.m_sText, QString::fromUtf8(c.out)) << c.in;
    }
}

// A backslash and the character after it are read as a pair: b stands for a blank, not a
// backspace, and t, n and r for the usual controls. A pair of another kind, the doubled backslash
// included, yields nothing, and so does a lone backslash at the end: "a\" gives "a".
TEST(Tokenizer, EscapesOfSeparatorsAndBlanks)
{
    const struct { const char* in; QString out; } cases[] = {
        { "\\b\\t", " \t" }, { "\\x,", "," }, { "\\n\\r", "\n\r" }, { "a\\", "a" }, { "\\\\;", ";" }, { "", "" },
    };
    // Both setters run through the same rows, since they must decode alike.
    for (const auto& c : cases) {
        CTokenizer tok;
        tok.SetSeparators(c.in);
        EXPECT_EQ(tok.m_sSeparators, c.out) << c.in;
        tok.SetBlanks(c.in);
        EXPECT_EQ(tok.m_sBlanks, c.out) << c.in;
    }
}

// Tokens exist only between Tokenize and the next SetText. Outside that span, and for an index out
// of range, GetToken gives an empty string and GetNextToken returns false.
TEST(Tokenizer, AccessBeforeAndAfterTheSplit)
{
    CTokenizer tok;
    QString token = "unchanged";
    EXPECT_FALSE(tok.GetNextToken(token));
    EXPECT_EQ(token, "unchanged");

    tok.SetText("a,b");
    // SetText alone does not split, so there is no token 0 yet.
    EXPECT_EQ(tok.GetToken(0), "");
    EXPECT_FALSE(tok.GetNextToken(token));
    tok.Tokenize();
    EXPECT_EQ(tok.GetCount(), 2);
    EXPECT_EQ(tok.GetToken(-1), "");
    EXPECT_EQ(tok.GetToken(2), "");
    EXPECT_EQ(tok.GetToken(1), "b");

    QStringList seen;
    while (tok.GetNextToken(token))
        seen.append(token);
    EXPECT_EQ(seen, QStringList({ "a", "b" }));
    // The call that ended the loop returned false and left the argument alone, so the last token
    // is still in it.
    EXPECT_EQ(token, "b");

    // A new text drops the old tokens at once, before any new split.
    tok.SetText("c");
    EXPECT_EQ(tok.GetCount(), 0);
    EXPECT_EQ(tok.GetToken(0), "");
    EXPECT_FALSE(tok.GetNextToken(token));
}

// The quote at the start hides both the comma and the bracket and is still open when the text
// ends. If that state lasted into the second split, its comma would count as quoted and "a,b"
// would come out as one token.
TEST(Tokenizer, DepthsDoNotLeakIntoTheNextSplit)
{
    CTokenizer tok;
    tok.m_bMatchQuotes = true;
    tok.m_bMatchBrackets = true;
    tok.SetText("'open,f(x");
    tok.Tokenize();
    EXPECT_EQ(tok.m_Tokens, QStringList({ "open,f(x" }));
    tok.SetText("a,b");
    tok.Tokenize();
    EXPECT_EQ(tok.m_Tokens, QStringList({ "a", "b" }));
}

// ReadToken works on the caller's text and position, without SetText or Tokenize. It leaves the
// position one past the separator: the comma is at 5, so the next read starts at 6.
TEST(Tokenizer, ReadTokenAlone)
{
    CTokenizer tok;
    const QString text = " one , two";
    int pos = 0;
    QString token;
    ASSERT_TRUE(tok.ReadToken(text, pos, token));
    EXPECT_EQ(token, "one");
    EXPECT_EQ(pos, 6);
    ASSERT_TRUE(tok.ReadToken(text, pos, token));
    EXPECT_EQ(token, "two");
    // At the end of the text the token is cleared, unlike GetNextToken, which keeps the old value.
    EXPECT_FALSE(tok.ReadToken(text, pos, token));
    EXPECT_EQ(token, "");
}

// Takes characters of the set off both ends, in whatever order they stand, and leaves those inside
// the text. An empty set changes nothing.
TEST(Tokenizer, TrimChars)
{
    const struct { QString text; QString chars; QString out; } cases[] = {
        { "'\"x'\"", "'\"", "x" }, { "''", "'", "" }, { "a'b", "'", "a'b" }, { "", "'", "" }, { "xx", "", "xx" },
    };
    // Each row is copied because TrimChars changes its argument and the table is const.
    for (auto c : cases) {
        CTokenizer::TrimChars(c.text, c.chars);
        EXPECT_EQ(c.text, c.out);
    }
}

// Slash and backslash both count on every platform, and the last of either kind makes the cut:
// "C:\x/y.z" is cut at the slash, "/a\b" at the backslash. The extension starts at the last dot of
// the name part, so a dot in a directory does not count, and ".hidden" has an empty title. The
// directory comes without its closing separator, which leaves nothing for "/".
TEST(PathHelpers, CutBothSeparators)
{
    const struct { QString path; QString name, title, ext, dir; } cases[] = {
        { "C:\\jobs\\a.b.txt", "a.b.txt", "a.b", "txt", "C:\\jobs" },
        { "C:\\dir.old\\file", "file", "file", "", "C:\\dir.old" },
        { "file.txt", "file.txt", "file", "txt", "" },
        { "C:\\temp\\", "", "", "", "C:\\temp" },
        { "/srv/k/a.b.txt", "a.b.txt", "a.b", "txt", "/srv/k" },
        { "/srv/k/a.txt", "a.txt", "a", "txt", "/srv/k" },
        { "/dir.old/file", "file", "file", "", "/dir.old" },
        { "C:\\x/y.z", "y.z", "y", "z", "C:\\x" },
        { "/a\\b", "b", "b", "", "/a" },
        { "", "", "", "", "" },
        { "name", "name", "name", "", "" },
        { "/", "", "", "", "" },
        { "dir/.hidden", ".hidden", "", "hidden", "dir" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path.toStdString();
        EXPECT_EQ(GetFileTitlePart(c.path), c.title) << c.path.toStdString();
        EXPECT_EQ(GetFileExtPart(c.path), c.ext) << c.path.toStdString();
        EXPECT_EQ(GetDirectoryPart(c.path), c.dir) << c.path.toStdString();
    }
}

namespace {

// The splitter's rules written plainly, with set look-ups in the option strings and a copy per
// step: the reference the table-driven splitter is held to.
struct CReferenceSplit {
    explicit CReferenceSplit(const CTokenizer& options) : o(options) {}
    // Held by reference, so the tokenizer must outlive this object. Only its options are read, not
    // its tokens.
    const CTokenizer& o;
    // Split does not reset these, so an object serves for one text only.
    int quoteDepth = 0, bracketDepth = 0;
    // Meaningful only while the matching depth is above zero.
    QChar quote, closeBracket;

    static void Trim(QString& text, const QString& chars)
    {
        int a = 0, b = int(text.size());
        while (a < b && chars.contains(text[a]))
            ++a;
        // The lower bound is a, so a text made up of the set alone shrinks to nothing instead of
        // running past the start.
        while (b > a && chars.contains(text[b - 1]))
            --b;
        if (a > 0 || b < text.size())
            text = text.mid(a, b - a);
    }

    // Each round of the outer loop reads one token: skip blanks, find the end, tidy the piece,
    // then step over a comment and the separator.
    QStringList Split(const QString& text)
    {
        QStringList out;
        int pos = 0;
        const int n = int(text.size());
        const QChar comment = o.m_sComment.isEmpty() ? QChar() : o.m_sComment[0];
        // Needed beside the character itself, because a default QChar is U+0000 and would match
        // such a character in the text.
        const bool hasComment = !o.m_sComment.isEmpty();
        while (pos < n) {
            QString token;
            int s = pos;
            // This runs before the separator test, so a character in both sets counts as a blank
            // at the start of a token.
            while (s < n && o.m_sBlanks.contains(text[s]))
                ++s;
            int e = s;
            for (; e < n; ++e) {
                const QChar ch = text[e];
                if ((o.m_sSeparators.contains(ch) || (hasComment && ch == comment)) && quoteDepth == 0 && bracketDepth == 0)
                    break;
                // Quotes inside brackets are ordinary text, and within a run only the quote that
                // opened it can close it.
                if (o.m_bMatchQuotes && bracketDepth == 0 && o.m_sQuotes.contains(ch)) {
                    if (quoteDepth == 0) {
                        quoteDepth = 1;
                        quote = ch;
                    } else if (ch == quote) {
                        quoteDepth = 0;
                    }
                }
                if (o.m_bMatchBrackets && quoteDepth == 0) {
                    // The option lists brackets in pairs, opener at an even index and closer after
                    // it. A character listed twice counts by its first place.
                    const int k = int(o.m_sBrackets.indexOf(ch));
                    if (k >= 0 && k % 2 == 0) {
                        const QChar close = k + 1 < o.m_sBrackets.size() ? o.m_sBrackets[k + 1] : QChar();
                        if (bracketDepth == 0) {
                            bracketDepth = 1;
                            closeBracket = close;
                        } else if (close == closeBracket) {
                            // Only brackets of the outermost kind are counted. "(a,(b),c)" goes 1,
                            // 2, 1, 0, while the square bracket in "f(a,[b,c])" leaves the depth
                            // at 1.
                            ++bracketDepth;
                        }
                    } else if (k >= 0 && bracketDepth > 0 && ch == closeBracket) {
                        --bracketDepth;
                    }
                }
            }
            // With no characters the token stays a null string; one trimmed to nothing, such as ''
            // with quotes stripped, is empty but not null.
            if (e > s) {
                token = text.mid(s, e - s);
                if (o.m_bUpperCase)
                    token = token.toUpper();
                else if (o.m_bLowerCase)
                    token = token.toLower();
                // Case was changed first, so the sets are matched against the changed letters. The
                // order of the two trims shows as well: with "-" as blank, "a- " becomes "a", but
                // "a -" becomes "a ".
                if (o.m_bStripBlanks) {
                    Trim(token, QStringLiteral(" \t\r\n\v\f"));
                    Trim(token, o.m_sBlanks);
                }
                if (o.m_bMatchQuotes && o.m_bStripQuotes)
                    Trim(token, o.m_sQuotes);
            }
            // In "a#b,c\nd" with only the line feed as separator, this moves from 1 to 5 and the
            // next token starts at 6. A comment character that is itself a separator just ends the
            // token.
            if (e < n && hasComment && text[e] == comment && !o.m_sSeparators.contains(comment))
                while (e < n && !o.m_sSeparators.contains(text[e]))
                    ++e;
            pos = e + 1;
            out.append(token);
        }
        return out;
    }
};

} // namespace

// Random texts and options: the same tokens, emptiness and nullness included, as the plain rules
// give. Line joining is left to its own tests.
TEST(Tokenizer, RandomTextsSplitAsThePlainRules)
{
    // The fixed seed gives the same sequence on each run, so a reported round can be repeated.
    std::mt19937 random(20240914);
    // Includes a letter whose upper case is longer than itself: ß becomes SS.
    const QString alphabet = QStringLiteral("ab Z9.,;\t\n\r'\"()[]{}#~-_\u00e4\u00df\u03a9 ");
    const QString optionChars = QStringLiteral(",; \t\n'\"()[]#-\u03a9x");
    // The length runs from 0 to maxLength inclusive. The source string must not be empty, as its
    // size is the divisor.
    const auto pick = [&](const QString& from, int maxLength) {
        QString s;
        const int n = int(random() % unsigned(maxLength + 1));
        for (int i = 0; i < n; ++i)
            s += from[int(random() % unsigned(from.size()))];
        return s;
    };
    for (int round = 0; round < 100000; ++round) {
        CTokenizer tok;
        // The reference knows no joining, and the alphabet holds both the tilde and the line feed.
        tok.m_bJoinLines = false;
        tok.m_bMatchQuotes = random() % 2;
        tok.m_bMatchBrackets = random() % 2;
        tok.m_bStripBlanks = random() % 4 != 0;
        tok.m_bStripQuotes = random() % 4 != 0;
        switch (random() % 6) {
        case 0: tok.SetUpperCase(true); break;
        case 1: tok.SetLowerCase(true); break;
        default: break;
        }
        if (random() % 4 == 0)
            tok.m_sSeparators = pick(optionChars, 4);
        if (random() % 4 == 0)
            tok.m_sBlanks = pick(optionChars, 3);
        if (random() % 8 == 0)
            tok.m_sQuotes = pick(optionChars, 3);
        // Odd lengths occur too and leave a last opener without a closer.
        if (random() % 8 == 0)
            tok.m_sBrackets = pick(optionChars, 5);
        if (random() % 4 == 0)
            tok.m_sComment = pick(QStringLiteral("#;x"), 1);
        const QString text = pick(alphabet, 40);
        tok.SetText(text);
        tok.Tokenize();
        CReferenceSplit reference(tok);
        const QStringList expected = reference.Split(text);
        ASSERT_EQ(tok.m_Tokens, expected) << "round " << round << " text '" << text.toStdString() << "'";
        // QString compares null and empty as equal, so nullness needs its own check. The assertion
        // above has already made sure that both lists have the same length.
        for (int i = 0; i < expected.size(); ++i)
            ASSERT_EQ(tok.m_Tokens[i].isNull(), expected[i].isNull()) << "round " << round << " token " << i;
    }
}
