// Commands over many rows in the program's main window, under the user's own keys, clicks and
// boxes sent through the X server (xdotool) to the program on the xcb platform under Xvfb with a
// window manager (ctest runs it as app.SheetRunsUnderXvfb; the offscreen runs skip it):
// - after a command's progress window or box the keys typed next go into the sheet's cell at the
//   cursor, not into the tool bar's search box;
// - a text still in a cell editor is stored before a command starts, whichever road the command
//   came (the menu bar, the sheet form's context menu, a key, the tool bar), or refused with the
//   sheet's reason, and then the command does not run;
// - the program's close in a command's first moments, before its progress window shows (SIGTERM,
//   the window manager's close), neither ends the program in the middle of the command nor loses
//   anything: either stops the command and closes the program once it has ended;
// - SIGTERM while a command's rows are stored stops that write as Cancel stops the command:
//   nothing of it is stored; the main window's close while they are worked does the same, while
//   they are stored it comes once they are.
#include "ShellTestEnv.h"
#include "host/Dialog.h"
#include "host/HostCommandIds.h"
#include "host/ProgressDlg.h"
#include "exchange/SheetExchange.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "jobs/SheetTexts.h"
#include "platform/GridCtrl.h"
#include "support/XInput.h"
#include "common/SqliteShell.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <atomic>
#include <cstdlib>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The rows of one sheet of a jobs file as an outside reader finds them: "Amount/Area/Status" a row,
// in the rows' order.
QStringList StoredRows(const QString& jobsFile, const QString& jobTitle)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(jobsFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("(unreadable)")};
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT d.Amount || '/' || d.Area || '/' || d.Status FROM Sheet_Data d JOIN Sheets s ON s.SheetID = d.SheetID "
                      "JOIN Jobs j ON j.JobID = s.JobID WHERE j.Job_Title = ? ORDER BY d.\"Order\"";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray title = jobTitle.toUtf8();
        sqlite3_bind_text(st, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    } else {
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Where two lists of stored rows differ (the first few rows), "" when they do not.
std::string Differences(const QStringList& found, const QStringList& expected)
{
    QStringList d;
    if (found.size() != expected.size())
        d << QStringLiteral("%1 rows, not %2").arg(found.size()).arg(expected.size());
    for (int i = 0; i < std::min(found.size(), expected.size()) && d.size() < 5; ++i)
        if (found[i] != expected[i])
            d << QStringLiteral("row %1: %2, not %3").arg(i).arg(found[i], expected[i]);
    return d.join(QStringLiteral("; ")).toStdString();
}

bool ExecOn(const QString& jobsFile, const char* sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(jobsFile).constData(), &db) == SQLITE_OK
                    && sqlite3_busy_timeout(db, 5000) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The action of a menu that leads to the command: its own item, or the sub-menu that holds it.
QAction* Leading(const QList<QAction*>& actions, UINT id)
{
    for (QAction* a : actions) {
        if (!a->menu() && a->data().toUInt() == id)
            return a;
        if (a->menu() && Leading(a->menu()->actions(), id))
            return a;
    }
    return nullptr;
}

// Clicks through a menu that shows (a menu bar or an open menu) to the command: each sub-menu that
// leads there, then the item. True once the item was clicked.
bool ClickThrough(QWidget* menu, UINT id)
{
    for (int depth = 0; depth < 5 && menu; ++depth) {
        auto* bar = qobject_cast<QMenuBar*>(menu);
        auto* popup = qobject_cast<QMenu*>(menu);
        QAction* step = Leading(menu->actions(), id);
        if (!step || (!bar && !popup))
            return false;
        const QRect r = bar ? bar->actionGeometry(step) : popup->actionGeometry(step);
        CXInput::Click(menu, r.center());
        if (!step->menu())
            return true;
        QMenu* next = step->menu();
        if (!CXInput::WaitFor([next] { return next->isVisible(); }))
            return false;
        menu = next;
    }
    return false;
}

// A point of a widget where none of its children is (a right click there is the widget's own).
QPoint BarePoint(QWidget* w)
{
    for (int y = 4; y < w->height(); y += 6)
        for (int x = w->width() - 4; x > 0; x -= 6)
            if (!w->childAt(x, y))
                return QPoint(x, y);
    return QPoint(-1, -1);
}

class SheetRuns : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        qunsetenv("KESTRIN_HEADLESS");   // the window back end: real boxes and progress windows
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        SetSheetDialogs(nullptr);
        CShellTest::TearDown();
    }

    // The program started with its window and a new job of that title made in it (its sheet
    // empty); the sheet's dialogs take the answers a test queues.
    CUGSheet* NewJob(const QString& title)
    {
        if (!StartShown()) {
            ADD_FAILURE() << "the program's window did not come up";
            return nullptr;
        }
        SetSheetDialogs(GetHeadlessSheetDialogs());
        CDialog::SetModalHandler([title](CDialog& d) {
            if (d.TemplateId() == 123)
                if (auto* edit = d.Control<QLineEdit>(1025)) {
                    edit->setText(title);
                    d.Press(IDOK);
                    return;
                }
            d.Press(IDCANCEL);
        });
        Command(ID_FILE_NEW);
        CDialog::SetModalHandler({});
        auto* doc = dynamic_cast<CJobDoc*>(m_app->GetCurrentDocument());
        CUGSheet* s = doc ? doc->GetCurrentSheet() : nullptr;
        m_child = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
        if (!s || !m_child) {
            ADD_FAILURE() << "no job window";
            return nullptr;
        }
        m_title = title;
        return s;
    }
    // The job's window maximised and active, the keyboard in its grid.
    bool ShowJob()
    {
        m_child->showMaximized();
        QCoreApplication::processEvents();
        if (!CXInput::Activate(Frame())) {
            ADD_FAILURE() << "the program's window is not active";
            return false;
        }
        m_child->GridView()->Grid()->setFocus();
        return true;
    }
    // The program started with its window, and a new job of that title made in it whose sheet
    // holds `rows` straight ducts (part 100, Amount 300): the first typed, the others pasted, all
    // stored. Its window is maximised and active with the cursor in the first row; the sheet's
    // dialogs take the answers a test queues.
    CUGSheet* JobWithRows(const QString& title, int rows)
    {
        CUGSheet* s = NewJob(title);
        if (!s)
            return nullptr;
        if (!(s->StartEdit(SC_TEILEID, 0) && s->FinishEdit("100", false, CGridCore::MoveNone) && s->StartEdit(SC_AMOUNT, 0)
              && s->FinishEdit("300", false, CGridCore::MoveNone) && s->GotoRow(1))) {
            ADD_FAILURE() << "the first row was not taken";
            return nullptr;
        }
        s->GotoCell(SC_LABEL, 0);
        Command(ID_EDIT_SELECT_ALL);
        Command(ID_EDIT_COPY);
        const QString line = CUGSheet::c_sCopyBuffer.section(QLatin1Char('\n'), 1, 1);
        if (line.isEmpty()) {
            ADD_FAILURE() << "nothing was copied";
            return nullptr;
        }
        CUGSheet::c_sCopyBuffer = QStringLiteral("%1\n").arg(rows - 1) + QString(line + QLatin1Char('\n')).repeated(rows - 1);
        s->ClearSelections();
        s->GotoCell(SC_TEILEID, 1);
        Command(ID_EDIT_PASTE);
        s->ClearSelections();
        s->GotoCell(SC_LABEL, 0);
        if (s->GetLastRow() != rows - 1) {
            ADD_FAILURE() << "the sheet has " << s->GetLastRow() + 1 << " rows";
            return nullptr;
        }
        return ShowJob() ? s : nullptr;
    }
    CGridCtrl* Grid() const { return m_child->GridView()->Grid(); }
    QString JobsFile() const { return QDir(Path("db")).filePath("Jobs.mdb"); }
    QStringList Stored() const { return StoredRows(JobsFile(), m_title); }
    // The full texts of the status bar's message pane and of its error pane.
    QString StatusText() const { return static_cast<QLabel*>(Frame()->StatusPane(0))->toolTip(); }
    // Whether a command is still at work: its progress window, a box or a dialog, a run.
    static bool Settled()
    {
        return !CProgressDlg::Running() && !QApplication::activeModalWidget() && !CInputHold::Active()
               && !QApplication::activePopupWidget();
    }
    // Types into a cell, clicked first, and leaves the editor open with the text.
    bool TypeInto(int col, long row, const QString& text)
    {
        CGridCtrl* g = Grid();
        CUGSheet* s = m_child->GridView()->Sheet();
        CXInput::ClickCell(g, col, row);
        if (!CXInput::WaitFor([&] { return s->GetCurrentCol() == col && s->GetCurrentRow() == row; }))
            return false;
        CXInput::Type(text);
        return CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text() == text; });
    }

    // Set value 4 over the Amount column, and Paste of the copy buffer (which still holds the
    // rows the job was made with) before the first row: each prepared, its command.
    static UINT SetValueOverAmount(CUGSheet* s)
    {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
        return ID_EDIT_SET_VALUE;
    }
    static UINT PasteAtTheTop(CUGSheet* s)
    {
        s->GotoCell(SC_TEILEID, 0);
        return ID_EDIT_PASTE;
    }
    // Runs `act` on a thread of its own as soon as the jobs file's journal stands (which no write
    // before a command's one write makes), until `over`; whether it ran.
    std::thread WhenTheJournalStands(std::atomic<bool>& over, std::atomic<bool>& ran, std::function<void()> act) const
    {
        const QByteArray journal = QFile::encodeName(JobsFile() + QStringLiteral("-journal"));
        return std::thread([&over, &ran, journal, act] {
            struct stat st;
            while (!over.load()) {
                if (::stat(journal.constData(), &st) == 0) {
                    act();
                    ran = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }

    CChildFrame* m_child = nullptr;
    QString m_title;
};

// After each command's progress window or box, the next key typed goes into the sheet's cell at
// the cursor: Set value, Copy (Ctrl+A, Ctrl+C), a Paste cancelled by Esc in its progress window,
// a Paste the database refuses (its box), Recalculate (its box), Print sheet into a PDF file (its
// progress window and its box) and Print sheet over a faulty row (its question, answered No).
TEST_F(SheetRuns, AfterAProgressWindowOrABoxTheKeysGoToTheSheet)
{
    CUGSheet* s = JobWithRows("Runs", 3000);
    ASSERT_NE(s, nullptr);
    CGridCtrl* g = Grid();
    QComboBox* search = Frame()->GetToolBarCombo(160);
    ASSERT_NE(search, nullptr);
    // Esc once a progress window shows, for the case that asks for it, pressed as a user presses
    // it: once the window is in front. The command is held here meanwhile (this runs within its
    // events), so that a window manager slow to bring the window to the front does not let it end
    // first, and until the Esc has reached the window.
    bool escape = false;
    bool escaped = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        QPointer<CProgressDlg> w = CProgressDlg::Running();
        if (!escape || escaped || !w || !w->isVisible())
            return;
        escaped = true;
        if (!CXInput::WaitFor("the progress window to be active", [&w] { return !w || w->isActiveWindow(); }) || !w)
            return;
        CKeyArrival arrival(w, Qt::Key_Escape);
        CXInput::Keys({QStringLiteral("Escape")});
        CXInput::WaitFor("the Esc to reach the progress window", [&] { return arrival.Came(); });
    });
    press.start(10);
    const struct Case {
        const char* what;
        std::function<void()> run;
        const char* answer;   // the key that answers its box, none without one
        UINT box;             // the box's text
    } cases[] = {
        {"set value",
         [&] {
             CXInput::SelectAll(g, "heading", SC_AMOUNT);
             ASSERT_TRUE(CXInput::WaitFor([&] { return s->HasSelection(); }));
             GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
             Command(ID_EDIT_SET_VALUE);
         },
         nullptr, 0},
        {"copy",
         [&] {
             CXInput::Keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
             ASSERT_TRUE(CXInput::WaitFor([&] { return CUGSheet::c_sCopyBuffer.startsWith("3000\n") && Settled(); }));
         },
         nullptr, 0},
        {"paste cancelled",
         [&] {
             escape = true;
             Command(ID_EDIT_PASTE);
             escape = false;
             EXPECT_TRUE(escaped);
             EXPECT_EQ(StatusText(), _str(61047));
         },
         nullptr, 0},
        {"paste refused",
         [&] {
             ASSERT_TRUE(ExecOn(JobsFile(), "CREATE TRIGGER kt_refuse BEFORE INSERT ON Sheet_Data BEGIN SELECT RAISE(ABORT, 'refused'); END"));
             Command(ID_EDIT_PASTE);
             ASSERT_TRUE(ExecOn(JobsFile(), "DROP TRIGGER kt_refuse"));
         },
         "Return", 61027},
        {"recalculate",
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("Recalc", 0);
             Command(ID_EDIT_RECALC);
         },
         "Return", 1073},
        {"print sheet into a PDF file",
         [&] {
             // (No printer under the test: the pages go into a PDF file of that folder. The run's
             // pages take longer than its progress window waits, so that window shows too.)
             WriteProfileString(QStringLiteral("Printing"), QStringLiteral("PDF Folder"), Path("pdf"));
             Command(ID_FILE_PRINT_DIRECT);
             EXPECT_EQ(QDir(Path("pdf")).entryList({QStringLiteral("*.pdf")}).size(), 1);
         },
         "Return", 60838},
        {"print sheet over a faulty row",
         [&] {
             // A code that names no part, typed into the empty row, makes it an unknown part.
             const long empty = s->GetLastRow() + 1;
             ASSERT_TRUE(TypeInto(SC_TEILEID, empty, QStringLiteral("99999")));
             CXInput::Keys({QStringLiteral("Return")});
             ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing() && s->GetLastRow() == empty; }));
             CXInput::ClickCell(g, SC_LABEL, 5);
             ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == 5 && s->GetCurrentCol() == SC_LABEL; }));
             ASSERT_TRUE(s->HasErrorRows(true));
             Command(ID_FILE_PRINT);
         },
         "n", 1082},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXInput::ClickCell(g, SC_LABEL, 5);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == 5 && s->GetCurrentCol() == SC_LABEL; }));
        std::unique_ptr<CXBoxAnswerer> boxes;
        if (c.answer)
            boxes = std::make_unique<CXBoxAnswerer>(QString::fromLatin1(c.answer));
        // A command comes from the window in front (its menu, its keys): the main window routes it
        // to its active job window, which it has only while it is active itself.
        ASSERT_TRUE(CXInput::WaitForActive(Frame()));
        c.run();
        ASSERT_TRUE(CXInput::WaitFor([&] { return Settled(); }));
        if (boxes) {
            ASSERT_EQ(boxes->Texts().size(), 1) << boxes->Texts().join('|').toStdString();
            EXPECT_TRUE(boxes->Texts().first().startsWith(_str(c.box).section('%', 0, 0))) << boxes->Texts().first().toStdString();
        }
        // Nothing is clicked: the key goes where the program put the keyboard, once its window is
        // in front again.
        const int col = s->GetCurrentCol();
        const long row = s->GetCurrentRow();
        EXPECT_TRUE(CXInput::WaitForActive(Frame()));
        CXInput::Type(QStringLiteral("9"));
        EXPECT_TRUE(CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text() == "9"; }))
            << "the keyboard is in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        if (g->Editor()) {
            EXPECT_EQ(g->Editor()->geometry(), g->CellRect(col, row));
        }
        EXPECT_EQ(search->currentText(), QString());
        CXInput::Keys({QStringLiteral("Escape")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing(); }));
        search->setEditText(QString());
    }
    EXPECT_EQ(Stop(), 0);
}

