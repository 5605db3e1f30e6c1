// Choice lists, vocabularies, symbol and value lists, lookups and currency texts of the demo.
#include "CatalogFixture.h"
#include <QThread>
#include <sqlite3.h>

TEST_F(CCatalogTest, ChoiceLists)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    // The frame list depends on the ends of the current part, so one is chosen first. Part 4 has
    // two ends: "verbindungen:2" answers for its second one and "verbindungen:3" fails.
    ASSERT_TRUE(c.SetPartValues(4, ""));
    const QString all = "1\tA\n2\tB\n3\tC\n4\tD";
    // A key is a list name in either case, with an argument after a colon where the list takes
    // one. Entries are "id, tab, text", separated by line feeds with none at the end. The lists
    // differ on an argument that is not a plain number: blechdicken refuses it, dichtheitsklassen
    // falls back to the full list, and material ignores even a valid one.
    struct { const char* key; const char* lang; bool ok; QString out; } cases[] = {
        {"material:7", "", true, "1\tStahl verzinkt\n2\tEdelstahl 1.4301\n3\tAluminium"},
        {"material", "", true, "1\tStahl verzinkt\n2\tEdelstahl 1.4301\n3\tAluminium"},
        {"Material", "ENU", true, "1\tGalvanised steel\n2\tStainless steel 1.4301\n3\tAluminium"},
        {"material", "X;Y", false, ""},
        {"blechdicken:3", "", true, "3\t0.80\n3\t1.00\n3\t1.20\n3\t1.50\n3\t2.00"},
        {"blechdicken", "", false, ""},
        {"blechdicken:1 or 1=1", "", false, ""},
        {"verbindungen:2", "", true, "11\tNL\n12\tRF\n13\tEDR"},
        {"verbindungen:3", "", false, ""},
        {"dichtheitsklassen:1", "", true, all},
        {"dichtheitsklassen:2", "", true, "3\tC"},
        {"dichtheitsklassen:2 or 1=1", "", true, all},
        {"unknown", "", false, ""},
    };
    for (const auto& k : cases) {
        // Starts with a text no list gives, so a refused call has to empty the output, not just
        // leave it alone.
        QString out = "x";
        EXPECT_EQ(c.GetChoices(k.key, out, false, k.lang), k.ok) << k.key;
        EXPECT_EQ(out, k.out) << k.key;
    }
    EXPECT_EQ(ResolveID("material", 2), "Edelstahl 1.4301");
    // The reverse lookup accepts the beginning of a text in any case: "alu" finds "Aluminium".
    EXPECT_EQ(GetID("material", "alu"), 3);
}

TEST_F(CCatalogTest, Enumerations)
{
    ASSERT_TRUE(OpenDemo());
    // Each line is a name, with its second name after a comma where it has one. The last line ends
    // with a line feed too, which is why counting line feeds below counts entries.
    EXPECT_EQ(GetCatalog().GetEnumerations(0),
              "TeileID\nLabel\nAmount\nV1ID\nV2ID\nV3ID\nThickness\nA,D1\nB,D2\nL\nC,D3\nD,A\nR,H\nW\nE,E1\nF,E2\nDN,L1\nL2\nComments\nArea\nUnits\nIsolierID\n");
    EXPECT_EQ(GetCatalog().GetEnumerations(2).count('\n'), 13);
    EXPECT_EQ(GetCatalog().GetEnumerations(4).count('\n'), 6);
    // The flag is looked at on each call: the same list grows from 6 to 11 entries without
    // reopening the catalogue.
    g_bInvoiceDB = true;
    EXPECT_EQ(GetCatalog().GetEnumerations(4).count('\n'), 11);
}

