// The program under a window manager on the xcb platform, driven through the X server (xdotool)
// as a user drives it: menus of the menu bar and context menus opened and their entries chosen
// with the mouse, and every dialog or box they open answered with keys (Return, then Esc) unless
// a test takes the window over itself. The sheet's dialogs are the window's own. For the sweeps
// over every menu entry (test_context_menus.cpp, test_module_windows.cpp); without xdotool or
// off the xcb platform the tests skip.
#pragma once
#include "ShellTestEnv.h"
#include "host/Menu.h"
#include "host/ProgressDlg.h"
#include "jobs/InvoiceDatabase.h"
#include "jobs/JobsDatabase.h"
#include "jobs/InvoicesSet.h"
#include "jobs/SheetDialogs.h"
#include "jobs/windows/JobDialogs.h"
#include "platform/db/DbConnection.h"
#include "support/XInput.h"

#include <QElapsedTimer>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <iostream>
#include <memory>

// A leaf entry of a menu: its position among the actions of each level, its texts and command id.
struct SSweepEntry {
    QList<int> path;
    QString text;
    UINT id = 0;
};

class CSweepTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        UI()->SetRecordLimit(5000);
    }
    void TearDown() override
    {
        m_pWork.reset();
        m_pAnswerer.reset();
        SetSheetDialogs(nullptr);
        CShellTest::TearDown();
    }
    // The program started and shown, its dialogs answered from now on.
    bool StartForSweep()
    {
        if (!StartShown())
            return false;
        // The window manager places the window once it shows: clicks wait until its place has
        // held for half a second.
        QRect place;
        QElapsedTimer held;
        held.start();
        CXInput::WaitFor("the main window's place to hold for half a second", [&] {
            if (Frame()->frameGeometry() != place) {
                place = Frame()->frameGeometry();
                held.restart();
            }
            return held.elapsed() >= 500;
        });
        SetSheetDialogs(&m_dialogs);
        m_pAnswerer = std::make_unique<CXModalAnswerer>([this](QWidget* w) { return Unanswered(w); });
        m_pWork = std::make_unique<QTimer>();
        m_pWork->setInterval(20);
        QObject::connect(m_pWork.get(), &QTimer::timeout, [this] { LookForWork(); });
        m_pWork->start();
        return true;
    }

    // The entries of a menu and its sub-menus, in menu order.
    static void Collect(const QMenu* menu, const QList<int>& path, const QString& text, QList<SSweepEntry>& out)
    {
        const QList<QAction*> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i) {
            QAction* a = actions[i];
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString t = (text.isEmpty() ? QString() : text + QStringLiteral(" > ")) + CMenu::PlainText(a->text());
            if (a->menu())
                Collect(a->menu(), path + QList<int>{i}, t, out);
            else
                out << SSweepEntry{path + QList<int>{i}, t, a->data().isValid() ? a->data().toUInt() : a->objectName().toUInt()};
        }
    }

    // A context menu: what a right click at a point of a widget opens. `act` is given the menu once
    // it shows, within the menu's own event loop where it has one; true when a menu came. A right
    // click soon after the one before is a double click: the user's next click waits.
    using MenuAct = std::function<void(QMenu*)>;
    using Place = std::function<bool(const MenuAct&)>;
    static bool RightClick(QWidget* w, const QPoint& at, const MenuAct& act)
    {
        static QElapsedTimer last;
        if (last.isValid() && last.elapsed() <= QApplication::doubleClickInterval())
            QTest::qWait(QApplication::doubleClickInterval() + 50 - int(last.elapsed()));
        bool came = false;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (came || !menu || !menu->isVisible())
                return;
            came = true;
            look.stop();
            act(menu);
        });
        look.start();
        CXInput::Click(w, at, 3);
        last.start();
        CXInput::WaitFor(QStringLiteral("the context menu of a right click on %1 at %2,%3")
                             .arg(QLatin1String(w->metaObject()->className())).arg(at.x()).arg(at.y()),
                         [&came] { return came; });
        return came;
    }
    // The menu bar's pop-up of that text, opened with a click.
    static Place BarMenu(QMenuBar* bar, const QString& text)
    {
        return [bar, text](const MenuAct& act) {
            for (QAction* a : bar->actions())
                if (a->menu() && CMenu::PlainText(a->text()) == text) {
                    QMenu* menu = a->menu();
                    // A click the window did not take yet (it was just made active) is given again.
                    for (int i = 0; i < 2 && !menu->isVisible(); ++i) {
                        CXInput::Click(bar, bar->actionGeometry(a).center());
                        CXInput::WaitFor(QStringLiteral("the menu bar's menu \"%1\"").arg(text), [menu] { return menu->isVisible(); }, 3000);
                    }
                    if (!menu->isVisible()) {
                        std::cerr << "the menu " << text.toStdString() << " did not open; the window in front: "
                                  << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
                                  << std::endl;
                        return false;
                    }
                    act(menu);
                    return true;
                }
            return false;
        };
    }
    static QList<SSweepEntry> EntriesAt(const Place& place)
    {
        QList<SSweepEntry> entries;
        place([&entries](QMenu* menu) {
            Collect(menu, {}, QString(), entries);
            CXInput::CloseMenus();
        });
        return entries;
    }
    // The entry of that text path ("Check > Recalculate...") among entries.
    static SSweepEntry EntryNamed(const QList<SSweepEntry>& entries, const QString& text)
    {
        for (const SSweepEntry& e : entries)
            if (e.text == text)
                return e;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return SSweepEntry();
    }

    // True once no menu, box, progress window or modal window (but the one a test works in) has
    // shown for a while.
    bool Settle(int ms = 120000)
    {
        int quiet = 0;
        return CXInput::WaitFor("the program to be idle (no menu, no progress window, no modal window but the one worked in)", [&quiet, this] {
            // A preview (closed by the caller) counts as idle, whatever window it runs in.
            QWidget* modal = QApplication::activeModalWidget();
            const bool idle = (m_app->IsPreviewOpen() && !CProgressDlg::Running())
                              || (!QApplication::activePopupWidget() && (!modal || modal == m_pBase || InWork(modal))
                                  && !CProgressDlg::Running());
            quiet = idle ? quiet + 1 : 0;
            return quiet >= 10;
        }, ms);
    }

    enum class EOutcome { Ran, Disabled, Failed };
    // Opens the menu, chooses the entry with the mouse, lets what it opens be answered and waits
    // until the program is idle again. Disabled when the menu offers the entry greyed (the menu
    // is closed then).
    EOutcome Run(const Place& place, const SSweepEntry& e)
    {
        const QList<QWidget*> shown = ShownWindows();
        EOutcome outcome = EOutcome::Failed;
        const bool came = place([&](QMenu* menu) {
            const QMenu* level = menu;
            for (int i = 0; i < e.path.size(); ++i) {
                const QList<QAction*> actions = level ? level->actions() : QList<QAction*>();
                QAction* a = e.path[i] < actions.size() ? actions[e.path[i]] : nullptr;
                if (!a || !a->isEnabled()) {
                    CXInput::CloseMenus();
                    outcome = EOutcome::Disabled;
                    return;
                }
                level = a->menu();
            }
            if (CXInput::Choose(menu, e.path))
                outcome = EOutcome::Ran;
            else
                ADD_FAILURE() << e.text.toStdString() << " could not be chosen";
        });
        if (!came) {
            QString windows;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    windows += QStringLiteral("%1 '%2' %3; ").arg(QLatin1String(w->metaObject()->className()), w->windowTitle(), w->isActiveWindow() ? "active" : "");
            ADD_FAILURE() << "no menu opened for " << e.text.toStdString() << "; windows: " << windows.toStdString()
                          << " modal " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "-");
            return EOutcome::Failed;
        }
        if (outcome != EOutcome::Ran)
            return outcome;
        if (!CXInput::WaitFor("the menus to close after the entry was chosen", [] { return !QApplication::activePopupWidget(); })) {
            ADD_FAILURE() << "the menu stayed open after " << e.text.toStdString();
            return EOutcome::Failed;
        }
        QTest::qWait(50);
        if (!Settle()) {
            ADD_FAILURE() << e.text.toStdString() << " did not come to an end";
            return EOutcome::Failed;
        }
        // A preview opened by the entry is closed as its own Close button does, any other window
        // it opened (a tool window, the viewer) as its title bar's.
        if (m_app->IsPreviewOpen()) {
            m_app->OnEndPrintPreview();
            Settle();
        }
        for (int i = 0; i < 5; ++i) {
            QWidget* opened = nullptr;
            for (QWidget* w : ShownWindows())
                if (!shown.contains(w) && w != m_pBase)
                    opened = w;
            if (!opened)
                break;
            opened->close();
            Settle();
        }
        return EOutcome::Ran;
    }
    static QList<QWidget*> ShownWindows()
    {
        QList<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w))
                shown << w;
        return shown;
    }
    // Every entry a place offers, each once, in the order given (menu order unless `order` sorts
    // them); the texts of those the menu never offered enabled.
    QStringList Sweep(const Place& place, QList<SSweepEntry> entries, const std::function<void(const SSweepEntry&)>& before = {})
    {
        QStringList never;
        for (const SSweepEntry& e : entries) {
            SCOPED_TRACE(e.text.toStdString());
            if (before)
                before(e);
            if (Run(place, e) != EOutcome::Ran)
                never << e.text;
            if (!Frame() || !Frame()->isVisible()) {
                ADD_FAILURE() << "the main window is gone after " << e.text.toStdString();
                break;
            }
        }
        return never;
    }
    // The entries that run last, in this order, wherever the menu has them.
    static void MoveToEnd(QList<SSweepEntry>& entries, const QList<UINT>& ids)
    {
        for (UINT id : ids) {
            const auto at = std::find_if(entries.begin(), entries.end(), [id](const SSweepEntry& e) { return e.id == id; });
            if (at == entries.end())
                continue;
            const SSweepEntry moved = *at;
            entries.erase(at);
            entries << moved;
        }
    }

    // Closes a window as its user does: Esc, and where the window stays (the key went to an
    // editor in it), its title bar's close button.
    static void CloseWindow(QWidget* w)
    {
        const QPointer<QWidget> window = w;
        CXInput::Keys({QStringLiteral("Escape")});
        if (!CXInput::WaitFor(QStringLiteral("the window \"%1\" to close after Esc").arg(w->windowTitle()),
                              [window] { return !window || !window->isVisible(); }, 3000) && window)
            window->close();
    }

    // Work for a modal window a menu entry opens: `work` runs once, within the window's own event
    // loop, once the window is in front and has the keyboard, instead of its answer; it must close
    // the window. The window is never answered.
    void WorkIn(const std::function<bool(QWidget*)>& is, const std::function<void(QWidget*)>& work)
    {
        m_works.push_back({is, work});
    }
    // Runs the work of the window in front while it lasts; the window it works in counts as idle.
    void LookForWork()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !w->isActiveWindow() || w == m_pBase || InWork(w))
            return;
        // A window that is closing after its work (the key is on its way) is not worked again.
        if (std::any_of(m_worked.begin(), m_worked.end(), [w](const QPointer<QWidget>& d) { return d.data() == w; }))
            return;
        for (const SModalWork& k : m_works)
            if (k.is(w)) {
                QPointer<QWidget> before = m_pBase;
                const QPointer<QWidget> guard = w;
                m_pBase = w;
                m_busy << guard;
                m_worked << guard;
                // A timer does not fire again inside its own handler: windows the work opens in
                // turn are looked for by one of their own.
                QTimer nested;
                nested.setInterval(20);
                QObject::connect(&nested, &QTimer::timeout, [this] { LookForWork(); });
                nested.start();
                k.work(w);
                m_busy.removeAll(guard);
                m_pBase = before;
                return;
            }
    }
    bool InWork(QWidget* w) const
    {
        return std::any_of(m_busy.begin(), m_busy.end(), [w](const QPointer<QWidget>& b) { return b && b.data() == w; });
    }
    // What the answerer leaves alone: progress windows, a preview (Run closes it), and the windows
    // tests work in.
    bool Unanswered(QWidget* w) const
    {
        if (qobject_cast<CProgressDlg*>(w) || w == m_pBase || InWork(w) || (m_app && m_app->IsPreviewOpen()))
            return true;
        for (const SModalWork& k : m_works)
            if (k.is(w))
                return true;
        return false;
    }
    // Before the start: an invoice database, job 7 with sheet 11, and the invoice journal as a
    // tool entry of the main window's Tools menu; after the start an invoice in progress of that
    // sheet (its number).
    void AddJobAndJournal()
    {
        CDbConnection::CreateFromSql(Path("db/Invoices.mdb"), GetSchemaText("invoices.sql"));
        CDbConnection jobs;
        jobs.Open(Path("db/Jobs.mdb"));
        jobs.ExecuteScript("INSERT INTO Jobs (JobID, Job_Title, AufmassID) VALUES (7, 'Hall', 1);"
                           "INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, 11, 'Ground floor');");
        WriteMachineInt("Plugins/Journal", "Menu ID", 100);
        WriteMachineString("Plugins/Journal", "Menu ENU", "&Tools,Invoice journal...");
        WriteMachineString("Plugins/Journal", "Program Name", "Invoicer.so,Journal");
    }
    static int AddInvoiceInProgress()
    {
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        CInvoicesSet book(&inv);
        return book.CreateInvoice({11}, {{"1.1", "Duct", 100, "St", 10000, 0}, {"1.2", "Bend", 100, "St", 5025, 0}}, 1600);
    }
    // The main window's menu bar.
    QMenuBar* Bar() const { return Frame()->MenuBarWidget(); }
    void Log(const char* what, const QStringList& never) const
    {
        std::cerr << what << ": answered " << m_pAnswerer->Answered().join(" | ").toStdString() << "\nboxes "
                  << Boxes().join(" | ").toStdString() << "\nnever offered " << never.join(" | ").toStdString() << std::endl;
    }

    struct SModalWork {
        std::function<bool(QWidget*)> is;
        std::function<void(QWidget*)> work;
    };
    std::vector<SModalWork> m_works;
    QList<QPointer<QWidget>> m_busy;
    QList<QPointer<QWidget>> m_worked;
    QPointer<QWidget> m_pBase;
    std::unique_ptr<QTimer> m_pWork;
    std::unique_ptr<CXModalAnswerer> m_pAnswerer;
    CGuiSheetDialogs m_dialogs;
};
