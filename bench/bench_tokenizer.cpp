// CTokenizer on the two shapes it meets most: a long comma list with quotes and brackets
// (settings, text-import rows) and a script split into lines; each beside the same rules
// written plainly for that one shape (the limit a general splitter can approach), alone and side
// by side in rounds (docs/testing.md).
#include "platform/Tokenizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QString CommaList()
{
    QString text;
    int i = 0;
    while (text.size() < 64 * 1024) {
        switch (i % 4) {
        case 0: text += QStringLiteral("item%1,").arg(i); break;
        case 1: text += QStringLiteral("'quoted, %1',").arg(i); break;
        case 2: text += QStringLiteral("max(a%1,[b,c]),").arg(i); break;
        default: text += QStringLiteral(" %1.5 ,").arg(i); break;
        }
        ++i;
    }
    return text.left(64 * 1024);
}

QString ScriptText()
{
    QString text;
    for (int i = 0; i < 2000; ++i) {
        switch (i % 5) {
        case 0: text += QStringLiteral("# step %1\n").arg(i); break;
        case 1: text += QStringLiteral("  L = %1 * 2.5 + W ; length\n").arg(i); break;
        case 2: text += QStringLiteral("line 0, 0, L, %1~\n").arg(i); break;
        case 3: text += QStringLiteral("     , W\n"); break;
        default: text += QStringLiteral("text \"Part %1\", 10, 20\n").arg(i); break;
        }
    }
    return text;
}

bool IsWhite(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One token from [s, e): white space and blanks off both ends, then (for the comma list) quotes.
void AppendPlain(QStringList& out, const QChar* p, int s, int e, bool quotes)
{
    while (s < e && IsWhite(p[s].unicode()))
        ++s;
    while (e > s && IsWhite(p[e - 1].unicode()))
        --e;
    if (quotes) {
        while (s < e && (p[s] == u'\'' || p[s] == u'"'))
            ++s;
        while (e > s && (p[e - 1] == u'\'' || p[e - 1] == u'"'))
            --e;
    }
    out.append(QString(p + s, e - s));
}

// The comma list's rules written for it alone: separators , ; tab and line feed outside quotes
// and brackets, a bracket kind nesting only with itself.
QStringList PlainCommaList(const QString& text)
{
    QStringList out;
    const QChar* p = text.constData();
    const int n = int(text.size());
    int pos = 0;
    while (pos < n) {
        int s = pos;
        while (s < n && p[s] == u' ')
            ++s;
        char16_t quote = 0, open = 0, close = 0;
        int depth = 0;
        int e = s;
        for (; e < n; ++e) {
            const char16_t c = p[e].unicode();
            if (!quote && !depth && (c == ',' || c == ';' || c == '\t' || c == '\n'))
                break;
            if (!depth && (c == '\'' || c == '"')) {
                if (!quote)
                    quote = c;
                else if (c == quote)
                    quote = 0;
            }
            if (!quote) {
                if (c == '(' || c == '[' || c == '{') {
                    if (!depth) {
                        open = c;
                        close = c == '(' ? ')' : c == '[' ? ']' : '}';
                        depth = 1;
                    } else if (c == open) {
                        ++depth;
                    }
                } else if (depth && c == close) {
                    --depth;
                }
            }
        }
        if (e > s)
            AppendPlain(out, p, s, e, true);
        else
            out.append(QString());
        pos = e + 1;
    }
    return out;
}

// The script's rules written for it alone: lines joined at '~', then split at line feeds.
QStringList PlainScriptLines(const QString& script)
{
    QString text = script;
    QChar* w = text.data();
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        if (w[i] != u'~')
            continue;
        w[i] = u' ';
        int j = i + 1;
        while (j < n && (w[j] == u' ' || w[j] == u'\r' || w[j] == u'~'))
            w[j++] = u' ';
        if (j < n && w[j] == u'\n')
            w[j++] = u' ';
        i = j - 1;
    }
    QStringList out;
    const QChar* p = text.constData();
    int pos = 0;
    while (pos < n) {
        int s = pos;
        while (s < n && p[s] == u' ')
            ++s;
        int e = s;
        while (e < n && p[e] != u'\n')
            ++e;
        if (e > s)
            AppendPlain(out, p, s, e, false);
        else
            out.append(QString());
        pos = e + 1;
    }
    return out;
}

