// The sheet's cell and row notifications: the road of one edit, the row status, what each cell
// shows and its tool tip, the value list, cutouts and the catalogue bar.
#include "jobs/UGSheet.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/NumbersSet.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetHookRecord.h"
#include "jobs/SheetTexts.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <utility>

#include <cmath>

namespace {

// What a cell's text holds at most, in bytes of the stored UTF-8: more than any cell of any screen
// shows. A text another program stored far longer (a comment of megabytes) would otherwise be
// copied for every cell of its row at every paint, seconds each time; the whole text stays in
// the row, its editor and its exports.
constexpr qsizetype kCellTextBytes = 16 * 1024;

// The number at the start of a text ("12 P30" gives 12).
double LeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    while (end < t.size() && (t[end].isDigit() || t[end] == QLatin1Char('.') || (end == 0 && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))))
        ++end;
    return t.left(end).toDouble();
}

} // namespace

// --- cell storage ------------------------------------------------------------------------------

QString CUGSheet::GetCellText(int col, long row) const
{
    return m_pCurrent ? m_pCurrent->CellText(row, col) : QString();
}

// Stores what came through a cell and tells the user when the column refuses it, unlike Put, which
// ignores a refusal. A refused text returns before the modified flag is touched. The status column
// does not count as a change of the sheet, because its marks come from checks and calculations.
void CUGSheet::StoreCellText(int col, long row, const QString& text)
{
    if (!m_pCurrent)
        return;
    // A number its column cannot hold is not stored: the cell keeps its value, and the reason is
    // shown.
    QString refused;
    if (!m_pCurrent->SetCellText(row, col, text, &refused) && !refused.isEmpty()) {
        ReportError(refused);
        return;
    }
    if (col != SC_STATUS)
        m_pCurrent->modified = true;
}

// The program's own way to write a cell. It repaints the cell at once unless an internal update is
// running; code that fills several cells under CInternalUpdate therefore has to redraw the row
// itself afterwards, as CalcThicknessAndFrames and OnSetCompleted do.
void CUGSheet::Put(long row, int col, const QString& text)
{
    if (!m_pCurrent)
        return;
    m_pCurrent->SetCellText(row, col, text);
    if (col != SC_STATUS)
        m_pCurrent->modified = true;
    if (m_bUpdates && !IsInternalUpdate())
        RedrawCell(col, row);
}

QVariant CUGSheet::FieldValue(long row, int field) const
{
    const CSheetRow* r = RowAt(row);
    return r ? r->fields.value(field) : QVariant();
}

// Writes a field directly, past the column's text conversion. A row that does not exist is passed
// over silently, so callers need no check of their own. Nothing is repainted here: the caller
// redraws the cell that shows the field.
void CUGSheet::PutField(long row, int field, const QVariant& value)
{
    if (CSheetRow* r = RowAt(row))
        m_pCurrent->SetField(*r, field, value);
}

bool CUGSheet::EnsureRecord(long row)
{
    if (!m_pCurrent || !m_pCurrent->IsEmptyRow(row))
        return true;
    // An id of 0 stands for a row without a RowID yet. It stays 0 when writes are held, when the
    // waiting rows could not get theirs, or when the draw throws; the row is materialized in all
    // three cases, so the typed entry is kept.
    qint64 id = 0;
    QString failure;
    // Rows still waiting for their RowID get theirs first, so that the RowIDs keep the rows' order.
    // While writes are held the row waits too: it gets its RowID with its first write.
    if (m_nHeldWrites == 0 && DrawPendingRowIDs(&failure)) {
        try {
            id = CNumbersSet::DrawID(Db(), UID_ROWID, true);
        } catch (const CDbException& e) {
            failure = e.Text();
            id = 0;
        }
    }
    // A database that cannot be reached now does not refuse what was typed: the row is kept,
    // shown as not saved, and gets its RowID with the first write that reaches the database.
    m_pCurrent->Materialize(id);
    SyncRowCount();
    if (id <= 0) {
        // The sheet is marked as having unsaved rows even while writes are held, but the user is
        // told only when they are not: during held writes a missing RowID is expected and no
        // failure.
        m_pCurrent->anyUnsaved = true;
        if (m_nHeldWrites == 0) {
            m_sUnsavedReason = failure;
            ShowUnsaved();
        }
    }
    return true;
}

void CUGSheet::ReportScriptError(const CScriptError& e)
{
    ReportError(e);
}

bool CUGSheet::IsQuiet() const
{
    // m_nQuiet is a counter and not a flag, so that quiet work started inside other quiet work
    // does not bring the questions back when the inner one ends. An open error list has the same
    // effect.
    return m_nQuiet > 0 || GetSheetDialogs()->IsErrorListOpen(this);
}

// --- row status and fields of the road ---------------------------------------------------------

bool CUGSheet::GetStatus(UINT bits, long row) const
{
    // True when at least one of the given bits is set, not only when all are: asking for RS_FRAMES
    // | RS_VALUES succeeds with either. A missing row or an empty status reads as 0 and so has no
    // bit set.
    return (UINT(FieldValue(row, SF_STATUS).toLongLong()) & bits) != 0;
}

// Adds bits and leaves the others alone. The pending bits set here are the work list that
// CheckLeftRow and CalcWaiting go through when the row is left; the failed bits keep the outcome.
// The status cell is repainted only if a bit is really new.
void CUGSheet::SetStatus(UINT bits, long row, bool redraw)
{
    const UINT old = UINT(FieldValue(row, SF_STATUS).toLongLong());
    if (!RowAt(row))
        return;
    PutField(row, SF_STATUS, int(old | bits));
    if (redraw && m_bUpdates && (old | bits) != old)
        RedrawCell(SC_STATUS, row);
}

