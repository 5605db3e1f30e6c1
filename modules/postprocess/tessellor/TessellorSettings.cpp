/*
 * Picks the settings file a run names, loads it together with the host's own nesting settings, and
 * answers typed lookups on it. FileName comes first and its result goes to Read; the lookups then
 * work on the sections Read loaded and fall back to the caller's default.
 */
#include "TessellorSettings.h"
#include <QRegularExpression>

bool CTessellorSettings::FileName(const QString& arguments, QString& name)
{
    const QString text = arguments.trimmed();
    const QString word = text.left(text.indexOf(QLatin1Char(' ')) < 0 ? text.size() : text.indexOf(QLatin1Char(' ')));
    if (word.isEmpty() || word.startsWith(QLatin1Char('/'))) {
        name = QStringLiteral("Tessellor.ini");
        return true;
    }
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)?$"));
    // The name is handed out even when the rule refuses it, because CTessellor::Process puts it
    // into its error text. "steel /x" gives "steel.ini".
    name = word;
    if (!rule.match(word).hasMatch())
        return false;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".ini");
    return true;
}

bool CTessellorSettings::Read(const QString& fileName)
{
    m_Host = CNestingSettings::Read();
    m_Ini.RemoveAll();
    return m_Ini.ReadFile(fileName);
}

int CTessellorSettings::Int(const char* section, const char* key, int defaultValue) const
{
    int value = defaultValue;
    m_Ini.GetInt(QLatin1String(section), QLatin1String(key), value, defaultValue);
    return value;
}

double CTessellorSettings::Number(const char* section, const char* key, double defaultValue) const
{
    double value = defaultValue;
    m_Ini.GetDouble(QLatin1String(section), QLatin1String(key), value, defaultValue);
    return value;
}

QString CTessellorSettings::Text(const char* section, const char* key, const QString& defaultValue) const
{
    QString value;
    m_Ini.GetString(QLatin1String(section), QLatin1String(key), value, defaultValue);
    return value;
}

QStringList CTessellorSettings::List(const char* section, const char* key) const
{
    QStringList out;
    // GetList leaves its entries inside m_Ini, where the loop fetches them, so no other GetList
    // may come in between.
    if (m_Ini.GetList(QLatin1String(section), QLatin1String(key), true))
        for (int i = 0; i < m_Ini.GetListCount(); ++i)
            out << m_Ini.GetListString(i, true).trimmed();
    return out;
}
