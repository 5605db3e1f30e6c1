#include "NestGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace knest {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int MaxArcSegments = 4096;
// Covers the rounding of turned integer coordinates in the placer (at most a micrometre or two).
constexpr ClipperLib::cInt RoundingAllowance = 5;

struct KXY {
    double x, y;
};

double Distance(KXY a, KXY b) { return std::hypot(a.x - b.x, a.y - b.y); }

// One item of a loop, walked forwards or backwards.
struct KStep {
    const KPrimitive* p;
    bool reversed;

    KXY Start() const { return reversed ? KXY{p->x2, p->y2} : KXY{p->x1, p->y1}; }
    KXY End() const { return reversed ? KXY{p->x1, p->y1} : KXY{p->x2, p->y2}; }
};

using KLoop = std::vector<KStep>;

KPoint ToPoint(KXY p) { return KPoint(ToMicrons(p.x), ToMicrons(p.y)); }

// Segments for a sweep so that neither the inscribed nor the circumscribed polygon strays
// more than tolerance from the circle.
int ArcSegments(double radius, double sweep, double tolerance)
{
    if (radius <= 0 || tolerance <= 0)
        return 1;
    const double step = 2.0 * std::acos(radius / (radius + tolerance));
    if (!(step > 0))
        return MaxArcSegments;
    const double n = std::ceil(std::fabs(sweep) / step);
    return int(std::clamp(n, 1.0, double(MaxArcSegments)));
}

// Appends the step's start point and the inner points of an arc or circle. circumscribe puts
// the inner points outside the circle (the chords then touch it from outside), else on it.
void AppendStep(const KStep& s, double tolerance, bool circumscribe, KPath& out)
{
    const KPrimitive& p = *s.p;
    if (p.kind == KPrimitive::LINE) {
        out.push_back(ToPoint(s.Start()));
        return;
    }
    double cx, cy, start, sweep;
    if (p.kind == KPrimitive::CIRCLE) {
        cx = p.x1;
        cy = p.y1;
        start = 0;
        sweep = s.reversed ? -2 * Pi : 2 * Pi;
    } else {
        cx = p.cx;
        cy = p.cy;
        const KXY from = s.Start();
        start = std::atan2(from.y - cy, from.x - cx);
        sweep = s.reversed ? -p.sweep : p.sweep;
    }
    const int n = ArcSegments(p.radius, sweep, tolerance);
    const double theta = sweep / n;
    if (p.kind == KPrimitive::CIRCLE)
        out.push_back(ToPoint({cx + p.radius, cy}));
    else
        out.push_back(ToPoint(s.Start()));
    if (circumscribe) {
        const double r = p.radius / std::cos(theta / 2);
        for (int k = 0; k < n; ++k) {
            const double a = start + (k + 0.5) * theta;
            out.push_back(ToPoint({cx + r * std::cos(a), cy + r * std::sin(a)}));
        }
    } else {
        for (int k = 1; k < n; ++k) {
            const double a = start + k * theta;
            out.push_back(ToPoint({cx + p.radius * std::cos(a), cy + p.radius * std::sin(a)}));
        }
    }
}

// The loop as a polygon. With material set, each arc is flattened on the side away from the
// material, which lies to the left of the walk (outline counter-clockwise, holes clockwise).
KPath LoopPath(const KLoop& loop, double tolerance, bool material)
{
    KPath out;
    for (const KStep& s : loop) {
        bool circumscribe = false;
        if (material && s.p->kind != KPrimitive::LINE) {
            const double sweep = s.p->kind == KPrimitive::CIRCLE ? 1.0 : s.p->sweep;
            circumscribe = (s.reversed ? -sweep : sweep) > 0;
        }
        AppendStep(s, tolerance, circumscribe, out);
    }
    KPath clean;
    for (const KPoint& p : out)
        if (clean.empty() || clean.back() != p)
            clean.push_back(p);
    while (clean.size() > 1 && clean.front() == clean.back())
        clean.pop_back();
    return clean;
}

void Reverse(KLoop& loop)
{
    std::reverse(loop.begin(), loop.end());
    for (KStep& s : loop)
        s.reversed = !s.reversed;
}

