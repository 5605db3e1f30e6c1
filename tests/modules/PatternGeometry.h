// Small helpers for the tests that check a flat pattern against the fitting it comes from.
#pragma once
#include "geometry/Points.h"
#include <cmath>
#include <vector>

struct P3 {
    double x = 0, y = 0, z = 0;
};
inline P3 operator+(const P3& a, const P3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P3 operator-(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 operator*(double f, const P3& a) { return {f * a.x, f * a.y, f * a.z}; }
inline double Dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Norm(const P3& a) { return std::sqrt(Dot(a, a)); }
inline P3 Cross(const P3& a, const P3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Cross(const XY& a, const XY& b) { return a.x * b.y - a.y * b.x; }

// The distance of p from the segment a-b.
inline double SegmentDistance(const P3& p, const P3& a, const P3& b)
{
    const P3 ab = b - a;
    const double len2 = Dot(ab, ab);
    double t = len2 > 0 ? Dot(p - a, ab) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return Norm(p - (a + t * ab));
}

// The distance of p from a closed or open polyline.
inline double PolylineDistance(const P3& p, const std::vector<P3>& line)
{
    double best = line.empty() ? INFINITY : Norm(p - line.front());
    for (size_t i = 1; i < line.size(); ++i)
        best = std::min(best, SegmentDistance(p, line[i - 1], line[i]));
    return best;
}

// The root of f in [a, b] by bisection; f(a) and f(b) must differ in sign.
template<class F> double Bisect(F f, double a, double b)
{
    double fa = f(a);
    for (int i = 0; i < 200 && b - a > 1e-12 * (1 + std::fabs(a) + std::fabs(b)); ++i) {
        const double m = (a + b) / 2, fm = f(m);
        if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return (a + b) / 2;
}

// The roots of f in [a, b]: sign changes on a grid of `cells`, each refined by bisection.
template<class F> std::vector<double> Roots(F f, double a, double b, int cells = 2000)
{
    std::vector<double> roots;
    double x0 = a, f0 = f(a);
    for (int i = 1; i <= cells; ++i) {
        const double x1 = a + (b - a) * i / cells, f1 = f(x1);
        if ((f0 < 0) != (f1 < 0))
            roots.push_back(Bisect(f, x0, x1));
        x0 = x1;
        f0 = f1;
    }
    return roots;
}

// The centre of the circle through three points.
inline XY Circumcentre(const XY& a, const XY& b, const XY& c)
{
    const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    return XY((a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
              (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d);
}
