// What the catalogue's print-outs (the parts editor's scripts, the table editor's tables) print
// at the top of every page, and the margins they keep.
#pragma once
#include <QString>

class CDrawSurface;
struct KRect;

// The header of a catalogue print-out page in the page's 0.1 mm (y up): "Catalog Name: …
// Version: …" at the area's top left (10 right, 20 down) and "Printed on: <date>" ending 10
// before the right edge; below them the title and "Page: <page>" the same way. "Sans Serif",
// 35 units.
void PrintCatalogPageHeader(CDrawSurface& dc, int page, const QString& title, const KRect& area);

// A page area (0.1 mm, y up) less margins in millimetres.
KRect InsetPage(const KRect& page, int left, int top, int right, int bottom);
// What a catalogue print-out prints into below the header: the page less 5 mm left and right,
// 20 mm at the top (the header's room) and 10 mm at the bottom.
KRect CatalogPrintArea(const KRect& page);
