// Drawing surface back ends: QPainter and the call recorder.
#include "platform/DrawSurface.h"
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <cmath>

// Holds the state shared by two drawing back ends and then the back ends themselves. The base
// class keeps pen, brush, font, position and a stack of mappings, and reports a changed mapping
// through a virtual hook. The painter back end answers that hook by loading the combined transform
// into its QPainter, so shapes go out in logical units, while text and images are placed by hand
// in device pixels. The recorder paints nothing: it appends a copy of the state in force to a list
// for each drawing call.
CDrawSurface::~CDrawSurface() = default;

void CDrawSurface::LineTo(int x, int y)
{
    // The old position is copied first, as m_pos already holds the end point when DrawLineTo runs.
    // By default that hook calls Line, so the recorder logs a LineTo as a LineCall with both ends.
    const QPoint from = m_pos;
    m_pos = QPoint(x, y);
    DrawLineTo(from, m_pos);
}

void CDrawSurface::SaveState()
{
    // The pen position and the preview flag are not part of the state, so a later RestoreState
    // leaves them as they are.
    m_states.append(KState{m_pen, m_brush, m_font, m_mapping, m_mappingStack});
}

void CDrawSurface::RestoreState()
{
    // A restore without a matching save changes nothing.
    if (m_states.isEmpty())
        return;
    const KState state = m_states.takeLast();
    // Pen and brush go through the virtual setters so that a back end passes them on. The pen is
    // set under the old mapping here; if the mapping differs, MappingChanged below lets the
    // painter back end work out its width again.
    SetPen(state.pen);
    SetBrush(state.brush);
    m_font = state.font;
    if (m_mapping != state.mapping || m_mappingStack != state.mappingStack) {
        // Both members are set before the hook runs, since an override reads the new mapping.
        m_mapping = state.mapping;
        m_mappingStack = state.mappingStack;
        MappingChanged();
    }
}

void CDrawSurface::PushMapping(const QTransform& toCurrent)
{
    m_mappingStack.append(m_mapping);
    // QTransform applies the left factor first, so a point passes through toCurrent and then the
    // older mapping. With a scale of 2 in force, pushing a shift of 5 takes x = 1 to 6 and then to
    // 12.
    m_mapping = toCurrent * m_mapping;
    MappingChanged();
}

void CDrawSurface::PopMapping()
{
    // A surplus pop is ignored, and the base mapping stays in force.
    if (m_mappingStack.isEmpty())
        return;
    m_mapping = m_mappingStack.takeLast();
    MappingChanged();
}

namespace {

// The Qt font of a surface font, its height given in device pixels.
QFont QtFont(const KFont& font, double pixels)
{
    QFont qfont(font.family.isEmpty() ? QStringLiteral("Sans Serif") : font.family);
    // Qt accepts only pixel sizes above zero, hence the floor of 1.
    qfont.setPixelSize(std::max(1, int(std::lround(pixels))));
    qfont.setWeight(font.weight >= 600 ? QFont::Bold : QFont::Normal);
    qfont.setItalic(font.italic);
    // A width of half the height counts as unstretched: height 20 and width 10 give 100, width 5
    // gives 50. The clamp holds the result to the range Qt accepts, and a width of 0 keeps the
    // natural proportions.
    if (font.width > 0 && font.height != 0)
        qfont.setStretch(std::clamp(int(std::lround(200.0 * font.width / std::abs(font.height))), 1, 4000));
    return qfont;
}

// Device pixels per logical unit along y of a transform.
double ScaleY(const QTransform& t)
{
    // Measuring the mapped unit vector cancels any shift and gives a length without sign, so a
    // flipped or rotated axis still yields a positive scale.
    return QLineF(t.map(QPointF(0, 0)), t.map(QPointF(0, 1))).length();
}

double ScaleX(const QTransform& t)
{
    return QLineF(t.map(QPointF(0, 0)), t.map(QPointF(1, 0))).length();
}

} // namespace

// ---------------------------------------------------------------------------------------
// CPainterSurface

CPainterSurface::CPainterSurface(QPainter& painter, const QTransform& logicalToDevice)
    : m_painter(painter), m_transform(logicalToDevice)
{
    // The surface's default pen and brush are pushed at once, so the painter agrees with m_pen and
    // m_brush before the first drawing call. Whatever transform, pen and brush the painter had are
    // replaced.
    m_painter.setWorldTransform(m_transform);
    ApplyPen();
    ApplyBrush();
}

// The painter is held by reference and not owned. It must outlive the surface, and it keeps the
// last transform, pen and brush set here.
CPainterSurface::~CPainterSurface() = default;

