// The 2D drawing engine on the recording surface: the layout of the two views, the drawing
// words, dimensions with their hot spots, point numbers, pictures and files.
#include "ViewsTestSupport.h"
#include "platform/Language.h"
#include "script/ScriptError.h"
#include "views/Draw2D.h"
#include "views/ViewFiles.h"

#include <QImage>
#include <cmath>
#include <functional>

namespace {

// One drawing engine with its recording. The engine lives on between runs, so settings such as the
// colours or the hot field carry over, while the recording starts afresh. Points, views and hot
// spots are those of the latest run. A script error leaves Run as an exception.
struct CRun2D {
    CDraw2D draw;
    CRecordingSurface dc;
    QRect target{0, 0, 400, 300};
    bool Run(const QString& script, const QString& symbols = QString(), const QString& values = QString())
    {
        // Without this the calls of an earlier run would be counted again.
        dc.Clear();
        return draw.Draw(dc, target, script, symbols, values);
    }
    QPoint Device(const QPoint& logical) const { return draw.GetMapping().map(logical); }
    double Var(const char* name)
    {
        double v = 0;
        draw.GetEngine().GetVar(QLatin1String(name), v);
        return v;
    }
    QVector<CRecordingSurface::KCall> Calls(CRecordingSurface::Kind kind) const { return dc.CallsOf(kind); }
};

// The script's error, or one with source 0 when it ran through.
CScriptError ErrorOf(CRun2D& run, const QString& script)
{
    try {
        run.Run(script);
    } catch (const CScriptError& e) {
        return e;
    }
    // Source 0 and line -1 match none of the expected values, so a script that runs through by
    // mistake fails the comparison.
    return CScriptError(QStringLiteral("no error"), -1, 0);
}

} // namespace

class Draw2DLayout : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Draw2DLayout);

TEST_P(Draw2DLayout, ALongViewInASmallTargetLowersTheScaleOnce)
{
    CRun2D run;
    run.Run(QStringLiteral("size 1, 4000, 1000"));
    // An unsized drawing stands at scale 10. The long view does not fit with that, and a single
    // lowering to 6 has to be enough.
    EXPECT_EQ(run.draw.GetScale(), 6);
    // The second attempt fits: the view lies inside the target.
    const QPoint o = run.draw.GetViewOrigin(0);
    for (const QPoint& corner : {o, o + QPoint(-4000 * 6, 1000 * 6)}) {
        const QPoint p = run.Device(corner);
        // The origin is the view's lower right corner: the view runs 4000 * 6 = 24000 units to the
        // left of it and 6000 up. QRect::contains leaves out the far edge, so the rectangle is one
        // pixel larger than the target and a corner at exactly 400 or 300 still counts.
        EXPECT_TRUE(QRect(0, 0, 401, 301).contains(p)) << p.x() << "," << p.y();
    }
}

TEST_P(Draw2DLayout, AnEmptyTargetDrawsNothingAndRaisesNothing)
{
    CRun2D run;
    run.target = QRect(10, 10, 0, 300);
    // The four point numbers are equal, so the intersect has no two lines to cross. That it raises
    // nothing shows that the target is looked at before the script can fail.
    EXPECT_TRUE(run.Run(QStringLiteral("size 1, 100, 100 / intersect 0, 0, 0, 0").replace(" / ", "\n")));
    EXPECT_TRUE(run.dc.Calls().isEmpty());
    run.target = QRect(10, 10, 300, 0);
    EXPECT_TRUE(run.Run(QStringLiteral("size 1, 100, 100")));
    EXPECT_TRUE(run.dc.Calls().isEmpty());
}

TEST_P(Draw2DLayout, TwoViewsSideBySideInsideTheTarget)
{
    for (const QRect& target : {QRect(0, 0, 400, 300), QRect(20, 30, 900, 200), QRect(0, 0, 150, 600)}) {
        CRun2D run;
        run.target = target;
        run.Run(Slashed("size 1, 400, 200 / size 2, 200, 300"));
        const int s = run.draw.GetScale();
        const QPoint o1 = run.draw.GetViewOrigin(0), o2 = run.draw.GetViewOrigin(1);
        // View 1 runs from o1.x - 400 s to o1.x, view 2 from o2.x - 200 s to o2.x.
        EXPECT_LT(o1.x(), o2.x() - 200 * s);
        // One pixel more to the right and below, as QRect::contains would otherwise end at 919 for
        // the target that starts at 20 and is 900 wide.
        const QRect inside = target.adjusted(0, 0, 1, 1);
        for (const QPoint& corner : {QPoint(o1.x() - 400 * s, o1.y()), QPoint(o1.x(), o1.y() + 200 * s),
                                     QPoint(o2.x() - 200 * s, o2.y()), QPoint(o2.x(), o2.y() + 300 * s)}) {
            const QPoint p = run.Device(corner);
            EXPECT_TRUE(inside.contains(p)) << target.width() << "x" << target.height() << ": " << p.x() << "," << p.y();
        }
        // Logical y points up.
        EXPECT_LT(run.Device(QPoint(0, 1000)).y(), run.Device(QPoint(0, 0)).y());
    }
}

