// Filter and helper modules: loading by name, the answers of missing exports, row texts and
// values across the boundary.
#include "ExchangeTestEnv.h"
#include "ProbeLog.h"
#include "exchange/FilterModules.h"

#include <QDir>

namespace {

// Runs the filter and helper wrappers against small probe modules in the working folder and checks
// what comes back over the module boundary. A filter wrapper is loaded by name, opened on a file
// with or without a record, passes rows and is closed; a helper is loaded and then asked for
// values by index or field name. Failures are judged by the return value, the wrapper's error text
// and the message boxes, while the probe's log shows which calls reached the module. Reading the
// boxes also empties them, so each check sees just what came since the last one.
class Modules : public CWithProbeLog<CExchangeTest> {
protected:
    static QString ModulePath(const char* name) { return QDir::toNativeSeparators(QDir(g_sWorkingDir).filePath(name)); }
};

TEST_F(Modules, NamesLoadFromTheProgramFolderOnly)
{
    CFilterDll ok;
    // The ".dll" ending is replaced: "Convprobe.dll" becomes "Convprobe.so" in the working folder.
    EXPECT_TRUE(ok.Load("Convprobe.dll"));
    EXPECT_EQ(ok.GetPath(), ModulePath("Convprobe.so"));
    EXPECT_TRUE(Boxes().isEmpty());

    // Each of these names carries a folder part. It is refused as it stands, so the path and the
    // message keep the raw text instead of a completed path.
    for (const char* refused : {"d:\\mods\\conv.dll", "../Convprobe", "/tmp/Convprobe.so"}) {
        CFilterDll dll;
        EXPECT_FALSE(dll.Load(refused)) << refused;
        EXPECT_EQ(dll.GetPath(), QString(refused));
        EXPECT_EQ(Boxes(), QStringList() << FormatStr(1253, QString(refused))) << refused;
        // A wrapper without a module fails every call without a text of its own.
        EXPECT_FALSE(dll.Open(Path("x.txt"), nullptr));
        EXPECT_EQ(dll.GetRecCount(), -1);
        EXPECT_EQ(dll.GetError(), QString("Unknown error in %1").arg(refused));
    }
    CFilterDll missing;
    // A plain name is completed with folder and ending before loading fails, so here the box shows
    // the full path.
    EXPECT_FALSE(missing.Load("nosuchmodule"));
    EXPECT_EQ(Boxes(), QStringList() << FormatStr(1253, ModulePath("nosuchmodule.so")));
}

TEST_F(Modules, MissingExportsAnswerWithTheirName)
{
    CFilterDll noOpen;
    // A missing export does not fail the load; it shows at the first call that needs it.
    ASSERT_TRUE(noOpen.Load("Convnoopen"));
    EXPECT_FALSE(noOpen.Open(Path("x.txt"), nullptr));
    EXPECT_EQ(noOpen.GetError(), "No exported function 'Open' in " + ModulePath("Convnoopen.so"));

    WriteFile("rows.txt", "KZ\t4711\t\n");
    CFilterDll noCount;
    ASSERT_TRUE(noCount.Load("Convnocount"));
    EXPECT_TRUE(noCount.Open(Path("rows.txt"), nullptr));
    EXPECT_EQ(noCount.GetRecCount(), -1);
    EXPECT_EQ(noCount.GetError(), "No exported function 'GetRecCount' in " + ModulePath("Convnocount.so"));
    EXPECT_FALSE(noCount.PutNextRec("KZ\t4711"));
    EXPECT_EQ(noCount.GetError(), "No exported function 'PutNextRec' in " + ModulePath("Convnocount.so"));
}

TEST_F(Modules, RowsCrossInUtf8AndTheModuleIsFreedAtClose)
{
    WriteFile("rows.txt", QString::fromUtf8("KZ\t4711\tBEZ\tLänge ß\t\nFAIL\nKZ\t12\t\n").toUtf8());
    CFilterDll dll;
    ASSERT_TRUE(dll.Load("Convprobe"));
    ASSERT_TRUE(dll.Open(Path("rows.txt"), nullptr));
    EXPECT_EQ(dll.GetRecCount(), 3);
    QString row;
    // The result is not a row number: this row with four tabs gives 3, the later one with two tabs
    // gives 1.
    EXPECT_EQ(dll.GetNextRec(row), 3);
    EXPECT_EQ(row, QString::fromUtf8("KZ\t4711\tBEZ\tLänge ß\t"));
    // The failing row empties the caller's string and is used up, so the next call delivers the
    // third row.
    EXPECT_EQ(dll.GetNextRec(row), -1);
    EXPECT_EQ(row, "");
    EXPECT_EQ(dll.GetNextRec(row), 1);
    EXPECT_EQ(row, "KZ\t12\t");
    dll.Close();
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.GetNextRec(row), -1);
    // Four calls were made, but the one after Close never reached the module.
    EXPECT_EQ(Log().count("GetNextRec"), 3);
    EXPECT_EQ(Log().last(), "Close");

