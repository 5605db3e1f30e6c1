// The plate view: painting, commands and the mouse.
#include "modules/viewer/PlateView.h"
#include "modules/viewer/PlatePrint.h"
#include "modules/viewer/SettingsDlg.h"
#include "modules/viewer/ViewerState.h"
#include "host/HostHelpers.h"
#include "platform/DrawSurface.h"
#include "host/HostCommandIds.h"
#include "modules/viewer/ViewerCommandIds.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kview {

namespace {

// A magnifier, drawn once: the zoom cursor.
QPixmap MagnifierPixmap()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Each stroke is drawn twice over the same shape, white 4 wide and then black 2 wide, which
    // leaves a white rim of about one pixel on either side. The rim keeps the glass visible on a
    // dark background, the black on a light one.
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QRectF(3, 3, 16, 16));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRectF(3, 3, 16, 16));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.drawLine(QPointF(7, 11), QPointF(15, 11));
    p.drawLine(QPointF(11, 7), QPointF(11, 15));
    return pixmap;
}

} // namespace

QCursor CPlateView::MeasureCursor()
{
    return QCursor(Qt::CrossCursor);
}

QCursor CPlateView::ZoomCursor()
{
    // Built on the first call and not at load, because a QPixmap needs a running GUI application.
    static const QPixmap pixmap = MagnifierPixmap();
    // The hot spot is the centre of the glass: 3 + 16 / 2 = 11 on both axes.
    return QCursor(pixmap, 11, 11);
}

CPlateView::CPlateView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plateView"));
    // Qt no longer erases the widget before a paint, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive without a button held as well; mouseMoveEvent drops them while there is no
    // tracker.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(MeasureCursor());

    // The step is not checked against the file's count here. The update handlers keep the range:
    // on plate 3 of 3 Next is disabled, on plate 1 Previous and First are.
    OnCommand(ID_NEXT_PLATE, [this] { ShowNumberCommand(g_nViewIndex + 1); });
    OnUpdate(ID_NEXT_PLATE, [](CCmdUI* ui) { ui->Enable(CanShowNext()); });
    OnCommand(ID_PREVIOUS_PLATE, [this] { ShowNumberCommand(g_nViewIndex - 1); });
    OnUpdate(ID_PREVIOUS_PLATE, [](CCmdUI* ui) { ui->Enable(CanShowPrevious()); });
    OnCommand(ID_FIRST_PLATE, [this] { ShowNumberCommand(1); });
    OnUpdate(ID_FIRST_PLATE, [](CCmdUI* ui) { ui->Enable(CanShowPrevious()); });
    OnCommand(ID_ZOOM_ALL, [this] { ResetZoom(); });
    OnUpdate(ID_ZOOM_ALL, [this](CCmdUI* ui) { ui->Enable(m_tools.IsZoomed()); });
    OnCommand(ID_SHOW_MOVES, [this] {
        kprint::g_bToolsOnly = !kprint::g_bToolsOnly;
        update();
    });
    OnUpdate(ID_SHOW_MOVES, [](CCmdUI* ui) {
        ui->Enable();
        // The flag says the opposite of the menu item: tools only means the moves are hidden, so
        // the check mark is the inverse.
        ui->SetCheck(kprint::g_bToolsOnly ? 0 : 1);
    });
    OnCommand(ID_SHOW_GRID, [this] {
        g_Settings.bShowGrid = !g_Settings.bShowGrid;
        update();
    });
    OnUpdate(ID_SHOW_GRID, [](CCmdUI* ui) {
        ui->Enable();
        ui->SetCheck(g_Settings.bShowGrid ? 1 : 0);
    });
    OnCommand(ID_PREFERENCES, [this] { RunSettings(); });
    OnUpdate(ID_PREFERENCES, [](CCmdUI* ui) { ui->Enable(); });
    OnCommand(ID_FILE_PRINT, [this] { PrintShownItem(m_tools.Zoom()); });
    OnUpdate(ID_FILE_PRINT, [](CCmdUI* ui) { ui->Enable(g_pViewItem && g_pViewFile && g_pViewFile->IsOpen()); });
}

