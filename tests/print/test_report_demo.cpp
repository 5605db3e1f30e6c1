// The demo catalogue's reports and labels printed through the real modules into PDF files and
// read back by outside programs.
#include "DemoPrintEnv.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/JobsDatabase.h"
#include "jobs/UGSheet.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "catalog/Catalog.h"
#include "support/DemoJob.h"
#include "platform/db/DbConnection.h"
#include "host/HostCommandIds.h"

#include <QImage>
#include <QMap>
#include <QRegularExpression>

namespace {

class DemoReports : public CDemoPrintTest {
protected:
    // The program started and the demo job made; its sheet holds one row of each demo part.
    void StartWithDemoJob(CDemoJob& job)
    {
        ASSERT_TRUE(Start());
        QString error;
        ASSERT_TRUE(MakeDemoJob(job, error)) << error.toStdString();
        CDbConnection catalogue;
        catalogue.Open(Path("db/RiduVez.kdb"), true);
        ASSERT_EQ(job.rows, catalogue.SelectValue("SELECT COUNT(*) FROM Teile").toInt());
    }
};

// Every part typed in at its defaults gives a row that passes its checks, the round tee
// included (its A stands at another position than the ducts' A).
TEST_F(DemoReports, TheDemoJobsRowsPassTheirChecks)
{
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));
    CDbConnection db;
    OpenJobsDatabase(db);
    const CDbRows faulty = db.Select("SELECT TeileID, Status, ErrMsg FROM Sheet_Data WHERE SheetID = ? AND (COALESCE(Status, 0) & ?) <> 0",
                                     {qint64(job.sheetID), qint64(RS_PENDING | RS_FAILED)});
    QStringList rows;
    for (int i = 0; i < faulty.Count(); ++i)
        rows << QStringLiteral("%1 (%2): %3").arg(GetCatalog().GetAliasID(faulty.Value(i, 0).toLongLong(), false),
                                                  faulty.Value(i, 1).toString(), faulty.Value(i, 2).toString());
    EXPECT_TRUE(rows.isEmpty()) << rows.join(" | ").toStdString();
    const QVariant tee = db.SelectValue("SELECT M5 FROM Sheet_Data WHERE SheetID = ? AND TeileID = 13", {qint64(job.sheetID)});
    EXPECT_EQ(tee.toString(), "400");
}

TEST_F(DemoReports, PartsOfTheCatalogue)
{
    ASSERT_TRUE(Start());
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9000, "Parts of the catalogue", "", -1, -1, -1, false);
    const QString pdf = Pdf("Parts of the catalogue");
    ASSERT_TRUE(QFile::exists(pdf)) << UI()->MessageText().toStdString();
    EXPECT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QString::fromUtf8("RiduVez Lüftungskanäle"))) << text.toStdString();
    CDbConnection db;
    db.Open(Path("db/RiduVez.kdb"), true);
    const CDbRows parts = db.Select("SELECT AliasID FROM Teile");
    for (int i = 0; i < parts.Count(); ++i)
        EXPECT_TRUE(text.contains(parts.Value(i, 0).toString())) << parts.Value(i, 0).toString().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Parts: %1").arg(parts.Count()))) << text.toStdString();
}

} // namespace

