// The demo catalogue's fifteen parts, each at its defaults and at two other valid sizes: the 2D
// drawing stays inside its target and labels every field, the 3D model has the part's outer
// measures, and the flat pattern is made of closed contours whose area is the part's surface
// (for the parts the part-shape modules develop, 13 to 15, the modules' fidelity tests check it).
#include "DemoViewsFixture.h"
#include "ShapeGeometry.h"
#include "host/HostHelpers.h"
#include "views/Draw2D.h"
#include "views/Script3D.h"
#include "views/ShapesRunner.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using KValues = QHash<QString, double>;

// One row of the table that all three tests walk through. The sizes are comma lists in the order
// of the part's field list, while the two formulas look the values up by field name. A name that
// is not a field reads as 0 from the const hash and raises nothing, so a misspelt letter shows up
// as a wrong measure. A null area leaves out the comparison of surfaces.
struct KDemoPart {
    int id;
    const char* sizes[3];   // the values of the part's fields: the defaults, then two more
    std::function<CPoint3D(const KValues&)> extent;   // x, y, z of the model, millimetres
    std::function<double(const KValues&)> area;       // the developed surface, square millimetres
};

double Rad(double degrees)
{
    return degrees * M_PI / 180;
}

// Simpson's rule over [a, b] with n (even) steps.
double Simpson(const std::function<double(double)>& f, double a, double b, int n = 3600)
{
    // The end points count once and the inner ones 4, 2, 4 and so on, ending with 4. That needs an
    // even n; with an odd one the last inner point would get weight 2 and the sum would be off.
    // For n = 2 it is h / 3 * (f(a) + 4 f(middle) + f(b)).
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int i = 1; i < n; ++i)
        sum += f(a + i * h) * (i % 2 ? 4 : 2);
    return sum * h / 3;
}

// A trapezium of the transition: parallel edges p and q, the far edge moved by d across.
double Trapezium(double p, double q, double L, double d)
{
    // The mean of the parallel edges times the slant height. L is the distance between the end
    // planes and d the sideways shift, so the true height of the sloping side is their hypotenuse.
    // The sign of d does not matter.
    return (p + q) / 2 * std::sqrt(L * L + d * d);
}

// The surface of the oblique cone from the apex v to a quarter of the circle of radius r at
// height L (from angle t0, in the plane x, z).
double ConeQuarter(double vx, double vz, double r, double L, double t0)
{
    // Each step adds the thin triangle between the apex and a piece of the circle: half the length
    // of the cross product of the vector from the apex to the circle point (px, py, pz) and the
    // tangent there (dx, dy, dz). dy is 0 because the circle lies at constant height. This also
    // holds for an apex off the axis, where the formula for a right cone does not.
    return Simpson([&](double t) {
        const double px = r * std::cos(t) - vx, py = L, pz = r * std::sin(t) - vz;
        const double dx = -r * std::sin(t), dy = 0, dz = r * std::cos(t);
        const double cx = py * dz - pz * dy, cy = pz * dx - px * dz, cz = px * dy - py * dx;
        return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }, t0, t0 + M_PI / 2);
}