// A text typed into a cell and still in its editor is stored before a command starts, whichever
// road the command came, and the command then runs; a text the sheet refuses keeps its editor and
// the command does not run.
TEST_F(SheetRuns, AnOpenEditIsStoredBeforeACommandWhateverItsRoad)
{
    CUGSheet* s = JobWithRows("Runs", 3000);
    ASSERT_NE(s, nullptr);
    CGridCtrl* g = Grid();
    CJobView* form = m_child->JobView();
    const auto viaMenuBar = [&](UINT id) { return ClickThrough(Frame()->MenuBarWidget(), id); };
    const auto viaFormMenu = [&](UINT id) {
        const QPoint at = BarePoint(form);
        if (at.x() < 0)
            return false;
        CXInput::Click(form, at, 3);
        if (!CXInput::WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
            return false;
        return ClickThrough(QApplication::activePopupWidget(), id);
    };
    const auto viaToolBar = [&](UINT id) {
        QToolBar* bar = Frame()->ComboToolBar(160);
        for (QAction* a : bar ? bar->actions() : QList<QAction*>())
            if (a->data().toUInt() == id && bar->widgetForAction(a)) {
                QWidget* button = bar->widgetForAction(a);
                CXInput::Click(button, button->rect().center());
                return true;
            }
        return false;
    };
    const struct Case {
        const char* what;
        const char* typed;   // into row 2's Amount
        std::function<bool()> road;
        UINT box;            // the command's box, 0 for none
        long rowAfter;       // the cursor's row afterwards
        int at;              // the row that holds the text afterwards
        bool refused;        // the sheet refuses the text: the command does not run
    } cases[] = {
        {"menu bar: Edit, Check, Check all rows", "555", [&] { return viaMenuBar(ID_EDIT_CHECKALL); }, 1078, 2, 2, false},
        {"the sheet form's menu: Go to, Go to row 8", "556",
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("GotoRow", 8);
             return viaFormMenu(ID_EDIT_GOTO_ROW);
         },
         0, 7, 2, false},
        {"menu bar: Edit, Check, Recalculate", "557",
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("Recalc", 0);
             return viaMenuBar(ID_EDIT_RECALC);
         },
         1073, 2, 2, false},
        {"key: Ctrl+G, go to row 9", "558",
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("GotoRow", 9);
             CXInput::Keys({QStringLiteral("ctrl+g")});
             return true;
         },
         0, 8, 2, false},
        {"menu bar, a text the sheet refuses: Check all rows", "99999999", [&] { return viaMenuBar(ID_EDIT_CHECKALL); }, 0, 2, 2, true},
        // (An inserted row comes before the row typed into.)
        {"tool bar: Insert rows", "559",
         [&] {
             GetHeadlessSheetDialogs()->QueueOk("InsertRows", 1);
             return viaToolBar(ID_EDIT_INSERT_ROW);
         },
         0, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = Stored();
        ASSERT_EQ(before.size(), 3000);
        s->GotoCell(SC_LABEL, 0);
        CXBoxAnswerer boxes;
        ASSERT_TRUE(TypeInto(SC_AMOUNT, 2, QString::fromLatin1(c.typed)));
        ASSERT_TRUE(c.road());
        if (c.box) {
            ASSERT_TRUE(CXInput::WaitFor([&] { return !boxes.Texts().isEmpty(); }));
        }
        ASSERT_TRUE(CXInput::WaitFor([&] { return Settled(); }));
        QTest::qWait(100);
        if (c.refused) {
            // The editor keeps the text and the keyboard; the command did not run.
            ASSERT_NE(g->Editor(), nullptr);
            EXPECT_EQ(g->Editor()->text(), QString::fromLatin1(c.typed));
            EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
            EXPECT_EQ(Stored(), before);
            CXInput::Keys({QStringLiteral("Escape")});
            ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing(); }));
            EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 2), before.value(2).section('/', 0, 0));
            continue;
        }
        EXPECT_EQ(g->Editor(), nullptr);
        if (c.box) {
            ASSERT_EQ(boxes.Texts().size(), 1) << boxes.Texts().join('|').toStdString();
            EXPECT_EQ(boxes.Texts().first(), _str(c.box));
        }
        EXPECT_EQ(s->GetCurrentRow(), c.rowAfter);
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, c.at), QString::fromLatin1(c.typed));
        // The jobs file holds it in its row.
        const QStringList after = Stored();
        EXPECT_EQ(after.value(c.at).section('/', 0, 0), QString::fromLatin1(c.typed)) << after.value(c.at).toStdString();
    }
    EXPECT_EQ(Stop(), 0);
}