TEST_P(Draw2DLayout, ViewNumbersOutsideOneAndTwoAreIgnored)
{
    CRun2D run;
    run.Run(Slashed("size 3, 100, 100 / view 0"));
    // The view numbers count from 1 in the script and from 0 in the engine's methods, so neither
    // of the two views may have changed.
    EXPECT_EQ(run.draw.GetViewSize(0), QSize(0, 0));
    EXPECT_EQ(run.draw.GetViewSize(1), QSize(0, 0));
    EXPECT_EQ(run.draw.GetScale(), 10);
    EXPECT_EQ(run.draw.GetPointCount(0), 0);
    // View 2 before any size: the pen at (0, 0); with only view 1 sized view 2 stays at x 0.
    run.Run(QStringLiteral("view 2"));
    // Selecting a view puts the pen at its origin and records it as point 0. GetPoint takes the
    // point first and the view second; a negative point number counts from the end.
    ASSERT_EQ(run.draw.GetPointCount(1), 1);
    EXPECT_EQ(run.draw.GetPoint(0, 1), QPoint(0, 0));
    run.Run(Slashed("size 1, 100, 50 / view 2"));
    EXPECT_EQ(run.draw.GetViewOrigin(1).x(), 0);
    EXPECT_EQ(run.draw.GetPoint(-1, 1), run.draw.GetViewOrigin(1));
}

class Draw2DCommands : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Draw2DCommands);

