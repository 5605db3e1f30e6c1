// What a sheet needs of the data exchange to take rows from a foreign bill of materials and to
// write its rows out: the file dialog with the filter list, an import source for an extension
// and filter (CImportFilter) and an export target for an extension and filter (CExportFilter).
// InstallExchange fills the slot at start-up; with a part of it empty the sheet's import and
// export say they are not available. Tests put scripted sources and targets in its place.
//
// A row text is "name TAB value TAB name TAB value ...", its first pair the part.
#pragma once
#include "exchange/ExchangeDialogs.h"
#include "exchange/ExportFilter.h"
#include "exchange/ImportFilter.h"
#include <QString>
#include <functional>
#include <memory>

struct CSheetExchangeSlot {
    // The file dialog: open mode for an import, save mode for an export. False for Cancel. The
    // sources and targets are opened with the file's title (its name without the extension) and path.
    std::function<bool(bool save, CImportFileChoice& choice)> fileDialog;
    // The import source of an extension (without the dot) and filter; null when there is none.
    std::function<std::unique_ptr<CImportFilter>(const QString& extension, int filterID)> openImportFilter;
    // The export target of an extension (without the dot) and filter, the filter's module when it
    // names one; null when there is none.
    std::function<std::unique_ptr<CExportFilter>(const QString& extension, int filterID)> openExportFilter;
};

// The program's one slot.
inline CSheetExchangeSlot& SheetExchange()
{
    static CSheetExchangeSlot slot;
    return slot;
}
