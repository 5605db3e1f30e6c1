// Two workstations on one job: this test's job window (on the offscreen platform, driven by
// mouse clicks on the sheet tabs and keys into the grid) and a second program (production_worker
// --edit; a second program of this workstation, or one of a workstation of its own where a test
// says so) show, type into and leave the same sheet. A sheet shown again
// shows what the other stored meanwhile, writable or not, and the totals stored are always those
// of the stored rows as an outside reader (the sqlite3 program, psql) sums them. A sheet the
// other held when it was killed is taken over here; one taken over there while this program's
// connection to the server was down is told lost here.
#include "SheetTestEnv.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/LocksSet.h"
#include "platform/GridCtrl.h"
#include "platform/Workstation.h"

#include <QApplication>
#include <QMdiArea>
#include <QTabBar>
#include <QTest>
#include <QThread>

namespace {

class SheetWorkstations : public CSheetEngineTest {
protected:
    enum : int { kX = 3000010 };

    void SetUp() override
    {
        CSheetEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        // An empty sheet X beside the fixture's; S2 up to date, so that the job's totals add up.
        Db().Execute("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                     "LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature) "
                     "VALUES (?, ?, 'X', 1, 2, 1, 1, 0, 0, 0, 0, '2024-03-01 08:00:00', '', 7)",
                     {int(kJob), int(kX)});
        Db().Execute("UPDATE Sheets SET Signature = 7 WHERE SheetID = ?", {int(kS2)});
        Db().Execute("UPDATE Jobs SET Sheets = 4 WHERE JobID = ?", {int(kJob)});
        m_dbReset();
        area = new QMdiArea;
        area->resize(1400, 900);
        area->show();
        tmpl = std::make_unique<CDocTemplate>(101);
        tmpl->SetMdiArea(area);
        tmpl->SetFactories([] { return new CJobDoc; }, [] { return new CChildFrame; });
    }
    void TearDown() override
    {
        if (m_other.state() != QProcess::NotRunning) {
            m_other.kill();
            m_other.waitForFinished(20000);
        }
        delete area;
        tmpl.reset();
        CSheetEngineTest::TearDown();
    }