// The expected measures are worked out from geometry alone, without running a part's script, so a
// change to a script cannot move its own target. For the first row, A = 500, B = 300 and L = 1500
// give a surface of 2 * 800 * 1500 = 2400000 square millimetres.
const KDemoPart kParts[] = {
    {1, {"500,300,1500", "200,150,500", "1200,800,2500"},
     [](const KValues& v) { return CPoint3D(v["A"], v["L"], v["B"]); },
     [](const KValues& v) { return 2 * (v["A"] + v["B"]) * v["L"]; }},
    {2, {"500,300,150,90", "300,200,400,45", "800,500,100,90"},
     [](const KValues& v) {
         // The widest x is the outer wall's start at R + A, the least is the inner wall's end at R
         // * cos(W). With R = 150, A = 500 and W = 90 both x and y are 650. The formula holds up
         // to 90 degrees; beyond that the outer wall would reach further than its end point.
         return CPoint3D(v["R"] + v["A"] - v["R"] * std::cos(Rad(v["W"])), (v["R"] + v["A"]) * std::sin(Rad(v["W"])), v["B"]);
     },
     [](const KValues& v) {
         const double A = v["A"], B = v["B"], R = v["R"], W = v["W"];
         // Two flat cheeks, each a sector of the ring from R to R + A, and the two curved strips
         // of width B, whose arc lengths add up to (2 R + A) times the angle. A = 500, B = 300, R
         // = 150 and W = 90 give about 628319 + 376991 = 1005310.
         return 2 * (W * M_PI / 360 * ((R + A) * (R + A) - R * R)) + (2 * R + A) * W * M_PI / 180 * B;
     }},
    {3, {"600,400,400,300,500,0,0", "800,500,500,400,600,100,50", "400,300,300,200,300,0,80"},
     [](const KValues& v) {
         const double A = v["A"], B = v["B"], C = v["C"], D = v["D"], E = v["E"], F = v["F"];
         // The box around both ends: A by B centred on the axis, C by D centred on (E, F). With B
         // = 300, D = 200 and F = 80 the z measure is max(150, 180) - min(-150, -20) = 330, more
         // than either end alone.
         return CPoint3D(std::max(A / 2, E + C / 2) - std::min(-A / 2, E - C / 2), v["L"],
                         std::max(B / 2, F + D / 2) - std::min(-B / 2, F - D / 2));
     },
     [](const KValues& v) {
         const double A = v["A"], B = v["B"], C = v["C"], D = v["D"], L = v["L"], E = v["E"], F = v["F"];
         // On each pair of opposite sides the far edge moves by the offset plus or minus half the
         // difference of the ends. With A = 600, C = 400, B = 400, D = 300, F = 0 and L = 500 each
         // of the first two sides has d = 50 in size and about 251247 square millimetres.
         return Trapezium(A, C, L, F + (B - D) / 2) + Trapezium(A, C, L, F - (B - D) / 2)
                + Trapezium(B, D, L, E + (A - C) / 2) + Trapezium(B, D, L, E - (A - C) / 2);
     }},
    {4, {"500,300,250,400", "800,400,315,600", "300,300,200,250"},
     [](const KValues& v) { return CPoint3D(std::max(v["A"], v["DN"]), v["L"], std::max(v["B"], v["DN"])); },
     [](const KValues& v) {
         const double A = v["A"], B = v["B"], r = v["DN"] / 2, L = v["L"];
         // There are two equal triangles per direction, so the half of the triangle formula
         // cancels against the pair. The base is a rectangle edge and the tip lies on the circle,
         // which gives the slant height over B / 2 - r or A / 2 - r.
         const double triangles = A * std::sqrt(L * L + (B / 2 - r) * (B / 2 - r))
                                  + B * std::sqrt(L * L + (A / 2 - r) * (A / 2 - r));
         // Each corner of the rectangle is the apex for the quarter circle facing it. Corner and
         // start angle belong together: (A / 2, B / 2) goes with 0 to 90 degrees, and the others
         // follow in quarter turns.
         const double cones = ConeQuarter(A / 2, B / 2, r, L, 0) + ConeQuarter(-A / 2, B / 2, r, L, M_PI / 2)
                              + ConeQuarter(-A / 2, -B / 2, r, L, M_PI) + ConeQuarter(A / 2, -B / 2, r, L, 1.5 * M_PI);
         return triangles + cones;
     }},
    {5, {"500,300,600,200", "300,200,400,100", "800,500,1000,400"},
     [](const KValues& v) { return CPoint3D(v["A"], v["L"], v["B"] + v["E"]); },
     [](const KValues& v) { return 2 * v["B"] * v["L"] + 2 * v["A"] * std::hypot(v["L"], v["E"]); }},
    {6, {"600,400,800,300,200,250", "800,500,1200,500,300,400", "400,300,600,300,200,150"},
     [](const KValues& v) { return CPoint3D(v["A"], v["L"], v["B"] + 100); },
     [](const KValues& v) {
         // The duct's four walls less the opening C by D, plus the collar of 100 around it. A =
         // 600, B = 400, L = 800, C = 300 and D = 200 give 1600000 - 60000 + 100000 = 1640000.
         return 2 * (v["A"] + v["B"]) * v["L"] - v["C"] * v["D"] + 2 * (v["C"] + v["D"]) * 100;
     }},
    {7, {"500,300", "200,150", "1200,800"},
     [](const KValues& v) { return CPoint3D(v["A"], 20, v["B"]); },
     [](const KValues& v) { return (v["A"] + 40) * (v["B"] + 40) - 4 * 20 * 20; }},
    {8, {"200,3000", "100,1000", "630,2000"},
     [](const KValues& v) { return CPoint3D(v["D1"], v["L"], v["D1"]); },
     [](const KValues& v) { return M_PI * v["D1"] * v["L"]; }},
    {9, {"200,90,200", "160,60,150", "315,90,400"},
     [](const KValues& v) {
         // W is turned into radians here, unlike in the second row, where the formulas convert it
         // themselves. R is the radius of the centre line, so the walls run at R - r and R + r.
         const double r = v["D1"] / 2, R = v["R"], W = Rad(v["W"]);
         return CPoint3D(R + r - (R - r) * std::cos(W), (R + r) * std::sin(W), v["D1"]);
     },
     [](const KValues& v) { return M_PI * v["D1"] * v["R"] * Rad(v["W"]); }},
    {10, {"250,160,400", "200,200,300", "630,315,800"},
     [](const KValues& v) { return CPoint3D(v["D1"], v["L"], v["D1"] + 150); },
     [](const KValues& v) {
         const double r1 = v["D1"] / 2, r2 = v["D2"] / 2;
         // The opening as it lies on the unrolled main pipe: half its width along the
         // circumference is the arc r1 * asin(r2 * cos(p) / r1), multiplied by the step r2 *
         // cos(p) along the axis and summed once around. D2 may equal D1 but not exceed it; beyond
         // that the asin here and the root below have no real value.
         const double hole = Simpson([&](double p) { return std::abs(r1 * std::asin(r2 * std::cos(p) / r1) * r2 * std::cos(p)); },
                                     0, 2 * M_PI);
         const double branch = Simpson([&](double p) {
             // The length of the branch wall at angle p: from 150 above the main pipe down to
             // where it meets the curved surface. It is shortest at the crown, where cos(p) is 0
             // and 150 is left.
             return (150 + r1 - std::sqrt(r1 * r1 - r2 * r2 * std::cos(p) * std::cos(p))) * r2;
         }, 0, 2 * M_PI);
         return M_PI * v["D1"] * v["L"] - hole + branch;
     }},
    {11, {"250,200,300", "400,100,100", "630,500,600"},
     [](const KValues& v) { return CPoint3D(v["D1"], v["L"], v["D1"]); },
     [](const KValues& v) {
         // The wall of a cut cone: pi times the sum of the radii times the slant height. D1 = 250,
         // D2 = 200 and L = 300 give about 212790. The extent above reads D1 alone, so a size with
         // the larger end at D2 would need a maximum there.
         const double r1 = v["D1"] / 2, r2 = v["D2"] / 2;
         return M_PI * (r1 + r2) * std::hypot(r1 - r2, v["L"]);
     }},
    {12, {"200", "100", "1250"},
     [](const KValues& v) { return CPoint3D(v["D1"], 20, v["D1"]); },
     [](const KValues& v) { return M_PI * (v["D1"] + 40) * (v["D1"] + 40) / 4; }},
    {13, {"400,300,250,160", "600,200,400,315", "300,500,160,100"},
     [](const KValues& v) { return CPoint3D(std::max(v["D1"], v["D2"]), v["A"], v["D1"] / 2 + std::max(v["H"], v["D1"] / 2)); },
     nullptr},
    {14, {"315,200,600,45", "250,160,500,60", "400,250,800,90"},
     [](const KValues& v) {
         const double r1 = v["D1"] / 2, r2 = v["D2"] / 2, w = Rad(v["W"]), L = v["L"];
         // lb is the branch's length along its own axis, measured from the main axis. At 90
         // degrees it shrinks to r1 + 150, and the height below becomes D1 + 150, as for the
         // straight branch in row 10. W = 0 is not possible, because of the division by its sine.
         const double lb = (r1 + r2 * std::cos(w)) / std::sin(w) + 150;   // 150 beyond the farthest meeting point
         return CPoint3D(v["D1"], std::max(L, L / 2 + lb * std::cos(w) + r2 * std::sin(w)),
                         r1 + lb * std::sin(w) + r2 * std::cos(w));
     },
     nullptr},
    {15, {"400,250,250,500,500,150,-150", "315,200,160,400,600,100,-50", "500,250,315,700,500,50,-100"},
     [](const KValues& v) {
         const double r1 = v["D1"] / 2, r2 = v["D2"] / 2, r3 = v["D3"] / 2, e1 = v["E1"], e2 = v["E2"];
         // In x the body is the union of three circles centred at 0, e1 and e2, and any of them
         // may be the outermost. With radii 200, 125 and 125 at 0, 150 and -150 it reaches from
         // -275 to 275, 550 in all.
         return CPoint3D(std::max({r1, e1 + r2, e2 + r3}) - std::min({-r1, e1 - r2, e2 - r3}), std::max({v["D1"], v["D2"], v["D3"]}),
                         std::max(v["L1"], v["L2"]));
     },
     nullptr},
};

