// The shapes runner: the runs for display and production, the mapping of the drawing area, the
// dispatch of the words, the part-shape module words and the production words. The drawing
// words are in ShapesCommands.cpp, the shape, text and piece words in ShapesCuttingWords.cpp,
// the DXF exchange in ShapesDxf.cpp.
#include "views/ShapesRunner.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/UserAbort.h"
#include "script/TextMacros.h"
#include "platform/Tokenizer.h"
#include "geometry/Cutouts.h"
#include "views/ViewMath.h"
#include <cmath>

namespace {

// Runs shapes scripts for display and for production. For display, SetPart loads a script and runs
// its main section, BuildPiece runs the macro of the shown piece into a new shape, and DrawPiece
// paints that shape. For production, GenerateShapes runs the main section and the requested macro,
// and each genpart builds one piece and hands it to the request. In both, the engine calls
// OnScriptCommand, and whether m_pRequest and m_pShape are set decides which groups of words
// apply. m_pDC is borrowed and must be released before a run or a painting ends.
struct KWord {
    int code;
    const char* word;
};

// Ties each word to its command code; two words may share a code, as nosplit and nosplits do. A
// new word needs an entry here and a case in one of the command methods. genpart is missing
// because it is the engine's own word, which ProductionCommand takes over.
const KWord kWords[] = {
    {CShapesRunner::CMD_SIZE, "size"},         {CShapesRunner::CMD_USESEAM, "useseam"},
    {CShapesRunner::CMD_USESPLIT, "usesplit"}, {CShapesRunner::CMD_SEAM, "seam"},
    {CShapesRunner::CMD_AUTONOTCH, "autonotch"}, {CShapesRunner::CMD_NOTCH, "notch"},
    {CShapesRunner::CMD_PGET, "pget"},         {CShapesRunner::CMD_PSET, "pset"},
    {CShapesRunner::CMD_GOTO, "goto"},         {CShapesRunner::CMD_BACK, "back"},
    {CShapesRunner::CMD_LABEL, "label"},       {CShapesRunner::CMD_TEXT, "text"},
    {CShapesRunner::CMD_PRINT, "print"},       {CShapesRunner::CMD_JOIN, "join"},
    {CShapesRunner::CMD_BOX, "box"},           {CShapesRunner::CMD_PLINE, "pline"},
    {CShapesRunner::CMD_RLINE, "rline"},       {CShapesRunner::CMD_CIRCLE, "circle"},
    {CShapesRunner::CMD_ARC, "arc"},           {CShapesRunner::CMD_GENHOLES, "genholes"},
    {CShapesRunner::CMD_HSPLIT, "hsplit"},     {CShapesRunner::CMD_VSPLIT, "vsplit"},
    {CShapesRunner::CMD_PLATESIZE, "platesize"}, {CShapesRunner::CMD_NOSPLIT, "nosplit"},
    {CShapesRunner::CMD_NOSPLIT, "nosplits"},  {CShapesRunner::CMD_CONE, "cone"},
    {CShapesRunner::CMD_RSECT, "rsect"},       {CShapesRunner::CMD_PSECT, "psect"},
    {CShapesRunner::CMD_CINTERSECT, "cintersect"}, {CShapesRunner::CMD_INTERSECT, "intersect"},
    {CShapesRunner::CMD_DEFPARTS, "defparts"}, {CShapesRunner::CMD_TAG, "tag"},
    {CShapesRunner::CMD_PATHLENGTH, "pathlength"}, {CShapesRunner::CMD_MACHINE, "machine"},
    {CShapesRunner::CMD_CUTOUT, "cutout"},     {CShapesRunner::CMD_IMPORT, "import"},
    {CShapesRunner::CMD_ACCESSORY, "accessory"}, {CShapesRunner::CMD_NEST, "nest"},
    {CShapesRunner::CMD_ROTATE, "rotate"},     {CShapesRunner::CMD_MIRROR, "mirror"},
    {CShapesRunner::CMD_LAYERS, "layers"},     {CShapesRunner::CMD_SHOWPART, "showpart"},
    {CShapesRunner::CMD_POLY, "poly"},         {CShapesRunner::CMD_MEASURE, "measure"},
    {CShapesRunner::CMD_LOAD, "load"},         {CShapesRunner::CMD_SETPARAMS, "setparams"},
    {CShapesRunner::CMD_GETSIZE, "getsize"},   {CShapesRunner::CMD_DRAW, "draw"},
    {CShapesRunner::CMD_SETOPTION, "setoption"},
};

constexpr double kRunnerRad = 0.017453292519943295;

double Var(CScriptEngine& e, const char* name)
{
    // Starts at 0, the result for a name that GetVar does not fill.
    double v = 0;
    e.GetVar(QLatin1String(name), v);
    return v;
}

} // namespace

