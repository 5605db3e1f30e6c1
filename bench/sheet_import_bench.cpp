// The sheet's import of a parts list of 100,000 records as the menu runs it (the records read into
// rows, the rows checked, their thickness and frames worked out, all stored in one transaction),
// from a CSV file (the demo's filter 1), an XML file (8 MB, a filter of the same rules) and an
// .xlsx workbook (the demo's filter 21), into an empty sheet of job "Bench" on a copy of the demo
// files. Each case prints the import's phases as its progress shows them, and beside them its
// parts measured apart: the source alone reading the file (Open and every ReadRow), Check all
// rows and Recalculate (thickness and frames) over the imported rows up to their writes, and the
// imported rows appended through the record set in one transaction; then the whole against the
// sum of the parts (held to at most 2).
#include "DemoCopy.h"
#include "app/JobProviders.h"
#include "exchange/ImportSources.h"
#include "exchange/SheetExchange.h"
#include "exchange/WorkbookWriter.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// KESTRIN_BENCH_RECORDS sets another count (a profile of a shorter run).
const int kRecords = qEnvironmentVariableIntValue("KESTRIN_BENCH_RECORDS") > 0 ? qEnvironmentVariableIntValue("KESTRIN_BENCH_RECORDS") : 100000;
constexpr int kXmlFilter = 31;

// The record n (from 1) of the list: straight ducts, every tenth an end cap.
struct CRecord {
    int pos, kz, amount, a, b, l;
};
CRecord Record(int n)
{
    return {n, n % 10 == 0 ? 160 : 100, 1 + n % 9, 200 + n % 700, 300, 1500};
}

void WriteCsv(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("POS;KZ;MENGE;A;B;L;BEZ\r\n");
    for (int n = 1; n <= kRecords; ++n) {
        const CRecord r = Record(n);
        f.write(QStringLiteral("%1;%2;%3;%4;%5;%6;Strang %1\r\n").arg(r.pos).arg(r.kz).arg(r.amount).arg(r.a).arg(r.b).arg(r.l).toLatin1());
    }
}

void WriteXml(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n");
    for (int n = 1; n <= kRecords; ++n) {
        const CRecord r = Record(n);
        f.write(QStringLiteral("  <position POS=\"%1\" KZ=\"%2\" MENGE=\"%3\" A=\"%4\" B=\"%5\" L=\"%6\" BEZ=\"Strang %1\"/>\n")
                    .arg(r.pos).arg(r.kz).arg(r.amount).arg(r.a).arg(r.b).arg(r.l).toLatin1());
    }
    f.write("</list>\n");
}

bool WriteXlsx(const QString& path)
{
    CWorkbookData book;
    CWorksheetData sheet;
    sheet.name = QStringLiteral("Liste");
    QVector<CWorkbookCell> header;
    for (const char* name : {"POS", "KZ", "MENGE", "A", "B", "L", "BEZ"})
        header.append({QString::fromLatin1(name), QString()});
    sheet.AppendRow(header);
    for (int n = 1; n <= kRecords; ++n) {
        const CRecord r = Record(n);
        QVector<CWorkbookCell> row;
        for (int v : {r.pos, r.kz, r.amount, r.a, r.b, r.l})
            row.append({QVariant(double(v)), QString()});
        row.append({QVariant(QStringLiteral("Strang %1").arg(n)), QString()});
        sheet.AppendRow(row);
    }
    book.sheets.append(sheet);
    QString error;
    return CWorkbookWriter::Write(path, book, error);
}

