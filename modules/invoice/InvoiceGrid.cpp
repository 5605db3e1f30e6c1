/*
 * Holds one invoice's positions in memory and keeps them in step with Invoice_Data while the user
 * edits. Load fills the rows and painting only reads them. OnEditFinish checks a typed number;
 * StoreCellText then changes a copy of the row, recomputes its total and has WriteRow save it
 * before the copy replaces the row in memory. Inserting and deleting also commit first and change
 * the rows afterwards, so a failed write leaves the grid as it was. SyncSize must follow a change
 * in the number of positions, because the grid has one line more than there are positions.
 */
#include "InvoiceGrid.h"
#include "exchange/FileValues.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbException.h"

namespace {
// One width per column in the order of the Column enum; a new column needs its entry here, since
// OnGetColWidth indexes this with any column below ColumnCount.
constexpr int kWidths[] = {80, 500, 60, 60, 100, 80, 100};

// Anything but quantity and discount falls to Amount, text columns included, so callers ask only
// for number columns.
CMoney::Kind KindOf(int col)
{
    return col == CInvoiceGridCore::ColQuantity ? CMoney::Quantity
         : col == CInvoiceGridCore::ColDiscount ? CMoney::Percent : CMoney::Amount;
}

bool IsNumberColumn(int col)
{
    return col == CInvoiceGridCore::ColQuantity || col == CInvoiceGridCore::ColPrice
        || col == CInvoiceGridCore::ColDiscount || col == CInvoiceGridCore::ColTotal;
}

// A typed number of a column as its count: the typed-number rule of every grid, then the money
// rule's limits; a quantity is never below 0 (the grid shows a position's price and total only
// for a quantity above 0, so a negative one would count unseen). False for anything else.
bool TypedCount(const QString& text, int col, qint64* count)
{
    // CMoney::Parse reads the plain text that ParseTypedNumber produced, not the double, so the
    // count is not taken from a rounded floating-point value. *count is written only on success.
    QString plain;
    double value = 0;
    qint64 c = 0;
    if (!ParseTypedNumber(text, &value, &plain) || !CMoney::Parse(plain, KindOf(col), &c)
        || (col == CInvoiceGridCore::ColQuantity && c < 0))
        return false;
    *count = c;
    return true;
}
}  // namespace

QString InvoiceNumberRule(CMoney::Kind kind, bool quantityFromZero)
{
    // Percent gives 60989 and a quantity that starts at zero 60988; an amount, or a quantity
    // without that limit, gives 60987.
    return _str(kind == CMoney::Percent ? 60989 : kind == CMoney::Quantity && quantityFromZero ? 60988 : 60987);
}

CInvoiceGridCore::CInvoiceGridCore(CDbConnection& db, int invoiceNo) : m_db(db), m_nInvoiceNo(invoiceNo)
{
    SetNumberCols(ColumnCount);
}

void CInvoiceGridCore::Load()
{
    m_rows.clear();
    // ItemID order is the order on screen, and InsertRows depends on it: index i in m_rows is the
    // i-th smallest ItemID of the invoice.
    const CDbRows r = m_db.Select(
        QStringLiteral("SELECT ItemID, Position, Beschreibung, Menge, Einheit, Einzelpreis, Rabatt_Prozent, Gesamtpreis "
                       "FROM Invoice_Data WHERE InvoiceNo=? ORDER BY ItemID"), {m_nInvoiceNo});
    // The declared lengths of the text columns: a longer text is cut as the file roads cut it.
    m_columns.clear();
    try {
        m_columns = m_db.GetColumns(QStringLiteral("Invoice_Data"));
    } catch (const CDbException&) {
        // Texts then go as typed; the write says what the database answers.
    }
    for (int i = 0; i < r.Count(); ++i) {
        Row row;
        row.itemId = r.Value(i, 0).toInt();
        row.position = r.Value(i, 1).toString();
        row.description = r.Value(i, 2).toString();
        row.quantity = CMoney::FromStored(r.Value(i, 3).toDouble());
        row.unit = r.Value(i, 4).toString();
        row.unitPrice = CMoney::FromStored(r.Value(i, 5).toDouble());
        row.discount = CMoney::FromStored(r.Value(i, 6).toDouble());
        row.total = CMoney::FromStored(r.Value(i, 7).toDouble());
        m_rows << row;
    }
    SyncSize();
}

