// The modules' readers: part libraries and plate files written by the production run's writers
// (and broken by hand), EXF2 drawings written by hand and DXF drawings written by ezdxf.
#include "CutFixtures.h"
#include "PrintTest.h"
#include "RecordingReport.h"
#include "common/TestEnv.h"
#include "modules/print/CadFiles.h"
#include "platform/Settings.h"

#include <QDir>
#include <cmath>

using namespace cutfixtures;

namespace {

QString Fixture(const QString& name)
{
    return QStringLiteral(KESTRIN_FIXTURES) + QStringLiteral("/print/") + name;
}

struct KLine {
    kprint::XY from, to;
    int layer;
};

QVector<KLine> LinesOf(const kprint::CPart& part)
{
    QVector<KLine> out;
    for (const auto& item : part.Items())
        if (dynamic_cast<const kprint::CCadLine*>(item.get()))
            out.append({item->m_Start, item->m_End, item->m_nLayer});
    return out;
}

template<class T>
int Count(const kprint::CPart& part)
{
    int n = 0;
    for (const auto& item : part.Items())
        n += dynamic_cast<const T*>(item.get()) ? 1 : 0;
    return n;
}

bool Near(const kprint::XY& a, const kprint::XY& b, double tolerance = 0.01)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

class CadFiles : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        WriteRun(Dir(), 4711);
    }
    QString Brn() const { return Path("4711.BRN"); }
    QString Taf() const { return Path("4711.TAF"); }
    CRecordingReport report;
};

} // namespace

TEST_F(CadFiles, PartsReadBackWithAndWithoutQuarterTurn)
{
    kprint::CPartFile file(&report);
    ASSERT_TRUE(file.Open(Brn()));
    EXPECT_EQ(file.GetKind(), kprint::CADFILE_PARTS);
    EXPECT_EQ(file.GetCount(), 2);

    kprint::CPart square;
    ASSERT_TRUE(file.Load(&square, 1, false));
    EXPECT_EQ(square.m_nMaterial, 3);
    EXPECT_FLOAT_EQ(square.m_fThickness, 1.25f);
    EXPECT_EQ(square.m_nNumber, 1);
    const QVector<KLine> lines = LinesOf(square);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(Near(lines[0].from, kprint::XY(0, 0)) && Near(lines[0].to, kprint::XY(1000, 0)));
    EXPECT_EQ(lines[0].layer, 1);
    EXPECT_NEAR(square.m_dMaxX, 1000, 0.01);
    EXPECT_NEAR(square.m_dMaxY, 1000, 0.01);

    kprint::CPart turned;
    ASSERT_TRUE(file.Load(&turned, 1, true));
    const QVector<KLine> turnedLines = LinesOf(turned);
    ASSERT_EQ(turnedLines.size(), 4);
    EXPECT_TRUE(Near(turnedLines[0].to, kprint::XY(0, 1000)));

    kprint::CPart arcPart;
    ASSERT_TRUE(file.Load(&arcPart, 2, false));
    EXPECT_EQ(Count<kprint::CCadArc>(arcPart), 1);
    EXPECT_EQ(Count<kprint::CCadCircle>(arcPart), 1);
    ASSERT_EQ(Count<kprint::CCadText>(arcPart), 1);
    for (const auto& item : arcPart.Items())
        if (const auto* text = dynamic_cast<const kprint::CCadText*>(item.get())) {
            EXPECT_EQ(text->m_sText.trimmed(), "AB 12");
            EXPECT_EQ(text->m_nHeight, 5);
            EXPECT_EQ(text->m_nLayer, 2);
        }
    // Numbers outside the library: false, the part empty.
    for (int n : {0, 3, -1}) {
        kprint::CPart none;
        EXPECT_FALSE(file.Load(&none, n, false)) << n;
        EXPECT_EQ(none.GetCount(), 0);
    }
    EXPECT_TRUE(report.messages.isEmpty());
    EXPECT_EQ(report.waits, 0);
}

