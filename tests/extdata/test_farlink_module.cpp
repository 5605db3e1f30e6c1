// The module Farlink.so bound by the host: switching the mode on and off, the slots, the
// imported sheet and the "jobs may only be opened" flag.
#include "FarlinkTestEnv.h"
#include "jobs/RemoteDataHost.h"
#include "host/SiteModule.h"
#include "catalog/Catalog.h"
#include "platform/Module.h"

// Loads the built Farlink.so through the host's InstallRemoteData and moves rows through the
// host's calls, so that the binding is tested along with the module. The machine settings name the
// module and its DSN, and installing fills the g_pfn slots and sets g_bRemoteData. Uninstalling,
// or closing the catalogue, undoes this. The mode, the slots and g_bOnlyAllowOpen are
// process-wide, so the fixture resets them around each test.
class FarlinkModule : public CFarlinkTestEnv {
protected:
    void SetUp() override
    {
        // Runs first, because the paths and machine settings used below belong to the environment
        // it sets up.
        CFarlinkTestEnv::SetUp();
        // The module loads from the working folder, which is the test's own.
        ASSERT_TRUE(QFile::link(BinDir() + "/Farlink.so", Path("Farlink.so")));
        // Conifold.so is a real library without the remote-data entry points; SwitchingOnAndOff
        // uses it for a load that works followed by a binding that must fail.
        ASSERT_TRUE(QFile::link(BinDir() + "/Conifold.so", Path("Conifold.so")));
        ASSERT_TRUE(WriteMachineString("RemoteData", "Module", "Farlink"));
        g_bOnlyAllowOpen = false;
    }
    void TearDown() override
    {
        // The module is let go while the test's environment still stands. A test that ended early
        // on an ASSERT may have left it installed.
        UninstallRemoteData();
        g_bOnlyAllowOpen = false;
        CFarlinkTestEnv::TearDown();
    }
};

// Follows one sheet through the bound calls: read in, change, write out, close the job. It then
// reads again over a local row left behind, and ends with the module gone.
TEST_F(FarlinkModule, BoundSlotsMoveTheRows)
{
    SheetAOutside();
    ASSERT_TRUE(InstallRemoteData());
    EXPECT_TRUE(g_bRemoteData);
    EXPECT_TRUE(g_pfnRemoteDataGet && g_pfnRemoteDataPut && g_pfnRemoteDataClose);
    // The open slot stays null even though the mode is on, so a filled slot cannot be taken for
    // granted just because g_bRemoteData is set.
    EXPECT_EQ(g_pfnRemoteDataOpen, nullptr);
    EXPECT_EQ(RemoteDataModulePath(), Path("Farlink.so"));

    // Starts as true so that the check proves the call wrote false: rows fresh from outside count
    // as unchanged.
    bool modified = true;
    EXPECT_TRUE(CallGetRemoteData(kSheetA, &modified));
    EXPECT_FALSE(modified);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 3);
    Exec("UPDATE Sheet_Data SET Amount = 4 WHERE RowID = 11");
    EXPECT_TRUE(CallPutRemoteData(kSheetA, 1));
    // A successful write empties the sheet locally; the changed amount now stands outside alone.
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
    EXPECT_EQ(Outside(kSheetA)[0].m_Amount, 4);

    const qint64 before = Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {int(kJob)}).toLongLong();
    CallCloseRemoteData(kJob);
    EXPECT_EQ(Value("SELECT LfdNr FROM Jobs WHERE JobID = ?", {int(kJob)}).toLongLong(), before + 1);

    // Local rows kept on Cancel come back as changed.
    Exec("INSERT INTO Sheet_Data (TeileID, Label, SheetID, RowID) VALUES (101, 'kept', ?, 11)", {int(kSheetA)});
    // The read finds the local row and asks. Cancel keeps it, and modified turns true because that
    // row may differ from outside.
    UI()->QueueAnswer(IDCANCEL);
    modified = false;
    EXPECT_TRUE(CallGetRemoteData(kSheetA, &modified));
    EXPECT_TRUE(modified);

    UninstallRemoteData();
    EXPECT_FALSE(g_bRemoteData);
    // With the module gone the host's call reports failure and does not go through an emptied
    // slot.
    EXPECT_FALSE(CallPutRemoteData(kSheetA, 1));
    EXPECT_TRUE(RemoteDataModulePath().isEmpty());
}