void CInvoiceGridCore::SyncSize()
{
    SetNumberRows(long(m_rows.size()) + 1);   // the empty line takes a new position
    if (GetCurrentRow() >= GetNumberRows())
        SetCursorQuiet(GetCurrentCol(), GetNumberRows() - 1);
    RedrawAll();
}

// Gives the values as held, so a quantity or discount of 0 has a text here, while OnGetCell paints
// it blank. The empty line and rows out of range give an empty string.
QString CInvoiceGridCore::GetCellText(int col, long row) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    const Row& r = m_rows[int(row)];
    switch (col) {
    case ColPosition: return r.position;
    case ColText: return r.description;
    case ColQuantity: return CMoney::Text(r.quantity);
    case ColUnit: return r.unit;
    case ColPrice: return CMoney::Text(r.unitPrice);
    case ColDiscount: return CMoney::Text(r.discount);
    case ColTotal: return CMoney::Text(r.total);
    default: return QString();
    }
}

bool CInvoiceGridCore::OnEditStart(int col, long row)
{
    // row may equal m_rows.size(): that is the empty line, where typing starts a new position. The
    // total is computed and cannot be edited.
    return col != ColTotal && row >= 0 && row <= m_rows.size();
}

bool CInvoiceGridCore::OnEditFinish(int col, long, QString& text, bool cancelled)
{
    if (cancelled || !IsNumberColumn(col))
        return true;
    qint64 count = 0;
    const QString t = text.trimmed();
    // An emptied number is accepted; StoreCellText then takes it as 0.
    if (t.isEmpty())
        return true;
    if (!TypedCount(t, col, &count)) {
        Ask(FormatStr(60660, t, _str(35032 + col), InvoiceNumberRule(KindOf(col), true)), 35041, MB_OK | MB_ICONEXCLAMATION);
        return false;   // the edit stays open with the text
    }
    return true;
}

void CInvoiceGridCore::StoreCellText(int col, long row, const QString& text)
{
    if (row < 0 || row > m_rows.size() || col == ColTotal)
        return;
    // Works on a copy, so a refused write leaves m_rows untouched. On the empty line the copy is a
    // fresh Row whose itemId of 0 makes WriteRow insert instead of update.
    Row r = row < m_rows.size() ? m_rows[int(row)] : Row();
    if (row == m_rows.size() && text.trimmed().isEmpty())
        return;   // nothing typed into the empty line
    // Stays 0 when the text is blank, which is how clearing a price, quantity or discount stores
    // 0.
    qint64 count = 0;
    bool cut = false;
    switch (col) {
    case ColPosition: r.position = FittedText(QStringLiteral("Position"), text, &cut); break;
    case ColText: r.description = FittedText(QStringLiteral("Beschreibung"), text, &cut); break;
    case ColUnit: r.unit = FittedText(QStringLiteral("Einheit"), text, &cut); break;
    default:
        if (!text.trimmed().isEmpty() && !TypedCount(text.trimmed(), col, &count))
            return;   // refused by OnEditFinish already
        (col == ColQuantity ? r.quantity : col == ColPrice ? r.unitPrice : r.discount) = count;
        break;
    }
    // Runs after the switch so that it sees the new value; the unit takes part in the calculation,
    // so a change of unit can change the total too.
    r.total = CMoney::PositionTotal(r.quantity, r.unitPrice, r.discount, r.unit);
    if (!WriteRow(r))
        return;
    // Told only once the shortened text has been stored; after a failed write the user sees just
    // the 60667 message.
    if (cut)
        Ask(FormatStr(60558, 1, _str(35032 + col)), 35041, MB_OK | MB_ICONEXCLAMATION);
    // m_rows has not changed since the copy was taken, so this still tells a new position from an
    // existing one. Only a new one changes the line count and needs SyncSize.
    if (row == m_rows.size()) {
        m_rows << r;
        SyncSize();
    } else {
        m_rows[int(row)] = r;
    }
    // The whole row, because the total changes along with the edited cell.
    RedrawRow(row);
}

// Finds the declared column by name and lets the file conversion cut the text to fit. When the
// column is not in m_columns, as after a failed GetColumns, or the conversion refuses, the text is
// returned as typed.
QString CInvoiceGridCore::FittedText(const QString& field, const QString& text, bool* cut) const
{
    for (const CDbFieldInfo& f : m_columns)
        if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
            QVariant value;
            if (FileTextToValue(text, f, ETextFit::Cut, value, nullptr, cut))
                return value.toString();
        }
    return text;
}

