// Each window of a module opened and closed from a fresh start, and then every dialog of the main
// window's menus opened and closed, each chosen with the mouse through the X server (xdotool) on
// the xcb platform under Xvfb with a window manager (ctest runs one start per module window, as
// app.ModuleWindowsUnderXvfb.<window>; the offscreen runs skip them): the invoice journal, the
// invoice, the plate viewer over the order list and the report preview. What a module left with
// the toolkit stays usable after its window has closed: the program is still running after each
// dialog.
#include "SweepTestEnv.h"
#include "viewer/ViewerFixtures.h"
#include "jobs/windows/OrderListDlg.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QTreeView>
#include <QTreeWidget>

namespace {

class ModuleWindows : public CSweepTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CSweepTest::SetUp();
        if (IsSkipped())
            return;
        AddJobAndJournal();
        {
            // An order of sheet 11 with its plate file, for the order list and the viewer.
            CDbConnection jobs;
            jobs.Open(Path("db/Jobs.mdb"));
            jobs.ExecuteScript("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (4711, 7, 11);");
        }
        viewerfixtures::WritePlates(Path("db"), 4711, 2);
        ASSERT_TRUE(StartForSweep());
        ASSERT_GT(AddInvoiceInProgress(), 0);
    }
    // Opens the module's window from the menus and closes it as its user does.
    void OpenAndCloseModuleWindow(const QString& which)
    {
        bool seen = false;
        const Place tools = BarMenu(Bar(), "Tools");
        const Place file = BarMenu(Bar(), "File");
        if (which == "journal") {
            WorkIn([](QWidget* w) { return w->objectName() == "Dialog32001"; }, [&](QWidget* d) {
                seen = true;
                CloseWindow(d);
            });
            EXPECT_EQ(Run(tools, EntryNamed(EntriesAt(tools), "Invoice journal...")), EOutcome::Ran);
        } else if (which == "invoice") {
            // The journal's Invoice > Edit on the invoice in progress; closed with Esc, the journal too.
            WorkIn([](QWidget* w) { return w->objectName() == "Dialog30005"; }, [&](QWidget* d) {
                seen = true;
                CloseWindow(d);
            });
            WorkIn([](QWidget* w) { return w->objectName() == "Dialog32001"; }, [&](QWidget* d) {
                auto* tree = d->findChild<QTreeView*>("32000");
                ASSERT_TRUE(tree);
                const QModelIndex invoice = tree->model()->index(0, 0);
                CXInput::Click(tree->viewport(), tree->visualRect(invoice).center());
                CXInput::WaitFor([tree, invoice] { return tree->currentIndex() == invoice; });
                const Place menu = BarMenu(d->findChild<QMenuBar*>(), "Invoice");
                EXPECT_EQ(Run(menu, EntryNamed(EntriesAt(menu), "Edit...")), EOutcome::Ran);
                CloseWindow(d);
            });
            EXPECT_EQ(Run(tools, EntryNamed(EntriesAt(tools), "Invoice journal...")), EOutcome::Ran);
        } else if (which == "viewer") {
            // The order list's View plate file: the viewer stands over the list until it closes.
            WorkIn([](QWidget* w) { return qobject_cast<COrderListDlg*>(w) != nullptr; }, [&](QWidget* d) {
                auto* tree = d->findChild<QTreeWidget*>();
                ASSERT_TRUE(tree && tree->topLevelItemCount() > 0);
                const QPoint at = tree->visualItemRect(tree->topLevelItem(0)).center();
                CXInput::Click(tree->viewport(), at);
                CXInput::WaitFor([tree] { return tree->currentItem() == tree->topLevelItem(0); });
                const Place menu = [tree, at](const MenuAct& act) { return RightClick(tree->viewport(), at, act); };
                EXPECT_EQ(Run(menu, EntryNamed(EntriesAt(menu), "View plate file")), EOutcome::Ran);
                // The viewer showed the order's plate file (Run closed its window with the close
                // box, which hides it); the list's close lets go of the module.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == "GlimpserFrame" && w->windowTitle().endsWith("4711.TAF"))
                        seen = true;
                CXInput::Click(tree->viewport(), at);
                CloseWindow(d);
            });
            EXPECT_EQ(Run(file, EntryNamed(EntriesAt(file), "Order list...")), EOutcome::Ran);
        } else if (which == "report") {
            // File > Report preview > the first report: the report module's pages in the preview.
            const QList<SSweepEntry> entries = EntriesAt(file);
            const auto at = std::find_if(entries.begin(), entries.end(), [](const SSweepEntry& e) {
                return e.id >= ID_PRINT_MAIN_FIRST + 10 && e.id <= ID_PRINT_MAIN_LAST + 10;
            });
            ASSERT_TRUE(at != entries.end());
            const SSweepEntry report = *at;
            QMenu* menu = nullptr;
            bool came = file([&](QMenu* m) {
                menu = m;
                seen = CXInput::Choose(m, report.path);
            });
            ASSERT_TRUE(came && menu);
            EXPECT_TRUE(CXInput::WaitFor([this] { return m_app->IsPreviewOpen(); })) << Boxes().join(" | ").toStdString();
            Settle();
            m_app->OnEndPrintPreview();
        }
        EXPECT_TRUE(seen) << which.toStdString() << ": " << Boxes().join(" | ").toStdString();
        m_works.clear();
        ASSERT_TRUE(Settle());
    }
};

TEST_P(ModuleWindows, ThenEveryDialogOpensAndCloses)
{
    OpenAndCloseModuleWindow(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(Frame() && Frame()->isVisible());
    // Every entry of the main window's menus that opens a dialog ("..."), but the tools', each
    // closed with Esc.
    m_pAnswerer->SetKeys({QStringLiteral("Escape")});
    int dialogs = 0;
    for (QAction* top : Bar()->actions()) {
        const QString name = CMenu::PlainText(top->text());
        if (!top->menu() || name == "Tools")
            continue;
        const Place menu = BarMenu(Bar(), name);
        for (const SSweepEntry& e : EntriesAt(menu)) {
            if (!e.text.endsWith("..."))
                continue;
            SCOPED_TRACE(e.text.toStdString());
            const EOutcome outcome = Run(menu, e);
            EXPECT_NE(outcome, EOutcome::Failed);
            dialogs += outcome == EOutcome::Ran;
            ASSERT_TRUE(Frame() && Frame()->isVisible()) << "after " << e.text.toStdString();
        }
    }
    EXPECT_GE(dialogs, 12);
    Log(GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleWindows, ::testing::Values("journal", "invoice", "viewer", "report"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
