#include "exchange/FieldTranslator.h"

#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"
#include "script/ScriptError.h"

#include <QSet>
#include <cmath>

namespace {
// A name that normalising leaves as it is (upper-case ASCII letters, digits, '_'): most names,
// which every record's fields and rules ask for again.
bool IsNormalName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
            return false;
    }
    return true;
}

// A name as the evaluator reads one, alone: an ASCII letter or '_', then letters, digits, '_'.
bool IsPlainSymbol(const QString& text)
{
    if (text.isEmpty() || !CEval::IsSymbolStart(text[0]))
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'))
            return false;
    }
    return true;
}
} // namespace

QString CFieldTranslator::NormalizeName(const QString& name)
{
    if (IsNormalName(name))
        return name;
    QString n = name.toUpper().trimmed();
    for (QChar& c : n)
        if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('-'))
            c = QLatin1Char('_');
    n.replace(QChar(0xC4), QLatin1String("AE"));
    n.replace(QChar(0xD6), QLatin1String("OE"));
    n.replace(QChar(0xDC), QLatin1String("UE"));
    n.replace(QChar(0xDF), QLatin1String("SS"));
    n.replace(QChar(0x1E9E), QLatin1String("SS"));   // capital sharp s, should upper-casing give it
    int cut = n.indexOf(QLatin1Char('@'));
    if (cut >= 0)
        n.truncate(cut);
    cut = n.indexOf(QLatin1Char(','));
    if (cut >= 0)
        n.truncate(cut);
    return n;
}

void CFieldTranslator::AddTranslation(const QString& foreign, const QString& internal)
{
    m_translations.append({NormalizeName(foreign), NormalizeName(internal)});
}

bool CFieldTranslator::IsDoNotTranslate(const QString& name) const
{
    return m_doNotTranslate.contains(name, Qt::CaseInsensitive);
}

bool CFieldTranslator::IsTranslated(const QString& value) const
{
    const QString n = NormalizeName(value);
    for (const auto& p : m_translations)
        if (p.first == n)
            return true;
    return false;
}

QString CFieldTranslator::TranslateValue(const QString& value) const
{
    if (m_translations.isEmpty())
        return value;
    const QString n = NormalizeName(value);
    for (const auto& p : m_translations)
        if (p.first == n)
            return p.second;
    return value;
}

int CFieldTranslator::FindText(const QString& normalised) const
{
    for (int i = 0; i < m_texts.size(); ++i)
        if (m_texts[i].first == normalised)
            return i;
    return -1;
}

void CFieldTranslator::Assign(const QString& name, const QString& value)
{
    const QString n = NormalizeName(name);
    const QString v = TranslateValue(value);
    // A name the evaluator cannot hold (a digit first, empty) keeps its number as a text value.
    // Only a whole number text becomes a number: "4711-02" or "01.02.2003" stay as written.
    bool whole = false;
    if (CEval::IsNumber(v))
        v.trimmed().toDouble(&whole);
    if (!IsDoNotTranslate(n) && !n.isEmpty() && CEval::IsSymbolStart(n[0]) && whole) {
        try {
            m_eval.SetVar(n, NumberValue(v));
            return;
        } catch (const CScriptError&) {
            // Not a variable the evaluator takes: the value is kept as a text below.
        }
    }
    const int i = FindText(n);
    if (i >= 0)
        m_texts.remove(i);
    m_texts.append({n, v});
}

bool CFieldTranslator::IsTextValue(const QString& name) const
{
    return FindText(NormalizeName(name)) >= 0;
}

QString CFieldTranslator::TakeTextValue(const QString& name, bool remove)
{
    const int i = FindText(NormalizeName(name));
    if (i < 0)
        return QString();
    const QString text = m_texts[i].second;
    if (remove)
        m_texts.remove(i);
    return text;
}

void CFieldTranslator::ClearValues()
{
    m_texts.clear();
    m_eval.ClearVars();
}

void CFieldTranslator::Reset()
{
    ClearValues();
    for (const auto& p : m_translations)
        Assign(p.first, p.second);
}

bool CFieldTranslator::IsEmptyOrZero(const QString& text)
{
    if (text.isEmpty())
        return true;
    if (!CEval::IsNumber(text))
        return false;
    double v = 0;
    try {
        return m_eval.Evaluate(text, v) && v == 0;
    } catch (const CScriptError&) {
        return false;
    }
}

bool CFieldTranslator::ResolveValue(QString& text)
{
    if (text.isEmpty())
        return true;
    if (text.startsWith(QLatin1Char('!'))) {
        text = text.mid(1);
        return true;
    }
    if (text.startsWith(QLatin1Char('"'))) {
        text = text.mid(1);
        if (text.endsWith(QLatin1Char('"')))
            text.chop(1);
        return true;
    }
    if (IsTextValue(text)) {
        // Text values naming each other: the chain ends at the first name seen again.
        QSet<QString> seen;
        while (!text.isEmpty() && IsTextValue(text)) {
            const QString n = NormalizeName(text);
            if (seen.contains(n))
                break;
            seen.insert(n);
            text = TakeTextValue(n, false);
        }
        return true;
    }
    // A name the record does not give (a column the file lacks) fails as its evaluation would,
    // without the evaluator's exception: a rule of such a name is asked once per record.
    if (IsPlainSymbol(text) && !m_eval.IsVar(text))
        return false;
    double result = 0;
    try {
        if (!m_eval.Evaluate(text, result))
            return false;
    } catch (const CScriptError&) {
        return false;
    }
    if (std::isfinite(result) && result == std::floor(result) && std::fabs(result) < 1e15)
        text = QString::number(qint64(result));
    else
        text = QString::asprintf("%.2f", result);
    return true;
}

QVector<CFilterRule> ReadFilterRules(CDbConnection& catalog, int filterID, bool byKey)
{
    const CDbRows rows = catalog.Select(QStringLiteral("SELECT \"Key\", InternalField, Assignment FROM ImportFields WHERE FilterID = ? ORDER BY %1")
                                            .arg(byKey ? QStringLiteral("\"Key\", rowid") : QStringLiteral("rowid")),
                                        {filterID});
    QVector<CFilterRule> rules;
    rules.reserve(rows.Count());
    for (int i = 0; i < rows.Count(); ++i)
        rules.append({rows.Value(i, 0).toString(), rows.Value(i, 1).toString(), rows.Value(i, 2).toString()});
    return rules;
}

bool TakeFilterOption(const QString& key, const QString& internalField, const QString& assignment,
                      QHash<QString, QString>& keyMap, QHash<QString, QString>& params, CFieldTranslator& translator)
{
    if (key == QLatin1String("?")) {
        if (!keyMap.contains(assignment))
            keyMap.insert(assignment, internalField);
        return true;
    }
    if (key.compare(QLatin1String("parameter"), Qt::CaseInsensitive) != 0)
        return false;
    if (internalField.compare(QLatin1String("Do Not Translate"), Qt::CaseInsensitive) == 0)
        translator.AddDoNotTranslate(assignment);
    else if (!params.contains(internalField.toLower()))
        params.insert(internalField.toLower(), assignment);
    return true;
}
