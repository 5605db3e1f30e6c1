// Part geometry for the nesting engine: loops chained from loose items, profiles, outline and
// holes, the hull for open drawings, and arcs flattened so the polygon holds the true part.
#include "modules/postprocess/nest/NestGeometry.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace knest;

namespace {

constexpr double kNestGeometryPi = 3.14159265358979323846;

KPartDrawing Loose(std::vector<KPrimitive> items)
{
    KPartDrawing d;
    d.loose = std::move(items);
    return d;
}

std::vector<KPrimitive> Square(double x, double y, double side)
{
    return {KPrimitive::Line(x, y, x + side, y), KPrimitive::Line(x + side, y, x + side, y + side),
            KPrimitive::Line(x + side, y + side, x, y + side), KPrimitive::Line(x, y + side, x, y)};
}

double Dist(const KPoint& p, double cx, double cy) { return std::hypot(p.X / 1000.0 - cx, p.Y / 1000.0 - cy); }

// The distance from (cx, cy) to the nearest point of the path's edges, in mm.
double NearestEdge(const KPath& path, double cx, double cy)
{
    double best = 1e300;
    for (size_t i = 0; i < path.size(); ++i) {
        const KPoint& a = path[i];
        const KPoint& b = path[(i + 1) % path.size()];
        const double ax = a.X / 1000.0, ay = a.Y / 1000.0, bx = b.X / 1000.0, by = b.Y / 1000.0;
        const double dx = bx - ax, dy = by - ay;
        const double t = std::clamp(((cx - ax) * dx + (cy - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(ax + t * dx - cx, ay + t * dy - cy));
    }
    return best;
}

} // namespace

TEST(NestGeometry, LooseItemsChainIntoLoops)
{
    struct KCase {
        const char* name;
        std::vector<KPrimitive> items;
        double connect;
        bool hull;
        double area;
    };
    const KCase cases[] = {
        {"in drawing order", Square(0, 0, 100), 3.0, false, 10000},
        {"shuffled and reversed", {KPrimitive::Line(100, 100, 100, 0), KPrimitive::Line(0, 100, 0, 0),
                                   KPrimitive::Line(0, 0, 100, 0), KPrimitive::Line(0, 100, 100, 100)}, 3.0, false, 10000},
        {"a 2 mm gap within the connecting distance",
         {KPrimitive::Line(0, 0, 100, 0), KPrimitive::Line(100, 0, 100, 100), KPrimitive::Line(100, 100, 0, 100),
          KPrimitive::Line(0, 100, 0, 2)}, 3.0, false, 10000},
        {"the same gap beyond it: the hull", {KPrimitive::Line(0, 0, 100, 0), KPrimitive::Line(100, 0, 100, 100),
                                              KPrimitive::Line(100, 100, 0, 100), KPrimitive::Line(0, 100, 0, 2)},
         1.0, true, 10000},
        {"an open U: the hull", {KPrimitive::Line(0, 100, 0, 0), KPrimitive::Line(0, 0, 100, 0),
                                 KPrimitive::Line(100, 0, 100, 100)}, 3.0, true, 10000},
        {"short items nearer than the connecting distance",
         {KPrimitive::Line(0, 0, 1, 0), KPrimitive::Line(1, 0, 2, 0), KPrimitive::Line(2, 0, 2, 1),
          KPrimitive::Line(2, 1, 0, 1), KPrimitive::Line(0, 1, 0, 0)}, 3.0, false, 2},
    };
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.name);
        KOutline o;
        ASSERT_TRUE(BuildOutline(Loose(c.items), 0.1, c.connect, &o));
        EXPECT_EQ(o.hull, c.hull);
        EXPECT_NEAR(o.area, c.area, 1e-3);
        EXPECT_GT(ClipperLib::Area(o.outline), 0);   // counter-clockwise
        EXPECT_TRUE(o.holes.empty());
    }
}

TEST(NestGeometry, OutlineIsTheLargestLoopAndLoopsInsideAreHoles)
{
    KPartDrawing d = Loose(Square(0, 0, 200));
    d.loose.push_back(KPrimitive::Circle(50, 50, 20));
    for (const KPrimitive& p : Square(120, 120, 40))
        d.loose.push_back(p);
    KOutline o;
    ASSERT_TRUE(BuildOutline(d, 0.1, 3.0, &o));
    EXPECT_FALSE(o.hull);
    EXPECT_NEAR(o.area, 40000, 1e-3);
    ASSERT_EQ(o.holes.size(), 2u);
    for (const KPath& h : o.holes)
        EXPECT_LT(ClipperLib::Area(h), 0);   // clockwise
    // The round hole's polygon lies inside the circle (the material is outside it).
    EXPECT_GT(o.netArea, 40000 - 1600 - kNestGeometryPi * 400);
    EXPECT_NEAR(o.netArea, 40000 - 1600 - kNestGeometryPi * 400, 10.0);

    // The same as closed profiles, the hole first: the outline is still the largest.
    KPartDrawing profiles;
    profiles.profiles.push_back({KPrimitive::Circle(50, 50, 20)});
    profiles.profiles.push_back(Square(0, 0, 200));
    KOutline p;
    ASSERT_TRUE(BuildOutline(profiles, 0.1, 3.0, &p));
    EXPECT_NEAR(p.area, 40000, 1e-3);
    EXPECT_EQ(p.holes.size(), 1u);
}

