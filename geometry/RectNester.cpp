// The rectangle nester.
//
// Per plate it runs trials: for every stock size with plates left, every candidate order
// (strategy) and every try k, it places the parts from k on, each in its k-th candidate free
// rectangle, and keeps the trial with the best score. Everything that decides a plate (the
// trial order, the candidate numbering, the scores and the early stops) is fixed; what is
// fast here is only how a trial gets there: stable insertion sorts, parts that are larger
// than every free rectangle rejected at once, and no allocation in the trial loop.
#include "geometry/RectNester.h"
#include <algorithm>
#include <cstdint>

namespace {

// True when free rectangle a belongs after b in the order of the strategy.
inline bool After(int strategy, int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    // The comparisons are strict, so equal rectangles keep their order. Areas are widened to 64
    // bits before multiplying, because two int sides could overflow. Strategies 10 and 11 repeat 3
    // and 2.
    switch (strategy) {
    case 0: return std::int64_t(aw) * ah > std::int64_t(bw) * bh;
    case 1: return std::int64_t(aw) * ah < std::int64_t(bw) * bh;
    case 2:
    case 11: return ay > by || (ay == by && ax > bx);
    case 3:
    case 10: return ax > bx || (ax == bx && ay > by);
    case 4: return ay < by || (ay == by && ax < bx);
    case 5: return ax < bx || (ax == bx && ay < by);
    case 6: return aw > bw;
    case 7: return aw < bw;
    case 8: return ah > bh;
    case 9: return ah < bh;
    case 12: return ax > bx || (ax == bx && aw > bw);
    case 13: return aw > bw || (aw == bw && ax > bx);
    case 14: return ax > bx || (ax == bx && aw < bw);
    default: return false;
    }
}

} // namespace

CRectNester::CRectNester(int materialId, double thickness)
    : CRectNester(materialId, thickness, CNestingSettings::Read())
{
}

CRectNester::CRectNester(int materialId, double thickness, const CNestingSettings& settings)
    : m_nMaterial(materialId), m_dThickness(thickness), m_Settings(settings)
{
    m_nLeftMargin = settings.LeftMargin();
    m_nBottomMargin = settings.BottomMargin();
    m_nHalfGap = settings.HalfGap();
    m_nTopWaste = settings.TopWaste();
    m_nRightWaste = settings.RightWaste();
    m_nMode = settings.Mode();
    m_bPrecision = settings.Precision();
}

void CRectNester::AddStock(int length, int width, int amount)
{
    if (m_nStock < MaxStock)
        m_Stock[m_nStock++] = KStock{length, width, amount};
}

bool CRectNester::AddPart(int length, int width, int partNumber)
{
    if (m_nParts >= MaxParts)
        return false;
    // The part occupies its size plus the gap; that is what has to fit.
    const int l = length + 2 * m_nHalfGap, w = width + 2 * m_nHalfGap;
    bool fits = false;
    // Stock has to be added before the parts, since a part is tested only against the sizes
    // entered so far. Their amounts play no role here.
    for (int s = 0; s < m_nStock && !fits; ++s) {
        const int ul = m_Stock[s].length - m_nLeftMargin, uw = m_Stock[s].width - m_nBottomMargin;
        // Either orientation will do, but the comparison is strict: a 500 part with half gap 5
        // occupies 510 and needs a usable side of at least 511.
        fits = (ul > l && uw > w) || (ul > w && uw > l);
    }
    if (!fits)
        return false;
    m_Parts[m_nParts++] = KPart{l, w, partNumber};
    return true;
}

void CRectNester::GetPart(int index, int& length, int& width, int& partNumber) const
{
    // An index outside the list leaves the three outputs as they were. Nest sorts the list and
    // StorePlate removes placed parts from it, so an index does not identify the same part across
    // a Nest call.
    if (index < 0 || index >= m_nParts)
        return;
    length = m_Parts[index].length - 2 * m_nHalfGap;
    width = m_Parts[index].width - 2 * m_nHalfGap;
    partNumber = m_Parts[index].number;
}

// ---------------------------------------------------------------------------------------
// One trial

