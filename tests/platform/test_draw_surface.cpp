// What the part drawings need of the drawing surface: measured text, hatches, dashes, pictures
// and the nested state.
#include "platform/DrawSurface.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The bounding box of the pixels darker than the background.
QRect InkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 200)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

TEST(DrawSurfaceText, MeasuredBoxCoversTheInkWithinOnePixel)
{
    // 20 logical units per pixel, y up: the views' kind of mapping.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QTransform t(0.05, 0, 0, -0.05, 0, 200);
    CPainterSurface surface(painter, t);
    surface.SetPen(KPen{KPen::Solid, 1, 0});
    KFont font;
    font.family = QStringLiteral("Arial");
    font.weight = 700;
    font.height = 24 * 20;   // 24 pixels
    const QString text = QStringLiteral("M1 Hg 250");
    const QSize extent = surface.TextExtent(text, font);
    const int x = 600, y = 3000;   // the cell's top-left corner
    surface.Text(x, y, text, font);
    painter.end();

    const QRect ink = InkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    const QRectF box = t.mapRect(QRectF(x, y - extent.height(), extent.width(), extent.height()));
    EXPECT_GE(ink.left(), box.left() - 1);
    EXPECT_LE(ink.right() + 1, box.right() + 1);
    EXPECT_GE(ink.top(), box.top() - 1);
    EXPECT_LE(ink.bottom() + 1, box.bottom() + 1);
    // The ink fills most of the measured width: the measure is of this text, not a guess.
    EXPECT_GT(ink.width(), box.width() * 0.8);
}

TEST(DrawSurfaceText, RecorderMeasuresWithAFixedMetric)
{
    CRecordingSurface dc;
    KFont font;
    font.height = -50;
    EXPECT_EQ(dc.TextExtent(QStringLiteral("ABCD"), font), QSize(120, 50));
    EXPECT_EQ(dc.TextExtent(QString(), font), QSize(0, 50));
}

TEST(DrawSurfaceStyles, HatchedBoxAndDashedLineAreRecorded)
{
    CRecordingSurface dc;
    dc.SetBrush(KBrush::Hatched(KBrush::DiagCross, RGB(0, 0, 255)));
    dc.SetPen(KPen{KPen::Dash, 1, RGB(255, 0, 0)});
    dc.Polygon({QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)});
    dc.SetPen(KPen{KPen::Dot, 1, 0});
    dc.Line(QPoint(0, 0), QPoint(5, 5));
    const auto calls = dc.Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].brush.hatch, KBrush::DiagCross);
    EXPECT_EQ(calls[0].brush.color, RGB(0, 0, 255));
    EXPECT_TRUE(calls[0].brush.Fills());
    EXPECT_EQ(calls[0].pen.style, KPen::Dash);
    EXPECT_EQ(calls[1].pen.style, KPen::Dot);
    // A hollow brush compares equal whatever colour it carries; a hatch does not.
    KBrush a, b;
    b.color = 5;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(KBrush::Hatched(KBrush::Cross, 1) == KBrush::Hatched(KBrush::Cross, 2));
}

TEST(DrawSurfaceStyles, HatchKeepsItsDeviceSpacingUnderAFineMapping)
{
    // 50 logical units per pixel: a hatch transformed with the mapping would fill solid.
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterSurface surface(painter, QTransform(0.02, 0, 0, -0.02, 0, 100));
    surface.SetPen(KPen{KPen::Null, 1, 0});
    surface.SetBrush(KBrush::Hatched(KBrush::Horizontal, RGB(0, 0, 0)));
    surface.Polygon({QPoint(0, 0), QPoint(5000, 0), QPoint(5000, 5000), QPoint(0, 5000)});
    painter.end();
    int dark = 0, light = 0;
    for (int y = 10; y < 90; ++y)
        (image.pixelColor(50, y).lightness() < 128 ? dark : light)++;
    EXPECT_GT(dark, 4);
    EXPECT_GT(light, dark);   // lines with gaps between them
}

