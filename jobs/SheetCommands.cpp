// The sheet's editing commands on whole rows (renumber, insert, delete, copy, cut, paste, select
// all), the rows text of the clipboard and drops, and the mouse and key rules of the grid.
#include "jobs/UGSheet.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "exchange/FileValues.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/NumbersSet.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetTexts.h"
#include "platform/Settings.h"
#include "jobs/JobCommandIds.h"

#include <algorithm>

namespace {

bool IsNumber(const QString& text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// Stricter than IsNumber: " 7 " passes, "7.0" does not.
bool IsInteger(const QString& text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

// The lines of a rows text ("\n" or "\r\n"); no line after a last line break.
QStringList RowLines(const QString& text)
{
    QString t = text;
    // The pairs must be replaced before the single "\r". In the other order "a\r\nb" would become
    // three lines with an empty one in the middle.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // Only one empty line at the end is dropped: "a\nb\n" gives a and b, while an empty line
    // between others stays. Empty text splits into one empty line and so gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// --- helpers -----------------------------------------------------------------------------------

long CUGSheet::GetLastRow() const
{
    // Counts the rows shown now, so a filter lowers it. The cursor can also stand one line below,
    // which is why callers compare the current row with this value.
    return m_pCurrent ? m_pCurrent->ShownCount() - 1 : -1;
}

// Without a selection the current row stands for it. Rows below the last one are left out in both
// cases, so the list may be empty, for instance with the cursor on the free line.
QVector<long> CUGSheet::SelectedRowList() const
{
    QVector<long> rows;
    const long last = GetLastRow();
    if (!HasSelection()) {
        if (GetCurrentRow() <= last)
            rows.append(GetCurrentRow());
        return rows;
    }
    for (long r : SelectedRows())
        if (r <= last)
            rows.append(r);
    return rows;
}

// With no usable row it returns 0 and sets first and last to the current row, so callers must go
// by the count. With selectWhole the selected rows are selected again over all columns.
long CUGSheet::CountSelectedRows(long& first, long& last, bool selectWhole)
{
    const QVector<long> rows = SelectedRowList();
    if (rows.isEmpty()) {
        first = last = GetCurrentRow();
        return 0;
    }
    first = rows.first();
    last = rows.last();
    if (selectWhole) {
        // The base class's version keeps m_bHeadingSelection and m_bRowDrag; the sheet's own
        // ClearSelections would reset both.
        CGridCore::ClearSelections();
        for (long r : rows)
            SelectRange(0, r, GetNumberCols() - 1, r);
    }
    return long(rows.size());
}

int CUGSheet::CountRowsSelected()
{
    long first = 0, last = 0;
    return int(CountSelectedRows(first, last, false));
}

// True means the command must stop. The user is told why, except when there is no sheet at all.
// Entry order, no filter and the entry order sort command must all hold, since a place among
// sorted rows is no place in the entry order.
bool CUGSheet::RefuseWhileOrdered()
{
    if (!m_pCurrent)
        return true;
    if (m_pCurrent->IsEntryOrder() && m_pCurrent->filterIndex == 0 && m_pCurrent->sortCommand == ID_SORT_ENTRY_ORDER)
        return false;
    Ask(60131, 1047, MB_ICONWARNING);
    return true;
}

// Also ends a row drag and forgets that whole rows or columns were selected. Code that only
// changes the marked range calls the CGridCore version instead.
void CUGSheet::ClearSelections()
{
    CGridCore::ClearSelections();
    m_bHeadingSelection = false;
    m_bRowDrag = false;
}

// --- inserting rows ----------------------------------------------------------------------------

bool CUGSheet::InsertRowsAt(long at, long count)
{
    // A position equal to the number of shown rows is allowed and appends: with 5 rows, at may be
    // 0 to 5.
    if (!m_pCurrent || count <= 0 || at < 0 || at > m_pCurrent->ShownCount())
        return false;
    if (RefuseWhileOrdered())
        return false;
    // The current row's cutouts stay with its contents.
    SaveCutouts(GetCurrentRow());
    QVector<qint64> ids;
    if (m_nHeldWrites > 0) {
        // The command's one write draws the RowIDs of its new rows in its own transaction, in
        // entry order; until then they wait.
        ids.fill(0, int(count));
        // The zeros stand for RowIDs still to be drawn, so the sheet must be known to hold unsaved
        // rows.
        m_pCurrent->anyUnsaved = true;
    } else {
        // Rows waiting for their RowID get theirs first: the inserted rows come after them.
        QString failure;
        if (!DrawPendingRowIDs(&failure)) {
            ReportError(failure);
            return false;
        }
        // One transaction draws them all (the counter is raised once per block, not per row).
        try {
            // All ids are drawn before the sheet is touched. If the database refuses one, the
            // function leaves with no row inserted.
            CDbConnection& db = Db();
            CDbTransaction trans(db);
            for (long i = 0; i < count; ++i)
                ids.append(CNumbersSet::DrawID(db, UID_ROWID, true));
            trans.Commit();
        } catch (const CDbException& e) {
            ReportError(e.Text());
            return false;
        }
    }
    CUpdatesOff off(this);
    LockDrawing(true);
    m_pCurrent->InsertRows(at, ids);
    m_pCurrent->modified = true;
    SyncRowCount();
    WriteAllRows();
    // The cursor ends on the first of the new rows.
    SetCursorQuiet(SC_TEILEID, at);
    LockDrawing(false);
    RedrawAll();
    return true;
}

bool CUGSheet::InsertRows(long count)
{
    if (!InsertRowsAt(GetCurrentRow(), count))
        return false;
    // The dialog that asked for the count had the keyboard, so it is given back to the grid.
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
    return true;
}

// --- commands ----------------------------------------------------------------------------------

void CUGSheet::OnEditRenum()
{
    // Renumbering also depends on automatic positions being switched on, which the enabling rule
    // below does not test.
    if (!OnUpdateEditRenum().enabled || !g_bAutoPos)
        return;
    const QVector<long> rows = SelectedRowList();
    {
        CUpdatesOff off(this);
        // Only rows with a catalogue part get a new label; comment rows and unknown parts keep
        // theirs.
        for (long r : rows)
            if (GetTeileID(r) > 0)
                AutoIncrLabel(r);
    }
    RedrawAll();
    EndCommand();
}

CCmdState CUGSheet::OnUpdateEditRenum() const
{
    CCmdState s;
    // Needs rows selected by their headings, as a renumbering of single cells would have no clear
    // extent.
    s.enabled = m_bHeadingSelection && GetNumberRows() >= 2 && m_pCurrent && m_pCurrent->filterIndex == 0 && !IsRowsReadOnly();
    return s;
}

void CUGSheet::OnEditInsertRow()
{
    if (!OnUpdateEditInsertRow().enabled)
        return;
    long count = 1;
    // Cancelling the dialog and a count outside 1 to 100 both end the command without a message.
    if (!GetSheetDialogs()->InsertRowsCount(count) || count < 1 || count > 100)
        return;
    InsertRows(count);
}

CCmdState CUGSheet::OnUpdateEditInsertRow() const
{
    CCmdState s;
    // New rows go above the current one, so the cursor must be on an existing row. A setting of
    // the machine can forbid it; it counts as allowed when it is absent.
    s.enabled = GetNumberRows() >= 2 && GetCurrentRow() <= GetLastRow() && !m_bHeadingSelection && !IsRowsReadOnly()
                && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Allow Remarks"), 1) != 0;
    return s;
}

void CUGSheet::OnDeleteRows()
{
    if (!OnUpdateDeleteRows().enabled)
        return;
    long first = 0, last = 0;
    const long count = CountSelectedRows(first, last, false);
    if (count > 0 && ConfirmDelete(int(count))) {
        DeleteSelectedRows();
        // The emptied buffer also disables Paste. OnEditCut calls DeleteSelectedRows directly and
        // so keeps the rows it has just copied.
        c_sCopyBuffer.clear();
    }
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateDeleteRows() const
{
    CCmdState s;
    s.enabled = GetCurrentRow() <= GetLastRow() && !IsRowsReadOnly();
    return s;
}

// Deletes without asking; the question is put by OnDeleteRows.
void CUGSheet::DeleteSelectedRows()
{
    if (!m_pCurrent || IsRowsReadOnly())
        return;
    const QVector<long> rows = SelectedRowList();
    if (rows.isEmpty())
        return;
    std::unique_ptr<CProgressScope> progress;
    if (rows.size() > 1)
        progress = std::make_unique<CProgressScope>(1052, DWORD(rows.size()));
    // Only collected here and deleted together after the loop, so the hook sees every row at its
    // unchanged position.
    QVector<long> doomed;
    {
        CUpdatesOff off(this);
        LockDrawing(true);
        // From the bottom up; a row the hook keeps stays.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            // A negative answer from the hook keeps the row.
            if (SheetHook(QStringLiteral("DeleteRow"), rows[i], this) >= 0)
                doomed.append(rows[i]);
            // The loop runs downwards while the progress runs up: of 5 rows, i = 4 shows 1 and i =
            // 0 shows 5.
            if (progress)
                ShowProgress(DWORD(rows.size() - i), UINT(0));
        }
        DeleteRows(doomed);
        ClearDefaultFlags();
        LockDrawing(false);
    }
    ClearSelections();
    RedrawAll();
    SyncCatalog();
    FireHint(HINT_ROW_CHANGED, this);
    m_pCurrent->modified = true;
}

void CUGSheet::OnEditCopy()
{
    if (OnUpdateEditCopy().enabled)
        CopySelectedRows();
}

// False means nothing was copied, because no row was usable or the user cancelled; OnEditCut and
// StartDragDrop rely on it. The buffer is replaced only at the end, so a failed copy leaves the
// previous one.
bool CUGSheet::CopySelectedRows()
{
    long first = 0, last = 0;
    // The selection is widened to whole rows because CreateSelectedString writes selected cells
    // only, and a paste reads the columns by their position.
    const long count = CountSelectedRows(first, last, true);
    if (count == 0)
        return false;
    // The text takes the cutouts from the row's field, so those of the current row must be saved
    // there first.
    SaveCutouts(GetCurrentRow());
    QString text;
    {
        // Many rows are copied under the progress window with Cancel, which leaves what was
        // copied before.
        CSheetBulkRun run(this, 1047, 61025, DWORD(count), CSheetBulkRun::ReadsOnly);
        text = CreateSelectedString(false, &run);
        if (!run.Finish())
            return false;
    }
    // The first line holds the number of rows and the rows follow: two rows give "2", then two
    // lines. OnEditPaste cuts this first line off again.
    c_sCopyBuffer = QStringLiteral("%1\n").arg(count) + text;
    if (CGridViewLink* link = GetViewLink())
        link->CopyToClipboard(c_sCopyBuffer);
    return true;
}

CCmdState CUGSheet::OnUpdateEditCopy() const
{
    CCmdState s;
    s.enabled = m_pCurrent && GetCurrentRow() <= GetLastRow();
    return s;
}

void CUGSheet::OnEditCut()
{
    if (!OnUpdateEditCut().enabled)
        return;
    {
        // Held over both steps, so the grid is drawn once, after the rows are gone.
        CUpdatesOff off(this);
        // A copy cancelled deletes nothing.
        if (CopySelectedRows())
            DeleteSelectedRows();
    }
    RedrawAll();
}

CCmdState CUGSheet::OnUpdateEditCut() const
{
    CCmdState s;
    s.enabled = !IsRowsReadOnly() && GetCurrentRow() <= GetLastRow();
    return s;
}

// Tests a rows text without touching a sheet: the catalogue is asked through isPart and progress
// goes through step. False with an empty problem means step stopped the test; false with a text
// means a cell was refused. The first bad cell ends it.
bool CheckRowsText(const QStringList& lines, int columns, const std::function<bool(long)>& isPart, QString* problem,
                   const std::function<bool(int)>& step)
{
    // Always returns false, so a test can leave with one statement. Callers pass line and column
    // counted from 1.
    auto refuse = [problem](int line, int column, const QString& reason) {
        if (problem)
            *problem = SheetText(60132, line, column, reason);
        return false;
    };
    // Numbers as a sheet row holds them (a 16-bit amount, a float thickness), so that no number
    // its column cannot hold is pasted.
    static const CSheetSource schema(0, false, 0);
    for (int l = 0; l < lines.size(); ++l) {
        if (step && !step(l))
            return false;
        const QStringList tokens = lines[l].split(QLatin1Char('\t'));
        // The last token is the row's cutouts; tokens beyond the grid's columns are dropped.
        const int cells = std::min<int>(int(tokens.size()) - 1, columns);
        // A line needs at least one tab. Without one it has a single token, which would be the
        // cutouts, and no part cell: 1 - 1 = 0 cells.
        if (cells < 1)
            return refuse(l + 1, 1, SheetReason(QStringLiteral("no part"), {tokens.value(0)}));
        for (int c = 0; c < cells; ++c) {
            const QString t = tokens[c].trimmed();
            QString reason;
            if (c == SC_TEILEID) {
                bool ok = false;
                // -1 (unknown part) and -2 (comment row) are accepted without asking the
                // catalogue, so copied rows of these kinds can be pasted back. 0, other negative
                // numbers and an empty cell are refused.
                const long id = t.toLong(&ok);
                if (!ok || (id != -1 && id != -2 && (id <= 0 || !isPart(id))))
                    reason = SheetReason(QStringLiteral("no part"), {t});
            } else if (c == SC_LABEL || c == SC_COMMENTS || c == SC_UNITS) {
                // Label, comments and units take any text.
                continue;
            } else if (t.isEmpty()) {
                // Empty cells are fine in the remaining columns; the part column was tested before
                // this and must be filled.
                continue;
            } else if (IsXCell(t)) {
                // An x is accepted only in the columns from SC_V1 to SC_M14 and in SC_ISOLIER.
                if (!((c >= SC_V1 && c <= SC_M14) || c == SC_ISOLIER))
                    reason = SheetReason(QStringLiteral("no x"), {t});
            } else if (const EDbFieldKind number = schema.NumberKind(SheetColumnField(c)); number != EDbFieldKind::Text) {
                QVariant value;
                // The cell is read by the number kind of its own field, and the reader can give
                // its own reason for refusing. The general text is used when it finds no number at
                // all.
                if (ReadColumnNumber(t, number, ENumberForm::Cell, value, &reason) == ENumberRead::None)
                    reason = SheetReason(QStringLiteral("no number"), {t});
            } else if (c >= SC_V1 && c <= SC_V3) {
                // Frame columns hold whole numbers: "12" passes, "12.5" does not.
                if (!IsInteger(t))
                    reason = SheetReason(QStringLiteral("no number"), {t});
            } else if (!IsNumber(t)) {
                reason = SheetReason(QStringLiteral("no number"), {t});
            }
            if (!reason.isEmpty())
                return refuse(l + 1, c + 1, reason);
        }
    }
    return true;
}

bool CUGSheet::CheckRowsText(const QStringList& lines, QString* problem, const std::function<bool(int)>& step) const
{
    CCatalog& cat = GetCatalog();
    // The catalogue answers "?" for an id it does not know, and that is the test for a part here.
    return ::CheckRowsText(lines, ColumnCount(), [&cat](long id) { return cat.GetAliasID(id, false) != QLatin1String("?"); },
                           problem, step);
}

void CUGSheet::OnEditPaste()
{
    if (!OnUpdateEditPaste().enabled)
        return;
    const int nl = int(c_sCopyBuffer.indexOf(QLatin1Char('\n')));
    // The number in the first line must only be there and not be 0. How many rows are inserted is
    // decided by the lines that follow.
    if (nl < 0 || c_sCopyBuffer.left(nl).trimmed().toLong() == 0)
        return;
    const QStringList lines = RowLines(c_sCopyBuffer.mid(nl + 1));
    if (lines.isEmpty())
        return;
    if (RefuseWhileOrdered())
        return;
    const DWORD n = DWORD(lines.size());
    CWaitCursor wait;
    QString problem;
    bool refused = false;
    {
        // One run: every token checked before anything is inserted, the rows inserted, pasted and
        // calculated under the progress window with Cancel, and stored with their new RowIDs at
        // the end. The rows below move down by moving contents between stored records, so the
        // write is stored whole or not at all: Cancel or a refused write leaves the sheet and the
        // file as they were, never a row's contents stored twice.
        CSheetBulkRun run(this, 1047, 61024, 3 * n);
        // The run counts 3 steps for each line: checking, pasting, calculating. With 10 lines
        // these are steps 0 to 9, 10 to 19 and 20 to 29.
        if (CheckRowsText(lines, &problem, [&run](int line) { return run.Step(DWORD(line)); })) {
            CUpdatesOff off(this);
            const long at = GetCurrentRow();
            // This step gives Cancel a last chance before the sheet is changed.
            if (run.Step(n) && InsertRowsAt(at, long(n))) {
                SetCursorQuiet(SC_TEILEID, at);
                {
                    // Ends before the calculation, so only the pasting itself runs as an internal
                    // update.
                    CInternalUpdate internal(this);
                    PasteLines(lines, &run, n);
                }
                m_bHeadingSelection = true;
                // CalcSelection opens a run of its own, whose progress continues from here in the
                // last third. It works on the selection, which PasteLines has left on the pasted
                // rows.
                run.NestAt(2 * n);
                if (!run.Stopped())
                    CalcSelection(false, true, true);
            }
        }
        // A text in problem means the check refused a cell. Nothing was inserted then, and the run
        // is given up instead of finished.
        if (!problem.isEmpty()) {
            run.Abandon();
        } else if (!run.Finish(false, true)) {
            ClearSelections();
            // Finish also fails after Cancel, which needs no message; only a refused write is
            // reported.
            refused = !run.Stopped();
        }
    }
    RedrawAll();
    if (!problem.isEmpty()) {
        Ask(problem, 1047, MB_ICONERROR);
    } else if (refused) {
        const QString text = SheetText(61027, m_sUnsavedReason);
        ReportError(text);
        Ask(text, 1047, MB_ICONERROR);
    }
}

CCmdState CUGSheet::OnUpdateEditPaste() const
{
    CCmdState s;
    s.enabled = !c_sCopyBuffer.isEmpty() && !IsRowsReadOnly();
    return s;
}

void CUGSheet::OnEditSelectAll()
{
    const long last = GetLastRow();
    // The drag range covers all rows, so that a later click on one of them can start a drag (see
    // OnLClicked).
    m_nDragFirst = 0;
    m_nDragLast = last;
    CGridCore::ClearSelections();
    if (last >= 0)
        SelectRange(0, 0, GetNumberCols() - 1, last);
    m_bHeadingSelection = true;
    RedrawAll();
}

CCmdState CUGSheet::OnUpdateEditSelectAll() const
{
    CCmdState s;
    s.enabled = true;
    return s;
}

// --- the rows text -----------------------------------------------------------------------------

QString CUGSheet::CreateSelectedString(bool clear, CSheetBulkRun* run)
{
    QString text;
    const QVector<long> rows = SelectedRows();
    const int cols = GetNumberCols();
    for (int i = 0; i < rows.size(); ++i) {
        // An empty text may also come from an empty selection, so the caller asks the run whether
        // it was cancelled.
        if (run && !run->Step(DWORD(i)))
            return QString();
        const long row = rows[i];
        if (i > 0)
            text += QLatin1Char('\n');
        for (int col = 0; col < cols; ++col) {
            if (!IsSelected(col, row))
                continue;
            // Every cell is followed by a tab, so the cutouts are always the last token, even when
            // empty. Cells 7 and A with no cutouts give "7\tA\t", which splits into three tokens.
            text += GetCellText(col, row) + QLatin1Char('\t');
            if (clear)
                Put(row, col, QString());
        }
        text += FieldValue(row, SF_CUTOUTS).toString();
    }
    return text;
}

// Overwrites cells from the cursor on. Unlike OnEditPaste it neither checks the text nor inserts
// rows.
int CUGSheet::Paste(const QString& text)
{
    return PasteLines(RowLines(text), nullptr, 0);
}

// Writes to the right and down from the current cell and does not make room, so the caller inserts
// the rows first. Base is the run's step for the first line. The result is always 0.
int CUGSheet::PasteLines(const QStringList& lines, CSheetBulkRun* run, DWORD base)
{
    if (!m_pCurrent)
        return 0;
    const int c0 = GetCurrentCol();
    const long r0 = GetCurrentRow();
    const int cols = ColumnCount();
    int maxCol = c0;
    long r = r0;
    for (int i = 0; i < lines.size(); ++i) {
        if (run && !run->Step(base + DWORD(i)))
            break;
        const QStringList tokens = lines[i].split(QLatin1Char('\t'));
        const int cells = std::max(0, int(tokens.size()) - 1);
        for (int k = 0; k < cells; ++k) {
            const int c = c0 + k;
            // Cells beyond the sheet's last column are dropped, but the cutouts are still taken
            // from the end of the line.
            if (c >= cols)
                break;
            Put(r, c, tokens[k]);
            maxCol = std::max(maxCol, c);
        }
        // The last token of a line is the row's cutouts.
        if (!tokens.isEmpty())
            PutField(r, SF_CUTOUTS, tokens.last().isEmpty() ? QVariant() : QVariant(tokens.last()));
        ++r;
    }
    // r stands one below the last line written: 3 lines from row 5 leave r at 8, and the last row
    // is 7. With no lines the block is the starting row.
    const long lastRow = std::max(r0, r - 1);
    SetCursorQuiet(SC_TEILEID, lastRow);
    CGridCore::ClearSelections();
    // Selected after the cursor was moved, and OnEditPaste depends on it: this selection tells
    // CalcSelection which rows to calculate.
    SelectRange(c0, r0, maxCol, lastRow);
    return 0;
}

// --- drag and drop -----------------------------------------------------------------------------

QString CUGSheet::StartDragDrop()
{
    // The copy comes last in the test, so it is made only when dragging is allowed. A drag
    // therefore replaces the copy buffer, and an empty result means there is nothing to drag.
    if (!g_bAllowDragDrop || !OnUpdateEditCopy().enabled || !CopySelectedRows())
        return QString();
    return c_sCopyBuffer;
}

int CUGSheet::OnDragEnter() const
{
    return g_bAllowDragDrop ? 1 : 0;
}

int CUGSheet::OnDragOver(int, long) const
{
    return g_bAllowDragDrop ? 1 : 0;
}

// Takes two kinds of text: a catalogue entry beginning with ">", and rows as CopySelectedRows
// writes them. Other text is ignored.
int CUGSheet::OnDragDrop(const QString& text, bool rowsType, int, long row)
{
    if (!g_bAllowDragDrop || IsRowsReadOnly() || !m_pCurrent)
        return 0;
    // A drop outside the rows goes to the line below the last one.
    const long dropRow = row < 0 ? GetLastRow() + 1 : row;
    CUpdatesOff off(this);
    if (text.startsWith(QLatin1Char('>'))) {
        const int comma = int(text.indexOf(QLatin1Char(',')));
        // The list stands between ">" and the comma, the item behind it: ">111,42" gives list 111
        // and item 42. Without a comma both are 0.
        const int list = comma < 0 ? 0 : text.mid(1, comma - 1).trimmed().toInt();
        const int item = comma < 0 ? 0 : text.mid(comma + 1).trimmed().toInt();
        // Only for this list does the cursor go to the drop position first; entries of other lists
        // are added with the cursor where it is.
        if (list == 111) {
            MoveQuietly(SC_TEILEID, dropRow);
        }
        AddFromCatalog(list, item);
    } else if (rowsType) {
        // The drop is done as a paste: the text becomes the copy buffer and the rows are inserted
        // at the cursor, with all checks of OnEditPaste.
        c_sCopyBuffer = text;
        MoveQuietly(SC_TEILEID, dropRow);
        OnEditPaste();
    }
    return 0;
}

// --- mouse and keys ----------------------------------------------------------------------------

void CUGSheet::OnLClicked(int, long row, bool updn, bool)
{
    m_bRowDrag = false;
    if (updn && m_bHeadingSelection) {
        // The selection must survive a press inside it, otherwise there would be nothing left to
        // drag.
        if (g_bAllowDragDrop && row >= m_nDragFirst && row <= m_nDragLast)
            return;   // the window starts dragging the selected rows (StartDragDrop)
        ClearSelections();
        RedrawAll();
    }
}

void CUGSheet::OnDClicked(int col, long row, bool)
{
    // Neither the part column nor the columns from SC_THICKNESS on open for editing by a double
    // click.
    if (col == SC_TEILEID || col >= SC_THICKNESS)
        return;
    if (!IsReadOnly())
        StartEdit(col, row);
}

int CUGSheet::OnRClicked(int col, long row, bool, bool)
{
    // The hook is asked first, and a positive answer replaces the sheet's own handling.
    if (SheetHook(QStringLiteral("OnRClicked"), 0, this) > 0)
        return -1;
    return col >= 0 && row >= 0 ? 8 : 0;
}

void CUGSheet::OnTH_LClicked(int col, long, bool updn, bool)
{
    if (!updn)
        return;
    ClearSelections();
    MoveTo(col, 0);
    if (GetLastRow() >= 0)
        SelectRange(col, 0, col, GetLastRow());
    // Set after ClearSelections, which resets it. From here on Delete in any column means the
    // selected rows.
    m_bHeadingSelection = true;
    RedrawAll();
}

int CUGSheet::OnTH_RClicked(int, long, bool, bool)
{
    return SheetHook(QStringLiteral("OnTH_RClicked"), 0, this) > 0 ? -1 : 0;
}

void CUGSheet::OnSH_LClicked(int, long row, bool updn, bool)
{
    if (updn) {
        ClearSelections();
        RedrawAll();
        // The row pressed is the fixed end of the drag; OnSH_MouseMove moves only the other end.
        m_nDragFirst = m_nDragLast = row;
        MoveTo(GetCurrentCol(), row);
        SelectRange(0, row, GetNumberCols() - 1, row);
        m_bRowDrag = true;
    } else {
        m_bRowDrag = false;
        // Set on release, when the selection is complete. ClearSelections reset it at the press,
        // so it is false during the drag.
        m_bHeadingSelection = true;
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
    }
}

int CUGSheet::OnSH_RClicked(int, long, bool, bool)
{
    return 0;
}

void CUGSheet::OnSH_MouseMove(int, long row, bool)
{
    if (!m_bRowDrag || row < 0)
        return;
    // The selection grows and shrinks downwards only; rows above the first one are ignored. With
    // rows 3 to 6 marked, moving to 5 selects 3 to 5 and redraws row 6, which must happen before
    // m_nDragLast becomes 5.
    if (row > m_nDragLast) {
        m_nDragLast = row;
        SelectRange(0, m_nDragFirst, GetNumberCols() - 1, m_nDragLast);
    } else if (row >= m_nDragFirst && row < m_nDragLast) {
        CGridCore::ClearSelections();
        SelectRange(0, m_nDragFirst, GetNumberCols() - 1, row);
        RedrawRow(m_nDragLast);
        m_nDragLast = row;
    }
}

void CUGSheet::OnCB_LClicked(bool updn, bool)
{
    if (!updn)
        return;
    // The corner is a switch: it clears a selection made by headings, otherwise it selects
    // everything.
    if (m_bHeadingSelection) {
        ClearSelections();
        RedrawAll();
    } else {
        OnEditSelectAll();
    }
}

int CUGSheet::OnCB_RClicked(bool, bool)
{
    return 0;
}

void CUGSheet::OnKeyDown(int* key, bool processed)
{
    if (processed || !m_pCurrent)
        return;
    const int col = GetCurrentCol();
    const long row = GetCurrentRow();
    if (*key == VK_TAB_KEY || *key == VK_ENTER_KEY) {
        // From the part column the cursor always goes one to the right. Further on it does so only
        // in a row with a catalogue part and before SC_COMMENTS; elsewhere it goes to the part
        // column of the next row, so comment rows are left quickly.
        if (col == SC_TEILEID || (GetTeileID(row) > 0 && col < SC_COMMENTS))
            GotoCell(col + 1, row);
        else
            GotoCell(SC_TEILEID, row + 1);
    } else if (*key == VK_DELETE_KEY) {
        // Delete removes rows only from the part column or with a heading selection.
        if ((col == SC_TEILEID || m_bHeadingSelection) && !IsReadOnly())
            OnDeleteRows();
    }
}

void CUGSheet::OnCharDown(int* key, bool processed)
{
    // Tab and Enter were handled as moves in OnKeyDown and must not open the cell editor.
    if (processed || *key == VK_TAB_KEY || *key == VK_ENTER_KEY)
        return;
    if (IsReadOnly()) {
        // A key the sheet cannot take is not dropped without a word: the error pane says why
        // (with the sound), once per cause, counting the keys typed again.
        if (m_pCurrent && !IsBusy()) {
            const QString text = SheetText(61262, m_pDoc ? m_pDoc->GetSheetTitle() : QString(), ReadOnlyReason());
            ReportError(text, text);
        }
        return;
    }
    // The typed character is handed on, so it becomes the first input of the edit.
    StartEdit(GetCurrentCol(), GetCurrentRow(), QChar(*key));
}

// The first cause that applies is named: a sheet that is both protected and invoiced is reported
// as protected. Only without such a state is the lock asked for.
QString CUGSheet::ReadOnlyReason()
{
    // Without a current record there is no state to read, and 0 lets the tests below fall through
    // to the lock.
    const quint32 stat = m_pSheets && m_pSheets->GetAbsolutePosition() >= 0 ? quint32(m_pSheets->m_Stat) : 0;
    if (stat & SHEET_PROTECTED)
        return _str(61264);
    if (stat & SHEET_INVOICED)
        return _str(61265);
    if (stat & SHEET_READONLY_MASK)
        return FormatStr(61263, m_pSheets->m_Ref.trimmed());
    QString who;
    try {
        who = m_pSheets ? m_pSheets->WhoLockedSheet() : QString();
    } catch (const CDbException& e) {
        // The user is waiting for an explanation, so a database error does not leave this
        // function: its text takes the place of the name.
        who = e.Text();
    }
    return who.isEmpty() ? _str(61267) : FormatStr(61266, who);
}
