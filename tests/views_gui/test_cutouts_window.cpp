// The cutouts window: its fields and modes, the list texts, adding, repeating and deleting,
// the preview, closing; and the rules behind it without a window.
#include "ViewsGuiFixture.h"
#include "script/Eval.h"
#include "geometry/Cutouts.h"
#include "views/widgets/CutoutsDlg.h"
#include "views/widgets/ViewMenu.h"
#include "views/widgets/WndShapes.h"
#include "views/ViewCommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

class CutoutsWindow : public CViewsGuiTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CViewsGuiTest::TearDown();
    }
    static QStringList Texts(const QListWidget* list)
    {
        QStringList r;
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->text();
        return r;
    }
    static bool Enabled(CCutoutsDlg& dlg, int id) { return dlg.Control<QPushButton>(UINT(id))->isEnabled(); }
};
KESTRIN_VIEWS_SUITE(CutoutsWindow);

TEST_P(CutoutsWindow, NewWindowAndListTexts)
{
    CCutoutsDlg dlg;
    EXPECT_EQ(dlg.Field(0)->text(), "200");
    EXPECT_EQ(dlg.Field(1)->text(), "200");
    EXPECT_EQ(dlg.Field(2)->text(), "300");
    EXPECT_EQ(dlg.Field(3)->text(), "400");
    EXPECT_EQ(dlg.Types()->currentIndex(), 0);
    const QStringList names = CCutoutEditor::TypeNames();
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(dlg.Types()->count(), 5);
    CCutoutList list;
    list.SetText("P:0,200,200,300,400;1,0,0,300,0;2,0,0,100,30;3,0,0,80,40;4,0,0,50,60", 3);
    dlg.SetShape("P", &list);
    EXPECT_EQ(Texts(dlg.List()), QStringList({names[0] + ": 300 x 400", names[1] + ": 300", names[2] + ": 100 x 30",
                                              names[3] + ": 80 x 40", names[4] + ": 50 x 60"}));
    // Round: the height field is off.
    dlg.Types()->setCurrentIndex(1);
    EXPECT_FALSE(dlg.Field(3)->isEnabled());
    dlg.Types()->setCurrentIndex(2);
    EXPECT_TRUE(dlg.Field(3)->isEnabled());
}

TEST_P(CutoutsWindow, AddingAndRepeating)
{
    CCutoutsDlg dlg;
    CCutoutList list;
    list.SetText("", 3);
    dlg.SetShape("P", &list);
    // A shape without cutouts: editing, the focus on x; add and repeat offered, deletes not.
    EXPECT_TRUE(dlg.IsEditingMode());
    EXPECT_EQ(dlg.focusWidget(), dlg.Field(0));
    EXPECT_TRUE(Enabled(dlg, IDOK));
    EXPECT_TRUE(Enabled(dlg, 10507));
    EXPECT_FALSE(Enabled(dlg, 10505));
    EXPECT_FALSE(Enabled(dlg, 10506));
    // A round hole stores "0" as its height; repeated, the height field's text.
    dlg.Types()->setCurrentIndex(1);
    dlg.Press(IDOK);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0)->m_sExpr[3], "0");
    EXPECT_TRUE(list.IsModified());
    CDialog::SetModalHandler([](CDialog& d) { d.Press(IDOK); });   // the defaults, count 1
    dlg.Press(10507);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.GetAt(1)->m_sExpr[3], "400");
    // Count 3 with the default steps from x 200: 200, 100, 0 at y 200.
    dlg.Types()->setCurrentIndex(0);
    CDialog::SetModalHandler([](CDialog& d) {
        d.Control<QSpinBox>(2060)->setValue(3);
        d.Press(IDOK);
    });
    dlg.Press(10507);
    ASSERT_EQ(list.GetSize(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetAt(2 + i)->m_sExpr[0], QString::number(200 - 100 * i));
        EXPECT_EQ(list.GetAt(2 + i)->m_sExpr[1], "200");
    }
    // An x that does not evaluate without the part keeps its text.
    dlg.Field(0)->setText("M9/2");
    dlg.Press(10507);
    ASSERT_EQ(list.GetSize(), 8);
    EXPECT_EQ(list.GetAt(5)->m_sExpr[0], "M9/2+(-100*0)");
    EXPECT_EQ(list.GetAt(7)->m_sExpr[0], "M9/2+(-100*2)");
    EXPECT_EQ(dlg.List()->count(), 8);
}

