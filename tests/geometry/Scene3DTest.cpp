// The 3D part model: primitives, projection, shading, centring and painting.
#include "geometry/Scene3D.h"
#include "platform/DrawSurface.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Builds small 3D scenes and checks them by reading back stored vertices or by painting them and
// looking at what arrives. A CRecordingSurface keeps the paint calls, which are cut down to filled
// polygons in recorded order, so an index into that list is a place in the painting order. Two
// tests paint through a CPainterSurface into a QImage, because pixels show whether a hole really
// stays open. Where depth order or pixel positions are checked, the view angles are set to zero
// first, so depth follows plain z and a point lands at its own x and y plus the pan.
void ExpectPoint(const CPoint3D& p, double x, double y, double z, double tol = 1e-9)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// Keeps both kinds of filled polygon, with and without holes, so a face is found whichever way it
// was drawn. Polylines and other calls are dropped.
QVector<CRecordingSurface::KCall> Filled(const CRecordingSurface& dc)
{
    QVector<CRecordingSurface::KCall> out;
    for (const auto& c : dc.Calls())
        if (c.kind == CRecordingSurface::PolygonCall || c.kind == CRecordingSurface::PolygonWithHolesCall)
            out.append(c);
    return out;
}

} // namespace

TEST(Scene3D, NewScene)
{
    C3DScene scene;
    EXPECT_EQ(scene.GetRenderMode(), 2);
    EXPECT_DOUBLE_EQ(scene.GetZoom(), 1.0);
    double a0, a1, a2;
    scene.GetViewAngles(a0, a1, a2);
    EXPECT_EQ(a0, 45);
    EXPECT_EQ(a1, -45);
    EXPECT_EQ(a2, 0);
    EXPECT_NEAR(scene.GetSegmentAngle(), 10 * M_PI / 180, 1e-15);
    // Both start at 1 so that the zeros checked below must have been written by GetPanOffset.
    int x = 1, y = 1;
    scene.GetPanOffset(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // Each scene keeps its own pan offset.
    scene.SetPanOffset(40, 30);
    // Constructing this scene is the whole probe: with a shared offset, its initial zeros would
    // replace the 40 and 30 just set.
    C3DScene second;
    scene.GetPanOffset(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
}

TEST(Scene3D, CircleAndProjection)
{
    C3DScene scene;
    scene.AddCircle(3, CPoint3D(0, 0, 0), 100, true, false);
    ASSERT_EQ(scene.GetObjectCount(), 1);
    // GetObject hands out a const object, but Project fills in m_Projected, so the const has to be
    // cast away.
    C3DObject& circle = const_cast<C3DObject&>(*scene.GetObject(0));
    EXPECT_EQ(circle.GetVertexCount(), 37);
    // The temporary array lives until the end of the full expression, so its data pointer stays
    // valid for the call.
    const KRotationTable zero = C3DScene::MakeRotationTable(std::array<double, 3>{0, 0, 0}.data());
    circle.Project(zero.data(), 1.0, true);
    ExpectPoint(circle.m_Projected[0], -100, 0, 0);

    // A vertex stored as (u, v, -z) projects to (u, v) with depth z; the depth key is the middle.
    C3DObject tri;
    tri.AddVertex(CPoint3D(1, 2, 30));
    tri.AddVertex(CPoint3D(3, 4, 10));
    tri.AddVertex(CPoint3D(3, 4, 10));   // equal to an earlier one: ignored
    ASSERT_EQ(tri.GetVertexCount(), 2);
    // The raw member shows the negated z, while GetVertex on the next line turns the sign back to
    // the one given.
    ExpectPoint(tri.m_Vertices[0], 1, 2, -30);
    ExpectPoint(tri.GetVertex(0), 1, 2, 30);
    tri.Project(zero.data(), 2.0, true);
    // The zoom of 2 scales depth as well as x and y: (1, 2, 30) becomes (2, 4, 60), and the other
    // vertex gets depth 20.
    ExpectPoint(tri.m_Projected[0], 2, 4, 60);
    EXPECT_EQ(tri.m_nDepthKey, (60 + 20) / 2);

    // The table's rotation of a point, against the projection of the same point.
    CPoint3D p(10, 20, 30);
    const double angles[3] = {30, -60, 45};
    const KRotationTable t = C3DScene::MakeRotationTable(angles);
    p.Rotate(t.data());
    C3DObject one;
    // AddVertex negates z, so giving -30 stores 30, the same point as p before its rotation. The
    // projected depth has the opposite sign again, hence -p.z below.
    one.AddVertex(CPoint3D(10, 20, -30));
    one.Project(t.data(), 1.0, true);
    ExpectPoint(one.m_Projected[0], p.x, p.y, -p.z);
    EXPECT_EQ(C3DScene::MakeRotationTable(nullptr), (KRotationTable{1, 1, -1, 0, 0, 0}));
}

TEST(Scene3D, Frame)
{
    // In each case p1 and p2 agree in one coordinate, which fixes the plane of the frame. The four
    // q corners are that rectangle widened by the frame width of 10 on every side, so 0 to 100
    // becomes -10 to 110.
    struct Case {
        CPoint3D p1, p2;
        CPoint3D q[4];
        int normal;   // axis the rectangles reach 5 along
    } cases[] = {
        {CPoint3D(0, 0, 0), CPoint3D(100, 0, 50),
         {CPoint3D(-10, 0, -10), CPoint3D(110, 0, -10), CPoint3D(110, 0, 60), CPoint3D(-10, 0, 60)}, 2},
        {CPoint3D(0, 0, 5), CPoint3D(100, 50, 5),
         {CPoint3D(-10, -10, 5), CPoint3D(110, -10, 5), CPoint3D(110, 60, 5), CPoint3D(-10, 60, 5)}, 3},
        {CPoint3D(7, 0, 0), CPoint3D(7, 100, 50),
         {CPoint3D(7, -10, -10), CPoint3D(7, 110, -10), CPoint3D(7, 110, 60), CPoint3D(7, -10, 60)}, 1},
    };
    for (const Case& c : cases) {
        C3DScene scene;
        scene.AddFrame(c.p1, c.p2, 10, true);
        ASSERT_EQ(scene.GetObjectCount(), 8);
        // The outer corners are read by walking round the frame: vertex 1 of the first object is
        // the starting corner, and vertex 2 of objects 0, 1 and 2 is the next corner each time.
        ExpectPoint(scene.GetObject(0)->GetVertex(1), c.q[0].x, c.q[0].y, c.q[0].z);
        ExpectPoint(scene.GetObject(0)->GetVertex(2), c.q[1].x, c.q[1].y, c.q[1].z);
        ExpectPoint(scene.GetObject(1)->GetVertex(2), c.q[2].x, c.q[2].y, c.q[2].z);
        ExpectPoint(scene.GetObject(2)->GetVertex(2), c.q[3].x, c.q[3].y, c.q[3].z);
        // Objects 4 to 7 are the rectangles that stand out from the frame's plane.
        for (int i = 4; i < 8; ++i) {
            CPoint3D mn, mx;
            scene.GetObject(i)->GetBounds(mn, mx);
            // GetBounds works on stored values, so for a frame of constant z both the base and the
            // reach carry the negated sign. With z = 5 the base is -5, and reaching 5 towards
            // larger z gives mn.z = -10.
            const double base = c.normal == 1 ? c.p1.x : c.normal == 2 ? c.p1.y : -c.p1.z;
            const double reach = c.normal == 1 ? mx.x : c.normal == 2 ? mx.y : mn.z;   // z is stored negated
            EXPECT_NEAR(std::abs(reach - base), 5, 1e-9);
            EXPECT_TRUE(scene.GetObject(i)->m_bOutline);
        }
    }
}

TEST(Scene3D, ConesAndCylinders)
{
    C3DScene scene;
    // 360 / 90 would be four steps, but the cone gets five equal ones of 360 / 5 = 72 degrees, one
    // object per step.
    scene.SetSegmentSize(90);
    scene.AddCone(3, CPoint3D(0, 0, 0), CPoint3D(100, 0, 0), CPoint3D(100, 0, 0), CPoint3D(0, 0, 200));
    EXPECT_EQ(scene.GetObjectCount(), 5);   // steps of 72 degrees
    ExpectPoint(scene.GetObject(0)->GetVertex(0), 0, 0, 200);
    ExpectPoint(scene.GetObject(0)->GetVertex(1), 100, 0, 0);

    for (int plane = 1; plane <= 3; ++plane) {
        SCOPED_TRACE(plane);
        C3DScene s;
        const CPoint3D p1(10, 20, 30);
        // In plane 1, p2 lies 50 from p1 along y and p3 lies 80 from it along z, while their x
        // values 0 and 90 place the two rings. Planes 2 and 3 use the same distances on their own
        // axes.
        const CPoint3D p2 = plane == 1 ? CPoint3D(0, 70, 30) : plane == 2 ? CPoint3D(60, 0, 30) : CPoint3D(60, 20, 0);
        const CPoint3D p3 = plane == 1 ? CPoint3D(90, 20, 110) : plane == 2 ? CPoint3D(10, 90, 110) : CPoint3D(10, 100, 90);
        s.AddCylinder(plane, p1, p2, p3);
        // Must stop the test here, since the checks below index the first and the last object.
        ASSERT_GT(s.GetObjectCount(), 0);
        ExpectPoint(s.GetObject(0)->GetVertex(0), p2.x, p2.y, p2.z, 1e-9);   // the first ring starts at p2
        const C3DObject* last = s.GetObject(s.GetObjectCount() - 1);
        ExpectPoint(last->GetVertex(2), p3.x, p3.y, p3.z, 1e-9);             // the second ends at p3
    }
    C3DScene none;
    // Planes outside 1 to 3 add nothing; 4 and 0 are the values on either side of that range.
    none.AddCone(4, CPoint3D(), CPoint3D(1, 0, 0), CPoint3D(1, 0, 0), CPoint3D());
    none.AddCylinder(0, CPoint3D(), CPoint3D(1, 0, 0), CPoint3D(1, 0, 0));
    EXPECT_EQ(none.GetObjectCount(), 0);
}

TEST(Scene3D, Shades)
{
    C3DScene scene;
    scene.SetViewAngles(0, 0, 0);
    scene.SetHue(RGB(255, 0, 0));
    scene.SetOutlineColor(RGB(1, 2, 3));
    // The rectangles are added out of depth order, so the order of the fills must come from
    // sorting. Only the one at z = 50 has its outline flag set, which marks it among the fills.
    for (double z : {0.0, 100.0, 50.0})
        scene.AddRect(CPoint3D(0, 0, z), CPoint3D(100, 100, z), z == 50.0, false);
    CRecordingSurface dc;
    scene.Paint(dc);
    const auto fills = Filled(dc);
    ASSERT_EQ(fills.size(), 3);
    // Painter's order, farthest first; the nearest gets the high contrast value.
    EXPECT_EQ(fills[0].brush.color, RGB(255, 40, 40));
    // The shade runs from 40 for the farthest key to 240 for the nearest, so the middle one gets
    // 140. It is added to each hue channel and capped at 255, which is why red stays at 255.
    EXPECT_EQ(fills[1].brush.color, RGB(255, 140, 140));
    EXPECT_EQ(fills[2].brush.color, RGB(255, 240, 240));
    EXPECT_EQ(fills[0].pen.color, RGB(255, 40, 40));   // outline flag off: edges invisible
    EXPECT_EQ(fills[1].pen.color, RGB(1, 2, 3));

    C3DScene flat;
    flat.SetHue(RGB(10, 20, 30));
    flat.AddTriangle(CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0), false, false);
    CRecordingSurface one;
    flat.Paint(one);
    ASSERT_EQ(Filled(one).size(), 1);
    // With 240 added to the hue (10, 20, 30), red becomes 250 while green and blue would pass 255
    // and are capped.
    EXPECT_EQ(Filled(one)[0].brush.color, RGB(250, 255, 255));   // all keys equal: the high value

    flat.SetRenderMode(1);
    CRecordingSurface plain;
    flat.Paint(plain);
    // Mode 1 uses this fixed grey for the fill, whatever the hue or depth.
    EXPECT_EQ(Filled(plain)[0].brush.color, COLORREF(0xDCDCDC));
    EXPECT_EQ(Filled(plain)[0].pen.color, COLORREF(0));

    flat.SetRenderMode(0);
    CRecordingSurface wire;
    flat.Paint(wire);
    const auto lines = wire.CallsOf(CRecordingSurface::PolylineCall);
    ASSERT_EQ(lines.size(), 1);
    // A polyline does not close itself, so the triangle needs its three points and the first one
    // again.
    EXPECT_EQ(lines[0].points.size(), 4);   // back to the first point
    EXPECT_EQ(lines[0].points.first(), lines[0].points.last());

    // An unknown mode paints nothing at all; it does not fall back to one of the others.
    flat.SetRenderMode(7);
    CRecordingSurface nothing;
    flat.Paint(nothing);
    EXPECT_TRUE(nothing.Calls().isEmpty());
}

TEST(Scene3D, CenterAndExtent)
{
    C3DScene scene;
    scene.AddCube(CPoint3D(0, 0, 10), CPoint3D(100, 50, 30), true, true);
    EXPECT_EQ(scene.GetObjectCount(), 6);
    ExpectPoint(scene.GetExtent(), 100, 50, 20);
    // The middle of the cube, (50, 25, 20), moves to the origin.
    scene.Center();
    CPoint3D mn, mx;
    scene.GetBounds(mn, mx);
    ExpectPoint(mn, -50, -25, -10);
    ExpectPoint(mx, 50, 25, 10);
    scene.SetOffset(CPoint3D(1, 2, 3));
    // The offset comes on top of the centring and changes the vertices without any painting:
    // corner (0, 0, 10) is centred to (-50, -25, -10) and then moved by (1, 2, 3).
    ExpectPoint(scene.GetObject(0)->GetVertex(0), -49, -23, 3 - 10);

    C3DScene empty;
    empty.Center();
    EXPECT_EQ(empty.GetObjectCount(), 0);
}

TEST(Scene3D, SegmentSizeAndLargePolygons)
{
    C3DScene scene;
    // Zero, negative and NaN sizes all end up as one degree. NaN is listed because it compares
    // false with everything, so a plain test for <= 0 would let it through.
    for (double bad : {0.0, -5.0, std::nan("")}) {
        scene.SetSegmentSize(bad);
        EXPECT_NEAR(scene.GetSegmentAngle(), M_PI / 180, 1e-15);
    }
    scene.AddCircle(1, CPoint3D(0, 0, 0), 500, false, false);
    const int n = scene.GetObject(0)->GetVertexCount();
    EXPECT_GT(n, 250);
    CRecordingSurface dc;
    scene.Paint(dc);
    ASSERT_EQ(Filled(dc).size(), 1);
    EXPECT_EQ(Filled(dc)[0].points.size(), n);   // every point is drawn
}

TEST(Scene3D, CutOutsCloneAndConnect)
{
    C3DScene scene;
    scene.AddRect(CPoint3D(0, 0, 0), CPoint3D(10, 10, 0), false, true);   // a cut-out with nothing to cut
    EXPECT_EQ(scene.GetObjectCount(), 0);
    const CPoint3D pts[3] = {CPoint3D(0, 0, 0), CPoint3D(1, 0, 0), CPoint3D(0, 1, 0)};
    // A count of zero and a null point array are both ignored without adding an object.
    scene.AddPolygon(0, pts, false, false);
    scene.AddPolygon(3, nullptr, false, false);
    EXPECT_EQ(scene.GetObjectCount(), 0);

    scene.SetHue(RGB(9, 8, 7));
    scene.AddRect(CPoint3D(0, 0, 10), CPoint3D(100, 50, 10), true, false);
    // The cut-out becomes a child of the rectangle before it, so the number of objects stays at
    // one.
    scene.AddRect(CPoint3D(20, 20, 10), CPoint3D(40, 40, 10), true, true);
    ASSERT_EQ(scene.GetObjectCount(), 1);
    EXPECT_EQ(scene.GetObject(0)->GetChildCount(), 1);

    // The copy takes the colour, outline flag and corners of the last object, moved to z = 30, but
    // not its hole.
    scene.CloneLast(3, 30);   // z as the script gives it
    ASSERT_EQ(scene.GetObjectCount(), 2);
    const C3DObject* clone = scene.GetObject(1);
    EXPECT_EQ(clone->GetChildCount(), 0);
    EXPECT_EQ(clone->m_Color, RGB(9, 8, 7));
    EXPECT_TRUE(clone->m_bOutline);
    ExpectPoint(clone->GetVertex(2), 100, 50, 30);

    scene.SetHue(RGB(1, 1, 1));
    // The hole's corners also lie at z = 10, yet only four vertices are collected, so children
    // take no part. The clone at 30 is 18.5 away.
    scene.Connect(3, 11.5, false);   // |z - 11.5| < 2: the first rectangle's four corners
    ASSERT_EQ(scene.GetObjectCount(), 3);
    EXPECT_EQ(scene.GetObject(2)->GetVertexCount(), 4);
    ExpectPoint(scene.GetObject(2)->GetVertex(0), 0, 0, 10);
    EXPECT_EQ(scene.GetObject(2)->m_Color, RGB(1, 1, 1));
    scene.Connect(3, 500, false);
    EXPECT_EQ(scene.GetObjectCount(), 3);

    // The extra rotation turns what is added afterwards, until it is switched off.
    const CPoint3D quarter(0, 0, 90);
    // A quarter turn about z takes (100, 0) to (0, 100) and (0, 100) to (-100, 0).
    scene.SetRotation(&quarter);
    scene.AddTriangle(CPoint3D(100, 0, 0), CPoint3D(0, 100, 0), CPoint3D(0, 0, 0), false, false);
    ExpectPoint(scene.GetObject(3)->GetVertex(0), 0, 100, 0, 1e-9);
    ExpectPoint(scene.GetObject(3)->GetVertex(1), -100, 0, 0, 1e-9);
    scene.SetRotation(nullptr);
    scene.AddTriangle(CPoint3D(100, 0, 0), CPoint3D(0, 100, 0), CPoint3D(0, 0, 0), false, false);
    ExpectPoint(scene.GetObject(4)->GetVertex(0), 100, 0, 0);
}

TEST(Scene3D, HolesStayOpenAfterAPan)
{
    C3DScene scene;
    scene.SetViewAngles(0, 0, 0);
    scene.SetRenderMode(1);
    scene.AddRect(CPoint3D(10, 10, 0), CPoint3D(110, 110, 0), false, false);
    scene.AddRect(CPoint3D(40, 40, 0), CPoint3D(80, 80, 0), false, true);
    // The pan is set after both rectangles were added, so it has to reach the hole as well as the
    // face at painting time.
    scene.SetPanOffset(40, 30);

    CRecordingSurface dc;
    scene.Paint(dc);
    const auto fills = Filled(dc);
    ASSERT_EQ(fills.size(), 1);
    ASSERT_EQ(fills[0].kind, CRecordingSurface::PolygonWithHolesCall);
    ASSERT_EQ(fills[0].holes.size(), 1);
    // The hole's corner (40, 40) plus the pan (40, 30).
    EXPECT_EQ(fills[0].holes[0].first(), QPoint(80, 70));

    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        CPainterSurface surface(painter);
        scene.Paint(surface);
    }
    EXPECT_EQ(image.pixelColor(100, 90), QColor(Qt::white));               // the hole's panned centre
    EXPECT_EQ(image.pixelColor(60, 50), QColor(0xDC, 0xDC, 0xDC));          // the fill beside it
    // This point lay in the face before the pan; afterwards the face starts at (50, 40).
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));                 // outside, unpanned place
}

