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

    // Per page of a PDF, how far its lowest word stays above the paper's bottom edge (points).
    static QList<double> BottomClearances(const QString& pdf)
    {
        QList<double> out;
        const QStringList pages = Outside("pdftotext", {"-bbox", pdf, "-"}).split("<page ").mid(1);
        for (const QString& page : pages) {
            const double height = QRegularExpression(R"re(height="([0-9.]+)")re").match(page).captured(1).toDouble();
            double lowest = 0;
            for (auto it = QRegularExpression(R"re(yMax="([0-9.]+)")re").globalMatch(page); it.hasNext();)
                lowest = std::max(lowest, it.next().captured(1).toDouble());
            out << height - lowest;
        }
        return out;
    }
    // The demo's reports keep a bottom margin of 15 mm.
    static constexpr double kBottomMargin = 15 / 25.4 * 72;
};

// What a printed invoice must hold, in the interface's language: its words and the summary's.
struct KInvoiceWords {
    int language;
    const char* page;        // the page header's "Page"
    const char* number;      // the invoice's "Invoice"
    QStringList summary;     // the summary's labels, in their order
    QStringList foreign;     // words of the other language that must not print
};

// An invoice of n positions whose descriptions are length characters long (words, or one word
// when blanks is false), position 3 a line of text (quantity 0, a price typed): printed from the
// journal into a PDF file and read with pdftotext -layout, each position's line holds its number,
// the start of its description and its quantity, unit, price, discount and total as separate
// readable numbers; the rest of the description follows on lines of its own, nothing of it lost;
// a line of text prints as text; every page has its header; the whole summary prints on the last
// page, with the amounts stored. In English and in German, with the other language's words absent.
TEST_F(InvoicePrint, EveryPositionAndTheWholeSummaryPrintReadably)
{
    const KInvoiceWords languages[] = {
        {1033, "Page", "Invoice", {"Total of positions", "Discount 10.00 %", "Shipping", "Tax 16.00 %", "Invoice amount"},
         {"Rechnung", "Seite", "Summe", "Versandkosten", "MwSt", "Rechnungsbetrag", "Beschreibung"}},
        {1031, "Seite", "Rechnung", {"Summe der Positionen", "Rabatt 10.00 %", "Versandkosten", "MwSt. 16.00 %", "Rechnungsbetrag"},
         {"Invoice", "Page", "Description", "Total of positions", "Shipping", "Tax", "Quantity"}},
    };
    struct KCase {
        int positions, length;
        bool blanks;
    };
    QList<KCase> cases;
    for (const int positions : {1, 40, 69, 150})
        for (const int length : {50, 100, 255})
            cases.push_back({positions, length, true});
    cases.push_back({40, 255, false});
    const auto description = [](int position, int length, bool blanks) {
        QString text;
        for (int word = 1; text.size() < length; ++word)
            text += blanks ? QStringLiteral("p%1w%2 ").arg(position).arg(word) : QStringLiteral("p%1x").arg(position);
        return text.left(length).trimmed();
    };
    const auto money = [](const QVariant& stored) { return QString::number(stored.toDouble(), 'f', 2); };
    const auto plain = [](QString text) { return text.remove(QRegularExpression("\\s")); };
    for (const KInvoiceWords& words : languages) {
        SCOPED_TRACE(words.language);
        ASSERT_GT(StartWithInvoice(words.language), 0) << Boxes().join('|').toStdString();
        struct KPrinted {
            int number;
            int positions, length;
            bool blanks;
        };
        QList<KPrinted> invoices;
        {
            CDbConnection inv;
            OpenInvoiceDatabase(inv);
            CInvoicesSet book(&inv);
            int sheet = words.language * 10;
            for (const auto& c : cases) {
                RunSql(Path("db/Jobs.mdb"), QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, %1, 'S');")
                                                .arg(++sheet));
                QVector<CInvoicePosition> positions;
                for (int i = 1; i <= c.positions; ++i)
                    positions.push_back({QString::number(i), description(i, c.length, c.blanks), i == 3 ? 0 : qint64(i) * 100,
                                         "pcs", i == 3 ? 999 : 1234 + i, i % 7 == 0 ? 500 : 0});
                const int no = book.CreateInvoice({sheet}, positions, 1600);
                ASSERT_GT(no, 0);
                inv.Execute("UPDATE Invoices SET GesamtRabatt_Prozent = 10, VersandKosten = 12.5 WHERE InvoiceNo = ?", {no});
                book.UpdateTotals(no);
                invoices.push_back({no, c.positions, c.length, c.blanks});
            }
        }
        CDialog::SetModalHandler([&](CDialog& d) {
            auto* tree = d.findChild<QTreeView*>("32000");
            auto action = [&](UINT id) { return d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(id)); };
            ASSERT_TRUE(tree && action(IDM_STATUS_BOOKED) && action(IDM_PRINT_INVOICE));
            for (const KPrinted& invoice : invoices) {
                const QModelIndexList rows = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                                  QString::number(invoice.number), 1, Qt::MatchExactly);
                ASSERT_EQ(rows.size(), 1);
                tree->setCurrentIndex(rows[0]);
                action(IDM_STATUS_BOOKED)->trigger();
                UI()->QueuePrint(Answer(0, 0, Path(QStringLiteral("pdf/positions-%1.pdf").arg(invoice.number))));
                action(IDM_PRINT_INVOICE)->trigger();
            }
            action(IDM_QUIT)->trigger();
        });
        Command(m_app->ToolEntries()[0].id);
        CDialog::SetModalHandler({});

        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        for (const KPrinted& invoice : invoices) {
            SCOPED_TRACE(QStringLiteral("%1 positions of %2 characters%3")
                             .arg(invoice.positions).arg(invoice.length).arg(invoice.blanks ? "" : ", one word")
                             .toStdString());
            const QString pdf = Path(QStringLiteral("pdf/positions-%1.pdf").arg(invoice.number));
            ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join('|').toStdString();
            if (qEnvironmentVariableIsSet("KESTRIN_KEEP_PDF"))
                QFile::copy(pdf, qEnvironmentVariable("KESTRIN_KEEP_PDF")
                                     + QStringLiteral("/invoice-%1-%2-%3.pdf").arg(words.language).arg(invoice.positions).arg(invoice.length));
            QStringList pages = PdfText(pdf).split('\f');
            if (pages.last().trimmed().isEmpty())
                pages.removeLast();
            ASSERT_EQ(pages.size(), PdfPages(pdf));
            // Nothing prints into the bottom margin, let alone past the paper.
            for (const double clearance : BottomClearances(pdf))
                EXPECT_GE(clearance, kBottomMargin - 0.5);
            // Every page has its header: the invoice's number and the page of the pages.
            for (int p = 0; p < pages.size(); ++p) {
                EXPECT_TRUE(pages[p].contains(QStringLiteral("%1 %2").arg(words.number).arg(invoice.number))) << p + 1;
                EXPECT_TRUE(pages[p].contains(QStringLiteral("%1 %2/%3").arg(words.page).arg(p + 1).arg(pages.size())))
                    << p + 1 << "\n" << pages[p].toStdString();
                for (const QString& foreign : words.foreign)
                    EXPECT_FALSE(pages[p].contains(QRegularExpression("\\b" + foreign + "\\b"))) << foreign.toStdString();
            }
            const QStringList lines = pages.join('\n').split('\n');
            const CDbRows stored = inv.Select("SELECT Position, Beschreibung, Menge, Einheit, Einzelpreis, Rabatt_Prozent, "
                                              "Gesamtpreis FROM Invoice_Data WHERE InvoiceNo = ? ORDER BY ItemID",
                                              {invoice.number});
            ASSERT_EQ(int(stored.rows.size()), invoice.positions);
            for (const QVariantList& row : stored.rows) {
                const QString position = row[0].toString();
                const bool text = row[2].toDouble() == 0;
                // The numbers as the grid shows them: none for a line of text, no discount of 0.
                QString numbers = QRegularExpression::escape(row[3].toString());
                if (!text) {
                    numbers = money(row[2]) + "\\s+" + numbers + "\\s+" + money(row[4]);
                    if (row[5].toDouble() != 0)
                        numbers += "\\s+" + money(row[5]);
                    numbers += "\\s+" + money(row[6]);
                }
                const QRegularExpression first("^\\s*" + QRegularExpression::escape(position) + "\\s+(\\S.*\\S)\\s+" + numbers
                                               + "\\s*$");
                int at = -1;
                for (int i = 0; i < lines.size(); ++i)
                    if (first.match(lines[i]).hasMatch()) {
                        EXPECT_EQ(at, -1) << "position " << position.toStdString() << " printed twice";
                        at = i;
                    }
                ASSERT_GE(at, 0) << "position " << position.toStdString() << " is not readable:\n"
                                 << lines.join('\n').toStdString();
                // The description: its start beside the numbers, the rest on the lines below.
                QString rest = plain(row[1].toString());
                const QString start = plain(first.match(lines[at]).captured(1));
                ASSERT_TRUE(rest.startsWith(start)) << position.toStdString() << ": " << lines[at].toStdString();
                rest = rest.mid(start.size());
                for (int i = at + 1; i < lines.size() && !rest.isEmpty(); ++i) {
                    const QString line = plain(lines[i]);
                    ASSERT_TRUE(rest.startsWith(line)) << position.toStdString() << ": " << lines[i].toStdString();
                    rest = rest.mid(line.size());
                }
                EXPECT_TRUE(rest.isEmpty()) << "position " << position.toStdString() << " lost " << rest.toStdString();
            }
            // The whole summary on the last page, with the stored amounts, and on no other.
            const CDbRows totals = inv.Select("SELECT GesamtBetrag, -GesamtRabatt, VersandKosten, MwSt_Betrag, RechnungsBetrag "
                                              "FROM Invoices WHERE InvoiceNo = ? AND MainRecord <> 0",
                                              {invoice.number});
            for (int k = 0; k < words.summary.size(); ++k) {
                const QRegularExpression line("^\\s*" + QRegularExpression::escape(words.summary[k]) + "\\s+"
                                              + QRegularExpression::escape(money(totals.Value(0, k))) + "\\s*$",
                                              QRegularExpression::MultilineOption);
                EXPECT_TRUE(line.match(pages.last()).hasMatch()) << words.summary[k].toStdString() << "\n"
                                                                 << pages.last().toStdString();
                for (int p = 0; p + 1 < pages.size(); ++p)
                    EXPECT_FALSE(pages[p].contains(words.summary[k])) << words.summary[k].toStdString() << " on page " << p + 1;
            }
        }
        Stop();
    }
}

