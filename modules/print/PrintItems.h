// The part, plate and 2D-view items of report and label pages. Each draws into the rectangle
// that starts at (x, y) in the page's 0.1 mm (y up) and reaches its width to the right and its
// height downward; the argument text is a comma list:
//   part    "file, part, width, height[, text scale]"
//   plate   "file, plate, width, height[, text scale[, part numbers]]"
//   view2d  "part id, width, height[, row id]"
// The file number is a production run's shop number: "<Data Path>/<file>.BRN" and ".TAF",
// found case-blind. Nothing is said when a file or number is missing: the rectangle stays
// blank. A part or plate keeps its proportions, its box's top left at (x, y).
#pragma once
#include <QString>

class CDrawSurface;

namespace kprint {

void DrawPartItem(CDrawSurface& dc, int x, int y, const QString& arguments);
void DrawPlateItem(CDrawSurface& dc, int x, int y, const QString& arguments);
// Has the catalogue draw the part's 2D view (a painter surface only).
void DrawView2DItem(CDrawSurface& dc, int x, int y, const QString& arguments);

// Pens of the printed items on paper, in the item's own units (a preview draws one pixel).
const int PART_ITEM_PAPER_PEN = 47;    // 2 mm at 600 dots per inch
const int PLATE_ITEM_PAPER_PEN = 30;

} // namespace kprint
