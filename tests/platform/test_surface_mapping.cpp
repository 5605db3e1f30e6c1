// The surface's mapping stack, text extent, preview flag and painter access, as pages and
// barcodes use them: a page in 0.1 mm with y up, items pushing their own units over it.
#include "platform/DrawSurface.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// 0.1 mm units, y up, onto an image of dpi dots per inch whose top left is the origin.
QTransform PageTransform(double dpi)
{
    const double pxPerUnit = dpi / 254.0;
    return QTransform::fromScale(pxPerUnit, -pxPerUnit);
}

QImage WhiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The box of the pixels darker than mid grey; null when there are none.
QRect DarkBox(const QImage& image)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

TEST(SurfaceMapping, PushedHundredthMillimetreLineIsTenMillimetresLongAt600Dpi)
{
    QImage image = WhiteImage(400, 100);
    {
        QPainter painter(&image);
        CPainterSurface surface(painter, PageTransform(600) * QTransform::fromTranslate(40, 50));
        surface.PushMapping(QTransform::fromScale(0.1, 0.1));   // 0.01 mm -> 0.1 mm
        surface.Line(QPoint(0, 0), QPoint(1000, 0));
        surface.PopMapping();
    }
    const QRect box = DarkBox(image);
    ASSERT_FALSE(box.isNull());
    // 10 mm at 600 dpi: 236.2 pixels.
    EXPECT_NEAR(box.width(), 236, 2);
    EXPECT_LE(box.height(), 2);
}

TEST(SurfaceMapping, NestedPushesComposeAndPopsReturn)
{
    CRecordingSurface surface;
    EXPECT_EQ(surface.MappingDepth(), 0);
    surface.Line(QPoint(0, 0), QPoint(1, 0));
    surface.PushMapping(QTransform::fromScale(0.1, 0.1));
    surface.PushMapping(QTransform::fromTranslate(50, 0));
    EXPECT_EQ(surface.MappingDepth(), 2);
    surface.Line(QPoint(0, 0), QPoint(100, 0));
    // (100, 0) in the innermost units: shifted by 50 there, then a tenth: 15 base units.
    EXPECT_EQ(surface.Mapping().map(QPointF(100, 0)), QPointF(15, 0));
    surface.PopMapping();
    EXPECT_EQ(surface.Mapping().map(QPointF(100, 0)), QPointF(10, 0));
    surface.PopMapping();
    surface.PopMapping();   // one pop too many changes nothing
    EXPECT_TRUE(surface.Mapping().isIdentity());
    surface.Line(QPoint(0, 0), QPoint(1, 0));

    const auto lines = surface.CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].mapping.isIdentity());
    EXPECT_EQ(lines[1].mapping.map(QPointF(100, 0)), QPointF(15, 0));
    EXPECT_TRUE(lines[2].mapping.isIdentity());
}

TEST(SurfaceMapping, TextMeasuredUnderPushedMappingCoversItsBox)
{
    QImage image = WhiteImage(800, 300);
    QRect expected;
    {
        QPainter painter(&image);
        CPainterSurface surface(painter, PageTransform(600) * QTransform::fromTranslate(20, 700));
        surface.PushMapping(QTransform::fromScale(0.5, 0.5));   // units of 0.05 mm
        KFont font;
        font.family = QStringLiteral("Sans Serif");
        font.height = 60;   // 3 mm
        const QString text = QStringLiteral("HEXAGON 42");
        const QSize extent = surface.TextExtent(text, font);
        ASSERT_GT(extent.width(), 0);
        ASSERT_GT(extent.height(), 0);
        const QPoint at(100, 500);
        surface.Text(at.x(), at.y(), text, font);
        expected = surface.LogicalToDevice(QRect(at.x(), at.y() - extent.height(), extent.width(), extent.height()));
    }
    const QRect ink = DarkBox(image);
    ASSERT_FALSE(ink.isNull());
    // The ink lies inside the measured box (one device pixel of slack for rounding).
    EXPECT_TRUE(expected.adjusted(-1, -1, 1, 1).contains(ink)) << "ink " << ink.x() << "," << ink.y() << " "
        << ink.width() << "x" << ink.height() << " box " << expected.x() << "," << expected.y() << " "
        << expected.width() << "x" << expected.height();
    // And it is not a tiny fraction of it: the measure is of this text.
    EXPECT_GT(ink.width(), expected.width() * 8 / 10);
}

TEST(SurfaceMapping, RecordingMetricIsInTheUnitsInForce)
{
    CRecordingSurface surface;
    KFont font;
    font.height = -50;
    EXPECT_EQ(surface.TextExtent(QStringLiteral("abcd"), font), QSize(120, 50));
    EXPECT_EQ(surface.TextExtent(QString(), font), QSize(0, 50));
}

TEST(SurfaceMapping, PreviewFlagAndItalicFont)
{
    CRecordingSurface surface;
    EXPECT_FALSE(surface.IsPreview());
    surface.SetPreview(true);
    EXPECT_TRUE(surface.IsPreview());

    KFont font;
    EXPECT_FALSE(font.italic);
    font.italic = true;
    font.height = 40;
    surface.Text(0, 0, QStringLiteral("x"), font);
    EXPECT_TRUE(surface.CallsOf(CRecordingSurface::TextCall).value(0).font.italic);
}

TEST(SurfaceMapping, PainterAndDeviceRectangleFollowTheMapping)
{
    QImage image = WhiteImage(200, 200);
    QPainter painter(&image);
    CPainterSurface surface(painter, QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 200));
    EXPECT_EQ(surface.Painter(), &painter);
    // 0.1 mm units y up: (10, 190)-(110, 90) in logical units is the device square 10..109, 10..109.
    EXPECT_EQ(surface.LogicalToDevice(QRect(QPoint(10, 90), QSize(100, 100))), QRect(10, 10, 100, 100));
    surface.PushMapping(QTransform::fromScale(2, 2));
    EXPECT_EQ(surface.LogicalToDevice(QRect(QPoint(5, 45), QSize(50, 50))), QRect(10, 10, 100, 100));
    // The painter carries the composed transform for whoever draws with it.
    EXPECT_EQ(surface.Painter()->worldTransform().map(QPointF(5, 45)), QPointF(10, 110));
    surface.PopMapping();
}
