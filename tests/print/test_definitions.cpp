// Definition texts and option tokens of the modules: sections, comments and quotes, the map order
// keys are enumerated in, comma lists, parameter texts with "/" options, and definition files.
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "modules/print/Definitions.h"
#include "platform/FormatSafe.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QFile>

using kprint::CIniSections;
using COptions = kprint::CTokenizer;

namespace {

// Walks the section with the cursor that GetFirstKey sets and GetNextKey advances, so the result
// has the map's own order and not that of the text. The cursor lives in the object, hence the
// non-const reference. A section that does not exist gives an empty list.
QStringList Keys(CIniSections& ini, const QString& section)
{
    QStringList keys;
    QString key;
    for (bool more = ini.GetFirstKey(section, key); more; more = ini.GetNextKey(key))
        keys << key;
    return keys;
}

QString Value(const CIniSections& ini, const QString& section, const QString& key)
{
    QString out;
    ini.GetString(section, key, out, QStringLiteral("<none>"));
    return out;
}

} // namespace

TEST(Definitions, SectionsCommentsAndQuotes)
{
    CIniSections ini;
    // Only the last line is continued: a "~" before the line end joins the next line to the value.
    // The line without an equals sign does not make ParseText fail.
    ASSERT_TRUE(ini.ParseText(QStringLiteral(
        "early = ignored\n"
        "[Report]\n"
        "Title = \"A; B\"  ; a comment\n"
        "Cut = 'x;y'\n"
        "Key=first\n"
        "key = second\n"
        "Tabbed\t=\tvalue\t\n"
        "no equals sign\n"
        "[REPORT]\n"
        "More = yes\n"
        "[ spaced ]\n"
        "Lonely = \"\n"
        "Joined = one ~\r\n   two\n")));
    EXPECT_EQ(Value(ini, "report", "title"), "A; B");
    // Only double quotes protect a semicolon. Here the comment starts inside the single quotes,
    // and the opening quote stays part of the value.
    EXPECT_EQ(Value(ini, "Report", "Cut"), "'x");
    // "Key" and "key" are the same key, and the first of the two values stands.
    EXPECT_EQ(Value(ini, "Report", "key"), "first");
    EXPECT_EQ(Value(ini, "Report", "tabbed"), "value");
    // The heading [REPORT] continues the section [Report], because section names ignore case too.
    EXPECT_EQ(Value(ini, "Report", "more"), "yes");
    EXPECT_EQ(Value(ini, "Report", "early"), "<none>");
    // Blanks inside the brackets belong to the section name, so " spaced " is found and "spaced"
    // is not. A lone double quote reads as an empty value.
    EXPECT_EQ(Value(ini, " spaced ", "lonely"), "");
    EXPECT_EQ(Value(ini, "spaced", "lonely"), "<none>");
    // The tilde, CR and LF each become a blank: with the one before them and the three of the
    // indent that makes 1 + 3 + 3 = 7.
    EXPECT_EQ(Value(ini, " spaced ", "joined"), "one       two");

    // Merged texts keep the first value; a new text without append replaces everything.
    ASSERT_TRUE(ini.ParseText(QStringLiteral("[report]\nkey = third\nnew = 1\n"), true));
    EXPECT_EQ(Value(ini, "Report", "key"), "first");
    EXPECT_EQ(Value(ini, "Report", "new"), "1");
    // With true in the constructor a repeated key overwrites the earlier value.
    CIniSections lastWins(true);
    lastWins.ParseText(QStringLiteral("[s]\nk = 1\nk = 2\n"));
    EXPECT_EQ(Value(lastWins, "s", "k"), "2");
    ASSERT_TRUE(ini.ParseText(QStringLiteral("[other]\nx = 1\n")));
    EXPECT_EQ(Value(ini, "Report", "key"), "<none>");

    // Typed getters with defaults.
    ini.ParseText(QStringLiteral("[n]\ni = 42mm\nd = -1.5e2x\n"));
    int i = 0;
    long l = 0;
    double d = 0;
    // The number is read up to the first character that does not fit, so "42mm" gives 42 and
    // "-1.5e2x" gives -150.
    ini.GetInt("n", "i", i, 7);
    ini.GetInt("n", "missing", l, 7);
    ini.GetDouble("n", "d", d, 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(d, -150);
}

// The expected orders fit a table of 17 buckets with the hash h = 33 * h + character code and the
// newest key first in its bucket. Code that lists keys gets them in this order, so a change of
// container would show here.
TEST(Definitions, KeysInMapOrder)
{
    CIniSections ini;
    ini.ParseText(QStringLiteral("[s]\na=1\nb=2\nc=3\nr=4\ns=5\n[Include]\nlib1=Lib1\nlib2=Lib2\nlib3=Lib3\n"));
    // a (97) and r (114) both leave 12 modulo 17, b (98) and s (115) leave 13, c (99) leaves 14.
    // The later key of each pair comes first.
    EXPECT_EQ(Keys(ini, "s"), (QStringList{"r", "a", "s", "b", "c"}));
    // By the same sum lib2 falls in bucket 0, lib3 in 1 and lib1 in 16.
    EXPECT_EQ(Keys(ini, "include"), (QStringList{"lib2", "lib3", "lib1"}));
    EXPECT_TRUE(Keys(ini, "none").isEmpty());
}

// GetList loads one value into the object, and the GetList... getters read from the list loaded
// last, so each group of checks needs its own GetList call first.
TEST(Definitions, CommaLists)
{
    CIniSections ini;
    ini.ParseText(QStringLiteral("[l]\nthree = a, b ,c\nquoted = \"x, y\", 'z', (1, 2), 7\nholes = a,,b,\n"));
    ASSERT_TRUE(ini.GetList("l", "three", true));
    EXPECT_EQ(ini.GetListCount(), 3);
    EXPECT_EQ(ini.GetListToken(1), "b");
    ASSERT_TRUE(ini.GetList("l", "quoted", true));
    EXPECT_EQ(ini.GetListCount(), 4);
    EXPECT_EQ(ini.GetListToken(0), "x, y");
    // Commas inside parentheses do not split, just as those inside double quotes do not.
    EXPECT_EQ(ini.GetListToken(2), "(1, 2)");
    EXPECT_EQ(ini.GetListInt(3), 7);
    // An index past the end gives 0.
    EXPECT_EQ(ini.GetListInt(9), 0);
    // With false the tokens keep their double quotes; GetListString can still strip them when it
    // reads one.
    ASSERT_TRUE(ini.GetList("l", "quoted", false));
    EXPECT_EQ(ini.GetListToken(0), "\"x, y\"");
    EXPECT_EQ(ini.GetListString(0, true), "x, y");
    ASSERT_TRUE(ini.GetList("l", "holes", true));
    EXPECT_EQ(ini.GetListCount(), 3);   // an empty token between two commas, none after the last
    EXPECT_EQ(ini.GetListToken(1), "");
    EXPECT_FALSE(ini.GetList("l", "missing", true));
}

TEST(Definitions, ParameterOptions)
{
    const COptions options(QStringLiteral("  #12 /h3 /&\"Title/x\" /e"));
    QString first, title, value;
    int h = 0;
    options.GetFirstToken(first, QStringLiteral("none"));
    EXPECT_EQ(first, "#12");
    EXPECT_TRUE(options.GetOptionInt(u'h', h, 0));
    EXPECT_EQ(h, 3);
    EXPECT_TRUE(options.GetOption(u'&', title, QString()));
    // The slash inside the quotes does not start a new option, and the quotes stay in the value.
    EXPECT_EQ(title, "\"Title/x\"");
    // HasOption ignores the case of the letter, while GetOption below takes it exactly: "/h3" does
    // not answer to 'H'.
    EXPECT_TRUE(options.HasOption(u'H'));
    EXPECT_FALSE(options.GetOption(u'H', value, QStringLiteral("default")));
    EXPECT_EQ(value, "default");
    // An option without text counts as found but still yields the default, so only the return
    // value tells it from a missing one.
    EXPECT_TRUE(options.GetOption(u'e', value, QStringLiteral("empty")));
    EXPECT_EQ(value, "empty");
    int missing = 5;
    EXPECT_FALSE(options.GetOptionInt(u'q', missing, 9));
    EXPECT_EQ(missing, 9);

    // Without a first token, or with an option first, the default stands.
    for (const char* text : {"", "   ", "/h3"}) {
        const COptions none{QString::fromUtf8(text)};
        none.GetFirstToken(first, QStringLiteral("none"));
        EXPECT_EQ(first, "none") << text;
    }
}

class DefinitionFiles : public CTestEnv {};

TEST_F(DefinitionFiles, BareNamesInTheWorkingFolder)
{
    // ReadFile looks bare names up in this folder, so it has to be set before the first read.
    g_sWorkingDir = Dir();
    QFile file(Path("labels.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes FC and DF are ü and ß in the single-byte Western code page, not UTF-8. The literal
    // is split because the "e" would otherwise be read as a further hex digit of the escape.
    file.write("[Label]\r\nWidth = 70\r\nName = Gr\xfc\xdf" "e\r\n");
    file.close();
    CIniSections ini;
    // A name without an extension gets ".ini" added.
    EXPECT_TRUE(ini.ReadFile("labels"));
    EXPECT_EQ(Value(ini, "label", "width"), "70");
    EXPECT_EQ(Value(ini, "label", "name"), "Grüße");
    EXPECT_TRUE(ini.ReadFile("labels.ini", true));
    EXPECT_FALSE(ini.ReadFile("missing"));
    // Names with a folder are not read, wherever they point.
    QFile::copy(Path("labels.ini"), Path("Temp.ini"));
    for (const char* name : {"../labels", "/etc/passwd", "sub/labels.ini", "..\\labels", ".."})
        EXPECT_FALSE(ini.ReadFile(QString::fromUtf8(name))) << name;
}

// Each format of the demo catalogue's definitions names a value for every conversion it has: a
// format takes at most nine values, and a conversion without one prints nothing (the invoice's
// town was lost so, the tenth value of its address).
TEST_F(DefinitionFiles, EveryDemoFormatNamesAValueForEachConversion)
{
    CDbConnection catalogue;
    catalogue.Open(QDir(DemoDir()).filePath("RiduVez.kdb"), true);
    const CDbRows reports = catalogue.Select("SELECT ReportID, Body FROM Reports ORDER BY ReportID");
    ASSERT_GT(reports.Count(), 0);
    int formats = 0;
    for (int r = 0; r < reports.Count(); ++r) {
        const QString report = reports.Value(r, 0).toString();
        CIniSections ini;
        ASSERT_TRUE(ini.ParseText(reports.Value(r, 1).toString())) << report.toStdString();
        QString key;
        // GetList runs between two steps of the key enumeration on the same object, so loading a
        // list must not move the key cursor.
        for (bool more = ini.GetFirstKey("Formats", key); more; more = ini.GetNextKey(key)) {
            ASSERT_TRUE(ini.GetList("Formats", key, true));
            const QString format = ini.GetListString(0, true);
            int conversions = 0;
            for (int i = 0; i < format.size(); ++i) {
                if (format[i] != u'%')
                    continue;
                // "%%" prints a percent sign and takes no value, so both characters are skipped
                // uncounted.
                if (i + 1 < format.size() && format[i + 1] == u'%') {
                    ++i;
                    continue;
                }
                CFormatConversion c;
                ASSERT_TRUE(ReadFormatConversion(format, i, c)) << report.toStdString() << " " << key.toStdString();
                ++conversions;
                // The loop adds the last step itself: a conversion of length 5 at index 0 leaves i
                // at 4, and the scan goes on at 5.
                i += c.length - 1;
            }
            // The first token is the format, the rest are its values.
            const int values = ini.GetListCount() - 1;
            EXPECT_LE(values, 9) << report.toStdString() << " " << key.toStdString();
            EXPECT_EQ(conversions, values) << report.toStdString() << " " << key.toStdString();
            ++formats;
        }
    }
    // Guards against a pass in which hardly a format was found to check.
    EXPECT_GT(formats, 20);
}
