// The XML document: building, saving and reading back, the empty-handle results, the refusal of
// outside files that are not plain well-formed documents, and the bounds that hold while a file
// is read piece by piece (depth, memory, a stop).
#include "common/PeakMemory.h"
#include "common/TestEnv.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include "platform/ProgramState.h"
#include "platform/XmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <malloc.h>

namespace {

class XmlTest : public CTestEnv {
protected:
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(XmlTest, ChildrenAppendInCallOrderAndMissingThingsReadEmpty)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Root></Root>"));
    CXmlElement root(doc.GetRootElement());
    for (int i = 0; i < 3; ++i)
        CXmlElement(root.InsertChild(-1, "Job")).SetAttribute("n", QString::number(i));
    ASSERT_EQ(root.GetChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        CXmlElement c(root.GetChild(i));
        EXPECT_EQ(c.GetBaseName(), "Job");
        EXPECT_EQ(c.GetAttribute("n"), QString::number(i));
    }
    EXPECT_EQ(root.GetChild(3), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.SelectSingleNode("Catalog"), nullptr);
    CXmlElement none(root.SelectSingleNode("Catalog"));
    EXPECT_EQ(none.GetAttribute("Name"), "");
    EXPECT_EQ(none.GetAttributeCount(), 0);
    EXPECT_EQ(none.GetChildCount(), 0);
    EXPECT_EQ(root.GetAttribute("Missing"), "");
    EXPECT_EQ(root.GetAttributeName(5), "");
    EXPECT_THROW(none.SetAttribute("a", "b"), CXmlError);
    EXPECT_EQ(CXmlNodeList(root.SelectNodes("Job")).GetLength(), 3);
    EXPECT_EQ(root.SelectNodes("Job[1]"), nullptr);
    EXPECT_EQ(root.SelectSingleNode("//Job"), nullptr);
}

TEST_F(XmlTest, BadAttributeNameRaisesAndKeepsEarlierAttributesInOrder)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Root/>"));
    CXmlElement root(doc.GetRootElement());
    root.SetAttribute("Zeta", "1");
    root.SetAttribute("Alpha", "2");
    root.SetAttribute("M10", "3");
    root.SetAttribute("Alpha", "4");  // replaced in place
    try {
        root.SetAttribute("a b", "x");
        FAIL() << "no error raised";
    } catch (const CXmlError& e) {
        EXPECT_EQ(e.Status(), CXmlError::XML_E_INVALIDNAME);
    }
    ASSERT_EQ(root.GetAttributeCount(), 3);
    EXPECT_EQ(doc.ToBytes().trimmed(), QByteArray("<Root Zeta=\"1\" Alpha=\"4\" M10=\"3\"/>"));
}

TEST_F(XmlTest, SaveWithoutFileFailsAndTextsSurviveTheRoundTrip)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Root/>"));
    EXPECT_FALSE(doc.Save(""));
    const QStringList texts = {QString::fromUtf8("Müller"), "a\r\nb\tc", "<&>\"'", "  lead and trail  "};
    CXmlElement root(doc.GetRootElement());
    for (int i = 0; i < texts.size(); ++i)
        root.SetAttribute(QString("a%1").arg(i), texts[i]);
    const QString path = Path("t.xml");
    ASSERT_TRUE(doc.Save(path));
    EXPECT_FALSE(doc.ToBytes().startsWith("<?xml"));

    CXmlDocument back;
    ASSERT_TRUE(back.Load(path));
    CXmlElement r(back.GetRootElement());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(r.GetAttribute(QString("a%1").arg(i)), texts[i]) << i;
    EXPECT_TRUE(back.Save(""));  // its own file now
}

TEST_F(XmlTest, FailedSaveLeavesTheExistingFile)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Root/>"));
    EXPECT_FALSE(doc.Save(Path("no/such/folder/t.xml")));
    EXPECT_FALSE(doc.LastError().isEmpty());
    // A file in a folder where nothing can be created (whoever runs the test): it stays as it was.
    QFile existing("/proc/version");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    const QByteArray before = existing.readAll();
    existing.close();
    EXPECT_FALSE(doc.Save(existing.fileName()));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), before);
}

