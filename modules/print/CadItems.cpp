// The modules' drawing items, parts and plates.
#include "modules/print/CadItems.h"
#include "modules/print/CharGen.h"
#include "platform/DrawSurface.h"
#include "platform/Numbers.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kprint {

// Builds, turns, measures, snaps, draws and writes as DXF the items of a part and the parts of a
// plate. CPart's building calls scale file units by 10, place each item at the pen and, for lines
// and arcs, carry the pen to the item's end, so they depend on being called in path order with the
// layer set beforehand. Drawing runs from plate to part to item, and a part's offset is added only
// on the way, so items stay in their part's own coordinates. Colours, view switches and the snap
// zone are shared globals read at each call.
bool g_bToolsOnly = true;
COLORREF g_clrMoves = 0;
COLORREF g_clrTorch = 0;
COLORREF g_clrPen = 0;
COLORREF g_clrPlate = 0xFFFFFF;
bool g_bViewPrinting = false;
bool g_bNumberAtThird = false;
XY g_SnapZone;
double g_dBaseUnitsPerPoint = 254.0 / 72.0;
// Constructors raise these and destructors lower them; items cannot be copied, so the two stay in
// balance.
int g_nLines = 0, g_nCircles = 0, g_nArcs = 0, g_nTexts = 0;

namespace {

const double kTwoPi = 2 * M_PI;
const double kDegrees = 57.29577950560105;
const double kTwoDegrees = 0.034906585044444445;
const double kStepsPerRadian = 28.647889752800523;   // whole 2-degree steps

// The angle of a vector in 0 to 2 pi.
double Angle(double x, double y)
{
    // atan2 gives -pi to pi, so the lower half is lifted by a full turn: (0, -1) comes as -pi/2
    // and leaves as 3 pi/2. A zero vector gives 0.
    double a = std::atan2(y, x);
    if (a < 0)
        a += kTwoPi;
    return a;
}

// Turns counter-clockwise about the origin with y up: (1, 0) by pi/2 becomes (0, 1).
XY Turned(const XY& p, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return XY(p.x * c - p.y * s, p.x * s + p.y * c);
}

// A point turned about the origin by its length and polar angle, as the files' producers do.
XY RotatedPolar(const XY& p, double angle)
{
    // Equals Turned except in the last bits, but those can matter: coordinates are truncated
    // later, so 100 stays 100 while 99.9999999 becomes 99.
    const double r = std::hypot(p.x, p.y);
    const double phi = Angle(p.x, p.y);
    return XY(r * std::cos(phi + angle), r * std::sin(phi + angle));
}

QString Number2(double v)
{
    return NumberToText(v, 2);
}

// The 2° steps an arc's extent walks: at most a full turn (180 steps) either way, whatever a
// damaged file gives as the sweep.
int ArcSteps(double sweep)
{
    // The part step left over is dropped and the sign kept: a sweep of 1 radian is 28.6 steps and
    // gives 28, -1 gives -28. NaN is tested apart because clamp would let it through to the int
    // conversion.
    const double steps = sweep * kStepsPerRadian;
    if (std::isnan(steps))
        return 0;
    return int(std::clamp(steps, -180.0, 180.0));
}

int Trunc(double v)
{
    return TruncCoord(v);
}

KPen SolidPen(COLORREF color, int width)
{
    KPen pen;
    pen.color = color;
    pen.width = width;
    return pen;
}

} // namespace

