// The 2D part view.
#include "views/widgets/Wnd2D.h"
#include "host/CatalogView.h"
#include "host/Document.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "views/widgets/ViewOptionsDlg.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include "views/widgets/MeasureTracker.h"
#include "views/widgets/ScriptWindows.h"
#include "views/widgets/ViewMenu.h"
#include "views/widgets/ViewPrinting.h"
#include "views/ViewCommandIds.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Shows a part as a drawing made by its 2D script, which runs again from the stored script,
// symbols and values for each paint and each printed page. SetPart only stores these strings and
// asks for a repaint, so a script error turns up in paintEvent and not in the caller. The mouse
// handlers convert between pixels and drawing units with the mapping of m_draw: plain moves
// highlight a field and show its value, and a held left button replaces this by a measuring
// tracker until it is released. Menu commands run through Command, which refreshes the enabled
// states before it acts.
const QString kWnd2DColors = QStringLiteral("Colors");

COLORREF ProfileColor(const char* key, COLORREF fallback)
{
    return COLORREF(GetProfileInt(kWnd2DColors, QLatin1String(key), int(fallback)));
}

QString ColorStyle(COLORREF text, COLORREF back)
{
    return QStringLiteral("QLabel { color: %1; background-color: %2; }")
        .arg(ColorFromRef(text).name(), ColorFromRef(back).name());
}

} // namespace

QStringList SplitSymbols(const QString& list)
{
    CTokenizer t(list);
    t.m_bMatchQuotes = true;
    t.m_bMatchBrackets = true;
    t.m_bJoinLines = false;
    t.Tokenize();
    QStringList names;
    for (int i = 0; i < t.GetCount(); ++i)
        names << t.GetToken(i).trimmed();
    return names;
}

QString ValueText(double value)
{
    QString t = NumberToText(value, 6);
    // Zeros are cut only from a text with a decimal point, or 100 would shrink to 1. So 2.500000
    // becomes 2.5, and 3.000000 becomes 3 once the bare point is cut as well.
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A tiny negative value can round to -0.000000, which the trimming above turns into -0.
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

CWnd2D::CWnd2D(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Wnd2D"));
    // Without tracking, moves would arrive only while a button is held, and Hover would not run.
    setMouseTracking(true);
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_crFore = ProfileColor("Fore Color 2D", 0);
    m_crHaircross = ProfileColor("Haircross Color", 0xFF0000);
    m_crDimLo = ProfileColor("Dimension Lo Color", 0x0000FF);
    m_crDimHi = ProfileColor("Dimension Hi Color", 0x00FFFF);

    // The value tip: bold Arial 20 pixels, dimension-hi text on dimension-lo ground.
    m_pTip = new QLabel(this);
    m_pTip->setObjectName(QStringLiteral("103"));
    m_pTip->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    m_pTip->setFont(font);
    // TipRect can push the tip under the pointer near an edge; the mouse events must then still
    // reach the view.
    m_pTip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pTip->hide();
    // Needs the label created above, since it styles the tip as well as the drawing engine.
    ApplyColors();

    m_pMenu = new CViewMenu(this, 2, [this](UINT id) { Command(id); });
}

CWnd2D::~CWnd2D() = default;

void CWnd2D::ApplyColors()
{
    m_draw.SetColors(m_crFore, m_crHaircross, m_crDimLo, m_crDimHi);
    m_pTip->setStyleSheet(ColorStyle(m_crDimHi, m_crDimLo));
}

bool CWnd2D::SetPart(const QString& script, const QString& symbols, const QString& values)
{
    m_sScript = script;
    m_sSymbols = symbols;
    m_sValues = values;
    m_pTip->hide();
    update();
    return true;
}

void CWnd2D::SetHotField(const QString& text)
{
    QString field = text;
    const int index = IntValue(text);
    // With the symbols "W,H,T" the text "2" becomes H. An index outside the list, such as 9, gives
    // an empty name and so takes the highlight away.
    if (index != 0)
        field = SplitSymbols(m_sSymbols).value(index - 1);
    if (field == m_sHoverField)
        return;
    m_sHoverField = field;
    m_draw.SetHotField(field);
    update();
}

void CWnd2D::SetBackColor(COLORREF colour)
{
    m_crBack = colour;
    m_draw.SetBackColor(colour);
    update();
}

// --- painting ----------------------------------------------------------------------------------

void CWnd2D::paintEvent(QPaintEvent*)
{
    ++m_nPaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ColorFromRef(m_crBack));
    CPainterSurface surface(painter);
    // Handed over before each drawing, so Command only has to flip the flag and ask for a repaint.
    m_draw.SetShowPoints(m_bShowPoints);
    try {
        m_draw.Draw(surface, rect(), m_sScript, m_sSymbols, m_sValues);
    } catch (const CScriptError& e) {
        // What was drawn before the error stays.
        ReportError(e);
    }
}

