// The shapes runner: runs a part's Shapes script (catalogue column Shapes) into the cutting
// shapes of its pieces. A Shapes script has a main section, which sets variables and names the
// pieces ("defparts"), and one macro per piece, which draws that piece into a CShape with 48
// words on top of the script language: geometry with a pen and a point list, the shape's
// seams, splits, texts and tags, cutouts, DXF drawings, part-shape modules, and in production
// the "genpart" of each piece.
//
// The flat-pattern view runs a piece for display (SetPart, BuildPiece with a preview surface,
// DrawPiece); the production run asks for all pieces of a row (GenerateShapes). Lengths in a
// script are millimetres; the shapes are drawn in logical units of 0.1 mm (the scale, always
// 10), y up. The drawing area of "size w, h" lies left of and above the origin.
#pragma once
#include "geometry/Points.h"
#include "geometry/Shape.h"
#include "geometry/ShapeList.h"
#include "platform/DrawSurface.h"
#include "script/ScriptEngine.h"
#include "views/ShapeModule.h"
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class CCutoutList;
class QIODevice;

// The colours of the flat-pattern view (0x00BBGGRR).
struct KShapeColors {
    COLORREF background = 0xFFFFFF;
    COLORREF haircross = 0xFF0000;
    COLORREF torch = 0;
    COLORREF pen = 0xFF0000;
    COLORREF path = 0x3FFFFF;
    COLORREF fore = 0;
};

class CShapesRunner {
public:
    enum Command {
        CMD_SIZE = 0, CMD_USESEAM = 1, CMD_USESPLIT = 2, CMD_SEAM = 3, CMD_AUTONOTCH = 5, CMD_NOTCH = 6, CMD_PGET = 7,
        CMD_PSET = 8, CMD_GOTO = 9, CMD_BACK = 10, CMD_LABEL = 11, CMD_TEXT = 12, CMD_PRINT = 13, CMD_JOIN = 14,
        CMD_BOX = 15, CMD_PLINE = 16, CMD_RLINE = 17, CMD_CIRCLE = 18, CMD_ARC = 19, CMD_GENHOLES = 20,
        CMD_HSPLIT = 21, CMD_VSPLIT = 22, CMD_PLATESIZE = 23, CMD_NOSPLIT = 24, CMD_CONE = 25, CMD_RSECT = 26,
        CMD_PSECT = 27, CMD_CINTERSECT = 28, CMD_INTERSECT = 29, CMD_DEFPARTS = 30, CMD_TAG = 31,
        CMD_PATHLENGTH = 32, CMD_MACHINE = 33, CMD_CUTOUT = 34, CMD_IMPORT = 35, CMD_ACCESSORY = 36, CMD_NEST = 37,
        CMD_ROTATE = 38, CMD_MIRROR = 39, CMD_LAYERS = 40, CMD_SHOWPART = 41, CMD_POLY = 42, CMD_MEASURE = 43,
        CMD_LOAD = 44, CMD_SETPARAMS = 45, CMD_GETSIZE = 46, CMD_DRAW = 47, CMD_SETOPTION = 48
    };

    CShapesRunner();
    ~CShapesRunner();
    CShapesRunner(const CShapesRunner&) = delete;
    CShapesRunner& operator=(const CShapesRunner&) = delete;

