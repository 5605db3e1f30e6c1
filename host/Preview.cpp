// The preview window and the printing of a page source.
#include "host/Preview.h"
#include "host/Dialog.h"
#include "host/Globals.h"
#include "host/HostApp.h"
#include "host/PrinterSettings.h"
#include "host/ProgressDlg.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolBar>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CPageSource::~CPageSource() = default;

namespace {

// True when the PDF file the print engine wrote is whole: it ends with the trailer the engine
// writes last ("startxref", the place of its cross-reference table, "%%EOF"), and that place
// holds the table, so every byte the engine counted before it reached the file. The engine drops
// the system's refusal of a write (a full disk, a quota), which leaves the file cut or empty.
// why: the system's reason when the file cannot be made longer now, else how much of it is there.
bool PdfWrittenWhole(const QString& path, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    const qint64 tailAt = qMax<qint64>(0, size - 1024);
    file.seek(tailAt);
    const QByteArray tail = file.read(size - tailAt);
    const int mark = tail.lastIndexOf("startxref");
    bool whole = false;
    if (mark >= 0 && tail.trimmed().endsWith("%%EOF")) {
        bool number = false;
        const qint64 table = tail.mid(mark + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&number);
        if (number && table >= 0 && table < tailAt + mark && file.seek(table))
            whole = file.read(4) == "xref";
    }
    if (whole)
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    const int refused = fd < 0 ? errno : ::posix_fallocate(fd, size, 1 << 16);
    if (fd >= 0)
        ::close(fd);
    why = refused != 0 ? QString::fromLocal8Bit(std::strerror(refused)) : FormatStr(61050, size);
    return false;
}

// A printer for a description, or a PDF printer writing into outputFile.
void SetUpPrinter(QPrinter& printer, const KPrinterDescription& desc, const QString& outputFile)
{
    if (!outputFile.isEmpty() || desc.name.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(outputFile);
    }
    ApplyPrinterDescription(desc, printer);
    printer.setFullPage(false);
    // Margins as small as the printer allows: the area is the printable part of the paper.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

KRect AreaOf(const QSizeF& mm)
{
    KRect r;
    r.left = 0;
    r.top = 0;
    r.right = int(std::lround(mm.width() * 10.0));
    r.bottom = -int(std::lround(mm.height() * 10.0));
    return r;
}

void ShowPageFailure(const QString& name)
{
    Ask(FormatStr(1144, name), 1145, MB_OK | MB_ICONWARNING);
}

// The progress of a print's pages: once the print has taken two seconds and pages are left, the
// progress window shows the document's name and the share of the pages done; its Cancel stops
// the print after the page in hand, also when a page's query was waiting in it.
class CPagesProgress {
public:
    CPagesProgress(const QString& document, int pages) : m_sDocument(document), m_nPages(pages)
    {
        m_timer.start();
    }
    ~CPagesProgress() { End(); }

    // After the done-th page: true when the print is to stop.
    bool PageDone(int done)
    {
        // A query stopped in a wait's window of its own (the print had none yet) stops the
        // print's queries only, as a run's waits stop until the program is back in its loop: no
        // events here meanwhile. Stopped in the print's window, it stops the print.
        if (CWaitProgress::Stopping())
            return m_pRun != nullptr;
        if (!m_pRun && done < m_nPages && m_timer.elapsed() >= kShowAfterMs) {
            m_pRun = std::make_unique<CRunProgress>(1230);
            m_pRun->Start(m_sDocument, DWORD(m_nPages));
        }
        if (!m_pRun)
            return false;
        m_pRun->Move(DWORD(done));
        AppDoEvents();
        return m_pRun->StopRequested();
    }
    // Closes the window before the print's last word (a box).
    void End()
    {
        if (m_pRun)
            m_pRun->End();
        m_pRun.reset();
    }

private:
    static constexpr qint64 kShowAfterMs = 2000;
    QString m_sDocument;
    int m_nPages;
    QElapsedTimer m_timer;
    std::unique_ptr<CRunProgress> m_pRun;
};

} // namespace

QSizeF PrintableSizeMM()
{
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, ApplicationPrinter(), QString());
    return printer.pageRect(QPrinter::Millimeter).size();
}

KRect PageArea()
{
    return AreaOf(PrintableSizeMM());
}

bool IsPrinterListed(const QString& name)
{
    return !name.isEmpty() && QPrinterInfo::availablePrinterNames().contains(name);
}

