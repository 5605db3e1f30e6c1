// The structure check: reference descriptions, comparison, upgrade and version records.
#include "common/TestEnv.h"
#include "catalog/Catalog.h"
#include "catalog/DbStructure.h"
#include "host/Globals.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/IniSections.h"
#include <QBuffer>
#include <QDir>
#include <QFile>

// Checks the structure comparison and upgrade against small SQLite databases built in the test
// folder. Make writes the database under test, Reference turns other DDL into a description image,
// and VerifyDatabase then compares the two, may prompt and upgrade, and keeps its outcome in
// update.inf. The fixture answers the update prompt with promptAnswer and keeps its content in
// last, while message boxes take the answers queued on UI(). Files, version records and answers
// must therefore be in place before VerifyDatabase is called. Results are read back through Dump,
// Version and the recorded boxes.
class CStructureTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        g_sWorkingDir = Dir();
        g_sCatalogLang = "DEU";
        // 0 stands for Ctrl not held, so a recorded version is honoured whatever the real keyboard
        // does; a test sets 1 to force the check.
        SetKeyStateOverride(0);
        prompts = 0;
        SetUpdatePrompt([this](SUpdatePrompt& p) { ++prompts; last = p; return promptAnswer; });
    }
    void TearDown() override
    {
        // The handler captures this, so it has to go before the fixture object does; left in
        // place, a later prompt would call into a destroyed test.
        SetUpdatePrompt({});
        SetKeyStateOverride(-1);
        CTestEnv::TearDown();
    }
    // A database from DDL, and a reference description from other DDL.
    void Make(const QString& name, const QString& ddl) { CDbConnection::CreateFromSql(Path(name), ddl); }
    // Goes through a real database: the DDL is executed, ReadDatabase takes the field list from
    // the result and SaveImage writes it as base + ".img". An ASSERT that fails here leaves only
    // this helper, and the calling test runs on without its image.
    void Reference(const QString& base, const QString& ddl)
    {
        const QString tmp = Path("ref_" + base + ".db");
        // The temporary name depends on base alone, so a file left by an earlier call for the same
        // base is removed before the DDL runs.
        QFile::remove(tmp);
        CDbConnection::CreateFromSql(tmp, ddl);
        CDbStructure s;
        ASSERT_TRUE(s.ReadDatabase(tmp));
        ASSERT_TRUE(s.SaveImage(Path(base + ".img")));
    }
    // Reads the file anew on each call and so sees what VerifyDatabase has just written. A key
    // without a record gives an empty string, which the tests use to show that nothing was
    // recorded.
    QString Version(const QString& key)
    {
        CIniSections ini;
        ini.ReadFile(Path("update.inf"));
        return ini.GetValue("Database Version", key);
    }
    void SetVersion(const QString& key, const QString& value)
    {
        CIniSections ini;
        // The existing content is loaded first because WriteFile writes from this object; without
        // it the records of other databases would be lost.
        ini.ReadFile(Path("update.inf"));
        ini.SetString("Database Version", key, value);
        ini.WriteFile(Path("update.inf"));
    }
    // Joins cells with "|" and rows with a line break, with none at the end. NULL turns into an
    // empty text, so a row (1, NULL, NULL) reads "1||" and cannot be told from one holding empty
    // strings.
    QString Dump(const QString& name, const QString& sql)
    {
        CDbConnection db;
        db.Open(Path(name));
        QStringList out;
        for (const auto& row : db.Select(sql).rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            out << cells.join("|");
        }
        return out.join("\n");
    }
    // Counts from SetUp on; a test that wants the count of one later call sets it back to 0
    // itself.
    int prompts = 0;
    // IDOK lets the upgrade run, IDCANCEL leaves the structure as it is.
    int promptAnswer = IDOK;
    // Keeps the content of the latest prompt. A check that does not prompt leaves the old content
    // here, so it proves something only together with a prompt known to have come.
    SUpdatePrompt last;
};

// The default of VersionInfo matters to the upgrade tests: rows that existed before the column was
// added must come out with '1.0'.
static const char* kTeile = "CREATE TABLE Teile (TeileID INTEGER PRIMARY KEY AUTOINCREMENT, Bez_DEU VARCHAR(50) COLLATE NOCASE, "
                            "Memo TEXT COLLATE NOCASE, VersionInfo VARCHAR(20) COLLATE NOCASE DEFAULT '1.0')";

