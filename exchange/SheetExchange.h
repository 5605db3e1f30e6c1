// What a sheet needs of the data exchange to take rows from a foreign bill of materials and to
// write its rows out: the file dialog with the filter list, an import source for an extension
// and filter (the import filters, CImportFilter), and an export target for a filter module or
// an extension. The exchange fills the slot (SheetExchange()); with a part of it empty the
// sheet's import and export say they are not available.
//
// A row text is "name TAB value TAB name TAB value ...", its first pair the part.
#pragma once
#include "exchange/ImportFilter.h"
#include <QString>
#include <functional>
#include <memory>

// An export target: opened on a file for a sheet, given row texts, closed.
class CExportFilter {
public:
    virtual ~CExportFilter() = default;
    virtual bool Open(const QString& title, const QString& path, int sheetID) = 0;
    virtual bool WriteRow(const QString& row) = 0;
    virtual void Close() {}
    // The text of the last failure ("" when none).
    virtual QString ErrorText() const = 0;
};

// What the import and export file dialog (CImportFileDlg) gives after OK.
struct CImportFileChoice {
    QString path;
    QString title;        // the file name without its folder
    QString extension;    // without the dot
    int filterID = -1;    // -1: no filter chosen
};

struct CSheetExchangeSlot {
    // The file dialog: open mode for an import, save mode for an export. False for Cancel.
    std::function<bool(bool save, CImportFileChoice& choice)> fileDialog;
    // The import source of an extension and filter; null when there is none.
    std::function<std::unique_ptr<CImportFilter>(const QString& extension, int filterID)> openImportFilter;
    // The export target of a filter module (the Filters row's DLL, empty for none) or, without
    // one, of an extension in lower case; null when there is none.
    std::function<std::unique_ptr<CExportFilter>(const QString& module, const QString& extension, int filterID)>
        openExportFilter;
};

// The program's one slot.
inline CSheetExchangeSlot& SheetExchange()
{
    static CSheetExchangeSlot slot;
    return slot;
}
