// What is typed into the job window is what is stored: cells of the sheet grid clicked (or reached
// with the arrows) and typed over, F2 and End, a refused text and then a click on another cell, a
// tab or a key, a code that names no part over a part row; and the sheet form's delivery date typed
// whole, in English and in German; keys and clicks while a command works on the sheet's rows reach
// nothing, Esc or a click on Cancel in their progress window leaves the sheet and the cursor as
// they were (the status bar says that nothing was changed), and no other key typed into that window
// (Return, Space, letters) stops them. Real key and mouse events into the real widgets on the xcb platform under Xvfb with a
// window manager (tests/jobs/CMakeLists.txt registers the run); the jobs file is read back
// afterwards.
#include "SheetTestEnv.h"
#include "SheetWindows.h"
#include "host/DateField.h"
#include "host/ProgressDlg.h"
#include "host/ShortDate.h"
#include "jobs/JobCommandIds.h"
#include "jobs/windows/JobWindow.h"
#include "platform/GridCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

class SheetTyping : public CSheetWindowTest<CSheetTest> {
protected:
    CChildFrame* Show(const QString& job, const QString& sheet) { return windows->Show(Open(job, sheet)); }
    static void Click(CGridCtrl* g, int col, long row, Qt::MouseButton button = Qt::LeftButton)
    {
        g->EnsureVisible(col, row);
        QTest::mouseClick(g->viewport(), button, Qt::NoModifier, g->CellRect(col, row).center());
    }
    // Keys as a user types them: characters, and <Name> for Return, Tab, Esc, F2, End, Backspace,
    // Down, Right, Ctrl+A.
    static void Type(const QString& keys)
    {
        for (int i = 0; i < keys.size(); ++i) {
            QWidget* to = QApplication::focusWidget();
            ASSERT_TRUE(to) << keys.toStdString();
            if (keys[i] == QLatin1Char('<')) {
                const int end = int(keys.indexOf(QLatin1Char('>'), i));
                const QString name = keys.mid(i + 1, end - i - 1);
                i = end;
                static const QHash<QString, Qt::Key> named{{"Return", Qt::Key_Return}, {"Tab", Qt::Key_Tab},
                                                          {"Esc", Qt::Key_Escape},     {"F2", Qt::Key_F2},
                                                          {"End", Qt::Key_End},        {"Backspace", Qt::Key_Backspace},
                                                          {"Down", Qt::Key_Down},      {"Right", Qt::Key_Right}};
                if (name == QLatin1String("Ctrl+A"))
                    QTest::keyClick(to, Qt::Key_A, Qt::ControlModifier);
                else
                    QTest::keyClick(to, named.value(name));
                continue;
            }
            QTest::keyClick(to, keys[i].toLatin1());
        }
    }

    // Set value 4 over the Amount column, chosen by its heading; Recalculate of areas, thicknesses
    // and frames.
    static void SetAmounts(CChildFrame* f)
    {
        f->GridView()->Sheet()->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
        f->GridView()->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr);
    }
    static void Recalculate(CChildFrame* f)
    {
        GetHeadlessSheetDialogs()->QueueOk("Recalc", 2);
        f->GridView()->OnCmdMsg(ID_EDIT_RECALC, nullptr);
    }
    // The job window closed and its job let go of, the database as a new one finds it.
    void CloseShown(CChildFrame* f)
    {
        m_dbReset();
        f->close();
        QApplication::processEvents();
        docs.clear();
    }
    // The last text of the status bar's message pane.
    static QString LastMessage()
    {
        const QVector<CUiCall> calls = UI()->CallsOf(CUiCall::Message);
        return calls.isEmpty() ? QString() : calls.last().text;
    }
};

// Once a progress window shows and is active, `act` runs once with it (the run waits meanwhile).
class COnProgressWindow {
public:
    explicit COnProgressWindow(std::function<void(CProgressDlg*)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            CProgressDlg* w = CProgressDlg::Running();
            if (done || !w || !w->isVisible())
                return;
            done = true;
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            m_act(w);
        });
        m_timer.start(0);
    }
    void Stop() { m_timer.stop(); }
    bool done = false;

private:
    std::function<void(CProgressDlg*)> m_act;
    QTimer m_timer;
};

