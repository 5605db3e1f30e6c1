// Printed invoices: the program started on the demo files with an invoice database and a tool
// entry for the journal; an invoice of the demo job booked in the journal and printed with its
// print job (kind 7), and the journal printed (kind 6), both into PDF files read back by
// pdftotext. Files only: its subject is the program started on the demo files and its print-outs.
#include "../print/DemoPrintEnv.h"
#include "host/Dialog.h"
#include "host/Preview.h"
#include "host/SiteModule.h"
#include "jobs/InvoiceDatabase.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "platform/Language.h"
#include "support/DemoJob.h"

#include <QAction>
#include <QDir>
#include <QMap>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTreeView>
#include <cmath>

namespace {

class InvoicePrint : public CDemoPrintTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CDemoPrintTest::TearDown();
        // The next test of the process starts in English, whatever language this one started in.
        if (g_sLang != QLatin1String("ENU")) {
            g_sLang = QStringLiteral("ENU");
            LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng")));
        }
    }

    // The program started in a language (a profile's locale id) with an invoice database and the
    // journal as a tool entry, and an invoice of a sheet of its own (the sheet's id the language)
    // of job 7; its number, 0 when it failed.
    int StartWithInvoice(int language)
    {
        if (!QFile::exists(Path("db/Invoices.mdb")))
            CDbConnection::CreateFromSql(Path("db/Invoices.mdb"), GetSchemaText("invoices.sql"));
        RunSql(Path("db/Jobs.mdb"), QStringLiteral("INSERT OR IGNORE INTO Jobs (JobID, Job_Title, AufmassID) VALUES (7, 'Hall', 1);"
                                                   "INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, %1, 'Roof');")
                                        .arg(language));
        WriteMachineInt("Plugins/Journal", "Menu ID", 100);
        WriteMachineString("Plugins/Journal", "Menu ENU", "&Tools,Invoice journal");
        WriteMachineString("Plugins/Journal", "Menu DEU", "&Extras,Rechnungsjournal");
        WriteMachineString("Plugins/Journal", "Program Name", "Invoicer.dll,Journal");
        WriteProfileInt("Settings", "Language", language);
        if (!Start() || m_app->ToolEntries().size() != 1 || !g_bInvoiceDB)
            return 0;
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        CInvoicesSet book(&inv);
        const int no = book.CreateInvoice({language}, {{"1", "Straight duct 500 x 300", 100, "St", 10000, 0}}, 1600);
        book.UpdateTotals(no);
        return no;
    }

    // The printed lines of a PDF's first page from the top (pdftotext's words joined by the line
    // they stand on, left to right) with the top of each.
    static QList<QPair<double, QString>> PdfLines(const QString& pdf)
    {
        const QString boxes = Outside("pdftotext", {"-f", "1", "-l", "1", "-bbox", pdf, "-"});
        QMap<double, QMap<double, QString>> lines;   // top -> left -> word
        const QRegularExpression word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
        for (auto it = word.globalMatch(boxes); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QString text = m.captured(3);
            text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
            lines[std::round(m.captured(2).toDouble() * 10) / 10][m.captured(1).toDouble()] = text;
        }
        QList<QPair<double, QString>> out;
        for (auto it = lines.cbegin(); it != lines.cend(); ++it)
            out << qMakePair(it.key(), QStringList(it.value().values()).join(' '));
        return out;
    }
};

