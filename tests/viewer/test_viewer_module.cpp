// Glimpser.so through its exports, as the shop list calls them: loaded by name, SetMaterial for
// every material, ViewJob with "<Data Path>/<order>.TAF", Close, let go (it stays loaded); and the application's
// message-filter slot holding the module's PreTranslateMessage while it is loaded.
#include "ViewerFixtures.h"
#include "common/TestEnv.h"
#include "common/TimeLimits.h"
#include "app/KestrinApp.h"
#include "host/ViewerModule.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QLocale>
#include <QMenuBar>
#include <QAbstractButton>
#include "host/Dialog.h"
#include <QMainWindow>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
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
    // What the shop list does when it is done: Close, then it lets go of the module.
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

    // The shop list closes (Close, then it lets go of the module, which stays loaded) and a later
    // one views again: the window is made anew with the names given for this view.
    Unload();
    EXPECT_FALSE(Frame());
    Load();
    setMaterial(3, "V4A");
    View(Path("4711.TAF"));
    ASSERT_TRUE(Frame() && Frame()->isVisible());
    EXPECT_EQ(Pane(2), "V4A 1.50 mm 3000 x 1500 mm");
}

// Under a French locale the window speaks French (ctest runs it as viewer.FrenchLocale, with
// LC_ALL=fr_FR.UTF-8): its menus, title, panes and settings dialog.
TEST_F(ViewerModule, UnderAFrenchLocaleTheWindowSpeaksFrench)
{
    if (QLocale::system().language() != QLocale::French)
        GTEST_SKIP() << "the locale is not French; viewer.FrenchLocale runs this under LC_ALL=fr_FR.UTF-8";
    WritePlates(Dir(), 4711, 12);
    setMaterial(3, "V2A");
    View(Path("4711.TAF"));
    QMainWindow* frame = Frame();
    ASSERT_TRUE(frame && frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("Orvik Lecteur de la Tôle Fort ") + Path("4711.TAF"));
    EXPECT_EQ(Pane(0), QString::fromUtf8("No. tâche 4711"));
    EXPECT_EQ(Pane(1), QString::fromUtf8("Tôle fort 1 de 12 "));
    // Two entries of one menu (or controls of one dialog) on one access key: Alt and the letter
    // only moves between them. The texts that share a key, "" when none do.
    auto sharedKeys = [](const QStringList& texts) {
        QMap<int, QStringList> byKey;
        for (const QString& t : texts)
            if (const QKeySequence key = QKeySequence::mnemonic(t); !key.isEmpty())
                byKey[key[0].key()] << t;
        QStringList shared;
        for (const QStringList& same : byKey)
            if (same.size() > 1)
                shared << same.join(QStringLiteral(" / "));
        return shared.join(QStringLiteral("; "));
    };
    QStringList menus, view;
    QAction* preferences = nullptr;
    for (QAction* top : frame->menuBar()->actions()) {
        menus << top->text();
        QStringList entries;
        if (top->menu())
            for (QAction* a : top->menu()->actions()) {
                if (!a->isSeparator())
                    entries << a->text();
                if (menus.size() == 2 && !a->isSeparator())
                    view << a->text();
                if (a->text() == QString::fromUtf8("&Preféreénces..."))
                    preferences = a;
            }
        EXPECT_EQ(sharedKeys(entries), "") << top->text().toStdString();
    }
    EXPECT_EQ(sharedKeys(menus), "");
    EXPECT_EQ(menus, (QStringList{"&Fichier", "Aff&ichage", "&Configuration"}));
    EXPECT_EQ(view, (QStringList{QString::fromUtf8("Pr&emière tôle fort"), "&Prochaine tôle fort\tF4",
                                 QString::fromUtf8("&Antérieure tôle fort\tMajuscule+F4"), "&Zoom tout"}));
    ASSERT_TRUE(preferences);
    QStringList dialog, controls;
    CDialog::SetModalHandler([&](CDialog& d) {
        dialog << d.windowTitle();
        for (const char* id : {"1000", "1011", "2"})
            if (auto* b = d.findChild<QAbstractButton*>(id))
                dialog << b->text();
        for (auto* b : d.findChildren<QAbstractButton*>())
            controls << b->text();
        for (auto* l : d.findChildren<QLabel*>())
            controls << l->text();
        d.Press(IDCANCEL);
    });
    preferences->trigger();
    CDialog::SetModalHandler(nullptr);
    EXPECT_EQ(dialog, (QStringList{QString::fromUtf8("Préférences"), "Couleur &Fond", "&Appliquer", "Annuler"}));
    EXPECT_EQ(sharedKeys(controls), "");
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

namespace {

// A part library of one part: "M", "N" with the repeat count, the given records, "E".
QByteArray OnePartLibrary(float repeat, const QByteArray& items)
{
    QByteArray bytes(5000 * CCutRecord::Size, '\0');
    bytes.replace(0, CCutRecord::Size, CCutRecord(' ', 1).Encode());
    bytes.replace(CCutRecord::Size, CCutRecord::Size, CCutRecord(' ', 5001).Encode());
    return bytes + Records({CCutRecord('M', 3, 1.5f), CCutRecord('N', repeat)}) + items + CCutRecord('E').Encode();
}

// count texts of `text` (a multiple of 3 characters), one after the other.
QByteArray Texts(int count, const QByteArray& text)
{
    QByteArray one = CCutRecord('T', float(text.size()), 10).Encode();
    for (int i = 0; i < text.size(); i += 3)
        one += CCutRecord('&', text[i], text[i + 1], text[i + 2]).Encode();
    return one.repeated(count);
}

} // namespace

// A file that is not what the viewer's readers expect is refused with the reason, and the
// window shows empty; a file nothing was written into yet is no error.
TEST_F(ViewerModule, AFileThatIsNoCuttingFileIsRefusedWithTheReason)
{
    WritePlates(Dir(), 4711, 2);
    QByteArray noise(4000, '\0');
    QRandomGenerator random(50);
    for (char& c : noise)
        c = char(random.bounded(256));
    noise[0] = 'q';
    const QByteArray library = ReadBytes(Path("4711.BRN"));
    const struct {
        const char* file;
        QByteArray bytes;
        const char* reason;   // nullptr: no message
        const char* platePane;   // the status pane of the plate or part number
    } cases[] = {
        {"noise.TAF", noise, "noise.TAF is not a valid plate file: it does not begin with the header record of one.", "?"},
        {"noise.BRN", noise, "noise.BRN is not a valid part library: it does not begin with the header record of one.", "?"},
        {"huge.TAF", Records({CCutRecord('#', 1e30f), CCutRecord('*', 2)}),
         "huge.TAF is not a valid plate file: it does not begin with the header record of one.", "?"},
        {"nan.BRN", Records({CCutRecord(' ', std::nanf(""))}),
         "nan.BRN is not a valid part library: it does not begin with the header record of one.", "?"},
        {"cut.TAF", Records({CCutRecord('#', 3), CCutRecord('*', 4)}),
         "cut.TAF is not a valid plate file: it ends inside its directory of 3 entries.", "?"},
        {"cut.BRN", library.left(13 * 2), "cut.BRN is not a valid part library: it ends inside its directory of 2 entries.", "?"},
        // Plate headers no plate has: the window would say "214748364 x 214748364 mm" or " nan mm".
        {"wide.TAF", Records({CCutRecord('#', 1), CCutRecord('*', 2), CCutRecord(0, 1e9f, 1500, 1.5f)}),
         "wide.TAF is not a valid plate file: the header of plate 1 gives a size of 1e+09 x 1500 mm and a thickness of 1.5 mm.", "?"},
        {"nan.TAF", Records({CCutRecord('#', 1), CCutRecord('*', 2), CCutRecord(0, 3000, 1500, std::nanf(""))}),
         "nan.TAF is not a valid plate file: the header of plate 1 gives a size of 3000 x 1500 mm and a thickness of nan mm.", "?"},
        {"negative.TAF", Records({CCutRecord('#', 2), CCutRecord('*', 3), CCutRecord('*', 4), CCutRecord(0, 3000, 1500, 1.5f),
                                  CCutRecord(0, 3000, -1500, 1.5f)}),
         "negative.TAF is not a valid plate file: the header of plate 2 gives a size of 3000 x -1500 mm and a thickness of 1.5 mm.", "?"},
        {"infinite.TAF", Records({CCutRecord('#', 1), CCutRecord('*', 2), CCutRecord(0, std::numeric_limits<float>::infinity(), 1500, 1.5f)}),
         "infinite.TAF is not a valid plate file: the header of plate 1 gives a size of inf x 1500 mm and a thickness of 1.5 mm.", "?"},
        {"largest.TAF", Records({CCutRecord('#', 1), CCutRecord('*', 2), CCutRecord(0, 16777216, 16777216, 16777216)}), nullptr,
         "Plate 1 of 1 "},
        {"empty.TAF", QByteArray(), nullptr, "Plate 1 of 0 "},
        {"whole.TAF", ReadBytes(Path("4711.TAF")), nullptr, "Plate 1 of 2 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = Path(QString::fromLatin1(c.file));
        WriteBytes(path, c.bytes);
        if (path.endsWith(".TAF"))
            WriteBytes(path.left(path.size() - 3) + "BRN", library);
        UI()->Reset();
        UI()->SetSilent(true);
        View(path);
        const QList<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        if (c.reason) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first().text.toStdString(), c.reason);
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
        }
        EXPECT_TRUE(Frame()->isVisible());
        EXPECT_EQ(Pane(1).toStdString(), c.platePane);
    }
}

