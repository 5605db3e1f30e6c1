// The import of foreign bills of materials: 10,000 records of 20 fields read through a filter of
// 10 rules from a CSV file and from an .xlsx workbook (the source's Open and every ReadRow). Runs
// on a copy of the demo files from the program's folder, with settings of its own.
#include "DemoCopy.h"
#include "exchange/ImportSources.h"
#include "exchange/WorkbookWriter.h"
#include "platform/db/DbConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times two import sources with one template body, BM_Import. Set-up stores a filter in the opened
// catalogue's database and writes one input file, CSV or workbook, from the values of Cell; each
// timed pass then makes a new source, opens the file and reads it to the end. Rules and file have
// to agree: the rules refer to columns by the names F1 to F10, which the writers put in the first
// row.
constexpr int kRecords = 10000, kFields = 20;

// An import filter of ten rules, each taking a field of the record; its id.
int AddImportFilter(CDbConnection& db)
{
    const int id = db.SelectValue(QStringLiteral("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters")).toInt();
    db.Execute(QStringLiteral("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, 'Bench', 'Bench', 1, '')"),
               {id});
    const auto rule = [&](const QString& key, const QString& field, const QString& value) {
        db.Execute(QStringLiteral("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)"),
                   {id, key, field, value});
    };
    rule(QStringLiteral("parameter"), QStringLiteral("Use Part IDs"), QStringLiteral("1"));
    rule(QStringLiteral("*"), QStringLiteral("KZ"), QStringLiteral("F1"));
    // Field c goes to M(c-1): F2 to M1, up to F10 to M9. Only F3 passes through a calculation, and
    // F11 to F20 are in the file without a rule that takes them.
    for (int c = 2; c <= 10; ++c)
        rule(QStringLiteral("*"), QStringLiteral("M%1").arg(c - 1), c == 3 ? QStringLiteral("F3*2") : QStringLiteral("F%1").arg(c));
    return id;
}

QString Cell(int r, int f)
{
    // Record 7 gives F1 = 8, F2 = "Teil 7" and F3 = 3.5 + 3 = 6.5; F1 runs from 1 to 50 and starts
    // again.
    return f == 2 ? QStringLiteral("Teil %1").arg(r) : f == 1 ? QString::number(1 + r % 50) : QString::number(r * 0.5 + f);
}

void WriteCsv(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QStringList names;
    for (int c = 1; c <= kFields; ++c)
        names << QStringLiteral("F%1").arg(c);
    f.write(names.join(QLatin1Char(',')).toLatin1() + "\r\n");
    for (int r = 0; r < kRecords; ++r) {
        QStringList cells;
        for (int c = 1; c <= kFields; ++c)
            cells << Cell(r, c);
        // Cells go out unquoted, which works because no value from Cell holds a comma, a quote or
        // a line break; QString::number writes a decimal point whatever the locale.
        f.write(cells.join(QLatin1Char(',')).toLatin1() + "\r\n");
    }
}

bool WriteXlsx(const QString& path)
{
    CWorkbookData book;
    CWorksheetData sheet;
    sheet.name = QStringLiteral("Liste");
    QVector<CWorkbookCell> header;
    for (int c = 1; c <= kFields; ++c)
        header.append({QStringLiteral("F%1").arg(c), QString()});
    sheet.AppendRow(header);
    for (int r = 0; r < kRecords; ++r) {
        QVector<CWorkbookCell> row;
        // Only F2 is stored as text; the others are turned back into numbers so that the workbook
        // gets numeric values.
        for (int c = 1; c <= kFields; ++c)
            row.append({c == 2 ? QVariant(Cell(r, c)) : QVariant(Cell(r, c).toDouble()), QString()});
        sheet.AppendRow(row);
    }
    book.sheets.append(sheet);
    QString error;
    return CWorkbookWriter::Write(path, book, error);
}

template<class Source>
void BM_Import(benchmark::State& state, const char* file)
{
    CDemoCopy demo;
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    CDbConnection& db = *GetCatalog().GetDatabase();
    int id = AddImportFilter(db);
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(file));
    // The file name's ending picks the writer, so it has to suit the Source class the caller
    // passes.
    if (QString::fromLatin1(file).endsWith(QLatin1String(".csv")))
        WriteCsv(path);
    else {
        if (!WriteXlsx(path)) {
            state.SkipWithError("the workbook could not be written");
            return;
        }
        // The value has to equal the sheet name set in WriteXlsx; the CSV run adds no such rule.
        db.Execute(QStringLiteral("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, 'parameter', 'Excel Sheet', 'Liste')"),
                   {id});
    }
    for (auto _ : state) {
        Source source(&db, id);
        if (!source.Open(QStringLiteral("liste"), path)) {
            state.SkipWithError("the source did not open");
            return;
        }
        int rows = 0;
        // ReadRow's result drives the loop, which ends at 0 or below; a count of 0 at the start
        // reads nothing and fails the check below. Empty rows are read but not counted.
        for (int left = source.GetRecordCount(); left > 0;) {
            QString row;
            left = source.ReadRow(row);
            rows += !row.isEmpty();
        }
        if (rows != kRecords) {
            state.SkipWithError("rows missing");
            return;
        }
    }
    state.counters["records/s"] = benchmark::Counter(double(state.iterations() * kRecords), benchmark::Counter::kIsRate);
}

void BM_ImportCsv(benchmark::State& state) { BM_Import<CJetTextImportFilter>(state, "liste.csv"); }
void BM_ImportWorkbook(benchmark::State& state) { BM_Import<CExcelImportFilter>(state, "liste.xlsx"); }

} // namespace

BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);
