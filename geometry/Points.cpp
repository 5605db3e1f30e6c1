// 2D and 3D points.
#include "geometry/Points.h"

// Computes polar angles and turns 2D and 3D points in place; the 3D turn takes its cosines and
// sines from the caller's table.
double PolarAngle(double dx, double dy)
{
    double a = std::atan2(dy, dx);
    if (a < 0)
        a += 2 * M_PI;
    if (a >= 2 * M_PI)   // -0.0-ish results of atan2 plus 2π round up to 2π
        a = 0;
    return a;
}

void XY::Rotate(double angle)
{
    const double r = Length();
    const double a = std::atan2(y, x) + angle;
    x = r * std::cos(a);
    y = r * std::sin(a);
}

CPoint3D& CPoint3D::Rotate(const double t[6])
{
    const double c0 = t[0], c1 = t[1], c2 = t[2], s0 = t[3], s1 = t[4], s2 = t[5];
    const double h = x * c2 - y * s2;
    const double l = x * s2 + y * c2;
    const double nx = h * c0 - z * s0;
    // The table's turns apply in the order 2, 0, 1. m carries its z part negated and nz negates it
    // back, so zero angles change nothing.
    const double m = -(z * c0) - h * s0;
    const double ny = l * c1 - m * s1;
    const double nz = -(m * c1 + l * s1);
    x = nx;
    y = ny;
    z = nz;
    return *this;
}