TEST_F(CStructureTest, NamesAndImageRoundTrip)
{
    // The base name ends at the first dot, the title at the last one: "a.b.mdb" gives "a" and
    // "a.b".
    EXPECT_EQ(CDbStructure::GetBaseName("/x/a.b.mdb"), "a");
    EXPECT_EQ(CDbStructure::GetTitle("/x/a.b.mdb"), "a.b");
    CRecInfo r;
    r.m_sTable = "Teile";
    r.m_sName = QString::fromUtf8("Anschlüße");
    r.m_nType = 10;
    r.m_lSize = 255;
    // 300 characters do not fit a one-byte length, so the round trip also covers a longer form of
    // the length.
    r.m_sDefaultValue = QString(300, 'x');
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(CDbStructure::WriteList(buf, {r, r}));
    // Texts are stored with one byte per character here: ü is FC and ß is DF. The literal is split
    // before "e" because a hex escape swallows all hex digits that follow, and "\xdfe" would be
    // one escape too large for a char.
    EXPECT_TRUE(buf.data().contains(QByteArray("Anschl\xfc\xdf" "e")));
    // Writing left the position at the end of the buffer; ReadList would find nothing there.
    buf.seek(0);
    QVector<CRecInfo> back;
    ASSERT_TRUE(CDbStructure::ReadList(buf, back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(back[0] == r);

    // A text stored as UTF-16 behind the 0xFF 0xFFFE marker.
    QByteArray u;
    // The record count, 16 bits with the low byte first: one record follows.
    u += char(1); u += char(0);
    // Writes FF, then FE FF, a one-byte count of UTF-16 units, and the units low byte first.
    // "Länge" has count 5, and its ä (U+00E4) becomes E4 00. The one-byte count limits this helper
    // to short texts.
    auto utf16 = [&](const QString& s) {
        u += char(0xFF); u += char(0xFE); u += char(0xFF); u += char(s.size());
        for (QChar c : s) { u += char(c.unicode() & 0xFF); u += char(c.unicode() >> 8); }
    };
    utf16("T");
    utf16(QString::fromUtf8("Länge"));
    // The remainder of the record is zero bytes, 24 here and 6 below. Only the name is checked,
    // but ReadList must still find a complete record to succeed.
    u += QByteArray(2 + 4 + 4 + 4 + 4 + 4 + 2, '\0');
    u += QByteArray(6, '\0');
    QBuffer b2(&u);
    b2.open(QIODevice::ReadOnly);
    ASSERT_TRUE(CDbStructure::ReadList(b2, back));
    EXPECT_EQ(back[0].m_sName, QString::fromUtf8("Länge"));
}

// A description keeps the schema text after its field list; one cut inside the text is named
// as a description that ends early, one without text is read as before.
TEST_F(CStructureTest, TheSchemaTextFollowsTheFieldList)
{
    Reference("Plain", kTeile);
    CDbStructure s;
    ASSERT_TRUE(s.LoadImage(Path("Plain.img")));
    // Reading a database and saving its image adds no schema text of its own; it is there only
    // after SetSchemaText.
    EXPECT_EQ(s.SchemaText(), "");
    const QString text = QString::fromUtf8("CREATE TABLE Teile (Bez_DEU TEXT); -- Maße\nCREATE INDEX Teile_Bez ON Teile (Bez_DEU);");
    s.SetSchemaText(text);
    ASSERT_TRUE(s.SaveImage(Path("Text.img")));
    CDbStructure back;
    ASSERT_TRUE(back.LoadImage(Path("Text.img")));
    EXPECT_EQ(back.SchemaText(), text);
    EXPECT_EQ(back.List().size(), s.List().size());

    QFile f(Path("Text.img"));
    // The schema text is the last thing in the file and far longer than 5 bytes, so this cut falls
    // inside it and leaves the field list whole. The load must fail all the same, not pass as an
    // image without text.
    ASSERT_TRUE(f.resize(f.size() - 5));
    QString why;
    EXPECT_FALSE(back.LoadImage(Path("Text.img"), &why));
    EXPECT_EQ(why, FormatStr(61161, Path("Text.img")));
}

TEST_F(CStructureTest, EqualDatabaseIsRecordedWithoutPrompt)
{
    Make("RiduVez.kdb", kTeile);
    Reference("RiduVez", kTeile);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), ";PWD=x", "RiduVez"));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
    // "1.109" is the value a passed check writes, and the one that lets later checks be skipped.
    EXPECT_EQ(Version("RiduVez"), "1.109");
}

