// Generating the output pieces of a cutting shape: the drawing layers merged into one list, one
// copy cut to each part box, every cut in the outer contour closed along the box edge with the
// split seam's allowance and notches, the automatic label placed, the per-piece options applied.
#include "geometry/Shape.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"
#include <algorithm>
#include <cmath>

namespace {

constexpr double kBestFitStep = 0.08726646259971647;   // 5 degrees
constexpr double kNear = 10;                           // one millimetre

bool Near(double a, double b)
{
    return std::abs(a - b) <= kNear;
}

bool Trimmed(const CCadItem* item)
{
    return (item->m_nTrim & (TRIM_START | TRIM_END)) != 0;
}

// The first item of the outer contour (tagged 1 by the merge); the size of the list without one.
size_t FirstOuter(const CItemList& items)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->m_nTag == 1)
            return i;
    return items.size();
}

} // namespace

// ---------------------------------------------------------------------------------------

bool CShape::MergeAllLayers()
{
    CItemList& target = Layer(0);
    for (int layer = 5; layer >= 1; --layer) {
        for (auto& item : Layer(layer)) {
            item->m_nTag = layer;
            item->m_nTool = TOOLCODE(GetTool(layer));
            if (layer == 5 && !g_bDrawLines && !dynamic_cast<CCadText*>(item.get()))
                continue;   // marking lines are output only on request
            target.push_back(std::move(item));
        }
        ClearLayer(layer);
    }
    return !target.empty();
}

void CShape::MergeLayers(CItemList& target, CItemList& source, XY shift)
{
    for (auto& item : source) {
        item->Shift(shift);
        target.push_back(std::move(item));
    }
    source.clear();
}

bool CShape::Generate(const QString& options)
{
    if (!MergeAllLayers())
        return false;
    if (m_nSplitMode == SPLIT_NONE)
        m_Boxes.clear();
    if (m_Boxes.empty())
        m_Boxes.emplace_back(-Unbounded, Unbounded, Unbounded, -Unbounded);
    if (m_Boxes.size() > size_t(MaxPieces))
        throw CScriptError(QStringLiteral("Part split too often!"), -1, -1);

    m_nParts = 0;
    for (int layer = FirstPieceLayer; layer < LayerCount; ++layer)
        ClearLayer(layer);
    if (m_nSplitSeam == 0)
        m_nSplitSeam = int(GetCatalog().GetDefaultID(QStringLiteral("Trenn_Falz")));

    int target = FirstPieceLayer;
    for (size_t box = 0; box < m_Boxes.size(); ++box) {
        if (!TrimToWindow(target, int(box)))
            continue;
        ++m_nParts;
        for (int i = 0; i < options.size(); ++i) {
            switch (options[i].unicode()) {
            case 'b': BestFitRect(target); break;
            case 'x':
            case 'y': Mirror(target, char(options[i].unicode())); break;
            case 'p': m_nMachine = 1; break;
            case 's': m_nMachine = 0; break;
            case 'd': m_nMachine = 2; break;
            case 'm': {
                int j = i + 1;
                while (j < options.size() && options[j].isDigit())
                    ++j;
                m_nMachine = IntValue(options.mid(i + 1, j - i - 1));
                i = j - 1;
                break;
            }
            default: break;
            }
        }
        ++target;
    }
    if (m_bHasCutouts && g_bUseDefaultForCutouts)
        m_nMachine = int(GetCatalog().GetDefaultID(QStringLiteral("Default_Machine")));
    return m_nParts > 0;
}

bool CShape::TrimToWindow(int layer, int box)
{
    if (box < 0 || size_t(box) >= m_Boxes.size())
        return false;
    const CRect window = m_Boxes[size_t(box)];
    CheckIt(QStringLiteral("before trimming"), 0);
    const CItemList& drawing = Layer(0);
    std::vector<size_t> source;   // the drawing item each item of the piece came from
    for (size_t i = 0; i < drawing.size(); ++i) {
        const CCadItem* item = drawing[i].get();
        const int in = item->InRect(window);
        if (in == IN_RECT_OUTSIDE)
            continue;
        if (const CCadArc* arc = dynamic_cast<const CCadArc*>(item); arc && in == IN_RECT_PARTLY) {
            // An arc may leave the box and come back, and a circle is one item: each part that
            // lies in the box is an item of its own, cut at the box edges.
            for (auto& part : arc->PiecesIn(window)) {
                AppendTo(layer, std::move(part));
                source.push_back(i);
            }
            continue;
        }
        std::unique_ptr<CCadItem> part = item->Clone();
        if (in == IN_RECT_PARTLY)
            part->Trim(window);
        AppendTo(layer, std::move(part));
        source.push_back(i);
    }
    if (Layer(layer).empty())
        return false;
    MarkOpenEnds(layer, window, source);
    CheckIt(QStringLiteral("after trimming"), layer);
    CloseContour(layer, box);
    Normalize(layer);
    InsertAutoLabel(layer);
    return true;
}