// Counts the keys a progress window gets (or a widget of it).
class CProgressKeys : public QObject {
public:
    CProgressKeys() { qApp->installEventFilter(this); }
    ~CProgressKeys() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && watched->isWidgetType()
            && qobject_cast<CProgressDlg*>(static_cast<QWidget*>(watched)->window()))
            ++count;
        return false;
    }
    int count = 0;
};

// Cells clicked (or reached with an arrow) and typed over; the row then left with a click on the
// side of the sheet, so that it is written. Row 0 holds part 1 (Amount 1), row 1 part 7 (Label
// "P010"), row 4 part 2.
TEST_F(SheetTyping, WhatIsTypedIntoACellIsWhatIsStored)
{
    const struct {
        int col;
        long row;
        const char* before;   // the cell's text, put there first
        const char* keys;     // after a click on the cell ("arrow": reached with Right from its left)
        bool arrow;
        const char* stored;   // the column's value in the jobs file
    } cases[] = {
        {SC_AMOUNT, 0, "1", "12<Return>", false, "12"},
        {SC_AMOUNT, 0, "1", "12<Return>", true, "12"},
        {SC_AMOUNT, 0, "5", "500<Return>", false, "500"},
        {SC_AMOUNT, 0, "5", "523<Return>", true, "523"},
        {SC_AMOUNT, 0, "0", "0<Return>", false, "0"},
        {SC_AMOUNT, 0, "12", "1<Return>", false, "1"},
        {SC_LABEL, 1, "P1", "P12<Return>", false, "P12"},
        {SC_LABEL, 1, "", "7<Return>", false, "7"},
        {SC_AMOUNT, 0, "1", "<F2><End>2<Return>", false, "12"},
        {SC_AMOUNT, 4, "3", "<F2><End><Backspace>4<Return>", false, "4"},
        {SC_M1, 0, "500", "512<Return>", false, "512"},
        // Numbers by the typed-number rule of every field ("," or "."); the amount is whole.
        {SC_AMOUNT, 0, "1", "5,0<Return>", false, "5"},
        {SC_AMOUNT, 0, "1", "6.0<Return>", false, "6"},
        {SC_M1, 0, "500", "612,0<Return>", false, "612"},
        // The sheet's editor drops letter keys in its number cells: "1e3" arrives as "13".
        {SC_AMOUNT, 0, "1", "1e3<Return>", false, "13"},
    };
    const char* const columns[] = {"TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "M1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("\"%1\" typed %2%3").arg(c.before, c.keys, c.arrow ? " (arrow)" : "").toStdString());
        MakeJobs();
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        ASSERT_EQ(s->GetCurrentSheetID(), int(kS1));
        const int rowId = int(s->GetRowID(c.row));
        s->SetCell(c.col, c.row, QString::fromLatin1(c.before));
        ASSERT_EQ(s->QuickGetText(c.col, c.row), QString::fromLatin1(c.before));
        if (c.arrow) {
            Click(g, c.col - 1, c.row);
            Type("<Right>");
        } else {
            Click(g, c.col, c.row);
        }
        ASSERT_EQ(s->GetCurrentCol(), c.col);
        Type(QString::fromLatin1(c.keys));
        EXPECT_EQ(g->Editor(), nullptr);
        EXPECT_EQ(s->QuickGetText(c.col, c.row), QString::fromLatin1(c.stored));
        Click(g, SC_LABEL, c.row == 2 ? 3 : 2);   // the row left: written
        EXPECT_EQ(RowField(rowId, QString::fromLatin1(columns[c.col])).toString(), QString::fromLatin1(c.stored));
        f->close();
        QApplication::processEvents();
        docs.clear();
    }
}

