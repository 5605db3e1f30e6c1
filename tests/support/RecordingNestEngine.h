// A nesting engine for tests of the nesting module: it records every call with its arguments
// (one line per call, numbers locale-free) and, inside NNestOrder, plays a script of callbacks
// (geometry requests, progress kinds, plate layouts, the order result) whose inquiries it
// answers from the script's tables. Each function answers 1 unless the test sets another result.
#pragma once
#include "modules/postprocess/nest/NestEngine.h"
#include <map>
#include <string>
#include <vector>

// The test sets the tables, hands the object to the code under test as a knest::INestEngine, then
// checks m_Calls. The members are public so that a test can also call a stored callback directly.
// Nothing is nested or computed: apart from the piece and type counts, the inquiries give back
// what the test put in.
class CRecordingNestEngine : public knest::INestEngine {
public:
    // Position and rotation are passed on unchanged by NInqNestedInstance.
    struct KInstance {
        double x = 0, y = 0, rotation = 0;
    };
    // The place in KSheet::types, plus one, is the type number of the inquiries. The count
    // reported for a type is the size of `pieces`, so a type without pieces is reported with 0.
    struct KType {
        std::string id;
        std::vector<KInstance> pieces;
    };
    // One plate layout the script reports; the sheet inquiries answer from it.
    struct KSheet {
        std::string name;
        // A placement number from 0 up is reported as it stands, even if it differs from the
        // pieces listed.
        int layout = 1, identical = 1, placements = -1;   // placements -1: the pieces of all types
        // Not derived from one another or from the pieces: a test that needs a matching area and
        // utilisation sets both.
        double length = 0, width = 0, halfClearance = 0, partArea = 0, utilisation = 0;
        double nestedLength = 0, nestedWidth = 0;
        std::vector<KType> types;
    };
    // One step of the script. The kind decides which of the other fields are read; the rest keep
    // their defaults.
    struct KEvent {
        enum Kind { GEOMETRY, PROGRESS, SHEET, ORDER } kind = PROGRESS;
        std::string id;     // GEOMETRY: the part asked for
        int value = 0;      // PROGRESS: the kind; SHEET: plates with the layout; ORDER: plates
        // For a progress event of any kind the index chooses the layout that inquiries can read;
        // -1 means none.
        int sheet = -1;     // PROGRESS 1 and SHEET: index into m_Sheets
        // Passed to the order callback ahead of `value`.
        int first = 1;      // ORDER: its first argument
    };

    // -- what the test sets
    std::map<std::string, int> m_Results;            // a function's answer (default 1)
    // Not emptied by NNestOrder, so a second call plays the same events again.
    std::vector<KEvent> m_Script;                    // what NNestOrder plays, in order
    // Must keep its size while a callback runs, because the current layout is a pointer into it.
    std::vector<KSheet> m_Sheets;
    // Part id and number nested. Independent of the pieces in m_Sheets, so a test that reads both
    // keeps them in step itself.
    std::vector<std::pair<std::string, int>> m_Nested;   // NInqPartNested's answers
    // Reported as set, not worked out from the layouts.
    double m_dBestUtil = 0, m_dImprovement = 0;
    // The trial number is the answer for every `which`.
    int m_nTrials = 1, m_nBreakCause = 0;
    std::string m_sAnalysedPart;
    int m_nAnalysedValue = 0;

    // -- what the engine saw
    std::vector<std::string> m_Calls;
    // Cleared when NNestOrder starts, so after a run it tells whether a stop came during that run
    // or since.
    bool m_bStopped = false;                         // NSetStopNesting(1) arrived
    // Null until the code under test registers the function. The script plays only the progress,
    // part geometry, sheet result and order result callbacks; the others are here for a test to
    // inspect or call.
    knest::ErrorFunction m_fnError = nullptr;
    knest::ProgressFunction m_fnProgress = nullptr;
    knest::PartGeometryFunction m_fnPartGeometry = nullptr;
    knest::SheetGeometryFunction m_fnSheetGeometry = nullptr;
    knest::SheetResultFunction m_fnSheetResult = nullptr;
    knest::OrderResultFunction m_fnOrderResult = nullptr;
    knest::ReadOptDataFunction m_fnReadOpt = nullptr;
    knest::WriteOptDataFunction m_fnWriteOpt = nullptr;

    // The calls whose name starts with prefix ("" for all), in order.
    std::vector<std::string> Calls(const std::string& prefix = "") const;

    // Script helpers.
    void AskGeometry(const std::string& id);
    // With a sheet index, the progress callback can use the sheet inquiries just as the sheet
    // callback can.
    void SendProgress(int kind, int sheet = -1);
    // `plates` goes to the callback only; KSheet::identical is a separate value and is not
    // adjusted to it.
    void ReportSheet(int sheet, int plates = 1);
    void ReportOrder(int plates, int first = 1);

