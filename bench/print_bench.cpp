// The printing road's figures: a page header of 12 text macros expanded, every part of a full
// 4,999-part library read by the modules' reader, 100 Code 128 symbols drawn into a PDF page,
// and a 200-page Printprobe run printed into a PDF file through the print road.
// Targets: 50,000 headers a second; the library under 0.5 s; the page under 100 ms; the run
// under 1 s.
#include "host/Globals.h"
#include "host/Preview.h"
#include "app/PrintHost.h"
#include "host/PrintRun.h"
#include "geometry/CadItems.h"
#include "geometry/CuttingFiles.h"
#include "modules/print/Barcodes.h"
#include "modules/print/CadFiles.h"
#include "platform/DrawSurface.h"
#include "script/TextMacros.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QString kHeader = QStringLiteral(
    "&version - &today($d.$m.$Y) - Page &page of &pages - &job / &sheet - Run &shop - &label - "
    "&upper(&left(3,abcdef)) &dec(12.5*3,.2) &if(1,yes,no) &switch(2,a,b,c)");

void HeaderExpansion(benchmark::State& state)
{
    for (auto _ : state) {
        QString text = kHeader;
        ExpandMacroText(text, nullptr);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HeaderExpansion);

// A library of 4,999 parts of 12 items each, written once by the production run's writer.
const QString& Library()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("1.BRN"));
        CPartFile file;
        file.Open(path);
        std::vector<std::unique_ptr<CCadItem>> items;
        for (int i = 0; i < 12; ++i)
            items.push_back(std::make_unique<CCadLine>(XY(i * 100, 0), XY(i * 100 + 100, (i % 2) * 50), TOOL_TORCH));
        std::vector<const CCadItem*> view;
        for (const auto& item : items)
            view.push_back(item.get());
        for (int n = 0; n < CPartFile::MaxParts; ++n)
            file.WritePart(1, 1.0, view);
        file.Close();
    }
    return path;
}

void ReadWholeLibrary(benchmark::State& state)
{
    const QString path = Library();
    for (auto _ : state) {
        kprint::CPartFile file;
        file.Open(path);
        const int count = file.GetCount();
        int items = 0;
        for (int n = 1; n <= count; ++n) {
            kprint::CPart part;
            file.Load(&part, n, false);
            items += part.GetCount();
        }
        if (count != CPartFile::MaxParts || items < count * 12)
            state.SkipWithError("the library did not read back");
    }
}
BENCHMARK(ReadWholeLibrary)->Unit(benchmark::kMillisecond);

void BarcodePage(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        QPdfWriter pdf(dir.filePath(QStringLiteral("codes.pdf")));
        pdf.setResolution(600);
        QPainter painter(&pdf);
        CPainterSurface dc(painter, QTransform::fromScale(600.0 / 254, -600.0 / 254));
        for (int i = 0; i < 100; ++i)
            kprint::DrawBarcodeItem(dc, 100 + (i % 4) * 500, -100 - (i / 4) * 110, QStringLiteral("Code128"),
                                    QStringLiteral("4711-%1").arg(i, 4, 10, QLatin1Char('0')), 2, 80);
    }
}
BENCHMARK(BarcodePage)->Unit(benchmark::kMillisecond);

// Printprobe.so (beside the benchmark in build/bin) prints 200 pages, each a macro text, into
// a PDF file through PrintPages, as a print run does without a printer.
void PrintRunToPdf(benchmark::State& state)
{
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    QTemporaryDir dir;
    for (auto _ : state) {
        ResetPrintRun();
        CLibraryPages source(std::make_unique<CPrintLibrary>(QStringLiteral("Printprobe #200 /&\"Bench\""), nullptr));
        QString message;
        const int pages = source.Prepare(message);
        g_nPrintPages = pages;
        KPrintDialogRequest request;
        request.outputFile = dir.filePath(QStringLiteral("run.pdf"));
        if (pages != 200 || !PrintPages(source, request, pages, QStringLiteral("Kestrin 3D Factory - Parts Catalog")))
            state.SkipWithError("the run did not print");
    }
}
BENCHMARK(PrintRunToPdf)->Unit(benchmark::kMillisecond);

} // namespace
