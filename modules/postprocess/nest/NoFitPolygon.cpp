#include "NoFitPolygon.h"

#include <algorithm>
#include <cstdint>

namespace knest {

namespace {

// Two concave operands are summed exactly when the smaller has at most this many reflex
// corners (an L, a T, a notched plate): a few convex pieces, a few convolutions. Beyond, the
// union of many convolutions costs more than the pockets it would open.
constexpr size_t ExactReflexCorners = 6;

using Int = std::int64_t;

struct KVec {
    Int x, y;
};

KVec Edge(const KPath& p, size_t i)
{
    const KPoint& a = p[i];
    const KPoint& b = p[(i + 1) % p.size()];
    return {Int(b.X - a.X), Int(b.Y - a.Y)};
}

// Exact for coordinates below 2^31 µm (over two kilometres).
Int Cross(KVec a, KVec b) { return a.x * b.y - a.y * b.x; }
Int Dot(KVec a, KVec b) { return a.x * b.x + a.y * b.y; }

// v lies in the turn from a to b (less than half a turn): after a, not after b.
bool InLeftTurn(KVec v, KVec a, KVec b) { return Cross(a, v) > 0 && Cross(v, b) >= 0; }

// Counter-clockwise, without repeated or collinear vertices.
KPath Cleaned(const KPath& path)
{
    KPath p = path;
    ClipperLib::CleanPolygon(p, 0.5);
    if (p.size() >= 3 && !ClipperLib::Orientation(p))
        ClipperLib::ReversePath(p);
    return p;
}

KPaths Positive(const KPaths& cycles)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(cycles, ClipperLib::ptSubject, true);
    KPaths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
    return out;
}

size_t ReflexCorners(const KPath& path)
{
    const KPath p = Cleaned(path);
    size_t r = 0;
    for (size_t i = 0; i < p.size(); ++i)
        if (Cross(Edge(p, i), Edge(p, (i + 1) % p.size())) < 0)
            ++r;
    return r;
}

bool LeftOrOn(const KPoint& a, const KPoint& b, const KPoint& c)
{
    return Cross({Int(b.X - a.X), Int(b.Y - a.Y)}, {Int(c.X - b.X), Int(c.Y - b.Y)}) >= 0;
}

// p inside the counter-clockwise triangle abc or on its boundary.
bool InTriangle(const KPoint& p, const KPoint& a, const KPoint& b, const KPoint& c)
{
    auto side = [](const KPoint& u, const KPoint& v, const KPoint& w) {
        return Cross({Int(v.X - u.X), Int(v.Y - u.Y)}, {Int(w.X - u.X), Int(w.Y - u.Y)});
    };
    return side(a, b, p) >= 0 && side(b, c, p) >= 0 && side(c, a, p) >= 0;
}

} // namespace

std::vector<KPath> ConvexPieces(const KPath& polygon)
{
    const KPath p = Cleaned(polygon);
    const size_t n = p.size();
    if (n < 3)
        return {};
    if (IsConvex(p))
        return {p};

    // Ear clipping into triangles, walking on from each ear cut.
    std::vector<std::vector<int>> pieces;
    std::vector<int> ring(n);
    for (size_t i = 0; i < n; ++i)
        ring[i] = int(i);
    size_t i = 0, tried = 0;
    while (ring.size() > 3) {
        if (tried++ > ring.size())
            return {};   // no ear left: a polygon that is not simple
        i %= ring.size();
        const int a = ring[(i + ring.size() - 1) % ring.size()], b = ring[i], c = ring[(i + 1) % ring.size()];
        bool ear = Cross({Int(p[b].X - p[a].X), Int(p[b].Y - p[a].Y)}, {Int(p[c].X - p[b].X), Int(p[c].Y - p[b].Y)}) > 0;
        for (size_t k = 0; k < ring.size() && ear; ++k) {
            const int v = ring[k];
            if (v == a || v == b || v == c || p[v] == p[a] || p[v] == p[b] || p[v] == p[c])
                continue;
            ear = !InTriangle(p[size_t(v)], p[size_t(a)], p[size_t(b)], p[size_t(c)]);
        }
        if (!ear) {
            ++i;
            continue;
        }
        pieces.push_back({a, b, c});
        ring.erase(ring.begin() + long(i));
        i = i + ring.size() - 1;   // look at the corner before the cut again
        tried = 0;
    }
    pieces.push_back(ring);

    // Merge pieces across their shared edges while the union stays convex (Hertel-Mehlhorn).
    auto convexAt = [&p](const std::vector<int>& cycle, size_t i) {
        const size_t m = cycle.size();
        return LeftOrOn(p[size_t(cycle[(i + m - 1) % m])], p[size_t(cycle[i])], p[size_t(cycle[(i + 1) % m])]);
    };
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < pieces.size() && !merged; ++i) {
            for (size_t e = 0; e < pieces[i].size() && !merged; ++e) {
                const int u = pieces[i][e], v = pieces[i][(e + 1) % pieces[i].size()];
                for (size_t j = 0; j < pieces.size() && !merged; ++j) {
                    if (j == i)
                        continue;
                    const std::vector<int>& q = pieces[j];
                    const auto at = std::find(q.begin(), q.end(), v);
                    if (at == q.end() || q[size_t(at - q.begin() + 1) % q.size()] != u)
                        continue;
                    // pieces[i] from v round to u, then q from u round to just before v.
                    std::vector<int> cycle;
                    for (size_t k = 0; k < pieces[i].size(); ++k)
                        cycle.push_back(pieces[i][(e + 1 + k) % pieces[i].size()]);
                    const size_t qu = size_t(at - q.begin() + 1) % q.size();
                    for (size_t k = 1; k + 1 < q.size(); ++k)
                        cycle.push_back(q[(qu + k) % q.size()]);
                    bool convex = true;
                    for (size_t k = 0; k < cycle.size() && convex; ++k)
                        convex = convexAt(cycle, k);
                    if (!convex)
                        continue;
                    pieces[i] = cycle;
                    pieces.erase(pieces.begin() + long(j));
                    merged = true;
                }
            }
        }
    }

    std::vector<KPath> out;
    for (const std::vector<int>& cycle : pieces) {
        KPath piece;
        for (int v : cycle)
            piece.push_back(p[size_t(v)]);
        out.push_back(piece);
    }
    return out;
}