// The program's close in a command's first moments, before its progress window shows, by SIGTERM
// or by the window manager (Alt+F4 to openbox) alike: the command stops (the rows as they were)
// and the program closes once it has ended. A text still in a cell editor when the command
// started is stored. (The window manager's close was refused before, and the command ran on.)
TEST_F(SheetRuns, ACloseBeforeTheProgressWindowShowsWaitsForTheCommand)
{
    const auto checkAll = [](CUGSheet*) { return ID_EDIT_CHECKALL; };
    const auto recalculate = [](CUGSheet*) {
        GetHeadlessSheetDialogs()->QueueOk("Recalc", 0);
        return ID_EDIT_RECALC;
    };
    const auto setValue = SetValueOverAmount;
    const struct Case {
        const char* what;
        bool sigterm;   // else the window manager's close
        std::function<UINT(CUGSheet*)> prepare;   // the command
        bool typed;     // 555 typed into row 2's Amount first, its editor left open
    } cases[] = {
        {"SIGTERM, check all rows", true, checkAll, true},
        {"SIGTERM, set value", true, setValue, false},
        {"window manager's close, recalculate", false, recalculate, true},
        {"window manager's close, set value", false, setValue, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fewer rows than show the progress window at once.
        CUGSheet* s = JobWithRows(QStringLiteral("Close %1").arg(++n), 400);
        ASSERT_NE(s, nullptr);
        CXBoxAnswerer boxes;
        QStringList expected = Stored();
        ASSERT_EQ(expected.size(), 400);
        if (c.typed)
            ASSERT_TRUE(TypeInto(SC_AMOUNT, 2, QStringLiteral("555")));
        const UINT id = c.prepare(s);
        // At the command's first look at waiting events: the close, and events until it has come.
        bool inRun = false;
        bool closeCame = false;
        struct CCloseWatch : QObject {
            bool* came;
            explicit CCloseWatch(bool* c) : came(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Close)
                    *came = true;
                return false;
            }
        } watch(&closeCame);
        Frame()->installEventFilter(&watch);
        QTimer::singleShot(0, [&] {
            inRun = CInputHold::Active() && !CProgressDlg::Running();
            if (c.sigterm) {
                ::kill(::getpid(), SIGTERM);
                QTest::qWait(300);
            } else {
                CXInput::Keys({QStringLiteral("alt+F4")});
                EXPECT_TRUE(CXInput::WaitFor([&] { return closeCame; }, 5000));
            }
        });
        Command(id);
        Frame()->removeEventFilter(&watch);
        EXPECT_TRUE(inRun) << "the close came outside the command";
        if (!c.sigterm)
            EXPECT_TRUE(closeCame);
        // Stopped, then closed: the rows as they were, the typed text stored.
        EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->IsClosed(); }));
        EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
        QStringList after = Stored();
        if (c.typed) {
            // (Its area follows the amount, as when the row is left.)
            EXPECT_EQ(after.value(2).section('/', 0, 0), "555");
            after[2] = expected.value(2);
        }
        EXPECT_EQ(Differences(after, expected), "");
        EXPECT_EQ(Stop(), 0);
    }
}

