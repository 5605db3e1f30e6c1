// The view, shape, text and piece words of the shapes script: the drawing area, the pieces, the
// machine of the run, DXF imports, and the cutting attributes, texts and cutouts of the shape.
#include "views/ShapesRunner.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "geometry/Cutouts.h"
#include "views/ViewFiles.h"
#include "views/ViewMath.h"
#include <QFile>
#include <cmath>

namespace {

// The runner whose text is being expanded: the text macros' callback has no user data, so the
// runner registers itself for the length of one expansion.
thread_local CShapesRunner* t_pExpanding = nullptr;

} // namespace

// Carries out the words that set up a run and those that give the shape its seams, splits, texts
// and cutouts. ViewCommand works without a shape, while ShapeCommand uses m_pShape unchecked and
// needs one. Texts pass through Expand, which announces the runner in t_pExpanding for the macro
// callback; the scope restores the previous runner even when the expansion throws, so nested
// expansions keep theirs. The callback leaves m_bLabelFlag behind, and DoText reads it to pick the
// setting that shows or hides the text.
struct CExpansionScope {
    explicit CExpansionScope(CShapesRunner* runner) : m_pPrevious(t_pExpanding) { t_pExpanding = runner; }
    ~CExpansionScope() { t_pExpanding = m_pPrevious; }
    CShapesRunner* m_pPrevious;
};

// Answers the macros that depend on the run; false means the name is not answered here. Outside an
// expansion no runner is registered and every name is refused.
bool CShapesRunner::ShapesMacroCallback(const QString& name, const QString& arguments, QString& value)
{
    Q_UNUSED(arguments);
    CShapesRunner* runner = t_pExpanding;
    if (!runner)
        return false;
    // After the expansion the flag tells whether the last macro was the label.
    runner->m_bLabelFlag = name.compare(QLatin1String("label"), Qt::CaseInsensitive) == 0;
    if (runner->m_bLabelFlag && !GetCatalogView()) {
        // No catalogue bar (a production run without a window): the row's own label.
        value = runner->m_sLabel;
        return true;
    }
    if (name.compare(QLatin1String("count"), Qt::CaseInsensitive) == 0) {
        // Counts up at each use, so two count macros in one text give two numbers. defparts and a
        // change of the shown piece start it again.
        value = QString::number(++runner->m_nCount);
        return true;
    }
    if (name.compare(QLatin1String("partno"), Qt::CaseInsensitive) == 0) {
        // The piece being built is added to the request only at the end of its genpart, so its
        // number is one more than the count: an empty request gives 1.
        value = runner->m_pRequest ? QString::number(runner->m_pRequest->GetCount() + 1) : QStringLiteral("1");
        return true;
    }
    return false;
}

QString CShapesRunner::Expand(CScriptEngine& e, int index)
{
    CExpansionScope scope(this);
    return e.ExpandParam(index, &CShapesRunner::ShapesMacroCallback);
}

// ---------------------------------------------------------------------------------------------
// View words: always taken

bool CShapesRunner::ViewCommand(CScriptEngine& e)
{
    switch (e.GetCommand()) {
    case CMD_SIZE:
        // The order matters: SetMapping reads the size and scale and may move the origin, and the
        // pen is then put on the final origin. Without a surface the origin stays (0,0).
        m_size = QSize(e.GetParamInt(0), e.GetParamInt(1));
        m_nScale = 10;
        m_ptOrigin = XY(0, 0);
        if (m_pDC)
            SetMapping();
        m_ptPen = m_ptOrigin;
        Push(m_ptPen);
        return true;
    case CMD_DEFPARTS:
        m_PieceNames.clear();
        m_nCount = 0;
        // Gives "part" a value before the first genpart sets it to a piece number.
        e.SetVar(QStringLiteral("part"), 0);
        for (int i = 0; i < e.GetParamCount(); ++i) {
            const QString name = e.GetParamText(i);
            // The list ends at the first empty name: "A,,B" defines A alone.
            if (name.isEmpty())
                break;
            m_PieceNames.append(name);
        }
        return true;
    case CMD_SHOWPART:
        m_sShownPiece = e.GetParamText(0);
        return true;
    case CMD_MACHINE: {
        int id = 0;
        // A parameter that cannot be read and a number the catalogue does not know are told apart
        // by their messages; in both cases the machine stays as it was.
        if (!e.ReadParamInt(0, id, 0))
            throw CScriptError(QStringLiteral("Bad machine!"), -1, -1);
        if (!GetCatalog().IsValidMachine(id))
            throw CScriptError(QStringLiteral("Invalid machine!"), -1, -1);
        // The machine of this run and its shape; other parts keep the configured one.
        m_nMachine = id;
        if (m_pShape)
            m_pShape->m_nMachine = id;
        return true;
    }
    case CMD_LAYERS:
        ReadIndexMap(e, m_layerMap);
        return true;
    case CMD_IMPORT:
        DoImport(e);
        return true;
    default:
        return false;
    }
}

