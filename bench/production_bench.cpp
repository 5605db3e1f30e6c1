// A production run of a 1,000-row sheet of the demo catalogue, end to end: start, every row
// through the described shape generator (argument 0) or through the parts' Shapes scripts
// (argument 1, the one-piece parts), the finish with nesting, plate file and database writes
// (no post-processing). Prints the time split into rows, nesting and the finish's write,
// the write transactions of both files, and the pieces, groups, plates and utilisation.
// Runs on a copy of the demo files from the program's folder, with settings of its own.
#include "DemoCopy.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "support/DescribedShapeGenerator.h"
#include "views/ScriptShapeGenerator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>

namespace {

// The row count has to fit the limit of 1,000 pieces checked after each run: with one piece per
// row, 1,000 rows just pass.
constexpr int kRows = 1000;
// The same number also stands as a literal for the job and as the first row's ID, so a change here
// has to be matched in the SQL and in both places that build row IDs.
constexpr int kSheet = 1000001;

// The section numbers are the part numbers in kDescribed, so a part added there needs a section
// here. With A = 300 and B = 200 the wall's first measure is 2*(300+200)+40 = 1040.
const char* const kDescription =
    "[1]\npiece1 = Wall, 2*(A+B)+40, L\n"
    "[2]\npiece1 = Wall, 2*(A+B)+40, R+B\n"
    "[3]\npiece1 = Wall, 2*(A+B)+40, L\n"
    "[5]\npiece1 = Wall, 2*(A+B)+40, L\n"
    "[7]\npiece1 = Cap, A+40, B+40\n";

// The headless back end, with the moments the nesting progress started and ended.
class CTimedUI : public CHeadlessUI {
public:
    QElapsedTimer clock;
    // Each new progress overwrites these, so they describe the last one started and ended. They
    // use the same clock as the run's own time stamps, which is what allows them to be subtracted
    // from each other.
    qint64 nestStart = 0, nestEnd = 0;
    void StartProgress(const QString& text, DWORD total) override
    {
        nestStart = clock.nsecsElapsed();
        CHeadlessUI::StartProgress(text, total);
    }
    void EndProgress() override
    {
        nestEnd = clock.nsecsElapsed();
        CHeadlessUI::EndProgress();
    }
};

// SQLite's file change counter (header bytes 24-27, big-endian): one step per write transaction.
quint32 ChangeCounter(const QString& path)
{
    // The header is read from the file itself, without a database connection. A file that cannot
    // be opened or is too short counts as 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
        return 0;
    const QByteArray b = f.read(4);
    // The casts to quint8 keep a byte of 0x80 or more from being sign-extended over the higher
    // bytes. Bytes 00 00 01 2C give 256 + 44 = 300.
    return b.size() == 4 ? (quint32(quint8(b[0])) << 24) | (quint32(quint8(b[1])) << 16) | (quint32(quint8(b[2])) << 8)
                               | quint32(quint8(b[3]))
                         : 0;
}

// A job with one sheet of kRows rows over five demo parts in turn: sizes from a fixed seed,
// other measures from the part's defaults, thickness and frames by the rules.
bool MakeSheet(CDbConnection& jobs, const int (&parts)[5])
{
    CCatalog& catalog = GetCatalog();
    catalog.SetRules(1, 1, 2);
    // The sheet column of each field name, as the catalogue maps them (the first field set first).
    const CDbRows captions = catalog.GetDatabase()->Select(
        QStringLiteral("SELECT Position, FieldName FROM TeileFelder ORDER BY FieldsID, Position"));
    // Keys are upper case here and at the lookup below, so the case of a field name does not
    // matter. The first position met for a name is kept.
    QHash<QString, int> position;
    for (int i = 0; i < captions.Count(); ++i)
        if (!position.contains(captions.Value(i, 1).toString().toUpper()))
            position.insert(captions.Value(i, 1).toString().toUpper(), captions.Value(i, 0).toInt());
    // The order of the draws is part of the test data: A, B, then L only for parts that have it.
    // Another part list or an extra draw shifts all sizes after it.
    std::mt19937 random(4711);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    // One transaction spans all the inserts, which spares a commit for each of the 1,000 rows.
    CDbTransaction trans(jobs);
    jobs.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Offen, Signature) VALUES (1000001, 'Bench', 1, 1, 1, 0)"));
    jobs.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                                "LeitblechID, Stat, Signature) VALUES (1000001, ?, 'S', 1, 2, 1, 1, 0, 0)"),
                 {kSheet});
    for (int i = 0; i < kRows; ++i) {
        const int teileId = parts[i % 5];
        // Names and values are parallel lists: the value of names[k] is values[k], so both must
        // keep the same order and length.
        const QStringList names = catalog.MakeSymList(teileId).split(QLatin1Char(','));
        QStringList values = catalog.MakeDefList(teileId).split(QLatin1Char(','));
        QHash<QString, QString> measures;
        // A name the part does not have is passed over, so the same calls serve every part.
        auto set = [&](const char* name, const QString& value) {
            const int k = names.indexOf(QLatin1String(name));
            if (k >= 0)
                values[k] = value;
        };
        measures.insert(QStringLiteral("A"), QString::number(draw(150, 600)));
        measures.insert(QStringLiteral("B"), QString::number(draw(100, 300)));
        if (names.contains(QStringLiteral("L")))
            measures.insert(QStringLiteral("L"), QString::number(draw(200, 600)));
        for (auto it = measures.constBegin(); it != measures.constEnd(); ++it)
            set(it.key().toLatin1().constData(), it.value());
        set("mat", QStringLiteral("1"));
        set("dsn", QStringLiteral("1"));
        set("dhk", QStringLiteral("2"));
        // The drawn values have to be set before CalcUserRules is called for the same part, since
        // it is handed only the part number.
        catalog.SetPartValues(teileId, values.join(QLatin1Char(',')));
        double thickness = 0;
        QString frames;
        catalog.CalcUserRules(teileId, thickness, frames);
        const QStringList frame = frames.split(QLatin1Char(','));
        // value() gives an empty string where the rules name fewer than two frames. Amount is the
        // literal 1 in the marks, so this row starts with five values for six columns.
        QVariantList row{teileId, QStringLiteral("B%1").arg(i + 1), frame.value(0), frame.value(1), thickness};
        QString columns = QStringLiteral("TeileID, Label, Amount, V1ID, V2ID, Thickness");
        QString marks = QStringLiteral("?, ?, 1, ?, ?, ?");
        // Every field of the part: the drawn sizes, else the part's default.
        const QStringList fields = catalog.GetPartFields(teileId).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& f : fields) {
            const int k = names.indexOf(f);
            // Columns, marks and values grow together, one each per field; a field at position 3
            // goes to column M3. Every field must be in the position table, as an unknown name
            // would give M0.
            columns += QStringLiteral(", M%1").arg(position.value(f.toUpper()));
            marks += QStringLiteral(", ?");
            row << (k >= 0 ? values[k] : QString());
        }
        columns += QStringLiteral(", Status, SheetID, RowID");
        marks += QStringLiteral(", 0, ?, ?");
        // Row IDs run from 1000001 to 1001000, and the benchmark builds the same range for its
        // calls of GenerateShapes.
        row << kSheet << 1000001 + i;
        jobs.Execute(QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(columns, marks), row);
    }
    jobs.Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = 1, RowID = 2000"));
    trans.Commit();
    return true;
}

