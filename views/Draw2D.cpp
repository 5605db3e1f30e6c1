// The 2D drawing engine: the drawing run, the layout of the two views, colours, pens and the
// drawing words. Dimensions and point numbers are in Draw2DDimensions.cpp, the DXF import in
// Draw2DImport.cpp.
#include "views/Draw2D.h"
#include "host/CatalogView.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "views/ViewFiles.h"
#include "views/ViewMath.h"
#include <QFile>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

// A word's position here is its command code. The constructor registers both with the script
// engine, the engine hands each drawing word to OnScriptCommand(), and Execute() switches on the
// code. The order therefore has to follow the CMD_ constants: a word moved here alone would run
// another word's code.
const char* const CDraw2D::c_Words[CDraw2D::CMD_COUNT] = {
    "size", "view", "image", "import", "colors", "pset", "goto", "back", "width", "color", "backcolor", "text",
    "print", "join", "box", "pline", "rline", "circle", "arc", "cintersect", "pget", "intersect", "measure"};

namespace {

// Reached through GetColor(), after the script's number has gone through m_colorMap. Entry 7 is
// the one that stays white in monochrome.
const COLORREF kPalette[16] = {0x000000, 0xFF0000, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF,
                               0x7F7F7F, 0xF07F7F, 0x7FF07F, 0xF07FF0, 0x7F7FF0, 0xF0F07F, 0x7FF0F0, 0xF0F0F0};

// Scripts give angles in degrees, the maths functions take radians.
constexpr double kRad = M_PI / 180.0;

// Each component is cut towards zero, not rounded: 100 units at 45 degrees move by (70, 70), at
// 225 degrees by (-70, -70). The clamp is applied to the sum, so a far point stops at the integer
// range instead of overflowing.
QPoint Offset(const QPoint& p, double length, double angleRad)
{
    return QPoint(ClampInt(p.x() + std::trunc(length * std::cos(angleRad))),
                  ClampInt(p.y() + std::trunc(length * std::sin(angleRad))));
}

} // namespace

CDraw2D::CDraw2D()
{
    for (int code = 0; code < CMD_COUNT; ++code)
        m_engine.AddCommand(code, QLatin1String(c_Words[code]));
    // The same source number that Draw() writes into the script errors it passes on.
    m_engine.m_nSourceID = 152;
    for (int i = 0; i < 16; ++i)
        m_colorMap[i] = i;
}

CDraw2D::~CDraw2D() = default;

// ---------------------------------------------------------------------------------------------
// Colours

void CDraw2D::SetColors(COLORREF fore, COLORREF haircross, COLORREF dimLo, COLORREF dimHi)
{
    m_crFore = fore;
    m_crHaircross = haircross;
    m_crDimLo = dimLo;
    m_crDimHi = dimHi;
    m_bMonochrome = false;
    // This order is a contract with SetMonochrome(), which reads the colours back from m_saved by
    // position.
    const COLORREF all[6] = {m_crFore, m_crBack, m_crBaseBack, m_crDimHi, m_crDimLo, m_crHaircross};
    std::copy(std::begin(all), std::end(all), m_saved);
}

// Switching on stores the six colours and sets black on white; switching off puts the stored ones
// back. Palette colours are not touched here, GetColor() reduces them for as long as the flag is
// set.
void CDraw2D::SetMonochrome(bool on)
{
    if (on) {
        const COLORREF all[6] = {m_crFore, m_crBack, m_crBaseBack, m_crDimHi, m_crDimLo, m_crHaircross};
        std::copy(std::begin(all), std::end(all), m_saved);
        m_crFore = 0;
        m_crBack = m_crBaseBack = 0xFFFFFF;
        m_crHaircross = m_crDimHi = m_crDimLo = 0;
        m_bMonochrome = true;
        return;
    }
    m_crFore = m_saved[0];
    m_crBack = m_saved[1];
    m_crBaseBack = m_saved[2];
    m_crDimHi = m_saved[3];
    m_crDimLo = m_saved[4];
    m_crHaircross = m_saved[5];
    m_bMonochrome = false;
}

// Both have to change: m_crBack is what a script's backcolor word may replace during a run, and
// m_crBaseBack is what ResetDrawing() returns to before the next one.
void CDraw2D::SetBackColor(unsigned int color)
{
    m_crBack = m_crBaseBack = color;
}

// Codes -5 to -1 name the colours set from outside, 0 to 15 go through the script's own map into
// the palette, and anything else gives white. If the map holds 5 at position 3, code 3 yields
// palette entry 5.
COLORREF CDraw2D::GetColor(int code) const
{
    switch (code) {
    case -5: return m_crHaircross;
    case -4: return m_crBack;
    case -3: return m_crFore;
    case -2: return m_crDimHi;
    case -1: return m_crDimLo;
    default: break;
    }
    if (code < 0 || code > 15)
        return 0xFFFFFF;
    // The entry is checked again because the map is filled by the script's colors word.
    const int entry = m_colorMap[code];
    if (entry < 0 || entry > 15)
        return 0xFFFFFF;
    if (m_bMonochrome)
        return entry == 7 ? 0xFFFFFF : 0;
    return kPalette[entry];
}

