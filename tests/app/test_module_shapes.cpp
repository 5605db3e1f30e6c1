// A site module reaches the catalogue bar's shape generation through the host interface: the
// test module Hostprobe, called as an event hook of the started program, asks the bar for the
// production shapes of a demo part and gets them; without a catalogue it gets none.
#include "ShellTestEnv.h"
#include "catalog/Catalog.h"
#include "host/Hooks.h"

namespace {

class ModuleShapesTest : public CShellTest {};

TEST_F(ModuleShapesTest, AModuleMakesAPartsShapesThroughTheCatalogueBar)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(GetCatalog().IsOpen());
    ASSERT_TRUE(WriteMachineString("Hooks", "OpenDocument", "Hostprobe, Shapes"));
    {
        CHookText record("");
        EXPECT_EQ(CallHook("OpenDocument", 1, record.Record()), 1) << g_sLastError.toStdString();
        const QStringList counts = record.Text().split('|');
        ASSERT_EQ(counts.size(), 2) << record.Text().toStdString();
        EXPECT_GT(counts[0].toInt(), 0) << record.Text().toStdString();
        EXPECT_GT(counts[1].toInt(), 0) << record.Text().toStdString();
    }
    // A macro the part's shapes script lacks: the bar answers false, with the reason in the error pane.
    ASSERT_TRUE(WriteMachineString("Probe", "Macro", "NoSuchMacro"));
    ClearError();
    {
        CHookText record("");
        EXPECT_EQ(CallHook("OpenDocument", 1, record.Record()), 0);
        EXPECT_EQ(record.Text(), "0|0");
        EXPECT_FALSE(GetErrorText().isEmpty());
    }
    // No catalogue: nothing is made.
    ASSERT_TRUE(WriteMachineString("Probe", "Macro", "Plasma"));
    GetCatalog().Close(true);
    {
        CHookText record("");
        EXPECT_EQ(CallHook("OpenDocument", 1, record.Record()), 0);
        EXPECT_EQ(record.Text(), "0|0");
    }
}

} // namespace