// A label typed longer than its field holds (255 characters) is cut to it, and the error pane
// says so as every grid says it (60558: how many texts, and the column), also after the row is left.
TEST_F(SheetTyping, ALabelTypedLongerThanItsFieldIsCutAndSaidSo)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = f->GridView()->Grid();
    CUGSheet* s = f->GridView()->Sheet();
    const int rowId = int(s->GetRowID(1));
    UI()->Reset();
    Click(g, SC_LABEL, 1);
    Type(QString(300, QLatin1Char('w')) + QStringLiteral("<Return>"));
    EXPECT_EQ(g->Editor(), nullptr);
    // (Capitals when the option says so.)
    EXPECT_EQ(s->QuickGetText(SC_LABEL, 1).toLower(), QString(255, QLatin1Char('w')));
    EXPECT_EQ(Errors(), QStringList{FormatStr(60558, 1, s->Column(SC_LABEL).name)});
    Click(g, SC_LABEL, 3);   // the row left: written
    EXPECT_EQ(RowField(rowId, "Label").toString().toLower(), QString(255, QLatin1Char('w')));
    // Leaving the row is the usual road: the pane still says it, until the next row is left.
    EXPECT_EQ(UI()->ErrorText(), FormatStr(60558, 1, s->Column(SC_LABEL).name));
    Click(g, SC_LABEL, 2);
    EXPECT_EQ(UI()->ErrorText(), "");
}

// A text the sheet refuses (an amount beyond 16 bits) keeps its editor open; a click on another
// cell (left or right button), a click on another sheet's tab and an arrow key are refused with it:
// the cursor stays with the editor, whose row takes the next keys. Typed keys and double clicks
// start edits again once it has ended.
TEST_F(SheetTyping, ARefusedEditKeepsTheCursorWhateverIsClicked)
{
    const struct {
        const char* then;   // what is done while the edit is refused
    } cases[] = {{"click"}, {"right click"}, {"tab"}, {"down"}, {"click other column"}};
    for (const auto& c : cases) {
        const QString then = QString::fromLatin1(c.then);
        SCOPED_TRACE(c.then);
        MakeJobs();
        UI()->Reset();
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        Click(g, SC_AMOUNT, 0);
        Type("40000<Return>");
        ASSERT_TRUE(g->Editor());
        EXPECT_TRUE(Errors().join('|').contains(FormatStr(60130, "40000", -32768, 32767))) << Errors().join('|').toStdString();
        if (then == "click")
            Click(g, SC_AMOUNT, 1);
        else if (then == "right click")
            Click(g, SC_AMOUNT, 1, Qt::RightButton);
        else if (then == "tab")
            QTest::mouseClick(g->TabBar(), Qt::LeftButton, Qt::NoModifier, g->TabBar()->tabRect(1).center());
        else if (then == "down")
            Type("<Down>");
        else
            Click(g, SC_M1, 0);
        // The cursor, the sheet and the editor stay together, on row 0's amount.
        EXPECT_EQ(s->GetCurrentSheetID(), int(kS1));
        EXPECT_EQ(s->GetCurrentRow(), 0);
        EXPECT_EQ(s->GetCurrentCol(), SC_AMOUNT);
        ASSERT_TRUE(g->Editor());
        EXPECT_EQ(g->Editor()->geometry(), g->CellRect(SC_AMOUNT, 0));
        EXPECT_EQ(QApplication::focusWidget(), g->Editor());
        if (then == "click" && !qEnvironmentVariableIsEmpty("KESTRIN_SHOTS"))
            f->grab().save(QDir(qEnvironmentVariable("KESTRIN_SHOTS")).filePath("sheet-refused-edit.png"));
        Type("<Backspace><Backspace><Backspace><Backspace><Backspace>7<Return>");
        EXPECT_EQ(g->Editor(), nullptr);
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 0), "7");
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 1), "2");
        // Keys and double clicks start edits again, where the cursor is.
        Click(g, SC_AMOUNT, 3);
        Type("9<Return>");
        EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 3), "9");
        g->EnsureVisible(SC_LABEL, 4);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->CellRect(SC_LABEL, 4).center());
        ASSERT_TRUE(g->Editor());
        EXPECT_EQ(g->Editor()->geometry(), g->CellRect(SC_LABEL, 4));
        Type("<Esc>");
        Click(g, SC_LABEL, 2);
        EXPECT_EQ(RowField(kR1, "Amount").toInt(), 7);
        EXPECT_EQ(RowField(kR2, "Amount").toInt(), 2);
        EXPECT_EQ(RowField(kR4, "Amount").toInt(), 9);
        f->close();
        QApplication::processEvents();
        docs.clear();
    }
}

