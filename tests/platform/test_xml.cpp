// The XML document: building, saving and reading back, the empty-handle results, and the
// refusal of outside files that are not plain well-formed documents.
#include "common/TestEnv.h"
#include "platform/Language.h"
#include "platform/XmlDocument.h"

#include <QFile>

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
        if (c.position && c.bytes.contains('\n'))
            EXPECT_GT(doc.ErrorLine(), 1) << c.name;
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

}  // namespace
