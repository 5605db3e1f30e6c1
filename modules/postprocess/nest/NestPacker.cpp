#include "NestPacker.h"
#include "NoFitPolygon.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace knest {

namespace {

using Clock = std::chrono::steady_clock;
using ClipperLib::cInt;

constexpr double kPackerPi = 3.14159265358979323846;
constexpr auto IdleInterval = std::chrono::milliseconds(50);
// Touching pieces may overlap by the rounding of turned coordinates; the grown shapes allow for it.
constexpr double TouchAllowance = 3;   // µm
// The best places of a piece that are checked against the pieces on the plate before it gives
// up on the plate (a place fails the check only where a no-fit region was rounded).
constexpr size_t CheckedPlaces = 16;
// How far the free space may be thinned out for the bound on the disks it holds (µm).
constexpr double ThinnedBy = 1000;

struct KBox {
    cInt minX = 0, minY = 0, maxX = 0, maxY = 0;
};

void Enclose(KBox& a, const KBox& b)
{
    a.minX = std::min(a.minX, b.minX);
    a.minY = std::min(a.minY, b.minY);
    a.maxX = std::max(a.maxX, b.maxX);
    a.maxY = std::max(a.maxY, b.maxY);
}

KBox BoxOf(const KPath& path)
{
    KBox b;
    if (path.empty())
        return b;
    b.minX = b.maxX = path[0].X;
    b.minY = b.maxY = path[0].Y;
    for (const KPoint& p : path)
        Enclose(b, {p.X, p.Y, p.X, p.Y});
    return b;
}

KBox Moved(const KBox& b, cInt x, cInt y)
{
    return {b.minX + x, b.minY + y, b.maxX + x, b.maxY + y};
}

bool Meet(const KBox& a, const KBox& b)
{
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// A part's grown shape in one of its turns.
struct KTurned {
    KPath shape;        // turned about the part's origin, counter-clockwise
    KPath mirrored;     // its points mirrored about the origin: the no-fit regions are sums with it
    KBox box;
    double cx = 0, cy = 0;   // the centroid
};

KPath Turned(const KPath& path, double degrees)
{
    KPath out;
    out.reserve(path.size());
    const double q = degrees / 90.0;
    if (q == std::floor(q)) {
        const int k = ((int(q) % 4) + 4) % 4;   // quarter turns exactly
        for (const KPoint& p : path) {
            switch (k) {
            case 0: out.emplace_back(p.X, p.Y); break;
            case 1: out.emplace_back(-p.Y, p.X); break;
            case 2: out.emplace_back(-p.X, -p.Y); break;
            default: out.emplace_back(p.Y, -p.X); break;
            }
        }
        return out;
    }
    const double c = std::cos(degrees * kPackerPi / 180.0), s = std::sin(degrees * kPackerPi / 180.0);
    for (const KPoint& p : path)
        out.emplace_back(cInt(std::llround(double(p.X) * c - double(p.Y) * s)),
                         cInt(std::llround(double(p.X) * s + double(p.Y) * c)));
    return out;
}

KTurned MakeTurned(const KPath& shape, double degrees)
{
    KTurned t;
    t.shape = Turned(shape, degrees);
    t.box = BoxOf(t.shape);
    t.mirrored.reserve(t.shape.size());
    double a = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < t.shape.size(); ++i) {
        const KPoint& p = t.shape[i];
        const KPoint& q = t.shape[(i + 1) % t.shape.size()];
        t.mirrored.emplace_back(-p.X, -p.Y);
        const double c = double(p.X) * double(q.Y) - double(q.X) * double(p.Y);
        a += c;
        sx += (double(p.X) + double(q.X)) * c;
        sy += (double(p.Y) + double(q.Y)) * c;
    }
    if (a != 0) {
        t.cx = sx / (3 * a);
        t.cy = sy / (3 * a);
    }
    return t;
}

// The placement rules: each scores a place of a piece (lower is better), in units of the plate's
// length along the nesting direction and its width across it, measured from the starting
// corner's sides. "Extent": the pile's extent along the direction, then the piece's far side
// across, then along (a plate fills across first and leaves one remnant at its far end).
// "Corner": the piece's far sides along and across alike. "Along": its far side along first.
// "Centre": its centroid near the corner, along first, alike, or along with a third of across.
enum class ERule { Extent, Corner, Along, CentreAlong, Centre, CentreThird };
constexpr ERule Rules[] = {ERule::Extent, ERule::Corner, ERule::Along, ERule::CentreAlong, ERule::Centre,
                           ERule::CentreThird};

struct KPlaced {
    int part = 0, turn = 0;
    cInt x = 0, y = 0;
};

// A plate being filled under one rule.
struct KPlate {
    int stock = 0;
    int number = 0;
    ERule rule = ERule::Extent;
    KBox bin;                       // the usable area
    bool left = true, bottom = true, alongWidth = false;
    std::vector<KPlaced> placed;
    bool hasPile = false;
    KBox pile;                      // the bounding box of the placed grown shapes
    double usable = 0, filled = 0;  // µm² of the usable area and of the grown shapes on it
    // The pieces of the usable area the grown shapes leave free, as their areas and bounding
    // boxes, made again after each placement when a piece asks: a piece larger than each of them
    // has no place, which is found out without its no-fit regions.
    struct KRoom {
        double area = 0;
        KBox box;
    };
    std::vector<KRoom> rooms;
    KPaths freeSpace;
    bool roomsKnown = false;
    // The radius of the largest disk the free space holds (an upper bound), once a piece found no
    // place: pieces that hold a larger disk are passed over until the next placement. -1: unknown.
    double widest = -1;

