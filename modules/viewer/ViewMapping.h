// How the view maps the shown plate or part onto the window or the printed page, and what it
// paints there: the item's background, the grid and the cutting items. Headless: the view and
// the printout hand in a drawing surface.
#pragma once
#include "host/HostHelpers.h"
#include "modules/print/CadItems.h"

#include <QPointF>
#include <QSize>
#include <QTransform>

namespace kview {

// The extent used when there is nothing to show, and the margin around an item (0.1 mm).
const KRect kDefaultExtent{0, 0, 30000, 15000};
const int kMargin = 250;

// An isotropic mapping of a logical window (0.1 mm, y up) onto device pixels (y down): equal
// scales on both axes, the smaller of the two, the window's origin kept on the viewport's.
class CViewMapping {
public:
    // The logical window of an item: its size from the origin grown by the margin on every side
    // (the default extent for no item or one without width or height), or the zoom rectangle
    // when it has a width.
    static KRect WindowFor(const kprint::CCadThing* item, const KRect& zoom);

    // The screen: the window's low corner (left, bottom in y up) at the client's bottom left.
    void SetupScreen(const KRect& window, QSize client);
    // The page (units of 0.1 mm, y up): the window's top left (left, high y) at origin, within a
    // viewport of that size; y stays up, so the printout is the screen's picture.
    void SetupPage(const KRect& window, QPointF origin, QSizeF viewport);

    QPointF ToLogical(QPointF device) const;
    QPointF ToDevice(QPointF logical) const;
    const QTransform& LogicalToDevice() const { return m_toDevice; }
    const KRect& Window() const { return m_window; }
    // Millimetres per device pixel (10 before the first set-up).
    double Scale() const { return m_dScale; }
    // The client area of the last screen set-up (device pixels).
    QSize Client() const { return m_client; }

private:
    void SetScale();

    KRect m_window;
    QSize m_client;
    QTransform m_toDevice;
    double m_dScale = 10.0;
};

// The grid in the "Grid" colour, dotted, on non-negative coordinates up to the logical point of
// the device point (client width, −client height): lines at every tick below it, then the two
// axes. A tick that is not positive draws no lines across its axis. At most kMaxGridLines per
// direction are drawn.
const int kMaxGridLines = 4096;
void DrawGrid(CDrawSurface& dc, const CViewMapping& mapping, QSize client);

// The item's background, the grid (screen only) and its cutting items with the pen width given
// (logical units); the grid alone without an item.
void PaintItem(CDrawSurface& dc, kprint::CCadThing* item, const CViewMapping& mapping, QSize client, bool printing,
               int penWidth);

} // namespace kview
