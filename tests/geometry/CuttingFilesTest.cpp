// Part file and plate file writers, read back by the reader rules of docs/cutting-files.md.
#include "CutFileReader.h"
#include "common/TestEnv.h"
#include "geometry/CadItems.h"
#include "geometry/CuttingFiles.h"
#include "platform/BinaryIO.h"
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTextStream>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <gtest/gtest.h>

namespace {

// Gives an empty array both for a file that cannot be opened and for an empty one, so a caller
// that expects content fails at its own comparison.
QByteArray ReadCutFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using cutread::TempFilesOf;

// What an open writer of target has written so far (its one temporary file).
QByteArray WrittenSoFar(const QString& target)
{
    // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return void.
    // With no temporary file, or with several, the failure lists the names found and the call
    // below returns an empty array.
    EXPECT_EQ(TempFilesOf(target).size(), 1) << TempFilesOf(target).join(' ').toStdString();
    return cutread::WrittenSoFar(target);
}

// A record is 13 bytes: one code byte and three 4-byte floats, so record 2 starts at byte 26. A
// record past the end of the file is reported as a test failure, not as a return value.
CCutRecord RecordAt(const QByteArray& file, qint64 index)
{
    CCutRecord r;
    EXPECT_TRUE(CCutRecord::Decode(file, index * 13, r)) << "record " << index;
    return r;
}

// Four torch lines from the origin through (side, 0), (side, side) and (0, side). The index modulo
// 4 leads the last line back to the first corner. Each line starts where the one before it ended,
// so the part needs no move between them.
std::vector<std::unique_ptr<CCadItem>> Square(int side)
{
    std::vector<std::unique_ptr<CCadItem>> items;
    const XY c[4] = {XY(0, 0), XY(side, 0), XY(side, side), XY(0, side)};
    for (int i = 0; i < 4; ++i)
        items.push_back(std::make_unique<CCadLine>(c[i], c[(i + 1) % 4], TOOL_TORCH));
    return items;
}

// The pointers in the result do not own the items. The vector passed in must outlive every use of
// the view, so the tests keep it in a local variable.
std::vector<const CCadItem*> View(const std::vector<std::unique_ptr<CCadItem>>& items)
{
    std::vector<const CCadItem*> out;
    for (const auto& i : items)
        out.push_back(i.get());
    return out;
}

// Numbers are printed with six significant digits, so floats that differ only in their last bits
// give the same text. Checks that need the exact value compare the float or the bytes instead.
QString Describe(const CCutRecord& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(QChar(r.code)).arg(double(r.a)).arg(double(r.b)).arg(double(r.c));
}

// Expects the exception of a refused write and returns it.
template<class F>
CCuttingFileError Refusal(F&& write)
{
    // An exception of another type is not caught here and reaches the test framework. When nothing
    // is thrown, the failure is recorded and a placeholder with string id 0 is returned, so the
    // caller's check of the id fails as well.
    try {
        write();
    } catch (const CCuttingFileError& e) {
        return e;
    }
    ADD_FAILURE() << "no CCuttingFileError thrown";
    return CCuttingFileError(0, {}, {});
}

// While it lives, the file system refuses to grow a file of this process past bytes (EFBIG).
class CFileSizeLimit {
public:
    // SIGXFSZ ends the process by default when a write passes the limit. It has to be ignored
    // before the limit is lowered, so that the write returns an error that the writer under test
    // can handle.
    explicit CFileSizeLimit(qint64 bytes) : m_oldSignal(std::signal(SIGXFSZ, SIG_IGN))
    {
        m_bSet = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        struct rlimit small = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets the
        // destructor raise the soft one again without special rights.
        small.rlim_cur = rlim_t(bytes);
        m_bSet = m_bSet && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~CFileSizeLimit()
    {
        // The limit goes back first and the signal handler second, so at no point does the small
        // limit apply with the default signal action. Nothing is restored if the limit could not
        // be read or set.
        if (m_bSet)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    // Tests assert this before the write they expect to fail; without the limit the write would go
    // through and the test would prove nothing.
    bool IsSet() const { return m_bSet; }

private:
    struct rlimit m_old;
    void (*m_oldSignal)(int);
    bool m_bSet = false;
};

class CuttingFiles : public CTestEnv {};

} // namespace

// ---------------------------------------------------------------------------------------
// Part file

TEST_F(CuttingFiles, SquarePartMatchesFixture)
{
    const QString path = Path("4711.BRN");
    CPartFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);   // opening writes nothing
    const auto items = Square(1000);
    EXPECT_EQ(file.WritePart(3, 1.5, View(items)), 1);
    file.Close();
    // A closed writer reports -1, which tells it apart from an open one that has no parts yet (0).
    EXPECT_EQ(file.GetPartCount(), -1);

