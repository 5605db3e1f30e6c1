// Option tokens and definition texts.
#include "modules/print/Definitions.h"
#include "host/Globals.h"
#include "platform/Codec1252.h"
#include "platform/Numbers.h"

#include <QDir>
#include <QFile>

namespace kprint {

// ---------------------------------------------------------------------------------------------
// CTokenizer

CTokenizer::CTokenizer(const QString& parameterText)
{
    int start = 0;
    while (start < parameterText.size() && parameterText[start].isSpace())
        ++start;
    const QString text = parameterText.mid(start);
    if (text.isEmpty())
        return;
    // SetText and the separator settings must come before Tokenize, which splits at once. Text
    // that is only white space has returned above and leaves no tokens.
    SetText(text);
    m_sSeparators = QStringLiteral("/");
    m_sBlanks = QStringLiteral(" ");
    m_bStripBlanks = true;
    m_bMatchQuotes = true;
    m_bStripQuotes = false;
    Tokenize();
}

void CTokenizer::GetFirstToken(QString& out, const QString& defaultValue) const
{
    const QString first = GetToken(0);
    out = !first.isEmpty() && !first.startsWith(u'/') ? first : defaultValue;
}

bool CTokenizer::HasOption(QChar letter) const
{
    // Looser than GetOption: HasOption('H') accepts a token "h3", while GetOption('H') passes over
    // it.
    for (const QString& token : m_Tokens)
        if (!token.isEmpty() && token[0].toLower() == letter.toLower())
            return true;
    return false;
}

bool CTokenizer::GetOption(QChar letter, QString& out, const QString& defaultValue) const
{
    for (const QString& token : m_Tokens) {
        if (token.isEmpty() || token[0] != letter)
            continue;
        const QString rest = token.mid(1).trimmed();
        // "h3" yields "3". A bare "h" yields the default and still counts as found.
        out = rest.isEmpty() ? defaultValue : rest;
        return true;
    }
    out = defaultValue;
    return false;
}

bool CTokenizer::GetOptionInt(QChar letter, int& out, int defaultValue) const
{
    out = defaultValue;
    QString value;
    // The empty default tells a bare letter from one with a value, so a bare letter keeps
    // defaultValue and still returns true.
    const bool found = GetOption(letter, value, QString());
    if (found && !value.isEmpty())
        out = IntValue(value);
    return found;
}

// ---------------------------------------------------------------------------------------------
// CIniSection

unsigned CIniSection::Bucket(const QString& lowerKey)
{
    quint32 hash = 0;
    // The byte is sign-extended before it is added, so characters from 0x80 up add a negative
    // amount modulo 2^32. "ab" gives 97 * 33 + 98 = 3299, bucket 1. Any change here changes the
    // order Keys() returns.
    for (const QChar c : lowerKey)
        hash = hash * 33u + quint32(qint32(static_cast<signed char>(CCodec1252::EncodeChar(c))));
    return hash % 17u;
}

const QString* CIniSection::Find(const QString& lowerKey) const
{
    const auto& bucket = m_Buckets[Bucket(lowerKey)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (it->first == lowerKey)
            return &it->second;
    return nullptr;
}

void CIniSection::AddLine(const QString& line)
{
    const int eq = line.indexOf(u'=');
    if (eq < 0)
        return;
    // The split is at the first '=', so a value may hold further ones. Only blanks at the end of
    // the key are cut; ParseText has already trimmed the start of the line.
    QString key = line.left(eq);
    while (!key.isEmpty() && key.back() == u' ')
        key.chop(1);
    key = key.toLower();
    QString value = line.mid(eq + 1).trimmed();
    // A lone quote both starts and ends the value, so the size test turns it into an empty string
    // instead of asking mid() for a negative length.
    if (!value.isEmpty() && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
    auto& bucket = m_Buckets[Bucket(key)];
    // A key is stored once. When the last value wins, the text is replaced in place, so the key
    // keeps its position in the enumeration.
    for (auto& entry : bucket) {
        if (entry.first == key) {
            if (m_bLastValueWins)
                entry.second = value;
            return;
        }
    }
    bucket.emplace_back(key, value);
}

bool CIniSection::Lookup(const QString& key, QString& out) const
{
    const QString* value = Find(key.toLower());
    if (!value)
        return false;
    out = *value;
    return true;
}

bool CIniSection::LookupLong(const QString& key, long& out) const
{
    QString value;
    if (!Lookup(key, value))
        return false;
    out = IntValue(value);
    return true;
}

bool CIniSection::LookupDouble(const QString& key, double& out) const
{
    QString value;
    if (!Lookup(key, value))
        return false;
    out = NumberValue(value);
    return true;
}

QStringList CIniSection::Keys() const
{
    QStringList keys;
    // Buckets run from 0 to 16, and inside a bucket the newest key comes first. "a" (97) and "r"
    // (114) both fall into bucket 12, so adding "a" and then "r" lists "r" before "a"; "b" follows
    // from bucket 13.
    for (const auto& bucket : m_Buckets)
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
            keys << it->first;
    return keys;
}

// ---------------------------------------------------------------------------------------------
// CIniSections

CIniSection* CIniSections::Section(const QString& lowerName, bool create)
{
    // The name must already be lower-case. The map owns each section through a pointer, so the
    // returned address stays valid while more sections are added, until RemoveAll; ParseText
    // relies on this for its current section.
    auto it = m_Sections.find(lowerName);
    if (it != m_Sections.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto section = std::make_unique<CIniSection>(m_bLastValueWins);
    CIniSection* raw = section.get();
    m_Sections.emplace(lowerName, std::move(section));
    return raw;
}

const CIniSection* CIniSections::GetSection(const QString& name) const
{
    const auto it = m_Sections.find(name.toLower());
    return it == m_Sections.end() ? nullptr : it->second.get();
}

void CIniSections::RemoveAll()
{
    m_Sections.clear();
    m_EnumKeys.clear();
    m_nEnum = 0;
}

bool CIniSections::ParseText(const QString& text, bool append)
{
    // Only a text with a zero character is examined, by its first 4096 characters. A refusal
    // returns before RemoveAll, so sections read earlier stay as they were.
    m_nWideBits = text.contains(QChar(0)) ? CCodec1252::WideTextBits(text.left(4096).toUtf8()) : 0;
    if (m_nWideBits)
        return false;
    try {
        // With append, lines go into the sections already there, and a key known from an earlier
        // text follows the same first-or-last rule as a repeat within one text.
        if (!append)
            RemoveAll();
        CTokenizer lines;
        lines.SetText(text);
        lines.m_sSeparators = QStringLiteral("\n");
        lines.Tokenize();
        CIniSection* current = nullptr;
        for (QString line : std::as_const(lines.m_Tokens)) {
            // Tabs become blanks because AddLine cuts only blanks from the end of a key.
            line.replace(u'\t', u' ');
            // A ';' starts a comment only outside quotes: a = "x;y" ; note is cut to a = "x;y".
            // The quote state starts afresh on each line, so an unclosed quote cannot reach the
            // next one.
            bool quoted = false;
            for (int i = 0; i < line.size(); ++i) {
                if (line[i] == u'"') {
                    quoted = !quoted;
                } else if (line[i] == u';' && !quoted) {
                    line.truncate(i);
                    break;
                }
            }
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
                // A header seen again reopens the same section, so its lines are merged.
                current = Section(line.mid(1, line.size() - 2).toLower(), true);
                continue;
            }
            // Lines before the first header have no section and are dropped.
            if (current && line.contains(u'='))
                current->AddLine(line);
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool CIniSections::ReadFile(const QString& name, bool append)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral("..")))
        return false;
    QString fileName = name;
    if (!fileName.contains(u'.'))
        fileName += QStringLiteral(".ini");
    // Cleared here too, so a file that cannot be opened does not report the wide-text refusal of
    // an earlier read.
    m_nWideBits = 0;
    QFile file(QDir(g_sWorkingDir.isEmpty() ? QDir::currentPath() : g_sWorkingDir).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QString text = CCodec1252::Decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    return ParseText(text, append);
}

void CIniSections::GetString(const QString& section, const QString& key, QString& out, const QString& defaultValue) const
{
    const CIniSection* s = GetSection(section);
    if (!s || !s->Lookup(key, out))
        out = defaultValue;
}

void CIniSections::GetInt(const QString& section, const QString& key, int& out, int defaultValue) const
{
    long value = 0;
    const CIniSection* s = GetSection(section);
    out = s && s->LookupLong(key, value) ? int(value) : defaultValue;
}

void CIniSections::GetInt(const QString& section, const QString& key, long& out, long defaultValue) const
{
    const CIniSection* s = GetSection(section);
    if (!s || !s->LookupLong(key, out))
        out = defaultValue;
}

void CIniSections::GetDouble(const QString& section, const QString& key, double& out, double defaultValue) const
{
    const CIniSection* s = GetSection(section);
    if (!s || !s->LookupDouble(key, out))
        out = defaultValue;
}

bool CIniSections::GetFirstKey(const QString& section, QString& key)
{
    const CIniSection* s = GetSection(section);
    // The keys are copied, so GetNextKey walks a snapshot. There is one enumeration per object:
    // starting another section's drops the first, and an unknown section gives no keys.
    m_EnumKeys = s ? s->Keys() : QStringList();
    m_nEnum = 0;
    return GetNextKey(key);
}

bool CIniSections::GetNextKey(QString& key)
{
    if (m_nEnum >= m_EnumKeys.size())
        return false;
    key = m_EnumKeys[m_nEnum++];
    return true;
}

bool CIniSections::GetList(const QString& section, const QString& key, bool stripQuotes)
{
    QString value;
    // A missing key is split as an empty text. The result replaces m_List, which the GetList...
    // readers index, so they refer to the latest GetList call only.
    GetString(section, key, value, QString());
    m_List.SetText(value);
    m_List.m_sSeparators = QStringLiteral(",");
    m_List.m_bMatchQuotes = true;
    m_List.m_bMatchBrackets = true;
    m_List.m_bStripQuotes = stripQuotes;
    m_List.Tokenize();
    return !m_List.m_Tokens.isEmpty();
}

QString CIniSections::GetListToken(int index) const
{
    return m_List.GetToken(index);
}

QString CIniSections::GetListString(int index, bool stripQuotes) const
{
    QString token = m_List.GetToken(index);
    // For lists split with their quotes kept; the size test leaves a lone quote as it is.
    if (stripQuotes && token.size() >= 2 && token.startsWith(u'"') && token.endsWith(u'"'))
        token = token.mid(1, token.size() - 2);
    return token;
}

int CIniSections::GetListInt(int index) const
{
    return IntValue(m_List.GetToken(index));
}

} // namespace kprint
