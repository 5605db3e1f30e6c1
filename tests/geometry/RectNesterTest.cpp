// The rectangle nester: the single-part case, acceptance and limits, invariants on seeded
// sets, and identical plates against the literal version.
#include "LiteralNester.h"
#include "common/TestEnv.h"
#include "geometry/RectNester.h"
#include "platform/Settings.h"
#include <QRect>
#include <gtest/gtest.h>
#include <random>

namespace {

// Drives a rectangle nester through its public calls and compares the resulting plates with worked
// numbers, geometric rules and a slower reference nester. The tests add stock first, because a
// part is accepted or refused against the stock sizes given so far, then add parts, run Nest and
// read the plates back. Seeded random sets feed the two broad tests, and one helper turns a
// nester's plates into plain structures for them. The last test covers how profile values become
// the margins, gap and modes that the other tests set directly or leave at their defaults.
struct KSize {
    int length, width;
};

// Raw mt19937 output, so the sets are the same on every platform (the benchmark uses seed 20240611).
std::vector<KSize> Rectangles(unsigned seed, int count, int minL = 100, int maxL = 1200, int minW = 50, int maxW = 600)
{
    // A standard distribution class may map the same engine output differently in each library, so
    // the range is taken by plain modulo.
    std::mt19937 random(seed);
    std::vector<KSize> out;
    for (int i = 0; i < count; ++i) {
        // Both limits are inclusive: 100 to 1200 gives 1101 possible lengths. Length is drawn
        // before width, so changing the order or adding a draw changes the whole set for a seed.
        const int l = minL + int(random() % unsigned(maxL - minL + 1));
        const int w = minW + int(random() % unsigned(maxW - minW + 1));
        out.push_back({l, w});
    }
    return out;
}

// Holds one plate as read from the nester. Placements use the literal nester's own type so that
// both results can be compared with a single ==. A usedLength of 0 means no used extent is given,
// and the full plate size then counts.
struct KPlateOut {
    int count, length, width, usedLength, usedWidth;
    float utilization;
    std::vector<CLiteralNester::KPlacement> placements;
};

// Copies all plates through the index-based getters, checking that the two sources of the
// placement count agree. The checks are EXPECT because ASSERT needs a function returning void.
std::vector<KPlateOut> Plates(const CRectNester& n)
{
    std::vector<KPlateOut> out;
    for (int p = 0; p < n.GetPlateCount(); ++p) {
        KPlateOut o;
        EXPECT_TRUE(n.GetPlate(p, o.count, o.length, o.width, o.usedLength, o.usedWidth, o.utilization));
        EXPECT_EQ(n.GetPlacementCount(p), o.count);
        for (int i = 0; i < o.count; ++i) {
            CLiteralNester::KPlacement pl;
            EXPECT_TRUE(n.GetPlacement(p, i, pl.x, pl.y, pl.part, pl.rotated));
            o.placements.push_back(pl);
        }
        out.push_back(o);
    }
    return out;
}

// Built directly instead of with Read(), so these tests don't take their settings from the
// profile.
CNestingSettings Defaults()
{
    return CNestingSettings();
}

} // namespace

TEST(RectNester, SinglePart)
{
    CRectNester n(1, 1.0, Defaults());
    n.AddStock(3000, 1500, 1);
    ASSERT_TRUE(n.AddPart(1000, 500, 7));
    int length = 0, width = 0, number = 0;
    n.GetPart(0, length, width, number);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(number, 7);
    int calls = 0;
    // The callback receives the number of placements on the plate just filled; returning 0 lets
    // nesting go on.
    EXPECT_EQ(n.Nest([&](int placements) { ++calls; EXPECT_EQ(placements, 1); return 0; }), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(n.GetPlateCount(), 1);
    int count, l, w, ul, uw;
    float u;
    ASSERT_TRUE(n.GetPlate(0, count, l, w, ul, uw, u));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(l, 3000);
    EXPECT_EQ(w, 1500);
    // Margin 20 plus the part with half a gap of 1 on each side: 20 + 1002 = 1022 long and 20 +
    // 502 = 522 wide.
    EXPECT_EQ(ul, 1022);
    EXPECT_EQ(uw, 522);
    // The gap counts as used area: 1002 x 502 / (1022 x 522) = 94.29 %. Without it the result
    // would be about 93.7 %.
    EXPECT_NEAR(u, 94.29, 0.005);
    int x, y, part;
    bool rotated;
    ASSERT_TRUE(n.GetPlacement(0, 0, x, y, part, rotated));
    // The position is the corner of the part itself, so it is margin plus half gap, 20 + 1.
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, 21);
    EXPECT_EQ(part, 7);
    EXPECT_FALSE(rotated);
    // An index one past the end is refused by returning false, for plates and for placements.
    EXPECT_FALSE(n.GetPlate(1, count, l, w, ul, uw, u));
    EXPECT_FALSE(n.GetPlacement(0, 1, x, y, part, rotated));
    // Nested parts leave the part list, so nothing remains after a full run.
    EXPECT_EQ(n.GetPartCount(), 0);
}

