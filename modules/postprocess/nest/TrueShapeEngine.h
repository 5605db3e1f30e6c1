// Our nesting engine behind the call protocol: true-shape nesting of part outlines on
// rectangular stock plates, plate by plate with no-fit regions (NestPacker.h), and seeded
// trials. Everything runs on the caller's thread inside NNestOrder, which
// asks each part type's geometry once, nests, and reports the plates through the callbacks.
// docs/nesting.md lists every rule and every setting without effect.
#pragma once
#include "NestEngine.h"
#include "NestGeometry.h"
#include "NestPacker.h"
#include <vector>

namespace knest {

// Error numbers the engine reports through the error callback (whom is always 0).
enum : int {
    NEST_ERR_HULL = 1,          // warning: no closed contour, nested as its convex hull
    NEST_ERR_NO_GEOMETRY = 2,   // a part type without any geometry
    NEST_ERR_NO_AREA = 3,       // a part type whose geometry encloses no area
    NEST_ERR_ORDER = 10,        // a call out of the protocol's order
    NEST_ERR_VALUE = 11,        // a value the engine cannot take
};

class CNestEngine final : public INestEngine {
public:
    CNestEngine();
    ~CNestEngine() override;

    int NOpenNestLib(const std::string& folder, int cleanFolder, ErrorFunction error) override;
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

    int NStartSettingCallBacks() override;
    int NSetProgressFunctionCB(ProgressFunction fn) override;
    int NSetNewPartGeomHandleCB(PartGeometryFunction fn) override;
    int NSetNewSheetGeomHandleCB(SheetGeometryFunction fn) override;
    int NSetNestedSheetResultCB(SheetResultFunction fn) override;
    int NSetNestedOrderResultCB(OrderResultFunction fn) override;
    int NSetReadOptDataCB(ReadOptDataFunction fn) override;
    int NSetWriteOptDataCB(WriteOptDataFunction fn) override;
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
    int NNestOrder() override;
    int NSetStopNesting(int stop) override;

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

    int NInqNestedSheet(std::string* name, int* layout, int* identical, double* length, double* width,
                        double* halfClearance, int* placements, int* types, double* partArea, double* utilisation,
                        double* nestedLength, double* nestedWidth) override;
    int NInqNestedPartType(int type, std::string* partId, int* count) override;
    int NInqNestedInstance(int type, int piece, int* typeOut, int* pieceOut, double* plateLength,
                           double* plateWidth, double* x, double* y, int* mirrored, int* reserved,
                           double* rotation) override;
    int NInqPartNested(std::string* partId, int* nested) override;
    int NInqBestUtil(double* utilisation) override;
    int NInqBestImpOverDefault(double* improvement) override;
    int NInqTotAvailableTrials(int which, int* trials) override;
    int NInqOptBreakCause(int* cause) override;
    int NInqPartOrientationAnalysed(std::string* partId, int* value) override;

    // The turns a step angle allows, in degrees.
    static std::vector<double> Turns(double stepAngle);

private:
    struct KPartType {
        std::string id;
        int quantity = 0;
        bool rectangular = false;
        double length = 0, width = 0, stepAngle = 0;
        int priority = 0;
    };
    // A plate layout as the sheet inquiries report it.
    struct KLayout {
        int stock = 0;
        int number = 0;                          // in the order (or in the trial, while it runs)
        int identical = 1;
        std::vector<KPlacement> placements;
        std::vector<int> types;                  // part indexes on the plate, in part-list order
        std::vector<std::vector<int>> pieces;    // per type, indexes into placements
        double partArea = 0;                     // mm²
        double nestedLength = 0, nestedWidth = 0;   // extent of the outlines from the plate's origin, mm
        double lowX = 0, lowY = 0;                  // their lowest x and y, mm
    };
    struct KTrial {
        KPackResult result;
        int nestedPieces = 0;
        double lastExtent = 0;                   // the last plate's extent along its nesting direction
        double utilisation = 0;
    };

    int Fail(int number, const std::string& text);
    void Warn(int number, const std::string& text);
    bool Require(bool condition, const char* call);
    bool Finite(std::initializer_list<double> values, const char* call);
    void ClearResults();
    bool ReadGeometry(std::vector<KPackPart>& pack);
    KLayout MakeLayout(const KPackedPlate& plate, int number) const;
    KTrial Evaluate(KPackResult result) const;
    static bool Better(const KTrial& a, const KTrial& b);
    std::vector<int> BaseOrder() const;
    void Progress(int kind);

    // protocol state
    bool m_bOpen = false, m_bOptimizer = false, m_bOptimizerEnabled = false;
    bool m_bCallbacks = false, m_bParams = false, m_bPartList = false, m_bPartsDone = false;
    bool m_bOrder = false, m_bNesting = false, m_bStop = false;
    // geometry description, valid inside the part-geometry callback
    KPartDrawing* m_pDrawing = nullptr;
    bool m_bGeom = false, m_bProfs = false, m_bPrims = false, m_bProfile = false;

    ErrorFunction m_fnError = nullptr;
    ProgressFunction m_fnProgress = nullptr;
    PartGeometryFunction m_fnPartGeometry = nullptr;
    SheetGeometryFunction m_fnSheetGeometry = nullptr;
    SheetResultFunction m_fnSheetResult = nullptr;
    OrderResultFunction m_fnOrderResult = nullptr;
    ReadOptDataFunction m_fnReadOpt = nullptr;
    WriteOptDataFunction m_fnWriteOpt = nullptr;

    double m_dResolution = 1.0, m_dClearance = 0, m_dConnect = 3.0;
    int m_nMaxTrials = 0, m_nMaxTime = 0;
    double m_dMinImprovement = 0;

    std::vector<KPartType> m_Parts;
    std::vector<KPackPart> m_Pack;
    std::vector<KPackStock> m_Stock;

    // results
    const KLayout* m_pCurrent = nullptr;    // what the sheet inquiries answer
    std::vector<int> m_Nested;              // per part type, after the nesting
    size_t m_nNextNested = 0;
    double m_dBestUtil = 0, m_dImprovement = 0;
    int m_nTrials = 1, m_nBreakCause = NEST_BREAK_ALL_TRIALS;
};

} // namespace knest
