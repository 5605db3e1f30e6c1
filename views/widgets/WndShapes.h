// The flat-pattern view: the shown piece of the part's Shapes script (CShapesRunner) with its
// cutouts. The piece is built when what it depends on changes (the part, the piece, the
// cutouts, the window's size, the colours, a print); a paint replays the build's preview and
// draws the built shape, so a script error is reported once per build. The context menu
// switches pieces, toggles the point markers, opens the options and the cutouts window, copies
// and pastes cutouts, prints at three sizes and writes the piece as DXF; Ctrl and a drag zoom
// into a rectangle, a plain drag measures between item ends.
#pragma once
#include "platform/KTypes.h"
#include "views/ShapesRunner.h"
#include <QPicture>
#include <QPoint>
#include <QRect>
#include <QTransform>
#include <QWidget>
#include <memory>

class CCutoutList;
class CCutoutsDlg;
class CMeasureTracker;
class CViewMenu;

// The clipboard format of cutouts: their text form in UTF-8.
extern const char* const kCutoutMimeType;

class CWndShapes : public QWidget {
    Q_OBJECT
public:
    // Named "WndShapes"; the colours and the true-text-size flag come from the profile.
    explicit CWndShapes(QWidget* parent = nullptr);
    // Writes the colours and the flag back to the profile.
    ~CWndShapes() override;

    // Runs the part's main section and builds the shown piece (name, when defined, else the
    // first piece). The parent's caption becomes the piece. False after a script error.
    bool SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values);
    // The cutouts of the current sheet row (not owned; null for none).
    void SetCutouts(CCutoutList* list);
    CCutoutList* GetCutouts() const { return m_runner.GetCutouts(); }
    const QStringList& GetShapeList() const { return m_runner.GetShapeList(); }
    QString GetShownPiece() const { return m_runner.GetShownPiece(); }
    // Shows the piece of that index: the count macro starts again, the caption follows, the
    // parts editor selects its macro.
    bool ShowPiece(int index);
    void SetBackColor(COLORREF colour);
    int FindCommand(const QString& word) const { return m_runner.FindCommand(word); }

    bool Command(UINT id);
    CViewMenu* Menu() const { return m_pMenu; }
    // The check marks, enabled states and piece entries of the context menu.
    void UpdateMenu();

    // --- state, for the tests ---
    CShapesRunner& Runner() { return m_runner; }
    CCutoutsDlg* CutoutsDialog() const { return m_pCutoutsDlg.get(); }
    CMeasureTracker* Tracker() const { return m_pTracker.get(); }
    int MeasureState() const { return m_nSnapState; }
    int ZoomMode() const { return m_nZoomMode; }
    QRect ZoomRect() const { return m_zoom; }
    int PaintCount() const { return m_nPaints; }
    int BuildCount() const { return m_nBuilds; }
    const KShapeColors& Colors() const { return m_colors; }
    // The mapping of the last paint (logical units to pixels) and of the last print.
    const QTransform& Mapping() const { return m_mapping; }
    const QTransform& PrintMapping() const { return m_printMapping; }
    QSize PrintPage() const { return m_printPage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Build();
    void Rebuild();
    void SetCaption();
    void Measure(QPoint p, Qt::KeyboardModifiers keys);
    void OnOptions();
    void OnCutoutsDialog();
    void OnCopy();
    void OnPaste();
    void OnPrint(UINT id);
    void OnExportDxf();
    bool CutoutsEditable() const;
    bool DialogVisible() const;
    std::optional<QPoint> Snap(QPoint logical, const QPoint* exclude) const;

    CShapesRunner m_runner;
    KShapeColors m_colors;
    bool m_bTrueTextSize = true;
    bool m_bShowPoints = false;
    std::unique_ptr<CCutoutsDlg> m_pCutoutsDlg;
    std::unique_ptr<CMeasureTracker> m_pTracker;
    QPoint m_ptFirstSnap;      // logical units
    QPoint m_ptFirstDevice;
    int m_nSnapState = 0;
    int m_nZoomMode = 0;
    QRect m_zoom;              // device pixels while dragging, logical units when zoomed
    QPicture m_preview;        // what the piece's commands drew while it was built
    QTransform m_buildMapping; // the mapping the preview was drawn in
    QTransform m_mapping;
    QTransform m_printMapping;
    QSize m_printPage;
    QSize m_builtFor;
    bool m_bBuilt = false;
    CViewMenu* m_pMenu = nullptr;
    int m_nPaints = 0;
    int m_nBuilds = 0;
};
