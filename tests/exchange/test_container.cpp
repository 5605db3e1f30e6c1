// The compressed block container: the blocks the writer makes, hand-made bodies, damage, the
// line file and the key, and a seeded round trip over many shapes of input.
#include "common/TestEnv.h"
#include "exchange/CompressedFile.h"
#include "platform/Language.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <random>

namespace {

// One block as it stands in the file.
struct Block {
    uint16_t word = 0;
    int length = -1;   // the length word, -1 when there is none
    QByteArray body;
};

QVector<Block> Blocks(const QByteArray& file)
{
    QVector<Block> out;
    int pos = 0;
    while (pos + 2 <= file.size()) {
        Block b;
        b.word = uint16_t(uint8_t(file[pos]) | (uint8_t(file[pos + 1]) << 8));
        pos += 2;
        if (b.word & 0x4000) {
            b.length = uint8_t(file[pos]) | (uint8_t(file[pos + 1]) << 8);
            pos += 2;
        }
        b.body = file.mid(pos, b.word & 0x3FFF);
        pos += b.word & 0x3FFF;
        out.append(b);
    }
    return out;
}

// A body from bits written as text ("1 01100001 0 000000001 1111 0").
QByteArray Bits(const char* text)
{
    QByteArray out;
    int n = 0;
    uint8_t byte = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '0' && *p != '1')
            continue;
        byte = uint8_t(byte << 1 | (*p == '1'));
        if (++n == 8) {
            out.append(char(byte));
            n = 0;
            byte = 0;
        }
    }
    if (n)
        out.append(char(byte << (8 - n)));
    return out;
}

QByteArray Word(int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF)); }

} // namespace

class Container : public CTestEnv {
protected:
    QByteArray WriteFile(const QByteArray& data, const QByteArray& key = QByteArray(), int chunk = 0)
    {
        CCompressedFile f(Path("c.bin"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        f.SetKey(key);
        if (chunk <= 0)
            f.WriteString(data);
        else
            for (int i = 0; i < data.size(); i += chunk)
                f.WriteString(data.mid(i, chunk));
        f.Close();
        QFile in(Path("c.bin"));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }
    void PutFile(const QByteArray& bytes)
    {
        QFile out(Path("c.bin"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // Everything the file holds, read in chunks of `chunk` bytes.
    QByteArray ReadAll(int chunk = 700)
    {
        COXCompressedFile f(Path("c.bin"), COXCompressedFile::modeRead);
        QByteArray out;
        QByteArray buf(chunk, 0);
        for (;;) {
            const qint64 n = f.Read(buf.data(), chunk);
            out += buf.left(int(n));
            if (n < chunk)
                break;
        }
        return out;
    }
    QStringList Lines(const QByteArray& key = QByteArray())
    {
        CCompressedFile f(Path("c.bin"), COXCompressedFile::modeRead);
        f.SetKey(key);
        QStringList out;
        QByteArray line;
        while (f.ReadString(line))
            out << QString::fromLatin1(line);
        return out;
    }
    // The damage message of reading the file, "" when it reads.
    QString Damage()
    {
        try {
            ReadAll();
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::damaged);
            return e.Message();
        }
        return QString();
    }
};

TEST_F(Container, TheWriterMakesTheBlocksTheFormatNames)
{
    // Nothing written: an empty file that has no line.
    EXPECT_TRUE(WriteFile(QByteArray()).isEmpty());
    EXPECT_TRUE(Lines().isEmpty());

    // 1024 bytes: one full block without a length word, nothing more at Close.
    QByteArray text;
    while (text.size() < 1024)
        text += "Teile;Rohr;" + QByteArray::number(text.size()) + "\n";
    text.truncate(1024);
    QVector<Block> blocks = Blocks(WriteFile(text));
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].word & 0xC000, 0x8000);
    EXPECT_EQ(blocks[0].length, -1);
    EXPECT_EQ(ReadAll(), text);

    // 1025 bytes: a full block and a plain block of one byte.
    blocks = Blocks(WriteFile(text + "x"));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[1].word, 0x0001);
    EXPECT_EQ(blocks[1].body, "x");

    // 2048 repeated bytes: two compressed blocks, each a literal then matches that overlap.
    const QByteArray run(2048, 'a');
    blocks = Blocks(WriteFile(run));
    ASSERT_EQ(blocks.size(), 2);
    for (const Block& b : blocks) {
        EXPECT_EQ(b.word & 0xC000, 0x8000);
        EXPECT_EQ(uint8_t(b.body[0]) >> 7, 1);   // a literal first
        EXPECT_LT(b.body.size(), 200);
    }
    EXPECT_EQ(ReadAll(), run);

    // Random bytes: plain blocks whose header word is the count.
    std::mt19937 rng(7);
    QByteArray noise(2500, 0);
    for (char& c : noise)
        c = char(rng());
    blocks = Blocks(WriteFile(noise));
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].word, 1024);
    EXPECT_EQ(blocks[2].word, 2500 - 2048);
    EXPECT_EQ(ReadAll(333), noise);

    // A compressed last block below 1024 bytes: bits 15 and 14, the length word its count.
    blocks = Blocks(WriteFile(run.left(1500)));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[1].word & 0xC000, 0xC000);
    EXPECT_EQ(blocks[1].length, 1500 - 1024);
}

