// A site module for the tests: it reads a machine setting and a text through the host and
// hands them back in the caller's record, so a test sees what the module saw.
#include "host/SiteModule.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#define HOSTPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace hostprobe {

// "<Probe/Value>|<text 1012>|<nParam>"
QByteArray Describe(intptr_t nParam)
{
    const QString value = GetMachineString(QStringLiteral("Probe"), QStringLiteral("Value"), QStringLiteral("none"));
    return (value + QLatin1Char('|') + _str(1012) + QLatin1Char('|') + QString::number(qint64(nParam))).toUtf8();
}

// The result is machine "Probe"/"Result" when set, else nParam + 100.
int Run(intptr_t nParam, KTextBuffer* record)
{
    KCopyText(record, Describe(nParam).constData());
    return int(GetMachineInt(QStringLiteral("Probe"), QStringLiteral("Result"), long(nParam) + 100));
}

QByteArray LastError()
{
    return GetMachineString(QStringLiteral("Probe"), QStringLiteral("Error"), QString()).toUtf8();
}

// Appends "<entry> <nParam>" to the file machine "Probe"/"Log" names; the result is machine
// "Probe"/"Result" (default 0). Stands in for the event hooks and tool entries a site installs.
int Log(const char* entry, intptr_t nParam)
{
    const QString log = GetMachineString(QStringLiteral("Probe"), QStringLiteral("Log"), QString());
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(entry) + ' ' + QByteArray::number(qint64(nParam)) + '\n');
    }
    return int(GetMachineInt(QStringLiteral("Probe"), QStringLiteral("Result"), 0));
}

} // namespace hostprobe

#define HOSTPROBE_ENTRY(name) \
    HOSTPROBE_EXPORT int name(intptr_t nParam, void*) { return hostprobe::Log(#name, nParam); }

HOSTPROBE_ENTRY(LoadApplication)
HOSTPROBE_ENTRY(StartApplication)
HOSTPROBE_ENTRY(ExitApplication)
HOSTPROBE_ENTRY(JobManager)
HOSTPROBE_ENTRY(OnOrderList)
HOSTPROBE_ENTRY(EditPlates)
HOSTPROBE_ENTRY(Plugin)

HOSTPROBE_EXPORT int Probe(intptr_t nParam, void* pParam)
{
    return hostprobe::Run(nParam, static_cast<KTextBuffer*>(pParam));
}

HOSTPROBE_EXPORT void GetErrString(KTextBuffer* text)
{
    KCopyText(text, hostprobe::LastError().constData());
}