void CRectNester::StartPlate(int stock)
{
    // Trial coordinates start at the corner of the usable area, with x along the stock length.
    // StorePlate adds the margins back.
    m_nUsableW = m_Stock[stock].length - m_nLeftMargin;
    m_nUsableH = m_Stock[stock].width - m_nBottomMargin;
    // TrialArea uses the same 0.01 factor, so the two areas can be subtracted and divided
    // directly.
    m_dPlateArea = double(m_nUsableW) * double(m_nUsableH) * 0.01;
    m_nFree = 0;
    if (m_nUsableW > 0 && m_nUsableH > 0)
        m_Free[m_nFree++] = KRect{0, 0, m_nUsableW, m_nUsableH};
    m_nTrial = 0;
    UpdateFreeLimits();
}

void CRectNester::UpdateFreeLimits()
{
    // The two maxima may come from different rectangles, so they can only rule parts out. With 100
    // x 400 and 200 x 250 free the limits are 200 and 400; a 200 x 400 part passes them and still
    // fits nowhere.
    int maxShort = 0, maxLong = 0;
    for (int i = 0; i < m_nFree; ++i) {
        const KRect& r = m_Free[i];
        maxShort = std::max(maxShort, std::min(r.w, r.h));
        maxLong = std::max(maxLong, std::max(r.w, r.h));
    }
    m_nMaxShort = maxShort;
    m_nMaxLong = maxLong;
}

int CRectNester::FindCandidates(const KPart& part, int strategy)
{
    const int l = part.length, w = part.width;
    // A part larger than every free rectangle has no candidate.
    if (std::min(l, w) > m_nMaxShort || std::max(l, w) > m_nMaxLong)
        return 0;
    int n = 0;
    // A rectangle can give two candidates, the unrotated one first. The cap cuts the list before
    // sorting, so the order of the free list decides which candidates are considered at all.
    for (int i = 0; i < m_nFree && n < MaxCandidates; ++i) {
        const KRect& r = m_Free[i];
        if (r.w >= l && r.h >= w)
            m_Cand[n++] = KCand{i, false};
        if (n < MaxCandidates && r.w >= w && r.h >= l)
            m_Cand[n++] = KCand{i, true};
    }
    // Strategy 15 takes the candidates in free list order, which is why After has no case for it.
    if (strategy == 15 || n < 2)
        return n;
    // Stable insertion sort: the order a bubble sort that keeps equal candidates gives.
    for (int i = 1; i < n; ++i) {
        const KCand c = m_Cand[i];
        const KRect& a = m_Free[c.rect];
        int j = i;
        while (j > 0) {
            const KRect& b = m_Free[m_Cand[j - 1].rect];
            if (!After(strategy, b.x, b.y, b.w, b.h, a.x, a.y, a.w, a.h))
                break;
            m_Cand[j] = m_Cand[j - 1];
            --j;
        }
        m_Cand[j] = c;
    }
    return n;
}

// True means the free list is still complete, also when nothing had to be added because the piece
// is empty or lies inside an existing rectangle. False means the list is full; it passes up
// through Place and RunTrial and ends the nesting with NEST_OVERFLOW.
bool CRectNester::AddFree(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return true;
    for (int i = 0; i < m_nFree; ++i) {
        const KRect& g = m_Free[i];
        if (g.x <= x && g.y <= y && x + w <= g.x + g.w && y + h <= g.y + g.h)
            return true;
    }
    if (m_nFree >= MaxFree)
        return false;
    m_Free[m_nFree++] = KRect{x, y, w, h};
    return true;
}

