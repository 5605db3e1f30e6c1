/*
 * Stands in for the nesting engine: its functions append their name and input arguments as one
 * text line to m_Calls and answer with a number the test can set. The test first fills m_Script,
 * m_Sheets and the answer fields; the code under test then registers its callbacks and calls
 * NNestOrder, which plays the script through them before it returns. While a progress or sheet
 * callback runs, m_pCurrent points at the layout the event names, and the inquiries made from that
 * callback read it. Outside such a callback the pointer is null and the layout inquiries answer 0.
 * An event whose callback was not registered is passed over.
 */
#include "support/RecordingNestEngine.h"

#include <charconv>

namespace {

// The Arg overloads give the text of one argument. They must stand above Call, because for
// built-in types a template finds only overloads declared before it. A string goes in without
// quotes.
std::string Arg(const std::string& s) { return s; }
std::string Arg(int v) { return std::to_string(v); }
// Written as a number: trial set 2 shows as "2", not as the character with that code.
std::string Arg(unsigned char v) { return std::to_string(int(v)); }
std::string Arg(double v)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.5 gives "0.5", 100.0 gives "100" and 100000.0 gives "1e+05". That
    // form needs at most 24 characters, so the buffer cannot run out.
    char buffer[64];
    // to_chars writes no terminating zero, so the string is built up to r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}
// An address can differ from run to run, so only whether a callback was given is recorded.
template<class R, class... A> std::string Arg(R (*fn)(A...)) { return fn ? "fn" : "null"; }

// T is deduced from both arguments, so they must agree in type; that is why sizes are cast to int
// at the calls.
template<class T> void Put(T* out, const T& value)
{
    // A caller may pass null for a value it does not want.
    if (out)
        *out = value;
}

} // namespace

// Records first and looks up the answer afterwards, so a call that is set to fail is in the list
// too. NSetFitPartInPart(1, 0) becomes the line "NSetFitPartInPart(1, 0)".
template<class... Args> int CRecordingNestEngine::Call(const char* name, const Args&... args)
{
    std::string line = std::string(name) + "(";
    // The fold below runs once per argument from left to right; `first` keeps the separator away
    // from the first one. Without arguments the line is the name and "()".
    bool first = true;
    ((line += (first ? "" : ", ") + Arg(args), first = false), ...);
    m_Calls.push_back(line + ")");
    return Result(name);
}

// The key is the exact function name: m_Results["NOpenNestLib"] = 0 makes that one function answer
// 0 and leaves the others at 1.
int CRecordingNestEngine::Result(const char* name) const
{
    const auto it = m_Results.find(name);
    return it == m_Results.end() ? 1 : it->second;
}

