// The literal nester (see LiteralNester.h).
#include "LiteralNester.h"
#include <algorithm>
#include <cstdint>

namespace {

// Whether free rectangle a comes after b in the strategy's order.
bool Greater(int strategy, const int a[4], const int b[4])
{
    // The arrays hold x, y, width and height. Equal keys give false under each strategy, so ties
    // keep their order in the free list.
    const int ax = a[0], ay = a[1], aw = a[2], ah = a[3];
    const int bx = b[0], by = b[1], bw = b[2], bh = b[3];
    // Widened before multiplying: 60000 x 40000 already exceeds a 32-bit int.
    const std::int64_t aa = std::int64_t(aw) * ah, ba = std::int64_t(bw) * bh;
    // True sends a behind b, so `>` sorts ascending: strategy 0 puts the smallest area first,
    // strategy 1 the largest.
    switch (strategy) {
    case 0: return aa > ba;
    case 1: return aa < ba;
    // 11 gives the same order as 2, and 10 the same as 3.
    case 2: case 11: return ay != by ? ay > by : ax > bx;
    case 3: case 10: return ax != bx ? ax > bx : ay > by;
    case 4: return ay != by ? ay < by : ax < bx;
    case 5: return ax != bx ? ax < bx : ay < by;
    case 6: return aw > bw;
    case 7: return aw < bw;
    case 8: return ah > bh;
    case 9: return ah < bh;
    case 12: return ax != bx ? ax > bx : aw > bw;
    case 13: return aw != bw ? aw > bw : ax > bx;
    case 14: return ax != bx ? ax > bx : aw < bw;
    default: return false;
    }
}

// Stable, because it swaps only neighbours that are strictly out of order. Candidates relies on
// this to keep the unturned position ahead of the turned one in the same rectangle.
template<class T, class Less>
void BubbleSort(std::vector<T>& v, Less after)
{
    // Written as pass + 1 so that an empty vector does not wrap the unsigned size. Each pass
    // settles one more element at the end.
    for (size_t pass = 0; pass + 1 < v.size(); ++pass)
        for (size_t i = 0; i + 1 < v.size() - pass; ++i)
            if (after(v[i], v[i + 1]))
                std::swap(v[i], v[i + 1]);
}

} // namespace

CLiteralNester::CLiteralNester(const CNestingSettings& settings) : m_Settings(settings)
{
}

// Entries beyond 20 are dropped silently. Nest skips an amount of 0; a negative amount never
// counts down to 0 and so does not run out.
void CLiteralNester::AddStock(int length, int width, int amount)
{
    if (m_Stock.size() < 20)
        m_Stock.push_back({length, width, amount});
}

// Stock must be added first, since a part is taken only if some sheet holds it, whatever that
// sheet's amount. The comparison is strict: with 1000 usable and g = 10, a length of 989 passes
// and 990 is refused.
bool CLiteralNester::AddPart(int length, int width, int number)
{
    if (m_Parts.size() >= 1000)
        return false;
    // Each part grows by half a gap on every side, so two grown parts that touch are a full gap
    // apart.
    const int g = 2 * m_Settings.HalfGap();
    for (const KStock& s : m_Stock) {
        const int ul = s.length - m_Settings.LeftMargin(), uw = s.width - m_Settings.BottomMargin();
        if ((ul > length + g && uw > width + g) || (ul > width + g && uw > length + g)) {
            m_Parts.push_back({length + g, width + g, number});
            return true;
        }
    }
    return false;
}

void CLiteralNester::StartPlate(const KStock& s)
{
    // Free rectangles are measured from the inner corner of the left and bottom margins; Nest adds
    // the margins back.
    const int w = s.length - m_Settings.LeftMargin(), h = s.width - m_Settings.BottomMargin();
    m_Free.clear();
    // A sheet no larger than its margins gets no free rectangle, so its trial stays empty and its
    // area is never used as a divisor.
    if (w > 0 && h > 0)
        m_Free.push_back({0, 0, w, h});
    m_Trial.clear();
    m_dPlateArea = double(w) * double(h) * 0.01;
}