TEST_F(CCatalogTest, SymbolAndDefaultLists)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    EXPECT_EQ(c.MakeSymList(4), "pid,A,B,DN,L,V1,V2,mat,dicke,iso,lbn,dhk,dsn,pcs,grp,area");
    // Read against the symbols above: pid 4, A 500, B 300, DN 250, L 400, frames V1 2 and V2 11,
    // mat 1, dicke 1.0, then iso to dsn 0, pcs 1, grp 0 and area 0.0. A symbol added to one list
    // needs its value at the same place in the other.
    EXPECT_EQ(c.MakeDefList(4), "4,500,300,250,400,2,11,1,1.0,0,0,0,0,1,0,0.0");
    EXPECT_EQ(c.MakeSymList(8), "pid,D1,L,mat,dicke,iso,lbn,dhk,dsn,pcs,grp,area");
    EXPECT_EQ(c.MakeDefList(10), "10,250,160,400,11,11,11,1,1.0,0,0,0,0,1,0,0.0");
    EXPECT_EQ(c.MakeSymList(999), "");
    const QString before = c.GetValueList();
    // Part -1 is accepted but changes nothing: the values given with it are dropped and the
    // current list stays.
    EXPECT_TRUE(c.SetPartValues(-1, "1,2"));
    EXPECT_EQ(c.GetValueList(), before);
    EXPECT_FALSE(c.SetPartValues(999, ""));
}

TEST_F(CCatalogTest, MixedEndsGiveSymbolsByPosition)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    // Three ends of which the middle one, "e", takes no frame. The insert is made and the
    // connection closed before the catalogue opens.
    db.Execute("INSERT INTO Teile (TeileID, AliasID, Kurz_DEU, ClassID, Verbindungen, Felder, Defaults) "
               "VALUES (50, '900', 'X', 2, 'EeR', 'B,H,L', '1,2,3')");
    db.Close();
    ASSERT_TRUE(OpenDemo());
    // Symbols are numbered by the position of the end, not counted up: the third end stays V3
    // although there is no V2.
    EXPECT_EQ(GetCatalog().MakeSymList(50), "pid,B,H,L,V1,V3,mat,dicke,iso,lbn,dhk,dsn,pcs,grp,area");
    QString f, d, frames;
    ASSERT_TRUE(GetCatalog().GetPartInfo(50, f, d, frames));
    // The frame list keeps a place for every end, with "x" for the one without a frame.
    EXPECT_EQ(frames, "2,x,11");
}

TEST_F(CCatalogTest, ValueStringOfStoredRow)
{
    CDbConnection jobs;
    jobs.Open(Path("Jobs.mdb"));
    // Material, guide vane, tightness and pressure class are kept with the sheet, not the row, so
    // the value string needs this record, found through SheetID 7.
    jobs.Execute("INSERT INTO Sheets (SheetID, JobID, MaterialID, LeitblechID, DichtheitsklassenID, DruckStufeID) VALUES (7, 1, 1, 1, 2, 1)");
    // The M columns follow the order of the dimension names, not the part's field order: L is the
    // third name and DN the tenth, so DN goes to M10 and L to M3.
    jobs.Execute("INSERT INTO Sheet_Data (RowID, SheetID, TeileID, M1, M2, M10, M3, V1ID, V2ID, Thickness, IsolierID, Amount, AbrechTyp, Area) "
                 "VALUES (70, 7, 4, '500', '300', '250', '1250.5', '2', '11', 0.8, 0, 3, 2, 1.5)");
    jobs.Close();
    ASSERT_TRUE(OpenDemo());
    CDbConnection j2;
    j2.Open(Path("Jobs.mdb"));
    CDbRecordset row(&j2);
    row.m_strFilter = "RowID = ?";
    row.m_params = {70};
    row.Open(CDbRecordset::dbOpenSnapshot, "Sheet_Data");
    ASSERT_FALSE(row.IsEOF());
    // The fields come in the part's order A, B, DN, L, that is M1, M2, M10, M3. After frames 2 and
    // 11 follow mat 1, dicke 0.80 and iso 0, then lbn 1, dhk 2 and dsn 1 from the sheet, and pcs
    // 3, grp 2 and area 1.50 from the row.
    EXPECT_EQ(GetCatalog().MakeValueString(row, true), "4,500,300,250,1250.5,2,11,1,0.80,0,1,2,1,3,2,1.50");
    EXPECT_EQ(GetCatalog().MakeValueString(row, false), "500,300,250,1250.5");
}