// A code that names no part typed over a row that holds a part is refused with 1038: the editor
// keeps the text and the row its part and values; Esc gives the edit up. Into the empty row the
// same code makes the row an unknown part, as before.
TEST_F(SheetTyping, ACodeThatNamesNoPartIsRefusedOverAPartRow)
{
    CChildFrame* f = Show("Test A", "S1");
    ASSERT_NE(f, nullptr);
    CGridCtrl* g = f->GridView()->Grid();
    CUGSheet* s = f->GridView()->Sheet();
    UI()->Reset();
    Click(g, SC_TEILEID, 0);
    Type("abc<Return>");
    ASSERT_TRUE(g->Editor());
    EXPECT_EQ(g->Editor()->text(), "ABC");
    EXPECT_TRUE(Errors().contains(FormatStr(1038, "ABC"))) << Errors().join('|').toStdString();
    EXPECT_EQ(s->GetTeileID(0), 1);
    // A click on another row is refused with it; Esc ends it.
    Click(g, SC_LABEL, 3);
    EXPECT_EQ(s->GetCurrentRow(), 0);
    Type("<Esc>");
    EXPECT_EQ(g->Editor(), nullptr);
    Click(g, SC_LABEL, 3);
    EXPECT_EQ(RowField(kR1, "TeileID").toInt(), 1);
    EXPECT_EQ(RowField(kR1, "Label").toString(), "P009");
    EXPECT_EQ(RowField(kR1, "Amount").toInt(), 1);
    EXPECT_EQ(RowField(kR1, "M3").toString(), "1000");
    // The empty row: the unknown part's road.
    const long empty = s->GetLastRow() + 1;
    Click(g, SC_TEILEID, empty);
    Type("abc<Return>");
    EXPECT_EQ(g->Editor(), nullptr);
    EXPECT_EQ(s->GetTeileID(empty), -1);
    // A comment row takes its marker's road.
    Click(g, SC_TEILEID, empty + 1);
    Type("$<Return>");
    EXPECT_EQ(s->GetTeileID(empty + 1), -2);
    Type("<Esc>");
    // What the window shows of the refusal, for the reader of the test's report.
    if (!qEnvironmentVariableIsEmpty("KESTRIN_SHOTS")) {
        Click(g, SC_TEILEID, 3);
        Type("qq<Return>");
        f->grab().save(QDir(qEnvironmentVariable("KESTRIN_SHOTS")).filePath("sheet-refused-part.png"));
        Type("<Esc>");
    }
}

