// Vocabox's core on the fixture catalogue: the languages and the tree, the grid's model with its
// cell edits, and the column commands with their one transaction each.
#include "VocaboxTestEnv.h"
#include "common/SpecialFiles.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include "vocabox/VocaboxDlg.h"
#include <QBrush>
#include <QElapsedTimer>
#include <functional>
#include <sqlite3.h>

namespace {

// Runs the catalogue, the grid model and the column commands on a freshly written fixture
// database, without any window. Show opens the catalogue if necessary and loads one field into the
// model; edits then go through the model and column operations through m_pCmds. Results are mostly
// read back with the separate sqlite3 program, so a change counts only once it is in the file.
// Message boxes go to the test user interface, which records them and supplies queued answers, so
// a test that counts boxes resets it first.
class VocaboxCore : public CVocaboxCoreEnv {
protected:
    // Takes the route of a cell editor, setData with the edit role, and returns whether the model
    // accepted the text.
    bool Edit(int record, int col, const QString& text)
    {
        return m_pModel->setData(m_pModel->index(record, col), text, Qt::EditRole);
    }
    // The whole table as text, for comparing its state before and after a command that must change
    // nothing.
    QString Dump() const { return Outside(QStringLiteral("SELECT * FROM Teile ORDER BY TeileID")); }
};

} // namespace

TEST_F(VocaboxCore, LanguagesAndTreeFollowTheColumnNames)
{
    // With no catalogue open there are still two languages, but no records.
    EXPECT_EQ(m_cat.Languages(), QStringList({ "DEU", "ENU" }));
    EXPECT_EQ(m_pModel->Headings(), QStringList({ "DEU", "ENU" }));
    EXPECT_EQ(m_pModel->RecordCount(), 0);

    ASSERT_TRUE(m_cat.Open(m_sCatalogue));
    // The languages come from the column endings in the order they are met. EUR is among them
    // because Preis_EUR has the same form as a language column, although it holds prices.
    EXPECT_EQ(m_cat.Languages(), QStringList({ "DEU", "ENU", "FRA", "EUR" }));
    QStringList tree;
    for (const CLanguageTreeTable& t : m_cat.Tree())
        tree << t.table + ": " + t.fields.join(',');
    // Creation order; no view, no sqlite_sequence or sqlite_stat1, no entry for "_DEUx".
    EXPECT_EQ(tree, QStringList({ "Teile: Name,Kurz", "Preise: Text", "Sonder: Bez", "Order: Kurz Text",
                                  "Meine Tabelle: Wert" }));
    // Confirms that both internal tables exist, so their absence from the tree is due to
    // filtering. AUTOINCREMENT creates the one, ANALYZE the other.
    EXPECT_EQ(Outside("SELECT count(*) FROM sqlite_master WHERE name IN ('sqlite_sequence', 'sqlite_stat1')"), "2");
}

TEST_F(VocaboxCore, CodeAndBaseNameRules)
{
    // The code is the three letters after a final underscore, provided something precedes it. The
    // base name is what stands before the first "_DEU", in capitals only. The two are independent:
    // Text_DEUTSCH has a base name but no code, Preis_EUR a code but no base name.
    struct Case { const char* column; const char* code; const char* base; };
    const Case cases[] = {
        { "Name_DEU", "DEU", "Name" },   { "Preis_EUR", "EUR", "" },  { "Text_DEUTSCH", "", "Text" },
        { "_DEUx", "", "" },             { "_DEU", "", "" },          { "Ab_C", "", "" },
        { "Abc_D", "", "" },             { "X_DEU", "DEU", "X" },     { "Kurz Text_ENU", "ENU", "" },
        { "A_DEU_DEU", "DEU", "A" },     { "name_deu", "deu", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLanguageCatalogue::LanguageCode(c.column), QString(c.code)) << c.column;
        EXPECT_EQ(CLanguageCatalogue::BaseName(c.column), QString(c.base)) << c.column;
    }
}

TEST_F(VocaboxCore, AFileThatDoesNotOpenShowsTheLayersTextAndLeavesNothingOpen)
{
    QFile junk(Path("junk.kdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 equal bytes carry no SQLite header, so this file exists but is not a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    for (const QString& path : { Path("missing.kdb"), Path("junk.kdb"), QString() }) {
        // A valid catalogue is opened before each attempt, so the checks below show that a failed
        // Open also closes the one that was open.
        ASSERT_TRUE(m_cat.Open(m_sCatalogue));
        ASSERT_FALSE(m_cat.Tree().isEmpty());
        UI()->Reset();
        UI()->SetRecordLimit(kRecordLimit);
        EXPECT_FALSE(m_cat.Open(path)) << path.toStdString();
        EXPECT_FALSE(m_cat.IsOpen());
        EXPECT_TRUE(m_cat.Tree().isEmpty());
        const CUiCall box = UI()->LastOf(CUiCall::Box);
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
        EXPECT_FALSE(box.text.isEmpty());
        // The mask separates the icon from the button bits of the box type.
        EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONSTOP));
    }
}

