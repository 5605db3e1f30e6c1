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

// The sheet column of a field: M and its position in the catalogue's field names (TeileFelder).
QString FieldColumn(const QString& field)
{
    const QString positions = QStringLiteral("A=1 B=2 L=3 C=4 D=5 R=6 W=7 E=8 F=9 DN=10 D1=1 D2=2");
    for (const QString& pair : positions.split(u' '))
        if (pair.section(u'=', 0, 0) == field)
            return QStringLiteral("M") + pair.section(u'=', 1);
    return QString();
}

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
        Jobs().Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, "
                                      "MaterialID, LeitblechID, IsLocked, Stat, Bearbeitet, Signature) "
                                      "VALUES (1000001, ?, 'S', 1, 1, 1, 1, 0, 0, '2024-05-01 08:00:00', 0)"),
                       {kSheetS});
        int order = 0;
        for (const KRow& row : kRows) {
            const QStringList values = QString::fromLatin1(row.values).split(u',');
            ASSERT_TRUE(GetCatalog().PartSet()->FindPart(row.teileId));
            const QStringList fields = GetCatalog().PartSet()->m_Felder.split(u',');
            ASSERT_EQ(fields.size(), values.size());
            QStringList columns{"\"Order\"", "TeileID", "Label", "Amount", "Thickness", "Status", "SheetID", "RowID"};
            QVariantList params{++order, row.teileId, QStringLiteral("S%1").arg(order), 1, 1.0, 0, kSheetS, 2000000 + order};
            for (int i = 0; i < values.size(); ++i) {
                columns << FieldColumn(fields[i]);
                params << values[i];
            }
            QStringList marks;
            for (int i = 0; i < params.size(); ++i)
                marks << QStringLiteral("?");
            Jobs().Execute(QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
                           params);
        }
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
