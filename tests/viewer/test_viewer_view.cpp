// What the view draws and how it measures and zooms: the mapping, the grid, the tracker fed with
// synthetic events, and the printed page on a recording surface.
#include "ViewerFixtures.h"
#include "common/TestEnv.h"
#include "modules/viewer/PlatePrint.h"
#include "modules/viewer/PlateTracker.h"
#include "modules/viewer/ViewMapping.h"
#include "modules/viewer/ViewerState.h"
#include "platform/DrawSurface.h"
#include "platform/UserInterface.h"

#include <gtest/gtest.h>

using namespace kview;
using namespace viewerfixtures;

namespace {

class ViewerView : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        g_Settings.Defaults();
        ResetMaterialNames();
        CloseViewerFile();
    }
    void TearDown() override
    {
        CloseViewerFile();
        SetMaterialResolver(nullptr);
        CTestEnv::TearDown();
    }
    static QPoint Px(const CViewMapping& m, double x, double y)
    {
        const QPointF d = m.ToDevice(QPointF(x, y));
        return QPoint(qRound(d.x()), qRound(d.y()));
    }
    // A part with one torch line from (100, 100) to (200, 100) mm (units 1000 ... 2000).
    static std::unique_ptr<kprint::CPart> LinePart()
    {
        auto part = std::make_unique<kprint::CPart>();
        part->SetLayer(1);
        part->MoveTo(100, 100);
        part->LineRel(100, 0);
        return part;
    }
    static int LinesWith(const CRecordingSurface& dc, KPen::Style style, bool vertical)
    {
        int n = 0;
        for (const auto& c : dc.CallsOf(CRecordingSurface::LineCall))
            if (c.pen.style == style && (c.points[0].x() == c.points[1].x()) == vertical)
                ++n;
        return n;
    }
};

} // namespace

TEST_F(ViewerView, APlateFillsTheWindowWithItsMarginAndKeepsItsProportions)
{
    kprint::CPlate plate(false);
    plate.m_dMaxX = 30000;
    plate.m_dMaxY = 15000;
    const KRect window = CViewMapping::WindowFor(&plate, KRect());
    EXPECT_EQ(window.left, -250);
    EXPECT_EQ(window.top, -250);
    EXPECT_EQ(window.right, 30250);
    EXPECT_EQ(window.bottom, 15250);

    // 30500 x 15500 units into 1000 x 310 pixels: 0.02 pixels a unit, height-bound.
    CViewMapping m;
    m.SetupScreen(window, QSize(1000, 310));
    EXPECT_EQ(Px(m, 0, 0), QPoint(5, 305));
    EXPECT_EQ(Px(m, 30000, 15000), QPoint(605, 5));
    EXPECT_DOUBLE_EQ(m.Scale(), 5.0);   // mm per pixel

    // No item, or one without a size: the default extent.
    const KRect none = CViewMapping::WindowFor(nullptr, KRect{1, 2, 3, 4});
    EXPECT_EQ(none.right, 30250);
    kprint::CPart empty;
    EXPECT_EQ(CViewMapping::WindowFor(&empty, KRect()).bottom, 15250);
    // A zoom rectangle is the window as it is.
    EXPECT_EQ(CViewMapping::WindowFor(&plate, KRect{100, 200, 300, 400}).right, 300);
}

TEST_F(ViewerView, TheGridFollowsItsTicksAndATickOfZeroDrawsNoLines)
{
    kprint::CPlate plate(false);
    plate.m_dMaxX = 30000;
    plate.m_dMaxY = 15000;
    CViewMapping m;
    m.SetupScreen(CViewMapping::WindowFor(&plate, KRect()), QSize(610, 310));
    {
        CRecordingSurface dc;
        DrawGrid(dc, m, QSize(610, 310));
        EXPECT_GE(LinesWith(dc, KPen::DashDot, true), 12);   // every 250 mm up to the right edge
        EXPECT_GE(LinesWith(dc, KPen::DashDot, false), 6);
        for (const auto& c : dc.CallsOf(CRecordingSurface::LineCall))
            EXPECT_EQ(c.pen.color, 55295u);
    }
    g_Settings.nTickX = 0;
    g_Settings.nTickY = -5;
    CRecordingSurface dc;
    DrawGrid(dc, m, QSize(610, 310));
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::LineCall).size(), 2);   // the two axes only
}

