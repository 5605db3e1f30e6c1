// Every piece of every demo part's shapes script, written as DXF the way the shapes view writes
// it and read back by python3-ezdxf: wherever two items of a contour meet in the shape, the ends
// a reader computes (an arc's from its centre, radius and angles) meet within 0.001 mm.
#include "EzdxfReadback.h"
#include "ProductionFixture.h"
#include "views/ShapesRunner.h"
#include "views/ViewServices.h"

#include <QJsonArray>
#include <QMap>
#include <cmath>

namespace {

// The two ends of an entity as the reader gave them, in millimetres.
bool DemoDxfEnds(const QJsonObject& e, XY ends[2])
{
    const QString type = e.value("type").toString();
    const char* a = type == "LINE" ? "start" : "start_point";
    const char* b = type == "LINE" ? "end" : "end_point";
    if (type != "LINE" && type != "ARC")
        return false;
    const QJsonArray p = e.value(QLatin1String(a)).toArray(), q = e.value(QLatin1String(b)).toArray();
    ends[0] = XY(p[0].toDouble(), p[1].toDouble());
    ends[1] = XY(q[0].toDouble(), q[1].toDouble());
    return true;
}

} // namespace

class ArcJointsDxf : public CProductionTest {
protected:
    void SetUp() override
    {
        CProductionTest::SetUp();
        if (HasFatalFailure())
            return;
        // The drawings the parts' scripts read lie beside the catalogue.
        const QDir files(QStringLiteral(KESTRIN_SOURCE_DIR "/data/catalog/files"));
        for (const QString& f : files.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(files.filePath(f), Path(f)));
        InstallViewServices();
    }
    void TearDown() override
    {
        RemoveViewServices();
        CProductionTest::TearDown();
    }
};

TEST_F(ArcJointsDxf, ArcEndsMeetTheirNeighbours)
{
    const CDbRows parts = GetCatalog().GetDatabase()->Select(
        "SELECT TeileID FROM Teile WHERE TeileID < 100 AND Shapes IS NOT NULL AND Shapes <> '' ORDER BY TeileID");
    ASSERT_GE(parts.Count(), 10);
    QMap<int, int> checked;   // arc joints looked at, by part
    for (int p = 0; p < parts.Count(); ++p) {
        const int id = parts.Value(p, 0).toInt();
        CPartInfo* part = GetCatalog().PartSet();
        ASSERT_TRUE(part->FindPart(id));
        CShapesRunner runner;
        ASSERT_TRUE(runner.SetPart(QString(), part->m_Shapes, GetCatalog().MakeSymList(part), GetCatalog().MakeDefList(part),
                                   false))
            << id;
        for (int piece = 0; piece < runner.GetShapeList().size(); ++piece) {
            SCOPED_TRACE(QStringLiteral("part %1 %2").arg(id).arg(runner.GetShapeList()[piece]).toStdString());
            ASSERT_TRUE(runner.SetShownPiece(piece));
            ASSERT_TRUE(runner.BuildPiece());
            const QString path = Path(QStringLiteral("ends%1_%2.dxf").arg(id).arg(piece));
            ASSERT_TRUE(runner.WriteDXF(path));
            EZDXF_READ_BACK(path, result);
            const QJsonArray entities = result.value("entities").toArray();
            // The file holds layers 5 to 1 in turn, each item as one entity (layer 5: texts).
            const CShape& shape = *runner.GetCurrentShape();
            int at = 0;
            for (int layer = 5; layer >= 1; --layer) {
                const CItemList& items = shape.Layer(layer);
                std::vector<int> index;
                for (const auto& item : items) {
                    if (layer == 5 && !g_bDrawLines && !dynamic_cast<const CCadText*>(item.get()))
                        index.push_back(-1);
                    else
                        index.push_back(at++);
                }
                for (size_t i = 0; i + 1 < items.size(); ++i) {
                    const CCadItem& a = *items[i];
                    const CCadItem& b = *items[i + 1];
                    if (index[i] < 0 || index[i + 1] < 0 || (a.m_ptEnd - b.m_ptStart).Length() > 1e-6)
                        continue;
                    if (!dynamic_cast<const CCadArc*>(&a) && !dynamic_cast<const CCadArc*>(&b))
                        continue;
                    ASSERT_LT(index[i + 1], entities.size());
                    XY ea[2], eb[2];
                    if (!DemoDxfEnds(entities[index[i]].toObject(), ea) || !DemoDxfEnds(entities[index[i + 1]].toObject(), eb))
                        continue;   // a full circle meets nothing
                    double gap = 1e300;
                    for (const XY& x : ea)
                        for (const XY& y : eb)
                            gap = std::min(gap, (x - y).Length());
                    EXPECT_LT(gap, 0.001) << "layer " << layer << " items " << i << " and " << i + 1;
                    ++checked[id];
                }
            }
            EXPECT_EQ(at, entities.size());
        }
    }
    // The reducer's sector, whose arcs of a large radius missed their lines by 0.1 mm with two
    // decimals, was among them.
    EXPECT_GT(checked.value(11), 0) << checked.size();
}
