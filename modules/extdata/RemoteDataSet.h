// The outside rows of read and write modes 0 and 1: table Remote_Data of an SQLite file linked
// into the jobs database. It lives in the jobs database's session, so one transaction covers
// the outside rows and the local ones, and its transaction calls nest inside the local one.
#pragma once
#include "RemoteRows.h"
#include "platform/db/DbConnection.h"

namespace farlink {

class CRemoteDataSet : public CRemoteRows {
public:
    // `jobs` is the jobs database with Remote_Data linked in; it must stay open while this
    // object lives. Throws CDbException (3078) when the table is not there.
    explicit CRemoteDataSet(CDbConnection& jobs);

    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() noexcept override;
    int CountRows(int sheetId) override;
    void ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row) override;
    void InsertRow(const CRemoteData& row) override;
    void UpdateRow(const CRemoteData& row) override;
    void DeleteRow(int sheetId, int rowId) override;
    void DeleteRows(int sheetId) override;

    // Links `remoteFile`'s table Remote_Data into the jobs database `jobsDatabase`; false, with
    // the reason, when the file or its table is missing.
    static bool Link(const QString& jobsDatabase, const QString& remoteFile, QString* error);

private:
    CDbConnection& m_db;
    int m_depth = 0;   // transactions begun here and still open
};

} // namespace farlink
