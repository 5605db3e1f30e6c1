// Catalogue table grids without a window: reading, writing rows when they are left, deleting.
#include "catedit/TableGridCore.h"

#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "exchange/FileValues.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"

#include <QColor>
#include <QLocale>
#include <cmath>
#include <limits>

namespace {

// One chooser for the whole program, held in a function-local static: it is built at the first
// call, so setting it before any grid exists works, and a new one set through SetColorChooser
// applies to every grid at once.
CTableGridCore::ColorChooser& Chooser()
{
    static CTableGridCore::ColorChooser chooser;
    return chooser;
}

// A key or id as it is typed: a whole number by the typed-number rule ("5,0" is 5).
bool IsInteger(const QString& text, long* value = nullptr)
{
    qint64 v = 0;
    // When the text is no whole number, *value keeps what it had, so callers set it beforehand.
    if (!ParseTypedWhole(text, &v))
        return false;
    if (value)
        *value = long(v);
    return true;
}

// The number kinds of a column as typed values read them (a yes/no column takes -1, 0 or 1).
bool IsWholeColumn(EDbFieldKind kind)
{
    return kind == EDbFieldKind::Byte || kind == EDbFieldKind::Short || kind == EDbFieldKind::Long
           || kind == EDbFieldKind::Boolean;
}

// Currency counts as real here, so TypedValue gives it the limit of 308 digits that a DOUBLE has.
bool IsRealColumn(EDbFieldKind kind)
{
    return kind == EDbFieldKind::Single || kind == EDbFieldKind::Double || kind == EDbFieldKind::Currency;
}

// A typed number in the form its column keeps it in the grid (digits and a point: "5,0" in a
// whole-number column is 5, "2,5" in a real one 2.5), so that it compares with the stored text and
// reads back as the number it is. Any other text stays as it is.
QString KeptNumberText(const QString& text, EDbFieldKind kind)
{
    qint64 n = 0;
    double v = 0;
    QString plain;
    // There is no range check at this point: "300" in a Byte column stays "300" and is left for
    // TypedValue to refuse. A text neither parser takes falls through unchanged, so the user still
    // sees what was typed.
    if (IsWholeColumn(kind) && ParseTypedWhole(text, &n))
        return QString::number(n);
    if (IsRealColumn(kind) && ParseTypedNumber(text, &v, &plain))
        return plain;
    return text;
}

// The value a typed cell text stores in its column. Numbers follow the typed-number rule ("." or
// "," as the decimal separator) within the column's range, and within 16 bits where the catalogue
// reads the column so; yes/no columns take -1, 0 or 1; texts longer than the declared length are
// cut (*cut), as the file roads cut them; dates as the files write them. An empty text, and in a
// number column a text of blanks, stores nothing (NULL). False with the reason in *why: a whole
// number's range (60880); for a real column, whose range no one types, the digits it takes before
// the separator (61028).
bool TypedValue(const QString& text, const CDbFieldInfo& type, bool isShort, QVariant* value, QString* why, bool* cut)
{
    *cut = false;
    *value = QVariant();
    if (text.isEmpty())
        return true;
    const EDbFieldKind kind = type.kind;
    const bool whole = IsWholeColumn(kind);
    // Texts, dates and columns of unknown type leave here with the text untrimmed, so blanks typed
    // in a text column reach the conversion as typed. Trimming below concerns numbers alone.
    if (!whole && !IsRealColumn(kind))
        return FileTextToValue(text, type, ETextFit::Cut, *value, why, cut);
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return true;
    // A real column the catalogue reads as 16 bits comes in here too: it has the range of a whole
    // number but may keep decimals, so 2.5 passes and 40000 is refused.
    if (whole || isShort) {
        qint64 lo = kind == EDbFieldKind::Boolean ? -1 : kind == EDbFieldKind::Byte ? 0 : kind == EDbFieldKind::Short ? -32768
                  : std::numeric_limits<qint32>::min();
        qint64 hi = kind == EDbFieldKind::Boolean ? 1 : kind == EDbFieldKind::Byte ? 255 : kind == EDbFieldKind::Short ? 32767
                  : std::numeric_limits<qint32>::max();
        // The limits are only ever narrowed. A Long column ends at -32768 to 32767, while a Byte
        // column keeps 0 to 255.
        if (isShort) {
            lo = std::max<qint64>(lo, -32768);
            hi = std::min<qint64>(hi, 32767);
        }
        if (whole) {
            qint64 n = 0;
            // A text that is no whole number and one outside the range get the same message, which
            // names the range. "300" in a Byte column fails against hi = 255.
            if (!ParseTypedWhole(typed, &n) || n < lo || n > hi) {
                *why = FormatStr(60880, typed, lo, hi);
                return false;
            }
            *value = n;
            return true;
        }
        double v = 0;
        if (!ParseTypedNumber(typed, &v) || v < double(lo) || v > double(hi)) {
            *why = FormatStr(60881, typed, lo, hi);
            return false;
        }
        *value = v;
        return true;
    }
    // Below 10^38 (a REAL's range) or 10^308 (a DOUBLE's): at most that many digits.
    const bool single = kind == EDbFieldKind::Single;
    // The digit count in the message and the bound in the test belong together: 10^38 is the first
    // number with 39 digits, so it is refused where 38 digits are named. Change both or neither.
    const int digits = single ? 38 : 308;
    double v = 0;
    if (!ParseTypedNumber(typed, &v) || std::fabs(v) >= (single ? 1e38 : 1e308)) {
        *why = FormatStr(61028, typed, digits);
        return false;
    }
    *value = v;
    return true;
}

// The text of the choice with that id; the id itself when the list lacks it.
QString ChoiceText(const QString& choices, const QString& id)
{
    // The choices are lines of id, tab and shown text. With "3", tab, "A" on one line and "4",
    // tab, "B" on the next, the id "4" gives "B". A line without a tab is passed over, and ids are
    // compared exactly, including case.
    for (const QString& line : choices.split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        if (tab >= 0 && line.left(tab) == id)
            return line.mid(tab + 1);
    }
    return id;
}

} // namespace

