// The 3D part view: its settings, turning, panning and zooming with the mouse, the standard
// views and the animation.
#include "ViewsGuiFixture.h"
#include "platform/Settings.h"
#include "views/widgets/ViewMenu.h"
#include "views/widgets/Wnd3D.h"
#include "views/ViewCommandIds.h"

#include <QAction>

// Drives CWnd3D through its commands, mouse events and timer handler, and reads the outcome back
// from the view or its Scene(). A test that needs a model first hands SetPart the drawing, symbols
// and values of DemoPart(10); the menu checks also look at a view without one. Profile settings
// have to be written before the view is constructed, because they are read at that point and
// stored again when the view is destroyed. The recurring angles 45, -45, 0 are the plain position
// in which a stopped animation leaves the model.
class View3D : public CViewsGuiTest {
protected:
    static void Angles(CWnd3D& v, double& a0, double& a1, double& a2) { v.Scene()->GetViewAngles(a0, a1, a2); }
};
KESTRIN_VIEWS_SUITE(View3D);

TEST_P(View3D, SixSettingsReadAtCreationAndWrittenBack)
{
    // These entries must exist before the view below is constructed; a later write would not reach
    // it.
    WriteProfileInt("Colors", "Fill Color 3D", 0x123456);
    WriteProfileInt("Colors", "Outline Color 3D", 0x010203);
    WriteProfileInt("Settings", "Render Mode", 1);
    WriteProfileInt("Settings", "Outline Surfaces", 0);
    WriteProfileInt("Settings", "Segment Size 3D", 15);
    WriteProfileInt("Settings", "Animate 3D", 0);
    {
        // The inner block ends the view's life before the profile is read again, since the
        // settings are written back on destruction.
        CWnd3D view;
        EXPECT_EQ(view.FillColor(), 0x123456u);
        EXPECT_EQ(view.OutlineColor(), 0x010203u);
        EXPECT_EQ(view.RenderMode(), 1);
        EXPECT_FALSE(view.OutlineSurfaces());
        EXPECT_EQ(view.SegmentSize(), 15);
        EXPECT_FALSE(view.IsAnimating());
        const KPart part = DemoPart(10);
        ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
        EXPECT_FALSE(view.IsTimerActive());
        EXPECT_TRUE(view.Command(ID_VIEW3D_ANIMATE));   // the animation on
    }
    // Each default passed here differs from the expected value, so a missing entry fails. Animate
    // 3D was stored as 0 and can only read 1 because the command's change was written back.
    EXPECT_EQ(GetProfileInt("Colors", "Fill Color 3D", 0), 0x123456);
    EXPECT_EQ(GetProfileInt("Colors", "Outline Color 3D", 0), 0x010203);
    EXPECT_EQ(GetProfileInt("Settings", "Render Mode", 0), 1);
    EXPECT_EQ(GetProfileInt("Settings", "Outline Surfaces", 1), 0);
    EXPECT_EQ(GetProfileInt("Settings", "Segment Size 3D", 0), 15);
    EXPECT_EQ(GetProfileInt("Settings", "Animate 3D", 0), 1);
}

// Every move is measured from the previous mouse position, not from the press, as previous minus
// current. The steps therefore depend on each other and cannot be reordered.
TEST_P(View3D, DragTurnsShiftPansCtrlZoomsWithinItsLimits)
{
    CWnd3D view;
    view.resize(400, 300);
    const KPart part = DemoPart(10);
    ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
    ASSERT_TRUE(view.IsAnimating());
    // The button stops the animation at the plain angles.
    Press(&view, QPoint(100, 100));
    EXPECT_FALSE(view.IsAnimating());
    EXPECT_FALSE(view.IsTimerActive());
    double a0, a1, a2;
    Angles(view, a0, a1, a2);
    EXPECT_EQ(a0, 45);
    EXPECT_EQ(a1, -45);
    MoveTo(&view, QPoint(110, 104));   // d = (-10, -4)
    // With d = (-10, -4) the first angle becomes 45 + 10 = 55 and the second -45 - 4 = -49; the
    // third is not touched by dragging.
    Angles(view, a0, a1, a2);
    EXPECT_EQ(a0, 55);
    EXPECT_EQ(a1, -49);
    EXPECT_EQ(a2, 0);
    MoveTo(&view, QPoint(107, 102), Qt::ShiftModifier);   // d = (3, 2)
    int x, y;
    // The pan offset moves by twice the mouse step: (3, 2) gives (6, 4).
    view.Scene()->GetPanOffset(x, y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 4);
    MoveTo(&view, QPoint(107, 82), Qt::ControlModifier);   // d.y = 20
    // Moving 20 pixels up raises the zoom from 1.0 to 1.1. The two huge moves that follow run into
    // the lower and the upper limit.
    EXPECT_DOUBLE_EQ(view.Scene()->GetZoom(), 1.1);
    MoveTo(&view, QPoint(107, 100082), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.Scene()->GetZoom(), CWnd3D::kMinZoom);
    MoveTo(&view, QPoint(107, -100000), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.Scene()->GetZoom(), CWnd3D::kMaxZoom);
    Release(&view, QPoint(107, -100000));
    EXPECT_FALSE(view.IsDragging());
}

