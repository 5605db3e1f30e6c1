// The viewer's frame and settings dialog as a user meets them: its place on the screen, the
// commands' states, File Open, the settings dialog answered through the modal handler, a plate
// turned by the nesting module as painted, and a print without printer read back from its PDF.
#include "ViewerFixtures.h"
#include "common/TestEnv.h"
#include "common/TypedNumbers.h"
#include "modules/viewer/MainFrame.h"
#include "modules/viewer/PlateView.h"
#include "modules/viewer/SettingsDlg.h"
#include "modules/viewer/ViewerState.h"
#include "host/Controls.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "host/HostCommandIds.h"
#include "modules/viewer/ViewerCommandIds.h"

#include <QImage>
#include <QLineEdit>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace kview;
using namespace viewerfixtures;

namespace {

class ViewerFrame : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        UI()->SetRecordLimit(1000);
        g_Settings.Defaults();
        frame = std::make_unique<CMainFrame>();
    }
    void TearDown() override
    {
        CDialog::SetModalHandler(nullptr);
        frame.reset();
        CTestEnv::TearDown();
    }
    bool Enabled(UINT id) { return frame->CommandState(id).m_bEnabled; }
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(ViewerFrame, StandsInTheMiddleOfTheScreenNotAboveOtherApplications)
{
    EXPECT_EQ(FrameGeometryFor(1024), QRect(384, 256, 768, 512));
    EXPECT_EQ(FrameGeometryFor(1080), QRect(405, 270, 810, 540));
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(ViewerFrame, CommandsAreEnabledOnlyWhereTheyCanDoSomething)
{
    for (const UINT id : {ID_NEXT_PLATE, ID_PREVIOUS_PLATE, ID_FIRST_PLATE, ID_ZOOM_ALL, ID_PLATE_INFO, ID_FILE_PRINT})
        EXPECT_FALSE(Enabled(id)) << id;
    for (const UINT id : {ID_SHOW_MOVES, ID_PREFERENCES, ID_SHOW_GRID, ID_FILE_OPEN, ID_FILE_PRINT_SETUP, ID_APP_EXIT})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_EQ(frame->CommandState(ID_SHOW_MOVES).m_nCheck, 0);   // moves hidden
    EXPECT_EQ(frame->CommandState(ID_SHOW_GRID).m_nCheck, 1);   // grid shown

    WritePlates(Dir(), 4711, 3);
    frame->ViewFile(Path("4711.TAF"));
    EXPECT_TRUE(Enabled(ID_NEXT_PLATE));
    EXPECT_FALSE(Enabled(ID_PREVIOUS_PLATE));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(frame->ExecuteCommand(ID_NEXT_PLATE));
    EXPECT_TRUE(frame->ExecuteCommand(ID_NEXT_PLATE));
    EXPECT_EQ(g_nViewIndex, 3);
    EXPECT_FALSE(frame->ExecuteCommand(ID_NEXT_PLATE));   // nothing after the last plate
    EXPECT_TRUE(Enabled(ID_FIRST_PLATE));
    EXPECT_TRUE(frame->ExecuteCommand(ID_FIRST_PLATE));
    EXPECT_EQ(g_nViewIndex, 1);
    EXPECT_FALSE(frame->ExecuteCommand(ID_PLATE_INFO));   // "Info" has no handler

    EXPECT_TRUE(frame->ExecuteCommand(ID_SHOW_MOVES));
    EXPECT_FALSE(kprint::g_bToolsOnly);
    EXPECT_TRUE(frame->ExecuteCommand(ID_SHOW_GRID));
    EXPECT_FALSE(g_Settings.bShowGrid);

}

// F2 (Open) lets the open file go before its dialog shows, in the open file's folder. The file
// chosen replaces the shown one; Cancel leaves the shown plate without its file: no paging, no
// printing, the file's panes "?", the plate's own pane as it was.
TEST_F(ViewerFrame, OpenLetsTheFileGoAndCancelLeavesThePlateWithoutIt)
{
    // The file dialog as the headless one answers it, noting whether a file was still open.
    struct CWatchingUI : CHeadlessUI {
        QStringList fileOpenWhileAsked;
        QString OpenFileDialog(const QString& ext, const QString& filter, const QString& folder, bool mustExist) override
        {
            fileOpenWhileAsked << (g_pViewFile ? g_pViewFile->GetFilePath() : QString());
            return CHeadlessUI::OpenFileDialog(ext, filter, folder, mustExist);
        }
    } ui;
    ui.SetSilent(true);
    ui.SetRecordLimit(100);
    SetUI(&ui);
    struct SRestore {
        ~SRestore() { SetUI(nullptr); }
    } restore;

    WritePlates(Dir(), 4711, 3);
    WritePlates(Dir(), 4712, 5);
    frame->ViewFile(Path("4711.TAF"));
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    const QString material = frame->PaneText(2);
    ASSERT_NE(material, "?");
    const struct {
        const char* name;
        QString chosen;   // "": cancelled
        int count;
        QString plates;
    } cases[] = {
        {"a file chosen", Path("4712.TAF"), 5, FormatStr(59145, 1, 5)},
        {"cancelled", QString(), 0, "?"},
    };
    int asked = 0;
    for (const auto& c : cases) {
        ui.QueueFileOpen(c.chosen);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        ASSERT_EQ(ui.CountOf(CUiCall::FileOpen), ++asked) << c.name;
        EXPECT_EQ(ui.LastOf(CUiCall::FileOpen).text, Dir()) << c.name;
        EXPECT_EQ(ui.fileOpenWhileAsked.value(asked - 1), QString()) << c.name;
        EXPECT_EQ(ViewCount(), c.count) << c.name;
        EXPECT_EQ(Enabled(ID_FILE_PRINT), c.count > 0) << c.name;
        EXPECT_EQ(Enabled(ID_NEXT_PLATE), c.count > 0) << c.name;
        EXPECT_TRUE(g_pViewItem) << c.name;
        EXPECT_EQ(frame->PaneText(0), c.count ? _str(59148) + "4712" : QString("?")) << c.name;
        EXPECT_EQ(frame->PaneText(1), c.plates) << c.name;
        EXPECT_EQ(frame->PaneText(2), material) << c.name;
    }
}

TEST_F(ViewerFrame, TheSettingsDialogTakesNothingWhileAFieldIsOutOfRange)
{
    const COLORREF background = g_Settings.clrBackground;
    CDialog::SetModalHandler([](CDialog& dlg) {
        dlg.Control<CColorButton>(1000)->SetColor(0x123456);
        dlg.Control<QLineEdit>(1007)->setText("0");
        dlg.Control<QLineEdit>(1009)->setText("50");
        dlg.Press(IDOK);
        EXPECT_FALSE(dlg.HasEnded());
        dlg.Press(IDCANCEL);
    });
    EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "0 is not a whole number from 1 to 1000");
    EXPECT_EQ(g_Settings.clrBackground, background);
    EXPECT_EQ(g_Settings.nTickX, 2500);
    EXPECT_EQ(kprint::g_SnapZone.x, 100);

    // Apply, then Cancel: what was applied stays.
    CDialog::SetModalHandler([](CDialog& dlg) {
        EXPECT_EQ(dlg.Control<QLineEdit>(1007)->text(), "250");
        EXPECT_EQ(dlg.Control<QLineEdit>(1010)->text(), "10");
        dlg.Control<CColorButton>(1000)->SetColor(0x123456);
        dlg.Control<QLineEdit>(1008)->setText("100");
        dlg.Control<QLineEdit>(1010)->setText("7");
        dlg.Press(1011);
        EXPECT_FALSE(dlg.HasEnded());
        dlg.Press(IDCANCEL);
    });
    EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));
    EXPECT_EQ(g_Settings.clrBackground, 0x123456u);
    EXPECT_EQ(g_Settings.nTickY, 1000);
    EXPECT_EQ(kprint::g_SnapZone.y, 70);
}

