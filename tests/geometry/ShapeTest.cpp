// Cutting shapes: building the contour (seams, notches, holes), the automatic split, the
// generated pieces and the shape list.
#include "CutFileReader.h"
#include "geometry/CuttingFiles.h"
#include "geometry/ProductionFixture.h"
#include "geometry/Shape.h"
#include "geometry/ShapeList.h"
#include "platform/Language.h"
#include "script/ScriptError.h"
#include <cmath>

namespace {

constexpr double kTol = 1e-6;

// The working points of an item as a comparable text.
std::string Work(const CCadItem& item)
{
    return QStringLiteral("(%1,%2)-(%3,%4)")
        .arg(item.m_ptStart.x, 0, 'f', 1)
        .arg(item.m_ptStart.y, 0, 'f', 1)
        .arg(item.m_ptEnd.x, 0, 'f', 1)
        .arg(item.m_ptEnd.y, 0, 'f', 1)
        .toStdString();
}

std::vector<std::string> Works(const CItemList& items, size_t from = 0)
{
    std::vector<std::string> out;
    for (size_t i = from; i < items.size(); ++i)
        out.push_back(Work(*items[i]));
    return out;
}

// A clockwise rectangle from the origin on layer 1 (so a seam allowance lies outside).
void Rectangle(CShape& s, double w, double h, int leftFrame = 0)
{
    s.AddLine(XY(0, 0), XY(0, h), 1, leftFrame);
    s.AddLine(XY(0, h), XY(w, h), 1, 0);
    s.AddLine(XY(w, h), XY(w, 0), 1, 0);
    s.AddLine(XY(w, 0), XY(0, 0), 1, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction (no catalogue needed)

class ShapeConstruction : public CTestEnv {};

TEST_F(ShapeConstruction, ShortEdgeChangesNothing)
{
    CShape s;
    s.AddLine(XY(0, 0), XY(100, 0), 5, 0);
    s.AddLine(XY(0, 0), XY(0.9, 0), 1, 0);
    EXPECT_EQ(s.m_nLayer, 5);
    EXPECT_TRUE(s.Layer(1).empty());
    s.AddCircle(XY(0, 0), 10, 23);   // no such layer: ignored
    s.AddCircle(XY(0, 0), 10, 2);
    EXPECT_EQ(s.Layer(2).size(), 1u);
}

TEST_F(ShapeConstruction, SeamStartSegmentConnectingLineAndOffsetEdge)
{
    CShape s;
    s.SetSeam(50, 100);
    s.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    ASSERT_EQ(s.Layer(1).size(), 3u);
    EXPECT_EQ(Works(s.Layer(1)), (std::vector<std::string>{"(0.0,0.0)-(100.0,0.0)", "(100.0,0.0)-(100.0,50.0)",
                                                            "(100.0,50.0)-(400.0,50.0)"}));
    EXPECT_EQ(s.Layer(1)[0]->m_nOffset, 0);
    EXPECT_EQ(s.Layer(1)[2]->m_nOffset, 50);
    EXPECT_EQ(s.Layer(1)[2]->GetLength(), 300);
    EXPECT_EQ(s.m_nSeamLength, 0);
    // The next edge keeps the allowance: no start segment, a corner notch at the left turn.
    s.AddLine(XY(400, 0), XY(400, 400), 1, 0);
    EXPECT_EQ(Works(s.Layer(1), 2), (std::vector<std::string>{"(100.0,50.0)-(350.0,50.0)", "(350.0,50.0)-(400.0,0.0)",
                                                               "(400.0,0.0)-(350.0,50.0)", "(350.0,50.0)-(350.0,400.0)"}));
}

TEST_F(ShapeConstruction, JointsByNotchMode)
{
    struct Case {
        const char* name;
        int mode;
        XY third;   // the second edge runs from (0, 400) to here
        std::vector<std::string> tail;   // the items after the first edge
    } cases[] = {
        {"right turn, corner notch", NOTCH_CORNER, XY(400, 400),
         {"(-50.0,400.0)-(0.0,400.0)", "(0.0,400.0)-(0.0,450.0)", "(0.0,450.0)-(400.0,450.0)"}},
        {"right turn, mitre", NOTCH_MITRE, XY(400, 400), {"(-50.0,450.0)-(400.0,450.0)"}},
        {"in line, corner notch only at a turn", NOTCH_CORNER, XY(0, 800), {"(-50.0,400.0)-(-50.0,800.0)"}},
        {"in line, notch at every joint", NOTCH_ALWAYS, XY(0, 800),
         {"(-50.0,400.0)-(0.0,400.0)", "(0.0,400.0)-(-50.0,400.0)", "(-50.0,400.0)-(-50.0,800.0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CShape s;
        s.SetNotchMode(NOTCH_MODE(c.mode));
        s.SetSeam(50, 0);
        s.AddLine(XY(0, 0), XY(0, 400), 1, 0);
        s.AddLine(XY(0, 400), c.third, 1, 0);
        ASSERT_GE(s.Layer(1).size(), 2u);
        EXPECT_EQ(Work(*s.Layer(1)[0]), "(0.0,0.0)-(-50.0,0.0)");   // out to the allowance
        std::vector<std::string> tail = Works(s.Layer(1), 2);
        EXPECT_EQ(tail, c.tail);
        if (c.mode == NOTCH_MITRE) {
            EXPECT_EQ(Work(*s.Layer(1)[1]), "(-50.0,0.0)-(-50.0,450.0)");
        }
    }
}

TEST_F(ShapeConstruction, SeamEndWithAndWithoutEndSegment)
{
    CShape plain;
    plain.SetSeam(50, 0);
    plain.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    plain.SetSeam(0, 0);
    EXPECT_EQ(Works(plain.Layer(1), 1), (std::vector<std::string>{"(0.0,50.0)-(400.0,50.0)", "(400.0,50.0)-(400.0,0.0)"}));

    CShape shortened;
    shortened.SetSeam(50, 0);
    shortened.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    shortened.SetSeam(0, 30);
    EXPECT_EQ(Works(shortened.Layer(1), 1),
              (std::vector<std::string>{"(0.0,50.0)-(370.0,50.0)", "(370.0,50.0)-(370.0,0.0)", "(370.0,0.0)-(400.0,0.0)"}));
    EXPECT_EQ(shortened.m_nSeamLength, 0);
}

TEST_F(ShapeConstruction, Notches)
{
    CShape none;
    none.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    none.MakeNotch(0, 0);   // no depth and no allowance
    EXPECT_EQ(none.Layer(1).size(), 1u);

    CShape slit;
    slit.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    slit.MakeNotch(20, 0);
    EXPECT_EQ(Works(slit.Layer(1), 1), (std::vector<std::string>{"(400.0,0.0)-(400.0,-20.0)", "(400.0,-20.0)-(400.0,0.0)"}));

    CShape vee;
    vee.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    vee.MakeNotch(20, 30);
    EXPECT_EQ(Works(vee.Layer(1)),
              (std::vector<std::string>{"(0.0,0.0)-(370.0,0.0)", "(370.0,0.0)-(400.0,-20.0)", "(400.0,-20.0)-(400.0,0.0)"}));

    CShape left;   // a negative depth puts the notch on the left
    left.AddLine(XY(0, 0), XY(400, 0), 1, 0);
    left.MakeNotch(-20, 0);
    EXPECT_EQ(Work(*left.Layer(1)[1]), "(400.0,0.0)-(400.0,20.0)");
}

TEST_F(ShapeConstruction, HolesAlongTheHoleLine)
{
    CShape s;
    s.AddLine(XY(0, 0), XY(2200, 0), 6, 0);
    s.GenHoles(50, 1000, 100);
    EXPECT_TRUE(s.Layer(6).empty());
    ASSERT_EQ(s.Layer(4).size(), 3u);
    const double xs[] = {100, 1100, 2100};
    for (int i = 0; i < 3; ++i) {
        const auto* c = dynamic_cast<const CCadCircle*>(s.Layer(4)[size_t(i)].get());
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->m_ptCenter.x, xs[i], kTol);
        EXPECT_NEAR(c->m_ptCenter.y, 0, kTol);
        EXPECT_EQ(c->m_nRadius, 25);
        EXPECT_EQ(c->m_nTag, 999);
    }
    EXPECT_EQ(s.m_nLayer, 4);

    // No spacing or no diameter: no hole (the line goes all the same); an empty line: nothing.
    for (auto args : {std::array<int, 3>{50, 0, 100}, std::array<int, 3>{0, 1000, 100}}) {
        CShape t;
        t.AddLine(XY(0, 0), XY(2200, 0), 6, 0);
        t.GenHoles(args[0], args[1], args[2]);
        EXPECT_TRUE(t.Layer(4).empty());
        EXPECT_TRUE(t.Layer(6).empty());
    }
    CShape empty;
    empty.GenHoles(50, 1000, 100);
    EXPECT_TRUE(empty.Layer(4).empty());
}

TEST_F(ShapeConstruction, SplitSearches)
{
    EXPECT_EQ(CShape::CountSplits(3000, 2999, 10), 0);
    EXPECT_EQ(CShape::CountSplits(3000, 5000, 200), 2);
    CShape s;
    s.SetSplitMode(SPLIT_HORIZONTAL);
    EXPECT_EQ(s.DoSplits(true, 0, 2999, 3000, 10), 2);   // 2999 + 10 does not fit: two pieces
    ASSERT_EQ(s.Boxes().size(), 2u);
    EXPECT_EQ(s.Boxes()[0].top, 1499);
    // An allowance as wide as the plate: a length under the limit needs no cut, a longer one fails.
    EXPECT_EQ(CShape::CountSplits(200, 150, 200), 0);
    try {
        CShape::CountSplits(200, 500, 200, 10);
        FAIL() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.GetErrorText(), FormatStr(60120, "20.0", "20.0"));
        EXPECT_TRUE(e.GetErrorText().contains("20.0")) << e.GetErrorText().toStdString();
    }
    CShape t;
    t.SetSplitMode(SPLIT_VERTICAL);
    EXPECT_THROW(t.DoSplits(false, 0, 5000, 3000, 3000), CScriptError);
    EXPECT_TRUE(t.Boxes().empty());
}

TEST_F(ShapeConstruction, AddSplitBoxes)
{
    CShape off;
    off.SetSplitMode(SPLIT_NONE);
    off.AddSplit(0, true, 10);
    EXPECT_FALSE(off.HasSplits());

    CShape s;
    s.SetSplitMode(SPLIT_BOTH);
    s.AddSplit(0, false, 100);
    s.AddSplit(0, false, 100);   // at a box border: nothing
    s.AddSplit(2, true, 50);     // the right box only
    ASSERT_EQ(s.Boxes().size(), 3u);
    EXPECT_EQ(s.Boxes()[0].right, 100);
    EXPECT_EQ(s.Boxes()[1].left, 100);
    EXPECT_EQ(s.Boxes()[1].top, 50);
    EXPECT_EQ(s.Boxes()[2].bottom, 50);
    s.AddSplit(9, true, 0);      // out of range
    EXPECT_EQ(s.Boxes().size(), 3u);
}

// ---------------------------------------------------------------------------------------
// With the catalogue: the automatic split and the pieces

class ShapeProduction : public CProductionTest {
protected:
    // Stock whose usable size (less the 20 mm margins) is w x h.
    void OnlyStock(int material, double thickness, int w, int h)
    {
        Exec("DELETE FROM Plates");
        Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (?, ?, ?, ?, 5)",
             {material, thickness, w + 20, h + 20});
    }
    std::unique_ptr<CShape> Steel(double thickness = 1.0)
    {
        auto s = std::make_unique<CShape>();
        s->m_nMaterial = 1;
        s->m_dThickness = thickness;
        return s;
    }
    // A w x h rectangle with the 100 + 100 mm split seam (m = 200 at factor 1), usable stock
    // 3000 x 1500.
    std::unique_ptr<CShape> WideSeam(double w, double h, SPLIT_TYPE mode)
    {
        OnlyStock(1, 1.0, 3000, 1500);
        auto s = Steel();
        Rectangle(*s, w, h);
        s->UseSplit(22);
        s->SetSplitMode(mode);
        return s;
    }
};

TEST_F(ShapeProduction, VerticalSplitAgainstThePlateWidth)
{
    auto s = WideSeam(5000, 1200, SPLIT_VERTICAL);
    EXPECT_TRUE(s->AutoSplitShape(1, false));
    ASSERT_EQ(s->Boxes().size(), 2u);
    EXPECT_EQ(s->Boxes()[0].right, 2500);
    EXPECT_EQ(s->Boxes()[1].left, 2500);
}

TEST_F(ShapeProduction, BothDirectionsTurnThePlateWhenThatCountsFewer)
{
    auto s = WideSeam(4000, 2900, SPLIT_BOTH);
    ASSERT_TRUE(s->AutoSplitShape(1, false));
    // Turned: the height is cut against the plate's width (one cut at 1450), the width
    // against its height (cuts at 1000, 2000, 3000).
    int horizontal = 0, vertical = 0;
    for (const CRect& b : s->Boxes()) {
        horizontal += b.bottom == 1450;
        vertical += b.left == 1000 || b.left == 2000 || b.left == 3000;
    }
    EXPECT_EQ(s->Boxes().size(), 8u);
    EXPECT_EQ(horizontal, 4);
    EXPECT_EQ(vertical, 6);
}

TEST_F(ShapeProduction, AllowanceAsWideAsThePlateIsAnErrorNotAHang)
{
    auto s = WideSeam(5000, 1200, SPLIT_VERTICAL);
    s->SetPlateSize(QSize(200, 200));   // limit 200 = m
    try {
        s->AutoSplitShape(1, false);
        FAIL() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.GetErrorText(), FormatStr(60120, "200.0", "200.0"));
        EXPECT_EQ(e.m_nLine, -1);
    }
}

TEST_F(ShapeProduction, NoPlateIsAScriptErrorWithTheMaterial)
{
    Exec("DELETE FROM Plates");
    auto s = Steel();
    Rectangle(*s, 5000, 1200);
    s->SetSplitMode(SPLIT_VERTICAL);
    UI()->QueueAnswer(IDCANCEL);   // the thicker plate (1.25) is declined
    try {
        s->AutoSplitShape(10, false);
        FAIL() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.GetErrorText(), "No plates for Stahl verzinkt 1.00 mm");
    }
    EXPECT_FALSE(s->HasSplits());
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
}