QString PdfFileFor(const QString& documentName)
{
    QString folder = GetProfileString(QStringLiteral("Printing"), QStringLiteral("PDF Folder"));
    if (folder.trimmed().isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                     .filePath(QStringLiteral("Kestrin"));
    QDir().mkpath(folder);   // a folder that cannot be made fails the print with the file's name
    // The document name as a file name: no folder separators, no control characters.
    QString base;
    for (const QChar c : documentName)
        base += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            ? QLatin1Char('_') : c;
    base = base.trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("Kestrin");
    const QDir dir(folder);
    QString path = dir.filePath(base + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
    return path;
}

void OfferPdfFile(KPrintDialogRequest& request, const QString& documentName)
{
    if (!IsPrinterListed(request.printer.name))
        request.outputFile = PdfFileFor(documentName);
}

bool ShowPrintDialog(KPrintDialogRequest& request, const QString& documentName)
{
    request.offerFile = true;
    OfferPdfFile(request, documentName);
    return GetUI()->PrintDialog(request);
}

KPrintOutput::KPrintOutput() = default;
KPrintOutput::KPrintOutput(KPrintOutput&&) noexcept = default;
KPrintOutput::~KPrintOutput() = default;

KPrintOutput SetUpRequestPrinter(QPrinter& printer, const KPrintDialogRequest& request, const QString& documentName)
{
    // Without a printer the pages go into a PDF file.
    KPrintOutput output;
    output.path = request.outputFile;
    if (output.path.isEmpty() && !IsPrinterListed(request.printer.name))
        output.path = PdfFileFor(documentName);
    QString pdf;
    if (!output.path.isEmpty()) {
        output.file = std::make_unique<CSafeFile>(output.path);
        if (output.file->Open(output.error))
            pdf = output.file->TempPath();
    }
    SetUpPrinter(printer, request.printer, pdf);
    printer.setDocName(documentName);
    printer.setCreator(QStringLiteral("Kestrin 3D Factory"));
    return output;
}

bool BeginRequestPrint(QPainter& painter, QPrinter& printer, const KPrintOutput& output)
{
    const QString shown = QDir::toNativeSeparators(output.path);
    if (output.file && output.file->TempPath().isEmpty()) {
        Ask(FormatStr(61018, shown, output.error), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!painter.begin(&printer)) {
        if (!output.path.isEmpty())
            Ask(FormatStr(1084, shown), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

bool PrintPages(CPageSource& source, const KPrintDialogRequest& request, int pages, const QString& documentName)
{
    const int first = request.fromPage > 0 ? qMax(1, request.fromPage) : 1;
    const int last = request.toPage > 0 ? qMin(pages, request.toPage) : pages;
    if (first > last)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    KPrintOutput output = SetUpRequestPrinter(printer, request, documentName);
    QPainter painter;
    if (!BeginRequestPrint(painter, printer, output))
        return false;
    const KRect area = AreaOf(printer.pageRect(QPrinter::Millimeter).size());
    // Tenths of a millimetre, y up, onto device pixels of the printable area.
    const double s = printer.resolution() / 254.0;
    CPainterSurface surface(painter, QTransform(s, 0, 0, -s, 0, 0));
    CPagesProgress progress(documentName, last - first + 1);
    int stoppedAfter = 0;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer.newPage();
        try {
            source.PrintPage(surface, page, area);
        } catch (...) {
            ShowPageFailure(source.Name());
        }
        if (page < last && progress.PageDone(page - first + 1)) {
            stoppedAfter = page;
            break;
        }
    }
    progress.End();
    output.stoppedAfter = stoppedAfter;
    output.lastPage = last;
    const bool finished = FinishRequestPrint(painter, output);
    if (!stoppedAfter)
        return finished;
    // The pages before the stop are printed; the user learns which not, in one box: a file's
    // box says it (61055), paper's says it here. A print that failed has said so instead.
    if (finished && (output.path.isEmpty() || g_bCommandLineMode))
        Ask(FormatStr(61023, stoppedAfter, stoppedAfter + 1, last), 1230, MB_OK | MB_ICONINFORMATION);
    return false;
}

bool FinishRequestPrint(QPainter& painter, KPrintOutput& output)
{
    const QString shown = QDir::toNativeSeparators(output.path);
    if (!painter.end() && !output.path.isEmpty()) {
        Ask(FormatStr(1084, shown), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    QString error;
    if (output.file && (!PdfWrittenWhole(output.file->TempPath(), error) || !output.file->Commit(error))) {
        output.file->Discard();
        Ask(FormatStr(61018, shown, error), QString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!output.path.isEmpty()) {
        const QString text = FormatStr(60305, shown);
        ShowStatus(text);
        // A file written instead of paper is named where the user looks, not only in the pane.
        if (g_bCommandLineMode)
            fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        else if (output.stoppedAfter > 0)
            Ask(FormatStr(61055, output.stoppedAfter, output.stoppedAfter + 1, output.lastPage, shown), 1230,
                MB_OK | MB_ICONINFORMATION);
        else
            Ask(FormatStr(60838, shown), 1230, MB_OK | MB_ICONINFORMATION);
    }
    return true;
}

// --- the page view -------------------------------------------------------------------------------

CPreviewPage::CPreviewPage(CPageSource& source, QWidget* parent) : QWidget(parent), m_source(source)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x70, 0x70, 0x70));
    setPalette(p);
    setMinimumSize(300, 400);
}

void CPreviewPage::SetPage(int page)
{
    m_nPage = page;
    m_nFailedPage = 0;
    update();
}

void CPreviewPage::paintEvent(QPaintEvent*)
{
    // A page that waits for a query lets events through: a paint meanwhile waits for it, and
    // so does one while the source prints.
    if (m_bPainting || m_bPrinting)
        return;
    const QScopedValueRollback<bool> painting(m_bPainting, true);
    QPainter painter(this);
    const QSizeF mm = PrintableSizeMM();
    if (mm.isEmpty())
        return;
    // The page as large as the window allows, centred, with a shadow.
    const double margin = 16;
    const double scale = qMin((width() - 2 * margin) / mm.width(), (height() - 2 * margin) / mm.height());
    const QSizeF px(mm.width() * scale, mm.height() * scale);
    const QRectF paper((width() - px.width()) / 2, (height() - px.height()) / 2, px.width(), px.height());
    painter.fillRect(paper.translated(4, 4), QColor(0x30, 0x30, 0x30));
    painter.fillRect(paper, Qt::white);
    painter.setClipRect(paper);
    const double s = scale / 10.0;   // pixels per tenth of a millimetre
    CPainterSurface surface(painter, QTransform(s, 0, 0, -s, paper.left(), paper.top()));
    surface.SetPreview(true);   // items draw one-pixel pens on the screen page
    m_lastArea = AreaOf(mm);
    m_nPainted = m_nPage;
    try {
        m_source.PrintPage(surface, m_nPage, m_lastArea);
    } catch (...) {
        if (m_nFailedPage != m_nPage) {
            m_nFailedPage = m_nPage;
            const QString name = m_source.Name();
            QMetaObject::invokeMethod(this, [name] { ShowPageFailure(name); }, Qt::QueuedConnection);
        }
    }
}

// --- the preview window --------------------------------------------------------------------------

CPreviewFrame::CPreviewFrame(CHostApp* app, std::unique_ptr<CPageSource> source, int pages, const QString& caption)
    : m_pApp(app), m_pSource(std::move(source)), m_nPages(pages)
{
    setWindowTitle(caption);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/100.png")));
    auto* bar = addToolBar(QStringLiteral("Preview"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto text = [](UINT id, const char* fallback) {
        const QString t = _str(id);
        return t.isEmpty() ? QString::fromLatin1(fallback) : t;
    };
    QAction* print = bar->addAction(text(60115, "&Print..."));
    print->setObjectName(QStringLiteral("print"));
    QAction* previous = bar->addAction(text(60116, "Pre&vious page"));
    previous->setObjectName(QStringLiteral("previous"));
    QAction* next = bar->addAction(text(60117, "&Next page"));
    next->setObjectName(QStringLiteral("next"));
    QAction* close = bar->addAction(text(60118, "&Close"));
    close->setObjectName(QStringLiteral("close"));
    // A tool button shows its action's icon text, which drops the '&' of an access key unless it
    // is given with it: so each button keeps its key (Alt+P, Alt+V, Alt+N, Alt+C).
    for (QAction* a : {print, previous, next, close})
        a->setIconText(a->text());
    m_pPageText = new QLabel(bar);
    m_pPageText->setMargin(8);
    bar->addWidget(m_pPageText);
    connect(print, &QAction::triggered, this, &CPreviewFrame::Print);
    connect(previous, &QAction::triggered, this, [this] { ShowPage(m_pPage->Page() - 1); });
    connect(next, &QAction::triggered, this, [this] { ShowPage(m_pPage->Page() + 1); });
    connect(close, &QAction::triggered, this, &QWidget::close);
    // Esc leaves the preview as its Close does, as it leaves a dialog.
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    m_pPage = new CPreviewPage(*m_pSource, this);
    setCentralWidget(m_pPage);
    UpdatePageText();
}

CPreviewFrame::~CPreviewFrame() = default;

void CPreviewFrame::UpdatePageText()
{
    m_pPageText->setText(FormatStr(60119, m_pPage->Page(), m_nPages));
}

void CPreviewFrame::ShowPage(int page)
{
    if (page < 1 || page > m_nPages)
        return;
    m_pPage->SetPage(page);
    UpdatePageText();
}

void CPreviewFrame::Print()
{
    KPrintDialogRequest request;
    request.printer = ApplicationPrinter();
    request.pageRange = true;
    request.minPage = 1;
    request.maxPage = m_nPages;
    const QString document = m_pSource->DocumentName().isEmpty() ? windowTitle() : m_pSource->DocumentName();
    if (ShowPrintDialog(request, document)) {
        m_pPage->SetPrinting(true);
        PrintPages(*m_pSource, request, m_nPages, document);
        m_pPage->SetPrinting(false);
    }
    close();
}

void CPreviewFrame::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!m_bEnding && m_pApp) {
        m_bEnding = true;
        m_pApp->OnEndPrintPreview();
    }
}