// ---------------------------------------------------------------------------------------------
// Pens and fonts

int CDraw2D::DeviceToLogicalX(int pixels) const
{
    // The result depends on the mapping in force. Widths worked out before a layout no longer fit
    // after it, which is why the size word makes font and pen anew. Without a surface the pixels
    // are returned unchanged.
    return m_pDC ? m_pDC->DeviceToLogical(QSize(pixels, pixels)).width() : pixels;
}

int CDraw2D::DeviceToLogicalY(int pixels) const
{
    return m_pDC ? m_pDC->DeviceToLogical(QSize(pixels, pixels)).height() : pixels;
}

// The type picks the line style and unknown types draw solid. Width and colour come from the
// caller, so the drawing words can build a pen for one line without changing the current one.
KPen CDraw2D::MakePen(int type, int width, int code) const
{
    KPen pen;
    pen.color = GetColor(code);
    switch (type) {
    case 0: pen.style = KPen::Null; break;
    case 2: pen.style = KPen::Dash; break;
    case 3: pen.style = KPen::Dot; break;
    case 4: pen.style = KPen::DashDot; break;
    default: pen.style = KPen::Solid; break;
    }
    // Broken lines are one unit wide; solid ones as many points as the width says.
    pen.width = pen.style == KPen::Solid || pen.style == KPen::Null
                    ? DeviceToLogicalX(ClampInt(double(width) * m_nPixPerPt))
                    : 1;
    return pen;
}

// The current pen is a solid one. Words with their own line type set another for one figure and
// then put m_pen back.
void CDraw2D::NewCurrentPen()
{
    m_pen = MakePen(1, m_nWidth, m_nColor);
    m_bHavePen = true;
    if (m_pDC)
        m_pDC->SetPen(m_pen);
}

// Leaves m_nWidth and m_nColor alone, so the next width or color word replaces this pen with one
// built from those.
void CDraw2D::SelectPen(const KPen& pen)
{
    m_pen = pen;
    m_bHavePen = true;
    if (m_pDC)
        m_pDC->SetPen(m_pen);
}

void CDraw2D::MakeBaseFont()
{
    m_font = KFont();
    m_font.family = QStringLiteral("Arial");
    m_font.weight = 700;
    // Eight points, turned into logical units of the present mapping; it has to be called again
    // once that mapping changes.
    m_font.height = DeviceToLogicalY(ClampInt(m_nPixPerPt * m_dTextScale * 8));
    if (m_pDC)
        m_pDC->SetFont(m_font);
}

// Scales like the base font but takes the script's size, and returns the font without selecting
// it.
KFont CDraw2D::TextFont(int size) const
{
    KFont font;
    font.family = QStringLiteral("Arial");
    font.weight = 700;
    font.height = DeviceToLogicalY(ClampInt(double(size) * m_nPixPerPt * m_dTextScale));
    return font;
}

// ---------------------------------------------------------------------------------------------
// The drawing

void CDraw2D::ResetDrawing()
{
    // Code -3 is the foreground colour, so a drawing that names no colour follows the settings.
    m_nColor = -3;
    m_nWidth = 1;
    m_nStyle = 1;
    // Takes back what a backcolor word of the previous run has set.
    m_crBack = m_crBaseBack;
    for (int i = 0; i < 16; ++i)
        m_colorMap[i] = i;
    for (int v = 0; v < 2; ++v) {
        // To Layout() a width of 0 means that this view is not in use.
        m_viewSize[v] = QSize(0, 0);
        m_viewOrigin[v] = QPoint();
        m_points[v].clear();
    }
    m_ptPen = QPoint();
    m_nView = 0;
    // The same value Layout() starts from; it holds until the first size word.
    m_nScale = 10;
    m_hotSpots.clear();
    m_image = QImage();
    m_bHavePen = false;
    m_mapping = QTransform();
}

// The target's own units for a while: the layout's mapping is taken off the surface and put
// back afterwards.
class CDraw2D::CDeviceUnits {
public:
    // Both ends look at m_bMapped, so the layout must not be applied or dropped while such an
    // object lives, or pops and pushes would no longer pair up.
    explicit CDeviceUnits(CDraw2D& draw) : m_draw(draw)
    {
        if (m_draw.m_bMapped)
            m_draw.m_pDC->PopMapping();
    }
    ~CDeviceUnits()
    {
        // Pushes the stored mapping, the same one the constructor took off.
        if (m_draw.m_bMapped)
            m_draw.m_pDC->PushMapping(m_draw.m_mapping);
    }

private:
    CDraw2D& m_draw;
};

