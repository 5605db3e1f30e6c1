// The flat-pattern view.
#include "views/widgets/WndShapes.h"
#include "host/CatalogView.h"
#include "host/HostHelpers.h"
#include "views/widgets/ViewOptionsDlg.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "geometry/Cutouts.h"
#include "views/widgets/CutoutsDlg.h"
#include "views/widgets/MeasureTracker.h"
#include "views/widgets/ScriptWindows.h"
#include "views/widgets/ViewMenu.h"
#include "views/widgets/ViewPrinting.h"
#include "views/ViewCommandIds.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

// Works in two passes: a build runs the piece's script and records what its commands draw, and a
// paint draws the built shape and lays that recording over it. The runner holds one device mapping
// at a time, so the build, the paint and the print each set it before using it and keep a copy of
// the result. The mouse code turns pixels into logical units with the copy from the last paint.
// The zoom mode links mouse and paint: 0 is the whole piece, 1 a rectangle being dragged, 2 a
// rectangle in force. Menu choices go through Command, which refreshes the menu states before it
// acts.
const char* const kCutoutMimeType = "application/x-kestrin-3d-cutout-data";

namespace {

const QString kShapesColors = QStringLiteral("Colors");
const QString kShapesSettings = QStringLiteral("Settings");

// Ties a profile key to a colour member, so the constructor and the destructor walk the same table
// and cannot disagree about a key. The background has no row here: it comes from SetBackColor and
// is not stored.
struct KColorKey {
    const char* key;
    COLORREF KShapeColors::*member;
};
const KColorKey kColorKeys[] = {
    {"Haircross Color Shapes", &KShapeColors::haircross}, {"Torch Color", &KShapeColors::torch},
    {"Pen Color", &KShapeColors::pen},                    {"Path Color", &KShapeColors::path},
    {"Fore Color Shapes", &KShapeColors::fore},
};

} // namespace

CWndShapes::CWndShapes(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WndShapes"));
    // Qt does not clear the widget before a paint with this attribute, so paintEvent has to fill
    // the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The value the member already has serves as the default when the profile has no entry.
    for (const KColorKey& k : kColorKeys)
        m_colors.*k.member = COLORREF(GetProfileInt(kShapesColors, QLatin1String(k.key), int(m_colors.*k.member)));
    m_bTrueTextSize = GetProfileInt(kShapesSettings, QStringLiteral("Use True Text Size"), 1) != 0;
    m_pMenu = new CViewMenu(this, 9, [this](UINT id) { Command(id); });
}

CWndShapes::~CWndShapes()
{
    for (const KColorKey& k : kColorKeys)
        WriteProfileInt(kShapesColors, QLatin1String(k.key), int(m_colors.*k.member));
    WriteProfileInt(kShapesSettings, QStringLiteral("Use True Text Size"), m_bTrueTextSize ? 1 : 0);
    // Both objects were given a pointer to this view, so they go while its members still exist.
    m_pTracker.reset();
    m_pCutoutsDlg.reset();
}

// --- the part and its piece ----------------------------------------------------------------------

bool CWndShapes::SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values)
{
    // The zoom rectangle is in the old part's logical units, so it is dropped first, even when the
    // new script then fails. After a failure the caption is not touched and no build is asked for.
    m_nZoomMode = 0;
    CCatalogView* bar = GetCatalogView();
    const bool editor = bar && bar->IsPartsEditorVisible();
    if (!m_runner.SetPart(name, script, symbols, values, editor))
        return false;
    SetCaption();
    Rebuild();
    return true;
}

void CWndShapes::SetCutouts(CCutoutList* list)
{
    // The runner keeps the bare pointer for later builds, menu updates and pastes, so the list
    // must live until another one or null is set here.
    m_runner.SetCutouts(list);
    Rebuild();
}

// An index the runner refuses changes nothing here. The zoom mode is left alone, so a rectangle in
// force applies to the new piece too.
bool CWndShapes::ShowPiece(int index)
{
    if (!m_runner.SetShownPiece(index))
        return false;
    Rebuild();
    SetCaption();
    if (CCatalogView* bar = GetCatalogView())
        bar->SelectInMacroList(m_runner.GetShownPiece());
    return true;
}

