// The disk of the shop folder fills under a typing sheet, as a user meets it: the program started
// on a shop folder that lies on a disk of its own (a 1 MB tmpfs, tests/common/SmallDisk.h), a job
// made and a row typed, then the disk filled to its last page. What the program then says names the
// database file and the system's reason in the interface's language, as the other full-disk texts
// do, where it said only the engine's "database or disk is full": the error pane for the rows
// left, the box of a new sheet. Once there is room again the next row left stores the row that
// waited for its RowID too (it stayed unsaved without a word until the job closed, the pane's word
// withdrawn).
#include "ShellTestEnv.h"
#include "jobs/JobDoc.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindowCommandIds.h"
#include "common/SmallDisk.h"
#include "common/SqliteShell.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

class FullDisk : public CShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        m_pDisk = std::make_unique<CSmallDisk>(Path("shop"));
        if (!m_pDisk->Mounted())
            GTEST_SKIP() << CSmallDisk::Unmounted();
        // The demo files the sandbox holds (catalogue, databases, reference descriptions).
        const QDir demo(Path("db"));
        for (const QString& f : demo.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(demo.filePath(f), QDir(Path("shop")).filePath(f))) << f.toStdString();
        WriteMachineString("Config", "Catalog Database Path", Path("shop"));
        WriteMachineString("Config", "Data Path", Path("shop"));
        WriteMachineString("Config", "KDF Path", Path("shop"));
        WriteProfileInt("Settings", "Language", QString(GetParam()) == QLatin1String("DEU") ? 1031 : 1033);
    }
    void TearDown() override
    {
        CShellTest::TearDown();
        m_pDisk.reset();
    }
    QString JobsFile() const { return QDir::toNativeSeparators(QDir(Path("shop")).filePath("Jobs.mdb")); }
    // A straight duct typed into the empty row and the row left.
    static bool TypeDuct(CUGSheet* s, const QString& label)
    {
        const long row = s->GetLastRow() + 1;
        return s->StartEdit(SC_TEILEID, row) && s->FinishEdit("100", false, CGridCore::MoveNone) && s->StartEdit(SC_LABEL, row)
               && s->FinishEdit(label, false, CGridCore::MoveNone) && s->GotoRow(row + 1);
    }

    std::unique_ptr<CSmallDisk> m_pDisk;
};

TEST_P(FullDisk, WhatCannotBeWrittenNamesTheFileAndTheSystemsReason)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(g_sLang, QString(GetParam()));
    CJobDoc* doc = NewJob("Halle 7");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_TRUE(s);
    ASSERT_TRUE(TypeDuct(s, "F1"));
    ASSERT_EQ(SqliteShell(JobsFile(), "SELECT group_concat(Label) FROM Sheet_Data"), "F1");

    m_pDisk->FillLeaving(0);
    UI()->Reset();
    UI()->SetSilent(true);
    ASSERT_TRUE(TypeDuct(s, "F2"));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString named = FormatStr(61500, JobsFile(), reason);
    QStringList errors;
    for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
        errors << c.text;
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith(FormatStr(60791, 1, named))) << errors.last().toStdString();
    EXPECT_FALSE(errors.last().contains("database or disk is full")) << errors.last().toStdString();

    // A new sheet, refused by the disk: its box names the file too.
    Command(ID_SHEET_NEW);
    const QStringList boxes = Boxes();
    ASSERT_FALSE(boxes.isEmpty());
    for (const QString& box : boxes) {
        EXPECT_TRUE(box.contains(named)) << box.toStdString();
        EXPECT_FALSE(box.contains("database or disk is full")) << box.toStdString();
    }

    // Room again: the next row left stores the one that waited.
    m_pDisk->Empty();
    ASSERT_TRUE(TypeDuct(s, "F3"));
    EXPECT_EQ(SqliteShell(JobsFile(), "SELECT group_concat(Label) FROM (SELECT Label FROM Sheet_Data ORDER BY Label)"), "F1,F2,F3");
    EXPECT_TRUE(s->UnsavedRows().isEmpty()) << s->UnsavedRows().join('|').toStdString();
    EXPECT_EQ(Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, FullDisk, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
