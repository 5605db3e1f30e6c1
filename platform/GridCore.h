// The headless half of the program's grids: grid sheets with their tabs, the cursor, the
// selection, and the notification protocol through which a grid reports edits, moves, keys and
// clicks to the class that owns the data (the bill-of-materials sheet, the catalogue table grids,
// the invoice grid). The widget that shows a grid (a table view) only paints what OnGetCell
// answers and forwards the user's input to the calls below; everything the grid decides runs
// here, without a window, and tests drive it exactly as the widget does.
//
// Cell texts live with the owner: GetCellText reads them, StoreCellText writes them. Every
// notification has the name the grid kit gave it; the defaults accept and change nothing.
#pragma once
#include "platform/KTypes.h"
#include "platform/UpdateHints.h"
#include <QBitArray>
#include <QString>
#include <QVector>
#include <map>
#include <utility>

// What one cell looks like: the record OnGetCell fills and the widget paints. Colours and fonts
// are roles that the widget maps to the owner's colour copies and fonts.
struct CGridCell {
    enum Align { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };
    enum Font { FontNormal = 0, FontSmall = 1 };
    enum Color {
        ColorDefault = 0,     // the grid's default for the section
        ColorBackground,      // g_clrBackground
        ColorDark,            // g_clrBackground_Dark
        ColorShaded,          // g_clrBackground_Shaded
        ColorText,            // g_clrTextNormal
        ColorTextOnDark,      // g_clrTextOnDark
        ColorDimmed,          // g_clrTextDimmed
        ColorHighlighted,     // g_clrTextHighlighted
        ColorRed,             // 0x0000FF
    };
    // A check box cell shows "0"/"" unticked, anything else ticked; a button cell has a small
    // push button at its right edge whose click the core gets as OnCellTypeNotify(TypeButton).
    enum Type { TypeNormal = 0, TypeDropList = 1, TypeCheckBox = 2, TypeButton = 3 };

    QString text;
    bool readOnly = false;
    int alignment = AlignLeft;
    int decimals = -1;            // -1: the text as it is
    int font = FontNormal;
    int textColor = ColorDefault;
    int backColor = ColorDefault;
    int cellType = TypeNormal;
    int cellTypeEx = 0;           // the kit's extended type (512: a drop list that shows the text)
    QString choices;              // drop list: lines of "id\ttext"
    // A joined cell: the origin's column and row, and how many columns it spans beyond the origin.
    int joinCol = -1;
    long joinRow = -1;
    int joinSpan = 0;
    bool inverted = false;        // a heading drawn with its colours exchanged
    // Colours of the cell's own (COLORREF) over the roles; -1: the role's.
    qint64 backRGB = -1;
    qint64 textRGB = -1;
};

// One tab of the grid's tab bar: its id (the owner's key), title and background colour.
struct CGridTab {
    int id = 0;
    QString title;
    COLORREF color = 0;
};

// What a grid asks of the widget that shows it. Headless there is none; every call is a request.
class CGridViewLink {
public:
    virtual ~CGridViewLink() = default;
    virtual void RedrawCell(int col, long row) { (void)col; (void)row; }
    virtual void RedrawRow(long row) { (void)row; }
    virtual void RedrawAll() {}
    virtual void EnsureVisible(int col, long row) { (void)col; (void)row; }
    virtual void TakeFocus() {}
    // While locked the widget does not paint; the calls nest.
    virtual void LockDrawing(bool lock) { (void)lock; }
    // The tab bar changed (tabs added, removed, renamed, recoloured, another one current).
    virtual void TabsChanged() {}
    // A hint only the widget acts on (reformat, redraw, colours).
    virtual void ForwardHint(int hint) { (void)hint; }
    // The text is to go to the system clipboard.
    virtual void CopyToClipboard(const QString& text) { (void)text; }
    // The core is being destroyed: the widget must not ask it anything again.
    virtual void CoreDestroyed() {}
    // The widget ends the open edit through its editor: storing the text the editor holds, as Tab
    // would without the move (a text the owner refuses stays in the editor, which keeps the
    // focus), or storing nothing, as Esc. False when the widget has no editor for it.
    virtual bool EndEditor(bool store) { (void)store; return false; }
    // The core opened or ended an edit of its own accord, outside the widget's input (a row refused
    // for one of its cells opens that cell): the widget opens or closes its editor to match.
    virtual void SyncEditor() {}
};

class CGridCore {
public:
    // How an edit ends: with no move, or a move to the next cell in a direction.
    enum EditMove { MoveNone = 0, MoveRight, MoveLeft, MoveDown, MoveUp };

