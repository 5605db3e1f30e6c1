// Two workstations on one job: this test's job window (on the offscreen platform, driven by
// mouse clicks on the sheet tabs and keys into the grid) and a second program (production_worker
// --edit; a second program of this workstation, or one of a workstation of its own where a test
// says so) show, type into and leave the same sheet. A sheet shown again
// shows what the other stored meanwhile, writable or not, and the totals stored are always those
// of the stored rows as an outside reader (the sqlite3 program, psql) sums them. A sheet the
// other held when it was killed is taken over here; one taken over there while this program's
// connection to the server was down is told lost here. A sheet taken over from a workstation that
// runs on (its claim lost) is written by one of the two only: every write of the other, a
// production run's too, stores nothing of it.
#include "SheetTestEnv.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/LocksSet.h"
#include "platform/GridCtrl.h"
#include "platform/Workstation.h"
#include "support/PgRelay.h"
#include "support/XInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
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

    // The other program has ended, or ends within the time given. (QProcess's own wait answers
    // false for a process whose end the events before it already took in.)
    bool OtherEnds(int ms)
    {
        return m_other.state() == QProcess::NotRunning || m_other.waitForFinished(ms);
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

    // Sheet `sheet` of "Test A" in a maximized window that has the keyboard, for keys through the
    // X server.
    CChildFrame* ShowForKeys(const QString& sheet)
    {
        CChildFrame* f = Show("Test A", sheet);
        if (!f)
            return nullptr;
        f->showMaximized();
        return QTest::qWaitForWindowActive(area) ? f : nullptr;
    }
    // A straight duct typed through the X server into the empty row: a click on its part cell,
    // "100", Tab, a click on its length, the length, Down.
    static void TypeDuctByKeys(CChildFrame* f, const QString& length)
    {
        CUGSheet* s = Sheet(f);
        CGridCtrl* g = Grid(f);
        const long row = s->GetLastRow() + 1;
        CXInput::ClickCell(g, SC_TEILEID, row);
        CXInput::Type("100");
        CXInput::Keys({"Tab"});
        CXInput::WaitFor([&] { return !s->IsEditing(); });
        CXInput::ClickCell(g, SC_M1 + 2, row);
        CXInput::Type(length);
        CXInput::Keys({"Down"});
    }

    // The other workstation: started on the job, then one command and its answer at a time. With
    // `ownId` it has a workstation id of its own (machine settings of its own, the same otherwise);
    // else it is a second program of this workstation.
    // `adjust` changes its machine settings and surroundings first (a workstation of its own).
    // With `run` it is a production run of the worker's instead, started once `marker` came.
    bool StartOther(bool ownId = false, const std::function<void(CIniFile&, QProcessEnvironment&)>& adjust = {},
                    const QStringList& run = {}, const QByteArray& marker = "OPENED")
    {
        if (ownId) {
            const QString station = Path("other.ini");
            CIniFile ini;
            QFile::remove(station);
            if (!QFile::copy(MachineSettingsFile(), station) || !ini.Load(station)
                || !ini.Write("Config", "Workstation ID", "0badcafe"))
                return false;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KESTRIN_MACHINE_SETTINGS", station);
            if (adjust)
                adjust(ini, env);
            if (!ini.Save(station))
                return false;
            m_other.setProcessEnvironment(env);
        }
        return StartWorker(m_other, run.isEmpty() ? QStringList{"--edit", "Test A"} : run, &m_out, marker);
    }
    QString Other(const QString& command) { return AskWorker(m_other, command, &m_out); }
    // The texts of the other workstation's error pane so far.
    QStringList OtherErrors()
    {
        const QString line = Other("errors");
        EXPECT_TRUE(line.startsWith("ERRORS")) << line.toStdString();
        return line.mid(7).split(" | ", Qt::SkipEmptyParts);
    }
    // The other workstation's text of a message as it is shown there (a line end as "/").
    static QString Shown(const QString& text) { return QString(text).replace('\n', '/'); }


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

    // The claims of workstation `station` go while its program runs on: on the server the
    // connection that holds them ends and no new connection is let in (the server's limit reached)
    // until LetConnectionsIn; on files the claims' file beside the jobs file is deleted.
    bool LoseClaimsOf(const QString& station)
    {
        if (!OnServer())
            return QFile::remove(Path("kestrin-claims"));
        return m_pg->Server().Psql("postgres", QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false; "
                                                              "SELECT pg_terminate_backend(pid, 20000) FROM pg_stat_activity "
                                                              "WHERE datname = '%1' AND application_name = 'Kestrin %2 claims'")
                                                   .arg(m_pg->Name(), station));
    }
    // The other workstation holds S1 (its row marked); its claims go and this window takes S1
    // over from it: writable, and told whose lock it was.
    void TakeS1OverFromOther(CChildFrame* f)
    {
        const QString a = Holder(kS1);
        ASSERT_TRUE(a.endsWith('+')) << a.toStdString();
        ASSERT_TRUE(LoseClaimsOf(a.chopped(1)));
        UI()->Reset();
        UI()->SetSilent(true);
        ClickTab(f, "S1");
        ASSERT_EQ(Sheet(f)->GetCurrentSheetID(), int(kS1));
        EXPECT_FALSE(Sheet(f)->IsReadOnly());
        EXPECT_EQ(Errors(), QStringList{FormatStr(61000, "S1", GetLoginName(), a.chopped(1))});
    }
    bool LetConnectionsIn()
    {
        return !OnServer()
               || m_pg->Server().Psql("postgres", QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_pg->Name()));
    }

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
    ASSERT_TRUE(OtherEnds(20000));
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
    ASSERT_TRUE(OtherEnds(20000));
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
// workstation, whose connections stay, finds X's claim free and takes X over (this program's main
// thread is busy meanwhile). Let in again, this program takes its claims again and is told at once
// who holds X now: the window is read-only from then on, and a row typed is not stored.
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

    ASSERT_TRUE(LoseClaimsOf(QString::number(GetWorkstationID(), 16)));
    EXPECT_EQ(Other("show X"), "SHOWN 0 0");
    const QString taker = Holder(kX);
    ASSERT_TRUE(taker.endsWith('+')) << taker.toStdString();
    ASSERT_TRUE(LetConnectionsIn());

    // Told at once, and read-only at once: no row typed here is stored any more.
    UI()->Reset();
    UI()->SetSilent(true);
    const QString lost = FormatStr(61001, "X", FormatStr(61042, GetLoginName(), taker.chopped(1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Errors().contains(lost); }, 10000));
    EXPECT_EQ(Errors(), QStringList{lost});
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(f->JobView()->StatusIcon(), 316);
    TypeDuct(f, "1000");
    EXPECT_EQ(s->GetLastRow(), -1);
    EXPECT_EQ(StoredRows(kX), 0);
    ClickTab(f, "S1");
    ClickTab(f, "X");
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(Holder(kX), taker);
    EXPECT_EQ(Other("close"), "CLOSED");
}


