// Another program holds the jobs database locked while rows are typed into the job window: the
// sqlite3 shell in BEGIN EXCLUSIVE on the jobs file, or psql holding the shop's write lock on the
// database server. The window is kept at most one wait of 5 seconds in all, however many cells and
// keys would write meanwhile; the error pane then says in the interface language, in the
// program's own words, that the rows are not saved and why; the rows stay unsaved and are stored
// by the first write after the other program let go. Real keys and clicks through the X server
// (xdotool) into the job window on the xcb platform under Xvfb with a window manager; ctest runs
// it as jobs.ForeignLockUnderXvfb, the offscreen runs skip it. Five programs typing at once meet
// the lock as one program does.
#include "ForeignHold.h"
#include "SheetTestEnv.h"
#include "SheetWindows.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbLockWait.h"
#include "platform/db/DbServer.h"
#include "support/PgServer.h"
#include "support/XInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <memory>
#include <vector>

namespace {

// Time the window may be kept beyond the one wait: three seconds, more on a loaded machine, but
// always less than a second wait. Two waits (the fault seen before: one per key, and on the server
// several in one key) take 10 seconds and more.
qint64 MarginMs()
{
    return std::min<qint64>(TestTimeLimit(3000), kDbLockWaitMs - 500);
}

// How long the window's thread was kept from its events while the meter lives: each stretch of
// more than 300 ms between the ticks of a 10-ms timer (the keys sent by xdotool take less).
class CFreezeMeter {
public:
    CFreezeMeter()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_clock.restart();
            if (gap > 300) {
                m_total += gap;
                m_gaps << QString::number(gap);
            }
        });
        m_timer.start();
    }
    qint64 Total() const { return m_total; }
    QString Gaps() const { return QStringLiteral("frozen (ms): ") + m_gaps.join(QLatin1Char(' ')); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    QStringList m_gaps;
};

class SheetForeignLock : public CSheetWindowTest<CSheetEngineTest> {
protected:
    void SetUp() override
    {
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        CSheetWindowTest::SetUp();
    }
    // The error pane's entries as they stand (an entry said again keeps its place and counts).
    static QString Pane()
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
            texts << QStringLiteral("%1 (%2)").arg(c.text).arg(c.pos);
        return texts.join(QLatin1Char('\n'));
    }
    int StoredRows() { return Value("SELECT count(*) FROM Sheet_Data WHERE SheetID = ?", {int(kS1)}).toInt(); }
};

