// The catalogue bar's commands where a user finds them: previous and next part on the catalogue
// tool bar and in the bar's context menu, the catalogue read again from the Catalogue menu (a
// part changed in the file reaches the bar), the bar's help in its context menu, and the bar
// emptied by a closing of a closed catalogue.
#include "ShellTestEnv.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "catedit/CatalogTabsBar.h"
#include "platform/db/DbConnection.h"
#include "host/HostCommandIds.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// A button of a tool bar by the text a user reads on it (its tip).
QAction* CatalogRoadButton(QToolBar* bar, const QString& text)
{
    for (QAction* a : bar ? bar->actions() : QList<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

QAction* CatalogRoadItem(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (CMenu::PlainText(a->text()) == text)
            return a;
    return nullptr;
}

class CatalogueBarRoad : public CShellTest {};

TEST_F(CatalogueBarRoad, PreviousNextReopenAndHelpAreWithinReach)
{
    ASSERT_TRUE(Start());
    auto* bar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
    ASSERT_NE(bar, nullptr);
    m_app->OnIdle();
    const long first = bar->CurrentPartID();
    ASSERT_GT(first, 0);

    // The catalogue tool bar: next part, then previous part again.
    QToolBar* tools = Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS);
    QAction* next = CatalogRoadButton(tools, "Next part");
    QAction* previous = CatalogRoadButton(tools, "Previous part");
    QAction* reopenButton = CatalogRoadButton(tools, "Re-open catalogue");
    ASSERT_TRUE(next && previous && reopenButton);
    EXPECT_FALSE(next->icon().isNull());
    ASSERT_TRUE(next->isEnabled());
    next->trigger();
    const long second = bar->CurrentPartID();
    EXPECT_NE(second, first);
    EXPECT_EQ(bar->GetSelectedItemData(), second);
    previous->trigger();
    EXPECT_EQ(bar->CurrentPartID(), first);

    // The bar's context menu offers them too, with its help.
    std::unique_ptr<QMenu> menu = bar->MakeContextMenu();
    QAction* nextItem = CatalogRoadItem(menu->actions(), "Next part");
    ASSERT_NE(nextItem, nullptr);
    for (const char* text : {"Previous part", "Re-open catalogue", "Help"}) {
        QAction* item = CatalogRoadItem(menu->actions(), text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_TRUE(item->isEnabled()) << text;
    }
    // A context menu's command runs once the menu has closed: after the events.
    nextItem->trigger();
    QApplication::processEvents();
    EXPECT_EQ(bar->CurrentPartID(), second);
    CatalogRoadItem(menu->actions(), "Help")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(GetErrorText().contains("Catalog_View")) << GetErrorText().toStdString();

    // A part changed in the catalogue file reaches the bar once the catalogue is read again
    // from the Catalogue menu.
    {
        CDbConnection catalogue;
        catalogue.Open(Path("db/RiduVez.kdb"));
        catalogue.Execute("UPDATE Teile SET Kurz_DEU = 'Renamed part', Kurz_ENU = 'Renamed part' WHERE TeileID = ?", {int(first)});
    }
    EXPECT_NE(bar->PartPos(first)->text, "Renamed part");
    QAction* catalogueMenu = CatalogRoadItem(Frame()->MenuBarWidget()->actions(), "Catalogue");
    ASSERT_TRUE(catalogueMenu && catalogueMenu->menu());
    emit catalogueMenu->menu()->aboutToShow();
    QAction* reopen = CatalogRoadItem(catalogueMenu->menu()->actions(), "Re-open catalogue");
    ASSERT_NE(reopen, nullptr);
    ASSERT_TRUE(reopen->isEnabled());
    reopen->trigger();
    ASSERT_NE(bar->PartPos(first), nullptr);
    EXPECT_EQ(bar->PartPos(first)->text, "Renamed part");

    // Without a catalogue there is nothing to step through or to read again.
    GetCatalog().Close(true);
    bar->ClearCatalog();
    m_app->OnIdle();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(reopenButton->isEnabled());
    emit catalogueMenu->menu()->aboutToShow();
    EXPECT_FALSE(reopen->isEnabled());
    std::unique_ptr<QMenu> closed = bar->MakeContextMenu();
    EXPECT_FALSE(CatalogRoadItem(closed->actions(), "Next part")->isEnabled());
    EXPECT_TRUE(CatalogRoadItem(closed->actions(), "Help")->isEnabled());
    // The menus are children of the bar, which goes with the program.
    menu.reset();
    closed.reset();
    EXPECT_EQ(Stop(), 0);
}

// A closing that left the bar filled (the catalogue's handle gone at the end of its session)
// is followed by a closing that asks for an empty bar: the bar empties though nothing is open,
// and carries no catalogue's name any more.
TEST_F(CatalogueBarRoad, ClosingAClosedCatalogueEmptiesTheBar)
{
    ASSERT_TRUE(Start());
    auto* bar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
    ASSERT_NE(bar, nullptr);
    const QString ownTitle = "Katalog";
    ASSERT_GT(bar->CurrentPartID(), 0);
    ASSERT_FALSE(bar->ShownName().isEmpty());
    ASSERT_NE(bar->windowTitle(), ownTitle);

    GetCatalog().Close(false);
    ASSERT_FALSE(GetCatalog().IsOpen());
    EXPECT_FALSE(bar->ShownName().isEmpty());

    GetCatalog().Close(true);
    EXPECT_TRUE(bar->ShownName().isEmpty());
    EXPECT_LE(bar->CurrentPartID(), 0);
    EXPECT_EQ(bar->windowTitle(), ownTitle);
    m_app->OnIdle();
    QAction* reopen = CatalogRoadButton(Frame()->ToolBar(ID_VIEW_CATALOG_TOOLS), "Re-open catalogue");
    ASSERT_NE(reopen, nullptr);
    EXPECT_FALSE(reopen->isEnabled());
    EXPECT_EQ(Stop(), 0);
}

} // namespace
