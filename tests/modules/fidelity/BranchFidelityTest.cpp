// Branchfold's patterns against the fittings they come from, through Branchfold.so into real
// cutting shapes (allowances 0, no notches, drawing factor 10, lengths in millimetres), at 90,
// 180 and 360 steps per turn:
// - a cylinder branch's pattern has the area and the end curve of the exact intersection;
// - branch ends and holes, mapped back onto the fitting, lie on the other surface and on each
//   other (on the other one drawn at 3600 steps, finer than the points' spacing);
// - every developed point of a cone keeps its distance from the apex;
// - straight ends are as long as the circles they join, generators as long as on the fitting.
#include "PatternFixture.h"
#include <functional>

namespace {

const double kSteps[] = {90, 180, 360};

// A branch at angle α to the main axis z: its axis direction d, the direction w across it in
// the plane of both axes, and ŷ.
struct CBranchFrame {
    P3 d, w, y{0, 1, 0};
    explicit CBranchFrame(double degrees)
    {
        const double a = degrees * M_PI / 180;
        d = {std::sin(a), 0, std::cos(a)};
        w = {-std::cos(a), 0, std::sin(a)};
    }
};

// One run of a piece: GetSize, Draw at the origin on layer 1, and after the main body (piece 1)
// of shape types 0 to 2 its cut-out on layer 2.
struct CPattern {
    std::vector<XY> outline, cutout;
};

class BranchFidelityTest : public PatternTest {
protected:
    CPattern Develop(const std::vector<double>& args, int piece, double steps)
    {
        CPattern p;
        CModuleRun run(QStringLiteral("Branchfold"));
        EXPECT_TRUE(run.IsLoaded());
        EXPECT_EQ(run.SetParams(args), 1);
        EXPECT_EQ(run.SetOption(0, steps), 1);
        double w = 0, h = 0;
        EXPECT_EQ(run.GetSize(piece, w, h), 1) << run.ErrorText().toStdString();
        CShape shape;
        EXPECT_EQ(run.Draw(piece, 1, shape, XY(0, 0)), 1) << run.ErrorText().toStdString();
        if (piece == 1 && args[0] < 3) {
            EXPECT_EQ(run.Draw(2, 2, shape, XY(0, 0)), 1);
        }
        p.outline = Outline(shape, 1);
        p.cutout = Outline(shape, 2);
        return p;
    }
};

// A right cone frustum's pattern read back: the apex image (centre of the straight upper end),
// and for a pattern point its distance d from there and the angle θ of its generator.
struct CConeReading {
    XY apex;
    double K, sinHalf, theta0;
    CConeReading(const std::vector<XY>& upper, double slope, double start)
        : apex(Circumcentre(upper.front(), upper[upper.size() / 2], upper.back())), K(slope),
          sinHalf(slope / std::sqrt(slope * slope + 1)), theta0(start)
    {
    }
    double Distance(const XY& p) const { return (p - apex).Length(); }
    double Theta(const XY& p) const
    {
        const double phi = std::atan2(p.x - apex.x, -(p.y - apex.y));
        return theta0 + phi / sinHalf + M_PI;
    }
    // The signed distance t = v + Z from the apex along the axis (negative while K > 0).
    double AxialFromApex(const XY& p) const { return -Distance(p) / std::sqrt(1 + K * K); }
};

// The first n + 1 points of a cone pattern are its upper end, the next n + 1 its lower end in
// reverse.
std::vector<XY> Upper(const std::vector<XY>& v, int n)
{
    return std::vector<XY>(v.begin(), v.begin() + n + 1);
}
XY LowerAt(const std::vector<XY>& v, int n, int i)
{
    return v[size_t(2 * n + 1 - i)];
}

// The hole in a cone main body (slope K, apex at z = -Z) mapped back onto it. The cut-out takes
// the half turn from π to 2π of the main angle, centred on the pattern, so a pattern angle u
// stands for the main angle u + π/2; the signed radius at z is K (z + Z).
std::vector<P3> HoleOnCone(const CPattern& body, int n, double K, double Z)
{
    const CConeReading cone(Upper(body.outline, n), K, 0);
    std::vector<P3> points;
    for (const XY& p : body.cutout) {
        const double theta = cone.Theta(p) + M_PI / 2;
        const double t = cone.AxialFromApex(p);
        points.push_back({K * t * std::sin(theta), K * t * std::cos(theta), t - Z});
    }
    return points;
}

// The largest root of f below `to`, searched from `from`.
double LastRoot(const std::function<double(double)>& f, double from, double to)
{
    const std::vector<double> roots = Roots(f, from, to);
    return roots.empty() ? NAN : roots.back();
}

} // namespace