bool CInvoiceGridCore::WriteRow(Row& r)
{
    // The insert puts the new key into r before the totals are written and the commit is done. If
    // one of those fails, the key must go back to 0, or the row would pass for a stored one.
    const int before = r.itemId;
    try {
        CDbTransaction trans(m_db);
        // The order must match the placeholders of both statements below; each appends its own
        // last value, the invoice number or the ItemID.
        const QVariantList values{r.position, r.description, CMoney::ToStored(r.quantity), r.unit,
                                  CMoney::ToStored(r.unitPrice), CMoney::ToStored(r.discount), CMoney::ToStored(r.total)};
        if (r.itemId == 0) {
            m_db.Execute(QStringLiteral("INSERT INTO Invoice_Data (Position, Beschreibung, Menge, Einheit, Einzelpreis, "
                                        "Rabatt_Prozent, Gesamtpreis, InvoiceNo) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         values + QVariantList{m_nInvoiceNo});
            r.itemId = m_db.SelectValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
        } else {
            m_db.Execute(QStringLiteral("UPDATE Invoice_Data SET Position=?, Beschreibung=?, Menge=?, Einheit=?, "
                                        "Einzelpreis=?, Rabatt_Prozent=?, Gesamtpreis=? WHERE ItemID=?"),
                         values + QVariantList{r.itemId});
        }
        // Inside the same transaction, so a position and the invoice's totals are stored together
        // or not at all.
        CInvoicesSet(&m_db).WriteTotals(m_nInvoiceNo);
        trans.Commit();
        return true;
    } catch (const CDbException& e) {
        r.itemId = before;
        Ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        return false;
    }
}

bool CInvoiceGridCore::InsertRows(int count)
{
    const long current = GetCurrentRow();
    // The empty last line is refused, as there is no position there to move down.
    if (count <= 0 || current < 0 || current >= m_rows.size())
        return false;
    // The rows from the current one move down by count in ItemID order: the new records go at
    // the end and every content shifts along the ItemIDs, so the order key stays the table's.
    QVector<Row> shifted = m_rows;
    // With positions A, B, C, the cursor on B and a count of 2, this gives A, empty, empty, B, C.
    for (int i = 0; i < count; ++i)
        shifted.insert(int(current), Row());
    try {
        CDbTransaction trans(m_db);
        // Existing keys first, then the new ones. With keys 1, 2, 3 and new keys 8, 9 the example
        // becomes A=1, empty=2, empty=3, B=8, C=9.
        QVector<int> ids;
        for (const Row& r : m_rows)
            ids << r.itemId;
        for (int i = 0; i < count; ++i) {
            m_db.Execute(QStringLiteral("INSERT INTO Invoice_Data (InvoiceNo) VALUES (?)"), {m_nInvoiceNo});
            ids << m_db.SelectValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
        }
        // Rows above the current one keep both key and content, so the rewriting starts at the
        // current row. Each row from there on takes the key that belongs to its new index.
        for (int i = int(current); i < shifted.size(); ++i) {
            Row& r = shifted[i];
            r.itemId = ids[i];
            m_db.Execute(QStringLiteral("UPDATE Invoice_Data SET Position=?, Beschreibung=?, Menge=?, Einheit=?, "
                                        "Einzelpreis=?, Rabatt_Prozent=?, Gesamtpreis=? WHERE ItemID=?"),
                         {r.position, r.description, CMoney::ToStored(r.quantity), r.unit, CMoney::ToStored(r.unitPrice),
                          CMoney::ToStored(r.discount), CMoney::ToStored(r.total), r.itemId});
        }
        trans.Commit();
    } catch (const CDbException& e) {
        Ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        return false;
    }
    for (int i = 0; i < int(current); ++i)
        shifted[i].itemId = m_rows[i].itemId;
    // Only after the commit; until then m_rows still holds the positions as the database had them.
    m_rows = shifted;
    SyncSize();
    GotoCell(0, current);
    if (GetViewLink())
        GetViewLink()->TakeFocus();
    return true;
}

bool CInvoiceGridCore::DeleteCurrentRow()
{
    const long row = GetCurrentRow();
    if (row < 0 || row >= m_rows.size())
        return false;
    const Row& r = m_rows[int(row)];
    // A position without a text of its own is named by its line, counted from 1.
    const QString name = r.position.isEmpty() ? QString::number(row + 1) : r.position;
    if (Ask(FormatStr(60664, name), 35041, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_ESCAPENO) != IDYES)
        return false;
    try {
        CDbTransaction trans(m_db);
        m_db.Execute(QStringLiteral("DELETE FROM Invoice_Data WHERE ItemID=?"), {r.itemId});
        CInvoicesSet(&m_db).WriteTotals(m_nInvoiceNo);
        trans.Commit();
    } catch (const CDbException& e) {
        Ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        return false;
    }
    // The cursor index does not move, so the position after the deleted one, or the empty line,
    // comes up under it.
    m_rows.removeAt(int(row));
    SyncSize();
    return true;
}

void CInvoiceGridCore::OnGetCell(int col, long row, CGridCell* cell)
{
    // Negative indexes are the headings. Column titles are consecutive strings from 35032 in enum
    // order, so ColPrice, number 4, takes 35036; the side heading gets colours but no text.
    if (row < 0 || col < 0) {
        if (row < 0 && col >= 0 && col < ColumnCount)
            cell->text = _str(35032 + col);
        cell->backColor = CGridCell::ColorDark;
        cell->textColor = CGridCell::ColorTextOnDark;
        return;
    }
    if (row % 2)
        cell->backColor = CGridCell::ColorShaded;
    if (IsNumberColumn(col) || col == ColUnit)
        cell->alignment = CGridCell::AlignRight;
    // Set before the return for the empty line, so the total is read-only there as well.
    cell->readOnly = col == ColTotal;
    if (row >= m_rows.size())
        return;   // the empty line
    const Row& r = m_rows[int(row)];
    if (r.position.isEmpty() && col != ColText)
        return;
    switch (col) {
    case ColPosition: cell->text = r.position; break;
    case ColText: cell->text = r.description; break;
    case ColUnit: cell->text = r.unit; break;
    case ColQuantity:
    case ColDiscount: {
        const qint64 v = col == ColQuantity ? r.quantity : r.discount;
        cell->text = v == 0 ? QString() : CMoney::Text(v);
        break;
    }
    // A position that counts in the invoice's total always shows its price and total (a stored
    // negative quantity from before such quantities were refused, too).
    case ColPrice:
        if (r.quantity > 0 || r.total != 0) {
            cell->text = CMoney::Text(r.unitPrice);
            if (r.unitPrice <= 0)
                cell->backColor = CGridCell::ColorDark;   // a missing price stands out
        }
        break;
    case ColTotal:
        if (r.quantity > 0 || r.total != 0) {
            cell->text = CMoney::Text(r.total);
            cell->textColor = CGridCell::ColorHighlighted;
        }
        break;
    default: break;
    }
}

bool CInvoiceGridCore::OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow)
{
    // Quantity, unit, price and discount lie side by side in the enum and all enter the total, so
    // leaving one of them repaints it.
    if (oldCol >= ColQuantity && oldCol <= ColDiscount)
        RedrawCell(ColTotal, oldRow);
    if (*newCol >= ColumnCount) {
        *newCol = 0;
        *newRow = std::min(oldRow + 1, GetNumberRows() - 1);
    }
    return true;
}

void CInvoiceGridCore::OnKeyDown(int* key, bool processed)
{
    // While a cell is being edited, Enter and Delete must not move the cursor or delete the
    // position.
    if (processed || IsEditing())
        return;
    if (*key == VK_ENTER_KEY) {
        const int col = GetCurrentCol();
        const long row = GetCurrentRow();
        if (col + 1 < ColumnCount)
            GotoCell(col + 1, row);
        else
            GotoCell(0, std::min(row + 1, GetNumberRows() - 1));
    } else if (*key == VK_DELETE_KEY) {
        DeleteCurrentRow();
    }
}

void CInvoiceGridCore::OnCharDown(int* key, bool processed)
{
    // Tab and Enter move the cursor, so they must not open an edit. Any other character starts one
    // with that character.
    if (processed || IsEditing() || *key == VK_TAB_KEY || *key == VK_ENTER_KEY)
        return;
    StartEdit(QChar(*key));
}

void CInvoiceGridCore::OnDClicked(int col, long row, bool)
{
    if (col != ColTotal)
        StartEdit(col, row);
}

int CInvoiceGridCore::OnRClicked(int, long, bool, bool)
{
    // The popup "grid" of the module's context menu; the grid asks while the button goes down.
    return 1;
}

int CInvoiceGridCore::OnGetColWidth(int col) const
{
    return col >= 0 && col < ColumnCount ? kWidths[col] : -1;
}

bool CInvoiceGridCore::OnCanSizeCol(int)
{
    return false;
}

int CInvoiceGridCore::OnGetDefBackColor(int) const
{
    return CGridCell::ColorBackground;
}