// Items of the outer contour that end on the box border where the contour went on with items
// that lie outside the box (or only touch it) are open there: the border closes them, as it
// closes the items a box edge cut.
void CShape::MarkOpenEnds(int layer, const CRect& box, const std::vector<size_t>& source)
{
    const CItemList& drawing = Layer(0);
    std::vector<size_t> outer;   // the drawing's outer contour, in order
    for (size_t i = 0; i < drawing.size(); ++i)
        if (drawing[i]->m_nTag == 1)
            outer.push_back(i);
    if (outer.size() < 2)
        return;
    auto rank = [&](size_t drawingIndex) {
        return size_t(std::lower_bound(outer.begin(), outer.end(), drawingIndex) - outer.begin());
    };
    auto onBorder = [&](const XY& p) {
        return std::abs(p.x - box.left) <= 1 || std::abs(p.x - box.right) <= 1 || std::abs(p.y - box.bottom) <= 1
               || std::abs(p.y - box.top) <= 1;
    };
    CItemList& items = Layer(layer);
    std::vector<size_t> piece;   // the piece's outer items
    for (size_t j = 0; j < items.size(); ++j)
        if (items[j]->m_nTag == 1 && drawing[source[j]]->m_nTag == 1)
            piece.push_back(j);
    for (size_t k = 0; k < piece.size(); ++k) {
        const size_t a = piece[k], b = piece[(k + 1) % piece.size()];
        const size_t step = (rank(source[b]) + outer.size() - rank(source[a])) % outer.size();
        // Neighbours in the drawing, and parts of one arc (its cuts are marked already), follow
        // each other; past the last item, the same source again means the rest was left out.
        const bool wrap = k + 1 == piece.size();
        if (step == 1 || (step == 0 && !wrap))
            continue;
        CCadItem* before = items[a].get();
        CCadItem* after = items[b].get();
        if (!(before->m_nTrim & TRIM_END) && onBorder(before->m_ptEnd))
            before->m_nTrim |= TRIM_END;
        if (!(after->m_nTrim & TRIM_START) && onBorder(after->m_ptStart))
            after->m_nTrim |= TRIM_START;
    }
}

// +1 when the outer contour of the drawing runs counter-clockwise, -1 when clockwise (twice its
// signed area, arcs with their segments).
int CShape::ContourTurn() const
{
    double twice = 0;
    for (const auto& item : Layer(0)) {
        if (item->m_nTag != 1)
            continue;
        const XY& a = item->m_ptStart;
        const XY& b = item->m_ptEnd;
        if (const CCadArc* arc = dynamic_cast<const CCadArc*>(item.get())) {
            const double r = arc->GetRadius(), sweep = arc->GetSweep();
            twice += r * r * (sweep - std::sin(sweep));
        } else if (!dynamic_cast<const CCadLine*>(item.get())) {
            continue;
        }
        twice += a.x * b.y - b.x * a.y;
    }
    return twice > 0 ? 1 : -1;
}

