// The view of the viewer's frame: paints the shown plate or part (ViewMapping.h), steps through
// the file, zooms and measures with the mouse (PlateTracker.h) and prints. It only paints and
// forwards; the state lives in ViewerState.h.
#pragma once
#include "host/CmdTarget.h"
#include "modules/viewer/PlateTracker.h"
#include "modules/viewer/ViewMapping.h"

#include <QCursor>
#include <QWidget>
#include <functional>

namespace kview {

class CPlateView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CPlateView(QWidget* parent = nullptr);

    // Empties the zoom rectangle and repaints.
    void ResetZoom();
    const CViewMapping& Mapping() const { return m_mapping; }
    const CViewTools& Tools() const { return m_tools; }
    // Paints so far (tests wait for the first).
    int PaintCount() const { return m_nPaints; }
    // Called at the end of every paint (the frame refreshes its status bar).
    std::function<void()> onPainted;

    // The cursors over the view: measuring and zooming.
    static QCursor MeasureCursor();
    static QCursor ZoomCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowNumberCommand(int n);
    void RunSettings();
    void PaintOverlay(QPainter& painter) const;
    KMouseKeys Keys(const QMouseEvent* event) const;
    void UpdateCursor();

    CViewMapping m_mapping;
    CViewTools m_tools;
    int m_nPaints = 0;
};

} // namespace kview