// Keeps at most one layout mapping on the surface: a second size word replaces the first one's
// mapping instead of being multiplied onto it. Needs m_pDC to be set.
void CDraw2D::ApplyMapping(const QTransform& mapping)
{
    if (m_bMapped)
        m_pDC->PopMapping();
    m_mapping = mapping;
    m_pDC->PushMapping(m_mapping);
    m_bMapped = true;
}

void CDraw2D::FillTarget()
{
    // m_rcDraw is in the target's own units, so the layout's mapping has to be off while it is
    // filled.
    const CDeviceUnits device(*this);
    const KPen pen = m_pDC->Pen();
    const KBrush brush = m_pDC->Brush();
    m_pDC->SetPen(KPen{KPen::Null, 1, 0});
    m_pDC->SetBrush(KBrush::Solid(m_crBack));
    const QRect& r = m_rcDraw;
    // The corners use left + width and top + height because QRect::right() and bottom() are one
    // less and would leave a strip unpainted.
    m_pDC->Polygon({r.topLeft(), QPoint(r.left() + r.width(), r.top()), QPoint(r.left() + r.width(), r.top() + r.height()),
                    QPoint(r.left(), r.top() + r.height())});
    m_pDC->SetBrush(brush);
    m_pDC->SetPen(pen);
}

// One run: save the surface, reset the run's state, fill the background, then let the engine
// execute the script, whose drawing words come back through OnScriptCommand(). m_pDC is set for
// the length of the run and cleared after it, also after a script error, which is passed on to the
// caller. An empty target returns true without running the script.
bool CDraw2D::Draw(CDrawSurface& dc, const QRect& target, const QString& script, const QString& symbols,
                   const QString& values)
{
    // A collapsed frame or dock has no room: the margins would divide by its size.
    const QRect rect = target.normalized();
    if (rect.width() <= 0 || rect.height() <= 0)
        return true;
    m_pDC = &dc;
    m_rcDraw = rect;
    m_nPrintLine = rect.top();
    m_nPixPerPt = 1;
    m_nDpiX = m_nDpiY = 72;
    // A painter's device tells its resolution; other surfaces keep 72 dpi and one pixel per point.
    if (auto* painter = dynamic_cast<CPainterSurface*>(&dc)) {
        if (const QPaintDevice* device = painter->Painter()->device()) {
            m_nDpiX = device->logicalDpiX();
            m_nDpiY = device->logicalDpiY();
            // Whole-number division: 96 dpi gives 1, 300 dpi gives 4. Below 72 dpi it would give 0
            // and wipe out all widths and font sizes, hence the lower bound.
            m_nPixPerPt = std::max(1, m_nDpiY / 72);
        }
    }
    dc.SaveState();
    m_nBaseDepth = dc.MappingDepth();
    // No layout is on this surface yet. This has to be cleared before FillTarget(), which would
    // otherwise pop a mapping that was never pushed.
    m_bMapped = false;
    ResetDrawing();
    MakeBaseFont();
    FillTarget();

    try {
        m_engine.Reset();
        m_engine.Load(script);
        m_engine.SetVars(symbols, values);
        m_engine.SetCallback(&CDraw2D::OnScriptCommand, this);
        m_engine.RunMacro(QString(), true);
        // Drawn last, so the numbers lie on top of the figure, while the points and the mapping of
        // the run are still there.
        if (m_bShowPoints)
            DrawPointNumbers();
    } catch (CScriptError& e) {
        e.m_nSource = 152;
        // A negative line means that the thrower did not know it, as in the two intersection
        // words; the engine still stands on the failing line and can tell. The error is caught by
        // reference, so the bare throw passes these additions on.
        if (e.m_nLine < 0)
            e.m_nLine = m_engine.GetLineNumber();
        dc.RestoreState();
        m_bMapped = false;
        m_pDC = nullptr;
        throw;
    }
    dc.RestoreState();
    m_bMapped = false;
    m_pDC = nullptr;
    return true;
}

void CDraw2D::Draw(QPainter* dc, const QRect& rect, const QString& script, const QString& symbols,
                   const QString& values)
{
    if (!dc)
        return;
    dc->save();
    try {
        // The surface lives inside the try block, so it is gone before the painter is restored, on
        // either way out.
        CPainterSurface surface(*dc, dc->worldTransform());
        Draw(surface, rect, script, symbols, values);
    } catch (...) {
        // The painter belongs to the caller: its save() needs a matching restore() even when the
        // script fails.
        dc->restore();
        throw;
    }
    dc->restore();
}

