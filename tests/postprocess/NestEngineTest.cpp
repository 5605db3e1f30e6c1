// Our nesting engine through its call protocol: placements checked against the parts' true
// outlines with Clipper (inside the usable area, apart by twice the clearance), stock order and
// amounts, turns, corners, identical plates, the plate limit, stop, trials and determinism.
#include "geometry/RectNester.h"
#include "modules/postprocess/nest/TrueShapeEngine.h"
#include "support/NestDriver.h"
#include <gtest/gtest.h>
#include <cmath>
#include <map>

using namespace knest;

namespace {

constexpr double Pi = 3.14159265358979323846;

// The margins, starting corner and filling direction keep the defaults of KNestSheet, so a test
// that depends on them sets them on the returned sheet.
KNestSheet Sheet(const std::string& name, double length, double width, int amount = 10)
{
    KNestSheet s;
    s.name = name;
    s.length = length;
    s.width = width;
    s.amount = amount;
    return s;
}

// The outline starts at the origin and runs in positive x and y. For an unturned part the placed x
// and y are therefore its lower left corner, and several tests read them as such. A step of 0
// allows no turn.
KNestPart Rect(const std::string& id, double l, double w, int quantity = 1, double step = 0)
{
    KNestPart p = KNestPart::Polygon(id, {{0, 0}, {l, 0}, {l, w}, {0, w}});
    p.quantity = quantity;
    p.stepAngle = step;
    return p;
}

// The engine through the driver; onProgress sees every progress kind (and may stop).
KNestRun Nest(const std::vector<KNestPart>& parts, const std::vector<KNestSheet>& sheets,
              const KNestSettings& settings = KNestSettings(),
              std::function<void(INestEngine&, int)> onProgress = nullptr)
{
    // Each call builds its own engine and driver, so two runs share no engine state. The tests
    // that compare two runs with SamePlacements rest on this.
    CNestEngine engine;
    CNestDriver driver(engine);
    driver.m_OnProgress = std::move(onProgress);
    return driver.Run(parts, sheets, settings);
}

// The placed part's true outline on the plate, grown by the clearance (round joins).
ClipperLib::Path Placed(const KNestPart& part, const KNestPlaced& placed, double clearance)
{
    // Outline points are integers in thousandths of a length unit, which is why lengths, offsets
    // and the clearance are multiplied by 1000 below. A part marked rectangular is checked as its
    // full length x width instead, anchored at the smallest x and y of its outline and built
    // before the turn, so that it turns and moves with the part.
    ClipperLib::Path outline = part.Outline();
    if (part.rectangular) {
        ClipperLib::cInt x = outline.empty() ? 0 : outline[0].X, y = outline.empty() ? 0 : outline[0].Y;
        for (const auto& p : outline) {
            x = std::min(x, p.X);
            y = std::min(y, p.Y);
        }
        const auto l = ClipperLib::cInt(std::llround(part.length * 1000)), w = ClipperLib::cInt(std::llround(part.width * 1000));
        outline = {{x, y}, {x + l, y}, {x + l, y + w}, {x, y + w}};
    }
    // The turn is counterclockwise about the part's own origin and comes before the shift. With a
    // rotation of 90 the point (900000, 0) goes to (0, 900000), and then placed.x and placed.y are
    // added. Shifting first would swing the offset round as well.
    const double c = std::cos(placed.rotation * Pi / 180), s = std::sin(placed.rotation * Pi / 180);
    ClipperLib::Path out;
    for (const auto& p : outline)
        out.emplace_back(ClipperLib::cInt(std::llround(p.X * c - p.Y * s + placed.x * 1000)),
                         ClipperLib::cInt(std::llround(p.X * s + p.Y * c + placed.y * 1000)));
    if (clearance <= 0)
        return out;
    ClipperLib::ClipperOffset offset;
    // The tolerance is in the same integer units, so flattening a round join costs at most about
    // 0.001 of a length unit. That stays within the one unit of slack CheckRun allows at the
    // edges.
    offset.ArcTolerance = 1;
    offset.AddPath(out, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths grown;
    // If the offset yields no path, the ungrown outline is returned, so callers get a polygon to
    // check either way.
    offset.Execute(grown, clearance * 1000);
    return grown.empty() ? out : grown.front();
}

// Every property a nesting result must have, whatever the parts.
void CheckRun(const KNestRun& run, const std::vector<KNestPart>& parts, const std::vector<KNestSheet>& sheets,
              double clearance)
{
    // A failed ASSERT leaves only this function, and the calling test goes on. Tests that index
    // run.layouts afterwards therefore need their own size check first.
    ASSERT_EQ(run.result, 1);
    // The map holds pointers into parts, which outlives it. An id in the result that was never
    // passed in makes byId.at throw below, and that fails the test too.
    std::map<std::string, const KNestPart*> byId;
    for (const KNestPart& p : parts)
        byId[p.id] = &p;
    std::map<std::string, int> placedCount, usedStock;
    int plates = 0;
    for (const KNestLayout& layout : run.layouts) {
        SCOPED_TRACE("layout " + std::to_string(layout.layout));
        // One layout stands for several plates when identical is above 1, so plates, stock and
        // parts are all counted times identical. A layout with 2 placements and identical 3 counts
        // as 3 plates and 6 parts.
        plates += layout.identical;
        usedStock[layout.name] += layout.identical;
        EXPECT_LE(layout.placements, 255);
        EXPECT_EQ(layout.placements, int(layout.placed.size()));
        const KNestSheet* sheet = nullptr;
        // Stock is matched by name alone, and the last match wins, so the sheets given to one run
        // need distinct names.
        for (const KNestSheet& s : sheets)
            if (s.name == layout.name)
                sheet = &s;
        ASSERT_NE(sheet, nullptr);
        std::vector<ClipperLib::Path> grown;
        for (const KNestPlaced& p : layout.placed) {
            placedCount[p.id] += layout.identical;
            grown.push_back(Placed(*byId.at(p.id), p, clearance));
            // The outline is already grown by the clearance, so keeping it within the limits keeps
            // the part itself that far off them. The lower limits are the left and bottom margins,
            // the upper ones the full length and width. One unit of slack absorbs the rounding to
            // integers.
            for (const auto& v : grown.back()) {
                EXPECT_GE(v.X, std::llround(sheet->left * 1000) - 1) << p.id;
                EXPECT_GE(v.Y, std::llround(sheet->bottom * 1000) - 1) << p.id;
                EXPECT_LE(v.X, std::llround(sheet->length * 1000) + 1) << p.id;
                EXPECT_LE(v.Y, std::llround(sheet->width * 1000) + 1) << p.id;
            }
        }
        // Both outlines carry the clearance, so grown shapes that merely touch mean parts twice
        // the clearance apart: with a clearance of 5 the gap is 10. Touching edges enclose no area
        // and pass. Clipper signs an area by its orientation, hence fabs, without which pieces
        // could cancel out.
        for (size_t i = 0; i < grown.size(); ++i)
            for (size_t j = i + 1; j < grown.size(); ++j) {
                ClipperLib::Clipper clipper;
                clipper.AddPath(grown[i], ClipperLib::ptSubject, true);
                clipper.AddPath(grown[j], ClipperLib::ptClip, true);
                ClipperLib::Paths overlap;
                clipper.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
                double area = 0;
                for (const auto& o : overlap)
                    area += std::fabs(ClipperLib::Area(o));
                EXPECT_LT(area, 1.0) << layout.placed[i].id << " and " << layout.placed[j].id << " overlap";
            }
    }
    EXPECT_EQ(run.orderPlates, plates);
    // Looking up a stock that was never used adds it with a count of 0, so unused sheets pass. The
    // lookup in placedCount below does the same for parts that were never placed.
    for (const KNestSheet& s : sheets)
        EXPECT_LE(usedStock[s.name], s.amount) << s.name;
    // The engine has to report one count per part, in the order the parts were added, including
    // parts with nothing nested. Tests rely on this when they read run.nested by index.
    ASSERT_EQ(run.nested.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(run.nested[i].first, parts[i].id);
        EXPECT_EQ(run.nested[i].second, placedCount[parts[i].id]) << parts[i].id;
        EXPECT_LE(run.nested[i].second, parts[i].quantity);
    }
}


} // namespace

TEST(NestEngine, StepAngleGivesTheTurns)
{
    struct KCase {
        double step;
        std::vector<double> turns;
    };
    // Turns are the multiples of the step below 360, so 100 ends at 300 because 400 would pass the
    // full circle. A step that is zero, negative or at least 360 leaves only the unturned
    // position.
    const KCase cases[] = {
        {0, {0}}, {-90, {0}}, {90, {0, 90, 180, 270}}, {180, {0, 180}}, {100, {0, 100, 200, 300}},
        {360, {0}}, {400, {0}}, {120, {0, 120, 240}},
    };
    for (const KCase& c : cases)
        EXPECT_EQ(CNestEngine::Turns(c.step), c.turns) << c.step;
    EXPECT_EQ(CNestEngine::Turns(45).size(), 8u);
    EXPECT_EQ(CNestEngine::Turns(22.5).size(), 16u);
    EXPECT_EQ(CNestEngine::Turns(7).size(), 36u);   // a step below 10 counts as 10
    EXPECT_EQ(CNestEngine::Turns(10).size(), 36u);
}

TEST(NestEngine, TwoTrianglesShareAPlateThatRectanglesCannot)
{
    // Turned by 180, the second triangle faces the first along the long side. Off the edges by
    // 1.5, the pair has 997 x 497 to lie in, which is 17 more than the triangle in each direction.
    // That is ample for the gap of 3 between the slanted sides.
    KNestPart triangle = KNestPart::Polygon("7", {{0, 0}, {980, 0}, {0, 480}});
    triangle.quantity = 2;
    triangle.stepAngle = 180;
    KNestSettings settings;
    settings.clearance = 1.5;
    const std::vector<KNestSheet> sheets = {Sheet("1000x500", 1000, 500, 2)};
    const KNestRun run = Nest({triangle}, sheets, settings);
    CheckRun(run, {triangle}, sheets, 1.5);
    ASSERT_EQ(run.layouts.size(), 1u);
    EXPECT_EQ(run.Plates(), 1);
    EXPECT_EQ(run.layouts[0].placements, 2);
    // Which of the two is placed first doesn't matter here, so the turns are sorted before they
    // are compared.
    std::vector<double> turns = {run.layouts[0].placed[0].rotation, run.layouts[0].placed[1].rotation};
    std::sort(turns.begin(), turns.end());
    EXPECT_EQ(turns, (std::vector<double>{0, 180}));

    // The bounding boxes need a plate each.
    CNestingSettings rect;
    rect.m_nLeftMargin = rect.m_nBottomMargin = 0;
    rect.m_nGap = 30;
    CRectNester nester(1, 1.0, rect);
    // Two boxes of 980 x 480 would need a length of 1960 or a width of 960, and the sheet offers
    // neither, so the second box opens a second plate.
    nester.AddStock(1000, 500, 2);
    nester.AddPart(980, 480, 7);
    nester.AddPart(980, 480, 7);
    nester.Nest();
    EXPECT_EQ(nester.GetPlateCount(), 2);
}

TEST(NestEngine, PropertiesHoldOnSeededPartSets)
{
    // The settings derive from the seed, so a failing seed can be repeated by itself. Seed 7, for
    // example, gives a clearance of 1.25, two small sheets, margins of 30 left and 20 at the
    // bottom, corner 4 and direction X.
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<KNestPart> parts = MixedParts(seed, 6);
        KNestSettings settings;
        settings.clearance = (seed % 3) * 1.25;   // 0, 1.25, 2.5
        KNestSheet small = Sheet("800x500", 800, 500, 1 + int(seed % 2));
        KNestSheet large = Sheet("1200x600", 1200, 600, 2);
        small.left = large.left = (seed % 4) * 10.0;
        small.bottom = large.bottom = (seed % 5) * 10.0;
        small.corner = large.corner = 1 + int(seed % 4);
        small.direction = large.direction = seed % 2 ? 'X' : 'Y';
        const std::vector<KNestSheet> sheets = {large, small};
        const KNestRun run = Nest(parts, sheets, settings);
        CheckRun(run, parts, sheets, settings.clearance);
        // The text after << is evaluated only when the check fails, and then errors has a first
        // entry to print.
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    }
}