// Only the connection that holds the claims of workstation A ends (the server, or a proxy, ends
// it), and no new connection is let in (the server's limit reached); A's other connection stays.
// While A's program is busy with something else, B finds A's claim free, takes the sheet over and
// types into it; A's next row is refused, A hears that the sheet is B's (61001) and why its claims
// cannot be told (61002), and stores nothing of it. While A's program waits for input, it hears
// at once that its claims are gone: its row loses its mark (61002 once), so that B finds the sheet
// held, and A goes on storing its rows; let in again, A's row carries the mark again.
TEST_P(SheetWorkstations, WhenOnlyTheClaimsConnectionEndsOneWorkstationWritesTheSheet)
{
    if (!OnServer())
        GTEST_SKIP() << "files have no connection of their own for the claims";
    const QString stored = "SELECT count(*) FROM Sheet_Data WHERE SheetID = ?";

    {
        SCOPED_TRACE("A, the other program, busy: B (this window) takes the sheet over");
        ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
        ASSERT_EQ(Other("show S1"), "SHOWN 0 5");
        const QString a = Holder(kS1).chopped(1);
        CChildFrame* f = Show("Test A", "S2");
        ASSERT_NE(f, nullptr);
        CUGSheet* s = Sheet(f);
        ASSERT_TRUE(LoseClaimsOf(a));
        UI()->Reset();
        UI()->SetSilent(true);
        ClickTab(f, "S1");
        EXPECT_FALSE(s->IsReadOnly());
        EXPECT_EQ(Errors(), QStringList{FormatStr(61000, "S1", GetLoginName(), a)});
        TypeDuct(f, "1500");
        EXPECT_EQ(Value(stored, {int(kS1)}).toInt(), 6);

        EXPECT_EQ(Other("edit 2 0 9"), "EDITED");
        EXPECT_TRUE(Other("type 1 1777").startsWith("TYPED"));
        EXPECT_TRUE(Other("state").startsWith("STATE 1 "));
        const QStringList told = OtherErrors();
        EXPECT_EQ(told.filter(Shown(FormatStr(61001, "S1", FormatStr(61042, GetLoginName(), CLocksSet::WorkstationText())))).size(), 1)
            << told.join('\n').toStdString();
        EXPECT_EQ(told.filter(FormatStr(61002, QString()).section('(', 0, 0)).size(), 1) << told.join('\n').toStdString();
        EXPECT_EQ(Value("SELECT Amount FROM Sheet_Data WHERE RowID = ?", {int(kR1)}).toInt(), 1);
        EXPECT_EQ(Value(stored, {int(kS1)}).toInt(), 6);
        EXPECT_EQ(Holder(kS1), CLocksSet::WorkstationText() + "+");
        ASSERT_TRUE(LetConnectionsIn());
        EXPECT_EQ(Other("close"), "CLOSED");
        f->close();
        QApplication::processEvents();
        ExpectSheetTotalsAreItsRows(kS1);
    }
    {
        SCOPED_TRACE("A, this window, waiting for input: it keeps the sheet");
        ASSERT_TRUE(OtherEnds(20000));
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CUGSheet* s = Sheet(f);
        const QString a = CLocksSet::WorkstationText();
        ASSERT_EQ(Holder(kS1), a + "+");
        ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
        ASSERT_TRUE(Other("show S2").startsWith("SHOWN 0 "));
        UI()->Reset();
        UI()->SetSilent(true);
        ASSERT_TRUE(LoseClaimsOf(QString::number(GetWorkstationID(), 16)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Holder(kS1) == a; }, 10000));
        EXPECT_EQ(Other("show S1"), "SHOWN 1 6");
        TypeDuct(f, "1600");
        TypeDuct(f, "1700");
        EXPECT_FALSE(s->IsReadOnly());
        EXPECT_EQ(Value(stored, {int(kS1)}).toInt(), 8);
        EXPECT_EQ(Errors().filter(FormatStr(61002, QString()).section('(', 0, 0)).size(), 1) << Errors().join('\n').toStdString();
        EXPECT_TRUE(Errors().filter(FormatStr(61001, "S1", QString()).section(':', 0, 0)).isEmpty());
        ASSERT_TRUE(LetConnectionsIn());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Holder(kS1) == a + "+"; }, 10000));
        EXPECT_EQ(Other("close"), "CLOSED");
        f->close();
        QApplication::processEvents();
        ExpectSheetTotalsAreItsRows(kS1);
        EXPECT_EQ(Count("Locks", "SheetID = ?", {int(kS1)}), 0);
    }
}

