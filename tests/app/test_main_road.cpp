// A user's main road through the real widgets on the offscreen platform: the program started on
// copies of the demo files, each command found in the menus by its text and clicked there, rows
// typed into the grid, a sheet added and write-protected, the sheet report printed into a PDF
// file read back with pdftotext (its job and sheet titles coming from the text macros), the job
// window's context menus, a job data file read into the open job, and the window closed from
// its File menu. What the cell editor holds when the window or the program closes, another sheet
// is shown or a catalogue is opened; rows pasted with numbers their columns cannot hold; an open
// job opened again from the job manager.
#include "ShellTestEnv.h"
#include "app/SecondStart.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "script/TextMacros.h"
#include "host/HostCommandIds.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <cfloat>
#include <limits>

namespace {

// Answers the modal dialog a menu entry opens, once it is in front, as a user does; false from
// `answer` while the dialog is not ready yet.
::testing::AssertionResult AnsweredWith(const std::function<::testing::AssertionResult()>& click,
                                        const std::function<bool(QDialog*)>& answer)
{
    bool answered = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dlg && !answered && answer(dlg)) {
            answered = true;
            timer.stop();
        }
    });
    timer.start();
    const ::testing::AssertionResult clicked = click();
    timer.stop();
    if (!clicked)
        return clicked;
    if (!answered)
        return ::testing::AssertionFailure() << "the dialog did not come";
    return ::testing::AssertionSuccess();
}

