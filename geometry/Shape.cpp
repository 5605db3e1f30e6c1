// Building a cutting shape: contour edges with seam allowances and corner notches, arcs,
// circles, texts, holes, seam data, part boxes and the automatic split.
#include "geometry/Shape.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "script/ScriptError.h"
#include <algorithm>
#include <cmath>

namespace {

constexpr double kFullTurn = 2 * M_PI;

XY Scaled(const XY& v, double f)
{
    return XY(v.x * f, v.y * f);
}

XY Direction(double angle)
{
    return XY(std::cos(angle), std::sin(angle));
}

// The unit vector at angle − π/2: to the right of the direction of travel.
XY RightOf(double angle)
{
    // At angle 0 the result is (0, -1). A positive seam allowance lies on the opposite side, to
    // the left of travel, so this vector leads from the allowance back to the true contour.
    return XY(std::sin(angle), -std::cos(angle));
}

// Into (−π, π) by one turn at most.
double WrapOnce(double a)
{
    // Enough for the difference of two headings: 3π/2 becomes -π/2. An exact half turn only
    // changes its sign.
    if (a >= M_PI)
        a -= kFullTurn;
    else if (a <= -M_PI)
        a += kFullTurn;
    return a;
}

// A line given only its working points; its construction points stay at (0, 0).
std::unique_ptr<CCadLine> WorkingLine(const XY& start, const XY& end, int offset = 0)
{
    // AddLine and AddArc store a real edge after these connectors in the same call. The tail that
    // the next call finds therefore has a valid m_ptTo, which the corner notches rely on.
    auto line = std::make_unique<CCadLine>();
    line->m_ptStart = start;
    line->m_ptEnd = end;
    line->m_nOffset = offset;
    return line;
}

// The crossing of the infinite lines (or circle) of two items, when one of them is a line.
std::optional<XY> Crossing(const CCadItem& a, const CCadItem& b)
{
    // The line is passed as the argument, whichever of the two it is. The result may be empty, and
    // the callers then leave both ends where they are.
    if (dynamic_cast<const CCadLine*>(&b))
        return a.Intersect(b, true);
    return b.Intersect(a, true);
}

} // namespace

CCharGen& CShape::c_CharGen = GetCharGen();

CShape::CShape() : m_nMachine(g_nDefaultMachineID), m_nSplitMode(g_nAutoSplit)
{
    // These defaults are shared by all items, not kept per shape. Resetting them stops a new shape
    // from inheriting the seam or hole tag of the previous one, but it also affects a shape still
    // being built.
    CCadItem::SetDefaultSeam(0);
    CCadItem::SetDefaultTag(0);
}

CShape::~CShape() = default;

// Decides how AddLine and AddArc treat a layer: torch layers get allowances and notches, pen and
// path layers take the geometry as given. Layer 6 is only a guide that GenHoles uses up.
int CShape::GetTool(int layer)
{
    if (layer >= 1 && layer <= 4)
        return TOOL_TORCH;
    if (layer == 5)
        return TOOL_PEN;
    if (layer == 6)
        return TOOL_PATH;
    return TOOL_NONE;
}

void CShape::AppendTo(int layer, std::unique_ptr<CCadItem> item)
{
    // The layer is not checked here; callers test it with IsLayer or pass a fixed layer.
    m_Layers[size_t(layer)].push_back(std::move(item));
}

int CShape::IndexOf(int layer, const CCadItem* item) const
{
    const CItemList& items = m_Layers[size_t(layer)];
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return int(i);
    // An item that is not found yields the list size, which InsertBefore treats as appending.
    return int(items.size());
}

void CShape::InsertBefore(int layer, int position, std::unique_ptr<CCadItem> item)
{
    CItemList& items = m_Layers[size_t(layer)];
    position = std::clamp(position, 0, int(items.size()));
    items.insert(items.begin() + position, std::move(item));
}

// ---------------------------------------------------------------------------------------
// The contour