    CGridCore();
    virtual ~CGridCore();
    CGridCore(const CGridCore&) = delete;
    CGridCore& operator=(const CGridCore&) = delete;

    void SetViewLink(CGridViewLink* link) { m_pLink = link; }
    CGridViewLink* GetViewLink() const { return m_pLink; }

    // --- grid sheets and tabs ---
    int GetNumberSheets() const { return int(m_sheets.size()); }
    // Sheets beyond the new number go; new ones start empty.
    void SetNumberSheets(int count);
    int GetGridSheet() const { return m_nSheet; }
    // Makes a grid sheet current (its own cursor, selection and sizes come with it).
    void SetGridSheet(int sheet);
    // Adds a tab; it becomes the highlighted tab without a notification. False for a duplicate id.
    bool AddTab(const QString& title, int id);
    bool DeleteTab(int id);
    bool SetTabTitle(int id, const QString& title);
    bool SetTabColor(int id, COLORREF color);
    // Makes the tab current; a tab other than the current one is reported through OnTabSelected.
    void SetCurrentTab(int id);
    int GetCurrentTab() const { return m_nCurrentTab; }
    const QVector<CGridTab>& GetTabs() const { return m_tabs; }
    // Highlights the tab without a notification.
    void HighlightTab(int id);

    // --- size of the current grid sheet ---
    long GetNumberRows() const;
    void SetNumberRows(long rows);
    int GetNumberCols() const;
    void SetNumberCols(int cols);

    // --- cursor ---
    int GetCurrentCol() const;
    long GetCurrentRow() const;
    // Moves the cursor: OnCanMove may refuse (nothing changes); then OnRowChange, OnColChange and
    // OnCellChange for what changed. While an edit is open the cursor stays on its cell. A negative row means row 0; positions are kept inside the
    // sheet. True when the cursor stands on the cell afterwards.
    bool GotoCell(int col, long row);
    bool GotoRow(long row) { return GotoCell(GetCurrentCol(), row); }
    // Puts the cursor without any notification (loading, re-reading rows).
    void SetCursorQuiet(int col, long row);

    // --- selection (enumerated by row, then column) ---
    // Ends the selection; an owner that keeps state of its own about it (a whole-sheet selection)
    // ends that too.
    virtual void ClearSelections();
    void SelectRange(int col1, long row1, int col2, long row2);
    void SelectCell(int col, long row);
    bool IsSelected(int col, long row) const;
    bool HasSelection() const;
    // The selected cells in enumeration order; without a selection, empty.
    QVector<std::pair<int, long>> SelectedCells() const;
    // The distinct rows holding a selected cell, ascending.
    QVector<long> SelectedRows() const;

    // --- the edit protocol ---
    // OnEditStart decides; false leaves no edit open. first: the character that started it.
    bool StartEdit(int col, long row, QChar first = QChar());
    bool StartEdit(QChar first = QChar()) { return StartEdit(GetCurrentCol(), GetCurrentRow(), first); }
    bool IsEditing() const { return m_bEditing; }
    // True when the edit began with a typed key: its text is that key, not the cell's old text.
    bool EditStartedByKey() const { return m_bEditByKey; }
    int EditCol() const { return m_nEditCol; }
    long EditRow() const { return m_nEditRow; }
    QString EditText() const { return m_sEditText; }
    // A typed character: digits and the letters 'A'..'z' are vetted by OnEditVerify (which may
    // change them), others are taken as they are. False when refused.
    bool EditKey(QChar key);
    // Ends the edit with its text. A refusal by OnEditFinish keeps the edit open with the text
    // the notification left; an accepted, not cancelled edit is stored (OnSetCell, the store,
    // OnSetCompleted); with a move, OnEditContinue runs and then the move. True when the edit
    // ended.
    bool FinishEdit(const QString& text, bool cancelled = false, EditMove move = MoveNone);
    // Ends an open edit as Tab would, without the move, with what the widget's editor holds
    // (headless: the text typed through EditKey). False when the owner refused it: the edit
    // stays open. True when no edit was open. CancelEdit ends it storing nothing, as Esc.
    bool CommitEdit();
    void CancelEdit();
    // A drop-list choice: OnCellTypeNotify (type 1, notification 101), then the store.
    void SelectFromList(int col, long row, const QString& text);
    // Stores a cell with the notifications (OnSetCell, the store, OnSetCompleted).
    void SetCell(int col, long row, const QString& text);
    QString QuickGetText(int col, long row) const { return GetCellText(col, row); }

