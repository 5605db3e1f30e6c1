// The headless user interface: unattended answers, the answer queue, the record, standard
// error, the wait count and the scripted Escape key.
#include "common/TestEnv.h"
#include "platform/UserInterface.h"

namespace {

// These tests script a headless back end and then read back what it did. A test queues answers,
// folder choices or an Escape press through UI(), makes the call through GetUI() as program code
// would, and checks the result, the record of calls and the state left behind. This works only
// while both functions reach the same back end, so a test that installs another one has to put the
// default back before it ends.
class UiTest : public CTestEnv {};

TEST_F(UiTest, UnattendedAnswerIsAlwaysOneOfTheButtons)
{
    struct Case { UINT type; int answer; };
    // The answer follows the button set alone: icon and default-button flags change nothing, so
    // MB_OKCANCEL gives IDCANCEL with or without MB_DEFBUTTON2. Abort/Retry/Ignore has no Cancel
    // button, hence IDABORT.
    const Case cases[] = {
        { MB_OK, IDOK },
        { MB_OK | MB_ICONSTOP, IDOK },
        { MB_OKCANCEL, IDCANCEL },
        { MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_YESNO, IDNO },
        { MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO },
        { MB_YESNOCANCEL, IDCANCEL },
        { MB_RETRYCANCEL, IDCANCEL },
        { MB_ABORTRETRYIGNORE, IDABORT },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnattendedAnswer(c.type), c.answer) << std::hex << c.type;
        EXPECT_EQ(GetHeadlessUI()->MessageBox("t", "c", c.type), c.answer) << std::hex << c.type;
    }
}

