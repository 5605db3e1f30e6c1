// Language files: the loader's format and problem reports, the shipped files, and the one-pass
// filling of inserts.
#include "common/TestEnv.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <clocale>

namespace {

class LanguageTest : public CTestEnv {
protected:
    void TearDown() override
    {
        // Other tests rely on the English texts.
        LoadLanguage(QDir(BinDir()).filePath("Kestrin_ENU.lng"));
        CTestEnv::TearDown();
    }
};

TEST_F(LanguageTest, TextsAreTrimmedQuotedAndDecoded)
{
    struct Case { const char* line; UINT id; const char* expected; };
    const Case cases[] = {
        { "1 = Hello", 1, "Hello" },
        { "2 =    spaced out   ", 2, "spaced out" },
        { "3 = \"  keep blanks  \"", 3, "  keep blanks  " },
        { "4 = a\\nb\\tc\\\\d\\\"e", 4, "a\nb\tc\\d\"e" },
        { "5 = C:\\Temp\\x", 5, "C:\\Temp\\x" },          // other backslashes stay
        { "6 = 100% sure; a ~ b = c", 6, "100% sure; a ~ b = c" },   // no INI comments, no joining
        { "7 = \"say \\\"hi\\\"\"", 7, "say \"hi\"" },
        { "  8   =   Ümlaut €  ", 8, "Ümlaut €" },
        { "9 =", 9, "" },
        { "60001 = %1", 60001, "%1" },
    };
    QString text = "# comment\n[Strings]\n";
    for (const Case& c : cases)
        text += QString::fromUtf8(c.line) + "\r\n";
    CLanguageFile file;
    QStringList problems;
    file.Parse(text, "t.lng", &problems);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("\n"));
    for (const Case& c : cases)
        EXPECT_EQ(file.String(c.id), QString::fromUtf8(c.expected)) << c.line;
    EXPECT_EQ(file.String(12345), "");
    EXPECT_FALSE(file.Contains(12345));
}

TEST_F(LanguageTest, ProblemsNameTheirLines)
{
    const QString text =
        "x = before any section\n"       // 1
        "[Strings]\n"                    // 2
        "1 = first\n"                    // 3
        "no equals sign\n"               // 4
        "1 = second\n"                   // 5 duplicate
        "abc = not an id\n"              // 6
        "2 = \"unterminated\n"           // 7
        "3 = fine\n"                     // 8
        "[Menu]\n"                       // 9
        "File = &File\n";                // 10
    CLanguageFile file;
    QStringList problems;
    file.Parse(text, "x.lng", &problems);
    const QString all = problems.join("\n");
    for (int line : { 1, 4, 5, 6, 7 })
        EXPECT_TRUE(all.contains(QStringLiteral("x.lng:%1:").arg(line))) << line << qPrintable(all);
    EXPECT_EQ(problems.size(), 5) << qPrintable(all);
    EXPECT_EQ(file.String(1), "first");   // the first text of a duplicate id stays
    EXPECT_EQ(file.String(3), "fine");
    EXPECT_FALSE(file.Contains(2));
    EXPECT_EQ(file.Text("MENU", "file"), "&File");
}

TEST_F(LanguageTest, ShippedFilesHoldTheTextsWithTheirInserts)
{
    struct Case { UINT id; int inserts; };
    const Case cases[] = { { 1011, 0 }, { 1012, 0 }, { 1252, 0 }, { 1253, 1 }, { 1419, 1 },
                           { 1424, 1 }, { 1425, 2 }, { 1426, 2 }, { 60001, 1 } };
    for (const char* name : { "Kestrin_ENU.lng", "Kestrin_DEU.lng" }) {
        CLanguageFile file;
        QStringList problems;
        ASSERT_TRUE(file.Load(QDir(KESTRIN_SOURCE_DIR "/resources").filePath(name), &problems)) << name;
        EXPECT_TRUE(problems.isEmpty()) << name << qPrintable(problems.join("\n"));
        for (const Case& c : cases) {
            const QString t = file.String(c.id);
            EXPECT_FALSE(t.isEmpty()) << name << " " << c.id;
            for (int i = 1; i <= 9; ++i)
                EXPECT_EQ(t.contains(QStringLiteral("%%1").arg(i)), i <= c.inserts) << name << " " << c.id << " %" << i;
        }
    }
    // The build copies them into the working folder.
    EXPECT_TRUE(QFile::exists(QDir(BinDir()).filePath("Kestrin_ENU.lng")));
    EXPECT_FALSE(_str(1011).isEmpty());
}

