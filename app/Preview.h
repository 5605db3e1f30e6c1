// The preview host: a window that stands in for the main window while it shows the pages a
// page source draws, and prints them through the same source.
//
// A page source (the report and print-run previews of the print modules) prepares its pages,
// then draws one page at a time on a drawing surface. The area it gets is the printable area of
// the printer purpose in force in tenths of a millimetre, y up: (0, 0, width × 10, −height × 10);
// the surface's transform maps it onto the screen page or the paper.
#pragma once
#include "app/HostHelpers.h"
#include "platform/UserInterface.h"
#include <QMainWindow>
#include <QSizeF>
#include <memory>

class CDrawSurface;
class CKestrinApp;
class QLabel;

class CPageSource {
public:
    virtual ~CPageSource();
    // The page count; 0 (or less) when there is nothing to show, with message set when the
    // source has its own text for it.
    virtual int Prepare(QString& message) = 0;
    // The name shown when drawing a page fails (message 1144).
    virtual QString Name() const = 0;
    // Draws a page (counted from 1). May throw.
    virtual void PrintPage(CDrawSurface& surface, int page, const KRect& area) = 0;
    // The preview closed or its print ended: the source lets go of what it holds.
    virtual void End() {}
};

// The printable area (millimetres) of the application's printer and the area a source gets.
QSizeF PrintableSizeMM();
KRect PageArea();
// Prints pages first..last of a source on the printer the request chose (or into its output
// file); a page that throws shows 1144 and is left out. False when nothing could be printed.
bool PrintPages(CPageSource& source, const KPrintDialogRequest& request, int pages, const QString& documentName);

class CPreviewPage : public QWidget {
    Q_OBJECT
public:
    CPreviewPage(CPageSource& source, QWidget* parent = nullptr);
    void SetPage(int page);
    int Page() const { return m_nPage; }
    // The area handed to the source at the last paint.
    KRect LastArea() const { return m_lastArea; }
    int LastPaintedPage() const { return m_nPainted; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    CPageSource& m_source;
    int m_nPage = 1;
    int m_nPainted = 0;
    KRect m_lastArea;
    int m_nFailedPage = 0;
};

class CPreviewFrame : public QMainWindow {
    Q_OBJECT
public:
    CPreviewFrame(CKestrinApp* app, std::unique_ptr<CPageSource> source, int pages, const QString& caption);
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

    CKestrinApp* m_pApp;
    std::unique_ptr<CPageSource> m_pSource;
    int m_nPages;
    CPreviewPage* m_pPage = nullptr;
    QLabel* m_pPageText = nullptr;
    bool m_bEnding = false;
};