TEST_F(CStructureTest, RecordedVersionSkipsUnlessCtrl)
{
    // The database lacks two fields of the reference, so a check that really ran would prompt; no
    // prompt means that the record was believed.
    Make("RiduVez.kdb", "CREATE TABLE Teile (TeileID INTEGER)");
    Reference("RiduVez", kTeile);
    SetVersion("RiduVez", "1.109");
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(prompts, 0);
    SetKeyStateOverride(1);
    promptAnswer = IDCANCEL;
    // Answers the box that follows the cancelled prompt. OK goes on with the database as it is, so
    // VerifyDatabase returns true without an upgrade; FailedRebuildLeavesEverythingUnchanged shows
    // Cancel giving false.
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(Version("RiduVez"), "1.109");
}

// A file name that the key line's reader would take apart (a line break, '=', ';', blanks at
// its ends) keeps a key of its own: the record of one file never skips the check of another
// file of that folder, and the file's own record is found again.
TEST_F(CStructureTest, EveryFileNameKeepsAVersionKeyOfItsOwn)
{
    Reference("RiduVez", kTeile);
    // In the first five pairs, the second name is what a careless reader would make of the first:
    // "a=b" cut at the equals sign leaves "a". In the last pair, "50%" with its sign written as a
    // hex code reads "50%25", the other file's name, and the two keys must still differ.
    const struct {
        const char* recorded;   // a sound file, recorded by its check
        const char* other;      // a file of another structure, whose name the key must not give
    } cases[] = {
        {"New\nLine.kdb", "Line.kdb"},
        {"Alt\r\nNeu.kdb", "Neu.kdb"},
        {"a=b.kdb", "a.kdb"},
        {"c;d.kdb", "c.kdb"},
        {" e .kdb", "e.kdb"},
        {"50%.kdb", "50%25.kdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.recorded).toStdString());
        // Each pair starts without records, so the count of "1.109" lines below cannot include one
        // from an earlier pair.
        QFile::remove(Path("update.inf"));
        Make(c.recorded, kTeile);
        Make(c.other, "CREATE TABLE Teile (TeileID INTEGER)");
        prompts = 0;
        EXPECT_TRUE(VerifyDatabase(Path(c.recorded), "", "RiduVez"));
        EXPECT_EQ(prompts, 0);
        EXPECT_TRUE(VerifyDatabase(Path(c.recorded), "", "RiduVez"));   // recorded: not checked again
        promptAnswer = IDCANCEL;
        UI()->QueueAnswer(IDOK);
        EXPECT_TRUE(VerifyDatabase(Path(c.other), "", "RiduVez"));
        EXPECT_EQ(prompts, 1) << "the check of " << c.other << " was skipped";
        // One key line, which the reader gives back whole.
        QFile inf(Path("update.inf"));
        ASSERT_TRUE(inf.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(inf.readAll()).split('\n');
        EXPECT_EQ(lines.filter("1.109").size(), 1) << lines.join("|").toStdString();
        EXPECT_EQ(Version(CDbStructure::GetVersionKey(Path(c.recorded))), "1.109");
        QFile::remove(Path(c.recorded));
        QFile::remove(Path(c.other));
        promptAnswer = IDOK;
    }
    EXPECT_EQ(CDbStructure::GetVersionKey(Path("RiduVez.kdb")), "RiduVez");   // an ordinary name as before
    EXPECT_EQ(CDbStructure::GetVersionKey(Path("Aufträge.mdb")), QString::fromUtf8("Aufträge"));
}

TEST_F(CStructureTest, QuietUpgradeKeepsUnknownColumnsAndBacksUp)
{
    Make("RiduVez.kdb", "CREATE TABLE Teile (TeileID INTEGER PRIMARY KEY AUTOINCREMENT, Bez_DEU VARCHAR(50) COLLATE NOCASE, "
                        "Memo TEXT COLLATE NOCASE, Extra TEXT);"
                        "INSERT INTO Teile (Bez_DEU, Memo, Extra) VALUES ('a', 'm', 'keep')");
    Reference("RiduVez", kTeile);
    // With "quiet" as the recorded version the check still runs, but it upgrades without asking;
    // success replaces the word with the version number.
    SetVersion("RiduVez", "quiet");
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(QFile::exists(Path("Backup_RiduVez.kdb")));
    // VersionInfo is new and takes its default, while Extra survives although the reference does
    // not know it. The columns are named so that their order in the rebuilt table does not matter.
    EXPECT_EQ(Dump("RiduVez.kdb", "SELECT TeileID, Bez_DEU, Memo, VersionInfo, Extra FROM Teile"), "1|a|m|1.0|keep");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(Path("RiduVez.kdb")));
    EXPECT_EQ(Version("RiduVez"), "1.109");
}

TEST_F(CStructureTest, LanguageColumnsOfOtherLanguagesAreExempt)
{
    const char* ref = "CREATE TABLE Teile (Bez_DEU TEXT COLLATE NOCASE, Bez_ENU TEXT COLLATE NOCASE, Fax_FAX TEXT COLLATE NOCASE)";
    Make("RiduVez.kdb", "CREATE TABLE Teile (Bez_DEU TEXT COLLATE NOCASE)");
    Reference("RiduVez", ref);
    promptAnswer = IDCANCEL;
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    // The catalogue language is DEU, so the absent Bez_ENU is no fault. Fax_FAX also ends in three
    // capitals, but FAX is no language and the field is reported.
    EXPECT_EQ(last.missing, QStringList{"Teile.Fax_FAX: record not found"});
    // Lifts the exemption for other languages. The cancelled check above left no record, so the
    // next call checks again; the flag is global and is put back right after it.
    g_bUpdateLangFields = true;
    prompts = 0;
    VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez");
    g_bUpdateLangFields = false;
    EXPECT_TRUE(last.missing.contains("Teile.Bez_ENU: record not found"));
}

TEST_F(CStructureTest, JobsPostcodeColumnsAreReportedAndCreated)
{
    const char* ref = "CREATE TABLE Jobs (JobID INTEGER, Kunde_PLZ TEXT COLLATE NOCASE, Kunde_FAX TEXT COLLATE NOCASE)";
    Make("Jobs.mdb", "CREATE TABLE Jobs (JobID INTEGER); INSERT INTO Jobs VALUES (1)");
    Reference("Jobs", ref);
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("Jobs.mdb"), "", "Jobs"));
    // PLZ and FAX look like language suffixes but are none, so both fields count as missing. The
    // prompt is answered with OK, and the upgrade creates them empty in the existing row.
    EXPECT_EQ(last.missing, (QStringList{"Jobs.Kunde_PLZ: record not found", "Jobs.Kunde_FAX: record not found"}));
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT JobID, Kunde_PLZ, Kunde_FAX FROM Jobs"), "1||");
}

