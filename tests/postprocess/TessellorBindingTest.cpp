// The nesting module's side of the engine protocol, against the recording engine: the calls of
// one group with their arguments, the part types from the settings and NestParam letters, the
// trial sets, the walk over a part's cutting items and the stored optimizer data.
#include "TessellorSpy.h"
#include "common/TestEnv.h"
#include "modules/postprocess/tessellor/NestBinding.h"
#include "modules/print/CadFiles.h"
#include "modules/print/CadItems.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Shared ground for the binding tests: settings are parsed from text, rows and stock are built in
// memory, and a spy engine records what the binding calls. Run installs the spy, nests one group
// from row 0 and leaves the outcome in m_bOk and m_nPos, so Settings has to be called before it.
class TessellorBinding : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("temp")));
    }

    // Settings from text; the profile's defaults for the host settings.
    void Settings(const QString& text)
    {
        // Clearing first lets one test call Settings several times without keys of an earlier text
        // showing through. The text may open [init] again, as the first test does, and Temp Dir
        // still holds.
        m_Settings.m_Ini.RemoveAll();
        m_Settings.m_Ini.ParseText(QStringLiteral("[init]\nTemp Dir = %1\n").arg(Path("temp")) + text);
    }

    // The defaults describe one piece of 500 x 400 in material 1, 1.0 thick. Rows that differ only
    // in idx therefore fall into the same group but become separate part types.
    static KNestRow Row(int idx, int length = 500, int width = 400, const QString& nestParam = QString(), int pieces = 1,
                        int material = 1, double thickness = 1.0)
    {
        KNestRow r;
        r.idxBrn = idx;
        r.length = length;
        r.width = width;
        r.nestParam = nestParam;
        r.pieces = pieces;
        r.materialId = material;
        r.thickness = thickness;
        return r;
    }

    // Runs one group with the spy; the calls of its engine.
    std::vector<std::string> Run(const std::vector<KNestRow>& rows, const std::vector<KNestStock>& stock = {{3000, 1500, 20}})
    {
        // The installed spy has to outlive the binding's work, because the binding takes its
        // engine from the slot while nesting. As a local it is removed again on every way out of
        // this function.
        CSpyEngine::CInstall install(m_Log);
        kprint::CPartFile partFile;
        CNestBinding binding(m_Settings, partFile, [] { return qint64(0); });
        // The position goes in as the index of the group's first row and comes back as the index
        // behind its last one, which is where the next group would start.
        size_t pos = 0;
        KNestGroupResult result;
        m_bOk = binding.NestGroup(rows, pos, stock, result);
        m_nPos = pos;
        // The log keeps a list of calls per engine over the whole test, so the last entry belongs
        // to this run. It is empty when no engine was made.
        return m_Log.runs.empty() ? std::vector<std::string>() : m_Log.runs.back();
    }

    CTessellorSettings m_Settings;
    CSpyEngine::KLog m_Log;
    bool m_bOk = false;
    size_t m_nPos = 0;
};

} // namespace

