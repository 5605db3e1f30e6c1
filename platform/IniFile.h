// A settings file that people edit by hand (the machine settings of an administrator, the
// user's own settings). The file is kept as its lines: a change touches only the line of its key,
// or adds a line at the end of the key's section, or a section at the end of the file; comments,
// blank lines, order, the spelling of sections and keys, values the program does not know, a
// byte order mark and the line ends all stay as they were.
//
// How a file reads:
// - "[Section]" starts a section; a nested section names its levels with '\' or '/'
//   ("[Printers\Default Printer]"). Lines before the first section belong to the empty section.
// - A line whose first character other than blanks is ';' or '#' is a comment; a line without
//   '=' is ignored. Nothing after a value is a comment.
// - "key = value": the key is the text before the first '=', the value the text after it, both
//   without blanks and tabs at their ends. Sections and keys match case-blind (ASCII letters A-Z
//   only). Of two lines with the same key the first counts.
// - A value reads as written: a backslash is an ordinary character, a comma part of the text.
//   Only a value that starts and ends with a double quote is decoded: the quotes go, and inside
//   them \" is a quote and \\ a backslash; any other backslash stays as it is. A value cannot
//   hold a line break.
// - Files that earlier builds wrote through Qt's settings class read as well: %XX escapes in
//   names ("Data%20Path") and keys that carry a sub-section ("Default%20Printer\DevMode").
// - The text is UTF-8, or Windows-1252 when it is not valid UTF-8; new text is written in the
//   file's own encoding (a Windows-1252 file that must hold other characters becomes UTF-8).
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class CIniFile {
public:
    // The lines of a file; a missing file is an empty one. False, and nothing read, when the file
    // exists but cannot be read: no regular file, no permission, or text that is none of the two
    // encodings above (a zero byte, as UTF-16 and UTF-32 text holds). *why names the file and the
    // cause.
    bool Load(const QString& path, QString* why = nullptr);
    void SetBytes(const QByteArray& bytes);
    QByteArray Bytes() const;
    qsizetype ByteCount() const;   // Bytes().size(), without putting them together
    // Writes the whole text to a new file that then takes the old one's place, so a failed write
    // leaves the old file as it was. Creates the folder when it is missing. *why says the
    // system's reason when it fails.
    bool Save(const QString& path, QString* why = nullptr) const;

    bool Read(const QString& section, const QString& key, QString& value) const;
    // False (nothing changed) for what a line cannot hold: a value with a line break; an empty
    // key, or one with '=', a line break, '[' or a comment sign at its start, or blanks at its
    // ends; a section with ']' or a line break.
    bool Write(const QString& section, const QString& key, const QString& value);
    // Removes every line of the key; true when there was one.
    bool Remove(const QString& section, const QString& key);
    // The sub-sections (next level only) and the keys of a section, as first spelled in the file.
    QStringList ChildSections(const QString& section) const;
    QStringList ValueNames(const QString& section) const;

    // A value as the file holds it, and the text that holds a value.
    static QString DecodeValue(const QString& written);
    static QString EncodeValue(const QString& value);

private:
    struct CLine {
        QByteArray raw;             // as in the file, line end included
        enum Kind { Other, Header, Entry } kind = Other;
        QStringList block;          // folded levels of the section in force (Header: its own)
        QStringList path;           // Entry: folded levels of the section, then of the key
        QStringList spelled;        // the same as written (escapes decoded)
        int valueStart = 0;         // Entry: byte offset of the value in raw
        QString value;              // Entry: the value text as written, trimmed
    };

    void Parse();
    // One line, in the section that block and blockSpelled hold (a header sets them anew).
    void ParseLine(size_t i, QStringList& block, QStringList& blockSpelled);
    // One line again after its text changed, in the section the lines before it set.
    void ParseAgain(size_t i);
    void IndexEntries();
    int FindEntry(const QStringList& path) const;
    QByteArray Encode(const QString& text);
    void ToUtf8();
    bool Changed();   // after a change: keeps the encoding readable, parses again
    static QByteArray LineEnd(const QByteArray& raw);
    void Terminate(CLine& line) const;   // gives a line the end it needs before a line after it

    std::vector<CLine> m_Lines;
    QHash<QStringList, int> m_Entries;   // folded path of a key -> its first line
    bool m_bUtf8 = true;
    QByteArray m_LineEnd = "\n";
};
