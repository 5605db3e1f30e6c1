// What a user sees of a few small screens, in English and in German, on the real window back end:
// the box of a badly damaged catalogue fits the screen, the status bar's message pane ends a text
// too long for it in "…", the language dialog stands on the language in force and its note is
// no error, and the catalogue's view bars carry their titles. With KESTRIN_SCREENSHOTS set, each
// screen is saved there (the X screen under xcb, else the window).
#include "ShellTestEnv.h"
#include "app/AppCommandIds.h"
#include "app/OptionDialogs.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "platform/db/DbConnection.h"

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace {

class SmallScreensTest : public CShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        qunsetenv("KESTRIN_HEADLESS");
        m_bGerman = QString(GetParam()) == QLatin1String("DEU");
        WriteProfileInt("Settings", "Language", m_bGerman ? 1031 : 1033);
    }
    // The screen (or the window) as the user sees it, when screenshots are asked for.
    void Shot(QWidget* window, const QString& name, bool wholeScreen = true)
    {
        const QString folder = qEnvironmentVariable("KESTRIN_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(name + QLatin1Char('_') + QString(GetParam()) + QStringLiteral(".png"));
        if (wholeScreen && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QTest::qWait(300);   // placed and drawn by the window manager
            QProcess::execute(QDir(BinDir()).filePath("screengrab"), {file});
        } else {
            window->grab().save(file);
        }
    }
    // Calls `seen` with the first modal window of type T that comes up, from the event loop; any
    // other box or dialog that comes up before it (and, with `thenAnswer`, after it) is answered
    // with its first button or as Esc would.
    template <class T> void WhenShown(const std::function<void(T*)>& seen, bool thenAnswer = false)
    {
        // The fixture owns the look; it reaches itself through a weak pointer only, so that it
        // goes with the fixture and holds no copy of itself.
        auto look = std::make_shared<std::function<void()>>();
        m_looks.push_back(look);
        std::weak_ptr<std::function<void()>> self = look;
        std::weak_ptr<bool> alive = m_alive;
        auto done = std::make_shared<bool>(false);
        const auto again = [self] {
            if (const auto f = self.lock())
                QTimer::singleShot(10, *f);
        };
        *look = [alive, seen, again, done, thenAnswer] {
            if (alive.expired())
                return;
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* w = qobject_cast<T*>(modal); w && w->isVisible() && !*done) {
                *done = true;
                seen(w);
                if (thenAnswer)
                    again();
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible())
                box->buttons().first()->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                dialog->reject();
            again();
        };
        QTimer::singleShot(0, *look);
    }
    void TearDown() override
    {
        m_alive.reset();
        m_looks.clear();
        CShellTest::TearDown();
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<std::shared_ptr<std::function<void()>>> m_looks;
    bool m_bGerman = false;
};

// A badly damaged catalogue: the engine's check gives one finding of about a hundred lines. The
// box shows five of them and "…", and it fits the screen with its OK button.
TEST_P(SmallScreensTest, TheDamagedCatalogueBoxFitsTheScreen)
{
    const QString file = QDir(Path("db")).filePath("RiduVez.kdb");
    QList<int> roots;
    {
        CDbConnection db;
        db.Open(file);
        for (const auto& row : db.Select("SELECT rootpage FROM sqlite_master WHERE rootpage > 1").rows)
            roots << row.value(0).toInt();
    }
    ASSERT_GT(roots.size(), 20);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Each table's and index's first page: its cells said to lie beyond the end of the page.
    for (int page : roots) {
        const qsizetype at = qsizetype(page - 1) * 4096;
        const int header = (bytes[at] == 0x0d || bytes[at] == 0x0a) ? 8 : 12;
        const int cells = quint8(bytes[at + 3]) << 8 | quint8(bytes[at + 4]);
        for (int c = 0; c < cells; ++c) {
            bytes[at + header + 2 * c] = 0x0F;
            bytes[at + header + 2 * c + 1] = char(0xF0);
        }
    }
    f.seek(0);
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();

    QString text;
    QRect box, screen;
    WhenShown<QMessageBox>([&](QMessageBox* b) {
        text = b->text();
        box = b->frameGeometry();
        screen = b->screen()->availableGeometry();
        for (QAbstractButton* button : b->buttons()) {
            const QRect at(button->mapTo(b, QPoint(0, 0)), button->size());
            EXPECT_TRUE(b->rect().contains(at)) << button->text().toStdString();
        }
        Shot(b, "damaged_catalogue");
        b->buttons().first()->click();
    }, true);
    ASSERT_TRUE(Start());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith(FormatStr(60150, QDir::toNativeSeparators(file), QString()).trimmed())) << text.toStdString();
    const QStringList findings = text.section("\n\n", 1).split('\n');
    ASSERT_EQ(findings.size(), 6) << text.toStdString();
    EXPECT_EQ(findings.last(), QString(QChar(0x2026)));
    EXPECT_LE(box.height(), std::min(screen.height(), 600)) << text.toStdString();
}