bool CRectNester::Place(int partIndex, const KCand& cand)
{
    const KPart& part = m_Parts[partIndex];
    // Copied, not referenced, because the removal below shifts the list over this slot.
    const KRect r = m_Free[cand.rect];
    const int w = cand.rotated ? part.width : part.length;
    const int h = cand.rotated ? part.length : part.width;
    const int px = r.x, py = r.y;

    // Closing the gap by shifting keeps the list order, on which strategy 15 and the order of
    // equal candidates depend.
    std::copy(m_Free.begin() + cand.rect + 1, m_Free.begin() + m_nFree, m_Free.begin() + cand.rect);
    --m_nFree;
    // The two remainders overlap on purpose, so that a later part can use either in full. A 300 x
    // 200 part in a free 1000 x 600 at (0, 0) leaves 700 x 600 at (300, 0) and 1000 x 400 at (0,
    // 200).
    if (!AddFree(r.x + w, r.y, r.w - w, r.h) || !AddFree(r.x, r.y + h, r.w, r.h - h))
        return false;

    // Split every free rectangle that the placed part overlaps into its parts around it.
    for (int i = 0; i < m_nFree;) {
        const KRect f = m_Free[i];
        // Rectangles that merely touch the part do not overlap it. After a removal i stays,
        // because the next rectangle has moved into its slot; appended pieces are visited too, but
        // lie clear of the part, so the loop ends.
        if (!(f.x < px + w && px < f.x + f.w && f.y < py + h && py < f.y + f.h)) {
            ++i;
            continue;
        }
        std::copy(m_Free.begin() + i + 1, m_Free.begin() + m_nFree, m_Free.begin() + i);
        --m_nFree;
        // Left, right, below and above. With the part 300 x 200 at (0, 0) and f 500 x 400 at (200,
        // 100), the left and lower pieces get negative sizes and AddFree drops them; 400 x 400 at
        // (300, 100) and 500 x 300 at (200, 200) remain.
        if (!AddFree(f.x, f.y, px - f.x, f.h)
            || !AddFree(px + w, f.y, f.x + f.w - (px + w), f.h)
            || !AddFree(f.x, f.y, f.w, py - f.y)
            || !AddFree(f.x, py + h, f.w, f.y + f.h - (py + h)))
            return false;
    }
    // FindCandidates rejects parts by these limits, so they must match the changed list before the
    // next part is tried.
    UpdateFreeLimits();
    m_Trial[m_nTrial++] = KPlace{px, py, w, h, partIndex, cand.rotated};
    return true;
}

bool CRectNester::RunTrial(int stock, int strategy, int k, int first)
{
    StartPlate(stock);
    for (int i = first; i < m_nParts; ++i) {
        if (m_nFree == 0 || m_nTrial >= MaxPlacements)
            break;
        const int n = FindCandidates(m_Parts[i], strategy);
        // A part without a candidate is skipped, not the end of the trial: a later, smaller one
        // may still fit.
        if (n == 0)
            continue;
        // With fewer than k + 1 candidates the last one is taken: k = 5 with three candidates uses
        // m_Cand[2].
        if (!Place(i, m_Cand[k < n ? k : n - 1]))
            return false;
    }
    return true;
}

double CRectNester::TrialArea() const
{
    double area = 0;
    for (int i = 0; i < m_nTrial; ++i)
        area += double(m_Trial[i].w) * double(m_Trial[i].h) * 0.01;
    return area;
}

void CRectNester::KeepTrial(KArrangement& best, int stock, int score) const
{
    // Only the first count entries are copied; what lies behind them in best.place is left from
    // earlier trials and must not be read.
    std::copy(m_Trial.begin(), m_Trial.begin() + m_nTrial, best.place.begin());
    best.count = m_nTrial;
    best.stock = stock;
    best.score = score;
}

// The last plate: the arrangement that leaves the longest free strip at the right, then
// the smallest stock size that holds it.
bool CRectNester::FinalPass(KArrangement& best)
{
    const int strategies = m_bPrecision ? 16 : 10;
    best.count = 0;
    best.score = 0;
    for (int s = 0; s < m_nStock; ++s) {
        if (m_Stock[s].amount == 0)
            continue;
        for (int j = 0; j < strategies; ++j) {
            // Each trial starts at part 0 here; k only selects the candidate, unlike in Nest,
            // where it also skips the first k parts.
            for (int k = 0; k < m_nParts; ++k) {
                if (!RunTrial(s, j, k, 0))
                    return false;
                if (m_nTrial == 0)
                    continue;
                int right = 0;
                for (int i = 0; i < m_nTrial; ++i)
                    right = std::max(right, m_Trial[i].x + m_Trial[i].w);
                // With a stock length of 3000 and the rightmost part edge at 1800 the score is
                // 1200. The left margin is not deducted, which shifts the scores of all trials
                // equally.
                const int score = m_Stock[s].length - right;
                if (score > best.score || best.count == 0)
                    KeepTrial(best, s, score);
            }
        }
    }
    if (best.count == 0)
        return true;
    int ex = 0, ey = 0;
    for (int i = 0; i < best.count; ++i) {
        ex = std::max(ex, best.place[i].x + best.place[i].w);
        ey = std::max(ey, best.place[i].y + best.place[i].h);
    }
    int chosen = -1;
    std::int64_t chosenArea = 0;
    for (int s = 0; s < m_nStock; ++s) {
        const KStock& st = m_Stock[s];
        // The extents exclude the margins, so they are compared with the usable size. Meeting it
        // exactly is enough.
        if (st.amount == 0 || st.length - m_nLeftMargin < ex || st.width - m_nBottomMargin < ey)
            continue;
        const std::int64_t area = std::int64_t(st.length) * st.width;
        if (area >= 81000000)
            continue;
        // On equal area the size that comes first in the sorted stock stays chosen.
        if (chosen < 0 || area < chosenArea) {
            chosen = s;
            chosenArea = area;
        }
    }
    // If no size qualifies, the plate stays on the stock its arrangement was made on.
    if (chosen >= 0)
        best.stock = chosen;
    return true;
}

