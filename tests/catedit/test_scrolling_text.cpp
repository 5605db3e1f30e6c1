// The scrolling text of the catalogue information: it moves in its direction on its own timer and
// comes back in on the far side once it has left the window.
#include "common/TestEnv.h"
#include "catedit/ScrollingText.h"

#include <QElapsedTimer>
#include <QtTest/QTest>

namespace {

class ScrollingTextTest : public CTestEnv {
protected:
    // "Ab" in 20-pixel letters in a window of 120 x 60, moving 20 pixels a step in the direction.
    static void Prepare(CScrollingText& text, int direction)
    {
        QFont font = text.font();
        font.setPixelSize(20);
        text.setFont(font);
        text.SetText(QStringLiteral("Ab"));
        text.resize(120, 60);
        text.SetScrollDirection(direction);
        text.SetScrollSpeed(1000);
    }
};

TEST_F(ScrollingTextTest, LeavesOnOneSideAndComesBackOnTheOther)
{
    const struct {
        int direction;
        int dx, dy;   // the sign of the move on each axis
    } cases[] = {{0, 1, 0}, {90, 0, -1}, {180, -1, 0}, {270, 0, 1}, {-90, 0, 1}};
    for (const auto& c : cases) {
        CScrollingText text;
        Prepare(text, c.direction);
        text.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
        EXPECT_FALSE(text.IsScrolling());
        QTest::qWait(60);
        EXPECT_EQ(text.Offset(), QPointF()) << c.direction;   // still until it is started
        text.StartScrolling(true);
        QPointF last = text.Offset();
        bool wrapped = false;
        QElapsedTimer clock;
        clock.start();
        while (!wrapped && clock.elapsed() < 10000) {
            QTest::qWait(5);
            const QPointF now = text.Offset();
            const QPointF step = now - last;
            if (step.isNull())
                continue;
            const double along = step.x() * c.dx + step.y() * c.dy;
            const double across = c.dx != 0 ? step.y() : step.x();
            EXPECT_EQ(across, 0) << c.direction;
            if (along < 0) {
                // The jump back: the text had left the window, and now waits beyond the far side.
                const double extent = c.dx != 0 ? text.width() : text.height();
                EXPECT_GT(-along, extent) << c.direction;
                wrapped = true;
            } else {
                EXPECT_NEAR(along, 20, 1e-9) << c.direction;
            }
            last = now;
        }
        EXPECT_TRUE(wrapped) << c.direction;
        text.StartScrolling(false);
        EXPECT_FALSE(text.IsScrolling());
        const QPointF stopped = text.Offset();
        QTest::qWait(60);
        EXPECT_EQ(text.Offset(), stopped) << c.direction;
    }
}

// With a rest the text stands still at its start, whole in the window, when it starts and again
// each time a pass brings it back there; then it goes on.
TEST_F(ScrollingTextTest, RestsWholeAtItsStartOnEachPass)
{
    const int rest = 400;
    for (int direction : {180, 0}) {
        SCOPED_TRACE(direction);
        CScrollingText text;
        Prepare(text, direction);
        text.SetRest(rest);
        text.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
        EXPECT_GE(text.width(), text.minimumSizeHint().width());
        QElapsedTimer clock;
        clock.start();
        text.StartScrolling(true);
        // Resting, then moving.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !text.Offset().isNull(); }, int(TestTimeLimit(5000))));
        EXPECT_GE(clock.elapsed(), rest - 20);
        // Back at its start after a pass (it came in again on the far side), exactly, and resting
        // there again.
        const double along = direction == 0 ? 1 : -1;
        bool wrapped = false;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            wrapped = wrapped || text.Offset().x() * along < 0;
            return wrapped && text.Offset().isNull();
        }, 10000));
        clock.restart();
        QTest::qWait(rest / 2);
        EXPECT_TRUE(text.Offset().isNull()) << text.Offset().x();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !text.Offset().isNull(); }, int(TestTimeLimit(5000))));
        EXPECT_GE(clock.elapsed(), rest - 40);
        text.StartScrolling(false);
    }
}

} // namespace
