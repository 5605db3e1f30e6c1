// Input as a user gives it, through the X server: clicks and keys sent with xdotool (the XTEST
// extension) reach the program's windows by the window system's own routes (the window under the
// pointer, the window the manager gave the focus), and message boxes are answered the same way.
// For tests on the xcb platform under Xvfb with a window manager; Available() is false elsewhere,
// where such tests skip.
#pragma once
#include "platform/GridCtrl.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What a window test waits for, and when its time is up. A wait that times out writes what it
// waited for, the windows that show and a picture of the screen (into $KESTRIN_WAIT_SHOTS, else
// the temporary folder) to standard error, so that a failure names its cause. KESTRIN_TEST_TIMEOUT
// (ctest's limit in seconds, which the registration passes) bounds all waits of the process 20 s
// before it. A wait can also be held past its time in a window's own event loop that nothing ends,
// above it on the stack (a menu the click missed, a dialog the answerers never saw): a timer, which
// runs in any event loop, fails the test once such a loop has stood half a minute past the wait's
// time with no step taken, naming the window, the wait and the last step, and closes the menu or window
// so that the test unwinds; at the deadline it does so whatever holds the test. A watchdog thread
// ends a process whose main thread takes no events at all 10 s before ctest's limit, naming the
// last step, instead of leaving ctest to kill it without a word.
class CXWaits {
public:
    // The windows that show: class, title (a box's text), which is active, modal or a pop-up.
    static QString Windows()
    {
        QStringList shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            auto* box = qobject_cast<QMessageBox*>(w);
            QString line = QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()),
                                                          (box ? box->text() : w->windowTitle()).left(120));
            if (w->isActiveWindow())
                line += QStringLiteral(" (active)");
            if (w == QApplication::activeModalWidget())
                line += QStringLiteral(" (modal)");
            if (w == QApplication::activePopupWidget())
                line += QStringLiteral(" (pop-up)");
            shown << line;
        }
        QWidget* focus = QApplication::focusWidget();
        return (shown.isEmpty() ? QStringLiteral("no window shows") : shown.join(QStringLiteral("; ")))
               + QStringLiteral("; focus ") + (focus ? QLatin1String(focus->metaObject()->className()) : QLatin1String("none"));
    }
    // A picture of the whole screen; its path, or why there is none.
    static QString Shot()
    {
        static int count = 0;
        if (++count > 20)
            return QStringLiteral("(no picture: 20 taken)");
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QStringLiteral("(no picture: no screen)");
        QString dir = qEnvironmentVariable("KESTRIN_WAIT_SHOTS");
        if (dir.isEmpty())
            dir = QDir::temp().filePath(QStringLiteral("kestrin-wait-shots"));
        QDir().mkpath(dir);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = test ? QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))
                            : QStringLiteral("test");
        name.replace(u'/', u'_');
        // Named by the test and the count, so that the next run takes the place of this one.
        const QString path = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(count));
        return screen->grabWindow(0).save(path) ? path : QStringLiteral("(no picture: %1 could not be written)").arg(path);
    }
    // Milliseconds left before the process's waits must end (a day without KESTRIN_TEST_TIMEOUT).
    static qint64 Left()
    {
        const qint64 deadline = Deadline();
        return deadline > 0 ? deadline - QDateTime::currentMSecsSinceEpoch() : 24 * 3600 * 1000;
    }
    // The step the main thread is in, for the watchdog.
    static void Step(const QString& step)
    {
        Watchdog();
        LastStepAt() = QDateTime::currentMSecsSinceEpoch();
        std::lock_guard<std::mutex> lock(Mutex());
        LastStep() = step.toStdString();
    }
    // A wait begins (its event loop's level and when its time ends) or ends.
    static void WaitBegins(const QString& what, int ms)
    {
        Waits().push_back({what, QThread::currentThread()->loopLevel(), QDateTime::currentMSecsSinceEpoch() + ms});
    }
    static void WaitEnds() { Waits().pop_back(); }
    static QString LastStepText()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return QString::fromStdString(LastStep());
    }
    // A wait that timed out: what it waited for, the windows, a picture.
    static void TimedOut(const QString& what, qint64 ms, bool timeUp)
    {
        std::fprintf(stderr, "%s waiting %lld ms for %s\n  windows: %s\n  screen: %s\n",
                     timeUp ? "the test's time was up" : "timed out", ms, qPrintable(what), qPrintable(Windows()), qPrintable(Shot()));
        std::fflush(stderr);
    }

