// The print host: print-list items, the version check, the set-up and page messages, the print
// databases, the page walk over a print run, PrintReport's document and module, the PDF road.
#include "PrintHostEnv.h"
#include "app/PrintHost.h"
#include "catedit/CatalogPrint.h"
#include "jobs/PrintLibrary.h"
#include "host/PrinterSettings.h"
#include "platform/DrawSurface.h"
#include "host/ProgressDlg.h"
#include "platform/Language.h"
#include "platform/db/DbRecordset.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <functional>

namespace {

class PrintHost : public CPrintHostTest {
protected:
    QStringList BoxTexts() const
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            r << c.text;
        return r;
    }
    // The texts a library's page shows.
    static QStringList PageTexts(CPrintLibraryList& list, int page)
    {
        CRecordingSurface dc;
        const KRect area{ 0, 0, 2100, -2970 };
        PrintPrintjobPage(list, &dc, page, &area);
        QStringList texts;
        for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
            texts << c.text;
        return texts;
    }
    void SetJob(const QString& descr, const QString& column, const QString& value)
    {
        RunSql(Path("db/RiduVez.kdb"),
               QString("UPDATE PrintJobs SET %1 = '%2' WHERE Descr_ENU = '%3'").arg(column, value, descr));
    }
};

TEST_F(PrintHost, PrintListItems)
{
    ASSERT_TRUE(StartWithProbe());
    struct Case {
        const char* item;
        const char* name;
        const char* params;
        bool loaded;
    } cases[] = {
        { "Printprobe/A4", "Printprobe.so", "/A4", true },       // the slash stays
        { "Printprobe /A4", "Printprobe.so", " /A4", true },     // so does the blank
        { "Printprobe 7", "Printprobe.so", " 7", true },
        { "Printprobe", "Printprobe.so", "", true },
        { "Printprobe.dll 7", "Printprobe.so", " 7", true },
        { "..\\x", "..\\x", "", false },
        { "a/b", "a.so", "/b", false },
        { "Nothere #3", "Nothere.so", " #3", false },
    };
    for (const Case& c : cases) {
        UI()->Reset();
        CPrintLibrary library(c.item, nullptr);
        EXPECT_EQ(library.GetName(), c.name) << c.item;
        EXPECT_EQ(library.GetParams(), c.params) << c.item;
        EXPECT_EQ(library.IsLoaded(), c.loaded) << c.item;
        EXPECT_EQ(library.IsInitialised(), c.loaded) << c.item;
        EXPECT_EQ(BoxTexts(), c.loaded ? QStringList() : QStringList{ FormatStr(1365, c.name) }) << c.item;
    }
}

