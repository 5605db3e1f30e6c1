// Painting a cutting shape with its part boxes and label preview, writing it as DXF, snapping
// to its end points and putting imported loose items into connected order.
#include "geometry/Shape.h"
#include "host/Globals.h"
#include "geometry/DxfOut.h"
#include "platform/DrawSurface.h"
#include "platform/FormatSafe.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include <algorithm>
#include <cmath>

// Paints the shape's drawing layers, writes them as DXF, measures and snaps to them, and chains
// loose items into connected order. Everything reads the item lists of layers 1 to 5 directly, and
// Draw hands each part box to DrawAutoLabel, which places the label from the extent of layer 1.
// ExportDXF can shift the stored items to the origin, and OptimizePath reorders and reverses them,
// so positions and coordinates read earlier may no longer hold. Generate moves the items out of
// layers 1 to 5, so painting, export and snapping find the drawing only before it runs.
void CShape::Draw(CDrawSurface& dc, COLORREF torch, COLORREF pen, COLORREF path, bool trueSize, const CRect* visible)
{
    const KPen saved = dc.Pen();
    const KPen torchPen{KPen::Solid, 5, torch};
    const KPen penPen{KPen::Solid, 5, pen};
    const KPen pathPen{KPen::DashDot, 5, path};
    // The flag is shared by all texts and keeps this value after Draw returns.
    CCadText::c_bTrueSize = trueSize;

    for (int layer = 1; layer <= 5; ++layer) {
        dc.SetPen(layer == 5 ? penPen : torchPen);
        for (const auto& item : Layer(layer)) {
            if (layer == 5 && !g_bDrawLines && !dynamic_cast<const CCadText*>(item.get()))
                continue;
            item->Draw(dc);
        }
    }

    if (m_Boxes.empty()) {
        dc.SetPen(penPen);
        DrawAutoLabel(dc, nullptr);
    } else {
        // The box indices go where the box meets the visible area; without one given, the
        // drawing's own extent stands for it, so an unbounded box's index stays at the drawing.
        CRect area;
        if (visible) {
            area = *visible;
        } else {
            XY origin, size;
            ScanSizeLayers(origin, size, -1);
            area = CRect(int(origin.x), int(origin.y + size.y), int(origin.x + size.x), int(origin.y));
        }
        // Taking min and max accepts a visible area given either way up; y points up, so the top
        // is the larger value.
        const int areaLeft = std::min(area.left, area.right), areaTop = std::max(area.top, area.bottom);
        KFont font;
        font.family = QStringLiteral("Courier New");
        // Ten by twelve device pixels are converted to drawing units, so the indices keep their
        // size on screen whatever the zoom.
        const QSize cell = dc.DeviceToLogical(QSize(10, 12));
        font.width = cell.width();
        font.height = cell.height();
        font.weight = 400;
        for (size_t i = 0; i < m_Boxes.size(); ++i) {
            const CRect& box = m_Boxes[i];
            dc.SetPen(pathPen);
            dc.MoveTo(box.left, box.top);
            dc.LineTo(box.right, box.top);
            dc.LineTo(box.right, box.bottom);
            if (m_Boxes.size() > 1)
                dc.Text(std::max(box.left, areaLeft), std::min(box.top, areaTop), QStringLiteral("[%1]").arg(i), font);
            dc.SetPen(penPen);
            DrawAutoLabel(dc, &box);
        }
    }
    dc.SetPen(saved);
}

void CShape::DrawAutoLabel(CDrawSurface& dc, const CRect* box)
{
    if (m_sAutoLabel.isEmpty() || m_nLabelHeight <= 0)
        return;
    CCadText text(XY(0, 0), m_nLabelHeight, m_sAutoLabel, 0);
    double length = double(text.GetLength());
    XY origin, size;
    ScanSizeLayer(1, origin, size, -1);
    // The label area is the overlap of box and contour extent; an unbounded box therefore leaves
    // the contour extent as it is, apart from rounding.
    if (box) {
        const double left = std::max<double>(std::min(box->left, box->right), origin.x);
        const double right = std::min<double>(std::max(box->left, box->right), origin.x + size.x);
        const double bottom = std::max<double>(std::min(box->top, box->bottom), origin.y);
        const double top = std::min<double>(std::max(box->top, box->bottom), origin.y + size.y);
        origin = XY(std::round(left), std::round(bottom));
        size = XY(std::round(right) - std::round(left), std::round(top) - std::round(bottom));
    }
    // Only a text too long for both directions is shortened, to as many characters as text heights
    // fit in the longer side: 1000 units at height 100 keep 10.
    if (length >= size.x && length >= size.y) {
        const int fit = int(long(std::max(size.x, size.y)) / text.m_nHeight);
        // A box that misses the contour can give a negative size; the floor of 0 is needed because
        // QString::left returns the whole string for a negative count.
        text.m_sText = text.m_sText.left(std::max(0, fit));
        length = double(text.GetLength());
    }
    XY anchor;
    // Horizontal is preferred; otherwise the text is turned upright and starts half its length
    // below the centre, so it runs upwards through the middle.
    if (length >= size.x) {
        text.m_dAngle = M_PI / 2;
        anchor = XY(origin.x + size.x / 2, origin.y + size.y / 2 - length / 2);
    } else {
        anchor = XY(origin.x + size.x / 2 - double(long(length) / 2), origin.y + size.y / 2);
    }
    // The text was built at the origin only to be measured, so all four of its points have to move
    // to the anchor.
    text.m_ptFrom = text.m_ptTo = text.m_ptStart = text.m_ptEnd = anchor;
    text.Draw(dc);
}

