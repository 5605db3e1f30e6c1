// The grid protocol without a window.
#include "platform/GridCore.h"

#include <algorithm>

// Sheet() indexes m_sheets without a check, so there must be at least one sheet and m_nSheet must
// stay in range. SetNumberSheets and SetGridSheet keep both true.
CGridCore::CGridCore() : m_sheets(1) {}

CGridCore::~CGridCore()
{
    // A window may outlive the data it showed (a job closed while its frame is torn down).
    if (CGridViewLink* link = m_pLink) {
        // Cleared before the call, so that a redraw request arriving during CoreDestroyed finds no
        // link. The derived object is already gone here, and its overrides can no longer be
        // reached.
        m_pLink = nullptr;
        link->CoreDestroyed();
    }
}

// --- grid sheets and tabs ----------------------------------------------------------------------

void CGridCore::SetNumberSheets(int count)
{
    count = std::max(1, count);
    m_sheets.resize(count);
    // With sheet 2 current, shrinking from three sheets to one makes sheet 0 current.
    if (m_nSheet >= count)
        m_nSheet = count - 1;
}

void CGridCore::SetGridSheet(int sheet)
{
    if (sheet < 0 || sheet >= m_sheets.size())
        return;
    m_nSheet = sheet;
    RedrawAll();
}

bool CGridCore::AddTab(const QString& title, int id)
{
    for (const CGridTab& t : m_tabs)
        if (t.id == id)
            return false;
    CGridTab tab;
    tab.id = id;
    tab.title = title;
    m_tabs.append(tab);
    m_nCurrentTab = id;
    if (m_pLink)
        m_pLink->TabsChanged();
    return true;
}

bool CGridCore::DeleteTab(int id)
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].id == id) {
            m_tabs.removeAt(i);
            // No neighbour is chosen and OnTabSelected does not run; an owner that wants another
            // tab current must select it. 0 stands for no tab, so a tab with id 0 would count as
            // current.
            if (m_nCurrentTab == id)
                m_nCurrentTab = 0;
            if (m_pLink)
                m_pLink->TabsChanged();
            return true;
        }
    return false;
}

bool CGridCore::SetTabTitle(int id, const QString& title)
{
    for (CGridTab& t : m_tabs)
        if (t.id == id) {
            t.title = title;
            if (m_pLink)
                m_pLink->TabsChanged();
            return true;
        }
    return false;
}

bool CGridCore::SetTabColor(int id, COLORREF color)
{
    for (CGridTab& t : m_tabs)
        if (t.id == id) {
            t.color = color;
            if (m_pLink)
                m_pLink->TabsChanged();
            return true;
        }
    return false;
}

void CGridCore::SetCurrentTab(int id)
{
    bool known = false;
    for (const CGridTab& t : m_tabs)
        known = known || t.id == id;
    if (!known)
        return;
    // The kit reports every choice of a tab; the owner ignores the one it stands on.
    m_nCurrentTab = id;
    // The member and the tab bar are updated before the owner is told, so GetCurrentTab already
    // answers the new id inside OnTabSelected.
    if (m_pLink)
        m_pLink->TabsChanged();
    OnTabSelected(id);
}

// Unlike SetCurrentTab, it takes the id without looking it up among the tabs.
void CGridCore::HighlightTab(int id)
{
    m_nCurrentTab = id;
    if (m_pLink)
        m_pLink->TabsChanged();
}

// --- size --------------------------------------------------------------------------------------

long CGridCore::GetNumberRows() const { return Sheet().rows; }

void CGridCore::SetNumberRows(long rows)
{
    SGridSheet& s = Sheet();
    s.rows = std::max(0L, rows);
    // The cursor is pulled in without a notification: from row 4, a cut to three rows leaves it on
    // row 2. With no rows it rests on row 0, which then does not exist.
    if (s.row >= s.rows)
        s.row = std::max(0L, s.rows - 1);
    // The map is ordered by row, so everything from lower_bound on lies beyond the new end.
    s.selection.erase(s.selection.lower_bound(s.rows), s.selection.end());
}

int CGridCore::GetNumberCols() const { return Sheet().cols; }

void CGridCore::SetNumberCols(int cols)
{
    SGridSheet& s = Sheet();
    s.cols = std::max(0, cols);
    if (s.col >= s.cols)
        s.col = std::max(0, s.cols - 1);
}

// --- cursor ------------------------------------------------------------------------------------