// The delivery date typed whole (the field's text selected with Ctrl+A, the date typed, Tab) is the
// date stored when the window closes; a text that is no date is refused with the reason and the
// stored date stays. In English and in German.
TEST_F(SheetTyping, TheDeliveryDateTypedWholeIsTheDateStored)
{
    const QDate today = QDate::currentDate();
    struct Case {
        QString lang;
        QString keys;
        QString stored;   // empty: refused, the date unchanged
        QString why;
    };
    std::vector<Case> cases = {
        {"ENU", "2/28/27", "2027-02-28", {}},
        {"ENU", "12/31/2026", "2026-12-31", {}},
        {"ENU", "2027-03-04", "2027-03-04", {}},
        {"ENU", "1/2/27", "2027-01-02", {}},
        {"ENU", "2/31/2026", {}, "60981|2/31/2026|31|28"},
        {"ENU", "2026-13-01", {}, "60981|2026-13-01|13|12"},
        {"ENU", "", {}, "60980"},
        {"ENU", "tomorrow", {}, "60982|tomorrow"},
        {"DEU", "28.02.27", "2027-02-28", {}},
        {"DEU", "1.2.2027", "2027-02-01", {}},
        {"DEU", "31.02.2026", {}, "60981|31.02.2026|31|28"},
        {"DEU", "2026-13-01", {}, "60981|2026-13-01|13|12"},
        {"DEU", "", {}, "60980"},
    };
    // A two-digit year is the year of that ending nearest to this one (the later of two as near), as
    // every date the program reads takes it.
    const auto yy = [](int year) { return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')); };
    const int year = today.year();
    for (const int to : {year + 49, year - 49, year + 50, year + 1}) {
        const QString stored = QStringLiteral("%1-02-01").arg(to);
        cases.push_back({"ENU", "2/1/" + yy(to), stored, {}});
        cases.push_back({"DEU", "1.2." + yy(to), stored, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1: \"%2\"").arg(c.lang, c.keys).toStdString());
        if (g_sLang != c.lang) {
            g_sLang = c.lang;
            LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_%1.lng").arg(g_sLang)));
        }
        MakeJobs();
        const QString before = Value("SELECT date(Liefertermin) FROM Sheets WHERE SheetID = ?", {int(kS1)}).toString();
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        auto* field = f->JobView()->findChild<QWidget*>(QStringLiteral("1009"));
        ASSERT_NE(qobject_cast<CDateField*>(field), nullptr);
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(8, field->height() / 2));
        ASSERT_EQ(QApplication::focusWidget(), field);
        UI()->Reset();
        Type(QStringLiteral("<Ctrl+A>%1<Tab>").arg(!c.keys.isEmpty() ? c.keys : QStringLiteral("<Backspace>")));
        QString why;
        if (!c.why.isEmpty()) {
            const QStringList p = c.why.split(QLatin1Char('|'));
            const QString example = LanguageLocale().toString(today, QLocale::ShortFormat);
            if (p[0] == "60980")
                why = FormatStr(60980, example);
            else if (p[0] == "60982")
                why = FormatStr(60982, p[1], example);
            else
                why = FormatStr(60981, p[1], FormatStr(60880, p[2], 1, p[3]));
        }
        if (!c.stored.isEmpty()) {
            EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
            EXPECT_NE(QApplication::focusWidget(), field);
        } else {
            // Refused: the field keeps the text and the focus, the box says why.
            EXPECT_EQ(Boxes(), QStringList{why});
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(field->property("text").toString(), c.keys);
        }
        if (!qEnvironmentVariableIsEmpty("KESTRIN_SHOTS") && !c.keys.isEmpty())
            f->JobView()->grab().save(QDir(qEnvironmentVariable("KESTRIN_SHOTS")).filePath(QStringLiteral("delivery-date-%1-%2.png").arg(c.lang, QString(c.keys).replace('/', '_'))));
        UI()->Reset();
        f->close();
        QApplication::processEvents();
        docs.clear();
        const QString stored = Value("SELECT date(Liefertermin) FROM Sheets WHERE SheetID = ?", {int(kS1)}).toString();
        EXPECT_EQ(stored, !c.stored.isEmpty() ? c.stored : before);
        if (c.stored.isEmpty()) {
            // Closing said it again: the date was not stored.
            EXPECT_TRUE(Errors().contains(why)) << Errors().join('|').toStdString();
        }
    }
}

// Keys and a click sent by the X server (xdotool) in the first moments of a command over many
// rows, before its progress window shows, reach nothing: no cell is typed into, the cursor stays
// where the command leaves it, and the command's rows are stored as without them. An Esc in those
// moments stops the command: the sheet stays as it was.
TEST_F(SheetTyping, KeysAndClicksDuringACommandOverManyRowsReachNothing)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed (kestrin.sh, .ci/run)";
    const auto setValue = &SetAmounts;
    const struct Case {
        const char* what;
        std::function<void(CChildFrame*)> run;
        bool esc;   // Esc instead of the keys and the click
    } cases[] = {
        {"set value", setValue, false},
        {"paste", [](CChildFrame* f) {
             CopyAllRows(f->GridView()->Sheet());
             f->GridView()->OnCmdMsg(ID_EDIT_PASTE, nullptr);
         }, false},
        {"recalculate", &Recalculate, false},
        {"check all rows", [](CChildFrame* f) { f->GridView()->OnCmdMsg(ID_EDIT_CHECKALL, nullptr); }, false},
        {"set value, Esc", setValue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeJobs();
        AddDucts(400);   // fewer rows than show the progress window at once
        m_dbReset();
        const QString stored = Dump("Sheet_Data");
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        Click(g, SC_LABEL, 1);
        ASSERT_EQ(QApplication::focusWidget(), g);
        const QPoint target = g->viewport()->mapToGlobal(g->CellRect(SC_LABEL, 3).center());
        // At the command's first look at waiting events: a click on another cell, keys, Down.
        QElapsedTimer clock;
        qint64 sent = -1;
        QTimer::singleShot(0, [&] {
            const QStringList input = c.esc ? QStringList{"key", "Escape"}
                                            : QStringList{"mousemove", QString::number(target.x()), QString::number(target.y()),
                                                          "click", "1", "type", "--delay", "0", "777", "key", "Down"};
            QProcess::execute(xdotool, input);
            sent = clock.elapsed();
        });
        UI()->Reset();
        UI()->SetSilent(true);
        clock.start();
        const long row = s->GetCurrentRow();
        const int col = s->GetCurrentCol();
        c.run(f);
        QTest::qWait(300);   // whatever is still on its way comes now
        ASSERT_GE(sent, 0) << "the command never looked at waiting events";
        EXPECT_EQ(g->Editor(), nullptr);
        for (long r = 0; r <= s->GetLastRow() + 1; ++r)
            for (int k = 0; k < s->GetNumberCols(); ++k)
                // (The elbow of the fixture has the part code 7.)
                EXPECT_FALSE(QStringList({k == SC_TEILEID ? "77" : "7", "77", "777"}).contains(s->QuickGetText(k, r)))
                    << "row " << r << ", column " << k;
        if (c.esc) {
            // Unless the progress window came first (its own Esc and Cancel are tested elsewhere).
            if (sent < 250) {
                EXPECT_EQ(Dump("Sheet_Data"), stored);
                EXPECT_EQ(s->QuickGetText(SC_AMOUNT, 1), "2");
            }
        } else {
            if (std::string(c.what) == "set value") {
                EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> 4", {kS1}), 0);
            }
            if (std::string(c.what) != "set value" && std::string(c.what) != "paste") {
                EXPECT_EQ(s->GetCurrentRow(), row);
                EXPECT_EQ(s->GetCurrentCol(), col);
            }
        }
        CloseShown(f);
    }
}

