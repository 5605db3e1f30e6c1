/*
 * Turns a delimited text file in code page 1252 into rows of name and value pairs, each item
 * followed by a tab, under the rules of zephor.ini. Open() loads the settings, reads the whole
 * file into lines and counts the records; GetNextRec() then walks the lines once, forwards. Lines
 * starting with '!' steer the reading as they are met: they can replace the field names or the
 * separator for the records after them. Each record is split into values and paired with the
 * current names, and the settings may rename fields or translate values on the way.
 */
#include "modules/extdata/zephor/ZephorFilter.h"

#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"

#include <QDir>

namespace zephor {

namespace {

// Tabs and line ends would end a pair of the row text early: they become blanks.
QString RowItem(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

// Matches exactly five characters such as !D{;}, where the fourth is the new separator.
bool IsSeparatorLine(const QString& line)
{
    return line.size() == 5 && line[0] == u'!' && line[1] == u'D' && line[2] == u'{' && line[4] == u'}';
}

// Open() counts with this test, while GetNextRec() skips lines by its own conditions. Both must
// agree on what a record is, or the count of records left goes wrong.
bool IsRecordLine(const QString& line)
{
    return !line.isEmpty() && line[0] != u'*' && line[0] != u'!';
}

} // namespace

CZephorFilter::CZephorFilter() = default;

QString CZephorFilter::SettingsPath()
{
    return QDir(g_sWorkingDir.isEmpty() ? QDir::currentPath() : g_sWorkingDir).filePath(QStringLiteral("zephor.ini"));
}

bool CZephorFilter::ReadSettings()
{
    // Emptied first, so a failed read cannot leave the settings of an earlier file in force.
    m_settings.RemoveAll();
    QString text;
    if (!CCodec1252::ReadText(SettingsPath(), text)) {
        Ask(QStringLiteral("File not found: %1").arg(QDir::toNativeSeparators(SettingsPath())), QStringLiteral("Zephor"), MB_OK);
        return false;
    }
    if (!m_settings.ParseText(text)) {
        // A settings file stored as UTF-16 or UTF-32 holds no sections for this reader: said by
        // name, never taken for an empty one nor passed over without a word.
        const int wide = m_settings.WideTextBits();
        Ask(FormatStr(60500, QDir::toNativeSeparators(SettingsPath()),
                      wide ? CCodec1252::WideTextWords(wide) : QString()),
            QStringLiteral("Zephor"), MB_OK);
        return false;
    }
    return true;
}

QString CZephorFilter::Setting(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString value;
    m_settings.GetString(section, key, value, defaultValue);
    return value;
}

bool CZephorFilter::Open(const QString& path)
{
    // The previous file's state goes first and m_bOpen is set last, so a failure at any step
    // leaves the filter closed and GetNextRec() answers -1.
    Close();
    m_names.clear();
    m_values.clear();
    if (!ReadSettings())
        return false;
    m_sKeyField = Setting(QStringLiteral("Init"), QStringLiteral("Key field"), QString());
    // "Separator =" with nothing after it (a bare ';' is a comment there) keeps the comma.
    const QString separator = Setting(QStringLiteral("Init"), QStringLiteral("Separator"), QStringLiteral(","));
    // Only the first character counts: a setting of "||" separates at "|". A separator line in the
    // file can still change it later.
    m_cSeparator = separator.isEmpty() ? QChar(u',') : separator[0];

    QString text;
    if (path.isEmpty() || !CCodec1252::ReadText(path, text))
        return false;
    m_lines = text.split(u'\n');
    int records = 0;
    for (const QString& line : std::as_const(m_lines))
        if (IsRecordLine(line))
            ++records;
    m_nRecordsLeft = records;
    m_nNextLine = 0;
    m_bOpen = true;
    return true;
}

void CZephorFilter::Close()
{
    m_bOpen = false;
    m_lines.clear();
    m_nNextLine = 0;
    m_nRecordsLeft = 0;
}

// Close() keeps the field names and the last values; this drops them as well.
void CZephorFilter::Reset()
{
    Close();
    m_names.clear();
    m_values.clear();
}

void CZephorFilter::ReadFieldNames(const QString& text)
{
    kprint::CTokenizer tokens;
    // RowItem() makes blanks of tabs, so names parted by tabs are split just like names parted by
    // blanks.
    tokens.SetText(RowItem(text));
    tokens.m_sSeparators = QStringLiteral(" ");
    tokens.m_sBlanks = QStringLiteral(" ");
    tokens.m_bJoinLines = false;
    tokens.Tokenize();
    // A later !F line replaces the names rather than adding to them.
    m_names.clear();
    // Empty tokens are skipped, so several blanks in a row do not shift the names against the
    // values. A name without an entry in [Field Names] stays as it is.
    for (const QString& name : std::as_const(tokens.m_Tokens))
        if (!name.isEmpty())
            m_names << Setting(QStringLiteral("Field Names"), name, name);
}

void CZephorFilter::SplitValues(const QString& line)
{
    // Split at every separator: an empty field stays an empty value in its place; a separator
    // ending the line opens no further value. Blanks belong to the values.
    kprint::CTokenizer tokens;
    tokens.SetText(line);
    tokens.m_sSeparators = QString(m_cSeparator);
    tokens.m_sBlanks.clear();
    tokens.m_bStripBlanks = false;
    tokens.m_bJoinLines = false;
    tokens.Tokenize();
    m_values = tokens.m_Tokens;
    // Done after the split, and for every quote mark in the value, not just an enclosing pair.
    for (QString& value : m_values)
        value.remove(u'"');
}

// With key field Art, [Keys] K1=Rohr and [Rohr] B=Width, the names Art, B and the values K1, 300
// give the pairs Art/Rohr and Width/300. The section opened by the key field renames only fields
// that come after it in the line.
void CZephorFilter::BuildRow(QString& row) const
{
    QString keyPairs, pairs, keySection;
    const auto pair = [](const QString& name, const QString& value) {
        return RowItem(name) + u'\t' + RowItem(value) + u'\t';
    };
    // The shorter list decides: values without a name and names without a value are left out.
    const int n = int(qMin(m_names.size(), m_values.size()));
    for (int i = 0; i < n; ++i) {
        const QString& name = m_names[i];
        const QString& value = m_values[i];
        // The names were already passed through [Field Names], so "Key field" must hold the
        // renamed name, not the one in the file.
        if (name == m_sKeyField) {
            const QString key = Setting(QStringLiteral("Keys"), value, value);
            keySection = key;
            // Put in front, so the key pair leads the row wherever its column stands.
            keyPairs.prepend(pair(name, key));
            continue;
        }
        const QString table = Setting(QStringLiteral("Translate"), name, QString());
        if (!table.isEmpty()) {
            // The value's own entry in the table wins, then the table's Default, then the value
            // unchanged. A translated field keeps its name even when the key's section has an
            // entry for it.
            const QString fallback = Setting(table, QStringLiteral("Default"), value);
            pairs += pair(name, Setting(table, value, fallback));
            continue;
        }
        // Fields before the key field have no section yet and keep their names.
        const QString delivered = keySection.isEmpty() ? name : Setting(keySection, name, name);
        pairs += pair(delivered, value);
    }
    row = keyPairs + pairs;
}

// Returns the number of records left, this one included, so three good records give 3, 2, 1 and
// then -1. -1 also means that no file is open, and 0 marks a record that could not be built; `row`
// is empty in both cases.
int CZephorFilter::GetNextRec(QString& row)
{
    row.clear();
    if (!m_bOpen)
        return -1;
    for (;;) {
        if (m_nNextLine >= m_lines.size())
            return -1;
        // The position moves on before the line is worked on, so a record that fails is not read
        // again by the next call.
        const QString& line = m_lines[m_nNextLine++];
        if (line.isEmpty() || line[0] == u'*')
            continue;
        // This test and the one for !F must stand before the general skip of '!' lines below,
        // which would swallow them.
        if (IsSeparatorLine(line)) {
            m_cSeparator = line[3];
            continue;
        }
        if (line.startsWith(QLatin1String("!F"))) {
            ReadFieldNames(line.mid(2));
            continue;
        }
        if (line[0] == u'!')
            continue;
        try {
            SplitValues(line);
            BuildRow(row);
        } catch (...) {
            row.clear();
            return 0;
        }
        return m_nRecordsLeft--;
    }
}

} // namespace zephor