// A real SIGTERM while a command's rows are stored (sent from another thread as soon as the jobs
// file's journal stands, which no write before the command's one write makes): the write is rolled
// back and the rows go back as Cancel leaves them, no box follows, and the program closes once
// the command has ended. Set value writes the rows it changed, Paste its rows whole. Before, the
// program stored every row and only then closed.
TEST_F(SheetRuns, ASigtermWhileTheRowsAreStoredStoresNothing)
{
    const struct Case {
        const char* what;
        std::function<UINT(CUGSheet*)> prepare;   // the command
    } cases[] = {
        {"set value", SetValueOverAmount},
        {"paste", PasteAtTheTop},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUGSheet* s = JobWithRows(QStringLiteral("Storing %1").arg(++n), 3000);
        ASSERT_NE(s, nullptr);
        const QStringList expected = Stored();
        ASSERT_EQ(expected.size(), 3000);
        CXBoxAnswerer boxes;
        const UINT id = c.prepare(s);
        std::atomic<bool> over{false};
        std::atomic<bool> sent{false};
        std::thread watcher = WhenTheJournalStands(over, sent, [] { ::kill(::getpid(), SIGTERM); });
        Command(id);
        over = true;
        watcher.join();
        EXPECT_TRUE(sent) << "no journal while the command ran";
        EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->IsClosed(); }));
        EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
        EXPECT_EQ(Differences(Stored(), expected), "");
        EXPECT_EQ(Stop(), 0);
    }
}

