// The production run with the script shape generator: a sheet of 20 rows over every produced
// part of the demo catalogue becomes a part file and a plate file from the parts' Shapes scripts.
#include "geometry/CutFileReader.h"
#include "geometry/ProductionFixture.h"
#include "views/ScriptShapeGenerator.h"

namespace {

struct KRow {
    int teileId;
    const char* values;   // the part's fields in their order
    int pieces;           // what its production macro generates
};

const KRow kRows[] = {
    {1, "500,300,1000", 1},           {1, "400,200,1200", 1},
    {2, "500,300,150,90", 4},         {2, "400,250,200,45", 4},
    {3, "600,400,400,300,500,0,0", 4}, {3, "500,300,400,200,400,50,30", 4},
    {4, "500,300,250,400", 2},        {4, "400,300,200,300", 2},
    {5, "500,300,600,200", 4},        {5, "400,200,500,150", 4},
    {6, "600,400,800,300,200,250", 2}, {6, "500,300,700,300,200,200", 2},
    {7, "500,300", 1},                {7, "300,200", 1},
    {9, "200,90,200", 5},             {9, "160,60,150", 4},
    {10, "250,160,400", 2},           {10, "200,100,300", 2},
    {11, "250,200,300", 1},           {12, "200", 1},
};

} // namespace

class ScriptProduction : public CProductionTest {
protected:
    enum : int { kSheetS = 1000005 };

    void SetUp() override
    {
        CProductionTest::SetUp();
        QVector<KSheetRow> rows;
        for (const KRow& row : kRows)
            rows.append({row.teileId, row.values});
        AddSheet(kSheetS, QStringLiteral("S"), rows, 2000001);
        SetShapeGenerator(&scripts);
    }

    CScriptShapeGenerator scripts;
};

TEST_F(ScriptProduction, TwentyRowsOverEveryProducedPart)
{
    const CProductionResult result = driver.ProduceSheet(kSheetS, kType);
    ASSERT_GT(result.shopNo, 0);
    EXPECT_EQ(result.failedRows, 0) << result.errors.join(u'\n').toStdString();
    ASSERT_TRUE(result.finished) << g_sLastError.toStdString();

    int pieces = 0;
    for (const KRow& row : kRows)
        pieces += row.pieces;
    const QByteArray parts = ReadAll(DataFile(result.shopNo, "BRN"));
    ASSERT_EQ(cutread::Count(parts), pieces);
    for (int n = 1; n <= pieces; ++n) {
        cutread::KPart part;
        ASSERT_TRUE(cutread::ReadPart(parts, n, part)) << n;
        EXPECT_EQ(part.material, 1) << n;
        EXPECT_FALSE(part.items.isEmpty()) << n;
    }
    const QByteArray plates = ReadAll(DataFile(result.shopNo, "TAF"));
    EXPECT_GT(cutread::Count(plates), 0);
    // Every row has its pieces in the production database, labelled with the row's label.
    EXPECT_EQ(Count("Parts_Data", "ShopNo = ?", {result.shopNo}), pieces);
    EXPECT_EQ(Value("SELECT count(DISTINCT RowID) FROM Parts_Data WHERE ShopNo = ?", {result.shopNo}).toInt(), 20);
}
