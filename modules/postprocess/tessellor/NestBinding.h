// The nesting module's side of the engine protocol: for one material and thickness group the six
// steps (open the engine, callbacks, parameters, the part list, the plates and the nesting run,
// close), the callbacks the engine calls while it nests (progress, part geometry, results) and
// what they collect. Nothing is written here: the plates and placements the engine reports are
// kept in memory for the driver (Tessellor.h), which stores them all at once.
#pragma once
#include "NestedParts.h"
#include "TessellorSettings.h"
#include "platform/KTypes.h"
#include "modules/postprocess/nest/NestEngine.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CRunProgress;

namespace kprint {
class CPart;
class CPartFile;
}

// One placement as the engine reports it.
struct KNestPlacement {
    int part = 0;            // the part's number in the part file (IdxBRN)
    double x = 0, y = 0;     // mm
    double rotation = 0;     // degrees
};

// One nested plate.
struct KNestPlate {
    QString name;
    int material = 0;
    double thickness = 0;
    double length = 0, width = 0;          // the stock plate
    double usedLength = 0, usedWidth = 0;  // trimmed by the remnant limits
    double partArea = 0;                   // mm²
    std::vector<KNestPlacement> placements;

    double Utilization() const;            // part area ÷ used area × 100; 0 without used area
};

// What one group's engine run left.
struct KNestGroupResult {
    std::vector<KNestPlate> plates;
    int nestedParts = 0;           // the sum of the engine's nested counts
    bool optimizer = false;
    double improvement = 0;        // the optimizer's, percent
    int breakCause = 0;
    qint64 seconds = 0;            // the nesting call's time
};

// A stock size offered to the engine.
struct KNestStock {
    int length = 0, width = 0, amount = 0;
};

// A part type as the module hands it to the engine (NAddPartInfo).
struct KNestPartInfo {
    int quantity = 0;
    bool rectangular = false;
    bool contour = false;
    double stepAngle = 0;
    int priority = 0;
    int fitType = 0;
};

class CNestBinding {
public:
    // The six steps of one group, in order; a step's name is used in its failure text.
    enum Step { START_NESTING, SET_CALLBACKS, SET_PARAMETERS, SET_PARTS, NEST_THE_ORDER, END_NESTING };
    static const char* StepName(Step step);

    // The clock of the summary's time, in seconds (tests set their own).
    using Clock = std::function<qint64()>;

    CNestBinding(const CTessellorSettings& settings, kprint::CPartFile& partFile, Clock clock);
    ~CNestBinding();
    CNestBinding(const CNestBinding&) = delete;
    CNestBinding& operator=(const CNestBinding&) = delete;

    // Nests the group that starts at rows[pos] (the rows of the material with a thickness within
    // 0.05 of the first row's) on the stock; pos moves past the group. False when a step failed
    // (FailedStep, EngineError) or the user stopped the engine (Stopped).
    bool NestGroup(const std::vector<KNestRow>& rows, size_t& pos, const std::vector<KNestStock>& stock,
                   KNestGroupResult& result);

    Step FailedStep() const { return m_FailedStep; }
    // What the engine's error callback said last ("" when nothing).
    QString EngineError() const { return m_sEngineError; }
    bool Stopped() const { return m_bStopped; }
    // Parts handed to the engine so far in the run (the progress total).
    int ProgressTotal() const { return m_nProgressTotal; }

    // The part type of a row: step angle, rectangular, priority and fit type from the settings
    // and the row's NestParam letters, the given quantity.
    static KNestPartInfo PartInfo(const KNestRow& row, int quantity, const CTessellorSettings& settings);

    // Describes a part's cutting items to the engine (between NDwgGeomStart and NDwgGeomEnd).
    struct KGeometryOptions {
        bool profiles = false, autoArrange = false, lastContourOnly = false, closeContours = false;
        double skipHoles = 0;
    };
    static KGeometryOptions GeometryOptions(const CTessellorSettings& settings);
    static void SendGeometry(knest::INestEngine& engine, const kprint::CPart& part, const KGeometryOptions& options);

    // The plate name: material text, thickness, size ("Stahl verzinkt 1.00mm 3000X1500").
    static QString PlateName(int material, double thickness, int length, int width);

    // The stored optimizer data (tests look at it): at most 2048 bytes.
    static std::vector<char>& OptimizerData();
    static QString OptimizerDataPath();
    static constexpr int OptimizerDataMax = 2048;

private:
    bool StartNesting();
    bool SetCallBacks();
    bool SetParameters();
    bool SetParts(const std::vector<KNestRow>& rows, size_t& pos);
    bool NestTheOrder(const std::vector<KNestStock>& stock);
    bool EndNesting();
    void CloseEngine();
    void EndGroupProgress();   // the progress display of the group, when it was started
    void Progress(DWORD pos, const QString& text);   // the group's progress position and text

    // The engine's callbacks (plain functions; they reach the binding that runs).
    static int OnError(int number, int type, int whom, const char* message);
    static int OnProgress(int kind);
    static int OnPartGeometry(const char* partId);
    static int OnSheetGeometry();
    static int OnSheetResult(int plates);
    static int OnOrderResult(int first, int plates);
    static int OnReadOptData(void* data, int length);
    static int OnWriteOptData(const void* data, int length);

    KNestPlate InquireSheet(double* halfClearance = nullptr);

    const CTessellorSettings& m_Settings;
    kprint::CPartFile& m_PartFile;
    Clock m_Clock;
    std::unique_ptr<knest::INestEngine> m_pEngine;
    std::unique_ptr<class QTemporaryDir> m_pWorkDir;
    std::map<int, std::unique_ptr<kprint::CPart>> m_Cache;   // by part index, for the group

    int m_nMaterial = 0;
    double m_dThickness = 0;
    bool m_bOptimizer = false, m_bProgressive = false;
    std::unique_ptr<CRunProgress> m_pProgress;   // the group's progress, from NestTheOrder on
    Step m_FailedStep = START_NESTING;
    QString m_sEngineError;
    KNestGroupResult* m_pResult = nullptr;

    // Run counters: they go on across the groups of a run.
    int m_nProgressTotal = 0;
    int m_nSheets = 0;
    int m_nOptimizerTrials = 0;
    int m_nPumpCountdown = 0;
    bool m_bStopped = false;
    QString m_sPrefix;
};
