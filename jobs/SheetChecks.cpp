// The batch check of a sheet's rows: checking and recalculating all or the selected rows, finding
// and listing the rows with errors, and the production errors of rows. The check of one typed
// value is elsewhere: the part's tests in catalog/CatalogChecks.cpp, the cell edit that asks for
// them in jobs/SheetCells.cpp.
#include "jobs/UGSheet.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetTexts.h"

#include <memory>

namespace {

// A row is in error when its status has an RS_FAILED bit, or an RS_PENDING bit too if pendingToo
// is set, or when its part id is -1, whatever the status says. A comment row (id -2, as ClearRow
// writes it) is judged by its status alone.
bool IsErrorRow(const CSheetRow& row, bool pendingToo)
{
    const UINT status = UINT(row.fields[SF_STATUS].toLongLong());
    if (status & (pendingToo ? (RS_FAILED | RS_PENDING) : RS_FAILED))
        return true;
    return row.fields[SF_TEILEID].toLongLong() == -1;
}

} // namespace

// Gives grid row numbers, so a row hidden by a sort or filter is in neither list. On an empty
// sheet GetLastRow is -1 and the list for all rows stays empty.
QVector<long> CUGSheet::RowsOf(bool allRows) const
{
    QVector<long> rows;
    if (!allRows)
        return SelectedRowList();
    for (long r = 0; r <= GetLastRow(); ++r)
        rows.append(r);
    return rows;
}

// Returns true only when no handled row failed its value check or a requested calculation and the
// run was not stopped. The outcome is left untouched when no sheet is open. OnEditPaste also calls
// this for its pasted rows while its own bulk run is still open.
bool CUGSheet::CalcSelection(bool allRows, bool areas, bool thickness, CBulkOutcome* outcome)
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return false;
    // Every row of the sheet, also those a sort or filter hides.
    if (allRows && !m_pCurrent->IsEntryOrder() && m_pCurrent->filterIndex != 0)
        DropOrder();
    CSheetBusy busy(this);
    CCalculatingJob job(m_pDoc);
    bool result = true;
    const QVector<long> rows = RowsOf(allRows);
    const UINT text = areas && thickness ? 1054 : areas ? 1055 : thickness ? 1056 : 1053;
    const UINT caption = areas && thickness ? 1072 : areas ? 1070 : thickness ? 1071 : 1079;
    // The progress window with Cancel; the rows are stored together at the end (Cancel: as they were).
    CSheetBulkRun run(this, caption, text, DWORD(rows.size()));
    {
        CUpdatesOff off(this);
        // Held by pointer because just the full area calculation needs it. It ends with this
        // block, before the run is finished.
        std::unique_ptr<CInternalUpdate> internal;
        if (allRows && areas)
            internal = std::make_unique<CInternalUpdate>(this);
        CCatalog& cat = GetCatalog();
        const bool sums = ColumnCount() == 26;
        for (int i = 0; i < rows.size(); ++i) {
            const long row = rows[i];
            // Now and then the window repaints and waiting messages get through; the sheet is
            // busy meanwhile.
            if (!run.Step(DWORD(i)))
                break;
            const long part = GetTeileID(row);
            // Comment rows (-2) and unknown parts (-1) are passed over and leave the result as it
            // is.
            if (part > 0) {
                if (allRows && areas && sums) {
                    // Cleared before GetValueString reads the row and before the area is
                    // calculated, so neither starts from the earlier figures.
                    PutField(row, SF_AREA, 0.0);
                    PutField(row, SF_UNITS, QVariant());
                }
                QString values = GetValueString(row);
                // VerifyValues is given the part id but no values, so the catalogue must hold this
                // row's values first. Without this call it would test what an earlier row left
                // there.
                cat.SetPartValues(part, values);
                QString field;
                const QString errors = cat.VerifyValues(part, field, true, false);
                if (!errors.isEmpty()) {
                    // A failed row is marked and the loop goes on: its category, thickness and
                    // area are still calculated below.
                    SetStatus(RS_VALUES_FAILED, row, false);
                    result = false;
                } else {
                    // Passing the value check also takes away RS_OTHER_FAILED, the mark
                    // ClearProductionErrors removes.
                    ClrStatus(RS_VALUES | RS_VALUES_FAILED | RS_OTHER_FAILED, row, false);
                }
                CalcCategory(row, values);
                // Thickness and frames come before area and weight. In both lines the call stands
                // left of the &&, so it runs even when the result is already false; the other way
                // round, one bad row would stop the calculation of the rows after it.
                if (thickness)
                    result = CalcThicknessAndFrames(row, values, false) && result;
                if (areas)
                    result = CalcAreaAndWeight(row, values, false) && result;
            }
        }
    }
    // A row the write refuses stays unsaved and says so itself; a cancelled run calculated nothing.
    run.Finish(allRows && areas);
    // A cancelled run counts as failed even if the rows it reached were all good.
    if (run.Stopped())
        result = false;
    const CBulkOutcome done = run.Outcome();
    if (outcome)
        *outcome = done;
    RedrawAll();
    SyncCatalog();
    FireHint(HINT_ROW_CHANGED, this);
    // The hint for new areas goes out only when the whole sheet was calculated and the run was
    // kept; the row hint above goes out after a cancel as well.
    if (allRows && areas && done.kept)
        FireHint(HINT_AREAS_RECALCULATED, this);
    return result;
}

