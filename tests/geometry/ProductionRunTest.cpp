// The production run: its lifecycle, the rows it generates, batch production and the cutting
// files it leaves.
#include "geometry/ProductionFixture.h"
#include "common/EndedProcess.h"
#include "host/HostHelpers.h"
#include "jobs/UniqueIDs.h"
#include "geometry/CutFileReader.h"
#include "jobs/JobsSets.h"
#include "jobs/OrderInfo.h"
#include "jobs/ProductionSets.h"
#include "platform/Language.h"
#include "platform/UserAbort.h"

#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <unistd.h>
#include <functional>

namespace {

// Supplies two cutouts whose sizes are negative and fractional on purpose, so that a test can see
// how they are converted before they are stored.
class CFixedCutouts : public CCutoutRecords {
public:
    int GetCount() const override { return 2; }
    bool GetRecord(int index, int& type, QString& shapeName, double& size1, double& size2) const override
    {
        // The two records get types 1 and 2, which differ in whether the second size is stored.
        type = index + 1;
        shapeName = QStringLiteral("Wall");
        size1 = -120.7;
        size2 = 80.2;
        return true;
    }
};

} // namespace

class ProductionRun : public CProductionEngineTest {
protected:
    void SetUp() override
    {
        CProductionEngineTest::SetUp();
        generator.SetDescription(kDuctAndCap);
    }
    void SetPostProcessor(const QString& steps)
    {
        GetCatalog().GetDatabase()->Execute("UPDATE Fertigungsarten SET PostProcessor = ? WHERE FertigungsID = 1", {steps});
    }
    // The assignments go into the statement as they are and must be valid SQL; only the row number
    // is bound. The change has to come before the row is generated.
    void SetRow(int rowId, const QString& assignments)
    {
        Jobs().Execute("UPDATE Sheet_Data SET " + assignments + " WHERE RowID = ?", {rowId});
    }
    // Puts a, b and l into M1, M2 and M3 and a fixed 250 into M10. An empty connection is stored
    // as NULL and not as an empty string. The row number comes back so that the caller can name
    // the row later.
    int AddRow(int sheetId, int rowId, int teileId, int amount, const QString& v1, const QString& v2, int a, int b, int l,
               double thickness = 1.0)
    {
        Jobs().Execute("INSERT INTO Sheet_Data (TeileID, Label, Amount, V1ID, V2ID, Thickness, M1, M2, M3, M10, Status, SheetID, RowID) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 250, 0, ?, ?)",
                       {teileId, QStringLiteral("R%1").arg(rowId), amount, v1.isEmpty() ? QVariant() : QVariant(v1),
                        v2.isEmpty() ? QVariant() : QVariant(v2), thickness, a, b, l, sheetId, rowId});
        return rowId;
    }
    // A run with sheet A generated and checkpointed.
    void StartWithSheetA()
    {
        ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
        CProductionResult r;
        ASSERT_EQ(driver.GenerateSheet(kSheetA, r), 0);
        // The checkpoint writes the kept records to the database and sets the point that
        // RewindRecords returns to. Tests that let a later sheet fail compare against this state.
        ASSERT_TRUE(GetFactory()->SetBookmarks());
    }
    // Adds up the plates of every size and material, so a change shows how many plates were booked
    // but not which.
    int StockAmount() { return Value("SELECT sum(Amount) FROM Plates").toInt(); }
    // The counter holds the number that will be drawn next: 1000 before the first run and 1001
    // once 1000 has been drawn and kept.
    int NextShopNo() { return Jobs().SelectValue("SELECT ShopNo FROM UniqueIDs").toInt(); }
};

// ---------------------------------------------------------------------------------------
// Lifecycle

TEST_P(ProductionRun, SheetIsProducedEndToEnd)
{
    // Taken before the run, because the plates used are checked as a difference.
    const int stock = StockAmount();
    const CProductionResult r = driver.ProduceSheet(kSheetP, kType);
    ASSERT_EQ(r.shopNo, 1000);
    EXPECT_EQ(r.failedRows, 0) << r.errors.join("; ").toStdString();
    ASSERT_TRUE(r.finished) << Boxes().join("|").toStdString();
    // A nested piece has a row of its own: one for the duct and two for the caps. The spiral duct
    // isn't produced and gets a single row for its whole amount of 3.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 1 + 2 + 1);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = -1 AND IdxBRN IS NULL AND Pieces = 3"), 1);
    // Every piece of the nesting machine has its plate.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = 1 AND PlateID IS NULL"), 0);
    // A NULL never matches NOT IN, so this finds only numbers without a plate. Pieces with no
    // number at all are caught by the check before it.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND PlateID NOT IN (SELECT PlateID FROM Plates_Data)"), 0);
    const int plates = int(Count("Plates_Data", "ShopNo = 1000"));
    EXPECT_GE(plates, 1);
    // A plate used lowers the stock by exactly one, whatever its size.
    EXPECT_EQ(StockAmount(), stock - plates);
    // An end with two sizes gives two frame rows, one for each side. Three such ends make six.
    EXPECT_EQ(Count("Frames_Data", "ShopNo = 1000"), 2 * 2 + 2);   // two ends of P1, one of P2
    EXPECT_EQ(Count("Accessory_Data", "ShopNo = 1000"), 2);       // the straight duct's formulas
    // The part file holds shapes and not copies: the two caps have two rows in Parts_Data but
    // share one part here, beside the duct's.
    EXPECT_EQ(cutread::Count(ReadAll(DataFile(1000, "BRN"))), 2);
    EXPECT_EQ(cutread::Count(ReadAll(DataFile(1000, "TAF"))), plates);
    EXPECT_EQ(hooks, QStringList({"OnStartProduction 1000", "OnFinishProduction 1000"}));
    // The complete files are registered with the run, the part file first.
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 2);
    // The query returns the row with the lowest FileID, which makes this a check of the order of
    // registration.
    EXPECT_EQ(Value("SELECT FilePath FROM ExtFiles WHERE ShopNo = 1000 ORDER BY FileID").toString(), DataFile(1000, "BRN"));
    // The order: Info is the summary, marked completed; the sheet is ordered.
    EXPECT_EQ(Jobs().SelectValue("SELECT Completed FROM Orders WHERE OrderNumber = 1000").toInt(), 1);
    EXPECT_TRUE(Jobs().SelectValue("SELECT Info FROM Orders WHERE OrderNumber = 1000").toString().startsWith(FormatStr(1391, 1000)));
    // No run is open any more, so the factory could start the next one.
    EXPECT_EQ(GetFactory()->GetShopNo(), -1);
}

TEST_P(ProductionRun, StartAndCancelOnAnEmptyCounter)
{
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // Files still being written are under temporary names, and not registered: the finish puts
    // them under their names and registers them with the run.
    for (const char* type : {"BRN", "TAF"}) {
        EXPECT_FALSE(QFileInfo::exists(DataFile(1000, type)));
        // Exactly one temporary file for a type means that nothing was opened twice and nothing
        // was left from an earlier attempt.
        EXPECT_EQ(cutread::TempFilesOf(DataFile(1000, type)).size(), 1);
    }
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 0);
    EXPECT_EQ(hooks, QStringList({"OnStartProduction 1000"}));
    // In the source the backslashes are escaped, so the path passed has them doubled:
    // C:\\cut\\1000.B01. It is stored with single ones, and a lookup must use that form.
    GetFactory()->RegisterFile(QStringLiteral("C:\\\\cut\\\\1000.B01"), FILE_BINARY, false);
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000 AND FilePath = ?", {QStringLiteral("C:\\cut\\1000.B01")}), 1);
    // With true as the last argument the call takes the registration back. The path is given with
    // single backslashes and still finds the entry made from the doubled ones.
    GetFactory()->RegisterFile(QStringLiteral("C:\\cut\\1000.B01"), FILE_BINARY, true);
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 0);
    GetFactory()->CancelProduction();
    for (const char* type : {"BRN", "TAF"}) {
        EXPECT_FALSE(QFileInfo::exists(DataFile(1000, type)));
        EXPECT_EQ(cutread::TempFilesOf(DataFile(1000, type)), QStringList());
    }
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 0);
    // A cancel cleans first and reports the cancel afterwards, so a hook for the cancel finds the
    // rows and files already gone.
    EXPECT_EQ(hooks, QStringList({"OnStartProduction 1000", "OnCleanProduction 1000", "OnCancelProduction 1000"}));
    for (int depth : hookDepths)
        EXPECT_EQ(depth, 0);
    // The cancelled run had drawn 1000 itself, so the number went back and is drawn again.
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
}

