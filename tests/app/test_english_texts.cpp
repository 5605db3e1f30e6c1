// The English interface shows English: the main window with a job open (its menus, tool bars,
// tabs, captions, grid headings and status bar), the job manager and the order list hold no text that is neither
// a text of Kestrin_ENU.lng nor data of the demo files. Dates shown follow the program's
// language.
#include "ShellTestEnv.h"
#include "common/LanguageTexts.h"
#include "host/DateField.h"
#include "host/Dialog.h"
#include "host/ShortDate.h"
#include "host/Menu.h"
#include "host/Preview.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/OrderListDlg.h"
#include "jobs/UGSheet.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QAbstractButton>
#include <QDir>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QPainter>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Every text cell of every table of a database file: the data a window may show as it stands.
QSet<QString> EnglishTextsDataOf(const QString& file)
{
    QSet<QString> data;
    CDbConnection db;
    db.Open(file);
    const CDbRows tables = db.Select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    for (int t = 0; t < tables.Count(); ++t) {
        const QString table = tables.Value(t, 0).toString();
        const CDbRows rows = db.Select(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        for (int r = 0; r < rows.Count(); ++r)
            for (int c = 0; c < rows.columns.size(); ++c) {
                const QVariant v = rows.Value(r, c);
                if (v.typeId() != QMetaType::QString)
                    continue;
                // Lines and list entries as they stand; names a part's script gives its pieces
                // ("defparts Mantel") as words.
                for (const QString& line : v.toString().split(QRegularExpression(QStringLiteral("[\\r\\n;,|]")))) {
                    data << line.trimmed();
                    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        data << word;
                }
            }
    }
    db.Close();
    return data;
}

// The texts a user reads in a window and its children (input fields and lists hold data).
QStringList EnglishTextsShownIn(QWidget* root)
{
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        if (w->isWindow() || qobject_cast<QDockWidget*>(w) || qobject_cast<QMdiSubWindow*>(w))
            texts << w->windowTitle();
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        else if (auto* tb = qobject_cast<QToolButton*>(w)) {
            if (tb->toolButtonStyle() != Qt::ToolButtonIconOnly && !tb->text().isEmpty() && tb->icon().isNull())
                texts << tb->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            texts << g->title();
        else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                texts << bar->tabText(i);
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (h->model() && h->orientation() == Qt::Horizontal && !qobject_cast<CGridCtrl*>(h->parentWidget()))
                for (int i = 0; i < h->count(); ++i)
                    texts << h->model()->headerData(i, Qt::Horizontal).toString();
        } else if (auto* grid = qobject_cast<CGridCtrl*>(w)) {
            for (int c = 0; grid->Core() && c < grid->Core()->GetNumberCols(); ++c)
                for (long row : {-2L, -1L})
                    texts << grid->GetCell(c, row).text;
        }
    }
    return texts;
}

// The entries of a menu and its sub-menus, as their pop-ups show them.
void EnglishTextsOfMenu(const QList<QAction*>& actions, QStringList& texts)
{
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        texts << CMenu::PlainText(a->text());
        if (QMenu* m = a->menu()) {
            emit m->aboutToShow();
            EnglishTextsOfMenu(m->actions(), texts);
        }
    }
}

class EnglishTextsTest : public CShellTest {
protected:
    // The texts that are neither English texts of the language file nor data.
    QStringList Foreign(const QStringList& shown) const
    {
        static const QRegularExpression figures(QStringLiteral("^[\\d\\s.,:;/()\\-+%x*=#<>]*$"));
        QStringList foreign;
        for (const QString& t : shown) {
            const QString s = t.trimmed();
            if (s.isEmpty() || figures.match(s).hasMatch() || m_data.contains(s) || m_data.contains(s.chopped(s.endsWith(':'))))
                continue;
            if (m_english.Knows(s) || foreign.contains(s))
                continue;
            // Titles put together from pieces: "Kestrin 3D Factory - [Halle 3]", "1 Halle 3".
            const QStringList pieces = s.split(QRegularExpression(QStringLiteral("\\s+-\\s+|\\[|\\]|^\\d+\\s+")),
                                               Qt::SkipEmptyParts);
            bool known = !pieces.isEmpty() && pieces.first() != s;
            for (const QString& piece : pieces) {
                const QString p = piece.trimmed();
                known = known && (p.isEmpty() || figures.match(p).hasMatch() || m_data.contains(p) || m_english.Knows(p));
            }
            if (!known)
                foreign << s;
        }
        return foreign;
    }