TEST_F(CCatalogTest, Lookups)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    EXPECT_EQ(c.GetTeileID("100"), 1);
    // The short name finds the part as well as its number does, in any case.
    EXPECT_EQ(c.GetTeileID("kg"), 1);
    EXPECT_EQ(c.GetTeileID("$"), -2);
    // Quotes and comment marks in the input are plain text to the search; it just finds no part.
    EXPECT_EQ(c.GetTeileID("12\" Bogen'; --"), -1);
    EXPECT_EQ(c.GetTeileID(""), -1);
    // The setting takes effect at once: "$" gave -2 above and is now an unknown name.
    WriteMachineInt("Config", "Allow Remarks", 0);
    EXPECT_EQ(c.GetTeileID("$"), -1);
    EXPECT_EQ(c.GetAliasID(1, true), "100 KG");
    EXPECT_EQ(c.GetAliasID(-2, false), "-2");
    EXPECT_EQ(c.GetAliasID(-2, true), "$");
    EXPECT_EQ(c.GetAliasID(999, false), "?");
    EXPECT_EQ(c.GetConstant("Letter for Ducts"), "K");
    EXPECT_EQ(c.GetConstant("x' OR '1'='1"), "");
    EXPECT_EQ(c.GetDefaultID("Rahmen_Rund"), 11);
    EXPECT_EQ(c.GetDefaultID("Nothing"), -1);
    EXPECT_EQ(c.GetCatalogAttr("Catalog Version"), "1.109");
    QString name, alias, caption;
    bool used = false;
    EXPECT_TRUE(c.GetColumnInfo(0, name, alias, caption, used));
    EXPECT_EQ(name, "A");
    EXPECT_EQ(alias, "D1");
    EXPECT_EQ(caption, "Breite; Durchmesser");
    EXPECT_TRUE(used);
    EXPECT_TRUE(c.GetColumnInfo(3, name, alias, caption, used));
    EXPECT_EQ(alias, "D3");   // the third diameter of the round fittings
    EXPECT_EQ(c.GetProperty("RahmenZugabeGross", 2), "30");
    EXPECT_EQ(c.GetProperty("IsolierDicke", 2), "50");
    EXPECT_EQ(c.GetProperty("Nothing", 2), "");
    EXPECT_EQ(c.GetPartFieldsID(10), 2);
    // An unknown part gets field set 1, not an error value.
    EXPECT_EQ(c.GetPartFieldsID(999), 1);
    c.Close();
    // This attribute is still answered after the catalogue is closed.
    EXPECT_EQ(c.GetCatalogAttr("Catalog Version"), "1.109");
}

TEST_F(CCatalogTest, CurrencyTexts)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    EXPECT_EQ(c.FormatCurrency(1234.5), QString::fromUtf8("1.234,50 €"));
    // A negative amount is laid out differently: the sign and the currency symbol go in front,
    // with no blank.
    EXPECT_EQ(c.FormatCurrency(-1234.5), QString::fromUtf8("-€1.234,50"));
    EXPECT_EQ(c.FormatCurrency(0.5), QString::fromUtf8("0,50 €"));
    c.GetDatabase()->Execute("UPDATE Konstanten SET Wert_DEU = '203,.13' WHERE Konstante = 'Currency Format'");
    EXPECT_EQ(c.FormatCurrency(0.5), QString::fromUtf8(",50 €"));
    c.GetDatabase()->Execute("UPDATE Konstanten SET Wert_DEU = '203,.1' WHERE Konstante = 'Currency Format'");
    // With one character less the stored format is not used, and the text comes from the Qt
    // locale.
    EXPECT_EQ(c.FormatCurrency(0.5), QLocale().toCurrencyString(0.5));
}

namespace {
// Stands in for the drawing engine and writes down what it is told. The log is static because
// DrawView2D gets its engine from the factory and the test never holds the object; it therefore
// has to be cleared between draws.
struct CRecordingEngine : CDraw2DEngine {
    static inline QStringList log;
    void SetMonochrome(bool m) override { log << QString("mono %1").arg(m); }
    void SetBackColor(unsigned int c) override { log << QString("back %1").arg(c, 0, 16); }
    void SetSizeFactor(double f) override { log << QString("size %1").arg(f); }
    void Draw(QPainter*, const QRect&, const QString&, const QString& s, const QString& v) override { log << s << v; }
};
}

