// Every dialog the program has: F1 and its Help button ask the help road for the dialog's topic
// (and F1 on each tab of the table editor for the tab's), and each fits its content. The dialogs
// open as the program opens them where the caller gives the topic (the text input of New job,
// Rename job and Rename sheet), the others as their commands build them; every class derived
// from CDialog in the sources must be among them, so that a dialog added later is checked too.
#include "app/OptionDialogs.h"
#include "ReachTestEnv.h"
#include "app/Splash.h"
#include "catedit/CatalogBar.h"
#include "catedit/CatalogDialogs.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/EditorBar.h"
#include "catedit/PartDefinitions.h"
#include "catedit/PlatesEditorDlg.h"
#include "catedit/TableEditorBar.h"
#include "host/HostHelpers.h"
#include "host/SiteModule.h"
#include "jobs/windows/CreatedFilesDlg.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/windows/JobManagerDlg.h"
#include "jobs/windows/OrderListDlg.h"
#include "modules/viewer/MainFrame.h"
#include "modules/viewer/SettingsDlg.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "modules/invoice/InvoiceStatus.h"
#include "views/widgets/CutoutsDlg.h"
#include "views/widgets/ViewOptionsDlg.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "modules/viewer/ViewerCommandIds.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLibrary>
#include <QProcess>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <map>
#include <set>

namespace {

// The headless back end, but the text input is the program's own dialog, as on a desktop.
class CDialogInputUI : public CHeadlessUI {
public:
    bool InputText(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                   const QString& helpTopic) override
    {
        return RunInputDialog(caption, prompt, text, forbidden, helpTopic);
    }
};

// The classes derived from CDialog (at any depth) in the program's headers; with the bases that
// other dialogs derive from.
void DialogClassesInSources(std::set<std::string>& dialogs, std::set<std::string>& bases)
{
    std::map<std::string, std::string> parentOf;
    static const QRegularExpression declaration(
        QStringLiteral(R"(\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+))"));
    QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR), {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(QStringLiteral(KESTRIN_SOURCE_DIR)).relativeFilePath(file);
        if (relative.startsWith(QLatin1String("tests/")) || relative.startsWith(QLatin1String("build")))
            continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = declaration.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            parentOf[match.captured(1).toStdString()] = match.captured(2).toStdString();
        }
    }
    for (const auto& [name, parent] : parentOf) {
        std::string p = parent;
        for (int depth = 0; depth < 8 && p != "CDialog"; ++depth)
            p = parentOf.count(p) ? parentOf[p] : std::string();
        if (p == "CDialog")
            dialogs.insert(name);
    }
    for (const auto& [name, parent] : parentOf)
        if (dialogs.count(name) && dialogs.count(parent))
            bases.insert(parent);
}