void CShape::ExportDXF(CDxfOut& out, double scale)
{
    double s = 1.0;
    // A scale that is not a positive finite number would put every coordinate at infinity.
    if (!ParseNumber(GetMachineString(QStringLiteral("DXF"), QStringLiteral("Scale"), QStringLiteral("1.0")), &s)
        || !(s > 0) || !std::isfinite(s))
        s = 1.0;
    const QString pattern = GetMachineString(QStringLiteral("DXF"), QStringLiteral("Layer"), QStringLiteral("%i"));
    // This moves the stored items of layers 1 to 5, not a copy, so the drawing stays shifted after
    // the export.
    if (int(GetMachineInt(QStringLiteral("DXF"), QStringLiteral("Normalize"), 1)) != 0)
        Normalize();
    for (int layer = 5; layer >= 1; --layer) {
        // The layer name pattern is data: it goes through the safe formatter, which copies any
        // conversion but %d and %i as written.
        QString name;
        if (!FormatSafe(pattern, QStringLiteral("di"), {layer}, name))
            name = QString::number(layer);
        for (const auto& item : Layer(layer)) {
            if (layer == 5 && !g_bDrawLines && !dynamic_cast<const CCadText*>(item.get()))
                continue;
            // The setting divides the caller's scale: scale 1 with a setting of 10 writes
            // coordinates at 0.1.
            item->ExportDXF(out, name, scale / s);
        }
    }
}

long CShape::GetPathLength(int layer) const
{
    // Piece layers and the scratch layer count as length 0; the auxiliary path in layer 6 is
    // measured.
    if (layer < 1 || layer > 6)
        return 0;
    long total = 0;
    for (const auto& item : Layer(layer))
        total += item->GetLength();
    return total;
}

std::optional<QPoint> CShape::SnappedTo(const QPoint& point, const QSize& tolerance, const QPoint* exclude) const
{
    for (int layer = 1; layer <= 5; ++layer)
        for (const auto& item : Layer(layer)) {
            const std::optional<QPoint> hit = item->SnappedTo(point, tolerance);
            if (!hit)
                continue;
            // A hit within the tolerance of the excluded point on both axes is dropped, and the
            // search goes on with the next item.
            if (exclude && std::abs(hit->x() - exclude->x()) <= tolerance.width()
                && std::abs(hit->y() - exclude->y()) <= tolerance.height())
                continue;
            // The first hit in layer and item order wins, not the nearest one.
            return hit;
        }
    return std::nullopt;
}

void CShape::OptimizePaths(double tolerance)
{
    // The tolerance is cut to whole units; below 1 it becomes 0, nothing matches and the items
    // keep their order.
    for (int layer = 1; layer <= 5; ++layer)
        OptimizePath(layer, int(tolerance));
}

void CShape::OptimizePath(int layer, int tolerance)
{
    // A candidate point p matches a chain's point q inside the tolerance square that starts at
    // q's whole-unit corner: 9.9 units to the right of q matches at 10, 0.1 to its left not.
    auto match = [tolerance](const XY& p, const XY& q) {
        const double qx = std::trunc(q.x), qy = std::trunc(q.y);
        return qx <= p.x && p.x < qx + tolerance && qy <= p.y && p.y < qy + tolerance;
    };
    CItemList& items = Layer(layer);
    CItemList output;
    CCadItem* first = nullptr;
    CCadItem* last = nullptr;
    while (!items.empty()) {
        if (!first) {
            output.push_back(std::move(items.front()));
            items.erase(items.begin());
            // These raw pointers stay valid while the lists shift, because the vectors move only
            // the owning pointers and not the items.
            first = last = output.back().get();
        }
        bool matched = false;
        for (size_t i = 0; i < items.size(); ++i) {
            CCadItem* d = items[i].get();
            const bool endToStart = match(d->m_ptStart, last->m_ptEnd);
            // An item may join the chain's end with either of its ends. With the chain ending at
            // (100,0), an item from (200,0) to (100,0) is reversed so that it leads on from there.
            if (endToStart || match(d->m_ptEnd, last->m_ptEnd)) {
                if (!endToStart)
                    d->Reverse();
                output.push_back(std::move(items[i]));
                items.erase(items.begin() + long(i));
                last = d;
                matched = true;
                // The erase shifted the indices and the chain has a new end, so the scan starts
                // again from the first remaining item.
                break;
            }
            // The same test at the chain's head: here the item's end must meet the head's start,
            // so an item that starts there is reversed.
            const bool startToEnd = match(d->m_ptEnd, first->m_ptStart);
            if (startToEnd || match(d->m_ptStart, first->m_ptStart)) {
                if (!startToEnd)
                    d->Reverse();
                output.insert(output.begin(), std::move(items[i]));
                items.erase(items.begin() + long(i));
                first = d;
                matched = true;
                break;
            }
        }
        if (!matched)
            first = last = nullptr;   // the chain is closed; the next item opens a new one
    }
    items = std::move(output);
    // The scratch layer is emptied whichever layer was sorted, so a merged drawing held there is
    // lost and layer 0 itself must not be passed in.
    ClearLayer(0);
}
