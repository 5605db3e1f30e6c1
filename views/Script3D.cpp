// The 3D part script's words and the building of a scene.
#include "views/Script3D.h"
#include "platform/Language.h"
#include "views/ViewFiles.h"
#include <QImageReader>

// Runs a 3D part script and turns its words into calls on a C3DScene. The constructor registers
// these words under their index, so their order must match the Command enum. Build resets the
// state, makes a new scene and runs the macro; the engine calls back through OnScriptCommand into
// Execute. ReadPoint and Cut depend on the mirror, offset and cut-out state that earlier words
// left, so the order of words in a script matters. After the run, Build places the scene by its
// extent or by the centre the script gave.
const char* const C3DPartScript::c_Words[C3DPartScript::CMD_COUNT] = {
    "size", "contrast", "outline", "segmentsize", "offset", "rotate", "hue", "image", "connect", "clone", "cube", "rect",
    "frame", "cutout", "endcut", "circle", "cyl", "cone", "tri", "quad", "poly", "mirror", "setcenter"};

C3DPartScript::C3DPartScript()
{
    for (int code = 0; code < CMD_COUNT; ++code)
        m_engine.AddCommand(code, QLatin1String(c_Words[code]));
    m_engine.m_nSourceID = 154;
}

C3DPartScript::~C3DPartScript()
{
    m_engine.Reset();
}

// A script that fails to load leaves the previous scene in place, because the new one is made only
// later; an error during the run leaves the new scene partly built.
C3DScene& C3DPartScript::Build(const QString& script, const QString& symbols, const QString& values,
                               const double* previousAngles, const K3DSettings& settings)
{
    m_sSymbols = symbols;
    m_sValues = values;
    m_engine.Reset();
    try {
        m_engine.Load(script);
    } catch (CScriptError& e) {
        // The error is caught by reference, so the bare throw passes it on with this change.
        e.m_nSource = 154;
        throw;
    }
    m_engine.SetVars(symbols, values);
    m_engine.SetVar(QStringLiteral("segsize"), settings.segmentSize);
    m_bOutlineSurfaces = settings.outlineSurfaces;
    m_bOutlined = m_bOutlineSurfaces;
    // Scripts can read the outline state from this variable; the "outline" word updates it.
    m_engine.SetVar(QStringLiteral("outlined"), m_bOutlined ? 1 : 0);

    // The old scene's angles must be fetched before the new scene replaces it below.
    double angles[3] = {45, -45, 0};
    if (previousAngles)
        std::copy(previousAngles, previousAngles + 3, angles);
    else if (m_pScene)
        m_pScene->GetViewAngles(angles[0], angles[1], angles[2]);
    m_pScene = std::make_unique<C3DScene>();
    m_pScene->SetViewAngles(angles[0], angles[1], angles[2]);
    m_pScene->SetSegmentSize(settings.segmentSize);
    m_pScene->SetRenderMode(settings.renderMode);
    m_pScene->SetOutlineSurfaces(settings.outlineSurfaces);
    m_pScene->SetFillColor(settings.fillColor);
    m_pScene->SetOutlineColor(settings.outlineColor);
    // This object outlives a build, so what the last script set is put back here before the next
    // one runs.
    m_bAutoCenter = true;
    m_size = m_center = m_offset = CPoint3D();
    m_mirror[0] = m_mirror[1] = m_mirror[2] = false;
    m_sPicture.clear();
    m_picture = QImage();
    m_nPictureMode = 0;
    // A script that stopped inside "cutout" must not turn the next part's polygons into holes.
    m_bCut = false;

    m_engine.SetCallback(&C3DPartScript::OnScriptCommand, this);
    try {
        m_engine.RunMacro(QString());
    } catch (CScriptError& e) {
        e.m_nSource = 154;
        // An error raised without a line, such as the one from Cut, gets the line the engine has
        // reached.
        if (e.m_nLine < 0)
            e.m_nLine = m_engine.GetLineNumber();
        throw;
    }
    // Centred on its own extent, or placed by the size (or centre) the script gave.
    if (m_bAutoCenter) {
        m_size = m_pScene->GetExtent();
        m_pScene->Center();
        // The centre is minus half the extent: 200 x 100 x 50 gives -100, -50, -25.
        m_center = CPoint3D(-m_size.x / 2, -m_size.y / 2, -m_size.z / 2);
    } else {
        m_pScene->SetOffset(m_center);
    }
    return *m_pScene;
}