    double Along(cInt lo, cInt hi, bool far) const   // a box's side along the direction
    {
        const cInt binLo = alongWidth ? bin.minY : bin.minX, binHi = alongWidth ? bin.maxY : bin.maxX;
        const bool fromLow = alongWidth ? bottom : left;
        return fromLow ? double(far ? hi : lo) - double(binLo) : double(binHi) - double(far ? lo : hi);
    }
    double LengthAlong() const { return double(alongWidth ? bin.maxY - bin.minY : bin.maxX - bin.minX); }
    double LengthAcross() const { return double(alongWidth ? bin.maxX - bin.minX : bin.maxY - bin.minY); }
    double AlongOf(const KBox& b, bool far) const
    {
        return alongWidth ? Along(b.minY, b.maxY, far) : Along(b.minX, b.maxX, far);
    }
    double AcrossOf(const KBox& b, bool far) const
    {
        if (alongWidth)
            return left ? double(far ? b.maxX : b.minX) - double(bin.minX) : double(bin.maxX) - double(far ? b.minX : b.maxX);
        return bottom ? double(far ? b.maxY : b.minY) - double(bin.minY) : double(bin.maxY) - double(far ? b.minY : b.maxY);
    }
    // A point's distance from the corner's sides along and across.
    double PointAlong(double x, double y) const
    {
        if (alongWidth)
            return bottom ? y - double(bin.minY) : double(bin.maxY) - y;
        return left ? x - double(bin.minX) : double(bin.maxX) - x;
    }
    double PointAcross(double x, double y) const
    {
        if (alongWidth)
            return left ? x - double(bin.minX) : double(bin.maxX) - x;
        return bottom ? y - double(bin.minY) : double(bin.maxY) - y;
    }

    double Score(const KTurned& t, cInt x, cInt y) const
    {
        const KBox b = Moved(t.box, x, y);
        const double l = LengthAlong(), w = LengthAcross();
        switch (rule) {
        case ERule::Extent: {
            KBox full = b;
            if (hasPile)
                Enclose(full, pile);
            return AlongOf(full, true) / l + 0.1 * AcrossOf(b, true) / w + 0.01 * AlongOf(b, true) / l;
        }
        case ERule::Corner:
            return AlongOf(b, true) / l + AcrossOf(b, true) / w;
        case ERule::Along:
            return AlongOf(b, true) / l + 0.5 * AcrossOf(b, true) / w;
        default:
            break;
        }
        const double cx = t.cx + double(x), cy = t.cy + double(y);
        const double along = PointAlong(cx, cy) / l, across = PointAcross(cx, cy) / w;
        switch (rule) {
        case ERule::CentreAlong: return along + 0.1 * across;
        case ERule::Centre: return along + across;
        default: return along + 0.3 * across;
        }
    }
};

struct KNoFit {
    KPaths regions;   // where the moving piece's origin may not go, around a piece at the origin
    KBox box;
};

} // namespace

