// The job window's sheet under the user's own keys and clicks, sent through the X server
// (xdotool) to the program on the xcb platform under Xvfb with a window manager (ctest runs it as
// app.SheetClicksUnderXvfb; the offscreen runs skip it), in English and in German: after "select
// all" (Ctrl+A, the menu's accelerator; a click on the corner; a click on a column heading), with
// a typed value still open in a cell or not, and with row dragging allowed or not, a click on a
// cell makes it the current cell and ends the selection, so that what is typed next lands there.
// With KESTRIN_SHOTS=<folder> it leaves a picture of the sheet after the click there.
#include "ShellTestEnv.h"
#include "jobs/JobDoc.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "platform/GridCtrl.h"
#include "support/XInput.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <QLineEdit>

namespace {

class SheetClicks : public CShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        WriteProfileInt("Settings", "Language", QByteArray(GetParam()) == "DEU" ? 1031 : 1033);
        m_bDrag = g_bAllowDragDrop;
        ASSERT_TRUE(StartShown());
    }
    void TearDown() override
    {
        g_bAllowDragDrop = m_bDrag;
        CShellTest::TearDown();
    }
    bool m_bDrag = false;
};

TEST_P(SheetClicks, AClickAfterSelectAllMakesTheCellCurrent)
{
    // A new job whose sheet holds eight straight ducts, typed through the sheet's own edits.
    CJobDoc* doc = NewJob("Halle 7");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    for (long r = 0; r < 8; ++r) {
        ASSERT_TRUE(s->StartEdit(SC_TEILEID, r) && s->FinishEdit("100", false, CGridCore::MoveNone));
        ASSERT_TRUE(s->StartEdit(SC_LABEL, r) && s->FinishEdit(QStringLiteral("L%1").arg(r), false, CGridCore::MoveNone));
        ASSERT_TRUE(s->StartEdit(SC_AMOUNT, r) && s->FinishEdit("300", false, CGridCore::MoveNone));
        ASSERT_TRUE(s->GotoRow(r + 1));
    }
    auto* child = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_TRUE(child);
    child->showMaximized();
    CGridCtrl* g = child->GridView()->Grid();
    QCoreApplication::processEvents();

    const int target = SC_M1;   // the column clicked after the selection
    const long targetRow = 6;
    const struct {
        const char* way;   // how everything (or a column) was selected: Ctrl+A, the corner, a heading
        int heading;       // the heading's column: the cell's own or another one
        bool editOpen;     // a value typed into the amount of row 1 and still open
        bool drag;         // row dragging allowed (a press inside the selection may start one)
    } cases[] = {
        {"ctrl+a", 0, false, false},          {"ctrl+a", 0, true, false},      {"ctrl+a", 0, false, true},
        {"corner", 0, false, false},          {"corner", 0, true, false},      {"corner", 0, false, true},
        {"heading", target, false, false},    {"heading", target, false, true}, {"heading", SC_LABEL, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2%3%4").arg(c.way).arg(c.heading).arg(c.editOpen ? ", edit open" : "", c.drag ? ", dragging allowed" : "").toStdString());
        g_bAllowDragDrop = c.drag;
        const QString typed = QString::number(701 + n++);
        const QString amount = s->QuickGetText(SC_AMOUNT, 1);
        CXInput::ClickCell(g, SC_AMOUNT, 1);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentCol() == SC_AMOUNT && s->GetCurrentRow() == 1; }));
        if (c.editOpen) {
            CXInput::Type(QStringLiteral("5"));
            ASSERT_TRUE(CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text() == "5"; }));
        }
        CXInput::SelectAll(g, c.way, c.heading);
        if (!c.editOpen) {
            ASSERT_TRUE(CXInput::WaitFor([&] { return s->HasSelection(); }));
        }
        CXInput::ClickCell(g, target, targetRow);
        CXInput::Type(typed);
        ASSERT_TRUE(CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text() == typed; }));
        EXPECT_EQ(g->Editor()->geometry(), g->CellRect(target, targetRow));
        if (!qEnvironmentVariableIsEmpty("KESTRIN_SHOTS") && n == 1)
            Frame()->grab().save(QDir(qEnvironmentVariable("KESTRIN_SHOTS")).filePath(QStringLiteral("sheet-click-after-select-all-%1.png").arg(GetParam())));
        CXInput::Keys({QStringLiteral("Down")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing(); }));
        // The value is where the user clicked; the cell of before keeps its own.
        EXPECT_EQ(s->QuickGetText(target, targetRow), typed);
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 1), c.editOpen ? QStringLiteral("5") : amount);
        EXPECT_EQ(s->GetCurrentCol(), target);
        EXPECT_EQ(s->GetCurrentRow(), targetRow + 1);
        EXPECT_FALSE(s->HasSelection());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, SheetClicks, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