void DoubleClick(QAbstractItemView* view, const QRect& rect)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// An item of the tree opened as a user opens it: selected, then the Right key.
QTreeWidgetItem* OpenedChild(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text)
{
    tree->setCurrentItem(parent);
    QTest::keyClick(tree, Qt::Key_Right);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

class MainRoadTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        UI()->SetRecordLimit(2000);
    }

    bool StartShown()
    {
        if (!Start())
            return false;
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    }

    // Opens the menu bar's pop-ups along a path of texts ("&" and key texts left out) as a user
    // does, each asking its items' states as it opens, and clicks the last entry. False, with the
    // reason, when an entry is missing or disabled.
    ::testing::AssertionResult ClickMenu(const QStringList& path)
    {
        QList<QAction*> actions = Frame()->MenuBarWidget()->actions();
        QList<QPointer<QMenu>> opened;
        auto closeAll = [&opened] {
            for (const QPointer<QMenu>& m : opened)
                if (m)
                    m->close();
        };
        for (int i = 0; i < path.size(); ++i) {
            QAction* hit = nullptr;
            for (QAction* a : actions)
                if (!a->isSeparator() && CMenu::PlainText(a->text()) == path[i])
                    hit = a;
            if (!hit) {
                closeAll();
                return ::testing::AssertionFailure() << "no entry " << path.mid(0, i + 1).join(" > ").toStdString();
            }
            if (i + 1 < path.size()) {
                QMenu* menu = hit->menu();
                if (!menu) {
                    closeAll();
                    return ::testing::AssertionFailure() << path[i].toStdString() << " is no pop-up";
                }
                menu->popup(Frame()->mapToGlobal(QPoint(10 + 150 * i, 30)));
                if (!QTest::qWaitForWindowExposed(menu)) {
                    closeAll();
                    return ::testing::AssertionFailure() << path[i].toStdString() << " did not open";
                }
                opened << menu;
                actions = menu->actions();
                continue;
            }
            if (!hit->isEnabled()) {
                closeAll();
                return ::testing::AssertionFailure() << path.join(" > ").toStdString() << " is disabled";
            }
            QMenu* owner = opened.last();
            QTest::mouseClick(owner, Qt::LeftButton, Qt::NoModifier, owner->actionGeometry(hit).center());
        }
        closeAll();
        // What the event loop does after the click: events handled, windows closed go.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ::testing::AssertionSuccess();
    }

    // The state of a menu entry as its pop-up shows it (enabled, checked).
    std::pair<bool, bool> MenuState(const QStringList& path)
    {
        QList<QAction*> actions = Frame()->MenuBarWidget()->actions();
        QMenu* last = nullptr;
        for (int i = 0; i < path.size(); ++i) {
            QAction* hit = nullptr;
            for (QAction* a : actions)
                if (!a->isSeparator() && CMenu::PlainText(a->text()) == path[i])
                    hit = a;
            if (!hit)
                return {false, false};
            if (i + 1 < path.size()) {
                last = hit->menu();
                emit last->aboutToShow();
                actions = last->actions();
                continue;
            }
            return {hit->isEnabled(), hit->isChecked()};
        }
        return {false, false};
    }

    CChildFrame* JobWindow() const { return qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame()); }

    static void TypeInto(QWidget* w, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, c.toLatin1());
    }
    static void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    // Types a row into the grid's empty last row: the part's alias, then the values from M1 on.
    static void TypeRow(CChildFrame* f, const QString& alias, const QStringList& values)
    {
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        s->GotoCell(0, s->GetLastRow() + 1);
        g->setFocus();
        TypeInto(g, alias);
        Key(Qt::Key_Tab);
        while (s->GetCurrentCol() < SC_M1)
            Key(Qt::Key_Right);
        // Tab ends an edit with a move to the right, Down with a move to the next row (the row is
        // left, checked, calculated and written).
        for (int i = 0; i < values.size(); ++i) {
            TypeInto(g, values[i]);
            Key(i + 1 < values.size() ? Qt::Key_Tab : Qt::Key_Down);
        }
    }

    static void OpenContextMenu(QWidget* w, const QPoint& pos)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
        QApplication::sendEvent(w, &e);
    }
    static QStringList Texts(const QMenu* menu)
    {
        QStringList texts;
        if (menu)
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    texts << CMenu::PlainText(a->text());
        return texts;
    }
    static QAction* Entry(const QMenu* menu, const QStringList& path)
    {
        const QMenu* m = menu;
        for (int i = 0; m && i < path.size(); ++i) {
            QAction* hit = nullptr;
            for (QAction* a : m->actions())
                if (CMenu::PlainText(a->text()) == path[i])
                    hit = a;
            if (!hit || i + 1 == path.size())
                return hit;
            m = hit->menu();
        }
        return nullptr;
    }
    // A menu saved as a picture when the run asks for screenshots (KESTRIN_SCREENSHOTS); on a
    // real display (under Xvfb) also the whole screen with the menu open over the window.
    static void Shot(QWidget* w, const QString& name)
    {
        const QString folder = qEnvironmentVariable("KESTRIN_SCREENSHOTS");
        if (folder.isEmpty() || !w)
            return;
        QDir().mkpath(folder);
        w->grab().save(QDir(folder).filePath(name + ".png"));
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QTest::qWait(400);
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), QDir(folder).filePath(name + "_screen.png")});
        }
    }

    static QString PdfText(const QString& pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << "pdftotext failed: " << p.readAllStandardError().toStdString();
            return QString();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // A new job with a round duct (part 200: D1 200, L 3000 by default) in its first row, the
    // cursor on that row's D1 cell; its sheet id.
    int JobWithRoundDuct(const QString& title)
    {
        UI()->QueueInput(title);
        if (!ClickMenu({"File", "New job"}) || !JobWindow())
            return 0;
        CChildFrame* f = JobWindow();
        CUGSheet* s = f->GridView()->Sheet();
        f->GridView()->Grid()->setFocus();
        TypeInto(f->GridView()->Grid(), "200");
        Key(Qt::Key_Tab);
        while (s->GetCurrentCol() < SC_M1)
            Key(Qt::Key_Right);
        return s->GetCurrentSheetID();
    }

    // File > Open job... opens a job through its dialog (the job manager, or the open-job dialog
    // without it), answered as a user does once it is in front: the job double-clicked, or its
    // title typed.
    ::testing::AssertionResult OpenJobInDialog(bool jobManager, const QString& title)
    {
        g_bUseJobManager = jobManager;
        return AnsweredWith([this] { return ClickMenu({"File", "Open job..."}); }, [title](QDialog* dlg) {
            auto* tree = dlg->findChild<QTreeWidget*>();
            auto* edit = dlg->findChild<QLineEdit*>("2037");
            QWidget* field = tree ? static_cast<QWidget*>(tree) : edit;
            if (!field)
                return false;
            if (!field->hasFocus()) {
                dlg->activateWindow();   // as the window manager does with a new dialog
                field->setFocus();
                return false;
            }
            if (tree) {
                const QList<QTreeWidgetItem*> hits = tree->findItems(title, Qt::MatchStartsWith);
                if (hits.isEmpty())
                    return false;
                DoubleClick(tree, tree->visualItemRect(hits.first()));
            } else {
                QTest::keyClicks(edit, title);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            return true;
        });
    }

    QVariant JobsValue(const QString& sql, const QVariantList& values = {})
    {
        CDbConnection db;
        db.Open(Path("db/Jobs.mdb"));
        const QVariant v = db.SelectValue(sql, values);
        db.Close();
        return v;
    }
};

// Report 9200 of the sandbox's catalogue prints the text macros of the job and sheet in its head.
void AddMacroLineToSheetReport(const QString& catalogue)
{
    CDbConnection db;
    db.Open(catalogue);
    QString body = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = 9200").toString();
    ASSERT_TRUE(body.contains("[Sheet Header]"));
    body.replace("[Sheet Header]\n", "[Sheet Header]\nMacros = 0, 200, \"Macros: &job / &sheet / &reporttype\", Small\n");
    db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = 9200", {body});
    db.Close();
}

TEST_F(MainRoadTest, JobSheetsAndTheSheetReportThroughTheMenus)
{
    AddMacroLineToSheetReport(Path("db/RiduVez.kdb"));
    ASSERT_TRUE(StartShown());
    // Without a job the main menu has no Edit menu.
    EXPECT_EQ(Frame()->ActiveMenuId(), 100u);

    // File > New job.
    UI()->QueueInput("Halle 3");
    ASSERT_TRUE(ClickMenu({"File", "New job"}));
    CChildFrame* f = JobWindow();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Frame()->ActiveMenuId(), 101u);
    const int jobID = JobsValue("SELECT JobID FROM Jobs WHERE Job_Title = 'Halle 3'").toInt();
    ASSERT_GT(jobID, 0);
    const int firstSheet = f->GridView()->Sheet()->GetCurrentSheetID();
    const QString firstTitle = JobsValue("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?", {firstSheet}).toString();
    ASSERT_FALSE(firstTitle.isEmpty());

    // The text macros read the job window in front.
    QString macros = "[&job][&sheet][&row]";
    ExpandMacroText(macros, nullptr);
    EXPECT_EQ(macros, QString("[Halle 3][%1][1]").arg(firstTitle));

    // Two rows typed into the grid: a straight duct 500 x 300 x 2000 and one of 1000.
    TypeRow(f, "100", {"500", "300", "2000"});
    TypeRow(f, "100", {"500", "300", "1000"});
    EXPECT_NEAR(JobsValue("SELECT SUM(Area) FROM Sheet_Data WHERE SheetID = ?", {firstSheet}).toDouble(), 4.8, 1e-6);

    // Edit > Sheet > New sheet adds a sheet and shows it; Write-protected protects it.
    ASSERT_TRUE(ClickMenu({"Edit", "Sheet", "New sheet"}));
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheets WHERE JobID = ?", {jobID}).toInt(), 2);
    const int secondSheet = f->GridView()->Sheet()->GetCurrentSheetID();
    EXPECT_NE(secondSheet, firstSheet);
    EXPECT_EQ(f->GridView()->Grid()->TabBar()->count(), 2);
    EXPECT_EQ(MenuState({"Edit", "Sheet", "Write-protected"}), std::make_pair(true, false));
    ASSERT_TRUE(ClickMenu({"Edit", "Sheet", "Write-protected"}));
    EXPECT_EQ(JobsValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {secondSheet}).toInt() & SHEET_PROTECTED,
              int(SHEET_PROTECTED));
    EXPECT_EQ(MenuState({"Edit", "Sheet", "Write-protected"}), std::make_pair(true, true));
    // A protected sheet cannot be renamed and takes no typing.
    EXPECT_FALSE(MenuState({"Edit", "Sheet", "Rename sheet..."}).first);
    f->GridView()->Grid()->setFocus();
    TypeInto(f->GridView()->Grid(), "1");
    EXPECT_EQ(f->GridView()->Grid()->Editor(), nullptr);

    // Back on the first sheet (its tab clicked), File > Print report > Sheet prints into a PDF.
    QTabBar* tabs = f->GridView()->Grid()->TabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    ASSERT_EQ(f->GridView()->Sheet()->GetCurrentSheetID(), firstSheet);
    const QString pdf = Path("sheet.pdf");
    KPrintAnswer answer;
    answer.outputFile = pdf;
    UI()->QueuePrint(answer);
    ASSERT_TRUE(ClickMenu({"File", "Print report", "Sheet"}));
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
    // Where the pages went is said where the user looks.
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60838, QDir::toNativeSeparators(pdf)));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QString("Macros: Halle 3 / %1 / ").arg(firstTitle))) << text.toStdString();
    EXPECT_TRUE(text.contains("4.80")) << text.toStdString();
    // After the run the macros read the window again.
    macros = "[&job][&sheet]";
    ExpandMacroText(macros, nullptr);
    EXPECT_EQ(macros, QString("[Halle 3][%1]").arg(firstTitle));

    // File > Report preview > Sheet shows the same pages in the preview.
    ASSERT_TRUE(ClickMenu({"File", "Report preview", "Sheet"}));
    EXPECT_TRUE(m_app->IsPreviewOpen()) << Boxes().join('|').toStdString();
    m_app->OnEndPrintPreview();
    QApplication::processEvents();
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    ASSERT_EQ(JobWindow(), f);

    // File > Close: the window goes, and with it the job's menus.
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    EXPECT_EQ(Frame()->ActiveChildFrame(), nullptr);
    EXPECT_TRUE(Frame()->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(Frame()->ActiveMenuId(), 100u);
    QStringList top;
    for (QAction* a : Frame()->MenuBarWidget()->actions())
        top << CMenu::PlainText(a->text());
    EXPECT_FALSE(top.contains("Edit")) << top.join(' ').toStdString();
    EXPECT_FALSE(top.contains("Window")) << top.join(' ').toStdString();
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Locks").toInt(), 0);
}

