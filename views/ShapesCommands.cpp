// The drawing words of the shapes script: the pen, the point list, lines, boxes, circles and
// elliptic arcs, the developments of oblique cones and cut round ducts, intersections, and the
// preview of what they add while a surface is given.
#include "views/ShapesRunner.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include "views/ViewMath.h"
#include <cmath>

namespace {

// Carries out the drawing words of a shapes script. DrawingCommand reads the parameters from the
// engine, turns them into logical units with m_nScale and works from the pen m_ptPen. Results are
// appended to m_Points, which later words address by index, so the order of the pushes is part of
// the script language. Straight lines mostly go through AddLine, which serves both the preview
// surface and the shape, and either may be absent. Circles, cone developments and cut ducts have
// their own methods, which leave the pen at the end of what they drew.
constexpr double kRadPerDegree = 0.017453292519943295;
constexpr double kShapesTwoPi = 6.283185307179586;

// Crossings of the circles (c1, r1) and (c2, r2): the one right of the direction c1 -> c2
// first. False when they do not meet.
bool IntersectCircles(const XY& c1, double r1, const XY& c2, double r2, XY& right, XY& left)
{
    // Example: c1 = (0,0), r1 = 5, c2 = (4,0), r2 = 3 gives D2 = 16, A = 24 / 32 = 0.75, u = 0.5
    // and m = (4,0), so right is (4,-3) and left is (4,3). Circles that just touch give A = 0 and
    // the same point twice.
    const XY d = c2 - c1;
    const double D2 = d.x * d.x + d.y * d.y;
    const double A = std::sqrt((D2 - (r2 - r1) * (r2 - r1)) * ((r2 + r1) * (r2 + r1) - D2)) / (2 * D2);
    // One test covers both failures: circles too far apart or one inside the other give the root
    // of a negative number, and equal centres divide by zero.
    if (!std::isfinite(A))
        return false;
    // The foot of the crossing chord, as a share of d counted from the midpoint between the
    // centres; it moves towards c2 when r1 is the larger radius.
    const double u = (r1 * r1 - r2 * r2) / (2 * D2);
    const XY m((c1.x + c2.x) / 2 + u * d.x, (c1.y + c2.y) / 2 + u * d.y);
    right = XY(m.x + A * d.y, m.y - A * d.x);
    left = XY(m.x - A * d.y, m.y + A * d.x);
    return true;
}

// Brings a result of atan2 into the range from 0 to one turn, so -90 degrees becomes 270. Just one
// turn is added, so an angle below -360 degrees stays negative.
double Positive(double angle)
{
    return angle < 0 ? angle + kShapesTwoPi : angle;
}

} // namespace

// An index outside the list gives (0,0) and no error, so a word naming a missing point carries on
// from the logical zero point.
XY CShapesRunner::Point(int index) const
{
    return index >= 0 && index < m_Points.size() ? m_Points[index] : XY(0, 0);
}

// Selects the preview pen for a layer and hands the layer back unchanged, so callers read and
// select it in one step. Without a surface nothing is selected.
int CShapesRunner::SelectLayerPen(int layer)
{
    if (!m_pDC)
        return layer;
    // Layers not named below, such as 0 or 7, keep the null pen: they leave no mark in the preview
    // but still reach the shape.
    KPen pen{KPen::Null, 1, 0};
    if (layer >= 1 && layer <= 4)
        pen = KPen{KPen::Dot, 1, m_colors.fore};
    else if (layer == 5)
        pen = KPen{KPen::Solid, 1, m_colors.fore};
    else if (layer == 6)
        pen = KPen{KPen::Solid, 1, m_colors.path};
    else if (layer == -1)
        pen = KPen{KPen::Dash, 1, m_colors.path};
    m_pDC->SetPen(pen);
    return layer;
}

// Draws with the pen that SelectLayerPen chose before. Layer 5 is hidden while g_bDrawLines is
// off; this affects the surface alone, as AddLine still gives the line to the shape.
void CShapesRunner::PreviewLine(int layer, const XY& from, const XY& to)
{
    if (!m_pDC || (layer == 5 && !g_bDrawLines))
        return;
    m_pDC->MoveTo(TruncInt(from.x), TruncInt(from.y));
    m_pDC->LineTo(TruncInt(to.x), TruncInt(to.y));
}

void CShapesRunner::AddLine(int layer, const XY& from, const XY& to, int flag)
{
    PreviewLine(layer, from, to);
    if (m_pShape)
        m_pShape->AddLine(from, to, layer, flag);
}

