// The workstation id: a random installation value kept in the machine settings, combined with
// the host and the login name.
#include "platform/Workstation.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSection = "Config";
const char* const kKey = "Workstation ID";

bool IsIdText(const QString& text)
{
    if (text.size() != 8)
        return false;
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 16);
    return ok && v != 0;
}

// Values made in a run whose settings file could not take them, by settings file.
QMutex g_mutex;
QHash<QString, QString>& RunOnlyIds()
{
    static QHash<QString, QString> ids;
    return ids;
}

} // namespace

QString GetLoginName()
{
    QString name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name.left(50);
}

std::uint32_t MakeWorkstationID(const QString& installationId, const QString& host, const QString& user)
{
    const QByteArray text = (installationId + QLatin1Char('\n') + host + QLatin1Char('\n') + user).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
        id = (id << 8) | std::uint8_t(digest[i]);
    return id ? id : 1;
}

std::uint32_t GetWorkstationID()
{
    QString idText = GetMachineString(QString::fromLatin1(kSection), QString::fromLatin1(kKey), QString()).trimmed();
    if (!IsIdText(idText)) {
        QMutexLocker lock(&g_mutex);
        const QString file = MachineSettingsPath();
        idText = RunOnlyIds().value(file);
        if (idText.isEmpty()) {
            quint32 v = 0;
            while (v == 0)
                v = QRandomGenerator::system()->generate();
            idText = QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
            if (!WriteMachineString(QString::fromLatin1(kSection), QString::fromLatin1(kKey), idText))
                RunOnlyIds().insert(file, idText);   // holds for this run only
        }
    }
    return MakeWorkstationID(idText.toLower(), QSysInfo::machineHostName(), GetLoginName());
}
