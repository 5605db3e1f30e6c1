// The 3D part model: polygons, primitives, projection and painting.
#include "geometry/Scene3D.h"
#include "platform/DrawSurface.h"
#include <algorithm>
#include <cmath>

namespace {

// The two corners that complete the rectangle p1, p2: in a plane of constant x when both share x,
// else in the plane through the x direction.
void OtherRectCorners(const CPoint3D& p1, const CPoint3D& p2, CPoint3D& pa, CPoint3D& pb)
{
    // The corners are meant to be walked p1, pa, p2, pb, which gives AddRect and AddFrame an
    // outline without crossing edges. From (0, 0, 0) and (0, 4, 3) come pa = (0, 4, 0) and pb =
    // (0, 0, 3). The test is exact, so even a tiny difference in x selects the other branch.
    if (p1.x == p2.x) {
        pa = CPoint3D(p2.x, p2.y, p1.z);
        pb = CPoint3D(p1.x, p1.y, p2.z);
    } else {
        pa = CPoint3D(p2.x, p1.y, p1.z);
        pb = CPoint3D(p1.x, p2.y, p2.z);
    }
}
constexpr double kScene3DTwoPi = 2 * M_PI;
constexpr double kScene3DRad = M_PI / 180.0;

double Coordinate(const CPoint3D& p, int axis)
{
    // Everything other than 1 and 2 means z, so Connect rejects axes outside 1 to 3 before it
    // calls this.
    return axis == 1 ? p.x : axis == 2 ? p.y : p.z;
}
} // namespace

// ---------------------------------------------------------------------------------------
// C3DObject

C3DObject::~C3DObject()
{
    m_Children.clear();
}

// The whole list is searched, not just the last vertex, so a path that returns to an earlier point
// loses the second visit. A quad with two equal corners is therefore stored as a triangle, and the
// vertex count can be lower than the number of points passed in.
void C3DObject::AddVertex(const CPoint3D& p)
{
    const CPoint3D stored(p.x, p.y, -p.z);
    for (const CPoint3D& v : m_Vertices)
        if (v == stored)
            return;
    m_Vertices.append(stored);
}

CPoint3D C3DObject::GetVertex(int i) const
{
    const CPoint3D& v = m_Vertices.at(i);
    return CPoint3D(v.x, v.y, -v.z);
}

// Children are not measured. Without vertices the box stays inverted (min 99999, max -99999),
// which leaves the scene's merged box unchanged. A z range of 0 to 10 as passed to AddVertex shows
// up here as -10 to 0.
void C3DObject::GetBounds(CPoint3D& min, CPoint3D& max) const
{
    min = CPoint3D(99999, 99999, 99999);
    max = CPoint3D(-99999, -99999, -99999);
    for (const CPoint3D& v : m_Vertices) {
        min.x = std::min(min.x, v.x);
        min.y = std::min(min.y, v.y);
        min.z = std::min(min.z, v.z);
        max.x = std::max(max.x, v.x);
        max.y = std::max(max.y, v.y);
        max.z = std::max(max.z, v.z);
    }
}

void C3DObject::Translate(double dx, double dy, double dz)
{
    for (CPoint3D& v : m_Vertices) {
        v.x += dx;
        v.y += dy;
        // The stored z is negated, so moving by +dz means subtracting it.
        v.z -= dz;
    }
    for (auto& child : m_Children)
        child->Translate(dx, dy, dz);
}

// Turns each vertex by a2 in the x-y plane, then by a0 between x and z, then by a1 between y and
// z, and scales by k. With all angles 0 and k = 1 the stored vertex (1, 2, -3) gives a = 1, b = 2,
// c = 3 and a projected point of (1, 2, 3). Children use the same table and so stay in place
// relative to their parent.
void C3DObject::Project(const double t[6], double k, bool toScreen)
{
    const double c0 = t[0], c1 = t[1], c2 = t[2], s0 = t[3], s1 = t[4], s2 = t[5];
    if (toScreen)
        m_Projected.resize(m_Vertices.size());
    int maxDepth = -100000, minDepth = 100000;
    for (int i = 0; i < m_Vertices.size(); ++i) {
        const CPoint3D& v = m_Vertices[i];
        const double a = v.x * c2 - v.y * s2;
        const double b = v.x * s2 + v.y * c2;
        const double c = -(v.z * c0) - a * s0;
        const CPoint3D out(k * (a * c0 - v.z * s0), k * (b * c1 - c * s1), k * (c * c1 + b * s1));
        const int depth = int(out.z);
        maxDepth = std::max(maxDepth, depth);
        minDepth = std::min(minDepth, depth);
        if (toScreen)
            m_Projected[i] = out;
        else
            m_Vertices[i] = out;
    }
    // The key is the middle of the depth range, not the average of the vertices: depths 10 and 31
    // give 20. The start values cancel out to 0 when there are no vertices.
    m_nDepthKey = (maxDepth + minDepth) / 2;
    for (auto& child : m_Children)
        child->Project(t, k, toScreen);
}