// Copies of what one part record holds, so that they outlast the move to the next record. All
// texts are empty when the part was not found, and the tests stop on that with the part's id or an
// empty piece list.
struct KPartScripts {
    QString fields, draw2D, draw3D, shapes, symbols, defaults;
    bool production = false;
};

KPartScripts Scripts(int id)
{
    KPartScripts s;
    CPartInfo* part = GetCatalog().PartSet();
    if (!part || !part->FindPart(id))
        return s;
    // These reads and the two list calls below depend on the record FindPart has just moved to, so
    // they must come after it.
    s.fields = part->m_Felder;
    s.draw2D = part->m_Drawing2D;
    s.draw3D = part->m_Drawing3D;
    s.shapes = part->m_Shapes;
    s.production = part->m_Production;
    s.symbols = GetCatalog().MakeSymList(part);
    s.defaults = GetCatalog().MakeDefList(part);
    return s;
}

// The value list with the fields' values replaced.
QString Values(const KPartScripts& s, const char* sizes)
{
    // Entry 0 of the default list is not one of the part's fields and stays as it is; the given
    // sizes go in from entry 1. "200,3000" therefore replaces entries 1 and 2, and everything
    // behind them keeps its default.
    QStringList values = s.defaults.split(u',');
    const QStringList given = QString::fromLatin1(sizes).split(u',');
    for (int i = 0; i < given.size(); ++i)
        values[1 + i] = given[i];
    return values.join(u',');
}

