/*
 * Runs one nesting order through an engine and gathers its reports in a KNestRun, and builds
 * seeded parts to nest. Run publishes the driver in a file-wide pointer, because the engine calls
 * back through plain functions; those find their way to the driver's run record and part list
 * through it. Part shapes are handed over when the engine asks for them by id, while layouts are
 * read back by inquiry from inside the callbacks. Only one driver can be running at a time, and
 * the part list must stay alive until Run returns.
 */
#include "support/NestDriver.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Set by Run for the length of a run. While it is null the callbacks record nothing and just
// return.
CNestDriver* g_pActive = nullptr;   // the callbacks are plain functions

// Rounds to the nearest micrometre instead of cutting off: 12.3456 mm becomes 12346.
ClipperLib::IntPoint Microns(double x, double y)
{
    return ClipperLib::IntPoint(ClipperLib::cInt(std::llround(x * 1000)), ClipperLib::cInt(std::llround(y * 1000)));
}

} // namespace

// Each line or arc adds its start but not its end, which the next item supplies. The outline's
// items must therefore follow one another and close; a gap would be bridged by a straight edge. No
// contours give an empty path.
ClipperLib::Path KNestPart::Outline() const
{
    ClipperLib::Path path;
    if (contours.empty())
        return path;
    for (const KNestItem& item : contours.front()) {
        switch (item.kind) {
        case KNestItem::LINE:
            path.push_back(Microns(item.a, item.b));
            break;
        case KNestItem::ARC: {
            const double r = std::hypot(item.c - item.a, item.d - item.b);
            const double start = std::atan2(item.d - item.b, item.c - item.a);
            // One step per started degree and at least one: a sweep of 90 gives 90 points at 0 to
            // 89 degrees from the start, a sweep of 0.4 gives the start alone. A negative sweep
            // goes clockwise with the same count.
            const int n = std::max(1, int(std::ceil(std::fabs(item.e))));
            for (int k = 0; k < n; ++k) {
                const double t = start + item.e * Pi / 180.0 * k / n;
                path.push_back(Microns(item.a + r * std::cos(t), item.b + r * std::sin(t)));
            }
            break;
        }
        case KNestItem::CIRCLE:
            for (int k = 0; k < 360; ++k)
                path.push_back(Microns(item.a + item.c * std::cos(k * Pi / 180), item.b + item.c * std::sin(k * Pi / 180)));
            break;
        }
    }
    return path;
}

KNestPart KNestPart::Polygon(const std::string& id, const std::vector<std::pair<double, double>>& corners)
{
    KNestPart p;
    p.id = id;
    std::vector<KNestItem> contour;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        // The modulo closes the contour: of four corners, the last line runs from corner 3 back to
        // corner 0.
        const auto& b = corners[(i + 1) % corners.size()];
        contour.push_back(KNestItem::Line(a.first, a.second, b.first, b.second));
    }
    p.contours.push_back(contour);
    return p;
}

// Two layouts with 3 and 1 identical plates make 4.
int KNestRun::Plates() const
{
    int n = 0;
    for (const KNestLayout& l : layouts)
        n += l.identical;
    return n;
}

// Order matters: the same placements listed in another sequence count as different. Sheet sizes,
// utilisation, progress and errors are not compared.
bool SamePlacements(const KNestRun& a, const KNestRun& b)
{
    if (a.layouts.size() != b.layouts.size())
        return false;
    for (size_t i = 0; i < a.layouts.size(); ++i) {
        const auto& pa = a.layouts[i].placed;
        const auto& pb = b.layouts[i].placed;
        if (a.layouts[i].name != b.layouts[i].name || a.layouts[i].identical != b.layouts[i].identical ||
            pa.size() != pb.size())
            return false;
        for (size_t j = 0; j < pa.size(); ++j)
            if (pa[j].id != pb[j].id || pa[j].x != pb[j].x || pa[j].y != pb[j].y || pa[j].rotation != pb[j].rotation)
                return false;
    }
    return true;
}

CNestDriver::CNestDriver(knest::INestEngine& engine) : m_Engine(engine) {}

CNestDriver::~CNestDriver()
{
    // A driver that isn't the active one leaves the pointer alone, so its end doesn't cut off
    // another's run.
    if (g_pActive == this)
        g_pActive = nullptr;
}

