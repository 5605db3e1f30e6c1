// Branchfold's interface and its outline builder, on the recording shape.
#include "BranchfoldFixture.h"
#include "ShapeTypes.h"
#include <limits>

namespace {

// A cylinder branch on a cylinder: main body 2000 across and 3000 long, branch 500 across and
// 2000 long, upright; allowances L, R, T, B.
std::vector<double> Tee(double L = 0, double R = 0, double T = 0, double B = 0, double branch = 500)
{
    // Set copies this list to p[2] and up, so the order is fixed: the branch width is the second
    // value although it is the last argument here, and 900 is 90 degrees in tenths.
    return {2000, branch, 3000, 2000, 0, 900, L, R, T, B};
}

QString Repeat(const QString& item, int times)
{
    QStringList items;
    for (int i = 0; i < times; ++i)
        items << item;
    // Joining puts blanks between the items but none at the end, so a caller that goes on with the
    // signature adds its own leading blank.
    return items.join(QLatin1Char(' '));
}

} // namespace

TEST_F(BranchfoldTest, StateAfterLoading)
{
    EXPECT_EQ(branchfold::g_dOptions[0], 180);
    for (int i = 1; i < branchfold::kOptions; ++i)
        EXPECT_EQ(branchfold::g_dOptions[i], 0);
    // One turn in 180 steps gives 360 / 180 = 2 degrees; the module keeps the step in radians,
    // hence the conversion.
    EXPECT_DOUBLE_EQ(branchfold::g_dStepAngle * 180 / M_PI, 2);
    EXPECT_EQ(branchfold::g_dSeamAngle, 0);
    EXPECT_TRUE(branchfold::ErrorText().isEmpty());
    // The second call checks that leaving an already closed module does no harm; returning from it
    // is all that is asked.
    branchfold::ExitModule();
    branchfold::ExitModule();
}

TEST_F(BranchfoldTest, Options)
{
    EXPECT_EQ(branchfold::SetOption(0, 90), 1);
    EXPECT_DOUBLE_EQ(branchfold::g_dStepAngle * 180 / M_PI, 4);
    // Option 4 is given in degrees and kept in radians: 90 becomes π/2.
    EXPECT_EQ(branchfold::SetOption(4, 90), 1);
    EXPECT_DOUBLE_EQ(branchfold::g_dSeamAngle, M_PI / 2);
    for (int option : {8, -1}) {
        // Without this a text left by the round before would satisfy the check below.
        branchfold::g_sErrorText.clear();
        EXPECT_EQ(branchfold::SetOption(option, 5), 0);
        EXPECT_FALSE(branchfold::ErrorText().isEmpty());
    }
    // Steps are accepted from 1 to 3600 inclusive: 0.99 and 3600.5 fall just outside, while both
    // limits pass further down. NaN needs its own case because every ordered comparison with it is
    // false, so a plain "too small or too large" test would let it through.
    for (double steps : {0.0, -1.0, 1e9, 3600.5, 0.99, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(steps);
        branchfold::g_sErrorText.clear();
        EXPECT_EQ(branchfold::SetOption(0, steps), 0);
        // A refused value must change neither the option nor the step derived from it, so both
        // still show the 90 steps set above.
        EXPECT_EQ(branchfold::g_dOptions[0], 90);
        EXPECT_DOUBLE_EQ(branchfold::g_dStepAngle * 180 / M_PI, 4);
        EXPECT_FALSE(branchfold::ErrorText().isEmpty());
    }
    EXPECT_EQ(branchfold::SetOption(0, 1), 1);
    EXPECT_EQ(branchfold::SetOption(0, 3600), 1);

    // InitModule puts the options back, leaves the parameters, and answers 0.
    ASSERT_EQ(branchfold::SetOption(2, 40), 1);
    // Type 2 differs from the type 0 most tests use, so it shows below that InitModule leaves the
    // parameters alone.
    ASSERT_EQ(Set(2.9, {1}), 1);
    EXPECT_EQ(branchfold::InitModule(), 0);
    EXPECT_EQ(branchfold::g_dOptions[2], 0);
    EXPECT_EQ(branchfold::g_dOptions[0], 180);
    EXPECT_EQ(branchfold::g_dSeamAngle, 0);
    EXPECT_EQ(branchfold::g_nShapeType, 2);
}

TEST_F(BranchfoldTest, StoredOptionsChangeNoDrawing)
{
    ASSERT_EQ(Set(0, Tee(7, 5)), 1);
    CRecordingShape plain;
    ASSERT_EQ(Develop(plain, 0), 1);
    // These options are accepted and kept, yet must have no effect on the outline. The allowances
    // 7 and 5 are set so that the comparison covers the seam edges too.
    for (int option : {1, 3, 5})
        EXPECT_EQ(branchfold::SetOption(option, 33), 1);
    CRecordingShape stored;
    ASSERT_EQ(Develop(stored, 0), 1);
    const std::vector<CShapeCall> a = plain.Lines(), b = stored.Lines();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].from, b[i].from);
        EXPECT_EQ(a[i].to, b[i].to);
    }
    EXPECT_EQ(plain.Signature(), stored.Signature());
}

