// One page of a part view on paper.
#include "views/widgets/ViewPrinting.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/PrinterSettings.h"
#include "host/Preview.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>

bool PrintViewPage(const QString& documentName, const std::function<void(QPainter&, const QRect&)>& draw)
{
    SelectPrinter(0, 0);
    KPrintDialogRequest request;
    request.printer = ApplicationPrinter();
    if (!ShowPrintDialog(request, documentName))
        return false;
    const CWaitCursor wait;
    QPrinter printer(QPrinter::HighResolution);
    KPrintOutput output = SetUpRequestPrinter(printer, request, documentName);
    QPainter painter;
    if (!BeginRequestPrint(painter, printer, output))
        return false;
    const QRect page(QPoint(0, 0), printer.pageRect(QPrinter::DevicePixel).size().toSize());
    try {
        draw(painter, page);
    } catch (...) {
        // A PDF printer cannot abort: what it began writing goes with `output`, and a file of
        // the name stays as it was.
        printer.abort();
        painter.end();
        throw;
    }
    return FinishRequestPrint(painter, output);
}