TEST_F(ViewerView, ZoomDragsUnderTwoMillimetresShowEverything)
{
    CViewMapping m;
    m.SetupScreen(KRect{0, 0, 1000, 1000}, QSize(1000, 1000));   // one unit a pixel
    CViewTools tools;
    struct Case {
        QPoint from, to;
        bool zooms;
    };
    for (const Case& c : {Case{{100, 100}, {115, 140}, false}, Case{{100, 100}, {120, 120}, true},
                          Case{{300, 300}, {100, 200}, true}}) {
        tools.Press(c.from, true, m, nullptr, {}, 0);
        EXPECT_TRUE(tools.ZoomMode());
        tools.Move(c.to, m, nullptr, {});
        tools.Release(c.to, m);
        EXPECT_FALSE(tools.ZoomMode());
        EXPECT_FALSE(tools.Tracker());
        EXPECT_EQ(tools.IsZoomed(), c.zooms);
    }
    // The last drag, normalised, in units (y up).
    EXPECT_EQ(tools.Zoom().left, 100);
    EXPECT_EQ(tools.Zoom().right, 300);
    EXPECT_EQ(tools.Zoom().top, 700);
    EXPECT_EQ(tools.Zoom().bottom, 800);
}

TEST_F(ViewerView, MeasuringFromASnappedPointLabelsDistanceAndAngle)
{
    EXPECT_EQ(MeasureLabel(QPoint(0, 0), QPoint(100, -100), 0.5), QString::fromUtf8(" 70.7mm   45°"));
    EXPECT_EQ(MeasureLabel(QPoint(0, 0), QPoint(0, 100), 0.5), QString::fromUtf8(" 50.0mm  270°"));

    // 0.5 mm a pixel: 5000 units into 1000 pixels.
    CViewMapping m;
    m.SetupScreen(KRect{0, 0, 5000, 5000}, QSize(1000, 1000));
    ASSERT_DOUBLE_EQ(m.Scale(), 0.5);
    const auto part = LinePart();
    const QPoint corner = Px(m, 1000, 1000);

    // Pressed 4 pixels (20 units) off the line's start, inside the snap zone of 100 units.
    CViewTools tools;
    tools.Press(corner + QPoint(4, 3), false, m, part.get(), {}, 65535);
    ASSERT_TRUE(tools.Tracker());
    EXPECT_EQ(tools.MeasuringState(), CViewTools::Anchored);
    EXPECT_EQ(tools.Tracker()->Anchor(), corner);
    tools.Move(corner + QPoint(100, -100), m, part.get(), {});
    EXPECT_EQ(tools.Tracker()->LabelText(), QString::fromUtf8(" 70.7mm   45°"));
    EXPECT_EQ(tools.Tracker()->LabelPosition(), corner + QPoint(102, -98));
    tools.Move(corner + QPoint(0, 100), m, part.get(), {});
    EXPECT_EQ(tools.Tracker()->LabelText(), QString::fromUtf8(" 50.0mm  270°"));

    // Alt keeps the band on the closer axis.
    KMouseKeys alt;
    alt.alt = true;
    tools.Move(corner + QPoint(80, -30), m, part.get(), alt);
    EXPECT_EQ(tools.Tracker()->Last(), corner + QPoint(80, 0));
    tools.Move(corner + QPoint(20, -60), m, part.get(), alt);
    EXPECT_EQ(tools.Tracker()->Last(), corner + QPoint(0, -60));

    // Near the line's other end the measurement is fixed: 100 mm at 0°, whatever follows.
    tools.Move(Px(m, 2000, 1000) + QPoint(-3, 2), m, part.get(), {});
    EXPECT_EQ(tools.MeasuringState(), CViewTools::Fixed);
    EXPECT_EQ(tools.Tracker()->LabelText(), QString::fromUtf8("100.0mm    0°"));
    tools.Move(QPoint(5, 5), m, part.get(), {});
    EXPECT_EQ(tools.Tracker()->LabelText(), QString::fromUtf8("100.0mm    0°"));
    tools.Release(QPoint(5, 5), m);
    EXPECT_FALSE(tools.Tracker());
    EXPECT_FALSE(tools.IsZoomed());

    // Away from every item point: a cross-hair without a band; Shift makes a free band.
    tools.Press(QPoint(700, 700), false, m, part.get(), {}, 65535);
    EXPECT_EQ(tools.MeasuringState(), CViewTools::NoAnchor);
    EXPECT_FALSE(tools.Tracker()->RubberBand());
    tools.Release(QPoint(700, 700), m);
    KMouseKeys shift;
    shift.shift = true;
    tools.Press(QPoint(700, 700), false, m, part.get(), shift, 65535);
    EXPECT_EQ(tools.MeasuringState(), CViewTools::FreeBand);
    tools.Move(QPoint(800, 700), m, part.get(), shift);
    EXPECT_EQ(tools.Tracker()->LabelText(), QString::fromUtf8(" 50.0mm    0°"));
    tools.Move(QPoint(810, 700), m, part.get(), {});   // Shift let go: the band goes
    EXPECT_EQ(tools.MeasuringState(), CViewTools::NoAnchor);
    EXPECT_EQ(tools.Tracker()->LabelText(), "");
}