void C3DObject::AddChild(std::unique_ptr<C3DObject> child)
{
    if (child)
        m_Children.push_back(std::move(child));
}

QVector<QPoint> C3DObject::ScreenPoints(const QPoint& pan) const
{
    QVector<QPoint> points;
    points.reserve(m_Projected.size());
    // Each coordinate is truncated towards zero before the whole-number pan is added, so panning
    // shifts a polygon without changing its shape. The list is empty until Project has run with
    // toScreen set.
    for (const CPoint3D& p : m_Projected)
        points.append(QPoint(int(p.x) + pan.x(), int(p.y) + pan.y()));
    return points;
}

// Works from the projected points only, so Project must have run for the current view, as Paint
// makes sure. Filled drawing treats the direct children as cut-outs; unfilled drawing simply
// outlines the object and everything below it.
void C3DObject::Draw(CDrawSurface& dc, bool filled, const QPoint& pan) const
{
    const QVector<QPoint> points = ScreenPoints(pan);
    if (!filled) {
        if (!points.isEmpty()) {
            // The first point is repeated so that the edge from the last vertex back to the first
            // is drawn as well.
            QVector<QPoint> closed = points;
            closed.append(points.first());
            dc.Polyline(closed);
        }
        for (const auto& child : m_Children)
            child->Draw(dc, false, pan);
        return;
    }
    if (m_Children.empty()) {
        dc.Polygon(points);
        return;
    }
    QVector<QVector<QPoint>> holes;
    for (const auto& child : m_Children)
        holes.append(child->ScreenPoints(pan));
    dc.PolygonWithHoles(points, holes);
    // Cut-out outlines come after the fill and use the pen that is still selected. A cut-out
    // without the outline flag stays open but gets no edge of its own.
    for (const auto& child : m_Children)
        if (child->m_bOutline)
            child->Draw(dc, false, pan);
}

// ---------------------------------------------------------------------------------------
// C3DScene

C3DScene::C3DScene()
{
    // Neither table has a default value in the class. The view table must match the initial angles
    // before the first Paint; the rotation table is a placeholder that Finish does not read until
    // SetRotation has replaced it.
    m_ViewTable = MakeRotationTable(m_dViewAngles);
    m_RotationTable = MakeRotationTable(nullptr);
}

C3DScene::~C3DScene() = default;

KRotationTable C3DScene::MakeRotationTable(const double* a)
{
    // Sines and cosines are computed once here, which spares Project any trigonometry per vertex.
    // With the null table, the third cosine of -1 makes Project negate x and y.
    if (!a)
        return KRotationTable{1, 1, -1, 0, 0, 0};
    return KRotationTable{std::cos(a[0] * kScene3DRad), std::cos(a[1] * kScene3DRad), std::cos(a[2] * kScene3DRad),
                          std::sin(a[0] * kScene3DRad), std::sin(a[1] * kScene3DRad), std::sin(a[2] * kScene3DRad)};
}

void C3DScene::SetViewAngles(double a0, double a1, double a2)
{
    m_dViewAngles[0] = a0;
    m_dViewAngles[1] = a1;
    m_dViewAngles[2] = a2;
    // The table has to be rebuilt with the angles, because Paint reads only the table.
    m_ViewTable = MakeRotationTable(m_dViewAngles);
}

void C3DScene::GetViewAngles(double& a0, double& a1, double& a2) const
{
    a0 = m_dViewAngles[0];
    a1 = m_dViewAngles[1];
    a2 = m_dViewAngles[2];
}

