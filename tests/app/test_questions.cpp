// Yes/No questions whose No changes nothing, answered as users answer them, through the X server
// (xdotool) to the program on the xcb platform under Xvfb with a window manager (ctest runs them
// as app.QuestionsUnderXvfb; the offscreen runs skip them): Esc and the window manager's close
// (Alt+F4 to openbox) answer No, the box closes, and the files hold what they held. The questions
// of deleting (a sheet, a job from its window, jobs and sheets in the job manager, orders
// cancelled or deleted in the order list) preselect Yes, so that Return would delete: a user who
// backs out with Esc must be able to. The sheet's print preview closes with Esc.
#include "ShellTestEnv.h"
#include "host/Dialog.h"
#include "host/HostCommandIds.h"
#include "host/Preview.h"
#include "jobs/JobDoc.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobManagerDlg.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "jobs/windows/OrderListDlg.h"
#include "common/SqliteShell.h"
#include "support/XInput.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

namespace {

class Questions : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        qunsetenv("KESTRIN_HEADLESS");   // the window back end: real boxes
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    QString JobsFile() const { return QDir(Path("db")).filePath("Jobs.mdb"); }
    // What the jobs file holds of jobs, sheets and orders, as the sqlite3 shell reads it.
    QString Held() const
    {
        return SqliteShell(JobsFile(), "SELECT (SELECT group_concat(Job_Title || '/' || AufmassID, ' ') FROM Jobs) || ' | ' || "
                                       "(SELECT group_concat(Sheet_Title, ' ') FROM Sheets) || ' | ' || "
                                       "(SELECT group_concat(OrderNumber, ' ') FROM Orders)");
    }
    // The program with a job "Q" of two sheets, and an order of the first sheet in the jobs file;
    // the job window maximised and active.
    CChildFrame* JobOfTwoSheets()
    {
        if (!StartShown()) {
            ADD_FAILURE() << "the program's window did not come up";
            return nullptr;
        }
        CDialog::SetModalHandler([](CDialog& d) {
            if (d.TemplateId() == 123)
                if (auto* edit = d.Control<QLineEdit>(1025)) {
                    edit->setText(QStringLiteral("Q"));
                    d.Press(IDOK);
                    return;
                }
            d.Press(IDCANCEL);
        });
        Command(ID_FILE_NEW);
        auto* child = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
        if (!child) {
            ADD_FAILURE() << "no job window";
            return nullptr;
        }
        Command(ID_SHEET_NEW);
        CDialog::SetModalHandler({});
        const QString orders = SqliteShell(JobsFile(), "INSERT INTO Orders (OrderNumber, JobID, SheetID, \"When\") "
                                                       "SELECT 1700, JobID, MIN(SheetID), '2026-12-18 10:00:00' FROM Sheets; "
                                                       "SELECT count(*) FROM Orders");
        if (orders != "1") {
            ADD_FAILURE() << "the order was not stored: " << orders.toStdString();
            return nullptr;
        }
        child->showMaximized();
        Frame()->activateWindow();
        QCoreApplication::processEvents();
        if (!QTest::qWaitForWindowActive(Frame())) {
            ADD_FAILURE() << "the program's window is not active";
            return nullptr;
        }
        return child;
    }
    // Runs a command that asks (or sends the keys that do), answers its box with the key and waits
    // until the box has come and gone; the texts of the boxes answered.
    static QStringList Answered(const QString& key, const std::function<void()>& ask, int& stood)
    {
        CXBoxAnswerer boxes(key);
        ask();
        EXPECT_TRUE(CXInput::WaitFor([&] { return !boxes.Texts().isEmpty() && !boxes.BoxUp(); }));
        stood = boxes.Stood();
        return boxes.Texts();
    }
};

