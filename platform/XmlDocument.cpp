#include "platform/XmlDocument.h"
#include "platform/FileOpen.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include "platform/ProgramState.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

CXmlError::CXmlError(int status, const QString& text)
    : std::runtime_error(text.toStdString()), m_nStatus(status), m_sText(text)
{
}

namespace {

CXmlNode NewNode(const CXmlNode& owner, bool text, const QString& name)
{
    auto n = std::make_shared<CXmlNodeData>();
    n->bText = text;
    n->sName = name;
    n->owner = owner;
    return n;
}

// The children of `node` named by the path; an empty list when the path is not a list of names.
std::vector<CXmlNode> Select(const CXmlNode& node, const QString& path, bool firstOnly)
{
    std::vector<CXmlNode> level{node};
    const QStringList names = path.split(QLatin1Char('/'));
    for (const QString& name : names)
        if (!CXmlElement::IsValidName(name))
            return {};
    for (int k = 0; k < names.size(); ++k) {
        std::vector<CXmlNode> next;
        const bool last = k == names.size() - 1;
        for (const CXmlNode& n : level) {
            for (const CXmlNode& c : n->children) {
                if (!c->bText && c->sName == names[k]) {
                    next.push_back(c);
                    if (last && firstOnly)
                        return next;
                }
            }
        }
        level.swap(next);
    }
    return level;
}

// The node and everything below it, with a stack of its own: a tree built in code may be deeper
// than a thread's stack would allow.
void Write(QXmlStreamWriter& w, const CXmlNode& top)
{
    struct CLevel {
        const CXmlNodeData* node;
        size_t next;   // the child to write next
    };
    std::vector<CLevel> open;
    const auto start = [&](const CXmlNodeData* n) {
        if (n->bText) {
            w.writeCharacters(n->sName);
            return;
        }
        w.writeStartElement(n->sName);
        for (const auto& a : n->attrs)
            w.writeAttribute(a.first, a.second);
        open.push_back({n, 0});
    };
    start(top.get());
    while (!open.empty()) {
        CLevel& level = open.back();
        if (level.next < level.node->children.size()) {
            start(level.node->children[level.next++].get());
            continue;
        }
        w.writeEndElement();
        open.pop_back();
    }
}

// The encoding a document declares in its first line, lower case; "" when none.
QString DeclaredEncoding(const QByteArray& bytes)
{
    static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*?encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const auto m = re.match(QString::fromLatin1(bytes.left(256)));
    return m.hasMatch() ? m.captured(1).trimmed().toLower() : QString();
}

// What the tree takes as the allocator hands it out, counted on the high side: an element or a
// text node with its control block and its place in the parent's list (which may stand half
// empty), an attribute's pair, a text's block. Names are shared, so a name costs once.
constexpr qint64 kNodeBytes = 176;
constexpr qint64 kAttributeBytes = 64;
qint64 TextBytes(qsizetype length) { return length ? 48 + 2 * qint64(length) : 0; }
// The reader keeps a buffer as long as its longest token (a value, a text, a comment) for good,
// up to six bytes a character, and its pieces of text beside it.
constexpr qint64 kTokenBytesPerChar = 6;
constexpr qint64 kReaderBytes = 8 * CXmlDocument::kReadPiece;

}  // namespace

