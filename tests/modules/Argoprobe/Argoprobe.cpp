// A command-line print module for the tests: FilePrint and FilePrintTo append their arguments
// to the file machine "Probe"/"Log" names.
#include "platform/Settings.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>

#define ARGOPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace argoprobe {

int Log(const char* entry, intptr_t nParam, const char* commandLine)
{
    const QString log = GetMachineString(QStringLiteral("Probe"), QStringLiteral("Log"), QString());
    QFile f(log);
    if (log.isEmpty() || !f.open(QIODevice::Append))
        return 0;
    f.write(QByteArray(entry) + '(' + QByteArray::number(qint64(nParam)) + ", \"" + QByteArray(commandLine) + "\")\n");
    return 1;
}

} // namespace argoprobe

ARGOPROBE_EXPORT int FilePrint(intptr_t nParam, const char* commandLine)
{
    return argoprobe::Log("FilePrint", nParam, commandLine);
}

ARGOPROBE_EXPORT int FilePrintTo(intptr_t nParam, const char* commandLine)
{
    return argoprobe::Log("FilePrintTo", nParam, commandLine);
}