// Lists where the part fits, at most 300 entries, as indices into m_Free; they are valid only
// until Place changes that list.
std::vector<CLiteralNester::KCand> CLiteralNester::Candidates(const KPart& p, int strategy) const
{
    std::vector<KCand> c;
    for (size_t i = 0; i < m_Free.size(); ++i) {
        const KRect& r = m_Free[i];
        if (r.w >= p.length && r.h >= p.width && c.size() < 300)
            c.push_back({int(i), false});
        if (r.w >= p.width && r.h >= p.length && c.size() < 300)
            c.push_back({int(i), true});
    }
    if (strategy != 15)
        BubbleSort(c, [&](const KCand& a, const KCand& b) {
            const KRect& ra = m_Free[size_t(a.rect)];
            const KRect& rb = m_Free[size_t(b.rect)];
            const int fa[4] = {ra.x, ra.y, ra.w, ra.h}, fb[4] = {rb.x, rb.y, rb.w, rb.h};
            return Greater(strategy, fa, fb);
        });
    return c;
}

// False only means that the list is full at 600. Empty rectangles and those inside an existing one
// are dropped as a success; an older rectangle inside the new one stays.
bool CLiteralNester::Add(const KRect& r)
{
    if (r.w <= 0 || r.h <= 0)
        return true;
    for (const KRect& g : m_Free)
        if (g.x <= r.x && g.y <= r.y && r.x + r.w <= g.x + g.w && r.y + r.h <= g.y + g.h)
            return true;
    if (m_Free.size() >= 600)
        return false;
    m_Free.push_back(r);
    return true;
}

bool CLiteralNester::Place(int part, const KCand& c)
{
    const KPart& p = m_Parts[size_t(part)];
    // A copy, because the erase and the additions below move the list's elements.
    const KRect r = m_Free[size_t(c.rect)];
    const int w = c.rotated ? p.width : p.length, h = c.rotated ? p.length : p.width;
    // Must go before the remainders are added, or Add would find them inside it and drop them.
    m_Free.erase(m_Free.begin() + c.rect);
    // The two remainders overlap in the far corner. A 30 x 20 part in a 100 x 80 rectangle at the
    // origin leaves 70 x 80 to the right and 100 x 60 above.
    if (!Add({r.x + w, r.y, r.w - w, r.h}) || !Add({r.x, r.y + h, r.w, r.h - h}))
        return false;
    // Other free rectangles may cover the placed part as well, so each is cut around it. Strips
    // appended here are visited too but no longer overlap. After an erase the index stays, since
    // the next element has moved into its place.
    for (size_t i = 0; i < m_Free.size();) {
        const KRect f = m_Free[i];
        const bool overlaps = f.x < r.x + w && r.x < f.x + f.w && f.y < r.y + h && r.y < f.y + f.h;
        if (!overlaps) {
            ++i;
            continue;
        }
        m_Free.erase(m_Free.begin() + long(i));
        // Left, right, below, above. With the part at the origin, 30 x 20, the rectangle {20, 0,
        // 50, 50} leaves {30, 0, 40, 50} and {20, 20, 50, 30}; the other two have no positive size
        // and vanish in Add.
        if (!Add({f.x, f.y, r.x - f.x, f.h}) || !Add({r.x + w, f.y, f.x + f.w - (r.x + w), f.h})
            || !Add({f.x, f.y, f.w, r.y - f.y}) || !Add({f.x, r.y + h, f.w, f.y + f.h - (r.y + h)}))
            return false;
    }
    m_Trial.push_back({r.x, r.y, w, h, part, c.rotated});
    return true;
}

