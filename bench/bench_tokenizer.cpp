// CTokenizer on the two shapes it meets most: a long comma list with quotes and brackets
// (settings, text-import rows) and a script split into lines.
#include "script/Tokenizer.h"

#include <benchmark/benchmark.h>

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

void BM_CommaList(benchmark::State& state)
{
    const QString text = CommaList();
    qsizetype tokens = 0;
    for (auto _ : state) {
        CTokenizer tok;
        tok.m_bMatchQuotes = true;
        tok.m_bMatchBrackets = true;
        tok.SetText(text);
        tok.Tokenize();
        tokens = tok.m_Tokens.size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_CommaList);

void BM_ScriptLines(benchmark::State& state)
{
    const QString text = ScriptText();
    qsizetype tokens = 0;
    for (auto _ : state) {
        CTokenizer tok;
        tok.SetSeparators(QStringLiteral("\\n"));
        tok.SetText(text);
        tok.Tokenize();
        tokens = tok.m_Tokens.size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ScriptLines);

} // namespace

BENCHMARK_MAIN();
