// Pages of a print module in a PDF file, checked with outside readers: two Printprobe jobs (3 and
// 2 pages; the second with a barcode item and a part item over a run written by the production
// run's writers) drawn page by page as the host draws them (0.1 mm, y up, from the page's top
// left), then pdfinfo, pdftotext, pdftoppm and zbarimg. The outside programs are started with
// QProcess; a missing one fails the test.
#include "CutFixtures.h"
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "app/HostHelpers.h"
#include "app/PrintModule.h"
#include "app/PrintRun.h"
#include "platform/DrawSurface.h"
#include "platform/Module.h"
#include "platform/Settings.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Runs an outside program; its standard output, or a failure when it cannot run.
QString OutsideProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " could not be started";
        return QString();
    }
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class PdfPages : public CTestEnv {};

TEST_F(PdfPages, TwoJobsOfFivePagesReadBack)
{
    cutfixtures::WriteRun(Dir(), 4711);
    WriteMachineString("Config", "Data Path", Dir());
    CModule module;
    ASSERT_TRUE(module.Load("Printprobe", BinDir())) << module.ErrorText().toStdString();
    const auto init = module.ResolveAs<PRINT_INITLIBRARY>("InitLibrary");
    const auto pages = module.ResolveAs<PRINT_GETPAGES>("GetPages");
    const auto printPage = module.ResolveAs<PRINT_PRINTPAGE>("PrintPage");
    const QString first = "#3 /&\"Parts Catalog\"", second = "#2 /b Code128,4711-0012 /p4711,1,800,600 /&\"Parts Catalog\"";
    const int jobA = init(&first, 5, -1, 4711, nullptr, nullptr);
    const int jobB = init(&second, 7, -1, 4711, nullptr, nullptr);
    ASSERT_EQ(jobA, 0);
    ASSERT_EQ(jobB, 1);
    const int pagesA = pages(jobA), pagesB = pages(jobB);
    ASSERT_EQ(pagesA + pagesB, 5);

    const QString pdfPath = Path("run.pdf");
    {
        QPdfWriter pdf(pdfPath);
        pdf.setTitle("Kestrin 3D Factory - Parts Catalog");
        pdf.setResolution(600);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        const double px = 600.0 / 254.0;
        const KRect area{0, 0, 2100, -2970};
        g_nPrintPages = 5;
        for (int page = 1; page <= 5; ++page) {
            if (page > 1)
                pdf.newPage();
            g_nPrintPage = page;
            CPainterSurface dc(painter, QTransform::fromScale(px, -px));
            const bool inA = page <= pagesA;
            ASSERT_EQ(printPage(inA ? jobA : jobB, &dc, inA ? page : page - pagesA, &area), 1) << page;
        }
    }
    ResetPrintRun();

    const QString info = OutsideProgram("pdfinfo", {pdfPath});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+5\\b"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Kestrin 3D Factory - Parts Catalog"))) << info.toStdString();
    const QString text = OutsideProgram("pdftotext", {"-layout", pdfPath, "-"});
    EXPECT_TRUE(text.contains("PROBE Printprobe.so Parts Catalog job 5 page 3/3 run 3/5")) << text.toStdString();
    EXPECT_TRUE(text.contains("job 7 page 1/2 run 4/5")) << text.toStdString();

    OutsideProgram("pdftoppm", {"-r", "300", "-f", "4", "-l", "5", "-png", pdfPath, Path("page")});
    EXPECT_EQ(OutsideProgram("zbarimg", {"--raw", "-q", Path("page-4.png")}).trimmed(), "4711-0012");

    // Page 5: the part item (the 100 mm square into 80 x 60 mm: 60 x 60 mm at 10 mm, 50 mm) is
    // drawn inside its rectangle; nothing else lies below the barcode.
    QImage image(Path("page-5.png"));
    ASSERT_FALSE(image.isNull());
    const double px = 300.0 / 254.0;
    const QRect item = QRectF(QPointF(100 * px, 500 * px), QPointF(700 * px, 1100 * px)).toAlignedRect().adjusted(-20, -20, 20, 20);
    int inside = 0, outside = 0;
    for (int y = int(450 * px); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                (item.contains(x, y) ? inside : outside)++;
    EXPECT_GT(inside, 20000);
    EXPECT_EQ(outside, 0);
}