// The work a file can ask for is bounded: a part whose records read as often as its repeat
// count asks would be more than a part may ask is refused at once, and so is a plate whose
// placements ask for more items than a plate may hold. Within the bounds a part of many texts
// read many times is shown quickly (each text is measured once).
TEST_F(ViewerModule, AFileThatAsksForEndlessWorkIsRefusedAtOnce)
{
    QByteArray square;
    for (int i = 0; i < 2500; ++i)
        square += Records({CCutRecord('R', 10, 0), CCutRecord('R', 0, 10), CCutRecord('R', -10, 0), CCutRecord('R', 0, -10)});
    // A plate of n placements of the library's part 1.
    auto plateOf = [](int n) {
        QByteArray plates(256 * CCutRecord::Size, '\0');
        plates.replace(0, CCutRecord::Size, CCutRecord('#', 1).Encode());
        plates.replace(CCutRecord::Size, CCutRecord::Size, CCutRecord('*', 256).Encode());
        plates += CCutRecord(n, 3000, 1500, 1.5f).Encode();
        for (int i = 0; i < n; ++i)
            plates += CCutRecord('X', float(10 * i), 0, 1).Encode();
        return plates;
    };
    const QByteArray plates = plateOf(255);
    // What showing a plate just within the bound costs on this machine now (45 squares, 450,000
    // items): the refusal of one past it may cost about that much, never the work it refuses
    // (255 squares; a part asked for 10^9 times would take hours), however loaded the machine is.
    const QString within = Path("within.TAF");
    WriteBytes(within, plateOf(45));
    WriteBytes(Path("within.BRN"), OnePartLibrary(1, square));
    UI()->SetSilent(true);
    QElapsedTimer reading;
    reading.start();
    View(within);
    ASSERT_TRUE(UI()->CallsOf(CUiCall::Box).isEmpty()) << UI()->CallsOf(CUiCall::Box).first().text.toStdString();
    const qint64 limit = 3 * reading.elapsed() + TestTimeLimit(500);
    const struct {
        const char* file;
        QByteArray bytes;
        QByteArray library;   // the plate file's part library
        const char* box;      // nullptr: shown without a message
        const char* pane;
    } cases[] = {
        {"texts.BRN", OnePartLibrary(1e9f, Texts(2000, "NUMBER 4711 OF 20000!")), QByteArray(),
         "Part 1 is not shown: it asks for more than 200000 records to be read (its records times its repeat count, 1000).",
         "Part 1 of 1 "},
        {"square.TAF", plates, OnePartLibrary(1, square),
         "Plate 1 is not shown: its placements would be more than 500000 items.", "Plate 1 of 1 "},
        {"repeated.BRN", OnePartLibrary(1000, Texts(99, "A1!")), QByteArray(), nullptr, "Part 1 of 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = Path(QString::fromLatin1(c.file));
        WriteBytes(path, c.bytes);
        if (!c.library.isEmpty())
            WriteBytes(path.left(path.size() - 3) + "BRN", c.library);
        UI()->Reset();
        UI()->SetSilent(true);
        QElapsedTimer timer;
        timer.start();
        View(path);
        EXPECT_LT(timer.elapsed(), limit);
        const QList<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.first().text.toStdString(), c.box);
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
        }
        EXPECT_EQ(Pane(1).toStdString(), c.pane);
    }
}

