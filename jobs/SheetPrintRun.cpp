// Printing a sheet through its print modules.
#include "jobs/SheetPrintRun.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "jobs/PrintLibrary.h"
#include "host/PrintRun.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobMacroContext.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Tokenizer.h"

namespace {

// A static inside the function exists from the first call on, so a factory can be installed at any
// time, even during static initialisation. It starts empty, which selects the print host's
// modules.
CPrintLibraryFactory& PrintLibraryFactory()
{
    static CPrintLibraryFactory factory;
    return factory;
}

// A print module of the print host for one item of the print list.
class CHostSheetLibrary : public CSheetPrintLibrary {
public:
    // Joins the name and parameters again with one blank, the form of a print-list item; without
    // parameters no blank trails the name.
    CHostSheetLibrary(const QString& module, const QString& params, CDbRecordset* rows)
        : m_library(params.isEmpty() ? module : module + QLatin1Char(' ') + params, rows)
    {
    }
    bool IsLoaded() const override { return m_library.IsLoaded(); }
    int GetPages() override { return m_library.GetPages(); }
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override
    {
        m_library.PrintPage(&surface, page, &area);
    }
    QString GetName() const override { return m_library.GetName(); }

private:
    CPrintLibrary m_library;
};

} // namespace

CSheetPrintLibrary::~CSheetPrintLibrary() = default;

void SetPrintLibraryFactory(CPrintLibraryFactory factory)
{
    PrintLibraryFactory() = std::move(factory);
}

// Returned by reference so that a caller can replace the call. It belongs with
// ClosePrintDatabasesFn: a run closes with whatever is installed there when it ends.
std::function<bool()>& OpenPrintDatabasesFn()
{
    static std::function<bool()> fn = [] { return OpenPrintDatabases(); };
    return fn;
}

std::function<void()>& ClosePrintDatabasesFn()
{
    static std::function<void()> fn = [] { ClosePrintDatabases(); };
    return fn;
}

QStringList SplitPrintList(const QString& list)
{
    CTokenizer t(list);
    t.SetSeparators(QStringLiteral(","));
    t.m_bMatchQuotes = true;
    t.m_bStripQuotes = false;
    t.m_bMatchBrackets = true;
    t.m_bJoinLines = false;
    t.Tokenize();
    QStringList items;
    for (int i = 0; i < t.GetCount(); ++i)
        if (!t.GetToken(i).trimmed().isEmpty())
            items << t.GetToken(i).trimmed();
    return items;
}

CSheetPrintRun::CSheetPrintRun(CUGSheet* sheet, bool preview) : m_pSheet(sheet), m_bPreview(preview) {}

CSheetPrintRun::~CSheetPrintRun()
{
    End();
}

int CSheetPrintRun::Prepare(QString& message)
{
    Q_UNUSED(message);
    CJobDoc* doc = m_pSheet ? m_pSheet->GetDocument() : nullptr;
    CSheetsSet* sheets = m_pSheet ? m_pSheet->GetCurrentSheet() : nullptr;
    if (!doc || !sheets)
        return -1;
    // The gate looks at every row and moves nothing.
    if (!m_bPreview && m_pSheet->HasErrorRows(true)
        && Ask(_str(1082) + QStringLiteral("\n\n") + _str(1083), 1076, MB_ICONERROR | MB_YESNO | MB_ESCAPENO) != IDYES)
        return -1;
    // Comes before the save hint below, so that recalculated values are among the changes to be
    // saved.
    if (g_bPrintRecalc && !m_bPreview)
        m_pSheet->CalcSelection(true, true, false);
    doc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES, nullptr);
    SelectPrinter(1, 0);
    g_nPrintJobID = sheets->m_JobID;
    g_nPrintSheetID = sheets->m_SheetID;
    g_nPrintOrderNo = 0;
    m_pMacros = std::make_unique<CPrintRunMacros>(g_nPrintJobID, g_nPrintSheetID);
    // Returns with m_bOpened still false, so End does not close databases that were never opened.
    if (!OpenPrintDatabasesFn()())
        return -1;
    m_bOpened = true;
    m_libraries.clear();
    m_pages.clear();
    m_nTotal = 0;
    for (const QString& item : SplitPrintList(GetCatalog().GetPrtDLL(doc->GetAufmassID()))) {
        // The first blank ends the module name: "Mod a b" gives "Mod" with the parameters "a b".
        const int blank = int(item.indexOf(QLatin1Char(' ')));
        const QString module = blank < 0 ? item : item.left(blank);
        const QString params = blank < 0 ? QString() : item.mid(blank + 1).trimmed();
        std::unique_ptr<CSheetPrintLibrary> lib =
            PrintLibraryFactory() ? PrintLibraryFactory()(module, params, m_pSheet->GetRecordset())
                      : std::make_unique<CHostSheetLibrary>(module, params, m_pSheet->GetRecordset());
        // A module that does not load is left out, and the run goes on with the others.
        if (!lib || !lib->IsLoaded())
            continue;
        const int pages = std::max(0, lib->GetPages());
        // A library without pages still gets its entry, because m_pages and m_libraries are read
        // with the same index.
        m_pages.push_back(pages);
        m_nTotal += pages;
        m_libraries.push_back(std::move(lib));
    }
    g_nPrintPage = 0;
    g_nPrintPages = m_nTotal;
    return m_nTotal;
}

// Walks the libraries with the run page at which each begins. With 3, 0 and 2 pages, page 4 falls
// to library 2 as its page 1; the empty library covers no page.
bool CSheetPrintRun::MapPage(int page, int& library, int& libraryPage) const
{
    int first = 1;
    for (size_t k = 0; k < m_pages.size(); ++k) {
        if (page >= first && page < first + m_pages[k]) {
            library = int(k);
            libraryPage = page - first + 1;
            return true;
        }
        first += m_pages[k];
    }
    return false;
}

void CSheetPrintRun::PrintPage(CDrawSurface& surface, int page, const KRect& area)
{
    int library = 0, own = 0;
    if (!MapPage(page, library, own))
        return;
    CSheetPrintLibrary* lib = m_libraries[size_t(library)].get();
    // Set before drawing, so that Name() already gives this module if PrintPage throws.
    m_sName = lib->GetName();
    g_nPrintPage = page;
    lib->PrintPage(surface, own, area);   // a throw is the host's message 1144
}

// May run twice, from the host and from the destructor; the flag keeps the databases from being
// closed a second time.
void CSheetPrintRun::End()
{
    // The libraries go first, so that none is still alive when the databases close.
    m_libraries.clear();
    m_pages.clear();
    if (m_bOpened) {
        m_bOpened = false;
        ClosePrintDatabasesFn()();
    }
    m_pMacros.reset();
}
