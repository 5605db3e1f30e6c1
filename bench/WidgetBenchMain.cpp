// The main of the benchmarks that start the program's windows: a widget application object, on
// the offscreen platform unless another is asked for: kestrin_add_bench(... WIDGETMAIN). What a
// benchmark keeps beyond one run ends through qAddPostRoutine, while the application still lives.
#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