// Returns copies, so the result stays valid while more calls are recorded. "NSetMax" finds both
// NSetMaxTrials and NSetMaxTimeLimit; a prefix that ends in "(" picks a single function.
std::vector<std::string> CRecordingNestEngine::Calls(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_Calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Only queues the event, as the three helpers below do; no callback runs before NNestOrder.
void CRecordingNestEngine::AskGeometry(const std::string& id)
{
    KEvent e;
    e.kind = KEvent::GEOMETRY;
    e.id = id;
    m_Script.push_back(e);
}

void CRecordingNestEngine::SendProgress(int kind, int sheet)
{
    KEvent e;
    e.kind = KEvent::PROGRESS;
    e.value = kind;
    e.sheet = sheet;
    m_Script.push_back(e);
}

// The index is looked up when the event is played, so the layout may be added to m_Sheets after
// this call.
void CRecordingNestEngine::ReportSheet(int sheet, int plates)
{
    KEvent e;
    e.kind = KEvent::SHEET;
    e.sheet = sheet;
    e.value = plates;
    m_Script.push_back(e);
}

void CRecordingNestEngine::ReportOrder(int plates, int first)
{
    KEvent e;
    e.kind = KEvent::ORDER;
    e.value = plates;
    e.first = first;
    m_Script.push_back(e);
}

// -- library and optimizer

int CRecordingNestEngine::NOpenNestLib(const std::string& folder, int cleanFolder, knest::ErrorFunction error)
{
    // Kept for the test to call itself: the script has no event that reports an error.
    m_fnError = error;
    return Call("NOpenNestLib", folder, cleanFolder, error);
}
int CRecordingNestEngine::NCloseNestLib() { return Call("NCloseNestLib"); }
int CRecordingNestEngine::NOpenOptimizer() { return Call("NOpenOptimizer"); }
int CRecordingNestEngine::NCloseOptimizer() { return Call("NCloseOptimizer"); }
int CRecordingNestEngine::NEnableOptimizer(int enable) { return Call("NEnableOptimizer", enable); }
int CRecordingNestEngine::NSetMaxTrials(int trials) { return Call("NSetMaxTrials", trials); }
int CRecordingNestEngine::NSetMaxTimeLimit(int seconds) { return Call("NSetMaxTimeLimit", seconds); }
int CRecordingNestEngine::NSetMinImprovementUtil(double percent) { return Call("NSetMinImprovementUtil", percent); }
int CRecordingNestEngine::NOptSetNestedLenAsTrialSelectionCriteria(int enable, int userDefined, double value)
{
    return Call("NOptSetNestedLenAsTrialSelectionCriteria", enable, userDefined, value);
}
int CRecordingNestEngine::NSetLastSheetNestDirn(int direction) { return Call("NSetLastSheetNestDirn", direction); }
int CRecordingNestEngine::NSetProgressiveOptimizer() { return Call("NSetProgressiveOptimizer"); }
int CRecordingNestEngine::NOptSelectTrialSet(unsigned char trialSet) { return Call("NOptSelectTrialSet", trialSet); }
int CRecordingNestEngine::NOptSetTrialStartHeight(double height) { return Call("NOptSetTrialStartHeight", height); }

// -- callbacks

int CRecordingNestEngine::NStartSettingCallBacks() { return Call("NStartSettingCallBacks"); }
// The callback is stored whatever answer is set for the function, here and in the setters below.
// Passing null takes it out again, and NNestOrder then skips its events.
int CRecordingNestEngine::NSetProgressFunctionCB(knest::ProgressFunction fn)
{
    m_fnProgress = fn;
    return Call("NSetProgressFunctionCB", fn);
}
int CRecordingNestEngine::NSetNewPartGeomHandleCB(knest::PartGeometryFunction fn)
{
    m_fnPartGeometry = fn;
    return Call("NSetNewPartGeomHandleCB", fn);
}
// Stored and recorded only; NNestOrder asks for part geometry but never for sheet geometry.
int CRecordingNestEngine::NSetNewSheetGeomHandleCB(knest::SheetGeometryFunction fn)
{
    m_fnSheetGeometry = fn;
    return Call("NSetNewSheetGeomHandleCB", fn);
}
int CRecordingNestEngine::NSetNestedSheetResultCB(knest::SheetResultFunction fn)
{
    m_fnSheetResult = fn;
    return Call("NSetNestedSheetResultCB", fn);
}
int CRecordingNestEngine::NSetNestedOrderResultCB(knest::OrderResultFunction fn)
{
    m_fnOrderResult = fn;
    return Call("NSetNestedOrderResultCB", fn);
}
// This callback and the write callback below are only stored; no script event calls them.
int CRecordingNestEngine::NSetReadOptDataCB(knest::ReadOptDataFunction fn)
{
    m_fnReadOpt = fn;
    return Call("NSetReadOptDataCB", fn);
}
int CRecordingNestEngine::NSetWriteOptDataCB(knest::WriteOptDataFunction fn)
{
    m_fnWriteOpt = fn;
    return Call("NSetWriteOptDataCB", fn);
}
int CRecordingNestEngine::NEndSettingCallBacks() { return Call("NEndSettingCallBacks"); }

// -- parameters

int CRecordingNestEngine::NStartSetParams() { return Call("NStartSetParams"); }
int CRecordingNestEngine::NSetResolution(double v) { return Call("NSetResolution", v); }
int CRecordingNestEngine::NSetCutterDiameter(double v) { return Call("NSetCutterDiameter", v); }
int CRecordingNestEngine::NSetClearance(double v) { return Call("NSetClearance", v); }
int CRecordingNestEngine::NSetConnectingDistance(double v) { return Call("NSetConnectingDistance", v); }
int CRecordingNestEngine::NSetFlatEndParams(int enable, double length)
{
    return Call("NSetFlatEndParams", enable, length);
}
int CRecordingNestEngine::NSetPartSeqMethod(int v) { return Call("NSetPartSeqMethod", v); }
int CRecordingNestEngine::NSetFitPartInPart(int partInPart, int preferHoles)
{
    return Call("NSetFitPartInPart", partInPart, preferHoles);
}
int CRecordingNestEngine::NSetPartDistType(int v) { return Call("NSetPartDistType", v); }
int CRecordingNestEngine::NSetApplyBestNestingDirection(int v) { return Call("NSetApplyBestNestingDirection", v); }
int CRecordingNestEngine::NSetEnableTurboMode(int v) { return Call("NSetEnableTurboMode", v); }
int CRecordingNestEngine::NSetDisablePartOrientationPreCheck(int v)
{
    return Call("NSetDisablePartOrientationPreCheck", v);
}
int CRecordingNestEngine::NSetNestPartsAlongSheetWidth(int v) { return Call("NSetNestPartsAlongSheetWidth", v); }
int CRecordingNestEngine::NEndSetParam() { return Call("NEndSetParam"); }

// -- part types and plates

int CRecordingNestEngine::NStartNewPartList() { return Call("NStartNewPartList"); }
int CRecordingNestEngine::NAddPartInfo(const std::string& partId, int quantity, int maxQuantity, int rectangular,
                                       double length, double width, double stepAngle, int constant78, int priority,
                                       int fitType, int reserved1, int reserved2)
{
    return Call("NAddPartInfo", partId, quantity, maxQuantity, rectangular, length, width, stepAngle, constant78,
                priority, fitType, reserved1, reserved2);
}
int CRecordingNestEngine::NEndNewPartList() { return Call("NEndNewPartList"); }
int CRecordingNestEngine::NStartNestOrder() { return Call("NStartNestOrder"); }
// The line lists all eighteen arguments in the order of the declaration, so a test finds a value
// by its position: the usable length is the tenth.
int CRecordingNestEngine::NAddSheetInfo(const std::string& name, int amount, int one1, int one2, double length,
                                        double width, int one3, double leftMargin, double bottomMargin,
                                        double usableLength, double usableWidth, int startingCorner, int direction,
                                        int constant78, int zero1, double collarSize, int zero2, int zero3)
{
    return Call("NAddSheetInfo", name, amount, one1, one2, length, width, one3, leftMargin, bottomMargin, usableLength,
                usableWidth, startingCorner, direction, constant78, zero1, collarSize, zero2, zero3);
}
int CRecordingNestEngine::NSetPreferLocalAreaToCollarWidth(const std::string& sheetName, int enable)
{
    return Call("NSetPreferLocalAreaToCollarWidth", sheetName, enable);
}
int CRecordingNestEngine::NSetSheetApplyMultipleCorners(const std::string& sheetName, int value)
{
    return Call("NSetSheetApplyMultipleCorners", sheetName, value);
}
// Takes effect between events: a callback that calls this lets the current event end, and
// NNestOrder looks at the flag before the next one. A stop of 0 is recorded but does not clear the
// flag.
int CRecordingNestEngine::NSetStopNesting(int stop)
{
    if (stop)
        m_bStopped = true;
    return Call("NSetStopNesting", stop);
}

// Plays the whole script on the caller's thread. The answer set for this function does not shorten
// the play: with a result of 0 the callbacks still run.
int CRecordingNestEngine::NNestOrder()
{
    // Recorded before the script starts, so the calls made from callbacks come after this line in
    // m_Calls.
    const int result = Call("NNestOrder");
    // A stop from an earlier run, or one sent before this call, does not carry over.
    m_bStopped = false;
    // The loop walks m_Script itself, so a callback must not add events: the vector could move its
    // elements under the loop.
    for (const KEvent& e : m_Script) {
        switch (e.kind) {
        case KEvent::GEOMETRY:
            // After a stop, part requests and progress are dropped, while sheet and order results
            // below still arrive.
            if (!m_bStopped && m_fnPartGeometry)
                m_fnPartGeometry(e.id.c_str());
            break;
        case KEvent::PROGRESS:
            if (m_bStopped || !m_fnProgress)
                break;
            // An index outside m_Sheets, the default -1 included, gives no layout; the callback
            // still runs, and its sheet inquiries answer 0. The pointer goes into the vector, so
            // m_Sheets must not grow or shrink during the callback.
            m_pCurrent = e.sheet >= 0 && e.sheet < int(m_Sheets.size()) ? &m_Sheets[size_t(e.sheet)] : nullptr;
            m_fnProgress(e.value);
            // Cleared at once, so that no later inquiry can read a layout whose callback is over.
            m_pCurrent = nullptr;
            break;
        case KEvent::SHEET:
            // No check of m_bStopped here: a stopped run still hands over its layouts.
            m_pCurrent = e.sheet >= 0 && e.sheet < int(m_Sheets.size()) ? &m_Sheets[size_t(e.sheet)] : nullptr;
            if (m_fnSheetResult)
                m_fnSheetResult(e.value);
            m_pCurrent = nullptr;
            break;
        case KEvent::ORDER:
            // Lets the order callback read m_Nested from its first entry, even if an earlier
            // reading broke off halfway.
            m_nNextNested = 0;
            if (m_fnOrderResult)
                m_fnOrderResult(e.first, e.value);
            break;
        }
    }
    return result;
}

// -- part geometry

int CRecordingNestEngine::NDwgGeomStart() { return Call("NDwgGeomStart"); }
int CRecordingNestEngine::NDwgGeomEnd() { return Call("NDwgGeomEnd"); }
int CRecordingNestEngine::NDwgProfsStart(int autoArrange) { return Call("NDwgProfsStart", autoArrange); }
int CRecordingNestEngine::NDwgProfsEnd() { return Call("NDwgProfsEnd"); }
int CRecordingNestEngine::NDwgPrimsStart() { return Call("NDwgPrimsStart"); }
int CRecordingNestEngine::NDwgPrimsEnd() { return Call("NDwgPrimsEnd"); }
int CRecordingNestEngine::NDwgClosedProfStart(int kind) { return Call("NDwgClosedProfStart", kind); }
int CRecordingNestEngine::NDwgClosedProfEnd() { return Call("NDwgClosedProfEnd"); }
int CRecordingNestEngine::NDwgAddLine(double x1, double y1, double x2, double y2)
{
    return Call("NDwgAddLine", x1, y1, x2, y2);
}
int CRecordingNestEngine::NDwgAddArc(double cx, double cy, double sx, double sy, double sweep)
{
    return Call("NDwgAddArc", cx, cy, sx, sy, sweep);
}
int CRecordingNestEngine::NDwgAddCircle(double cx, double cy, double radius)
{
    return Call("NDwgAddCircle", cx, cy, radius);
}

// -- inquiries

int CRecordingNestEngine::NInqNestedSheet(std::string* name, int* layout, int* identical, double* length,
                                          double* width, double* halfClearance, int* placements, int* types,
                                          double* partArea, double* utilisation, double* nestedLength,
                                          double* nestedWidth)
{
    const int result = Call("NInqNestedSheet");
    // The call is recorded already, but the caller's variables stay untouched when no layout is
    // current.
    if (!m_pCurrent)
        return 0;
    const KSheet& s = *m_pCurrent;
    // Counts the pieces of all types for a layout without a placement number of its own: types
    // with 2 and 3 pieces report 5, unless placements is set, say to 7, which is then reported
    // instead.
    int pieces = 0;
    for (const KType& t : s.types)
        pieces += int(t.pieces.size());
    Put(name, s.name);
    Put(layout, s.layout);
    Put(identical, s.identical);
    Put(length, s.length);
    Put(width, s.width);
    Put(halfClearance, s.halfClearance);
    Put(placements, s.placements >= 0 ? s.placements : pieces);
    Put(types, int(s.types.size()));
    Put(partArea, s.partArea);
    Put(utilisation, s.utilisation);
    Put(nestedLength, s.nestedLength);
    Put(nestedWidth, s.nestedWidth);
    // The values are filled in even when the test sets this answer to 0.
    return result;
}

int CRecordingNestEngine::NInqNestedPartType(int type, std::string* partId, int* count)
{
    const int result = Call("NInqNestedPartType", type);
    // Types count from 1: with two types, 1 and 2 are answered and 0 and 3 give 0.
    if (!m_pCurrent || type < 1 || type > int(m_pCurrent->types.size()))
        return 0;
    const KType& t = m_pCurrent->types[size_t(type - 1)];
    Put(partId, t.id);
    Put(count, int(t.pieces.size()));
    return result;
}

int CRecordingNestEngine::NInqNestedInstance(int type, int piece, int* typeOut, int* pieceOut, double* plateLength,
                                             double* plateWidth, double* x, double* y, int* mirrored, int* reserved,
                                             double* rotation)
{
    const int result = Call("NInqNestedInstance", type, piece);
    if (!m_pCurrent || type < 1 || type > int(m_pCurrent->types.size()))
        return 0;
    const KType& t = m_pCurrent->types[size_t(type - 1)];
    // Pieces count from 1 within their type, so piece 1 of type 2 is types[1].pieces[0].
    if (piece < 1 || piece > int(t.pieces.size()))
        return 0;
    const KInstance& i = t.pieces[size_t(piece - 1)];
    Put(typeOut, type);
    Put(pieceOut, piece);
    // The plate size comes from the current layout and is the same for each of its pieces.
    Put(plateLength, m_pCurrent->length);
    Put(plateWidth, m_pCurrent->width);
    Put(x, i.x);
    Put(y, i.y);
    // The script has no mirrored pieces, so this is 0 for every instance.
    Put(mirrored, 0);
    Put(reserved, 0);
    Put(rotation, i.rotation);
    return result;
}

// Hands out one entry of m_Nested per call. With two entries the answers are 1, 1, 0, and the next
// call starts again at the first. An answer set in m_Results is not used here, since the caller's
// loop ends on the 0.
int CRecordingNestEngine::NInqPartNested(std::string* partId, int* nested)
{
    Call("NInqPartNested");
    if (m_nNextNested >= m_Nested.size()) {
        m_nNextNested = 0;
        return 0;
    }
    Put(partId, m_Nested[m_nNextNested].first);
    Put(nested, m_Nested[m_nNextNested].second);
    ++m_nNextNested;
    return 1;
}

// This and the inquiries below need no current layout; they fill in the test's value whatever
// answer is set.
int CRecordingNestEngine::NInqBestUtil(double* utilisation)
{
    Put(utilisation, m_dBestUtil);
    return Call("NInqBestUtil");
}

int CRecordingNestEngine::NInqBestImpOverDefault(double* improvement)
{
    Put(improvement, m_dImprovement);
    return Call("NInqBestImpOverDefault");
}

// `which` is recorded but does not change the number given back.
int CRecordingNestEngine::NInqTotAvailableTrials(int which, int* trials)
{
    Put(trials, m_nTrials);
    return Call("NInqTotAvailableTrials", which);
}

int CRecordingNestEngine::NInqOptBreakCause(int* cause)
{
    Put(cause, m_nBreakCause);
    return Call("NInqOptBreakCause");
}

int CRecordingNestEngine::NInqPartOrientationAnalysed(std::string* partId, int* value)
{
    Put(partId, m_sAnalysedPart);
    Put(value, m_nAnalysedValue);
    return Call("NInqPartOrientationAnalysed");
}