// Each way the other workstation A writes a sheet meets the check, once A's claim went while A
// ran on (on files its claims' file deleted, on the server its claims' connection ended and no
// new one let in) and this window, B, took the sheet over: a row typed and left, a command over
// many rows (Set value; Paste, stored whole or not at all), a changed cell stored by the close.
// A stores nothing of S1 and, where it runs on, is read-only at once and told that B holds S1;
// S1 stays as B holds it, its totals those of its rows.
TEST_P(SheetWorkstations, EveryWriteOfASheetTakenOverFromARunningWorkstationStoresNothing)
{
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    const QString rows = QStringLiteral("SELECT count(*) FROM {}\"Sheet_Data\" WHERE \"SheetID\" = %1").arg(int(kS1));
    const QString amounts = QStringLiteral("SELECT sum(\"Amount\" * \"RowID\") FROM {}\"Sheet_Data\" WHERE \"SheetID\" = %1").arg(int(kS1));
    const double rowsBefore = Outside(rows), amountsBefore = Outside(amounts);
    const QString told = Shown(FormatStr(61001, "S1", FormatStr(61042, GetLoginName(), CLocksSet::WorkstationText())));
    const struct {
        const char* name;
        QStringList commands;   // A's, each answered with a line that begins with its answer
        QStringList answers;
    } writes[] = {
        {"a row typed and left", {"type 1 1777"}, {"TYPED"}},
        {"Set value", {"command setvalue"}, {"DONE"}},
        {"Paste", {"command paste"}, {"DONE"}},
        {"a changed cell, then the close", {"edit 2 0 9", "close"}, {"EDITED", "CLOSED"}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
        ASSERT_EQ(Other("show S1"), "SHOWN 0 5");
        ASSERT_NO_FATAL_FAILURE(TakeS1OverFromOther(f));

        for (int i = 0; i < w.commands.size(); ++i) {
            const QString answer = Other(w.commands[i]);
            EXPECT_TRUE(answer.startsWith(w.answers[i])) << answer.toStdString();
        }
        if (m_other.state() == QProcess::Running && w.commands.last() != "close") {
            EXPECT_TRUE(Other("state").startsWith("STATE 1 "));
            const QStringList heard = OtherErrors();
            EXPECT_EQ(heard.filter(told).size(), 1) << heard.join('\n').toStdString();
            EXPECT_EQ(Other("close"), "CLOSED");
        }
        EXPECT_TRUE(OtherEnds(20000));
        ASSERT_TRUE(LetConnectionsIn());

        EXPECT_EQ(Outside(rows), rowsBefore);
        EXPECT_EQ(Outside(amounts), amountsBefore);
        EXPECT_EQ(Holder(kS1), CLocksSet::WorkstationText() + "+");
        ExpectSheetTotalsAreItsRows(kS1);
        ClickTab(f, "S2");
        EXPECT_EQ(Count("Locks", "SheetID = ?", {int(kS1)}), 0);
    }
}

// The other workstation A runs the production of S1 and has just started it when its claim goes
// (as above) and this window, B, takes S1 over. A's run goes on and stores nothing of S1: no row's
// position, no order, no status or reference of the sheet; it ends as failed, with A told that B
// holds S1. The same run would have been stored had A kept S1 (the stock suffices).
TEST_P(SheetWorkstations, AProductionRunOfASheetTakenOverMeanwhileStoresNothingOfIt)
{
    {
        QFile shapes(Path("shapes.ini"));
        ASSERT_TRUE(shapes.open(QIODevice::WriteOnly));
        shapes.write(kShapes);
        CDbConnection prod;
        OpenProdDatabase(prod);
        prod.Execute("UPDATE Plates SET Amount = 100000");
    }
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    const QString sheet = QStringLiteral("SELECT %2 FROM {}\"Sheet_Data\" WHERE \"SheetID\" = %1").arg(int(kS1));
    const QString positions = sheet.arg("count(\"LfdPos\")");
    const QString status = QStringLiteral("SELECT COALESCE(\"Stat\", 0) FROM {}\"Sheets\" WHERE \"SheetID\" = %1").arg(int(kS1));
    const double before = Outside(positions), statusBefore = Outside(status);
    const QString ref = Value("SELECT COALESCE(Ref, '') FROM Sheets WHERE SheetID = ?", {int(kS1)}).toString();
    ASSERT_TRUE(StartOther(true, {}, {"Test A", "S1", "1", Path("shapes.ini"), "pause"}, "RUNNING ")) << m_out.toStdString();
    const int shop = m_out.mid(m_out.indexOf("RUNNING ") + 8).split(' ').first().trimmed().toInt();
    ASSERT_GT(shop, 0);
    ASSERT_NO_FATAL_FAILURE(TakeS1OverFromOther(f));

    m_other.write("go\n");
    ASSERT_TRUE(OtherEnds(120000));
    const QString out = QString::fromUtf8(m_out + m_other.readAllStandardOutput());
    EXPECT_TRUE(out.contains("FAILED")) << out.toStdString();
    EXPECT_TRUE(out.contains(FormatStr(61001, "S1", FormatStr(61042, GetLoginName(), CLocksSet::WorkstationText()))))
        << out.toStdString();
    ASSERT_TRUE(LetConnectionsIn());

    EXPECT_EQ(Outside(positions), before);
    EXPECT_EQ(Outside(QStringLiteral("SELECT count(*) FROM {}\"Orders\" WHERE \"OrderNumber\" = %1").arg(shop)), 0);
    EXPECT_EQ(Outside(status), statusBefore);
    EXPECT_EQ(Value("SELECT COALESCE(Ref, '') FROM Sheets WHERE SheetID = ?", {int(kS1)}).toString(), ref);
    EXPECT_EQ(Holder(kS1), CLocksSet::WorkstationText() + "+");
    ExpectSheetTotalsAreItsRows(kS1);
}

// This window holds S1 when its claim goes while it runs (on files its claims' file is deleted,
// on the server its claims' connection ends and no new one is let in) and the other workstation
// takes S1 over. The user types a row with the keys (through the X server, xdotool): S1 turns
// read-only at once with the lock shown, the user hears who holds it and which rows were not
// stored, and from then on the grid takes no key: nothing of it reaches the sheet B holds.
TEST_P(SheetWorkstations, ATakenOverSheetTurnsReadOnlyAtOnceAndTakesNoKeysUnderXvfb)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    CChildFrame* f = ShowForKeys("S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    CGridCtrl* g = Grid(f);
    const QString a = CLocksSet::WorkstationText();
    ASSERT_EQ(Holder(kS1), a + "+");
    ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
    ASSERT_TRUE(Other("show S2").startsWith("SHOWN 0 "));

    // The claim goes; the other workstation finds it free and takes S1 over.
    ASSERT_TRUE(LoseClaimsOf(QString::number(GetWorkstationID(), 16)));
    ASSERT_EQ(Other("show S1"), "SHOWN 0 5");
    const QString taker = Holder(kS1);
    ASSERT_NE(taker, a + "+");

    // A duct typed with the keys into the empty row.
    UI()->Reset();
    UI()->SetSilent(true);
    TypeDuctByKeys(f, "1999");
    ASSERT_TRUE(CXInput::WaitFor([&] { return s->IsReadOnly(); }));
    EXPECT_EQ(f->JobView()->StatusIcon(), 316);
    EXPECT_TRUE(Errors().contains(FormatStr(61001, "S1", FormatStr(61042, GetLoginName(), taker.chopped(1)))))
        << Errors().join('\n').toStdString();
    // On files the row left told the program; on the server it heard of it before the first key.
    if (!OnServer()) {
        EXPECT_FALSE(Errors().filter(SheetText(61040, "S1", QString()).section(':', 0, 0)).isEmpty()) << Errors().join('\n').toStdString();
    }

    // The grid takes no key: a click and a digit into P009's amount open no edit and change nothing.
    CXInput::ClickCell(g, SC_AMOUNT, RowOf(s, kR1));
    ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == RowOf(s, kR1); }));
    CXInput::Type("5");
    CXInput::Keys({"Return"});
    QTest::qWait(300);
    EXPECT_FALSE(s->IsEditing());
    EXPECT_EQ(s->GetCellText(SC_AMOUNT, RowOf(s, kR1)), "1");
    EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE SheetID = ?", {int(kS1)}).toInt(), 5);
    EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE M3 = '1999'").toInt(), 0);
    EXPECT_EQ(Value("SELECT Amount FROM Sheet_Data WHERE RowID = ?", {int(kR1)}).toInt(), 1);
    EXPECT_EQ(Holder(kS1), taker);
    ASSERT_TRUE(LetConnectionsIn());
    EXPECT_EQ(Other("close"), "CLOSED");
}