TEST_P(ProductionRun, AnUnknownTypeDrawsNoShopNumber)
{
    // The type is looked up before the counter moves: no number is used up by a refused start.
    const int next = NextShopNo();
    // A number that isn't in the catalogue, a negative one and zero take the same way out. The
    // counter is compared after each of them, as a single lost number would leave a gap.
    for (int type : {99, -1, 0}) {
        EXPECT_EQ(GetFactory()->StartProduction(type, 0), -1) << type;
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(60821));
        EXPECT_EQ(NextShopNo(), next) << type;
    }
    EXPECT_TRUE(hooks.isEmpty());
    EXPECT_EQ(Count("ExtFiles"), 0);
    // A refused start must not leave the factory half open: the next valid one works at once and
    // gets the first number.
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
}

TEST_P(ProductionRun, NoRunNoAction)
{
    EXPECT_FALSE(GetFactory()->FinishProduction(true));
    GetFactory()->CancelProduction();
    // Without a run there is nothing to store, so a checkpoint fails. Rewinding succeeds, because
    // there is nothing that would have to be taken back.
    EXPECT_TRUE(GetFactory()->SetBookmarks() == false);
    EXPECT_TRUE(GetFactory()->RewindRecords());
    // The call returns nothing, so the empty ExtFiles table further down is the only proof that it
    // was ignored.
    GetFactory()->RegisterFile(Path("x"), FILE_BINARY, false);
    EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
    EXPECT_EQ(g_sLastError, "No production type found!");
    EXPECT_TRUE(hooks.isEmpty());
    EXPECT_EQ(Count("ExtFiles"), 0);
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // The factory holds one run at a time, and a second start is refused before it touches the
    // first.
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), -1);   // a run is open
}

TEST_P(ProductionRun, ReproductionUnderItsNumber)
{
    const int stock = StockAmount();
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    const int booked = stock - StockAmount();
    ASSERT_GT(booked, 0);
    // This row isn't written by the run itself. It shows that cleaning goes by the shop number
    // through the side tables too.
    Exec("INSERT INTO Aux_Data (ShopNo) VALUES (1000)");

    // An unknown type leaves order 1000 as it is.
    EXPECT_EQ(GetFactory()->StartProduction(99, 1000), -1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, "No production type found!");
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 4);
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 1000").toInt(), 1);
    // Looking at the size as well as the existence rules out a refused start that had already
    // opened the old file and emptied it.
    EXPECT_TRUE(QFileInfo(DataFile(1000, "BRN")).size() > 0);

    // Re-producing removes rows, files, order rows and bookings, and keeps the number drawn.
    EXPECT_EQ(GetFactory()->StartProduction(kType, 1000), 1000);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Count("Aux_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 1000").toInt(), 0);
    // The plates booked by the first run are back before the new one nests, or the same order
    // would use up its plates twice.
    EXPECT_EQ(StockAmount(), stock);
    // The new run's file is under a temporary name until it is whole.
    EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
    EXPECT_EQ(cutread::TempFilesOf(DataFile(1000, "BRN")).size(), 1);
    // The number was given by the caller and not drawn, so the counter stays behind the last
    // number drawn.
    EXPECT_EQ(NextShopNo(), 1001);
    GetFactory()->CancelProduction();   // a re-produced number is not given back
    EXPECT_EQ(NextShopNo(), 1001);
    // Had the cancel moved the counter back to 1000, this start would get the old number instead
    // of a new one.
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), 1001);
}

// What a killed run leaves (rows of a checkpoint, half-written files, its order, a drawn number)
// is cleaned when the workstation next starts a run or the program: only runs of programs that
// no longer run on this host, and never a run whose order was completed. The record of a run is
// in the user's settings; one that an earlier version kept in the machine settings counts too.
TEST_P(ProductionRun, UnfinishedRunsOfAKilledProgramAreCleaned)
{
    // The number of a process that has already ended is what a record left by a killed program
    // would hold.
    const qint64 deadPid = EndedProcessId();
    ASSERT_GT(deadPid, 0);
    const QString host = QSysInfo::machineHostName();
    // Pid and host decide whether a run may be touched at all, and the completed order whether its
    // data stays. The parent process serves as a program that is certain to be running. The fields
    // drew, cleaned and listedAfter say whether the number goes back, whether the data is removed
    // and whether the record remains.
    struct KCase {
        const char* name;
        qint64 pid;
        bool drew;
        bool completed;
        const char* host;   // nullptr: this host
        bool cleaned;
        bool listedAfter;
    } cases[] = {
        {"killed run that drew its number", deadPid, true, false, nullptr, true, false},
        {"killed re-production", deadPid, false, false, nullptr, true, false},
        {"killed after its completion", deadPid, true, true, nullptr, false, false},
        {"run of a program still running", qint64(getppid()), true, false, nullptr, false, true},
        {"run of another host sharing the settings", deadPid, true, false, "elsewhere", false, true},
    };
    const QString section = QStringLiteral("Unfinished Runs");
    // Looks in both places, so the expectation is the same whether the record began in the user's
    // settings or in those of the machine.
    auto listed = [&](int shop) {
        return GetProfileValueNames(section).contains(QString::number(shop))
               || GetMachineValueNames(section).contains(QString::number(shop));
    };
    for (const bool legacy : {false, true}) {
        for (const KCase& c : cases) {
            if (legacy && c.host)
                continue;   // the machine settings are the host's own
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (machine settings)" : ""));
            // Draws the number as a start would. The counter now stands at shop + 1, and only a
            // clean that gives the number back can lower it.
            const int shop = GetUniqueID(UID_SHOPNO, true);
            ASSERT_GT(shop, 0);
            // Gives both files some content under their final names, so that their removal or
            // survival can be told for each one.
            for (const char* ext : {"BRN", "TAF"}) {
                QFile f(DataFile(shop, ext));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(65, 'x'));
            }
            Exec("INSERT INTO Parts_Data (ShopNo, RowID, Pieces) VALUES (?, ?, 1)", {shop, int(kRowP1)});
            {
                CSheetsSet sheets;
                // Records the order under the number and marks the sheet as ordered in a batch.
                // The status checked below must lose these marks when the run is cleaned.
                ASSERT_TRUE(sheets.FindSheet(kSheetA) && sheets.SetOrderInfo(shop, SHEET_ORDERED | SHEET_BATCH));
            }
            // Builds what a finished run leaves: the order marked completed and both files
            // registered. Only the record of the run was not removed in time, and it alone must
            // go.
            if (c.completed) {
                Jobs().Execute("UPDATE Orders SET Completed = 1 WHERE OrderNumber = ?", {shop});
                Exec("INSERT INTO ExtFiles (ShopNo, FilePath, FileType) VALUES (?, ?, 0), (?, ?, 0)",
                     {shop, DataFile(shop, "BRN"), shop, DataFile(shop, "TAF")});
            }
            // The older form of the record has two fields, pid and drew. The one in the user's
            // settings adds the host, since several hosts can share those.
            if (legacy)
                WriteMachineString(section, QString::number(shop), QStringLiteral("%1,%2").arg(c.pid).arg(c.drew ? 1 : 0));
            else
                WriteProfileString(section, QString::number(shop),
                                   QStringLiteral("%1,%2,%3").arg(c.pid).arg(c.drew ? 1 : 0).arg(c.host ? c.host : host));

            // The result is the number of runs cleaned. The completed run counts as 0 even though
            // its record is dropped.
            EXPECT_EQ(GetFactory()->CleanUnfinishedRuns(), c.cleaned ? 1 : 0);
            EXPECT_EQ(QFileInfo::exists(DataFile(shop, "BRN")), !c.cleaned);
            EXPECT_EQ(QFileInfo::exists(DataFile(shop, "TAF")), !c.cleaned);
            EXPECT_EQ(Count("Parts_Data", "ShopNo = ?", {shop}), c.cleaned ? 0 : 1);
            EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = ?", {shop}).toInt(), c.cleaned ? 0 : 1);
            // The mask picks out the status bits that belong to an order. After a clean none of
            // them is left, otherwise the value set through SetOrderInfo stays.
            EXPECT_EQ(Jobs().SelectValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {int(kSheetA)}).toInt() & 0x41E,
                      c.cleaned ? 0 : 0x410);
            // If shop is 1000, a cleaned run that drew its number leaves the counter at 1000. A
            // cleaned re-production, or a run that was left alone, leaves it at 1001.
            EXPECT_EQ(NextShopNo(), c.cleaned && c.drew ? shop : shop + 1);
            EXPECT_EQ(listed(shop), c.listedAfter);
            // An entry taken over from the machine settings is kept in the user's.
            EXPECT_FALSE(GetMachineValueNames(section).contains(QString::number(shop)));

            // Clear the way for the next case.
            RemoveProfileValue(section, QString::number(shop));
            RemoveMachineValue(section, QString::number(shop));
            // Cases that were not cleaned still have rows, files and an order. Those must go, or
            // the next case would count them.
            ASSERT_TRUE(GetFactory()->CleanProduction(shop, true));
            // A full clean can hand the number back, so the counter is set past it by hand. The
            // next case then works under a number that has never been used.
            Jobs().Execute("UPDATE UniqueIDs SET ShopNo = ?", {shop + 1});
        }
    }
    // A start cleans as well, before it draws: the killed run's number is drawn again.
    const int shop = GetUniqueID(UID_SHOPNO, true);
    WriteMachineString(section, QString::number(shop), QStringLiteral("%1,1").arg(deadPid));
    // The temporary object creates an empty file and closes it at the end of the statement.
    QFile(DataFile(shop, "BRN")).open(QIODevice::WriteOnly);
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), shop);
    // Number and section are the same for the old record and the new one, so the list must hold
    // exactly one entry, now written by the run that was just started.
    EXPECT_EQ(GetProfileValueNames(section), QStringList{QString::number(shop)});   // the new run's own
    EXPECT_TRUE(GetMachineValueNames(section).isEmpty());
    GetFactory()->CancelProduction();
    // A cancelled run has cleaned up after itself, so its record must not survive to be cleaned
    // again at the next start.
    EXPECT_TRUE(GetProfileValueNames(section).isEmpty());
}

