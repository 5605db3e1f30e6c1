// libnest2d as the engine uses it: the Clipper back end, the NLopt optimizer, and threads
// only as std::async with the deferred policy (the placer runs on the caller's thread).
//
// The Clipper back end computes no-fit polygons of two convex shapes only, and takes any
// other pair as if both were convex, which lets concave parts overlap. The engine therefore
// supplies the no-fit polygon of every other pair itself: the Minkowski sum of the fixed shape
// and the mirrored moving shape, built with Clipper. And it hands the placer the free regions
// (the usable area less the no-fit polygons) instead of the no-fit polygons alone, so the
// placer's search never weighs a place outside the plate. Included by the engine's sources only.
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

// The no-fit polygon of orbiter around stationary in libnest2d's terms: the places of the
// orbiter's reference vertex (its rightmost top vertex) where it would overlap, with the
// reference point libnest2d anchors it by. Both shapes clockwise, closed, without holes.
libnest2d::nfp::NfpResult<libnest2d::PolygonImpl> MinkowskiNfp(const libnest2d::PolygonImpl& stationary,
                                                               const libnest2d::PolygonImpl& orbiter);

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

// The free places of a piece's reference vertex: inside the inner-fit rectangle of the bin (for
// a piece with the bounding box box and the reference at reference) and outside every no-fit
// polygon. In libnest2d's orientation; slivers of the clipping are left out.
libnest2d::TMultiShape<libnest2d::PolygonImpl> FreeRegions(const libnest2d::Box& bin, const libnest2d::Box& box,
                                                          const libnest2d::PointImpl& reference,
                                                          const libnest2d::TMultiShape<libnest2d::PolygonImpl>& nfps);

} // namespace knest

namespace libnest2d {

// Every pair of shapes takes the path below, not the convex-only one.
template<> struct nfp::MaxNfpLevel<PolygonImpl> {
    static const BP2D_CONSTEXPR nfp::NfpLevel value = nfp::NfpLevel::BOTH_CONCAVE;
};

// Where the moving piece may go: the places of its reference vertex that keep it inside the
// plate's usable area (the inner-fit rectangle) less the no-fit polygons of every placed piece
// (libnest2d's own where both are convex, ours where either is not). The placer searches the
// rims of these regions, so every place it weighs is free, and the corners where a piece meets
// the plate's edge are among them.
template<> template<>
inline TMultiShape<PolygonImpl> placers::_NofitPolyPlacer<PolygonImpl, Box>::calcnfp(
    const _Item<PolygonImpl>& orbiter, placers::Lvl<nfp::NfpLevel::BOTH_CONCAVE>)
{
    TMultiShape<PolygonImpl> nfps;
    nfps.reserve(items_.size());
    const PolygonImpl& moving = orbiter.transformedShape();
    const bool movingConvex = orbiter.isContourConvex();
    for (_Item<PolygonImpl>& placed : items_) {
        knest::PlacerTick();
        const PolygonImpl& fixed = placed.transformedShape();
        nfp::NfpResult<PolygonImpl> nfp = movingConvex && placed.isContourConvex()
                                              ? nfp::nfpConvexOnly(fixed, moving)
                                              : knest::MinkowskiNfp(fixed, moving);
        correctNfpPosition(nfp, placed, orbiter);
        nfps.push_back(std::move(nfp.first));
    }
    return knest::FreeRegions(bin_, orbiter.boundingBox(), orbiter.referenceVertex(), nfps);
}

} // namespace libnest2d
