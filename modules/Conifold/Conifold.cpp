// Conifold's module-wide state and its entry points: parameters, options and the nominal size.
#include "Conifold.h"
#include <cmath>
#include <cstring>
#include <limits>

namespace conifold {

int g_nShapeType = 0;
double g_dParams[kParams] = {};
CTee g_Tee;
double g_dOptions[kOptions] = {90, 0, 0};
CShape* g_pShape = nullptr;
int g_nLayer = 0;
XY g_ptOrigin;

namespace {

// An allowance: a length truncated toward zero to whole drawing units (0 when it is no number
// or does not fit an int).
int Allowance(double v)
{
    if (!(std::fabs(v) < double(std::numeric_limits<int>::max())))
        return 0;
    return int(v);
}

int TruncatedType(double v)
{
    if (!(std::fabs(v) < 1e9))
        return -1;
    return int(v);
}

// P(n) of the parameter list: P1 is P[0].
struct CList {
    const double* P;
    double operator()(int n) const { return P[n - 1]; }
};

void Allowances(CTee& t, const CList& P, int first)
{
    for (int i = 0; i < 5; ++i)
        t.S[i] = Allowance(P(first + i));
}

} // namespace

void ResetModule()
{
    g_nShapeType = 0;
    std::memset(g_dParams, 0, sizeof g_dParams);
    g_Tee = CTee();
    g_dOptions[0] = 90;
    g_dOptions[1] = 0;
    g_dOptions[2] = 0;
    g_pShape = nullptr;
    g_nLayer = 0;
    g_ptOrigin = XY();
}

bool ComputeSize(int shapeType, const double* params, CTee& t)
{
    if (shapeType < 0 || shapeType >= kShapeTypes)
        return false;
    const CList P{params};
    t = CTee();
    t.A = P(2);
    t.H = P(3);
    switch (shapeType) {
    case 0:
    case 4:
        t.D1 = P(4);
        t.D2 = P(5);
        Allowances(t, P, 6);
        break;
    case 1:
        t.D1 = P(4);
        t.D2 = P(5);
        t.e = P(6);
        Allowances(t, P, 7);
        break;
    case 2:
        t.D1 = P(4);
        t.D2 = P(5);
        t.D3 = P(6);
        Allowances(t, P, 7);
        break;
    case 3:
        // The second list of the reducing tee carries only the two cut-edge allowances; the
        // ends and the outlet get none, whatever an earlier call computed.
        t.D1 = P(5);
        t.D2 = P(6);
        t.D3 = P(7);
        t.S[0] = Allowance(P(10));
        t.S[1] = Allowance(P(11));
        break;
    }
    t.r1 = t.D1 / 2;
    t.r2 = t.D2 / 2;
    t.r3 = t.D3 / 2;
    t.w = t.A;
    switch (shapeType) {
    case 0:
        t.s = std::sqrt(t.H * t.H + (t.r1 - t.r2) * (t.r1 - t.r2));
        t.h = M_PI * t.D1 / 2 + 2 * t.s;
        break;
    case 1:
        t.t1 = std::sqrt(t.e * t.e + t.H * t.H);
        t.t2 = std::sqrt((t.D2 - t.D1 - t.e) * (t.D2 - t.D1 - t.e) + t.H * t.H);
        t.h = M_PI * t.D1 / 2 + t.t1 + t.t2;
        break;
    case 2:
    case 3:
        t.h = M_PI * t.D1 / 2 + 2 * t.H;
        break;
    case 4:
        t.s = std::sqrt(t.H * t.H + (t.r1 - t.r2) * (t.r1 - t.r2));
        t.w = t.A + t.D1 / 4;
        t.h = t.H + t.D2 / 4;
        break;
    }
    return true;
}

int SetParams(const double* p)
{
    if (!p)
        return 0;
    g_nShapeType = TruncatedType(p[0]);
    std::memcpy(g_dParams, p + 1, sizeof g_dParams);
    double w = 0, h = 0;
    return GetSize(0, &w, &h);
}

int GetSize(int /*piece*/, double* width, double* height)
{
    CTee tee;
    const bool ok = ComputeSize(g_nShapeType, g_dParams, tee);
    if (ok)
        g_Tee = tee;
    if (width)
        *width = ok ? tee.w : 0;
    if (height)
        *height = ok ? tee.h : 0;
    return ok ? 1 : 0;
}

int Draw(int /*piece*/, int layer, double /*scale*/, CShape* shape, const XY* origin)
{
    g_nLayer = layer;
    g_pShape = shape;
    g_ptOrigin = origin ? *origin : XY();
    if (g_nShapeType < 0 || g_nShapeType >= kShapeTypes || !shape)
        return 0;
    return DrawDevelopment() ? 1 : 0;
}

int SetOption(int option, double value)
{
    if (option < 0 || option >= kOptions)
        return 0;
    // Zero or fewer divisions never end a run, a huge number floods the shape.
    if (option == 0 && !(value >= 1 && value <= kMaxDivisions))
        return 0;
    g_dOptions[option] = value;
    return 1;
}

void ExitModule()
{
    // The host lets go of the module, which stays loaded: the next part starts from the state
    // after loading. A second call is as harmless as the first.
    ResetModule();
}

} // namespace conifold