CShapesRunner::CShapesRunner()
{
    for (const KWord& w : kWords)
        m_engine.AddCommand(w.code, QLatin1String(w.word));
    m_engine.m_nSourceID = 10021;
    // Until a layers word changes it, each layer maps to itself.
    for (int i = 0; i < 16; ++i)
        m_layerMap[i] = i;
    m_nMachine = g_nDefaultMachineID;
}

CShapesRunner::~CShapesRunner()
{
    m_module.Unload();
}

// ---------------------------------------------------------------------------------------------
// Runs

void CShapesRunner::StartRun()
{
    // Every run starts fresh: no module of an earlier part, plain angles.
    m_module.Unload();
    m_engine.SetNegativeAngles(false);
}

// Replaces the current shape. Material and thickness are copied from the script variables at this
// moment, so a variable changed later does not reach a shape already begun.
void CShapesRunner::NewShape()
{
    m_pShape = std::make_unique<CShape>();
    m_pShape->m_nMaterial = TruncInt(Var(m_engine, "mat"));
    m_pShape->m_dThickness = Var(m_engine, "dicke");
    // The run's machine, not a machine another part's view chose.
    m_pShape->m_nMachine = m_nMachine;
}

void CShapesRunner::ReportScriptError(CScriptError& error, bool fillLine)
{
    error.m_nSource = 10021;
    // Errors thrown by the command methods carry line -1; they get the line the engine has
    // reached. A line already known is kept.
    if (fillLine && error.m_nLine < 0)
        error.m_nLine = m_engine.GetLineNumber();
    ReportError(error);
}

// Loads a part and runs its main section only, which names the pieces; BuildPiece has to follow to
// get a drawing. A script error is reported here and gives false.
bool CShapesRunner::SetPart(const QString& name, const QString& script, const QString& symbols,
                            const QString& values, bool editorVisible)
{
    StartRun();
    m_nMachine = g_nDefaultMachineID;
    m_pDC = nullptr;
    m_pRequest = nullptr;
    m_sSymbols = symbols;
    m_sValues = values;
    m_PieceNames.clear();
    // An empty name keeps the piece shown before, provided the new script defines it too.
    if (!name.isEmpty())
        m_sShownPiece = name;
    m_nZoomMode = 0;
    m_nScale = 10;
    if (CCatalogView* bar = GetCatalogView())
        m_sLabel = bar->GetLabel();
    if (!m_pShape)
        NewShape();   // shape words of the main section need a target
    for (int i = 0; i < 16; ++i)
        m_layerMap[i] = i;
    try {
        m_engine.Reset();
        m_engine.Load(script);
        m_engine.SetVars(symbols, values);
        // Set after SetVars, so the part's own values cannot replace it. A script can tell its
        // three kinds of run apart: 1 with the editor visible, 0 without, and -1 in production.
        m_engine.SetVar(QStringLiteral("mode"), editorVisible ? 1 : 0);
        m_engine.SetCallback(&CShapesRunner::OnScriptCommand, this);
        m_engine.RunMacro(QString(), true);
    } catch (CScriptError& e) {
        ReportScriptError(e, false);
        return false;
    }
    bool known = false;
    // Compared without regard to case. When the script does not define the wanted piece, the first
    // one is shown, or none if there are no pieces.
    for (const QString& piece : m_PieceNames)
        known |= piece.compare(m_sShownPiece, Qt::CaseInsensitive) == 0;
    if (!known)
        m_sShownPiece = m_PieceNames.isEmpty() ? QString() : m_PieceNames.first();
    return true;
}

