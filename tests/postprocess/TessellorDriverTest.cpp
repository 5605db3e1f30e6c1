// The nesting module's step over a real production run (sheet A: three pieces of two part
// numbers on stock 3000 x 1500 and 2500 x 1250) with the recording engine in the engine slot:
// the settings file and argument text, the groups, what is stored, and that every failure leaves
// the run's plate file, rows, stock and order summary as the production run left them.
#include "TessellorSpy.h"
#include "geometry/ProductionFixture.h"
#include "jobs/ProductionSets.h"
#include "modules/postprocess/tessellor/NestResults.h"
#include "modules/postprocess/tessellor/Tessellor.h"
#include "platform/Language.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Every test starts from a finished production run in a real test database. The fixture writes the
// settings file, puts a clock in place that the test moves by hand, and gives each new engine a
// script built from the run's own rows. Process runs the step and keeps its error text, and State
// captures what must not change on failure.
class TessellorDriver : public CProductionTest {
protected:
    void SetUp() override
    {
        CProductionTest::SetUp();
        generator.SetDescription(kDuctAndCap);
        g_sWorkingDir = Dir();
        WriteIni("Tessellor.ini", "[Parts]\nDefault step angle = 90, 90\n");
        // The clock function refers to this fixture, so TearDown has to replace it before the
        // fixture is destroyed. It stands still at m_nClock unless a test moves it.
        CTessellor::ClockFn() = [this] { return m_nClock; };
        const CProductionResult run = driver.ProduceSheet(kSheetA, kType);
        ASSERT_TRUE(run.finished);
        m_nShop = run.shopNo;
        // Two lines, so that a test can see the first one kept and the second one, an older
        // summary, replaced.
        Exec("UPDATE Orders SET Info = ? WHERE OrderNumber = ?", {"Auftrag A\nalte Zusammenfassung", m_nShop});
        // The engine places every piece of the group on one plate, 100 mm apart.
        m_Log.setUp = [this](CSpyEngine& e) { Script(e, 1); };
    }
    void TearDown() override
    {
        // The real clock goes back in first, because the static function would otherwise point
        // into a fixture that no longer exists.
        CTessellor::ClockFn() = [] { return QDateTime::currentSecsSinceEpoch(); };
        CProductionTest::TearDown();
    }

    void WriteIni(const QString& name, const QByteArray& text)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // One layout of every nested piece of the run, reported for `plates` plates of 3000 x 1500
    // (or of length x width).
    void Script(CSpyEngine& e, int plates, double rotation = 90, double length = 3000, double width = 1500)
    {
        CRecordingNestEngine::KSheet sheet;
        sheet.name = "plate";
        sheet.length = length;
        sheet.width = width;
        sheet.nestedLength = 2750;
        sheet.nestedWidth = 1450;
        sheet.partArea = 1000000;
        // Rows without a plate are left out, as the step does not nest them. Each row counts as
        // one piece, and rows with the same part index form one type.
        const CDbRows rows = Rows("SELECT IdxBRN, count(*) FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NOT NULL "
                                  "GROUP BY IdxBRN ORDER BY IdxBRN", {m_nShop});
        double x = 0;
        int pieces = 0;
        for (int i = 0; i < rows.Count(); ++i) {
            CRecordingNestEngine::KType type;
            type.id = std::to_string(rows.Value(i, 0).toInt());
            // x runs on over the types, so three pieces lie at 0, 100 and 200 whichever part they
            // belong to.
            for (int j = 0; j < rows.Value(i, 1).toInt(); ++j, x += 100, ++pieces)
                type.pieces.push_back({x, 20, rotation});
            sheet.types.push_back(type);
            // The request for the geometry is queued ahead of the sheet report, so the module
            // describes each part before it receives a placement for it.
            e.AskGeometry(type.id);
        }
        e.m_Sheets.push_back(sheet);
        // Several messages are needed so that a test can let two polls pass and press Escape on
        // the third.
        for (int i = 0; i < 3; ++i) {
            e.SendProgress(0);
            e.SendProgress(19);
        }
        e.SendProgress(1, 0);
        e.ReportSheet(0, plates);
        e.m_Nested = {{"1", pieces}};
        e.ReportOrder(plates);
    }