// The libraries of a run share the module; when the last lets go the module deletes its jobs
// (it stays loaded for the next run).
TEST_F(PrintHost, TheLastLibraryOfAModuleDeletesItsJobs)
{
    ASSERT_TRUE(StartWithProbe());
    WriteMachineString("Probe", "Log", Path("probe.log"));
    const auto log = [this] {
        QFile f(Path("probe.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };
    auto first = std::make_unique<CPrintLibrary>("Printprobe 1", nullptr);
    auto second = std::make_unique<CPrintLibrary>("Printprobe 2", nullptr);
    ASSERT_TRUE(first->IsInitialised() && second->IsInitialised());
    first.reset();
    EXPECT_EQ(log().filter("delete").size(), 0);
    second.reset();
    EXPECT_EQ(log().filter("delete").size(), 2) << log().join(" | ").toStdString();
}

TEST_F(PrintHost, APrintListReadsItsOwnRowsReadOnly)
{
    ASSERT_TRUE(StartWithProbe());
    CDbConnection jobs;
    jobs.Open(Path("db/Jobs.mdb"));
    CDbRecordset source(&jobs);
    source.m_strFilter = "SheetID = ? AND RowID > ?";
    source.m_params = { 11, 101 };
    source.m_strSort = "RowID DESC";
    source.Open(CDbRecordset::dbOpenDynaset, "Sheet_Data");
    const QString scheme = GetCatalog().GetDatabase()->SelectValue("SELECT PrintDLL FROM Aufmass WHERE AufmassID = 1").toString();
    ASSERT_EQ(scheme, "Printprobe #3 /&\"Rows\"");
    CPrintLibrary library(scheme, &source);
    ASSERT_TRUE(library.IsInitialised());
    EXPECT_EQ(library.GetParams(), " #3 /&\"Rows\"");
    EXPECT_EQ(library.GetPages(), 3);
    CDbRecordset* rows = library.GetRows();
    ASSERT_TRUE(rows && rows != &source);
    ASSERT_TRUE(rows->IsOpen());
    EXPECT_FALSE(rows->CanUpdate());
    EXPECT_EQ(rows->GetRecordCount(), 2);
    EXPECT_EQ(rows->GetFieldValue("RowID").toInt(), 103);
    EXPECT_THROW(rows->Edit(), CDbException);
}

TEST_F(PrintHost, VersionCheck)
{
    const QString folder = ProbeFolder();
    ASSERT_TRUE(StartIn(folder));
    struct Case {
        int version;
        bool loaded;
    } cases[] = { { 299, false }, { 0, false }, { 300, true }, { 310, true } };
    for (const Case& c : cases) {
        WriteMachineInt("Probe", "Version", c.version);
        UI()->Reset();
        CPrintLibrary library(1, "2", "", "Shop list");
        EXPECT_EQ(library.IsLoaded(), c.loaded) << c.version;
        EXPECT_EQ(BoxTexts(), c.loaded ? QStringList()
                                       : QStringList{ FormatStr(1364, QString::number(c.version / 100.0, 'f', 2),
                                                                "Rapportor.so", "3.00") })
            << c.version;
    }
    // A missing module.
    QFile::remove(QDir(folder).filePath("Labelpress.so"));
    UI()->Reset();
    CPrintLibrary labels(PRINTJOB_LABELS, "2", "", "Labels");
    EXPECT_FALSE(labels.IsLoaded());
    EXPECT_EQ(BoxTexts(), QStringList{ FormatStr(1365, "Labelpress.so") });
    EXPECT_EQ(labels.GetPages(), 0);
}

TEST_F(PrintHost, ParameterTextOfAReport)
{
    ASSERT_TRUE(StartWithProbe());
    CPrintLibrary library(1, "9100", "", "Bad \"&Name\"");
    EXPECT_EQ(library.GetParams(), "#9100  /&\"Bad Name\"");
    EXPECT_EQ(library.GetTitle(), "Bad Name");
    CPrintLibrary second(1, "3", "/h2", "&Order list");
    EXPECT_EQ(second.GetParams(), "#3 /h2 /&\"Order list\"");
    EXPECT_EQ(second.GetPages(), 3);
}

TEST_F(PrintHost, PagesOfAPrintRun)
{
    ASSERT_TRUE(StartWithProbe());
    g_nPrintJobID = 7;
    ASSERT_TRUE(OpenPrintDatabases());
    CPrintLibraryList list;
    // A (3), C (2); B is not printed, D has no pages, E answers -4.
    EXPECT_EQ(BuildPrintjobList(PRINTJOB_ORDER, list), 5);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->GetTitle(), "A");
    EXPECT_EQ(list[1]->GetTitle(), "C");
    EXPECT_EQ(g_nPrintPages, 5);
    EXPECT_EQ(g_nPrintPage, 0);
    const struct {
        int page;
        const char* text;
    } pages[] = {
        { 1, "PROBE Rapportor.so A job 7 page 1/3 run 1/5" },
        { 3, "PROBE Rapportor.so A job 7 page 3/3 run 3/5" },
        { 4, "PROBE Rapportor.so C job 7 page 1/2 run 4/5" },
        { 5, "PROBE Rapportor.so C job 7 page 2/2 run 5/5" },
    };
    for (const auto& p : pages)
        EXPECT_EQ(PageTexts(list, p.page), QStringList{ p.text }) << p.page;
    EXPECT_EQ(PageTexts(list, 6), QStringList());
    EXPECT_EQ(PageTexts(list, 0), QStringList());
    EXPECT_TRUE(UI()->CallsOf(CUiCall::Box).isEmpty());
    ClearPrintjobList(list);
    EXPECT_TRUE(list.isEmpty());
    ClosePrintDatabases();
}

TEST_F(PrintHost, ARangeOfAPrintRunOnPurposeTwo)
{
    ASSERT_TRUE(StartWithProbe());
    UI()->QueuePrint(Answer(3, 4, Path("range.pdf")));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false);
    EXPECT_EQ(g_nPrinterType, 2);
    const CUiCall dialog = UI()->LastOf(CUiCall::Print);
    EXPECT_EQ(dialog.answer, 1);
    EXPECT_EQ(dialog.pos, 1u);
    EXPECT_EQ(dialog.total, 5u);
    EXPECT_EQ(PdfPages(Path("range.pdf")), 2);
    const QString text = PdfText(Path("range.pdf"));
    EXPECT_TRUE(text.contains("PROBE Rapportor.so A job 7 page 3/3 run 3/5")) << text.toStdString();
    EXPECT_TRUE(text.contains("PROBE Rapportor.so C job 7 page 1/2 run 4/5")) << text.toStdString();
    EXPECT_FALSE(text.contains("page 1/3")) << text.toStdString();
    // The run is over: nothing left open.
    EXPECT_EQ(g_pPrintDatabase, nullptr);
    EXPECT_EQ(g_pPrintJobsSheets, nullptr);
}

// A print run whose print jobs are all set to no copies prints nothing, and says why.
TEST_F(PrintHost, RunsWithoutPagesPrintNothing)
{
    ASSERT_TRUE(StartWithProbe());
    RunSql(Path("db/RiduVez.kdb"), "UPDATE PrintJobs SET Copies = 0 WHERE Type = 1");
    UI()->QueuePrint(Answer(0, 0, Path("none.pdf")));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false);
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 0);
    EXPECT_FALSE(QFile::exists(Path("none.pdf")));
    EXPECT_TRUE(PdfFiles().isEmpty());
    const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(61069, _str(61020), 1));
}

