// The queries of report definitions as Catalogue > Catalogue report preview runs them: a query
// that never ends is stopped by Cancel (Esc in the progress window) or by the rows' memory limit,
// each with one box that says why and names the report; a report without rows, a failing module,
// an empty query and one cut by a NUL say so in one box; the program goes on.
#include "DemoPrintEnv.h"
#include "host/HostCommandIds.h"
#include "host/ProgressDlg.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringEncoder>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

const char* const kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                             "SELECT x AS TeileID, x AS AliasID, x AS Felder FROM c";

// Presses Esc in the widget that has the focus, a while after the progress window has shown:
// the key arrives among the events the waiting query lets through, as the user's would.
class CEscInProgressWindow : public QObject {
public:
    explicit CEscInProgressWindow(int afterMs) : m_nAfter(afterMs)
    {
        m_made.start();
        qApp->installEventFilter(this);
    }
    ~CEscInProgressWindow() override
    {
        qApp->removeEventFilter(this);
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Shown() const { return m_bShown; }
    QString Caption() const { return m_sCaption; }
    QString Status() const { return m_sStatus; }
    qint64 PressedAt() const { return m_nPressedAt; }   // ms since the window showed, -1: not pressed
    qint64 ResidentThen() const { return m_nResident; }
    const QElapsedTimer& Clock() const { return m_clock; }
    qint64 ShownAfter() const { return m_nShownAfter; }   // ms from the helper's making to the window

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !qobject_cast<CProgressDlg*>(watched) || m_bShown)
            return false;
        m_bShown = true;
        m_nShownAfter = m_made.elapsed();
        m_clock.start();
        m_thread = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nAfter));
            QMetaObject::invokeMethod(qApp, [this] {
                if (CProgressDlg* shown = CProgressDlg::Running()) {
                    m_sCaption = shown->windowTitle();
                    m_sStatus = shown->StatusText();
                }
                m_nResident = CTestEnv::ResidentBytes();
                m_nPressedAt = m_clock.elapsed();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }, Qt::QueuedConnection);
        });
        return false;
    }

private:
    int m_nAfter;
    bool m_bShown = false;
    QString m_sCaption, m_sStatus;
    QElapsedTimer m_clock, m_made;
    qint64 m_nShownAfter = -1;
    std::atomic<qint64> m_nPressedAt{-1};
    std::atomic<qint64> m_nResident{-1};
    std::thread m_thread;
};

class ReportQueries : public CDemoPrintTest {
protected:
    // The body's line current replaced by next (current from now on), then the preview: it opens
    // no window, shows no progress window, and says in one box what said says.
    void ExpectRefused(QString& current, const QString& next, const QString& said)
    {
        ASSERT_NO_FATAL_FAILURE(ReplaceInBody(current, next));
        current = next;
        UI()->Reset();
        {
            CEscInProgressWindow never(0);
            Preview();
            EXPECT_FALSE(never.Shown());
        }
        EXPECT_FALSE(m_app->IsPreviewOpen());
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].contains(said)) << boxes[0].toStdString();
    }
    // Report 9000 ("Parts of the catalogue") with another SQL line.
    void SetQuery(const QString& sql)
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        QString body = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = 9000").toString();
        if (m_sBody.isEmpty())
            m_sBody = body;
        body.replace(QRegularExpression("^SQL = .*$", QRegularExpression::MultilineOption), "SQL = " + sql);
        db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = 9000", {body});
    }
    void Mend()
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = 9000", {m_sBody});
    }
    // Report 9000 over the parts, its page header reading &jobs with the condition
    // "JobID IN (<subquery>)".
    void SetHeaderJobsQuery(const QString& subquery)
    {
        SetQuery("SELECT TeileID, AliasID, Felder FROM Teile ORDER BY AliasID");
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        QString body = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = 9000").toString();
        body.replace("Catalog = 0, 0, \"&catalog(Catalog Name)\", Small",
                     "Catalog = 0, 0, \"&jobs(Jobs, Job_Title, JobID IN (" + subquery + "))\", Small");
        ASSERT_TRUE(body.contains("&jobs("));
        db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = 9000", {body});
    }
    // One text of report 9000's definition replaced by another.
    void ReplaceInBody(const QString& before, const QString& after)
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        QString body = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = 9000").toString();
        if (m_sBody.isEmpty())
            m_sBody = body;
        ASSERT_TRUE(body.contains(before)) << before.toStdString();
        body.replace(before, after);
        db.Execute("UPDATE Reports SET Body = ? WHERE ReportID = 9000", {body});
    }
    // Catalogue > Catalogue report preview > Parts of the catalogue.
    void Preview() { Command(ID_PREVIEW_CATALOG_FIRST); }
    // The mended report previews again: the program goes on.
    void ExpectThePreviewWorks()
    {
        Mend();
        QTest::qWait(20);   // the program's event loop comes round between two commands
        UI()->Reset();
        Preview();
        ASSERT_TRUE(m_app->IsPreviewOpen()) << Boxes().join(" | ").toStdString();
        EXPECT_GT(m_app->Preview()->PageCount(), 0);
        m_app->Preview()->close();
        QCoreApplication::processEvents();
    }

    QString m_sBody;
};

