// The drawing surface: what the views, prints and the geometry paint on in place of a
// device context. Coordinates are integer logical units (callers truncate before they
// paint); the logical y axis points up. Two back ends: QPainter and a recorder for tests.
#pragma once
#include "platform/KTypes.h"
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QVector>

class QPainter;

struct KPen {
    enum Style { Solid, DashDot, Null, Dash, Dot };
    Style style = Solid;
    int width = 1;          // logical units; 0 or 1 is one device pixel
    COLORREF color = 0;
    bool operator==(const KPen& o) const { return style == o.style && width == o.width && color == o.color; }
};

struct KBrush {
    // Hatch lines in the brush colour over what lies below, in device pixels whatever the
    // mapping, as a device context draws them.
    enum Hatch { NoHatch, BDiagonal, DiagCross, FDiagonal, Horizontal, Vertical, Cross };
    bool solid = false;     // false: hollow (nothing filled) unless hatched
    Hatch hatch = NoHatch;
    COLORREF color = 0;
    static KBrush Solid(COLORREF c) { KBrush b; b.solid = true; b.color = c; return b; }
    static KBrush Hatched(Hatch h, COLORREF c) { KBrush b; b.hatch = h; b.color = c; return b; }
    bool Fills() const { return solid || hatch != NoHatch; }
    bool operator==(const KBrush& o) const
    {
        return solid == o.solid && hatch == o.hatch && (!o.Fills() || color == o.color);
    }
};

struct KFont {
    QString family;
    int height = 0;         // logical units, cell height
    int width = 0;          // logical units, average character width (0: natural)
    int escapement = 0;     // tenths of a degree, counter-clockwise on the device
    int weight = 400;
    bool italic = false;
};

class CDrawSurface {
public:
    virtual ~CDrawSurface();

    // Current pen and brush; a caller that changes them restores the previous ones.
    virtual void SetPen(const KPen& pen) { m_pen = pen; }
    const KPen& Pen() const { return m_pen; }
    virtual void SetBrush(const KBrush& brush) { m_brush = brush; }
    const KBrush& Brush() const { return m_brush; }

    // The font the caller keeps current; Text still takes the font it writes with.
    void SetFont(const KFont& font) { m_font = font; }
    const KFont& Font() const { return m_font; }

    // Nested like the device's save and restore: pen, brush, font and the mapping stack.
    void SaveState();
    void RestoreState();
    int StateDepth() const { return int(m_states.size()); }

    // Pen position kept between calls, like the device it replaces.
    virtual void MoveTo(int x, int y) { m_pos = QPoint(x, y); }
    virtual void LineTo(int x, int y);
    QPoint CurrentPosition() const { return m_pos; }

    virtual void Line(const QPoint& from, const QPoint& to) = 0;
    virtual void Polyline(const QVector<QPoint>& points) = 0;
    virtual void Polygon(const QVector<QPoint>& points) = 0;                 // winding fill
    virtual void PolygonWithHoles(const QVector<QPoint>& outer,
                                  const QVector<QVector<QPoint>>& holes) = 0; // outer minus holes
    // Counter-clockwise (logical, y up) from the ray through the start point to the ray
    // through the end point about the centre of the box; equal points give a full circle.
    virtual void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    // (x, y) is the top-left corner of the text's cell, as the original device placed it.
    virtual void Text(int x, int y, const QString& text, const KFont& font) = 0;
    // A size given in device pixels, in logical units (always positive).
    virtual QSize DeviceToLogical(const QSize& device) const = 0;
    // The logical width and height of one line of text in that font.
    virtual QSize TextExtent(const QString& text, const KFont& font) const = 0;
    // The picture stretched into the rectangle (logical units, either corner order), upright
    // on the device.
    virtual void PaintImage(const QImage& image, const QRect& logical) = 0;

    // The mapping stack, in place of a device's mapping modes: PushMapping makes new logical
    // units current, toCurrent mapping them into the units in force; PopMapping returns to the
    // previous units. Mapping() maps the current units into the surface's base units.
    void PushMapping(const QTransform& toCurrent);
    void PopMapping();
    const QTransform& Mapping() const { return m_mapping; }
    int MappingDepth() const { return int(m_mappingStack.size()); }

