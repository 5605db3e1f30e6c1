// Row defaults, labels, frame sizes, linked parts, and parts added from the catalogue bar or by
// modules.
#include "jobs/UGSheet.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetTexts.h"
#include "platform/FormatSafe.h"
#include "platform/Settings.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"

namespace {

// Cuts a comma list into trimmed pieces, so callers can compare or convert them directly. Blank
// text gives an empty list whatever the tokenizer returns for it, so a part without symbols
// compares as 0 names against 0 values in CopyDefaultsToRow.
QStringList SplitList(const QString& text)
{
    CTokenizer tok(text);
    tok.SetSeparators(QStringLiteral(","));
    tok.m_bJoinLines = false;
    tok.Tokenize();
    QStringList out;
    for (int i = 0; i < tok.GetCount(); ++i)
        out << tok.GetToken(i).trimmed();
    if (text.trimmed().isEmpty())
        out.clear();
    return out;
}

// A run of decimal digits plus one, as a decimal text ("0099" gives "100").
QString IncrementDigits(const QString& run)
{
    QString digits = run;
    // The last digit is kept, so "000" shrinks to "0" and then counts up to "1".
    while (digits.size() > 1 && digits[0] == QLatin1Char('0'))
        digits.remove(0, 1);
    int i = int(digits.size()) - 1;
    // The carry runs from the right on the text itself, so a long run cannot overflow an integer:
    // "199" turns to "190", "100" and then "200".
    while (i >= 0) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    // The index falls below zero only if every digit was a 9: "99" has become "00" here and needs
    // the leading 1.
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    return digits;
}

} // namespace

// Counts up the last run of digits in the label. Text before the run is kept and text behind it is
// dropped, so "A09b" gives "A10". A label without digits comes back unchanged with ok set to
// false.
QString NextLabel(const QString& base, bool* ok)
{
    int end = int(base.size()) - 1;
    while (end >= 0 && !base[end].isDigit())
        --end;
    if (end < 0) {
        if (ok)
            *ok = false;
        return base;
    }
    int start = end;
    while (start > 0 && base[start - 1].isDigit())
        --start;
    const QString run = base.mid(start, end - start + 1);
    QString number = IncrementDigits(run);
    // Gives back the width lost with the leading zeros: "007" was counted to "8" and gets two
    // zeros for "008". At most 12 zeros are added.
    if (number.size() < run.size())
        number.prepend(QString(std::min<int>(int(run.size() - number.size()), 12), QLatin1Char('0')));
    if (ok)
        *ok = true;
    return base.left(start) + number;
}

