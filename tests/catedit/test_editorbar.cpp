// The parts editor on the demo catalogue: markers, saving, the questions before edits are
// lost, the macro list and the tests of the tabs, the definitions page, new and deleted parts,
// printing, help; and the rules it keeps without a window.
#include "ShellTestEnv.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "catalog/CatalogSets.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/EditorBar.h"
#include "catedit/PartDefinitions.h"
#include "catedit/PartEditorRules.h"
#include "catedit/ViewBars.h"
#include "jobs/JobsDatabase.h"
#include "script/CodeEdit.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest/QTest>

namespace {

// --- rules without a window ---------------------------------------------------------------------

TEST(PartEditorRules, MacroNames)
{
    // The keyword matches in upper or lower case and needs a blank or tab and then a name: "macros
    // x" and a bare "macro" list nothing. The name runs to the line's end without its outer
    // blanks, so "MACRO  Big One " gives "Big One". The indented "MACRO Vol" inside Area is not
    // listed, and CR, LF and CRLF end a line alike.
    struct Case { const char* text; QStringList names; };
    const Case cases[] = {
        {"macro Area\r\n  return 1\r\n  MACRO Vol\r\nendm", {"Area"}},
        {"macro Area\n  return 1\n  MACRO Vol\nendm", {"Area"}},
        {"include x\rMACRO  Big One \rendm", {"Big One"}},
        {"macros x\nmacro\nmacro\tTab", {"Tab"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPartEditorRules::MacroNames(c.text), c.names) << c.text;
}

TEST(PartEditorRules, TeileIDProposals)
{
    // Numbers below 10000 are raised by 10000 (123 gives 10123, 0 gives 10000), larger ones stay.
    // Letters are hashed into the range from 20000: for "AB", 'A' gives 65 + 32 = 97, then 97 *
    // 131 = 12707, mod 10000 = 2707, plus 66 + 32 = 2805, so 22805.
    struct Case { const char* alias; int id; };
    const Case cases[] = {{"123", 10123}, {"12345", 12345}, {"10123", 10123}, {"AB", 22805}, {"0", 10000}};
    for (const Case& c : cases)
        EXPECT_EQ(CPartEditorRules::ProposeTeileID(QString::fromUtf8(c.alias)), c.id) << c.alias;
    // A letter outside ASCII counts by its Windows-1252 byte, taken as signed.
    int h = 0;
    // 0xC4 as a signed char is -60, so the first step gives -60 + 32 = -28. The second gives -28 *
    // 131 = -3668, and with 49 + 32 added h ends at -3587.
    for (int c : {int(static_cast<signed char>(0xC4)), int('1')})
        h = (h * 131) % 10000 + c + 32;
    // The remainder of a negative number keeps its sign in C++, so this proposal lies below 20000:
    // 20000 - 3587 = 16413. Reading the byte as unsigned would give another id.
    EXPECT_EQ(CPartEditorRules::ProposeTeileID(QString::fromUtf8("Ä1")), 20000 + h % 10000);
}

TEST(PartEditorRules, Versions)
{
    EXPECT_EQ(CPartEditorRules::NextVersion("1.00"), QString("1.01"));
    // A step of 0.01 and rounding to two places: 1.109 becomes 1.119 and is written as 1.12.
    EXPECT_EQ(CPartEditorRules::NextVersion("1.109"), QString("1.12"));
    // An empty version counts as 0.
    EXPECT_EQ(CPartEditorRules::NextVersion(""), QString("0.01"));
}

// --- the bar on the demo catalogue --------------------------------------------------------------

class EditorBarTest : public CShellTest {
protected:
    void TearDown() override
    {
        // Neither setting belongs to the fixture object, so they would outlive the test. They are
        // put back here, where it also happens when an ASSERT ended the test early.
        CDialog::SetModalHandler({});
        SetKeyStateOverride(-1);
        CShellTest::TearDown();
    }
    // Null when the catalogue view is of another type. Editor() goes through this pointer
    // unchecked, so both need a started shell.
    CCatalogTabsBar* Bar() { return dynamic_cast<CCatalogTabsBar*>(GetCatalogView()); }
    CEditorBar* Editor() { return Bar()->Editor(); }
    void Sql(const QString& sql) { GetCatalog().GetDatabase()->Execute(sql); }
    QVariant Value(const QString& sql, const QVariantList& values = {})
    {
        // Asks the database itself and not the editor's part set, so the tests compare what was
        // really stored.
        return GetCatalog().GetDatabase()->SelectValue(sql, values);
    }
    // Starts, shows the editor and makes the straight duct (TeileID 1) current.
    void StartOnPart1()
    {
        // The ASSERT macros return from the function they stand in, which is why this helper is
        // void.
        ASSERT_TRUE(Start());
        Editor()->show();
        Bar()->SelectItem(111, 1);
        Bar()->ShowPart(1, QString(), "LBL", QString());
        ASSERT_TRUE(Editor()->PartSet());
        ASSERT_EQ(Editor()->PartSet()->m_TeileID, 1);
    }
    void Type(CEditorBar::Tab tab, const QString& text)
    {
        Editor()->SetActiveTab(tab);
        CCodeEdit* e = Editor()->Editor(tab);
        // Text is added at the end, so the tests can look for it with endsWith() in the stored
        // script.
        e->moveCursor(QTextCursor::End);
        // "\n; edited" splits into an empty first piece and "; edited": nothing is typed for the
        // first, then Return, then the text. Real key events are used so that the editor sees the
        // change as a user's typing.
        const QStringList lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(e, Qt::Key_Return);
            QTest::keyClicks(e, lines[i]);
        }
    }
    QString Title(UINT id, bool marked) { return marked ? _str(id) + " *" : _str(id); }
};

TEST_F(EditorBarTest, TypingMarksTheTabAndSavingWritesTheRecord)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    EXPECT_EQ(ed->Tabs()->count(), 8);
    EXPECT_EQ(ed->TabTitle(CEditorBar::Tab3D), Title(10014, false));
    EXPECT_EQ(ed->Editor(CEditorBar::TabFormulas)->toPlainText(), ed->PartSet()->m_Formulas);
    // Read before the save, because the expected versions below are counted from it.
    const QString version = Value("SELECT VersionInfo FROM Teile WHERE TeileID = 1").toString();

    Type(CEditorBar::Tab3D, "\n; edited");
    // The mark belongs to the tab that was typed in; the 2D tab beside it stays plain.
    EXPECT_EQ(ed->TabTitle(CEditorBar::Tab3D), Title(10014, true));
    EXPECT_EQ(ed->TabTitle(CEditorBar::Tab2D), Title(10013, false));
    EXPECT_TRUE(ed->IsModified());

    // Typing left the caret at the end of the text. A reload that simply set the text again would
    // put it back to the start.
    const int caret = ed->Editor(CEditorBar::Tab3D)->textCursor().position();
    ASSERT_TRUE(ed->Save());
    // Shown again after the save, the text keeps its caret.
    EXPECT_EQ(ed->Editor(CEditorBar::Tab3D)->textCursor().position(), caret);
    for (int t = 0; t < CEditorBar::TabCount; ++t)
        EXPECT_FALSE(ed->TabTitle(CEditorBar::Tab(t)).endsWith(" *")) << t;
    EXPECT_FALSE(ed->IsModified());
    EXPECT_TRUE(Value("SELECT Drawing3D FROM Teile WHERE TeileID = 1").toString().endsWith("; edited"));
    // One save is one version step, however many characters were typed.
    const QString once = CPartEditorRules::NextVersion(version);
    EXPECT_EQ(Value("SELECT VersionInfo FROM Teile WHERE TeileID = 1").toString(), once);
    // Nothing is typed between these two saves, yet each counts one step: from a stored 1.00 the
    // first save gives 1.01 and these two end at 1.03.
    ASSERT_TRUE(ed->Save());
    ASSERT_TRUE(ed->Save());
    EXPECT_EQ(Value("SELECT VersionInfo FROM Teile WHERE TeileID = 1").toString(),
              CPartEditorRules::NextVersion(CPartEditorRules::NextVersion(once)));
}

TEST_F(EditorBarTest, UnsavedEditsAskBeforeTheyGo)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    const QString stored = ed->PartSet()->m_Formulas;
    // These edits must be gone after the answer No; the stored text read above is what the
    // database has to show at the end.
    Type(CEditorBar::TabFormulas, "\n; not kept");
    // Another part: question 10018; No drops the edits and loads it.
    UI()->QueueAnswer(IDNO);
    // The answer has to be queued before this call, as the question comes up while the part is
    // being changed.
    Bar()->NextPart(true);
    ASSERT_EQ(Boxes(10018).size(), 1);
    EXPECT_NE(ed->PartSet()->m_TeileID, 1);
    EXPECT_FALSE(ed->IsModified());
    EXPECT_EQ(Value("SELECT Formulas FROM Teile WHERE TeileID = 1").toString(), stored);

