// Part generation on the main road, as a user does it with the window back end: a cell edit and a
// menu closed with Esc, then Generate parts from the job window's menu; the production type
// dialog, the progress window over the main window and its stop button; afterwards the shop list
// with the plate viewer standing over it and zoomed, the created files over both, and a preview
// from the job manager. Every box is answered as a person would answer it.
#include "ShellTestEnv.h"
#include "XWindows.h"
#include "host/Controls.h"
#include "host/Dialog.h"
#include "host/Menu.h"
#include "host/Preview.h"
#include "host/ProgressDlg.h"
#include "app/WindowUI.h"
#include "geometry/ShapeList.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/JobsDatabase.h"
#include "jobs/windows/OrderListDlg.h"
#include "jobs/SheetSource.h"
#include "jobs/UGSheet.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"
#include "support/DemoJob.h"
#include "support/DescribedShapeGenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <memory>

namespace {

// The action of a menu path in a menu bar, found by the texts a user reads (without '&' and
// the key after a tab); each pop-up on the way is opened, which updates its items' states.
QAction* RoadMenuAction(QMenuBar* bar, const QStringList& path)
{
    QList<QAction*> actions = bar ? bar->actions() : QList<QAction*>();
    for (int level = 0; level < path.size(); ++level) {
        QAction* found = nullptr;
        for (QAction* a : actions)
            if (CMenu::PlainText(a->text().section(QLatin1Char('\t'), 0, 0)) == path[level])
                found = a;
        if (!found)
            return nullptr;
        if (level == path.size() - 1)
            return found;
        QMenu* menu = found->menu();
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        actions = menu->actions();
    }
    return nullptr;
}

// With KESTRIN_ROAD_SHOTS naming a folder (a run under Xvfb on the xcb platform), the screen as
// the user sees it at that moment is saved there as <name>.png.
void SaveRoadShot(const QString& name)
{
    const QString folder = qEnvironmentVariable("KESTRIN_ROAD_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(400);   // painted and placed by the window system
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Answers every message box that shows as nobody would (OK, else Cancel or No) and keeps its
// text; the window back end shows real boxes.
class CRoadBoxAnswerer : public QObject {
public:
    CRoadBoxAnswerer()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    if (box->isVisible() && !m_answered.contains(box)) {
                        m_answered << box;
                        texts << box->text();
                        CWindowUI::CancelBox(box);
                    }
        });
        m_timer.start();
    }
    bool Any(const QString& start) const
    {
        for (const QString& t : texts)
            if (t.startsWith(start))
                return true;
        return false;
    }
    QStringList texts;

private:
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

// Watches the progress windows that show: how many, whether the main window took input while
// they showed, and, when asked, presses the Cancel button of the one with that number.
class CRoadProgressWatcher : public QObject {
public:
    explicit CRoadProgressWatcher(QWidget* mainWindow) : m_pMain(mainWindow) { qApp->installEventFilter(this); }
    ~CRoadProgressWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<CProgressDlg*>(watched)) {
                ++shown;
                mainEnabled = mainEnabled || (m_pMain && m_pMain->isEnabled());
                modal = modal && w->windowModality() == Qt::ApplicationModal;
                if (shown == stopAt) {
                    QPointer<CProgressDlg> target = w;
                    QTimer::singleShot(0, [target] {
                        if (target && target->isVisible()) {
                            SaveRoadShot(QStringLiteral("progress_during_nesting"));
                            QTest::mouseClick(target->CancelButton(), Qt::LeftButton);
                        }
                    });
                }
            }
        return false;
    }
    int shown = 0;
    int stopAt = 0;             // 0: no stop
    bool mainEnabled = false;   // the main window took input while a progress window showed
    bool modal = true;

private:
    QPointer<QWidget> m_pMain;
};

class ProductionRoadTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        qunsetenv("KESTRIN_HEADLESS");   // the window back end: real boxes, the Esc key counted
        m_previous = GetShapeGenerator();
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        SetShapeGenerator(m_previous);
        m_generator.reset();
        CShellTest::TearDown();
    }

    // The program started, the demo job made and opened in its window, the described pieces as
    // the shape generator; the production type dialog answers with the type at position index.
    CChildFrame* OpenDemoJob(int typePosition)
    {
        if (!Start())
            return nullptr;
        QFile shapes(QStringLiteral(KESTRIN_FIXTURES "/print/demo_shapes.ini"));
        if (!shapes.open(QIODevice::ReadOnly))
            return nullptr;
        m_generator = std::make_unique<CDescribedShapeGenerator>(QString::fromUtf8(shapes.readAll()));
        SetShapeGenerator(m_generator.get());
        AnswerDialogs(typePosition);
        QString error;
        if (!MakeDemoJob(m_job, error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        m_app->OpenDocumentFile(QStringLiteral("Demo"));
        QCoreApplication::processEvents();
        return dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    }
    // The new job's title is typed as a user types it; the production type dialog answers with
    // the type at position typePosition; any other dialog is cancelled.
    void AnswerDialogs(int typePosition)
    {
        CDialog::SetModalHandler([this, typePosition](CDialog& d) {
            if (d.TemplateId() == 123) {
                if (auto* edit = d.Control<QLineEdit>(1025))
                    edit->setText(QStringLiteral("Demo"));
                d.Press(IDOK);
                return;
            }
            if (d.TemplateId() != 273) {
                d.Press(IDCANCEL);
                return;
            }
            auto* combo = d.Control<CChoiceCombo>(1148);
            m_preselected = combo ? combo->currentIndex() : -2;
            if (combo)
                combo->setCurrentIndex(typePosition);
            d.Press(IDOK);
        });
    }
    // A cell edit cancelled with Esc and the Edit menu closed with Esc, as a user does before
    // generating the parts.
    void PressEscAsAUserWould(CChildFrame* f)
    {
        CGridCtrl* grid = f->GridView()->Grid();
        CUGSheet* sheet = f->GridView()->Sheet();
        sheet->GotoCell(SC_M1, 0);
        grid->setFocus();
        QTest::keyClick(grid, '7');
        ASSERT_NE(grid->Editor(), nullptr);
        QTest::keyClick(grid->Editor(), Qt::Key_Escape);
        EXPECT_EQ(grid->Editor(), nullptr);
        QAction* edit = RoadMenuAction(Frame()->MenuBarWidget(), {"Edit"});
        ASSERT_TRUE(edit && edit->menu());
        edit->menu()->popup(QPoint(10, 10));
        QTest::keyClick(edit->menu(), Qt::Key_Escape);
        EXPECT_FALSE(edit->menu()->isVisible());
    }
    void GenerateParts()
    {
        QAction* generate = RoadMenuAction(Frame()->MenuBarWidget(), {"Edit", "Sheet", CMenu::PlainText(_str(1004))});
        ASSERT_NE(generate, nullptr);
        ASSERT_TRUE(generate->isEnabled());
        generate->trigger();
        QCoreApplication::processEvents();
    }
    QVariant SheetValue(const QString& column)
    {
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        return jobs.SelectValue("SELECT " + column + " FROM Sheets WHERE SheetID = ?", {int(m_job.sheetID)});
    }
    int OrderRows(int shop)
    {
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        return jobs.SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = ?", {shop}).toInt();
    }
    // The demo job opened and produced from the job window's menu (every box answered), then
    // the shop list left to run as it does for a user; the run's number, 0 when it failed.
    int ProduceForTheShopList()
    {
        if (!OpenDemoJob(0))
            return 0;
        CRoadBoxAnswerer boxes;
        GenerateParts();
        const int shop = SheetValue("Ref").toInt();
        EXPECT_GT(shop, 0) << boxes.texts.join("|").toStdString();
        CDialog::SetModalHandler({});
        return shop;
    }
    // File > Order list: the shop list runs (modally) until it is closed.
    void RunShopList()
    {
        QAction* orders = RoadMenuAction(Frame()->MenuBarWidget(), {"File", CMenu::PlainText(_str(1006))});
        ASSERT_NE(orders, nullptr);
        orders->trigger();
    }
    // The shop list, running modally; a failure without one.
    static COrderListDlg* ShopList()
    {
        auto* list = qobject_cast<COrderListDlg*>(QApplication::activeModalWidget());
        if (!list)
            ADD_FAILURE() << "no shop list";
        return list;
    }
    // In the shop list, the order's row chosen and Orders > View plate file pressed as a user does;
    // the viewer's window when it shows.
    static QWidget* ViewPlate(COrderListDlg* list, int shop)
    {
        if (QTreeWidgetItem* order = list->FindOrderItem(shop))
            list->Tree()->setCurrentItem(order);
        if (QAction* view = RoadMenuAction(list->findChild<QMenuBar*>(), {"Orders", CMenu::PlainText(_str(1302))}))
            view->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "GlimpserFrame" && w->isVisible())
                return w;
        return nullptr;
    }

    CDemoJob m_job;
    int m_preselected = -3;
    std::unique_ptr<CDescribedShapeGenerator> m_generator;
    CShapeGenerator* m_previous = nullptr;
};

