// The local side of the transfers: Sheet_Data, Sheets and Jobs of the jobs database.
#pragma once
#include "RemoteRows.h"
#include "platform/db/DbConnection.h"

class CSheetsSet;

namespace farlink {

class CSheetLocalRows : public CLocalRows {
public:
    // Works through `db`, the jobs database; it must stay open while this object lives.
    explicit CSheetLocalRows(CDbConnection& db);
    ~CSheetLocalRows() override;

    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() noexcept override;

    bool FindSheet(int sheetId, CSheetInfo& sheet) override;
    int CountRows(int sheetId) override;
    QVector<CRemoteData> ReadRows(int sheetId) override;
    void InsertRow(const CRemoteData& row) override;
    void DeleteRows(int sheetId) override;
    void RaiseJobNumber(int jobId) override;

    // The checks of the remote-data mode on the jobs database.
    bool IsSheetDataLinked() const;
    bool IsRowIdCounted() const;

private:
    CDbConnection& m_db;
    std::unique_ptr<CSheetsSet> m_sheets;   // kept open, moved to the sheet a transfer works on
};

} // namespace farlink
