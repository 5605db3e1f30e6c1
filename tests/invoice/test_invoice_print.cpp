// Printed invoices: the program started on the demo files with an invoice database and a tool
// entry for the journal; an invoice of the demo job booked in the journal and printed with its
// print job (kind 7), and the journal printed (kind 6), both into PDF files read back by
// pdftotext. Files only: its subject is the program started on the demo files and its print-outs.
#include "../print/DemoPrintEnv.h"
#include "host/Dialog.h"
#include "host/SiteModule.h"
#include "jobs/InvoiceDatabase.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "platform/Language.h"
#include "support/DemoJob.h"

#include <QAction>
#include <QMenuBar>
#include <QTreeView>

namespace {

class InvoicePrint : public CDemoPrintTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CDemoPrintTest::TearDown();
    }
};

TEST_F(InvoicePrint, BookedInvoiceAndJournalPrintToPdf)
{
    CDbConnection::CreateFromSql(Path("db/Invoices.mdb"), GetSchemaText("invoices.sql"));
    // The administrator's tool entry for the journal.
    WriteMachineInt("Plugins/Journal", "Menu ID", 100);
    WriteMachineString("Plugins/Journal", "Menu ENU", "&Tools,Invoice journal");
    WriteMachineString("Plugins/Journal", "Program Name", "Invoicer.dll,Journal");
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_app->ToolEntries().size(), 1);
    ASSERT_TRUE(g_bInvoiceDB);
    CDemoJob job;
    QString error;
    ASSERT_TRUE(MakeDemoJob(job, error)) << error.toStdString();
    int no = 0, plain = 0;
    {
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        CInvoicesSet book(&inv);
        no = book.CreateInvoice({int(job.sheetID)}, {{"1.1", "Straight duct 500 x 300", 100, "St", 10000, 0},
                                                     {"1.2", "Bend 90 degrees", 100, "St", 5025, 0}}, 1600);
        inv.Execute("UPDATE Invoices SET GesamtRabatt_Prozent=10, VersandKosten=15, ZahlungsKondition='30 days net' "
                    "WHERE InvoiceNo=?", {no});
        book.UpdateTotals(no);
        // A second invoice without a discount, of the same sheet taken free again.
        inv.Execute("UPDATE Sheets SET Stat = 0 WHERE SheetID=?", {int(job.sheetID)});
        plain = book.CreateInvoice({int(job.sheetID)}, {{"2.1", "End cap 500 x 300", 200, "St", 2500, 0}}, 1600);
        book.UpdateTotals(plain);
    }
    ASSERT_EQ(no, 1000);
    ASSERT_EQ(plain, 1001);
    // The billing address: the first invoice is printed without a third name line, the second with one.
    const auto setAddress = [&](const QString& third) {
        CDbConnection jobs;
        jobs.Open(Path("db/Jobs.mdb"));
        jobs.Execute("UPDATE Jobs SET Kunde1 = 'Muster', Kunde2 = 'Einkauf', Kunde3 = ?, Kunde_Strasse = 'Hafenstr. 1', "
                     "Kunde_PLZ = '28195', Kunde_Ort = 'Bremen' WHERE JobID = ?", {third, int(job.jobID)});
    };
    setAddress(QString());

    bool printed = false;
    QString amountShown;
    CDialog::SetModalHandler([&](CDialog& d) {
        ASSERT_EQ(d.TemplateId(), 32001u);
        auto* tree = d.findChild<QTreeView*>("32000");
        auto action = [&](UINT id) { return d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(id)); };
        ASSERT_TRUE(tree && action(IDM_STATUS_BOOKED) && action(IDM_PRINT_INVOICE) && action(IDM_PRINT_JOURNAL));
        amountShown = tree->model()->index(0, 1).data().toString();
        for (int row : {0, 1}) {
            if (row == 1)
                setAddress("Halle 7");
            tree->setCurrentIndex(tree->model()->index(row, 0));
            action(IDM_STATUS_BOOKED)->trigger();   // booked: now it may be printed
            UI()->QueuePrint(Answer());
            action(IDM_PRINT_INVOICE)->trigger();
            ASSERT_TRUE(QFile::rename(Pdf("Invoice"), Path(QStringLiteral("pdf/invoice-%1.pdf").arg(row))));
        }
        UI()->QueuePrint(Answer());
        action(IDM_PRINT_JOURNAL)->trigger();
        printed = true;
        action(IDM_QUIT)->trigger();
    });
    const int boxes = UI()->CountOf(CUiCall::Box);   // the demo job's own checks came before
    Command(m_app->ToolEntries()[0].id);
    ASSERT_TRUE(printed);
    // Nothing is asked; each PDF written is named in a box.
    const QVector<CUiCall> calls = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(calls.size(), boxes + 3) << Boxes().join('|').toStdString();
    for (int i = boxes; i < calls.size(); ++i)
        EXPECT_TRUE(calls[i].text.startsWith(_str(60838).section('%', 0, 0))) << calls[i].text.toStdString();
    // The journal shows the amount in the form of the English interface, as the invoice prints it.
    EXPECT_EQ(amountShown, QString::fromUtf8("174.26 €"));

    const QString pdf = Path("pdf/invoice-0.pdf");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
    const QString text = PdfText(pdf);
    for (const char* s : {"Invoice 1000", "Straight duct 500 x 300", "100.00", "Bend 90 degrees", "50.25", "150.25",
                          "Discount 10.00 %", "-15.03", "24.04", "174.26", "30 days net"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    // Without a discount the invoice has no discount line.
    const QString plainText = PdfText(Path("pdf/invoice-1.pdf"));
    EXPECT_TRUE(plainText.contains("Invoice 1001")) << plainText.toStdString();
    EXPECT_TRUE(plainText.contains("58.00")) << plainText.toStdString();
    EXPECT_FALSE(plainText.contains("Discount")) << plainText.toStdString();
    EXPECT_FALSE(plainText.contains("-0.00")) << plainText.toStdString();
    // Terms print only where the invoice has them: no label without its text.
    EXPECT_TRUE(text.contains("Payment: 30 days net")) << text.toStdString();
    for (const QString& printed : {text, plainText})
        EXPECT_FALSE(printed.contains("Delivery:")) << printed.toStdString();
    EXPECT_FALSE(plainText.contains("Payment:")) << plainText.toStdString();
    // The summary's lines follow each other at one pitch, with or without the discount line: no
    // gap where it would stand. The top of each line's first word, as pdftotext places it.
    auto tops = [](const QString& pdf, const QStringList& words) {
        const QString boxes = Outside("pdftotext", {"-bbox", pdf, "-"});
        QList<double> out;
        for (const QString& word : words) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("yMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(word)).match(boxes);
            out << (m.hasMatch() ? m.captured(1).toDouble() : -1);
        }
        return out;
    };
    // The address lines too: an empty third name line leaves no gap above the street.
    const struct {
        const char* pdf;
        QStringList words;
    } summaries[] = {{"pdf/invoice-0.pdf", {"positions", "Discount", "Shipping", "Tax"}},
                     {"pdf/invoice-1.pdf", {"positions", "Shipping", "Tax"}},
                     {"pdf/invoice-0.pdf", {"Muster", "Einkauf", "Hafenstr.", "28195"}},
                     {"pdf/invoice-1.pdf", {"Muster", "Einkauf", "Halle", "Hafenstr.", "28195"}}};
    for (const auto& summary : summaries) {
        const QList<double> y = tops(Path(summary.pdf), summary.words);
        ASSERT_FALSE(y.contains(-1)) << summary.pdf;
        for (int i = 2; i < y.size(); ++i)
            EXPECT_NEAR(y[i] - y[i - 1], y[1] - y[0], 0.5) << summary.pdf << " " << summary.words[i].toStdString();
    }

    const QString list = Pdf("Invoice journal");
    ASSERT_TRUE(QFile::exists(list)) << Boxes().join('|').toStdString();
    const QString lines = PdfText(list);
    EXPECT_TRUE(lines.contains("1000")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("174.26")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("booked")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("Invoices: 2")) << lines.toStdString();
    if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF")) {
        QFile::copy(pdf, qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/invoice.pdf");
        QFile::copy(Path("pdf/invoice-1.pdf"), qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/invoice-plain.pdf");
        QFile::copy(list, qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/journal.pdf");
        QFile::copy(Path("db/Invoices.mdb"), qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/Invoices.mdb");
        QFile::copy(Path("db/Jobs.mdb"), qEnvironmentVariable("KESTRIN_KEEP_PDF") + "/Jobs.mdb");
    }
}

}  // namespace
