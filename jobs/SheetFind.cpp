// Find, replace, go to a sheet or a row, and set one value into the selected cells.
#include "jobs/UGSheet.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetTexts.h"
#include "platform/Codec1252.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace {

// The previous find, for the whole program run: a repeated find continues below the current row.
int g_nLastSearchCol = -1;
// Holds the text with its blanks already removed or trimmed, but before a name is turned into an
// id, because the next search compares itself at that stage.
QString g_sLastSearchText;

// Drops white space inside the text as well as around it, so a typed "1 250" is searched as
// "1250".
QString RemoveBlanks(const QString& text)
{
    QString t;
    for (QChar c : text)
        if (!c.isSpace())
            t += c;
    return t;
}

// A file that cannot be opened gives an empty list, not an error: the set value dialog then simply
// has no comments to offer.
QStringList ReadCommentsFile()
{
    QFile f(g_sWorkingDir + QStringLiteral("/comments.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseCommentsText(f.readAll());
}

} // namespace

QStringList ParseCommentsText(const QByteArray& bytes)
{
    // UTF-8 when it is valid UTF-8, else Windows-1252; LF or CR LF. Every carriage return before
    // the line feed goes (an editor that converted line ends twice leaves "\r\r\n").
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // The decoder knows of an error only once the bytes have gone through it, so this test must
    // follow the decoding. One bad sequence sends the whole file to Windows-1252, not just the
    // line it stands in.
    if (utf8.hasError())
        text = CCodec1252::Decode(bytes);
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines are dropped, but a line that is kept keeps its own leading and trailing
        // spaces.
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// Compares from the start of the cell, without regard to case, and is satisfied when the pattern
// runs out: "ab" finds "Abc", but "bc" does not.
bool CUGSheet::Match(const QString& cell, const QString& pattern)
{
    const QString c = cell.toLower();
    const QString p = pattern.toLower();
    // An empty cell is no hit for any pattern, not even "*".
    if (c.isEmpty())
        return false;
    for (int i = 0; i < p.size(); ++i) {
        // A star accepts whatever is left of the cell, nothing included, and ends the comparison
        // there.
        if (p[i] == QLatin1Char('*'))
            return true;
        // The cell is shorter than the pattern. A question mark in the first place past its end
        // still matches, so the cell "ab" satisfies "ab?" but not "abc".
        if (i >= c.size())
            return p[i] == QLatin1Char('?');
        if (p[i] != QLatin1Char('?') && p[i] != c[i])
            return false;
    }
    return true;
}

// Used for the number columns. A cell that IsXCell recognises, or one that is not a plain number,
// is never a hit, whatever the operator; so "<>5" does not find empty cells.
bool CUGSheet::NumberMatches(const QString& cell, const QString& text) const
{
    if (IsXCell(cell))
        return false;
    bool ok = false;
    const double v = cell.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    // The operator comes first, then a signed number: the operator ends at the first digit or
    // point, or at a sign right before one (">=-5", "-5"). An operator that is not one of the
    // comparisons ("=", "~", none) asks for equality.
    const auto startsNumber = [&text](int i) {
        // The length test comes first because the loop below also asks about the place after a
        // sign, which may lie past the end of the text.
        return i < text.size() && ((text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) || text[i] == QLatin1Char('.'));
    };
    int at = 0;
    while (at < text.size() && !startsNumber(at)
           && !((text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')) && startsNumber(at + 1)))
        ++at;
    const QString op = text.left(at);
    const QString rest = text.mid(at);
    // Without a digit or point the loop has run to the end and taken the whole text as the
    // operator, which leaves nothing to compare with.
    if (rest.isEmpty())
        return false;
    const double s = NumberValue(rest);
    const double d = v - s;
    // The strict comparisons need a gap of more than 0.01, so that rounding does not count as a
    // difference. A cell of 100.005 against 100 gives d = 0.005: ">" fails and "=" holds.
    if (op == QLatin1String(">"))
        return d > 0.01;
    if (op == QLatin1String(">="))
        return d >= 0;
    if (op == QLatin1String("<"))
        return d < -0.01;
    if (op == QLatin1String("<="))
        return d <= 0;
    if (op == QLatin1String("<>") || op == QLatin1String("!="))
        return std::abs(d) > 0.01;
    return std::abs(d) < 0.01;
}

// Searches downwards from a start row and puts the cursor on the first hit. The column under the
// cursor decides how cells are compared: as ids, as text with wildcards, or as numbers with an
// operator. The search does not wrap round to the top.
void CUGSheet::OnEditFind()
{
    if (!OnUpdateEditFind().enabled)
        return;
    CSheetDialogs* dialogs = GetSheetDialogs();
    const QString typed = dialogs->SearchText();
    if (typed.trimmed().isEmpty()) {
        Ask(1367, 1368, MB_ICONWARNING);
        return;
    }
    // The history: newest first, at most four, case-blind unique, kept in the profile.
    QStringList items;
    const int count = GetProfileInt(QStringLiteral("Search"), QStringLiteral("Count"), 0);
    for (int i = 1; i <= count; ++i) {
        const QString item = GetProfileString(QStringLiteral("Search"), QStringLiteral("String%1").arg(i));
        if (!item.isEmpty())
            items << item;
    }
    // A text that is already in the history keeps its place and spelling; a new one goes to the
    // front, and with four entries present the last one falls out.
    bool known = false;
    for (const QString& item : items)
        known = known || item.compare(typed.trimmed(), Qt::CaseInsensitive) == 0;
    if (!known) {
        items.prepend(typed.trimmed());
        while (items.size() > 4)
            items.removeLast();
    }
    // Count must be written with the entries, since the next read goes from String1 up to Count
    // and no further.
    WriteProfileInt(QStringLiteral("Search"), QStringLiteral("Count"), int(items.size()));
    for (int i = 0; i < items.size(); ++i)
        WriteProfileString(QStringLiteral("Search"), QStringLiteral("String%1").arg(i + 1), items[i]);
    dialogs->SetSearchHistory(items);

    const long current = GetCurrentRow();
    // A row with part id -2 takes part in a search of the comments and no other, so a search begun
    // on such a row goes to that column wherever the cursor stands. The loop below skips these
    // rows for the other columns.
    const int col = GetTeileID(current) == -2 ? SC_COMMENTS : GetCurrentCol();
    const bool textColumn = col == SC_LABEL || col == SC_COMMENTS || (col == SC_UNITS && GetSumType() != 2);
    // Blanks go in numbers and ids only; a text is trimmed.
    QString text = textColumn ? typed.trimmed() : RemoveBlanks(typed);
    long first = 0, last = 0;
    const long selected = CountSelectedRows(first, last, false);
    // With two or more rows selected the search starts at the first of them, even when it repeats
    // the previous one. Otherwise it starts at the cursor's row, which can itself be the hit.
    long start = selected > 0 ? first : current;
    // The same text in the same column again: starting at the cursor's row would find the previous
    // hit once more.
    if (selected < 2 && col == g_nLastSearchCol && text == g_sLastSearchText)
        start = current + 1;
    ClearSelections();
    RedrawAll();
    // Remembered before the text is replaced by an id below. Stored later, the id would not equal
    // what the user types next time, and a repeat would not be recognised.
    g_nLastSearchCol = col;
    g_sLastSearchText = text;
    // These columns hold ids while the user types a name, so the name is looked up once here and
    // the loop compares id texts.
    if (col == SC_TEILEID)
        text = QString::number(GetCatalog().GetTeileID(text.toUpper()));
    else if (col == SC_ISOLIER)
        text = QString::number(GetID(QStringLiteral("isolierarten"), text));
    CWaitCursor wait;
    const long lastRow = GetLastRow();
    // A repeat from the last row starts at lastRow + 1; the loop then does not run and the message
    // below appears.
    for (long r = std::max(0L, start); r <= lastRow; ++r) {
        const long part = GetTeileID(r);
        if (part == -2 && col != SC_COMMENTS)
            continue;
        const QString cell = Text(r, col);
        bool hit;
        if (col == SC_TEILEID || col == SC_ISOLIER)
            hit = !cell.isEmpty() && cell.trimmed() == text;   // ids compare exactly
        else if (textColumn)
            hit = Match(cell, text);
        else
            hit = NumberMatches(cell, text);
        if (!hit)
            continue;
        // A hit in the comments of a row with a part id below 1 puts the cursor in the label
        // column instead.
        MoveQuietly(col == SC_COMMENTS ? (part < 1 ? SC_LABEL : SC_COMMENTS) : col, r);
        return;
    }
    Ask(_str(1102) + QStringLiteral("\n\n") + _str(1104) + QStringLiteral("\n\n") + _str(1105), 1103, MB_ICONINFORMATION);
    // The cursor ends on the last row, so repeating the search from there reports no hit again
    // instead of starting over.
    MoveQuietly(col, lastRow);
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateEditFind() const
{
    CCmdState s;
    s.enabled = m_pCurrent && m_pCurrent->opened && GetCurrentCol() != SC_STATUS && !IsBusy();
    return s;
}

CCmdState CUGSheet::OnUpdateSearchReplace() const
{
    CCmdState s;
    const int col = GetCurrentCol();
    s.enabled = !IsRowsReadOnly() && col >= SC_LABEL && col <= SC_COMMENTS;
    return s;
}

void CUGSheet::OnSearchReplace()
{
    if (!m_pCurrent || !OnUpdateSearchReplace().enabled)
        return;
    GetSheetDialogs()->OpenFindReplace(this, m_sFindText, m_sReplaceText);
}

// Action 0 finds the next hit, 1 replaces in the cursor's row and moves down, 3 closes the dialog,
// and any other value replaces from the cursor's row to the end. The work stays within the
// cursor's column.
void CUGSheet::OnDoReplace(const QString& findText, const QString& replaceText, bool matchCase, bool wholeWord, int action)
{
    if (action == 3) {
        if (GetSheetDialogs()->IsFindReplaceOpen(this))
            GetSheetDialogs()->CloseFindReplace(this);
        return;
    }
    if (!m_pCurrent)
        return;
    // Kept even when the search text is empty, because OnSearchReplace hands both texts to the
    // dialog when it is opened again.
    m_sFindText = findText;
    m_sReplaceText = replaceText;
    if (findText.isEmpty())
        return;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int col = GetCurrentCol();
    const long last = GetLastRow();
    auto matches = [&](const QString& cell) {
        return wholeWord ? cell.compare(findText, cs) == 0 : cell.contains(findText, cs);
    };
    // Tests the cell itself, so callers may pass any row: one without a hit returns before SetCell
    // and is not written.
    auto replaceIn = [&](long row) {
        const QString cell = Text(row, col);
        QString result;
        if (wholeWord) {
            if (cell.compare(findText, cs) != 0)
                return;
            result = replaceText;
        } else {
            // Replaces the first occurrence in the cell and leaves later ones: "x" by "y" turns
            // "axbx" into "aybx".
            const int at = int(cell.indexOf(findText, 0, cs));
            if (at < 0)
                return;
            result = cell.left(at) + replaceText + cell.mid(at + findText.size());
        }
        SetCell(col, row, result);
        RedrawCell(col, row);
    };
    if (action == 0) {
        // Starts below the cursor, so that pressing find again moves on from the hit just shown.
        for (long r = GetCurrentRow() + 1; r <= last; ++r)
            if (matches(Text(r, col))) {
                MoveTo(col, r);
                return;
            }
        // Without a hit the cursor goes to the row after the last one, where a further find has
        // nothing left to search.
        MoveTo(col, last + 1);
        return;
    }
    // Stands after the find branch on purpose: finding works in read-only sheets and in other
    // columns, replacing does not.
    if (IsRowsReadOnly() || col < SC_LABEL || col > SC_COMMENTS)
        return;
    if (action == 1) {
        const long row = GetCurrentRow();
        // The cursor may stand below the last row, for instance after a find without a hit; there
        // is nothing to replace there.
        if (row <= last)
            replaceIn(row);
        MoveTo(col, row + 1);
        return;
    }
    // Replace all: a run from the cursor's row down under the progress window with Cancel, its
    // rows stored together at the end (Cancel: the rows and the cursor as they were); stored,
    // the cursor goes to the last row.
    const long from = GetCurrentRow();
    bool stored = false;
    {
        // Rows from the cursor to the end, both included: from 3 to 9 gives 7 steps. A cursor
        // below the last row gives 0 instead of a negative number that would turn huge as a DWORD.
        CSheetBulkRun run(this, 1047, 61026, DWORD(std::max(0L, last - from + 1)));
        {
            // The inner block ends the CUpdatesOff before Finish is called, and the outer one ends
            // the run before the cursor moves and the sheet is redrawn.
            CUpdatesOff off(this);
            for (long r = from; r <= last; ++r) {
                if (!run.Step(DWORD(r - from)))
                    break;
                replaceIn(r);
            }
        }
        stored = run.Finish();
    }
    if (stored)
        MoveQuietly(col, last);
    RedrawAll();
}

// --- go to -------------------------------------------------------------------------------------

void CUGSheet::OnEditGoto()
{
    if (!OnUpdateEditGoto().enabled)
        return;
    QString list;
    try {
        const CDbRows sheets = Db().Select(QStringLiteral("SELECT Sheet_Title, SheetID FROM Sheets WHERE JobID = ? ORDER BY SheetID"),
                                           {int(m_pDoc->GetJobID())});
        // The dialog's list has two lines for each sheet, its title and then its id, as in
        // "Hall\n12\n".
        for (const QVariantList& s : sheets.rows)
            list += QStringLiteral("%1\n%2\n").arg(s.value(0).toString()).arg(s.value(1).toLongLong());
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return;
    }
    long id = -1;
    if (GetSheetDialogs()->GotoSheet(list, id) && id >= 0)
        SetCurrentSheet(int(id));
}

CCmdState CUGSheet::OnUpdateEditGoto() const
{
    CCmdState s;
    s.enabled = m_sources.size() > 1 && !IsBusy();
    return s;
}

// True means that the sheet is now current, not just that it was found: the result is read back
// after SetCurrentSheet.
bool CUGSheet::GotoSheetID(int sheetID)
{
    if (!m_pDoc || !SourceOfSheet(sheetID))
        return false;
    SetCurrentSheet(sheetID);
    return m_pCurrent && m_pCurrent->sheetId == sheetID;
}

bool CUGSheet::GotoSheet(const QString& title)
{
    if (!m_pDoc)
        return false;
    try {
        // Sheets of one job may share a title; the one with the lowest SheetID is taken.
        const QVariant id = Db().SelectValue(
            QStringLiteral("SELECT SheetID FROM Sheets WHERE JobID = ? AND Sheet_Title = ? ORDER BY SheetID LIMIT 1"),
            {int(m_pDoc->GetJobID()), title});
        if (id.isNull() || !SourceOfSheet(id.toInt()))
            return false;
        SetCurrentSheet(id.toInt());
        return m_pCurrent && m_pCurrent->sheetId == id.toInt();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
}

void CUGSheet::RefreshTabs()
{
    try {
        // A database error ends the loop, and tabs handled before it keep their new titles.
        for (const auto& src : m_sources) {
            const QVariant title = Db().SelectValue(QStringLiteral("SELECT Sheet_Title FROM Sheets WHERE SheetID = ?"), {src->sheetId});
            if (title.isValid())
                SetTabTitle(src->tabId, title.toString());
        }
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

void CUGSheet::OnEditGotoRow()
{
    if (!OnUpdateEditGotoRow().enabled)
        return;
    long row = 0;
    if (GetSheetDialogs()->GotoRow(GetNumberRows(), row))
        GotoCell(GetCurrentCol(), row);
    // The grid gets the focus back whether or not the user chose a row.
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
}

CCmdState CUGSheet::OnUpdateEditGotoRow() const
{
    CCmdState s;
    s.enabled = GetNumberRows() > 0 && !IsBusy();
    return s;
}

// --- set value ---------------------------------------------------------------------------------

void CUGSheet::OnEditSetValue()
{
    if (!OnUpdateEditSetValue().enabled)
        return;
    QVector<std::pair<int, long>> cells = SelectedCells();
    // Without a selection the command works on the cell under the cursor.
    if (cells.isEmpty())
        cells.append({GetCurrentCol(), GetCurrentRow()});
    CCatalog& cat = GetCatalog();
    const bool ruleFrames = g_bAutoFrame && m_pCurrent->rules;
    // 1 thickness, 2 insulation, 3 connections, 4 comments, 5 other values, 0 not settable.
    auto kindOf = [&](int col, long row) {
        // With automatic frames and rules in force, the connection columns are not open to setting
        // by hand.
        if (col >= SC_V1 && col <= SC_V3)
            return ruleFrames ? 0 : 3;
        if (col == SC_COMMENTS)
            return 4;
        // This depends on the row's part, so cells of the thickness column alone can give both 0
        // and 1, and the loop below then refuses them as mixed.
        if (col == SC_THICKNESS)
            return m_pCurrent->rules && cat.CanCalcThickness(int(GetTeileID(row))) ? 0 : 1;
        if (col == SC_ISOLIER)
            return 2;
        if (col == SC_LABEL || col == SC_AMOUNT || (col >= SC_M1 && col <= SC_M14))
            return 5;
        return 0;
    };
    // -1 stands for no cell seen yet. The cells must agree on one kind, because one dialog with
    // one list of choices supplies the value for them all.
    int kind = -1;
    for (const auto& c : cells) {
        const int k = kindOf(c.first, c.second);
        if (kind >= 0 && k != kind) {
            Ask(1106, 1107, MB_ICONERROR);
            return;
        }
        kind = k;
    }
    if (kind <= 0) {
        Ask(1108, 1107, MB_ICONERROR);
        return;
    }
    QString choices;
    switch (kind) {
    case 3: cat.GetChoices(QStringLiteral("verbindungen+"), choices); break;
    case 4: {
        const QStringList lines = ReadCommentsFile();
        for (int i = 0; i < lines.size(); ++i)
            choices += QStringLiteral("%1\t%2\n").arg(i + 1).arg(lines[i]);
        break;
    }
    case 1: cat.GetChoices(QStringLiteral("blechdicken:%1").arg(GetMaterial()), choices); break;
    case 2: cat.GetChoices(QStringLiteral("isolierarten"), choices); break;
    default: break;
    }
    QString text, id;
    if (!GetSheetDialogs()->SetValue(kind, choices, text, id))
        return;
    QString value;
    if (kind == 2 || kind == 3) {
        // A negative id means that nothing was chosen; the value stays empty and the command ends
        // below without touching a cell.
        value = id.toInt() >= 0 ? id : QString();
    } else if (kind == 1 || kind == 4) {
        value = text;
    } else {
        // The typed text is evaluated as an expression and its integer result is stored, in label
        // cells too. An error is reported before any cell has changed.
        int result = 0;
        try {
            m_eval.EvaluateInt(text, result);
            value = QString::number(result);
        } catch (const CScriptError& e) {
            ReportScriptError(e);
            return;
        }
    }
    if (value.isEmpty())
        return;
    // One run over the cells and then the changed rows: the progress window with Cancel, the
    // rows stored together at the end, or as they were when cancelled (the cursor too).
    const DWORD total = DWORD(cells.size());
    QVector<long> changed;   // ascending, each row once
    // The progress has two halves, one for setting the cells and one for working the rows: 10
    // cells give steps 0 to 9 and then 10 to 19.
    CSheetBulkRun run(this, 1107, 1060, 2 * total);
    {
        CUpdatesOff off(this);
        DWORD step = 0;
        for (const auto& c : cells) {
            if (!run.Step(step++))
                break;
            if (IsXCell(Text(c.second, c.first)) || c.second > GetLastRow())
                continue;
            if (c.first == SC_THICKNESS)
                SelectFromList(c.first, c.second, value);
            else
                SetCell(c.first, c.second, value);
            changed.append(c.second);
        }
        // Several cells of one row enter it several times, and std::unique removes only neighbours
        // that are equal, hence the sort first: 7, 3, 7 becomes 3, 7.
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        // Every changed row is checked and calculated as a row the user leaves, where it stands:
        // the cursor stays.
        for (int i = 0; i < changed.size() && !run.Stopped(); ++i) {
            // Spreads the rows over the second half, however few they are: with 10 cells in 4 rows
            // the last row reports 10 + 3 * 10 / 4 = 17. The product is taken in 64 bits so that a
            // large selection cannot overflow it.
            if (!run.Step(total + DWORD(qint64(i) * total / changed.size())))
                break;
            // Rows are worked after the last cell is set, so each is calculated once, with its new
            // values complete.
            WorkRowQuietly(changed[i]);
        }
    }
    // The run's write is the command's: one write, and one word of what it did not store.
    run.Finish();
    RedrawAll();
    SyncCatalog();
}

CCmdState CUGSheet::OnUpdateEditSetValue() const
{
    CCmdState s;
    s.enabled = GetNumberRows() > 1 && !IsRowsReadOnly() && GetCurrentRow() <= GetLastRow();
    return s;
}
