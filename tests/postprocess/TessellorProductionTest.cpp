// The demo's production type whose post-processing list names Tessellor, over real duct parts (the demo
// catalogue's Shapes scripts) and our engine: the module is loaded from the program folder as
// the run loads it. The plates it writes are read back with the tests' reader of the cutting-file
// rules and checked with Clipper against the part contours of the part file: every piece lies in
// its plate's usable area and no two pieces come closer than the clearance. Nested twice, the run
// gives the same files and rows.
#include "geometry/CutFileReader.h"
#include "geometry/ProductionFixture.h"
#include "modules/print/CadFiles.h"
#include "modules/print/CadItems.h"
#include "views/ScriptShapeGenerator.h"

#include <polyclipping/clipper.hpp>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const KSheetRow kRows[] = {
    {1, "500,300,1000"}, {2, "500,300,150,90"}, {3, "600,400,400,300,500,0,0"}, {4, "500,300,250,400"},
    {5, "500,300,600,200"}, {6, "600,400,800,300,200,250"}, {7, "500,300"}, {9, "200,90,200"}, {10, "250,160,400"},
    {2, "400,250,200,45"}, {7, "300,200"}, {12, "200"},
};

using ClipperLib::IntPoint;
using KPath = ClipperLib::Path;
using KPaths = ClipperLib::Paths;

// The outline of a part read back from the part file: its torch items chained into loops (a
// move or a jump ends a loop; arcs sampled every degree), the loop of the largest area.
KPath Outline(const kprint::CPart& part)
{
    std::vector<KPath> loops;
    KPath current;
    kprint::XY last;
    auto flush = [&] {
        if (current.size() >= 3)
            loops.push_back(current);
        current.clear();
    };
    auto add = [&](double x, double y) { current.push_back(IntPoint(std::llround(x * 100), std::llround(y * 100))); };
    for (const auto& item : part.Items()) {
        if (item->m_nLayer != 1) {
            flush();
            continue;
        }
        if (auto* circle = dynamic_cast<const kprint::CCadCircle*>(item.get())) {
            flush();
            for (int i = 0; i < 360; ++i)
                add(circle->m_Start.x + circle->m_dRadius * std::cos(i * M_PI / 180),
                    circle->m_Start.y + circle->m_dRadius * std::sin(i * M_PI / 180));
            flush();
            continue;
        }
        if (!current.empty() && std::hypot(item->m_Start.x - last.x, item->m_Start.y - last.y) > 5)
            flush();
        if (current.empty())
            add(item->m_Start.x, item->m_Start.y);
        if (auto* arc = dynamic_cast<const kprint::CCadArc*>(item.get())) {
            const double a0 = std::atan2(arc->m_Start.y - arc->m_Centre.y, arc->m_Start.x - arc->m_Centre.x);
            const int steps = std::max(1, int(std::ceil(std::fabs(arc->m_dSweep) * 180 / M_PI)));
            for (int i = 1; i <= steps; ++i) {
                const double a = a0 + arc->m_dSweep * i / steps;
                add(arc->m_Centre.x + arc->m_dRadius * std::cos(a), arc->m_Centre.y + arc->m_dRadius * std::sin(a));
            }
        } else if (dynamic_cast<const kprint::CCadLine*>(item.get())) {
            add(item->m_End.x, item->m_End.y);
        }
        last = item->m_End;
    }
    flush();
    KPath best;
    double area = 0;
    for (const KPath& loop : loops)
        if (std::fabs(ClipperLib::Area(loop)) > area) {
            area = std::fabs(ClipperLib::Area(loop));
            best = loop;
        }
    if (!ClipperLib::Orientation(best))
        ClipperLib::ReversePath(best);
    return best;   // in hundredths of a tenth of a millimetre: 1 mm = 1000
}

KPath Place(const KPath& outline, double x, double y, double angle)
{
    KPath out;
    const double c = std::cos(angle), s = std::sin(angle);
    for (const IntPoint& p : outline)
        out.push_back(IntPoint(std::llround(p.X * c - p.Y * s + x * 1000), std::llround(p.X * s + p.Y * c + y * 1000)));
    return out;
}

} // namespace

class TessellorProduction : public CProductionTest {
protected:
    enum : int { kSheetS = 1000005, kNested = 2 };   // the demo's production type nested by contour

    void SetUp() override
    {
        CProductionTest::SetUp();
        AddSheet(kSheetS, QStringLiteral("S"), QVector<KSheetRow>(std::begin(kRows), std::end(kRows)), 2000001);
        SetShapeGenerator(&scripts);
    }

    // Every nested row with its plate, and the plates, without the ids the database gives.
    QStringList RowsWithoutIds(int shopNo)
    {
        QStringList out;
        const CDbRows plates = Rows("SELECT MaterialID, Thickness, Length, CutLength, Width, CutWidth, Amount, NumNested, "
                                    "PlateNo, Utilization FROM Plates_Data WHERE ShopNo = ? ORDER BY PlateNo", {shopNo});
        const CDbRows parts = Rows("SELECT p.RowID, p.IdxBRN, d.PlateNo, p.NestSeq, p.Orientation, p.Flipped FROM Parts_Data p "
                                   "LEFT JOIN Plates_Data d ON d.PlateID = p.PlateID WHERE p.ShopNo = ? ORDER BY p._rowid_",
                                   {shopNo});
        for (const CDbRows* rows : {&plates, &parts})
            for (const QVariantList& row : rows->rows) {
                QStringList cells;
                for (const QVariant& v : row)
                    cells << v.toString();
                out << cells.join('|');
            }
        return out;
    }