struct CNestPacker::KImpl {
    const std::vector<KPackPart>& parts;
    const std::vector<KPackStock>& stock;
    KHooks hooks;
    std::vector<std::vector<KTurned>> turned;      // [part][turn]
    std::vector<std::vector<int>> distinct;        // per part, the turns that are no shift of an earlier one
    std::vector<double> area;                      // per part, µm² of the grown shape
    std::vector<double> inscribed;                 // per part, a disk its grown shape surely holds (radius)
    double maxInscribed = 0;                       // the largest of them
    std::vector<std::vector<int>> firstTurn;       // [part][stock]: turn on an empty plate, -1: none fits
    std::unordered_map<std::uint64_t, KNoFit> noFits;
    KPaths m_blocked;                              // Candidates' buffers
    Clock::time_point lastIdle;

    KImpl(const std::vector<KPackPart>& p, const std::vector<KPackStock>& s, KHooks h)
        : parts(p), stock(s), hooks(std::move(h))
    {
        for (const KPackPart& part : parts) {
            std::vector<KTurned> turns;
            const std::vector<double> degrees = part.turns.empty() ? std::vector<double>{0.0} : part.turns;
            for (double t : degrees)
                turns.push_back(MakeTurned(part.shape, t));
            // A symmetric part looks the same in some of its turns (a rectangle after half a
            // turn): those places are found once.
            std::vector<int> kept;
            std::vector<std::vector<KPoint>> seen;
            for (size_t t = 0; t < turns.size(); ++t) {
                std::vector<KPoint> points;
                for (const KPoint& pt : turns[t].shape)
                    points.emplace_back(pt.X - turns[t].box.minX, pt.Y - turns[t].box.minY);
                std::sort(points.begin(), points.end(), [](const KPoint& a, const KPoint& b) {
                    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
                });
                if (std::find(seen.begin(), seen.end(), points) == seen.end()) {
                    kept.push_back(int(t));
                    seen.push_back(std::move(points));
                }
            }
            distinct.push_back(kept);
            turned.push_back(std::move(turns));
            area.push_back(std::fabs(ClipperLib::Area(part.shape)));
            KPath ccw = part.shape;
            if (ccw.size() >= 3 && !ClipperLib::Orientation(ccw))
                ClipperLib::ReversePath(ccw);
            inscribed.push_back(ccw.size() >= 3 ? LargestDisk({ccw}, true, 20) : 0);
            maxInscribed = std::max(maxInscribed, inscribed.back());
        }
        for (size_t part = 0; part < parts.size(); ++part) {
            std::vector<int> turns;
            for (const KPackStock& st : stock)
                turns.push_back(FirstTurn(int(part), st));
            firstTurn.push_back(turns);
        }
    }

    static KBox UsableBox(const KPackStock& s)
    {
        return {ToMicrons(s.left), ToMicrons(s.bottom), ToMicrons(s.usableLength), ToMicrons(s.usableWidth)};
    }

    // The turn that fits an empty plate with the smallest extent along the nesting direction.
    int FirstTurn(int part, const KPackStock& s) const
    {
        const KBox bin = UsableBox(s);
        if (bin.maxX <= bin.minX || bin.maxY <= bin.minY || parts[size_t(part)].shape.size() < 3)
            return -1;
        int best = -1;
        double bestExtent = 0;
        for (size_t k = 0; k < turned[size_t(part)].size(); ++k) {
            const KBox& b = turned[size_t(part)][k].box;
            if (b.maxX - b.minX > bin.maxX - bin.minX || b.maxY - b.minY > bin.maxY - bin.minY)
                continue;
            const double extent = s.alongWidth ? double(b.maxY - b.minY) : double(b.maxX - b.minX);
            if (best < 0 || extent < bestExtent) {
                best = int(k);
                bestExtent = extent;
            }
        }
        return best;
    }

    KPlate EmptyPlate(int s, ERule rule) const
    {
        KPlate plate;
        const KPackStock& st = stock[size_t(s)];
        plate.stock = s;
        plate.rule = rule;
        plate.bin = UsableBox(st);
        plate.left = st.corner == 1 || st.corner == 2 || st.corner < 1 || st.corner > 4;
        plate.bottom = st.corner == 1 || st.corner == 4 || st.corner < 1 || st.corner > 4;
        plate.alongWidth = st.alongWidth;
        plate.usable = double(plate.bin.maxX - plate.bin.minX) * double(plate.bin.maxY - plate.bin.minY);
        return plate;
    }

