// The 3D part script against the scene it builds: centring, points read through mirror and
// offset, holes, polygons, errors and the view angles carried over.
#include "ViewsTestSupport.h"
#include "platform/Language.h"
#include "views/Script3D.h"

namespace {

// The bounding box of every vertex of the scene (children included), real z.
void Bounds(const C3DScene& scene, CPoint3D& min, CPoint3D& max)
{
    // Both corners start inverted, so the first vertex replaces every coordinate. A scene without
    // vertices leaves them at 1e9 and -1e9, and Centre then returns (0, 0, 0).
    min = CPoint3D(1e9, 1e9, 1e9);
    max = CPoint3D(-1e9, -1e9, -1e9);
    // A std::function rather than auto, because the lambda calls itself by name to go down through
    // children of children.
    std::function<void(const C3DObject&)> walk = [&](const C3DObject& o) {
        for (int i = 0; i < o.GetVertexCount(); ++i) {
            const CPoint3D v = o.GetVertex(i);
            min = CPoint3D(std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z));
            max = CPoint3D(std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z));
        }
        for (int c = 0; c < o.GetChildCount(); ++c)
            walk(*o.GetChild(c));
    };
    for (int i = 0; i < scene.GetObjectCount(); ++i)
        walk(*scene.GetObject(i));
}

// The middle of the bounding box, not the mean of the vertices, so extra points on one side do not
// pull it over.
CPoint3D Centre(const C3DScene& scene)
{
    CPoint3D min, max;
    Bounds(scene, min, max);
    return CPoint3D((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2);
}

void ExpectPoint(const CPoint3D& a, const CPoint3D& b, double tolerance = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A build that does not throw comes back as "no error" with -1 and 0, so a caller expecting source
// 154 fails instead of passing unnoticed.
CScriptError BuildError(C3DPartScript& script, const QString& text)
{
    try {
        script.Build(text, QString(), QString(), nullptr, K3DSettings());
    } catch (const CScriptError& e) {
        return e;
    }
    return CScriptError(QStringLiteral("no error"), -1, 0);
}

} // namespace

// The empty subclass gives these tests a suite name of their own on the shared fixture.
class Script3D : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Script3D);

TEST_P(Script3D, CentredOnItsExtentOrPlacedByTheGivenSize)
{
    // A box from (0, 0, 0) to (100, 50, 20): its own centre is (50, 25, 10).
    const QString box = QStringLiteral("cube 0, 0, 0, A, B, C, 1");
    C3DPartScript script;
    C3DScene& plain = script.Build(box, "A,B,C", "100,50,20", nullptr, K3DSettings());
    // Without "size" the box is moved by minus its own centre, (-50, -25, -10), and so lands on
    // the origin.
    ExpectPoint(Centre(plain), CPoint3D(0, 0, 0));
    EXPECT_TRUE(script.IsAutoCenter());
    ExpectPoint(script.GetSize(), CPoint3D(100, 50, 20));

    // With "size" the shift is minus half the given size, whatever the box measures: the centre
    // (50, 25, 10) less (100, 50, 20) is (-50, -25, -10).
    C3DScene& sized = script.Build(QStringLiteral("size 200, 100, 40\n") + box, "A,B,C", "100,50,20", nullptr, K3DSettings());
    ExpectPoint(Centre(sized), CPoint3D(50 - 100, 25 - 50, 10 - 20));
    EXPECT_FALSE(script.IsAutoCenter());

    // "setcenter" names the point where the box's centre lay in the build before, so the box now
    // ends on the origin.
    C3DScene& centred = script.Build(QStringLiteral("size 200, 100, 40\nsetcenter -50, -25, -10\n") + box, "A,B,C",
                                     "100,50,20", nullptr, K3DSettings());
    ExpectPoint(Centre(centred), CPoint3D(0, 0, 0));
    ExpectPoint(script.GetCenter(), CPoint3D(-50, -25, -10));
}

TEST_P(Script3D, PointsGoThroughMirrorThenOffset)
{
    C3DPartScript script;
    // The fixed size gives a known shift; automatic centring would hide the offset being tested.
    C3DScene& scene = script.Build(Slashed("size 1, 1, 1 / offset 10, 20, 30 / mirror x / tri 1, 2, 3, 4, 5, 6, 7, 8, 9 / "
                                         "mirror q / tri 1, 2, 3, 4, 5, 6, 7, 8, 9"),
                                   QString(), QString(), nullptr, K3DSettings());
    ASSERT_EQ(scene.GetObjectCount(), 2);
    scene.Translate(0.5, 0.5, 0.5);   // undo the placement by the size (-1/2 each)
    // The mirror acts first although "offset" stands earlier in the script: x = 1 becomes -1, then
    // 9. The other order would give -11.
    ExpectPoint(scene.GetObject(0)->GetVertex(0), CPoint3D(-1 + 10, 2 + 20, 3 + 30));
    ExpectPoint(scene.GetObject(0)->GetVertex(2), CPoint3D(-7 + 10, 8 + 20, 9 + 30));
    // Only the mirror is dropped. The offset still holds, so x is 11.
    ExpectPoint(scene.GetObject(1)->GetVertex(0), CPoint3D(1 + 10, 2 + 20, 3 + 30));   // an unknown axis clears
}

