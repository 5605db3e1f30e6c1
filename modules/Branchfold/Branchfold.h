// Branchfold: the part-shape module that develops round fittings with branches and legs into flat
// patterns, one piece at a time: a cylinder or cone branch on a cylinder or cone main body with
// the hole it needs, a cone cut by two planes, and two conical legs on a common round base.
//
// The host's shapes script hands the part's values to SetParams (lengths times its drawing
// factor, so one unit is normally 0.1 mm; angles read as tenths of a degree), sets options, and
// for each piece calls GetSize, which places the pattern, then Draw. The exported C entry points
// (Exports.cpp, only in Branchfold.so) call the functions below; the tests link this code directly.
#pragma once
#include "geometry/Points.h"
#include <QString>
#include <vector>

class CShape;

namespace branchfold {

constexpr int kShapeTypes = 5;
constexpr int kParams = 28;                   // P1 to P28
constexpr int kOptions = 8;
constexpr double kMaxSteps = 3600;            // option 0 is refused outside 1 to 3600

// The allowances of the current shape type, in drawing units: L at the start edge of a
// development, R at its end edge, T beyond the upper end, B beyond the lower end.
struct CAllowances {
    int L = 0, R = 0, T = 0, B = 0;
};

// Module-wide state: one set per loaded module.
extern int g_nShapeType;
extern double g_dParams[kParams];             // g_dParams[0] is P1
extern double g_dOptions[kOptions];
extern double g_dStepAngle;                   // radians: 2π / option 0
extern double g_dSeamAngle;                   // radians: option 4
extern QString g_sErrorText;
extern CShape* g_pShape;
extern int g_nLayer;
extern XY g_ptOrigin;
extern CAllowances g_Allowances;

// The state right after loading: options as InitModule sets them, error text empty, shape type,
// parameters and surfaces 0.
void ResetModule();

int InitModule();
void ExitModule();
int SetParams(const double* p);
int GetSize(int piece, double* width, double* height);
int Draw(int piece, int layer, double scale, CShape* shape, const XY* origin);
int SetOption(int option, double value);
QString ErrorText();

// A length truncated toward zero to whole units (0 when it is no number or too large).
int TruncatedInt(double v);

// The angles of a loop from `from` up to `to`: equal steps of about the step angle, the last
// one exactly at `to`. A downward loop takes them in reverse.
std::vector<double> LoopAngles(double from, double to);

} // namespace branchfold