// One sheet entry exists from the start, so sheet 0 can be indexed before SetSheets is called.
CTableGridCore::CTableGridCore() : m_data(1) {}

CTableGridCore::~CTableGridCore() = default;

void CTableGridCore::SetColorChooser(ColorChooser chooser) { Chooser() = std::move(chooser); }
CTableGridCore::ColorChooser CTableGridCore::GetColorChooser() { return Chooser(); }

void CTableGridCore::SetSheets(int count)
{
    SetNumberSheets(count);
    // The data keep at least one entry even for a count of 0, the same rule as in the constructor.
    // A smaller count drops the rows and descriptions of the sheets beyond it.
    m_data.resize(std::max(1, count));
}

// Asked anew at each use and not kept, so a catalogue closed in between is noticed. Callers must
// expect null and then do nothing.
CDbConnection* CTableGridCore::Database() const
{
    return GetCatalog().IsOpen() ? GetCatalog().GetDatabase() : nullptr;
}

// --- loading -----------------------------------------------------------------------------------

void CTableGridCore::Open()
{
    // Letting go of all sheets first also cancels an edit still open on the current one, before
    // any sheet is switched for loading.
    Close();
    for (int s = 0; s < m_data.size(); ++s)
        LoadSheet(s);
    if (GetNumberSheets() > 0)
        SetGridSheet(0);
}

// The rows go but the sheet descriptions stay, which is what lets Open read the sheets again.
void CTableGridCore::Close()
{
    for (int s = 0; s < m_data.size(); ++s)
        UnloadSheet(s);
}

bool CTableGridCore::IsLoaded() const
{
    for (const SSheetData& d : m_data)
        if (d.loaded)
            return true;
    return false;
}

bool CTableGridCore::IsSheetLoaded(int sheet) const
{
    return sheet >= 0 && sheet < m_data.size() && m_data[sheet].loaded;
}