// Chains loose lines and arcs end to end. A loop closes when its end comes back within
// connect of its start and no other item continues it from nearer by.
void ChainLoose(const std::vector<KPrimitive>& items, double connect, std::vector<KLoop>& loops,
                std::vector<KLoop>& open)
{
    std::vector<bool> used(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        KLoop chain{{&items[i], false}};
        if (items[i].kind == KPrimitive::CIRCLE) {
            loops.push_back(chain);
            continue;
        }
        const KXY start = chain.front().Start();
        bool closed = false;
        for (;;) {
            const KXY end = chain.back().End();
            double best = std::numeric_limits<double>::infinity();
            size_t next = items.size();
            bool nextReversed = false;
            for (size_t j = 0; j < items.size(); ++j) {
                if (used[j] || items[j].kind == KPrimitive::CIRCLE)
                    continue;
                const double ds = Distance(end, {items[j].x1, items[j].y1});
                const double de = Distance(end, {items[j].x2, items[j].y2});
                if (ds <= connect && ds < best) {
                    best = ds;
                    next = j;
                    nextReversed = false;
                }
                if (de <= connect && de < best) {
                    best = de;
                    next = j;
                    nextReversed = true;
                }
            }
            const double back = Distance(end, start);
            const bool canClose = chain.size() > 1 || (chain.front().p->kind == KPrimitive::ARC &&
                                                       std::fabs(chain.front().p->sweep) > Pi);
            if (canClose && back <= connect && back <= best) {
                closed = true;
                break;
            }
            if (next == items.size())
                break;
            used[next] = true;
            chain.push_back({&items[next], nextReversed});
        }
        (closed ? loops : open).push_back(chain);
    }
}

// A point of the path that does not lie on other's boundary: 1 inside, 0 outside.
bool InsideOf(const KPath& path, const KPath& other)
{
    for (const KPoint& p : path) {
        const int where = ClipperLib::PointInPolygon(p, other);
        if (where != -1)
            return where == 1;
    }
    return true;
}

void AddPoints(const KLoop& loop, double tolerance, KPath& points)
{
    for (const KStep& s : loop) {
        KPath part;
        AppendStep(s, tolerance, true, part);
        points.insert(points.end(), part.begin(), part.end());
        points.push_back(ToPoint(s.End()));
    }
}

} // namespace

ClipperLib::cInt ToMicrons(double mm) { return ClipperLib::cInt(std::llround(mm * MicronsPerMm)); }

KPrimitive KPrimitive::Line(double x1, double y1, double x2, double y2)
{
    KPrimitive p;
    p.kind = LINE;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    return p;
}

KPrimitive KPrimitive::Arc(double cx, double cy, double sx, double sy, double sweepDegrees)
{
    KPrimitive p;
    p.kind = ARC;
    p.cx = cx;
    p.cy = cy;
    p.x1 = sx;
    p.y1 = sy;
    p.radius = std::hypot(sx - cx, sy - cy);
    p.sweep = sweepDegrees * Pi / 180.0;
    const double a = std::atan2(sy - cy, sx - cx) + p.sweep;
    p.x2 = cx + p.radius * std::cos(a);
    p.y2 = cy + p.radius * std::sin(a);
    return p;
}

KPrimitive KPrimitive::Circle(double cx, double cy, double radius)
{
    KPrimitive p;
    p.kind = CIRCLE;
    p.x1 = p.x2 = cx;
    p.y1 = p.y2 = cy;
    p.cx = cx;
    p.cy = cy;
    p.radius = radius;
    p.sweep = 2 * Pi;
    return p;
}

bool KPartDrawing::Empty() const
{
    if (!loose.empty())
        return false;
    for (const auto& profile : profiles)
        if (!profile.empty())
            return false;
    return true;
}

double AreaMm2(const KPath& path) { return ClipperLib::Area(path) / (MicronsPerMm * MicronsPerMm); }