    // Hiding the bar with edits asks too; Yes saves them.
    Type(CEditorBar::Tab2D, "\n; kept");
    // The step above left part 1, so the id of the part now shown is kept for the query after the
    // bar is hidden.
    const long id = ed->PartSet()->m_TeileID;
    UI()->QueueAnswer(IDYES);
    ed->hide();
    // The question need not come within hide() itself, so the event loop runs until it is there.
    // The count is 2 because the box from NextPart() is still in the record.
    QTRY_COMPARE(Boxes(10018).size(), 2);
    EXPECT_TRUE(Value("SELECT Drawing2D FROM Teile WHERE TeileID = ?", {qint64(id)}).toString().endsWith("; kept"));

    // Discard: the texts of the record come back.
    ed->show();
    Type(CEditorBar::Tab2D, "xyz");
    // Discard() asks nothing and takes the texts from the record in the part set, which the
    // unsaved typing has not touched.
    ed->Discard();
    EXPECT_EQ(ed->Editor(CEditorBar::Tab2D)->toPlainText(), ed->PartSet()->m_Drawing2D);
    EXPECT_FALSE(ed->IsModified());
}

TEST_F(EditorBarTest, ARefusedSaveKeepsTheEdits)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    // RAISE(ABORT) makes the database refuse every update of Teile and passes its own text up,
    // which the error box must carry.
    Sql("CREATE TRIGGER refuse_parts BEFORE UPDATE ON Teile BEGIN SELECT RAISE(ABORT, 'parts are frozen'); END");
    // Kept to show that a refused save does not leave a raised version number on the definitions
    // page.
    const QString version = ed->Definitions()->Edit(1055)->text();
    Type(CEditorBar::Tab3D, "\n; edited");
    EXPECT_FALSE(ed->Save());
    const QStringList boxes = Boxes(60402);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("parts are frozen"));
    // After the refusal the mark, the typed text and the modified state all stay, so the user can
    // try again without loss.
    EXPECT_EQ(ed->TabTitle(CEditorBar::Tab3D), Title(10014, true));
    EXPECT_TRUE(ed->Editor(CEditorBar::Tab3D)->toPlainText().endsWith("; edited"));
    EXPECT_EQ(ed->Definitions()->Edit(1055)->text(), version);
    EXPECT_TRUE(ed->IsModified());
}

