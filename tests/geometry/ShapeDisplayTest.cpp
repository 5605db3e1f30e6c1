// Painting a cutting shape, its DXF output (read back by python3-ezdxf) and path order.
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "geometry/DxfOut.h"
#include "geometry/EzdxfReadback.h"
#include "geometry/Shape.h"
#include "platform/DrawSurface.h"
#include "platform/Settings.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>

namespace {

// Checks what a CShape produces when it is exported to DXF, drawn or has its paths put in order.
// Export collects the entities in memory and Groups picks out the values of one group code, while
// drawing goes to a CRecordingSurface whose calls are inspected. The export depends on state
// outside the shape: the machine settings under "DXF" and the global g_bDrawLines, so these are
// set before the call. The last test writes a complete file and has ezdxf read it, which checks
// the file structure as well as the values.
QByteArray Export(CShape& shape, double scale)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CDxfOut out(&buffer);
    shape.ExportDXF(out, scale);
    return bytes;
}

// The values of every group with this code, in order.
QList<QByteArray> Groups(const QByteArray& dxf, const QByteArray& code)
{
    // DXF text alternates between a line with a group code and a line with its value.
    const QList<QByteArray> lines = dxf.split('\n');
    QList<QByteArray> out;
    // Stepping by two looks at code lines only, so a value that happens to equal the code is not
    // taken for one. The bound i + 1 leaves out an unpaired last line, such as the empty one after
    // the final newline.
    for (int i = 0; i + 1 < lines.size(); i += 2)
        if (lines[i].trimmed() == code)
            out << lines[i + 1].trimmed();
    return out;
}

// The strings of the recorded text calls, in drawing order.
QStringList Texts(const CRecordingSurface& dc)
{
    QStringList out;
    for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
        out << c.text;
    return out;
}

} // namespace

class ShapeDisplay : public CTestEnv {};

