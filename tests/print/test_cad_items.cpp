// The modules' drawing items: stroke-font texts, parts built from relative moves, turning,
// extents, information, DXF entities and plates drawn on a recording surface.
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "modules/print/CadItems.h"
#include "modules/print/CharGen.h"
#include "platform/DrawSurface.h"

#include <cmath>

using namespace kprint;

namespace {

// The module-wide drawing state as the print modules keep it, put back after each test.
class CadItems : public CTestEnv {
protected:
    void TearDown() override
    {
        g_bToolsOnly = true;
        g_bViewPrinting = false;
        GetCharGen().SetSize(1.0);
        CTestEnv::TearDown();
    }
};

const double kDegree = M_PI / 180;

QVector<QPair<QPoint, QPoint>> Lines(const CRecordingSurface& dc)
{
    QVector<QPair<QPoint, QPoint>> out;
    for (const auto& c : dc.CallsOf(CRecordingSurface::LineCall))
        out.append({c.points[0], c.points[1]});
    return out;
}

} // namespace

TEST_F(CadItems, StrokeFontTexts)
{
    // "1" of height 10 reaches (75, 100).
    CCadText one(XY(0, 0), QStringLiteral("1"), 1);
    EXPECT_EQ(one.m_End, XY(75, 100));
    EXPECT_EQ(GetCharGen().GetTextExtent(QString()), QSize(0, 0));

    CCharGen& font = GetCharGen();
    font.SetAngle(0);
    font.SetHeight(10);
    CRecordingSurface a, ab, both, dollar, lower, spaced;
    font.DrawText(a, 0, 0, QStringLiteral("A"));
    font.DrawText(ab, 0, 0, QStringLiteral("B"));
    font.DrawText(both, 0, 0, QStringLiteral("AB"));
    font.DrawText(dollar, 0, 0, QStringLiteral("A$B"));
    EXPECT_EQ(font.DrawText(lower, 0, 0, QStringLiteral("abc")), 3);
    font.DrawText(spaced, 0, 0, QStringLiteral("A B"));
    // '$' takes A's advance: B starts where A's strokes end (inside A's cell), "AB" one
    // advance step further.
    const QPoint endOfA = Lines(a).last().second;
    auto shifted = Lines(ab);
    for (auto& l : shifted)
        l = {l.first + endOfA, l.second + endOfA};
    EXPECT_EQ(Lines(dollar), Lines(a) + shifted);
    EXPECT_LT(endOfA.x(), GetCharGen().GetTextExtent(QStringLiteral("A")).width() + 1);
    EXPECT_EQ(Lines(both)[Lines(a).size()].first.x(), endOfA.x() + 37);
    EXPECT_TRUE(lower.Calls().isEmpty());
    // A space is one empty advance: B starts one advance (9 x 12.5, truncated) further right.
    const auto spacedLines = Lines(spaced), bothLines = Lines(both);
    ASSERT_EQ(spacedLines.size(), bothLines.size());
    const int firstOfB = int(Lines(a).size());
    EXPECT_EQ(spacedLines[firstOfB].first - bothLines[firstOfB].first, QPoint(112, 0));
    // A text scaled by the print items' size factor draws larger, its extent stays.
    font.SetSize(2.0);
    CRecordingSurface big;
    font.DrawText(big, 0, 0, QStringLiteral("1"));
    EXPECT_EQ(Lines(big)[0].second, QPoint(150, 0));
    EXPECT_EQ(font.GetTextExtent(QStringLiteral("1")), QSize(75, 100));
}

TEST_F(CadItems, PartsBuiltFromRelativeMoves)
{
    CPart part;
    part.SetLayer(1);
    part.MoveTo(10, 0);
    part.ArcRel(0, 10, 90 * kDegree);   // centre 10 mm above the pen: a quarter arc
    ASSERT_EQ(part.GetCount(), 1);
    const auto* arc = dynamic_cast<const CCadArc*>(part.Items()[0].get());
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->m_dRadius, 100, 1e-9);
    EXPECT_NEAR(part.GetEndPoint().x, 200, 1e-9);
    EXPECT_NEAR(part.GetEndPoint().y, 100, 1e-9);

    // A sweep of 1 degree, or a centre under one file unit away, makes a straight item.
    for (const auto& [cx, cy, sweep] : {std::tuple{0.0, 10.0, 1 * kDegree}, std::tuple{0.0, 0.9, 90 * kDegree}}) {
        CPart p;
        p.ArcRel(cx, cy, sweep);
        ASSERT_EQ(p.GetCount(), 1);
        EXPECT_NE(dynamic_cast<const CCadLine*>(p.Items()[0].get()), nullptr) << cx << " " << cy << " " << sweep;
    }

    // The box follows lines and circles; a move leaves it alone.
    CPart box;
    box.MoveTo(-5, -5);
    box.LineRel(20, 0);
    box.AddCircle(3);
    EXPECT_EQ(box.GetRect().left, 0);   // the box starts at the origin
    EXPECT_EQ(box.GetRect().right, 180);
    EXPECT_EQ(box.GetRect().top, -50);
    EXPECT_EQ(box.GetRect().bottom, 0);
}

