// The demo catalogue's round fittings developed at their default sizes, written as DXF and read
// back by python3-ezdxf: no audit errors, every contour line there, the shape's extent, and each
// contour closed, here with allowances on every edge (cut edges 7 and 14 mm, ends and outlets
// 10 mm); the catalogue's own scripts are read back in tests/views (test_flat_pattern_dxf).
#include "PatternFixture.h"
#include "geometry/DxfOut.h"
#include "geometry/EzdxfReadback.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Draws each catalogue piece through a CModuleRun into one CShape, exports that shape as DXF and
// compares what ezdxf reads from the file with the shape in memory. The table from DemoPieces
// drives the single test, and CBox collects the extent of both sides. The order of the stages
// matters: parameters and option are set before the size and drawing calls, and the file is closed
// before it is read back.
struct CDemoPiece {
    const char* name;
    const char* module;
    std::vector<double> args;      // setparams: selector, then mm and degrees
    std::vector<int> pieces;       // drawn into one shape: the first on layer 1, a cut-out on 2
    double notches;                // option 2
};

// The lateral branch RA reaches 150 mm past the farthest point where it meets the main body.
double LateralBranchLength(double D1, double D2, double degrees)
{
    // With 315, 200 and 45 degrees this gives (157.5 + 70.7) / 0.7071 + 150, about 472.7. At 90
    // degrees it comes down to D1 / 2 + 150, the form the two RT rows write out as 275. The sine
    // is a divisor, so 0 and 180 degrees are outside the usable range.
    const double a = degrees * M_PI / 180;
    return (D1 / 2 + D2 / 2 * std::cos(a)) / std::sin(a) + 150;
}

const std::vector<CDemoPiece>& DemoPieces()
{
    static const std::vector<CDemoPiece> pieces = {
        {"13 RTK Koerper", "Conifold", {0, 400, 300, 250, 160, 7, 14, 10, 10, 10}, {0}, 50},
        {"10 RT Rohr", "Branchfold", {0, 250, 160, 400, 250 / 2 + 150, 0, 90, 7, 14, 10, 10}, {1, 2}, 0},
        {"10 RT Abzweig", "Branchfold", {0, 250, 160, 400, 250 / 2 + 150, 0, 90, 7, 14, 10, 10}, {0}, 0},
        {"14 RA Rohr", "Branchfold", {0, 315, 200, 600, LateralBranchLength(315, 200, 45), 0, 45, 7, 14, 10, 10}, {1, 2}, 0},
        {"14 RA Abzweig", "Branchfold", {0, 315, 200, 600, LateralBranchLength(315, 200, 45), 0, 45, 7, 14, 10, 10}, {0}, 0},
        {"15 RH Bein1", "Branchfold", {4, 400, 250, 250, 500, 500, 150, -150, 7, 14, 10, 10}, {1}, 0},
        {"15 RH Bein2", "Branchfold", {4, 400, 250, 250, 500, 500, 150, -150, 7, 14, 10, 10}, {2}, 0},
    };
    return pieces;
}

struct CBox {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void Add(double x, double y)
    {
        // The box starts inside out, so the first point has to set both the minimum and the
        // maximum; that is why each side is updated on its own.
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
};

} // namespace

class DemoPatternsDxfTest : public PatternTest {};

TEST_F(DemoPatternsDxfTest, ReadBackByEzdxf)
{
    for (const CDemoPiece& demo : DemoPieces()) {
        SCOPED_TRACE(demo.name);
        // Declared outside the run's block because the drawn lines are exported and compared after
        // the run has been destroyed.
        CShape shape;
        {
            CModuleRun run(QString::fromLatin1(demo.module));
            ASSERT_EQ(run.SetParams(demo.args), 1);
            if (demo.notches > 0) {
                ASSERT_EQ(run.SetOption(2, demo.notches), 1);
            }
            double w = 0, h = 0;
            ASSERT_EQ(run.GetSize(demo.pieces.front(), w, h), 1) << run.ErrorText().toStdString();
            for (size_t i = 0; i < demo.pieces.size(); ++i)
                ASSERT_EQ(run.Draw(demo.pieces[i], int(i) + 1, shape, XY(0, 0)), 1) << run.ErrorText().toStdString();
        }
        const QString path = Path(QString::fromLatin1(demo.name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".dxf");
        {
            // The end of this block destroys the writer and then the file, which closes it, so the
            // buffered output is on disk before the reader opens it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            CDxfOut out(&file);
            out.BeginEntities();
            shape.ExportDXF(out, kFactor);
            out.EndEntitiesAndFile();
            ASSERT_TRUE(out.IsOk());
        }
        EZDXF_READ_BACK(path, result);
        EXPECT_EQ(result.value("errors").toInt(), 0);
        const QJsonArray entities = result.value("entities").toArray();
        for (int layer = 1; layer <= int(demo.pieces.size()); ++layer) {
            SCOPED_TRACE(layer);
            std::vector<QJsonObject> lines;
            for (const QJsonValue& e : entities)
                if (e.toObject().value("layer").toString() == QString::number(layer))
                    lines.push_back(e.toObject());
            const CItemList& items = shape.Layer(layer);
            ASSERT_EQ(lines.size(), items.size());
            ASSERT_GT(items.size(), 3u);
            CBox fromShape, fromFile;
            for (const auto& item : items) {
                // These are the points compared with the file. The fixture's Outline reads
                // m_ptFrom and m_ptTo instead, which agree with them only while the allowances are
                // 0.
                fromShape.Add(item->m_ptStart.x / kFactor, item->m_ptStart.y / kFactor);
                fromShape.Add(item->m_ptEnd.x / kFactor, item->m_ptEnd.y / kFactor);
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].value("type").toString(), "LINE");
                const QJsonArray start = lines[i].value("start").toArray(), end = lines[i].value("end").toArray();
                fromFile.Add(start[0].toDouble(), start[1].toDouble());
                fromFile.Add(end[0].toDouble(), end[1].toDouble());
                const QJsonArray next = lines[(i + 1) % lines.size()].value("start").toArray();
                EXPECT_NEAR(end[0].toDouble(), next[0].toDouble(), 0.01) << "line " << i;
                EXPECT_NEAR(end[1].toDouble(), next[1].toDouble(), 0.01) << "line " << i;
            }
            EXPECT_NEAR(fromFile.minX, fromShape.minX, 0.01);
            EXPECT_NEAR(fromFile.minY, fromShape.minY, 0.01);
            EXPECT_NEAR(fromFile.maxX, fromShape.maxX, 0.01);
            EXPECT_NEAR(fromFile.maxY, fromShape.maxY, 0.01);
        }
    }
}
