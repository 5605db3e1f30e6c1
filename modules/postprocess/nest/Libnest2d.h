// libnest2d as the engine uses it: the Clipper back end, the NLopt optimizer, and threads
// only as std::async with the deferred policy (the placer runs on the caller's thread).
//
// The Clipper back end computes no-fit polygons of two convex shapes only, and takes any
// other pair as if both were convex, which lets concave parts overlap. The engine therefore
// supplies the no-fit polygon of every other pair itself (NoFitPolygon.h). And it hands the
// placer the free regions (the usable area less the no-fit polygons) instead of the no-fit
// polygons alone, so the placer's search never weighs a place outside the plate or on another
// piece. Included by the engine's sources only.
#pragma once

#ifndef LIBNEST2D_THREADING_std
#define LIBNEST2D_THREADING_std
#endif
#ifndef LIBNEST2D_GEOMETRIES_clipper
#define LIBNEST2D_GEOMETRIES_clipper
#endif
#ifndef LIBNEST2D_OPTIMIZER_nlopt
#define LIBNEST2D_OPTIMIZER_nlopt
#endif

#include <libnest2d/libnest2d.hpp>

namespace knest {

// The places of the orbiter's reference vertex (its rightmost top vertex, as libnest2d takes
// it) where the orbiter would overlap the stationary shape; both as the placer holds them
// (clockwise, closed). Counter-clockwise contours, clockwise holes.
ClipperLib::Paths NoFitRegion(const libnest2d::PolygonImpl& stationary, const libnest2d::PolygonImpl& orbiter);
// libnest2d's no-fit polygon of two convex shapes, put in place and turned into Clipper's orientation.
ClipperLib::Paths ConvexNoFitRegion(const libnest2d::_Item<libnest2d::PolygonImpl>& stationary,
                                    const libnest2d::_Item<libnest2d::PolygonImpl>& orbiter);

// The free places of a piece's reference vertex: inside the bin's inner-fit rectangle for a
// piece with bounding box box and the reference vertex at reference, and outside every blocked
// region. In libnest2d's orientation; slivers of the clipping are left out.
libnest2d::TMultiShape<libnest2d::PolygonImpl> FreeRegions(const libnest2d::Box& bin, const libnest2d::Box& box,
                                                          const libnest2d::PointImpl& reference,
                                                          const ClipperLib::Paths& blocked);

// Called often while the placer works (the engine's idle progress hangs on it); set by the
// caller for the time it drives a placer, on its own thread.
struct KPlacerTick {
    void (*fn)(void* data) = nullptr;
    void* data = nullptr;
};
extern thread_local KPlacerTick g_PlacerTick;
inline void PlacerTick()
{
    if (g_PlacerTick.fn)
        g_PlacerTick.fn(g_PlacerTick.data);
}

} // namespace knest

namespace libnest2d {

// Every pair of shapes takes the path below, not the convex-only one.
template<> struct nfp::MaxNfpLevel<PolygonImpl> {
    static const BP2D_CONSTEXPR nfp::NfpLevel value = nfp::NfpLevel::BOTH_CONCAVE;
};

// Where the moving piece may go: the places of its reference vertex that keep it inside the
// plate's usable area (the inner-fit rectangle) less the no-fit regions of every placed piece.
// The placer searches the rims of these regions, so every place it weighs is free, and the
// corners where a piece meets the plate's edge are among them.
template<> template<>
inline TMultiShape<PolygonImpl> placers::_NofitPolyPlacer<PolygonImpl, Box>::calcnfp(
    const _Item<PolygonImpl>& orbiter, placers::Lvl<nfp::NfpLevel::BOTH_CONCAVE>)
{
    ClipperLib::Paths blocked;
    const bool movingConvex = orbiter.isContourConvex();
    for (_Item<PolygonImpl>& placed : items_) {
        knest::PlacerTick();
        const ClipperLib::Paths region = movingConvex && placed.isContourConvex()
                                             ? knest::ConvexNoFitRegion(placed, orbiter)
                                             : knest::NoFitRegion(placed.transformedShape(), orbiter.transformedShape());
        blocked.insert(blocked.end(), region.begin(), region.end());
    }
    return knest::FreeRegions(bin_, orbiter.boundingBox(), orbiter.referenceVertex(), blocked);
}

} // namespace libnest2d