// The result of ShowNumber is not needed, since it installs a new item even when loading fails.
// ResetZoom comes last because the old rectangle belongs to the item before, and because it
// requests the repaint.
void CPlateView::ShowNumberCommand(int n)
{
    if (!g_pViewFile || !g_pViewFile->IsOpen())
        return;
    ShowNumber(n);
    ResetZoom();
}

void CPlateView::ResetZoom()
{
    m_tools.ResetZoom();
    update();
}

void CPlateView::RunSettings()
{
    CViewerSettingsDlg dlg(this);
    // Only OK repaints from here. Apply repaints from inside the dialog through the owner passed
    // above, and Abort after an Apply keeps what was applied.
    if (dlg.DoModal() == IDOK)
        update();
}

void CPlateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromRef(g_Settings.clrBackground));
    // The mapping is rebuilt on every paint from the item, the zoom and the window size. The mouse
    // handlers use it as the last paint left it.
    m_mapping.SetupScreen(CViewMapping::WindowFor(g_pViewItem.get(), m_tools.Zoom()), size());
    // The part numbers' 12 points in the view's logical units.
    kprint::g_dBaseUnitsPerPoint = m_mapping.Scale() * 10.0 * logicalDpiY() / 72.0;
    {
        CPainterSurface surface(painter, m_mapping.LogicalToDevice());
        PaintItem(surface, g_pViewItem.get(), m_mapping, size(), false, 1);
    }
    // The overlay works in widget pixels, as the mouse events deliver them, so no logical
    // transform may remain on the painter.
    painter.resetTransform();
    PaintOverlay(painter);
    // Counted before the callback, so that PaintCount already includes this paint there.
    ++m_nPaints;
    if (onPainted)
        onPainted();
}

void CPlateView::PaintOverlay(QPainter& painter) const
{
    const CPlateTracker* t = m_tools.Tracker();
    if (!t)
        return;
    const QColor colour = ColorFromRef(t->Colour());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (t->ZoomMode()) {
        // The drag rectangle with borders of 3 pixels.
        const QRect r = t->DragRect();
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // The pen reaches one pixel to each side of the outline. Moved in by one, the left border
        // covers x to x + 2 and not x - 1 to x + 1.
        painter.drawRect(r.adjusted(1, 1, -1, -1));
        return;
    }
    const QPoint p = t->Last();
    painter.setPen(QPen(colour, 1));
    painter.drawLine(p.x(), 0, p.x(), height());
    painter.drawLine(0, p.y(), width(), p.y());
    if (t->RubberBand()) {
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(t->Anchor(), p);
        painter.setPen(colour);
        const QFontMetrics metrics(font());
        // The box is measured from a sample text in the current font. drawText clips to it, so a
        // longer label format needs a longer sample.
        painter.drawText(QRect(t->LabelPosition(), metrics.size(0, QStringLiteral("9999mm +9999"))),
                         Qt::AlignLeft | Qt::AlignTop, t->LabelText());
    }
}

KMouseKeys CPlateView::Keys(const QMouseEvent* event) const
{
    KMouseKeys keys;
    keys.shift = event->modifiers() & Qt::ShiftModifier;
    keys.alt = event->modifiers() & Qt::AltModifier;
    return keys;
}

// Call it after Press or Release, since those can change the mode it reads.
void CPlateView::UpdateCursor()
{
    setCursor(m_tools.ZoomMode() ? ZoomCursor() : MeasureCursor());
}

void CPlateView::mousePressEvent(QMouseEvent* event)
{
    const bool right = event->button() == Qt::RightButton;
    if (!right && event->button() != Qt::LeftButton)
        return;
    m_tools.Press(event->position().toPoint(), right, m_mapping, g_pViewItem.get(), Keys(event),
                  g_Settings.clrHaircross);
    UpdateCursor();
    update();
}

void CPlateView::mouseMoveEvent(QMouseEvent* event)
{
    // Without this test every move over the idle view would cause a full repaint.
    if (!m_tools.Tracker())
        return;
    m_tools.Move(event->position().toPoint(), m_mapping, g_pViewItem.get(), Keys(event));
    update();
}

void CPlateView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    m_tools.Release(event->position().toPoint(), m_mapping);
    UpdateCursor();
    update();
}

} // namespace kview