int CGridCore::GetCurrentCol() const { return Sheet().col; }
long CGridCore::GetCurrentRow() const { return Sheet().row; }

// Leaves m_nMoveSerial alone, so a GotoCell whose notification calls this still sends its
// remaining notifications. The inner max keeps the upper bound of clamp from falling below the
// lower one on an empty sheet.
void CGridCore::SetCursorQuiet(int col, long row)
{
    SGridSheet& s = Sheet();
    s.col = std::clamp(col, 0, std::max(0, s.cols - 1));
    s.row = std::clamp(row, 0L, std::max(0L, s.rows - 1));
}

bool CGridCore::GotoCell(int col, long row)
{
    SGridSheet& s = Sheet();
    if (row < 0)
        row = 0;
    col = std::clamp(col, 0, std::max(0, s.cols - 1));
    row = std::clamp(row, 0L, std::max(0L, s.rows - 1));
    const int oldCol = s.col;
    const long oldRow = s.row;
    // Staying put succeeds without asking OnCanMove or sending anything, even during an edit.
    if (col == oldCol && row == oldRow)
        return true;
    // The cursor stays with an open edit (one its owner refused to end): a move elsewhere is
    // refused as Tab and Enter are, so that the editor never types into another row than the
    // cursor's. The edit's own end moves after it has closed.
    if (m_bEditing && (col != m_nEditCol || row != m_nEditRow))
        return false;
    if (!OnCanMove(oldCol, oldRow, col, row))
        return false;
    // Read only now, and Sheet() is fetched again below, because OnCanMove runs owner code that
    // may switch sheets or resize m_sheets, after which s could refer to the wrong sheet or to
    // freed memory.
    const int sheet = m_nSheet;
    Sheet().col = col;
    Sheet().row = row;
    // Suppose a move from row 2 to 5 takes serial 1 and OnRowChange goes on to row 7, which takes
    // serial 2. The outer call then sees the mismatch, skips its other notifications and returns
    // false, since the cursor is not on row 5.
    const unsigned serial = ++m_nMoveSerial;
    if (m_pLink)
        m_pLink->EnsureVisible(col, row);
    // A notification may move the cursor again; that move reports itself and ends this one.
    if (row != oldRow) {
        OnRowChange(oldRow, row);
        if (serial != m_nMoveSerial || sheet != m_nSheet)
            return GetCurrentCol() == col && GetCurrentRow() == row;
    }
    if (col != oldCol) {
        OnColChange(oldCol, col);
        if (serial != m_nMoveSerial || sheet != m_nSheet)
            return GetCurrentCol() == col && GetCurrentRow() == row;
    }
    OnCellChange(oldCol, col, oldRow, row);
    return GetCurrentCol() == col && GetCurrentRow() == row;
}

// --- selection ---------------------------------------------------------------------------------

void CGridCore::ClearSelections()
{
    Sheet().selection.clear();
}

// Adds to the selection. The corners may come in any order and are cut to the sheet; a range
// wholly outside, such as rows 10 to 12 of a five-row sheet, ends up reversed and selects nothing.
void CGridCore::SelectRange(int col1, long row1, int col2, long row2)
{
    SGridSheet& s = Sheet();
    if (col1 > col2)
        std::swap(col1, col2);
    if (row1 > row2)
        std::swap(row1, row2);
    col1 = std::max(0, col1);
    row1 = std::max(0L, row1);
    col2 = std::min(col2, s.cols - 1);
    row2 = std::min(row2, s.rows - 1);
    if (col1 > col2 || row1 > row2)
        return;
    QBitArray mask(s.cols);
    // fill excludes its end position, hence the + 1.
    mask.fill(true, col1, col2 + 1);
    auto at = s.selection.lower_bound(row1);
    for (long r = row1; r <= row2; ++r) {
        // at walks the existing rows in step with r, which saves a search for each row. Selecting
        // rows 2 to 4 when row 3 has an entry inserts 2 before it, merges 3 and steps past it,
        // then inserts 4.
        if (at != s.selection.end() && at->first == r) {
            // The masks may differ in length after SetNumberCols; the result takes the longer one.
            at->second |= mask;
            ++at;
        } else {
            s.selection.emplace_hint(at, r, mask);
        }
    }
}