TEST_P(ProductionRun, DataFolderMissingOrEmpty)
{
    // An empty setting and a folder that doesn't exist both fail when the part file is opened,
    // which comes after the number was drawn.
    for (const char* folder : {"", "missing"}) {
        SCOPED_TRACE(folder);
        UI()->Reset();
        UI()->SetSilent(true);
        WriteMachineString("Config", "Data Path", *folder ? Path(folder) : QString());
        EXPECT_EQ(GetFactory()->StartProduction(kType, 0), -1);
        // With an empty setting the path comes out as "/1000.BRN", in the root of the file system.
        // The check below makes sure that nothing was created there.
        const QString expected = (*folder ? Path(folder) : QString()) + "/1000.BRN";
        EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(1084, expected));
        EXPECT_FALSE(QFileInfo::exists("/1000.BRN"));
        EXPECT_EQ(NextShopNo(), 1000);   // the drawn number went back
        // The start hook is called only once the files are open, so a start that fails here stays
        // unseen by hooks.
        EXPECT_TRUE(hooks.isEmpty());
    }
    // The third variant has no setting at all, which is not the same as an empty one, and it must
    // be refused too.
    RemoveMachineValue("Config", "Data Path");
    EXPECT_EQ(GetFactory()->StartProduction(kType, 0), -1);
    EXPECT_EQ(Count("ExtFiles"), 0);
}

TEST_P(ProductionRun, SummaryListsFourOfSevenRegisteredFiles)
{
    g_bShowNestingResult = true;
    // Five registered files join the part file and the plate file, which makes seven and takes the
    // list past the length the summary shows in full.
    SetPostProcessor("Postprobe register B01, Postprobe register B02, Postprobe register B03, "
                     "Postprobe register B04, Postprobe register B05");
    const CProductionResult r = driver.ProduceSheet(kSheetP, kType);
    ASSERT_TRUE(r.finished) << Boxes().join("|").toStdString();
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 7);
    const QString summary = GetFactory()->GetSummationText();
    // The list keeps the order of registration: the part file, the plate file, then the first two
    // modules' files. The other three are replaced by one line of dots.
    const QString expectedTail = "\n\n" + _str(10456) + "\n" + DataFile(1000, "BRN") + "\n" + DataFile(1000, "TAF") + "\n"
                                 + DataFile(1000, "B01") + "\n" + DataFile(1000, "B02") + "\n...\n\n" + _str(10454) + "\n";
    EXPECT_TRUE(summary.endsWith(expectedTail)) << summary.toStdString();
    // The figures count three pieces on one plate: the duct and two caps. The spiral duct is left
    // out because it isn't cut.
    EXPECT_TRUE(summary.startsWith(FormatStr(1391, 1000) + "\n" + FormatStr(10453, "Plasmaschneiden", 1) + "\n\n"
                                   + FormatStr(10124, 3, 1, QStringLiteral("2.49 m²"), QStringLiteral("4.50 m²"))))
        << summary.toStdString();
    // The dots shorten only the text. A file that the summary leaves out is still written and
    // registered.
    EXPECT_TRUE(QFileInfo::exists(DataFile(1000, "B05")));
}

TEST_P(ProductionRun, SummaryShownUnlessQuiet)
{
    // The driver keeps the summary box back by default, so the test has to ask for it.
    driver.quiet = false;
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_EQ(box.caption, _str(10117));
    // The type also carries the button flags, so only the icon bits are compared.
    EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
    EXPECT_EQ(box.text, GetFactory()->GetSummationText());
}

TEST_P(ProductionRun, WithoutAnOrderRowTheSummaryIsTheRunsOwn)
{
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // Generates the rows without the driver, which is what would record an order. The summary then
    // has no order row to be stored in and must come from the run itself.
    for (int row : CProductionDriver::SheetRows(kSheetP))
        ASSERT_TRUE(GetFactory()->GenerateShapes(row)) << g_sLastError.toStdString();
    ASSERT_TRUE(GetFactory()->FinishProduction(true));
    EXPECT_TRUE(GetFactory()->GetSummationText().startsWith(FormatStr(1391, 1000)));
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders").toInt(), 0);
    // The missing order doesn't keep the finish from storing the pieces.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 4);
}

TEST_P(ProductionRun, NothingProducedIsCancelled)
{
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // The run was started correctly but has no rows. The finish turns into a cancel, so the number
    // and the files go as they would after a cancel by the user.
    EXPECT_FALSE(GetFactory()->FinishProduction(true));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, _str(1087));
    EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
    EXPECT_EQ(NextShopNo(), 1000);
}

TEST_P(ProductionRun, CleanKeepsOrWithFullGivesBack)
{
    const int stock = StockAmount();
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    // The stock after the run is the value to hold on to: a clean that isn't full must not give
    // the plate back.
    const int afterRun = StockAmount();
    // A file registered outside the data folder, and an Aux_Data row of the shop number.
    QFile outside(Path("outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // Cleaning removes registered files only inside the data folder. For this one the entry must
    // go while the file itself stays.
    Exec("INSERT INTO ExtFiles (ShopNo, FilePath, FileType) VALUES (1000, ?, 0)", {Path("outside.txt")});
    Exec("INSERT INTO Aux_Data (ShopNo) VALUES (1000)");
    ASSERT_GT(Count("Accessory_Data", "ShopNo = 1000"), 0);

    EXPECT_TRUE(GetFactory()->CleanProduction(1000, false));
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Count("Accessory_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Count("Aux_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 0);
    EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
    EXPECT_TRUE(QFileInfo::exists(Path("outside.txt")));
    EXPECT_EQ(StockAmount(), afterRun);   // not full: stock, order and number stay
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 1000").toInt(), 1);
    // The order still exists under 1000, so the number must not be drawn again.
    EXPECT_EQ(NextShopNo(), 1001);
    // Makes sure that the run did book a plate; without that, the comparison of the stock above
    // would prove nothing.
    EXPECT_EQ(stock - afterRun, 1);
}

TEST_P(ProductionRun, CleanThatFailsKeepsTheOrder)
{
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    // Makes the database refuse the delete with this text, which can then be recognised in the
    // last error.
    Refuse("Prod.mdb", "Parts_Data", "DELETE", "parts are kept");
    COrderInfo orders;
    // The order may go only after the production data has gone. Otherwise rows and files would
    // remain with no order through which they could be cleaned later.
    EXPECT_FALSE(orders.DeleteOrder(1000, true));
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 1000").toInt(), 1);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 4);
    // The files are still there, so they are not removed ahead of the database rows. A refusal
    // could not bring them back.
    EXPECT_TRUE(QFileInfo::exists(DataFile(1000, "BRN")));
    EXPECT_TRUE(g_sLastError.contains("parts are kept"));
    EXPECT_FALSE(GetFactory()->CleanProduction(1000, true));
    EXPECT_EQ(Count("Plates_Data", "ShopNo = 1000"), 1);
    // The counter is lowered only by a clean that succeeded, or a new run would write into the
    // rows that were kept.
    EXPECT_EQ(NextShopNo(), 1001);
}

TEST_P(ProductionRun, FullCleanStoresBothDatabasesOrNeither)
{
    // A full clean gives the plates back and deletes the run's rows (production database) and
    // its order (jobs database) in one transaction: a refusal midway, on either side, leaves
    // both as they were.
    const int stock = StockAmount();
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    const int afterRun = StockAmount();
    const qint64 plates = Count("Plates_Data", "ShopNo = 1000");
    // Read through the jobs connection, since the order lies in the other database than the rows
    // counted around it.
    auto orders = [this] { return Jobs().SelectValue("SELECT count(*) FROM Orders WHERE OrderNumber = 1000").toInt(); };
    struct Case {
        const char* database;
        const char* table;   // refuses its deletes
    } cases[] = {
        {"Prod.mdb", "Plates_Data"},   // after the stock booking and the Parts_Data deletes
        {"Jobs.mdb", "Orders"},        // after every production row went
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Refuse(c.database, c.table, "DELETE", "kept for the test");
        EXPECT_FALSE(GetFactory()->CleanProduction(1000, true));
        EXPECT_TRUE(g_sLastError.contains("kept for the test")) << g_sLastError.toStdString();
        // A failure must also close its transaction. One left open would take in the statements
        // that follow and hold locks.
        EXPECT_EQ(SessionDepth(), 0);
        EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 4);
        EXPECT_EQ(Count("Plates_Data", "ShopNo = 1000"), plates);
        // Frames are checked as well, because the tables are emptied one after another and a
        // partial rollback could bring back only some of them.
        EXPECT_GT(Count("Frames_Data", "ShopNo = 1000"), 0);
        EXPECT_EQ(StockAmount(), afterRun);
        EXPECT_EQ(orders(), 1);
        EXPECT_EQ(NextShopNo(), 1001);
        // The first refusal has to be lifted before the second case, which would otherwise stop at
        // Plates_Data again and never reach the order.
        Allow(c.database, c.table);
    }
    // With both refusals lifted the same call succeeds, so the failed attempts left nothing behind
    // that stands in its way.
    EXPECT_TRUE(GetFactory()->CleanProduction(1000, true));
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(Count("Plates_Data", "ShopNo = 1000"), 0);
    EXPECT_EQ(StockAmount(), stock);
    EXPECT_EQ(orders(), 0);
}

TEST_P(ProductionRun, RefusedFinishTakesBackTheRecordedOrder)
{
    // The order is recorded in the jobs database before the finish writes the production
    // database; a finish that fails cancels the run, and the order goes with its rows.
    const int stock = StockAmount();
    // Plates_Data is written during the finish, which is late enough for the order to have been
    // recorded already.
    Refuse("Prod.mdb", "Plates_Data", "INSERT", "no plates today");
    const CProductionResult r = driver.ProduceSheet(kSheetP, kType);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("no plates today")) << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_EQ(SessionDepth(), 0);
    EXPECT_EQ(Count("Parts_Data"), 0);
    EXPECT_EQ(Count("Plates_Data"), 0);
    EXPECT_EQ(Count("ExtFiles"), 0);
    EXPECT_EQ(StockAmount(), stock);
    EXPECT_EQ(Jobs().SelectValue("SELECT count(*) FROM Orders").toInt(), 0);
    // The sheet was marked as ordered together with the order, so the cancel must reset its status
    // too, or it would point to an order that no longer exists.
    EXPECT_EQ(Jobs().SelectValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {kSheetP}).toInt(), 0);
    EXPECT_EQ(NextShopNo(), 1000);
}

