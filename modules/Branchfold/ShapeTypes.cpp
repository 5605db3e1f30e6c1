// The shape types of Branchfold: parameters, surfaces, end and cut-out curves.
//
// A main body or leg has its axis along z, z being the surface's own axial position v. A cone's
// signed radius is K (z + Z); it is negative in the working range. A branch at angle α to the
// main axis runs along d = (sin α, 0, cos α); w = (-cos α, 0, sin α) lies across it in the plane
// of both axes, ŷ = (0, 1, 0). Curves that are roots of a quadratic q(x) = A x² + 2B x + C have
// no value where B² - AC is negative.
#include "ShapeTypes.h"
#include "Branchfold.h"

#include <cmath>

namespace branchfold {

CDevCylinder g_SurfaceA, g_SurfaceB, g_SurfaceD;
CDevCone g_SurfaceC, g_SurfaceE, g_SurfaceF;

namespace {

struct CVec {
    double x = 0, y = 0, z = 0;
};

CVec operator+(const CVec& a, const CVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CVec operator*(double f, const CVec& a) { return {f * a.x, f * a.y, f * a.z}; }
double Dot(const CVec& a, const CVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// P(n) of the parameter list: P1 is g_dParams[0].
double P(int n)
{
    return g_dParams[n - 1];
}

// An angle parameter is read as tenths of a degree.
double Angle(double p)
{
    return p * 0.1 * M_PI * (1.0 / 180);
}

void Allowances(int first)
{
    g_Allowances.L = TruncatedInt(P(first));
    g_Allowances.R = TruncatedInt(P(first + 1));
    g_Allowances.T = TruncatedInt(P(first + 2));
    g_Allowances.B = TruncatedInt(P(first + 3));
}

// The larger (side +1) or smaller root of A x² + 2B x + C written as (-B + side √(B² - AC)) / A.
double Root(double A, double B, double C, double side)
{
    return (-B + side * std::sqrt(B * B - A * C)) / A;
}

// Derived values read by the curves of the current shape type.
struct {
    double Rm, Rb, e, sinA, cosA;
} g0;
struct {
    double K, Z, Rb, e1, e2;
    CVec d, w;
} g1;
struct {
    double KE, ZE, KF, ZF;
    CVec d, w;
} g2;
struct {
    double r1, K, alpha;
} g3;
struct {
    double r1, K1, K2, s1, s2;
} g4;

const CVec kY{0, 1, 0};

void BranchFrame(double alpha, CVec& d, CVec& w)
{
    d = {std::sin(alpha), 0, std::cos(alpha)};
    w = {-std::cos(alpha), 0, std::sin(alpha)};
}

// Type 0: where the branch wall at branch angle θ meets the main body, along the branch axis.
double CylBranchEnd(double theta, double)
{
    const double y = g0.Rb * std::cos(theta) - g0.e;
    return (std::sqrt(g0.Rm * g0.Rm - y * y) + g0.Rb * g0.cosA * std::sin(theta)) / g0.sinA;
}

// Type 0: where the main wall at main angle θ meets the branch, along the main axis.
double CylBranchHole(double theta, double side)
{
    const double y = g0.Rm * std::cos(theta) - g0.e;
    return (side * std::sqrt(g0.Rb * g0.Rb - y * y) + g0.Rm * g0.cosA * std::sin(theta)) / g0.sinA;
}

// Type 1: the branch axis passes through (0, e1, e2), the point its length counts from; the
// branch wall point is P(t) = (0, e1, e2) + t d + Rb sin θ w + Rb cos θ ŷ, on the cone where
// Px² + Py² = (K (Pz + Z))².
double CylOnConeEnd(double theta, double)
{
    const CVec& d = g1.d;
    const CVec p0 = CVec{0, g1.e1, g1.e2} + (g1.Rb * std::sin(theta)) * g1.w + (g1.Rb * std::cos(theta)) * kY;
    const double K2 = g1.K * g1.K;
    const double A = d.x * d.x - K2 * d.z * d.z;
    const double B = p0.x * d.x - K2 * (p0.z + g1.Z) * d.z;
    const double C = p0.x * p0.x + p0.y * p0.y - K2 * (p0.z + g1.Z) * (p0.z + g1.Z);
    return Root(A, B, C, +1);
}

// Type 1: the main wall point Q(z) = (ρ(z) sin θ, ρ(z) cos θ, z) lies Rb from the branch axis.
double CylOnConeHole(double theta, double side)
{
    const CVec a1{g1.K * std::sin(theta), g1.K * std::cos(theta), 1};
    const CVec a0{g1.K * g1.Z * std::sin(theta), g1.K * g1.Z * std::cos(theta) - g1.e1, -g1.e2};
    const double a0d = Dot(a0, g1.d), a1d = Dot(a1, g1.d);
    const double A = Dot(a1, a1) - a1d * a1d;
    const double B = Dot(a0, a1) - a0d * a1d;
    const double C = Dot(a0, a0) - a0d * a0d - g1.Rb * g1.Rb;
    return Root(A, B, C, -side);
}

// Type 2: the branch cone's wall P(t) = t d + ρF(t) (sin θ w + cos θ ŷ) on the main cone.
double ConeOnConeEnd(double theta, double)
{
    const CVec across = std::sin(theta) * g2.w + std::cos(theta) * kY;
    const CVec p1 = g2.d + g2.KF * across;
    const CVec p0 = (g2.KF * g2.ZF) * across;
    const double K2 = g2.KE * g2.KE;
    const double A = p1.x * p1.x + p1.y * p1.y - K2 * p1.z * p1.z;
    const double B = p0.x * p1.x + p0.y * p1.y - K2 * (p0.z + g2.ZE) * p1.z;
    const double C = p0.x * p0.x + p0.y * p0.y - K2 * (p0.z + g2.ZE) * (p0.z + g2.ZE);
    return Root(A, B, C, +1);
}

// Type 2: the main wall point Q(z) lies on the branch cone: its distance from the branch axis
// equals the branch's radius at its position τ = Q·d along that axis.
double ConeOnConeHole(double theta, double side)
{
    const CVec q1{g2.KE * std::sin(theta), g2.KE * std::cos(theta), 1};
    const CVec q0{g2.KE * g2.ZE * std::sin(theta), g2.KE * g2.ZE * std::cos(theta), 0};
    const double t0 = Dot(q0, g2.d), t1 = Dot(q1, g2.d);
    const double KF2 = g2.KF * g2.KF;
    const double A = Dot(q1, q1) - t1 * t1 - KF2 * t1 * t1;
    const double B = Dot(q0, q1) - t0 * t1 - KF2 * (t0 + g2.ZF) * t1;
    const double C = Dot(q0, q0) - t0 * t0 - KF2 * (t0 + g2.ZF) * (t0 + g2.ZF);
    return Root(A, B, C, side);
}

// Type 3: the lower end cut by the plane v cos α + x sin α = 0 where sin θ > 0 (θ taken within
// one turn) and by the plane v sin α - x cos α = 0 elsewhere.
double TwoPlaneEnd(double theta, double)
{
    double th = std::fmod(theta, 2 * M_PI);
    if (th < 0)
        th += 2 * M_PI;
    const double A = th < M_PI ? M_PI / 2 + g3.alpha : g3.alpha;
    const double s = std::sin(th);
    return g3.r1 * std::cos(A) * s / (g3.K * std::cos(A) * s - std::sin(A));
}

// Type 4: where a leg's wall at θ enters the other leg: q(v) = A v² + 2B v vanishes at the base
// (v = 0) and at -2B/A; the wall rises there only where B < 0.
double LegEnd(double A, double B)
{
    return B < 0 ? -2 * B / A : 0;
}

double FirstLegEnd(double theta, double)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double a = g4.s1 - g4.s2 - g4.K1 * c;
    return LegEnd(a * a + g4.K1 * g4.K1 * s * s - g4.K2 * g4.K2, g4.r1 * (c * (g4.s1 - g4.s2) - g4.K1 + g4.K2));
}

double SecondLegEnd(double theta, double)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double b = g4.K2 * c + g4.s2 - g4.s1;
    return LegEnd(b * b + g4.K2 * g4.K2 * s * s - g4.K1 * g4.K1, g4.r1 * (g4.K1 - g4.K2 - c * (g4.s2 - g4.s1)));
}

void SetCylinder(CDevCylinder& c, double length, double radius, double low, double high, EdgeCurve lowCurve)
{
    c.ClearGeometry();
    c.m_dLength = length;
    c.m_dRadius = radius;
    c.m_dLow = low;
    c.m_dHigh = high;
    c.m_pfnLowCurve = lowCurve;
}

void SetCone(CDevCone& c, double length, double radius, double K, double skew, double low, double high,
             EdgeCurve lowCurve, int side = 1)
{
    c.ClearGeometry();
    c.m_dLength = length;
    c.m_dRadius = radius;
    c.m_dSlope = K;
    c.m_dApex = -radius / K;
    c.m_dSinHalfAngle = K / std::sqrt(K * K + 1);
    c.m_dSkew = skew;
    c.m_dLow = low;
    c.m_dHigh = high;
    c.m_pfnLowCurve = lowCurve;
    c.m_nSide = side;
}

bool NoApex()
{
    g_sErrorText = QStringLiteral("Shape type %1 needs different end diameters: a cone with equal ends has no apex")
                       .arg(g_nShapeType);
    return false;
}

bool CheckAngle(double alpha)
{
    if (std::fabs(std::sin(alpha)) > 1e-12)
        return true;
    g_sErrorText = QStringLiteral("The branch angle of shape type %1 must not be 0").arg(g_nShapeType);
    return false;
}

bool SetupType0()
{
    g0.Rm = P(2) / 2;
    g0.Rb = P(3) / 2;
    g0.e = P(6);
    const double alpha = Angle(P(7));
    g0.sinA = std::sin(alpha);
    g0.cosA = std::cos(alpha);
    Allowances(8);
    SetCylinder(g_SurfaceA, P(4), g0.Rm, -P(4) / 2, P(4) / 2, nullptr);
    SetCylinder(g_SurfaceB, P(5), g0.Rb, 0, P(5), CylBranchEnd);
    return CheckAngle(alpha);
}

bool SetupType1()
{
    const double r1 = P(2) / 2, r2 = P(3) / 2, length = P(5);
    const double alpha = Angle(P(9));
    g1.K = (r1 - r2) / length;
    g1.Z = -((r1 + r2) / 2) / g1.K;
    g1.Rb = P(4) / 2;
    g1.e1 = P(7);
    g1.e2 = P(8);
    BranchFrame(alpha, g1.d, g1.w);
    Allowances(10);
    SetCone(g_SurfaceC, length, (r1 + r2) / 2, g1.K, 0, -length / 2, length / 2, nullptr);
    SetCylinder(g_SurfaceD, P(6), g1.Rb, 0, P(6), CylOnConeEnd);
    if (g1.K == 0)
        return NoApex();
    return CheckAngle(alpha);
}

bool SetupType2()
{
    const double r1 = P(2) / 2, r2 = P(3) / 2, r3 = P(4) / 2, r4 = P(5) / 2;
    const double length = P(6), branch = P(7);
    const double alpha = Angle(P(8));
    g2.KE = (r1 - r2) / length;
    g2.ZE = -((r1 + r2) / 2) / g2.KE;
    g2.KF = (r4 - r3) / branch;
    g2.ZF = -r4 / g2.KF;
    BranchFrame(alpha, g2.d, g2.w);
    Allowances(9);
    SetCone(g_SurfaceE, length, (r1 + r2) / 2, g2.KE, 0, -length / 2, length / 2, nullptr);
    SetCone(g_SurfaceF, branch, r4, g2.KF, 0, 0, branch, ConeOnConeEnd);
    if (g2.KE == 0 || g2.KF == 0)
        return NoApex();
    return CheckAngle(alpha);
}

bool SetupType3()
{
    g3.r1 = P(2) / 2;
    const double r2 = P(3) / 2, length = P(4);
    g3.K = (g3.r1 - r2) / length;
    g3.alpha = Angle(P(5));
    Allowances(6);
    SetCone(g_SurfaceC, length, g3.r1, g3.K, 0, 0, length, TwoPlaneEnd);
    if (g3.K == 0)
        return NoApex();
    return true;
}

bool SetupType4()
{
    g4.r1 = P(2) / 2;
    const double r2 = P(3) / 2, r3 = P(4) / 2, l1 = P(5), l2 = P(6);
    g4.K1 = (g4.r1 - r2) / l1;
    g4.K2 = (g4.r1 - r3) / l2;
    g4.s1 = P(7) / l1;
    g4.s2 = P(8) / l2;
    Allowances(9);
    SetCone(g_SurfaceC, l1, g4.r1, g4.K1, g4.s1, 0, l1, nullptr);
    SetCone(g_SurfaceE, l1, g4.r1, g4.K1, g4.s1, 0, l1, FirstLegEnd);
    SetCone(g_SurfaceF, l2, g4.r1, g4.K2, g4.s2, 0, l2, SecondLegEnd, -1);
    if (g4.K1 == 0 || g4.K2 == 0)
        return NoApex();
    return true;
}

} // namespace

const CPiece* FindPiece(int shapeType, int piece)
{
    static const CPiece kType0[] = {{&g_SurfaceB, M_PI / 2, 5 * M_PI / 2, nullptr},
                                    {&g_SurfaceA, 0, 2 * M_PI, nullptr},
                                    {&g_SurfaceA, 0, 0, CylBranchHole}};
    static const CPiece kType1[] = {{&g_SurfaceD, -M_PI / 2, 3 * M_PI / 2, nullptr},
                                    {&g_SurfaceC, 0, 2 * M_PI, nullptr},
                                    {&g_SurfaceC, 0, 0, CylOnConeHole}};
    static const CPiece kType2[] = {{&g_SurfaceF, -M_PI / 2, 3 * M_PI / 2, nullptr},
                                    {&g_SurfaceE, 0, 2 * M_PI, nullptr},
                                    {&g_SurfaceE, 0, 0, ConeOnConeHole}};
    static const CPiece kType3[] = {{&g_SurfaceC, -M_PI / 2, 3 * M_PI / 2, nullptr}};
    static const CPiece kType4[] = {{&g_SurfaceC, 0, 2 * M_PI, nullptr},
                                    {&g_SurfaceE, 0, 2 * M_PI, nullptr},
                                    {&g_SurfaceF, 0, 2 * M_PI, nullptr}};
    switch (shapeType) {
    case 0: return piece >= 0 && piece <= 2 ? &kType0[piece] : nullptr;
    case 1: return piece >= 0 && piece <= 2 ? &kType1[piece] : nullptr;
    case 2: return piece >= 0 && piece <= 2 ? &kType2[piece] : nullptr;
    case 3: return piece == 1 ? &kType3[0] : nullptr;
    case 4: return piece >= 0 && piece <= 2 ? &kType4[piece] : nullptr;
    }
    return nullptr;
}

bool SetupShapeType(int shapeType)
{
    switch (shapeType) {
    case 0: return SetupType0();
    case 1: return SetupType1();
    case 2: return SetupType2();
    case 3: return SetupType3();
    case 4: return SetupType4();
    }
    return false;
}

void ClearSurfaces()
{
    for (CDevSurface* s : {static_cast<CDevSurface*>(&g_SurfaceA), static_cast<CDevSurface*>(&g_SurfaceB),
                           static_cast<CDevSurface*>(&g_SurfaceC), static_cast<CDevSurface*>(&g_SurfaceD),
                           static_cast<CDevSurface*>(&g_SurfaceE), static_cast<CDevSurface*>(&g_SurfaceF)}) {
        s->ClearGeometry();
        s->m_dX0 = 0;
        s->m_dY0 = 0;
    }
}

} // namespace branchfold
