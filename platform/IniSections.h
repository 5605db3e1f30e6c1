// Sectioned "key = value" texts in the manner of Windows initialisation files.
// Section names and keys are matched case-blind (stored in lower case); values keep their case.
#pragma once
#include <QString>
#include <QStringList>
#include <map>

class CIniSection {
public:
    virtual ~CIniSection() = default;

    // Adds "key = value"; a key already present keeps its first value.
    void AddLine(QString line);
    bool Lookup(QString key, QString& value) const;
    // Stores or replaces a value.
    void SetValue(const QString& key, const QString& value);
    QStringList Keys() const;

private:
    std::map<QString, QString> m_Values;
};

class CIniSections {
public:
    CIniSections() = default;
    virtual ~CIniSections() = default;

    // A name whose file-name part holds no '.' gets ".ini". False when the file cannot be read,
    // with the reason naming it in *why.
    bool ReadFile(const QString& name, bool append = false, QString* why = nullptr);
    bool ParseText(const QString& text, bool append = false);
    void GetString(const QString& section, const QString& key, QString& value,
                   const QString& defaultValue = QString()) const;
    QString GetValue(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    void SetString(const QString& section, const QString& key, const QString& value);
    // Writes to exactly that name; the old file is replaced only when the whole text was written.
    // False with the reason in *why.
    bool WriteFile(const QString& name, QString* why = nullptr) const;
    void RemoveAll();

    const CIniSection* GetSection(const QString& name) const;
    QStringList SectionNames() const;

private:
    std::map<QString, CIniSection> m_Sections;
};