    // Returns 1 when the step succeeded and 0 when it failed. The error text is copied out because
    // the CTessellor object ends with this call, and the spy is in the engine slot just as long.
    int Process(const QString& args = QString())
    {
        CSpyEngine::CInstall install(m_Log);
        CTessellor t;
        const int result = t.Process(m_nShop, &Prod(), args);
        m_sError = t.ErrorText();
        return result;
    }

    // Everything the step may change.
    struct KState {
        QByteArray plateFile;
        QStringList files, plates, parts, stock;
        QString info;
        // Each field is compared by name, so a new field of this struct has to be added here as
        // well, or a change in it would go unnoticed.
        bool operator==(const KState& o) const
        {
            return plateFile == o.plateFile && files == o.files && plates == o.plates && parts == o.parts
                   && stock == o.stock && info == o.info;
        }
    };
    // The statement must have exactly one placeholder, which gets the order number. The query on
    // the stock has no use for it and carries "? > 0" for that reason.
    QStringList Dump(const QString& sql)
    {
        QStringList out;
        const CDbRows rows = Rows(sql, {m_nShop});
        for (int i = 0; i < rows.Count(); ++i) {
            QStringList cells;
            for (const QVariant& v : rows.rows[i])
                cells << v.toString();
            out << cells.join('|');
        }
        return out;
    }
    KState State()
    {
        // The names of the files are part of the state, so a file left behind shows up as a
        // difference even when the plate file is intact. Rows are read in a fixed order to keep
        // two dumps comparable.
        KState s;
        s.plateFile = ReadAll(DataFile(m_nShop, "TAF"));
        s.files = QDir(DataPath()).entryList(QDir::Files, QDir::Name);
        s.plates = Dump("SELECT * FROM Plates_Data WHERE ShopNo = ? ORDER BY PlateNo");
        // Parts_Data has a column named RowID that repeats for the pieces of one sheet row, so the
        // table's own row number is reached through _rowid_.
        s.parts = Dump("SELECT * FROM Parts_Data WHERE ShopNo = ? ORDER BY _rowid_");
        s.stock = Dump("SELECT * FROM Plates WHERE ? > 0 ORDER BY rowid");
        s.info = Value("SELECT Info FROM Orders WHERE OrderNumber = ?", {m_nShop}).toString();
        return s;
    }

    int m_nShop = 0;
    qint64 m_nClock = 0;
    QString m_sError;
    CSpyEngine::KLog m_Log;
};

} // namespace

// First the name rules alone, then the step with names that are refused or cannot be read. In
// those cases the run stays as it was and no engine is made.
TEST_F(TessellorDriver, SettingsFileNames)
{
    struct KCase {
        const char* arguments;
        bool ok;
        const char* name;
    };
    // The first word names the file, unless it begins with a slash. A name without an extension
    // gets .ini, and one with a path separator or a second dot is refused, which keeps the file in
    // the working folder.
    const KCase cases[] = {
        {"", true, "Tessellor.ini"},         {"/x", true, "Tessellor.ini"},  {"mynest /x", true, "mynest.ini"},
        {"mynest.cfg", true, "mynest.cfg"},  {"../evil", false, ""},         {"a/b", false, ""},
        {"a\\b", false, ""},                 {"x.y.z", false, ""},           {"  spaced  /o", true, "spaced.ini"},
    };
    for (const KCase& c : cases) {
        QString name;
        EXPECT_EQ(CTessellorSettings::FileName(c.arguments, name), c.ok) << c.arguments;
        if (c.ok)
            EXPECT_EQ(name, c.name) << c.arguments;
    }
    const KState before = State();
    EXPECT_EQ(Process("../evil"), 0);
    EXPECT_EQ(m_sError, FormatStr(60608, "../evil"));
    EXPECT_EQ(Process("missing"), 0);
    EXPECT_EQ(m_sError, "Can't read file: missing.ini");
    // Without this file even an empty argument fails: the step does not fall back to built-in
    // settings when the default file cannot be read.
    QFile::remove(Path("Tessellor.ini"));
    EXPECT_EQ(Process(""), 0);
    EXPECT_EQ(m_sError, "Can't read file: Tessellor.ini");
    EXPECT_TRUE(State() == before);
    EXPECT_EQ(m_Log.engines, 0);
}