bool CXmlTagScan::Feed(QStringView text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            ++m_nLine;
            m_nColumn = 0;
        } else {
            ++m_nColumn;
        }
        switch (m_eState) {
        case Text:
            if (c == QLatin1Char('<')) {
                m_eState = Open;
                m_nTagLine = m_nLine;
                m_nTagColumn = m_nColumn - 1;
            }
            break;
        case Open:
            m_nMatch = 0;
            m_quote = QChar();
            if (c == QLatin1Char('!')) {
                m_eState = Bang;
            } else if (c == QLatin1Char('?')) {
                m_eState = Instruction;
            } else if (c == QLatin1Char('/')) {
                m_eState = EndTag;
            } else if (c == QLatin1Char('>')) {
                m_eState = Text;
            } else if (c != QLatin1Char('<')) {
                m_eState = StartTag;
                m_nAttributes = 0;
            }
            break;
        case Bang:
            // "<!--" opens a comment, "<![CDATA[" a section; anything else is a declaration.
            m_eState = c == QLatin1Char('-')   ? CommentOpen
                       : c == QLatin1Char('[') ? SectionOpen
                       : c == QLatin1Char('>') ? Text
                                               : Declaration;
            m_nMatch = 1;
            break;
        case CommentOpen:
            m_eState = c == QLatin1Char('-') ? Comment : c == QLatin1Char('>') ? Text : Declaration;
            m_nMatch = 0;
            break;
        case SectionOpen: {
            static const QLatin1String opening("[CDATA[");
            if (c == opening[m_nMatch]) {
                if (++m_nMatch == opening.size()) {
                    m_eState = Section;
                    m_nMatch = 0;
                }
            } else {
                m_eState = c == QLatin1Char('>') ? Text : Declaration;
            }
            break;
        }
        case Comment:
        case Section: {
            // "-->" or "]]>": two of the same and '>'.
            const QChar closing = m_eState == Comment ? QLatin1Char('-') : QLatin1Char(']');
            if (c == closing)
                ++m_nMatch;
            else if (c == QLatin1Char('>') && m_nMatch >= 2)
                m_eState = Text;
            else
                m_nMatch = 0;
            break;
        }
        case Instruction:
            if (c == QLatin1Char('>') && m_nMatch == 1)
                m_eState = Text;
            else
                m_nMatch = c == QLatin1Char('?') ? 1 : 0;
            break;
        case StartTag:
        case EndTag:
        case Declaration:
            if (!m_quote.isNull()) {
                if (c == m_quote)
                    m_quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                m_quote = c;
            } else if (c == QLatin1Char('>')) {
                m_eState = Text;
            } else if (c == QLatin1Char('=') && m_eState == StartTag && ++m_nAttributes > CXmlDocument::kMaxAttributes) {
                return false;
            }
            break;
        }
    }
    return true;
}

// Builds the tree from a document's text given piece by piece, holding the depth and the memory
// bound at each token. After the root element's end only what may follow it in a document
// (blanks, comments, processing instructions) is taken; the reader, which ends a document at the
// end of the text it has, checks each later piece behind an element of its own.
class CXmlTreeBuilder {
public:
    explicit CXmlTreeBuilder(qint64 limit) : m_nLimit(limit)
    {
        m_reader.setNamespaceProcessing(false);
        m_stack.push_back(m_doc);
    }
    // Takes the tokens the piece completes. False on a refusal (m_sError, m_nLine, m_nColumn).
    bool Add(const QString& piece)
    {
        // Before the reader takes the piece: it would check the attributes of a tag of millions
        // against each other for hours. The refusal names where the tag begins.
        if (!m_tags.Feed(piece)) {
            m_sError = FormatStr(61291, CXmlDocument::kMaxAttributes);
            m_nLine = m_tags.TagLine();
            m_nColumn = m_tags.TagColumn();
            return false;
        }
        if (m_bEnded)
            return Tail(piece);
        m_reader.addData(piece);
        m_nFed += piece.size();
        return Take(piece);
    }
    // The text is complete: false unless it held a whole document.
    bool End()
    {
        QXmlStreamReader& last = m_bEnded && m_pTail ? *m_pTail : m_reader;
        if (m_bEnded && (!m_pTail || m_pTail->atEnd()))
            return true;
        last.readNext();   // the end of a document, or of a comment after it, is missing
        return Refuse(last.errorString(), last);
    }
    CXmlNode Document() const { return m_doc; }

