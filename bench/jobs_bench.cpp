// The jobs database under load: appending sheet rows through CSheetDataSet (a RowID drawn per
// row, all in one transaction), and loading one 10,000-row sheet of a 50,000-row table with
// every field read.
#include "app/Globals.h"
#include "jobs/JobsSets.h"
#include "jobs/NumbersSet.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct CJobsFile {
    QTemporaryDir dir;
    CDbConnection db;

    CJobsFile()
    {
        qputenv("KESTRIN_MACHINE_SETTINGS", dir.filePath(QStringLiteral("machine.ini")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        StartSettings();
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), dir.path());
        OpenJobsDatabase(db);
        db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets) VALUES (1, 'Bench', 5)"));
        for (int s = 1; s <= 5; ++s)
            db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat) VALUES (1, ?, ?, 0)"),
                       {s, QStringLiteral("Sheet %1").arg(s)});
    }
};

void FillRow(CSheetDataSet& rows, int n)
{
    rows.m_Order = n;
    rows.m_TeileID = 100 + n % 50;
    rows.m_Label = QStringLiteral("K%1").arg(n);
    rows.m_Amount = qint16(1 + n % 7);
    rows.m_V1ID = QStringLiteral("F30");
    rows.m_V2ID = QStringLiteral("F30");
    rows.m_Thickness = 0.88f;
    rows.m_M1 = QStringLiteral("500");
    rows.m_M2 = QStringLiteral("300");
    rows.m_M3 = QStringLiteral("1250");
    rows.m_Area = 2.5f;
    rows.m_Status = 1;
    rows.m_Category = QStringLiteral("K");
    rows.m_Params = QStringLiteral("a=1;b=2");
}

void BM_AppendRows(benchmark::State& state)
{
    CJobsFile file;
    CSheetsSet sheets(&file.db);
    sheets.Open();
    sheets.MoveFirst();
    const int perIteration = int(state.range(0));
    int n = 0;
    for (auto _ : state) {
        CSheetDataSet rows(&file.db);
        rows.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
        CDbTransaction trans(file.db);
        for (int i = 0; i < perIteration; ++i) {
            rows.AddNew(&sheets);
            FillRow(rows, ++n);
            rows.Update();
        }
        trans.Commit();
    }
    state.SetItemsProcessed(state.iterations() * perIteration);
    sheets.Close();
}
BENCHMARK(BM_AppendRows)->Arg(10000)->Unit(benchmark::kMillisecond);

// The counter alone: what a drawn RowID costs inside an open transaction.
void BM_DrawRowIDs(benchmark::State& state)
{
    CJobsFile file;
    const int perIteration = int(state.range(0));
    for (auto _ : state) {
        CDbTransaction trans(file.db);
        for (int i = 0; i < perIteration; ++i)
            benchmark::DoNotOptimize(CNumbersSet::DrawID(file.db, UID_ROWID, true));
        trans.Commit();
    }
    state.SetItemsProcessed(state.iterations() * perIteration);
}
BENCHMARK(BM_DrawRowIDs)->Arg(10000)->Unit(benchmark::kMillisecond);

void FillTable(CJobsFile& file)
{
    CDbTransaction trans(file.db);
    for (int r = 1; r <= 50000; ++r)
        file.db.Execute(QStringLiteral("INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, M1, M2, Thickness, "
                                       "Area, Status, SheetID, RowID, Params) VALUES (?, ?, ?, 1, 'F30', '500', '300', "
                                       "0.88, 2.5, 1, ?, ?, 'a=1')"),
                        {r, 100 + r % 50, QStringLiteral("K%1").arg(r), 1 + (r - 1) % 5, r});
    trans.Commit();
}

// The part of a load that only opens the set (the rows are read into memory).
void BM_OpenSheet(benchmark::State& state)
{
    CJobsFile file;
    FillTable(file);
    for (auto _ : state) {
        CSheetDataSet rows(&file.db);
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {3};
        rows.m_strSort = QStringLiteral("RowID");
        rows.Open();
        benchmark::DoNotOptimize(rows.GetRecordCount());
    }
}
BENCHMARK(BM_OpenSheet)->Unit(benchmark::kMillisecond);

void BM_LoadSheet(benchmark::State& state)
{
    CJobsFile file;
    FillTable(file);
    double checksum = 0;
    for (auto _ : state) {
        CSheetDataSet rows(&file.db);
        rows.m_strFilter = QStringLiteral("SheetID = ?");
        rows.m_params = {3};
        rows.m_strSort = QStringLiteral("RowID");
        rows.Open();
        // Each move fills every bound member; the three unbound columns are read by name.
        for (; !rows.IsEOF(); rows.MoveNext()) {
            checksum += rows.m_RowID + rows.m_Area + rows.m_Amount + rows.m_Label.size() + rows.m_Params.size();
            benchmark::DoNotOptimize(rows.GetFieldValue(47));
            benchmark::DoNotOptimize(rows.GetFieldValue(48));
            benchmark::DoNotOptimize(rows.GetFieldValue(49));
        }
        if (rows.GetRecordCount() != 10000)
            state.SkipWithError("the sheet does not hold 10,000 rows");
    }
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(BM_LoadSheet)->Unit(benchmark::kMillisecond);

} // namespace