// The grid size reads what is typed with the keys by the one typed-number rule as a whole number
// ("5,0" is 5), over the table every number field is held to: anything else, or one beyond 1 to
// 1000, is refused with the range and nothing is taken.
TEST_F(ViewerFrame, TheSettingsDialogReadsTheTypedWholeNumber)
{
    std::vector<STypedNumber> cases = TypedNumbers();
    cases.push_back({"", nullptr, false});
    for (const STypedNumber& c : cases) {
        SCOPED_TRACE(c.typed);
        g_Settings.nTickX = 2500;
        UI()->Reset();
        bool ended = false;
        CDialog::SetModalHandler([&](CDialog& dlg) {
            dlg.show();
            auto* edit = dlg.Control<QLineEdit>(1007);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, c.Typed());
            dlg.Press(IDOK);
            ended = dlg.HasEnded();
            if (!ended)
                dlg.Press(IDCANCEL);
        });
        EXPECT_TRUE(frame->ExecuteCommand(ID_PREFERENCES));
        const QString shown = c.Typed().trimmed();
        if (c.TakenBy(true, 1, 1000)) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(g_Settings.nTickX, int(c.Number()) * 10);
        } else {
            EXPECT_FALSE(ended);
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).text,
                      shown.isEmpty() ? FormatStr(60641, 1, 1000) : FormatStr(60880, shown, 1, 1000));
            EXPECT_EQ(g_Settings.nTickX, 2500);
        }
    }
}

