// Sectioned key = value texts: parsing, lookup, files and the write/read round trip.
#include "common/TestEnv.h"
#include "platform/IniSections.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

namespace {

using IniSectionsTest = CTestEnv;

// Writes the bytes as given, without text mode, so line ends and encodings reach the reader
// unchanged. A failed ASSERT returns from this helper only, and the calling test goes on.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with contents that are not empty.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(IniSections, ParsesLines)
{
    const char* const kMissing = "<missing>";
    // Where a key is repeated, the first one counts, even across two parts of one section: a stays
    // 1 although the second [MAIN] says 9, while its new key c is added. Spaces inside the
    // brackets belong to the section name, so " a " is found and "a" is not. kMissing separates an
    // absent key from "Key =", which exists with an empty value.
    const struct { const char* text; const char* section; const char* key; QString expected; } cases[] = {
        { "[Main]\nName = \"a; b\"\nName = other", "main", "name", "a; b" },
        { "[Main]\nName = \"a; b\"\nName = other", "MAIN", "NAME", "a; b" },
        { "[s]\nPath = C:\\data ; comment", "s", "path", "C:\\data" },
        { "[s]\nk = \"x;y\" ; comment", "s", "k", "x;y" },
        { "x=1\n[s]\ny=2", "s", "x", kMissing },
        { "x=1\n[s]\ny=2", "", "x", kMissing },
        { "[ A ]\nk=v", " a ", "k", "v" },
        { "[ A ]\nk=v", "a", "k", kMissing },
        { "[s]\nKey = \"", "s", "key", "" },
        { "[s]\nKey =", "s", "key", "" },
        { "[s]\n= 5", "s", "", "5" },
        { "[s]\nk\t=\tv\tw ", "s", "k", "v w" },
        { "[s]\nKey Name = Value Case", "s", "key name", "Value Case" },
        { "[s]\nnovalue\nk=1", "s", "novalue", kMissing },
        { "[s]\n; k=1", "s", "k", kMissing },
        { "[s]\nk = a~\nb", "s", "k", "a  b" },
        { "[s]\r\nk = v\r\n", "s", "k", "v" },
        { "[main]\na=1\n[other]\nb=2\n[MAIN]\na=9\nc=3", "main", "a", "1" },
        { "[main]\na=1\n[other]\nb=2\n[MAIN]\na=9\nc=3", "main", "c", "3" },
        { "[main]\na=1\n[other]\nb=2\n[MAIN]\na=9\nc=3", "other", "b", "2" },
        { "[main]\na=1", "main", "zzz", kMissing },
    };
    for (const auto& c : cases) {
        CIniSections ini;
        EXPECT_TRUE(ini.ParseText(QString::fromUtf8(c.text)));
        // No case expects "stale", so GetString has to write the value even when the key is
        // missing.
        QString value = "stale";
        ini.GetString(c.section, c.key, value, kMissing);
        EXPECT_EQ(value, c.expected) << c.text << " / " << c.section << " / " << c.key;
    }
}

TEST(IniSections, ChangeAppendAndReplace)
{
    CIniSections ini;
    ini.ParseText("[main]\nk=first\nk=second");
    EXPECT_EQ(ini.GetValue("main", "k"), "first");
    // Replaces the entry that lookup finds, though the names are written in another case. The
    // second k of the parsed text must not come through afterwards.
    ini.SetString("Main", "K", "third");
    EXPECT_EQ(ini.GetValue("MAIN", "k"), "third");
    ini.SetString("New", "Key", "v");
    EXPECT_EQ(ini.GetValue("new", "key"), "v");

    ini.ParseText("[more]\nx=1", true);
    EXPECT_EQ(ini.GetValue("main", "k"), "third");
    EXPECT_EQ(ini.GetValue("more", "x"), "1");

    // Without the second argument the parse replaces the contents, so main, new and more are gone.
    ini.ParseText("[only]\ny=2");
    EXPECT_EQ(ini.SectionNames(), QStringList({ "only" }));

    ini.RemoveAll();
    EXPECT_TRUE(ini.SectionNames().isEmpty());
    EXPECT_EQ(ini.GetValue("only", "y", "dflt"), "dflt");
}

TEST_F(IniSectionsTest, ReadFileAppendsIniOnlyToABareFileName)
{
    // The dot in the folder name checks that only the last part of the path decides whether .ini
    // is added. For x.d/update the bare file exists too and holds "wrong", so finding it is not
    // enough.
    ASSERT_TRUE(QDir(Dir()).mkdir("x.d"));
    WriteBytes(Path("update.ini"), "[v]\nfile=update.ini\n");
    WriteBytes(Path("update.inf"), "[v]\nfile=update.inf\n");
    WriteBytes(Path("x.d/update.ini"), "[v]\nfile=x.d/update.ini\n");
    WriteBytes(Path("x.d/update"), "[v]\nfile=wrong\n");

    const struct { QString name; QString expected; } cases[] = {
        { Path("update"), "update.ini" },
        { Path("update.inf"), "update.inf" },
        { Path("x.d/update"), "x.d/update.ini" },
        { Path("update.ini"), "update.ini" },
    };
    for (const auto& c : cases) {
        CIniSections ini;
        ASSERT_TRUE(ini.ReadFile(c.name)) << c.name.toStdString();
        EXPECT_EQ(ini.GetValue("v", "file"), c.expected) << c.name.toStdString();
    }

    CIniSections ini;
    EXPECT_FALSE(ini.ReadFile(Path("missing")));
    EXPECT_FALSE(ini.ReadFile(Dir()));
}

TEST_F(IniSectionsTest, ReadsWindows1252AndUtf8Files)
{
    // The first file is Windows-1252, where DF is ß and 80 is €. DF followed by a space is not
    // valid UTF-8, which tells it from the second file. In the third, the three leading bytes are
    // a byte order mark, which must not become part of the [s] line.
    WriteBytes(Path("ansi.ini"), "[s]\r\nk = Ma\xDF \x80\r\n");
    WriteBytes(Path("utf8.ini"), "[s]\nk = Ma\xC3\x9F \xE2\x82\xAC\n");
    WriteBytes(Path("bom.ini"), "\xEF\xBB\xBF[s]\nk = Ma\xC3\x9F \xE2\x82\xAC\n");
    for (const char* name : { "ansi.ini", "utf8.ini", "bom.ini" }) {
        CIniSections ini;
        ASSERT_TRUE(ini.ReadFile(Path(name)));
        EXPECT_EQ(ini.GetValue("s", "k"), QStringLiteral("Maß €")) << name;
    }
}

TEST_F(IniSectionsTest, WrittenValuesReadBack)
{
    // Several values would change if written bare: "a; b" would be cut at the semicolon and " x "
    // would lose its spaces. Łódź has letters that Windows-1252 lacks. Ã¤ written in Windows-1252
    // would be the bytes C3 A4, which read as UTF-8 give ä.
    const QString values[] = {
        "a; b", " x ", "\"q\"", "\"", "", "plain", "C:\\data\\file.txt", "a = b", "[not a section]",
        QStringLiteral("Maß €"), QStringLiteral("Łódź"), QStringLiteral("Ã¤"), "#hash", "x\"y",
    };
    CIniSections out;
    for (int i = 0; i < int(std::size(values)); ++i)
        out.SetString("Main", QString("k%1").arg(i), values[i]);
    out.SetString("second", "k", "v");
    const QString file = Path("round.ini");
    ASSERT_TRUE(out.WriteFile(file));

    CIniSections in;
    ASSERT_TRUE(in.ReadFile(file));
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(in.GetValue("main", QString("k%1").arg(i), "<missing>"), values[i]) << values[i].toStdString();
    EXPECT_EQ(in.GetValue("second", "k"), "v");
}

TEST_F(IniSectionsTest, WriteFileFormatAndExactName)
{
    CIniSections ini;
    ini.SetString("Main", "Name", "a; b");
    ini.SetString("Main", "Other", "x");
    const QString file = Path("plain");
    ASSERT_TRUE(ini.WriteFile(file));
    EXPECT_FALSE(QFile::exists(file + ".ini"));
    // The names are written in lower case, and only the value that needs quotes gets them. Unlike
    // ReadFile, WriteFile takes the name as it is and adds no .ini.
    EXPECT_EQ(ReadBytes(file), QByteArray("[main]\nname = \"a; b\"\nother = x\n"));
}

TEST_F(IniSectionsTest, FailedWriteKeepsTheOldFile)
{
    CIniSections ini;
    ini.SetString("s", "k", "v");
    EXPECT_FALSE(ini.WriteFile(Path("no/such/folder/x.ini")));
    EXPECT_FALSE(QDir(Path("no")).exists());

    // A write that fails half-way (file size limit; this holds for root too) leaves the old file.
    const QString file = Path("keep.ini");
    WriteBytes(file, "[s]\nk = old\n");
    // 65536 characters are far above the 4096 bytes allowed below, so the write cannot finish.
    ini.SetString("s", "big", QString(64 * 1024, u'x'));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a file grows past the limit. Ignored, it lets the
    // write fail with an error that WriteFile can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = ini.WriteFile(file);
    // Restored before the checks, because the limit holds for the whole process and would also hit
    // files written by the test run. That is why the result is kept in written first.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(file), QByteArray("[s]\nk = old\n"));
    // The pattern also matches names that begin with keep.ini, so a temporary file left beside the
    // old one would show.
    EXPECT_EQ(QDir(Dir()).entryList({ "keep.ini*" }, QDir::Files), QStringList({ "keep.ini" }));
}
