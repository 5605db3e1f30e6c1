// Minkowski sums for the no-fit polygons, against Clipper's own quadrilateral sum on seeded
// random polygons: the convolution with a convex operand and the sum of convex pieces are exact,
// the conservative sum holds the exact one; convex pieces cover the polygon without overlap.
#include "modules/postprocess/nest/NoFitPolygon.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace knest;

namespace {

constexpr double kNoFitPi = 3.14159265358979323846;

// A star-shaped polygon around (cx, cy): simple, counter-clockwise, usually concave.
KPath Star(std::mt19937& random, int corners, double cx, double cy, double rMin, double rMax)
{
    KPath p;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * kNoFitPi * i / corners;
        const double r = rMin + (rMax - rMin) * double(random() % 1000) / 999.0;
        p.emplace_back(ClipperLib::cInt(std::llround(cx + r * std::cos(a))), ClipperLib::cInt(std::llround(cy + r * std::sin(a))));
    }
    return p;
}

double Area(const KPaths& paths)
{
    double a = 0;
    for (const KPath& p : paths)
        a += ClipperLib::Area(p);
    return a;
}

// Area of what lies in a but not in b.
double Outside(const KPaths& a, const KPaths& b)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(a, ClipperLib::ptSubject, true);
    clipper.AddPaths(b, ClipperLib::ptClip, true);
    KPaths out;
    clipper.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return std::fabs(Area(out));
}

} // namespace

TEST(NoFitPolygon, ConvolutionWithAConvexOperandIsTheExactSum)
{
    std::mt19937 random(17);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const KPath polygon = Star(random, 5 + k % 20, 0, 0, 20000, 90000);
        const KPath convex = ConvexHull(Star(random, 3 + k % 9, 5000, -3000, 10000, 60000));
        ASSERT_TRUE(IsConvex(convex));
        const KPaths exact = SumExact(polygon, convex);
        const KPaths fast = ConvolveConvex(polygon, convex);
        const double area = std::fabs(Area(exact));
        EXPECT_LT(Outside(exact, fast), 1e-6 * area);
        EXPECT_LT(Outside(fast, exact), 1e-6 * area);
        // Sums commute: the fast way round gives the same.
        EXPECT_LT(Outside(exact, SumForNesting(convex, polygon)), 1e-6 * area);
    }
}

TEST(NoFitPolygon, ConvexPiecesCoverThePolygon)
{
    std::mt19937 random(5);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const KPath polygon = Star(random, 4 + k % 30, 0, 0, 10000, 80000);
        const std::vector<KPath> pieces = ConvexPieces(polygon);
        ASSERT_FALSE(pieces.empty());
        double sum = 0;
        for (const KPath& piece : pieces) {
            EXPECT_TRUE(IsConvex(piece) || std::fabs(ClipperLib::Area(piece)) < 1);
            sum += std::fabs(ClipperLib::Area(piece));
        }
        EXPECT_NEAR(sum, std::fabs(ClipperLib::Area(polygon)), 1e-9 * sum + 1);
        EXPECT_LT(Outside({polygon}, pieces), 1.0);
        // Merged across the cuts: no more pieces than triangles, far fewer for few reflex corners.
        EXPECT_LE(pieces.size(), polygon.size() - 2);
    }
    // An L in two pieces.
    const KPath l = {{0, 0}, {100, 0}, {100, 40}, {40, 40}, {40, 100}, {0, 100}};
    EXPECT_EQ(ConvexPieces(l).size(), 2u);
}

TEST(NoFitPolygon, SumsOfTwoConcaveShapesHoldTheExactSum)
{
    std::mt19937 random(23);
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        const KPath a = Star(random, 6 + k % 40, 0, 0, 20000, 90000);
        const KPath b = Star(random, 4 + k % 12, 1000, 2000, 15000, 50000);
        const KPaths exact = SumExact(a, b);
        const KPaths nesting = SumForNesting(a, b);
        const double area = std::fabs(Area(exact));
        EXPECT_LT(Outside(exact, nesting), 1e-6 * area) << "the sum must hold every overlapping place";
    }
    // An L and an L: few reflex corners, so the exact sum with its pockets.
    const KPath l1 = {{0, 0}, {100000, 0}, {100000, 40000}, {40000, 40000}, {40000, 100000}, {0, 100000}};
    KPath l2;
    for (const KPoint& p : l1)
        l2.emplace_back(-p.X, -p.Y);
    const KPaths exact = SumExact(l1, l2);
    const KPaths nesting = SumForNesting(l1, l2);
    EXPECT_LT(Outside(exact, nesting), 1.0);
    EXPECT_LT(Outside(nesting, exact), 1.0);
}