TEST_F(CadFiles, RepeatCounts)
{
    // The square's "N" record follows its "M" record 5000.
    PatchRecord(Brn(), 5001, CCutRecord('N', 3));
    kprint::CPartFile file(&report);
    ASSERT_TRUE(file.Open(Brn()));
    kprint::CPart thrice;
    ASSERT_TRUE(file.Load(&thrice, 1, false));
    EXPECT_EQ(LinesOf(thrice).size(), 12);

    PatchRecord(Brn(), 5001, CCutRecord('n', 0));
    ASSERT_TRUE(file.Open(Brn()));
    kprint::CPart none;
    EXPECT_TRUE(file.Load(&none, 1, false));
    EXPECT_EQ(none.GetCount(), 0);

    // A count that would read a part forever is bounded.
    PatchRecord(Brn(), 5001, CCutRecord('N', 1e9f));
    ASSERT_TRUE(file.Open(Brn()));
    kprint::CPart many;
    EXPECT_TRUE(file.Load(&many, 1, false));
    EXPECT_EQ(LinesOf(many).size(), 4000);
}

TEST_F(CadFiles, KindsAndSiblingsByExtension)
{
    const struct {
        const char* name;
        int kind;
    } kinds[] = {
        {"a/4711.BRN", kprint::CADFILE_PARTS}, {"a/4711.b01", kprint::CADFILE_PARTS}, {"x.backup/1.DXF", kprint::CADFILE_DXF},
        {"x.b/part.exf", kprint::CADFILE_EXF}, {"run.taf", kprint::CADFILE_PLATES}, {"run.T01", kprint::CADFILE_PLATES},
        {"k.dkl", kprint::CADFILE_DKL}, {"x.backup/readme", -1}, {"notes.txt", kprint::CADFILE_PLATES},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(kprint::CCadFile::KindOfPath(QString::fromUtf8(k.name)), k.kind) << k.name;

    // A plate file in a folder with a dot takes the part library beside it.
    QDir(Dir()).mkdir("Data.v2");
    const QString folder = Path("Data.v2");
    WriteRun(folder, 4711);
    kprint::CPlateFile plates(&report);
    ASSERT_TRUE(plates.Open(folder + "/4711.TAF"));
    EXPECT_EQ(plates.m_PartFile.GetFilePath(), folder + "/4711.BRN");
    EXPECT_TRUE(plates.m_PartFile.IsOpen());

    // A numbered plate file takes the numbered library, whatever its case.
    QFile::rename(folder + "/4711.TAF", folder + "/4711.t01");
    QFile::rename(folder + "/4711.BRN", folder + "/4711.b01");
    EXPECT_EQ(kprint::CPlateFile::PartLibraryOf(folder + "/4711.t01"), folder + "/4711.b01");
    QFile::rename(folder + "/4711.b01", folder + "/4711.B01");
    ASSERT_TRUE(plates.Open(folder + "/4711.t01"));
    EXPECT_EQ(plates.m_PartFile.GetFilePath(), folder + "/4711.B01");
    kprint::CPlate plate(false);
    ASSERT_TRUE(plates.Load(&plate, 1, false));
    EXPECT_EQ(plate.Parts().size(), 3u);

    // A folder named like a part library holds a part library only by the file's extension.
    QDir(Dir()).mkdir("x.backup");
    QFile::copy(Brn(), Path("x.backup/1.BRN"));
    kprint::CPartFile parts(&report);
    EXPECT_TRUE(parts.Open(Path("x.backup/1.BRN")));
    EXPECT_FALSE(parts.Open(Path("x.backup/readme")));
    EXPECT_EQ(report.messages, QStringList{"File type not supported!"});

    // A ".dkl" file opens and reads nothing.
    WriteBytes(Path("k.dkl"), "anything");
    ASSERT_TRUE(parts.Open(Path("k.dkl")));
    kprint::CPart empty;
    EXPECT_TRUE(parts.Load(&empty, 1, false));
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(CadFiles, PlatesPlaceTheirParts)
{
    kprint::CPlateFile file(&report);
    ASSERT_TRUE(file.Open(Taf()));
    EXPECT_EQ(file.GetCount(), 1);
    kprint::CPlate plate(false);
    ASSERT_TRUE(file.Load(&plate, 1, false));
    EXPECT_EQ(plate.GetCount(), 3);
    EXPECT_EQ(plate.m_dMaxX, 20000);
    EXPECT_EQ(plate.m_dMaxY, 10000);
    EXPECT_FLOAT_EQ(plate.m_fThickness, 1.25f);
    EXPECT_EQ(plate.m_nMaterial, 3);
    ASSERT_EQ(plate.Parts().size(), 3u);
    const kprint::CPart& second = *plate.Parts()[1];
    EXPECT_EQ(second.m_nLibraryIndex, 2);
    EXPECT_EQ(second.GetOffset(), kprint::XY(2000, 1000 * 0));
    // The turned placement: the square turned a quarter turn about its origin.
    const kprint::CPart& third = *plate.Parts()[2];
    EXPECT_EQ(third.GetOffset(), kprint::XY(5000, 1000));
    EXPECT_NEAR(third.m_dMinX, -1000, 0.01);
    EXPECT_NEAR(third.m_dMaxY, 1000, 0.01);
    EXPECT_FALSE(file.Load(&plate, 2, false));
}

TEST_F(CadFiles, BrokenCuttingFiles)
{
    // A part library cut off inside its first part: the end is reported, the part stays empty.
    const QByteArray whole = ReadBytes(Brn());
    WriteBytes(Path("cut.BRN"), whole.left(5003 * 13 + 5));
    kprint::CPartFile parts(&report);
    ASSERT_TRUE(parts.Open(Path("cut.BRN")));
    kprint::CPart part;
    EXPECT_FALSE(parts.Load(&part, 1, false));
    EXPECT_EQ(part.GetCount(), 0);
    EXPECT_EQ(report.messages, QStringList{"Unexpected end of file !"});
    EXPECT_FALSE(parts.IsOpen());

    // A directory entry that points into the directory or at no "M" record.
    PatchRecord(Brn(), 1, CCutRecord(' ', 2));
    ASSERT_TRUE(parts.Open(Brn()));
    EXPECT_FALSE(parts.Load(&part, 1, false));
    PatchRecord(Brn(), 1, CCutRecord(' ', 5003));
    ASSERT_TRUE(parts.Open(Brn()));
    EXPECT_FALSE(parts.Load(&part, 1, false));

    // A header byte of 200 is 200 placements; placing stops at the end of the file.
    WriteBytes(Path("200.TAF"), Records({CCutRecord('#', 1), CCutRecord('*', 2), CCutRecord(200, 1000, 500, 1),
                                         CCutRecord('X', 0, 0, 1), CCutRecord('R', 0, 0, float(M_PI)),
                                         CCutRecord('X', 100, 0, 2), CCutRecord('Y', 300, 0, 1)}));
    QFile::copy(Brn(), Path("200.BRN"));
    kprint::CPlateFile plates(&report);
    ASSERT_TRUE(plates.Open(Path("200.TAF")));
    kprint::CPlate plate(true);
    EXPECT_TRUE(plates.Load(&plate, 1, false));
    EXPECT_EQ(plate.GetCount(), 200);
    ASSERT_EQ(plate.Parts().size(), 3u);
    EXPECT_NEAR(plate.Parts()[1]->m_dMinX, -1500, 0.01);   // turned by the "R" record's half turn

    // A directory or header pointer past the end, or into the directory: unreadable, no crash.
    for (const QByteArray& bytes : {Records({CCutRecord('#', 1), CCutRecord('*', 99)}),
                                    Records({CCutRecord('#', 2), CCutRecord('*', 1), CCutRecord('*', 3)})}) {
        WriteBytes(Path("bad.TAF"), bytes);
        ASSERT_TRUE(plates.Open(Path("bad.TAF")));
        kprint::CPlate bad(true);
        EXPECT_FALSE(plates.Load(&bad, 1, false)) << bytes.toHex().toStdString();
        EXPECT_FALSE(plates.Load(&bad, 2, false));
    }
    // A file whose first record is not the header of its kind, or that ends inside the directory
    // it announces, is no cutting file: refused when opened, with the reason.
    const struct {
        const char* file;
        QByteArray bytes;
        const char* reason;
    } refused[] = {
        {"bad.TAF", Records({CCutRecord('#', 1e30f), CCutRecord('*', 2)}), "not a valid plate file: it does not begin"},
        {"bad.TAF", Records({CCutRecord('#', std::nanf(""))}), "not a valid plate file: it does not begin"},
        {"bad.TAF", Records({CCutRecord('#', 500)}), "not a valid plate file: it does not begin"},
        {"bad.TAF", Records({CCutRecord('#', 1.5f), CCutRecord('*', 2)}), "not a valid plate file: it does not begin"},
        {"bad.TAF", QByteArray("38 bytes of something else ...."), "not a valid plate file: it does not begin"},
        {"bad.TAF", Records({CCutRecord('#', 2), CCutRecord('*', 3)}), "not a valid plate file: it ends inside its directory of 2"},
        {"bad.BRN", Records({CCutRecord('#', 1), CCutRecord(' ', 5001)}), "not a valid part library: it does not begin"},
        {"bad.BRN", Records({CCutRecord(' ', 5000)}), "not a valid part library: it does not begin"},
        {"bad.BRN", Records({CCutRecord(' ', -1)}), "not a valid part library: it does not begin"},
        {"bad.BRN", Records({CCutRecord(' ', 3), CCutRecord(' ', 5001)}), "not a valid part library: it ends inside its directory of 3"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.bytes.toHex().toStdString());
        WriteBytes(Path(r.file), r.bytes);
        report.messages.clear();
        kprint::CPlateFile plateFile(&report);
        kprint::CPartFile partFile(&report);
        kprint::CCadFile& file = QByteArray(r.file).endsWith("TAF") ? static_cast<kprint::CCadFile&>(plateFile) : partFile;
        EXPECT_FALSE(file.Open(Path(r.file)));
        EXPECT_TRUE(file.WasRefused());
        EXPECT_FALSE(file.IsOpen());
        ASSERT_EQ(report.messages.size(), 1);
        EXPECT_TRUE(report.messages.first().startsWith(QString::fromLatin1(r.file) + " is " + r.reason))
            << report.messages.first().toStdString();
    }
    // A file nothing was written into yet holds nothing, and is no error.
    WriteBytes(Path("new.TAF"), QByteArray());
    report.messages.clear();
    ASSERT_TRUE(plates.Open(Path("new.TAF")));
    EXPECT_FALSE(plates.WasRefused());
    EXPECT_EQ(plates.GetCount(), 0);
    EXPECT_TRUE(report.messages.isEmpty());
}

TEST_F(CadFiles, DxfDrawings)
{
    const QByteArray lf = ReadBytes(Fixture("drawing.dxf"));
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    WriteBytes(Path("drawing.dxf"), lf);
    WriteBytes(Path("drawing_crlf.DXF"), crlf);

    kprint::CPartFile file(&report);
    kprint::CPart fromLf, fromCrLf;
    ASSERT_TRUE(file.Open(Path("drawing.dxf")));
    EXPECT_EQ(file.GetCount(), 1);
    ASSERT_TRUE(file.Load(&fromLf, 1, false));
    ASSERT_TRUE(file.Open(Path("drawing_crlf.DXF")));
    ASSERT_TRUE(file.Load(&fromCrLf, 1, false));
    EXPECT_TRUE(report.messages.isEmpty()) << report.messages.join('|').toStdString();

    // Lines 2 + closed polyline 3, one arc, one circle, one text on the pen layer.
    EXPECT_EQ(Count<kprint::CCadLine>(fromLf), 5);
    EXPECT_EQ(Count<kprint::CCadArc>(fromLf), 1);
    EXPECT_EQ(Count<kprint::CCadCircle>(fromLf), 1);
    EXPECT_EQ(Count<kprint::CCadText>(fromLf), 1);
    EXPECT_EQ(fromLf.GetCount(), fromCrLf.GetCount());
    for (int i = 0; i < fromLf.GetCount(); ++i) {
        EXPECT_TRUE(Near(fromLf.Items()[i]->m_Start, fromCrLf.Items()[i]->m_Start)) << i;
        EXPECT_EQ(fromLf.Items()[i]->m_nLayer, fromCrLf.Items()[i]->m_nLayer) << i;
    }
    for (const auto& item : fromLf.Items()) {
        if (const auto* arc = dynamic_cast<const kprint::CCadArc*>(item.get())) {
            EXPECT_NEAR(arc->m_dSweep, M_PI, 1e-6);   // 270 to 90 degrees, counter-clockwise
            EXPECT_TRUE(Near(arc->m_Start, kprint::XY(1000, 0), 1e-6));
        }
        if (const auto* text = dynamic_cast<const kprint::CCadText*>(item.get())) {
            EXPECT_EQ(text->m_sText, "AB 12");
            EXPECT_EQ(text->m_nLayer, 2);
        }
    }
    // The closed polyline ends where it started.
    const QVector<KLine> lines = LinesOf(fromLf);
    EXPECT_TRUE(Near(lines.last().to, kprint::XY(0, 600)));

    // An arc from 350 to 10 degrees runs 20 degrees counter-clockwise.
    WriteBytes(Path("arc.dxf"), ReadBytes(Fixture("arc350.dxf")));
    kprint::CPart arcPart;
    ASSERT_TRUE(file.Open(Path("arc.dxf")));
    ASSERT_TRUE(file.Load(&arcPart, 1, false));
    ASSERT_EQ(Count<kprint::CCadArc>(arcPart), 1);
    EXPECT_NEAR(dynamic_cast<const kprint::CCadArc*>(arcPart.Items()[0].get())->m_dSweep, 20 * M_PI / 180, 1e-9);

    // Without "EOF" the reader reports the end and keeps nothing, though it read the entities.
    WriteBytes(Path("noeof.dxf"), lf.left(lf.lastIndexOf("EOF")));
    kprint::CPart cut;
    ASSERT_TRUE(file.Open(Path("noeof.dxf")));
    EXPECT_FALSE(file.Load(&cut, 1, false));
    EXPECT_EQ(cut.GetCount(), 0);
    EXPECT_EQ(report.messages, QStringList{"Unexpected end of file !"});
}

TEST_F(CadFiles, DxfLayersFromTheImportFilterSettings)
{
    WriteProfileString("Import Filters", "Torch Layer", "2");
    WriteProfileString("Import Filters", "Pen Layer", "1");
    WriteBytes(Path("drawing.dxf"), ReadBytes(Fixture("drawing.dxf")));
    kprint::CPartFile file(&report);
    kprint::CPart part;
    ASSERT_TRUE(file.Open(Path("drawing.dxf")));
    ASSERT_TRUE(file.Load(&part, 1, false));
    for (const auto& item : part.Items())
        if (dynamic_cast<const kprint::CCadText*>(item.get()))
            EXPECT_EQ(item->m_nLayer, 2);   // texts always go to the pen
        else
            EXPECT_EQ(item->m_nLayer, 2) << "layer 1 of the drawing is the pen now";
}

TEST_F(CadFiles, Exf2Drawings)
{
    WriteBytes(Path("part.exf"), ReadBytes(Fixture("part.exf")));
    kprint::CPartFile file(&report);
    ASSERT_TRUE(file.Open(Path("part.exf")));
    kprint::CPart part;
    ASSERT_TRUE(file.Load(&part, 1, false));
    EXPECT_TRUE(report.messages.isEmpty()) << report.messages.join('|').toStdString();
    // The unit number 0.0393700787 inch is one millimetre: factor 1.
    const QVector<KLine> lines = LinesOf(part);
    ASSERT_EQ(lines.size(), 5);   // two lines and the closed polyline of three; 17 skipped two
    EXPECT_TRUE(Near(lines[0].to, kprint::XY(1000, 0)));
    EXPECT_EQ(lines[0].layer, 1);
    EXPECT_TRUE(Near(lines[4].to, kprint::XY(100, 100)));
    EXPECT_EQ(Count<kprint::CCadCircle>(part), 1);
    EXPECT_EQ(Count<kprint::CCadArc>(part), 1);
    EXPECT_EQ(Count<kprint::CCadText>(part), 1);
    EXPECT_EQ(part.m_nMaterial, 1);

    // An entity of an unknown type asks; Cancel gives up with an empty part, OK skips it.
    WriteBytes(Path("unknown.exf"), ReadBytes(Fixture("unknown.exf")));
    report.answer = false;
    ASSERT_TRUE(file.Open(Path("unknown.exf")));
    kprint::CPart cancelled;
    EXPECT_FALSE(file.Load(&cancelled, 1, false));
    EXPECT_EQ(cancelled.GetCount(), 0);
    EXPECT_EQ(report.questions, QStringList{"CAD entity type 99 not supported.\n\nContinue anyway ?"});
    report.answer = true;
    ASSERT_TRUE(file.Open(Path("unknown.exf")));
    kprint::CPart skipped;
    EXPECT_TRUE(file.Load(&skipped, 1, false));
    EXPECT_EQ(skipped.GetCount(), 1);

    // Not an EXF2 file; a file that ends before its end entity.
    WriteBytes(Path("not.exf"), "EXF1\r\n");
    ASSERT_TRUE(file.Open(Path("not.exf")));
    EXPECT_FALSE(file.Load(&part, 1, false));
    const QByteArray whole = ReadBytes(Fixture("part.exf"));
    WriteBytes(Path("cut.exf"), whole.left(whole.lastIndexOf("*")));
    ASSERT_TRUE(file.Open(Path("cut.exf")));
    EXPECT_FALSE(file.Load(&part, 1, false));
    EXPECT_EQ(part.GetCount(), 0);
    EXPECT_EQ(report.messages, (QStringList{"Not a valid EXF2 file!", "Unexpected end of file !"}));
}