// Fills a row in layers, later steps overwriting earlier ones: neutral values, catalogue frames
// and defaults, then thickness and sizes from the part above. A missing row or an unknown part
// returns false before any cell has changed. Lists that do not match end in a CScriptError
// instead.
bool CUGSheet::CopyDefaultsToRow(int partID, long row, bool calc)
{
    if (!RowAt(row))
        return false;
    // Negative ids, such as the -2 of AppendRemark, are stored without asking the catalogue; the
    // row is cleared and gets nothing but the id.
    if (partID < 0) {
        ClearRow(row, false, QString());
        Put(row, SC_TEILEID, QString::number(partID));
        return true;
    }
    CCatalog& cat = GetCatalog();
    QString fields, defaults, frames;
    if (!cat.GetPartInfo(partID, fields, defaults, frames))
        return false;
    CInternalUpdate internal(this);
    Put(row, SC_TEILEID, QString::number(partID));
    Put(row, SC_AMOUNT, QStringLiteral("1"));
    Put(row, SC_COMMENTS, QString());
    // A new part takes none of the previous part's tags.
    for (int i = 0; i < 4; ++i)
        PutField(row, SF_TAGA + i, QVariant());
    // Finds the nearest row above with a real part, passing over empty rows and negative ids. It
    // supplies the insulation, thickness and frame sizes below; -1 means there is none.
    long prev = -1;
    for (long r = row - 1; r >= 0; --r)
        if (GetTeileID(r) >= 1) {
            prev = r;
            break;
        }
    if (g_bAutoPos)
        AutoIncrLabel(row);
    Put(row, SC_ISOLIER, prev >= 0 ? Text(prev, SC_ISOLIER) : QStringLiteral("0"));
    for (int c = SC_V1; c <= SC_V3; ++c)
        Put(row, c, QStringLiteral("x"));
    // All measurements start as "x" without the default mark; only columns named by the part get a
    // value and the mark further down. The mark belongs to the column, not to the row, so it
    // describes the row filled last.
    for (int c = SC_M1; c <= SC_M14; ++c) {
        Put(row, c, QStringLiteral("x"));
        m_columns[c].defaultValue = false;
    }
    const QStringList frameTokens = SplitList(frames);
    // An "x" token leaves the "x" written above, a positive number is copied, and zero or text
    // that is no number empties the cell. "12,x,0" therefore gives "12", "x" and an empty cell.
    for (int i = 0; i < 3 && i < frameTokens.size(); ++i) {
        if (IsXCell(frameTokens[i]))
            continue;
        Put(row, SC_V1 + i, frameTokens[i].toInt() > 0 ? frameTokens[i] : QString());
    }
    const QStringList names = SplitList(fields);
    const QStringList values = SplitList(defaults);
    // Names and values pair up by position, so unequal counts cannot be assigned. Id, label and
    // frames are already in the row by now and stay there when the exception leaves.
    if (names.size() != values.size()) {
        // The row stays a pending row, so that checks and generation do not pass it.
        SetStatus(RS_PENDING, row, false);
        throw CScriptError(QStringLiteral("Wrong number symbols or values"), -1, -1);
    }
    for (int i = 0; i < names.size(); ++i) {
        // A symbol without a measurement column gives a negative index and is passed over.
        const int c = MeasurementColumn(partID, names[i]);
        if (c >= 0) {
            Put(row, c, values[i]);
            m_columns[c].defaultValue = true;
        }
    }
    // Thickness follows the part above. Only the first part of a sheet asks the catalogue, by
    // material, and stores the result with two decimals.
    if (prev >= 0) {
        Put(row, SC_THICKNESS, Text(prev, SC_THICKNESS));
    } else {
        double t = 0;
        cat.GetNextThickness(GetMaterial(), t);
        Put(row, SC_THICKNESS, QString::asprintf("%0.2f", t));
    }
    // Has to come after the defaults, because the sizes taken from the part above replace them.
    if (g_bAutoSize && prev >= 0)
        CopyFrameSize(partID, row, prev, nullptr);
    if (calc) {
        CCalculatingJob job(m_pDoc);
        QString list;
        CalcThicknessAndFrames(row, list, false);
        CalcAreaAndWeight(row, list, false);
        CalcCategory(row, list);
        FireHint(HINT_ROW_CHANGED, this);
    }
    // New contents make earlier results void, so the row goes back to pending and loses its failed
    // mark, even if it was just calculated.
    SetStatus(RS_PENDING, row, false);
    ClrStatus(RS_FAILED, row, false);
    GetCutouts(row);
    // The hook sees the completed row. Its result is not used here, unlike that of the hook in
    // AutoIncrLabel.
    SheetHook(QStringLiteral("CopyDefaultsToRow"), row, this);
    if (m_bUpdates)
        if (CCatalogView* bar = Bar()) {
            bar->SelectItem(111, partID);
            bar->ShowPart(partID, GetValueString(row), Text(row, SC_LABEL), Text(row, SC_COMMENTS));
        }
    return true;
}

// Gives the nearest row above that has both a part and a label, or -1. Remarks and unlabelled
// parts do not break the numbering.
long CUGSheet::LabelBaseBefore(long row) const
{
    for (long r = row - 1; r >= 0; --r)
        if (GetTeileID(r) > 0 && !Text(r, SC_LABEL).isEmpty())
            return r;
    return -1;
}