void CPainterSurface::MappingChanged()
{
    m_painter.setWorldTransform(Effective());
    // Whether a pen counts as thin depends on the scale, so it is worked out again. The brush does
    // not depend on the mapping.
    ApplyPen();
}

QRect CPainterSurface::LogicalToDevice(const QRect& logical) const
{
    const QTransform t = Effective();
    const QPointF a = t.map(QPointF(logical.left(), logical.top()));
    const QPointF b = t.map(QPointF(logical.left() + logical.width(), logical.top() + logical.height()));
    // Minimum and maximum put the corners in order when the mapping flips y. The 1 is taken off
    // because QRect's right and bottom are inclusive: 10 by 5 units at scale 2 become 20 by 10
    // pixels, with the right edge at left + 19.
    return QRect(QPoint(int(std::lround(std::min(a.x(), b.x()))), int(std::lround(std::min(a.y(), b.y())))),
                 QPoint(int(std::lround(std::max(a.x(), b.x()))) - 1, int(std::lround(std::max(a.y(), b.y()))) - 1));
}

void CPainterSurface::SetPen(const KPen& pen)
{
    // Stored first, because ApplyPen reads m_pen.
    CDrawSurface::SetPen(pen);
    ApplyPen();
}

void CPainterSurface::SetBrush(const KBrush& brush)
{
    CDrawSurface::SetBrush(brush);
    ApplyBrush();
}