void CRectNester::StorePlate(const KArrangement& best, int stock)
{
    const KStock& st = m_Stock[stock];
    int ex = 0, ey = 0;
    double area = 0;
    for (int i = 0; i < best.count; ++i) {
        ex = std::max(ex, best.place[i].x + best.place[i].w);
        ey = std::max(ey, best.place[i].y + best.place[i].h);
        area += double(best.place[i].w) * double(best.place[i].h) * 0.01;
    }
    KPlate plate;
    plate.length = st.length;
    plate.width = st.width;
    plate.count = best.count;
    plate.usedLength = st.length;
    plate.usedWidth = st.width;
    plate.trimmed = false;
    // Trimming needs a rest above the waste limit and a result shorter than the plate. For length
    // 3000, extent 1800, left margin 10 and right waste 500, the rest of 1200 is enough and the
    // used length becomes 1810.
    if (st.length - ex > m_nRightWaste && ex + m_nLeftMargin < st.length) {
        plate.usedLength = ex + m_nLeftMargin;
        plate.trimmed = true;
    }
    if (st.width - ey > m_nTopWaste && ey + m_nBottomMargin < st.width) {
        plate.usedWidth = ey + m_nBottomMargin;
        plate.trimmed = true;
    }
    // The percentage refers to the trimmed size where there is one, margins included, while the
    // parts' area includes their gaps.
    const double plateArea = plate.trimmed ? double(plate.usedLength) * plate.usedWidth * 0.01
                                           : double(st.length) * st.width * 0.01;
    plate.utilization = plateArea > 0 ? float(area / plateArea * 100.0) : 0.0f;

    bool placed[MaxParts] = {};
    plate.placements.reserve(best.count);
    for (int i = 0; i < best.count; ++i) {
        const KPlace& p = best.place[i];
        // From the gapped cell to the part's own corner on the full plate: x = 0 with margin 10
        // and half gap 5 gives 15. A rotated cell 310 wide then moves x on by 300, to 315.
        KPlacement out{p.x + m_nLeftMargin + m_nHalfGap, p.y + m_nBottomMargin + m_nHalfGap,
                       m_Parts[p.part].number, p.rotated};
        if (p.rotated)
            out.x += p.w - 2 * m_nHalfGap;   // the corner the part is turned about
        plate.placements.push_back(out);
        placed[p.part] = true;
    }
    // This must come after the loop above, which still reads numbers through the old indices. The
    // remaining parts keep their sorted order, so Nest sorts only once.
    int n = 0;
    for (int i = 0; i < m_nParts; ++i)
        if (!placed[i])
            m_Parts[n++] = m_Parts[i];
    m_nParts = n;
    if (m_nBookmark > m_nParts)
        m_nBookmark = m_nParts;
    // Stock counts as used up only at exactly 0, so a negative amount does not run out by being
    // counted down.
    m_Stock[stock].amount -= 1;
    m_Plates.push_back(std::move(plate));
}

// ---------------------------------------------------------------------------------------