TEST_F(MainRoadTest, ContextMenusOfTheJobWindowCarryItsCommands)
{
    ASSERT_TRUE(StartShown());
    UI()->QueueInput("Halle 4");
    ASSERT_TRUE(ClickMenu({"File", "New job"}));
    CChildFrame* f = JobWindow();
    ASSERT_NE(f, nullptr);
    TypeRow(f, "100", {"500", "300", "2000"});
    const int jobID = JobsValue("SELECT JobID FROM Jobs WHERE Job_Title = 'Halle 4'").toInt();

    // The customer form: renaming and deleting the job.
    f->Tabs()->setCurrentIndex(0);
    OpenContextMenu(f->CustomerView(), QPoint(3, 3));
    QMenu* customer = f->CustomerView()->LastContextMenu();
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->objectName(), "menu125.1");
    Shot(customer, "job_window_customer_menu");
    QAction* rename = Entry(customer, {"Rename job..."});
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->isEnabled());
    EXPECT_TRUE(Entry(customer, {"Delete job"}) && Entry(customer, {"Delete job"})->isEnabled());
    UI()->QueueInput("Halle 4a");
    rename->trigger();
    customer->close();
    QApplication::processEvents();   // a context menu's command runs once the menu has closed
    EXPECT_EQ(JobsValue("SELECT Job_Title FROM Jobs WHERE JobID = ?", {jobID}).toString(), "Halle 4a");
    EXPECT_EQ(f->windowTitle(), "Halle 4a");

    // The sheet form: the sheet menu with the sheet's own commands.
    f->Tabs()->setCurrentIndex(1);
    OpenContextMenu(f->JobView(), QPoint(3, 3));
    QMenu* sheet = f->JobView()->LastContextMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "menu125.0");
    Shot(sheet, "job_window_sheet_form_menu");
    for (const QStringList& path : {QStringList{"Sheet", "New sheet"}, QStringList{"Sheet", "Write-protected"},
                                    QStringList{"Sheet", "Generate parts..."}, QStringList{"Check", "Check all rows"},
                                    QStringList{"Print", "Print preview"}})
        EXPECT_NE(Entry(sheet, path), nullptr) << path.join(" > ").toStdString();
    // The only sheet cannot be deleted.
    ASSERT_NE(Entry(sheet, {"Sheet", "Delete sheet"}), nullptr);
    EXPECT_FALSE(Entry(sheet, {"Sheet", "Delete sheet"})->isEnabled());
    Entry(sheet, {"Sheet", "New sheet"})->trigger();
    sheet->close();
    QApplication::processEvents();
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheets WHERE JobID = ?", {jobID}).toInt(), 2);

    // A sheet tab: the tab clicked becomes current, and the sheet menu acts on it.
    QTabBar* tabs = f->GridView()->Grid()->TabBar();
    ASSERT_EQ(tabs->count(), 2);
    OpenContextMenu(tabs, tabs->tabRect(0).center());
    EXPECT_EQ(tabs->currentIndex(), 0);
    QMenu* tab = f->GridView()->LastContextMenu();
    ASSERT_NE(tab, nullptr);
    Shot(tab, "job_window_sheet_tab_menu");
    QAction* protect = Entry(tab, {"Sheet", "Write-protected"});
    ASSERT_NE(protect, nullptr);
    protect->trigger();
    tab->close();
    QApplication::processEvents();
    const int first = f->GridView()->Sheet()->GetCurrentSheetID();
    EXPECT_EQ(JobsValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {first}).toInt() & SHEET_PROTECTED, int(SHEET_PROTECTED));

    // A cell of the grid: the cell menu.
    CGridCtrl* g = f->GridView()->Grid();
    QTest::mouseClick(g->viewport(), Qt::RightButton, Qt::NoModifier, g->CellRect(2, 0).center());
    QMenu* cell = f->GridView()->LastContextMenu();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->objectName(), "menu125.8");
    Shot(cell, "job_window_cell_menu");
    EXPECT_TRUE(Texts(cell).contains("Set value..."));
    cell->close();

    // A job with a protected sheet is read-only: the job menu no longer renames or deletes it.
    EXPECT_FALSE(MenuState({"File", "Rename job..."}).first);
    EXPECT_FALSE(MenuState({"File", "Delete job"}).first);
}

