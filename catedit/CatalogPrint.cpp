// The page header of the catalogue's print-outs.
#include "catedit/CatalogPrint.h"
#include "host/HostHelpers.h"
#include "platform/DrawSurface.h"
#include "script/TextMacros.h"

// Prints the two header lines of a print-out page and works out the area that its body may use.
// Coordinates are 0.1 mm with y pointing up, so going down the page means subtracting.
void PrintCatalogPageHeader(CDrawSurface& dc, int page, const QString& title, const KRect& area)
{
    KFont font;
    font.family = QStringLiteral("Sans Serif");
    font.height = 35;
    QString catalog = QStringLiteral("Catalog Name: &catalog(Catalog Name) Version: &catalog(Catalog Version)");
    QString printed = QStringLiteral("Printed on: &today($d-$b-$Y)");
    // Expanded before anything is measured, because right alignment needs the width of the final
    // text.
    ExpandMacroText(catalog, nullptr);
    ExpandMacroText(printed, nullptr);
    const QString pageText = QStringLiteral("Page: %1").arg(page);
    const int left = area.left + 10;
    const int right = area.right - 10;
    const int first = area.top - 20;
    const int second = first - dc.TextExtent(catalog, font).height();
    dc.Text(left, first, catalog, font);
    dc.Text(right - dc.TextExtent(printed, font).width(), first, printed, font);
    dc.Text(left, second, title, font);
    dc.Text(right - dc.TextExtent(pageText, font).width(), second, pageText, font);
}

KRect InsetPage(const KRect& page, int left, int top, int right, int bottom)
{
    KRect r = page;
    r.left += left * 10;
    r.right -= right * 10;
    r.top -= top * 10;
    r.bottom += bottom * 10;
    return r;
}

// A page with left 0, top 2970, right 2100 and bottom 0 becomes left 50, top 2770, right 2050 and
// bottom 100.
KRect CatalogPrintArea(const KRect& page)
{
    return InsetPage(page, 5, 20, 5, 10);
}