TEST_P(Draw2DCommands, StatementsAgainstTheirRecordedCalls)
{
    using Check = std::function<void(CRun2D&)>;
    struct Case {
        const char* script;
        Check check;
    };
    // The shared start gives every case a view with point 0 at its origin and a scale of 10.
    // Points made by the case itself therefore begin at number 1, and script lengths appear ten
    // times as large in the recording.
    const char* const pre = "size 1, 1000, 1000 / view 1 / ";
    const Case cases[] = {
        {"pset -50, 10 / pset -20, 30 / back 0 / goto -1",
         [](CRun2D& r) {
             // Point 0 is the origin, 1 and 2 come from pset, and back and goto each append the
             // point they move to, here number 2 again. From (-50, 10) to (-20, 30) is (30, 20),
             // recorded as (300, 200).
             const int n = r.draw.GetPointCount(0);
             ASSERT_EQ(n, 5);
             EXPECT_EQ(r.draw.GetPoint(3, 0), r.draw.GetPoint(2, 0));
             EXPECT_EQ(r.draw.GetPoint(4, 0), r.draw.GetPoint(2, 0));
             EXPECT_EQ(r.draw.GetPoint(2, 0) - r.draw.GetPoint(1, 0), QPoint(300, 200));
         }},
        {"colors 4,,2 / color 0 / rline 1, 10, 0 / color 1 / rline 1, 10, 0 / color 2 / rline 1, 10, 0 / colors / color 0 / rline 1, 10, 0",
         [](CRun2D& r) {
             // The gap in "4,,2" leaves code 1 as it was. The bare "colors" at the end drops the
             // table, so that code 0 is black again.
             const auto lines = r.Calls(CRecordingSurface::LineCall);
             ASSERT_EQ(lines.size(), 4);
             EXPECT_EQ(lines[0].pen.color, 0x0000FFu);   // code 0 -> entry 4
             EXPECT_EQ(lines[1].pen.color, 0xFF0000u);   // kept
             EXPECT_EQ(lines[2].pen.color, 0x00FF00u);
             EXPECT_EQ(lines[3].pen.color, 0x000000u);   // identity again
         }},
        {"circle 1, 10, *",
         [](CRun2D& r) {
             const auto arcs = r.Calls(CRecordingSurface::ArcCall);
             ASSERT_EQ(arcs.size(), 1);
             // With the star the pen is the centre. The box runs from upper left to lower right
             // with y pointing up, hence -100, +100 for the first corner of a radius of 10.
             const QPoint p = r.draw.GetPoint(0, 0);   // the pen before the circle
             EXPECT_EQ(arcs[0].points[0], p + QPoint(-100, 100));
             EXPECT_EQ(arcs[0].points[1], p + QPoint(100, -100));
             EXPECT_EQ(arcs[0].points[2], arcs[0].points[3]);   // the whole circle
         }},
        {"circle 1, 10",
         [](CRun2D& r) {
             // Without the star the circle starts at the pen, so the left edge of its box and the
             // pen share the same x.
             const auto arcs = r.Calls(CRecordingSurface::ArcCall);
             ASSERT_EQ(arcs.size(), 1);
             EXPECT_EQ(arcs[0].points[0].x(), r.draw.GetPoint(0, 0).x());   // P is the leftmost point
             EXPECT_EQ(arcs[0].points[2], arcs[0].points[3]);
         }},
        {"box 4, 10, 5 / box 16, 10, 5, 90",
         [](CRun2D& r) {
             // The fills are counted from the end because the first polygon is the background of
             // the target.
             const auto fills = r.Calls(CRecordingSurface::PolygonCall);
             const auto outlines = r.Calls(CRecordingSurface::PolylineCall);
             ASSERT_GE(fills.size(), 3);   // the target, then the two hatches
             EXPECT_EQ(fills[fills.size() - 2].brush.hatch, KBrush::BDiagonal);
             EXPECT_EQ(fills.last().brush.hatch, KBrush::FDiagonal);
             ASSERT_EQ(outlines.size(), 2);
             EXPECT_EQ(outlines[0].pen.style, KPen::DashDot);   // the whole type chooses the pen
             EXPECT_EQ(outlines[1].pen.style, KPen::Solid);
             // P1 above P0 by h, P2 right of P1 by w; turned by 90 degrees P1 lies left of P0.
             const QPoint p0 = outlines[0].points[0];
             EXPECT_EQ(outlines[0].points[1], p0 + QPoint(0, 50));
             EXPECT_EQ(outlines[0].points[2], p0 + QPoint(100, 50));
             EXPECT_EQ(outlines[1].points[1], p0 + QPoint(-50, 0));
             // A box appends four points and leaves the next one to start from the same corner:
             // the origin and twice four make nine.
             EXPECT_EQ(r.draw.GetPointCount(0), 1 + 8);
         }},
        {"pset 0, 0 / pset 30, 40 / measure -2, -1, len, ang / measure -1, -2, len2, ang2",
         [](CRun2D& r) {
             // The points lie 30 across and 40 up, so the distance is 50 and the angle 53.13
             // degrees. Measured the other way round the angle grows by 180 to 233.13; it is not
             // given as a negative one.
             EXPECT_DOUBLE_EQ(r.Var("len"), 50);
             EXPECT_NEAR(r.Var("ang"), 53.130102, 1e-5);
             EXPECT_NEAR(r.Var("ang2"), 233.130102, 1e-5);
         }},
        {"pset -100, 20 / pget n / pget , px, py / pget 0, ox, oy",
         [](CRun2D& r) {
             // With one name pget stores the number of the latest point. With an empty number it
             // reads the pen. The coordinates are absolute, with the view's origin included, and
             // divided by the scale, whereas pset counts from the origin.
             EXPECT_EQ(r.Var("n"), 1);
             const QPoint o = r.draw.GetViewOrigin(0);
             EXPECT_DOUBLE_EQ(r.Var("px"), (o.x() - 1000) / 10.0);
             EXPECT_DOUBLE_EQ(r.Var("py"), (o.y() + 200) / 10.0);
             EXPECT_DOUBLE_EQ(r.Var("ox"), o.x() / 10.0);
         }},
        {"pset -100, 0 / pset -90, 0 / cintersect -2, 6, -1, 8",
         [](CRun2D& r) {
             // Radii 6 and 8 on 10 apart: the right angle at the crossing.
             ASSERT_EQ(r.draw.GetPointCount(0), 5);
             // For radii 6 and 8 at a distance of 10 the foot of the crossing lies (36 - 64 + 100)
             // / 20 = 3.6 from the first centre, and its height is the root of 36 - 12.96, which
             // is 4.8. At scale 10 that makes 36 and 48. The lower crossing is appended first, the
             // upper one last, and the pen stays there.
             const QPoint a = r.draw.GetPoint(1, 0);
             const QPoint c1 = r.draw.GetPoint(3, 0) - a, c2 = r.draw.GetPoint(4, 0) - a;
             EXPECT_NEAR(c1.x(), 36, 1);
             EXPECT_NEAR(c1.y(), -48, 1);
             EXPECT_NEAR(c2.x(), 36, 1);
             EXPECT_NEAR(c2.y(), 48, 1);
             EXPECT_EQ(r.draw.GetPoint(-1, 0), r.draw.GetPoint(4, 0));
             EXPECT_TRUE(r.Calls(CRecordingSurface::LineCall).isEmpty());
         }},
        {"pset -100, 0 / pset -50, 50 / pset -100, 50 / pset -50, 0 / intersect 1, 2, 3, 4 / join 1, 1",
         [](CRun2D& r) {
             // The diagonals of the square from (-100, 0) to (-50, 50) cross in its middle, 25
             // across and 25 up from point 1. The crossing is point 5; join then draws from it
             // without adding another, which keeps the count at six.
             EXPECT_EQ(r.draw.GetPoint(-1, 0) - r.draw.GetPoint(1, 0), QPoint(250, 250));
             const auto lines = r.Calls(CRecordingSurface::LineCall);
             ASSERT_EQ(lines.size(), 1);   // join: from P, nothing appended
             EXPECT_EQ(lines[0].points[1], r.draw.GetPoint(1, 0));
             EXPECT_EQ(r.draw.GetPointCount(0), 6);
         }},
        {"rline 0, 10, 0 / rline 2, 10, 0 / rline 3, 0, 10 / width 3 / pline 1, 20, 90",
         [](CRun2D& r) {
             // Type 0 is still recorded as a line, with an empty pen, so it counts among the four.
             // The polar line of length 20 at 90 degrees goes straight up by 200 units.
             const auto lines = r.Calls(CRecordingSurface::LineCall);
             ASSERT_EQ(lines.size(), 4);
             EXPECT_EQ(lines[0].pen.style, KPen::Null);
             EXPECT_EQ(lines[1].pen.style, KPen::Dash);
             EXPECT_EQ(lines[2].pen.style, KPen::Dot);
             EXPECT_EQ(lines[3].pen.style, KPen::Solid);
             EXPECT_GT(lines[3].pen.width, lines[2].pen.width);
             EXPECT_EQ(lines[3].points[1] - lines[3].points[0], QPoint(0, 200));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh engine per case, so that colours and widths set by one script do not reach the
        // next. An ASSERT inside a check leaves that lambda alone, and the remaining cases still
        // run.
        CRun2D run;
        run.Run(Slashed((QByteArray(pre) + c.script).constData()));
        c.check(run);
    }
}

TEST_P(Draw2DCommands, BlackAndWhiteKeepsWhiteAndBlackensTheRest)
{
    CRun2D run;
    // The four colours differ from black and white and from each other, so that a wrong code or a
    // missed conversion shows.
    run.draw.SetColors(0x112233, 0x445566, 0x778899, 0xAABBCC);
    run.draw.SetMonochrome(true);
    run.Run(Slashed("size 1, 100, 100 / view 1 / colors 7, 3 / color 0 / rline 1, 10, 0 / color 1 / rline 1, 10, 0 / color 12 / rline 1, 10, 0"));
    const auto lines = run.Calls(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 3);
    // Code 0 stands for entry 7, white, and stays visible as white; code 1 stands for entry 3 and
    // code 12 for itself, and both turn black.
    EXPECT_EQ(lines[0].pen.color, 0xFFFFFFu);
    EXPECT_EQ(lines[1].pen.color, 0u);
    EXPECT_EQ(lines[2].pen.color, 0u);
    for (int code : {-5, -3, -2, -1})
        EXPECT_EQ(run.draw.GetColor(code), 0u) << code;
    EXPECT_EQ(run.draw.GetColor(16), 0xFFFFFFu);
    run.draw.SetMonochrome(false);
    // Switching back brings the set colours out again, so the black was applied on reading and did
    // not replace them.
    EXPECT_EQ(run.draw.GetColor(-5), 0x445566u);
    EXPECT_EQ(run.draw.GetColor(-2), 0xAABBCCu);
}

TEST_P(Draw2DCommands, FailedIntersectionsNameThe2DScriptAndTheLine)
{
    const char* const scripts[] = {
        "size 1, 100, 100 / view 1 / pset -50, 0 / pset -40, 0 / cintersect -2, 5, -1, 4",   // 10 apart, 5 + 4
        "size 1, 100, 100 / view 1 / pset -50, 0 / pset -40, 0 / pset -50, 10 / pset -40, 10 / intersect 1, 2, 3, 4",
        "size 1, 100, 100 / view 1 / pset -50, 0 / pset -50, 0 / cintersect -2, 5, -1, 5",   // equal centres
    };
    for (const char* script : scripts) {
        CRun2D run;
        const QString text = Slashed(script);
        const CScriptError e = ErrorOf(run, text);
        EXPECT_EQ(e.m_nSource, 152) << script;
        EXPECT_EQ(e.m_nLine, text.count(u'\n')) << script;
        // Circles too far apart, parallel lines and equal centres all give the same message.
        EXPECT_EQ(e.GetErrorText(), _str(10135)) << script;
    }
}

class Draw2DDimensionsTest : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Draw2DDimensionsTest);

TEST_P(Draw2DDimensionsTest, LabelOffsetsFollowTheDotAndTheLeadingBlanks)
{
    struct Case {
        const char* line;
        const char* shown;
        int heights;   // text heights the dimension line lies off the measured line
    };
    // A plain label moves its dimension line one text height off, a leading dot takes that away,
    // and every leading blank adds one more: three blanks make 4. For a line drawn from right to
    // left the offset turns round, so that the line lies below.
    const Case cases[] = {
        {"rline 1, 300, 0, \"M1\"", "M1", 1},
        {"rline 1, 300, 0, \".M1\"", "M1", 0},
        {"rline 1, 300, 0, \"   M1\"", "M1", 4},
        {"rline 1, -300, 0, \"M1\"", "M1", -1},   // right to left: below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CRun2D run;
        run.Run(Slashed("size 1, 1000, 1000 / view 1 / pset -500, 100 / ") + QLatin1Char('\n') + QLatin1String(c.line));
        const QPoint p0 = run.draw.GetPoint(1, 0);
        const auto texts = run.Calls(CRecordingSurface::TextCall);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].text, QLatin1String(c.shown));
        const int cy = run.dc.TextExtent(QLatin1String(c.shown), texts[0].font).height();
        const int o = c.heights * cy;
        // The label's upper edge lies half a text height above the dimension line, which centres
        // the text on it. With y = 100, an offset of 20 and a height of 20 that is (2 * 120 + 20)
        // / 2 = 130.
        EXPECT_EQ(texts[0].points[0].y(), (2 * (p0.y() + o) + cy) / 2);
        // The dimension line itself.
        const auto lines = run.Calls(CRecordingSurface::LineCall);
        // Other lines are drawn too, so any match will do: both ends at the expected height and
        // not the same point. For the dotted label, with offset 0, the measured line itself lies
        // there.
        bool found = false;
        for (const auto& l : lines)
            found |= l.points[0].y() == p0.y() + o && l.points[1].y() == p0.y() + o && l.points[0] != l.points[1];
        EXPECT_TRUE(found);
        ASSERT_EQ(run.draw.GetHotSpots().size(), 1);
        // The hot spot's field has lost the blanks but keeps the dot, unlike the text that is
        // shown.
        EXPECT_EQ(run.draw.GetHotSpots()[0].field, QString::fromLatin1(c.line).section(u'"', 1, 1).trimmed());
    }
}

