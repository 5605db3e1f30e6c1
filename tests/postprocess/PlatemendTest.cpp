// The module Platemend.so through its exports: Process on a data folder, GetErrString,
// GetDllVersion, and as the post-processing step of a production run, whose ExtFiles rows it
// keeps in step with the files.
#include "geometry/PostProcess.h"
#include "geometry/ProductionFixture.h"
#include "modules/postprocess/platemend/PlateMove.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using GetDllVersionProc = int (*)();

// Loads the module by name and calls it through resolved function pointers, so the exported
// interface is tested along with the move. Process is given no folder: SetUp writes the data path
// to the machine settings, and a test can redirect later calls by writing it again. Process
// returns 1 or 0, and Error fetches the text that belongs to the last call. PlatemendStep instead
// lets a production run start the module and checks the database afterwards.
class Platemend : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_TRUE(QDir().mkpath(Data()));
        WriteMachineString("Config", "Data Path", Data());
        ASSERT_TRUE(m_Module.Load("Platemend", BinDir())) << m_Module.ErrorText().toStdString();
        m_Process = m_Module.ResolveAs<PROCESS_PROC>("Process");
        m_Error = m_Module.ResolveAs<POSTPROCESS_ERRSTRING_PROC>("GetErrString");
        ASSERT_TRUE(m_Process && m_Error);
    }

    QString Data() const { return Path("data"); }
    QString File(const QString& name) const { return Data() + '/' + name; }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(File(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read(const QString& name) const { return ReadAll(File(name)); }
    QStringList Files() const { return QDir(Data()).entryList(QDir::Files, QDir::Name); }

    int Process(int shopNo)
    {
        // Process takes a pointer, so the empty arguments need a named string that lives through
        // the call.
        const QString args;
        return m_Process(shopNo, nullptr, &args);
    }
    QString Error()
    {
        // This text shows up in the comparison if the export hands the string back unfilled. The
        // result is copied out before the local string goes away.
        QString text = "-- no error info. --";
        return *m_Error(&text);
    }

    CModule m_Module;
    PROCESS_PROC m_Process = nullptr;
    POSTPROCESS_ERRSTRING_PROC m_Error = nullptr;
};

} // namespace

TEST_F(Platemend, MovesTheRunsFilesOnce)
{
    const auto version = m_Module.ResolveAs<GetDllVersionProc>("GetDllVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version(), 200);

    Write("4711.BRN", "part file");
    Write("4711.TAF", "plate file");
    EXPECT_EQ(Process(4711), 1);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(Files(), (QStringList{"4711.B01", "4711.T01", "4711.TAF"}));
    EXPECT_EQ(Read("4711.B01"), "part file");
    EXPECT_EQ(Read("4711.T01"), "plate file");
    EXPECT_EQ(Read("4711.TAF"), PlatemendPlateFile());

    // The fixed plate file now has the name of the original. Moving it a second time would replace
    // the plate data in 4711.T01.
    EXPECT_EQ(Process(4711), 1);
    EXPECT_EQ(Files(), (QStringList{"4711.B01", "4711.T01", "4711.TAF"}));
    EXPECT_EQ(Read("4711.T01"), "plate file");
}

TEST_F(Platemend, ANumberedFileInTheWayChangesNothing)
{
    struct KCase {
        const char* existing;
        const char* renamed;   // the file named in the error
    };
    // The error names the original that could not be moved, not the file in its way: 4711.B01
    // blocks 4711.BRN, and 4711.T01 blocks 4711.TAF.
    for (const KCase c : {KCase{"4711.B01", "4711.BRN"}, KCase{"4711.T01", "4711.TAF"}}) {
        SCOPED_TRACE(c.existing);
        QDir(Data()).removeRecursively();
        QDir().mkpath(Data());
        Write("4711.BRN", "part file");
        Write("4711.TAF", "plate file");
        Write(c.existing, "older");
        EXPECT_EQ(Process(4711), 0);
        EXPECT_EQ(Error(), "Can't rename " + File(c.renamed));
        EXPECT_EQ(Read("4711.BRN"), "part file");
        EXPECT_EQ(Read("4711.TAF"), "plate file");
        EXPECT_EQ(Read(c.existing), "older");
        // The two originals and the older file, with nothing left over from a move begun and
        // undone.
        EXPECT_EQ(Files().size(), 3);
    }
}

TEST_F(Platemend, WithoutADataFolder)
{
    for (const QString& folder : {QString(), Path("missing")}) {
        WriteMachineString("Config", "Data Path", folder);
        EXPECT_EQ(Process(4711), 0);
        EXPECT_EQ(Error(), FormatStr(60600, folder));
    }
    // The error is emptied by the next call.
    WriteMachineString("Config", "Data Path", Data());
    // There are no files of run 4711 here, so the call succeeds with nothing to do.
    EXPECT_EQ(Process(4711), 1);
    EXPECT_EQ(Error(), "");
}

class PlatemendStep : public CProductionTest {};

TEST_F(PlatemendStep, TheRunsRegisteredFilesFollowTheMove)
{
    // Set before the sheet is produced, so that the run finds Platemend as its post-processor.
    GetCatalog().GetDatabase()->Execute("UPDATE Fertigungsarten SET PostProcessor = ? WHERE FertigungsID = 1",
                                        {QString("Platemend")});
    ASSERT_TRUE(driver.ProduceSheet(kSheetP, kType).finished) << Boxes().join("|").toStdString();
    QStringList files = QDir(DataPath()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"1000.B01", "1000.T01", "1000.TAF"}));
    EXPECT_EQ(ReadAll(DataFile(1000, "TAF")), PlatemendPlateFile());
    QStringList registered;
    // Sorted by path to match the order of the expected list. The whole list is compared, so a row
    // left behind for 1000.BRN would fail the test.
    const CDbRows rows = Rows("SELECT FilePath FROM ExtFiles WHERE ShopNo = 1000 ORDER BY FilePath");
    for (int i = 0; i < rows.Count(); ++i)
        registered << rows.Value(i, 0).toString();
    EXPECT_EQ(registered, (QStringList{DataFile(1000, "B01"), DataFile(1000, "T01"), DataFile(1000, "TAF")}));
}
