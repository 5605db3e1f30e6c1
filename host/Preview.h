// The preview host: a window that stands in for the main window while it shows the pages a
// page source draws, and prints them through the same source.
//
// A page source (the report and print-run previews of the print modules) prepares its pages,
// then draws one page at a time on a drawing surface. The area it gets is the printable area of
// the printer purpose in force in tenths of a millimetre, y up: (0, 0, width × 10, −height × 10);
// the surface's transform maps it onto the screen page or the paper.
#pragma once
#include "host/HostHelpers.h"
#include "platform/UserInterface.h"
#include <QMainWindow>
#include <QSizeF>
#include <memory>

class CDrawSurface;
class CHostApp;
class CSafeFile;
class QLabel;
class QPainter;
class QPrinter;

class CPageSource {
public:
    virtual ~CPageSource();
    // The page count; 0 when there is nothing to show, with message set when the source has its
    // own text for it; below 0 when the source has told the user why already.
    virtual int Prepare(QString& message) = 0;
    // The name shown when drawing a page fails (message 1144).
    virtual QString Name() const = 0;
    // Draws a page (counted from 1). May throw.
    virtual void PrintPage(CDrawSurface& surface, int page, const KRect& area) = 0;
    // The preview closed or its print ended: the source lets go of what it holds.
    virtual void End() {}
    // The name its pages print under (and the PDF's title); empty: the preview's caption.
    virtual QString DocumentName() const { return QString(); }
};

// The printable area (millimetres) of the application's printer and the area a source gets.
QSizeF PrintableSizeMM();
KRect PageArea();
// The one road to paper of every print (previews, the sheet grid, reports and print runs): the
// pages of the request's range (all when it names none) on the printer it chose, or into its
// output file. Where the machine lists no such printer (none at all, or one that has gone) the
// pages go into a PDF file (PdfFileFor). A page that throws shows 1144 and is left out; a file
// that cannot be written shows 1084; a PDF written is named as FinishRequestPrint does. The
// document name is the job's name and the PDF's title. False when nothing could be printed.
bool PrintPages(CPageSource& source, const KPrintDialogRequest& request, int pages, const QString& documentName);
// The output file of a print: the PDF file (empty for a printer), written into a temporary file
// beside it that FinishRequestPrint puts in its place (platform/SafeFile.h), so that a print that
// fails or is killed leaves an existing file as it was.
struct KPrintOutput {
    KPrintOutput();
    KPrintOutput(KPrintOutput&&) noexcept;
    ~KPrintOutput();   // a print not finished leaves no file
    QString path;
    std::unique_ptr<CSafeFile> file;
    QString error;     // why the temporary file could not be made
    int stoppedAfter = 0, lastPage = 0;   // a print stopped after that page of these
};
// The printer of a request as PrintPages sets it up: the printer chosen, or the request's output
// file, or a PDF file (PdfFileFor) where the machine lists no such printer.
KPrintOutput SetUpRequestPrinter(QPrinter& printer, const KPrintDialogRequest& request, const QString& documentName);
// Begins the pages on such a printer: 61018 when the output file could not be made, 1084 when
// the printer refuses (false).
bool BeginRequestPrint(QPainter& painter, QPrinter& printer, const KPrintOutput& output);
// Ends a print begun on such a printer: 1084 or 61018 when the output file could not be written
// (false), else for a PDF file written 60305 in the status pane and 60838 in a box (standard
// error in command-line mode); for a print stopped part of the way 61055 in the box instead.
bool FinishRequestPrint(QPainter& painter, KPrintOutput& output);
// Whether the print system lists a printer of that name.
bool IsPrinterListed(const QString& name);
// The PDF file of a print without printer: in the folder of user setting "Printing" "PDF Folder"
// (default: the documents folder's "Kestrin", made when missing), the document name with "/",
// "\" and control characters replaced by "_", then " (2)", " (3)" ... while the file exists.
QString PdfFileFor(const QString& documentName);
// Without a listed printer the print dialog offers that PDF file.
void OfferPdfFile(KPrintDialogRequest& request, const QString& documentName);
// The print dialog of every print: it always offers printing into a PDF file, preset with that
// file where the machine lists no printer. False for Cancel.
bool ShowPrintDialog(KPrintDialogRequest& request, const QString& documentName);

class CPreviewPage : public QWidget {
    Q_OBJECT
public:
    CPreviewPage(CPageSource& source, QWidget* parent = nullptr);
    void SetPage(int page);
    int Page() const { return m_nPage; }
    // The area handed to the source at the last paint.
    KRect LastArea() const { return m_lastArea; }
    int LastPaintedPage() const { return m_nPainted; }
    // While the source's pages are printed the screen page leaves it alone: a page of the print
    // lets events through (its progress window, a query), and a paint would draw in between.
    void SetPrinting(bool printing) { m_bPrinting = printing; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    CPageSource& m_source;
    int m_nPage = 1;
    int m_nPainted = 0;
    KRect m_lastArea;
    int m_nFailedPage = 0;
    bool m_bPainting = false;
    bool m_bPrinting = false;
};

class CPreviewFrame : public QMainWindow {
    Q_OBJECT
public:
    CPreviewFrame(CHostApp* app, std::unique_ptr<CPageSource> source, int pages, const QString& caption);
    ~CPreviewFrame() override;

    int PageCount() const { return m_nPages; }
    CPreviewPage* PageView() const { return m_pPage; }
    CPageSource* Source() const { return m_pSource.get(); }
    void ShowPage(int page);
    // The print dialog (pages 1 to the count, preset from the printer in force), the print,
    // then the preview ends.
    void Print();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdatePageText();

    CHostApp* m_pApp;
    std::unique_ptr<CPageSource> m_pSource;
    int m_nPages;
    CPreviewPage* m_pPage = nullptr;
    QLabel* m_pPageText = nullptr;
    bool m_bEnding = false;
};