// The full way through a successful run: plate file, plate and part rows, stock and order text.
// Then the same run is nested again, which is refused and changes nothing.
TEST_F(TessellorDriver, NestsStoresAndRefusesASecondTime)
{
    // 350 is chosen so that the engine's 90 degrees carry the sum past a full turn: 440 less 360
    // is 80.
    Exec("UPDATE Parts_Data SET Orientation = 350 WHERE ShopNo = ?", {m_nShop});
    const qint64 stockBefore = Value("SELECT sum(Amount) FROM Plates").toLongLong();
    const qint64 oldPlates = Count("Plates_Data", "ShopNo = ?", {m_nShop});
    const qint64 pieces = Count("Parts_Data", "ShopNo = ? AND PlateID IS NOT NULL", {m_nShop});
    ASSERT_EQ(pieces, 3);
    m_nClock = 0;
    // The clock moves by 125 seconds while the engine runs, which the summary gives as 2 minutes.
    m_Log.onNest = [this](CSpyEngine&) { m_nClock += 125; };
    ASSERT_EQ(Process(), 1) << m_sError.toStdString();

    // The plate file: one plate, its header at 500, an 'R' before each 'X'.
    const QByteArray file = ReadAll(DataFile(m_nShop, "TAF"));
    EXPECT_TRUE(CNestResults::IsNestedPlateFile(file));
    CCutRecord r;
    // Records are 13 bytes long, so record n starts at n * 13. Record 0 holds the number of
    // plates, and record 1 holds the record number at which the first plate begins.
    ASSERT_TRUE(CCutRecord::Decode(file, 0, r));
    EXPECT_EQ(r.code, '#');
    EXPECT_EQ(r.a, 1.0f);
    ASSERT_TRUE(CCutRecord::Decode(file, 13, r));
    EXPECT_EQ(r.code, '*');
    EXPECT_EQ(r.a, 500.0f);
    ASSERT_TRUE(CCutRecord::Decode(file, 500 * 13, r));
    EXPECT_EQ(int(r.code), 3);
    EXPECT_EQ(r.a, 2750.0f) << "2750 leaves 250, not below the 200 of the remnant limit";
    EXPECT_EQ(r.b, 1500.0f) << "1450 leaves 50: the plate's width";
    ASSERT_TRUE(CCutRecord::Decode(file, 501 * 13, r));
    EXPECT_EQ(r.code, 'R');
    // The engine reports degrees, while the plate file holds radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(r.c, float(3.14159265358979323846 / 2));
    // 507 records are the 500 ahead of the plate, its header, and an 'R' and an 'X' for each of
    // the three pieces: 500 + 1 + 6.
    EXPECT_EQ(file.size(), 507 * 13);
    // The file written under this second name must be gone after success, leaving the plate file
    // itself.
    EXPECT_FALSE(QFile::exists(DataFile(m_nShop, "TAF.nest")));

    // The rows: one plate, every piece on it in sequence, turned 350 + 90 = 80 degrees.
    EXPECT_EQ(Count("Plates_Data", "ShopNo = ?", {m_nShop}), 1);
    const CDbRows plate = Rows("SELECT PlateID, PlateNo, NumNested, CutLength, CutWidth, Utilization, Length, Width "
                               "FROM Plates_Data WHERE ShopNo = ?", {m_nShop});
    EXPECT_EQ(plate.Value(0, 1).toInt(), 1);
    EXPECT_EQ(plate.Value(0, 2).toInt(), 3);
    EXPECT_EQ(plate.Value(0, 3).toInt(), 2750);
    EXPECT_EQ(plate.Value(0, 4).toInt(), 1500);
    // The area is set against the length and width actually cut, 2750 x 1500, and not the full
    // plate: 1000000 of 4125000 is about 24.24 percent.
    EXPECT_NEAR(plate.Value(0, 5).toDouble(), 1000000.0 / (2750.0 * 1500.0) * 100, 1e-3);
    const CDbRows parts = Rows("SELECT PlateID, NestSeq, Orientation, Flipped FROM Parts_Data WHERE ShopNo = ? "
                               "AND PlateID IS NOT NULL ORDER BY NestSeq", {m_nShop});
    ASSERT_EQ(parts.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts.Value(i, 0), plate.Value(0, 0));
        EXPECT_EQ(parts.Value(i, 1).toInt(), i);
        EXPECT_FLOAT_EQ(parts.Value(i, 2).toFloat(), 80.0f);
        EXPECT_EQ(parts.Value(i, 3).toInt(), 0);
    }
    // The stock: the old plates back, the new one out.
    EXPECT_EQ(Value("SELECT sum(Amount) FROM Plates").toLongLong(), stockBefore + oldPlates - 1);
    // The order: its first line, then the run's summary.
    const QString info = Value("SELECT Info FROM Orders WHERE OrderNumber = ?", {m_nShop}).toString();
    // "alte Zusammenfassung" is no longer between the two lines: the new summary takes the place
    // of what followed the first line.
    EXPECT_TRUE(info.startsWith("Auftrag A\n3 parts were nested on 1 plate in 2 minutes.\n")) << info.toStdString();

    const KState after = State();
    // The second call meets a plate file that is already nested and stops there with its own
    // message.
    EXPECT_EQ(Process(), 0);
    EXPECT_EQ(m_sError, FormatStr(60605, m_nShop));
    EXPECT_TRUE(State() == after);
}

