// The program beside other processes' file locks. The program knows its own record locks; were it
// to read the machine's list of every lock instead, its speed would follow the locks unrelated
// programs hold, and each read would hold every lock call of the machine up. Three figures, each
// alone and beside the load:
//   BM_StartBesideLocks/<locks>         a start of the real program (headless, its own figure)
//                                       while another process holds <locks> record locks on a
//                                       file of its own (0 and 10,000)
//   BM_SheetOpenCloseBesideLocks/<locks> 1,000 opens and closes of a job's sheet in this process,
//                                       beside the same holder
//   BM_ForeignLockRate/<typists>        how many times a second another process takes and lets
//                                       go of a lock on a file of its own, alone and while
//                                       <typists> programs open sheets of one folder and type rows
// At the end the ratios are printed against their goals: a start and the sheet beside 10,000
// locks within 1.2 times their time alone, the other process's rate beside four typists at least
// 0.8 of its rate alone.
//
// The same program is the load: "--hold <n> <file>" holds n locks until its standard input ends,
// "--rate <ms> <file>" counts its locks for that long, "--type <stop file> <job> <sheet> <folder>"
// opens the sheet and types ducts, ten rows an opening, until the stop file exists.
#include "BenchJob.h"
#include "StartupSandbox.h"
#include "jobs/JobDoc.h"
#include "platform/Settings.h"
#include "support/SheetWorker.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

enum : int { kTypists = 4 };

// --hold: n write locks on every other byte (so that none merge), then wait.
int HoldLocks(int n, const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return 1;
    for (int i = 0; i < n; ++i) {
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = off_t(2 * i);
        l.l_len = 1;
        if (::fcntl(fd, F_SETLK, &l) != 0)
            return 1;
    }
    std::printf("HELD\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// --rate: a lock taken and let go as often as it can for `ms`; the count on standard output.
int CountLocks(int ms, const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return 1;
    QElapsedTimer t;
    t.start();
    long count = 0;
    struct flock l {};
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    while (t.elapsed() < ms) {
        l.l_type = F_WRLCK;
        ::fcntl(fd, F_SETLK, &l);
        l.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &l);
        ++count;
    }
    std::printf("%.0f\n", double(count) * 1000.0 / double(t.elapsed()));
    return 0;
}

void Idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// --type: a user at the sheet, opening it, typing ten ducts and closing it, again and again.
int Type(const QString& stop, const QString& job, const QString& sheet, const QString& folder)
{
    // The benchmark's files, in the working folder its settings name folders from.
    if (!StartWorkerProgram())
        return 1;
    g_sWorkingDir = folder;
    GetCatalog().Close();
    if (!GetCatalog().Open(GetCatalogDatabaseName())) {
        std::fprintf(stderr, "the catalogue %s does not open\n", qPrintable(GetCatalogDatabaseName()));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    long rows = 0;
    while (!QFileInfo::exists(stop)) {
        auto* doc = new CJobDoc;   // it goes with its closing
        if (!doc->OpenJob(job, sheet) || !doc->GetCurrentSheet()) {
            doc->OnCloseDocument();
            std::printf("FAILED to open %s:", qPrintable(sheet));
            for (const CUiCall& c : GetHeadlessUI()->Calls())
                std::printf(" %s", qPrintable(c.text));
            std::printf("\n");
            return 1;
        }
        for (int i = 0; i < 10 && !QFileInfo::exists(stop); ++i) {
            TypeDucts(doc->GetCurrentSheet(), 1, QStringLiteral("1000"));
            ++rows;
            Idle(50);
        }
        doc->OnCloseDocument();
    }
    std::printf("DONE %ld\n", rows);
    GetCatalog().Close();
    return 0;
}

QString Self()
{
    return QCoreApplication::applicationFilePath();
}

// Another process holding `n` locks while it lives.
class CLockHolder {
public:
    explicit CLockHolder(int n)
    {
        if (n == 0)
            return;
        m_p.start(Self(), {QStringLiteral("--hold"), QString::number(n), m_dir.filePath(QStringLiteral("held"))});
        m_p.waitForReadyRead(60000);
        m_ok = m_p.readAllStandardOutput().startsWith("HELD");
    }
    ~CLockHolder()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(10000))
            m_p.kill();
    }
    bool Ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QProcess m_p;
    bool m_ok = true;
};

std::map<std::string, double>& Results()
{
    static std::map<std::string, double> results;
    return results;
}