namespace {

// The demo job's sheet printed with report 9200 and its row labels with 9301.
TEST_F(DemoReports, SheetAndRowLabelsOfTheDemoJob)
{
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));

    UI()->QueuePrint(Answer());
    m_app->PrintReport(9200, "Sheet", "/h5", -1, job.sheetID, job.jobID, false);
    const QString pdf = Pdf("Sheet");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
    EXPECT_EQ(PdfPages(pdf), 1);
    // Ligatures ("ﬀ") extracted as plain letters.
    const QString text = PdfText(pdf).normalized(QString::NormalizationForm_KC);
    EXPECT_TRUE(text.contains("Demo / S1")) << text.toStdString();
    QString choices;
    ASSERT_TRUE(GetCatalog().GetChoices("Teile+", choices));
    const QStringList names = choices.split('\n');
    for (const QString& line : names)
        EXPECT_TRUE(text.contains(line.section('\t', 1))) << line.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Total area: %1").arg(job.area, 0, 'f', 2))) << text.toStdString();
    // The sheet id's barcode reads back from the rendered page.
    ASSERT_EQ(Outside("pdftoppm", {"-r", "300", "-f", "1", "-l", "1", "-png", pdf, Path("sheet")}).size(), 0);
    const QString code = Outside("zbarimg", {"--raw", "-q", Path("sheet-1.png")});
    EXPECT_TRUE(code.split('\n').contains(QString::number(job.sheetID))) << code.toStdString();

    // The row labels: one per row, ten to a page, each with its row's barcode.
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9301, "Row labels", "", -1, job.sheetID, job.jobID, false);
    const QString labels = Pdf("Row labels");
    ASSERT_TRUE(QFile::exists(labels));
    EXPECT_EQ(PdfPages(labels), (job.rows + 9) / 10);
    ASSERT_EQ(Outside("pdftoppm", {"-r", "300", "-f", "1", "-l", "1", "-png", labels, Path("labels")}).size(), 0);
    const QStringList codes = Outside("zbarimg", {"--raw", "-q", Path("labels-1.png")}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(codes.size(), std::min(job.rows, 10)) << codes.join(' ').toStdString();
    if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF")) {
        QFile::copy(pdf, qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/sheet.pdf");
        QFile::copy(labels, qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/labels.pdf");
    }

    // The preview shows the same page: drawn, not blank, with the sheet's dark text and bars.
    m_app->DoReportPreview(9200, "Sheet", "/h5", -1, job.sheetID, job.jobID);
    ASSERT_TRUE(m_app->IsPreviewOpen());
    EXPECT_EQ(m_app->Preview()->PageCount(), 1);
    m_app->Preview()->resize(900, 1200);
    m_app->Preview()->ShowPage(1);
    const QImage grab = m_app->Preview()->PageView()->grab().toImage();
    int dark = 0;
    for (int y = 0; y < grab.height(); y += 2)
        for (int x = 0; x < grab.width(); x += 2)
            dark += qGray(grab.pixel(x, y)) < 96;
    EXPECT_GT(dark, 200);
    if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF"))
        grab.save(qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/preview.png");
    m_app->Preview()->close();
}

// The sheet report of a job measured by weight (the demo's scheme 2) says what it prints: its
// column and its total are the weight, in kilograms, where they said "Area" and "Total area"
// under the kilograms; the same sheet measured by area says "Area" again. In the catalogue's
// language, English and German.
class SchemeWords : public DemoReports, public ::testing::WithParamInterface<const char*> {};

TEST_P(SchemeWords, TheSheetReportSaysWhatTheJobsSchemeMeasures)
{
    const bool german = QString(GetParam()) == QLatin1String("DEU");
    WriteMachineString("Config", "Catalog Language", GetParam());
    {
        CDbConnection catalogue;
        catalogue.Open(Path("db/RiduVez.kdb"));
        catalogue.Execute("UPDATE Defaults SET ID = 2 WHERE Property = 'Vorgabe_Aufmass'");
    }
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));
    {
        CDbConnection jobs;
        jobs.Open(Path("db/Jobs.mdb"), true);
        ASSERT_EQ(jobs.SelectValue("SELECT AufmassID FROM Jobs WHERE JobID = ?", {qint64(job.jobID)}).toInt(), 2);
        ASSERT_EQ(jobs.SelectValue("SELECT count(*) FROM Sheet_Data WHERE SheetID = ? AND Units LIKE 'kg%'", {qint64(job.sheetID)}).toInt(),
                  job.rows);
    }
    const QString total = QString::number(job.area, 'f', 2);
    int printedCount = 0;
    const auto printed = [&] {
        UI()->QueuePrint(Answer());
        m_app->PrintReport(9200, "Sheet", "/h5", -1, job.sheetID, job.jobID, false);
        const QString pdf = Pdf("Sheet");
        const QString text = PdfText(pdf).normalized(QString::NormalizationForm_KC);
        if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF"))
            QFile::copy(pdf, qEnvironmentVariable("KESTRIN_KEEP_PDF") + QStringLiteral("/sheet_%1_%2.pdf").arg(GetParam()).arg(++printedCount));
        EXPECT_TRUE(QFile::remove(pdf)) << Boxes().join('|').toStdString();
        return text;
    };
    const QString weight = printed();
    EXPECT_TRUE(weight.contains(QRegularExpression(german ? "\\bGewicht\\s+Einheit\\b" : "\\bWeight\\s+Unit\\b"))) << weight.toStdString();
    EXPECT_TRUE(weight.contains((german ? "Gesamtgewicht: " : "Total weight: ") + total)) << weight.toStdString();
    EXPECT_FALSE(weight.contains(german ? QString::fromUtf8("Fläche") : QStringLiteral("Area"))) << weight.toStdString();

    {
        CDbConnection db;
        db.Open(Path("db/Jobs.mdb"));
        db.Execute("UPDATE Jobs SET AufmassID = 1 WHERE JobID = ?", {qint64(job.jobID)});
    }
    const QString area = printed();
    EXPECT_TRUE(area.contains((german ? QString::fromUtf8("Gesamtfläche: ") : QStringLiteral("Total area: ")) + total)) << area.toStdString();
    EXPECT_FALSE(area.contains(german ? "Gewicht" : "Weight")) << area.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, SchemeWords, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace

namespace {

// The dark pixels of a rectangle of a rendered page (millimetres from the top left corner).
int DarkPixels(const QImage& page, double dpi, double left, double top, double width, double height)
{
    const double px = dpi / 25.4;
    const QRect r = QRect(int(left * px), int(top * px), int(width * px), int(height * px)).intersected(page.rect());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    return dark;
}

// The demo job produced: its order's shop list (print run type 1, report 9110) and part labels
// (type 2, labels 9300), both without the print dialog into PDF files.
TEST_F(DemoReports, ShopListAndPartLabelsOfAProducedOrder)
{
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));
    QString error;
    const int shop = ProduceDemoJob(job, error);
    ASSERT_GT(shop, 0) << error.toStdString();
    CDbConnection prod;
    prod.Open(Path("db/Prod.mdb"), true);
    const CDbRows parts = prod.Select("SELECT IdxBRN, Pieces, RowID, Length, Width FROM Parts_Data WHERE ShopNo = ? "
                                      "ORDER BY IdxBRN", {shop});
    ASSERT_GT(parts.Count(), 0);
    ASSERT_TRUE(QFile::exists(Path(QStringLiteral("db/%1.BRN").arg(shop))));
    // Each run's file is named after what it prints and the order.
    const QString listPdf = Pdf(QStringLiteral("Shop list %1").arg(shop));
    const QString labelsPdf = Pdf(QStringLiteral("Labels %1").arg(shop));

    // The shop list: every Parts_Data row with its sheet row's part text and label, its drawing
    // beside it, and the pieces counted at the end.
    m_app->PrintPrintjob(1, shop, true);
    ASSERT_TRUE(QFile::exists(listPdf)) << Boxes().join('|').toStdString();
    ASSERT_TRUE(QFile::rename(listPdf, Path("pdf/shoplist.pdf")));
    const QString list = PdfText(Path("pdf/shoplist.pdf")).normalized(QString::NormalizationForm_KC);
    EXPECT_TRUE(list.contains(QStringLiteral("Shop list %1").arg(shop))) << list.toStdString();
    CDbConnection jobs;
    jobs.Open(Path("db/Jobs.mdb"), true);
    QString choices;
    ASSERT_TRUE(GetCatalog().GetChoices("Teile+", choices));
    QMap<int, QString> partText;
    for (const QString& line : choices.split('\n'))
        partText[line.section('\t', 0, 0).toInt()] = line.section('\t', 1);
    int pieces = 0, bought = 0;
    for (int i = 0; i < parts.Count(); ++i) {
        pieces += parts.Value(i, 1).toInt();
        const CDbRows row = jobs.Select("SELECT TeileID, M1, M2, M3 FROM Sheet_Data WHERE RowID = ?", {parts.Value(i, 2)});
        const int teileID = row.Value(0, 0).toInt();
        EXPECT_TRUE(list.contains(partText.value(teileID, "?"))) << teileID;
        // The sizes: only the measures the part has (a round duct's diameter and length).
        QStringList sizes;
        for (int m = 1; m <= 3; ++m)
            if (!row.Value(0, m).toString().isEmpty() && row.Value(0, m).toString() != "x")
                sizes << row.Value(0, m).toString();
        EXPECT_TRUE(list.contains(sizes.join(" x "))) << teileID << " " << sizes.join(" x ").toStdString();
        // The blank size of a piece cut from a blank; a bought part (the spiral duct) has none.
        const int length = parts.Value(i, 3).toInt(), width = parts.Value(i, 4).toInt();
        if (length > 0 && width > 0)
            EXPECT_TRUE(list.contains(QStringLiteral("%1 x %2 mm").arg(length).arg(width))) << teileID;
        else
            ++bought;
    }
    EXPECT_GT(bought, 0);   // the demo job has one
    EXPECT_FALSE(list.contains(QRegularExpression(QStringLiteral("\\b0 x 0 mm")))) << list.toStdString();
    EXPECT_FALSE(list.contains(QRegularExpression(QStringLiteral("\\bx x\\b")))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("Pieces: %1").arg(pieces))) << list.toStdString();
    // Each row's drawing: the list's rows carry dark pixels in the drawing column.
    const int listPages = PdfPages(Path("pdf/shoplist.pdf"));
    ASSERT_GE(listPages, 1);
    ASSERT_EQ(Outside("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-png", Path("pdf/shoplist.pdf"), Path("list")}).size(), 0);
    const QImage listPage(Path(listPages > 9 ? "list-01.png" : "list-1.png"));
    ASSERT_FALSE(listPage.isNull());
    EXPECT_GT(DarkPixels(listPage, 100, 165, 40, 30, 240), 200);

    // The labels: one per piece, ten to a page, numbered 1 to the last, each with its barcode.
    m_app->PrintPrintjob(2, shop, true);
    ASSERT_TRUE(QFile::exists(labelsPdf)) << Boxes().join('|').toStdString();
    const QString labels = Path("pdf/labels.pdf");
    ASSERT_TRUE(QFile::rename(labelsPdf, labels));
    if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF")) {
        QFile::copy(labels, qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/partlabels.pdf");
        QFile::copy(Path("pdf/shoplist.pdf"), qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/shoplist.pdf");
    }
    EXPECT_EQ(PdfPages(labels), (pieces + 9) / 10);
    const QString text = PdfText(labels);
    for (int n = 1; n <= pieces; ++n)
        EXPECT_TRUE(text.contains(QStringLiteral("No. %1 ").arg(n))) << n;
    // A bought part (the spiral duct) has no part number: its label shows the shop number alone,
    // never with a dangling dash.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\b%1-(\\s|$)").arg(shop)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("No\\. \\d+ +%1(\\s|$)").arg(shop)))) << text.toStdString();
    QStringList expected;
    for (int i = 0; i < parts.Count() && expected.size() < 10; ++i)
        for (int k = 0; k < parts.Value(i, 1).toInt() && expected.size() < 10; ++k)
            expected << QStringLiteral("%1-%2").arg(shop).arg(parts.Value(i, 0).toString());
    ASSERT_EQ(Outside("pdftoppm", {"-r", "300", "-f", "1", "-l", "1", "-png", labels, Path("parts")}).size(), 0);
    const QString page1 = Path(PdfPages(labels) > 9 ? "parts-01.png" : "parts-1.png");
    QStringList codes = Outside("zbarimg", {"--raw", "-q", page1}).split('\n', Qt::SkipEmptyParts);
    codes.sort();
    expected.sort();
    EXPECT_EQ(codes, expected);

    // The cells of page 1 (2 across, 5 down, 95 x 53 mm from 2 mm, gaps 4 and 3 mm): each drawn
    // cell holds its part's drawing, the gaps between the cells stay white.
    const QImage page(page1);
    ASSERT_FALSE(page.isNull());
    int cell = 0;
    for (int i = 0; i < parts.Count() && cell < 10; ++i)
        for (int k = 0; k < parts.Value(i, 1).toInt() && cell < 10; ++k, ++cell) {
            // A bought part (no piece cut, no part number) has no drawing.
            if (parts.Value(i, 0).isNull())
                continue;
            const double left = 2 + (cell % 2) * 99, top = 2 + (cell / 2) * 56;
            EXPECT_GT(DarkPixels(page, 300, left + 4, top + 3 + 12, 42, 30), 100) << "cell " << cell;
        }
    EXPECT_EQ(DarkPixels(page, 300, 97.2, 0, 3.6, 290), 0);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(DarkPixels(page, 300, 0, 55.2 + row * 56, 210, 2.6), 0) << "gap under row " << row;
}