TEST_F(Container, HandMadeBodiesAndDamage)
{
    // Literal 'a', a match at position 1 of 17 bytes, the end bit: 18 times 'a'.
    const QByteArray body = Bits("1 01100001  0 000000001 1111  0");
    PutFile(Word(0x8000 | body.size()) + body);
    EXPECT_EQ(ReadAll(), QByteArray(18, 'a'));
    // Another writer's explicit end mark (a whole 9-bit position 0) ends the block as well.
    const QByteArray marked = Bits("1 01100001  0 000000001 1111  0 000000000  1 01100010");
    PutFile(Word(0x8000 | marked.size()) + marked);
    EXPECT_EQ(ReadAll(), QByteArray(18, 'a'));

    // Damage, each with the offset of the block.
    QByteArray longRun = Bits("1 01100001");
    QByteArray tokens;
    for (int i = 0; i < 70; ++i)
        tokens += "0 000000001 1111 ";
    longRun = Bits(("1 01100001 " + tokens + " 0").constData());
    const QByteArray good = Word(3) + "abc";
    const struct { QByteArray file; QString what; } cases[] = {
        {good + Word(0x8000 | longRun.size()) + longRun, "more than 1024"},
        {good + Word(1025) + QByteArray(1025, 'x'), "1025"},
        {good + QByteArray(1, 5), "header"},
        {good + Word(0xC000 | body.size()) + QByteArray(1, 18), "header"},
        {good + Word(10) + "abc", "ends inside a block"},
        {good + Word(0xC000 | body.size()) + Word(17) + body, "18 bytes instead of 17"},
        // Every block holds at least one byte: zero bytes where a block begins are no block.
        {good + Word(0) + Word(2) + "ab", _str(61057)},
        {good + Word(0x8000), _str(61057)},
        {good + Word(0xC000) + Word(0), _str(61057)},
    };
    for (const auto& c : cases) {
        PutFile(c.file);
        const QString message = Damage();
        EXPECT_TRUE(message.contains(c.what)) << c.what.toStdString() << ": " << message.toStdString();
        EXPECT_EQ(message, FormatStr(60550, Path("c.bin"), "5", message.section(": ", 1))) << c.what.toStdString();
    }
}

// A file of 2^31 - 1 zero bytes (sparse, as a broken copy leaves one) is named at its first two
// bytes, by the reader and by the length's walk over the block headers, where reading it as a
// billion empty blocks took most of a minute.
TEST_F(Container, AFileOfZerosIsDamagedAtItsFirstByte)
{
    {
        QFile sparse(Path("c.bin"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(sparse.resize(COXCompressedFile::kMaxFileBytes));
    }
    const QString said = FormatStr(60550, Path("c.bin"), "0", _str(61057));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Damage(), said);
    try {
        COXCompressedFile f(Path("c.bin"), COXCompressedFile::modeRead);
        f.GetUncompressedLength();
        ADD_FAILURE() << "the length of a file of zeros was found";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Message(), said);
    }
    EXPECT_LT(clock.elapsed(), TestTimeLimit(2000));
}

TEST_F(Container, LinesAndTheKey)
{
    WriteFile("a\r\nb\n");
    EXPECT_EQ(Lines(), QStringList({"a\r", "b"}));
    WriteFile("a\nb");
    EXPECT_EQ(Lines(), QStringList({"a", "b"}));   // the last line without a line feed too

    const QByteArray text = "KUF V1.10\nLine two\nZeile drei\n";
    for (const QByteArray& key : {QByteArray("k"), QByteArray(200, 'Q'), QByteArray("Geheim")}) {
        const QByteArray file = WriteFile(text, key);
        EXPECT_EQ(Lines(key).join("\n") + "\n", QString::fromLatin1(text));
        EXPECT_NE(Lines(), Lines(key));
    }
    // A byte equal to its key byte stays as it is in the stream.
    WriteFile("aXb", "X");
    {
        COXCompressedFile raw(Path("c.bin"), COXCompressedFile::modeRead);
        char buf[3];
        ASSERT_EQ(raw.Read(buf, 3), 3);
        EXPECT_EQ(buf[0], char('a' ^ 'X'));
        EXPECT_EQ(buf[1], 'X');
        EXPECT_EQ(buf[2], char('b' ^ 'X'));
    }

    // A key set after the first line: that line plain, the rest scrambled, read back the same way.
    {
        CCompressedFile f(Path("c.bin"), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        f.WriteString(QByteArray("plain\n"));
        f.SetKey(QByteArray("code"));
        f.WriteString(QByteArray("hidden\nmore\n"));
        f.Close();
    }
    EXPECT_EQ(ReadAll().left(6), "plain\n");
    EXPECT_NE(ReadAll().mid(6, 6), "hidden");
    CCompressedFile f(Path("c.bin"), COXCompressedFile::modeRead);
    QByteArray line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "plain");
    f.SetKey(QByteArray("code"));
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "hidden");
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "more");
    EXPECT_FALSE(f.ReadString(line));
}