// The German texts quote in one style, the German „…“: no straight quotes inside a text (those
// around a whole text keep its blanks), no quotes in single ones, and every „ closed by a “.
TEST_F(LanguageTest, GermanTextsQuoteInOneStyle)
{
    const QString path = QDir(KESTRIN_SOURCE_DIR "/resources").filePath("Kestrin_DEU.lng");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QRegularExpression entry(QStringLiteral("^[^#\\[\\s][^=]*=\\s*(.*)$"));
    int line = 0, quoted = 0;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        ++line;
        const QRegularExpressionMatch m = entry.match(l);
        if (!m.hasMatch())
            continue;
        QString text = m.captured(1).trimmed();
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            text = text.mid(1, text.size() - 2);
        EXPECT_FALSE(text.contains(QLatin1Char('"'))) << line << ": " << l.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("'[^']*'")))) << line << ": " << l.toStdString();
        int open = 0;
        for (const QChar c : text) {
            if (c == QChar(0x201E))
                ++open, ++quoted;
            else if (c == QChar(0x201C))
                --open;
            EXPECT_TRUE(open == 0 || open == 1) << line << ": " << l.toStdString();
        }
        EXPECT_EQ(open, 0) << line << ": " << l.toStdString();
    }
    EXPECT_GT(quoted, 50);
}

// Texts that name a command name it as its menu entry does ("List errors" is the command that
// goes from one faulty row to the next), and no menu entry ends in two dots where it opens a
// dialog ("Edit...").
TEST_F(LanguageTest, ShippedTextsNameTheCommandsAsTheMenusDo)
{
    struct Case { UINT id; UINT command; };
    const Case cases[] = { { 1062, 32898 }, { 1074, 32898 }, { 1077, 32898 } };
    const QRegularExpression twoDots(QStringLiteral("^\\s*[0-9.]+\\s*=\\s*\\d+:.*[^.]\\.\\.(\\\\t.*)?$"));
    for (const char* name : { "Kestrin_ENU.lng", "Kestrin_DEU.lng" }) {
        const QString path = QDir(KESTRIN_SOURCE_DIR "/resources").filePath(name);
        CLanguageFile file;
        ASSERT_TRUE(file.Load(path)) << name;
        for (const Case& c : cases) {
            // The command's short name: its prompt after the line break.
            const QString command = file.String(c.command).section(QLatin1Char('\n'), 1);
            ASSERT_FALSE(command.isEmpty()) << name << " " << c.command;
            const QString text = file.String(c.id);
            // Quoted as the language quotes: "…" in English, „…“ in German.
            const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8("[\"„](.*?)[\"“]")).match(text);
            const QString quoted = m.hasMatch() ? m.captured(1) : text;
            EXPECT_EQ(quoted.toStdString(), command.toStdString()) << name << " " << c.id;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        int line = 0;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            ++line;
            EXPECT_FALSE(twoDots.match(l.trimmed()).hasMatch()) << name << ":" << line << ": " << qPrintable(l);
        }
    }
}

// Counts read right for one and for many in both shipped languages.
TEST_F(LanguageTest, ShippedCountsNameOneAndManyRight)
{
    struct Case { const char* lng; UINT id; QStringList inserts; const char* expected; };
    const Case cases[] = {
        { "ENU", 1075, { "1" }, "1 error was found." },
        { "ENU", 1075, { "3" }, "3 errors were found." },
        { "DEU", 1075, { "1" }, "Es wurde 1 Fehler gefunden." },
        { "DEU", 1075, { "3" }, "Es wurden 3 Fehler gefunden." },
        { "ENU", 60140, { "S1", "1" }, "Delete the sheet \"S1\" with its 1 row?" },
        { "DEU", 60140, { "S1", "2" }, "Das Blatt „S1“ mit seinen 2 Zeilen löschen?" },
        { "DEU", 60140, { "S1", "1" }, "Das Blatt „S1“ mit seiner 1 Zeile löschen?" },
        { "ENU", 60823, { "1", "1" }, "1 part was nested on 1 plate in less than 1 minute." },
        { "ENU", 10124, { "2", "1", "a", "b" }, "2 parts nested on 1 plate; a of b plate area consumed." },
        { "ENU", 60791, { "1", "x" }, "1 row is not saved yet (x). It is written again with the next change." },
        { "DEU", 60424, { "1", "S" }, "1 Blatt ist an einem anderen Arbeitsplatz offen und wurde nicht gelöscht: S" },
    };
    for (const Case& c : cases) {
        CLanguageFile file;
        ASSERT_TRUE(file.Load(QDir(KESTRIN_SOURCE_DIR "/resources").filePath(QStringLiteral("Kestrin_%1.lng").arg(c.lng))));
        EXPECT_EQ(FillInserts(file.String(c.id), c.inserts), QString::fromUtf8(c.expected)) << c.lng << " " << c.id;
    }
}

