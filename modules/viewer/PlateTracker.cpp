// Measuring and zooming with the mouse.
#include "modules/viewer/PlateTracker.h"
#include "modules/viewer/ViewMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kview {

// Turns mouse events into a measurement or a zoom rectangle. Press creates a CPlateTracker, Press
// and Move feed it through Step, and Release drops it; without a tracker, Move and Release do
// nothing. Step is a state machine that snaps to the item and decides when the rubber band starts,
// follows the mouse or stays put. The tracker holds device pixels, while the zoom that outlives it
// is kept in logical units.
QString MeasureLabel(QPoint anchor, QPoint p, double scale)
{
    const double X = (p.x() - anchor.x()) * scale, Y = (p.y() - anchor.y()) * scale;
    const double distance = std::sqrt(X * X + Y * Y);
    // Device y grows downwards, so it is negated to count counter-clockwise. From (100, 100) to
    // (130, 60) at scale 0.5, X = 15 and Y = -20 give 25.0 mm and 53 degrees.
    double angle = std::atan2(-Y, X) * 57.29577950560105;
    // atan2 gives -180 to 180 degrees; straight down, -90, becomes 270.
    if (angle < 0)
        angle += 360;
    // QString::asprintf formats without the locale.
    return QString::asprintf("%5.1fmm %4.0f", distance, angle) + QChar(0xB0);
}

CPlateTracker::CPlateTracker(QSize client, double scale, QPoint point, COLORREF colour, bool zoomMode)
    : m_Client(client), m_dScale(scale), m_clr(colour), m_bZoomMode(zoomMode), m_Anchor(point), m_Last(point),
      m_Start(point), m_End(point)
{
}

void CPlateTracker::MoveTo(QPoint p, bool constrain)
{
    // Only the end corner moves; the start stays where the button went down.
    if (m_bZoomMode) {
        m_End = p;
        return;
    }
    if (constrain && m_bRubberBand) {
        // With the anchor at (100, 100), (180, 130) becomes (180, 100). Equal distances go to the
        // vertical.
        if (std::abs(p.y() - m_Anchor.y()) < std::abs(p.x() - m_Anchor.x()))
            p.setY(m_Anchor.y());
        else
            p.setX(m_Anchor.x());
    }
    m_Last = p;
}

void CPlateTracker::SetRubberBand(bool on)
{
    // The anchor is taken from the last point, so callers move the tracker to the wanted anchor
    // before switching the band on.
    if (on)
        m_Anchor = m_Last;
    m_bRubberBand = on;
}

QRect CPlateTracker::DragRect() const
{
    if (!m_bZoomMode)
        return QRect();
    // A QRect built from two points includes both, so right() and bottom() return the exact drag
    // corner in Release.
    return QRect(QPoint(std::min(m_Start.x(), m_End.x()), std::min(m_Start.y(), m_End.y())),
                 QPoint(std::max(m_Start.x(), m_End.x()), std::max(m_Start.y(), m_End.y())));
}

QString CPlateTracker::LabelText() const
{
    return m_bRubberBand ? MeasureLabel(m_Anchor, m_Last, m_dScale) : QString();
}

// --- the view's state ----------------------------------------------------------------------------

namespace {

QPoint DevicePoint(const CViewMapping& mapping, const kprint::XY& p)
{
    const QPointF d = mapping.ToDevice(QPointF(p.x, p.y));
    // Rounds to the nearest pixel, halves upwards: 2.5 gives 3 and -2.5 gives -2.
    return QPoint(kprint::TruncCoord(std::floor(d.x() + 0.5)), kprint::TruncCoord(std::floor(d.y() + 0.5)));
}

} // namespace

void CViewTools::Press(QPoint point, bool right, const CViewMapping& mapping, const kprint::CCadThing* item,
                       KMouseKeys keys, COLORREF colour)
{
    // The mode is fixed by the press that starts the tracker; another button pressed meanwhile is
    // only a further step.
    if (right && !m_pTracker)
        m_bZoomMode = true;
    if (!m_pTracker) {
        // Reset here and not in Release, so MeasuringState keeps its last value between drags.
        m_nState = NoAnchor;
        m_pTracker = std::make_unique<CPlateTracker>(mapping.Client(), mapping.Scale(), point, colour, m_bZoomMode);
    }
    Step(point, mapping, item, keys);
}

void CViewTools::Move(QPoint point, const CViewMapping& mapping, const kprint::CCadThing* item, KMouseKeys keys)
{
    if (m_pTracker)
        Step(point, mapping, item, keys);
}

void CViewTools::Step(QPoint point, const CViewMapping& mapping, const kprint::CCadThing* item, KMouseKeys keys)
{
    const QPointF logical = mapping.ToLogical(QPointF(point));
    kprint::XY p(logical.x(), logical.y());
    const bool constrain = keys.alt;
    CPlateTracker& t = *m_pTracker;
    switch (m_nState) {
    case NoAnchor:
        if (m_bZoomMode) {
            t.MoveTo(point);
        } else if (keys.shift) {
            // Shift anchors at the mouse position itself, without snapping.
            t.MoveTo(point);
            t.SetRubberBand(true);
            m_nState = FreeBand;
        } else if (item && item->Snap(p)) {
            m_First = p;
            // The order matters: the snapped point becomes the last point, the band takes it as
            // anchor, and only then does the free end go to the mouse.
            t.MoveTo(DevicePoint(mapping, p));
            t.SetRubberBand(true);
            m_nState = Anchored;
            t.MoveTo(point);
        } else {
            t.MoveTo(point);
        }
        break;
    case Anchored:
        // The first point is excluded, or the measurement would be fixed at once with zero length.
        // A snap takes precedence over the alt constraint.
        if (item && item->Snap(p) && !(p == m_First)) {
            t.MoveTo(DevicePoint(mapping, p));
            m_nState = Fixed;
        } else {
            t.MoveTo(point, constrain);
        }
        break;
    // Both ends are snapped, so the line and label stay put until the button is released.
    case Fixed:
        break;
    case FreeBand:
        // Letting go of shift drops the band; the next step may snap again.
        if (!keys.shift) {
            t.SetRubberBand(false);
            m_nState = NoAnchor;
        }
        t.MoveTo(point, constrain);
        break;
    }
}

void CViewTools::Release(QPoint point, const CViewMapping& mapping)
{
    if (!m_pTracker)
        return;
    if (m_bZoomMode) {
        const QRect drag = m_pTracker->DragRect();
        const QPointF a = mapping.ToLogical(QPointF(drag.left(), drag.top()));
        const QPointF b = mapping.ToLogical(QPointF(drag.right(), drag.bottom()));
        // Sorted again because the mapping may flip an axis. Here top is the smaller y, unlike in
        // the y-up page rectangles.
        KRect z{kprint::TruncCoord(std::min(a.x(), b.x())), kprint::TruncCoord(std::min(a.y(), b.y())),
                kprint::TruncCoord(std::max(a.x(), b.x())), kprint::TruncCoord(std::max(a.y(), b.y()))};
        // A drag under 20 units either way, such as 300 x 15 or a plain right click, clears the
        // zoom.
        if (z.right - z.left < 20 || z.bottom - z.top < 20)
            z = KRect();
        m_Zoom = z;
    }
    m_pTracker.reset();
    m_bZoomMode = false;
}

} // namespace kview