// Two straight ducts typed into the empty rows of sheet S1 while the other program holds the
// database, in English and in German: for each the part code and Tab (the row wants its RowID),
// then the length and Down (the row left, so written). The window is kept once, for one wait,
// however many of these keys would write: the later writes give up at once. The error pane names
// the rows not saved and the lock in the program's words. Once the other program has ended, the
// next key stores both rows; the lock found free, the next lock is waited for again (the second
// language).
TEST_P(SheetForeignLock, ARowTypedDuringTheLockKeepsTheWindowOneWaitAndIsStoredOnceTheLockIsGone)
{
    for (const char* language : {"ENU", "DEU"}) {
        SCOPED_TRACE(language);
        g_sLang = QString::fromLatin1(language);
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(g_sLang))));
        CChildFrame* f = windows->Show(Open("Test A", "S1"));
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        const int before = StoredRows();
        m_dbReset();   // the test's own reader lets go of the file, as a user's window has none
        const long first = s->GetLastRow() + 1;
        const auto at = [&](int col, long row) {
            CXInput::ClickCell(g, col, row);
            return CXInput::WaitFor([&] { return s->GetCurrentCol() == col && s->GetCurrentRow() == row; }, 30000);
        };
        ASSERT_TRUE(at(SC_TEILEID, first));

        CForeignHold other;
        ASSERT_TRUE(OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath()))
            << other.Said().toStdString();
        UI()->Reset();
        const QString reason = OnServer() ? _str(61054)
                                          : FormatStr(61053, QDir::toNativeSeparators(QFileInfo(JobsPath()).canonicalFilePath()));

        const auto typed = [&](const QString& text) {
            CXInput::Type(text);
            return CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text().endsWith(text); });
        };
        CFreezeMeter frozen;
        for (long row = first; row < first + 2; ++row) {
            SCOPED_TRACE(row - first + 1);
            if (row != first)
                ASSERT_TRUE(at(SC_TEILEID, row));
            // The part code (its first key opens the editor), then Tab: the row takes a part and
            // wants its RowID.
            ASSERT_TRUE(typed(QStringLiteral("1")));
            ASSERT_TRUE(typed(QStringLiteral("00")));
            CXInput::Keys({QStringLiteral("Tab")});
            ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing() && !s->QuickGetText(SC_TEILEID, row).isEmpty(); }, 30000))
                << Pane().toStdString();
            // The length, and Down: the row is left and written.
            ASSERT_TRUE(at(SC_M1 + 2, row));
            const QString length = QString::number(1500 + 500 * (row - first));
            ASSERT_TRUE(typed(length.left(1)));
            ASSERT_TRUE(typed(length.mid(1)));
            CXInput::Keys({QStringLiteral("Down")});
            ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == row + 1 && Pane().contains(reason); }, 30000))
                << Pane().toStdString() << "\nwanted: " << reason.toStdString();
        }
        const qint64 waited = frozen.Total();
        EXPECT_GE(waited, kDbLockWaitMs - 500) << "the other program's lock was not met";
        EXPECT_LE(waited, kDbLockWaitMs + MarginMs()) << frozen.Gaps().toStdString() << "\n" << Pane().toStdString();
        EXPECT_TRUE(Pane().contains(SheetText(60791, QStringLiteral("2"), reason))) << Pane().toStdString();
        EXPECT_FALSE(Pane().contains(QLatin1String("database is locked"))) << Pane().toStdString();
        EXPECT_FALSE(Pane().contains(QLatin1String("lock timeout"))) << Pane().toStdString();
        EXPECT_EQ(s->UnsavedRows().size(), 2) << s->UnsavedRows().join('|').toStdString();

        // The other program is done: the next key that leaves a row stores the rows waiting.
        other.End();
        EXPECT_EQ(StoredRows(), before);
        m_dbReset();
        CXInput::Keys({QStringLiteral("Up")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == first + 1 && s->UnsavedRows().isEmpty(); }, 30000))
            << Pane().toStdString();
        EXPECT_EQ(StoredRows(), before + 2);
        for (long row = first; row < first + 2; ++row) {
            EXPECT_EQ(RowField(int(s->GetRowID(row)), "TeileID").toInt(), GetCatalog().GetTeileID("100"));
            EXPECT_EQ(RowField(int(s->GetRowID(row)), "M3").toString(), QString::number(1500 + 500 * (row - first)));
        }

        f->close();
        QApplication::processEvents();
        docs.clear();
        m_dbReset();
        MakeJobs();
    }
}

KESTRIN_DB_ENGINES(SheetForeignLock);

// Five programs type at once while another program holds the database: each program (a worker
// that runs no event loop) is kept one wait, not one for each row, however many of them meet the
// lock together; once the lock is gone each stores every row it typed.
class ForeignLockPrograms : public CSheetEngineTest {};