TEST_F(EditorBarTest, ShiftReformatsOnlyTheActiveScript)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    const QString messy = "macro X\nreturn 1\nendm";
    // Both tabs get the same text, so a difference in the stored columns can come from the
    // reformatting alone.
    ed->Editor(CEditorBar::TabFormulas)->setPlainText(messy);
    ed->Editor(CEditorBar::TabPrices)->setPlainText(messy);
    ed->SetActiveTab(CEditorBar::TabFormulas);
    // Stands in for the held Shift key while Save() runs; TearDown() takes it back.
    SetKeyStateOverride(2);
    ASSERT_TRUE(ed->Save());
    QString expected = messy;
    CCatalog::ReformatMacro(expected);
    // Without this the test would also pass if ReformatMacro() left the text as it was, since
    // saving it unformatted would then look right.
    ASSERT_NE(expected, messy);
    EXPECT_EQ(Value("SELECT Formulas FROM Teile WHERE TeileID = 1").toString(), expected);
    EXPECT_EQ(Value("SELECT Prices FROM Teile WHERE TeileID = 1").toString(), messy);
}

TEST_F(EditorBarTest, MacroListAndTheFormulaTest)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    ed->SetActiveTab(CEditorBar::TabFormulas);
    QComboBox* list = ed->MacroList();
    // The checks below pick macros by name where they can, because the list is filled anew for the
    // tab that is shown.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QString("Flaeche"));
    EXPECT_TRUE(ed->CanTest());
    EXPECT_TRUE(list->isEnabled());

    ed->Test();
    // Boxes() returns the boxes since the test began, so the expected count grows by one with each
    // run and the newest is the last entry.
    QStringList boxes = Boxes(10020);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("Flaeche"));
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8("2.40 m²"))) << boxes[0].toStdString();

    // The prices: the demo's unit price with its unit; a result without unit takes the
    // currency symbol.
    ed->SetActiveTab(CEditorBar::TabPrices);
    list->setCurrentIndex(list->findText("Flaeche"));
    ed->Test();
    boxes = Boxes(10020);
    ASSERT_EQ(boxes.size(), 2);
    // 28.175 is shown with two decimals, rounded up to 28.18.
    EXPECT_TRUE(boxes[1].contains(QString::fromUtf8("28.18 EUR/m²")))   // 24.5 x 1.15 = 28.175
        << boxes[1].toStdString();
    ed->Editor(CEditorBar::TabPrices)->setPlainText("macro Gewicht\n  return 4.2*dicke\nendm\n");
    // The list is checked against the new text only after the tab was left and entered again;
    // setPlainText() alone is not relied on to refill it.
    ed->SetActiveTab(CEditorBar::Tab2D);
    ed->SetActiveTab(CEditorBar::TabPrices);
    list->setCurrentIndex(list->findText("Gewicht"));
    ed->Test();
    boxes = Boxes(10020);
    ASSERT_EQ(boxes.size(), 3);
    // 4.2*dicke is a plain number without a unit, and on the prices tab such a result is taken as
    // money.
    EXPECT_TRUE(boxes[2].contains(GetCatalog().GetCurrencySym())) << boxes[2].toStdString();

    // A formula without unit takes the catalogue's default units.
    ed->SetActiveTab(CEditorBar::TabFormulas);
    ed->Editor(CEditorBar::TabFormulas)->setPlainText("macro Plain\n  return 5\nendm\n");
    ed->SetActiveTab(CEditorBar::Tab2D);
    ed->SetActiveTab(CEditorBar::TabFormulas);
    ASSERT_EQ(list->count(), 1);
    ed->Test();
    boxes = Boxes(10020);
    ASSERT_EQ(boxes.size(), 4);
    // The same kind of plain result on the formulas tab gets the catalogue constant instead of the
    // currency: 5 becomes "5.00" and the default units.
    EXPECT_TRUE(boxes[3].contains("5.00 " + GetCatalog().GetConstant("Default Units"))) << boxes[3].toStdString();

    // No macro: no test, and the list is disabled.
    ed->SetActiveTab(CEditorBar::TabFormulas);
    // A script with statements but no macro line leaves nothing to choose, so both the list and
    // the test have to be off.
    ed->Editor(CEditorBar::TabFormulas)->setPlainText("let a=1\n");
    ed->SetActiveTab(CEditorBar::Tab2D);
    ed->SetActiveTab(CEditorBar::TabFormulas);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(ed->CanTest());
    EXPECT_FALSE(list->isEnabled());
    ed->SetActiveTab(CEditorBar::TabDefinitions);
    EXPECT_FALSE(ed->CanTest());
    ed->SetActiveTab(CEditorBar::TabChecks);
    // The checks tab can be tested although it takes no macro from a script; the definitions page
    // above has nothing to run.
    EXPECT_TRUE(ed->CanTest());
}

