/*
 * Moves one line of text across the widget on a timer and paints it at its current place. The
 * setters only store values that the next step or paint picks up, and StartScrolling switches the
 * timer that calls Step. Step alone changes m_offset, the distance from the box HomeRect works out
 * anew from text, font and height, and paintEvent adds the two.
 */
#include "catedit/ScrollingText.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

CScrollingText::CScrollingText(QWidget* parent) : QWidget(parent), m_back(palette().color(QPalette::Button))
{
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, &CScrollingText::Step);
}

void CScrollingText::SetText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void CScrollingText::SetTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CScrollingText::SetBackColor(const QColor& color)
{
    m_back = color;
    update();
}

void CScrollingText::SetEmboss(const QColor& highlight, const QColor& shadow)
{
    m_highlight = highlight;
    m_shadow = shadow;
    update();
}

void CScrollingText::SetScrollDirection(int degrees)
{
    // The second modulo lifts negative angles into 0 to 359: -90 becomes 270, and 450 becomes 90.
    m_nDirection = ((degrees % 360) + 360) % 360;
}

void CScrollingText::SetScrollSpeed(int pixelsPerSecond)
{
    m_nSpeed = std::max(0, pixelsPerSecond);
}

void CScrollingText::SetRest(int ms)
{
    m_nRestMs = std::max(0, ms);
}

void CScrollingText::StartScrolling(bool on)
{
    if (on) {
        // Text stopped midway keeps its offset and gets no new rest.
        if (m_offset.isNull())
            m_rest.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

QRectF CScrollingText::HomeRect() const
{
    const QFontMetricsF fm(font());
    // Two pixels more than the letters for the embossed edges.
    const double w = fm.horizontalAdvance(m_text) + 2, h = fm.height() + 2;
    return QRectF(2, (height() - h) / 2, w, h);
}

QSize CScrollingText::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_text) + 6, fm.height() + 6);
}

QSize CScrollingText::minimumSizeHint() const
{
    return sizeHint();
}

void CScrollingText::Step()
{
    if (m_nRestMs > 0 && m_rest.isValid() && !m_rest.hasExpired(m_nRestMs))
        return;
    // At speed 80 a step is 80 * 20 / 1000 = 1.6 pixels; the offset keeps the fraction.
    const double distance = m_nSpeed * kStepMs / 1000.0;
    const double angle = m_nDirection * M_PI / 180.0;
    // Whole directions move along one axis only (cos 90° is not quite 0).
    double dx = std::cos(angle) * distance, dy = -std::sin(angle) * distance;
    if (std::abs(dx) < 1e-9)
        dx = 0;
    if (std::abs(dy) < 1e-9)
        dy = 0;
    // Negative while the text is still short of its start, seen along the direction. Going left by
    // 1.6 from x = 1: before is -1.6, after it -0.6 * -1.6 = 0.96, so this step crossed the start.
    const double before = m_offset.x() * dx + m_offset.y() * dy;
    m_offset += QPointF(dx, dy);
    // Back at its start from the far side: it rests there, whole in the window.
    if (m_nRestMs > 0 && before < 0 && m_offset.x() * dx + m_offset.y() * dy >= 0) {
        m_offset = QPointF();
        m_rest.start();
    }
    // Out on one side, in again on the other.
    const QRectF r = HomeRect().translated(m_offset);
    // A box 100 wide in a window of 300 with its right edge at -1 jumps by 400, so its left edge
    // lands at 299.
    if (dx < 0 && r.right() < 0)
        m_offset.rx() += width() + r.width();
    else if (dx > 0 && r.left() > width())
        m_offset.rx() -= width() + r.width();
    if (dy < 0 && r.bottom() < 0)
        m_offset.ry() += height() + r.height();
    else if (dy > 0 && r.top() > height())
        m_offset.ry() -= height() + r.height();
    update();
}

void CScrollingText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_back);
    if (m_text.isEmpty())
        return;
    p.setFont(font());
    const QRectF r = HomeRect().translated(m_offset);
    const QPointF base(r.left() + 1, r.top() + 1 + QFontMetricsF(font()).ascent());
    p.setPen(m_highlight);
    p.drawText(base + QPointF(-1, -1), m_text);
    p.setPen(m_shadow);
    p.drawText(base + QPointF(1, 1), m_text);
    // The face goes on last, covering all but the rims of the two shifted copies.
    p.setPen(m_textColor);
    p.drawText(base, m_text);
}