// Closes every cut in the outer contour (tag 1) along the box border. A piece without an item
// tagged 1 (a box that holds only inner contours) has nothing to close and is kept as it is.
//
// The border is followed in the contour's own sense: clockwise for a clockwise contour, whose
// inside lies to the right of its way, counter-clockwise for a counter-clockwise one (a circle
// drawn as the scripts draw it), so that the closing edges bound the piece and their split
// allowance lies outside it.
void CShape::CloseContour(int layer, int boxIndex)
{
    CItemList& items = Layer(layer);
    const size_t first = FirstOuter(items);
    if (first == items.size())
        return;
    const CRect box = m_Boxes[size_t(boxIndex)];
    const bool ccw = ContourTurn() > 0;
    m_bCcwClosing = ccw;
    std::vector<CCadItem*> walk;
    for (size_t i = first; i < items.size(); ++i)
        walk.push_back(items[i].get());

    for (size_t k = 0; k < walk.size(); ++k) {
        CCadItem* prev = walk[k];
        CCadItem* cur = walk[(k + 1) % walk.size()];
        if (!Trimmed(prev) || !Trimmed(cur))
            continue;
        const bool differ = prev != cur;
        XY gapStart, gapEnd;
        if (differ && ((prev->m_nTrim & TRIM_END) || (cur->m_nTrim & TRIM_START))) {
            gapStart = prev->m_ptEnd;
            gapEnd = cur->m_ptStart;
        } else if (!differ) {
            gapStart = cur->m_ptEnd;
            gapEnd = prev->m_ptStart;
        } else {
            // Two neighbours cut elsewhere (one at its start, the other at its end) meet each
            // other here; their cut is closed at the pair where it lies.
            continue;
        }
        if ((gapEnd - gapStart).Length() < kNear)
            continue;

        // The closing path follows the box border clockwise, at most three corners.
        std::vector<XY> path{gapStart, gapEnd};
        for (int corners = 0; corners < 3; ++corners) {
            const XY s = path[path.size() - 2];
            const XY e = path.back();
            const bool diagonal = std::abs(e.y - s.y) >= kNear && (!differ || std::abs(e.x - s.x) >= kNear);
            if (!diagonal)
                break;
            XY c = ccw ? XY(Near(s.y, box.bottom) ? box.right : Near(s.y, box.top) ? box.left : s.x,
                            Near(s.x, box.right) ? box.top : Near(s.x, box.left) ? box.bottom : s.y)
                       : XY(Near(s.y, box.bottom) ? box.left : Near(s.y, box.top) ? box.right : s.x,
                            Near(s.x, box.right) ? box.bottom : Near(s.x, box.left) ? box.top : s.y);
            bool open = false;
            if (std::abs(c.x) == Unbounded) {
                c.x = gapEnd.x;
                open = true;
            }
            if (std::abs(c.y) == Unbounded) {
                c.y = gapEnd.y;
                open = true;
            }
            if (open) {
                path.back() = c;
                break;
            }
            path.insert(path.end() - 1, c);
        }

        CCadItem::SetDefaultTag(cur->m_nTag);
        CCadItem::SetDefaultSeam(0);
        const size_t segments = path.size() - 1;
        for (size_t d = 0; d < segments; ++d) {
            const XY a = path[d], b = path[d + 1];
            const int side = ((Near(a.y, box.top) && Near(b.y, box.top)) || Near(a.x, box.right)) ? SEAM_SIDE1 : SEAM_SIDE2;
            const double angle = PolarAngle(b - a);
            const bool firstSeg = d == 0, lastSeg = d + 1 == segments;
            auto owned = std::make_unique<CCadLine>(a, b, TOOL_TORCH);
            CCadLine* segment = owned.get();
            XY start = a;
            if (firstSeg)
                start = FixSeam(prev, TRIM_END, layer, IndexOf(layer, cur), side);
            segment->m_ptStart =
                NotchSplitSeam(layer, IndexOf(layer, cur), angle, firstSeg ? prev : nullptr, side, start, false);
            InsertBefore(layer, IndexOf(layer, cur), std::move(owned));
            XY end = b;
            if (lastSeg)
                end = FixSeam(cur, TRIM_START, layer, -1, side);
            segment->m_ptEnd =
                NotchSplitSeam(layer, IndexOf(layer, cur), angle, lastSeg ? cur : nullptr, side, end, true);
            if (lastSeg)
                FixSeam(cur, TRIM_START, layer, IndexOf(layer, cur), side);
        }
    }
}

XY CShape::FixSeam(CCadItem* item, int cut, int layer, int position, int side)
{
    const int word = item->m_nSeam;
    if (word == 0 || (word & SEAM_FRAME))
        return cut == TRIM_END ? item->m_ptEnd : item->m_ptStart;

    std::unique_ptr<CCadItem> copy;
    CCadItem* it = item;
    if (position < 0) {
        copy = item->Clone();
        it = copy.get();
    }
    long width = 0, notch = 0;
    GetSeamData(word, width, notch);
    double bord = 0, falz = 0, notchBord = 0, notchFalz = 0;
    int what = 0;
    GetCatalog().GetSeam(m_nSplitSeam, m_dThickness, bord, falz, notchBord, notchFalz, what);
    if (((what << 12) & side) == 0)
        notch = 0;
    auto line = [&](const XY& a, const XY& b) {
        if (position >= 0)
            InsertBefore(layer, position++, std::make_unique<CCadLine>(a, b, TOOLCODE(it->m_nTool)));
    };

    if (cut == TRIM_END) {
        it->m_nTrim &= ~TRIM_END;
        const XY c = it->m_ptTo;
        if (notch != 0) {
            it->Trim(double(-notch));
            line(it->m_ptEnd, it->m_ptTo);
            line(it->m_ptTo, c);
        } else {
            line(it->m_ptEnd, c);
        }
        return c;
    }
    it->m_nTrim &= ~TRIM_START;
    const XY c = it->m_ptFrom;
    if (notch != 0) {
        const CCadArc* arc = dynamic_cast<const CCadArc*>(it);
        const double direction = arc ? it->GetAngle() - arc->GetSweep() : it->GetAngle();
        const XY q = c + XY(std::cos(direction) * notch, std::sin(direction) * notch);
        it->Trim(double(notch));
        line(c, q);
        line(q, it->m_ptStart);
    } else {
        line(c, it->m_ptStart);
    }
    return c;
}

