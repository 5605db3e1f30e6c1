// The 2D drawing engine: runs a part's 2D script (catalogue column Drawing2D) as a dimensioned
// sketch on any drawing surface: the 2D part view, a printer page, a report frame. The script
// gets 23 drawing words on top of the script language; it lays out up to two views of the
// part side by side (a side and an end view), scaled into the target rectangle, and keeps for
// each view the points it visited, so that later statements can join, intersect and measure
// them. Dimension lines labelled with the part's field names become hot spots for the view's
// value tip. A DXF drawing of the catalogue folder can be merged into a view.
//
// Logical units: drawing units (millimetres of the part) times the scale, y up. Device units
// are those of the surface's transform when the drawing starts (pixels of an image or a
// window, the report's units on a page).
#pragma once
#include "catalog/Catalog.h"
#include "platform/DrawSurface.h"
#include "script/ScriptEngine.h"
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <optional>

class QIODevice;

// A dimension label that names a field: its rectangle in logical units (top is the larger y)
// and the field name (blanks trimmed, a leading '.' kept).
struct CHotSpot {
    int left = 0, top = 0, right = 0, bottom = 0;
    QString field;
    bool Contains(int x, int y) const { return left <= x && x <= right && bottom <= y && y <= top; }
};

class CDraw2D : public CDraw2DEngine {
public:
    // The command codes of the drawing words.
    enum Command {
        CMD_SIZE, CMD_VIEW, CMD_IMAGE, CMD_IMPORT, CMD_COLORS, CMD_PSET, CMD_GOTO, CMD_BACK, CMD_WIDTH,
        CMD_COLOR, CMD_BACKCOLOR, CMD_TEXT, CMD_PRINT, CMD_JOIN, CMD_BOX, CMD_PLINE, CMD_RLINE, CMD_CIRCLE,
        CMD_ARC, CMD_CINTERSECT, CMD_PGET, CMD_INTERSECT, CMD_MEASURE, CMD_COUNT
    };
    static const char* const c_Words[CMD_COUNT];

    CDraw2D();
    ~CDraw2D() override;
    CDraw2D(const CDraw2D&) = delete;
    CDraw2D& operator=(const CDraw2D&) = delete;

    // Runs the script into the target (device units). True; a script error is rethrown with
    // the 2D script's kind (152) and its line. An empty target draws nothing.
    bool Draw(CDrawSurface& dc, const QRect& target, const QString& script, const QString& symbols,
              const QString& values);
    // The catalogue's form: the painter's own transform gives the device units.
    void Draw(QPainter* dc, const QRect& rect, const QString& script, const QString& symbols,
              const QString& values) override;

    // --- colours and sizes ---
    void SetColors(COLORREF fore, COLORREF haircross, COLORREF dimLo, COLORREF dimHi);
    void SetMonochrome(bool on) override;
    void SetBackColor(unsigned int color) override;
    void SetSizeFactor(double factor) override { m_dTextScale = factor; }
    bool IsMonochrome() const { return m_bMonochrome; }
    COLORREF GetColor(int code) const;

    // --- layout and points ---
    // Computes the scale, sets the mapping and the view origins; the scale.
    int Layout(CDrawSurface& dc);
    int GetScale() const { return m_nScale; }
    // A point of a view's list (logical units); a negative index counts from the end; out of
    // range (0, 0).
    QPoint GetPoint(int index, int view) const;
    int GetPointCount(int view) const { return view >= 0 && view < 2 ? int(m_points[view].size()) : 0; }
    QPoint GetViewOrigin(int view) const { return view >= 0 && view < 2 ? m_viewOrigin[view] : QPoint(); }
    QSize GetViewSize(int view) const { return view >= 0 && view < 2 ? m_viewSize[view] : QSize(); }
    // The mapping of the last drawing: logical units to the target's (device) units.
    const QTransform& GetMapping() const { return m_mapping; }