int CRectNester::Nest(const std::function<int(int)>& callback)
{
    if (m_nParts == 0)
        return NEST_OK;

    // Stable sorts: equal entries keep their order.
    if (m_nMode == 1)
        std::stable_sort(m_Stock.begin(), m_Stock.begin() + m_nStock, [](const KStock& a, const KStock& b) {
            return a.length < b.length || (a.length == b.length && a.width < b.width);
        });
    else
        std::stable_sort(m_Stock.begin(), m_Stock.begin() + m_nStock, [](const KStock& a, const KStock& b) {
            return a.length > b.length || (a.length == b.length && a.width < b.width);
        });
    std::stable_sort(m_Parts.begin(), m_Parts.begin() + m_nParts, [](const KPart& a, const KPart& b) {
        return a.length > b.length || (a.length == b.length && a.width > b.width);
    });

    // Scores are in thousandths of the usable plate area, so a plate filled to 96 %, or 99 % with
    // precision, ends the search.
    const int threshold = m_bPrecision ? 990 : 960;
    const int tries = m_bPrecision ? 200 : 100;
    const int strategies = m_bPrecision ? 16 : 10;
    KArrangement best;

    while (true) {
        if (GetPlateCount() >= MaxPlates)
            return NEST_OVERFLOW;
        best.count = 0;
        best.stock = -1;
        // The start score never decides anything, because the first trial that places a part is
        // kept while count is 0. Mode 1 looks for the smallest unused area, the other modes for
        // the highest filling.
        best.score = m_nMode == 1 ? 999999 : 0;
        bool all = false, done = false;
        for (int s = 0; s < m_nStock && !done; ++s) {
            if (m_Stock[s].amount == 0)
                continue;
            for (int j = 0; j < strategies && !done; ++j) {
                for (int k = 0; k < tries && k < m_nParts; ++k) {
                    // k is both the first part and the candidate number: k = 2 leaves out the two
                    // leading parts and puts each other part in its third candidate.
                    if (!RunTrial(s, j, k, k))
                        return NEST_OVERFLOW;
                    // Only k = 0 can place every part, since higher tries leave some out. The
                    // arrangement itself is not kept; FinalPass searches again by its own score.
                    if (m_nTrial == m_nParts) {
                        all = true;
                        done = true;
                        break;
                    }
                    // Only a trial that places something competes.
                    if (m_nTrial == 0)
                        continue;
                    const double area = TrialArea();
                    if (m_nMode == 1) {
                        const int score = int(m_dPlateArea - area);
                        if (score < best.score || best.count == 0)
                            KeepTrial(best, s, score);
                    } else {
                        // A trial with a placement implies a positive plate area, so the division
                        // is defined. 450000 of 500000 gives 900.
                        const int score = int(area / m_dPlateArea * 1000.0);
                        if (score > best.score || best.count == 0)
                            KeepTrial(best, s, score);
                        if (best.score >= threshold) {
                            done = true;
                            break;
                        }
                    }
                }
            }
        }
        if (all) {
            // Returns before anything is stored, so the remaining parts stay in the list, where
            // GetPart can read them.
            if (m_bFewLeftovers && m_nParts < 5)
                return NEST_FEW_LEFT;
            if (!FinalPass(best))
                return NEST_OVERFLOW;
        }
        // Nothing could be placed: with stock left the parts are too large for it, otherwise the
        // stock is used up.
        if (best.count == 0) {
            for (int s = 0; s < m_nStock; ++s)
                if (m_Stock[s].amount != 0)
                    return NEST_TOO_LARGE;
            return NEST_NO_STOCK;
        }
        // Asked before the plate is stored, so a stop leaves this plate's parts and stock
        // untouched; earlier plates remain.
        if (callback && callback(best.count) != 0)
            return NEST_STOPPED;
        // At least one part is placed at this point, so each round shortens the part list and the
        // loop comes to an end.
        StorePlate(best, best.stock);
        if (m_nParts == 0)
            return NEST_OK;
    }
}

bool CRectNester::GetPlate(int plate, int& placements, int& length, int& width, int& usedLength, int& usedWidth,
                           float& utilization) const
{
    if (plate < 0 || plate >= GetPlateCount())
        return false;
    const KPlate& p = m_Plates[size_t(plate)];
    placements = p.count;
    length = p.length;
    width = p.width;
    // 0 means that the plate was not trimmed and is used at its full size.
    usedLength = p.trimmed ? p.usedLength : 0;
    usedWidth = p.trimmed ? p.usedWidth : 0;
    utilization = p.utilization;
    return true;
}

int CRectNester::GetPlacementCount(int plate) const
{
    if (plate < 0 || plate >= GetPlateCount())
        return 0;
    return m_Plates[size_t(plate)].count;
}

bool CRectNester::GetPlacement(int plate, int index, int& x, int& y, int& partNumber, bool& rotated) const
{
    if (plate < 0 || plate >= GetPlateCount() || index < 0 || index >= m_Plates[size_t(plate)].count)
        return false;
    // The position is on the full plate, margins included; for a rotated part x is the corner it
    // is turned about, not its left edge.
    const KPlacement& p = m_Plates[size_t(plate)].placements[size_t(index)];
    x = p.x;
    y = p.y;
    partNumber = p.part;
    rotated = p.rotated;
    return true;
}
