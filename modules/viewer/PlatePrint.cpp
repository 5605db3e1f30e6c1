// Printing the shown plate or part.
#include "modules/viewer/PlatePrint.h"
#include "modules/viewer/ViewMapping.h"
#include "modules/viewer/ViewerState.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"

namespace kview {

// Prints the item shown in the viewer on a single page. PrintShownItem checks the viewer state,
// prepares the printer request, switches to the print colours and hands a one-page source to
// PrintPages; the source's PrintPage leads to PrintPlatePage. That draws the header through
// CTextPagePrinter in page units and then the item through a mapping of its own. Item, file and
// colours are shared globals, so the CPrintColours object has to live until PrintPages has
// returned.
CTextPagePrinter::CTextPagePrinter(CDrawSurface* dc, int left, int top, int right, int bottom)
    : m_pDC(dc), m_margins{left + 2, top - 10, right - 8, bottom + 50}, m_pos(m_margins.left, m_margins.top)
{
}

void CTextPagePrinter::SetFont(const QString& face, int height, bool bold, bool italic)
{
    m_font = KFont();
    m_font.family = face;
    m_font.height = height;
    m_font.weight = bold ? 700 : 400;
    m_font.italic = italic;
}

void CTextPagePrinter::Print(const QString& text)
{
    // Without a surface nothing is drawn, but the position still advances.
    if (m_pDC)
        m_pDC->Text(m_pos.x(), m_pos.y(), text, m_font);
    if (!text.isEmpty())
        NewLine();
}

void CTextPagePrinter::NewLine()
{
    // Measuring "X" makes the step depend on the font, not on the text. Without a surface the font
    // height stands in: at height 60 and y = -10 the next line is at -10 - 72 = -82.
    const int height = m_pDC ? m_pDC->TextExtent(QStringLiteral("X"), m_font).height() : m_font.height;
    m_pos = QPoint(m_margins.left, m_pos.y() - (height + 12));
}

QStringList HeaderLines(const kprint::CCadThing& item, const QString& path, int index, int count,
                        const QString& material)
{
    // Whatever is not a CPlate is labelled a part.
    const QString kind = dynamic_cast<const kprint::CPlate*>(&item) ? QStringLiteral("Plate") : QStringLiteral("Part");
    // The integer division drops the tenths of a millimetre: 12345 becomes 1234 mm.
    const int width = kprint::TruncCoord(item.m_dMaxX - item.m_dMinX) / 10;
    const int height = kprint::TruncCoord(item.m_dMaxY - item.m_dMinY) / 10;
    return {
        kind + QStringLiteral(" Info.:"),
        QStringLiteral("Filename: ") + path,
        kind + QStringLiteral(" No.: %1 of %2").arg(index).arg(count),
        QStringLiteral("Size: %1 x %2 mm").arg(width).arg(height),
        QStringLiteral("Material: %1, %2 mm").arg(material).arg(double(item.m_fThickness), 0, 'f', 2),
    };
}

namespace {

MaterialResolver& Resolver()
{
    // Created on first use and empty until a resolver is set; PrintHeader then falls back to
    // ResolveID.
    static MaterialResolver resolver;
    return resolver;
}

} // namespace

void SetMaterialResolver(MaterialResolver resolver)
{
    Resolver() = std::move(resolver);
}

void PrintHeader(CDrawSurface& dc, const KRect& rect)
{
    if (!g_pViewItem)
        return;
    // The caller's pen and brush are kept here and put back after the last line.
    const KPen pen = dc.Pen();
    const KBrush brush = dc.Brush();
    const int material = g_pViewItem->m_nMaterial;
    const QString name = Resolver() ? Resolver()(material) : ResolveID(QStringLiteral("Material"), material);
    // An item may be shown without a file; the path is then empty.
    const QStringList lines = HeaderLines(*g_pViewItem, g_pViewFile ? g_pViewFile->GetFilePath() : QString(),
                                          g_nViewIndex, ViewCount(), name);
    CTextPagePrinter printer(&dc, rect.left, rect.top, rect.right, rect.bottom);
    printer.SetFont(QStringLiteral("Arial"), 60, true, false);
    printer.Print(lines.first());
    printer.SetFont(QStringLiteral("Arial"), 35, false, false);
    for (int i = 1; i < lines.size(); ++i)
        printer.Print(lines.at(i));
    dc.SetPen(pen);
    dc.SetBrush(brush);
}

void PrintPlatePage(CDrawSurface& dc, const KRect& area, const KRect& zoom)
{
    // With y up, top minus bottom is the positive height. An area (0, 0, 2000, -2800) gives a
    // fifth of 560: the header covers 1900 x 560 and the item 1900 x 2240 from y = -560 down.
    const int W = area.right - area.left, H = area.top - area.bottom;
    const int fifth = H / 5;
    PrintHeader(dc, KRect{area.left, area.top, area.left + int(0.95 * W), area.top - fifth});
    CViewMapping mapping;
    mapping.SetupPage(CViewMapping::WindowFor(g_pViewItem.get(), zoom), QPointF(area.left, area.top - fifth),
                      QSizeF(0.95 * W, H - fifth));
    // Pushed only after the header, which is laid out in page units, and popped again so that the
    // caller's mapping returns.
    dc.PushMapping(mapping.LogicalToDevice());
    // Lines three device pixels wide.
    const int pen = std::max(1, dc.DeviceToLogical(QSize(3, 3)).width());
    PaintItem(dc, g_pViewItem.get(), mapping, QSize(), true, pen);
    dc.PopMapping();
}

// The initialiser list saves the screen colours before the body overwrites them.
CPrintColours::CPrintColours()
    : m_background(g_Settings.clrBackground), m_moves(kprint::g_clrMoves), m_torch(kprint::g_clrTorch),
      m_pen(kprint::g_clrPen), m_plate(kprint::g_clrPlate)
{
    kprint::g_bViewPrinting = true;
    g_Settings.clrBackground = 0xFFFFFF;
    kprint::g_clrMoves = 0x7F7F7F;
    kprint::g_clrTorch = 0;
    kprint::g_clrPen = 0x7F7F7F;
    kprint::g_clrPlate = 0xFFFFFF;
}

CPrintColours::~CPrintColours()
{
    g_Settings.clrBackground = m_background;
    kprint::g_clrMoves = m_moves;
    kprint::g_clrTorch = m_torch;
    kprint::g_clrPen = m_pen;
    kprint::g_clrPlate = m_plate;
    // The flag is cleared, not restored, so two of these objects must not be nested.
    kprint::g_bViewPrinting = false;
}

namespace {

class CPlatePageSource : public CPageSource {
public:
    explicit CPlatePageSource(const KRect& zoom) : m_zoom(zoom) {}
    // One page, which is why PrintPage ignores its page number.
    int Prepare(QString&) override { return 1; }
    QString Name() const override { return ViewerString(59147); }
    QString DocumentName() const override { return ViewerString(59147); }
    void PrintPage(CDrawSurface& surface, int, const KRect& area) override { PrintPlatePage(surface, area, m_zoom); }

private:
    KRect m_zoom;
};

} // namespace

bool PrintShownItem(const KRect& zoom)
{
    // After a cancelled open dialog the item is still shown but its file has been released;
    // nothing is printed then.
    if (!g_pViewItem || !g_pViewFile || !g_pViewFile->IsOpen())
        return false;
    CWaitCursor wait;
    KPrintDialogRequest request;
    request.printer = PrinterPurpose(0).Effective();
    // Orientation is set only for a named printer; an empty one is passed on unchanged.
    if (!request.printer.IsEmpty())
        request.printer.mode = WithPrinterModeValue(request.printer.mode, QStringLiteral("Orientation"), QStringLiteral("1"));
    // Restores the screen colours on return, after PrintPages has finished.
    CPrintColours colours;
    CPlatePageSource source(zoom);
    return PrintPages(source, request, 1, ViewerString(59147));
}

} // namespace kview
