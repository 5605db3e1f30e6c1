// Drawing items: intersections, trims, arc measures and the items' own edge cases.
#include "geometry/CadItems.h"
#include "platform/DrawSurface.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace {

// Angles count counter-clockwise from the positive x axis with y pointing up, so Polar(100, 90) is
// the top point (0, 100).
XY Polar(double r, double degrees, XY c = XY(0.0, 0.0))
{
    const double a = degrees * M_PI / 180.0;
    return XY(c.x + r * std::cos(a), c.y + r * std::sin(a));
}

// The arc item gets a centre and two ends but no direction, and it runs the shorter way between
// them. ArcDeg(100, 90, 180) therefore turns counter-clockwise, ArcDeg(100, 90, 0) clockwise, and
// ArcDeg(100, 10, 350) turns back through zero by 20 degrees, not forward by 340.
CCadArc ArcDeg(double r, double fromDeg, double toDeg, XY c = XY(0.0, 0.0))
{
    return CCadArc(c, Polar(r, fromDeg, c), Polar(r, toDeg, c));
}

CCadLine Line(double x1, double y1, double x2, double y2)
{
    return CCadLine(XY(x1, y1), XY(x2, y2));
}

// The default tolerance suits table values rounded to four decimals. A tolerance of 0 demands
// equal coordinates, which the mirror test relies on because changing a sign loses no digits.
void ExpectNear(const XY& actual, double x, double y, double tol = 0.005)
{
    EXPECT_NEAR(actual.x, x, tol);
    EXPECT_NEAR(actual.y, y, tol);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Intersections: (item, line, infinite) -> point or none. Both roots of a circle count.

struct IntersectCase {
    const char* name;
    // A factory, so that each row builds a fresh item of its own kind behind the base class
    // pointer.
    std::function<std::unique_ptr<CCadItem>()> item;
    CCadLine line;
    bool infinite;
    bool hit;
    // Read only when a hit is expected; rows for a miss fill in 0, 0.
    double x, y;
};

TEST(CadIntersect, Table)
{
    // Each circle row has two roots to choose from. For y = 50 and radius 100 they are x =
    // +86.6025 and -86.6025, and only the negative one lies between 90 and 180 degrees. In the
    // infinite row at x = 50 neither root is on the arc, and the start meant is the arc's: (50,
    // 86.6025) is nearer to (0, 100), while the line itself starts near the other root.
    const IntersectCase cases[] = {
        {"arc 90-180 meets y=50 at the negative root", [] { return ArcDeg(100, 90, 180).Clone(); },
         Line(-200, 50, 200, 50), false, true, -86.6025, 50},
        {"arc 350-10 misses y=150", [] { return ArcDeg(100, 350, 10).Clone(); }, Line(-200, 150, 200, 150), false,
         false, 0, 0},
        {"arc 90-180 misses y=150", [] { return ArcDeg(100, 90, 180).Clone(); }, Line(-200, 150, 200, 150), false,
         false, 0, 0},
        {"arc 350-10 meets the line through its zero point", [] { return ArcDeg(100, 350, 10).Clone(); },
         Line(100, -50, 100, 50), false, true, 100, 0},
        {"horizontal tangent", [] { return ArcDeg(100, 45, 135).Clone(); }, Line(-200, 100, 200, 100), false, true, 0,
         100},
        {"vertical line, lower root on the arc", [] { return ArcDeg(100, 200, 340).Clone(); }, Line(0, -200, 0, 200),
         false, true, 0, -100},
        {"vertical line, infinite: the root nearer the start", [] { return ArcDeg(100, 90, 180).Clone(); },
         Line(50, -200, 50, 200), true, true, 50, 86.6025},
        {"vertical line, neither root on the arc", [] { return ArcDeg(100, 90, 180).Clone(); },
         Line(50, -200, 50, 200), false, false, 0, 0},
        {"crossing lines", [] { return Line(0, 0, 100, 100).Clone(); }, Line(0, 100, 100, 0), false, true, 50, 50},
        {"vertical against horizontal", [] { return Line(50, -10, 50, 10).Clone(); }, Line(0, 0, 100, 0), false, true,
         50, 0},
        {"crossing outside the segment", [] { return Line(0, 0, 10, 10).Clone(); }, Line(0, 100, 100, 0), false, false,
         0, 0},
        {"crossing outside the segment, infinite", [] { return Line(0, 0, 10, 10).Clone(); }, Line(0, 100, 100, 0),
         true, true, 50, 50},
        {"parallel horizontal lines", [] { return Line(0, 0, 100, 0).Clone(); }, Line(0, 10, 100, 10), true, false, 0,
         0},
        {"collinear lines", [] { return Line(0, 0, 100, 0).Clone(); }, Line(50, 0, 150, 0), true, false, 0, 0},
        {"parallel vertical lines", [] { return Line(0, 0, 0, 100).Clone(); }, Line(5, 0, 5, 100), true, false, 0, 0},
        {"circle items never intersect", [] { return CCadCircle(XY(0, 0), 100).Clone(); }, Line(-200, 0, 200, 0),
         true, false, 0, 0},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CCadItem> item = c.item();
        const std::optional<XY> p = item->Intersect(c.line, c.infinite);
        // A mismatch leaves the whole test, so the rows after it do not run; the trace names the
        // row that failed.
        ASSERT_EQ(p.has_value(), c.hit);
        if (p) {
            ExpectNear(*p, c.x, c.y, 0.001);
            EXPECT_TRUE(std::isfinite(p->x) && std::isfinite(p->y));
        }
    }
}

// An offset item has two geometries: Intersect answers for the shifted working one, Intersect0 for
// the construction one the offset was applied to. The same cutting line must give a different
// point for each.
TEST(CadIntersect, ConstructionCrossingsOfOffsetItems)
{
    // Clockwise quarter arc, offset 25 outwards: working radius 125, construction 100.
    const CCadArc arc(XY(0, 0), XY(0, 100), XY(100, 0), 25);
    const CCadLine y50 = Line(-200, 50, 200, 50);
    const std::optional<XY> hit = arc.Intersect(y50, false);
    ASSERT_TRUE(hit);
    // The working circle gives the square root of 125 * 125 - 50 * 50, about 114.56; the
    // construction circle gives that of 100 * 100 - 50 * 50, or 86.6025.
    ExpectNear(*hit, std::sqrt(125.0 * 125 - 2500), 50);
    const std::optional<XY> hit0 = arc.Intersect0(y50, false);
    ASSERT_TRUE(hit0);
    ExpectNear(*hit0, 86.6025, 50);   // the construction root beside the working crossing

    // A positive offset shifts to the left of the direction of travel, so this line from left to
    // right works at y = 10 and keeps its construction at y = 0.
    const CCadLine offsetLine(XY(0, 0), XY(100, 0), 10);
    const CCadLine x50 = Line(50, -100, 50, 100);
    ExpectNear(*offsetLine.Intersect(x50, false), 50, 10);
    ExpectNear(*offsetLine.Intersect0(x50, false), 50, 0);
    EXPECT_FALSE(offsetLine.Intersect0(Line(0, 20, 100, 20), false));   // parallel: none, no NaN
}

// ---------------------------------------------------------------------------------------
// Trims

struct RectTrimCase {
    const char* name;
    std::function<std::unique_ptr<CCadItem>()> item;
    // The rectangle is given as left, top, right, bottom with y pointing up, so the top is the
    // larger number.
    CRect window;
    // In these rows the low hex digit tells which ends were cut: 1 the start, 2 the end, 3 both, 0
    // neither. The high digit names the edge: 1 the top, 4 the left, 8 the right. 0x12 is thus an
    // end cut at the top, and 0x10 a crossing of the top that moved no end.
    int word;
    XY start, end;
    double sweepDeg;   // arcs only; NAN for lines
};

TEST(CadTrim, ToWindow)
{
    // The sweeps follow from the cut points. The arc round (0, 200) is cut at y = 120, which is 80
    // below its centre, so its ends lie 60 to either side and the rest spans twice atan(60 / 80),
    // or 73.7398 degrees. The clockwise arc cut at x = 50 stops at 60 degrees, hence 90 to 60 and
    // a sweep of -30.
    const RectTrimCase cases[] = {
        {"line crossing the top edge", [] { return Line(0, 0, 0, 100).Clone(); }, CRect(-50, 50, 50, -50), 0x12,
         XY(0, 0), XY(0, 50), NAN},
        {"line leaving through the left edge", [] { return Line(-100, 0, 0, 0).Clone(); }, CRect(-50, 50, 50, -50),
         0x41, XY(-50, 0), XY(0, 0), NAN},
        {"arc with its start beyond the top edge", [] { return ArcDeg(100, 90, 180).Clone(); },
         CRect(-200, 50, 200, -200), 0x11, XY(-86.6025, 50), Polar(100, 180), 30},
        {"arc dipping into the window, both ends beyond the top",
         [] { return ArcDeg(100, 225, 315, XY(0, 200)).Clone(); }, CRect(-200, 120, 200, -200), 0x13, XY(-60, 120),
         XY(60, 120), 73.7398},
        {"arc bulging over the top, both ends inside: left whole", [] { return ArcDeg(100, 45, 135).Clone(); },
         CRect(-200, 90, 200, -200), 0x10, Polar(100, 45), Polar(100, 135), 90},
        {"clockwise arc with its end beyond the right edge", [] { return ArcDeg(100, 90, 0).Clone(); },
         CRect(-200, 200, 50, -200), 0x82, Polar(100, 90), XY(50, 86.6025), -30},
    };
    for (const RectTrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCadItem> item = c.item();
        EXPECT_EQ(item->Trim(c.window), c.word);
        // The item keeps the word it returned, so both must agree.
        EXPECT_EQ(item->m_nTrim, c.word);
        ExpectNear(item->m_ptStart, c.start.x, c.start.y);
        ExpectNear(item->m_ptEnd, c.end.x, c.end.y);
        // This test also guards the cast below: only rows that build an arc may carry a sweep,
        // since static_cast does not check the type.
        if (!std::isnan(c.sweepDeg)) {
            EXPECT_NEAR(static_cast<CCadArc*>(item.get())->GetSweep() * 180 / M_PI, c.sweepDeg, 0.001);
        }
    }
}

TEST(CadTrim, ArcConstructionEndFollowsItsOwnCircle)
{
    // Offset arc: working radius 125, construction radius 100; the top edge cuts both.
    CCadArc arc(XY(0, 0), XY(0, 100), XY(-100, 0), -25);   // counter-clockwise, offset -25: outwards
    ASSERT_NEAR(arc.GetRadius(), 125, 1e-9);
    arc.Trim(CRect(-200, 50, 200, -200));
    ExpectNear(arc.m_ptStart, -std::sqrt(125.0 * 125 - 2500), 50);
    // The construction start is cut where its own circle meets y = 50. Scaling the working start
    // towards the centre would give about (-91.65, 40) instead, a point below the edge.
    ExpectNear(arc.m_ptFrom, -86.6025, 50);
}

// A positive distance shortens an item from its start, a negative one from its end. The result
// tells whether the trim could be done, and lines and arcs differ in what a refusal leaves behind.
TEST(CadTrim, ByDistance)
{
    // The line cases: a length of 5 collapses on Trim(5) and keeps 1 on Trim(4).
    CCadLine five = Line(0, 0, 5, 0);
    // Using up the whole length counts as a failure, yet the line is changed: its start and its
    // construction start both land on the end.
    EXPECT_FALSE(five.Trim(5.0));
    ExpectNear(five.m_ptStart, 5, 0);
    ExpectNear(five.m_ptFrom, 5, 0);
    CCadLine four = Line(0, 0, 5, 0);
    EXPECT_TRUE(four.Trim(4.0));
    EXPECT_EQ(four.GetLength(), 1);
    CCadLine back = Line(0, 0, 5, 0);
    // More than the length is asked for here, and the end stops at the start instead of running
    // past it.
    EXPECT_FALSE(back.Trim(-7.0));
    ExpectNear(back.m_ptEnd, 0, 0);
    CCadLine point = Line(3, 3, 3, 3);
    EXPECT_FALSE(point.Trim(1.0));
    // A distance of zero succeeds even on a line without length, so false does not simply mean
    // that nothing is left.
    EXPECT_TRUE(point.Trim(0.0));

    // Arcs of the same radius, either direction: 10 units off the start, or off the end.
    struct ArcCase {
        const char* name;
        double from, to, d;
    } arcCases[] = {
        {"counter-clockwise, start", 0, 90, 10}, {"clockwise, start", 90, 0, 10},
        {"counter-clockwise, end", 0, 90, -10},  {"clockwise, end", 90, 0, -10},
    };
    for (const ArcCase& c : arcCases) {
        SCOPED_TRACE(c.name);
        CCadArc arc = ArcDeg(100, c.from, c.to);
        // Copies taken before the trim, because the trim moves the arc's own points.
        const XY start = arc.m_ptStart, end = arc.m_ptEnd;
        // The sweep is negative for clockwise arcs, so its absolute value is needed. A quarter of
        // radius 100 measures 157.08 before and 147.08 after.
        const double before = arc.GetRadius() * std::abs(arc.GetSweep());
        EXPECT_TRUE(arc.Trim(c.d));
        EXPECT_NEAR(before - arc.GetRadius() * std::abs(arc.GetSweep()), 10, 1e-6);
        const XY& kept = c.d > 0 ? arc.m_ptEnd : arc.m_ptStart;
        ExpectNear(kept, (c.d > 0 ? end : start).x, (c.d > 0 ? end : start).y, 1e-9);
        // Without an offset the construction end moves with the working end.
        EXPECT_NEAR((arc.m_ptFrom - arc.m_ptStart).Length() + (arc.m_ptTo - arc.m_ptEnd).Length(), 0, 1e-9);
    }
    CCadArc shortArc = ArcDeg(100, 0, 10);   // length 17
    // The true length is 17.45, but a trim of 17 is already refused. Unlike a line, the refused
    // arc keeps its points.
    EXPECT_FALSE(shortArc.Trim(17.0));
    ExpectNear(shortArc.m_ptStart, 100, 0);   // unchanged
}

// ---------------------------------------------------------------------------------------
// Arc measures

TEST(CadArc, ThreeFiftyToTen)
{
    // The arc that starts at 350 degrees has its start below the x axis and sweeps +20; the
    // reversed one starts above it and sweeps -20.
    for (const CCadArc& arc : {ArcDeg(100, 350, 10), ArcDeg(100, 10, 350)}) {
        const double sign = arc.m_ptStart.y < 0 ? 1 : -1;
        EXPECT_NEAR(arc.GetSweep() * 180 / M_PI, sign * 20, 1e-9);
        // The length is a whole number with the fraction cut off: 100 times 20 degrees in radians
        // is 34.907.
        EXPECT_EQ(arc.GetLength(), 34);
        XY mn, mx;
        arc.ScanSize(mn, mx, true);
        // Both ends lie at x = 98.48, so the extent has to take in the zero point the arc passes,
        // not just its ends.
        EXPECT_DOUBLE_EQ(mx.x, 100);
        EXPECT_NEAR(mn.y, -17.3648, 1e-4);
        EXPECT_NEAR(mx.y, 17.3648, 1e-4);
    }
}

// Ends this close together make the arc a whole circle instead of a tiny piece, and length, hit
// test, extent, traversal and drawing must all agree on that.
TEST(CadArc, FullCircleWhenEndsAreUnderTenApart)
{
    // A chord is 2 * r * sin(angle / 2); solved for a chord of 9 and a radius of 100 it gives
    // about 5.16 degrees.
    const double apart = 2 * std::asin(4.5 / 100) * 180 / M_PI;   // ends 9 units apart
    CCadArc arc = ArcDeg(100, 0, apart);
    ASSERT_NEAR((arc.m_ptEnd - arc.m_ptStart).Length(), 9, 1e-9);
    EXPECT_DOUBLE_EQ(arc.GetSweep(), 2 * M_PI);
    EXPECT_EQ(arc.GetLength(), 628);
    EXPECT_TRUE(arc.PointOnItem(Polar(100, 180)));
    EXPECT_FALSE(arc.Trim(5.0));
    XY mn, mx;
    arc.ScanSize(mn, mx, true);
    ExpectNear(mn, -100, -100);
    ExpectNear(mx, 100, 100);
    XY walker = arc.m_ptStart;
    EXPECT_EQ(arc.Traverse(walker, 314), 0);   // half way round
    // The wide tolerance is for the step of 314, which falls 0.16 short of the true half
    // circumference of 314.159.
    ExpectNear(walker, -100, 0, 0.5);
    walker = arc.m_ptStart;
    EXPECT_EQ(arc.Traverse(walker, 700), 71);   // 700 - 628.3, truncated
    CRecordingSurface dc;
    arc.Draw(dc);
    ASSERT_EQ(dc.Calls().size(), 1);
    EXPECT_EQ(dc.Calls()[0].points[2], dc.Calls()[0].points[3]);   // equal radial points: whole circle
}

// The offset goes to the left of travel for arcs too. With the same +25 the clockwise arc grows
// from 100 to 125 and the counter-clockwise one shrinks to 75, while the construction points stay
// at 100.
TEST(CadArc, OffsetArcs)
{
    const CCadArc clockwise(XY(0, 0), XY(0, 100), XY(100, 0), 25);
    EXPECT_LT(clockwise.GetSweep(), 0);
    ExpectNear(clockwise.m_ptStart, 0, 125);
    ExpectNear(clockwise.m_ptEnd, 125, 0);
    ExpectNear(clockwise.m_ptFrom, 0, 100);
    const CCadArc counter(XY(0, 0), XY(100, 0), XY(0, 100), 25);
    EXPECT_GT(counter.GetSweep(), 0);
    ExpectNear(counter.m_ptStart, 75, 0);
    ExpectNear(counter.m_ptEnd, 0, 75);
}

// Traverse moves the given point along the item and returns the distance it could not use up: 0
// when the step fits, otherwise the whole units left over once the point stands on the end.
TEST(CadArc, TraverseClockwiseQuarter)
{
    const CCadArc arc(XY(0, 0), XY(0, 100), XY(100, 0));
    ASSERT_EQ(arc.GetLength(), 157);
    XY p = arc.m_ptStart;
    EXPECT_EQ(arc.Traverse(p, 50), 0);
    ExpectNear(p, 100 * std::sin(0.5), 100 * std::cos(0.5));
    p = arc.m_ptStart;
    // 200 less the arc's 157.08 leaves 42.92, cut to 42.
    EXPECT_EQ(arc.Traverse(p, 200), 42);
    ExpectNear(p, 100, 0);

    const CCadLine line = Line(0, 0, 100, 0);
    XY q(0.0, 0.0);
    EXPECT_EQ(line.Traverse(q, 30), 0);
    ExpectNear(q, 30, 0);
    // The walk goes on from where the point stands, not from the line's start: 70 units remain
    // from x = 30, so 30 of the 100 are left over.
    EXPECT_EQ(line.Traverse(q, 100), 30);
    ExpectNear(q, 100, 0);
}

// An arc item always takes the shorter way round, so a long sweep must be cut into pieces of less
// than half a turn. 270 degrees becomes two pieces of 135. A half circle is split as well, because
// its ends and centre do not tell the direction. The ends of the 359 degree sweep are under 2
// units apart, so as one item it would count as a full circle.
TEST(CadArc, SplitArc)
{
    struct Case {
        double sweepDeg;
        QVector<XY> points;
    } cases[] = {
        {270, {XY(100, 0), XY(-70.7107, 70.7107), XY(0, -100)}},
        {-270, {XY(100, 0), XY(-70.7107, -70.7107), XY(0, 100)}},
        {180, {XY(100, 0), XY(0, 100), XY(-100, 0)}},
        {359, {XY(100, 0), Polar(100, 359.0 / 3), Polar(100, 2 * 359.0 / 3), Polar(100, 359)}},
        {90, {XY(100, 0), XY(0, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweepDeg);
        const QVector<XY> got = SplitArc(XY(0, 0), XY(100, 0), c.sweepDeg * M_PI / 180);
        ASSERT_EQ(got.size(), c.points.size());
        for (int i = 0; i < got.size(); ++i)
            ExpectNear(got[i], c.points[i].x, c.points[i].y, 1e-3);
        // Every piece is an arc item that runs the intended way.
        for (int i = 0; i + 1 < got.size(); ++i) {
            const CCadArc piece(XY(0, 0), got[i], got[i + 1]);
            // The product is positive only if the piece turns the same way as the whole sweep.
            EXPECT_GT(piece.GetSweep() * c.sweepDeg, 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The items' own edge cases

TEST(CadItems, PointOnLine)
{
    const CCadLine line = Line(0, 0, 100, 0);
    // The reach across the line is just under 10 units: 9.9 counts as on it, 10 does not. Along
    // the line there is practically none.
    EXPECT_TRUE(line.PointOnItem(XY(50, 9.9)));
    EXPECT_FALSE(line.PointOnItem(XY(50, 10)));
    EXPECT_FALSE(line.PointOnItem(XY(100.001, 0)));
    EXPECT_TRUE(line.PointOnItem(XY(100 + 1e-7, 0)));   // rounding of a computed crossing
    // Nearly vertical, with an x range of only 0.005, so the end of the line has to be judged by
    // y.
    const CCadLine steep = Line(0, 0, 0.005, 100);
    EXPECT_TRUE(steep.PointOnItem(XY(0.005, 50)));
    EXPECT_FALSE(steep.PointOnItem(XY(0, 100.001)));
    const CCadLine zero = Line(7, 7, 7, 7);
    EXPECT_TRUE(zero.PointOnItem(XY(7, 7)));
    // A line without length has only its own point; the reach of 10 units does not apply.
    EXPECT_FALSE(zero.PointOnItem(XY(7, 7.5)));
}

TEST(CadItems, TextAndMirror)
{
    const CCadText text(XY(10, 20), 5, QStringLiteral(" ab c "), 0.25);
    // The constructor trims the outer blanks and turns the text to upper case, and the height is
    // stored times ten.
    EXPECT_EQ(text.m_sText, QStringLiteral("AB C"));
    EXPECT_EQ(text.m_nHeight, 50);
    EXPECT_EQ(text.GetLength(), 228);

    struct Case {
        char axis;
        XY start, end;
    } cases[] = {{'x', XY(-10, 20), XY(-30, 40)}, {'X', XY(-10, 20), XY(-30, 40)}, {'Y', XY(10, -20), XY(30, -40)},
                 {'q', XY(10, -20), XY(30, -40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        CCadLine line = Line(10, 20, 30, 40);
        line.Mirror(c.axis);
        ExpectNear(line.m_ptStart, c.start.x, c.start.y, 0);
        ExpectNear(line.m_ptEnd, c.end.x, c.end.y, 0);
        ExpectNear(line.m_ptFrom, c.start.x, c.start.y, 0);
        CCadText t = text;
        t.Mirror(c.axis);
        // A direction mirrored in x turns from a to pi - a, one mirrored in y from a to 2 * pi -
        // a.
        EXPECT_DOUBLE_EQ(t.m_dAngle, c.axis == 'x' || c.axis == 'X' ? M_PI - 0.25 : 2 * M_PI - 0.25);
    }
    CCadArc arc = ArcDeg(100, 0, 90, XY(10, 10));
    arc.Mirror('X');
    ExpectNear(arc.m_ptCenter, -10, 10, 0);
}

TEST(CadItems, OffsetLineAndInRect)
{
    const CCadLine left(XY(0, 0), XY(100, 0), 10);
    ExpectNear(left.m_ptStart, 0, 10, 1e-12);
    const CCadLine right(XY(0, 0), XY(100, 0), -10);
    ExpectNear(right.m_ptEnd, 100, -10, 1e-12);

    const CRect window(0, 100, 100, 0);
    EXPECT_EQ(Line(10, 10, 20, 20).InRect(window), IN_RECT_INSIDE);
    EXPECT_EQ(Line(10, 10, 200, 20).InRect(window), IN_RECT_PARTLY);
    EXPECT_EQ(Line(-50, 50, 150, 50).InRect(window), IN_RECT_PARTLY);   // through, both ends outside
    EXPECT_EQ(Line(-50, 150, -10, 200).InRect(window), IN_RECT_OUTSIDE);
    EXPECT_EQ(CCadCircle(XY(50, 50), 20).InRect(window), IN_RECT_INSIDE);
    EXPECT_EQ(CCadCircle(XY(95, 50), 20).InRect(window), IN_RECT_OUTSIDE);   // straddling: never partly
    EXPECT_EQ(ArcDeg(30, 0, 90, XY(50, 50)).InRect(window), IN_RECT_INSIDE);
    // The left edge is 20 from the centre, so the circle of radius 30 meets it 22.36 above and
    // below y = 50. Only the lower point, at about 228 degrees, is on the arc.
    EXPECT_EQ(ArcDeg(30, 190, 250, XY(20, 50)).InRect(window), IN_RECT_PARTLY);   // meets the left edge at its lower root
    EXPECT_EQ(ArcDeg(30, 0, 90, XY(500, 50)).InRect(window), IN_RECT_OUTSIDE);
}

TEST(CadItems, SnapAndClone)
{
    const CCadLine line = Line(10.7, 20.2, 50, 60);
    // The item's point is cut to whole units before it is compared and returned: (10.7, 20.2)
    // answers as (10, 20).
    EXPECT_EQ(line.SnappedTo(QPoint(12, 21), QSize(3, 3)), QPoint(10, 20));
    EXPECT_EQ(line.SnappedTo(QPoint(48, 61), QSize(3, 3)), QPoint(50, 60));
    // 13 is exactly 3 away from the cut x of 10, and the reach must be less than that.
    EXPECT_FALSE(line.SnappedTo(QPoint(13, 20), QSize(3, 3)));

    // The defaults are shared by all items and are taken over when an item is built. They are set
    // back to 0 right after, so that later items do not inherit them.
    CCadItem::SetDefaultSeam(0x1005);
    CCadItem::SetDefaultTag(3);
    CCadText text(XY(1, 2), 3, QStringLiteral("x"), 0.5);
    CCadItem::SetDefaultSeam(0);
    CCadItem::SetDefaultTag(0);
    // Cloned after the defaults are back at 0, so the seam and tag found in the copy can only come
    // from the text itself.
    const std::unique_ptr<CCadItem> copy = text.Clone();
    const CCadText* t = dynamic_cast<const CCadText*>(copy.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_sText, QStringLiteral("X"));
    EXPECT_EQ(t->m_nTag, 3);
    int word = 0;
    // The result is just the high part of the seam word; the full word comes back through the
    // argument.
    EXPECT_EQ(t->GetSeamID(word), 0x1000);
    EXPECT_EQ(word, 0x1005);
    CCadLine frame = Line(0, 0, 1, 1);
    frame.SetFrameID(12);
    EXPECT_EQ(frame.m_nSeam, 12 | 0x8000);
}

TEST(CadItems, DrawOnRecordingSurface)
{
    CRecordingSurface dc;
    Line(1.9, 2.9, -3.5, 4.1).Draw(dc);
    ArcDeg(100, 0, 90, XY(10, 20)).Draw(dc);
    ArcDeg(100, 90, 0, XY(10, 20)).Draw(dc);
    CCadCircle(XY(5, 5), 10).Draw(dc);
    const auto lines = dc.CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 1);
    // Coordinates are cut towards zero, not rounded down: -3.5 becomes -3.
    EXPECT_EQ(lines[0].points, (QVector<QPoint>{QPoint(1, 2), QPoint(-3, 4)}));
    const auto arcs = dc.CallsOf(CRecordingSurface::ArcCall);
    ASSERT_EQ(arcs.size(), 3);
    // Box left, top (y up), right, bottom; the counter-clockwise arc goes start then end.
    EXPECT_EQ(arcs[0].points, (QVector<QPoint>{QPoint(-90, 120), QPoint(110, -80), QPoint(110, 20), QPoint(10, 120)}));
    // The surface gets no direction with an arc, so swapping the ends makes both arcs the same
    // call.
    EXPECT_EQ(arcs[1].points, arcs[0].points);   // the clockwise arc: its end first
    // The circle's box ends at 16, one past 5 + 10, and its equal last two points stand for the
    // whole circle.
    EXPECT_EQ(arcs[2].points, (QVector<QPoint>{QPoint(-5, -5), QPoint(16, 16), QPoint(5, 5), QPoint(5, 5)}));
}