// This window's claim on S1 goes (its claims' file deleted) and the other workstation takes S1 over;
// the user types a row and leaves it, then clicks another row. The row is not stored and stays as
// typed; the error pane keeps the rows named by the takeover (61040) beside the refusal of the keys
// typed after it, and nothing promises that the row is written again: not the pane when a row is left, not the row's tip, which says it is not
// written from here any more.
TEST_P(SheetWorkstations, RowsATakeoverLeftUnsavedAreNotPromisedAnotherWrite)
{
    if (OnServer())
        GTEST_SKIP() << "on the server the program hears of the takeover before a row is typed";
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
    ASSERT_TRUE(Other("show S2").startsWith("SHOWN 0 "));
    ASSERT_TRUE(LoseClaimsOf(QString::number(GetWorkstationID(), 16)));
    ASSERT_EQ(Other("show S1"), "SHOWN 0 5");

    UI()->Reset();
    UI()->SetSilent(true);
    const long row = s->GetLastRow() + 1;
    TypeDuct(f, "1999");
    ASSERT_TRUE(s->IsReadOnly());
    const QString named = SheetText(61040, "S1", QString()).section(':', 0, 0);
    const QString promised = SheetText(60791, "1", "@").section('@', 0, 0);
    // The keys typed after the takeover came to light are refused by name (61262); the rows'
    // entry stays in the pane beside that.
    const QString refused = SheetText(61262, "S1", QString());
    const auto expectNoPromise = [&] {
        for (const QString& e : Errors())
            EXPECT_FALSE(e.startsWith(promised)) << e.toStdString();
        EXPECT_FALSE(Errors().filter(named).isEmpty()) << Errors().join('\n').toStdString();
        EXPECT_TRUE(UI()->ErrorText().startsWith(named) || UI()->ErrorText().startsWith(refused))
            << UI()->ErrorText().toStdString();
    };
    expectNoPromise();
    ASSERT_GE(s->GetLastRow(), row);
    EXPECT_EQ(s->UnsavedRows().size(), 1) << s->UnsavedRows().join('|').toStdString();

    // Another row clicked: the row typed is left again.
    CGridCtrl* g = Grid(f);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(SC_AMOUNT, RowOf(s, kR1)).center());
    ASSERT_EQ(s->GetCurrentRow(), RowOf(s, kR1));
    expectNoPromise();
    QString tip;
    s->OnHint(SC_STATUS, row, 0, &tip);
    EXPECT_TRUE(tip.startsWith(_str(61224))) << tip.toStdString();
    EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE SheetID = ?", {int(kS1)}).toInt(), 5);
    EXPECT_EQ(Other("close"), "CLOSED");
}