// Returns a number of errors, not of rows: a row can add one for a failed calculation, one for its
// frames and one for its values. A row with a bad frame and a bad value therefore adds 2.
// CountErrorRows is the one that counts a row once.
int CUGSheet::CheckSelection(bool allRows, CBulkOutcome* outcome, bool waitingToo)
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return 0;
    if (allRows && !m_pCurrent->IsEntryOrder() && m_pCurrent->filterIndex != 0)
        DropOrder();
    CSheetBusy busy(this);
    CCalculatingJob job(m_pDoc);
    int errors = 0;
    bool calculated = false;
    const QVector<long> rows = RowsOf(allRows);
    CSheetBulkRun run(this, 1079, 1053, DWORD(rows.size()));
    {
        CUpdatesOff off(this);
        CCatalog& cat = GetCatalog();
        for (int i = 0; i < rows.size(); ++i) {
            const long row = rows[i];
            if (!run.Step(DWORD(i)))
                break;
            // Comment rows and parts the catalogue does not know are not checked (finding errors
            // walks to the unknown ones).
            const long part = GetTeileID(row);
            if (part <= 0)
                continue;
            // A pending area or thickness is the row's check too (its status says so): it is
            // calculated first, as leaving the row calculates it, so that no row is left waiting
            // and the checks see the thickness and frames the rules give.
            if (waitingToo && CalcWaiting(row, false)) {
                // Remembered so that listeners hear of changed rows at the end, which a check that
                // merely sets marks does not need.
                calculated = true;
                // A true from CalcWaiting is not taken as success; whether the calculation failed
                // is read back from the row's status.
                if (GetStatus(RS_AREA_FAILED | RS_THICKNESS_FAILED, row))
                    ++errors;
            }
            // Both checks below work on the values the catalogue holds. If it does not take them,
            // the row keeps its marks and adds no error here.
            if (!cat.SetPartValues(part, GetValueString(row)))
                continue;
            bool frameError = false;
            for (int k = 0; k < 3; ++k) {
                // Text that is no number, such as an empty cell, converts to 0 and is passed over
                // by the id > 0 test.
                double id = Text(row, SC_V1 + k).toDouble();
                if (id > 0 && !cat.VerifyFrame(part, k, id).isEmpty())
                    frameError = true;
            }
            // The three frames share one mark and one error: if the first and the third are both
            // refused, the count still goes up by 1.
            if (frameError) {
                ++errors;
                SetStatus(RS_FRAMES_FAILED, row, false);
            } else {
                ClrStatus(RS_FRAMES | RS_FRAMES_FAILED, row, false);
            }
            QString field;
            const QString text = cat.VerifyValues(part, field, true, false);
            if (!text.isEmpty()) {
                ++errors;
                SetStatus(RS_VALUES_FAILED, row, false);
                // The message is kept with the row beside the mark. CalcSelection sets the same
                // mark without storing the text.
                SetField(row, QStringLiteral("ErrMsg"), text);
            } else {
                ClrStatus(RS_VALUES | RS_VALUES_FAILED | RS_OTHER_FAILED, row, false);
            }
        }
    }
    // Unknown parts that a sort hides count as well.
    if (allRows && !m_pCurrent->IsEntryOrder())
        for (const auto& row : m_pCurrent->AllRows())
            if (m_pCurrent->GridRowOf(row.get()) < 0 && row->fields[SF_TEILEID].toLongLong() == -1)
                ++errors;
    run.Finish();
    if (outcome)
        *outcome = run.Outcome();
    RedrawAll();
    SyncCatalog();
    // The run's outcome is asked for after Finish, because a cancelled run puts the rows back and
    // then there is nothing new to announce.
    if (calculated && run.Outcome().kept)
        FireHint(HINT_ROW_CHANGED, this);
    return errors;
}

