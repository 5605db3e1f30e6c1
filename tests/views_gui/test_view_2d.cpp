// The 2D part view: the value tip, the hot field, measuring with the tracker, printing with the
// legend, a script error while painting.
#include "ViewsGuiFixture.h"
#include "views/widgets/MeasureTracker.h"
#include "views/widgets/Wnd2D.h"
#include "views/ViewCommandIds.h"

#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>

namespace {

// A side view 1000 x 600 mm: the bottom edge dimensioned M1, the right edge M2, a point at each
// corner of the outline.
const char* const kScript = "size 1, 1000, 600\nview 1\npset -900, 100\nrline 1, 800, 0, \"M1\"\n"
                            "rline 1, 0, 400, \"M2\"\nrline 1, -800, 0\nrline 1, 0, -400";

QPoint Centre(const CHotSpot& s) { return QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2); }

// The hot spot of a field in the view's pixels.
QPoint SpotOf(CWnd2D& view, const QString& field)
{
    for (const CHotSpot& s : view.Engine().GetHotSpots())
        if (s.field == field)
            return view.Engine().GetMapping().map(Centre(s));
    ADD_FAILURE() << "no hot spot " << field.toStdString();
    return QPoint();
}

} // namespace

class View2D : public CViewsGuiTest {
protected:
    void Show(CWnd2D& view, const char* script = kScript, const char* values = "500.7,400,0")
    {
        view.resize(800, 600);
        view.SetPart(QString::fromUtf8(script), "M1,M2,M3", values);
        view.show();
        Grab(&view);   // painted once: the layout and the hot spots exist
    }
};
KESTRIN_VIEWS_SUITE(View2D);

TEST_P(View2D, TipShowsTheFieldsValueInTheDefaultColours)
{
    CWnd2D view;
    Show(view);
    const QPoint m1 = SpotOf(view, "M1");
    MoveTo(&view, m1, Qt::NoModifier);
    ASSERT_TRUE(view.Tip()->isVisible());
    // Locale-free, as many decimals as the value has.
    EXPECT_EQ(view.Tip()->text(), " M1=500.7 ");
    EXPECT_EQ(view.GetHotField(), "M1");
    // Dimension-hi text (yellow) on dimension-lo ground (red).
    EXPECT_TRUE(view.Tip()->styleSheet().contains("#ffff00")) << view.Tip()->styleSheet().toStdString();
    EXPECT_TRUE(view.Tip()->styleSheet().contains("background-color: #ff0000"));
    EXPECT_TRUE(view.rect().contains(view.Tip()->geometry()));
    // Away from every dimension the tip goes.
    MoveTo(&view, QPoint(5, 5));
    EXPECT_FALSE(view.Tip()->isVisible());
    EXPECT_EQ(view.GetHotField(), "");
}

TEST_P(View2D, TipStaysInsideTheClientArea)
{
    const QRect client(0, 0, 400, 300);
    const QSize tip(120, 26);
    struct { QPoint mouse; QRect expected; } cases[] = {
        {QPoint(100, 100), QRect(QPoint(108, 100 - 5 - 26 + 1), tip)},  // free: right of and above the mouse
        {QPoint(-50, 100), QRect(QPoint(0, 70), tip)},                    // left edge
        {QPoint(390, 100), QRect(QPoint(400 - 120, 70), tip)},            // right edge
        {QPoint(100, 10), QRect(QPoint(108, 0), tip)},                    // top edge
        {QPoint(100, 340), QRect(QPoint(108, 300 - 26), tip)},            // bottom edge
    };
    for (const auto& c : cases) {
        const QRect r = CWnd2D::TipRect(tip, c.mouse, client);
        EXPECT_EQ(r, c.expected) << c.mouse.x() << "," << c.mouse.y();
        EXPECT_TRUE(client.contains(r));
    }
}

TEST_P(View2D, HotFieldByIndexOrNameRepaintsOnlyOnAChange)
{
    CWnd2D view;
    Show(view);
    QCoreApplication::processEvents();
    const int paints = view.PaintCount();
    view.SetHotField("3");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.GetHotField(), "M3");
    EXPECT_EQ(view.PaintCount(), paints + 1);
    view.SetHotField("M2");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.GetHotField(), "M2");
    EXPECT_EQ(view.PaintCount(), paints + 2);
    view.SetHotField("M2");   // the field in force: nothing to repaint
    view.SetHotField("2");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.PaintCount(), paints + 2);
}