TEST_F(MainRoadTest, JobDataReadIntoTheOpenJobShowsAndRecalculatesItsSheet)
{
    // A job data file of one straight duct, 500 x 300 x 2000, for the job "Halle 5" (its alias
    // typed into the alias dialog); the rows are recalculated after the import (areas, thickness).
    WriteMachineInt("Config", "Recalc after Import", 3);
    const QString kdf = Path("order.kdf");
    {
        CCompressedFile file(kdf, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        for (const char* line : {"KDF V1.00 order of K1", "RiduVez Lüftungskanäle", "1.109", "K1", "Halle 5",
                                 "Blatt 1", "[Sheet Data]", ":Data", "", "1", "K1", "1", "", "", "", "", "500", "300",
                                 "2000", ":End"})
            file.WriteString(QString::fromUtf8(line) + "\n");
        file.Close();
    }
    ASSERT_TRUE(StartShown());
    UI()->QueueInput("Halle 5");
    ASSERT_TRUE(ClickMenu({"File", "New job"}));
    CChildFrame* f = JobWindow();
    ASSERT_NE(f, nullptr);
    const int before = f->GridView()->Sheet()->GetCurrentSheetID();

    UI()->QueueFileOpen(kdf);
    GetHeadlessExchangeDialogs()->QueueAlias("Halle 5");
    ASSERT_TRUE(ClickMenu({"File", "Read job data file..."}));
    ASSERT_EQ(JobWindow(), f);
    const int imported = JobsValue("SELECT SheetID FROM Sheets WHERE Sheet_Title = 'Blatt 1'").toInt();
    ASSERT_GT(imported, 0) << Boxes().join('|').toStdString();
    // The window shows the imported sheet beside the one it had.
    QTabBar* tabs = f->GridView()->Grid()->TabBar();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Blatt 1");
    EXPECT_EQ(f->GridView()->Sheet()->GetCurrentSheetID(), imported);
    EXPECT_EQ(f->JobView()->findChild<QLabel*>("1107")->text(), "Blatt 1");
    EXPECT_NE(imported, before);
    // And that sheet was recalculated: its row has its area.
    EXPECT_NEAR(JobsValue("SELECT Area FROM Sheet_Data WHERE SheetID = ?", {imported}).toDouble(), 3.2, 1e-6)
        << Boxes().join('|').toStdString();
}

// --- what the cell editor holds when the window or the program closes ---------------------------

// The roads a user closes by (or opens a second job over the first by), each in a process of its
// own. The text still in the cell editor is stored as Tab would store it; a text the sheet
// refuses keeps the window (and the program) open with the editor, its reason in the error pane.
enum class CloseRoad { WindowCloseBox, FileClose, FileExit, MainCloseBox, SecondJobNew, SecondJobManager, SecondJobOpenDialog };

struct CloseRoadCase {
    CloseRoad road;
    const char* name;
    bool closesWindow;   // the window goes (else a second job comes over it)
    bool endsProgram;
};

const CloseRoadCase kClosingRoads[] = {
    {CloseRoad::WindowCloseBox, "WindowCloseBox", true, false},
    {CloseRoad::FileClose, "FileClose", true, false},
    {CloseRoad::FileExit, "FileExit", true, true},
    {CloseRoad::MainCloseBox, "MainCloseBox", true, true},
};
const CloseRoadCase kSecondJobRoads[] = {
    {CloseRoad::SecondJobNew, "SecondJobNew", false, false},
    {CloseRoad::SecondJobManager, "SecondJobManager", false, false},
    {CloseRoad::SecondJobOpenDialog, "SecondJobOpenDialog", false, false},
};

// Named by its road in test names and messages.
void PrintTo(const CloseRoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosingRoadTest : public MainRoadTest, public ::testing::WithParamInterface<CloseRoadCase> {
protected:
    // Takes the road; true when it was there to take.
    ::testing::AssertionResult TakeRoad(CloseRoad road)
    {
        CChildFrame* f = JobWindow();
        switch (road) {
        case CloseRoad::WindowCloseBox:
            f->close();
            break;
        case CloseRoad::FileClose:
            return ClickMenu({"File", "Close"});
        case CloseRoad::FileExit:
            return ClickMenu({"File", "Exit"});
        case CloseRoad::MainCloseBox:
            Frame()->close();
            break;
        case CloseRoad::SecondJobNew:
            UI()->QueueInput("Halle 12");
            return ClickMenu({"File", "New job"});
        case CloseRoad::SecondJobManager:
        case CloseRoad::SecondJobOpenDialog:
            if (::testing::AssertionResult opened = OpenJobInDialog(road == CloseRoad::SecondJobManager, "Halle 11"); !opened)
                return opened;
            break;
        }
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ::testing::AssertionSuccess();
    }
};

TEST_P(ClosingRoadTest, TheTextInTheCellEditorIsStored)
{
    const CloseRoadCase c = GetParam();
    ASSERT_TRUE(StartShown());
    // The job the dialogs open is in the file, its window closed.
    if (c.road == CloseRoad::SecondJobManager || c.road == CloseRoad::SecondJobOpenDialog) {
        ASSERT_NE(JobWithRoundDuct("Halle 11"), 0);
        ASSERT_TRUE(ClickMenu({"File", "Close"}));
        ASSERT_EQ(JobWindow(), nullptr);
    }
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CChildFrame* f = JobWindow();
    TypeInto(f->GridView()->Grid(), "315");
    ASSERT_NE(f->GridView()->Grid()->Editor(), nullptr);
    QPointer<CChildFrame> first = f;

    ASSERT_TRUE(TakeRoad(c.road));
    if (c.closesWindow)
        EXPECT_TRUE(first.isNull());
    else
        EXPECT_NE(JobWindow(), first.data());
    if (c.endsProgram)
        EXPECT_TRUE(Frame()->IsClosed());
    EXPECT_EQ(Stop(), 0);
    // What a start reads again.
    EXPECT_EQ(JobsValue("SELECT M1 FROM Sheet_Data WHERE SheetID = ? AND TeileID = 8", {sheet}).toString(), "315")
        << Boxes().join('|').toStdString();
}

using RefusedTextTest = ClosingRoadTest;

TEST_P(RefusedTextTest, KeepsTheWindowWithItsEditor)
{
    const CloseRoadCase c = GetParam();
    ASSERT_TRUE(StartShown());
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CChildFrame* f = JobWindow();
    CUGSheet* s = f->GridView()->Sheet();
    // The amount is a number from -32768 to 32767.
    ASSERT_TRUE(s->GotoCell(SC_AMOUNT, s->GetCurrentRow()));
    TypeInto(f->GridView()->Grid(), "99999");
    QPointer<CChildFrame> window = f;
    UI()->Reset();
    UI()->SetSilent(true);

    ASSERT_TRUE(TakeRoad(c.road));
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(Frame()->IsClosed());
    EXPECT_EQ(JobWindow(), window.data());
    ASSERT_NE(window->GridView()->Grid()->Editor(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window->GridView()->Grid()->Editor());
    EXPECT_EQ(UI()->LastOf(CUiCall::Error).text, FormatStr(60130, "99999", -32768, 32767));
    // Corrected, the same road closes.
    window->GridView()->Grid()->Editor()->selectAll();
    TypeInto(window->GridView()->Grid(), "3");
    ASSERT_TRUE(TakeRoad(c.road));
    EXPECT_TRUE(window.isNull());
    Stop();
    EXPECT_EQ(JobsValue("SELECT Amount FROM Sheet_Data WHERE SheetID = ? AND TeileID = 8", {sheet}).toInt(), 3);
}

// A case of a table is named by its name in test names.
template<class Case>
std::string RoadName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Closing, ClosingRoadTest, ::testing::ValuesIn(kClosingRoads), RoadName<CloseRoadCase>);
INSTANTIATE_TEST_SUITE_P(SecondJob, ClosingRoadTest, ::testing::ValuesIn(kSecondJobRoads), RoadName<CloseRoadCase>);
INSTANTIATE_TEST_SUITE_P(Closing, RefusedTextTest, ::testing::ValuesIn(kClosingRoads), RoadName<CloseRoadCase>);

// --- what the cell editor holds when another sheet is shown ---------------------------------------

// The roads that show another sheet of the job while the cell editor is open. The text is
// stored on its own sheet as Tab would store it before the switch; a text the sheet refuses
// keeps the sheet, with the editor and its text.
enum class SwitchRoad { TabClick, GoToSheet, JobManager, NewSheet };

// A road of a table, named by its name.
template<class Road>
struct RoadCase {
    Road road;
    const char* name;
};

template<class Road>
void PrintTo(const RoadCase<Road>& c, std::ostream* os)
{
    *os << c.name;
}

using SwitchRoadCase = RoadCase<SwitchRoad>;

const SwitchRoadCase kSwitchRoads[] = {
    {SwitchRoad::TabClick, "TabClick"},
    {SwitchRoad::GoToSheet, "GoToSheet"},
    {SwitchRoad::JobManager, "JobManager"},
    {SwitchRoad::NewSheet, "NewSheet"},
};

class SheetSwitchTest : public MainRoadTest {
protected:
    // Job "Halle 10": a round duct on its first sheet and a second, empty sheet; the first shown
    // with the cursor on the duct's cell in `col`.
    ::testing::AssertionResult TwoSheets(int col)
    {
        m_first = JobWithRoundDuct("Halle 10");
        if (!m_first)
            return ::testing::AssertionFailure() << "no job";
        if (!ClickMenu({"Edit", "Sheet", "New sheet"}))
            return ::testing::AssertionFailure() << "no new sheet";
        CChildFrame* f = JobWindow();
        CUGSheet* s = f->GridView()->Sheet();
        m_second = s->GetCurrentSheetID();
        QTabBar* tabs = f->GridView()->Grid()->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
        if (m_second == m_first || s->GetCurrentSheetID() != m_first)
            return ::testing::AssertionFailure() << "the first sheet is not shown";
        m_firstTitle = JobsValue("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?", {m_first}).toString();
        m_secondTitle = JobsValue("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?", {m_second}).toString();
        f->GridView()->Grid()->setFocus();
        if (!s->GotoCell(col, 0))
            return ::testing::AssertionFailure() << "no cell " << col;
        return ::testing::AssertionSuccess();
    }

    // Shows the second sheet (a new one on NewSheet) by the road.
    ::testing::AssertionResult TakeRoad(SwitchRoad road)
    {
        CChildFrame* f = JobWindow();
        switch (road) {
        case SwitchRoad::TabClick: {
            QTabBar* tabs = f->GridView()->Grid()->TabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
            return ::testing::AssertionSuccess();
        }
        case SwitchRoad::NewSheet:
            return ClickMenu({"Edit", "Sheet", "New sheet"});
        case SwitchRoad::GoToSheet:
            // The sheet's list is answered from the script, as the headless program does.
            GetHeadlessSheetDialogs()->QueueOk("GotoSheet", m_second);
            return ClickMenu({"Edit", "Go to sheet..."});
        case SwitchRoad::JobManager:
            // The job, its sheets, and the sheet double-clicked.
            g_bUseJobManager = true;
            return AnsweredWith([this] { return ClickMenu({"File", "Job manager..."}); },
                                [this](QDialog* dlg) {
                                    auto* tree = dlg->findChild<QTreeWidget*>();
                                    const QList<QTreeWidgetItem*> jobs =
                                        tree ? tree->findItems("Halle 10", Qt::MatchStartsWith) : QList<QTreeWidgetItem*>();
                                    if (jobs.isEmpty())
                                        return false;
                                    QTreeWidgetItem* sheets = OpenedChild(tree, jobs.first(), _str(209));
                                    QTreeWidgetItem* sheet = sheets ? OpenedChild(tree, sheets, m_secondTitle) : nullptr;
                                    if (!sheet)
                                        return false;
                                    DoubleClick(tree, tree->visualItemRect(sheet));
                                    return true;
                                });
        }
        return ::testing::AssertionFailure() << "no road";
    }

    // Started with TwoSheets, the text typed into the first sheet's cell in `col`: the editor
    // holds it.
    ::testing::AssertionResult Typed(int col, const QString& text)
    {
        if (!StartShown())
            return ::testing::AssertionFailure() << "no start";
        if (::testing::AssertionResult two = TwoSheets(col); !two)
            return two;
        m_grid = JobWindow()->GridView()->Grid();
        m_sheet = JobWindow()->GridView()->Sheet();
        TypeInto(m_grid, text);
        return m_grid->Editor() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no editor";
    }

    int m_first = 0;
    int m_second = 0;
    QString m_firstTitle, m_secondTitle;
    CGridCtrl* m_grid = nullptr;
    CUGSheet* m_sheet = nullptr;
};

class SheetSwitchRoadTest : public SheetSwitchTest, public ::testing::WithParamInterface<SwitchRoadCase> {};

TEST_P(SheetSwitchRoadTest, ARefusedTextKeepsTheSheetAndACorrectOneIsStoredOnIt)
{
    // The amount is a number from -32768 to 32767.
    ASSERT_TRUE(Typed(SC_AMOUNT, "99999"));
    UI()->Reset();
    UI()->SetSilent(true);

    ASSERT_TRUE(TakeRoad(GetParam().road));
    EXPECT_EQ(m_sheet->GetCurrentSheetID(), m_first);
    QTabBar* tabs = m_grid->TabBar();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), m_firstTitle);
    ASSERT_NE(m_grid->Editor(), nullptr);
    EXPECT_EQ(m_grid->Editor()->text(), "99999");
    EXPECT_TRUE(m_grid->Editor()->hasFocus());
    EXPECT_TRUE(UI()->LastOf(CUiCall::Error).text.startsWith(FormatStr(60130, "99999", -32768, 32767)))
        << UI()->LastOf(CUiCall::Error).text.toStdString();

    // Corrected, the same road goes on: the amount is stored on its own sheet (whose row was
    // written when it was left), and the sheet shown got nothing.
    m_grid->Editor()->selectAll();
    TypeInto(m_grid, "3");
    ASSERT_TRUE(TakeRoad(GetParam().road));
    const int shown = m_sheet->GetCurrentSheetID();
    EXPECT_NE(shown, m_first);
    EXPECT_FALSE(m_sheet->IsEditing());
    EXPECT_EQ(m_grid->Editor(), nullptr);
    EXPECT_EQ(JobsValue("SELECT Amount FROM Sheet_Data WHERE SheetID = ? AND TeileID = 8", {m_first}).toInt(), 3)
        << Boxes().join('|').toStdString();
    EXPECT_EQ(m_sheet->GetLastRow(), -1);
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ?", {shown}).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Switch, SheetSwitchRoadTest, ::testing::ValuesIn(kSwitchRoads), RoadName<SwitchRoadCase>);

TEST_F(SheetSwitchTest, ADeletedSheetTakesTheTextInItsEditorWithIt)
{
    ASSERT_TRUE(Typed(SC_M1, "315"));
    UI()->QueueAnswer(IDYES);
    ASSERT_TRUE(ClickMenu({"Edit", "Sheet", "Delete sheet"}));
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheets WHERE SheetID = ?", {m_first}).toInt(), 0);
    ASSERT_EQ(m_sheet->GetCurrentSheetID(), m_second);
    // The sheet shown has no edit of the other's, and its first row stays empty.
    EXPECT_FALSE(m_sheet->IsEditing());
    EXPECT_EQ(m_grid->Editor(), nullptr);
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_sheet->GetLastRow(), -1);
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ?", {m_second}).toInt(), 0);
}