// Builds the page query. Fetch reads the result by position: column 0 is the rowid, then the
// fields in the order of the description. The last two parameters are the page size and the
// offset, after those of the WHERE text, so the values must be bound in that order.
QString CTableGridCore::SelectText(const CTableSheet& d) const
{
    // A query of its own gets the page limits appended, so it must not end in a LIMIT or a
    // semicolon, and its first column is taken as the rowid.
    if (!d.sql.isEmpty())
        return d.sql + QStringLiteral(" LIMIT ? OFFSET ?");
    QString sql = QStringLiteral("SELECT rowid");
    for (const CTableColumn& c : d.cols)
        sql += QStringLiteral(", ") + QuoteIdentifier(c.field);
    sql += QStringLiteral(" FROM ") + QuoteIdentifier(d.table);
    if (!d.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + d.where;
    if (!d.order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + d.order;
    return sql + QStringLiteral(" LIMIT ? OFFSET ?");
}

// Reads one sheet from the start: the old rows go, the columns are matched with the table, then
// their types are read and the first page is fetched. Each early return leaves the sheet empty and
// not loaded.
void CTableGridCore::LoadSheet(int sheet)
{
    if (sheet < 0 || sheet >= m_data.size())
        return;
    UnloadSheet(sheet);
    SSheetData& d = m_data[sheet];
    CDbConnection* db = Database();
    if (!db || (d.desc.table.isEmpty() && d.desc.sql.isEmpty()))
        return;
    // Columns the file's table lacks are left out, so an older catalogue still shows the rest.
    if (d.desc.sql.isEmpty()) {
        if (!db->TableExists(d.desc.table))
            return;
        QVector<CTableColumn> cols;
        for (CTableColumn c : d.desc.cols) {
            QString real;
            // The field takes the spelling the table itself uses, since the name goes into the
            // SELECT, UPDATE and INSERT texts. A column without a field name is left out as well.
            if (!c.field.isEmpty() && db->CheckColumn(d.desc.table, c.field, &real)) {
                c.field = real;
                cols.append(c);
            }
        }
        // The description itself is shortened, because row texts, types, short flags and fitted
        // widths are all indexed by column and must agree with it.
        d.desc.cols = cols;
    }
    // Must follow the matching of the columns, as the types are stored by their final index.
    ReadColumnTypes(sheet);
    d.loaded = true;
    d.all = false;
    // -1 stands for a width not measured yet; OnGetColWidth passes it on for a column without a
    // fixed width.
    d.fitted = QVector<int>(d.desc.cols.size(), -1);
    // The row count, column count and cursor belong to the grid's current sheet, so the sheet
    // being loaded is made current for a moment and the one shown before is put back at the end.
    const int keep = GetGridSheet();
    SetGridSheet(sheet);
    SetNumberCols(d.desc.cols.size());
    // False here means the very first page failed. The sheet is marked as read to the end and not
    // loaded, so that scrolling does not run the failing query again.
    if (!Fetch(sheet)) {
        // The query cannot be run: the sheet stays without data.
        d.rows.clear();
        d.all = true;
        d.loaded = false;
        SetNumberRows(0);
        SetNumberCols(0);
    }
    SetCursorQuiet(0, 0);
    SetGridSheet(keep);
    RedrawAll();
    if (m_onLayout)
        m_onLayout();
}

// Fills the column types and the 16-bit flags that TypedValue checks against. A column not found
// among the table's fields keeps a default entry, so both lists are as long as the column list.
void CTableGridCore::ReadColumnTypes(int sheet)
{
    SSheetData& d = m_data[sheet];
    d.types = QVector<CDbFieldInfo>(d.desc.cols.size());
    d.shorts = QVector<bool>(d.desc.cols.size(), false);
    CDbConnection* db = Database();
    // A sheet with a query of its own needs no types, since StoreCellText and WriteRow leave it
    // alone.
    if (!db || !d.desc.sql.isEmpty())
        return;
    QVector<CDbFieldInfo> fields;
    try {
        fields = db->GetColumns(d.desc.table);
    } catch (const CDbException&) {
        return;   // an unknown type takes the text as it is; the write says what the database answers
    }
    // The 16-bit rule comes from how the catalogue reads its columns, so it holds only when this
    // connection is the catalogue's own.
    const bool catalogue = GetCatalog().IsOpen() && db == GetCatalog().GetDatabase();
    for (int c = 0; c < d.desc.cols.size(); ++c) {
        for (const CDbFieldInfo& f : fields)
            if (f.name.compare(d.desc.cols[c].field, Qt::CaseInsensitive) == 0)
                d.types[c] = f;
        d.shorts[c] = catalogue && IsCatalogShortColumn(d.desc.table, d.desc.cols[c].field);
    }
}

void CTableGridCore::UnloadSheet(int sheet)
{
    if (sheet < 0 || sheet >= m_data.size())
        return;
    // An edit still open on the rows that go (its text refused when it was to be written) goes
    // with them.
    if (IsEditing() && sheet == GetGridSheet())
        CancelEdit();
    // The rows are cleared before the sheet is switched and its counts are set to 0, so a redraw
    // in between finds no row and GetCellText answers with an empty text.
    SSheetData& d = m_data[sheet];
    d.rows.clear();
    d.loaded = false;
    d.all = false;
    const int keep = GetGridSheet();
    SetGridSheet(sheet);
    SetNumberRows(0);
    SetNumberCols(0);
    SetGridSheet(keep);
}

// Reads the next page and appends it to the rows. True also when there is nothing left to read;
// false only when the query failed, and then the rows already held stay as they were.
bool CTableGridCore::Fetch(int sheet)
{
    SSheetData& d = m_data[sheet];
    CDbConnection* db = Database();
    if (!db || d.all)
        return true;
    try {
        // The rows held are the offset. That works because StoreCellText adds a typed new record
        // only after the last page was read, so unwritten rows never shift it.
        const long offset = d.rows.size();
        QVariantList values = d.desc.whereValues;
        // One row more than a page is asked for, to learn whether more follow. With a page of 50,
        // 51 rows back means 50 are kept and reading goes on later; 50 or fewer means the end was
        // reached.
        values << (m_nFetch + 1) << qlonglong(offset);
        const CDbRows rows = db->Select(SelectText(d.desc), values);
        const int n = std::min(rows.Count(), m_nFetch);
        for (int r = 0; r < n; ++r) {
            SRow row;
            row.rowid = rows.Value(r, 0).toLongLong();
            for (int c = 1; c < rows.columns.size(); ++c) {
                row.loaded << ToText(rows.Value(r, c));
                row.stored << rows.Value(r, c);
            }
            // A query may yield fewer columns than the description has. Filling up keeps each
            // column index valid in all the lists of the row.
            while (row.loaded.size() < d.desc.cols.size()) {
                row.loaded << QString();
                row.stored << QVariant();
            }
            // Each row has three versions: stored holds the raw database values for the guarded
            // update, loaded their texts, and texts what the cells show now. Edits change texts
            // only, and the difference from loaded is what gets written.
            row.texts = row.loaded;
            d.rows.append(row);
        }
        d.all = rows.Count() <= m_nFetch;
    } catch (const CDbException&) {
        return false;
    }
    SyncRowCount(sheet);
    return true;
}

// Sets the grid's row count from the rows held. The empty row for typing comes only once the whole
// table is read, so its index equals the number of records, which StoreCellText relies on. Seven
// records give eight grid rows, or seven when the sheet takes no new ones.
void CTableGridCore::SyncRowCount(int sheet)
{
    const SSheetData& d = m_data[sheet];
    const bool empty = d.all && d.desc.newRow && !d.desc.readOnly;
    const int keep = GetGridSheet();
    if (keep != sheet)
        SetNumberSheets(std::max(GetNumberSheets(), sheet + 1));
    // Switch quietly: SetGridSheet redraws, which is harmless.
    if (keep != sheet)
        SetGridSheet(sheet);
    SetNumberRows(long(d.rows.size()) + (empty ? 1 : 0));
    if (keep != sheet)
        SetGridSheet(keep);
}

// Reads a further page when the end of the rows is reached; OnRowChange calls it too, so moving
// the cursor down by keyboard reads on as well.
void CTableGridCore::OnHitBottom()
{
    const int sheet = GetGridSheet();
    if (!m_data[sheet].loaded || m_data[sheet].all)
        return;
    Fetch(sheet);
    RedrawAll();
}

bool CTableGridCore::AllFetched() const { return Data().all; }

long CTableGridCore::RecordCountOf(int sheet) const
{
    return sheet >= 0 && sheet < m_data.size() ? long(m_data[sheet].rows.size()) : 0;
}

// The text as it stands in the grid, including changes not written yet. A list column gives its
// id, not the text shown for it.
QString CTableGridCore::TextOf(int sheet, int col, long row) const
{
    if (sheet < 0 || sheet >= m_data.size() || row < 0 || row >= m_data[sheet].rows.size())
        return QString();
    return m_data[sheet].rows[int(row)].texts.value(col);
}

// Counts a new record that is typed but not yet written, but not the empty row below.
long CTableGridCore::RecordCount() const { return long(Data().rows.size()); }

// 0 means two things: there is no record at this row, or the record was typed and is not in the
// database yet.
qint64 CTableGridCore::RowID(long row) const
{
    return row >= 0 && row < Data().rows.size() ? Data().rows[int(row)].rowid : 0;
}

bool CTableGridCore::IsRecordRow(long row) const { return row >= 0 && row < Data().rows.size(); }

bool CTableGridCore::IsRowDirty(long row) const { return IsRecordRow(row) && Data().rows[int(row)].dirty; }

// Reads one record again by its rowid, which drops any unwritten changes in it. WriteRow uses it
// to show what was really stored, and to show the current values after a guarded update that
// matched nothing.
void CTableGridCore::ReloadRow(long row)
{
    SSheetData& d = Data();
    if (!IsRecordRow(row) || !Database())
        return;
    SRow& r = d.rows[int(row)];
    // A record not yet inserted has nothing to be read from, and a sheet with its own query has no
    // table to ask.
    if (r.rowid == 0 || !d.desc.sql.isEmpty())
        return;
    QString sql = QStringLiteral("SELECT rowid");
    for (const CTableColumn& c : d.desc.cols)
        sql += QStringLiteral(", ") + QuoteIdentifier(c.field);
    sql += QStringLiteral(" FROM ") + QuoteIdentifier(d.desc.table) + QStringLiteral(" WHERE rowid=?");
    try {
        const CDbRows rows = Database()->Select(sql, {r.rowid});
        // When the record is gone from the table, the row keeps its old texts and its dirty flag.
        if (rows.IsEmpty())
            return;
        r.loaded.clear();
        r.stored.clear();
        for (int c = 1; c < rows.columns.size(); ++c) {
            r.loaded << ToText(rows.Value(0, c));
            r.stored << rows.Value(0, c);
        }
        r.texts = r.loaded;
        r.dirty = false;
    } catch (const CDbException&) {
        // The row keeps the texts it showed; the next write reports what the database answers.
    }
    RedrawRow(row);
}

// --- values ------------------------------------------------------------------------------------

QString CTableGridCore::ToText(const QVariant& value)
{
    // NULL and an empty text look alike in the grid. The raw value kept in stored still tells them
    // apart, which the guarded update needs.
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    // The shortest text that reads back to the stored number, without an exponent, so that it
    // is a typed number again when the cell is edited.
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default: return value.toString();
    }
}

// Case is ignored because LoadSheet may have replaced the field by the table's own spelling. -1
// also comes back for a field the table lacks, as its column was left out.
int CTableGridCore::ColumnOf(int sheet, const QString& field) const
{
    const QVector<CTableColumn>& cols = m_data[sheet].desc.cols;
    for (int c = 0; c < cols.size(); ++c)
        if (cols[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString CTableGridCore::ShownChoice(const CTableColumn& c, const QString& id) const
{
    return c.kind == TC_LIST ? ChoiceText(c.choices, id) : id;
}

// --- the cell protocol -------------------------------------------------------------------------

QString CTableGridCore::GetCellText(int col, long row) const
{
    // Out of range gives an empty text. The empty row for a new record is such a case, and so
    // shows blank cells without having data behind it.
    const SSheetData& d = Data();
    if (row < 0 || row >= d.rows.size() || col < 0 || col >= d.rows[int(row)].texts.size())
        return QString();
    return d.rows[int(row)].texts[col];
}

void CTableGridCore::StoreCellText(int col, long row, const QString& text)
{
    SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size() || row < 0)
        return;
    if (!d.desc.sql.isEmpty())
        return;   // a query of its own is read-only
    if (row >= d.rows.size()) {
        // A new record starts only in the row right after the last one, and only once the whole
        // table is read. An empty text is ignored, so passing through the empty row does not
        // create a record.
        if (!d.all || row != d.rows.size() || d.desc.readOnly || text.isEmpty())
            return;
        // Typing into the empty row starts a new record; a further empty row follows.
        SRow r;
        for (int c = 0; c < d.desc.cols.size(); ++c) {
            r.loaded << QString();
            r.stored << QVariant();
        }
        r.texts = r.loaded;
        // The record is added before the row count is brought up to date, as the count is taken
        // from the list.
        d.rows.append(r);
        SyncRowCount(GetGridSheet());
        RedrawAll();
    }
    // The reference is taken only now: appending above may move the rows in memory.
    SRow& r = d.rows[int(row)];
    r.texts[col] = text;
    // The whole row is compared, so typing the old text back makes the row clean again. A record
    // without a rowid stays dirty even with all its cells emptied, until it is written or dropped
    // with Esc.
    r.dirty = r.texts != r.loaded || r.rowid == 0;
}

// The point where an edited row is saved: leaving it writes it, and a failed write holds the
// cursor there. Moves within the row are free. While WriteRow is busy every move passes, so that
// it is not entered a second time.
bool CTableGridCore::OnCanMove(int, long oldRow, int, long newRow)
{
    if (newRow == oldRow || m_bWriting)
        return true;
    return !IsRowDirty(oldRow) || WriteRow(oldRow);
}

void CTableGridCore::OnRowChange(long, long newRow)
{
    // Reached on the last record as well as below it, so the next page is there before the cursor
    // needs it.
    if (newRow >= long(Data().rows.size()) - 1)
        OnHitBottom();
}

// Writes the current row before another sheet is shown. When the write is refused the old sheet
// stays, and the highlight is put back on its tab.
bool CTableGridCore::ShowSheetAfterWrite(int sheet)
{
    if (!CommitCurrentRow()) {
        HighlightTab(GetGridSheet());
        return false;
    }
    SetGridSheet(sheet);
    RedrawAll();
    return true;
}

bool CTableGridCore::CommitCurrentRow()
{
    // The edit still open is taken whole, as Tab takes it, before the row is written.
    if (IsEditing() && !CommitEdit())
        return false;
    const long row = GetCurrentRow();
    // A row without changes counts as committed and nothing is sent to the database.
    return !IsRowDirty(row) || WriteRow(row);
}

bool CTableGridCore::OnEditStart(int col, long row)
{
    const SSheetData& d = Data();
    if (!d.loaded || d.desc.readOnly || !d.desc.sql.isEmpty() || col < 0 || col >= d.desc.cols.size())
        return false;
    const CTableColumn& c = d.desc.cols[col];
    // Check boxes have no editor; OnLClicked toggles them, also for the space bar.
    if (c.readOnly || c.kind == TC_CHECK || c.kind == TC_PLAINCHECK)
        return false;
    // A row equal to the number of records is the empty row and may be edited.
    if (row > d.rows.size())
        return false;
    return CanEditSheet(GetGridSheet());
}

// Tells whether another record has this key in column 0. The record's own rowid is left out of the
// count, so keeping its key is no clash. Both callers make sure beforehand that the key is a whole
// number, and a query that fails counts as not in use.
bool CTableGridCore::KeyInUse(const CTableSheet& d, const QString& key, qint64 exceptRowid) const
{
    long value = 0;
    if (!Database() || d.cols.isEmpty())
        return false;
    try {
        const QVariant n = Database()->SelectValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=? AND rowid<>?")
                                                       .arg(QuoteIdentifier(d.table), QuoteIdentifier(d.cols[0].field)),
                                                   {qlonglong(IsInteger(key, &value) ? value : 0), exceptRowid});
        return n.toLongLong() > 0;
    } catch (const CDbException&) {
        return false;
    }
}

bool CTableGridCore::OnEditFinish(int col, long row, QString& text, bool cancelled)
{
    const SSheetData& d = Data();
    if (cancelled)
        return true;
    // A changed text that is no value of its column is refused as the edit ends, as the sheet
    // refuses it: the editor keeps it, and the cell never shows a value that cannot be stored.
    const QString stored = StoredText(col, text);
    // An unchanged text is not checked, so a stored value outside today's range does not trap the
    // user in the cell; only a changed one must fit its column.
    if (stored != GetCellText(col, row) && !CheckCellText(GetGridSheet(), col, row, stored))
        return false;
    // The rest concerns only the key in column 0 of an existing record, and only where other
    // tables refer to it.
    if (col != 0 || d.desc.dependents.isEmpty() || !IsRecordRow(row))
        return true;
    // A new key must be free before anything moves; otherwise the cell shows the old one again.
    const QString old = GetCellText(0, row);
    if (text.trimmed() == old.trimmed() || !IsInteger(text))
        return true;
    // On a clash the editor's text is replaced by the old key and the edit still ends, unlike the
    // refusal above, which keeps the editor open.
    if (KeyInUse(d.desc, text, RowID(row))) {
        Ask(_str(60405).replace(QLatin1String("%1"), text.trimmed()), MessageCaption(), MB_OK | MB_ICONWARNING);
        text = old;
    }
    return true;
}

bool CTableGridCore::OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow)
{
    // After an edit the cursor goes one cell to the right, and from the last column to the first
    // of the next row. In a grid of 4 columns, column 3 of row 2 leads to column 0 of row 3; in
    // the last row it goes back to column 0 of the same row.
    if (oldCol + 1 < GetNumberCols()) {
        *newCol = oldCol + 1;
        *newRow = oldRow;
    } else {
        *newCol = 0;
        *newRow = oldRow + 1 < GetNumberRows() ? oldRow + 1 : oldRow;
    }
    return true;
}

QString CTableGridCore::StoredText(int col, const QString& text) const
{
    // A drop list hands over the text it showed when the cell held none of its ids: keep the id.
    const SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size() || d.desc.cols[col].kind != TC_LIST)
        return text;
    // Ids are looked for before shown texts. If id 1 shows "2" and id 2 shows "3", the text "2" is
    // taken as id 2 and not turned into 1.
    for (const QString& line : d.desc.cols[col].choices.split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        if (tab >= 0 && line.left(tab) == text)
            return text;
    }
    for (const QString& line : d.desc.cols[col].choices.split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        if (tab >= 0 && line.mid(tab + 1) == text)
            return line.left(tab);
    }
    return text;
}