// Each case spoils one thing, runs the step and compares the whole state with the one taken at the
// start. The cases share one run, so each has to be undone before the next.
TEST_F(TessellorDriver, EveryFailureLeavesTheRunAsItWas)
{
    const KState before = State();
    // The last case sets stock amounts to 0 from outside the step. They are kept here so that they
    // can be put back.
    const CDbRows amounts = Rows("SELECT rowid, Amount FROM Plates WHERE ? > 0", {m_nShop});
    struct KCase {
        const char* name;
        std::function<void()> arrange;
        // The expected text comes from a function because some of it exists only after arrange has
        // run, such as the number of the row with two pieces.
        std::function<QString()> error;
    };
    // The 500th plate is one too many because the first plate's header stands at record 500: with
    // record 0 taken by the count, records 1 to 499 have room for 499 plate positions.
    const KCase cases[] = {
        {"the engine fails the nesting",
         [this] {
             m_Log.setUp = [this](CSpyEngine& e) {
                 Script(e, 1);
                 e.m_Results["NNestOrder"] = 0;
             };
         },
         [this] { return FormatStr(60818, QStringLiteral("NestTheOrder")); }},
        {"Escape on the third poll",
         [this] { UI()->PressEscape(2); },
         [this] { return FormatStr(60604); }},
        {"a 500th plate",
         [this] { m_Log.setUp = [this](CSpyEngine& e) { Script(e, 500); }; },
         [this] { return FormatStr(60603, QDir::toNativeSeparators(DataFile(m_nShop, "TAF"))); }},
        {"the database refuses the plates",
         [this] {
             // The trigger lets the plate rows fail in the middle of storing, after the engine has
             // finished, so this case shows that what was written up to then is taken back. Its
             // text turns up in the error message.
             Exec("CREATE TRIGGER refuse BEFORE INSERT ON Plates_Data BEGIN SELECT RAISE(ABORT, 'no plates'); END");
         },
         [this] { return FormatStr(60607, m_nShop, "no plates"); }},
        {"a row of two pieces",
         [this] {
             // The step expects one piece per row. The row changed must be one with a plate, as
             // the others are not nested.
             Exec("UPDATE Parts_Data SET Pieces = 2 WHERE _rowid_ = (SELECT min(_rowid_) FROM Parts_Data "
                    "WHERE ShopNo = ? AND PlateID IS NOT NULL)", {m_nShop});
         },
         [this] {
             const int row = Value("SELECT RowID FROM Parts_Data WHERE Pieces = 2").toInt();
             return FormatStr(60606, row, 2);
         }},
        {"no part file",
         [this] { QFile::rename(DataFile(m_nShop, "BRN"), DataFile(m_nShop, "B99")); },
         [this] { return FormatStr(60602, QDir::toNativeSeparators(DataFile(m_nShop, "BRN"))); }},
        {"the plates taken by another workstation every time the engine ran",
         [this] {
             // The plates vanish anew with each engine, so every further attempt comes up short
             // too, until the step gives up after kStockNestings engines.
             m_Log.setUp = [this](CSpyEngine& e) {
                 Script(e, 2);
                 Exec("UPDATE Plates SET Amount = 0 WHERE MaterialID = 1 AND Length = 3000");
             };
         },
         [this] {
             return FormatStr(60607, m_nShop, FormatStr(61101, "Stahl verzinkt", "1.00", kStockNestings)) + "\n"
                    + _str(61102);
         }},
    };
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_Log = CSpyEngine::KLog();
        m_Log.setUp = [this](CSpyEngine& e) { Script(e, 1); };
        // Called after the ordinary script is set, so a case can replace that script or leave it
        // as it is.
        c.arrange();
        const QString expected = c.error();
        EXPECT_EQ(Process(), 0);
        // The start of the text is compared, because a message may have more after the expected
        // part.
        EXPECT_TRUE(m_sError.startsWith(expected)) << m_sError.toStdString() << " / " << expected.toStdString();
        KState now = State();
        // In this case and the next two the test itself has changed what State reads. It undoes
        // its own change and reads the state again, so that what remains would be the step's
        // doing.
        if (QString(c.name) == "no part file") {
            QFile::rename(DataFile(m_nShop, "B99"), DataFile(m_nShop, "BRN"));
            now = State();
        }
        if (QString(c.name) == "a row of two pieces") {
            Exec("UPDATE Parts_Data SET Pieces = 1 WHERE ShopNo = ?", {m_nShop});
            now = State();
        }
        if (QString(c.name).startsWith("the plates taken")) {
            EXPECT_EQ(m_Log.engines, kStockNestings);
            // Nothing was taken from what the other workstation left.
            EXPECT_EQ(Value("SELECT sum(Amount) FROM Plates WHERE MaterialID = 1 AND Length = 3000").toInt(), 0);
            for (int i = 0; i < amounts.Count(); ++i)
                Exec("UPDATE Plates SET Amount = ? WHERE rowid = ?", {amounts.Value(i, 1), amounts.Value(i, 0)});
            now = State();
        }
        EXPECT_TRUE(now == before);
        EXPECT_FALSE(UI()->ProgressActive());
        EXPECT_EQ(UI()->WaitCount(), 0) << "every progress display ended once";
        // Only one case creates the trigger. It has to go before the next case, which would
        // otherwise fail for the wrong reason.
        Exec("DROP TRIGGER IF EXISTS refuse");
        UI()->Reset();
    }
}