// --- what the cell editor holds when a catalogue is opened --------------------------------------

// The roads that open a catalogue, or read a catalogue update file, close the job windows: the
// text in a cell editor is stored first, as when the program closes; a text the sheet refuses
// stops the command, and the window and the catalogue in use stay.
enum class CatalogueRoad { DropOnWindow, SecondStart, OpenCatalogue, DropUpdateFile };

using CatalogueRoadCase = RoadCase<CatalogueRoad>;

const CatalogueRoadCase kCatalogueRoads[] = {
    {CatalogueRoad::DropOnWindow, "DropOnWindow"},
    {CatalogueRoad::SecondStart, "SecondStart"},
    {CatalogueRoad::OpenCatalogue, "OpenCatalogue"},
    {CatalogueRoad::DropUpdateFile, "DropUpdateFile"},
};

class CatalogueRoadTest : public MainRoadTest, public ::testing::WithParamInterface<CatalogueRoadCase> {
protected:
    // What the road opens: a second catalogue beside the first (so the jobs file stays), or an
    // update file that is none.
    QString RoadFile()
    {
        if (GetParam().road == CatalogueRoad::DropUpdateFile) {
            const QString kuf = Path("db/update.kuf");
            QFile f(kuf);
            if (!f.open(QIODevice::WriteOnly) || f.write("no update file\n") < 0)
                return QString();
            return kuf;
        }
        const QString kdb = Path("db/Second.kdb");
        return QFile::copy(Path("db/RiduVez.kdb"), kdb) ? kdb : QString();
    }

