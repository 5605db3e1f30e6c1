// The call protocol of the nesting engine: the nesting module opens an engine, hands it
// settings, part types and stock plates, lets it nest, and reads the result through inquiries
// made from inside the engine's callbacks. One member per engine function, named as the
// module calls it. docs/nesting.md describes the order of the calls and what our engine does
// with each of them.
//
// Conventions: every member returns non-zero on success and 0 on failure (NAddPartInfo and
// NAddSheetInfo exactly 1); texts are UTF-8 of any length; lengths are millimetres, areas
// square millimetres, angles degrees (counter-clockwise positive); outputs go through pointers,
// and a null output pointer is skipped.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace knest {

// Callbacks are plain functions of the nesting module.
using ErrorFunction = int (*)(int number, int type, int whom, const char* message);
using ProgressFunction = int (*)(int kind);
using PartGeometryFunction = int (*)(const char* partId);
using SheetGeometryFunction = int (*)();
using SheetResultFunction = int (*)(int plates);
using OrderResultFunction = int (*)(int first, int plates);
using ReadOptDataFunction = int (*)(void* data, int length);
using WriteOptDataFunction = int (*)(const void* data, int length);

// Progress kinds the engine reports.
enum : int {
    NEST_PROGRESS_IDLE = 0,          // before every placement attempt and while a long one runs
    NEST_PROGRESS_SHEET = 1,         // a plate is closed; the sheet inquiries report it
    NEST_PROGRESS_ANALYSED = 10,     // a part's orientation was analysed (our engine never sends it)
    NEST_PROGRESS_POLL = 19,         // before every placement attempt: the last chance to stop
    NEST_PROGRESS_TRIAL_START = 102, // a trial begins
    NEST_PROGRESS_TRIAL_END = 103,   // an optimizer trial ended
    NEST_PROGRESS_TRIALS_DONE = 104, // the optimizer's trials are over
};

// Error callback types.
enum : int {
    NEST_ERROR_WARNING = 1,          // nesting goes on
    NEST_ERROR_FAILURE = 2,          // the call that reports it fails
};

// Why the optimizer's trials ended.
enum : int {
    NEST_BREAK_ALL_TRIALS = 0,
    NEST_BREAK_TIME = 1,
    NEST_BREAK_IMPROVEMENT = 2,
    NEST_BREAK_STOPPED = 3,
};

class INestEngine {
public:
    virtual ~INestEngine() = default;

    // -- library and optimizer
    virtual int NOpenNestLib(const std::string& folder, int cleanFolder, ErrorFunction error) = 0;
    virtual int NCloseNestLib() = 0;
    virtual int NOpenOptimizer() = 0;
    virtual int NCloseOptimizer() = 0;
    virtual int NEnableOptimizer(int enable) = 0;
    virtual int NSetMaxTrials(int trials) = 0;
    virtual int NSetMaxTimeLimit(int seconds) = 0;
    virtual int NSetMinImprovementUtil(double percent) = 0;
    virtual int NOptSetNestedLenAsTrialSelectionCriteria(int enable, int userDefined, double value) = 0;
    virtual int NSetLastSheetNestDirn(int direction) = 0;
    virtual int NSetProgressiveOptimizer() = 0;
    virtual int NOptSelectTrialSet(unsigned char trialSet) = 0;
    virtual int NOptSetTrialStartHeight(double height) = 0;

    // -- callbacks
    virtual int NStartSettingCallBacks() = 0;
    virtual int NSetProgressFunctionCB(ProgressFunction fn) = 0;
    virtual int NSetNewPartGeomHandleCB(PartGeometryFunction fn) = 0;
    virtual int NSetNewSheetGeomHandleCB(SheetGeometryFunction fn) = 0;
    virtual int NSetNestedSheetResultCB(SheetResultFunction fn) = 0;
    virtual int NSetNestedOrderResultCB(OrderResultFunction fn) = 0;
    virtual int NSetReadOptDataCB(ReadOptDataFunction fn) = 0;
    virtual int NSetWriteOptDataCB(WriteOptDataFunction fn) = 0;
    virtual int NEndSettingCallBacks() = 0;

