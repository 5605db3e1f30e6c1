// Message boxes, sounds, progress and the error pane through the host helpers.
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "script/ScriptError.h"

#include <stdexcept>

namespace {

// Drives the host's message helpers and checks what reaches the recording interface behind UI().
// Boxes, sounds and progress steps are logged there as CUiCall entries in the order they happen,
// while answers and folders a user would give are queued before the helper runs. The helpers also
// read shared globals and machine settings, such as g_nConfirmDelete, g_bCommandLineMode and the
// "Sounds" entries, so a test sets these before the call it examines.
class MessagesTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
    }
    // Collects the file path of each logged sound in playing order; an empty list is how the tests
    // prove silence.
    QStringList SoundsPlayed()
    {
        QStringList r;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Sound))
            r << c.text;
        return r;
    }
};

// Option 0 deletes without asking, option 1 skips the question only for a count of exactly 1, and
// option 2 asks even then. With option 1, a count of 2 or 0 brings the box, a count of 1 returns
// true at once.
TEST_F(MessagesTest, ConfirmDeleteFollowsTheOption)
{
    struct Case { int option; int count; int queued; bool asked; bool result; };
    const Case cases[] = {
        { 0, 5, 0, false, true },
        { 1, 1, 0, false, true },
        { 1, 2, IDOK, true, true },
        { 1, 2, IDCANCEL, true, false },
        { 1, 0, IDOK, true, true },
        { 2, 1, IDOK, true, true },
        { 2, 1, IDCANCEL, true, false },
        { 2, 7, 0, true, false },   // nobody answers: Cancel
    };
    for (const Case& c : cases) {
        // Drops the calls of the previous row, so the box count below belongs to this row alone.
        UI()->Reset();
        UI()->SetSilent(true);
        g_nConfirmDelete = c.option;
        if (c.queued)
            UI()->QueueAnswer(c.queued);
        EXPECT_EQ(ConfirmDelete(c.count), c.result) << c.option << "," << c.count;
        const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        // Must stop the test on a mismatch, because boxes[0] is read next and would not exist in
        // an empty list.
        ASSERT_EQ(boxes.size(), c.asked ? 1 : 0) << c.option << "," << c.count;
        if (c.asked) {
            EXPECT_EQ(boxes[0].text, _str(1011));
            EXPECT_EQ(boxes[0].caption, _str(1012));
            // 0x21 is MB_OKCANCEL (0x01) with MB_ICONQUESTION (0x20), hence the IDOK and IDCANCEL
            // answers in the table.
            EXPECT_EQ(boxes[0].type, 0x21u);
        }
    }
}

TEST_F(MessagesTest, AskFormsAndTheSoundBeforeTheBox)
{
    ASSERT_TRUE(WriteMachineString("Sounds", "172", "/snd/box.wav"));
    // No answer is queued in this test, so each box returns its declining button, or OK where that
    // is the only one.
    EXPECT_EQ(Ask(1011, 1012, MB_YESNO | MB_ICONWARNING), IDNO);
    EXPECT_EQ(Ask(QString("Text ü"), 1252, MB_OK), IDOK);
    EXPECT_EQ(Ask("Literal ü", "Caption ü", MB_RETRYCANCEL | MB_ICONSTOP), IDCANCEL);
    EXPECT_EQ(Ask("Info", 1252, MB_OK | MB_ICONINFORMATION), IDOK);   // no sound for information
    const QVector<CUiCall> calls = UI()->Calls();
    // Three boxes with a sound before each give six calls, and the silent information box is the
    // seventh: sounds at 0, 2 and 4, boxes at 1, 3, 5 and 6.
    ASSERT_EQ(calls.size(), 7);
    EXPECT_EQ(calls[0].kind, CUiCall::Sound);
    EXPECT_EQ(calls[0].text, "/snd/box.wav");
    EXPECT_EQ(calls[1].kind, CUiCall::Box);
    EXPECT_EQ(calls[1].text, _str(1011));
    EXPECT_EQ(calls[3].text, "Text ü");
    EXPECT_EQ(calls[3].caption, _str(1252));
    EXPECT_EQ(calls[5].text, "Literal ü");
    EXPECT_EQ(calls[5].caption, "Caption ü");
    EXPECT_EQ(calls[6].kind, CUiCall::Box);
    EXPECT_EQ(calls[6].text, "Info");

    UI()->Reset();
    // The sound file is still configured, so the silence checked below comes from this switch.
    g_bUseSounds = false;
    Ask("Quiet", "c", MB_OK);
    EXPECT_TRUE(SoundsPlayed().isEmpty());
}

