// The drawing items of a cutting shape: line, arc, circle and text. Each carries a
// construction pair (where it was laid out) and a working pair (what is drawn, cut and
// written), its tool, layer tag, trim word and seam word. Lengths are drawing units
// (0.1 mm in production), y points up, angles are radians.
#pragma once
#include "geometry/Points.h"
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

class CDrawSurface;
class CDxfOut;
class CCadLine;

enum TOOLCODE : int {
    TOOL_NONE = 0,    // no tool
    TOOL_TORCH = 1,   // cutting torch (shape layers 1 to 4)
    TOOL_PEN = 2,     // marking pen (layer 5)
    TOOL_PATH = 3,    // auxiliary path (layer 6, never output)
};

// Bits of the word Trim(CRect) returns and keeps in m_nTrim.
enum TRIM_STATUS : int {
    TRIM_NONE = 0,
    TRIM_START = 0x01,
    TRIM_END = 0x02,
    TRIM_TOP = 0x10,
    TRIM_BOTTOM = 0x20,
    TRIM_LEFT = 0x40,
    TRIM_RIGHT = 0x80,
};

enum IN_RECT_STATUS : int {
    IN_RECT_OUTSIDE = 0,
    IN_RECT_PARTLY = 1,
    IN_RECT_INSIDE = 2,
};

// Seam word: low 12 bits a seam type or connection id, high nibble the side or frame mark.
enum SEAM_TYPE : int {
    SEAM_SIDE1 = 0x1000,
    SEAM_SIDE2 = 0x2000,
    SEAM_FRAME = 0x8000,
};

class CCadItem {
public:
    CCadItem();
    CCadItem(XY a, XY b);
    CCadItem(XY a, XY b, TOOLCODE tool);
    CCadItem(XY a, XY b, int offset);   // stores the offset, moves nothing
    virtual ~CCadItem();

    virtual void Draw(CDrawSurface& dc) const = 0;
    virtual void ExportDXF(CDxfOut& out, const QString& layer, double scale) const;   // LINE
    virtual double GetAngle() const;
    virtual long GetLength() const = 0;
    virtual void Reverse();
    // Walks distance along the item from point; returns what is left for the next item.
    virtual long Traverse(XY& point, long distance) const = 0;
    virtual void Shift(const XY& d);
    virtual void Rotate(double angle);
    virtual void Mirror(char axis);
    virtual void ScanSize(XY& min, XY& max, bool reset) const;
    virtual int Trim(const CRect& rect);
    virtual bool Trim(double distance) = 0;
    // A crossing with a line item; none when there is none (never a made-up point).
    virtual std::optional<XY> Intersect(const CCadItem& other, bool infinite) const = 0;
    virtual std::optional<XY> Intersect0(const CCadItem& other, bool infinite) const = 0;
    virtual int InRect(const CRect& rect) const = 0;
    virtual std::unique_ptr<CCadItem> Clone() const = 0;
    virtual std::optional<QPoint> SnappedTo(const QPoint& point, const QSize& tolerance) const;
    virtual bool PointOnItem(const XY& p) const = 0;

    int GetSeamID(int& word) const;
    void SetFrameID(int id) { m_nSeam = id | SEAM_FRAME; }
    static void SetDefaultSeam(int seam) { c_seamID = seam; }
    static void SetDefaultTag(int tag) { c_defTag = tag; }

    XY m_ptFrom;      // construction start
    XY m_ptTo;        // construction end
    XY m_ptStart;     // working start
    XY m_ptEnd;       // working end
    int m_nOffset = 0;
    TOOLCODE m_nTool = TOOL_NONE;
    int m_nTag = 0;
    int m_nTrim = 0;
    int m_nSeam = 0;

    static int c_seamID;
    static int c_defTag;

protected:
    // One window edge of Trim(CRect): cuts away what lies beyond it, sets the move bits
    // and returns whether the item meets the edge's line.
    virtual bool TrimEdge(const CCadLine& edge, int edgeIndex, const CRect& rect);
    static bool Beyond(int edgeIndex, const CRect& rect, const XY& p);
    int InRectBase(const CRect& rect) const;
};

class CCadLine : public CCadItem {
public:
    CCadLine() = default;
    CCadLine(XY a, XY b) : CCadItem(a, b) {}
    CCadLine(XY a, XY b, TOOLCODE tool) : CCadItem(a, b, tool) {}
    CCadLine(XY a, XY b, int offset);   // working pair moved sideways, left of travel for offset > 0

    using CCadItem::Trim;
    void Draw(CDrawSurface& dc) const override;
    long GetLength() const override;
    long Traverse(XY& point, long distance) const override;
    bool Trim(double distance) override;
    std::optional<XY> Intersect(const CCadItem& other, bool infinite) const override;
    std::optional<XY> Intersect0(const CCadItem& other, bool infinite) const override;
    int InRect(const CRect& rect) const override;
    std::unique_ptr<CCadItem> Clone() const override;
    bool PointOnItem(const XY& p) const override;

    // Crossing of the infinite lines through (a1, a2) and (b1, b2); none when parallel.
    static std::optional<XY> LineCrossing(const XY& a1, const XY& a2, const XY& b1, const XY& b2);
};