private:
    static qint64 Deadline()
    {
        static const qint64 deadline = [] {
            bool ok = false;
            const qint64 seconds = qEnvironmentVariableIntValue("KESTRIN_TEST_TIMEOUT", &ok);
            return ok && seconds > 40 ? QDateTime::currentMSecsSinceEpoch() + (seconds - 20) * 1000 : qint64(0);
        }();
        return deadline;
    }
    struct SWait {
        QString what;
        int level;
        qint64 until;
    };
    static std::vector<SWait>& Waits()
    {
        static std::vector<SWait> waits;
        return waits;
    }
    static qint64& LastStepAt()
    {
        static qint64 at = 0;
        return at;
    }
    // Every half second, in whatever event loop runs: past the deadline the test fails once,
    // naming the windows and its last step; a menu or modal window whose own event loop holds the
    // innermost wait half a minute past its time, while the test takes no step, fails it too. Either
    // way the menu or window is closed so that its event loop ends and the test unwinds.
    static void Watch()
    {
        static bool timeUpSaid = false;
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* window = popup ? popup : QApplication::activeModalWidget();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (Deadline() > 0 && Left() <= 0) {
            if (!timeUpSaid) {
                timeUpSaid = true;
                const QString windows = Windows();
                ADD_FAILURE() << "the test's time was up (20 s before ctest's limit); its last step: "
                              << LastStepText().toStdString() << "\n  windows: " << windows.toStdString()
                              << "\n  screen: " << Shot().toStdString();
            }
        } else if (!window || Waits().empty() || QThread::currentThread()->loopLevel() <= Waits().back().level
                   || now < Waits().back().until + 30000 || now < LastStepAt() + 30000) {
            return;
        } else {
            const QString windows = Windows();
            ADD_FAILURE() << "the " << (popup ? "menu" : "modal window") << " in front held the wait for "
                          << Waits().back().what.toStdString() << " half a minute past its time in its own event loop, and "
                          << "the test took no step meanwhile (its last: " << LastStepText().toStdString()
                          << "); the window is closed\n  windows: " << windows.toStdString()
                          << "\n  screen: " << Shot().toStdString();
            LastStepAt() = now;   // one failure in half a minute, should closing it not end it
        }
        if (window)
            window->close();
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string& LastStep()
    {
        static std::string step;
        return step;
    }
    static void Watchdog()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // The timer of the main thread, in whatever event loop it runs.
            auto* watch = new QTimer(qApp);
            watch->setInterval(500);
            QObject::connect(watch, &QTimer::timeout, [] { Watch(); });
            watch->start();
            if (Deadline() <= 0)
                return;
            const qint64 end = Deadline() + 10000;
            std::thread([end] {
                while (QDateTime::currentMSecsSinceEpoch() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                std::string step;
                {
                    std::lock_guard<std::mutex> lock(Mutex());
                    step = LastStep();
                }
                std::fprintf(stderr, "the window test is still running 10 s before ctest's limit; its last step: %s\n", step.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }).detach();
        });
    }
};

