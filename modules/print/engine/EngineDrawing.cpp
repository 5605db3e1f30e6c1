// The shared engine: sections, fonts and the items image, barcode, box, line, part, plate and
// 2D view.
#include "modules/print/engine/DataText.h"
#include "modules/print/engine/DefinitionJob.h"

#include "modules/print/Barcodes.h"
#include "modules/print/PrintItems.h"
#include "host/DatabaseNames.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "script/Eval.h"
#include "platform/Tokenizer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace kprint {

namespace {

QStringList SplitAt(const QString& text, const QString& separators)
{
    return ::CTokenizer::SplitData(text, separators, false, false, false);
}

} // namespace

int CDefinitionJob::SizeValue(const QString& text) const
{
    if (!m_rules.evaluateItemSizes)
        return Units(text);
    int value = 0;
    try {
        CEval eval;
        if (!eval.EvaluateInt(text.trimmed(), value))
            value = 0;
    } catch (...) {
        value = 0;
    }
    return std::clamp(value, -kMaxUnits, kMaxUnits);
}

int CDefinitionJob::Units(const QString& text)
{
    return std::clamp(IntValue(text), -kMaxUnits, kMaxUnits);
}

void CDefinitionJob::UniqueCheck(const QString&, QString&) {}

bool CDefinitionJob::DrawOtherItem(CDrawSurface&, EItem, int, int, const QString&)
{
    return false;
}

bool CDefinitionJob::DrawSection(CDrawSurface& dc, QPoint origin, const QString& sectionName, bool uniqueCheck)
{
    const QString name = Evaluate(sectionName);
    const CIniSection* section = m_def.GetSection(name);
    if (!section)
        return false;
    bool drawn = false;
    for (const QString& key : section->Keys()) {
        if (key.isEmpty())
            break;
        if (!m_def.GetList(name, key, false))
            continue;
        // The list is the definition's one list: take the entry out before anything evaluates.
        const int x = origin.x() + Units(m_def.GetListToken(0));
        int y = origin.y() - Units(m_def.GetListToken(1));
        const QString contentText = m_def.GetListToken(2);
        const QString fontText = m_def.GetListString(3, true);
        const QString alignText = m_def.GetListString(4, true);
        const int width = Units(m_def.GetListToken(5));

        QString content = EvaluateKeepingData(contentText);
        if (content.isEmpty())
            continue;
        drawn = true;
        if (content.startsWith(u'~')) {
            DrawItem(dc, x, y, content);
            continue;
        }
        if (uniqueCheck)
            UniqueCheck(key, content);
        if (content.isEmpty())
            continue;
        SelectFont(dc, Evaluate(fontText));
        const QChar align = alignText.isEmpty() ? QChar(u'L') : alignText[0].toUpper();
        for (const QString& part : EntryLines(content, width, dc.Font())) {
            const QString line = PlainText(part);
            const QSize extent = dc.TextExtent(line, dc.Font());
            int left = x;
            if (align == u'C')
                left = x - extent.width() / 2;
            else if (align == u'R')
                left = x - extent.width();
            dc.Text(left, y, line, dc.Font());
            y -= extent.height();
        }
    }
    return drawn;
}

KFont CDefinitionJob::DefaultFont()
{
    // The body text of the demo definitions: DejaVu Sans, characters 3.2 mm high.
    KFont font;
    font.family = QStringLiteral("DejaVu Sans");
    font.height = -32;
    return font;
}

bool CDefinitionJob::DefinitionFont(const QString& fontName, KFont& font)
{
    const QString name = fontName.isEmpty() ? QStringLiteral("Default") : fontName;
    if (!m_def.GetList(QStringLiteral("Fonts"), name, true)
        && !m_def.GetList(QStringLiteral("Fonts"), QStringLiteral("Default"), true))
        return false;
    font = KFont();
    font.family = m_def.GetListString(0, true);
    font.height = std::clamp(IntValue(m_def.GetListToken(1)), -kMaxFontHeight, kMaxFontHeight);
    const int bold = IntValue(m_def.GetListToken(2));
    font.weight = bold > 0 ? std::min(bold * 800, 900) : 400;
    font.italic = IntValue(m_def.GetListToken(3)) != 0;
    // An entry without a size takes the default's: in a height of 0 nothing prints.
    if (font.height == 0)
        font.height = DefaultFont().height;
    return true;
}

