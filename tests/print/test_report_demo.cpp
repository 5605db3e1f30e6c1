// The demo catalogue's reports and labels printed through the real modules into PDF files and
// read back by outside programs.
#include "DemoPrintEnv.h"
#include "catalog/Catalog.h"
#include "platform/db/DbConnection.h"

namespace {

class DemoReports : public CDemoPrintTest {};

TEST_F(DemoReports, PartsOfTheCatalogue)
{
    ASSERT_TRUE(Start());
    UI()->QueuePrint(Answer());
    m_app->PrintReport(9000, "Parts of the catalogue", "", -1, -1, -1, false);
    const QString pdf = Pdf("Parts of the catalogue");
    ASSERT_TRUE(QFile::exists(pdf)) << UI()->MessageText().toStdString();
    EXPECT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QString::fromUtf8("RiduVez Lüftungskanäle"))) << text.toStdString();
    CDbConnection db;
    db.Open(Path("db/RiduVez.kdb"), true);
    const CDbRows parts = db.Select("SELECT AliasID FROM Teile");
    for (int i = 0; i < parts.Count(); ++i)
        EXPECT_TRUE(text.contains(parts.Value(i, 0).toString())) << parts.Value(i, 0).toString().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Parts: %1").arg(parts.Count()))) << text.toStdString();
}

} // namespace
