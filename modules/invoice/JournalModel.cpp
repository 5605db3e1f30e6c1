/*
 * Builds the invoice tree from the database, top lines at once and everything below only when a
 * line opens. DataRole in column 0 tells what a line is: a positive invoice number, a negative
 * kind, a sheet id coded below ItemSheetBase, or 0 for plain text. ExpandableRole and FilledRole
 * steer the loading: the view asks hasChildren and canFetchMore, then fetchMore runs ExpandItem.
 * The commands climb to the invoice line, let CInvoiceStatus change the database, then redraw or
 * remove that line. Invoices has one row per sheet; the row with MainRecord set supplies amounts,
 * date and status.
 */
#include "JournalModel.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/ShortDate.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"

#include <QBitmap>
#include <QFont>
#include <QLocale>

namespace {
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Amounts are handled in whole cents; an open catalog formats them, otherwise CMoney writes the
// number.
QString Currency(qint64 cents)
{
    CCatalog& catalog = GetCatalog();
    return catalog.IsOpen() ? catalog.FormatCurrency(CMoney::ToStored(cents)) : CMoney::Text(cents);
}

QString Percent(qint64 hundredths)
{
    return CMoney::Text(hundredths) + QStringLiteral(" %");
}

// A status command; a database error is shown (60667) and changes nothing.
CInvoiceStatus::Result Guarded(const CJournalModel::AskFn& ask, const std::function<CInvoiceStatus::Result()>& run)
{
    try {
        return run();
    } catch (const CDbException& e) {
        ask(FormatStr(60667, e.Text()), 35041, MB_OK | MB_ICONSTOP);
        // Callers redraw or remove a line only on Changed, so this result ends the command after
        // the message.
        return CInvoiceStatus::Unchanged;
    }
}

// A machine setting can replace the status names; an empty or absent one falls back to text 35006.
QString States()
{
    const QString states = GetMachineString(QStringLiteral("Invoice"), QStringLiteral("States"), QString());
    return states.isEmpty() ? _str(35006) : states;
}
}  // namespace

// The connection is held by reference and must outlive every read made through the model.
CJournalModel::CJournalModel(CDbConnection& db, const QPixmap& images, QObject* parent)
    : QStandardItemModel(parent), m_db(db), m_images(images)
{
    setHorizontalHeaderLabels({_str(35002), _str(35003), _str(35004), _str(35001), _str(35005)});
    for (int c : {1, 2})
        horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString CJournalModel::JournalDate(const QDateTime& date)
{
    return date.isValid() ? DayMonthText(date.date(), true) : QString();
}

// Cuts one 16-pixel picture from the strip: index 5 takes x from 80 to 95 and needs a strip at
// least 96 wide. A negative index, no strip or one too short gives an empty icon, so -1 serves as
// no picture.
QIcon CJournalModel::Image(int index) const
{
    if (index < 0 || m_images.isNull() || (index + 1) * 16 > m_images.width())
        return QIcon();
    QPixmap p = m_images.copy(index * 16, 0, 16, m_images.height());
    p.setMask(p.createMaskFromColor(Qt::white));   // white is transparent
    return QIcon(p);
}

bool CJournalModel::FillJournal(QString* error)
{
    removeRows(0, rowCount());
    CWaitCursor wait;
    try {
        const CDbRows numbers = m_db.Select(
            QStringLiteral("SELECT InvoiceNo FROM Invoices WHERE MainRecord<>0 ORDER BY InvoiceNo"));
        for (int i = 0; i < numbers.Count(); ++i) {
            const int number = numbers.Value(i, 0).toInt();
            QList<QStandardItem*> row = InvoiceRow(number);
            try {
                // The row is filled before it is appended, so a failed read leaves no half-filled
                // invoice in the tree.
                ShowInvoice(row, number);
            } catch (...) {
                qDeleteAll(row);   // not the model's yet
                throw;
            }
            appendRow(row);
        }
    } catch (const CDbException& e) {
        if (error)
            *error = FormatStr(60665, e.Text());
        return false;
    }
    return true;
}

QList<QStandardItem*> CJournalModel::RowItems(const QModelIndex& index) const
{
    QList<QStandardItem*> row;
    for (int c = 0; c < 5; ++c)
        row << itemFromIndex(index.siblingAtColumn(c));
    return row;
}

// The number stands in two places: in DataRole, whose positive value marks an invoice for
// InvoiceIndex, and in the text, from which InvoiceNumber reads it.
QList<QStandardItem*> CJournalModel::InvoiceRow(int number)
{
    QList<QStandardItem*> row;
    for (int c = 0; c < 5; ++c)
        row << new QStandardItem;
    row[0]->setText(QString::number(number));
    row[0]->setData(number, DataRole);
    row[0]->setData(true, ExpandableRole);
    row[0]->setForeground(kRed);
    row[0]->setIcon(Image(5));
    row[1]->setForeground(kRed);
    row[1]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QStandardItem* item : row)
        item->setEditable(false);
    return row;
}