    // --- dimensions, hot spots and point numbers ---
    // Draws a dimension between two points (logical units); the label rectangle enlarged by
    // 100 on every side goes to hotRect. Nothing is drawn for a length of 0 (false).
    bool DrawDimension(int x1, int y1, int x2, int y2, const QString& label, COLORREF color, CHotSpot* hotRect,
                       bool offset);
    // The field whose hot spot holds the point (logical units); it becomes the hot field.
    QString GetHotFieldAt(int x, int y);
    void SetHotField(const QString& name) { m_sHotField = name; }
    QString GetHotField() const { return m_sHotField; }
    const QVector<CHotSpot>& GetHotSpots() const { return m_hotSpots; }
    // The first point of view 1, then of view 2, within dx, dy of (x, y).
    std::optional<QPoint> FindPointNear(int x, int y, int dx, int dy) const;
    void SetShowPoints(bool on) { m_bShowPoints = on; }

    // Draws a DXF drawing into the current view of the running drawing.
    void ImportDXF(QIODevice& file);

    CScriptEngine& GetEngine() { return m_engine; }

private:
    class CDxfImport;
    friend class CDxfImport;

    static int OnScriptCommand(void* self, CScriptEngine* engine);
    bool Execute(CScriptEngine& engine);
    void ResetDrawing();
    void DrawPointNumbers();

    // Pens and fonts.
    KPen MakePen(int type, int width, int code) const;
    void NewCurrentPen();
    void SelectPen(const KPen& pen);
    void MakeBaseFont();
    KFont TextFont(int size) const;
    int DeviceToLogicalX(int pixels) const;
    int DeviceToLogicalY(int pixels) const;

    // Commands with more than a few lines.
    void AppendPoint(const QPoint& p);
    void LineWithType(int type, const QPoint& from, const QPoint& to);
    void DoBox(CScriptEngine& e);
    void DoCircleArc(CScriptEngine& e, bool ellipse);
    void DoImage(CScriptEngine& e);
    void DoImport(CScriptEngine& e);
    void DoText(CScriptEngine& e, bool print);
    void DoCIntersect(CScriptEngine& e);
    void DoIntersect(CScriptEngine& e);
    void DoDimensionOf(const QPoint& from, const QPoint& to, const QString& label, bool offset);
    void FillTarget();
    void ApplyMapping(const QTransform& mapping);
    class CDeviceUnits;

    CScriptEngine m_engine;

    // Colours (0x00BBGGRR) and their saved copy.
    COLORREF m_crFore = 0;
    COLORREF m_crBack = 0xFFFFFF;
    COLORREF m_crBaseBack = 0xFFFFFF;
    COLORREF m_crDimHi = 0xE8E8E8;
    COLORREF m_crDimLo = 0xE8E8E8;
    COLORREF m_crHaircross = 0xE8E8E8;
    COLORREF m_saved[6] = {0, 0xFFFFFF, 0xFFFFFF, 0xE8E8E8, 0xE8E8E8, 0xE8E8E8};
    bool m_bMonochrome = false;
    int m_colorMap[16];

    QString m_sHotField;

    // The running drawing.
    CDrawSurface* m_pDC = nullptr;
    int m_nBaseDepth = 0;       // the surface's mapping depth when the drawing started
    bool m_bMapped = false;     // the layout's mapping is pushed on the surface
    QTransform m_mapping;       // logical units to the units in force when the drawing started
    QRect m_rcDraw;
    int m_nPrintLine = 0;       // running line of "print" (device units)
    KPen m_pen;                 // the current pen
    bool m_bHavePen = false;
    KFont m_font;               // the base font
    QSize m_viewSize[2] = {QSize(0, 0), QSize(0, 0)};
    QPoint m_viewOrigin[2];
    QPoint m_ptPen;
    int m_nView = 0;
    int m_nColor = -3;
    int m_nWidth = 1;
    int m_nStyle = 1;
    QImage m_image;
    int m_nScale = 10;
    int m_nPixPerPt = 1;
    int m_nDpiX = 72, m_nDpiY = 72;
    double m_dTextScale = 2.0;
    QVector<QPoint> m_points[2];
    QVector<CHotSpot> m_hotSpots;
    bool m_bShowPoints = false;
};