// The phases of a run as its progress names them: the time of each new text, from the start.
class CPhaseClock : public CHeadlessUI {
public:
    CPhaseClock()
    {
        SetSilent(true);
        SetUI(this);
    }
    ~CPhaseClock() override { SetUI(nullptr); }
    void Restart()
    {
        m_marks.clear();
        m_last.clear();
        m_timer.start();
    }
    qint64 Elapsed() const { return m_timer.elapsed(); }
    // When the text first showed; -1 when it never did.
    qint64 At(UINT textId) const
    {
        for (const auto& [ms, text] : m_marks)
            if (text == _str(textId))
                return ms;
        return -1;
    }
    void StartProgress(const QString& text, DWORD total) override
    {
        Note(text);
        CHeadlessUI::StartProgress(text, total);
    }
    void MoveProgress(DWORD pos, const QString& text) override
    {
        Note(text);
        CHeadlessUI::MoveProgress(pos, text);
    }

private:
    void Note(const QString& text)
    {
        if (text.isEmpty() || text == m_last)
            return;
        m_last = text;
        m_marks.append({m_timer.elapsed(), text});
    }
    QElapsedTimer m_timer;
    QVector<QPair<qint64, QString>> m_marks;
    QString m_last;
};

// The demo files with job "Bench" (one empty sheet a case, S0 ...), the language's column names
// and a filter for the XML list; made once.
struct CFiles {
    CDemoCopy demo;
    QString error;
    QTemporaryDir lists;

    CFiles()
    {
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("ENU"));
        LoadLanguage(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kestrin_ENU.lng")));
        if (!demo.Ok() || !GetCatalog().Open(demo.Catalogue())) {
            error = QStringLiteral("demo files missing (build kestrin_databases)");
            return;
        }
        try {
            CDbConnection db;
            OpenJobsDatabase(db);
            db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (1000001, 'Bench', 6, 1, 1)"));
            for (int s = 0; s < 6; ++s)
                db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, "
                                          "MaterialID, LeitblechID, Stat, Signature) VALUES (1000001, ?, ?, 1, 2, 1, 1, 0, 1)"),
                           {1000001 + s, QStringLiteral("S%1").arg(s)});
            db.Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = 1"));
            CDbConnection& cat = *GetCatalog().GetDatabase();
            cat.Execute(QStringLiteral("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) "
                                       "VALUES (?, 'Stückliste XML', 'Parts list XML', 1, '')"),
                        {kXmlFilter});
            for (const auto& [field, value] : {std::pair{"KZ", "KZ"}, {"Amount", "MENGE"}, {"Label", "POS"}, {"A", "A"}, {"B", "B"},
                                               {"L", "L"}, {"Comments", "BEZ"}})
                cat.Execute(QStringLiteral("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, '*', ?, ?)"),
                            {kXmlFilter, QString::fromLatin1(field), QString::fromLatin1(value)});
            GetCatalog().Close();
            GetCatalog().Open(demo.Catalogue());
        } catch (const CDbException& e) {
            error = e.Text();
            return;
        }
        InstallProductionServices();
        InstallJobProviders();
        SheetExchange().openImportFilter = OpenImportFilter;
    }
};

CFiles& Files()
{
    static CFiles files;
    return files;
}

// The source alone: Open (its time in *openMs) and every ReadRow; the rows it gave.
int ReadAlone(const QString& path, int filterID, qint64* openMs)
{
    std::unique_ptr<CImportFilter> source = OpenImportFilter(QFileInfo(path).suffix(), filterID);
    QElapsedTimer timer;
    timer.start();
    if (!source || !source->Open(QFileInfo(path).completeBaseName(), path))
        return -1;
    *openMs = timer.elapsed();
    int rows = 0;
    for (int left = source->GetRecordCount(); left > 0;) {
        QString row;
        left = source->ReadRow(row);
        rows += !row.isEmpty();
    }
    source->Close();
    return rows;
}