void CShape::AddLine(XY from, XY to, int layer, int frame)
{
    // A torch edge carries two versions of itself: m_ptFrom and m_ptTo on the true contour,
    // m_ptStart and m_ptEnd on the line actually cut, which is shifted by the allowance. An edge
    // shorter than 1 is ignored and leaves a pending start segment for the next one.
    const double length = (to - from).Length();
    if (length < 1 || !IsLayer(layer))
        return;
    m_nLayer = layer;
    const int tool = GetTool(layer);
    if (tool == TOOL_PEN || tool == TOOL_PATH) {
        AppendTo(layer, std::make_unique<CCadLine>(from, to));
        return;
    }
    if (tool != TOOL_TORCH)
        return;

    CItemList& items = Layer(layer);
    auto edge = std::make_unique<CCadLine>(from, to, int(m_nSeamOffset));
    if (frame > 0)
        edge->SetFrameID(frame);

    // The start segment stays on the true contour; the allowance begins behind it. An edge
    // no longer than the segment collapses onto its end, and the segment ends there too.
    if (m_nSeamLength > 0) {
        if (!edge->Trim(double(m_nSeamLength))) {
            edge->m_nOffset = 0;
            edge->m_ptStart = edge->m_ptFrom;
            edge->m_ptEnd = edge->m_ptTo;
        }
        const double segment = std::min(double(m_nSeamLength), length);
        AppendTo(layer, std::make_unique<CCadLine>(from, from + Scaled(to - from, segment / length)));
    }

    // Must be read after the start segment has been stored: that segment is then the tail, so the
    // edge counts as the start of a new seam run. The pointer stays valid while items are
    // appended, since the list holds owning pointers.
    CCadItem* tail = items.empty() ? nullptr : items.back().get();
    if (m_nSeamOffset == 0) {
        AppendTo(layer, std::move(edge));
    } else if (!tail || tail->m_nOffset == 0) {
        // A seam run starts: a line from the contour out to the allowance.
        if (m_nSeamLength >= 0)
            AppendTo(layer, WorkingLine(tail ? tail->m_ptEnd : edge->m_ptFrom, edge->m_ptStart, int(m_nSeamOffset)));
        // A negative m_nSeamLength leaves out the connector, and the edge begins directly on its
        // allowance.
        AppendTo(layer, std::move(edge));
    } else {
        // The turn at the corner, positive to the left. Bends of up to 0.05 radians count as
        // smooth and are normally joined without a notch.
        const double da = WrapOnce(edge->GetAngle() - tail->GetAngle());
        if (da == 0 && m_nNotchMode != NOTCH_ALWAYS) {
            AppendTo(layer, std::move(edge));
        } else if ((std::abs(da) > 0.05 || m_nNotchMode == NOTCH_ALWAYS) && m_nNotchMode != NOTCH_MITRE
                   && m_nSeamOffset > 0) {
            // Corner notch down to the true corner; on a left turn the allowances meet first.
            if (da > 0) {
                if (const std::optional<XY> p = Crossing(*edge, *tail)) {
                    tail->m_ptEnd = *p;
                    edge->m_ptStart = *p;
                }
            }
            // With allowance 10, a path (0, 0), (100, 0), (100, 100) turns left: the allowances
            // cross at (90, 10), and a slit runs from there to the corner (100, 0) and back. If it
            // turns right to (100, -100), the cut goes (100, 10), (100, 0), (110, 0) and leaves an
            // open notch.
            AppendTo(layer, WorkingLine(tail->m_ptEnd, tail->m_ptTo));
            AppendTo(layer, WorkingLine(tail->m_ptTo, edge->m_ptStart));
            AppendTo(layer, std::move(edge));
        } else {
            // Mitre joins, slight bends and negative allowances end up here. Both edges are
            // extended or shortened to their crossing, so no cut runs to the true corner.
            if (std::abs(da) > 0) {
                if (const std::optional<XY> p = Crossing(*edge, *tail)) {
                    edge->m_ptStart = *p;
                    tail->m_ptEnd = *p;
                }
            }
            AppendTo(layer, std::move(edge));
        }
    }
    // A start segment applies to one edge only; SetSeam has to ask for the next one.
    m_nSeamLength = 0;
}