// Only selects the piece; the shape stays that of the old one until BuildPiece runs. An index out
// of range changes nothing.
bool CShapesRunner::SetShownPiece(int index)
{
    if (index < 0 || index >= m_PieceNames.size())
        return false;
    m_sShownPiece = m_PieceNames[index];
    m_nCount = 0;
    return true;
}

bool CShapesRunner::BuildPiece(CDrawSurface* preview)
{
    StartRun();
    m_pRequest = nullptr;
    m_pDC = preview;
    // Nothing is pushed on this surface yet, so ReleaseSurface must not pop a mapping unless
    // SetMapping has pushed one.
    m_bMapped = false;
    if (m_pDC)
        m_pDC->SetPen(KPen{KPen::Solid, 10, m_colors.fore});
    m_mapping = QTransform();
    m_size = QSize(0, 0);
    m_ptPen = m_ptOrigin = XY(0, 0);
    // Point numbers start at 0 again for each build, as the macro refers to its own points.
    m_Points.clear();
    if (m_pDC)
        m_pDC->MoveTo(0, 0);
    NewShape();
    bool ok = true;
    if (!m_sShownPiece.isEmpty()) {
        m_pShape->SetShapeName(m_sShownPiece);
        // Done before the macro runs, because its cutout words add to this same list.
        if (m_pCutouts)
            m_pCutouts->RemoveAll(true);
        try {
            m_engine.SetCallback(&CShapesRunner::OnScriptCommand, this);
            m_engine.RunMacro(m_sShownPiece, true);
            // The cutouts need the point list that the macro fills, and the split is made last so
            // that it works on the shape with its cutouts.
            ApplyCutouts();
            AutoSplit(true);
        } catch (CScriptError& e) {
            ReportScriptError(e, true);
            ok = false;
        }
    }
    // Reached after a script error too, so neither the module nor the caller's surface is held
    // once the build is over.
    m_module.Unload();
    ReleaseSurface();
    return ok;
}

void CShapesRunner::ReleaseSurface()
{
    // The surface goes back to the units it had.
    if (m_pDC && m_bMapped)
        m_pDC->PopMapping();
    m_bMapped = false;
    m_pDC = nullptr;
}

// Paints the shape of the last build without running the script again; the mapping comes from the
// size kept by that run and the device given to SetDevice.
void CShapesRunner::DrawPiece(CDrawSurface& dc, const KShapeColors& colors, bool trueTextSize, bool showPoints)
{
    m_colors = colors;
    if (m_device.isEmpty())
        return;   // no room to draw in
    m_pDC = &dc;
    m_bMapped = false;
    SetMapping();
    if (m_pShape)
        m_pShape->Draw(dc, colors.torch, colors.pen, colors.path, trueTextSize);
    if (showPoints) {
        // The surface belongs to the caller, so its pen and brush are kept and put back after the
        // markers.
        const KPen pen = dc.Pen();
        const KBrush brush = dc.Brush();
        dc.SetBrush(KBrush::Solid(colors.background));
        dc.SetPen(KPen{KPen::Solid, 1, colors.haircross});
        // Converted from pixels, so markers and numbers keep their size on the device at any zoom.
        const QSize dot = dc.DeviceToLogical(QSize(5, 5)), cell = dc.DeviceToLogical(QSize(12, 12));
        KFont font;
        font.family = QStringLiteral("Courier New");
        font.height = cell.height();
        font.width = cell.width();
        // Painted from the last point to the first, so where points coincide, such as the start
        // and end of a box, the lower number stays readable on top.
        for (int i = int(m_Points.size()) - 1; i >= 0; --i) {
            const int x = TruncInt(m_Points[i].x), y = TruncInt(m_Points[i].y);
            const int w = dot.width(), h = dot.height();
            dc.Ellipse(x - w / 2, y + h / 2, x - w / 2 + w, y + h / 2 - h);
            // The number below and right of the marker.
            const QString text = QString::number(i);
            const QSize extent = dc.TextExtent(text, font);
            const int left = x - w / 2 + w - 2, top = y + h / 2 - h + 2;
            const int right = x - w / 2 + w + extent.width() + 2, bottom = y + h / 2 - h - extent.height() - 2;
            dc.Polygon({QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)});
            dc.Text(left + 2, top - 2, text, font);
        }
        dc.SetBrush(brush);
        dc.SetPen(pen);
    }
    ReleaseSurface();
}