class CXInput {
public:
    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }
    static bool Available()
    {
        return QGuiApplication::platformName() == QLatin1String("xcb") && !Program().isEmpty();
    }
    // A click (button 1 left, 3 right) at a point of a widget.
    static void Click(const QWidget* w, const QPoint& at, int button = 1)
    {
        const QPoint g = w->mapToGlobal(at);
        // The server takes the move and the click in their order (no --sync: it waits for a move
        // that a pointer already there never makes).
        Run({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()), QStringLiteral("click"),
             QString::number(button)});
    }
    // A click on a cell of a grid, brought into view first.
    static void ClickCell(CGridCtrl* g, int col, long row)
    {
        g->EnsureVisible(col, row);
        Click(g->viewport(), g->CellRect(col, row).center());
    }
    // "Select all" in a grid as a user does it: "ctrl+a", a click on the "corner", or a click on
    // the "heading" of a column (its lower row).
    static void SelectAll(CGridCtrl* g, const QByteArray& way, int col)
    {
        if (way == "ctrl+a") {
            Keys({QStringLiteral("ctrl+a")});
        } else if (way == "corner") {
            Click(g->CornerWidget(), g->CornerWidget()->rect().center());
        } else {
            QHeaderView* top = g->TopHeading();
            Click(top->viewport(), QPoint(top->sectionViewportPosition(col) + top->sectionSize(col) / 2, top->height() * 3 / 4));
        }
    }
    // Keys by their X names ("ctrl+a", "Return", "Down", "BackSpace", "Escape").
    static void Keys(const QStringList& names)
    {
        Run(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + names);
    }
    // A text typed character by character.
    static void Type(const QString& text)
    {
        Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    // The pop-up menu in front (a context menu or a sub-menu of it) once it shows; null when none
    // came.
    static QMenu* WaitForMenu(int ms = 10000)
    {
        QMenu* menu = nullptr;
        WaitFor("a pop-up menu", [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }, ms);
        return menu && menu->isVisible() ? menu : nullptr;
    }
    // Chooses an entry of the menu that shows with the mouse: each pop-up on the way is clicked
    // open, then the entry itself. The path holds the entry's position among the actions of each
    // level. False when an entry on the way is missing or disabled, or a pop-up did not open; the
    // menus are then closed with Esc.
    static bool Choose(QMenu* menu, const QList<int>& path)
    {
        for (int i = 0; i < path.size(); ++i) {
            const QList<QAction*> actions = menu ? menu->actions() : QList<QAction*>();
            QAction* a = path[i] >= 0 && path[i] < actions.size() ? actions[path[i]] : nullptr;
            if (!a || a->isSeparator() || !a->isEnabled()) {
                CloseMenus();
                return false;
            }
            Click(menu, menu->actionGeometry(a).center());
            if (i + 1 == path.size())
                return true;
            QMenu* sub = a->menu();
            if (!sub || !WaitFor(QStringLiteral("the sub-menu \"%1\"").arg(a->text()), [sub] { return sub->isVisible(); })) {
                CloseMenus();
                return false;
            }
            menu = sub;
        }
        return false;
    }
    // Closes the menus that show with Esc, one level a key.
    static void CloseMenus()
    {
        for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i) {
            Keys({QStringLiteral("Escape")});
            QWidget* before = QApplication::activePopupWidget();
            auto* menu = qobject_cast<QMenu*>(before);
            WaitFor(QStringLiteral("the menu \"%1\" to close after Esc").arg(menu ? menu->title() : QString()),
                    [before] { return QApplication::activePopupWidget() != before; }, 2000);
        }
    }
    // Events until the condition holds (the X server delivers in its own time); false when it never
    // did within the time allowed, which is generous: only a failing test waits it out. A wait
    // that times out says what it waited for (the condition's place in the test where the caller
    // names none), the windows that show and where the picture of the screen is.
    static bool WaitFor(const QString& what, const std::function<bool()>& done, int ms = 10000)
    {
        const qint64 left = CXWaits::Left();
        const bool timeUp = left < ms;
        const int allowed = int(qBound<qint64>(0, left, qint64(ms)));
        CXWaits::Step(QStringLiteral("waiting for ") + what);
        CXWaits::WaitBegins(what, allowed);
        const bool came = QTest::qWaitFor(done, allowed);
        CXWaits::WaitEnds();
        if (!came)
            CXWaits::TimedOut(what, allowed, timeUp);
        return came;
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE())
    {
        return WaitFor(QStringLiteral("the condition at %1:%2").arg(QFileInfo(QString::fromUtf8(file)).fileName()).arg(line), done, ms);
    }

