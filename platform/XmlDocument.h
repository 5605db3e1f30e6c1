// A small XML document for the job files and the exchange's XML source: elements with their
// attributes in the order they were set, text nodes, loading from outside files and saving.
// Failures the caller must see as results (a missing attribute, a child out of range, a failed
// selection or save) come back as "", 0, null or false; the rest raise CXmlError.
//
// A file is read piece by piece, and its bounds hold while it is read: the nesting depth, and the
// memory its tree and the reader's unfinished token take. Between two pieces the caller's poll may
// stop the reading, and a program asked to end (SIGTERM) stops it.
#pragma once
#include <QString>
#include <QStringView>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// A failed document operation: a status code and a text.
class CXmlError : public std::runtime_error {
public:
    enum { XML_E_POINTER = 1, XML_E_OUTOFMEMORY = 2, XML_E_INVALIDNAME = 3, XML_E_FAIL = 4 };
    CXmlError(int status, const QString& text);
    int Status() const { return m_nStatus; }
    QString Text() const { return m_sText; }

private:
    int m_nStatus;
    QString m_sText;
};

struct CXmlNodeData;
using CXmlNode = std::shared_ptr<CXmlNodeData>;
using CXmlNodeListHandle = std::shared_ptr<const std::vector<CXmlNode>>;

// One node of the tree; text nodes have no name and no attributes. A tree of any depth is freed
// without recursion.
struct CXmlNodeData {
    CXmlNodeData() = default;
    CXmlNodeData(const CXmlNodeData&) = delete;
    CXmlNodeData& operator=(const CXmlNodeData&) = delete;
    ~CXmlNodeData();

    bool bText = false;
    QString sName;                                   // element name, or the text of a text node
    std::vector<std::pair<QString, QString>> attrs;  // in the order they were set
    std::vector<CXmlNode> children;
    std::weak_ptr<CXmlNodeData> owner;               // the document node
};

// Looks at the start tags of a text given piece by piece, ahead of the reader: Qt's reader checks
// a tag's attributes against each other once the tag is whole, in a time that grows with the
// square of their number, so a tag of millions would hold the program for hours. Comments, CDATA
// sections, processing instructions and declarations are passed over.
class CXmlTagScan {
public:
    // False once a start tag has more than CXmlDocument::kMaxAttributes attributes.
    bool Feed(QStringView text);
    // Where the last start tag begins: its line (from 1) and the characters before it on the line.
    qint64 TagLine() const { return m_nTagLine; }
    qint64 TagColumn() const { return m_nTagColumn; }

private:
    enum {
        Text, Open, Bang, CommentOpen, SectionOpen, StartTag, EndTag, Declaration, Comment, Section, Instruction
    } m_eState = Text;
    int m_nMatch = 0;       // how much of a marker was met ("[CDATA[", "-->", "]]>", "?>")
    QChar m_quote;          // the quote of the value the scan stands in
    int m_nAttributes = 0;  // of the start tag
    qint64 m_nLine = 1, m_nColumn = 0;         // where the scan stands
    qint64 m_nTagLine = 0, m_nTagColumn = 0;   // where the last '<' stands
};

class CXmlDocument {
public:
    // The deepest nesting of elements a document may have (the root element is level 1); a file
    // nested deeper is refused by Load and LoadXML.
    static constexpr int kMaxDepth = 256;
    // The most attributes an element may have; an element with more is refused before the reader
    // takes its tag (CXmlTagScan).
    static constexpr int kMaxAttributes = 10000;
    // How much of a file is read at a time.
    static constexpr qint64 kReadPiece = 64 * 1024;

    // Called after each piece of a file: the bytes read so far and the file's size. True stops
    // the reading.
    using CReadPoll = std::function<bool(qint64 read, qint64 size)>;

    CXmlDocument();
    virtual ~CXmlDocument() = default;

    bool IsValid() const { return m_doc != nullptr; }
    // Reads a file; false when it cannot be read, is not well-formed, declares a DOCTYPE or an
    // encoding this program does not read, nests its elements deeper than kMaxDepth, gives an
    // element more than kMaxAttributes attributes or would take more memory than the limit.
    // LastError() then says why (with line and column where the reader stood). Each refusal comes as soon as the piece that shows it is read; the document
    // keeps its tree from before.
    bool Load(const QString& path, const CReadPoll& poll = CReadPoll());
    bool LoadXML(const QString& text);
    // The last Load ended because its poll asked it to or the program was asked to end.
    bool Stopped() const { return m_bStopped; }

    // The most memory a document's tree and the reader's unfinished token may take while it is
    // read: the machine setting "XML Memory" of section Config, in megabytes (default 512, at
    // least 1).
    static qint64 MemoryLimit();
    // Another limit in bytes for this document's reads; 0 goes back to the setting.
    void SetMemoryLimit(qint64 bytes) { m_nMemoryLimit = bytes; }
    // Writes the document as UTF-8 without a declaration through a temporary file, so a failed
    // save leaves an existing file as it was. An empty path means the file it was loaded from.
    bool Save(const QString& path);
    CXmlNode GetRootElement() const;

    // The serialised document, as Save writes it.
    QByteArray ToBytes() const;
    QString LastError() const { return m_sError; }
    qint64 ErrorLine() const { return m_nErrorLine; }
    qint64 ErrorColumn() const { return m_nErrorColumn; }

private:
    bool Fail(const QString& text, qint64 line = 0, qint64 column = 0);

    CXmlNode m_doc;
    QString m_sPath;
    QString m_sError;
    qint64 m_nErrorLine = 0;
    qint64 m_nErrorColumn = 0;
    qint64 m_nMemoryLimit = 0;
    bool m_bStopped = false;
};

class CXmlElement {
public:
    explicit CXmlElement(CXmlNode node = nullptr, bool owner = true);
    virtual ~CXmlElement() = default;

    bool IsValid() const { return m_node != nullptr; }

    QString GetAttribute(const QString& name) const;
    int GetAttributeCount() const;
    QString GetAttributeName(int i) const;
    QString GetAttributeValue(int i) const;
    // Replaces an attribute of the same name in place; a name XML does not allow raises.
    void SetAttribute(const QString& name, const QString& value);

    // A new element inserted before child `index`, or appended when no such child exists.
    CXmlNode InsertChild(int index, const QString& name);
    CXmlNode GetChild(int i) const;
    int GetChildCount() const;
    QString GetBaseName() const;

    // An element name or a "/"-separated path of names below this node; anything else is null.
    CXmlNode SelectSingleNode(const QString& path) const;
    CXmlNodeListHandle SelectNodes(const QString& path) const;

    static bool IsValidName(const QString& name);
    // Every element below `node` in document order (text nodes left out), without recursion.
    static std::vector<CXmlNode> Descendants(const CXmlNode& node);

private:
    CXmlNode m_node;
    bool m_bOwner;
};

class CXmlNodeList {
public:
    CXmlNodeList() = default;
    explicit CXmlNodeList(CXmlNodeListHandle list) : m_list(std::move(list)) {}
    virtual ~CXmlNodeList() = default;

    void Attach(CXmlNodeListHandle list) { m_list = std::move(list); }
    bool IsValid() const { return m_list != nullptr; }
    int GetLength() const { return m_list ? int(m_list->size()) : 0; }
    CXmlNode GetItem(int i) const;

private:
    CXmlNodeListHandle m_list;
};
