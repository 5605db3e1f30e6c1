// The geometry of Conifold's patterns on the recording shape: fixed points, points worked out
// here from the fitting itself, the developed length of every edge, and tees that cannot be
// developed.
#include "ConifoldFixture.h"
#include "TeeDevelopment.h"
#include "modules/PatternGeometry.h"
#include <cstdio>

namespace {

// Lays out a fan of true triangles around the fitting's point F, which lies at f in the pattern:
// curve[0] lies at c0 already, every further curve point is placed at its true distance from F,
// turned from the previous one by the true angle at F, on the side away from `away`.
std::vector<XY> UnfoldFan(const P3& F, const XY& f, const std::vector<P3>& curve, const XY& c0, const XY& away)
{
    const double turn = Cross(c0 - f, away - f) > 0 ? -1 : 1;
    std::vector<XY> out;
    XY prev = c0;
    for (size_t k = 1; k < curve.size(); ++k) {
        const P3 a = curve[k - 1] - F, b = curve[k] - F;
        const double angle = turn * std::atan2(Norm(Cross(a, b)), Dot(a, b));
        const XY dir = prev - f;
        const double len = dir.Length();
        const XY unit(dir.x / len, dir.y / len);
        const XY rotated(unit.x * std::cos(angle) - unit.y * std::sin(angle),
                         unit.x * std::sin(angle) + unit.y * std::cos(angle));
        prev = f + XY(rotated.x * Norm(b), rotated.y * Norm(b));
        out.push_back(prev);
    }
    return out;
}

// The tee of shape type 0 around its first end, lower half: the end opening's point M(θ), the
// outlet's point N(θ), the side line's end K and the outlet point N(0) above the side line.
struct CTee3D {
    double A, H, r1, r2;
    P3 M(double th) const { return {-A / 2, r1 * std::cos(th), r1 * std::sin(th)}; }
    P3 N(double th) const { return {-r2 * std::sin(th), r2 * std::cos(th), H}; }
    P3 K() const { return {-A / 2, r1, 0}; }
    double TN(double th) const { return Norm(K() - N(th)); }
};

// The upward run's angles and the downward run's number of points.
std::vector<double> UpRun(double step)
{
    std::vector<double> angles;
    for (double th = 0.01; th <= M_PI / 2; th += step)
        angles.push_back(th);
    return angles;
}

int DownRunPoints(double step, double bound)
{
    int n = 0;
    for (double th = M_PI / 2; th >= bound; th -= step)
        ++n;
    return n;
}

// The marking lines' points in drawing order: PA, PB, PC, then PD, PF, PE.
std::vector<XY> MarkPoints(const CRecordingShape& shape)
{
    std::vector<XY> points;
    for (const CShapeCall& c : shape.Lines(5))
        points.push_back(c.from);
    return points;
}

// A quarter of the outlet and of the end opening laid out by placing each point at its arc
// length from the fan's first point: the method this module replaced. Answers how much longer
// than the quarter circles the two developed quarters come out, in per cent.
void ArcLengthExcess(const CTeeValues& t, double& outlet, double& end)
{
    const double A = t.A, H = t.H, r1 = t.D1 / 2, r2 = t.D2 / 2;
    const double s = std::sqrt(H * H + (r1 - r2) * (r1 - r2));
    const XY PA(-A / 2, 0), PB(-A, s);
    const CTee3D tee{A, H, r1, r2};
    const double step = M_PI / 90;
    std::vector<XY> pts{PA};
    std::vector<double> angles = UpRun(step);
    angles.push_back(M_PI / 2);
    for (double th : angles) {
        XY a, b;
        conifold::IntersectCircles(PB, tee.TN(th), PA, r2 * th, a, b);
        pts.push_back(a);
    }
    double len = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        len += (pts[i] - pts[i - 1]).Length();
    outlet = (len / (r2 * M_PI / 2) - 1) * 100;
    pts.clear();
    for (double th = M_PI / 2; th >= 0; th -= step) {
        const P3 apex{0, r2, H};
        XY a, b;
        conifold::IntersectCircles(PA, Norm(apex - tee.M(th)), PB, r1 * th, a, b);
        pts.push_back(b);
    }
    pts.push_back(PB);
    len = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        len += (pts[i] - pts[i - 1]).Length();
    end = (len / (r1 * M_PI / 2) - 1) * 100;
}

} // namespace