// The invoice journal whose last page is nearly full, just full or one row over: its summary line
// (the count of invoices) prints whole on the last page, below the page header, and nothing
// prints into the bottom margin.
TEST_F(InvoicePrint, TheJournalsSummaryPrintsOnItsLastPage)
{
    ASSERT_GT(StartWithInvoice(1033), 0);
    {
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        CInvoicesSet book(&inv);
        for (int sheet = 200; sheet < 241; ++sheet) {
            RunSql(Path("db/Jobs.mdb"), QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, %1, 'S');")
                                            .arg(sheet));
            ASSERT_GT(book.CreateInvoice({sheet}, {{"1", "Duct", 100, "pcs", 1000, 0}}, 1600), 0);
        }
    }
    // 42 invoices in all; the journal is printed as 37 to 42 stand in it.
    QList<int> counts;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto action = [&](UINT id) { return d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(id)); };
        ASSERT_TRUE(action(IDM_PRINT_JOURNAL));
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        for (int count = 42; count >= 37; --count) {
            if (count < 42)
                inv.Execute("DELETE FROM Invoices WHERE InvoiceNo = (SELECT max(InvoiceNo) FROM Invoices)");
            ASSERT_EQ(inv.SelectValue("SELECT count(*) FROM Invoices").toInt(), count);
            UI()->QueuePrint(Answer(0, 0, Path(QStringLiteral("pdf/journal-%1.pdf").arg(count))));
            action(IDM_PRINT_JOURNAL)->trigger();
            counts << count;
        }
        action(IDM_QUIT)->trigger();
    });
    Command(m_app->ToolEntries()[0].id);
    CDialog::SetModalHandler({});
    ASSERT_EQ(counts.size(), 6);
    for (const int count : counts) {
        SCOPED_TRACE(count);
        const QString pdf = Path(QStringLiteral("pdf/journal-%1.pdf").arg(count));
        QStringList pages = PdfText(pdf).split('\f');
        if (pages.last().trimmed().isEmpty())
            pages.removeLast();
        ASSERT_FALSE(pages.isEmpty());
        for (const double clearance : BottomClearances(pdf))
            EXPECT_GE(clearance, kBottomMargin - 0.5);
        for (int p = 0; p < pages.size(); ++p)
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1/%2").arg(p + 1).arg(pages.size()))) << pages[p].toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\s*Invoices: %1\\s*$").arg(count), QRegularExpression::MultilineOption)
                        .match(pages.last()).hasMatch())
            << pages.last().toStdString();
        EXPECT_EQ(PdfText(pdf).count("Invoices:"), 1);
        // Every invoice once.
        EXPECT_EQ(PdfText(pdf).count(QRegularExpression("^\\s*1\\d\\d\\d\\s", QRegularExpression::MultilineOption)), count);
    }
}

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
        // The definition's own words, in the interface's language.
        const QString number = (language == 1031 ? "Rechnung " : "Invoice ") + QString::number(no);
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
