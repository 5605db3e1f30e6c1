// The demo job of the print tests and benchmarks: job "Demo" with sheet "S1" holding one row of
// each part of the open catalogue at its default sizes, typed in and recalculated through the
// sheet model as the grid widget drives it. Needs the catalogue open and the program's jobs
// services (a started program).
#pragma once
#include <QString>

struct CDemoJob {
    long jobID = -1;
    long sheetID = -1;
    int rows = 0;        // the sheet's part rows
    double area = 0;     // the sum of their areas
};

// Extra rows (0: one per part) repeat the parts in turn, for the benchmarks' large sheets.
bool MakeDemoJob(CDemoJob& job, QString& error, int rows = 0);