TEST_F(ShapeProduction, ThicknessRaisedForTheStockStaysOnTheShape)
{
    OnlyStock(1, 1.25, 3000, 1500);
    auto s = Steel();
    Rectangle(*s, 1000, 1000);
    s->SetSplitMode(SPLIT_VERTICAL);
    UI()->QueueAnswer(IDOK);
    EXPECT_FALSE(s->AutoSplitShape(10, false));   // fits: no cut, one unbounded box
    EXPECT_DOUBLE_EQ(s->m_dThickness, 1.25);
    ASSERT_EQ(s->Boxes().size(), 1u);
    EXPECT_EQ(s->Boxes()[0].left, -CShape::Unbounded);
}

TEST_F(ShapeProduction, OnePieceWithoutBoxes)
{
    auto s = Steel();
    s->AddLine(XY(100, 100), XY(100, 300), 1, 0);
    s->AddLine(XY(100, 300), XY(500, 300), 1, 0);
    s->AddLine(XY(500, 300), XY(500, 100), 1, 0);
    s->AddLine(XY(500, 100), XY(100, 100), 1, 0);
    s->SetAutoLabel(2, "ab");
    ASSERT_TRUE(s->Generate(""));
    EXPECT_EQ(s->GetNumParts(), 1);
    EXPECT_EQ(s->GetPartSize(0).x, 400);
    EXPECT_EQ(s->GetPartSize(0).y, 200);
    int position = 0;
    const CCadItem* first = s->GetNext(0, position);
    ASSERT_TRUE(first && dynamic_cast<const CCadText*>(first));   // the label comes first
    EXPECT_EQ(first->m_nTool, TOOL_PEN);
    EXPECT_NEAR(first->m_ptStart.y, 100, kTol);
    EXPECT_EQ(s->Layer(8).size(), 0u);
    int none = 0;
    EXPECT_EQ(s->GetNext(16, none), nullptr);
    EXPECT_EQ(s->GetNext(-1, none), nullptr);
}