TEST(NestEngine, SameCallsGiveTheSamePlacements)
{
    const std::vector<KNestPart> parts = MixedParts(4711, 12);
    const std::vector<KNestSheet> sheets = {Sheet("1500x1000", 1500, 1000, 5)};
    KNestSettings settings;
    settings.clearance = 1.0;
    const KNestRun a = Nest(parts, sheets, settings);
    const KNestRun b = Nest(parts, sheets, settings);
    CheckRun(a, parts, sheets, 1.0);
    // Two empty results would also count as equal, so the run must have produced at least one
    // layout.
    EXPECT_GT(a.layouts.size(), 0u);
    EXPECT_TRUE(SamePlacements(a, b));
}

TEST(NestEngine, PartThatFitsNoStockStaysUnnested)
{
    // Part 1 is too long at 1200 for the length of 1000 and, when turned, for the width of 500. It
    // must not keep part 2 from nesting, and both pieces of part 2 go on one plate.
    const std::vector<KNestPart> parts = {Rect("1", 1200, 100, 1, 90), Rect("2", 300, 200, 2)};
    const std::vector<KNestSheet> sheets = {Sheet("1000x500", 1000, 500, 5)};
    const KNestRun run = Nest(parts, sheets);
    CheckRun(run, parts, sheets, 0);
    EXPECT_EQ(run.nested[0], std::make_pair(std::string("1"), 0));
    EXPECT_EQ(run.nested[1], std::make_pair(std::string("2"), 2));
    EXPECT_EQ(run.Plates(), 1);

    // No stock at all: nothing nests, and that is no failure.
    const KNestRun none = Nest(parts, {});
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(none.orderPlates, 0);
    EXPECT_EQ(none.nested[1].second, 0);
}