TEST_F(BranchFidelityTest, UprightBranchOnCylinder)
{
    const struct {
        double Rm, Rb;
    } cases[] = {{200, 100}, {200, 200}, {315, 125}};
    const double L = 800;
    for (double steps : kSteps) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Rm << "/" << c.Rb << " at " << steps);
            const double P5 = c.Rm + 150;
            const std::vector<double> args = {0, 2 * c.Rm, 2 * c.Rb, L, P5, 0, 90};
            const CPattern branch = Develop(args, 0, steps);
            const double exact = 2 * M_PI * c.Rb * P5 - 4 * c.Rb * c.Rm * std::comp_ellint_2(c.Rb / c.Rm);
            EXPECT_NEAR(Area(branch.outline) / exact, 1, 1e-3);
            // The upper end is one line as long as the branch's circumference; every lower point
            // lies P5 - sqrt(Rm² - Rb² cos² θ) below it.
            const double top = branch.outline.front().y, left = branch.outline.front().x;
            EXPECT_NEAR((branch.outline[1] - branch.outline[0]).Length() / (2 * M_PI * c.Rb), 1, 1e-3);
            for (const XY& p : branch.outline) {
                if (p.y == top)
                    continue;
                const double theta = M_PI / 2 + (p.x - left) / c.Rb;
                const double cosine = std::cos(theta);
                EXPECT_NEAR(top - p.y, P5 - std::sqrt(c.Rm * c.Rm - c.Rb * c.Rb * cosine * cosine), 0.1);
            }

            const CPattern body = Develop(args, 1, steps);
            ASSERT_EQ(body.outline.size(), 5u);
            double minX = 1e300, minY = 1e300;
            for (const XY& p : body.outline) {
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
            }
            EXPECT_NEAR((body.outline[1] - body.outline[0]).Length() / (2 * M_PI * c.Rm), 1, 1e-3);
            EXPECT_NEAR((body.outline[3] - body.outline[2]).Length() / (2 * M_PI * c.Rm), 1, 1e-3);
            EXPECT_NEAR((body.outline[2] - body.outline[1]).Length(), L, 0.1);
            ASSERT_GT(body.cutout.size(), 8u);
            for (const XY& p : body.cutout) {
                const double theta = (p.x - minX) / c.Rm + M_PI / 2;
                const double cosine = std::cos(theta);
                // max: the hole's ends lie where the root vanishes
                EXPECT_NEAR(std::fabs(p.y - (minY + L / 2)), std::sqrt(std::max(0.0, c.Rb * c.Rb - c.Rm * c.Rm * cosine * cosine)), 0.1);
            }
        }
    }
}