// True means the label needs no more work, false that none could be derived. CopyDefaultsToRow
// goes on in both cases.
bool CUGSheet::AutoIncrLabel(long row)
{
    if (row <= 0)
        return true;
    // A nonzero hook result ends the numbering here and leaves the label cell to the hook.
    if (SheetHook(QStringLiteral("AutoIncrLabel"), row, this) != 0)
        return true;
    CCatalog& cat = GetCatalog();
    // An import knows the row its next row continues: a sheet of rows without labels is not
    // searched again for every row it adds.
    const long baseRow = m_nImportLabelBase >= -1 ? m_nImportLabelBase : LabelBaseBefore(row);
    // An import base below -1 means that no import supplies one, and the rows are searched. A base
    // of -1 means there is no label to continue, whether it came from the import or from the
    // search.
    if (baseRow < 0)
        return false;
    QString base = Text(baseRow, SC_LABEL);
    const long linked = GetTeileID(baseRow);
    if (cat.IsLinkedPartID(linked)) {
        // A linked part continues the label of the part it was inserted for.
        for (long r = baseRow - 1; r >= 0; --r) {
            // Climbs over remarks and other linked parts to the nearest ordinary part, and looks
            // at that one only. If one of its frame cells holds the alias of the linked part, its
            // label is the base: after "7" and its linked "7.1" the next row becomes "8", not
            // "7.2". Without a match the linked part's own label is counted up.
            const long part = GetTeileID(r);
            if (part <= 0 || cat.IsLinkedPartID(part))
                continue;
            const QString alias = cat.GetAliasID(linked, false);
            for (int c = SC_V1; c <= SC_V3; ++c)
                if (Text(r, c).trimmed() == alias) {
                    base = Text(r, SC_LABEL);
                    break;
                }
            break;
        }
    }
    bool ok = false;
    const QString label = NextLabel(base, &ok);
    if (!ok)
        return false;
    Put(row, SC_LABEL, label);
    return true;
}

// Takes over the sizes that the catalogue derives from the previous row for the new part. The end
// is passed in and out: -1 goes in if the caller names none, and the catalogue's value is handed
// back even if no sizes were found.
bool CUGSheet::CopyFrameSize(int partID, long row, long prevRow, int* end)
{
    if (prevRow < 0 || GetTeileID(prevRow) <= 0)
        return false;
    CCatalog& cat = GetCatalog();
    int e = end ? *end : -1;
    const QString sizes = cat.GetFrameSizes(partID, int(GetTeileID(prevRow)), GetValueString(prevRow), &e, nullptr);
    if (end)
        *end = e;
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
    if (sizes.isEmpty())
        return false;
    const QStringList pairs = SplitList(sizes);
    // The list alternates symbol and value, so the index moves by two; a symbol left without a
    // value at the end is ignored. A copied size is no catalogue default, so the column loses its
    // mark.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const int c = MeasurementColumn(partID, pairs[i]);
        if (c >= 0) {
            Put(row, c, pairs[i + 1]);
            m_columns[c].defaultValue = false;
        }
    }
    if (!g_bAutoFrame && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Copy last frames"), 1) != 0) {
        // The rules work on the values loaded into the catalogue, so the row has to be loaded
        // first, with the sizes just copied.
        cat.SetPartValues(partID, GetValueString(row));
        double thickness = 0;
        QString connections;
        cat.CalcUserRules(partID, thickness, connections);
        const QStringList tokens = SplitList(connections);
        for (int i = 0; i < 3 && i < tokens.size(); ++i) {
            const int id = tokens[i].toInt();
            // Only ordinary frames are taken over: ids that stand for a linked part are left out,
            // and a cell with "x" stays as it is.
            if (id > 0 && cat.GetLinkedPartID(id) < 0 && !IsXCell(Text(row, SC_V1 + i)))
                Put(row, SC_V1 + i, tokens[i]);
        }
    }
    return true;
}

