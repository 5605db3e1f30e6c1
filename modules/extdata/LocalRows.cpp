// Sheet rows through the program's record sets. Sheet_Data is read and written column by column
// by name, so amounts and ids above 32767 arrive whole.
#include "LocalRows.h"
#include "jobs/JobsSets.h"
#include "platform/db/DbLinks.h"

namespace farlink {

CSheetLocalRows::CSheetLocalRows(CDbConnection& db) : m_db(db) {}
CSheetLocalRows::~CSheetLocalRows() = default;

void CSheetLocalRows::BeginTrans() { m_db.BeginTrans(); }
void CSheetLocalRows::CommitTrans() { m_db.CommitTrans(); }
void CSheetLocalRows::Rollback() noexcept
{
    try {
        if (m_db.GetTransDepth() > 0)
            m_db.Rollback();
    } catch (...) {
        // A failed rollback leaves the transaction to the engine, which drops it with the connection.
    }
}

bool CSheetLocalRows::FindSheet(int sheetId, CSheetInfo& sheet)
{
    if (!m_sheets)
        m_sheets = std::make_unique<CSheetsSet>(&m_db);
    if (!m_sheets->FindSheet(sheetId))
        return false;
    sheet.m_SheetID = m_sheets->m_SheetID;
    sheet.m_Title = m_sheets->m_Sheet_Title;
    sheet.m_MaterialID = int(DbWholeValue(m_sheets->GetFieldValue(QStringLiteral("MaterialID"))));
    sheet.m_DruckStufeID = int(DbWholeValue(m_sheets->GetFieldValue(QStringLiteral("DruckStufeID"))));
    sheet.m_DichtheitsklassenID = int(DbWholeValue(m_sheets->GetFieldValue(QStringLiteral("DichtheitsklassenID"))));
    return true;
}

int CSheetLocalRows::CountRows(int sheetId)
{
    return int(DbWholeValue(
        m_db.SelectValue(QStringLiteral("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ?"), {sheetId})));
}

namespace {
// Sheet_Data columns in the outside row's order, for the columns both share.
struct SColumn {
    QString local;
    int remote;   // index in RemoteColumns()
};
const QVector<SColumn>& SharedColumns()
{
    static const QVector<SColumn> columns = [] {
        // Every outside column but Order, Firma and Uebernahme, three of them under a local name.
        QVector<SColumn> c;
        const QStringList& remote = RemoteColumns();
        for (int i = 0; i < remote.size(); ++i) {
            const QString& name = remote.at(i);
            if (name == QLatin1String("Order") || name == QLatin1String("Firma") || name == QLatin1String("Uebernahme"))
                continue;
            const char* local = name == QLatin1String("Position") ? "Label"
                                : name == QLatin1String("Gruppe") ? "Units"
                                : name == QLatin1String("Stat")   ? "Status"
                                                                  : nullptr;
            c.append({local ? QString::fromLatin1(local) : name, i});
        }
        return c;
    }();
    return columns;
}
} // namespace

QVector<CRemoteData> CSheetLocalRows::ReadRows(int sheetId)
{
    // The table itself, unbound: the sheet-row set's 16-bit members would cut amounts and ids.
    CDbRecordset set(&m_db);
    set.m_strFilter = QStringLiteral("SheetID = ?");
    set.m_params = {sheetId};
    set.m_strSort = QStringLiteral("RowID");
    set.Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("Sheet_Data"));
    QVector<CRemoteData> rows;
    for (; !set.IsEOF(); set.MoveNext()) {
        QVariantList values = RemoteValues(CRemoteData());
        for (const SColumn& c : SharedColumns())
            values[c.remote] = set.GetFieldValue(c.local);
        rows.append(RemoteFromValues(values));
    }
    return rows;
}

void CSheetLocalRows::InsertRow(const CRemoteData& r)
{
    // One statement per row; the row keeps its outside RowID, so no id is drawn from the counter.
    static const QString sql = [] {
        QStringList names{QuoteIdentifier(QStringLiteral("Order"))};
        for (const SColumn& c : SharedColumns())
            names << QuoteIdentifier(c.local);
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)")
            .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }();
    const QVariantList values = RemoteValues(r);
    QVariantList bound{0};
    for (const SColumn& c : SharedColumns())
        bound << values[c.remote];
    m_db.Execute(sql, bound);
}

void CSheetLocalRows::DeleteRows(int sheetId)
{
    m_db.Execute(QStringLiteral("DELETE FROM Sheet_Data WHERE (SheetID = 0 OR SheetID = ?)"), {sheetId});
}

void CSheetLocalRows::RaiseJobNumber(int jobId)
{
    m_db.Execute(QStringLiteral("UPDATE Jobs SET LfdNr = LfdNr + 1 WHERE JobID = ?"), {jobId});
}

bool CSheetLocalRows::IsSheetDataLinked() const
{
    return IsLinked(m_db.GetName(), QStringLiteral("Sheet_Data"));
}

bool CSheetLocalRows::IsRowIdCounted() const
{
    int keys = 0;
    bool rowIdKey = false;
    for (const CDbFieldInfo& f : m_db.GetColumns(QStringLiteral("Sheet_Data"))) {
        if (f.primaryKey)
            ++keys;
        if (f.name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0) {
            if (f.autoIncrement)
                return true;
            rowIdKey = f.primaryKey && f.declaredType.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    }
    // A sole INTEGER PRIMARY KEY is counted by the engine.
    return rowIdKey && keys == 1;
}

} // namespace farlink