void CShape::AddArc(XY centre, XY start, XY end, int layer)
{
    // Follows the corner rules of AddLine but has no start segment: a pending m_nSeamLength is
    // neither used nor cleared and waits for the next line.
    if (!IsLayer(layer))
        return;
    m_nLayer = layer;
    const int tool = GetTool(layer);
    if (tool == TOOL_PATH) {
        AppendTo(layer, std::make_unique<CCadArc>(centre, start, end));
        return;
    }
    if (tool == TOOL_PEN) {
        AppendTo(layer, std::make_unique<CCadArc>(centre, start, end, 0));
        return;
    }
    if (tool != TOOL_TORCH)
        return;
    auto arc = std::make_unique<CCadArc>(centre, start, end, int(m_nSeamOffset));
    // Checked before any connector is stored, so a refused arc leaves the layer's items unchanged.
    if (!(arc->GetRadius() > 0))
        return;
    CItemList& items = Layer(layer);
    if (m_nSeamOffset != 0) {
        CCadItem* tail = items.empty() ? nullptr : items.back().get();
        if (!tail || tail->m_nOffset == 0) {
            AppendTo(layer, WorkingLine(tail ? tail->m_ptEnd : arc->m_ptFrom, arc->m_ptStart, int(m_nSeamOffset)));
        } else {
            // GetAngle is the heading at the arc's end; without the sweep it is the heading at the
            // start. An arc that ends at π/2 after a sweep of π/2 starts at 0 and joins a tail
            // with heading 0 smoothly.
            const double startAngle = arc->GetAngle() - arc->GetSweep();
            if (std::abs(WrapOnce(startAngle - tail->GetAngle())) > 0.05) {
                if (m_nNotchMode != NOTCH_MITRE) {
                    AppendTo(layer, WorkingLine(tail->m_ptEnd, tail->m_ptTo));
                    AppendTo(layer, WorkingLine(tail->m_ptTo, arc->m_ptStart));
                } else if (dynamic_cast<CCadLine*>(tail)) {
                    if (const std::optional<XY> p = arc->Intersect(*tail, true)) {
                        arc->m_ptStart = *p;
                        tail->m_ptEnd = *p;
                    }
                }
            }
        }
    }
    AppendTo(layer, std::move(arc));
}

void CShape::AddCircle(XY centre, long radius, int layer)
{
    if (IsLayer(layer))
        AppendTo(layer, std::make_unique<CCadCircle>(centre, radius));
}

void CShape::AddText(XY anchor, int height, const QString& text, double angle)
{
    AppendTo(5, std::make_unique<CCadText>(anchor, height, text, angle));
}

void CShape::SetAutoLabel(int height, const QString& text)
{
    m_nLabelHeight = height;
    m_sAutoLabel = text;
}