TEST_F(XmlTest, OutsideFilesThatAreRefused)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool position;  // a parser position is given
    };
    const Case cases[] = {
        {"entity bomb", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<Root x=\"&b;\"/>", true},
        {"outside entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Root>&e;</Root>", true},
        {"not well-formed", "<Root>\n  <Job></Root>", true},
        {"truncated", "<Root><Job Job_Title=\"x", true},
        {"undeclared entity", "<Root a=\"&nope;\"/>", true},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><Root/>", false},
        {"bad UTF-8", "<Root a=\"\xC3\x28\"/>", false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        EXPECT_FALSE(doc.Load(WriteFile("bad.xml", c.bytes))) << c.name;
        EXPECT_FALSE(doc.LastError().isEmpty()) << c.name;
        if (c.position && c.bytes.contains('\n')) {
            EXPECT_GT(doc.ErrorLine(), 1) << c.name;
        }
        EXPECT_EQ(doc.GetRootElement(), nullptr) << c.name;
    }
    CXmlDocument none;
    EXPECT_FALSE(none.Load(Path("missing.xml")));
}

// One element a line, `depth` levels: the element of level L stands on line L.
QByteArray Nested(int depth)
{
    QByteArray text;
    text.reserve(depth * 9);
    for (int i = 0; i < depth; ++i)
        text += "<e>\n";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST_F(XmlTest, NestingBeyondTheBoundIsRefusedWhereItBegins)
{
    const int bound = CXmlDocument::kMaxDepth;
    for (const int depth : {bound + 1, bound + 2, 200000}) {
        for (const bool fromFile : {true, false}) {
            CXmlDocument doc;
            const QByteArray text = Nested(depth);
            EXPECT_FALSE(fromFile ? doc.Load(WriteFile("deep.xml", text)) : doc.LoadXML(QString::fromLatin1(text))) << depth;
            EXPECT_EQ(doc.LastError(), FormatStr(60887, bound)) << depth;
            EXPECT_EQ(doc.ErrorLine(), bound + 1) << depth;
            EXPECT_EQ(doc.ErrorColumn(), 3) << depth;
            EXPECT_EQ(doc.GetRootElement(), nullptr) << depth;
        }
    }
    // At the bound the whole chain is read.
    CXmlDocument doc;
    ASSERT_TRUE(doc.Load(WriteFile("deep.xml", Nested(bound)))) << doc.LastError().toStdString();
    EXPECT_EQ(CXmlElement::Descendants(doc.GetRootElement()).size(), size_t(bound - 1));
}

// `count` attributes of one element, on one line, the value of each `value`.
QByteArray Attributes(int count, const QByteArray& value = "1")
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return text;
}

