// Platemend's work on a run's cutting files: the numbered names, the fixed plate file, the
// registrations, and every failure put back as it was.
#include "common/TestEnv.h"
#include "geometry/CadItems.h"
#include "geometry/CuttingFiles.h"
#include "modules/postprocess/platemend/PlateMove.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Runs the move on real files in a data folder, with a callback in place of the real registrations
// that records each call and can refuse chosen names. WriteRun puts the pair of files on disk, Run
// makes the move, and the tests then compare the directory listing, the bytes of the files and the
// set of registered names. That set starts out matching the default names of WriteRun, so a test
// that starts afresh has to reset it together with the folder.
class PlateMove : public CTestEnv {
public:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_TRUE(QDir().mkpath(Data()));
    }

    QString Data() const { return Path("data"); }
    QString File(const QString& name) const { return QDir(Data()).filePath(name); }

    // A part file with one square and a plate file with that part on one plate, as the run writes them.
    void WriteRun(const QString& partName = "4711.BRN", const QString& plateName = "4711.TAF")
    {
        CPartFile parts;
        ASSERT_TRUE(parts.Open(File(partName)));
        // items owns the lines and view only borrows them, so items has to outlive the WritePart
        // call.
        std::vector<std::unique_ptr<CCadItem>> items;
        items.emplace_back(new CCadLine(XY(0, 0), XY(1000, 0), TOOL_TORCH));
        items.emplace_back(new CCadLine(XY(1000, 0), XY(1000, 1000), TOOL_TORCH));
        std::vector<const CCadItem*> view;
        for (const auto& i : items)
            view.push_back(i.get());
        ASSERT_EQ(parts.WritePart(1, 1.0, view), 1);
        parts.Close();
        CPlateFile plates;
        ASSERT_TRUE(plates.Open(File(plateName)));
        CPlateNfo plate;
        plate.m_nLength = 3000;
        plate.m_nWidth = 1500;
        plate.m_Placements.push_back({1, 10, 20, 0});
        ASSERT_TRUE(plates.WritePlate(plate, 0));
        plates.Close();
        // The plate writer names its file "<name>.TAF": give it the case the test asks for.
        const QString written = CPlateFile::PlateFileName(File(plateName));
        // With the default name both paths are equal and nothing is renamed. For 4711.taf the
        // writer leaves 4711.TAF, which gets its lower-case name here.
        if (written != File(plateName)) {
            ASSERT_TRUE(QFile::rename(written, File(plateName)));
        }
    }

    QByteArray Read(const QString& name) const
    {
        // A file that can't be opened reads as empty, so only Files tells a missing file from an
        // empty one.
        QFile f(File(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList Files() const { return QDir(Data()).entryList(QDir::Files, QDir::Name); }

    CPlatemendMove::KResult Run(const QString& folder = QString())
    {
        // Only a null folder stands for the data folder. An empty string that is not null is
        // passed on as it is, which NoDataFolder needs for its first case.
        return CPlatemendMove::Run(folder.isNull() ? Data() : folder, 4711, "4711.BRN", "4711.TAF",
                                   [this](const QString& path, bool remove) {
                                       // Logged before the refusal is looked up, so refused calls
                                       // are recorded too: +4711.B01 for adding, -4711.BRN for
                                       // removing. A refused name fails both ways and leaves
                                       // m_Registered unchanged.
                                       m_Calls.push_back(QString(remove ? "-" : "+") + QFileInfo(path).fileName());
                                       if (m_Refuse.contains(QFileInfo(path).fileName()))
                                           return false;
                                       if (remove)
                                           m_Registered.remove(QFileInfo(path).fileName());
                                       else
                                           m_Registered.insert(QFileInfo(path).fileName());
                                       return true;
                                   });
    }

    QSet<QString> m_Registered{"4711.BRN", "4711.TAF"};
    QSet<QString> m_Refuse;   // registrations of these names fail
    QStringList m_Calls;
};

} // namespace

TEST(PlatemendPlateFile, TheFixedBytes)
{
    const QByteArray bytes = PlatemendPlateFile();
    ASSERT_EQ(bytes.size(), 38);
    EXPECT_EQ(bytes.toHex(), QByteArray("0000803f0000803f0000803f0000803f"
                                        "000000000000000000000000000000000000"
                                        "0000803f"));
}

TEST(PlatemendNames, NumberedNamesKeepTheCaseOfTheNameFound)
{
    // Only what follows the last dot is replaced, so Run.A.taf keeps its inner dot, and a name
    // without a dot gets the extension added. The new extension is used as given, even after a
    // lower-case one.
    EXPECT_EQ(CPlatemendMove::Numbered("4711.BRN", "B01"), "4711.B01");
    EXPECT_EQ(CPlatemendMove::Numbered("4711.brn", "B01"), "4711.B01");
    EXPECT_EQ(CPlatemendMove::Numbered("Run.A.taf", "T01"), "Run.A.T01");
    EXPECT_EQ(CPlatemendMove::Numbered("4711", "T01"), "4711.T01");
}

TEST_F(PlateMove, MovesBothFilesAndLeavesTheFixedPlateFile)
{
    WriteRun();
    const QByteArray part = Read("4711.BRN"), plate = Read("4711.TAF");
    const CPlatemendMove::KResult r = Run();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(Files(), (QStringList{"4711.B01", "4711.T01", "4711.TAF"}));
    EXPECT_EQ(Read("4711.B01"), part);
    EXPECT_EQ(Read("4711.T01"), plate);
    EXPECT_EQ(Read("4711.TAF"), PlatemendPlateFile());
    EXPECT_EQ(m_Registered, (QSet<QString>{"4711.B01", "4711.T01", "4711.TAF"}));

    // Again: the run was done; nothing changes.
    m_Calls.clear();
    // The folder now holds 4711.TAF without 4711.BRN, which is an error when the plate file stands
    // alone. With the numbered files beside it the run has to pass, and 4711.T01 must keep the
    // original plate data.
    const CPlatemendMove::KResult again = Run();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(m_Calls.isEmpty());
    EXPECT_EQ(Files(), (QStringList{"4711.B01", "4711.T01", "4711.TAF"}));
    EXPECT_EQ(Read("4711.T01"), plate);
}

TEST_F(PlateMove, NamesAreFoundWithoutRegardToCase)
{
    WriteRun("4711.brn", "4711.taf");
    ASSERT_EQ(Files(), (QStringList{"4711.brn", "4711.taf"}));
    const CPlatemendMove::KResult r = Run();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(Files(), (QStringList{"4711.B01", "4711.T01", "4711.taf"}));
    EXPECT_EQ(Read("4711.taf"), PlatemendPlateFile());
}

TEST_F(PlateMove, NothingOfTheRunThereIsNothingToDo)
{
    const CPlatemendMove::KResult r = Run();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(m_Calls.isEmpty());
}

TEST_F(PlateMove, RefusalsLeaveEverythingAsItWas)
{
    struct KCase {
        const char* name;
        // Called after the two files are written and before the state is recorded, so what it
        // removes or adds belongs to the state that has to be kept.
        std::function<void(PlateMove&)> arrange;
        QString error;   // after the folder
    };
    const KCase cases[] = {
        {"the part file alone", [](PlateMove& t) { QFile::remove(t.File("4711.TAF")); },
         "Only one of the cutting files of production run 4711 exists: %1/4711.BRN"},
        {"the plate file alone", [](PlateMove& t) { QFile::remove(t.File("4711.BRN")); },
         "Only one of the cutting files of production run 4711 exists: %1/4711.TAF"},
        {"a moved part file there", [](PlateMove& t) { QFile(t.File("4711.B01")).open(QIODevice::WriteOnly); },
         "Can't rename %1/4711.BRN"},
        {"a moved part file there in lower case",
         [](PlateMove& t) { QFile(t.File("4711.b01")).open(QIODevice::WriteOnly); }, "Can't rename %1/4711.BRN"},
        {"a moved plate file there", [](PlateMove& t) { QFile(t.File("4711.T01")).open(QIODevice::WriteOnly); },
         "Can't rename %1/4711.TAF"},
        {"the part file's registration refused", [](PlateMove& t) { t.m_Refuse.insert("4711.B01"); },
         "Can't rename %1/4711.BRN"},
        {"the plate file's registration refused", [](PlateMove& t) { t.m_Refuse.insert("4711.T01"); },
         "Can't rename %1/4711.TAF"},
    };
    for (const KCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture object, so the folder, registrations and refusals are set
        // back by hand for each.
        QDir(Data()).removeRecursively();
        QDir().mkpath(Data());
        m_Registered = {"4711.BRN", "4711.TAF"};
        m_Refuse.clear();
        WriteRun();
        c.arrange(*this);
        const QStringList files = Files();
        // Where a case has deleted one of the files its bytes are empty here, and they must read
        // as empty again after the run.
        const QByteArray part = Read("4711.BRN"), plate = Read("4711.TAF");
        const CPlatemendMove::KResult r = Run();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.toStdString(), c.error.arg(Data()).toStdString());
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(Read("4711.BRN"), part);
        EXPECT_EQ(Read("4711.TAF"), plate);
        // The cases change files and refusals but not registrations, so both names are expected
        // even where one file was deleted. When 4711.T01 is refused, a registration already made
        // for 4711.B01 has to be taken back.
        EXPECT_EQ(m_Registered, (QSet<QString>{"4711.BRN", "4711.TAF"}));
    }
}

TEST_F(PlateMove, NoDataFolder)
{
    // An empty name, a folder that is not there, and a path that exists but is a file. The last
    // one is there only because WriteRun creates it.
    for (const QString& folder : {QString(""), Path("missing"), Path("data/4711.BRN")}) {
        WriteRun();
        const CPlatemendMove::KResult r = Run(folder);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, QString("The data folder %1 does not exist.").arg(folder));
        EXPECT_TRUE(m_Calls.isEmpty());
    }
}