XY CShape::NotchSplitSeam(int layer, int position, double angle, const CCadItem* neighbour, int side, XY point,
                          bool reverse)
{
    long w1 = 0, w2 = 0;
    GetSeamData(quint16(side | m_nSplitSeam), w1, w2);
    int at = position;
    auto line = [&](const XY& a, const XY& b) {
        InsertBefore(layer, at++, std::make_unique<CCadLine>(a, b, TOOL_TORCH));
    };
    if (neighbour && (neighbour->m_nSeam & SEAM_FRAME)) {
        // A frame edge meets the split: the machine may give the notch profile of that frame
        // and side, as pairs of whole millimetres along and to the left of the split edge.
        const QString key = QStringLiteral("%1,%2").arg(neighbour->m_nSeam & 0xFFF).arg(side == SEAM_SIDE2 ? 1 : 0);
        const QString text = GetMachineString(QStringLiteral("Notches"), key, QString());
        if (!text.trimmed().isEmpty()) {
            // The profile is measured from the cut point; at the split edge's far end it is cut
            // from its last point back to the cut point, so that the way stays one path.
            const QStringList numbers = text.split(QLatin1Char(','));
            std::vector<XY> points{point};
            for (int i = 0; i + 1 < numbers.size(); i += 2) {   // an odd last number is ignored
                XY v(double(long(NumberValue(numbers[i]))) * 10, double(long(NumberValue(numbers[i + 1]))) * 10);
                if (reverse)
                    v.x = -v.x;
                if (m_bCcwClosing)
                    v.y = -v.y;   // "to the left" is outside only on a clockwise way
                v.Rotate(angle);
                points.push_back(points.back() + v);
            }
            if (reverse)
                std::reverse(points.begin(), points.end());
            for (size_t i = 0; i + 1 < points.size(); ++i)
                line(points[i], points[i + 1]);
            return reverse ? points.front() : points.back();
        }
        GetSeamData(quint16(side | neighbour->m_nSeam), w1, w2);
    }
    // The allowance lies outside the piece: left of a clockwise way, right of the other.
    const double outward = m_bCcwClosing ? -double(w1) : double(w1);
    const XY across(-std::sin(angle) * outward, std::cos(angle) * outward);
    const XY along(std::cos(angle) * w2, std::sin(angle) * w2);
    if (!reverse) {
        line(point, point + along);
        line(point + along, point + along + across);
        return point + along + across;
    }
    line(point - along + across, point - along);
    line(point - along, point);
    return point - along + across;
}

void CShape::InsertAutoLabel(int layer)
{
    // A label of no height has no size to place (and nothing to cut).
    if (m_sAutoLabel.isEmpty() || m_nLabelHeight <= 0)
        return;
    CItemList& items = Layer(layer);
    const size_t first = FirstOuter(items);
    if (first == items.size())
        return;
    XY origin, size;
    ScanSizeLayer(layer, origin, size, TOOL_TORCH);
    const double w = size.x, h = size.y;
    auto text = std::make_unique<CCadText>(XY(0, 0), m_nLabelHeight, m_sAutoLabel, 0);
    text->m_nTool = TOOL_PEN;   // marked like the texts of the marking layer
    const double length = double(text->GetLength());

    // The first and last crossing of a probe line with the outer contour.
    auto probe = [&](const XY& a, const XY& b, XY& h1, XY& h2) {
        const CCadLine line(a, b);
        bool any = false;
        for (size_t i = first; i < items.size(); ++i) {
            const std::optional<XY> hit = items[i]->Intersect(line, false);
            if (!hit || !line.PointOnItem(*hit))
                continue;
            if (!any)
                h1 = *hit;
            h2 = *hit;
            any = true;
        }
        return any;
    };
    XY h1, h2, anchor;
    double angle = 0;
    if (probe(XY(origin.x, origin.y + h / 2), XY(origin.x + w, origin.y + h / 2), h1, h2) && length < (h2 - h1).Length()) {
        anchor = XY((h1.x + h2.x) / 2 - length / 2, (h1.y + h2.y) / 2);
    } else if (probe(XY(origin.x + w / 2, origin.y), XY(origin.x + w / 2, origin.y + h), h1, h2)
               && length < (h2 - h1).Length()) {
        anchor = XY((h1.x + h2.x) / 2, (h1.y + h2.y) / 2 - length / 2);
        angle = M_PI / 2;
    } else {
        anchor = XY(origin.x + w / 2 - length / 2, origin.y + h / 2);
    }
    text->m_ptFrom = text->m_ptTo = text->m_ptStart = text->m_ptEnd = anchor;
    text->m_dAngle = angle;
    items.insert(items.begin(), std::move(text));
}