TEST(DrawSurfaceImage, PictureIsStretchedUprightIntoTheRectangle)
{
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, Qt::red);     // top left
    picture.setPixelColor(1, 0, Qt::green);
    picture.setPixelColor(0, 1, Qt::blue);
    picture.setPixelColor(1, 1, Qt::black);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterSurface surface(painter, QTransform(1, 0, 0, -1, 0, 100));   // y up
    surface.PaintImage(picture, QRect(QPoint(20, 80), QPoint(60, 40)));
    painter.end();
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::red));     // device top left stays top left
    EXPECT_EQ(image.pixelColor(55, 55), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));

    CRecordingSurface dc;
    dc.PaintImage(picture, QRect(QPoint(1, 9), QPoint(7, 3)));
    ASSERT_EQ(dc.Calls().size(), 1);
    EXPECT_EQ(dc.Calls()[0].kind, CRecordingSurface::ImageCall);
    EXPECT_EQ(dc.Calls()[0].points, (QVector<QPoint>{QPoint(1, 9), QPoint(7, 3)}));
    EXPECT_EQ(dc.Calls()[0].imageSize, QSize(2, 2));
}

TEST(DrawSurfaceState, NestedSaveAndRestore)
{
    CRecordingSurface dc;
    KFont f1, f2;
    f1.height = 10;
    f2.height = 20;
    dc.SetPen(KPen{KPen::Solid, 1, 1});
    dc.SetBrush(KBrush::Solid(1));
    dc.SetFont(f1);
    dc.SaveState();
    dc.PushMapping(QTransform::fromScale(2, -2));
    dc.SetPen(KPen{KPen::Dot, 2, 2});
    dc.SetFont(f2);
    dc.SaveState();
    dc.PushMapping(QTransform::fromScale(2, 2));
    dc.PushMapping(QTransform::fromScale(2, 2));
    dc.SetBrush(KBrush::Hatched(KBrush::Vertical, 3));
    EXPECT_EQ(dc.StateDepth(), 2);
    EXPECT_EQ(dc.MappingDepth(), 3);
    EXPECT_EQ(dc.DeviceToLogical(QSize(8, 8)), QSize(1, 1));   // a device pixel is 1/8 unit now

    dc.RestoreState();
    EXPECT_EQ(dc.Mapping(), QTransform::fromScale(2, -2));
    EXPECT_EQ(dc.MappingDepth(), 1);
    EXPECT_EQ(dc.Brush(), KBrush::Solid(1));
    EXPECT_EQ(dc.Pen(), (KPen{KPen::Dot, 2, 2}));
    EXPECT_EQ(dc.Font().height, 20);
    dc.RestoreState();
    EXPECT_TRUE(dc.Mapping().isIdentity());
    EXPECT_EQ(dc.MappingDepth(), 0);
    EXPECT_EQ(dc.Pen(), (KPen{KPen::Solid, 1, 1}));
    EXPECT_EQ(dc.Font().height, 10);
    EXPECT_EQ(dc.StateDepth(), 0);
    dc.RestoreState();   // one too many changes nothing
    EXPECT_EQ(dc.Pen(), (KPen{KPen::Solid, 1, 1}));
}

TEST(DrawSurfaceStyles, APenThinnerThanAPixelStaysOnePixel)
{
    // 5 logical units at 50 units a pixel: a tenth of a pixel, drawn as one pixel as a device does.
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    CPainterSurface surface(painter, QTransform(0.02, 0, 0, -0.02, 0, 100));
    surface.SetPen(KPen{KPen::Solid, 5, RGB(0, 0, 0)});
    surface.Line(QPoint(0, 2500), QPoint(5000, 2500));
    painter.end();
    int darkest = 255;
    for (int y = 45; y <= 55; ++y)
        darkest = std::min(darkest, image.pixelColor(50, y).lightness());
    EXPECT_LT(darkest, 140);
}
