// The widget half of the program's grids: a table view that shows a CGridCore and forwards every
// key, click, edit and drop to it. Nothing a grid decides lives here: the cells' texts, colours,
// fonts and read-only state come from the core's OnGetCell for the painted cells only, the cursor
// and the selection are the core's, and the in-place edit runs the core's edit protocol.
//
// The sheet grid of the job window, the catalogue table grids and the invoice grid use it.
#pragma once
#include "platform/CellEdit.h"
#include "platform/GridCore.h"
#include <QAbstractTableModel>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

class CGridCtrl;
class QComboBox;
class QTabBar;

// The table model: sizes and cell records asked of the core.
class CGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CGridModel(CGridCtrl* grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Follows the core's size; true when it changed (the model was reset).
    bool SyncSize();
    void CellChanged(int col, long row);
    void RowChanged(long row);

private:
    CGridCtrl* m_pGrid;
    int m_nRows = 0;
    int m_nCols = 0;
};

// The in-place edit: a started character stays (the cursor goes behind it instead of selecting).
class CGridCellEdit : public CCellEdit {
    Q_OBJECT
public:
    CGridCellEdit(CCellEditHost* host, QWidget* parent) : CCellEdit(host, parent) {}
    bool m_bKeepCursor = false;
protected:
    void focusInEvent(QFocusEvent* e) override;
};

class CGridCtrl : public QTableView, public CGridViewLink, public CCellEditHost {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // The grid shown; the widget becomes its view link. Null detaches.
    void SetCore(CGridCore* core);
    CGridCore* Core() const { return m_pCore; }

    // Colours of the cell records' roles (CGridCell::Color), as COLORREF.
    void SetRoleColor(int role, COLORREF color);
    QColor RoleColor(int role, const QColor& fallback) const;
    // The normal and the small font of the cells and headings.
    void SetFonts(const QFont& normal, const QFont& small);
    const QFont& CellFont(int role) const { return role == CGridCell::FontSmall ? m_small : m_normal; }
    // Every row this high (0 keeps the style's height).
    void SetUniformRowHeight(int height);
    // The MIME type rows travel under (copy and drag); text/plain goes along.
    void SetRowsMimeType(const QString& type) { m_sRowsMime = type; }
    QString RowsMimeType() const { return m_sRowsMime; }
    // The drag of the selected rows: the text to drag ("" refuses), set by the owner.
    std::function<QString()> m_startDrag;
    // A drop: (text, whether it came under the rows MIME type, col, row) -> accepted; and whether
    // dragging is allowed at all (drag enter).
    std::function<bool(const QString&, bool, int, long)> m_drop;
    std::function<bool()> m_canDrop;

    // Columns, headings and the tab bar read again from the core.
    void Reformat();
    QTabBar* TabBar() const { return m_pTabs; }
    QWidget* CornerWidget() const { return m_pCorner; }
    QHeaderView* TopHeading() const { return horizontalHeader(); }
    QHeaderView* SideHeading() const { return verticalHeader(); }
    // The open editor (null when none) and its drop list.
    QLineEdit* Editor() const { return m_pEditor; }
    QComboBox* DropList() const { return m_pDropList; }
    // The rectangle of a cell in viewport coordinates.
    QRect CellRect(int col, long row) const;
    // The cell record of a cell (a heading with a negative column or row).
    CGridCell GetCell(int col, long row) const;
    // The text a cell shows as painted: its text, or, when it is a number wider than the cell,
    // a row of '#' (`whole` then receives the number, which the cell's tip shows).
    QString DisplayText(int col, long row, QString* whole = nullptr) const;

    // --- CGridViewLink ---
    void RedrawCell(int col, long row) override;
    void RedrawRow(long row) override;
    void RedrawAll() override;
    void EnsureVisible(int col, long row) override;
    void TakeFocus() override;
    void LockDrawing(bool lock) override;
    void TabsChanged() override;
    void ForwardHint(int hint) override;
    void CopyToClipboard(const QString& text) override;
    void CoreDestroyed() override;
    bool EndEditor(bool store) override;

    // --- CCellEditHost ---
    int GetCurrentCol() const override;
    long GetCurrentRow() const override;
    bool OnEditVerify(int col, long row, QChar& ch) override;
    int EditCtrlFinished(const QString& text, bool cancel, bool cont, int col, long row) override;
    bool IsGridWidget(const QWidget* w) const override;
    bool IsWindowComingBack() const override;
    void FocusGrid() override;
    void GotoCurrentCell() override;

    // Opens the editor when the core started an edit, closes it when the edit ended.
    void SyncEditor() override;
    // Ends an open edit with the editor's text as Tab does, without the move (before the grid is
    // left or closed): false when the core refuses the text, which then stays in the editor with
    // the focus, the reason shown as on Tab. CancelEdit ends it without storing, as Esc does.
    bool CommitEdit();
    void CancelEdit();
    // Before input that would take the cursor away from an open edit (a click on another cell, a
    // heading or the corner, another sheet's tab): the edit ends as Tab ends it. False when its
    // text is refused: the input is dropped, the cursor and the focus stay with the editor.
    bool EndEditBeforeInput();

signals:
    // A right click the core answered with a sub-menu index of the owner's context menus.
    void ContextMenuRequested(int menuIndex, const QPoint& globalPos);
    // Widget hints the owner acts on (HINT_REFORMAT_SHEETS, HINT_REDRAW_ALL, HINT_COLORS).
    void HintForwarded(int hint);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class CGridModel;
    friend class CGridDelegate;
    friend class CGridTopHeading;
    void OpenEditor();
    void CloseEditor();
    void OpenDropList(const CGridCell& cell);
    void StartRowDrag();
    QString DropText(const QMimeData* data, bool* rows) const;
    void DragScroll(const QPoint& globalPos);
    void ApplyColumnWidths();
    // Where a cell's text is drawn (a joined cell's text over its span, left of a button) and the
    // cell whose text it shows there.
    QRect TextArea(int col, long row, const CGridCell& cell, const QRect& rect, CGridCell* shown, bool* joinedInside) const;
    // The width that shows a column's headings and a five-digit number.
    int FitColumnWidth(int col) const;
    // The width a heading's text needs in its cell, the cell's margins included.
    int TextWidth(const CGridCell& cell) const;
    // The side heading at the core's width, or wider when the row labels need it.
    void FitSideHeading();
    void OnSectionResized(int col, int oldSize, int newSize);

    CGridCore* m_pCore = nullptr;
    CGridModel* m_pModel = nullptr;
    QHash<int, QColor> m_colors;
    QFont m_normal, m_small;
    QString m_sRowsMime;
    QTabBar* m_pTabs = nullptr;
    QWidget* m_pCorner = nullptr;
    QPointer<CGridCellEdit> m_pEditor;
    QPointer<QComboBox> m_pDropList;
    int m_nLock = 0;
    bool m_bScrollAtUnlock = false;   // a move while drawing was locked: scroll when it unlocks
    bool m_bApplyingWidths = false;
    bool m_bSyncingTabs = false;
    bool m_bSideDrag = false;
    QPoint m_pressPos;
    bool m_bDragPending = false;
    bool m_bFinishingEdit = false;
};