TEST_F(CCatalogTest, DrawView2DHandsPartToEngine)
{
    ASSERT_TRUE(OpenDemo());
    CRecordingEngine::log.clear();
    GetCatalog().DrawView2D(nullptr, QRect(0, 0, 10, 10), 4, 0);
    // With no factory set, drawing does nothing. The null painter is no problem in this test, as
    // the recording engine never uses it.
    EXPECT_TRUE(CRecordingEngine::log.isEmpty());
    SetDraw2DFactory([] { return std::make_unique<CRecordingEngine>(); });
    GetCatalog().DrawView2D(nullptr, QRect(0, 0, 10, 10), 4, 0);
    // The entries are in call order: monochrome, background and size are set before Draw receives
    // the symbols and their values.
    EXPECT_EQ(CRecordingEngine::log, (QStringList{"mono 1", "back f5f5f5", "size 1.3", "A,B,DN,L", "500,300,250,400"}));
    CRecordingEngine::log.clear();
    GetCatalog().DrawView2D(nullptr, QRect(0, 0, 10, 10), 999, 0);
    EXPECT_TRUE(CRecordingEngine::log.isEmpty());
    // The factory is global and would outlive this test, so it is emptied again.
    SetDraw2DFactory({});
}

TEST_F(CCatalogTest, RecordSets)
{
    ASSERT_TRUE(OpenDemo());
    CThicknessSet t;
    t.OpenMaterial(1);
    GetCatalog().GetDatabase()->Execute("INSERT INTO Blechdicken VALUES (9, 1.0, 1), (9, 1.25, 1), (9, 1.5, 3)");
    // The set is still open for material 1; OpenMaterial has to replace its rows with those
    // inserted for material 9.
    t.OpenMaterial(9);
    // A thickness is matched with some tolerance: 1.249 finds the stored 1.25.
    ASSERT_TRUE(t.FindThickness(1.249));
    EXPECT_FLOAT_EQ(t.m_Blechdicke, 1.25f);
    double next = 1.1;
    // The variable goes in as the lower bound and comes back as the result: from 1.1 the next of
    // 1.0, 1.25 and 1.5 is 1.25.
    EXPECT_TRUE(t.FindNextThickness(next));
    EXPECT_DOUBLE_EQ(next, 1.25);
    CPartInfo p;
    p.Open();
    EXPECT_FALSE(p.FindAliasID(""));
    EXPECT_TRUE(p.FindAliasID("ur"));
    EXPECT_EQ(p.m_TeileID, 4);
    EXPECT_FALSE(AccessoryExists(999));
    EXPECT_TRUE(AccessoryExists(1));
}