TEST_F(ConifoldTest, SmallTeeFixedPointsAndFirstCutEdge)
{
    ASSERT_EQ(Set(0, {2, 3, 4, 2}), 1);
    ASSERT_EQ(conifold::SetOption(1, 1), 1);
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape), 1);
    const double s = std::sqrt(10.0);
    const std::vector<XY> marks = MarkPoints(shape);
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_XY_NEAR(marks[0], XY(-1, 0), 1e-12);
    EXPECT_XY_NEAR(marks[1], XY(-2, s), 1e-12);
    EXPECT_XY_NEAR(marks[2], XY(0, s), 1e-12);
    EXPECT_XY_NEAR(marks[3], XY(-1, 2 * M_PI + 2 * s), 1e-12);
    EXPECT_XY_NEAR(marks[4], XY(0, s + 2 * M_PI), 1e-12);
    EXPECT_XY_NEAR(marks[5], XY(-2, s + 2 * M_PI), 1e-12);

    // The first cut edge joins the outlet's and the end opening's points at π/2, each found
    // here by unfolding its fan of triangles from the fitting.
    const CTee3D tee{2, 3, 2, 1};
    const XY PA(-1, 0), PB(-2, s), PC(0, s);
    std::vector<P3> outlet{tee.N(0)};
    for (double th : UpRun(M_PI / 90))
        outlet.push_back(tee.N(th));
    outlet.push_back(tee.N(M_PI / 2));
    const XY N1 = UnfoldFan(tee.K(), PB, outlet, PA, PC).back();
    std::vector<P3> end{tee.K()};
    for (int k = 1; k <= 45; ++k)
        end.push_back(tee.M(k * M_PI / 90));
    const XY M1 = UnfoldFan({0, 1, 3}, PA, end, PB, PC).back();
    const std::vector<CShapeCall> lines = shape.Lines(1);
    EXPECT_XY_NEAR(lines[0].from, N1, 1e-3);
    EXPECT_XY_NEAR(lines[0].to, M1, 1e-3);
    std::printf("first cut edge of the tee 2, 3, 4, 2: (%.3f, %.3f) to (%.3f, %.3f)\n", N1.x, N1.y, M1.x, M1.y);
}

TEST_F(ConifoldTest, RunReachingZeroEndsOnTheCorner)
{
    ASSERT_EQ(Set(0, {2, 3, 4, 2}), 1);
    for (double option : {30.0, 2.0}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(conifold::SetOption(0, option), 1);
        CRecordingShape shape;
        ASSERT_EQ(DrawInto(shape), 1);
        const std::vector<CShapeCall> run = SeamGroup(shape, 1);
        const int points = DownRunPoints(M_PI / option, 0);
        EXPECT_EQ(points, int(option / 2) + 1);
        EXPECT_XY_NEAR(run[size_t(points - 1)].to, XY(-2, std::sqrt(10.0)), 1e-9);
    }
}

TEST_F(ConifoldTest, DevelopedEdgesAreAsLongAsTheFittingsEdges)
{
    const CTeeValues tees[] = {{4000, 3000, 2500, 1600}, {6000, 2000, 4000, 3150}};
    for (const CTeeValues& t : tees) {
        for (double divisions : {90.0, 180.0, 360.0}) {
            SCOPED_TRACE(testing::Message() << t.A << " " << t.D2 << " at " << divisions);
            conifold::ResetModule();
            ASSERT_EQ(Set(0, {t.A, t.H, t.D1, t.D2, 1, 2, 3, 4, 5}), 1);
            ASSERT_EQ(conifold::SetOption(0, divisions), 1);
            CRecordingShape shape;
            ASSERT_EQ(DrawInto(shape), 1);
            ASSERT_EQ(SeamWidths(shape), (std::vector<long>{1, 3, 2, 5, 1, 4, 2, 5, 0}));
            const double step = M_PI / divisions, r1 = t.D1 / 2, r2 = t.D2 / 2;
            double last = 0, closing = 0;
            UpRunAngles(step, last, closing);
            // Between two cut edges: the end openings (their straight halves included) and the
            // outlet halves, over the angles the runs cover.
            const struct {
                int group;
                double length;
            } edges[] = {{1, r1 * (M_PI / 2 + M_PI + last)},
                         {3, r2 * (closing + last)},
                         {5, r1 * (closing + M_PI + last)},
                         {7, r2 * (closing + M_PI / 2)}};
            for (const auto& e : edges) {
                SCOPED_TRACE(e.group);
                EXPECT_NEAR(PolylineLength(SeamGroup(shape, e.group)) / e.length, 1.0, 1e-3);
            }
            // A quarter of the outlet from the flat triangle's apex, and a quarter of the end
            // opening down to the side line.
            const double s = std::sqrt(t.H * t.H + (r1 - r2) * (r1 - r2));
            const XY PA(-t.A / 2, 0), PB(-t.A, s);
            const std::vector<CShapeCall> lower = SeamGroup(shape, 7);
            const size_t n13 = size_t(DownRunPoints(step, 0));
            const double outlet = (PA - lower[n13].to).Length() + PolylineLength(lower, n13 + 1);
            const std::vector<CShapeCall> first = SeamGroup(shape, 1);
            const size_t n2 = n13;
            const double end = PolylineLength(first, 0, n2) + (first[n2 - 1].to - PB).Length();
            EXPECT_NEAR(outlet / (r2 * M_PI / 2), 1.0, 1e-3);
            EXPECT_NEAR(end / (r1 * M_PI / 2), 1.0, 1e-3);
            if (divisions == 90)
                std::printf("tee %g, %g, %g, %g: outlet quarter %+.3f %%, end quarter %+.3f %%\n", t.A / 10,
                            t.H / 10, t.D1 / 10, t.D2 / 10, (outlet / (r2 * M_PI / 2) - 1) * 100,
                            (end / (r1 * M_PI / 2) - 1) * 100);
        }
    }
}