TEST_F(MessagesTest, CommandLineModeAnswersWithTheBoxsOwnButtons)
{
    // A sound is configured so that the empty list at the end shows the mode's effect and not a
    // lacking entry.
    ASSERT_TRUE(WriteMachineString("Sounds", "172", "/snd/box.wav"));
    g_bCommandLineMode = true;
    UI()->QueueAnswer(IDOK);   // a scripted answer is not taken: nobody is there
    struct Case { UINT type; int answer; };
    const Case cases[] = { { MB_OK, IDOK }, { MB_OKCANCEL, IDCANCEL }, { MB_YESNO, IDNO },
                           { MB_YESNOCANCEL, IDCANCEL }, { MB_RETRYCANCEL, IDCANCEL },
                           { MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO } };
    // Command-line mode writes the question to stderr, so capturing has to start before the first
    // Ask.
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(Ask(QStringLiteral("Question %1").arg(c.type), "Kestrin", c.type), c.answer) << c.type;
    g_nConfirmDelete = 2;
    // The confirmation is an OK/Cancel box, which this mode answers with Cancel: under option 2 a
    // delete is refused.
    EXPECT_FALSE(ConfirmDelete(5));
    const std::string err = testing::internal::GetCapturedStderr();
    // MB_YESNO has the value 4, so this is the text of the third case.
    EXPECT_NE(err.find("Question 4"), std::string::npos) << err;
    EXPECT_NE(err.find(_str(1011).toStdString()), std::string::npos) << err;
    EXPECT_TRUE(SoundsPlayed().isEmpty());
    EXPECT_EQ(UI()->PendingAnswers(), 1);
}

TEST_F(MessagesTest, ProgressKeepsItsTextAndLimit)
{
    InitProgress("Recalc", 10);
    // Position 25 is cut to the limit of 10, and an empty text keeps the one given at the start.
    ShowProgress(25, "");
    CUiCall move = UI()->LastOf(CUiCall::ProgressMove);
    EXPECT_EQ(move.pos, 10u);
    EXPECT_EQ(move.text, "Recalc");
    // The unsigned argument picks the string-id form, where id 0 also means keep the text.
    ShowProgress(3, 0u);
    move = UI()->LastOf(CUiCall::ProgressMove);
    EXPECT_EQ(move.pos, 3u);
    EXPECT_EQ(move.text, "Recalc");
    ShowProgress(4, "Next");
    // A null string keeps the latest text, "Next", not the one from InitProgress.
    ShowProgress(5, QString());
    EXPECT_EQ(UI()->LastOf(CUiCall::ProgressMove).text, "Next");
    ShowProgress(6, 1012u);
    EXPECT_EQ(UI()->LastOf(CUiCall::ProgressMove).text, _str(1012));
    EXPECT_EQ(UI()->WaitCount(), 1);
    EndProgress();
    EXPECT_EQ(UI()->WaitCount(), 0);
    EXPECT_FALSE(UI()->ProgressActive());
    EXPECT_EQ(UI()->MessageText(), "");

    InitProgress(1011u, 3);
    EXPECT_EQ(UI()->LastOf(CUiCall::ProgressStart).text, _str(1011));
    EXPECT_EQ(UI()->LastOf(CUiCall::ProgressStart).total, 3u);
    EndProgress();
}