KValues FieldValues(const KPartScripts& s, const char* sizes)
{
    KValues v;
    const QStringList names = s.fields.split(u',');
    const QStringList given = QString::fromLatin1(sizes).split(u',');
    for (int i = 0; i < names.size(); ++i)
        v.insert(names[i], given.value(i).toDouble());
    return v;
}

} // namespace

class DemoParts : public CDemoViewsTest {};
KESTRIN_VIEWS_SUITE(DemoParts);

TEST_P(DemoParts, TwoDimensionalDrawingsStayInsideAndLabelEveryField)
{
    for (const KDemoPart& part : kParts) {
        const KPartScripts s = Scripts(part.id);
        ASSERT_FALSE(s.draw2D.isEmpty()) << part.id;
        for (const char* sizes : part.sizes) {
            SCOPED_TRACE(QStringLiteral("part %1 (%2)").arg(part.id).arg(QLatin1String(sizes)).toStdString());
            CDraw2D draw;
            CRecordingSurface dc;
            const QRect target(0, 0, 800, 600);
            // The text is global and would otherwise still hold a message from an earlier drawing.
            g_sLastError.clear();
            ASSERT_NO_THROW(draw.Draw(dc, target, s.draw2D, s.symbols, Values(s, sizes)));
            EXPECT_TRUE(g_sLastError.isEmpty()) << g_sLastError.toStdString();
            int outside = 0, points = 0;
            for (const auto& call : dc.Calls()) {
                // Moving the pen leaves no mark, so its points may lie outside.
                if (call.kind == CRecordingSurface::MoveToCall)
                    continue;
                // An arc's box is its whole ellipse; what is drawn runs from its start to its end.
                const QVector<QPoint> drawn = call.kind == CRecordingSurface::ArcCall ? call.points.mid(2) : call.points;
                for (const QPoint& p : drawn) {
                    // The recorded points are logical. Each call carries the mapping it was drawn
                    // with, and that one turns them into pixels of the target. One pixel over the
                    // edge is allowed for rounding.
                    const QPointF d = call.mapping.map(QPointF(p));
                    ++points;
                    if (d.x() < -1 || d.x() > 801 || d.y() < -1 || d.y() > 601) {
                        // The first three offenders are reported one by one and the rest are just
                        // counted, which keeps the log readable.
                        if (++outside < 4)
                            ADD_FAILURE() << "call " << int(call.kind) << " at " << d.x() << ", " << d.y();
                    }
                }
            }
            EXPECT_EQ(outside, 0);
            // Without a least number of points an empty drawing would pass the check above.
            EXPECT_GT(points, 10);
            EXPECT_FALSE(dc.CallsOf(CRecordingSurface::TextCall).isEmpty());
            for (const QString& field : s.fields.split(u',')) {
                bool hot = false;
                // A field counts as labelled under its plain name or with the leading dot that a
                // label may carry.
                for (const CHotSpot& spot : draw.GetHotSpots())
                    hot |= spot.field == field || spot.field == u'.' + field;
                EXPECT_TRUE(hot) << field.toStdString();
            }
        }
    }
}