    // --- display ---
    // Runs the main section: the piece names, the shown piece (name, when given and defined,
    // else the first piece). "mode" is 1 while the parts editor is visible. False after a
    // script error, which is reported (shapes script, 10021).
    bool SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values,
                 bool editorVisible);
    // Runs the shown piece's macro into a new current shape, with its cutouts and the
    // automatic split; the commands draw their preview on the surface when one is given. False
    // after a script error (reported with its line); what was built stays.
    bool BuildPiece(CDrawSurface* preview = nullptr);
    // The current shape and, with showPoints, the numbered point list on the surface, in the
    // mapping of the last "size".
    void DrawPiece(CDrawSurface& dc, const KShapeColors& colors, bool trueTextSize, bool showPoints);
    // The device the drawing goes to: its size in pixels (printer pixels while printing), the
    // printed area in millimetres (0 0: the drawing's size) and the zoom (0 fit, 1 dragging, 2
    // zoomed, with its logical rectangle).
    void SetDevice(const QSize& clientPixels, bool printing = false, const QSize& printSize = QSize(0, 0),
                   int zoomMode = 0, const QRect& zoomRect = QRect());
    void SetColors(const KShapeColors& colors) { m_colors = colors; }

    const QStringList& GetShapeList() const { return m_PieceNames; }
    QString GetShownPiece() const { return m_sShownPiece; }
    // Shows the piece of that index (the count macro starts again); false for no such piece.
    bool SetShownPiece(int index);

    // --- production ---
    // Runs the request's script for production: the main section, then the request's macro,
    // whose "genpart" statements add the pieces to the request. True with no shapes when the
    // macro or the script is empty. A script error is reported and gives false; a stop by the
    // user (CUserAbort) passes through.
    bool GenerateShapes(CShapeList& request);

    // --- the row's cutouts (not owned) ---
    void SetCutouts(CCutoutList* cutouts) { m_pCutouts = cutouts; }
    CCutoutList* GetCutouts() const { return m_pCutouts; }
    int CountCutouts(const QString& piece) const;

    // --- DXF exchange ---
    // Reads a DXF drawing into the current shape, coordinates times factor.
    void ImportDXF(QIODevice& file, double factor);
    // The current shape as a DXF file; false when there is none or it cannot be written (the
    // system's text in *error; a file that was there stays as it was).
    bool WriteDXF(const QString& path, QString* error = nullptr);

    // --- state for the view and the tests ---
    CShape* GetCurrentShape() const { return m_pShape.get(); }
    int GetScale() const { return m_nScale; }
    const QVector<XY>& GetPoints() const { return m_Points; }
    XY GetOrigin() const { return m_ptOrigin; }
    XY GetPen() const { return m_ptPen; }
    QSize GetSize() const { return m_size; }
    int GetMachine() const { return m_nMachine; }
    bool IsModuleLoaded() const { return m_module.IsLoaded(); }
    QString GetModuleName() const { return m_module.GetName(); }
    const QTransform& GetMapping() const { return m_mapping; }
    // The label of the row (the default name of "import"); the catalogue bar's while it shows one.
    void SetLabel(const QString& label) { m_sLabel = label; }
    int FindCommand(const QString& word) const { return m_engine.LookupCommand(word); }
    CScriptEngine& GetEngine() { return m_engine; }

private:
    class CDxfImport;
    friend class CDxfImport;
    friend struct CExpansionScope;

    static int OnScriptCommand(void* self, CScriptEngine* engine);
    static bool ShapesMacroCallback(const QString& name, const QString& arguments, QString& value);
    QString Expand(CScriptEngine& e, int index);

    // The command groups, in the order they are offered a statement.
    bool ViewCommand(CScriptEngine& e);
    bool ModuleCommand(CScriptEngine& e);
    bool DrawingCommand(CScriptEngine& e);
    bool ProductionCommand(CScriptEngine& e);
    bool ShapeCommand(CScriptEngine& e);

    // Drawing helpers.
    XY Point(int index) const;
    void Push(const XY& p) { m_Points.append(p); }
    int SelectLayerPen(int layer);
    void PreviewLine(int layer, const XY& from, const XY& to);
    void AddLine(int layer, const XY& from, const XY& to, int flag);
    void DoCircleArc(CScriptEngine& e, bool ellipse);
    void DoCone(CScriptEngine& e);
    void DoRsect(CScriptEngine& e);
    void DoText(CScriptEngine& e, int code);
    void DoImport(CScriptEngine& e);
    void DoGenpart(CScriptEngine& e);

    void SetMapping();
    void ReleaseSurface();
    void NewShape();
    void StartRun();
    void ApplyCutouts();
    void AutoSplit(bool display);
    void ReportScriptError(CScriptError& error, bool fillLine);

    CScriptEngine m_engine;
    std::unique_ptr<CShape> m_pShape;
    CCutoutList* m_pCutouts = nullptr;
    CShapeModule m_module;

    QString m_sSymbols, m_sValues;
    QString m_sShownPiece;
    QStringList m_PieceNames;
    QString m_sLabel;
    QSize m_size{0, 0};          // drawing area, millimetres
    XY m_ptOrigin, m_ptPen;      // logical units
    int m_nScale = 10;
    QVector<XY> m_Points;
    int m_layerMap[16];
    int m_nMachine = 0;          // the machine of this run

    // Production: the request while GenerateShapes runs.
    CShapeList* m_pRequest = nullptr;
    bool m_bInGenpart = false;
    // Texts: whether the last macro expanded was the label, and the count macro's number.
    bool m_bLabelFlag = false;
    int m_nCount = 0;

    // Drawing: the surface while a preview is drawn, and the device it stands for.
    CDrawSurface* m_pDC = nullptr;
    bool m_bMapped = false;      // the drawing area's mapping is pushed on m_pDC
    QTransform m_mapping;        // logical units to the surface's units in force
    KShapeColors m_colors;
    QSize m_device{0, 0};
    bool m_bPrinting = false;
    QSize m_printSize{0, 0};
    int m_nZoomMode = 0;
    QRect m_zoom;
    bool m_bSavedZoom = false;
    QRect m_savedZoom;
};
