#include "platform/XmlDocument.h"
#include "platform/FileOpen.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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

}  // namespace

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

bool CXmlDocument::Load(const QString& path)
{
    if (!IsValid())
        return false;
    QFile f;
    QString why;
    if (!OpenRegularFile(f, path, &why))
        return Fail(why);   // a named pipe or a device is never waited on
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Fail(f.errorString());
    // Text of another encoding than its mark or declaration says (UTF-32, UTF-16 without a mark):
    // named by its first zero byte's line, as every text file this program reads.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
        const QString refusal = CCodec1252::ZeroByteRefusal(path, bytes);
        if (!refusal.isEmpty())
            return Fail(refusal);
    }
    if (!Parse(QString(), true, bytes))
        return false;
    m_sPath = path;
    return true;
}

bool CXmlDocument::LoadXML(const QString& text)
{
    if (!IsValid())
        return false;
    if (!Parse(text, false, QByteArray()))
        return false;
    m_sPath.clear();
    return true;
}

bool CXmlDocument::Parse(const QString& given, bool fromBytes, const QByteArray& bytes)
{
    QString text = given;
    if (fromBytes) {
        // Decode here, so every encoding this program reads takes one road: UTF-8 and UTF-16 by
        // their byte-order mark or by default, the two Western single-byte sets when declared.
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
            QStringDecoder dec(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
            text = dec(bytes);
            if (dec.hasError())
                return Fail(QStringLiteral("invalid UTF-16 text"));
        } else {
            const QString enc = DeclaredEncoding(bytes);
            if (enc.isEmpty() || enc == QLatin1String("utf-8") || enc == QLatin1String("utf8")) {
                QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
                text = dec(bytes);
                if (dec.hasError())
                    return Fail(QStringLiteral("invalid UTF-8 text"));
            } else if (enc == QLatin1String("iso-8859-1") || enc == QLatin1String("latin1")
                       || enc == QLatin1String("iso8859-1")) {
                text = QString::fromLatin1(bytes);
            } else if (enc == QLatin1String("windows-1252") || enc == QLatin1String("cp1252")) {
                text = CCodec1252::Decode(bytes);
            } else {
                return Fail(QStringLiteral("unsupported encoding \"%1\"").arg(enc));
            }
        }
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The text is decoded now; the declaration's encoding must not be applied a second time.
    static const QRegularExpression decl(QStringLiteral("^(\\s*<\\?xml[^>]*?)\\s+encoding\\s*=\\s*[\"'][^\"']*[\"']"));
    text.replace(decl, QStringLiteral("\\1"));

    auto doc = std::make_shared<CXmlNodeData>();
    std::vector<CXmlNode> stack{doc};
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            // No entity of an outside file is ever expanded or fetched.
            return Fail(QStringLiteral("a document type declaration is not accepted"), r.lineNumber(),
                        r.columnNumber());
        case QXmlStreamReader::StartElement: {
            if (int(stack.size()) > kMaxDepth)
                return Fail(FormatStr(60887, kMaxDepth), r.lineNumber(), r.columnNumber());
            CXmlNode e = NewNode(doc, false, r.qualifiedName().toString());
            const auto attrs = r.attributes();
            e->attrs.reserve(attrs.size());
            for (const auto& a : attrs)
                e->attrs.emplace_back(a.qualifiedName().toString(), a.value().toString());
            stack.back()->children.push_back(e);
            stack.push_back(e);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (stack.size() > 1 && !r.isWhitespace()) {
                auto& kids = stack.back()->children;
                if (!kids.empty() && kids.back()->bText)
                    kids.back()->sName += r.text();
                else
                    kids.push_back(NewNode(doc, true, r.text().toString()));
            }
            break;
        default:
            break;
        }
    }
    if (r.hasError())
        return Fail(r.errorString(), r.lineNumber(), r.columnNumber());
    m_doc = doc;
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
