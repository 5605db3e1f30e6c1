// The progress window of a long run on the program's main window, with the window back end: it
// stands for the main window (which takes no input meanwhile), a run inside the run shares it,
// only a stop meant for the run counts, and closing the program waits for the run.
#include "ShellTestEnv.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "app/WindowUI.h"
#include "script/ScriptEngine.h"
#include "script/ScriptTrace.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace {

class RunProgressTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        qunsetenv("KESTRIN_HEADLESS");   // the window back end, which counts the Esc key
    }
};

TEST_F(RunProgressTest, TheWindowStandsForTheMainWindowWhileTheRunLasts)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(dynamic_cast<CWindowUI*>(GetUI()), nullptr);
    CMainFrame* f = Frame();
    ASSERT_TRUE(f->isEnabled());
    QPointer<CProgressDlg> window;
    {
        CRunProgress run(10119);
        window = run.Window();
        ASSERT_TRUE(window);
        EXPECT_EQ(CProgressDlg::Running(), window.data());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), _str(10119));
        // No other window takes input: the main window is disabled and the window is modal.
        EXPECT_FALSE(f->isEnabled());
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), window.data());

        run.Start("Nesting Steel 1.00 mm", 40);
        run.Move(10);
        EXPECT_EQ(window->StatusText(), "Nesting Steel 1.00 mm");
        EXPECT_EQ(window->PercentText(), "25%");
        EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(0))->toolTip(), "Nesting Steel 1.00 mm");
        EXPECT_EQ(f->ProgressPane()->Pos(), 10u);
        run.Move(30, "Nesting Steel 2.00 mm");
        EXPECT_EQ(window->StatusText(), "Nesting Steel 2.00 mm");
        EXPECT_EQ(window->PercentText(), "75%");
        {
            // A group's run inside the run shares the window and leaves it open.
            CRunProgress group(10119);
            EXPECT_EQ(group.Window(), window.data());
            group.Start("group", 5);
            EXPECT_EQ(window->StatusText(), "group");
        }
        EXPECT_EQ(CProgressDlg::Running(), window.data());
        EXPECT_TRUE(window->isVisible());

        // Closing the program's window is refused while the run holds it.
        f->close();
        EXPECT_FALSE(f->IsClosed());
        EXPECT_TRUE(f->isVisible());
    }
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(f->ProgressPane()->Pos(), 0u);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RunProgressTest, OnlyAStopMeantForTheRunCounts)
{
    ASSERT_TRUE(Start());
    auto* field = new QLineEdit(Frame());
    field->show();
    const auto esc = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
    struct Case {
        const char* what;
        std::function<void()> before;                 // before the run starts
        std::function<void(CProgressDlg*)> during;    // while it runs
        bool stops;
    } cases[] = {
        {"nothing", [] {}, [](CProgressDlg*) {}, false},
        {"Esc in a field before the run", [&] { esc(field); }, [](CProgressDlg*) {}, false},
        {"Esc twice in a field and in a menu before the run", [&] { esc(field); esc(Frame()->MenuBarWidget()); },
         [](CProgressDlg*) {}, false},
        {"Esc in the progress window", [] {}, [&](CProgressDlg* w) { esc(w); }, true},
        {"its Cancel button", [] {}, [](CProgressDlg* w) { QTest::mouseClick(w->CancelButton(), Qt::LeftButton); }, true},
        {"its close button", [] {}, [](CProgressDlg* w) { w->close(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        CRunProgress run(10119);
        ASSERT_TRUE(run.Window());
        run.Start("run", 10);
        c.during(run.Window());
        EXPECT_EQ(run.StopRequested(), c.stops);
        EXPECT_FALSE(run.StopRequested());   // a stop counts once
        EXPECT_TRUE(run.Window()->isVisible());   // the window stays until its run ends
    }
    // After a run, an Esc meant for its window is no stop of anything else.
    EXPECT_FALSE(GetUI()->EscapePressed());
    // Outside a run the key is still noted (a traced script polls it).
    esc(field);
    EXPECT_TRUE(GetUI()->EscapePressed());
    EXPECT_FALSE(GetUI()->EscapePressed());
    EXPECT_EQ(Stop(), 0);
}

// An Esc that gave up nothing but was pressed before a run (in a field with no edit, or the one
// that closed a box) is no stop of the run, however long ago it was pressed: neither of a command
// over many rows whose progress window does not show yet (its input hold and the user interface's
// Escape, as the sheet's run asks them) nor of a script run while its trace window is open. Before,
// the window back end kept the key until a run asked, and the run stopped at its first look.
TEST_F(RunProgressTest, AnEscPressedBeforeARunStopsNoRun)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(dynamic_cast<CWindowUI*>(GetUI()), nullptr);
    auto* field = new QLineEdit(Frame());
    field->show();
    const struct Before {
        const char* what;
        std::function<void()> press;
    } befores[] = {
        {"Esc in a field", [&] { QTest::keyClick(field, Qt::Key_Escape); }},
        {"the Esc that closed a box",
         [] {
             QTimer::singleShot(0, [] {
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                     QTest::keyClick(box, Qt::Key_Escape);
             });
             Ask("Go on?", "Kestrin", MB_OKCANCEL | MB_ICONQUESTION);
         }},
    };
    CScriptEngine engine;
    CScriptTrace trace(engine);
    trace.ShowTraceWindow(Frame(), QStringLiteral("Trace"), 1);
    ASSERT_TRUE(trace.IsTraceWindowOpen());
    engine.Load(QStringLiteral("let a = 1\nlet b = 2\n"));
    for (const Before& b : befores) {
        SCOPED_TRACE(b.what);
        b.press();
        QTest::qWait(50);
        {
            // The sheet's run before its window shows: an Esc it holds back or one the user
            // interface saw stops it.
            CInputHold hold;
            QCoreApplication::processEvents();
            EXPECT_FALSE(hold.TakeEscape() || GetUI()->EscapePressed());
        }
        b.press();
        engine.Reset();
        EXPECT_TRUE(engine.RunMacro(QString()));
        double value = 0;
        EXPECT_TRUE(engine.GetVar(QStringLiteral("b"), value)) << "the script stopped before its second line";
    }
    trace.CloseTraceWindow();
    EXPECT_EQ(Stop(), 0);
}

TEST_F(RunProgressTest, ClosingTheProgramDuringARunStopsItAndWaits)
{
    ASSERT_TRUE(Start());
    {
        CRunProgress run(10119);
        ASSERT_TRUE(run.Window());
        run.Start("run", 10);
        // As SIGTERM would: the run is asked to stop, the window and the program stay.
        m_app->RequestClose();
        EXPECT_TRUE(run.StopRequested());
        EXPECT_TRUE(run.Window()->isVisible());
        QTest::qWait(120);
        EXPECT_FALSE(Frame()->IsClosed());
        EXPECT_TRUE(run.Window()->isVisible());
    }
    // (The close tried again once the run ended; Stop ends the program before it comes round.)
    EXPECT_EQ(Stop(), 0);
}

} // namespace