    QString m_sError;
    qint64 m_nLine = 0;
    qint64 m_nColumn = 0;

private:
    bool Refuse(const QString& text, const QXmlStreamReader& at)
    {
        m_sError = text;
        m_nLine = at.lineNumber();
        m_nColumn = at.columnNumber();
        if (&at != &m_reader)
            TailPosition(m_nLine, m_nColumn);
        return false;
    }
    // A position the tail's reader gives, in the document: that reader counts from the place its
    // text begins, behind an element of four characters.
    void TailPosition(qint64& line, qint64& column) const
    {
        column = line == 1 ? m_nTailColumn + column - 4 : column;
        line += m_nTailLine - 1;
    }
    // The memory the tree takes grows by `bytes`; false when the tree and what the reader holds
    // would pass the bound.
    bool Grow(qint64 bytes)
    {
        m_nTree += bytes;
        return Within(0);
    }
    bool Within(qint64 pending)
    {
        if (m_nTree + kReaderBytes + kTokenBytesPerChar * qMax(pending, m_nLongest) <= m_nLimit)
            return true;
        return Refuse(FormatStr(61180, (m_nLimit + (1 << 20) - 1) >> 20), m_reader);
    }
    // A token of `length` characters was read: the reader keeps room for the longest.
    bool Token(qint64 length)
    {
        if (length <= m_nLongest)
            return true;
        m_nLongest = length;
        return Within(0);
    }
    // A name, or a value, as stored: one copy of each name and short value the document uses (a
    // job file's rows repeat their names and most of their values), up to 65,536 of them. Its
    // memory is counted when it is new.
    QString Shared(QStringView text, bool name)
    {
        if (!name && text.size() > 16) {
            m_nTree += TextBytes(text.size());
            return text.toString();
        }
        const auto it = m_names.constFind(text);
        if (it != m_names.constEnd())
            return *it;
        QString copy = text.toString();
        m_nTree += TextBytes(copy.size());
        if (m_names.size() < 65536) {
            m_nTree += 64;
            m_names.insert(QStringView(copy), copy);   // the key looks at the value's own characters
        }
        return copy;
    }

    bool Take(const QString& piece)
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (m_reader.hasError()) {
                if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return Within(m_reader.characterOffset() - m_nTokenEnd);   // the token goes on in the next piece
                return Refuse(m_reader.errorString(), m_reader);
            }
            const qint64 offset = m_reader.characterOffset();
            if (!Token(offset - m_nTokenEnd))
                return false;
            m_nTokenEnd = offset;
            switch (token) {
            case QXmlStreamReader::DTD:
                // No entity of an outside file is ever expanded or fetched.
                return Refuse(QStringLiteral("a document type declaration is not accepted"), m_reader);
            case QXmlStreamReader::StartElement: {
                if (int(m_stack.size()) > CXmlDocument::kMaxDepth)
                    return Refuse(FormatStr(60887, CXmlDocument::kMaxDepth), m_reader);
                CXmlNode e = NewNode(m_doc, false, Shared(m_reader.qualifiedName(), true));
                const auto attrs = m_reader.attributes();
                qint64 bytes = kNodeBytes;
                e->attrs.reserve(size_t(attrs.size()));
                for (const auto& a : attrs) {
                    e->attrs.emplace_back(Shared(a.qualifiedName(), true), Shared(a.value(), false));
                    bytes += kAttributeBytes;
                }
                m_stack.back()->children.push_back(e);
                m_stack.push_back(e);
                if (!Grow(bytes))
                    return false;
                break;
            }
            case QXmlStreamReader::EndElement:
                m_stack.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (m_stack.size() > 1 && !m_reader.isWhitespace()) {
                    auto& kids = m_stack.back()->children;
                    if (!kids.empty() && kids.back()->bText) {
                        kids.back()->sName += m_reader.text();
                        if (!Grow(2 * qint64(m_reader.text().size())))
                            return false;
                    } else {
                        kids.push_back(NewNode(m_doc, true, m_reader.text().toString()));
                        if (!Grow(kNodeBytes + TextBytes(m_reader.text().size())))
                            return false;
                    }
                }
                break;
            case QXmlStreamReader::EndDocument: {
                m_bEnded = true;
                m_nTailLine = m_reader.lineNumber();
                m_nTailColumn = m_reader.columnNumber();
                const qint64 rest = m_nFed - offset;   // of this piece, not read yet
                return rest > 0 ? Tail(piece.right(rest)) : true;
            }
            default:
                break;
            }
        }
    }
    // Text after the root element's end.
    bool Tail(const QString& piece)
    {
        if (m_pTail && m_pTail->atEnd()) {
            // The next reader begins where this one ended.
            qint64 line = m_pTail->lineNumber(), column = m_pTail->columnNumber();
            TailPosition(line, column);
            m_nTailLine = line;
            m_nTailColumn = column;
            m_pTail.reset();
        }
        if (!m_pTail) {
            m_pTail = std::make_unique<QXmlStreamReader>();
            m_pTail->addData(QStringLiteral("<t/>"));
            m_nTailTokenEnd = 0;
        }
        m_pTail->addData(piece);
        for (;;) {
            m_pTail->readNext();
            if (m_pTail->hasError()) {
                if (m_pTail->error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return Within(m_pTail->characterOffset() - m_nTailTokenEnd);   // a comment goes on
                return Refuse(m_pTail->errorString(), *m_pTail);
            }
            const qint64 offset = m_pTail->characterOffset();
            if (!Token(offset - m_nTailTokenEnd))
                return false;
            m_nTailTokenEnd = offset;
            if (m_pTail->atEnd())
                return true;
        }
    }

    QXmlStreamReader m_reader;
    CXmlTagScan m_tags;
    std::unique_ptr<QXmlStreamReader> m_pTail;
    CXmlNode m_doc = std::make_shared<CXmlNodeData>();
    std::vector<CXmlNode> m_stack;
    QHash<QStringView, QString> m_names;
    qint64 m_nLimit;
    qint64 m_nTree = 0;         // what the tree takes, in bytes
    qint64 m_nFed = 0;          // characters given to the reader
    qint64 m_nTokenEnd = 0;     // the reader's offset after its last token
    qint64 m_nLongest = 0;      // the longest token read, in characters
    qint64 m_nTailTokenEnd = 0; // the same for the reader of the tail
    bool m_bEnded = false;      // the root element has ended
    qint64 m_nTailLine = 0, m_nTailColumn = 0;   // where the tail's reader begins
};