bool CShapesRunner::DrawingCommand(CScriptEngine& e)
{
    // Script lengths times s are logical units. All geometry below is in logical units, and
    // lengths handed back to the script are divided by s again.
    const double s = m_nScale;
    switch (e.GetCommand()) {
    case CMD_PSET:
        // pset is measured from the origin of the drawing area, not from the pen. The scaled value
        // loses its fraction before the origin is added: at scale 10, 12.34 becomes 123 plus the
        // origin.
        m_ptPen = XY(std::trunc(e.GetParamDouble(0) * s) + m_ptOrigin.x, std::trunc(e.GetParamDouble(1) * s) + m_ptOrigin.y);
        Push(m_ptPen);
        if (m_pDC)
            m_pDC->MoveTo(TruncInt(m_ptPen.x), TruncInt(m_ptPen.y));
        return true;
    case CMD_PGET:
        if (e.GetParamCount() == 1) {
            // With one parameter the script gets the index of the last point, which is -1 for an
            // empty list.
            e.SetVar(e.GetParamText(0), double(m_Points.size()) - 1);
        } else {
            const XY q = Point(e.GetParamInt(0));
            e.SetVar(e.GetParamText(1), q.x / s);
            e.SetVar(e.GetParamText(2), q.y / s);
        }
        return true;
    case CMD_GOTO:
    case CMD_BACK:
        // goto counts from the start of the list and back from its end: with five points, back 1
        // takes index 3. Neither word adds a point.
        m_ptPen = e.GetCommand() == CMD_GOTO ? Point(e.GetParamInt(0))
                                             : Point(int(m_Points.size()) - 1 - e.GetParamInt(0));
        if (m_pDC)
            m_pDC->MoveTo(TruncInt(m_ptPen.x), TruncInt(m_ptPen.y));
        return true;
    case CMD_JOIN: {
        const int layer = SelectLayerPen(e.GetParamInt(0));
        XY from = m_ptPen, to;
        int b = 0, a = 0;
        // Three forms: a layer and one index join the pen to that point; with a third parameter,
        // that one is the end and the second the start; an empty second parameter starts at the
        // pen.
        if (e.ReadParamInt(2, b, 0)) {
            if (e.ReadParamInt(1, a, 0))
                from = Point(a);
            to = Point(b);
        } else {
            to = Point(e.GetParamInt(1));
        }
        AddLine(layer, from, to, 0);
        m_ptPen = to;
        // The end is pushed although it is already in the list, so every join moves the numbering
        // on by one.
        Push(to);
        return true;
    }
    case CMD_BOX: {
        const int layer = SelectLayerPen(e.GetParamInt(0));
        const double W = std::trunc(e.GetParamDouble(1) * s), H = std::trunc(e.GetParamDouble(2) * s);
        const double a = e.GetParamCount() >= 4 ? e.GetParamDouble(3) * kRadPerDegree : 0.0;
        const XY p0 = m_ptPen;
        // The height is walked first and then the width. With no angle, W = 100 and H = 50 from
        // (0,0) give p1 = (0,50), p2 = (100,50) and p3 = (100,0).
        const XY p1(p0.x - H * std::sin(a), p0.y + H * std::cos(a));
        const XY p2(p1.x + W * std::cos(a), p1.y + W * std::sin(a));
        const XY p3(p2.x + H * std::sin(a), p2.y - H * std::cos(a));
        // The starting corner is pushed last and the pen stays on it, so the newest point and the
        // pen agree after a box as after a line.
        for (const XY& p : {p1, p2, p3, p0})
            Push(p);
        // The preview is drawn apart from the shape because the order of the shape's edges depends
        // on the sign of the width.
        for (const auto& edge : {std::make_pair(p0, p1), std::make_pair(p1, p2), std::make_pair(p2, p3), std::make_pair(p3, p0)})
            PreviewLine(layer, edge.first, edge.second);
        if (m_pShape) {
            // A negative width turns the same way round as a positive one.
            if (W > 0) {
                m_pShape->AddLine(p0, p1, layer, 0);
                m_pShape->AddLine(p1, p2, layer, 0);
                m_pShape->AddLine(p2, p3, layer, 0);
                m_pShape->AddLine(p3, p0, layer, 0);
            } else {
                m_pShape->AddLine(p0, p3, layer, 0);
                m_pShape->AddLine(p3, p2, layer, 0);
                m_pShape->AddLine(p2, p1, layer, 0);
                m_pShape->AddLine(p1, p0, layer, 0);
            }
        }
        return true;
    }
    case CMD_PLINE:
    case CMD_RLINE: {
        const int layer = SelectLayerPen(e.GetParamInt(0));
        XY end;
        if (e.GetCommand() == CMD_PLINE) {
            const double length = e.GetParamDouble(1) * s, a = e.GetParamDouble(2) * kRadPerDegree;
            end = XY(m_ptPen.x + length * std::cos(a), m_ptPen.y + length * std::sin(a));
        } else {
            end = XY(m_ptPen.x + e.GetParamDouble(1) * s, m_ptPen.y + e.GetParamDouble(2) * s);
        }
        AddLine(layer, m_ptPen, end, e.GetParamInt(3));
        Push(end);
        // With the symbol v1 as flag, the shape is oriented at a right angle to this line: a line
        // along +x gives 90 degrees, one along -y gives 270 + 90 = 360. This has to happen before
        // the pen moves to the end, as the direction is taken from the pen.
        if (m_pShape && e.GetParamCount() > 3 && e.GetEval().IsSameSymbol(e.GetParamText(3), QStringLiteral("v1")))
            m_pShape->SetOrientation(Positive(std::atan2(end.y - m_ptPen.y, end.x - m_ptPen.x)) + 1.5707963267948966);
        m_ptPen = end;
        return true;
    }
    case CMD_CIRCLE:
        DoCircleArc(e, false);
        return true;
    case CMD_ARC:
        DoCircleArc(e, true);
        return true;
    case CMD_CONE:
        DoCone(e);
        return true;
    case CMD_RSECT:
        DoRsect(e);
        return true;
    case CMD_PSECT:
        SelectLayerPen(e.GetParamInt(0));
        Push(m_ptPen);
        return true;
    case CMD_CINTERSECT: {
        XY right, left;
        if (!IntersectCircles(Point(e.GetParamInt(0)), e.GetParamDouble(1) * s, Point(e.GetParamInt(2)),
                              e.GetParamDouble(3) * s, right, left))
            throw CScriptError(_str(10135), -1, -1);
        // Two points are added, first the right crossing and then the left, and the pen ends on
        // the left one. When the circles do not meet, the throw comes before the list changes.
        Push(right);
        m_ptPen = left;
        Push(left);
        return true;
    }
    case CMD_INTERSECT: {
        const XY A = Point(e.GetParamInt(0)), B = Point(e.GetParamInt(1));
        const XY C = Point(e.GetParamInt(2)), D = Point(e.GetParamInt(3));
        // Each line is written as a*x + b*y = c and the pair solved by determinants. The lines are
        // endless, so the crossing may lie outside both point pairs. For (0,0)-(10,10) and
        // (0,10)-(10,0), det is -200 and the result is (5,5).
        const double a1 = B.y - A.y, b1 = A.x - B.x, c1 = a1 * A.x + b1 * A.y;
        const double a2 = D.y - C.y, b2 = C.x - D.x, c2 = a2 * C.x + b2 * C.y;
        const double det = a1 * b2 - a2 * b1;
        // Zero for parallel lines and also when the two points of one line coincide.
        if (det == 0)
            throw CScriptError(_str(10135), -1, -1);
        m_ptPen = XY((b2 * c1 - b1 * c2) / det, (a1 * c2 - a2 * c1) / det);
        Push(m_ptPen);
        return true;
    }
    case CMD_POLY: {
        const int layer = SelectLayerPen(e.GetParamInt(0));
        const double rotation = e.GetParamDouble(1) * kRadPerDegree;
        // Layer and rotation take the first two parameters, so 6 parameters give 2 pairs; an odd
        // value at the end is ignored.
        const int pairs = e.GetParamCount() / 2 - 1;
        for (int i = 0; i < pairs; ++i) {
            const XY v(e.GetParamDouble(2 + 2 * i) * s, e.GetParamDouble(3 + 2 * i) * s);
            // Each pair is a step from the previous corner, turned by the common rotation with its
            // length kept. The corners move the pen but are not added to the point list.
            const double a = Positive(std::atan2(v.y, v.x)) + rotation;
            const double length = std::sqrt(v.x * v.x + v.y * v.y);
            const XY end(m_ptPen.x + length * std::cos(a), m_ptPen.y + length * std::sin(a));
            if (m_pShape)
                m_pShape->AddLine(m_ptPen, end, layer, 0);
            m_ptPen = end;
        }
        return true;
    }
    case CMD_MEASURE: {
        const XY a = Point(e.GetParamInt(0)), b = Point(e.GetParamInt(1));
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The angle runs from 0 up to 360 degrees: from (0,0) to (30,-40) at scale 10 the length
        // is 5 and the angle about 306.87.
        e.SetVar(e.GetParamText(2), std::sqrt(dx * dx + dy * dy) / s);
        e.SetVar(e.GetParamText(3), Positive(std::atan2(dy, dx)) * 57.29577951308232);
        return true;
    }
    case CMD_PATHLENGTH:
        if (m_pShape) {
            // The length is stored as a whole number, so a fraction of a script unit is lost.
            // Without a shape the script's variable keeps its old value.
            const long length = m_pShape->GetPathLength(e.GetParamInt(0)) / m_nScale;
            const QString name = e.GetParamText(1);
            if (!name.isEmpty())
                e.SetVar(name, double(length));
        }
        return true;
    default:
        return false;
    }
}