TEST(NestEngine, NewPlatesComeFromTheFirstStockThatFits)
{
    struct KCase {
        const char* name;
        std::vector<KNestPart> parts;
        std::vector<KNestSheet> sheets;
        std::vector<std::string> plates;   // stock of each plate, in order
        int nested;
    };
    // In the first case A holds one square, since two would need 800 of its 500, and B takes the
    // other two side by side within its 1000. In the third case five squares are wanted, but the
    // two plates in stock hold one each, so three stay out and the run still succeeds.
    const KCase cases[] = {
        {"the first size while it lasts", {Rect("1", 400, 400, 3)},
         {Sheet("A", 500, 500, 1), Sheet("B", 1000, 450, 5)}, {"A", "B"}, 3},
        {"a part too large for the first size", {Rect("1", 600, 300, 1)},
         {Sheet("A", 500, 500, 3), Sheet("B", 1000, 450, 5)}, {"B"}, 1},
        {"amounts are never exceeded", {Rect("1", 400, 400, 5)},
         {Sheet("A", 500, 500, 1), Sheet("B", 500, 500, 1)}, {"A", "B"}, 2},
        {"an amount of 0 offers nothing", {Rect("1", 400, 400, 1)},
         {Sheet("A", 500, 500, 0), Sheet("B", 500, 500, 1)}, {"B"}, 1},
    };
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KNestRun run = Nest(c.parts, c.sheets);
        CheckRun(run, c.parts, c.sheets, 0);
        std::vector<std::string> plates;
        // Identical plates are folded into one layout, so the stock name is repeated for each of
        // them to get one entry per plate.
        for (const KNestLayout& l : run.layouts)
            for (int i = 0; i < l.identical; ++i)
                plates.push_back(l.name);
        EXPECT_EQ(plates, c.plates);
        EXPECT_EQ(run.nested[0].second, c.nested);
    }
}

