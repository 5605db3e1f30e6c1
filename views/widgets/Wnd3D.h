// The 3D part view: the part's shaded model built by its 3D script (C3DPartScript). The left
// button turns it (Shift pans, Ctrl zooms), a timer turns it by itself, the context menu gives
// the standard views, the options and the variables window. The six display settings live in
// the user profile: read when the view is made, written back when it goes.
#pragma once
#include "platform/KTypes.h"
#include "views/Script3D.h"
#include <QPoint>
#include <QTimer>
#include <QWidget>

class CViewMenu;

class CWnd3D : public QWidget {
    Q_OBJECT
public:
    explicit CWnd3D(QWidget* parent = nullptr);
    ~CWnd3D() override;

    // Builds the model; false when the script fails (reported; the model so far stays, nothing
    // repaints and the animation does not start).
    bool SetPart(const QString& script, const QString& symbols, const QString& values);
    int FindCommand(const QString& word) const { return m_script.FindCommand(word); }
    void SetBackColor(COLORREF colour);

    bool Command(UINT id);
    CViewMenu* Menu() const { return m_pMenu; }
    void UpdateMenu();

    // --- state, for the bar and the tests ---
    C3DScene* Scene() const { return m_script.GetScene(); }
    C3DPartScript& Script() { return m_script; }
    bool IsAnimating() const { return m_bAnimate; }
    bool IsTimerActive() const { return m_timer.isActive(); }
    bool IsDragging() const { return m_bDragging; }
    int SegmentSize() const { return m_settings.segmentSize; }
    int RenderMode() const { return m_settings.renderMode; }
    bool OutlineSurfaces() const { return m_settings.outlineSurfaces; }
    COLORREF FillColor() const { return m_settings.fillColor; }
    COLORREF OutlineColor() const { return m_settings.outlineColor; }
    int PaintCount() const { return m_nPaints; }
    // One step of the animation (the timer's).
    void OnTimer();

    // The zoom is kept within these.
    static constexpr double kMinZoom = 0.05, kMaxZoom = 50.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetView(double a0, double a1, double a2);
    bool HasAngles(double a0, double a1, double a2) const;
    void OnOptions();
    void PaintPicture(QPainter& painter);

    C3DPartScript m_script;
    K3DSettings m_settings;
    COLORREF m_crBack = 0x800000;
    bool m_bAnimate = true;
    bool m_bDragging = false;
    QPoint m_ptLast;
    QTimer m_timer;
    CViewMenu* m_pMenu = nullptr;
    int m_nPaints = 0;
};