void BM_StartBesideLocks(benchmark::State& state)
{
    static CStartupSandbox box(0);
    qint64 program = 0, wall = 0;
    static const bool warm = box.Run(program, wall);   // the catalogue's first opening records its version
    const CLockHolder holder(int(state.range(0)));
    if (!warm || !holder.Ok()) {
        state.SkipWithError("Kestrin did not start or the locks were not taken");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        if (!box.Run(program, wall)) {
            state.SkipWithError("Kestrin did not start");
            return;
        }
        state.SetIterationTime(double(program) / 1000.0);
        sum += double(program);
    }
    Results()["start " + std::to_string(state.range(0))] = sum / double(state.iterations());
}
BENCHMARK(BM_StartBesideLocks)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

const CBenchJob& Files()
{
    static CBenchJob files({20, 0, 0, 0, 0});
    return files;
}

void BM_SheetOpenCloseBesideLocks(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const CLockHolder holder(int(state.range(0)));
    if (!holder.Ok()) {
        state.SkipWithError("the locks were not taken");
        return;
    }
    QElapsedTimer t;
    double sum = 0;
    for (auto _ : state) {
        t.start();
        for (int i = 0; i < 1000; ++i) {
            CJobDoc doc;
            if (!doc.OpenJob(QStringLiteral("Bench"), QStringLiteral("S0"))) {
                state.SkipWithError("the sheet did not open");
                return;
            }
        }
        sum += double(t.nsecsElapsed()) / 1e6;
    }
    Results()["sheet " + std::to_string(state.range(0))] = sum / double(state.iterations());
}
BENCHMARK(BM_SheetOpenCloseBesideLocks)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ForeignLockRate(benchmark::State& state)
{
    if (!Files().Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const int typists = int(state.range(0));
    FlushSettings();   // the typists read the machine settings of the benchmark's files
    QTemporaryDir dir;
    const QString stop = dir.filePath(QStringLiteral("stop"));
    std::vector<std::unique_ptr<QProcess>> typers;
    for (int i = 0; i < typists; ++i) {
        typers.push_back(std::make_unique<QProcess>());
        typers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        typers.back()->start(Self(), {QStringLiteral("--type"), stop, QStringLiteral("Bench"), QStringLiteral("S%1").arg(i + 1),
                                      g_sWorkingDir});
    }
    for (auto& p : typers)
        if (!p->waitForReadyRead(60000) || !p->readAllStandardOutput().startsWith("READY")) {
            state.SkipWithError("a typist did not start");
            return;
        }
    QThread::msleep(500);   // their first sheets open
    double sum = 0;
    for (auto _ : state) {
        QProcess rate;
        rate.start(Self(), {QStringLiteral("--rate"), QStringLiteral("3000"), dir.filePath(QStringLiteral("mine"))});
        rate.waitForFinished(60000);
        sum += rate.readAllStandardOutput().trimmed().toDouble();
    }
    QFile(stop).open(QIODevice::WriteOnly);
    long rows = 0;
    for (auto& p : typers) {
        p->waitForFinished(60000);
        const QByteArray said = p->readAllStandardOutput();
        if (!said.startsWith("DONE"))
            std::fprintf(stderr, "a typist said: %s (exit code %d)\n", said.constData(), p->exitCode());
        rows += said.split(' ').value(1).trimmed().toLong();
    }
    const double perSecond = sum / double(state.iterations());
    state.counters["locks/s"] = perSecond;
    state.counters["rows typed"] = double(rows);
    Results()["rate " + std::to_string(typists)] = perSecond;
}
BENCHMARK(BM_ForeignLockRate)->Arg(0)->Arg(kTypists)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatio(const char* what, const std::string& load, const std::string& alone, const char* goal)
{
    const auto& r = Results();
    if (!r.count(load) || !r.count(alone) || r.at(alone) <= 0)
        return;
    std::printf("%-44s %10.1f / %10.1f = %5.2f (goal: %s)\n", what, r.at(load), r.at(alone), r.at(load) / r.at(alone), goal);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--hold")
        return HoldLocks(std::atoi(argv[2]), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--rate")
        return CountLocks(std::atoi(argv[2]), argv[3]);
    QApplication app(argc, argv);
    if (argc == 6 && std::string(argv[1]) == "--type")
        return Type(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                    QString::fromLocal8Bit(argv[5]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatio("start beside 10,000 locks / alone (ms)", "start 10000", "start 0", "at most 1.2");
    PrintRatio("1,000 sheet opens beside 10,000 locks (ms)", "sheet 10000", "sheet 0", "at most 1.2");
    PrintRatio("other process's locks/s beside 4 typists", "rate 4", "rate 0", "at least 0.8");
    return 0;
}
