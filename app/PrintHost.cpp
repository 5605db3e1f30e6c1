// Reports and print runs: their page sources, printed through the one print road or shown in
// the preview, and the header of catalogue print-outs.
#include "app/PrintHost.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "app/KestrinApp.h"
#include "host/PrintRun.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "jobs/JobMacroContext.h"
#include "jobs/OrderInfo.h"
#include "jobs/OrderList.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/db/DbException.h"
#include "script/TextMacros.h"
#include "host/DatabaseNames.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The print-job type of an order's production papers.
constexpr int kPrintjobPapers = 8;

// The Reports row of a report: true with its name and Label flag; false when there is none.
// Database errors reach the caller.
bool FindReport(int reportID, QString* name, bool* label)
{
    CCatalog& catalog = GetCatalog();
    CReportsSet reports(catalog.IsOpen() ? catalog.GetDatabase() : nullptr);
    reports.m_strFilter = QStringLiteral("ReportID = ?");
    reports.m_params = { reportID };
    reports.Open();
    if (reports.IsEOF())
        return false;
    *name = reports.m_ReportName;
    *label = reports.m_Label;
    return true;
}

// The job and sheet of an order into jobID and sheetID, only when the order has a row.
// Database errors reach the caller.
void OrderSheet(qint32 orderNo, qint32& jobID, qint32& sheetID)
{
    int job = -1, sheet = -1;
    COrderInfo orders;
    if (orders.GetOrderSheet(orderNo, &job, &sheet)) {
        jobID = job;
        sheetID = sheet;
    }
}

// What an order's print run of that type prints: the shop list, the labels or the production
// papers; "" for another type.
QString PrintjobWhat(int type)
{
    if (type == PRINTJOB_ORDER)
        return _str(61020);
    if (type == PRINTJOB_LABELS)
        return _str(61021);
    return type == kPrintjobPapers ? _str(61022) : QString();
}

// What is printed, named with the order or invoice it prints for (none: -1): "Invoice 1000".
QString NumberedTitle(const QString& what, qint32 number)
{
    return number > 0 ? QStringLiteral("%1 %2").arg(what).arg(number) : what;
}

// The print dialog of a print: pages 1 to pages, preset from the printer in force, with the
// file offered. False for Cancel.
bool AskForPrint(KPrintDialogRequest& request, int pages, const QString& document, bool showDialog)
{
    request.printer = ApplicationPrinter();
    request.pageRange = true;
    request.minPage = 1;
    request.maxPage = pages;
    request.offerFile = true;
    if (!showDialog)
        return true;
    return ShowPrintDialog(request, document);
}

// What an order's print run lacks when its print jobs give no pages: the order's parts in the
// production database, the sheet rows they were made from, its cutting files. One line each, ""
// when nothing is missing.
QString MissingOfOrder(CDbConnection& print, qint32 order)
{
    QStringList missing;
    try {
        const qint64 parts = print.SelectValue(QStringLiteral("SELECT count(*) FROM Parts_Data WHERE ShopNo = ?"), {order}).toLongLong();
        if (parts == 0)
            missing << FormatStr(61503, QDir::toNativeSeparators(GetProdDatabaseName()), order);
        else if (print.SelectValue(QStringLiteral("SELECT count(*) FROM Parts_Data p INNER JOIN Sheet_Data s ON s.RowID = p.RowID "
                                                  "WHERE p.ShopNo = ?"),
                                   {order})
                     .toLongLong()
                 == 0)
            missing << FormatStr(61504, QDir::toNativeSeparators(GetJobsDatabaseName()), parts);
        // The files the run registered, or where a run puts them.
        QStringList files;
        const CDbRows registered = print.Select(QStringLiteral("SELECT FilePath FROM ExtFiles WHERE ShopNo = ? ORDER BY FileID"), {order});
        for (int r = 0; r < registered.Count(); ++r)
            files << registered.Value(r, 0).toString();
        if (files.isEmpty())
            files << COrderList::CuttingFilePath(order, QStringLiteral("BRN")) << COrderList::CuttingFilePath(order, QStringLiteral("TAF"));
        QStringList gone;
        for (const QString& file : files)
            if (!QFileInfo::exists(file))
                gone << QDir::toNativeSeparators(file);
        if (!gone.isEmpty())
            missing << FormatStr(61505, gone.join(QStringLiteral(", ")));
    } catch (const CDbException& e) {
        missing << e.Text();
    }
    return missing.join(QLatin1Char('\n'));
}