TEST_F(BranchfoldTest, ShapeTypeSelection)
{
    // The fraction is cut off, not rounded: 2.9 selects type 2, where rounding would give 3.
    EXPECT_EQ(Set(2.9, {}), 1);
    EXPECT_EQ(branchfold::g_nShapeType, 2);
    // Set takes a type it cannot draw; the refusal comes from GetSize and Draw.
    EXPECT_EQ(Set(7, Tee()), 1);
    double w = -1, h = -1;
    EXPECT_EQ(Size(0, w, h), 0);
    // For an unknown type GetSize overwrites both results with 0, unlike its other failures, which
    // leave them as they were.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(branchfold::ErrorText().isEmpty());
    CRecordingShape shape;
    EXPECT_EQ(DrawInto(shape, 0), 0);
    EXPECT_TRUE(shape.Calls().empty());
}

TEST_F(BranchfoldTest, FailuresAnswerZeroWithATextAndDrawNothing)
{
    // The two flags are separate because the cut-out has no size of its own but can still be
    // drawn. In the other rows both calls fail, mostly on geometry without a solution, such as a
    // branch 2400 wide on a body of 2000.
    const struct {
        const char* what;
        int type;
        std::vector<double> values;
        int piece;
        bool sizeFails, drawFails;
    } cases[] = {
        {"unknown shape type", 5, Tee(), 0, true, true},
        {"piece 3", 0, Tee(), 3, true, true},
        {"piece 0 of the cut cone", 3, {2000, 1000, 3000, 450}, 0, true, true},
        {"the cut-out has no size", 0, Tee(), 2, true, false},
        {"branch angle 0", 0, {2000, 500, 3000, 2000, 0, 0}, 0, true, true},
        {"branch angle 0 on a cone", 1, {2000, 1500, 500, 3000, 2000, 0, 0, 0}, 1, true, true},
        {"branch wider than the main body", 0, Tee(0, 0, 0, 0, 2400), 0, true, true},
        {"main cone with equal ends", 1, {2000, 2000, 500, 3000, 2000, 0, 0, 900}, 1, true, true},
        {"branch cone with equal ends", 2, {2000, 1500, 600, 600, 3000, 2000, 900}, 1, true, true},
        {"cut cone with equal ends", 3, {2000, 2000, 3000, 450}, 1, true, true},
        {"leg with equal ends", 4, {4000, 2500, 4000, 5000, 5000, 1500, -1500}, 2, true, true},
        {"cone of length 0", 3, {2000, 1000, 0, 450}, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        branchfold::ResetModule();
        // Set accepts even impossible values, so each failure has to show up in the calls that
        // follow.
        ASSERT_EQ(Set(c.type, c.values), 1);
        double w = -1, h = -1;
        EXPECT_EQ(Size(c.piece, w, h), c.sizeFails ? 0 : 1);
        if (c.sizeFails) {
            EXPECT_FALSE(branchfold::ErrorText().isEmpty());
            // Only known types keep the caller's -1; type 5 lies past the end and follows the rule
            // in ShapeTypeSelection.
            if (c.type < branchfold::kShapeTypes) {
                EXPECT_EQ(w, -1);   // left as it was
                EXPECT_EQ(h, -1);
            }
        }
        // Draw has to report its own failure, not pass on the text of GetSize.
        branchfold::g_sErrorText.clear();
        CRecordingShape shape;
        EXPECT_EQ(DrawInto(shape, c.piece), c.drawFails ? 0 : 1);
        if (c.drawFails) {
            EXPECT_FALSE(branchfold::ErrorText().isEmpty());
            // The failure must be found before the first call reaches the shape, or half an
            // outline would remain.
            EXPECT_TRUE(shape.Calls().empty());
        }
    }
}

TEST_F(BranchfoldTest, CylinderPieceCalls)
{
    // The loops end exactly on their last angle, so the seam edges are vertical, whatever the
    // step; each leaves on its own with its allowance, and the ends that follow have none.
    for (double steps : {180.0, 8.0, 90.0, 360.0, 7.0}) {
        SCOPED_TRACE(steps);
        branchfold::ResetModule();
        ASSERT_EQ(Set(0, Tee(7, 5)), 1);
        ASSERT_EQ(branchfold::SetOption(0, steps), 1);
        CRecordingShape shape;
        ASSERT_EQ(Develop(shape, 1), 1);
        // The outline runs along the top to the right, down the right seam edge, back along the
        // bottom and up the left. S5 therefore precedes the right seam edge (R = 5) and S7 the
        // left one (L = 7), with S0 after each.
        EXPECT_EQ(shape.Signature(), "M0 S0 L1 S5 L1 S0 L1 S7 L1 S0");
        const std::vector<CShapeCall> lines = shape.Lines();
        ASSERT_EQ(lines.size(), 4u);
        const double r = 1000, top = 3000;
        // The right allowance ends at x = 0, so the pattern itself runs from -2π·1000 - 5 =
        // -6288.19 to -5.
        EXPECT_EQ(lines[0].from, XY(-2 * M_PI * r - 5, top));
        EXPECT_NEAR(lines[0].to.x, -5, 1e-9);
        // Compared exactly: adding up 360 / 7 degrees seven times could miss the last angle by a
        // rounding error and tilt this edge.
        EXPECT_EQ(lines[1].from.x, lines[1].to.x);
        EXPECT_EQ(lines[1].to.y, 0);
        EXPECT_EQ(lines[2].to, XY(-2 * M_PI * r - 5, 0));
        EXPECT_EQ(lines[3].to, lines[0].from);
    }
}

TEST_F(BranchfoldTest, CornerNotches)
{
    // Whether a notch is made depends on the size before its fraction is cut: 2.7 gives N2, 0.5
    // still gives a notch, N0, while 0 and -4 give none. Notches come just before each of the two
    // seam edges.
    const struct {
        double size;
        const char* signature;
    } cases[] = {{2.7, "M0 S0 L1 N2 S5 L1 S0 L1 N2 S7 L1 S0"},
                 {0.5, "M0 S0 L1 N0 S5 L1 S0 L1 N0 S7 L1 S0"},
                 {0, "M0 S0 L1 S5 L1 S0 L1 S7 L1 S0"},
                 {-4, "M0 S0 L1 S5 L1 S0 L1 S7 L1 S0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        branchfold::ResetModule();
        ASSERT_EQ(Set(0, Tee(7, 5)), 1);
        ASSERT_EQ(branchfold::SetOption(2, c.size), 1);
        CRecordingShape shape;
        ASSERT_EQ(Develop(shape, 1), 1);
        EXPECT_EQ(shape.Signature(), c.signature);
    }
}

TEST_F(BranchfoldTest, CurvedEdgeLeavesPointByPoint)
{
    ASSERT_EQ(Set(0, Tee(7, 5)), 1);
    CRecordingShape shape;
    ASSERT_EQ(Develop(shape, 0), 1);
    // The upper end in one line, the seam edge, 180 segments of the curved lower end, each
    // followed by the allowance's end, and the closing seam edge.
    EXPECT_EQ(shape.Signature(), QStringLiteral("M0 S0 L1 S5 ") + Repeat(QStringLiteral("L1 S0"), 181)
                                     + QStringLiteral(" S7 L1 S0"));
}

TEST_F(BranchfoldTest, ExtentOfACylinder)
{
    // Four different allowances, so that a swapped pair shows in the offsets below.
    const double r = 1000, H = 3000, L = 7, R = 5, T = 11, B = 13;
    ASSERT_EQ(Set(0, Tee(L, R, T, B)), 1);
    double w = 0, h = 0;
    ASSERT_EQ(Size(1, w, h), 1);
    EXPECT_NEAR(w, 2 * M_PI * r + L + R, 1e-9);
    EXPECT_NEAR(h, H + T + B, 1e-9);
    // The surface's zero point is the left seam edge at half the body's length: x = -6283.19 - 5,
    // y = 1500 + 13.
    EXPECT_NEAR(branchfold::g_SurfaceA.m_dX0, -2 * M_PI * r - R, 1e-9);
    EXPECT_NEAR(branchfold::g_SurfaceA.m_dY0, H / 2 + B, 1e-9);
}

TEST_F(BranchfoldTest, OffsetsAccumulateWithoutGetSize)
{
    ASSERT_EQ(Set(0, Tee(7, 5)), 1);
    double w = 0, h = 0;
    ASSERT_EQ(Size(0, w, h), 1);
    CRecordingShape first, second;
    ASSERT_EQ(DrawInto(first, 0, XY(100, 0)), 1);
    // The same origin is passed again with no GetSize in between, so its 100 is added to the
    // offset kept from the first call.
    ASSERT_EQ(DrawInto(second, 0, XY(100, 0)), 1);
    const std::vector<CShapeCall> a = first.Lines(), b = second.Lines();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].from.x - a[i].from.x, 100, 1e-9);
        EXPECT_NEAR(b[i].from.y, a[i].from.y, 1e-9);
    }
}