int CNestDriver::OnError(int number, int type, int, const char* message)
{
    if (g_pActive)
        g_pActive->m_Run.errors.push_back(std::to_string(number) + " " + std::to_string(type) + ": " + message);
    return 1;
}

int CNestDriver::OnProgress(int kind)
{
    if (!g_pActive)
        return 1;
    CNestDriver& d = *g_pActive;
    d.m_Run.progress.push_back(kind);
    // The sheet is inquired at once, while the engine is reporting it.
    if (kind == knest::NEST_PROGRESS_SHEET)
        d.m_Run.closed.push_back(d.InquireSheet());
    // Every trial overwrites these figures, so those of the last finished trial remain.
    if (kind == knest::NEST_PROGRESS_TRIAL_END) {
        d.m_Engine.NInqBestUtil(&d.m_Run.bestUtil);
        d.m_Engine.NInqBestImpOverDefault(&d.m_Run.improvement);
        d.m_Engine.NInqTotAvailableTrials(-1, &d.m_Run.trials);
    }
    if (kind == knest::NEST_PROGRESS_TRIALS_DONE)
        d.m_Engine.NInqOptBreakCause(&d.m_Run.breakCause);
    if (d.m_OnProgress)
        d.m_OnProgress(d.m_Engine, kind);
    return 1;
}

// Finds the part by its id and draws its contours, either each as a closed profile or all as loose
// items. An unknown id draws nothing. The search doesn't stop at a match, so ids must be unique,
// or two shapes would be drawn for one part.
int CNestDriver::OnPartGeometry(const char* partId)
{
    if (!g_pActive)
        return 1;
    knest::INestEngine& e = g_pActive->m_Engine;
    for (const KNestPart& part : *g_pActive->m_pParts) {
        if (part.id != partId)
            continue;
        e.NDwgGeomStart();
        part.profiles ? e.NDwgProfsStart(0) : e.NDwgPrimsStart();
        for (const auto& contour : part.contours) {
            if (part.profiles)
                e.NDwgClosedProfStart(0);
            for (const KNestItem& i : contour) {
                if (i.kind == KNestItem::LINE)
                    e.NDwgAddLine(i.a, i.b, i.c, i.d);
                else if (i.kind == KNestItem::ARC)
                    e.NDwgAddArc(i.a, i.b, i.c, i.d, i.e);
                else
                    e.NDwgAddCircle(i.a, i.b, i.c);
            }
            if (part.profiles)
                e.NDwgClosedProfEnd();
        }
        part.profiles ? e.NDwgProfsEnd() : e.NDwgPrimsEnd();
        e.NDwgGeomEnd();
    }
    return 1;
}

// Draws nothing; the plates are described by the sizes and margins that Run gives to
// NAddSheetInfo.
int CNestDriver::OnSheetGeometry() { return 1; }

// Reads the sheet's totals first, as their number of types bounds the loop over types, and each
// type's count bounds the loop over its instances. Both are numbered from 1.
KNestLayout CNestDriver::InquireSheet()
{
    KNestLayout l;
    m_Engine.NInqNestedSheet(&l.name, &l.layout, &l.identical, &l.length, &l.width, &l.halfClearance,
                             &l.placements, &l.types, &l.partArea, &l.utilisation, &l.nestedLength, &l.nestedWidth);
    for (int t = 1; t <= l.types; ++t) {
        std::string id;
        int count = 0;
        m_Engine.NInqNestedPartType(t, &id, &count);
        for (int j = 1; j <= count; ++j) {
            KNestPlaced p;
            p.id = id;
            // The call fills all of these, but only position and rotation are kept.
            int type, piece, mirrored, reserved;
            double length, width;
            m_Engine.NInqNestedInstance(t, j, &type, &piece, &length, &width, &p.x, &p.y, &mirrored, &reserved,
                                        &p.rotation);
            l.placed.push_back(p);
        }
    }
    return l;
}

int CNestDriver::OnSheetResult(int plates)
{
    if (!g_pActive)
        return 1;
    KNestLayout l = g_pActive->InquireSheet();
    // The callback's own plate count replaces the inquired one, and KNestRun::Plates adds up these
    // values.
    l.identical = plates;
    g_pActive->m_Run.layouts.push_back(l);
    return 1;
}

