/*
 * Runs a nesting job as a protocol of ordered calls: open the library, set callbacks and
 * parameters, list the parts, list the plates, then nest. Flags record which section is open, and
 * a setup call out of turn reports an error and returns 0. The nesting run pulls each part's
 * geometry through a callback that draws back into the engine, turns it into outlines, and lets
 * the packer try one or more piece orders. The best trial is condensed into distinct layouts,
 * which are handed out one at a time through callbacks. The sheet inquiries answer only while such
 * a callback has a current layout; the per-part totals stay readable afterwards.
 */
#include "TrueShapeEngine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

namespace knest {

namespace {

// Spelled out because M_PI is not part of standard C++.
constexpr double kEnginePi = 3.14159265358979323846;

// Locale-free shortest text of a number, for messages.
std::string Text(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code of to_chars needs no test. The text is not zero-terminated, hence the
    // explicit end.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// Writes an inquiry result through an optional pointer: a caller passes null for a value it does
// not want.
template<class T> void Put(T* out, const T& value)
{
    if (out)
        *out = value;
}

// cos and sin of a turn in degrees, exact for quarter turns.
void TurnCosSin(double degrees, double& c, double& s)
{
    // std::cos of 90 degrees in radians gives about 6e-17 instead of 0, which would put noise into
    // the extents of turned pieces; whole quarters therefore come from a table.
    const double q = degrees / 90.0;
    if (q == std::floor(q)) {
        static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // The remainder of a negative number is negative in C++, so 4 is added before the second
        // remainder: -90 degrees gives q = -1, then -1 + 4 = 3, the same entry as 270 degrees, cos
        // 0 and sin -1.
        const int k = ((int(q) % 4) + 4) % 4;
        c = cs[k][0];
        s = cs[k][1];
        return;
    }
    c = std::cos(degrees * kEnginePi / 180.0);
    s = std::sin(degrees * kEnginePi / 180.0);
}

} // namespace

CNestEngine::CNestEngine() = default;
CNestEngine::~CNestEngine() = default;

// -- errors and protocol checks -------------------------------------------------------------

int CNestEngine::Fail(int number, const std::string& text)
{
    // Returns 0 whether or not an error callback is set, so a call can report and leave in one
    // statement, "return Fail(...)".
    if (m_fnError)
        m_fnError(number, NEST_ERROR_FAILURE, 0, text.c_str());
    return 0;
}

// Reports through the same callback as Fail but with warning severity, and returns nothing: the
// caller carries on.
void CNestEngine::Warn(int number, const std::string& text)
{
    if (m_fnError)
        m_fnError(number, NEST_ERROR_WARNING, 0, text.c_str());
}

// The gate at the head of the protocol calls: a false condition is reported with the name of the
// call, and the caller returns 0 before it has changed any state.
bool CNestEngine::Require(bool condition, const char* call)
{
    if (!condition)
        Fail(NEST_ERR_ORDER, std::string(call) + " is out of order.");
    return condition;
}

// Rejects NaN and infinities before they are stored. Callers put it behind Require with ||, so a
// call that is out of order reports just that one error. It stops at the first bad value.
bool CNestEngine::Finite(std::initializer_list<double> values, const char* call)
{
    for (double v : values)
        if (!std::isfinite(v)) {
            Fail(NEST_ERR_VALUE, std::string(call) + ": a value is not a number.");
            return false;
        }
    return true;
}

// -- library and optimizer ------------------------------------------------------------------

int CNestEngine::NOpenNestLib(const std::string& folder, int, ErrorFunction error)
{
    if (m_bOpen)
        return Fail(NEST_ERR_ORDER, "NOpenNestLib: the engine is open already.");
    // Stored before the folder is checked, so a missing folder can already be reported through the
    // new callback. An engine that is open keeps its earlier callback, because the test above
    // returns first.
    m_fnError = error;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(std::filesystem::u8path(folder), ec))
        return Fail(NEST_ERR_VALUE, "NOpenNestLib: the working folder " + folder + " does not exist.");
    // The engine keeps everything in memory: the folder stays as it is, whatever the clean flag says.
    m_bOpen = true;
    return 1;
}

int CNestEngine::NCloseNestLib()
{
    // Refused while nesting: a callback that closed the library would wipe the parts, plates and
    // flags the running NNestOrder still works on.
    if (!Require(m_bOpen && !m_bNesting, "NCloseNestLib"))
        return 0;
    *this = CNestEngine();   // everything back to the start
    return 1;
}

int CNestEngine::NOpenOptimizer()
{
    if (!Require(m_bOpen && !m_bOptimizer, "NOpenOptimizer"))
        return 0;
    m_bOptimizer = true;
    return 1;
}

// Closing also switches the optimizer off, so a later NNestOrder makes a single trial. The limits
// for trials, time and improvement keep their values for the next time it is opened.
int CNestEngine::NCloseOptimizer()
{
    if (!Require(m_bOptimizer && !m_bNesting, "NCloseOptimizer"))
        return 0;
    m_bOptimizer = m_bOptimizerEnabled = false;
    return 1;
}

int CNestEngine::NEnableOptimizer(int enable)
{
    if (!Require(m_bOptimizer, "NEnableOptimizer"))
        return 0;
    m_bOptimizerEnabled = enable != 0;
    return 1;
}

int CNestEngine::NSetMaxTrials(int trials)
{
    if (!Require(m_bOptimizer, "NSetMaxTrials"))
        return 0;
    if (trials < 0)
        return Fail(NEST_ERR_VALUE, "NSetMaxTrials: " + std::to_string(trials) + " trials.");
    m_nMaxTrials = trials;
    return 1;
}

// A negative limit is stored as 0, and NNestOrder takes 0 as no time limit.
int CNestEngine::NSetMaxTimeLimit(int seconds)
{
    if (!Require(m_bOptimizer, "NSetMaxTimeLimit"))
        return 0;
    m_nMaxTime = std::max(0, seconds);
    return 1;
}

// The threshold is in percentage points of utilisation over the first trial. NNestOrder ignores it
// when it is 0 or below.
int CNestEngine::NSetMinImprovementUtil(double percent)
{
    if (!Require(m_bOptimizer, "NSetMinImprovementUtil") || !Finite({percent}, "NSetMinImprovementUtil"))
        return 0;
    m_dMinImprovement = percent;
    return 1;
}

// Accepted without effect: the trial selection is fixed (docs/nesting.md).
int CNestEngine::NOptSetNestedLenAsTrialSelectionCriteria(int, int, double)
{
    return Require(m_bOptimizer, "NOptSetNestedLenAsTrialSelectionCriteria") ? 1 : 0;
}
int CNestEngine::NSetLastSheetNestDirn(int) { return Require(m_bOptimizer, "NSetLastSheetNestDirn") ? 1 : 0; }
int CNestEngine::NSetProgressiveOptimizer() { return Require(m_bOptimizer, "NSetProgressiveOptimizer") ? 1 : 0; }
int CNestEngine::NOptSelectTrialSet(unsigned char) { return Require(m_bOptimizer, "NOptSelectTrialSet") ? 1 : 0; }
int CNestEngine::NOptSetTrialStartHeight(double) { return Require(m_bOptimizer, "NOptSetTrialStartHeight") ? 1 : 0; }

// -- callbacks ------------------------------------------------------------------------------

int CNestEngine::NStartSettingCallBacks()
{
    if (!Require(m_bOpen && !m_bCallbacks && !m_bNesting, "NStartSettingCallBacks"))
        return 0;
    m_bCallbacks = true;
    return 1;
}

int CNestEngine::NEndSettingCallBacks()
{
    if (!Require(m_bCallbacks, "NEndSettingCallBacks"))
        return 0;
    m_bCallbacks = false;
    return 1;
}

// Defines one setter per callback. decltype takes the parameter type from the member itself, so
// the two cannot drift apart, and #Name puts the name of the call into the error text. Setters
// work only between NStartSettingCallBacks and NEndSettingCallBacks.
#define KNEST_SET_CALLBACK(Name, member)            \
    int CNestEngine::Name(decltype(member) fn)      \
    {                                               \
        if (!Require(m_bCallbacks, #Name))          \
            return 0;                               \
        member = fn;                                \
        return 1;                                   \
    }
KNEST_SET_CALLBACK(NSetProgressFunctionCB, m_fnProgress)
KNEST_SET_CALLBACK(NSetNewPartGeomHandleCB, m_fnPartGeometry)
KNEST_SET_CALLBACK(NSetNewSheetGeomHandleCB, m_fnSheetGeometry)
KNEST_SET_CALLBACK(NSetNestedSheetResultCB, m_fnSheetResult)
KNEST_SET_CALLBACK(NSetNestedOrderResultCB, m_fnOrderResult)
KNEST_SET_CALLBACK(NSetReadOptDataCB, m_fnReadOpt)
KNEST_SET_CALLBACK(NSetWriteOptDataCB, m_fnWriteOpt)
#undef KNEST_SET_CALLBACK

// -- parameters -----------------------------------------------------------------------------

int CNestEngine::NStartSetParams()
{
    if (!Require(m_bOpen && !m_bParams && !m_bNesting, "NStartSetParams"))
        return 0;
    m_bParams = true;
    return 1;
}

int CNestEngine::NEndSetParam()
{
    if (!Require(m_bParams, "NEndSetParam"))
        return 0;
    m_bParams = false;
    return 1;
}

// ReadGeometry derives its tolerance from this value as a tenth of it, so 0 is refused here along
// with negative values.
int CNestEngine::NSetResolution(double resolution)
{
    if (!Require(m_bParams, "NSetResolution") || !Finite({resolution}, "NSetResolution"))
        return 0;
    if (resolution <= 0)
        return Fail(NEST_ERR_VALUE, "NSetResolution: the resolution " + Text(resolution) + " is not above 0.");
    m_dResolution = resolution;
    return 1;
}

int CNestEngine::NSetClearance(double clearance)
{
    if (!Require(m_bParams, "NSetClearance") || !Finite({clearance}, "NSetClearance"))
        return 0;
    if (clearance < 0)
        return Fail(NEST_ERR_VALUE, "NSetClearance: the clearance " + Text(clearance) + " is below 0.");
    m_dClearance = clearance;
    return 1;
}

// Handed to BuildOutline with each part's drawing; 0 is allowed.
int CNestEngine::NSetConnectingDistance(double distance)
{
    if (!Require(m_bParams, "NSetConnectingDistance") || !Finite({distance}, "NSetConnectingDistance"))
        return 0;
    if (distance < 0)
        return Fail(NEST_ERR_VALUE, "NSetConnectingDistance: the distance " + Text(distance) + " is below 0.");
    m_dConnect = distance;
    return 1;
}

// Accepted without effect (docs/nesting.md).
int CNestEngine::NSetCutterDiameter(double) { return Require(m_bParams, "NSetCutterDiameter") ? 1 : 0; }
int CNestEngine::NSetFlatEndParams(int, double) { return Require(m_bParams, "NSetFlatEndParams") ? 1 : 0; }
int CNestEngine::NSetPartSeqMethod(int) { return Require(m_bParams, "NSetPartSeqMethod") ? 1 : 0; }
int CNestEngine::NSetFitPartInPart(int, int) { return Require(m_bParams, "NSetFitPartInPart") ? 1 : 0; }
int CNestEngine::NSetPartDistType(int) { return Require(m_bParams, "NSetPartDistType") ? 1 : 0; }
int CNestEngine::NSetApplyBestNestingDirection(int)
{
    return Require(m_bParams, "NSetApplyBestNestingDirection") ? 1 : 0;
}
int CNestEngine::NSetEnableTurboMode(int) { return Require(m_bParams, "NSetEnableTurboMode") ? 1 : 0; }
int CNestEngine::NSetDisablePartOrientationPreCheck(int)
{
    return Require(m_bParams, "NSetDisablePartOrientationPreCheck") ? 1 : 0;
}
int CNestEngine::NSetNestPartsAlongSheetWidth(int)
{
    return Require(m_bParams, "NSetNestPartsAlongSheetWidth") ? 1 : 0;
}

// -- part types -----------------------------------------------------------------------------

int CNestEngine::NStartNewPartList()
{
    // A new list drops the old parts and also ends the current order: plates must be given again
    // after NStartNestOrder, which in turn waits for NEndNewPartList.
    if (!Require(m_bOpen && !m_bPartList && !m_bNesting, "NStartNewPartList"))
        return 0;
    m_Parts.clear();
    m_bPartList = true;
    m_bPartsDone = false;
    m_bOrder = false;
    return 1;
}

int CNestEngine::NAddPartInfo(const std::string& partId, int quantity, int, int rectangular, double length,
                              double width, double stepAngle, int, int priority, int, int, int)
{
    if (!Require(m_bPartList, "NAddPartInfo") || !Finite({length, width, stepAngle}, "NAddPartInfo"))
        return 0;
    if (partId.empty())
        return Fail(NEST_ERR_VALUE, "NAddPartInfo: a part without identifier.");
    // The identifier must be unique: the geometry callback receives nothing else to tell parts
    // apart, and BaseOrder uses it as its last tie-break.
    for (const KPartType& p : m_Parts)
        if (p.id == partId)
            return Fail(NEST_ERR_VALUE, "NAddPartInfo: part " + partId + " is in the list already.");
    // A quantity of 0 is accepted. The geometry of such a part is still read and must be valid,
    // but BaseOrder adds no piece of it.
    if (quantity < 0)
        return Fail(NEST_ERR_VALUE, "NAddPartInfo: part " + partId + " has the quantity " + std::to_string(quantity) + ".");
    // Length and width matter only for rectangular parts, where ReadGeometry hands them to
    // RectangleOutline; for other parts they are stored unchecked.
    if (rectangular && (length <= 0 || width <= 0))
        return Fail(NEST_ERR_VALUE, "NAddPartInfo: rectangular part " + partId + " measures " + Text(length) + " x " +
                                        Text(width) + ".");
    KPartType p;
    p.id = partId;
    p.quantity = quantity;
    p.rectangular = rectangular != 0;
    p.length = length;
    p.width = width;
    p.stepAngle = stepAngle;
    p.priority = priority;
    m_Parts.push_back(p);
    return 1;
}

int CNestEngine::NEndNewPartList()
{
    if (!Require(m_bPartList, "NEndNewPartList"))
        return 0;
    m_bPartList = false;
    m_bPartsDone = true;
    return 1;
}

// Lists the turns the placer may use, in degrees from 0 to below 360. A step of 0 or less allows
// only the drawn position. Steps under 10 are raised to 10, so a part has at most 36 turns: 90
// gives 0, 90, 180, 270, and 5 gives 0, 10, up to 350.
std::vector<double> CNestEngine::Turns(double stepAngle)
{
    if (!(stepAngle > 0))
        return {0.0};
    const double step = std::max(stepAngle, 10.0);
    std::vector<double> turns;
    // Each turn is k times the step, not a running sum, so rounding does not build up. The small
    // margin keeps a product that lands just under 360 from being listed as a second 0.
    for (int k = 0; k * step < 360.0 - 1e-9; ++k)
        turns.push_back(k * step);
    return turns;
}

// -- plates ---------------------------------------------------------------------------------

int CNestEngine::NStartNestOrder()
{
    // Starts an order with no plates, no results and the stop flag down. NNestOrder does not lower
    // that flag itself, so after a stopped run the same order nests again only once
    // NSetStopNesting(0) or a new NStartNestOrder has cleared it.
    if (!Require(m_bPartsDone && !m_bNesting, "NStartNestOrder"))
        return 0;
    m_Stock.clear();
    ClearResults();
    m_bStop = false;
    m_bOrder = true;
    return 1;
}

int CNestEngine::NAddSheetInfo(const std::string& name, int amount, int, int, double length, double width, int,
                               double leftMargin, double bottomMargin, double usableLength, double usableWidth,
                               int startingCorner, int direction, int, int, double, int, int)
{
    if (!Require(m_bOrder && !m_bNesting, "NAddSheetInfo") ||
        !Finite({length, width, leftMargin, bottomMargin, usableLength, usableWidth}, "NAddSheetInfo"))
        return 0;
    if (length <= 0 || width <= 0)
        return Fail(NEST_ERR_VALUE, "NAddSheetInfo: plate " + name + " measures " + Text(length) + " x " + Text(width) + ".");
    if (amount < 0)
        return Fail(NEST_ERR_VALUE, "NAddSheetInfo: plate " + name + " has the amount " + std::to_string(amount) + ".");
    // The corners as Evaluate reads them: 1 and 2 lie on the left, 1 and 4 at the bottom, so 3 is
    // top right.
    if (startingCorner < 1 || startingCorner > 4)
        return Fail(NEST_ERR_VALUE, "NAddSheetInfo: the starting corner " + std::to_string(startingCorner) +
                                        " is not 1 to 4.");
    // The direction arrives as a character code: lower case is folded to upper case, and 0 means
    // none given, which nests along the length like X.
    const int dir = direction >= 'a' && direction <= 'z' ? direction - 'a' + 'A' : direction;
    if (dir != 0 && dir != 'X' && dir != 'Y')
        return Fail(NEST_ERR_VALUE, "NAddSheetInfo: the nesting direction is neither X nor Y.");
    KPackStock s;
    s.name = name;
    s.amount = amount;
    s.length = length;
    s.width = width;
    // Negative margins count as 0, and the usable size is cut to the plate: a usable length of
    // 3200 on a plate of 3000 becomes 3000.
    s.left = std::max(0.0, leftMargin);
    s.bottom = std::max(0.0, bottomMargin);
    s.usableLength = std::min(usableLength, length);
    s.usableWidth = std::min(usableWidth, width);
    s.corner = startingCorner;
    s.alongWidth = dir == 'Y';
    m_Stock.push_back(s);
    return 1;
}

// Only checks that a plate of this name has been added; the value itself has no effect.
int CNestEngine::NSetPreferLocalAreaToCollarWidth(const std::string& sheetName, int)
{
    if (!Require(m_bOrder && !m_bNesting, "NSetPreferLocalAreaToCollarWidth"))
        return 0;
    for (const KPackStock& s : m_Stock)
        if (s.name == sheetName)
            return 1;
    return Fail(NEST_ERR_VALUE, "NSetPreferLocalAreaToCollarWidth: no plate " + sheetName + ".");
}

int CNestEngine::NSetSheetApplyMultipleCorners(const std::string&, int)
{
    return Require(m_bOrder && !m_bNesting, "NSetSheetApplyMultipleCorners") ? 1 : 0;
}

// Allowed during nesting, unlike the other order calls, since a callback is where a run gets
// stopped. The packer's stop hook and the trial loop both read the flag.
int CNestEngine::NSetStopNesting(int stop)
{
    if (!Require(m_bOpen, "NSetStopNesting"))
        return 0;
    m_bStop = stop != 0;
    return 1;
}

// -- part geometry --------------------------------------------------------------------------

int CNestEngine::NDwgGeomStart()
{
    // m_pDrawing is set only while ReadGeometry is inside the part geometry callback, so drawing
    // calls at any other time are refused here. The later sections depend on m_bGeom and so on
    // this check.
    if (!Require(m_pDrawing && !m_bGeom, "NDwgGeomStart"))
        return 0;
    m_bGeom = true;
    return 1;
}

int CNestEngine::NDwgGeomEnd()
{
    // Sections must be closed from the inside out: neither the profiles nor the loose primitives
    // may still be open.
    if (!Require(m_bGeom && !m_bProfs && !m_bPrims, "NDwgGeomEnd"))
        return 0;
    m_bGeom = false;
    return 1;
}

int CNestEngine::NDwgProfsStart(int)
{
    if (!Require(m_bGeom && !m_bProfs && !m_bPrims, "NDwgProfsStart"))
        return 0;
    m_bProfs = true;
    return 1;
}

int CNestEngine::NDwgProfsEnd()
{
    if (!Require(m_bProfs && !m_bProfile, "NDwgProfsEnd"))
        return 0;
    m_bProfs = false;
    return 1;
}

int CNestEngine::NDwgPrimsStart()
{
    // Loose primitives and profiles exclude each other. The add calls rely on this when they pick
    // their target.
    if (!Require(m_bGeom && !m_bProfs && !m_bPrims, "NDwgPrimsStart"))
        return 0;
    m_bPrims = true;
    return 1;
}

int CNestEngine::NDwgPrimsEnd()
{
    if (!Require(m_bPrims, "NDwgPrimsEnd"))
        return 0;
    m_bPrims = false;
    return 1;
}

int CNestEngine::NDwgClosedProfStart(int)
{
    if (!Require(m_bProfs && !m_bProfile, "NDwgClosedProfStart"))
        return 0;
    // The profile is appended empty, and the add calls fill the last one in the list until
    // NDwgClosedProfEnd.
    m_pDrawing->profiles.emplace_back();
    m_bProfile = true;
    return 1;
}

int CNestEngine::NDwgClosedProfEnd()
{
    if (!Require(m_bProfile, "NDwgClosedProfEnd"))
        return 0;
    m_bProfile = false;
    return 1;
}

int CNestEngine::NDwgAddLine(double x1, double y1, double x2, double y2)
{
    // Needs an open target. m_bPrims and m_bProfile are never set together, so the choice is
    // clear: loose primitives go to the drawing's loose list, others to the profile started last.
    if (!Require(m_bPrims || m_bProfile, "NDwgAddLine") || !Finite({x1, y1, x2, y2}, "NDwgAddLine"))
        return 0;
    (m_bPrims ? m_pDrawing->loose : m_pDrawing->profiles.back()).push_back(KPrimitive::Line(x1, y1, x2, y2));
    return 1;
}

int CNestEngine::NDwgAddArc(double cx, double cy, double sx, double sy, double sweep)
{
    if (!Require(m_bPrims || m_bProfile, "NDwgAddArc") || !Finite({cx, cy, sx, sy, sweep}, "NDwgAddArc"))
        return 0;
    (m_bPrims ? m_pDrawing->loose : m_pDrawing->profiles.back()).push_back(KPrimitive::Arc(cx, cy, sx, sy, sweep));
    return 1;
}

int CNestEngine::NDwgAddCircle(double cx, double cy, double radius)
{
    if (!Require(m_bPrims || m_bProfile, "NDwgAddCircle") || !Finite({cx, cy, radius}, "NDwgAddCircle"))
        return 0;
    if (radius <= 0)
        return Fail(NEST_ERR_VALUE, "NDwgAddCircle: the radius " + Text(radius) + " is not above 0.");
    (m_bPrims ? m_pDrawing->loose : m_pDrawing->profiles.back()).push_back(KPrimitive::Circle(cx, cy, radius));
    return 1;
}

// -- nesting --------------------------------------------------------------------------------

void CNestEngine::ClearResults()
{
    // With no current layout the sheet inquiries return 0, so results of an earlier run cannot be
    // read by mistake.
    m_pCurrent = nullptr;
    m_Nested.clear();
    m_nNextNested = 0;
    m_dBestUtil = m_dImprovement = 0;
    // The default cause; NNestOrder replaces it only when something ends the trials early.
    m_nBreakCause = NEST_BREAK_ALL_TRIALS;
}

void CNestEngine::Progress(int kind)
{
    if (m_fnProgress)
        m_fnProgress(kind);
}

// Asks for the geometry of each part through the callback and turns it into packer input. Entry i
// of the result belongs to entry i of m_Parts. The first part without usable geometry ends the
// reading with an error.
bool CNestEngine::ReadGeometry(std::vector<KPackPart>& pack)
{
    // The tolerance for BuildOutline is a tenth of the resolution: 0.5 gives 0.05.
    const double tolerance = 0.1 * m_dResolution;
    pack.clear();
    for (const KPartType& part : m_Parts) {
        KPartDrawing drawing;
        // The drawing lives on the stack for this one part. The NDwg calls made inside the
        // callback write into it through the member pointer.
        m_pDrawing = &drawing;
        m_bGeom = m_bProfs = m_bPrims = m_bProfile = false;
        if (m_fnPartGeometry)
            m_fnPartGeometry(part.id.c_str());
        // The pointer must go before the drawing leaves scope, and the flags are cleared so that a
        // section the callback left open does not carry over.
        m_pDrawing = nullptr;
        m_bGeom = m_bProfs = m_bPrims = m_bProfile = false;

        // Also reached when no geometry callback is set, since the drawing then stays empty.
        if (drawing.Empty()) {
            Fail(NEST_ERR_NO_GEOMETRY, "Part " + part.id + " has no geometry.");
            return false;
        }
        KOutline outline;
        if (!BuildOutline(drawing, tolerance, m_dConnect, &outline)) {
            Fail(NEST_ERR_NO_AREA, "The geometry of part " + part.id + " encloses no area.");
            return false;
        }
        if (outline.hull)
            Warn(NEST_ERR_HULL, "Part " + part.id + " has no closed contour; it is nested as its convex hull.");
        // The replacement comes after BuildOutline, so a rectangular part must also supply
        // geometry that encloses an area.
        if (part.rectangular)
            outline = RectangleOutline(outline, part.length, part.width);

        KPackPart p;
        p.id = part.id;
        // Both forms are kept: the outline without clearance gives the areas and extents that are
        // reported, the inflated shape is what the packer places.
        p.outline = outline;
        p.shape = Inflate(outline.outline, m_dClearance);
        // A shape that is convex but for rounding goes to the placer as its hull, which holds it.
        const KPath hull = ConvexHull(p.shape);
        // Relative test: with a hull of 10000 mm2 a shape of 9999.5 falls short by 0.5, within the
        // allowed 1, and is replaced. A convex shape lets SumForNesting work with a single exact
        // convolution.
        if (AreaMm2(hull) - AreaMm2(p.shape) <= 1e-4 * AreaMm2(hull))
            p.shape = hull;
        p.turns = Turns(part.stepAngle);
        p.priority = part.priority;
        p.quantity = part.quantity;
        pack.push_back(std::move(p));
    }
    return true;
}

// Gives the order of the first trial, one entry per piece: higher priority first, then larger
// area, then identifier. As identifiers are unique, the order does not depend on how the parts
// were listed.
std::vector<int> CNestEngine::BaseOrder() const
{
    std::vector<int> types(m_Pack.size());
    for (size_t i = 0; i < types.size(); ++i)
        types[i] = int(i);
    std::stable_sort(types.begin(), types.end(), [this](int a, int b) {
        const KPackPart& pa = m_Pack[size_t(a)];
        const KPackPart& pb = m_Pack[size_t(b)];
        if (pa.priority != pb.priority)
            return pa.priority > pb.priority;
        if (pa.outline.area != pb.outline.area)
            return pa.outline.area > pb.outline.area;
        return pa.id < pb.id;
    });
    std::vector<int> order;
    // Types become pieces here: type 2 with quantity 3 followed by type 0 with quantity 1 gives 2,
    // 2, 2, 0. The packer and the shuffle in NNestOrder work on this list.
    for (int t : types)
        order.insert(order.end(), size_t(m_Pack[size_t(t)].quantity), t);
    return order;
}

// Builds the view of one plate that the inquiries read: placements grouped by part type, the net
// part area and the extents of the placed outlines in millimetres.
CNestEngine::KLayout CNestEngine::MakeLayout(const KPackedPlate& plate, int number) const
{
    KLayout l;
    l.stock = plate.stock;
    l.number = number;
    l.placements = plate.placements;
    for (size_t part = 0; part < m_Pack.size(); ++part) {
        std::vector<int> pieces;
        // The groups hold indices into the placements, not copies. Types without a piece on this
        // plate are left out, so position in l.types is not the part index; the part index is the
        // value stored there.
        for (size_t i = 0; i < plate.placements.size(); ++i)
            if (plate.placements[i].part == int(part))
                pieces.push_back(int(i));
        if (!pieces.empty()) {
            l.types.push_back(int(part));
            l.pieces.push_back(pieces);
        }
    }
    double maxX = -1e300, maxY = -1e300, minX = 1e300, minY = 1e300;
    for (const KPlacement& p : plate.placements) {
        const KOutline& outline = m_Pack[size_t(p.part)].outline;
        l.partArea += outline.netArea;
        double c, s;
        TurnCosSin(p.turn, c, s);
        for (const KPoint& v : outline.outline) {
            // Turn about the origin first, then shift: the vertex (1000, 0) turned by 90 and
            // placed at (5000, 2000) comes to (5000, 3000). The arithmetic is in double, so
            // rounding happens only in the reported extents, not in the placements.
            const double x = double(v.X) * c - double(v.Y) * s + double(p.x);
            const double y = double(v.X) * s + double(v.Y) * c + double(p.y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            minX = std::min(minX, x);
            minY = std::min(minY, y);
        }
    }
    // An empty plate has no extents; without this test the start values of 1e300 would be
    // reported.
    if (!plate.placements.empty()) {
        l.nestedLength = maxX / MicronsPerMm;
        l.nestedWidth = maxY / MicronsPerMm;
        l.lowX = minX / MicronsPerMm;
        l.lowY = minY / MicronsPerMm;
    }
    return l;
}

// Scores a trial. Plates before the last count with their full area, the last only as far as it is
// used. Two plates of 3000 x 1500 with 4.8 m2 of parts, the second used to 1000 along its length,
// consume 4.5 + 1.5 = 6 m2, which makes 80 percent.
CNestEngine::KTrial CNestEngine::Evaluate(KPackResult result) const
{
    KTrial t;
    for (int n : result.nested)
        t.nestedPieces += n;
    double partArea = 0, consumed = 0;
    for (size_t i = 0; i < result.plates.size(); ++i) {
        const KLayout l = MakeLayout(result.plates[i], int(i) + 1);
        const KPackStock& s = m_Stock[size_t(l.stock)];
        partArea += l.partArea;
        if (i + 1 < result.plates.size()) {
            consumed += s.length * s.width;
            continue;
        }
        // The used extent is measured from the edge where nesting starts. From the left it is the
        // highest x; from the right it is the plate length less the lowest x, so 2000 on a plate
        // of 3000 gives 1000.
        const bool left = s.corner == 1 || s.corner == 2, bottom = s.corner == 1 || s.corner == 4;
        t.lastExtent = s.alongWidth ? (bottom ? l.nestedWidth : s.width - l.lowY)
                                    : (left ? l.nestedLength : s.length - l.lowX);
        consumed += t.lastExtent * (s.alongWidth ? s.length : s.width);
    }
    t.utilisation = consumed > 0 ? partArea / consumed * 100.0 : 0.0;
    // Moved only now, because the loop above still reads the plates.
    t.result = std::move(result);
    return t;
}

// More pieces win, then fewer plates, then a shorter extent on the last plate. Utilisation does
// not enter. Equal trials are not better, so the earlier one is kept.
bool CNestEngine::Better(const KTrial& a, const KTrial& b)
{
    if (a.nestedPieces != b.nestedPieces)
        return a.nestedPieces > b.nestedPieces;
    if (a.result.plates.size() != b.result.plates.size())
        return a.result.plates.size() < b.result.plates.size();
    return a.lastExtent < b.lastExtent - 1e-9;
}

int CNestEngine::NNestOrder()
{
    if (!Require(m_bOrder && !m_bNesting, "NNestOrder"))
        return 0;
    // Locks the parts, plates and parameters against changes from the callbacks that run below. It
    // stays set until the last of them has returned.
    m_bNesting = true;
    ClearResults();
    const auto started = std::chrono::steady_clock::now();

    // ReadGeometry has reported the error already; the lock must be released or later calls would
    // be refused.
    if (!ReadGeometry(m_Pack)) {
        m_bNesting = false;
        return 0;
    }

    // Fixed for the run: a new trial limit set from a callback applies to the next run, while the
    // time and improvement limits are read afresh after each trial.
    m_nTrials = m_bOptimizerEnabled && m_nMaxTrials > 0 ? m_nMaxTrials : 1;
    const std::vector<int> base = BaseOrder();

    CNestPacker::KHooks hooks;
    hooks.progress = [this](int kind, const KPackedPlate* plate) {
        if (kind == NEST_PROGRESS_SHEET && plate) {
            // The layout exists only for the length of the progress callback, which may call the
            // sheet inquiries meanwhile. The pointer is cleared afterwards so that it never
            // outlives the layout.
            const KLayout layout = MakeLayout(*plate, plate->number);
            m_pCurrent = &layout;
            Progress(kind);
            m_pCurrent = nullptr;
            return;
        }
        Progress(kind);
    };
    hooks.stop = [this] { return m_bStop; };
    CNestPacker packer(m_Pack, m_Stock, hooks);

    KTrial best;
    bool haveBest = false;
    double firstUtil = 0;
    for (int k = 1; k <= m_nTrials && !m_bStop; ++k) {
        Progress(NEST_PROGRESS_TRIAL_START);
        std::vector<int> order = base;
        if (k > 1) {
            // Parts of equal priority in another order, the same for every run.
            std::mt19937_64 random(static_cast<std::uint64_t>(k));
            // Takes one run of equal priority at a time and shuffles inside it, so priorities keep
            // their rank: 5, 5, 1, 1, 1 is shuffled as the first two and then the last three. The
            // generator is seeded with the trial number and its sequence is fixed by the standard;
            // std::shuffle would leave the result to the library.
            for (size_t a = 0; a < order.size();) {
                size_t b = a;
                while (b < order.size() && m_Pack[size_t(order[b])].priority == m_Pack[size_t(order[a])].priority)
                    ++b;
                // Each run has at least one piece, so b - 1 is not below a; a run of one piece is
                // left as it is.
                for (size_t i = b - 1; i > a; --i)
                    std::swap(order[i], order[a + size_t(random() % (i - a + 1))]);
                a = b;
            }
        }
        KTrial trial = Evaluate(packer.Run(order));
        // A stopped trial is incomplete and is not compared: it is dropped as soon as any finished
        // trial exists.
        if (trial.result.stopped) {
            m_nBreakCause = NEST_BREAK_STOPPED;
            if (!haveBest) {   // nothing finished before: report what the stopped trial placed
                best = std::move(trial);
                haveBest = true;
            }
            break;
        }
        if (k == 1)
            firstUtil = trial.utilisation;
        if (!haveBest || Better(trial, best)) {
            best = std::move(trial);
            haveBest = true;
        }
        m_dBestUtil = best.utilisation;
        // In percentage points, not relative: from 78 to 81.5 is an improvement of 3.5.
        m_dImprovement = best.utilisation - firstUtil;
        if (m_bOptimizerEnabled)
            Progress(NEST_PROGRESS_TRIAL_END);
        if (k == m_nTrials)
            break;
        // The flag may have been raised by the progress callback just above, after the packer had
        // finished.
        if (m_bStop) {
            m_nBreakCause = NEST_BREAK_STOPPED;
            break;
        }
        // Checked between trials only, so a running trial is completed: with a limit of 10 seconds
        // and trials of 4, the run ends after the third, at 12. The clock started before the
        // geometry was read.
        if (m_nMaxTime > 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(m_nMaxTime)) {
            m_nBreakCause = NEST_BREAK_TIME;
            break;
        }
        if (m_dMinImprovement > 0 && m_dImprovement >= m_dMinImprovement) {
            m_nBreakCause = NEST_BREAK_IMPROVEMENT;
            break;
        }
    }
    // Covers the stops the loop does not record: a flag raised before the first trial, or during
    // the last one's progress callback.
    if (m_bStop)
        m_nBreakCause = NEST_BREAK_STOPPED;
    if (m_bOptimizerEnabled)
        Progress(NEST_PROGRESS_TRIALS_DONE);

    // Plates of one stock size with the same placements are one layout, reported once.
    std::vector<KLayout> layouts;
    // Counts physical plates, repeats included: three plates of which two are alike give two
    // layouts and a total of 3.
    int plates = 0;
    if (haveBest) {
        for (const KPackedPlate& plate : best.result.plates) {
            ++plates;
            // The packer may place the same pieces in another sequence, so both lists are sorted
            // copies before they are compared. Positions are integers and can be tested for
            // equality.
            auto key = [](std::vector<KPlacement> v) {
                std::sort(v.begin(), v.end(), [](const KPlacement& a, const KPlacement& b) {
                    return std::tie(a.part, a.x, a.y, a.turn) < std::tie(b.part, b.x, b.y, b.turn);
                });
                return v;
            };
            const std::vector<KPlacement> mine = key(plate.placements);
            auto same = std::find_if(layouts.begin(), layouts.end(), [&](const KLayout& l) {
                if (l.stock != plate.stock || l.placements.size() != mine.size())
                    return false;
                const std::vector<KPlacement> theirs = key(l.placements);
                return std::equal(mine.begin(), mine.end(), theirs.begin(), [](const KPlacement& a, const KPlacement& b) {
                    return a.part == b.part && a.x == b.x && a.y == b.y && a.turn == b.turn;
                });
            });
            if (same != layouts.end())
                ++same->identical;
            else
                layouts.push_back(MakeLayout(plate, int(layouts.size()) + 1));
        }
        m_Nested = best.result.nested;
    } else {
        // No trial ran because the stop was raised beforehand: each part is reported with 0
        // pieces, and the call still returns 1.
        m_Nested.assign(m_Pack.size(), 0);
    }
    for (const KLayout& layout : layouts) {
        // The layouts are local to this call, so the sheet inquiries work only inside the result
        // callback. A caller must copy what it wants to keep.
        m_pCurrent = &layout;
        if (m_fnSheetResult)
            m_fnSheetResult(layout.identical);
    }
    m_pCurrent = nullptr;
    // The order callback can now walk the part totals with NInqPartNested from the first part on.
    // Sheet inquiries return 0 there, as no layout is current.
    m_nNextNested = 0;
    if (m_fnOrderResult)
        m_fnOrderResult(1, plates);
    m_bNesting = false;
    return 1;
}

// -- inquiries ------------------------------------------------------------------------------

int CNestEngine::NInqNestedSheet(std::string* name, int* layout, int* identical, double* length, double* width,
                                 double* halfClearance, int* placements, int* types, double* partArea,
                                 double* utilisation, double* nestedLength, double* nestedWidth)
{
    // No current layout is an ordinary answer here, not a protocol error: 0 comes back without a
    // message and the outputs stay untouched.
    if (!m_pCurrent)
        return 0;
    const KPackStock& s = m_Stock[size_t(m_pCurrent->stock)];
    Put(name, s.name);
    Put(layout, m_pCurrent->number);
    Put(identical, m_pCurrent->identical);
    Put(length, s.length);
    Put(width, s.width);
    Put(halfClearance, m_dClearance / 2);
    Put(placements, int(m_pCurrent->placements.size()));
    Put(types, int(m_pCurrent->types.size()));
    Put(partArea, m_pCurrent->partArea);
    // Measured against the whole plate, unlike Evaluate, which counts only the used part of the
    // last one: 3.6 m2 on 3000 x 1500 is 80 percent.
    Put(utilisation, m_pCurrent->partArea / (s.length * s.width) * 100.0);
    Put(nestedLength, m_pCurrent->nestedLength);
    Put(nestedWidth, m_pCurrent->nestedWidth);
    return 1;
}

// Types are numbered from 1 to the count that NInqNestedSheet returns, and the number holds for
// the current layout only.
int CNestEngine::NInqNestedPartType(int type, std::string* partId, int* count)
{
    if (!m_pCurrent || type < 1 || type > int(m_pCurrent->types.size()))
        return 0;
    Put(partId, m_Pack[size_t(m_pCurrent->types[size_t(type - 1)])].id);
    Put(count, int(m_pCurrent->pieces[size_t(type - 1)].size()));
    return 1;
}

int CNestEngine::NInqNestedInstance(int type, int piece, int* typeOut, int* pieceOut, double* plateLength,
                                    double* plateWidth, double* x, double* y, int* mirrored, int* reserved,
                                    double* rotation)
{
    if (!m_pCurrent || type < 1 || type > int(m_pCurrent->types.size()))
        return 0;
    const std::vector<int>& pieces = m_pCurrent->pieces[size_t(type - 1)];
    // Pieces too are numbered from 1, up to the count from NInqNestedPartType.
    if (piece < 1 || piece > int(pieces.size()))
        return 0;
    const KPlacement& p = m_pCurrent->placements[size_t(pieces[size_t(piece - 1)])];
    const KPackStock& s = m_Stock[size_t(m_pCurrent->stock)];
    Put(typeOut, type);
    Put(pieceOut, piece);
    Put(plateLength, s.length);
    Put(plateWidth, s.width);
    // Positions go back from the packer's integer units to millimetres. They are the shift applied
    // after the turn about the part's own origin, as in MakeLayout.
    Put(x, double(p.x) / MicronsPerMm);
    Put(y, double(p.y) / MicronsPerMm);
    Put(mirrored, 0);
    Put(reserved, 0);
    Put(rotation, p.turn);
    return 1;
}

// Steps through the parts in list order, one per call. The call after the last part returns 0 and
// rewinds, so the next one starts again at the first.
int CNestEngine::NInqPartNested(std::string* partId, int* nested)
{
    if (m_nNextNested >= m_Nested.size() || m_nNextNested >= m_Pack.size()) {
        m_nNextNested = 0;
        return 0;
    }
    Put(partId, m_Pack[m_nNextNested].id);
    Put(nested, m_Nested[m_nNextNested]);
    ++m_nNextNested;
    return 1;
}

// The value is written even when the library is closed; the return value tells whether it counts.
int CNestEngine::NInqBestUtil(double* utilisation)
{
    Put(utilisation, m_dBestUtil);
    return m_bOpen ? 1 : 0;
}

int CNestEngine::NInqBestImpOverDefault(double* improvement)
{
    Put(improvement, m_dImprovement);
    return m_bOpen ? 1 : 0;
}

// The same rule by which NNestOrder sets its number of trials: 1 unless the optimizer is enabled
// with a limit above 0.
int CNestEngine::NInqTotAvailableTrials(int, int* trials)
{
    Put(trials, m_bOptimizerEnabled && m_nMaxTrials > 0 ? m_nMaxTrials : 1);
    return m_bOpen ? 1 : 0;
}

int CNestEngine::NInqOptBreakCause(int* cause)
{
    Put(cause, m_nBreakCause);
    return m_bOpen ? 1 : 0;
}

// The engine analyses no orientations beforehand: there is never anything to report.
int CNestEngine::NInqPartOrientationAnalysed(std::string*, int*) { return 0; }

} // namespace knest
