// The production run: its lifecycle, the rows it generates and batch production.
#include "geometry/ProductionFixture.h"
#include "geometry/CutFileReader.h"

namespace {

const char* const kDescription =
    "[1]\npiece1 = Wall, 2*(A+B)+40, L\n"
    "[7]\npiece1 = Cap, A+40, B+40\n";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ProductionRun : public CProductionTest {};

TEST_F(ProductionRun, SheetIsProducedEndToEnd)
{
    generator.SetDescription(kDescription);
    const CProductionResult r = driver.ProduceSheet(kSheetP, kType);
    ASSERT_EQ(r.shopNo, 1000) << r.errors.join("; ").toStdString() << Boxes().join("|").toStdString();
    EXPECT_EQ(r.failedRows, 0) << r.errors.join("; ").toStdString();
    EXPECT_TRUE(r.finished) << Boxes().join("|").toStdString();
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000"), 1 + 2 + 1);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = -1"), 1);
    EXPECT_EQ(Count("Parts_Data", "ShopNo = 1000 AND MachineID = 1 AND PlateID IS NULL"), 0);
    EXPECT_GE(Count("Plates_Data", "ShopNo = 1000"), 1);
    const QByteArray parts = ReadAll(DataFile(1000, "BRN"));
    EXPECT_EQ(cutread::Count(parts), 2);
    const QByteArray plates = ReadAll(DataFile(1000, "TAF"));
    EXPECT_EQ(cutread::Count(plates), int(Count("Plates_Data", "ShopNo = 1000")));
    EXPECT_EQ(hooks, QStringList({"OnStartProduction 1000", "OnFinishProduction 1000"}));
}
