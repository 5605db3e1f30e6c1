// The cutting shape of a part: the flat pattern a shapes script or a part-shape module draws,
// with seam allowances, corner and frame notches, holes, texts, an automatic label, production
// tags and the split of an oversized pattern into plate-sized pieces.
//
// Drawing units are 0.1 mm in production (callers pass millimetres times 10), y points up,
// angles are radians. The drawing lives in 23 item layers:
//   0      scratch (the merge target of Generate)
//   1      outer contour (torch)          2 to 4  further torch contours; holes go to 4
//   5      marking pen: texts, and lines when g_bDrawLines is set
//   6      auxiliary path (GenHoles, best fit); never output
//   7-22   the generated pieces 0 to 15
// Building the contour is Shape.cpp, generating the pieces ShapeGenerate.cpp, painting, DXF
// output and path order ShapeDisplay.cpp.
#pragma once
#include "geometry/CadItems.h"
#include "geometry/CharGen.h"
#include "platform/KTypes.h"
#include <QMap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class CDrawSurface;
class CDxfOut;

enum NOTCH_MODE : int {
    NOTCH_MITRE = 0,     // offset edges are joined at their intersection
    NOTCH_CORNER = 1,    // a corner notch where the direction changes by more than 0.05 rad
    NOTCH_ALWAYS = 2,    // a corner notch at every joint, also between edges in line
};

enum SPLIT_TYPE : int {
    SPLIT_NONE = 0,
    SPLIT_HORIZONTAL = 1,
    SPLIT_VERTICAL = 2,
    SPLIT_BOTH = 3,      // both directions, the plate turned when that needs fewer pieces
};

// One layer: the items in drawing order, owned by the layer.
using CItemList = std::vector<std::unique_ptr<CCadItem>>;

class CShape {
public:
    static constexpr int LayerCount = 23;
    static constexpr int FirstPieceLayer = 7;
    static constexpr int MaxPieces = 16;
    static constexpr int Unbounded = 99999;   // the sides of the unbounded part box

    CShape();
    virtual ~CShape();
    CShape(const CShape&) = delete;
    CShape& operator=(const CShape&) = delete;

    // The tool of a layer: 1 torch (1-4), 2 pen (5), 3 path (6), 0 otherwise.
    static int GetTool(int layer);

    // --- construction of the contour (the part-shape modules link these four) ---
    void AddLine(XY from, XY to, int layer, int frame);
    void SetSeam(long offset, int length);
    void MakeNotch(int depth, int width);
    void SetNotchMode(NOTCH_MODE mode);

    void AddArc(XY centre, XY start, XY end, int layer);
    void AddCircle(XY centre, long radius, int layer);
    void AddText(XY anchor, int height, const QString& text, double angle);
    void SetAutoLabel(int height, const QString& text);
    void GenHoles(int diameter, int spacing, int margin);

    // --- seams ---
    void UseSeam(int word);
    void UseSeam(int seam, int flag);
    void UseSplit(int seam) { m_nSplitSeam = seam; }
    // Allowance width and notch length of a seam word, in drawing units (whole millimetres x 10).
    void GetSeamData(int word, long& width, long& notch);
    void CleanNegativeSeams();

    // --- splitting ---
    void SetSplitMode(SPLIT_TYPE mode) { m_nSplitMode = mode; }
    void AddSplit(int box, bool horizontal, long position);
    bool HasSplits() const { return !m_Boxes.empty(); }
    void SetPlateSize(const QSize& limitsMm);
    // Lays out part boxes that fit the largest stock plate. Throws CScriptError when there is
    // no plate (or the thicker one was declined) and when the split seam does not fit the plate.
    bool AutoSplitShape(int factor, bool quiet);

    // --- attributes ---
    void SetTag(int n, const QString& text);
    QString GetTag(int n) const;
    void SetMachineID(int id);
    void AddAccessory(int id, double amount);
    void SetOrientation(double angle);
    void CheckIt(const QString&, int) {}
    void SetShapeName(const QString& name) { m_sName = name; }
    QString GetShapeName() const { return m_sName; }