// The program loads no language of Kestrin's choosing, yet the refusals of the database code it
// shares come from the language files: it takes the English one from its own folder, so a named
// pipe given as the catalogue is named in words, not as "[61008] <path>".
TEST_F(VocaboxCore, RefusalsOfTheSharedDatabaseCodeHaveWords)
{
    const QString pipe = Path("pipe.kdb");
    ASSERT_TRUE(MakeNamedPipe(pipe));
    // The working folder is a global that other tests use too. Between clearing and restoring it
    // there are only EXPECT checks, because a failed ASSERT would return before the restore.
    const QString workingDir = g_sWorkingDir;
    // As the program starts: no language file loaded, no working folder to find one in.
    ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath("Kestrin_ENU.lng")));
    CurrentLanguage().Clear();
    g_sWorkingDir.clear();
    // Without a loaded language a message consists of its number in brackets and the arguments.
    EXPECT_TRUE(FormatStr(61008, pipe).startsWith("[61008]"));
    // The test's folder holds no language file, so loading from there has to fail.
    EXPECT_FALSE(CVocaboxDlg::LoadMessages(Dir()));

    EXPECT_TRUE(CVocaboxDlg::LoadMessages(BinDir()));
    UI()->Reset();
    EXPECT_FALSE(m_cat.Open(pipe));
    const QString text = UI()->LastOf(CUiCall::Box).text;
    g_sWorkingDir = workingDir;
    EXPECT_EQ(text, FormatStr(61008, pipe));
    EXPECT_FALSE(text.startsWith("[")) << text.toStdString();
    EXPECT_TRUE(text.contains(pipe)) << text.toStdString();
}

TEST_F(VocaboxCore, FieldShowsEveryLanguageInKeyOrderAndGreysWhatTheTableLacks)
{
    Show("Teile", "Name");
    // The headings cover every language of the catalogue, so Name_EUR appears although Teile has
    // no such column.
    EXPECT_EQ(m_pModel->Headings(), QStringList({ "Name_DEU", "Name_ENU", "Name_FRA", "Name_EUR" }));
    ASSERT_EQ(m_pModel->RecordCount(), 6);
    // The grid has one row more than there are records. This blank last row can be neither edited
    // nor used to add a record.
    EXPECT_EQ(m_pModel->rowCount(), 7);
    QStringList keys, deu;
    for (int r = 0; r < 6; ++r) {
        keys << m_pModel->Key(r).toString();
        deu << m_pModel->Text(r, 0);
    }
    // The records were inserted as 5, 2, 9, 1, 7, 3, so this order can only come from sorting by
    // key.
    EXPECT_EQ(keys, QStringList({ "1", "2", "3", "5", "7", "9" }));
    EXPECT_EQ(deu, QStringList({ "abab", "Rohr", "Muffe", "Bogen", "Deckel", "Abzweig" }));
    for (int c = 0; c < 4; ++c) {
        // Columns 0 to 2 exist in Teile; column 3 is the missing Name_EUR, which must be neither
        // editable nor white.
        const bool present = c < 3;
        const QModelIndex cell = m_pModel->index(0, c);
        EXPECT_EQ(bool(m_pModel->flags(cell) & Qt::ItemIsEditable), present) << c;
        EXPECT_EQ(m_pModel->data(cell, Qt::BackgroundRole).value<QBrush>().color() == QColor(Qt::white), present) << c;
        EXPECT_FALSE(m_pModel->flags(m_pModel->index(6, c)) & Qt::ItemIsEditable) << c;
        EXPECT_EQ(m_pModel->data(m_pModel->index(6, c), Qt::DisplayRole).toString(), QString());
    }
    EXPECT_FALSE(Edit(0, 3, "x"));
    EXPECT_FALSE(Edit(6, 0, "x"));
    EXPECT_EQ(Outside("SELECT count(*) FROM Teile"), "6");

    // A field of a table that has none of the other languages still lists its records.
    Show("Preise", "Text");
    EXPECT_EQ(m_pModel->RecordCount(), 5);
    // Column 0 stands for Text_DEU, while the table only has Text_DEUTSCH. The field is listed
    // because of its base name, yet its cell column is absent.
    EXPECT_FALSE(m_pModel->IsColumnPresent(0));
}