TEST_F(CStructureTest, RenameMovesDataOnlyFromUnclaimedField)
{
    Make("RiduVez.kdb", "CREATE TABLE Teile (TeileID INTEGER, Memo TEXT COLLATE NOCASE);"
                        "INSERT INTO Teile VALUES (1, 'note')");
    Reference("RiduVez", "CREATE TABLE Teile (TeileID INTEGER, Notiz TEXT COLLATE NOCASE)");
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    // Memo has no counterpart in the reference and Notiz none in the database, and both are text.
    // The pair is taken for a rename, so 'note' moves to the new name.
    EXPECT_EQ(last.missing, QStringList{"Teile.Notiz: record was renamed"});
    EXPECT_EQ(Dump("RiduVez.kdb", "SELECT TeileID, Notiz FROM Teile"), "1|note");

    // A field another reference field claims by name is never a rename source.
    Make("Prod.mdb", "CREATE TABLE T (A INTEGER, B TEXT COLLATE NOCASE); INSERT INTO T VALUES (1, 'b')");
    // N takes the second place, where the database has B of the same type, which could pass for a
    // rename. B is also in the reference by name, so N must come out new and empty and 'b' must
    // stay in B.
    Reference("Prod", "CREATE TABLE T (A INTEGER, N TEXT COLLATE NOCASE, B TEXT COLLATE NOCASE)");
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("Prod.mdb"), "", "Prod"));
    EXPECT_EQ(last.missing, QStringList{"T.N: record not found"});
    EXPECT_EQ(Dump("Prod.mdb", "SELECT A, N, B FROM T"), "1||b");
}

