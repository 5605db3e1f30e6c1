// Branchfold's shape types on the recording shape: end and cut-out curves read back from the
// drawn patterns, the two cutting planes, the legs, and the exact development of oblique cones.
#include "BranchfoldFixture.h"
#include "ShapeTypes.h"

namespace {

// The default loop over a full turn: 180 steps of 2 degrees.
constexpr int kSteps = 180;

double Turn(int i)
{
    return 2 * M_PI * i / kSteps;
}

} // namespace

TEST_F(BranchfoldTest, UprightBranchOfEqualDiameter)
{
    const double r = 1000, L = 3000, Lb = 2000;
    ASSERT_EQ(Set(0, {2 * r, 2 * r, L, Lb, 0, 900}), 1);
    CRecordingShape branch, body, cutout;
    ASSERT_EQ(Develop(branch, 0), 1);
    ASSERT_EQ(Develop(body, 1), 1);
    ASSERT_EQ(DrawInto(cutout, 2), 1);

    // The branch meets the main body r |sin θ| above the main axis.
    const std::vector<XY> b = Vertices(branch.Lines());
    const double top = b.front().y, left = b.front().x;
    int checked = 0;
    for (const XY& p : b) {
        if (p.y == top)
            continue;
        const double theta = M_PI / 2 + (p.x - left) / r;
        EXPECT_NEAR(p.y - (top - Lb), r * std::fabs(std::sin(theta)), 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, kSteps + 1);   // the lower end

    // The hole spans ±r |sin θ| of the main angle θ along the main axis.
    const std::vector<XY> m = Vertices(body.Lines());
    double minX = 1e300, minY = 1e300;
    for (const XY& p : m) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    for (const XY& p : Vertices(cutout.Lines())) {
        const double theta = (p.x - minX) / r + M_PI / 2;
        EXPECT_NEAR(std::fabs(p.y - (minY + L / 2)), r * std::fabs(std::sin(theta)), 1e-6);
    }
}

TEST_F(BranchfoldTest, ConeCutByTwoPlanes)
{
    const double r1 = 1000, r2 = 500, L = 3000, K = (r1 - r2) / L;
    const struct {
        double alpha;   // tenths of a degree
        double seam;    // degrees
    } cases[] = {{450, 0}, {300, 0}, {300, 180}, {600, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " seam " << c.seam);
        branchfold::ResetModule();
        ASSERT_EQ(Set(3, {2 * r1, 2 * r2, L, c.alpha}), 1);
        ASSERT_EQ(branchfold::SetOption(4, c.seam), 1);
        CRecordingShape shape;
        ASSERT_EQ(Develop(shape, 1), 1);
        const std::vector<XY> v = Vertices(shape.Lines());
        ASSERT_EQ(v.size(), size_t(2 * (kSteps + 1) + 1));
        const XY apex = Circumcentre(v[0], v[kSteps / 2], v[kSteps]);
        const double a = c.alpha * M_PI / 1800;
        for (int j = 0; j <= kSteps; ++j) {
            // The lower end's j-th point lies at the angle of the upper end's (n - j)-th.
            const double theta = -M_PI / 2 + c.seam * M_PI / 180 + Turn(kSteps - j);
            const double d = (v[size_t(kSteps + 1 + j)] - apex).Length();
            const double height = r1 / K - d / std::sqrt(1 + K * K);
            const double s = std::sin(theta);
            // The first plane v cos α + x sin α = 0 where sin θ > 0, the second v sin α = x cos α
            // elsewhere; x = ρ sin θ with the signed radius ρ = -(r1 - K v).
            const double expected = s > 0 ? r1 * std::sin(a) * s / (std::cos(a) + K * std::sin(a) * s)
                                           : r1 * std::cos(a) * s / (K * std::cos(a) * s - std::sin(a));
            EXPECT_NEAR(height, expected, 1e-6) << "at " << theta * 180 / M_PI << " degrees";
        }
    }
}

TEST_F(BranchfoldTest, LegsLeaningApartMeetAlongTheirInnerSides)
{
    const double r1 = 2000, r2 = 1250, L = 5000, e = 1500;
    const double K = (r1 - r2) / L, s1 = e / L, s2 = -e / L;
    ASSERT_EQ(Set(4, {2 * r1, 2 * r2, 2 * r2, L, L, e, -e}), 1);
    const struct {
        int piece;
        const branchfold::CDevCone* surface;
        double side, skew, otherSkew;
    } legs[] = {{1, &branchfold::g_SurfaceE, 1, s1, s2}, {2, &branchfold::g_SurfaceF, -1, s2, s1}};
    for (const auto& leg : legs) {
        SCOPED_TRACE(leg.piece);
        CRecordingShape shape;
        ASSERT_EQ(Develop(shape, leg.piece), 1);
        const std::vector<XY> v = Vertices(shape.Lines());
        ASSERT_EQ(v.size(), size_t(2 * (kSteps + 1) + 1));
        const XY apex(leg.surface->m_dX0, leg.surface->m_dY0);
        double highest = 0, highestAt = 0;
        for (int j = 0; j <= kSteps; ++j) {
            const double theta = Turn(kSteps - j);
            const double c = std::cos(theta), sn = std::sin(theta);
            // A point of the leg at height v lies (r1/K - v) |g| from its apex.
            const double g = std::sqrt(std::pow(leg.side * K * c - leg.skew, 2) + K * K * sn * sn + 1);
            const double height = r1 / K - (v[size_t(kSteps + 1 + j)] - apex).Length() / g;
            EXPECT_GT(height, -1e-6);
            if (height > 1e-6) {
                // Above the base the edge runs on the other leg's wall.
                const double x = leg.side * (r1 - K * height) * c + leg.skew * height;
                const double y = leg.side * (r1 - K * height) * sn;
                EXPECT_NEAR(std::hypot(x - leg.otherSkew * height, y), r1 - K * height, 1e-6);
            }
            if (height > highest) {
                highest = height;
                highestAt = theta;
            }
        }
        EXPECT_GT(highest, 100);
        EXPECT_NEAR(highestAt, M_PI, 1e-9);
    }
}

TEST_F(BranchfoldTest, ExactDevelopmentMatchesTheRightConeRuleWithoutSkew)
{
    for (double K : {0.15, -0.2, 0.005}) {
        SCOPED_TRACE(K);
        branchfold::CDevCone cone;
        cone.m_dRadius = 2000;
        cone.m_dSlope = K;
        cone.m_dApex = -2000 / K;
        cone.m_dSinHalfAngle = K / std::sqrt(K * K + 1);
        for (double theta0 : {0.0, 0.7, -M_PI / 2}) {
            for (double u = 0; u <= 2 * M_PI + 1e-9; u += M_PI / 17) {
                for (double v : {0.0, 1000.0, 5000.0}) {
                    const XY exact = cone.FlatExact(u, v, theta0 + u);
                    const XY right = cone.FlatRight(u, v);
                    EXPECT_NEAR(exact.x, right.x, 1e-5);
                    EXPECT_NEAR(exact.y, right.y, 1e-5);
                }
            }
        }
    }
}

TEST_F(BranchfoldTest, ObliqueLegDevelopsIntoItsTrueSize)
{
    // Finely stepped, the developed ends of an oblique leg are as long as the circles they are
    // cut from, and every generator keeps its length.
    const double r1 = 2000, r2 = 1250, L = 5000, e = 1500;
    ASSERT_EQ(Set(4, {2 * r1, 2 * r2, 2 * r2, L, L, e, -e}), 1);
    ASSERT_EQ(branchfold::SetOption(0, 3600), 1);
    CRecordingShape shape;
    ASSERT_EQ(Develop(shape, 0), 1);
    const std::vector<XY> v = Vertices(shape.Lines());
    const size_t n = 3600;
    ASSERT_EQ(v.size(), 2 * (n + 1) + 1);
    double top = 0, base = 0;
    for (size_t i = 0; i < n; ++i) {
        top += (v[i + 1] - v[i]).Length();
        base += (v[n + 2 + i] - v[n + 1 + i]).Length();
    }
    EXPECT_NEAR(top / (2 * M_PI * r2), 1, 1e-6);
    EXPECT_NEAR(base / (2 * M_PI * r1), 1, 1e-6);
    const double s = e / L;
    for (size_t i = 0; i <= n; i += 100) {
        const double theta = 2 * M_PI * double(i) / n;
        const double dx = (r1 - (r1 - r2)) * std::cos(theta) + s * L - r1 * std::cos(theta);
        const double dy = (r1 - (r1 - r2)) * std::sin(theta) - r1 * std::sin(theta);
        EXPECT_NEAR((v[i] - v[2 * n + 1 - i]).Length(), std::sqrt(dx * dx + dy * dy + L * L), 1e-6);
    }
}