    // The functions do not check that they are called in a sensible order, or that a start call
    // has its end. A test that cares compares the order of the lines in m_Calls.
    int NOpenNestLib(const std::string& folder, int cleanFolder, knest::ErrorFunction error) override;
    int NCloseNestLib() override;
    int NOpenOptimizer() override;
    int NCloseOptimizer() override;
    int NEnableOptimizer(int enable) override;
    int NSetMaxTrials(int trials) override;
    int NSetMaxTimeLimit(int seconds) override;
    int NSetMinImprovementUtil(double percent) override;
    int NOptSetNestedLenAsTrialSelectionCriteria(int enable, int userDefined, double value) override;
    int NSetLastSheetNestDirn(int direction) override;
    int NSetProgressiveOptimizer() override;
    int NOptSelectTrialSet(unsigned char trialSet) override;
    int NOptSetTrialStartHeight(double height) override;

    // The start and end calls only leave a line; a callback set outside the pair is stored all the
    // same.
    int NStartSettingCallBacks() override;
    int NSetProgressFunctionCB(knest::ProgressFunction fn) override;
    int NSetNewPartGeomHandleCB(knest::PartGeometryFunction fn) override;
    int NSetNewSheetGeomHandleCB(knest::SheetGeometryFunction fn) override;
    int NSetNestedSheetResultCB(knest::SheetResultFunction fn) override;
    int NSetNestedOrderResultCB(knest::OrderResultFunction fn) override;
    int NSetReadOptDataCB(knest::ReadOptDataFunction fn) override;
    int NSetWriteOptDataCB(knest::WriteOptDataFunction fn) override;
    int NEndSettingCallBacks() override;

    int NStartSetParams() override;
    int NSetResolution(double resolution) override;
    int NSetCutterDiameter(double diameter) override;
    int NSetClearance(double clearance) override;
    int NSetConnectingDistance(double distance) override;
    int NSetFlatEndParams(int enable, double length) override;
    int NSetPartSeqMethod(int method) override;
    int NSetFitPartInPart(int partInPart, int preferHoles) override;
    int NSetPartDistType(int type) override;
    int NSetApplyBestNestingDirection(int enable) override;
    int NSetEnableTurboMode(int enable) override;
    int NSetDisablePartOrientationPreCheck(int disable) override;
    int NSetNestPartsAlongSheetWidth(int enable) override;
    int NEndSetParam() override;

    // The parts and plates announced here are recorded as text and have no effect on the script,
    // which reports whatever layouts the test put in m_Sheets.
    int NStartNewPartList() override;
    int NAddPartInfo(const std::string& partId, int quantity, int maxQuantity, int rectangular, double length,
                     double width, double stepAngle, int constant78, int priority, int fitType, int reserved1,
                     int reserved2) override;
    int NEndNewPartList() override;

    int NStartNestOrder() override;
    int NAddSheetInfo(const std::string& name, int amount, int one1, int one2, double length, double width, int one3,
                      double leftMargin, double bottomMargin, double usableLength, double usableWidth,
                      int startingCorner, int direction, int constant78, int zero1, double collarSize, int zero2,
                      int zero3) override;
    int NSetPreferLocalAreaToCollarWidth(const std::string& sheetName, int enable) override;
    int NSetSheetApplyMultipleCorners(const std::string& sheetName, int value) override;
    // Returns after the last event, so all callbacks have run by then.
    int NNestOrder() override;
    // Useful only from inside a callback, as the start of a run clears the flag.
    int NSetStopNesting(int stop) override;

    // Contours sent in answer to a geometry request are kept only as lines in m_Calls; these
    // functions neither join nor check them.
    int NDwgGeomStart() override;
    int NDwgGeomEnd() override;
    int NDwgProfsStart(int autoArrange) override;
    int NDwgProfsEnd() override;
    int NDwgPrimsStart() override;
    int NDwgPrimsEnd() override;
    int NDwgClosedProfStart(int kind) override;
    int NDwgClosedProfEnd() override;
    int NDwgAddLine(double x1, double y1, double x2, double y2) override;
    int NDwgAddArc(double cx, double cy, double sx, double sy, double sweep) override;
    int NDwgAddCircle(double cx, double cy, double radius) override;

    // Answers 0 and writes nothing unless a progress or sheet callback with a valid index is
    // running; the same holds for the two inquiries below. Each output pointer may be null.
    int NInqNestedSheet(std::string* name, int* layout, int* identical, double* length, double* width,
                        double* halfClearance, int* placements, int* types, double* partArea, double* utilisation,
                        double* nestedLength, double* nestedWidth) override;
    int NInqNestedPartType(int type, std::string* partId, int* count) override;
    int NInqNestedInstance(int type, int piece, int* typeOut, int* pieceOut, double* plateLength,
                           double* plateWidth, double* x, double* y, int* mirrored, int* reserved,
                           double* rotation) override;
    // To be called until it answers 0, which also rewinds it.
    int NInqPartNested(std::string* partId, int* nested) override;
    int NInqBestUtil(double* utilisation) override;
    int NInqBestImpOverDefault(double* improvement) override;
    int NInqTotAvailableTrials(int which, int* trials) override;
    int NInqOptBreakCause(int* cause) override;
    int NInqPartOrientationAnalysed(std::string* partId, int* value) override;

private:
    // Defined in the .cpp file, which is enough because this private template is used only there.
    template<class... Args> int Call(const char* name, const Args&... args);
    int Result(const char* name) const;

    // Not owned: points into m_Sheets during a progress or sheet callback and is null otherwise.
    const KSheet* m_pCurrent = nullptr;
    // Index into m_Nested of the entry NInqPartNested gives next.
    size_t m_nNextNested = 0;
};