TEST_P(Draw2DDimensionsTest, ALabelWiderThanItsLineMovesTenPointsOut)
{
    CRun2D run;
    run.Run(Slashed("size 1, 1000, 1000 / view 1 / pset -500, 100 / rline 1, 300, 0, \"M1\" / pset -500, 300 / rline 1, 3, 0, \"M1\""));
    const auto texts = run.Calls(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 2);
    // The mapping's vertical factor is negative because logical y points up, hence the absolute
    // value. Dividing by it turns 10 pixels into logical units.
    const double ten = 10 / std::abs(run.draw.GetMapping().m22());   // 10 points (pixels here)
    // Same distance from their lines but for the shift of the second.
    const int y1 = texts[0].points[0].y() - run.draw.GetPoint(1, 0).y();
    // Point 3 is the start of the second line: 0 is the origin, 1 and 2 belong to the first line.
    const int y2 = texts[1].points[0].y() - run.draw.GetPoint(3, 0).y();
    EXPECT_NEAR(y2 - y1, ten, 1);
}

TEST_P(Draw2DDimensionsTest, HotSpotsHitFirstDrawnAndDottedLabelsKeepTheLowColour)
{
    CRun2D run;
    run.draw.SetColors(0, 0x0000FF, 0x00FF00, 0xFF0000);   // fore, haircross, lo, hi
    const QString script = Slashed("size 1, 1000, 1000 / view 1 / pset -500, 100 / rline 1, 300, 0, \"A\" / pset -500, 100 / rline 1, 300, 0, \"B\" / "
                                 "pset -500, 500 / rline 1, 300, 0, \".C\" / pset -500, 700 / rline 1, 300, 0, \"C\"");
    run.Run(script);
    const auto& spots = run.draw.GetHotSpots();
    ASSERT_EQ(spots.size(), 4);
    // The middle is taken from both edges, so it does not matter which of them is the larger.
    const QPoint inA((spots[0].left + spots[0].right) / 2, (spots[0].top + spots[0].bottom) / 2);
    EXPECT_EQ(run.draw.GetHotFieldAt(inA.x(), inA.y()), QStringLiteral("A"));   // B lies over it, A came first
    EXPECT_EQ(run.draw.GetHotFieldAt(-100000, -100000), QString());
    // The lookup also sets the hot field, and the miss just before has cleared the A that the
    // first one found.
    EXPECT_EQ(run.draw.GetHotField(), QString());

    const QPoint inDotC((spots[2].left + spots[2].right) / 2, (spots[2].top + spots[2].bottom) / 2);
    // The lookup drops the dot, so ".C" and "C" lead to the same field C, while the spot itself
    // keeps the name as written.
    EXPECT_EQ(run.draw.GetHotFieldAt(inDotC.x(), inDotC.y()), QStringLiteral("C"));
    EXPECT_EQ(spots[2].field, QStringLiteral(".C"));
    // The hot field survives into this run and is what colours the labels. Without drawing again
    // the recording would still hold the old colours.
    run.Run(script);
    const auto texts = run.Calls(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[2].pen.color, 0x00FF00u);   // ".C" stays lo
    EXPECT_EQ(texts[3].pen.color, 0xFF0000u);   // "C" is the hot field
    EXPECT_EQ(texts[0].pen.color, 0x00FF00u);
}

