// What the catalogue's print-outs (the parts editor's scripts, the table editor's tables) print
// at the top of every page.
#pragma once
#include <QString>

class CDrawSurface;
struct KRect;

// The header of a catalogue print-out page in the page's 0.1 mm (y up): "Catalog Name: …
// Version: …" at the area's top left (10 right, 20 down) and "Printed on: <date>" ending 10
// before the right edge; below them the title and "Page: <page>" the same way. "Sans Serif",
// 35 units.
void PrintCatalogPageHeader(CDrawSurface& dc, int page, const QString& title, const KRect& area);