TEST(NestGeometry, LoopsOutsideTheOutlineWidenItToTheHull)
{
    KPartDrawing d = Loose(Square(0, 0, 100));
    for (const KPrimitive& p : Square(150, 0, 50))
        d.loose.push_back(p);
    KOutline o;
    ASSERT_TRUE(BuildOutline(d, 0.1, 3.0, &o));
    EXPECT_FALSE(o.hull);
    EXPECT_NEAR(o.area, 100 * 200 - 0.5 * 100 * 50, 1e-3);   // hull of both squares
}

TEST(NestGeometry, ArcsAreFlattenedAwayFromTheMaterial)
{
    const double r = 50, tolerance = 0.1;
    // A disc: the polygon lies outside the circle, by at most the tolerance.
    KOutline disc;
    ASSERT_TRUE(BuildOutline(Loose({KPrimitive::Circle(0, 0, r)}), tolerance, 3.0, &disc));
    EXPECT_GE(NearestEdge(disc.outline, 0, 0), r - 0.001);
    for (const KPoint& p : disc.outline)
        EXPECT_LE(Dist(p, 0, 0), r + tolerance + 0.001);
    EXPECT_GT(disc.area, kNestGeometryPi * r * r);

    // A round notch (material outside the arc's circle): the points lie on or inside the circle.
    KOutline notch;
    ASSERT_TRUE(BuildOutline(Loose({KPrimitive::Line(0, 0, 200, 0), KPrimitive::Line(200, 0, 200, 100),
                                    KPrimitive::Line(200, 100, 150, 100), KPrimitive::Arc(100, 100, 150, 100, -180),
                                    KPrimitive::Line(50, 100, 0, 100), KPrimitive::Line(0, 100, 0, 0)}),
                             tolerance, 3.0, &notch));
    int onArc = 0;
    for (const KPoint& p : notch.outline)
        if (p.Y > 49000 && p.Y < 100000 - 1) {   // below the top edge: the notch
            EXPECT_LE(Dist(p, 100, 100), r + 0.001);
            EXPECT_GE(Dist(p, 100, 100), r - tolerance - 0.001);
            ++onArc;
        }
    EXPECT_GT(onArc, 10);
    EXPECT_GT(notch.area, 20000 - kNestGeometryPi * r * r / 2);   // the polygon holds the part

    // A round end drawn clockwise (the loop is turned round) still bulges outwards.
    KOutline end;
    ASSERT_TRUE(BuildOutline(Loose({KPrimitive::Line(0, 0, 0, 100), KPrimitive::Line(0, 100, 150, 100),
                                    KPrimitive::Arc(150, 50, 150, 100, -180), KPrimitive::Line(150, 0, 0, 0)}),
                             tolerance, 3.0, &end));
    EXPECT_GT(end.area, 15000 + kNestGeometryPi * r * r / 2);
    EXPECT_LE(end.area, 15000 + kNestGeometryPi * (r + tolerance) * (r + tolerance) / 2);
}

TEST(NestGeometry, NoAreaNoOutline)
{
    KOutline o;
    EXPECT_FALSE(BuildOutline(KPartDrawing(), 0.1, 3.0, &o));
    EXPECT_FALSE(BuildOutline(Loose({KPrimitive::Line(0, 0, 100, 0)}), 0.1, 3.0, &o));
    EXPECT_FALSE(BuildOutline(Loose({KPrimitive::Line(0, 0, 100, 0), KPrimitive::Line(100, 0, 200, 0)}), 0.1, 3.0, &o));
}

TEST(NestGeometry, InflatedOutlineKeepsTheClearanceAtEveryPoint)
{
    KOutline o;
    ASSERT_TRUE(BuildOutline(Loose({KPrimitive::Line(0, 0, 100, 0), KPrimitive::Line(100, 0, 0, 50),
                                    KPrimitive::Line(0, 50, 0, 0)}), 0.1, 3.0, &o));
    const KPath grown = Inflate(o.outline, 2.0);
    ASSERT_GT(ClipperLib::Area(grown), 0);
    // Every edge of the grown polygon lies at least the clearance away from the triangle's corners.
    for (const KPoint& corner : o.outline)
        EXPECT_GE(NearestEdge(grown, corner.X / 1000.0, corner.Y / 1000.0), 2.0);
}

TEST(NestGeometry, RectangleSitsAtTheOutlinesLowerLeft)
{
    KOutline o;
    ASSERT_TRUE(BuildOutline(Loose(Square(10, 20, 50)), 0.1, 3.0, &o));
    const KOutline r = RectangleOutline(o, 80, 60);
    EXPECT_NEAR(r.area, 4800, 1e-6);
    ClipperLib::cInt minX = r.outline[0].X, minY = r.outline[0].Y;
    for (const KPoint& p : r.outline) {
        minX = std::min(minX, p.X);
        minY = std::min(minY, p.Y);
    }
    EXPECT_EQ(minX, 10000);
    EXPECT_EQ(minY, 20000);
}