// An item about a centre (arc, circle): the centre moves, turns and mirrors with its points.
class CCadCentred : public CCadItem {
public:
    void Shift(const XY& d) override;
    void Rotate(double angle) override;
    void Mirror(char axis) override;

    XY m_ptCenter;

protected:
    CCadCentred() = default;
    CCadCentred(XY centre, XY a, XY b) : CCadItem(a, b), m_ptCenter(centre) {}
    CCadCentred(XY centre, XY a, XY b, int offset) : CCadItem(a, b, offset), m_ptCenter(centre) {}
};

class CCadArc : public CCadCentred {
public:
    CCadArc() = default;
    CCadArc(XY centre, XY start, XY end);
    CCadArc(XY centre, XY start, XY end, int offset);

    using CCadItem::Trim;
    void Draw(CDrawSurface& dc) const override;
    void ExportDXF(CDxfOut& out, const QString& layer, double scale) const override;
    double GetAngle() const override;
    long GetLength() const override;
    long Traverse(XY& point, long distance) const override;
    void ScanSize(XY& min, XY& max, bool reset) const override;
    bool Trim(double distance) override;
    std::optional<XY> Intersect(const CCadItem& other, bool infinite) const override;
    std::optional<XY> Intersect0(const CCadItem& other, bool infinite) const override;
    int InRect(const CRect& rect) const override;
    std::unique_ptr<CCadItem> Clone() const override;
    bool PointOnItem(const XY& p) const override;

    double GetRadius() const;
    // Signed sweep the shorter way, or 2π when the working ends are under 10 units apart.
    double GetSweep() const;
    bool IsFullCircle() const;

    // The parts of the arc that lie in the window, in the arc's direction (a circle that crosses
    // its start inside the window gives one part through its start). Each part is cut into arcs
    // of less than half a turn, and an arc whose ends would come closer than a full circle's mark
    // becomes a line, so that no part is ever read as a whole circle. The first item of a part
    // carries TRIM_START and its last TRIM_END where a window edge cut it; a part that only
    // touches the window is left out. The whole arc, untrimmed, when it lies inside.
    std::vector<std::unique_ptr<CCadItem>> PiecesIn(const CRect& rect) const;

    // Both crossings of the circle (centre, radius) with the infinite line through p1, p2.
    static int CircleLineRoots(const XY& centre, double radius, const XY& p1, const XY& p2, XY roots[2]);

protected:
    bool TrimEdge(const CCadLine& edge, int edgeIndex, const CRect& rect) override;

private:
    double ShortSweep() const;                   // sweep between the working ends in [-π, π]
    bool AngleOnArc(double angle) const;
    double DistanceAlong(double angle) const;     // from the start in the arc's direction
    // Crossings with the line that lie on the arc, ordered from the start along the arc.
    int ArcCrossings(const CCadLine& line, XY hits[2]) const;
    XY ConstructionPoint(const CCadLine& line, const XY& near) const;
};

class CCadCircle : public CCadCentred {
public:
    CCadCircle() = default;
    CCadCircle(XY centre, long radius);

    void Draw(CDrawSurface& dc) const override;
    void ExportDXF(CDxfOut& out, const QString& layer, double scale) const override;
    double GetAngle() const override { return 0; }
    long GetLength() const override;
    long Traverse(XY&, long) const override { return -1; }
    void ScanSize(XY& min, XY& max, bool reset) const override;
    int Trim(const CRect&) override { return m_nTrim; }
    bool Trim(double) override { return true; }
    std::optional<XY> Intersect(const CCadItem&, bool) const override { return std::nullopt; }
    std::optional<XY> Intersect0(const CCadItem&, bool) const override { return std::nullopt; }
    int InRect(const CRect& rect) const override;
    std::unique_ptr<CCadItem> Clone() const override;
    bool PointOnItem(const XY& p) const override;

    double GetRadius() const { return double(m_nRadius); }

    long m_nRadius = 0;
};

class CCadText : public CCadItem {
public:
    CCadText() = default;
    CCadText(XY anchor, int height, const QString& text, double angle);   // height in mm, stored x 10

    void Draw(CDrawSurface& dc) const override;
    void ExportDXF(CDxfOut& out, const QString& layer, double scale) const override;
    long GetLength() const override;
    long Traverse(XY&, long) const override { return -1; }
    void Rotate(double angle) override;
    void Mirror(char axis) override;
    int Trim(const CRect&) override { return m_nTrim; }
    bool Trim(double) override { return true; }
    std::optional<XY> Intersect(const CCadItem&, bool) const override { return std::nullopt; }
    std::optional<XY> Intersect0(const CCadItem&, bool) const override { return std::nullopt; }
    int InRect(const CRect& rect) const override { return InRectBase(rect); }
    std::unique_ptr<CCadItem> Clone() const override;
    bool PointOnItem(const XY&) const override { return false; }

    QString m_sText;
    int m_nHeight = 0;
    double m_dAngle = 0;

    static bool c_bTrueSize;   // set by the shape before it paints
};

// The points start, P1 ... end of the fewest equal pieces under 179.4° that make up the arc
// about centre from start by the signed sweep (radians). Arc items hold at most half a turn.
QVector<XY> SplitArc(const XY& centre, const XY& start, double sweep);