TEST_F(PrintHost, SetUpAndPageErrorsName)
{
    ASSERT_TRUE(StartWithProbe());
    SetJob("C", "Parameters", "/eBroken");
    SetJob("A", "Parameters", "/f2");
    UI()->QueuePrint(Answer(0, 0, Path("errors.pdf")));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false);
    // C is left out; A's second page fails, and A prints nothing after it.
    EXPECT_EQ(UI()->LastOf(CUiCall::Print).total, 3u);
    const QStringList boxes = BoxTexts();
    // Then the file with the pages that did print is named.
    ASSERT_EQ(boxes.size(), 3) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes[0], FormatStr(60300, "Rapportor.so", "#2 /eBroken /&\"C\"", "Broken"));
    EXPECT_EQ(boxes[1], FormatStr(60301, "Rapportor.so", "#3 /f2 /&\"A\"", "Probe page 2 failed", 2));
    EXPECT_EQ(UI()->CallsOf(CUiCall::Box)[1].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(boxes[2], FormatStr(60838, QDir::toNativeSeparators(Path("errors.pdf"))));
    const QString text = PdfText(Path("errors.pdf"));
    EXPECT_TRUE(text.contains("page 1/3 run 1/3")) << text.toStdString();
    EXPECT_FALSE(text.contains("page 3/3")) << text.toStdString();
}

TEST_F(PrintHost, AModuleThatFailsWithoutAWord)
{
    ASSERT_TRUE(StartWithProbe());
    // An empty error text after a failed set-up: the shell words it, so "/e" with nothing.
    CPrintLibrary library(1, "2", "/e", "Mute");
    EXPECT_FALSE(library.IsLoaded());
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0] == FormatStr(60306, "Rapportor.so")
                || boxes[0].startsWith(FormatStr(60300, "Rapportor.so", "#2 /e /&\"Mute\"", "")))
        << boxes[0].toStdString();
}

