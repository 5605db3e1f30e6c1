// Conifold: the part-shape module that develops round tee fittings into one flat cutting pattern
// each (tee, eccentric tee, reducing tee from two parameter lists, tee side piece).
//
// The host's shapes script hands the part's values to SetParams (lengths times its drawing
// factor, so one unit is normally 0.1 mm), may set options, asks GetSize for the nominal size and
// lets Draw add the closed contour to its cutting shape. The exported C entry points (Exports.cpp,
// only in Conifold.so) call the functions below; the tests link this code directly.
#pragma once
#include "geometry/Points.h"

class CShape;

namespace conifold {

constexpr int kShapeTypes = 5;
constexpr int kParams = 28;                   // P1 to P28
constexpr int kOptions = 3;
constexpr double kMaxDivisions = 3600;        // option 0 is refused outside 1 to 3600

// The values the size computation derives from the parameters; the drawing reads only these.
struct CTee {
    double A = 0, H = 0, D1 = 0, D2 = 0, D3 = 0, e = 0;
    double r1 = 0, r2 = 0, r3 = 0;
    double s = 0, t1 = 0, t2 = 0;             // slant heights of the flat triangles
    double w = 0, h = 0;                      // nominal size
    int S[5] = {0, 0, 0, 0, 0};               // allowances S1 to S5
};

// Module-wide state: one set per loaded module.
extern int g_nShapeType;
extern double g_dParams[kParams];             // g_dParams[0] is P1
extern CTee g_Tee;
extern double g_dOptions[kOptions];
extern CShape* g_pShape;
extern int g_nLayer;
extern XY g_ptOrigin;

// The state right after loading: options 90, 0, 0, shape type 0, everything else 0.
void ResetModule();

int SetParams(const double* p);
int GetSize(int piece, double* width, double* height);
int Draw(int piece, int layer, double scale, CShape* shape, const XY* origin);
int SetOption(int option, double value);
void ExitModule();

// The size computation of a shape type into tee; false for a type outside 0 to 4.
bool ComputeSize(int shapeType, const double* P, CTee& tee);

// Draws the development of the current shape type from g_Tee into g_pShape; false, with nothing
// added, when a point of the pattern cannot be placed (TeeDevelopment.cpp).
bool DrawDevelopment();

} // namespace conifold