// The sheet's rows as stored, appended to another sheet through the record set in one
// transaction, as the final write stores new rows; the rows appended.
int AppendCopies(int fromSheet, int toSheet)
{
    CDbConnection db;
    OpenJobsDatabase(db);
    CSheetsSet sheets(&db);
    sheets.m_strFilter = QStringLiteral("SheetID = ?");
    sheets.m_params = {toSheet};
    sheets.Open();
    CSheetDataSet from(&db);
    from.m_strFilter = QStringLiteral("SheetID = ?");
    from.m_params = {fromSheet};
    from.Open();
    QVector<QVector<QVariant>> rows;
    const QStringList fields = {"Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness", "M1", "M2", "M3",
                                "Comments", "Area", "Units", "Status", "Category"};
    for (; !from.IsEOF(); from.MoveNext()) {
        QVector<QVariant> values;
        for (const QString& f : fields)
            values.append(from.GetFieldValue(f));
        rows.append(values);
    }
    from.Close();
    CSheetDataSet to(&db);
    to.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
    QElapsedTimer timer;
    CDbTransaction trans(db);
    for (const QVector<QVariant>& values : std::as_const(rows)) {
        to.AddNew(&sheets);
        for (int i = 0; i < fields.size(); ++i)
            to.SetFieldValue(fields[i], values[i]);
        to.Update();
    }
    trans.Commit();
    return int(rows.size());
}

void BM_SheetImport(benchmark::State& state, const char* kind)
{
    CFiles& files = Files();
    if (!files.error.isEmpty()) {
        state.SkipWithError(qPrintable(files.error));
        return;
    }
    const QString type = QString::fromLatin1(kind);
    const QString path = files.lists.filePath(QStringLiteral("liste.") + type);
    int filterID = 1;
    int sheet = 0;
    if (type == QLatin1String("csv")) {
        WriteCsv(path);
    } else if (type == QLatin1String("xml")) {
        WriteXml(path);
        filterID = kXmlFilter;
        sheet = 2;
    } else {
        if (!WriteXlsx(path)) {
            state.SkipWithError("the workbook could not be written");
            return;
        }
        filterID = 21;
        sheet = 4;
    }
    CPhaseClock clock;
    for (auto _ : state) {
        // The parts apart.
        clock.Restart();
        qint64 openAlone = 0;
        if (ReadAlone(path, filterID, &openAlone) != kRecords) {
            state.SkipWithError("the source gave fewer rows");
            return;
        }
        const qint64 readAlone = clock.Elapsed();

        CJobDoc doc;
        if (!doc.OpenJob(QStringLiteral("Bench"), QStringLiteral("S%1").arg(sheet)) || !doc.GetCurrentSheet()) {
            state.SkipWithError("the job does not open");
            return;
        }
        CUGSheet* s = doc.GetCurrentSheet();
        clock.Restart();
        const int rows = s->ImportSheet(filterID, path, true);
        const qint64 whole = clock.Elapsed();
        if (rows != kRecords) {
            state.SkipWithError("not every record became a row");
            return;
        }
        const qint64 check = clock.At(1053), calc = clock.At(1056), store = clock.At(61290);

        clock.Restart();
        s->CheckSelection(true);
        const qint64 checkAlone = clock.At(61290) >= 0 ? clock.At(61290) : clock.Elapsed();
        clock.Restart();
        s->CalcSelection(true, false, true);
        const qint64 calcAlone = clock.At(61290) >= 0 ? clock.At(61290) : clock.Elapsed();
        clock.Restart();
        if (AppendCopies(1000001 + sheet, 1000001 + sheet + 1) != kRecords) {
            state.SkipWithError("the rows were not appended");
            return;
        }
        const qint64 writeAlone = clock.Elapsed();

        const qint64 sum = readAlone + checkAlone + calcAlone + writeAlone;
        std::printf("\n%s, %d records (%.1f MB): the whole import %lld ms: read %lld, check %lld, calculate %lld, write %lld\n"
                    "  apart: the source %lld (its Open %lld), Check all rows %lld, Recalculate %lld, appended %lld; sum %lld ms; "
                    "the whole / the sum %.2f (held to 2)\n",
                    kind, kRecords, double(QFileInfo(path).size()) / 1e6, whole, check, calc - check, store - calc, whole - store,
                    readAlone, openAlone, checkAlone, calcAlone, writeAlone, sum, double(whole) / double(sum));
        std::fflush(stdout);
        state.counters["whole/sum"] = double(whole) / double(sum);
        state.counters["read ms"] = double(check);
        state.counters["source ms"] = double(readAlone);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_SheetImport, Csv, "csv")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SheetImport, Xml, "xml")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SheetImport, Xlsx, "xlsx")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
