// The preview host with a test page source, printing its pages into a PDF, and the progress
// window.
#include "ShellTestEnv.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "host/StartUp.h"
#include "platform/Settings.h"
#include "host/ProgressDlg.h"
#include "platform/DrawSurface.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

namespace {

// What a page source saw; it outlives the source, which the preview deletes.
struct SPagesSeen {
    // The three lists grow together, one entry per PrintPage call, so the last entry of each
    // belongs to the same call. Page numbers start at 1.
    QVector<int> drawn;
    QVector<KRect> areas;
    QVector<bool> previews;   // the surface drew a preview page
    bool ended = false;
};

// Three pages, each a frame and its number; a page may be set to throw.
class CThreePages : public CPageSource {
public:
    // Without a record the pages are drawn but nothing is noted. A record passed in must live
    // until the preview has closed, because End still writes to it.
    explicit CThreePages(SPagesSeen* seen = nullptr) : m_pSeen(seen) {}
    int m_nPages = 3;
    QString m_sMessage;
    int m_nThrowOn = 0;
    SPagesSeen* m_pSeen;

    // A count of 0 makes OpenPreview refuse the source. The message then decides what the user
    // reads: left empty, the box shows text 60111, otherwise it shows the message itself.
    int Prepare(QString& message) override
    {
        message = m_sMessage;
        return m_nPages;
    }
    QString Name() const override { return "Threepages.so"; }
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override
    {
        // Noted before the throw below, so a page that fails still counts as drawn.
        if (m_pSeen) {
            m_pSeen->drawn << page;
            m_pSeen->areas << area;
            m_pSeen->previews << surface.IsPreview();
        }
        // The default of 0 matches no page, as pages count from 1.
        if (page == m_nThrowOn)
            throw std::runtime_error("broken page");
        surface.SetPen(KPen{ KPen::Solid, 5, RGB(0, 0, 0) });
        // Heights run downwards as negative numbers, so the inset is added at the bottom: with
        // area.bottom at -2970 the lower edge lies at -2870, 100 units inside. The fifth point
        // repeats the first to close the frame.
        surface.Polyline({ QPoint(100, -100), QPoint(area.right - 100, -100), QPoint(area.right - 100, area.bottom + 100),
                           QPoint(100, area.bottom + 100), QPoint(100, -100) });
        KFont font;
        font.family = "DejaVu Sans";
        font.height = 200;
        surface.Text(300, -300, QString("Page %1").arg(page), font);
    }
    void End() override
    {
        if (m_pSeen)
            m_pSeen->ended = true;
    }
};

class PreviewTest : public CShellTest {};

TEST_F(PreviewTest, PreviewStandsInForTheMainWindow)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Frame()->isVisible());
    SPagesSeen seen;
    // The title's "&" is an access key mark, which the window title checked below no longer has.
    ASSERT_TRUE(m_app->OpenPreview(std::make_unique<CThreePages>(&seen), "Shop &list"));
    CPreviewFrame* preview = m_app->Preview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(m_app->IsPreviewOpen());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_TRUE(preview->isMaximized());
    EXPECT_EQ(preview->windowTitle(), "Shop list");
    EXPECT_EQ(GetCatalogView(), nullptr);
    // The main window's close waits for the preview.
    Frame()->close();
    EXPECT_FALSE(Frame()->IsClosed());

    // Page 2 of an A4 printable area.
    preview->ShowPage(2);
    // Grabbing renders the widget at once, so the page is painted here without waiting for the
    // event loop to get to it.
    preview->PageView()->grab();
    EXPECT_EQ(preview->PageView()->LastPaintedPage(), 2);
    ASSERT_FALSE(seen.previews.isEmpty());
    EXPECT_TRUE(seen.previews.last());
    const KRect area = preview->PageView()->LastArea();
    // The area is in tenths of a millimetre: A4 is 210 by 297 mm, giving 2100 to the right and
    // -2970 downwards.
    EXPECT_EQ(QList<int>({ area.left, area.top, area.right, area.bottom }), QList<int>({ 0, 0, 2100, -2970 }));

    // A second preview only brings the first to the front.
    EXPECT_FALSE(m_app->OpenPreview(std::make_unique<CThreePages>(), "Other"));
    EXPECT_EQ(m_app->Preview(), preview);

    // Closing gives the main window back.
    preview->close();
    // Lets events that the close left in the queue run before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_TRUE(seen.ended);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(GetCatalogView());
}

// The preview's buttons answer their access keys in each language: the next and previous page,
// and the close, which gives the main window back.
TEST_F(PreviewTest, TheButtonsAnswerTheirAccessKeys)
{
    // Both passes share one started program. The second can open its preview only because the
    // first ended by closing its own, since OpenPreview refuses while one is open.
    for (const int language : { 1033, 1031 }) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(WriteProfileInt("Settings", "Language", language));
        ASSERT_TRUE(StartLanguage());
        if (!m_app) {
            ASSERT_TRUE(Start());
        }
        ASSERT_TRUE(m_app->OpenPreview(std::make_unique<CThreePages>(), "Keys"));
        CPreviewFrame* preview = m_app->Preview();
        preview->activateWindow();
        QApplication::setActiveWindow(preview);
        // The key comes from the button's translated text: "&Next" would give Alt+N. The
        // sequence's key is taken without its modifier, so Alt is passed separately.
        auto key = [&](const char* button) {
            const QString text = preview->findChild<QAction*>(button)->text();
            const QKeySequence mnemonic = QKeySequence::mnemonic(text);
            EXPECT_FALSE(mnemonic.isEmpty()) << text.toStdString();
            QTest::keyClick(preview->windowHandle(), Qt::Key(mnemonic[0].key()), Qt::AltModifier);
        };
        // A button pressed by its key shows itself pressed a moment before it acts.
        auto page = [&](int n) { return QTest::qWaitFor([&] { return preview->PageView()->Page() == n; }, 2000); };
        key("next");
        EXPECT_TRUE(page(2));
        key("next");
        EXPECT_TRUE(page(3));
        key("previous");
        EXPECT_TRUE(page(2));
        // Print's access key is only looked up, not pressed, so no print starts here.
        EXPECT_FALSE(QKeySequence::mnemonic(preview->findChild<QAction*>("print")->text()).isEmpty());
        key("close");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_app->IsPreviewOpen(); }, int(TestTimeLimit(2000))));
        EXPECT_TRUE(Frame()->isVisible());
    }
}