// Another workstation takes the plates of the size the engine nested on after the step read the
// stock: nothing of that nesting is stored, and the step nests again on the stock as it is now
// (without that size) and stores that nesting, its plate file and rows only.
TEST_F(TessellorDriver, PlatesTakenSinceTheEngineRanAreNestedAgainOnTheSizesLeft)
{
    // The plates the run holds are given back when the new nesting is stored, so the step may
    // offer them again. Both amounts are read beforehand for the sums at the end.
    const int heldBefore = int(Count("Plates_Data", "ShopNo = ?", {m_nShop}));
    const int smallBefore = Value("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 2500").toInt();
    ASSERT_EQ(Count("Plates_Data", "ShopNo = ? AND Length = 2500", {m_nShop}), 0) << "the run holds 3000 x 1500 only";
    // The first engine nests on two plates of 3000 x 1500, which are then taken but the one the
    // run holds; the second one on what it is offered.
    m_Log.setUp = [this](CSpyEngine& e) {
        // The engine being set up is already counted, so the first one sees 1.
        if (m_Log.engines == 1) {
            Script(e, 2);
            // The script empties the size just after queueing its answer, at a point where the
            // step has already read the stock. The loss is therefore noticed only when the plates
            // are to be taken.
            Exec("UPDATE Plates SET Amount = 0 WHERE MaterialID = 1 AND Length = 3000");
        } else {
            Script(e, 1, 90, 2500, 1250);
        }
    };
    ASSERT_EQ(Process(), 1) << m_sError.toStdString();
    EXPECT_EQ(m_Log.engines, 2);
    // The second engine was offered the plates the run held (given back when stored) and 2500 x 1250.
    int offered3000 = 0;
    // The amount follows the first ", " of the call, and stoi stops at the comma behind it. The
    // plate's size is looked for with its commas, so the 3000X1500 in the name does not count.
    for (const std::string& call : m_Log.runs.back())
        if (call.rfind("NAddSheetInfo", 0) == 0 && call.find(", 3000, 1500, ") != std::string::npos)
            offered3000 = std::stoi(call.substr(call.find(", ") + 2));
    EXPECT_EQ(offered3000, heldBefore);

    // Stored: the second nesting only.
    const QByteArray file = ReadAll(DataFile(m_nShop, "TAF"));
    EXPECT_TRUE(CNestResults::IsNestedPlateFile(file));
    CCutRecord r;
    ASSERT_TRUE(CCutRecord::Decode(file, 0, r));
    EXPECT_EQ(r.a, 1.0f);
    EXPECT_EQ(Count("Plates_Data", "ShopNo = ?", {m_nShop}), 1);
    EXPECT_EQ(Count("Plates_Data", "ShopNo = ? AND Length = 2500 AND Width = 1250", {m_nShop}), 1);
    // Pieces without a plate do not count here: a comparison with NULL is neither true nor false
    // in SQL, so just a number that points to no plate row is found.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = ? AND PlateID NOT IN (SELECT PlateID FROM Plates_Data)", {m_nShop}), 0);
    EXPECT_EQ(Value("SELECT count(*) FROM Orders WHERE OrderNumber = ? AND Info LIKE '%1 plate%'", {m_nShop}).toInt(), 1);
    // The stock: the run's old plates back (to a size another workstation emptied), the new one out.
    EXPECT_EQ(Value("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 3000").toInt(), heldBefore);
    EXPECT_EQ(Value("SELECT Amount FROM Plates WHERE MaterialID = 1 AND Length = 2500").toInt(), smallBefore - 1);
    // No file of the nesting given up.
    EXPECT_EQ(QDir(DataPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("%1.BRN").arg(m_nShop), QStringLiteral("%1.TAF").arg(m_nShop)}));
    EXPECT_FALSE(UI()->ProgressActive());
    EXPECT_EQ(UI()->WaitCount(), 0);
}