// A command over many rows cancelled in its progress window by the keys and clicks the X server
// sends (xdotool): Esc, or a click on Cancel, once the window is active. The jobs file, the cells,
// the cursor and what was copied before are as they were, and no box follows.
TEST_F(SheetTyping, ACancelledCommandLeavesTheSheetAndTheCursorAsTheyWere)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed (kestrin.sh, .ci/run)";
    const auto command = [](CChildFrame* f, UINT id) { f->GridView()->OnCmdMsg(id, nullptr); };
    const struct Case {
        const char* what;
        std::function<void(CChildFrame*)> prepare;   // after a click on row 3's label
        std::function<void(CChildFrame*)> run;
        bool esc;   // Esc, else a click on Cancel
    } cases[] = {
        {"set value", [](CChildFrame* f) { f->GridView()->Sheet()->OnTH_LClicked(SC_AMOUNT, -1, true, false); },
         [&](CChildFrame* f) {
             GetHeadlessSheetDialogs()->Queue("SetValue", {true, 0, "4", ""});
             command(f, ID_EDIT_SET_VALUE);
         },
         true},
        {"paste", [](CChildFrame*) {}, [&](CChildFrame* f) { command(f, ID_EDIT_PASTE); }, false},
        {"recalculate", [](CChildFrame*) {}, &Recalculate, false},
        {"replace all", [](CChildFrame*) {}, [](CChildFrame* f) { f->GridView()->Sheet()->OnDoReplace("B", "Q", true, false, 2); },
         true},
        {"copy", [](CChildFrame* f) { f->GridView()->Sheet()->OnEditSelectAll(); }, [&](CChildFrame* f) { command(f, ID_EDIT_COPY); },
         false},
    };
    MakeJobs();
    AddDucts(3000);   // more rows than show the progress window at once
    m_dbReset();
    const QString stored = Dump("Sheet_Data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        CUGSheet* s = f->GridView()->Sheet();
        CopyAllRows(s);
        CUGSheet::c_sCopyBuffer += QStringLiteral("\t");   // what was copied before differs from a copy now
        const QString copied = CUGSheet::c_sCopyBuffer;
        Click(g, SC_LABEL, 3);
        c.prepare(f);
        const long rows = s->GetLastRow();
        const int col = s->GetCurrentCol();
        const long row = s->GetCurrentRow();
        const QString label = s->QuickGetText(SC_LABEL, 40);
        UI()->Reset();
        UI()->SetSilent(true);
        // Once the window is active: the key or the click, and the time it takes to arrive.
        COnProgressWindow press([&](CProgressDlg* w) {
            const QPoint at = w->CancelButton()->mapToGlobal(w->CancelButton()->rect().center());
            QProcess::execute(xdotool, c.esc ? QStringList{"key", "Escape"}
                                             : QStringList{"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            QTest::qWait(200);
        });
        c.run(f);
        press.Stop();
        QTest::qWait(100);
        EXPECT_TRUE(press.done);
        EXPECT_EQ(Dump("Sheet_Data"), stored);
        EXPECT_EQ(s->GetLastRow(), rows);
        EXPECT_EQ(s->QuickGetText(SC_LABEL, 40), label);
        EXPECT_EQ(s->GetCurrentCol(), col);
        EXPECT_EQ(s->GetCurrentRow(), row);
        EXPECT_EQ(CUGSheet::c_sCopyBuffer, copied);
        EXPECT_EQ(g->Editor(), nullptr);
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
        // The status bar says that the command changed nothing.
        EXPECT_EQ(LastMessage(), _str(61047));
        CloseShown(f);
    }
}

// Keys typed into a command's progress window as they are typed after a cell (Return, keypad
// Enter, Space, letters), sent by the X server once the window is active: the command goes on and
// stores its rows as without them, and says its outcome as ever. Esc stops it: the sheet is as it
// was, no box follows, and the status bar says that nothing was changed.
TEST_F(SheetTyping, OnlyEscStopsACommandInItsProgressWindow)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is needed (kestrin.sh, .ci/run)";
    const auto setValue = &SetAmounts;
    const auto recalculate = &Recalculate;
    const struct Case {
        const char* what;
        std::function<void(CChildFrame*)> run;
        bool setsValue;        // Set value (else Recalculate)
        QStringList keys;      // xdotool's words
        int presses;           // key presses the window gets
        bool stops;
    } cases[] = {
        {"set value, Return", setValue, true, {"key", "Return"}, 1, false},
        {"set value, Return twice and keypad Enter", setValue, true, {"key", "Return", "Return", "KP_Enter"}, 3, false},
        {"set value, Space", setValue, true, {"key", "space"}, 1, false},
        {"set value, letters and digits", setValue, true, {"type", "--delay", "0", "c4x"}, 3, false},
        {"recalculate, Return", recalculate, false, {"key", "Return"}, 1, false},
        {"recalculate, Space and a letter", recalculate, false, {"key", "space", "c"}, 2, false},
        {"set value, Esc", setValue, true, {"key", "Escape"}, 1, true},
        {"recalculate, Return and then Esc", recalculate, false, {"key", "Return", "Escape"}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeJobs();
        AddDucts(3000, 1.0);   // more rows than show the progress window at once; areas to recalculate
        m_dbReset();
        const QString stored = Dump("Sheet_Data");
        CChildFrame* f = Show("Test A", "S1");
        ASSERT_NE(f, nullptr);
        CGridCtrl* g = f->GridView()->Grid();
        Click(g, SC_LABEL, 3);
        UI()->Reset();
        UI()->SetSilent(true);
        // Once the window is active: the keys, taken by the window before the run goes on.
        CProgressKeys keys;
        COnProgressWindow press([&](CProgressDlg*) {
            QProcess::execute(xdotool, c.keys);
            EXPECT_TRUE(QTest::qWaitFor([&] { return keys.count >= c.presses; }, int(TestTimeLimit(5000))));
        });
        c.run(f);
        press.Stop();
        QTest::qWait(100);
        ASSERT_TRUE(press.done);
        EXPECT_GE(keys.count, c.presses);
        EXPECT_EQ(g->Editor(), nullptr);
        if (c.stops) {
            EXPECT_EQ(Dump("Sheet_Data"), stored);
            EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
            EXPECT_EQ(LastMessage(), _str(61047));
        } else {
            if (c.setsValue) {
                EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND TeileID > 0 AND Amount <> 4", {kS1}), 0);
            } else {
                // Its outcome, which a stopped run does not say.
                EXPECT_EQ(Boxes(), QStringList{_str(1073)});
            }
            EXPECT_TRUE(Dump("Sheet_Data") != stored) << "nothing was stored";
            EXPECT_NE(LastMessage(), _str(61047));
        }
        CloseShown(f);
    }
}

} // namespace