int C3DPartScript::OnScriptCommand(void* self, CScriptEngine* engine)
{
    // The pointer is the one Build passed to SetCallback; 0 tells the engine that Execute did not
    // know the command.
    return static_cast<C3DPartScript*>(self)->Execute(*engine) ? 1 : 0;
}

// Takes three parameters starting at first. Mirroring comes before the offset, so the offset
// itself is not mirrored: x 10 with X mirrored and offset 5 gives -5. With raw set, neither is
// applied.
CPoint3D C3DPartScript::ReadPoint(CScriptEngine& e, int first, bool raw)
{
    CPoint3D p(e.GetParamDouble(first), e.GetParamDouble(first + 1), e.GetParamDouble(first + 2));
    if (raw)
        return p;
    if (m_mirror[0])
        p.x = -p.x;
    if (m_mirror[1])
        p.y = -p.y;
    if (m_mirror[2])
        p.z = -p.z;
    return CPoint3D(p.x + m_offset.x, p.y + m_offset.y, p.z + m_offset.z);
}

int C3DPartScript::ReadAxis(CScriptEngine& e, int index)
{
    // Only the first letter counts, in either case: "x" gives 1. Empty or other text gives 0,
    // meaning no axis.
    const QString text = e.GetParamText(index);
    if (text.isEmpty())
        return 0;
    switch (text[0].toUpper().unicode()) {
    case 'X': return 1;
    case 'Y': return 2;
    case 'Z': return 3;
    default: return 0;
    }
}

bool C3DPartScript::Cut() const
{
    if (m_bCut && m_pScene->GetObjectCount() == 0)
        throw CScriptError(_str(60203), -1, -1);
    return m_bCut;
}