TEST_F(EditorBarTest, AFailingMacroShowsItsLine)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    ed->SetActiveTab(CEditorBar::TabFormulas);
    // The unknown name stands in the third line, after a good one, so a wrong line offset would
    // select other text.
    ed->Editor(CEditorBar::TabFormulas)->setPlainText("macro Bad\r\n  let x = 1\r\n  let y = nosuchthing + 1\r\nendm\r\n");
    ed->SetActiveTab(CEditorBar::Tab2D);
    ed->SetActiveTab(CEditorBar::TabFormulas);
    ed->SetActiveTab(CEditorBar::Tab3D);
    // The test runs on the Formulas tab; the error brings the tab and line back.
    ed->SetActiveTab(CEditorBar::TabFormulas);
    // The caret starts far from the faulty line, so the selection found at the end can only come
    // from the error handling.
    ed->Editor(CEditorBar::TabFormulas)->moveCursor(QTextCursor::Start);
    ed->Test();
    EXPECT_FALSE(GetErrorText().isEmpty());
    EXPECT_EQ(ed->ActiveTab(), int(CEditorBar::TabFormulas));
    // The selection is the whole line with its leading blanks and without the line break.
    EXPECT_EQ(ed->Editor(CEditorBar::TabFormulas)->GetSelText(), QString("  let y = nosuchthing + 1"));
}

TEST_F(EditorBarTest, GotoScriptLine)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    // The same three lines with CRLF and LF: the jump goes by line number, so the length of the
    // line break must not shift it.
    for (const char* text : {"a\r\nbb\r\nccc\r\n", "a\nbb\nccc"}) {
        ed->Editor(CEditorBar::Tab3D)->setPlainText(text);
        // Starts from another tab, so that the change to the 3D tab is the work of
        // GotoScriptLine().
        ed->SetActiveTab(CEditorBar::TabDefinitions);
        // Lines count from 0 here: 2 is the third line, "ccc".
        Bar()->GotoScriptLine(154, 2, QString());
        EXPECT_EQ(ed->ActiveTab(), int(CEditorBar::Tab3D));
        EXPECT_EQ(ed->Editor(CEditorBar::Tab3D)->GetSelText(), QString("ccc")) << text;
    }
    // The prices have their own id.
    Bar()->GotoScriptLine(155, 0, QString());
    EXPECT_EQ(ed->ActiveTab(), int(CEditorBar::TabPrices));
    // Hidden: nothing moves.
    ed->hide();
    // 152 names another script than the prices; with the bar hidden the prices tab set above has
    // to stay active.
    Bar()->GotoScriptLine(152, 0, QString());
    EXPECT_EQ(ed->ActiveTab(), int(CEditorBar::TabPrices));
}