// Counterpart of SetStatus: removes the given bits, whether or not they were set. Callers pass a
// pending bit together with its failed bit when a check succeeds, because both marks are then out
// of date.
void CUGSheet::ClrStatus(UINT bits, long row, bool redraw)
{
    const UINT old = UINT(FieldValue(row, SF_STATUS).toLongLong());
    if (!RowAt(row))
        return;
    PutField(row, SF_STATUS, int(old & ~bits));
    if (redraw && m_bUpdates && (old & ~bits) != old)
        RedrawCell(SC_STATUS, row);
}

QString CUGSheet::GetErrMsg(long row)
{
    QString text;
    GetField(row, QStringLiteral("ErrMsg"), text);
    return text;
}

void CUGSheet::SetErrMsg(long row, const QString& text)
{
    // Only the first line of a message is kept, and at most 150 characters of it: a line of 200
    // characters becomes its first 147 and three dots, while one of exactly 147 stays whole. The
    // row is written at once afterwards, without waiting until it is left.
    QString t = text;
    const int br = int(t.indexOf(QRegularExpression(QStringLiteral("[\r\n]"))));
    if (br > 0)
        t.truncate(br);
    if (t.size() > 147)
        t = t.left(147) + QStringLiteral("...");
    SetField(row, QStringLiteral("ErrMsg"), t);
    WriteFields(row);
}

long CUGSheet::GetTeileID(long row) const
{
    // A positive number is a part of the catalogue, -2 a remark row, and -1 a row whose code named
    // no part. An empty field or a missing row gives 0, so callers that need a real part test for
    // more than 0.
    return long(FieldValue(row, SF_TEILEID).toLongLong());
}

long CUGSheet::GetRowID(long row) const
{
    const CSheetRow* r = RowAt(row);
    // Gives 0 for a missing row, the same as for a row still waiting for its RowID. Callers that
    // match rows by RowID must therefore rule out 0 first.
    return r ? long(r->rowId) : 0;
}

QString CUGSheet::GetValueString(long row)
{
    const CSheetRow* r = RowAt(row);
    if (!r)
        return QString();
    // A side effect to keep in mind: asking for a row's values also makes its comments the current
    // ones, even if the cursor stands on another row.
    m_sCurrentComments = CSheetSource::FieldText(*r, SF_COMMENTS);
    const long part = long(r->fields[SF_TEILEID].toLongLong());
    CStoredRow stored;
    const QStringList& names = m_pCurrent->LowerFieldNames();
    stored.columns.reserve(SF_COUNT);
    // A field without a value is left out: the catalogue reads a missing column as null, and a
    // row's values are asked for at every check and calculation of it.
    for (int f = 0; f < SF_COUNT && f < names.size(); ++f)
        if (const QVariant& value = r->fields[f]; !value.isNull())
            stored.columns.insert(names[f], value);
    // Material and the other three settings are not columns of the row but belong to the sheet
    // record, so they are added here for each row. Without an open record they keep their initial
    // values.
    if (m_pSheets) {
        stored.materialID = m_pSheets->m_MaterialID;
        stored.leitblechID = m_pSheets->m_LeitblechID;
        stored.dichtheitsklassenID = m_pSheets->m_DichtheitsklassenID;
        stored.druckStufeID = m_pSheets->m_DruckStufeID;
    }
    return GetCatalog().MakeValueString(stored, part, true);
}

// --- the edit road -----------------------------------------------------------------------------

bool CUGSheet::OnEditStart(int col, long row)
{
    if (!m_pCurrent || !m_pCurrent->opened || IsBusy() || IsReadOnly())
        return false;
    // A site module can forbid the edit by answering more than 0. The thickness column is refused
    // afterwards in any case, because its value is calculated or picked from the cell's drop list,
    // not typed.
    if (SheetHook(QStringLiteral("OnEditStart"), col, this) > 0)
        return false;
    if (col == SC_THICKNESS)
        return false;
    // The painted cell decides whether it can be edited. Asking OnGetCell keeps one set of rules
    // for both: a cell made read-only there, such as an X cell or the area, cannot be opened here
    // either.
    CGridCell cell;
    OnGetCell(col, row, &cell);
    return !cell.readOnly;
}

bool CUGSheet::OnEditVerify(int col, long, QChar* key)
{
    if (col == SC_TEILEID) {
        if (key->unicode() >= 'a' && key->unicode() <= 'z')
            *key = key->toUpper();
        return true;
    }
    if (col == SC_LABEL || col == SC_COMMENTS)
        return true;
    return key->unicode() >= '0' && key->unicode() <= '9';
}