TEST_F(CStructureTest, FailedRebuildLeavesEverythingUnchanged)
{
    Make("RiduVez.kdb", "CREATE TABLE A (X INTEGER); INSERT INTO A VALUES (1); CREATE TABLE T (X INTEGER); INSERT INTO T VALUES (5)");
    // Table A alone could be upgraded. T cannot: Z is NOT NULL without a default, and the existing
    // row has no value for it. A must nevertheless come out unchanged too, so the upgrade holds
    // for the whole database or not at all.
    Reference("RiduVez", "CREATE TABLE A (X INTEGER, Y INTEGER); CREATE TABLE T (X INTEGER, Z INTEGER NOT NULL)");
    const QString before = Dump("RiduVez.kdb", "SELECT type, name, sql FROM sqlite_master") + Dump("RiduVez.kdb", "SELECT * FROM A")
        + Dump("RiduVez.kdb", "SELECT * FROM T");
    // Cancel in the box after the failure makes VerifyDatabase return false.
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_FALSE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(Dump("RiduVez.kdb", "SELECT type, name, sql FROM sqlite_master") + Dump("RiduVez.kdb", "SELECT * FROM A")
                  + Dump("RiduVez.kdb", "SELECT * FROM T"),
              before);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(Path("RiduVez.kdb")));
    EXPECT_EQ(Version("RiduVez"), "");
}

TEST_F(CStructureTest, CancelWithOnlyDifferencesIsNotRecorded)
{
    // Extra is unknown to the reference: the structures differ, yet no reference field is missing.
    Make("RiduVez.kdb", "CREATE TABLE T (X INTEGER, Extra TEXT)");
    Reference("RiduVez", "CREATE TABLE T (X INTEGER)");
    promptAnswer = IDCANCEL;
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    // X and Extra are both still there, so the cancelled prompt removed nothing.
    EXPECT_EQ(Dump("RiduVez.kdb", "SELECT count(*) FROM pragma_table_info('T')"), "2");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(Path("RiduVez.kdb")));
}

TEST_F(CStructureTest, SheetTablesAreMergedByName)
{
    // The number in a table's name becomes the SheetID: the rows of Sheet_3 end up with 3, not
    // with their stored 99, and Sheet_7 needs no such column. The column orders differ on purpose,
    // so copying by position would mix up the values. Sheet_Backup has no number and must be left
    // alone.
    Make("Jobs.mdb", "CREATE TABLE Sheet_Data (SheetID INTEGER, RowID INTEGER, Label TEXT);"
                     "CREATE TABLE Sheet_3 (Label TEXT, RowID INTEGER, SheetID INTEGER);"
                     "INSERT INTO Sheet_3 VALUES ('a', 1, 99), ('b', 2, 99);"
                     "CREATE TABLE Sheet_7 (Label TEXT, RowID INTEGER); INSERT INTO Sheet_7 VALUES ('c', 3), ('d', 4);"
                     "CREATE TABLE Sheet_Backup (Label TEXT); INSERT INTO Sheet_Backup VALUES ('z')");
    // The extra field New makes the structures differ, so that the check goes on to the upgrade.
    Reference("Jobs", "CREATE TABLE Sheet_Data (SheetID INTEGER, RowID INTEGER, Label TEXT, New INTEGER)");
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("Jobs.mdb"), "", "Jobs"));
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT SheetID, RowID, Label FROM Sheet_Data ORDER BY RowID"), "3|1|a\n3|2|b\n7|3|c\n7|4|d");
    // An underscore is a wildcard in LIKE, so it is escaped to match only names that really start
    // with "Sheet_".
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT name FROM sqlite_master WHERE name LIKE 'Sheet\\_%' ESCAPE '\\' ORDER BY name"),
              "Sheet_Backup\nSheet_Data");
}