TEST_P(Draw2DDimensionsTest, RadiusDimensionsRunFromTheCentreToTheMiddleOfTheArc)
{
    CRun2D run;
    // The star makes the pen, point 1, the centre. The arc runs from 0 to 180 degrees, so its
    // middle is at 90 and the dimension line goes straight up from the centre.
    run.Run(Slashed("size 1, 1000, 1000 / view 1 / pset -500, 500 / circle 1, 200, *, 0, 180, \"R\""));
    const auto& spots = run.draw.GetHotSpots();
    ASSERT_EQ(spots.size(), 1);
    const auto texts = run.Calls(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 1);
    // Centre (P) to the point at 90 degrees, no offset: the label centred on that line.
    const QPoint c = run.draw.GetPoint(1, 0);
    EXPECT_NEAR(texts[0].points[0].x() + run.dc.TextExtent("R", texts[0].font).width() / 2.0, c.x(), 1);
    // The pen ends where the arc ends: a radius of 200 at scale 10 is 2000 units to the left.
    EXPECT_EQ(run.draw.GetPoint(-1, 0), c + QPoint(-2000, 0));   // P = E at 180 degrees
}

TEST_P(Draw2DDimensionsTest, PointNumbersAndNearPointsViewOneFirst)
{
    CRun2D run;
    run.draw.SetShowPoints(true);
    run.Run(QString());
    EXPECT_TRUE(run.Calls(CRecordingSurface::TextCall).isEmpty());   // nothing extra
    run.Run(Slashed("size 1, 100, 100 / size 2, 100, 100 / view 1 / pset -10, 10 / view 2 / pset -10, 10"));
    const auto texts = run.Calls(CRecordingSurface::TextCall);
    // Each view has its origin and one set point, so two numbers each. They are written downwards,
    // which is why the first text is 1 and not 0.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].text, QStringLiteral("1"));   // last first
    EXPECT_EQ(texts[0].font.family, QStringLiteral("Courier New"));
    EXPECT_EQ(run.Calls(CRecordingSurface::EllipseCall).size(), 4);

    // Before any size both views start at (0, 0): view 1's (10, 10) and view 2's (20, 20) are
    // both near (15, 15); view 1 is searched first.
    run.draw.SetShowPoints(false);
    run.Run(Slashed("view 1 / pset 1, 1 / view 2 / pset 2, 2"));
    // Both points are 5 away in x and y and so within 6; the order of the views decides. If none
    // is found, value_or gives (-1, -1) and the comparison fails instead of reading an empty
    // optional.
    EXPECT_EQ(run.draw.FindPointNear(15, 15, 6, 6).value_or(QPoint(-1, -1)), QPoint(10, 10));
    EXPECT_EQ(run.draw.FindPointNear(19, 19, 2, 2).value_or(QPoint(-1, -1)), QPoint(20, 20));
    // The point (10, 10) is exactly 5 away in x, and a limit of 5 does not include it.
    EXPECT_FALSE(run.draw.FindPointNear(15, 10, 5, 5));   // strictly within
}