void CDefinitionJob::SelectFont(CDrawSurface& dc, const QString& fontName)
{
    KFont font;
    if (!DefinitionFont(fontName, font)) {
        if (dc.Font().height != 0)
            return;   // the surface's own font
        // A surface starts with a font of no size, in which nothing prints.
        font = DefaultFont();
    }
    if (!m_bSavedFont) {
        m_savedFont = dc.Font();
        m_bSavedFont = true;
    }
    dc.SetFont(font);
    m_bCreatedFont = true;
}

// The measuring surface: an image of one pixel, eight pixels to the tenth of a millimetre, so
// that a line's measure does not hang on the device's rounding of small glyphs.
struct CDefinitionJob::KMeasure {
    QImage image{1, 1, QImage::Format_RGB32};
    QPainter painter{&image};
    CPainterSurface surface{painter, QTransform::fromScale(8, 8)};
    QHash<QString, int> lineHeights;   // by font
};

QSize CDefinitionJob::Measure(const QString& text, const KFont& font)
{
    if (!m_pMeasure)
        m_pMeasure = std::make_shared<KMeasure>();
    return m_pMeasure->surface.TextExtent(text, font);
}

int CDefinitionJob::LineHeight(const KFont& font)
{
    if (!m_pMeasure)
        m_pMeasure = std::make_shared<KMeasure>();
    const QString key = QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5")
                            .arg(font.family).arg(font.height).arg(font.width).arg(font.weight).arg(font.italic);
    auto it = m_pMeasure->lineHeights.constFind(key);
    if (it == m_pMeasure->lineHeights.constEnd())
        it = m_pMeasure->lineHeights.insert(key, Measure(QStringLiteral("Ag"), font).height());
    return *it;
}