void CWndShapes::SetCaption()
{
    // No piece shown: the bar's own title (the third of 60996, which the catalogue window gives
    // it), never an empty one, nor the piece of the part shown before.
    if (QWidget* bar = parentWidget()) {
        const QString piece = m_runner.GetShownPiece();
        // Sections count from 0: "a|b|c" gives "c".
        bar->setWindowTitle(piece.isEmpty() ? _str(60996).section(QLatin1Char('|'), 2, 2) : piece);
    }
    UpdateMenu();
}

void CWndShapes::SetBackColor(COLORREF colour)
{
    // A repaint is enough, because paintEvent reads the background from m_colors each time.
    m_colors.background = colour;
    update();
}

bool CWndShapes::DialogVisible() const
{
    return m_pCutoutsDlg && m_pCutoutsDlg->isVisible();
}

// The piece for the screen: its commands draw their preview into a picture that every paint
// replays; the cutouts are cut in only while the cutouts window is closed (it shows them).
void CWndShapes::Build()
{
    // Size and flag are set before the script runs, so a build that fails still counts as done and
    // the next paint does not run the script again.
    m_builtFor = size();
    m_bBuilt = true;
    ++m_nBuilds;
    // The list is taken out of the runner just for this build and put back at the end; without
    // that the menu, copy and paste would find no cutouts.
    CCutoutList* cutouts = m_runner.GetCutouts();
    if (DialogVisible())
        m_runner.SetCutouts(nullptr);
    m_runner.SetColors(m_colors);
    // No zoom is passed, so the preview is recorded in a mapping of its own, which paintEvent
    // later converts.
    m_runner.SetDevice(size());
    m_preview = QPicture();
    {
        // The inner block ends the painter, and with it the recording, before the picture is
        // replayed.
        QPainter painter(&m_preview);
        CPainterSurface surface(painter);
        m_runner.BuildPiece(&surface);
    }
    m_buildMapping = m_runner.GetMapping();
    m_runner.SetCutouts(cutouts);
}

void CWndShapes::Rebuild()
{
    // Clearing the flag first covers a view that has no size yet: the build is skipped here and
    // made by the first paint.
    m_bBuilt = false;
    if (!size().isEmpty())
        Build();
    update();
}

void CWndShapes::resizeEvent(QResizeEvent*)
{
    // The mapping the piece is built in follows the window's size.
    if (size() != m_builtFor)
        Rebuild();
}

void CWndShapes::paintEvent(QPaintEvent*)
{
    ++m_nPaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ColorFromRef(m_colors.background));
    // Catches a build put off while the view was empty, and a size that changed since the last
    // one.
    if (!m_bBuilt || m_builtFor != size())
        Build();
    CPainterSurface surface(painter);
    // A build leaves the runner in the unzoomed mapping, so it is set again here. The rectangle is
    // passed in mode 2 alone, since during a drag it still holds pixels.
    m_runner.SetDevice(size(), false, QSize(0, 0), m_nZoomMode, m_nZoomMode == 2 ? m_zoom : QRect());
    m_runner.DrawPiece(surface, m_colors, m_bTrueTextSize, m_bShowPoints);
    m_mapping = m_runner.GetMapping();
    // The commands' preview, in the mapping it was drawn in, moved to the one in force.
    painter.save();
    // The left factor applies first: back from build pixels to logical units, then on to the
    // current pixels. With 0.5 pixels per unit at the build and 2 now, a mark at pixel 50 goes to
    // unit 100 and then to pixel 200.
    painter.setTransform(m_buildMapping.inverted() * m_mapping);
    painter.drawPicture(0, 0, m_preview);
    painter.restore();
    if (DialogVisible()) {
        // Handed over at each paint, so the open window follows a change of piece or of cutouts.
        m_pCutoutsDlg->SetShape(m_runner.GetShownPiece(), m_runner.GetCutouts());
        const XY corner = m_runner.GetPoints().value(1);
        surface.PushMapping(m_mapping);
        m_pCutoutsDlg->DrawPreview(surface, QPoint(ToWholeInt(corner.x), ToWholeInt(corner.y)), m_runner.GetScale(),
                                   m_runner.GetEngine().GetEval(), m_colors.torch, m_colors.path);
        surface.PopMapping();
    }
    // Drawn after the transform is restored, as the rectangle is in pixels; normalized because the
    // drag may run up or to the left.
    if (m_nZoomMode == 1) {
        painter.setPen(QPen(Qt::black, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_zoom.normalized());
    }
}

// --- zoom and measuring --------------------------------------------------------------------------