class Draw2DFiles : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Draw2DFiles);

TEST_P(Draw2DFiles, DrawingsAreFoundByPlainNamesOnly)
{
    WriteFile(QStringLiteral("TS_flange.dxf"), Fixture(QStringLiteral("flange.dxf")));
    // The name may come with or without the ending, and in any case of letters.
    for (const char* name : {"TS_flange", "ts_flange.DXF", "TS_FLANGE"}) {
        CRun2D run;
        g_sLastError.clear();
        run.Run(Slashed("size 1, 100, 100 / view 1 / import ") + QLatin1String(name));
        EXPECT_FALSE(run.Calls(CRecordingSurface::LineCall).isEmpty()) << name;
        EXPECT_TRUE(g_sLastError.isEmpty()) << name;
    }
    WriteFile(QStringLiteral("x.dxf"), Fixture(QStringLiteral("flange.dxf")));
    // Names with a path separator or "..", relative as well as absolute, must not lead out of the
    // catalogue folder. That x.dxf exists there makes sure the refusal does not come from a
    // missing file.
    for (const char* name : {"../x", "a/b", "C:\\\\x", "/etc/passwd", ".."}) {
        CRun2D run;
        g_sLastError.clear();
        run.Run(Slashed("size 1, 100, 100 / view 1 / import \"") + QLatin1String(name) + QLatin1Char('"'));
        EXPECT_TRUE(run.Calls(CRecordingSurface::LineCall).isEmpty()) << name;
        QString path;
        // The script run shows merely that nothing was drawn. The direct call tells a refusal from
        // a file not found, and the path must stay empty with it.
        EXPECT_EQ(FindViewFile(Dir(), QString::fromLatin1(name), ".dxf", path), KViewFile::Refused);
        EXPECT_TRUE(path.isEmpty());
        EXPECT_EQ(g_sLastError, FormatStr(60200, QString::fromLatin1(name))) << name;
    }
    // A missing file stays silent; two files matching case-blind are refused.
    CRun2D run;
    g_sLastError.clear();
    run.Run(Slashed("size 1, 100, 100 / import missing"));
    EXPECT_TRUE(g_sLastError.isEmpty());
    // Two files that differ in case alone need a file system that tells them apart; elsewhere the
    // second write would replace the first.
    WriteFile(QStringLiteral("Twin.dxf"), "0\nEOF\n");
    WriteFile(QStringLiteral("TWIN.dxf"), "0\nEOF\n");
    QString path;
    // "twin" matches both without being either, so there is no ground to choose; "Twin" names one
    // of them exactly, and that one is taken.
    EXPECT_EQ(FindViewFile(Dir(), QStringLiteral("twin"), QStringLiteral(".dxf"), path), KViewFile::Refused);
    EXPECT_EQ(FindViewFile(Dir(), QStringLiteral("Twin"), QStringLiteral(".dxf"), path), KViewFile::Found);
}

