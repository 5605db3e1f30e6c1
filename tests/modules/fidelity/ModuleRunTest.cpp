// The part-shape modules as the shapes runner loads them: a fresh module for every run, the
// exports each module has, the contour's layer on a real shape, and a pattern that cannot be
// developed.
#include "PatternFixture.h"

class ModuleRunTest : public PatternTest {};

namespace {

const std::vector<double> kTee = {0, 400, 300, 250, 160};
const std::vector<double> kBranchTee = {0, 250, 160, 400, 275, 0, 90};

size_t ContourLines(const CShape& shape)
{
    size_t n = 0;
    for (int layer = 1; layer <= 4; ++layer)
        n += shape.Layer(layer).size();
    return n;
}

} // namespace

TEST_F(ModuleRunTest, EveryRunStartsWithTheDefaults)
{
    for (double divisions : {45.0, 90.0}) {
        SCOPED_TRACE(divisions);
        // An option set in one run does not reach the next: the module is loaded afresh.
        {
            CModuleRun run(QStringLiteral("Conifold"));
            ASSERT_TRUE(run.IsLoaded());
            ASSERT_EQ(run.SetOption(0, 45), 1);
        }
        CModuleRun run(QStringLiteral("Conifold"));
        ASSERT_EQ(run.SetParams(kTee), 1);
        if (divisions != 90) {
            ASSERT_EQ(run.SetOption(0, divisions), 1);
        }
        CShape shape;
        ASSERT_EQ(run.Draw(0, 1, shape, XY()), 1);
        // The zero-length line where the first end opening starts is dropped by the shape.
        EXPECT_EQ(shape.Layer(1).size(), divisions == 90 ? 366u : 190u);
    }
    for (int round = 0; round < 2; ++round) {
        CModuleRun run(QStringLiteral("Branchfold"));
        ASSERT_EQ(run.SetParams(kBranchTee), 1);
        if (round == 0) {
            ASSERT_EQ(run.SetOption(2, 40), 1);
        }
        double w = 0, h = 0;
        ASSERT_EQ(run.GetSize(1, w, h), 1);
        CShape shape;
        ASSERT_EQ(run.Draw(1, 1, shape, XY()), 1);
        EXPECT_EQ(shape.Layer(1).size(), round == 0 ? 8u : 4u);   // two notches of two lines
    }
}

TEST_F(ModuleRunTest, ExportsAndErrorTexts)
{
    CModule conifold;
    ASSERT_TRUE(conifold.Load(QStringLiteral("Conifold")));
    for (const char* entry : {"SetParams", "GetSize", "Draw", "SetOption", "ExitModule"})
        EXPECT_NE(conifold.Resolve(entry), nullptr) << entry;
    // The tee module keeps no error text and needs no start: the host words its failures.
    EXPECT_EQ(conifold.Resolve("InitModule"), nullptr);
    EXPECT_EQ(conifold.Resolve("GetErrString"), nullptr);
    EXPECT_EQ(conifold.Resolve("ResetModule"), nullptr);
    conifold.Unload();

    CModuleRun branchfold(QStringLiteral("Branchfold"));
    ASSERT_EQ(branchfold.SetParams({1, 500, 500, 160, 1000, 500, 0, 0, 60}), 1);
    double w = -1, h = -1;
    EXPECT_EQ(branchfold.GetSize(1, w, h), 0);
    EXPECT_EQ(branchfold.ErrorText(), QStringLiteral("Shape type 1 needs different end diameters: a cone with equal ends has no apex"));
    EXPECT_EQ(branchfold.SetOption(0, 0), 0);
    EXPECT_EQ(branchfold.ErrorText(), QStringLiteral("Option 0 takes 1 to 3600 steps per turn, not 0"));
    // The runner's array holds 29 arguments after the selector's slot.
    EXPECT_EQ(branchfold.SetParams(std::vector<double>(30, 1.0)), 0);
    EXPECT_EQ(branchfold.SetParams(std::vector<double>(29, 1.0)), 1);
}

TEST_F(ModuleRunTest, ContourLayerOnARealShape)
{
    const struct {
        int layer;
        size_t contour, pen, path;
    } cases[] = {{1, 366, 6, 0}, {5, 0, 372, 0}, {6, 0, 6, 366}, {0, 0, 6, 0}, {7, 0, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        CModuleRun run(QStringLiteral("Conifold"));
        ASSERT_EQ(run.SetParams({0, 400, 300, 250, 160, 7, 14, 10, 10, 10}), 1);
        ASSERT_EQ(run.SetOption(1, 1), 1);
        ASSERT_EQ(run.SetOption(2, 50), 1);
        CShape shape;
        ASSERT_EQ(run.Draw(0, c.layer, shape, XY()), 1);
        if (c.layer == 1) {
            EXPECT_GT(ContourLines(shape), c.contour);   // allowances and notches add lines
        } else {
            EXPECT_EQ(ContourLines(shape), c.contour);
        }
        EXPECT_EQ(shape.Layer(5).size(), c.pen);
        EXPECT_EQ(shape.Layer(6).size(), c.path);
    }
}

TEST_F(ModuleRunTest, PatternThatCannotBeDevelopedAddsNothing)
{
    CModuleRun run(QStringLiteral("Conifold"));
    ASSERT_EQ(run.SetParams({2, 0.2, 0.01, 2, 0.2, 0.2}), 1);
    ASSERT_EQ(run.SetOption(1, 1), 1);
    CShape shape;
    EXPECT_EQ(run.Draw(0, 1, shape, XY()), 0);
    // Conifold keeps no text: the runner words the failure.
    EXPECT_EQ(run.ErrorText(), QStringLiteral("Draw failed for part 0 in Conifold"));
    for (int layer = 0; layer < CShape::LayerCount; ++layer)
        EXPECT_TRUE(shape.Layer(layer).empty()) << layer;

    CModuleRun wide(QStringLiteral("Branchfold"));
    ASSERT_EQ(wide.SetParams({0, 200, 300, 400, 300, 0, 90}), 1);
    double w = -1, h = -1;
    EXPECT_EQ(wide.GetSize(0, w, h), 0);
    EXPECT_EQ(w, -1);
    EXPECT_TRUE(wide.ErrorText().startsWith(QStringLiteral("Piece 0 of shape type 0 has no real value at ")));
    EXPECT_EQ(wide.Draw(0, 1, shape, XY()), 0);
    EXPECT_TRUE(shape.Layer(1).empty());
}
