// The program's neighbour services for the jobs record sets.
#include "geometry/ProgramServices.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/DuctFactory.h"
#include "platform/db/DbException.h"

int CProgramServices::GetDefaultID(const QString& property)
{
    CCatalog& catalog = GetCatalog();
    return catalog.IsOpen() ? int(catalog.GetDefaultID(property)) : -1;
}

bool CProgramServices::AccessoryExists(int accessId)
{
    // The leading :: matters: without it the name would resolve to this member, which would then
    // call itself without end.
    return GetCatalog().IsOpen() && ::AccessoryExists(accessId);
}

void CProgramServices::CleanProduction(int shopNo, bool full)
{
    // The bool result becomes an exception here, with g_sLastError read right after the failed
    // call as its text.
    if (!GetFactory()->CleanProduction(shopNo, full))
        throw CDbException(0, g_sLastError);
}

CProgramServices& ProgramServices()
{
    static CProgramServices services;
    return services;
}
