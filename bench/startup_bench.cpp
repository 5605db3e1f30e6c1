// The program's start-up as a user sees it: build/bin/Kestrin on the offscreen platform with a
// fresh profile and machine settings of its own over a copy of the demo files, until its window
// is painted (the KESTRIN_TIMING line), then SIGTERM. The reported time is the program's own
// figure (from its first statement to the first paint); "wall_ms" is launch to the line. The
// argument is a count of keys the machine settings' section [Config] holds beyond the program's
// own (a site's settings file that grew), so that reading the settings shows in the figure.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <signal.h>

namespace {

struct CStartupSandbox {
    QTemporaryDir dir;
    int profiles = 0;

    explicit CStartupSandbox(int extraKeys)
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char* f : { "RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" })
            QFile::copy(QDir(bin).filePath(QLatin1String(f)), dir.filePath(QLatin1String(f)));
        QFile ini(dir.filePath("machine.ini"));
        ini.open(QIODevice::WriteOnly);
        QByteArray text = QString("[Config]\nCatalog Database Path=%1\nOpen Catalog=1\nData Path=%1\n").arg(dir.path()).toUtf8();
        for (int i = 0; i < extraKeys; ++i)
            text += "K" + QByteArray::number(i) + "=" + QByteArray::number(i % 100) + "\n";
        ini.write(text);
    }
    QProcessEnvironment Env()
    {
        // A fresh profile for every start.
        const QString profile = dir.filePath(QString("profile%1").arg(++profiles));
        QDir().mkpath(profile + "/Orvik");
        QFile tip(profile + "/Orvik/Kestrin.ini");
        tip.open(QIODevice::WriteOnly);
        tip.write("[Tip]\nStartUp=1\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", profile);
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("KESTRIN_MACHINE_SETTINGS", dir.filePath("machine.ini"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRIN_HEADLESS", "1");
        env.insert("KESTRIN_TIMING", "1");
        return env;
    }
    // One start: the program's figure and the wall time to its line; false when it failed.
    bool Run(qint64& programMs, qint64& wallMs)
    {
        QProcess p;
        p.setProcessEnvironment(Env());
        QElapsedTimer t;
        t.start();
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath("Kestrin"), {});
        QByteArray err;
        bool shown = false;
        while (t.elapsed() < 600000 && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(5);
            err += p.readAllStandardError();
            const int at = err.indexOf("Kestrin start-up: ");
            if (at >= 0 && err.indexOf(" ms", at) > 0) {
                wallMs = t.elapsed();
                programMs = err.mid(at + 18, err.indexOf(" ms", at) - at - 18).toLongLong();
                shown = true;
                break;
            }
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
        return shown;
    }
};

void BM_ProgramStartUp(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<CStartupSandbox>> boxes;
    std::unique_ptr<CStartupSandbox>& made = boxes[int(state.range(0))];
    qint64 program = 0, wall = 0;
    if (!made) {
        made = std::make_unique<CStartupSandbox>(int(state.range(0)));
        if (!made->Run(program, wall)) {   // warm-up: the catalogue's first opening records its version
            state.SkipWithError("Kestrin did not start");
            return;
        }
    }
    CStartupSandbox& box = *made;
    qint64 wallSum = 0;
    for (auto _ : state) {
        if (!box.Run(program, wall)) {
            state.SkipWithError("Kestrin did not start");
            return;
        }
        state.SetIterationTime(double(program) / 1000.0);
        wallSum += wall;
    }
    state.counters["wall_ms"] = benchmark::Counter(double(wallSum) / double(state.iterations()));
}
// Ten starts each; the aggregates give their mean and median. 300,000 keys (2.9 MB): one start
// after the warm-up.
BENCHMARK(BM_ProgramStartUp)->Arg(0)->Arg(10000)->Arg(30000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgramStartUp)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