TEST_F(VocaboxCore, NamesThatNeedQuotesAreShownAndWritten)
{
    struct Case { const char* table; const char* field; const char* column; const char* first; };
    // Order is an SQL keyword and the other names contain spaces, so an unquoted statement would
    // fail on reading or on writing.
    const Case cases[] = { { "Order", "Kurz Text", "Kurz Text_ENU", "one" }, { "Meine Tabelle", "Wert", "Wert_ENU", "red" } };
    for (const Case& c : cases) {
        Show(c.table, c.field);
        ASSERT_EQ(m_pModel->RecordCount(), 5) << c.table;
        EXPECT_EQ(m_pModel->Text(0, 1), QString(c.first));
        EXPECT_TRUE(Edit(0, 1, "neu"));
        EXPECT_EQ(Column(c.column, c.table).value(0), "neu") << c.table;
    }
}

TEST_F(VocaboxCore, CellEditIsStoredAndATextTooLongIsRefused)
{
    Show("Teile", "Name");
    EXPECT_TRUE(Edit(1, 1, "Rohr"));
    EXPECT_EQ(Outside("SELECT Name_ENU FROM Teile WHERE TeileID = 2"), "Rohr");

    Show("Sonder", "Bez");
    UI()->Reset();
    UI()->SetRecordLimit(kRecordLimit);
    // Bez_DEU is declared VARCHAR(20). SQLite does not enforce such a length, so the refusal of 25
    // characters has to come from the program itself.
    EXPECT_FALSE(Edit(0, 0, QString(25, QLatin1Char('y'))));
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("Bez_DEU"));
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("20"));
    EXPECT_EQ(m_pModel->Text(0, 0), "Haube");
    EXPECT_EQ(Column("Bez_DEU", "Sonder").value(0), "Haube");
    // Exactly 20 characters are still accepted; the limit is inclusive.
    EXPECT_TRUE(Edit(0, 0, QString(20, QLatin1Char('y'))));
}

TEST_F(VocaboxCore, AWriteThatWaitsInVainForTheFileShowsABoxAndKeepsTheStoredText)
{
    Show("Teile", "Name");
    // The lock is held by a second connection inside the test. The sqlite3 program would not do,
    // as its transaction ends with its process.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_sCatalogue.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and it stays taken until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE Teile SET Kurz_DEU = 'w' WHERE TeileID = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Edit(0, 0, "Rohr"));
    // The edit must keep trying for at least four seconds before it gives up, so a short lock by
    // another program does not make it fail.
    EXPECT_GE(t.elapsed(), 4000);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(m_pModel->Text(0, 0), "abab");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Column("Name_DEU").value(0), "abab");
}

TEST_F(VocaboxCore, EraseAsksAndEmptiesOnlyTheRecords)
{
    Show("Teile", "Name");
    const QString before = Dump();
    UI()->QueueAnswer(IDNO);
    EXPECT_FALSE(m_pCmds->EraseColumn(2));
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "Clear column \"Name_FRA\"?");
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).type, UINT(MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO));

    UI()->QueueAnswer(IDYES);
    EXPECT_TRUE(m_pCmds->EraseColumn(2));
    // Filled texts become empty, but the NULL of record 9 stays NULL.
    EXPECT_EQ(Column("Name_FRA"), QStringList({ "", "", "", "", "", "<null>" }));
    EXPECT_EQ(Column("Name_ENU"), QStringList({ "AB", "Pipe", "Sleeve", "Bend", "", "Branch" }));
    EXPECT_EQ(Outside("SELECT count(*) FROM Teile"), "6");
    EXPECT_EQ(m_pModel->rowCount(), 7);
}