// Two workstations where the other one, A, loses its claim on its sheet while it runs on: on the
// server all of its connections go through a relay that the network cut ends; on files its
// claims' file beside the jobs file is deleted (a cleaner, a user), so that the next program makes
// a new one where A holds nothing. This window is B. The test's own looks go to the server
// directly, and to the file with the sqlite3 program.
class SheetWorkstationCut : public SheetWorkstations {
protected:
    void SetUp() override
    {
        if (GetParam() == EDbEngine::Server) {
            ASSERT_TRUE(m_server.StartInTemporaryFolder()) << m_server.Error().toStdString();
            m_relay = std::make_unique<CPgRelay>(m_server.Port());
            ASSERT_TRUE(m_relay->Describe(m_server, m_server.StateFolder(), m_through)) << m_through.Error().toStdString();
            m_pOwnServer = &m_server;
        }
        SheetWorkstations::SetUp();
    }
    void TearDown() override
    {
        if (m_relay)
            m_relay->Mend();
        SheetWorkstations::TearDown();
        m_relay.reset();
        m_server.Stop();
    }

    // A, a workstation of its own, its server connections through the relay.
    bool StartA()
    {
        return StartOther(true, [this](CIniFile& ini, QProcessEnvironment& env) {
            if (!OnServer())
                return;
            ini.Write(QLatin1String(kDbServerSection), "Host", "127.0.0.1");
            ini.Write(QLatin1String(kDbServerSection), "Port", QString::number(m_relay->Port()));
            env.insert("PGPASSFILE", m_through.PassFile());
        });
    }
    // A's claims are gone while A runs on: the network cut (mended by Mend), once the server has
    // found A's connections gone, or its file deleted.
    void CutA(const QString& holder)
    {
        if (OnServer()) {
            m_relay->Cut();
            ASSERT_TRUE(ClaimsConnectionGone(holder.chopped(1)));
        } else {
            ASSERT_TRUE(QFile::remove(Path("kestrin-claims")));
        }
    }
    void MendA()
    {
        if (OnServer())
            m_relay->Mend();
    }
    // What B is told of a lock taken over from A's workstation.
    QString TakenOverFromA(const QString& holder, const QString& sheet)
    {
        return FormatStr(61000, sheet, GetLoginName(), QString(holder).remove('+'));
    }
    // A typed cell as a user types it: a click on it, the text, and Down, which leaves the row.
    static void TypeCell(CChildFrame* f, int col, long row, const QString& text)
    {
        CGridCtrl* g = Grid(f);
        g->EnsureVisible(col, row);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(col, row).center());
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    double StoredAmount(int rowId)
    {
        return Outside(QStringLiteral("SELECT \"Amount\" FROM {}\"Sheet_Data\" WHERE \"RowID\" = %1").arg(rowId));
    }
    double StoredLength(const QString& length, int sheetId)
    {
        return Outside(QStringLiteral("SELECT count(*) FROM {}\"Sheet_Data\" WHERE \"SheetID\" = %1 AND \"M3\" = '%2'")
                           .arg(sheetId)
                           .arg(length));
    }

