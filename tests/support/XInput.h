// Input as a user gives it, through the X server: clicks and keys sent with xdotool (the XTEST
// extension) reach the program's windows by the window system's own routes (the window under the
// pointer, the window the manager gave the focus), and message boxes are answered the same way.
// For tests on the xcb platform under Xvfb with a window manager; Available() is false elsewhere,
// where such tests skip.
#pragma once
#include "platform/GridCtrl.h"
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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
        WaitFor([&] {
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
            if (!sub || !WaitFor([sub] { return sub->isVisible(); })) {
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
            WaitFor([before] { return QApplication::activePopupWidget() != before; }, 2000);
        }
    }
    // Events until the condition holds (the X server delivers in its own time); false when it never
    // did within the time allowed, which is generous: only a failing test waits it out.
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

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
        QProcess::execute(Program(), args);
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