TEST_F(ShapeDisplay, DxfLayerNamesAndScale)
{
    // The expected end is 1000 units divided by the export scale of 10 and multiplied by the
    // machine scale: 100.00, or 200.00 for scale 2.
    struct Case {
        const char* name;
        const char* layer;   // the machine setting; null: not set
        const char* scale;
        QList<QByteArray> layers;
        QByteArray endX;
    } cases[] = {
        {"defaults", nullptr, nullptr, {"4", "1"}, "100.00"},
        {"CUT%i", "CUT%i", "1.0", {"CUT4", "CUT1"}, "100.00"},
        {"a literal pattern", "%s%n", "1.0", {"%s%n", "%s%n"}, "100.00"},
        {"two values wanted: the layer number", "L%i_%i", "1.0", {"4", "1"}, "100.00"},
        {"scale 0 counts as 1", nullptr, "0", {"4", "1"}, "100.00"},
        {"a scale that is no number counts as 1", nullptr, "abc", {"4", "1"}, "100.00"},
        {"scale 2", nullptr, "2", {"4", "1"}, "200.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are removed first, so a case with a null entry really runs without the
        // value and not with that of the case before.
        RemoveMachineValue("DXF", "Layer");
        RemoveMachineValue("DXF", "Scale");
        if (c.layer)
            WriteMachineString("DXF", "Layer", c.layer);
        if (c.scale)
            WriteMachineString("DXF", "Scale", c.scale);
        CShape s;
        s.AddLine(XY(500, 300), XY(1500, 300), 1, 0);   // normalised to (0, 0)-(1000, 0)
        // The circle is added last but exported first, which is why the expected layers begin with
        // 4.
        s.AddCircle(XY(600, 400), 20, 4);
        const QByteArray dxf = Export(s, 10);
        EXPECT_EQ(Groups(dxf, "8"), c.layers);
        // Group 11 holds a line's end x. The circle has none, so exactly one value is expected.
        const QList<QByteArray> xs = Groups(dxf, "11");
        ASSERT_EQ(xs.size(), 1);
        EXPECT_EQ(xs[0], c.endX);
        // The line is the last entity, so the last group 10 is its start x, moved from 500 to 0 by
        // the normalising.
        EXPECT_EQ(Groups(dxf, "10").last(), "0.00");
    }
    // Without normalising the drawing stays where it is.
    WriteMachineInt("DXF", "Normalize", 0);
    // The last case left a scale of 2 behind; without it, the start x is 500 / 10 = 50.00.
    RemoveMachineValue("DXF", "Scale");
    CShape s;
    s.AddLine(XY(500, 300), XY(1500, 300), 1, 0);
    EXPECT_EQ(Groups(Export(s, 10), "10"), QList<QByteArray>{"50.00"});
}

TEST_F(ShapeDisplay, MarkingLinesOnlyOnRequest)
{
    CShape s;
    s.AddLine(XY(0, 0), XY(100, 0), 5, 0);
    s.AddText(XY(0, 0), 3, "t", 0);
    // The flag is read during the export, so the same shape gives different output once it is
    // changed. Only the layer 5 line depends on it; the text is written either way.
    g_bDrawLines = false;
    EXPECT_EQ(Groups(Export(s, 10), "0"), QList<QByteArray>{"TEXT"});
    g_bDrawLines = true;
    EXPECT_EQ(Groups(Export(s, 10), "0"), (QList<QByteArray>{"LINE", "TEXT"}));
}

TEST_F(ShapeDisplay, PathOrderJoinsChains)
{
    CShape s;
    // The two edges are added in the wrong order: the second ends where the first begins, so it
    // has to move to the front.
    s.AddLine(XY(100, 0), XY(100, 100), 1, 0);
    s.AddLine(XY(0, 0), XY(100, 0), 1, 0);
    s.OptimizePaths(10.0);
    ASSERT_EQ(s.Layer(1).size(), 2u);
    EXPECT_EQ(s.Layer(1)[0]->m_ptStart, XY(0, 0));
    EXPECT_EQ(s.Layer(1)[1]->m_ptStart, XY(100, 0));

    // 9.9 units to the right of the chain's end still matches; 0.1 to its left does not.
    struct Case {
        double x;
        bool joined;
    } cases[] = {{109.9, true}, {99.9, false}};
    for (const Case& c : cases) {
        CShape t;
        t.AddLine(XY(0, 0), XY(100, 0), 1, 0);
        // This item sits between the two candidates, so a join shows as the third item moving
        // ahead of it to index 1.
        t.AddLine(XY(500, 500), XY(600, 600), 1, 0);   // an item that matches nothing
        t.AddLine(XY(c.x, 0), XY(c.x, 100), 1, 0);
        t.OptimizePath(1, 10);
        ASSERT_EQ(t.Layer(1).size(), 3u);
        EXPECT_EQ(t.Layer(1)[1]->m_ptStart.x == c.x, c.joined) << c.x;
    }
    // A match through the end of the new item turns it round.
    CShape r;
    r.AddLine(XY(0, 0), XY(100, 0), 1, 0);
    // It is drawn towards the chain's end at (100, 0), so its start and end must be swapped for
    // the path to go on from there.
    r.AddLine(XY(100, 100), XY(100, 0), 1, 0);
    r.OptimizePath(1, 10);
    EXPECT_EQ(r.Layer(1)[1]->m_ptStart, XY(100, 0));
    EXPECT_EQ(r.Layer(1)[1]->m_ptEnd, XY(100, 100));
}

TEST_F(ShapeDisplay, BoxesAndTheirIndices)
{
    // Draws into a fresh surface with a pen of a known colour already selected, and checks that
    // Draw puts this pen back. The three colours differ so that each call can be traced to its
    // argument.
    auto drawn = [](CShape& s, const CRect* visible) {
        CRecordingSurface dc;
        dc.SetPen(KPen{KPen::Solid, 1, 0x123456});
        s.Draw(dc, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), false, visible);
        EXPECT_EQ(dc.Pen(), (KPen{KPen::Solid, 1, 0x123456}));   // the previous pen again
        return dc.Calls();
    };
    CShape one;
    one.AddLine(XY(0, 0), XY(0, 400), 1, 0);
    one.AddLine(XY(0, 400), XY(800, 400), 1, 0);
    one.SetSplitMode(SPLIT_VERTICAL);
    // Cuts the unbounded first box at x = 300, which leaves one box on each side.
    one.AddSplit(0, false, 300);
    {
        CShape s;   // one box (a cut of a box that does not exist leaves the unbounded one)
        s.AddLine(XY(0, 0), XY(800, 400), 1, 0);
        s.SetSplitMode(SPLIT_VERTICAL);
        s.AddSplit(5, false, 300);
        ASSERT_EQ(s.Boxes().size(), 1u);
        CRecordingSurface dc;
        s.Draw(dc, 1, 2, 3, false);
        // A single box gets no index, though the contour is still drawn.
        EXPECT_TRUE(Texts(dc).isEmpty());
        EXPECT_FALSE(dc.CallsOf(CRecordingSurface::LineCall).isEmpty());
    }
    // Two boxes: indices [0] and [1], in the path colour, at the boxes' corners inside the drawing.
    const auto calls = drawn(one, nullptr);
    QStringList texts;
    QVector<QPoint> where;
    for (const auto& c : calls)
        if (c.kind == CRecordingSurface::TextCall) {
            texts << c.text;
            where << c.points.value(0);
            EXPECT_EQ(c.pen.color, RGB(0, 0, 255));
            EXPECT_EQ(c.font.family, "Courier New");
        }
    EXPECT_EQ(texts, (QStringList{"[0]", "[1]"}));
    ASSERT_EQ(where.size(), 2);
    EXPECT_EQ(where[0], QPoint(0, 400));     // unbounded box: at the drawing, not at -99999
    // The second box begins at the cut, so its index stands at x = 300, level with the top of the
    // drawing.
    EXPECT_EQ(where[1], QPoint(300, 400));
    // With a visible area the indices go where the boxes meet it.
    const CRect visible(-50, 200, 1000, -50);
    where.clear();
    for (const auto& c : drawn(one, &visible))
        if (c.kind == CRecordingSurface::TextCall)
            where << c.points.value(0);
    EXPECT_EQ(where, (QVector<QPoint>{QPoint(-50, 200), QPoint(300, 200)}));
    // Layer pens: the contour with the torch colour, width 5.
    bool torch = false;
    // One line with both the torch colour and the width of 5 is enough.
    for (const auto& c : calls)
        torch = torch || (c.kind == CRecordingSurface::LineCall && c.pen.color == RGB(255, 0, 0) && c.pen.width == 5);
    EXPECT_TRUE(torch);
}