TEST_F(CadItems, TurnedPartBoxSpansItsItems)
{
    // A square turned by a quarter turn lies left of the origin: its box spans it in both axes.
    CPart part;
    part.SetLayer(1);
    part.LineRel(100, 0);
    part.LineRel(0, 50);
    part.LineRel(-100, 0);
    part.LineRel(0, -50);
    part.Rotate(M_PI / 2);
    EXPECT_NEAR(part.m_dMinX, -500, 1e-6);
    EXPECT_NEAR(part.m_dMaxX, 0, 1e-6);
    EXPECT_NEAR(part.m_dMinY, 0, 1e-6);
    EXPECT_NEAR(part.m_dMaxY, 1000, 1e-6);
    // The size keeps its sign rule: a part left of its origin has a negative width.
    EXPECT_NEAR(part.GetSize().x, -500, 1e-6);
    EXPECT_NEAR(part.GetSize().y, 1000, 1e-6);
}

TEST_F(CadItems, ArcExtents)
{
    // Under 2 degrees the extent is that of the two end points.
    const XY centre(0, 0), start(1000, 0), end(1000 * std::cos(kDegree), 1000 * std::sin(kDegree));
    CCadArc small(centre, 1000, start, end, 1, kDegree);
    const KRect r = small.GetExtent();
    EXPECT_EQ(r.left, 999);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.top, 17);     // (min x, max y, max x, min y)
    EXPECT_EQ(r.bottom, 0);
    // A half circle reaches the top of the circle and both ends.
    CCadArc half(centre, 1000, start, XY(-1000, 0), 1, M_PI);
    const KRect h = half.GetExtent();
    EXPECT_EQ(h.left, -1000);
    EXPECT_EQ(h.right, 1000);
    EXPECT_NEAR(h.top, 1000, 1);
    EXPECT_EQ(h.bottom, 0);

    // Sweeps a damaged file may hold: beyond a full turn the box is the whole circle, either
    // way; a sweep that is no number leaves the box at the end points.
    for (const double sweep : {-1e300, 1e300, -7 * M_PI, 7 * M_PI}) {
        CPart part;
        part.MoveTo(10, 0);
        part.ArcRel(-10, 0, sweep);   // centre at the origin, radius 100
        EXPECT_NEAR(part.m_dMinX, -100, 1) << sweep;
        EXPECT_NEAR(part.m_dMaxX, 100, 1) << sweep;
        EXPECT_NEAR(part.m_dMinY, -100, 1) << sweep;
        EXPECT_NEAR(part.m_dMaxY, 100, 1) << sweep;
        EXPECT_NEAR(part.Items()[0]->GetExtent().left, -100, 1) << sweep;
    }
}

TEST_F(CadItems, PartNumberOfAPartSpanningTheWholeRange)
{
    // A part read from a damaged file can have a box as wide as the coordinates go: its number
    // is still placed in the box's middle.
    g_bViewPrinting = false;
    CPart part;
    part.MoveTo(-1e12, -1e12);
    part.LineRel(0, 0);
    part.LineRel(2e12, 2e12);
    CRecordingSurface dc;
    part.DrawNumber(dc, 7);
    const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_LT(std::abs(texts[0].points[0].x()), 1000);
    EXPECT_LT(std::abs(texts[0].points[0].y()), 1000);
}

TEST_F(CadItems, InformationCountsThePartsOwnItems)
{
    CPart other;
    other.LineRel(1, 1);
    other.AddCircle(2);
    CPart part;
    part.SetLayer(1);
    part.LineRel(120, 0);
    part.LineRel(0, 40);
    part.ArcRel(0, -2, M_PI / 2);
    part.AddText(QStringLiteral("X"));
    QString info;
    part.GetInfo(info);
    EXPECT_EQ(info, "Size:       \t120 x 40 mm  \nNo. lines:  \t2\t\t\t\nNo. circles:\t0\t\t\t\n"
                    "No. arcs:   \t1\t\t\t\nNo. texts:  \t1\t\t\t\n");
    EXPECT_GE(g_nLines, 3);   // the module-wide counters count both parts
    EXPECT_GE(g_nCircles, 1);
    QString plateInfo;
    CPlate(false).GetInfo(plateInfo);
    EXPECT_EQ(plateInfo, "Plate info. not yet implemented !");
}

