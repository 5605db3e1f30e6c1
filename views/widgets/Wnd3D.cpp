// The 3D part view.
#include "views/widgets/Wnd3D.h"
#include "host/HostHelpers.h"
#include "views/widgets/ViewOptionsDlg.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"
#include "views/widgets/ScriptWindows.h"
#include "views/widgets/ViewMenu.h"
#include "views/ViewCommandIds.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Shows a part as a 3D scene which its script builds once in SetPart; painting only fits the
// result into the widget, over an optional picture. The mouse, the timer and the menu commands
// change the scene's angles, offset and zoom and then ask for a repaint. The timer turns the model
// until a left drag, a fixed view or the menu stops it. Before a part is built there may be no
// scene, so the handlers test Scene() first. The settings are read from the profile in the
// constructor and written back in the destructor.
const QString kColors = QStringLiteral("Colors");
const QString kSettings = QStringLiteral("Settings");
}

CWnd3D::CWnd3D(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Wnd3D"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_settings.fillColor = COLORREF(GetProfileInt(kColors, QStringLiteral("Fill Color 3D"), 0xDCDCDC));
    m_settings.outlineColor = COLORREF(GetProfileInt(kColors, QStringLiteral("Outline Color 3D"), 0));
    m_settings.renderMode = GetProfileInt(kSettings, QStringLiteral("Render Mode"), 2);
    m_settings.outlineSurfaces = GetProfileInt(kSettings, QStringLiteral("Outline Surfaces"), 1) != 0;
    m_settings.segmentSize = GetProfileInt(kSettings, QStringLiteral("Segment Size 3D"), 10);
    m_bAnimate = GetProfileInt(kSettings, QStringLiteral("Animate 3D"), 1) != 0;
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CWnd3D::OnTimer);
    m_pMenu = new CViewMenu(this, 3, [this](UINT id) { Command(id); });
}

CWnd3D::~CWnd3D()
{
    m_timer.stop();
    // The profile is written only here, so changes from the options dialog stay in memory until
    // the view is destroyed. An animation that a drag or a fixed view switched off is saved as off
    // too.
    WriteProfileInt(kColors, QStringLiteral("Fill Color 3D"), int(m_settings.fillColor));
    WriteProfileInt(kColors, QStringLiteral("Outline Color 3D"), int(m_settings.outlineColor));
    WriteProfileInt(kSettings, QStringLiteral("Render Mode"), m_settings.renderMode);
    WriteProfileInt(kSettings, QStringLiteral("Outline Surfaces"), m_settings.outlineSurfaces ? 1 : 0);
    WriteProfileInt(kSettings, QStringLiteral("Segment Size 3D"), m_settings.segmentSize);
    WriteProfileInt(kSettings, QStringLiteral("Animate 3D"), m_bAnimate ? 1 : 0);
}

bool CWnd3D::SetPart(const QString& script, const QString& symbols, const QString& values)
{
    try {
        // The settings go into the build, which is when a changed segment size takes effect. On a
        // script error the method leaves before the repaint and the timer start.
        m_script.Build(script, symbols, values, nullptr, m_settings);
    } catch (const CScriptError& e) {
        ReportError(e);
        return false;
    }
    update();
    if (m_bAnimate)
        m_timer.start();
    return true;
}

void CWnd3D::SetBackColor(COLORREF colour)
{
    m_crBack = colour;
    update();
}

// --- painting ----------------------------------------------------------------------------------

void CWnd3D::PaintPicture(QPainter& painter)
{
    const QImage& picture = m_script.GetPicture();
    if (picture.isNull())
        return;
    const int mode = m_script.GetPictureMode();
    // The sign chooses the corner and the absolute value the sizing: -2 is the size of mode 2 set
    // against the bottom right corner. Mode 3 and the default return early and ignore the sign.
    const bool bottomRight = mode < 0;
    const QSize client = size();
    QSize shown;
    switch (std::abs(mode)) {
    case 1: {
        // Scaled to fit, keeping the aspect.
        const double r = std::max(double(picture.width()) / client.width(), double(picture.height()) / client.height());
        // A 400 x 200 picture in a 200 x 200 view gives r = max(2, 1) = 2 and is shown as 200 x
        // 100. A picture smaller than the view has r below 1 and is enlarged.
        shown = QSize(int(picture.width() / r), int(picture.height() / r));
        break;
    }
    // At 96 dpi a picture 300 pixels wide covers 300 * 96 / 72 = 400 pixels.
    case 2:
        // One picture pixel per point.
        shown = QSize(picture.width() * logicalDpiX() / 72, picture.height() * logicalDpiY() / 72);
        break;
    case 3:
        // A picture larger than the view gets a negative offset and loses about the same amount on
        // both sides.
        painter.drawImage(QPoint((client.width() - picture.width()) / 2, (client.height() - picture.height()) / 2), picture);
        return;
    default:
        // Any other mode stretches the picture over the whole view without keeping its aspect.
        painter.drawImage(rect(), picture);
        return;
    }
    const QPoint at = bottomRight ? QPoint(client.width() - shown.width(), client.height() - shown.height()) : QPoint(0, 0);
    painter.drawImage(QRect(at, shown), picture);
}