// Decides whether the editor may close: false keeps it open with the text, true lets the text go
// on to OnSetCell. The text may be rewritten on the way, so that what is stored is the evaluated
// number and not the expression that was typed.
bool CUGSheet::OnEditFinish(int col, long row, QString& text, bool cancelled)
{
    if (!m_pCurrent)
        return true;
    // Esc stores nothing, so nothing is taken out or checked.
    if (cancelled)
        return true;
    m_pCurrent->modified = true;
    const long part = GetTeileID(row);
    if (col == SC_TEILEID) {
        // A code that names no part clears an empty row's part; over a row that holds a part it
        // would throw the row's values away: refused, the text stays in the editor.
        const QString typed = text.trimmed();
        if (part > 0 && !typed.isEmpty() && GetCatalog().GetTeileID(typed) == -1) {
            ReportError(SheetText(1038, typed));
            return false;
        }
        FireHint(HINT_ROW_CHANGED, this);
        return true;
    }
    // A remark row shows its comments across the label column, so what is typed there belongs to
    // the comments. The text is emptied afterwards, or the same words would be stored a second
    // time as the label.
    if (col == SC_LABEL && part == -2) {
        Put(row, SC_COMMENTS, Trunc(text, QStringLiteral("Comments")));
        text.clear();
        return true;
    }
    if (part <= 0)
        return true;
    QString message;
    double value = 0;
    try {
        if (col >= SC_M1 && col <= SC_M14) {
            if (text.trimmed().isEmpty())
                return true;
            // A plain number by the typed-number rule of every grid ("150,5" too), else an expression.
            if (!ParseTypedNumber(text, &value))
                m_eval.Evaluate(text, value);
            // Whole numbers are stored without decimals and all others with two: 150 gives "150"
            // and 150.5 gives "150.50". The check below still gets the unrounded value.
            text = value != std::trunc(value) ? QString::asprintf("%.2f", value) : QString::asprintf("%.0f", value);
            // Setting 1 checks each entry while it is typed, setting 2 leaves the checks to
            // CheckLeftRow when the row is left, and other settings check neither here nor there.
            if (g_nCheckEntries != 1)
                return true;
            const SHEET_COLUMN& c = m_columns[col];
            CCatalog& cat = GetCatalog();
            const QString field = cat.GetPartFieldsID(part) != 1 && !c.title.isEmpty() ? c.title : c.name;
            // A script error in the catalogue's check accepts the entry after reporting it, as the
            // user cannot mend a rule by typing something else. An expression that cannot be
            // evaluated ends in the outer handler instead and keeps the editor open.
            try {
                cat.SetPartValues(part, GetValueString(row));
                message = cat.VerifyValue(part, field, value);
            } catch (const CScriptError& e) {
                ReportScriptError(e);
                return true;
            }
        } else if (col == SC_AMOUNT) {
            if (text.trimmed().isEmpty())
                return true;
            if (!ParseTypedNumber(text, &value))
                m_eval.Evaluate(text, value);
            // The amount is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is tested
            // on the double before the conversion to an integer, since converting a value that
            // does not fit would be undefined; 32767.9 still passes, because it is cut to 32767
            // first.
            const double whole = std::trunc(value);
            if (whole < -32768 || whole > 32767) {
                ReportError(SheetText(60130, text.trimmed(), -32768, 32767));
                return false;
            }
            text = QString::number(qint64(whole));
            return true;
        } else if (col >= SC_V1 && col <= SC_V3) {
            // Frames that the rules fill in are not typed, so there is nothing to check for them.
            // Otherwise the number at the start of the text is tested first as a frame and then,
            // only if that raised no message, as a value of its column.
            if (g_nCheckEntries != 1 || (g_bAutoFrame && m_pCurrent->rules))
                return true;
            value = LeadingNumber(text);
            CCatalog& cat = GetCatalog();
            try {
                cat.SetPartValues(part, GetValueString(row));
                message = cat.VerifyFrame(part, col - SC_V1, value);
                if (message.isEmpty())
                    message = cat.VerifyValue(part, m_columns[col].name, value);
            } catch (const CScriptError& e) {
                ReportScriptError(e);
                return true;
            }
            // With setting 1 the frame is now fully checked. OnSetCompleted does not mark it as
            // pending again under this setting, so the cleared bits stay cleared.
            if (message.isEmpty())
                ClrStatus(RS_FRAMES | RS_FRAMES_FAILED, row, true);
        } else {
            return true;
        }
    } catch (const CScriptError& e) {
        ReportScriptError(e);
        return false;
    }
    if (message.isEmpty())
        return true;
    // A failed check marks the row, shows the reason and puts the value as it stands after the
    // check, cut to a whole number, back into the editor, which stays open.
    SetStatus(RS_VALUES_FAILED, row, true);
    ReportError(message);
    text = QString::number(qint64(std::trunc(value)));
    return false;
}

// Prepares an entry before it is stored; OnSetCompleted follows after the storing. Texts written
// by the program itself under an internal update pass unchanged, without catalogue lookup,
// shortening or hook.
void CUGSheet::OnSetCell(int col, long row, CGridCell* cell)
{
    if (!m_pCurrent)
        return;
    if (col != SC_STATUS)
        m_pCurrent->modified = true;
    if (IsInternalUpdate())
        return;
    if (col == SC_TEILEID) {
        const QString typed = cell->text.trimmed();
        if (typed.isEmpty() && m_pCurrent->IsEmptyRow(row)) {
            m_bRefused = true;   // the empty row takes no empty part
            return;
        }
        const long id = GetCatalog().GetTeileID(typed);
        if (id == -1)
            ReportError(SheetText(1038, typed));
        // The empty last row becomes a record when it takes a part.
        if (!EnsureRecord(row)) {
            cell->text = GetCellText(col, row);
            m_bRefused = true;
            return;
        }
        // The cell stores the part's number and not the code that was typed; OnGetCell turns the
        // number back into the code for display. An unknown code is stored as -1, which is shown
        // as a question mark.
        cell->text = QString::number(id);
    } else if (col == SC_LABEL) {
        QString t = cell->text;
        if (g_bCapitals)
            t = t.toUpper();
        cell->text = Trunc(t, QStringLiteral("Label"));
    } else if (col == SC_COMMENTS) {
        cell->text = Trunc(cell->text, QStringLiteral("Comments"));
    }
    // A site module may rewrite the text.
    CHookText text(cell->text, KCELL_TEXT_CAPACITY);
    // The module gets the text after capitals and shortening have been applied. Whatever it leaves
    // in the buffer is taken as it is, because none of those steps runs again afterwards.
    KCellRecord record;
    record.column = col;
    record.row = int32_t(row);
    record.text = *text.Record();
    SheetHook(QStringLiteral("OnSetCell"), col, &record);
    cell->text = text.Text();
}