// One run with nearly every setting away from its default, compared as a whole list: a call that
// is missing, added or moved fails the test, not just a wrong argument.
TEST_F(TessellorBinding, OneGroupWithOptimizerAndProgressiveFlagCallsTheEngineInOrder)
{
    Settings("[init]\nClean temp dir = 0\n"
             "[Optimizer]\nEnable optimizer = 1\nMax trials = 5\nMax time = 30\nMin improvement = 2.5\n"
             "Nested length as criteria = 1\nUser defined criteria = 0.5\nLast sheet direction = Y\nProgressive = 1\n"
             "[Trials]\n1 = Random trials\n"
             "[Parameters]\nResolution = 0.5\nCutter diameter = 2\nClearance = 1.5\nConnecting distance = 4\n"
             "Flat end fit = 3\nSequence method = 2\nNest part in part = 0\nPrefer hole fitting = 0\nPart dist type = 1\n"
             "Best nesting dir = 1\nTurbo mode = 1\nOrientation precheck = 0\nNeset along sheet width = 1\n"
             "[Parts]\nDefault step angle = 45, 90\nForced priority = 0\n"
             "[Sheets]\nStarting corner = 2\nCollar size = 10\nNesting direction = Y\nPrefer local area = 1\n"
             "Apply multiple corners = 3\n");
    // The two rows with index 1 become one type of two pieces, and the row with index 3 has
    // material 2, so it ends the group at position 3. The third number of each stock entry is the
    // amount offered to the engine.
    std::vector<std::string> calls =
        Run({Row(1), Row(1), Row(2, 300, 200), Row(3, 100, 100, QString(), 1, 2)}, {{3000, 1500, 20}, {2500, 1250, 7}});
    EXPECT_TRUE(m_bOk);
    EXPECT_EQ(m_nPos, 3u) << "the group ends before the other material";
    ASSERT_FALSE(calls.empty());
    const std::string folder = QDir::toNativeSeparators(Path("temp")).toStdString();
    // What follows "Tessellor-" in the folder name is not fixed, so this call is checked by its
    // start and its last eight characters and then removed, which lets the rest be compared
    // exactly.
    EXPECT_EQ(calls[0].rfind("NOpenNestLib(" + folder + "/Tessellor-", 0), 0u) << calls[0];
    EXPECT_EQ(calls[0].substr(calls[0].size() - 8), ", 0, fn)");
    calls.erase(calls.begin());

    // The plate names come from the function the binding itself uses, so a change of the name
    // format does not break this test.
    const std::string big = CNestBinding::PlateName(1, 1.0, 3000, 1500).toStdString();
    const std::string small = CNestBinding::PlateName(1, 1.0, 2500, 1250).toStdString();
    // Values that are not plain copies of a setting: 89 is the character code of Y and 78 that of
    // N. Of the step angles 45, 90 the small part 300 x 200 gets 45 and the part 500 x 400 gets
    // 90. Orientation precheck = 0 turns into a 1, because the engine's call disables the check.
    // The trial named in the settings selects nothing, since the progressive optimizer is on.
    const std::vector<std::string> expected = {
        "NOpenOptimizer()", "NEnableOptimizer(1)", "NSetMaxTrials(5)", "NSetMaxTimeLimit(30)",
        "NSetMinImprovementUtil(2.5)", "NOptSetNestedLenAsTrialSelectionCriteria(1, 1, 0.5)",
        "NSetLastSheetNestDirn(89)", "NSetProgressiveOptimizer()",
        "NStartSettingCallBacks()", "NSetProgressFunctionCB(fn)", "NSetNewPartGeomHandleCB(fn)",
        "NSetNewSheetGeomHandleCB(fn)", "NSetNestedSheetResultCB(fn)", "NSetNestedOrderResultCB(fn)",
        "NSetReadOptDataCB(fn)", "NSetWriteOptDataCB(fn)", "NEndSettingCallBacks()",
        "NStartSetParams()", "NSetResolution(0.5)", "NSetCutterDiameter(2)", "NSetClearance(1.5)",
        "NSetConnectingDistance(4)", "NSetFlatEndParams(1, 3)", "NSetPartSeqMethod(2)", "NSetFitPartInPart(0, 0)",
        "NSetPartDistType(1)", "NSetApplyBestNestingDirection(1)", "NSetEnableTurboMode(1)",
        "NSetDisablePartOrientationPreCheck(1)", "NSetNestPartsAlongSheetWidth(1)", "NEndSetParam()",
        "NStartNewPartList()", "NAddPartInfo(1, 2, 2, 0, 500, 400, 90, 78, 5, 1, 0, 0)",
        "NAddPartInfo(2, 1, 1, 0, 300, 200, 45, 78, 5, 1, 0, 0)", "NEndNewPartList()",
        "NStartNestOrder()", "NAddSheetInfo(" + big + ", 20, 1, 1, 3000, 1500, 1, 20, 20, 3000, 1500, 2, 89, 78, 0, 10, 0, 0)",
        "NSetPreferLocalAreaToCollarWidth(" + big + ", 1)",
        "NAddSheetInfo(" + small + ", 7, 1, 1, 2500, 1250, 1, 20, 20, 2500, 1250, 2, 89, 78, 0, 10, 0, 0)",
        "NSetPreferLocalAreaToCollarWidth(" + small + ", 1)", "NSetSheetApplyMultipleCorners(S1, 3)", "NNestOrder()",
        "NCloseOptimizer()", "NCloseNestLib()",
    };
    EXPECT_EQ(calls, expected);
}