TEST(NestEngine, TurnsFollowTheStepAngle)
{
    const std::vector<KNestSheet> tall = {Sheet("200x1000", 200, 1000, 1)};
    // A strip that fits only when turned.
    const KNestRun turned = Nest({Rect("1", 900, 100, 1, 90)}, tall);
    ASSERT_EQ(turned.layouts.size(), 1u);
    const double r = turned.layouts[0].placed[0].rotation;
    // At 90 and 270 the strip covers the same upright rectangle, so either turn is right.
    // Unturned, its 900 would exceed the sheet's length of 200.
    EXPECT_TRUE(r == 90 || r == 270) << r;
    CheckRun(turned, {Rect("1", 900, 100, 1, 90)}, tall, 0);
    // Step angle 0 never turns: the strip stays out, and parts that fit are placed unturned.
    const KNestRun unturned = Nest({Rect("1", 900, 100, 1, 0), Rect("2", 150, 120, 6, 0)}, tall);
    EXPECT_EQ(unturned.nested[0].second, 0);
    // Two pieces side by side would need 300 of the 200, so the six stand in one column, 6 x 120 =
    // 720 of the 1000 available.
    EXPECT_EQ(unturned.nested[1].second, 6);
    for (const KNestLayout& l : unturned.layouts)
        for (const KNestPlaced& p : l.placed)
            EXPECT_EQ(p.rotation, 0);
}