TEST_F(Questions, EscAndTheCloseAnswerNoWhereNoChangesNothing)
{
    CChildFrame* child = JobOfTwoSheets();
    ASSERT_NE(child, nullptr);
    const QString held = Held();
    ASSERT_EQ(held, "Q/1 | Sheet 1 Sheet 2 | 1700");
    CUGSheet* sheet = child->GridView()->Sheet();
    const QString deleting = FormatStr(60140, sheet->GetDocument()->GetSheetTitle(), sheet->GetLastRow() + 1);
    const int jobID = SqliteShell(JobsFile(), "SELECT JobID FROM Jobs").toInt();

    // The job manager and the order list as their commands open them, with the job and its
    // sheets, and the order, selected.
    CJobManagerDlg manager;
    manager.Initialize();
    QTreeWidgetItem* job = manager.FindJobItem(jobID);
    ASSERT_NE(job, nullptr);
    COrderListDlg orders;
    orders.Initialize();
    ASSERT_NE(orders.FindOrderItem(1700), nullptr);

    QComboBox* scheme = child->CustomerView()->findChild<QComboBox*>(QStringLiteral("1064"));
    ASSERT_NE(scheme, nullptr);
    const struct Question {
        const char* what;
        QStringList texts;   // the box says one of them
        std::function<void()> ask;
    } questions[] = {
        {"delete the sheet", {deleting}, [&] { Command(ID_SHEET_DELETE); }},
        {"delete the job", {_str(1165)}, [&] { child->CustomerView()->OnCmdMsg(ID_DELETE_JOB, nullptr); }},
        {"delete jobs in the job manager", {_str(1432)},
         [&] {
             manager.show();
             manager.SelectItems({job});
             manager.RunCommand(ID_DELETE_JOB);
         }},
        {"cancel orders", {FormatStr(60423, 1)},
         [&] {
             orders.show();
             orders.SelectItems({orders.FindOrderItem(1700)});
             orders.RunCommand(ID_CANCEL_ORDERS);
         }},
        {"delete orders", {_str(1322)},
         [&] {
             orders.show();
             orders.SelectItems({orders.FindOrderItem(1700)});
             orders.RunCommand(ID_DELETE_ORDERS);
         }},
        // Another measurement type chosen in the job's form with the keys (the question names the
        // type's own macro when it has one).
        {"change the measurement type", {_str(1157), _str(1158)},
         [&] {
             child->Tabs()->setCurrentIndex(0);
             scheme->setFocus();
             CXInput::WaitFor([&] { return scheme->hasFocus(); });
             CXInput::Keys({QStringLiteral("Down")});
         }},
    };
    for (const Question& q : questions)
        for (const char* key : {"Escape", "alt+F4"}) {
            SCOPED_TRACE(std::string(q.what) + ", answered " + key);
            int stood = 0;
            const QStringList texts = Answered(QString::fromLatin1(key), q.ask, stood);
            EXPECT_EQ(stood, 0) << "the box did not take the key";
            ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
            EXPECT_TRUE(q.texts.contains(texts.first())) << texts.first().toStdString();
            EXPECT_FALSE(QApplication::activeModalWidget());
            EXPECT_EQ(Held(), held);
            manager.hide();
            orders.hide();
            Frame()->activateWindow();
            CXInput::WaitFor([&] { return Frame()->isActiveWindow(); });
        }
    EXPECT_EQ(scheme->currentIndex(), scheme->findData(1));
    EXPECT_EQ(Stop(), 0);
}

// The sheet's print preview closes with Esc, as its Close does.
TEST_F(Questions, EscClosesTheSheetsPrintPreview)
{
    CChildFrame* child = JobOfTwoSheets();
    ASSERT_NE(child, nullptr);
    CUGSheet* s = child->GridView()->Sheet();
    ASSERT_TRUE(s->StartEdit(SC_TEILEID, 0) && s->FinishEdit("100", false, CGridCore::MoveNone) && s->GotoRow(1));
    Command(ID_PRINT_PREVIEW);
    ASSERT_TRUE(CXInput::WaitFor([&] {
        return m_app->IsPreviewOpen() && m_app->Preview() && m_app->Preview()->isActiveWindow();
    }));
    CXInput::Keys({QStringLiteral("Escape")});
    EXPECT_TRUE(CXInput::WaitFor([&] { return !m_app->IsPreviewOpen(); }));
    EXPECT_TRUE(CXInput::WaitFor([&] { return Frame()->isVisible(); }));
    EXPECT_EQ(Stop(), 0);
}

} // namespace
