// A generated job for the XML benchmark and its round-trip test: one job with one sheet whose
// rows fill every column of Sheet_Data (texts with umlauts and markup characters, whole and
// fractional numbers), written straight into a jobs database in one transaction.
#pragma once
#include <QString>

class CDbConnection;

struct CBigJob {
    int jobID = 0;
    int sheetID = 0;
};

// Adds the job "Big <jobID>" with `rows` rows; ids from jobID and sheetID, RowIDs from firstRow.
CBigJob MakeBigJob(CDbConnection& db, int rows, int jobID = 1000001, int sheetID = 1000001, int firstRow = 1000001);
// Adds `count` small jobs with one sheet each (for the job manager's opening).
void MakeManyJobs(CDbConnection& db, int count, int firstJob = 2000001);
// Adds the job `title` of the demo catalogue with `sheets` sheets "S1", "S2", ... that share `rows`
// rows (straight ducts and, every third, an end cap), every sheet calculated on the job's basis and
// its totals its rows': a shop's job of many sheets. Ids from company 3 on; the counters follow.
CBigJob MakeJobOfManySheets(CDbConnection& db, const QString& title, int sheets, int rows);