// An ellipse has one parameter more than a circle, its second radius at index 3, which moves the
// start and end angles on by one.
void CShapesRunner::DoCircleArc(CScriptEngine& e, bool ellipse)
{
    const int layer = SelectLayerPen(e.GetParamInt(0));
    const double s = m_nScale;
    const double R = e.GetParamDouble(1) * s;
    const double Ry = ellipse ? e.GetParamDouble(3) * s : R;
    XY c = m_ptPen;
    const QString direction = e.GetParamText(2);
    // An empty direction or "*" makes the pen the centre. Otherwise the centre lies R away from
    // the pen in that direction, so a circle passes through the pen.
    if (!direction.isEmpty() && direction != QLatin1String("*")) {
        const double d = e.GetParamDouble(2) * kRadPerDegree;
        c = XY(c.x + R * std::cos(d), c.y + R * std::sin(d));
    }
    const int first = ellipse ? 4 : 3;
    const double startDeg = e.GetParamDouble(first);
    double endDeg = startDeg + 360;
    e.ReadParamDouble(first + 1, endDeg, startDeg + 360);
    const double start = startDeg * kRadPerDegree, end = endDeg * kRadPerDegree;
    // 0 for a positive radius and half a turn for a negative one: the arc then starts on the
    // opposite side while r itself stays positive.
    const double t = Positive(std::atan2(0.0, Ry));
    const double r = std::abs(Ry);
    const XY S(c.x + r * std::cos(start + t), c.y + r * std::sin(start + t));
    XY E(c.x + r * std::cos(end + t), c.y + r * std::sin(end + t));

    if (m_pDC && !(layer == 5 && !g_bDrawLines)) {
        const int left = TruncInt(std::min(c.x - R, c.x + R)), right = TruncInt(std::max(c.x - R, c.x + R));
        const int top = TruncInt(std::max(c.y + Ry, c.y - Ry)), bottom = TruncInt(std::min(c.y + Ry, c.y - Ry));
        // A falling angle range has its ends exchanged, so Arc gets them in rising order.
        if (start <= end)
            m_pDC->Arc(left, top, right, bottom, TruncInt(S.x), TruncInt(S.y), TruncInt(E.x), TruncInt(E.y));
        else
            m_pDC->Arc(left, top, right, bottom, TruncInt(E.x), TruncInt(E.y), TruncInt(S.x), TruncInt(S.y));
    }
    if (!ellipse) {
        if (m_pShape) {
            const double sweep = end - start;
            // Equal angles mean a full circle, as does a span of one turn or more. The small
            // tolerance absorbs rounding from the conversion of degrees.
            if (std::abs(sweep) >= kShapesTwoPi - 1e-12 || sweep == 0) {
                m_pShape->AddArc(c, S, S, layer);   // the whole circle
            } else {
                // Arc items hold at most half a turn: a longer arc goes in pieces, turning the
                // way from the start to the end angle.
                const QVector<XY> points = SplitArc(c, S, sweep);
                for (int i = 0; i + 1 < points.size(); ++i)
                    m_pShape->AddArc(c, points[i], points[i + 1], layer);
            }
        }
    } else if (start < end) {
        // Equal steps of at most 2 degrees; the last one ends exactly at the end angle.
        const int n = std::max(1, int(std::ceil((end - start) / (2 * kRadPerDegree) - 1e-9)));
        XY previous(c.x + R * std::cos(start), c.y + Ry * std::sin(start));
        for (int i = 1; i <= n; ++i) {
            const double a = i == n ? end : start + (end - start) * i / n;
            const XY next(c.x + R * std::cos(a), c.y + Ry * std::sin(a));
            if (m_pShape)
                m_pShape->AddLine(previous, next, layer, 0);
            previous = next;
        }
        // E was computed on a circle of radius Ry; the pen must stand where the polyline really
        // ends.
        E = previous;
    }
    m_ptPen = E;
    Push(E);
}