TEST_P(ProductionRun, UnlimitedStockIsNeitherBookedNorGivenBack)
{
    g_bInfinitePlates = true;
    // With limited stock a run would fail on zero plates. Here it must succeed without looking at
    // the amount.
    Exec("UPDATE Plates SET Amount = 0");
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished) << Boxes().join("|").toStdString();
    EXPECT_GE(Count("Plates_Data", "ShopNo = 1000"), 1);
    // Booking would have made the amount negative, and giving back below would make it positive.
    // Zero both times shows that neither happened, although Plates_Data lists the plates used.
    EXPECT_EQ(StockAmount(), 0);
    EXPECT_TRUE(GetFactory()->CleanProduction(1000, true));
    EXPECT_EQ(StockAmount(), 0);
}

TEST_P(ProductionRun, FinishThatCannotCompleteCancelsTheRun)
{
    // The steps are functions because they have to run at different moments: the stock is changed
    // before the start, the obstacle is set up after the rows are generated, and the text is built
    // after the finish.
    struct Case {
        const char* name;
        std::function<void()> before;    // before the run starts
        std::function<void()> arrange;   // before the finish
        std::function<QString()> box;
    } cases[] = {
        {"stopped at the first plate", [] {}, [] { UI()->PressEscape(0); }, [] { return FormatStr(60122, 1000); }},
        {"plates refused by the database", [] {},
         [this] { Refuse("Prod.mdb", "Plates_Data", "INSERT", "no plates today"); },
         [] { return QStringLiteral("no plates today"); }},
        {"a 256th plate",
         [this] {
             // Raises the stock well above what is needed, so that the limit of the plate file
             // stops the run and not a lack of plates.
             Exec("UPDATE Plates SET Amount = 300");
             Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.25, 3000, 1500, 300)");
         },
         [] {
             // Pieces that fill a plate each: 199 at 1.0 mm (with the sheet's, 200 plates) and 56 at 1.25.
             auto piece = [](double thickness) {
                 auto s = std::make_unique<CShape>();
                 s->m_nMaterial = 1;
                 s->m_dThickness = thickness;
                 s->AddLine(XY(0, 0), XY(0, 14500), 1, 0);
                 s->AddLine(XY(0, 14500), XY(29500, 14500), 1, 0);
                 EXPECT_TRUE(s->Generate(""));
                 return s;
             };
             const auto a = piece(1.0), b = piece(1.25);
             // Plate numbers run on across the thicknesses, so only the sum breaks the limit: 200
             // and 56 make 256, though neither group would exceed it alone.
             GetFactory()->Plates().AddPart(0, *a, 199, 1);
             GetFactory()->Plates().AddPart(0, *b, 56, 1);
         },
         [this] { return FormatStr(24121, DataFile(1000, "TAF")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
        for (int row : CProductionDriver::SheetRows(kSheetP))
            ASSERT_TRUE(GetFactory()->GenerateShapes(row));
        c.arrange();
        // Read after the obstacle is set up and before the finish, so the comparison covers only
        // what the finish books and takes back.
        const int stock = StockAmount();
        EXPECT_FALSE(GetFactory()->FinishProduction(true));
        // Compares a part of the text, since the box also says that the run was cancelled.
        EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains(c.box())) << UI()->LastOf(CUiCall::Box).text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
        EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "TAF")));
        EXPECT_EQ(Count("Parts_Data"), 0);
        EXPECT_EQ(Count("Plates_Data"), 0);
        EXPECT_EQ(Count("ExtFiles"), 0);
        EXPECT_EQ(StockAmount(), stock);
        EXPECT_EQ(GetFactory()->GetShopNo(), -1);
        EXPECT_EQ(NextShopNo(), 1000);
        // Lifts the refusal of the second case. Left in place, it would stop the third one before
        // its own limit is reached.
        Allow("Prod.mdb", "Plates_Data");
    }
}

