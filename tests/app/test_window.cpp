// The window back end on the main window: progress and error panes, real message boxes with
// their buttons and Esc, a box or dialog of the start over the splash and the tips, sounds
// through an outside player, and the search history.
#include "ShellTestEnv.h"
#include "XWindows.h"
#include "host/HostHelpers.h"
#include "app/WindowUI.h"
#include "catedit/CatalogDialogs.h"
#include "host/Dialog.h"
#include "platform/db/DbConnection.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

class WindowTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        qunsetenv("KESTRIN_HEADLESS");
    }
    CWindowUI* WindowUI() { return dynamic_cast<CWindowUI*>(GetUI()); }
    QWidget* m_pBoxParent = nullptr;
    // Answers the next box: esc first when asked, then the button of that answer; the box seen.
    void AnswerNextBox(int answer, bool escFirst, QMessageBox** seen, bool* openAfterEsc)
    {
        QTimer::singleShot(0, [=, this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            *seen = box;
            if (!box)
                return;
            m_pBoxParent = box->parentWidget();
            if (escFirst) {
                QTest::keyClick(box, Qt::Key_Escape);
                *openAfterEsc = box->isVisible();
                if (!box->isVisible())
                    return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->property("kestrinAnswer").toInt() == answer)
                    b->click();
        });
    }
};

TEST_F(WindowTest, ProgressAndErrorPanes)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WindowUI());
    CMainFrame* f = Frame();
    InitProgress(QString("Recalc"), 10);
    ShowProgress(25, QString());
    EXPECT_EQ(f->ProgressPane()->Total(), 10u);
    EXPECT_EQ(f->ProgressPane()->Pos(), 10u);
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(0))->toolTip(), "Recalc");
    EXPECT_NE(QApplication::overrideCursor(), nullptr);

    ReportError("boom");
    auto* text = static_cast<QLabel*>(f->StatusPane(3));
    EXPECT_EQ(text->text(), "boom");
    EXPECT_EQ(text->toolTip(), "boom");
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(220, 0, 0));
    EXPECT_EQ(g_sLastError, "boom");
    const QImage error = QPixmap(":/pictures/163.png").toImage();
    const QImage none = QPixmap(":/pictures/164.png").toImage();
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(2))->pixmap().toImage(), error);
    // A text longer than the pane is shown whole on lines no wider than the pane, never cut
    // inside a letter; the tip and the frame keep it whole.
    const QString longText = QString("The value in row 12 of sheet Halle 7 was not understood: ").repeated(4);
    ReportError(longText);
    const QStringList lines = text->text().split('\n');
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(' '), longText.trimmed()) << text->text().toStdString();
    for (const QString& line : lines)
        EXPECT_LE(text->fontMetrics().horizontalAdvance(line), text->contentsRect().width()) << line.toStdString();
    EXPECT_EQ(text->toolTip(), longText);
    EXPECT_EQ(f->GetErrorText(), longText);
    ReportError("boom");
    EXPECT_EQ(text->text(), "boom");
    // A new progress clears the error pane.
    InitProgress(QString("Again"), 5);
    EXPECT_EQ(text->text(), "");
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(2))->pixmap().toImage(), none);
    ReportError("boom");
    ClearError();
    EXPECT_EQ(text->text(), "");
    EXPECT_EQ(g_sLastError, "");
    EndProgress();
    EndProgress();
    EXPECT_EQ(f->ProgressPane()->Total(), 100u);
    EXPECT_EQ(f->ProgressPane()->Pos(), 0u);
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(0))->text(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A notice in the main window's error pane stays while it holds: a new progress and the clears of
// the program's own work leave it or come back to it after an error shown meanwhile, and only its
// withdrawal empties the pane.
TEST_F(WindowTest, ANoticeStaysInTheErrorPaneUntilItIsWithdrawn)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WindowUI());
    CMainFrame* f = Frame();
    auto* text = static_cast<QLabel*>(f->StatusPane(3));
    const QImage error = QPixmap(":/pictures/163.png").toImage();
    const QImage none = QPixmap(":/pictures/164.png").toImage();
    const QString notice = FormatStr(61002, "sorry, too many clients already");
    ReportNotice(notice, "claims");
    EXPECT_EQ(f->GetErrorText(), notice);
    EXPECT_EQ(text->toolTip(), notice);
    EXPECT_EQ(g_sLastError, "");   // no row's error
    InitProgress(QString("Rows"), 5);
    EndProgress();
    ClearError();
    EXPECT_EQ(f->GetErrorText(), notice);
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(2))->pixmap().toImage(), error);
    ReportError("boom");
    EXPECT_EQ(f->GetErrorText(), "boom");
    ClearError();
    EXPECT_EQ(f->GetErrorText(), notice);
    WithdrawError("another cause");
    EXPECT_EQ(f->GetErrorText(), notice);
    WithdrawError("claims");
    EXPECT_EQ(f->GetErrorText(), "");
    EXPECT_EQ(text->text(), "");
    EXPECT_EQ(static_cast<QLabel*>(f->StatusPane(2))->pixmap().toImage(), none);
    ReportError("boom");
    ClearError();
    EXPECT_EQ(f->GetErrorText(), "");
}

