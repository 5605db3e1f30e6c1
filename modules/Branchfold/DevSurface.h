// Development surfaces of Branchfold: one sheet of a cylinder or cone frustum, bounded at its ends
// by a circle or by the curve where it meets another surface, cut open along one generating line.
// A surface maps its points to the flat pattern, measures and places the pattern, and draws its
// outline (with seam allowances and corner notches) or a cut-out curve into the current shape.
//
// A point of a surface is (θ, v): θ the angle around the axis, v the position along it, in drawing
// units. The pattern is parametrised by u = θ - θ0, θ0 being where the development starts.
#pragma once
#include "geometry/Points.h"
#include <functional>
#include <optional>
#include <vector>

namespace branchfold {

// An end or cut-out curve: the axial position at angle θ. End curves take side 0; cut-out curves
// give the two sides of the hole for side -1 and +1. No number where the surfaces do not meet.
using EdgeCurve = double (*)(double theta, double side);

class CDevSurface {
public:
    virtual ~CDevSurface() = default;

    // The pattern point of the surface point at angle θ = θ0 + u and axial position v, placement
    // offsets not added.
    virtual XY Flat(double u, double v, double theta) const = 0;
    XY Map(double u, double v, double theta) const { return Flat(u, v, theta) + XY(m_dX0, m_dY0); }

    // Width and height of the pattern from θ0 to θ1 with the allowances; places it so that it
    // reaches from x = -width to 0 and from y = 0 up. False, with the offsets unchanged, when a
    // point of the pattern is no number (the angle in badAngle).
    bool Extent(double theta0, double theta1, double& width, double& height, double& badAngle);
    // Draws the closed outline into the current shape, moved by the current origin. False, with
    // nothing drawn, when a point is no number.
    bool Develop(double theta0, double theta1, double& badAngle);
    // Draws the closed cut-out curve in this surface's pattern as it was last placed; angles at
    // which the curve has no value are left out, the hole's ends between two angles are added.
    void DrawCutout(EdgeCurve curve);

    // The upper and lower end at θ.
    double High(double theta) const { return m_pfnHighCurve ? m_pfnHighCurve(theta, 0) : m_dHigh; }
    double Low(double theta) const { return m_pfnLowCurve ? m_pfnLowCurve(theta, 0) : m_dLow; }

    // Everything but the placement offsets to 0.
    void ClearGeometry();

    double m_dLength = 0;
    double m_dRadius = 0;
    double m_dSlope = 0;            // K: decrease of the radius per unit of v
    double m_dSinHalfAngle = 0;     // K / sqrt(K² + 1)
    double m_dApex = 0;             // Z = -radius / K; the apex lies at v = -Z
    double m_dSkew = 0;             // sideways shift of the cross-section centre per unit of v
    int m_nSide = 1;                // -1: the wall point at θ lies on the far side (a second leg)
    double m_dLow = 0;
    double m_dHigh = 0;
    EdgeCurve m_pfnHighCurve = nullptr;
    EdgeCurve m_pfnLowCurve = nullptr;
    double m_dX0 = 0;
    double m_dY0 = 0;

protected:
    // The outline builder: consecutive points on one horizontal or vertical line leave as one
    // line; every other segment leaves at once and resets the allowance.
    void AddPoint(const XY& p);
    void FlushRun();
    void CornerNotch();
    void ClosePolyline();
    void StartOutline();
    // Between a and b, one of them with a value: the angle next to the other with a value.
    static double HoleEnd(const std::function<bool(double)>& valid, double a, double b);

    std::optional<XY> m_First;
    std::optional<XY> m_Last;
    std::optional<XY> m_Run;
};

class CDevCylinder : public CDevSurface {
public:
    XY Flat(double u, double v, double theta) const override;
};

class CDevCone : public CDevSurface {
public:
    // A right cone develops into a ring sector around the apex image, the generator at u = π on the
    // vertical through it. An oblique cone (skew not 0) is developed exactly: every point keeps
    // its true distance from the apex, and the angle between two generators in the pattern is the
    // angle they enclose on the surface.
    XY Flat(double u, double v, double theta) const override;

    // The right-cone rule, and the exact development whatever the skew (the tests compare them).
    XY FlatRight(double u, double v) const;
    XY FlatExact(double u, double v, double theta) const;

private:
    // The surface angle from the generator at θ0 + π to the one at θ.
    double DevelopedAngle(double theta, double theta0) const;
    double AngleRate(double theta) const;
    double Panel(double from, double to) const;

    mutable double m_dBase = 0;                 // θ0 + π of the cached sums
    mutable bool m_bCached = false;
    mutable std::vector<double> m_Up, m_Down;   // sums over whole panels above and below the base
    mutable double m_dCachedFor[4] = {};        // the geometry the sums belong to
};

} // namespace branchfold