// Inserts a row for each frame of the source that stands for a linked part. The links are
// collected before anything is inserted, so a row without any, or a refused change, leaves the
// sheet as it was.
void CUGSheet::AutoInsertBoden(long row)
{
    if (!m_pCurrent || GetTeileID(row) <= 0 || IsReadOnly())
        return;
    CCatalog& cat = GetCatalog();
    QVector<QPair<int, long>> links;   // (end, linked part)
    for (int i = 0; i < 3; ++i) {
        const QString t = Text(row, SC_V1 + i);
        if (IsXCell(t) || t.trimmed().isEmpty())
            continue;
        const long linked = cat.GetLinkedPartID(t.toLong());
        if (linked > 0)
            links.append({i, linked});
    }
    if (links.isEmpty())
        return;
    if (RefuseWhileOrdered())
        return;
    // Linked parts go directly below their source; the cursor stays on the contents the user
    // moved to.
    const long userRow = GetCurrentRow();
    const int userCol = GetCurrentCol();
    const QString format = GetMachineString(QStringLiteral("Sheet"), QStringLiteral("Auto Label"), QStringLiteral("%s"));
    const QString sourceLabel = Text(row, SC_LABEL);
    const QString sourceAmount = Text(row, SC_AMOUNT);
    int number = 0;
    int k = 0;
    for (const auto& link : links) {
        // k counts the rows inserted so far, which keeps the parts in the order of their ends:
        // links at ends 0 and 2 of row 5 land in rows 6 and 7.
        const long at = row + 1 + k;
        if (!InsertRowsAt(at, 1))
            break;
        ++k;
        ++m_nOwnMove;
        SetCursorQuiet(SC_TEILEID, at);
        SetCell(SC_TEILEID, at, cat.GetAliasID(link.second, false));
        --m_nOwnMove;
        m_bAutoInsertPending = false;
        CInternalUpdate internal(this);
        // A copy is needed because CopyFrameSize writes the end back.
        int end = link.first;
        CopyFrameSize(int(link.second), at, row, &end);
        // Comes after CopyFrameSize, which may have filled these cells; the linked row ends with
        // "x" in all three.
        for (int c = SC_V1; c <= SC_V3; ++c)
            Put(at, c, QStringLiteral("x"));
        // Only labelled rows are counted. With "%s.%d" and the source label "7" the parts become
        // "7.1" and "7.2"; the default "%s" repeats the source label, as does a format that
        // FormatSafe rejects.
        if (!format.isEmpty() && !sourceLabel.isEmpty()) {
            ++number;
            QString label;
            if (!FormatSafe(format, QStringLiteral("sdi"), {sourceLabel, number}, label))
                label = sourceLabel;
            Put(at, SC_LABEL, Trunc(label, QStringLiteral("Label")));
        }
        if (sourceAmount.toInt() > 1) {
            Put(at, SC_AMOUNT, sourceAmount);
            CCalculatingJob job(m_pDoc);
            QString values;
            CalcAreaAndWeight(at, values, true);
        }
    }
    // A cursor below the source moves down with its contents: source 5, cursor 6 and two inserted
    // rows give 8. As k counts real inserts, this also holds after the loop has stopped early.
    SetCursorQuiet(userCol, userRow > row ? userRow + k : userRow);
    WriteAllRows();
    RedrawAll();
}