// Takes effect in Finish, so polygons already in the scene keep their position. CloneLast and
// Connect bypass Finish: they start from vertices that have already been turned and must not be
// turned again.
void C3DScene::SetRotation(const CPoint3D* angles, const CPoint3D*)
{
    if (!angles) {
        m_bRotation = false;
        return;
    }
    const double a[3] = {angles->x, angles->y, angles->z};
    m_RotationTable = MakeRotationTable(a);
    m_bRotation = true;
}

void C3DScene::SetSegmentSize(double degrees)
{
    // A step of 0 would never finish a circle; scripts may pass anything.
    if (!(degrees >= 1.0))
        degrees = 1.0;
    // There is no upper limit: ArcSteps still returns at least 1, and AddCircle stores a vertex
    // before it tests the step.
    m_dSegment = degrees * kScene3DRad;
}

void C3DScene::ToPolar(double dx, double dy, double& radius, double& angle)
{
    radius = std::sqrt(dx * dx + dy * dy);
    if (dx > 0) {
        angle = std::atan(dy / dx);
        if (angle < 0)
            angle += kScene3DTwoPi;
    } else if (dx < 0) {
        // The arctangent alone covers only half a turn, so the left half is moved by π: (-1, 1)
        // gives -π/4 + π = 3π/4. For dx > 0 a negative angle gets a full turn, and the zero vector
        // yields radius 0 and angle 0.
        angle = std::atan(dy / dx) + M_PI;
    } else {
        angle = dy > 0 ? M_PI / 2 : dy < 0 ? 3 * M_PI / 2 : 0.0;
    }
}

int C3DScene::ArcSteps(double t1, double t2) const
{
    // Truncating and adding one keeps each step within the segment size and the count above zero,
    // as the callers divide by it. An arc of 95° at 10° per segment gets 10 steps of 9.5°.
    return int(std::abs(t2 - t1) / m_dSegment) + 1;
}

std::unique_ptr<C3DObject> C3DScene::NewObject(bool outline) const
{
    auto obj = std::make_unique<C3DObject>();
    // The hue is copied at creation, so a later SetHue affects only polygons added after it.
    obj->m_Color = m_Hue;
    obj->m_bOutline = outline;
    return obj;
}

// Takes over the polygon, applies the extra rotation and files it. A child goes to the most recent
// top-level object, so cut-outs must be added directly after their parent and under the same
// rotation setting. A child added to an empty scene is discarded.
void C3DScene::Finish(std::unique_ptr<C3DObject> obj, bool child)
{
    if (m_bRotation)
        obj->Project(m_RotationTable.data(), 1.0, false);
    if (child) {
        if (!m_Objects.empty())
            m_Objects.back()->AddChild(std::move(obj));
        return;
    }
    m_Objects.push_back(std::move(obj));
}

void C3DScene::AddTriangle(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, bool outline, bool child)
{
    auto obj = NewObject(outline);
    obj->AddVertex(p1);
    obj->AddVertex(p2);
    obj->AddVertex(p3);
    Finish(std::move(obj), child);
}

void C3DScene::AddQuad(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, const CPoint3D& p4, bool outline,
                       bool child)
{
    auto obj = NewObject(outline);
    obj->AddVertex(p1);
    obj->AddVertex(p2);
    obj->AddVertex(p3);
    obj->AddVertex(p4);
    Finish(std::move(obj), child);
}

void C3DScene::AddPolygon(int count, const CPoint3D* points, bool outline, bool child)
{
    if (count < 1 || !points)
        return;
    auto obj = NewObject(outline);
    for (int i = 0; i < count; ++i)
        obj->AddVertex(points[i]);
    Finish(std::move(obj), child);
}

void C3DScene::AddRect(const CPoint3D& p1, const CPoint3D& p2, bool outline, bool child)
{
    CPoint3D pa, pb;
    OtherRectCorners(p1, p2, pa, pb);
    AddQuad(p1, pa, p2, pb, outline, child);
}

void C3DScene::AddCircle(int plane, const CPoint3D& c, double r, bool outline, bool child)
{
    auto obj = NewObject(outline);
    // The step is not fitted to the full turn: at 50° the vertices lie at 0°, 50° and so on up to
    // 350°, and a shorter edge closes the ring. An unknown plane repeats the centre, which
    // AddVertex reduces to a single vertex.
    for (double t = 0;; t += m_dSegment) {
        switch (plane) {
        case 1: obj->AddVertex(CPoint3D(c.x, c.y - r * std::cos(t), c.z + r * std::sin(t))); break;
        case 2: obj->AddVertex(CPoint3D(c.x - r * std::cos(t), c.y, c.z + r * std::sin(t))); break;
        case 3: obj->AddVertex(CPoint3D(c.x - r * std::cos(t), c.y + r * std::sin(t), c.z)); break;
        default: obj->AddVertex(c); break;
        }
        if (t + m_dSegment > kScene3DTwoPi)
            break;
    }
    Finish(std::move(obj), child);
}