TEST_F(PrintHost, ThePrintDatabases)
{
    ASSERT_TRUE(StartWithProbe());
    g_nPrintSheetID = 0;
    ASSERT_TRUE(OpenPrintDatabases());
    ASSERT_TRUE(g_pPrintDatabase);
    EXPECT_TRUE(g_pPrintDatabase->IsReadOnly());
    EXPECT_EQ(g_pPrintJobsSheets, nullptr);
    EXPECT_THROW(g_pPrintDatabase->Execute("DELETE FROM Sheet_Data"), CDbException);

    g_nPrintSheetID = 11;
    ASSERT_TRUE(OpenPrintDatabases());
    ASSERT_TRUE(g_pPrintJobsSheets);
    EXPECT_EQ(g_pPrintJobsSheets->GetRecordCount(), 1);
    EXPECT_EQ(g_pPrintJobsSheets->GetFieldValue("Job_Title").toString(), "Miller Hall");
    EXPECT_EQ(g_pPrintJobsSheets->GetFieldValue("Sheet_Title").toString(), "Ground floor");
    EXPECT_EQ(g_pPrintJobsSheets->GetFieldValue("AufmassID").toInt(), 1);
    EXPECT_FALSE(g_pPrintJobsSheets->CanUpdate());
    // A module's rows: the unopened set it gets sees the jobs tables through the print database.
    CPrintLibrary library(1, "2", "/r", "Rows");
    ASSERT_TRUE(library.GetRows());
    EXPECT_TRUE(library.GetRows()->IsOpen());
    ClosePrintDatabases();
    EXPECT_EQ(g_pPrintDatabase, nullptr);
    EXPECT_EQ(g_pPrintJobsSheets, nullptr);

    // A production file that is no database.
    {
        QFile prod(Path("db/Broken.mdb"));
        ASSERT_TRUE(prod.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prod.write(QByteArray(4096, 'x'));
    }
    WriteMachineString("Config", "Prod Database Name", "Broken.mdb");
    UI()->Reset();
    EXPECT_FALSE(OpenPrintDatabases());
    EXPECT_EQ(g_pPrintDatabase, nullptr);
    EXPECT_EQ(g_pPrintJobsSheets, nullptr);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_TRUE(box.text.startsWith(FormatStr(60302, "")) && box.text.size() > FormatStr(60302, "").size())
        << box.text.toStdString();
    EXPECT_EQ(box.caption, _str(10105));
}

TEST_F(PrintHost, PrintReportDocumentAndModule)
{
    ASSERT_TRUE(StartWithProbe());
    // No printer on the machine: the pages go into the PDF folder under the document's name.
    UI()->QueuePrint(Answer());
    m_app->PrintReport(3, "", "", -1, -1, -1, false);
    ASSERT_EQ(PdfFiles(), QStringList{ "Kestrin 3D Factory - Kestrin-3D Report.pdf" });
    const QString pdf = Path("pdf/Kestrin 3D Factory - Kestrin-3D Report.pdf");
    EXPECT_EQ(PdfTitle(pdf), "Kestrin 3D Factory - Kestrin-3D Report");
    EXPECT_EQ(PdfPages(pdf), 3);
    const QString report = PdfText(pdf);
    EXPECT_TRUE(report.contains("PROBE Rapportor.so Kestrin-3D Report job -1 page 3/3 run 3/3")) << report.toStdString();

    // A label report prints through the label module (only its first page of 9300 here).
    UI()->QueuePrint(Answer(1, 1, Path("label.pdf")));
    m_app->PrintReport(9300, "Part &labels", "", 4711, 11, 7, false);
    const QString text = PdfText(Path("label.pdf"));
    EXPECT_TRUE(text.contains("PROBE Labelpress.so Part labels job 7 page 1/9300 run 1/9300")) << text.toStdString();
    EXPECT_EQ(g_pPrintDatabase, nullptr);

    // Cancel prints nothing.
    KPrintAnswer cancel;
    cancel.ok = false;
    UI()->QueuePrint(cancel);
    m_app->PrintReport(2, "Cancelled", "", -1, -1, -1, false);
    EXPECT_EQ(PdfFiles().size(), 1);
}

TEST_F(PrintHost, PdfRoad)
{
    ASSERT_TRUE(StartWithProbe());
    // A purpose whose printer has gone prints into the PDF folder, made when missing.
    WriteMachineString("Printers/Printer 2", "DevNames", "Gone Printer");
    WriteMachineString("Printers/Printer 2", "DevMode", "PageSize=A4;Orientation=1;Duplex=0;ColorMode=1;Resolution=600");
    LoadPrinterPurposes();
    WriteProfileString("Printing", "PDF Folder", Path("pdf/runs"));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, true);
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 0);
    const QString first = Path("pdf/runs/Kestrin 3D Factory - Shop list 4711.pdf");
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_EQ(UI()->MessageText(), FormatStr(60305, first));
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, true);
    const QString second = Path("pdf/runs/Kestrin 3D Factory - Shop list 4711 (2).pdf");
    ASSERT_TRUE(QFile::exists(second));
    EXPECT_EQ(UI()->MessageText(), FormatStr(60305, second));
    EXPECT_EQ(PdfPages(second), 5);
    EXPECT_EQ(PdfTitle(second), "Kestrin 3D Factory - Shop list 4711");
}