    // Takes the road with the file; `taken` tells when the program has answered it (a second
    // start arrives through the event loop).
    ::testing::AssertionResult TakeRoad(const QString& file, const std::function<bool()>& taken)
    {
        switch (GetParam().road) {
        case CatalogueRoad::DropOnWindow:
        case CatalogueRoad::DropUpdateFile: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            const QPoint at = Frame()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Frame(), &enter);
            if (!enter.isAccepted())
                return ::testing::AssertionFailure() << "the window takes no file";
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Frame(), &drop);
            break;
        }
        case CatalogueRoad::SecondStart:
            if (!CInstanceChannel::SendToRunning({file}))
                return ::testing::AssertionFailure() << "no program took the name";
            break;
        case CatalogueRoad::OpenCatalogue:
            UI()->QueueFileOpen(file);
            if (::testing::AssertionResult clicked = ClickMenu({"Catalogue", "Open catalogue..."}); !clicked)
                return clicked;
            break;
        }
        QElapsedTimer t;
        t.start();
        while (!taken() && t.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return taken() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "nothing happened";
    }
};

TEST_P(CatalogueRoadTest, TheTextInTheCellEditorIsStoredFirst)
{
    ASSERT_TRUE(StartShown());
    const QString file = RoadFile();
    ASSERT_FALSE(file.isEmpty());
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CChildFrame* f = JobWindow();
    TypeInto(f->GridView()->Grid(), "315");
    ASSERT_NE(f->GridView()->Grid()->Editor(), nullptr);
    const QPointer<CChildFrame> window = f;

    ASSERT_TRUE(TakeRoad(file, [&window] { return window.isNull(); }));
    if (GetParam().road != CatalogueRoad::DropUpdateFile)
        EXPECT_EQ(QFileInfo(g_sDatabaseName).fileName(), "Second.kdb");
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(JobsValue("SELECT M1 FROM Sheet_Data WHERE SheetID = ? AND TeileID = 8", {sheet}).toString(), "315")
        << Boxes().join('|').toStdString();
}