void C3DScene::AddCube(const CPoint3D& p1, const CPoint3D& p2, bool outline, bool closed)
{
    // The first four faces form a tube that is open along y; closed adds the faces at p2.y and
    // p1.y. Each face is an object of its own, so Paint sorts and shades them separately.
    AddRect(p1, CPoint3D(p2.x, p2.y, p1.z), outline, false);
    AddRect(CPoint3D(p1.x, p1.y, p2.z), p2, outline, false);
    AddRect(p1, CPoint3D(p1.x, p2.y, p2.z), outline, false);
    AddRect(CPoint3D(p2.x, p1.y, p1.z), p2, outline, false);
    if (closed) {
        AddRect(CPoint3D(p1.x, p2.y, p1.z), p2, outline, false);
        AddRect(p1, CPoint3D(p2.x, p1.y, p2.z), outline, false);
    }
}

namespace {

// The arc geometry of the cone and the cylinder: the polar form of q about the axis
// through p1, and the arc point at angle t for a ring through q.
bool RingPolar(int plane, const CPoint3D& p1, const CPoint3D& q, double& r, double& a)
{
    // The signs mirror those in RingPoint: at the angle found here, RingPoint returns q itself.
    // With plane 3, p1 at the origin and q = (-2, 0, 5), the radius is 2 and the angle 0. An
    // unknown plane returns false, and the callers then add nothing.
    switch (plane) {
    case 1: C3DScene::ToPolar(p1.z - q.z, q.y - p1.y, r, a); return true;
    case 2: C3DScene::ToPolar(p1.x - q.x, p1.z - q.z, r, a); return true;
    case 3: C3DScene::ToPolar(p1.x - q.x, q.y - p1.y, r, a); return true;
    default: return false;
    }
}

CPoint3D RingPoint(int plane, const CPoint3D& p1, const CPoint3D& q, double r, double t)
{
    switch (plane) {
    case 1: return CPoint3D(q.x, p1.y + r * std::sin(t), p1.z - r * std::cos(t));
    case 2: return CPoint3D(p1.x - r * std::cos(t), q.y, p1.z - r * std::sin(t));
    default: return CPoint3D(p1.x - r * std::cos(t), p1.y + r * std::sin(t), q.z);
    }
}

} // namespace

void C3DScene::AddCone(int plane, const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, const CPoint3D& p4)
{
    double r, a1, r3, a2;
    if (!RingPolar(plane, p1, p2, r, a1) || !RingPolar(plane, p1, p3, r3, a2))
        return;
    // The arc always runs towards larger angles, from p2 to the direction of p3. From 270° to 90°
    // it ends at 450°, half a turn; equal angles make a full circle. The radius comes from p2
    // alone, and p4 is the apex.
    if (a1 >= a2)
        a2 += kScene3DTwoPi;
    const int n = ArcSteps(a1, a2);
    const double step = (a2 - a1) / n;
    double t = a1;
    CPoint3D prev = RingPoint(plane, p1, p2, r, t);
    for (int i = 0; i < n; ++i) {
        t += step;
        const CPoint3D next = RingPoint(plane, p1, p2, r, t);
        AddTriangle(p4, prev, next, false, false);
        prev = next;
    }
}

void C3DScene::AddCylinder(int plane, const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3)
{
    double r1, a1, r2, a2;
    if (!RingPolar(plane, p1, p2, r1, a1) || !RingPolar(plane, p1, p3, r2, a2))
        return;
    // Only equal angles become a full turn. Otherwise the arc runs straight from a1 to a2, with a
    // negative step when a2 is smaller. Each ring keeps its own radius, so different distances of
    // p2 and p3 from the axis give a tapered shell.
    if (a1 == a2)
        a2 += kScene3DTwoPi;
    const int n = ArcSteps(a1, a2);
    const double step = (a2 - a1) / n;
    double t = a1;
    CPoint3D firstPrev = RingPoint(plane, p1, p2, r1, t);
    CPoint3D secondPrev = RingPoint(plane, p1, p3, r2, t);
    for (int i = 0; i < n; ++i) {
        t += step;
        const CPoint3D firstNext = RingPoint(plane, p1, p2, r1, t);
        const CPoint3D secondNext = RingPoint(plane, p1, p3, r2, t);
        // The corners go along the first ring and back along the second. The facets carry no
        // outline flag, so in the shaded modes their edges take the fill colour and the surface
        // looks continuous.
        AddQuad(firstPrev, firstNext, secondNext, secondPrev, false, false);
        firstPrev = firstNext;
        secondPrev = secondNext;
    }
}