TEST_F(LanguageTest, InsertsAreFilledInOnePass)
{
    struct Case { const char* text; QStringList inserts; const char* expected; };
    const Case cases[] = {
        { "%1 and %2", { "%2", "x" }, "%2 and x" },        // an insert is never scanned again
        { "%1%1", { "ab" }, "abab" },
        { "%3 stays", { "a", "b" }, "%3 stays" },          // no insert: as written
        { "100% of %1", { "it" }, "100% of it" },
        { "%9", { "1", "2", "3", "4", "5", "6", "7", "8", "nine" }, "nine" },
        { "%10", { "one" }, "one0" },
        { "end %", { "x" }, "end %" },
        // The words of a count: the first for 1, the second for any other insert.
        { "%1 %1{row|rows}", { "1" }, "1 row" },
        { "%1 %1{row|rows}", { "0" }, "0 rows" },
        { "%1 %1{row|rows}", { "21" }, "21 rows" },
        { "%2{ist|sind} %2 %2{Blatt|Blätter}", { "x", "1" }, "ist 1 Blatt" },
        { "with %1{|n}", { "2" }, "with n" },
        { "%1{one|many", { "1" }, "1{one|many" },      // unclosed: as written
        { "%1{word}", { "1" }, "1{word}" },             // no bar: an insert and text
        { "%3{one|many}", { "1" }, "%3{one|many}" },    // no insert: as written
        { "%1", { "%1{a|b}" }, "%1{a|b}" },             // an insert is never a choice
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillInserts(QString::fromUtf8(c.text), c.inserts), QString::fromUtf8(c.expected)) << c.text;
}

TEST_F(LanguageTest, FormatStrConvertsNumbersLocaleFree)
{
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale must exist";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QFile f(Path("t.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Strings]\n1 = %1|%2|%3|%4|%5\n");
    f.close();
    ASSERT_TRUE(LoadLanguage(Path("t.lng")));
    const QString s = FormatStr(1, 42, 2.5, "text", QString("q"), 1234567u);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(s, "42|2.5|text|q|1234567");
    EXPECT_EQ(FormatStr(1), "%1|%2|%3|%4|%5");
    EXPECT_EQ(_str(2), "");

    // A file that cannot be read keeps the texts in use.
    EXPECT_FALSE(LoadLanguage(Path("missing.lng")));
    EXPECT_EQ(_str(1), "%1|%2|%3|%4|%5");
}

// A language file of an older build (or one cut short) lacks a message the program has: the
// message takes its words from the other language file beside it, and from its number and
// inserts when neither has any. A message never reads empty; other texts do.
TEST_F(LanguageTest, AMessageWithoutATextTakesTheOtherLanguageThenItsNumber)
{
    QDir().mkpath(Path("old"));
    const auto write = [this](const char* name, const QByteArray& text) {
        QFile f(QDir(Path("old")).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Kestrin_ENU.lng", "[Strings]\n60000 = Own %1\n60004 = English %1\n");
    write("Kestrin_DEU.lng", "[Strings]\n60000 = Eigen %1\n60001 = Deutsch %1 %2\n");
    struct Case {
        const char* language;
        UINT id;
        QStringList inserts;
        const char* expected;
    };
    const Case cases[] = {
        { "ENU", 60000, { "x" }, "Own x" },
        { "ENU", 60001, { "a", "2" }, "Deutsch a 2" },
        { "ENU", 60002, { "a", " 2 " }, "[60002] a, 2" },
        { "ENU", 60003, {}, "[60003]" },
        { "DEU", 60000, { "x" }, "Eigen x" },
        { "DEU", 60004, { "z" }, "English z" },
        { "DEU", 60002, { "\nC:\\x.ini" }, "[60002] C:\\x.ini" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadLanguage(QDir(Path("old")).filePath(QString("Kestrin_%1.lng").arg(c.language))));
        EXPECT_EQ(FormatStr(c.id, c.inserts), c.expected) << c.language << " " << c.id;
    }
    // Shown by its id, a message box has the words too; a text that is no message stays empty.
    ASSERT_TRUE(LoadLanguage(QDir(Path("old")).filePath("Kestrin_ENU.lng")));
    UI()->SetSilent(true);
    Ask(60001, 60000, MB_OK);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "Deutsch %1 %2");
    EXPECT_EQ(_str(60001), "");
}

} // namespace