// The reader checks an element's attributes against each other once its tag is whole, in a time
// that grows with the square of their number (a row of a million took hours, the program deaf to
// Cancel and SIGTERM). An element may have CXmlDocument::kMaxAttributes; one with more is
// refused with the piece of the read that passes the bound, before the reader takes it. What looks
// like attributes in a value, a comment, a CDATA section or an instruction is none.
TEST_F(XmlTest, AnElementOfTooManyAttributesIsRefusedAsItIsRead)
{
    const int bound = CXmlDocument::kMaxAttributes;
    const QByteArray over = Attributes(bound + 1);
    const struct Case {
        const char* what;
        QByteArray text;
        int attributes;   // of the row when read; -1: refused after the first piece
        int line = 1, column = 6;   // where a refused row's tag begins
    } cases[] = {
        {"at the bound", "<Root><Row" + Attributes(bound) + "/></Root>", bound},
        {"'=' in a value", "<Root><Row" + Attributes(1, QByteArray(300000, '=')) + "/></Root>", 1},
        {"in a comment", "<Root><Row a=\"1\"/><!-- <x" + over + "> --></Root>", 1},
        {"in a CDATA section", "<Root><Row a=\"1\"/><![CDATA[<x" + over + ">]]></Root>", 1},
        {"in an instruction", "<Root><Row a=\"1\"/><?x" + over + "?></Root>", 1},
        {"one beyond the bound", "<Root><Row" + over + "/></Root>", -1},
        {"a million", "<Root>\n  <Row" + Attributes(1000000) + "/></Root>", -1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument file;
        int polls = 0;
        const bool read = file.Load(WriteFile("attributes.xml", c.text), [&](qint64, qint64) { return ++polls < 0; });
        CXmlDocument inline_;
        EXPECT_EQ(inline_.LoadXML(QString::fromLatin1(c.text)), read);
        if (c.attributes >= 0) {
            ASSERT_TRUE(read) << file.LastError().toStdString();
            const CXmlElement row(CXmlElement(file.GetRootElement()).GetChild(0));
            EXPECT_EQ(row.GetAttributeCount(), c.attributes);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(file.LastError(), FormatStr(61291, bound));
        EXPECT_EQ(inline_.LastError(), FormatStr(61291, bound));
        EXPECT_EQ(file.ErrorLine(), c.line);
        EXPECT_EQ(file.ErrorColumn(), c.column);
        EXPECT_EQ(polls, 1);   // the second piece passes the bound
    }
}

// A tree built in code may be deeper than any file the reader takes: it is written, walked and
// freed without a call per level.
TEST_F(XmlTest, ATreeOfAnyDepthIsWalkedAndFreed)
{
    const int depth = 300000;
    {
        CXmlDocument doc;
        ASSERT_TRUE(doc.LoadXML("<Root/>"));
        CXmlNode node = doc.GetRootElement();
        for (int i = 0; i < depth; ++i)
            node = CXmlElement(node).InsertChild(-1, i % 2 ? "a" : "b");
        CXmlElement(node).SetAttribute("last", "yes");
        const std::vector<CXmlNode> all = CXmlElement::Descendants(doc.GetRootElement());
        ASSERT_EQ(all.size(), size_t(depth));
        EXPECT_EQ(CXmlElement(all.back()).GetAttribute("last"), "yes");
    }
    // Written and read again: a chain as deep as a file may be comes back whole.
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Root/>"));
    CXmlNode node = doc.GetRootElement();
    for (int i = 1; i < CXmlDocument::kMaxDepth; ++i)
        node = CXmlElement(node).InsertChild(-1, "e");
    CXmlElement(node).SetAttribute("deepest", "1");
    CXmlDocument back;
    ASSERT_TRUE(back.LoadXML(QString::fromUtf8(doc.ToBytes()))) << back.LastError().toStdString();
    EXPECT_EQ(CXmlElement(CXmlElement::Descendants(back.GetRootElement()).back()).GetAttribute("deepest"), "1");
}

TEST_F(XmlTest, DeclaredWesternEncodingsAndUtf16Read)
{
    const struct {
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><Root a=\"M\xFCller \x80\"/>", "Müller €"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><Root a=\"M\xFCller\"/>", "Müller"},
        {"\xEF\xBB\xBF<Root a=\"M\xC3\xBCller\"/>", "Müller"},
        {QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(QString::fromUtf8("<Root a=\"Müller\"/>").utf16()), 2 * 18), "Müller"},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.Load(WriteFile("enc.xml", c.bytes))) << doc.LastError().toStdString();
        EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetAttribute("a"), QString::fromUtf8(c.expected));
    }
}

TEST_F(XmlTest, TextNodesAndPaths)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<a:Root xmlns:a=\"u\">\n  <B><C k=\"1\"/><C k=\"2\"/></B>\n  <B><C k=\"3\"/>text</B>\n</a:Root>"));
    CXmlElement root(doc.GetRootElement());
    EXPECT_EQ(root.GetBaseName(), "Root");
    EXPECT_EQ(root.GetChildCount(), 2);  // the blanks between elements are no nodes
    CXmlNodeList cs(root.SelectNodes("B/C"));
    ASSERT_EQ(cs.GetLength(), 3);
    EXPECT_EQ(CXmlElement(cs.GetItem(2)).GetAttribute("k"), "3");
    EXPECT_EQ(cs.GetItem(3), nullptr);
    CXmlElement second(root.GetChild(1));
    ASSERT_EQ(second.GetChildCount(), 2);
    CXmlElement text(second.GetChild(1));
    EXPECT_EQ(text.GetAttribute("k"), "");
    EXPECT_EQ(text.GetAttributeCount(), 0);
    CXmlElement(root.InsertChild(0, "First"));
    EXPECT_EQ(CXmlElement(root.GetChild(0)).GetBaseName(), "First");
}

