// The production run driver.
#include "support/ProductionDriver.h"
#include "app/Globals.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/UserAbort.h"
#include "platform/db/DbConnection.h"

QVector<int> CProductionDriver::SheetRows(int sheetId)
{
    CSheetDataSet rows;
    rows.m_strFilter = QStringLiteral("SheetID = ?");
    rows.m_params = {sheetId};
    rows.m_strSort = QStringLiteral("RowID");
    rows.Open();
    QVector<int> ids;
    for (; !rows.IsEOF(); rows.MoveNext())
        ids.append(rows.m_RowID);
    rows.Close();
    return ids;
}

int CProductionDriver::GenerateSheet(int sheetId, CProductionResult& result)
{
    // The sheet hands its rows to the run, as the generate command and the batch production do:
    // the job is opened on the sheet and its sheet walks the rows.
    CDbConnection db;
    OpenJobsDatabase(db);
    const CDbRows names = db.Select(QStringLiteral("SELECT Jobs.Job_Title, Sheets.Sheet_Title FROM Sheets "
                                                   "JOIN Jobs ON Jobs.JobID = Sheets.JobID WHERE Sheets.SheetID = ?"),
                                    {sheetId});
    if (names.IsEmpty())
        return 0;
    CJobDoc doc;
    if (!doc.OpenJob(names.Value(0, 0).toString(), names.Value(0, 1).toString()) || !doc.GetCurrentSheet())
        return 0;
    CUGSheet* sheet = doc.GetCurrentSheet();
    sheet->SetCurrentSheet(sheetId);
    const int failed = sheet->GenerateShapes();
    if (failed < 0)
        throw CUserAbort();
    for (int rowId : SheetRows(sheetId)) {
        const CDbRows row = db.Select(QStringLiteral("SELECT Status, ErrMsg FROM Sheet_Data WHERE RowID = ?"), {rowId});
        const bool ok = row.IsEmpty() || (row.Value(0, 0).toLongLong() & 0x1000) == 0;
        if (!ok)
            result.errors << row.Value(0, 1).toString();
        if (afterRow)
            afterRow(rowId, ok);
    }
    return failed;
}

namespace {

bool RecordOrder(int sheetId, int shopNo, quint32 bits)
{
    CSheetsSet sheets;
    return sheets.FindSheet(sheetId) && sheets.SetOrderInfo(shopNo, bits);
}

} // namespace

CProductionResult CProductionDriver::ProduceSheet(int sheetId, int productionType, int shopNo)
{
    CProductionResult result;
    CDuctFactory* factory = GetFactory();
    result.shopNo = factory->StartProduction(productionType, shopNo);
    if (result.shopNo <= 0)
        return result;
    try {
        result.failedRows = GenerateSheet(sheetId, result);
    } catch (const CUserAbort&) {
        result.aborted = true;
        factory->CancelProduction();
        return result;
    }
    if (result.failedRows > 0) {
        factory->CancelProduction();
        return result;
    }
    if (!RecordOrder(sheetId, result.shopNo, SHEET_ORDERED)) {
        factory->CancelProduction();
        return result;
    }
    result.finished = factory->FinishProduction(quiet);
    return result;
}

CProductionResult CProductionDriver::ProduceBatch(const QVector<int>& sheets, int productionType)
{
    CProductionResult result;
    CDuctFactory* factory = GetFactory();
    result.shopNo = factory->StartProduction(productionType, 0);
    if (result.shopNo <= 0)
        return result;
    try {
        for (int sheetId : sheets) {
            const int failed = GenerateSheet(sheetId, result);
            result.failedRows += failed;
            if (failed == 0 && factory->SetBookmarks())
                result.goodSheets.append(sheetId);
            else
                factory->RewindRecords();
        }
    } catch (const CUserAbort&) {
        result.aborted = true;
        factory->CancelProduction();
        return result;
    }
    bool recorded = !result.goodSheets.isEmpty();
    for (int sheetId : result.goodSheets)
        recorded = recorded && RecordOrder(sheetId, result.shopNo, SHEET_ORDERED | SHEET_BATCH);
    if (!recorded) {
        factory->CancelProduction();
        return result;
    }
    result.finished = factory->FinishProduction(quiet);
    return result;
}
