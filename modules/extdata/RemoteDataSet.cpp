// Remote_Data as the outside table: plain statements with bound values on the jobs session.
#include "RemoteDataSet.h"
#include "platform/db/DbLinks.h"
#include <QFileInfo>

namespace farlink {

namespace {
// The statements depend on the fixed column list only: built once, not per row.
struct SStatements {
    // Each text takes its values in RemoteColumns() order; `update` takes SheetID and RowID once
    // more at the end, for its WHERE.
    QString select, insert, update;
};
const SStatements& Statements()
{
    static const SStatements s = [] {
        QStringList names, marks, sets;
        for (const QString& c : RemoteColumns()) {
            names << QuoteIdentifier(c);
            marks << QStringLiteral("?");
            // names.last() is the name just quoted, so all three lists stay in step. Order is in
            // the SET list too, which means an update here writes the row's m_Order.
            sets << names.last() + QStringLiteral(" = ?");
        }
        const QString columns = names.join(QStringLiteral(", "));
        return SStatements{
            QStringLiteral("SELECT %1 FROM Remote_Data WHERE SheetID = ? ORDER BY RowID").arg(columns),
            QStringLiteral("INSERT INTO Remote_Data (%1) VALUES (%2)").arg(columns, marks.join(QStringLiteral(", "))),
            QStringLiteral("UPDATE Remote_Data SET %1 WHERE SheetID = ? AND RowID = ?").arg(sets.join(QStringLiteral(", ")))};
    }();
    return s;
}
} // namespace

CRemoteDataSet::CRemoteDataSet(CDbConnection& jobs) : m_db(jobs)
{
    // Checked once at the start, so a missing link shows up before a transfer has changed
    // anything.
    if (!m_db.TableExists(QStringLiteral("Remote_Data")))
        throw CDbException(CDbException::TableNotFound, QStringLiteral("Table Remote_Data does not exist."));
}

void CRemoteDataSet::BeginTrans()
{
    m_db.BeginTrans();
    // Counted only after the begin succeeded: when BeginTrans throws, there is nothing of this
    // object's to roll back.
    ++m_depth;
}

void CRemoteDataSet::CommitTrans()
{
    m_db.CommitTrans();
    // Lowered only after the commit succeeded. If it throws, the transaction still counts as open
    // and a following Rollback() acts on it.
    --m_depth;
}

void CRemoteDataSet::Rollback() noexcept
{
    try {
        // The connection is shared with the local side. Without the count, a rollback with nothing
        // begun here could undo a transaction that the local side opened.
        if (m_depth > 0) {
            // Lowered before the call, so a rollback that throws is not tried a second time for
            // the same level.
            --m_depth;
            m_db.Rollback();
        }
    } catch (...) {
        // A failed rollback leaves the transaction to the engine, which drops it with the connection.
    }
}

int CRemoteDataSet::CountRows(int sheetId)
{
    return int(DbWholeValue(
        m_db.SelectValue(QStringLiteral("SELECT COUNT(*) FROM Remote_Data WHERE SheetID = ?"), {sheetId})));
}

void CRemoteDataSet::ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row)
{
    // The whole result is fetched before the first callback, so an error of the select comes
    // before any row is handed over.
    const CDbRows rows = m_db.Select(Statements().select, {sheetId});
    for (const QVariantList& values : rows.rows)
        row(RemoteFromValues(values));
}

void CRemoteDataSet::InsertRow(const CRemoteData& row)
{
    m_db.Execute(Statements().insert, RemoteValues(row));
}

void CRemoteDataSet::UpdateRow(const CRemoteData& row)
{
    QVariantList values = RemoteValues(row);
    // The update has 38 marks in SET and two in WHERE, so the keys are bound twice: in their
    // column places and again at the end, SheetID before RowID.
    values << row.m_SheetID << row.m_RowID;
    m_db.Execute(Statements().update, values);
}

void CRemoteDataSet::DeleteRow(int sheetId, int rowId)
{
    m_db.Execute(QStringLiteral("DELETE FROM Remote_Data WHERE SheetID = ? AND RowID = ?"), {sheetId, rowId});
}

void CRemoteDataSet::DeleteRows(int sheetId)
{
    m_db.Execute(QStringLiteral("DELETE FROM Remote_Data WHERE SheetID = ?"), {sheetId});
}

// Tests the file first and the table after linking, so that each failure gets its own reason.
// `error` may be null and is left untouched on success.
bool CRemoteDataSet::Link(const QString& jobsDatabase, const QString& remoteFile, QString* error)
{
    if (!QFileInfo(remoteFile).isFile()) {
        if (error)
            *error = QStringLiteral("the file %1 does not exist").arg(remoteFile);
        return false;
    }
    SetLink(jobsDatabase, remoteFile, QStringLiteral("Remote_Data"));
    // SetLink's outcome is read back here: only a table that can be seen through the link counts
    // as success.
    if (IsLinked(jobsDatabase, QStringLiteral("Remote_Data")))
        return true;
    if (error)
        *error = QStringLiteral("the file %1 holds no table Remote_Data").arg(remoteFile);
    return false;
}

} // namespace farlink