TEST_F(CStructureTest, SheetTablesWithoutRowIDsDrawThemFromTheCounter)
{
    // Sheet_Data as the jobs database has it: every row needs a RowID above 0, drawn from the
    // counter (company 2, next counter value 41).
    const QString sheetData = "CREATE TABLE Sheet_Data (SheetID INTEGER NOT NULL CHECK (SheetID > 0), "
                              "RowID INTEGER NOT NULL CHECK (RowID > 0), Label TEXT%1);"
                              "CREATE UNIQUE INDEX Sheet_Data_RowID ON Sheet_Data (RowID);"
                              "CREATE TABLE UniqueIDs (RowID INTEGER, CompanyID INTEGER);";
    Make("Jobs.mdb", sheetData.arg("") +
                     "INSERT INTO UniqueIDs VALUES (41, 2);"
                     "INSERT INTO Sheet_Data VALUES (1, 2000040, 'kept');"
                     "CREATE TABLE Sheet_5 (Label TEXT); INSERT INTO Sheet_5 VALUES ('a'), ('b'), ('c');"
                     "CREATE TABLE Sheet_6 (Label TEXT, RowID INTEGER); INSERT INTO Sheet_6 VALUES ('d', 2000060);");
    // The placeholder puts New into the reference only; apart from it both sides are built from
    // the same DDL.
    Reference("Jobs", sheetData.arg(", New INTEGER"));
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("Jobs.mdb"), "", "Jobs"));
    // Company 2 and counter value 41 give 2000041, and the three rows of Sheet_5 take 41 to 43.
    // The row of Sheet_6 brings its own 2000060 and draws nothing, which is why the counter stands
    // at 44 afterwards.
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT SheetID, RowID, Label FROM Sheet_Data ORDER BY RowID"),
              "1|2000040|kept\n5|2000041|a\n5|2000042|b\n5|2000043|c\n6|2000060|d");
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT RowID FROM UniqueIDs"), "44");   // the next row gets 2000044
    EXPECT_EQ(Dump("Jobs.mdb", "SELECT count(*) FROM sqlite_master WHERE name IN ('Sheet_5', 'Sheet_6')"), "0");
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(10261, Path("Jobs.mdb")));   // brought up to date

    // A counter that cannot give ids: the table stays and the user is told.
    Make("Jobs2.mdb", sheetData.arg("") + "CREATE TABLE Sheet_9 (Label TEXT); INSERT INTO Sheet_9 VALUES ('x');");
    QFile::copy(Path("Jobs.img"), Path("Jobs2.img"));
    UI()->QueueAnswer(IDOK);
    VerifyDatabase(Path("Jobs2.mdb"), "", "Jobs");
    // UniqueIDs has no row in this database, so no RowID can be drawn. The source table must keep
    // its row and Sheet_Data must stay empty: a merge that fails neither loses data nor leaves a
    // partial copy.
    EXPECT_EQ(Dump("Jobs2.mdb", "SELECT count(*) FROM Sheet_9"), "1");
    EXPECT_EQ(Dump("Jobs2.mdb", "SELECT count(*) FROM Sheet_Data"), "0");
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1370, Path("Jobs2.mdb")));
}

TEST_F(CStructureTest, ReferenceByRoleAndMissingReference)
{
    Make("Kunde.kdb", "CREATE TABLE T (X INTEGER)");
    EXPECT_TRUE(VerifyDatabase(Path("Kunde.kdb"), "", "RiduVez"));
    // Without any description the database is accepted but not recorded, so it is still checked
    // once a description exists.
    EXPECT_EQ(Version("Kunde"), "");
    // There is no image named after Kunde; the one named by the third argument serves instead.
    Reference("RiduVez", "CREATE TABLE T (X INTEGER, Y INTEGER)");
    promptAnswer = IDCANCEL;
    UI()->QueueAnswer(IDOK);
    VerifyDatabase(Path("Kunde.kdb"), "", "RiduVez");
    EXPECT_EQ(prompts, 1);
}

TEST_F(CStructureTest, PathWithoutFolderStaysInCurrentFolder)
{
    Make("RiduVez.kdb", "CREATE TABLE T (X INTEGER, Extra TEXT)");
    Reference("RiduVez", "CREATE TABLE T (X INTEGER)");
    const QString old = QDir::currentPath();
    // The bare file name below resolves against the current folder, which belongs to the whole
    // process and is put back before the assertions.
    QDir::setCurrent(Dir());
    SetVersion("RiduVez", "quiet");
    EXPECT_TRUE(VerifyDatabase("RiduVez.kdb", "", "RiduVez"));
    QDir::setCurrent(old);
    EXPECT_TRUE(QFile::exists(Path("Backup_RiduVez.kdb")));
    EXPECT_EQ(Version("RiduVez"), "1.109");
    // An empty folder part joined with "/" would put the record into the root folder.
    EXPECT_FALSE(QFile::exists("/update.inf"));
}