    void Add(KPlate& plate, const KPlaced& piece) const
    {
        plate.roomsKnown = false;
        plate.widest = -1;
        plate.placed.push_back(piece);
        plate.filled += area[size_t(piece.part)];
        const KBox b = Moved(turned[size_t(piece.part)][size_t(piece.turn)].box, piece.x, piece.y);
        if (!plate.hasPile)
            plate.pile = b;
        else
            Enclose(plate.pile, b);
        plate.hasPile = true;
    }

    KPackedPlate Snapshot(const KPlate& plate) const
    {
        KPackedPlate out;
        out.stock = plate.stock;
        out.number = plate.number;
        for (const KPlaced& q : plate.placed) {
            KPlacement placement;
            placement.part = q.part;
            placement.x = q.x;
            placement.y = q.y;
            const std::vector<double>& turns = parts[size_t(q.part)].turns;
            placement.turn = turns.empty() ? 0.0 : turns[size_t(q.turn)];
            out.placements.push_back(placement);
        }
        return out;
    }

    // Idle progress at least every 50 ms while a placement attempt runs.
    void Tick()
    {
        if (Clock::now() - lastIdle >= IdleInterval)
            Idle();
    }

    void Idle()
    {
        lastIdle = Clock::now();
        if (hooks.progress)
            hooks.progress(0, nullptr);
    }

    // Called before every placement attempt: false when nesting is to stop.
    bool Poll()
    {
        Idle();
        if (hooks.progress)
            hooks.progress(19, nullptr);
        return !(hooks.stop && hooks.stop());
    }

    // Where part p in turn tp may not go around part q in turn tq at the origin; kept for the run.
    const KNoFit& NoFit(int q, int tq, int p, int tp)
    {
        const std::uint64_t key = (std::uint64_t(q) << 38) | (std::uint64_t(tq) << 32) | (std::uint64_t(p) << 6) |
                                  std::uint64_t(tp);
        auto it = noFits.find(key);
        if (it != noFits.end())
            return it->second;
        Tick();
        KNoFit n;
        n.regions = SumForNesting(turned[size_t(q)][size_t(tq)].shape, turned[size_t(p)][size_t(tp)].mirrored);
        bool first = true;
        for (const KPath& region : n.regions) {
            const KBox b = BoxOf(region);
            if (first)
                n.box = b;
            else
                Enclose(n.box, b);
            first = false;
        }
        return noFits.emplace(key, std::move(n)).first->second;
    }

    struct KCandidate {
        double score = 0;
        int turn = 0;
        cInt x = 0, y = 0;
    };

