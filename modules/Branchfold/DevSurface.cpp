// Flat mapping, extent, outline and cut-out of Branchfold's development surfaces.
#include "DevSurface.h"
#include "Branchfold.h"
#include "geometry/Shape.h"

#include <algorithm>
#include <cmath>

namespace branchfold {

namespace {

bool Finite(const XY& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

std::vector<double> LoopAngles(double from, double to)
{
    // Equal steps with the last angle exactly at the end: a sum of steps would stop short of it
    // or overshoot by rounding, and cut a slanted seam edge.
    long n = std::lround((to - from) / g_dStepAngle);
    if (n < 1)
        n = 1;
    const double h = (to - from) / double(n);
    std::vector<double> angles(size_t(n) + 1);
    for (long i = 0; i < n; ++i)
        angles[size_t(i)] = from + double(i) * h;
    angles[size_t(n)] = to;
    return angles;
}

void CDevSurface::ClearGeometry()
{
    const double x0 = m_dX0, y0 = m_dY0;
    m_dLength = m_dRadius = m_dSlope = m_dSinHalfAngle = m_dApex = m_dSkew = m_dLow = m_dHigh = 0;
    m_nSide = 1;
    m_pfnHighCurve = m_pfnLowCurve = nullptr;
    m_dX0 = x0;
    m_dY0 = y0;
}

bool CDevSurface::Extent(double theta0, double theta1, double& width, double& height, double& badAngle)
{
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (double theta : LoopAngles(theta0, theta1)) {
        const double u = theta - theta0;
        for (const XY& p : {Flat(u, Low(theta) - g_Allowances.B, theta), Flat(u, High(theta) + g_Allowances.T, theta)}) {
            if (!Finite(p)) {
                badAngle = theta;
                return false;
            }
            // The bounds start from the first point: a slightly tapered cone's pattern lies far
            // from its apex image.
            if (first) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                first = false;
            }
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
        }
    }
    const double right = maxX + g_Allowances.R;
    const double left = minX - g_Allowances.L;
    m_dX0 = -right;
    m_dY0 = -minY;
    width = right - left;
    height = maxY - minY;
    return true;
}

bool CDevSurface::Develop(double theta0, double theta1, double& badAngle)
{
    theta0 += g_dSeamAngle;
    theta1 += g_dSeamAngle;
    const std::vector<double> angles = LoopAngles(theta0, theta1);
    std::vector<XY> upper, lower;
    upper.reserve(angles.size());
    lower.reserve(angles.size());
    for (double theta : angles)
        upper.push_back(Flat(theta - theta0, High(theta) + g_Allowances.T, theta));
    for (auto it = angles.rbegin(); it != angles.rend(); ++it)
        lower.push_back(Flat(*it - theta0, Low(*it) - g_Allowances.B, *it));
    for (size_t i = 0; i < angles.size(); ++i)
        if (!Finite(upper[i]) || !Finite(lower[angles.size() - 1 - i])) {
            badAngle = angles[i];
            return false;
        }

    m_dX0 += g_ptOrigin.x;
    m_dY0 += g_ptOrigin.y;
    const XY offset(m_dX0, m_dY0);
    StartOutline();
    for (const XY& p : upper)
        AddPoint(p + offset);
    CornerNotch();
    FlushRun();
    g_pShape->SetSeam(g_Allowances.R, 0);
    for (const XY& p : lower)
        AddPoint(p + offset);
    CornerNotch();
    FlushRun();
    g_pShape->SetSeam(g_Allowances.L, 0);
    ClosePolyline();
    return true;
}

void CDevSurface::DrawCutout(EdgeCurve curve)
{
    StartOutline();
    const XY shift(g_dOptions[6], g_dOptions[7]);
    const std::vector<double> angles = LoopAngles(M_PI, 2 * M_PI);
    auto valid = [curve](double theta) { return std::isfinite(curve(theta, -1)); };
    auto add = [&](double theta, double side) {
        const double v = curve(theta, side);
        if (!std::isfinite(v))
            return;
        const double u = theta + g_dSeamAngle - M_PI / 2;
        const XY p = Map(u, v, u) + shift;
        if (Finite(p))
            AddPoint(p);
    };
    // Angles where the surfaces do not meet are left out. Where the hole begins or ends between
    // two angles, its end (where both sides meet) is added, so the hole is not short of it.
    for (size_t i = 0; i < angles.size(); ++i) {
        if (i > 0 && valid(angles[i - 1]) != valid(angles[i]))
            add(HoleEnd(valid, angles[i - 1], angles[i]), -1);
        add(angles[i], -1);
    }
    for (auto it = angles.rbegin(); it != angles.rend(); ++it)
        add(*it, +1);
    ClosePolyline();
}

double CDevSurface::HoleEnd(const std::function<bool(double)>& valid, double a, double b)
{
    // Bisection for the last angle with a value; the side of a with a value is kept.
    const bool fromA = valid(a);
    for (int i = 0; i < 60; ++i) {
        const double m = (a + b) / 2;
        if (valid(m) == fromA)
            a = m;
        else
            b = m;
    }
    return fromA ? a : b;
}

void CDevSurface::StartOutline()
{
    g_pShape->SetNotchMode(NOTCH_MITRE);
    FlushRun();
    g_pShape->SetSeam(0, 0);
    m_First.reset();
    m_Last.reset();
    m_Run.reset();
}

void CDevSurface::AddPoint(const XY& p)
{
    if (!m_First)
        m_First = p;
    if (m_Last) {
        if (m_Run && p.x != m_Run->x && p.y != m_Run->y) {
            // The run leaves like any other segment, so the allowance of a seam edge does not
            // carry on to the end that follows it.
            g_pShape->AddLine(*m_Run, *m_Last, g_nLayer, 0);
            g_pShape->SetSeam(0, 0);
            m_Run.reset();
        }
        if (!m_Run) {
            if (p.x != m_Last->x && p.y != m_Last->y) {
                g_pShape->AddLine(*m_Last, p, g_nLayer, 0);
                g_pShape->SetSeam(0, 0);
            } else {
                m_Run = m_Last;
            }
        }
    }
    m_Last = p;
}

void CDevSurface::FlushRun()
{
    if (m_Run) {
        g_pShape->AddLine(*m_Run, *m_Last, g_nLayer, 0);
        m_Run.reset();
    }
}

void CDevSurface::CornerNotch()
{
    if (!(g_dOptions[2] > 0))
        return;
    FlushRun();
    g_pShape->MakeNotch(TruncatedInt(g_dOptions[2]), 0);
}

void CDevSurface::ClosePolyline()
{
    FlushRun();
    if (m_First && m_Last) {
        g_pShape->AddLine(*m_Last, *m_First, g_nLayer, 0);
        m_First.reset();
        m_Last.reset();
    }
    FlushRun();
    g_pShape->SetSeam(0, 0);
}

XY CDevCylinder::Flat(double u, double v, double /*theta*/) const
{
    return XY(u * m_dRadius, v);
}

XY CDevCone::Flat(double u, double v, double theta) const
{
    return m_dSkew == 0 ? FlatRight(u, v) : FlatExact(u, v, theta);
}

XY CDevCone::FlatRight(double u, double v) const
{
    const double t = v + m_dApex;
    const double rho = std::fabs(t * m_dSlope);
    const double X = rho * std::cos(u) + t * m_dSkew;
    const double Y = rho * std::sin(u);
    const double d = std::sqrt(X * X + Y * Y + t * t);
    const double phi = (u - M_PI) * m_dSinHalfAngle;
    return XY(d * std::sin(phi), -d * std::cos(phi));
}

XY CDevCone::FlatExact(double u, double v, double theta) const
{
    const double r = m_dRadius, K = m_dSlope, s = m_dSkew;
    const double apex = r / K;
    const double rho = m_nSide * (r - K * v);
    const double dx = rho * std::cos(theta) + s * v - s * apex;
    const double dy = rho * std::sin(theta);
    const double dz = v - apex;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double phi = DevelopedAngle(theta, theta - u);
    return XY(d * std::sin(phi), -d * std::cos(phi));
}

// How fast the developed angle grows with θ: the speed of the generator's direction on the unit
// sphere, with the sign of the slope (a cone that widens upward develops mirrored, as the
// right-cone rule does).
double CDevCone::AngleRate(double theta) const
{
    const double r = m_dRadius, K = m_dSlope, s = m_dSkew;
    const double apex = r / K;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double gx = m_nSide * r * c - s * apex, gy = m_nSide * r * sn, gz = -apex;
    const double hx = -m_nSide * r * sn, hy = m_nSide * r * c;   // dg/dθ; its z is 0
    const double cx = -gz * hy, cy = gz * hx, cz = gx * hy - gy * hx;
    const double rate = std::sqrt(cx * cx + cy * cy + cz * cz) / (gx * gx + gy * gy + gz * gz);
    return K < 0 ? -rate : rate;
}

// Five-point Gauss-Legendre over one panel.
double CDevCone::Panel(double from, double to) const
{
    static const double x[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
    static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                                0.2369268850561891};
    const double mid = (from + to) / 2, half = (to - from) / 2;
    double sum = 0;
    for (int i = 0; i < 5; ++i)
        sum += w[i] * AngleRate(mid + half * x[i]);
    return sum * half;
}

double CDevCone::DevelopedAngle(double theta, double theta0) const
{
    constexpr double kPanel = M_PI / 180;
    const double base = theta0 + M_PI;
    const double key[4] = {m_dRadius, m_dSlope, m_dSkew, double(m_nSide)};
    if (!m_bCached || base != m_dBase || !std::equal(key, key + 4, m_dCachedFor)) {
        m_dBase = base;
        std::copy(key, key + 4, m_dCachedFor);
        m_Up.assign(1, 0.0);
        m_Down.assign(1, 0.0);
        m_bCached = true;
    }
    const double steps = std::floor((theta - base) / kPanel);
    if (!(std::fabs(steps) < 1e6))
        return std::nan("");
    const long k = long(steps);
    double whole;
    if (k >= 0) {
        while (m_Up.size() <= size_t(k)) {
            const double i = double(m_Up.size() - 1);
            m_Up.push_back(m_Up.back() + Panel(base + i * kPanel, base + (i + 1) * kPanel));
        }
        whole = m_Up[size_t(k)];
    } else {
        while (m_Down.size() <= size_t(-k)) {
            const double j = double(m_Down.size() - 1);
            m_Down.push_back(m_Down.back() + Panel(base - j * kPanel, base - (j + 1) * kPanel));
        }
        whole = m_Down[size_t(-k)];
    }
    return whole + Panel(base + double(k) * kPanel, theta);
}

} // namespace branchfold
