// Printing a sheet through the print modules its measurement scheme names: a page source of the
// preview host. The scheme's print list ("Module params, Module params, ...") gives one print
// library per item; the run's pages are the libraries' pages one after the other.
//
// The print libraries come from a factory: by default each item is a print module loaded by the
// print host (CPrintLibrary, jobs/PrintLibrary.h); tests install libraries of their own. The print
// databases are opened and closed through two calls of the same kind (by default the host's).
#pragma once
#include "host/Preview.h"
#include <functional>
#include <memory>
#include <vector>

class CDbRecordset;
class CPrintRunMacros;
class CUGSheet;

// One print library of a sheet run: a loaded module with its parameters and the rows it prints.
class CSheetPrintLibrary {
public:
    virtual ~CSheetPrintLibrary();
    virtual bool IsLoaded() const = 0;
    virtual int GetPages() = 0;
    // Draws a page of the module (from 1) into the area (0.1 mm, y up). May throw.
    virtual void PrintPage(CDrawSurface& surface, int page, const KRect& area) = 0;
    // The module's file name (message 1144).
    virtual QString GetName() const = 0;
};

// Makes the library of one print-list item: its module name (the first word) and parameters
// (the rest); null when there is none. Without a factory of its own (null) the run loads the
// print host's modules.
using CPrintLibraryFactory =
    std::function<std::unique_ptr<CSheetPrintLibrary>(const QString& module, const QString& params, CDbRecordset* rows)>;
void SetPrintLibraryFactory(CPrintLibraryFactory factory);
// The print databases of a run (the production database, the sheet's job and sheet record): by
// default the print host's OpenPrintDatabases and ClosePrintDatabases.
std::function<bool()>& OpenPrintDatabasesFn();
std::function<void()>& ClosePrintDatabasesFn();

// The items of a print list: split at "," with quotes and brackets kept together.
QStringList SplitPrintList(const QString& list);

class CSheetPrintRun : public CPageSource {
public:
    // preview: no error question, no recalculation.
    CSheetPrintRun(CUGSheet* sheet, bool preview);
    ~CSheetPrintRun() override;
    // The error gate, the recalculation, the save, the printer of purpose 1, the print numbers,
    // the print databases and the libraries; the page count, or -1 when printing was cancelled.
    int Prepare(QString& message) override;
    QString Name() const override { return m_sName; }
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override;
    void End() override;

    int PageCount() const { return m_nTotal; }
    int LibraryCount() const { return int(m_libraries.size()); }
    // The library and its own page of a run's page (k from 0); false outside the run.
    bool MapPage(int page, int& library, int& libraryPage) const;

private:
    CUGSheet* m_pSheet;
    bool m_bPreview;
    std::vector<std::unique_ptr<CSheetPrintLibrary>> m_libraries;
    std::vector<int> m_pages;
    int m_nTotal = 0;
    bool m_bOpened = false;
    QString m_sName;
    std::unique_ptr<CPrintRunMacros> m_pMacros;   // the sheet and its job for the text macros
};