// Every dialog class of the program, each opened as its command or caller opens it and handed to
// a visitor with the help address F1 is to ask for; the text input three times, as New job, Rename
// job and Rename sheet open it.
class DialogTourTest : public CReachShellTest {
protected:
    void TearDown() override
    {
        SetUI(nullptr);
        CReachShellTest::TearDown();
    }
    // The program with a job whose sheet has an invoice in progress (the journal opens it), and
    // the text input as a dialog.
    void StartForTheTour()
    {
        AddJobWithSheet();
        ASSERT_TRUE(StartShown());
        SetUI(&m_ui);
        m_ui.SetRecordLimit(1000);
        m_ui.SetSilent(true);
        ASSERT_TRUE(g_bInvoiceDB);
        ASSERT_TRUE(AddInvoiceInProgress());
    }
    static std::string ClassName(const QObject& o)
    {
        return QString::fromLatin1(o.metaObject()->className()).section(QStringLiteral("::"), -1).toStdString();
    }
    static QString Address(const QString& folder, const QString& topic)
    {
        return QDir(folder).filePath(topic + QStringLiteral(".htm"));
    }
    // Shows the dialog as the person would see it: initialised, shown and active.
    static void Show(CDialog& d)
    {
        d.Initialize();
        d.show();
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d)) << ClassName(d);
    }

    using Visitor = std::function<void(CDialog& dialog, const QString& helpAddress)>;
    // Opens every dialog; each is shown to the visitor and closed.
    void Tour(const Visitor& visit)
    {
        const QString help = HelpFolder();
        // The topic of each dialog class; the text input's comes from its caller.
        const std::map<std::string, QString> topics = {
            {"COpenJobDlg", "Dialogs/Open_Job"},           {"CGotoRowDlg", "Dialogs/Sheet_Goto"},
            {"CInsertRowsDlg", "Dialogs/Insert_Rows"},     {"CSheetGotoDlg", "Dialogs/Sheet_Goto"},
            {"CSetValuesDlg", "Dialogs/Set_Values"},       {"CAskRecalcDlg", "Dialogs/Ask_Recalc"},
            {"CSetShopNumberDlg", "Dialogs/Set_Shop_Number"}, {"CUnfoldNestDlg", "Dialogs/Unfold_and_Nest"},
            {"CFindErrorsDlg", "Dialogs/Find_Errors"},     {"CBatchJobsDlg", "Dialogs/Batch_Jobs"},
            {"CFindReplaceDlg", "Dialogs/Find_Replace"},   {"CCreatedFilesDlg", "Dialogs/CreatedFiles"},
            {"CSearchJobDlg", "Dialogs/Search_Job"},       {"CJobManagerDlg", "Dialogs/Job_Manager"},
            {"COrderListDlg", "Dialogs/Shop_List"},        {"CCutoutsDlg", "Dialogs/Cutouts"},
            {"CCutoutRepeatDlg", "Dialogs/Repeat_Cutout"}, {"C2DOptionsDlg", "Dialogs/2D_Options"},
            {"C3DOptionsDlg", "Dialogs/3D_Options"},       {"CShapeOptionsDlg", "Dialogs/Shape_Options"},
            {"COptionsDlg", "Dialogs/Options"},            {"CNestingOptionsDlg", "Dialogs/Options_Nesting"},
            {"CUserColorsDlg", "Dialogs/User_Colors"},     {"CChooseLanguageDlg", "Dialogs/Choose_Language"},
            {"CAboutDlg", "Dialogs/About"},                {"CTipsDlg", "Dialogs/Tips_and_Tricks"},
            {"CNewPartDlg", "Dialogs/New_Part"},           {"CPlatesEditorDlg", "Dialogs/Plates_Editor"},
            {"CCatalogInfoDlg", "Dialogs/Catalog_Info"},   {"CDetailsDlg", "Dialogs/Details"},
            {"CAskConnectionDlg", "Dialogs/Ask_Connection"}, {"CAskCatalogUpdateDlg", "Dialogs/Ask_Catalog_Update"},
            {"CAskAliasDlg", "Dialogs/Ask_Alias"},         {"CViewerSettingsDlg", "Dialogs/Plate_Viewer"},
        };
        // The invoice module's dialogs ask in its own help folder.
        const std::map<std::string, QString> invoiceTopics = {
            {"CJournalDlg", "About_Journal"}, {"CInvoiceDlg", "About_Invoice"}, {"CCreateInvoiceDlg", "About_Create"},
        };
        QString inputTopic;             // the topic the text input's caller is expected to give
        QString inputAnswer;            // typed into it and confirmed; empty: Cancel
        std::function<void(CDialog&)> inside;   // what the dialog opens from within, after the visit
        std::vector<QString> inputsSeen;
        auto look = [&](CDialog& d, const QString& address) {
            m_seen.insert(ClassName(d));
            Show(d);
            visit(d, address);
        };
        CDialog::SetModalHandler([&](CDialog& d) {
            const std::string name = ClassName(d);
            if (name == "CInputDlg") {
                look(d, Address(help, inputTopic));
                inputsSeen.push_back(inputTopic);
                if (inputAnswer.isEmpty()) {
                    d.Press(IDCANCEL);
                    return;
                }
                static_cast<CInputDlg&>(d).Edit()->setText(inputAnswer);
                d.Press(IDOK);
                return;
            }
            if (const auto t = topics.find(name); t != topics.end())
                look(d, Address(help, t->second));
            else if (const auto i = invoiceTopics.find(name); i != invoiceTopics.end())
                look(d, Address(InvoicerHelpFolder(), i->second));
            else
                ADD_FAILURE() << name << " has no topic in this test";
            if (inside) {
                auto run = std::exchange(inside, {});
                run(d);
            }
            if (!d.HasEnded())
                d.Press(IDCANCEL);
        });

        // The text input as its three callers open it: a new job (typed and confirmed, so that a
        // job window opens), the job's and the sheet's new names.
        inputTopic = "Dialogs/New_Job";
        inputAnswer = "Help";
        Command(ID_FILE_NEW);
        QApplication::processEvents();
        ASSERT_NE(Frame()->ActiveChildFrame(), nullptr);
        inputAnswer.clear();
        inputTopic = "Dialogs/Rename_Job";
        Command(ID_RENAME_JOB);
        inputTopic = "Dialogs/Rename_Sheet";
        Command(ID_SHEET_RENAME);
        EXPECT_EQ(inputsSeen, (std::vector<QString>{"Dialogs/New_Job", "Dialogs/Rename_Job", "Dialogs/Rename_Sheet"}));

        // The program's own dialogs, as their commands build them.
        auto* catalogBar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
        ASSERT_NE(catalogBar, nullptr);
        auto* editor = dynamic_cast<CEditorBar*>(catalogBar->GetSubBar(CCatalogBar::BarEditor));
        ASSERT_TRUE(editor && editor->PartSet());
        const std::vector<std::function<void()>> opens = {
            [] { COpenJobDlg().DoModal(); },
            [] { CGotoRowDlg(10).DoModal(); },
            [] { CInsertRowsDlg().DoModal(); },
            [] { CSheetGotoDlg("Ground floor\n11\n").DoModal(); },
            [] { CSetValuesDlg(5, QString()).DoModal(); },
            [] { CAskRecalcDlg(true).DoModal(); },
            [] { CSetShopNumberDlg().DoModal(); },
            [] { CUnfoldNestDlg("1\tStandard\n").DoModal(); },
            [] { CCreatedFilesDlg(1005).DoModal(); },
            [] { CSearchJobDlg().DoModal(); },
            [&] {
                inside = [](CDialog& d) { static_cast<CJobManagerDlg&>(d).RunCommand(ID_JOBS_SEARCH); };   // the search
                CJobManagerDlg(Frame()).DoModal();
            },
            [&] { COrderListDlg(Frame()).DoModal(); },
            [&] {
                inside = [](CDialog& d) {   // a cutout repeated
                    if (auto* repeat = d.findChild<QAbstractButton*>("10507"))
                        repeat->click();
                };
                CCutoutsDlg().DoModal();
            },
            [] { CCutoutRepeatDlg().DoModal(); },
            [] { C2DOptionsDlg().DoModal(); },
            [] { C3DOptionsDlg().DoModal(); },
            [] { CShapeOptionsDlg().DoModal(); },
            [&] { Command(ID_OPTIONS); },   // Options > Options
            [] { CNestingOptionsDlg().DoModal(); },
            [&] { Command(ID_COLOR_USER); },   // Options > Colours > User colours
            [&] { Command(ID_OPTIONS_LANGUAGE); },   // Options > Language
            [&] { Command(ID_APP_ABOUT); },   // Help > About
            [&] { Command(ID_TIP_OF_THE_DAY); },     // Help > Tip of the day
            [&] { CNewPartDlg(*editor->PartSet(), Frame()).DoModal(); },
            [] { CPlatesEditorDlg().DoModal(); },
            [&] { Command(ID_CATALOG_INFO); },   // Catalogue > Catalogue information
            [] { CDetailsDlg().DoModal(); },
            [] { CAskConnectionDlg().DoModal(); },
            [] { CAskCatalogUpdateDlg().DoModal(); },
            [] { CAskAliasDlg().DoModal(); },
            [] {
                kview::CMainFrame viewer;
                viewer.ExecuteCommand(kview::ID_PREFERENCES);   // Options > Preferences
            },
        };
        for (const auto& open : opens) {
            open();
            QApplication::processEvents();
        }

        // The modeless ones: the error list, the batch run and find-and-replace.
        {
            CFindErrorsDlg errors(nullptr, Frame());
            look(errors, Address(help, "Dialogs/Find_Errors"));
            CBatchJobsDlg batch(Frame());
            look(batch, Address(help, "Dialogs/Batch_Jobs"));
            CFindReplaceDlg replace(nullptr, "a", "b", Frame());
            look(replace, Address(help, "Dialogs/Find_Replace"));
        }

        // The invoice module's windows through its exports: the journal opens the invoice.
        QLibrary lib(QDir(BinDir()).filePath("Invoicer.so"));
        ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
        auto journal = reinterpret_cast<KHookProc>(lib.resolve("Journal"));
        auto create = reinterpret_cast<KHookProc>(lib.resolve("CreateInvoice"));
        ASSERT_TRUE(journal && create);
        inside = [](CDialog& d) {
            auto* tree = d.findChild<QTreeView*>("32000");
            ASSERT_TRUE(tree && tree->model()->rowCount() > 0);
            tree->setCurrentIndex(tree->model()->index(0, 0));
            if (QAction* edit = d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(IDM_EDIT)))
                edit->trigger();
        };
        EXPECT_EQ(journal(0, nullptr), 1);
        EXPECT_EQ(create(0, nullptr), 1);
        CDialog::SetModalHandler({});

        // Every dialog class of the sources was opened.
        std::set<std::string> dialogs, bases;
        DialogClassesInSources(dialogs, bases);
        EXPECT_GT(dialogs.size(), 30u);
        for (const std::string& name : dialogs) {
            if (!bases.count(name)) {
                EXPECT_TRUE(m_seen.count(name)) << name << " derives from CDialog but the tour does not open it";
            }
        }
    }

    CDialogInputUI m_ui;
    std::set<std::string> m_seen;
};