void CUGSheet::OnSetCompleted(int col, long row, CGridCell*)
{
    // OnSetCell raised this flag because it refused the entry, so the follow-up work must not run
    // for it. It is lowered at once, or the next valid entry would be skipped too.
    if (m_bRefused) {
        m_bRefused = false;
        return;
    }
    if (!m_pCurrent)
        return;
    if (SheetHook(QStringLiteral("OnSetCompleted"), col, this) != 0)
        return;
    if (IsInternalUpdate())
        return;
    const long part = GetTeileID(row);
    if (col == SC_TEILEID) {
        {
            // Copying the defaults writes many cells. The internal update keeps them from being
            // painted one by one and from passing through this method again, which would treat
            // each default as a typed entry. The row is redrawn once after the block has ended.
            CInternalUpdate internal(this);
            try {
                CopyDefaultsToRow(int(part), row, true);
            } catch (const CScriptError& e) {
                ReportScriptError(e);
            }
            // Only noted here and carried out by ProcessLeftRow, since the row is still being
            // filled in. Choosing a new code sets the flag afresh, so a code that names no part
            // also takes back an earlier request.
            m_bAutoInsertPending = g_bAutoBoden && part > 0;
        }
        RedrawRow(row);
        // A new record is stored at once.
        if (CSheetRow* r = RowAt(row); r && r->isNew)
            WriteRow(row);
        return;
    }
    if (part <= 0)
        return;
    // From here on nothing is calculated: each entry only marks which results are out of date, and
    // CalcWaiting works the marks off when the row is left. Several entries in one row thus cost
    // one calculation.
    const int sum = GetSumType();
    if (col == SC_AMOUNT) {
        SetStatus(RS_AREA, row, true);
    } else if (col >= SC_V1 && col <= SC_V3) {
        if (g_nCheckEntries != 1)
            SetStatus(RS_FRAMES, row, true);
        SetStatus(RS_AREA, row, true);
    } else if (col >= SC_M1 && col <= SC_M14) {
        // The area becomes pending only in a sheet that has a sum type, and the thickness only
        // where rules calculate it; otherwise the marks would wait for a result that is not
        // wanted.
        UINT bits = sum != 0 ? RS_VALUES | RS_AREA : RS_VALUES;
        if (m_pCurrent->rules)
            bits |= RS_THICKNESS;
        SetStatus(bits, row, true);
        // The user has now set this value, so it no longer counts as a default: the highlight goes
        // and FindDefaultColumn can pass over the column.
        m_columns[col].defaultValue = false;
        if (CCatalogView* bar = Bar())
            bar->ShowPart(part, QString(), QString(), QString());
    } else if (col == SC_THICKNESS) {
        if (sum == 2 && !m_pCurrent->rules)
            SetStatus(RS_AREA, row, true);
    } else if (col == SC_ISOLIER) {
        if (sum == 4)
            SetStatus(RS_AREA, row, true);
    }
}

int CUGSheet::OnCellTypeNotify(long typeID, int, long row, long msg, long)
{
    if (typeID == 1 && msg == 101 && GetTeileID(row) > 0)
        SetStatus(RS_THICKNESS, row, true);
    return 1;
}

int CUGSheet::ChooseColumnAfterPart(long row) const
{
    // The first row always continues at the label. In later rows the cursor goes to the amount,
    // unless that is skipped; then it goes to the frames, or, when the rules fill those in, to the
    // first column still holding a default, and to the comments if there is none.
    if (row == 0 || !g_bAutoPos)
        return SC_LABEL;
    if (!g_bSkipAmount)
        return SC_AMOUNT;
    if (g_bAutoFrame && m_pCurrent && m_pCurrent->rules) {
        const int c = FindDefaultColumn();
        return c != 0 ? c : SC_COMMENTS;
    }
    return SC_V1;
}

bool CUGSheet::OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow)
{
    // The module receives the address of the new column as a number and can write its own choice
    // there. An answer other than 0 means it has done so, and the choice below must not overwrite
    // it. The row stays the same either way after a part code.
    const int hook = SheetHook(QStringLiteral("OnEditContinue"), reinterpret_cast<intptr_t>(newCol), this);
    if (oldCol == SC_TEILEID) {
        if (hook == 0)
            *newCol = ChooseColumnAfterPart(oldRow);
        *newRow = oldRow;
    }
    return false;
}

// --- leaving and entering rows -----------------------------------------------------------------

bool CUGSheet::OnCanMove(int, long oldRow, int, long newRow)
{
    if (!m_pCurrent || IsInternalUpdate())
        return true;
    // While the sheet is busy the user cannot move, but the moves the program makes itself must
    // still go through; m_nOwnMove tells the two apart.
    if (IsBusy() && m_nOwnMove == 0)
        return false;
    if (SheetHook(QStringLiteral("OnCanMove"), oldRow, this) > 0)
        return true;
    // A read-only sheet's rows cannot be mended here: they are not checked on the way out.
    if (newRow == oldRow || GetTeileID(oldRow) <= 0 || IsReadOnly())
        return true;
    return CheckLeftRow(oldRow, IsQuiet());
}