// ---------------------------------------------------------------------------------------
// Per-piece operations and sizes

void CShape::BestFitRect(int layer)
{
    ClearLayer(6);
    for (const auto& item : Layer(layer))
        Layer(6).push_back(item->Clone());
    XY origin, size;
    ScanSizeLayer(6, origin, size, -1);
    double best = size.x * size.y;
    double bestAngle = 0;
    for (int k = 1; k * kBestFitStep <= M_PI / 2 + 1e-9; ++k) {
        for (auto& item : Layer(6))
            item->Rotate(kBestFitStep);
        ScanSizeLayer(6, origin, size, -1);
        // Strictly smaller, beyond the rounding of the turned copy: ties keep the earlier angle.
        if (size.x * size.y < best * (1 - 1e-9)) {
            best = size.x * size.y;
            bestAngle = k * kBestFitStep;
        }
    }
    ClearLayer(6);
    if (bestAngle > 0) {
        RotateLayer(layer, bestAngle);
        Normalize(layer);
        if (m_dOrientation[size_t(layer)] >= 0)
            m_dOrientation[size_t(layer)] += bestAngle;
    }
}

void CShape::Mirror(int layer, char axis)
{
    for (auto& item : Layer(layer))
        item->Mirror(axis);
    Normalize(layer);
    double& o = m_dOrientation[size_t(layer)];
    if (o >= 0)
        o = (axis == 'x' || axis == 'X') ? M_PI - o : -o;
}

void CShape::RotateLayer(int layer, double angle)
{
    if (angle == 0)
        return;
    for (auto& item : Layer(layer))
        item->Rotate(angle);
}

void CShape::ScanSizeLayer(int layer, XY& origin, XY& size, int tool) const
{
    origin = XY();
    size = XY();
    const CItemList& items = Layer(layer);
    if (items.empty())
        return;
    XY mn(999999.0, 999999.0), mx(-999999.0, -999999.0);
    for (const auto& item : items)
        if (tool == -1 || item->m_nTool == tool)
            item->ScanSize(mn, mx, false);
    origin = mn;
    size = mx - mn;
}

void CShape::ScanSizeLayers(XY& origin, XY& size, int tool) const
{
    origin = XY();
    size = XY();
    XY mn(999999.0, 999999.0), mx(-999999.0, -999999.0);
    bool any = false;
    for (int layer = 1; layer <= 5; ++layer)
        for (const auto& item : Layer(layer)) {
            any = true;
            if (tool == -1 || item->m_nTool == tool)
                item->ScanSize(mn, mx, false);
        }
    if (!any)
        return;
    origin = mn;
    size = mx - mn;
}

void CShape::Normalize()
{
    XY origin, size;
    ScanSizeLayers(origin, size, -1);
    const XY shift(-origin.x, -origin.y);
    for (int layer = 1; layer <= 5; ++layer)
        for (auto& item : Layer(layer))
            item->Shift(shift);
}

void CShape::Normalize(int layer)
{
    XY origin;
    ScanSizeLayer(layer, origin, m_ptSize, -1);
    if (std::abs(origin.x) > 1 || std::abs(origin.y) > 1) {
        const XY shift(-origin.x, -origin.y);
        for (auto& item : Layer(layer))
            item->Shift(shift);
    }
}

CCadItem* CShape::GetNext(int piece, int& position) const
{
    if (piece < 0 || piece >= MaxPieces)
        return nullptr;
    const CItemList& items = Layer(FirstPieceLayer + piece);
    if (position < 0 || size_t(position) >= items.size())
        return nullptr;
    return items[size_t(position++)].get();
}

XY CShape::GetPartSize(int piece) const
{
    if (piece < 0 || piece >= MaxPieces || piece >= m_nParts || Layer(FirstPieceLayer + piece).empty())
        return XY();
    XY origin, size;
    ScanSizeLayer(FirstPieceLayer + piece, origin, size, -1);
    return size;
}

double CShape::GetPartOrientation(int piece) const
{
    if (piece < 0 || piece >= MaxPieces)
        return 0;
    return m_dOrientation[size_t(FirstPieceLayer + piece)];
}