CXmlNodeData::~CXmlNodeData()
{
    // The children that go with this node are emptied one by one from a list of our own, so no
    // destructor below this one has children left to free.
    std::vector<CXmlNode> pending = std::move(children);
    while (!pending.empty()) {
        CXmlNode n = std::move(pending.back());
        pending.pop_back();
        if (n.use_count() == 1) {
            for (CXmlNode& c : n->children)
                pending.push_back(std::move(c));
            n->children.clear();
        }
    }
}

CXmlDocument::CXmlDocument() : m_doc(std::make_shared<CXmlNodeData>()) {}

bool CXmlDocument::Fail(const QString& text, qint64 line, qint64 column)
{
    m_sError = text;
    m_nErrorLine = line;
    m_nErrorColumn = column;
    return false;
}

qint64 CXmlDocument::MemoryLimit()
{
    const qint64 mb = qint64(qint32(GetMachineInt(QStringLiteral("Config"), QStringLiteral("XML Memory"), 512)));
    return qMax<qint64>(1, mb) << 20;
}

bool CXmlDocument::Load(const QString& path, const CReadPoll& poll)
{
    m_bStopped = false;
    if (!IsValid())
        return false;
    QFile f;
    QString why;
    if (!OpenRegularFile(f, path, &why))
        return Fail(why);   // a named pipe or a device is never waited on
    const qint64 size = f.size();
    QByteArray piece = f.read(kReadPiece);
    // Decoded here, so every encoding this program reads takes one road: UTF-8 and UTF-16 by
    // their byte-order mark or by default, the two Western single-byte sets when declared. The
    // reader takes the text as decoded and applies no declaration of its own.
    const bool utf16 = piece.startsWith("\xFF\xFE") || piece.startsWith("\xFE\xFF");
    enum { Utf, Latin1, Western } kind = Utf;
    std::optional<QStringDecoder> decoder;
    if (utf16) {
        // By the mark's order: the decoder takes the host's order when it is told to keep the mark.
        decoder.emplace(piece.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                        QStringDecoder::Flag::ConvertInitialBom);
    } else {
        const QString enc = DeclaredEncoding(piece);
        if (enc.isEmpty() || enc == QLatin1String("utf-8") || enc == QLatin1String("utf8"))
            decoder.emplace(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        else if (enc == QLatin1String("iso-8859-1") || enc == QLatin1String("latin1") || enc == QLatin1String("iso8859-1"))
            kind = Latin1;
        else if (enc == QLatin1String("windows-1252") || enc == QLatin1String("cp1252"))
            kind = Western;
        else
            return Fail(QStringLiteral("unsupported encoding \"%1\"").arg(enc));
    }
    CXmlTreeBuilder builder(m_nMemoryLimit > 0 ? m_nMemoryLimit : MemoryLimit());
    qint64 read = 0;
    int line = 1;
    QString held;
    while (!piece.isEmpty()) {
        read += piece.size();
        // Text of another encoding than its mark or declaration says (UTF-32, UTF-16 without a
        // mark): named by its first zero byte's line, as every text file this program reads.
        if (!utf16) {
            const QString refusal = CCodec1252::ZeroByteRefusal(path, piece, line);
            if (!refusal.isEmpty())
                return Fail(refusal);
            line += int(piece.count('\n'));
        }
        QString text = kind == Latin1 ? QString::fromLatin1(piece) : kind == Western ? CCodec1252::Decode(piece) : (*decoder)(piece);
        if (decoder && decoder->hasError())
            return Fail(utf16 ? QStringLiteral("invalid UTF-16 text") : QStringLiteral("invalid UTF-8 text"));
        if (read == piece.size() && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // A pair of UTF-16 units stays together: the reader takes a half as a character of its own.
        text.prepend(held);
        held.clear();
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            held = text.back();
            text.chop(1);
        }
        if (!builder.Add(text))
            return Fail(builder.m_sError, builder.m_nLine, builder.m_nColumn);
        if (ProgramEndRequested() || (poll && poll(read, size))) {
            m_bStopped = true;
            return Fail(_str(61181));
        }
        piece = f.read(kReadPiece);
    }
    if (f.error() != QFileDevice::NoError)
        return Fail(f.errorString());
    if ((!held.isEmpty() && !builder.Add(held)) || !builder.End())
        return Fail(builder.m_sError, builder.m_nLine, builder.m_nColumn);
    m_doc = builder.Document();
    m_sPath = path;
    m_sError.clear();
    m_nErrorLine = m_nErrorColumn = 0;
    return true;
}

bool CXmlDocument::LoadXML(const QString& text)
{
    m_bStopped = false;
    if (!IsValid())
        return false;
    CXmlTreeBuilder builder(m_nMemoryLimit > 0 ? m_nMemoryLimit : MemoryLimit());
    // In pieces, as a file is read, so that every bound holds as it does for a file; a pair of
    // UTF-16 units stays together.
    const QStringView all = QStringView(text).mid(text.startsWith(QChar(0xFEFF)) ? 1 : 0);
    for (qsizetype at = 0; at < all.size();) {
        qsizetype n = std::min<qsizetype>(kReadPiece, all.size() - at);
        if (at + n < all.size() && all[at + n - 1].isHighSurrogate())
            ++n;
        if (!builder.Add(all.mid(at, n).toString()))
            return Fail(builder.m_sError, builder.m_nLine, builder.m_nColumn);
        at += n;
    }
    if (!builder.End())
        return Fail(builder.m_sError, builder.m_nLine, builder.m_nColumn);
    m_doc = builder.Document();
    m_sPath.clear();
    m_sError.clear();
    m_nErrorLine = m_nErrorColumn = 0;
    return true;
}

QByteArray CXmlDocument::ToBytes() const
{
    QByteArray out;
    if (!m_doc)
        return out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);
    for (const CXmlNode& c : m_doc->children)
        Write(w, c);
    return out;
}

