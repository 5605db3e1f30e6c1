// The outside rows through the ODBC connection of the platform layer. Every value is bound;
// only the table name (checked) and the fixed column names are part of the SQL text.
#include "OdbcRemoteRows.h"
#include "FarlinkSettings.h"

namespace farlink {

namespace {

// The outside order belongs to the company database: a row keeps it when the sheet rewrites it.
bool IsUpdatedColumn(const QString& column)
{
    // Compared without regard to case, so "Order" and "order" both count as the outside order;
    // every other column gives true.
    return column.compare(QLatin1String("Order"), Qt::CaseInsensitive) != 0;
}

} // namespace

// Builds the column list that the insert, update and select texts share. It keeps RemoteColumns()
// order, so position i here, in RemoteValues() and in RemoteFromValues() means the same column.
COdbcRemoteRows::COdbcRemoteRows(const QString& dsn, const QString& table)
{
    // A table name cannot be bound as a value and is pasted into each SQL text, so it is checked
    // before it is stored or a connection is opened.
    if (!CInstallSettings::IsValidTable(table))
        throw CDbException(CDbException::InvalidPath, QStringLiteral("Not a valid table name: %1").arg(table));
    m_table = table;
    m_db.Open(dsn);
    // The test also serves to pick out the one reserved word: only Order is quoted, in lower case,
    // because quoting stops the engine from folding it.
    for (const QString& c : RemoteColumns())
        m_columns << (IsUpdatedColumn(c) ? c : m_db.QuoteIdentifier(c.toLower()));
}

COdbcRemoteRows::~COdbcRemoteRows()
{
    // Statements first: they use the connection.
    m_insert.reset();
    m_update.reset();
    m_deleteRow.reset();
}

// Prepares `sql` on the first call for a slot and returns the same statement afterwards, ignoring
// the text. A slot must therefore stand for one fixed text; only the bound values may change
// between calls. The slot keeps ownership.
CExternalStatement& COdbcRemoteRows::Statement(std::unique_ptr<CExternalStatement>& slot, const QString& sql)
{
    if (!slot)
        slot = std::make_unique<CExternalStatement>(m_db, sql);
    return *slot;
}

void COdbcRemoteRows::BeginTrans()
{
    m_db.BeginTrans();
}

void COdbcRemoteRows::CommitTrans()
{
    m_db.CommitTrans();
}

void COdbcRemoteRows::Rollback() noexcept
{
    try {
        // With no transaction open this does nothing, so an error path may call it without knowing
        // how far the transfer got.
        if (m_db.InTransaction())
            m_db.Rollback();
    } catch (...) {
        // A lost connection takes its transaction with it.
    }
}

int COdbcRemoteRows::CountRows(int sheetId)
{
    const QVariant n = m_db.SelectValue(QStringLiteral("select count(*) from %1 where sheetid = ?").arg(m_table), {sheetId});
    return n.toInt();
}

// `row` runs while the select is still open on this connection, one call per fetched row, so the
// outside rows are never all held in memory here.
void COdbcRemoteRows::ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row)
{
    CExternalStatement select(
        m_db, QStringLiteral("select %1 from %2 where SheetID = ? order by RowID").arg(m_columns.join(QStringLiteral(", ")), m_table));
    select.Execute({sheetId});
    const int count = m_columns.size();
    QVariantList values;
    values.reserve(count);
    while (select.Next()) {
        values.clear();
        for (int i = 0; i < count; ++i)
            values << select.Value(i);
        row(RemoteFromValues(values));
    }
}

void COdbcRemoteRows::InsertRow(const CRemoteData& row)
{
    // Tested here as well as in Statement(), to save building the text again for each row.
    if (!m_insert) {
        const QStringList marks(m_columns.size(), QStringLiteral("?"));
        Statement(m_insert, QStringLiteral("insert into %1 (%2) values (%3)")
                                .arg(m_table, m_columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    }
    m_insert->Execute(RemoteValues(row));
}

void COdbcRemoteRows::UpdateRow(const CRemoteData& row)
{
    if (!m_update) {
        QStringList sets;
        // The test reads RemoteColumns(), not m_columns, where Order is already quoted and would
        // no longer match.
        for (int i = 0; i < m_columns.size(); ++i)
            if (IsUpdatedColumn(RemoteColumns().at(i)))
                sets << m_columns.at(i) + QStringLiteral(" = ?");
        Statement(m_update, QStringLiteral("update %1 set %2 where SheetID = ? and RowID = ?")
                                .arg(m_table, sets.join(QStringLiteral(", "))));
    }
    const QVariantList all = RemoteValues(row);
    QVariantList values;
    // Must leave out the same column as the SET list: 37 of the 38 values remain, and the two keys
    // for the WHERE make 39 bound values.
    for (int i = 0; i < all.size(); ++i)
        if (IsUpdatedColumn(RemoteColumns().at(i)))
            values << all.at(i);
    values << row.m_SheetID << row.m_RowID;
    m_update->Execute(values);
}

void COdbcRemoteRows::DeleteRow(int sheetId, int rowId)
{
    Statement(m_deleteRow, QStringLiteral("delete from %1 where SheetID = ? and RowID = ?").arg(m_table))
        .Execute({sheetId, rowId});
}

void COdbcRemoteRows::DeleteRows(int sheetId)
{
    m_db.Execute(QStringLiteral("delete from %1 where SheetID = ?").arg(m_table), {sheetId});
}

} // namespace farlink
