// The modules' drawing items: what a cutting file holds, as lines, circles, arcs and stroke-font
// texts gathered into a part, and parts gathered into a plate. The readers (CadFiles.h) fill
// them; the print items and the viewer draw them; a part or plate writes its torch items as DXF.
//
// Lengths are tenths of a file unit (the readers multiply by 10), angles radians, y up. Layers:
// 255 no tool yet, 0 a move with the tool off, 1 torch, 2 pen; 0 and 255 both count as moves.
// Each module that carries this code has its own copy of the module-wide state below.
#pragma once
#include "host/HostHelpers.h"   // KRect
#include "platform/DrawSurface.h"
#include "platform/KTypes.h"

#include <QSize>
#include <QString>
#include <memory>
#include <vector>

namespace kprint {

struct XY {
    double x = 0;
    double y = 0;
    XY() = default;
    XY(double ax, double ay) : x(ax), y(ay) {}
    XY operator+(const XY& o) const { return XY(x + o.x, y + o.y); }
    XY operator-(const XY& o) const { return XY(x - o.x, y - o.y); }
    bool operator==(const XY& o) const { return x == o.x && y == o.y; }
};

// Where DXF entities go, one text per call (a file, or a string in tests).
class CLineWriter {
public:
    virtual ~CLineWriter();
    virtual void WriteString(const QString& text) = 0;
};

class CStringLineWriter : public CLineWriter {
public:
    void WriteString(const QString& text) override { m_sText += text; }
    QString m_sText;
};

// --- Module-wide drawing state (the print modules never change it; the viewer sets it) ------
extern bool g_bToolsOnly;          // moves are not drawn
extern COLORREF g_clrMoves;        // layers other than 1 and 2, move end dots, part numbers
extern COLORREF g_clrTorch;        // layer 1
extern COLORREF g_clrPen;          // layer 2
extern COLORREF g_clrPlate;        // plate fill
extern bool g_bViewPrinting;       // plate white and no part numbers
extern bool g_bNumberAtThird;      // part numbers one third into the part (the viewer), else centred
extern XY g_SnapZone;              // Snap distances along x and y
// The surface's base units per typographic point, for the part numbers' 12-point font: pages
// are in 0.1 mm (254 / 72); a screen view sets its own.
extern double g_dBaseUnitsPerPoint;

// Items that exist in the module, by kind.
extern int g_nLines, g_nCircles, g_nArcs, g_nTexts;

// A float of a file as an int, truncated toward zero; NaN gives 0, the infinities the limits.
int TruncInt(double value);
// A coordinate on its way to a surface, truncated toward zero and held within ±2^28 units
// (26 km in 0.1 mm): whatever a damaged file holds, sums of a few coordinates stay ints.
int TruncCoord(double value);

// The pen and brush of a surface, put back when the scope ends.
class CKeepPenBrush {
public:
    explicit CKeepPenBrush(CDrawSurface& dc);
    ~CKeepPenBrush();
    CKeepPenBrush(const CKeepPenBrush&) = delete;
    CKeepPenBrush& operator=(const CKeepPenBrush&) = delete;

private:
    CDrawSurface& m_dc;
    KPen m_pen;
    KBrush m_brush;
};

class CCadItem {
public:
    CCadItem(XY start, XY end, int layer);
    virtual ~CCadItem();
    CCadItem(const CCadItem&) = delete;
    CCadItem& operator=(const CCadItem&) = delete;

    virtual void Reverse();
    // Draws with the pen the caller selected, every coordinate shifted by (dx, dy).
    virtual void Draw(CDrawSurface& dc, double dx, double dy) const = 0;
    virtual double GetLength() const = 0;
    virtual KRect GetExtent() const;
    virtual void Rotate(double angle);
    virtual void Transform(double angle, double dx, double dy);
    virtual void ExportDXF(CLineWriter& file, double dx, double dy) const;

    // The start, else the end, when it lies strictly within the zone of the point.
    bool SnapToEnd(XY& point, XY zone) const;
    bool IsMove() const { return m_nLayer == 0 || m_nLayer == 255; }

    XY m_Start;
    XY m_End;
    int m_nLayer;

protected:
    void WriteHead(CLineWriter& file, const char* entity) const;
};

class CCadLine : public CCadItem {
public:
    CCadLine(XY start, XY end, int layer);
    ~CCadLine() override;
    void Draw(CDrawSurface& dc, double dx, double dy) const override;
    double GetLength() const override;
};

class CCadText : public CCadItem {
public:
    CCadText(XY position, const QString& text, int layer);
    CCadText(XY position, const QString& text, int height, float angle, int layer);
    // With the extent measured already (Extent): a text repeated at the same height and angle
    // is measured once.
    CCadText(XY position, const QString& text, int height, float angle, QSize extent, int layer);
    ~CCadText() override;
    static QSize Extent(const QString& text, int height, float angle);
    void Reverse() override {}
    void Draw(CDrawSurface& dc, double dx, double dy) const override;
    double GetLength() const override { return 0; }
    void Rotate(double angle) override;
    void Transform(double angle, double dx, double dy) override;
    void ExportDXF(CLineWriter& file, double dx, double dy) const override;

