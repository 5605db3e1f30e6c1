// The binding of the remote-data module. The slots are plain function pointers, so they point
// at small forwarders here, which call the module's entry points.
#include "jobs/RemoteDataHost.h"
#include "host/HostHelpers.h"
#include "jobs/RemoteData.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include <memory>

namespace {

// These types must agree with the functions the module exports, as the compiler cannot check a
// function resolved by name.
typedef bool (*INIT_PROC)();
typedef bool (*GET_PROC)(int, bool*);
typedef int (*PUT_PROC)(int, int);
typedef void (*CLOSE_PROC)(int);
typedef void (*MARK_PROC)(int);
typedef void (*EXIT_PROC)();

struct SRemoteModule {
    // The module stays loaded (platform/Module.h): it lets go of its connections when the host
    // lets go of it.
    ~SRemoteModule()
    {
        // Optional. It also runs for a loaded module that InstallRemoteData drops halfway, even
        // before its init was called. The members outlive this body, so the module can still be
        // called.
        if (auto exitModule = module.ResolveAs<EXIT_PROC>("ExitModule"))
            exitModule();
    }
    CModule module;
    GET_PROC get = nullptr;
    PUT_PROC put = nullptr;
    CLOSE_PROC close = nullptr;
    MARK_PROC mark = nullptr;
};

std::unique_ptr<SRemoteModule>& Bound()
{
    static std::unique_ptr<SRemoteModule> bound;
    return bound;
}

bool GetSlot(int sheetId, bool* keepLocal)
{
    const auto& m = Bound();
    // Calling get unchecked relies on InstallRemoteData, which binds a module only once get, put
    // and close are all resolved.
    return m && m->get(sheetId, keepLocal);
}

bool PutSlot(int sheetId, int flag)
{
    const auto& m = Bound();
    // The module answers with an int; any value but 0 counts as true.
    return m && m->put(sheetId, flag) != 0;
}

void CloseSlot(int jobId)
{
    if (const auto& m = Bound())
        m->close(jobId);
}

void MarkSlot(int sheetId)
{
    const auto& m = Bound();
    // The mark entry point may be missing, so it is tested separately.
    if (m && m->mark)
        m->mark(sheetId);
}

void Refuse(const QString& why)
{
    Ask(FormatStr(60704, why), QStringLiteral("Kestrin"), MB_OK | MB_ICONSTOP);
}

} // namespace

bool InstallRemoteData()
{
    // Doing this first means that each early return below leaves the mode off.
    UninstallRemoteData();
    const QString name = GetMachineString(QStringLiteral("RemoteData"), QStringLiteral("Module"), QString()).trimmed();
    if (name.isEmpty())
        return false;
    auto m = std::make_unique<SRemoteModule>();
    if (!m->module.Load(name)) {
        Refuse(m->module.ErrorText());
        return false;
    }
    const auto init = m->module.ResolveAs<INIT_PROC>("InitRemoteData");
    m->get = m->module.ResolveAs<GET_PROC>("GetRemoteData");
    m->put = m->module.ResolveAs<PUT_PROC>("PutRemoteData");
    m->close = m->module.ResolveAs<CLOSE_PROC>("CloseRemoteData");
    // Names just the first missing entry point, in the order init, get, put, close.
    const char* missing = !init ? "InitRemoteData" : !m->get ? "GetRemoteData" : !m->put ? "PutRemoteData"
                                                    : !m->close ? "CloseRemoteData" : nullptr;
    if (missing) {
        Refuse(QStringLiteral("%1 has no entry point %2").arg(m->module.Path(), QLatin1String(missing)));
        return false;
    }
    m->mark = m->module.ResolveAs<MARK_PROC>("MarkRemoteSheet");
    // Asked last, so a module lacking a required entry point is never initialised.
    if (!init())
        return false;   // the module has said why; the host lets go of it here
    // Bound before the slots are set, because the forwarders look the module up here.
    Bound() = std::move(m);
    g_pfnRemoteDataOpen = nullptr;
    g_pfnRemoteDataGet = GetSlot;
    g_pfnRemoteDataPut = PutSlot;
    g_pfnRemoteDataClose = CloseSlot;
    g_pfnRemoteDataMark = MarkSlot;
    g_bRemoteData = true;
    return true;
}

void UninstallRemoteData()
{
    // The slots are cleared before the module is let go, so while its exit function runs none
    // leads to it.
    ResetRemoteData();
    Bound().reset();
}

QString RemoteDataModulePath()
{
    const auto& m = Bound();
    return m ? m->module.Path() : QString();
}