TEST_F(WindowTest, MessageBoxes)
{
    ASSERT_TRUE(Start());
    QMessageBox* seen = nullptr;
    bool open = false;
    AnswerNextBox(IDYES, false, &seen, &open);
    EXPECT_EQ(Ask("Delete?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_TRUE(seen);
    EXPECT_EQ(m_pBoxParent, Frame());
    AnswerNextBox(IDNO, true, &seen, &open);
    EXPECT_EQ(Ask("Delete?", "Question", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    EXPECT_TRUE(open);   // Esc does nothing on a Yes/No box
    AnswerNextBox(IDOK, true, &seen, &open);
    EXPECT_EQ(Ask("Go on?", "Question", MB_OKCANCEL), IDCANCEL);
    EXPECT_FALSE(open);
    AnswerNextBox(IDOK, true, &seen, &open);
    EXPECT_EQ(Ask("Done", "Note", MB_OK | MB_ICONINFORMATION), IDOK);

    // The box: its buttons, texts, icon, default button and parent.
    std::unique_ptr<QMessageBox> box(CWindowUI::CreateMessageBox("t", "c", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2,
                                                                Frame()));
    EXPECT_EQ(box->parentWidget(), Frame());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    EXPECT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts.contains(_str(60105)) && texts.contains(_str(60106)) && texts.contains(_str(60101)));
    EXPECT_EQ(box->defaultButton()->property("kestrinAnswer").toInt(), IDNO);
    EXPECT_EQ(box->escapeButton()->property("kestrinAnswer").toInt(), IDCANCEL);
    std::unique_ptr<QMessageBox> ok(CWindowUI::CreateMessageBox("t", "c", MB_OK, nullptr));
    EXPECT_EQ(ok->escapeButton()->property("kestrinAnswer").toInt(), IDOK);
}

// A box is wide enough for its caption to show whole on a window manager's title bar, however
// short its text ("Recalculate areas, thicknesses and frames" above "All rows were recalculated.").
// With KESTRIN_SCREENSHOTS set on the xcb platform, the screen with each box is saved there.
TEST_F(WindowTest, ABoxShowsItsWholeCaption)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WindowUI());
    const QString shots = QGuiApplication::platformName() == QLatin1String("xcb")
        ? qEnvironmentVariable("KESTRIN_SCREENSHOTS") : QString();
    const struct {
        UINT text, caption;
    } cases[] = {{1073, 1072}, {1073, 1071}, {1074, 1070}};
    for (const auto& c : cases) {
        int width = 0;
        QTimer::singleShot(0, [&, c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            if (!shots.isEmpty()) {
                QTest::qWait(300);
                QDir().mkpath(shots);
                QProcess::execute(QDir(BinDir()).filePath("screengrab"),
                                  {QDir(shots).filePath(QStringLiteral("box_%1.png").arg(c.caption))});
            }
            box->buttons().first()->click();
        });
        Ask(c.text, c.caption, MB_ICONINFORMATION);
        EXPECT_GE(width, CaptionWidth(_str(c.caption))) << _str(c.caption).toStdString();
    }
}

TEST_F(WindowTest, SoundsThroughAnOutsidePlayer)
{
    // A player on the PATH that notes its file, sleeps, and notes the end.
    QDir().mkpath(Path("bin"));
    QFile player(Path("bin/paplay"));
    ASSERT_TRUE(player.open(QIODevice::WriteOnly));
    player.write(QString("#!/bin/sh\necho \"start $1\" >> '%1'\nsleep 2\necho \"end $1\" >> '%1'\n").arg(Path("played.log")).toUtf8());
    player.close();
    player.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", Path("bin").toUtf8() + ":/usr/bin:/bin");
    WriteMachineString("Sounds", "172", "/snd/box.wav");
    WriteMachineString("Sounds", "165", "/snd/error.wav");
    WriteMachineString("Sounds", "167", "/snd/start.wav");
    WriteMachineString("Sounds", "169", "/snd/close.wav");
    ASSERT_TRUE(Start());
    CWindowUI* ui = WindowUI();
    ASSERT_TRUE(ui);
    ui->WaitForSound(3000);
    QFile::remove(Path("played.log"));

    QMessageBox* seen = nullptr;
    bool open = false;
    AnswerNextBox(IDOK, false, &seen, &open);
    Ask("Careful", "Note", MB_OK | MB_ICONWARNING);
    AnswerNextBox(IDOK, false, &seen, &open);
    Ask("Info", "Note", MB_OK | MB_ICONINFORMATION);
    QElapsedTimer t;
    t.start();
    while (ReadLines(Path("played.log")).isEmpty() && t.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_EQ(ReadLines(Path("played.log")), QStringList{ "start /snd/box.wav" });

    // A new sound stops the one playing.
    ReportError("again");
    ui->WaitForSound(4000);
    EXPECT_EQ(ReadLines(Path("played.log")), (QStringList{ "start /snd/box.wav", "start /snd/error.wav", "end /snd/error.wav" }));

    // No player, no sound, no error.
    qputenv("PATH", Path("empty").toUtf8());
    QFile::remove(Path("played.log"));
    ReportError("silent");
    EXPECT_FALSE(ui->IsSoundPlaying());
    EXPECT_FALSE(QFile::exists(Path("played.log")));
    qputenv("PATH", path);
}

TEST_F(WindowTest, SearchHistory)
{
    qputenv("KESTRIN_HEADLESS", "1");
    WriteProfileInt("Search", "Count", 3);
    WriteProfileString("Search", "String1", "A");
    WriteProfileString("Search", "String2", "");
    WriteProfileString("Search", "String3", "C");
    WriteProfileString("Search", "String4", "D");
    ASSERT_TRUE(Start());
    QComboBox* combo = Frame()->GetToolBarCombo(160);
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "A");
    EXPECT_EQ(combo->itemText(1), "C");
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->objectName(), "32852");
    EXPECT_FALSE(Frame()->GetToolBarCombo(145)->isEnabled());
}

