// Program options and the option dialogs: the first-run write-back, the radio rules, the
// options tree with its immediate effects, nesting, user colours, language and view colours.
#include "ShellTestEnv.h"
#include "common/TypedNumbers.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "app/OptionDialogs.h"
#include "views/widgets/ViewOptionsDlg.h"
#include "app/ProgramOptions.h"
#include "geometry/NestingSettings.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <cmath>

namespace {

class OptionsTest : public CShellTest {
protected:
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    int Stored(int id) { return GetProfileInt("Program_Options", QString::number(id), -1); }
};

TEST_F(OptionsTest, FirstRunStoresEveryOption)
{
    LoadProgramOptions();
    EXPECT_EQ(Stored(-1), 0);
    for (const SCheckOption& o : CheckOptions())
        EXPECT_EQ(Stored(o.id), o.defaultValue ? 1 : 0) << o.id;
    const struct { int id, value; } radios[] = {
        { 139, 0 }, { 142, 1 }, { 138, 0 }, { 143, 0 }, { 146, 0 }, { 148, 1 }, { 10044, 1 }, { 10046, 0 },
        { 10045, 0 }, { 10156, 1 }, { 10157, 0 }, { 10158, 0 }, { 10159, 0 },
    };
    for (const auto& r : radios)
        EXPECT_EQ(Stored(r.id), r.value) << r.id;
    EXPECT_EQ(g_nConfirmDelete, 1);
    EXPECT_EQ(g_nCheckEntries, 2);

    // A second start reads them back unchanged.
    ResetGlobals();
    const QStringList before = ReadLines(Path("Orvik/Kestrin.ini"));
    LoadProgramOptions();
    EXPECT_EQ(ReadLines(Path("Orvik/Kestrin.ini")), before);
    EXPECT_TRUE(g_bSaveState);
    EXPECT_FALSE(g_bShowToolbarTitles);
}

TEST_F(OptionsTest, RadioRulesAndForcedEndParts)
{
    const struct { int a, va, b, vb; int* global; int expected; } cases[] = {
        { 139, 0, 142, 0, &g_nConfirmDelete, 2 },
        { 139, 1, 142, 0, &g_nConfirmDelete, 0 },
        { 143, 0, 146, 1, &g_nCheckEntries, 1 },
        { 10044, 0, 10046, 0, &g_nRotateParts, 2 },
    };
    for (const auto& c : cases) {
        WriteProfileInt("Program_Options", "-1", 0);
        WriteProgramOption(c.a, c.va);
        WriteProgramOption(c.b, c.vb);
        LoadProgramOptions();
        EXPECT_EQ(*c.global, c.expected) << c.a << "," << c.b;
    }
    WriteProgramOption(10469, false);
    WriteMachineInt("Config", "Force AutoBoden", 1);
    LoadProgramOptions();
    EXPECT_TRUE(g_bAutoBoden);
    ASSERT_TRUE(Start());
    COptionsDlg dlg;
    dlg.Initialize();
    EXPECT_FALSE(dlg.Item(10469));
    EXPECT_TRUE(dlg.Item(127));
}

TEST_F(OptionsTest, OptionsDialog)
{
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job"));
    doc->m_hints.clear();
    // Unticking row numbers reformats at once; Cancel leaves it so and stores nothing.
    CDialog::SetModalHandler([](CDialog& d) {
        auto& dlg = static_cast<COptionsDlg&>(d);
        EXPECT_TRUE(dlg.IsChecked(213));
        dlg.SetChecked(213, false);
        dlg.Press(IDCANCEL);
    });
    Command(ID_OPTIONS);
    EXPECT_EQ(doc->m_hints, QList<int>{ HINT_REFORMAT_SHEETS });
    EXPECT_FALSE(g_bRowNumbers);
    EXPECT_EQ(Stored(213), 1);

    // OK writes every item: radio groups as sets; the options are read again.
    CDialog::SetModalHandler([](CDialog& d) {
        auto& dlg = static_cast<COptionsDlg&>(d);
        dlg.SetChecked(138, true);         // confirm always
        dlg.SetChecked(230, true);
        dlg.SetChecked(139, false);        // a radio member cannot be unset alone
        dlg.Press(IDOK);
    });
    Command(ID_OPTIONS);
    EXPECT_EQ(Stored(138), 1);
    EXPECT_EQ(Stored(139), 0);
    EXPECT_EQ(Stored(142), 0);
    EXPECT_EQ(Stored(230), 1);
    EXPECT_EQ(Stored(213), 1);    // the tree showed the stored state again
    EXPECT_TRUE(g_bRowNumbers);
    EXPECT_EQ(g_nConfirmDelete, 2);
    EXPECT_TRUE(g_bAllowDragDrop);

    // Tool-bar titles switch at once.
    CDialog::SetModalHandler([](CDialog& d) {
        static_cast<COptionsDlg&>(d).SetChecked(128, true);
        d.Press(IDCANCEL);
    });
    Command(ID_OPTIONS);
    EXPECT_EQ(Frame()->ToolBar(ID_VIEW_STANDARD_BAR)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    // F1 asks for the dialog's help topic.
    CDialog::SetModalHandler([](CDialog& d) {
        d.show();
        QTest::keyClick(&d, Qt::Key_F1);
        d.Press(IDCANCEL);
    });
    Command(ID_OPTIONS);
    EXPECT_TRUE(GetErrorText().contains("Dialogs/Options.htm")) << qPrintable(GetErrorText());
}

TEST_F(OptionsTest, NestingDialog)
{
    ASSERT_TRUE(Start());
    QStringList shown;
    auto show = [&](CDialog& d) {
        auto& dlg = static_cast<CNestingOptionsDlg&>(d);
        for (UINT id : { 1026u, 1027u, 1023u, 1024u, 1025u, 1153u })
            shown << dlg.Edit(id)->text();
    };
    // Nothing stored: the dialog's own defaults (5000, 25, 100, 100, 5000 tenths; mode 0,
    // precision 1) and the temp folder. Cancel stores nothing: the nester keeps its defaults.
    QStringList radios;
    CDialog::SetModalHandler([&](CDialog& d) {
        show(d);
        for (UINT id : { 1145u, 1146u, 1147u, 1148u })
            if (d.Control<QRadioButton>(id)->isChecked())
                radios << QString::number(id);
        d.Press(IDCANCEL);
    });
    Command(ID_OPTIONS_FLOP);
    EXPECT_EQ(shown, (QStringList{ "500.0", "2.5", "10.0", "10.0", "500.0", Path("db") }));
    EXPECT_EQ(radios, (QStringList{ "1145", "1148" }));
    EXPECT_EQ(CNestingSettings::Read().m_nTopWaste, 2000);
    EXPECT_EQ(CNestingSettings::Read().m_nPrecision, 0);

    // OK saves what was shown; a stored 25 shows 2.5 and stays 25; 2.4 typed gives 24.
    WriteProfileInt("Nesting", "Rand zwischen Teile", 25);
    shown.clear();
    CDialog::SetModalHandler([&](CDialog& d) { show(d); d.Press(IDOK); });
    Command(ID_OPTIONS_FLOP);
    EXPECT_EQ(shown.value(1), "2.5");
    EXPECT_EQ(GetProfileInt("Nesting", "Rand zwischen Teile", 0), 25);
    const struct { const char* key; int value; } saved[] = {
        { "Abfall Oben", 5000 }, { "Rand Links", 100 }, { "Rand Unten", 100 }, { "Abfall Rechts", 5000 },
        { "Optimierungs Modus", 0 }, { "Optimierungsgenauigkeit", 1 },
    };
    for (const auto& k : saved)
        EXPECT_EQ(GetProfileInt("Nesting", k.key, -1), k.value) << k.key;
    CDialog::SetModalHandler([&](CDialog& d) {
        static_cast<CNestingOptionsDlg&>(d).Edit(1027)->setText("2.4");
        d.Press(IDOK);
    });
    Command(ID_OPTIONS_FLOP);
    EXPECT_EQ(GetProfileInt("Nesting", "Rand zwischen Teile", 0), 24);

    // Out of range: the range message, nothing stored.
    UI()->Reset();
    UI()->SetSilent(true);
    bool ended = true;
    CDialog::SetModalHandler([&](CDialog& d) {
        static_cast<CNestingOptionsDlg&>(d).Edit(1026)->setText("2001");
        static_cast<CNestingOptionsDlg&>(d).Edit(1027)->setText("9");
        d.Press(IDOK);
        ended = d.HasEnded();
        d.Press(IDCANCEL);
    });
    Command(ID_OPTIONS_FLOP);
    EXPECT_FALSE(ended);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60881, "2001", 0, 2000));
    EXPECT_EQ(GetProfileInt("Nesting", "Rand zwischen Teile", 0), 24);