// The memory in use now, after what was freed went back to the system.
qint64 ResidentNow()
{
    malloc_trim(0);
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The file: a gigabyte, nested a million levels deep. Only its first levels are written;
// the rest is a hole the reader must never reach.
TEST_F(XmlTest, AGigabyteNestedAMillionDeepIsRefusedWithinItsFirstPiece)
{
    const QString path = Path("deep.xml");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray("<g>").repeated(1000000)), 3000000);
        ASSERT_TRUE(f.resize(1012000110));
    }
    const qint64 before = ResidentNow();
    PeakMemorySinceLast();
    CXmlDocument doc;
    int polls = 0;
    EXPECT_FALSE(doc.Load(path, [&](qint64, qint64 size) {
        EXPECT_EQ(size, 1012000110);
        return ++polls < 0;
    }));
    EXPECT_EQ(polls, 0);   // refused before a second piece was read
    EXPECT_EQ(doc.LastError(), FormatStr(60887, CXmlDocument::kMaxDepth));
    EXPECT_EQ(doc.ErrorLine(), 1);
    EXPECT_EQ(doc.ErrorColumn(), 3 * (CXmlDocument::kMaxDepth + 1));
    EXPECT_FALSE(doc.Stopped());
    EXPECT_LT(PeakMemorySinceLast() - before, qint64(16) << 20);   // not the gigabyte
}

// Rows enough for a tree of tens of megabytes, each with a label of its own.
QByteArray Rows(int count)
{
    QByteArray text = "<Root>\n";
    text.reserve(count * 64);
    for (int i = 0; i < count; ++i)
        text += "<Row TeileID=\"5\" Label=\"L" + QByteArray::number(i) + "\" Amount=\"2\" M1=\"100\"/>\n";
    return text + "</Root>";
}

// The memory a file takes while it is read is bounded whatever it holds: many elements, one long
// value, text or comment (which the reader holds until it ends), also after the root element.
// Each is refused as the bound is passed, not after the whole file was read.
TEST_F(XmlTest, TheMemoryBoundHoldsWhileAFileIsRead)
{
    const qint64 mb = 4;
    const QByteArray longText(3 << 20, 'x');
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"many rows", Rows(200000)},
        {"a long value", "<Root a=\"" + longText + "\"/>"},
        {"a long text", "<Root>" + longText + "</Root>"},
        {"a long comment", "<Root><!--" + longText + "--></Root>"},
        {"a long comment after the root", "<Root/>\n<!--" + longText + "-->"},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.LoadXML("<Before/>"));
        doc.SetMemoryLimit(mb << 20);
        qint64 furthest = 0;
        EXPECT_FALSE(doc.Load(WriteFile("big.xml", c.bytes), [&](qint64 read, qint64) {
            furthest = read;
            return false;
        })) << c.name;
        EXPECT_EQ(doc.LastError(), FormatStr(61180, mb)) << c.name;
        EXPECT_GE(doc.ErrorLine(), 1) << c.name;
        EXPECT_LT(furthest, c.bytes.size() / 2) << c.name;
        EXPECT_FALSE(doc.Stopped()) << c.name;
        EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetBaseName(), "Before") << c.name;   // kept
        // The same text given whole is held to the bound too.
        EXPECT_FALSE(doc.LoadXML(QString::fromLatin1(c.bytes))) << c.name;
        EXPECT_EQ(doc.LastError(), FormatStr(61180, mb)) << c.name;
    }
    // Below the bound a file is read whole.
    CXmlDocument doc;
    doc.SetMemoryLimit(mb << 20);
    ASSERT_TRUE(doc.Load(WriteFile("rows.xml", Rows(3000)))) << doc.LastError().toStdString();
    EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetChildCount(), 3000);
    EXPECT_EQ(CXmlElement(CXmlElement(doc.GetRootElement()).GetChild(2999)).GetAttribute("Label"), "L2999");
    EXPECT_EQ(CXmlDocument::MemoryLimit(), qint64(512) << 20);   // the setting's default
}

