// The recording engine the nesting module's tests run against: its call record, its answers,
// the script it plays inside NNestOrder, and the engine slot the module takes engines from.
#include "modules/postprocess/nest/TrueShapeEngine.h"
#include "support/NestDriver.h"
#include "support/RecordingNestEngine.h"
#include <gtest/gtest.h>

// Each call becomes one text: the name, then its arguments in brackets, with numbers in short form
// (400.25, 0.1) and a callback as fn or null. A call answers 1 unless m_Results holds another
// answer under its name, which is how NAddSheetInfo comes to return 7 here.
TEST(RecordingNestEngine, RecordsEveryCallWithItsArguments)
{
    CRecordingNestEngine e;
    e.m_Results["NAddSheetInfo"] = 7;
    auto error = [](int, int, int, const char*) { return 1; };
    EXPECT_EQ(e.NOpenNestLib("/tmp/x y", 1, error), 1);
    EXPECT_EQ(e.NSetMinImprovementUtil(2.5), 1);
    EXPECT_EQ(e.NOptSelectTrialSet(90), 1);
    EXPECT_EQ(e.NSetProgressFunctionCB(nullptr), 1);
    EXPECT_EQ(e.NAddPartInfo("12", 7, 7, 0, 300, 400.25, 0, 78, 5, 1, 0, 0), 1);
    // The 'X' is recorded as 88, its character code, because the record shows a character argument
    // as a number.
    EXPECT_EQ(e.NAddSheetInfo("Stahl 1.00mm 3000X1500", 4, 1, 1, 3000, 1500, 1, 20, 20, 3000, 1500, 1, 'X', 78, 0, 0,
                              0, 0),
              7);
    EXPECT_EQ(e.NDwgAddArc(1, -2, 0.1, 0, -90), 1);
    const std::vector<std::string> expected = {
        "NOpenNestLib(/tmp/x y, 1, fn)",
        "NSetMinImprovementUtil(2.5)",
        "NOptSelectTrialSet(90)",
        "NSetProgressFunctionCB(null)",
        "NAddPartInfo(12, 7, 7, 0, 300, 400.25, 0, 78, 5, 1, 0, 0)",
        "NAddSheetInfo(Stahl 1.00mm 3000X1500, 4, 1, 1, 3000, 1500, 1, 20, 20, 3000, 1500, 1, 88, 78, 0, 0, 0, 0)",
        "NDwgAddArc(1, -2, 0.1, 0, -90)",
    };
    EXPECT_EQ(e.m_Calls, expected);
    // The text given to Calls selects by the start of the name: NAddPartInfo and NAddSheetInfo
    // match, NDwgAddArc does not.
    EXPECT_EQ(e.Calls("NAdd").size(), 2u);
}

TEST(RecordingNestEngine, PlaysItsScriptThroughTheCallbacks)
{
    CRecordingNestEngine e;
    CRecordingNestEngine::KSheet sheet;
    sheet.name = "S 1.00mm 3000X1500";
    sheet.length = 3000;
    sheet.width = 1500;
    sheet.partArea = 12345;
    sheet.nestedLength = 2750;
    sheet.types = {{"12", {{10, 20, 90}, {30, 40, 0}}}, {"3", {{50, 60, 180}}}};
    e.m_Sheets = {sheet};
    e.m_Nested = {{"12", 2}, {"3", 1}};
    // These calls only queue the script. It plays in this order once the driver reaches
    // NNestOrder.
    e.AskGeometry("12");
    e.SendProgress(0);
    e.SendProgress(1, 0);
    e.ReportSheet(0, 2);
    e.ReportOrder(2);

    KNestPart part = KNestPart::Polygon("12", {{0, 0}, {10, 0}, {10, 10}});
    CNestDriver driver(e);
    const KNestRun run = driver.Run({part}, {}, KNestSettings());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.progress, (std::vector<int>{0, 1}));
    ASSERT_EQ(run.closed.size(), 1u);
    EXPECT_EQ(run.closed[0].name, "S 1.00mm 3000X1500");
    // Three placements are the two positions of part 12 and the one of part 3, counted for one
    // plate although the layout stands for two.
    EXPECT_EQ(run.closed[0].placements, 3);
    ASSERT_EQ(run.layouts.size(), 1u);
    EXPECT_EQ(run.layouts[0].identical, 2);
    EXPECT_DOUBLE_EQ(run.layouts[0].nestedLength, 2750);
    ASSERT_EQ(run.layouts[0].placed.size(), 3u);
    EXPECT_EQ(run.layouts[0].placed[2].id, "3");
    EXPECT_DOUBLE_EQ(run.layouts[0].placed[2].rotation, 180);
    EXPECT_EQ(run.orderPlates, 2);
    EXPECT_EQ(run.nested, e.m_Nested);
    // The geometry the driver described went into the record between its brackets.
    const std::vector<std::string> geometry = e.Calls("NDwg");
    ASSERT_EQ(geometry.size(), 7u);
    EXPECT_EQ(geometry.front(), "NDwgGeomStart()");
    // Two opening calls come before the first side, so it stands at index 2 and runs between the
    // first two points of the polygon.
    EXPECT_EQ(geometry[2], "NDwgAddLine(0, 0, 10, 0)");
    EXPECT_EQ(geometry.back(), "NDwgGeomEnd()");
}

TEST(RecordingNestEngine, AStopSkipsTheRestOfTheProgressButNotTheResults)
{
    CRecordingNestEngine e;
    e.m_Results["NNestOrder"] = 0;
    e.m_Sheets.resize(1);
    e.SendProgress(19);
    e.SendProgress(0);
    e.ReportSheet(0);
    e.ReportOrder(1);
    CNestDriver driver(e);
    // Kind 19 makes the handler stop the engine from inside its own callback. The queued
    // SendProgress(0) is then skipped, while the sheet and order reports still arrive, so a caller
    // has to expect results after a stop.
    driver.m_OnProgress = [](knest::INestEngine& engine, int kind) {
        if (kind == 19)
            engine.NSetStopNesting(1);
    };
    const KNestRun run = driver.Run({}, {}, KNestSettings());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.progress, std::vector<int>{19});
    EXPECT_EQ(run.layouts.size(), 1u);
    EXPECT_EQ(run.orderPlates, 1);
    EXPECT_TRUE(e.m_bStopped);
}

TEST(RecordingNestEngine, TheEngineSlotHandsOutTheInstalledFactory)
{
    // The engine returned here lives until the end of the full expression, so the pointer from
    // get() is still valid for the cast.
    EXPECT_NE(dynamic_cast<knest::CNestEngine*>(knest::CreateEngine().get()), nullptr);
    knest::SetEngineFactory([] { return std::make_unique<CRecordingNestEngine>(); });
    EXPECT_NE(dynamic_cast<CRecordingNestEngine*>(knest::CreateEngine().get()), nullptr);
    // A null factory puts the default engine back. The slot outlives this test, so leaving the
    // recording engine in it would change what later tests get.
    knest::SetEngineFactory(nullptr);
    EXPECT_NE(dynamic_cast<knest::CNestEngine*>(knest::CreateEngine().get()), nullptr);
}