// The main window's close (Alt+F4 to openbox with the main window active, as a click on its title
// bar leaves it, though the command's progress window stands over it) while a command works its
// rows stops the command as SIGTERM and Cancel stop it: nothing of it is stored, no box follows,
// and the program closes once the command has ended. While the command's rows are stored no
// event of the window system is read (Cancel is greyed then for the same reason): the close
// comes once they are stored, and the program closes then, the command whole. Before, the close
// was dropped: the command stored its rows and the program went on.
TEST_F(SheetRuns, TheMainWindowsCloseDuringACommandStopsItAsSigtermDoes)
{
    const struct Case {
        const char* what;
        bool storing;   // the close while the rows are stored, else while they are worked
        std::function<UINT(CUGSheet*)> prepare;   // the command
    } cases[] = {
        {"set value, worked", false, SetValueOverAmount},
        {"paste, worked", false, PasteAtTheTop},
        {"set value, stored", true, SetValueOverAmount},
        {"paste, stored", true, PasteAtTheTop},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUGSheet* s = JobWithRows(QStringLiteral("Closing %1").arg(++n), 20000);
        ASSERT_NE(s, nullptr);
        const QStringList before = Stored();
        ASSERT_EQ(before.size(), 20000);
        CXBoxAnswerer boxes;
        const UINT id = c.prepare(s);
        // Alt+F4 once openbox has made the main window the active one (--sync): sent at once, it
        // reached the progress window in front when openbox was slow.
        const QByteArray close = QStringLiteral("timeout 30 xdotool windowactivate --sync %1 key alt+F4").arg(Frame()->winId()).toUtf8();
        std::atomic<bool> over{false};
        std::atomic<bool> sent{false};
        std::thread closer;
        QTimer watch;
        if (c.storing) {
            closer = WhenTheJournalStands(over, sent, [&close] { (void)std::system(close.constData()); });
        } else {
            QObject::connect(&watch, &QTimer::timeout, [&] {
                CProgressDlg* w = CProgressDlg::Running();
                if (sent || !w || !w->isVisible())
                    return;
                sent = true;
                QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(close)});
            });
            watch.start(10);
        }
        Command(id);
        over = true;
        if (closer.joinable())
            closer.join();
        watch.stop();
        EXPECT_TRUE(sent) << "the close came outside the command";
        EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->IsClosed(); }, 20000)) << "the program did not close";
        EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
        const QStringList after = Stored();
        if (!c.storing) {
            EXPECT_EQ(Differences(after, before), "");
        } else if (id == ID_EDIT_SET_VALUE) {
            EXPECT_EQ(after.size(), 20000);
            for (const QString& row : after)
                ASSERT_TRUE(row.startsWith("4/")) << row.toStdString();
        } else {
            EXPECT_EQ(after.size(), 39999);
        }
        EXPECT_EQ(Stop(), 0);
    }
}

} // namespace

