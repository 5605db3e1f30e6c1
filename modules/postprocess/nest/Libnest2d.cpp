#include "Libnest2d.h"

#include <algorithm>

namespace knest {

thread_local KPlacerTick g_PlacerTick;

namespace {

// A pocket of less than a square millimetre of places is no pocket.
constexpr double SliverArea = 1e6;

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// libnest2d's order of vertices: by y, then by x.
bool YThenX(const IntPoint& a, const IntPoint& b) { return a.Y == b.Y ? a.X < b.X : a.Y < b.Y; }

Path Open(const Path& closed)
{
    Path p = closed;
    while (p.size() > 1 && p.front() == p.back())
        p.pop_back();
    return p;
}

Path Counterclockwise(Path p)
{
    if (!ClipperLib::Orientation(p))
        ClipperLib::ReversePath(p);
    return p;
}

// Reversed (libnest2d's orientation for contours and holes alike) and closed.
Path ForPlacer(Path p)
{
    ClipperLib::ReversePath(p);
    if (!p.empty())
        p.push_back(p.front());
    return p;
}

} // namespace

libnest2d::nfp::NfpResult<libnest2d::PolygonImpl> MinkowskiNfp(const libnest2d::PolygonImpl& stationary,
                                                               const libnest2d::PolygonImpl& orbiter)
{
    const Path s = Open(stationary.Contour);
    const Path o = Open(orbiter.Contour);
    libnest2d::nfp::NfpResult<libnest2d::PolygonImpl> result;
    if (s.size() < 3 || o.size() < 3)
        return result;

    const IntPoint top = *std::max_element(o.begin(), o.end(), YThenX);        // the orbiter's reference
    const IntPoint fixedTop = *std::max_element(s.begin(), s.end(), YThenX);
    const IntPoint moveBottom = *std::min_element(o.begin(), o.end(), YThenX);

    // Places of the reference where the orbiter meets the fixed shape: s + (top - o).
    Path pattern;
    pattern.reserve(o.size());
    for (const IntPoint& p : o)
        pattern.emplace_back(top.X - p.X, top.Y - p.Y);
    Paths swept;
    ClipperLib::MinkowskiSum(pattern, s, swept, true);

    // The swept band leaves out the places where one shape lies wholly inside the other.
    Path fixedShifted, patternShifted;
    for (const IntPoint& p : s)
        fixedShifted.emplace_back(p.X + pattern.front().X, p.Y + pattern.front().Y);
    for (const IntPoint& p : pattern)
        patternShifted.emplace_back(p.X + s.front().X, p.Y + s.front().Y);

    ClipperLib::Clipper clipper;
    clipper.AddPaths(swept, ClipperLib::ptSubject, true);
    clipper.AddPath(Counterclockwise(fixedShifted), ClipperLib::ptSubject, true);
    clipper.AddPath(Counterclockwise(patternShifted), ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

    // Two connected shapes have a connected sum: one outer contour, perhaps with pockets.
    const ClipperLib::PolyNode* outer = nullptr;
    double outerArea = 0;
    for (const ClipperLib::PolyNode* node : tree.Childs) {
        const double a = std::abs(ClipperLib::Area(node->Contour));
        if (!outer || a > outerArea) {
            outer = node;
            outerArea = a;
        }
    }
    if (!outer)
        return result;
    result.first.Contour = ForPlacer(Counterclockwise(outer->Contour));
    for (const ClipperLib::PolyNode* hole : outer->Childs) {
        Path h = hole->Contour;
        if (std::abs(ClipperLib::Area(h)) < SliverArea)
            continue;
        if (ClipperLib::Orientation(h))
            ClipperLib::ReversePath(h);
        result.first.Holes.push_back(ForPlacer(h));
    }
    // libnest2d anchors the polygon at the place where the orbiter's lowest left vertex touches
    // the fixed shape's highest right vertex; ours is already in place.
    result.second = IntPoint(fixedTop.X - moveBottom.X + top.X, fixedTop.Y - moveBottom.Y + top.Y);
    return result;
}

namespace {

void AddRegions(const ClipperLib::PolyNode* node, libnest2d::TMultiShape<libnest2d::PolygonImpl>& out)
{
    for (const ClipperLib::PolyNode* outer : node->Childs) {
        if (std::abs(ClipperLib::Area(outer->Contour)) >= SliverArea / 1000) {
            libnest2d::PolygonImpl region;
            region.Contour = ForPlacer(Counterclockwise(outer->Contour));
            for (const ClipperLib::PolyNode* hole : outer->Childs) {
                Path h = hole->Contour;
                if (ClipperLib::Orientation(h))
                    ClipperLib::ReversePath(h);
                region.Holes.push_back(ForPlacer(h));
            }
            out.push_back(std::move(region));
        }
        for (const ClipperLib::PolyNode* hole : outer->Childs)
            AddRegions(hole, out);   // islands inside the holes
    }
}

} // namespace

libnest2d::TMultiShape<libnest2d::PolygonImpl> FreeRegions(const libnest2d::Box& bin, const libnest2d::Box& box,
                                                          const libnest2d::PointImpl& reference,
                                                          const libnest2d::TMultiShape<libnest2d::PolygonImpl>& nfps)
{
    libnest2d::TMultiShape<libnest2d::PolygonImpl> out;
    const ClipperLib::cInt x0 = bin.minCorner().X + (reference.X - box.minCorner().X);
    const ClipperLib::cInt x1 = bin.maxCorner().X - (box.maxCorner().X - reference.X);
    const ClipperLib::cInt y0 = bin.minCorner().Y + (reference.Y - box.minCorner().Y);
    const ClipperLib::cInt y1 = bin.maxCorner().Y - (box.maxCorner().Y - reference.Y);
    if (x0 >= x1 || y0 >= y1)
        return out;
    ClipperLib::Clipper clipper;
    clipper.AddPath(Path{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, ClipperLib::ptSubject, true);
    for (const libnest2d::PolygonImpl& nfp : nfps) {
        clipper.AddPath(Open(nfp.Contour), ClipperLib::ptClip, true);
        for (const Path& hole : nfp.Holes)
            clipper.AddPath(Open(hole), ClipperLib::ptClip, true);
    }
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    AddRegions(&tree, out);
    return out;
}

} // namespace knest