// Checks what is still marked in a row and says whether it may be left. With questions allowed, OK
// keeps the cursor in the row to mend it, and Cancel leaves it with its failed marks. In quiet
// mode nothing is asked and the answer is always true; the marks alone record the result.
bool CUGSheet::CheckLeftRow(long row, bool quiet)
{
    const long part = GetTeileID(row);
    if (part <= 0)
        return true;
    quiet = quiet || GetSheetDialogs()->IsErrorListOpen(this);
    CCatalog& cat = GetCatalog();
    CCalculatingJob job(m_pDoc);
    // The part takes the row's values only for the checks that read them.
    if ((g_nCheckEntries == 1 && GetStatus(RS_VALUES, row)) || (g_nCheckEntries == 2 && GetStatus(RS_FRAMES | RS_VALUES, row)))
        cat.SetPartValues(part, GetValueString(row));
    auto ask = [&](const QString& text, UINT caption) {
        const int answer = Ask(text, caption, MB_OKCANCEL | MB_ICONERROR);
        // The message box takes the keyboard focus away, so it is given back to the grid before
        // the answer is used.
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        return answer == IDOK;
    };
    if (g_nCheckEntries == 1) {
        if (GetStatus(RS_VALUES, row)) {
            SheetHook(QStringLiteral("ValuesChanged"), row, this);
            QString field;
            const QString errors = cat.VerifyValues(part, field, true, true);
            if (!errors.isEmpty()) {
                SetStatus(RS_VALUES_FAILED, row, true);
                if (quiet)
                    return true;
                if (ask(errors, 1032))
                    return false;
            } else {
                ClrStatus(RS_VALUES | RS_VALUES_FAILED | RS_OTHER_FAILED, row, true);
            }
        }
    } else if (g_nCheckEntries == 2) {
        QString messages;
        // Column, message number and catalogue index count differently: for k = 2 the column is
        // SC_V1 + 1, the message names frame 2 and VerifyFrame gets 1. An empty frame is reported
        // each time, whereas a filled one is checked only while it is marked; X cells need no
        // frame.
        for (int k = 1; k <= 3; ++k) {
            const int col = SC_V1 + k - 1;
            const QString cellText = Text(row, col);
            if (cellText.trimmed().isEmpty()) {
                messages += SheetText(1033, k) + QLatin1Char('\n');
            } else if (!IsXCell(cellText) && GetStatus(RS_FRAMES, row)) {
                double value = LeadingNumber(cellText);
                QString m = cat.VerifyFrame(part, k - 1, value);
                if (!m.isEmpty())
                    messages += m + QLatin1Char('\n');
                m = cat.VerifyValue(part, m_columns[col].name, value);
                if (!m.isEmpty())
                    messages += m + QLatin1Char('\n');
            }
        }
        // Set only in quiet mode, when the frames have failed. The values are then not checked,
        // and their pending mark stays for a later visit to the row.
        bool stop = false;
        if (!messages.isEmpty()) {
            SetStatus(RS_FRAMES_FAILED, row, true);
            if (quiet)
                stop = true;
            else if (ask(messages, 1034))
                return false;
        } else {
            ClrStatus(RS_FRAMES | RS_FRAMES_FAILED, row, true);
        }
        if (!stop && GetStatus(RS_VALUES, row)) {
            SheetHook(QStringLiteral("ValuesChanged"), row, this);
            QString field;
            // The values are read again after the hook, which gets the whole sheet and may have
            // changed the row.
            cat.SetPartValues(part, GetValueString(row));
            const QString errors = cat.VerifyValues(part, field, true, false);
            if (!errors.isEmpty()) {
                SetStatus(RS_VALUES_FAILED, row, true);
                if (quiet)
                    return true;
                // The cursor goes to the offending column before the question, so that OK leaves
                // the user where the value can be corrected.
                if (!field.isEmpty()) {
                    const int c = FindColumn(field);
                    if (c >= 0)
                        MoveTo(c, row);
                }
                if (ask(errors, 1032))
                    return false;
            } else {
                ClrStatus(RS_VALUES | RS_VALUES_FAILED | RS_OTHER_FAILED, row, false);
            }
        }
        if (stop)
            return true;
    }
    // With this setting every default has to be overwritten before the row can be left. The
    // message offers no choice, and the row is held until no column carries the default flag.
    if (!quiet && g_bOverwriteAll && FindDefaultColumn() != 0) {
        Ask(1035, 1036, MB_ICONERROR);
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        return false;
    }
    return true;
}

void CUGSheet::OnRowChange(long oldRow, long newRow)
{
    if (!m_pCurrent)
        return;
    // A row change made by the program only has to save the old row. Checks, calculation, hooks
    // and the catalogue bar belong to moves of the user.
    if (IsInternalUpdate()) {
        WriteRow(oldRow);
        return;
    }
    // True means that AutoInsertBoden has just run, so the row number given here may no longer be
    // the one to enter.
    if (ProcessLeftRow(oldRow))
        return;
    EnterRow(newRow);
}

bool CUGSheet::ProcessLeftRow(long oldRow)
{
    if (!RowAt(oldRow) || !CalcLeftRow(oldRow))
        return false;
    // The default flags belong to the columns, not to a row. They have to go when the row is left,
    // or the next row would show its own values as untouched defaults.
    if (ClearDefaultFlags())
        RedrawRow(oldRow);
    // While rows are not saved the error pane keeps saying so, else it is cleared; a text cut in
    // the row left is still said until the next row is left, or the user would never see it.
    const bool keepNotice = std::exchange(m_bKeepNotice, false);
    if (!ShowUnsaved() && !keepNotice)
        ClearError();
    if (m_bAutoInsertPending) {
        // Lowered before the call, so that a row change caused by the insertion does not start a
        // second one.
        m_bAutoInsertPending = false;
        AutoInsertBoden(oldRow);
        return true;
    }
    return false;
}

bool CUGSheet::CalcLeftRow(long oldRow)
{
    // An answer above 0 means the module has taken over the calculation. The row is still written,
    // and false stops ProcessLeftRow from doing the rest of its work.
    if (SheetHook(QStringLiteral("OnRowChange"), oldRow, this) > 0) {
        WriteRow(oldRow);
        return false;
    }
    m_sCurrentComments = Text(oldRow, SC_COMMENTS);
    if (GetTeileID(oldRow) > 0 && !IsReadOnly()) {
        CCalculatingJob job(m_pDoc);
        if (CalcWaiting(oldRow, true)) {
            RedrawCell(SC_STATUS, oldRow);
            FireHint(HINT_ROW_CHANGED, this);
        }
    }
    // The cutouts go into the row's field before the row is written, so that one write stores
    // both; the other way round they would wait for the next write.
    SaveCutouts(oldRow);
    WriteRow(oldRow);
    return true;
}

// Works off the marks for thickness and area. The result says that something was calculated, not
// that it succeeded; failures are found in the status bits. The category follows if either
// calculation ran.
bool CUGSheet::CalcWaiting(long row, bool redraw)
{
    QString values;
    bool ran = false;
    // Thickness and frames first, so that the area and the weight use the new thickness.
    if (GetStatus(RS_THICKNESS, row)) {
        CalcThicknessAndFrames(row, values, redraw);
        ran = true;
    }
    if (GetStatus(RS_AREA, row)) {
        values.clear();
        CalcAreaAndWeight(row, values, redraw);
        ran = true;
    }
    if (ran)
        CalcCategory(row, values);
    return ran;
}

