// The remote-data module's state and its five operations: switching on, reading a sheet's rows
// in, writing them back, counting up a job's running number, and the sheets it may write.
//
// A sheet's rows are written back or deleted outside only when the module has read them
// completely since it was loaded (or the host marked the sheet as just imported): a sheet whose
// read failed or was cut short is never wiped outside.
#pragma once
#include "FarlinkSettings.h"
#include "TimingLog.h"
#include "RemoteRows.h"
#include "platform/db/DbConnection.h"
#include <QSet>
#include <functional>
#include <memory>

namespace farlink {

class CSheetLocalRows;

class CFarlink {
public:
    CFarlink();
    ~CFarlink();

    // Checks the installation's settings and the jobs database, links the file standing for
    // the outside table, reads "farlink.ini". False, after a message, when the mode cannot be
    // used.
    bool InitRemoteData();
    // Copies the sheet's outside rows into Sheet_Data. `keepLocal` receives true when local
    // rows were there and the user kept them.
    bool GetRemoteData(int sheetId, bool* keepLocal);
    // Writes the sheet's local rows back (flag 0: only the local rows go, 1: changed rows are
    // written, 2: every row is written) and removes them locally. 1 on success.
    int PutRemoteData(int sheetId, int flag);
    // Counts up LfdNr of the job.
    void CloseRemoteData(int jobId);
    // The host filled the sheet itself (an import): its rows may be written out.
    void MarkFetched(int sheetId) { m_fetched.insert(sheetId); }
    bool IsFetched(int sheetId) const { return m_fetched.contains(sheetId); }
    // Lets go of the jobs database and the log file.
    void Shutdown();

    CFarlinkSettings& Settings() { return m_settings; }
    CTimingLog& Timing() { return m_timing; }
    const CInstallSettings& Install() const { return m_install; }

    // How the outside rows of a mode are opened (tests put their own in; the default opens
    // Remote_Data of the jobs database for modes 0 and 1 and the data source for mode 2).
    std::function<std::unique_ptr<CRemoteRows>(int mode)> m_openRemote;
    // The local rows; set by InitRemoteData.
    CLocalRows* Local() const { return m_local; }

private:
    std::unique_ptr<CRemoteRows> OpenRemote(int mode);
    QString SheetTitle(int sheetId, CSheetInfo& sheet, bool& found);
    CRemoteData Outgoing(const CRemoteData& local, const CSheetInfo* sheet);
    bool ReadPath(int sheetId, const QString& title, int mode);
    // The write paths; throw CDbException, rolled back by the caller.
    void WriteSafe(int sheetId, const CSheetInfo* sheet, const QString& title, int flag);
    void WriteQuick(int sheetId, const CSheetInfo* sheet, const QString& title, int flag,
                    bool direct);
    void DeleteLocal(int sheetId);

    CInstallSettings m_install;
    CFarlinkSettings m_settings;
    CTimingLog m_timing;
    std::unique_ptr<CDbConnection> m_db;            // the jobs database
    std::unique_ptr<CSheetLocalRows> m_ownLocal;
    CLocalRows* m_local = nullptr;
    QSet<int> m_fetched;
    int m_nRows = 0;                                // rows copied by the last transfer
};

} // namespace farlink