// The bound is what the process takes, not a count of its own: the peak memory of a read stopped
// at the bound stays within it, while the same file read without it takes more.
TEST_F(XmlTest, TheBoundIsThePeakMemoryOfTheRead)
{
    const qint64 bound = qint64(24) << 20;
    const QString rows = WriteFile("rows.xml", Rows(100000));
    const QString value = WriteFile("value.xml", "<Root a=\"" + QByteArray(8 << 20, 'v') + "\"/>");
    for (const QString& path : {rows, value}) {
        qint64 free = 0;
        {
            CXmlDocument doc;
            doc.SetMemoryLimit(qint64(4000) << 20);
            const qint64 before = ResidentNow();
            PeakMemorySinceLast();
            ASSERT_TRUE(doc.Load(path)) << doc.LastError().toStdString();
            free = PeakMemorySinceLast() - before;
        }
        EXPECT_GT(free, bound) << path.toStdString();   // the file needs more than the bound
        CXmlDocument doc;
        doc.SetMemoryLimit(bound);
        const qint64 before = ResidentNow();
        PeakMemorySinceLast();
        EXPECT_FALSE(doc.Load(path)) << path.toStdString();
        EXPECT_LE(PeakMemorySinceLast() - before, bound) << path.toStdString();
        EXPECT_EQ(doc.LastError(), FormatStr(61180, 24));
    }
}

// A read stops between two pieces when its poll asks it to and when the program was asked to end
// (SIGTERM); the document keeps what it held.
TEST_F(XmlTest, AReadStopsWhenAskedBetweenItsPieces)
{
    const QString path = WriteFile("rows.xml", Rows(20000));
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadXML("<Before/>"));
    QVector<qint64> reads;
    EXPECT_FALSE(doc.Load(path, [&](qint64 read, qint64 size) {
        EXPECT_EQ(size, QFileInfo(path).size());
        reads << read;
        return reads.size() == 2;
    }));
    EXPECT_TRUE(doc.Stopped());
    EXPECT_EQ(doc.LastError(), _str(61181));
    EXPECT_EQ(reads, QVector<qint64>({CXmlDocument::kReadPiece, 2 * CXmlDocument::kReadPiece}));
    EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetBaseName(), "Before");

    RequestProgramEnd();
    reads.clear();
    EXPECT_FALSE(doc.Load(path, [&](qint64 read, qint64) {
        reads << read;
        return false;
    }));
    ClearProgramEndRequest();
    EXPECT_TRUE(doc.Stopped());
    EXPECT_TRUE(reads.isEmpty());
    // Not stopped: every piece polled, the last one the file's end.
    reads.clear();
    ASSERT_TRUE(doc.Load(path, [&](qint64 read, qint64) {
        reads << read;
        return false;
    }));
    EXPECT_FALSE(doc.Stopped());
    EXPECT_EQ(reads.last(), QFileInfo(path).size());
    EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetChildCount(), 20000);
}

