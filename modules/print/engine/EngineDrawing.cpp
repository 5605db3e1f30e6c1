// The shared engine: sections, fonts and the items image, barcode, box, line, part, plate and
// 2D view.
#include "modules/print/engine/DataText.h"
#include "modules/print/engine/DefinitionJob.h"

#include "modules/print/Barcodes.h"
#include "modules/print/PrintItems.h"
#include "host/DatabaseNames.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/ProgramState.h"
#include "host/PrintRun.h"
#include "script/Eval.h"
#include "platform/Tokenizer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <deque>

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

int CDefinitionJob::EntryWidth(const QString& text, const KEntryName& entry) const
{
    // 0 (or none) prints the text unwrapped; a width below zero would too, without a word.
    const int width = Units(text);
    if (width < 0)
        throw CJobStop(FormatStr(61268, JobName(), entry.key, entry.section, text.trimmed()));
    return width;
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
        const int width = EntryWidth(m_def.GetListToken(5), {name, key});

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
        const KFont font = dc.Font();
        ForEachEntryLine(content, width, font, {name, key}, [&](const QString& part) {
            // What lies below the page is not drawn, nor wrapped any further.
            if (y < m_nDrawFloor)
                return false;
            const QString line = PlainText(part);
            const QSize extent = dc.TextExtent(line, font);
            int left = x;
            if (align == u'C')
                left = x - extent.width() / 2;
            else if (align == u'R')
                left = x - extent.width();
            dc.Text(left, y, line, font);
            y -= std::max(0, extent.height());
            return true;
        });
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

void CDefinitionJob::SetLayoutWatch(std::function<bool()> watch)
{
    m_watch = std::move(watch);
    m_watchClock.start();
}

void CDefinitionJob::PollLayout()
{
    if (!m_watch || m_watchClock.elapsed() < 20)
        return;
    m_watchClock.start();
    // The program's end is seen at once, also before the progress window lets events through.
    if (m_watch() || ProgramEndRequested())
        throw CJobStop(FormatStr(61202, JobName()));
}

void CDefinitionJob::CheckTextSize(qsizetype characters) const
{
    if (m_nTextLimit > 0 && characters > m_nTextLimit)
        throw CJobStop(FormatStr(61203, JobName(), ReportMemoryMB()));
}

bool CDefinitionJob::Fits(const QString& text, int width, const KFont& font)
{
    PollLayout();
    return Measure(PlainText(text), font).width() <= width;
}

namespace {

// The largest n from 0 for which fits(n) holds, where fits(0) holds and fits, once false, stays
// false: searched from hint (the answer of the line before, most often near this one's) by steps
// that double, then by halving. A line of a text so takes a few measures of its own length.
template<class F>
qsizetype LargestFitting(qsizetype hint, F fits)
{
    qsizetype good = 0, bad = -1;   // bad: the least n known not to fit; -1: none yet
    const qsizetype probe = std::max<qsizetype>(1, hint);
    if (fits(probe)) {
        good = probe;
        for (qsizetype step = 1;; step *= 2) {
            if (fits(good + step)) {
                good += step;
            } else {
                bad = good + step;
                break;
            }
        }
    } else {
        bad = probe;
        for (qsizetype step = 1; bad - step > good; step *= 2) {
            if (fits(bad - step)) {
                good = bad - step;
                break;
            }
            bad -= step;
        }
    }
    while (bad - good > 1) {
        const qsizetype mid = good + (bad - good) / 2;
        if (fits(mid))
            good = mid;
        else
            bad = mid;
    }
    return good;
}

} // namespace

qsizetype CDefinitionJob::LongestFit(const QString& text, qsizetype at, int width, const KFont& font, qsizetype hint)
{
    const qsizetype rest = text.size() - at;
    // Lengths that keep a surrogate pair whole.
    auto whole = [&](qsizetype length) {
        if (length > 0 && length < rest && text[at + length - 1].isHighSurrogate() && text[at + length].isLowSurrogate())
            ++length;
        return length;
    };
    const qsizetype found = LargestFitting(hint, [&](qsizetype length) {
        return length <= rest && Fits(text.mid(at, whole(length)), width, font);
    });
    return whole(found);
}

bool CDefinitionJob::WrapLine(QStringView line, int width, const KFont& font, const KEntryName& entry,
                              const std::function<bool(const QString&)>& deliver)
{
    if (width <= 0)
        return deliver(line.toString());
    // The words, read as far as the lines need them: a line holds one word's start (a word or
    // what is left of a word cut before) and the words after it that fit.
    qsizetype pos = 0;
    std::deque<QStringView> ahead;
    auto word = [&](size_t i) -> bool {
        while (ahead.size() <= i) {
            while (pos < line.size() && line[pos] == u' ')
                ++pos;
            if (pos >= line.size())
                return false;
            const qsizetype start = pos;
            while (pos < line.size() && line[pos] != u' ')
                ++pos;
            ahead.push_back(line.mid(start, pos - start));
        }
        return true;
    };
    auto joined = [&](const QString& head, size_t count) {
        QString text = head;
        for (size_t i = 0; i < count; ++i) {
            text += u' ';
            text += ahead[i];
        }
        return text;
    };
    bool any = false;
    qsizetype cut = 1, words = 1;   // what the line before took: where this one's search begins
    while (word(0)) {
        QString head = ahead.front().toString();
        ahead.pop_front();
        if (!Fits(head, width, font)) {
            // A word wider than the column is cut where it reaches the width.
            qsizetype at = 0;
            for (;;) {
                const qsizetype fit = LongestFit(head, at, width, font, cut);
                if (fit == 0) {
                    const qsizetype length = head[at].isHighSurrogate() && at + 1 < head.size() ? 2 : 1;
                    throw CJobStop(FormatStr(61200, JobName(), entry.key, entry.section,
                                             QString::number(width / 10.0, 'f', 1), PlainText(head.mid(at, length))));
                }
                if (at + fit == head.size())
                    break;
                if (!deliver(head.mid(at, fit)))
                    return false;
                any = true;
                cut = fit;
                at += fit;
            }
            head = head.mid(at);
        }
        // The words after it that fit join it.
        const qsizetype good = LargestFitting(words, [&](qsizetype count) {
            return word(size_t(count) - 1) && Fits(joined(head, size_t(count)), width, font);
        });
        if (good > 0)
            words = good;
        const QString text = joined(head, size_t(good));
        ahead.erase(ahead.begin(), ahead.begin() + std::ptrdiff_t(good));
        if (!deliver(text))
            return false;
        any = true;
    }
    return any || deliver(QString());
}

void CDefinitionJob::ForEachEntryLine(QString content, int width, const KFont& font, const KEntryName& entry,
                                      const std::function<bool(const QString&)>& line)
{
    if (m_rules.lineFeedsSplit) {
        content.remove(u'\r');
        content.replace(u'\n', u'^');
    }
    const QStringView text(content);
    qsizetype from = 0;
    for (;;) {
        const qsizetype caret = text.indexOf(u'^', from);
        const qsizetype end = caret < 0 ? text.size() : caret;
        if (!WrapLine(text.mid(from, end - from), width, font, entry, line) || caret < 0)
            return;
        from = caret + 1;
    }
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
        const int width = EntryWidth(m_def.GetListToken(5), {name, key});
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
        // Counted as far as a page could reach: a row that tall has a page of its own anyway.
        const int lineHeight = std::max(1, LineHeight(font));
        const int most = 2 * kMaxUnits / lineHeight + 1;
        int lines = 0;
        ForEachEntryLine(content, width, font, {name, key}, [&](const QString&) { return ++lines < most; });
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