void CTableGridCore::OnSetCell(int col, long, CGridCell* cell)
{
    // The shown text must become its id first, and only then is the number brought into its kept
    // form. After that the cell compares equal with the loaded text when the value is the same.
    cell->text = StoredText(col, cell->text);
    if (col >= 0 && col < Data().types.size())
        cell->text = KeptNumberText(cell->text, Data().types[col].kind);
}

void CTableGridCore::OnGetCell(int col, long row, CGridCell* cell)
{
    const SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size())
        return;
    const CTableColumn& c = d.desc.cols[col];
    // Row -1 is the heading; rows further up stay blank.
    if (row < 0) {
        cell->text = row == -1 ? c.caption : QString();
        cell->alignment = CGridCell::AlignLeft;
        return;
    }
    cell->text = GetCellText(col, row);
    if (row % 2 == 1)
        cell->backRGB = 0xDCDCDC;
    cell->decimals = c.decimals;
    cell->readOnly = c.readOnly || d.desc.readOnly;
    switch (c.kind) {
    case TC_RIGHT: cell->alignment = CGridCell::AlignRight; break;
    case TC_CHECK:
    case TC_PLAINCHECK: cell->cellType = CGridCell::TypeCheckBox; break;
    case TC_LIST:
        cell->cellType = CGridCell::TypeDropList;
        cell->cellTypeEx = 512;
        cell->choices = c.choices;
        // The cell shows the text of the choice while the data keep the id; StoredText turns it
        // back when the cell is set.
        cell->text = ShownChoice(c, cell->text);
        break;
    case TC_BUTTON: cell->cellType = CGridCell::TypeButton; break;
    default: break;
    }
    // Placed after the switch so that it outranks the kind: a column with a decimals setting is
    // aligned right, except for a list, which shows words.
    if (c.decimals >= 0 && c.kind != TC_LIST)
        cell->alignment = CGridCell::AlignRight;
}