TEST_F(ProductionRoadTest, EscInACellEditorThenGenerateParts_TheRunFinishes)
{
    WriteProfileInt("Settings", "Fertigungsart", 0);
    CChildFrame* f = OpenDemoJob(0);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(dynamic_cast<CWindowUI*>(GetUI()), nullptr);
    PressEscAsAUserWould(f);

    CRoadBoxAnswerer boxes;
    CRoadProgressWatcher progress(Frame());
    GenerateParts();

    EXPECT_EQ(m_preselected, 0);   // the type chosen last time is offered
    EXPECT_EQ(progress.shown, 1);
    EXPECT_FALSE(progress.mainEnabled);
    EXPECT_TRUE(progress.modal);
    EXPECT_FALSE(boxes.Any(_str(60122).section('%', 0, 0))) << boxes.texts.join("|").toStdString();
    const int shop = SheetValue("Ref").toInt();
    ASSERT_GT(shop, 0) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(SheetValue("Stat").toInt() & 0x10, 0x10);
    EXPECT_EQ(OrderRows(shop), 1);
    EXPECT_TRUE(boxes.texts.join("|").contains(FormatStr(1391, shop))) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(Frame()->isEnabled());
    EXPECT_EQ(GetProfileInt("Settings", "Fertigungsart", -1), 0);
    EXPECT_EQ(Stop(), 0);
}

// The progress window's stop button ends the nesting: the run is cancelled, the sheet keeps no
// order and the main window takes input again.
TEST_F(ProductionRoadTest, TheProgressWindowsStopButtonStopsThePlateProductionsNesting)
{
    CChildFrame* f = OpenDemoJob(0);
    ASSERT_NE(f, nullptr);
    CRoadBoxAnswerer boxes;
    CRoadProgressWatcher progress(Frame());
    progress.stopAt = 1;
    GenerateParts();
    EXPECT_EQ(progress.shown, 1);
    EXPECT_FALSE(progress.mainEnabled);
    EXPECT_TRUE(boxes.Any(_str(60122).section('%', 0, 0))) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(SheetValue("Ref").toInt(), 0);
    EXPECT_EQ(SheetValue("Stat").toInt() & 0x10, 0);
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(Frame()->isEnabled());
    EXPECT_EQ(Stop(), 0);
}

// The nesting module's run (production type 2) shows its own window after the plates; its stop
// button stops the engine and the run.
TEST_F(ProductionRoadTest, TheProgressWindowsStopButtonStopsTheNestingModule)
{
    CChildFrame* f = OpenDemoJob(1);
    ASSERT_NE(f, nullptr);
    CRoadBoxAnswerer boxes;
    CRoadProgressWatcher progress(Frame());
    progress.stopAt = 2;
    GenerateParts();
    EXPECT_EQ(progress.shown, 2);
    EXPECT_FALSE(progress.mainEnabled);
    EXPECT_TRUE(boxes.texts.join("|").contains(_str(60604))) << boxes.texts.join("|").toStdString();
    // The run was cancelled after its plates were stored: its order is gone and the sheet can be
    // generated again (the sheet's reference keeps the cancelled number, as a cancel from the
    // shop list leaves it).
    const int shop = SheetValue("Ref").toInt();
    EXPECT_EQ(OrderRows(shop), 0);
    EXPECT_EQ(SheetValue("Stat").toInt() & 0x10, 0);
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(Frame()->isEnabled());
    EXPECT_EQ(Stop(), 0);
}