// The two shapes' options.
void CommaOptions(CTokenizer& tok)
{
    tok.m_bMatchQuotes = true;
    tok.m_bMatchBrackets = true;
}

void LineOptions(CTokenizer& tok)
{
    tok.SetSeparators(QStringLiteral("\\n"));
}

// The tokenizer's split of the text with the options.
QStringList Tokenized(const QString& text, void (*options)(CTokenizer&))
{
    CTokenizer tok;
    options(tok);
    tok.SetText(text);
    tok.Tokenize();
    return tok.m_Tokens;
}

// A split of the text per iteration: the tokenizer with its options (plain empty), or the plain
// split, which must give the tokenizer's tokens.
void RunSplit(benchmark::State& state, const QString& text, void (*options)(CTokenizer&),
              QStringList (*plain)(const QString&))
{
    if (plain && Tokenized(text, options) != plain(text))
        state.SkipWithError("the plain split gives other tokens");
    qsizetype tokens = 0;
    for (auto _ : state) {
        tokens = plain ? plain(text).size() : Tokenized(text, options).size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

void BM_CommaList(benchmark::State& state) { RunSplit(state, CommaList(), CommaOptions, nullptr); }
void BM_CommaListPlain(benchmark::State& state) { RunSplit(state, CommaList(), CommaOptions, PlainCommaList); }
void BM_ScriptLines(benchmark::State& state) { RunSplit(state, ScriptText(), LineOptions, nullptr); }
void BM_ScriptLinesPlain(benchmark::State& state) { RunSplit(state, ScriptText(), LineOptions, PlainScriptLines); }
BENCHMARK(BM_CommaList);
BENCHMARK(BM_CommaListPlain);
BENCHMARK(BM_ScriptLines);
BENCHMARK(BM_ScriptLinesPlain);

// Each shape's tokenizer beside its plain split in one process: a round runs each 20 times in
// turn (which goes first changes every round), by processor time, so that the machine's load falls
// on both alike; every round's ratio and their median, which is held to at most 1.5.
void SideBySide(benchmark::State& state, const char* shape, const QString& text, void (*options)(CTokenizer&),
                QStringList (*plain)(const QString&))
{
    if (Tokenized(text, options) != plain(text))
        state.SkipWithError("the plain split gives other tokens");
    std::vector<double> ratios;
    bool tokenizerFirst = true;
    for (auto _ : state) {
        double tokenizer = 0, direct = 0;
        for (int k = 0; k < 2; ++k) {
            const bool ours = (k == 0) == tokenizerFirst;
            const std::clock_t start = std::clock();
            for (int r = 0; r < 20; ++r)
                benchmark::DoNotOptimize(ours ? Tokenized(text, options).size() : plain(text).size());
            (ours ? tokenizer : direct) = double(std::clock() - start);
        }
        tokenizerFirst = !tokenizerFirst;
        ratios.push_back(direct > 0 ? tokenizer / direct : 0);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\n%s, tokenizer / plain split by processor time, by round:", shape);
    for (double r : ratios)
        std::printf(" %.2f", r);
    const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    std::printf("; median %.2f (at most 1.5)\n", median);
    std::fflush(stdout);
    state.counters["median ratio"] = median;
}

void BM_CommaListSideBySide(benchmark::State& state) { SideBySide(state, "comma list", CommaList(), CommaOptions, PlainCommaList); }
void BM_ScriptLinesSideBySide(benchmark::State& state) { SideBySide(state, "script lines", ScriptText(), LineOptions, PlainScriptLines); }
BENCHMARK(BM_CommaListSideBySide)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLinesSideBySide)->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
