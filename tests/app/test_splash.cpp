// The splash window and the tips: closing on a key or a click, the tips command after it, the tips
// file's place across runs, a changed file, a file without tips and long lines.
#include "ShellTestEnv.h"
#include "app/Splash.h"
#include "common/SpecialFiles.h"
#include "support/XInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <utime.h>

namespace {

class SplashTest : public CShellTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    // The tips file of the current folder (the sandbox here).
    void WriteTips(const QByteArray& text, const QString& name = "tips_ENU.txt")
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void Touch(int secondsAgo, const QString& name = "tips_ENU.txt")
    {
        const QByteArray path = QFile::encodeName(Path(name));
        utimbuf t;
        t.actime = t.modtime = time(nullptr) - secondsAgo;
        utime(path.constData(), &t);
    }
};

TEST_F(SplashTest, AKeyClosesTheSplashAndStaysThere)
{
    ASSERT_TRUE(Start());
    // A splash of its own (the fixture hides the start's).
    CSplashScreen::EnableSplashScreen(true);
    CSplashScreen::ShowSplashScreen(Frame());
    ASSERT_TRUE(CSplashScreen::Current());
    bool reached = false;
    struct CKeyWatch : QObject {
        bool* flag;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                *flag = true;
            return false;
        }
    } watch;
    watch.flag = &reached;
    Frame()->installEventFilter(&watch);
    QTest::keyClick(Frame(), Qt::Key_A);
    EXPECT_FALSE(CSplashScreen::Current());
    EXPECT_FALSE(reached);
    QTest::keyClick(Frame(), Qt::Key_A);
    EXPECT_TRUE(reached);
    Frame()->removeEventFilter(&watch);
}

// Clicks sent through the X server while the splash stands over the main window (under Xvfb with
// openbox; the offscreen runs skip it): a click on the splash only closes it, a click on a menu
// title of the main window closes it and opens that menu, as the same click does after the splash.
TEST_F(SplashTest, AClickBesideTheSplashReachesWhatWasClicked)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    ASSERT_TRUE(StartShown());
    QMenuBar* bar = Frame()->menuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->actions().isEmpty());
    const QPoint title = bar->actionGeometry(bar->actions().first()).center();
    const struct {
        const char* what;
        bool onSplash;
        bool menu;   // the click opens the menu
    } cases[] = {{"a click on the splash", true, false}, {"a click on a menu title", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSplashScreen::EnableSplashScreen(true);
        CSplashScreen::ShowSplashScreen(Frame());
        CSplashScreen* splash = CSplashScreen::Current();
        ASSERT_TRUE(splash);
        ASSERT_TRUE(CXInput::WaitFor([&] { return splash->isVisible(); }));
        QTest::qWait(300);   // placed by the window manager
        if (c.onSplash)
            CXInput::Click(splash, splash->rect().center());
        else
            CXInput::Click(bar, title);
        EXPECT_TRUE(CXInput::WaitFor([] { return !CSplashScreen::Current(); }));
        EXPECT_EQ(CXInput::WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, c.menu ? 10000 : 1000),
                  c.menu);
        CXInput::CloseMenus();
    }
}

TEST_F(SplashTest, WithoutInputTheTipsFollowAfterFourSeconds)
{
    ASSERT_TRUE(Start());
    WriteProfileInt("Tip", "StartUp", 0);
    CSplashScreen::EnableSplashScreen(true);
    CSplashScreen::ShowSplashScreen(Frame());
    int tips = 0;
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 194)
            ++tips;
        d.Press(IDOK);
    });
    QTest::qWait(3500);
    EXPECT_TRUE(CSplashScreen::Current());
    QTest::qWait(1200);
    EXPECT_FALSE(CSplashScreen::Current());
    EXPECT_EQ(tips, 1);
}

TEST_F(SplashTest, TipsKeepTheirPlace)
{
    g_sLang = "ENU";
    QDir::setCurrent(Dir());
    WriteTips(";c\n\n Tip0\nTipA\nTipB\n");
    Touch(100);
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), "TipA");
        dlg.ShowNextTip();
        EXPECT_EQ(dlg.CurrentTip(), "TipB");
        dlg.ShowNextTip();
        EXPECT_EQ(dlg.CurrentTip(), "TipA");
    }
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), "TipB");
    }
    // The file changed: from its beginning again.
    Touch(50);
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), "TipA");
        dlg.Initialize();
        EXPECT_TRUE(dlg.NextEnabled());
    }
    // No tip at all: 201, no next tip, and no endless search.
    WriteTips(";only\n  skipped\n\n");
    Touch(20);
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), _str(201));
        dlg.Initialize();
        EXPECT_FALSE(dlg.NextEnabled());
    }
    // A long line comes in pieces of at most 999 characters.
    WriteTips(QByteArray(1200, 'x') + "\nTipC\n");
    Touch(10);
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip().size(), 999);
        dlg.ShowNextTip();
        EXPECT_EQ(dlg.CurrentTip().size(), 201);
        dlg.ShowNextTip();
        EXPECT_EQ(dlg.CurrentTip(), "TipC");
    }
    // OK stores the start-up box.
    {
        CTipsDlg dlg;
        CDialog::SetModalHandler([](CDialog& d) {
            d.Control<QCheckBox>(1001)->setChecked(false);
            d.Press(IDOK);
        });
        dlg.DoModal();
        EXPECT_EQ(GetProfileInt("Tip", "StartUp", 0), 1);
    }
    // No file: 201.
    QFile::remove(Path("tips_ENU.txt"));
    {
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), _str(201));
        dlg.Initialize();
        EXPECT_FALSE(dlg.NextEnabled());
    }
}

