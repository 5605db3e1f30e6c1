// One nesting trial: the pieces, in the order given, fill plate after plate taken from the stock.
// A plate is filled once for each placement rule: every piece still to come, in order, goes to
// the best corner of the places left to it (the usable area less the no-fit regions of the pieces
// on the plate), and the rule that filled the plate most keeps it. When the pieces left might all
// fit on the plate, it is filled in a few more orders as well, so that the last plate takes
// them all. Integer micrometres throughout.
#pragma once
#include "NestGeometry.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace knest {

// A part type ready for nesting.
struct KPackPart {
    std::string id;
    KOutline outline;             // the part's true outline (rectangle for rectangular parts)
    KPath shape;                  // the outline grown by the clearance: what the placer packs
    std::vector<double> turns;    // allowed turns in degrees, the first 0
    int priority = 0;
    int quantity = 0;
};

// A stock size: the plate, its usable area and how nesting fills it.
struct KPackStock {
    std::string name;
    double length = 0, width = 0;            // the plate (mm)
    double left = 0, bottom = 0;             // usable area from (left, bottom) ...
    double usableLength = 0, usableWidth = 0;  // ... to (usableLength, usableWidth)
    int amount = 0;
    int corner = 1;                          // 1 lower left, 2 upper left, 3 upper right, 4 lower right
    bool alongWidth = false;                 // nesting direction "Y"
};

struct KPlacement {
    int part = 0;                            // index into the part list
    ClipperLib::cInt x = 0, y = 0;           // where the part's origin lies (micrometres)
    double turn = 0;                         // degrees, about the part's origin
};

struct KPackedPlate {
    int stock = 0;
    int number = 0;                          // in the order the trial filled the plates, from 1
    std::vector<KPlacement> placements;
};

struct KPackResult {
    std::vector<KPackedPlate> plates;
    std::vector<int> nested;                 // pieces nested per part
    bool stopped = false;                    // the stop hook ended the trial early
};

class CNestPacker {
public:
    static constexpr int MaxPlacements = 255;   // what a plate of the plate file holds

    struct KHooks {
        // Progress kinds 0 (idle), 1 (plate closed, with the plate) and 19 (poll).
        std::function<void(int kind, const KPackedPlate* plate)> progress;
        std::function<bool()> stop;             // true: end before the next placement attempt
    };

    CNestPacker(const std::vector<KPackPart>& parts, const std::vector<KPackStock>& stock, KHooks hooks);
    ~CNestPacker();
    CNestPacker(const CNestPacker&) = delete;
    CNestPacker& operator=(const CNestPacker&) = delete;

    // order: one entry per piece, the index of its part, in nesting order.
    KPackResult Run(const std::vector<int>& order);

    // Whether the part fits an empty plate of the stock size in one of its turns.
    bool Fits(int part, int stock) const;

private:
    struct KImpl;
    std::unique_ptr<KImpl> m_pImpl;
};

} // namespace knest