void CWndShapes::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    if (event->modifiers() & Qt::ControlModifier) {
        m_nZoomMode = 1;
        // The size 0 marks a drag that has not moved. A Ctrl click without a move therefore ends
        // in mode 0 on release, which also takes back an earlier zoom.
        m_zoom = QRect(p, QSize(0, 0));
        return;
    }
    if (m_pTracker)
        return;
    // Millimetres per pixel: one pixel in logical units over the scale.
    const double k = std::abs(m_mapping.m11());
    // A scale below 1 counts as 1, so the division holds. With 0.5 pixels per unit and scale 10, a
    // pixel is 2 units, or 0.2 mm.
    const int s = std::max(1, m_runner.GetScale());
    const double f = k > 0 ? 1.0 / (k * s) : 1.0 / s;
    m_nSnapState = 0;
    m_pTracker = std::make_unique<CMeasureTracker>(this, p, f, m_colors.haircross);
}

void CWndShapes::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (m_nZoomMode == 1) {
        m_zoom.setBottomRight(p);
        update();
    } else if (m_pTracker) {
        Measure(p, event->modifiers());
    }
}

// Finds an item end within about 10 pixels of the point, leaving out the excluded one; nothing
// without a built shape. The tolerance is turned into logical units: at 0.25 pixels per unit it is
// 40.
std::optional<QPoint> CWndShapes::Snap(QPoint logical, const QPoint* exclude) const
{
    const CShape* shape = m_runner.GetCurrentShape();
    if (!shape)
        return std::nullopt;
    const double k = std::abs(m_mapping.m11());
    const int tol = k > 0 ? int(10 / k) : 10;
    return shape->SnappedTo(logical, QSize(tol, tol), exclude);
}

void CWndShapes::Measure(QPoint p, Qt::KeyboardModifiers keys)
{
    const QTransform back = m_mapping.inverted();
    const QPoint l = back.map(p);
    // An item end near the mouse; with a first end, another one.
    m_nSnapState = m_pTracker->Step(m_nSnapState, p, keys, [&](const QPoint* first) -> std::optional<QPoint> {
        // Just the presence of the first end is read from the argument. Its position comes from
        // m_ptFirstSnap, kept in logical units, because a trip through whole pixels could round it
        // off the item end and the exclusion would miss.
        const QPoint firstLogical = first ? m_ptFirstSnap : QPoint();
        const std::optional<QPoint> end = Snap(l, first ? &firstLogical : nullptr);
        if (!end)
            return std::nullopt;
        if (!first)
            m_ptFirstSnap = *end;
        // The tracker works in pixels, like the mouse point it was given, so the end found is
        // mapped back.
        return m_mapping.map(*end);
    }, m_ptFirstDevice);
}

void CWndShapes::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pTracker.reset();
    if (m_nZoomMode == 1) {
        const QRect r = m_zoom.normalized();
        // Tested on the raw rectangle, whose width or height is 0 when the mouse did not move or
        // came back to the start.
        if (m_zoom.width() == 0 || m_zoom.height() == 0) {
            m_nZoomMode = 0;
        } else {
            // Logical units, y up: the rectangle's left and lower edge first.
            const QTransform back = m_mapping.inverted();
            const QPoint a = back.map(r.topLeft()), b = back.map(r.bottomRight());
            // With y up the upper pixel has the larger value: pixel rows 10 and 110 may map to 900
            // and 700, so the minimum 700 becomes the rectangle's top. m_zoom must hold logical
            // units before the mode becomes 2, as paintEvent then passes it to the runner.
            m_zoom = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                           QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
            m_nZoomMode = 2;
        }
    }
    update();
}

// --- menu and commands -------------------------------------------------------------------------

bool CWndShapes::CutoutsEditable() const
{
    const CCutoutList* list = m_runner.GetCutouts();
    // The row needs a positive ID, and the open cutouts window blocks the menu's own changes. A
    // true result also means the list is not null, which UpdateMenu relies on.
    return list && list->IsEditable() && list->GetRowID() > 0 && !DialogVisible();
}

