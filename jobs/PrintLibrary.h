// The host side of the print modules: one loaded print module with one job of it
// (CPrintLibrary), the libraries of a print run (CPrintLibraryList), the databases a run prints
// from and the page walk over a run.
//
// A library is loaded for one print, one preview or one sheet print and freed with it, or at the
// first error its module reports (the message names the module, the parameter text and the
// module's own text). Calls after that do nothing. The module gets the run's job, sheet and order
// numbers and record sets (host/PrintRun.h) when it is first asked for pages or a page.
#pragma once
#include "host/PrintModule.h"

#include <QList>
#include <QString>
#include <memory>

class CDbConnection;
class CDbRecordset;
class CDrawSurface;
class CModule;
struct KRect;

class CPrintLibrary {
public:
    // The report module (Rapportor) or, for kind 2, the label module (Labelpress) with the
    // parameter text "#<reportID> <params> /&"<title>"" (the title without "&" and '"').
    CPrintLibrary(int kind, const QString& reportID, const QString& params, const QString& title);
    // The module a print list names: "<name> <parameters>" or "<name>/<parameters>" (the
    // separator stays the first character of the parameter text). The library reads its rows
    // through a record set of its own, read-only, with the source's query, filter, values and
    // sort (none without a source).
    CPrintLibrary(const QString& command, CDbRecordset* source);
    ~CPrintLibrary();
    CPrintLibrary(const CPrintLibrary&) = delete;
    CPrintLibrary& operator=(const CPrintLibrary&) = delete;

    // InitLibrary once; false when the module is gone, lacks the export or failed.
    bool Init();
    // GetDllVersion at least 3.00; otherwise message 1364 and the module is freed. Without a
    // module message 1365.
    bool CheckVersion();
    // The module's error text after a step: shown (60300 after the set-up, 60301 after page
    // page, 60307 after the page count) and the module freed; true when there was one. A page of
    // a preview (afterPainting) shows its box once the painting is over.
    bool ReportError(int page = 0, bool afterPainting = false);
    // The page count, asked once (0 after a failure).
    int GetPages();
    // Page page (from 1) of the job; true when the module drew it.
    bool PrintPage(CDrawSurface* dc, int page, const KRect* area);

    QString GetName() const { return m_sName; }     // the module file ("Rapportor.so")
    QString GetTitle() const { return m_sTitle; }
    QString GetParams() const { return m_sParams; }
    bool IsLoaded() const;
    bool IsInitialised() const { return m_bInit; }
    // The rows record set handed to the module (may be unopened; null before Init).
    CDbRecordset* GetRows() const { return m_pRows; }

private:
    void Load(const QString& name);
    void FreeModule();
    template<class F> F Entry(const char* name) const;

    std::unique_ptr<CModule> m_pModule;
    int m_nJob = -1;
    int m_nPages = -1;            // -1: not asked yet
    QString m_sName;
    QString m_sTitle;
    QString m_sParams;
    bool m_bInit = false;
    CDbRecordset* m_pRows = nullptr;
    bool m_bOwnRows = false;
    std::unique_ptr<CDbConnection> m_pRowsDb;   // the print list's own read-only connection
};

// The libraries of a print run, in print order. The list does not own them: ClearPrintjobList
// deletes them.
using CPrintLibraryList = QList<CPrintLibrary*>;

// The production database for the print modules, read-only (g_pPrintDatabase), and for a print
// of one sheet (g_nPrintSheetID > 0) its joined job and sheet record (g_pPrintJobsSheets).
// What a previous run left open is closed first. A database error: message 60302 with caption
// 10105, nothing left open, false.
bool OpenPrintDatabases();
void ClosePrintDatabases();

// The libraries of the catalogue's print jobs of a type (Copies other than 0, by [Order]) that
// load and have pages; returns the pages of the run (also in g_nPrintPages; g_nPrintPage = 0).
// jobCount, when given, gets the number of such print jobs, whether they gave pages or not.
// A database error: message 60303 with caption 60304, an empty list, 0 and a jobCount of -1.
int BuildPrintjobList(int type, CPrintLibraryList& list, int* jobCount = nullptr);
// Page page of the run: the library whose pages hold it draws its own page (g_nPrintPage =
// page). False when no library holds the page or it was not drawn.
bool PrintPrintjobPage(CPrintLibraryList& list, CDrawSurface* dc, int page, const KRect* area);
void ClearPrintjobList(CPrintLibraryList& list);
