/*
 * Holds settings as sections of key and value pairs in sorted maps, filled from text or by single
 * calls and written back as a whole file. Reading decodes the file, splits it into lines, cuts
 * comments and hands each pair to the section whose header came last. Names are folded to lower
 * case on storing and on looking up, so both sides must fold alike. Writing rebuilds the text from
 * the maps alone: comments, original order and the case of names do not come back.
 */
#include "platform/IniSections.h"
#include "platform/Codec1252.h"
#include "platform/PathHelpers.h"
#include "platform/SafeFile.h"
#include "platform/Tokenizer.h"

#include <QFile>

namespace {

// A value that the reader would change (';', blanks at its ends, enclosing quotes) goes in quotes.
bool NeedsQuotes(const QString& value)
{
    if (value.isEmpty())
        return false;
    if (value.contains(u';'))
        return true;
    if (value.front().isSpace() || value.back().isSpace())
        return true;
    // AddLine strips one enclosing pair, so such a value needs a second: "x" is written as ""x""
    // and reads back as "x".
    return value.front() == u'"' && value.back() == u'"';
}

} // namespace

void CIniSection::AddLine(QString line)
{
    const int eq = line.indexOf(u'=');
    if (eq < 0)
        return;
    const QString key = line.left(eq).trimmed().toLower();
    QString value = line.mid(eq + 1).trimmed();
    // A lone quote is both first and last character, hence the size check: it gives an empty
    // value.
    if (!value.isEmpty() && value.front() == u'"' && value.back() == u'"')
        value = value.size() < 2 ? QString() : value.mid(1, value.size() - 2);
    m_Values.emplace(key, value);   // a repeated key keeps its first value
}

bool CIniSection::Lookup(QString key, QString& value) const
{
    const auto it = m_Values.find(key.toLower());
    if (it == m_Values.end())
        return false;
    value = it->second;
    return true;
}

void CIniSection::SetValue(const QString& key, const QString& value)
{
    m_Values[key.toLower()] = value;
}

QStringList CIniSection::Keys() const
{
    QStringList keys;
    for (const auto& kv : m_Values)
        keys.append(kv.first);
    return keys;
}

bool CIniSections::ReadFile(const QString& name, bool append, QString* why)
{
    QString path = name;
    if (!GetFileNamePart(path).contains(u'.'))
        path += QStringLiteral(".ini");
    QString text;
    // A failed read stops before ParseText, so the sections already held stay.
    return CCodec1252::ReadText(path, text, why) && ParseText(text, append);
}

bool CIniSections::ParseText(const QString& text, bool append)
{
    // When appending, values already held win over the new text, because AddLine keeps the first.
    if (!append)
        RemoveAll();

    CTokenizer lines;
    lines.m_sSeparators = QStringLiteral("\n");
    lines.SetText(text);
    lines.Tokenize();

    // Stays null until the first header, so pairs before it are dropped. Map nodes do not move, so
    // the pointer survives later insertions.
    CIniSection* current = nullptr;
    for (QString line : std::as_const(lines.m_Tokens)) {
        line.replace(u'\t', u' ');
        bool inQuotes = false;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == u'"') {
                inQuotes = !inQuotes;
            } else if (line[i] == u';' && !inQuotes) {
                // Only a ';' outside quotes starts a comment: a = "x;y" ; note keeps a = "x;y".
                line.truncate(i);
                break;
            }
        }
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            // A repeated header continues the section it names.
            current = &m_Sections[line.mid(1, line.size() - 2).toLower()];
            continue;
        }
        if (current && line.contains(u'='))
            current->AddLine(line);
    }
    return true;
}

void CIniSections::GetString(const QString& section, const QString& key, QString& value,
                             const QString& defaultValue) const
{
    const CIniSection* s = GetSection(section);
    if (!s || !s->Lookup(key, value))
        value = defaultValue;
}

QString CIniSections::GetValue(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString value;
    GetString(section, key, value, defaultValue);
    return value;
}

void CIniSections::SetString(const QString& section, const QString& key, const QString& value)
{
    // Creates a missing section and, unlike AddLine, replaces an existing value.
    m_Sections[section.toLower()].SetValue(key, value);
}

bool CIniSections::WriteFile(const QString& name, QString* why) const
{
    QString text;
    for (const auto& section : m_Sections) {
        text += u'[' + section.first + QStringLiteral("]\n");
        for (const QString& key : section.second.Keys()) {
            QString value;
            section.second.Lookup(key, value);
            if (NeedsQuotes(value))
                value = u'"' + value + u'"';
            text += key + QStringLiteral(" = ") + value + u'\n';
        }
    }
    // Windows-1252 as Windows installations expect; UTF-8 when that would not read back the same
    // (characters outside the set, or bytes that happen to form UTF-8).
    int replaced = 0;
    QByteArray bytes = CCodec1252::Encode(text, &replaced);
    // For example, "Ã©" encodes to C3 A9, which reads as the UTF-8 for "é", so the text goes out
    // as UTF-8.
    if (replaced > 0 || CCodec1252::DecodeText(bytes) != text)
        bytes = text.toUtf8();

    QString error;
    if (CSafeFile::WriteWhole(name, bytes, error))
        return true;
    if (why)
        *why = error;
    return false;
}

void CIniSections::RemoveAll()
{
    m_Sections.clear();
}

const CIniSection* CIniSections::GetSection(const QString& name) const
{
    const auto it = m_Sections.find(name.toLower());
    // The pointer is into the map and ends with RemoveAll, which a parse without append also
    // calls.
    return it == m_Sections.end() ? nullptr : &it->second;
}

QStringList CIniSections::SectionNames() const
{
    QStringList names;
    for (const auto& kv : m_Sections)
        names.append(kv.first);
    return names;
}