TEST_F(ViewerFrame, APlateOfTheNestingModuleShowsItsPartsTurned)
{
    // Part 1: a 200 x 50 mm rectangle; the plate of 1000 x 500 mm holds it at (500, 100) turned
    // by a quarter turn, so it covers x 450..500 and y 100..300.
    {
        std::vector<std::unique_ptr<CCadItem>> items;
        const XY c[4] = {XY(0, 0), XY(2000, 0), XY(2000, 500), XY(0, 500)};
        for (int i = 0; i < 4; ++i)
            items.push_back(std::make_unique<CCadLine>(c[i], c[(i + 1) % 4], TOOL_TORCH));
        CPartFile parts;
        parts.Open(Path("900.BRN"));
        parts.WritePart(3, 1.5, View(items));
        parts.Close();
    }
    WriteBytes(Path("900.TAF"), NestedPlateFile(1000, 500, 500, 100, float(M_PI / 2)));
    g_Settings.bShowGrid = false;
    frame->ViewFile(Path("900.TAF"));
    frame->resize(900, 600);
    frame->show();
    const QImage image = frame->View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const CViewMapping& m = frame->View()->Mapping();
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                continue;
            const QPointF l = m.ToLogical(QPointF(x + 0.5, y + 0.5));
            if (l.x() > 4400 && l.x() < 5100 && l.y() > 900 && l.y() < 3100)
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    frame->hide();
}

TEST_F(ViewerFrame, PrintingWithoutAPrinterWritesAPdfWithTheHeader)
{
    WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    WritePlates(Dir(), 4711, 12);
    frame->ViewFile(Path("4711.TAF"));
    const COLORREF torch = kprint::g_clrTorch;
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_PRINT));
    EXPECT_EQ(kprint::g_clrTorch, torch);
    const QString pdf = Path("pdf/Kestrin-3D Plate.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(UI()->MessageText(), "Printed to " + pdf);
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Filename: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("Plate No.: 1 of 12")) << out.toStdString();
    EXPECT_TRUE(out.contains("Size: 3000 x 1500 mm")) << out.toStdString();
    // Kept for a look when asked (KESTRIN_SCREENSHOTS names the folder).
    const QString keep = qEnvironmentVariable("KESTRIN_SCREENSHOTS");
    if (!keep.isEmpty() && QDir().mkpath(keep)) {
        QFile::remove(QDir(keep).filePath("viewer-print.pdf"));
        QFile::copy(pdf, QDir(keep).filePath("viewer-print.pdf"));
    }
}
