// The production run with the script shape generator: a sheet of 20 rows over every produced
// part of the demo catalogue becomes a part file and a plate file from the parts' Shapes scripts;
// a sheet of the four parts the part-shape modules develop goes the same way.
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

// The round tee, the tapered tee, the lateral branch and the breeches piece at their defaults:
// two pieces, one, two and two.
const KRow kModuleRows[] = {
    {10, "250,160,400", 2}, {13, "400,300,250,160", 1}, {14, "315,200,600,45", 2}, {15, "400,250,250,500,500,150,-150", 2},
};

} // namespace

class ScriptProduction : public CProductionTest {
protected:
    enum : int { kSheetS = 1000005, kSheetM = 1000006 };

    void SetUp() override
    {
        CProductionTest::SetUp();
        AddSheet(kSheetS, QStringLiteral("S"), SheetRows(kRows), 2000001);
        AddSheet(kSheetM, QStringLiteral("M"), SheetRows(kModuleRows), 2000101);
        SetShapeGenerator(&scripts);
    }

    template <size_t N> static QVector<KSheetRow> SheetRows(const KRow (&rows)[N])
    {
        QVector<KSheetRow> sheet;
        for (const KRow& row : rows)
            sheet.append({row.teileId, row.values});
        return sheet;
    }

    // Produces a sheet and reads its cutting files back: every row's pieces in the part file, each of
    // at least minItems items, plates nested, every row in the production database.
    template <size_t N>
    void ProduceAndReadBack(int sheetId, const KRow (&rows)[N], int minItems)
    {
        const CProductionResult result = driver.ProduceSheet(sheetId, kType);
        ASSERT_GT(result.shopNo, 0);
        EXPECT_EQ(result.failedRows, 0) << result.errors.join(u'\n').toStdString();
        ASSERT_TRUE(result.finished) << g_sLastError.toStdString();

        int pieces = 0;
        for (const KRow& row : rows)
            pieces += row.pieces;
        const QByteArray parts = ReadAll(DataFile(result.shopNo, "BRN"));
        ASSERT_EQ(cutread::Count(parts), pieces);
        for (int n = 1; n <= pieces; ++n) {
            cutread::KPart part;
            ASSERT_TRUE(cutread::ReadPart(parts, n, part)) << n;
            EXPECT_EQ(part.material, 1) << n;
            EXPECT_GE(part.items.size(), minItems) << n;
        }
        const QByteArray plates = ReadAll(DataFile(result.shopNo, "TAF"));
        EXPECT_GT(cutread::Count(plates), 0);
        // Every row has its pieces in the production database, labelled with the row's label.
        EXPECT_EQ(Count("Parts_Data", "ShopNo = ?", {result.shopNo}), pieces);
        EXPECT_EQ(Value("SELECT count(DISTINCT RowID) FROM Parts_Data WHERE ShopNo = ?", {result.shopNo}).toInt(), int(N));
    }

    CScriptShapeGenerator scripts;
};

TEST_F(ScriptProduction, TwentyRowsOverEveryProducedPart)
{
    ProduceAndReadBack(kSheetS, kRows, 1);
}

TEST_F(ScriptProduction, FourRowsOfThePartShapeModules)
{
    // A developed fitting is a contour of many short lines, not a rectangle.
    ProduceAndReadBack(kSheetM, kModuleRows, 50);
}