// Plain function for the engine's callback; self is the pointer Draw() registered. Returns 0 when
// Execute() does not know the word or there is no target.
int CDraw2D::OnScriptCommand(void* self, CScriptEngine* engine)
{
    return static_cast<CDraw2D*>(self)->Execute(*engine) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Layout: the drawing units of the two views into the target

int CDraw2D::Layout(CDrawSurface& dc)
{
    // Logical units per drawing unit. The return value becomes m_nScale, by which the drawing
    // words multiply their lengths.
    int s = 10;
    const int w1 = m_viewSize[0].width(), w2 = m_viewSize[1].width();
    const bool both = w1 != 0 && w2 != 0;
    // The first round tries 10 units; the second runs if that was too large, with the reduced
    // value.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The views stand side by side, so the higher one decides the height while the widths add
        // up. The sum is made in 64 bits so two large sizes cannot overflow.
        const qint64 h = std::max(m_viewSize[0].height(), m_viewSize[1].height());
        const qint64 w = both ? qint64(w1) + w2 : (w1 != 0 ? w1 : w2);
        if (w == 0 && h == 0)
            return s;
        const double sW = double(s) * double(w), sH = double(s) * double(h);
        const double devW = m_rcDraw.width(), devH = m_rcDraw.height();
        // 40 points of margin, in logical units.
        const double mX = std::trunc(m_nPixPerPt * sW / devW * 40);
        // For the width: a view 1000 wide gives 10000 units, and on a target 800 pixels wide at
        // one pixel per point the margin is 10000 / 800 * 40 = 500.
        const double mY = std::trunc(m_nPixPerPt * sH / devH * 40);
        double totalH = sH + 2 * mY;
        // Two views need a third margin between them.
        double totalW = both ? sW + 3 * mX : sW + 2 * mX;
        if (totalW > 30000 || totalH > 30000) {
            if (attempt == 0) {
                // A view 4000 wide on 800 pixels takes 40000 units and two margins of 2000, 44000
                // in all. 300000 / 44000 gives 6, and the second round needs 24000 + 2 * 1200 =
                // 26400, which fits. If it is still too large, the scale is returned without a new
                // mapping.
                s = std::max(1, ClampInt(std::trunc(300000 / std::max(totalW, totalH))));
                continue;
            }
            return s;
        }
        if (totalW == 0)
            totalW = 1000;
        else if (totalH == 0)
            totalH = 1000;
        // Isotropic: the smaller of the two ratios; window origin (-totalW, 0) at the target's
        // bottom left corner, y up.
        const double k = std::min(devW / totalW, devH / totalH);
        const double left = m_rcDraw.left(), bottom = m_rcDraw.top() + m_rcDraw.height();
        // Logical x = -totalW falls on the left edge and x = 0 lies totalW * k to the right of it.
        // The negative factor turns y upwards from the bottom edge.
        ApplyMapping(QTransform(k, 0, 0, -k, left + totalW * k, bottom));

        // The whole target in logical units; in one direction it is larger than the total, and
        // that surplus is shared out below.
        const int lx = ClampInt(std::lround(devW / k)), ly = ClampInt(std::lround(devH / k));
        const int iTotalW = int(totalW), iTotalH = int(totalH), iMX = int(mX), iMY = int(mY);
        // Centres the drawing in height, but never closer to the bottom than one margin.
        const int y0 = std::max((ly - iTotalH) / 2, iMY);
        m_viewOrigin[0].setY(y0);
        m_viewOrigin[1].setY(y0);
        if (both) {
            // A view extends to the left of its origin. The second view is placed first; the first
            // one's origin then lies a further w2 * s plus a gap of at least one margin to the
            // left.
            int o2 = (lx - iTotalW) / 2;
            if (o2 < iMX)
                o2 = -iMX;
            const int t = std::max((lx - o2 - iTotalW) / 2, iMX);
            m_viewOrigin[0].setX(o2 - w2 * s - t);
            m_viewOrigin[1].setX(o2);
        } else {
            // With a total of 11000, margins of 500 and a target just as wide, x would be 0 and is
            // set to -500: the view covers -10500 to -500 within the range from -11000 to 0.
            int x = (lx - iTotalW) / 2;
            if (x < iMX)
                x = -iMX;
            m_viewOrigin[0].setX(x);
        }
        return s;
    }
    return s;
}

QPoint CDraw2D::GetPoint(int index, int view) const
{
    if (view < 0 || view > 1)
        return QPoint();
    const QVector<QPoint>& list = m_points[view];
    // Negative numbers count from the end: with five points, -1 is index 4 and -2 is index 3. What
    // is still out of range gives the point (0, 0), not an error.
    if (index < 0)
        index += int(list.size());
    if (index < 0 || index >= int(list.size()))
        return QPoint();
    return list[index];
}

void CDraw2D::AppendPoint(const QPoint& p)
{
    // Scripts address points by their number in the current view's list, so how many points a word
    // appends, and in which order, cannot change without shifting the numbers in existing scripts.
    m_points[m_nView].append(p);
}

// ---------------------------------------------------------------------------------------------
// The drawing words

void CDraw2D::LineWithType(int type, const QPoint& from, const QPoint& to)
{
    // The typed pen is used for this one line. The surface's position is left at the end of the
    // line, so callers move it to where they need it.
    const KPen current = m_pen;
    m_pDC->SetPen(MakePen(type, m_nWidth, m_nColor));
    m_pDC->MoveTo(from.x(), from.y());
    m_pDC->LineTo(to.x(), to.y());
    m_pDC->SetPen(current);
}