// The questions before a sheet with a faulty row is printed or exported, "Print anyway?" and
// "Export anyway?" (Yes/No), go on only with Yes: No, Esc and the window manager's close (Alt+F4
// to openbox) each answer the box, which closes, and nothing is printed or exported.
TEST_F(SheetRuns, AQuestionBeforeAFaultySheetGoesOnOnlyWithYes)
{
    CUGSheet* s = JobWithRows("Gate", 3);
    ASSERT_NE(s, nullptr);
    CGridCtrl* g = Grid();
    // A code that names no part, typed into the empty row, makes it an unknown part.
    ASSERT_TRUE(TypeInto(SC_TEILEID, 3, QStringLiteral("99999")));
    CXInput::Keys({QStringLiteral("Return")});
    ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing() && s->GetLastRow() == 3; }));
    ASSERT_TRUE(s->HasErrorRows(true));
    WriteProfileString(QStringLiteral("Printing"), QStringLiteral("PDF Folder"), Path("pdf"));
    int fileDialogs = 0;
    const auto chooser = SheetExchange().fileDialog;
    SheetExchange().fileDialog = [&](bool, CImportFileChoice&) {
        ++fileDialogs;
        return false;
    };
    const struct Asking {
        const char* what;
        UINT id;
        UINT question;
    } commands[] = {{"print", ID_FILE_PRINT, 1083}, {"export", ID_SHEET_EXPORT, 60860}};
    for (const Asking& c : commands)
        for (const char* key : {"n", "Escape", "alt+F4"}) {
            SCOPED_TRACE(std::string(c.what) + ", answered " + key);
            CXInput::ClickCell(g, SC_LABEL, 1);
            ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == 1 && Settled(); }));
            CXBoxAnswerer boxes{QString::fromLatin1(key)};
            Command(c.id);
            ASSERT_TRUE(CXInput::WaitFor([&] { return Settled() && !boxes.BoxUp(); }));
            EXPECT_EQ(boxes.Stood(), 0) << "the box did not take the key";
            ASSERT_EQ(boxes.Texts().size(), 1) << boxes.Texts().join('|').toStdString();
            EXPECT_EQ(boxes.Texts().first(), _str(1082) + "\n\n" + _str(c.question));
            EXPECT_EQ(QDir(Path("pdf")).entryList({QStringLiteral("*.pdf")}).size(), 0);
            EXPECT_EQ(fileDialogs, 0);
            EXPECT_FALSE(QApplication::activeModalWidget());
        }
    SheetExchange().fileDialog = chooser;
    EXPECT_EQ(Stop(), 0);
}