// Empty settings show the defaults. Compared with the test before, no optimizer is opened and the
// two callbacks for stored optimizer data are not registered, while the other callbacks are.
TEST_F(TessellorBinding, WithoutTheOptimizerOnlyTheFixedCallsAreMade)
{
    Settings("");
    const std::vector<std::string> calls = Run({Row(4)});
    const std::vector<std::string> expected = {
        "NStartSettingCallBacks()", "NSetProgressFunctionCB(fn)", "NSetNewPartGeomHandleCB(fn)",
        "NSetNewSheetGeomHandleCB(fn)", "NSetNestedSheetResultCB(fn)", "NSetNestedOrderResultCB(fn)",
        "NEndSettingCallBacks()", "NStartSetParams()", "NSetResolution(1)", "NSetCutterDiameter(1)",
        "NSetClearance(1)", "NSetConnectingDistance(3)", "NSetFlatEndParams(0, 0)", "NSetPartSeqMethod(1)",
        "NSetFitPartInPart(1, 1)", "NSetPartDistType(0)", "NSetApplyBestNestingDirection(0)",
        "NSetEnableTurboMode(0)", "NSetDisablePartOrientationPreCheck(0)", "NSetNestPartsAlongSheetWidth(0)",
        "NEndSetParam()", "NStartNewPartList()", "NAddPartInfo(4, 1, 1, 0, 500, 400, 0, 78, 5, 1, 0, 0)",
        "NEndNewPartList()", "NStartNestOrder()",
    };
    // The first call carries the changing folder name and is left out of the comparison, hence the
    // offset of 1. This assertion also guards the iterator range below, which would run past the
    // end on a shorter list.
    ASSERT_GT(calls.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 1 + long(expected.size())), expected);
    EXPECT_EQ(calls.back(), "NCloseNestLib()");
    EXPECT_EQ(calls[calls.size() - 2], "NNestOrder()");
}

// A trial is found by its name in the value and not by its key: the unknown name under 2 is passed
// over without failing the run, and the three known names lead to three selected sets.
TEST_F(TessellorBinding, TrialSetsAreChosenByNameWithoutRegardToCase)
{
    Settings("[Optimizer]\nEnable optimizer = 2\n"
             "[Trials]\n1 = random TRIALS\n2 = No such trial\n4 = Backtracking trials\n19 = corner optimization\n");
    const std::vector<std::string> calls = Run({Row(1)});
    std::vector<std::string> trials;
    // rfind with position 0 tests whether the text starts with the given prefix, so this keeps the
    // trial calls and the minimum improvement, which goes over as 0 when the settings do not give
    // it.
    for (const std::string& c : calls)
        if (c.rfind("NOpt", 0) == 0 || c.rfind("NSetMin", 0) == 0)
            trials.push_back(c);
    EXPECT_EQ(trials, (std::vector<std::string>{"NSetMinImprovementUtil(0)", "NOptSelectTrialSet(4)", "NOptSelectTrialSet(90)",
                                                "NOptSetTrialStartHeight(20)", "NOptSelectTrialSet(20)"}));

    Settings("[Optimizer]\nEnable optimizer = 1\nProgressive = 1\n[Trials]\n1 = Random trials\n");
    for (const std::string& c : Run({Row(1)}))
        EXPECT_EQ(c.rfind("NOptSelectTrialSet", 0), std::string::npos) << "progressive selects no trial set";
}

