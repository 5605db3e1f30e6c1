// The dialogs of jobs and sheets, driven as a person would: values typed, buttons pressed.
#include "SheetTestEnv.h"
#include "common/TypedNumbers.h"
#include "host/Controls.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/RemoteData.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <limits>
#include <memory>

namespace {

class JobDialogsTest : public CSheetEngineTest {};

TEST_P(JobDialogsTest, GotoRowAndInsertRowsKeepTheirRanges)
{
    for (long v : {1L, 11L}) {
        CGotoRowDlg dlg(10);
        dlg.Initialize();
        dlg.Edit()->setText(QString::number(v));
        dlg.Press(IDOK);
        EXPECT_TRUE(dlg.EndedWithOK()) << v;
        EXPECT_EQ(dlg.Result(), v - 1);
    }
    UI()->Reset();
    CGotoRowDlg dlg(10);
    dlg.Initialize();
    dlg.Edit()->setText("0");
    dlg.Press(IDOK);
    EXPECT_FALSE(dlg.HasEnded());
    EXPECT_EQ(dlg.Edit()->text(), "11");
    EXPECT_EQ(Boxes(), QStringList{FormatStr(1180, 11)});

    // A number out of range says so under the dialog's caption, a warning that asks nothing.
    for (const char* bad : {"0", "101", "x", ""}) {
        UI()->Reset();
        CInsertRowsDlg rows;
        rows.Initialize();
        rows.Edit()->setText(bad);
        rows.Press(IDOK);
        EXPECT_FALSE(rows.HasEnded()) << bad;
        ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1) << bad;
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_EQ(box.text, *bad ? FormatStr(60880, bad, 1, 100) : FormatStr(60641, 1, 100)) << bad;
        EXPECT_EQ(box.caption, "Insert rows") << bad;
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONWARNING)) << bad;
    }
    CInsertRowsDlg rows;
    rows.Initialize();
    rows.Edit()->setText("100");
    rows.Press(IDOK);
    EXPECT_TRUE(rows.EndedWithOK());
    EXPECT_EQ(rows.Result(), 100);
}

TEST_P(JobDialogsTest, SheetListValuesAndRecalcChoice)
{
    CSheetGotoDlg go("S1\n3000001\nS2\n3000002\n");
    go.Initialize();
    ASSERT_EQ(go.List()->count(), 2);
    go.List()->clearSelection();
    go.List()->setCurrentItem(nullptr);
    go.Press(IDOK);
    EXPECT_FALSE(go.HasEnded());
    go.List()->setCurrentRow(1);
    go.Press(IDOK);
    EXPECT_TRUE(go.EndedWithOK());
    EXPECT_EQ(go.Result(), 3000002);

    CSetValuesDlg empty(5, QString());
    empty.Initialize();
    empty.Press(IDOK);
    EXPECT_FALSE(empty.HasEnded());
    CSetValuesDlg choice(2, "0\tnone\n3\tMineral wool 50\n");
    choice.Initialize();
    emit choice.Combo()->activated(1);
    EXPECT_EQ(choice.Combo()->currentText(), "Mineral wool 50");
    choice.Press(IDOK);
    EXPECT_TRUE(choice.EndedWithOK());
    EXPECT_EQ(choice.Value(), "Mineral wool 50");
    EXPECT_EQ(choice.Id(), "3");

    CAskRecalcDlg recalc(false);
    recalc.Initialize();
    EXPECT_FALSE(recalc.Radio(0)->isEnabled());
    EXPECT_TRUE(recalc.Radio(1)->isEnabled());
    EXPECT_FALSE(recalc.Radio(2)->isEnabled());
    EXPECT_TRUE(recalc.Radio(1)->isChecked());
    recalc.Press(IDOK);
    EXPECT_EQ(recalc.Result(), 1);
}

TEST_P(JobDialogsTest, InputAndOpenJobDialogsEnableOkByTheirRules)
{
    CInputDlg input("Rename job", "Title:", "", "\\/*?!\"'.");
    input.Initialize();
    EXPECT_FALSE(input.IsOkEnabled());   // opened empty
    input.Edit()->setText("A.B");
    EXPECT_FALSE(input.IsOkEnabled());
    input.Edit()->setText("AB");
    EXPECT_TRUE(input.IsOkEnabled());
    input.Edit()->setText("");
    EXPECT_TRUE(input.IsOkEnabled());

    UI()->Reset();
    COpenJobDlg open;
    open.Initialize();
    EXPECT_FALSE(open.IsOkEnabled());
    open.Edit()->setText(" ");
    EXPECT_TRUE(open.IsOkEnabled());
    open.Edit()->setText("Unknown");
    open.Press(IDOK);
    EXPECT_FALSE(open.HasEnded());
    EXPECT_EQ(Boxes(), QStringList{_str(1401)});
    EXPECT_EQ(open.Edit()->selectedText(), "Unknown");
    open.Edit()->setText("test a");
    open.Press(IDOK);
    EXPECT_TRUE(open.EndedWithOK());
    EXPECT_EQ(open.GetJobTitle(), "test a");
}

