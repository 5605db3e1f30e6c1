// Points of the geometry: the 2D point of the cutting shapes, the 3D point of the 3D
// model, and the y-up window rectangle the drawing items are trimmed to.
#pragma once
#include <cmath>

struct XY {
    double x = 0;
    double y = 0;

    XY() = default;
    XY(double ax, double ay) : x(ax), y(ay) {}   // also from two integers

    XY operator+(const XY& o) const { return XY(x + o.x, y + o.y); }
    XY operator-(const XY& o) const { return XY(x - o.x, y - o.y); }
    XY& operator+=(const XY& o) { x += o.x; y += o.y; return *this; }
    bool operator==(const XY& o) const { return x == o.x && y == o.y; }
    bool operator!=(const XY& o) const { return !(*this == o); }
    void Reset() { x = 0; y = 0; }
    double Length() const { return std::sqrt(x * x + y * y); }
    // Polar form: the length stays, the polar angle grows by angle.
    void Rotate(double angle);
};

// Polar angle of (dx, dy) in [0, 2π).
double PolarAngle(double dx, double dy);
inline double PolarAngle(const XY& v) { return PolarAngle(v.x, v.y); }

class CPoint3D {
public:
    double x = 0, y = 0, z = 0;

    CPoint3D() = default;
    CPoint3D(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    CPoint3D operator+(const CPoint3D& o) const { return CPoint3D(x + o.x, y + o.y, z + o.z); }
    CPoint3D operator-(const CPoint3D& o) const { return CPoint3D(x - o.x, y - o.y, z - o.z); }
    CPoint3D operator-() const { return CPoint3D(-x, -y, -z); }
    CPoint3D& operator+=(const CPoint3D& o) { x += o.x; y += o.y; z += o.z; return *this; }
    CPoint3D& operator-=(const CPoint3D& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    CPoint3D operator*(const CPoint3D& o) const { return CPoint3D(x * o.x, y * o.y, z * o.z); }
    CPoint3D operator*(double f) const { return CPoint3D(x * f, y * f, z * f); }
    CPoint3D operator/(double f) const { return CPoint3D(x / f, y / f, z / f); }
    bool operator==(const CPoint3D& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CPoint3D& o) const { return !(*this == o); }

    // Turns the point in place by a rotation table (cos a0, cos a1, cos a2, sin a0, sin a1, sin a2).
    CPoint3D& Rotate(const double table[6]);
};

// A window in drawing units, read with y up: inside when left <= x < right and bottom <= y < top.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    bool Contains(const XY& p) const { return left <= p.x && p.x < right && bottom <= p.y && p.y < top; }
};