    // Export: the record of the job and sheet arrives with the target path.
    const CModuleRecord record(QStringList() << "Job_Title" << "SheetID", QVariantList() << QString::fromUtf8("Müller") << 17);
    CFilterDll out;
    ASSERT_TRUE(out.Load("Convprobe"));
    ASSERT_TRUE(out.Open(Path("out.txt"), &record));
    EXPECT_TRUE(out.PutNextRec("ART\t4711\tM1\t500"));
    EXPECT_FALSE(out.PutNextRec("FAIL"));
    EXPECT_EQ(out.GetError(), "Unknown error in " + ModulePath("Convprobe.so"));
    out.Close();
    EXPECT_TRUE(Log().contains(QString::fromUtf8("Field Job_Title=Müller")));
    EXPECT_TRUE(Log().contains("Field SheetID=17"));
    QFile f(Path("out.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused "FAIL" row leaves no trace in the file.
    EXPECT_EQ(f.readAll(), "ART\t4711\tM1\t500\n");

    // An export that stops before its end still has its file written out: the module is
    // closed when it goes away; one that was never opened is not.
    {
        CFilterDll stopped;
        ASSERT_TRUE(stopped.Load("Convprobe"));
        ASSERT_TRUE(stopped.Open(Path("stopped.txt"), &record));
        EXPECT_TRUE(stopped.PutNextRec("ART\t12"));
    }
    EXPECT_EQ(Log().last(), "Close");
    QFile g(Path("stopped.txt"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), "ART\t12\n");
    // The log runs on through the whole test, so the count so far is the baseline for the refused
    // open.
    const int closes = Log().count("Close");
    {
        CFilterDll refused;
        ASSERT_TRUE(refused.Load("Convprobe"));
        EXPECT_FALSE(refused.Open(Path("refuse.txt"), nullptr));
    }
    EXPECT_EQ(Log().count("Close"), closes);
}

TEST_F(Modules, HelperValuesAndDescriptions)
{
    CHelperDll helper;
    ASSERT_TRUE(helper.Load("Helperprobe"));
    int n = 0;
    ASSERT_TRUE(helper.GetFieldCount(n));
    EXPECT_EQ(n, 3);
    QVariant v;
    ASSERT_TRUE(helper.GetFieldValue(0, v));
    EXPECT_EQ(v, QVariant(QString("4711")));
    ASSERT_TRUE(helper.GetFieldValue(1, v));
    // The type is checked as well, because toInt() would also turn a text "500" into 500.
    EXPECT_EQ(v.typeId(), QMetaType::Int);
    EXPECT_EQ(v.toInt(), 500);
    ASSERT_TRUE(helper.GetFieldValue(2, v));
    EXPECT_EQ(v.toDouble(), 2.5);
    // Indexes run from 0 to 2, so the field count itself is already out of range.
    EXPECT_FALSE(helper.GetFieldValue(3, v));
    int type = 0, size = 0;
    ASSERT_TRUE(helper.GetFieldInfo("M1", type, size));
    EXPECT_EQ(type, KEX_TYPE_DOUBLE);
    ASSERT_TRUE(helper.GetFieldInfo("BEZ", type, size));
    EXPECT_EQ(type, KEX_TYPE_TEXT);
    EXPECT_EQ(size, 20);
    EXPECT_TRUE(helper.SetFieldValue("M1", 2.5));
    EXPECT_TRUE(helper.SetFieldValue("BEZ", QString::fromUtf8("Bogen ä")));
    EXPECT_TRUE(helper.Update());
    EXPECT_TRUE(Log().contains("Set M1=2.5 (2)"));
    EXPECT_TRUE(Log().contains(QString::fromUtf8("Set BEZ=Bogen ä")));

    CHelperDll bare;
    ASSERT_TRUE(bare.Load("Helperbare"));
    // An unlikely start value proves that a failed call leaves the caller's variable untouched.
    n = -5;
    EXPECT_FALSE(bare.GetFieldCount(n));
    EXPECT_EQ(n, -5);
    EXPECT_FALSE(bare.GetFieldValue(0, v));
    EXPECT_FALSE(bare.Update());
    // Helper failures are reported by the return value alone, without a box.
    EXPECT_TRUE(Boxes().isEmpty());
}

} // namespace