TEST_F(CadItems, DxfEntities)
{
    CStringLineWriter line;
    CCadLine(XY(1005.7, 2000), XY(0, 0), 1).ExportDXF(line, 0, 0);
    EXPECT_EQ(line.m_sText, "0\nLINE\n8\n1\n10\n100.50\n20\n200.00\n11\n0.00\n21\n0.00\n");

    CStringLineWriter arc;
    CCadArc(XY(0, 0), 100, XY(0, 100), XY(100, 0), 1, -M_PI / 2).ExportDXF(arc, 50, 0);
    EXPECT_EQ(arc.m_sText, "0\nARC\n8\n1\n10\n5.00\n20\n0.00\n40\n10.00\n50\n0.00\n51\n90.00\n");

    CStringLineWriter circleAndText;
    CCadCircle(XY(10, 20), 55, 1).ExportDXF(circleAndText, 0, 0);
    CCadText(XY(15, 25), QStringLiteral("AB"), 5, float(M_PI / 2), 2).ExportDXF(circleAndText, 0, 0);
    EXPECT_EQ(circleAndText.m_sText, "0\nCIRCLE\n8\n1\n10\n1.00\n20\n2.00\n40\n5.50\n"
                                     "0\nTEXT\n8\n2\n10\n1.50\n20\n2.50\n40\n0.50\n50\n90.00\n1\nAB\n");

    // A part writes its torch items only; a plate every part at its offset.
    CPlate plate(false);
    CPart* part = plate.NewPart();
    part->SetLayer(1);
    part->LineRel(10, 0);
    part->SetLayer(2);
    part->LineRel(0, 10);
    part->SetOffset(1000, 0);
    CStringLineWriter plateText;
    plate.ExportDXF(plateText, 99, 99);
    EXPECT_EQ(plateText.m_sText, "0\nLINE\n8\n1\n10\n100.00\n20\n0.00\n11\n110.00\n21\n0.00\n");
}

TEST_F(CadItems, PlateLinksItsPartsByTheirMoves)
{
    CPlate plate(true);
    plate.m_dMaxX = 20000;
    plate.m_dMaxY = 10000;
    for (int i = 0; i < 3; ++i) {
        CPart* part = plate.NewPart();
        part->SetLayer(0);
        part->LineRel(5, 5);      // the move to the contour
        part->SetLayer(1);
        part->LineRel(10, 0);
        part->SetOffset(1000.0 * i, 500.0 * i);
    }
    g_bToolsOnly = false;
    CRecordingSurface dc;
    plate.Draw(dc);
    const auto lines = Lines(dc);
    ASSERT_EQ(lines.size(), 6);
    // Each part's first move starts where the previous part ended (the first at the origin).
    EXPECT_EQ(lines[0].first, QPoint(0, 0));
    EXPECT_EQ(lines[2].first, QPoint(150, 50));
    EXPECT_EQ(lines[4].first, QPoint(1150, 550));
    // Moves show two dots each.
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::EllipseCall).size(), 6);

    g_bToolsOnly = true;
    CRecordingSurface toolsOnly;
    plate.Draw(toolsOnly);
    EXPECT_EQ(Lines(toolsOnly).size(), 3);
    EXPECT_TRUE(toolsOnly.CallsOf(CRecordingSurface::EllipseCall).isEmpty());

    // The plate's rectangles: the header's size, a part's offset and size.
    EXPECT_EQ(plate.GetItemRect(1).left, 1000);
    EXPECT_EQ(plate.GetItemRect(1).right, 1150);
    EXPECT_EQ(plate.GetItemRect(5).right, 0);
}

TEST_F(CadItems, SnapToItemEnds)
{
    CPlate plate(false);
    CPart* part = plate.NewPart();
    part->LineRel(10, 0);
    part->SetOffset(500, 500);
    g_SnapZone = XY(5, 5);
    XY near(603, 502);
    EXPECT_TRUE(plate.Snap(near));
    EXPECT_EQ(near, XY(600, 500));
    XY far(620, 500);
    EXPECT_FALSE(plate.Snap(far));
    g_SnapZone = XY();
}