TEST_F(EditorBarTest, DefinitionsPage)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    CPartDefinitionsPage* page = ed->Definitions();
    EXPECT_TRUE(page->Edit(1028)->isReadOnly());
    EXPECT_EQ(page->AliasID(), QString("100"));

    // Typing in Bez, then choosing a frame link: Bez keeps the typed text, the letters go lower
    // case and the tab is marked.
    QLineEdit* bez = page->Edit(1039);
    // Selecting the old name first makes the typed text replace it. The keys make this a user's
    // edit, which marks the tab.
    bez->setFocus();
    bez->selectAll();
    QTest::keyClicks(bez, "Typed name");
    EXPECT_EQ(ed->TabTitle(CEditorBar::TabDefinitions), Title(10012, true));
    CChoiceCombo* link = page->FrameLinkCombo();
    ASSERT_GT(link->count(), 1);
    link->setCurrentIndex(1);
    EXPECT_EQ(bez->text(), QString("Typed name"));
    // Compared with its own lower case, so the check holds whichever frame link the demo data has
    // at index 1.
    EXPECT_EQ(page->Edit(1052)->text(), page->Edit(1052)->text().toLower());

    // An AliasID another part has: refused, nothing written.
    const QString other = Value("SELECT AliasID FROM Teile WHERE TeileID <> 1 LIMIT 1").toString();
    // Taken from another part of the demo data, so it is certain to be in use.
    page->Edit(1027)->setText(other);
    EXPECT_FALSE(ed->Save());
    EXPECT_EQ(Boxes(60403).size(), 1);
    EXPECT_EQ(Value("SELECT AliasID FROM Teile WHERE TeileID = 1").toString(), QString("100"));
    // Still one owner: the refused alias was not written to a second part.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile WHERE AliasID = ?", {other}).toInt(), 1);

    // Two-line remarks come back as they were stored.
    Sql("UPDATE Teile SET Remarks_ENU = 'first' || char(13) || char(10) || 'second' WHERE TeileID = 1");
    // The remarks were changed by SQL behind the part set, so the record is read again, found and
    // shown. Otherwise the next save would work from the old remarks.
    Editor()->PartSet()->Requery();
    Editor()->PartSet()->FindFirst("TeileID = ?", {qint64(1)});
    Editor()->ShowPart(false, true);
    // ShowPart() filled the fields from the record again, so the name typed earlier has to be
    // entered once more.
    page->Edit(1039)->setText("Typed name");
    // QLineEdit::setText() does not count as an edit by the user (textEdited is not emitted), so
    // the page is marked by hand.
    page->SetModified(true);
    // A free one is stored with the typed name.
    page->Edit(1027)->setText("100X");
    ASSERT_TRUE(ed->Save());
    EXPECT_EQ(Value("SELECT AliasID FROM Teile WHERE TeileID = 1").toString(), QString("100X"));
    // The save writes the remarks together with the name and alias, and the CRLF between the two
    // lines must survive the way through the page.
    EXPECT_EQ(Value("SELECT Remarks_ENU FROM Teile WHERE TeileID = 1").toString(), QString("first\r\nsecond"));
    EXPECT_EQ(Value("SELECT Bez_ENU FROM Teile WHERE TeileID = 1").toString(), QString("Typed name"));
}