// F1 and the Help button of every dialog, and F1 on every table editor tab, ask the help road
// for the topic the dialog or tab stands for.
class DialogHelpTest : public DialogTourTest {
protected:
    // The help address the last request asked for: the page opened, or the one found missing.
    QString HelpAsked(int pagesBefore) const
    {
        if (m_ui.CountOf(CUiCall::Page) > pagesBefore)
            return QDir::fromNativeSeparators(m_ui.LastOf(CUiCall::Page).text);
        const QString missing = _str(60001).section(QStringLiteral("%1"), 0, 0);
        const QString error = GetErrorText();
        if (!missing.isEmpty() && error.startsWith(missing))
            return QDir::fromNativeSeparators(error.mid(missing.size()).section(QLatin1Char(' '), 0, 0));
        return QString();
    }
    // The key F1 as a person presses it: on the widget with the focus in the active window.
    void PressF1(QWidget* window)
    {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != window)
            target = window;
        QTest::keyClick(target, Qt::Key_F1);
    }
};

TEST_F(DialogHelpTest, EveryDialogAndTableEditorTabAnswersF1WithItsTopic)
{
    ASSERT_NO_FATAL_FAILURE(StartForTheTour());
    Tour([&](CDialog& d, const QString& address) {
        const std::string name = ClassName(d);
        ClearError();
        int pages = m_ui.CountOf(CUiCall::Page);
        PressF1(&d);
        EXPECT_EQ(HelpAsked(pages), address) << name << ": F1";
        if (auto* help = d.findChild<QAbstractButton*>(QString::number(CDialog::IDHELP)); help && help->isVisible()) {
            ClearError();
            pages = m_ui.CountOf(CUiCall::Page);
            QTest::mouseClick(help, Qt::LeftButton);
            EXPECT_EQ(HelpAsked(pages), address) << name << ": the Help button";
        }
    });

    // The table editor's tabs: F1 in the grid of each.
    auto* catalogBar = dynamic_cast<CCatalogTabsBar*>(Frame()->CatalogBarWindow());
    ASSERT_NE(catalogBar, nullptr);
    Command(ID_VIEW_TABLE_EDITOR);              // View > Table editor
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    auto* table = dynamic_cast<CTableBar*>(catalogBar->GetSubBar(CCatalogBar::BarTable));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    const struct {
        CTableBar::Tab tab;
        const char* topic;   // null: F1 shows nothing
    } tabs[] = {
        {CTableBar::TabCatalogInfo, "Table_Editor/Catalog_Info"},
        {CTableBar::TabKonstanten, "Table_Editor/Constants"},
        {CTableBar::TabAufmass, "Table_Editor/Normen"},
        {CTableBar::TabGroupPrices, nullptr},
        {CTableBar::TabKlassen, "Table_Editor/Classes"},
        {CTableBar::TabVerbindungen, "Table_Editor/Frames"},
        {CTableBar::TabFalze, "Table_Editor/Seams"},
        {CTableBar::TabAccessories, "Table_Editor/Accessories"},
        {CTableBar::TabIsolierArten, "Table_Editor/Insulation"},
        {CTableBar::TabDefaults, "Table_Editor/Defaults"},
        {CTableBar::TabTeileFelder, "Table_Editor/Fields"},
        {CTableBar::TabMaterial, "Table_Editor/Materials"},
        {CTableBar::TabDruckstufen, "Table_Editor/Pressure_Ratings"},
        {CTableBar::TabDichtheitsklassen, "Table_Editor/Dichtheitsklassen"},
        {CTableBar::TabLeitbleche, "Table_Editor/Leitbleche"},
        {CTableBar::TabFilters, "Table_Editor/Filters"},
        {CTableBar::TabFertigungsarten, "Table_Editor/Fertigungsarten"},
        {CTableBar::TabMachines, "Table_Editor/Machines"},
        {CTableBar::TabScripts, "Table_Editor/Scripts"},
        {CTableBar::TabReports, "Table_Editor/Reports"},
        {CTableBar::TabPrintJobs, "Table_Editor/Printjobs"},
    };
    auto* pages = table->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    for (const auto& t : tabs) {
        table->ActivateTab(t.tab);
        ASSERT_EQ(table->ActiveTab(), t.tab);
        // The focus in the tab's grid, as a click into it leaves it.
        QWidget* page = pages->currentWidget();
        ASSERT_NE(page, nullptr);
        QWidget* grid = page->focusProxy() ? page->focusProxy() : page;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisible() && w->focusPolicy() != Qt::NoFocus && qobject_cast<QAbstractScrollArea*>(w)) {
                grid = w;
                break;
            }
        grid->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        ClearError();
        const int before = m_ui.CountOf(CUiCall::Page);
        PressF1(grid->window());
        const QString expected = t.topic ? Address(HelpFolder(), t.topic) : QString();
        EXPECT_EQ(HelpAsked(before), expected) << pages->tabText(pages->currentIndex()).toStdString();
    }
}