// Another workstation takes plates of the stock while this run works: before its finish, or
// while its plates are nested (after the stock was read, before the commit). The run nests on
// the stock as it is and takes each plate only while the stock holds it. Taken before the finish,
// the stock has run out (10121). Taken while the plates are nested, the run nests again on the
// stock as it is then: it finishes on what is left, its plate file and rows those of the last
// nesting only, or, when nothing left serves it, it is refused with words that say another
// workstation took the plates (61100). A booking that finds its plates gone every time gives up
// after kStockNestings nestings (61101, 61102). Nothing of a refused run is stored, and the stock
// never counts fewer plates than the runs used.
TEST_P(ProductionRun, PlatesTakenMeanwhileAreNeverUsedTwice)
{
    // A third size, and the sizes a run of sheet P nests on when nobody takes anything.
    Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.0, 4000, 2000, 20)");
    // A run without interference supplies the references: how many lines its summary has and which
    // plate sizes it chose.
    const CProductionResult alone = driver.ProduceSheet(kSheetP, kType);
    ASSERT_TRUE(alone.finished) << Boxes().join("|").toStdString();
    const int linesAlone = GetFactory()->GetSummationText().count('\n');
    const QStringList nestedOn = [&] {
        QStringList sizes;
        for (const QVariantList& r : Rows("SELECT DISTINCT Length || 'x' || Width FROM Plates_Data WHERE ShopNo = 1000").rows)
            sizes << r.value(0).toString();
        return sizes;
    }();
    // At least one of the three sizes must have stayed unused. Otherwise the case that takes the
    // sizes nested on would leave nothing to finish with.
    ASSERT_LT(nestedOn.size(), 3);
    ASSERT_TRUE(GetFactory()->CleanProduction(1000, true));
    // Sets the amounts to a known level, the same one that the end of each case restores.
    Exec("UPDATE Plates SET Amount = 20");

    const QString material = "Stahl verzinkt", thickness = "1.00";
    // A refusal consists of the reason and a second text with advice. Both are compared, since
    // taken and ranOut share the advice and differ only in the reason.
    const QString ranOut = RunCancelledText(FormatStr(10121, material, thickness), FormatStr(60858, material, thickness));
    const QString taken = RunCancelledText(FormatStr(61100, material, thickness), FormatStr(60858, material, thickness));
    const QString givenUp = RunCancelledText(FormatStr(61101, material, thickness, kStockNestings), _str(61102));
    // The nesting count separates the cases where the outcome looks alike. Plates taken before the
    // finish are noticed in the first nesting, while those taken during it are noticed only at
    // booking and cost a second one.
    const struct {
        const char* name;
        bool duringNesting;   // else before the finish
        QString take;         // what the other workstation does ("" takes the plates of every booking)
        int nestings;         // how often the run nests
        QString refusal;      // "" when the run finishes
    } cases[] = {
        {"all taken before the finish", false, "UPDATE Plates SET Amount = 0 WHERE MaterialID = 1", 1, ranOut},
        {"all taken while the plates are nested", true, "UPDATE Plates SET Amount = 0 WHERE MaterialID = 1", 2, taken},
        {"one of each size left while the plates are nested", true, "UPDATE Plates SET Amount = 1 WHERE MaterialID = 1",
         1, ""},
        {"the sizes nested on taken while the plates are nested, the other left", true,
         "UPDATE Plates SET Amount = 0 WHERE MaterialID = 1 AND Length || 'x' || Width IN ('" + nestedOn.join("', '") + "')",
         2, ""},
        {"the plates of every booking taken just before it", false, "", kStockNestings, givenUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UI()->Reset();
        UI()->SetSilent(true);
        ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
        for (int row : CProductionDriver::SheetRows(kSheetP))
            ASSERT_TRUE(GetFactory()->GenerateShapes(row));
        // Limited to material 1, because the other workstation's statements change only that
        // material.
        auto stock = [this] { return Value("SELECT sum(Amount) FROM Plates WHERE MaterialID = 1").toInt(); };
        const int before = stock();
        bool took = false;
        auto take = [&] {
            // This variant doesn't lower any amount. It makes the database ignore the update that
            // books a plate, so the booking finds no changed row, just as if someone else had been
            // faster.
            if (c.take.isEmpty())
                TakeEveryPlate(true);
            else
                Exec(c.take);
            took = true;
        };
        // The timer can't fire before the finish lets events through, and by then the stock has
        // been read. A direct call would be the other kind of case.
        if (c.duringNesting)
            QTimer::singleShot(0, take);   // the nesting lets events through between plates
        else
            take();
        EXPECT_EQ(GetFactory()->FinishProduction(true), c.refusal.isEmpty()) << Boxes().join("|").toStdString();
        // Fails if the timer never fired, in which case the run would have finished undisturbed
        // and the case would have tested nothing.
        EXPECT_TRUE(took);
        // The part of the loss that the run doesn't account for. If 60 plates were there, 2 are
        // left and 1 is recorded, 57 were taken by the other workstation.
        const int gone = before - stock() - int(Count("Plates_Data", "ShopNo = 1000"));
        // Each nesting opens its own progress display, so the number of displays is the number of
        // nestings.
        EXPECT_EQ(int(UI()->CallsOf(CUiCall::ProgressStart).size()), c.nestings);
        if (c.refusal.isEmpty()) {
            // What the other workstation took and what the run used add up to what was there.
            EXPECT_EQ(Value("SELECT count(*) FROM Plates WHERE Amount < 0").toInt(), 0);
            EXPECT_GE(gone, 0);
            // When the sizes first chosen were taken, none of the plates may be of those sizes. In
            // the other cases that finish, the choice stays as in the undisturbed run, so the
            // count equals that of all plates.
            EXPECT_EQ(Count("Plates_Data", "ShopNo = 1000 AND Length || 'x' || Width IN ('" + nestedOn.join("', '") + "')"),
                      QString(c.name).startsWith("the sizes nested on") ? 0 : Count("Plates_Data", "ShopNo = 1000"));
            // The last nesting only: the plate file, the pieces on the plates, the summary's figures once.
            const int plates = int(Count("Plates_Data", "ShopNo = 1000"));
            EXPECT_GE(plates, 1);
            // If a discarded nesting had stayed in the file, it would hold more plates than the
            // table has rows.
            EXPECT_EQ(cutread::Count(ReadAll(DataFile(1000, "TAF"))), plates);
            EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND PlateID NOT IN (SELECT PlateID FROM Plates_Data)"), 0);
            EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = 1 AND PlateID IS NULL"), 0);
            // The pieces counted on the plates must equal the pieces that name a plate. Rows left
            // from an earlier nesting would make the first figure larger.
            EXPECT_EQ(Value("SELECT sum(NumNested) FROM Plates_Data WHERE ShopNo = 1000").toInt(),
                      int(Count("Parts_Data", "ShopNo = 1000 AND PlateID IS NOT NULL")));
            EXPECT_EQ(Count("ExtFiles", "ShopNo = 1000"), 2);
            // A second nesting that added its figures to those of the first would make the text
            // longer than the reference.
            EXPECT_EQ(GetFactory()->GetSummationText().count('\n'), linesAlone) << GetFactory()->GetSummationText().toStdString();
            // Also returns the number, so that the next case can start as 1000 again.
            EXPECT_TRUE(GetFactory()->CleanProduction(1000, true));
        } else {
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).text.toStdString(), c.refusal.toStdString());
            EXPECT_EQ(Count("Plates_Data"), 0);
            EXPECT_EQ(Count("Parts_Data"), 0);
            EXPECT_EQ(Count("ExtFiles"), 0);
            EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "TAF")));
            EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
            // Without a booking the whole loss is the other workstation's. Where the database
            // merely ignored the updates the amounts never fell, so nothing is missing.
            EXPECT_EQ(gone, QString(c.name).startsWith("the plates of every") ? 0 : before);
        }
        for (const char* type : {"BRN", "TAF"})
            EXPECT_EQ(cutread::TempFilesOf(DataFile(1000, type)), QStringList());
        EXPECT_EQ(GetFactory()->GetShopNo(), -1);
        EXPECT_EQ(NextShopNo(), 1000);
        // Both statements that remove the trigger accept that it isn't there, so this can run
        // after the cases that never made one.
        TakeEveryPlate(false);
        Exec("UPDATE Plates SET Amount = 20");
    }
}

// ---------------------------------------------------------------------------------------
// Rows

TEST_P(ProductionRun, CopiesOfASplitShapeOnNestingAndOtherMachines)
{
    g_nAutoSplit = SPLIT_VERTICAL;
    // Four copies of a shape that is split in two tell copies and halves apart in the rows, which
    // one copy could not do.
    SetRow(kRowP1, "Amount = 4");
    for (int machine : {1, 2}) {
        SCOPED_TRACE(machine);
        // A wall of 4000 doesn't fit and is split down its length. Only the machine differs
        // between the two rounds: 1 nests its pieces and 2 doesn't.
        generator.SetDescription(QStringLiteral("[1]\npiece1 = Wall, 4000, 500\nmachine = %1\n").arg(machine));
        ASSERT_GT(GetFactory()->StartProduction(kType, 0), 0);
        ASSERT_TRUE(GetFactory()->GenerateShapes(kRowP1)) << g_sLastError.toStdString();
        // The file gets the two halves once, whatever the amount and the machine.
        EXPECT_EQ(GetFactory()->PartFile().GetPartCount(), 2);
        ASSERT_TRUE(GetFactory()->SetBookmarks());
        const int shop = GetFactory()->GetShopNo();
        // Sorted by the order of writing, since the pieces of one row share their RowID and could
        // not be put in order by it.
        const CDbRows rows = Rows("SELECT Pieces, Barcode, Assembly, Assembly2, IdxBRN, MachineID, LfdNr FROM Parts_Data "
                                  "WHERE ShopNo = ? ORDER BY _rowid_",
                                  {shop});
        if (machine == 1) {
            // Four copies of two halves are eight pieces to place, and each gets a row so that it
            // can name its own plate.
            EXPECT_EQ(GetFactory()->Plates().GetPartCount(), 8);
            ASSERT_EQ(rows.Count(), 8);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(rows.Value(i, 0).toInt(), 1);
                // The number after the point is the copy and starts again for the second half.
                // Piece 5 is copy 1 of that half and gets "1000001.1", the same as piece 1.
                EXPECT_EQ(rows.Value(i, 1).toString(), QStringLiteral("%1.%2").arg(kRowP1).arg(i % 4));
                EXPECT_EQ(rows.Value(i, 2).toString(), "1 / 1");
                // The first four rows belong to the first half and the last four to the second, so
                // a half is written with all its copies before the next one begins.
                EXPECT_EQ(rows.Value(i, 3).toString(), i < 4 ? "1 / 2" : "2 / 2");
                EXPECT_EQ(rows.Value(i, 4).toInt(), i < 4 ? 1 : 2);
                EXPECT_EQ(rows.Value(i, 6).toInt(), 1);
            }
        } else {
            EXPECT_EQ(GetFactory()->Plates().GetPartCount(), 0);
            // No plate has to be named here, so one row for each half is enough, and it carries
            // the amount of 4 in Pieces.
            ASSERT_EQ(rows.Count(), 2);
            EXPECT_EQ(rows.Value(0, 0).toInt(), 4);
            EXPECT_EQ(rows.Value(1, 0).toInt(), 4);
            EXPECT_EQ(rows.Value(0, 5).toInt(), 2);
        }
        // The factory takes no second start while a run is open, so the run ends before the next
        // machine is tried.
        GetFactory()->CancelProduction();
    }
}