void CUGSheet::EnterRow(long newRow)
{
    m_sCurrentComments = Text(newRow, SC_COMMENTS);
    SkipToNextColumn(GetCurrentCol(), newRow, false);
    if (GetStatus(RS_VALUES_FAILED | RS_OTHER_FAILED, newRow)) {
        // The row is certain to exist here: a missing row reads as status 0, and the condition
        // above would have failed.
        const QString message = CSheetSource::FieldText(*RowAt(newRow), SF_ERRMSG);
        if (!message.isEmpty())
            ReportError(message);
    }
    GetCutouts(newRow);
    const long part = GetTeileID(newRow);
    if (CCatalogView* bar = Bar(); bar && part > 0)
        bar->ShowPart(part, GetValueString(newRow), Text(newRow, SC_LABEL), Text(newRow, SC_COMMENTS));
}

void CUGSheet::LeaveRowQuietly()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return;
    const long row = GetCurrentRow();
    // Quiet mode lets the checks set their marks without a question, so the result of the check
    // can be ignored. The cursor does not move; the row is only treated as if it had been left.
    ++m_nQuiet;
    if (!IsReadOnly())
        CheckLeftRow(row, true);
    ProcessLeftRow(row);
    --m_nQuiet;
}

void CUGSheet::WorkRowQuietly(long row)
{
    // Works on any row, not just the current one, and therefore stops at calculating and writing.
    // The default flags, the error pane and a pending insertion belong to the row being edited and
    // are left alone.
    if (!m_pCurrent || !m_pCurrent->opened || !RowAt(row))
        return;
    ++m_nQuiet;
    if (!IsReadOnly())
        CheckLeftRow(row, true);
    CalcLeftRow(row);
    --m_nQuiet;
}

void CUGSheet::StoreEditedRow()
{
    const CSheetRow* r = RowAt(GetCurrentRow());
    if (!r || !r->IsDirty() || IsReadOnly())
        return;
    // Put aside so that saving in the middle of an edit does not insert a row already; it is
    // restored afterwards and takes effect when the user really leaves the row.
    const bool endCap = std::exchange(m_bAutoInsertPending, false);
    LeaveRowQuietly();
    m_bAutoInsertPending = endCap;
}

void CUGSheet::OnColChange(int oldCol, int newCol)
{
    if (IsInternalUpdate())
        return;
    if (SheetHook(QStringLiteral("OnColChange"), oldCol, this) == 0)
        SkipToNextColumn(newCol, GetCurrentRow(), oldCol < newCol);
}

void CUGSheet::SkipToNextColumn(int col, long row, bool forward)
{
    const long part = GetTeileID(row);
    if (part == -2) {
        if (col > SC_LABEL)
            MoveTo(SC_LABEL, row);
        return;
    }
    if (part == -1) {
        if (col != SC_TEILEID)
            MoveTo(SC_TEILEID, row);
        return;
    }
    // Looks for the next usable column in the direction of travel, passing over X cells and hidden
    // columns. If the columns at SC_M1 and directly after it hold X, a forward move ends on the
    // third. Backward the search stops below SC_V1, forward at the last column even if that one is
    // not usable.
    int target = col;
    const int last = ColumnCount() - 1;
    if (g_bAutoFrame && m_pCurrent && m_pCurrent->rules && col >= SC_V1 && col <= SC_V3)
        target = forward ? SC_M1 : SC_AMOUNT;
    while (target >= SC_V1 && target <= last) {
        if (!IsXCell(Text(row, target)) && m_columns[target].visible)
            break;
        if (forward) {
            if (target == last)
                break;
            ++target;
        } else {
            --target;
        }
    }
    if (target != col)
        MoveTo(target, row);
}

void CUGSheet::OnCellChange(int oldCol, int newCol, long, long newRow)
{
    if (IsInternalUpdate())
        return;
    SheetHook(QStringLiteral("OnCellChange"), oldCol, this);
    const long part = GetTeileID(newRow);
    CCatalogView* bar = Bar();
    if (!bar || part <= 0)
        return;
    bar->HighlightField(QString(), QString());
    if (newCol >= SC_V1 && newCol <= SC_V3)
        bar->SelectItem(112, Text(newRow, newCol).toLong());
    else if (newCol == SC_ISOLIER)
        bar->SelectItem(186, Text(newRow, newCol).toLong());
    else {
        bar->SelectItem(111, part);
        if (newCol >= SC_M1 && newCol <= SC_M14)
            bar->HighlightField(m_columns[newCol].name, m_columns[newCol].title);
    }
}

void CUGSheet::OnSetFocus(int)
{
    SyncCatalog();
}

// --- cutouts and the catalogue bar -------------------------------------------------------------

void CUGSheet::SaveCutouts(long row)
{
    if (!m_pCurrent || IsReadOnly() || row < 0 || row > GetLastRow())
        return;
    // The cutout list is matched to its row by RowID and not by position, as positions shift when
    // rows are deleted. Without this test the cutouts of one row could end up in another. An empty
    // list is stored as null.
    if (m_cutouts.IsModified() && m_cutouts.GetRowID() > 0 && m_cutouts.GetRowID() == GetRowID(row)) {
        PutField(row, SF_CUTOUTS, m_cutouts.GetText().isEmpty() ? QVariant() : QVariant(m_cutouts.GetText()));
        m_cutouts.SetModified(false);
    }
    RedrawCell(SC_STATUS, row);
}

