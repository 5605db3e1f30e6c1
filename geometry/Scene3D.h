// The 3D part model: a scene of flat polygons that a part's 3D script builds, projected
// without perspective through three view angles and a zoom, and painted as a wireframe
// or as depth-ordered filled polygons, plain or shaded lighter towards the viewer.
// Polygons may carry cut-outs that stay open. Vertices are stored as (x, y, -z).
#pragma once
#include "geometry/Points.h"
#include "platform/KTypes.h"
#include <QPoint>
#include <QVector>
#include <array>
#include <memory>
#include <vector>

class CDrawSurface;

using KRotationTable = std::array<double, 6>;   // cos a0, cos a1, cos a2, sin a0, sin a1, sin a2

class C3DObject {
public:
    C3DObject() = default;
    ~C3DObject();

    void AddVertex(const CPoint3D& p);       // skipped when an equal vertex is stored
    CPoint3D GetVertex(int i) const;         // z with its sign restored
    int GetVertexCount() const { return int(m_Vertices.size()); }
    void GetBounds(CPoint3D& min, CPoint3D& max) const;   // over the stored form
    void Translate(double dx, double dy, double dz);
    // toScreen: fills the projected points; otherwise the results replace the vertices.
    void Project(const double table[6], double scale, bool toScreen);
    void AddChild(std::unique_ptr<C3DObject> child);
    int GetChildCount() const { return int(m_Children.size()); }
    const C3DObject* GetChild(int i) const { return m_Children[size_t(i)].get(); }
    // The projected points, truncated and moved by the pan offset.
    QVector<QPoint> ScreenPoints(const QPoint& pan) const;
    // Current pen and brush; every point of the polygon is drawn.
    void Draw(CDrawSurface& dc, bool filled, const QPoint& pan) const;

    COLORREF m_Color = 0;
    bool m_bOutline = false;
    qint32 m_nDepthKey = 0;
    QVector<CPoint3D> m_Vertices;     // stored form (x, y, -z)
    QVector<CPoint3D> m_Projected;    // screen x, screen y, depth

private:
    std::vector<std::unique_ptr<C3DObject>> m_Children;
};

class C3DScene {
public:
    C3DScene();
    ~C3DScene();
    C3DScene(const C3DScene&) = delete;
    C3DScene& operator=(const C3DScene&) = delete;

    static KRotationTable MakeRotationTable(const double* angles);   // degrees; null: 1, 1, -1, 0, 0, 0

    void SetViewAngles(double a0, double a1, double a2);
    void GetViewAngles(double& a0, double& a1, double& a2) const;
    // Extra rotation of every polygon added afterwards: x, y, z are the angles a0, a1, a2
    // in degrees; null switches it off. The second triple has no effect.
    void SetRotation(const CPoint3D* angles, const CPoint3D* second = nullptr);
    void SetZoom(double zoom) { m_dZoom = zoom; }
    double GetZoom() const { return m_dZoom; }
    void SetPanOffset(int x, int y) { m_ptPan = QPoint(x, y); }
    void GetPanOffset(int& x, int& y) const { x = m_ptPan.x(); y = m_ptPan.y(); }

    void SetRenderMode(int mode) { m_nRenderMode = mode; }
    int GetRenderMode() const { return m_nRenderMode; }
    void SetHue(COLORREF c) { m_Hue = c; }
    void SetOutlineColor(COLORREF c) { m_OutlineColor = c; }
    void SetFillColor(COLORREF c) { m_FillColor = c; }
    void SetOutlineSurfaces(bool on) { m_bOutlineSurfaces = on; }
    void SetContrast(int low, int high) { m_nContrastLow = low; m_nContrastHigh = high; }
    // Angle step of the round primitives; below 1° (or not a number) it is 1°.
    void SetSegmentSize(double degrees);
    double GetSegmentAngle() const { return m_dSegment; }   // radians

    void AddTriangle(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, bool outline, bool child);
    void AddQuad(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, const CPoint3D& p4, bool outline,
                 bool child);
    void AddPolygon(int count, const CPoint3D* points, bool outline, bool child);
    void AddRect(const CPoint3D& p1, const CPoint3D& p2, bool outline, bool child);
    void AddCircle(int plane, const CPoint3D& centre, double r, bool outline, bool child);
    void AddCube(const CPoint3D& p1, const CPoint3D& p2, bool outline, bool closed);
    void AddCone(int plane, const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3, const CPoint3D& p4);
    void AddCylinder(int plane, const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3);
    void AddFrame(const CPoint3D& p1, const CPoint3D& p2, double width, bool outline);
    void CloneLast(int axis, double value);
    void Connect(int axis, double value, bool outline);

    void Translate(double dx, double dy, double dz);
    void SetOffset(const CPoint3D& p) { Translate(p.x, p.y, p.z); }
    void GetBounds(CPoint3D& min, CPoint3D& max) const;   // top-level objects, stored form
    CPoint3D GetExtent() const;
    void GetExtent(CPoint3D& size) const { size = GetExtent(); }
    // Moves the model so that the centre of its bounding box lies at the origin.
    void Center();

    void Paint(CDrawSurface& dc);

    // Polar form of (dx, dy): radius and angle in [0, 2π).
    static void ToPolar(double dx, double dy, double& radius, double& angle);

    int GetObjectCount() const { return int(m_Objects.size()); }
    const C3DObject* GetObject(int i) const { return m_Objects[size_t(i)].get(); }

private:
    void Finish(std::unique_ptr<C3DObject> obj, bool child);
    std::unique_ptr<C3DObject> NewObject(bool outline) const;
    int ArcSteps(double t1, double t2) const;

    int m_nRenderMode = 2;
    std::vector<std::unique_ptr<C3DObject>> m_Objects;
    double m_dViewAngles[3] = {45, -45, 0};
    COLORREF m_Hue = 0;
    COLORREF m_OutlineColor = 0;
    COLORREF m_FillColor = 0xDCDCDC;
    int m_nContrastHigh = 240;
    int m_nContrastLow = 40;
    double m_dSegment = 0.17453292519943295;
    bool m_bOutlineSurfaces = true;
    bool m_bRotation = false;
    KRotationTable m_ViewTable;
    KRotationTable m_RotationTable;
    double m_dZoom = 1.0;
    QPoint m_ptPan;
};