    // The surface draws a preview page (a screen stand-in for paper), not the paper itself.
    bool IsPreview() const { return m_bPreview; }
    void SetPreview(bool preview) { m_bPreview = preview; }

protected:
    virtual void DrawLineTo(const QPoint& from, const QPoint& to) { Line(from, to); }
    // The mapping in force changed (pushed or popped).
    virtual void MappingChanged() {}

    KPen m_pen;
    KBrush m_brush;
    KFont m_font;
    QPoint m_pos;
    QTransform m_mapping;                  // current units -> base units
    QVector<QTransform> m_mappingStack;    // the mappings pushed over
    bool m_bPreview = false;

private:
    struct KState {
        KPen pen;
        KBrush brush;
        KFont font;
        QTransform mapping;
        QVector<QTransform> mappingStack;
    };
    QVector<KState> m_states;
};

// QPainter underneath: an image, a widget or a printer. The transform maps logical units
// to the painter's device (for a y-up mapping it flips y).
class CPainterSurface : public CDrawSurface {
public:
    explicit CPainterSurface(QPainter& painter, const QTransform& logicalToDevice = QTransform());
    ~CPainterSurface() override;

    const QTransform& Transform() const { return m_transform; }
    // The painter, for callers that hand it on (it carries the transform in force), and a
    // rectangle of the current logical units in device pixels (normalised).
    QPainter* Painter() const { return &m_painter; }
    QRect LogicalToDevice(const QRect& logical) const;

    void SetPen(const KPen& pen) override;
    void SetBrush(const KBrush& brush) override;
    void Line(const QPoint& from, const QPoint& to) override;
    void Polyline(const QVector<QPoint>& points) override;
    void Polygon(const QVector<QPoint>& points) override;
    void PolygonWithHoles(const QVector<QPoint>& outer, const QVector<QVector<QPoint>>& holes) override;
    void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Text(int x, int y, const QString& text, const KFont& font) override;
    QSize DeviceToLogical(const QSize& device) const override;
    QSize TextExtent(const QString& text, const KFont& font) const override;
    void PaintImage(const QImage& image, const QRect& logical) override;

protected:
    void MappingChanged() override;

private:
    void ApplyPen();
    void ApplyBrush();
    QTransform Effective() const { return m_mapping * m_transform; }

    QPainter& m_painter;
    QTransform m_transform;
};

// Records every call with the pen and brush in force; for tests. Device pixels are base units
// times the factor given; a pushed mapping scales them on to the units in force.
class CRecordingSurface : public CDrawSurface {
public:
    enum Kind { MoveToCall, LineCall, PolylineCall, PolygonCall, PolygonWithHolesCall, ArcCall, EllipseCall, TextCall,
                ImageCall };
    struct KCall {
        Kind kind;
        QVector<QPoint> points;          // MoveTo: 1; Line: 2; Arc: box corners then start and end; Ellipse: 2;
                                         // Image: the rectangle's corners
        QVector<QVector<QPoint>> holes;
        QString text;
        KFont font;
        KPen pen;
        KBrush brush;
        QTransform mapping;              // call units -> base units
        QSize imageSize;                 // Image: the picture's own size
    };

    explicit CRecordingSurface(double logicalPerDevicePixel = 1.0) : m_dScale(logicalPerDevicePixel) {}

    void MoveTo(int x, int y) override;
    void Line(const QPoint& from, const QPoint& to) override;
    void Polyline(const QVector<QPoint>& points) override;
    void Polygon(const QVector<QPoint>& points) override;
    void PolygonWithHoles(const QVector<QPoint>& outer, const QVector<QVector<QPoint>>& holes) override;
    void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Text(int x, int y, const QString& text, const KFont& font) override;
    QSize DeviceToLogical(const QSize& device) const override;
    // A fixed metric, so tests do not depend on installed fonts: characters x |height| x 6 / 10
    // wide and |height| high, in the units in force.
    QSize TextExtent(const QString& text, const KFont& font) const override;
    void PaintImage(const QImage& image, const QRect& logical) override;

    const QVector<KCall>& Calls() const { return m_calls; }
    QVector<KCall> CallsOf(Kind kind) const;
    void Clear() { m_calls.clear(); }

private:
    KCall NewCall(Kind kind) const;

    double m_dScale;
    QVector<KCall> m_calls;
};