// The endless query: Esc in the progress window stops it within a second; one box, no module
// failure, names the report and says it was stopped; the memory taken meanwhile stays bounded.
TEST_F(ReportQueries, AnEndlessQueryStopsAtEscInTheProgressWindow)
{
    ASSERT_TRUE(Start());
    SetQuery(kEndless);
    const qint64 before = CTestEnv::ResidentBytes();
    UI()->Reset();
    {
        CEscInProgressWindow esc(700);
        Preview();
        const qint64 ended = esc.Clock().isValid() ? esc.Clock().elapsed() : -1;
        ASSERT_TRUE(esc.Shown()) << Boxes().join(" | ").toStdString();
        EXPECT_EQ(esc.Caption(), _str(168));
        EXPECT_EQ(esc.Status(), FormatStr(60963, "Parts of the catalogue"));
        ASSERT_GE(esc.PressedAt(), 0);
        EXPECT_LT(ended - esc.PressedAt(), TestTimeLimit(1000));
        EXPECT_LT(esc.ResidentThen() - before, 600LL * 1024 * 1024);
    }
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(Frame()->isEnabled());
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    // The user stopped it: no failure of the print module, the box says what was stopped.
    EXPECT_EQ(boxes[0], FormatStr(60964, "Parts of the catalogue"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// Without Cancel the rows stop at the memory the machine allows a report: the box names the
// report and the limit, and the process has not grown beyond it.
TEST_F(ReportQueries, AnEndlessQueryStopsAtTheRowLimit)
{
    WriteMachineInt("Config", "Report Memory", 24);
    ASSERT_TRUE(Start());
    SetQuery(kEndless);
    const qint64 before = CTestEnv::ResidentBytes();
    UI()->Reset();
    Preview();
    EXPECT_LT(CTestEnv::ResidentBytes() - before, 100LL * 1024 * 1024);
    EXPECT_FALSE(m_app->IsPreviewOpen());
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    const QString said = FormatStr(60965, "Parts of the catalogue", 24, 2);
    EXPECT_TRUE(boxes[0].contains(said.section('(', 0, 0))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("Report Memory")) << boxes[0].toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// A value of a gigabyte built by printf() or format() written in the SQL line itself, as a user
// writes it (its '%' and commas after the first one): each query stops at the memory bound with
// one box that names the report (60965), where the line was cut at its first comma and the
// preview showed one row with the column names in place of the values.
TEST_F(ReportQueries, AGigabyteOfPrintfInTheSqlLineStopsAtTheMemoryBound)
{
    ASSERT_TRUE(Start());
    const char* const values[] = {
        "printf('%.*c', 1000000000, 'x')",
        "format('%.*c', 1000000000, 'x')",
        "printf('%1000000000d', 7)",
        "format('%-*s', 1000000000, 'x')",
        "printf('%.1000000000f', 1.5)",
    };
    const QString said = FormatStr(60965, "Parts of the catalogue", 256, 0).section('(', 0, 0);
    for (const char* value : values) {
        SCOPED_TRACE(value);
        SetQuery(QString("SELECT 1 AS TeileID, 1 AS AliasID, %1 AS Felder").arg(value));
        const qint64 before = CTestEnv::ResidentBytes();
        UI()->Reset();
        Preview();
        EXPECT_LT(CTestEnv::ResidentBytes() - before, 300LL * 1024 * 1024);
        EXPECT_FALSE(m_app->IsPreviewOpen());
        if (m_app->IsPreviewOpen()) {
            m_app->Preview()->close();
            QCoreApplication::processEvents();
        }
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].contains(said)) << boxes[0].toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// Catalogue > Print catalogue report of a report whose page header reads &jobs with a condition
// that never ends: the progress window shows, Esc in it stops that query within a second and the
// same of every page after it; the pages print with the reason in place of the value.
TEST_F(ReportQueries, AnEndlessMacroQueryStopsAtEscForEveryPage)
{
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(SetHeaderJobsQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                                               "SELECT x FROM c WHERE x < 0"));
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        // Enough parts for a second page, whose header would wait again.
        for (int copy = 1; copy <= 3; ++copy)
            db.Execute("INSERT INTO Teile (TeileID, AliasID, Felder) SELECT TeileID + ?, AliasID || ?, Felder FROM Teile "
                       "WHERE TeileID < 1000",
                       {1000 * copy, QString::number(copy)});
    }
    UI()->Reset();
    UI()->QueuePrint(Answer());
    {
        CEscInProgressWindow esc(700);
        Command(ID_PRINT_CATALOG_FIRST);   // Catalogue > Print catalogue report > Parts of the catalogue
        const qint64 ended = esc.Clock().isValid() ? esc.Clock().elapsed() : -1;
        ASSERT_TRUE(esc.Shown()) << Boxes().join(" | ").toStdString();
        EXPECT_EQ(esc.Status(), FormatStr(60966, "jobs"));
        ASSERT_GE(esc.PressedAt(), 0);
        EXPECT_LT(ended - esc.PressedAt(), TestTimeLimit(1000));
    }
    const QString pdf = Pdf("Parts of the catalogue");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join(" | ").toStdString();
    ASSERT_EQ(PdfPages(pdf), 2);
    const QStringList pages = PdfText(pdf).split('\f');
    for (int p = 0; p < 2; ++p)
        EXPECT_TRUE(pages.value(p).contains(FormatStr(60964, "&jobs"))) << p << pages.value(p).toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// A page header's &jobs whose condition builds a value over gigabytes (json_group_array of 2 GB)
// stops at the memory a report's query may take, as the definition's own query does: the page
// prints 60965 for "&jobs" in place of the value, and the process has not grown beyond the bound.
TEST_F(ReportQueries, AMacroQueryStopsAtTheMemoryBound)
{
    WriteMachineInt("Config", "Report Memory", 64);
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(SetHeaderJobsQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                                               "x < 2097152) SELECT length(json_group_array(hex(zeroblob(500)))) FROM c"));
    UI()->Reset();
    UI()->QueuePrint(Answer());
    QFile clear("/proc/self/clear_refs");   // the peak from now on
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
    clear.close();
    const qint64 before = CTestEnv::ResidentBytes();
    Command(ID_PRINT_CATALOG_FIRST);   // Catalogue > Print catalogue report > Parts of the catalogue
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch peak = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    ASSERT_TRUE(peak.hasMatch());
    EXPECT_LT(peak.captured(1).toLongLong() * 1024 - before, 64LL * 1024 * 1024);
    const QString pdf = Pdf("Parts of the catalogue");
    ASSERT_TRUE(QFile::exists(pdf)) << Boxes().join(" | ").toStdString();
    const QString said = FormatStr(60965, "&jobs", 64, 0);
    const QString text = PdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(said.section(" (", 0, 0))) << text.left(400).toStdString();
    EXPECT_FALSE(text.contains("out of memory", Qt::CaseInsensitive));
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// Rows of 4,000 characters wrapped within 4 mm, 500 of them: laying the pages out takes long.
// Nothing shows for two seconds; then the progress window says what it lays out, Esc in it stops
// the layout within a second, one box (no failure of the module) says so, the memory stays
// bounded, and the program goes on.
TEST_F(ReportQueries, ALongLayoutShowsTheProgressWindowPastTwoSecondsAndStopsAtEsc)
{
    ASSERT_TRUE(Start());
    SetQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500) "
             "SELECT x AS TeileID, x AS AliasID, printf('%.4000c', 'x') AS Felder FROM c");
    ASSERT_NO_FATAL_FAILURE(ReplaceInBody("Fields = 1100, 0, Felder", "Fields = 1100, 0, Felder, Default, L, 40"));
    const qint64 before = CTestEnv::ResidentBytes();
    UI()->Reset();
    {
        CEscInProgressWindow esc(500);
        Preview();
        const qint64 ended = esc.Clock().isValid() ? esc.Clock().elapsed() : -1;
        ASSERT_TRUE(esc.Shown()) << Boxes().join(" | ").toStdString();
        EXPECT_GE(esc.ShownAfter(), 2000);
        EXPECT_EQ(esc.Caption(), _str(168));
        EXPECT_EQ(esc.Status(), FormatStr(61201, "Parts of the catalogue"));
        ASSERT_GE(esc.PressedAt(), 0);
        EXPECT_LT(ended - esc.PressedAt(), TestTimeLimit(1000));
        EXPECT_LT(esc.ResidentThen() - before, 300LL * 1024 * 1024);
    }
    EXPECT_FALSE(m_app->IsPreviewOpen());
    EXPECT_EQ(CProgressDlg::Running(), nullptr);
    EXPECT_TRUE(Frame()->isEnabled());
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes[0], FormatStr(61202, "Parts of the catalogue"));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// The report as it was met: 15 rows of 4,000 characters whose entry has the width token 1, and
// width tokens below zero. The preview says at once why it shows nothing, naming the entry, never
// working on for minutes or laying the text out unwrapped without a word.
TEST_F(ReportQueries, AWidthThatHoldsNoCharacterIsNamedAtOnce)
{
    ASSERT_TRUE(Start());
    SetQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15) "
             "SELECT x AS TeileID, x AS AliasID, printf('%.4000c', 'x') AS Felder FROM c");
    const struct {
        const char* width;
        QString said;
    } cases[] = {
        {"1", FormatStr(61200, "Parts of the catalogue", "fields", "Report", "0.1", "x")},
        {"-1", FormatStr(61268, "Parts of the catalogue", "fields", "Report", "-1")},
        {"-2147483648", FormatStr(61268, "Parts of the catalogue", "fields", "Report", "-2147483648")},
    };
    QString current = "Fields = 1100, 0, Felder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(current, QString("Fields = 1100, 0, Felder, Default, L, %1").arg(c.width), c.said));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// Rows per page no page can take, written into the layout of a report of 15 rows: the box names
