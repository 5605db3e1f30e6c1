// The 2D part view: the part of the catalogue bar's selection or of the current sheet row as a
// dimensioned sketch drawn by the part's 2D script (CDraw2D). Resting the mouse on a dimension
// shows the field's value in a tip and, while the view follows a sheet row, moves the sheet to
// that field's column (HINT_GOTO_COLUMN to the active job window's document); holding the left button
// measures with a crosshair; the context menu offers point numbers, the variables window, the
// colours, help and printing with a legend of the part's values.
#pragma once
#include "jobs/HotField.h"
#include "platform/KTypes.h"
#include "views/Draw2D.h"
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>

class CMeasureTracker;
class CViewMenu;
class QLabel;

class CWnd2D : public QWidget, public CHotFieldView {
    Q_OBJECT
public:
    // Named "Wnd2D"; the engine's colours and the tip's come from the profile section "Colors".
    explicit CWnd2D(QWidget* parent = nullptr);
    ~CWnd2D() override;

    // Shows a part: its 2D script with the comma lists of symbols and values; the tip is hidden.
    bool SetPart(const QString& script, const QString& symbols, const QString& values);
    // A field to highlight: a 1-based index into the symbol list (a text whose integer value is
    // not 0) or the field's name. Repaints only when the field changes.
    void SetHotField(const QString& text);
    QString GetHotField() const override { return m_draw.GetHotField(); }
    void SetBackColor(COLORREF colour);
    // The 2D script's command code of a word, CMD_FUNCTION for an evaluator function, else -1.
    int FindCommand(const QString& word) const { return m_draw.GetEngine().LookupCommand(word); }
    // The shown values come from a sheet row: a field under the mouse moves the sheet.
    void SetSyncSheet(bool on) { m_bSyncSheet = on; }

    // The context menu's commands (the ID_VIEW2D_ names of views/ViewCommandIds.h); false when disabled.
    bool Command(UINT id);
    CViewMenu* Menu() const { return m_pMenu; }
    // The check marks and enabled states of the context menu.
    void UpdateMenu();

    // The part and its legend on a printer page (device pixels), black on white; the view's
    // colours come back whatever happens. A script error passes on.
    void PrintPage(CDrawSurface& dc, const QRect& page, int dpi);
    // The legend at the page's top-left corner: the part's alias (and the row's label while a
    // job window is active), its fields and connections, framed.
    void PrintLegend(CDrawSurface& dc, const QRect& page, int dpi);

    // The tip's place: its left edge 8 pixels right of the mouse, its bottom 5 pixels above it,
    // moved back inside the client area (left, right, top, bottom edge, in this order).
    static QRect TipRect(QSize tip, QPoint mouse, const QRect& client);

    // --- for tests ---
    QLabel* Tip() const { return m_pTip; }
    CDraw2D& Engine() { return m_draw; }
    CMeasureTracker* Tracker() const { return m_pTracker.get(); }
    int MeasureState() const { return m_nMeasureState; }
    int PaintCount() const { return m_nPaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Hover(QPoint p);
    void Measure(QPoint p, Qt::KeyboardModifiers keys);
    void ShowTip(const QString& field, QPoint mouse);
    void ApplyColors();
    void OnColors();
    void OnPrint();
    QPoint ToLogical(QPoint device) const;
    QPoint ToDevice(QPoint logical) const;
    int SnapTolerance() const;

    bool m_bSyncSheet = false;
    mutable CDraw2D m_draw;
    QString m_sHoverField;
    std::unique_ptr<CMeasureTracker> m_pTracker;
    QPoint m_ptSnap;
    int m_nMeasureState = 0;
    bool m_bShowPoints = false;
    QLabel* m_pTip = nullptr;
    QString m_sScript, m_sSymbols, m_sValues;
    COLORREF m_crBack = 0xFFFFFF;
    COLORREF m_crFore = 0, m_crHaircross = 0xFF0000, m_crDimLo = 0x0000FF, m_crDimHi = 0x00FFFF;
    CViewMenu* m_pMenu = nullptr;
    int m_nPaints = 0;
};

// A symbol list split as the views split it (",;\t\n", quotes and brackets kept together,
// blanks around each name removed).
QStringList SplitSymbols(const QString& list);
// A value as the tip and the legend show it: locale-free, up to six decimals, no trailing zeros.
QString ValueText(double value);