// Every dialog fits its content and its caption: one that does not grow with its window keeps
// the size of its content, so that a window manager offers no resize frame (a strip below the
// buttons) for it; every caption is the dialog's own and shows whole on the title bar. With
// KESTRIN_SCREENSHOTS set on the xcb platform (under a window manager), the screen with each
// dialog is saved there for a person to look at.
TEST_F(DialogTourTest, EveryDialogFitsItsContentAndCaption)
{
    ASSERT_NO_FATAL_FAILURE(StartForTheTour());
    const QString shots = QGuiApplication::platformName() == QLatin1String("xcb")
        ? qEnvironmentVariable("KESTRIN_SCREENSHOTS") : QString();
    Tour([&](CDialog& d, const QString&) {
        const std::string name = ClassName(d);
        const QString caption = d.windowTitle();
        EXPECT_FALSE(caption.isEmpty()) << name << ": no caption of its own";
        EXPECT_NE(caption, QGuiApplication::applicationDisplayName()) << name << ": no caption of its own";
        EXPECT_GE(d.width(), CaptionWidth(caption)) << name << ": the caption \"" << caption.toStdString() << "\" is cut";
        const bool grows = d.isSizeGripEnabled() || d.testAttribute(Qt::WA_Resized);
        if (!grows) {
            EXPECT_EQ(d.minimumSize(), d.maximumSize()) << name << ": a window manager offers to resize it";
            EXPECT_EQ(d.size(), d.sizeHint()) << name << ": not the size of its content";
        }
        EXPECT_GE(d.width(), d.minimumSizeHint().width()) << name;
        EXPECT_GE(d.height(), d.minimumSizeHint().height()) << name;
        if (!shots.isEmpty()) {
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            QDir().mkpath(shots);
            QProcess::execute(QDir(BinDir()).filePath("screengrab"),
                              {QDir(shots).filePath(QString::fromStdString(name) + QStringLiteral(".png"))});
        }
    });
}

} // namespace