int TruncInt(double value)
{
    // NaN fails both comparisons below, and converting it or an out-of-range double to int is
    // undefined, so all three cases are settled before the cast. 2.9 gives 2, -2.9 gives -2, 3e9
    // gives 2147483647.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

int TruncCoord(double value)
{
    // Four values at this limit add up to 2^30, which still fits an int.
    constexpr double kLimit = double(1 << 28);
    return std::isnan(value) ? 0 : int(std::clamp(value, -kLimit, kLimit));
}

CLineWriter::~CLineWriter() = default;

// The pen and brush are held as copies but the surface by reference, so the surface must outlive
// this object. The current position is not put back.
CKeepPenBrush::CKeepPenBrush(CDrawSurface& dc) : m_dc(dc), m_pen(dc.Pen()), m_brush(dc.Brush()) {}

CKeepPenBrush::~CKeepPenBrush()
{
    m_dc.SetPen(m_pen);
    m_dc.SetBrush(m_brush);
}

// ---------------------------------------------------------------------------------------------
// CCadItem

CCadItem::CCadItem(XY start, XY end, int layer) : m_Start(start), m_End(end), m_nLayer(layer) {}

CCadItem::~CCadItem() = default;

void CCadItem::Reverse()
{
    std::swap(m_Start, m_End);
}

// Start and end are taken as corners unsorted: a line from (50, 0) to (10, 20) gives 50, 0, 10,
// 20, so the left value can exceed the right.
KRect CCadItem::GetExtent() const
{
    return KRect{Trunc(m_Start.x), Trunc(m_Start.y), Trunc(m_End.x), Trunc(m_End.y)};
}

void CCadItem::Rotate(double angle)
{
    m_Start = RotatedPolar(m_Start, angle);
    m_End = RotatedPolar(m_End, angle);
}

// The turn comes first and the shift second. (10, 0) by pi/2 with a shift of (5, 0) lands on (5,
// 10); shifting first would give (0, 15).
void CCadItem::Transform(double angle, double dx, double dy)
{
    m_Start = Turned(m_Start, angle) + XY(dx, dy);
    m_End = Turned(m_End, angle) + XY(dx, dy);
}

// DXF is pairs of lines, a group code and its value. Code 0 opens a new entity, so this must come
// before the entity's other pairs; code 8 is its layer.
void CCadItem::WriteHead(CLineWriter& file, const char* entity) const
{
    file.WriteString(QStringLiteral("0\n%1\n").arg(QLatin1String(entity)));
    file.WriteString(QStringLiteral("8\n%1\n").arg(m_nLayer));
}

void CCadItem::ExportDXF(CLineWriter& file, double dx, double dy) const
{
    // Codes 10 and 20 hold the start, 11 and 21 the end. Lines and texts are cut to whole tenths
    // before scaling back, so 123.7 is written as 12.3; circles and arcs keep the fraction and
    // write 12.37.
    WriteHead(file, "LINE");
    file.WriteString(QStringLiteral("10\n%1\n").arg(Number2(Trunc(m_Start.x + dx) * 0.1)));
    file.WriteString(QStringLiteral("20\n%1\n").arg(Number2(Trunc(m_Start.y + dy) * 0.1)));
    file.WriteString(QStringLiteral("11\n%1\n").arg(Number2(Trunc(m_End.x + dx) * 0.1)));
    file.WriteString(QStringLiteral("21\n%1\n").arg(Number2(Trunc(m_End.y + dy) * 0.1)));
}

// The start wins even when the end is nearer. The tests are strict, so a zone of 0, the initial
// g_SnapZone, catches nothing; the point changes only on success.
bool CCadItem::SnapToEnd(XY& point, XY zone) const
{
    for (const XY& end : {m_Start, m_End}) {
        if (std::fabs(end.x - point.x) < zone.x && std::fabs(end.y - point.y) < zone.y) {
            point = end;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// CCadLine

CCadLine::CCadLine(XY start, XY end, int layer) : CCadItem(start, end, layer)
{
    ++g_nLines;
}

CCadLine::~CCadLine()
{
    --g_nLines;
}

void CCadLine::Draw(CDrawSurface& dc, double dx, double dy) const
{
    // The shift is added before truncating, so items that share a point also meet on the surface.
    const QPoint from(Trunc(m_Start.x + dx), Trunc(m_Start.y + dy));
    const QPoint to(Trunc(m_End.x + dx), Trunc(m_End.y + dy));
    if (g_bToolsOnly && IsMove()) {
        dc.MoveTo(to.x(), to.y());
        return;
    }
    dc.MoveTo(from.x(), from.y());
    dc.LineTo(to.x(), to.y());
    if (IsMove()) {
        // A move shows its ends as dots of 5 x 5 device pixels.
        const KBrush previous = dc.Brush();
        dc.SetBrush(KBrush::Solid(g_clrMoves));
        // Five pixels expressed in the units in force, which keeps the dots' size on screen
        // independent of the zoom.
        const QSize dot = dc.DeviceToLogical(QSize(5, 5));
        const int hx = dot.width() / 2, hy = dot.height() / 2;
        for (const QPoint& p : {from, to})
            dc.Ellipse(p.x() - hx, p.y() - hy, p.x() + hx, p.y() + hy);
        dc.SetBrush(previous);
        dc.MoveTo(to.x(), to.y());
    }
}

double CCadLine::GetLength() const
{
    return std::hypot(m_End.x - m_Start.x, m_End.y - m_Start.y);
}

// ---------------------------------------------------------------------------------------------
// CCadText

namespace {

// The corner opposite the position serves as the text's end, so SnapToEnd can catch it as well.
XY TextEnd(const XY& position, const QSize& extent)
{
    return position + XY(extent.width(), extent.height());
}

} // namespace

// Angle and height are settings of the generator that stay until changed, so they have to be set
// before measuring, as Draw sets them again before drawing.
QSize CCadText::Extent(const QString& text, int height, float angle)
{
    CCharGen& font = GetCharGen();
    font.SetAngle(angle);
    font.SetHeight(height);
    return font.GetTextExtent(text);
}

// The 10 and 0 measured here must match the defaults of m_nHeight and m_fAngle, which this
// constructor leaves in force. Extent is static, so it can run before the base is built.
CCadText::CCadText(XY position, const QString& text, int layer)
    : CCadItem(position, TextEnd(position, Extent(text, 10, 0)), layer), m_sText(text)
{
    ++g_nTexts;
}

// Measures, then delegates to the constructor below, which does the counting; counting here too
// would count the text twice.
CCadText::CCadText(XY position, const QString& text, int height, float angle, int layer)
    : CCadText(position, text, height, angle, Extent(text, height, angle), layer)
{
}

CCadText::CCadText(XY position, const QString& text, int height, float angle, QSize extent, int layer)
    : CCadItem(position, TextEnd(position, extent), layer), m_sText(text), m_nHeight(height), m_fAngle(angle)
{
    ++g_nTexts;
}

CCadText::~CCadText()
{
    --g_nTexts;
}

void CCadText::Draw(CDrawSurface& dc, double dx, double dy) const
{
    CCharGen& font = GetCharGen();
    font.SetAngle(m_fAngle);
    font.SetHeight(m_nHeight);
    font.DrawText(dc, Trunc(m_Start.x + dx), Trunc(m_Start.y + dy), m_sText);
}

void CCadText::Rotate(double angle)
{
    CCadItem::Rotate(angle);
    // The angle is added up without being brought back under a full turn.
    m_fAngle = float(m_fAngle + angle);
}

void CCadText::Transform(double angle, double dx, double dy)
{
    CCadItem::Transform(angle, dx, dy);
    m_fAngle = float(m_fAngle + angle);
}

// Code 40 is the text height, 50 the rotation in degrees and 1 the string itself.
void CCadText::ExportDXF(CLineWriter& file, double dx, double dy) const
{
    WriteHead(file, "TEXT");
    file.WriteString(QStringLiteral("10\n%1\n").arg(Number2(Trunc(m_Start.x + dx) * 0.1)));
    file.WriteString(QStringLiteral("20\n%1\n").arg(Number2(Trunc(m_Start.y + dy) * 0.1)));
    file.WriteString(QStringLiteral("40\n%1\n").arg(Number2(m_nHeight * 0.1)));
    file.WriteString(QStringLiteral("50\n%1\n").arg(Number2(m_fAngle * kDegrees)));
    file.WriteString(QStringLiteral("1\n%1\n").arg(m_sText));
}

// ---------------------------------------------------------------------------------------------
// CCadCircle

CCadCircle::CCadCircle(XY centre, double radius, int layer) : CCadItem(centre, centre, layer), m_dRadius(radius)
{
    // Start and end both hold the centre, so the inherited Rotate and Transform move the circle
    // without an override, and snapping catches its centre.
    ++g_nCircles;
}

CCadCircle::~CCadCircle()
{
    --g_nCircles;
}

void CCadCircle::Draw(CDrawSurface& dc, double dx, double dy) const
{
    const int cx = Trunc(m_Start.x + dx), cy = Trunc(m_Start.y + dy), r = Trunc(m_dRadius);
    // Equal start and end points: the whole circle.
    dc.Arc(cx - r, cy + r, cx + r, cy - r, cx + r, cy, cx + r, cy);
}

double CCadCircle::GetLength() const
{
    return kTwoPi * m_dRadius;
}

KRect CCadCircle::GetExtent() const
{
    return KRect{Trunc(m_Start.x - m_dRadius), Trunc(m_Start.y - m_dRadius), Trunc(m_Start.x + m_dRadius),
                 Trunc(m_Start.y + m_dRadius)};
}

void CCadCircle::ExportDXF(CLineWriter& file, double dx, double dy) const
{
    WriteHead(file, "CIRCLE");
    file.WriteString(QStringLiteral("10\n%1\n").arg(Number2((m_Start.x + dx) * 0.1)));
    file.WriteString(QStringLiteral("20\n%1\n").arg(Number2((m_Start.y + dy) * 0.1)));
    file.WriteString(QStringLiteral("40\n%1\n").arg(Number2(m_dRadius * 0.1)));
}

// ---------------------------------------------------------------------------------------------
// CCadArc

CCadArc::CCadArc(XY centre, double radius, XY start, XY end, int layer, double sweep)
    : CCadItem(start, end, layer), m_Centre(centre), m_dRadius(radius), m_dSweep(sweep)
{
    ++g_nArcs;
}

CCadArc::~CCadArc()
{
    --g_nArcs;
}

// Swapping the ends alone would describe the rest of the circle, so the sweep changes sign too: 0
// to 90 degrees by +90 becomes 90 to 0 by -90. GetLength changes sign with it.
void CCadArc::Reverse()
{
    CCadItem::Reverse();
    m_dSweep = -m_dSweep;
}

void CCadArc::Draw(CDrawSurface& dc, double dx, double dy) const
{
    // From the start about the centre by the signed sweep; the surface runs counter-clockwise,
    // so a clockwise arc is drawn from its end.
    const int cx = Trunc(m_Centre.x + dx), cy = Trunc(m_Centre.y + dy), r = Trunc(m_dRadius);
    const QPoint start(Trunc(m_Start.x + dx), Trunc(m_Start.y + dy));
    const QPoint end(Trunc(m_End.x + dx), Trunc(m_End.y + dy));
    dc.MoveTo(start.x(), start.y());
    // Equal points make the surface draw a whole circle. A radius of 10 with a sweep of 0.05 moves
    // only half a unit, so both ends can truncate to one point; such an arc becomes a dot-sized
    // line, while a sweep of a full turn passes on to Arc.
    if (start == end && std::fabs(m_dSweep) < kTwoPi - 1e-9) {
        dc.LineTo(end.x(), end.y());   // too small to be told from a full circle
        return;
    }
    const QPoint from = m_dSweep >= 0 ? start : end;
    const QPoint to = m_dSweep >= 0 ? end : start;
    dc.Arc(cx - r, cy + r, cx + r, cy - r, from.x(), from.y(), to.x(), to.y());
    // A clockwise arc was drawn towards its start, so the position is set to the arc's real end
    // for either direction.
    dc.MoveTo(end.x(), end.y());
}

KRect CCadArc::GetExtent() const
{
    // The points of the arc at every whole 2-degree step, and its two end points.
    double minX = std::min(m_Start.x, m_End.x), maxX = std::max(m_Start.x, m_End.x);
    double minY = std::min(m_Start.y, m_End.y), maxY = std::max(m_Start.y, m_End.y);
    // The steps start after the start point and stop short of the end by up to one step, which is
    // why the box begins with both ends. An extreme lies at most 1 degree from a tested point, so
    // a radius of 1000 is short by 0.15 at most.
    const int n = ArcSteps(m_dSweep);
    const double step = n < 0 ? -kTwoDegrees : kTwoDegrees;
    XY v = m_Start - m_Centre;
    for (int i = 0; i < std::abs(n); ++i) {
        v = Turned(v, step);
        const XY p = m_Centre + v;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The larger y goes second and the smaller last.
    return KRect{Trunc(minX), Trunc(maxY), Trunc(maxX), Trunc(minY)};
}

void CCadArc::Rotate(double angle)
{
    CCadItem::Rotate(angle);
    // Radius and sweep do not change in a turn, but the centre must follow the ends by the same
    // calculation.
    m_Centre = RotatedPolar(m_Centre, angle);
}

void CCadArc::Transform(double angle, double dx, double dy)
{
    CCadItem::Transform(angle, dx, dy);
    m_Centre = Turned(m_Centre, angle) + XY(dx, dy);
}

void CCadArc::ExportDXF(CLineWriter& file, double dx, double dy) const
{
    WriteHead(file, "ARC");
    file.WriteString(QStringLiteral("10\n%1\n").arg(Number2((m_Centre.x + dx) * 0.1)));
    file.WriteString(QStringLiteral("20\n%1\n").arg(Number2((m_Centre.y + dy) * 0.1)));
    file.WriteString(QStringLiteral("40\n%1\n").arg(Number2(m_dRadius * 0.1)));
    // A DXF arc runs counter-clockwise from code 50 to code 51, so a negative sweep has its angles
    // swapped: a start at 90 degrees with a sweep of -90 is written as 0 to 90. The angles may
    // leave 0 to 360: 350 with a sweep of 20 ends at 370.
    double a0 = Angle(m_Start.x - m_Centre.x, m_Start.y - m_Centre.y);
    double a1 = a0 + m_dSweep;
    if (m_dSweep < 0)
        std::swap(a0, a1);
    file.WriteString(QStringLiteral("50\n%1\n").arg(Number2(a0 * kDegrees)));
    file.WriteString(QStringLiteral("51\n%1\n").arg(Number2(a1 * kDegrees)));
}

// ---------------------------------------------------------------------------------------------
// CCadThing

CCadThing::CCadThing(bool hideNumbers) : m_bHideNumbers(hideNumbers) {}

CCadThing::~CCadThing() = default;

XY CCadThing::GetSize() const
{
    const double height = m_dMaxY - m_dMinY;
    // The side reaching further from the origin sets the sign: x from 0 to 80 gives 80, from -50
    // to 0 gives -50. With equal reach, -40 to 40, the result is -80.
    const double width = std::fabs(m_dMinX) < std::fabs(m_dMaxX) ? m_dMaxX - m_dMinX : m_dMinX - m_dMaxX;
    return XY(width, height);
}

// ---------------------------------------------------------------------------------------------
// CPart

CPart::CPart() : CCadThing(false) {}

CPart::~CPart() = default;

// Only the pen moves: no item is added and the box does not grow.
void CPart::MoveTo(double x, double y)
{
    m_Pen = XY(10 * x, 10 * y);
}

void CPart::LineRel(double dx, double dy)
{
    const XY to = m_Pen + XY(10 * dx, 10 * dy);
    m_Items.push_back(std::make_unique<CCadLine>(m_Pen, to, m_nLayer));
    m_Pen = to;
    ExtendBox(to.x, to.y);
}

void CPart::ArcRel(double cx, double cy, double sweep)
{
    // (cx, cy) leads from the pen to the centre. With the pen at (0, 0), cx 5, cy 0 and a sweep of
    // pi, v is (-50, 0), the centre (50, 0), r 50, phi pi and the end (100, 0).
    XY v(-10 * cx, -10 * cy);   // from the centre to the pen
    const XY centre = m_Pen - v;
    const double r = std::hypot(v.x, v.y);
    const double phi = Angle(v.x, v.y);
    const XY end = centre + XY(r * std::cos(phi + sweep), r * std::sin(phi + sweep));
    // An arc under 2 degrees or with a radius under one file unit becomes a straight line to the
    // same end, so the next item still joins on.
    if (std::fabs(sweep) >= kTwoDegrees && r >= 10) {
        m_Items.push_back(std::make_unique<CCadArc>(centre, r, m_Pen, end, m_nLayer, sweep));
        int n = ArcSteps(sweep);
        // The walk for the box is counter-clockwise only, so a clockwise arc is walked from its
        // end over the same curve.
        if (n < 0) {
            v = end - centre;
            n = -n;
        }
        for (int i = 0; i < n; ++i) {
            v = Turned(v, kTwoDegrees);
            ExtendBox(centre.x + v.x, centre.y + v.y);
        }
    } else {
        m_Items.push_back(std::make_unique<CCadLine>(m_Pen, end, m_nLayer));
        ExtendBox(end.x, end.y);
    }
    m_Pen = end;
}

// The pen is the centre and stays there, so the next item starts from the centre, not from the
// rim.
void CPart::AddCircle(double radius)
{
    m_Items.push_back(std::make_unique<CCadCircle>(m_Pen, 10 * radius, m_nLayer));
    ExtendBox(m_Pen.x + 10 * radius, m_Pen.y + 10 * radius);
}

void CPart::AddText(const QString& text)
{
    m_Items.push_back(std::make_unique<CCadText>(m_Pen, text, m_nLayer));
}

void CPart::AddText(const QString& text, int height, float angle)
{
    m_Items.push_back(std::make_unique<CCadText>(m_Pen, text, height, angle, m_nLayer));
}

void CPart::AddText(const QString& text, int height, float angle, QSize extent)
{
    m_Items.push_back(std::make_unique<CCadText>(m_Pen, text, height, angle, extent, m_nLayer));
}

// The four sides start at 0, so until Rotate resets them the box includes the part's origin.
void CPart::ExtendBox(double x, double y)
{
    m_dMaxX = std::max(m_dMaxX, x);
    m_dMinX = std::min(m_dMinX, x);
    m_dMaxY = std::max(m_dMaxY, y);
    m_dMinY = std::min(m_dMinY, y);
}

// The box in plate coordinates. With y up, top holds the lower y and bottom the higher.
KRect CPart::GetRect() const
{
    return KRect{Trunc(m_dMinX + m_Offset.x), Trunc(m_dMinY + m_Offset.y), Trunc(m_dMaxX + m_Offset.x),
                 Trunc(m_dMaxY + m_Offset.y)};
}

// Takes the point in the part's own coordinates. A first item that is not a move keeps its start,
// since changing it would change the cut.
void CPart::SetFirstMoveStart(double x, double y)
{
    if (!m_Items.empty() && m_Items.front()->IsMove())
        m_Items.front()->m_Start = XY(x, y);
}

// Without the offset; a part with no items gives its origin.
XY CPart::GetEndPoint() const
{
    return m_Items.empty() ? XY() : m_Items.back()->m_End;
}

void CPart::Rotate(double angle)
{
    // Leaving early keeps an empty part's box from staying at the inverted values below. Those let
    // the first item's end set all four sides, as long as coordinates lie within ±99999. The pen
    // is not turned, so items added afterwards start from the old point.
    if (m_Items.empty())
        return;
    m_dMinX = m_dMinY = 99999;
    m_dMaxX = m_dMaxY = -99999;
    for (const auto& item : m_Items) {
        item->Rotate(angle);
        ExtendBox(item->m_End.x, item->m_End.y);
    }
}

// A kind other than 0, 1 or 2 counts the texts.
int CPart::CountOf(int kind) const
{
    int n = 0;
    for (const auto& item : m_Items) {
        const bool match = kind == 0   ? dynamic_cast<const CCadLine*>(item.get()) != nullptr
                           : kind == 1 ? dynamic_cast<const CCadCircle*>(item.get()) != nullptr
                           : kind == 2 ? dynamic_cast<const CCadArc*>(item.get()) != nullptr
                                       : dynamic_cast<const CCadText*>(item.get()) != nullptr;
        n += match ? 1 : 0;
    }
    return n;
}

void CPart::GetInfo(QString& out) const
{
    // Tenths become whole millimetres by integer division: a width of 1259.7 shows as 125, one of
    // -505 as -50.
    const XY size = GetSize();
    out = QStringLiteral("Size:       \t%1 x %2 mm  \nNo. lines:  \t%3\t\t\t\nNo. circles:\t%4\t\t\t\n"
                         "No. arcs:   \t%5\t\t\t\nNo. texts:  \t%6\t\t\t\n")
              .arg(Trunc(size.x) / 10)
              .arg(Trunc(size.y) / 10)
              .arg(CountOf(0))
              .arg(CountOf(1))
              .arg(CountOf(2))
              .arg(CountOf(3));
}

void CPart::Draw(CDrawSurface& dc)
{
    CKeepPenBrush keep(dc);
    const KPen torch = SolidPen(g_clrTorch, m_nPenWidth), pen = SolidPen(g_clrPen, m_nPenWidth),
               moves = SolidPen(g_clrMoves, m_nPenWidth);
    dc.SetBrush(KBrush::Solid(0xFFFFFF));
    // Move items are passed on as well; g_bToolsOnly is looked at by CCadLine::Draw alone, so
    // circles, arcs and texts on those layers are drawn whatever it says.
    for (const auto& item : m_Items) {
        dc.SetPen(item->m_nLayer == 1 ? torch : item->m_nLayer == 2 ? pen : moves);
        item->Draw(dc, m_Offset.x, m_Offset.y);
    }
}

void CPart::DrawNumber(CDrawSurface& dc, int number) const
{
    if (g_bViewPrinting)
        return;
    CKeepPenBrush keep(dc);
    // 12 points on the surface's base units, taken into the units in force.
    const QTransform& m = dc.Mapping();
    // The distance between two mapped points leaves out any shift and turn, giving base units per
    // unit in force. At 254 / 72 per point, 12 points are 42.3 base units: a scale of 1 gives
    // height 42, a scale of 0.5 gives 85. A zero scale counts as 1 to avoid dividing by it.
    const double scale = QLineF(m.map(QPointF(0, 0)), m.map(QPointF(0, 1))).length();
    KFont font;
    font.family = QStringLiteral("Courier New");
    font.height = std::max(1, int(std::lround(12 * g_dBaseUnitsPerPoint / (scale > 0 ? scale : 1.0))));
    const QString text = QString::number(number);
    const QSize extent = dc.TextExtent(text, font);
    const KRect r = GetRect();
    dc.SetPen(SolidPen(g_clrMoves, 1));
    if (g_bNumberAtThird) {
        // The viewer's place: the number's middle one third into the part from its lower left
        // corner.
        dc.Text(r.left + (r.right - r.left) / 3 - extent.width() / 2, r.top + (r.bottom - r.top) / 3 + extent.height() / 2,
                text, font);
        return;
    }
    // For a box of 300 x 200 at the origin and a text of 40 x 30 this gives (130, 115): half the
    // text's width left of the middle and half its height above it.
    dc.Text(r.left + (r.right - extent.width() - r.left) / 2, r.top + (extent.height() + r.bottom - r.top) / 2, text, font);
}

bool CPart::Snap(XY& point) const
{
    for (const auto& item : m_Items) {
        // A fresh copy for each item, in the part's coordinates; the first item that catches the
        // point wins, and the result is shifted back.
        XY local = point - m_Offset;
        if (item->SnapToEnd(local, g_SnapZone)) {
            point = local + m_Offset;
            return true;
        }
    }
    return false;
}

// Offset, layer and library index stay as they were, so a part filled again needs them set anew.
void CPart::Clear()
{
    m_Items.clear();
    m_Pen = XY();
    m_dMinX = m_dMinY = m_dMaxX = m_dMaxY = 0;
}

KRect CPart::GetItemRect(int i) const
{
    if (i < 0 || i >= int(m_Items.size()))
        return KRect{};
    return m_Items[size_t(i)]->GetExtent();
}

// The part's own offset is not added here; the caller passes it in, as CPlate does.
void CPart::ExportDXF(CLineWriter& file, double dx, double dy) const
{
    for (const auto& item : m_Items)
        if (item->m_nLayer == 1)
            item->ExportDXF(file, dx, dy);
}

// ---------------------------------------------------------------------------------------------
// CPlate

CPlate::CPlate(bool hideNumbers) : CCadThing(hideNumbers) {}

CPlate::~CPlate() = default;

void CPlate::GetInfo(QString& out) const
{
    out = QStringLiteral("Plate info. not yet implemented !");
}

void CPlate::DrawBackground(CDrawSurface& dc) const
{
    CKeepPenBrush keep(dc);
    dc.SetPen(SolidPen(0, m_nPenWidth));
    dc.SetBrush(KBrush::Solid(g_bViewPrinting ? 0xFFFFFF : g_clrPlate));
    // The plate runs from the origin to the box's maximum; the minimum is not used.
    const int w = Trunc(m_dMaxX), h = Trunc(m_dMaxY);
    dc.Polygon({QPoint(0, 0), QPoint(w, 0), QPoint(w, h), QPoint(0, h)});
}

void CPlate::Draw(CDrawSurface& dc)
{
    XY at;
    for (const auto& part : m_Parts) {
        const XY offset = part->GetOffset();
        // The move into a part starts where the previous part ended, the first from the plate's
        // origin. With that end at (500, 0) and an offset of (300, 100) the local start is (200,
        // -100). It must be set before the part is drawn, and it is stored in the part.
        part->SetFirstMoveStart(at.x - offset.x, at.y - offset.y);
        part->SetPenWidth(m_nPenWidth);
        part->Draw(dc);
        if (!m_bHideNumbers)
            part->DrawNumber(dc, part->m_nLibraryIndex);
        at = offset + part->GetEndPoint();
    }
}

bool CPlate::Snap(XY& point) const
{
    for (const auto& part : m_Parts)
        if (part->Snap(point))
            return true;
    return false;
}

KRect CPlate::GetItemRect(int i) const
{
    // The check is against the parts held, since GetCount reports the header's number, which can
    // be higher; an index without a part gives an empty rectangle.
    if (i < 0 || i >= int(m_Parts.size()))
        return KRect{};
    const CPart& part = *m_Parts[size_t(i)];
    const XY size = part.GetSize();
    const int x0 = Trunc(part.GetOffset().x), y0 = Trunc(part.GetOffset().y);
    // A negative width puts the right edge left of the offset: x0 of 500 and a width of -50 give
    // 500 and 450.
    return KRect{x0, y0, x0 + Trunc(size.x), y0 + Trunc(size.y)};
}

// The shift passed in is ignored; each part goes out at its own offset.
void CPlate::ExportDXF(CLineWriter& file, double, double) const
{
    for (const auto& part : m_Parts)
        part->ExportDXF(file, part->GetOffset().x, part->GetOffset().y);
}

// The plate owns the part. The pointer stays good while further parts are added, because the
// vector moves only the owning pointers, and ends with Clear or the plate. m_nPlacements is not
// raised.
CPart* CPlate::NewPart()
{
    m_Parts.push_back(std::make_unique<CPart>());
    return m_Parts.back().get();
}

} // namespace kprint