TEST_F(ShapeProduction, SeventeenBoxesAreTooMany)
{
    auto s = Steel();
    Rectangle(*s, 2000, 2000);
    s->SetSplitMode(SPLIT_HORIZONTAL);
    for (int i = 1; i <= 16; ++i)
        s->AddSplit(0, true, i * 100);
    ASSERT_EQ(s->Boxes().size(), 17u);
    try {
        s->Generate("");
        FAIL() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.GetErrorText(), "Part split too often!");
    }
}

namespace {

// The horizontal lines of a piece at height y.
std::vector<std::pair<double, double>> LinesAt(const CItemList& items, double y)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& item : items)
        if (dynamic_cast<const CCadLine*>(item.get()) && std::abs(item->m_ptStart.y - y) < 0.01
            && std::abs(item->m_ptEnd.y - y) < 0.01)
            out.emplace_back(std::round(item->m_ptStart.x * 100) / 100, std::round(item->m_ptEnd.x * 100) / 100);
    return out;
}

} // namespace

TEST_F(ShapeProduction, HorizontalSplitClosesBothPiecesWithTheirSide)
{
    auto s = Steel();
    Rectangle(*s, 2000, 1000);   // 200 x 100 mm
    s->SetSplitMode(SPLIT_HORIZONTAL);
    s->AddSplit(0, true, 500);
    s->UseSplit(20);             // Bord 10, Falz 6, notches 4 and 3 mm
    ASSERT_TRUE(s->Generate(""));
    ASSERT_EQ(s->GetNumParts(), 2);

    // Lower piece (side 0x1000): 100 units out, 40 on the box edge at each end.
    const CItemList& lower = s->Layer(7);
    EXPECT_EQ(LinesAt(lower, 600), (std::vector<std::pair<double, double>>{{40, 1960}}));
    const auto onEdge = LinesAt(lower, 500);
    EXPECT_EQ(onEdge, (std::vector<std::pair<double, double>>{{0, 40}, {1960, 2000}}));
    EXPECT_EQ(s->GetPartSize(0).y, 600);

    // Upper piece (side 0x2000): 60 out, 30 at each end; normalised from y = 440.
    const CItemList& upper = s->Layer(8);
    EXPECT_EQ(LinesAt(upper, 0), (std::vector<std::pair<double, double>>{{1970, 30}}));
    EXPECT_EQ(LinesAt(upper, 60), (std::vector<std::pair<double, double>>{{2000, 1970}, {30, 0}}));
    EXPECT_EQ(s->GetPartSize(1).y, 560);
    for (const auto& item : lower) {
        if (dynamic_cast<const CCadLine*>(item.get())) {
            EXPECT_EQ(item->m_nTool, TOOL_TORCH);
        }
    }
}

