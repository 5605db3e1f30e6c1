// The measuring tracker: while the left button is held over a 2D or flat-pattern view, a
// window-wide crosshair follows the mouse and, once anchored, a rubber line runs from the anchor
// to the crosshair with its length in millimetres and its angle in degrees.
//
// The marks live on a transparent child widget laid over the whole view (mouse events pass
// through to the view), so a repaint of the view underneath never leaves a mark behind and
// deleting the tracker removes every mark. The readout's text and its place are computed by
// static functions the tests call.
#pragma once
#include "platform/KTypes.h"
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CMeasureTracker : public QWidget {
    Q_OBJECT
public:
    // Shows the crosshair at start (device pixels of the view); mmPerPixel converts lengths.
    CMeasureTracker(QWidget* view, QPoint start, double mmPerPixel, COLORREF colour);
    ~CMeasureTracker() override;

    // Moves the crosshair; constrain (with an anchor) keeps the line horizontal or vertical,
    // whichever is nearer.
    void Move(QPoint p, bool constrain);
    // Sets the anchor at the crosshair, or removes it (the last readout stays shown).
    void SetAnchor(bool on);

    // One mouse move of a view's measurement by its state (0 free, 1 anchored at a snapped
    // point, 2 frozen between two snapped points, 3 anchored while Shift is held); the new
    // state. snap(first) gives the view's point near the mouse in device pixels (one other
    // than *first when given); first keeps the first point snapped to. Alt constrains.
    using Snapper = std::function<std::optional<QPoint>(const QPoint* first)>;
    int Step(int state, QPoint p, Qt::KeyboardModifiers keys, const Snapper& snap, QPoint& first);

    QPoint GetPoint() const { return m_pt; }
    bool HasAnchor() const { return m_bAnchor; }
    QPoint GetAnchor() const { return m_ptAnchor; }
    double GetMmPerPixel() const { return m_dMmPerPixel; }
    QString GetReadout() const { return m_sReadout; }
    QRect GetLabelRect() const { return m_rcLabel; }

    // "%6.1fmm %5.1f°": the length and the angle (0° right, 90° up; the screen's y points down).
    static QString ReadoutText(QPoint anchor, QPoint p, double mmPerPixel);
    // The readout's rectangle: 2 pixels right of and below p, moved back inside the client
    // area (left edge, right edge, top edge, bottom edge, in this order).
    static QRect PlaceLabel(QPoint p, QSize text, QSize client);
    // p held on the horizontal or the vertical line through the anchor.
    static QPoint Constrain(QPoint p, QPoint anchor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateReadout();

    QPoint m_pt;
    int m_cxClient = 0, m_cyClient = 0;
    COLORREF m_crText;
    double m_dMmPerPixel;
    bool m_bAnchor = false;
    QPoint m_ptAnchor;
    QString m_sReadout;
    QRect m_rcLabel;
};
