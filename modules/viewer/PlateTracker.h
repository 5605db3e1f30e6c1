// Measuring and zooming with the mouse, fed with button and move events in device pixels: the
// tracker that lives while a button is held (cross-hair, rubber band and its distance and angle
// label, or the zoom drag rectangle), and the view's measuring state around it. Headless: the
// view paints what the tracker holds as an overlay and repaints it on every move.
#pragma once
#include "host/HostHelpers.h"
#include "modules/print/CadItems.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <memory>

namespace kview {

class CViewMapping;

// The label of a measurement from anchor to p at scale millimetres per pixel: distance and angle
// (counter-clockwise on the screen, 0 to 360), "%5.1fmm %4.0f°".
QString MeasureLabel(QPoint anchor, QPoint p, double scale);

class CPlateTracker {
public:
    CPlateTracker(QSize client, double scale, QPoint point, COLORREF colour, bool zoomMode);

    // Follows the mouse; with constrain and the rubber band on, p stays on the horizontal or the
    // vertical through the anchor, whichever is closer.
    void MoveTo(QPoint p, bool constrain = false);
    // On: anchored at the last point; off: the line and the label go.
    void SetRubberBand(bool on);
    // The normalised drag rectangle in zoom mode, else empty.
    QRect DragRect() const;
    // "" without the rubber band.
    QString LabelText() const;
    QPoint LabelPosition() const { return m_Last + QPoint(2, 2); }

    bool ZoomMode() const { return m_bZoomMode; }
    bool RubberBand() const { return m_bRubberBand; }
    QPoint Anchor() const { return m_Anchor; }
    QPoint Last() const { return m_Last; }
    QSize Client() const { return m_Client; }
    COLORREF Colour() const { return m_clr; }

private:
    QSize m_Client;
    double m_dScale;
    COLORREF m_clr;
    bool m_bZoomMode;
    bool m_bRubberBand = false;
    QPoint m_Anchor;
    QPoint m_Last;
    QPoint m_Start, m_End;   // zoom drag
};

struct KMouseKeys {
    bool shift = false;
    bool alt = false;
};

// The view's measuring and zoom state.
class CViewTools {
public:
    enum State { NoAnchor = 0, Anchored = 1, Fixed = 2, FreeBand = 3 };

    // A button pressed at point (right: zoom), the mouse moved, a button released. The mapping
    // is the view's last; item may be null.
    void Press(QPoint point, bool right, const CViewMapping& mapping, const kprint::CCadThing* item, KMouseKeys keys,
               COLORREF colour);
    void Move(QPoint point, const CViewMapping& mapping, const kprint::CCadThing* item, KMouseKeys keys);
    void Release(QPoint point, const CViewMapping& mapping);

    // The zoom rectangle in logical units; without width it shows everything.
    const KRect& Zoom() const { return m_Zoom; }
    bool IsZoomed() const { return m_Zoom.right != m_Zoom.left && m_Zoom.bottom != m_Zoom.top; }
    void ResetZoom() { m_Zoom = KRect(); }
    const CPlateTracker* Tracker() const { return m_pTracker.get(); }
    int MeasuringState() const { return m_nState; }
    bool ZoomMode() const { return m_bZoomMode; }

private:
    void Step(QPoint point, const CViewMapping& mapping, const kprint::CCadThing* item, KMouseKeys keys);

    KRect m_Zoom;
    int m_nState = NoAnchor;
    bool m_bZoomMode = false;
    kprint::XY m_First;
    std::unique_ptr<CPlateTracker> m_pTracker;
};

} // namespace kview