// Each row gives settings, part size and NestParam text, then the expected part type. With nothing
// set, a part is not rectangular and has step angle 0, priority 5 and fit type 1.
TEST_F(TessellorBinding, PartTypesFromSettingsAndNestParamLetters)
{
    struct KCase {
        const char* settings;
        int length, width;
        const char* nestParam;
        bool rectangular;
        double step;
        int priority, fit;
    };
    // In a pair of step angles the first value is for small parts and the second for the others:
    // 10 or 20 by default, 30 or 40 once the letter r is read. Forced priority = 0 leaves the
    // priority open to the letters.
    const char* forced0 = "[Parts]\nForced priority = 0\nRectangular priority = 8\nDefault step angle = 10, 20\n"
                          "Rectangular step angle = 30, 40\n";
    // The letters p, s and t take a number for priority, step angle and fit type, so s45 gives
    // step 45 and keeps priority 5. Where Forced priority is not set to 0, p3 has no effect and
    // the default 7 stays, and a forced 9 and 90 win over p3 and s45. In the last row the part is
    // rectangular by its setting, yet the step is 0 and not 5 or 6.
    const KCase cases[] = {
        {forced0, 500, 500, "p3 r", true, 40, 8, 1},     // the blank lets r be read: its priority replaces 3
        {forced0, 500, 500, "p3r", false, 20, 3, 1},     // the r right after the number is passed over
        {forced0, 500, 500, "c r", false, 40, 8, 1},     // contour wins, the rectangular values stay
        {forced0, 500, 500, "s45", false, 45, 5, 1},
        {forced0, 500, 500, "t2", false, 20, 5, 2},
        {forced0, 500, 500, "", false, 20, 5, 1},
        {forced0, 500, 500, "p", false, 20, 0, 1},       // a letter at the end reads 0
        {forced0, 300, 340, "", false, 10, 5, 1},        // small: both below 350
        {forced0, 300, 400, "", false, 20, 5, 1},        // not small
        {forced0, 300, 340, "r", true, 30, 8, 1},
        {"[Parts]\nDefault priority = 7\n", 500, 500, "p3", false, 0, 7, 1},
        {"[Parts]\nForced priority = 9\nForced step angle = 90\n", 500, 500, "p3 s45", false, 90, 9, 1},
        {"[Parts]\nRectangular = 1\nSmall part size = 600\nRectangular step angle = 5, 6\n", 500, 500, "", true, 0, 5, 1},
    };
    for (const KCase& c : cases) {
        Settings(c.settings);
        const KNestPartInfo info = CNestBinding::PartInfo(Row(1, c.length, c.width, c.nestParam), 1, m_Settings);
        // The same four checks serve every row, so the trace is what tells which settings and
        // letters failed.
        SCOPED_TRACE(std::string(c.settings) + " / " + c.nestParam);
        EXPECT_EQ(info.rectangular, c.rectangular);
        EXPECT_EQ(info.stepAngle, c.step);
        EXPECT_EQ(info.priority, c.priority);
        EXPECT_EQ(info.fitType, c.fit);
    }
}

// Pieces of rows with the same index are added up, 2 + 1 + 4 = 7, and passed as one type. A
// thickness of 1.04 still belongs to the group that starts at 1.0, but 1.06 does not, so the last
// row is left for the next group and the position stops at 4.
TEST_F(TessellorBinding, RowsOfOnePartIndexAreOnePartTypeAndThicknessesWithinAGroup)
{
    Settings("");
    const std::vector<std::string> calls =
        Run({Row(12, 500, 400, "", 2), Row(12, 500, 400, "", 1), Row(12, 500, 400, "", 4),
             Row(13, 500, 400, "", 1, 1, 1.04), Row(14, 500, 400, "", 1, 1, 1.06)});
    std::vector<std::string> parts;
    // The nested find calls give the place of the third comma, so the text kept is the index and
    // the two counts, such as "NAddPartInfo(12, 7, 7".
    for (const std::string& c : calls)
        if (c.rfind("NAddPartInfo", 0) == 0)
            parts.push_back(c.substr(0, c.find(',', c.find(',', c.find(',') + 1) + 1)));
    EXPECT_EQ(parts, (std::vector<std::string>{"NAddPartInfo(12, 7, 7", "NAddPartInfo(13, 1, 1"}));
    EXPECT_EQ(m_nPos, 4u);
}

// An answer other than 1 counts as failure, here a 2. The stock is empty, but parts are sent
// before sheets, so the step reported is the part list and not the sheets.
TEST_F(TessellorBinding, AFailingPartListClosesTheEngineAndNamesTheStep)
{
    Settings("");
    m_Log.setUp = [](CSpyEngine& e) { e.m_Results["NAddPartInfo"] = 2; };
    // This test does by hand what Run does, because it has to ask the binding for the failed step
    // afterwards and Run's binding is gone when it returns.
    CSpyEngine::CInstall install(m_Log);
    kprint::CPartFile partFile;
    CNestBinding binding(m_Settings, partFile, [] { return qint64(0); });
    size_t pos = 0;
    KNestGroupResult result;
    EXPECT_FALSE(binding.NestGroup({Row(1), Row(2)}, pos, {}, result));
    EXPECT_EQ(binding.FailedStep(), CNestBinding::SET_PARTS);
    EXPECT_STREQ(CNestBinding::StepName(binding.FailedStep()), "SetParts");
    EXPECT_EQ(pos, 2u) << "the driver goes on behind the group";
    // The library is closed on the way out of a failure too, and nothing is called after that.
    EXPECT_EQ(m_Log.runs.back().back(), "NCloseNestLib()");
}