void CTableGridCore::OnLClicked(int col, long row, bool updn, bool)
{
    const SSheetData& d = Data();
    // The clicked cell must be the current one. If OnCanMove refused to leave an edited row, the
    // cursor is still there and the box clicked elsewhere must not change.
    if (!updn || col < 0 || col >= d.desc.cols.size() || row < 0 || row > d.rows.size() || d.desc.readOnly
        || !d.desc.sql.isEmpty() || col != GetCurrentCol() || row != GetCurrentRow())
        return;
    const CTableColumn& c = d.desc.cols[col];
    if ((c.kind == TC_CHECK || c.kind == TC_PLAINCHECK) && !c.readOnly && CanEditSheet(GetGridSheet())) {
        const QString t = GetCellText(col, row);
        // Any text other than empty or "0" counts as checked, so a stored -1 becomes 0 at the
        // first click.
        SetCell(col, row, t.isEmpty() || t == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void CTableGridCore::OnDClicked(int col, long row, bool)
{
    const SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size())
        return;
    const int kind = d.desc.cols[col].kind;
    // Lists and check boxes are left out, as a double click is not what opens or toggles them.
    if (kind == TC_TEXT || kind == TC_RIGHT || kind == TC_BUTTON)
        StartEdit(col, row);
}

void CTableGridCore::OnKeyDown(int* key, bool processed)
{
    if (processed)
        return;
    const int col = GetCurrentCol();
    const long row = GetCurrentRow();
    switch (*key) {
    case VK_ENTER_KEY:
        // Enter moves to the right and, from the last column, to the start of the next row. That
        // leaves the row, so a changed one is written first.
        if (col + 1 < GetNumberCols())
            GotoCell(col + 1, row);
        else
            GotoCell(0, row + 1);
        break;
    case VK_DELETE_KEY:
        if (IsRecordRow(row) && !Data().desc.readOnly)
            OnDeleteRow(row);
        break;
    case 27: {
        // Esc drops the row's unwritten changes (a typed new row goes).
        SSheetData& d = Data();
        if (!IsRowDirty(row))
            break;
        // A record never written exists only in this list, so it is removed and the row count
        // follows. A stored one gets back the texts last read, without asking the database.
        if (d.rows[int(row)].rowid == 0 && d.desc.sql.isEmpty()) {
            d.rows.removeAt(int(row));
            SyncRowCount(GetGridSheet());
        } else {
            d.rows[int(row)].texts = d.rows[int(row)].loaded;
            d.rows[int(row)].dirty = false;
        }
        RedrawAll();
        break;
    }
    default: break;
    }
}

void CTableGridCore::OnCharDown(int* key, bool processed)
{
    // Tab, Enter and Esc are commands, not text, and must not open an editor.
    if (processed || *key == VK_TAB_KEY || *key == VK_ENTER_KEY || *key == 27)
        return;
    const int col = GetCurrentCol();
    const SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size())
        return;
    const int kind = d.desc.cols[col].kind;
    if (kind == TC_CHECK || kind == TC_PLAINCHECK) {
        // The space bar takes the same way as a click on the current cell, so the same conditions
        // apply. Other characters do nothing on a check box.
        if (*key == ' ')
            OnLClicked(col, GetCurrentRow(), true, false);
        return;
    }
    // The character that opens the editor is handed over as its first input, so it is not lost.
    StartEdit(QChar(*key));
}

int CTableGridCore::OnGetColWidth(int col) const
{
    const SSheetData& d = Data();
    if (col < 0 || col >= d.desc.cols.size())
        return -1;
    // A column of a fixed width still widens for a value it cannot show ("####" otherwise).
    const int fitted = col < d.fitted.size() ? d.fitted[col] : -1;
    // A fixed width of 0 stays 0 whatever the values need. A fixed 60 with a fitted 85 gives 85,
    // and with nothing measured yet (-1) it stays 60.
    if (d.desc.cols[col].width >= 0)
        return d.desc.cols[col].width == 0 ? 0 : std::max(d.desc.cols[col].width, fitted);
    return fitted;
}

void CTableGridCore::SetFittedWidth(int sheet, int col, int width)
{
    if (sheet >= 0 && sheet < m_data.size() && col >= 0 && col < m_data[sheet].fitted.size())
        m_data[sheet].fitted[col] = width;
}

int CTableGridCore::OnGetDefBackColor(int) const
{
    return CGridCell::ColorDefault;
}

// --- writing -----------------------------------------------------------------------------------

void CTableGridCore::OnBeforeWrite(int, long, QVariantMap&, bool) {}
// Does nothing here. WriteRow calls it after the commit and the reload, so at that point the row
// holds its stored values.
void CTableGridCore::OnAfterWrite(int, long, bool) {}

void CTableGridCore::OnWriteFailed(int, long, const QString& error, UINT caption)
{
    Ask(_str(60404).replace(QLatin1String("%1"), error), caption, MB_OK | MB_ICONWARNING);
}

// Writes one changed row: check, convert, insert or update in a transaction, then read the row
// back. True also when there is nothing to write, as callers take false for "stay on this row".
// After false the changes are still in the row, except when a guarded update found the record
// changed.
bool CTableGridCore::WriteRow(long row)
{
    const int sheet = GetGridSheet();
    SSheetData& d = Data();
    CDbConnection* db = Database();
    if (!IsRowDirty(row) || !db || !d.desc.sql.isEmpty() || d.desc.readOnly)
        return true;
    int refused = -1;
    // refused stays -1 when no single cell is to blame, and EditRefusedCell then does nothing.
    if (!CanWriteRow(sheet, row, &refused)) {
        EditRefusedCell(refused, row);
        return false;
    }
    SRow& r = d.rows[int(row)];
    const bool isNew = r.rowid == 0;
    QVariantMap values;
    QStringList cut;
    if (!TypedValues(sheet, row, isNew, values, &cut, &refused)) {
        EditRefusedCell(refused, row);
        return false;
    }
    // The fixed key values of the sheet go into new records only. They come after the typed ones
    // and replace them where a field is in both.
    if (isNew)
        for (int k = 0; k < d.desc.keyFields.size() && k < d.desc.keyValues.size(); ++k)
            values.insert(d.desc.keyFields[k], d.desc.keyValues[k]);
    // Called before the transaction starts, with the values still open to change: what is in the
    // map afterwards is what gets written.
    OnBeforeWrite(sheet, row, values, isNew);
    m_sLastError.clear();
    // Set while the database works, so that OnCanMove does not start a second write. Both ways out
    // clear it before a message or hook runs.
    m_bWriting = true;
    try {
        // The row and its dependents are written as one unit; Commit is reached only when each
        // statement went through.
        CDbTransaction trans(*db);
        if (isNew) {
            QStringList names, marks;
            QVariantList binds;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                names << QuoteIdentifier(it.key());
                marks << QStringLiteral("?");
                binds << it.value();
            }
            // An INSERT with an empty column list is not valid SQL. This happens when a new record
            // was typed and all its cells were emptied again.
            if (names.isEmpty())
                db->Execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(d.desc.table)));
            else
                db->Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(QuoteIdentifier(d.desc.table), names.join(QStringLiteral(", ")),
                                     marks.join(QStringLiteral(", "))),
                            binds);
            r.rowid = db->GetLastInsertId();
        } else if (!values.isEmpty()) {
            QStringList sets;
            QVariantList binds;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                sets << QuoteIdentifier(it.key()) + QStringLiteral("=?");
                binds << it.value();
            }
            QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                              .arg(QuoteIdentifier(d.desc.table), sets.join(QStringLiteral(", ")));
            // The order of the values must follow the order of the question marks: first the SET
            // values, then the rowid, then the guard values by column.
            binds << r.rowid;
            // The guarded update matches only if the record still has the values last read. IS is
            // used and not =, because NULL = NULL is not true in SQL and a row with an empty field
            // would never match.
            if (m_bGuardedUpdate)
                for (int c = 0; c < d.desc.cols.size(); ++c) {
                    sql += QStringLiteral(" AND %1 IS ?").arg(QuoteIdentifier(d.desc.cols[c].field));
                    binds << r.stored.value(c);
                }
            db->Execute(sql, binds);
            // No row matched: the record is gone or, with the guard on, was changed by someone
            // else. Thrown as an error so that nothing is committed.
            if (db->GetRecordsAffected() == 0)
                throw CDbException(CDbException::RecordDeleted, _str(60751));
            // A changed INTEGER PRIMARY KEY is the row's rowid: the row goes by its new one.
            if (Database()->SelectValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid=?").arg(QuoteIdentifier(d.desc.table)),
                                        {r.rowid}).toLongLong() == 0)
                for (int c = 0; c < d.desc.cols.size(); ++c) {
                    long v = 0;
                    // The key column is found by trying each changed whole number. With 7 changed
                    // to 12, no record has rowid 7 any more, and the one with rowid 12 also has 12
                    // in this column, so the row goes on as 12.
                    if (r.texts[c] != r.loaded[c] && IsInteger(r.texts[c], &v)
                        && db->SelectValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid=? AND %2=?")
                                               .arg(QuoteIdentifier(d.desc.table), QuoteIdentifier(d.desc.cols[c].field)),
                                           {qlonglong(v), qlonglong(v)}).toLongLong() > 0) {
                        r.rowid = v;
                        break;
                    }
                }
            // A renamed key takes its dependent rows along, in the same transaction.
            long oldKey = 0, newKey = 0;
            // Dependents move only if the old and the new key are both whole numbers; a record
            // that had no key has none to take along.
            if (!d.desc.dependents.isEmpty() && !d.desc.cols.isEmpty() && r.texts[0] != r.loaded[0]
                && !r.loaded[0].trimmed().isEmpty() && IsInteger(r.loaded[0], &oldKey) && IsInteger(r.texts[0], &newKey)) {
                // Checked again although OnEditFinish did so, since the key may have been taken
                // between typing and writing. The rowid is already the new one here, so the record
                // does not clash with itself.
                if (KeyInUse(d.desc, r.texts[0], r.rowid))
                    throw CDbException(CDbException::DuplicateKey,
                                       _str(60405).replace(QLatin1String("%1"), r.texts[0].trimmed()));
                for (const auto& dep : d.desc.dependents)
                    db->Execute(QStringLiteral("UPDATE %1 SET %2=? WHERE %2=?")
                                    .arg(QuoteIdentifier(dep.first), QuoteIdentifier(dep.second)),
                                {qlonglong(newKey), qlonglong(oldKey)});
            }
        }
        trans.Commit();
    } catch (const CDbException& e) {
        m_bWriting = false;
        // The insert did not last, so the row must count as new again; otherwise the next try
        // would update a record that does not exist.
        if (isNew)
            r.rowid = 0;
        m_sLastError = e.Text();
        OnWriteFailed(sheet, row, m_sLastError, 10105);
        // Shows the values now in the table, so the user sees what the other change was. A record
        // really deleted cannot be read again and keeps its typed texts.
        if (m_bGuardedUpdate && e.Code() == CDbException::RecordDeleted && !isNew)
            ReloadRow(row);
        return false;
    }
    m_bWriting = false;
    // Done before the reload, which may fail without a word: the row is stored and must be clean
    // either way.
    r.loaded = r.texts;
    r.dirty = false;
    // The cells show what was stored ("007" as 7, a cut text cut), and the next guarded update
    // compares with it.
    ReloadRow(row);
    // The catalogue's cached values are out of date only if the write went to its own database.
    if (Database() == (GetCatalog().IsOpen() ? GetCatalog().GetDatabase() : nullptr))
        GetCatalog().DropCaches();
    OnAfterWrite(sheet, row, isNew);
    // Cut texts are stored all the same; the user is told how many and in which columns once the
    // write is done.
    if (!cut.isEmpty())
        Ask(FormatStr(60558, int(cut.size()), cut.join(QStringLiteral(", "))), MessageCaption(), MB_OK | MB_ICONEXCLAMATION);
    // The columns widen for the stored values where they must.
    if (m_onRowWritten)
        m_onRowWritten(row);
    RedrawRow(row);
    return true;
}