    void LoadData()
    {
        m_data = EnglishTextsDataOf(Path("db/RiduVez.kdb"));
        m_data.unite(EnglishTextsDataOf(Path("db/Jobs.mdb")));
        m_data << QStringLiteral("Kestrin 3D Factory");   // the product's name
    }

    CLanguageTexts m_english{QDir(BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng"))};
    QSet<QString> m_data;
};

TEST_F(EnglishTextsTest, TheMainWindowWithAJobShowsOnlyEnglishTextsAndData)
{
    ASSERT_FALSE(m_english.IsEmpty());
    ASSERT_TRUE(Start());
    ASSERT_EQ(g_sLang, "ENU");
    UI()->QueueInput("Halle 3");
    Command(ID_FILE_NEW);   // File > New job
    auto* f = qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_NE(f, nullptr);
    f->showMaximized();
    QApplication::processEvents();
    LoadData();

    QStringList shown;
    // Each tab of the job window in front in turn.
    for (int i = 0; i < f->Tabs()->count(); ++i) {
        f->Tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        shown << EnglishTextsShownIn(Frame());
    }
    EnglishTextsOfMenu(Frame()->MenuBarWidget()->actions(), shown);
    EXPECT_EQ(Foreign(shown), QStringList());

    // The creation date on the customer tab is the English short date.
    auto* created = f->findChild<QLabel*>(QStringLiteral("1104"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->text(), QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate(), "M/d/yy"));
    auto* delivery = f->findChild<CDateField*>(QStringLiteral("1009"));
    ASSERT_NE(delivery, nullptr);
    QDate deliveryDate;
    QString why;
    EXPECT_TRUE(delivery->ReadDate(&deliveryDate, &why)) << why.toStdString();
    EXPECT_EQ(delivery->text(), QLocale(QLocale::English, QLocale::UnitedStates).toString(deliveryDate, "M/d/yy"));
    EXPECT_EQ(deliveryDate.year(), QDate::currentDate().year());
}

TEST_F(EnglishTextsTest, TheJobManagerAndOrderListShowOnlyEnglishTextsAndData)
{
    ASSERT_TRUE(Start());
    UI()->QueueInput("Halle 3");
    Command(ID_FILE_NEW);
    LoadData();
    QStringList shown;
    bool opened = false;
    CDialog::SetModalHandler([&](CDialog& dlg) {
        opened = true;
        dlg.show();
        QApplication::processEvents();
        shown << EnglishTextsShownIn(&dlg);
        dlg.Press(IDCANCEL);
    });
    Command(ID_JOB_MANAGER);   // File > Job manager
    CDialog::SetModalHandler({});
    ASSERT_TRUE(opened);
    // The order list with its headings.
    {
        COrderListDlg orders;
        orders.Initialize();
        orders.show();
        QApplication::processEvents();
        shown << EnglishTextsShownIn(&orders);
        EXPECT_TRUE(shown.contains("Loaded on"));
    }
    EXPECT_EQ(Foreign(shown), QStringList());
}

// The sheet grid's default widths show each heading and a five-digit number whole; a width the
// user stored stays as it is.
TEST_F(EnglishTextsTest, GridColumnsFitTheirHeadingsUnlessTheUserSizedThem)
{
    WriteProfileInt("Column Widths", QString("Column %1").arg(SC_AREA), 17);
    ASSERT_TRUE(Start());
    UI()->QueueInput("Halle 3");
    Command(ID_FILE_NEW);
    auto* f = qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    CGridCtrl* grid = f->GridView()->Grid();
    CUGSheet* sheet = f->GridView()->Sheet();
    const int digits = QFontMetrics(grid->CellFont(CGridCell::FontNormal)).horizontalAdvance("00000");
    int checked = 0;
    for (int c = 0; c < sheet->GetNumberCols(); ++c) {
        if (c == SC_AREA || grid->columnWidth(c) == 0)
            continue;
        EXPECT_GE(grid->columnWidth(c), digits + 4) << c;
        for (long row : {-2L, -1L}) {
            const CGridCell cell = grid->GetCell(c, row);
            EXPECT_GE(grid->columnWidth(c), QFontMetrics(grid->CellFont(cell.font)).horizontalAdvance(cell.text) + 4)
                << cell.text.toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 8);
    EXPECT_EQ(grid->columnWidth(SC_AREA), 17);
    // The widths shown are the ones kept: a column sized by the user writes them all.
    grid->horizontalHeader()->resizeSection(SC_AMOUNT, 90);
    EXPECT_EQ(GetProfileInt("Column Widths", QString("Column %1").arg(SC_AMOUNT), -1), 90);
    EXPECT_EQ(GetProfileInt("Column Widths", QString("Column %1").arg(SC_M1), -1), grid->columnWidth(SC_M1));
    EXPECT_GE(grid->columnWidth(SC_M1), digits + 4);
}

// Without a printer every print dialog offers a PDF file by its path; the path the user would
// get is the one offered.
TEST_F(EnglishTextsTest, PrintDialogsOfferAPdfFileWithoutAPrinter)
{
    WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    ASSERT_TRUE(Start());
    KPrintDialogRequest request;
    request.printer.name = "no such printer";
    request.printer.mode = "x";
    KPrintAnswer cancel;
    cancel.ok = false;
    UI()->QueuePrint(cancel);
    EXPECT_FALSE(ShowPrintDialog(request, "Halle 3"));
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 1);
    EXPECT_TRUE(request.offerFile);
    EXPECT_EQ(request.outputFile, QDir(Path("pdf")).filePath("Halle 3.pdf"));
}

// Pictures of the main window with a job open, the table editor docked and the dialogs of the
// main road, for a person to look at: only when a run asks for them (KESTRIN_SCREENSHOTS names
// the folder; under an X server with QT_QPA_PLATFORM=xcb they show at the X screen's size).
TEST_F(EnglishTextsTest, ScreenshotsOfTheMainWindowAndItsDialogs)
{
    const QString folder = qEnvironmentVariable("KESTRIN_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "KESTRIN_SCREENSHOTS is not set";
    QDir().mkpath(folder);
    ASSERT_TRUE(Start());
    Frame()->showMaximized();
    UI()->QueueInput("Halle 3");
    Command(ID_FILE_NEW);
    auto* f = qobject_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_NE(f, nullptr);
    f->showMaximized();
    auto settle = [] {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QTest::qWait(50);
        }
    };
    settle();
    Frame()->grab().save(QDir(folder).filePath("main_window_job.png"));
    for (int i = 0; i < f->Tabs()->count(); ++i) {
        f->Tabs()->setCurrentIndex(i);
        settle();
        Frame()->grab().save(QDir(folder).filePath(QStringLiteral("main_window_tab%1.png").arg(i)));
    }
    f->Tabs()->setCurrentIndex(0);
    Command(ID_VIEW_TABLE_EDITOR);   // View > Table editor
    settle();
    Frame()->grab().save(QDir(folder).filePath("table_editor.png"));
    Command(ID_VIEW_TABLE_EDITOR);

    QString name;
    CDialog::SetModalHandler([&](CDialog& dlg) {
        dlg.show();
        settle();
        dlg.grab().save(QDir(folder).filePath(name + ".png"));
        dlg.Press(IDCANCEL);
    });
    for (auto [command, file] : {std::pair<UINT, const char*>{ID_JOB_MANAGER, "job_manager"}, {ID_EDIT_PLATES, "plate_stock"},
                                 {ID_OPTIONS, "options"}}) {
        name = QString::fromLatin1(file);
        Command(command);
    }
    CDialog::SetModalHandler({});

    // The real print dialog without a printer, and the box that names the file written.
    WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    std::unique_ptr<CUserInterface> gui(CreateGuiUI());
    SetUI(gui.get());
    auto grabModal = [&](const QString& file) {
        QTimer::singleShot(1500, [file, folder] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->grab().save(QDir(folder).filePath(file));
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
            }
        });
    };
    KPrintDialogRequest request;
    grabModal("print_dialog.png");
    ShowPrintDialog(request, "Halle 3");
    QPrinter printer(QPrinter::HighResolution);
    KPrintOutput output = SetUpRequestPrinter(printer, request, "Halle 3");
    QPainter painter(&printer);
    painter.drawText(100, 100, "Halle 3");
    grabModal("printed_to_file.png");
    FinishRequestPrint(painter, output);
    SetUI(nullptr);
}

TEST(EnglishTexts, ShortDatesFollowTheProgramsLanguage)
{
    const QString keep = g_sLang;
    const QDate date(2026, 12, 15);
    const struct {
        const char* lang;
        const char* text;
    } cases[] = {{"ENU", "12/15/26"}, {"DEU", "15.12.26"}, {"ENG", "15/12/2026"}};
    for (const auto& c : cases) {
        g_sLang = c.lang;
        EXPECT_EQ(ShortDateText(date), c.text) << c.lang;
    }
    EXPECT_EQ(ShortDateText(QDate()), "");
    g_sLang = keep;
}

} // namespace