TEST_F(BranchFidelityTest, SlantedOffsetBranchOnCylinder)
{
    const double Rm = 200, Rb = 100, L = 800, e = 50, P5 = 600;
    const CBranchFrame f(45);
    const std::vector<double> args = {0, 2 * Rm, 2 * Rb, L, P5, e, 45};
    for (double steps : kSteps) {
        SCOPED_TRACE(steps);
        // The branch wall: its axis passes (0, e, 0); the point at branch angle θ and position t.
        auto wall = [&](double theta, double t) { return t * f.d + (Rb * std::sin(theta)) * f.w + P3{0, e - Rb * std::cos(theta), 0}; };
        const CPattern branch = Develop(args, 0, steps);
        const double top = branch.outline.front().y, left = branch.outline.front().x;
        int points = 0;
        for (const XY& p : branch.outline) {
            if (p.y == top)
                continue;
            const double theta = M_PI / 2 + (p.x - left) / Rb;
            const P3 q = wall(theta, p.y - (top - P5));
            EXPECT_NEAR(std::hypot(q.x, q.y), Rm, 0.1);
            // The generator ends where it meets the main body, found here by bisection.
            const double meet = LastRoot([&](double t) { const P3 w = wall(theta, t); return std::hypot(w.x, w.y) - Rm; }, -1000, P5);
            EXPECT_NEAR(top - p.y, P5 - meet, 0.1);
            ++points;
        }
        EXPECT_EQ(points, int(steps) + 1);

        const CPattern body = Develop(args, 1, steps);
        double minX = 1e300, minY = 1e300;
        for (const XY& p : body.outline) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
        }
        ASSERT_GT(body.cutout.size(), 8u);
        for (const XY& p : body.cutout) {
            const double theta = (p.x - minX) / Rm + M_PI / 2;
            const P3 q{Rm * std::sin(theta), Rm * std::cos(theta), p.y - (minY + L / 2)};
            const P3 a = q - P3{0, e, 0};
            EXPECT_NEAR(Norm(a - Dot(a, f.d) * f.d), Rb, 0.1);
        }
    }
}

TEST_F(BranchFidelityTest, CylinderBranchOnCone)
{
    const double r1 = 250, r2 = 150, Rb = 80, L = 1000, Lb = 500, e1 = 30, e2 = 100, alpha = 60;
    const double K = (r1 - r2) / L, Z = -((r1 + r2) / 2) / K;
    const CBranchFrame f(alpha);
    const std::vector<double> args = {1, 2 * r1, 2 * r2, 2 * Rb, L, Lb, e1, e2, alpha};
    // The branch's axis passes (0, e1, e2), where its length counts from.
    auto branchWall = [&](double theta, double t) {
        return P3{0, e1, e2} + t * f.d + (Rb * std::sin(theta)) * f.w + (Rb * std::cos(theta)) * f.y;
    };
    auto onCone = [&](const P3& p) { return std::hypot(p.x, p.y) - std::fabs(K * (p.z + Z)); };
    // The branch's end and the hole, mapped back onto the fitting.
    auto end = [&](const CPattern& branch) {
        std::vector<P3> points;
        const double top = branch.outline.front().y, left = branch.outline.front().x;
        for (const XY& p : branch.outline)
            if (p.y != top)
                points.push_back(branchWall(-M_PI / 2 + (p.x - left) / Rb, p.y - (top - Lb)));
        return points;
    };
    auto hole = [&](const CPattern& body, int n) { return HoleOnCone(body, n, K, Z); };
    const std::vector<P3> fineEnd = end(Develop(args, 0, 3600));
    const std::vector<P3> fineHole = hole(Develop(args, 1, 3600), 3600);
    for (double steps : kSteps) {
        SCOPED_TRACE(steps);
        const int n = int(steps);
        const CPattern branch = Develop(args, 0, steps);
        const double top = branch.outline.front().y, left = branch.outline.front().x;
        EXPECT_NEAR((branch.outline[1] - branch.outline[0]).Length() / (2 * M_PI * Rb), 1, 1e-3);
        for (const XY& p : branch.outline) {
            if (p.y == top)
                continue;
            const double theta = -M_PI / 2 + (p.x - left) / Rb;
            EXPECT_NEAR(onCone(branchWall(theta, p.y - (top - Lb))), 0, 0.1);
            const double meet = LastRoot([&](double t) { return onCone(branchWall(theta, t)); }, -500, Lb);
            EXPECT_NEAR(top - p.y, Lb - meet, 0.1);
        }
        for (const P3& p : end(branch))
            EXPECT_LT(PolylineDistance(p, fineHole), 0.1);

        const CPattern body = Develop(args, 1, steps);
        ASSERT_EQ(body.outline.size(), size_t(2 * n + 3));
        const CConeReading cone(Upper(body.outline, n), K, 0);
        EXPECT_NEAR(Length(body.outline, 0, size_t(n)) / (2 * M_PI * r2), 1, 1e-3);
        EXPECT_NEAR(Length(body.outline, size_t(n + 1), size_t(2 * n + 1)) / (2 * M_PI * r1), 1, 1e-3);
        for (int i = 0; i <= n; ++i) {
            EXPECT_NEAR(cone.Distance(body.outline[size_t(i)]), std::fabs(L / 2 + Z) * std::sqrt(1 + K * K), 0.1);
            EXPECT_NEAR((body.outline[size_t(i)] - LowerAt(body.outline, n, i)).Length(),
                        std::sqrt(L * L + (r1 - r2) * (r1 - r2)), 0.1);
        }
        const std::vector<P3> points = hole(body, n);
        ASSERT_GT(points.size(), 8u);
        for (const P3& p : points)
            EXPECT_LT(PolylineDistance(p, fineEnd), 0.1);
    }
}