// Develops an oblique cone edge by triangles. D is the flat position of the apex, which stands at
// the given height above the origin of the base plane, and the pen is taken as the flat position
// of the base point at the start angle. Each new point lies at its true distance from the apex and
// one step along the edge from the previous point.
void CShapesRunner::DoCone(CScriptEngine& e)
{
    const int layer = SelectLayerPen(e.GetParamInt(0));
    const double s = m_nScale;
    const QString ref = e.GetParamText(1);
    const XY D = ref.isEmpty() ? Point(int(m_Points.size()) - 1) : Point(e.GetParamInt(1));
    const double cx = e.GetParamDouble(2) * s, cy = e.GetParamDouble(3) * s;
    const double height = e.GetParamDouble(4) * s, radius = e.GetParamDouble(5) * s;
    const double a0 = e.GetParamDouble(6) * kRadPerDegree, a1 = e.GetParamDouble(7) * kRadPerDegree;
    // Steps of about 100 units of the base circle; none for a radius of 0 or equal angles.
    const double steps = std::trunc(std::abs(a1 - a0) / (100 / radius) + 0.5);
    const int n = std::isfinite(steps) && steps > 0 ? ClampInt(steps) : 0;
    XY q = m_ptPen;
    if (n > 0) {
        double step = std::abs(a1 - a0) / n;
        if (a0 > a1)
            step = -step;
        // This is the arc length, not the straight chord, so the flat edge is as long as the real
        // one: 16 steps of 98.17 make the 1570.8 of a half circle of radius 500.
        const double chord = radius * std::abs(step);
        double a = a0;
        for (int i = 0; i < n; ++i) {
            a += step;
            const double bx = cx + radius * std::cos(a), by = cy + radius * std::sin(a);
            const double r = std::sqrt(bx * bx + by * by + height * height);
            XY right, left;
            if (!IntersectCircles(D, r, q, chord, right, left))
                throw CScriptError(_str(10134), -1, -1);
            // The side follows the turning direction, so the development keeps going one way and
            // does not fold back onto the last triangle.
            const XY next = step > 0 ? right : left;
            AddLine(layer, q, next, 0);
            q = next;
        }
    }
    m_ptPen = q;
    Push(q);
}