TEST(NestEngine, ClearanceKeepsPartsApartAndOffTheEdges)
{
    KNestSettings settings;
    settings.clearance = 5;
    KNestSheet sheet = Sheet("500x300", 500, 300, 3);
    sheet.left = 20;
    sheet.bottom = 30;
    const std::vector<KNestPart> parts = {Rect("1", 100, 100, 6)};
    const KNestRun run = Nest(parts, {sheet}, settings);
    CheckRun(run, parts, {sheet}, 5);
    ASSERT_FALSE(run.layouts.empty());
    EXPECT_DOUBLE_EQ(run.layouts[0].halfClearance, 2.5);
    // Corner 1: the first piece sits at the usable area's lower left, the clearance in between.
    double minX = 1e9, minY = 1e9;
    for (const KNestPlaced& p : run.layouts[0].placed) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    // The expected values are margin plus clearance: 20 + 5 = 25 and 30 + 5 = 35.
    EXPECT_NEAR(minX, 25, 0.2);
    EXPECT_NEAR(minY, 35, 0.2);
}

TEST(NestEngine, StartingCornerAndDirection)
{
    struct KCase {
        int corner;
        char direction;
        bool right, top;
    };
    // Corners run from lower left (1) over upper left (2) and upper right (3) to lower right (4).
    // The last case also shows that a lower case direction is accepted.
    const KCase cases[] = {{1, 'X', false, false}, {2, 'X', false, true}, {3, 'Y', true, true}, {4, 'y', true, false}};
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.corner);
        KNestSheet sheet = Sheet("1000x600", 1000, 600, 1);
        sheet.corner = c.corner;
        sheet.direction = c.direction;
        const std::vector<KNestPart> parts = {Rect("1", 200, 100, 4)};
        const KNestRun run = Nest(parts, {sheet});
        CheckRun(run, parts, {sheet}, 0);
        ASSERT_EQ(run.layouts.size(), 1u);
        double minX = 1e9, minY = 1e9, maxX = 0, maxY = 0;
        for (const KNestPlaced& p : run.layouts[0].placed) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            // The pieces are unturned, so adding 200 and 100 to the placed point gives their right
            // and upper edges.
            maxX = std::max(maxX, p.x + 200);
            maxY = std::max(maxY, p.y + 100);
        }
        EXPECT_NEAR(c.right ? 1000 - maxX : minX, 0, 0.2);
        EXPECT_NEAR(c.top ? 600 - maxY : minY, 0, 0.2);
        // Four pieces fill the width first (X) or the length first (Y).
        const bool alongY = c.direction == 'Y' || c.direction == 'y';
        // With X the four pieces stack up to 4 x 100 = 400 of the 600 and stay one piece, 200,
        // wide. With Y they form a row of 4 x 200 = 800 of the 1000 and stay 100 high.
        EXPECT_NEAR(alongY ? maxY - minY : maxX - minX, alongY ? 100 : 200, 0.2);
    }
}

TEST(NestEngine, IdenticalPlatesFormOneLayout)
{
    // Two squares take 900 of the length of 1000 and a second row has no room, so six squares make
    // three plates with two on each.
    const std::vector<KNestPart> parts = {Rect("1", 450, 450, 6)};
    const std::vector<KNestSheet> sheets = {Sheet("1000x500", 1000, 500, 10)};
    const KNestRun run = Nest(parts, sheets);
    CheckRun(run, parts, sheets, 0);
    ASSERT_EQ(run.layouts.size(), 1u);
    EXPECT_EQ(run.layouts[0].identical, 3);
    EXPECT_EQ(run.layouts[0].placements, 2);
    EXPECT_EQ(run.orderPlates, 3);
    // Each closed plate was reported on its own while nesting ran.
    EXPECT_EQ(run.closed.size(), 3u);
}

