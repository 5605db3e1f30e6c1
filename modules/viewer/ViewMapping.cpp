// The view's mapping and painting.
#include "modules/viewer/ViewMapping.h"
#include "modules/viewer/ViewerState.h"

#include <algorithm>
#include <cmath>

namespace kview {

KRect CViewMapping::WindowFor(const kprint::CCadThing* item, const KRect& zoom)
{
    // The zoom rectangle is returned without a margin, and it is ignored when there is no item.
    if (item && zoom.right != zoom.left)
        return zoom;
    KRect r = kDefaultExtent;
    if (item) {
        const kprint::XY size = item->GetSize();
        const int w = kprint::TruncCoord(size.x), h = kprint::TruncCoord(size.y);
        // An item of 20000 x 10000 units gives the window -250, -250 to 20250, 10250 once the
        // margin is added.
        if (w != 0 && h != 0)
            r = KRect{0, 0, w, h};
    }
    return KRect{r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin};
}

namespace {

// The smaller of the two scales for both axes, each keeping its sign.
void Isotropic(double& sx, double& sy)
{
    // Scales of 0.04 and -0.05 become 0.04 and -0.04; the kept sign is what turns the y axis over
    // on the screen.
    const double s = std::min(std::fabs(sx), std::fabs(sy));
    sx = std::copysign(s, sx);
    sy = std::copysign(s, sy);
}

} // namespace

void CViewMapping::SetupScreen(const KRect& window, QSize client)
{
    m_window = window;
    m_client = client;
    // The lower bound of 1 keeps an empty window from dividing by zero, and an empty client from
    // giving a scale of zero that could not be inverted.
    const double wx = std::max(1, window.right - window.left), wy = std::max(1, window.bottom - window.top);
    double sx = std::max(1, client.width()) / wx, sy = -std::max(1, client.height()) / wy;
    Isotropic(sx, sy);
    // device = origin + (logical − window origin) × scale
    m_toDevice = QTransform(sx, 0, 0, sy, -window.left * sx, client.height() - window.top * sy);
    SetScale();
}

void CViewMapping::SetupPage(const KRect& window, QPointF origin, QSizeF viewport)
{
    m_window = window;
    const double wx = std::max(1, window.right - window.left), wy = std::max(1, window.bottom - window.top);
    double sx = std::max(1.0, viewport.width()) / wx, sy = std::max(1.0, viewport.height()) / wy;
    Isotropic(sx, sy);
    // Here both scales are positive, so the high y (bottom) is the edge placed at the origin.
    m_toDevice = QTransform(sx, 0, 0, sy, origin.x() - window.left * sx, origin.y() - window.bottom * sy);
    SetScale();
}

void CViewMapping::SetScale()
{
    // Needs m_toDevice set. At a scale of 0.0258, 1000 pixels span 38750 units, and times 0.0001
    // that is 3.875 mm per pixel.
    m_dScale = (ToLogical(QPointF(1000, 0)).x() - ToLogical(QPointF(0, 0)).x()) * 0.0001;
}

QPointF CViewMapping::ToLogical(QPointF device) const
{
    return m_toDevice.inverted().map(device);
}

QPointF CViewMapping::ToDevice(QPointF logical) const
{
    return m_toDevice.map(logical);
}

void DrawGrid(CDrawSurface& dc, const CViewMapping& mapping, QSize client)
{
    // The negative height is a point one client height above the upper edge, so the vertical lines
    // run past the visible top.
    const QPointF far = mapping.ToLogical(QPointF(client.width(), -client.height()));
    const int X = kprint::TruncCoord(far.x()), Y = kprint::TruncCoord(far.y());
    const KPen old = dc.Pen();
    KPen pen;
    pen.style = KPen::DashDot;
    pen.width = 1;
    pen.color = g_Settings.clrGrid;
    dc.SetPen(pen);
    // 64 bits, so that k * tick cannot overflow before it is compared with the limit.
    const qint64 tickX = g_Settings.nTickX, tickY = g_Settings.nTickY;
    if (tickY > 0)
        for (qint64 k = 1; k <= kMaxGridLines && k * tickY < Y; ++k)
            dc.Line(QPoint(0, int(k * tickY)), QPoint(X, int(k * tickY)));
    if (tickX > 0)
        for (qint64 k = 1; k <= kMaxGridLines && k * tickX < X; ++k)
            dc.Line(QPoint(int(k * tickX), 0), QPoint(int(k * tickX), Y));
    dc.Line(QPoint(0, 0), QPoint(0, Y));
    dc.Line(QPoint(0, 0), QPoint(X, 0));
    // The item is drawn on the same surface next and must not inherit the grid's pen.
    dc.SetPen(old);
}

void PaintItem(CDrawSurface& dc, kprint::CCadThing* item, const CViewMapping& mapping, QSize client, bool printing,
               int penWidth)
{
    if (item) {
        item->SetPenWidth(penWidth);
        item->DrawBackground(dc);
    }
    if (g_Settings.bShowGrid && !printing)
        DrawGrid(dc, mapping, client);
    if (item)
        item->Draw(dc);
}

} // namespace kview