    // The places of a piece on the plate, best first: every corner of the places left to its
    // origin (inside the usable area, outside the no-fit regions of the pieces placed), in each turn.
    std::vector<KCandidate> Candidates(const KPlate& plate, int part, const std::vector<int>& turns)
    {
        std::vector<KCandidate> out;
        for (int t : turns) {
            const KTurned& tp = turned[size_t(part)][size_t(t)];
            const KBox fit{plate.bin.minX - tp.box.minX, plate.bin.minY - tp.box.minY, plate.bin.maxX - tp.box.maxX,
                           plate.bin.maxY - tp.box.maxY};
            if (fit.minX > fit.maxX || fit.minY > fit.maxY)
                continue;
            // A slightly larger box, so that no-fit regions touching the fit rectangle count.
            const KBox reach{fit.minX - 1, fit.minY - 1, fit.maxX + 1, fit.maxY + 1};
            // The no-fit regions in place, in buffers kept from call to call.
            size_t blocked = 0;
            for (const KPlaced& q : plate.placed) {
                const KNoFit& n = NoFit(q.part, q.turn, part, t);
                if (!Meet(Moved(n.box, q.x, q.y), reach))
                    continue;
                for (const KPath& region : n.regions) {
                    if (blocked == m_blocked.size())
                        m_blocked.emplace_back();
                    KPath& moved = m_blocked[blocked++];
                    moved.resize(region.size());
                    for (size_t i = 0; i < region.size(); ++i)
                        moved[i] = KPoint(region[i].X + q.x, region[i].Y + q.y);
                }
            }
            const KPath rectangle{{fit.minX, fit.minY}, {fit.maxX, fit.minY}, {fit.maxX, fit.maxY}, {fit.minX, fit.maxY}};
            KPaths free;
            if (blocked == 0) {
                free.push_back(rectangle);
            } else {
                ClipperLib::Clipper clipper;
                clipper.AddPath(rectangle, ClipperLib::ptSubject, true);
                for (size_t i = 0; i < blocked; ++i)
                    clipper.AddPath(m_blocked[i], ClipperLib::ptClip, true);
                clipper.Execute(ClipperLib::ctDifference, free, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            }
            for (const KPath& region : free)
                for (const KPoint& v : region)
                    out.push_back({plate.Score(tp, v.X, v.Y), t, v.X, v.Y});
        }
        // Only the best few are ever checked.
        const auto better = [](const KCandidate& a, const KCandidate& b) {
            if (a.score != b.score)
                return a.score < b.score;
            if (a.turn != b.turn)
                return a.turn < b.turn;
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        };
        const size_t keep = std::min(out.size(), CheckedPlaces);
        std::partial_sort(out.begin(), out.begin() + std::ptrdiff_t(keep), out.end(), better);
        out.resize(keep);
        return out;
    }

    KPath Placed(int part, int turn, cInt x, cInt y) const
    {
        KPath path = turned[size_t(part)][size_t(turn)].shape;
        for (KPoint& pt : path) {
            pt.X += x;
            pt.Y += y;
        }
        return path;
    }

    // Whether the piece would overlap one on the plate: the last check of a place, so that no
    // flaw of a no-fit region ever reaches a plate.
    bool Overlaps(const KPlate& plate, int part, int turn, cInt x, cInt y) const
    {
        const KBox box = Moved(turned[size_t(part)][size_t(turn)].box, x, y);
        ClipperLib::ClipperOffset shrink;
        shrink.AddPath(Placed(part, turn, x, y), ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        KPaths core;
        shrink.Execute(core, -TouchAllowance);
        for (const KPlaced& q : plate.placed) {
            if (!Meet(box, Moved(turned[size_t(q.part)][size_t(q.turn)].box, q.x, q.y)))
                continue;
            ClipperLib::Clipper clipper;
            clipper.AddPaths(core, ClipperLib::ptSubject, true);
            clipper.AddPath(Placed(q.part, q.turn, q.x, q.y), ClipperLib::ptClip, true);
            KPaths overlap;
            clipper.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            if (!overlap.empty())
                return true;
        }
        return false;
    }

    // The radius of the largest disk inside the region, found to within `tolerance` µm, and no
    // larger than `limit` (0: no limit): a lower bound (the disk surely fits) or an upper bound
    // (no larger one fits; at the limit, a disk of the limit fits).
    static double LargestDisk(const KPaths& region, bool lower, double tolerance, double limit = 0)
    {
        KBox box;
        bool first = true;
        for (const KPath& p : region) {
            const KBox b = BoxOf(p);
            if (first)
                box = b;
            else
                Enclose(box, b);
            first = false;
        }
        if (first)
            return 0;
        const auto holds = [&region](double r) {
            ClipperLib::ClipperOffset offset;
            offset.AddPaths(region, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
            KPaths inner;
            offset.Execute(inner, -r);
            return !inner.empty();
        };
        double fits = 0, fails = double(std::min(box.maxX - box.minX, box.maxY - box.minY)) / 2 + 1;
        if (limit > 0 && limit < fails) {
            if (holds(limit))
                return lower ? limit : std::numeric_limits<double>::infinity();
            fails = limit;
        }
        while (fails - fits > tolerance) {
            const double r = (fits + fails) / 2;
            (holds(r) ? fits : fails) = r;
        }
        return lower ? std::max(0.0, fits - 10) : fails + 10;
    }

    static void AddRooms(const ClipperLib::PolyNode* node, std::vector<KPlate::KRoom>& rooms)
    {
        for (const ClipperLib::PolyNode* outer : node->Childs) {
            KPlate::KRoom room;
            room.area = std::fabs(ClipperLib::Area(outer->Contour));
            room.box = BoxOf(outer->Contour);
            for (const ClipperLib::PolyNode* hole : outer->Childs) {
                room.area -= std::fabs(ClipperLib::Area(hole->Contour));
                AddRooms(hole, rooms);   // islands inside the holes
            }
            rooms.push_back(room);
        }
    }

    // Whether the free pieces of the plate leave room for the part by area and extent.
    bool MayFit(KPlate& plate, int part)
    {
        if (plate.placed.empty())
            return true;
        if (!plate.roomsKnown) {
            ClipperLib::Clipper clipper;
            const KBox& b = plate.bin;
            clipper.AddPath(KPath{{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}},
                            ClipperLib::ptSubject, true);
            for (const KPlaced& q : plate.placed)
                clipper.AddPath(Placed(q.part, q.turn, q.x, q.y), ClipperLib::ptClip, true);
            ClipperLib::PolyTree tree;
            clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            plate.rooms.clear();
            AddRooms(&tree, plate.rooms);
            ClipperLib::PolyTreeToPaths(tree, plate.freeSpace);
            plate.roomsKnown = true;
        }
        if (plate.widest >= 0 && inscribed[size_t(part)] > plate.widest)
            return false;
        // Turned coordinates are rounded: a part may cover a few square micrometres more.
        const double need = area[size_t(part)] - 1e-6 * area[size_t(part)] - 100;
        for (const KPlate::KRoom& room : plate.rooms) {
            if (room.area < need)
                continue;
            const cInt w = room.box.maxX - room.box.minX, h = room.box.maxY - room.box.minY;
            for (int t : distinct[size_t(part)]) {
                const KBox& pb = turned[size_t(part)][size_t(t)].box;
                if (pb.maxX - pb.minX <= w + 2 && pb.maxY - pb.minY <= h + 2)
                    return true;
            }
        }
        return false;
    }

    // Puts the piece at its best free place on the plate; false when none is left. On an empty
    // plate it goes into the starting corner in its first turn.
    bool Place(KPlate& plate, int part)
    {
        const int first = firstTurn[size_t(part)][size_t(plate.stock)];
        if (first < 0 || !MayFit(plate, part))
            return false;
        const std::vector<KCandidate> candidates =
            Candidates(plate, part, plate.placed.empty() ? std::vector<int>{first} : distinct[size_t(part)]);
        // Only whether the pieces' disks still fit matters: the search stops at the largest of
        // them, and a millimetre is close enough, so it runs on the free space with the corners of
        // its curves thinned out to a millimetre (the bound grows by as much).
        if (candidates.empty() && plate.widest < 0 && plate.roomsKnown) {
            KPaths thinned;
            ClipperLib::CleanPolygons(plate.freeSpace, thinned, double(ThinnedBy));
            plate.widest = LargestDisk(thinned, false, 1000, maxInscribed) + ThinnedBy;
        }
        for (size_t i = 0; i < candidates.size(); ++i) {
            const KCandidate& c = candidates[i];
            if (Overlaps(plate, part, c.turn, c.x, c.y))
                continue;
            Add(plate, {part, c.turn, c.x, c.y});
            return true;
        }
        return false;
    }

    // The pieces, in order, onto the plate where they fit; the others go to rest. False when
    // the stop came (the rest then holds every piece not placed).
    bool Fill(KPlate& plate, const std::vector<int>& pieces, std::vector<int>& rest)
    {
        rest.clear();
        // A plate only fills up: a part that found no room finds none later in the same fill.
        std::vector<bool> failed(parts.size(), false);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const int part = pieces[i];
            if (failed[size_t(part)] || int(plate.placed.size()) >= MaxPlacements ||
                plate.filled + area[size_t(part)] > plate.usable || firstTurn[size_t(part)][size_t(plate.stock)] < 0) {
                rest.push_back(part);
                continue;
            }
            if (!Poll()) {
                rest.insert(rest.end(), pieces.begin() + std::ptrdiff_t(i), pieces.end());
                return false;
            }
            if (!Place(plate, part)) {
                failed[size_t(part)] = true;
                rest.push_back(part);
            }
        }
        return true;
    }

    // Plate after plate from the stock (at most amounts[s] of size s and maxPlates in all, 0:
    // any number), each filled under every rule and kept as the rule that filled it most.
    // With report, each plate goes to the progress hook as it is done.
    KPackResult FillPlates(const std::vector<int>& order, const std::vector<int>& amounts, size_t maxPlates, bool report)
    {
        KPackResult result;
        result.nested.assign(parts.size(), 0);
        std::vector<int> remaining = order;
        std::vector<int> used(stock.size(), 0);
        lastIdle = Clock::now();
        while (!remaining.empty() && (maxPlates == 0 || result.plates.size() < maxPlates)) {
            // A new plate from the first stock size with plates left on which the next piece fits.
            int s = -1;
            for (size_t i = 0; i < remaining.size() && s < 0; ++i)
                for (size_t k = 0; k < stock.size() && s < 0; ++k)
                    if (used[k] < amounts[k] && firstTurn[size_t(remaining[i])][k] >= 0)
                        s = int(k);
            if (s < 0)
                break;
            KPlate best;
            std::vector<int> bestRest;
            bool have = false;
            // When all the pieces left might fit on this plate, other orders are tried as well:
            // the pieces that found no room first, and the pieces by their longer and shorter
            // side, until one order and rule places them all.
            std::vector<std::vector<int>> orders = {remaining};
            for (size_t o = 0; o < orders.size() && !result.stopped; ++o) {
                for (ERule rule : Rules) {
                    KPlate plate = EmptyPlate(s, rule);
                    std::vector<int> rest;
                    const bool finished = Fill(plate, orders[o], rest);
                    if (!have || plate.filled > best.filled) {
                        best = std::move(plate);
                        bestRest = std::move(rest);
                        have = true;
                    }
                    if (!finished) {
                        result.stopped = true;
                        break;
                    }
                    if (bestRest.empty())
                        break;
                }
                if (o == 0 && !bestRest.empty() && !result.stopped && AreaOf(remaining) <= best.usable)
                    AddTailOrders(remaining, bestRest, orders);
                if (bestRest.empty())
                    break;
            }
            if (best.placed.empty())
                break;
            ++used[size_t(s)];
            best.number = int(result.plates.size()) + 1;
            for (const KPlaced& q : best.placed)
                ++result.nested[size_t(q.part)];
            result.plates.push_back(Snapshot(best));
            if (report && hooks.progress)
                hooks.progress(1, &result.plates.back());
            remaining = std::move(bestRest);
            if (result.stopped)
                break;
        }
        return result;
    }

    double AreaOf(const std::vector<int>& pieces) const
    {
        double a = 0;
        for (int p : pieces)
            a += area[size_t(p)];
        return a;
    }

    // Other orders of the pieces left for the last plate.
    void AddTailOrders(const std::vector<int>& remaining, const std::vector<int>& unplaced,
                       std::vector<std::vector<int>>& orders) const
    {
        // The pieces that found no room first, then the others as before.
        std::vector<int> first = unplaced;
        std::vector<int> others;
        std::vector<int> pool = unplaced;
        for (int p : remaining) {
            auto it = std::find(pool.begin(), pool.end(), p);
            if (it != pool.end()) {
                pool.erase(it);
                continue;
            }
            others.push_back(p);
        }
        first.insert(first.end(), others.begin(), others.end());
        orders.push_back(first);
        // By the longer side of the bounding box, then by the shorter one.
        for (bool longer : {true, false}) {
            std::vector<int> o = remaining;
            auto side = [&](int p) {
                const KBox& b = turned[size_t(p)][0].box;
                const cInt w = b.maxX - b.minX, h = b.maxY - b.minY;
                return longer ? std::max(w, h) : std::min(w, h);
            };
            std::stable_sort(o.begin(), o.end(), [&](int a, int b) {
                if (parts[size_t(a)].priority != parts[size_t(b)].priority)
                    return parts[size_t(a)].priority > parts[size_t(b)].priority;
                return side(a) > side(b);
            });
            orders.push_back(o);
        }
    }

};

CNestPacker::CNestPacker(const std::vector<KPackPart>& parts, const std::vector<KPackStock>& stock, KHooks hooks)
    : m_pImpl(std::make_unique<KImpl>(parts, stock, std::move(hooks)))
{
}

CNestPacker::~CNestPacker() = default;

bool CNestPacker::Fits(int part, int stock) const { return m_pImpl->firstTurn[size_t(part)][size_t(stock)] >= 0; }

KPackResult CNestPacker::Run(const std::vector<int>& order)
{
    KImpl& d = *m_pImpl;
    std::vector<int> amounts;
    for (const KPackStock& s : d.stock)
        amounts.push_back(s.amount);
    return d.FillPlates(order, amounts, 0, true);
}

} // namespace knest
