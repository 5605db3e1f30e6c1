// The print menus and previews reach the real host: the print-menu commands print and preview the
// catalogue's print jobs through Printprobe.so copied as the report and label modules; the
// report and print-run previews choose their printer purposes, modules and numbers.
#include "PrintHostEnv.h"
#include "app/PrintHost.h"
#include "host/PrinterSettings.h"
#include "host/HostCommandIds.h"

#include <QAction>

namespace {

class PrintMenus : public CPrintHostTest {
protected:
    void SetUp() override
    {
        CPrintHostTest::SetUp();
        m_bShow = true;
    }
    CReportPreview* ReportSource() const
    {
        return m_app->Preview() ? dynamic_cast<CReportPreview*>(m_app->Preview()->Source()) : nullptr;
    }
    // Prints the open preview into a PDF; its text.
    QString PrintPreview(const QString& file)
    {
        UI()->QueuePrint(Answer(0, 0, Path(file)));
        m_app->Preview()->Print();
        QCoreApplication::processEvents();
        return PdfText(Path(file));
    }
};

TEST_F(PrintMenus, CommandsPrintAndPreviewTheFirstJobs)
{
    ASSERT_TRUE(StartWithProbe());
    // ID_PRINT_MAIN_FIRST: the first type-3 job by Order, "&Shop list" (report 2), printed.
    UI()->QueuePrint(Answer(0, 0, Path("shop.pdf")));
    Command(ID_PRINT_MAIN_FIRST);
    EXPECT_EQ(g_nPrinterType, 0);
    const QString shop = PdfText(Path("shop.pdf"));
    EXPECT_TRUE(shop.contains("PROBE Rapportor.so Shop list job -1 page 2/2 run 2/2")) << shop.toStdString();
    EXPECT_EQ(PdfTitle(Path("shop.pdf")), "Kestrin 3D Factory - Shop list");

    // ID_PREVIEW_CATALOG_FIRST: the first catalogue report (report 3) in the preview.
    Command(ID_PREVIEW_CATALOG_FIRST);
    ASSERT_TRUE(m_app->IsPreviewOpen());
    EXPECT_EQ(m_app->Preview()->windowTitle(), "Catalogue parts");
    EXPECT_EQ(m_app->Preview()->PageCount(), 3);
    ASSERT_TRUE(ReportSource() && ReportSource()->Library());
    EXPECT_EQ(ReportSource()->Library()->GetName(), "Rapportor.so");
    EXPECT_FALSE(Frame()->isVisible());
    m_app->Preview()->ShowPage(2);
    m_app->Preview()->PageView()->grab();
    EXPECT_EQ(g_nPrintPage, 2);
    // Its Print button prints the previewed pages and gives the main window back.
    const QString text = PrintPreview("catalogue.pdf");
    EXPECT_TRUE(text.contains("PROBE Rapportor.so Catalogue parts job -1 page 3/3 run 3/3")) << text.toStdString();
    EXPECT_EQ(PdfTitle(Path("catalogue.pdf")), "Kestrin 3D Factory - Catalogue parts");
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(g_pPrintDatabase, nullptr);
}

TEST_F(PrintMenus, ReportPreviewsChoosePurposeModuleAndNumbers)
{
    ASSERT_TRUE(StartWithProbe());
    struct Case {
        int report;
        long order, sheet, job;
        int purpose;
        const char* module;
        qint32 jobSeen, sheetSeen;
    } cases[] = {
        { 9100, -1, -1, -1, 0, "Rapportor.so", -1, -1 },     // no order: the default purpose
        { 9300, 4711, -1, -1, 3, "Labelpress.so", 7, 11 },    // a label report for an order
        { 9100, 4711, -1, -1, 2, "Rapportor.so", 7, 11 },
        { 9100, 999, 12, 8, 2, "Rapportor.so", 8, 12 },       // no Orders row: the caller's ids stay
    };
    for (const Case& c : cases) {
        SelectPrinter(1, 0);
        m_app->DoReportPreview(c.report, "&Preview", "", c.order, c.sheet, c.job);
        ASSERT_TRUE(m_app->IsPreviewOpen()) << c.report << " " << c.order;
        EXPECT_EQ(g_nPrinterType, c.purpose) << c.order;
        ASSERT_TRUE(ReportSource() && ReportSource()->Library());
        EXPECT_EQ(ReportSource()->Library()->GetName(), c.module) << c.order;
        EXPECT_EQ(g_nPrintJobID, c.jobSeen) << c.order;
        EXPECT_EQ(g_nPrintSheetID, c.sheetSeen) << c.order;
        EXPECT_EQ(g_nPrintOrderNo, qint32(c.order));
        EXPECT_EQ(m_app->Preview()->windowTitle(), "Preview");
        m_app->Preview()->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(g_pPrintDatabase, nullptr);
    }
    // A report that is not in Reports: the preview says so and the main window stays.
    UI()->Reset();
    m_app->DoReportPreview(555, "Nothing", "", -1, -1, -1);
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60111));
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(g_pPrintDatabase, nullptr);
}