// A negative start goes on behind the last row found; otherwise the search begins at the top. With
// m_nLastErrorRow at 4, a start of -1 looks from row 5 on. The row found becomes the current one
// and is the row GetErrReport describes.
long CUGSheet::FindErrorRow(long start, bool pendingToo)
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return -1;
    CWaitCursor wait;
    const auto walk = [this, pendingToo](long from) -> long {
        for (long r = std::max(0L, from); r <= GetLastRow(); ++r)
            if (IsErrorRow(*RowAt(r), pendingToo)) {
                // Both the next search and GetErrReport depend on this number, so it is set before
                // the row is returned.
                m_nLastErrorRow = r;
                MoveQuietly(GetCurrentCol(), r);
                return r;
            }
        return -1;
    };
    long found = walk(start < 0 ? m_nLastErrorRow + 1 : 0);
    // A faulty row that a sort or filter hides: entry order again, then that row.
    if (found < 0 && !m_pCurrent->IsEntryOrder()) {
        // GridRowOf is negative for a row the grid does not show. The order is dropped only if
        // such a row is faulty, so a search that finds nothing leaves the user's sort or filter
        // alone.
        bool hidden = false;
        for (const auto& row : m_pCurrent->AllRows())
            if (m_pCurrent->GridRowOf(row.get()) < 0 && IsErrorRow(*row, pendingToo))
                hidden = true;
        if (hidden) {
            DropOrder();
            // Dropping the order gives the rows new grid positions, so the search has to begin
            // again at row 0.
            found = walk(0);
        }
    }
    if (found >= 0)
        return found;
    // With nothing found the cursor goes to the line below the last row. The remembered row
    // becomes -1, so the next search with a negative start begins at row 0 again.
    MoveQuietly(GetCurrentCol(), GetLastRow() + 1);
    RedrawAll();
    m_nLastErrorRow = -1;
    return -1;
}

// Looks at all rows of the sheet, hidden ones included, and needs no grid position. It stops at
// the first faulty row.
bool CUGSheet::HasErrorRows(bool pendingToo) const
{
    if (!m_pCurrent)
        return false;
    for (const auto& row : m_pCurrent->AllRows())
        if (IsErrorRow(*row, pendingToo))
            return true;
    return false;
}

// Each faulty row counts once however many marks it has, hidden rows too; without a sheet the
// count is 0.
long CUGSheet::CountErrorRows(bool pendingToo) const
{
    long count = 0;
    if (m_pCurrent)
        for (const auto& row : m_pCurrent->AllRows())
            if (IsErrorRow(*row, pendingToo))
                ++count;
    return count;
}

