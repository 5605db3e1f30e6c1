// The production run driver.
#include "support/ProductionDriver.h"
#include "host/Globals.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/UserAbort.h"
#include "platform/db/DbConnection.h"
#include "script/ScriptError.h"

// Produces one sheet or a batch of sheets through the duct factory and gathers the outcome in a
// CProductionResult. ProduceSheet and ProduceBatch start a production, let GenerateSheet work
// through the rows, then finish or cancel it. Guarded turns database and script errors into text
// and cancels the run, while a user abort passes through it as an exception for the caller to
// handle. Orders are recorded by a function handed to the factory.
QVector<int> CProductionDriver::SheetRows(int sheetId)
{
    CSheetDataSet rows;
    rows.m_strFilter = QStringLiteral("SheetID = ?");
    rows.m_params = {sheetId};
    rows.m_strSort = QStringLiteral("RowID");
    rows.Open();
    // The ids are gathered first and the set is closed, so none stays open while the caller works
    // on the rows.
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
    // OpenJob takes titles while the caller has an id, so the join fetches both.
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
    // A negative count stands for an abort. As an exception it gets past Guarded to the catch in
    // the callers.
    if (failed < 0)
        throw CUserAbort();
    // Runs after the whole sheet is generated: afterRow is told of the rows in RowID order, with
    // the status read back from the database.
    for (int rowId : SheetRows(sheetId)) {
        const CDbRows row = db.Select(QStringLiteral("SELECT Status, ErrMsg FROM Sheet_Data WHERE RowID = ?"), {rowId});
        // Bit 0x1000 marks a failed row: 0x1001 is an error, 0x0001 is not. A row that is no
        // longer there counts as good.
        const bool ok = row.IsEmpty() || (row.Value(0, 0).toLongLong() & 0x1000) == 0;
        if (!ok)
            result.errors << row.Value(0, 1).toString();
        if (afterRow)
            afterRow(rowId, ok);
    }
    return failed;
}

namespace {

// The order of a sheet, recorded as the sheet's command does: inside the run's transaction.
COrderRecorder OrderOf(int sheetId, int shopNo, quint32 bits)
{
    // Captured by value, because the function runs after OrderOf has returned.
    return [sheetId, shopNo, bits] {
        CSheetsSet sheets;
        return sheets.FindSheet(sheetId) && sheets.SetOrderInfo(shopNo, bits);
    };
}

} // namespace

// A database or script error that reached the driver: the run is cancelled and the text told.
template <class F>
bool CProductionDriver::Guarded(CProductionResult& result, F&& work)
{
    QString text;
    try {
        work();
        return true;
    } catch (const CUserAbort&) {
        throw;
    } catch (const CDbException& e) {
        text = e.Text();
    } catch (const CScriptError& e) {
        text = e.GetErrorText();
    }
    result.failure = text;
    result.errors << text;
    // Cancelled before `failed` is called, so the callback finds the run already ended.
    GetFactory()->CancelProduction();
    if (failed)
        failed(text);
    return false;
}

CProductionResult CProductionDriver::ProduceSheet(int sheetId, int productionType, int shopNo)
{
    CProductionResult result;
    CDuctFactory* factory = GetFactory();
    if (!Guarded(result, [&] { result.shopNo = factory->StartProduction(productionType, shopNo); }) || result.shopNo <= 0)
        return result;
    try {
        // When this is false Guarded has already cancelled the run.
        if (!Guarded(result, [&] { result.failedRows = GenerateSheet(sheetId, result); }))
            return result;
    } catch (const CUserAbort&) {
        result.aborted = true;
        factory->CancelProduction();
        return result;
    }
    // One failed row is enough to cancel the production of a single sheet.
    if (result.failedRows > 0) {
        factory->CancelProduction();
        return result;
    }
    Guarded(result, [&] {
        // Uses the number StartProduction returned, which may differ from the one asked for.
        result.finished = factory->FinishProduction(quiet, OrderOf(sheetId, result.shopNo, SHEET_ORDERED));
    });
    return result;
}

CProductionResult CProductionDriver::ProduceBatch(const QVector<int>& sheets, int productionType)
{
    CProductionResult result;
    CDuctFactory* factory = GetFactory();
    if (!Guarded(result, [&] { result.shopNo = factory->StartProduction(productionType, 0); }) || result.shopNo <= 0)
        return result;
    try {
        for (int sheetId : sheets) {
            bool stopped = false;
            const bool ok = Guarded(result, [&] {
                const int failed = GenerateSheet(sheetId, result);
                result.failedRows += failed;
                // A sheet with failed rows is left out and the batch goes on: of sheets 7, 8 and 9
                // with a failure in 8, goodSheets ends as 7 and 9.
                if (failed > 0) {
                    factory->RewindRecords();
                    return;
                }
                // A checkpoint that cannot be stored ends the batch, as the batch dialog does.
                if (factory->SetBookmarks(OrderOf(sheetId, result.shopNo, SHEET_ORDERED | SHEET_BATCH))) {
                    result.goodSheets.append(sheetId);
                } else {
                    result.failure = g_sLastError;
                    result.errors << g_sLastError;
                    factory->CancelProduction();
                    // A return here would leave only the lambda, and Guarded reports success as
                    // nothing was thrown; the flag carries the stop out to the loop.
                    stopped = true;
                }
            });
            if (!ok || stopped)
                return result;
        }
    } catch (const CUserAbort&) {
        result.aborted = true;
        factory->CancelProduction();
        return result;
    }
    // Also the way out for an empty list of sheets.
    if (result.goodSheets.isEmpty()) {
        factory->CancelProduction();
        return result;
    }
    // No order function is passed, since each good sheet recorded its order at its own checkpoint.
    Guarded(result, [&] { result.finished = factory->FinishProduction(quiet); });
    return result;
}
