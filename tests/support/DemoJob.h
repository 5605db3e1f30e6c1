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

// Extra rows (0: one per part) repeat the parts in turn, for the benchmarks' large sheets; a
// benchmark making several jobs gives each a title of its own.
bool MakeDemoJob(CDemoJob& job, QString& error, int rows = 0, const QString& title = QStringLiteral("Demo"));

// The demo job's sheet produced (production type 1) with one described piece per demo part
// (tests/fixtures/print/demo_shapes.ini): the run's number, or -1 with the reason in error. The
// order then has its cutting files, its Parts_Data rows and its Orders row. Every row of the demo
// job passes its checks, so the whole sheet is produced.
int ProduceDemoJob(const CDemoJob& job, QString& error);
// Deletes the sheet's rows whose checks are pending or failed and counts the rest again; the rows
// deleted. For sheets typed with faulty rows; the demo job has none.
int DropFaultyDemoRows(CDemoJob& job);
