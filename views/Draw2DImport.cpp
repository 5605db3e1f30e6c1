// A DXF drawing merged into the current view of a 2D drawing: its extents become the view's
// size, its lines, circles, arcs, texts, polylines, traces and solids are drawn in it.
#include "views/Draw2D.h"
#include "views/DxfIn.h"
#include "platform/Numbers.h"
#include "views/ViewMath.h"
#include <cmath>

// Draws a DXF file into the current view while ReadDxf walks it. BeginEntities turns the header
// extents into the view's size, scale and offset, which place the entities that follow. Group
// keeps the last colour number seen, and Entity selects a new pen only when it differs from the
// one in use. A polyline arrives as separate POLYLINE, VERTEX and SEQEND entities, so its state is
// held in members between calls. ImportDXF creates the sink, runs the reader and puts the pen
// members back.
class CDraw2D::CDxfImport : public CDxfEntitySink {
public:
    CDxfImport(CDraw2D& draw, int lastColor) : m_draw(draw), m_nLastColor(lastColor) {}

    void BeginEntities(int minX, int minY, int maxX, int maxY) override
    {
        CDraw2D& d = m_draw;
        // Subtracting in double keeps far apart extents from overflowing int; 10 and 250 give 240
        // in either order.
        const int w = ClampInt(std::abs(double(minX) - maxX)), h = ClampInt(std::abs(double(minY) - maxY));
        d.m_viewSize[d.m_nView] = QSize(w, h);
        d.m_engine.SetVar(QStringLiteral("size_x"), w);
        d.m_engine.SetVar(QStringLiteral("size_y"), h);
        d.m_nScale = d.Layout(*d.m_pDC);
        m_dScale = d.m_nScale;
        // Drawing x = w lands on the view's origin: width 3000, scale 2 and origin 100 give -5900,
        // and 3000 * 2 - 5900 is 100 again.
        m_nOffX = ClampInt(double(d.m_viewOrigin[d.m_nView].x()) - double(w) * d.m_nScale);
        m_nOffY = d.m_viewOrigin[d.m_nView].y();
    }

    void Group(int code, const QString& value) override
    {
        if (code == 62)
            m_nColor = IntValue(value);   // stays for the following entities
    }

    void Entity(const KDxfEntity& e) override
    {
        CDraw2D& d = m_draw;
        CDrawSurface& dc = *d.m_pDC;
        // Groups reach the sink before their entity does, so m_nColor already includes this
        // entity's own colour.
        if (m_nColor != m_nLastColor) {
            d.SelectPen(KPen{KPen::Solid, d.DeviceToLogicalX(d.m_nPixPerPt), d.GetColor(m_nColor)});
            m_nLastColor = m_nColor;
        }
        const QString& type = e.type;
        if (type == QLatin1String("POINT")) {
            const QPoint p = Map(e.x[0], e.y[0]);
            dc.MoveTo(p.x(), p.y());
        } else if (type == QLatin1String("LINE")) {
            dc.Line(Map(e.x[0], e.y[0]), Map(e.x[1], e.y[1]));
        } else if (type == QLatin1String("CIRCLE") || type == QLatin1String("ARC")) {
            // The centre is cut to whole drawing units before it is scaled.
            const QPoint c(ClampInt(std::trunc(e.x[0]) * m_dScale + m_nOffX), ClampInt(std::trunc(e.y[0]) * m_dScale + m_nOffY));
            // In doubles: a centre or radius near the int range must not overflow.
            const double r = std::trunc(m_dScale * e.f[0]);
            const double cx = c.x(), cy = c.y();
            // Min and max keep left <= right and bottom <= top for either sign of r; centre 100,
            // 100 and radius 20 give 80 to 120 both ways.
            const int left = ClampInt(std::min(cx - r, cx + r)), right = ClampInt(std::max(cx - r, cx + r));
            const int top = ClampInt(std::max(cy - r, cy + r)), bottom = ClampInt(std::min(cy - r, cy + r));
            if (type == QLatin1String("CIRCLE")) {
                // A circle is an arc that starts and ends at the same point, (cx + r, cy).
                dc.Arc(left, top, right, bottom, ClampInt(cx + r), c.y(), ClampInt(cx + r), c.y());
            } else {
                // The angles are already in radians; 90 degrees on centre 100, 100 with radius 20
                // gives the point 100, 120.
                const QPoint s(TruncInt(cx + r * std::cos(e.angle[0])), TruncInt(cy + r * std::sin(e.angle[0])));
                const QPoint t(TruncInt(cx + r * std::cos(e.angle[1])), TruncInt(cy + r * std::sin(e.angle[1])));
                dc.Arc(left, top, right, bottom, s.x(), s.y(), t.x(), t.y());
            }
        } else if (type == QLatin1String("TEXT")) {
            const QPoint p = Map(e.x[0], e.y[0]);
            dc.Text(p.x(), p.y(), e.text, d.m_font);
        } else if (type == QLatin1String("POLYLINE")) {
            // Bit 1 of group 70 marks a closed polyline: mode 2 is closed, mode 1 open.
            m_nMode = (e.ints[0] & 1) ? 2 : 1;
            m_nVertices = 0;
        } else if (type == QLatin1String("VERTEX")) {
            const QPoint p = Map(e.x[0], e.y[0]);
            if (m_nVertices == 0) {
                dc.MoveTo(p.x(), p.y());
                m_ptFirst = p;
            } else {
                dc.Line(m_ptPrevious, p);
            }
            m_ptPrevious = p;
            ++m_nVertices;
        } else if (type == QLatin1String("SEQEND")) {
            // For a closed A, B, C the vertices drew AB and BC, and this adds CA.
            if (m_nMode == 2 && m_nVertices > 0)
                dc.Line(m_ptPrevious, m_ptFirst);
            m_nMode = 0;
            m_nVertices = 0;
        } else if (type == QLatin1String("TRACE") || type == QLatin1String("SOLID")) {
            const QPoint a = Map(e.x[0], e.y[0]);
            dc.Polyline({a, Map(e.x[1], e.y[1]), Map(e.x[2], e.y[2]), Map(e.x[3], e.y[3]), a});
        }
    }

private:
    QPoint Map(double x, double y) const
    {
        // The scaled value is cut before the offset is added: at scale 2, 10.7 becomes 21, while a
        // circle's centre would give 20.
        return QPoint(ClampInt(std::trunc(m_dScale * x) + m_nOffX), ClampInt(std::trunc(m_dScale * y) + m_nOffY));
    }

    CDraw2D& m_draw;
    double m_dScale = 10;
    int m_nOffX = 0, m_nOffY = 0;
    int m_nColor = 0;
    int m_nLastColor;
    int m_nMode = 0;
    int m_nVertices = 0;
    QPoint m_ptFirst, m_ptPrevious;
};

void CDraw2D::ImportDXF(QIODevice& file)
{
    if (!m_pDC)
        return;
    // The pens the drawing selects stay the import's; the engine's pen comes back afterwards.
    const KPen pen = m_pen;
    const bool hadPen = m_bHavePen;
    // -1 differs from the sink's starting colour 0, so an entity without a colour still selects
    // its own pen instead of using the engine's.
    int lastColor = -1;
    if (!m_bHavePen) {
        SelectPen(KPen{KPen::Solid, DeviceToLogicalX(m_nPixPerPt), GetColor(0)});
        lastColor = 0;
    }
    CDxfImport import(*this, lastColor);
    ReadDxf(file, import);
    m_pen = pen;
    m_bHavePen = hadPen;
    if (hadPen)
        m_pDC->SetPen(m_pen);
}