// --- the mouse ---------------------------------------------------------------------------------

QPoint CWnd2D::ToLogical(QPoint device) const
{
    return m_draw.GetMapping().inverted().map(device);
}

QPoint CWnd2D::ToDevice(QPoint logical) const
{
    return m_draw.GetMapping().map(logical);
}

int CWnd2D::SnapTolerance() const
{
    const double k = std::abs(m_draw.GetMapping().m11());
    // Converts 10 pixels to logical units: at 0.5 pixels per unit the tolerance is 20 units. A
    // scale of zero falls back to 10 units instead of dividing by it.
    return k > 0 ? int(10 / k) : 10;
}

void CWnd2D::mousePressEvent(QMouseEvent* event)
{
    // While a tracker exists a further press goes to the base class, so a running measurement is
    // not replaced.
    if (event->button() != Qt::LeftButton || m_pTracker) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only the engine's highlight is cleared. m_sHoverField keeps the name, and Hover uses it to
    // bring the highlight back after the measurement.
    m_draw.SetHotField(QString());
    // Millimetres per pixel: one pixel in logical units over the scale (logical units per mm).
    const double k = std::abs(m_draw.GetMapping().m11());
    // At least 1, because the scale is a divisor below.
    const int s = std::max(1, m_draw.GetScale());
    // With 0.5 pixels per unit and 10 units per millimetre, one pixel is 1 / (0.5 * 10) = 0.2 mm.
    const double f = k > 0 ? 1.0 / (k * s) : 1.0 / s;
    m_nMeasureState = 0;
    m_pTracker = std::make_unique<CMeasureTracker>(this, event->position().toPoint(), f, m_crHaircross);
}

void CWnd2D::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pTracker)
        Measure(event->position().toPoint(), event->modifiers());
    else
        Hover(event->position().toPoint());
}

