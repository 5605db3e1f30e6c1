// Vocabox on a large table: 10,000 records with three language columns of 60 characters, on a
// catalogue made in a temporary folder. The grid's model filled (target under 300 ms), the table
// exported into a new workbook (under 1 s), and one column imported back, every record changed
// (under 1 s).
#include "platform/UserInterface.h"
#include "vocabox/LanguageCommands.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The member order matters: model and commands take the catalogue's address, so it is declared
// before them and destroyed after them. The folder comes first and so is removed last, when
// nothing declared after it exists any more.
struct CLargeCatalogue {
    QTemporaryDir dir;
    QString path;
    CLanguageCatalogue catalogue;
    CLanguageTableModel model{ &catalogue };
    CLanguageCommands commands{ &catalogue, &model };

    bool Make(benchmark::State& state)
    {
        GetHeadlessUI()->SetSilent(true);
        path = dir.filePath(QStringLiteral("Large.kdb"));
        CDbConnection::CreateFromSql(path, QStringLiteral(
            "CREATE TABLE Texte (TextID INTEGER PRIMARY KEY, Name_DEU VARCHAR(255), Name_ENU VARCHAR(255), Name_FRA VARCHAR(255))"));
        {
            // This connection lives only in the inner block, so it is gone before the catalogue
            // opens the same file.
            CDbConnection db;
            db.Open(path);
            // One transaction spans all 10,000 inserts, which spares a commit for each row.
            CDbTransaction trans(db);
            for (int i = 0; i < 10000; ++i) {
                QVariantList texts{ i };
                // For i = 42 the first text is "deu 00042 " filled with x to 60 characters, so
                // texts differ by language and by record.
                for (const char* lang : { "deu", "enu", "fra" })
                    texts << QStringLiteral("%1 %2 ").arg(QLatin1String(lang)).arg(i, 5, 10, QLatin1Char('0')).leftJustified(60, QLatin1Char('x'));
                db.Execute(QStringLiteral("INSERT INTO Texte VALUES (?, ?, ?, ?)"), texts);
            }
            trans.Commit();
        }
        if (!catalogue.Open(path)) {
            state.SkipWithError("the large catalogue does not open");
            return false;
        }
        // The model is filled here already, as the export and import benchmarks never call
        // ShowField themselves.
        model.ShowField(catalogue.ShowField(QStringLiteral("Texte"), QStringLiteral("Name")));
        return true;
    }
};

void BM_FillModel(benchmark::State& state)
{
    CLargeCatalogue large;
    if (!large.Make(state))
        return;
    // The query is made once, untimed; each pass refills a model that already holds the records.
    const CLanguageFieldQuery query = large.catalogue.ShowField(QStringLiteral("Texte"), QStringLiteral("Name"));
    for (auto _ : state) {
        large.model.ShowField(query);
        benchmark::DoNotOptimize(large.model.RecordCount());
    }
}
BENCHMARK(BM_FillModel)->Unit(benchmark::kMillisecond);

void BM_ExportWorkbook(benchmark::State& state)
{
    CLargeCatalogue large;
    if (!large.Make(state))
        return;
    const QString workbook = CLanguageCommands::WorkbookPath(large.path);
    for (auto _ : state) {
        state.PauseTiming();
        // An export leaves its workbook behind, so it is removed off the clock and each pass
        // writes a new file.
        QFile::remove(workbook);
        state.ResumeTiming();
        if (!large.commands.ExportTable())
            state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond);

// The workbook is exported once, while the table still holds its original texts, and every pass
// imports from it.
void BM_ImportColumn(benchmark::State& state)
{
    CLargeCatalogue large;
    if (!large.Make(state) || !large.commands.ExportTable())
        return;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this reset a second pass would find the texts already equal to the workbook's.
        // The update has no WHERE, so all 10,000 records differ again. It goes straight to the
        // database, past the model, hence the Reload before the clock resumes.
        large.catalogue.Db().Execute(QStringLiteral("UPDATE Texte SET Name_FRA = 'x'"));
        large.model.Reload();
        state.ResumeTiming();
        if (!large.commands.ImportColumn(2))
            state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_ImportColumn)->Unit(benchmark::kMillisecond);

} // namespace
