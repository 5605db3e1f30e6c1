// Script error texts, database values as text, dotted dates, printer margins and help pages.
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPaintDevice>
#include <QPaintEngine>
#include <clocale>

namespace {

class TextHelpersTest : public CTestEnv {};

TEST_F(TextHelpersTest, ScriptErrorTexts)
{
    struct Case { int id; int line; const char* expected; };
    const Case cases[] = {
        { 152, 0, "2D Line 0, Operand expected" },   // lines count from 0
        { 154, 12, "3D Line 12, Operand expected" },
        { 156, 4, "Macro Line 4, Operand expected" },
        { 184, -1, "Tests, Operand expected" },
        { 10021, 2, "Shape Line 2, Operand expected" },
        { 999, -1, "Operand expected" },
        { 999, 3, "Line 3, Operand expected" },
        { -1, -1, "Operand expected" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptErrorText(c.id, c.line, "Operand expected"), c.expected) << c.id << "/" << c.line;
}

TEST_F(TextHelpersTest, ValuesAsTextAreLocaleFree)
{
    // Both the C library and Qt are switched to German, so a conversion that follows either locale
    // would show a decimal comma. If the locale is missing, setlocale changes nothing and the test
    // ends here with nothing to restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale must exist";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case { QVariant value; const char* expected; };
    // True reads "-1", floating-point values get six decimals, and dates become
    // day.month.two-digit year with the time dropped. Nulls and byte arrays give an empty text.
    const Case cases[] = {
        { QVariant::fromValue<short>(5), "5" },
        { QVariant(true), "-1" },
        { QVariant(false), "0" },
        { QVariant::fromValue<qint32>(-7), "-7" },
        { QVariant::fromValue<qlonglong>(3000017), "3000017" },
        { QVariant(0.5), "0.500000" },
        { QVariant(1.1f), "1.100000" },
        { QVariant(-1234.5), "-1234.500000" },
        { QVariant(QDate(2024, 3, 5)), "05.03.24" },
        { QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59))), "31.12.99" },
        { QVariant(QString("abc")), "abc" },
        { QVariant::fromValue<uchar>(200), "200" },
        { QVariant(), "" },
        { QVariant(QMetaType(QMetaType::Int)), "" },   // a typed null, as a database gives it
        { QVariant(QByteArray("bin")), "" },
    };
    // The results are collected first and compared only after the locales are back, so the
    // comparisons and their messages run outside the German locale.
    std::vector<QString> got;
    for (const Case& c : cases)
        got.push_back(VarToString(c.value));
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << i;
}

TEST_F(TextHelpersTest, DottedDates)
{
    struct Case { const char* in; const char* out; };
    // Day and month change places and the digits stay unpadded: "1.2.03" becomes "2/1/03". Fewer
    // than two dots give the fixed date 1/1/2001, while two dots are enough even with empty parts,
    // so ".." becomes "//".
    const Case cases[] = { { "24.12.2003", "12/24/2003" }, { "1.2.03", "2/1/03" }, { "", "1/1/2001" },
                           { "5.2024", "1/1/2001" }, { "2024", "1/1/2001" }, { "..", "//" },
                           { "1.2.", "2/1/" } };
    for (const Case& c : cases) {
        QString d = c.in;
        ConvertDottedDate(d);
        EXPECT_EQ(d, c.out) << c.in;
    }
}

// A page of A4 at 600 dpi: 4960 x 7016 pixels on 210 x 297 mm.
class CA4Device : public QPaintDevice {
public:
    // The device is only measured and never painted on, so it needs no engine.
    QPaintEngine* paintEngine() const override { return nullptr; }
protected:
    // QPaintDevice answers its size and resolution queries through this virtual method, so
    // overriding it is enough to imitate a printer page.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 4960;
        case PdmHeight: return 7016;
        case PdmWidthMM: return 210;
        case PdmHeightMM: return 297;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 600;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return 1;
        default: return QPaintDevice::metric(m);
        }
    }
};

TEST_F(TextHelpersTest, MarginsBecomeThePrintableRectangle)
{
    CA4Device a4;
    // The rectangle goes in as margins in millimetres and comes back as device pixels. At 600 dpi
    // 10 mm are about 236.2 pixels, hence 236 at the left. The fraction is dropped only after the
    // subtraction: 4960 - 236.2 = 4723.8 gives 4723, not 4724.
    KRect r{ 10, 10, 10, 10 };
    EXPECT_NE(MarginsToDeviceRect(&a4, &r), 0);
    EXPECT_EQ(r.left, 236);
    EXPECT_EQ(r.top, 236);
    EXPECT_EQ(r.right, 4723);
    EXPECT_EQ(r.bottom, 6779);

    KRect unchanged{ 1, 2, 3, 4 };
    // Without a device the result is 0 and the rectangle keeps its margins, so a caller must check
    // the result before using it as pixels.
    EXPECT_EQ(MarginsToDeviceRect(nullptr, &unchanged), 0);
    EXPECT_EQ(unchanged.left, 1);
    EXPECT_EQ(unchanged.bottom, 4);
}