QStringList CDefinitionJob::WrapLine(const QString& line, int width, const KFont& font)
{
    if (width <= 0)
        return {line};
    auto fits = [&](const QString& text) { return Measure(PlainText(text), font).width() <= width; };
    QStringList lines;
    QString current;
    for (QString word : line.split(u' ', Qt::SkipEmptyParts)) {
        const QString joined = current.isEmpty() ? word : current + u' ' + word;
        if (fits(joined)) {
            current = joined;
            continue;
        }
        if (!current.isEmpty())
            lines << current;
        // A word wider than the column is cut where it reaches the width (one character at least).
        while (!fits(word)) {
            int lo = 1, hi = int(word.size()) - 1;
            while (lo < hi) {
                const int mid = (lo + hi + 1) / 2;
                if (fits(word.left(mid)))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            if (lo > 1 && word[lo - 1].isHighSurrogate())
                --lo;
            lines << word.left(lo);
            word = word.mid(lo);
        }
        current = word;
    }
    if (!current.isEmpty() || lines.isEmpty())
        lines << current;
    return lines;
}

QStringList CDefinitionJob::EntryLines(QString content, int width, const KFont& font)
{
    if (m_rules.lineFeedsSplit) {
        content.remove(u'\r');
        content.replace(u'\n', u'^');
    }
    QStringList lines;
    for (const QString& part : content.split(u'^'))
        lines += WrapLine(part, width, font);
    return lines;
}

int CDefinitionJob::ItemHeight(const QString& marker)
{
    const int colon = marker.indexOf(u':');
    const int index = colon < 0 ? -1 : IntValue(marker.mid(1, colon - 1));
    if (index < 0 || size_t(index) >= m_rules.items.size())
        return 0;
    const QStringList t = SplitAt(PlainText(marker.mid(colon + 1)), QStringLiteral(","));
    switch (m_rules.items[size_t(index)]) {
    case EItem::Image:
        return t.size() > 1 ? SizeValue(t.value(2)) : 0;
    case EItem::Barcode:
        return t.size() > 2 ? Units(t[2]) : 100;
    case EItem::Box:
        return SizeValue(t.value(1));
    case EItem::Line:
        return std::max(0, SizeValue(t.value(1)));
    case EItem::Part:
    case EItem::Plate:
        return Units(t.value(3));
    case EItem::View2D:
        return Units(t.value(2));
    default:
        return 0;
    }
}

CDefinitionJob::KExtent CDefinitionJob::SectionExtent(const QString& sectionName)
{
    KExtent extent;
    const QString name = Evaluate(sectionName);
    const CIniSection* section = m_def.GetSection(name);
    if (!section)
        return extent;
    for (const QString& key : section->Keys()) {
        if (key.isEmpty())
            break;
        if (!m_def.GetList(name, key, false))
            continue;
        const int y = Units(m_def.GetListToken(1));
        const QString contentText = m_def.GetListToken(2);
        const QString fontText = m_def.GetListString(3, true);
        const int width = Units(m_def.GetListToken(5));
        const QString content = EvaluateKeepingData(contentText);
        if (content.isEmpty())
            continue;
        extent.drawn = true;
        if (content.startsWith(u'~')) {
            extent.depth = std::max(extent.depth, y + ItemHeight(content));
            continue;
        }
        KFont font;
        if (!DefinitionFont(Evaluate(fontText), font))
            font = DefaultFont();
        const int lines = int(EntryLines(content, width, font).size());
        const int lineHeight = LineHeight(font);
        extent.depth = std::max(extent.depth, y + lines * lineHeight);
        extent.overflow = std::max(extent.overflow, (lines - 1) * lineHeight);
    }
    return extent;
}

void CDefinitionJob::RestoreFont(CDrawSurface& dc)
{
    if (m_bSavedFont || m_bCreatedFont)
        dc.SetFont(m_bSavedFont ? m_savedFont : KFont());
    m_bSavedFont = m_bCreatedFont = false;
}

void CDefinitionJob::DrawItem(CDrawSurface& dc, int x, int y, const QString& marker)
{
    const int colon = marker.indexOf(u':');
    if (colon < 0)
        return;
    const int index = IntValue(marker.mid(1, colon - 1));
    if (index < 0 || size_t(index) >= m_rules.items.size())
        return;
    const EItem kind = m_rules.items[size_t(index)];
    QString args = marker.mid(colon + 1);
    if (!m_rules.evaluateItemSizes)
        args = args.trimmed();
    if (args.isEmpty() && !m_rules.evaluateItemSizes)
        return;
    dc.SaveState();
    const int mappings = dc.MappingDepth();
    try {
        switch (kind) {
        case EItem::Image:
            DrawImage(dc, x, y, args);
            break;
        case EItem::Barcode:
            DrawBarcode(dc, x, y, PlainText(args));
            break;
        case EItem::Box:
            DrawBox(dc, x, y, PlainText(args));
            break;
        case EItem::Line:
            DrawLine(dc, x, y, PlainText(args));
            break;
        case EItem::Part:
            DrawPartItem(dc, x, y, PlainText(args));
            break;
        case EItem::Plate:
            DrawPlateItem(dc, x, y, PlainText(args));
            break;
        case EItem::View2D:
            DrawView2DItem(dc, x, y, PlainText(args));
            break;
        default:
            DrawOtherItem(dc, kind, x, y, PlainText(args));
            break;
        }
    } catch (...) {
        // an item that fails is left out; the page goes on
    }
    while (dc.MappingDepth() > mappings)
        dc.PopMapping();
    dc.RestoreState();
}

void CDefinitionJob::DrawImage(CDrawSurface& dc, int x, int y, const QString& arguments)
{
    const QString args = m_rules.evaluateItemSizes ? Evaluate(arguments) : PlainText(arguments);
    const QStringList tokens = SplitAt(args, QStringLiteral(","));
    const QString file = tokens.value(0).trimmed();
    // A bare file name in the catalogue's folder; anything with a folder in it draws nothing.
    if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\') || file.contains(QStringLiteral("..")))
        return;
    const QImage image(QFileInfo(GetCatalogDatabaseName()).absoluteDir().filePath(file));
    if (image.isNull())
        return;
    int width = image.width(), height = image.height();
    if (tokens.size() > 1) {
        width = SizeValue(tokens.value(1));
        height = SizeValue(tokens.value(2));
    }
    dc.PaintImage(image, QRect(QPoint(x, y), QPoint(x + width, y - height)));
}

void CDefinitionJob::DrawBarcode(CDrawSurface& dc, int x, int y, const QString& args)
{
    const QStringList tokens = args.split(u',');
    const QString text = tokens.value(0).trimmed();
    if (text.isEmpty())
        return;
    const QString symbology = tokens.value(1).trimmed().isEmpty() ? QStringLiteral("Code128") : tokens.value(1).trimmed();
    if (!CreateBarcode(symbology)) {
        // Left out, and said: a label run must not go out silently without its codes.
        if (m_sPageReport.isEmpty())
            m_sPageReport = FormatStr(60813, symbology);
        return;
    }
    const int height = tokens.size() > 2 ? Units(tokens[2]) : 100;
    const int narrow = tokens.size() > 3 ? Units(tokens[3]) : 3;
    // Sizes in the page's 0.1 mm; the barcode draws in 0.01 mm.
    DrawBarcodeItem(dc, x, y, symbology, text, narrow, height);
}

void CDefinitionJob::DrawBox(CDrawSurface& dc, int x, int y, const QString& args)
{
    const QStringList tokens = SplitAt(args, m_rules.evaluateItemSizes ? QStringLiteral(",") : QStringLiteral(",;\t\n"));
    const int width = SizeValue(tokens.value(0)), height = SizeValue(tokens.value(1));
    int pen = tokens.size() > 2 ? SizeValue(tokens[2]) : 1;
    if (pen <= 0)
        pen = 1;
    COLORREF colour = RGB(0, 0, 0);
    const bool filled = m_rules.evaluateItemSizes && tokens.size() > 3;
    if (filled) {
        const int g = ((SizeValue(tokens[3]) % 256) + 256) % 256;
        colour = RGB(g, g, g);
    }
    const QVector<QPoint> corners = {QPoint(x, y), QPoint(x + width, y), QPoint(x + width, y - height),
                                     QPoint(x, y - height)};
    if (filled) {
        KPen none;
        none.style = KPen::Null;
        dc.SetPen(none);
        dc.SetBrush(KBrush::Solid(colour));
        dc.Polygon(corners);
    }
    KPen pen1;
    pen1.width = pen;
    pen1.color = colour;
    dc.SetPen(pen1);
    dc.SetBrush(KBrush());
    dc.Polyline(corners + QVector<QPoint>{corners[0]});
}

void CDefinitionJob::DrawLine(CDrawSurface& dc, int x, int y, const QString& args)
{
    const QStringList tokens = SplitAt(args, m_rules.evaluateItemSizes ? QStringLiteral(",") : QStringLiteral(",;\t\n"));
    const int dx = SizeValue(tokens.value(0)), dy = SizeValue(tokens.value(1));
    int pen = tokens.size() > 2 ? SizeValue(tokens[2]) : 1;
    if (pen <= 0)
        pen = 1;
    KPen p;
    p.width = pen;
    dc.SetPen(p);
    dc.Line(QPoint(x, y), QPoint(x + dx, y - dy));
}

} // namespace kprint