TEST_P(ForeignLockPrograms, FiveProgramsTypingAtOnceAreEachKeptOneWait)
{
    constexpr int kPrograms = 5, kRows = 3;
    for (int n = 0; n < kPrograms; ++n)
        AddCopiedSheet(3000800 + n, QStringLiteral("W%1").arg(n), {kR1}, 1, 3300000 + 100 * n);
    m_dbReset();
    std::vector<std::unique_ptr<QProcess>> workers;
    QByteArray out;
    for (int n = 0; n < kPrograms; ++n) {
        workers.push_back(std::make_unique<QProcess>());
        ASSERT_TRUE(StartWorker(*workers.back(), {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
        ASSERT_EQ(AskWorker(*workers.back(), QStringLiteral("show W%1").arg(n), &out), QString("SHOWN 0 1"));
    }
    CForeignHold other;
    ASSERT_TRUE(OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath()))
        << other.Said().toStdString();
    // All at once: each answer timed from the moment the command went out.
    QElapsedTimer clock;
    clock.start();
    for (auto& w : workers)
        w->write(QStringLiteral("type %1 1500\n").arg(kRows).toUtf8());
    std::vector<QByteArray> answers(kPrograms);
    std::vector<qint64> took(kPrograms, -1);
    while (clock.elapsed() < 60000) {
        bool all = true;
        for (int n = 0; n < kPrograms; ++n) {
            if (took[size_t(n)] >= 0)
                continue;
            workers[size_t(n)]->waitForReadyRead(20);
            answers[size_t(n)] += workers[size_t(n)]->readAllStandardOutput();
            if (answers[size_t(n)].contains('\n'))
                took[size_t(n)] = clock.elapsed();
            else
                all = false;
        }
        if (all)
            break;
    }
    for (int n = 0; n < kPrograms; ++n) {
        SCOPED_TRACE(n);
        SCOPED_TRACE(AskWorker(*workers[size_t(n)], "errors", &out).toStdString());
        EXPECT_EQ(answers[size_t(n)].trimmed(), QByteArray("TYPED ") + QByteArray::number(1 + kRows));
        EXPECT_GE(took[size_t(n)], kDbLockWaitMs - 500) << "the other program's lock was not met";
        EXPECT_LE(took[size_t(n)], kDbLockWaitMs + MarginMs());
        EXPECT_EQ(AskWorker(*workers[size_t(n)], "state", &out), QStringLiteral("STATE 0 %1 %2").arg(1 + kRows).arg(kRows));
    }
    other.End();
    for (int n = 0; n < kPrograms; ++n) {
        SCOPED_TRACE(n);
        QProcess& w = *workers[size_t(n)];
        EXPECT_EQ(AskWorker(w, "type 1 2000", &out), QStringLiteral("TYPED %1").arg(2 + kRows));
        EXPECT_EQ(AskWorker(w, "state", &out), QStringLiteral("STATE 0 %1 0").arg(2 + kRows));
        EXPECT_EQ(AskWorker(w, "close", &out), QString("CLOSED"));
        EXPECT_TRUE(w.waitForFinished(20000));
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {3000800 + n}), 2 + kRows);
    }
}

// Once a wait of a program ran out (another program held the database longer), the program
// still waits for other programs' short writes: rows typed a moment later, each while another
// program writes for 100 ms, are stored, not left unsaved because a wait ran out before. And
// once a wait ran out again, the close waits its full time: the rows are stored and the sheet's
// lock let go while another program writes for a second; nothing is listed as not saved.
TEST_P(ForeignLockPrograms, AfterAWaitRanOutAnotherProgramsShortWritesAreWaitedFor)
{
    constexpr int kSheet = 3000900, kRows = 4;
    AddCopiedSheet(kSheet, QStringLiteral("W"), {kR1}, 1, 3300900);
    m_dbReset();
    QProcess w;
    QByteArray out;
    ASSERT_TRUE(StartWorker(w, {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
    ASSERT_EQ(AskWorker(w, "show W", &out), QString("SHOWN 0 1"));
    const auto hold = [&](CForeignHold& other) {
        return OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath());
    };
    // A row typed while the other program holds the database for longer than the wait.
    const auto ranOut = [&](int rows) {
        CForeignHold other;
        ASSERT_TRUE(hold(other)) << other.Said().toStdString();
        EXPECT_EQ(AskWorker(w, "type 1 1500", &out), QStringLiteral("TYPED %1").arg(rows));
        EXPECT_EQ(AskWorker(w, "state", &out), QStringLiteral("STATE 0 %1 1").arg(rows)) << "the other program's lock was not met";
    };
    ranOut(2);
    QThread::msleep(kDbLockWaitShortWholeMs + 500);   // the user types on a moment later
    for (int n = 0; n < kRows; ++n) {
        SCOPED_TRACE(n);
        CForeignHold other;
        ASSERT_TRUE(hold(other)) << other.Said().toStdString();
        EXPECT_EQ(other.AnswerWhileHeld(w, "type 1 2000", 100, &out), QStringLiteral("TYPED %1").arg(3 + n));
        EXPECT_EQ(AskWorker(w, "state", &out), QStringLiteral("STATE 0 %1 0").arg(3 + n)) << AskWorker(w, "errors", &out).toStdString();
    }
    ranOut(3 + kRows);
    {
        CForeignHold other;
        ASSERT_TRUE(hold(other)) << other.Said().toStdString();
        EXPECT_EQ(other.AnswerWhileHeld(w, "close", 1000, &out), QString("CLOSED"));
    }
    ASSERT_TRUE(w.waitForFinished(60000));
    const QString all = QString::fromLocal8Bit(out + w.readAllStandardOutput());
    const QString told = all.mid(all.indexOf(QLatin1String("TOLD "))).section('\n', 0, 0);
    ASSERT_FALSE(told.isEmpty()) << all.toStdString();
    EXPECT_FALSE(told.contains(_str(60134).section(QLatin1String("%1"), 0, 0))) << told.toStdString();
    const QString reason = OnServer() ? _str(61054) : FormatStr(61053, QDir::toNativeSeparators(QFileInfo(JobsPath()).canonicalFilePath()));
    EXPECT_FALSE(told.mid(5).split('|').contains(reason)) << "the sheet's lock was not let go: " << told.toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kSheet}), 3 + kRows);
    EXPECT_EQ(Count("Locks", "SheetID = ?", {kSheet}), 0);
}

