/*
 * Works out where the reference vertex of a part may be placed in a bin. NoFitRegion and
 * ConvexNoFitRegion give the positions that would overlap another part; FreeRegions takes such
 * paths away from the rectangle in which the part stays inside the bin. Contours from libnest2d
 * are opened for Clipper, and the free regions go back closed and reversed.
 */
#include "Libnest2d.h"
#include "NoFitPolygon.h"

#include <algorithm>

namespace knest {

thread_local KPlacerTick g_PlacerTick;

namespace {

// A free region of less than this many µm² of places is a sliver of the clipping.
constexpr double SliverArea = 1e4;

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// libnest2d's order of vertices: by y, then by x.
bool YThenX(const IntPoint& a, const IntPoint& b) { return a.Y == b.Y ? a.X < b.X : a.Y < b.Y; }

// Drops the repeated end point: a closed square of five points becomes four. At least one point of
// a non-empty path remains.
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

// Clipper's tree alternates outer contours and holes, so each call handles one outer level and
// recurses from the holes. A region of 100 by 100 µm is just kept; a smaller one is dropped, but
// its islands are still visited.
void AddRegions(const ClipperLib::PolyNode* node, libnest2d::TMultiShape<libnest2d::PolygonImpl>& out)
{
    for (const ClipperLib::PolyNode* outer : node->Childs) {
        if (std::abs(ClipperLib::Area(outer->Contour)) >= SliverArea) {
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

Paths NoFitRegion(const libnest2d::PolygonImpl& stationary, const libnest2d::PolygonImpl& orbiter)
{
    const Path s = Counterclockwise(Open(stationary.Contour));
    const Path o = Open(orbiter.Contour);
    if (s.size() < 3 || o.size() < 3)
        return {};
    // The orbiter mirrored about its reference vertex: s plus it is where the reference may not go.
    const IntPoint top = *std::max_element(o.begin(), o.end(), YThenX);
    // With a stationary square from 0 to 10 and an orbiter from 0 to 2, the reference is the
    // corner (2, 2), the mirrored square again runs from 0 to 2, and the sum from 0 to 12.
    Path mirrored;
    mirrored.reserve(o.size());
    for (const IntPoint& p : o)
        mirrored.emplace_back(top.X - p.X, top.Y - p.Y);
    return SumForNesting(s, Counterclockwise(mirrored));
}

Paths ConvexNoFitRegion(const libnest2d::_Item<libnest2d::PolygonImpl>& stationary,
                        const libnest2d::_Item<libnest2d::PolygonImpl>& orbiter)
{
    // nfpConvexOnly needs convex contours, and its polygon is not yet in place; correctNfpPosition
    // moves it around the stationary part.
    auto nfp = libnest2d::nfp::nfpConvexOnly(stationary.transformedShape(), orbiter.transformedShape());
    libnest2d::placers::correctNfpPosition(nfp, stationary, orbiter);
    return {Counterclockwise(Open(nfp.first.Contour))};
}

libnest2d::TMultiShape<libnest2d::PolygonImpl> FreeRegions(const libnest2d::Box& bin, const libnest2d::Box& box,
                                                          const libnest2d::PointImpl& reference, const Paths& blocked)
{
    libnest2d::TMultiShape<libnest2d::PolygonImpl> out;
    // For a bin from 0 to 100, a box from 0 to 20 and the reference at 20, x runs from 20 to 100.
    // A box as wide as the bin leaves x0 == x1, which has no area and gives no region.
    const ClipperLib::cInt x0 = bin.minCorner().X + (reference.X - box.minCorner().X);
    const ClipperLib::cInt x1 = bin.maxCorner().X - (box.maxCorner().X - reference.X);
    const ClipperLib::cInt y0 = bin.minCorner().Y + (reference.Y - box.minCorner().Y);
    const ClipperLib::cInt y1 = bin.maxCorner().Y - (box.maxCorner().Y - reference.Y);
    if (x0 >= x1 || y0 >= y1)
        return out;
    ClipperLib::Clipper clipper;
    clipper.AddPath(Path{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, ClipperLib::ptSubject, true);
    clipper.AddPaths(blocked, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    // Non-zero filling merges overlapping blocked paths wound the same way; opposite windings
    // would cancel where they overlap.
    clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    AddRegions(&tree, out);
    return out;
}

} // namespace knest