void CWndShapes::UpdateMenu()
{
    CScriptEngine& engine = m_runner.GetEngine();
    const bool windows = GetScriptWindows() != nullptr;
    m_pMenu->SetState(ID_SHAPES_VARIABLES, windows, IsScriptWindowOpen(engine, CScriptWindows::Variables));
    m_pMenu->SetState(ID_SHAPES_TRACE, windows, IsScriptWindowOpen(engine, CScriptWindows::Trace));
    m_pMenu->SetState(ID_SHAPES_POINTS, true, m_bShowPoints);
    const CCutoutList* list = m_runner.GetCutouts();
    const bool editable = CutoutsEditable();
    const QString shown = m_runner.GetShownPiece();
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    m_pMenu->SetState(ID_SHAPES_CUTOUTS, editable);
    m_pMenu->SetState(ID_SHAPES_REMOVE_CUTOUTS, editable && list->GetSize() > 0);
    m_pMenu->SetState(ID_SHAPES_COPY_CUTOUTS, editable && list->HasCutouts(shown));
    m_pMenu->SetState(ID_SHAPES_PASTE_CUTOUTS, editable && clip && clip->hasFormat(QLatin1String(kCutoutMimeType)));
    m_pMenu->SetState(ID_SHAPES_DXF_EXPORT, m_runner.GetCurrentShape() != nullptr);
    // One entry per piece: its name, "+" when the row has cutouts of it; the shown one checked.
    m_pMenu->ClearExtra();
    const QStringList& pieces = m_runner.GetShapeList();
    for (int i = 0; i < pieces.size(); ++i) {
        const QString text = pieces[i] + (list && list->HasCutouts(pieces[i]) ? QStringLiteral("+") : QString());
        QAction* a = m_pMenu->AddExtra(text, [this, i] { ShowPiece(i); });
        a->setCheckable(true);
        a->setChecked(pieces[i] == shown);
    }
}

void CWndShapes::contextMenuEvent(QContextMenuEvent* event)
{
    UpdateMenu();
    m_pMenu->Popup(event->globalPos());
}

bool CWndShapes::Command(UINT id)
{
    // The states are refreshed here too, so a command that did not come from the popup obeys the
    // same rules. A disabled entry gives false, like an unknown id; an id without a menu entry
    // goes on to the switch.
    UpdateMenu();
    if (QAction* a = m_pMenu->Action(id); a && !a->isEnabled())
        return false;
    switch (id) {
    case ID_SHAPES_VARIABLES:
        return ToggleScriptWindow(m_runner.GetEngine(), CScriptWindows::Variables, this, _str(10132), 10030);
    case ID_SHAPES_TRACE:
        return ToggleScriptWindow(m_runner.GetEngine(), CScriptWindows::Trace, this, _str(10557), 10558);
    case ID_SHAPES_POINTS:
        // The markers are drawn by the paint and are not part of the build, so no rebuild is
        // needed.
        m_bShowPoints = !m_bShowPoints;
        update();
        return true;
    case ID_SHAPES_OPTIONS:
        OnOptions();
        return true;
    case ID_SHAPES_CUTOUTS:
        OnCutoutsDialog();
        return true;
    case ID_SHAPES_REMOVE_CUTOUTS:
        // Rebuilds when the list reports a removal; the result is true either way, as it says that
        // the command was handled.
        if (CCutoutList* list = m_runner.GetCutouts(); list && list->RemoveAll(false))
            Rebuild();
        return true;
    case ID_SHAPES_HELP:
        ShowHelpTopic(QStringLiteral("Catalog/Shape_View"), QString());
        return true;
    case ID_SHAPES_DXF_EXPORT:
        OnExportDxf();
        return true;
    case ID_SHAPES_COPY_CUTOUTS:
        OnCopy();
        return true;
    case ID_SHAPES_PASTE_CUTOUTS:
        OnPaste();
        return true;
    case ID_SHAPES_PRINT_1000:
    case ID_SHAPES_PRINT_2000:
    case ID_SHAPES_PRINT_3000:
    case ID_SHAPES_PRINT_DRAWING:
        OnPrint(id);
        return true;
    default:
        return false;
    }
}

// The dialog works on copies, so leaving it without OK changes nothing. The new values reach the
// profile when the view is destroyed.
void CWndShapes::OnOptions()
{
    CShapeOptionsDlg dlg(this);
    dlg.m_clrTorch = m_colors.torch;
    dlg.m_clrPen = m_colors.pen;
    dlg.m_clrPath = m_colors.path;
    dlg.m_clrFore = m_colors.fore;
    dlg.m_clrCrosshair = m_colors.haircross;
    dlg.m_bTrueTextSize = m_bTrueTextSize;
    if (dlg.DoModal() != IDOK)
        return;
    m_colors.torch = dlg.m_clrTorch;
    m_colors.pen = dlg.m_clrPen;
    m_colors.path = dlg.m_clrPath;
    m_colors.fore = dlg.m_clrFore;
    m_colors.haircross = dlg.m_clrCrosshair;
    m_bTrueTextSize = dlg.m_bTrueTextSize;
    // A repaint would not do: the recorded preview still has the old colours.
    Rebuild();
}