    // The data folder: missing gives the temp folder; browse replaces it.
    RemoveMachineValue("Config", "Data Path");
    UI()->QueueFolder(Path("chosen"));
    shown.clear();
    CDialog::SetModalHandler([&](CDialog& d) {
        show(d);
        static_cast<CNestingOptionsDlg&>(d).Edit(1027)->setText("7");
        static_cast<CNestingOptionsDlg&>(d).Browse();
        show(d);
        d.Press(IDOK);
    });
    Command(ID_OPTIONS_FLOP);
    EXPECT_EQ(shown.value(5), g_sTempDir);
    EXPECT_EQ(shown.value(7), "2.4");         // the edit not yet taken is dropped
    EXPECT_EQ(shown.value(11), Path("chosen"));
    EXPECT_EQ(GetMachineString("Config", "Data Path", QString()), Path("chosen"));
}

// A margin reads what is typed with the keys by the one typed-number rule of every number field,
// over the table they are all held to: "2,5" and "2.5" are 2.5 mm (25 tenths stored); a text that
// is no number ("1e3", once a 1000 mm margin, "1.000,5"), one beyond the field's range or an empty
// field is refused with the range under the dialog's caption, the field keeps the text and the
// focus, and nothing is stored.
TEST_F(OptionsTest, NestingMarginsReadTheTypedNumber)
{
    ASSERT_TRUE(Start());
    UI()->SetSilent(true);
    std::vector<STypedNumber> cases = TypedNumbers();
    cases.push_back({"", nullptr, false});
    for (const STypedNumber& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteProfileInt("Nesting", "Rand Links", 24);
        UI()->Reset();
        bool ended = false, focused = false;
        QString caption, left;
        CDialog::SetModalHandler([&](CDialog& d) {
            d.show();
            QLineEdit* edit = static_cast<CNestingOptionsDlg&>(d).Edit(1023);   // "Rand Links", 0 to 5000 mm
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, c.Typed());
            QTest::keyClick(edit, Qt::Key_Return);
            ended = d.HasEnded();
            caption = d.windowTitle();
            left = edit->text();
            focused = d.focusWidget() == edit;
            if (!ended)
                d.Press(IDCANCEL);
        });
        Command(ID_OPTIONS_FLOP);
        const QString shown = c.Typed().trimmed();
        if (c.TakenBy(false, 0, 5000)) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
            EXPECT_EQ(GetProfileInt("Nesting", "Rand Links", -1), std::lround(c.Number() * 10));
        } else {
            EXPECT_FALSE(ended);
            ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, shown.isEmpty() ? FormatStr(60113, 0, 5000) : FormatStr(60881, shown, 0, 5000));
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, caption);
            EXPECT_EQ(left, c.Typed());
            EXPECT_TRUE(focused);
            EXPECT_EQ(GetProfileInt("Nesting", "Rand Links", -1), 24);
        }
    }
}

