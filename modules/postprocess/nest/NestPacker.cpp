#include "NestPacker.h"
#include "Libnest2d.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace knest {

namespace {

using libnest2d::Box;
using libnest2d::Item;
using libnest2d::PolygonImpl;
using Placer = libnest2d::NfpPlacer;
using PlacerConfig = Placer::Config;
using Alignment = PlacerConfig::Alignment;
using Clock = std::chrono::steady_clock;

constexpr double Pi = 3.14159265358979323846;
constexpr auto IdleInterval = std::chrono::milliseconds(50);
// How thoroughly the placer searches each no-fit polygon (libnest2d's 0 to 1 slider).
constexpr float PlacerAccuracy = 0.65f;
// Touching pieces may overlap by the rounding of turned coordinates; the grown shapes allow for it.
constexpr double TouchAllowance = 3;   // µm

bool BoxesMeet(const Box& a, const Box& b)
{
    return a.minCorner().X < b.maxCorner().X && b.minCorner().X < a.maxCorner().X &&
           a.minCorner().Y < b.maxCorner().Y && b.minCorner().Y < a.maxCorner().Y;
}

// Whether the piece just placed overlaps one placed before: a last check on what the placer
// found, so that no flaw of a no-fit polygon ever reaches a plate.
bool Overlaps(const Item& piece, const std::vector<int>& placed, const std::vector<Item>& items)
{
    ClipperLib::ClipperOffset shrink;
    shrink.AddPath(piece.transformedShape().Contour, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths core;
    shrink.Execute(core, -TouchAllowance);
    const Box box = piece.boundingBox();
    for (int index : placed) {
        const Item& other = items[size_t(index)];
        if (&other == &piece || !BoxesMeet(box, other.boundingBox()))
            continue;
        ClipperLib::Clipper clipper;
        clipper.AddPaths(core, ClipperLib::ptSubject, true);
        clipper.AddPath(other.transformedShape().Contour, ClipperLib::ptClip, true);
        ClipperLib::Paths overlap;
        clipper.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        if (!overlap.empty())
            return true;
    }
    return false;
}

// libnest2d wants clockwise, closed contours.
PolygonImpl PlacerPolygon(const KPath& ccw)
{
    PolygonImpl p;
    p.Contour.assign(ccw.rbegin(), ccw.rend());
    if (!p.Contour.empty())
        p.Contour.push_back(p.Contour.front());
    return p;
}

Alignment CornerAlignment(int corner)
{
    switch (corner) {
    case 2: return Alignment::TOP_LEFT;
    case 3: return Alignment::TOP_RIGHT;
    case 4: return Alignment::BOTTOM_RIGHT;
    default: return Alignment::BOTTOM_LEFT;
    }
}

// The placer's objective on one plate: keep the nested extent along the nesting direction,
// measured from the starting corner, smallest; then keep each piece near the corner's side
// across the direction, then along it. A place outside the usable area scores worse than any
// place inside.
struct KObjective {
    Box bin;
    bool left = true, bottom = true, alongWidth = false;
    bool hasPile = false;
    Box pile;

    double Along(const Box& b, bool far) const
    {
        if (alongWidth)
            return bottom ? double(far ? b.maxCorner().Y : b.minCorner().Y) - bin.minCorner().Y
                          : double(bin.maxCorner().Y) - (far ? b.minCorner().Y : b.maxCorner().Y);
        return left ? double(far ? b.maxCorner().X : b.minCorner().X) - bin.minCorner().X
                    : double(bin.maxCorner().X) - (far ? b.minCorner().X : b.maxCorner().X);
    }
    double Across(const Box& b) const
    {
        if (alongWidth)
            return left ? double(b.maxCorner().X) - bin.minCorner().X : double(bin.maxCorner().X) - b.minCorner().X;
        return bottom ? double(b.maxCorner().Y) - bin.minCorner().Y : double(bin.maxCorner().Y) - b.minCorner().Y;
    }
    double Score(const Box& item) const
    {
        const double lengthAlong = alongWidth ? double(bin.height()) : double(bin.width());
        const double lengthAcross = alongWidth ? double(bin.width()) : double(bin.height());
        double outside = 0;
        outside += std::max<double>(0, bin.minCorner().X - item.minCorner().X);
        outside += std::max<double>(0, item.maxCorner().X - bin.maxCorner().X);
        outside += std::max<double>(0, bin.minCorner().Y - item.minCorner().Y);
        outside += std::max<double>(0, item.maxCorner().Y - bin.maxCorner().Y);
        if (outside > 0)
            return 2.0 + outside / (lengthAlong + lengthAcross);
        Box full = item;
        if (hasPile) {
            full.minCorner().X = std::min(item.minCorner().X, pile.minCorner().X);
            full.minCorner().Y = std::min(item.minCorner().Y, pile.minCorner().Y);
            full.maxCorner().X = std::max(item.maxCorner().X, pile.maxCorner().X);
            full.maxCorner().Y = std::max(item.maxCorner().Y, pile.maxCorner().Y);
        }
        return Along(full, true) / lengthAlong + 0.1 * Across(item) / lengthAcross +
               0.01 * Along(item, true) / lengthAlong;
    }
};

struct KOpenPlate {
    int stock = 0;
    int number = 0;
    std::unique_ptr<KObjective> objective;   // the placer's callbacks hold its address
    PlacerConfig config;
    std::unique_ptr<Placer> placer;
    std::vector<int> pieces;                 // indexes into the trial's items
    double usable = 0, filled = 0;           // µm² of the usable area and of the grown shapes
    bool closed = false;
};

} // namespace

struct CNestPacker::KImpl {
    const std::vector<KPackPart>& parts;
    const std::vector<KPackStock>& stock;
    KHooks hooks;
    std::vector<PolygonImpl> shapes;               // per part, as the placer takes it
    std::vector<std::vector<double>> radians;      // per part, its turns
    std::vector<double> shapeArea;                 // per part, µm² of the grown shape
    std::vector<std::vector<int>> firstTurn;       // [part][stock]: turn on an empty plate, -1: none fits
    Clock::time_point lastIdle;

