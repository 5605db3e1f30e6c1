// Drawing items of the cutting shape.
#include "geometry/CadItems.h"
#include "geometry/CharGen.h"
#include "geometry/DxfOut.h"
#include "platform/DrawSurface.h"
#include "platform/Numbers.h"
#include <algorithm>
#include <cmath>

namespace {

// A coordinate handed to the drawing surface: whole, and bounded so that a point plus a radius
// or an offset of the same bound stays an int, whatever a script or a drawing file holds.
int DrawCoord(double v)
{
    // 2^28 is 268,435,456, so a bounded centre plus a bounded radius is at most 536,870,912, a
    // quarter of the int range.
    constexpr int kLimit = 1 << 28;   // 26 km in tenths of a millimetre
    return std::clamp(ToWholeInt(v), -kLimit, kLimit);
}

} // namespace

namespace {

constexpr double kTwoPi = 2 * M_PI;
constexpr double kDegrees = 57.29577951308232;
constexpr double kVertical = 0.01;       // |dx| at or below this: the line counts as vertical
constexpr double kRangeSlack = 1e-6;     // rounding slack on computed crossings, drawing units
constexpr double kAngleSlack = 1e-9;     // the same on arc angles, radians
constexpr double kFullCircle = 10.0;     // working ends closer than this: a full circle
constexpr double kTangentSlack = 1e-9;   // relative rounding under the root: still a tangent

// fmod keeps the sign of its argument, so negative results are raised by one turn. A tiny negative
// such as -1e-17 then rounds to exactly 2π, which the last test turns into 0 to keep the upper end
// open.
double Wrap(double a)   // into [0, 2π)
{
    a = std::fmod(a, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    if (a >= kTwoPi)
        a = 0;
    return a;
}

double Dist(const XY& a, const XY& b)
{
    return (a - b).Length();
}

XY OnCircle(const XY& c, double r, double a)
{
    return XY(c.x + r * std::cos(a), c.y + r * std::sin(a));
}

// The distance is not limited: a d larger than the gap goes past the target. Coincident points
// give no direction, and the starting point comes back.
XY MoveTowards(const XY& from, const XY& to, double d)
{
    const double len = Dist(from, to);
    if (len <= 0)
        return from;
    return XY(from.x + (to.x - from.x) * d / len, from.y + (to.y - from.y) * d / len);
}

bool Finite(const XY& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The four window edges in the order top, bottom, left, right.
CCadLine EdgeLine(const CRect& r, int edge)
{
    // y grows upwards here, so top is the larger value. The edge numbers are shared with Beyond
    // and kEdgeBit; a new order has to be made in all three.
    switch (edge) {
    case 0: return CCadLine(XY(r.left, r.top), XY(r.right, r.top));
    case 1: return CCadLine(XY(r.left, r.bottom), XY(r.right, r.bottom));
    case 2: return CCadLine(XY(r.left, r.bottom), XY(r.left, r.top));
    default: return CCadLine(XY(r.right, r.bottom), XY(r.right, r.top));
    }
}

const int kEdgeBit[4] = {TRIM_TOP, TRIM_BOTTOM, TRIM_LEFT, TRIM_RIGHT};

} // namespace

// Each new item takes the current seam and tag in its constructor, so these are set before the
// items are made. Copies made by Clone keep the values of their source instead.
int CCadItem::c_seamID = 0;
int CCadItem::c_defTag = 0;
bool CCadText::c_bTrueSize = false;

// ---------------------------------------------------------------------------------------
// CCadItem

CCadItem::CCadItem() : m_nTag(c_defTag), m_nSeam(c_seamID)
{
}

// An item has two pairs of points: From and To are the construction contour, Start and End the
// working one. They begin equal; an offset or a trim then moves them apart.
CCadItem::CCadItem(XY a, XY b)
    : m_ptFrom(a), m_ptTo(b), m_ptStart(a), m_ptEnd(b), m_nTag(c_defTag), m_nSeam(c_seamID)
{
}

CCadItem::CCadItem(XY a, XY b, TOOLCODE tool) : CCadItem(a, b)
{
    m_nTool = tool;
}

// Only stores the offset. The line and arc constructors move the working points themselves, as the
// direction of the move depends on the shape.
CCadItem::CCadItem(XY a, XY b, int offset) : CCadItem(a, b)
{
    m_nOffset = offset;
}

CCadItem::~CCadItem() = default;

// Writes the working points, so the drawing shows the item after offset and trim. The scale is a
// divisor and must not be zero.
void CCadItem::ExportDXF(CDxfOut& out, const QString& layer, double scale) const
{
    out.WriteString(0, QStringLiteral("LINE"));
    out.WriteString(8, layer);
    out.WriteNumber(10, m_ptStart.x / scale);
    out.WriteNumber(20, m_ptStart.y / scale);
    out.WriteNumber(11, m_ptEnd.x / scale);
    out.WriteNumber(21, m_ptEnd.y / scale);
}

double CCadItem::GetAngle() const
{
    return PolarAngle(m_ptEnd - m_ptStart);
}

void CCadItem::Reverse()
{
    std::swap(m_ptStart, m_ptEnd);
}

void CCadItem::Shift(const XY& d)
{
    m_ptFrom += d;
    m_ptTo += d;
    m_ptStart += d;
    m_ptEnd += d;
}

void CCadItem::Rotate(double angle)
{
    m_ptFrom.Rotate(angle);
    m_ptTo.Rotate(angle);
    m_ptStart.Rotate(angle);
    m_ptEnd.Rotate(angle);
}

// The letter names the coordinate that changes sign: 'x' turns (3, 4) into (-3, 4), any other
// letter gives (3, -4).
void CCadItem::Mirror(char axis)
{
    const bool mx = axis == 'x' || axis == 'X';
    for (XY* p : {&m_ptFrom, &m_ptTo, &m_ptStart, &m_ptEnd}) {
        if (mx)
            p->x = -p->x;
        else
            p->y = -p->y;
    }
}

// To measure several items together, reset goes with the first call only. The box then starts
// inside out, and with coordinates within ±999999 the first point sets both corners.
void CCadItem::ScanSize(XY& min, XY& max, bool reset) const
{
    if (reset) {
        min = XY(999999.0, 999999.0);
        max = XY(-999999.0, -999999.0);
    }
    for (const XY& p : {m_ptStart, m_ptEnd}) {
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
    }
}

// The comparisons are strict: a point exactly on the edge is not beyond it.
bool CCadItem::Beyond(int edge, const CRect& r, const XY& p)
{
    switch (edge) {
    case 0: return r.top < p.y;
    case 1: return p.y < r.bottom;
    case 2: return p.x < r.left;
    default: return r.right < p.x;
    }
}

int CCadItem::Trim(const CRect& rect)
{
    // The edges are taken in turn, each working on the ends the earlier ones left. With a window
    // from 0 to 100 both ways, the line (-50, 50) to (150, 50) runs parallel to top and bottom,
    // gets its start moved to (0, 50) by the left edge and its end to (100, 50) by the right one.
    // The result holds both edge bits besides the start and end bits from TrimEdge.
    m_nTrim = 0;
    for (int edge = 0; edge < 4; ++edge) {
        const CCadLine line = EdgeLine(rect, edge);
        if (TrimEdge(line, edge, rect))
            m_nTrim |= kEdgeBit[edge];
    }
    return m_nTrim;
}

bool CCadItem::TrimEdge(const CCadLine& edge, int edgeIndex, const CRect& rect)
{
    // The crossing must lie on this item, but the edge counts as an endless line, also outside the
    // window's corners. Both crossings are computed before any point moves, because they are
    // derived from the points changed below.
    const std::optional<XY> hit = Intersect(edge, false);
    if (!hit)
        return false;
    // The construction point follows its own line; without a crossing of its own it
    // takes the working one.
    const XY hit0 = Intersect0(edge, false).value_or(*hit);
    if (Beyond(edgeIndex, rect, m_ptEnd)) {
        m_ptEnd = *hit;
        m_ptTo = hit0;
        m_nTrim |= TRIM_END;
    } else {
        m_ptStart = *hit;
        m_ptFrom = hit0;
        m_nTrim |= TRIM_START;
    }
    return true;
}

// Looks at the two ends only; an item that passes through the window with both ends outside gives
// outside here, and the callers go on from there.
int CCadItem::InRectBase(const CRect& rect) const
{
    const int n = (rect.Contains(m_ptStart) ? 1 : 0) + (rect.Contains(m_ptEnd) ? 1 : 0);
    return n == 2 ? IN_RECT_INSIDE : n == 1 ? IN_RECT_PARTLY : IN_RECT_OUTSIDE;
}

// Gives back the item's own end, cut to whole units, not the point asked about. The start is tried
// first and wins when both are near. The comparison is strict, so a tolerance of 0 matches
// nothing.
std::optional<QPoint> CCadItem::SnappedTo(const QPoint& point, const QSize& tol) const
{
    for (const XY& p : {m_ptStart, m_ptEnd}) {
        const QPoint q(int(p.x), int(p.y));
        if (std::abs(q.x() - point.x()) < tol.width() && std::abs(q.y() - point.y()) < tol.height())
            return q;
    }
    return std::nullopt;
}

// The result keeps the bits of 0xF000 and the caller gets the whole number in word: a seam of
// 0x2005 gives 0x2000 and 0x2005.
int CCadItem::GetSeamID(int& word) const
{
    word = m_nSeam;
    return word & 0xF000;
}

// ---------------------------------------------------------------------------------------
// CCadLine

CCadLine::CCadLine(XY a, XY b, int offset) : CCadItem(a, b, offset)
{
    // A positive offset moves the working line to the left of its direction. From (0, 0) to (100,
    // 0) with offset 5 the side vector is (0, 5), so the working line runs from (0, 5) to (100, 5)
    // while the construction points stay on y = 0.
    if (offset != 0) {
        const double phi = PolarAngle(b - a);
        const XY side(-std::sin(phi) * offset, std::cos(phi) * offset);
        m_ptStart = a + side;
        m_ptEnd = b + side;
    }
}

void CCadLine::Draw(CDrawSurface& dc) const
{
    dc.MoveTo(DrawCoord(m_ptStart.x), DrawCoord(m_ptStart.y));
    dc.LineTo(DrawCoord(m_ptEnd.x), DrawCoord(m_ptEnd.y));
}

// Cut to whole units, which also decides in Trim when a line is used up.
long CCadLine::GetLength() const
{
    return long(Dist(m_ptStart, m_ptEnd));
}

// Moves the point along the line and returns the distance left over for the next item. On (0, 0)
// to (100, 0), a point at (80, 0) sent 50 further would reach (130, 0); it stops at (100, 0) and
// 30 is returned. While the point stays on the line the result is 0.
long CCadLine::Traverse(XY& point, long distance) const
{
    const double phi = GetAngle();
    const XY q(point.x + distance * std::cos(phi), point.y + distance * std::sin(phi));
    if (PointOnItem(q)) {
        point = q;
        return 0;
    }
    point = m_ptEnd;
    return long(Dist(q, m_ptEnd));
}

// A positive d shortens the line at its start, a negative one at its end, with the construction
// pair moved by the same distance. When d reaches the whole-unit length the line shrinks to a
// single point and false is returned: a line of 10.7 is used up by a d of 10.
bool CCadLine::Trim(double d)
{
    if (d == 0)
        return true;
    if (std::abs(d) >= GetLength()) {
        if (d >= 0) {
            m_ptStart = m_ptEnd;
            m_ptFrom = m_ptTo;
        } else {
            m_ptEnd = m_ptStart;
            m_ptTo = m_ptFrom;
        }
        return false;
    }
    if (d > 0) {
        m_ptStart = MoveTowards(m_ptStart, m_ptEnd, d);
        m_ptFrom = MoveTowards(m_ptFrom, m_ptTo, d);
    } else {
        m_ptEnd = MoveTowards(m_ptEnd, m_ptStart, -d);
        m_ptTo = MoveTowards(m_ptTo, m_ptFrom, -d);
    }
    return true;
}

// Both lines count as endless; callers that need a crossing within an item test it with
// PointOnItem.
std::optional<XY> CCadLine::LineCrossing(const XY& a1, const XY& a2, const XY& b1, const XY& b2)
{
    const XY da = a2 - a1, db = b2 - b1;
    // Parallel (or degenerate) lines have no crossing; the slopes below would divide by 0.
    const double cross = da.x * db.y - da.y * db.x;
    // The cross product is both lengths times the sine of the angle between them, so this limits
    // the sine whatever the lengths are. A line of no length is caught too, as 0 <= 0.
    if (std::abs(cross) <= 1e-9 * da.Length() * db.Length())
        return std::nullopt;
    // A nearly vertical line has no usable slope, so its x is taken as the crossing's x and the
    // other line gives the y. With two ordinary slopes, (0, 0)-(10, 10) and (0, 10)-(10, 0) have
    // slopes 1 and -1, giving x = -10 / -2 = 5 and y = 5.
    const bool va = std::abs(da.x) <= kVertical, vb = std::abs(db.x) <= kVertical;
    XY p;
    if (!va && !vb) {
        const double ma = da.y / da.x, mb = db.y / db.x;
        p.x = (a1.y + (b1.x * mb - a1.x * ma) - b1.y) / (mb - ma);
        p.y = a1.y + (p.x - a1.x) * ma;
    } else if (va && !vb) {
        p.x = a2.x;
        p.y = b1.y + (p.x - b1.x) * (db.y / db.x);
    } else if (!va && vb) {
        p.x = b2.x;
        p.y = a1.y + (p.x - a1.x) * (da.y / da.x);
    } else {
        // Both nearly vertical but not parallel: solve in parametric form.
        const double t = ((b1.x - a1.x) * db.y - (b1.y - a1.y) * db.x) / cross;
        p = XY(a1.x + t * da.x, a1.y + t * da.y);
    }
    if (!Finite(p))
        return std::nullopt;
    return p;
}

// Only a line is accepted as the other item. Without infinite the crossing must lie on this line,
// but the other one is never limited to its own length.
std::optional<XY> CCadLine::Intersect(const CCadItem& other, bool infinite) const
{
    const CCadLine* line = dynamic_cast<const CCadLine*>(&other);
    if (!line)
        return std::nullopt;
    const std::optional<XY> p = LineCrossing(m_ptStart, m_ptEnd, line->m_ptStart, line->m_ptEnd);
    if (!p || (!infinite && !PointOnItem(*p)))
        return std::nullopt;
    return p;
}

// The crossing of the construction line with the other item's working line. The construction line
// is always endless here, since after an offset it can end before the place where the working line
// is cut.
std::optional<XY> CCadLine::Intersect0(const CCadItem& other, bool) const
{
    const CCadLine* line = dynamic_cast<const CCadLine*>(&other);
    if (!line)
        return std::nullopt;
    return LineCrossing(m_ptFrom, m_ptTo, line->m_ptStart, line->m_ptEnd);
}

// Within the x range of the line the distance is measured straight up or down, not at right
// angles: for (0, 0) to (100, 0) the point (50, 9) is on the line and (50, 10) is not.
bool CCadLine::PointOnItem(const XY& p) const
{
    const double x0 = std::min(m_ptStart.x, m_ptEnd.x), x1 = std::max(m_ptStart.x, m_ptEnd.x);
    if (p.x < x0 - kRangeSlack || p.x > x1 + kRangeSlack)
        return false;
    const double dx = m_ptEnd.x - m_ptStart.x;
    if (std::abs(dx) > kVertical) {
        const double yAt = m_ptStart.y + (p.x - m_ptStart.x) * (m_ptEnd.y - m_ptStart.y) / dx;
        return std::abs(p.y - yAt) < 10;
    }
    const double y0 = std::min(m_ptStart.y, m_ptEnd.y), y1 = std::max(m_ptStart.y, m_ptEnd.y);
    return std::abs(m_ptStart.x - p.x) < 10 && p.y >= y0 - kRangeSlack && p.y <= y1 + kRangeSlack;
}

int CCadLine::InRect(const CRect& rect) const
{
    const int base = InRectBase(rect);
    if (base != IN_RECT_OUTSIDE)
        return base;
    const XY& a = m_ptStart;
    const XY& b = m_ptEnd;
    // Both ends past the same side cannot reach the window. Values equal to left or bottom count
    // as outside, those equal to right or top as inside, so windows laid side by side do not both
    // claim a line on their common edge.
    if ((a.x <= rect.left && b.x <= rect.left) || (a.x > rect.right && b.x > rect.right)
        || (a.y <= rect.bottom && b.y <= rect.bottom) || (a.y > rect.top && b.y > rect.top))
        return IN_RECT_OUTSIDE;
    // The ends are outside on different sides, so the line either passes through or misses a
    // corner. It passes only if a crossing lies on the line and also between the corners of that
    // edge.
    for (int edge = 0; edge < 4; ++edge) {
        const CCadLine line = EdgeLine(rect, edge);
        const std::optional<XY> hit = Intersect(line, false);
        if (hit && line.PointOnItem(*hit))
            return IN_RECT_PARTLY;
    }
    return IN_RECT_OUTSIDE;
}

std::unique_ptr<CCadItem> CCadLine::Clone() const
{
    return std::make_unique<CCadLine>(*this);
}

// ---------------------------------------------------------------------------------------
// CCadCentred: the centre goes with the item's points

void CCadCentred::Shift(const XY& d)
{
    CCadItem::Shift(d);
    m_ptCenter += d;
}

void CCadCentred::Rotate(double angle)
{
    CCadItem::Rotate(angle);
    m_ptCenter.Rotate(angle);
}

// An arc takes its direction of travel from its points, so mirroring them and the centre also
// turns counterclockwise into clockwise without a further step.
void CCadCentred::Mirror(char axis)
{
    CCadItem::Mirror(axis);
    if (axis == 'x' || axis == 'X')
        m_ptCenter.x = -m_ptCenter.x;
    else
        m_ptCenter.y = -m_ptCenter.y;
}

// ---------------------------------------------------------------------------------------
// CCadArc

CCadArc::CCadArc(XY centre, XY start, XY end) : CCadCentred(centre, start, end)
{
}

CCadArc::CCadArc(XY centre, XY start, XY end, int offset) : CCadCentred(centre, start, end, offset)
{
    // As with lines, positive is to the left: a counterclockwise arc shrinks and a clockwise one
    // grows. Centre (0, 0), start (100, 0), end (0, 100) and offset 10 give a working arc from
    // (90, 0) to (0, 90). The sweep is read before the ends move, since it is computed from them.
    if (offset != 0 && GetRadius() != 0) {
        const double a1 = PolarAngle(start - centre), a2 = PolarAngle(end - centre);
        const double f = GetSweep() < 0 ? offset : -offset;
        m_ptStart = XY(start.x + f * std::cos(a1), start.y + f * std::sin(a1));
        m_ptEnd = XY(end.x + f * std::cos(a2), end.y + f * std::sin(a2));
    }
}

// The working radius, measured at the start. The construction circle has its own radius, the
// distance from m_ptFrom to the centre.
double CCadArc::GetRadius() const
{
    return Dist(m_ptStart, m_ptCenter);
}

bool CCadArc::IsFullCircle() const
{
    return Dist(m_ptStart, m_ptEnd) < kFullCircle;
}

// The signed angle from start to end, positive for counterclockwise, brought within half a turn
// either way: 10° - 350° = -340° becomes 20°. An arc over more than half a turn therefore cannot
// be held by its two ends and must be split. Near exactly half a turn, rounding can decide the
// sign.
double CCadArc::ShortSweep() const
{
    double s = PolarAngle(m_ptEnd - m_ptCenter) - PolarAngle(m_ptStart - m_ptCenter);
    if (s < -M_PI)
        s += kTwoPi;
    else if (s > M_PI)
        s -= kTwoPi;
    return s;
}

// A full circle always counts as counterclockwise, since its ends cannot tell a direction.
double CCadArc::GetSweep() const
{
    return IsFullCircle() ? kTwoPi : ShortSweep();
}

// The angle from the start measured in the direction of travel, from 0 up to but not including 2π.
// It orders points along the arc for both directions.
double CCadArc::DistanceAlong(double angle) const
{
    const double a0 = PolarAngle(m_ptStart - m_ptCenter);
    return GetSweep() >= 0 ? Wrap(angle - a0) : Wrap(a0 - angle);
}

bool CCadArc::AngleOnArc(double angle) const
{
    if (IsFullCircle())
        return true;
    const double s = std::abs(ShortSweep());
    const double along = DistanceAlong(angle);
    // The second test is for a point at the start that rounding put just before it; its distance
    // along then comes out near a whole turn instead of 0.
    return along <= s + kAngleSlack || along >= kTwoPi - kAngleSlack;
}

// The direction of travel at the end: the radius there turned by 90° towards the travel. An end
// angle of 0 is replaced by start plus sweep, so the value follows on from the start. The result
// is not brought back into one turn.
double CCadArc::GetAngle() const
{
    double a = PolarAngle(m_ptEnd - m_ptCenter);
    const double s = GetSweep();
    if (a == 0)
        a = PolarAngle(m_ptStart - m_ptCenter) + s;
    return s > 0 ? a + M_PI / 2 : a - M_PI / 2;
}

long CCadArc::GetLength() const
{
    if (IsFullCircle())
        return long(GetRadius() * kTwoPi);
    return long(GetRadius() * std::abs(ShortSweep()));
}

void CCadArc::Draw(CDrawSurface& dc) const
{
    const int r = DrawCoord(GetRadius());
    if (r == 0)
        return;
    const int cx = DrawCoord(m_ptCenter.x), cy = DrawCoord(m_ptCenter.y);
    QPoint a(DrawCoord(m_ptStart.x), DrawCoord(m_ptStart.y)), b(DrawCoord(m_ptEnd.x), DrawCoord(m_ptEnd.y));
    // The ends are handed over in counterclockwise order, so a clockwise arc gives its end first.
    // A full circle gives its start twice, as its two ends may be a few units apart.
    if (IsFullCircle())
        b = a;
    else if (GetSweep() < 0)
        std::swap(a, b);
    dc.Arc(cx - r, cy + r, cx + r, cy - r, a.x(), a.y(), b.x(), b.y());
}

void CCadArc::ExportDXF(CDxfOut& out, const QString& layer, double scale) const
{
    const double r = GetRadius();
    if (IsFullCircle()) {
        out.WriteString(0, QStringLiteral("CIRCLE"));
        out.WriteString(8, layer);
        out.WriteNumber(10, m_ptCenter.x / scale);
        out.WriteNumber(20, m_ptCenter.y / scale);
        out.WriteNumber(40, r / scale);
        return;
    }
    // The angles of the working ends: the arc that is cut, also after a trim.
    double a = PolarAngle(m_ptStart - m_ptCenter) * kDegrees;
    double b = PolarAngle(m_ptEnd - m_ptCenter) * kDegrees;
    // A DXF arc runs counterclockwise from its first angle to its second. A clockwise arc from 90°
    // to 0° is therefore written as 0 to 90.
    if (ShortSweep() < 0)
        std::swap(a, b);
    out.WriteString(0, QStringLiteral("ARC"));
    out.WriteString(8, layer);
    out.WriteNumber(10, m_ptCenter.x / scale);
    out.WriteNumber(20, m_ptCenter.y / scale);
    out.WriteNumber(40, r / scale);
    out.WriteNumber(50, a);
    out.WriteNumber(51, b);
}

void CCadArc::ScanSize(XY& min, XY& max, bool reset) const
{
    // The ends alone miss the places where the arc bulges furthest, which lie at the quarter
    // angles passed on the way. For radius 100 around (0, 0) from 45° to 135° the ends give y =
    // 70.7; 90° lies between them and adds (0, 100).
    CCadItem::ScanSize(min, max, reset);
    const double r = GetRadius();
    const double a = PolarAngle(m_ptStart - m_ptCenter);
    const double s = GetSweep();
    const double e = a + s;
    const double q = M_PI / 2;
    auto add = [&](long k) {
        // Exact axis points for the quarter angles.
        const int m = int(((k % 4) + 4) % 4);
        const XY p = m == 0 ? XY(m_ptCenter.x + r, m_ptCenter.y)
                   : m == 1 ? XY(m_ptCenter.x, m_ptCenter.y + r)
                   : m == 2 ? XY(m_ptCenter.x - r, m_ptCenter.y)
                            : XY(m_ptCenter.x, m_ptCenter.y - r);
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
    };
    // Starts at the first quarter angle strictly past the start and stops before the end, since
    // the ends themselves are already in the box. The other branch does the same downwards.
    if (s >= 0) {
        for (long k = long(std::floor(a / q)) + 1; k * q < e; ++k)
            add(k);
    } else {
        for (long k = long(std::ceil(a / q)) - 1; k * q > e; --k)
            add(k);
    }
}

long CCadArc::Traverse(XY& point, long distance) const
{
    const double r = GetRadius();
    // An arc of no radius has no length, so the whole distance is passed on; this also keeps the
    // division below from dividing by 0.
    if (r <= 0) {
        point = m_ptEnd;
        return distance;
    }
    const bool ccw = GetSweep() >= 0;
    const double ap = PolarAngle(point - m_ptCenter);
    double g;
    if (IsFullCircle()) {
        // The whole turn from the start.
        const double as = PolarAngle(m_ptStart - m_ptCenter);
        g = ccw ? Wrap(as - ap) : Wrap(ap - as);
        // At the start of a full circle nothing seems to be left; it means the whole turn is still
        // ahead.
        if (g < 1e-12)
            g = kTwoPi;
    } else {
        const double ae = PolarAngle(m_ptEnd - m_ptCenter);
        g = ccw ? Wrap(ae - ap) : Wrap(ap - ae);
    }
    const double step = distance / r;
    // With radius 100 and a quarter turn left, a distance of 200 is 2 radians against 1.57: the
    // point stops at the end and 200 - 157.08, cut to 42, is returned.
    if (step > g) {
        point = m_ptEnd;
        return long(distance - r * g);
    }
    // The new point is set at the radius cut to whole units, so it can lie up to a unit inside the
    // arc. A further step along the arc reads only its angle.
    const double rt = double(long(r));
    point = OnCircle(m_ptCenter, rt, ccw ? ap + step : ap - step);
    return 0;
}

bool CCadArc::Trim(double d)
{
    if (d == 0)
        return true;
    // A full circle cannot lose a piece: what is left would be more than half a turn.
    if (IsFullCircle() || std::abs(d) >= GetLength())
        return false;
    // Positive d moves the start forwards, negative d the end backwards, in the direction of
    // travel: on a counterclockwise arc of radius 100, d = -50 turns the end back by 0.5 radians.
    // Both radii are read first, because they are measured from points that change below.
    const double sigma = ShortSweep() > 0 ? 1.0 : -1.0;
    const double r = GetRadius();
    const double r0 = Dist(m_ptFrom, m_ptCenter);
    XY& work = d > 0 ? m_ptStart : m_ptEnd;
    XY& cons = d > 0 ? m_ptFrom : m_ptTo;
    const double aw = PolarAngle(work - m_ptCenter) + sigma * d / r;
    work = OnCircle(m_ptCenter, r, aw);
    if (r0 > 0) {
        // The construction point moves by the same length on its own circle, so by another angle
        // when the radii differ.
        const double ac = PolarAngle(cons - m_ptCenter) + sigma * d / r0;
        cons = OnCircle(m_ptCenter, r0, ac);
    }
    return true;
}

// Puts the crossings of a circle with an endless line into roots, which must have room for two,
// and returns their number. For radius 5 around (0, 0) and the line y = 3, the value under the
// root is 25 - 9 = 16, which gives (4, 3) and (-4, 3).
int CCadArc::CircleLineRoots(const XY& c, double r, const XY& p1, const XY& p2, XY roots[2])
{
    const double dx = p2.x - p1.x;
    if (std::abs(dx) > kVertical) {
        const double m = (p2.y - p1.y) / dx;
        const double o = (p1.y - c.y) - m * (p1.x - c.x);
        const double q = 1 + m * m;
        const double under = r * r * q - o * o;
        // Written as a negated comparison so that a value that is not a number also gives no
        // crossing. A slightly negative value within the slack is raised to 0 and counts as one
        // touching point.
        if (!(under >= -kTangentSlack * r * r * q))
            return 0;
        const double w = std::sqrt(std::max(under, 0.0));
        roots[0] = XY((w - m * o) / q + c.x, (o + m * w) / q + c.y);
        if (w == 0)
            return Finite(roots[0]) ? 1 : 0;
        roots[1] = XY((-w - m * o) / q + c.x, (o - m * w) / q + c.y);
        return Finite(roots[0]) && Finite(roots[1]) ? 2 : 0;
    }
    // A nearly vertical line is taken as exactly vertical at the x of its second point; the upper
    // crossing comes first.
    const double x = p2.x;
    const double under = r * r - (x - c.x) * (x - c.x);
    if (!(under >= -kTangentSlack * r * r))
        return 0;
    const double h = std::sqrt(std::max(under, 0.0));
    roots[0] = XY(x, c.y + h);
    if (h == 0)
        return 1;
    roots[1] = XY(x, c.y - h);
    return 2;
}

// Keeps the crossings that lie on the arc and puts them in the order of travel, so hits[0] is met
// first from the start. TrimEdge relies on that order.
int CCadArc::ArcCrossings(const CCadLine& line, XY hits[2]) const
{
    XY roots[2];
    const int n = CircleLineRoots(m_ptCenter, GetRadius(), line.m_ptStart, line.m_ptEnd, roots);
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (AngleOnArc(PolarAngle(roots[i] - m_ptCenter)))
            hits[k++] = roots[i];
    if (k == 2 && DistanceAlong(PolarAngle(hits[1] - m_ptCenter)) < DistanceAlong(PolarAngle(hits[0] - m_ptCenter)))
        std::swap(hits[0], hits[1]);
    return k;
}

// Finds where the line meets the construction circle, taking the crossing nearer to the given
// point. When the line misses that circle, the given point itself is returned.
XY CCadArc::ConstructionPoint(const CCadLine& line, const XY& near) const
{
    XY roots[2];
    const int n = CircleLineRoots(m_ptCenter, Dist(m_ptFrom, m_ptCenter), line.m_ptStart, line.m_ptEnd, roots);
    if (n == 0)
        return near;
    if (n == 2 && Dist(roots[1], near) < Dist(roots[0], near))
        return roots[1];
    return roots[0];
}

std::optional<XY> CCadArc::Intersect(const CCadItem& other, bool infinite) const
{
    const CCadLine* line = dynamic_cast<const CCadLine*>(&other);
    if (!line)
        return std::nullopt;
    XY roots[2];
    const int n = CircleLineRoots(m_ptCenter, GetRadius(), line->m_ptStart, line->m_ptEnd, roots);
    std::optional<XY> best;
    for (int i = 0; i < n; ++i) {
        if (!infinite && !AngleOnArc(PolarAngle(roots[i] - m_ptCenter)))
            continue;
        // Of two crossings, the one nearer the start in a straight line wins, not the first one
        // along the arc.
        if (!best || Dist(roots[i], m_ptStart) < Dist(*best, m_ptStart))
            best = roots[i];
    }
    return best;
}

std::optional<XY> CCadArc::Intersect0(const CCadItem& other, bool infinite) const
{
    const CCadLine* line = dynamic_cast<const CCadLine*>(&other);
    if (!line)
        return std::nullopt;
    XY roots[2];
    const int n = CircleLineRoots(m_ptCenter, Dist(m_ptFrom, m_ptCenter), line->m_ptStart, line->m_ptEnd, roots);
    if (n == 0)
        return std::nullopt;
    // The root that belongs to the working crossing, else the one nearer the construction start.
    const XY near = Intersect(other, infinite).value_or(m_ptFrom);
    if (n == 2 && Dist(roots[1], near) < Dist(roots[0], near))
        return roots[1];
    return roots[0];
}

// True means that the arc meets the edge line, even when neither end is moved, so Trim sets the
// edge's bit in that case too.
bool CCadArc::TrimEdge(const CCadLine& edge, int edgeIndex, const CRect& rect)
{
    XY hits[2];
    const int n = ArcCrossings(edge, hits);
    if (n == 0)
        return false;
    const bool startOut = Beyond(edgeIndex, rect, m_ptStart);
    const bool endOut = Beyond(edgeIndex, rect, m_ptEnd);
    if (startOut && !endOut) {
        m_ptFrom = ConstructionPoint(edge, hits[0]);
        m_ptStart = hits[0];
        m_nTrim |= TRIM_START;
    } else if (endOut && !startOut) {
        m_ptTo = ConstructionPoint(edge, hits[n - 1]);
        m_ptEnd = hits[n - 1];
        m_nTrim |= TRIM_END;
    } else if (startOut && endOut && n == 2) {
        // Both ends are out and the middle stays. With a bottom edge at y = 50, radius 100 around
        // (0, 0) and an arc from 10° to 170°, the crossings at 30° and 150° become the new ends.
        const XY first = hits[0], last = hits[1];
        m_ptFrom = ConstructionPoint(edge, first);
        m_ptTo = ConstructionPoint(edge, last);
        m_ptStart = first;
        m_ptEnd = last;
        m_nTrim |= TRIM_START | TRIM_END;
    }
    // Both ends inside with the arc bulging over the edge: one item cannot hold two
    // pieces, so the arc stays whole at this edge.
    return true;
}

// Returns the parts inside the window as new items owned by the caller and leaves this arc
// unchanged; no part inside gives an empty list. Positions along the arc are angles from the start
// in the direction of travel. Unlike Trim, it can return several separate parts.
std::vector<std::unique_ptr<CCadItem>> CCadArc::PiecesIn(const CRect& rect) const
{
    std::vector<std::unique_ptr<CCadItem>> pieces;
    const double r = GetRadius();
    if (!(r > 0) || !Finite(m_ptCenter))
        return pieces;
    const bool full = IsFullCircle();
    const double sweep = full ? kTwoPi : ShortSweep();
    const double sigma = sweep >= 0 ? 1.0 : -1.0;
    const double total = std::abs(sweep);
    const double a0 = PolarAngle(m_ptStart - m_ptCenter);
    const double r0 = Dist(m_ptFrom, m_ptCenter);
    constexpr double kSlack = 1e-9;   // radians
    auto at = [&](double t) { return OnCircle(m_ptCenter, r, a0 + sigma * t); };

    // Where the circle crosses the window's edge lines, as distances along the arc.
    std::vector<double> cuts{0.0, total};
    for (int edge = 0; edge < 4; ++edge) {
        const CCadLine line = EdgeLine(rect, edge);
        XY roots[2];
        const int n = CircleLineRoots(m_ptCenter, r, line.m_ptStart, line.m_ptEnd, roots);
        for (int i = 0; i < n; ++i) {
            // Multiplying by sigma makes the position grow in the direction of travel for
            // clockwise arcs as well. Crossings at the very ends are left out, since 0 and total
            // are already in the list.
            const double t = Wrap(sigma * (PolarAngle(roots[i] - m_ptCenter) - a0));
            if (t > kSlack && t < total - kSlack)
                cuts.push_back(t);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    auto inside = [&](const XY& p) {
        return p.x >= rect.left - kRangeSlack && p.x <= rect.right + kRangeSlack && p.y >= rect.bottom - kRangeSlack
               && p.y <= rect.top + kRangeSlack;
    };
    struct KSpan {
        double from, to;
    };
    std::vector<KSpan> spans;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i], b = cuts[i + 1];
        // Between two neighbouring cuts the arc crosses no edge line, so its middle tells whether
        // the whole stretch is inside.
        if (b - a <= kSlack || !inside(at((a + b) / 2)))
            continue;
        // Stretches that meet at a cut are joined, so an arc that only touches an edge from inside
        // is not divided there.
        if (!spans.empty() && spans.back().to >= a - kSlack)
            spans.back().to = b;
        else
            spans.push_back(KSpan{a, b});
    }
    // A circle whose start lies inside: the parts before and after the start are one.
    if (full && spans.size() >= 2 && spans.front().from <= kSlack && spans.back().to >= total - kSlack) {
        // The joined part gets a negative beginning: stretches 0 to 1 and 5 to 6.283 become -1.283
        // to 1. at() takes negative positions as they are.
        spans.front().from = spans.back().from - total;
        spans.pop_back();
    }
    // A part of no length only touches the window.
    spans.erase(std::remove_if(spans.begin(), spans.end(), [&](const KSpan& k) { return r * (k.to - k.from) < 0.01; }),
                spans.end());
    // The whole arc is inside: a copy keeps the exact ends and leaves a full circle in one piece,
    // with the trim flags of earlier cuts cleared.
    if (spans.size() == 1 && spans[0].from <= kSlack && spans[0].to >= total - kSlack) {
        pieces.push_back(Clone());
        pieces.back()->m_nTrim = 0;
        return pieces;
    }

    // The construction point of a cut end: where the construction circle meets the edge the
    // working end lies on (the true contour's crossing); elsewhere the same angle on it.
    auto construction = [&](const XY& work, bool cut) {
        if (!(r0 > 0))
            return work;
        if (cut) {
            for (int edge = 0; edge < 4; ++edge) {
                const CCadLine line = EdgeLine(rect, edge);
                // Edges 0 and 1 are horizontal, so the y decides; for the other two it is the x.
                const bool on = edge < 2 ? std::abs(work.y - line.m_ptStart.y) < 1e-6 : std::abs(work.x - line.m_ptStart.x) < 1e-6;
                if (on)
                    return ConstructionPoint(line, OnCircle(m_ptCenter, r0, PolarAngle(work - m_ptCenter)));
            }
        }
        return OnCircle(m_ptCenter, r0, PolarAngle(work - m_ptCenter));
    };
    for (const KSpan& span : spans) {
        // A full circle that gets here was not wholly inside, so both ends of its stretch are cuts
        // even when one falls on its start.
        const bool cutStart = full || span.from > kSlack;
        const bool cutEnd = full || span.to < total - kSlack;
        // Each piece stays a little under half a turn, so its two ends give the right sweep again.
        // A stretch of exactly half a turn, 3.1416 / 3.1316, is rounded up to two pieces of 90°.
        const int n = std::max(1, int(std::ceil((span.to - span.from) / (M_PI - 0.01))));
        for (int k = 0; k < n; ++k) {
            const double t1 = span.from + (span.to - span.from) * k / n;
            // The same formula gives the next piece's beginning, so neighbouring pieces share
            // their point.
            const double t2 = span.from + (span.to - span.from) * (k + 1) / n;
            const XY a = at(t1), b = at(t2);
            const XY ca = construction(a, k == 0 && cutStart), cb = construction(b, k == n - 1 && cutEnd);
            std::unique_ptr<CCadItem> piece;
            if (Dist(a, b) < kFullCircle) {
                piece = std::make_unique<CCadLine>(a, b);   // too short to be told from a circle
            } else {
                // The copy brings the centre along; the ends are then replaced.
                auto arc = std::make_unique<CCadArc>(*this);
                arc->m_ptStart = a;
                arc->m_ptEnd = b;
                piece = std::move(arc);
            }
            piece->m_ptFrom = ca;
            piece->m_ptTo = cb;
            // A line made here took the class-wide tag and seam in its constructor, so the values
            // of this arc are put over them.
            piece->m_nOffset = m_nOffset;
            piece->m_nTool = m_nTool;
            piece->m_nTag = m_nTag;
            piece->m_nSeam = m_nSeam;
            // Only the outer ends of a stretch can be cuts; the joints between its pieces carry no
            // flag. The edge bits of Trim are not set here.
            piece->m_nTrim = (k == 0 && cutStart ? TRIM_START : 0) | (k == n - 1 && cutEnd ? TRIM_END : 0);
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

int CCadArc::InRect(const CRect& rect) const
{
    XY mn, mx;
    ScanSize(mn, mx, true);
    if (mn.x > rect.left && mx.x <= rect.right && mn.y > rect.bottom && mx.y <= rect.top)
        return IN_RECT_INSIDE;
    // The bounding box settles the clear cases, with the same rule at the borders as for lines.
    // Only a box that overlaps the window in part needs the crossings below.
    if (rect.left >= mx.x || mn.x > rect.right || mx.y <= rect.bottom || mn.y > rect.top)
        return IN_RECT_OUTSIDE;
    static const int order[4] = {0, 1, 3, 2};   // top, bottom, right, left
    for (int edge : order) {
        const CCadLine line = EdgeLine(rect, edge);
        XY hits[2];
        const int n = ArcCrossings(line, hits);
        for (int i = 0; i < n; ++i)
            if (line.PointOnItem(hits[i]))
                return IN_RECT_PARTLY;
    }
    // The box can overlap while the arc itself passes by a corner, or runs around a window that
    // lies within its bend.
    return IN_RECT_OUTSIDE;
}

std::unique_ptr<CCadItem> CCadArc::Clone() const
{
    return std::make_unique<CCadArc>(*this);
}

bool CCadArc::PointOnItem(const XY& p) const
{
    // The radius may differ by less than 0.05 units, far closer than the 10 units a line allows.
    if (std::abs(Dist(p, m_ptCenter) - GetRadius()) >= 0.05)
        return false;
    return AngleOnArc(PolarAngle(p - m_ptCenter));
}

// ---------------------------------------------------------------------------------------
// CCadCircle

CCadCircle::CCadCircle(XY centre, long radius) : CCadCentred(centre, centre, centre), m_nRadius(radius)
{
}

void CCadCircle::Draw(CDrawSurface& dc) const
{
    const int cx = DrawCoord(m_ptCenter.x), cy = DrawCoord(m_ptCenter.y), r = DrawCoord(double(m_nRadius));
    // The constructor puts both ends at the centre, so the surface gets the same point twice.
    const int sx = DrawCoord(m_ptStart.x), sy = DrawCoord(m_ptStart.y);
    dc.Arc(cx - r, cy - r, cx + r + 1, cy + r + 1, sx, sy, sx, sy);
}

void CCadCircle::ExportDXF(CDxfOut& out, const QString& layer, double scale) const
{
    out.WriteString(0, QStringLiteral("CIRCLE"));
    out.WriteString(8, layer);
    out.WriteNumber(10, m_ptCenter.x / scale);
    out.WriteNumber(20, m_ptCenter.y / scale);
    out.WriteNumber(40, double(m_nRadius) / scale);
}

long CCadCircle::GetLength() const
{
    return long(double(m_nRadius) * kTwoPi);
}

// The base version is not called: the ends lie at the centre and would add nothing to this box.
void CCadCircle::ScanSize(XY& min, XY& max, bool reset) const
{
    if (reset) {
        min = XY(999999.0, 999999.0);
        max = XY(-999999.0, -999999.0);
    }
    const double r = double(m_nRadius);
    min.x = std::min(min.x, m_ptCenter.x - r);
    min.y = std::min(min.y, m_ptCenter.y - r);
    max.x = std::max(max.x, m_ptCenter.x + r);
    max.y = std::max(max.y, m_ptCenter.y + r);
}

// Has only two answers: a circle that crosses an edge counts as outside, not as partly inside.
int CCadCircle::InRect(const CRect& rect) const
{
    const double r = double(m_nRadius);
    if (m_ptCenter.x - r > rect.left && m_ptCenter.x + r <= rect.right && m_ptCenter.y - r > rect.bottom
        && m_ptCenter.y + r <= rect.top)
        return IN_RECT_INSIDE;
    return IN_RECT_OUTSIDE;
}

std::unique_ptr<CCadItem> CCadCircle::Clone() const
{
    return std::make_unique<CCadCircle>(*this);
}

bool CCadCircle::PointOnItem(const XY& p) const
{
    return std::abs(Dist(p, m_ptCenter) - double(m_nRadius)) < 0.05;
}

// ---------------------------------------------------------------------------------------
// CCadText

CCadText::CCadText(XY anchor, int height, const QString& text, double angle)
    : CCadItem(anchor, anchor), m_sText(text.trimmed().toUpper()), m_nHeight(height * 10), m_dAngle(angle)
{
}

void CCadText::Draw(CDrawSurface& dc) const
{
    const int x = DrawCoord(m_ptStart.x), y = DrawCoord(m_ptStart.y);
    if (c_bTrueSize) {
        CCharGen& gen = GetCharGen();
        // Angle and height are set for every text, as the generator is used for all of them.
        // m_nHeight is held at ten times the height given to the constructor, hence the division.
        gen.SetAngle(m_dAngle);
        gen.SetHeight(m_nHeight / 10);
        gen.DrawText(dc, x, y, m_sText);
        return;
    }
    // A fixed size in device units is converted to drawing units, so this text keeps its size on
    // the surface whatever the scale.
    const QSize size = dc.DeviceToLogical(QSize(12, 10));
    KFont font;
    font.family = QStringLiteral("Arial");
    font.height = size.width();
    font.width = size.height();
    // The factor is -1800 / π: radians become tenths of a degree with the sign turned, so a
    // quarter turn gives about -900.
    font.escapement = int(m_dAngle * -572.9577951308232);
    font.weight = 400;
    dc.Text(x - int(std::sin(m_dAngle) * font.height), y + int(std::cos(m_dAngle) * font.width), m_sText, font);
}

void CCadText::ExportDXF(CDxfOut& out, const QString& layer, double scale) const
{
    out.WriteString(0, QStringLiteral("TEXT"));
    out.WriteString(8, layer);
    out.WriteNumber(10, m_ptStart.x / scale);
    out.WriteNumber(20, m_ptStart.y / scale);
    out.WriteNumber(40, m_nHeight / scale);
    out.WriteNumber(50, m_dAngle * kDegrees);
    out.WriteString(1, m_sText);
}

long CCadText::GetLength() const
{
    // An estimate from the number of characters, in whole numbers. Multiplying before dividing
    // keeps the fraction: 5 characters of stored height 70 give 5 * 70 * 8 / 7 = 400.
    return long(m_sText.size()) * m_nHeight * 8 / 7;
}

void CCadText::Rotate(double angle)
{
    CCadItem::Rotate(angle);
    m_dAngle += angle;
    // Takes off one turn at most, which is enough while both the old angle and the added one are
    // below a full turn.
    if (m_dAngle >= kTwoPi)
        m_dAngle -= kTwoPi;
}

void CCadText::Mirror(char axis)
{
    CCadItem::Mirror(axis);
    // Mirrors the direction of the writing: with 'x' 30° becomes 150°, otherwise 330°. The letters
    // themselves are not mirrored.
    if (axis == 'x' || axis == 'X')
        m_dAngle = M_PI - m_dAngle;
    else
        m_dAngle = kTwoPi - m_dAngle;
}

std::unique_ptr<CCadItem> CCadText::Clone() const
{
    return std::make_unique<CCadText>(*this);
}

// ---------------------------------------------------------------------------------------

QVector<XY> SplitArc(const XY& centre, const XY& start, double sweep)
{
    // The list begins with the start, and each further point ends one piece. A sweep that is not
    // finite gives the start alone, as no number of pieces could be worked out from it.
    QVector<XY> points{start};
    if (!std::isfinite(sweep))
        return points;
    // Each piece stays under half a turn, so an arc built from two neighbouring points keeps its
    // direction. A full turn, 6.283 / 3.1316 = 2.006, gives three pieces of 120° and four points;
    // a sweep of 0 still gives one piece.
    const int n = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI - 0.01))));
    const XY v = start - centre;
    const double r = v.Length();
    const double a0 = std::atan2(v.y, v.x);
    for (int i = 1; i <= n; ++i)
        points.append(OnCircle(centre, r, a0 + sweep * i / n));
    return points;
}