bool C3DPartScript::Execute(CScriptEngine& e)
{
    C3DScene& scene = *m_pScene;
    switch (e.GetCommand()) {
    case CMD_SIZE:
        m_size = ReadPoint(e, 0, false);
        m_center = CPoint3D(-m_size.x / 2, -m_size.y / 2, -m_size.z / 2);
        // The script now decides the placing, so Build skips the centring; a later "setcenter"
        // replaces the centre but keeps the size.
        m_bAutoCenter = false;
        m_bOutlined = m_bOutlineSurfaces;
        break;
    case CMD_CONTRAST:
        scene.SetContrast(e.GetParamInt(0), e.GetParamInt(1));
        break;
    case CMD_OUTLINE:
        m_bOutlined = e.GetParamDouble(0) > 0;
        e.SetVar(QStringLiteral("outlined"), m_bOutlined ? 1 : 0);
        break;
    case CMD_SEGMENTSIZE:
        scene.SetSegmentSize(e.GetParamInt(0));
        break;
    case CMD_OFFSET:
        m_offset = ReadPoint(e, 0, true);
        break;
    case CMD_ROTATE:
        // Without arguments a null goes to the scene in place of the two axis points. The points
        // are read raw, so mirror and offset do not move them.
        if (e.GetParamCount() == 0) {
            scene.SetRotation(nullptr);
        } else {
            const CPoint3D first = ReadPoint(e, 0, true), second = ReadPoint(e, 3, true);
            scene.SetRotation(&first, &second);
        }
        break;
    case CMD_HUE:
        // Only the low byte of each colour part is kept: 300 becomes 44.
        scene.SetHue(RGB(e.GetParamInt(0) & 0xFF, e.GetParamInt(1) & 0xFF, e.GetParamInt(2) & 0xFF));
        break;
    case CMD_IMAGE: {
        m_sPicture = e.GetParamText(0);
        m_nPictureMode = e.GetParamInt(1);
        // Cleared first, so a file that is not found leaves an empty picture and not the one from
        // an earlier "image" word.
        m_picture = QImage();
        const QString path = LocateViewFile(ViewCatalogFolder(), m_sPicture, QStringLiteral(".bmp"));
        if (!path.isEmpty()) {
            QImageReader reader(path);
            // The content decides the format, so a file whose extension does not fit its data can
            // still be read.
            reader.setDecideFormatFromContent(true);
            m_picture = reader.read();
        }
        break;
    }
    case CMD_CONNECT:
        scene.Connect(ReadAxis(e, 0), e.GetParamDouble(1), m_bOutlined);
        break;
    case CMD_CLONE:
        scene.CloneLast(ReadAxis(e, 0), e.GetParamDouble(1));
        break;
    case CMD_CUBE:
        scene.AddCube(ReadPoint(e, 0, false), ReadPoint(e, 3, false), m_bOutlined, e.GetParamDouble(6) > 0);
        break;
    case CMD_RECT: {
        // Cut is called before the arguments are read, so a hole without an object stops the
        // script before anything is added.
        const bool cut = Cut();
        scene.AddRect(ReadPoint(e, 0, false), ReadPoint(e, 3, false), m_bOutlined, cut);
        break;
    }
    case CMD_FRAME:
        scene.AddFrame(ReadPoint(e, 0, false), ReadPoint(e, 3, false), e.GetParamInt(6), m_bOutlined);
        break;
    case CMD_CUTOUT:
        // Stays on until "endcut" and affects rect, circle, tri, quad and poly; cube, frame, cyl
        // and cone do not look at it.
        m_bCut = true;
        break;
    case CMD_ENDCUT:
        m_bCut = false;
        break;
    case CMD_CIRCLE: {
        const bool cut = Cut();
        scene.AddCircle(ReadAxis(e, 0), ReadPoint(e, 1, false), e.GetParamInt(4), m_bOutlined, cut);
        break;
    }
    case CMD_CYL:
        // Parameter 0 is the axis, so the points start at 1 and follow in steps of three.
        scene.AddCylinder(ReadAxis(e, 0), ReadPoint(e, 1, false), ReadPoint(e, 4, false), ReadPoint(e, 7, false));
        break;
    case CMD_CONE:
        scene.AddCone(ReadAxis(e, 0), ReadPoint(e, 1, false), ReadPoint(e, 4, false), ReadPoint(e, 7, false),
                      ReadPoint(e, 10, false));
        break;
    case CMD_TRI: {
        const bool cut = Cut();
        scene.AddTriangle(ReadPoint(e, 0, false), ReadPoint(e, 3, false), ReadPoint(e, 6, false), m_bOutlined, cut);
        break;
    }
    case CMD_QUAD: {
        const bool cut = Cut();
        scene.AddQuad(ReadPoint(e, 0, false), ReadPoint(e, 3, false), ReadPoint(e, 6, false), ReadPoint(e, 9, false),
                      m_bOutlined, cut);
        break;
    }
    case CMD_POLY: {
        // The limit is the size of the points array below; points beyond the twentieth are
        // ignored.
        const int n = std::min(e.GetParamInt(0), 20);
        if (n < 3)
            break;   // fewer than three points make no polygon
        const bool cut = Cut();
        CPoint3D points[20];
        // Point i starts at parameter 1 + 3 * i, so point 2 takes parameters 7, 8 and 9.
        for (int i = 0; i < n; ++i)
            points[i] = ReadPoint(e, 1 + 3 * i, false);
        scene.AddPolygon(n, points, m_bOutlined, cut);
        break;
    }
    case CMD_MIRROR: {
        const int axis = ReadAxis(e, 0);
        // Axes add up: "mirror" X and then Y leaves both on. A missing or unknown axis turns all
        // three off.
        if (axis >= 1 && axis <= 3)
            m_mirror[axis - 1] = true;
        else
            m_mirror[0] = m_mirror[1] = m_mirror[2] = false;
        break;
    }
    case CMD_SETCENTER:
        m_center = ReadPoint(e, 0, true);
        m_bAutoCenter = false;
        break;
    default:
        return false;
    }
    return true;
}
