// Runs production in the run's calling order: the sheet hands its rows to the run
// (CUGSheet::GenerateShapes), the order is recorded by the finish in the transaction that stores
// the run, a failed row is counted and the run cancelled; batch production with a checkpoint
// (the sheet's records and its order) after every good sheet and a rewind after a bad one.
// A stop by the user ends the run quietly; a database or script error that reaches the driver
// cancels the run and is handed to `failed` with the engine's text (a test fixture makes it a
// test failure), and kept in the result.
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
    QString failure;          // the text of a database or script error that reached the driver
};

class CProductionDriver {
public:
    // Called for every row of the sheet after the sheet handed them over, with its result.
    std::function<void(int rowId, bool ok)> afterRow;
    // Told the text of a database or script error that reached the driver.
    std::function<void(const QString& text)> failed;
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

private:
    template <class F>
    bool Guarded(CProductionResult& result, F&& work);
};