// An order whose production data or cutting files are gone (a cleaned run, a production database
// or a data folder from elsewhere): the order list's previews and prints of the shop list and the
// labels name what is missing, in the interface's language, where the preview said only that it
// could not be prepared and the print nothing at all. Without its cutting files alone the order
// still prints, its drawings left out.
TEST_F(DemoReports, AnOrderWithoutItsProductionDataSaysWhatIsMissing)
{
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));
    QString error;
    const int shop = ProduceDemoJob(job, error);
    ASSERT_GT(shop, 0) << error.toStdString();
    const QString brn = Path(QStringLiteral("db/%1.BRN").arg(shop)), taf = Path(QStringLiteral("db/%1.TAF").arg(shop));
    ASSERT_TRUE(QFile::remove(brn) && QFile::remove(taf));
    const QString files = QStringList{QDir::toNativeSeparators(brn), QDir::toNativeSeparators(taf)}.join(", ");
    UI()->Reset();
    UI()->SetSilent(true);
    m_app->PrintPrintjob(1, shop, true);
    EXPECT_TRUE(QFile::exists(Pdf(QStringLiteral("Shop list %1").arg(shop)))) << Boxes().join('|').toStdString();
    for (const QString& box : Boxes())
        EXPECT_FALSE(box.contains(FormatStr(61505, files))) << box.toStdString();

    CDbConnection prod, jobs;
    prod.Open(Path("db/Prod.mdb"));
    jobs.Open(Path("db/Jobs.mdb"));
    const int parts = prod.SelectValue("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?", {shop}).toInt();
    ASSERT_GT(parts, 0);
    const struct {
        const char* what;
        std::function<void()> clean;
        std::function<QString()> missing;
    } cases[] = {
        {"the sheet rows", [&] { jobs.Execute("DELETE FROM Sheet_Data WHERE SheetID = ?", {qint64(job.sheetID)}); },
         [&] { return FormatStr(61504, QDir::toNativeSeparators(Path("db/Jobs.mdb")), parts) + '\n' + FormatStr(61505, files); }},
        {"the parts", [&] { prod.Execute("DELETE FROM Parts_Data WHERE ShopNo = ?", {shop}); },
         [&] { return FormatStr(61503, QDir::toNativeSeparators(Path("db/Prod.mdb")), shop) + '\n' + FormatStr(61505, files); }},
    };
    for (const auto& c : cases) {
        c.clean();
        for (const char* language : {"ENU", "DEU"}) {
            SCOPED_TRACE(std::string(c.what) + " missing, " + language);
            ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(QLatin1String(language)))));
            for (const int type : {1, 2}) {
                const QString expected = FormatStr(61502, _str(type == 1 ? 61020 : 61021), shop, c.missing());
                UI()->Reset();
                UI()->SetSilent(true);
                m_app->DoPrintjobPreview(type, shop);
                EXPECT_FALSE(m_app->IsPreviewOpen());
                EXPECT_EQ(Boxes(), QStringList{expected});
                UI()->Reset();
                UI()->SetSilent(true);
                m_app->PrintPrintjob(type, shop, true);
                EXPECT_EQ(Boxes(), QStringList{expected});
            }
        }
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath("Kestrin_ENU.lng")));
    }
}

} // namespace

