// Update and job data files through the program: a part exported from the catalogue bar is read
// back by a second installation whose part was changed, and a job data file opened as a document
// lands as a job in its window with the file's rows in the grid.
#include "ShellTestEnv.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogTabsBar.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"
#include "jobs/UGSheet.h"
#include "platform/GridCtrl.h"
#include "platform/db/DbConnection.h"

#include <QListWidget>
#include <sys/stat.h>

namespace {

class ExchangeFiles : public CShellTest {
protected:
    void TearDown() override
    {
        GetHeadlessExchangeDialogs()->Reset();
        CShellTest::TearDown();
    }
    static QString PartColumns(const QString& db, int teileID)
    {
        CDbConnection c;
        c.Open(db, true);
        const CDbRows r = c.Select("SELECT AliasID, Bez_DEU, Bez_ENU, Felder, Defaults, Formulas FROM Teile WHERE TeileID = ?",
                                   {teileID});
        QStringList out;
        for (const QVariant& v : r.rows.value(0))
            out << v.toString();
        return out.join('|');
    }
};

TEST_F(ExchangeFiles, APartExportedFromTheBarIsReadBackByAnotherInstallation)
{
    ASSERT_TRUE(Start());
    const QString original = PartColumns(Path("db/RiduVez.kdb"), 1);
    const QString kuf = Path("straight duct.kuf");
    ASSERT_TRUE(ExportPartToUpdateFile(1, kuf)) << Boxes().join('|').toStdString();
    // Readable as any file the user writes, not only by its owner.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(kuf).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(Stop(), 0);

    // The other installation: its own copy of the catalogue, where the part was changed.
    CopyDemoFiles(Path("other"));
    {
        CDbConnection c;
        c.Open(Path("other/RiduVez.kdb"));
        c.Execute("UPDATE Teile SET Bez_ENU = 'Changed', Defaults = '1,2,3' WHERE TeileID = 1");
    }
    ASSERT_NE(PartColumns(Path("other/RiduVez.kdb"), 1), original);
    WriteMachineString("Config", "Catalog Database Path", Path("other"));
    WriteMachineString("Config", "Data Path", Path("other"));
    ASSERT_TRUE(Start());
    QString text;
    ASSERT_TRUE(GetCatalog().GetChoices("Teile+", text));
    ASSERT_TRUE(text.contains("Changed"));
    // File Open: the import asks before it replaces the part, and tells when it is done.
    UI()->QueueAnswer(IDYES);
    UI()->QueueAnswer(IDOK);
    EXPECT_EQ(m_app->OpenDocumentFile(kuf), nullptr);
    EXPECT_EQ(PartColumns(Path("other/RiduVez.kdb"), 1), original) << Boxes().join('|').toStdString();
    EXPECT_FALSE(Boxes(10100).isEmpty());
    // The program's catalogue, opened again, and the catalogue bar show the part as it was.
    ASSERT_TRUE(GetCatalog().GetChoices("Teile+", text));
    EXPECT_FALSE(text.contains("Changed"));
    auto* other = dynamic_cast<CCatalogTabsBar*>(GetCatalogView());
    ASSERT_TRUE(other);
    const CCatItemPos* at = other->PartPos(1);
    ASSERT_TRUE(at);
    const QString entry = other->List(at->list)->item(at->item)->text();
    EXPECT_FALSE(entry.contains("Changed")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Straight duct")) << entry.toStdString();
}

TEST_F(ExchangeFiles, AJobDataFileOpensAsAJobInItsWindow)
{
    ASSERT_TRUE(Start());
    QFile fixture(QStringLiteral(KESTRIN_FIXTURES "/exchange/order_keys.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QString kdf = Path("order.kdf");
    {
        CCompressedFile f(kdf, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        f.WriteString(QString::fromUtf8(fixture.readAll()).remove('\r'));
        f.Close();
    }
    GetHeadlessExchangeDialogs()->Reset();
    GetHeadlessExchangeDialogs()->QueueAlias("Lager Nord");
    CDocument* doc = m_app->OpenDocumentFile(kdf);
    ASSERT_NE(doc, nullptr) << Boxes().join('|').toStdString();
    auto* job = dynamic_cast<CJobDoc*>(doc);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetJobTitle(), "Lager Nord");
    CGridView* view = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* g = dynamic_cast<CGridView*>(v))
            view = g;
    ASSERT_NE(view, nullptr);
    CUGSheet* sheet = view->Sheet();
    ASSERT_NE(sheet, nullptr);
    // The file's sheet with its two rows, in the grid.
    const int sheetId = job->JobsDb().SelectValue("SELECT SheetID FROM Sheets WHERE Sheet_Title = ?", {QString::fromUtf8("Lüftung EG")}).toInt();
    ASSERT_GT(sheetId, 0);
    EXPECT_EQ(sheet->GetCurrentSheetID(), sheetId);
    EXPECT_EQ(sheet->GetLastRow(), 1);
    EXPECT_EQ(sheet->GetTeileID(0), 1);
    EXPECT_EQ(sheet->GetTeileID(1), 12);
    EXPECT_EQ(view->Grid()->GetCell(SC_TEILEID, 1).text, GetCatalog().GetAliasID(12, g_bShowMnemonics));
}

} // namespace
