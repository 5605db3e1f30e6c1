/*
 * Keeps the result of one field query in memory and serves it to the grid. m_keys and m_texts run
 * in parallel, one entry per record, and ShowField refills both inside a model reset. Cell edits
 * arrive through setData and end in WriteText, which the column commands call directly; it updates
 * the database first and the stored text after that. While no field is shown, the headings come
 * from m_codes and there are no records.
 */
#include "vocabox/LanguageTableModel.h"
#include "platform/UserInterface.h"
#include <QBrush>
#include <QColor>

CLanguageTableModel::CLanguageTableModel(CLanguageCatalogue* catalogue, QObject* parent)
    : QAbstractTableModel(parent), m_pCatalogue(catalogue), m_codes(catalogue->Languages())
{
}

void CLanguageTableModel::ShowLanguages(const QStringList& codes)
{
    beginResetModel();
    // An empty query makes HasField false, which switches the headings over to the codes.
    m_query = CLanguageFieldQuery();
    m_codes = codes;
    m_keys.clear();
    m_texts.clear();
    endResetModel();
}

void CLanguageTableModel::ShowField(const CLanguageFieldQuery& query)
{
    beginResetModel();
    // Reload passes m_query itself, so query can be this very member. Clearing m_query before this
    // line would lose the query to be run.
    m_query = query;
    m_keys.clear();
    m_texts.clear();
    try {
        const CDbRows rows = m_pCatalogue->Db().Select(query.sql);
        m_keys.reserve(rows.Count());
        m_texts.reserve(rows.Count());
        for (const QVariantList& row : rows.rows) {
            m_keys << row.value(0);
            QStringList texts;
            // Value 0 is the key, and only columns the table has use up a value. With the columns
            // Name_DEU, "" and Name_FRA, the row (7, "Haus", "maison") becomes "Haus", "" and
            // "maison".
            int next = 1;
            for (const QString& column : query.columns)
                texts << (column.isEmpty() ? QString() : row.value(next++).toString());
            m_texts << texts;
        }
    } catch (...) {
        // Half-read records are dropped, and the reset is closed before the exception goes on,
        // because attached views wait for the end of every reset that was begun.
        m_keys.clear();
        m_texts.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void CLanguageTableModel::Reload()
{
    if (!HasField())
        return;
    try {
        ShowField(m_query);
    } catch (const CDbException& e) {
        GetUI()->MessageBox(e.Text(), VocaboxCaption(), MB_OK | MB_ICONSTOP);
    }
}

QString CLanguageTableModel::Heading(int col) const
{
    return HasField() ? m_query.headings.value(col) : m_codes.value(col);
}

QStringList CLanguageTableModel::Headings() const
{
    return HasField() ? m_query.headings : m_codes;
}

bool CLanguageTableModel::IsColumnPresent(int col) const
{
    return HasField() && !m_query.columns.value(col).isEmpty();
}

QString CLanguageTableModel::Text(int record, int col) const
{
    // value() returns an empty text outside the stored range, which is how the extra last row
    // comes to show empty cells.
    return m_texts.value(record).value(col);
}

void CLanguageTableModel::WriteText(int record, int col, const QString& text)
{
    // Also guards the at() calls and the indexed assignment below, which need a valid record and
    // column.
    if (record < 0 || record >= RecordCount() || !IsColumnPresent(col))
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("The column \"%1\" cannot be written.").arg(Heading(col)));
    // A size of 0 means no limit. With a size of 5, "Haus" is accepted and "Häuser", with 6
    // characters, is refused before the database is touched.
    const int size = m_query.sizes.value(col);
    if (size > 0 && text.size() > size)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("The text is too long for the column \"%1\": it holds at most %2 characters.")
                               .arg(m_query.columns.at(col))
                               .arg(size));
    m_pCatalogue->Db().Execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                   .arg(QuoteIdentifier(m_query.table), QuoteIdentifier(m_query.columns.at(col)),
                                        m_query.KeyExpression()),
                               { text, m_keys.at(record) });
    // Reached only if the UPDATE did not throw, so a failed write leaves the old text in place.
    m_texts[record][col] = text;
    emit dataChanged(index(record, col), index(record, col));
}

int CLanguageTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RecordCount() + 1;
}

int CLanguageTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Headings().size();
}

QVariant CLanguageTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Before a field is shown no column counts as present, so HasField is needed here to keep the
    // cells white.
    const bool absent = HasField() && !IsColumnPresent(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text(index.row(), index.column());
    case Qt::BackgroundRole:
        return QBrush(absent ? QColor(0xd8, 0xd8, 0xd8) : QColor(Qt::white));
    default:
        return QVariant();
    }
}

QVariant CLanguageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return Heading(section);
    // Records are numbered from 1, and the extra last row has no number.
    return section < RecordCount() ? QVariant(section + 1) : QVariant(QString());
}

Qt::ItemFlags CLanguageTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The extra row and the greyed columns cannot be selected or edited; setData relies on these
    // flags to turn edits away.
    if (index.row() >= RecordCount() || !IsColumnPresent(index.column()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool CLanguageTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString();
    // An unchanged text counts as success without an UPDATE.
    if (text == Text(index.row(), index.column()))
        return true;
    try {
        WriteText(index.row(), index.column(), text);
        return true;
    } catch (const CDbException& e) {
        GetUI()->MessageBox(e.Text(), VocaboxCaption(), MB_OK | MB_ICONSTOP);
        emit dataChanged(index, index);   // the stored text shows again
        return false;
    }
}