// Rows are grouped by material and by thickness with a small tolerance, with one engine per group:
// 1.04 next to 1.0 gives one engine, 1.06 gives two.
TEST_F(TessellorDriver, GroupsByMaterialAndThicknessWithTheHostSettings)
{
    // The host's own value of 25 must not show up: the clearance sent to the engine stays at 1,
    // the default of the step's settings.
    WriteProfileInt("Nesting", "Rand zwischen Teile", 25);
    WriteIni("Tessellor.ini", "[Parts]\nDefault priority = 7\n");
    // Each part asks for priority 3, but the settings give a default of 7 and do not open the
    // priority to the letters, so 7 is expected in each part call.
    Exec("UPDATE Parts_Data SET NestParam = 'p3' WHERE ShopNo = ?", {m_nShop});
    const CDbRows rows = Rows("SELECT DISTINCT RowID FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NOT NULL "
                              "ORDER BY RowID", {m_nShop});
    ASSERT_EQ(rows.Count(), 2);
    const int second = rows.Value(1, 0).toInt();
    // Plates in stock for the group of its own the second case makes (the engine here nests
    // every group on a 3000 x 1500 plate, and a plate is only taken from stock that holds it).
    Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.06, 3000, 1500, 5)");
    struct KCase {
        double thickness;
        int engines;
    };
    for (const KCase& c : {KCase{1.04, 1}, KCase{1.06, 2}}) {
        Exec("UPDATE Sheet_Data SET Thickness = ? WHERE RowID = ?", {c.thickness, second});
        m_Log = CSpyEngine::KLog();
        m_Log.setUp = [this](CSpyEngine& e) { Script(e, 1); };
        UI()->Reset();
        EXPECT_EQ(Process(), 1) << m_sError.toStdString();
        EXPECT_EQ(m_Log.engines, c.engines) << c.thickness;
        const std::vector<std::string> calls = m_Log.All();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "NSetClearance(1)"), calls.end());
        // The priority stands right behind the 78 in the part call, which is what the searched
        // text relies on.
        for (const std::string& call : calls)
            if (call.rfind("NAddPartInfo", 0) == 0)
                EXPECT_NE(call.find(", 78, 7, "), std::string::npos) << call;
        // The progress total of a group counts the parts of the groups before it.
        const auto starts = UI()->CallsOf(CUiCall::ProgressStart);
        ASSERT_EQ(starts.size(), c.engines);
        EXPECT_EQ(starts.back().total, 3u);
        if (c.engines == 2)
            EXPECT_LT(starts.front().total, 3u);
        // Put the run back for the next case.
        Exec("UPDATE Sheet_Data SET Thickness = 1.0 WHERE RowID = ?", {second});
        // A nested run is refused a second time, so the next case needs a newly produced one. It
        // may have another order number and new part rows, hence the new m_nShop and the repeated
        // NestParam.
        GetFactory()->CleanProduction(m_nShop, true);
        const CProductionResult run = driver.ProduceSheet(kSheetA, kType);
        ASSERT_TRUE(run.finished);
        m_nShop = run.shopNo;
        Exec("UPDATE Parts_Data SET NestParam = 'p3' WHERE ShopNo = ?", {m_nShop});
    }
}