TEST_F(BranchFidelityTest, ConeBranchOnCone)
{
    const double r1 = 250, r2 = 150, r3 = 60, r4 = 90, L = 1000, Lb = 600, alpha = 60;
    const double KE = (r1 - r2) / L, ZE = -((r1 + r2) / 2) / KE;
    const double KF = (r4 - r3) / Lb, ZF = -r4 / KF;
    const CBranchFrame f(alpha);
    const std::vector<double> args = {2, 2 * r1, 2 * r2, 2 * r3, 2 * r4, L, Lb, alpha};
    auto branchWall = [&](double theta, double v) {
        return v * f.d + (KF * (v + ZF)) * ((std::sin(theta)) * f.w + (std::cos(theta)) * f.y);
    };
    auto onMain = [&](const P3& p) { return std::hypot(p.x, p.y) - std::fabs(KE * (p.z + ZE)); };
    auto end = [&](const CPattern& branch, int n) {
        const CConeReading cone(Upper(branch.outline, n), KF, -M_PI / 2);
        std::vector<P3> points;
        for (int i = 0; i <= n; ++i) {
            const XY p = LowerAt(branch.outline, n, i);
            points.push_back(branchWall(cone.Theta(p), cone.AxialFromApex(p) - ZF));
        }
        return points;
    };
    auto hole = [&](const CPattern& body, int n) { return HoleOnCone(body, n, KE, ZE); };
    const std::vector<P3> fineEnd = end(Develop(args, 0, 3600), 3600);
    const std::vector<P3> fineHole = hole(Develop(args, 1, 3600), 3600);
    for (double steps : kSteps) {
        SCOPED_TRACE(steps);
        const int n = int(steps);
        const CPattern branch = Develop(args, 0, steps);
        ASSERT_EQ(branch.outline.size(), size_t(2 * n + 3));
        const CConeReading cone(Upper(branch.outline, n), KF, -M_PI / 2);
        EXPECT_NEAR(Length(branch.outline, 0, size_t(n)) / (2 * M_PI * r3), 1, 1e-3);
        for (int i = 0; i <= n; ++i) {
            // Each point of the branch's end lies at its true distance from the apex: the apex
            // distance of the point where that generator meets the main body, found by bisection.
            const XY p = LowerAt(branch.outline, n, i);
            const double theta = -M_PI / 2 + 2 * M_PI * i / n;
            EXPECT_NEAR(cone.Theta(p), theta, 1e-9);
            const double meet = LastRoot([&](double v) { return onMain(branchWall(theta, v)); }, -200, Lb);
            EXPECT_NEAR(cone.Distance(p), std::fabs(meet + ZF) * std::sqrt(1 + KF * KF), 0.1);
            EXPECT_NEAR((branch.outline[size_t(i)] - p).Length(), (Lb - meet) * std::sqrt(1 + KF * KF), 0.1);
        }
        for (const P3& p : end(branch, n))
            EXPECT_LT(PolylineDistance(p, fineHole), 0.1);

        const CPattern body = Develop(args, 1, steps);
        EXPECT_NEAR(Length(body.outline, 0, size_t(n)) / (2 * M_PI * r2), 1, 1e-3);
        EXPECT_NEAR(Length(body.outline, size_t(n + 1), size_t(2 * n + 1)) / (2 * M_PI * r1), 1, 1e-3);
        const std::vector<P3> points = hole(body, n);
        ASSERT_GT(points.size(), 8u);
        for (const P3& p : points)
            EXPECT_LT(PolylineDistance(p, fineEnd), 0.1);
    }
}

