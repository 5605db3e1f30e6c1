// The 2D view beside a job window: HINT_GOTO_COLUMN to the active window's document while the view
// follows a sheet row, and the row's label in the print legend while a job window is active.
// The job window itself is stood in for by the shell's test documents.
#include "app/ShellTestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "views/widgets/Wnd2D.h"

#include <QMouseEvent>

class CLabelBar : public CCatalogBar {
public:
    QString GetLabel() const override { return QStringLiteral("Row 7"); }
};

class View2DSheet : public CShellTest {};

TEST_F(View2DSheet, HintGoesOncePerFieldChangeOnlyWhileFollowingARow)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job A"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(GetActiveMDIView(), doc->GetViews().value(0));
    CWnd2D view;
    view.resize(800, 600);
    view.SetPart("size 1, 1000, 600\nview 1\npset -900, 100\nrline 1, 800, 0, \"M1\"\nrline 1, 0, 400, \"M2\"",
                 "M1,M2", "500,400");
    view.grab();
    auto spot = [&](const QString& field) {
        for (const CHotSpot& s : view.Engine().GetHotSpots())
            if (s.field == field)
                return view.Engine().GetMapping().map(QPoint((s.left + s.right) / 2, (s.top + s.bottom) / 2));
        return QPoint();
    };
    auto hover = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    };
    auto hints = [&] { return doc->m_hints.count(HINT_GOTO_COLUMN); };
    // Not following a row: no hint.
    hover(spot("M1"));
    EXPECT_EQ(hints(), 0);
    hover(QPoint(2, 2));
    view.SetSyncSheet(true);
    hover(spot("M1"));
    EXPECT_EQ(hints(), 1);
    hover(spot("M1") + QPoint(1, 0));   // the same field
    EXPECT_EQ(hints(), 1);
    hover(spot("M2"));
    EXPECT_EQ(hints(), 2);
    EXPECT_EQ(view.GetHotField(), "M2");

    // The legend names the row's label while a job window is active.
    CLabelBar bar;
    SetCatalogView(&bar);
    CWnd2D part;
    CPartInfo* info = GetCatalog().PartSet();
    ASSERT_TRUE(info && info->FindPart(1));
    part.SetPart(info->m_Drawing2D, GetCatalog().MakeSymList(info), GetCatalog().MakeDefList(info));
    CRecordingSurface dc;
    part.PrintPage(dc, QRect(0, 0, 4000, 5600), 600);
    QStringList legend;
    for (const auto& t : dc.CallsOf(CRecordingSurface::TextCall))
        if (t.points.value(0).x() == 100)
            legend << t.text;
    SetCatalogView(nullptr);
    ASSERT_GE(legend.size(), 2);
    EXPECT_EQ(legend[1], "Row 7");
}