TEST_F(EditorBarTest, NewPartChecksAndCopies)
{
    StartOnPart1();
    CTeileSet& set = *Editor()->PartSet();
    QString error;
    struct Case { const char* alias; long id; const char* name; long copy; int cls; int message; };
    // The rows spoil one input at a time. An empty alias or a zero id gives 1203, a blank name
    // 1204, a taken alias or id 1205. Class -1 is refused with 1207 when there is no part to copy
    // from, and with 1206 when the part to copy does not exist.
    const Case refused[] = {
        {"", 30001, "x", 0, 1, 1203},
        {"900", 0, "x", 0, 1, 1203},
        {"900", 30001, " ", 0, 1, 1204},
        {"100", 30001, "x", 0, 1, 1205},   // the straight duct's alias
        {"900", 1, "x", 0, 1, 1205},       // its TeileID
        {"900", 30001, "x", 0, -1, 1207},
        {"900", 30001, "x", 999999, -1, 1206},
    };
    const int before = Value("SELECT COUNT(*) FROM Teile").toInt();
    for (const Case& c : refused) {
        KNewPart p{c.alias, c.id, c.name, c.copy, c.cls};
        EXPECT_EQ(AddNewPart(set, p, error), c.message) << c.alias << " " << c.id;
    }
    // A refusal must come before anything is inserted, so the number of parts is the same after
    // the seven tries.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile").toInt(), before);

    // A copy of the straight duct: class, scripts and checks; no Kurz, no prices.
    const int checks = Value("SELECT COUNT(*) FROM Tests WHERE TeileID = 1").toInt();
    // With no checks on the original, comparing the counts below would prove nothing.
    ASSERT_GT(checks, 0);
    // Class -1 is allowed here because the class comes from the copied part. The return value 0
    // means success; other values are message ids.
    KNewPart copy{"901", 30001, "Copied duct", 1, -1};
    ASSERT_EQ(AddNewPart(set, copy, error), 0) << error.toStdString();
    // The part set now stands on the new record, not on the one it was copied from.
    EXPECT_EQ(set.m_TeileID, 30001);
    const CDbRows row = GetCatalog().GetDatabase()->Select("SELECT * FROM Teile WHERE TeileID = 30001");
    ASSERT_EQ(row.Count(), 1);
    const CDbRows orig = GetCatalog().GetDatabase()->Select("SELECT * FROM Teile WHERE TeileID = 1");
    for (const char* col : {"ClassID", "Formulas", "Drawing2D", "Drawing3D", "Shapes", "Felder", "Defaults"})
        EXPECT_EQ(row.Value(0, col), orig.Value(0, col)) << col;
    EXPECT_TRUE(row.Value(0, "Kurz_ENU").toString().isEmpty());
    EXPECT_TRUE(row.Value(0, "Prices").toString().isEmpty());
    EXPECT_EQ(row.Value(0, "VersionInfo").toString(), QString("1.00"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Tests WHERE TeileID = 30001").toInt(), checks);

    // A check row the database refuses: nothing of the part is stored.
    Sql("CREATE TRIGGER refuse_tests BEFORE INSERT ON Tests BEGIN SELECT RAISE(ABORT, 'no checks'); END");
    // The trigger refuses the checks and not the part, so the failure comes in the middle of the
    // copy and the part's own row has to go as well.
    KNewPart refusedCopy{"902", 30002, "Second copy", 1, -1};
    EXPECT_EQ(AddNewPart(set, refusedCopy, error), 1208);
    EXPECT_TRUE(error.contains("no checks"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile WHERE TeileID = 30002").toInt(), 0);

    // Through the dialog: the proposal follows the AliasID as it is typed.
    CDialog::SetModalHandler([](CDialog& d) {
        // In this dialog 1028 is the alias field. On the definitions page that is 1027, and 1028
        // is read-only there.
        auto* alias = d.Control<QLineEdit>(1028);
        alias->setText("1234");
        // 1234 is below 10000, so the proposal is 10000 + 1234, already there before OK is
        // pressed.
        EXPECT_EQ(d.Control<QLineEdit>(1029)->text(), QString("11234"));
        d.Control<QLineEdit>(1098)->setText("New duct");
        d.Press(IDOK);
    });
    ASSERT_TRUE(Editor()->NewPart());
    // The editor moves to the part just made. The trigger on Tests is still in place, so this way
    // of adding a part cannot insert check rows.
    EXPECT_EQ(Editor()->PartSet()->m_TeileID, 11234);
    EXPECT_EQ(Editor()->Definitions()->AliasID(), QString("1234"));
}

TEST_F(EditorBarTest, DeletingAPartUsedBySheetRowsAsksFirst)
{
    StartOnPart1();
    {
        // The connection lives in its own block, so it is gone before DeletePart() looks into the
        // jobs.
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        jobs.Execute("INSERT INTO Sheet_Data (SheetID, RowID, TeileID, Label) VALUES (5, 1, 1, 'r1')");
        jobs.Execute("INSERT INTO Sheet_Data (SheetID, RowID, TeileID, Label) VALUES (5, 2, 1, 'r2')");
    }
    const int checks = Value("SELECT COUNT(*) FROM Tests WHERE TeileID = 1").toInt();
    UI()->QueueAnswer(IDNO);
    EXPECT_FALSE(Editor()->DeletePart());
    QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_FALSE(boxes.isEmpty());
    // The number in the question counts the sheet rows inserted above, two of them.
    EXPECT_EQ(boxes.last().text, FormatStr(60401, "2"));
    // The second button, No, is the default, so a hasty Enter does not delete the part.
    EXPECT_TRUE(boxes.last().type & MB_DEFBUTTON2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile WHERE TeileID = 1").toInt(), 1);

    UI()->QueueAnswer(IDYES);
    ASSERT_TRUE(Editor()->DeletePart());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Teile WHERE TeileID = 1").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Tests WHERE TeileID = 1").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accessories_Formulas WHERE TeileID = 1").toInt(), 0);
    // Makes sure that there were checks to delete; otherwise the zero count for Tests above would
    // say nothing.
    EXPECT_GT(checks, 0);
    // The list forgets it and shows the next part.
    EXPECT_FALSE(Bar()->PartPos(1));
    EXPECT_NE(Bar()->CurrentPartID(), 1);
    // The bar and the editor must agree on the part that follows, or edits would go to another
    // part than the one selected.
    EXPECT_EQ(Editor()->PartSet()->m_TeileID, Bar()->CurrentPartID());
}

TEST_F(EditorBarTest, ChecksAndAccessoriesTests)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    ed->SetActiveTab(CEditorBar::TabChecks);
    ed->Test();
    ed->SetActiveTab(CEditorBar::TabAccessories);
    ed->Test();
    const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 2);
    // Whether the demo's own checks and accessories pass is left open: the text is either the one
    // for no findings or the one that heads a list of them.
    for (const CUiCall& b : boxes) {
        EXPECT_EQ(b.caption, _str(1313));
        EXPECT_TRUE(b.text == _str(1078) || b.text.startsWith(_str(1312))) << b.text.toStdString();
    }
    // A check that fails with the defaults is named.
    Sql("INSERT INTO Tests (Field, Expression, Message_ENU, Message_DEU, TeileID) VALUES ('A', 'A > 10', 'A too large here', 'A zu groß', 1)");
    // The row was inserted by SQL past the catalogue, so its caches are dropped to have the new
    // check read.
    GetCatalog().DropCaches();
    ed->SetActiveTab(CEditorBar::TabChecks);
    ed->Test();
    const CUiCall last = UI()->CallsOf(CUiCall::Box).last();
    EXPECT_TRUE(last.text.startsWith(_str(1312))) << last.text.toStdString();
    EXPECT_TRUE(last.text.contains("A too large here")) << last.text.toStdString();
}

TEST_F(EditorBarTest, PrintsTheScriptWithLineNumbers)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    ed->SetActiveTab(CEditorBar::TabFormulas);
    const QString pdf = Path("script.pdf");
    KPrintAnswer answer;
    answer.outputFile = pdf;
    // The queued answer takes the place of the print dialog and sends the output to the PDF.
    UI()->QueuePrint(answer);
    ASSERT_TRUE(ed->Print());
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    // The text can be checked only with this external tool. That the file was written is already
    // proved above, so a missing tool skips the rest and does not fail.
    if (!text.waitForFinished(20000) || text.exitCode() != 0)
        GTEST_SKIP() << "pdftotext is not available";
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // The heading is made of the alias, not the TeileID, and the title of the printed tab.
    EXPECT_TRUE(out.contains("Part no.: 100 - " + _str(10015))) << out.toStdString();
    EXPECT_TRUE(out.contains("1:")) << out.toStdString();
    EXPECT_TRUE(out.contains("macro Flaeche")) << out.toStdString();
    // The definitions page prints nothing.
    ed->SetActiveTab(CEditorBar::TabDefinitions);
    EXPECT_FALSE(ed->Print());
}

TEST_F(EditorBarTest, HelpByTab)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    // The page shown, or the error that names the missing page.
    auto lastPage = [] {
        const QVector<CUiCall> calls = UI()->Calls();
        // Searched from the newest call back. An error counts too, as it names the page that is
        // missing, so the test does not need the help pages to be installed. Native separators are
        // turned to slashes for the comparisons.
        for (int i = calls.size() - 1; i >= 0; --i)
            if (calls[i].kind == CUiCall::Page || calls[i].kind == CUiCall::Error)
                return QDir::fromNativeSeparators(calls[i].text);
        return QString();
    };
    ed->SetActiveTab(CEditorBar::TabChecks);
    ed->Help();
    EXPECT_TRUE(lastPage().contains("Parts_Editor/Checks")) << lastPage().toStdString();
    ed->SetActiveTab(CEditorBar::TabAccessories);
    ed->Help();
    EXPECT_TRUE(lastPage().contains("Parts_Editor/Accessories"));
    ed->SetActiveTab(CEditorBar::TabPrices);
    ed->Help();
    // The prices tab has no page of its own and leads to the editor's general one.
    EXPECT_TRUE(lastPage().contains("Parts_Editor.htm")) << lastPage().toStdString();
    // The catalogue bar's own help, also from F1 on one of its lists.
    Bar()->HelpRequest();
    EXPECT_TRUE(lastPage().contains("About/About_Catalog"));
    ed->SetActiveTab(CEditorBar::TabChecks);
    // Brings up another page first. Without it the last page would still be About_Catalog from the
    // call above, and the F1 check would pass even if the key did nothing.
    ed->Help();
    ASSERT_TRUE(Bar()->List(0));
    QTest::keyClick(Bar()->List(0), Qt::Key_F1);
    EXPECT_TRUE(lastPage().contains("About/About_Catalog")) << lastPage().toStdString();
}

