// The window tests' harness (tests/support/XInput.h) when a test is stuck: a box that nobody
// answers holds the test in the box's own event loop, where no wait of the test can time out.
// ctest runs it as app.StuckWindowTestNamesItsWindowUnderXvfb with a short limit and passes it
// when the output names the box before ctest's limit (the case itself fails, as it must).
// Elsewhere it skips.
#include "common/TestEnv.h"
#include "support/XInput.h"

#include <QMessageBox>

namespace {

TEST(WindowHarness, ABoxNobodyAnswersFailsTheTestNamingTheBox)
{
    if (!CXInput::Available() || qEnvironmentVariableIsEmpty("KESTRIN_TEST_TIMEOUT"))
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool and a time limit";
    // A first step of the harness, as every window test takes one before it can be stuck.
    CXInput::WaitFor("the start", [] { return true; });
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrin"), QStringLiteral("Nobody answers this box."),
                    QMessageBox::Yes | QMessageBox::No);
    box.exec();
    // Once the time is up, every wait ends at once.
    EXPECT_FALSE(CXInput::WaitFor("what never comes", [] { return false; }, 60000));
}

} // namespace