TEST_F(PrintMenus, PrintRunPreview)
{
    ASSERT_TRUE(StartWithProbe());
    m_app->DoPrintjobPreview(PRINTJOB_ORDER, 4711);
    ASSERT_TRUE(m_app->IsPreviewOpen());
    EXPECT_EQ(g_nPrinterType, 2);
    EXPECT_EQ(m_app->Preview()->windowTitle(), "4711");
    EXPECT_EQ(m_app->Preview()->PageCount(), 5);
    auto* source = dynamic_cast<CPrintjobPreview*>(m_app->Preview()->Source());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Libraries().size(), 2);
    // A second preview only brings the first to the front.
    m_app->DoReportPreview(9100, "Other", "", -1, -1, -1);
    EXPECT_EQ(m_app->Preview()->windowTitle(), "4711");
    m_app->DoPrintjobPreview(PRINTJOB_LABELS, 4711);
    EXPECT_EQ(m_app->Preview()->windowTitle(), "4711");
    EXPECT_EQ(g_nPrinterType, 2);

    const QString text = PrintPreview("run.pdf");
    EXPECT_EQ(PdfPages(Path("run.pdf")), 5);
    EXPECT_EQ(PdfTitle(Path("run.pdf")), "Kestrin 3D Factory - Shop list 4711");
    EXPECT_TRUE(text.contains("PROBE Rapportor.so A job 7 page 1/3 run 1/5")) << text.toStdString();
    EXPECT_TRUE(text.contains("PROBE Rapportor.so C job 7 page 2/2 run 5/5")) << text.toStdString();
    EXPECT_FALSE(m_app->IsPreviewOpen());

    // Labels go through the label module on purpose 3.
    m_app->DoPrintjobPreview(PRINTJOB_LABELS, 4711);
    ASSERT_TRUE(m_app->IsPreviewOpen());
    EXPECT_EQ(g_nPrinterType, 3);
    source = dynamic_cast<CPrintjobPreview*>(m_app->Preview()->Source());
    ASSERT_TRUE(source && source->Libraries().size() == 1);
    EXPECT_EQ(source->Libraries()[0]->GetName(), "Labelpress.so");
    m_app->Preview()->close();
}

TEST_F(PrintMenus, APageErrorInThePreviewIsShownAfterThePainting)
{
    RunSql(Path("db/RiduVez.kdb"), "UPDATE PrintJobs SET Parameters = '/f2' WHERE Descr_ENU = 'A'");
    ASSERT_TRUE(StartWithProbe());
    m_app->DoPrintjobPreview(PRINTJOB_ORDER, 4711);
    ASSERT_TRUE(m_app->IsPreviewOpen());
    UI()->Reset();
    m_app->Preview()->ShowPage(2);
    m_app->Preview()->PageView()->grab();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60301, "Rapportor.so", "#3 /f2 /&\"A\"", "Probe page 2 failed", 2));
    // The module is gone; its pages stay blank and the others still draw.
    m_app->Preview()->ShowPage(3);
    m_app->Preview()->PageView()->grab();
    m_app->Preview()->ShowPage(4);
    m_app->Preview()->PageView()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(g_nPrintPage, 4);
    m_app->Preview()->close();
}

TEST_F(PrintMenus, BatchProcessingPrintsWithoutTheOrdersSheet)
{
    WriteMachineInt("Config", "Batch processing", 1);
    ASSERT_TRUE(StartWithProbe());
    UI()->QueuePrint(Answer(1, 1, Path("batch.pdf")));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false);
    const QString text = PdfText(Path("batch.pdf"));
    EXPECT_TRUE(text.contains("PROBE Rapportor.so A job -1 page 1/3 run 1/5")) << text.toStdString();
}

} // namespace