private:
    static void Run(const QStringList& args)
    {
        // KESTRIN_XINPUT_TRACE=1 writes each input with the windows in front, to follow a sweep.
        if (qEnvironmentVariableIsSet("KESTRIN_XINPUT_TRACE")) {
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* active = QApplication::activeWindow();
            QWidget* popup = QApplication::activePopupWidget();
            qWarning("xdotool %s | active %s | modal %s | popup %s", qPrintable(args.join(u' ')),
                     active ? qPrintable(active->objectName() + u'/' + active->metaObject()->className()) : "-",
                     modal ? qPrintable(modal->objectName() + u'/' + modal->metaObject()->className()) : "-",
                     popup ? popup->metaObject()->className() : "-");
        }
        // xdotool returns at once; one that does not is ended, and the test says so.
        CXWaits::Step(QStringLiteral("xdotool ") + args.join(u' '));
        QProcess p;
        p.start(Program(), args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(1000);
            ADD_FAILURE() << "xdotool " << args.join(u' ').toStdString() << " did not end within 30 s; windows: "
                          << CXWaits::Windows().toStdString();
        }
    }
};

// Answers every message box the program shows, once it has the keyboard, with a key (Return: its
// default button) through the X server, and keeps the texts it answered. A box the key leaves
// standing for five seconds is answered No (or its only button) with a click and counted in
// Stood(), so that a test of a key the box ignores fails rather than waits.
class CXBoxAnswerer {
public:
    explicit CXBoxAnswerer(const QString& key = QStringLiteral("Return")) : m_sKey(key)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] { Unstick(); });
    }
    // A picture of each box before it is answered, "<prefix>-<n>.png" in the folder (none when the
    // folder is empty).
    void SetShots(const QString& folder, const QString& prefix)
    {
        m_sShots = folder;
        m_sPrefix = prefix;
    }
    // The texts of the boxes answered, in their order.
    const QStringList& Texts() const { return m_texts; }
    // True while a box is up (shown and not answered yet).
    bool BoxUp() const { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }
    // The boxes the key left standing.
    int Stood() const { return m_nStood; }

private:
    void Look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == m_answered || !box->isVisible() || !box->isActiveWindow())
            return;
        m_answered = box;
        m_texts << box->text();
        if (!m_sShots.isEmpty())
            box->grab().save(m_sShots + QStringLiteral("/%1-%2.png").arg(m_sPrefix).arg(m_texts.size()));
        m_watchdog.start(5000);
        CXInput::Keys({m_sKey});
    }
    void Unstick()
    {
        QMessageBox* box = m_answered;
        if (!box || !box->isVisible())
            return;
        ++m_nStood;
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* b : buttons)
            if (box->buttonRole(b) == QMessageBox::NoRole || buttons.size() == 1) {
                b->click();
                return;
            }
    }
    QString m_sKey;
    QString m_sShots, m_sPrefix;
    QTimer m_timer;
    QTimer m_watchdog;
    QPointer<QMessageBox> m_answered;
    QStringList m_texts;
    int m_nStood = 0;
};

// Answers every modal window the program shows (dialogs and boxes), once it has the keyboard, with
// keys through the X server: the first of Keys() at once, each further one when the window is
// still there a second after the key before (Return, then Esc: a dialog that refuses what it
// holds is cancelled). Windows the filter names are left alone (a run's progress window). Keeps
// each window's title or text.
class CXModalAnswerer {
public:
    explicit CXModalAnswerer(std::function<bool(QWidget*)> leave = {}) : m_leave(std::move(leave))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    // The keys for the windows from the next one on.
    void SetKeys(const QStringList& keys) { m_keys = keys; }
    const QStringList& Keys() const { return m_keys; }
    // The windows answered, in their order: "<object name>: <title or text>".
    const QStringList& Answered() const { return m_answered; }

private:
    void Look()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !w->isActiveWindow() || (m_leave && m_leave(w)) || m_keys.isEmpty())
            return;
        if (w != m_current) {
            m_current = w;
            m_nStep = 0;
            auto* box = qobject_cast<QMessageBox*>(w);
            m_answered << w->objectName() + QStringLiteral(": ") + (box ? box->text() : w->windowTitle());
        } else if (m_since.elapsed() < 1000) {
            return;
        }
        CXInput::Keys({m_keys.at(qMin(m_nStep, int(m_keys.size()) - 1))});
        ++m_nStep;
        m_since.start();
    }
    std::function<bool(QWidget*)> m_leave;
    QStringList m_keys{QStringLiteral("Return"), QStringLiteral("Escape")};
    QTimer m_timer;
    QPointer<QWidget> m_current;
    int m_nStep = 0;
    QElapsedTimer m_since;
    QStringList m_answered;
};