void CUGSheet::GetCutouts(long row)
{
    QString text;
    if (m_pCurrent && row >= 0 && row <= GetLastRow())
        text = FieldValue(row, SF_CUTOUTS).toString();
    const long id = GetRowID(row);
    m_cutouts.SetText(text, id);
    // A row without a RowID shows its cutouts but cannot edit them, because SaveCutouts would have
    // no number by which to match the changes.
    m_cutouts.SetEditable(!IsReadOnly() && id > 0);
    if (CCatalogView* bar = Bar())
        bar->SetCutoutList(&m_cutouts);
}

void CUGSheet::SyncCatalog()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return;
    const long row = GetCurrentRow();
    CCatalogView* bar = Bar();
    if (!bar || !RowAt(row))
        return;
    // Unlike GetCutouts, this does not load the list from the row again, so changes not yet saved
    // survive when the focus returns to the sheet.
    bar->SetCutoutList(&m_cutouts);
    const long part = GetTeileID(row);
    if (part > 0)
        bar->ShowPart(part, GetValueString(row), Text(row, SC_LABEL), Text(row, SC_COMMENTS));
}

// --- what a cell shows -------------------------------------------------------------------------

void CUGSheet::OnGetCell(int col, long row, CGridCell* cell)
{
    if (row < 0 && col >= 0) {
        // Top heading: row -1 the name, row -2 the title.
        *cell = CGridCell();
        if (col < SC_COUNT)
            cell->text = row == -1 ? m_columns[col].name : m_columns[col].title;
        cell->backColor = CGridCell::ColorDark;
        cell->textColor = CGridCell::ColorTextOnDark;
        cell->font = CGridCell::FontSmall;
        if (col >= SC_M1 && col <= SC_M14)
            cell->alignment = CGridCell::AlignCenter;
        if (row == -1 && m_pCurrent && m_pCurrent->sortedColumn == col)
            cell->inverted = true;
        return;
    }
    if (col < 0) {
        *cell = CGridCell();
        cell->font = CGridCell::FontSmall;
        if (row == -1) {
            if (m_pCurrent && m_pCurrent->filterIndex != 0) {
                cell->text = _str(1037);
                cell->backColor = CGridCell::ColorHighlighted;
            }
        } else if (row >= 0 && g_bRowNumbers) {
            cell->text = QStringLiteral("%1:").arg(row + 1);
        }
        // A row that is not saved (its write failed, or it waits for its RowID) shows so; the rows
        // of an import under way are stored together at its end.
        if (row >= 0 && m_nHeldWrites == 0)
            if (const CSheetRow* r = RowAt(row); r && r->IsUnsaved())
                cell->backColor = CGridCell::ColorRed;
        return;
    }
    *cell = ColumnDefault(col);
    if (row % 2 == 1)
        cell->backColor = CGridCell::ColorShaded;
    const CSheetRow* r = RowAt(row);
    if (!r)
        return;
    cell->text = CSheetSource::FieldText(*r, SheetColumnField(col), kCellTextBytes);
    // In the empty last row only the part code can be typed, since a part is what turns it into a
    // record.
    if (m_pCurrent->IsEmptyRow(row)) {
        if (col != SC_TEILEID)
            cell->readOnly = true;
        return;
    }
    if (IsReadOnly())
        cell->readOnly = true;
    const QVariant partValue = r->fields[SF_TEILEID];
    if (partValue.isNull())
        return;
    const long part = long(partValue.toLongLong());
    // A row without a real part shows its comments as one wide cell: the label column carries the
    // text and the span, and the columns other than the part code point to it.
    if (part < 0) {
        if (col == SC_TEILEID) {
            cell->text = part == -2 ? GetCatalog().GetRemarkString() : QStringLiteral("?");
        } else if (col == SC_LABEL) {
            cell->text = CSheetSource::FieldText(*r, SF_COMMENTS, kCellTextBytes);
            cell->joinCol = SC_LABEL;
            cell->joinRow = row;
            cell->joinSpan = GetNumberCols() - 2;
            cell->alignment = CGridCell::AlignLeft;
        } else {
            cell->joinCol = SC_LABEL;
            cell->joinRow = row;
        }
        cell->textColor = CGridCell::ColorDimmed;
        return;
    }
    if (part == 0)
        return;
    const bool x = IsXCell(cell->text);
    switch (col) {
    case SC_TEILEID:
        cell->textColor = CGridCell::ColorHighlighted;
        cell->text = GetCatalog().GetAliasID(part, g_bShowMnemonics);
        break;
    case SC_V1: case SC_V1 + 1: case SC_V3:
        if (x || (g_bAutoFrame && m_pCurrent->rules)) {
            cell->readOnly = true;
            cell->textColor = CGridCell::ColorDimmed;
        } else {
            cell->textColor = CGridCell::ColorText;
        }
        cell->font = x ? CGridCell::FontSmall : CGridCell::FontNormal;
        break;
    case SC_STATUS: {
        // The marks are put together in a fixed order: a row with pending work, a failed check and
        // cutouts shows "?!+". A row with nothing to report shows an empty cell.
        const UINT status = UINT(r->fields[SF_STATUS].toLongLong());
        QString s;
        if (status & RS_PENDING)
            s += QLatin1Char('?');
        if (status & RS_FAILED)
            s += QLatin1Char('!');
        if (status & RS_MARK1)
            s += QLatin1Char(m_cSpecial1);
        if (status & RS_MARK2)
            s += QLatin1Char(m_cSpecial2);
        if (!r->fields[SF_CUTOUTS].toString().isEmpty())
            s += QLatin1Char('+');
        cell->text = s;
        break;
    }
    case SC_THICKNESS:
        // A thickness the catalogue calculates is dimmed and has no list. Otherwise the list is
        // offered, unless the sheet is read-only.
        if (m_pCurrent->rules && GetCatalog().CanCalcThickness(int(part))) {
            cell->cellType = CGridCell::TypeNormal;
            cell->textColor = CGridCell::ColorDimmed;
        } else if (IsReadOnly()) {
            cell->cellType = CGridCell::TypeNormal;
            cell->textColor = CGridCell::ColorText;
        } else {
            cell->cellType = CGridCell::TypeDropList;
            cell->cellTypeEx = 512;
            cell->textColor = CGridCell::ColorText;
        }
        break;
    case SC_AREA:
    case SC_UNITS:
        cell->readOnly = true;
        cell->textColor = CGridCell::ColorDimmed;
        break;
    default:
        if (x) {
            cell->readOnly = true;
            cell->textColor = CGridCell::ColorDimmed;
            cell->alignment = CGridCell::AlignRight;
            // The default flag is kept per column, so it is true only for the row being edited;
            // without the test for the current row the whole column would be highlighted.
            cell->font = CGridCell::FontSmall;
        } else if (row == GetCurrentRow() && col >= SC_M1 && col <= SC_M14) {
            cell->font = CGridCell::FontNormal;
            cell->textColor = m_columns[col].defaultValue ? CGridCell::ColorHighlighted : CGridCell::ColorText;
        }
        break;
    }
}