    CPgServer m_server;
    CPgServer m_through;   // the relay as A sees the server
    std::unique_ptr<CPgRelay> m_relay;
};

// A holds S1; its claim goes while it runs (on the server all its connections are cut for 15
// seconds). B takes S1 over, is told whose it was, sets row P009's amount to 7 and types two rows.
// A, which typed 9 into P009 and a row of its own meanwhile, is told that S1 is no longer its own
// as soon as its claims stand again, and from then on stores nothing of S1: every row B stored is
// as B stored it, none of A's rows reached S1, and the totals are those of the rows as an outside
// reader sums them, also after both have closed the job (A last, when S1 is free again).
TEST_P(SheetWorkstationCut, ASheetTakenOverFromARunningWorkstationIsWrittenByOneOnly)
{
    ASSERT_TRUE(StartA()) << m_out.toStdString();
    ASSERT_TRUE(Other("show S1").startsWith("SHOWN 0 5")) << m_out.toStdString();
    const QString holder = Holder(kS1);
    ASSERT_TRUE(holder.endsWith('+')) << holder.toStdString();
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);

    QElapsedTimer cut;
    cut.start();
    CutA(holder);
    UI()->Reset();
    UI()->SetSilent(true);
    ClickTab(f, "S1");
    ASSERT_EQ(s->GetCurrentSheetID(), int(kS1));
    ASSERT_FALSE(s->IsReadOnly());
    EXPECT_EQ(Errors(), QStringList{TakenOverFromA(holder, "S1")});
    const QString mine = Holder(kS1);
    EXPECT_EQ(mine, CLocksSet::WorkstationText() + "+");
    TypeCell(f, SC_AMOUNT, RowOf(s, kR1), "7");
    TypeDuct(f, "1500");
    TypeDuct(f, "1600");
    ASSERT_EQ(StoredAmount(kR1), 7);
    ASSERT_EQ(StoredRows(kS1), 7);

    // A types into the same row and adds a row (on the server while it cannot reach it).
    EXPECT_EQ(Other("edit 2 0 9"), "EDITED");
    EXPECT_TRUE(Other("type 1 1777").startsWith("TYPED"));
    if (OnServer()) {
        QTest::qWait(int(std::max<qint64>(0, 15000 - cut.elapsed())));
        MendA();
        EXPECT_TRUE(Other("type 1 1888").startsWith("TYPED"));
    }
    const QString state = Other("state");
    EXPECT_TRUE(state.startsWith("STATE 1 ")) << state.toStdString();   // read-only at once
    const QStringList told = OtherErrors();
    EXPECT_TRUE(told.contains(Shown(FormatStr(61001, "S1", FormatStr(61042, GetLoginName(), CLocksSet::WorkstationText())))))
        << told.join('\n').toStdString();
    // The rows not stored are named, P009 (its first row) among them.
    const QStringList named = told.filter(Shown(SheetText(61040, "S1", QString())).section(':', 0, 0));
    EXPECT_EQ(named.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(!named.isEmpty() && named[0].contains("/1 P009")) << named.join('\n').toStdString();
    // From the takeover on, nothing promises that A's rows are written again.
    const QString promised = SheetText(60791, "1", "@").section('@', 0, 0).section(' ', 3);   // "not saved yet ("
    for (qsizetype i = told.indexOf(named.value(0)) + 1; i > 0 && i < told.size(); ++i)
        EXPECT_FALSE(told[i].contains(promised)) << told[i].toStdString();

    // Stored: B's rows as B stored them, none of A's, totals as the rows give them.
    EXPECT_EQ(StoredAmount(kR1), 7);
    EXPECT_EQ(StoredRows(kS1), 7);
    EXPECT_EQ(StoredLength("1777", kS1), 0);
    EXPECT_EQ(StoredLength("1888", kS1), 0);
    EXPECT_EQ(Holder(kS1), mine);
    ExpectSheetTotalsAreItsRows(kS1);

    // B closes the job; A shows S1 again: it is A's again, as stored, and A's old changes are gone.
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(Other("show S2"), "SHOWN 0 2");
    EXPECT_EQ(Other("show S1"), "SHOWN 0 7");
    EXPECT_EQ(Other("state"), "STATE 0 7 0");
    EXPECT_EQ(Other("close"), "CLOSED");
    EXPECT_EQ(StoredAmount(kR1), 7);
    EXPECT_EQ(StoredRows(kS1), 7);
    EXPECT_EQ(StoredLength("1777", kS1) + StoredLength("1888", kS1), 0);
    ExpectSheetTotalsAreItsRows(kS1);
    ExpectJobTotalsAreItsRows();
    EXPECT_EQ(Count("Locks"), 0);
}