// A file is read in pieces, and what stands across two of them reads as if the file were read
// whole: a character of several bytes in each encoding, a zero byte's line, content after the
// root element (refused where it stands, a comment taken).
TEST_F(XmlTest, WhatStandsAcrossTwoPiecesReadsAsOne)
{
    const qint64 piece = CXmlDocument::kReadPiece;
    const auto utf16 = [](const QString& text, bool little) {
        QByteArray out;
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(little ? lo : hi).append(little ? hi : lo);
        }
        return out;
    };
    const auto utf8 = [](const QString& t) { return t.toUtf8(); };
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");   // four bytes in UTF-8, two units in UTF-16
    const QString euro = QString::fromUtf8("€");
    const struct {
        const char* name;
        QByteArray start;   // a byte-order mark or a declaration
        QString character;
        std::function<QByteArray(const QString&)> encode;
        int unit;           // bytes of a 'p'
    } encodings[] = {
        {"UTF-8 ü", "", QString::fromUtf8("ü"), utf8, 1},
        {"UTF-8 €", "", euro, utf8, 1},
        {"UTF-8 clef", "\xEF\xBB\xBF", clef, utf8, 1},
        {"UTF-16LE clef", "\xFF\xFE", clef, [&](const QString& t) { return utf16(t, true); }, 2},
        {"UTF-16BE €", "\xFE\xFF", euro, [&](const QString& t) { return utf16(t, false); }, 2},
        {"windows-1252 €", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>", euro,
         [](const QString& t) { return CCodec1252::Encode(t); }, 1},
    };
    for (const auto& e : encodings) {
        const QByteArray head = e.start + e.encode("<Root a=\"");
        const QByteArray character = e.encode(e.character);
        // The character's first byte `shift` bytes before the second piece begins: split, or not.
        for (int shift = 0; shift < character.size(); shift += e.unit) {
            const int pad = int((piece - shift - head.size()) / e.unit);
            const QByteArray bytes = head + e.encode(QString(pad, 'p')) + character + e.encode("\"/>");
            ASSERT_EQ(bytes.indexOf(character, head.size()), piece - shift) << e.name;
            CXmlDocument doc;
            ASSERT_TRUE(doc.Load(WriteFile("piece.xml", bytes))) << e.name << " " << shift << " " << doc.LastError().toStdString();
            EXPECT_EQ(CXmlElement(doc.GetRootElement()).GetAttribute("a"), QString(pad, 'p') + e.character) << e.name << " " << shift;
        }
    }

    // A zero byte in the third piece is named by its line.
    {
        QByteArray bytes = "<Root>\n" + QByteArray("<Row/>\n").repeated(int(2 * piece / 7) + 10);
        const int line = int(bytes.count('\n')) + 1;
        bytes += "<Row a=\"x";
        bytes += '\0';
        bytes += "\"/></Root>";
        ASSERT_GT(bytes.size(), 2 * piece);
        CXmlDocument doc;
        EXPECT_FALSE(doc.Load(WriteFile("zero.xml", bytes)));
        EXPECT_EQ(doc.LastError(), FormatStr(61010, QDir::toNativeSeparators(Path("zero.xml")), line));
    }

    // After the root element: content is refused on its line, a comment across two pieces is
    // taken, a comment the file never ends is refused at the end.
    const QByteArray root = "<Root>" + QByteArray(int(piece) - 20, 'r') + "</Root>\n\n";   // ends in the first piece
    const struct {
        const char* name;
        QByteArray tail;
        bool read;
        qint64 line;   // of the refusal
    } tails[] = {
        {"an element", "  \n" + QByteArray(int(piece), ' ') + "<b/>", false, 4},
        {"text", QByteArray(int(piece), '\n') + "junk", false, 3 + piece},
        {"a comment across pieces", "<!--" + QByteArray(int(piece), 'c') + "-->\n<?pi x?>\n", true, 0},
        {"a comment never ended", "<!--" + QByteArray(int(piece), 'c'), false, 3},
    };
    for (const auto& t : tails) {
        CXmlDocument doc;
        const bool read = doc.Load(WriteFile("tail.xml", root + t.tail));
        EXPECT_EQ(read, t.read) << t.name << " " << doc.LastError().toStdString();
        if (!t.read) {
            EXPECT_EQ(doc.ErrorLine(), t.line) << t.name;
        }
        // Given whole, the same.
        CXmlDocument whole;
        EXPECT_EQ(whole.LoadXML(QString::fromLatin1(root + t.tail)), t.read) << t.name;
        if (!t.read) {
            EXPECT_EQ(whole.ErrorLine(), doc.ErrorLine()) << t.name;
            EXPECT_EQ(whole.LastError(), doc.LastError()) << t.name;
        }
    }
}

}  // namespace
