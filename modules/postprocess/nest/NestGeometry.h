// Part geometry for the nesting engine: the lines, arcs and circles the part-geometry callback
// describes become one outline polygon with its holes, in integer micrometres (Clipper's
// coordinates). Arcs are flattened on the side away from the part's material, so the polygon
// always holds the true contour; loose items are chained into loops end to end.
#pragma once
#include <polyclipping/clipper.hpp>
#include <cstdint>
#include <vector>

namespace knest {

using KPoint = ClipperLib::IntPoint;
using KPath = ClipperLib::Path;
using KPaths = ClipperLib::Paths;

constexpr double MicronsPerMm = 1000.0;
ClipperLib::cInt ToMicrons(double mm);

// One item as the callback handed it over, in millimetres.
struct KPrimitive {
    enum Kind { LINE, ARC, CIRCLE };
    Kind kind = LINE;
    double x1 = 0, y1 = 0;   // start (a circle's centre)
    double x2 = 0, y2 = 0;   // end (an arc's end is computed from its sweep)
    double cx = 0, cy = 0;   // centre of an arc
    double radius = 0;       // arc or circle
    double sweep = 0;        // arc, radians, counter-clockwise positive

    static KPrimitive Line(double x1, double y1, double x2, double y2);
    static KPrimitive Arc(double cx, double cy, double sx, double sy, double sweepDegrees);
    static KPrimitive Circle(double cx, double cy, double radius);
};

// What one part-geometry callback described: loose items, or closed profiles.
struct KPartDrawing {
    std::vector<KPrimitive> loose;
    std::vector<std::vector<KPrimitive>> profiles;

    bool Empty() const;
};

// The part as the engine nests it.
struct KOutline {
    KPath outline;          // counter-clockwise, micrometres, first point not repeated
    KPaths holes;           // clockwise
    bool hull = false;      // no loop closed: the outline is the convex hull of every point
    double area = 0;        // area inside the outline, mm²
    double netArea = 0;     // outline less its holes, mm²
};

// Builds the outline. tolerance: largest chord deviation of a flattened arc (mm);
// connect: largest gap between two loose items that still joins them (mm).
// False when the drawing gives no area at all.
bool BuildOutline(const KPartDrawing& drawing, double tolerance, double connect, KOutline* out);

// The rectangle length x width whose lower left corner is the outline's lowest, leftmost
// bounding-box corner (or the origin for an empty outline).
KOutline RectangleOutline(const KOutline& geometry, double length, double width);

// Convex hull, counter-clockwise, no repeated point.
KPath ConvexHull(KPath points);
// Area in mm² (positive for counter-clockwise).
double AreaMm2(const KPath& path);
// The outline grown by distance (mm), a few micrometres more for the rounding of turned
// coordinates. Every point of the true round offset lies inside it. Counter-clockwise.
KPath Inflate(const KPath& outline, double distance);

} // namespace knest