TEST_P(DemoParts, ThreeDimensionalModelsHaveTheOuterMeasures)
{
    for (const KDemoPart& part : kParts) {
        const KPartScripts s = Scripts(part.id);
        ASSERT_FALSE(s.draw3D.isEmpty()) << part.id;
        for (const char* sizes : part.sizes) {
            SCOPED_TRACE(QStringLiteral("part %1 (%2)").arg(part.id).arg(QLatin1String(sizes)).toStdString());
            C3DPartScript script;
            ASSERT_NO_THROW(script.Build(s.draw3D, s.symbols, Values(s, sizes), nullptr, K3DSettings()));
            EXPECT_GT(script.GetScene()->GetObjectCount(), 0);
            const CPoint3D got = script.GetSize(), want = part.extent(FieldValues(s, sizes));
            EXPECT_NEAR(got.x, want.x, 1);
            EXPECT_NEAR(got.y, want.y, 1);
            EXPECT_NEAR(got.z, want.z, 1);
        }
    }
}

TEST_P(DemoParts, FlatPatternsAreClosedAndHaveThePartsSurface)
{
    for (const KDemoPart& part : kParts) {
        const KPartScripts s = Scripts(part.id);
        for (const char* sizes : part.sizes) {
            SCOPED_TRACE(QStringLiteral("part %1 (%2)").arg(part.id).arg(QLatin1String(sizes)).toStdString());
            const QString values = Values(s, sizes);
            // Every piece as the view shows it: closed contours on the torch layers.
            CShapesRunner runner;
            g_sLastError.clear();
            ASSERT_TRUE(runner.SetPart(QString(), s.shapes, s.symbols, values, false)) << g_sLastError.toStdString();
            const QStringList pieces = runner.GetShapeList();
            ASSERT_FALSE(pieces.isEmpty());
            double displayed = 0;
            for (int i = 0; i < pieces.size(); ++i) {
                // The order matters: choose the piece, build it, then read the current shape.
                ASSERT_TRUE(runner.SetShownPiece(i));
                ASSERT_TRUE(runner.BuildPiece()) << g_sLastError.toStdString();
                std::vector<const CCadItem*> items;
                // The items of all four layers are collected first, because the contours of one
                // piece have to be measured together. The vector holds bare pointers into the
                // shape and is used up before the next piece is built.
                for (int layer = 1; layer <= 4; ++layer) {
                    const CItemList& list = runner.GetCurrentShape()->Layer(layer);
                    EXPECT_EQ(OpenPathProblem(list), QString()) << pieces[i].toStdString() << " layer " << layer;
                    const auto torch = TorchItems(list);
                    items.insert(items.end(), torch.begin(), torch.end());
                }
                double area = 0;
                ASSERT_TRUE(ContourArea(items, area)) << pieces[i].toStdString();
                // The value is overwritten for every piece and the last one remains. That is
                // enough, as it is compared further down just for a part with a single piece. The
                // shape's unit is a tenth of a millimetre, hence 100 square units to one square
                // millimetre.
                displayed = area / 100;   // square millimetres
            }
            // For the last three parts the work ends here, with closed contours and an area that
            // could be computed.
            if (!part.area)
                continue;
            const double want = part.area(FieldValues(s, sizes));
            if (!s.production) {
                EXPECT_NEAR(displayed, want, want * 0.005);   // the spiral duct's single piece
                continue;
            }
            // Production: every piece the production macro generates, repeats included.
            CShapeList request;
            // The request goes in with the macro, the script and the values, and comes back as the
            // list of the generated shapes.
            request.m_sMacro = QStringLiteral("Plasma");
            request.m_sScript = s.shapes;
            request.m_sSymbols = s.symbols;
            request.m_sValues = values;
            ASSERT_TRUE(runner.GenerateShapes(request)) << g_sLastError.toStdString();
            ASSERT_GT(request.GetCount(), 0);
            double total = 0;
            // GetNext moves position on by itself; a step in the loop head would skip shapes.
            for (int position = 0; position < request.GetCount();) {
                const CShape* shape = request.GetNext(position);
                // One shape can carry several pieces, one per layer from FirstPieceLayer on. What
                // is drawn with another tool than the torch does not bound the sheet and is left
                // out of the area.
                for (int p = 0; p < shape->GetNumParts(); ++p) {
                    std::vector<const CCadItem*> items;
                    for (const auto& item : shape->Layer(CShape::FirstPieceLayer + p))
                        if (item->m_nTool == TOOL_TORCH)
                            items.push_back(item.get());
                    double area = 0;
                    ASSERT_TRUE(ContourArea(items, area)) << shape->GetShapeName().toStdString();
                    total += area / 100;
                }
            }
            // Half a percent of the wanted surface is allowed either way, so 12000 for 2400000
            // square millimetres.
            EXPECT_NEAR(total, want, want * 0.005);
        }
    }
}