TEST_F(Container, OpeningSeekingAndLength)
{
    COXCompressedFile f;
    CFileException::Cause cause = CFileException::none;
    EXPECT_FALSE(f.Open(Path("c.bin"), COXCompressedFile::modeReadWrite, &cause));
    EXPECT_EQ(cause, CFileException::accessDenied);
    EXPECT_THROW(COXCompressedFile(Path("missing.bin"), COXCompressedFile::modeRead), CFileException);
    char c;
    EXPECT_THROW(f.Read(&c, 1), CFileException);

    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "row " + QByteArray::number(i) + "\n";
    WriteFile(text);
    COXCompressedFile r(Path("c.bin"), COXCompressedFile::modeRead);
    EXPECT_EQ(r.GetUncompressedLength(), quint64(text.size()));
    EXPECT_EQ(r.Seek(1500, 0), 1500u);
    char buf[10];
    ASSERT_EQ(r.Read(buf, 10), 10);
    EXPECT_EQ(QByteArray(buf, 10), text.mid(1500, 10));
    r.Seek(-5, 2);
    ASSERT_EQ(r.Read(buf, 10), 5);
    EXPECT_EQ(QByteArray(buf, 5), text.right(5));
    r.Seek(3, 0);
    ASSERT_EQ(r.Read(buf, 4), 4);
    EXPECT_EQ(QByteArray(buf, 4), text.mid(3, 4));
    EXPECT_THROW(r.Seek(-1, 0), CFileException);
}

// Many shapes of input written in random pieces and read back. The seed is in the message.
TEST_F(Container, SeededRoundTrips)
{
    const unsigned seed = std::random_device()();
    std::mt19937 rng(seed);
    for (int round = 0; round < 2000; ++round) {
        const int shape = int(rng() % 5);
        int size = int(rng() % 5001);
        if (shape == 4)
            size = qMax(0, 1024 * int(1 + rng() % 4) + int(rng() % 3) - 1);
        QByteArray data;
        data.reserve(size);
        while (data.size() < size) {
            switch (shape) {
            case 0: data += char(rng()); break;
            case 1: data += "ACGT"[rng() % 4]; break;
            case 2: data += "M" + QByteArray::number(int(rng() % 100)) + "=" + QByteArray::number(int(rng() % 5000)) + "\r\n"; break;
            default: data += QByteArray(int(1 + rng() % 300), char('a' + rng() % 3)); break;
            }
        }
        data.truncate(size);
        WriteFile(data, QByteArray(), int(1 + rng() % 1500));
        ASSERT_EQ(ReadAll(int(1 + rng() % 2000)), data) << "seed " << seed << " round " << round;
    }
}

// kdbtool reads its texts from the language file beside it: every refusal says why.
TEST_F(Container, KdbtoolSaysWhyItRefuses)
{
    PutFile(Word(3) + "abc" + Word(10) + "abc");   // ends inside its second block
    const struct {
        QStringList args;
        QString reason;   // how the text after "kdbtool: " begins
    } cases[] = {
        {{"container", "unpack", Path("c.bin"), Path("c.txt")}, FormatStr(60550, Path("c.bin"), "5", "").section(':', 0, 0)},
        {{"container", "unpack", Path("none.kuf"), Path("c.txt")}, FormatStr(60500, Path("none.kuf"), "")},
        {{"container", "pack", Path("none.txt"), Path("n.kuf")}, Path("none.txt") + ": "},
        {{"create", Path("new.mdb"), Path("none.sql")}, "cannot read "},
    };
    for (const auto& c : cases) {
        QProcess tool;
        tool.start(BinDir() + "/kdbtool", c.args);
        ASSERT_TRUE(tool.waitForFinished(30000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(tool.exitCode(), 1) << c.args.join(' ').toStdString();
        const QString said = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
        ASSERT_TRUE(said.startsWith("kdbtool: ")) << said.toStdString();
        const QString reason = said.mid(9);
        EXPECT_TRUE(reason.startsWith(c.reason)) << said.toStdString();
        EXPECT_GT(reason.size(), c.reason.size()) << said.toStdString();
    }
}