// A database error keeps the dialog open with the engine's words in the box, under the box's own
// caption in each language, and the typed title stays for another try.
TEST_P(JobDialogsTest, OpenJobShowsADatabaseErrorAndStaysOpen)
{
    Db().Execute("ALTER TABLE Jobs RENAME TO Jobs_away");
    const struct { const char* language; const char* caption; const char* opening; } cases[] = {
        {"Kestrin_DEU.lng", "Datenbank Fehler", "Die Datenbank meldete einen Fehler:\n"},
        {"Kestrin_ENU.lng", "Database error", "The database reported an error:\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(c.language)));
        UI()->Reset();
        COpenJobDlg open;
        open.Initialize();
        open.Edit()->setText("test a");
        open.Press(IDOK);
        EXPECT_FALSE(open.HasEnded()) << c.language;
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_EQ(box.caption, QString::fromUtf8(c.caption)) << c.language;
        EXPECT_TRUE(box.text.startsWith(QString::fromUtf8(c.opening))) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith("\n\n")) << box.text.toStdString();
        EXPECT_GT(box.text.size(), int(strlen(c.opening)) + 2) << "the engine's words are missing";
        EXPECT_EQ(open.Edit()->selectedText(), "test a");
    }
    Db().Execute("ALTER TABLE Jobs_away RENAME TO Jobs");
}

TEST_P(JobDialogsTest, OpenJobSaysWhatItSearchesOnlyInRemoteDataMode)
{
    struct Case {
        bool remote;
        const char* typed;
        bool found;
    };
    const Case cases[] = {{false, "test a", true}, {true, "test a", true}, {true, "Nobody's", false}};
    // Jobs of every company: the search is the same in both modes.
    const quint32 company = g_nCompanyID;
    g_nCompanyID = 0;
    for (const Case& c : cases) {
        g_bRemoteData = c.remote;
        UI()->Reset();
        UI()->SetSilent(true);
        COpenJobDlg open;
        open.Initialize();
        open.Edit()->setText(c.typed);
        open.Press(IDOK);
        g_bRemoteData = false;
        EXPECT_EQ(open.EndedWithOK(), c.found) << c.remote << " " << c.typed;
        QStringList messages;
        for (const CUiCall& m : UI()->CallsOf(CUiCall::Message))
            messages << m.text;
        // Shown while the search runs, cleared when it ends.
        const QStringList expected = c.remote ? QStringList{FormatStr(60817, c.typed), ""}
                                              : QStringList{""};
        EXPECT_EQ(messages, expected) << c.remote << " " << c.typed;
    }
    g_nCompanyID = company;
}