TEST_F(ConifoldTest, ArcLengthPlacementOvershoots)
{
    // Placing each point at its arc length from the apex made the developed edges longer than
    // the duct they join; these are the figures the triangulation mends.
    const struct {
        CTeeValues tee;
        double outlet, end;
    } cases[] = {{{4000, 3000, 2500, 1600}, 1.66, 2.68}, {{6000, 2000, 4000, 3150}, 3.75, 0.16}};
    for (const auto& c : cases) {
        double outlet = 0, end = 0;
        ArcLengthExcess(c.tee, outlet, end);
        EXPECT_NEAR(outlet, c.outlet, 0.01);
        EXPECT_NEAR(end, c.end, 0.01);
        std::printf("arc-length placement, tee %g, %g, %g, %g: outlet quarter %+.2f %%, end quarter %+.2f %%\n",
                    c.tee.A / 10, c.tee.H / 10, c.tee.D1 / 10, c.tee.D2 / 10, outlet, end);
    }
}

TEST_F(ConifoldTest, ReducingTeeLayout)
{
    const std::vector<double> lower = {2, 3, 4, 3, 2};
    ASSERT_EQ(Set(2, lower), 1);
    ASSERT_EQ(conifold::SetOption(1, 1), 1);
    CRecordingShape two;
    ASSERT_EQ(DrawInto(two), 1);
    const std::vector<XY> marks = MarkPoints(two);
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_XY_NEAR(marks[0], XY(0.286, 0.597), 1e-3);
    EXPECT_XY_NEAR(marks[1], XY(-2, 3), 1e-12);
    EXPECT_XY_NEAR(marks[2], XY(0, 3 + M_PI / 4), 1e-12);
    EXPECT_XY_NEAR(marks[4], XY(0, 3 + 7 * M_PI / 4), 1e-12);
    EXPECT_XY_NEAR(marks[5], XY(-2, 3 + 2 * M_PI), 1e-12);
    EXPECT_NEAR((marks[0] - marks[1]).Length(), std::sqrt(11.0), 1e-12);
    EXPECT_NEAR((marks[0] - marks[2]).Length(), std::sqrt(10.25), 1e-12);
    double w = 0, h = 0;
    ASSERT_EQ(conifold::GetSize(0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(h, 2 * M_PI + 6);

    // The second list draws the same points; only the allowances differ.
    ASSERT_EQ(Set(3, {2, 3, 0, 4, 3, 2, 0, 0, 7, 8}), 1);
    CRecordingShape three;
    ASSERT_EQ(DrawInto(three), 1);
    const std::vector<CShapeCall> a = two.Lines(), b = three.Lines();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].from, b[i].from);
        EXPECT_EQ(a[i].to, b[i].to);
    }
    EXPECT_EQ(SeamWidths(three), (std::vector<long>{7, 0, 8, 0, 7, 0, 8, 0, 0}));
}