bool CXmlDocument::Save(const QString& path)
{
    if (!IsValid())
        return false;
    const QString target = path.isEmpty() ? m_sPath : path;
    if (target.isEmpty())
        return Fail(QStringLiteral("the document has no file"));
    QString error;
    if (!CSafeFile::WriteWhole(target, ToBytes(), error))
        return Fail(error);
    return true;
}

CXmlNode CXmlDocument::GetRootElement() const
{
    if (!m_doc)
        return nullptr;
    for (const CXmlNode& c : m_doc->children)
        if (!c->bText)
            return c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

CXmlElement::CXmlElement(CXmlNode node, bool owner) : m_node(std::move(node)), m_bOwner(owner) {}

std::vector<CXmlNode> CXmlElement::Descendants(const CXmlNode& node)
{
    std::vector<CXmlNode> out;
    std::vector<const CXmlNode*> stack;
    // Children pushed last to first, so that they come off the stack in document order.
    const auto push = [&stack](const CXmlNodeData& n) {
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c)
            if (!(*c)->bText)
                stack.push_back(&*c);
    };
    if (node)
        push(*node);
    while (!stack.empty()) {
        const CXmlNode* n = stack.back();
        stack.pop_back();
        out.push_back(*n);
        push(**n);
    }
    return out;
}