// Amount, date, remark and status of an invoice line, read from its main row.
void CJournalModel::ShowInvoice(QList<QStandardItem*> row, int number)
{
    // Works on bare items, so it serves both a new row not yet in the tree and a shown one from
    // RowItems. Without a main row the items stay as they are.
    const CDbRows r = m_db.Select(QStringLiteral("SELECT RechnungsBetrag, Invoice_Date, Bemerkung, Inv_Status "
                                                 "FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0"), {number});
    if (r.IsEmpty())
        return;
    row[1]->setText(Currency(CMoney::FromStored(r.Value(0, 0).toDouble())));
    row[2]->setText(JournalDate(r.Value(0, 1).toDateTime()));
    row[3]->setText(r.Value(0, 2).toString());
    const int status = r.Value(0, 3).toInt();
    const CStatusCell cell = StatusCell(status, States());
    row[4]->setText(cell.text);
    row[4]->setIcon(Image(cell.image));
    // The status code is kept beside its text; InvoiceStatus reads it from here and does not ask
    // the database.
    row[4]->setData(status, DataRole);
    row[4]->setData(cell.image, ImageRole);
}

// Makes one child line. With data 0 it is plain text that InvoiceIndex climbs past; value and
// value2 fill columns 1 and 2, and columns 3 and 4 stay empty.
QList<QStandardItem*> CJournalModel::Line(const QString& caption, const QString& value, int data, int image, bool blue,
                                          bool expandable, const QString& value2)
{
    QList<QStandardItem*> row{new QStandardItem(caption), new QStandardItem(value), new QStandardItem(value2),
                              new QStandardItem, new QStandardItem};
    QFont font(QStringLiteral("Arial"), 8);
    row[0]->setFont(font);
    row[0]->setData(data, DataRole);
    row[0]->setData(expandable, ExpandableRole);
    row[0]->setIcon(Image(image));
    if (blue)
        row[0]->setForeground(kBlue);
    for (QStandardItem* item : row)
        item->setEditable(false);
    return row;
}

// An expandable line claims children before they exist, otherwise the view would show no opener to
// fetch them with. Once it is filled, the real rows decide.
bool CJournalModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return QStandardItemModel::hasChildren(parent);
    const QModelIndex first = parent.siblingAtColumn(0);
    if (parent.column() == 0 && first.data(ExpandableRole).toBool() && !first.data(FilledRole).toBool())
        return true;
    return QStandardItemModel::hasChildren(parent);
}

bool CJournalModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() == 0 && parent.data(ExpandableRole).toBool()
        && !parent.data(FilledRole).toBool();
}

void CJournalModel::fetchMore(const QModelIndex& parent)
{
    ExpandItem(parent);
}

// Climbs to the first line with a positive DataRole: from sheet line -107 over the job line -2 to
// the invoice, say 57. Climbing past the top gives an invalid index.
QModelIndex CJournalModel::InvoiceIndex(const QModelIndex& index) const
{
    QModelIndex i = index.siblingAtColumn(0);
    while (i.isValid() && i.data(DataRole).toInt() <= 0)
        i = i.parent();
    return i;
}

int CJournalModel::InvoiceNumber(const QModelIndex& index) const
{
    const QModelIndex i = InvoiceIndex(index);
    return i.isValid() ? i.data(Qt::DisplayRole).toString().toInt() : -1;
}

int CJournalModel::InvoiceStatus(const QModelIndex& index) const
{
    const QModelIndex i = InvoiceIndex(index);
    return i.isValid() ? i.siblingAtColumn(4).data(DataRole).toInt() : -1;
}