void CShape::SetSeam(long offset, int length)
{
    // The values apply to the edges that follow. An offset of 0 also closes the running seam on
    // the last item of the current torch layer, and length then becomes an end segment on the true
    // contour.
    m_nSeamOffset = offset;
    m_nSeamLength = length;
    if (offset != 0 || !IsLayer(m_nLayer) || GetTool(m_nLayer) != TOOL_TORCH || Layer(m_nLayer).empty())
        return;
    CItemList& items = Layer(m_nLayer);
    CCadItem* item = items.back().get();
    XY end;
    if (length != 0) {
        // Saved before Trim shortens the item from its end. For an edge from (0, 0) to (100, 0)
        // with allowance 10 and length 20, the cut stops at (80, 10), steps to (80, 0) and goes on
        // to (100, 0).
        end = item->m_ptTo;
        item->Trim(double(-length));
    }
    // The item's own allowance is needed here, as m_nSeamOffset has already been set to 0.
    const int c = item->m_nOffset;
    if (c != 0) {
        if (item->GetLength() != 0) {
            // The step from the allowance back to the true contour.
            const XY from = item->m_ptEnd;
            AppendTo(m_nLayer, std::make_unique<CCadLine>(from, from + Scaled(RightOf(item->GetAngle()), double(c))));
        } else {
            // Nothing is left of the edge: it becomes that step itself.
            const XY oldFrom = item->m_ptFrom;
            item->m_ptTo = oldFrom;
            item->m_ptFrom = item->m_ptStart;
            item->m_ptEnd = oldFrom;
            item->m_nOffset = 0;
        }
    }
    if (length != 0) {
        // The last item is now the step, if one was added, so the end segment starts where the cut
        // really stands. The length is then used up, or the next edge would begin with a start
        // segment.
        AppendTo(m_nLayer, std::make_unique<CCadLine>(items.back()->m_ptEnd, end));
        m_nSeamLength = 0;
    }
}

// Out of line, so that the part-shape modules call the host's operation like the other three.
void CShape::SetNotchMode(NOTCH_MODE mode)
{
    m_nNotchMode = mode;
}

void CShape::MakeNotch(int depth, int width)
{
    if (!IsLayer(m_nLayer) || GetTool(m_nLayer) != TOOL_TORCH || Layer(m_nLayer).empty())
        return;
    CCadItem* last = Layer(m_nLayer).back().get();
    // The notch takes its direction from this item, so an item without a usable length is passed
    // over.
    if (last->GetLength() < 1)
        return;
    // Depth 0 means as deep as the current allowance; without an allowance there is no notch.
    if (depth == 0)
        depth = int(m_nSeamOffset);
    if (depth == 0)
        return;
    if (width == 0) {
        // Width 0 makes a slit: in to the depth and back along the same line, so that the contour
        // continues from the same point.
        const XY p = last->m_ptEnd;
        const XY q = p + Scaled(RightOf(last->GetAngle()), depth);
        AppendTo(m_nLayer, std::make_unique<CCadLine>(p, q));
        AppendTo(m_nLayer, std::make_unique<CCadLine>(q, p));
        return;
    }
    // The notch takes its width from the end of the last item. With the end at (100, 10), heading
    // 0, depth 10 and width 5, the cut leaves at (95, 10), goes to (100, 0) and returns to (100,
    // 10), so the contour still ends where it did.
    const XY end = last->m_ptEnd;
    last->Trim(double(-width));
    const XY f = last->m_ptEnd;
    const double phi = last->GetAngle();
    const XY t = f + Scaled(RightOf(phi), depth) + Scaled(Direction(phi), width);
    AppendTo(m_nLayer, std::make_unique<CCadLine>(f, t));
    AppendTo(m_nLayer, std::make_unique<CCadLine>(t, end));
}

void CShape::GenHoles(int diameter, int spacing, int margin)
{
    CItemList& path = Layer(6);
    if (path.empty())
        return;
    margin = std::max(margin, 0);
    double total = 0;
    for (const auto& item : path)
        total += double(item->GetLength());
    const double length = total - 2.0 * margin;
    // A spacing or diameter of 0 or less makes no hole (the catalogue answers zeros for edges
    // that are too short for every arrangement).
    if (spacing > 0 && diameter > 0 && !(spacing * 0.5 > length)) {
        // Rounding up keeps the real step within the wanted spacing. A path of 1000 with margin 50
        // and spacing 200 leaves 900, which gives 6 holes at a step of 180. At least 2 holes also
        // keep the divisor above zero.
        const long count = std::max(2L, long(std::ceil(length / spacing)) + 1);
        const long step = long(length / double(count - 1));
        m_nLayer = 4;
        // This default and the current layer 4 both outlast the call: items created later start
        // from this tag, and SetSeam and MakeNotch look at layer 4 until another edge is added.
        CCadItem::SetDefaultTag(999);
        XY point = path.front()->m_ptStart;
        long due = margin;
        long placed = 0;
        for (size_t i = 0; i < path.size() && placed < count; ++i) {
            while (placed < count) {
                // A non-zero result is the distance that did not fit on this item; it is carried
                // to the next one. With a step of 180 and 100 left on an item, the hole falls 80
                // into the following item.
                const long left = path[i]->Traverse(point, due);
                if (left != 0) {
                    due = left;
                    break;
                }
                AppendTo(4, std::make_unique<CCadCircle>(point, long(diameter / 2)));
                ++placed;
                due = step;
            }
        }
        // Rounding can let the path end just before the last hole is due. If less than 10 is
        // missing, the hole is put on the end of the path.
        if (placed < count && due < 10)
            AppendTo(4, std::make_unique<CCadCircle>(path.back()->m_ptEnd, long(diameter / 2)));
    }
    // The guide path is removed even when no hole was made.
    ClearLayer(6);
}