    // -- parameters
    virtual int NStartSetParams() = 0;
    virtual int NSetResolution(double resolution) = 0;
    virtual int NSetCutterDiameter(double diameter) = 0;
    virtual int NSetClearance(double clearance) = 0;
    virtual int NSetConnectingDistance(double distance) = 0;
    virtual int NSetFlatEndParams(int enable, double length) = 0;
    virtual int NSetPartSeqMethod(int method) = 0;
    virtual int NSetFitPartInPart(int partInPart, int preferHoles) = 0;
    virtual int NSetPartDistType(int type) = 0;
    virtual int NSetApplyBestNestingDirection(int enable) = 0;
    virtual int NSetEnableTurboMode(int enable) = 0;
    virtual int NSetDisablePartOrientationPreCheck(int disable) = 0;
    virtual int NSetNestPartsAlongSheetWidth(int enable) = 0;
    virtual int NEndSetParam() = 0;

    // -- part types
    virtual int NStartNewPartList() = 0;
    virtual int NAddPartInfo(const std::string& partId, int quantity, int maxQuantity, int rectangular,
                             double length, double width, double stepAngle, int constant78, int priority,
                             int fitType, int reserved1, int reserved2) = 0;
    virtual int NEndNewPartList() = 0;

    // -- plates and the nesting run
    virtual int NStartNestOrder() = 0;
    virtual int NAddSheetInfo(const std::string& name, int amount, int one1, int one2, double length,
                              double width, int one3, double leftMargin, double bottomMargin,
                              double usableLength, double usableWidth, int startingCorner, int direction,
                              int constant78, int zero1, double collarSize, int zero2, int zero3) = 0;
    virtual int NSetPreferLocalAreaToCollarWidth(const std::string& sheetName, int enable) = 0;
    virtual int NSetSheetApplyMultipleCorners(const std::string& sheetName, int value) = 0;
    virtual int NNestOrder() = 0;
    virtual int NSetStopNesting(int stop) = 0;

    // -- part geometry, from inside the part-geometry callback
    virtual int NDwgGeomStart() = 0;
    virtual int NDwgGeomEnd() = 0;
    virtual int NDwgProfsStart(int autoArrange) = 0;
    virtual int NDwgProfsEnd() = 0;
    virtual int NDwgPrimsStart() = 0;
    virtual int NDwgPrimsEnd() = 0;
    virtual int NDwgClosedProfStart(int kind) = 0;
    virtual int NDwgClosedProfEnd() = 0;
    virtual int NDwgAddLine(double x1, double y1, double x2, double y2) = 0;
    // An arc from its start point (sx, sy) about the centre by the signed sweep.
    virtual int NDwgAddArc(double cx, double cy, double sx, double sy, double sweep) = 0;
    virtual int NDwgAddCircle(double cx, double cy, double radius) = 0;

    // -- inquiries
    // The current plate layout: name, layout number, identical plates, plate length and width,
    // half the clearance, placements, part types, part area, utilisation, nested length and width.
    virtual int NInqNestedSheet(std::string* name, int* layout, int* identical, double* length, double* width,
                                double* halfClearance, int* placements, int* types, double* partArea,
                                double* utilisation, double* nestedLength, double* nestedWidth) = 0;
    virtual int NInqNestedPartType(int type, std::string* partId, int* count) = 0;
    virtual int NInqNestedInstance(int type, int piece, int* typeOut, int* pieceOut, double* plateLength,
                                   double* plateWidth, double* x, double* y, int* mirrored, int* reserved,
                                   double* rotation) = 0;
    // Each call gives the next part type with its nested count; 0 after the last (and starts over).
    virtual int NInqPartNested(std::string* partId, int* nested) = 0;
    virtual int NInqBestUtil(double* utilisation) = 0;
    virtual int NInqBestImpOverDefault(double* improvement) = 0;
    virtual int NInqTotAvailableTrials(int which, int* trials) = 0;
    virtual int NInqOptBreakCause(int* cause) = 0;
    virtual int NInqPartOrientationAnalysed(std::string* partId, int* value) = 0;
};

// The slot the nesting module takes its engine from. An empty factory restores the default,
// our true-shape engine; tests install a recording fake.
using EngineFactory = std::function<std::unique_ptr<INestEngine>()>;
void SetEngineFactory(EngineFactory factory);
std::unique_ptr<INestEngine> CreateEngine();

} // namespace knest