bool CUGSheet::OnHint(int col, long row, int, QString* text)
{
    text->clear();
    if (col < 0 || row < 0)
        return false;
    if (col != SC_STATUS) {
        *text = col < SC_COUNT ? m_columns[col].hint : QString();
        return true;
    }
    const UINT status = UINT(FieldValue(row, SF_STATUS).toLongLong());
    QString t;
    // Failures come before pending work: if a row has both, only the failures are named.
    if (status & RS_FAILED) {
        t = _str(1039) + QStringLiteral(": ");
        static const struct { UINT bit; UINT id; } failed[] = {
            {RS_FRAMES_FAILED, 1040}, {RS_VALUES_FAILED, 1041}, {RS_AREA_FAILED, 1042}, {RS_THICKNESS_FAILED, 1043}};
        for (const auto& f : failed)
            if (status & f.bit)
                t += _str(f.id) + QStringLiteral("; ");
        if (status & RS_OTHER_FAILED) {
            t += _str(1044);
            const QString message = FieldValue(row, SF_ERRMSG).toString();
            if (!message.isEmpty())
                t += QStringLiteral(": ") + message;
            t += QLatin1Char(';');
        }
    } else if (status & RS_PENDING) {
        t = _str(1045) + QStringLiteral(": ");
        static const struct { UINT bit; UINT id; } pending[] = {
            {RS_FRAMES, 1040}, {RS_VALUES, 1041}, {RS_AREA, 1042}, {RS_THICKNESS, 1043}};
        for (const auto& p : pending)
            if (status & p.bit)
                t += _str(p.id) + QStringLiteral("; ");
    } else {
        t = _str(1046);
    }
    if (t.size() >= 80)
        t = t.left(75) + QStringLiteral("...");
    // Added after the shortening, so the notice that the row is not saved is never cut off. A text
    // of 80 characters or more has by then become 75 and three dots.
    if (const CSheetRow* r = RowAt(row); r && r->IsUnsaved())
        t = _str(m_pCurrent->taken ? 61224 : 60790) + QLatin1Char('\n') + t;
    *text = t;
    return true;
}

// --- deleting one row --------------------------------------------------------------------------

int CUGSheet::DeleteRow(long row)
{
    if (!RowAt(row) || m_pCurrent->IsEmptyRow(row))
        return 1;
    if (SheetHook(QStringLiteral("DeleteRow"), row, this) < 0)
        return 0;
    if (!DeleteRows({row}))
        return 1;
    ClearDefaultFlags();
    return 0;
}

bool CUGSheet::DeleteRows(QVector<long> rows)
{
    // Sorted from the bottom up, because taking a row out moves the ones below it. With rows 2 and
    // 5, taking 5 first leaves 2 where it was; the other way round, 5 would by then be a different
    // row.
    std::sort(rows.begin(), rows.end(), std::greater<long>());
    QVector<CSheetRow*> doomed;
    for (long r : rows)
        if (CSheetRow* p = RowAt(r); p && !m_pCurrent->IsEmptyRow(r))
            doomed.append(p);
    if (doomed.isEmpty())
        return true;
    // The totals of the rows the file holds without the doomed ones (a changed row not written
    // yet counts as it is stored).
    const QSet<const CSheetRow*> gone(doomed.cbegin(), doomed.cend());
    double kanal = 0, form = 0;
    StoredTotals({}, gone, kanal, form);
    const bool totals = GetSumType() != 0;
    try {
        CDbConnection& db = Db();
        CLocksSet::BeforeWrite(db);
        // The database goes first and the rows in memory follow only after the commit. On a
        // refusal or an error the method returns before Take, so the sheet still shows the rows.
        CDbTransaction trans(db);
        // The rows stay while another workstation holds the sheet.
        if (m_pCurrent->taken || !HeldInWrite(db)) {
            trans.Rollback();
            WriteRefused();
            return false;
        }
        // A row that was never stored has nothing to delete in the table; it only disappears from
        // memory below.
        for (CSheetRow* p : doomed)
            if (p->rowId > 0 && !p->isNew)
                db.Execute(QStringLiteral("DELETE FROM Sheet_Data WHERE RowID = ?"), {p->rowId});
        if (totals)
            db.Execute(QStringLiteral("UPDATE Sheets SET qmKanal = ?, qmForm = ? WHERE SheetID = ?"),
                       {kanal, form, m_pCurrent->sheetId});
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    // The cursor stays on its row although the number changes: at row 7, with rows 2 and 5
    // deleted, it goes to 5. If its own row is deleted, the number stays and the row that moves up
    // takes its place.
    const long current = GetCurrentRow();
    long removedAbove = 0;
    for (long r : rows) {
        if (r < current)
            ++removedAbove;
        m_pCurrent->Take(r);
    }
    if (totals)
        TotalsStored(kanal, form);
    m_pCurrent->modified = true;
    SyncRowCount();
    SetCursorQuiet(GetCurrentCol(), std::max(0L, current - removedAbove));
    RedrawAll();
    return true;
}