// The print dialog proposes a PDF file named after what is printed (the document's name, which
// is also the PDF's title): a report by its title, for an order or an invoice with its number,
// a print run by its kind and order, in the interface's language. Each print is answered with
// the dialog's proposal, so the file written is the one proposed.
TEST_F(PrintHost, TheProposedFileNamesWhatIsPrinted)
{
    ASSERT_TRUE(StartWithProbe());
    // Production papers: a print job of their type.
    RunSql(Path("db/RiduVez.kdb"), "INSERT INTO PrintJobs (Name, Parameters, Descr_DEU, Descr_ENU, Type, Copies, \"Order\") "
                                   "VALUES ('2', '', 'Papiere', 'Papers', 8, 1, 10);");
    const auto preview = [this] {
        ASSERT_TRUE(m_app->IsPreviewOpen()) << BoxTexts().join(" | ").toStdString();
        m_app->Preview()->Print();   // then the preview ends
        QCoreApplication::processEvents();
    };
    const struct {
        const char* what;
        const char* language;
        std::function<void()> print;
        const char* document;
    } cases[] = {
        { "a report of the menus", "ENU", [this] { m_app->PrintReport(3, "Catalogue &parts", "", -1, -1, -1, false); },
          "Catalogue parts" },
        { "a report without a title", "ENU", [this] { m_app->PrintReport(3, "", "", -1, -1, -1, false); },
          "Kestrin-3D Report" },
        { "an invoice", "ENU", [this] { m_app->PrintReport(2, "Invoice", "", 1000, -1, -1, false); }, "Invoice 1000" },
        { "a report for an order", "ENU", [this] { m_app->PrintReport(2, "&Shop list", "", 4713, 11, 7, false); },
          "Shop list 4713" },
        { "an invoice's preview", "ENU", [&] { m_app->DoReportPreview(2, "Invoice", "", 1002, -1, -1); preview(); },
          "Invoice 1002" },
        { "the shop list", "ENU", [this] { m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false); }, "Shop list 4711" },
        { "the labels", "ENU", [this] { m_app->PrintPrintjob(PRINTJOB_LABELS, 4711, false); }, "Labels 4711" },
        { "the production papers", "ENU", [this] { m_app->PrintPrintjob(8, 4711, false); }, "Production papers 4711" },
        { "a run of the main window's reports", "ENU", [this] { m_app->PrintPrintjob(PRINTJOB_MAIN, 4711, false); },
          "Shop list, Order list 4711" },
        { "the labels' preview", "ENU", [&] { m_app->DoPrintjobPreview(PRINTJOB_LABELS, 4712); preview(); },
          "Labels 4712" },
        { "the shop list in German", "DEU", [this] { m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, false); },
          "Werkstattliste 4711" },
        { "the labels in German", "DEU", [this] { m_app->PrintPrintjob(PRINTJOB_LABELS, 4711, false); },
          "Etiketten 4711" },
        { "the production papers in German", "DEU", [this] { m_app->PrintPrintjob(8, 4711, false); },
          "Fertigungspapiere 4711" },
    };
    // The next test starts in English whatever this one ends in.
    const struct CEnglishAfter {
        ~CEnglishAfter() { LoadLanguage(QDir(BinDir()).filePath("Kestrin_ENU.lng")); }
    } english;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(c.language)));
        const QStringList before = PdfFiles();
        UI()->QueuePrint(Answer());
        c.print();
        QStringList made = PdfFiles();
        for (const QString& file : before)
            made.removeOne(file);
        const QString document = QStringLiteral("Kestrin 3D Factory - %1").arg(QString::fromUtf8(c.document));
        ASSERT_EQ(made, QStringList{ document + ".pdf" }) << BoxTexts().join(" | ").toStdString();
        EXPECT_EQ(PdfTitle(Path("pdf/" + made[0])), document);
    }
}