// ---------------------------------------------------------------------------------------
// Seams

void CShape::UseSeam(int word)
{
    // Sets the seam for the shape and also the shared default for items created from now on.
    m_nSeam = word;
    CCadItem::SetDefaultSeam(word);
}

void CShape::UseSeam(int seam, int flag)
{
    UseSeam(flag != 0 ? (seam | SEAM_SIDE2) : (seam | SEAM_SIDE1));
}

void CShape::GetSeamData(int word, long& width, long& notch)
{
    width = 0;
    notch = 0;
    // The word combines a catalogue number in its low 12 bits with flags: one selects the side,
    // another the frame table instead of the seam table. Results are scaled by 10, which
    // AutoSplitShape takes out again with its factor 0.1.
    const bool side2 = (word & SEAM_SIDE2) != 0;
    if (word & SEAM_FRAME) {
        double minStraight = 0, deduction = 0, notchBord = 0, notchFalz = 0;
        GetCatalog().GetFrame(word & 0xFFF, minStraight, deduction, notchBord, notchFalz);
        width = long(side2 ? deduction : minStraight) * 10;
        notch = long(side2 ? notchFalz : notchBord) * 10;
        return;
    }
    double bord = 0, falz = 0, notchBord = 0, notchFalz = 0;
    int what = 0;
    GetCatalog().GetSeam(word & 0xFFF, m_dThickness, bord, falz, notchBord, notchFalz, what);
    width = long(side2 ? falz : bord) * 10;
    notch = long(side2 ? notchFalz : notchBord) * 10;
}

