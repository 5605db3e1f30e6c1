// Language files and the texts behind `_str`.
//
// resources/Kestrin_<LNG>.lng, copied into the working folder: UTF-8, '#' at the start of a
// line is a comment, "[Section]" headers, and "id = text" lines. The text runs to the end of
// the line and is trimmed; double quotes around it keep blanks at its ends; \n, \t, \\ and \"
// are decoded. The string table is the section [Strings]; other sections (menus, dialogs)
// are kept by name for later use. Inserts are %1 ... %9. Our own ids start at 60000.
#pragma once
#include "platform/KTypes.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <type_traits>

class CLanguageFile {
public:
    // Reads a file, replacing what was held. Malformed lines and duplicate ids are reported in
    // problems ("<file>:<line>: ...") and skipped; the first text of a duplicate id is kept.
    // False when the file cannot be read: only a regular file of at most kMaxWholeFileBytes is,
    // and the refusal naming the file goes to problems.
    bool Load(const QString& path, QStringList* problems = nullptr);
    // The same for a text already in memory (name only used in problem texts).
    void Parse(const QString& text, const QString& name, QStringList* problems = nullptr);
    void Clear();

    bool IsEmpty() const { return m_Strings.isEmpty() && m_Sections.isEmpty(); }
    QString Path() const { return m_sPath; }
    // "" when the id is missing.
    QString String(UINT id) const { return m_Strings.value(id); }
    bool Contains(UINT id) const { return m_Strings.contains(id); }
    int Count() const { return int(m_Strings.size()); }
    // Entries of other sections; section and key match case-blind.
    QString Text(const QString& section, const QString& key) const;
    // The keys of a section as written, in file order (menus, tool bars and dialogs are read
    // this way); empty when the section is missing. [Strings] lists its ids.
    QStringList Keys(const QString& section) const;

private:
    QString m_sPath;
    QHash<UINT, QString> m_Strings;
    QHash<QString, QHash<QString, QString>> m_Sections;   // lower-case section -> lower-case key -> text
    QHash<QString, QStringList> m_Keys;                   // lower-case section -> keys as written
    QHash<QString, QHash<QString, int>> m_Lines;          // lower-case section -> lower-case key -> line
};

// The language of the program (what the resource module was).
CLanguageFile& CurrentLanguage();
// Loads a language file as the program's language. False (and the old texts kept) on failure.
bool LoadLanguage(const QString& path, QStringList* problems = nullptr);

// The text of a string id of the current language; "" when the id is missing.
QString _str(UINT id);

// Fills %1 ... %9 of a text in one pass: an insert is never scanned again and a %n without an
// insert stays as written. "%n{one|many}" is the word for the count that insert n holds: "one"
// when the insert is 1, "many" for every other value ("%1 %1{row|rows}").
QString FillInserts(const QString& text, const QStringList& inserts);
// The text of a message id: the current language's, else the other language file's beside it
// (English, or German for English); "" when neither has one.
QString MessageText(UINT id);
// A text the program stored as it worded it in the language it ran in (an order's summary,
// written by a production run): each line that is one of these messages in the program's other
// language is worded again in the language in force, with the same inserts (each passed through
// `reword`, given the message, the insert's number and its value, where an insert is itself a
// word of that language); any other line (a site's own words) stays as it is.
using CInsertReword = std::function<QString(UINT id, int insert, const QString& value)>;
QString StoredTextInLanguage(const QString& text, const QVector<UINT>& ids, const CInsertReword& reword = {});
// A message: its text with the inserts filled in. It is never empty: a message id no language
// file has gives "[<id>]" and its inserts ("[60885] a.csv, 3").
QString FormatStr(UINT id, const QStringList& inserts);

// Inserts of any kind: texts as they are (const char* as UTF-8), integers in decimal and
// floating-point numbers as "%g" writes them, always locale-free.
inline QString LanguageInsert(const QString& s) { return s; }
inline QString LanguageInsert(const char* s) { return QString::fromUtf8(s); }
inline QString LanguageInsert(QChar c) { return QString(c); }
template<class T, typename std::enable_if<std::is_arithmetic<T>::value, int>::type = 0>
QString LanguageInsert(T v)
{
    if constexpr (std::is_same<T, bool>::value)
        return v ? QStringLiteral("1") : QStringLiteral("0");
    else if constexpr (std::is_floating_point<T>::value)
        return QString::number(double(v), 'g', 6);
    else
        return QString::number(v);
}

template<class... A>
QString FormatStr(UINT id, const A&... inserts)
{
    return FormatStr(id, QStringList{ LanguageInsert(inserts)... });
}