TEST_F(EditorBarTest, CommandsReachTheEditorWhileItHasTheFocus)
{
    StartOnPart1();
    CEditorBar* ed = Editor();
    Type(CEditorBar::Tab2D, "; x");
    ed->Editor(CEditorBar::Tab2D)->setFocus();
    CCmdUI save(ID_EDITOR_SAVE);
    // Some platforms give a test window no focus; the command is then not checked, as its way to
    // the editor depends on the focus.
    if (QApplication::focusWidget() == ed->Editor(CEditorBar::Tab2D)) {
        EXPECT_TRUE(Bar()->OnCmdMsg(ID_EDITOR_SAVE, &save));
        EXPECT_TRUE(save.m_bEnabled);
    }
    // The macro list's selection reaches it without the focus.
    ed->SetActiveTab(CEditorBar::TabFormulas);
    // Takes the focus out of the editor, to show that this command does not need it.
    Bar()->setFocus();
    EXPECT_TRUE(Bar()->OnCmdMsg(ID_MACRO_LIST, nullptr));
    EXPECT_EQ(Boxes(10020).size(), 1);
}

} // namespace

// The window's own part views in the three view bars.
namespace {

// Counts different colours as a rough sign that something was drawn. It looks at every second
// pixel in both directions and stops at 17, so results run from 0 for an empty image to 17; a test
// for more than 16 asks for that upper end.
int Colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            seen.insert(image.pixel(x, y));
            if (seen.size() > 16)
                return int(seen.size());
        }
    return int(seen.size());
}