void CGridCore::SelectCell(int col, long row)
{
    SGridSheet& s = Sheet();
    // Checked before the map is touched, because operator[] would leave an entry without a set bit
    // and HasSelection would then answer true.
    if (col < 0 || col >= s.cols || row < 0 || row >= s.rows)
        return;
    QBitArray& columns = s.selection[row];
    // Applies to a new row, whose mask is empty, and to a mask made before the columns grew.
    if (columns.size() <= col)
        columns.resize(s.cols);
    columns.setBit(col);
}

bool CGridCore::IsSelected(int col, long row) const
{
    const auto& selection = Sheet().selection;
    const auto it = selection.find(row);
    return it != selection.end() && col >= 0 && col < it->second.size() && it->second.testBit(col);
}

bool CGridCore::HasSelection() const
{
    // Enough because entries are made only together with at least one selected column.
    return !Sheet().selection.empty();
}

QVector<std::pair<int, long>> CGridCore::SelectedCells() const
{
    QVector<std::pair<int, long>> cells;
    for (const auto& [row, columns] : Sheet().selection)
        for (int c = 0; c < columns.size(); ++c)
            if (columns.testBit(c))
                cells.append({c, row});
    return cells;
}

QVector<long> CGridCore::SelectedRows() const
{
    QVector<long> rows;
    rows.reserve(qsizetype(Sheet().selection.size()));
    for (const auto& entry : Sheet().selection)
        rows.append(entry.first);
    return rows;
}

// --- editing -----------------------------------------------------------------------------------

bool CGridCore::StartEdit(int col, long row, QChar first)
{
    if (m_bEditing)
        return false;
    if (col < 0 || row < 0 || col >= GetNumberCols() || row >= GetNumberRows())
        return false;
    // The edit has to open on the cursor's cell. GotoCell also answers false when a notification
    // moved the cursor on, and then no edit opens.
    if (col != GetCurrentCol() || row != GetCurrentRow())
        if (!GotoCell(col, row))
            return false;
    if (!OnEditStart(col, row))
        return false;
    // The edit state must be set before EditKey runs, which refuses keys without an open edit and
    // passes this cell to OnEditVerify.
    m_bEditing = true;
    m_nEditCol = col;
    m_nEditRow = row;
    m_bEditByKey = !first.isNull();
    m_sEditText = first.isNull() ? GetCellText(col, row) : QString();
    // A refused first character does not stop the edit: it opens with an empty text and the call
    // returns true.
    if (!first.isNull() && !EditKey(first))
        m_sEditText.clear();
    return true;
}

bool CGridCore::EditKey(QChar key)
{
    if (!m_bEditing)
        return false;
    const ushort u = key.unicode();
    // The cell editor asks only about digits and the letters 'A' to 'z'.
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'z')) {
        if (!OnEditVerify(m_nEditCol, m_nEditRow, &key))
            return false;
    }
    m_sEditText += key;
    return true;
}

bool CGridCore::FinishEdit(const QString& text, bool cancelled, EditMove move)
{
    if (!m_bEditing)
        return false;
    // Copied because the notifications below run owner code that may start another edit and
    // overwrite the members.
    const int col = m_nEditCol;
    const long row = m_nEditRow;
    QString t = text;
    // The owner is asked about a cancelled edit too and can keep it open.
    if (!OnEditFinish(col, row, t, cancelled)) {
        m_sEditText = t;
        return false;
    }
    // Closed before the store and the move, because GotoCell refuses to leave the cell while an
    // edit is open.
    m_bEditing = false;
    m_sEditText.clear();
    if (!cancelled)
        StoreWithNotifications(col, row, t);
    if (move == MoveNone)
        return true;
    int newCol = col;
    long newRow = row;
    switch (move) {
    case MoveRight: newCol = col + 1; break;
    case MoveLeft: newCol = col - 1; break;
    case MoveDown: newRow = row + 1; break;
    case MoveUp: newRow = row - 1; break;
    default: break;
    }
    // The owner may redirect the move, for example to wrap to the next row; its return value is
    // not used. Otherwise GotoCell clamps: MoveRight from column 3 of four proposes 4 and stays on
    // 3.
    OnEditContinue(col, row, &newCol, &newRow);
    // A refused move does not change the result, which tells only that the edit ended.
    GotoCell(newCol, newRow);
    return true;
}

// One record passes through all the steps: what OnSetCell writes into cell.text is what gets
// stored, and OnSetCompleted runs once GetCellText can return the new text.
void CGridCore::StoreWithNotifications(int col, long row, const QString& text)
{
    CGridCell cell;
    cell.text = text;
    OnSetCell(col, row, &cell);
    StoreCellText(col, row, cell.text);
    OnSetCompleted(col, row, &cell);
    RedrawCell(col, row);
}