// Collects the values to write, by field name. It stops at the first cell refused, names it in
// *refused, and leaves the message to CheckCellText.
bool CTableGridCore::TypedValues(int sheet, long row, bool isNew, QVariantMap& values, QStringList* cut, int* refused)
{
    const SSheetData& d = m_data[sheet];
    const SRow& r = d.rows[int(row)];
    for (int c = 0; c < d.desc.cols.size(); ++c) {
        // A new record sends only its filled cells, so the table's defaults apply to the others.
        // An existing one sends only what changed, and a cell emptied there stores NULL.
        if (isNew ? r.texts[c].isEmpty() : r.texts[c] == r.loaded[c])
            continue;
        if (!CheckCellText(sheet, c, row, r.texts[c])) {
            *refused = c;
            return false;
        }
        QVariant value;
        QString why;
        bool wasCut = false;
        TypedValue(r.texts[c], d.types.value(c), d.shorts.value(c), &value, &why, &wasCut);
        if (wasCut)
            *cut << d.desc.cols[c].caption;
        values.insert(d.desc.cols[c].field, value);
    }
    return true;
}

// Tries the conversion for its verdict alone and drops the value. A refused text is reported here,
// so callers show no message of their own.
bool CTableGridCore::CheckCellText(int sheet, int col, long row, const QString& text)
{
    const SSheetData& d = m_data[sheet];
    if (col < 0 || col >= d.desc.cols.size())
        return true;
    QVariant value;
    QString why;
    bool cut = false;
    if (TypedValue(text, d.types.value(col), d.shorts.value(col), &value, &why, &cut))
        return true;
    m_sLastError = FormatStr(60986, d.desc.cols[col].caption, why);
    OnWriteFailed(sheet, row, m_sLastError, MessageCaption());
    return false;
}