TEST_F(FarlinkModule, ImportedSheetIsWrittenOut)
{
    ASSERT_TRUE(InstallRemoteData());
    // Sheet B was filled by the job-data import: the grid opens it without reading outside.
    g_nRemoteImportSheet = kSheetB;
    // Must come back true: the imported rows exist locally alone, and reporting them unchanged
    // would hide that they still have to be written out.
    bool modified = false;
    EXPECT_TRUE(CallGetRemoteData(kSheetB, &modified));
    EXPECT_TRUE(modified);
    EXPECT_TRUE(CallPutRemoteData(kSheetB, 1));
    EXPECT_EQ(Outside(kSheetB).size(), 2);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetB)}), 0);
    // Sheet C was neither read nor imported.
    EXPECT_FALSE(CallPutRemoteData(kSheetC, 1));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetC)}), 2);
}

// A failed switch-on must leave nothing half bound, so the return value, the mode flag and the get
// slot are compared with the same expectation.
TEST_F(FarlinkModule, SwitchingOnAndOff)
{
    struct Case {
        const char* name;
        const char* module;
        const char* dsn;
        bool on;
        int message;   // 0: none
    } const cases[] = {
        {"no module", "", "", false, 0},
        {"the module", "Farlink", "", true, 0},
        {"a missing module", "Nowhere", "", false, 60704},
        {"a path", "../Farlink", "", false, 60704},
        {"a module without the entry points", "Conifold", "", false, 60704},
        {"the module refuses its settings", "Farlink", "x;DRIVER=/tmp/evil.so", false, 60700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetUI();
        // Both settings are written for every case, so a DSN from one case cannot reach the next.
        ASSERT_TRUE(WriteMachineString("RemoteData", "Module", c.module));
        ASSERT_TRUE(WriteMachineString("RemoteData", "DSN", c.dsn));
        // Each case runs once per flag value, which is why a failing one shows two boxes below.
        for (bool onlyOpen : {true, false}) {
            g_bOnlyAllowOpen = onlyOpen;
            EXPECT_EQ(InstallRemoteData(), c.on);
            EXPECT_EQ(g_bRemoteData, c.on);
            EXPECT_EQ(g_pfnRemoteDataGet != nullptr, c.on);
            UninstallRemoteData();
            // Loading and unloading the module leaves the flag as it was.
            EXPECT_EQ(g_bOnlyAllowOpen, onlyOpen);
        }
        const QVector<CUiCall> boxes = UI()->CallsOf(CUiCall::Box);
        EXPECT_EQ(boxes.size(), c.message ? 2 : 0);
        // The text is compared up to its first placeholder, since the rest depends on the case.
        // The emptiness check is needed because the EXPECT above does not stop the test.
        if (c.message && !boxes.isEmpty())
            EXPECT_TRUE(boxes[0].text.startsWith(_str(c.message).left(_str(c.message).indexOf('%'))))
                << boxes[0].text.toStdString();
    }
}

// Resolves the entry by name from the loaded library without installing the mode, the way a tool
// entry is called: a number and a pointer in, 0 out.
TEST_F(FarlinkModule, ClearOpenFlagIsAToolEntry)
{
    CModule module;
    ASSERT_TRUE(module.Load("Farlink"));
    const auto entry = module.ResolveAs<KHookProc>("ClearOpenFlag");
    // Has to stop the test here, as the pointer is called below.
    ASSERT_NE(entry, nullptr);
    g_bOnlyAllowOpen = true;
    EXPECT_EQ(entry(7, nullptr), 0);
    EXPECT_FALSE(g_bOnlyAllowOpen);
}

TEST_F(FarlinkModule, CatalogueOpeningSwitchesTheModeOn)
{
    MakeProd();
    ASSERT_TRUE(QFile::copy(BuiltDemoCatalogue(), Path("RiduVez.kdb")));
    // QFile::copy takes over the source's permissions, so a read-only built catalogue would give a
    // copy that cannot be written.
    QFile::setPermissions(Path("RiduVez.kdb"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Name", "RiduVez.kdb"));
    ASSERT_TRUE(WriteMachineInt("Config", "Only Allow Open", 1));
    ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    EXPECT_TRUE(g_bRemoteData);
    EXPECT_EQ(RemoteDataModulePath(), Path("Farlink.so"));
    EXPECT_TRUE(g_bOnlyAllowOpen);   // the module leaves the administrator's flag alone
    // Closing the catalogue switches the mode off again without a call to UninstallRemoteData.
    GetCatalog().Close(false);
    EXPECT_FALSE(g_bRemoteData);
    EXPECT_TRUE(RemoteDataModulePath().isEmpty());

    // Without a module named, the catalogue opens with the mode off.
    ASSERT_TRUE(WriteMachineString("RemoteData", "Module", ""));
    ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    EXPECT_FALSE(g_bRemoteData);
    GetCatalog().Close(false);
}