// The list number selects the action: 111 inserts a part at the cursor, 112 puts a frame into the
// selected frame cells, 186 sets the insulation of the selected rows. Other lists change nothing.
void CUGSheet::AddFromCatalog(int listID, int id)
{
    if (!m_pCurrent || IsRowsReadOnly())
        return;
    CCatalog& cat = GetCatalog();
    if (listID == 111) {
        if (RefuseWhileOrdered())
            return;
        const long row = GetCurrentRow();
        {
            // The block ends before MoveTo, so updates are on again when the cursor moves.
            CUpdatesOff off(this);
            if (!InsertRowsAt(row, 1))
                return;
            SetCell(SC_TEILEID, row, cat.GetAliasID(id, false));
        }
        MoveTo(ChooseColumnAfterPart(row), row);
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        EndCommand();
        return;
    }
    if (listID == 112) {
        // When rules choose the frames automatically, a frame picked by hand is refused with a
        // message.
        if (g_bAutoFrame && m_pCurrent->rules) {
            Ask(1048, 1049, MB_ICONERROR);
            return;
        }
        int lastCol = -1;
        long lastRow = -1;
        {
            CUpdatesOff off(this);
            QVector<std::pair<int, long>> cells = SelectedCells();
            if (cells.isEmpty())
                cells.append({GetCurrentCol(), GetCurrentRow()});
            for (const auto& cell : cells) {
                if (cell.first < SC_V1 || cell.first > SC_V3)
                    continue;
                const long part = GetTeileID(cell.second);
                if (part <= 0 || IsXCell(Text(cell.second, cell.first)))
                    continue;
                // Selected cells can lie in different rows, so the values are loaded again for
                // each cell before VerifyFrame checks the frame. An empty result means that the
                // frame fits.
                cat.SetPartValues(part, GetValueString(cell.second));
                double value = id;
                if (cat.VerifyFrame(part, cell.first - SC_V1, value).isEmpty()) {
                    SetCell(cell.first, cell.second, QString::number(id));
                    lastCol = cell.first;
                    lastRow = cell.second;
                }
            }
        }
        if (lastCol >= 0) {
            MoveTo(lastCol + 1, lastRow);
            SkipToNextColumn(GetCurrentCol(), GetCurrentRow(), true);
        }
        RedrawAll();
        EndCommand();
        return;
    }
    if (listID == 186) {
        {
            CUpdatesOff off(this);
            QVector<std::pair<int, long>> cells = SelectedCells();
            if (cells.isEmpty())
                cells.append({GetCurrentCol(), GetCurrentRow()});
            for (const auto& cell : cells)
                if (cell.first == SC_ISOLIER && GetTeileID(cell.second) > 0)
                    SetCell(SC_ISOLIER, cell.second, QString::number(id));
            // The sum depends on the insulation only for this sum type.
            if (GetSumType() == SUM_INSULATION)
                CalcSelection(false, true, false);
        }
        RedrawAll();
        EndCommand();
    }
}

// Adds a row with the id and the given cells through Put, without calling CopyDefaultsToRow.
// Without append the row goes in at the cursor, otherwise behind the last row.
bool CUGSheet::AddPart(long partID, const QString& assignments, bool append)
{
    if (!m_pCurrent || IsRowsReadOnly())
        return false;
    if (RefuseWhileOrdered())
        return false;
    CUpdatesOff off(this);
    if (append) {
        MoveQuietly(GetCurrentCol(), GetLastRow() + 1);
    }
    const long row = GetCurrentRow();
    if (!InsertRowsAt(row, 1))
        return false;
    CInternalUpdate internal(this);
    if (partID > 0)
        Put(row, SC_TEILEID, QString::number(partID));
    CTokenizer tok(assignments);
    tok.SetSeparators(QStringLiteral(","));
    tok.m_bJoinLines = false;
    tok.Tokenize();
    for (int i = 0; i < tok.GetCount(); ++i) {
        const QString item = tok.GetToken(i);
        // Splits at the first equals sign, so "a=b=c" stores "b=c" in column a. Items without a
        // sign or with an unknown column are skipped.
        const int eq = int(item.indexOf(QLatin1Char('=')));
        if (eq < 0)
            continue;
        const int col = FindColumn(item.left(eq));
        if (col >= 0)
            Put(row, col, item.mid(eq + 1).trimmed());
    }
    EndCommand();
    if (CGridViewLink* link = GetViewLink())
        link->TakeFocus();
    return true;
}

// Returns the new row, or -1 if the cursor could not move there or no record could be made. The
// record must exist before the id is put in, and the row is written at once.
long CUGSheet::AppendRemark()
{
    if (!m_pCurrent || IsRowsReadOnly())
        return -1;
    const long row = GetLastRow() + 1;
    const bool moved = MoveQuietly(SC_TEILEID, row);
    if (!moved || !EnsureRecord(row))
        return -1;
    Put(row, SC_TEILEID, QStringLiteral("-2"));
    WriteRow(row);
    return row;
}