// Carries out one drawing word. Unknown words, or a call outside a run, return false; a size or
// view word with a number other than 1 or 2 is ignored and still counts as done.
bool CDraw2D::Execute(CScriptEngine& e)
{
    if (!m_pDC)
        return false;
    const int code = e.GetCommand();
    const int s = m_nScale;
    const QPoint origin = m_viewOrigin[m_nView];
    switch (code) {
    case CMD_SIZE: {
        const int v = e.GetParamInt(0);
        if (v != 1 && v != 2)
            break;
        m_viewSize[v - 1] = QSize(e.GetParamInt(1), e.GetParamInt(2));
        m_nScale = Layout(*m_pDC);
        // Font height and pen width are held in logical units, and Layout() may just have changed
        // those, so both are made again after it.
        MakeBaseFont();
        NewCurrentPen();
        break;
    }
    case CMD_VIEW: {
        const int v = e.GetParamInt(0);
        if (v != 1 && v != 2)
            break;
        m_nView = v - 1;
        // The view's origin becomes the pen position and is stored as a point, so in a view used
        // for the first time it is point 0.
        m_ptPen = m_viewOrigin[m_nView];
        AppendPoint(m_ptPen);
        m_pDC->MoveTo(m_ptPen.x(), m_ptPen.y());
        break;
    }
    case CMD_IMAGE:
        DoImage(e);
        break;
    case CMD_IMPORT:
        DoImport(e);
        break;
    case CMD_COLORS:
        ReadIndexMap(e, m_colorMap);
        break;
    case CMD_PSET:
        // Coordinates are relative to the view's origin: at scale 10 and origin (-500, 300), pset
        // -100, 20 gives (-1500, 500). The product is formed as a double and then clamped.
        m_ptPen = QPoint(ClampInt(double(e.GetParamInt(0)) * s + origin.x()),
                         ClampInt(double(e.GetParamInt(1)) * s + origin.y()));
        m_pDC->MoveTo(m_ptPen.x(), m_ptPen.y());
        AppendPoint(m_ptPen);
        break;
    case CMD_GOTO:
        // Looked up before it is appended: the append would shift what a negative number refers
        // to.
        m_ptPen = GetPoint(e.GetParamInt(0), m_nView);
        m_pDC->MoveTo(m_ptPen.x(), m_ptPen.y());
        AppendPoint(m_ptPen);
        break;
    case CMD_BACK:
        // back 0 is the last point and back 1 the one before it. The point reached is appended as
        // well, so repeating back 1 goes to and fro between two points.
        m_ptPen = GetPoint(-1 - e.GetParamInt(0), m_nView);
        AppendPoint(m_ptPen);
        m_pDC->MoveTo(m_ptPen.x(), m_ptPen.y());
        break;
    case CMD_WIDTH:
        m_nWidth = e.GetParamInt(0);
        NewCurrentPen();
        break;
    case CMD_COLOR:
        m_nColor = e.GetParamInt(0);
        NewCurrentPen();
        break;
    case CMD_BACKCOLOR:
        m_crBack = GetColor(e.GetParamInt(0));
        // Filling covers what has been drawn so far. Once there is a picture the colour is still
        // stored, but the picture is not painted over.
        if (m_image.isNull())
            FillTarget();
        break;
    case CMD_TEXT:
        DoText(e, false);
        break;
    case CMD_PRINT:
        DoText(e, true);
        break;
    case CMD_JOIN: {
        const int type = e.GetParamInt(0);
        int j = 0;
        // Two forms: with a third parameter the line runs from point i to point j, with i left out
        // from the pen to j. With two parameters it runs from the pen to the point given second.
        if (e.ReadParamInt(2, j, 0)) {
            int i = 0;
            const QPoint from = e.ReadParamInt(1, i, 0) ? GetPoint(i, m_nView) : m_ptPen;
            LineWithType(type, from, GetPoint(j, m_nView));
        } else {
            LineWithType(type, m_ptPen, GetPoint(e.GetParamInt(1), m_nView));
        }
        // join neither moves the pen nor adds a point; this takes the surface back from the line's
        // end.
        m_pDC->MoveTo(m_ptPen.x(), m_ptPen.y());
        break;
    }
    case CMD_BOX:
        DoBox(e);
        break;
    case CMD_PLINE:
    case CMD_RLINE: {
        const int type = e.GetParamInt(0);
        QPoint end;
        if (code == CMD_PLINE) {
            const int length = ClampInt(double(e.GetParamInt(1)) * s);
            end = Offset(m_ptPen, length, e.GetParamDouble(2) * kRad);
        } else {
            end = QPoint(ClampInt(m_ptPen.x() + double(e.GetParamInt(1)) * s),
                         ClampInt(m_ptPen.y() + double(e.GetParamInt(2)) * s));
        }
        const QPoint start = m_ptPen;
        LineWithType(type, start, end);
        const QString label = e.GetParamText(3);
        if (!label.isEmpty())
            DoDimensionOf(start, end, label, true);
        m_ptPen = end;
        AppendPoint(end);
        m_pDC->MoveTo(end.x(), end.y());
        break;
    }
    case CMD_CIRCLE:
        DoCircleArc(e, false);
        break;
    case CMD_ARC:
        DoCircleArc(e, true);
        break;
    case CMD_CINTERSECT:
        DoCIntersect(e);
        break;
    case CMD_PGET:
        // With one parameter the variable receives the number of the last point, -1 for an empty
        // list. Otherwise the second and third name the variables for x and y, and an empty first
        // one stands for the pen.
        if (e.GetParamCount() == 1) {
            e.SetVar(e.GetParamText(0), double(m_points[m_nView].size()) - 1);
        } else {
            const QPoint p = e.GetParamText(0).isEmpty() ? m_ptPen : GetPoint(e.GetParamInt(0), m_nView);
            e.SetVar(e.GetParamText(1), double(p.x()) / s);
            e.SetVar(e.GetParamText(2), double(p.y()) / s);
        }
        break;
    case CMD_INTERSECT:
        DoIntersect(e);
        break;
    case CMD_MEASURE: {
        const QPoint a = GetPoint(e.GetParamInt(0), m_nView), b = GetPoint(e.GetParamInt(1), m_nView);
        const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
        double angle = std::atan2(dy, dx) / kRad;
        // atan2 gives -180 to 180 degrees; a line straight down comes as -90 and is stored as 270.
        if (angle < 0)
            angle += 360;
        e.SetVar(e.GetParamText(2), std::sqrt(dx * dx + dy * dy) / s);
        e.SetVar(e.GetParamText(3), angle);
        break;
    }
    default:
        return false;
    }
    return true;
}

