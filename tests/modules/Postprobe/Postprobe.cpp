// A post-processing module for the tests. Its argument text says what to do:
//   ok               succeed
//   fail <text>      fail with <text> as the error
//   throw <text>     throw a std::runtime_error of <text>
//   register <ext>   create "<shop>.<ext>" in the data folder and register it with the run
//   info             write "<shop>,<reserved>,<both connections set>,<transaction depth>" to
//                    the machine setting [Postprobe] "Info"
#include "geometry/DuctFactory.h"
#include "geometry/PostProcess.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"

#include <QFile>
#include <QString>
#include <stdexcept>

#define POSTPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace postprobe {

QString g_error;

int Run(int shopNo, PROCESS_INFO* info, const QString& args)
{
    const QString verb = args.section(QLatin1Char(' '), 0, 0);
    const QString rest = args.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("ok"))
        return 1;
    if (verb == QLatin1String("fail")) {
        g_error = rest;
        return 0;
    }
    if (verb == QLatin1String("throw"))
        throw std::runtime_error(rest.toStdString());
    if (verb == QLatin1String("register")) {
        const QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString());
        const QString path = folder + QLatin1Char('/') + QString::number(shopNo) + QLatin1Char('.') + rest;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("postprobe\n") < 0) {
            g_error = QStringLiteral("Can't create %1").arg(path);
            return 0;
        }
        file.close();
        GetFactory()->RegisterFile(path, 0, false);
        return 1;
    }
    if (verb == QLatin1String("info")) {
        const bool both = info && info->pCatalog && info->pProduction;
        const int depth = info && info->pProduction ? info->pProduction->GetTransDepth() : -1;
        WriteMachineString(QStringLiteral("Postprobe"), QStringLiteral("Info"),
                           QStringLiteral("%1,%2,%3,%4").arg(shopNo).arg(info ? info->nReserved : -1).arg(both ? 1 : 0).arg(depth));
        return 1;
    }
    g_error = QStringLiteral("unknown request: %1").arg(args);
    return 0;
}

} // namespace postprobe

POSTPROBE_EXPORT int Process(int shopNo, PROCESS_INFO* info, const QString* args)
{
    postprobe::g_error.clear();
    return postprobe::Run(shopNo, info, args ? args->trimmed() : QString());
}

POSTPROBE_EXPORT QString* GetErrString(QString* text)
{
    if (text)
        *text = postprobe::g_error;
    return text;
}
