// The default neighbour services: a closed catalogue and no production run.
#include "jobs/JobServices.h"
#include <atomic>

namespace {
CJobServices g_defaults;
std::atomic<CJobServices*> g_services{nullptr};
} // namespace

CJobServices::~CJobServices() = default;

int CJobServices::GetDefaultID(const QString&)
{
    return -1;
}

bool CJobServices::AccessoryExists(int)
{
    return false;
}

void CJobServices::CleanProduction(int, bool)
{
}

CJobServices* GetJobServices()
{
    CJobServices* s = g_services.load();
    return s ? s : &g_defaults;
}

void SetJobServices(CJobServices* services)
{
    g_services.store(services);
}