TEST_F(CCatalogTest, TeileDeleteStandsOrFallsWithThePartRowAlone)
{
    ASSERT_TRUE(OpenDemo());
    CDbConnection* db = GetCatalog().GetDatabase();
    db->Execute("INSERT INTO Accessories_Formulas (TeileID, AccessID) VALUES (3, 1), (3, 2)");
    const int tests = db->SelectValue("SELECT count(*) FROM Tests WHERE TeileID = 3").toInt();
    // The counts of 0 expected after the delete prove something only if there are rows to begin
    // with.
    ASSERT_GT(tests, 0);
    // A trigger body holds ';', which the layer's script splitter does not take.
    CDbConnection raw;
    raw.Open(Path("RiduVez.kdb"));
    // Runs one statement on the native SQLite handle. SQLite keeps a trigger in the schema of its
    // table, so the schema under which the connection holds the catalogue file is looked up and
    // put in place of %1. Files are compared as QFileInfo, so that a different spelling of the
    // path still matches.
    auto exec = [&](const char* sql) {
        CDbRows names = raw.Select("PRAGMA database_list");
        for (const auto& row : names.rows)
            if (QFileInfo(row.value(2).toString()) == QFileInfo(Path("RiduVez.kdb"))) {
                const QByteArray full = QString(sql).arg(row.value(1).toString()).toUtf8();
                ASSERT_EQ(sqlite3_exec(static_cast<sqlite3*>(raw.NativeHandle()), full.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
    };
    exec("CREATE TRIGGER \"%1\".nodel BEFORE DELETE ON Teile BEGIN SELECT RAISE(ABORT, 'no'); END;");
    {
        CTeileSet s(db);
        s.Open(CDbRecordset::dbOpenDynaset);
        ASSERT_TRUE(s.FindFirst("TeileID = ?", {3}));
        // The trigger refuses the part row itself, so Delete must throw, and the counts below show
        // that the part's tests and accessories are still there.
        EXPECT_THROW(s.Delete(), CDbException);
    }
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Tests WHERE TeileID = 3").toInt(), tests);
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Accessories_Formulas WHERE TeileID = 3").toInt(), 2);
    exec("DROP TRIGGER \"%1\".nodel");
    {
        CTeileSet s(db);
        s.Open(CDbRecordset::dbOpenDynaset);
        ASSERT_TRUE(s.FindFirst("TeileID = ?", {3}));
        s.Delete();
    }
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Tests WHERE TeileID = 3").toInt(), 0);
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Accessories_Formulas WHERE TeileID = 3").toInt(), 0);

    // A child delete that fails does not keep the part: its rows stay, the other table's go.
    const int tests4 = db->SelectValue("SELECT count(*) FROM Tests WHERE TeileID = 4").toInt();
    ASSERT_GT(tests4, 0);
    db->Execute("INSERT INTO Accessories_Formulas (TeileID, AccessID) VALUES (4, 1)");
    exec("CREATE TRIGGER \"%1\".notestdel BEFORE DELETE ON Tests BEGIN SELECT RAISE(ABORT, 'no'); END;");
    {
        CTeileSet s(db);
        s.Open(CDbRecordset::dbOpenDynaset);
        ASSERT_TRUE(s.FindFirst("TeileID = ?", {4}));
        // This time only the delete in Tests is refused. Delete does not report that as an
        // exception: the part goes, its test rows remain, and Accessories_Formulas is still
        // cleared.
        EXPECT_NO_THROW(s.Delete());
    }
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Teile WHERE TeileID = 4").toInt(), 0);
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Tests WHERE TeileID = 4").toInt(), tests4);
    EXPECT_EQ(db->SelectValue("SELECT count(*) FROM Accessories_Formulas WHERE TeileID = 4").toInt(), 0);
}

// A stored value a 16-bit binding cannot hold leaves the set (and so the catalogue) openable: the
// error pane names the table, the row and the column, once however often the set is read.
TEST_F(CCatalogTest, ShortBindingOutOfRangeIsNamedAndTheSetOpens)
{
    ASSERT_TRUE(OpenDemo());
    // 40000 is above 32767, the largest value a signed 16-bit field can hold.
    GetCatalog().GetDatabase()->Execute("UPDATE Druckstufen SET MaterialID = 40000 WHERE DruckstufeID = 1");
    // Drops the calls recorded so far, so that the list below holds only what this set reports.
    UI()->Reset();
    UI()->SetRecordLimit(100);
    CDruckSet s;
    s.Open();
    EXPECT_TRUE(s.IsOpen());
    // Reads the same row a second time; the message must not come again.
    s.Requery();
    QStringList errors;
    for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
        errors << c.text;
    EXPECT_EQ(errors, QStringList{FormatStr(60985, "Druckstufen", "DruckstufeID 1", "MaterialID", "40000")});
}

TEST_F(CCatalogTest, PartInfoBindsCatalogueLanguage)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    db.Execute("UPDATE Teile SET Remarks_DEU = 'innen', Remarks_ENU = 'inside' WHERE TeileID = 1");
    db.Close();
    // Has to be written before OpenDemo, since the language is settled when the catalogue opens.
    WriteMachineString("Config", "Catalog Language", "ENU");
    ASSERT_TRUE(OpenDemo());
    ASSERT_EQ(g_sCatalogLang, "ENU");
    CPartInfo* p = GetCatalog().PartSet();
    ASSERT_TRUE(p->FindPart(1));
    EXPECT_EQ(p->m_Bez, "Straight duct");
    EXPECT_EQ(p->m_Kurz, "KG");
    // The description comes from the part's class, not from the part row, and follows the language
    // too.
    EXPECT_EQ(p->m_Descr, "Ducts");
    EXPECT_EQ(p->m_Remarks, "inside");
    ASSERT_TRUE(p->FindPart(8));
    EXPECT_EQ(p->m_Descr, GetCatalog().GetDatabase()->SelectValue("SELECT Descr_ENU FROM Klassen WHERE ClassID = 3").toString());

    // A catalogue whose part table lacks one language column of the catalogue language.
    GetCatalog().GetDatabase()->Execute("ALTER TABLE Teile DROP COLUMN Remarks_ENU");
    // A new set, because the catalogue's own was opened while the column still existed. Open must
    // fail, not leave the remarks blank.
    CPartInfo noRemarks(GetCatalog().GetDatabase());
    EXPECT_THROW(noRemarks.Open(), CDbException);
}

TEST_F(CCatalogTest, FindPartOnCurrentPartDoesNotSearch)
{
    ASSERT_TRUE(OpenDemo());
    CDbConnection* db = GetCatalog().GetDatabase();
    CPartInfo p(db);
    p.Open();
    ASSERT_TRUE(p.FindPart(3));
    // The snapshot still holds part 3; a search in the database would no longer find it.
    db->Execute("DELETE FROM Teile WHERE TeileID = 3");
    EXPECT_TRUE(p.FindPart(3));
    EXPECT_EQ(p.m_TeileID, 3);
    // Moving to part 4 gives up the row of part 3, so the next call has to search and no longer
    // finds it.
    ASSERT_TRUE(p.FindPart(4));
    EXPECT_FALSE(p.FindPart(3));
    EXPECT_FALSE(p.FindPart(999));
}

TEST_F(CCatalogTest, CachedChoicesFollowEveryChange)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    // These first reads fill the caches; without them the checks below would not show that a
    // change is noticed.
    EXPECT_EQ(ResolveID("material", 2), "Edelstahl 1.4301");
    EXPECT_EQ(c.GetDefaultID("Rahmen_Rund"), 11);

    // A write through the program's own session.
    c.GetDatabase()->Execute("UPDATE Material SET Mat_DEU = 'V2A' WHERE MaterialID = 2");
    c.GetDatabase()->Execute("UPDATE Defaults SET ID = 12 WHERE Property = 'Rahmen_Rund'");
    EXPECT_EQ(ResolveID("material", 2), "V2A");
    EXPECT_EQ(c.GetDefaultID("Rahmen_Rund"), 12);

    // A commit by another connection (another program on the same file).
    sqlite3* other = nullptr;
    // A plain SQLite handle goes around the program's database layer, which therefore cannot know
    // of the write beforehand.
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(Path("RiduVez.kdb")).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "UPDATE Material SET Mat_DEU = 'V4A' WHERE MaterialID = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    QThread::msleep(60);   // another program's commit is looked for at most every 50 ms
    EXPECT_EQ(ResolveID("material", 2), "V4A");

    // A structure change: the English list goes with its column.
    QString out;
    EXPECT_TRUE(c.GetChoices("material", out, false, "ENU"));
    c.GetDatabase()->ExecuteScript("ALTER TABLE Material DROP COLUMN Mat_ENU");
    EXPECT_FALSE(c.GetChoices("material", out, false, "ENU"));

    // The ends of the current part choose the frames.
    ASSERT_TRUE(c.SetPartValues(4, ""));
    // The key stays the same and only the current part changes, so an answer kept by key alone
    // would be wrong for part 1 below.
    ASSERT_TRUE(c.GetChoices("verbindungen:2", out));
    EXPECT_TRUE(out.startsWith("11\t"));
    ASSERT_TRUE(c.SetPartValues(1, ""));
    ASSERT_TRUE(c.GetChoices("verbindungen:2", out));
    EXPECT_TRUE(out.startsWith("1\t"));

    // Nothing is answered from a cache once the catalogue is closed.
    c.Close();
    EXPECT_FALSE(c.GetChoices("material", out));
    // Closed, the lookup gives the same -1 as for an unknown property, although 12 was read
    // earlier.
    EXPECT_EQ(c.GetDefaultID("Rahmen_Rund"), -1);
}