TEST_P(CutoutsWindow, DeletingSelectsTheEntryBefore)
{
    CCutoutsDlg dlg;
    CCutoutList list;
    list.SetText("P:0,1,1,10,10;0,2,2,10,10;0,3,3,10,10;Q:0,9,9,9,9", 3);
    dlg.SetShape("P", &list);
    // Cutouts there: the list mode with the first entry selected.
    EXPECT_FALSE(dlg.IsEditingMode());
    EXPECT_TRUE(Enabled(dlg, 10505));
    EXPECT_FALSE(Enabled(dlg, IDOK));
    ASSERT_TRUE(dlg.List()->item(0)->isSelected());
    // The first entry deleted: there is none before it, so none is selected.
    dlg.Press(10505);
    EXPECT_EQ(dlg.List()->count(), 2);
    EXPECT_EQ(list.CountCutouts("P"), 2);
    EXPECT_TRUE(dlg.List()->selectedItems().isEmpty());
    // The last one deleted: the one before it is.
    dlg.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    dlg.Press(10505);
    EXPECT_EQ(dlg.List()->count(), 1);
    EXPECT_EQ(dlg.List()->currentRow(), 0);
    EXPECT_TRUE(dlg.List()->item(0)->isSelected());
    dlg.Press(10506);
    EXPECT_EQ(dlg.List()->count(), 0);
    EXPECT_EQ(list.CountCutouts("P"), 0);
    EXPECT_EQ(list.CountCutouts("Q"), 1);
    // The only entry deleted: nothing selected, nothing breaks.
    list.SetText("P:0,1,1,10,10", 4);
    dlg.SetShape("P", &list);
    dlg.Press(10505);
    EXPECT_EQ(dlg.List()->count(), 0);
    EXPECT_TRUE(dlg.List()->selectedItems().isEmpty());
}

TEST_P(CutoutsWindow, PreviewLeavesOutWhatDoesNotEvaluate)
{
    CCutoutsDlg dlg;
    CCutoutList list;
    list.SetText("P:0,10,10,20,20;0,nosuch,10,20,20", 3);
    dlg.SetShape("P", &list);
    dlg.show();
    dlg.SetEditingMode(false);
    dlg.List()->clearSelection();
    CRecordingSurface dc;
    CEval eval;
    dlg.DrawPreview(dc, QPoint(1000, 2000), 10, eval, 0x112233, 0x445566);
    const auto polygons = dc.CallsOf(CRecordingSurface::PolygonCall);
    ASSERT_EQ(polygons.size(), 1);   // the second cutout is left out
    EXPECT_EQ(polygons[0].points[0], QPoint(1100, 2100));
    EXPECT_EQ(polygons[0].points[2], QPoint(1300, 2300));
    EXPECT_EQ(polygons[0].pen.color, 0x112233u);
    EXPECT_TRUE(Errors().isEmpty());
    // Editing: the fields' cutout dotted in the edit colour, with its reference line.
    dlg.SetEditingMode(true);
    dlg.Field(0)->setText("200");
    dlg.Field(1)->setText("200");
    dc.Clear();
    dlg.DrawPreview(dc, QPoint(0, 0), 10, eval, 0x112233, 0x445566);
    const auto lines = dc.CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].points[1], QPoint(2000, 2000));
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::PolygonCall).last().pen.style, KPen::Dot);
    // Hidden: nothing.
    dlg.hide();
    dc.Clear();
    dlg.DrawPreview(dc, QPoint(0, 0), 10, eval, 0, 0);
    EXPECT_TRUE(dc.Calls().isEmpty());
}

TEST_P(CutoutsWindow, OpenedByTheViewClosedByCancel)
{
    QWidget host;
    auto* view = new CWndShapes(&host);
    view->resize(600, 400);
    ASSERT_TRUE(view->SetPart(QString(), "defparts P\nmacro P\nsize 100, 100\npset -80, 20\nrline 1, 50, 0\nendm\n", "", ""));
    CCutoutList list;
    list.SetText("P:0,1,1,10,10", 7);
    list.SetEditable(true);
    view->SetCutouts(&list);
    host.show();
    ASSERT_TRUE(view->Command(ID_SHAPES_CUTOUTS));
    CCutoutsDlg* dlg = view->CutoutsDialog();
    ASSERT_TRUE(dlg && dlg->isVisible());
    EXPECT_EQ(dlg->List()->count(), 1);
    // ID_SHAPES_CUTOUTS is off while the window is shown.
    view->UpdateMenu();
    EXPECT_FALSE(view->Menu()->Action(ID_SHAPES_CUTOUTS)->isEnabled());
    // Cancel hides; the next SetShape with the same list and piece fills the list afresh.
    list.SetText("P:0,1,1,10,10;0,2,2,10,10", 7);
    dlg->Press(IDCANCEL);
    EXPECT_FALSE(dlg->isVisible());
    dlg->SetShape("P", &list);
    EXPECT_EQ(dlg->List()->count(), 2);
    view->UpdateMenu();
    EXPECT_TRUE(view->Menu()->Action(ID_SHAPES_CUTOUTS)->isEnabled());
}
