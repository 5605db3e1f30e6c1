// Round contours split for the plate: end caps drawn as one circle item (D1 = 1800 and 2400) and
// a circle of four quarter arcs, in both senses, split vertically (mode 2) and both ways (mode 3).
// Every piece is written as DXF and read back by python3-ezdxf: one closed contour, no circle and
// no arc whose ends meet, and with a split seam without allowance the pieces' areas add up to
// the circle's.
#include "EzdxfReadback.h"
#include "ProductionFixture.h"
#include "geometry/DxfOut.h"
#include "geometry/Shape.h"

#include <QJsonArray>
#include <cmath>

namespace {

enum : int { kRoundSplitNoAllowance = 23 };   // a split seam of no width, added by the test

struct KRoundCase {
    const char* name;
    double radiusMm;   // of the contour
    int arcs;          // 1: one circle item as the shapes script draws it; 4: quarter arcs
    bool clockwise;    // the sense of the quarter arcs
    SPLIT_TYPE mode;
    QSize plateLimit;  // mm; 0 x 0: the stock plates alone
    int pieces;        // expected
};

// The contour of a round part about (r, r) in drawing units, on layer 1.
void DrawRound(CShape& shape, const KRoundCase& c)
{
    const double r = c.radiusMm * 10;
    const XY centre(r, r);
    if (c.arcs == 1) {
        const XY start(2 * r, r);
        shape.AddArc(centre, start, start, 1);
        return;
    }
    for (int q = 0; q < 4; ++q) {
        const int a = c.clockwise ? -q : q, b = c.clockwise ? -(q + 1) : q + 1;
        const XY from(centre.x + r * std::cos(a * M_PI / 2), centre.y + r * std::sin(a * M_PI / 2));
        const XY to(centre.x + r * std::cos(b * M_PI / 2), centre.y + r * std::sin(b * M_PI / 2));
        shape.AddArc(centre, from, to, 1);
    }
}

// The outer contour (items tagged 1) of every piece as one DXF file, in millimetres, piece n on
// layer n.
bool WritePieceContours(const CShape& shape, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    CDxfOut out(&file);
    out.BeginEntities();
    for (int piece = 0; piece < shape.GetNumParts(); ++piece) {
        int position = 0;
        while (const CCadItem* item = shape.GetNext(piece, position))
            if (item->m_nTag == 1 && item->m_nTool == TOOL_TORCH)
                item->ExportDXF(out, QString::number(piece), 10.0);
    }
    out.EndEntitiesAndFile();
    return out.IsOk();
}

} // namespace

class RoundSplit : public CProductionTest {
protected:
    void SetUp() override
    {
        CProductionTest::SetUp();
        if (HasFatalFailure())
            return;
        GetCatalog().GetDatabase()->Execute(
            "INSERT INTO Falze (Bord, Falz, FalzID, Bez_DEU, Bez_ENU, Ausklinkung_Bord, Ausklinkung_Falz, Was_Ausklinken, "
            "xDicke) VALUES (0, 0, ?, 'Trennschnitt', 'Plain split', 0, 0, 0, 0)",
            {int(kRoundSplitNoAllowance)});
    }

    // Splits and generates the case; the pieces' contours read back, with the sum of their areas.
    void Run(const KRoundCase& c, int splitSeam, double& areaSum)
    {
        areaSum = 0;
        CShape shape;
        shape.m_nMaterial = 1;
        shape.m_dThickness = 1.0;
        shape.SetSplitMode(c.mode);
        if (splitSeam)
            shape.UseSplit(splitSeam);
        if (!c.plateLimit.isEmpty())
            shape.SetPlateSize(c.plateLimit);
        DrawRound(shape, c);
        ASSERT_TRUE(shape.AutoSplitShape(10, false));
        ASSERT_TRUE(shape.Generate(QString()));
        ASSERT_EQ(shape.GetNumParts(), c.pieces);
        const QString path = Path(QStringLiteral("%1_%2.dxf").arg(QLatin1String(c.name)).arg(splitSeam));
        ASSERT_TRUE(WritePieceContours(shape, path));
        EZDXF_CONTOURS(path, 0.001, result);
        EXPECT_EQ(result.value("errors").toInt(-1), 0);
        const QJsonObject layers = result.value("layers").toObject();
        ASSERT_EQ(layers.size(), c.pieces);
        for (int piece = 0; piece < shape.GetNumParts(); ++piece) {
            SCOPED_TRACE(piece);
            // Every piece fits the plate it was split for (1500 mm, or the limit).
            const XY size = shape.GetPartSize(piece);
            const double limit = c.plateLimit.isEmpty() ? 1500 : c.plateLimit.width();
            EXPECT_LT(std::min(size.x, size.y) / 10, limit);
            const QJsonObject contour = layers.value(QString::number(piece)).toObject();
            const std::string text = QJsonDocument(contour).toJson().toStdString();
            EXPECT_EQ(contour.value("circles").toInt(-1), 0) << "a piece's arc written as a whole circle";
            EXPECT_EQ(contour.value("closed_arcs").toInt(-1), 0) << "an arc whose ends meet";
            EXPECT_EQ(contour.value("open_items").toInt(-1), 0) << text;
            const QJsonArray loops = contour.value("loops").toArray();
            ASSERT_EQ(loops.size(), 1) << text;
            EXPECT_TRUE(loops[0].toObject().value("closed").toBool()) << text;
            areaSum += loops[0].toObject().value("area").toDouble();
        }
    }
};

TEST_F(RoundSplit, PiecesAreClosedAndMakeUpTheCircle)
{
    const KRoundCase cases[] = {
        {"cap1800_mode2", 920, 1, false, SPLIT_VERTICAL, QSize(), 2},
        {"cap1800_mode3", 920, 1, false, SPLIT_BOTH, QSize(), 2},
        {"cap2400_mode2", 1220, 1, false, SPLIT_VERTICAL, QSize(), 2},
        {"cap2400_mode3", 1220, 1, false, SPLIT_BOTH, QSize(), 2},
        {"cap2400_quarters", 1220, 1, false, SPLIT_BOTH, QSize(1300, 1300), 4},
        {"fourarcs_ccw_mode2", 1000, 4, false, SPLIT_VERTICAL, QSize(), 2},
        {"fourarcs_cw_mode2", 1000, 4, true, SPLIT_VERTICAL, QSize(), 2},
        {"fourarcs_ccw_mode3", 1000, 4, false, SPLIT_BOTH, QSize(1100, 1100), 4},
        {"fourarcs_cw_mode3", 1000, 4, true, SPLIT_BOTH, QSize(1100, 1100), 4},
    };
    for (const KRoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double circle = M_PI * c.radiusMm * c.radiusMm;
        // Without allowance the pieces tile the circle.
        double plain = 0;
        Run(c, kRoundSplitNoAllowance, plain);
        if (HasFatalFailure())
            return;
        EXPECT_NEAR(plain / circle, 1.0, 0.001) << plain << " against " << circle;
        // With the catalogue's split seam each piece has its allowance outside: more, never less.
        double seamed = 0;
        Run(c, 0, seamed);
        if (HasFatalFailure())
            return;
        EXPECT_GT(seamed, circle * 1.001);
    }
}