TEST_P(ProductionRun, RowsWithoutProductionOrShapes)
{
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    ASSERT_TRUE(GetFactory()->GenerateShapes(kRowP3));   // spiral duct: not produced
    generator.SetDescription("");                          // no shapes for the straight duct
    ASSERT_TRUE(GetFactory()->GenerateShapes(kRowP1));
    // Row number 0 is accepted as nothing to do. The count of two below shows that it wrote no
    // row.
    EXPECT_TRUE(GetFactory()->GenerateShapes(0));
    ASSERT_TRUE(GetFactory()->SetBookmarks());
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = -1 AND IdxBRN IS NULL"), 2);
    // The whole amount of 3 stands in one row, since there are no single pieces that would need a
    // plate.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND RowID = ? AND Pieces = 3 AND PartType = 1", {kRowP3}), 1);
    EXPECT_EQ(GetFactory()->PartFile().GetPartCount(), 0);
    EXPECT_EQ(Count("Frames_Data", "ShopNo = 1000"), 4);   // the straight duct's frames all the same
}

// An end reads its sizes as the catalogue lays them out: two expressions for an E end, one (the
// diameter) for an R end, in end order. So the E end of "RE" with D, A, B gets frames of A x B, and
// a part whose expressions run out before its E end's are read fails with the words that say why.
TEST_P(ProductionRun, FramesOfTheEndsByTheirOwnExpressions)
{
    // The rows use connection "1" for an end with two sizes and "11" for a round one. They differ
    // in the order of these ends and in how many expressions their part lists.
    const int er = AddRow(kSheetP, 2001, 101, 2, "1", "11", 500, 300, 400);
    const int re = AddRow(kSheetP, 2002, 102, 1, "11", "1", 500, 300, 400);
    const int ee = AddRow(kSheetP, 2003, 103, 1, "1", "1", 500, 300, 400);
    const int reShort = AddRow(kSheetP, 2004, 104, 1, "11", "1", 500, 300, 400);
    // Without shapes only the frames can succeed or fail, so an error can't come from the pieces.
    generator.SetDescription("");
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    ASSERT_TRUE(GetFactory()->GenerateShapes(er)) << g_sLastError.toStdString();
    ASSERT_TRUE(GetFactory()->GenerateShapes(re)) << g_sLastError.toStdString();
    // Two ends with two sizes each need four expressions and find three. A round end followed by
    // one with two sizes needs three and finds two.
    const struct {
        int row;
        QString error;
    } failing[] = {
        {ee, FormatStr(61310, "A,B,A", "EE", 3, "EE", 4)},
        {reShort, FormatStr(61310, "A,B", "RE2", 2, "RE", 3)},
    };
    // The two good rows have left records in memory, and this count is the mark that the failing
    // rows must not move.
    const int kept = GetFactory()->KeptRecordCount();
    for (const auto& c : failing) {
        EXPECT_FALSE(GetFactory()->GenerateShapes(c.row));
        EXPECT_EQ(g_sLastError, c.error);
        EXPECT_EQ(GetFactory()->KeptRecordCount(), kept) << c.row;
    }
    EXPECT_TRUE(g_sLastError.startsWith("Error evaluating frames: part RE2 lists 2 size expressions in Anschlüße (\"A,B\")"))
        << g_sLastError.toStdString();
    ASSERT_TRUE(GetFactory()->SetBookmarks());
    const CDbRows f = Rows("SELECT RowID, Amount, FrameID, Length, CutLength, Width, CutWidth, ConnectionNo, Special, Corners "
                           "FROM Frames_Data WHERE ShopNo = 1000 ORDER BY _rowid_");
    ASSERT_EQ(f.Count(), 4);
    // The first frame carries both sides with their cut lengths, 540 for 500 and 332 for 300.
    const QVariantList firstER{er, 2, 1, 500, 540, 300, 332, 1, 0, 1};
    // The frame of the other side has its length only, with row number 0, and no value for the
    // corners.
    const QVariantList secondER{0, 2, 1, 300, 332, 0, 0, 1, 0, QVariant()};
    for (int c = 0; c < 10; ++c) {
        // The values are compared as text, so a NULL from the database and the empty QVariant in
        // the list both read as an empty string.
        EXPECT_EQ(f.Value(0, c).toString(), firstER[c].toString()) << c;
        EXPECT_EQ(f.Value(1, c).toString(), secondER[c].toString()) << c;
    }
    EXPECT_EQ(f.Value(2, 0).toInt(), re);
    EXPECT_EQ(f.Value(2, 3).toInt(), 500);   // expressions 2 and 3: A and B, not DN
    EXPECT_EQ(f.Value(2, 5).toInt(), 300);
    // The end with two sizes is the second one of this part, and its frames keep that number
    // although the round end before it has none in the table.
    EXPECT_EQ(f.Value(2, 7).toInt(), 2);
    EXPECT_EQ(Count("Frames_Data", "RowID = ?", {ee}), 0);
    EXPECT_EQ(Count("Frames_Data", "RowID = ?", {reShort}), 0);
}

TEST_P(ProductionRun, FailedRowsGiveTheirReason)
{
    // Part 999 isn't in the catalogue, so the row can be read but not matched with a part.
    Jobs().Execute("INSERT INTO Sheet_Data (TeileID, Label, Amount, Status, SheetID, RowID) VALUES (999, 'X', 1, 0, ?, 3001)",
                   {kSheetP});
    SetRow(kRowP2, "Status = 256");   // a check pending
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    struct Case {
        int row;
        QString error;
    } cases[] = {
        {424242, FormatStr(60125, 424242)},
        {kRowP2, FormatStr(60126, int(kRowP2))},
        {3001, FormatStr(60127, 3001)},
    };
    for (const Case& c : cases) {
        // Puts a foreign text into the last error. The check then proves that the row wrote its
        // own reason and didn't leave an old one standing.
        ReportError("an earlier row's error");
        EXPECT_FALSE(GetFactory()->GenerateShapes(c.row));
        EXPECT_EQ(g_sLastError, c.error);
        EXPECT_EQ(GetFactory()->KeptRecordCount(), 0);
    }
    EXPECT_TRUE(GetFactory()->GenerateShapes(kRowP1));
    // A row that succeeds clears the text, so a caller can't take the reason of an earlier row for
    // its own.
    EXPECT_TRUE(g_sLastError.isEmpty());

    generator.SetDescription("[1]\npiece1 = Wall, 400, 300\naccessory1 = 99, 2\n");
    EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
    EXPECT_EQ(g_sLastError, "Invalid accessory ID 99");

    SetShapeGenerator(nullptr);
    // The row that succeeded above still has its records here. The row that fails must neither add
    // to them nor remove any.
    const int kept = GetFactory()->KeptRecordCount();
    EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
    EXPECT_EQ(g_sLastError, FormatStr(60123));
    EXPECT_EQ(GetFactory()->KeptRecordCount(), kept);
}

TEST_P(ProductionRun, RowThatFailsLateTakesItsPartsBack)
{
    // The first piece is good and the second too large, so the row fails when a part of it has
    // already been written and placed.
    generator.SetDescription("[1]\npiece1 = Wall, 400, 300\npiece2 = Huge, 5000, 2000\n");
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // Another row goes first, so that taking back has a limit: its part and its pieces must stay.
    ASSERT_TRUE(GetFactory()->GenerateShapes(kRowP2)) << g_sLastError.toStdString();   // the caps: 1 part
    const int parts = GetFactory()->PartFile().GetPartCount();
    const int pieces = GetFactory()->Plates().GetPartCount();
    const int kept = GetFactory()->KeptRecordCount();
    EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
    EXPECT_EQ(g_sLastError, "P1: Huge -- part 1 too large (5000 x 2000)");
    EXPECT_EQ(GetFactory()->PartFile().GetPartCount(), parts);
    EXPECT_EQ(GetFactory()->Plates().GetPartCount(), pieces);
    // The group keeps a count of its own beside the total, and both must return to the same value
    // or later pieces would be numbered wrongly.
    EXPECT_EQ(GetFactory()->Plates().GetGroup(0)->GetPartCount(), pieces);
    EXPECT_EQ(GetFactory()->KeptRecordCount(), kept);
    // Reads the file as it is on disk, since counters in memory could be right while the data of
    // the failed row is still in it.
    EXPECT_EQ(cutread::Count(cutread::WrittenSoFar(DataFile(1000, "BRN"))), parts);
}