void CPainterSurface::ApplyPen()
{
    if (m_pen.style == KPen::Null) {
        m_painter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ColorFromRef(m_pen.color));
    switch (m_pen.style) {
    case KPen::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case KPen::Dash: pen.setStyle(Qt::DashLine); break;
    case KPen::Dot: pen.setStyle(Qt::DotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    // A width of one or less is one device pixel, whatever the scale; so is a wider pen that
    // the mapping makes thinner than a pixel (a device draws no line thinner than that).
    const bool thin = m_pen.width <= 1 || m_pen.width * ScaleX(Effective()) < 1.0;
    // A width of 3 at scale 0.25 would be 0.75 pixels and becomes a cosmetic line; at scale 0.5 it
    // is 1.5 pixels and keeps its width of 3 logical units.
    pen.setWidthF(thin ? 0.0 : double(m_pen.width));
    pen.setCosmetic(thin);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    m_painter.setPen(pen);
}

void CPainterSurface::ApplyBrush()
{
    // Solid wins over a hatch if both are set; with neither, the brush ends up hollow.
    if (m_brush.solid) {
        m_painter.setBrush(QBrush(ColorFromRef(m_brush.color)));
        return;
    }
    Qt::BrushStyle style = Qt::NoBrush;
    switch (m_brush.hatch) {
    case KBrush::BDiagonal: style = Qt::BDiagPattern; break;
    case KBrush::DiagCross: style = Qt::DiagCrossPattern; break;
    case KBrush::FDiagonal: style = Qt::FDiagPattern; break;
    case KBrush::Horizontal: style = Qt::HorPattern; break;
    case KBrush::Vertical: style = Qt::VerPattern; break;
    case KBrush::Cross: style = Qt::CrossPattern; break;
    case KBrush::NoHatch: break;
    }
    // Qt draws the patterns in device pixels, as the hatches of a device context are.
    if (style == Qt::NoBrush)
        m_painter.setBrush(Qt::NoBrush);
    else
        m_painter.setBrush(QBrush(ColorFromRef(m_brush.color), style));
}

void CPainterSurface::Line(const QPoint& from, const QPoint& to)
{
    m_painter.drawLine(from, to);
}

void CPainterSurface::Polyline(const QVector<QPoint>& points)
{
    if (!points.isEmpty())
        m_painter.drawPolyline(points.constData(), int(points.size()));
}

void CPainterSurface::Polygon(const QVector<QPoint>& points)
{
    if (!points.isEmpty())
        m_painter.drawPolygon(points.constData(), int(points.size()), Qt::WindingFill);
}

void CPainterSurface::PolygonWithHoles(const QVector<QPoint>& outer, const QVector<QVector<QPoint>>& holes)
{
    if (outer.isEmpty())
        return;
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    area.addPolygon(QPolygonF(QPolygon(outer)));
    area.closeSubpath();
    // The holes are united before they are subtracted, so holes that overlap or run in different
    // directions still cut out their whole combined area.
    QPainterPath cut;
    cut.setFillRule(Qt::WindingFill);
    for (const QVector<QPoint>& hole : holes) {
        // Fewer than three points enclose no area.
        if (hole.size() < 3)
            continue;
        QPainterPath one;
        one.setFillRule(Qt::WindingFill);
        one.addPolygon(QPolygonF(QPolygon(hole)));
        one.closeSubpath();
        cut = cut.united(one);
    }
    m_painter.save();
    // The outer polygon is drawn through a clip that leaves the holes out, so the hole edges get
    // no outline of their own. Intersecting respects a clip already set by the caller, and save
    // and restore keep this one from later calls.
    m_painter.setClipPath(area.subtracted(cut), Qt::IntersectClip);
    m_painter.drawPolygon(outer.constData(), int(outer.size()), Qt::WindingFill);
    m_painter.restore();
}

void CPainterSurface::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = std::abs(right - left) / 2.0, ry = std::abs(top - bottom) / 2.0;
    if (rx <= 0 || ry <= 0)
        return;
    const double rad = 180.0 / M_PI;
    const double a1 = std::atan2(yStart - cy, xStart - cx) * rad;
    const double a2 = std::atan2(yEnd - cy, xEnd - cx) * rad;
    // The loop brings the sweep above 0 and up to 360. A start at 90 degrees and an end at 0 give
    // -90, hence 270; two points on the same ray give 0, hence a full turn.
    double sweep = a2 - a1;
    while (sweep <= 0)
        sweep += 360.0;
    if (xStart == xEnd && yStart == yEnd)
        sweep = 360.0;
    // Qt's angles run the other way round on a y-up rectangle: a logical angle a is -a there.
    const QRectF box(cx - rx, cy - ry, 2 * rx, 2 * ry);
    QPainterPath path;
    // Moving to the start first avoids a connecting line from the path's origin.
    path.arcMoveTo(box, -a1);
    path.arcTo(box, -a1, -sweep);
    m_painter.save();
    // Without this the current brush would fill the area between the arc and its chord.
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPath(path);
    m_painter.restore();
}

void CPainterSurface::Ellipse(int left, int top, int right, int bottom)
{
    // With y pointing up, top may be larger than bottom; normalising turns the negative height
    // round.
    m_painter.drawEllipse(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
}

void CPainterSurface::Text(int x, int y, const QString& text, const KFont& font)
{
    if (text.isEmpty())
        return;
    // Text is drawn upright on the device: the cell's corner goes through the transform,
    // the height is scaled to device pixels.
    const QTransform t = Effective();
    const QPointF at = t.map(QPointF(x, y));
    const double scaleY = ScaleY(t);
    const double pixels = std::abs(font.height) * (scaleY > 0 ? scaleY : 1.0);
    // Text less than a pixel high is left out; TextExtent gives it a width of 0.
    if (pixels < 1.0)
        return;
    const QFont qfont = QtFont(font, pixels);
    m_painter.save();
    // The glyphs would be mirrored under a mapping that flips y, so the transform is dropped.
    // Shifting before rotating makes the text turn about its cell corner.
    m_painter.resetTransform();
    m_painter.translate(at);
    // Qt turns clockwise for positive angles, hence the sign: an escapement of 900 becomes -90 and
    // the text runs upwards.
    m_painter.rotate(-font.escapement / 10.0);
    m_painter.setFont(qfont);
    // drawText expects the baseline, which lies one ascent below the top of the cell.
    m_painter.drawText(QPointF(0, QFontMetricsF(qfont).ascent()), text);
    m_painter.restore();
}

QSize CPainterSurface::DeviceToLogical(const QSize& device) const
{
    const QTransform t = Effective();
    const double sx = ScaleX(t), sy = ScaleY(t);
    // A scale of 0 is replaced by 1 to avoid dividing by zero. Rounding can give 0: one pixel at
    // scale 4 is 0.25 units.
    return QSize(int(std::lround(device.width() / (sx > 0 ? sx : 1.0))),
                 int(std::lround(device.height() / (sy > 0 ? sy : 1.0))));
}

QSize CPainterSurface::TextExtent(const QString& text, const KFont& font) const
{
    // Measured at the pixel size the text is drawn with, then taken back into logical units.
    const QTransform t = Effective();
    const double sx = ScaleX(t), sy = ScaleY(t);
    const double pixels = std::abs(font.height) * (sy > 0 ? sy : 1.0);
    if (text.isEmpty() || pixels < 1.0)
        return QSize(0, std::abs(font.height));
    const QFontMetricsF metrics(QtFont(font, pixels), m_painter.device());
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    // Rounded up so that the box is not smaller than the text: 31 pixels at scale 2 give 16 units.
    return QSize(int(std::ceil(w / (sx > 0 ? sx : 1.0))), int(std::ceil(h / (sy > 0 ? sy : 1.0))));
}

void CPainterSurface::PaintImage(const QImage& image, const QRect& logical)
{
    if (image.isNull())
        return;
    // The rectangle's right and bottom are used as corner coordinates, so one built from the
    // points (0, 0) and (100, 50) covers 100 by 50 units, unlike in LogicalToDevice, which goes by
    // width and height.
    const QRectF target = Effective().mapRect(QRectF(QPointF(logical.left(), logical.top()),
                                                     QPointF(logical.right(), logical.bottom())).normalized());
    if (target.isEmpty())
        return;
    m_painter.save();
    // Drawn in device pixels, so that a flipped y axis does not turn the picture upside down.
    m_painter.resetTransform();
    m_painter.drawImage(target, image);
    m_painter.restore();
}

// ---------------------------------------------------------------------------------------
// CRecordingSurface

CRecordingSurface::KCall CRecordingSurface::NewCall(Kind kind) const
{
    KCall call;
    call.kind = kind;
    // Copies, so later changes of pen, brush or mapping leave the recorded call as it was. The
    // caller fills in the fields of its kind and appends the call.
    call.pen = m_pen;
    call.brush = m_brush;
    call.mapping = m_mapping;
    return call;
}

QVector<CRecordingSurface::KCall> CRecordingSurface::CallsOf(Kind kind) const
{
    QVector<KCall> out;
    for (const KCall& c : m_calls)
        if (c.kind == kind)
            out.append(c);
    return out;
}

void CRecordingSurface::MoveTo(int x, int y)
{
    // The base class must still store the position, as the next LineTo starts from it.
    CDrawSurface::MoveTo(x, y);
    KCall call = NewCall(MoveToCall);
    call.points = {QPoint(x, y)};
    m_calls.append(call);
}

void CRecordingSurface::Line(const QPoint& from, const QPoint& to)
{
    KCall call = NewCall(LineCall);
    call.points = {from, to};
    m_calls.append(call);
}

void CRecordingSurface::Polyline(const QVector<QPoint>& points)
{
    KCall call = NewCall(PolylineCall);
    // Recorded even when empty, whereas the painter back end skips an empty list.
    call.points = points;
    m_calls.append(call);
}

void CRecordingSurface::Polygon(const QVector<QPoint>& points)
{
    KCall call = NewCall(PolygonCall);
    call.points = points;
    m_calls.append(call);
}

void CRecordingSurface::PolygonWithHoles(const QVector<QPoint>& outer, const QVector<QVector<QPoint>>& holes)
{
    KCall call = NewCall(PolygonWithHolesCall);
    call.points = outer;
    // Holes are kept as given, including those with too few points to be cut out when painted.
    call.holes = holes;
    m_calls.append(call);
}

void CRecordingSurface::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    KCall call = NewCall(ArcCall);
    call.points = {QPoint(left, top), QPoint(right, bottom), QPoint(xStart, yStart), QPoint(xEnd, yEnd)};
    m_calls.append(call);
}

void CRecordingSurface::Ellipse(int left, int top, int right, int bottom)
{
    KCall call = NewCall(EllipseCall);
    call.points = {QPoint(left, top), QPoint(right, bottom)};
    m_calls.append(call);
}

void CRecordingSurface::Text(int x, int y, const QString& text, const KFont& font)
{
    KCall call = NewCall(TextCall);
    call.points = {QPoint(x, y)};
    call.text = text;
    call.font = font;
    m_calls.append(call);
}

QSize CRecordingSurface::DeviceToLogical(const QSize& device) const
{
    const double sx = ScaleX(m_mapping), sy = ScaleY(m_mapping);
    // The factor turns pixels into base units and the mapping's scale turns those into current
    // units: 10 pixels with factor 2 under a pushed scale of 4 give 5.
    return QSize(int(std::lround(device.width() * m_dScale / (sx > 0 ? sx : 1.0))),
                 int(std::lround(device.height() * m_dScale / (sy > 0 ? sy : 1.0))));
}

QSize CRecordingSurface::TextExtent(const QString& text, const KFont& font) const
{
    // In 64 bits and held to the integer range: a long text in a tall font stays measurable.
    const qint64 h = std::abs(qint64(font.height));
    // Multiplied before dividing, so the fraction is lost once at the end: 5 characters at height
    // 12 give 360 / 10 = 36.
    const qint64 w = qint64(text.size()) * h * 6 / 10;
    return QSize(int(std::min<qint64>(w, INT_MAX)), int(std::min<qint64>(h, INT_MAX)));
}

void CRecordingSurface::PaintImage(const QImage& image, const QRect& logical)
{
    KCall call = NewCall(ImageCall);
    call.points = {logical.topLeft(), logical.bottomRight()};
    // The pixels are not kept, just their dimensions; a null image is recorded too.
    call.imageSize = image.size();
    m_calls.append(call);
}
