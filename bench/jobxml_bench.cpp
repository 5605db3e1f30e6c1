// Job files and the job manager under load: a job of one sheet with 10,000 rows (every column
// filled) written to an XML file and read into an empty jobs database, and the job manager's
// core opened on 10,000 jobs with one job expanded. Temporary jobs files of their own.
#include "host/Globals.h"
#include "jobs/JobManager.h"
#include "jobs/JobXml.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "support/BigJob.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct CBenchFolder {
    QTemporaryDir dir;
    CBenchFolder()
    {
        // As the program's main does.
        if (qEnvironmentVariableIsEmpty("TZ"))
            qputenv("TZ", ":/etc/localtime");
        qputenv("KESTRIN_MACHINE_SETTINGS", dir.filePath(QStringLiteral("machine.ini")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        StartSettings();
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), dir.path());
        GetHeadlessUI()->SetSilent(true);
        GetHeadlessUI()->SetRecordLimit(10);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
};

CBenchFolder& Folder()
{
    static CBenchFolder folder;
    return folder;
}

// The 10,000-row job, made once.
QString BigJobFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = Folder().Path(QStringLiteral("Big.mdb"));
        CDbConnection db;
        OpenJobsDatabase(db, path);
        MakeBigJob(db, 10000);
    }
    return path;
}

void BM_ExportTenThousandRows(benchmark::State& state)
{
    CDbConnection db;
    OpenJobsDatabase(db, BigJobFile());
    const QString file = Folder().Path(QStringLiteral("big.xml"));
    for (auto _ : state) {
        CJobXml xml(db);
        xml.m_catalogAttr = [](const QString&) { return QString(); };
        if (!xml.Export({{1000001, 0}}, file, QDateTime(QDate(2024, 3, 5), QTime(10, 0))))
            state.SkipWithError("export failed");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ExportTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_ImportTenThousandRows(benchmark::State& state)
{
    const QString file = Folder().Path(QStringLiteral("big.xml"));
    {
        CDbConnection db;
        OpenJobsDatabase(db, BigJobFile());
        CJobXml xml(db);
        xml.m_catalogAttr = [](const QString&) { return QString(); };
        xml.Export({{1000001, 0}}, file, QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = Folder().Path(QStringLiteral("Empty%1.mdb").arg(n++));
        CDbConnection db;
        OpenJobsDatabase(db, target);
        state.ResumeTiming();
        CJobXml xml(db);
        xml.m_catalogAttr = [](const QString&) { return QString(); };
        if (xml.Import(file).size() != 1)
            state.SkipWithError("import failed");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ImportTenThousandRows)->Unit(benchmark::kMillisecond);

// The default jobs file of the folder with 10,000 jobs.
void ManyJobs()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    CDbConnection db;
    OpenJobsDatabase(db);
    MakeManyJobs(db, 10000);
}

void BM_JobManagerOpen(benchmark::State& state)
{
    Folder();
    ManyJobs();
    for (auto _ : state) {
        CJobManager core;
        QVector<CJobTreeRow> rows;
        if (!core.Open(&rows) || rows.size() != 10000)
            state.SkipWithError("not opened");
    }
}
BENCHMARK(BM_JobManagerOpen)->Unit(benchmark::kMillisecond);

void BM_JobManagerExpandJob(benchmark::State& state)
{
    Folder();
    ManyJobs();
    CJobManager core;
    QVector<CJobTreeRow> rows;
    core.Open(&rows);
    int i = 0;
    for (auto _ : state) {
        // Another job each time: the set moves as it does for a user's expansion.
        const int job = rows[(i++ * 7919) % rows.size()].number;
        if (core.Expand(job, job).isEmpty() || core.Expand(CJobManager::kSheetsNode, job).isEmpty())
            state.SkipWithError("nothing expanded");
    }
}
BENCHMARK(BM_JobManagerExpandJob)->Unit(benchmark::kMillisecond);

} // namespace