TEST_P(Draw2DFiles, PicturesByContentOnePerDrawing)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(Path("photo.jpeg"), "JPEG"));
    ASSERT_TRUE(picture.save(Path("plan.bmp"), "BMP"));
    // The ending says BMP but the bytes are JPEG. A reader that went by the name would fail on
    // this file.
    ASSERT_TRUE(picture.save(Path("named.bmp"), "JPEG"));   // the content decides
    for (const char* file : {"photo.jpeg", "plan", "named"}) {
        CRun2D run;
        run.Run(Slashed("image ") + QLatin1String(file) + Slashed(", 4 / image plan, 0"));
        const auto images = run.Calls(CRecordingSurface::ImageCall);
        // The first picture that is found takes the single place, so "image plan, 0" draws nothing
        // more.
        ASSERT_EQ(images.size(), 1) << file;   // the second does nothing
        EXPECT_EQ(images[0].imageSize, QSize(40, 20));
        // Mode 4: stretched over the target less 5 pixels on every side.
        EXPECT_EQ(images[0].points[0], QPoint(5, 5));
    }
    CRun2D run;
    run.Run(Slashed("image missing / image plan, -1"));
    const auto images = run.Calls(CRecordingSurface::ImageCall);
    // A picture that is not there does not use up the one place, so the second statement still
    // draws.
    ASSERT_EQ(images.size(), 1);
    // Mode -1: scaled to fit (the width decides), at the left and bottom edge.
    const QRect placed(images[0].points[0], images[0].points[1]);
    EXPECT_EQ(placed.left(), 5);
    // The width left is 400 - 10 = 390, which makes the 40 by 20 picture 195 high. That fits into
    // 290, so the width sets the size, and the lower edge lies 5 above 300.
    EXPECT_NEAR(placed.bottom(), 295, 1);
    EXPECT_NEAR(placed.width(), 390, 1);
}

