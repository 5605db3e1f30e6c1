// The part, plate and 2D-view print items.
#include "modules/print/PrintItems.h"
#include "catalog/Catalog.h"
#include "modules/print/CadFiles.h"
#include "modules/print/CharGen.h"
#include "modules/print/Definitions.h"
#include "platform/DrawSurface.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/PathHelpers.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

namespace kprint {

namespace {

// Draws parts, plates and 2D views as items of a printed page, each from an argument text split
// into tokens. Part and plate items read their cutting file from the data folder, load one
// numbered entry and share DrawScaled, which fits it into the item's rectangle. The 2D view goes
// through the catalog straight to the painter in device coordinates. An item whose file is missing
// or cannot be loaded draws nothing and reports nothing to its caller.
struct KItemArgs {
    int file = 0, number = 0, width = 0, height = 0;
    double textScale = 1.0;
    int numbers = 0;
};

QStringList Tokens(const QString& arguments)
{
    CTokenizer t;
    t.SetText(arguments);
    t.Tokenize();
    return t.m_Tokens;
}

KItemArgs ParseFileItem(const QString& arguments)
{
    // QStringList::value gives an empty string past the end, so a short argument list needs no
    // length check.
    const QStringList t = Tokens(arguments);
    KItemArgs a;
    a.file = IntValue(t.value(0));
    a.number = IntValue(t.value(1));
    a.width = std::abs(IntValue(t.value(2)));
    a.height = std::abs(IntValue(t.value(3)));
    a.textScale = NumberValue(t.value(4));
    // Written as a negation so that NaN also falls back to 1.0.
    if (!(a.textScale > 0))
        a.textScale = 1.0;
    a.numbers = IntValue(t.value(5));
    return a;
}

// "<Data Path>/<file>.<ext>" as it is in the folder (any case); "" without a data folder or file.
QString CuttingFile(int file, const char* extension)
{
    const QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString());
    if (folder.trimmed().isEmpty())
        return QString();
    return FindFileCaseBlind(folder, QString::number(file) + u'.' + QLatin1String(extension));
}

// Draws a part or plate with its box scaled into the item's rectangle, equal scales, the box's
// top left at (x, y), never mirrored. False when the box has no width or no height.
bool DrawScaled(CDrawSurface& dc, int x, int y, const KItemArgs& a, CCadThing& thing)
{
    const double boxW = thing.m_dMaxX - thing.m_dMinX, boxH = thing.m_dMaxY - thing.m_dMinY;
    // The negated comparisons also catch NaN, and an infinite box is refused because it would give
    // a scale of 0.
    if (!(boxW > 0) || !(boxH > 0) || !std::isfinite(boxW) || !std::isfinite(boxH) || a.width <= 0 || a.height <= 0)
        return false;
    // The smaller ratio lets both sides fit: a 200 x 100 box in a 100 x 100 item gets min(0.5, 1)
    // = 0.5 and covers 100 x 50. The offsets below then carry (m_dMinX, m_dMaxY) exactly to (x,
    // y).
    const double s = std::min(a.width / boxW, a.height / boxH);
    dc.PushMapping(QTransform(s, 0, 0, s, x - thing.m_dMinX * s, y - thing.m_dMaxY * s));
    CCharGen& font = GetCharGen();
    // The font is shared by the whole module, so its size factor is put back after drawing.
    const double size = font.GetSize();
    font.SetSize(a.textScale);
    {
        CKeepPenBrush keep(dc);
        thing.DrawBackground(dc);
        thing.Draw(dc);
    }
    font.SetSize(size);
    dc.PopMapping();
    return true;
}

} // namespace

void DrawPartItem(CDrawSurface& dc, int x, int y, const QString& arguments)
{
    const KItemArgs a = ParseFileItem(arguments);
    const QString path = CuttingFile(a.file, "BRN");
    if (path.isEmpty())
        return;
    // Declared before the file that holds its address, so it is destroyed after it.
    CSilentReport silent;
    CPartFile file(&silent);
    CPart part;
    if (!file.Open(path) || !file.Load(&part, a.number, false))
        return;
    part.SetPenWidth(dc.IsPreview() ? 1 : PART_ITEM_PAPER_PEN);
    DrawScaled(dc, x, y, a, part);
}

void DrawPlateItem(CDrawSurface& dc, int x, int y, const QString& arguments)
{
    const KItemArgs a = ParseFileItem(arguments);
    const QString path = CuttingFile(a.file, "TAF");
    if (path.isEmpty())
        return;
    CSilentReport silent;
    CPlateFile file(&silent);
    CPlate plate(a.numbers == 0);
    if (!file.Open(path) || !file.Load(&plate, a.number, false))
        return;
    // The plate's background selects its own black pen of this width.
    plate.SetPenWidth(dc.IsPreview() ? 1 : PLATE_ITEM_PAPER_PEN);
    DrawScaled(dc, x, y, a, plate);
}

void DrawView2DItem(CDrawSurface& dc, int x, int y, const QString& arguments)
{
    const QStringList t = Tokens(arguments);
    const int partId = IntValue(t.value(0));
    const int width = IntValue(t.value(1)), height = IntValue(t.value(2));
    const int rowId = IntValue(t.value(3));
    CPainterSurface* surface = dynamic_cast<CPainterSurface*>(&dc);
    if (!surface)
        return;
    // The rectangle reaches from y - height to y, as y is the item's top with y pointing up. It is
    // mapped to device units before resetTransform drops the painter's mapping. Negative sizes are
    // straightened by normalized().
    const QRect device = surface->LogicalToDevice(QRect(QPoint(x, y - height), QSize(width, height)).normalized());
    QPainter* painter = surface->Painter();
    painter->save();
    painter->resetTransform();
    try {
        GetCatalog().DrawView2D(painter, device, partId, rowId > 0 ? rowId : 0);
    } catch (...) {
        // Restored on this path too, so the painter's saved states stay balanced before the
        // exception goes on to the caller.
        painter->restore();
        throw;
    }
    painter->restore();
}

} // namespace kprint