TEST_P(View2D, ScriptErrorWhilePaintingGoesOnceToTheErrorPane)
{
    CWnd2D view;
    // Two circles 10 apart with radii 5 and 4 do not meet: an error on the script's last line.
    Show(view, "size 1, 1000, 600\nview 1\npset -900, 100\nrline 1, 800, 0, \"M1\"\npset -50, 0\npset -40, 0\n"
               "cintersect -2, 5, -1, 4", "1,2,3");
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
    EXPECT_EQ(errors[0], ScriptErrorText(152, 6, _str(10135)));
    // The part drawn before the error stays: its dimension is there.
    EXPECT_EQ(view.Engine().GetHotSpots().size(), 1);
}

// --- measuring ---------------------------------------------------------------------------------

TEST_P(View2D, ReadoutTextAndAngles)
{
    const QPoint a(200, 200);
    struct { QPoint p; double f; const char* text; } cases[] = {
        {QPoint(500, 200), 0.1, "  30.0mm   0.0\u00B0"},
        {QPoint(200, 100), 1.0, " 100.0mm  90.0\u00B0"},
        {QPoint(100, 200), 1.0, " 100.0mm 180.0\u00B0"},
        {QPoint(200, 300), 1.0, " 100.0mm 270.0\u00B0"},
        {QPoint(12200, 200), 1.0, "12000.0mm   0.0\u00B0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMeasureTracker::ReadoutText(a, c.p, c.f), QString::fromUtf8(c.text));
    EXPECT_EQ(CMeasureTracker::Constrain(QPoint(240, 210), a), QPoint(240, 200));
    EXPECT_EQ(CMeasureTracker::Constrain(QPoint(210, 240), a), QPoint(200, 240));
    // The label kept inside the client area at the right and bottom edges.
    EXPECT_EQ(CMeasureTracker::PlaceLabel(QPoint(790, 590), QSize(100, 16), QSize(800, 600)), QRect(700, 584, 100, 16));
    EXPECT_EQ(CMeasureTracker::PlaceLabel(QPoint(10, 10), QSize(100, 16), QSize(800, 600)), QRect(12, 12, 100, 16));
}

TEST_P(View2D, TrackerConstrainsAndReadsOutOnTheView)
{
    QWidget host;
    host.resize(800, 600);
    CMeasureTracker tracker(&host, QPoint(100, 100), 0.1, 0xFF0000);
    tracker.SetAnchor(true);
    tracker.Move(QPoint(140, 110), true);
    EXPECT_EQ(tracker.GetPoint(), QPoint(140, 100));
    EXPECT_EQ(tracker.GetReadout(), QString::fromUtf8("   4.0mm   0.0\u00B0"));
    // A readout of 12000 mm is wider than the sample, and still inside the view.
    tracker.Move(QPoint(120100, 100), false);
    EXPECT_TRUE(tracker.GetReadout().startsWith("12000.0mm"));
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(tracker.GetLabelRect()));
    // Without the anchor the rubber line goes and the readout stays.
    tracker.SetAnchor(false);
    EXPECT_FALSE(tracker.HasAnchor());
    EXPECT_FALSE(tracker.GetReadout().isEmpty());
}

TEST_P(View2D, MeasuringSnapsShiftAnchorsAndLeavesNoMark)
{
    CWnd2D view;
    Show(view);
    const QImage before = Grab(&view);
    const QTransform map = view.Engine().GetMapping();
    const QPoint corner1 = map.map(view.Engine().GetPoint(0, 0));   // the first corner of the outline
    const QPoint corner2 = map.map(view.Engine().GetPoint(1, 0));

    // Snapping: to a point, not again to the same one, then to a second one (frozen there).
    Press(&view, QPoint(5, 5));
    ASSERT_TRUE(view.Tracker());
    EXPECT_EQ(view.GetHotField(), "");
    MoveTo(&view, corner1 + QPoint(2, 2));
    EXPECT_EQ(view.MeasureState(), 1);
    EXPECT_EQ(view.Tracker()->GetAnchor(), corner1);
    MoveTo(&view, corner1 + QPoint(1, -1));
    EXPECT_EQ(view.MeasureState(), 1);   // the same point again: no freeze
    MoveTo(&view, corner2 + QPoint(-2, 1));
    EXPECT_EQ(view.MeasureState(), 2);
    EXPECT_EQ(view.Tracker()->GetPoint(), corner2);
    const QString frozen = view.Tracker()->GetReadout();
    EXPECT_EQ(frozen, CMeasureTracker::ReadoutText(corner1, corner2, view.Tracker()->GetMmPerPixel()));
    MoveTo(&view, QPoint(400, 300));
    EXPECT_EQ(view.Tracker()->GetReadout(), frozen);
    // A repaint underneath during the measurement; after the release no mark is left.
    view.repaint();
    Release(&view, QPoint(400, 300));
    EXPECT_FALSE(view.Tracker());
    EXPECT_EQ(Grab(&view), before);

    // Shift held anchors where the mouse is; released, the crosshair follows freely again.
    Press(&view, QPoint(5, 5));
    MoveTo(&view, QPoint(300, 500), Qt::ShiftModifier);
    EXPECT_EQ(view.MeasureState(), 3);
    EXPECT_TRUE(view.Tracker()->HasAnchor());
    MoveTo(&view, QPoint(310, 520));
    EXPECT_EQ(view.MeasureState(), 0);
    EXPECT_FALSE(view.Tracker()->HasAnchor());
    EXPECT_EQ(view.Tracker()->GetPoint(), QPoint(310, 520));
    Release(&view, QPoint(310, 520));
}

TEST_P(View2D, MeasuringReadsMillimetresOfThePart)
{
    CWnd2D view;
    Show(view);
    const QTransform map = view.Engine().GetMapping();
    Press(&view, QPoint(5, 5));
    // Anchored with Shift, then 300 pixels to the right: the readout is the part's millimetres.
    MoveTo(&view, QPoint(100, 550), Qt::ShiftModifier);
    MoveTo(&view, QPoint(400, 550), Qt::ShiftModifier);
    const double mm = 300.0 / (map.m11() * view.Engine().GetScale());
    EXPECT_EQ(view.Tracker()->GetReadout(), QString::asprintf("%6.1fmm %5.1f\u00B0", mm, 0.0));
    // Alt constrains: (40, 10) from the anchor reads the horizontal 40 pixels.
    MoveTo(&view, QPoint(140, 540), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(view.Tracker()->GetPoint(), QPoint(140, 550));
    Release(&view, QPoint(140, 540));
}

// --- printing ------------------------------------------------------------------------------------

TEST_P(View2D, PrintPageIsBlackOnWhiteWithAFramedLegend)
{
    CWnd2D view;
    const KPart part = DemoPart(1);
    view.SetPart(part.drawing2D, part.symbols, part.values);
    CRecordingSurface dc;
    view.PrintPage(dc, QRect(0, 0, 4000, 5600), 600);
    for (const auto& call : dc.Calls())
        if (call.kind != CRecordingSurface::TextCall && call.kind != CRecordingSurface::MoveToCall
            && call.pen.style != KPen::Null)
            ASSERT_TRUE(call.pen.color == 0 || call.pen.color == 0xFFFFFF) << std::hex << call.pen.color;
    // The legend: the alias first, the fields, the connections; the frame around the widest line.
    const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
    QStringList legend;
    int widest = 0;
    for (const auto& t : texts)
        if (t.points.value(0).x() == 100) {
            legend << t.text;
            widest = std::max(widest, dc.TextExtent(t.text, t.font).width());
        }
    ASSERT_GE(legend.size(), 3) << legend.join(" | ").toStdString();
    EXPECT_EQ(legend[0], GetCatalog().GetAliasID(1, true));
    EXPECT_TRUE(legend.filter(QRegularExpression("^V1 = \\d+")).size() == 1) << legend.join(" | ").toStdString();
    const auto frame = dc.CallsOf(CRecordingSurface::PolygonCall).last();
    EXPECT_EQ(frame.pen.width, 5);
    EXPECT_EQ(frame.points[0].x(), 60);
    EXPECT_EQ(frame.points[1].x(), 100 + widest + 40);
    EXPECT_FALSE(view.Engine().IsMonochrome());
}

TEST_P(View2D, FieldThatDoesNotEvaluateAbandonsThePrint)
{
    CWnd2D view;
    view.resize(400, 300);
    // The part's field L has no value: its line of the legend cannot be evaluated.
    const KPart part = DemoPart(1);
    QStringList symbols = part.symbols.split(',');
    ASSERT_TRUE(symbols.contains("L"));
    symbols.replace(symbols.indexOf("L"), "Q1");
    view.SetPart(part.drawing2D, symbols.join(','), part.values);
    KPrintAnswer answer;
    answer.outputFile = Path("legend.pdf");
    UI()->QueuePrint(answer);
    EXPECT_TRUE(view.Command(ID_VIEW2D_PRINT));
    EXPECT_FALSE(QFile::exists(Path("legend.pdf")));
    EXPECT_FALSE(view.Engine().IsMonochrome());
    EXPECT_FALSE(Errors().isEmpty());
}

TEST_P(View2D, PrintCommandWritesOnePdfPageAndCancelPrintsNothing)
{
    CWnd2D view;
    const KPart part = DemoPart(1);
    view.SetPart(part.drawing2D, part.symbols, part.values);
    // Cancel (no answer queued): nothing.
    view.Command(ID_VIEW2D_PRINT);
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 1);
    KPrintAnswer answer;
    answer.outputFile = Path("part1.pdf");
    UI()->QueuePrint(answer);
    view.Command(ID_VIEW2D_PRINT);
    QFile pdf(Path("part1.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(" | ").toStdString();
}
