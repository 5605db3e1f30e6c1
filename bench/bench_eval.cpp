// The evaluator over a part's symbol table: the measurement formula and the part test, parsed
// and evaluated in full on every call (as formulas run on every row edit).
#include "script/Eval.h"
#include <benchmark/benchmark.h>

namespace {

void SetPartSymbols(CEval& eval)
{
    eval.SetVars(QStringLiteral("VERSION;pid;M1;M2;M3;M4;M5;M6;M7;M8;M9;M10;M11;M12;M13;M14;V1;V2;V3;"
                                "mat;dicke;iso;lbn;dhk;dsn;pcs;grp;area"),
                 QStringLiteral("1.109;4711;500;300;1000;400;90;0;0;0;0;0;0;0;0;0;1;1;0;"
                                "1;0.8;0;0;0;0;2;0;0"));
}

void RunStatement(benchmark::State& state, const QString& statement)
{
    CEval eval;
    SetPartSymbols(eval);
    double value = 0;
    for (auto _ : state) {
        eval.Evaluate(statement, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EvalAreaFormula(benchmark::State& state)
{
    RunStatement(state, QStringLiteral("area = 2*(M1+M2)*M3/1000000"));
}

void BM_EvalPartTest(benchmark::State& state)
{
    RunStatement(state, QStringLiteral("in(M1,100,2000)&in(M2,100,2000)&M3<=3000"));
}

} // namespace

BENCHMARK(BM_EvalAreaFormula);
BENCHMARK(BM_EvalPartTest);
BENCHMARK_MAIN();