TEST_P(CatalogueRoadTest, ATextTheSheetRefusesStopsIt)
{
    ASSERT_TRUE(StartShown());
    const QString file = RoadFile();
    ASSERT_FALSE(file.isEmpty());
    const QString catalogue = g_sDatabaseName;
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CChildFrame* f = JobWindow();
    CGridCtrl* g = f->GridView()->Grid();
    CUGSheet* s = f->GridView()->Sheet();
    // The amount is a number from -32768 to 32767.
    ASSERT_TRUE(s->GotoCell(SC_AMOUNT, s->GetCurrentRow()));
    TypeInto(g, "99999");
    const QPointer<CChildFrame> window = f;
    UI()->Reset();
    UI()->SetSilent(true);

    ASSERT_TRUE(TakeRoad(file, [&window] { return window.isNull() || !UI()->LastOf(CUiCall::Error).text.isEmpty(); }));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(JobWindow(), window.data());
    ASSERT_NE(g->Editor(), nullptr);
    EXPECT_EQ(g->Editor()->text(), "99999");
    EXPECT_EQ(UI()->LastOf(CUiCall::Error).text, FormatStr(60130, "99999", -32768, 32767));
    // Nothing was opened or read.
    EXPECT_EQ(g_sDatabaseName, catalogue);
    EXPECT_EQ(Boxes(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueRoadTest, ::testing::ValuesIn(kCatalogueRoads), RoadName<CatalogueRoadCase>);

// --- a job opened that is open already -------------------------------------------------------------

// The job manager brings the window of a job that is open already to the front; no second
// window comes.
TEST_F(MainRoadTest, TheJobManagerBringsAnOpenJobsWindowToTheFront)
{
    ASSERT_TRUE(StartShown());
    UI()->QueueInput("Halle 10");
    ASSERT_TRUE(ClickMenu({"File", "New job"}));
    const QPointer<CChildFrame> first = JobWindow();
    ASSERT_FALSE(first.isNull());
    UI()->QueueInput("Halle 11");
    ASSERT_TRUE(ClickMenu({"File", "New job"}));
    ASSERT_NE(JobWindow(), first.data());
    const qsizetype windows = Frame()->MdiArea()->subWindowList().size();

    ASSERT_TRUE(OpenJobInDialog(true, "Halle 10"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(Frame()->MdiArea()->activeSubWindow(), first.data());
    EXPECT_EQ(JobWindow(), first.data());
    EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), windows);
}

// --- numbers pasted into a sheet ---------------------------------------------------------------------

// Rows dropped as this program's rows, and the same rows pasted again with Ctrl+V, are checked
// cell by cell before anything is inserted: a number its column cannot hold (as a sheet row
// holds it: a 16-bit amount and insulation, a 32-bit status, a float thickness and area) is
// refused with the column's limits, as a typed amount is.
enum class Limits { Short, Long, Single };

struct PastedNumberCase {
    const char* name;
    int col;
    const char* text;
    Limits limits;
};

const PastedNumberCase kPastedNumbers[] = {
    {"AmountBeyond16Bits", SC_AMOUNT, "32768", Limits::Short},
    {"AmountBeyond32Bits", SC_AMOUNT, "99999999999", Limits::Short},
    {"AmountHuge", SC_AMOUNT, "1e308", Limits::Short},
    {"AmountNaN", SC_AMOUNT, "nan", Limits::Short},
    {"AmountInfinite", SC_AMOUNT, "inf", Limits::Short},
    {"InsulationBeyond16Bits", SC_ISOLIER, "40000", Limits::Short},
    {"StatusBeyond32Bits", SC_STATUS, "99999999999", Limits::Long},
    {"ThicknessHuge", SC_THICKNESS, "1e308", Limits::Single},
    {"ThicknessNaN", SC_THICKNESS, "NaN", Limits::Single},
    {"AreaMinusInfinite", SC_AREA, "-inf", Limits::Single},
};

void PrintTo(const PastedNumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class PastedNumberTest : public MainRoadTest, public ::testing::WithParamInterface<PastedNumberCase> {
protected:
    // The reason the sheet gives for the case's text.
    static QString Reason(const PastedNumberCase& c)
    {
        switch (c.limits) {
        case Limits::Short: return FormatStr(60880, c.text, -32768, 32767);
        case Limits::Long:
            return FormatStr(60880, c.text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        case Limits::Single:
            return FormatStr(60881, c.text, QString::number(-FLT_MAX, 'g', 6), QString::number(FLT_MAX, 'g', 6));
        }
        return QString();
    }
};

TEST_P(PastedNumberTest, ANumberItsColumnCannotHoldIsRefusedWithItsLimits)
{
    const PastedNumberCase c = GetParam();
    WriteProfileInt("Program_Options", "230", 1);   // rows may be dragged and dropped
    ASSERT_TRUE(StartShown());
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CChildFrame* f = JobWindow();
    CGridCtrl* g = f->GridView()->Grid();
    CUGSheet* s = f->GridView()->Sheet();
    Key(Qt::Key_Down);   // the duct's row is left, and written
    ASSERT_EQ(JobsValue("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ?", {sheet}).toInt(), 1);
    // A round duct's row as a copy gives it (its 26 cells and its empty cutouts), the case's text
    // in its cell.
    QStringList cells = {"8", "P7", "1", "1", "1", "x", "200", "3000"};
    while (cells.size() < SC_COMMENTS)
        cells << "x";
    cells << "" << "0" << "0.60" << "0" << "1.88" << "m²";
    cells[c.col] = c.text;
    const QString rows = "1\n" + cells.join('\t') + "\t";
    const long before = s->GetLastRow();
    UI()->Reset();
    UI()->SetSilent(true);

    QMimeData data;
    data.setData(g->RowsMimeType(), rows.toUtf8());
    data.setText(rows);
    const QPoint at = g->CellRect(0, 0).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &drop);
    // The dropped rows stay in the copy buffer: Ctrl+V pastes them once more.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();

    // Both refused before anything was inserted.
    const QString refused = FormatStr(60132, 1, c.col + 1, Reason(c));
    EXPECT_EQ(Boxes(), QStringList({refused, refused}));
    EXPECT_EQ(s->GetLastRow(), before);
    EXPECT_EQ(JobsValue("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ?", {sheet}).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paste, PastedNumberTest, ::testing::ValuesIn(kPastedNumbers), RoadName<PastedNumberCase>);

// Edit > Sheet > Set value stores no amount its column cannot hold either: the cell keeps its
// value and the reason is shown.
TEST_F(MainRoadTest, SetValueStoresNoAmountItsColumnCannotHold)
{
    ASSERT_TRUE(StartShown());
    const int sheet = JobWithRoundDuct("Halle 10");
    ASSERT_NE(sheet, 0);
    CUGSheet* s = JobWindow()->GridView()->Sheet();
    Key(Qt::Key_Down);   // the duct's row is left, and written
    ASSERT_TRUE(s->GotoCell(SC_AMOUNT, 0));
    UI()->Reset();
    UI()->SetSilent(true);
    GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "40000", QString()});
    ASSERT_TRUE(ClickMenu({"Edit", "Sheet", "Set value..."}));
    QStringList errors;
    for (const CUiCall& e : UI()->CallsOf(CUiCall::Error))
        errors << e.text;
    EXPECT_TRUE(errors.contains(FormatStr(60880, "40000", -32768, 32767))) << errors.join('|').toStdString();
    EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 0), "1");
    EXPECT_EQ(JobsValue("SELECT Amount FROM Sheet_Data WHERE SheetID = ?", {sheet}).toInt(), 1);
}

