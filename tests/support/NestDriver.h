// Drives a nesting engine through its call protocol the way the nesting module does (open,
// optimizer, callbacks, parameters, part list, plates, nest, close) and collects everything it
// reports: plate layouts with their placements, nested counts, progress, errors. The engine
// tests and the nesting benchmark share it; parts are given as contours with their true
// polygon, so results can be checked without the engine's own geometry code.
#pragma once
#include "modules/postprocess/nest/NestEngine.h"
#include <polyclipping/clipper.hpp>
#include <functional>
#include <string>
#include <vector>

// One drawing item, in millimetres (an arc's sweep in degrees).
struct KNestItem {
    enum Kind { LINE, ARC, CIRCLE } kind = LINE;
    double a = 0, b = 0, c = 0, d = 0, e = 0;   // line x1 y1 x2 y2; arc cx cy sx sy sweep; circle cx cy r

    static KNestItem Line(double x1, double y1, double x2, double y2) { return {LINE, x1, y1, x2, y2, 0}; }
    static KNestItem Arc(double cx, double cy, double sx, double sy, double sweep) { return {ARC, cx, cy, sx, sy, sweep}; }
    static KNestItem Circle(double cx, double cy, double r) { return {CIRCLE, cx, cy, r, 0, 0}; }
};

struct KNestPart {
    std::string id;
    int quantity = 1;
    bool rectangular = false;
    double length = 0, width = 0;   // for rectangular parts
    double stepAngle = 0;
    int priority = 5;
    bool profiles = false;          // each contour as a closed profile instead of loose items
    std::vector<std::vector<KNestItem>> contours;   // the first is the outline

    // The true outline (first contour) as a polygon in micrometres, arcs sampled every degree.
    ClipperLib::Path Outline() const;

    static KNestPart Polygon(const std::string& id, const std::vector<std::pair<double, double>>& corners);
};

struct KNestSheet {
    std::string name;
    int amount = 1;
    double length = 0, width = 0;
    double left = 0, bottom = 0;    // margins; the usable area reaches to (length, width)
    int corner = 1;
    char direction = 'X';
};

struct KNestSettings {
    double resolution = 1.0, clearance = 0, connect = 3.0;
    bool optimizer = false;
    int maxTrials = 0, maxTime = 0;
    double minImprovement = 0;
};

struct KNestPlaced {
    std::string id;
    double x = 0, y = 0, rotation = 0;
};

struct KNestLayout {
    std::string name;
    int layout = 0, identical = 0, placements = 0, types = 0;
    double length = 0, width = 0, halfClearance = 0, partArea = 0, utilisation = 0;
    double nestedLength = 0, nestedWidth = 0;
    std::vector<KNestPlaced> placed;
};

struct KNestRun {
    int result = 0;                        // NNestOrder's
    std::vector<KNestLayout> layouts;      // as the sheet-result callback received them
    std::vector<KNestLayout> closed;       // as progress kind 1 reported them
    int orderFirst = -1, orderPlates = -1;
    std::vector<std::pair<std::string, int>> nested;
    std::vector<int> progress;             // every kind, in order
    std::vector<std::string> errors;       // "number type: text"
    int breakCause = -1, trials = 0;
    double improvement = 0, bestUtil = 0;

    int Plates() const;                    // layouts times their identical plates
};

// Whether two runs reported the same layouts with the same placements, bit for bit.
bool SamePlacements(const KNestRun& a, const KNestRun& b);

// Seeded part sets from raw mt19937 output, the same on every platform.
// Irregular: a third L shapes, a third trapezoids, a third rectangles with two round holes,
// 100-900 x 100-600 mm, turns 0/90/180/270.
std::vector<KNestPart> IrregularParts(unsigned seed, int count);
// Mixed: rectangles, L shapes, trapezoids, parts with a round end, discs and parts with a round
// notch, some with holes, 50-500 x 50-300 mm, random step angles and quantities.
std::vector<KNestPart> MixedParts(unsigned seed, int count);

class CNestDriver {
public:
    explicit CNestDriver(knest::INestEngine& engine);
    ~CNestDriver();

    KNestRun Run(const std::vector<KNestPart>& parts, const std::vector<KNestSheet>& sheets,
                 const KNestSettings& settings);

    // Called for every progress kind after it was recorded; a test may stop the engine here.
    std::function<void(knest::INestEngine&, int kind)> m_OnProgress;

private:
    static int OnError(int number, int type, int whom, const char* message);
    static int OnProgress(int kind);
    static int OnPartGeometry(const char* partId);
    static int OnSheetGeometry();
    static int OnSheetResult(int plates);
    static int OnOrderResult(int first, int plates);
    KNestLayout InquireSheet();

    knest::INestEngine& m_Engine;
    const std::vector<KNestPart>* m_pParts = nullptr;
    KNestRun m_Run;
};