void CDraw2D::DoBox(CScriptEngine& e)
{
    const int type = e.GetParamInt(0);
    const double H = ClampInt(double(e.GetParamInt(2)) * m_nScale), W = ClampInt(double(e.GetParamInt(1)) * m_nScale);
    const double a = e.GetParamCount() > 3 ? e.GetParamDouble(3) * kRad : 0.0;
    const QPoint p0 = m_ptPen;
    // The box is turned about the pen, counter-clockwise. With p0 = (0, 0), W = 100, H = 50 and 90
    // degrees, p1 is (-50, 0), p2 is (-50, 100) and p3 is (0, 100).
    const QPoint p1 = p0 + QPoint(ClampInt(-std::trunc(H * std::sin(a))), ClampInt(std::trunc(H * std::cos(a))));
    const QPoint p2 = p1 + QPoint(ClampInt(std::trunc(W * std::cos(a))), ClampInt(std::trunc(W * std::sin(a))));
    const QPoint p3 = p2 + QPoint(ClampInt(std::trunc(H * std::sin(a))), ClampInt(-std::trunc(H * std::cos(a))));
    // The starting corner comes last, so the newest point in the list is again the pen's position,
    // which the box does not change.
    for (const QPoint& p : {p1, p2, p3, p0})
        AppendPoint(p);
    const KPen current = m_pen;
    m_pDC->SetPen(MakePen(type, m_nWidth, m_nColor));
    // The hatch number is the type without its two low bits.
    const int q = type >> 2;
    if (q != 0) {
        // Type 12 gives hatch 3 and, as MakePen() has no such style, a solid outline; type 4 gives
        // hatch 1 and a dash-dot outline. Hatch 2 and numbers without a case stay crossed.
        KBrush::Hatch hatch = KBrush::Cross;
        switch (q) {
        case 1: hatch = KBrush::BDiagonal; break;
        case 3: hatch = KBrush::DiagCross; break;
        case 4: hatch = KBrush::FDiagonal; break;
        case 5: hatch = KBrush::Horizontal; break;
        case 6: hatch = KBrush::Vertical; break;
        default: break;
        }
        const KBrush brush = m_pDC->Brush();
        m_pDC->SetBrush(KBrush::Hatched(hatch, GetColor(m_nColor)));
        m_pDC->Polygon({p1, p2, p3, p0});
        m_pDC->SetBrush(brush);
    }
    m_pDC->Polyline({p0, p1, p2, p3, p0});
    m_pDC->SetPen(current);
    m_pDC->MoveTo(p0.x(), p0.y());
}

