// Printing the shown plate or part: the small line printer of the header, the header itself and
// the page (header above, the item below it), printed through the program's print road on the
// default printer purpose without a dialog (a PDF file when there is no printer).
#pragma once
#include "host/HostHelpers.h"
#include "modules/print/CadItems.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kview {

// Lines of text on a surface in 0.1 mm, y up, from the top left of a rectangle down.
class CTextPagePrinter {
public:
    // Margins left + 2, top − 10, right − 8, bottom + 50 (y up: the top is the larger value).
    CTextPagePrinter(CDrawSurface* dc, int left, int top, int right, int bottom);
    void SetFont(const QString& face, int height, bool bold, bool italic);
    // Draws the text at the current position; a non-empty text then starts a new line.
    void Print(const QString& text);
    // Down by the height of "X" plus 12; back to the left margin.
    void NewLine();
    QPoint GetPosition() const { return m_pos; }
    KRect Margins() const { return m_margins; }

private:
    CDrawSurface* m_pDC;
    KFont m_font;
    KRect m_margins;
    QPoint m_pos;
};

// The header's lines: "<Plate|Part> Info.:", "Filename: ", "<kind> No.: i of n", "Size: w x h mm",
// "Material: <name>, <thickness> mm".
QStringList HeaderLines(const kprint::CCadThing& item, const QString& path, int index, int count,
                        const QString& material);

// The name of a material id on printouts; ResolveID("Material", id) unless a test sets another.
using MaterialResolver = std::function<QString(int id)>;
void SetMaterialResolver(MaterialResolver resolver);

// The header in the rectangle (0, 0, right, bottom), 0.1 mm, y up: the first line in Arial 60
// bold, the others in Arial 35.
void PrintHeader(CDrawSurface& dc, const KRect& rect);

// One printed page in the area (0, 0, W, −H): the header over the top fifth, the item below it
// within 0.95 W, without the grid, numbers and screen colours.
void PrintPlatePage(CDrawSurface& dc, const KRect& area, const KRect& zoom);

// The print colours for the length of a scope: background, plate and torch white and black,
// moves and pen grey; the screen colours come back at its end.
class CPrintColours {
public:
    CPrintColours();
    ~CPrintColours();
    CPrintColours(const CPrintColours&) = delete;
    CPrintColours& operator=(const CPrintColours&) = delete;

private:
    COLORREF m_background, m_moves, m_torch, m_pen, m_plate;
};

// Prints the shown item on the default printer purpose, portrait, without a dialog. False when
// nothing is shown or nothing could be printed.
bool PrintShownItem(const KRect& zoom);

} // namespace kview