// --- the host functions in the application's slots ----------------------------------------------

void HostPrintReport(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                     long jobID)
{
    const QString description = ReportTitle(title);
    g_nPrintOrderNo = qint32(orderNo);
    g_nPrintSheetID = qint32(sheetID);
    g_nPrintJobID = qint32(jobID);
    // The macros of the report's texts read this job and sheet.
    CPrintRunMacros macros(g_nPrintJobID, g_nPrintSheetID);
    // Without the print databases the report still prints: the module then gets no rows and no
    // header.
    const bool databases = OpenPrintDatabases();
    // A label report prints through the label module, as its preview does.
    QString name;
    bool label = false;
    try {
        FindReport(reportID, &name, &label);
    } catch (const CDbException&) {
        label = false;   // the report module, as without a Reports row
    }
    CLibraryPages source(std::make_unique<CPrintLibrary>(label ? PRINTJOB_LABELS : 1, QString::number(reportID),
                                                         params, description));
    QString message;
    const int pages = source.Prepare(message);
    g_nPrintPages = qMax(0, pages);
    g_nPrintPage = 0;
    KPrintDialogRequest request;
    const QString document = DocumentName(NumberedTitle(description, g_nPrintOrderNo));
    if (pages > 0 && AskForPrint(request, pages, document, true)) {
        CWaitCursor wait;
        PrintPages(source, request, pages, document);
    }
    source.End();
    if (databases)
        ClosePrintDatabases();
}

void HostReportPreview(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                       long jobID)
{
    CKestrinApp* app = CKestrinApp::Get();
    if (!app)
        return;
    const QString description = ReportTitle(title);
    app->OpenPreview(std::make_unique<CReportPreview>(reportID, description, params, qint32(orderNo),
                                                      qint32(sheetID), qint32(jobID)),
                     description);
}