void CDraw2D::DoCircleArc(CScriptEngine& e, bool ellipse)
{
    const int type = e.GetParamInt(0);
    const int s = m_nScale;
    const int r = ClampInt(double(e.GetParamInt(1)) * s);
    QPoint c = m_ptPen;
    // With "*" the pen is the centre. Otherwise the centre lies one radius away in the given
    // direction, so that the curve passes through the pen's position.
    if (e.GetParamText(2) != QLatin1String("*"))
        c = Offset(m_ptPen, r, e.GetParamDouble(2) * kRad);
    // The ellipse has its second radius as an additional parameter, which moves all the following
    // ones by one place.
    const int first = ellipse ? 4 : 3;
    const int ry = ellipse ? ClampInt(double(e.GetParamInt(3)) * s) : r;
    const double start = e.GetParamDouble(first), end = e.GetParamDouble(first + 1);
    const QString label = e.GetParamText(first + 2);
    int dir = e.GetParamInt(first + 3);
    const double R = ellipse ? ry : r;
    const QPoint S = Offset(c, R, start * kRad);
    const QPoint E = Offset(c, R, end * kRad);
    const QPoint M = Offset(c, R, (start + end) / 2 * kRad);
    // Without a direction the order of the angles decides: 0 to 90 runs counter-clockwise, 90 to 0
    // clockwise.
    if (dir == 0)
        dir = start <= end ? 1 : 2;

    const KPen current = m_pen;
    m_pDC->SetPen(MakePen(type, m_nWidth, m_nColor));
    // A script may give a negative radius; min and max keep the rectangle's sides in order. The
    // top is the larger y, since y points up.
    const int left = std::min(c.x() - r, c.x() + r), right = std::max(c.x() - r, c.x() + r);
    const int top = std::max(c.y() + ry, c.y() - ry), bottom = std::min(c.y() + ry, c.y() - ry);
    // Counter-clockwise from the first point to the second: dir 2 runs from E back to S, the
    // same curve as clockwise from S to E.
    if (dir == 2)
        m_pDC->Arc(left, top, right, bottom, E.x(), E.y(), S.x(), S.y());
    else
        m_pDC->Arc(left, top, right, bottom, S.x(), S.y(), E.x(), E.y());
    m_pDC->SetPen(current);
    // The pen ends at the end point, whichever way round the curve was drawn.
    m_ptPen = E;
    AppendPoint(E);
    m_pDC->MoveTo(E.x(), E.y());
    if (!label.isEmpty())
        DoDimensionOf(c, M, label, false);
}

void CDraw2D::DoText(CScriptEngine& e, bool print)
{
    const KFont font = print ? KFont() : TextFont(e.GetParamInt(0));
    const QString text = e.ExpandParam(1);
    const KPen current = m_pen;
    KPen textPen{KPen::Solid, 1, GetColor(m_nColor)};
    if (!print) {
        m_pDC->SetPen(textPen);
        m_pDC->Text(m_ptPen.x(), m_ptPen.y(), text, font);
        m_pDC->SetPen(current);
        return;
    }
    // In device units, line by line from the target's top.
    const CDeviceUnits device(*this);
    // Saved and restored within the life of the object above, so the state is back before its
    // destructor pushes the layout's mapping again.
    m_pDC->SaveState();
    KFont deviceFont;
    deviceFont.family = QStringLiteral("Arial");
    deviceFont.weight = 700;
    deviceFont.height = m_pDC->DeviceToLogical(QSize(1, ClampInt(double(e.GetParamInt(0)) * m_nPixPerPt * m_dTextScale))).height();
    m_pDC->SetPen(textPen);
    m_pDC->Text(m_rcDraw.left() + 5, m_nPrintLine + 5, text, deviceFont);
    // The next print word starts below this one. Draw() sets the line back to the target's top for
    // each run.
    m_nPrintLine += m_pDC->TextExtent(text, deviceFont).height();
    m_pDC->RestoreState();
}

void CDraw2D::DoCIntersect(CScriptEngine& e)
{
    const QPoint c1 = GetPoint(e.GetParamInt(0), m_nView), c2 = GetPoint(e.GetParamInt(2), m_nView);
    const double r1 = e.GetParamDouble(1) * m_nScale, r2 = e.GetParamDouble(3) * m_nScale;
    const double dx = double(c2.x()) - c1.x(), dy = double(c2.y()) - c1.y();
    const double d2 = dx * dx + dy * dy;
    const double mx = (double(c1.x()) + c2.x()) / 2, my = (double(c1.y()) + c2.y()) / 2;
    // Q moves from the middle between the centres along their line, K to either side of it, both
    // as fractions of the distance. Centres (0, 0) and (8, 0) with radii of 5 give Q = 0 and K =
    // 48 / 128 = 0.375, hence (4, -3) and (4, 3).
    const double Q = (r1 * r1 - r2 * r2) / (2 * d2);
    const double K = std::sqrt((d2 - (r2 - r1) * (r2 - r1)) * ((r1 + r2) * (r1 + r2) - d2)) / (2 * d2);
    // No crossing, and equal centres (0 / 0), fail alike.
    if (!(K >= 0) || !std::isfinite(K) || !std::isfinite(Q))
        throw CScriptError(_str(10135), -1, -1);
    const QPoint a(ClampInt(std::trunc(mx + dx * Q + dy * K)), ClampInt(std::trunc(my + dy * Q - dx * K)));
    const QPoint b(ClampInt(std::trunc(mx + dx * Q - dy * K)), ClampInt(std::trunc(my + dy * Q + dx * K)));
    // Both crossings are stored and the pen goes to the second; back 1 then reaches the first.
    // Circles that just touch give the same point twice.
    AppendPoint(a);
    AppendPoint(b);
    m_ptPen = b;
}