// A title typed in another case is found whatever its letters, on files as on the server.
TEST_P(JobDialogsTest, OpenJobFindsTitlesInAnyCase)
{
    Db().Execute("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Offen, Signature) VALUES "
                 "(3000007, 'Überlingen Süd', 0, 1, 1, 7), (3000008, 'ÖBB', 0, 1, 1, 7)");
    m_dbReset();
    const struct {
        const char* typed;
        bool found;
    } cases[] = {{"überlingen süd", true}, {"ÜBERLINGEN SÜD", true}, {"Überlingen Süd", true},
                 {"öbb", true},            {"Öbb", true},            {"Uberlingen Sud", false}};
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        UI()->Reset();
        COpenJobDlg open;
        open.Initialize();
        for (QChar ch : typed)   // keyClicks knows no umlauts: each character as a key with its text
            QTest::sendKeyEvent(QTest::Click, open.Edit(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        open.Press(IDOK);
        EXPECT_EQ(open.EndedWithOK(), c.found) << c.typed;
        if (c.found)
            EXPECT_EQ(open.GetJobTitle(), typed) << c.typed;
        else
            EXPECT_EQ(Boxes(), QStringList{_str(1401)}) << c.typed;
    }
}

TEST_P(JobDialogsTest, ShopNumberAndProductionType)
{
    Db().Execute("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (1700, ?, ?)", {int(kJob), int(kS1)});
    m_dbReset();
    CSetShopNumberDlg shop;
    shop.Initialize();
    const int next = PeekNextShopNumber();
    EXPECT_EQ(shop.Edit()->text().toInt(), next);
    EXPECT_EQ(PeekNextShopNumber(), next);   // shown, not taken
    UI()->Reset();
    shop.Edit()->setText("1500");
    shop.Press(IDOK);
    EXPECT_FALSE(shop.HasEnded());
    EXPECT_EQ(Boxes(), QStringList{_str(60142)});

}

// The number dialogs (the next shop number, go to a row, insert rows) read what is typed, with the
// keys over the field's selected text, by the one typed-number rule as a whole number ("5,0" is 5),
// over the table every number field is held to: a text that is none ("2,5", "1e3", "1.000,5", one
// beyond 32 bits) or an empty field is said to be none with the dialog's range, and the dialog stays
// open with the field as typed; nothing is stored. A whole number then meets the dialog's own
// range as before.
TEST_P(JobDialogsTest, NumberDialogsReadTheTypedWholeNumber)
{
    Db().Execute("INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (1700, ?, ?)", {int(kJob), int(kS1)});
    m_dbReset();
    const int next = PeekNextShopNumber();
    const qint64 top = std::numeric_limits<qint32>::max();
    std::vector<STypedNumber> cases = TypedNumbers();
    cases.push_back({"", nullptr, false});
    cases.push_back({"1800,0", "1800", true});   // the last: it is stored
    const auto type = [](QLineEdit* edit, const QString& typed) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
    };
    for (const STypedNumber& c : cases) {
        const QString typed = c.Typed();
        const QString shown = typed.trimmed();
        SCOPED_TRACE(c.typed);
        const auto refusal = [&](qint64 low, qint64 high) {
            return shown.isEmpty() ? FormatStr(60641, low, high) : FormatStr(60880, shown, low, high);
        };
        const bool whole32 = c.TakenBy(true, std::numeric_limits<qint32>::min(), top);
        // The shop number: a number up to the one used (1700) is refused by the dialog's check.
        UI()->Reset();
        CSetShopNumberDlg shop;
        shop.Initialize();
        type(shop.Edit(), typed);
        shop.Press(IDOK);
        if (!whole32) {
            EXPECT_FALSE(shop.HasEnded());
            EXPECT_EQ(shop.Edit()->text(), typed);
            EXPECT_EQ(Boxes(), QStringList{refusal(1, top)});
            EXPECT_EQ(PeekNextShopNumber(), next);
        } else if (c.Number() > 1700) {
            EXPECT_TRUE(shop.EndedWithOK());
            EXPECT_EQ(PeekNextShopNumber(), int(c.Number()));
        } else {
            EXPECT_FALSE(shop.HasEnded());
            EXPECT_EQ(Boxes(), QStringList{_str(60142)});
        }
        // Go to a row of a sheet of 10: beyond the rows, the last row is offered (1180).
        UI()->Reset();
        CGotoRowDlg row(10);
        row.Initialize();
        type(row.Edit(), typed);
        row.Press(IDOK);
        if (!whole32) {
            EXPECT_FALSE(row.HasEnded());
            EXPECT_EQ(row.Edit()->text(), typed);
            EXPECT_EQ(Boxes(), QStringList{refusal(1, 11)});
        } else if (c.TakenBy(true, 1, 11)) {
            EXPECT_TRUE(row.EndedWithOK());
            EXPECT_EQ(row.Result(), long(c.Number()) - 1);
        } else {
            EXPECT_FALSE(row.HasEnded());
            EXPECT_EQ(Boxes(), QStringList{FormatStr(1180, 11)});
            EXPECT_EQ(row.Edit()->text(), "11");
        }
        // Insert rows: 1 to 100.
        UI()->Reset();
        CInsertRowsDlg rows;
        rows.Initialize();
        type(rows.Edit(), typed);
        rows.Press(IDOK);
        if (c.TakenBy(true, 1, 100)) {
            EXPECT_TRUE(rows.EndedWithOK());
            EXPECT_EQ(rows.Result(), long(c.Number()));
        } else {
            EXPECT_FALSE(rows.HasEnded());
            EXPECT_EQ(rows.Edit()->text(), typed);
            EXPECT_EQ(Boxes(), QStringList{refusal(1, 100)});
        }
    }
}