KESTRIN_DB_ENGINES(SheetWorkstationCut);

// A database server of the test's own that lets in eight connections at most, all of them taken by
// idle sessions (psql waiting for its input) whenever the test says so.
class SheetWorkstationLimit : public SheetWorkstations {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.StartInTemporaryFolder(false, {"max_connections=8", "superuser_reserved_connections=0"}))
            << m_server.Error().toStdString();
        m_pOwnServer = &m_server;
        SheetWorkstations::SetUp();
    }
    void TearDown() override
    {
        LetIn();
        SheetWorkstations::TearDown();
        m_server.Stop();
    }
    // The client connections on the server now, as this program's own connection sees them.
    int Clients()
    {
        return Value("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE backend_type = 'client backend'").toInt();
    }
    // Every free connection taken by an idle session; `spare` of them given back again.
    void Fill(int spare)
    {
        const QString psql = QDir(m_server.BinDir()).filePath("psql");
        for (int i = 0; i < 16; ++i) {
            auto session = std::make_unique<QProcess>();
            const int before = Clients();
            session->start(psql, {"-X", "-q", "-h", m_server.Host(), "-p", QString::number(m_server.Port()), "-U",
                                  m_server.User(), "-d", m_pg->Name()});
            ASSERT_TRUE(session->waitForStarted(10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return Clients() > before || session->state() == QProcess::NotRunning; }, 20000));
            if (session->state() == QProcess::NotRunning)
                break;   // the server's limit
            m_sessions.push_back(std::move(session));
        }
        ASSERT_GE(int(m_sessions.size()), spare);
        for (int i = 0; i < spare; ++i)
            End(m_sessions.back()), m_sessions.pop_back();
    }
    void LetIn()
    {
        for (auto& session : m_sessions)
            End(session);
        m_sessions.clear();
    }
    void End(const std::unique_ptr<QProcess>& session)
    {
        const int before = Clients();
        session->kill();
        session->waitForFinished(10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Clients() < before; }, 20000));
    }

    CPgServer m_server;
    std::vector<std::unique_ptr<QProcess>> m_sessions;
};

