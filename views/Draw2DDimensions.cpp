// Dimension lines with field-name labels, their hot spots, and the point numbers of the 2D
// drawing engine.
#include "views/Draw2D.h"
#include "views/ViewMath.h"
#include <cmath>

// Draws the dimension lines of the 2D drawing, records where their labels land, and answers
// lookups by position. DoDimensionOf picks the colour by comparing the trimmed label with the hot
// field, and stores a hot spot only if DrawDimension drew something. GetHotFieldAt later searches
// those spots and sets the hot field that the colour choice reads. FindPointNear and
// DrawPointNumbers work on the point lists of both views instead. All coordinates are logical
// units with y up.
void CDraw2D::DoDimensionOf(const QPoint& from, const QPoint& to, const QString& label, bool offset)
{
    const QString field = label.trimmed();
    const COLORREF color = field == m_sHotField ? GetColor(-2) : GetColor(-1);
    CHotSpot spot;
    if (DrawDimension(from.x(), from.y(), to.x(), to.y(), label, color, &spot, offset)) {
        spot.field = field;
        m_hotSpots.append(spot);
    }
}

bool CDraw2D::DrawDimension(int x1, int y1, int x2, int y2, const QString& label, COLORREF color, CHotSpot* hotRect,
                            bool offset)
{
    if (!m_pDC)
        return false;
    QString t = label.trimmed();
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double ang = std::atan2(-dy, dx);
    // Two equal points give no direction to offset along; leaving here also precedes any pen or
    // brush change, so nothing needs restoring.
    if (len == 0)
        return false;
    const QSize extent = m_pDC->TextExtent(t, m_font);
    int cx = extent.width(), cy = extent.height();
    const int needed = TruncInt(1.2 * cx);

    // The label's distance from the line: a text height, none with a leading '.', one more for
    // every leading blank.
    int o = 0;
    // With a text height of 12, "A" gives o = 12, " A" gives 24 and ".A" gives 0. The dot is not
    // printed, so the text is measured again without it. Blanks are counted in label because t is
    // already trimmed.
    if (offset) {
        if (t.startsWith(u'.')) {
            t.remove(0, 1);
            const QSize e = m_pDC->TextExtent(t, m_font);
            cx = e.width();
            cy = e.height();
        } else {
            o = cy;
        }
        for (QChar c : label) {
            if (c != u' ')
                break;
            o += cy;
        }
    }

    const KPen pen = m_pDC->Pen();
    const KBrush brush = m_pDC->Brush();
    m_pDC->SetBrush(KBrush::Solid(color));
    m_pDC->SetPen(KPen{KPen::Solid, DeviceToLogicalX(m_nPixPerPt), color});

    // o along the left-hand perpendicular of the direction from point 1 to point 2.
    const int ox = TruncInt(o * std::sin(ang)), oy = TruncInt(o * std::cos(ang));
    const QPoint q1(x1 + ox, y1 + oy), q2(x2 + ox, y2 + oy);
    const int d = cy / 3, h = d / 2;
    for (const QPoint& q : {q1, q2})
        m_pDC->Ellipse(q.x() - h, q.y() - h, q.x() - h + d, q.y() - h + d);
    m_pDC->MoveTo(q1.x(), q1.y());
    m_pDC->LineTo(q2.x(), q2.y());
    m_pDC->LineTo(x2, y2);
    m_pDC->MoveTo(x1, y1);
    m_pDC->LineTo(q1.x(), q1.y());

    // Centres the label on the shifted line; ty is its upper edge. For q1 (0,12), q2 (100,12), cx
    // 40 and cy 12 this gives tx 30, ty 18, so the text spans y 18 down to 6.
    int tx = (q1.x() + q2.x() - cx) / 2, ty = (q1.y() + q2.y() + cy) / 2;
    if (d + needed >= len) {
        // No room along the line: 10 points further out on the same side.
        const QSize shift = m_pDC->DeviceToLogical(QSize(10 * m_nPixPerPt, 10 * m_nPixPerPt));
        tx += TruncInt(shift.width() * std::sin(ang));
        ty += TruncInt(shift.height() * std::cos(ang));
    }
    // The null pen keeps the background patch free of an outline; the patch must come after the
    // line and before the text, as it blanks the line behind the label.
    m_pDC->SetPen(KPen{KPen::Null, 1, 0});
    m_pDC->SetBrush(KBrush::Solid(m_crBack));
    m_pDC->Polygon({QPoint(tx, ty), QPoint(tx + cx, ty), QPoint(tx + cx, ty - cy), QPoint(tx, ty - cy)});
    m_pDC->SetPen(KPen{KPen::Solid, 1, color});
    m_pDC->Text(tx, ty, t, m_font);
    if (hotRect) {
        hotRect->left = tx - 100;
        hotRect->right = tx + cx + 100;
        hotRect->top = ty + 100;
        hotRect->bottom = ty - cy - 100;
    }
    m_pDC->SetBrush(brush);
    m_pDC->SetPen(pen);
    return true;
}

// Where spots overlap, the one drawn first wins. A miss clears the hot field and returns an empty
// string.
QString CDraw2D::GetHotFieldAt(int x, int y)
{
    for (const CHotSpot& spot : m_hotSpots) {
        if (!spot.Contains(x, y))
            continue;
        m_sHotField = spot.field.startsWith(u'.') ? spot.field.mid(1) : spot.field;
        return m_sHotField;
    }
    m_sHotField.clear();
    return m_sHotField;
}

// The limits are exclusive, so a tolerance of 0 finds nothing. The result is the first match in
// list order, not the nearest point.
std::optional<QPoint> CDraw2D::FindPointNear(int x, int y, int dx, int dy) const
{
    for (int view = 0; view < 2; ++view)
        for (const QPoint& p : m_points[view])
            if (std::abs(double(p.x()) - x) < dx && std::abs(double(p.y()) - y) < dy)
                return p;
    return std::nullopt;
}

void CDraw2D::DrawPointNumbers()
{
    const KPen pen = m_pDC->Pen();
    const KBrush brush = m_pDC->Brush();
    m_pDC->SetBrush(KBrush::Solid(m_crBack));
    m_pDC->SetPen(KPen{KPen::Solid, 1, m_crHaircross});
    // Fixed device sizes converted to logical units keep the marks equally large at any drawing
    // scale.
    const QSize dot = m_pDC->DeviceToLogical(QSize(5, 5));
    const QSize cell = m_pDC->DeviceToLogical(QSize(12, 12));
    KFont font;
    font.family = QStringLiteral("Courier New");
    font.weight = 400;
    font.height = cell.height();
    font.width = cell.width();
    const int w = dot.width(), h = dot.height();
    for (int view = 0; view < 2; ++view) {
        const QVector<QPoint>& list = m_points[view];
        // Running backwards paints lower indices last, so they stay on top where points coincide.
        for (int i = int(list.size()) - 1; i >= 0; --i) {
            const int x = list[i].x(), y = list[i].y();
            m_pDC->Ellipse(x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h);
            const QString text = QString::number(i);
            const QSize extent = m_pDC->TextExtent(text, font);
            // From the circle's right and top edge, the text's extent up and to the right.
            const int left = x - w / 2 + w - 2, bottom = y - h / 2 + h - 2;
            const int right = x - w / 2 + w + extent.width() + 2, top = y - h / 2 + h + extent.height() + 2;
            m_pDC->Polygon({QPoint(left, bottom), QPoint(right, bottom), QPoint(right, top), QPoint(left, top)});
            m_pDC->Text(left, top, text, font);
        }
    }
    m_pDC->SetBrush(brush);
    m_pDC->SetPen(pen);
}