TEST_F(ShapeProduction, SeamedEdgeAtTheSplitNotchedOnlyWhenTheSplitSeamSaysSo)
{
    struct Case {
        int splitSeam;
        std::vector<std::string> back;   // the lines back from the allowance to the cut (normalised)
    } cases[] = {
        {20, {"(0.0,430.0)-(50.0,430.0)", "(50.0,430.0)-(50.0,500.0)"}},   // notch 7 mm on the contour
        {21, {"(0.0,500.0)-(50.0,500.0)"}},                                // no notch flags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splitSeam);
        auto s = Steel();
        s->UseSeam(1, 0);   // Pittsburgh, side 0x1000: notch 7 mm
        s->SetSeam(50, 0);
        s->AddLine(XY(0, 0), XY(0, 1000), 1, 0);
        s->SetSeam(0, 0);
        s->UseSeam(0);
        s->AddLine(XY(0, 1000), XY(2000, 1000), 1, 0);
        s->AddLine(XY(2000, 1000), XY(2000, 0), 1, 0);
        s->AddLine(XY(2000, 0), XY(0, 0), 1, 0);
        s->SetSplitMode(SPLIT_HORIZONTAL);
        s->AddSplit(0, true, 500);
        s->UseSplit(c.splitSeam);
        ASSERT_TRUE(s->Generate(""));
        const std::vector<std::string> all = Works(s->Layer(7));
        size_t at = 0;
        while (at < all.size() && all[at] != c.back[0])
            ++at;
        ASSERT_LT(at, all.size()) << ::testing::PrintToString(all);
        for (size_t i = 0; i < c.back.size(); ++i)
            EXPECT_EQ(all[at + i], c.back[i]);
    }
}