TEST_F(OptionsTest, UserColoursAndLanguage)
{
    WriteProfileInt("Colors", "Scheme", 1000);
    WriteProfileInt("Colors", "Background Dark", 0x102030);
    ASSERT_TRUE(Start({}, [](CKestrinApp& a) { UseTestDocuments(a); }));
    auto* doc = static_cast<CTestDoc*>(m_app->OpenDocumentFile("Job"));
    doc->m_hints.clear();
    // Apply: into the globals and every window; Cancel: the stored scheme comes back.
    CDialog::SetModalHandler([](CDialog& d) {
        auto& dlg = static_cast<CUserColorsDlg&>(d);
        EXPECT_EQ(dlg.Picker(1082)->Color(), 0x102030u);
        dlg.Picker(1082)->SetColor(0x0000FF);
        dlg.Apply();
        EXPECT_EQ(g_clrBackground_Dark, 0x0000FFu);
        dlg.Press(IDCANCEL);
    });
    Command(ID_COLOR_USER);
    EXPECT_TRUE(doc->m_hints.contains(HINT_COLORS));
    EXPECT_EQ(g_clrBackground_Dark, 0x102030u);
    CDialog::SetModalHandler([](CDialog& d) {
        static_cast<CUserColorsDlg&>(d).Picker(1131)->SetColor(0xEEEEEE);
        d.Press(IDOK);
    });
    Command(ID_COLOR_USER);
    EXPECT_EQ(GetProfileInt("Colors", "Background", 0), 0xEEEEEE);

    // Languages: one entry per language file; OK on German stores 1031 and says so.
    QList<int> ids;
    CDialog::SetModalHandler([&](CDialog& d) {
        QListWidget* list = static_cast<CChooseLanguageDlg&>(d).List();
        for (int i = 0; i < list->count(); ++i)
            ids << list->item(i)->data(Qt::UserRole).toInt();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == 1031)
                list->setCurrentRow(i);
        d.Press(IDOK);
    });
    UI()->Reset();
    UI()->SetSilent(true);
    WriteProfileInt("Settings", "Language", 1033);
    Command(ID_OPTIONS_LANGUAGE);
    EXPECT_EQ(ids, (QList<int>{ 1031, 1033 }));
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1031);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1320));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, _str(1321));
    // No selection writes nothing.
    WriteProfileInt("Settings", "Language", 1033);
    CDialog::SetModalHandler([](CDialog& d) { d.Press(IDOK); });
    Command(ID_OPTIONS_LANGUAGE);
    EXPECT_EQ(GetProfileInt("Settings", "Language", 0), 1033);
}

