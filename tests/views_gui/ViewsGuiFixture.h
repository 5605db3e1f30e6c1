// The part views on the demo catalogue, offscreen: the views' services installed, the headless
// user interface recording, and synthetic mouse events with the keys held.
#pragma once
#include "views/DemoViewsFixture.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

class CViewsGuiTest : public CDemoViewsTest {
protected:
    struct KPart {
        QString drawing2D, drawing3D, shapes, symbols, values;
    };
    static KPart DemoPart(long id)
    {
        KPart p;
        CPartInfo* part = GetCatalog().PartSet();
        EXPECT_TRUE(part && part->FindPart(id)) << id;
        if (!part)
            return p;
        p.drawing2D = part->m_Drawing2D;
        p.drawing3D = part->m_Drawing3D;
        p.shapes = part->m_Shapes;
        p.symbols = GetCatalog().MakeSymList(part);
        p.values = GetCatalog().MakeDefList(part);
        return p;
    }

    // A mouse event as the window system sends it: buttons held and keys down.
    static void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier,
                      Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                      : type == QEvent::MouseMove         ? Qt::MouseButtons(s_held)
                                                                          : Qt::MouseButtons(button);
        if (type == QEvent::MouseButtonPress)
            s_held = button;
        if (type == QEvent::MouseButtonRelease)
            s_held = Qt::NoButton;
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, keys);
        QApplication::sendEvent(w, &e);
    }
    static void Press(QWidget* w, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) { Mouse(w, QEvent::MouseButtonPress, p, keys); }
    static void MoveTo(QWidget* w, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) { Mouse(w, QEvent::MouseMove, p, keys); }
    static void Release(QWidget* w, QPoint p) { Mouse(w, QEvent::MouseButtonRelease, p); }

    // Paints the widget now (offscreen, as the window system would on an expose).
    static QImage Grab(QWidget* w) { return w->grab().toImage(); }

    QStringList Errors() const
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
            r << c.text;
        return r;
    }
    QStringList Boxes() const
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            r << c.text;
        return r;
    }

    static inline Qt::MouseButton s_held = Qt::NoButton;
};
