// The print host: reports and print runs printed and previewed through the print modules.
//
// CReportPreview (one report) and CPrintjobPreview (the print run of one print-job type) are the
// page sources behind the preview window (CKestrinApp::OpenPreview) and behind every print of
// the host: a print prepares the same source, shows the print dialog and hands the source to
// the one print road (PrintPages). The application's print methods (PrintReport,
// PrintPrintjob, DoReportPreview, DoPrintjobPreview) are installed into its print-host slots by
// InstallPrintHost.
#pragma once
#include "jobs/PrintLibrary.h"
#include "host/Preview.h"

#include <QString>
#include <memory>

struct CAppSlots;
class CDrawSurface;
class CPrintRunMacros;
struct KRect;

// The pages of one loaded library (a report); the source ends by deleting the library and
// closing the print databases.
class CLibraryPages : public CPageSource {
public:
    explicit CLibraryPages(std::unique_ptr<CPrintLibrary> library = {});
    ~CLibraryPages() override;

    // The library's pages; -1 when a box said why there are none: the module could not load or
    // failed, or (an information) the report has no rows.
    int Prepare(QString& message) override;
    QString Name() const override;             // the module file
    // Sets g_nPrintPage and has the library draw its page.
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override;
    void End() override;

    CPrintLibrary* Library() const { return m_pLibrary.get(); }

protected:
    std::unique_ptr<CPrintLibrary> m_pLibrary;
    bool m_bDatabases = false;   // the print databases are this source's to close
    std::unique_ptr<CPrintRunMacros> m_pMacros;   // the run's job and sheet for the text macros
};

// The pages of one report in the preview.
class CReportPreview : public CLibraryPages {
public:
    // orderNo, sheetID, jobID: -1 for none.
    CReportPreview(int reportID, const QString& title, const QString& params, qint32 orderNo, qint32 sheetID,
                   qint32 jobID);

    // The print-run numbers (an order that has a row in Orders gives its job and sheet), the
    // print databases, the Reports row (its Label flag chooses the label module and, for an
    // order, printer purpose 3 instead of 2; without an order purpose 0), the library and its
    // pages. 0 when the report is missing, and with the database's text in message when a
    // database failed; -1 when a box said why already (the print databases, the module, no rows).
    int Prepare(QString& message) override;
    // "Kestrin 3D Factory - <description>", with " <order>" for an order or invoice number.
    QString DocumentName() const override;
    QString Description() const { return m_sDescription; }

private:
    qint32 m_nOrderNo, m_nSheetID, m_nJobID;
    int m_nReportID;
    QString m_sTitle, m_sParams, m_sDescription;
};

// The pages of the print run of one print-job type for an order.
class CPrintjobPreview : public CPageSource {
public:
    CPrintjobPreview(int type, qint32 orderNo, qint32 sheetID, qint32 jobID);
    ~CPrintjobPreview() override;

    int Prepare(QString& message) override;
    QString Name() const override;
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override;
    void End() override;
    // "Kestrin 3D Factory - Shop list 4711" (labels and production papers alike; another type:
    // its print jobs' descriptions), the order's number left out when there is none.
    QString DocumentName() const override;

    const CPrintLibraryList& Libraries() const { return m_list; }

private:
    int m_nType;
    qint32 m_nOrderNo, m_nSheetID, m_nJobID;
    CPrintLibraryList m_list;
    int m_nPages = 0;
    bool m_bDatabases = false;
    std::unique_ptr<CPrintRunMacros> m_pMacros;
};

// The title a report prints under: without "&", "Kestrin-3D Report" when empty.
QString ReportTitle(const QString& title);
// The name a print goes under: "Kestrin 3D Factory - <what>".
QString DocumentName(const QString& what);

// The print host's functions in the application's slots.
void InstallPrintHost(CAppSlots& hostSlots);
