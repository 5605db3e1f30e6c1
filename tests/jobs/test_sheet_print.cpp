// Printing a sheet through fake print libraries: the print list split into libraries, the run's
// pages mapped onto them, the error gate, the print numbers and the PDF a print writes.
#include "FakePrintLibrary.h"
#include "SheetTestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace {

// Prints through fake modules instead of real libraries. The three lists are references into the
// fakes member, so it has to be declared before them, and clearing a list here clears the fakes'
// own record.
class SheetPrintTest : public CSheetEngineTest {
protected:
    void SetPrintList(const QString& list) { ASSERT_TRUE(SetSchemePrintList(Path("RiduVez.kdb"), list)); }
    CFakePrintModules fakes;
    QStringList& made = fakes.made;
    QStringList& printed = fakes.printed;
    QStringList& log = fakes.log;
};

TEST_P(SheetPrintTest, PrintListGivesLibrariesAndPagesMapOntoThem)
{
    // The comma inside the quotes belongs to Probe2's argument and does not start a new entry.
    // Missing is asked for but yields no library, so two libraries remain, with 3 + 2 = 5 pages.
    SetPrintList("Probe3 a, Probe2 \"b,c\", Missing x");
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_NE(doc, nullptr);
    CSheetPrintRun run(doc->GetCurrentSheet(), true);
    QString message;
    EXPECT_EQ(run.Prepare(message), 5);
    EXPECT_EQ(made, (QStringList{"Probe3|a", "Probe2|\"b,c\"", "Missing|x"}));
    EXPECT_EQ(run.LibraryCount(), 2);
    EXPECT_EQ(g_nPrintJobID, int(kJob));
    EXPECT_EQ(g_nPrintSheetID, int(kS1));
    EXPECT_EQ(g_nPrintOrderNo, 0);
    EXPECT_EQ(g_nPrintPages, 5);
    int lib = -1, page = -1;
    // Libraries count from 0 and pages from 1: run page 4 lies past the 3 pages of Probe3, so it
    // is page 4 - 3 = 1 of library 1.
    ASSERT_TRUE(run.MapPage(4, lib, page));
    EXPECT_EQ(lib, 1);
    EXPECT_EQ(page, 1);
    CRecordingSurface surface;
    run.PrintPage(surface, 4, KRect{0, 0, 2100, -2970});
    EXPECT_EQ(printed, QStringList{"Probe2 1"});
    // The global keeps the page number of the run, while the library was given its own page 1.
    EXPECT_EQ(g_nPrintPage, 4);
    run.End();
    EXPECT_EQ(log, (QStringList{"open", "close"}));
}

TEST_P(SheetPrintTest, PendingRowsAskBeforePrintingButNotBeforePreview)
{
    SetPrintList("Probe1 a");
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_NE(doc, nullptr);
    CUGSheet* s = doc->GetCurrentSheet();
    s->SetStatus(RS_AREA, 0, false);
    QString message;
    {
        CSheetPrintRun preview(s, true);
        EXPECT_EQ(preview.Prepare(message), 1);
        EXPECT_TRUE(Boxes().isEmpty());
    }
    // The answer must be queued before Prepare, which opens the box itself. No gives -1, distinct
    // from the 0 of an empty print list.
    UI()->QueueAnswer(IDNO);
    CSheetPrintRun run(s, false);
    EXPECT_EQ(run.Prepare(message), -1);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_EQ(Boxes()[0], _str(1082) + "\n\n" + _str(1083));
    // No items: no pages.
    SetPrintList("");
    // The row is still pending, so this is a preview run, which asks nothing.
    CSheetPrintRun none(s, true);
    EXPECT_EQ(none.Prepare(message), 0);
}

TEST_P(SheetPrintTest, PrintedRunWritesEveryPageAndAThrowingPageIsReported)
{
    SetPrintList("Probe3 a, Probe2 b");
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_NE(doc, nullptr);
    CSheetPrintRun run(doc->GetCurrentSheet(), true);
    QString message;
    ASSERT_EQ(run.Prepare(message), 5);
    KPrintDialogRequest request;
    request.outputFile = Path("sheet.pdf");
    EXPECT_TRUE(PrintPages(run, request, 5, "Test A"));
    run.End();
    ASSERT_TRUE(QFileInfo::exists(Path("sheet.pdf")));
    QProcess info;
    info.start("pdfinfo", {Path("sheet.pdf")});
    // The page count is checked only where pdfinfo runs and succeeds; the checks around it do not
    // depend on it.
    if (info.waitForFinished(20000) && info.exitCode() == 0)
        EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+5")));
    EXPECT_EQ(printed, (QStringList{"Probe3 1", "Probe3 2", "Probe3 3", "Probe2 1", "Probe2 2"}));

    SetPrintList("Throw1 a, Probe1 b");
    // Drops the five pages of the first run, so that the list below holds the failing run alone.
    printed.clear();
    UI()->Reset();
    CSheetPrintRun failing(doc->GetCurrentSheet(), true);
    ASSERT_EQ(failing.Prepare(message), 2);
    request.outputFile = Path("failing.pdf");
    PrintPages(failing, request, 2, "Test A");
    // The throwing page is recorded too, and the run goes on: its page 2 is page 1 of Probe1.
    EXPECT_EQ(printed, (QStringList{"Throw1 1", "Probe1 1"}));
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_TRUE(Boxes()[0].contains("Throw1.so"));
}

} // namespace

KESTRIN_DB_ENGINES(SheetPrintTest);