    CChildFrame* Show(const QString& job, const QString& sheet)
    {
        CJobDoc* doc = Open(job, sheet);
        if (!doc || !tmpl->ShowDocument(doc, true))
            return nullptr;
        auto* frame = qobject_cast<CChildFrame*>(area->activeSubWindow());
        if (frame) {
            area->activateWindow();
            (void)QTest::qWaitForWindowActive(area);
            Grid(frame)->setFocus();
        }
        return frame;
    }
    static CGridCtrl* Grid(CChildFrame* f) { return f->GridView()->Grid(); }
    static CUGSheet* Sheet(CChildFrame* f) { return f->GridView()->Sheet(); }
    // A click on the sheet's tab.
    static void ClickTab(CChildFrame* f, const QString& title)
    {
        QTabBar* tabs = Grid(f)->TabBar();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title)
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(i).center());
    }
    // A straight duct typed into the empty row: a click on its part cell, "100", Tab, a click on
    // its length, the length, Down.
    static void TypeDuct(CChildFrame* f, const QString& length)
    {
        CGridCtrl* g = Grid(f);
        const long row = Sheet(f)->GetLastRow() + 1;
        for (const auto& [col, text] : {std::pair<int, QString>{SC_TEILEID, "100"}, {SC_M1 + 2, length}}) {
            g->EnsureVisible(col, row);
            QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(col, row).center());
            for (QChar c : text)
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::keyClick(QApplication::focusWidget(), col == SC_TEILEID ? Qt::Key_Tab : Qt::Key_Down);
        }
    }

    // The other workstation: started on the job, then one command and its answer at a time. With
    // `ownId` it has a workstation id of its own (machine settings of its own, the same otherwise);
    // else it is a second program of this workstation.
    bool StartOther(bool ownId = false)
    {
        if (ownId) {
            const QString station = Path("other.ini");
            CIniFile ini;
            if (!QFile::copy(MachineSettingsFile(), station) || !ini.Load(station)
                || !ini.Write("Config", "Workstation ID", "0badcafe") || !ini.Save(station))
                return false;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KESTRIN_MACHINE_SETTINGS", station);
            m_other.setProcessEnvironment(env);
        }
        return StartWorker(m_other, {"--edit", "Test A"}, &m_out, "OPENED");
    }
    QString Other(const QString& command) { return AskWorker(m_other, command, &m_out); }

    // A number as an outside reader reads it: the sqlite3 program on the file, psql on the server.
    // In the text, {} stands before each table name for the server's schema.
    double Outside(const QString& text)
    {
        QString out;
        if (OnServer()) {
            out = m_pg->PsqlValue(QString(text).replace("{}", QStringLiteral("\"%1\".").arg(DbServerRole(JobsPath()))));
        } else {
            QProcess p;
            p.start("sqlite3", {JobsPath(), QString(text).replace("{}", QString())});
            EXPECT_TRUE(p.waitForFinished(20000));
            out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }
        bool ok = false;
        const double value = out.toDouble(&ok);
        EXPECT_TRUE(ok) << text.toStdString() << ": " << out.toStdString();
        return value;
    }
    double StoredRows(int sheetId)
    {
        return Outside(QStringLiteral("SELECT count(*) FROM {}\"Sheet_Data\" WHERE \"SheetID\" = %1").arg(sheetId));
    }
    // The sums of the stored rows' areas, ducts (billing type 1) and fittings (2), of a sheet or
    // of the whole job (every row measured under the job's sum type, 1).
    double RowSum(int billing, const QString& where)
    {
        return Outside(QStringLiteral("SELECT COALESCE(sum(\"Area\"), 0) FROM {}\"Sheet_Data\" WHERE \"TeileID\" > 0 "
                                      "AND \"AbrechTyp\" = %1 AND %2")
                           .arg(billing)
                           .arg(where));
    }
    void ExpectSheetTotalsAreItsRows(int sheetId)
    {
        const QString sheet = QStringLiteral("\"SheetID\" = %1").arg(sheetId);
        EXPECT_NEAR(Outside(QStringLiteral("SELECT \"qmKanal\" FROM {}\"Sheets\" WHERE %1").arg(sheet)), RowSum(1, sheet), 1e-3);
        EXPECT_NEAR(Outside(QStringLiteral("SELECT \"qmForm\" FROM {}\"Sheets\" WHERE %1").arg(sheet)), RowSum(2, sheet), 1e-3);
    }
    void ExpectJobTotalsAreItsRows()
    {
        const QString job = QStringLiteral("\"SheetID\" IN (SELECT \"SheetID\" FROM {}\"Sheets\" WHERE \"JobID\" = %1)").arg(int(kJob));
        EXPECT_NEAR(Outside(QStringLiteral("SELECT \"qmKanal\" FROM {}\"Jobs\" WHERE \"JobID\" = %1").arg(int(kJob))), RowSum(1, job), 1e-3);
        EXPECT_NEAR(Outside(QStringLiteral("SELECT \"qmForm\" FROM {}\"Jobs\" WHERE \"JobID\" = %1").arg(int(kJob))), RowSum(2, job), 1e-3);
    }

    QString Holder(int sheetId) { return Value("SELECT HWID FROM Locks WHERE SheetID = ?", {sheetId}).toString(); }

    QMdiArea* area = nullptr;
    std::unique_ptr<CDocTemplate> tmpl;
    QProcess m_other;
    QByteArray m_out;
};

// This window shows X while it is empty and goes to S1; the other workstation types 20 rows into
// X and goes on. Back on X this window shows the 20 rows; the row it types is stored beside them,
// X's totals and, once the window closed, the job's are those of the stored rows; and the other
// workstation, back on X, shows this window's row too.
TEST_P(SheetWorkstations, ASheetShownAgainShowsWhatTheOtherStoredMeanwhile)
{
    CChildFrame* f = Show("Test A", "X");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    ASSERT_EQ(s->GetLastRow(), -1);
    ClickTab(f, "S1");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kS1));

    ASSERT_TRUE(StartOther()) << m_out.toStdString();
    ASSERT_EQ(Other("show X"), "SHOWN 0 0");
    ASSERT_EQ(Other("type 20 1500"), "TYPED 20");
    ASSERT_EQ(Other("show S3"), "SHOWN 1 1");

    ClickTab(f, "X");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_FALSE(s->IsReadOnly());
    EXPECT_EQ(s->GetLastRow() + 1, 20);
    TypeDuct(f, "1000");
    EXPECT_EQ(s->GetLastRow() + 1, 21);
    EXPECT_EQ(StoredRows(kX), 21);
    ExpectSheetTotalsAreItsRows(kX);
    f->close();
    QApplication::processEvents();
    ExpectJobTotalsAreItsRows();

    EXPECT_EQ(Other("show X"), "SHOWN 0 21");
    EXPECT_EQ(Other("close"), "CLOSED");
}

