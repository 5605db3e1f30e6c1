// Conifold's interface and the call sequences of its contours, on the recording shape.
#include "ConifoldFixture.h"
#include "TeeDevelopment.h"
#include <limits>

namespace {

// The demo catalogue's round tee RTK in drawing units, with allowances told apart by their values.
const std::vector<double> kTee = {4000, 3000, 2500, 1600, 11, 12, 13, 14, 15};

} // namespace

TEST_F(ConifoldTest, StateAfterLoading)
{
    EXPECT_EQ(conifold::SetOption(1, 1.0), 1);
    EXPECT_EQ(conifold::SetOption(3, 1.0), 0);
    EXPECT_EQ(conifold::SetOption(-1, 1.0), 0);
    double w = -1, h = -1;
    EXPECT_EQ(conifold::GetSize(0, &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // Every point of an all-zero tee coincides: nothing can be placed, nothing is drawn.
    CRecordingShape shape;
    EXPECT_EQ(DrawInto(shape), 0);
    EXPECT_TRUE(shape.Calls().empty());
    // Exiting twice breaks nothing; the defaults draw 90 divisions per half turn.
    ASSERT_EQ(Set(0, kTee), 1);
    ASSERT_EQ(DrawInto(shape), 1);
    EXPECT_EQ(shape.Lines(1).size(), 367u);
    EXPECT_EQ(shape.Lines(5).size(), 6u);   // option 1 was set above
    // Exiting puts the module back as it is after loading (it stays loaded for the next part):
    // the option set above is gone, twice as harmlessly as once.
    conifold::ExitModule();
    conifold::ExitModule();
    CRecordingShape after;
    ASSERT_EQ(Set(0, kTee), 1);
    ASSERT_EQ(DrawInto(after), 1);
    EXPECT_EQ(after.Lines(1).size(), 367u);
    EXPECT_EQ(after.Lines(5).size(), 0u);
}

TEST_F(ConifoldTest, ShapeTypeSelection)
{
    const struct {
        double selector;
        int answer;
        int type;
    } cases[] = {{2.9, 1, 2}, {0, 1, 0}, {4.99, 1, 4}, {-1, 0, -1}, {5, 0, 5}, {1e12, 0, -1},
                 {std::numeric_limits<double>::quiet_NaN(), 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        conifold::ResetModule();
        EXPECT_EQ(Set(c.selector, kTee), c.answer);
        EXPECT_EQ(conifold::g_nShapeType, c.type);
        double w = -1, h = -1;
        EXPECT_EQ(conifold::GetSize(0, &w, &h), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
            CRecordingShape shape;
            EXPECT_EQ(DrawInto(shape), 0);
            EXPECT_TRUE(shape.Calls().empty());
        }
    }
}

TEST_F(ConifoldTest, NominalSizeWhateverThePiece)
{
    const std::vector<double> values = {20, 30, 40, 20};
    double w = 0, h = 0;
    ASSERT_EQ(Set(0, values), 1);
    for (int piece : {0, 7, -3}) {
        ASSERT_EQ(conifold::GetSize(piece, &w, &h), 1);
        EXPECT_DOUBLE_EQ(w, 20);
        EXPECT_DOUBLE_EQ(h, 20 * M_PI + 2 * std::sqrt(1000.0));
        EXPECT_NEAR(h, 126.08, 0.005);
    }
    ASSERT_EQ(Set(4, values), 1);
    ASSERT_EQ(conifold::GetSize(7, &w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 30);
    EXPECT_DOUBLE_EQ(h, 35);
    // Eccentric and reducing tees: the triangles' heights and 2H.
    ASSERT_EQ(Set(1, {20, 30, 40, 20, 5}), 1);
    ASSERT_EQ(conifold::GetSize(0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(h, 20 * M_PI + std::sqrt(25.0 + 900) + std::sqrt(625.0 + 900));
    ASSERT_EQ(Set(3, {20, 30, 0, 40, 20, 10}), 1);
    ASSERT_EQ(conifold::GetSize(0, &w, &h), 1);
    EXPECT_DOUBLE_EQ(h, 20 * M_PI + 60);
}

TEST_F(ConifoldTest, RefusedDivisionsKeepTheStep)
{
    ASSERT_EQ(Set(0, kTee), 1);
    ASSERT_EQ(conifold::SetOption(0, 45), 1);
    for (double bad : {0.0, -1.0, 1e9, 0.5, 3600.5, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(conifold::SetOption(0, bad), 0);
        EXPECT_EQ(conifold::g_dOptions[0], 45);
    }
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape), 1);
    EXPECT_EQ(shape.Signature(), "S11 L1 S13 L47 S12 L1 S15 L46 S11 L1 S14 L47 S12 L1 S15 L47 S0");
    EXPECT_EQ(conifold::SetOption(0, 1), 1);
    EXPECT_EQ(conifold::SetOption(0, 3600), 1);
}

TEST_F(ConifoldTest, ReducingTeeSecondListGivesEndsAndOutletNoAllowance)
{
    // A tee leaves allowances 13, 14 and 15 behind; the second list of the reducing tee has only
    // the cut edges' ones (P10, P11), and its ends and outlet get none.
    CRecordingShape shape;
    ASSERT_EQ(Set(0, kTee), 1);
    ASSERT_EQ(DrawInto(shape), 1);
    ASSERT_EQ(Set(3, {4000, 3000, 0, 2500, 2000, 1600, 0, 0, 21, 22}), 1);
    CRecordingShape reducing;
    ASSERT_EQ(DrawInto(reducing), 1);
    EXPECT_EQ(SeamWidths(reducing), (std::vector<long>{21, 0, 22, 0, 21, 0, 22, 0, 0}));
}

TEST_F(ConifoldTest, TeeCallSequences)
{
    const struct {
        int option;
        double value;
        const char* signature;
    } cases[] = {
        {0, 90, "S11 L1 S13 L91 S12 L1 S15 L90 S11 L1 S14 L91 S12 L1 S15 L91 S0"},
        // Half-turn steps: the downward runs take π/2 and 0 (π/2 alone with the bound 0.01),
        // each upward run 0.01 alone.
        {0, 2, "S11 L1 S13 L4 S12 L1 S15 L3 S11 L1 S14 L3 S12 L1 S15 L4 S0"},
        {0, 45, "S11 L1 S13 L47 S12 L1 S15 L46 S11 L1 S14 L47 S12 L1 S15 L47 S0"},
        {1, 1, "P6 S11 L1 S13 L91 S12 L1 S15 L90 S11 L1 S14 L91 S12 L1 S15 L91 S0"},
        {2, 50.7, "S11 L1 S13 L45 N50 L1 N50 L45 S12 L1 S15 L45 N50 L45 S11 L1 S14 L45 N50 L1 N50 L45 S12 L1 "
                  "S15 L45 N50 L46 S0"},
        {2, 0.5, "S11 L1 S13 L45 N0 L1 N0 L45 S12 L1 S15 L45 N0 L45 S11 L1 S14 L45 N0 L1 N0 L45 S12 L1 "
                 "S15 L45 N0 L46 S0"},
        {2, -3, "S11 L1 S13 L91 S12 L1 S15 L90 S11 L1 S14 L91 S12 L1 S15 L91 S0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        conifold::ResetModule();
        ASSERT_EQ(Set(0, kTee), 1);
        ASSERT_EQ(conifold::SetOption(c.option, c.value), 1);
        CRecordingShape shape;
        ASSERT_EQ(DrawInto(shape), 1);
        EXPECT_EQ(shape.Signature(), c.signature);
    }
}

TEST_F(ConifoldTest, DefaultTeeDrawsThreeHundredSixtySevenLines)
{
    ASSERT_EQ(Set(0, kTee), 1);
    CRecordingShape shape;
    ASSERT_EQ(DrawInto(shape), 1);
    const std::vector<CShapeCall> lines = shape.Lines();
    ASSERT_EQ(lines.size(), 367u);
    // The run of the first end opening starts where the first cut edge ended.
    EXPECT_EQ(lines[1].Length(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].layer, 1);
        EXPECT_EQ(lines[i].frame, 0);
        if (i > 0) {
            EXPECT_EQ(lines[i].from, lines[i - 1].to);
        }
    }
    EXPECT_EQ(lines.back().to, lines.front().from);
}

TEST_F(ConifoldTest, ContourGoesOnTheLayerAsked)
{
    ASSERT_EQ(Set(0, kTee), 1);
    ASSERT_EQ(conifold::SetOption(1, 1), 1);
    for (int layer : {5, 6, 0, 7}) {
        SCOPED_TRACE(layer);
        CRecordingShape shape;
        ASSERT_EQ(DrawInto(shape, XY(), layer), 1);
        const std::vector<CShapeCall> lines = shape.Lines();
        ASSERT_EQ(lines.size(), 367u + 6);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].layer, i < 6 ? 5 : layer);
    }
}

TEST_F(ConifoldTest, VariantCallSequences)
{
    const struct {
        int type;
        std::vector<double> values;
        double option0;
        double option2;
        const char* signature;
    } cases[] = {
        // Eccentric tee: the angle runs on from where the run before it stopped.
        {1, {4000, 3000, 2500, 1600, 100, 1, 2, 3, 4, 5}, 90, 0,
         "S1 L1 S3 L92 S2 L1 S5 L92 S1 L1 S4 L93 S2 L1 S5 L93 S0"},
        {1, {4000, 3000, 2500, 1600, 100, 1, 2, 3, 4, 5}, 45, 0,
         "S1 L1 S3 L48 S2 L1 S5 L48 S1 L1 S4 L49 S2 L1 S5 L49 S0"},
        // Reducing tee: the second end's run goes down to 0.
        {2, {4000, 3000, 2500, 2000, 1600, 1, 2, 3, 4, 5}, 90, 0,
         "S1 L1 S3 L91 S2 L1 S5 L90 S1 L1 S4 L91 S2 L1 S5 L91 S0"},
        // Tee side piece: one flat triangle, one notch where the outlet's quarters meet.
        {4, {4000, 3000, 2500, 1600, 1, 2, 3, 4, 5}, 90, 0, "S3 L45 S2 L1 S5 L91 S1 L1 S4 L46 S1 L1 S0"},
        {4, {4000, 3000, 2500, 1600, 1, 2, 3, 4, 5}, 90, 5, "S3 L45 S2 L1 S5 L46 N5 L45 S1 L1 S4 L46 S1 L1 S0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        conifold::ResetModule();
        ASSERT_EQ(Set(c.type, c.values), 1);
        ASSERT_EQ(conifold::SetOption(0, c.option0), 1);
        ASSERT_EQ(conifold::SetOption(2, c.option2), 1);
        CRecordingShape shape;
        ASSERT_EQ(DrawInto(shape), 1);
        EXPECT_EQ(shape.Signature(), c.signature);
    }
}

TEST_F(ConifoldTest, IntersectCircles)
{
    const double t = 5e-10;   // a gap whose product stays within the touching allowance
    const struct {
        XY c1;
        double r1;
        XY c2;
        double r2;
        conifold::CMeet meet;
        XY first, second;
    } cases[] = {
        {XY(0, 0), 5, XY(8, 0), 5, conifold::CMeet::Crossed, XY(4, -3), XY(4, 3)},
        {XY(0, 0), 1, XY(2, 0), 1, conifold::CMeet::Touched, XY(1, 0), XY(1, 0)},
        {XY(0, 0), 1, XY(2 + t, 0), 1, conifold::CMeet::Touched, XY(1 + t / 2, 0), XY(1 + t / 2, 0)},
        {XY(0, 0), 3, XY(1, 0), 2, conifold::CMeet::Touched, XY(3, 0), XY(3, 0)},
        {XY(0, 0), 1, XY(2.001, 0), 1, conifold::CMeet::Failed, XY(0, 0), XY(0, 0)},
        {XY(5, 5), 1, XY(5, 5), 1, conifold::CMeet::Failed, XY(5, 5), XY(5, 5)},
        {XY(0, 0), std::numeric_limits<double>::quiet_NaN(), XY(2, 0), 1, conifold::CMeet::Failed, XY(0, 0), XY(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r1);
        XY a(-9, -9), b(-9, -9);
        EXPECT_EQ(conifold::IntersectCircles(c.c1, c.r1, c.c2, c.r2, a, b), c.meet);
        EXPECT_XY_NEAR(a, c.first, 1e-6);
        EXPECT_XY_NEAR(b, c.second, 1e-6);
    }
}