TEST_F(ViewerView, PartNumbersSitOneThirdIntoTheirPartsFromTheLowerLeftCorner)
{
    WritePlates(Dir(), 4711, 1);
    ASSERT_EQ(OpenViewerFile(Path("4711.TAF")), OPEN_DONE);
    auto* plate = dynamic_cast<kprint::CPlate*>(g_pViewItem.get());
    ASSERT_TRUE(plate);
    CViewMapping m;
    m.SetupScreen(CViewMapping::WindowFor(plate, KRect()), QSize(1000, 500));
    CRecordingSurface dc;
    PaintItem(dc, plate, m, QSize(1000, 500), false, 1);
    const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), plate->Parts().size());
    ASSERT_EQ(texts.size(), 2u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const KRect r = plate->Parts()[i]->GetRect();
        const QSize extent = dc.TextExtent(texts[i].text, texts[i].font);
        ASSERT_GT(extent.width(), 0);
        // The text runs right and down from its point: its middle one third into the part.
        const QPoint middle(texts[i].points[0].x() + extent.width() / 2, texts[i].points[0].y() - extent.height() / 2);
        EXPECT_NEAR(middle.x(), r.left + (r.right - r.left) / 3.0, 1.5) << i;
        EXPECT_NEAR(middle.y(), r.top + (r.bottom - r.top) / 3.0, 1.5) << i;
        EXPECT_EQ(texts[i].text, QString::number(plate->Parts()[i]->m_nLibraryIndex));
    }
}

TEST_F(ViewerView, ThePrintedPageHasTheHeaderAndThePlateWithoutGridNumbersOrScreenColours)
{
    WritePlates(Dir(), 4711, 12);
    ASSERT_EQ(OpenViewerFile(Path("4711.TAF")), OPEN_DONE);
    SetMaterialResolver([](int id) { return id == 3 ? QStringLiteral("V2A") : QStringLiteral("?"); });

    const COLORREF background = g_Settings.clrBackground, torch = kprint::g_clrTorch;
    CRecordingSurface dc;
    {
        CPrintColours colours;
        EXPECT_TRUE(kprint::g_bViewPrinting);
        PrintPlatePage(dc, KRect{0, 0, 2000, -2800}, KRect());
    }
    EXPECT_FALSE(kprint::g_bViewPrinting);
    EXPECT_EQ(g_Settings.clrBackground, background);
    EXPECT_EQ(kprint::g_clrTorch, torch);

    QStringList texts;
    for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
        texts << c.text;
    EXPECT_EQ(texts, (QStringList{"Plate Info.:", "Filename: " + Path("4711.TAF"), "Plate No.: 1 of 12",
                                  "Size: 3000 x 1500 mm", "Material: V2A, 1.50 mm"}));
    const auto calls = dc.CallsOf(CRecordingSurface::TextCall);
    // The first line at the top left of the header, in 6 mm bold; the others in 3.5 mm.
    EXPECT_EQ(calls[0].points[0], QPoint(2, -10));
    EXPECT_EQ(calls[0].font.height, 60);
    EXPECT_EQ(calls[0].font.weight, 700);
    EXPECT_EQ(calls[1].font.height, 35);
    EXPECT_EQ(calls[1].points[0].y(), -10 - 60 - 12);
    // No dotted grid line; the plate white with a black outline; torch black, pen grey.
    EXPECT_EQ(LinesWith(dc, KPen::DashDot, true) + LinesWith(dc, KPen::DashDot, false), 0);
    const auto polygons = dc.CallsOf(CRecordingSurface::PolygonCall);
    ASSERT_FALSE(polygons.isEmpty());
    EXPECT_EQ(polygons[0].brush.color, 0xFFFFFFu);
    int black = 0;
    for (const auto& c : dc.CallsOf(CRecordingSurface::LineCall)) {
        EXPECT_TRUE(c.pen.color == 0u || c.pen.color == 0x7F7F7Fu) << c.pen.color;
        black += c.pen.color == 0u;
    }
    EXPECT_EQ(black, 7);   // the square's four lines, the arc part's three
    // The plate lies below the header's fifth of the page, within 0.95 of its width.
    const QTransform map = polygons[0].mapping;
    const QRectF box = map.mapRect(QRectF(polygons[0].points[0], polygons[0].points[2]).normalized());
    const double s = 1900.0 / 30500;   // width-bound: 0.95 of the page over the plate and its margins
    EXPECT_NEAR(box.bottom(), -560 - 250 * s, 2);
    EXPECT_NEAR(box.left(), 250 * s, 2);
    EXPECT_NEAR(box.width(), 30000 * s, 2);
    EXPECT_NEAR(box.height(), 15000 * s, 2);
}

TEST_F(ViewerView, TheLinePrinterStartsAtTheTopLeftOfItsMargins)
{
    CRecordingSurface dc;
    CTextPagePrinter printer(&dc, 100, -50, 1900, -560);
    EXPECT_EQ(printer.GetPosition(), QPoint(102, -60));
    printer.SetFont("Arial", 35, false, false);
    printer.Print("");
    EXPECT_EQ(printer.GetPosition(), QPoint(102, -60));   // an empty text keeps the line
    printer.Print("one");
    EXPECT_EQ(printer.GetPosition(), QPoint(102, -60 - 35 - 12));
}