    KImpl(const std::vector<KPackPart>& p, const std::vector<KPackStock>& s, KHooks h)
        : parts(p), stock(s), hooks(std::move(h))
    {
        for (const KPackPart& part : parts) {
            shapes.push_back(PlacerPolygon(part.shape));
            std::vector<double> r;
            for (double t : part.turns)
                r.push_back(t * Pi / 180.0);
            if (r.empty())
                r.push_back(0);
            radians.push_back(r);
            shapeArea.push_back(std::fabs(ClipperLib::Area(part.shape)));
        }
        for (size_t p = 0; p < parts.size(); ++p) {
            std::vector<int> turns;
            for (const KPackStock& s : stock)
                turns.push_back(FirstTurn(int(p), s));
            firstTurn.push_back(turns);
        }
    }

    static Box UsableBox(const KPackStock& s)
    {
        return Box({ToMicrons(s.left), ToMicrons(s.bottom)}, {ToMicrons(s.usableLength), ToMicrons(s.usableWidth)});
    }

    // The turn that fits an empty plate with the smallest extent along the nesting direction.
    int FirstTurn(int part, const KPackStock& s) const
    {
        const Box bin = UsableBox(s);
        if (bin.width() <= 0 || bin.height() <= 0 || shapes[part].Contour.size() < 4)
            return -1;
        int best = -1;
        double bestExtent = 0;
        for (size_t k = 0; k < radians[part].size(); ++k) {
            Item item(shapes[part]);
            item.rotation(radians[part][k]);
            const Box bb = item.boundingBox();
            if (bb.width() > bin.width() || bb.height() > bin.height())
                continue;
            const double extent = s.alongWidth ? double(bb.height()) : double(bb.width());
            if (best < 0 || extent < bestExtent) {
                best = int(k);
                bestExtent = extent;
            }
        }
        return best;
    }