TEST_F(ShapeDisplay, LabelPreview)
{
    // Two edges that span 300 by 200 units, with the given label; the cases differ only in text
    // and height.
    auto shape = [](int height, const QString& text) {
        auto s = std::make_unique<CShape>();
        s->AddLine(XY(0, 0), XY(0, 200), 1, 0);
        s->AddLine(XY(0, 200), XY(300, 200), 1, 0);
        s->SetAutoLabel(height, text);
        return s;
    };
    {
        auto s = shape(5, "ABCDEFGHIJ");   // longer than both sides: cut and turned
        CRecordingSurface dc;
        s->Draw(dc, 1, 2, 3, false);
        const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].text, "ABCDEF");
        // Escapement counts tenths of a degree, so -900 is a quarter turn.
        EXPECT_EQ(texts[0].font.escapement, -900);
    }
    {
        auto s = shape(2, "AB");   // fits across: horizontal, centred
        CRecordingSurface dc;
        s->DrawAutoLabel(dc, nullptr);
        const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].font.escapement, 0);
    }
    for (int height : {0, -3}) {   // no height: nothing, and no division by it
        auto s = shape(height, "AB");
        CRecordingSurface dc;
        s->Draw(dc, 1, 2, 3, false);
        EXPECT_TRUE(dc.CallsOf(CRecordingSurface::TextCall).isEmpty());
    }
}

TEST_F(ShapeDisplay, SnapPathLengthAndTrueSizeTexts)
{
    CShape s;
    s.AddLine(XY(0, 0), XY(100, 0), 1, 0);
    s.AddLine(XY(8, 2), XY(50, 50), 2, 0);
    // Both (0, 0) and (8, 2) are 4 across and 1 up or down from (4, 1), so both lie within the 5
    // by 5 reach. The tie goes to (0, 0), which is on the lower layer and was added first.
    EXPECT_EQ(s.SnappedTo(QPoint(4, 1), QSize(5, 5), nullptr), QPoint(0, 0));
    const QPoint exclude(0, 0);
    // With the first point excluded, the other one is found instead.
    EXPECT_EQ(s.SnappedTo(QPoint(4, 1), QSize(5, 5), &exclude), QPoint(8, 2));
    EXPECT_FALSE(s.SnappedTo(QPoint(300, 300), QSize(5, 5), nullptr).has_value());
    EXPECT_EQ(s.GetPathLength(1), 100);
    // Layers without items have length 0.
    EXPECT_EQ(s.GetPathLength(0), 0);
    EXPECT_EQ(s.GetPathLength(7), 0);

    CShape t;
    t.AddText(XY(0, 0), 5, "AB", 0);
    CRecordingSurface dc;
    t.Draw(dc, 1, 2, 3, true);   // stroke font: lines, no device text
    EXPECT_TRUE(dc.CallsOf(CRecordingSurface::TextCall).isEmpty());
    EXPECT_FALSE(dc.CallsOf(CRecordingSurface::LineCall).isEmpty());
}

