// The code editor's search over a long script (100,000 lines, the text a find-next walks) and the
// parts editor's macro list over it. Target (Release): a find across the whole text under 100 ms.
#include "catedit/PartEditorRules.h"
#include "script/CodeEditRules.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

QString LongScript()
{
    QStringList lines;
    lines.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        lines << (i % 50 == 0 ? QStringLiteral("macro M%1").arg(i) : QStringLiteral("  let a%1 = b * %1 + c").arg(i));
    lines << QStringLiteral("  return needle");
    return lines.join(QLatin1Char('\n'));
}

void BM_FindToTheEnd(benchmark::State& state)
{
    const QString text = LongScript();
    KFindOptions options;
    options.find = QStringLiteral("NEEDLE");
    options.wholeWord = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(CCodeEditRules::Find(text, options, 0, 0));
}
BENCHMARK(BM_FindToTheEnd)->Unit(benchmark::kMillisecond);

void BM_MacroList(benchmark::State& state)
{
    const QString text = LongScript();
    for (auto _ : state)
        benchmark::DoNotOptimize(CPartEditorRules::MacroNames(text));
}
BENCHMARK(BM_MacroList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