TEST_F(ShapeProduction, FrameEdgeAtTheSplitTakesTheNotchProfile)
{
    // The upper piece's split edge runs from right to left, so the frame edge meets it at its far
    // end: the profile is cut from its last point back to the cut point on the frame edge, in
    // the direction of travel, and the piece stays one path.
    struct Case {
        const char* name;
        const char* setting;
        std::vector<std::string> profile;   // the lines into the cut at the left edge (normalised)
    } cases[] = {
        {"three segments, along negated at the far end", "0,5,10,0,0,-5",
         {"(100.0,60.0)-(100.0,10.0)", "(100.0,10.0)-(0.0,10.0)", "(0.0,10.0)-(0.0,60.0)"}},
        {"an odd last number is ignored", "0,5,10", {"(0.0,10.0)-(0.0,60.0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteMachineString("Notches", "7,1", c.setting);
        auto s = Steel();
        Rectangle(*s, 2000, 1000, 7);   // the left edge is a frame edge of connection 7
        s->SetSplitMode(SPLIT_HORIZONTAL);
        s->AddSplit(0, true, 500);
        s->UseSplit(20);
        ASSERT_TRUE(s->Generate(""));
        // The written part file cuts each piece in one go: once the torch is on it goes off only
        // at the end, with no rapid move in between.
        const QString path = Path("notches.BRN");
        {
            CPartFile file;
            ASSERT_TRUE(file.Open(path));
            EXPECT_EQ(file.WritePart(0, *s), 1);
            EXPECT_EQ(file.WritePart(1, *s), 2);
            file.Close();
        }
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        for (int n = 1; n <= 2; ++n) {
            cutread::KPart part;
            ASSERT_TRUE(cutread::ReadPart(bytes, n, part));
            std::vector<int> tools;
            for (const CCutRecord& r : part.items)
                if (r.code == 'W' && (r.a == 66 || !tools.empty()))
                    tools.push_back(int(r.a));
            EXPECT_EQ(tools, (std::vector<int>{66, 48})) << "piece " << n;
            ASSERT_FALSE(part.items.isEmpty());
            EXPECT_EQ(part.items.last().code, 'W') << "piece " << n;
        }
        const std::vector<std::string> all = Works(s->Layer(8));
        size_t at = 0;
        while (at < all.size() && all[at] != c.profile[0])
            ++at;
        ASSERT_LT(at, all.size()) << ::testing::PrintToString(all);
        for (size_t i = 0; i < c.profile.size(); ++i)
            EXPECT_EQ(all[at + i], c.profile[i]);
    }
}

TEST_F(ShapeProduction, OptionLettersPerPiece)
{
    struct Case {
        const char* options;
        int machine;
        double orientation;
    } cases[] = {
        {"m12x", 12, M_PI}, {"m", 0, 0}, {"p", 1, 0}, {"d", 2, 0}, {"xs", 0, M_PI}, {"y", 1, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto s = Steel();
        s->m_nMachine = 1;
        Rectangle(*s, 400, 200);
        ASSERT_TRUE(s->Generate(c.options));
        EXPECT_EQ(s->m_nMachine, c.machine);
        EXPECT_NEAR(s->GetPartOrientation(0), c.orientation, kTol);
        EXPECT_EQ(s->GetPartSize(0).x, 400);
    }

    // Best fit turns a rectangle drawn at 30 degrees back onto the axes (by 60 degrees).
    auto s = Steel();
    const double a = M_PI / 6;
    const XY p[4] = {XY(0, 0), XY(-std::sin(a) * 200, std::cos(a) * 200),
                     XY(std::cos(a) * 400 - std::sin(a) * 200, std::sin(a) * 400 + std::cos(a) * 200),
                     XY(std::cos(a) * 400, std::sin(a) * 400)};
    for (int i = 0; i < 4; ++i)
        s->AddLine(p[i], p[(i + 1) % 4], 1, 0);
    ASSERT_TRUE(s->Generate("b"));
    EXPECT_NEAR(s->GetPartOrientation(0), M_PI / 3, kTol);
    EXPECT_NEAR(s->GetPartSize(0).x, 200, 0.01);
    EXPECT_NEAR(s->GetPartSize(0).y, 400, 0.01);
}

TEST_F(ShapeProduction, BoxWithOnlyAnInnerContourIsKeptUnclosed)
{
    auto s = Steel();
    Rectangle(*s, 2000, 1000);
    s->AddLine(XY(800, 300), XY(800, 700), 2, 0);
    s->AddLine(XY(800, 700), XY(1200, 700), 2, 0);
    s->AddLine(XY(1200, 700), XY(1200, 300), 2, 0);
    s->AddLine(XY(1200, 300), XY(800, 300), 2, 0);
    s->SetAutoLabel(3, "x");
    s->SetSplitMode(SPLIT_BOTH);
    s->AddSplit(0, true, 200);
    s->AddSplit(0, true, 800);   // boxes: below 200, 200-800, above 800
    s->AddSplit(2, false, 700);
    s->AddSplit(4, false, 1300); // the middle band: left, centre (inner contour only), right
    ASSERT_TRUE(s->Generate(""));
    EXPECT_EQ(s->GetNumParts(), 5);
    // The centre box is the fourth: four lines of the inner contour, nothing added, no label.
    const CItemList& centre = s->Layer(CShape::FirstPieceLayer + 3);
    ASSERT_EQ(centre.size(), 4u);
    for (const auto& item : centre)
        EXPECT_EQ(item->m_nTag, 2);
}

TEST_F(ShapeProduction, LabelProbesStartAtTheContoursOrigin)
{
    auto s = Steel();
    Rectangle(*s, 2000, 400);
    s->AddText(XY(-600, -600), 5, "mark", 0);   // the piece's extent starts at the text
    s->SetAutoLabel(5, "LBL");
    ASSERT_TRUE(s->Generate(""));
    const CItemList& piece = s->Layer(7);
    const auto* label = dynamic_cast<const CCadText*>(piece.front().get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->m_sText, "LBL");
    // The contour starts at (600, 600) after normalising: the label sits on its middle line.
    EXPECT_NEAR(label->m_ptStart.y, 600 + 200, kTol);
    EXPECT_NEAR(label->m_ptStart.x, 600 + 1000 - label->GetLength() / 2.0, 0.5);
    EXPECT_EQ(label->m_dAngle, 0);

    auto none = Steel();   // a label of no height is not placed
    Rectangle(*none, 2000, 400);
    none->SetAutoLabel(0, "LBL");
    ASSERT_TRUE(none->Generate(""));
    EXPECT_EQ(none->Layer(7).size(), 4u);
}

// ---------------------------------------------------------------------------------------
// The shape list

TEST_F(ShapeProduction, ShapeListLookupsAndOperations)
{
    CShapeList list;
    auto add = [&](const QString& name, int pieces) {
        auto s = Steel();
        s->SetShapeName(name);
        Rectangle(*s, 400, 200);
        s->SetSplitMode(SPLIT_VERTICAL);
        for (int i = 1; i < pieces; ++i)
            s->AddSplit(0, false, i * 100);
        if (pieces > 0) {
            EXPECT_TRUE(s->Generate(""));
        }
        list.Add(s.release());
    };
    add("wall", 1);
    add("Side", 3);
    add("empty", 0);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetPieces(), 4);
    EXPECT_EQ(list.GetShapeByName("WALL")->GetShapeName(), "wall");
    try {
        list.GetShapeByName("X");
        FAIL() << "no error";
    } catch (const CScriptError& e) {
        EXPECT_EQ(e.GetErrorText(), "Shape not found: X");
    }
    EXPECT_THROW(list.Mirror("nope", 'x'), CScriptError);

    add("cap", 1);
    XY offset(1000, 0);
    list.Merge("wall", "cap", offset, 0);
    EXPECT_EQ(list.GetShapeByName("cap")->GetNumParts(), 0);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetPieces(), 4);
    EXPECT_EQ(list.GetShapeByName("wall")->GetPartSize(0).x, 1400);
    list.Merge("wall", "Side", offset, 0);   // Side has three pieces: nothing
    EXPECT_EQ(list.GetPieces(), 4);

    // Best fit ignores the angle: 1.0 and 0.3 give the same piece.
    add("r1", 1);
    add("r2", 1);
    list.Rotate("r1", 1.0, true);
    list.Rotate("r2", 0.3, true);
    EXPECT_EQ(Works(list.GetShapeByName("r1")->Layer(7)), Works(list.GetShapeByName("r2")->Layer(7)));
    EXPECT_EQ(list.GetShapeByName("r1")->GetPartOrientation(0), 0);
    list.Rotate("r2", M_PI / 2, false);
    EXPECT_NEAR(list.GetShapeByName("r2")->GetPartSize(0).x, 200, 0.01);

    int position = list.GetHeadPosition();
    int n = 0;
    while (list.GetNext(position))
        ++n;
    EXPECT_EQ(n, list.GetCount());
}