TEST_F(UiTest, QueuedAnswersComeFirstAndTheRecordSaysSo)
{
    CHeadlessUI* ui = UI();
    ui->SetSilent(true);
    // Answers are taken first in, first out, whichever of the two calls queued them: IDYES,
    // IDRETRY, then IDOK.
    ui->QueueAnswers({ IDYES, IDRETRY });
    ui->QueueAnswer(IDOK);
    EXPECT_EQ(ui->PendingAnswers(), 3);
    EXPECT_EQ(GetUI()->MessageBox("one", "cap", MB_YESNO), IDYES);
    EXPECT_EQ(GetUI()->MessageBox("two", "cap", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(GetUI()->MessageBox("three", "cap", MB_OKCANCEL), IDOK);
    // The three queued answers are used up, so this box gets the unattended answer for its
    // buttons.
    EXPECT_EQ(GetUI()->MessageBox("four", "cap", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    const QVector<CUiCall> boxes = ui->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[0].text, "one");
    EXPECT_EQ(boxes[0].caption, "cap");
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO));
    EXPECT_TRUE(boxes[2].scripted);
    EXPECT_FALSE(boxes[3].scripted);
    EXPECT_EQ(boxes[3].answer, IDCANCEL);
    EXPECT_EQ(boxes[3].type, UINT(MB_OKCANCEL | MB_ICONQUESTION));

    // Command-line boxes never take a queued answer.
    ui->QueueAnswer(IDOK);
    // IDOK is waiting in the queue, yet the result is IDCANCEL and the count below stays at 1.
    EXPECT_EQ(ui->Unattended("cl", "cap", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(ui->PendingAnswers(), 1);
}

TEST_F(UiTest, StandardErrorUnlessSilenced)
{
    CHeadlessUI* ui = UI();
    testing::internal::CaptureStderr();
    ui->MessageBox("loud text", "Cap", MB_OK);
    ui->SetSilent(true);
    ui->MessageBox("quiet text", "Cap", MB_OK);
    // Silence covers MessageBox only; this text must still reach standard error although
    // SetSilent(true) is in force.
    ui->Unattended("command line text", "Cap", MB_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("loud text"), std::string::npos);
    EXPECT_EQ(err.find("quiet text"), std::string::npos);
    EXPECT_NE(err.find("command line text"), std::string::npos);
}

TEST_F(UiTest, StateLeftByTheCalls)
{
    CHeadlessUI* ui = UI();
    CUserInterface* gui = GetUI();
    gui->StartProgress("Work", 10);
    gui->BeginWaitCursor();
    gui->BeginWaitCursor();
    gui->MoveProgress(4, "Step");
    gui->ShowError("bad");
    EXPECT_TRUE(ui->ProgressActive());
    EXPECT_EQ(ui->ProgressPos(), 4u);
    EXPECT_EQ(ui->ProgressTotal(), 10u);
    EXPECT_EQ(ui->MessageText(), "Step");
    EXPECT_EQ(ui->ErrorText(), "bad");
    EXPECT_EQ(ui->WaitCount(), 2);
    gui->EndWaitCursor();
    gui->EndWaitCursor();
    // Two begins against three ends: the count goes 2, 1, 0, 0. The record still holds all three
    // ends, as the WaitEnd count below shows.
    gui->EndWaitCursor();   // never below 0
    gui->EndProgress();
    gui->ClearError();
    EXPECT_EQ(ui->WaitCount(), 0);
    EXPECT_FALSE(ui->ProgressActive());
    EXPECT_EQ(ui->ErrorText(), "");
    EXPECT_EQ(ui->CountOf(CUiCall::WaitEnd), 3);
    const QVector<CUiCall> calls = ui->Calls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, CUiCall::ProgressStart);
    EXPECT_EQ(calls[0].total, 10u);
}

TEST_F(UiTest, FolderChoicesAndPagesAreScripted)
{
    CHeadlessUI* ui = UI();
    QString folder = "/start";
    ui->QueueFolder("/chosen");
    // A queued null string is a scripted Cancel. It returns false just as an empty queue does;
    // only the scripted flag in the record tells the two apart.
    ui->QueueFolder(QString());   // Cancel
    EXPECT_TRUE(GetUI()->BrowseForFolder(folder, "Pick"));
    EXPECT_EQ(folder, "/chosen");
    EXPECT_FALSE(GetUI()->BrowseForFolder(folder, "Pick"));
    EXPECT_FALSE(GetUI()->BrowseForFolder(folder, "Pick"));   // nothing queued: Cancel
    EXPECT_EQ(folder, "/chosen");
    const QVector<CUiCall> calls = ui->CallsOf(CUiCall::Folder);
    ASSERT_EQ(calls.size(), 3);
    // The record holds the folder as it was passed in, not the "/chosen" that the call wrote back.
    EXPECT_EQ(calls[0].text, "/start");
    EXPECT_EQ(calls[0].caption, "Pick");
    EXPECT_TRUE(calls[1].scripted);
    EXPECT_FALSE(calls[2].scripted);

    EXPECT_TRUE(GetUI()->OpenLocalPage("/h/index.htm", "top"));
    EXPECT_EQ(ui->LastOf(CUiCall::Page).text, "/h/index.htm#top");
}

TEST_F(UiTest, EscapeIsPressedWhenTheTestSaysSo)
{
    CHeadlessUI* ui = UI();
    EXPECT_FALSE(GetUI()->EscapePressed());
    // The argument is the number of polls that still answer false: two pass, the third is true,
    // and the press is then spent.
    ui->PressEscape(2);
    std::vector<bool> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(GetUI()->EscapePressed());
    EXPECT_EQ(seen, (std::vector<bool>{ false, false, true, false, false }));
    // One poll before the press was scripted and five in the loop.
    EXPECT_EQ(ui->EscapePolls(), 6);
    ui->PressEscape();
    EXPECT_TRUE(GetUI()->EscapePressed());
    EXPECT_EQ(ui->CountOf(CUiCall::Box), 0);   // polls are not recorded
}

TEST_F(UiTest, TheRecordStaysWithinItsBound)
{
    // A back end nobody asked to record (the program's, in command-line mode) keeps no calls,
    // but the state they leave.
    CHeadlessUI plain;
    plain.SetSilent(true);
    plain.StartProgress("Import", 1000000);
    for (DWORD i = 1; i <= 1000000; ++i)
        plain.MoveProgress(i, "Row");
    plain.ShowMessage("done");
    plain.MessageBox("finished", "cap", MB_OK);
    EXPECT_TRUE(plain.Calls().isEmpty());
    EXPECT_EQ(plain.ProgressPos(), 1000000u);
    EXPECT_EQ(plain.MessageText(), "done");

    // A test's record keeps the newest calls up to its bound.
    CHeadlessUI* ui = UI();
    EXPECT_EQ(ui->RecordLimit(), kRecordLimit);
    ui->SetRecordLimit(1000);
    ui->StartProgress("Import", 1000000);
    for (DWORD i = 1; i <= 1000000; ++i)
        ui->MoveProgress(i, "Row");
    const QVector<CUiCall> calls = ui->Calls();
    ASSERT_EQ(calls.size(), 1000);
    // The record would hold 1,000,001 calls, the start and a million moves. The newest 1000 are
    // positions 999,001 to 1,000,000, so the start has dropped out.
    EXPECT_EQ(calls.front().pos, 999001u);
    EXPECT_EQ(calls.back().pos, 1000000u);
    EXPECT_EQ(ui->LastOf(CUiCall::ProgressMove).pos, 1000000u);
    // Lowering the limit trims the calls already held at once, without waiting for the next one.
    ui->SetRecordLimit(10);
    EXPECT_EQ(ui->Calls().size(), 10);
}

TEST_F(UiTest, AnotherBackEndCanBeInstalled)
{
    class CountingUI : public CHeadlessUI {
    public:
        // IDYES differs from the unattended IDNO for MB_YESNO, so the result shows that this
        // override ran.
        int MessageBox(const QString&, const QString&, UINT) override { return ++boxes, IDYES; }
        int boxes = 0;
    } counting;
    SetUI(&counting);
    EXPECT_EQ(GetUI(), &counting);
    EXPECT_EQ(GetUI()->MessageBox("x", "y", MB_YESNO), IDYES);
    EXPECT_EQ(counting.boxes, 1);
    // counting is a local object, so it must be uninstalled before the test returns or the global
    // pointer would dangle. Null brings back the headless default.
    SetUI(nullptr);
    EXPECT_EQ(GetUI(), GetHeadlessUI());
}

} // namespace