// Describes the row FindErrorRow last stopped at, so a search must come first. The stored status
// decides which checks are run again for their texts; the area, thickness and other failures add a
// fixed text each.
QString CUGSheet::GetErrReport()
{
    const long row = m_nLastErrorRow;
    // After a search without a result the remembered row is -1, and the report is empty.
    if (!RowAt(row))
        return QString();
    CCatalog& cat = GetCatalog();
    const long part = GetTeileID(row);
    const QString values = GetValueString(row);
    if (CCatalogView* bar = Bar())
        bar->ShowPart(part, values, Text(row, SC_LABEL), Text(row, SC_COMMENTS));
    cat.SetPartValues(part, values);
    // Rows count from 0 inside and from 1 for the user: row 4 is reported as 5.
    QString report = SheetText(1064, row + 1, cat.GetAliasID(part, true), cat.GetPartDescription(part));
    QString field;
    const UINT status = UINT(FieldValue(row, SF_STATUS).toLongLong());
    if (status & RS_VALUES_FAILED)
        report += QLatin1Char('\n') + _str(1065) + QLatin1Char('\n') + cat.VerifyValues(part, field, true, false);
    if (status & RS_FRAMES_FAILED)
        for (int k = 0; k < 3; ++k) {
            double id = Text(row, SC_V1 + k).toDouble();
            if (id <= 0)
                continue;
            const QString m = cat.VerifyFrame(part, k, id);
            // The frame number is shown from 1 as well, so k = 0 is reported as frame 1.
            if (!m.isEmpty())
                report += QLatin1Char('\n') + SheetText(1066, k + 1, m);
        }
    if (status & RS_AREA_FAILED)
        report += QLatin1Char('\n') + _str(1067);
    if (status & RS_THICKNESS_FAILED)
        report += QLatin1Char('\n') + _str(1068);
    if (status & RS_OTHER_FAILED)
        report += QLatin1Char('\n') + _str(1069);
    // Only the value check can name a field. Where it does and the grid has a column for it, the
    // cursor moves to that cell, so that the user lands on the value to correct.
    if (!field.isEmpty()) {
        const int c = FindColumn(field);
        if (c >= 0) {
            MoveQuietly(c, row);
        }
    }
    return report;
}

// Walks all rows, not the grid's, so rows hidden by a sort or filter are cleared too.
void CUGSheet::ClearProductionErrors()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return;
    {
        CUpdatesOff off(this);
        for (const auto& row : m_pCurrent->AllRows())
            if (UINT(row->fields[SF_STATUS].toLongLong()) & RS_OTHER_FAILED) {
                // Only the RS_OTHER_FAILED bits are taken out; the row's other marks, such as a
                // failed area, stay.
                m_pCurrent->SetField(*row, SF_STATUS, int(UINT(row->fields[SF_STATUS].toLongLong()) & ~RS_OTHER_FAILED));
                m_pCurrent->SetField(*row, SF_ERRMSG, QVariant());
            }
    }
    WriteAllRows();
    RedrawAll();
}

// Turns the row into a comment row: the given text goes into the columns from 1 on, then the part
// id becomes -2, the type 0 and the cutouts null. The id is written after the loop, so the text
// cannot overwrite it.
void CUGSheet::ClearRow(long row, bool updateTotals, const QString& text)
{
    if (!RowAt(row))
        return;
    if (updateTotals)
        FireHint(HINT_ROW_CHANGED, this);
    for (int c = 1; c < SC_COUNT; ++c)
        Put(row, c, text);
    Put(row, SC_TEILEID, QStringLiteral("-2"));
    PutField(row, SF_TYPE, 0);
    PutField(row, SF_CUTOUTS, QVariant());
}

// An empty result means there is nothing to report: the run was cancelled, or its rows were
// stored. Otherwise the sheet's own list of unsaved rows is preferred and the last refusal's
// reason is the fallback.
QString CUGSheet::NotStoredText(const CBulkOutcome& outcome) const
{
    if (!outcome.kept || outcome.stored)
        return QString();
    const QString unsaved = UnsavedText();
    return unsaved.isEmpty() ? m_sUnsavedReason : unsaved;
}

// --- commands ----------------------------------------------------------------------------------