TEST(RectNester, AcceptanceWithTheGap)
{
    const struct {
        int length, width;
        bool accepted;
    } cases[] = {
        {2980, 100, false}, {2979, 100, false},  // 2979 + 2 x 1 does not fit the 2980 inside the margin
        {2977, 100, true},  {100, 2977, true},   // the same turned
        {2979, 1479, false}, {1000, 1477, true}, {1000, 1478, true},   // turned: 1480 < 2980, 1002 < 1480
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " x " << c.width);
        CRectNester n(1, 1.0, Defaults());
        n.AddStock(3000, 1500, 1);
        ASSERT_EQ(n.AddPart(c.length, c.width, 1), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(n.Nest(), 0);   // an accepted part is always nested
            EXPECT_EQ(n.GetPlateCount(), 1);
        }
    }
}

TEST(RectNester, Limits)
{
    CRectNester n(1, 1.0, Defaults());
    for (int i = 0; i < 20; ++i)
        n.AddStock(500, 500, 1);
    n.AddStock(3000, 1500, 1);   // the 21st: ignored
    // A 500 x 500 plate can't hold it, but the ignored 3000 x 1500 could, so a refusal shows that
    // the 21st stock was dropped.
    EXPECT_FALSE(n.AddPart(1000, 100, 1));
    EXPECT_TRUE(n.AddPart(400, 100, 1));

    CRectNester none(1, 1.0, Defaults());
    // A stock with a count of 0 still takes part in the acceptance check, so the missing plates
    // show up only in Nest.
    none.AddStock(3000, 1500, 0);
    ASSERT_TRUE(none.AddPart(100, 100, 1));
    EXPECT_EQ(none.Nest(), CRectNester::NEST_NO_STOCK);

    CRectNester large(1, 1.0, Defaults());
    large.AddStock(3000, 1500, 0);   // takes the part, but has no plates left
    large.AddStock(1000, 1000, 3);
    ASSERT_TRUE(large.AddPart(2000, 100, 1));
    EXPECT_EQ(large.Nest(), CRectNester::NEST_TOO_LARGE);

    CRectNester full(1, 1.0, Defaults());
    full.AddStock(3000, 1500, 1);
    for (int i = 0; i < CRectNester::MaxParts; ++i)
        ASSERT_TRUE(full.AddPart(10, 10, i));
    EXPECT_FALSE(full.AddPart(10, 10, 1000));

    CRectNester rewind(1, 1.0, Defaults());
    rewind.AddStock(3000, 1500, 1);
    rewind.AddPart(10, 10, 1);
    // Rewind drops the parts added after the bookmark, here the second one, and keeps those before
    // it.
    rewind.SetBookmark();
    rewind.AddPart(10, 10, 2);
    rewind.Rewind();
    EXPECT_EQ(rewind.GetPartCount(), 1);
}

TEST(RectNester, AtMost255PlacementsPerPlate)
{
    CRectNester n(1, 1.0, Defaults());
    n.AddStock(3000, 1500, 5);
    // The parts are tiny, 12 x 12 with the gap, so it is the placement limit and not the area that
    // ends the first plate: 300 - 255 = 45 go to the second.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(n.AddPart(10, 10, i + 1));
    EXPECT_EQ(n.Nest(), 0);
    ASSERT_EQ(n.GetPlateCount(), 2);
    EXPECT_EQ(n.GetPlacementCount(0), 255);
    EXPECT_EQ(n.GetPlacementCount(1), 45);
}

TEST(RectNester, StopsAndLeftovers)
{
    CRectNester stop(1, 1.0, Defaults());
    stop.AddStock(1000, 1000, 10);
    for (int i = 0; i < 20; ++i)
        stop.AddPart(400, 300, i + 1);
    int calls = 0;
    // At most 7 parts of 402 x 302 fit the 980 x 980 inside the margins, so 20 parts need at least
    // three plates and the second call is sure to come. The plate whose callback returns 1 isn't
    // kept, which leaves one.
    EXPECT_EQ(stop.Nest([&](int) { return ++calls == 2 ? 1 : 0; }), CRectNester::NEST_STOPPED);
    EXPECT_EQ(stop.GetPlateCount(), 1);

    CRectNester few(1, 1.0, Defaults());
    few.m_bFewLeftovers = true;
    few.AddStock(3000, 1500, 5);
    for (int i = 0; i < 3; ++i)
        few.AddPart(100, 100, i + 1);
    // With m_bFewLeftovers set, a nearly empty plate isn't produced: the three parts stay in the
    // list for a later run and no plate is used.
    EXPECT_EQ(few.Nest(), CRectNester::NEST_FEW_LEFT);
    EXPECT_EQ(few.GetPartCount(), 3);
    EXPECT_EQ(few.GetPlateCount(), 0);
}

