// Settings files kept line by line, so that a write changes nothing but its own line.
#include "platform/IniFile.h"
#include "platform/Codec1252.h"
#include "platform/SafeFile.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString FoldAscii(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& s)
{
    int b = 0, e = int(s.size());
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

int HexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The escapes Qt's settings class wrote into names: %XX and %UXXXX.
QString DecodeName(const QString& name)
{
    if (!name.contains(u'%'))
        return name;
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        if (name[i] == u'%') {
            const bool wide = i + 1 < name.size() && name[i + 1] == u'U';
            const int digits = wide ? 4 : 2;
            const int start = i + (wide ? 2 : 1);
            int code = 0;
            bool ok = start + digits <= name.size();
            for (int k = 0; ok && k < digits; ++k) {
                const int h = HexValue(name[start + k]);
                ok = h >= 0;
                code = code * 16 + h;
            }
            if (ok) {
                out += QChar(char16_t(code));
                i = start + digits - 1;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// The levels of a name; empty levels are dropped.
QStringList Levels(const QString& name, bool slashToo)
{
    if (!name.contains(u'\\') && !(slashToo && name.contains(u'/'))) {
        const QString level = TrimBlanks(name);
        return level.isEmpty() ? QStringList() : QStringList{ level };
    }
    QStringList out;
    QString level;
    for (QChar c : name) {
        if (c == u'\\' || (slashToo && c == u'/')) {
            level = TrimBlanks(level);
            if (!level.isEmpty())
                out << level;
            level.clear();
        } else {
            level += c;
        }
    }
    level = TrimBlanks(level);
    if (!level.isEmpty())
        out << level;
    return out;
}

QStringList Folded(const QStringList& levels)
{
    QStringList out;
    out.reserve(levels.size());
    for (const QString& l : levels)
        out << FoldAscii(l);
    return out;
}

bool StartsWith(const QStringList& list, const QStringList& prefix)
{
    if (list.size() < prefix.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i)
        if (list[i] != prefix[i])
            return false;
    return true;
}

// The levels of a name as written: split, escapes decoded, blanks at the ends dropped.
QStringList SpelledLevels(const QString& name, bool slashToo)
{
    QStringList levels;
    for (const QString& level : Levels(name, slashToo)) {
        const QString decoded = TrimBlanks(DecodeName(level));
        if (!decoded.isEmpty())
            levels << decoded;
    }
    return levels;
}

// The levels of a name as the file's names are compared.
QStringList MatchLevels(const QString& name, bool slashToo)
{
    return Folded(SpelledLevels(name, slashToo));
}

// The requested section and key as the file's entries are matched.
QStringList RequestPath(const QString& section, const QString& key)
{
    return MatchLevels(section, true) + MatchLevels(key, false);
}

bool Writable(const QString& name, bool isKey)
{
    if (name.contains(u'\n') || name.contains(u'\r') || name.contains(u']'))
        return false;
    if (!isKey)
        return true;
    if (name.isEmpty() || name.contains(u'=') || name.contains(u'\\') || TrimBlanks(name) != name)
        return false;
    return !(name.startsWith(u'[') || name.startsWith(u';') || name.startsWith(u'#'));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Values

QString CIniFile::DecodeValue(const QString& written)
{
    if (written.size() < 2 || written.front() != u'"' || written.back() != u'"')
        return written;
    const QString inner = written.mid(1, written.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (int i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c == u'\\' && i + 1 < inner.size()) {
            const QChar n = inner[i + 1];
            if (n == u'"' || n == u'\\') {
                out += n;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString CIniFile::EncodeValue(const QString& value)
{
    const bool quoted = (!value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back())))
                        || (value.size() >= 2 && value.front() == u'"' && value.back() == u'"');
    if (!quoted)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// ---------------------------------------------------------------------------------------------
// The text

bool CIniFile::Load(const QString& path, QString* why)
{
    // Links in a loop are no missing file: read as one, the file would be replaced by a new one.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno != ELOOP) {
        SetBytes(QByteArray());
        return true;
    }
    QFile file;
    QString reason;
    if (!OpenRegularFile(file, path, &reason)) {
        if (why)
            *why = reason;
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = FormatStr(60500, QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // UTF-16 or UTF-32 text read as 8-bit text would give no key, and a write would add lines of
    // another encoding to it.
    reason = CCodec1252::ZeroByteRefusal(path, bytes);
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return false;
    }
    SetBytes(bytes);
    return true;
}

void CIniFile::SetBytes(const QByteArray& bytes)
{
    m_Lines.clear();
    m_Lines.reserve(size_t(bytes.count('\n')) + 1);
    CCodec1252::DecodeText(bytes, &m_bUtf8);
    m_LineEnd = "\n";
    bool endSeen = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        CLine line;
        line.raw = bytes.mid(start, end - start);
        if (!endSeen && line.raw.endsWith('\n')) {
            m_LineEnd = line.raw.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
            endSeen = true;
        }
        m_Lines.push_back(line);
        start = end;
    }
    Parse();
}

QByteArray CIniFile::Bytes() const
{
    QByteArray out;
    out.reserve(ByteCount());
    for (const CLine& line : m_Lines)
        out += line.raw;
    return out;
}

qsizetype CIniFile::ByteCount() const
{
    qsizetype count = 0;
    for (const CLine& line : m_Lines)
        count += line.raw.size();
    return count;
}

bool CIniFile::Save(const QString& path, QString* why) const
{
    // A folder that cannot be made is named by the write that follows, with the system's reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (CSafeFile::WriteWhole(path, Bytes(), error))
        return true;
    if (why)
        *why = error;
    return false;
}

QByteArray CIniFile::LineEnd(const QByteArray& raw)
{
    if (raw.endsWith("\r\n"))
        return QByteArrayLiteral("\r\n");
    if (raw.endsWith('\n'))
        return QByteArrayLiteral("\n");
    if (raw.endsWith('\r'))   // the file's last line, ended by a carriage return alone
        return QByteArrayLiteral("\r");
    return QByteArray();
}

void CIniFile::Terminate(CLine& line) const
{
    const QByteArray end = LineEnd(line.raw);
    if (end.isEmpty())
        line.raw += m_LineEnd;
    else if (end == "\r")
        line.raw += '\n';   // a line may follow only a line feed
}

void CIniFile::ParseLine(size_t i, QStringList& block, QStringList& blockSpelled)
{
    CLine& line = m_Lines[i];
    const QByteArray content = line.raw.left(line.raw.size() - LineEnd(line.raw).size());
    QString text = m_bUtf8 ? QString::fromUtf8(content) : CCodec1252::Decode(content);
    if (i == 0 && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QString trimmed = TrimBlanks(text);
    line.kind = CLine::Other;
    line.path.clear();
    line.spelled.clear();
    line.value.clear();
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'#')) {
        // a comment
    } else if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']') {
        blockSpelled = SpelledLevels(trimmed.mid(1, trimmed.size() - 2), true);
        block = Folded(blockSpelled);
        line.kind = CLine::Header;
        line.spelled = blockSpelled;
    } else if (const int eq = int(trimmed.indexOf(u'=')); eq > 0) {
        const QStringList keyLevels = SpelledLevels(trimmed.left(eq), false);
        if (!keyLevels.isEmpty()) {
            line.kind = CLine::Entry;
            line.spelled = blockSpelled + keyLevels;
            line.path = block + Folded(keyLevels);
            line.value = TrimBlanks(trimmed.mid(eq + 1));
            int pos = int(content.indexOf('=')) + 1;
            while (pos < content.size() && (content[pos] == ' ' || content[pos] == '\t'))
                ++pos;
            line.valueStart = pos;
        }
    }
    line.block = block;
}

void CIniFile::Parse()
{
    QStringList block, blockSpelled;
    for (size_t i = 0; i < m_Lines.size(); ++i)
        ParseLine(i, block, blockSpelled);
    IndexEntries();
}

void CIniFile::IndexEntries()
{
    // The first line of each key, so that a file of many keys reads each in one look-up.
    m_Entries.clear();
    m_Entries.reserve(qsizetype(m_Lines.size()));
    for (size_t i = m_Lines.size(); i-- > 0;)
        if (m_Lines[i].kind == CLine::Entry)
            m_Entries.insert(m_Lines[i].path, int(i));   // from the end: the first line stays
}

void CIniFile::ParseAgain(size_t i)
{
    // The section in force at the line, as the line before it left it.
    QStringList block, blockSpelled;
    if (i > 0) {
        const CLine& before = m_Lines[i - 1];
        block = before.block;
        if (before.kind != CLine::Other) {
            blockSpelled = before.spelled.mid(0, before.block.size());
        } else {
            for (size_t k = i - 1; k-- > 0;)
                if (m_Lines[k].kind != CLine::Other) {
                    blockSpelled = m_Lines[k].spelled.mid(0, m_Lines[k].block.size());
                    break;
                }
        }
    }
    ParseLine(i, block, blockSpelled);
}

int CIniFile::FindEntry(const QStringList& path) const
{
    return m_Entries.value(path, -1);
}

QByteArray CIniFile::Encode(const QString& text)
{
    if (m_bUtf8)
        return text.toUtf8();
    int replaced = 0;
    const QByteArray bytes = CCodec1252::Encode(text, &replaced);
    if (replaced == 0)
        return bytes;
    // Windows-1252 cannot hold the text.
    ToUtf8();
    return text.toUtf8();
}

void CIniFile::ToUtf8()
{
    // Every line keeps its text.
    for (CLine& line : m_Lines)
        line.raw = CCodec1252::Decode(line.raw).toUtf8();
    m_bUtf8 = true;
    Parse();
}

bool CIniFile::Changed()
{
    // A Windows-1252 file whose only bytes that were not UTF-8 went with the change would read
    // as UTF-8 next time and change the text of other lines: it becomes UTF-8 now.
    if (!m_bUtf8) {
        bool utf8 = false;
        CCodec1252::DecodeText(Bytes(), &utf8);
        if (utf8) {
            ToUtf8();
            return true;
        }
    }
    Parse();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Values of the file

bool CIniFile::Read(const QString& section, const QString& key, QString& value) const
{
    const int i = FindEntry(RequestPath(section, key));
    if (i < 0)
        return false;
    value = DecodeValue(m_Lines[size_t(i)].value);
    return true;
}

bool CIniFile::Write(const QString& section, const QString& key, const QString& value)
{
    const QStringList levels = Levels(section, true);
    if (!Writable(key, true) || value.contains(u'\n') || value.contains(u'\r'))
        return false;
    for (const QString& level : levels)
        if (!Writable(level, false))
            return false;
    const QStringList path = RequestPath(section, key);
    const QByteArray written = Encode(EncodeValue(value));

    const int found = FindEntry(path);
    if (found >= 0) {
        CLine& line = m_Lines[size_t(found)];
        QByteArray prefix = line.raw.left(line.valueStart);
        // "Key =" with nothing after it gets the blank its '=' has before it.
        if (line.value.isEmpty() && !written.isEmpty() && prefix.endsWith(" ="))
            prefix += ' ';
        line.raw = prefix + written + LineEnd(line.raw);
        if (!m_bUtf8)
            return Changed();
        ParseAgain(size_t(found));   // the line keeps its key: only its value is new
        return true;
    }

    const QByteArray entry = Encode(key) + " = " + written + m_LineEnd;
    const QStringList block = MatchLevels(section, true);
    int after = -1;
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        const CLine& line = m_Lines[i];
        if (line.block == block && (line.kind == CLine::Entry || line.kind == CLine::Header))
            after = int(i);
    }
    if (after < 0 && block.isEmpty()) {
        // The section before the first header, which has no header of its own: at the top.
        CLine line;
        line.raw = entry;
        if (!m_Lines.empty() && m_Lines[0].raw.startsWith("\xEF\xBB\xBF")) {
            line.raw.prepend("\xEF\xBB\xBF");
            m_Lines[0].raw.remove(0, 3);
        }
        m_Lines.insert(m_Lines.begin(), line);
        return Changed();
    }
    if (after >= 0) {
        Terminate(m_Lines[size_t(after)]);
        CLine line;
        line.raw = entry;
        m_Lines.insert(m_Lines.begin() + after + 1, line);
        if (!m_bUtf8)
            return Changed();
        // The lines after it move down by one; the new line is the first of its key.
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
            if (it.value() > after)
                ++it.value();
        ParseAgain(size_t(after) + 1);
        const CLine& added = m_Lines[size_t(after) + 1];
        if (added.kind == CLine::Entry)
            m_Entries.insert(added.path, after + 1);
        return true;
    }

    // A new section at the end of the file, after a blank line.
    if (!m_Lines.empty()) {
        CLine& last = m_Lines.back();
        // A file that is only its byte order mark takes the section right after the mark.
        const bool onlyMark = m_Lines.size() == 1 && last.raw == "\xEF\xBB\xBF";
        if (!onlyMark) {
            Terminate(last);
            if (!last.raw.trimmed().isEmpty()) {
                CLine blank;
                blank.raw = m_LineEnd;
                m_Lines.push_back(blank);
            }
        }
    }
    CLine header;
    header.raw = "[" + Encode(levels.join(u'\\')) + "]" + m_LineEnd;
    m_Lines.push_back(header);
    CLine line;
    line.raw = entry;
    m_Lines.push_back(line);
    return Changed();
}

bool CIniFile::Remove(const QString& section, const QString& key)
{
    const QStringList path = RequestPath(section, key);
    bool removed = false;
    for (size_t i = m_Lines.size(); i-- > 0;) {
        if (m_Lines[i].kind == CLine::Entry && m_Lines[i].path == path) {
            // A last line without a line end leaves its end to the line before.
            if (i + 1 == m_Lines.size() && i > 0 && LineEnd(m_Lines[i].raw).isEmpty())
                m_Lines[i - 1].raw.chop(LineEnd(m_Lines[i - 1].raw).size());
            m_Lines.erase(m_Lines.begin() + qsizetype(i));
            removed = true;
        }
    }
    if (removed)
        Changed();
    return removed;
}

QStringList CIniFile::ChildSections(const QString& section) const
{
    const QStringList parent = MatchLevels(section, true);
    QStringList names;
    QSet<QString> folded;
    for (const CLine& line : m_Lines) {
        // A header below the section, or a key that carries a sub-section.
        const QStringList& path = line.kind == CLine::Header ? line.block : line.path;
        const int needed = line.kind == CLine::Header ? 1 : 2;
        if (line.kind == CLine::Other || path.size() < parent.size() + needed || !StartsWith(path, parent))
            continue;
        const QString& f = path[parent.size()];
        if (!folded.contains(f)) {
            folded.insert(f);
            names << line.spelled[parent.size()];
        }
    }
    return names;
}

QStringList CIniFile::ValueNames(const QString& section) const
{
    const QStringList parent = MatchLevels(section, true);
    QStringList names;
    QSet<QString> folded;
    for (const CLine& line : m_Lines) {
        if (line.kind != CLine::Entry || line.path.size() != parent.size() + 1 || !StartsWith(line.path, parent))
            continue;
        if (!folded.contains(line.path.last())) {
            folded.insert(line.path.last());
            names << line.spelled.last();
        }
    }
    return names;
}
