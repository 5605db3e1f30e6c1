// The drawing words of the shapes script against the shape's items, the point list and the
// preview on a recording surface.
#include "ShapesTestSupport.h"
#include "platform/Language.h"

class ShapesDrawing : public CViewsTest {};
KESTRIN_VIEWS_SUITE(ShapesDrawing);

TEST_P(ShapesDrawing, PenAndPointList)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("pget n / pset 1, 2 / pset 3, 4 / pset 5, 6 / pset 7, 8 / pset 9, 10 / goto 99 / pget m / "
                                "pget 2, x, y / back 0 / measure 0, 4, len, ang / measure 4, 0, len2, ang2")));
    EXPECT_EQ(run.Var("n"), -1);   // an empty list
    EXPECT_EQ(run.Var("m"), 4);    // goto pushes nothing
    EXPECT_EQ(run.Var("x"), 5);
    EXPECT_EQ(run.Var("y"), 6);
    EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(90, 100)));   // back 0: the last point
    EXPECT_NEAR(run.Var("len"), std::sqrt(8.0 * 8 * 2), 1e-9);
    EXPECT_NEAR(run.Var("ang"), 45, 1e-9);
    EXPECT_NEAR(run.Var("ang2"), 225, 1e-9);
    // goto 99: the pen at (0, 0).
    ASSERT_TRUE(run.Piece(Slashed("pset 1, 2 / goto 99 / rline 1, 10, 0")));
    ASSERT_EQ(run.Items(1).size(), 1u);
    EXPECT_TRUE(NearXY(run.Items(1)[0]->m_ptFrom, XY(0, 0)));
}

TEST_P(ShapesDrawing, LinesJoinsAndBoxes)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / rline 1, 10, 0 / pline 1, 10, 90 / join 1, 0 / join 2, 1, 2 / join 3, , 0")));
    const CItemList& l1 = run.Items(1);
    ASSERT_EQ(l1.size(), 3u);
    EXPECT_TRUE(NearXY(l1[1]->m_ptTo, XY(100, 100)));
    EXPECT_TRUE(NearXY(l1[2]->m_ptTo, XY(0, 0)));
    ASSERT_EQ(run.Items(2).size(), 1u);
    EXPECT_TRUE(NearXY(run.Items(2)[0]->m_ptFrom, XY(100, 0)));   // from point 1 to point 2
    ASSERT_EQ(run.Items(3).size(), 1u);
    EXPECT_TRUE(NearXY(run.Items(3)[0]->m_ptTo, XY(0, 0)));   // from P when parameter 1 is empty

    // A box turns the same way round whatever the sign of its width.
    for (const char* box : {"box 1, 20, 10", "box 1, -20, 10"}) {
        ASSERT_TRUE(run.Piece(Slashed("pset 50, 50 / ") + QLatin1Char('\n') + QLatin1String(box)));
        const CItemList& items = run.Items(1);
        ASSERT_EQ(items.size(), 4u) << box;
        double area = 0;
        for (const auto& item : items)
            area += item->m_ptFrom.x * item->m_ptTo.y - item->m_ptTo.x * item->m_ptFrom.y;
        EXPECT_LT(area, 0) << box;   // clockwise: the allowance lies outside
        EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(500, 500))) << box;
        EXPECT_EQ(run.runner.GetPoints().size(), 1 + 4) << box;
    }
}