TEST_F(BranchFidelityTest, ConeCutByTwoPlanes)
{
    const double r1 = 200, r2 = 125, L = 600, alpha = 30;
    const double K = (r1 - r2) / L, a = alpha * M_PI / 180;
    for (double steps : kSteps) {
        SCOPED_TRACE(steps);
        const int n = int(steps);
        const CPattern cone = Develop({3, 2 * r1, 2 * r2, L, alpha}, 1, steps);
        ASSERT_EQ(cone.outline.size(), size_t(2 * n + 3));
        EXPECT_NEAR(Length(cone.outline, 0, size_t(n)) / (2 * M_PI * r2), 1, 1e-3);
        for (int i = 0; i <= n; ++i) {
            const double theta = -M_PI / 2 + 2 * M_PI * i / n;
            // The wall point (ρ sin θ, ρ cos θ, v), ρ = -(r1 - K v), on the plane that cuts there.
            auto onPlane = [&](double v) {
                const double x = -(r1 - K * v) * std::sin(theta);
                return std::sin(theta) > 0 ? v * std::cos(a) + x * std::sin(a) : v * std::sin(a) - x * std::cos(a);
            };
            const double v = Bisect(onPlane, -L, L);
            EXPECT_NEAR((cone.outline[size_t(i)] - LowerAt(cone.outline, n, i)).Length(), (L - v) * std::sqrt(1 + K * K), 0.1);
        }
    }
}

TEST_F(BranchFidelityTest, TwoLegsOnACommonBase)
{
    // The demo breeches piece: base 400, legs 250 across, 500 long, their ends 150 to either side.
    const double r1 = 200, L = 500, e = 150;
    const struct {
        int piece;
        double rEnd, side, skew, otherSkew, otherK;
        bool cut;
    } legs[] = {{0, 125, 1, e / L, -e / L, 0.15, false}, {1, 125, 1, e / L, -e / L, 0.15, true},
                {2, 125, -1, -e / L, e / L, 0.15, true}};
    for (double steps : kSteps) {
        for (const auto& leg : legs) {
            SCOPED_TRACE(testing::Message() << "piece " << leg.piece << " at " << steps);
            const int n = int(steps);
            const double K = (r1 - leg.rEnd) / L;
            const CPattern p = Develop({4, 2 * r1, 250, 250, L, L, e, -e}, leg.piece, steps);
            ASSERT_EQ(p.outline.size(), size_t(2 * n + 3));
            auto wall = [&](double theta, double v) {
                return P3{leg.side * (r1 - K * v) * std::cos(theta) + leg.skew * v, leg.side * (r1 - K * v) * std::sin(theta), v};
            };
            // The developed ends are as long as the leg's end circle and its base circle.
            EXPECT_NEAR(Length(p.outline, 0, size_t(n)) / (2 * M_PI * leg.rEnd), 1, 1e-3);
            if (!leg.cut) {
                EXPECT_NEAR(Length(p.outline, size_t(n + 1), size_t(2 * n + 1)) / (2 * M_PI * r1), 1, 1e-3);
            }
            for (int i = 0; i <= n; ++i) {
                const double theta = 2 * M_PI * i / n;
                // Where the cut leg's wall leaves the other leg (or the base, where it never
                // enters it), found by bisection.
                double low = 0;
                if (leg.cut) {
                    auto inside = [&](double v) {
                        const P3 q = wall(theta, v);
                        return std::hypot(q.x - leg.otherSkew * v, q.y) - (r1 - leg.otherK * v);
                    };
                    if (inside(1e-6) < 0)
                        low = Bisect(inside, 1e-6, L);
                }
                const double generator = Norm(wall(theta, L) - wall(theta, low));
                EXPECT_NEAR((p.outline[size_t(i)] - LowerAt(p.outline, n, i)).Length(), generator, 0.1);
            }
        }
    }
}