bool CGridCore::CommitEdit()
{
    if (!m_bEditing)
        return true;
    // The widget goes first because its editor may hold text that m_sEditText lacks. The answer is
    // taken from m_bEditing, as the owner can refuse on either path.
    if (!m_pLink || !m_pLink->EndEditor(true))
        FinishEdit(m_sEditText);
    return !m_bEditing;
}

void CGridCore::CancelEdit()
{
    if (m_bEditing && (!m_pLink || !m_pLink->EndEditor(false)))
        FinishEdit(m_sEditText, true);
}

void CGridCore::SelectFromList(int col, long row, const QString& text)
{
    // Sent before the store, so the owner can still read the old text. The answer does not stop
    // the store.
    OnCellTypeNotify(1, col, row, 101, 0);
    StoreWithNotifications(col, row, text);
}

// Neither the position nor an open edit is checked; col and row reach the owner as given.
void CGridCore::SetCell(int col, long row, const QString& text)
{
    StoreWithNotifications(col, row, text);
}

void CGridCore::CharDown(int key)
{
    // The owner gets the address of a local copy, so a key it changes does not travel back to the
    // caller.
    OnCharDown(&key, false);
}

// --- redraw requests ---------------------------------------------------------------------------

void CGridCore::RedrawCell(int col, long row)
{
    if (m_pLink)
        m_pLink->RedrawCell(col, row);
}

void CGridCore::RedrawRow(long row)
{
    if (m_pLink)
        m_pLink->RedrawRow(row);
}

void CGridCore::RedrawAll()
{
    if (m_pLink)
        m_pLink->RedrawAll();
}

void CGridCore::LockDrawing(bool lock)
{
    if (m_pLink)
        m_pLink->LockDrawing(lock);
}

// --- default notifications ---------------------------------------------------------------------

bool CGridCore::OnCanMove(int, long, int, long) { return true; }
void CGridCore::OnRowChange(long, long) {}
void CGridCore::OnColChange(int, int) {}
void CGridCore::OnCellChange(int, int, long, long) {}
bool CGridCore::OnEditStart(int, long) { return true; }
bool CGridCore::OnEditVerify(int, long, QChar*) { return true; }
bool CGridCore::OnEditFinish(int, long, QString&, bool) { return true; }
bool CGridCore::OnEditContinue(int, long, int*, long*) { return true; }
void CGridCore::OnSetCell(int, long, CGridCell*) {}
void CGridCore::OnSetCompleted(int, long, CGridCell*) {}
int CGridCore::OnCellTypeNotify(long, int, long, long, long) { return 1; }
void CGridCore::OnGetCell(int col, long row, CGridCell* cell)
{
    // Headings have negative positions and own no stored text, so an override has to supply
    // theirs.
    if (col >= 0 && row >= 0)
        cell->text = GetCellText(col, row);
}
bool CGridCore::OnHint(int, long, int, QString*) { return false; }
void CGridCore::OnTabSelected(int) {}
void CGridCore::OnSetFocus(int) {}
void CGridCore::OnLClicked(int, long, bool, bool) {}
void CGridCore::OnDClicked(int, long, bool) {}
int CGridCore::OnRClicked(int, long, bool, bool) { return -1; }
void CGridCore::OnTH_LClicked(int, long, bool, bool) {}
int CGridCore::OnTH_RClicked(int, long, bool, bool) { return -1; }
void CGridCore::OnSH_LClicked(int, long, bool, bool) {}
int CGridCore::OnSH_RClicked(int, long, bool, bool) { return -1; }
void CGridCore::OnSH_MouseMove(int, long, bool) {}
void CGridCore::OnCB_LClicked(bool, bool) {}
int CGridCore::OnCB_RClicked(bool, bool) { return -1; }
void CGridCore::OnKeyDown(int*, bool) {}
void CGridCore::OnCharDown(int*, bool) {}
int CGridCore::OnGetColWidth(int) const { return -1; }
bool CGridCore::OnCanSizeCol(int) { return true; }
void CGridCore::OnColSized(int, int*) {}
int CGridCore::OnGetSideHdgWidth() const { return 40; }
// Answers a colour role, not a COLORREF, and the same one for every section.
int CGridCore::OnGetDefBackColor(int) const { return CGridCell::ColorBackground; }