TEST_F(PreviewTest, FailedPreparationChangesNothing)
{
    ASSERT_TRUE(Start());
    auto empty = std::make_unique<CThreePages>();
    empty->m_nPages = 0;
    EXPECT_FALSE(m_app->OpenPreview(std::move(empty), "Nothing"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60111));
    auto own = std::make_unique<CThreePages>();
    own->m_nPages = 0;
    own->m_sMessage = "Report 12 does not exist.";
    EXPECT_FALSE(m_app->OpenPreview(std::move(own), "Nothing"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "Report 12 does not exist.");
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_TRUE(Frame()->isVisible());
    // The two refusals must leave nothing behind that would block a good source.
    EXPECT_TRUE(m_app->OpenPreview(std::make_unique<CThreePages>(), "Now"));
    m_app->Preview()->close();
}

TEST_F(PreviewTest, PrintingThePreviewedPages)
{
    ASSERT_TRUE(Start());
    SPagesSeen seen;
    ASSERT_TRUE(m_app->OpenPreview(std::make_unique<CThreePages>(&seen), "Print me"));
    KPrintAnswer answer;
    answer.outputFile = Path("pages.pdf");
    // Queued before Print is called, so that the answer is ready when the print dialog is asked
    // for.
    UI()->QueuePrint(answer);
    // Opening the preview may already have painted a page. Emptying the lists leaves just the
    // printed pages, so the comparison with 1, 2, 3 is exact.
    seen.drawn.clear();
    seen.previews.clear();
    m_app->Preview()->Print();
    QCoreApplication::processEvents();
    const CUiCall call = UI()->LastOf(CUiCall::Print);
    EXPECT_EQ(call.type, 1u);
    EXPECT_EQ(call.pos, 1u);
    EXPECT_EQ(call.total, 3u);
    EXPECT_EQ(seen.drawn, (QVector<int>{ 1, 2, 3 }));
    EXPECT_EQ(seen.areas.last().right, 2100);
    EXPECT_FALSE(seen.previews.last());   // paper
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_TRUE(Frame()->isVisible());
    ASSERT_TRUE(QFile::exists(Path("pages.pdf")));
    // An outside reader renders the three pages.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    // The skip comes after the checks on the print itself, so those count even where the tool is
    // absent.
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    QProcess p;
    // A low resolution is enough, as only the number of images matters. The tool appends the page
    // number to the given prefix, which the "page-*.png" filter relies on.
    p.start(pdftoppm, { "-r", "20", "-png", Path("pages.pdf"), Path("page") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QDir(Dir()).entryList({ "page-*.png" }).size(), 3);
}

TEST_F(PreviewTest, APageThatFailsIsReported)
{
    ASSERT_TRUE(Start());
    auto source = std::make_unique<CThreePages>();
    source->m_nThrowOn = 2;
    ASSERT_TRUE(m_app->OpenPreview(std::move(source), "Broken"));
    m_app->Preview()->ShowPage(2);
    // The exception is thrown while the page is being painted, and it has to end as a message box,
    // not leave the paint.
    m_app->Preview()->PageView()->grab();
    QCoreApplication::processEvents();
    // Only a lower bound, so the test doesn't depend on how often the page is painted.
    ASSERT_GE(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1144, "Threepages.so"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1145));
    m_app->Preview()->close();
}

TEST(ProgressDlgTest, PercentStepsAndCancel)
{
    QWidget owner;
    owner.show();
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(&owner));
    // The owner is disabled while the progress window exists, and DestroyWindow has to enable it
    // again.
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(dlg.PercentText(), "0%");
    // Ten steps fill the initial range, so one step is a tenth of it.
    for (int i = 0; i < 10; ++i)
        dlg.StepIt();
    EXPECT_EQ(dlg.PercentText(), "100%");
    dlg.SetRange(0, 50);
    // StepIt returns the position before the step. The step stays 10 after the range changes: from
    // 0 to 10 of 50 is 20%.
    EXPECT_EQ(dlg.StepIt(), 0);
    EXPECT_EQ(dlg.PercentText(), "20%");
    // An empty range has no width to divide by, and the text falls back to 0%.
    dlg.SetRange(5, 5);
    dlg.StepIt();
    EXPECT_EQ(dlg.PercentText(), "0%");
    // Esc only notes the wish.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    // Reading the wish also clears it, so one Esc is reported once and the second call is false.
    EXPECT_TRUE(dlg.IsCancelled());
    EXPECT_FALSE(dlg.IsCancelled());
    dlg.DestroyWindow();
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace
