// The viewer's headless state: which file a path stands for, opening it, the material names, the
// status texts, navigation and the profile.
#include "ViewerFixtures.h"
#include "common/TestEnv.h"
#include "modules/viewer/ViewerState.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace kview;
using namespace viewerfixtures;

namespace {

class ViewerState : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        UI()->SetRecordLimit(1000);
        g_Settings.Defaults();
        ResetMaterialNames();
        CloseViewerFile();
        g_nViewIndex = -1;
    }
    void TearDown() override
    {
        CloseViewerFile();
        CTestEnv::TearDown();
    }
    void Touch(const QString& name, const QByteArray& bytes = QByteArray("x"))
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        WriteBytes(Path(name), bytes);
    }
    QStringList Boxes() const
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            texts << c.text;
        return texts;
    }
};

} // namespace

TEST_F(ViewerState, APathStandsForThePlateFileOrTheMovedRunsFile)
{
    struct Case {
        QStringList files;
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {{"a/4711.TAF", "a/4711.BRN"}, "a/4711.taf", "a/4711.TAF"},        // found case-blind, library there
        {{"b/4711.T01", "b/4711.B01"}, "b/4711.TAF", "b/4711.T01"},        // moved by the post-processing
        {{"c/4711.t01"}, "c/4711.TAF", "c/4711.t01"},                      // the moved file found case-blind
        {{"d/4711.TAF", "d/4711.brn"}, "d/4711.TAF", "d/4711.TAF"},        // the library found case-blind
        {{"run.1/4711.TAF", "run.1/4711.BRN"}, "run.1/4711.TAF", "run.1/4711.TAF"},
        {{}, "e/4712.TAF", "e/4712.T01"},                                  // nothing there: the moved name
        {{"f/4711.BRN"}, "f/4711.BRN", "f/4711.BRN"},                      // a part library stays
        {{}, "g/4711.x", "g/4711.x"},                                      // no plate file: stays
    };
    for (const Case& c : cases) {
        for (const QString& f : c.files)
            Touch(f);
        EXPECT_EQ(ViewerFileFor(Path(c.requested)), Path(c.expected)) << c.requested;
    }
}

TEST_F(ViewerState, OpensThePlateFileWithItsPartsAndTheMovedOne)
{
    QDir().mkpath(Path("run.1"));
    WritePlates(Path("run.1"), 4711, 12);
    ASSERT_EQ(OpenViewerFile(Path("run.1/4711.TAF")), OPEN_DONE);
    ASSERT_TRUE(dynamic_cast<kprint::CPlate*>(g_pViewItem.get()));
    EXPECT_EQ(g_nViewIndex, 1);
    EXPECT_EQ(ViewCount(), 12);
    EXPECT_EQ(static_cast<kprint::CPlate*>(g_pViewItem.get())->Parts().size(), 2u);

    // The run moved to .T01/.B01: the plate file's parts come from the moved library.
    QDir().mkpath(Path("moved"));
    WritePlates(Path("moved"), 4711, 2);
    ASSERT_TRUE(QFile::rename(Path("moved/4711.TAF"), Path("moved/4711.T01")));
    ASSERT_TRUE(QFile::rename(Path("moved/4711.BRN"), Path("moved/4711.B01")));
    ASSERT_EQ(OpenViewerFile(Path("moved/4711.TAF")), OPEN_DONE);
    EXPECT_EQ(g_pViewFile->GetFilePath(), Path("moved/4711.T01"));
    const auto* plate = static_cast<kprint::CPlate*>(g_pViewItem.get());
    ASSERT_EQ(plate->Parts().size(), 2u);
    EXPECT_EQ(plate->Parts().at(0)->GetCount(), 4);   // the square's four lines, read from 4711.B01
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();

    // A part library shows its parts.
    ASSERT_EQ(OpenViewerFile(Path("moved/4711.B01")), OPEN_DONE);
    EXPECT_TRUE(dynamic_cast<kprint::CPart*>(g_pViewItem.get()));
    EXPECT_EQ(ViewCount(), 2);
}

TEST_F(ViewerState, AFileOfAnotherKindOrOneThatCannotBeOpenedLeavesNothingWithAMessage)
{
    WritePlates(Dir(), 4711, 1);
    ASSERT_EQ(OpenViewerFile(Path("4711.TAF")), OPEN_DONE);

    Touch("4711.xyz");
    EXPECT_EQ(OpenViewerFile(Path("4711.xyz")), OPEN_UNSUPPORTED);
    EXPECT_FALSE(g_pViewFile);
    EXPECT_FALSE(g_pViewItem);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "File type not supported!");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).type & MB_ICONEXCLAMATION);

    ASSERT_EQ(OpenViewerFile(Path("4711.TAF")), OPEN_DONE);
    EXPECT_EQ(OpenViewerFile(Path("4799.TAF")), OPEN_FAILED);
    EXPECT_FALSE(g_pViewFile);
    EXPECT_FALSE(g_pViewItem);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text,
              QStringLiteral("The file %1 could not be opened.").arg(QDir::toNativeSeparators(Path("4799.T01"))));
    EXPECT_EQ(JobPaneText(), "?");
    EXPECT_EQ(PlatePaneText(), "?");
    EXPECT_EQ(MaterialPaneText(), "?");
}

TEST_F(ViewerState, StatusTextsMaterialNamesAndNavigation)
{
    WritePlates(Dir(), 4711, 12);
    ASSERT_EQ(OpenViewerFile(Path("4711.TAF")), OPEN_DONE);
    EXPECT_EQ(JobPaneText(), "Job No. 4711");
    EXPECT_EQ(PlatePaneText(), "Plate 1 of 12 ");
    EXPECT_EQ(MaterialPaneText(), "? 1.50 mm 3000 x 1500 mm");

    SetMaterialName(3, QString::fromUtf8("V2A ü"));
    SetMaterialName(20, "twenty");
    SetMaterialName(-1, "minus one");
    EXPECT_EQ(MaterialPaneText(), QString::fromUtf8("V2A ü 1.50 mm 3000 x 1500 mm"));
    EXPECT_EQ(MaterialName(20), "?");
    EXPECT_EQ(MaterialName(-1), "?");
    EXPECT_EQ(MaterialName(19), "?");

    // Next only below the count, previous and first only above 1.
    EXPECT_TRUE(CanShowNext());
    EXPECT_FALSE(CanShowPrevious());
    ASSERT_TRUE(ShowNumber(12));
    EXPECT_FALSE(CanShowNext());
    EXPECT_TRUE(CanShowPrevious());
    EXPECT_EQ(PlatePaneText(), "Plate 12 of 12 ");

    ASSERT_EQ(OpenViewerFile(Path("4711.BRN")), OPEN_DONE);
    EXPECT_EQ(PlatePaneText(), "Part 1 of 2 ");
    EXPECT_EQ(MaterialPaneText(), QString::fromUtf8("V2A ü 1.50 mm 100 x 100 mm"));

    // A file title without a dot is taken whole.
    EXPECT_EQ(TitleBeforeDot("4711"), "4711");
    EXPECT_EQ(TitleBeforeDot("4711.T01"), "4711");
}