TEST_F(VocaboxCore, CopyFillsTheTargetAsAsked)
{
    struct Case { int source; int target; bool onlyEmpty; QStringList fra; };
    // Filling only empty targets changes records 2 (empty) and 9 (NULL) and keeps the rest. A full
    // copy also carries over emptiness: record 7 has no ENU text and loses "Couvercle". A column
    // copied onto itself stays as it is, NULL included.
    const Case cases[] = {
        { 1, 2, true, { "Tuyau", "Pipe", "Manchon", "Coude", "Couvercle", "Branch" } },
        { 1, 2, false, { "AB", "Pipe", "Sleeve", "Bend", "", "Branch" } },
        { 2, 2, false, kFixtureFra },
    };
    for (const Case& c : cases) {
        // Each case needs the original texts, since the previous one has overwritten Name_FRA.
        Fresh();
        Show("Teile", "Name");
        m_pCmds->CopyColumn(c.source, c.target, c.onlyEmpty);
        EXPECT_EQ(Column("Name_FRA"), c.fra) << c.source << c.onlyEmpty;
        EXPECT_EQ(Column("Name_ENU"), QStringList({ "AB", "Pipe", "Sleeve", "Bend", "", "Branch" }));
        // The model must follow the file without being loaded again; it shows a NULL as an empty
        // text.
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(m_pModel->Text(r, 2), c.fra[r] == "<null>" ? QString() : c.fra[r]);
    }
}

TEST_F(VocaboxCore, ReplaceIsCaseSensitiveAndNeedsBothTexts)
{
    Show("Teile", "Name");
    const QString before = Dump();
    EXPECT_FALSE(m_pCmds->ReplaceInColumn(0, "", "x"));
    EXPECT_FALSE(m_pCmds->ReplaceInColumn(0, "ab", ""));
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(m_pCmds->ReplaceInColumn(0, "ab", "x"));
    // Finding nothing is still a success: "AB" does not match "ab", and the command returns true.
    EXPECT_TRUE(m_pCmds->ReplaceInColumn(1, "ab", "x"));
    EXPECT_EQ(Column("Name_DEU").value(0), "xx");
    EXPECT_EQ(Column("Name_ENU").value(0), "AB");
    EXPECT_EQ(Column("Name_DEU").value(5), "Abzweig");
    // The replacement contains the search text and must not be searched again: "Deckel" becomes
    // "Deeckeel" and no longer.
    EXPECT_TRUE(m_pCmds->ReplaceInColumn(0, "e", "ee"));
    EXPECT_EQ(Column("Name_DEU"), QStringList({ "xx", "Rohr", "Muffee", "Bogeen", "Deeckeel", "Abzweeig" }));
}

TEST_F(VocaboxCore, EachCommandIsOneTransaction)
{
    Show("Teile", "Name");
    // The trigger rejects record 3, which comes after 1 and 2 in key order. A command writing
    // record by record in that order would already have changed earlier ones, such as "Tuyau" in
    // the replacement.
    Outside("CREATE TRIGGER refuse3 BEFORE UPDATE OF Name_FRA ON Teile WHEN OLD.TeileID = 3 "
            "BEGIN SELECT RAISE(ABORT, 'record 3 is refused'); END");
    const QByteArray before = Hash(m_sCatalogue);
    // The answer for the erase question is queued inside the command, because the Reset in the
    // loop comes before it.
    const std::function<bool()> commands[] = {
        [&] { UI()->QueueAnswer(IDYES); return m_pCmds->EraseColumn(2); },
        [&] { return m_pCmds->CopyColumn(1, 2, false); },
        [&] { return m_pCmds->ReplaceInColumn(2, "a", "A"); },
    };
    int n = 0;
    for (const auto& command : commands) {
        UI()->Reset();
        UI()->SetRecordLimit(kRecordLimit);
        EXPECT_FALSE(command()) << n;
        EXPECT_EQ(Column("Name_FRA"), kFixtureFra) << n;
        // Equal hashes mean that the file is the same byte for byte, not merely that the column
        // reads the same.
        EXPECT_EQ(Hash(m_sCatalogue), before) << n;
        EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("record 3 is refused")) << n;
        EXPECT_EQ(m_pModel->Text(0, 2), "Tuyau") << n;   // the grid shows the stored texts again
        ++n;
    }
}

TEST_F(VocaboxCore, CommandsOnAGreyedColumnSayTheTableHasNone)
{
    Show("Teile", "Name");
    const QString before = Dump();
    // Column 3 is Name_EUR, which Teile lacks. No answer is queued for the erase: the single box
    // counted below is the refusal, so the question is not asked at all.
    const std::function<bool()> commands[] = {
        [&] { return m_pCmds->EraseColumn(3); },
        [&] { return m_pCmds->CopyColumn(1, 3, false); },
        [&] { return m_pCmds->ReplaceInColumn(3, "a", "b"); },
        [&] { return m_pCmds->ImportColumn(3); },
    };
    for (const auto& command : commands) {
        UI()->Reset();
        UI()->SetRecordLimit(kRecordLimit);
        EXPECT_FALSE(command());
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "The table \"Teile\" has no column \"Name_EUR\".");
    }
    EXPECT_EQ(Dump(), before);
}