    // --- input the widget forwards ---
    void CharDown(int key);

    // --- redraw requests (passed to the view link) ---
    void RedrawCell(int col, long row);
    void RedrawRow(long row);
    void RedrawAll();
    void LockDrawing(bool lock);

    // --- notifications ---
    virtual QString GetCellText(int col, long row) const = 0;
    virtual void StoreCellText(int col, long row, const QString& text) = 0;

    virtual bool OnCanMove(int oldCol, long oldRow, int newCol, long newRow);
    virtual void OnRowChange(long oldRow, long newRow);
    virtual void OnColChange(int oldCol, int newCol);
    virtual void OnCellChange(int oldCol, int newCol, long oldRow, long newRow);
    virtual bool OnEditStart(int col, long row);
    virtual bool OnEditVerify(int col, long row, QChar* key);
    virtual bool OnEditFinish(int col, long row, QString& text, bool cancelled);
    virtual bool OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow);
    virtual void OnSetCell(int col, long row, CGridCell* cell);
    virtual void OnSetCompleted(int col, long row, CGridCell* cell);
    virtual int OnCellTypeNotify(long typeID, int col, long row, long msg, long param);
    virtual void OnGetCell(int col, long row, CGridCell* cell);
    virtual bool OnHint(int col, long row, int section, QString* text);
    virtual void OnTabSelected(int tabID);
    virtual void OnSetFocus(int section);
    // Clicks: updn is true while the button goes down. A right click answers the sub-menu of
    // menu 125 to open, -1 for none.
    virtual void OnLClicked(int col, long row, bool updn, bool processed);
    virtual void OnDClicked(int col, long row, bool processed);
    virtual int OnRClicked(int col, long row, bool updn, bool processed);
    virtual void OnTH_LClicked(int col, long row, bool updn, bool processed);
    virtual int OnTH_RClicked(int col, long row, bool updn, bool processed);
    virtual void OnSH_LClicked(int col, long row, bool updn, bool processed);
    virtual int OnSH_RClicked(int col, long row, bool updn, bool processed);
    virtual void OnSH_MouseMove(int col, long row, bool processed);
    virtual void OnCB_LClicked(bool updn, bool processed);
    virtual int OnCB_RClicked(bool updn, bool processed);
    virtual void OnKeyDown(int* key, bool processed);
    virtual void OnCharDown(int* key, bool processed);
    // What the widget asks about columns and headings: a column's width (-1: the widget's
    // default; 0 hides it), whether the user may size it, the width it was sized to, and the
    // side heading's width.
    virtual int OnGetColWidth(int col) const;
    virtual bool OnCanSizeCol(int col);
    virtual void OnColSized(int col, int* width);
    virtual int OnGetSideHdgWidth() const;
    // A column still at the program's default width (none the user sized or stored): the widget
    // widens it to fit its headings and a five-digit number in the grid's fonts and tells the
    // core the width it gave (OnColFitted). Grids whose widths are all fixed answer false.
    virtual bool OnIsDefaultColWidth(int) const { return false; }
    virtual void OnColFitted(int, int) {}
    // How many rows the top heading has: 2 (rows -2 and -1) or 1 (row -1 only).
    virtual int OnGetTopHdgRows() const { return 2; }
    // The background role of a section with no colour of its own.
    virtual int OnGetDefBackColor(int section) const;

private:
    struct SGridSheet {
        long rows = 0;
        int cols = 0;
        int col = 0;
        long row = 0;
        // The selected columns of each row that has any, by row: the rows of a range share one
        // mask, so that a whole sheet selected costs a few bytes a row, not a node a cell.
        std::map<long, QBitArray> selection;
    };
    SGridSheet& Sheet() { return m_sheets[m_nSheet]; }
    const SGridSheet& Sheet() const { return m_sheets[m_nSheet]; }
    void StoreWithNotifications(int col, long row, const QString& text);

    CGridViewLink* m_pLink = nullptr;
    QVector<SGridSheet> m_sheets;
    int m_nSheet = 0;
    QVector<CGridTab> m_tabs;
    int m_nCurrentTab = 0;
    bool m_bEditing = false;
    bool m_bEditByKey = false;
    int m_nEditCol = 0;
    long m_nEditRow = 0;
    QString m_sEditText;
    unsigned m_nMoveSerial = 0;   // raised by every completed move (nested moves end the outer)
};

// Windows key codes the grids take.
enum : int { VK_TAB_KEY = 9, VK_ENTER_KEY = 13, VK_DELETE_KEY = 46 };
