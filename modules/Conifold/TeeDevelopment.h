// The tee development's geometry, shared by the drawing and its tests: circle intersection with
// the touching rule.
#pragma once
#include "geometry/Points.h"

namespace conifold {

enum class CMeet { Crossed, Touched, Failed };

// The two points at distance r1 from c1 and r2 from c2: first the one to the right of the
// direction c1 -> c2, second the one to the left. Circles that touch (within rounding: a
// product of the two gaps down to -1e-9 (r1 + r2)^4) meet in one point. When they do not meet,
// or the centres coincide, both points stay c1 and the result is Failed.
CMeet IntersectCircles(const XY& c1, double r1, const XY& c2, double r2, XY& first, XY& second);

} // namespace conifold