// Reads the main row with its job, then adds the children that belong to the kind of line. Those
// carry their own kind, so the tree grows one level per call.
void CJournalModel::ExpandItem(const QModelIndex& index)
{
    QStandardItem* item = itemFromIndex(index.siblingAtColumn(0));
    if (!item || !item->data(ExpandableRole).toBool() || item->data(FilledRole).toBool())
        return;
    // Set before reading: the line counts as loaded even when the read fails or finds nothing, so
    // the view does not ask again. Refresh clears it.
    item->setData(true, FilledRole);
    const int number = InvoiceNumber(index);
    const int data = item->data(DataRole).toInt();
    try {
        const CDbRows head = m_db.Select(
            QStringLiteral("SELECT i.GesamtBetrag, i.GesamtRabatt, i.GesamtRabatt_Prozent, i.MwSt_Betrag, "
                           "i.MwSt_Prozent, i.VersandKosten, i.LieferKondition, i.ZahlungsKondition, j.Job_Title, "
                           "j.Kunde1, j.Kunde2, j.Kunde3, j.Kunde_Ort, j.Kunde_PLZ, j.Kunde_Strasse, j.Kunde_Telefon, "
                           "j.Kunde_FAX, j.Liefer1, j.Liefer2, j.Liefer3, j.Liefer_Ort, j.Liefer_PLZ, j.Liefer_Strasse "
                           "FROM Invoices i JOIN Sheets s ON s.SheetID = i.SheetID JOIN Jobs j ON j.JobID = s.JobID "
                           "WHERE i.InvoiceNo=? AND i.MainRecord<>0"), {number});
        if (head.IsEmpty())
            return;
        auto v = [&](int c) { return head.Value(0, c).toString(); };
        auto money = [&](int c) { return Currency(CMoney::FromStored(head.Value(0, c).toDouble())); };
        // Returns the items, now owned by the tree, so that the caller can still colour them or
        // fill further columns.
        auto add = [item](QList<QStandardItem*> row) { item->appendRow(row); return row; };
        // The row is built before the value is tested, so an unused one has to be deleted here.
        auto addIf = [&](const QString& value, QList<QStandardItem*> row) {
            if (value.isEmpty())
                qDeleteAll(row);
            else
                item->appendRow(row);
        };
        if (data > 0) {
            add(Line(_str(35007), v(9), ItemCustomer, 2, true, true));
            add(Line(_str(35020), v(17), ItemSite, 13, true, true));
            // Counts all rows of the invoice, main or not, which gives the number of its sheets.
            const int sheets = m_db.SelectValue(QStringLiteral("SELECT count(*) FROM Invoices WHERE InvoiceNo=?"),
                                                {number}).toInt();
            add(Line(_str(35013), v(8), ItemJob, -1, true, true, FormatStr(35015, sheets)));
            add(Line(_str(35014), QString(), ItemDetails, 4, true, true));
        } else if (data == ItemCustomer || data == ItemSite) {
            // Customer and delivery columns are selected in the same order from here, so one
            // offset serves both: base + 2 is the town, column 12 or 20, and base + 4 the street,
            // 14 or 22.
            const int base = data == ItemCustomer ? 10 : 18;   // Kunde2 / Liefer2 onwards
            addIf(v(base), Line(_str(35012), v(base), 0, -1, true));
            addIf(v(base + 1), Line(QString(), v(base + 1), 0, -1, false));
            addIf(v(base + 2) + v(base + 3), Line(_str(35009), v(base + 2), 0, -1, true, false, v(base + 3)));
            addIf(v(base + 4), Line(_str(35008), v(base + 4), 0, -1, true));
            if (data == ItemCustomer) {
                addIf(v(15), Line(_str(35010), v(15), 0, 7, true));
                addIf(v(16), Line(_str(35011), v(16), 0, -1, true));
            }
        } else if (data == ItemJob) {
            const CDbRows sheets = m_db.Select(
                QStringLiteral("SELECT s.SheetID, s.Sheet_Title FROM Invoices i JOIN Sheets s ON s.SheetID = i.SheetID "
                               "WHERE i.InvoiceNo=? ORDER BY i.rowid"), {number});
            // The id is coded below the fixed kinds: sheet 7 becomes -7 - 100 = -107, clear of -1
            // to -4, and the next branch turns it back into 7.
            for (int i = 0; i < sheets.Count(); ++i)
                add(Line(sheets.Value(i, 1).toString(), QString(), -sheets.Value(i, 0).toInt() + ItemSheetBase, 8,
                         true, true));
        } else if (data <= ItemSheetBase) {
            const int sheetId = -(data - ItemSheetBase);
            const CDbRows s = m_db.Select(
                QStringLiteral("SELECT Liefertermin, Anlage, Bearbeiter, Zeichnung FROM Sheets WHERE SheetID=?"),
                {sheetId});
            if (!s.IsEmpty()) {
                add(Line(_str(35019), JournalDate(s.Value(0, 0).toDateTime()), 0, 6, true));
                addIf(s.Value(0, 1).toString(), Line(_str(35016), s.Value(0, 1).toString(), 0, -1, true));
                addIf(s.Value(0, 2).toString(), Line(_str(35017), s.Value(0, 2).toString(), 0, 10, true));
                addIf(s.Value(0, 3).toString(), Line(_str(35018), s.Value(0, 3).toString(), 0, -1, true));
            }
        } else if (data == ItemDetails) {
            auto amount = [&](UINT caption, int c, const QString& extra = QString()) {
                QList<QStandardItem*> row = add(Line(_str(caption), money(c), 0, -1, true, false, extra));
                row[1]->setForeground(kRed);
            };
            amount(35021, 0);
            // The rate goes through the same conversion to hundredths as an amount and lands in
            // column 2.
            amount(35022, 1, Percent(CMoney::FromStored(head.Value(0, 2).toDouble())));
            amount(35023, 3, Percent(CMoney::FromStored(head.Value(0, 4).toDouble())));
            amount(35024, 5);
            QList<QStandardItem*> d = add(Line(_str(35025), QString(), 0, -1, true));
            d[3]->setText(v(6));
            QList<QStandardItem*> p = add(Line(_str(35026), QString(), 0, -1, true));
            p[3]->setText(v(7));
        }
    } catch (const CDbException&) {
        // Nothing is added; the line stays closed.
    }
}

