// Definition texts and option tokens of the modules: report and label definitions are sectioned
// "key = value" texts whose values hold comma lists; the parameter text the host hands a print
// module is a first token followed by "/" options ("#9100 /h3 /&\"Title\"").
//
// The keys of a section are enumerated in the order of a 17-bucket hash map (definitions rely on
// it: libraries are merged in that order), and the first value of a repeated key wins unless
// the reader is made with "last value wins" (the import-filter module's settings).
#pragma once
#include "platform/Tokenizer.h"

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kprint {

// The host's tokenizer with the option reading of parameter texts.
class CTokenizer : public ::CTokenizer {
public:
    CTokenizer() = default;
    // Option reading: the text trimmed on the left, split at "/" with quotes kept, at once.
    explicit CTokenizer(const QString& parameterText);

    // Token 0 when it is there, not empty and no option; else the default.
    void GetFirstToken(QString& out, const QString& defaultValue) const;
    // Some token (the first included) begins with the letter, either case.
    bool HasOption(QChar letter) const;
    // The first token that begins with exactly that letter: its rest, trimmed (the default when
    // empty). False, with the default, when there is none.
    bool GetOption(QChar letter, QString& out, const QString& defaultValue) const;
    bool GetOptionInt(QChar letter, int& out, int defaultValue) const;
};

class CIniSection {
public:
    explicit CIniSection(bool lastValueWins = false) : m_bLastValueWins(lastValueWins) {}

    // "key = value": the key lower-cased, the value trimmed and out of one pair of double quotes.
    void AddLine(const QString& line);
    bool Lookup(const QString& key, QString& out) const;
    bool LookupLong(const QString& key, long& out) const;
    bool LookupDouble(const QString& key, double& out) const;
    // The keys in map order.
    QStringList Keys() const;

    static unsigned Bucket(const QString& lowerKey);

private:
    const QString* Find(const QString& lowerKey) const;

    bool m_bLastValueWins;
    std::array<std::vector<std::pair<QString, QString>>, 17> m_Buckets;   // newest last
};

class CIniSections {
public:
    explicit CIniSections(bool lastValueWins = false) : m_bLastValueWins(lastValueWins) {}

    // False, and nothing read, for a text that was UTF-16 or UTF-32 (its zeros read as characters,
    // see CCodec1252::WideTextBits): it holds no sections, and taking it as empty would hide why.
    bool ParseText(const QString& text, bool append = false);
    // A bare file name in the working folder (".ini" added when it has no '.'); a name with a
    // folder or ".." is not read.
    bool ReadFile(const QString& name, bool append = false);
    // The last text parsed or file read was refused as UTF-16 (16) or UTF-32 (32); else 0.
    int WideTextBits() const { return m_nWideBits; }
    void RemoveAll();

    void GetString(const QString& section, const QString& key, QString& out, const QString& defaultValue) const;
    void GetInt(const QString& section, const QString& key, int& out, int defaultValue) const;
    void GetInt(const QString& section, const QString& key, long& out, long defaultValue) const;
    void GetDouble(const QString& section, const QString& key, double& out, double defaultValue) const;

    bool GetFirstKey(const QString& section, QString& key);
    bool GetNextKey(QString& key);

    bool GetList(const QString& section, const QString& key, bool stripQuotes);
    QString GetListToken(int index) const;
    QString GetListString(int index, bool stripQuotes) const;
    int GetListInt(int index) const;
    int GetListCount() const { return int(m_List.m_Tokens.size()); }

    const CIniSection* GetSection(const QString& name) const;

private:
    CIniSection* Section(const QString& lowerName, bool create);

    bool m_bLastValueWins;
    int m_nWideBits = 0;
    std::map<QString, std::unique_ptr<CIniSection>> m_Sections;
    CTokenizer m_List;
    QStringList m_EnumKeys;   // the keys of the section being enumerated, in map order
    int m_nEnum = 0;
};

} // namespace kprint
