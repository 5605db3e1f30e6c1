// One page of a part view on paper: the default printer purpose, the print dialog, and the page
// drawn at once with the view's own drawing code.
#pragma once
#include <QRect>
#include <QString>
#include <functional>

class QPainter;

// The print dialog without page range, selection and file box, preset from the default
// printer purpose; on OK draw(painter, page) paints one page, the page being the printable area
// in device pixels. False for Cancel or a printer that does not start (1084 for a file). An
// exception from draw abandons the print (QPrinter::abort: no page, no half file) and passes on.
bool PrintViewPage(const QString& documentName, const std::function<void(QPainter&, const QRect&)>& draw);