TEST(RectNester, LastPlateTakesTheSmallestStockThatHoldsIt)
{
    CRectNester n(1, 1.0, Defaults());
    n.AddStock(3000, 1500, 5);
    n.AddStock(1220, 1220, 5);   // holds the extent plus the margins
    n.AddStock(1210, 1210, 5);   // holds the extent only without the margins
    for (int i = 0; i < 4; ++i)
        n.AddPart(598, 598, i + 1);   // 600 x 600 with the gap: an extent of 1200 x 1200
    // The used size is 20 + 2 x 600 = 1220, exactly the middle stock, so this also shows that an
    // exact fit is enough here.
    EXPECT_EQ(n.Nest(), 0);
    int count, l, w, ul, uw;
    float u;
    ASSERT_TRUE(n.GetPlate(0, count, l, w, ul, uw, u));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(l, 1220);
    EXPECT_EQ(w, 1220);
}

TEST(RectNester, InvariantsOnSeededSets)
{
    const struct {
        unsigned seed;
        // Gaps of 30, 50 and 0 give half gaps of 1, 2 and 0, so the last set lets parts touch.
        int count;
        int mode, precision, gap;
    } sets[] = {{1, 120, 0, 0, 30}, {2, 150, 1, 0, 30}, {3, 80, 0, 1, 50}, {4, 200, 0, 0, 0}};
    for (const auto& set : sets) {
        SCOPED_TRACE(set.seed);
        CNestingSettings s;
        s.m_nMode = set.mode;
        s.m_nPrecision = set.precision;
        s.m_nGap = set.gap;
        CRectNester n(1, 1.0, s);
        n.AddStock(2500, 1250, 999);
        n.AddStock(3000, 1500, 3);
        const std::vector<KSize> rects = Rectangles(set.seed, set.count);
        for (size_t i = 0; i < rects.size(); ++i)
            ASSERT_TRUE(n.AddPart(rects[i].length, rects[i].width, int(i) + 1));
        ASSERT_EQ(n.Nest(), 0);
        // Part numbers start at 1, so slot 0 stays unused and the final loop skips it. Each other
        // slot must end at exactly 1: no part lost, none placed twice.
        std::vector<int> seen(rects.size() + 1, 0);
        const int hg = s.HalfGap();
        for (const KPlateOut& p : Plates(n)) {
            double area = 0;
            std::vector<QRect> boxes;
            for (const auto& pl : p.placements) {
                ASSERT_GE(pl.part, 1);
                ASSERT_LE(pl.part, int(rects.size()));
                ++seen[size_t(pl.part)];
                const KSize r = rects[size_t(pl.part - 1)];
                // A turned part lies left of its corner: it is turned a quarter about it.
                const QRect box = pl.rotated ? QRect(pl.x - r.width, pl.y, r.width, r.length)
                                             : QRect(pl.x, pl.y, r.length, r.width);
                // Left and bottom have a margin, while the far sides are checked against the plate
                // edge with only the half gap. The sums use left() + width() because
                // QRect::right() is one less than the true edge.
                EXPECT_GE(box.left(), s.LeftMargin() + hg);
                EXPECT_GE(box.top(), s.BottomMargin() + hg);
                EXPECT_LE(box.left() + box.width() + hg, p.length);
                EXPECT_LE(box.top() + box.height() + hg, p.width);
                if (p.usedLength) {
                    EXPECT_LE(box.left() + box.width() + hg, p.usedLength);
                    EXPECT_LE(box.top() + box.height() + hg, p.usedWidth);
                }
                // Each box grows by half a gap on all sides, so two parts must lie at least a
                // whole gap apart. Grown boxes that merely share an edge don't intersect and are
                // allowed.
                const QRect grown = box.adjusted(-hg, -hg, hg, hg);
                for (const QRect& other : boxes)
                    EXPECT_FALSE(grown.intersects(other.adjusted(-hg, -hg, hg, hg))) << "overlap on a plate";
                boxes.push_back(box);
                area += double(r.length + 2 * hg) * (r.width + 2 * hg) * 0.01;
            }
            // Utilization refers to the used extent if there is one, otherwise to the whole plate.
            // The factor 0.01 is in both areas and cancels out.
            const double plateArea = (p.usedLength ? double(p.usedLength) * p.usedWidth : double(p.length) * p.width) * 0.01;
            EXPECT_NEAR(p.utilization, area / plateArea * 100, 0.001);
        }
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], 1) << "part " << i;
    }
}