KESTRIN_DB_ENGINES(ForeignLockPrograms);

// On the server another program may hold a table or a row of the jobs schema locked without the
// shop's write lock (a program of the shop's own: LOCK TABLE, SELECT … FOR UPDATE). Rows typed
// meanwhile cost the program one wait, as under the write lock, not one (or two) per row: the
// commits of the writes the lock is not in the way of (a RowID drawn, the row's write whose
// statement it refused) do not make the waits whole again. Once the other program has ended, the
// next row stores every row typed, and the lock found free, the next lock is waited for again.
class ForeignTableLock : public CSheetEngineTest {};

TEST_P(ForeignTableLock, ATableOrRowLockCostsOneWaitNotOnePerRow)
{
    constexpr int kSheet = 3001000, kRows = 4;
    const struct {
        const char* what;
        QString lock;
    } cases[] = {
        {"the table of the sheets' rows", QStringLiteral("LOCK TABLE jobs.\"Sheet_Data\" IN EXCLUSIVE MODE")},
        {"the sheet's own row", QStringLiteral("SELECT 1 FROM jobs.\"Sheets\" WHERE \"SheetID\" = %1 FOR UPDATE").arg(kSheet + 1)},
    };
    for (int n = 0; n < 2; ++n)
        AddCopiedSheet(kSheet + n, QStringLiteral("W%1").arg(n), {kR1}, 1, 3301000 + 100 * n);
    m_dbReset();
    QProcess w;
    QByteArray out;
    ASSERT_TRUE(StartWorker(w, {"--edit", "Test A"}, &out, "OPENED")) << out.toStdString();
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(cases[n].what);
        ASSERT_EQ(AskWorker(w, QStringLiteral("show W%1").arg(n), &out), QString("SHOWN 0 1"));
        CForeignHold other;
        ASSERT_TRUE(other.HoldServerWith(m_pg->Server(), m_pg->Name(), cases[n].lock)) << other.Said().toStdString();
        // A row typed and left at a time; the first meets the lock and waits for it.
        qint64 first = 0, later = 0;
        for (int row = 0; row < kRows; ++row) {
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(AskWorker(w, "type 1 1500", &out), QStringLiteral("TYPED %1").arg(2 + row));
            (row == 0 ? first : later) += clock.elapsed();
        }
        EXPECT_GE(first, kDbLockWaitMs - 500) << "the other program's lock was not met";
        EXPECT_LT(later, first) << "rows 2 to " << kRows << " took " << later << " ms, the first " << first << " ms";
        const QString errors = AskWorker(w, "errors", &out);
        EXPECT_TRUE(errors.contains(_str(61054))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String("lock timeout"))) << errors.toStdString();
        EXPECT_NE(AskWorker(w, "state", &out), QStringLiteral("STATE 0 %1 0").arg(1 + kRows)) << "nothing was refused";

        // The other program is done: the next row stores them all.
        other.End();
        EXPECT_EQ(AskWorker(w, "type 1 2000", &out), QStringLiteral("TYPED %1").arg(2 + kRows));
        EXPECT_EQ(AskWorker(w, "state", &out), QStringLiteral("STATE 0 %1 0").arg(2 + kRows)) << AskWorker(w, "errors", &out).toStdString();
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {kSheet + n}), 2 + kRows);
        ExpectTotalsMatchRows(kSheet + n);
    }
    EXPECT_EQ(AskWorker(w, "close", &out), QString("CLOSED"));
    EXPECT_TRUE(w.waitForFinished(60000));
}

INSTANTIATE_TEST_SUITE_P(Engines, ForeignTableLock, ::testing::Values(EDbEngine::Server), DbEngineName);

} // namespace
