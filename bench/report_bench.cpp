// The report and label modules at work, in process on a copy of the demo files with the modules
// of build/bin, the copy being the program's folder (nothing is written into build/bin, so a run
// starts as the first did): a 1,000-row sheet printed with report 9200 into a PDF file through
// the print road, the same sheet's pages counted with a page break at every change of part, and
// 100 part labels of 9300 (10 pages, each label with its barcode, part drawing and texts) into a
// PDF file. Targets: the sheet under 2 s; the count under 100 ms; the labels under 2 s.
#include "DemoCopy.h"
#include "host/HostHelpers.h"
#include "app/KestrinApp.h"
#include "app/PrintHost.h"
#include "jobs/PrintLibrary.h"
#include "host/PrintRun.h"
#include "app/Splash.h"
#include "platform/db/DbConnection.h"
#include "support/DemoJob.h"

#include <QApplication>
#include <functional>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The program started once on the demo copy, with the two jobs of the benchmarks: a sheet of
// 1,000 rows and a produced sheet of 100 rows (100 pieces).
struct CReportBench {
    CDemoCopy demo;
    std::unique_ptr<CKestrinApp> app;
    CDemoJob big, small;
    int shop = -1;
    QString error;

    CReportBench()
    {
        const QString folder = QFileInfo(demo.Catalogue()).absolutePath();
        qputenv("KESTRIN_HEADLESS", "1");
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Name"), QStringLiteral("RiduVez.kdb"));
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), folder);
        WriteMachineInt(QStringLiteral("Config"), QStringLiteral("Open Catalog"), 1);
        WriteProfileInt(QStringLiteral("Tip"), QStringLiteral("StartUp"), 1);
        WriteProfileString(QStringLiteral("Printing"), QStringLiteral("PDF Folder"), folder + QStringLiteral("/pdf"));
        app = std::make_unique<CKestrinApp>();
        app->SetShowWindow(false);
        app->SetProgramFolder(demo.ProgramFolder());
        if (!app->InitInstance()) {
            app.reset();
            error = QStringLiteral("the program did not start");
            return;
        }
        if (CSplashScreen::Current())
            CSplashScreen::HideSplashScreen(false);
        GetHeadlessUI()->SetSilent(true);
        if (!MakeDemoJob(big, error, 1000, QStringLiteral("Big")) || !MakeDemoJob(small, error, 100, QStringLiteral("Small")))
            return;
        shop = ProduceDemoJob(small, error);
        // The sheet report with a page break at every change of part, as a definition of its own.
        CDbConnection catalogue;
        catalogue.Open(demo.Catalogue());
        catalogue.Execute(QStringLiteral("INSERT INTO Reports (ReportID, ReportName, Comments, Label, Body) "
                                         "SELECT 9201, 'Sheet by part', '', 0, replace(Body, '[Layout]', "
                                         "'[Layout]' || char(13, 10) || 'New Page = TeileID') FROM Reports WHERE ReportID = 9200"));
    }
    ~CReportBench()
    {
        if (app)
            app->ExitInstance();
    }
    bool Ok(benchmark::State& state) const
    {
        if (!error.isEmpty() || !app)
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no program") : error));
        return error.isEmpty() && app;
    }
    QString Pdf(const QString& name) const
    {
        return QFileInfo(demo.Catalogue()).absolutePath() + QStringLiteral("/") + name + QStringLiteral(".pdf");
    }
};

// Made at the first benchmark, ended while the application object still lives.
std::unique_ptr<CReportBench> g_bench;

CReportBench& Bench()
{
    if (!g_bench) {
        g_bench = std::make_unique<CReportBench>();
        qAddPostRoutine([] { g_bench.reset(); });
    }
    return *g_bench;
}

// Prints into a PDF file of the sandbox through the print road, the print dialog answered with
// the file; skips with why when the pages are not those expected.
void PrintToPdf(benchmark::State& state, const QString& name, int expectedPages, const std::function<void()>& print)
{
    CReportBench& b = Bench();
    if (!b.Ok(state))
        return;
    const QString pdf = b.Pdf(name);
    int pages = 0;
    for (auto _ : state) {
        QFile::remove(pdf);
        KPrintAnswer answer;
        answer.outputFile = pdf;
        GetHeadlessUI()->QueuePrint(answer);
        print();
        pages = g_nPrintPages;
        if (!QFile::exists(pdf) || (expectedPages > 0 ? pages != expectedPages : pages < 2)) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 did not print (%2 pages)").arg(name).arg(pages)));
            break;
        }
    }
    state.counters["pages"] = pages;
}

void SheetOf1000RowsToPdf(benchmark::State& state)
{
    PrintToPdf(state, QStringLiteral("sheet"), 0, [] {
        CReportBench& b = Bench();
        b.app->PrintReport(9200, QStringLiteral("Sheet"), QStringLiteral("/h5"), -1, b.big.sheetID, b.big.jobID, false);
    });
}
BENCHMARK(SheetOf1000RowsToPdf)->Unit(benchmark::kMillisecond);

void SheetOf1000RowsCountedByPart(benchmark::State& state)
{
    CReportBench& b = Bench();
    if (!b.Ok(state))
        return;
    g_nPrintSheetID = qint32(b.big.sheetID);
    g_nPrintJobID = qint32(b.big.jobID);
    g_nPrintOrderNo = -1;
    const bool databases = OpenPrintDatabases();
    int pages = 0;
    for (auto _ : state) {
        CLibraryPages source(std::make_unique<CPrintLibrary>(1, QStringLiteral("9201"), QStringLiteral("/h5"),
                                                             QStringLiteral("Sheet by part")));
        QString message;
        pages = source.Prepare(message);
        source.End();
        if (pages < 2) {
            state.SkipWithError("the sheet was not counted");
            break;
        }
    }
    if (databases)
        ClosePrintDatabases();
    state.counters["pages"] = pages;
}
BENCHMARK(SheetOf1000RowsCountedByPart)->Unit(benchmark::kMillisecond);

void LabelsOf100PiecesToPdf(benchmark::State& state)
{
    PrintToPdf(state, QStringLiteral("labels"), 10, [] { Bench().app->PrintPrintjob(2, Bench().shop, false); });
}
BENCHMARK(LabelsOf100PiecesToPdf)->Unit(benchmark::kMillisecond);

} // namespace
