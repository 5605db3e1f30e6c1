// The outside rows in a table of an ODBC data source (read and write mode 2): a company database
// the administrator set up as a data source, with the table named by the setting "Table".
#pragma once
#include "RemoteRows.h"
#include "platform/db/ExternalDb.h"

namespace farlink {

class COdbcRemoteRows : public CRemoteRows {
public:
    // Connects to the data source `dsn` and works on `table` ("schema.table" or "table"; the
    // names go out unquoted, so the engine folds them as it folds its own). Throws CDbException
    // with the driver's text when it cannot connect, 3044 before connecting when a name is not
    // what the settings accept (CInstallSettings): nothing else reaches the SQL text.
    COdbcRemoteRows(const QString& dsn, const QString& table);
    ~COdbcRemoteRows() override;

    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() noexcept override;
    int CountRows(int sheetId) override;
    void ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row) override;
    // Updates keep the outside Order (the row's m_Order goes out only with a new row).
    void InsertRow(const CRemoteData& row) override;
    void UpdateRow(const CRemoteData& row) override;
    void DeleteRow(int sheetId, int rowId) override;
    void DeleteRows(int sheetId) override;

private:
    CExternalStatement& Statement(std::unique_ptr<CExternalStatement>& slot, const QString& sql);

    CExternalDb m_db;
    QString m_table;
    QStringList m_columns;        // every column, in binding order, as the SQL names them
    // Prepared once per connection: a sheet's rows run the same statement many times.
    std::unique_ptr<CExternalStatement> m_insert, m_update, m_deleteRow;
};

} // namespace farlink