void CWnd3D::paintEvent(QPaintEvent*)
{
    ++m_nPaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ColorFromRef(m_crBack));
    // Comes before the scene, so the model is drawn on top, and before the null test, so a picture
    // shows without a scene as well.
    PaintPicture(painter);
    C3DScene* scene = Scene();
    if (!scene)
        return;
    // Isotropic: the model's diagonal across the smaller side, both axes turned, the origin in
    // the middle.
    const CPoint3D s = m_script.GetSize();
    // The diagonal does not depend on the view angles, so the scale stays the same while the model
    // turns. A size of 300 x 400 x 1200 has the diagonal 1300; in a view of 650 x 520 pixels k is
    // min(0.5, 0.4) = 0.4.
    const double d = std::trunc(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z));
    // A model without size, or with a diagonal below 1 that was cut to 0, would otherwise divide
    // by zero.
    const double extent = d != 0 ? d : 1;
    const double k = std::min(width() / extent, height() / extent);
    CPainterSurface surface(painter);
    surface.PushMapping(QTransform(-k, 0, 0, -k, width() / 2, height() / 2));
    scene->Paint(surface);
    surface.PopMapping();
}

// --- the mouse ---------------------------------------------------------------------------------

void CWnd3D::mousePressEvent(QMouseEvent* event)
{
    C3DScene* scene = Scene();
    if (event->button() != Qt::LeftButton || !scene) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The drag starts from the fixed angles 45, -45, 0 and not from where the animation stood.
    // Clearing the flag also keeps the next SetPart from starting the timer again.
    if (m_bAnimate) {
        m_timer.stop();
        m_bAnimate = false;
        scene->SetViewAngles(45, -45, 0);
    }
    // Render mode 3 turns as a wire frame.
    if (m_settings.renderMode == 3) {
        // Only the scene is switched. m_settings keeps the 3, by which mouseReleaseEvent knows
        // that it has to restore the mode.
        scene->SetRenderMode(0);
        update();
    }
    m_ptLast = event->position().toPoint();
    m_bDragging = true;
}

void CWnd3D::mouseMoveEvent(QMouseEvent* event)
{
    C3DScene* scene = Scene();
    if (!m_bDragging || !scene)
        return;
    const QPoint p = event->position().toPoint();
    // Old minus new position: dragging 10 pixels to the right gives -10, so the first angle grows
    // by 10, one degree per pixel.
    const QPoint d = m_ptLast - p;
    m_ptLast = p;
    const Qt::KeyboardModifiers keys = event->modifiers();
    if (keys & Qt::ShiftModifier) {
        setCursor(Qt::SizeHorCursor);
        int x = 0, y = 0;
        scene->GetPanOffset(x, y);
        // The offset moves by two units per pixel.
        scene->SetPanOffset(x + 2 * d.x(), y + 2 * d.y());
    } else if (keys & Qt::ControlModifier) {
        setCursor(Qt::SizeVerCursor);
        // Dragging 100 pixels upwards adds 100 * 0.005 = 0.5 to the zoom, which is held between
        // the two limits.
        scene->SetZoom(std::clamp(scene->GetZoom() + d.y() * 0.005, kMinZoom, kMaxZoom));
    } else {
        setCursor(Qt::SizeAllCursor);
        double a0 = 0, a1 = 0, a2 = 0;
        scene->GetViewAngles(a0, a1, a2);
        scene->SetViewAngles(a0 - d.x(), a1 + d.y(), a2);
    }
    update();
}

void CWnd3D::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bDragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    unsetCursor();
    // Undoes the wire frame set in mousePressEvent; in the other modes the scene was not switched.
    if (C3DScene* scene = Scene(); scene && m_settings.renderMode == 3) {
        scene->SetRenderMode(3);
        update();
    }
}

void CWnd3D::OnTimer()
{
    C3DScene* scene = Scene();
    // The timer keeps running while the view is hidden, but the model stands still and goes on
    // from the same angles when shown.
    if (!isVisible() || !scene)
        return;
    double a[3] = {0, 0, 0};
    scene->GetViewAngles(a[0], a[1], a[2]);
    // At the timer's 100 ms these steps are 30, 50 and 70 degrees a second.
    const double step[3] = {3, 5, 7};
    for (int i = 0; i < 3; ++i) {
        a[i] += step[i];
        // A single subtraction is enough for an angle that was below 360 before the step: 358 + 5
        // = 363 becomes 3.
        if (a[i] >= 360)
            a[i] -= 360;
    }
    scene->SetViewAngles(a[0], a[1], a[2]);
    update();
}