namespace {

// The job window's sheet print of S1: the scheme's print list "Rapportor #9200 /h5, Labelpress
// #9301" gives the sheet's report and then its row labels, in one PDF whose page numbers run over
// both.
TEST_F(DemoReports, SheetPrintOfTheJobWindowPrintsTheSheetAndItsRowLabels)
{
    CDemoJob job;
    ASSERT_NO_FATAL_FAILURE(StartWithDemoJob(job));
    CDbConnection catalogue;
    catalogue.Open(Path("db/RiduVez.kdb"), true);
    ASSERT_EQ(catalogue.SelectValue("SELECT PrintDLL FROM Aufmass WHERE AufmassID = 1").toString(),
              "Rapportor #9200 /h5, Labelpress #9301");
    auto* doc = dynamic_cast<CJobDoc*>(m_app->OpenJobDocument("Demo", "S1"));
    ASSERT_NE(doc, nullptr);
    CGridView* view = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* g = dynamic_cast<CGridView*>(v))
            view = g;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Sheet()->GetCurrentSheetID(), job.sheetID);

    // The print dialog answered OK into a file of the test's choice.
    const QString pdf = Path("pdf/sheet print.pdf");
    QDir().mkpath(Path("pdf"));
    UI()->QueuePrint(Answer(0, 0, pdf));
    ASSERT_TRUE(view->OnCmdMsg(ID_FILE_PRINT, nullptr));
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString() << " pages " << g_nPrintPages << " dialogs "
                                    << UI()->CountOf(CUiCall::Print) << " files " << PdfFiles().join(',').toStdString();
    const int labelPages = (job.rows + 9) / 10;
    const int pages = PdfPages(pdf);
    EXPECT_EQ(pages, 1 + labelPages);
    const QString text = PdfText(pdf).normalized(QString::NormalizationForm_KC);
    const QStringList sheets = text.split('\f');
    ASSERT_GE(sheets.size(), pages);
    // Page 1 the sheet, then the labels: each page numbered of the whole run.
    EXPECT_TRUE(sheets[0].contains("Demo / S1")) << sheets[0].toStdString();
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(sheets[p - 1].contains(QStringLiteral("%1/%2").arg(p).arg(pages))) << p << sheets[p - 1].toStdString();
    // The label pages carry one barcode per row: every RowID of the sheet reads back.
    ASSERT_EQ(Outside("pdftoppm", {"-r", "300", "-f", "2", "-png", pdf, Path("run")}).size(), 0);
    QStringList codes;
    for (int p = 2; p <= pages; ++p)
        codes += Outside("zbarimg", {"--raw", "-q", Path(pages > 9 ? QStringLiteral("run-%1.png").arg(p, 2, 10, QLatin1Char('0'))
                                                                   : QStringLiteral("run-%1.png").arg(p))})
                     .split('\n', Qt::SkipEmptyParts);
    QStringList rows;
    const CDbRows ids = doc->JobsDb().Select("SELECT RowID FROM Sheet_Data WHERE SheetID = ? AND TeileID > 0", {qint64(job.sheetID)});
    for (int i = 0; i < ids.Count(); ++i)
        rows << ids.Value(i, 0).toString();
    codes.sort();
    rows.sort();
    EXPECT_EQ(codes, rows);
}