// ---------------------------------------------------------------------------------------
// Read back by an outside DXF reader.

TEST_F(ShapeDisplay, EzdxfReadsTheShape)
{
    CShape s;
    // Counter-clockwise: a plain bottom edge, the right edge with an allowance outside, an
    // arc over the top, a plain left edge; two holes; a text.
    s.AddLine(XY(0, 0), XY(1000, 0), 1, 0);
    // The contour runs counter-clockwise, so the allowance must be negative to lie outside.
    s.SetSeam(-50, 0);
    s.AddLine(XY(1000, 0), XY(1000, 500), 1, 0);
    // Ends the allowance before the arc, so that the arc starts on the contour itself at (1000,
    // 500).
    s.SetSeam(0, 0);
    s.AddArc(XY(500, 500), XY(1000, 500), XY(0, 500), 1);
    s.AddLine(XY(0, 500), XY(0, 0), 1, 0);
    s.AddLine(XY(200, 250), XY(800, 250), 6, 0);
    // The line on layer 6 is 600 long. Holes of diameter 40 start 100 from its beginning and
    // follow every 400, so they sit at 100 and 500 along it.
    s.GenHoles(40, 400, 100);
    s.AddText(XY(300, 100), 5, "kestrin", 0);
    ASSERT_EQ(s.Layer(4).size(), 2u);
    WriteMachineString("DXF", "Layer", "CUT%i");
    WriteMachineString("DXF", "Scale", "1.0");

    const QString path = Path("shape.dxf");
    {
        // The block closes the file before the outside reader opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        CDxfOut out(&file);
        // A reader needs the sections around the entities, so the export is wrapped in these two
        // calls; the in-memory tests do without them.
        out.BeginEntities();
        s.ExportDXF(out, 10);
        out.EndEntitiesAndFile();
        ASSERT_TRUE(out.IsOk());
    }

    EZDXF_READ_BACK(path, result);
    // The default of -1 makes a missing error count fail as well.
    EXPECT_EQ(result.value("errors").toInt(-1), 0);
    const QJsonArray entities = result.value("entities").toArray();

    QMap<QString, int> perLayer;
    bool bottom = false, arc = false;
    int circles = 0;
    auto at = [](const QJsonObject& o, const char* key, int i) { return o.value(QLatin1String(key)).toArray().at(i).toDouble(); };
    for (const QJsonValue& v : entities) {
        const QJsonObject e = v.toObject();
        const QString layer = e.value("layer").toString();
        ++perLayer[layer];
        const QString type = e.value("type").toString();
        // Values are written with two decimals, so 0.005 allows for the rounding. The 1000 units
        // of the bottom edge come back as 100.
        if (type == "LINE" && layer == "CUT1" && std::abs(at(e, "start", 0)) < 0.005 && std::abs(at(e, "start", 1)) < 0.005
            && std::abs(at(e, "end", 0) - 100) < 0.005 && std::abs(at(e, "end", 1)) < 0.005)
            bottom = true;
        if (type == "ARC" && layer == "CUT1") {
            // The radius of 500 units becomes 50, and the arc runs counter-clockwise from its
            // right end at 0 degrees to its left end at 180.
            arc = std::abs(e.value("radius").toDouble() - 50) < 0.005 && std::abs(at(e, "center", 0) - 50) < 0.005
                  && std::abs(e.value("start_angle").toDouble()) < 0.005
                  && std::abs(e.value("end_angle").toDouble() - 180) < 0.005;
        }
        if (type == "CIRCLE" && layer == "CUT4") {
            ++circles;
            EXPECT_NEAR(e.value("radius").toDouble(), 2.0, 0.005);
        }
        if (type == "TEXT") {
            EXPECT_EQ(layer, "CUT5");
            // The text comes out in capitals.
            EXPECT_EQ(e.value("text").toString(), "KESTRIN");
            EXPECT_NEAR(at(e, "insert", 0), 30, 0.005);
            // The height is written as given, while the insertion point is divided by 10.
            EXPECT_NEAR(e.value("height").toDouble(), 5, 0.005);
        }
    }
    EXPECT_TRUE(bottom);
    EXPECT_TRUE(arc);
    EXPECT_EQ(circles, 2);
    // QMap keeps its keys sorted, so the list can be compared directly. CUT6 must not appear,
    // because the hole line is replaced by its holes.
    EXPECT_EQ(perLayer.keys(), (QList<QString>{"CUT1", "CUT4", "CUT5"}));
}
