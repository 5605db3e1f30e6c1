// Input as a user gives it, through the X server: clicks and keys sent with xdotool (the XTEST
// extension) reach the program's windows by the window system's own routes (the window under the
// pointer, the window the manager gave the focus), and message boxes are answered the same way.
// For tests on the xcb platform under Xvfb with a window manager; Available() is false elsewhere,
// where such tests skip.
#pragma once
#include "platform/GridCtrl.h"
#include <QApplication>
#include <QHeaderView>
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
    // Events until the condition holds (the X server delivers in its own time); false when it never
    // did within the time allowed, which is generous: only a failing test waits it out.
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

private:
    static void Run(const QStringList& args) { QProcess::execute(Program(), args); }
};

// Answers every message box the program shows, once it has the keyboard, with a key (Return: its
// default button) through the X server, and keeps the texts it answered.
class CXBoxAnswerer {
public:
    explicit CXBoxAnswerer(const QString& key = QStringLiteral("Return")) : m_sKey(key)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    // The texts of the boxes answered, in their order.
    const QStringList& Texts() const { return m_texts; }
    // True while a box is up (shown and not answered yet).
    bool BoxUp() const { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }

private:
    void Look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == m_answered || !box->isVisible() || !box->isActiveWindow())
            return;
        m_answered = box;
        m_texts << box->text();
        CXInput::Keys({m_sKey});
    }
    QString m_sKey;
    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
    QStringList m_texts;
};