TEST(NestEngine, APlateHoldsAtMost255Placements)
{
    // By area the sheet could hold 40 x 40 = 1600 squares, so only the limit on placements can
    // open the second plate. The remaining 300 - 255 = 45 go there, and the differing counts keep
    // the plates in separate layouts.
    KNestPart square = Rect("1", 10, 10, 300);
    square.rectangular = true;
    square.length = square.width = 10;
    const std::vector<KNestSheet> sheets = {Sheet("400x400", 400, 400, 3)};
    const KNestRun run = Nest({square}, sheets);
    CheckRun(run, {square}, sheets, 0);
    ASSERT_EQ(run.layouts.size(), 2u);
    EXPECT_EQ(run.layouts[0].placements, 255);
    EXPECT_EQ(run.layouts[1].placements, 45);
}

TEST(NestEngine, StopEndsNestingBeforeTheNextPlacement)
{
    const std::vector<KNestPart> parts = {Rect("1", 100, 100, 10)};
    const std::vector<KNestSheet> sheets = {Sheet("1000x1000", 1000, 1000, 1)};
    int polls = 0;
    // The poll comes before each attempt, so the stop at the third poll leaves two pieces placed.
    // The kind is tested first, so other progress calls don't advance the counter. The plate still
    // open at the stop is reported and counted like a finished one.
    const KNestRun run = Nest(parts, sheets, KNestSettings(), [&polls](INestEngine& e, int kind) {
        if (kind == NEST_PROGRESS_POLL && ++polls == 3)
            e.NSetStopNesting(1);
    });
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(run.layouts.size(), 1u);
    EXPECT_EQ(run.layouts[0].placements, 2);   // the third attempt never ran
    EXPECT_EQ(run.nested[0].second, 2);
    EXPECT_EQ(run.orderPlates, 1);
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), NEST_PROGRESS_POLL), 3);
}

TEST(NestEngine, ProgressKinds)
{
    const std::vector<KNestPart> parts = {Rect("1", 400, 400, 3)};
    const std::vector<KNestSheet> sheets = {Sheet("1000x500", 1000, 500, 5)};
    const KNestRun run = Nest(parts, sheets);
    // One trial: its start, then before every attempt 0 and 19, a 1 per closed plate.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), NEST_PROGRESS_TRIAL_START);
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), NEST_PROGRESS_TRIAL_START), 1);
    // Each sheet holds two of the 400 squares, so three squares close two plates.
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), NEST_PROGRESS_SHEET), 2);
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), NEST_PROGRESS_TRIAL_END), 0);
    for (size_t i = 0; i < run.progress.size(); ++i) {
        if (run.progress[i] == NEST_PROGRESS_POLL) {
            // The index i - 1 stays in range as long as the first entry is the trial start checked
            // above.
            EXPECT_EQ(run.progress[i - 1], NEST_PROGRESS_IDLE);
        }
    }
    // The plate reported while it closed is the one reported at the end.
    ASSERT_EQ(run.closed.size(), 2u);
    EXPECT_EQ(run.closed[0].placements, 2);
    EXPECT_EQ(run.closed[0].name, "1000x500");
}

TEST(NestEngine, OptimizerTrials)
{
    const std::vector<KNestPart> parts = MixedParts(99, 8);
    const std::vector<KNestSheet> sheets = {Sheet("1200x800", 1200, 800, 10)};
    KNestSettings settings;
    settings.clearance = 1;
    // This run without the optimizer is the baseline: the best of the trials may not need more
    // plates than it does.
    const KNestRun single = Nest(parts, sheets, settings);
    settings.optimizer = true;
    settings.maxTrials = 4;
    const KNestRun a = Nest(parts, sheets, settings);
    const KNestRun b = Nest(parts, sheets, settings);
    CheckRun(a, parts, sheets, 1);
    EXPECT_TRUE(SamePlacements(a, b));
    EXPECT_EQ(std::count(a.progress.begin(), a.progress.end(), NEST_PROGRESS_TRIAL_START), 4);
    EXPECT_EQ(std::count(a.progress.begin(), a.progress.end(), NEST_PROGRESS_TRIAL_END), 4);
    EXPECT_EQ(a.progress.back(), NEST_PROGRESS_TRIALS_DONE);
    EXPECT_EQ(a.breakCause, NEST_BREAK_ALL_TRIALS);
    EXPECT_EQ(a.trials, 4);
    EXPECT_GE(a.improvement, 0);
    EXPECT_LE(a.Plates(), single.Plates());

    // A stop during the third trial reports the best finished trial.
    int trials = 0;
    const KNestRun stopped = Nest(parts, sheets, settings, [&trials](INestEngine& e, int kind) {
        if (kind == NEST_PROGRESS_TRIAL_START && ++trials == 3)
            e.NSetStopNesting(1);
    });
    EXPECT_EQ(stopped.result, 1);
    EXPECT_EQ(stopped.breakCause, NEST_BREAK_STOPPED);
    CheckRun(stopped, parts, sheets, 1);
    int nested = 0;
    for (const auto& n : stopped.nested)
        nested += n.second;
    EXPECT_GT(nested, 0);

    // A target improvement of 0 ends nothing early; a time limit ends the trials.
    settings.maxTrials = 100000;
    settings.maxTime = 1;
    // The optimizer is still switched on from above. The limit of 100000 trials is set so high
    // that the time runs out first, which the cause and the count of trial starts both confirm.
    const KNestRun timed = Nest(parts, sheets, settings);
    EXPECT_EQ(timed.breakCause, NEST_BREAK_TIME);
    EXPECT_LT(std::count(timed.progress.begin(), timed.progress.end(), NEST_PROGRESS_TRIAL_START), 100000);
}