TEST_P(ShapesDrawing, CirclesAndEllipticArcs)
{
    CShapesRun run;
    // A full circle around the pen; the pen ends at its rightmost point.
    ASSERT_TRUE(run.Piece(Slashed("pset 100, 100 / circle 1, 50")));
    ASSERT_EQ(run.Items(1).size(), 1u);
    const auto* circle = dynamic_cast<const CCadArc*>(run.Items(1)[0].get());
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->IsFullCircle());
    EXPECT_TRUE(NearXY(circle->m_ptCenter, XY(1000, 1000)));
    EXPECT_NEAR(circle->GetRadius(), 500, 1e-9);
    EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(1500, 1000)));

    // A direction puts the pen on the circle.
    ASSERT_TRUE(run.Piece(Slashed("pset 100, 100 / circle 1, 50, 180")));
    EXPECT_TRUE(NearXY(dynamic_cast<const CCadArc*>(run.Items(1)[0].get())->m_ptCenter, XY(500, 1000)));

    // 270 degrees counter-clockwise, in pieces of at most half a turn.
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / circle 1, 50, *, 0, 270")));
    double sweep = 0;
    for (const auto& item : run.Items(1)) {
        EXPECT_LE(std::abs(ArcSweep(*item)), M_PI);
        sweep += ArcSweep(*item);
    }
    EXPECT_NEAR(sweep, 1.5 * M_PI, 1e-9);
    EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(0, -500), 1e-9));
    // ... and clockwise from 90 down to -180.
    ASSERT_TRUE(run.Piece(Slashed("circle 1, 50, *, 90, -180")));
    sweep = 0;
    for (const auto& item : run.Items(1))
        sweep += ArcSweep(*item);
    EXPECT_NEAR(sweep, -1.5 * M_PI, 1e-9);

    // The elliptic arc ends exactly at its end angle, and the pen is that end.
    CRecordingSurface dc;
    run.runner.SetDevice(QSize(400, 300));
    ASSERT_TRUE(run.Piece(Slashed("size 100, 100 / pset 0, 0 / arc 1, 50, *, 30, 0, 90"), &dc));
    const CItemList& items = run.Items(1);
    ASSERT_EQ(items.size(), 45u);
    const XY o = run.runner.GetOrigin();
    EXPECT_TRUE(NearXY(items.back()->m_ptTo, XY(o.x, o.y + 300), 1e-9));
    EXPECT_TRUE(NearXY(items.front()->m_ptFrom, XY(o.x + 500, o.y), 1e-9));
    EXPECT_TRUE(NearXY(run.runner.GetPen(), items.back()->m_ptTo, 1e-9));
    // From 90 back to 0: no items, the preview is drawn all the same.
    dc.Clear();
    ASSERT_TRUE(run.Piece(Slashed("size 100, 100 / pset 0, 0 / arc 1, 50, *, 30, 90, 0"), &dc));
    EXPECT_TRUE(run.Items(1).empty());
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::ArcCall).size(), 1);
}

TEST_P(ShapesDrawing, DevelopmentsThatTakeNoStepLeaveThePen)
{
    CShapesRun run;
    for (const char* line : {"cone 1, , 0, 0, 100, 0, 0, 90", "cone 1, , 0, 0, 100, 50, 30, 30", "rsect 1, 200, 30, 45, 45"}) {
        ASSERT_TRUE(run.Piece(Slashed("pset 10, 20 / ") + QLatin1Char('\n') + QLatin1String(line))) << line;
        EXPECT_TRUE(run.Items(1).empty()) << line;
        EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(100, 200))) << line;
        ASSERT_EQ(run.runner.GetPoints().size(), 2) << line;
        EXPECT_TRUE(NearXY(run.runner.GetPoints().last(), XY(100, 200))) << line;
    }
}

TEST_P(ShapesDrawing, ConeAndCutDuctDevelopments)
{
    CShapesRun run;
    // A right circular cone: apex at (0, 0), pen on the base circle's development at its slant
    // height; a quarter of the base goes round the apex on that radius.
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / pset 500, 0 / cone 1, 0, 0, 0, 400, 300, 0, 90")));
    const double slant = 5000;   // sqrt(400^2 + 300^2) mm, in units
    ASSERT_FALSE(run.Items(1).empty());
    double length = 0;
    for (const auto& item : run.Items(1)) {
        EXPECT_NEAR(std::hypot(item->m_ptTo.x, item->m_ptTo.y), slant, 1e-6);
        length += (item->m_ptTo - item->m_ptFrom).Length();
    }
    EXPECT_NEAR(length, 3000 * M_PI / 2, 3000 * M_PI / 2 * 0.001);
    // Step > 0 takes the point on the right of apex -> pen: clockwise round the apex.
    EXPECT_LT(run.runner.GetPen().y, 0);

    // rsect: the cut of a duct of diameter 100 by 45 degrees over a full turn.
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / rsect 1, 100, 45, 0")));
    EXPECT_EQ(run.Items(1).size(), 180u);
    EXPECT_NEAR(run.runner.GetPen().x, M_PI * 1000, 1e-6);
    EXPECT_NEAR(run.runner.GetPen().y, 0, 1e-6);
    double top = 0;
    for (const auto& item : run.Items(1))
        top = std::max(top, item->m_ptTo.y);
    EXPECT_NEAR(top, 1000, 1e-6);   // (1 - cos 180) * tan 45 * 500
}

