// Runs production in the run's calling order: the sheet hands its rows to the run
// (CUGSheet::GenerateShapes), the order row is recorded before the finish, a failed row is counted
// and the run cancelled; batch production with a checkpoint after every good sheet and a rewind
// after a bad one.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct CProductionResult {
    int shopNo = -1;          // the run's number, -1 when it did not start
    int failedRows = 0;
    bool finished = false;    // FinishProduction returned true
    bool aborted = false;     // a row was stopped by the user (CUserAbort)
    QStringList errors;       // the error of each failed row
    QVector<int> goodSheets;  // batch: the sheets that went into the run
};

class CProductionDriver {
public:
    // Called for every row of the sheet after the sheet handed them over, with its result.
    std::function<void(int rowId, bool ok)> afterRow;
    bool quiet = true;

    // The RowIDs of a sheet, ascending.
    static QVector<int> SheetRows(int sheetId);

    // One sheet: start, every row, then the order row and the finish when no row failed, else
    // the cancel. shopNo > 0 re-produces under that number.
    CProductionResult ProduceSheet(int sheetId, int productionType, int shopNo = 0);
    // Several sheets in one run; the run is finished when at least one sheet went in.
    CProductionResult ProduceBatch(const QVector<int>& sheets, int productionType);

    // The rows of one sheet into the open run, through the sheet; the number of rows that failed.
    // A stop by the user is thrown on as CUserAbort.
    int GenerateSheet(int sheetId, CProductionResult& result);
};