TEST_P(View3D, RenderModeThreeTurnsAsAWireFrame)
{
    WriteProfileInt("Settings", "Render Mode", 3);
    CWnd3D view;
    const KPart part = DemoPart(10);
    ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
    Press(&view, QPoint(10, 10));
    // The stored mode 3 is replaced by mode 0 only while the button is down; the release has to
    // bring 3 back.
    EXPECT_EQ(view.Scene()->GetRenderMode(), 0);
    Release(&view, QPoint(10, 10));
    EXPECT_EQ(view.Scene()->GetRenderMode(), 3);
}

TEST_P(View3D, StandardViewsAnimationAndCheckMarks)
{
    CWnd3D view;
    // Without a model the four view items are greyed.
    view.UpdateMenu();
    for (UINT id : {ID_VIEW3D_ANIMATE, ID_VIEW3D_FRONT, ID_VIEW3D_SIDE, ID_VIEW3D_TOP})
        EXPECT_FALSE(view.Menu()->Action(id)->isEnabled()) << id;
    EXPECT_FALSE(view.Menu()->Action(ID_VIEW3D_VARIABLES)->isEnabled());   // no variables window yet
    const KPart part = DemoPart(10);
    ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
    // Each command is paired with the three angles it must set.
    struct { UINT id; double a[3]; } views[] = {{ID_VIEW3D_FRONT, {90, 0, 0}}, {ID_VIEW3D_SIDE, {0, -90, 0}}, {ID_VIEW3D_TOP, {0, 0, 0}}};
    for (const auto& v : views) {
        // Zoom and pan are moved off their defaults first, otherwise the reset by the command
        // would not show.
        view.Scene()->SetZoom(3);
        view.Scene()->SetPanOffset(7, 7);
        ASSERT_TRUE(view.Command(v.id));
        double a0, a1, a2;
        Angles(view, a0, a1, a2);
        EXPECT_EQ(QList<double>({a0, a1, a2}), QList<double>({v.a[0], v.a[1], v.a[2]}));
        EXPECT_EQ(view.Scene()->GetZoom(), 1.0);
        EXPECT_FALSE(view.IsAnimating());
        view.UpdateMenu();
        // Exactly one of the three entries may be checked, so the marks left by the previous round
        // must be gone as well.
        for (const auto& other : views)
            EXPECT_EQ(view.Menu()->Action(other.id)->isChecked(), other.id == v.id) << other.id;
    }
    // ID_VIEW3D_ANIMATE twice: zoom and pan reset, the animation on; then off at the plain angles.
    view.Scene()->SetZoom(2);
    view.Scene()->SetPanOffset(3, 4);
    view.Command(ID_VIEW3D_ANIMATE);
    EXPECT_TRUE(view.IsAnimating());
    EXPECT_TRUE(view.IsTimerActive());
    EXPECT_EQ(view.Scene()->GetZoom(), 1.0);
    int x, y;
    view.Scene()->GetPanOffset(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(0, 0));
    view.Command(ID_VIEW3D_ANIMATE);
    EXPECT_FALSE(view.IsTimerActive());
    double a0, a1, a2;
    // The loop ended with the top view at 0, 0, 0, so these angles come from the animation command
    // and are not left over.
    Angles(view, a0, a1, a2);
    EXPECT_EQ(QList<double>({a0, a1, a2}), QList<double>({45, -45, 0}));
}

TEST_P(View3D, TimerTurnsOnlyWhileVisible)
{
    CWnd3D view;
    const KPart part = DemoPart(10);
    ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
    double a0, a1, a2;
    // The handler is called directly, and nothing here runs the event loop, so the number of steps
    // does not depend on timing.
    view.OnTimer();   // hidden: nothing turns
    Angles(view, a0, a1, a2);
    EXPECT_EQ(QList<double>({a0, a1, a2}), QList<double>({45, -45, 0}));
    view.show();
    view.OnTimer();
    Angles(view, a0, a1, a2);
    // One step adds 3, 5 and 7 to the angles: 45 to 48, -45 to -40, 0 to 7.
    EXPECT_EQ(QList<double>({a0, a1, a2}), QList<double>({48, -40, 7}));
    // A new part keeps the user's angles.
    ASSERT_TRUE(view.SetPart(part.drawing3D, part.symbols, part.values));
    Angles(view, a0, a1, a2);
    EXPECT_EQ(a0, 48);
}
