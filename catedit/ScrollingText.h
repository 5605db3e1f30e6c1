// A line of text that scrolls through its window: drawn embossed (a light edge above and left,
// a dark one below and right) on a background of its own, moving in a direction given in degrees
// (0 to the right, 90 up, 180 to the left) at a speed in pixels per second. Text that leaves the
// window on one side comes back in on the other; with a rest it stands still at its start, whole in
// the window, for that long when it starts and each time it is back there.
#pragma once
#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QTimer>
#include <QWidget>

class CScrollingText : public QWidget {
    Q_OBJECT
public:
    explicit CScrollingText(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString text() const { return m_text; }
    void SetTextColor(const QColor& color);
    void SetBackColor(const QColor& color);
    // The light and the dark edge of the embossed letters.
    void SetEmboss(const QColor& highlight, const QColor& shadow);
    void SetScrollDirection(int degrees);
    void SetScrollSpeed(int pixelsPerSecond);
    // Milliseconds the text stands still at its start on each pass; 0 (the default) for none.
    void SetRest(int ms);
    void StartScrolling(bool on);

    int ScrollDirection() const { return m_nDirection; }
    int ScrollSpeed() const { return m_nSpeed; }
    bool IsScrolling() const { return m_timer.isActive(); }
    QColor TextColor() const { return m_textColor; }
    QColor BackColor() const { return m_back; }
    // Where the text's box stands now, relative to where it started.
    QPointF Offset() const { return m_offset; }

    // Both hold the whole text: a layout never makes the window narrower than its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Milliseconds between two steps.
    static constexpr int kStepMs = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();
    // The text's box at its start, left aligned and vertically centred.
    QRectF HomeRect() const;

    QString m_text;
    QColor m_textColor = Qt::black;
    QColor m_back;
    QColor m_highlight = Qt::white;
    QColor m_shadow = Qt::gray;
    int m_nDirection = 180;
    int m_nSpeed = 80;
    int m_nRestMs = 0;
    QElapsedTimer m_rest;   // since the text came to rest at its start
    QPointF m_offset;
    QTimer m_timer;
};