TEST_F(ConifoldTest, EccentricTeeRunsGoOnBelowZero)
{
    const double e = 100;
    const CTeeValues t{4000, 3000, 2500, 1600};
    ASSERT_EQ(Set(1, {t.A, t.H, t.D1, t.D2, e, 1, 2, 3, 4, 5}), 1);
    ASSERT_EQ(conifold::SetOption(0, 45), 1);
    ASSERT_EQ(conifold::SetOption(1, 1), 1);
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape), 1);
    const std::vector<XY> marks = MarkPoints(shape);
    const XY PD = marks[3], PE = marks[5];
    // The first end opening: 23 points down to 2 degrees, the line to PE, then the upper quarter
    // from where the downward run stopped, below 0: its first point lies beyond the side line.
    const std::vector<CShapeCall> run = SeamGroup(shape, 1);
    ASSERT_EQ(run.size(), 48u);
    const double first = Cross(PE - PD, run[24].to - PD);
    const double second = Cross(PE - PD, run[25].to - PD);
    EXPECT_LT(first * second, 0);
    // The closing point lies at its true distance from PE for the angle the run stopped at.
    double theta = M_PI / 2;
    while (theta >= 0)
        theta -= M_PI / 45;
    while (theta <= M_PI / 2)
        theta += M_PI / 45;
    const double r1 = t.D1 / 2, r2 = t.D2 / 2;
    const double TNu = std::sqrt(std::pow(t.D1 + e - (1 + std::cos(theta)) * r2, 2)
                                 + std::pow(t.A / 2 - r2 * std::sin(theta), 2) + t.H * t.H);
    const std::vector<CShapeCall> cut = SeamGroup(shape, 2);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NEAR((cut[0].to - PE).Length(), TNu, 1e-6);
    (void)r1;
}

TEST_F(ConifoldTest, SidePieceStartsAtTheCornerAndEndsOnTheSideLine)
{
    ASSERT_EQ(Set(4, {2, 3, 4, 2, 1, 2, 3, 4, 5}), 1);
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape), 1);
    const std::vector<CShapeCall> lines = shape.Lines();
    ASSERT_EQ(lines.size(), 185u);
    const double s = std::sqrt(10.0);
    const XY PB(-2, 0), PC(0, 0), PD(-1, s);
    const CTee3D tee{2, 3, 2, 1};
    const XY M = UnfoldFan({0, 1, 3}, PD, {tee.K(), tee.M(0.01)}, PB, PC).back();
    EXPECT_EQ(lines.front().from, PB);
    EXPECT_XY_NEAR(lines.front().to, M, 1e-9);
    std::printf("first line of the side piece 2, 3, 4, 2: (-2, 0) to (%.4f, %.4f)\n", M.x, M.y);
    EXPECT_EQ(lines.back().from, PC);
    EXPECT_EQ(lines.back().to, PB);
    const std::vector<long> seams = SeamWidths(shape);
    EXPECT_EQ(seams[seams.size() - 2], 1);
}

TEST_F(ConifoldTest, TeesThatCannotBeDeveloped)
{
    // An outlet wider than the duct and its height allow: placing the outlet's points at their
    // arc length from the apex leaves circles that cannot meet, but every triangle of the
    // development is a real one, so the tee draws.
    const CTee3D wide{2, 1, 2, 4};
    const double s = std::sqrt(1.0 + 4.0);
    XY a, b;
    EXPECT_EQ(conifold::IntersectCircles(XY(-2, s), wide.TN(M_PI / 2), XY(-1, 0), 4 * M_PI / 2, a, b),
              conifold::CMeet::Failed);
    ASSERT_EQ(Set(0, {2, 1, 4, 8}), 1);
    CRecordingShape drawn;
    EXPECT_EQ(DrawInto(drawn), 1);
    EXPECT_EQ(drawn.Lines().size(), 367u);

    // A reducing tee too short for its taper: the flat triangle's sides cannot span the
    // trapezium's side line. Nothing is drawn.
    ASSERT_EQ(Set(2, {2, 0.1, 20, 2, 2}), 1);
    CRecordingShape refused;
    EXPECT_EQ(DrawInto(refused), 0);
    EXPECT_TRUE(refused.Calls().empty());
    ASSERT_EQ(Set(3, {2, 0.1, 0, 20, 2, 2}), 1);
    EXPECT_EQ(DrawInto(refused), 0);
    EXPECT_TRUE(refused.Calls().empty());
}