void CShapesRunner::SetDevice(const QSize& clientPixels, bool printing, const QSize& printSize, int zoomMode,
                              const QRect& zoomRect)
{
    // Only stores the values. They take effect at the next SetMapping, so this has to come before
    // building or drawing.
    m_device = clientPixels;
    m_bPrinting = printing;
    m_printSize = printSize;
    m_nZoomMode = zoomMode;
    m_zoom = zoomRect;
}

// The drawing area (w x h millimetres, or the print or zoom area) fitted to the device with
// margins of 40 pixels: logical y up, the origin at the area's lower right corner. The scale
// stays 10 whatever the size; the mapping alone makes any drawing fit.
void CShapesRunner::SetMapping()
{
    if (!m_pDC)
        return;
    double mx = 40, my = 40;
    double w = 0, h = 0;
    // The first match wins: the print size, then a new zoom area (mode 2), then the zoom area kept
    // from before (mode 1), and otherwise the size of the script. The zoom areas fill the device
    // without margins.
    if (m_bPrinting && m_printSize.width() > 0 && m_printSize.height() > 0) {
        w = double(m_printSize.width()) * m_nScale;
        h = double(m_printSize.height()) * m_nScale;
    } else if (m_nZoomMode == 2) {
        w = std::abs(m_zoom.width());
        h = std::abs(m_zoom.height());
        mx = my = 0;
    } else if (m_nZoomMode == 1 && m_bSavedZoom) {
        w = std::abs(m_savedZoom.width());
        h = std::abs(m_savedZoom.height());
        mx = my = 0;
    } else {
        w = double(m_size.width()) * m_nScale;
        h = double(m_size.height()) * m_nScale;
    }
    if (w == 0 && h == 0)
        return;
    const double devW = m_bPrinting ? std::trunc(m_device.width() * 0.95) : m_device.width();
    const double devH = m_device.height();
    if (devW <= 0 || devH <= 0)
        return;   // an empty device: no mapping, the origin stays
    // Turns the margins from pixels into logical units at the scale of the bare area. For w = 8000
    // on 800 pixels, 40 pixels become 400 and W is 8800; if the width decides k, the margin ends
    // at about 36 pixels.
    mx = std::trunc(w / devW * mx);
    my = std::trunc(h / devH * my);
    double W = w + 2 * mx, H = h + 2 * my;
    // A zero side would divide by zero in k.
    if (W == 0)
        W = 1000;
    else if (H == 0)
        H = 1000;
    // The smaller ratio serves both axes, so the whole area fits and circles stay round.
    const double k = std::min(devW / W, devH / H);
    // The window normally runs from -W to 0 in x, because drawings extend to the left of an origin
    // at the right edge.
    double wx = -W, wy = 0;
    if (m_nZoomMode == 2) {
        wx = m_zoom.left();
        wy = m_zoom.top();
        // Kept so that mode 1 can show the same area again; a mapping without zoom forgets it.
        m_savedZoom = m_zoom;
        m_bSavedZoom = true;
    } else if (m_nZoomMode == 1 && m_bSavedZoom) {
        wx = m_savedZoom.left();
        wy = m_savedZoom.top();
    } else {
        m_bSavedZoom = false;
    }
    // Window origin (wx, wy) at the device's lower left corner, y up.
    if (m_bMapped)
        m_pDC->PopMapping();
    // Maps x to k * (x - wx) and y to devH - k * (y - wy), so (wx, wy) lands at the left end of
    // the bottom edge.
    m_mapping = QTransform(k, 0, 0, -k, -wx * k, devH + wy * k);
    m_pDC->PushMapping(m_mapping);
    m_bMapped = true;
    const double logW = devW / k, logH = devH / k;
    // Spare height is halved to centre the area, but the origin stays at least one margin above
    // the bottom.
    m_ptOrigin.y = std::max(double(TruncInt((logH - H) / 2)), my);
    const double ox = double(TruncInt((logW - W) / 2));
    // With W = 8800, a margin of 400 and no spare width, the origin is -400: the area runs from
    // -8400 to -400, with 400 free on both sides. Half the spare width replaces this once it
    // reaches the margin.
    m_ptOrigin.x = ox < mx ? -mx : ox;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

int CShapesRunner::OnScriptCommand(void* self, CScriptEngine* engine)
{
    // Returns 1 when a group took the word and 0 to leave it to the engine. The first three groups
    // work without a shape; production words need a request, and shape words a shape.
    auto* runner = static_cast<CShapesRunner*>(self);
    CScriptEngine& e = *engine;
    if (runner->ViewCommand(e) || runner->ModuleCommand(e) || runner->DrawingCommand(e))
        return 1;
    if (runner->m_pRequest && runner->ProductionCommand(e))
        return 1;
    if (runner->m_pShape && runner->ShapeCommand(e))
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The part-shape module words

bool CShapesRunner::ModuleCommand(CScriptEngine& e)
{
    switch (e.GetCommand()) {
    case CMD_LOAD:
        m_module.Load(e.GetParamText(0));
        return true;
    case CMD_SETPARAMS: {
        // Parameter 0 keeps its place in the list, so values[i] belongs to parameter i. The
        // selector itself is passed separately as an unscaled integer.
        QVector<double> values;
        for (int i = 0; i < e.GetParamCount(); ++i)
            values.append(e.GetParamDouble(i) * m_nScale);
        m_module.SetParams(e.GetParamInt(0), values);
        return true;
    }
    case CMD_GETSIZE: {
        double w = 0, h = 0;
        m_module.GetSize(e.GetParamInt(0), w, h);
        e.SetVar(e.GetParamText(1), w / m_nScale);
        e.SetVar(e.GetParamText(2), h / m_nScale);
        return true;
    }
    case CMD_DRAW:
        // The module draws from the pen. Without a shape the word is taken but does nothing, so it
        // does not come back to the engine as unknown.
        if (m_pShape)
            m_module.Draw(e.GetParamInt(0), e.GetParamInt(1), double(m_nScale), m_pShape.get(), &m_ptPen);
        return true;
    case CMD_SETOPTION:
        m_module.SetOption(e.GetParamInt(0), e.GetParamDouble(1));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Cutouts and the automatic split

int CShapesRunner::CountCutouts(const QString& piece) const
{
    return m_pCutouts ? m_pCutouts->CountCutouts(piece) : 0;
}

void CShapesRunner::ApplyCutouts()
{
    if (!m_pCutouts || !m_pShape)
        return;
    // Clears the seam that the macro may have set, so it is not in force while the cutouts are
    // generated.
    m_pShape->SetSeam(0, 0);
    // Point 1 of the point list is the reference corner of every cutout.
    const XY corner = Point(1);
    m_pCutouts->Generate(*m_pShape, 4, TruncInt(corner.x), TruncInt(corner.y), m_nScale, m_engine.GetEval());
}

void CShapesRunner::AutoSplit(bool display)
{
    // A split may change the thickness, and the variable is brought in line so that later
    // expressions use the new value.
    if (m_pShape && m_pShape->AutoSplitShape(m_nScale, display))
        m_engine.SetVar(QStringLiteral("dicke"), m_pShape->m_dThickness);
}

// ---------------------------------------------------------------------------------------------
// Production

bool CShapesRunner::GenerateShapes(CShapeList& request)
{
    StartRun();
    m_nMachine = g_nDefaultMachineID;
    m_pDC = nullptr;
    // Setting the request enables the production words. It is the caller's object, so the pointer
    // is cleared on every way out that is handled here.
    m_pRequest = &request;
    bool result = true;
    // A request without a macro or a script is no error: the result is true and nothing is added.
    if (!request.m_sMacro.isEmpty() && !request.m_sScript.isEmpty()) {
        try {
            m_sLabel = request.m_sLabel;
            // The bar has to carry this row's label too, because the label macro uses m_sLabel
            // only when there is no bar.
            if (CCatalogView* bar = GetCatalogView())
                bar->SetLabel(request.m_sLabel);
            // There is no shape until the first genpart, so shape words in the main section are
            // not taken.
            m_pShape.reset();
            m_ptPen = m_ptOrigin = XY(0, 0);
            m_Points.clear();
            m_size = QSize(0, 0);
            m_nScale = 10;
            m_PieceNames.clear();
            for (int i = 0; i < 16; ++i)
                m_layerMap[i] = i;
            m_engine.Reset();
            m_engine.Load(request.m_sScript);
            m_engine.SetVars(request.m_sSymbols, request.m_sValues);
            m_engine.SetVar(QStringLiteral("mode"), -1);
            request.m_dMaterial = std::trunc(Var(m_engine, "mat"));
            if (!request.m_sParams.isEmpty()) {
                // A comma list; commas inside quotes and brackets stay.
                const QStringList assignments = CTokenizer::SplitData(request.m_sParams, QStringLiteral(","), false);
                // Each assignment is evaluated for its effect on the variables and its result is
                // dropped. They run in order and before the script, so a later one can build on an
                // earlier one.
                for (const QString& a : assignments) {
                    double value = 0;
                    m_engine.Evaluate(a, value);
                }
                m_engine.SetVar(QStringLiteral("params"), assignments.size());
            }
            const int cutouts = CountCutouts(QString());
            if (cutouts > 0)
                m_engine.SetVar(QStringLiteral("cutouts"), cutouts);
            m_engine.SetCallback(&CShapesRunner::OnScriptCommand, this);
            // The main section comes first, so the variables it sets and the modules it loads are
            // there for the requested macro.
            m_engine.RunMacro(QString(), true);
            m_engine.RunMacro(request.m_sMacro, true);
            request.m_pCutouts = m_pCutouts;
        } catch (CScriptError& e) {
            ReportScriptError(e, true);
            result = false;
        } catch (const CUserAbort&) {
            // An abort by the user is not a failed row: the state is cleared and the exception
            // passed on, so the caller can stop the whole job.
            m_pShape.reset();
            m_pRequest = nullptr;
            m_bInGenpart = false;
            throw;
        } catch (const std::exception&) {
            result = false;
        }
    }
    m_pRequest = nullptr;
    m_bInGenpart = false;
    // Drops the shape that was being built. Pieces that earlier genparts added to the request are
    // not taken out here.
    if (!result)
        m_pShape.reset();
    return result;
}

bool CShapesRunner::ProductionCommand(CScriptEngine& e)
{
    CShapeList& request = *m_pRequest;
    switch (e.GetCommand()) {
    case CMD_GENPART:
        if (m_pDC)
            return false;   // a preview runs the engine's own genpart
        DoGenpart(e);
        return true;
    case CMD_NEST:
        // The word is taken even with pre-nesting off, so the same script runs under either
        // setting.
        if (g_bPreNesting) {
            XY offset(e.GetParamDouble(2) * m_nScale, e.GetParamDouble(3) * m_nScale);
            request.Merge(e.GetParamText(0), e.GetParamText(1), offset, e.GetParamDouble(4) * kRunnerRad);
        }
        return true;
    case CMD_ROTATE:
        // A missing angle is not the same as 0: it is passed on through the last argument instead.
        if (!e.GetParamText(1).isEmpty())
            request.Rotate(e.GetParamText(0), e.GetParamDouble(1) * kRunnerRad, false);
        else
            request.Rotate(e.GetParamText(0), 0, true);
        return true;
    case CMD_MIRROR: {
        const QString axis = e.GetParamText(1);
        // The first character alone names the axis, and without one nothing is mirrored.
        if (!axis.isEmpty())
            request.Mirror(e.GetParamText(0), axis[0].toLatin1());
        return true;
    }
    default:
        return false;
    }
}

void CShapesRunner::DoGenpart(CScriptEngine& e)
{
    // A genpart inside a piece macro would replace the shape being built.
    if (m_bInGenpart)
        throw CScriptError(_str(60202), -1, -1);
    const QString name = e.GetParamText(0);
    const QString optionText = e.GetParamText(1);
    // Each piece has its own pen and point numbers, starting from scratch.
    m_ptPen = XY(0, 0);
    m_Points.clear();
    NewShape();
    e.SetVar(QStringLiteral("part"), m_pRequest->GetCount() + 1);
    m_pShape->SetShapeName(name);
    m_pShape->m_sNestParam.clear();

    CScriptEngine piece;
    piece.Attach(e, true);
    const int n = CountCutouts(name);
    if (n > 0) {
        e.SetVar(QStringLiteral("cutouts"), n);
        m_pShape->m_sNestParam += u'c';
    } else {
        // Removed, not left alone, because the total set by GenerateShapes or the number of the
        // previous piece would still stand there.
        e.RemoveVar(QStringLiteral("cutouts"));
    }
    m_bInGenpart = true;
    try {
        piece.RunMacro(name, true);
    } catch (...) {
        m_bInGenpart = false;
        throw;
    }
    m_bInGenpart = false;

    // The option letters for Generate; '$' starts the nesting parameters.
    QString options = optionText;
    ExpandMacroTextEx(options, nullptr, &e.GetEval());
    // Capital letters count like small ones. This comes before the '$' is looked for, so the
    // nesting parameters become lower case as well.
    options = options.toLower();
    QString letters;
    bool noBestFit = false;
    // Example: "XB$a" with mirroring allowed and g_nRotateParts 1 gives the letters "xb" and adds
    // "a" to the nesting parameters; with g_nRotateParts 0 the letters are just "x".
    for (int i = 0; i < options.size(); ++i) {
        const QChar c = options[i];
        if (c == u'$') {
            m_pShape->m_sNestParam += options.mid(i + 1);
            break;
        }
        if (c == u'x' || c == u'y') {
            if (g_bAllowMirror)
                letters += c;
        } else if (c == u'b') {
            if (g_nRotateParts == 1)
                letters += c;
        } else if (c == u'n') {
            noBestFit = true;
        } else if (c == u'-') {
            // Negated angles for the rest of this run (the next run starts plain again).
            m_engine.SetNegativeAngles(true);
        } else {
            letters += c;
        }
    }
    // At setting 2 every piece gets the b unless its options contain n. A b written in the script
    // was dropped above, so it cannot appear twice.
    if (g_nRotateParts == 2 && !noBestFit)
        letters.prepend(u'b');
    // Both steps work on m_pShape, so they have to come before the shape is moved out of it.
    ApplyCutouts();
    AutoSplit(false);
    // From here m_pShape is empty and shape words are not taken until the next genpart. The local
    // owner frees the shape if Generate fails.
    std::unique_ptr<CShape> shape = std::move(m_pShape);
    if (!shape->Generate(letters)) {
        // A piece that gives no cutting shape fails the row instead of going missing.
        const QString part = m_pRequest->m_sPartName.isEmpty() ? m_pRequest->m_sLabel : m_pRequest->m_sPartName;
        throw CScriptError(FormatStr(60204, name, part), -1, -1);
    }
    // Ownership passes to the request here, and its count, which numbers the next piece, includes
    // this one.
    m_pRequest->Add(shape.release());
}
