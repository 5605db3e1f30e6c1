// A Zephor file imported into a sheet through a catalogue filter that names the module: every
// value lands under its own field, also after an empty field.
#include "jobs/SheetTestEnv.h"
#include "exchange/ImportFilter.h"
#include "exchange/SheetExchange.h"

namespace {

class ZephorSheetTest : public CSheetTest {
protected:
    void TearDown() override
    {
        SheetExchange() = CSheetExchangeSlot();
        CSheetTest::TearDown();
    }
};

TEST_F(ZephorSheetTest, AnImportedFileFillsTheSheetFieldByField)
{
    CDbConnection& catalogue = *GetCatalog().GetDatabase();
    catalogue.Execute("UPDATE Teile SET AliasID = 'DK100' WHERE TeileID = 1");
    catalogue.Execute("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (90, 'Z', 'Z', 1, 'Zephor')");
    catalogue.Execute("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (90, 'parameter', 'Key Field', 'Code')");
    ASSERT_TRUE(GetCatalog().ReOpen());
    SheetExchange().openImportFilter = OpenImportFilter;

    // The module and its settings in the program folder (the test's folder for the import).
    ASSERT_TRUE(QFile::copy(QDir(BinDir()).filePath("Zephor.so"), Path("Zephor.so")));
    auto write = [this](const QString& name, const QByteArray& text) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("zephor.ini", "[Init]\nKey field = Code\n[Field Names]\nText = Comments\nQty = Amount\n"
                        "[Keys]\nR100 = DK100\n[DK100]\nW = M1\nH = M2\n");
    // Both ducts of one size: the sheet fits a duct to the one before it.
    write("bom.zph", "* two ducts\n!F Code Label Text Qty W H\nR100,\"P 1\",,3,500,300\nR100,P 2,welded,5,500,300\n");

    CJobDoc* doc = Open("Test A", "S2");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    const long first = s->GetLastRow() + 1;
    const QString program = g_sWorkingDir;
    g_sWorkingDir = Dir();
    const int imported = s->ImportSheet(90, Path("bom.zph"), true);
    g_sWorkingDir = program;
    ASSERT_EQ(imported, 2);
    ASSERT_EQ(s->GetLastRow(), first + 1);

    struct Expected {
        const char *label, *comments, *amount, *m1, *m2;
    };
    const Expected rows[] = {{"P 1", "", "3", "500", "300"}, {"P 2", "welded", "5", "500", "300"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const long row = first + i;
        EXPECT_EQ(s->GetTeileID(row), 1);
        const int id = int(s->GetRowID(row));
        EXPECT_EQ(RowField(id, "Label").toString(), rows[i].label);
        EXPECT_EQ(RowField(id, "Comments").toString(), rows[i].comments);
        EXPECT_EQ(RowField(id, "Amount").toString(), rows[i].amount);
        EXPECT_EQ(RowField(id, "M1").toString(), rows[i].m1);
        EXPECT_EQ(RowField(id, "M2").toString(), rows[i].m2);
    }
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

} // namespace