TEST_P(Script3D, PolygonsOfThreeToTwentyPoints)
{
    QString points;
    // Points on a circle of radius 100. The last angle is 24 * 0.25 = 6 radians, short of a full
    // turn, so no point repeats.
    for (int i = 0; i < 25; ++i)
        points += QStringLiteral(", %1, %2, 0").arg(100 * std::cos(i * 0.25)).arg(100 * std::sin(i * 0.25));
    // All 25 points follow the count each time, so only the count decides how many are used.
    for (int n : {0, 2, 3, 25}) {
        C3DPartScript script;
        C3DScene& scene = script.Build(QStringLiteral("poly %1").arg(n) + points, QString(), QString(), nullptr, K3DSettings());
        // Too few points give no object, but no error either: a throw from Build would fail the
        // test here.
        if (n < 3) {
            EXPECT_EQ(scene.GetObjectCount(), 0) << n;
            continue;
        }
        ASSERT_EQ(scene.GetObjectCount(), 1) << n;
        // A count of 25 is cut to 20 vertices and the polygon is still built.
        EXPECT_EQ(scene.GetObject(0)->GetVertexCount(), std::min(n, 20)) << n;
    }
}

TEST_P(Script3D, HolesNeedAnObjectAndEndWithTheScript)
{
    C3DPartScript script;
    const QString text = Slashed("size 100, 100, 100 / cutout / rect 0, 0, 0, 10, 10, 0");
    const CScriptError e = BuildError(script, text);
    EXPECT_EQ(e.GetErrorText(), _str(60203));
    EXPECT_EQ(e.m_nSource, 154);
    EXPECT_EQ(e.m_nLine, 2);

    // A script that stops inside "cutout": the next part's rectangle is an object again.
    C3DScene& first = script.Build(Slashed("rect 0, 0, 0, 100, 100, 0 / cutout / rect 10, 10, 0, 20, 20, 0"), QString(),
                                   QString(), nullptr, K3DSettings());
    ASSERT_EQ(first.GetObjectCount(), 1);
    // The hole hangs under the rectangle as a child and is not counted among the scene's objects.
    EXPECT_EQ(first.GetObject(0)->GetChildCount(), 1);
    // This must be the same script object, since a new one could not show a cutout state left over
    // from the last build.
    C3DScene& next = script.Build(Slashed("rect 0, 0, 0, 100, 100, 0 / rect 10, 10, 0, 20, 20, 0"), QString(), QString(),
                                  nullptr, K3DSettings());
    EXPECT_EQ(next.GetObjectCount(), 2);
    EXPECT_EQ(next.GetObject(0)->GetChildCount(), 0);
}

TEST_P(Script3D, AFailingScriptKeepsTheModelBuiltSoFar)
{
    C3DPartScript script;
    // The division by zero stops the run at the second statement, so the last triangle is never
    // added and one object remains.
    const CScriptError e = BuildError(script, Slashed("tri 0, 0, 0, 10, 0, 0, 0, 10, 0 / let x = 1/0 / tri 0, 0, 0, 1, 0, 0, 0, 1, 0"));
    EXPECT_EQ(e.m_nSource, 154);
    EXPECT_EQ(e.m_nLine, 1);
    // Build threw and returned no reference, so the partial model is reached through GetScene.
    ASSERT_NE(script.GetScene(), nullptr);
    EXPECT_EQ(script.GetScene()->GetObjectCount(), 1);
    // A statement the engine does not know fails when the script is loaded, also as a 3D error.
    EXPECT_EQ(BuildError(script, QStringLiteral("cube 0, 0, 0, 1, 1, 1\nsphere 1")).m_nSource, 154);
}

TEST_P(Script3D, ANewBuildKeepsTheViewAngles)
{
    C3DPartScript script;
    K3DSettings settings;
    settings.renderMode = 1;
    settings.fillColor = 0x123456;
    script.Build(QStringLiteral("cube 0, 0, 0, 1, 1, 1"), QString(), QString(), nullptr, settings);
    double a[3];
    script.GetScene()->GetViewAngles(a[0], a[1], a[2]);
    EXPECT_EQ(a[0], 45);
    EXPECT_EQ(a[1], -45);
    // These angles differ from the 45 and -45 of the first build, so a reset by the next build
    // would show.
    script.GetScene()->SetViewAngles(30, 20, 10);
    script.Build(QStringLiteral("cube 0, 0, 0, 1, 1, 1"), QString(), QString(), nullptr, settings);
    script.GetScene()->GetViewAngles(a[0], a[1], a[2]);
    EXPECT_EQ(a[0], 30);
    EXPECT_EQ(a[1], 20);
    EXPECT_EQ(a[2], 10);
    EXPECT_EQ(script.GetScene()->GetRenderMode(), 1);
    // Angles passed to Build win over the kept ones: 90 replaces 30.
    const double given[3] = {90, 0, 0};
    script.Build(QStringLiteral("cube 0, 0, 0, 1, 1, 1"), QString(), QString(), given, settings);
    script.GetScene()->GetViewAngles(a[0], a[1], a[2]);
    EXPECT_EQ(a[0], 90);
    // The words are known to the view's editor; evaluator functions answer 0x7000.
    EXPECT_EQ(script.FindCommand(QStringLiteral("cyl")), int(C3DPartScript::CMD_CYL));
    EXPECT_EQ(script.FindCommand(QStringLiteral("sin")), 0x7000);
    EXPECT_EQ(script.FindCommand(QStringLiteral("nothing")), -1);
}