void CShapesRunner::DoImport(CScriptEngine& e)
{
    if (!m_pShape)
        return;
    QString name = e.GetParamText(0);
    if (name.isEmpty()) {
        CCatalogView* bar = GetCatalogView();
        // A production run uses the label of its own row even when a catalogue bar is open, since
        // the bar's label serves the display.
        name = bar && !m_pRequest ? bar->GetLabel() : m_sLabel;
    }
    int data = 0;
    const QString folder = e.ReadParamInt(1, data, 0) && data > 0 ? ViewDataFolder() : ViewCatalogFolder();
    const double factor = e.GetParamText(2).isEmpty() ? 1.0 : e.GetParamDouble(2);
    QFile file;
    // A drawing that cannot be opened is passed over without an error, and the script goes on with
    // the shape as it is.
    if (!OpenViewFile(file, folder, name, QStringLiteral(".dxf")))
        return;
    ImportDXF(file, factor);
    file.close();
    m_pShape->OptimizePaths(NumberValue(GetMachineString(QStringLiteral("DXF"), QStringLiteral("Snap Distance"),
                                                         QStringLiteral("10.0"))));
}

// ---------------------------------------------------------------------------------------------
// Shape words: only while a shape is being built

bool CShapesRunner::ShapeCommand(CScriptEngine& e)
{
    CShape& shape = *m_pShape;
    const double s = m_nScale;
    switch (e.GetCommand()) {
    case CMD_USESEAM:
        shape.UseSeam(e.GetParamInt(0), e.GetParamInt(1));
        return true;
    case CMD_USESPLIT:
        shape.UseSplit(e.GetParamInt(0));
        return true;
    case CMD_SEAM:
        shape.SetSeam(long(TruncInt(e.GetParamDouble(0) * s)), TruncInt(e.GetParamDouble(1) * s));
        return true;
    case CMD_AUTONOTCH:
        shape.SetNotchMode(NOTCH_MODE(e.GetParamInt(0)));
        return true;
    case CMD_NOTCH:
        shape.MakeNotch(TruncInt(e.GetParamDouble(0) * s), TruncInt(e.GetParamDouble(1) * s));
        return true;
    case CMD_GENHOLES:
        if (g_bGenHoles)
            shape.GenHoles(TruncInt(e.GetParamDouble(0) * s), TruncInt(e.GetParamDouble(1) * s),
                           TruncInt(e.GetParamDouble(2) * s));
        return true;
    case CMD_HSPLIT:
        // Splits are measured from the origin at the lower right corner, so heights are added and
        // widths subtracted. With the origin at (-400, 400) and scale 10, hsplit 200 lies at y =
        // 2400 and vsplit 200 at x = -2400.
        shape.AddSplit(e.GetParamInt(1), true, long(TruncInt(e.GetParamDouble(0) * s + m_ptOrigin.y)));
        return true;
    case CMD_VSPLIT:
        shape.AddSplit(e.GetParamInt(1), false, long(TruncInt(m_ptOrigin.x - e.GetParamDouble(0) * s)));
        return true;
    case CMD_PLATESIZE:
        // The plate size is passed on in the script's units, unlike the seam and notch values,
        // which are scaled.
        shape.SetPlateSize(QSize(e.GetParamInt(0), e.GetParamInt(1)));
        return true;
    case CMD_NOSPLIT: {
        const int mode = e.GetParamInt(0);
        // Any mode other than 1 or 2, also a missing one, turns splitting off.
        shape.SetSplitMode(mode == 1 ? SPLIT_VERTICAL : mode == 2 ? SPLIT_HORIZONTAL : SPLIT_NONE);
        return true;
    }
    case CMD_TAG:
        shape.SetTag(e.GetParamInt(0), Expand(e, 1));
        return true;
    case CMD_ACCESSORY:
        shape.AddAccessory(e.GetParamInt(0), e.GetParamDouble(1));
        return true;
    case CMD_CUTOUT:
        // The cutout is stored here under the piece's name and turned into contours by
        // ApplyCutouts after the macro has run, so its place among the drawing words does not
        // matter.
        if (m_pCutouts) {
            auto cut = std::make_unique<CCutout>();
            cut->m_nType = e.GetParamInt(0);
            cut->m_bKept = false;
            cut->m_sPiece = shape.GetShapeName();
            for (int i = 0; i < 4; ++i)
                cut->m_sExpr[i] = QString::number(e.GetParamInt(1 + i));
            m_pCutouts->Add(std::move(cut));
        }
        return true;
    case CMD_LABEL:
    case CMD_TEXT:
    case CMD_PRINT:
        DoText(e, e.GetCommand());
        return true;
    default:
        return false;
    }
}

void CShapesRunner::DoText(CScriptEngine& e, int code)
{
    const int height = e.GetParamInt(0);
    // The angle form takes three parameters: "text 5, M1" writes M1, it does not turn by it.
    double angle = 0;
    int textIndex = 1;
    // "text 5, 90, M1" turns M1 by 90 degrees and takes the text from parameter 2; with two
    // parameters the text is parameter 1.
    if (e.GetParamCount() >= 3 && e.IsParamExpression(1)) {
        angle = e.GetParamDouble(1) * 0.017453292519943295;
        textIndex = 2;
    }
    // Reset first because the callback alone sets the flag: a text without macros would otherwise
    // keep the answer of an earlier one.
    m_bLabelFlag = false;
    const QString text = Expand(e, textIndex);
    if (code == CMD_LABEL) {
        // The automatic label has no position or angle, so the pen plays no part in it.
        if (g_bDrawLabels)
            m_pShape->SetAutoLabel(height, text);
        return;
    }
    // The last macro decides: a text ending with the label macro follows g_bDrawLabels, while one
    // with a count after the label follows g_bDrawTexts.
    if ((m_bLabelFlag && g_bDrawLabels) || (!m_bLabelFlag && g_bDrawTexts))
        m_pShape->AddText(m_ptPen, height, text, angle);
}