void CTableGridCore::EditRefusedCell(int col, long row)
{
    // An editor already open still holds the refused text and is left as it is; a row no longer
    // current is not jumped back to.
    if (col < 0 || col >= GetNumberCols() || row != GetCurrentRow() || IsEditing())
        return;
    // The move stays within the row, so OnCanMove lets it pass without trying to write the row
    // again.
    if (col != GetCurrentCol() && !GotoCell(col, row))
        return;
    // The core also runs without a window, so the link to the view may be null.
    if (StartEdit(col, row) && GetViewLink())
        GetViewLink()->SyncEditor();
}

// --- deleting ----------------------------------------------------------------------------------

void CTableGridCore::OnDeleteRow(long row)
{
    // Where other tables refer to the key, one question covers the record and its dependents;
    // there is no way here to delete only the record.
    if (!Data().desc.dependents.isEmpty()) {
        if (Ask(10079, 1156, MB_YESNO | MB_ICONERROR | MB_ESCAPENO) == IDYES)
            DeleteRow(row, true);
        return;
    }
    if (ConfirmDelete(1))
        DeleteRow(row, false);
}

bool CTableGridCore::DeleteRow(long row, bool withDependents)
{
    SSheetData& d = Data();
    CDbConnection* db = Database();
    if (!IsRecordRow(row) || !db)
        return false;
    // A copy, so the values stay usable whatever happens to the list below.
    const SRow r = d.rows[int(row)];
    if (r.rowid != 0) {
        try {
            CDbTransaction trans(*db);
            long key = 0;
            // The dependents are found by the key last read, not by the text in the cell. If 7 was
            // changed to 12 and not written, the other tables still have 7.
            if (withDependents && !r.loaded.isEmpty() && IsInteger(r.loaded[0], &key))
                for (const auto& dep : d.desc.dependents)
                    db->Execute(QStringLiteral("DELETE FROM %1 WHERE %2=?")
                                    .arg(QuoteIdentifier(dep.first), QuoteIdentifier(dep.second)),
                                {qlonglong(key)});
            db->Execute(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(QuoteIdentifier(d.desc.table)), {r.rowid});
            trans.Commit();
        } catch (const CDbException& e) {
            Ask(e.Text(), 10105, MB_OK | MB_ICONERROR);
            // The transaction was not committed, so the row stays in the grid as well.
            return false;
        }
        if (Database() == (GetCatalog().IsOpen() ? GetCatalog().GetDatabase() : nullptr))
            GetCatalog().DropCaches();
    }
    // Reached also for a record never written, which has nothing to delete in the database. The
    // list shrinks first, then the count follows, and the cursor keeps its index, which now
    // belongs to the record that came after.
    d.rows.removeAt(int(row));
    SyncRowCount(GetGridSheet());
    SetCursorQuiet(GetCurrentCol(), row);
    RedrawAll();
    return true;
}