CInvoiceStatus::Result CJournalModel::SetStatus(const QModelIndex& index, int status, const AskFn& ask)
{
    const QModelIndex inv = InvoiceIndex(index);
    const int number = InvoiceNumber(index);
    if (number <= 0)
        return CInvoiceStatus::NotFound;
    const CInvoiceStatus::Result result = Guarded(ask, [&] {
        // The question is handed over as a callback, so it can be put from within the status
        // change; only IDYES counts as consent.
        return CInvoiceStatus(m_db).SetStatus(number, status, [&] {
            return ask(FormatStr(60663, number), 35041, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_ESCAPENO) == IDYES;
        });
    });
    if (result == CInvoiceStatus::NotPriced)
        ask(_str(35043), 35041, MB_OK | MB_ICONSTOP);
    // Only the invoice's own line is read again; children already loaded stay, since none of them
    // shows the status.
    if (result == CInvoiceStatus::Changed)
        ShowInvoice(RowItems(inv), number);
    return result;
}

CInvoiceStatus::Result CJournalModel::Cancel(const QModelIndex& index, const AskFn& ask)
{
    const QModelIndex inv = InvoiceIndex(index);
    const int number = InvoiceNumber(index);
    if (number <= 0)
        return CInvoiceStatus::NotFound;
    const CInvoiceStatus::Result result = Guarded(ask, [&] {
        return CInvoiceStatus(m_db).Cancel(number, [&] {
            return ask(FormatStr(60661, number), 35041, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_ESCAPENO) == IDYES;
        });
    });
    if (result == CInvoiceStatus::Booked)
        ask(FormatStr(60662, number), 35041, MB_OK | MB_ICONSTOP);
    // The children go with the line, and indexes taken from it earlier are invalid from here on.
    if (result == CInvoiceStatus::Changed)
        removeRow(inv.row(), inv.parent());
    return result;
}

void CJournalModel::Refresh(const QModelIndex& index)
{
    const QModelIndex inv = InvoiceIndex(index);
    QStandardItem* item = itemFromIndex(inv);
    if (!item)
        return;
    // Dropping the children and clearing FilledRole makes hasChildren and canFetchMore offer them
    // again at the next opening.
    item->removeRows(0, item->rowCount());
    item->setData(false, FilledRole);
    try {
        ShowInvoice(RowItems(inv), InvoiceNumber(inv));
    } catch (const CDbException&) {
        // The invoice's line stays without its rows, as a failed read of the journal leaves it (above).
    }
}