// A key typed on a sheet that takes no typing (write-protected, then produced) starts no edit and
// is not dropped without a word: the error pane says which sheet and why, and counts the keys
// typed again.
TEST_F(SheetRuns, AKeyOnASheetThatTakesNoTypingSaysWhy)
{
    CUGSheet* s = JobWithRows("Typed", 3);
    ASSERT_NE(s, nullptr);
    CGridCtrl* g = Grid();
    const QString sheet = m_child->GridView()->Sheet()->GetDocument()->GetSheetTitle();
    const auto shopNumber = [&] {
        return SqliteShell(JobsFile(), "SELECT s.Ref FROM Sheets s JOIN Jobs j ON j.JobID = s.JobID WHERE j.Job_Title = 'Typed'");
    };
    const struct Case {
        const char* what;
        std::function<void()> make;
        std::function<QString()> reason;
    } cases[] = {
        {"write-protected", [&] { Command(ID_SHEET_LOCK); }, [] { return _str(61264); }},
        {"produced",
         [&] {
             Command(ID_SHEET_LOCK);   // the protection lifted
             // One piece a row, which the demo stock holds.
             CXInput::SelectAll(g, "heading", SC_AMOUNT);
             ASSERT_TRUE(CXInput::WaitFor([&] { return s->HasSelection(); }));
             GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "1", ""});
             Command(ID_EDIT_SET_VALUE);
             s->ClearSelections();
             CXBoxAnswerer summary;
             GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
             Command(ID_GENERATE_PARTS);
             ASSERT_TRUE(CXInput::WaitFor([&] { return Settled() && !summary.BoxUp(); }, 60000));
             ASSERT_EQ(summary.Texts().size(), 1) << summary.Texts().join("|").toStdString();
             ASSERT_NE(shopNumber(), "") << summary.Texts().join("|").toStdString();
         },
         [&] { return FormatStr(61263, shopNumber()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        CXInput::ClickCell(g, SC_AMOUNT, 1);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == 1 && s->GetCurrentCol() == SC_AMOUNT && Settled(); }));
        const QString said = SheetText(61262, sheet, c.reason());
        const QString amount = s->QuickGetText(SC_AMOUNT, 1);
        CXInput::Type(QStringLiteral("5"));
        EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->GetErrorText() == said; })) << Frame()->GetErrorText().toStdString();
        CXInput::Type(QStringLiteral("7"));
        EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->GetErrorText() == FormatStr(60991, said, 2); }))
            << Frame()->GetErrorText().toStdString();
        // Read where it shows, whole: the way out and the count are not left to the pane's tip.
        auto* pane = static_cast<QLabel*>(Frame()->StatusPane(3));
        const auto letters = [](QString t) { return t.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
        EXPECT_TRUE(CXInput::WaitFor([&] { return letters(pane->text()) == letters(FormatStr(60991, said, 2)); }))
            << pane->text().toStdString();
        EXPECT_FALSE(s->IsEditing());
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 1), amount);
    }
    EXPECT_EQ(Stop(), 0);
}

namespace {

// The road a box names, in English and German: the demo's parts list read into a new job's sheet
// (Edit, Sheet, Import on the demo's CSV filter) leaves its rows' areas waiting, as "Recalc after
// Import" asks by default.
class BoxRoads : public SheetRuns, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        SheetRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteProfileInt("Settings", "Language", QByteArray(GetParam()) == "DEU" ? 1031 : 1033);
        GetHeadlessSheetDialogs()->Reset();
    }
    // The job's rows whose status has a check waiting, as sqlite3 counts them.
    QString Waiting() const
    {
        return SqliteShell(JobsFile(), "SELECT count(*) FROM Sheet_Data d JOIN Sheets s ON s.SheetID = d.SheetID JOIN Jobs j "
                                       "ON j.JobID = s.JobID WHERE j.Job_Title = 'Exchange test' AND d.Status & 15 <> 0");
    }
};