    QString m_sText;
    int m_nHeight = 10;     // file units
    float m_fAngle = 0;
};

class CCadCircle : public CCadItem {
public:
    CCadCircle(XY centre, double radius, int layer);
    ~CCadCircle() override;
    void Reverse() override {}
    void Draw(CDrawSurface& dc, double dx, double dy) const override;
    double GetLength() const override;
    KRect GetExtent() const override;
    void ExportDXF(CLineWriter& file, double dx, double dy) const override;

    double m_dRadius;
};

class CCadArc : public CCadItem {
public:
    CCadArc(XY centre, double radius, XY start, XY end, int layer, double sweep);
    ~CCadArc() override;
    void Reverse() override;
    void Draw(CDrawSurface& dc, double dx, double dy) const override;
    double GetLength() const override { return m_dSweep * m_dRadius; }
    KRect GetExtent() const override;
    void Rotate(double angle) override;
    void Transform(double angle, double dx, double dy) override;
    void ExportDXF(CLineWriter& file, double dx, double dy) const override;

    XY m_Centre;
    double m_dRadius;
    double m_dSweep;       // signed, positive counter-clockwise
};

// What a part and a plate share: the box, material, thickness and drawing pen.
class CCadThing {
public:
    explicit CCadThing(bool hideNumbers);
    virtual ~CCadThing();
    CCadThing(const CCadThing&) = delete;
    CCadThing& operator=(const CCadThing&) = delete;

    virtual void GetInfo(QString& out) const = 0;
    virtual void DrawBackground(CDrawSurface&) const {}
    virtual void Draw(CDrawSurface& dc) = 0;
    virtual bool Snap(XY& point) const = 0;
    virtual void Clear() = 0;
    virtual int GetCount() const = 0;
    virtual KRect GetItemRect(int i) const = 0;
    virtual void ExportDXF(CLineWriter& file, double dx, double dy) const = 0;

    // Width and height of the box; the width is negative for a part left of its origin.
    XY GetSize() const;
    void SetPenWidth(int width) { m_nPenWidth = width; }

    double m_dMinX = 0, m_dMinY = 0, m_dMaxX = 0, m_dMaxY = 0;
    float m_fThickness = 1.0f;
    int m_nMaterial = 1;
    bool m_bHideNumbers;
    int m_nNumber = -1;      // the part's number in its part library
    int m_nPenWidth = 1;
};

class CPart : public CCadThing {
public:
    CPart();
    ~CPart() override;

    void GetInfo(QString& out) const override;
    void Draw(CDrawSurface& dc) override;
    bool Snap(XY& point) const override;
    void Clear() override;
    int GetCount() const override { return int(m_Items.size()); }
    KRect GetItemRect(int i) const override;
    void ExportDXF(CLineWriter& file, double dx, double dy) const override;

    // Building, in file units (each length times 10).
    void SetLayer(int layer) { m_nLayer = layer; }
    void MoveTo(double x, double y);
    void LineRel(double dx, double dy);
    void ArcRel(double cx, double cy, double sweep);
    void AddCircle(double radius);
    void AddText(const QString& text);
    void AddText(const QString& text, int height, float angle);
    void AddText(const QString& text, int height, float angle, QSize extent);
    // Minimum and maximum are each tested on their own.
    void ExtendBox(double x, double y);

    void SetOffset(double x, double y) { m_Offset = XY(x, y); }
    XY GetOffset() const { return m_Offset; }
    KRect GetRect() const;
    void SetFirstMoveStart(double x, double y);
    XY GetEndPoint() const;
    void Rotate(double angle);
    void DrawNumber(CDrawSurface& dc, int number) const;

    const std::vector<std::unique_ptr<CCadItem>>& Items() const { return m_Items; }
    int CountOf(int kind) const;   // 0 lines, 1 circles, 2 arcs, 3 texts

    XY m_Pen;
    XY m_Offset;
    int m_nLayer = 255;
    int m_nLibraryIndex = 0;   // the part's record number in the part library (plate reader)

private:
    std::vector<std::unique_ptr<CCadItem>> m_Items;
};

class CPlate : public CCadThing {
public:
    explicit CPlate(bool hideNumbers);
    ~CPlate() override;

    void GetInfo(QString& out) const override;
    void DrawBackground(CDrawSurface& dc) const override;
    void Draw(CDrawSurface& dc) override;
    bool Snap(XY& point) const override;
    void Clear() override { m_Parts.clear(); }
    int GetCount() const override { return m_nPlacements; }
    KRect GetItemRect(int i) const override;
    void ExportDXF(CLineWriter& file, double dx, double dy) const override;

    CPart* NewPart();
    const std::vector<std::unique_ptr<CPart>>& Parts() const { return m_Parts; }

    int m_nPlacements = 0;   // the count of the plate's header

private:
    std::vector<std::unique_ptr<CPart>> m_Parts;
};

} // namespace kprint
