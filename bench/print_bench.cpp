// The printing road's figures: a page header of 12 text macros expanded, every part of a full
// 4,999-part library read by the modules' reader, 100 Code 128 symbols drawn into a PDF page,
// a 200-page Printprobe run printed into a PDF file through the print road, and the window
// side: the print dialog for a user whose home folder holds 3,000 files, the program's
// (CWindowUI::PrintDialog) beside Qt's as it comes, each open until its output file's
// completion has read the home folder, in the process's processor time. The dialogs' figure
// means something on a window system only (QT_QPA_PLATFORM=xcb under xvfb-run): offscreen Qt
// looks no themed icon up; the platform is the figure's label.
// Targets: 50,000 headers a second; the library under 0.5 s; the page under 100 ms; the run
// under 1 s; the program's dialog under 100 ms of processor time.
#include "app/WindowUI.h"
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>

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
        if (pages != 200 || !PrintPages(source, request, pages, QStringLiteral("Kestrin 3D Factory - Shop list 4711")))
            state.SkipWithError("the run did not print");
    }
}
BENCHMARK(PrintRunToPdf)->Unit(benchmark::kMillisecond);

// A home folder of 3,000 small text files, the process's HOME from the first call on, and the
// user's data folder with the program's icon in the hicolor theme, as the program installs it at
// its start (in a user's data folder other programs' icons lie there too). With that folder Qt's
// themed icons are looked up anew for every file.
void FullHome()
{
    static QTemporaryDir home;
    static bool made = false;
    if (made)
        return;
    made = true;
    for (int i = 1; i <= 3000; ++i) {
        QFile note(home.filePath(QStringLiteral("note-%1.txt").arg(i)));
        if (note.open(QIODevice::WriteOnly))
            note.write("note\n");
    }
    const QString icons = home.filePath(QStringLiteral(".local/share/icons/hicolor/64x64/apps"));
    QDir().mkpath(icons);
    QFile::copy(QStringLiteral(":/pictures/100.png"), icons + QStringLiteral("/kestrin.png"));
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toLocal8Bit());
}

// The process's processor time, all its threads, in seconds.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Opens a print dialog with open(), which returns when it is closed; the dialog is accepted
// once its completion's model holds every entry of the home folder.
void DialogUntilHomeIsRead(benchmark::State& state, const std::function<void()>& open)
{
    FullHome();
    for (auto _ : state) {
        const double start = ProcessSeconds();
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        bool read = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            const QList<QFileSystemModel*> models = dialog ? dialog->findChildren<QFileSystemModel*>() : QList<QFileSystemModel*>();
            if (models.isEmpty())
                return;
            QFileSystemModel* model = models.first();
            read = model->rowCount(model->index(QDir::homePath())) >= 3000;
            if (read || waited.elapsed() > 60000) {
                poll.stop();
                dialog->accept();
            }
        });
        poll.start(5);
        open();
        state.SetIterationTime(ProcessSeconds() - start);
        if (!read) {
            state.SkipWithError("the dialog's completion did not list the home folder");
            break;
        }
    }
}

void PrintDialogOverAFullHome(benchmark::State& state)
{
    state.SetLabel(QGuiApplication::platformName().toStdString());
    if (state.range(0) == 0) {
        // The program's dialog.
        CWindowUI ui;
        DialogUntilHomeIsRead(state, [&ui] {
            KPrintDialogRequest request;
            request.offerFile = true;
            request.pageRange = true;
            ui.PrintDialog(request);
        });
    } else {
        // Qt's as it comes.
        DialogUntilHomeIsRead(state, [] {
            QPrinter printer(QPrinter::HighResolution);
            QPrintDialog dialog(&printer);
            dialog.exec();
        });
    }
}
BENCHMARK(PrintDialogOverAFullHome)->ArgName("qt")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