TEST(NestEngine, OpenContourIsNestedAsItsHullWithAWarning)
{
    KNestPart open;
    open.id = "12";
    // The three lines form a U that is open at the top. Its convex hull joins (100, 100) to (0,
    // 100), so the part nests as a 100 x 100 square.
    open.contours.push_back({KNestItem::Line(0, 100, 0, 0), KNestItem::Line(0, 0, 100, 0), KNestItem::Line(100, 0, 100, 100)});
    const std::vector<KNestSheet> sheets = {Sheet("500x500", 500, 500, 1)};
    const KNestRun run = Nest({open, Rect("13", 50, 50)}, sheets);
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "1 1: Part 12 has no closed contour; it is nested as its convex hull.");
    EXPECT_EQ(run.nested[0].second, 1);
    EXPECT_EQ(run.nested[1].second, 1);
}

TEST(NestEngine, PartWithoutGeometryIsRefused)
{
    KNestPart missing;
    missing.id = "99";   // the geometry callback describes nothing for it
    const KNestRun run = Nest({Rect("1", 50, 50), missing}, {Sheet("500x500", 500, 500, 1)});
    // Unlike the open contour, which gives a message of type 1 and a result of 1, this fails the
    // whole run: part 1 isn't nested either. The plate count is then -1, while a run without any
    // stock reports 0.
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "2 2: Part 99 has no geometry.");
    EXPECT_TRUE(run.layouts.empty());
    EXPECT_EQ(run.orderPlates, -1);
}

// The same two triangles fit on one plate when their true outlines are nested. As full rectangles
// they would need a width of 960 on a sheet of 500, so each takes its own plate.
TEST(NestEngine, RectangularPartsNestAsTheirRectangle)
{
    // A triangle marked rectangular takes its whole length x width.
    KNestPart triangle = KNestPart::Polygon("5", {{0, 0}, {980, 0}, {0, 480}});
    triangle.quantity = 2;
    triangle.stepAngle = 180;
    triangle.rectangular = true;
    triangle.length = 980;
    triangle.width = 480;
    const std::vector<KNestSheet> sheets = {Sheet("1000x500", 1000, 500, 2)};
    const KNestRun run = Nest({triangle}, sheets);
    CheckRun(run, {triangle}, sheets, 0);
    EXPECT_EQ(run.Plates(), 2);
}