void CShapesRunner::DoRsect(CScriptEngine& e)
{
    const int layer = SelectLayerPen(e.GetParamInt(0));
    const double s = m_nScale;
    const double diameter = e.GetParamDouble(1) * s;
    // k is half the rise of the slanted cut across the duct: a diameter of 100 cut at 45 degrees
    // gives k = 50.
    const double r = diameter / 2, k = std::tan(e.GetParamDouble(2) * kRadPerDegree) * diameter / 2;
    const double a0 = e.GetParamDouble(3) * kRadPerDegree;
    double a1 = a0 + kShapesTwoPi;
    if (e.ReadParamDouble(4, a1, 0))
        a1 *= kRadPerDegree;
    else
        a1 = a0 + kShapesTwoPi;
    const XY p0 = m_ptPen;
    // The unrolled edge, shifted so that it starts at the pen. With r = 50, k = 50 and a start of
    // 0, half a turn lies 157.08 to the right and 100 up, and a full turn 314.16 to the right at
    // the starting height.
    auto curve = [&](double a) {
        return XY(p0.x + r * a - r * a0, p0.y + (1 - std::cos(a)) * k - (1 - std::cos(a0)) * k);
    };
    XY previous = p0;
    double a = a0 + 2 * kRadPerDegree;
    // The limit ends the loop for an end angle that a never reaches, such as one that is not a
    // number. An end less than 2 degrees past the start, or before it, gives a single straight
    // line.
    for (int guard = 0; guard < 100000; ++guard) {
        bool last = false;
        if (a >= a1) {
            a = a1;
            last = true;
        }
        const XY next = curve(a);
        AddLine(layer, previous, next, 0);
        previous = next;
        if (last)
            break;
        a += 2 * kRadPerDegree;
    }
    m_ptPen = previous;
    Push(previous);
}
