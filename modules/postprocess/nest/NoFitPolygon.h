// Minkowski sums in Clipper's integer coordinates: the no-fit polygon of a moving piece around a
// fixed one is the fixed shape plus the mirrored moving shape. With one convex operand the sum
// comes from the convolution of the two boundaries (linear in their sizes); two concave operands
// are summed exactly when small and conservatively (a region that holds the sum) when large.
// Paths counter-clockwise, not closed; results with outer contours counter-clockwise and holes
// clockwise.
#pragma once
#include "NestGeometry.h"

namespace knest {

bool IsConvex(const KPath& path);

// The sum of a simple polygon and a convex one: the points of positive winding number of their
// convolution cycle.
KPaths ConvolveConvex(const KPath& polygon, const KPath& convex);

// The sum of two simple polygons with Clipper's quadrilaterals, filled (the reference the faster
// sums are tested against).
KPaths SumExact(const KPath& a, const KPath& b);

// A simple polygon cut into convex pieces (ear clipping, then merged across the cuts while the
// union stays convex). Empty when the polygon is not simple.
std::vector<KPath> ConvexPieces(const KPath& polygon);

// The sum of two simple polygons as the placer needs it: exact when either is convex (one
// convolution) or when one has few reflex corners (cut into convex pieces, one convolution each);
// otherwise the intersection of the sums with either operand replaced by its convex hull, which
// holds the exact sum and still lets each piece into the other's pockets.
KPaths SumForNesting(const KPath& a, const KPath& b);

} // namespace knest