void CWnd2D::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pTracker) {
        // Without a tracker the next mouse moves go to Hover again.
        m_pTracker.reset();
        m_nMeasureState = 0;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CWnd2D::Hover(QPoint p)
{
    const QPoint l = ToLogical(p);
    const QString field = m_draw.GetHotFieldAt(l.x(), l.y());
    // Leaving early for the same field avoids a repaint and another column jump of the sheet on
    // each pixel of movement. The highlight is still set again, because mousePressEvent may have
    // cleared it.
    if (field == m_sHoverField) {
        m_draw.SetHotField(m_sHoverField);
        return;
    }
    m_sHoverField = field;
    // Must precede UpdateAllViews: the sheet reads the field back through GetHotField, which
    // returns what m_draw holds.
    m_draw.SetHotField(field);
    if (!field.isEmpty()) {
        ShowTip(field, p);
        // The sheet asks GetHotField and goes to that column.
        if (m_bSyncSheet)
            if (CView* view = GetActiveMDIView())
                if (CDocument* doc = view->GetDocument())
                    doc->UpdateAllViews(nullptr, HINT_GOTO_COLUMN, static_cast<CHotFieldView*>(this));
    } else {
        m_pTip->hide();
    }
    update();
}

void CWnd2D::ShowTip(const QString& field, QPoint mouse)
{
    double value = 0;
    if (!m_draw.GetEngine().GetVar(field, value))
        return;   // an unknown field leaves the tip as it was
    m_pTip->setText(QStringLiteral(" %1=%2 ").arg(field, ValueText(value)));
    // The label sits in no layout, so it has to be fitted to the new text before TipRect uses its
    // size.
    m_pTip->adjustSize();
    const QRect r = TipRect(m_pTip->size(), mouse, rect());
    m_pTip->move(r.topLeft());
    m_pTip->show();
}

// Works by moving the rectangle edge by edge, so later moves win: a tip wider than the client ends
// flush with the right edge and loses its left part. Example: a 100 x 20 tip, a client 200 pixels
// wide and the mouse at (180, 10). The left edge would be 188 and the right 287, so the tip moves
// back to 100 to 199; the bottom would be 5 and the top -14, so it moves down to 0 to 19.
QRect CWnd2D::TipRect(QSize tip, QPoint mouse, const QRect& client)
{
    QRect r(QPoint(0, 0), tip);
    r.moveLeft(mouse.x() + 8);
    r.moveBottom(mouse.y() - 5);
    if (r.left() < client.left())
        r.moveLeft(client.left());
    if (r.right() > client.right())
        r.moveRight(client.right());
    if (r.top() < client.top())
        r.moveTop(client.top());
    if (r.bottom() > client.bottom())
        r.moveBottom(client.bottom());
    return r;
}

void CWnd2D::Measure(QPoint p, Qt::KeyboardModifiers keys)
{
    const QPoint l = ToLogical(p);
    const int tol = SnapTolerance();
    // A script point near the mouse; the first one snapped to does not count twice.
    m_nMeasureState = m_pTracker->Step(m_nMeasureState, p, keys, [&](const QPoint* first) -> std::optional<QPoint> {
        const std::optional<QPoint> at = m_draw.FindPointNear(l.x(), l.y(), tol, tol);
        // The first point is in device pixels, so the found one is mapped before they are
        // compared. A different script point that falls on the same pixel is therefore refused
        // too.
        if (!at || (first && ToDevice(*at) == *first))
            return std::nullopt;
        return ToDevice(*at);
    }, m_ptSnap);
}

// --- menu and commands -------------------------------------------------------------------------

void CWnd2D::UpdateMenu()
{
    m_pMenu->SetState(ID_VIEW2D_POINT_NUMBERS, true, m_bShowPoints);
    m_pMenu->SetState(ID_VIEW2D_VARIABLES, GetScriptWindows() != nullptr,
                      IsScriptWindowOpen(m_draw.GetEngine(), CScriptWindows::Variables));
}

void CWnd2D::contextMenuEvent(QContextMenuEvent* event)
{
    m_pTip->hide();
    UpdateMenu();
    m_pMenu->Popup(event->globalPos());
}

bool CWnd2D::Command(UINT id)
{
    // Command is public and can be called without the menu having been shown, so the states are
    // brought up to date before the test.
    UpdateMenu();
    // An id the menu lacks has no action and goes on to the switch; only an entry that is present
    // and disabled is refused here.
    if (QAction* a = m_pMenu->Action(id); a && !a->isEnabled())
        return false;
    switch (id) {
    case ID_VIEW2D_POINT_NUMBERS:
        m_bShowPoints = !m_bShowPoints;
        update();
        return true;
    case ID_VIEW2D_VARIABLES:
        return ToggleScriptWindow(m_draw.GetEngine(), CScriptWindows::Variables, this, _str(10132), 10028);
    case ID_VIEW2D_COLOURS:
        OnColors();
        return true;
    case ID_VIEW2D_HELP:
        m_pTip->hide();
        ShowHelpTopic(QStringLiteral("Catalog/2D_View"), QString());
        return true;
    case ID_VIEW2D_PRINT:
        // The command counts as handled even when the user cancels the print dialog.
        OnPrint();
        return true;
    default:
        return false;
    }
}

void CWnd2D::OnColors()
{
    C2DOptionsDlg dlg(this);
    // The presets come from the profile and not from the members, with the same fallbacks as in
    // the constructor. Keep both sets of fallbacks equal, or the dialog would open with colours
    // other than those drawn.
    dlg.m_clrFore = ProfileColor("Fore Color 2D", 0);
    dlg.m_clrDimHi = ProfileColor("Dimension Hi Color", 0x00FFFF);
    dlg.m_clrDimLo = ProfileColor("Dimension Lo Color", 0x0000FF);
    dlg.m_clrCrosshair = ProfileColor("Haircross Color", 0xFF0000);
    if (dlg.DoModal() != IDOK)
        return;
    m_crFore = dlg.m_clrFore;
    m_crHaircross = dlg.m_clrCrosshair;
    m_crDimLo = dlg.m_clrDimLo;
    m_crDimHi = dlg.m_clrDimHi;
    WriteProfileInt(kWnd2DColors, QStringLiteral("Fore Color 2D"), int(m_crFore));
    WriteProfileInt(kWnd2DColors, QStringLiteral("Haircross Color"), int(m_crHaircross));
    WriteProfileInt(kWnd2DColors, QStringLiteral("Dimension Lo Color"), int(m_crDimLo));
    WriteProfileInt(kWnd2DColors, QStringLiteral("Dimension Hi Color"), int(m_crDimHi));
    // The members alone change nothing on screen; this hands them to the engine and the tip.
    ApplyColors();
    update();
}

// --- printing ------------------------------------------------------------------------------------

void CWnd2D::OnPrint()
{
    // A script error first leaves the draw callback, where PrintViewPage abandons the page and
    // passes it on, and is then reported here.
    try {
        PrintViewPage(windowTitle(), [this](QPainter& painter, const QRect& page) {
            CPainterSurface surface(painter);
            PrintPage(surface, page, painter.device()->logicalDpiY());
        });
    } catch (const CScriptError& e) {
        ReportError(e);
    }
}

void CWnd2D::PrintPage(CDrawSurface& dc, const QRect& page, int dpi)
{
    // Monochrome is a state of the same m_draw that paints the screen. It has to be reset on the
    // normal way and on an exception, or the view would go on painting without its colours.
    m_draw.SetMonochrome(true);
    try {
        m_draw.Draw(dc, page, m_sScript, m_sSymbols, m_sValues);
        PrintLegend(dc, page, dpi);
    } catch (...) {
        m_draw.SetMonochrome(false);
        throw;
    }
    m_draw.SetMonochrome(false);
}

void CWnd2D::PrintLegend(CDrawSurface& dc, const QRect& page, int dpi)
{
    CScriptEngine& engine = m_draw.GetEngine();
    // Loads the part's values itself, so the legend can also be printed without a drawing before
    // it.
    engine.SetVars(m_sSymbols, m_sValues);
    double pidValue = 0;
    engine.GetVar(QStringLiteral("pid"), pidValue);
    const long pid = long(ToWholeNumber(pidValue));
    KFont font;
    font.family = QStringLiteral("Arial");
    // At 600 dpi this gives 600 * 10 / 72 = 83 pixels; the lower limit of 1 matters only below 8
    // dpi.
    font.height = std::max(1, dpi * 10 / 72);   // a 10 point line
    const int x = page.left() + 100;
    int y = page.top() + 100;
    int right = x;
    // Each line moves y down by its height and widens right when needed; the frame at the end is
    // built from both.
    auto line = [&](const QString& text) {
        dc.Text(x, y, text, font);
        const QSize extent = dc.TextExtent(text, font);
        y += extent.height();
        right = std::max(right, x + extent.width());
    };
    // A script error of a field names the 2D script.
    auto value = [&](const QString& name) {
        double v = 0;
        try {
            engine.Evaluate(name, v);
        } catch (CScriptError& e) {
            // Caught by reference and passed on with a bare throw, so the changed source number
            // travels with the same exception.
            e.m_nSource = 152;
            throw;
        }
        return v;
    };

    line(GetCatalog().GetAliasID(pid, true));
    const CHostApp* app = CHostApp::Get();
    if (app && app->GetCurrentDocument())
        if (CCatalogView* bar = GetCatalogView()) {
            const QString label = bar->GetLabel();
            // An empty label or the bare text LBL prints no line.
            if (!label.isEmpty() && label != QLatin1String("LBL"))
                line(label);
        }
    y += 20;
    // The names come from the catalogue's field list and not from m_sSymbols. A field that cannot
    // be evaluated ends the whole page with an error, unlike a missing connection below.
    for (const QString& name : SplitSymbols(GetCatalog().GetPartFields(pid)))
        if (!name.isEmpty())
            line(QStringLiteral("%1 = %2").arg(name, ValueText(value(name))));
    y += 20;
    // When V2 fails, V3 is not tried either.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("V%1").arg(i);
        int v = 0;
        try {
            engine.EvaluateInt(name, v);
        } catch (const CScriptError&) {
            break;   // a part without that connection ends the list
        }
        const QString t = ResolveID(QStringLiteral("Verbindungen"), v);
        line(t.isEmpty() ? QStringLiteral("%1 = %2").arg(name).arg(v) : QStringLiteral("%1 = %2 %3").arg(name).arg(v).arg(t));
    }
    // The frame: a black outline 5 device units wide, 40 units off the lines.
    const KPen pen = dc.Pen();
    const KBrush brush = dc.Brush();
    dc.SetPen(KPen{KPen::Solid, 5, 0});
    dc.SetBrush(KBrush());
    // y now stands below the last line, so the upper edge is worked out again from the page. For a
    // page starting at 0 the frame begins at 100 - 40 = 60.
    const int top = page.top() + 100;
    dc.Polygon({QPoint(x - 40, top - 40), QPoint(right + 40, top - 40), QPoint(right + 40, y + 40), QPoint(x - 40, y + 40)});
    dc.SetBrush(brush);
    dc.SetPen(pen);
}
