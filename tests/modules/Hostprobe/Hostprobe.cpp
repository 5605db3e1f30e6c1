// A site module for the tests: it reads a machine setting and a text through the host and
// hands them back in the caller's record, so a test sees what the module saw.
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/ShapeList.h"
#include "host/CatalogView.h"
#include "host/HostHelpers.h"
#include "host/SiteModule.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QByteArray>
#include <QFile>
#include <stdexcept>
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

// A hook whose own code fails: its exception reaches the host.
HOSTPROBE_EXPORT int Throw(intptr_t, void*)
{
    throw std::runtime_error("the probe's own failure");
}

HOSTPROBE_EXPORT void GetErrString(KTextBuffer* text)
{
    KCopyText(text, hostprobe::LastError().constData());
}

// The production shapes of part nParam with its default values, made through the catalogue bar
// the host offers (macro: machine "Probe"/"Macro", default "Plasma"): "<shapes>|<pieces>" in the
// record; the result is 1 when the bar made them, 0 when it did not or there is no bar.
HOSTPROBE_EXPORT int Shapes(intptr_t nParam, void* pParam)
{
    CCatalogView* bar = GetCatalogView();
    CCatalog& catalog = GetCatalog();
    const long id = long(nParam);
    CShapeList request;
    request.m_sMacro = GetMachineString(QStringLiteral("Probe"), QStringLiteral("Macro"), QStringLiteral("Plasma"));
    if (catalog.IsOpen()) {
        request.m_sValues = catalog.MakeDefList(id);
        CPartInfo* info = catalog.PartSet();
        if (catalog.SetPartValues(id, request.m_sValues) && info && info->m_TeileID == id) {
            request.m_sScript = info->m_Shapes;
            request.m_sSymbols = catalog.MakeSymList(info);
        }
    }
    const bool made = bar && bar->GenerateShapes(request);
    KCopyText(static_cast<KTextBuffer*>(pParam),
              (QByteArray::number(request.GetCount()) + '|' + QByteArray::number(request.GetPieces())).constData());
    return made ? 1 : 0;
}
