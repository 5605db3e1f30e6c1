// Settings of the remote-data module.
#include "FarlinkSettings.h"
#include "platform/db/ExternalDb.h"
#include "platform/Settings.h"
#include <QRegularExpression>

namespace farlink {

namespace {
const QString kSection = QStringLiteral("RemoteData");
const QString kInit = QStringLiteral("Init");
} // namespace

// An empty data-source name passes, since only mode 2 needs one and InitRemoteData checks that.
// The table is checked in every mode, and an empty one is refused.
bool CInstallSettings::Read(QString* badKey, QString* badValue)
{
    m_sModule = GetMachineString(kSection, QStringLiteral("Module"), QString()).trimmed();
    m_sDsn = GetMachineString(kSection, QStringLiteral("DSN"), QString()).trimmed();
    m_sTable = GetMachineString(kSection, QStringLiteral("Table"), QStringLiteral("pro1.Y_Sheet_Data")).trimmed();
    m_sRemoteFile = GetMachineString(kSection, QStringLiteral("Remote File"), QString()).trimmed();
    // Both pointers may be null; the result is always false, so a check can return it directly.
    auto refuse = [&](const char* key, const QString& value) {
        if (badKey)
            *badKey = QLatin1String(key);
        if (badValue)
            *badValue = value;
        return false;
    };
    if (!m_sDsn.isEmpty() && !IsValidDsn(m_sDsn))
        return refuse("DSN", m_sDsn);
    if (!IsValidTable(m_sTable))
        return refuse("Table", m_sTable);
    return true;
}

bool CInstallSettings::IsValidDsn(const QString& dsn)
{
    // The connection's own rule, so the setting is refused with its message at switch-on.
    return CExternalDb::IsValidDataSourceName(dsn);
}

bool CInstallSettings::IsValidTable(const QString& table)
{
    // "Y_Sheet_Data" and "pro1.Y_Sheet_Data" match; "a.b.c", "1rows" and names with blanks or
    // quotes do not.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*\\.)?[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(table).hasMatch();
}

void CFarlinkSettings::Read()
{
    // Emptied first, so that values of an earlier read do not survive when the file is now
    // missing.
    m_ini.RemoveAll();
    m_ini.ReadFile(QStringLiteral("farlink.ini"));
}

void CFarlinkSettings::ParseText(const QString& text)
{
    m_ini.RemoveAll();
    m_ini.ParseText(text);
}

// A missing or negative value falls back to "Safe ODBC", and that to 0. With only "Safe ODBC" = 2
// and "Write Mode" = 0 set, reading uses 2 and writing 0.
int CFarlinkSettings::ModeOr(const QString& key) const
{
    int mode = -1;
    m_ini.GetInt(kInit, key, mode, -1);
    if (mode < 0)
        m_ini.GetInt(kInit, QStringLiteral("Safe ODBC"), mode, 0);
    return mode;
}

int CFarlinkSettings::ReadMode() const { return ModeOr(QStringLiteral("Read Mode")); }
int CFarlinkSettings::WriteMode() const { return ModeOr(QStringLiteral("Write Mode")); }

int CFarlinkSettings::Clock() const
{
    int clock = 0;
    m_ini.GetInt(kInit, QStringLiteral("Clock"), clock, 0);
    return clock;
}

// With neither key set the variant is 0, and BuildArticleCode makes the code from the row and the
// sheet.
int CFarlinkSettings::CodeVariant() const
{
    int variant = -1;
    m_ini.GetInt(kInit, QStringLiteral("Artikel Kode"), variant, -1);
    if (variant < 0)
        m_ini.GetInt(kInit, QStringLiteral("New Code"), variant, 0);
    return variant;
}

} // namespace farlink