// The shop list runs modally; the plate viewer it opens stands over it, takes input (zoom) and
// never stays on top of other applications; the created files open over both.
TEST_F(ProductionRoadTest, ThePlateViewerStandsOverTheShopListAndZooms)
{
    const int shop = ProduceForTheShopList();
    ASSERT_GT(shop, 0);

    bool viewerShown = false, transient = false, onTop = true, zoomedBefore = true, zoomed = false;
    bool filesOver = false;
    QTimer::singleShot(0, [&] {
        COrderListDlg* list = ShopList();
        if (!list)
            return;
        QMenuBar* bar = list->findChild<QMenuBar*>();
        if (QWidget* viewer = ViewPlate(list, shop)) {
            viewerShown = true;
            onTop = viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            transient = viewer->windowHandle() && viewer->windowHandle()->transientParent() == list->windowHandle();
            QMenuBar* viewerBar = viewer->findChild<QMenuBar*>();
            QAction* zoomAll = RoadMenuAction(viewerBar, {"View", "Zoom all"});
            zoomedBefore = zoomAll && zoomAll->isEnabled();
            // A zoom rectangle dragged with the right button, through the window system.
            QWidget* view = static_cast<QMainWindow*>(viewer)->centralWidget();
            QWindow* window = viewer->windowHandle();
            const QPoint from = view->mapTo(viewer, QPoint(view->width() / 4, view->height() / 4));
            const QPoint to = view->mapTo(viewer, QPoint(view->width() / 2, view->height() / 2));
            QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, from);
            QTest::mouseMove(window, (from + to) / 2);
            QTest::mouseMove(window, to);
            QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, to);
            QCoreApplication::processEvents();
            zoomAll = RoadMenuAction(viewerBar, {"View", "Zoom all"});
            zoomed = zoomAll && zoomAll->isEnabled();
            SaveRoadShot(QStringLiteral("viewer_over_shop_list"));
        }
        // The created files come over the list and the viewer (modal, child of the list).
        QTimer::singleShot(0, [&, list] {
            QWidget* files = QApplication::activeModalWidget();
            filesOver = files && files != list && files->parentWidget() == list && files->isVisible();
            if (auto* d = qobject_cast<QDialog*>(files))
                d->reject();
        });
        if (QAction* created = RoadMenuAction(bar, {"Orders", CMenu::PlainText(_str(10457))}))
            created->trigger();
        static_cast<QDialog*>(list)->reject();   // as Esc closes it
    });
    RunShopList();

    EXPECT_TRUE(viewerShown);
    EXPECT_TRUE(transient);
    EXPECT_FALSE(onTop);
    EXPECT_FALSE(zoomedBefore);
    EXPECT_TRUE(zoomed);
    EXPECT_TRUE(filesOver);
    EXPECT_EQ(Stop(), 0);
}


// The shop list's Production papers and their preview, on the demo catalogue, which has no print
// job for them: each command, chosen in the list's Orders menu, says why it prints nothing.
TEST_F(ProductionRoadTest, TheShopListSaysWhyItPrintsNoProductionPapers)
{
    const int shop = ProduceForTheShopList();
    ASSERT_GT(shop, 0);
    const QString why = FormatStr(61069, _str(61022), 8);
    const QList<QStringList> paths = {
        {"Orders", CMenu::PlainText(_str(1324)), "Production papers..."},
        {"Orders", CMenu::PlainText(_str(206)), "Production papers preview"},
    };
    QStringList said;
    bool enabled = true;
    QTimer::singleShot(0, [&] {
        COrderListDlg* list = ShopList();
        if (!list)
            return;
        QMenuBar* bar = list->findChild<QMenuBar*>();
        if (QTreeWidgetItem* order = list->FindOrderItem(shop))
            list->Tree()->setCurrentItem(order);
        for (const QStringList& path : paths) {
            CRoadBoxAnswerer boxes;
            QAction* command = RoadMenuAction(bar, path);
            if (!command) {
                ADD_FAILURE() << path.join(" > ").toStdString();
                continue;
            }
            enabled = enabled && command->isEnabled();
            command->trigger();
            for (int i = 0; i < 100 && boxes.texts.isEmpty(); ++i)
                QTest::qWait(20);
            said << boxes.texts.join("|");
        }
        static_cast<QDialog*>(list)->reject();   // as Esc closes it
    });
    RunShopList();

    EXPECT_TRUE(enabled);
    EXPECT_EQ(said, QStringList({why, why}));
    EXPECT_FALSE(m_app->IsPreviewOpen()) << "a preview of nothing opened";
    EXPECT_EQ(Stop(), 0);
}