void CWndShapes::OnCutoutsDialog()
{
    // Made on first use and kept, so later calls show the same window again.
    if (!m_pCutoutsDlg) {
        m_pCutoutsDlg = std::make_unique<CCutoutsDlg>(this);
        m_pCutoutsDlg->SetView(this);
    }
    m_pCutoutsDlg->SetShape(m_runner.GetShownPiece(), m_runner.GetCutouts());
    // Beside the view, to its left, level with its top.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    m_pCutoutsDlg->move(topLeft.x() - m_pCutoutsDlg->width(), topLeft.y());
    m_pCutoutsDlg->show();
    m_pCutoutsDlg->raise();
    // Must follow show(): the build leaves the cutouts out once the window is visible.
    Rebuild();
}

void CWndShapes::OnCopy()
{
    const CCutoutList* list = m_runner.GetCutouts();
    if (!list)
        return;
    const QString text = list->CopyText(m_runner.GetShownPiece());
    // An empty text leaves the clipboard as it was.
    if (text.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setData(QLatin1String(kCutoutMimeType), text.toUtf8());
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void CWndShapes::OnPaste()
{
    CCutoutList* list = m_runner.GetCutouts();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!list || !data || !data->hasFormat(QLatin1String(kCutoutMimeType)))
        return;
    // The clipboard keeps what it holds: the same cutouts can go to several pieces.
    const QString text = QString::fromUtf8(data->data(QLatin1String(kCutoutMimeType)));
    if (list->PasteText(text, m_runner.GetShownPiece()))
        Rebuild();
}

void CWndShapes::OnPrint(UINT id)
{
    QSize area(0, 0);   // ID_SHAPES_PRINT_DRAWING: the drawing's own size
    if (id == ID_SHAPES_PRINT_1000)
        area = QSize(1000, 500);
    else if (id == ID_SHAPES_PRINT_2000)
        area = QSize(2000, 1000);
    else if (id == ID_SHAPES_PRINT_3000)
        area = QSize(3000, 1500);
    // The piece is built again for the page, because its commands draw in the page's mapping,
    // straight onto the paper. The screen's zoom is not passed on. Cutouts are held back as in
    // Build, then restored before the shape is drawn. Afterwards the runner still holds the page's
    // build, hence the rebuild at the end.
    PrintViewPage(_str(10133), [&](QPainter& painter, const QRect& page) {
        CPainterSurface surface(painter);
        CCutoutList* cutouts = m_runner.GetCutouts();
        if (DialogVisible())
            m_runner.SetCutouts(nullptr);
        m_runner.SetColors(m_colors);
        m_runner.SetDevice(page.size(), true, area);
        m_runner.BuildPiece(&surface);
        m_runner.SetCutouts(cutouts);
        m_runner.DrawPiece(surface, m_colors, m_bTrueTextSize, m_bShowPoints);
        m_printMapping = m_runner.GetMapping();
        m_printPage = page.size();
    });
    // The screen's piece again.
    Rebuild();
}

void CWndShapes::OnExportDxf()
{
    if (!m_runner.GetCurrentShape())
        return;
    // The piece's name is the proposed file name: a piece "Side" gives "Side.dxf".
    const QString path = GetUI()->SaveFileDialog(QStringLiteral("%1.dxf").arg(m_runner.GetShownPiece()),
                                                 QStringLiteral("dxf"),
                                                 QStringLiteral("DXF Files (*.dxf)|*.dxf|All files (*.*)|*.*||"),
                                                 QString());
    if (path.isEmpty())
        return;
    // This form is for the messages; the file itself is written under the path as returned.
    const QString shown = QDir::toNativeSeparators(path);
    // The question comes up just for an existing file, and any answer but Yes leaves that file
    // untouched.
    if (QFileInfo::exists(path) && Ask(FormatStr(60211, shown), _str(10133), MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return;
    QString error;
    if (!m_runner.WriteDXF(path, &error))
        Ask(FormatStr(60210, shown, error), _str(10133), MB_OK | MB_ICONWARNING);
}