TEST_P(ShapesDrawing, IntersectionsAndPolygons)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / pset 10, 0 / cintersect 0, 6, 1, 8")));
    ASSERT_EQ(run.runner.GetPoints().size(), 4);
    EXPECT_TRUE(NearXY(run.runner.GetPoints()[2], XY(36, -48), 1e-9));   // right of 0 -> 1 first
    EXPECT_TRUE(NearXY(run.runner.GetPen(), XY(36, 48), 1e-9));
    EXPECT_TRUE(run.Items(1).empty());

    for (const char* line : {"pset 0, 0 / pset 10, 0 / cintersect 0, 5, 1, 4", "pset 0, 0 / pset 10, 0 / pset 0, 5 / pset 10, 5 / intersect 0, 1, 2, 3"}) {
        const QString body = Slashed(line);
        EXPECT_FALSE(run.Piece(body)) << line;
        EXPECT_EQ(g_sLastError, ScriptErrorText(10021, 3 + body.count(u'\n'), _str(10135))) << g_sLastError.toStdString();
    }
    ASSERT_FALSE(run.Piece(Slashed("pset 0, 0 / pset 1, 0 / cone 1, 0, 0, 0, 1, 2000, 0, 90")));
    EXPECT_TRUE(g_sLastError.endsWith(_str(10134)));

    // Seven parameters: two pairs; turned by the rotation; nothing pushed.
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / poly 1, 90, 10, 0, 0, 10, 99")));
    ASSERT_EQ(run.Items(1).size(), 2u);
    EXPECT_TRUE(NearXY(run.Items(1)[0]->m_ptTo, XY(0, 100), 1e-9));
    EXPECT_TRUE(NearXY(run.Items(1)[1]->m_ptTo, XY(-100, 100), 1e-9));
    EXPECT_EQ(run.runner.GetPoints().size(), 1);
    // pathlength in whole millimetres of a layer.
    ASSERT_TRUE(run.Piece(Slashed("rline 2, 10.5, 0 / rline 2, 0, 10 / pathlength 2, len")));
    EXPECT_EQ(run.Var("len"), 20);
}

TEST_P(ShapesDrawing, TheDrawingAreaKeepsScaleTenAndFitsTheDevice)
{
    CShapesRun run;
    CRecordingSurface dc;
    run.runner.SetDevice(QSize(400, 300));
    ASSERT_TRUE(run.Piece(Slashed("size 4000, 2000 / pset -4000, 2000 / rline 1, 4000, -2000"), &dc));
    EXPECT_EQ(run.runner.GetScale(), 10);
    const XY o = run.runner.GetOrigin();
    // The area from the origin to the left and up lies on the device.
    for (const QPointF& corner : {QPointF(o.x, o.y), QPointF(o.x - 40000, o.y + 20000)}) {
        const QPointF p = run.runner.GetMapping().map(corner);
        EXPECT_GE(p.x(), -0.5);
        EXPECT_LE(p.x(), 400.5);
        EXPECT_GE(p.y(), -0.5);
        EXPECT_LE(p.y(), 300.5);
    }
    // Layer pens of the preview: dotted for the contour layers.
    const auto lines = dc.CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].pen.style, KPen::Dot);
    // An empty device maps nothing: the origin stays.
    run.runner.SetDevice(QSize(0, 0));
    ASSERT_TRUE(run.Piece(Slashed("size 100, 100"), &dc));
    EXPECT_TRUE(NearXY(run.runner.GetOrigin(), XY(0, 0)));
    // Lines of layer 5 are previewed only when lines are drawn.
    run.runner.SetDevice(QSize(400, 300));
    g_bDrawLines = false;
    dc.Clear();
    ASSERT_TRUE(run.Piece(Slashed("size 100, 100 / rline 5, 10, 0 / rline 6, 10, 0"), &dc));
    ASSERT_EQ(dc.CallsOf(CRecordingSurface::LineCall).size(), 1);
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::LineCall)[0].pen.color, KShapeColors().path);
    g_bDrawLines = true;
}