void CDraw2D::DoIntersect(CScriptEngine& e)
{
    const QPoint i = GetPoint(e.GetParamInt(0), m_nView), j = GetPoint(e.GetParamInt(1), m_nView);
    const QPoint k = GetPoint(e.GetParamInt(2), m_nView), l = GetPoint(e.GetParamInt(3), m_nView);
    // Each line is written as a * x + b * y = c, so lines cross here even beyond their end points.
    // (0, 0)-(10, 10) and (0, 10)-(10, 0) give c1 = 0, c2 = -100 and det = -200, which leads to
    // (5, 5).
    const double a1 = double(j.y()) - i.y(), b1 = double(i.x()) - j.x(), c1 = a1 * i.x() + b1 * i.y();
    const double a2 = double(l.y()) - k.y(), b2 = double(k.x()) - l.x(), c2 = a2 * k.x() + b2 * k.y();
    const double det = a1 * b2 - a2 * b1;
    // Parallel lines, and a line given by two equal points, have no single crossing.
    if (det == 0)
        throw CScriptError(_str(10135), -1, -1);
    m_ptPen = QPoint(ClampInt(std::trunc((b2 * c1 - b1 * c2) / det)), ClampInt(std::trunc((a1 * c2 - a2 * c1) / det)));
    AppendPoint(m_ptPen);
}

void CDraw2D::DoImage(CScriptEngine& e)
{
    if (!m_image.isNull())
        return;   // one picture per drawing
    const QString path = LocateViewFile(ViewCatalogFolder(), e.GetParamText(0), QStringLiteral(".bmp"));
    if (path.isEmpty())
        return;
    // The reader goes by the file's content: BMP and JPEG whatever the name says.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return;
    const int mode = e.GetParamInt(1);
    // The sign of the mode asks for the bottom edge and its amount selects the placement; 0 has no
    // sign and so no bottom form.
    const bool bottom = mode < 0;
    const int kind = std::abs(mode);
    const QRect target = m_rcDraw.adjusted(5, 5, -5, -5);
    const double tw = target.width(), th = target.height();
    const double pw = image.width(), ph = image.height();
    QRectF place;
    if (kind == 0 || kind == 1) {
        // The larger ratio makes the picture fit both ways: 400 x 200 in a space of 200 x 200
        // gives f = 2 and a size of 200 x 100, which mode 0 moves down by 50 to centre it.
        const double f = std::max(pw / tw, ph / th);
        const double w = pw / f, h = ph / f;
        const double x = kind == 0 ? target.left() + (tw - w) / 2 : target.left();
        double y = kind == 0 ? target.top() + (th - h) / 2 : target.top();
        if (bottom)
            y = target.top() + th - h;
        place = QRectF(x, y, w, h);
    } else if (kind == 2) {
        const double w = pw * (m_nDpiX / 72), h = ph * (m_nDpiY / 72);
        const double y = bottom ? m_rcDraw.top() + m_rcDraw.height() - h : target.top();
        place = QRectF(target.left(), y, w, h);
    } else if (kind == 3) {
        const QPointF centre = QRectF(m_rcDraw).center();
        double y = centre.y() - ph / 2;
        if (bottom)
            y = target.top() + th - ph;
        place = QRectF(centre.x() - pw / 2, y, pw, ph);
    } else {
        // Other modes fill the whole space, whatever the picture's proportions.
        place = QRectF(target);
    }
    // Set after a successful read, so a missing or unreadable file does not use up the one
    // picture, and backcolor goes on filling until then.
    m_image = image;
    // The place was worked out in the target's units, so the mapping is off while the picture is
    // painted.
    const CDeviceUnits device(*this);
    m_pDC->PaintImage(m_image, place.toRect());
}

void CDraw2D::DoImport(CScriptEngine& e)
{
    QString name = e.GetParamText(0);
    // Without a name the catalogue view's current label is used, if there is such a view.
    if (name.isEmpty()) {
        if (CCatalogView* bar = GetCatalogView())
            name = bar->GetLabel();
    }
    const QString folder = e.GetParamInt(1) > 0 ? ViewDataFolder() : ViewCatalogFolder();
    QFile file;
    // A file that cannot be opened is passed over and the script goes on. The file is closed when
    // it goes out of scope, after the import has read it.
    if (OpenViewFile(file, folder, name, QStringLiteral(".dxf")))
        ImportDXF(file);
}