void C3DScene::AddFrame(const CPoint3D& p1, const CPoint3D& p2, double width, bool outline)
{
    // The plane as AddRect chooses it: a and b its axes, n its normal.
    CPoint3D a, b, n;
    if (p1.x == p2.x) {
        a = CPoint3D(0, 1, 0);
        b = CPoint3D(0, 0, 1);
        n = CPoint3D(1, 0, 0);
    } else if (p1.y == p2.y) {
        a = CPoint3D(1, 0, 0);
        b = CPoint3D(0, 0, 1);
        n = CPoint3D(0, 1, 0);
    } else {
        a = CPoint3D(1, 0, 0);
        b = CPoint3D(0, 1, 0);
        n = CPoint3D(0, 0, 1);
    }
    const double w = std::abs(width);
    // The face uses the absolute width, but the rim keeps the sign, which picks the side it stands
    // on. For (0, 0, 0) to (100, 50, 0) and width 10, the outer corners run from (-10, -10, 0) to
    // (110, 60, 0), and the rim is 5 deep in +z. The corners move outwards when p1 has the smaller
    // coordinates.
    const CPoint3D t = n * (width / 2);
    CPoint3D pa, pb;
    OtherRectCorners(p1, p2, pa, pb);
    const CPoint3D q1 = p1 - a * w - b * w;
    const CPoint3D q2 = pa + a * w - b * w;
    const CPoint3D q3 = p2 + a * w + b * w;
    const CPoint3D q4 = pb - a * w + b * w;
    AddQuad(p1, q1, q2, pa, outline, false);
    AddQuad(pa, q2, q3, p2, outline, false);
    AddQuad(p2, q3, q4, pb, outline, false);
    AddQuad(pb, q4, q1, p1, outline, false);
    AddRect(q1, q2 + t, outline, false);
    AddRect(q2, q3 + t, outline, false);
    AddRect(q3, q4 + t, outline, false);
    AddRect(q4, q1 + t, outline, false);
}

// Flattens a copy of the last top-level object onto one coordinate plane; another axis number
// gives a plain copy. Vertices that coincide after flattening merge, and cut-outs are not copied.
// GetVertex restores the sign of z and AddVertex negates it again, so value is in the caller's
// sense.
void C3DScene::CloneLast(int axis, double value)
{
    if (m_Objects.empty())
        return;
    const C3DObject& last = *m_Objects.back();
    auto copy = std::make_unique<C3DObject>();
    copy->m_Color = last.m_Color;
    copy->m_bOutline = last.m_bOutline;
    for (int i = 0; i < last.GetVertexCount(); ++i) {
        CPoint3D v = last.GetVertex(i);
        if (axis == 1)
            v.x = value;
        else if (axis == 2)
            v.y = value;
        else if (axis == 3)
            v.z = value;
        copy->AddVertex(v);
    }
    m_Objects.push_back(std::move(copy));
}

void C3DScene::Connect(int axis, double value, bool outline)
{
    if (axis < 1 || axis > 3)
        return;
    auto obj = NewObject(outline);
    for (const auto& o : m_Objects)
        for (int i = 0; i < o->GetVertexCount(); ++i) {
            const CPoint3D v = o->GetVertex(i);
            // The tolerance is strict: for value 100 a vertex at 98.5 is taken, one at 98 is not.
            // Vertices are joined in the order of the objects and are not sorted into an outline,
            // and cut-outs are not searched.
            if (std::abs(Coordinate(v, axis) - value) < 2)
                obj->AddVertex(v);
        }
    if (obj->GetVertexCount() > 0)
        m_Objects.push_back(std::move(obj));
}

void C3DScene::Translate(double dx, double dy, double dz)
{
    for (auto& o : m_Objects)
        o->Translate(dx, dy, dz);
}