bool CXmlElement::IsValidName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool start = c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char(':');
        if (i == 0 ? !start
                   : !(start || c.isDigit() || c.isMark() || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

QString CXmlElement::GetAttribute(const QString& name) const
{
    if (!m_node)
        return QString();
    for (const auto& a : m_node->attrs)
        if (a.first == name)
            return a.second;
    return QString();
}

int CXmlElement::GetAttributeCount() const { return m_node ? int(m_node->attrs.size()) : 0; }

QString CXmlElement::GetAttributeName(int i) const
{
    return m_node && i >= 0 && i < int(m_node->attrs.size()) ? m_node->attrs[size_t(i)].first : QString();
}

QString CXmlElement::GetAttributeValue(int i) const
{
    return m_node && i >= 0 && i < int(m_node->attrs.size()) ? m_node->attrs[size_t(i)].second : QString();
}

void CXmlElement::SetAttribute(const QString& name, const QString& value)
{
    if (!m_node)
        throw CXmlError(CXmlError::XML_E_POINTER, QStringLiteral("no node"));
    if (m_node->bText)
        return;
    if (!IsValidName(name))
        throw CXmlError(CXmlError::XML_E_INVALIDNAME, QStringLiteral("\"%1\" is not an attribute name").arg(name));
    for (auto& a : m_node->attrs) {
        if (a.first == name) {
            a.second = value;
            return;
        }
    }
    m_node->attrs.emplace_back(name, value);
}

CXmlNode CXmlElement::InsertChild(int index, const QString& name)
{
    if (!m_node)
        throw CXmlError(CXmlError::XML_E_POINTER, QStringLiteral("no node"));
    const CXmlNode owner = m_node->owner.lock();
    if (!owner)
        return nullptr;
    if (m_node->bText)
        throw CXmlError(CXmlError::XML_E_FAIL, QStringLiteral("a text node has no children"));
    if (!IsValidName(name))
        throw CXmlError(CXmlError::XML_E_INVALIDNAME, QStringLiteral("\"%1\" is not an element name").arg(name));
    CXmlNode e = NewNode(owner, false, name);
    auto& kids = m_node->children;
    if (index >= 0 && index < int(kids.size()))
        kids.insert(kids.begin() + index, e);
    else
        kids.push_back(e);
    return e;
}

CXmlNode CXmlElement::GetChild(int i) const
{
    if (!m_node || i < 0 || i >= int(m_node->children.size()))
        return nullptr;
    return m_node->children[size_t(i)];
}

int CXmlElement::GetChildCount() const { return m_node ? int(m_node->children.size()) : 0; }

QString CXmlElement::GetBaseName() const
{
    if (!m_node)
        return QString();
    if (m_node->bText)
        return QStringLiteral("#text");
    const int colon = m_node->sName.indexOf(QLatin1Char(':'));
    return colon < 0 ? m_node->sName : m_node->sName.mid(colon + 1);
}

CXmlNode CXmlElement::SelectSingleNode(const QString& path) const
{
    if (!m_node)
        return nullptr;
    const auto found = Select(m_node, path, true);
    return found.empty() ? nullptr : found.front();
}

CXmlNodeListHandle CXmlElement::SelectNodes(const QString& path) const
{
    if (!m_node)
        return nullptr;
    for (const QString& name : path.split(QLatin1Char('/')))
        if (!IsValidName(name))
            return nullptr;
    return std::make_shared<const std::vector<CXmlNode>>(Select(m_node, path, false));
}

CXmlNode CXmlNodeList::GetItem(int i) const
{
    if (!m_list || i < 0 || i >= int(m_list->size()))
        return nullptr;
    return (*m_list)[size_t(i)];
}