    // Idle progress at least every 50 ms while a placement attempt runs.
    static void Tick(void* self)
    {
        KImpl& d = *static_cast<KImpl*>(self);
        if (Clock::now() - d.lastIdle >= IdleInterval)
            d.Idle();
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

    std::unique_ptr<KOpenPlate> OpenPlate(int s)
    {
        auto plate = std::make_unique<KOpenPlate>();
        plate->stock = s;
        const KPackStock& st = stock[s];
        plate->objective = std::make_unique<KObjective>();
        KObjective* objective = plate->objective.get();
        objective->bin = UsableBox(st);
        objective->left = st.corner == 1 || st.corner == 2 || st.corner < 1 || st.corner > 4;
        objective->bottom = st.corner == 1 || st.corner == 4 || st.corner < 1 || st.corner > 4;
        objective->alongWidth = st.alongWidth;
        plate->usable = double(objective->bin.width()) * double(objective->bin.height());

        PlacerConfig& config = plate->config;
        config.alignment = Alignment::DONT_ALIGN;   // places are final; the objective keeps them inside
        config.starting_point = CornerAlignment(st.corner);
        config.parallel = false;
        config.accuracy = PlacerAccuracy;
        config.before_packing = [objective](const libnest2d::nfp::Shapes<PolygonImpl>&,
                                            const libnest2d::_ItemGroup<PolygonImpl>& placed,
                                            const libnest2d::_ItemGroup<PolygonImpl>&) {
            objective->hasPile = false;
            for (const Item& item : placed) {
                const Box b = item.boundingBox();
                if (!objective->hasPile) {
                    objective->pile = b;
                    objective->hasPile = true;
                    continue;
                }
                objective->pile.minCorner().X = std::min(objective->pile.minCorner().X, b.minCorner().X);
                objective->pile.minCorner().Y = std::min(objective->pile.minCorner().Y, b.minCorner().Y);
                objective->pile.maxCorner().X = std::max(objective->pile.maxCorner().X, b.maxCorner().X);
                objective->pile.maxCorner().Y = std::max(objective->pile.maxCorner().Y, b.maxCorner().Y);
            }
        };
        config.object_function = [objective](const Item& item) {
            PlacerTick();
            return objective->Score(item.boundingBox());
        };
        plate->placer = std::make_unique<Placer>(objective->bin);
        plate->placer->configure(config);
        return plate;
    }

    KPackedPlate Snapshot(const KOpenPlate& plate, const std::vector<Item>& items, const std::vector<int>& order) const
    {
        KPackedPlate out;
        out.stock = plate.stock;
        out.number = plate.number;
        for (int index : plate.pieces) {
            const Item& item = items[size_t(index)];
            const int part = order[size_t(index)];
            KPlacement placement;
            placement.part = part;
            placement.x = item.translation().X;
            placement.y = item.translation().Y;
            const double r = item.rotation();
            size_t k = 0;
            for (size_t i = 1; i < radians[part].size(); ++i)
                if (std::fabs(radians[part][i] - r) < std::fabs(radians[part][k] - r))
                    k = i;
            placement.turn = parts[part].turns.empty() ? 0.0 : parts[part].turns[k];
            out.placements.push_back(placement);
        }
        return out;
    }
};

CNestPacker::CNestPacker(const std::vector<KPackPart>& parts, const std::vector<KPackStock>& stock, KHooks hooks)
    : m_pImpl(std::make_unique<KImpl>(parts, stock, std::move(hooks)))
{
}

CNestPacker::~CNestPacker() = default;

bool CNestPacker::Fits(int part, int stock) const { return m_pImpl->firstTurn[part][stock] >= 0; }

KPackResult CNestPacker::Run(const std::vector<int>& order)
{
    KImpl& d = *m_pImpl;
    KPackResult result;
    result.nested.assign(d.parts.size(), 0);

    std::vector<Item> items;
    items.reserve(order.size());   // the placers hold references: no reallocation
    for (int part : order) {
        items.emplace_back(d.shapes[part]);
        items.back().priority(d.parts[part].priority);
    }
    // The smallest grown area among the pieces from index i on: a plate with less room is full.
    std::vector<double> smallestLeft(order.size() + 1, std::numeric_limits<double>::infinity());
    for (size_t i = order.size(); i-- > 0;)
        smallestLeft[i] = std::min(smallestLeft[i + 1], d.shapeArea[order[i]]);

    std::vector<int> used(d.stock.size(), 0);
    std::vector<std::unique_ptr<KOpenPlate>> plates;
    auto close = [&](KOpenPlate& plate) {
        if (plate.closed)
            return;
        plate.closed = true;
        if (d.hooks.progress) {
            const KPackedPlate snapshot = d.Snapshot(plate, items, order);
            d.hooks.progress(1, &snapshot);
        }
    };
    auto reset = [](Item& item) {
        item.translation({0, 0});
        item.rotation(0.0);
    };

    d.lastIdle = Clock::now();
    struct KTickScope {
        KPlacerTick saved = g_PlacerTick;
        explicit KTickScope(KImpl* d) { g_PlacerTick = {&KImpl::Tick, d}; }
        ~KTickScope() { g_PlacerTick = saved; }
    } tickScope(&d);
    for (size_t i = 0; i < order.size() && !result.stopped; ++i) {
        const int part = order[i];
        Item& item = items[i];
        KOpenPlate* home = nullptr;
        for (auto& plate : plates) {
            if (plate->closed || d.firstTurn[part][plate->stock] < 0 || plate->filled + d.shapeArea[part] > plate->usable)
                continue;
            reset(item);
            plate->config.rotations.assign(d.radians[part].begin(), d.radians[part].end());
            plate->placer->configure(plate->config);
            if (!d.Poll()) {
                result.stopped = true;
                break;
            }
            if (plate->placer->pack(item)) {
                if (Overlaps(item, plate->pieces, items)) {
                    plate->placer->unpackLast();
                    continue;
                }
                home = plate.get();
                break;
            }
        }
        if (!home && !result.stopped) {
            for (size_t s = 0; s < d.stock.size(); ++s) {
                const int turn = d.firstTurn[part][s];
                if (used[s] >= d.stock[s].amount || turn < 0)
                    continue;
                auto plate = d.OpenPlate(int(s));
                reset(item);
                item.rotation(d.radians[part][size_t(turn)]);
                if (!d.Poll()) {
                    result.stopped = true;
                    break;
                }
                if (!plate->placer->pack(item))
                    continue;
                ++used[s];
                plate->number = int(plates.size()) + 1;
                home = plate.get();
                plates.push_back(std::move(plate));
                break;
            }
        }
        if (home) {
            home->pieces.push_back(int(i));
            home->filled += d.shapeArea[part];
            ++result.nested[part];
            if (int(home->pieces.size()) >= MaxPlacements)
                close(*home);
        }
        if (!result.stopped)
            for (auto& plate : plates)
                if (!plate->closed && plate->usable - plate->filled < smallestLeft[i + 1])
                    close(*plate);
    }
    if (!result.stopped)
        for (auto& plate : plates)
            close(*plate);
    for (const auto& plate : plates)
        if (!plate->pieces.empty())
            result.plates.push_back(d.Snapshot(*plate, items, order));
    plates.clear();   // placers before the items they refer to
    return result;
}

} // namespace knest
