// The window tests' harness (tests/support/XInput.h) when a test is stuck where none of its waits
// can time out, in a window's own event loop that nothing ends: a menu that opens above a wait
// and that no click chooses from, then a box that nobody answers. ctest runs it as
// app.StuckWindowTestNamesItsWindowUnderXvfb with a short limit and passes it when the output
// names the menu and the wait it held (after half a minute) and the box (at the test's deadline,
// before ctest's limit); the case itself fails, as it must. Elsewhere it skips.
#include "common/TestEnv.h"
#include "support/XInput.h"

#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace {

TEST(WindowHarness, AMenuAndABoxNobodyAnswersFailTheTestNamingThem)
{
    if (!CXInput::Available() || qEnvironmentVariableIsEmpty("KESTRIN_TEST_TIMEOUT"))
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool and a time limit";
    QMenu menu;
    menu.addAction(QStringLiteral("Nobody chooses this"));
    QTimer::singleShot(0, &menu, [&menu] { menu.exec(QPoint(100, 100)); });
    EXPECT_FALSE(CXInput::WaitFor("the menu's entry to be chosen", [] { return false; }, 1000));
    EXPECT_FALSE(menu.isVisible());

    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrin"), QStringLiteral("Nobody answers this box."),
                    QMessageBox::Yes | QMessageBox::No);
    box.exec();
    // Once the time is up, every wait ends at once.
    EXPECT_FALSE(CXInput::WaitFor("what never comes", [] { return false; }, 60000));
}

} // namespace