KPath ConvexHull(KPath points)
{
    std::sort(points.begin(), points.end(), [](const KPoint& a, const KPoint& b) {
        return a.X != b.X ? a.X < b.X : a.Y < b.Y;
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    auto cross = [](const KPoint& o, const KPoint& a, const KPoint& b) {
        return double(a.X - o.X) * double(b.Y - o.Y) - double(a.Y - o.Y) * double(b.X - o.X);
    };
    KPath hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

bool BuildOutline(const KPartDrawing& drawing, double tolerance, double connect, KOutline* out)
{
    std::vector<KLoop> loops, open;
    for (const auto& profile : drawing.profiles) {
        KLoop loop;
        for (const KPrimitive& p : profile) {
            if (p.kind == KPrimitive::CIRCLE)
                loops.push_back({{&p, false}});
            else
                loop.push_back({&p, false});
        }
        if (!loop.empty())
            loops.push_back(loop);
    }
    ChainLoose(drawing.loose, connect, loops, open);

    // The outline is the loop of largest area; a loop without area (a lone line) is no loop.
    std::vector<KPath> coarse(loops.size());
    std::vector<double> area(loops.size());
    int outline = -1;
    for (size_t i = 0; i < loops.size(); ++i) {
        coarse[i] = LoopPath(loops[i], tolerance, false);
        area[i] = AreaMm2(coarse[i]);
        if (std::fabs(area[i]) > 1e-6 && (outline < 0 || std::fabs(area[i]) > std::fabs(area[outline])))
            outline = int(i);
    }

    *out = KOutline();
    KPath outside;   // points that do not lie inside the outline
    if (outline >= 0) {
        if (area[outline] < 0)
            Reverse(loops[outline]);
        out->outline = LoopPath(loops[outline], tolerance, true);
        for (size_t i = 0; i < loops.size(); ++i) {
            if (int(i) == outline || std::fabs(area[i]) <= 1e-6)
                continue;
            if (InsideOf(coarse[i], out->outline)) {
                if (area[i] > 0)
                    Reverse(loops[i]);
                out->holes.push_back(LoopPath(loops[i], tolerance, true));
            } else {
                AddPoints(loops[i], tolerance, outside);
            }
        }
    } else {
        for (const KLoop& loop : loops)
            AddPoints(loop, tolerance, outside);
    }
    for (const KLoop& chain : open) {
        KPath points;
        AddPoints(chain, tolerance, points);
        for (const KPoint& p : points)
            if (outline < 0 || ClipperLib::PointInPolygon(p, out->outline) == 0)
                outside.push_back(p);
    }

    if (outline < 0) {
        out->outline = ConvexHull(outside);
        out->hull = true;
    } else if (!outside.empty()) {
        // Islands or loose cuts beyond the outline: nest the hull around all of them.
        KPath all = out->outline;
        all.insert(all.end(), outside.begin(), outside.end());
        out->outline = ConvexHull(all);
    }
    out->area = AreaMm2(out->outline);
    if (out->outline.size() < 3 || out->area <= 1e-6) {
        *out = KOutline();
        return false;
    }
    out->netArea = out->area;
    for (const KPath& hole : out->holes)
        out->netArea -= std::fabs(AreaMm2(hole));
    return true;
}

KOutline RectangleOutline(const KOutline& geometry, double length, double width)
{
    ClipperLib::cInt x = 0, y = 0;
    if (!geometry.outline.empty()) {
        x = geometry.outline.front().X;
        y = geometry.outline.front().Y;
        for (const KPoint& p : geometry.outline) {
            x = std::min(x, p.X);
            y = std::min(y, p.Y);
        }
    }
    const ClipperLib::cInt l = ToMicrons(length), w = ToMicrons(width);
    KOutline r;
    r.outline = {KPoint(x, y), KPoint(x + l, y), KPoint(x + l, y + w), KPoint(x, y + w)};
    r.area = r.netArea = AreaMm2(r.outline);
    return r;
}

KPath Inflate(const KPath& outline, double distance)
{
    // A corner that turns by up to 45 degrees gets a miter (one vertex, at most 8 % beyond the
    // round offset), a sharper one a bevel on the tangent of the round offset (two vertices):
    // both hold the round offset, and flattened arcs keep their vertex count.
    ClipperLib::ClipperOffset offset(1.0 / std::cos(Pi / 8));
    offset.AddPath(outline, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    KPaths result;
    offset.Execute(result, std::max(0.0, distance) * MicronsPerMm + RoundingAllowance);
    KPath best;
    double bestArea = 0;
    for (const KPath& p : result) {
        const double a = ClipperLib::Area(p);
        if (a > bestArea) {
            bestArea = a;
            best = p;
        }
    }
    return best;
}

} // namespace knest
