// Glimpser.so through its exports, as the shop list calls them: loaded by name, SetMaterial for
// every material, ViewJob with "<Data Path>/<order>.TAF", Close, unloaded; and the application's
// message-filter slot holding the module's PreTranslateMessage while it is loaded.
#include "ViewerFixtures.h"
#include "common/TestEnv.h"
#include "app/KestrinApp.h"
#include "host/ViewerModule.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace viewerfixtures;

namespace {

// A user interface whose message boxes throw: a failure inside an export.
class CThrowingUI : public CHeadlessUI {
public:
    int MessageBox(const QString&, const QString&, UINT) override { throw std::runtime_error("box"); }
};

bool Mapped(const char* file)
{
    return ReadBytes(QStringLiteral("/proc/self/maps")).contains(file);
}

class ViewerModule : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        UI()->SetRecordLimit(1000);
        Load();
    }
    void TearDown() override
    {
        DetachViewerFilter();
        SetUI(nullptr);
        Unload();
        CTestEnv::TearDown();
    }
    void Load()
    {
        ASSERT_TRUE(m_module.Load(ViewerModuleName(), BinDir())) << m_module.ErrorText().toStdString();
        viewJob = m_module.ResolveAs<VIEWER_VIEWJOB_PROC>("ViewJob");
        setMaterial = m_module.ResolveAs<VIEWER_SETMATERIAL_PROC>("SetMaterial");
        close = m_module.ResolveAs<VIEWER_CLOSE_PROC>("Close");
        ASSERT_TRUE(viewJob && setMaterial && close);
    }
    // What the shop list does when it is done: Close, then the module is freed.
    void Unload()
    {
        if (!m_module.IsLoaded())
            return;
        close();
        m_module.Unload();
    }
    void View(const QString& path) { viewJob(path.toUtf8().constData()); }

    static QMainWindow* Frame()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("GlimpserFrame"))
                return qobject_cast<QMainWindow*>(w);
        return nullptr;
    }
    // The panes after the paints waiting.
    static QString Pane(int i)
    {
        QApplication::processEvents();
        QMainWindow* frame = Frame();
        auto* label = frame ? frame->findChild<QLabel*>(QStringLiteral("pane%1").arg(i)) : nullptr;
        return label ? label->text() : QStringLiteral("<no pane>");
    }

    CModule m_module;
    VIEWER_VIEWJOB_PROC viewJob = nullptr;
    VIEWER_SETMATERIAL_PROC setMaterial = nullptr;
    VIEWER_CLOSE_PROC close = nullptr;
};

} // namespace

TEST_F(ViewerModule, ShowsTheRunsPlateFileWithTheMaterialNamesItWasGiven)
{
    // Loaded: the frame exists, hidden.
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);

    WritePlates(Dir(), 4711, 12);
    WritePlates(Dir(), 4712, 3);
    setMaterial(3, "V2A");
    setMaterial(20, "twenty");
    setMaterial(-1, "minus one");
    setMaterial(1, nullptr);
    View(Path("4711.TAF"));
    ASSERT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->windowTitle(), "Orvik Plate Viewer " + Path("4711.TAF"));
    EXPECT_EQ(Pane(0), "Job No. 4711");
    EXPECT_EQ(Pane(1), "Plate 1 of 12 ");
    EXPECT_EQ(Pane(2), "V2A 1.50 mm 3000 x 1500 mm");

    // A second ViewJob replaces file and plate.
    View(Path("4712.TAF"));
    EXPECT_EQ(Frame()->windowTitle(), "Orvik Plate Viewer " + Path("4712.TAF"));
    EXPECT_EQ(Pane(0), "Job No. 4712");
    EXPECT_EQ(Pane(1), "Plate 1 of 3 ");

    // Closed by its close box: hidden, file and plate gone; the next ViewJob shows it again.
    Frame()->close();
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Frame()->isVisible());
    Frame()->findChild<QWidget*>("plateView")->repaint();
    EXPECT_EQ(Pane(1), "?");
    View(Path("4711.TAF"));
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Pane(1), "Plate 1 of 12 ");
}

