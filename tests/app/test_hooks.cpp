// Event hooks: the configured module is loaded, called with the sized text record and let go of
// (a module once loaded stays loaded until the program ends); failures show their messages and give 0.
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace {

class HooksTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        ASSERT_TRUE(WriteMachineString("Probe", "Value", "42"));
    }
    static QString ProbeFile() { return QDir(BinDir()).filePath("Hostprobe.so"); }
    static bool InProcess(const QString& file)
    {
        void* h = dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
    QVector<CUiCall> Boxes() { return UI()->CallsOf(CUiCall::Box); }
};

TEST_F(HooksTest, ConfiguredHookIsCalledAndItsModuleStaysLoaded)
{
    const QString expected = "42|" + _str(1012) + "|7";
    for (const char* value : { "Hostprobe, Probe", "  hostprobe.dll ,   Probe  ", "HOSTPROBE.DLL,Probe" }) {
        ASSERT_TRUE(WriteMachineString("Hooks", "OpenDocument", value));
        CHookText record("job title");
        EXPECT_EQ(CallHook("OpenDocument", 7, record.Record()), 107) << value;
        EXPECT_EQ(record.Text(), expected) << value;
        EXPECT_TRUE(InProcess(ProbeFile())) << value;
    }
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(HooksTest, TextComesBackCutAtItsCapacity)
{
    ASSERT_TRUE(WriteMachineString("Hooks", "OpenDocument", "Hostprobe, Probe"));
    struct Case { uint32_t capacity; const char* text; };
    const Case cases[] = { { 6, "42|Co" }, { 1, "" }, { 3, "42" } };
    for (const Case& c : cases) {
        CHookText record("", c.capacity);
        EXPECT_EQ(CallHook("OpenDocument", 7, record.Record()), 107);
        EXPECT_EQ(record.Text(), c.text) << c.capacity;
    }
    // Multi-byte characters are never cut in half.
    ASSERT_TRUE(WriteMachineString("Probe", "Value", "€€"));
    CHookText record("", 5);   // room for one euro sign (3 bytes) but not two
    CallHook("OpenDocument", 1, record.Record());
    EXPECT_EQ(record.Text(), "€");
}

TEST_F(HooksTest, NoHookConfiguredAnswersZero)
{
    EXPECT_EQ(CallHook("OpenDocument", 7, nullptr), 0);
    ASSERT_TRUE(WriteMachineString("Hooks", "OpenDocument", "   "));
    EXPECT_EQ(CallHook("OpenDocument", 7, nullptr), 0);
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(HooksTest, FailuresShowTheirMessagesAndGiveZero)
{
    struct Case { const char* value; UINT message; QStringList inserts; };
    const QString bin = BinDir();
    const Case cases[] = {
        { "Nosuch", 1253, { bin + "/Nosuch.so" } },
        { "Nosuch, Probe", 1253, { bin + "/Nosuch.so" } },
        { "../Hostprobe, Probe", 1253, { bin + "/../Hostprobe" } },
        { "Hostprobe, Missing", 1426, { ProbeFile(), "Missing" } },
        { "Hostprobe", 1426, { ProbeFile(), "Hook" } },   // the default function
        { "Hostprobe,", 1426, { ProbeFile(), "" } },      // names no function: not "Hook"
        { "Hostprobe ,  ", 1426, { ProbeFile(), "" } },
    };
    for (const Case& c : cases) {
        UI()->Reset();
        UI()->SetSilent(true);
        ASSERT_TRUE(WriteMachineString("Hooks", "DeleteRow", c.value));
        EXPECT_EQ(CallHook("DeleteRow", 3, nullptr), 0) << c.value;
        const QVector<CUiCall> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << c.value;
        EXPECT_EQ(boxes[0].text, FormatStr(c.message, c.inserts)) << c.value;
        EXPECT_EQ(boxes[0].caption, _str(1252));
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
        // The cases that load the module come last: from the first of them on it stays loaded.
        EXPECT_EQ(InProcess(ProbeFile()), c.message == 1426) << c.value;
    }
}

TEST_F(HooksTest, ModuleErrorTextIsShownAfterTheCall)
{
    ASSERT_TRUE(WriteMachineString("Hooks", "DeleteRow", "Hostprobe, Probe"));
    ASSERT_TRUE(WriteMachineString("Probe", "Error", "disk full"));
    ASSERT_TRUE(WriteMachineString("Probe", "Result", "-1"));
    CHookText record("");
    EXPECT_EQ(CallHook("DeleteRow", 3, record.Record()), -1);   // the veto still counts
    const QVector<CUiCall> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(1425, ProbeFile(), "disk full"));
    EXPECT_EQ(boxes[0].caption, _str(1252));
    EXPECT_TRUE(InProcess(ProbeFile()));
}

// A hook whose own code throws counts as not run, and the error pane says so with the cause.
TEST_F(HooksTest, AHookThatFailsIsSaidAndCountsAsNotRun)
{
    ASSERT_TRUE(WriteMachineString("Hooks", "DeleteRow", "Hostprobe, Throw"));
    EXPECT_EQ(CallHook("DeleteRow", 3, nullptr), 0);
    const QVector<CUiCall> errors = UI()->CallsOf(CUiCall::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].text, FormatStr(61004, "DeleteRow", "the probe's own failure"));
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(HooksTest, CommandLineModeShowsNoBoxButGoesOn)
{
    g_bCommandLineMode = true;
    ASSERT_TRUE(WriteMachineString("Hooks", "OnGenerate", "Nosuch"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(CallHook("OnGenerate", 0, nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Nosuch.so"), std::string::npos) << err;
}

} // namespace