void C3DScene::GetBounds(CPoint3D& min, CPoint3D& max) const
{
    min = CPoint3D(99999, 99999, 99999);
    max = CPoint3D(-99999, -99999, -99999);
    for (const auto& o : m_Objects) {
        CPoint3D a, b;
        o->GetBounds(a, b);
        min.x = std::min(min.x, a.x);
        min.y = std::min(min.y, a.y);
        min.z = std::min(min.z, a.z);
        max.x = std::max(max.x, b.x);
        max.y = std::max(max.y, b.y);
        max.z = std::max(max.z, b.z);
    }
}

CPoint3D C3DScene::GetExtent() const
{
    CPoint3D min, max;
    GetBounds(min, max);
    // Negating z swaps the two limits but keeps their distance, so the size is right for z too.
    return max - min;
}

void C3DScene::Center()
{
    if (m_Objects.empty())
        return;
    // The x and y shifts reduce to minus the centre: a range of 10 to 30 gives 10 - 30 = -20. For
    // stored z from -8 to 0, dz is -4, and subtracting it leaves -4 to 4.
    CPoint3D min, max;
    GetBounds(min, max);
    // The z bounds are of the stored (negated) values; Translate subtracts dz from them.
    Translate((max.x - min.x) / 2 - max.x, (max.y - min.y) / 2 - max.y, (min.z + max.z) / 2);
}

void C3DScene::Paint(CDrawSurface& dc)
{
    // All objects are projected before anything is drawn, because ordering and shading need the
    // full range of keys. The vertices themselves stay unchanged, so painting can be repeated with
    // other angles or zoom.
    int minKey = 100000, maxKey = -100000;
    for (auto& o : m_Objects) {
        o->Project(m_ViewTable.data(), m_dZoom, true);
        minKey = std::min(minKey, int(o->m_nDepthKey));
        maxKey = std::max(maxKey, int(o->m_nDepthKey));
    }
    const KPen savedPen = dc.Pen();
    const KBrush savedBrush = dc.Brush();

    if (m_nRenderMode == 0) {
        dc.SetPen(KPen{KPen::Solid, 1, m_OutlineColor});
        for (auto& o : m_Objects)
            o->Draw(dc, false, m_ptPan);
        dc.SetPen(savedPen);
        return;
    }
    if (m_nRenderMode < 1 || m_nRenderMode > 3)
        return;

    // Painter's order: the farthest (largest key) first. Shell sort over the pointers.
    std::vector<C3DObject*> order;
    // Sorting pointers leaves m_Objects in its own order, which Finish, CloneLast and Connect
    // depend on.
    order.reserve(m_Objects.size());
    for (auto& o : m_Objects)
        order.push_back(o.get());
    const int n = int(order.size());
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && order[size_t(j)]->m_nDepthKey < order[size_t(j + gap)]->m_nDepthKey; j -= gap)
                std::swap(order[size_t(j)], order[size_t(j + gap)]);

    // Spreads the contrast range over the depth range. With contrast 40 to 240 and keys 0 to 100,
    // f is 2: the nearest object gets shade 240, the farthest 40. When all keys are equal the
    // division is avoided, and each object gets the high value.
    const double f = maxKey == minKey ? 1.0 : double(m_nContrastHigh - m_nContrastLow) / double(maxKey - minKey);
    for (C3DObject* o : order) {
        COLORREF fill;
        if (m_nRenderMode == 1) {
            fill = m_FillColor;
        } else {
            const int shade = int(m_nContrastHigh - (o->m_nDepthKey - minKey) * f);
            auto channel = [shade](int v) { return std::clamp(v + shade, 0, 255); };
            fill = RGB(channel(GetRValue(o->m_Color)), channel(GetGValue(o->m_Color)), channel(GetBValue(o->m_Color)));
        }
        // Mode 1 has a single fill colour, so edges are always drawn there to keep the faces
        // apart. Elsewhere a face without an outline uses its fill as pen colour.
        const bool outlined = (m_bOutlineSurfaces && o->m_bOutline) || m_nRenderMode == 1;
        dc.SetBrush(KBrush::Solid(fill));
        dc.SetPen(KPen{KPen::Solid, 1, outlined ? m_OutlineColor : fill});
        o->Draw(dc, true, m_ptPan);
    }
    dc.SetPen(savedPen);
    dc.SetBrush(savedBrush);
}