TEST_F(CStructureTest, UnwritableBackupAsksAndNoStops)
{
    Make("RiduVez.kdb", "CREATE TABLE Teile (TeileID INTEGER PRIMARY KEY AUTOINCREMENT, Bez_DEU VARCHAR(50) COLLATE NOCASE, "
                        "Memo TEXT COLLATE NOCASE);"
                        "INSERT INTO Teile (Bez_DEU, Memo) VALUES ('a', 'm')");
    Reference("RiduVez", kTeile);
    // A folder in the backup's place: neither removed nor written over.
    ASSERT_TRUE(QDir(Dir()).mkpath("Backup_RiduVez.kdb/keep"));
    // The raw bytes are kept because an equal file proves more than equal query results: not even
    // a rewrite with the same content may happen.
    QFile before(Path("RiduVez.kdb"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    // The box names the database, the backup and why; nobody answering it (its default, No)
    // leaves the database as it was.
    promptAnswer = IDOK;
    EXPECT_FALSE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(last.backup);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    // A marker character stands in for the reason, and the text in front of it is the fixed
    // beginning of the message. The comparison thus depends neither on the wording nor on the
    // system's error text.
    const QString head = FormatStr(61444, Path("RiduVez.kdb"), Path("Backup_RiduVez.kdb"), "\x1f").section("\x1f", 0, 0);
    EXPECT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
    EXPECT_GT(box.text.size(), FormatStr(61444, Path("RiduVez.kdb"), Path("Backup_RiduVez.kdb"), "").size());   // the reason
    EXPECT_EQ(box.caption, _str(10264));
    EXPECT_EQ(box.type & MB_DEFMASK, UINT(MB_DEFBUTTON2));
    // No answer was queued, so this comes from the box's default button.
    EXPECT_EQ(box.answer, IDNO);
    QFile after(Path("RiduVez.kdb"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_EQ(Version("RiduVez"), "");

    // Yes goes on without a backup.
    UI()->QueueAnswer(IDYES);
    // The answers are used in order: Yes for the backup question, OK for the box after the
    // upgrade. The refused first attempt recorded nothing, so the check runs again.
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(VerifyDatabase(Path("RiduVez.kdb"), "", "RiduVez"));
    EXPECT_EQ(Dump("RiduVez.kdb", "SELECT TeileID, Bez_DEU, Memo, VersionInfo FROM Teile"), "1|a|m|1.0");
    EXPECT_EQ(Version("RiduVez"), "1.109");
}

TEST_F(CStructureTest, RemoteDataModeIgnoresSheetRowIdAttributes)
{
    CDbStructure actual;
    for (const char* table : {"Sheet_Data", "Sheets"}) {
        CRecInfo r;
        r.m_sTable = table;
        r.m_sName = "RowID";
        r.m_nType = 4;
        r.m_lSize = 4;
        r.m_lAttributes = 0x21;
        actual.List().append(r);
    }
    // Attributes that differ give -3. The difference is overlooked (0) only when remote data mode
    // and the table Sheet_Data come together; each condition alone is not enough.
    const struct { bool remote; const char* table; int result; } cases[] = {
        {false, "Sheet_Data", -3}, {true, "Sheet_Data", 0}, {true, "Sheets", -3}, {false, "Sheets", -3},
    };
    for (const auto& k : cases) {
        g_bRemoteData = k.remote;
        // The indexes follow the order in which the loop above filled the list: Sheet_Data first,
        // Sheets second.
        CRecInfo ref = actual.List()[QString(k.table) == "Sheets" ? 1 : 0];
        // 0x31 against 0x21 differs in the single bit 0x10, and all else is a copy, so nothing but
        // the attributes can cause the result.
        ref.m_lAttributes = 0x31;
        QString difference, message;
        EXPECT_EQ(actual.CompareField(ref, difference, message, false), k.result) << k.remote << k.table;
        if (k.result == -3)
            EXPECT_EQ(difference, QString(k.table) + ".RowID - different Attributes");
    }
    // The flag is global and would change the comparisons of later tests. The loop uses EXPECT,
    // which does not leave the test on failure, so this line is still reached.
    g_bRemoteData = false;
}
