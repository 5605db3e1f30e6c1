// The catalogue draws a part into a report frame with the views' 2D engine: the tee (part 6)
// with its dimensions and its imported flange drawing, black on the report's grey.
#include "DemoViewsFixture.h"

#include <QDir>
#include <QImage>
#include <QPainter>

class ReportDrawing : public CDemoViewsTest {};
KESTRIN_VIEWS_SUITE(ReportDrawing);

TEST_P(ReportDrawing, TheTeeDrawsBlackOnGreyWithItsFlange)
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        GetCatalog().DrawView2D(&painter, QRect(0, 0, 600, 400), 6, 0);
    }
    // For a look, beside the other pictures of the tests (build/screenshots), not in the program's folder.
    const QDir shots(QDir(BinDir()).absoluteFilePath(QStringLiteral("../screenshots")));
    QDir().mkpath(shots.path());
    image.save(shots.filePath(QStringLiteral("report_part6_%1.png").arg(GetParam()[0] == 'C' ? "C" : "de")));

    int background = 0, dark = 0, coloured = 0, darkLeft = 0, darkRight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.rgb() == QColor(0xF5, 0xF5, 0xF5).rgb())
                ++background;
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 8)
                ++coloured;
            if (c.lightness() < 100) {
                ++dark;
                (x < 300 ? darkLeft : darkRight)++;
            }
        }
    const int all = image.width() * image.height();
    EXPECT_GT(background, all / 2);   // the frame is filled with the report's grey
    EXPECT_EQ(coloured, 0);           // black and white only
    EXPECT_GT(dark, 1000);
    EXPECT_GT(darkLeft, 300);         // the duct's side view
    EXPECT_GT(darkRight, 300);        // the flange drawing and the branch
    EXPECT_TRUE(g_sLastError.isEmpty()) << g_sLastError.toStdString();

    // The flange's bolt holes come from the DXF file: without it the end view has fewer lines.
    ASSERT_TRUE(QFile::remove(Path("TS_flange.dxf")));
    QImage without(600, 400, QImage::Format_RGB32);
    without.fill(Qt::white);
    {
        QPainter painter(&without);
        GetCatalog().DrawView2D(&painter, QRect(0, 0, 600, 400), 6, 0);
    }
    int darkWithout = 0;
    for (int y = 0; y < without.height(); ++y)
        for (int x = 300; x < without.width(); ++x)
            darkWithout += without.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_LT(darkWithout, darkRight / 2);
}