void CUGSheet::OnEditRecalc()
{
    if (!OnUpdateEditRecalc().enabled)
        return;
    UINT caption = 1070;
    bool ok = false;
    CBulkOutcome outcome;
    // Without rules there is no thickness to choose, so the areas are calculated without asking.
    if (m_pCurrent->rules) {
        int choice = GetSumType() != 0 ? 0 : 1;
        if (!GetSheetDialogs()->RecalcChoice(GetSumType() != 0, choice))
            return;
        // A sheet without a sum type always gets the thickness calculation, whatever number the
        // dialog left in choice.
        if (GetSumType() == 0)
            choice = 1;
        switch (choice) {
        case 1: caption = 1071; ok = CalcSelection(true, false, true, &outcome); break;
        case 2: caption = 1072; ok = CalcSelection(true, true, true, &outcome); break;
        default: caption = 1070; ok = CalcSelection(true, true, false, &outcome); break;
        }
    } else {
        ok = CalcSelection(true, true, false, &outcome);
    }
    // Cancelled: the sheet is as it was, and the status bar says so (no box). Rows its write
    // could not store stay unsaved (red), and the outcome names them.
    if (outcome.kept) {
        // Rows that calculated well but could not be stored still bring the error icon, with the
        // reason below the result.
        const QString notStored = NotStoredText(outcome);
        if (notStored.isEmpty())
            Ask(ok ? 1073 : 1074, caption, ok ? MB_ICONINFORMATION : MB_ICONERROR);
        else
            Ask(_str(ok ? 61013 : 1074) + QStringLiteral("\n\n") + notStored, caption, MB_ICONERROR);
    }
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateEditRecalc() const
{
    CCmdState s;
    // A filtered sheet cannot be recalculated from the menu. GetLastRow is -1 without a sheet, so
    // that case is refused as well.
    s.enabled = GetLastRow() >= 0 && m_pCurrent && m_pCurrent->filterIndex == 0 && !IsRowsReadOnly();
    return s;
}

void CUGSheet::OnEditCheckall()
{
    if (!m_pCurrent || IsRowsReadOnly())
        return;
    CBulkOutcome outcome;
    // The last argument has pending areas and thicknesses calculated first, so the check leaves no
    // row waiting for them.
    const int errors = CheckSelection(true, &outcome, true);
    SyncCatalog();
    // Cancelled: the sheet is as it was, and the status bar says so (no box). Rows whose marks
    // its write could not store stay unsaved (red), and the outcome names them.
    if (outcome.kept) {
        QString text = errors > 0 ? SheetText(1075, errors) + QStringLiteral("\n\n") + _str(1077) : _str(1078);
        const QString notStored = NotStoredText(outcome);
        if (!notStored.isEmpty())
            text += QStringLiteral("\n\n") + notStored;
        // The information icon needs both: no errors found and all marks stored.
        Ask(text, 1079, errors > 0 || !notStored.isEmpty() ? MB_ICONERROR : MB_ICONINFORMATION);
    }
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateEditCheckall() const
{
    CCmdState s;
    s.enabled = GetLastRow() >= 0 && !IsRowsReadOnly();
    return s;
}

void CUGSheet::OnEditFindErrors()
{
    if (!m_pCurrent || IsBusy())
        return;
    CSheetDialogs* dialogs = GetSheetDialogs();
    // The command is a switch: with the list open it closes it, otherwise it searches from the
    // top.
    if (dialogs->IsErrorListOpen(this)) {
        dialogs->CloseErrorList(this);
        return;
    }
    // Only failed rows and unknown parts are listed; rows merely waiting for a check are not
    // errors here.
    if (FindErrorRow(0, false) < 0) {
        Ask(1061, 1062, MB_ICONINFORMATION);
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        return;
    }
    dialogs->OpenErrorList(this, GetErrReport());
}

void CUGSheet::OnFindNextError()
{
    CSheetDialogs* dialogs = GetSheetDialogs();
    if (!m_pCurrent || !dialogs->IsErrorListOpen(this))
        return;
    // Goes on behind the row shown now. At the end FindErrorRow resets its position, and the list
    // closes since it has no row left to describe.
    if (FindErrorRow(-1, false) < 0) {
        dialogs->CloseErrorList(this);
        Ask(1063, 1062, MB_ICONINFORMATION);
    } else {
        dialogs->ShowErrorReport(this, GetErrReport());
    }
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateEditFindErrors() const
{
    CCmdState s;
    s.enabled = GetLastRow() >= 0 && !IsBusy();
    // The menu item shows a check mark while the list is open, matching the switch in
    // OnEditFindErrors.
    s.checked = GetSheetDialogs()->IsErrorListOpen(this) ? 1 : 0;
    return s;
}