TEST_F(ViewerState, TheProfileKeepsEveryKeyAndGivesTheDefaultsWhenFresh)
{
    const QString file = NamedProfilePath("Glimpser");
    EXPECT_EQ(file, Path("Orvik/Glimpser.ini"));
    EXPECT_EQ(NamedProfilePath("../Kestrin"), "");

    // A fresh profile: the defaults.
    g_Settings.Load();
    EXPECT_TRUE(kprint::g_bToolsOnly);
    EXPECT_TRUE(g_Settings.bShowGrid);
    EXPECT_EQ(g_Settings.nTickX, 2500);
    EXPECT_EQ(g_Settings.clrBackground, 1973877u);
    EXPECT_EQ(kprint::g_clrPlate, 4867895u);
    EXPECT_EQ(kprint::g_SnapZone.x, 100);

    // A profile edited by hand: its comment stays, and every value is read as written.
    Touch("Orvik/Glimpser.ini", "; my viewer\n[Options]\nShow Grid=0\nTick Size X=1000\nSnap Zone Y=55\n"
                                "[Colors]\nBackground=255\n");
    g_Settings.Load();
    EXPECT_FALSE(g_Settings.bShowGrid);
    EXPECT_EQ(g_Settings.nTickX, 1000);
    EXPECT_EQ(g_Settings.nTickY, 2500);
    EXPECT_EQ(kprint::g_SnapZone.y, 55);
    EXPECT_EQ(g_Settings.clrBackground, 255u);
    g_Settings.Save();
    const QString text = QString::fromUtf8(ReadBytes(file));
    EXPECT_TRUE(text.startsWith("; my viewer\n")) << text.toStdString();
    struct Key {
        const char* section;
        const char* key;
        int value;
    };
    for (const Key& k : {Key{"Options", "Tools Only", 1}, Key{"Options", "Show Grid", 0}, Key{"Options", "Tick Size X", 1000},
                         Key{"Options", "Tick Size Y", 2500}, Key{"Options", "Snap Zone X", 100},
                         Key{"Options", "Snap Zone Y", 55}, Key{"Colors", "Grid", 55295}, Key{"Colors", "Background", 255},
                         Key{"Colors", "Moves", 3329330}, Key{"Colors", "Torch", 16777215}, Key{"Colors", "Pen", 255},
                         Key{"Colors", "Plate", 4867895}, Key{"Colors", "Haircross", 65535}})
        EXPECT_EQ(GetNamedProfileInt("Glimpser", k.section, k.key, -1), k.value) << k.key;
    // Nothing lands in the program's own user settings.
    EXPECT_FALSE(QFile::exists(Path("Orvik/Kestrin.ini")) && ReadBytes(Path("Orvik/Kestrin.ini")).contains("Tick"));
}

// The viewer speaks the program's language, and French under a French locale of any territory,
// for which the program has no language file: its menu, prompts, dialog and strings from
// Glimpser_FRA.lng, what that file does not hold from the program's.
TEST_F(ViewerState, TheViewerSpeaksFrenchUnderAFrenchLocale)
{
    struct SRestore {
        ~SRestore() { SelectViewerLanguage(QLocale(QLocale::English, QLocale::UnitedStates)); }
    } restore;
    const struct {
        QLocale locale;
        const char* code;        // the viewer's own file, "" for the program's texts
        const char* file;        // the File menu
        const char* plates;      // 59145 for plate 1 of 12
        const char* caption;     // the settings dialog
    } cases[] = {
        {QLocale(QLocale::French, QLocale::France), "FRA", "&Fichier", "Tôle fort 1 de 12 ", "Préférences"},
        {QLocale(QLocale::French, QLocale::Canada), "FRA", "&Fichier", "Tôle fort 1 de 12 ", "Préférences"},
        {QLocale(QLocale::German, QLocale::Germany), "", "&File", "Plate 1 of 12 ", "Preferences"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "", "&File", "Plate 1 of 12 ", "Preferences"},
    };
    for (const auto& c : cases) {
        const std::string name = c.locale.name().toStdString();
        SelectViewerLanguage(c.locale);
        EXPECT_EQ(ViewerLanguageCode(), c.code) << name;
        EXPECT_EQ(ViewerText("Menu 1001", "0"), QString("popup: ") + QString::fromUtf8(c.file)) << name;
        EXPECT_EQ(ViewerFormat(59145, 1, 12), QString::fromUtf8(c.plates)) << name;
        EXPECT_EQ(ViewerText("Dialog 1008", "caption"), QString::fromUtf8(c.caption)) << name;
        // A text of the program's own, which the viewer's file does not hold.
        EXPECT_EQ(ViewerString(60640), _str(60640)) << name;
    }
}