// The walk over a part's items: with and without profiles, the last contour, closing gaps and
// leaving out small circles.
TEST_F(TessellorBinding, GeometryWalk)
{
    // A hole (circle r 2.1 and one of r 2), then a move, then the outline 100 x 50 whose last
    // side stops 10.5 mm short (or 10 mm).
    auto part = [](double gap) {
        auto p = std::make_unique<kprint::CPart>();
        p->SetLayer(0);
        p->MoveTo(20, 20);
        p->SetLayer(1);
        p->AddCircle(2.1);
        p->SetLayer(0);
        p->LineRel(20, 0);
        p->SetLayer(1);
        p->AddCircle(2.0);
        p->SetLayer(0);
        p->LineRel(-40, -20);
        p->SetLayer(1);
        p->LineRel(100, 0);
        p->LineRel(0, 50);
        p->LineRel(-100, 0);
        p->LineRel(0, -50 + gap);
        return p;
    };
    struct KCase {
        const char* name;
        CNestBinding::KGeometryOptions options;
        double gap;
        std::vector<std::string> calls;
    };
    CNestBinding::KGeometryOptions loose;
    // With this limit the circle of radius 2.0 is left out and the one of 2.1 is sent, so a hole
    // exactly at the limit counts as small.
    loose.skipHoles = 2;
    // The other two option sets are copies of this one, so the small circle is left out in all the
    // cases below.
    CNestBinding::KGeometryOptions profiles = loose;
    profiles.profiles = true;
    profiles.closeContours = true;
    CNestBinding::KGeometryOptions last = loose;
    last.lastContourOnly = true;
    // In the profile cases a circle that is left out still leaves its empty pair of start and end
    // calls, and the outline is opened with 1 where the holes have 0. Closing adds a line from (0,
    // 10.5) to (0, 0) for the larger gap, but a gap of exactly 10 gets none.
    const KCase cases[] = {
        {"loose items, each from its own start", loose, 0,
         {"NDwgGeomStart()", "NDwgPrimsStart()", "NDwgAddCircle(20, 20, 2.1)", "NDwgAddLine(0, 0, 100, 0)",
          "NDwgAddLine(100, 0, 100, 50)", "NDwgAddLine(100, 50, 0, 50)", "NDwgAddLine(0, 50, 0, 0)", "NDwgPrimsEnd()",
          "NDwgGeomEnd()"}},
        {"profiles, a gap of 10.5 mm is closed", profiles, 10.5,
         {"NDwgGeomStart()", "NDwgProfsStart(0)", "NDwgClosedProfStart(0)", "NDwgAddCircle(20, 20, 2.1)",
          "NDwgClosedProfEnd()", "NDwgClosedProfStart(0)", "NDwgClosedProfEnd()", "NDwgClosedProfStart(1)",
          "NDwgAddLine(0, 0, 100, 0)", "NDwgAddLine(100, 0, 100, 50)", "NDwgAddLine(100, 50, 0, 50)",
          "NDwgAddLine(0, 50, 0, 10.5)", "NDwgAddLine(0, 10.5, 0, 0)", "NDwgClosedProfEnd()", "NDwgProfsEnd()",
          "NDwgGeomEnd()"}},
        {"profiles, a gap of 10 mm stays open", profiles, 10,
         {"NDwgGeomStart()", "NDwgProfsStart(0)", "NDwgClosedProfStart(0)", "NDwgAddCircle(20, 20, 2.1)",
          "NDwgClosedProfEnd()", "NDwgClosedProfStart(0)", "NDwgClosedProfEnd()", "NDwgClosedProfStart(1)",
          "NDwgAddLine(0, 0, 100, 0)", "NDwgAddLine(100, 0, 100, 50)", "NDwgAddLine(100, 50, 0, 50)",
          "NDwgAddLine(0, 50, 0, 10)", "NDwgClosedProfEnd()", "NDwgProfsEnd()", "NDwgGeomEnd()"}},
        {"last contour only", last, 0,
         {"NDwgGeomStart()", "NDwgPrimsStart()", "NDwgAddLine(0, 0, 100, 0)", "NDwgAddLine(100, 0, 100, 50)",
          "NDwgAddLine(100, 50, 0, 50)", "NDwgAddLine(0, 50, 0, 0)", "NDwgPrimsEnd()", "NDwgGeomEnd()"}},
    };
    for (const KCase& c : cases) {
        // A new engine for each case, because the record grows with every call and is compared as
        // a whole.
        CRecordingNestEngine engine;
        CNestBinding::SendGeometry(engine, *part(c.gap), c.options);
        EXPECT_EQ(engine.m_Calls, c.calls) << c.name;
    }

    // A part with nothing but cutting items has no last contour: "last contour only" passes nothing.
    auto plain = std::make_unique<kprint::CPart>();
    plain->SetLayer(1);
    plain->LineRel(10, 0);
    // The line ends at (10, 0) and the centre is given relative to that point, so it lies at (10,
    // 5). The recorded arc holds the centre, the start point and the sweep, with pi turned into
    // 180.
    plain->ArcRel(0, 5, 3.14159265358979323846);
    CRecordingNestEngine engine;
    CNestBinding::SendGeometry(engine, *plain, last);
    EXPECT_EQ(engine.m_Calls, (std::vector<std::string>{"NDwgGeomStart()", "NDwgPrimsStart()", "NDwgPrimsEnd()", "NDwgGeomEnd()"}));
    CRecordingNestEngine all;
    CNestBinding::SendGeometry(all, *plain, loose);
    // Six calls are two opening ones, the line, the arc and two closing ones, which puts the arc
    // at index 3.
    ASSERT_EQ(all.m_Calls.size(), 6u);
    EXPECT_EQ(all.m_Calls[3], "NDwgAddArc(10, 5, 10, 0, 180)") << "the sweep goes over in degrees";
}