    CScriptShapeGenerator scripts;
};

TEST_F(TessellorProduction, NestsTheRunsPiecesByTheirContours)
{
    const CProductionResult result = driver.ProduceSheet(kSheetS, kNested);
    ASSERT_TRUE(result.finished) << Boxes().join('\n').toStdString();
    const int shop = result.shopNo;

    const QByteArray file = ReadAll(DataFile(shop, "TAF"));
    const int plates = cutread::Count(file);
    ASSERT_GT(plates, 0);
    EXPECT_EQ(Count("Plates_Data", "ShopNo = ?", {shop}), plates);
    const CDbRows plateRows = Rows("SELECT PlateID, NumNested, Utilization, Length, Width FROM Plates_Data "
                                   "WHERE ShopNo = ? ORDER BY PlateNo", {shop});

    kprint::CPartFile parts;
    ASSERT_TRUE(parts.Open(DataFile(shop, "BRN")));
    std::map<int, KPath> outlines;
    int placed = 0;
    const double clearance = 1.0, left = 20, bottom = 20;   // the profile's defaults
    for (int p = 1; p <= plates; ++p) {
        SCOPED_TRACE(p);
        CCutRecord dir, header;
        ASSERT_TRUE(cutread::Record(file, p, dir));
        const int h = cutread::Trunc(dir.a);
        if (p == 1)
            EXPECT_EQ(h, 500);
        ASSERT_TRUE(cutread::Record(file, h, header));
        const int k = header.code;
        EXPECT_EQ(plateRows.Value(p - 1, 1).toInt(), k);
        const double length = plateRows.Value(p - 1, 3).toDouble(), width = plateRows.Value(p - 1, 4).toDouble();
        KPaths grown;
        for (int i = 0; i < k; ++i) {
            CCutRecord turn, place;
            ASSERT_TRUE(cutread::Record(file, h + 1 + 2 * i, turn));
            ASSERT_TRUE(cutread::Record(file, h + 2 + 2 * i, place));
            ASSERT_EQ(turn.code, 'R');
            ASSERT_EQ(place.code, 'X');
            const int n = cutread::Trunc(place.c);
            if (!outlines.count(n)) {
                kprint::CPart part;
                ASSERT_TRUE(parts.Load(&part, n, false)) << n;
                outlines[n] = Outline(part);
                ASSERT_GE(outlines[n].size(), 4u) << "piece " << n << " has an outline";
            }
            const KPath placedOutline = Place(outlines[n], place.a, place.b, turn.c);
            for (const IntPoint& pt : placedOutline) {
                EXPECT_GE(pt.X, std::llround(left * 1000) - 50);
                EXPECT_GE(pt.Y, std::llround(bottom * 1000) - 50);
                EXPECT_LE(pt.X, std::llround(length * 1000) + 50);
                EXPECT_LE(pt.Y, std::llround(width * 1000) + 50);
            }
            // Grown by a little less than the clearance (for the flattening of arcs): pieces
            // keep twice the clearance apart, so grown ones must not touch.
            ClipperLib::ClipperOffset offset;
            offset.AddPath(placedOutline, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            KPaths g;
            offset.Execute(g, (clearance - 0.15) * 1000);
            for (const KPath& other : grown) {
                ClipperLib::Clipper clip;
                clip.AddPaths(g, ClipperLib::ptSubject, true);
                clip.AddPath(other, ClipperLib::ptClip, true);
                KPaths overlap;
                clip.Execute(ClipperLib::ctIntersection, overlap);
                double area = 0;
                for (const KPath& o : overlap)
                    area += std::fabs(ClipperLib::Area(o));
                EXPECT_LT(area / 1e6, 0.01) << "piece " << i << " overlaps";
            }
            grown.insert(grown.end(), g.begin(), g.end());
            ++placed;
        }
        EXPECT_GT(plateRows.Value(p - 1, 2).toDouble(), 0);
        EXPECT_LE(plateRows.Value(p - 1, 2).toDouble(), 100);
    }
    const qint64 nested = Count("Parts_Data", "ShopNo = ? AND PlateID IN (SELECT PlateID FROM Plates_Data WHERE ShopNo = ?) "
                                "AND NestSeq >= 0", {shop, shop});
    EXPECT_EQ(nested, placed);
    EXPECT_GT(placed, 20);

    EXPECT_EQ(Count("Parts_Data", "ShopNo = ? AND PlateID = -1", {shop}), 0) << "every piece was nested";
    const QString info = Value("SELECT Info FROM Orders WHERE OrderNumber = ?", {shop}).toString();
    EXPECT_NE(info.indexOf(QStringLiteral("\n%1 parts were nested on %2 plates").arg(placed).arg(plates)), -1)
        << info.toStdString();
}

TEST_F(TessellorProduction, TheSameRunNestedTwiceGivesTheSameFilesAndRows)
{
    const CProductionResult first = driver.ProduceSheet(kSheetS, kNested);
    ASSERT_TRUE(first.finished);
    const QByteArray file = ReadAll(DataFile(first.shopNo, "TAF"));
    const QStringList rows = RowsWithoutIds(first.shopNo);
    ASSERT_TRUE(GetFactory()->CleanProduction(first.shopNo, true));

    ASSERT_TRUE(QDir().mkpath(Path("data2")));
    WriteMachineString("Config", "Data Path", Path("data2"));
    const CProductionResult second = driver.ProduceSheet(kSheetS, kNested);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(ReadAll(Path("data2") + QStringLiteral("/%1.TAF").arg(second.shopNo)), file);
    EXPECT_EQ(RowsWithoutIds(second.shopNo), rows);
}
