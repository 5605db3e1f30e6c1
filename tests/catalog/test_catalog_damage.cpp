// Damaged catalogues, made in the test from the demo: the opening refuses a file whose damage
// shows, an upgrade mends a damaged column definition, and damage met after the opening (the file
// damaged while it is open) ends one calculation with its failure answer and a message in the
// error pane, never the program.
#include "CatalogFixture.h"
#include "catalog/DbStructure.h"

namespace {

class CDamagedCatalogTest : public CCatalogTest {
protected:
    void SetUp() override
    {
        CCatalogTest::SetUp();
        SetUpdatePrompt([this](SUpdatePrompt& p) { prompt = p; return IDOK; });
    }
    void TearDown() override
    {
        SetUpdatePrompt({});
        CCatalogTest::TearDown();
    }
    QByteArray Bytes()
    {
        QFile f(Path("RiduVez.kdb"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void SetBytes(const QByteArray& bytes)
    {
        QFile f(Path("RiduVez.kdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // One byte of the collation name of Teile.Remarks_DEU ("NOCASE" becomes "NOCASF").
    void DamageCollationName(QByteArray& b)
    {
        const QByteArray column = "Remarks_DEU TEXT COLLATE NOCASE";
        const qsizetype i = b.indexOf(column);
        ASSERT_GE(i, 0);
        b[i + column.size() - 1] = 'F';
    }
    // The page that holds the Konstanten rows, zeroed.
    void ZeroConstantsPage(QByteArray& b)
    {
        const qsizetype i = b.indexOf("Default UnitsStkpcs");
        ASSERT_GE(i, 0);
        const qsizetype page = i / 4096 * 4096;
        ASSERT_GT(page, 0);
        b.replace(page, 4096, QByteArray(4096, '\0'));
    }
    SUpdatePrompt prompt;
};

} // namespace

TEST_F(CDamagedCatalogTest, AFileThatDiffersAndFailsTheQuickCheckIsRefused)
{
    QByteArray bytes = Bytes();
    DamageCollationName(bytes);
    ZeroConstantsPage(bytes);
    SetBytes(bytes);
    UI()->QueueAnswers({IDYES, IDOK});   // would update without a backup and go on
    EXPECT_FALSE(OpenDemo());
    EXPECT_FALSE(GetCatalog().IsOpen());
    const CUiCall box = UI()->LastOf(CUiCall::Box);
    EXPECT_TRUE(box.text.startsWith(FormatStr(60150, Path("RiduVez.kdb"), QString()).trimmed())) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("malformed")) << box.text.toStdString();
    EXPECT_EQ(box.caption, _str(1371));
    // Nothing written: the file, no backup, no version record.
    EXPECT_EQ(Bytes(), bytes);
    EXPECT_FALSE(QFile::exists(Path("Backup_RiduVez.kdb")));
    EXPECT_FALSE(QFile::exists(Path("update.inf")));
}

TEST_F(CDamagedCatalogTest, ADamagedColumnDefinitionIsMendedByTheUpgrade)
{
    QByteArray bytes = Bytes();
    DamageCollationName(bytes);
    SetBytes(bytes);
    UI()->QueueAnswers({IDYES});   // the backup cannot be made of the damaged file: go on without
    ASSERT_TRUE(OpenDemo());
    EXPECT_TRUE(prompt.differences.join('\n').contains("Teile.Remarks_DEU")) << prompt.differences.join('\n').toStdString();
    CCatalog& c = GetCatalog();
    for (long id = 1; id <= 12; ++id) {
        EXPECT_FALSE(c.MakeSymList(id).isEmpty()) << id;
        EXPECT_TRUE(c.SetPartValues(id, c.MakeDefList(id))) << id;
    }
    c.SetRules(1, 1, 0);
    ASSERT_TRUE(c.SetPartValues(1, "1,500,300,1000,1,1,1,0.8,0,0,0,1,1,0,0"));
    QString group;
    int classType = 0, billType = 0;
    long largest = 0;
    EXPECT_TRUE(c.CalcGroup(1, 1, group, classType, billType, largest));
    EXPECT_EQ(group, "K1");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(CDamagedCatalogTest, DamageMetLaterEndsOneCalculationNotTheProgram)
{
    ASSERT_TRUE(OpenDemo());
    // The file is damaged while it is open (a file found damaged is refused at the opening): the
    // damage shows only when the rows are read.
    QByteArray bytes = Bytes();
    ZeroConstantsPage(bytes);
    {
        QFile f(Path("RiduVez.kdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.write(bytes) == bytes.size());
    }
    CCatalog& c = GetCatalog();
    UI()->Reset();
    const QString damage = FormatStr(60151, QString()).trimmed();

    EXPECT_EQ(c.GetConstant("Default Units"), "");
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith(damage)) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[0].contains("malformed")) << Errors()[0].toStdString();

    // Each calculation that reads the damaged rows gives its failure answer and one message.
    c.SetRules(1, 1, 0);
    ASSERT_TRUE(c.SetPartValues(1, c.MakeDefList(1)));
    double thickness = -1, value = -1;
    QString frames = "?", unit = "?", first;
    EXPECT_EQ(c.CalcUserRules(1, thickness, frames), 0);
    EXPECT_EQ(thickness, 0);
    EXPECT_EQ(frames, "");
    EXPECT_EQ(c.CalcFormula(1, 1, value, unit, 1), SUM_NONE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(unit, "");
    // A check that cannot read the catalogue refuses the value instead of passing it.
    EXPECT_TRUE(c.VerifyValues(1, first, true, false).startsWith(damage));
    // The error pane keeps one entry for the one cause, counting the four messages.
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(int(UI()->LastOf(CUiCall::Error).pos), 4);

    // The program goes on: the catalogue closes, and opens again.
    c.Close();
    EXPECT_FALSE(c.IsOpen());
}