int CNestDriver::OnOrderResult(int first, int plates)
{
    if (!g_pActive)
        return 0;
    CNestDriver& d = *g_pActive;
    d.m_Run.orderFirst = first;
    d.m_Run.orderPlates = plates;
    std::string id;
    int count = 0;
    // Each call gives a further part until the engine answers something other than 1.
    while (d.m_Engine.NInqPartNested(&id, &count) == 1)
        d.m_Run.nested.emplace_back(id, count);
    return 0;
}

// Starts from an empty record and takes the engine through its steps in a fixed order. The result
// is a copy, so a later run on the same driver doesn't change it.
KNestRun CNestDriver::Run(const std::vector<KNestPart>& parts, const std::vector<KNestSheet>& sheets,
                          const KNestSettings& settings)
{
    m_Run = KNestRun();
    m_pParts = &parts;
    // Set before the library is opened, since OnError is registered by that very call.
    g_pActive = this;
    knest::INestEngine& e = m_Engine;
    e.NOpenNestLib(".", 1, &OnError);
    if (settings.optimizer) {
        e.NOpenOptimizer();
        e.NEnableOptimizer(1);
        // A limit of 0 isn't passed on, which leaves the engine's own setting in place.
        if (settings.maxTrials)
            e.NSetMaxTrials(settings.maxTrials);
        if (settings.maxTime)
            e.NSetMaxTimeLimit(settings.maxTime);
        e.NSetMinImprovementUtil(settings.minImprovement);
    }
    e.NStartSettingCallBacks();
    e.NSetProgressFunctionCB(&OnProgress);
    e.NSetNewPartGeomHandleCB(&OnPartGeometry);
    e.NSetNewSheetGeomHandleCB(&OnSheetGeometry);
    e.NSetNestedSheetResultCB(&OnSheetResult);
    e.NSetNestedOrderResultCB(&OnOrderResult);
    e.NEndSettingCallBacks();
    e.NStartSetParams();
    e.NSetResolution(settings.resolution);
    e.NSetClearance(settings.clearance);
    e.NSetConnectingDistance(settings.connect);
    e.NEndSetParam();
    e.NStartNewPartList();
    for (const KNestPart& p : parts)
        e.NAddPartInfo(p.id, p.quantity, p.quantity, p.rectangular ? 1 : 0, p.length, p.width, p.stepAngle, 78,
                       p.priority, 1, 0, 0);
    e.NEndNewPartList();
    e.NStartNestOrder();
    // Length and width go in twice, as the plate's size and as the far corner of the usable area,
    // so only the left and bottom edges have margins.
    for (const KNestSheet& s : sheets)
        e.NAddSheetInfo(s.name, s.amount, 1, 1, s.length, s.width, 1, s.left, s.bottom, s.length, s.width, s.corner,
                        s.direction, 78, 0, 0, 0, 0);
    m_Run.result = e.NNestOrder();
    if (settings.optimizer)
        e.NCloseOptimizer();
    e.NCloseNestLib();
    // Cleared only after the library is closed, so errors during closing are still recorded.
    g_pActive = nullptr;
    m_pParts = nullptr;
    return m_Run;
}

namespace {

struct KRandom {
    std::mt19937 engine;
    explicit KRandom(unsigned seed) : engine(seed) {}
    // Both ends are included, and hi must not be below lo: Between(30, 70) takes the raw number
    // modulo 41 and adds 30. The standard distributions are avoided because their results differ
    // between libraries.
    int Between(int lo, int hi) { return lo + int(engine() % unsigned(hi - lo + 1)); }
};

// A rectangle with its top right corner cut out: 400 by 300 with a cut of 100 by 120 has its inner
// corner at (300, 180).
KNestPart LShape(const std::string& id, double l, double w, double cutL, double cutW)
{
    return KNestPart::Polygon(id, {{0, 0}, {l, 0}, {l, w - cutW}, {l - cutL, w - cutW}, {l - cutL, w}, {0, w}});
}

// The top edge is shorter by left plus right. The callers take at most 30 percent of the length
// for each, so at least 40 percent remains.
KNestPart Trapezoid(const std::string& id, double l, double w, double left, double right)
{
    return KNestPart::Polygon(id, {{0, 0}, {l, 0}, {l - right, w}, {left, w}});
}

void AddHole(KNestPart& p, double cx, double cy, double r) { p.contours.push_back({KNestItem::Circle(cx, cy, r)}); }

} // namespace

