// The named values of one foreign record: field names normalised, numbers held as evaluator
// variables, everything else as texts, and the filter's "=" pairs translating foreign values.
#pragma once
#include "script/Eval.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class CFieldTranslator {
public:
    // Upper case, blanks / \ - as "_", umlauts and sharp s spelt out, cut at the first '@' and ','.
    static QString NormalizeName(const QString& name);

    void AddTranslation(const QString& foreign, const QString& internal);
    void AddDoNotTranslate(const QString& name) { m_doNotTranslate.append(name); }
    bool IsDoNotTranslate(const QString& name) const;
    bool IsTranslated(const QString& value) const;
    QString TranslateValue(const QString& value) const;

    void Assign(const QString& name, const QString& value);
    bool IsTextValue(const QString& name) const;
    QString TakeTextValue(const QString& name, bool remove);
    void ClearValues();
    void Reset();

    bool IsEmptyOrZero(const QString& text);
    // An operand replaced by its value: !literal, "literal", a text value or an expression.
    bool ResolveValue(QString& text);

    CEval& Eval() { return m_eval; }

private:
    int FindText(const QString& normalised) const;

    CEval m_eval;
    QVector<QPair<QString, QString>> m_texts;        // (name, text), in assignment order
    QVector<QPair<QString, QString>> m_translations; // (foreign, internal), both normalised
    QStringList m_doNotTranslate;
};

class CDbConnection;

// One ImportFields row of a filter: its rules for import, export and the update files.
struct CFilterRule {
    QString key, internalField, assignment;
};

// The ImportFields rows of filter filterID, by Key and then as the table holds them (byKey), or as
// the table holds them. A database error throws (CDbException).
QVector<CFilterRule> ReadFilterRules(CDbConnection& catalog, int filterID, bool byKey);

// A "?" or "parameter" row of a filter, taken as find-first reads the rows in their order: of two
// rows for one key value, or for one parameter name (case-blind; params are kept lower-case), the
// first counts. "Do Not Translate" rows, any number of them, name the translator's texts. False
// for a row of any other key.
bool TakeFilterOption(const QString& key, const QString& internalField, const QString& assignment,
                      QHash<QString, QString>& keyMap, QHash<QString, QString>& params, CFieldTranslator& translator);
