// Branchfold's five shape types: the set-up that fills the surfaces from the parameters, and the
// pieces each type draws.
#pragma once
#include "DevSurface.h"

namespace branchfold {

// The module-wide surfaces; their placement offsets persist between calls.
extern CDevCylinder g_SurfaceA, g_SurfaceB, g_SurfaceD;
extern CDevCone g_SurfaceC, g_SurfaceE, g_SurfaceF;

struct CPiece {
    CDevSurface* surface;
    double theta0, theta1;     // the development's angles (not used by a cut-out)
    EdgeCurve cutout;          // set for the cut-out in the main body, which has no size
};

// The piece of a shape type, or null.
const CPiece* FindPiece(int shapeType, int piece);

// Fills the surfaces, curves and allowances of the shape type from the parameters. False, with
// the error text set, for geometry that has no development (equal end diameters, angle 0).
bool SetupShapeType(int shapeType);

// Every surface back to the state after loading, offsets included.
void ClearSurfaces();

} // namespace branchfold