TEST(Scene3D, AFaceWithHolesIsFilledAroundThem)
{
    // Two overlapping holes, the second outlined: nothing is filled inside either of them or
    // where they overlap, the outlined one shows its border, and the face is filled around them.
    C3DScene scene;
    scene.SetViewAngles(0, 0, 0);
    scene.SetRenderMode(1);
    scene.SetOutlineColor(0x0000FF);   // red
    scene.AddRect(CPoint3D(0, 0, 0), CPoint3D(150, 150, 0), false, false);
    scene.AddRect(CPoint3D(20, 20, 0), CPoint3D(80, 80, 0), false, true);
    scene.AddRect(CPoint3D(60, 60, 0), CPoint3D(120, 120, 0), true, true);
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CPainterSurface surface(painter);
        scene.Paint(surface);
    }
    const QColor fill(0xDC, 0xDC, 0xDC);
    EXPECT_EQ(image.pixelColor(40, 40), QColor(Qt::white));    // inside the first hole
    // The holes share the square from 60 to 80. An odd-even fill over all three outlines would
    // count three layers here and fill it.
    EXPECT_EQ(image.pixelColor(70, 70), QColor(Qt::white));    // where the holes overlap
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::white));  // inside the second hole
    EXPECT_EQ(image.pixelColor(10, 140), fill);                // the face beside them
    EXPECT_EQ(image.pixelColor(130, 30), fill);
    // The second hole's right edge runs along x = 120.
    EXPECT_EQ(image.pixelColor(120, 100), QColor(Qt::red));    // the outlined hole's border
    EXPECT_EQ(image.pixelColor(170, 170), QColor(Qt::white));  // outside the face
}
