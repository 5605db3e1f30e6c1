// The post-processing module Platemend: moves a production run's part file and plate file to
// their numbered names and leaves a fixed plate file in place of the plate file (PlateMove.h).
#include "PlateMove.h"
#include "geometry/CuttingFiles.h"
#include "geometry/DuctFactory.h"
#include "geometry/PostProcess.h"
#include "platform/Settings.h"
#include "platform/PathHelpers.h"

#define PLATEMEND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
QString g_sError;   // the last error, the only state kept between calls
}

PLATEMEND_EXPORT int Process(int shopNo, PROCESS_INFO*, const QString*)
{
    g_sError.clear();
    const QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString());
    // The names the run writes: "<shop>.BRN" and the plate writer's name for it.
    const QString partName = QString::number(shopNo) + QStringLiteral(".BRN");
    const QString plateName = GetFileNamePart(CPlateFile::PlateFileName(partName));
    const CPlatemendMove::KResult result =
        CPlatemendMove::Run(folder, shopNo, partName, plateName, [](const QString& path, bool remove) {
            GetFactory()->RegisterFile(path, FILE_BINARY, remove);   // reports its own errors
            return true;
        });
    if (!result.ok) {
        g_sError = result.error;
        return 0;
    }
    return 1;
}

PLATEMEND_EXPORT QString* GetErrString(QString* text)
{
    if (text)
        *text = g_sError;
    return text;
}

PLATEMEND_EXPORT int GetDllVersion() { return 200; }
