// The measuring tracker's overlay.
#include "views/widgets/MeasureTracker.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>

// Lays a see-through child over the whole view and draws crosshair, rubber line and readout from
// its stored points. The view keeps getting the mouse and passes each move to Step, which picks
// the next state and works through Move and SetAnchor; the caller keeps the state and the first
// snapped point between calls. Move refreshes the readout while an anchor is set, and painting
// just shows what is stored. The client size is taken once, here, so the tracker does not follow a
// later resize.
CMeasureTracker::CMeasureTracker(QWidget* view, QPoint start, double mmPerPixel, COLORREF colour)
    : QWidget(view), m_pt(start), m_crText(colour), m_dMmPerPixel(mmPerPixel)
{
    setObjectName(QStringLiteral("MeasureTracker"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    const QRect client = view->rect();
    m_cxClient = client.right() + 1;
    m_cyClient = client.bottom() + 1;
    setGeometry(client);
    setFont(view->font());
    raise();
    show();
}

CMeasureTracker::~CMeasureTracker()
{
    // The view repaints what the marks covered.
    if (QWidget* view = parentWidget())
        view->update(geometry());
}

QString CMeasureTracker::ReadoutText(QPoint anchor, QPoint p, double f)
{
    const double dx = double(p.x() - anchor.x()), dy = double(p.y() - anchor.y());
    // Example: from (0, 0) to (30, -40) at 0.5 mm per pixel gives 25.0 mm and 53.1 degrees.
    const double length = std::sqrt(dx * f * dx * f + dy * f * dy * f);
    double angle = std::atan2(-dy * f, dx * f) * 180.0 / M_PI;
    // atan2 gives -180 to 180; straight down is -90 and becomes 270.
    if (angle < 0)
        angle += 360.0;
    // The C locale's decimal point whatever the user's.
    return QString::asprintf("%6.1fmm %5.1f\u00B0", length, angle);
}

QRect CMeasureTracker::PlaceLabel(QPoint p, QSize text, QSize client)
{
    QRect r(p.x() + 2, p.y() + 2, text.width(), text.height());
    if (r.left() < 0)
        r.moveLeft(0);
    // In a client area 640 wide, a text of 100 at left 602 moves to 540. This test follows the one
    // for the left edge, so a text wider than the area loses its beginning, not its end.
    if (r.left() + r.width() > client.width())
        r.moveLeft(client.width() - r.width());
    if (r.top() < 0)
        r.moveTop(0);
    if (r.top() + r.height() > client.height())
        r.moveTop(client.height() - r.height());
    return r;
}

QPoint CMeasureTracker::Constrain(QPoint p, QPoint anchor)
{
    // Equal distances take the vertical line. From anchor (10, 10), the point (50, 30) becomes
    // (50, 10).
    if (std::abs(p.y() - anchor.y()) < std::abs(p.x() - anchor.x()))
        p.setY(anchor.y());
    else
        p.setX(anchor.x());
    return p;
}

void CMeasureTracker::Move(QPoint p, bool constrain)
{
    if (constrain && m_bAnchor)
        p = Constrain(p, m_ptAnchor);
    m_pt = p;
    if (m_bAnchor)
        UpdateReadout();
    update();
}

int CMeasureTracker::Step(int state, QPoint p, Qt::KeyboardModifiers keys, const Snapper& snap, QPoint& first)
{
    const bool constrain = keys & Qt::AltModifier;
    const bool shift = keys & Qt::ShiftModifier;
    switch (state) {
    case 0:
        if (shift) {
            // Move comes before SetAnchor, which takes the crosshair's position as the anchor.
            // Shift anchors at the mouse without asking for a snap point.
            Move(p, false);
            SetAnchor(true);
            return 3;
        }
        if (const std::optional<QPoint> at = snap(nullptr)) {
            first = *at;
            Move(*at, false);
            SetAnchor(true);
            return 1;
        }
        Move(p, false);
        return 0;
    case 1:
        if (const std::optional<QPoint> at = snap(&first)) {
            Move(*at, false);
            return 2;
        }
        Move(p, constrain);
        return 1;
    case 2:
        return 2;   // the measurement between the two points stays
    default:
        if (!shift) {
            // The anchor goes before the move, so the last readout stays and Alt no longer
            // constrains.
            SetAnchor(false);
            state = 0;
        }
        Move(p, constrain);
        return state;
    }
}

void CMeasureTracker::SetAnchor(bool on)
{
    // Setting an anchor that is already set does not shift it; it has to be removed first.
    if (on == m_bAnchor)
        return;
    m_bAnchor = on;
    if (on)
        m_ptAnchor = m_pt;
    update();
}

void CMeasureTracker::UpdateReadout()
{
    m_sReadout = ReadoutText(m_ptAnchor, m_pt, m_dMmPerPixel);
    // Measured with the widget's font, which the painter in paintEvent also starts with, so the
    // text fits its rectangle.
    const QSize text = fontMetrics().size(Qt::TextSingleLine, m_sReadout);
    m_rcLabel = PlaceLabel(m_pt, text, QSize(m_cxClient, m_cyClient));
}

void CMeasureTracker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour(GetRValue(m_crText), GetGValue(m_crText), GetBValue(m_crText));
    painter.setPen(QPen(colour, 1, Qt::DashDotLine));
    painter.drawLine(m_pt.x(), 0, m_pt.x(), m_cyClient);
    painter.drawLine(0, m_pt.y(), m_cxClient, m_pt.y());
    if (m_bAnchor) {
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(m_ptAnchor, m_pt);
    }
    if (!m_sReadout.isEmpty()) {
        painter.setPen(colour);
        painter.drawText(m_rcLabel, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_sReadout);
    }
}
