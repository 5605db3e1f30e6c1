// The exchange's commands and the slots it fills.
#include "exchange/ExchangeCommands.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/SheetExchange.h"
#include "exchange/JobDataImport.h"
#include "exchange/UpdateFile.h"
#include "host/HostApp.h"
#include "catalog/Catalog.h"

void InstallExchange(CAppSlots& hostSlots)
{
    hostSlots.importKUF = [](const QString& path) { CUpdateFileReader(GetCatalog()).Import(path); };
    hostSlots.importKDF = [](const QString& path) { return CJobDataImport().Import(path); };
    hostSlots.catalogExport = [](int presetPartID) { RunCatalogExport(presetPartID); };

    // The sheet's import and export: the file dialog with the filter box, the sources and targets.
    CSheetExchangeSlot& sheets = SheetExchange();
    sheets.fileDialog = [](bool save, CImportFileChoice& choice) { return GetExchangeDialogs()->ImportFile(!save, choice); };
    sheets.openImportFilter = OpenImportFilter;
    sheets.openExportFilter = OpenExportFilter;
}

bool RunCatalogExport(int presetPartID)
{
    CUpdateChoice choice;
    if (!GetExchangeDialogs()->UpdateFile(presetPartID, choice))
        return false;
    return CUpdateFileWriter(GetCatalog()).Write(choice.path, choice.kind, choice.itemID);
}