TEST_F(MessagesTest, InitProgressClearsTheErrorPane)
{
    // Fills the pane first; otherwise the empty checks would pass without any clearing.
    ReportError("old");
    InitProgress("Work", 2);
    EXPECT_EQ(g_sLastError, "");
    EXPECT_EQ(UI()->ErrorText(), "");
    EndProgress();
}

TEST_F(MessagesTest, ProgressScopeEndsOnException)
{
    try {
        // Nothing calls EndProgress here: the scope's destructor does the ending while the
        // exception unwinds, before the handler is entered.
        CProgressScope scope("Work", 5);
        ShowProgress(2, "");
        EXPECT_EQ(UI()->WaitCount(), 1);
        throw std::runtime_error("fail");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(UI()->CountOf(CUiCall::ProgressEnd), 1);
    EXPECT_EQ(UI()->WaitCount(), 0);
    EXPECT_FALSE(UI()->ProgressActive());
}

TEST_F(MessagesTest, ErrorsAndStatus)
{
    ASSERT_TRUE(WriteMachineString("Sounds", "165", "/snd/error.wav"));
    ReportError("boom");
    EXPECT_EQ(g_sLastError, "boom");
    EXPECT_EQ(GetErrorText(), "boom");
    EXPECT_EQ(UI()->ErrorText(), "boom");
    EXPECT_EQ(SoundsPlayed(), QStringList{ "/snd/error.wav" });
    ClearError();
    EXPECT_EQ(GetErrorText(), "");
    EXPECT_EQ(UI()->ErrorText(), "");

    // An entry taken back by its cause goes; one of another cause stays.
    ReportError("3 rows are not saved yet", "rows");
    // The second argument of ReportError names the cause, and withdrawing matches on it, not on
    // the message text.
    WithdrawError("rows");
    EXPECT_EQ(GetErrorText(), "");
    EXPECT_EQ(UI()->ErrorText(), "");
    ReportError("3 rows are not saved yet", "rows");
    // This entry replaces the one tagged "rows", so the withdrawal that follows finds no match and
    // leaves it standing.
    ReportError("The server answers again");
    WithdrawError("rows");
    EXPECT_EQ(GetErrorText(), "The server answers again");
    EXPECT_EQ(UI()->ErrorText(), "The server answers again");
    ClearError();

    ShowStatus("Ready");
    EXPECT_EQ(UI()->MessageText(), "Ready");
    ClearStatus();
    EXPECT_EQ(UI()->MessageText(), "");

    // Sound ids without a file, and command-line mode, play nothing.
    UI()->Reset();
    PlayMySound(167);
    g_bCommandLineMode = true;
    // The error sound set above is still configured; only the mode keeps it from playing.
    ReportError("again");
    EXPECT_TRUE(SoundsPlayed().isEmpty());
}

TEST_F(MessagesTest, ScriptErrorsReportKindAndLine)
{
    ReportError(CScriptError("Operand expected", 0, 152));
    EXPECT_EQ(GetErrorText(), "2D Line 0, Operand expected");
    ReportError(CScriptError("Undefined symbol: x"));
    EXPECT_EQ(GetErrorText(), "Undefined symbol: x");
}

TEST_F(MessagesTest, FolderChooserGoesThroughTheInterface)
{
    QString folder = "/start";
    UI()->QueueFolder("/data/cut");
    EXPECT_TRUE(BrowseForFolder(folder, "Data Path"));
    EXPECT_EQ(folder, "/data/cut");
    // The single queued folder is used up, so this call counts as cancelled: it returns false and
    // leaves the caller's path untouched.
    EXPECT_FALSE(BrowseForFolder(folder, "Data Path"));
    EXPECT_EQ(folder, "/data/cut");
    AppDoEvents();
}

} // namespace