// The other workstation holds X and types into it while this window shows X read-only: shown
// again, X shows the rows stored meanwhile and stays read-only. Once the other has closed the
// job, X shown again is writable here with every stored row, and the row typed here leaves X's
// totals those of all its stored rows.
TEST_P(SheetWorkstations, ASheetReadOnlyHereShowsTheRowsStoredAndIsReadBeforeItIsWrittenHere)
{
    ASSERT_TRUE(StartOther()) << m_out.toStdString();
    ASSERT_EQ(Other("show X"), "SHOWN 0 0");
    ASSERT_EQ(Other("type 3 1000"), "TYPED 3");
    CChildFrame* f = Show("Test A", "X");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(s->GetLastRow() + 1, 3);

    ASSERT_EQ(Other("type 10 1200"), "TYPED 13");
    ClickTab(f, "S1");
    ClickTab(f, "X");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(s->GetLastRow() + 1, 13);
    EXPECT_EQ(s->GetCellText(SC_M1 + 2, 12), "1200");

    ASSERT_EQ(Other("type 2 1300"), "TYPED 15");
    ASSERT_EQ(Other("close"), "CLOSED");
    ASSERT_TRUE(m_other.waitForFinished(20000));
    ClickTab(f, "S1");
    ClickTab(f, "X");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_FALSE(s->IsReadOnly());
    EXPECT_EQ(s->GetLastRow() + 1, 15);
    TypeDuct(f, "1000");
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(StoredRows(kX), 16);
    ExpectSheetTotalsAreItsRows(kX);
}

// The other workstation holds X and is killed. While it ran, X was read-only here however often it
// was shown; shown again after the kill, X is this window's, the error pane says whose lock it
// was, and a row typed into it is stored.
TEST_P(SheetWorkstations, ASheetOfAKilledWorkstationIsTakenOverWhenShownAgain)
{
    ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
    ASSERT_EQ(Other("show X"), "SHOWN 0 0");
    const QString holder = Holder(kX);
    ASSERT_TRUE(holder.endsWith('+')) << holder.toStdString();
    CChildFrame* f = Show("Test A", "X");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_TRUE(s->IsReadOnly());
    ClickTab(f, "S1");
    ClickTab(f, "X");
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(Holder(kX), holder);

    m_other.kill();
    ASSERT_TRUE(m_other.waitForFinished(20000));
    ASSERT_TRUE(ClaimsConnectionGone(holder.chopped(1)));
    UI()->Reset();
    UI()->SetSilent(true);
    ClickTab(f, "S1");
    ClickTab(f, "X");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    EXPECT_FALSE(s->IsReadOnly());
    EXPECT_EQ(Holder(kX), CLocksSet::WorkstationText() + "+");
    EXPECT_EQ(Errors(), QStringList{FormatStr(61000, "X", GetLoginName(), holder.chopped(1))});
    TypeDuct(f, "1000");
    EXPECT_EQ(StoredRows(kX), 1);
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(Count("Locks", "SheetID = ?", {int(kX)}), 0);
}

// This window holds X when its connection for the claims goes and no new one is let in; the other
// workstation, whose connections stay, finds X's claim free and takes X over. Let in again, this
// program takes its claims again and is told that X was taken over: shown again, X is read-only.
TEST_P(SheetWorkstations, ASheetTakenOverWhileTheServerConnectionWasDownIsToldLost)
{
    if (!OnServer())
        GTEST_SKIP() << "a claim on files goes only with its process";
    CChildFrame* f = Show("Test A", "X");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    ASSERT_EQ(s->GetCurrentSheetID(), int(kX));
    ASSERT_FALSE(s->IsReadOnly());
    ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
    ASSERT_TRUE(Other("show S1").startsWith("SHOWN 0 "));

    const QString db = m_pg->Name();
    const QString cut = QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false; "
                                       "SELECT pg_terminate_backend(pid, 20000) FROM pg_stat_activity "
                                       "WHERE datname = '%1' AND application_name = 'Kestrin %2 claims'")
                            .arg(db, QString::number(GetWorkstationID(), 16));
    ASSERT_TRUE(m_pg->Server().Psql("postgres", cut));
    EXPECT_EQ(Other("show X"), "SHOWN 0 0");
    ASSERT_TRUE(m_pg->Server().Psql("postgres", QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(db)));

    UI()->Reset();
    UI()->SetSilent(true);
    const QString lost = FormatStr(61001, "X");
    for (int look = 0; look < 400 && !Errors().contains(lost); ++look) {
        QApplication::processEvents();
        QThread::msleep(25);
    }
    EXPECT_EQ(Errors(), QStringList{lost});
    ClickTab(f, "S1");
    ClickTab(f, "X");
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(Other("close"), "CLOSED");
}

} // namespace

KESTRIN_DB_ENGINES(SheetWorkstations);
