// The code editor: Tab to even columns, Esc, find and replace, the context menu's states,
// printing with line numbers and the word for context help.
#include "common/TestEnv.h"
#include "host/HostHelpers.h"
#include "platform/DrawSurface.h"
#include "script/CodeEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest/QTest>

namespace {

class CodeEditTest : public CTestEnv {};

QTextCursor CursorAt(CCodeEdit& e, int pos)
{
    QTextCursor c = e.textCursor();
    c.setPosition(pos);
    return c;
}

TEST_F(CodeEditTest, TabReachesTheNextEvenColumnOnEveryLine)
{
    struct Case { const char* text; int line, column; const char* expectLine; };
    const Case cases[] = {
        {"ab\ncd\nxyz", 0, 0, "  ab"},
        {"ab\ncd\nxyz", 2, 0, "  xyz"},
        {"ab\ncd\nxyz", 2, 3, "xyz "},
        {"ab\ncd\nxyz", 1, 1, "c d"},
        {"ab\ncd\nxyz", 1, 2, "cd  "},
    };
    for (const Case& c : cases) {
        CCodeEdit e;
        e.setPlainText(c.text);
        const QTextBlock block = e.document()->findBlockByNumber(c.line);
        e.setTextCursor(CursorAt(e, block.position() + c.column));
        QTest::keyClick(&e, Qt::Key_Tab);
        EXPECT_EQ(e.document()->findBlockByNumber(c.line).text(), QString(c.expectLine)) << c.line << ":" << c.column;
    }
    CCodeEdit ro;
    ro.setPlainText("ab");
    ro.setReadOnly(true);
    QTest::keyClick(&ro, Qt::Key_Tab);
    EXPECT_EQ(ro.toPlainText(), QString("ab"));
    EXPECT_EQ(CCodeEditRules::TabBlanks(0), 2);
    EXPECT_EQ(CCodeEditRules::TabBlanks(3), 1);
}

TEST_F(CodeEditTest, EscapeChangesNothing)
{
    CCodeEdit e;
    e.setPlainText("abc");
    e.selectAll();
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_EQ(e.toPlainText(), QString("abc"));
    EXPECT_EQ(e.GetSelText(), QString("abc"));
}

TEST_F(CodeEditTest, SearchRules)
{
    struct Case { const char* text; const char* find; bool whole, match, down; int selStart, selEnd; int expect; };
    const Case cases[] = {
        {"abc ab", "ab", true, false, true, 0, 0, 4},     // whole word skips "abc"
        {"ab cd", "ab", true, false, true, 0, 0, 0},
        {"abab", "ab", false, false, true, 0, 2, 2},      // right after the found one
        {"xAB", "ab", false, false, true, 0, 0, 1},       // case-blind
        {"xAB", "ab", false, true, true, 0, 0, -1},       // match case
        {"ab ab ab", "ab", false, false, false, 6, 8, 3},  // up: ends at or before the start
        {"ab abc", "ab", true, false, false, 6, 6, 0},    // up, whole word skips "abc"
        {"abc", "", false, false, true, 0, 0, -1},
        {"abc", "zz", false, false, true, 0, 0, -1},
    };
    for (const Case& c : cases) {
        KFindOptions o;
        o.find = c.find;
        o.wholeWord = c.whole;
        o.matchCase = c.match;
        o.down = c.down;
        EXPECT_EQ(CCodeEditRules::Find(c.text, o, c.selStart, c.selEnd), c.expect) << c.text << " / " << c.find;
    }
}

TEST_F(CodeEditTest, FindNextSelectsAndStopsAtTheEnd)
{
    CCodeEdit e;
    e.setPlainText("abab");
    e.setTextCursor(CursorAt(e, 0));
    KFindOptions o;
    o.find = "ab";
    e.SetFindOptions(o);
    ASSERT_TRUE(e.FindNext());
    EXPECT_EQ(e.textCursor().selectionStart(), 0);
    ASSERT_TRUE(e.FindNext());
    EXPECT_EQ(e.textCursor().selectionStart(), 2);
    EXPECT_EQ(e.GetSelText(), QString("ab"));
    // No further match down: the caret goes to the end of the text.
    EXPECT_FALSE(e.FindNext());
    EXPECT_FALSE(e.textCursor().hasSelection());
    EXPECT_EQ(e.textCursor().position(), 4);
}

TEST_F(CodeEditTest, ReplaceAndReplaceAll)
{
    CCodeEdit e;
    e.setPlainText("aaa");
    KFindOptions o;
    o.find = "a";
    o.replace = "b";
    e.SetFindOptions(o);
    e.ReplaceAll();
    EXPECT_EQ(e.toPlainText(), QString("bbb"));

    // A replacement that holds the find text does not run away.
    e.setPlainText("xax");
    o.replace = "aa";
    e.SetFindOptions(o);
    e.ReplaceAll();
    EXPECT_EQ(e.toPlainText(), QString("xaax"));

    // Replace: first finds, then replaces the selection that is the find text.
    e.setPlainText("one two one");
    e.setTextCursor(CursorAt(e, 0));
    o.find = "ONE";
    o.replace = "1";
    e.SetFindOptions(o);
    e.Replace();   // finds the first "one" and replaces it
    EXPECT_EQ(e.toPlainText(), QString("1 two one"));
    e.Replace();
    EXPECT_EQ(e.toPlainText(), QString("1 two 1"));
}

TEST_F(CodeEditTest, FindDialogIsModelessOnePerEditorAndNeedsAText)
{
    CCodeEdit e;
    e.setPlainText("abc abc");
    ASSERT_TRUE(e.Command(CCodeEdit::kReplace));
    CCodeFindDlg* dlg = e.FindDialog();
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(dlg->isModal());
    EXPECT_TRUE(e.IsFindOpen());
    // An empty find text: nothing can be searched or replaced.
    EXPECT_FALSE(dlg->FindButton()->isEnabled());
    EXPECT_FALSE(dlg->ReplaceAllButton()->isEnabled());
    // While it is open the menu greys find and replace, and no second one opens.
    std::unique_ptr<QMenu> menu = e.MakeContextMenu();
    for (QAction* a : menu->actions())
        if (a->data().toInt() == CCodeEdit::kFind || a->data().toInt() == CCodeEdit::kReplace)
            EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(e.Command(CCodeEdit::kFind));

    KFindOptions o;
    o.find = "abc";
    o.replace = "x";
    dlg->SetOptions(o);
    EXPECT_TRUE(dlg->ReplaceAllButton()->isEnabled());
    dlg->ReplaceAllButton()->click();
    EXPECT_EQ(e.toPlainText(), QString("x x"));

    dlg->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(e.IsFindOpen());
    EXPECT_FALSE(e.FindDialog());
    EXPECT_TRUE(e.Command(CCodeEdit::kFind));
}

TEST_F(CodeEditTest, ContextMenuGreying)
{
    QApplication::clipboard()->clear();
    CCodeEdit e;
    auto states = [&] {
        QMap<int, bool> m;
        std::unique_ptr<QMenu> menu = e.MakeContextMenu();
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                m[a->data().toInt()] = a->isEnabled();
        return m;
    };
    QMap<int, bool> s = states();
    EXPECT_EQ(s.size(), 8);
    for (int id : {199, 768, 769, 770, 771, 10338, 10339, 10340})
        EXPECT_FALSE(s.value(id)) << id;

    e.setPlainText("hello world");
    QTextCursor c = CursorAt(e, 0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    e.setTextCursor(c);
    QApplication::clipboard()->setText("x");
    s = states();
    for (int id : {768, 769, 770, 771, 10338, 10339, 10340})
        EXPECT_TRUE(s.value(id)) << id;
    e.setReadOnly(true);
    s = states();
    EXPECT_FALSE(s.value(768));
    EXPECT_FALSE(s.value(770));
    EXPECT_FALSE(s.value(771));
    EXPECT_TRUE(s.value(769));
    e.setReadOnly(false);
    e.selectAll();
    EXPECT_FALSE(states().value(10338));   // all selected already
}

TEST_F(CodeEditTest, PrintsPagesWithLineNumbers)
{
    CCodeEdit e;
    QStringList lines;
    for (int i = 1; i <= 130; ++i)
        lines << QString("line\t%1").arg(i);
    e.setPlainText(lines.join('\n'));
    CRecordingSurface dc;
    const int lh = dc.TextExtent("X", CCodeEdit::PrintFont()).height();
    ASSERT_GT(lh, 0);
    // y up, as the print road gives the area.
    KRect area;
    area.left = 100;
    area.top = 0;
    area.right = 2000;
    area.bottom = -60 * lh - lh / 2;
    EXPECT_EQ(e.GetPageCount(dc, area), 3);
    ASSERT_TRUE(e.PrintPage(dc, area, 3));
    QStringList texts;
    for (const auto& call : dc.Calls())
        if (call.kind == CRecordingSurface::TextCall)
            texts << call.text;
    ASSERT_EQ(texts.size(), 20);   // lines 121 to 130, number and text each
    EXPECT_EQ(texts.value(0), QString("121:"));
    EXPECT_EQ(texts.value(1), QString("line 121"));   // tab as a blank
    EXPECT_EQ(texts.value(18), QString("130:"));
    // The numbers end where "99999:" ends; the text starts after "99999:__"; lines go down.
    const auto& calls = dc.Calls();
    const KFont f = CCodeEdit::PrintFont();
    EXPECT_EQ(calls[0].points.value(0).x() + dc.TextExtent("121:", f).width(), 100 + dc.TextExtent("99999:", f).width());
    EXPECT_EQ(calls[1].points.value(0).x(), 100 + dc.TextExtent("99999:__", f).width());
    EXPECT_EQ(calls[2].points.value(0).y(), calls[0].points.value(0).y() - lh);

    // Exactly one page of lines is one page; an area lower than a line still prints.
    e.setPlainText(lines.mid(0, 60).join('\n'));
    area.bottom = -60 * lh;
    EXPECT_EQ(e.GetPageCount(dc, area), 1);
    area.bottom = -1;
    EXPECT_EQ(e.GetPageCount(dc, area), 60);
    EXPECT_TRUE(e.PrintPage(dc, area, 60));

    // Long lines are cut at 120 characters.
    EXPECT_EQ(CCodeEditRules::PrintedLine(QString(200, 'a')).size(), 120);
}

TEST_F(CodeEditTest, WordAtCaret)
{
    struct Case { const char* text; int caret; int selEnd; const char* expect; };
    const Case cases[] = {
        {"ab cd", 2, -1, "cd"},        // the scan starts at the character after the caret
        {"ab cd", 4, -1, "cd"},
        {"Ab Cd", 0, -1, "ab"},
        {"x &Macro y", 2, 8, "&Macro"},   // a selection as written
        {"ab cd", 5, -1, ""},          // at the line's end
        {"", 0, -1, ""},
        {"&date;", 1, -1, "&date"},
    };
    for (const Case& c : cases) {
        CCodeEdit e;
        e.setPlainText(c.text);
        QTextCursor cur = CursorAt(e, c.caret);
        if (c.selEnd >= 0)
            cur.setPosition(c.selEnd, QTextCursor::KeepAnchor);
        e.setTextCursor(cur);
        EXPECT_EQ(e.GetWordAtCaret(), QString(c.expect)) << c.text << " @" << c.caret;
    }
}

TEST_F(CodeEditTest, SelectLineLeavesTheLineBreakOut)
{
    for (const char* text : {"a\r\nbb\r\nccc\r\n", "a\nbb\nccc", "a\rbb\rccc"}) {
        CCodeEdit e;
        e.setPlainText(text);
        ASSERT_TRUE(e.SelectLine(2)) << text;
        EXPECT_EQ(e.GetSelText(), QString("ccc")) << text;
    }
    CCodeEdit e;
    e.setPlainText("a");
    EXPECT_FALSE(e.SelectLine(5));
}

} // namespace