// The billing address prints the lines the job has, one below the other without a gap, post code
// and town together on the last line, read back from the PDF of the journal's Print > Invoice and
// of the preview's Print (Preview > Invoice), in English and in German: every line empty or
// filled, data that looks like the definition's own syntax printed as it is.
TEST_F(InvoicePrint, TheAddressPrintsItsLinesWithPostCodeAndTownLast)
{
    const struct {
        const char* what;
        const char* kunde1;
        const char* kunde2;
        const char* kunde3;
        const char* strasse;
        const char* plz;
        const char* ort;
        QStringList lines;
    } cases[] = {
        {"as seen", "Meyer Air Systems GmbH", "Purchasing dept.", "", "Hafenstrasse 12", "28195", "Bremen",
         {"Meyer Air Systems GmbH", "Purchasing dept.", "Hafenstrasse 12", "28195 Bremen"}},
        {"every line", "Meyer Air Systems GmbH", "Purchasing dept.", "Hall 7", "Hafenstrasse 12", "28195", "Bremen",
         {"Meyer Air Systems GmbH", "Purchasing dept.", "Hall 7", "Hafenstrasse 12", "28195 Bremen"}},
        {"first name line empty", "", "Purchasing dept.", "Hall 7", "Hafenstrasse 12", "28195", "Bremen",
         {"Purchasing dept.", "Hall 7", "Hafenstrasse 12", "28195 Bremen"}},
        {"one name line", "Meyer Air Systems GmbH", "", "", "Hafenstrasse 12", "28195", "Bremen",
         {"Meyer Air Systems GmbH", "Hafenstrasse 12", "28195 Bremen"}},
        {"no street", "Meyer Air Systems GmbH", "", "", "", "28195", "Bremen", {"Meyer Air Systems GmbH", "28195 Bremen"}},
        {"no post code", "Meyer Air Systems GmbH", "", "", "Hafenstrasse 12", "", "Bremen",
         {"Meyer Air Systems GmbH", "Hafenstrasse 12", "Bremen"}},
        {"no town", "Meyer Air Systems GmbH", "", "", "Hafenstrasse 12", "28195", "",
         {"Meyer Air Systems GmbH", "Hafenstrasse 12", "28195"}},
        {"neither", "Meyer Air Systems GmbH", "", "", "Hafenstrasse 12", "", "", {"Meyer Air Systems GmbH", "Hafenstrasse 12"}},
        {"no address", "", "", "", "", "", "", {}},
        {"the definition's own characters", "Müller & Söhne, 100% Lüftung", "\"Einkauf\"; Abt. %s", "&lgt(x)^", "Große Straße 1",
         "D-28195", "Bremen, Hafen",
         {"Müller & Söhne, 100% Lüftung", "\"Einkauf\"; Abt. %s", "&lgt(x)^", "Große Straße 1", "D-28195 Bremen, Hafen"}},
    };
    for (const int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        const int no = StartWithInvoice(language);
        ASSERT_GT(no, 0) << Boxes().join('|').toStdString();
        ASSERT_EQ(g_sLang, language == 1031 ? "DEU" : "ENU");
        const QString number = "Invoice " + QString::number(no);   // the definition's own text
        // Each print into a file of its own, as the print dialog's "Print to File (PDF)" does.
        int made = 0;
        const auto nextPdf = [&] { return Path(QStringLiteral("pdf/address-%1-%2.pdf").arg(language).arg(++made)); };
        CDialog::SetModalHandler([&](CDialog& d) {
            ASSERT_EQ(d.TemplateId(), 32001u);
            auto* tree = d.findChild<QTreeView*>("32000");
            auto action = [&](UINT id) { return d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(id)); };
            ASSERT_TRUE(tree && action(IDM_STATUS_BOOKED) && action(IDM_PRINT_INVOICE) && action(IDM_PREVIEW_INVOICE));
            const QModelIndexList rows =
                tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, QString::number(no), 1, Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            tree->setCurrentIndex(rows[0]);
            action(IDM_STATUS_BOOKED)->trigger();   // booked: now it may be printed
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                {
                    CDbConnection jobs;
                    jobs.Open(Path("db/Jobs.mdb"));
                    jobs.Execute("UPDATE Jobs SET Kunde1 = ?, Kunde2 = ?, Kunde3 = ?, Kunde_Strasse = ?, Kunde_PLZ = ?, "
                                 "Kunde_Ort = ? WHERE JobID = ?",
                                 {QString::fromUtf8(c.kunde1), QString::fromUtf8(c.kunde2), QString::fromUtf8(c.kunde3),
                                  QString::fromUtf8(c.strasse), QString::fromUtf8(c.plz), QString::fromUtf8(c.ort), 7});
                }
                const QStringList pdfs = {nextPdf(), nextPdf()};
                UI()->QueuePrint(Answer(0, 0, pdfs[0]));
                action(IDM_PRINT_INVOICE)->trigger();
                action(IDM_PREVIEW_INVOICE)->trigger();
                ASSERT_TRUE(m_app->IsPreviewOpen()) << Boxes().join('|').toStdString();
                UI()->QueuePrint(Answer(0, 0, pdfs[1]));
                m_app->Preview()->Print();   // then the preview ends
                QCoreApplication::processEvents();
                for (const QString& pdf : pdfs) {
                    ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString() << " " << Boxes().join('|').toStdString();
                    const QList<QPair<double, QString>> lines = PdfLines(pdf);
                    // The address stands between the page's first line (catalogue, page) and the
                    // invoice's number.
                    int at = 1;
                    QStringList address;
                    QList<double> tops;
                    for (; at < lines.size() && !lines[at].second.startsWith(number); ++at) {
                        address << lines[at].second;
                        tops << lines[at].first;
                    }
                    ASSERT_LT(at, lines.size()) << pdf.toStdString();
                    EXPECT_EQ(address, c.lines) << pdf.toStdString();
                    for (int i = 2; i < tops.size(); ++i)
                        EXPECT_NEAR(tops[i] - tops[i - 1], tops[1] - tops[0], 0.5) << pdf.toStdString() << " " << i;
                }
            }
            action(IDM_QUIT)->trigger();
        });
        Command(m_app->ToolEntries()[0].id);
        CDialog::SetModalHandler({});
        EXPECT_EQ(made, 2 * int(std::size(cases)));
        Stop();
    }
}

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
            // The file proposed names the invoice by its number.
            const QString number = tree->model()->index(row, 0).data().toString();
            ASSERT_TRUE(QFile::rename(Pdf("Invoice " + number), Path(QStringLiteral("pdf/invoice-%1.pdf").arg(row))))
                << number.toStdString() << " " << Boxes().join('|').toStdString();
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