// The tips of each language are a file of their own, both copied into the program's folder in
// the same second: a place in the English file is no place in the German one. Whichever file
// comes next starts at its first tip.
TEST_F(SplashTest, TheTipsOfAnotherLanguageStartAtTheirFirstTip)
{
    QDir::setCurrent(Dir());
    WriteTips("Use Ctrl+F to find a value in the current column.\nPress F1 for help.\n");
    WriteTips("Mit Strg+F suchen Sie einen Wert in der aktuellen Spalte.\nF1 zeigt die Hilfe.\n", "tips_DEU.txt");
    Touch(100);
    Touch(100, "tips_DEU.txt");
    const struct {
        const char* lang;
        const char* tip;
    } runs[] = {
        {"ENU", "Use Ctrl+F to find a value in the current column."},
        {"ENU", "Press F1 for help."},
        {"DEU", "Mit Strg+F suchen Sie einen Wert in der aktuellen Spalte."},
        {"DEU", "F1 zeigt die Hilfe."},
        {"ENU", "Use Ctrl+F to find a value in the current column."},
    };
    for (const auto& run : runs) {
        g_sLang = run.lang;
        CTipsDlg dlg;
        EXPECT_EQ(dlg.CurrentTip(), QString::fromUtf8(run.tip)) << run.lang;
    }
}

// A tips file that stands there but is no file to read (a named pipe, a folder, a socket, a link
// to a device, a link loop) is not waited on (a writer of the pipe might never come): the dialog
// names it with the cause, in the language of the interface, where it said only that there are
// no tips. A missing file is no fault: there are no tips.
TEST_F(SplashTest, ATipsFileThatCannotBeReadIsNamedAtOnce)
{
    QDir::setCurrent(Dir());
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
        UINT said;   // 0: there are no tips (201)
    } cases[] = {
        {"a named pipe", MakeNamedPipe, 61008},
        {"a folder", [](const QString& p) { return QDir().mkdir(p); }, 61008},
        {"a socket", MakeSocketFile, 61008},
        {"a link to /dev/zero", [](const QString& p) { return QFile::link("/dev/zero", p); }, 61008},
        {"a link loop", [](const QString& p) { return QFile::link(QFileInfo(p).fileName(), p); }, 61164},
        {"missing", [](const QString&) { return true; }, 0},
    };
    for (const char* lang : {"ENU", "DEU"}) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(lang))));
        g_sLang = lang;
        if (g_sLang == "DEU")
            ASSERT_TRUE(_str(61008).contains("wird nicht gelesen"));
        const QString tips = Path(QStringLiteral("tips_%1.txt").arg(lang));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lang) + ": " + c.what);
            ASSERT_TRUE(c.make(tips));
            // Should the dialog wait after all, a writer of the pipe ends the wait after half a
            // minute, far past the limit below.
            std::atomic<bool> done{false};
            std::thread writer([&] {
                for (int i = 0; i < 300 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                QFile f(tips);
                if (!done && f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                    f.write(";c\nTipA\n");
            });
            QElapsedTimer clock;
            clock.start();
            {
                UI()->Reset();
                CTipsDlg dlg;
                dlg.Initialize();
                const QString expected = c.said ? FormatStr(c.said, tips) : _str(201);
                EXPECT_EQ(dlg.CurrentTip(), expected);
                QLabel* text = dlg.Control<QLabel>(1007);
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->text(), expected);
                QPushButton* next = dlg.Control<QPushButton>(1003);
                ASSERT_NE(next, nullptr);
                EXPECT_FALSE(next->isEnabled());
                EXPECT_TRUE(Boxes().isEmpty());
            }
            EXPECT_LT(clock.elapsed(), std::min<qint64>(TestTimeLimit(4000), 25000));
            done = true;
            writer.join();
            QFileInfo(tips).isDir() ? QDir(tips).removeRecursively() : QFile::remove(tips);
        }
    }
    ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath("Kestrin_ENU.lng")));
    g_sLang = "ENU";
}

} // namespace