// The test calls the read and write callbacks from inside the nesting, as an engine would, and
// then looks at both the buffer and the file. A write of 0 bytes empties the file, 2048 bytes are
// stored in full, and 2049 bytes leave the earlier 10 in place.
TEST_F(TessellorBinding, StoredOptimizerDataIsKeptWithinItsBuffer)
{
    Settings("[Optimizer]\nEnable optimizer = 1\nProgressive = 1\n");
    const QString path = CNestBinding::OptimizerDataPath();
    struct KCase {
        int length;
        int stored;   // bytes in opt.dat afterwards
    };
    // Before each case opt.dat holds 10 bytes; a write of more than 2048 stores nothing.
    for (const KCase& c : {KCase{0, 0}, KCase{2048, 2048}, KCase{2049, 10}}) {
        // The file is written anew for each length, since the case before has changed it. The
        // folder may not exist yet in the first round.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile seed(path);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(QByteArray(10, 'a'));
        seed.close();
        // Filling the buffer with 'x' makes a difference visible between a rest that was set to
        // zero and one that was not touched.
        std::vector<char> read(20, 'x');
        // The function holds references to variables of this loop round. It must be replaced
        // before the next Run, as happens at the top of each round, and not be called after the
        // loop.
        m_Log.onNest = [&](CSpyEngine& e) {
            // A failing assertion here leaves just this function. The test itself goes on and then
            // fails at the checks below.
            ASSERT_TRUE(e.m_fnReadOpt && e.m_fnWriteOpt);
            e.m_fnReadOpt(read.data(), int(read.size()));
            const std::vector<char> data(size_t(c.length), 'b');
            e.m_fnWriteOpt(data.data(), c.length);
        };
        Run({Row(1)});
        // Reading comes before writing, so the buffer shows the 10 bytes put there above and then
        // 10 zero bytes.
        EXPECT_EQ(std::string(read.begin(), read.end()), std::string(10, 'a') + std::string(10, '\0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), c.stored) << c.length;
    }
    EXPECT_TRUE(path.startsWith(Dir())) << "the user's data folder, not the program folder";
}

// A user's Escape is noticed during progress messages, passed on to the engine as a stop, and
// turns the group into a failure even though stock and parts are in order.
TEST_F(TessellorBinding, EscapeStopsTheEngineAndFailsTheGroup)
{
    Settings("");
    m_Log.setUp = [](CSpyEngine& e) {
        // Ten messages are queued, more than the three polls needed, so the test can show that
        // polling ends once the stop is set.
        for (int i = 0; i < 5; ++i) {
            e.SendProgress(0);
            e.SendProgress(19);
        }
    };
    // Two polls pass without a key and the third sees it. That is why exactly three polls are
    // expected below.
    UI()->PressEscape(2);
    CSpyEngine::CInstall install(m_Log);
    kprint::CPartFile partFile;
    CNestBinding binding(m_Settings, partFile, [] { return qint64(0); });
    size_t pos = 0;
    KNestGroupResult result;
    EXPECT_FALSE(binding.NestGroup({Row(1)}, pos, {{3000, 1500, 1}}, result));
    EXPECT_TRUE(binding.Stopped());
    EXPECT_EQ(UI()->EscapePolls(), 3);
    const auto calls = m_Log.runs.back();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "NSetStopNesting(1)"), calls.end());
    EXPECT_FALSE(UI()->ProgressActive());
}
