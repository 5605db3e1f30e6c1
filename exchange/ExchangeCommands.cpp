// The exchange's commands and the slots it fills.
#include "exchange/ExchangeCommands.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/JobDataImport.h"
#include "exchange/UpdateFile.h"
#include "app/KestrinApp.h"
#include "catalog/Catalog.h"

void InstallExchange(CAppSlots& hostSlots)
{
    hostSlots.importKUF = [](const QString& path) { CUpdateFileReader(GetCatalog()).Import(path); };
    hostSlots.importKDF = [](const QString& path) { return CJobDataImport().Import(path); };
    hostSlots.catalogExport = [](int presetPartID) { RunCatalogExport(presetPartID); };
}

bool RunCatalogExport(int presetPartID)
{
    CUpdateChoice choice;
    if (!GetExchangeDialogs()->UpdateFile(presetPartID, choice))
        return false;
    return CUpdateFileWriter(GetCatalog()).Write(choice.path, choice.kind, choice.itemID);
}
