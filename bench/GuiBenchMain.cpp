// The main of the benchmarks that measure or draw texts: a GUI application object, on the
// offscreen platform unless another is asked for: kestrin_add_bench(... GUIMAIN).
#include <benchmark/benchmark.h>
// A benchmark of widgets asks for their application object (KESTRIN_BENCH_WIDGETS).
#ifdef KESTRIN_BENCH_WIDGETS
#include <QApplication>
using CBenchApplication = QApplication;
#else
#include <QGuiApplication>
using CBenchApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CBenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