TEST_P(ProductionRun, FullCuttingFilesAndFullGroupsFailTheRow)
{
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    {
        // The 5,000th part.
        for (int i = 0; i < CPartFile::MaxParts; ++i)
            GetFactory()->PartFile().WritePart(1, 1.0, {});
        // The part file is checked for space, and the nesting must not keep the pieces of a shape
        // that found no room there.
        const int pieces = GetFactory()->Plates().GetPartCount();
        EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
        EXPECT_EQ(g_sLastError, FormatStr(24120, DataFile(1000, "BRN")));
        EXPECT_EQ(GetFactory()->Plates().GetPartCount(), pieces);
        // Empties the part file, so that the next block meets the limit of the nesting group and
        // not this one again.
        GetFactory()->PartFile().RewindTo(0);
    }
    {
        // A full nesting group.
        auto wall = std::make_unique<CShape>();
        wall->m_nMaterial = 1;
        wall->m_dThickness = 1.0;
        wall->AddLine(XY(0, 0), XY(0, 100), 1, 0);
        wall->AddLine(XY(0, 100), XY(100, 100), 1, 0);
        ASSERT_TRUE(wall->Generate(""));
        // Fills the group of this material and thickness in one call. The result is asserted
        // because the last piece must still fit, and only the row's own may be one too many.
        ASSERT_EQ(GetFactory()->Plates().AddPart(0, *wall, CRectNester::MaxParts, 1), CPlateProduction::PART_ADDED);
        EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
        EXPECT_EQ(g_sLastError, FormatStr(60781, "Stahl verzinkt", "1.00", 1000));
        EXPECT_TRUE(g_sLastError.contains("1000") && g_sLastError.contains("Stahl verzinkt")) << g_sLastError.toStdString();
        // The part the row would need is not in the file, so part file and nesting stay in step
        // after the refusal.
        EXPECT_EQ(GetFactory()->PartFile().GetPartCount(), 0);
        // An empty mark means the start of the run, so the full group goes before the last block.
        GetFactory()->Plates().RewindTo(CPlateProduction::KMark());
    }
    {
        // A part file that cannot be written.
        GetFactory()->PartFile().Close();
        EXPECT_FALSE(GetFactory()->GenerateShapes(kRowP1));
        // Only the beginning is compared, because the rest is the reason for the failed write and
        // depends on the system.
        EXPECT_TRUE(g_sLastError.startsWith(FormatStr(24123, DataFile(1000, "BRN"), "").left(20)))
            << g_sLastError.toStdString();
        EXPECT_EQ(GetFactory()->KeptRecordCount(), 0);
    }
}

TEST_P(ProductionRun, NoPlateFailsOnlyThatRow)
{
    // No stock at 1.5 mm (nor at 2.0, the next thickness, which is declined): that row fails
    // with the text, the other two are produced, and nothing stops the run.
    g_nAutoSplit = SPLIT_VERTICAL;
    SetRow(kRowP2, "Thickness = 1.5");
    // Queues the answer to the question about the next thickness before it is asked; the row in
    // the middle is the one that uses it.
    UI()->QueueAnswer(IDCANCEL);
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    QStringList results;
    for (int row : {kRowP1, kRowP2, kRowP3})
        results << (GetFactory()->GenerateShapes(row) ? QStringLiteral("ok") : g_sLastError);
    // The third row is the one that matters: it comes after the failure and still succeeds.
    EXPECT_EQ(results, (QStringList{"ok", "No plates for Stahl verzinkt 1.50 mm", "ok"}));
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(10118, "Stahl verzinkt", "1.50", "2.00"));
    EXPECT_TRUE(GetFactory()->IsRunning());
}

TEST_P(ProductionRun, UserAbortFromTheGeneratorPassesThrough)
{
    generator.SetDescription("[1]\nabort = 1\n");
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    // An abort by the user passes out as an exception and is not turned into a failed row, or a
    // batch would simply go on with the next one.
    EXPECT_THROW(GetFactory()->GenerateShapes(kRowP1), CUserAbort);
    EXPECT_EQ(GetFactory()->KeptRecordCount(), 0);   // its frames were taken back
    GetFactory()->CancelProduction();
    // At this level the driver catches the abort, reports it in the result and cancels the run, so
    // nothing has to be cleaned by hand.
    const CProductionResult r = driver.ProduceSheet(kSheetP, kType);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(QFileInfo::exists(DataFile(1000, "BRN")));
}

TEST_P(ProductionRun, CutoutsOfTheRow)
{
    CFixedCutouts cutouts;
    // The generator only holds a pointer, so the records must live as long as rows are generated
    // with it.
    generator.m_pCutouts = &cutouts;
    ASSERT_EQ(GetFactory()->StartProduction(kType, 0), 1000);
    ASSERT_TRUE(GetFactory()->GenerateShapes(kRowP1));
    ASSERT_TRUE(GetFactory()->SetBookmarks());
    const CDbRows c = Rows("SELECT RowID, CutoutType, ShapeName, Size1, Size2, MaterialID FROM Cutout_Data WHERE ShopNo = 1000 ORDER BY _rowid_");
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Value(0, 1).toInt(), 1);
    EXPECT_EQ(c.Value(0, 2).toString(), "Wall");
    // -120.7 becomes 120: the sign is dropped and the fraction cut off. Rounding would give 121.
    EXPECT_EQ(c.Value(0, 3).toInt(), 120);
    EXPECT_EQ(c.Value(0, 4).toInt(), 0);   // type 1 has one size
    // The second record has type 2 and keeps its second size, 80.2 cut to 80.
    EXPECT_EQ(c.Value(1, 4).toInt(), 80);
    EXPECT_EQ(c.Value(1, 5).toInt(), 1);
}

TEST_P(ProductionRun, PiecesOfOneRowAreEditedOneByOne)
{
    // Parts_Data has a column RowID: a record set must still tell the pieces of a row apart.
    SetRow(kRowP2, "Amount = 3");
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished);
    CProductionSet parts;
    parts.m_strFilter = "ShopNo = ? AND RowID = ?";
    parts.m_params = {1000, kRowP2};
    // In SQLite a declared column named RowID hides the built-in row number of that name. A record
    // set that used the name as its key would treat the three pieces of this row as one.
    parts.Open(CDbRecordset::dbOpenDynaset);
    ASSERT_EQ(parts.GetRecordCount(), 3);
    parts.MoveLast();
    parts.Edit();
    // Only the last piece is changed. With a key shared by the three, the count below would be 3.
    parts.m_Tag1 = "last";
    parts.Update();
    EXPECT_EQ(Count("Parts_Data", "RowID = ? AND Tag1 = 'last'", {kRowP2}), 1);
    parts.MoveFirst();
    // The same test for deleting: one piece goes and two stay.
    parts.Delete();
    EXPECT_EQ(Count("Parts_Data", "RowID = ?", {kRowP2}), 2);
}

// ---------------------------------------------------------------------------------------
// Batch production

TEST_P(ProductionRun, BatchRewindsToTheLastGoodSheet)
{
    CFixedCutouts cutouts;
    generator.m_pCutouts = &cutouts;
    CDuctFactory& f = *GetFactory();
    // Sheet A is generated with the cutouts already in place, so its checkpoint includes them.
    StartWithSheetA();
    CProductionResult r;
    const qint64 rowsA = Count("Parts_Data", "ShopNo = 1000");
    const int partsA = f.PartFile().GetPartCount();
    const int piecesA = f.Plates().GetPartCount();

    EXPECT_EQ(driver.GenerateSheet(kSheetB, r), 1);   // B1 made frames and cutouts, B2 failed
    // Records of the failed sheet are still held in memory here, which gives the rewind something
    // to discard.
    EXPECT_GT(f.KeptRecordCount(), 0);
    EXPECT_TRUE(f.RewindRecords());
    EXPECT_EQ(f.KeptRecordCount(), 0);
    EXPECT_EQ(f.PartFile().GetPartCount(), partsA);
    EXPECT_EQ(f.Plates().GetPartCount(), piecesA);
    // The parts of the failed sheet are also cut off the file, or the next sheet's parts would
    // follow them under wrong positions.
    EXPECT_EQ(cutread::Count(cutread::WrittenSoFar(DataFile(1000, "BRN"))), partsA);

    // A second failure returns to the same checkpoint, so rewinding to it doesn't use it up.
    EXPECT_EQ(driver.GenerateSheet(kSheetC, r), 1);
    EXPECT_TRUE(f.RewindRecords());
    EXPECT_EQ(f.PartFile().GetPartCount(), partsA);
    EXPECT_EQ(f.Plates().GetPartCount(), piecesA);

    ASSERT_TRUE(f.FinishProduction(true)) << Boxes().join("|").toStdString();
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), rowsA);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND RowID IN (1000021, 1000022, 1000031)"), 0);
    // The records of two cutouts for each of the two rows of A. Those of the failed sheet had been
    // collected as well and must not be among them.
    EXPECT_EQ(Count("Cutout_Data", "ShopNo = 1000"), 4);   // two per row of A
    EXPECT_EQ(Count("Frames_Data", "ShopNo = 1000 AND RowID = 1000021"), 0);
}