TEST_F(OptionsTest, ViewOptionDialogsKeepTheirValues)
{
    C2DOptionsDlg d2;
    d2.m_clrFore = 0x112233;
    CDialog::SetModalHandler([](CDialog& d) {
        d.Control<CColorButton>(1077)->SetColor(0x445566);
        d.Press(IDOK);
    });
    EXPECT_EQ(d2.DoModal(), IDOK);
    EXPECT_EQ(d2.m_clrFore, 0x112233u);
    EXPECT_EQ(d2.m_clrCrosshair, 0x445566u);

    C3DOptionsDlg d3;
    EXPECT_EQ(d3.m_nRenderMode, -1);
    d3.m_nSegmentSize = 12;
    CDialog::SetModalHandler([](CDialog& d) {
        d.Control<QComboBox>(1071)->setCurrentIndex(2);
        d.Control<QCheckBox>(1072)->setChecked(true);
        d.Press(IDOK);
    });
    EXPECT_EQ(d3.DoModal(), IDOK);
    EXPECT_EQ(d3.m_nRenderMode, 2);
    EXPECT_EQ(d3.m_nOutlineSurfaces, 1);
    EXPECT_EQ(d3.m_nSegmentSize, 12);

    CShapeOptionsDlg ds;
    ds.m_clrPath = 0x010203;
    CDialog::SetModalHandler([](CDialog& d) {
        d.Control<QCheckBox>(1152)->setChecked(true);
        d.Press(IDCANCEL);
    });
    EXPECT_EQ(ds.DoModal(), IDCANCEL);
    EXPECT_FALSE(ds.m_bTrueTextSize);
    EXPECT_EQ(ds.m_clrPath, 0x010203u);
}

} // namespace