// The number dialogs (the next shop number, go to a row, insert rows) have a caption of their own
// and say what the number is: a prompt above the field, whose buddy the field is, in English and
// in German.
TEST_P(JobDialogsTest, NumberDialogsHaveACaptionAndAPromptInBothLanguages)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<CDialog>()> make;
        std::function<QLineEdit*(CDialog&)> field;
    } dialogs[] = {
        {"shop number", [] { return std::make_unique<CSetShopNumberDlg>(); },
         [](CDialog& d) { return static_cast<CSetShopNumberDlg&>(d).Edit(); }},
        {"go to row", [] { return std::make_unique<CGotoRowDlg>(10); },
         [](CDialog& d) { return static_cast<CGotoRowDlg&>(d).Edit(); }},
        {"insert rows", [] { return std::make_unique<CInsertRowsDlg>(); },
         [](CDialog& d) { return static_cast<CInsertRowsDlg&>(d).Edit(); }},
    };
    for (const char* language : {"Kestrin_DEU.lng", "Kestrin_ENU.lng"}) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(language)));
        for (const auto& d : dialogs) {
            std::unique_ptr<CDialog> dlg = d.make();
            dlg->Initialize();
            dlg->show();
            const std::string where = std::string(language) + ", " + d.name;
            EXPECT_FALSE(dlg->windowTitle().isEmpty()) << where;
            EXPECT_NE(dlg->windowTitle(), QGuiApplication::applicationDisplayName()) << where;
            QLineEdit* field = d.field(*dlg);
            ASSERT_TRUE(field) << where;
            QLabel* prompt = nullptr;
            for (QLabel* l : dlg->findChildren<QLabel*>())
                if (l->buddy() == field)
                    prompt = l;
            ASSERT_TRUE(prompt) << where << ": the field has no prompt";
            EXPECT_TRUE(prompt->isVisible()) << where;
            EXPECT_FALSE(prompt->text().trimmed().isEmpty()) << where;
            EXPECT_LT(prompt->geometry().bottom(), field->geometry().top()) << where << ": the prompt stands above the field";
        }
    }
}

// The production type dialog preselects the position chosen last time (the first type when that
// position is no longer in the list), stores the position chosen, and has no OK without a type.
TEST_P(JobDialogsTest, ProductionTypeDialogPreselectsAndStoresThePosition)
{
    const QString types = "1\tPlasma cutting\n2\tPlasma cutting, nested by contour\n3\tSaw\n";
    struct Case {
        const char* stored;   // the profile's "Settings"/"Fertigungsart" (null: none)
        int preselected;      // the position shown
        int chosen;           // the position the user takes
        int id;               // the type id the caller gets
    } cases[] = {
        {nullptr, 0, 0, 1},
        {"2", 2, 2, 3},
        {"1", 1, 0, 1},
        {"3", 0, 1, 2},    // beyond the list: the first
        {"-4", 0, 2, 3},
        {"x", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        if (c.stored)
            WriteProfileString("Settings", "Fertigungsart", c.stored);
        else
            WriteProfileString("Settings", "Fertigungsart", "");
        CUnfoldNestDlg dlg(types);
        dlg.Initialize();
        ASSERT_EQ(dlg.Combo()->count(), 3);
        EXPECT_EQ(dlg.Combo()->currentIndex(), c.preselected);
        EXPECT_TRUE(dlg.findChild<QPushButton*>(QString::number(IDOK))->isEnabled());
        dlg.Combo()->setCurrentIndex(c.chosen);
        dlg.Press(IDOK);
        ASSERT_TRUE(dlg.EndedWithOK());
        EXPECT_EQ(dlg.Result(), c.id);
        EXPECT_EQ(GetProfileInt("Settings", "Fertigungsart", -1), c.chosen);
    }

    // Cancel stores nothing.
    WriteProfileInt("Settings", "Fertigungsart", 1);
    CUnfoldNestDlg cancelled(types);
    cancelled.Initialize();
    cancelled.Combo()->setCurrentIndex(2);
    cancelled.Press(IDCANCEL);
    EXPECT_EQ(GetProfileInt("Settings", "Fertigungsart", -1), 1);

    // No type to choose: OK stays off, and pressing it ends nothing.
    CUnfoldNestDlg empty(QString{});
    empty.Initialize();
    EXPECT_EQ(empty.Combo()->currentIndex(), -1);
    EXPECT_FALSE(empty.findChild<QPushButton*>(QString::number(IDOK))->isEnabled());
    empty.Press(IDOK);
    EXPECT_FALSE(empty.HasEnded());
    EXPECT_EQ(empty.Result(), -1);
    EXPECT_EQ(GetProfileInt("Settings", "Fertigungsart", -1), 1);

    // The catalogue's own list: the stored position is the first type.
    QString catalogue;
    GetCatalog().GetChoices("fertigungsarten", catalogue);
    WriteProfileInt("Settings", "Fertigungsart", 0);
    CUnfoldNestDlg unfold(catalogue);
    unfold.Initialize();
    ASSERT_GT(unfold.Combo()->count(), 0);
    EXPECT_EQ(unfold.Combo()->currentIndex(), 0);
    unfold.Press(IDOK);
    EXPECT_EQ(unfold.Result(), unfold.Combo()->itemData(0).toInt());
}

} // namespace

KESTRIN_DB_ENGINES(JobDialogsTest);