// The plate viewer opened from the shop list is the list's transient window for Qt and for the
// window system (on X11 its WM_TRANSIENT_FOR names the list), so a click on the modal list, its
// Orders menu for one, leaves the viewer above the list.
TEST_F(ProductionRoadTest, ThePlateViewerStaysAboveTheShopListWhenTheListIsClicked)
{
    const int shop = ProduceForTheShopList();
    ASSERT_GT(shop, 0);
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");

    bool viewerShown = false, transient = false;
    QString transientFor, listId, stacking, viewerId;
    QTimer::singleShot(0, [&] {
        COrderListDlg* list = ShopList();
        if (!list)
            return;
        QMenuBar* bar = list->findChild<QMenuBar*>();
        if (QWidget* viewer = ViewPlate(list, shop)) {
            viewerShown = true;
            transient = viewer->windowHandle() && viewer->windowHandle()->transientParent() == list->windowHandle();
            if (x11) {
                QTest::qWait(300);
                listId = XWindowId(list);
                viewerId = XWindowId(viewer);
                transientFor = XProperty(viewerId, "WM_TRANSIENT_FOR");
                // A click on the list's Orders menu through the window system (a window
                // manager raises the list it clicks), then the stacking the manager keeps.
                const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
                QAction* orders = RoadMenuAction(bar, {"Orders"});
                if (!xdotool.isEmpty() && orders) {
                    const QPoint at = bar->mapToGlobal(bar->actionGeometry(orders).center());
                    QProcess::execute(xdotool, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
                    QTest::qWait(500);
                    SaveRoadShot(QStringLiteral("viewer_after_a_click_on_the_list"));
                    stacking = XProperty(QString(), "_NET_CLIENT_LIST_STACKING");
                    QProcess::execute(xdotool, {"key", "Escape"});
                    QTest::qWait(200);
                }
            }
        }
        static_cast<QDialog*>(list)->reject();   // as Esc closes it
    });
    RunShopList();

    EXPECT_TRUE(viewerShown);
    EXPECT_TRUE(transient);
    if (x11 && !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
        EXPECT_TRUE(transientFor.contains(QStringLiteral("window id # ") + listId)) << transientFor.toStdString();
        // With a window manager: the viewer is stacked above the list it belongs to (the
        // manager lists its windows from the bottom up).
        QStringList ids;
        for (const QString& id : stacking.section(QLatin1Char('#'), 1).split(QLatin1Char(',')))
            ids << id.trimmed();
        if (ids.contains(listId))
            EXPECT_GT(ids.indexOf(viewerId), ids.indexOf(listId)) << stacking.toStdString();
    }
    EXPECT_EQ(Stop(), 0);
}

namespace {

// The window ids of the stacking a window manager keeps, from the bottom up; empty without one.
QStringList XStacking()
{
    QStringList ids;
    const QString stacking = XProperty(QString(), "_NET_CLIENT_LIST_STACKING");
    if (!stacking.contains(QLatin1Char('#')))
        return ids;
    for (const QString& id : stacking.section(QLatin1Char('#'), 1).split(QLatin1Char(',')))
        ids << id.trimmed();
    return ids;
}

} // namespace

// Tools > Create invoice in the job window: the dialog stays modeless (the job window takes input
// while the user collects sheets) and is a transient window of the main window for Qt and for the
// window system (on X11 its WM_TRANSIENT_FOR names the main window), so a click on the job
// window, also after an "Attention!" box, leaves it above the main window. ctest runs it under
// Xvfb with a window manager (app.CreateInvoiceUnderXvfb).
TEST_F(ProductionRoadTest, TheCreateInvoiceDialogStaysAboveTheMainWindow)
{
    ASSERT_TRUE(QFile::copy(QDir(DemoDir()).filePath("Invoices.mdb"), Path("db/Invoices.mdb")));
    QFile::setPermissions(Path("db/Invoices.mdb"), QFile::ReadOwner | QFile::WriteOwner);
    const QString entry = "Plugins/Invoices/Create invoice";
    WriteMachineInt(entry, "Menu ID", 101);
    WriteMachineString(entry, "Menu ENU", "5:&Tools,&Create invoice...");
    WriteMachineString(entry, "Program Name", "Invoicer.so, CreateInvoice");
    CChildFrame* f = OpenDemoJob(0);
    ASSERT_NE(f, nullptr);
    CDialog::SetModalHandler({});   // the dialog runs as it does for a user
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    CRoadBoxAnswerer boxes;

    struct SSeen {
        bool shown = false, modeless = false, transient = false, stillShown = false;
        QString transientFor;
        QStringList stacking;
    } seen;
    QString dialogId;
    const QString mainId = XWindowId(Frame());
    QTimer::singleShot(0, [&] {
        CDialog* dlg = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDialog*>(w); d && d->TemplateId() == 30009 && d->isVisible())
                dlg = d;
        if (!dlg)
            return;
        seen.shown = true;
        seen.modeless = !dlg->isModal() && !QApplication::activeModalWidget();
        seen.transient = dlg->windowHandle() && dlg->windowHandle()->transientParent() == Frame()->windowHandle();
        // OK before a sheet was added: the "Attention!" box, answered; the dialog stays.
        dlg->Press(IDOK);
        seen.stillShown = dlg->isVisible();
        if (x11) {
            QTest::qWait(300);
            dialogId = XWindowId(dlg);
            seen.transientFor = XProperty(dialogId, "WM_TRANSIENT_FOR");
            // A click on the job window's grid through the window system (a window manager
            // raises the window it clicks), else the main window raised and activated.
            QWidget* grid = f->GridView()->Grid();
            const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
            if (!xdotool.isEmpty()) {
                const QPoint at = grid->mapToGlobal(grid->rect().center());
                QProcess::execute(xdotool, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            } else {
                Frame()->raise();
                Frame()->activateWindow();
            }
            QTest::qWait(500);
            SaveRoadShot(QStringLiteral("create_invoice_after_a_click_on_the_job_window"));
            seen.stacking = XStacking();
        }
        dlg->Press(IDCANCEL);
    });
    QAction* create = RoadMenuAction(Frame()->MenuBarWidget(), {"Tools", "Create invoice..."});
    ASSERT_NE(create, nullptr);
    create->trigger();

    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.modeless);
    EXPECT_TRUE(seen.transient);
    EXPECT_TRUE(seen.stillShown);
    EXPECT_TRUE(boxes.Any(_str(35042).left(20))) << boxes.texts.join("|").toStdString();
    if (x11 && !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
        EXPECT_TRUE(seen.transientFor.contains(QStringLiteral("window id # ") + mainId)) << seen.transientFor.toStdString();
        // With a window manager: the dialog stays stacked above the main window.
        if (seen.stacking.contains(mainId))
            EXPECT_GT(seen.stacking.indexOf(dialogId), seen.stacking.indexOf(mainId)) << seen.stacking.join(",").toStdString();
    }
    EXPECT_EQ(Stop(), 0);
}