void CShape::CleanNegativeSeams()
{
    CItemList& items = Layer(1);
    // One circular pass; after a removal the same place is looked at again.
    size_t i = 0;
    while (items.size() >= 2 && i < items.size()) {
        const size_t j = (i + 1) % items.size();
        auto* p = dynamic_cast<CCadLine*>(items[i].get());
        auto* d = dynamic_cast<CCadLine*>(items[j].get());
        // Looks for a line that runs straight back over the one before it. A return exactly to the
        // starting point is excluded, which preserves the slits made by MakeNotch and by left-turn
        // corners.
        bool spike = p && d && d->m_ptStart == p->m_ptEnd && d->m_ptEnd != p->m_ptStart;
        if (spike) {
            const double diff = std::abs(p->GetAngle() - d->GetAngle());
            spike = std::abs(diff - M_PI) < 1e-9;
        }
        if (!spike) {
            ++i;
            continue;
        }
        // From (0, 0) to (100, 0) and back to (70, 0), the first line is cut to end at 70 and the
        // second removed. If the way back goes on to (-30, 0), the first line is removed and the
        // second starts at (0, 0).
        if (p->PointOnItem(d->m_ptEnd)) {
            p->m_ptEnd = d->m_ptEnd;
            // When the pair wraps round the end of the list, the erased item is the first one. All
            // the others move down, so i has to follow.
            items.erase(items.begin() + long(j));
            if (j < i)
                --i;
        } else {
            d->m_ptStart = p->m_ptStart;
            items.erase(items.begin() + long(i));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Part boxes and the automatic split

void CShape::AddSplit(int box, bool horizontal, long position)
{
    if (m_nSplitMode == SPLIT_NONE)
        return;
    if (m_Boxes.empty())
        m_Boxes.emplace_back(-Unbounded, Unbounded, Unbounded, -Unbounded);
    // The existing box keeps its number and the lower or left part; the other part goes to the end
    // of the list. The test is strict, so a cut on an edge creates no empty box. The reference r
    // must not be used after push_back, which may move the boxes.
    auto cut = [&](size_t i) {
        CRect& r = m_Boxes[i];
        if (horizontal) {
            if (r.bottom < position && position < r.top) {
                const CRect upper(r.left, r.top, r.right, int(position));
                r.top = int(position);
                m_Boxes.push_back(upper);
            }
        } else if (r.left < position && position < r.right) {
            const CRect right(int(position), r.top, r.right, r.bottom);
            r.right = int(position);
            m_Boxes.push_back(right);
        }
    };
    if (box == 0) {
        // The loop also reaches boxes added along the way. They already end at the cut position,
        // so they are not cut again and the loop finishes.
        for (size_t i = 0; i < m_Boxes.size(); ++i)
            cut(i);
    } else if (box >= 1 && size_t(box) <= m_Boxes.size()) {
        cut(size_t(box - 1));
    }
}

void CShape::SetPlateSize(const QSize& limitsMm)
{
    // A value of 0 sets no limit of its own and leaves the catalogue's plate size in force.
    m_nPlateW = limitsMm.width();
    m_nPlateH = limitsMm.height();
}

namespace {

[[noreturn]] void ThrowNoRoom(long m, long limit, int factor)
{
    // Turns scaled lengths back into plate units for the message; a factor of 0 or less counts as
    // 1.
    const double f = factor > 0 ? double(factor) : 1.0;
    throw CScriptError(FormatStr(60120, NumberToText(m / f, 1), NumberToText(limit / f, 1)), -1, -1);
}

// The smallest n >= 1 with m + length / n < limit (integer division), for m < limit.
long PiecesFor(long length, long limit, long m)
{
    // For length 5000, limit 2000 and m 30 this is 5000 / 1970 + 1 = 3: pieces of 1666 plus 30
    // fit, while two pieces of 2500 would not. Callers must rule out m >= limit first, or the
    // divisor is zero or negative.
    return length / (limit - m) + 1;
}

} // namespace

// Counts pieces without adding cuts, so AutoSplitShape can compare the two plate directions first.
long CShape::CountSplits(long limit, long length, long m, int factor)
{
    if (length < limit)
        return 0;
    if (m >= limit)
        ThrowNoRoom(m, limit, factor);
    return PiecesFor(length, limit, m);
}

long CShape::DoSplits(bool horizontal, double origin, long length, long limit, long m, int factor)
{
    if (m >= limit) {
        // Nothing fits beside the allowance: only a direction that needs no cut is accepted.
        if (length < limit)
            return 0;
        ThrowNoRoom(m, limit, factor);
    }
    if (m + length < limit)
        return 0;
    const long n = PiecesFor(length, limit, m);
    // Whole-number division leaves the remainder to the last piece: 5000 in 3 pieces puts cuts at
    // 1666 and 3332, and the last piece is 1668 long. The return value is the number of pieces,
    // not of cuts.
    const long e = length / n;
    for (long k = 1; k < n; ++k)
        AddSplit(0, horizontal, long(origin + double(k * e)));
    return n;
}

bool CShape::AutoSplitShape(int factor, bool quiet)
{
    // Done before any exit, so the contour is cleaned even when no split follows.
    CleanNegativeSeams();
    if (HasSplits() || m_nSplitMode == SPLIT_NONE)
        return false;
    XY origin, size;
    ScanSizeLayer(1, origin, size, -1);
    long w = 0, h = 0;
    if (!GetCatalog().GetMaxPlate(m_nMaterial, m_dThickness, w, h, quiet))
        throw CScriptError(QStringLiteral("No plates for %1 %2 mm")
                               .arg(ResolveID(QStringLiteral("material"), m_nMaterial), NumberToText(m_dThickness, 2)),
                           -1, -1);
    if (m_nPlateW != 0)
        w = std::min(w, long(m_nPlateW));
    if (m_nPlateH != 0)
        h = std::min(h, long(m_nPlateH));

    long cuts = 0;
    // A plate side of 0 skips the split. The factor brings plate sizes into the units of the
    // shape.
    if (w != 0 && h != 0) {
        w *= factor;
        h *= factor;
        if (m_nSplitSeam == 0)
            m_nSplitSeam = int(GetCatalog().GetDefaultID(QStringLiteral("Trenn_Falz")));
        long w1 = 0, w2 = 0, notch = 0;
        GetSeamData(m_nSplitSeam | SEAM_SIDE1, w1, notch);
        GetSeamData(m_nSplitSeam | SEAM_SIDE2, w2, notch);
        // The allowances of both seam sides together, which each piece needs on top of its own
        // length. With factor 10 and widths of 80 and 120, m is 200.
        const long m = long(factor * w1 * 0.1) + long(factor * w2 * 0.1);
        const long sx = long(size.x), sy = long(size.y);
        auto made = [](long n) { return n > 1 ? n - 1 : 0; };
        switch (m_nSplitMode) {
        case SPLIT_HORIZONTAL:
            cuts = made(DoSplits(true, origin.y, sy, h, m, factor));
            break;
        case SPLIT_VERTICAL:
            // A part taller than h has to lie turned on the plate, so its width is then limited by
            // h.
            cuts = made(DoSplits(false, origin.x, sx, sy > h ? h : w, m, factor));
            break;
        case SPLIT_BOTH: {
            // Compares the piece counts for both ways of laying the part on the plate. A total of
            // 0 means it fits uncut that way. On a tie the upright layout is used, and the second
            // direction cuts all boxes left by the first, which produces a grid.
            const long upright = CountSplits(w, sx, m, factor) + CountSplits(h, sy, m, factor);
            const long turned = CountSplits(h, sx, m, factor) + CountSplits(w, sy, m, factor);
            if (upright == 0 || turned == 0)
                break;
            if (turned < upright) {
                cuts = made(DoSplits(true, origin.y, sy, w, m, factor));
                cuts += made(DoSplits(false, origin.x, sx, h, m, factor));
            } else {
                cuts = made(DoSplits(false, origin.x, sx, w, m, factor));
                cuts += made(DoSplits(true, origin.y, sy, h, m, factor));
            }
            break;
        }
        default:
            break;
        }
    }
    if (cuts > 0)
        return true;
    // Without cuts the shape still gets one box that covers everything.
    m_Boxes.insert(m_Boxes.begin(), CRect(-Unbounded, Unbounded, Unbounded, -Unbounded));
    return false;
}

// ---------------------------------------------------------------------------------------
// Attributes

void CShape::SetTag(int n, const QString& text)
{
    // Tags are numbered from 1 to 12. Other numbers are ignored here and read back as an empty
    // string.
    if (n >= 1 && n <= 12)
        m_sTags[n - 1] = text;
}

QString CShape::GetTag(int n) const
{
    return n >= 1 && n <= 12 ? m_sTags[n - 1] : QString();
}

void CShape::SetMachineID(int id)
{
    m_nMachine = id;
    // The constructor reads this global, so shapes created later start with the same machine.
    g_nDefaultMachineID = id;
}

void CShape::AddAccessory(int id, double amount)
{
    // Repeated calls for the same id add up instead of replacing the amount.
    m_Accessories[id] += amount;
}

void CShape::SetOrientation(double angle)
{
    m_dOrientation.fill(angle);
}
