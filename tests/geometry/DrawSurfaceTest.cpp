// The drawing surface on QPainter: logical y up through the caller's transform, arcs
// counter-clockwise, holes left open; and the recorder's pen position.
#include "platform/DrawSurface.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

bool Dark(const QImage& image, int x, int y)
{
    // Any pixel of the 3 x 3 neighbourhood drawn: pens are one pixel and rounding moves them.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(x + dx, y + dy).lightness() < 128)
                return true;
    return false;
}

QImage Paint(const std::function<void(CDrawSurface&)>& draw)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainterSurface surface(painter, QTransform(1, 0, 0, -1, 0, 100));   // logical y up
    surface.SetPen(KPen{KPen::Solid, 1, RGB(0, 0, 0)});
    draw(surface);
    painter.end();
    return image;
}

} // namespace

TEST(DrawSurface, ArcRunsCounterClockwiseWithYUp)
{
    // Centre (50, 50), radius 40, from angle 0 to angle 90.
    const QImage quarter = Paint([](CDrawSurface& dc) { dc.Arc(10, 90, 90, 10, 90, 50, 50, 90); });
    EXPECT_TRUE(Dark(quarter, 78, 100 - 78));    // 45 degrees, logical (78, 78)
    EXPECT_FALSE(Dark(quarter, 22, 100 - 22));   // 225 degrees: not part of it
    EXPECT_FALSE(Dark(quarter, 78, 100 - 22));   // 315 degrees

    const QImage full = Paint([](CDrawSurface& dc) { dc.Arc(10, 90, 90, 10, 90, 50, 90, 50); });
    for (const QPoint& p : {QPoint(78, 22), QPoint(22, 78), QPoint(78, 78), QPoint(22, 22)})
        EXPECT_TRUE(Dark(full, p.x(), p.y()));
}

TEST(DrawSurface, PolygonWithHolesAndLines)
{
    const QImage image = Paint([](CDrawSurface& dc) {
        dc.SetBrush(KBrush::Solid(RGB(0, 0, 0)));
        dc.PolygonWithHoles({QPoint(10, 10), QPoint(90, 10), QPoint(90, 50), QPoint(10, 50)},
                            {{QPoint(30, 20), QPoint(50, 20), QPoint(50, 40), QPoint(30, 40)}});
        dc.MoveTo(10, 80);
        dc.LineTo(90, 80);
    });
    EXPECT_TRUE(Dark(image, 20, 100 - 30));
    EXPECT_FALSE(Dark(image, 40, 100 - 30));   // the hole
    EXPECT_TRUE(Dark(image, 50, 100 - 80));
    EXPECT_FALSE(Dark(image, 50, 100 - 65));
}

TEST(DrawSurface, RecorderKeepsPenPositionAndState)
{
    CRecordingSurface dc(0.5);
    dc.SetPen(KPen{KPen::DashDot, 3, RGB(1, 2, 3)});
    dc.MoveTo(5, 6);
    dc.LineTo(7, 8);
    dc.LineTo(9, 10);
    EXPECT_EQ(dc.CurrentPosition(), QPoint(9, 10));
    const auto lines = dc.CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].points, (QVector<QPoint>{QPoint(7, 8), QPoint(9, 10)}));
    EXPECT_EQ(lines[1].pen.style, KPen::DashDot);
    EXPECT_EQ(lines[1].pen.color, RGB(1, 2, 3));
    EXPECT_EQ(dc.DeviceToLogical(QSize(12, 10)), QSize(6, 5));

    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    CPainterSurface scaled(painter, QTransform::fromScale(4, -4));
    EXPECT_EQ(scaled.DeviceToLogical(QSize(12, 10)), QSize(3, 3));
}