// The profile is read when the application starts (at the load, or at the first call after a
// Close) and written at Close; the module stays loaded in between.
TEST_F(ViewerModule, SettingsSurviveCloseAndTheNextView)
{
    const QString profile = NamedProfilePath("Glimpser");
    EXPECT_FALSE(QFile::exists(profile));
    WritePlates(Dir(), 4711, 1);
    View(Path("4711.TAF"));
    Unload();
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(Mapped("Glimpser.so"));
    // Close saved the defaults.
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Tick Size X", -1), 2500);
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Colors", "Background", -1), 1973877);

    // A profile holding two values changed by hand: they are read at the next view and written
    // back as they were, with the defaults of the rest.
    ASSERT_TRUE(QFile::remove(profile));
    ASSERT_TRUE(WriteNamedProfileInt("Glimpser", "Options", "Tick Size X", 1230));
    ASSERT_TRUE(WriteNamedProfileInt("Glimpser", "Options", "Show Grid", 0));
    Load();
    View(Path("4711.TAF"));
    Unload();
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Tick Size X", -1), 1230);
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Options", "Show Grid", -1), 0);
    EXPECT_EQ(GetNamedProfileInt("Glimpser", "Colors", "Background", -1), 1973877);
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
    EXPECT_FALSE(app.Slots().viewerFilter);
    CModule other;
    ASSERT_TRUE(other.Load("Platemend", BinDir()));
    EXPECT_FALSE(AttachViewerFilter(other));
    EXPECT_FALSE(app.Slots().viewerFilter);
}