TEST_F(BranchfoldTest, CutoutLeavesOutAnglesWithoutValue)
{
    const double Rm = 1000, Rb = 250;
    ASSERT_EQ(Set(0, Tee(0, 0, 0, 0, 2 * Rb)), 1);
    CRecordingShape body, cutout;
    // The body comes first because the cut-out is placed by g_SurfaceA, which developing the body
    // sets up.
    ASSERT_EQ(Develop(body, 1), 1);
    double w = -1, h = -1;
    EXPECT_EQ(Size(2, w, h), 0);
    EXPECT_EQ(w, -1);
    ASSERT_EQ(DrawInto(cutout, 2), 1);
    // With Rb / Rm = 0.25 the angles must lie within 14.48 degrees of 270. In 2-degree steps that
    // is 256 to 284, so 15 angles, and 2 * 15 + 2 + 1 = 33 points.
    int valid = 0;
    for (double theta : branchfold::LoopAngles(M_PI, 2 * M_PI))
        if (std::fabs(Rm * std::cos(theta)) <= Rb)
            ++valid;
    const std::vector<XY> points = Vertices(cutout.Lines());
    // Both sides of the hole, its two ends between the last angle with a value and the first
    // without, closed back to the first point.
    EXPECT_EQ(points.size(), size_t(2 * valid + 2 + 1));
    EXPECT_EQ(points.front(), points.back());
    const double X0 = branchfold::g_SurfaceA.m_dX0, Y0 = branchfold::g_SurfaceA.m_dY0;
    for (const XY& p : points) {
        // Unrolling starts at the main angle π/2, so this turns x back into an angle.
        const double theta = (p.x - X0) / Rm + M_PI / 2;
        // At the ends rounding can push the difference slightly below 0; max keeps the root from
        // becoming NaN.
        EXPECT_NEAR(std::fabs(p.y - Y0), std::sqrt(std::max(0.0, Rb * Rb - std::pow(Rm * std::cos(theta), 2))), 1e-6);
    }
    // The ends lie where the hole is as wide as the branch: Rm |cos θ| = Rb.
    EXPECT_NEAR(std::fabs(std::cos((points[0].x - X0) / Rm + M_PI / 2)) * Rm, Rb, 1e-6);
    EXPECT_NEAR(points[0].y, Y0, 1e-3);   // the root falls steeply to 0 there
}