// A starts when the server lets in one more connection, but not the one for its claims: it says so
// once however many rows it stores (61002), and its rows carry no mark, so that B never takes a
// sheet of a program that runs. Once the server lets it in, A's claims are taken and its rows
// marked: killed then, A leaves no sheet locked for ever, B takes it over.
TEST_P(SheetWorkstationLimit, AClaimsConnectionRefusedAtTheLimitIsSaidOnceAndLocksNothingForEver)
{
    CChildFrame* f = Show("Test A", "S2");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    Fill(1);
    ASSERT_TRUE(StartOther(true)) << m_out.toStdString();
    ASSERT_EQ(Other("show S1"), "SHOWN 0 5");
    const QString a = Holder(kS1);
    ASSERT_FALSE(a.endsWith('+')) << a.toStdString();
    ASSERT_TRUE(Other("type 3 1500").startsWith("TYPED 8"));
    const QStringList told = OtherErrors();
    EXPECT_EQ(told.filter(FormatStr(61002, QString()).section('(', 0, 0)).size(), 1) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter("too many clients").size(), 1) << told.join('\n').toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kS1)}), 8);

    ClickTab(f, "S1");
    EXPECT_TRUE(s->IsReadOnly());
    EXPECT_EQ(Holder(kS1), a);

    LetIn();
    ASSERT_TRUE(Other("type 1 1600").startsWith("TYPED 9"));
    EXPECT_EQ(Holder(kS1), a + "+");
    m_other.kill();
    ASSERT_TRUE(OtherEnds(20000));
    ASSERT_TRUE(ClaimsConnectionGone(a));
    UI()->Reset();
    UI()->SetSilent(true);
    ClickTab(f, "S2");
    ClickTab(f, "S1");
    EXPECT_FALSE(s->IsReadOnly());
    EXPECT_EQ(Errors(), QStringList{FormatStr(61000, "S1", GetLoginName(), a)});
    EXPECT_EQ(s->GetLastRow() + 1, 9);
    TypeDuct(f, "1700");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kS1)}), 10);
    f->close();
    QApplication::processEvents();
    ExpectSheetTotalsAreItsRows(kS1);
}

// This window's program is the one whose claims' connection the server refuses: its own connection
// stands, then every free one is taken. The user opens S1 and types two rows with the keys
// (through the X server, xdotool): the error pane says why the claims cannot be told (61002) when
// the sheet shows, and still after each row is left, however the sheet's progress and the rows left
// clear the pane; it was said once. Once the server lets the claims in, the next row marks the lock
// and the pane's 61002 is taken back.
TEST_P(SheetWorkstationLimit, TheRefusedClaimsStayInTheErrorPaneWhileRowsAreTypedUnderXvfb)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    {
        // The program's own connection, kept for its next session.
        CDbConnection db;
        db.Open(JobsPath());
        ASSERT_EQ(db.SelectValue("SELECT count(*) FROM Sheets").toInt(), 6);
    }
    Fill(0);
    UI()->Reset();
    UI()->SetSilent(true);
    CChildFrame* f = ShowForKeys("S1");
    ASSERT_NE(f, nullptr);
    CUGSheet* s = Sheet(f);
    CGridCtrl* g = Grid(f);
    const QString mine = CLocksSet::WorkstationText();
    ASSERT_EQ(Holder(kS1), mine) << "the claims' connection was not refused";
    const QString notice = FormatStr(61002, QString()).section('(', 0, 0);
    const auto said = [&] { return Errors().filter(notice).size(); };
    EXPECT_TRUE(UI()->ErrorText().startsWith(notice)) << UI()->ErrorText().toStdString();
    EXPECT_TRUE(UI()->ErrorText().contains("too many clients")) << UI()->ErrorText().toStdString();

    for (const char* length : {"1500", "1600"}) {
        SCOPED_TRACE(length);
        const long row = s->GetLastRow() + 1;
        TypeDuctByKeys(f, length);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == row + 1 && !s->IsEditing(); }));
        EXPECT_TRUE(UI()->ErrorText().startsWith(notice)) << UI()->ErrorText().toStdString();
    }
    EXPECT_EQ(said(), 1) << Errors().join('\n').toStdString();
    EXPECT_EQ(Value("SELECT count(*) FROM Sheet_Data WHERE SheetID = ?", {int(kS1)}).toInt(), 7);

    // The server lets the claims in: the next row left marks the lock, and 61002 holds no longer.
    LetIn();
    const long row = RowOf(s, kR1);
    CXInput::ClickCell(g, SC_AMOUNT, row);
    CXInput::Type("3");
    CXInput::Keys({"Down"});
    ASSERT_TRUE(CXInput::WaitFor([&] { return Holder(kS1) == mine + "+"; }, 20000)) << Holder(kS1).toStdString();
    EXPECT_FALSE(UI()->ErrorText().startsWith(notice)) << UI()->ErrorText().toStdString();
    EXPECT_EQ(said(), 1);
    f->close();
    QApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Engines, SheetWorkstationLimit, ::testing::Values(EDbEngine::Server), DbEngineName);
} // namespace

KESTRIN_DB_ENGINES(SheetWorkstations);
