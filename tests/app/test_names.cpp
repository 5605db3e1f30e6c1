// Database names, language columns, choice lists, deleting files and the catalogue password.
#include "common/TestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// Checks the host helpers that turn stored settings and global strings into database names,
// language columns, choice ids, file deletions and the catalogue password, all inside the test
// environment's own folder. The helpers read that shared state at each call, so a test first
// writes a setting or a global and then asks again, and the order of those steps matters. The
// silent user interface records its calls, which lets the tests count message boxes and search
// their texts.
class NamesTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
    }
    // A failed ASSERT_TRUE returns only from this helper, so the calling test goes on. The parent
    // folder must exist, because QFile creates the file but no folders.
    static void Touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
        f.write("x");
    }
    // Walks subfolders and takes in hidden files, so that comparing two lists shows a stray file
    // anywhere below the folder.
    QStringList FilesUnder(const QString& dir)
    {
        QStringList r;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            r << it.next();
        return r;
    }
};

TEST_F(NamesTest, DatabaseNamesFromTheCatalogueFolder)
{
    const QString f = Path("data");
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Path", f));
    EXPECT_EQ(GetCatalogDatabaseName(), f + "/RiduVez.kdb");
    EXPECT_EQ(GetJobsDatabaseName(), f + "/Jobs.mdb");
    EXPECT_EQ(GetProdDatabaseName(), f + "/Prod.mdb");
    EXPECT_EQ(GetInvoiceDatabaseName(), f + "/Invoices.mdb");

    // The trailing slash must not be doubled: the expected names still have one slash between
    // folder and file.
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Path", f + "/"));
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Name", "Cat.kdb"));
    ASSERT_TRUE(WriteMachineString("Config", "Jobs Database Name", "J.mdb"));
    ASSERT_TRUE(WriteMachineString("Config", "Prod Database Name", "P.mdb"));
    ASSERT_TRUE(WriteMachineString("Config", "Inv Database Name", "I.mdb"));
    EXPECT_EQ(GetCatalogDatabaseName(), f + "/Cat.kdb");
    EXPECT_EQ(GetJobsDatabaseName(), f + "/J.mdb");
    EXPECT_EQ(GetProdDatabaseName(), f + "/P.mdb");
    EXPECT_EQ(GetInvoiceDatabaseName(), f + "/I.mdb");

    // A jobs database named on the command line: a bare name goes into the catalogue folder,
    // a name with a folder stands as given.
    g_sJobsDatabaseName = "Other.mdb";
    // The global wins over the "Jobs Database Name" setting, which still holds J.mdb here.
    EXPECT_EQ(GetJobsDatabaseName(), f + "/Other.mdb");
    g_sJobsDatabaseName = "/x/Other.mdb";
    EXPECT_EQ(GetJobsDatabaseName(), "/x/Other.mdb");
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

TEST_F(NamesTest, DatabaseServerNamesTheRoles)
{
    const QString f = Path("data");
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Path", f));
    ASSERT_TRUE(WriteMachineString("Config", "Jobs Database Name", "J.mdb"));
    ASSERT_TRUE(WriteMachineString("Config", "Inv Database Name", "I.mdb"));
    // A full path, so that the last case shows the server role winning even over a jobs database
    // named this way.
    g_sJobsDatabaseName = "/x/Other.mdb";
    // "Use Server" value -> the four names; the catalogue stays a file in every case.
    struct Case { const char* use; const char* jobs; const char* prod; const char* invoices; };
    // The nullptr row has to come first: it writes nothing, and once a later row has stored "Use
    // Server" the missing value can no longer be tested.
    const Case cases[] = {
        { nullptr, "/x/Other.mdb", "data/Prod.mdb", "data/I.mdb" },
        { "0", "/x/Other.mdb", "data/Prod.mdb", "data/I.mdb" },
        { "1", "server:jobs", "server:prod", "server:invoices" },
    };
    for (const Case& c : cases) {
        if (c.use)
            ASSERT_TRUE(WriteMachineString("Database Server", "Use Server", c.use));
        // Puts the test folder before names that begin with "data/", so "data/I.mdb" becomes Dir()
        // + "/data/I.mdb"; the absolute path and the server names stay as they are.
        const auto local = [&](const char* n) { return QString(n).startsWith("data/") ? Dir() + "/" + n : QString(n); };
        EXPECT_EQ(IsDatabaseServerInUse(), c.use && QString(c.use) == "1");
        EXPECT_EQ(GetJobsDatabaseName(), local(c.jobs)) << (c.use ? c.use : "none");
        EXPECT_EQ(GetProdDatabaseName(), local(c.prod)) << (c.use ? c.use : "none");
        EXPECT_EQ(GetInvoiceDatabaseName(), local(c.invoices)) << (c.use ? c.use : "none");
        EXPECT_EQ(GetCatalogDatabaseName(), f + "/RiduVez.kdb");
    }
    // The file names the three databases have without the server, for backups and the update
    // file's refusal.
    EXPECT_EQ(ServerRoleFileNames(), (QStringList{ "J.mdb", "Prod.mdb", "I.mdb" }));
    // The last case left the server in use. The title comes from the "Jobs Database Name" setting
    // and not from the global, which still names Other.mdb.
    EXPECT_EQ(DatabaseFileTitle("server:jobs"), "J.mdb");
    // The role is matched without regard to case.
    EXPECT_EQ(DatabaseFileTitle("server:PROD"), "Prod.mdb");
    EXPECT_EQ(DatabaseFileTitle("/a/b/Cat.kdb"), "Cat.kdb");
    EXPECT_TRUE(IsServerDatabaseName("server:orders"));
    EXPECT_FALSE(IsServerDatabaseName("/srv/server:jobs"));
    // The invoice database counts as present only when it is there; a file name with
    // "server:" inside it is a file.
    ASSERT_TRUE(WriteMachineString("Database Server", "Use Server", "0"));
    // With the server off again the name is a path in a folder that is made only below. The
    // one-byte file then suffices, so the check asks for presence and not for a valid database.
    EXPECT_FALSE(DatabaseExists(GetInvoiceDatabaseName()));
    EXPECT_FALSE(DatabaseExists(""));
    ASSERT_TRUE(QDir().mkpath(f));
    Touch(f + "/I.mdb");
    EXPECT_TRUE(DatabaseExists(GetInvoiceDatabaseName()));
    g_sJobsDatabaseName.clear();
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

TEST_F(NamesTest, NoCatalogueFolderGivesNoNameAndNoFile)
{
    const QStringList before = FilesUnder(Dir());
    EXPECT_EQ(GetCatalogDatabaseName(), "");
    EXPECT_EQ(GetJobsDatabaseName(), "");
    EXPECT_EQ(GetProdDatabaseName(), "");
    EXPECT_EQ(GetInvoiceDatabaseName(), "");
    // Four names were asked for without a folder, yet only the first failure may show a box.
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);   // message 1419 once
    EXPECT_EQ(FilesUnder(Dir()), before);
    // An empty folder joined with "/Jobs.mdb" would point at the root of the file system, so
    // nothing may appear there.
    for (const char* root : { "/RiduVez.kdb", "/Jobs.mdb", "/Prod.mdb", "/Invoices.mdb" })
        EXPECT_FALSE(QFile::exists(root)) << root;
}

TEST_F(NamesTest, LanguageFields)
{
    g_sCatalogLang = "DEU";
    struct Case { const char* base; const char* lang; const char* expected; };
    // A null and an empty language both fall back to g_sCatalogLang; a given one wins, so "Bez"
    // with "ENU" gives "Bez_ENU".
    const Case cases[] = { { "Bez", "", "Bez_DEU" }, { "Bez", nullptr, "Bez_DEU" }, { "Bez", "ENU", "Bez_ENU" },
                           { "Filter", "FRA", "Filter_FRA" }, { "kestrin", "", "kestrin_DEU" } };
    for (const Case& c : cases)
        EXPECT_EQ(MakeLangField(c.base, c.lang ? QString(c.lang) : QString()), c.expected) << c.base;
}

TEST_F(NamesTest, ChoiceTextsAndIds)
{
    const QString metals = "1\tStahl\n2\tZink";   // no final line feed
    struct Resolve { int id; const char* expected; };
    // Ids 3 and 0 are not in the list and give an empty text, while the negative id gives "?".
    for (const Resolve& c : { Resolve{ 2, "Zink" }, Resolve{ 1, "Stahl" }, Resolve{ 3, "" }, Resolve{ -5, "?" },
                              Resolve{ 0, "" } })
        EXPECT_EQ(ResolveChoice(metals, c.id), c.expected) << c.id;
    // The carriage return must go too, or the result would be "B\r".
    EXPECT_EQ(ResolveChoice("10\tA\r\n1\tB\r\n", 1), "B");   // "1" is not the start of "10"

    const QString wool = "1\tMineralwolle 100\n2\tMineralwolle\n3\tÖl\n";
    struct Find { QString list; const char* text; int expected; };
    // Matching ignores case, and -1 means no match. The empty text needs its own rule, since every
    // choice begins with it.
    const Find finds[] = {
        { metals, "zink", 2 },
        { metals, "STAHL", 1 },
        { metals, "Kupfer", -1 },
        { metals, "", -1 },
        { wool, "mineralwolle", 2 },   // the whole text wins over a longer choice
        { wool, "Mineral", 1 },        // else the first choice that begins with it
        { wool, "wolle", -1 },         // never the middle of a choice
        { wool, "öl", 3 },
    };
    for (const Find& c : finds)
        EXPECT_EQ(FindChoiceID(c.list, QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(NamesTest, DeleteFilesRemovesOnlyMatchingFilesInTheFolder)
{
    QDir f(Path("cut"));
    ASSERT_TRUE(f.mkpath("1000.d"));
    ASSERT_TRUE(f.mkpath("keep"));
    // Each name tests one rule: 10000.BRN the dot after 1000, x1000.BRN the match from the start
    // of the name, and inner.BRN that a folder whose own name matches is neither removed nor
    // entered.
    for (const char* n : { "1000.BRN", "1000.taf", "10000.BRN", "x1000.BRN", "1000.d/inner.BRN" })
        Touch(f.filePath(n));
    Touch(Path("outside.txt"));
    ASSERT_TRUE(QFile::link(Path("outside.txt"), f.filePath("1000.lnk")));   // a link to a file
    ASSERT_TRUE(QFile::link(f.filePath("keep"), f.filePath("1000.dir")));    // a link to a folder

    // Nothing for unsafe input.
    const char* bad[][2] = { { "", "1000.*" }, { "   ", "*" }, { nullptr, "../1000.*" }, { nullptr, "a/b" },
                             { nullptr, "..\\*" }, { nullptr, "" } };
    // A nullptr folder stands for the real one, so those rows fail on the pattern alone. A blank
    // folder must be refused because QDir takes an empty path as the current directory.
    for (auto& c : bad)
        EXPECT_EQ(DeleteFiles(c[0] ? QString(c[0]) : f.path(), c[1]), 0) << c[1];
    EXPECT_TRUE(f.exists("1000.BRN"));

    // Two files and two links make four; the folder 1000.d matches the pattern but is not counted.
    EXPECT_EQ(DeleteFiles(f.path(), "1000.*"), 4);
    // exists() follows a link to its target, so isSymLink() is needed as well to see a link that
    // was left behind.
    for (const char* gone : { "1000.BRN", "1000.taf", "1000.lnk", "1000.dir" })
        EXPECT_FALSE(QFileInfo(f.filePath(gone)).exists() || QFileInfo(f.filePath(gone)).isSymLink()) << gone;
    for (const char* kept : { "10000.BRN", "x1000.BRN", "1000.d/inner.BRN", "keep" })
        EXPECT_TRUE(f.exists(kept)) << kept;
    EXPECT_TRUE(QFile::exists(Path("outside.txt")));   // links are never followed

    EXPECT_EQ(DeleteFiles(f.path(), "1?000.brn"), 1);   // case-blind, ? one character
    EXPECT_FALSE(f.exists("10000.BRN"));
}

TEST_F(NamesTest, CatalogueCandidatesOpenTheFileAndStayHidden)
{
    // Capturing starts before the first password is tried, so that the search at the end covers
    // all the output.
    testing::internal::CaptureStderr();
    ResetCatalogPassword();
    g_sDatabaseName = Path("missing.kdb");
    EXPECT_EQ(GetCatalogPassword(), "");
    // Trying to open a missing file must not create it.
    EXPECT_FALSE(QFile::exists(g_sDatabaseName));

    g_sDatabaseName = Path("RiduVez.kdb");
    CDbConnection::Create(g_sDatabaseName);
    // No reset stands between the empty answer for the missing file and this call, so that answer
    // must not have been kept.
    EXPECT_EQ(GetCatalogPassword(), "qmr27x");   // the standard password as delivered

    // Cached until reset.
    ASSERT_TRUE(WriteMachineString("Config", "Standard Password", " site1 "));
    ASSERT_TRUE(WriteMachineString("Config", "Password", ",,other,"));
    EXPECT_EQ(GetCatalogPassword(), "qmr27x");
    ResetCatalogPassword();
    // The stored standard password comes back without its outer spaces and ahead of the entry in
    // the "Password" setting.
    EXPECT_EQ(GetCatalogPassword(), "site1");

    // A file that is no database opens with no candidate.
    ResetCatalogPassword();
    {
        QFile text(Path("text.kdb"));
        // Forty lines of 40 bytes make 1600 bytes, so the file is refused for its content and not
        // for being empty.
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        for (int i = 0; i < 40; ++i)
            text.write("This is a text file and not a database.\n");
    }
    g_sDatabaseName = Path("text.kdb");
    EXPECT_EQ(GetCatalogPassword(), "");
    ResetCatalogPassword();

    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("qmr27x"), std::string::npos);
    EXPECT_EQ(err.find("site1"), std::string::npos);
    // The passwords must not show up in any recorded user interface text either, such as that of a
    // message box.
    for (const CUiCall& c : UI()->Calls())
        EXPECT_FALSE(c.text.contains("qmr27x") || c.text.contains("site1"));
}

} // namespace
