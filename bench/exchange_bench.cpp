// The export of sheets: 10,000 row texts of 20 fields exported through a filter of 10 rules into a
// text file, an .xlsx workbook and a dBASE table (Open, every WriteRow, Close). Runs on a copy of
// the demo files from the program's folder, with settings of its own.
#include "DemoCopy.h"
#include "exchange/ExportFilter.h"
#include "platform/db/DbConnection.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times three export targets with one template body, BM_Export. Set-up adds a filter to the opened
// catalogue's database and builds the row texts; each timed pass then creates, opens, fills and
// closes a target. The filter has to be stored before a target is made, because the target
// receives only the connection, and the filter's id.
constexpr int kRows = 10000;

// An export filter of ten columns, each taken from a field of the row; its id.
int AddExportFilter(CDbConnection& db)
{
    // One past the highest id keeps the new rules apart from those of existing filters; on an
    // empty table coalesce turns the null into 0 and the id becomes 1.
    const int id = db.SelectValue(QStringLiteral("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters")).toInt();
    db.Execute(QStringLiteral("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'Bench', 'Bench', 0, '')"),
               {id});
    // The order matters: entry c is the type of column F(c+1), so the text types at 1, 6 and 8
    // meet the fields F2, F7 and F9, which RowTexts fills with words.
    const char* types[] = {"long", "text40", "double", "double", "double", "double", "text20", "long", "text10", "double"};
    for (int c = 0; c < 10; ++c) {
        const QString name = QStringLiteral("F%1").arg(c + 1);
        db.Execute(QStringLiteral("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, 'field', ?, ?)"),
                   {id, name, QString::fromLatin1(types[c])});
        db.Execute(QStringLiteral("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, '*', ?, ?)"),
                   {id, name, c == 2 ? QStringLiteral("M1*2.5") : name});
    }
    return id;
}

QStringList RowTexts()
{
    QStringList rows;
    for (int r = 0; r < kRows; ++r) {
        // A row is tab-separated pairs of name and value: KZ, then F1 to F10, then M1 to M9. For r
        // = 2, KZ is 4713, F1 is 2 * 0.5 + 1 = 2, and field 11 becomes M1 with 12.
        QString row = QStringLiteral("KZ\t%1").arg(4711 + r % 50);
        for (int f = 1; f <= 19; ++f) {
            const bool text = f == 2 || f == 7 || f == 9;
            row += QStringLiteral("\t%1\t%2").arg(f <= 10 ? QStringLiteral("F%1").arg(f) : QStringLiteral("M%1").arg(f - 10),
                                                 text ? QStringLiteral("Teil %1 Nr. %2").arg(f).arg(r) : QString::number(r * 0.5 + f));
        }
        rows << row;
    }
    return rows;
}

template<class Target>
void BM_Export(benchmark::State& state, const char* file)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const int id = AddExportFilter(*GetCatalog().GetDatabase());
    const QStringList rows = RowTexts();
    QTemporaryDir dir;
    for (auto _ : state) {
        const QString path = dir.filePath(QLatin1String(file));
        QFile::remove(path);
        Target target(GetCatalog().GetDatabase(), id);
        bool ok = target.Open(QStringLiteral("liste"), path, 1);
        for (const QString& row : rows)
            ok = ok && target.WriteRow(row);
        // Close stands first so that it runs even after a failed Open or WriteRow; the second
        // operand keeps the earlier failure.
        ok = target.Close() && ok;
        if (!ok) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations() * rows.size()), benchmark::Counter::kIsRate);
}

void BM_ExportText(benchmark::State& state) { BM_Export<CTextExportFilter>(state, "liste.txt"); }
void BM_ExportWorkbook(benchmark::State& state) { BM_Export<CExcelExportFilter>(state, "liste.xlsx"); }
void BM_ExportDbase(benchmark::State& state) { BM_Export<CDbaseExportFilter>(state, "liste.dbf"); }

} // namespace

BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportDbase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