TEST_P(Draw2DFiles, DxfDrawingFillsTheCurrentView)
{
    struct Case {
        QByteArray text;
        QSize size;
    };
    // The first text has an ENTITIES section and no header. The view then becomes 3000 by 1500,
    // however short the line in it is. The two fixtures lead to a size of their own.
    const Case cases[] = {
        {DxfText({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "0"}, {0, "ENDSEC"}, {0, "EOF"}}),
         QSize(3000, 1500)},
        {Fixture(QStringLiteral("offset.dxf")), QSize(300, 200)},
        {Fixture(QStringLiteral("flange.dxf")), QSize(300, 200)},
    };
    for (const Case& c : cases) {
        // The same name is written anew for each case, so the import has to read the file again
        // and may not go by the name.
        WriteFile(QStringLiteral("d.dxf"), c.text);
        CRun2D run;
        // View 2 has its size beforehand and view 1 has none, which shows that the import sizes
        // the view that is current and not simply the one sized last.
        run.Run(Slashed("size 2, 50, 50 / view 1 / import d"));
        EXPECT_EQ(run.draw.GetViewSize(0), c.size);
        // The script can read the size the import has set through size_x and size_y, in the
        // drawing's own units and without the scale.
        EXPECT_EQ(run.Var("size_x"), c.size.width());
        EXPECT_EQ(run.Var("size_y"), c.size.height());
    }
}

TEST_P(Draw2DFiles, DxfEntitiesAsTheEngineDrawsThem)
{
    WriteFile(QStringLiteral("offset.dxf"), Fixture(QStringLiteral("offset.dxf")));
    CRun2D run;
    run.Run(Slashed("size 1, 10, 10 / view 1 / import offset"));
    const int s = run.draw.GetScale();
    // The view's origin is at its right edge, whereas a drawing counts from the left. The import
    // has made the view 300 wide, so the zero point lies 300 * s further left.
    const QPoint o = run.draw.GetViewOrigin(0) - QPoint(300 * s, 0);   // (offX, offY)
    // The circle's centre is cut to whole units first, the line's end is not.
    const auto arcs = run.Calls(CRecordingSurface::ArcCall);
    ASSERT_EQ(arcs.size(), 1);
    // An arc is recorded by two opposite corners of its box, so their mean is the centre.
    EXPECT_EQ((arcs[0].points[0] + arcs[0].points[1]) / 2, o + QPoint(12 * s, 30 * s));
    const auto lines = run.Calls(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 1);
    // Here the scale is applied first and the cut comes after: at a scale of 10, 12.7 becomes 127,
    // where cutting first would give 120.
    EXPECT_EQ(lines[0].points[0], o + QPoint(int(std::trunc(12.7 * s)), 0));
    EXPECT_EQ(lines[0].pen.color, 0xFFFFFFu);   // colour 17 is no palette entry
    const auto traces = run.Calls(CRecordingSurface::PolylineCall);
    ASSERT_EQ(traces.size(), 1);
    // Four corners and the first one once more, which closes the outline.
    EXPECT_EQ(traces[0].points.size(), 5);
    EXPECT_EQ(traces[0].points.first(), traces[0].points.last());

    // The flange: palette colours 1, 2, 3; the closed polyline a triangle; no LWPOLYLINE.
    WriteFile(QStringLiteral("flange.dxf"), Fixture(QStringLiteral("flange.dxf")));
    run.Run(Slashed("size 1, 10, 10 / view 1 / import flange"));
    const auto flangeLines = run.Calls(CRecordingSurface::LineCall);
    // One line entity and the three sides of the triangle. An entity that is not supported would
    // raise the count if it were drawn after all.
    ASSERT_EQ(flangeLines.size(), 1 + 3);
    EXPECT_EQ(flangeLines[0].pen.color, 0xFF0000u);
    EXPECT_EQ(flangeLines[1].points[0], flangeLines[3].points[1]);   // closed
    EXPECT_EQ(run.Calls(CRecordingSurface::ArcCall)[0].pen.color, 0x00FF00u);
    const auto texts = run.Calls(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].pen.color, 0xFF00FFu);
    EXPECT_EQ(texts[0].text, QStringLiteral("Flange"));

    // The same file with CR LF line ends and trailing blanks draws the same calls.
    QByteArray crlf = Fixture(QStringLiteral("flange.dxf"));
    crlf.replace("\n", "  \r\n");
    WriteFile(QStringLiteral("flange.dxf"), crlf);
    // This must be a copy, because the next Run clears the recording before it draws.
    const auto before = run.dc.Calls();
    run.Run(Slashed("size 1, 10, 10 / view 1 / import flange"));
    const auto after = run.dc.Calls();
    // Equal counts are required before the loop, which reads both lists with the same index.
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].kind, before[i].kind) << i;
        EXPECT_EQ(after[i].points, before[i].points) << i;
    }
}