TEST_F(EditorBarTest, ViewBarsShowTheStraightDuctInTheRealViews)
{
    ASSERT_TRUE(Start());
    CCatalogTabsBar* bar = Bar();
    for (auto which : {CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes}) {
        bar->GetSubBar(which)->show();
        bar->GetSubBar(which)->resize(400, 300);
        // The placeholder view would let the bars show up without any drawing, so the real views
        // are made sure of first.
        EXPECT_FALSE(dynamic_cast<CPlaceholderView*>(bar->ViewBar(which)->View())) << which;
    }
    // The spy is connected before the part is chosen. The redraw is expected later, from the event
    // loop: wait() reports a signal that arrives while it is waiting.
    QSignalSpy redrawn(bar, &CCatalogTabsBar::Redrawn);
    bar->SelectItem(111, 1);
    bar->ShowPart(1, QString(), "LBL", QString());
    ASSERT_TRUE(redrawn.wait(5000));
    EXPECT_EQ(bar->GetSubBar(CCatalogBar::Bar2D)->windowTitle(), bar->PartSet()->m_Bez);
    EXPECT_EQ(bar->GetSubBar(CCatalogBar::Bar3D)->windowTitle(), bar->PartSet()->m_Bez);
    for (auto which : {CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes}) {
        QWidget* view = bar->ViewBar(which)->View()->Widget();
        // Lets pending paint events finish before the view is grabbed.
        QApplication::processEvents();
        const QImage image = view->grab().toImage();
        // A view that drew nothing would have its background colour alone.
        EXPECT_GT(Colours(image), 1) << which;
    }
    // The shapes view's pieces reach the macro list on the Shapes tab.
    CEditorBar* ed = Editor();
    ed->show();
    ed->SetActiveTab(CEditorBar::TabShapes);
    bar->Refresh(false);
    // Refresh() draws again later, and the shape names are compared after that second redraw.
    ASSERT_TRUE(redrawn.wait(5000));
    EXPECT_EQ(ed->MacroList()->count(), bar->ViewBar(CCatalogBar::BarShapes)->ShapeNames().size());
    // Two empty lists would also be equal in the check above.
    EXPECT_GT(ed->MacroList()->count(), 0);
}

} // namespace

// The main window with the catalogue bar, the three view bars and the parts editor on the
// straight duct's formulas: written to build/screenshots/catalog_ui.png for a look.
namespace {

TEST_F(EditorBarTest, ScreenshotOfTheCatalogueWindow)
{
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_TRUE(frame);
    frame->resize(1600, 1000);
    frame->show();
    CCatalogTabsBar* bar = Bar();
    for (auto which : {CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes})
        bar->GetSubBar(which)->show();
    Editor()->show();
    frame->UpdateEditToolBar();
    QSignalSpy redrawn(bar, &CCatalogTabsBar::Redrawn);
    bar->SelectItem(111, 1);
    bar->ShowPart(1, QString(), "LBL", QString());
    Editor()->SetActiveTab(CEditorBar::TabFormulas);
    ASSERT_TRUE(redrawn.wait(5000));
    // Redrawn tells of the views; the rest of the window gets a moment more to paint before the
    // picture is taken.
    QTest::qWait(300);
    const QImage shot = frame->grab().toImage();
    const QString dir = QDir(BinDir()).absoluteFilePath("../screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(QDir(dir).filePath("catalog_ui.png")));
    EXPECT_GT(Colours(shot), 16);
    EXPECT_TRUE(bar->IsEditorVisible());
    // The definitions page and the new-part dialog beside it.
    Editor()->SetActiveTab(CEditorBar::TabDefinitions);
    Editor()->resize(900, 420);
    QTest::qWait(100);
    EXPECT_TRUE(Editor()->grab().save(QDir(dir).filePath("catalog_definitions.png")));
    CNewPartDlg dlg(*Editor()->PartSet(), frame);
    // Filled and shown by hand, not run as a modal dialog, which would block until it was closed
    // and leave no chance to grab it.
    dlg.Initialize();
    dlg.show();
    QTest::qWait(100);
    EXPECT_TRUE(dlg.grab().save(QDir(dir).filePath("catalog_newpart.png")));
}

} // namespace

namespace {

// Floating the bar or minimising the window is no leaving of the part.
TEST_F(EditorBarTest, FloatingTheBarAsksNothing)
{
    StartOnPart1();
    Frame()->show();
    CEditorBar* ed = Editor();
    Type(CEditorBar::Tab2D, "; x");
    // Qt hides and shows a dock widget again when it changes between docked and floating. These
    // hide events must not be taken for the user closing the bar, which does ask.
    ed->setFloating(true);
    // The question after hiding may come from the event loop, so the test waits here; otherwise it
    // could miss one that is still on its way.
    QTest::qWait(50);
    ed->setFloating(false);
    QTest::qWait(50);
    EXPECT_EQ(Boxes(10018).size(), 0);
    // No question alone is not enough: the edits must still be there, neither saved nor dropped.
    EXPECT_TRUE(ed->IsModified());
    // Minimising makes the bar disappear with the window, and that too is no leaving of the part.
    Frame()->showMinimized();
    QTest::qWait(50);
    Frame()->showNormal();
    QTest::qWait(50);
    EXPECT_EQ(Boxes(10018).size(), 0);
}

} // namespace

namespace {

// Closing the catalogue (the program ends) with unsaved edits offers to save them first.
TEST_F(EditorBarTest, ClosingTheCatalogueOffersToSave)
{
    StartOnPart1();
    Type(CEditorBar::Tab3D, "; last words");
    // Queued first, because the question comes up inside Close().
    UI()->QueueAnswer(IDYES);
    GetCatalog().Close(true);
    EXPECT_EQ(Boxes(10018).size(), 1);
    // Value() reads through the open catalogue, so it is opened again; the text found then comes
    // from the file and not from memory.
    ASSERT_TRUE(GetCatalog().Open(Path("db/RiduVez.kdb")));
    EXPECT_TRUE(Value("SELECT Drawing3D FROM Teile WHERE TeileID = 1").toString().endsWith("; last words"));
}

} // namespace