// The message pane of a narrow window: a long text ends in "…" where the pane ends, the tip holds
// it whole; a wider window shows more of it. The error pane shows the text whole where it is read:
// on as many lines as it takes, the status bar as high as they are, up to a fifth of the window's
// height (a lower window ends its last line in "…"); its tip holds it whole too.
TEST_P(SmallScreensTest, TheMessagePaneEndsALongTextInAnEllipsisTheErrorPaneShowsItWhole)
{
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    f->showNormal();
    f->resize(1000, 500);
    QTest::qWaitFor([&] { return f->width() == 1000; }, 2000);   // a window manager answers later
    QApplication::processEvents();
    const int width = f->width();
    const QString text = m_bGerman ? QString::fromUtf8("Liest eine Auftragsdatendatei aus dem Ordner der Aufträge und prüft ihre Zeilen")
                                   : QStringLiteral("Reads a job data file from the folder of the jobs and checks its rows");
    const QString longer = text + QStringLiteral(" ") + text + QStringLiteral(" ") + text;
    ShowStatus(longer);
    ReportError(longer);
    auto* message = static_cast<QLabel*>(f->StatusPane(0));
    ASSERT_GT(message->width(), 0);
    EXPECT_TRUE(message->text().endsWith(QChar(0x2026))) << message->text().toStdString();
    EXPECT_TRUE(longer.startsWith(message->text().chopped(1)));
    EXPECT_LE(message->fontMetrics().horizontalAdvance(message->text()), message->contentsRect().width());
    EXPECT_EQ(message->toolTip(), longer);

    auto* error = static_cast<QLabel*>(f->StatusPane(3));
    const auto shownWhole = [&] {
        const QStringList lines = error->text().split(QLatin1Char('\n'));
        return lines.size() > 1 && lines.join(QLatin1Char(' ')) == longer
               && error->height() >= error->fontMetrics().lineSpacing() * int(lines.size());
    };
    EXPECT_TRUE(QTest::qWaitFor(shownWhole, int(TestTimeLimit(3000)))) << error->text().toStdString() << " in " << error->height() << " pixels";
    for (const QString& line : error->text().split(QLatin1Char('\n')))
        EXPECT_LE(error->fontMetrics().horizontalAdvance(line), error->contentsRect().width()) << line.toStdString();
    EXPECT_EQ(error->toolTip(), longer);
    EXPECT_TRUE(f->statusBar()->geometry().contains(error->mapTo(f, QPoint(0, error->height() - 1))));
    QApplication::processEvents();
    EXPECT_EQ(f->width(), width);   // the text widens nothing
    Shot(f, "status_pane", false);   // the window as drawn at this width

    // A low window keeps its work area: the error pane takes at most a fifth of it, and its last
    // line ends in "…" where the text would need more.
    f->resize(1000, 160);
    QTest::qWaitFor([&] { return f->height() == 160; }, 2000);
    const QString twice = longer + QStringLiteral(" ") + longer;
    ReportError(twice);
    QApplication::processEvents();
    const QStringList lines = error->text().split(QLatin1Char('\n'));
    EXPECT_LE(int(lines.size()), std::max(1, f->height() / 5 / error->fontMetrics().lineSpacing())) << error->text().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << error->text().toStdString();
    EXPECT_TRUE(twice.startsWith(lines.join(QLatin1Char(' ')).chopped(1)));

    const int shown = int(message->text().size());
    f->resize(1400, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return message->text().size() > shown; }, int(TestTimeLimit(3000)))) << message->text().toStdString();
    ShowStatus(text.left(10));
    EXPECT_EQ(message->text(), text.left(10));
    // One line again when the pane is cleared: the bar as high as before.
    ClearError();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->statusBar()->height() <= 2 * message->fontMetrics().lineSpacing(); }, int(TestTimeLimit(3000))))
        << f->statusBar()->height();
}