// A catalogue of the command line that is not there: its message stands over the main window
// (its transient), the splash does not cover it, and the tips wait until it is answered.
TEST_F(WindowTest, AMessageAtTheStartStandsOverTheSplashAndTheTips)
{
    WriteProfileInt("Tip", "StartUp", 0);
    const QString name = Path("nowhere/Nope.kdb");
    int tips = 0;
    bool tipsOverTheBox = false;
    QPointer<QMessageBox> seen;
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 194) {
            ++tips;
            tipsOverTheBox = tipsOverTheBox || (seen && seen->isVisible());
        }
        d.Press(IDOK);
    });
    struct SNoHandler {
        ~SNoHandler() { CDialog::SetModalHandler({}); }
    } noHandler;
    bool splashOver = true, transient = false;
    QString text;
    QElapsedTimer waited;
    waited.start();
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (waited.elapsed() < 20000)
                QTimer::singleShot(10, look);
            return;
        }
        seen = box;
        text = box->text();
        splashOver = CSplashScreen::Current() != nullptr;
        transient = Frame() && box->windowHandle() && box->windowHandle()->transientParent() == Frame()->windowHandle();
        // The splash's time runs out while the box waits.
        if (CSplashScreen::Current())
            CSplashScreen::HideSplashScreen();
        QTest::qWait(300);
        box->buttons().first()->click();   // its one button, OK
    };
    QTimer::singleShot(0, look);
    ASSERT_TRUE(Start({name}));
    EXPECT_EQ(text, FormatStr(60848, QDir::toNativeSeparators(name)));
    EXPECT_TRUE(transient);
    EXPECT_FALSE(splashOver);
    EXPECT_FALSE(tipsOverTheBox);
    // Answered, the box lets the tips follow.
    QTest::qWait(300);
    EXPECT_EQ(tips, 1);
    EXPECT_TRUE(GetCatalog().IsOpen());
}