// File > Report preview of a definition whose query would reach another file or tell where the
// files lie: the module refuses the statement before the engine runs it and says which and why,
// no file is made; the mended definition previews again.
TEST_F(DemoReports, DefinitionStatementsReachNoOtherFile)
{
    // The main window's report previews: the job list, then the row labels (a label definition).
    RunSql(Path("db/RiduVez.kdb"), "INSERT INTO PrintJobs (Name, Parameters, Descr_DEU, Descr_ENU, Type, Copies, \"Order\") "
                                   "VALUES ('9301', '', 'Etiketten', 'Row labels', 3, 1, 20)");
    RunSql(Path("db/Jobs.mdb"), "INSERT INTO Jobs (JobID, Job_Title, AufmassID) VALUES (7, 'Miller Hall', 1)");
    ASSERT_TRUE(Start());
    QDir(Dir()).mkdir("out");
    const QString outside = Path("out/r1_attached.db");
    const auto setBody = [&](int report, const QString& body) {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        const QString before = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = ?", {report}).toString();
        db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = ?", {body, report});
        return before;
    };
    const QString attach = QString("ATTACH DATABASE '%1' AS x").arg(outside);
    const struct {
        UINT command;         // File > Report preview: ID_PREVIEW_MAIN_FIRST the job list, + 1 the row labels
        QString definition;
        QString statement;    // as the message quotes it
        const char* refused;
    } cases[] = {
        {ID_PREVIEW_MAIN_FIRST, "[Init]\nDatabase = Jobs\nSQL = " + attach, attach, "ATTACH"},
        {ID_PREVIEW_MAIN_FIRST, "[Init]\nSQL = " + attach, attach, "ATTACH"},   // on the host's print database
        {9010, QString("[Init]\nDatabase = Jobs\nSQL = VACUUM INTO '%1'").arg(outside), QString("VACUUM INTO '%1'").arg(outside), "VACUUM"},
        {9010, QString("[Init]\nDatabase = Jobs\nSQL = \"; VACUUM INTO '%1'\"").arg(outside), QString("; VACUUM INTO '%1'").arg(outside),
         "VACUUM"},
        {9010, "[Init]\nDatabase = Jobs\nSQL = SELECT * FROM Jobs WHERE 1 IN (SELECT 1 FROM pragma_database_list)",
         "SELECT * FROM Jobs WHERE 1 IN (SELECT 1 FROM pragma_database_list)", "PRAGMA database_list"},
        {9010, QString("[Init]\nDatabase = Jobs\nSQL = SELECT load_extension('%1')").arg(outside),
         QString("SELECT load_extension('%1')").arg(outside), "load_extension"},
        {ID_PREVIEW_MAIN_FIRST, "[Init]\nDatabase = Jobs\nSQL = PRAGMA writable_schema = 1", "PRAGMA writable_schema = 1", "PRAGMA writable_schema"},
        {9010, QString("[Init]\nDatabase = Jobs\nSelect = * FROM Jobs\nFilter = load_extension('%1') IS NULL").arg(outside),
         QString("SELECT * FROM Jobs WHERE load_extension('%1') IS NULL").arg(outside), "load_extension"},
        {ID_PREVIEW_MAIN_FIRST, "[Init]\nDatabase = Jobs\nSQL = SELECT 1 AS One\nHeader SQL = Head\n[Head]\nSQL = " + attach, attach, "ATTACH"},
        {9011, "[Init]\nSQL = " + attach, attach, "ATTACH"},
    };
    const QString jobList = setBody(9100, QString()), rowLabels = setBody(9301, QString());
    for (const auto& c : cases) {
        setBody(c.command == ID_PREVIEW_MAIN_FIRST ? 9100 : 9301, c.definition);
        UI()->Reset();
        Command(c.command);
        EXPECT_FALSE(m_app->IsPreviewOpen()) << c.definition.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.definition.toStdString();
        const QString refusal = FormatStr(60888, Excerpt(c.statement), c.refused);
        const QStringList boxes = Boxes();
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const QString& b) { return b.contains(refusal); }))
            << c.definition.toStdString() << ": " << boxes.join(" | ").toStdString();
        QFile::remove(outside);
    }
    // Mended, the job list previews again.
    setBody(9100, jobList);
    setBody(9301, rowLabels);
    Command(ID_PREVIEW_MAIN_FIRST);
    ASSERT_TRUE(m_app->IsPreviewOpen()) << Boxes().join(" | ").toStdString();
    EXPECT_GT(m_app->Preview()->PageCount(), 0);
    m_app->Preview()->close();
}