// A document whose command fails with an error of the database.
class CFailingDoc : public CTestDoc {
public:
    CFailingDoc()
    {
        OnCommand(ID_FILE_CLOSE, [] { throw CDbException(3260, QStringLiteral("database table is locked")); });
    }
};

TEST_F(MainRoadTest, ACommandThatFailsShowsTheEnginesText)
{
    ASSERT_TRUE(StartShown());
    m_app->JobTemplate()->SetFactories([] { return new CFailingDoc; }, {}, [] { return new CTestView; });
    ASSERT_NE(m_app->JobTemplate()->OpenDocumentFile("Failing"), nullptr);
    QApplication::processEvents();
    const QString expected = FormatStr(60760, "database table is locked");
    // From the menu bar, a key or a tool bar: the frame's command road.
    UI()->Reset();
    UI()->SetSilent(true);
    Command(ID_FILE_CLOSE);
    EXPECT_EQ(Boxes(), QStringList{expected});
    // From a context menu of the job window: its own road.
    UI()->Reset();
    UI()->SetSilent(true);
    CMenu model;
    model.InsertItem(0, ID_FILE_CLOSE, "&Close");
    QMenu menu;
    RenderContextMenu(&menu, model, Frame()->ActiveChildFrame()->GetActiveView()->GetDocument(), Frame()->ActiveChildFrame());
    ASSERT_EQ(menu.actions().size(), 1);
    menu.actions().first()->trigger();
    // The command runs once the menu's own handler has returned.
    EXPECT_TRUE(Boxes().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Boxes(), QStringList{expected});
}

} // namespace

// F6 takes the keyboard from the sheet to the catalogue bar and on through the shown bars, and
// back round to the sheet; Shift+F6 goes the other way. A key typed then lands in the pane
// that has the keyboard.
TEST_F(MainRoadTest, F6MovesTheKeyboardBetweenTheSheetAndTheBars)
{
    ASSERT_TRUE(StartShown());
    ASSERT_NE(JobWithRoundDuct("Halle 11"), 0);
    CGridCtrl* grid = JobWindow()->GridView()->Grid();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, int(TestTimeLimit(2000))));
    const QList<QWidget*> panes = Frame()->FocusPanes();
    ASSERT_GE(panes.size(), 2);
    EXPECT_TRUE(panes[0]->isAncestorOf(grid) || panes[0] == grid);
    auto paneOfFocus = [&] {
        const QWidget* w = QApplication::focusWidget();
        for (int i = 0; i < panes.size(); ++i)
            if (w && (panes[i] == w || panes[i]->isAncestorOf(w)))
                return i;
        return -1;
    };
    QList<int> forward{ paneOfFocus() }, backward;
    for (int i = 0; i < panes.size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget()->window()->windowHandle(), Qt::Key_F6);
        forward << paneOfFocus();
        if (forward.last() == 0)
            break;
    }
    EXPECT_EQ(forward.value(1), 1) << "the catalogue bar comes after the sheet";
    EXPECT_EQ(forward.last(), 0) << "round again to the sheet";
    EXPECT_EQ(QApplication::focusWidget(), grid);
    for (int i = 0; i < panes.size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget()->window()->windowHandle(), Qt::Key_F6, Qt::ShiftModifier);
        backward.prepend(paneOfFocus());
        if (backward.first() == 0)
            break;
    }
    EXPECT_EQ(backward, forward.mid(0, backward.size())) << "Shift+F6 walks the same panes the other way";
}