// Fills one fresh plate greedily, starting at part `first`; a part that fits nowhere is skipped
// and later ones still get a chance. False means that the free list overflowed.
bool CLiteralNester::Trial(const KStock& s, int strategy, int k, int first)
{
    StartPlate(s);
    for (size_t i = size_t(first); i < m_Parts.size(); ++i) {
        if (m_Free.empty() || m_Trial.size() >= 255)
            break;
        const std::vector<KCand> c = Candidates(m_Parts[i], strategy);
        if (c.empty())
            continue;
        // Takes candidate k, or the last one when there are fewer.
        if (!Place(int(i), c[size_t(k) < c.size() ? size_t(k) : c.size() - 1]))
            return false;
    }
    return true;
}

// Returns 0 when all parts are placed, 1 when few leftovers are handed back, -1 when a limit is
// hit, -2 when no stock is left, -3 when the remaining stock takes no part, and -4 when the
// callback stops it. Otherwise than 0, finished plates stay in m_Plates and the rest in m_Parts.
int CLiteralNester::Nest(const std::function<int(int)>& callback)
{
    if (m_Parts.empty())
        return 0;
    const int mode = m_Settings.Mode();
    // The comparison says what goes behind: mode 1 tries the shortest sheets first, other modes
    // the longest, and the narrower first at equal length.
    BubbleSort(m_Stock, [mode](const KStock& a, const KStock& b) {
        if (a.length != b.length)
            return mode == 1 ? a.length > b.length : a.length < b.length;
        return a.width > b.width;
    });
    // Longest parts first, then widest.
    BubbleSort(m_Parts, [](const KPart& a, const KPart& b) {
        return a.length != b.length ? a.length < b.length : a.width < b.width;
    });
    const bool precision = m_Settings.Precision();
    const int threshold = precision ? 990 : 960, tries = precision ? 200 : 100, strategies = precision ? 16 : 10;
    const int lm = m_Settings.LeftMargin(), bm = m_Settings.BottomMargin(), hg = m_Settings.HalfGap();

    for (;;) {
        if (m_Plates.size() >= 200)
            return -1;
        std::vector<KPlace> best;
        int bestStock = -1;
        int bestScore = mode == 1 ? 999999 : 0;
        bool all = false, stop = false;
        for (size_t s = 0; s < m_Stock.size() && !stop; ++s) {
            if (m_Stock[s].amount == 0)
                continue;
            for (int j = 0; j < strategies && !stop; ++j)
                for (int k = 0; k < tries && k < int(m_Parts.size()) && !stop; ++k) {
                    // k is both the candidate choice and the first part, so later tries leave out
                    // the k largest parts.
                    if (!Trial(m_Stock[s], j, k, k))
                        return -1;
                    // This layout only proves that one plate is enough; the last plate is searched
                    // again below.
                    if (m_Trial.size() == m_Parts.size()) {
                        all = stop = true;
                        break;
                    }
                    if (m_Trial.empty())
                        continue;
                    double area = 0;
                    for (const KPlace& p : m_Trial)
                        area += double(p.w) * double(p.h) * 0.01;
                    // Mode 1 minimises the unused area, the others maximise the fill in
                    // thousandths. Placing 487500 on 1000 x 500 scores 125 or 975, and 975 passes
                    // the threshold of 960 but not 990.
                    const int score = mode == 1 ? int(m_dPlateArea - area) : int(area / m_dPlateArea * 1000.0);
                    const bool better = mode == 1 ? score < bestScore : score > bestScore;
                    if (better || best.empty()) {
                        best = m_Trial;
                        bestStock = int(s);
                        bestScore = score;
                    }
                    if (mode != 1 && bestScore >= threshold)
                        stop = true;
                }
        }
        if (all) {
            // The parts stay in m_Parts without a plate, for the caller to put elsewhere.
            if (m_bFewLeftovers && m_Parts.size() < 5)
                return 1;
            best.clear();
            bestScore = 0;
            // Looks for the layout with the most length left at the right. Each trial starts at
            // part 0, with no early stop.
            for (size_t s = 0; s < m_Stock.size(); ++s) {
                if (m_Stock[s].amount == 0)
                    continue;
                for (int j = 0; j < strategies; ++j)
                    for (int k = 0; k < int(m_Parts.size()); ++k) {
                        if (!Trial(m_Stock[s], j, k, 0))
                            return -1;
                        if (m_Trial.empty())
                            continue;
                        int right = 0;
                        for (const KPlace& p : m_Trial)
                            right = std::max(right, p.x + p.w);
                        const int score = m_Stock[s].length - right;
                        if (score > bestScore || best.empty()) {
                            best = m_Trial;
                            bestStock = int(s);
                            bestScore = score;
                        }
                    }
            }
            if (!best.empty()) {
                int ex = 0, ey = 0;
                for (const KPlace& p : best) {
                    ex = std::max(ex, p.x + p.w);
                    ey = std::max(ey, p.y + p.h);
                }
                // Moves the layout to the smallest available sheet that holds its extent; if none
                // qualifies, the sheet it was tried on stays.
                int chosen = -1;
                std::int64_t chosenArea = 0;
                for (size_t s = 0; s < m_Stock.size(); ++s) {
                    const KStock& st = m_Stock[s];
                    const std::int64_t area = std::int64_t(st.length) * st.width;
                    if (st.amount != 0 && st.length - lm >= ex && st.width - bm >= ey && area < 81000000
                        && (chosen < 0 || area < chosenArea)) {
                        chosen = int(s);
                        chosenArea = area;
                    }
                }
                if (chosen >= 0)
                    bestStock = chosen;
            }
        }
        if (best.empty()) {
            for (const KStock& s : m_Stock)
                if (s.amount != 0)
                    return -3;
            return -2;
        }
        // Asked before anything is booked: a stop leaves this plate out of m_Plates and its stock
        // uncounted.
        if (callback && callback(int(best.size())) != 0)
            return -4;

        KStock& st = m_Stock[size_t(bestStock)];
        int ex = 0, ey = 0;
        double area = 0;
        for (const KPlace& p : best) {
            ex = std::max(ex, p.x + p.w);
            ey = std::max(ey, p.y + p.h);
            area += double(p.w) * double(p.h) * 0.01;
        }
        KPlate plate{st.length, st.width, int(best.size()), 0, 0, 0, {}};
        int ul = st.length, uw = st.width;
        bool trimmed = false;
        // Trims only when more than the waste limit is left. Length 3000, extent 1010, margin 10
        // and limit 100 give a used length of 1020.
        if (st.length - ex > m_Settings.RightWaste() && ex + lm < st.length) {
            ul = ex + lm;
            trimmed = true;
        }
        if (st.width - ey > m_Settings.TopWaste() && ey + bm < st.width) {
            uw = ey + bm;
            trimmed = true;
        }
        // Both sizes are set if either side is trimmed; both stay 0 on an untrimmed plate.
        if (trimmed) {
            plate.usedLength = ul;
            plate.usedWidth = uw;
        }
        plate.utilization = float(area / ((trimmed ? double(ul) * uw : double(st.length) * st.width) * 0.01) * 100.0);
        std::vector<bool> placed(m_Parts.size(), false);
        for (const KPlace& p : best) {
            // A turned part is referred to its right edge. With p.x 0, margin 10, half gap 5 and
            // p.w 110, x is 115 turned and 15 unturned.
            plate.placements.push_back({p.x + lm + hg + (p.rotated ? p.w - 2 * hg : 0), p.y + bm + hg,
                                        m_Parts[size_t(p.part)].number, p.rotated});
            placed[size_t(p.part)] = true;
        }
        std::vector<KPart> rest;
        for (size_t i = 0; i < m_Parts.size(); ++i)
            if (!placed[i])
                rest.push_back(m_Parts[i]);
        // Only now, because the placements index the old list.
        m_Parts = rest;
        st.amount -= 1;
        m_Plates.push_back(plate);
        if (m_Parts.empty())
            return 0;
    }
}