// A print that takes longer than two seconds shows the progress window (the document's name,
// the share of the pages done) until its last page, and its Cancel stops the print after the
// page in hand: the pages before it are in the file, and a box says which were not printed. A
// quick print shows no window. The pages of a source that takes its time per page, printed
// through the preview's Print; Cancel is clicked in the window that shows.
TEST_F(PrintHost, APrintPastTwoSecondsShowsItsProgressAndStopsAtCancel)
{
    struct CSlowPages : public CPageSource {
        int pages, ms;
        bool cancel, inWait;
        QElapsedTimer clock;
        struct KSeen {
            qint64 at;          // ms since the first page began
            bool window;
            int position;       // the window's position (the pages done)
            QString text;
        };
        QVector<KSeen> seen;
        CSlowPages(int n, int perPage, bool stop, bool wait) : pages(n), ms(perPage), cancel(stop), inWait(wait) {}
        int Prepare(QString&) override { return pages; }
        QString Name() const override { return "Slow"; }
        QString DocumentName() const override { return "Slow pages"; }
        void PrintPage(CDrawSurface& dc, int page, const KRect&) override
        {
            if (page == 1)
                clock.start();
            CProgressDlg* window = CProgressDlg::Running();
            seen.push_back({ clock.elapsed(), window != nullptr, window ? window->Position() : -1,
                             window ? window->StatusText() : QString() });
            dc.Text(100, -100, QStringLiteral("SLOW PAGE %1").arg(page), KFont{ "DejaVu Sans", 40 });
            if (inWait) {
                // A query's wait of the page: it takes the print's window once that shows.
                CWaitProgress wait("A query");
                QElapsedTimer waited;
                waited.start();
                bool stopped = false;
                while (!stopped && waited.elapsed() < ms) {
                    if (window && cancel && wait.Window())
                        window->CancelButton()->click();
                    stopped = wait.Poll();
                    QThread::msleep(10);
                }
                return;
            }
            if (window && cancel)
                window->CancelButton()->click();
            QThread::msleep(ms);
        }
    };
    ASSERT_TRUE(StartWithProbe());
    const struct {
        const char* what;
        int pages, ms;
        bool cancel, inWait;
    } cases[] = {
        { "quick", 3, 0, false, false },
        { "slow", 6, 500, false, false },
        { "slow, cancelled", 8, 500, true, false },
        { "slow, cancelled while a query waits", 8, 700, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UI()->Reset();
        auto owned = std::make_unique<CSlowPages>(c.pages, c.ms, c.cancel, c.inWait);
        CSlowPages* source = owned.get();
        ASSERT_TRUE(m_app->OpenPreview(std::move(owned), "Slow pages"));
        const QString pdf = Path(QStringLiteral("slow-%1-%2.pdf").arg(c.pages).arg(c.ms));
        UI()->QueuePrint(Answer(0, 0, pdf));
        // The source lives until the preview window is deleted, after the print.
        m_app->Preview()->Print();
        const QVector<CSlowPages::KSeen> seen = source->seen;
        QCoreApplication::processEvents();
        EXPECT_EQ(CProgressDlg::Running(), nullptr);

        ASSERT_FALSE(seen.isEmpty());
        int firstWindow = -1;
        for (int i = 0; i < seen.size(); ++i) {
            if (!seen[i].window)
                continue;
            if (firstWindow < 0)
                firstWindow = i;
            // Shown only once two seconds have passed, with the pages done and the document.
            EXPECT_GE(seen[i].at, 1900) << "page " << i + 1;
            EXPECT_EQ(seen[i].position, i) << "page " << i + 1;
            EXPECT_EQ(seen[i].text, "Slow pages") << "page " << i + 1;
        }
        const QStringList boxes = BoxTexts();
        if (c.ms == 0) {
            EXPECT_EQ(firstWindow, -1);
            EXPECT_EQ(UI()->CountOf(CUiCall::ProgressStart), 0);
            EXPECT_EQ(seen.size(), c.pages);
            EXPECT_EQ(PdfPages(pdf), c.pages);
            continue;
        }
        ASSERT_GE(firstWindow, 1);
        // At once: the page before it began within the two seconds and ended past them.
        EXPECT_LT(seen[firstWindow - 1].at, 2500);
        EXPECT_GE(seen[firstWindow - 1].at + c.ms, 1900);
        const CUiCall start = UI()->LastOf(CUiCall::ProgressStart);
        EXPECT_EQ(start.text, "Slow pages");
        EXPECT_EQ(start.total, DWORD(c.pages));
        EXPECT_FALSE(UI()->ProgressActive());
        if (!c.cancel) {
            EXPECT_EQ(seen.size(), c.pages);
            EXPECT_EQ(PdfPages(pdf), c.pages);
            EXPECT_EQ(boxes, QStringList{ FormatStr(60838, QDir::toNativeSeparators(pdf)) });
            continue;
        }
        // Cancelled on the first page the window stood over: that page is the last printed.
        const int last = firstWindow + 1;
        EXPECT_EQ(seen.size(), last);
        EXPECT_EQ(PdfPages(pdf), last);
        EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("SLOW PAGE %1").arg(last)));
        // One box: which pages were not printed, and the file that holds the others.
        EXPECT_EQ(boxes, QStringList{ FormatStr(61055, last, last + 1, c.pages, QDir::toNativeSeparators(pdf)) });
    }
}

