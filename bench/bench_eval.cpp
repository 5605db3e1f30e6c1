// The evaluator over a part's symbol table, on the three statement shapes a sheet runs most: a
// measurement formula, a part test and a trigonometric term. Ours on its first call (the text
// never seen before) and from its compiled form, beside muparser (Debian's libmuparser, when the
// build found it) with the expression parsed once and parsed on every call. muparser's
// operators, functions and rounding differ from ours: it is a speed baseline, not a reference.
#include "script/Eval.h"
#include <benchmark/benchmark.h>

#ifdef KESTRIN_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

struct CShape {
    const char* ours;
    const char* muparser;   // the same work in muparser's language
};

const CShape kShapes[] = {
    {"area = 2*(M1+M2)*M3/1000000", "area = 2*(M1+M2)*M3/1000000"},
    {"in(M1,100,2000)&in(M2,100,2000)&M3<=3000", "in(M1,100,2000)&&in(M2,100,2000)&&M3<=3000"},
    {"sin(a)*r+cos(a)*r", "sin(a)*r+cos(a)*r"},
};

void SetPartSymbols(CEval& eval)
{
    eval.SetVars(QStringLiteral("VERSION;pid;M1;M2;M3;M4;M5;M6;M7;M8;M9;M10;M11;M12;M13;M14;V1;V2;V3;"
                                "mat;dicke;iso;lbn;dhk;dsn;pcs;grp;area;a;r"),
                 QStringLiteral("1.109;4711;500;300;1000;400;90;0;0;0;0;0;0;0;0;0;1;1;0;"
                                "1;0.8;0;0;0;0;2;0;0;30;250"));
}

// The statement run again and again: from its compiled form after the second call.
void BM_OursCompiled(benchmark::State& state)
{
    CEval eval;
    SetPartSymbols(eval);
    const QString statement = QString::fromLatin1(kShapes[state.range(0)].ours);
    double value = 0;
    for (auto _ : state) {
        eval.Evaluate(statement, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

// Every call a text the evaluator has not seen (blanks and tabs after the statement spell a
// different number each time; more texts than the cache holds): parse, run and keeping included.
void BM_OursFirstCall(benchmark::State& state)
{
    CEval eval;
    SetPartSymbols(eval);
    const QString base = QString::fromLatin1(kShapes[state.range(0)].ours);
    const int variants = 4 * EVAL_CACHE_SIZE;
    QVector<QString> texts;
    for (int k = 0; k < variants; ++k) {
        QString t = base;
        for (int bit = 0; (1 << bit) < variants; ++bit)
            t += (k >> bit) & 1 ? QLatin1Char('\t') : QLatin1Char(' ');
        texts << t;
    }
    double value = 0;
    int k = 0;
    for (auto _ : state) {
        eval.Evaluate(texts[k], value);
        k = (k + 1) % variants;
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OursCompiled)->DenseRange(0, 2);
BENCHMARK(BM_OursFirstCall)->DenseRange(0, 2);

#ifdef KESTRIN_HAVE_MUPARSER

double InRange(double x, double low, double high)
{
    return low <= x && x <= high ? 1 : 0;
}

struct CMuSymbols {
    double m1 = 500, m2 = 300, m3 = 1000, area = 0, a = 30, r = 250;
    void Define(mu::Parser& p)
    {
        p.DefineVar("M1", &m1);
        p.DefineVar("M2", &m2);
        p.DefineVar("M3", &m3);
        p.DefineVar("area", &area);
        p.DefineVar("a", &a);
        p.DefineVar("r", &r);
        p.DefineFun("in", &InRange);
    }
};

void BM_MuParserParsedOnce(benchmark::State& state)
{
    CMuSymbols symbols;
    mu::Parser p;
    symbols.Define(p);
    p.SetExpr(kShapes[state.range(0)].muparser);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.Eval());
    state.SetItemsProcessed(state.iterations());
}

void BM_MuParserParsedEachCall(benchmark::State& state)
{
    CMuSymbols symbols;
    mu::Parser p;
    symbols.Define(p);
    const std::string expr = kShapes[state.range(0)].muparser;
    for (auto _ : state) {
        p.SetExpr(expr);
        benchmark::DoNotOptimize(p.Eval());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MuParserParsedOnce)->DenseRange(0, 2);
BENCHMARK(BM_MuParserParsedEachCall)->DenseRange(0, 2);

#endif

} // namespace

BENCHMARK_MAIN();
