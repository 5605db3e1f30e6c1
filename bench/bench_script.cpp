// A part's 100-line measurement and price script (part_script.txt), run as the formula runner
// runs it: new symbol values, the top part, then the macro "Makro"; two "tag" statements go to
// the host callback.
#include "script/ScriptEngine.h"
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

const QString kNames = QStringLiteral("pid;M1;M2;M3;M4;M5;M6;M7;M8;M9;M10;M11;M12;M13;M14;V1;V2;V3;"
                                      "mat;dicke;iso;lbn;dhk;dsn;pcs;grp;area");
// Each row gives one value per name in kNames, by position: in the first, M1 is 500, dicke 0.8 and
// pcs 2. A name added there needs a value in all three rows.
const QString kValues[] = {
    QStringLiteral("7;500;300;1000;400;90;0;0;0;0;0;0;0;0;0;1;1;0;1;0.8;0;0;0;0;2;0;0"),
    QStringLiteral("7;800;400;1250;600;45;10;20;30;100;200;40;25;300;400;1;0;0;2;1.0;50;20;0;0;1;1;0"),
    QStringLiteral("7;1600;250;800;300;60;0;0;0;0;0;0;0;0;0;0;1;1;3;1.25;0;0;10;5;4;0;0"),
};

// A file that cannot be opened and an empty one both give an empty string, which the benchmarks
// report as an error instead of timing an empty script.
QString PartScript()
{
    QFile file(QStringLiteral(KESTRIN_BENCH_DIR "/part_script.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

struct CTags {
    QString tag[4];
    // Static, so the object comes back through `user`, the pointer Prepare registered. Command 0
    // is "tag"; any other returns 0.
    static int OnCommand(void* user, CScriptEngine* engine)
    {
        if (engine->GetCommand() != 0)
            return 0;
        const int n = engine->GetParamInt(0);
        // Tag numbers start at 1, so tag 4 lands in tag[3]. A number outside 1 to 4 stores
        // nothing, yet the command still returns 1.
        if (n >= 1 && n <= 4)
            static_cast<CTags*>(user)->tag[n - 1] = engine->ExpandParam(1);
        return 1;
    }
};

// The engine is handed the address of `tags`, which must therefore outlive its runs; both
// benchmarks declare it before the engine.
void Prepare(CScriptEngine& engine, CTags& tags, const QString& script)
{
    engine.AddCommand(0, QStringLiteral("tag"));
    engine.SetCallback(&CTags::OnCommand, &tags);
    engine.Load(script);
}

// Successive runs rotate through the three value rows (i = 4 takes kValues[1]), so no two
// neighbouring runs see the same part.
void RunOnce(CScriptEngine& engine, int i)
{
    engine.SetVars(kNames, kValues[i % 3]);
    engine.RunMacro(QString(), true);
    engine.RunMacro(QStringLiteral("Makro"), true);
}

void BM_ScriptRun(benchmark::State& state)
{
    const QString script = PartScript();
    if (script.isEmpty()) {
        state.SkipWithError("part_script.txt not found");
        return;
    }
    CTags tags;
    CScriptEngine engine;
    Prepare(engine, tags, script);
    int i = 0;
    for (auto _ : state) {
        RunOnce(engine, i++);
        double total = 0;
        QString unit;
        engine.GetReturnValue(total, unit);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());
}

// Construction, command registration, loading and destruction fall inside the timed loop here,
// where BM_ScriptRun loads once and times the runs alone. Reading the file stays outside in both.
void BM_ScriptConstructLoadRun(benchmark::State& state)
{
    const QString script = PartScript();
    if (script.isEmpty()) {
        state.SkipWithError("part_script.txt not found");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        CTags tags;
        CScriptEngine engine;
        Prepare(engine, tags, script);
        RunOnce(engine, i++);
        double total = 0;
        QString unit;
        engine.GetReturnValue(total, unit);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ScriptRun);
BENCHMARK(BM_ScriptConstructLoadRun);
BENCHMARK_MAIN();