bool IsConvex(const KPath& path)
{
    const KPath p = Cleaned(path);
    if (p.size() < 3)
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (Cross(Edge(p, i), Edge(p, (i + 1) % p.size())) < 0)
            return false;
    return true;
}

KPaths ConvolveConvex(const KPath& polygon, const KPath& convex)
{
    const KPath a = Cleaned(polygon);
    const KPath p = Cleaned(convex);
    if (a.size() < 3 || p.size() < 3)
        return {};
    const size_t n = a.size(), m = p.size();

    // The vertex of the convex operand that leads along direction d: its incoming edge turns
    // no further than d, its outgoing edge further.
    const KVec d0 = Edge(a, 0);
    size_t j = 0;
    for (size_t k = 0; k < m; ++k) {
        const KVec in = Edge(p, (k + m - 1) % m), out = Edge(p, k);
        const Int c = Cross(in, d0);
        if ((c > 0 || (c == 0 && Dot(in, d0) > 0)) && Cross(d0, out) > 0) {
            j = k;
            break;
        }
    }

    // The convolution cycle: each edge of the polygon moved to the leading vertex, and at each
    // vertex of the polygon the convex operand's edges between the two directions, forwards
    // at a left turn and backwards at a right turn.
    KPath cycle;
    cycle.reserve(2 * (n + m));
    auto emit = [&cycle](const KPoint& u, const KPoint& v) { cycle.emplace_back(u.X + v.X, u.Y + v.Y); };
    emit(a[0], p[j]);
    for (size_t i = 0; i < n; ++i) {
        const KPoint& corner = a[(i + 1) % n];
        emit(corner, p[j]);
        const KVec d1 = Edge(a, i), d2 = Edge(a, (i + 1) % n);
        const Int turn = Cross(d1, d2);
        if (turn > 0 || (turn == 0 && Dot(d1, d2) < 0)) {
            for (size_t guard = 0; guard < m && InLeftTurn(Edge(p, j), d1, d2); ++guard) {
                j = (j + 1) % m;
                emit(corner, p[j]);
            }
        } else if (turn < 0) {
            for (size_t guard = 0; guard < m && InLeftTurn(Edge(p, (j + m - 1) % m), d2, d1); ++guard) {
                j = (j + m - 1) % m;
                emit(corner, p[j]);
            }
        }
    }
    return Positive({cycle});
}

KPaths SumExact(const KPath& a, const KPath& b)
{
    const KPath pa = Cleaned(a), pb = Cleaned(b);
    if (pa.size() < 3 || pb.size() < 3)
        return {};
    KPaths swept;
    ClipperLib::MinkowskiSum(pb, pa, swept, true);
    // The swept band leaves out the places where one shape lies wholly inside the other.
    KPath aShifted, bShifted;
    for (const KPoint& q : pa)
        aShifted.emplace_back(q.X + pb.front().X, q.Y + pb.front().Y);
    for (const KPoint& q : pb)
        bShifted.emplace_back(q.X + pa.front().X, q.Y + pa.front().Y);
    ClipperLib::Clipper clipper;
    clipper.AddPaths(swept, ClipperLib::ptSubject, true);
    clipper.AddPath(aShifted, ClipperLib::ptSubject, true);
    clipper.AddPath(bShifted, ClipperLib::ptSubject, true);
    KPaths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

KPaths SumForNesting(const KPath& a, const KPath& b)
{
    if (IsConvex(b))
        return ConvolveConvex(a, b);
    if (IsConvex(a))
        return ConvolveConvex(b, a);
    // Both concave: the one with fewer reflex corners in convex pieces, each convolved with the other.
    const size_t reflexA = ReflexCorners(a), reflexB = ReflexCorners(b);
    const KPath& small = reflexA <= reflexB ? a : b;
    const KPath& large = reflexA <= reflexB ? b : a;
    if (std::min(reflexA, reflexB) <= ExactReflexCorners) {
        const std::vector<KPath> pieces = ConvexPieces(small);
        if (!pieces.empty()) {
            KPaths all;
            for (const KPath& piece : pieces) {
                const KPaths part = ConvolveConvex(large, piece);
                all.insert(all.end(), part.begin(), part.end());
            }
            ClipperLib::Clipper clipper;
            clipper.AddPaths(all, ClipperLib::ptSubject, true);
            KPaths out;
            clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            return out;
        }
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(ConvolveConvex(a, ConvexHull(b)), ClipperLib::ptSubject, true);
    clipper.AddPaths(ConvolveConvex(b, ConvexHull(a)), ClipperLib::ptClip, true);
    KPaths out;
    clipper.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

} // namespace knest