    const QByteArray bytes = ReadCutFileBytes(path);
    // 5009 records of 13 bytes: records 0 to 4999 for the count and the directory, then nine for
    // the part, which are 'M', 'N', a 'W', four 'R', a 'W' and 'E'.
    ASSERT_EQ(bytes.size(), 65117);
    // The code byte is a blank (0x20) and the float behind it is 1.0 in little-endian order, the
    // number of parts.
    EXPECT_EQ(bytes.left(5), QByteArray::fromHex("200000803f"));

    QFile fixture(QStringLiteral(KESTRIN_FIXTURES "/geometry/square_part.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&fixture);
    QSet<qint64> listed;
    // Each fixture line holds a record number, a code and three floats, separated by blanks. Empty
    // lines and lines that start with '#' are skipped.
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        const qint64 index = f[0].toLongLong();
        // The blank code is written as "_" in the fixture, since a real blank would be lost when
        // the line is split.
        const char code = f[1] == "_" ? ' ' : f[1].at(0).toLatin1();
        const CCutRecord expected(quint8(code), f[2].toFloat(), f[3].toFloat(), f[4].toFloat());
        EXPECT_EQ(Describe(RecordAt(bytes, index)), Describe(expected)) << "record " << index;
        listed.insert(index);
    }
    // Records the fixture does not list have to be zero in all 13 bytes. This covers the unused
    // directory entries, so a stray write there is found too.
    for (qint64 i = 0; i < 5009; ++i) {
        if (!listed.contains(i)) {
            ASSERT_EQ(bytes.mid(i * 13, 13), QByteArray(13, '\0')) << "record " << i;
        }
    }

    cutread::KPart part;
    ASSERT_TRUE(cutread::ReadPart(bytes, 1, part));
    EXPECT_EQ(part.material, 3);
    EXPECT_EQ(part.repeat, 1);
    // The 'W' that switches the tool on, four 'R' and the 'W' that switches it off; the reader
    // leaves out 'M', 'N' and 'E'.
    EXPECT_EQ(part.items.size(), 6);
}

// Checks the record list of a part without any file. Item coordinates are in tenths of a
// millimetre and the records in millimetres, so an x of 103 is expected as 10.3. Text heights are
// expected unscaled.
TEST_F(CuttingFiles, PartRecords)
{
    auto line = [](XY a, XY b, TOOLCODE t) { return std::unique_ptr<CCadItem>(new CCadLine(a, b, t)); };
    auto r = [](char code, float a = 0, float b = 0, float c = 0) { return CCutRecord(quint8(code), a, b, c); };
    // Half the chord over the radius is 2.5 / 100 = 0.025, which gives an angle of about 2.87
    // degrees, or 0.05 radians.
    const double apart = 2 * std::asin(0.025) * 180 / M_PI;   // 5 units apart on radius 100
    // The items come from a function because a vector of unique_ptr cannot be copied out of an
    // initializer list. The name shows up in the trace of a failing case.
    struct Case {
        const char* name;
        std::function<std::vector<std::unique_ptr<CCadItem>>()> items;
        QVector<CCutRecord> records;   // between 'N' and 'E'
    };
    const Case cases[] = {
        {"a gap of 0.5 mm writes no move",
         [&] {
             // The line starts 5 units from the origin, exactly the limit. The pen position stays
             // at the origin, so the single 'R' runs from there to the line's end: 103 / 10 and 4
             // / 10.
             std::vector<std::unique_ptr<CCadItem>> v;
             v.push_back(line(XY(3, 4), XY(103, 4), TOOL_TORCH));
             return v;
         },
         {r('W', 66), r('R', 10.3f, 0.4f), r('W', 48)}},
        {"a gap over 0.5 mm: tool off and a rapid move",
         [&] {
             // 5.01 units is just over the limit. The move of 0.501 is written on its own with the
             // tool off, and the line then keeps its full length of 10.
             std::vector<std::unique_ptr<CCadItem>> v;
             v.push_back(line(XY(5.01, 0), XY(105.01, 0), TOOL_TORCH));
             return v;
         },
         {r('W', 48), r('R', 0.501f), r('W', 66), r('R', 10), r('W', 48)}},
        {"tool 3 after tool 1, then the pen",
         [&] {
             // The second line is travelled with the tool off (48), so its 'R' appears between two
             // 'W' records. The pen line then gets its own tool value, 70, and the part ends with
             // the tool off again.
             std::vector<std::unique_ptr<CCadItem>> v;
             v.push_back(line(XY(0, 0), XY(100, 0), TOOL_TORCH));
             v.push_back(line(XY(100, 0), XY(100, 100), TOOL_PATH));
             v.push_back(line(XY(100, 100), XY(0, 100), TOOL_PEN));
             return v;
         },
         {r('W', 66), r('R', 10), r('W', 48), r('R', 0, 10), r('W', 70), r('R', -10), r('W', 48)}},
        {"texts: upper case, padded, one '&' per three",
         [&] {
             // The first number of 'T' is the text length rounded up to a multiple of three: 2
             // becomes 3 and 4 becomes 6. Characters are written as signed bytes, so the
             // upper-case form of the second text, 196, appears as 196 - 256 = -60. A character
             // outside Latin-1 becomes '?' (63).
             std::vector<std::unique_ptr<CCadItem>> v;
             v.push_back(std::make_unique<CCadText>(XY(0, 0), 5, QStringLiteral("ab"), 0.5));
             v.push_back(std::make_unique<CCadText>(XY(0, 0), 3, QStringLiteral("\u00E4"), 0));
             v.push_back(std::make_unique<CCadText>(XY(0, 0), 3, QStringLiteral("x\u4E00yz"), 0));
             return v;
         },
         {r('T', 3, 5, 0.5f), r('&', 65, 66, 32), r('T', 3, 3), r('&', -60, 32, 32), r('T', 6, 3), r('&', 88, 63, 89),
          r('&', 90, 32, 32)}},
        {"circle: the pen goes to its centre and stays",
         [&] {
             // The torch line starts at the circle's centre and needs no move before it, which
             // shows that the writer takes the centre as the pen position after an 'L'. The 'L'
             // has a centre offset of 0, 0 and the radius 100 / 10.
             std::vector<std::unique_ptr<CCadItem>> v;
             auto c = std::make_unique<CCadCircle>(XY(500, 300), 100);
             c->m_nTool = TOOL_TORCH;
             v.push_back(std::move(c));
             v.push_back(line(XY(500, 300), XY(600, 300), TOOL_TORCH));
             return v;
         },
         {r('W', 48), r('R', 50, 30), r('W', 66), r('L', 0, 0, 10), r('R', 10), r('W', 48)}},
        {"arcs: centre from the pen, signed sweep, a full circle as 2 pi",
         [&] {
             // The pen is at the origin and the centre at (0, 100), hence the offset 0, 10. The
             // quarter turn to (100, 100) runs counter-clockwise and has a positive sweep.
             std::vector<std::unique_ptr<CCadItem>> v;
             auto a = std::make_unique<CCadArc>(XY(0, 100), XY(0, 0), XY(100, 100));
             a->m_nTool = TOOL_TORCH;
             v.push_back(std::move(a));
             // The second arc ends 5 units from its start, within the 0.5 mm limit, and is
             // therefore expected as a whole turn instead of a sweep of 0.05. Its centre lies 100
             // units left of the pen, hence -10, 0.
             const double t = apart * M_PI / 180;
             auto full = std::make_unique<CCadArc>(XY(0, 100), XY(100, 100), XY(100 * std::cos(t), 100 + 100 * std::sin(t)));
             full->m_nTool = TOOL_TORCH;
             v.push_back(std::move(full));
             return v;
         },
         {r('W', 66), r('K', 0, 10, float(M_PI / 2)), r('K', -10, 0, 6.2831855f), r('W', 48)}},
        {"an empty piece", [] { return std::vector<std::unique_ptr<CCadItem>>(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = c.items();
        const QVector<CCutRecord> got = CPartFile::PartRecords(7, 2.0, View(items));
        // Even an empty piece has 'M', 'N' and 'E'. The test stops here if there are fewer,
        // because the lines below index into the list.
        ASSERT_GE(got.size(), 3);
        EXPECT_EQ(Describe(got.first()), Describe(r('M', 7, 2)));
        EXPECT_EQ(Describe(got[1]), Describe(r('N', 1)));
        EXPECT_EQ(Describe(got.last()), Describe(r('E')));
        QStringList g, e;
        // Starts behind 'M' and 'N' and stops before the closing 'E', which were checked above.
        for (int i = 2; i + 1 < got.size(); ++i)
            g << Describe(got[i]);
        for (const CCutRecord& x : c.records)
            e << Describe(x);
        // Both sequences are compared as one string, so a failure shows them whole, including a
        // missing or extra record.
        EXPECT_EQ(g.join(" | ").toStdString(), e.join(" | ").toStdString());
    }
    // Compares the float itself, since Describe would round it to 6.28319. Two pi has to survive
    // the narrowing to float and the encoding unchanged.
    EXPECT_EQ(RecordAt(CCutRecord(quint8('K'), 0, 0, float(2 * M_PI)).Encode(), 0).c, 6.2831855f);
}

// The directory takes records 1 to 4999 and part data starts at record 5000. An entry for a 5000th
// part would land on the first part's 'M' record, so the writer has to refuse before it writes
// anything.
TEST_F(CuttingFiles, PartFileFullAfter4999Parts)
{
    const QString path = Path("1.BRN");
    CPartFile file;
    ASSERT_TRUE(file.Open(path));
    const auto items = Square(100);
    // WritePart returns the number of the new part, counted from 1, so each return value has to
    // equal the loop counter.
    for (int i = 1; i <= CPartFile::MaxParts; ++i)
        ASSERT_EQ(file.WritePart(1, 1.0, View(items)), i);
    const QByteArray before = WrittenSoFar(path);
    const CCuttingFileError e = Refusal([&] { file.WritePart(1, 1.0, View(items)); });
    EXPECT_EQ(e.StringId(), 24120u);
    EXPECT_EQ(e.Inserts(), QStringList{path});
    EXPECT_TRUE(e.Text().contains(path));
    EXPECT_EQ(WrittenSoFar(path), before);
    EXPECT_EQ(file.GetPartCount(), 4999);
    file.Close();
    EXPECT_EQ(ReadCutFileBytes(path), before);
    cutread::KPart part;
    ASSERT_TRUE(cutread::ReadPart(before, 1, part));   // part 1's 'M' record is intact
    ASSERT_TRUE(cutread::ReadPart(before, 4999, part));
    EXPECT_EQ(cutread::Count(before), 4999);
}

// A writer that was never opened, one that is closed and one whose disk write fails all throw the
// same string id, 24123. Open reports failure through its return value instead.
TEST_F(CuttingFiles, FailedWritesThrow)
{
    const auto items = Square(100);
    CPartFile closed;
    CCuttingFileError e = Refusal([&] { closed.WritePart(1, 1.0, View(items)); });
    EXPECT_EQ(e.StringId(), 24123u);

    const QString path = Path("2.BRN");
    CPartFile file;
    ASSERT_TRUE(file.Open(path));
    file.WritePart(1, 1.0, View(items));
    file.Close();
    const QByteArray before = ReadCutFileBytes(path);
    e = Refusal([&] { file.WritePart(1, 1.0, View(items)); });
    EXPECT_EQ(e.StringId(), 24123u);
    // The writer still knows its path after Close and names it in the error.
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(ReadCutFileBytes(path), before);

    CPlateFile plates;
    e = Refusal([&] { plates.WritePlate(CPlateNfo(), 0); });
    EXPECT_EQ(e.StringId(), 24123u);

    // The folder does not exist, so no file can be created in it. The writer has to be left
    // closed.
    EXPECT_FALSE(file.Open(Path("no/such/folder/3.BRN")));
    EXPECT_FALSE(file.IsOpen());

    // The file system refuses the first part's data (a file size limit below it).
    CPartFile limited;
    const QString limitedPath = Path("4.BRN");
    ASSERT_TRUE(limited.Open(limitedPath));
    {
        // 100 bytes is far below byte 65000, where the first part's data begins. The block ends
        // the limit before the checks, because it holds for every file the process writes.
        const CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.IsSet());
        e = Refusal([&] { limited.WritePart(1, 1.0, View(items)); });
    }
    EXPECT_EQ(e.StringId(), 24123u);
    // The number of inserts is asserted first, since the next two lines index into the list.
    ASSERT_EQ(e.Inserts().size(), 2);
    EXPECT_EQ(e.Inserts()[0], limitedPath);
    EXPECT_FALSE(e.Inserts()[1].isEmpty());
    EXPECT_EQ(limited.GetPartCount(), 0);   // nothing counted that is not on disk
}

TEST_F(CuttingFiles, FailedWriteTakesBackThePart)
{
    // A file size limit makes the file system refuse the middle of the third part's data.
    const QString path = Path("6.BRN");
    CPartFile file;
    ASSERT_TRUE(file.Open(path));
    const auto items = Square(100);
    file.WritePart(1, 1.0, View(items));
    file.WritePart(1, 1.0, View(items));
    const QByteArray before = WrittenSoFar(path);
    // Declared outside the block so that the error can be checked after the limit is gone; the
    // values here are only placeholders.
    CCuttingFileError e(0, {}, {});
    {
        // The third part needs nine records, 117 bytes, and there is room for 20. The write is cut
        // off inside its second record.
        const CFileSizeLimit limit(before.size() + 20);
        ASSERT_TRUE(limit.IsSet());
        e = Refusal([&] { file.WritePart(1, 1.0, View(items)); });
    }
    EXPECT_EQ(e.StringId(), 24123u);
    // Neither the bytes that still fitted nor a changed count or directory entry may remain.
    EXPECT_EQ(WrittenSoFar(path), before);
    EXPECT_EQ(file.GetPartCount(), 2);
    EXPECT_EQ(file.WritePart(1, 1.0, View(items)), 3);   // the writer goes on where it was
    file.Close();
    cutread::KPart part;
    EXPECT_TRUE(cutread::ReadPart(ReadCutFileBytes(path), 3, part));
}

TEST_F(CuttingFiles, BookmarkAndRewind)
{
    const QString path = Path("5.BRN");
    CPartFile file;
    ASSERT_TRUE(file.Open(path));
    const auto small = Square(100), big = Square(2000);
    file.WritePart(1, 1.0, View(small));
    // Marks the state with one part. Rewind goes back to it, so the count drops from 2 to 1 and
    // the next part gets number 2 again.
    file.SetBookmark();
    file.WritePart(2, 1.0, View(big));
    file.Rewind();
    EXPECT_EQ(file.GetPartCount(), 1);
    EXPECT_EQ(file.WritePart(3, 1.0, View(small)), 2);
    file.Close();
    const QByteArray bytes = ReadCutFileBytes(path);
    EXPECT_EQ(cutread::Count(bytes), 2);
    cutread::KPart part;
    ASSERT_TRUE(cutread::ReadPart(bytes, 2, part));
    EXPECT_EQ(part.material, 3);
    // The first part and the dropped one take nine records each, so the new part starts at record
    // 5018. The directory holds that number plus 1, 5019.
    EXPECT_EQ(RecordAt(bytes, 2).a, 5000.0f + 9 + 9 + 1);   // behind the dropped part's data
}

// ---------------------------------------------------------------------------------------
// Plate file

namespace {

// Builds a plate of 3000 by 1500 whose placements differ from one another: part numbers run from 1
// to 7 and start again, and each second placement is rotated. A used length or width left at 0
// stands for a plate without a known used size.
CPlateNfo Plate(int placements, int usedLength = 0, int usedWidth = 0)
{
    CPlateNfo p;
    p.m_nMaterial = 2;
    p.m_dThickness = 1.25;
    p.m_nLength = 3000;
    p.m_nWidth = 1500;
    p.m_nUsedLength = usedLength;
    p.m_nUsedWidth = usedWidth;
    for (int i = 0; i < placements; ++i) {
        PLACEMENT pl;
        pl.nPart = i % 7 + 1;
        pl.x = 21 + i;
        pl.y = 21 + 2 * i;
        pl.bRotated = i % 2;
        p.m_Placements.append(pl);
    }
    return p;
}

} // namespace

TEST_F(CuttingFiles, PlateFileLayout)
{
    CPlateFile file;
    ASSERT_TRUE(file.Open(Path("4711.BRN")));
    const QString path = Path("4711.TAF");
    EXPECT_EQ(file.GetFilePath(), path);
    EXPECT_TRUE(file.WritePlate(Plate(3, 1022, 522), 0));
    // The index counts from 0 and has to equal the number of plates written so far, here 1. A
    // wrong index returns false without an exception and leaves the file alone, as the plate count
    // of 2 below confirms.
    EXPECT_FALSE(file.WritePlate(Plate(1), 5));   // only the next plate
    EXPECT_TRUE(file.WritePlate(Plate(2, 0, 800), 1));
    file.Close();
    EXPECT_EQ(file.GetPlateCount(), -1);

    const QByteArray bytes = ReadCutFileBytes(path);
    EXPECT_EQ(Describe(RecordAt(bytes, 0)), "# 2 0 0");
    // The directory takes records 1 to 255, so the first plate's header is at 256 and its three
    // placements at 257 to 259. Unlike in a part file, the entry is the record number itself.
    EXPECT_EQ(Describe(RecordAt(bytes, 1)), "* 256 0 0");
    EXPECT_EQ(Describe(RecordAt(bytes, 2)), "* 260 0 0");   // 257 + 3 placements
    EXPECT_EQ(bytes.size(), (260 + 3) * 13);

    cutread::KPlate plate;
    ASSERT_TRUE(cutread::ReadPlate(bytes, 1, plate));
    EXPECT_EQ(plate.placements, 3);
    EXPECT_EQ(plate.length, 1022.0f);
    EXPECT_EQ(plate.width, 522.0f);
    EXPECT_EQ(plate.thickness, 1.25f);
    ASSERT_EQ(plate.parts.size(), 3);
    // The second placement has i = 1: rotated, x = 21 + 1 and part 1 % 7 + 1 = 2.
    EXPECT_EQ(plate.parts[1].quarter, true);
    EXPECT_EQ(plate.parts[1].x, 22.0f);
    EXPECT_EQ(plate.parts[1].part, 2);
    ASSERT_TRUE(cutread::ReadPlate(bytes, 2, plate));
    // The used width was 800, but the used length was 0. One missing value is enough for both
    // sizes to fall back to the full plate.
    EXPECT_EQ(plate.length, 3000.0f);   // used width 0: the full plate
    EXPECT_EQ(plate.width, 1500.0f);
    EXPECT_FALSE(cutread::ReadPlate(bytes, 3, plate));
}

TEST_F(CuttingFiles, PlateFileNames)
{
    const struct {
        QString in, out;
    } names[] = {
        {"/data/1234.brn", "/data/1234.TAF"},     {"/data/1234.taf", "/data/1234.TAF"},
        {"/data/1234.TAF", "/data/1234.TAF"},     {"/data/run.1/1234.BRN", "/data/run.1/1234.TAF"},
        {"/data/run.1/1234", "/data/run.1/1234.TAF"}, {"C:\\Data.d\\77.x.brn", "C:\\Data.d\\77.TAF"},
        {"1234.brn", "1234.TAF"},
    };
    // The name is cut at the first dot behind the last separator, so "77.x.brn" becomes "77.TAF"
    // and a dot in a folder name does not count. A backslash is a separator too, and a name
    // without an ending gets one.
    for (const auto& n : names)
        EXPECT_EQ(CPlateFile::PlateFileName(n.in), n.out) << n.in.toStdString();

    // The same rule on disk: the file has to end up inside the folder with the dot, not beside it.
    ASSERT_TRUE(QDir(Dir()).mkdir("run.1"));
    CPlateFile file;
    ASSERT_TRUE(file.Open(Path("run.1/1234.brn")));
    file.Close();
    EXPECT_EQ(QDir(Path("run.1")).entryList(QDir::Files), QStringList{"1234.TAF"});
}

TEST_F(CuttingFiles, PlateFileRefusals)
{
    const QString path = Path("9.TAF");
    CPlateFile file;
    ASSERT_TRUE(file.Open(path));
    for (int i = 0; i < CPlateFile::MaxPlates; ++i)
        ASSERT_TRUE(file.WritePlate(Plate(1), i));
    QByteArray before = WrittenSoFar(path);
    // 255 is the correct next index, so the refusal comes from the full directory and not from a
    // wrong index. One more entry would be record 256, which is the first plate's header.
    CCuttingFileError e = Refusal([&] { file.WritePlate(Plate(1), 255); });
    EXPECT_EQ(e.StringId(), 24121u);
    EXPECT_EQ(WrittenSoFar(path), before);
    // The code byte of a plate header is its number of placements, here 1.
    EXPECT_EQ(Describe(RecordAt(before, 256)), Describe(CCutRecord(1, 3000, 1500, 1.25f)));
    file.Close();

    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.WritePlate(Plate(255), 0));
    before = WrittenSoFar(path);
    // The placement count has to fit in the one header byte, so 255 is the largest that can be
    // written and 256 is refused.
    e = Refusal([&] { file.WritePlate(Plate(256), 1); });
    EXPECT_EQ(e.StringId(), 24122u);
    // The inserts are the plate number counted from 1, so index 1 appears as "2", and the number
    // of placements asked for.
    EXPECT_EQ(e.Inserts(), (QStringList{"2", "256"}));
    EXPECT_EQ(WrittenSoFar(path), before);
    EXPECT_EQ(file.GetPlateCount(), 1);
    file.Close();

    // A header byte of 200 and 255 read as that many placements.
    cutread::KPlate plate;
    ASSERT_TRUE(cutread::ReadPlate(before, 1, plate));
    EXPECT_EQ(plate.parts.size(), 255);
    ASSERT_TRUE(file.Open(path));
    file.WritePlate(Plate(200), 0);
    file.Close();
    ASSERT_TRUE(cutread::ReadPlate(ReadCutFileBytes(path), 1, plate));
    // The count has to be read as an unsigned byte. As a signed one, 200 would be -56 and the
    // reader would take no placements.
    EXPECT_EQ(plate.placements, 200);
    EXPECT_EQ(plate.parts.size(), 200);
}

// A file is found under its name only whole: while it is written a file of the name stays as it
// was, and a run that ends without Close (discarded, the writer gone, a failed Close) leaves that
// file and no temporary copy behind.
TEST_F(CuttingFiles, AFileIsUnderItsNameOnlyOnceItIsClosedWhole)
{
    const auto items = Square(100);
    enum EEnd { Closed, Discarded, Destroyed, CloseFails };
    const struct {
        const char* name;
        EEnd end;
        bool plates;
    } cases[] = {
        {"part file closed", Closed, false},       {"part file discarded", Discarded, false},
        {"part writer destroyed", Destroyed, false}, {"part file close fails", CloseFails, false},
        {"plate file closed", Closed, true},       {"plate file discarded", Discarded, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, so that leftovers of one case cannot affect the checks
        // of the next.
        const QString path = Path(QStringLiteral("%1.%2").arg(++n).arg(c.plates ? "TAF" : "BRN"));
        const QByteArray old("the file of an earlier run");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        auto part = std::make_unique<CPartFile>();
        auto plate = std::make_unique<CPlateFile>();
        // Gives access to what both writers share. The pointer must not be used after the switch,
        // because the destroyed case deletes the object behind it.
        CBufferedFile* writer = c.plates ? static_cast<CBufferedFile*>(plate.get()) : part.get();
        ASSERT_TRUE(c.plates ? plate->Open(path) : part->Open(path));
        if (c.plates)
            ASSERT_TRUE(plate->WritePlate(Plate(2), 0));
        else
            part->WritePart(1, 1.0, View(items));
        // Read before the writer ends, because its temporary file is gone afterwards. The closed
        // file is compared with these bytes, so Close may not add or change any.
        const QByteArray written = WrittenSoFar(path);
        EXPECT_EQ(ReadCutFileBytes(path), old);
        EXPECT_EQ(writer->GetFilePath(), path);

        switch (c.end) {
        case Closed:
            c.plates ? plate->Close() : part->Close();
            break;
        case Discarded:
            c.plates ? plate->Discard() : part->Discard();
            break;
        case Destroyed:
            part.reset();
            break;
        case CloseFails: {
            // Deleting the temporary file under the open writer leaves Close with nothing to put
            // under the final name, so it has to fail.
            const QStringList temps = TempFilesOf(path);
            ASSERT_EQ(temps.size(), 1);
            ASSERT_TRUE(QFile::remove(QFileInfo(path).absolutePath() + '/' + temps.first()));
            const CCuttingFileError e = Refusal([&] { part->Close(); });
            EXPECT_EQ(e.StringId(), 24123u);
            ASSERT_EQ(e.Inserts().size(), 2);
            EXPECT_EQ(e.Inserts()[0], path);
            EXPECT_FALSE(e.Inserts()[1].isEmpty());
            EXPECT_FALSE(part->IsOpen());
            break;
        }
        }
        // Only a successful Close replaces the earlier file; after the other endings its old
        // content has to be there unchanged.
        EXPECT_EQ(ReadCutFileBytes(path), c.end == Closed ? written : old);
        EXPECT_EQ(TempFilesOf(path), QStringList());
    }
}

TEST_F(CuttingFiles, ReadBackPartsAndPlacements)
{
    CPartFile parts;
    CPlateFile plates;
    ASSERT_TRUE(parts.Open(Path("77.BRN")));
    // Both writers get the same name. The plate writer changes the ending to TAF, so they do not
    // collide.
    ASSERT_TRUE(plates.Open(Path("77.BRN")));
    const auto a = Square(1000), b = Square(500);
    // The returned numbers go into the placements below and are what links a plate to its parts.
    // Both parts have material 4, so only their size tells them apart.
    const int na = parts.WritePart(4, 2.0, View(a));
    const int nb = parts.WritePart(4, 2.0, View(b));
    CPlateNfo plate = Plate(0, 1022, 1022);
    plate.m_Placements = {PLACEMENT{na, 21, 21, 0}, PLACEMENT{nb, 1523, 21, 1}};
    plates.WritePlate(plate, 0);
    parts.Close();
    plates.Close();

    const QByteArray partBytes = ReadCutFileBytes(Path("77.BRN"));
    const QByteArray plateBytes = ReadCutFileBytes(Path("77.TAF"));
    cutread::KPlate read;
    ASSERT_TRUE(cutread::ReadPlate(plateBytes, 1, read));
    ASSERT_EQ(read.parts.size(), 2);
    for (const cutread::KPlacement& p : read.parts) {
        cutread::KPart part;
        ASSERT_TRUE(cutread::ReadPart(partBytes, p.part, part));
        EXPECT_EQ(part.material, 4);
    }
    cutread::KPart second;
    cutread::ReadPart(partBytes, read.parts[1].part, second);
    // Item 0 switches the tool on and item 1 is the first side. Its length of 500 / 10 = 50 proves
    // that the second placement leads to the smaller square.
    EXPECT_EQ(Describe(second.items[1]), "R 50 0 0");
    EXPECT_TRUE(read.parts[1].quarter);
}

TEST_F(CuttingFiles, ReaderRulesOnOtherLayouts)
{
    // The nesting module's layout: directory to 499, data from 500, an 'R' before each 'X'.
    QVector<QPair<int, CCutRecord>> recs = {
        {0, CCutRecord('#', 2)},          {1, CCutRecord('*', 500)},       {2, CCutRecord('*', 505)},
        {500, CCutRecord(2, 2750, 1500, 2)}, {501, CCutRecord('R', 0, 0, 1.5f)}, {502, CCutRecord('X', 10, 20, 3)},
        {503, CCutRecord('R', 0, 0, 0)},  {504, CCutRecord('X', 900, 20, 1)}, {505, CCutRecord(1, 3000, 1500, 2)},
        {506, CCutRecord('R', 0, 0, float(M_PI))}, {507, CCutRecord('X', 5, 6, 2)},
    };
    // Starts as zeros for records 0 to 507, so the directory entries that are not filled in stay
    // empty.
    QByteArray file(508 * 13, '\0');
    for (const auto& r : recs)
        file.replace(r.first * 13, 13, r.second.Encode());
    cutread::KPlate plate;
    ASSERT_TRUE(cutread::ReadPlate(file, 1, plate));
    ASSERT_EQ(plate.parts.size(), 2);
    // The 'R' record is not a placement: it does not count towards the header's 2, and its angle
    // belongs to the 'X' that follows.
    EXPECT_TRUE(plate.parts[0].turned);
    EXPECT_EQ(plate.parts[0].angle, 1.5f);
    EXPECT_EQ(plate.parts[1].x, 900.0f);
    EXPECT_EQ(plate.parts[1].part, 1);
    ASSERT_TRUE(cutread::ReadPlate(file, 2, plate));
    EXPECT_EQ(plate.length, 3000.0f);
    ASSERT_EQ(plate.parts.size(), 1);
    EXPECT_EQ(plate.parts[0].angle, float(M_PI));

    // Directory pointers into the directory or past the end make that plate unreadable.
    QByteArray bad = file;
    bad.replace(1 * 13, 13, CCutRecord('*', 1).Encode());
    bad.replace(2 * 13, 13, CCutRecord('*', 9000).Encode());
    // The pointer 1 is not greater than the plate count of 2, so it would lie inside the
    // directory. The pointer 9000 passes that check and fails because the file has no such record.
    EXPECT_FALSE(cutread::ReadPlate(bad, 1, plate));
    EXPECT_FALSE(cutread::ReadPlate(bad, 2, plate));

    // A file that ends inside a plate gives the placements read so far.
    ASSERT_TRUE(cutread::ReadPlate(file.left(503 * 13), 1, plate));
    EXPECT_EQ(plate.parts.size(), 1);

    // The fixed 38-byte file left by the post-processing module reads as no plates.
    const QByteArray fixed = QByteArray::fromHex("0000803f0000803f0000803f0000803f") + QByteArray(18, '\0')
                             + QByteArray::fromHex("0000803f");
    ASSERT_EQ(fixed.size(), 38);
    // The first byte is taken as the code, so the count is read from the four bytes behind it.
    // That gives a value far below 1, which is cut to 0.
    EXPECT_EQ(cutread::Count(fixed), 0);
    EXPECT_FALSE(cutread::ReadPlate(fixed, 1, plate));

    // A part without its 'N' record reads with a repeat count of 1.
    QByteArray lib(5003 * 13, '\0');
    lib.replace(0, 13, CCutRecord(' ', 1).Encode());
    // The entry 5001 means record 5000, where the 'M' is.
    lib.replace(13, 13, CCutRecord(' ', 5001).Encode());
    lib.replace(5000 * 13, 13, CCutRecord('M', 2, 1).Encode());
    lib.replace(5001 * 13, 13, CCutRecord('R', 5, 0).Encode());
    lib.replace(5002 * 13, 13, CCutRecord('E').Encode());
    cutread::KPart part;
    ASSERT_TRUE(cutread::ReadPart(lib, 1, part));
    // The record behind 'M' is an 'R', so the repeat count keeps its default and that record is
    // kept as the first item.
    EXPECT_EQ(part.repeat, 1);
    EXPECT_EQ(part.items.size(), 1);
    EXPECT_FALSE(cutread::ReadPart(lib.left(5002 * 13), 1, part));   // ends before its 'E'
}

TEST(CutRecord, CodecMatchesTheLittleEndianWriter)
{
    const CCutRecord records[] = {CCutRecord(' ', 1), CCutRecord('K', -12.5f, 3.25f, 6.2831855f),
                                  CCutRecord(255, 1e30f, -0.0f, 16777216.0f)};
    QByteArray streamed;
    QBuffer buffer(&streamed);
    buffer.open(QIODevice::WriteOnly);
    CLEWriter out(&buffer);
    for (const CCutRecord& r : records)
        r.Write(out);
    // Both ways of writing a record have to give the same bytes. Comparing bytes also covers the
    // sign of -0.0, which a float comparison would not notice.
    EXPECT_EQ(CCutRecord::EncodeAll(records, 3), streamed);
    EXPECT_EQ(records[0].Encode(), QByteArray::fromHex("200000803f0000000000000000"));
    for (int i = 0; i < 3; ++i) {
        CCutRecord back;
        ASSERT_TRUE(CCutRecord::Decode(streamed, i * 13, back));
        EXPECT_TRUE(back == records[i]);
    }
    CCutRecord r;
    // The offset 27 leaves 12 of the 39 bytes, one too few for a record.
    EXPECT_FALSE(CCutRecord::Decode(streamed, 3 * 13 - 12, r));   // whole records only
}