class PdfFileNames : public CTestEnv {};

TEST_F(PdfFileNames, DocumentNamesBecomeFileNames)
{
    const QString folder = Path("out");
    WriteProfileString("Printing", "PDF Folder", folder);
    const struct {
        const char* document;
        const char* file;
    } cases[] = {
        { "Kestrin 3D Factory - Shop list 4711", "Kestrin 3D Factory - Shop list 4711.pdf" },
        { "Hall 4/5 \\ east", "Hall 4_5 _ east.pdf" },
        { "Tab\there\nand there", "Tab_here_and there.pdf" },
        { "..", "Kestrin.pdf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PdfFileFor(c.document), QDir(folder).filePath(c.file)) << c.document;
    // The folder is made; a file that exists gets the next number.
    ASSERT_TRUE(QDir(folder).exists());
    QFile(QDir(folder).filePath("Report.pdf")).open(QIODevice::WriteOnly);
    QFile(QDir(folder).filePath("Report (2).pdf")).open(QIODevice::WriteOnly);
    EXPECT_EQ(PdfFileFor("Report"), QDir(folder).filePath("Report (3).pdf"));
}

TEST_F(PrintHost, CataloguePageHeader)
{
    ASSERT_TRUE(StartWithProbe());
    CRecordingSurface dc;
    const KRect area{ 0, 0, 2000, -2800 };
    PrintCatalogPageHeader(dc, 3, "Parts", area);
    const auto texts = dc.CallsOf(CRecordingSurface::TextCall);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].text, "Catalog Name: RiduVez Lüftungskanäle Version: 1.109");
    EXPECT_EQ(texts[0].points[0], QPoint(10, -20));
    EXPECT_TRUE(texts[1].text.contains(QRegularExpression("^Printed on: \\d\\d-\\S+-\\d{4}$"))) << texts[1].text.toStdString();
    const int height = dc.TextExtent("x", texts[0].font).height();
    EXPECT_EQ(texts[1].points[0].x() + dc.TextExtent(texts[1].text, texts[1].font).width(), 1990);
    EXPECT_EQ(texts[1].points[0].y(), -20);
    EXPECT_EQ(texts[2].text, "Parts");
    EXPECT_EQ(texts[2].points[0], QPoint(10, -20 - height));
    EXPECT_EQ(texts[3].text, "Page: 3");
    EXPECT_EQ(texts[3].points[0], QPoint(1990 - dc.TextExtent("Page: 3", texts[3].font).width(), -20 - height));
    EXPECT_EQ(texts[0].font.family, "Sans Serif");
    EXPECT_EQ(texts[0].font.height, 35);
}

} // namespace