// Taking the plate away from every part leaves nothing to nest. That counts as success: no engine
// is made, and the plate file consists of a single record with a count of 0.
TEST_F(TessellorDriver, ARunWithNothingToNestGetsAnEmptyPlateFile)
{
    Exec("UPDATE Parts_Data SET PlateID = NULL WHERE ShopNo = ?", {m_nShop});
    EXPECT_EQ(Process(), 1) << m_sError.toStdString();
    EXPECT_EQ(m_Log.engines, 0);
    EXPECT_EQ(ReadAll(DataFile(m_nShop, "TAF")), CCutRecord('#', 0).Encode());
    EXPECT_EQ(Count("Plates_Data", "ShopNo = ?", {m_nShop}), 0);
}

// Two identical plates are still two plate rows, and each piece has to be given to one of them. A
// layout of two positions used twice must therefore use up four different part rows.
TEST_F(TessellorDriver, ALayoutForTwoPlatesGoesToOtherRows)
{
    // Four pieces of one part index; the layout holds two of them and is reported for 2 plates.
    Exec("UPDATE Parts_Data SET IdxBRN = (SELECT min(IdxBRN) FROM Parts_Data WHERE ShopNo = ?1) WHERE ShopNo = ?1",
         {m_nShop});
    // Copies one piece that is on a plate, with all its columns, to get from three to four. The
    // copy receives its own _rowid_, so the two remain separate rows.
    Exec("INSERT INTO Parts_Data SELECT * FROM Parts_Data WHERE _rowid_ = (SELECT max(_rowid_) FROM Parts_Data "
         "WHERE ShopNo = ? AND PlateID IS NOT NULL)", {m_nShop});
    m_Log.setUp = [this](CSpyEngine& e) {
        CRecordingNestEngine::KSheet sheet;
        sheet.length = 3000;
        sheet.width = 1500;
        sheet.nestedLength = 1000;
        sheet.nestedWidth = 1000;
        const std::string id = std::to_string(Value("SELECT min(IdxBRN) FROM Parts_Data").toInt());
        // Two positions, 1200 apart, for the one part index left in the run. Reported for 2
        // plates, they cover all four pieces.
        sheet.types.push_back({id, {{0, 0, 0}, {1200, 0, 0}}});
        e.m_Sheets.push_back(sheet);
        e.ReportSheet(0, 2);
        e.ReportOrder(2);
    };
    ASSERT_EQ(Process(), 1) << m_sError.toStdString();
    const CDbRows plates = Rows("SELECT PlateNo, PlateID FROM Plates_Data WHERE ShopNo = ? ORDER BY PlateNo", {m_nShop});
    ASSERT_EQ(plates.Count(), 2);
    EXPECT_EQ(plates.Value(1, 0).toInt(), 2);
    // NestSeq runs on from the first plate to the second. If it began again at 0 on each plate,
    // this order would mix the two and the checks below would not hold.
    const CDbRows parts = Rows("SELECT PlateID FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NOT NULL ORDER BY NestSeq",
                               {m_nShop});
    ASSERT_EQ(parts.Count(), 4);
    EXPECT_EQ(parts.Value(0, 0), plates.Value(0, 1));
    EXPECT_EQ(parts.Value(1, 0), plates.Value(0, 1));
    EXPECT_EQ(parts.Value(2, 0), plates.Value(1, 1));
    EXPECT_EQ(parts.Value(3, 0), plates.Value(1, 1));
}