// Generate parts on the imported sheet names the first row and Check all rows for the rows that
// wait; the user follows the box's words with the mouse and the keys (Esc on the box, then
// Edit, Check, Check all rows), Check all rows answers and leaves no row waiting in the jobs file,
// and Generate parts then runs: the part list is in the production file. Before, Check all rows
// left the areas waiting (the box came again), and the Esc that closed the box stopped it at once.
TEST_P(BoxRoads, GeneratePartsLeadsThroughTheCommandItsBoxNamesToAPartList)
{
    CUGSheet* s = NewJob(QStringLiteral("Exchange test"));
    ASSERT_NE(s, nullptr);
    struct CDemoList {
        std::function<bool(bool, CImportFileChoice&)> before = SheetExchange().fileDialog;
        CDemoList()
        {
            SheetExchange().fileDialog = [](bool save, CImportFileChoice& c) {
                c.path = QDir(CTestEnv::DemoDir()).filePath(QStringLiteral("Stueckliste.csv"));
                c.filterID = 1;
                return !save;
            };
        }
        ~CDemoList() { SheetExchange().fileDialog = before; }
    } list;
    {
        CXBoxAnswerer imported;
        Command(ID_SHEET_IMPORT);
        ASSERT_TRUE(CXInput::WaitFor([&] { return Settled(); }));
    }
    const long rows = s->GetLastRow() + 1;
    ASSERT_EQ(rows, 8);
    ASSERT_TRUE(ShowJob());
    // (The transition's area needs no calculation.)
    ASSERT_EQ(Waiting(), "7");
    const auto viaMenuBar = [&](UINT id) { return ClickThrough(Frame()->MenuBarWidget(), id); };
    CXBoxAnswerer boxes(QStringLiteral("Escape"));
    boxes.SetShots(qEnvironmentVariable("KESTRIN_SHOTS"), QStringLiteral("generate-parts-road-%1").arg(GetParam()));
    // Generate parts: the box names Check all rows for the rows that wait; Esc closes it.
    ASSERT_TRUE(viaMenuBar(ID_GENERATE_PARTS));
    ASSERT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 1 && Settled(); }));
    EXPECT_EQ(boxes.Texts().value(0), SheetText(61261, 1, 7, 0));
    EXPECT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 0);
    // The command it names answers, and no row waits any more.
    ASSERT_TRUE(viaMenuBar(ID_EDIT_CHECKALL));
    ASSERT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 2 && Settled(); }))
        << "no box; the status bar says " << StatusText().toStdString();
    EXPECT_EQ(boxes.Texts().value(1), _str(1078));
    EXPECT_EQ(Waiting(), "0");
    // Generate parts again: the production type, the run and its summary; the part list is stored.
    GetHeadlessSheetDialogs()->QueueOk("ProductionType", 1);
    ASSERT_TRUE(viaMenuBar(ID_GENERATE_PARTS));
    ASSERT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 3 && Settled(); }, 120000))
        << boxes.Texts().join('|').toStdString();
    EXPECT_EQ(GetHeadlessSheetDialogs()->CountOf("ProductionType"), 1);
    const QString shop =
        SqliteShell(JobsFile(), "SELECT s.Ref FROM Sheets s JOIN Jobs j ON j.JobID = s.JobID WHERE j.Job_Title = 'Exchange test'");
    ASSERT_NE(shop, "") << boxes.Texts().join('|').toStdString();
    EXPECT_EQ(SqliteShell(QDir(Path("db")).filePath("Prod.mdb"),
                          QStringLiteral("SELECT count(DISTINCT RowID) FROM Parts_Data WHERE ShopNo = %1").arg(shop.toInt())),
              "8");
    EXPECT_EQ(Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, BoxRoads, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A stop belongs to the command it was pressed in: an Esc pressed in the grid with no cell being
// edited, or the one that closed a box, is no stop of the next command over many rows, at once or
// seconds later; the command runs and answers (its box, or its rows stored), and the status bar
// does not say that it was stopped. Before, each of them stopped at its first row.
class StaleEsc : public SheetRuns {};

TEST_F(StaleEsc, ACommandAfterAnEscRunsAndAnswers)
{
    CUGSheet* s = JobWithRows("Stale", 200);
    ASSERT_NE(s, nullptr);
    CGridCtrl* g = Grid();
    const auto viaMenuBar = [&](UINT id) { return ClickThrough(Frame()->MenuBarWidget(), id); };
    const auto escInTheGrid = [&] {
        CXInput::ClickCell(g, SC_LABEL, 3);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == 3 && Settled(); }));
        ASSERT_FALSE(s->IsEditing());
        CXInput::Keys({QStringLiteral("Escape")});
    };
    const auto escOnABox = [&] {
        CXBoxAnswerer box(QStringLiteral("Escape"));
        ASSERT_TRUE(viaMenuBar(ID_EDIT_FIND_ERRORS));
        ASSERT_TRUE(CXInput::WaitFor([&] { return box.Texts().size() == 1 && Settled(); }));
        EXPECT_EQ(box.Texts().first(), _str(1061));
    };
    const auto checkAll = [&] { return viaMenuBar(ID_EDIT_CHECKALL); };
    const auto recalculate = [&] {
        GetHeadlessSheetDialogs()->QueueOk("Recalc", 0);
        return viaMenuBar(ID_EDIT_RECALC);
    };
    const auto setValue = [&] {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
        return viaMenuBar(ID_EDIT_SET_VALUE);
    };
    const struct Case {
        const char* what;
        std::function<void()> before;
        int waitMs;
        std::function<bool()> command;
        UINT box;   // its answer, 0: its rows stored instead
    } cases[] = {
        {"Esc in the grid, at once: Check all rows", escInTheGrid, 0, checkAll, 1078},
        {"Esc in the grid, 2 s later: Recalculate", escInTheGrid, 2000, recalculate, 1073},
        {"the Esc that closed a box: Check all rows", escOnABox, 0, checkAll, 1078},
        {"the Esc that closed a box, 2 s later: Set value", escOnABox, 2000, setValue, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        ASSERT_FALSE(HasFatalFailure());
        QTest::qWait(c.waitMs);
        ShowStatus(QString());
        CXBoxAnswerer boxes;
        ASSERT_TRUE(c.command());
        if (c.box) {
            EXPECT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 1 && Settled(); }))
                << "no box; the status bar says " << StatusText().toStdString();
            EXPECT_EQ(boxes.Texts().value(0), _str(c.box));
        } else {
            const auto amounts = [&] { return Stored().filter(QRegularExpression(QStringLiteral("^4/"))).size(); };
            EXPECT_TRUE(CXInput::WaitFor([&] { return Settled() && amounts() == 200; }))
                << amounts() << " rows stored with the new amount; the status bar says " << StatusText().toStdString();
        }
        EXPECT_NE(StatusText(), _str(61047));
    }
    EXPECT_EQ(Stop(), 0);
}

} // namespace