// the value and where it stands, never "has no rows".
TEST_F(ReportQueries, RowsPerPageThatNoPageTakesAreNamed)
{
    ASSERT_TRUE(Start());
    SetQuery("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 15) "
             "SELECT x AS TeileID, x AS AliasID, 'a' AS Felder FROM c");
    const struct {
        const char* rows;
        QString said;
    } cases[] = {
        {"0", FormatStr(61205, "Parts of the catalogue", "Layout")},
        {"-1", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "-1")},
        {"-2147483648", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "-2147483648")},
        {"99999999999", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "99999999999")},
        {"abc", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "abc")},
        {"1e308", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "1e308")},
        {"2.5", FormatStr(61204, "Parts of the catalogue", "First Page", "Layout", "2.5")},
    };
    QString current = "First Page = Catalogue Header, 260, 38\nOther Pages = Catalogue Header, 260, 39";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(
            current, QString("First Page = Catalogue Header, 260, %1\nOther Pages = Catalogue Header, 260, %1").arg(c.rows), c.said));
        EXPECT_FALSE(Boxes().join(' ').contains(FormatStr(60960, "Parts of the catalogue")));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// Each way a preview can find nothing to show gives one box, with the reason.
TEST_F(ReportQueries, OneBoxSaysWhyThereIsNothingToShow)
{
    ASSERT_TRUE(Start());
    const QString module = _str(60300).section('%', 0, 0);
    const struct {
        const char* what;
        QString sql;
        QString box;          // the box's text, or what it contains after the module's 60300
        bool moduleFailed;
    } cases[] = {
        {"no rows", "SELECT TeileID, AliasID, Felder FROM Teile WHERE TeileID < 0",
         FormatStr(60960, "Parts of the catalogue"), false},
        {"a failing query", "SELECT TeileID FROM NoSuchTable", "no such table", true},
        {"an empty query", "", FormatStr(60962, "Parts of the catalogue"), true},
        {"a query cut by a NUL", QString("SELECT TeileID, AliasID, Felder FROM Teile") + QChar(0) + " WHERE 0",
         FormatStr(60961, 43), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetQuery(c.sql);
        UI()->Reset();
        Preview();
        EXPECT_FALSE(m_app->IsPreviewOpen());
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        if (c.moduleFailed) {
            EXPECT_TRUE(boxes[0].startsWith(module)) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(c.box)) << boxes[0].toStdString();
        } else {
            EXPECT_EQ(boxes[0], c.box);
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

// A definition stored as UTF-16 text (its bytes as a blob, or taken as text by another program):
// the box names the definition that cannot be read and why, not a report without rows.
TEST_F(ReportQueries, ADefinitionStoredAsUtf16IsNamed)
{
    ASSERT_TRUE(Start());
    const QString module = _str(60300).section('%', 0, 0);
    QString body;
    {
        CDbConnection db;
        db.Open(Path("db/RiduVez.kdb"));
        body = db.SelectValue("SELECT Body FROM Reports WHERE ReportID = 9000").toString();
    }
    QStringEncoder encode(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray hex = QByteArray(encode.encode(body)).toHex();
    for (const char* as : {"X'%1'", "CAST(X'%1' AS TEXT)"}) {
        SCOPED_TRACE(as);
        QProcess shell;
        shell.start("sqlite3", {Path("db/RiduVez.kdb"),
                                QString("UPDATE Reports SET Body = %1 WHERE ReportID = 9000").arg(QString(as).arg(QString::fromLatin1(hex)))});
        ASSERT_TRUE(shell.waitForFinished(60000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        UI()->Reset();
        Preview();
        EXPECT_FALSE(m_app->IsPreviewOpen());
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith(module)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("Error reading report: Parts of the catalogue\n" + _str(60997))) << boxes[0].toStdString();
    }
    m_sBody = body;
    ASSERT_NO_FATAL_FAILURE(ExpectThePreviewWorks());
}

} // namespace