// Asked from a dialog that runs modally (the shop list), the window stands over that dialog:
// it is the dialog's transient window, which the dialog's modality does not block.
TEST_F(ViewerModule, ViewedFromAModalDialogTheWindowStandsOverIt)
{
    WritePlates(Dir(), 4711, 2);
    QDialog list;
    bool shown = false, over = false;
    QTimer::singleShot(0, [&] {
        View(Path("4711.TAF"));
        QMainWindow* frame = Frame();
        shown = frame && frame->isVisible();
        over = shown && frame->windowHandle() && frame->windowHandle()->transientParent() == list.windowHandle();
        list.reject();
    });
    list.exec();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(over);
    EXPECT_FALSE(Frame()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(ViewerModule, AnExceptionInsideViewJobLeavesTheWindowAsItWas)
{
    WritePlates(Dir(), 4711, 12);
    View(Path("4711.TAF"));
    WriteBytes(Path("4711.xyz"), "x");
    CThrowingUI throwing;
    SetUI(&throwing);
    View(Path("4711.xyz"));   // "File type not supported!" throws inside the export
    View(Path("4799.TAF"));   // and so does the message of a file that cannot be opened
    SetUI(nullptr);
    EXPECT_EQ(Frame()->windowTitle(), "Orvik Plate Viewer " + Path("4711.TAF"));
    EXPECT_EQ(Pane(1), "Plate 1 of 12 ");

    // Without the throwing boxes: the message, and the window shown empty.
    View(Path("4711.xyz"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "File type not supported!");
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Pane(1), "?");
}

TEST_F(ViewerModule, SettingsSurviveUnloadAndReload)
{
    const QString profile = NamedProfilePath("Glimpser");
    EXPECT_FALSE(QFile::exists(profile));
    Unload();
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(Mapped("Glimpser.so"));
    // Unloading saved the defaults.
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Tick Size X", -1), 2500);
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Colors", "Background", -1), 1973877);

    // A value changed by hand is read at the next load and written back as it was.
    ASSERT_TRUE(WriteNamedProfileInt("Glimpser", "Options", "Tick Size X", 1230));
    ASSERT_TRUE(WriteNamedProfileInt("Glimpser", "Options", "Show Grid", 0));
    Load();
    Unload();
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Tick Size X", -1), 1230);
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Show Grid", -1), 0);
}

TEST_F(ViewerModule, TheFilterSlotHoldsTheModulesFilterWhileItIsLoaded)
{
    CKestrinApp app;
    EXPECT_FALSE(app.Slots().viewerFilter);
    ASSERT_TRUE(AttachViewerFilter(m_module));
    ASSERT_TRUE(app.Slots().viewerFilter);

    WritePlates(Dir(), 4711, 12);
    View(Path("4711.TAF"));
    QWidget* view = Frame()->findChild<QWidget*>("plateView");
    ASSERT_TRUE(view);
    auto key = [&](QObject* target, QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(type, k, mods);
        event.ignore();
        const bool consumed = app.Slots().viewerFilter(target, &event);
        EXPECT_EQ(event.isAccepted(), consumed && type == QEvent::ShortcutOverride);
        return consumed;
    };
    // The viewer's keys in its own window: F4 and Page Down page on, Shift+F4 back, Home to 1.
    EXPECT_TRUE(key(view, QEvent::ShortcutOverride, Qt::Key_F4));
    EXPECT_TRUE(key(view, QEvent::KeyPress, Qt::Key_F4));
    EXPECT_EQ(Pane(1), "Plate 2 of 12 ");
    EXPECT_TRUE(key(view, QEvent::KeyPress, Qt::Key_PageDown));
    EXPECT_TRUE(key(Frame(), QEvent::KeyPress, Qt::Key_F4, Qt::ShiftModifier));
    EXPECT_EQ(Pane(1), "Plate 2 of 12 ");
    EXPECT_TRUE(key(view, QEvent::KeyPress, Qt::Key_Home));
    EXPECT_EQ(Pane(1), "Plate 1 of 12 ");
    // Other keys, and every key of the main program's windows, stay theirs.
    EXPECT_FALSE(key(view, QEvent::KeyPress, Qt::Key_A));
    QWidget orderList;
    EXPECT_FALSE(key(&orderList, QEvent::KeyPress, Qt::Key_Home));
    EXPECT_FALSE(key(&orderList, QEvent::ShortcutOverride, Qt::Key_F4));
    EXPECT_EQ(Pane(1), "Plate 1 of 12 ");

    // Taken out before Close; a module without the export leaves the slot empty.
    DetachViewerFilter();
    EXPECT_FALSE(app.Slots().viewerFilter);
    Unload();
    EXPECT_FALSE(Mapped("Glimpser.so"));
    CModule other;
    ASSERT_TRUE(other.Load("Platemend", BinDir()));
    EXPECT_FALSE(AttachViewerFilter(other));
    EXPECT_FALSE(app.Slots().viewerFilter);
}