// Each test builds its help folder on disk with Page() and then reads from the recorded
// user-interface calls which address was opened.
class HelpTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        // The help folders are looked up below the working folder, and the catalogue language
        // gives the first name to try, here kestrin-DEU.
        g_sWorkingDir = Dir();
        g_sCatalogLang = "DEU";
    }
    void Page(const QString& relative, const QByteArray& text = "<html/>")
    {
        const QString file = Path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // A failed ASSERT leaves only this helper, not the calling test. The file is closed, and
        // so written out, when f goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString Opened() { return UI()->LastOf(CUiCall::Page).text; }
};

TEST_F(HelpTest, TopicInTheCatalogueLanguageFolder)
{
    Page("kestrin-DEU/Dialogs/COptionsDlg.htm");
    Page("kestrin-DEU/index.htm");
    EXPECT_EQ(HelpFolder(), Path("kestrin-DEU"));
    // The topic is given without its extension; ".htm" is added before the "#" and the anchor. An
    // empty topic stands for index.htm.
    EXPECT_TRUE(ShowHelpTopic("Dialogs/COptionsDlg", "x"));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/Dialogs/COptionsDlg.htm#x"));
    EXPECT_TRUE(ShowHelpTopic("Dialogs/COptionsDlg"));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/Dialogs/COptionsDlg.htm"));
    EXPECT_TRUE(ShowHelpTopic(""));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/index.htm"));
    EXPECT_EQ(GetErrorText(), "");
}

TEST_F(HelpTest, FallbackFolderFromTheSetting)
{
    // No kestrin-DEU folder exists here, so the lower-case fallback kestrin-deu is used. The two
    // names differ only in case, which matters on a case-sensitive file system.
    Page("kestrin-deu/Dialogs/COptionsDlg.htm");
    EXPECT_TRUE(ShowHelpTopic("Dialogs/COptionsDlg", "x"));
    EXPECT_EQ(Opened(), Path("kestrin-deu/Dialogs/COptionsDlg.htm#x"));

    // The setting names a help file, but only its base name counts: "kestrin-enu.CHM" leads to the
    // folder kestrin-enu. It takes effect on the next call and wins over kestrin-deu, which still
    // exists.
    ASSERT_TRUE(WriteMachineString("Config", "Help Language File", "kestrin-enu.CHM"));
    Page("kestrin-enu/index.htm");
    EXPECT_EQ(HelpFolder(), Path("kestrin-enu"));
    EXPECT_TRUE(ShowHelpTopic(""));
    EXPECT_EQ(Opened(), Path("kestrin-enu/index.htm"));
}

TEST_F(HelpTest, MissingPageIsReported)
{
    EXPECT_FALSE(ShowHelpTopic("Dialogs/Nosuch", "a"));
    EXPECT_EQ(UI()->CountOf(CUiCall::Page), 0);
    // The message names the full path of the missing page without the anchor "a", and the same
    // text reaches the user interface.
    EXPECT_EQ(GetErrorText(), FormatStr(60001, Path("kestrin-deu/Dialogs/Nosuch.htm")));
    EXPECT_EQ(UI()->ErrorText(), GetErrorText());
}

TEST_F(HelpTest, ContextIdsAndKeywordsFromHelpIni)
{
    // Both sections map a key to a topic in the form ShowHelpTopic takes, where "#path" is the
    // anchor. Keywords match regardless of case, and an unknown one opens the index page.
    Page("kestrin-DEU/help.ini", "[context]\n1153 = Dialogs/CNestingDlg#path\n"
                                 "[keywords]\nData Path = Settings/Paths\n");
    Page("kestrin-DEU/Dialogs/CNestingDlg.htm");
    Page("kestrin-DEU/Settings/Paths.htm");
    Page("kestrin-DEU/index.htm");
    EXPECT_TRUE(ShowContextHelp(1153));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/Dialogs/CNestingDlg.htm#path"));
    EXPECT_TRUE(ShowHelpKeyword("data path"));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/Settings/Paths.htm"));
    EXPECT_TRUE(ShowHelpKeyword("unknown"));
    EXPECT_EQ(Opened(), Path("kestrin-DEU/index.htm"));
}

TEST_F(HelpTest, AHookCanTakeTheRequest)
{
    g_sWorkingDir = BinDir();   // where Hostprobe.so is
    ASSERT_TRUE(WriteMachineString("Hooks", "ShowHelpTopic", "Hostprobe, Probe"));
    ASSERT_TRUE(WriteMachineString("Probe", "Result", "1"));
    // The page does not exist, yet the call succeeds: a hook result of 1 means the request is
    // dealt with, so no page is opened and no error is set.
    EXPECT_TRUE(ShowHelpTopic("Dialogs/Nosuch"));
    EXPECT_EQ(UI()->CountOf(CUiCall::Page), 0);
    EXPECT_EQ(GetErrorText(), "");

    // Not handled: the address the hook left is used (the probe writes its own text into it).
    ASSERT_TRUE(WriteMachineString("Probe", "Result", "0"));
    ASSERT_TRUE(WriteMachineString("Probe", "Value", "rewritten"));
    // With result 0 the normal path goes on with the changed address. No such page exists, so the
    // call fails and the error text carries the hook's address.
    EXPECT_FALSE(ShowHelpTopic("Dialogs/Nosuch"));
    EXPECT_TRUE(GetErrorText().contains("rewritten|")) << qPrintable(GetErrorText());
}

} // namespace