TEST(NestEngine, CallsOutOfOrderAndBadValuesAreRefused)
{
    std::vector<std::string> errors;
    // The callback is passed as a lambda without captures, and such a lambda can still reach a
    // static variable. The vector it points to is declared before the engine and so outlives it.
    static std::vector<std::string>* s_pErrors;
    s_pErrors = &errors;
    auto onError = [](int number, int type, int, const char* text) {
        s_pErrors->push_back(std::to_string(number) + " " + std::to_string(type) + ": " + text);
        return 1;
    };
    CNestEngine e;
    EXPECT_EQ(e.NOpenNestLib("/no/such/folder", 1, onError), 0);
    EXPECT_EQ(e.NOpenNestLib(".", 1, onError), 1);
    // The identical call succeeds further down once a part list is open, so here it is refused for
    // its place in the order and not for its values.
    EXPECT_EQ(e.NAddPartInfo("1", 1, 1, 0, 10, 10, 0, 78, 5, 1, 0, 0), 0);   // no part list open
    EXPECT_EQ(e.NNestOrder(), 0);
    EXPECT_EQ(e.NDwgAddLine(0, 0, 1, 1), 0);                                 // outside a geometry callback
    EXPECT_EQ(e.NSetMaxTrials(3), 0);                                        // optimizer not open
    EXPECT_EQ(e.NStartSetParams(), 1);
    EXPECT_EQ(e.NSetResolution(0), 0);
    EXPECT_EQ(e.NSetClearance(-1), 0);
    // Comparisons with NaN are false, so a plain test for values below zero would let it through.
    EXPECT_EQ(e.NSetClearance(std::nan("")), 0);
    EXPECT_EQ(e.NSetCutterDiameter(2), 1);                                   // accepted, no effect
    EXPECT_EQ(e.NEndSetParam(), 1);
    EXPECT_EQ(e.NStartNewPartList(), 1);
    EXPECT_EQ(e.NAddPartInfo("1", 1, 1, 0, 10, 10, 0, 78, 5, 1, 0, 0), 1);
    EXPECT_EQ(e.NAddPartInfo("1", 1, 1, 0, 10, 10, 0, 78, 5, 1, 0, 0), 0);   // twice
    EXPECT_EQ(e.NAddPartInfo("", 1, 1, 0, 10, 10, 0, 78, 5, 1, 0, 0), 0);
    EXPECT_EQ(e.NAddPartInfo("2", -1, 1, 0, 10, 10, 0, 78, 5, 1, 0, 0), 0);
    EXPECT_EQ(e.NAddPartInfo("3", 1, 1, 1, 0, 10, 0, 78, 5, 1, 0, 0), 0);    // rectangular without length
    EXPECT_EQ(e.NEndNewPartList(), 1);
    EXPECT_EQ(e.NStartNestOrder(), 1);
    EXPECT_EQ(e.NAddSheetInfo("S", 1, 1, 1, 100, 100, 1, 0, 0, 100, 100, 1, 'X', 78, 0, 0, 0, 0), 1);
    // This call and the three after it each change one argument of the accepted call above: 1 to
    // 5, 'X' to 'Z', the second from 1 to -1, and the fifth from 100 to 0.
    EXPECT_EQ(e.NAddSheetInfo("S", 1, 1, 1, 100, 100, 1, 0, 0, 100, 100, 5, 'X', 78, 0, 0, 0, 0), 0);
    EXPECT_EQ(e.NAddSheetInfo("S", 1, 1, 1, 100, 100, 1, 0, 0, 100, 100, 1, 'Z', 78, 0, 0, 0, 0), 0);
    EXPECT_EQ(e.NAddSheetInfo("S", -1, 1, 1, 100, 100, 1, 0, 0, 100, 100, 1, 'X', 78, 0, 0, 0, 0), 0);
    EXPECT_EQ(e.NAddSheetInfo("S", 1, 1, 1, 0, 100, 1, 0, 0, 100, 100, 1, 'X', 78, 0, 0, 0, 0), 0);
    EXPECT_EQ(e.NSetPreferLocalAreaToCollarWidth("S", 1), 1);
    // No sheet named T was added, so the name is refused, while S is known from the accepted call.
    EXPECT_EQ(e.NSetPreferLocalAreaToCollarWidth("T", 1), 0);
    EXPECT_EQ(e.NCloseNestLib(), 1);
    EXPECT_EQ(e.NCloseNestLib(), 0);
    ASSERT_GE(errors.size(), 10u);
    // Messages arrive in call order. The refused open reports through the callback it was given,
    // although the library isn't open yet.
    EXPECT_EQ(errors[0], "11 2: NOpenNestLib: the working folder /no/such/folder does not exist.");
    EXPECT_EQ(errors[1], "10 2: NAddPartInfo is out of order.");
    // Each message starts with a two-digit number, so characters 2 and 3 hold the space and the
    // type. Every refusal here has type 2, the type that the part without geometry also gets.
    for (const std::string& text : errors)
        EXPECT_EQ(text.substr(2, 2), " 2") << text;
}