std::vector<KNestPart> IrregularParts(unsigned seed, int count)
{
    KRandom random(seed);
    std::vector<KNestPart> parts;
    for (int i = 0; i < count; ++i) {
        // The draws form one sequence, so an added, dropped or moved draw changes all the parts
        // after it for the same seed.
        const double l = random.Between(100, 900), w = random.Between(100, 600);
        const std::string id = std::to_string(i + 1);
        KNestPart p;
        // The shapes take turns instead of being drawn: 6 parts give two of each.
        switch (i % 3) {
        case 0:
            p = LShape(id, l, w, l * random.Between(30, 70) / 100.0, w * random.Between(30, 70) / 100.0);
            break;
        case 1:
            p = Trapezoid(id, l, w, l * random.Between(0, 30) / 100.0, l * random.Between(0, 30) / 100.0);
            break;
        default:
            p = KNestPart::Polygon(id, {{0, 0}, {l, 0}, {l, w}, {0, w}});
            // For 400 by 200 the holes have radius 25 and lie at x 100 and 300, well inside the
            // rectangle.
            AddHole(p, l / 4, w / 2, std::min(l, w) / 8);
            AddHole(p, 3 * l / 4, w / 2, std::min(l, w) / 8);
            break;
        }
        p.stepAngle = 90;
        parts.push_back(p);
    }
    return parts;
}

std::vector<KNestPart> MixedParts(unsigned seed, int count)
{
    KRandom random(seed);
    static const double steps[] = {0, 90, 180, 45};
    std::vector<KNestPart> parts;
    for (int i = 0; i < count; ++i) {
        const double l = random.Between(50, 500), w = random.Between(50, 300);
        const std::string id = std::to_string(i + 1);
        KNestPart p;
        double hx = l / 2, hy = w / 2;   // where a hole would go
        switch (random.Between(0, 5)) {
        case 0:
            p = KNestPart::Polygon(id, {{0, 0}, {l, 0}, {l, w}, {0, w}});
            break;
        case 1:
            p = LShape(id, l, w, l * random.Between(20, 60) / 100.0, w * random.Between(20, 60) / 100.0);
            // The middle could fall into the cut. At most 60 percent is cut away, so 40 percent of
            // each side remains, and a hole centred at 25 percent with a radius of at most 10
            // percent fits.
            hx = l / 4;
            hy = w / 4;
            break;
        case 2:
            p = Trapezoid(id, l, w, l * random.Between(0, 30) / 100.0, l * random.Between(0, 30) / 100.0);
            break;
        case 3: {   // a round end on the right
            // For 400 by 200 the straight part is 300 and the arc of radius 100 reaches 400. The
            // minimum of 10 keeps a straight part on short, high pieces, which then grow longer
            // than l: 50 by 300 becomes 160 long.
            const double r = w / 2, s = std::max(l - r, 10.0);
            p.id = id;
            p.contours.push_back({KNestItem::Line(0, 0, s, 0), KNestItem::Arc(s, r, s, 0, 180),
                                  KNestItem::Line(s, w, 0, w), KNestItem::Line(0, w, 0, 0)});
            break;
        }
        case 4:
            p.id = id;
            // The disc's diameter is w; l only enters the radius of a hole.
            p.contours.push_back({KNestItem::Circle(w / 2, w / 2, w / 2)});
            hx = w / 2;
            break;
        default: {  // a round notch in the top edge
            const double r = std::min(l, w) / 4;
            p.id = id;
            // The sweep of -180 starts right of the centre and runs clockwise, down into the part;
            // a positive one would make a bump above the edge.
            p.contours.push_back({KNestItem::Line(0, 0, l, 0), KNestItem::Line(l, 0, l, w),
                                  KNestItem::Line(l, w, l / 2 + r, w), KNestItem::Arc(l / 2, w, l / 2 + r, w, -180),
                                  KNestItem::Line(l / 2 - r, w, 0, w), KNestItem::Line(0, w, 0, 0)});
            break;
        }
        }
        // One part in four gets a hole on average. A notch reaches at most a quarter of the width
        // down from the top, so it stays clear of a hole at half the width.
        if (random.Between(0, 3) == 0)
            AddHole(p, hx, hy, std::min(l, w) / 10);
        p.stepAngle = steps[random.Between(0, 3)];
        p.quantity = random.Between(1, 3);
        p.profiles = random.Between(0, 1) == 1;
        parts.push_back(p);
    }
    return parts;
}