// A preview from the job manager's print jobs stands over the job manager, which waits for it,
// and its buttons work.
TEST_F(ProductionRoadTest, APreviewFromTheJobManagerTakesInput)
{
    ASSERT_TRUE(Start());
    AnswerDialogs(0);
    QString error;
    ASSERT_TRUE(MakeDemoJob(m_job, error)) << error.toStdString();
    CDialog::SetModalHandler({});   // the job manager runs as it does for a user
    bool shown = false, transient = false, windowModal = false, closedByItsButton = false;
    QTimer::singleShot(0, [&] {
        QWidget* manager = QApplication::activeModalWidget();
        if (!manager) {
            ADD_FAILURE() << "no job manager";
            return;
        }
        QMenuBar* bar = manager->findChild<QMenuBar*>();
        QAction* preview = RoadMenuAction(bar, {"Job", "Print preview", "Job list"});
        if (preview)
            preview->trigger();
        CPreviewFrame* frame = m_app->Preview();
        if (frame && frame->isVisible()) {
            shown = true;
            transient = frame->windowHandle() && frame->windowHandle()->transientParent() == manager->windowHandle();
            windowModal = frame->windowModality() == Qt::WindowModal;
            // Its Close button, clicked through the window system.
            auto* tools = frame->findChild<QToolBar*>();
            QAction* close = frame->findChild<QAction*>("close");
            QWidget* button = tools && close ? tools->widgetForAction(close) : nullptr;
            if (button) {
                const QPoint at = button->mapTo(frame, button->rect().center());
                QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
                QCoreApplication::processEvents();
                closedByItsButton = !m_app->IsPreviewOpen();
            }
            if (m_app->IsPreviewOpen())
                frame->close();
        }
        if (auto* d = qobject_cast<QDialog*>(manager))
            d->reject();
    });
    QAction* manager = RoadMenuAction(Frame()->MenuBarWidget(), {"File", "Job manager..."});
    ASSERT_NE(manager, nullptr);
    manager->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(transient);
    EXPECT_TRUE(windowModal);
    EXPECT_TRUE(closedByItsButton);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Stop(), 0);
}

} // namespace
