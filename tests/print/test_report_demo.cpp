// The demo catalogue's reports and labels printed through the real modules into PDF files and
// read back by outside programs.
#include "DemoPrintEnv.h"
#include "app/Preview.h"
#include "catalog/Catalog.h"
#include "support/DemoJob.h"
#include "platform/db/DbConnection.h"

#include <QImage>

namespace {

class DemoReports : public CDemoPrintTest {};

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
    ASSERT_TRUE(Start());
    CDemoJob job;
    QString error;
    ASSERT_TRUE(MakeDemoJob(job, error)) << error.toStdString();
    CDbConnection catalogue;
    catalogue.Open(Path("db/RiduVez.kdb"), true);
    ASSERT_EQ(job.rows, catalogue.SelectValue("SELECT COUNT(*) FROM Teile").toInt());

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

} // namespace