void BM_ProductionRun(benchmark::State& state)
{
    CDemoCopy demo;
    const QString folder = QFileInfo(demo.Catalogue()).absolutePath();
    const QString data = folder + QStringLiteral("/data");
    QDir().mkpath(data);
    // The data path is set before the services are installed and any database is opened.
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), data);
    InstallProductionServices();
    if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    // The scripts' variant takes the parts whose production macro makes one piece (straight
    // duct, end cap, round reducer and round end cap), so 1,000 rows stay 1,000 pieces.
    const bool scripts = state.range(0) == 1;
    static const int kDescribed[5] = {1, 2, 3, 5, 7};
    // Part 1 stands here twice, so it gets 400 of the 1,000 rows and the other three parts 200
    // each.
    static const int kScripted[5] = {1, 7, 12, 11, 1};
    {
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        MakeSheet(jobs, scripts ? kScripted : kDescribed);
    }
    CDescribedShapeGenerator described(QString::fromLatin1(kDescription));
    CScriptShapeGenerator scripted;
    if (scripts)
        SetShapeGenerator(&scripted);
    else
        SetShapeGenerator(&described);
    CTimedUI ui;
    ui.SetSilent(true);
    // The clock must run before the object is made the UI, because the progress calls read it.
    ui.clock.start();
    SetUI(&ui);
    QVector<int> rows;
    for (int i = 0; i < kRows; ++i)
        rows << 1000001 + i;
    const QString prodFile = folder + QStringLiteral("/Prod.mdb");
    const QString jobsFile = folder + QStringLiteral("/Jobs.mdb");

    // These are overwritten in each iteration, so the counters and the printed line show the last
    // run, not a mean.
    double rowsMs = 0, nestMs = 0, writeMs = 0, totalMs = 0;
    int writes = 0, pieces = 0, groups = 0, plates = 0, failed = 0;
    double utilisation = 0;
    CDuctFactory& factory = *GetFactory();
    for (auto _ : state) {
        const quint32 prodBefore = ChangeCounter(prodFile), jobsBefore = ChangeCounter(jobsFile);
        const qint64 t0 = ui.clock.nsecsElapsed();
        const int shop = factory.StartProduction(1, 0);
        const qint64 t1 = ui.clock.nsecsElapsed();
        failed = 0;
        // A failed row does not stop the loop, so the error text can give the number of failures;
        // the finish is then not tried.
        for (int row : rows)
            failed += factory.GenerateShapes(row) ? 0 : 1;
        const qint64 t2 = ui.clock.nsecsElapsed();
        groups = factory.Plates().GetGroupCount();
        pieces = factory.Plates().GetPartCount();
        const bool finished = failed == 0 && factory.FinishProduction(true);
        const qint64 t3 = ui.clock.nsecsElapsed();
        // Checks, queries and the cleaning up stay out of the benchmark's own time.
        state.PauseTiming();
        if (shop <= 0 || !finished) {
            state.SkipWithError(qPrintable(QStringLiteral("the run failed: %1 rows, %2").arg(failed).arg(g_sLastError)));
            factory.CancelProduction();
            break;
        }
        // Taken before anything below touches the files again. The differences are unsigned, so
        // they hold even if a counter wraps round.
        writes = int(ChangeCounter(prodFile) - prodBefore + ChangeCounter(jobsFile) - jobsBefore);
        rowsMs = (t2 - t1) / 1e6;
        nestMs = (ui.nestEnd - ui.nestStart) / 1e6;
        // Nesting runs inside the finish, so its time is taken off: a finish of 900 ms with 600 ms
        // of nesting leaves 300 ms.
        writeMs = (t3 - t2) / 1e6 - nestMs;
        // The total also holds StartProduction (t0 to t1), which none of the three parts includes,
        // so they add up to less than it.
        totalMs = (t3 - t0) / 1e6;
        CDbConnection prod;
        OpenProdDatabase(prod);
        plates = prod.SelectValue(QStringLiteral("SELECT count(*) FROM Plates_Data WHERE ShopNo = ?"), {shop}).toInt();
        const double pieceArea = prod.SelectValue(QStringLiteral("SELECT sum(1.0 * Length * Width) FROM Parts_Data "
                                                                 "WHERE ShopNo = ? AND PlateID IS NOT NULL"),
                                                  {shop})
                                     .toDouble();
        // A plate counts with its cut size when both cut measures are above zero, else with its
        // full size. A 2000 x 1000 plate cut to 1500 x 1000 counts 1,500,000; pieces of 1,200,000
        // on it give a utilisation of 0.8.
        const double plateArea =
            prod.SelectValue(QStringLiteral("SELECT sum(CASE WHEN CutLength > 0 AND CutWidth > 0 THEN 1.0 * CutLength * CutWidth "
                                            "ELSE 1.0 * Length * Width END) FROM Plates_Data WHERE ShopNo = ?"),
                             {shop})
                .toDouble();
        utilisation = plateArea > 0 ? pieceArea / plateArea : 0;
        const int maxPerGroup =
            prod.SelectValue(QStringLiteral("SELECT max(n) FROM (SELECT count(*) AS n FROM Plates_Data WHERE ShopNo = ? "
                                            "GROUP BY MaterialID, Thickness)"),
                             {shop})
                .toInt();
        prod.Close();
        // The limits themselves are allowed: 255 plates pass, 256 do not. There is no break here,
        // so the production is still cleaned up below.
        if (plates > 255 || pieces > 1000 || maxPerGroup > 200)
            state.SkipWithError("a cutting file limit was passed");
        // This has to follow the queries above, which read the plates and parts of this shop
        // number.
        factory.CleanProduction(shop, true);
        state.ResumeTiming();
    }
    // The UI and the generators are locals of this function, so the global pointers are cleared
    // before they go out of scope.
    SetUI(nullptr);
    SetShapeGenerator(nullptr);
    state.counters["rows_ms"] = rowsMs;
    state.counters["nest_ms"] = nestMs;
    state.counters["write_ms"] = writeMs;
    state.counters["run_ms"] = totalMs;
    state.counters["write_transactions"] = writes;
    state.counters["pieces"] = pieces;
    state.counters["groups"] = groups;
    state.counters["plates"] = plates;
    state.counters["utilisation"] = utilisation;
    std::printf("%s: run %.1f ms: rows %.1f ms, nesting %.1f ms, finish write %.1f ms; %d write transactions; "
                "%d pieces, %d groups, %d plates, utilisation %.1f %%\n",
                scripts ? "shapes scripts" : "described shapes", totalMs, rowsMs, nestMs, writeMs, writes, pieces, groups,
                plates, utilisation * 100);
}

} // namespace

// The iteration count is fixed at three, and all three runs produce the one sheet made before the
// loop.
BENCHMARK(BM_ProductionRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