TEST_P(ProductionRun, BatchWithAFailingFirstSheet)
{
    CDuctFactory& f = *GetFactory();
    ASSERT_EQ(f.StartProduction(kType, 0), 1000);
    CProductionResult r;
    EXPECT_EQ(driver.GenerateSheet(kSheetC, r), 1);
    // There has been no checkpoint yet, so the way back leads to the start of the run and leaves
    // it empty but open.
    EXPECT_TRUE(f.RewindRecords());
    EXPECT_EQ(f.KeptRecordCount(), 0);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 0);
    // Ends the run and returns its number, so that the batch below can draw 1000 again.
    f.CancelProduction();

    const CProductionResult batch = driver.ProduceBatch({kSheetB, kSheetA}, kType);
    ASSERT_TRUE(batch.finished) << Boxes().join("|").toStdString();
    // Only the sheet that succeeded is listed, and the failed one before it didn't stop the batch.
    EXPECT_EQ(batch.goodSheets, QVector<int>{kSheetA});
    // The two rows of A make three pieces. The next check finds the same number for the whole run,
    // so nothing of B was stored.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND RowID IN (1000011, 1000012)"), 3);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 3);
    EXPECT_EQ(Jobs().SelectValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {kSheetA}).toInt(), int(SHEET_ORDERED | SHEET_BATCH));
    // The failed sheet is not part of the order and stays free for another run.
    EXPECT_EQ(Jobs().SelectValue("SELECT Stat FROM Sheets WHERE SheetID = ?", {kSheetB}).toInt(), 0);
}

TEST_P(ProductionRun, CheckpointThatCannotBeWritten)
{
    CDuctFactory& f = *GetFactory();
    StartWithSheetA();
    CProductionResult r;
    const qint64 rowsA = Count("Parts_Data", "ShopNo = 1000");
    const int partsA = f.PartFile().GetPartCount();
    // The refusal hits the frames alone. Parts_Data must stay unchanged all the same, which holds
    // only if a checkpoint stores its tables together.
    Refuse("Prod.mdb", "Frames_Data", "INSERT", "frames refused");
    ASSERT_TRUE(f.GenerateShapes(1000021));
    // The row was generated without error, and its records are first written here, so the refusal
    // shows up only now.
    EXPECT_FALSE(f.SetBookmarks());
    EXPECT_TRUE(g_sLastError.contains("frames refused")) << g_sLastError.toStdString();
    EXPECT_EQ(SessionDepth(), 0);
    // The failed checkpoint must not have moved the mark: the rewind still leads back to sheet A
    // and drops what could not be stored.
    EXPECT_TRUE(f.RewindRecords());
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), rowsA);
    EXPECT_EQ(f.PartFile().GetPartCount(), partsA);
    EXPECT_EQ(f.KeptRecordCount(), 0);
}

// ---------------------------------------------------------------------------------------
// The cutting files, read back by the reader rules

TEST_P(ProductionRun, SixtyRowsReadBack)
{
    // Stock for the second thickness, so that the run has to nest two groups without asking for
    // another thickness.
    Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.5, 3000, 1500, 50)");
    Jobs().Execute("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, MaterialID, Stat, Signature) VALUES (1000001, 1000005, 'S', 1, 0, 0)");
    for (int i = 0; i < 60; ++i) {
        // Every third row is an end cap and the others are ducts. A cap has only one connection,
        // so its second one stays empty.
        const bool duct = i % 3 != 0;
        // The factors spread the sizes without random numbers, so a failure can be repeated. Row 5
        // is a duct with amount 2, A = 150 + 185 = 335, B = 100 + 65 = 165 and L = 200 + 355 =
        // 555, at 1.0 mm.
        AddRow(1000005, 5000 + i, duct ? 1 : 7, 1 + i % 2, "1", duct ? "1" : "", 150 + (i * 37) % 400, 100 + (i * 53) % 200,
               200 + (i * 71) % 400, i % 4 == 0 ? 1.5 : 1.0);
    }
    const CProductionResult r = driver.ProduceSheet(1000005, kType);
    ASSERT_TRUE(r.finished) << r.errors.join("; ").toStdString() << Boxes().join("|").toStdString();

    const QByteArray partFile = ReadAll(DataFile(1000, "BRN"));
    const QByteArray plateFile = ReadAll(DataFile(1000, "TAF"));
    // Every part named by a row carries the row's material and thickness.
    const CDbRows parts = Rows("SELECT p.IdxBRN, p.MaterialID, d.Thickness, p.Length, p.Width FROM Parts_Data p "
                               "JOIN Sheet_Data d ON d.RowID = p.RowID WHERE p.ShopNo = 1000 AND p.IdxBRN IS NOT NULL");
    ASSERT_EQ(parts.Count(), 90);   // 60 rows, every other one of amount 2
    // The sizes are kept by the part's position in the file, which is what a placement names.
    // Copies of a row share the position and write the same values again.
    QHash<int, std::pair<int, int>> sizes;
    QHash<int, float> thicknessOf;
    for (int i = 0; i < parts.Count(); ++i) {
        const int idx = parts.Value(i, 0).toInt();
        cutread::KPart part;
        ASSERT_TRUE(cutread::ReadPart(partFile, idx, part)) << idx;
        EXPECT_EQ(part.material, parts.Value(i, 1).toInt());
        // The file holds the thickness as a float and the database as a double, so an exact
        // comparison could fail on the last digits.
        EXPECT_FLOAT_EQ(part.thickness, parts.Value(i, 2).toFloat());
        sizes[idx] = {parts.Value(i, 3).toInt(), parts.Value(i, 4).toInt()};
        thicknessOf[idx] = part.thickness;
    }
    // Every plate: its row, its thickness, its placements inside it and apart.
    const int plateCount = cutread::Count(plateFile);
    // The sheet has rows of 1.0 and of 1.5 mm, which can't share a plate, so fewer than two plates
    // would mean that a group was lost.
    ASSERT_GE(plateCount, 2);
    EXPECT_EQ(Count("Plates_Data", "ShopNo = 1000"), plateCount);
    for (int p = 1; p <= plateCount; ++p) {
        cutread::KPlate plate;
        ASSERT_TRUE(cutread::ReadPlate(plateFile, p, plate));
        // The count in the table and the one in the file are written separately, and this ties
        // them together plate by plate.
        EXPECT_EQ(Value("SELECT NumNested FROM Plates_Data WHERE ShopNo = 1000 AND PlateNo = ?", {p}).toInt(), plate.placements);
        QVector<QRectF> placed;
        for (const cutread::KPlacement& at : plate.parts) {
            ASSERT_TRUE(sizes.contains(at.part)) << at.part;
            // A part on a plate of the other thickness would be cut from the wrong material,
            // though its position might look right.
            EXPECT_FLOAT_EQ(thicknessOf[at.part], plate.thickness);
            const auto [l, w] = sizes[at.part];
            // For a part turned by a quarter the stored point is the right end of its short side.
            // A part of 400 x 200 turned at (200, 0) covers 0 to 200 in x and 0 to 400 in y.
            const QRectF r = at.quarter ? QRectF(at.x - w, at.y, w, l) : QRectF(at.x, at.y, l, w);
            EXPECT_GE(r.left(), 0);
            EXPECT_GE(r.top(), 0);
            EXPECT_LE(r.right(), plate.length);
            EXPECT_LE(r.bottom(), plate.width);
            for (const QRectF& other : placed)
                EXPECT_FALSE(r.intersected(other).width() > 0 && r.intersected(other).height() > 0) << "plate " << p;
            // The list grows while the plate is read, so a new part is compared with those before
            // it and each pair is looked at once.
            placed << r;
        }
    }
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = 1 AND PlateID IS NULL"), 0);
    // Plate numbers run on across the two groups, the thinner group first.
    const CDbRows numbers = Rows("SELECT PlateNo, Thickness FROM Plates_Data WHERE ShopNo = 1000 ORDER BY PlateID");
    for (int i = 0; i < numbers.Count(); ++i) {
        // The numbers start at 1 and have no gap where the thickness changes; a count that began
        // anew for the second group would fail here.
        EXPECT_EQ(numbers.Value(i, 0).toInt(), i + 1);
        if (i > 0) {
            // Equal values are allowed, since several plates of one group follow each other. A
            // fall would mean that the groups were mixed or turned round.
            EXPECT_LE(numbers.Value(i - 1, 1).toDouble(), numbers.Value(i, 1).toDouble());
        }
    }
    // Without this the order check above could pass on a run that had used only one thickness.
    EXPECT_EQ(Value("SELECT count(DISTINCT Thickness) FROM Plates_Data WHERE ShopNo = 1000").toInt(), 2);
}

KESTRIN_DB_ENGINES(ProductionRun);