// --- menu and commands -------------------------------------------------------------------------

bool CWnd3D::HasAngles(double a0, double a1, double a2) const
{
    double b0 = 0, b1 = 0, b2 = 0;
    if (!Scene())
        return false;
    Scene()->GetViewAngles(b0, b1, b2);
    // Compared exactly, so even a one-degree turn takes the check mark off a fixed view.
    return b0 == a0 && b1 == a1 && b2 == a2;
}

void CWnd3D::UpdateMenu()
{
    const bool scene = Scene() != nullptr;
    // Animation and the fixed views need a scene, whereas the variables entry depends only on
    // installed script windows.
    m_pMenu->SetState(ID_VIEW3D_ANIMATE, scene, scene && m_bAnimate);
    m_pMenu->SetState(ID_VIEW3D_FRONT, scene, HasAngles(90, 0, 0));
    m_pMenu->SetState(ID_VIEW3D_SIDE, scene, HasAngles(0, -90, 0));
    m_pMenu->SetState(ID_VIEW3D_TOP, scene, HasAngles(0, 0, 0));
    m_pMenu->SetState(ID_VIEW3D_VARIABLES, GetScriptWindows() != nullptr,
                      IsScriptWindowOpen(m_script.GetEngine(), CScriptWindows::Variables));
}

void CWnd3D::contextMenuEvent(QContextMenuEvent* event)
{
    UpdateMenu();
    m_pMenu->Popup(event->globalPos());
}

void CWnd3D::SetView(double a0, double a1, double a2)
{
    // A running timer would turn the model away from the chosen view at its next tick, and a flag
    // left set would let the next SetPart start it again.
    m_timer.stop();
    m_bAnimate = false;
    if (C3DScene* scene = Scene()) {
        scene->SetViewAngles(a0, a1, a2);
        scene->SetZoom(1.0);
        scene->SetPanOffset(0, 0);
    }
    update();
}

bool CWnd3D::Command(UINT id)
{
    // The enabled states may be stale when a command does not come from the menu, so they are
    // refreshed before the test.
    UpdateMenu();
    if (QAction* a = m_pMenu->Action(id); a && !a->isEnabled())
        return false;
    switch (id) {
    case ID_VIEW3D_FRONT:
        SetView(90, 0, 0);
        return true;
    case ID_VIEW3D_SIDE:
        SetView(0, -90, 0);
        return true;
    case ID_VIEW3D_TOP:
        SetView(0, 0, 0);
        return true;
    case ID_VIEW3D_ANIMATE:
        // Zoom and offset are reset for both directions of the switch. The angles are set only
        // when stopping; a started animation goes on from the current ones.
        if (C3DScene* scene = Scene()) {
            scene->SetZoom(1.0);
            scene->SetPanOffset(0, 0);
        }
        m_bAnimate = !m_bAnimate;
        if (m_bAnimate) {
            m_timer.start();
        } else {
            m_timer.stop();
            if (C3DScene* scene = Scene())
                scene->SetViewAngles(45, -45, 0);
            update();
        }
        return true;
    case ID_VIEW3D_OPTIONS:
        OnOptions();
        return true;
    case ID_VIEW3D_VARIABLES:
        return ToggleScriptWindow(m_script.GetEngine(), CScriptWindows::Variables, this, _str(10132), 10029);
    case ID_VIEW3D_HELP:
        ShowHelpTopic(QStringLiteral("Catalog/3D_View"), QString());
        return true;
    default:
        return false;
    }
}

void CWnd3D::OnOptions()
{
    C3DOptionsDlg dlg(this);
    // Filled from the live settings and not from the profile, which the destructor writes and
    // which would still hold the older values.
    dlg.m_nSegmentSize = m_settings.segmentSize;
    dlg.m_nRenderMode = m_settings.renderMode;
    dlg.m_nOutlineSurfaces = m_settings.outlineSurfaces ? 1 : 0;
    dlg.m_clrOutline = m_settings.outlineColor;
    dlg.m_clrFill = m_settings.fillColor;
    if (dlg.DoModal() != IDOK)
        return;
    m_settings.segmentSize = dlg.m_nSegmentSize;   // from the next part on
    m_settings.renderMode = dlg.m_nRenderMode;
    m_settings.outlineSurfaces = dlg.m_nOutlineSurfaces > 0;
    m_settings.outlineColor = dlg.m_clrOutline;
    m_settings.fillColor = dlg.m_clrFill;
    if (C3DScene* scene = Scene()) {
        // The present scene takes over these four settings without a new build. The segment size
        // is missing here because it is passed in when SetPart builds a part.
        scene->SetRenderMode(m_settings.renderMode);
        scene->SetOutlineSurfaces(m_settings.outlineSurfaces);
        scene->SetFillColor(m_settings.fillColor);
        scene->SetOutlineColor(m_settings.outlineColor);
        update();
    }
}