TEST(RectNester, SamePlatesAsTheLiteralVersion)
{
    const struct {
        unsigned seed;
        int count;
        int mode, precision;
        bool fewLeftovers;
        bool twoStocks;
        int minL, maxL, minW, maxW;
    } sets[] = {
        {20240611u, 1000, 0, 0, false, false, 100, 1200, 50, 600},   // the benchmark's set
        {11, 200, 1, 0, false, true, 100, 1200, 50, 600},
        {12, 150, 0, 1, false, true, 100, 1200, 50, 600},
        {13, 270, 0, 0, false, true, 40, 300, 30, 300},
        {14, 60, 1, 1, true, true, 300, 2400, 100, 1200},
        {15, 262, 0, 0, false, false, 10, 40, 10, 40},   // more than one plate of the file can hold
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.seed);
        CNestingSettings s;
        s.m_nMode = set.mode;
        s.m_nPrecision = set.precision;
        CRectNester fast(1, 1.0, s);
        CLiteralNester literal(s);
        // Both nesters must get the same flags, stocks and parts in the same order, or a
        // difference in the plates would say nothing about the algorithm.
        fast.m_bFewLeftovers = literal.m_bFewLeftovers = set.fewLeftovers;
        fast.AddStock(2500, 1250, 9999);
        literal.AddStock(2500, 1250, 9999);
        if (set.twoStocks) {
            fast.AddStock(3000, 1500, 4);
            literal.AddStock(3000, 1500, 4);
        }
        int number = 0;
        for (const KSize& r : Rectangles(set.seed, set.count, set.minL, set.maxL, set.minW, set.maxW)) {
            ++number;
            ASSERT_EQ(fast.AddPart(r.length, r.width, number), literal.AddPart(r.length, r.width, number));
        }
        const int rf = fast.Nest(), rl = literal.Nest();
        // The codes are compared with each other and not with 0, since a set with few leftovers
        // may end with another result.
        ASSERT_EQ(rf, rl);
        const std::vector<KPlateOut> got = Plates(fast);
        ASSERT_EQ(got.size(), literal.m_Plates.size());
        for (size_t p = 0; p < got.size(); ++p) {
            SCOPED_TRACE(p);
            const auto& want = literal.m_Plates[p];
            EXPECT_EQ(got[p].length, want.length);
            EXPECT_EQ(got[p].width, want.width);
            EXPECT_EQ(got[p].usedLength, want.usedLength);
            EXPECT_EQ(got[p].usedWidth, want.usedWidth);
            // Compared exactly, without a tolerance: a change in the order of the float arithmetic
            // can fail here even if the placements agree.
            EXPECT_EQ(got[p].utilization, want.utilization);
            EXPECT_TRUE(got[p].placements == want.placements);
        }
    }
}

class NestingSettings : public CTestEnv {};

TEST_F(NestingSettings, ReadFromTheProfile)
{
    StartSettings();
    const CNestingSettings defaults = CNestingSettings::Read();
    EXPECT_EQ(defaults.TopWaste(), 200);
    EXPECT_EQ(defaults.RightWaste(), 200);
    EXPECT_EQ(defaults.LeftMargin(), 20);
    EXPECT_EQ(defaults.BottomMargin(), 20);
    EXPECT_EQ(defaults.HalfGap(), 1);
    EXPECT_EQ(defaults.Mode(), 0);
    EXPECT_FALSE(defaults.Precision());

    ASSERT_TRUE(WriteProfileInt("Nesting", "Rand Links", 155));
    ASSERT_TRUE(WriteProfileInt("Nesting", "Rand zwischen Teile", 50));
    ASSERT_TRUE(WriteProfileInt("Nesting", "Optimierungs Modus", 7));
    ASSERT_TRUE(WriteProfileInt("Nesting", "Optimierungsgenauigkeit", 3));
    const CNestingSettings s = CNestingSettings::Read();
    // Profile values are ten times finer than the margins and the remainder is dropped: 155
    // becomes 15. The gap is halved as well, so 50 becomes 2.
    EXPECT_EQ(s.LeftMargin(), 15);
    EXPECT_EQ(s.HalfGap(), 2);
    EXPECT_EQ(s.Mode(), 0);   // only 1 is the other mode
    EXPECT_TRUE(s.Precision());
    EXPECT_EQ(s.TopWaste(), 200);

    // Without a settings argument the constructor takes the values from the profile, hence the 15
    // written above.
    CRectNester fromProfile(4, 2.0);
    EXPECT_EQ(fromProfile.Settings().LeftMargin(), 15);
    CNestingSettings neg;
    neg.m_nGap = -40;
    // A negative gap counts as none, so parts can't be made to overlap.
    EXPECT_EQ(neg.HalfGap(), 0);
}
