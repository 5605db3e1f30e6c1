// The flat patterns of the elbow (2), the segmented elbow (9), the round tee (10), the round
// reducer (11) and the fittings the part-shape modules develop (13 to 15, and 10 again) at their
// defaults, written as DXF and read back by python3-ezdxf: the entities of every layer, the
// extent in millimetres, the reducer's sector as arcs of its whole angle, and the modules'
// contours closed line to line.
#include "DemoViewsFixture.h"
#include "geometry/EzdxfReadback.h"
#include "views/ShapesRunner.h"

#include <QJsonArray>
#include <QMap>
#include <cmath>

namespace {

// The extent of what ezdxf read, arcs by their extreme points.
void EntityBounds(const QJsonArray& entities, double& minX, double& minY, double& maxX, double& maxY)
{
    minX = minY = 1e18;
    maxX = maxY = -1e18;
    auto take = [&](double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (const QJsonValue& v : entities) {
        const QJsonObject e = v.toObject();
        const QString type = e.value("type").toString();
        if (type == "LINE") {
            take(e["start"].toArray()[0].toDouble(), e["start"].toArray()[1].toDouble());
            take(e["end"].toArray()[0].toDouble(), e["end"].toArray()[1].toDouble());
        } else if (type == "ARC" || type == "CIRCLE") {
            const double cx = e["center"].toArray()[0].toDouble(), cy = e["center"].toArray()[1].toDouble();
            const double r = e["radius"].toDouble();
            double a = 0, b = 360;
            if (type == "ARC") {
                a = e["start_angle"].toDouble();
                b = e["end_angle"].toDouble();
                while (b <= a)
                    b += 360;
            }
            take(cx + r * std::cos(a * M_PI / 180), cy + r * std::sin(a * M_PI / 180));
            take(cx + r * std::cos(b * M_PI / 180), cy + r * std::sin(b * M_PI / 180));
            for (double q = std::ceil(a / 90) * 90; q < b; q += 90)
                take(cx + r * std::cos(q * M_PI / 180), cy + r * std::sin(q * M_PI / 180));
        }
    }
}

} // namespace

class FlatPatternDxf : public CDemoViewsTest {};
KESTRIN_VIEWS_SUITE(FlatPatternDxf);

TEST_P(FlatPatternDxf, DemoPatternsReadBackByEzdxf)
{
    for (int id : {2, 9, 10, 11, 13, 14, 15}) {
        CPartInfo* part = GetCatalog().PartSet();
        ASSERT_TRUE(part->FindPart(id));
        CShapesRunner runner;
        ASSERT_TRUE(runner.SetPart(QString(), part->m_Shapes, GetCatalog().MakeSymList(part), GetCatalog().MakeDefList(part), false));
        for (int piece = 0; piece < runner.GetShapeList().size(); ++piece) {
            SCOPED_TRACE(QStringLiteral("part %1 %2").arg(id).arg(runner.GetShapeList()[piece]).toStdString());
            ASSERT_TRUE(runner.SetShownPiece(piece));
            ASSERT_TRUE(runner.BuildPiece());
            const QString path = Path(QStringLiteral("part%1_%2.dxf").arg(id).arg(piece));
            ASSERT_TRUE(runner.WriteDXF(path));
            EZDXF_READ_BACK(path, result);
            EXPECT_EQ(result.value("errors").toInt(), 0);
            const QJsonArray entities = result.value("entities").toArray();

            // Every item of layers 1 to 5 is one entity on its layer.
            const CShape& shape = *runner.GetCurrentShape();
            QMap<QString, int> read, written;
            for (const QJsonValue& v : entities)
                ++read[v.toObject().value("layer").toString()];
            for (int layer = 1; layer <= 5; ++layer)
                if (!shape.Layer(layer).empty())
                    written[QString::number(layer)] = int(shape.Layer(layer).size());
            EXPECT_EQ(read, written);

            // The extent in millimetres, as the shape (written from its lower left corner) has it.
            XY origin, size;
            shape.ScanSizeLayers(origin, size, -1);
            double minX, minY, maxX, maxY;
            EntityBounds(entities, minX, minY, maxX, maxY);
            EXPECT_NEAR(minX, origin.x / 10, 0.01);
            EXPECT_NEAR(minY, origin.y / 10, 0.01);
            EXPECT_NEAR(maxX - minX, size.x / 10, 0.01);
            EXPECT_NEAR(maxY - minY, size.y / 10, 0.01);

            if (id == 10 || id >= 13) {
                // Each contour layer's lines in the file's order: every end is the next start.
                for (const QString layer : {QStringLiteral("1"), QStringLiteral("2")}) {
                    QVector<QJsonObject> lines;
                    for (const QJsonValue& v : entities)
                        if (v.toObject().value("layer").toString() == layer && v.toObject().value("type").toString() == "LINE")
                            lines << v.toObject();
                    EXPECT_EQ(lines.isEmpty(), layer == "2" && !(piece == 0 && id != 13 && id != 15)) << layer.toStdString();
                    for (int i = 0; i < lines.size(); ++i) {
                        const QJsonArray end = lines[i]["end"].toArray(), next = lines[(i + 1) % lines.size()]["start"].toArray();
                        EXPECT_NEAR(end[0].toDouble(), next[0].toDouble(), 0.01) << "layer " << layer.toStdString() << " line " << i;
                        EXPECT_NEAR(end[1].toDouble(), next[1].toDouble(), 0.01) << "layer " << layer.toStdString() << " line " << i;
                    }
                }
            }

            if (id == 11) {
                // The sector's two arcs each come back as pieces of the developed angle.
                double d1 = 0, d2 = 0, L = 0;
                GetCatalog().PartSet()->FindPart(11);
                const QStringList values = GetCatalog().MakeDefList(part).split(u',');
                d1 = values[1].toDouble();
                d2 = values[2].toDouble();
                L = values[3].toDouble();
                const double theta = 360 * (d1 - d2) / 2 / std::hypot((d1 - d2) / 2, L);
                QMap<int, double> sweeps;   // by radius
                for (const QJsonValue& v : entities) {
                    const QJsonObject e = v.toObject();
                    if (e.value("type").toString() != "ARC")
                        continue;
                    double sweep = e["end_angle"].toDouble() - e["start_angle"].toDouble();
                    while (sweep <= 0)
                        sweep += 360;
                    sweeps[int(std::lround(e["radius"].toDouble()))] += sweep;
                }
                ASSERT_EQ(sweeps.size(), 2);
                for (double total : sweeps)
                    EXPECT_NEAR(total, theta, 0.01);
            }
        }
    }
}
