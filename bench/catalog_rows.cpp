// Rows checked, measured and priced: 10,000 sheet rows of the demo catalogue held in memory, each
// run through the values check, the rules, the measurement, the billing group and the price.
// Runs on a copy of the demo files from the program's folder, with settings of its own.
#include "CatalogRowSet.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class CDemoCopy {
public:
    CDemoCopy()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char* f : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img"})
            if (!QFile::copy(QDir(bin).filePath(QLatin1String(f)), m_dir.filePath(QLatin1String(f))))
                m_ok = false;
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        qputenv("KESTRIN_MACHINE_SETTINGS", m_dir.filePath(QStringLiteral("Kestrin.machine.ini")).toUtf8());
        ResetGlobals();
        StartSettings();
        GetHeadlessUI()->SetSilent(true);
        g_sWorkingDir = m_dir.path();
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), m_dir.path());
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("DEU"));
        SetKeyStateOverride(0);
    }
    ~CDemoCopy()
    {
        GetCatalog().SetStoredRowProvider(nullptr);
        GetCatalog().Close();
        SetKeyStateOverride(-1);
    }
    bool Ok() const { return m_ok && m_dir.isValid(); }
    QString Catalogue() const { return m_dir.filePath(QStringLiteral("RiduVez.kdb")); }

private:
    QTemporaryDir m_dir;
    bool m_ok = true;
};

void BM_CatalogRows(benchmark::State& state)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    CBenchRowSource source;
    const QVector<CBenchRow> rows = MakeBenchRows(10000, source);
    GetCatalog().SetStoredRowProvider(&source);
    g_bInvoiceDB = true;
    GetCatalog().SetRules(1, 1, 0);
    for (auto _ : state) {
        for (const CBenchRow& row : rows)
            benchmark::DoNotOptimize(RunBenchRow(row));
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations() * rows.size()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CatalogRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
