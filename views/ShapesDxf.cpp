// DXF exchange of flat patterns: a drawing read into the current shape on the layers of the
// script's layer map, and the current shape written as a DXF file.
#include "views/ShapesRunner.h"
#include "geometry/DxfOut.h"
#include "platform/Numbers.h"
#include "platform/SafeFile.h"
#include "views/DxfIn.h"
#include <QFile>
#include <cmath>

// Copies a DXF drawing into the current shape and writes the current shape out as DXF. ImportDXF
// passes this sink to ReadDxf: BeginEntities sets the size and the mapping, Group keeps the
// current layer, and Entity turns each entity into lines, arcs or texts of the shape. Layer and
// polyline state live in the sink between calls, so the calls must follow the order of the file.
// WriteDXF goes the other way through CDxfOut and a file that replaces its target at the end.
class CShapesRunner::CDxfImport : public CDxfEntitySink {
public:
    CDxfImport(CShapesRunner& runner, double factor) : m_runner(runner), m_dFactor(factor) {}

    void BeginEntities(int minX, int minY, int maxX, int maxY) override
    {
        CShapesRunner& r = m_runner;
        // The size is in script units after the import factor: a drawing 200 wide with factor 2
        // gives w = 400.
        const int w = TruncWhole(std::abs((double(minX) - maxX) * m_dFactor));
        const int h = TruncWhole(std::abs((double(minY) - maxY) * m_dFactor));
        r.m_size = QSize(w, h);
        r.m_ptOrigin = XY(0, 0);
        if (r.m_pDC)
            r.SetMapping();
        const double s = r.m_nScale;
        // File units straight to logical units: factor 2 at scale 10 multiplies by 20. This and
        // the offsets follow SetMapping, which may have moved the origin.
        m_dM = s * m_dFactor;
        // The origin is the right edge of the area, so the left edge lies the whole width before
        // it: w = 400 at scale 10 and an origin x of -400 give -4400.
        m_x0 = r.m_ptOrigin.x - s * w;
        m_y0 = r.m_ptOrigin.y;
    }

    void Group(int code, const QString& value) override
    {
        if (code != 8)
            return;
        // A layer named by a number takes the map's entry for it; a word counts as layer 0.
        const int v = IntValue(value);
        // A number outside 0 to 15 leaves the previous layer in force.
        if (v >= 0 && v <= 15)
            m_nLayer = m_runner.m_layerMap[v];
    }

    void Entity(const KDxfEntity& e) override
    {
        CShape* shape = m_runner.m_pShape.get();
        if (!shape)
            return;
        // A coordinate beyond any plate (or no number) is no drawing.
        for (int i = 0; i < 2; ++i)
            if (!std::isfinite(Map(e, i).x) || !std::isfinite(Map(e, i).y) || !std::isfinite(e.f[0] * m_dM))
                return;
        const QString& type = e.type;
        if (type == QLatin1String("LINE")) {
            shape->AddLine(Map(e, 0), Map(e, 1), m_nLayer, 0);
        } else if (type == QLatin1String("CIRCLE")) {
            const XY c = Map(e, 0);
            const XY start(c.x + e.f[0] * m_dM, c.y);
            shape->AddArc(c, start, start, m_nLayer);
        } else if (type == QLatin1String("ARC")) {
            const XY c = Map(e, 0);
            const double r = e.f[0] * m_dM;
            // A negative radius is taken as a positive one turned by half a turn.
            const double t = r < 0 ? M_PI : 0.0;
            const double alpha = e.angle[0], beta = e.angle[1];
            const XY S(c.x + std::abs(r) * std::cos(alpha + t), c.y + std::abs(r) * std::sin(alpha + t));
            // Counter-clockwise from the start to the end angle, also across 0 degrees.
            double sweep = std::fmod(beta - alpha, 2 * M_PI);
            // From 350 to 10 degrees the remainder is -340, which becomes 20. Equal angles give a
            // full turn.
            if (sweep <= 0)
                sweep += 2 * M_PI;
            const QVector<XY> points = SplitArc(c, S, sweep);
            for (int i = 0; i + 1 < points.size(); ++i)
                shape->AddArc(c, points[i], points[i + 1], m_nLayer);
        } else if (type == QLatin1String("TEXT")) {
            shape->AddText(Map(e, 0), 20, e.text, 0);   // 20 mm whatever the file says
        } else if (type == QLatin1String("POLYLINE")) {
            // The lowest bit marks a closed polyline: 2 stands for closed, 1 for open.
            m_nPolyline = (e.ints[0] & 1) ? 2 : 1;
            m_nVertices = 0;
        } else if (type == QLatin1String("VERTEX")) {
            const XY p = Map(e, 0);
            // The first vertex draws nothing; it is kept as the start and as the target of the
            // closing line.
            if (m_nVertices == 0)
                m_ptFirst = p;
            else
                shape->AddLine(m_ptPrevious, p, m_nLayer, 0);
            m_ptPrevious = p;
            ++m_nVertices;
        } else if (type == QLatin1String("SEQEND")) {
            // A closed polyline with a single vertex has nothing to close, so it adds no line.
            if (m_nPolyline == 2 && m_nVertices > 1)
                shape->AddLine(m_ptPrevious, m_ptFirst, m_nLayer, 0);
            m_nPolyline = 0;
            m_nVertices = 0;
        }
    }

private:
    // A value too large for an int, or not a number, becomes 0, since converting it would be
    // undefined. The lower end is not tested, as the callers pass absolute values.
    static int TruncWhole(double v) { return v >= 2147483647.0 || !(v == v) ? 0 : int(v); }
    XY Map(const KDxfEntity& e, int i) const { return XY(m_x0 + e.x[i] * m_dM, m_y0 + e.y[i] * m_dM); }

    CShapesRunner& m_runner;
    double m_dFactor;
    double m_dM = 10;
    double m_x0 = 0, m_y0 = 0;
    int m_nLayer = 1;
    int m_nPolyline = 0;
    int m_nVertices = 0;
    XY m_ptFirst, m_ptPrevious;
};

void CShapesRunner::ImportDXF(QIODevice& file, double factor)
{
    if (!m_pShape)
        return;
    CDxfImport import(*this, factor);
    ReadDxf(file, import);
}

bool CShapesRunner::WriteDXF(const QString& path, QString* error)
{
    // Without a shape the call fails and leaves the error text untouched.
    if (!m_pShape)
        return false;
    // Written beside the target and moved over it once complete.
    CSafeFile file(path);
    QString why;
    if (!file.Open(why)) {
        if (error)
            *error = why;
        return false;
    }
    CDxfOut out(&file.File());
    out.BeginEntities();
    m_pShape->ExportDXF(out, double(m_nScale));
    out.EndEntitiesAndFile();
    // After a write error Commit is not reached, so an incomplete drawing does not replace the
    // target.
    if (!out.IsOk())
        why = file.File().errorString();
    else if (file.Commit(why))
        return true;
    if (error)
        *error = why;
    return false;
}