TEST_F(BranchfoldTest, SeamAngleMovesTheCutout)
{
    const double Rm = 1000;
    ASSERT_EQ(Set(0, Tee()), 1);
    CRecordingShape body;
    ASSERT_EQ(Develop(body, 1), 1);
    for (double seam : {0.0, 90.0}) {
        SCOPED_TRACE(seam);
        ASSERT_EQ(branchfold::SetOption(4, seam), 1);
        CRecordingShape cutout;
        ASSERT_EQ(DrawInto(cutout, 2), 1);
        double minX = 1e300, maxX = -1e300;
        for (const XY& p : Vertices(cutout.Lines())) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        const double centre = (minX + maxX) / 2 - branchfold::g_SurfaceA.m_dX0;
        // The hole sits at the main angle 3π/2, half a turn from the pattern's start: 3141.59
        // along x without a seam angle, 4712.39 with 90 degrees.
        EXPECT_NEAR(centre, Rm * (M_PI + seam * M_PI / 180), 1e-6);
    }
}

TEST_F(BranchfoldTest, SlenderConeGetsItsTrueExtent)
{
    // Radius 2500 with slope 0.005: the apex image lies 500000 units from the pattern.
    ASSERT_EQ(Set(4, {5000, 4990, 4990, 1000, 1000, 0, 0}), 1);
    double w = 0, h = 0;
    ASSERT_EQ(Size(0, w, h), 1);
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape, 0), 1);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const XY& p : Vertices(shape.Lines())) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Without allowances the drawing must fill exactly the reported size, from -w to 0 and from 0
    // to h.
    EXPECT_NEAR(minX, -w, 1e-6);
    EXPECT_NEAR(maxX, 0, 1e-6);
    EXPECT_NEAR(minY, 0, 1e-6);
    EXPECT_NEAR(maxY, h, 1e-6);
    // The smaller end has radius 2495, so even its circumference exceeds this bound; a collapsed
    // extent would fail here although it matched the drawing.
    EXPECT_GT(w, 2 * M_PI * 2490);
}

TEST_F(BranchfoldTest, LoopAnglesEndExactly)
{
    // The step count is for a full turn, so 180 steps over half a turn give 90 steps and 91
    // angles. One step over half a turn would be half a step, but still yields both ends.
    const struct {
        double steps, from, to;
        size_t count;
    } cases[] = {{180, 0, 2 * M_PI, 181}, {90, 0, 2 * M_PI, 91}, {8, M_PI / 2, 5 * M_PI / 2, 9},
                 {180, M_PI, 2 * M_PI, 91}, {1, M_PI, 2 * M_PI, 2}, {7, -M_PI / 2, 3 * M_PI / 2, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        ASSERT_EQ(branchfold::SetOption(0, c.steps), 1);
        const std::vector<double> angles = branchfold::LoopAngles(c.from, c.to);
        ASSERT_EQ(angles.size(), c.count);
        EXPECT_EQ(angles.front(), c.from);
        EXPECT_EQ(angles.back(), c.to);
        // The steps share the range evenly, so they can differ from the set step: in the case of 1
        // step they are π wide, not 2π.
        for (size_t i = 1; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i] - angles[i - 1], (c.to - c.from) / double(c.count - 1), 1e-12);
    }
}