// A definition without fonts prints its texts on paper: the page's own font has no size.
TEST_F(DemoReports, ADefinitionWithoutFontsPrintsItsTexts)
{
    RunSql(Path("db/RiduVez.kdb"),
           "INSERT INTO Reports (ReportID, ReportName, Comments, Label, Body) VALUES (9991, 'Plain', '', 0, "
           "'[Init]\nDatabase = Catalog\nSQL = SELECT AliasID FROM Teile WHERE AliasID = ''250''\n"
           "[Layout]\nFirst Page = Head, 100, 40\n[Head]\nT = 0, 0, \"Plain &page\"\n[Report]\nN = 0, 0, AliasID\n')");
    ASSERT_TRUE(Start());
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9991, "Plain", "", -1, -1, -1, false);
    const QString pdf = Pdf("Plain");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Plain 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("250")) << text.toStdString();
}

// A definition turning the printer to landscape prints landscape pages; the stored printer
// purpose stays portrait.
TEST_F(DemoReports, PrinterModeLandscapeTurnsThePrintOnly)
{
    RunSql(Path("db/RiduVez.kdb"),
           "INSERT INTO Reports (ReportID, ReportName, Comments, Label, Body) VALUES (9990, 'Wide', '', 0, "
           "'[Init]\nDatabase = Catalog\nSQL = SELECT AliasID FROM Teile\n[Page Format]\nPrinter Mode = Landscape\n"
           "[Fonts]\nDefault = \"DejaVu Sans\", -40, 0, 0\n[Layout]\nFirst Page = Head, 100, 40\n"
           "[Head]\nT = 0, 0, \"Wide &page\"\n[Report]\nN = 0, 0, AliasID\n')");
    ASSERT_TRUE(Start());
    const auto landscape = [this](const QString& pdf) {
        const QString info = Outside("pdfinfo", {pdf});
        const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+)").match(info);
        return size.hasMatch() && size.captured(1).toDouble() > size.captured(2).toDouble();
    };
    // No printer on the machine and none set up: the PDF file turns.
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9990, "Wide", "", -1, -1, -1, false);
    ASSERT_TRUE(QFile::exists(Pdf("Wide"))) << Boxes().join('|').toStdString();
    EXPECT_TRUE(landscape(Pdf("Wide")));
    EXPECT_TRUE(PrinterPurpose(0).Description().mode.isEmpty());
    ASSERT_TRUE(QFile::rename(Pdf("Wide"), Path("pdf/unset.pdf")));

    // The default purpose set up with a portrait A4 printer (the machine has none).
    KPrinterDescription portrait;
    portrait.name = "Office";
    portrait.mode = "PageSize=A4;Orientation=1;Duplex=0;ColorMode=1;Resolution=600";
    PrinterPurpose(0).SetDescription(portrait);
    PrinterPurpose(0).Save(PrinterPurposeName(0));
    SelectPrinter(0, 0);
    PrinterPurpose(0).Select();
    const KPrinterDescription stored = PrinterPurpose(0).Description();
    const QString storedText = GetMachineString(QStringLiteral("Printers/Default Printer"), QStringLiteral("DevMode"), QStringLiteral("-"));
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9990, "Wide", "", -1, -1, -1, false);
    const QString pdf = Pdf("Wide");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
    EXPECT_TRUE(landscape(pdf));
    EXPECT_TRUE(PdfText(pdf).contains("Wide 1")) << Boxes().join('|').toStdString() << PdfText(pdf).toStdString();
    EXPECT_EQ(PrinterPurpose(0).Description().mode, stored.mode);
    EXPECT_EQ(GetMachineString(QStringLiteral("Printers/Default Printer"), QStringLiteral("DevMode"), QStringLiteral("-")), storedText);
    EXPECT_TRUE(PrinterPurpose(0).Description().mode.contains("Orientation=1"));
}

} // namespace