    // --- piece generation ---
    bool Generate(const QString& options);
    bool MergeAllLayers();
    static void MergeLayers(CItemList& target, CItemList& source, XY shift);
    bool TrimToWindow(int layer, int box);
    XY FixSeam(CCadItem* item, int cut, int layer, int position, int side);
    XY NotchSplitSeam(int layer, int position, double angle, const CCadItem* neighbour, int side, XY point,
                      bool reverse);
    void InsertAutoLabel(int layer);
    void BestFitRect(int layer);
    void Mirror(int layer, char axis);
    void RotateLayer(int layer, double angle);
    void Normalize();
    void Normalize(int layer);
    void ScanSizeLayer(int layer, XY& origin, XY& size, int tool) const;
    void ScanSizeLayers(XY& origin, XY& size, int tool) const;

    // Readers of the pieces. A position is an index, 0 the head; GetNext gives null past the end.
    int GetNumParts() const { return m_nParts; }
    CCadItem* GetNext(int piece, int& position) const;
    XY GetPartSize(int piece) const;
    double GetPartOrientation(int piece) const;
    XY GetSize() const { return m_ptSize; }

    // --- display, DXF and path order ---
    // Paints layers 1 to 5, the part boxes with their indices and the label preview. Without a
    // visible area the drawing's own extent places the box indices.
    void Draw(CDrawSurface& dc, COLORREF torch, COLORREF pen, COLORREF path, bool trueSize,
              const CRect* visible = nullptr);
    void DrawAutoLabel(CDrawSurface& dc, const CRect* box);
    // The entities of layers 5 to 1; the caller writes the section frame around them.
    void ExportDXF(CDxfOut& out, double scale);
    void OptimizePaths(double tolerance);
    void OptimizePath(int layer, int tolerance);
    long GetPathLength(int layer) const;
    std::optional<QPoint> SnappedTo(const QPoint& point, const QSize& tolerance, const QPoint* exclude) const;

    // The items of a layer (0 to 22); the shape owns them.
    CItemList& Layer(int layer) { return m_Layers[size_t(layer)]; }
    const CItemList& Layer(int layer) const { return m_Layers[size_t(layer)]; }
    const std::vector<CRect>& Boxes() const { return m_Boxes; }
    const QMap<int, double>& Accessories() const { return m_Accessories; }
    static bool IsLayer(int layer) { return layer >= 0 && layer < LayerCount; }

    // The stroke font every shape writes its texts with.
    static CCharGen& c_CharGen;

    int m_nMaterial = 0;
    double m_dThickness = 0;
    QString m_sAutoLabel;
    int m_nLabelHeight = 0;         // millimetres
    int m_nParts = 0;
    int m_nMachine = 0;
    bool m_bHasCutouts = false;
    QString m_sNote;
    QString m_sName;
    QString m_sNestParam;           // stored by production as Parts_Data.NestParam
    long m_nSeamOffset = 0;
    int m_nSeamLength = 0;
    int m_nSplitMode = SPLIT_NONE;
    int m_nSeam = 0;
    int m_nSplitSeam = 0;
    int m_nNotchMode = NOTCH_CORNER;
    int m_nLayer = 0;
    XY m_ptSize;
    QString m_sTags[12];
    int m_nPlateW = 0;              // millimetres, 0 = no limit
    int m_nPlateH = 0;

    // The split searches of AutoSplitShape (drawing units; factor only scales the message):
    // the pieces a length needs against a plate limit with the split allowance m (0 when it
    // fits), and the same with the cuts made. Both throw 60120 when the allowance leaves no
    // room on the plate for a length that needs a cut.
    static long CountSplits(long limit, long length, long m, int factor = 1);
    long DoSplits(bool horizontal, double origin, long length, long limit, long m, int factor = 1);

private:
    void CloseContour(int layer, int box);
    void MarkOpenEnds(int layer, const CRect& box, const std::vector<size_t>& source);
    int ContourTurn() const;
    void AppendTo(int layer, std::unique_ptr<CCadItem> item);
    int IndexOf(int layer, const CCadItem* item) const;
    void InsertBefore(int layer, int position, std::unique_ptr<CCadItem> item);
    void ClearLayer(int layer) { m_Layers[size_t(layer)].clear(); }

    std::array<CItemList, LayerCount> m_Layers;
    bool m_bCcwClosing = false;     // the piece being closed has a counter-clockwise contour
    std::vector<CRect> m_Boxes;
    std::array<double, LayerCount> m_dOrientation{};
    QMap<int, double> m_Accessories;
};