// A catalogue behind its reference description (a table missing): the question to bring it up
// to date comes while the splash shows, and the splash, which stands over every window, goes
// first. Under a window manager (Xvfb with openbox, app.StructureQuestionOverTheSplashUnderXvfb)
// the manager's stacking is read too: no splash above the question.
TEST_F(WindowTest, TheStructureQuestionAtTheStartStandsOverTheSplash)
{
    {
        CDbConnection db;
        db.Open(QDir(Path("db")).filePath("RiduVez.kdb"));
        db.Execute("DROP TABLE Group_Prices");
    }
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    bool asked = false, splashShown = false, splashAbove = false, started = false;
    QString stacking;
    std::function<void()> look = [&] {
        auto* question = qobject_cast<CAskCatalogUpdateDlg*>(QApplication::activeModalWidget());
        if (!question) {
            if (!started)
                QTimer::singleShot(10, look);
            return;
        }
        asked = true;
        QList<CSplashScreen*> splashes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* splash = qobject_cast<CSplashScreen*>(w))
                splashes << splash;
        for (CSplashScreen* splash : splashes)
            splashShown = splashShown || splash->isVisible();
        if (x11) {
            QTest::qWait(500);   // placed and stacked by the window manager
            const QStringList ids = XStacking();
            stacking = ids.join(' ');
            const qsizetype at = ids.indexOf(XWindowId(question));
            for (CSplashScreen* splash : splashes)
                splashAbove = splashAbove || ids.indexOf(XWindowId(splash)) > at;
            if (!qEnvironmentVariableIsEmpty("KESTRIN_ROAD_SHOTS"))
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QDir(qEnvironmentVariable("KESTRIN_ROAD_SHOTS")).filePath("structure_question_at_the_start.png"));
        }
        static_cast<QDialog*>(question)->reject();   // as Esc closes it
    };
    // The boxes that follow the answer (the catalogue stays closed) are answered as they come.
    std::function<void()> answerBoxes = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->buttons().first()->click();
        if (!started)
            QTimer::singleShot(50, answerBoxes);
    };
    QTimer::singleShot(0, look);
    QTimer::singleShot(0, answerBoxes);
    Start();
    started = true;
    QTest::qWait(100);   // the last looks end while what they use is here
    EXPECT_TRUE(asked);
    EXPECT_FALSE(splashShown);
    EXPECT_FALSE(splashAbove) << qPrintable(stacking);
}

} // namespace