// At every width the message pane keeps room beside the progress and error panes, and no pane
// runs under the next: the error text ends before the indicators. Wide enough, the panes have
// their full widths.
TEST_P(SmallScreensTest, TheStatusPanesShareANarrowWindow)
{
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    f->showNormal();
    ReportError(QStringLiteral("Sheet row 12 has checks pending or failed and cannot be written"));
    const struct {
        int width;
        int message;    // the message pane's width at least
        bool full;      // the progress and error panes as wide as ever
    } cases[] = { { 1400, 200, true }, { 1000, 150, false }, { 800, 150, false }, { 700, 150, false }, { 500, 80, false } };
    int measured = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        f->resize(c.width, 500);
        QTest::qWaitFor([&] { return f->width() == c.width; }, 2000);   // a window manager answers later
        QApplication::processEvents();
        QApplication::processEvents();
        if (f->width() != c.width)
            continue;   // the window manager keeps the window from this size
        ++measured;
        QWidget* bar = f->statusBar();
        QRect last;
        for (int pane = 0; pane <= 6; ++pane) {
            QWidget* w = f->StatusPane(pane);
            if (!w->isVisible())
                continue;
            const QRect at(w->mapTo(bar, QPoint(0, 0)), w->size());
            EXPECT_GT(at.width(), 0) << "pane " << pane;
            EXPECT_TRUE(bar->rect().contains(at)) << "pane " << pane;
            if (!last.isNull())
                EXPECT_LE(last.right(), at.left()) << "pane " << pane << " runs under the pane before it";
            last = at;
        }
        EXPECT_GE(f->StatusPane(0)->width(), c.message);
        EXPECT_EQ(f->StatusPane(1)->width() == CMainFrame::kProgressPaneWidth
                      && f->StatusPane(3)->width() == CMainFrame::kErrorPaneWidth,
                  c.full);
        Shot(f, QString("status_bar_%1").arg(c.width), false);
    }
    EXPECT_GE(measured, 3);
}

// Options ▸ Language: the language in force stands selected; the dialog shows its list and
// buttons whole; OK brings a note with the information icon.
TEST_P(SmallScreensTest, TheLanguageDialogStandsOnTheLanguageInForce)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(g_sLang, QString(GetParam()));
    QString selected;
    int selectedId = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString note;
    WhenShown<CChooseLanguageDlg>([&](CChooseLanguageDlg* d) {
        QListWidget* list = d->List();
        if (list->currentItem()) {
            selected = list->currentItem()->text();
            selectedId = list->currentItem()->data(Qt::UserRole).toInt();
        }
        EXPECT_TRUE(list->currentItem() && list->currentItem()->isSelected());
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(qobject_cast<QPushButton*>(w) || w == list))
                continue;
            const QRect at(w->mapTo(d, QPoint(0, 0)), w->size());
            EXPECT_TRUE(d->rect().contains(at)) << w->metaObject()->className();
        }
        EXPECT_GE(list->visualItemRect(list->item(list->count() - 1)).bottom(), 0);
        EXPECT_LE(list->visualItemRect(list->item(list->count() - 1)).bottom(), list->viewport()->height());
        Shot(d, "language_dialog");
        WhenShown<QMessageBox>([&](QMessageBox* b) {
            icon = b->icon();
            note = b->text();
            Shot(b, "language_note");
            b->buttons().first()->click();
        });
        QTest::keyClick(list, Qt::Key_Return);   // OK on the entry that stands selected
    });
    Frame()->ExecuteCommand(ID_OPTIONS_LANGUAGE);
    EXPECT_EQ(selectedId, m_bGerman ? 1031 : 1033) << selected.toStdString();
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), m_bGerman ? 1031 : 1033);
    EXPECT_EQ(note, _str(1320));
    EXPECT_EQ(icon, QMessageBox::Information);
}

// The catalogue's view bars carry their titles from the language file until a part is shown.
TEST_P(SmallScreensTest, TheViewBarsCarryTheirTitles)
{
    ASSERT_TRUE(Start());
    auto* bar = dynamic_cast<CCatalogBar*>(GetCatalogView());
    ASSERT_TRUE(bar);
    const QStringList titles = m_bGerman ? QStringList{"2D Ansicht", "3D Ansicht", "Shapes", "Teile Editor"}
                                         : QStringList{"2D view", "3D view", "Shapes", "Parts editor"};
    const CCatalogBar::SubBar bars[] = {CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes, CCatalogBar::BarEditor};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(bar->GetSubBar(bars[i])) << i;
        EXPECT_EQ(bar->GetSubBar(bars[i])->windowTitle(), titles[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreensTest, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

} // namespace
