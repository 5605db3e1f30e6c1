// Another program holds the jobs database locked while a row is typed into the job window: the
// sqlite3 shell in BEGIN EXCLUSIVE on the jobs file, or psql holding the shop's write lock on the
// database server. Each key costs the window at most the one wait of 5 seconds, however often
// its work writes; the error pane then says in the interface language, in the program's own
// words, that the row is not saved and why; the row stays unsaved and is stored by the first
// write after the other program let go. Real keys and clicks through the X server (xdotool) into
// the job window on the xcb platform under Xvfb with a window manager; ctest runs it as
// jobs.ForeignLockUnderXvfb, the offscreen runs skip it.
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

namespace {

// Time a key may take beyond the one wait, on a loaded machine. Two waits in a row (the fault
// seen before) take 10 seconds and more.
constexpr qint64 kMarginMs = 3000;

// Another program holding the jobs database locked while the object lives, until End().
class CForeignHold {
public:
    ~CForeignHold() { End(); }

    // The sqlite3 shell in an exclusive transaction on the file.
    bool HoldFile(const QString& file)
    {
        m_p.start(QStringLiteral("sqlite3"), {file});
        return Await(".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n", "COMMIT;\n.quit\n");
    }
    // psql in a transaction holding the shop's write lock, as a program of the shop's own does.
    bool HoldServer(const CPgServer& server, const QString& database)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSFILE"), server.PassFile());
        m_p.setProcessEnvironment(env);
        m_p.start(QDir(server.BinDir()).filePath(QStringLiteral("psql")),
                  {"-X", "-q", "-A", "-t", "-h", server.Host(), "-p", QString::number(server.Port()), "-U", server.User(),
                   "-d", database});
        return Await(QStringLiteral("BEGIN;\nSELECT pg_advisory_xact_lock(%1);\nSELECT 'held';\n").arg(kDbServerWriteLockKey).toUtf8(),
                     "COMMIT;\n\\q\n");
    }
    // The other program commits and ends: the lock is free.
    void End()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.write(m_end);
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(20000)) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    QString Said() const { return m_said; }

private:
    bool Await(const QByteArray& begin, const QByteArray& end)
    {
        m_end = end;
        if (!m_p.waitForStarted(10000))
            return false;
        m_p.write(begin);
        QElapsedTimer t;
        t.start();
        while (!m_said.contains(QLatin1String("held")) && t.elapsed() < 20000) {
            m_p.waitForReadyRead(200);
            m_said += QString::fromUtf8(m_p.readAllStandardOutput() + m_p.readAllStandardError());
        }
        return m_said.contains(QLatin1String("held"));
    }

    QProcess m_p;
    QByteArray m_end;
    QString m_said;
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

// A straight duct typed into the empty row of sheet S1 while the other program holds the
// database, in English and in German: the part code, then the length and Down (the row left,
// so written). Each of the two keys that write is back within one wait; the error pane names the
// row not saved and the lock in the program's words. Once the other program has ended, the next
// key stores the row.
TEST_P(SheetForeignLock, EachKeyWaitsOnceAndTheRowIsStoredOnceTheLockIsGone)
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
        const long row = s->GetLastRow() + 1;
        CXInput::ClickCell(g, SC_TEILEID, row);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentCol() == SC_TEILEID && s->GetCurrentRow() == row; }));

        CForeignHold other;
        ASSERT_TRUE(OnServer() ? other.HoldServer(m_pg->Server(), m_pg->Name()) : other.HoldFile(JobsPath()))
            << other.Said().toStdString();
        UI()->Reset();
        const QString reason = OnServer() ? _str(61054)
                                          : FormatStr(61053, QDir::toNativeSeparators(QFileInfo(JobsPath()).canonicalFilePath()));
        const QString told = SheetText(60791, QStringLiteral("1"), reason);

        // The part code (its first key opens the editor), then Tab: the row takes a part and
        // wants its RowID.
        const auto typed = [&](const QString& text) {
            CXInput::Type(text);
            return CXInput::WaitFor([&] { return g->Editor() && g->Editor()->text().endsWith(text); });
        };
        ASSERT_TRUE(typed(QStringLiteral("1")));
        ASSERT_TRUE(typed(QStringLiteral("00")));
        QElapsedTimer clock;
        clock.start();
        CXInput::Keys({QStringLiteral("Tab")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return !s->IsEditing() && !s->QuickGetText(SC_TEILEID, row).isEmpty(); }, 30000))
            << Pane().toStdString();
        EXPECT_LE(clock.elapsed(), kDbLockWaitMs + kMarginMs) << Pane().toStdString();

        // The length, and Down: the row is left and written.
        CXInput::ClickCell(g, SC_M1 + 2, row);
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentCol() == SC_M1 + 2 && s->GetCurrentRow() == row; }, 30000));
        ASSERT_TRUE(typed(QStringLiteral("1")));
        ASSERT_TRUE(typed(QStringLiteral("500")));
        clock.restart();
        CXInput::Keys({QStringLiteral("Down")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == row + 1 && Pane().contains(told); }, 30000))
            << Pane().toStdString() << "\nwanted: " << told.toStdString();
        const qint64 waited = clock.elapsed();
        EXPECT_GE(waited, kDbLockWaitMs - 500) << "the other program's lock was not met";
        EXPECT_LE(waited, kDbLockWaitMs + kMarginMs) << Pane().toStdString();
        EXPECT_FALSE(Pane().contains(QLatin1String("database is locked"))) << Pane().toStdString();
        EXPECT_FALSE(Pane().contains(QLatin1String("lock timeout"))) << Pane().toStdString();
        EXPECT_EQ(s->UnsavedRows().size(), 1) << s->UnsavedRows().join('|').toStdString();

        // The other program is done: the next key that leaves a row stores the one waiting.
        other.End();
        EXPECT_EQ(StoredRows(), before);
        m_dbReset();
        CXInput::Keys({QStringLiteral("Up")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return s->GetCurrentRow() == row && s->UnsavedRows().isEmpty(); }, 30000))
            << Pane().toStdString();
        EXPECT_EQ(StoredRows(), before + 1);
        EXPECT_EQ(RowField(int(s->GetRowID(row)), "TeileID").toInt(), GetCatalog().GetTeileID("100"));

        f->close();
        QApplication::processEvents();
        docs.clear();
        m_dbReset();
        MakeJobs();
    }
}

KESTRIN_DB_ENGINES(SheetForeignLock);

} // namespace