// The job and sheet of a print run's order (none in batch processing); false after a database
// error, which is shown.
bool PrintjobIds(long orderNo, qint32& jobID, qint32& sheetID)
{
    jobID = -1;
    sheetID = -1;
    if (g_bBatchProcessing)
        return true;
    try {
        OrderSheet(qint32(orderNo), jobID, sheetID);
    } catch (const CDbException& e) {
        Ask(e.Text(), 10105, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void HostPrintPrintjob(int type, long orderNo, bool noDialog)
{
    qint32 jobID, sheetID;
    if (!PrintjobIds(orderNo, jobID, sheetID))
        return;
    CPrintjobPreview source(type, qint32(orderNo), sheetID, jobID);
    QString message;
    const int pages = source.Prepare(message);
    // Nothing to print is said, never passed over (the preview says it the same way).
    if (pages == 0 && !message.isEmpty())
        Ask(message, QStringLiteral("Kestrin 3D Factory"), MB_OK | MB_ICONWARNING);
    if (pages > 0) {
        SelectPrinter(PrinterTypeOfPrintjob(type), 0);
        KPrintDialogRequest request;
        // Without the dialog: the purpose's printer, every page.
        if (AskForPrint(request, pages, source.DocumentName(), !noDialog)) {
            CWaitCursor wait;
            PrintPages(source, request, pages, source.DocumentName());
        }
    }
    source.End();
}

void HostPrintjobPreview(int type, long orderNo)
{
    CKestrinApp* app = CKestrinApp::Get();
    if (!app)
        return;
    if (app->IsPreviewOpen()) {
        // One preview at a time: the open one comes to the front.
        if (CPreviewFrame* preview = app->Preview()) {
            preview->raise();
            preview->activateWindow();
        }
        return;
    }
    SelectPrinter(PrinterTypeOfPrintjob(type), 0);
    qint32 jobID, sheetID;
    if (!PrintjobIds(orderNo, jobID, sheetID))
        return;
    app->OpenPreview(std::make_unique<CPrintjobPreview>(type, qint32(orderNo), sheetID, jobID),
                     QString::number(orderNo));
}

} // namespace

QString DocumentName(const QString& what)
{
    return QStringLiteral("Kestrin 3D Factory - %1").arg(what);
}

QString ReportTitle(const QString& title)
{
    QString t = title;
    t.remove(QLatin1Char('&'));
    return t.isEmpty() ? QStringLiteral("Kestrin-3D Report") : t;
}

void InstallPrintHost(CAppSlots& hostSlots)
{
    hostSlots.printReport = HostPrintReport;
    hostSlots.reportPreview = HostReportPreview;
    hostSlots.printPrintjob = HostPrintPrintjob;
    hostSlots.printjobPreview = HostPrintjobPreview;
}

// --- one library's pages -------------------------------------------------------------------------

CLibraryPages::CLibraryPages(std::unique_ptr<CPrintLibrary> library) : m_pLibrary(std::move(library)) {}

CLibraryPages::~CLibraryPages()
{
    End();
}

int CLibraryPages::Prepare(QString&)
{
    // A library that is not loaded has said why: its module was missing or failed (1365, 1364,
    // 60300, 60306), and so has one that failed while it counted (60307).
    if (!m_pLibrary || !m_pLibrary->IsLoaded())
        return -1;
    const int pages = m_pLibrary->GetPages();
    if (!m_pLibrary->IsLoaded())
        return -1;
    if (pages > 0)
        return pages;
    // No failure: the report's query gave it nothing to print.
    Ask(FormatStr(60960, m_pLibrary->GetTitle()), QString(), MB_OK | MB_ICONINFORMATION);
    return -1;
}

QString CLibraryPages::Name() const
{
    return m_pLibrary ? m_pLibrary->GetName() : QString();
}

void CLibraryPages::PrintPage(CDrawSurface& surface, int page, const KRect& area)
{
    if (!m_pLibrary)
        return;
    g_nPrintPage = page;
    m_pLibrary->PrintPage(&surface, page, &area);
}

void CLibraryPages::End()
{
    m_pLibrary.reset();
    if (m_bDatabases) {
        m_bDatabases = false;
        ClosePrintDatabases();
    }
    m_pMacros.reset();
}

// --- the report preview --------------------------------------------------------------------------

CReportPreview::CReportPreview(int reportID, const QString& title, const QString& params, qint32 orderNo,
                               qint32 sheetID, qint32 jobID)
    : m_nOrderNo(orderNo), m_nSheetID(sheetID), m_nJobID(jobID), m_nReportID(reportID), m_sTitle(title),
      m_sParams(params)
{
}

int CReportPreview::Prepare(QString& message)
{
    g_nPrintOrderNo = m_nOrderNo;
    g_nPrintJobID = m_nJobID;
    g_nPrintSheetID = m_nSheetID;
    QString name;
    bool label = false;
    try {
        // An order without a row keeps the caller's job and sheet.
        if (m_nOrderNo > 0)
            OrderSheet(m_nOrderNo, g_nPrintJobID, g_nPrintSheetID);
        m_pMacros = std::make_unique<CPrintRunMacros>(g_nPrintJobID, g_nPrintSheetID);
        if (!OpenPrintDatabases())
            return -1;   // 60302 said why
        m_bDatabases = true;
        if (!FindReport(m_nReportID, &name, &label))
            return 0;
    } catch (const CDbException& e) {
        message = e.Text();
        return 0;
    }
    m_sDescription = m_sTitle.isEmpty() ? name : m_sTitle;
    SelectPrinter(m_nOrderNo > 0 ? (label ? 3 : 2) : 0, 0);
    m_pLibrary = std::make_unique<CPrintLibrary>(label ? PRINTJOB_LABELS : 1, QString::number(m_nReportID),
                                                 m_sParams, m_sDescription);
    const int pages = CLibraryPages::Prepare(message);
    if (pages < 0 && !m_pLibrary->IsLoaded())
        m_pLibrary.reset();
    g_nPrintPages = qMax(0, pages);
    g_nPrintPage = 0;
    return pages;
}

QString CReportPreview::DocumentName() const
{
    return ::DocumentName(NumberedTitle(m_sDescription, m_nOrderNo));
}

// --- the print-run preview -----------------------------------------------------------------------

CPrintjobPreview::CPrintjobPreview(int type, qint32 orderNo, qint32 sheetID, qint32 jobID)
    : m_nType(type), m_nOrderNo(orderNo), m_nSheetID(sheetID), m_nJobID(jobID)
{
}

CPrintjobPreview::~CPrintjobPreview()
{
    End();
}

int CPrintjobPreview::Prepare(QString& message)
{
    g_nPrintJobID = m_nJobID;
    g_nPrintSheetID = m_nSheetID;
    g_nPrintOrderNo = m_nOrderNo;
    m_pMacros = std::make_unique<CPrintRunMacros>(m_nJobID, m_nSheetID);
    if (!OpenPrintDatabases())
        return -1;   // 60302 said why
    m_bDatabases = true;
    int jobs = 0;
    m_nPages = BuildPrintjobList(m_nType, m_list, &jobs);
    // A catalogue without a print job of the type (the demo catalogue has none for the
    // production papers): the command says so rather than doing nothing.
    if (m_nPages == 0 && jobs == 0) {
        const QString what = PrintjobWhat(m_nType);
        message = FormatStr(61069, what.isEmpty() ? _str(1332) : what, m_nType);
    } else if (m_nPages == 0 && jobs > 0 && m_nOrderNo > 0 && g_pPrintDatabase) {
        // Print jobs that give no pages for the order: what of the order is missing.
        const QString missing = MissingOfOrder(*g_pPrintDatabase, m_nOrderNo);
        if (!missing.isEmpty()) {
            const QString what = PrintjobWhat(m_nType);
            message = FormatStr(61502, what.isEmpty() ? _str(1332) : what, m_nOrderNo, missing);
        }
    }
    return m_nPages;
}

QString CPrintjobPreview::Name() const
{
    QStringList names;
    for (const CPrintLibrary* library : m_list)
        if (!names.contains(library->GetName()))
            names << library->GetName();
    return names.join(QStringLiteral(", "));
}

QString CPrintjobPreview::DocumentName() const
{
    // What the run prints for its order: the shop list, the labels or the production papers;
    // a run of another type by the descriptions of its print jobs.
    QString what = PrintjobWhat(m_nType);
    if (what.isEmpty()) {
        QStringList titles;
        for (const CPrintLibrary* library : m_list)
            if (!titles.contains(library->GetTitle()))
                titles << library->GetTitle();
        what = ReportTitle(titles.join(QStringLiteral(", ")));
    }
    return ::DocumentName(NumberedTitle(what, m_nOrderNo));
}

void CPrintjobPreview::PrintPage(CDrawSurface& surface, int page, const KRect& area)
{
    PrintPrintjobPage(m_list, &surface, page, &area);
}

void CPrintjobPreview::End()
{
    ClearPrintjobList(m_list);
    if (m_bDatabases) {
        m_bDatabases = false;
        ClosePrintDatabases();
    }
    m_pMacros.reset();
}
