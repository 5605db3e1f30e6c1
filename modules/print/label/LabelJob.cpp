// The label job: set-up, page count, the label grid, pages, keywords and the compass item.
#include "modules/print/label/LabelJob.h"
#include "modules/print/engine/DataText.h"

#include "catalog/Catalog.h"
#include "host/HostHelpers.h"
#include "platform/Numbers.h"
#include "platform/db/DbException.h"
#include "platform/db/DbRecordset.h"
#include "platform/Tokenizer.h"

#include <algorithm>
#include <cmath>

namespace kprint {

namespace {

// An item marker such as "~1:..." picks its kind by index in this list, so 1 is a barcode and 6
// the compass. Moving or inserting an entry changes what existing label definitions print; a new
// kind belongs at the end.
KEngineRules LabelRules()
{
    KEngineRules rules;
    rules.repeatEvaluation = false;
    rules.tabsToBlanks = false;
    rules.bangEndsEvaluation = false;
    rules.yesNoEmpty = true;
    // Only a caret breaks an entry's text into lines here; line feeds in the data are left in
    // place.
    rules.lineFeedsSplit = false;
    // With this off, item sizes are read as plain numbers and not as expressions, a marker with
    // blank arguments draws nothing, and a box is an outline without a filling.
    rules.evaluateItemSizes = false;
    rules.items = {EItem::Image, EItem::Barcode, EItem::Box,     EItem::Line,
                   EItem::Part,  EItem::Plate,   EItem::Compass, EItem::View2D};
    return rules;
}

const QString kSeparators = QStringLiteral(",;\t\n");

} // namespace

CLabelJob::CLabelJob()
    : CDefinitionJob(LabelRules())
{
}

bool LabelMacroCallback(const QString& name, const QString& args, QString& value)
{
    return EngineMacroCallback(name, args, value);
}

// Reads the definition and the grid, then sees to it that the rows are open and their fields
// mapped. Rows that come in open are used as they are. Both recordset pointers are kept for the
// later passes, so they must outlive the job's printing.
bool CLabelJob::Init(const QString& params, CDbRecordset* rows, CDbRecordset* header, QString& error)
{
    m_pRows = rows;
    m_pHeader = header;
    if (!ReadDefinition(params, error))
        return false;
    const QString main = ChooseMainSection(false);
    m_def.GetString(main, QStringLiteral("First Label"), m_sFirstLabel, QString());
    m_def.GetString(main, QStringLiteral("Labels"), m_sLabels, QStringLiteral("Labels"));
    if (m_def.GetList(main, QStringLiteral("Repeat Labels"), true)) {
        m_sRepeatField = m_def.GetListString(0, true);
        m_nFactor = IntValue(m_def.GetListToken(1));
        // A factor of 0 would leave every row without labels, so it counts as 1.
        if (m_nFactor == 0)
            m_nFactor = 1;
    }
    if (m_def.GetList(main, QStringLiteral("Extra Label"), true)) {
        m_sExtraField = m_def.GetListString(0, true);
        m_sExtraSection = m_def.GetListString(1, true);
    }

    const QString layout = QStringLiteral("Layout");
    KGrid& g = m_grid;
    m_def.GetInt(layout, QStringLiteral("Labels Per Row"), g.perRow, 1);
    m_def.GetInt(layout, QStringLiteral("Rows Per Page"), g.rowsPerPage, 3);
    // A page of a million cells at most, so that cell counts stay integers.
    g.perRow = std::clamp(g.perRow, -1000, 1000);
    g.rowsPerPage = std::clamp(g.rowsPerPage, -1000, 1000);
    ApplyPrinterMode(layout);
    auto tenths = [&](const char* key, double defaultValue) { return Tenths(layout, QString::fromLatin1(key), defaultValue); };
    g.left = tenths("Left Margin", 0);
    g.top = tenths("Top Margin", 0);
    g.right = tenths("Right Margin", 0);
    g.bottom = tenths("Bottom Margin", 0);
    g.hGap = tenths("Horizontal Gap", 0);
    g.vGap = tenths("Vertical Gap", 0);
    g.width = tenths("Label Width", 120);
    g.height = tenths("Label Height", 80);
    g.innerTop = tenths("Label Top Margin", 0);
    g.innerBottom = tenths("Label Bottom Margin", 0);
    g.innerLeft = tenths("Label Left Margin", 0);
    g.innerRight = tenths("Label Right Margin", 0);

    // Header fields first, so that the rows' fields win.
    if (m_pHeader && m_pHeader->IsOpen())
        MapFields(m_pHeader, error);
    if (m_pRows && m_pRows->IsOpen())
        MapFields(m_pRows, error);
    // The text itself is the failure signal of the mapping, so the caller must pass it in empty.
    if (!error.isEmpty())
        return false;
    // Closed rows are opened from the definition's own query. An SQL entry goes before the select,
    // filter, sort and group parts, which are put together only when it is empty.
    if (m_pRows && !m_pRows->IsOpen()) {
        const KQueryKeys q = ReadQueryKeys(main);
        const QString query = !q.sql.isEmpty() ? q.sql : SelectQuery(*m_pRows, q.select, q.filter, q.sort, q.group);
        if (query.isEmpty()) {
            error = QStringLiteral("No rows query: the main section has neither SQL nor Select.");
            return false;
        }
        if (!OpenConfined(*m_pRows, query, error))
            return false;
        // The fields can be mapped only now that the query has run. This again comes after the
        // header's, so the rows' fields still win.
        MapFields(m_pRows, error);
        if (!error.isEmpty())
            return false;
    }
    // Counting and printing use the rows without testing the pointer, so a job without them has to
    // end here.
    if (!m_pRows) {
        error = QStringLiteral("No rows query: the main section has neither SQL nor Select.");
        return false;
    }
    return true;
}

// Labels for the current row: the repeat field's number times the factor, so a field of 3 with a
// factor of 2 gives 6. Without a repeat field the factor alone counts. The result can be 0 or
// negative, which both callers take as no label.
int CLabelJob::LabelCount() const
{
    int count = 1;
    if (!m_sRepeatField.isEmpty()) {
        QString value;
        GetFieldText(m_sRepeatField, value);
        count = IntValue(value);
    }
    return count * m_nFactor;
}

// Walks all rows and counts the cells that PrintPage would fill: labels, extra labels and the
// first label. The two must stay in step, or pages are missing or come out empty. The rows are
// left at their end; PrintPage moves back to the first itself.
int CLabelJob::GetPages(QString& error)
{
    const int cells = m_grid.perRow * m_grid.rowsPerPage;
    long total = 0;
    try {
        // No rows: no labels (and no error; an empty set has no first record to move to).
        if (m_pRows->IsOpen() && m_pRows->IsBOF() && m_pRows->IsEOF())
            return 0;
        m_pRows->MoveFirst();
        QString lastExtra;
        while (!m_pRows->IsEOF()) {
            // A count below 1 prints no label and counts none.
            total += std::max(0, LabelCount());
            if (!m_sExtraField.isEmpty()) {
                QString value;
                GetFieldText(m_sExtraField, value);
                // An extra label comes with each change of the value, not once per value: A, A, B,
                // A gives three. As the comparison starts from an empty text, leading rows with an
                // empty value give none.
                if (value != lastExtra) {
                    ++total;
                    lastExtra = value;
                }
            }
            m_pRows->MoveNext();
        }
    } catch (const CDbException& e) {
        error = e.Text();
        return 0;
    }
    // The first label comes on top of others and does not make a page by itself.
    if (total > 0 && !m_sFirstLabel.isEmpty())
        ++total;
    if (cells <= 0)
        return 0;
    // Rounds up to whole pages: 23 labels on pages of 10 cells give (23 + 9) / 10 = 3.
    return int((total + cells - 1) / cells);
}

// Cells count from 0, left to right and then down; y grows upwards, so rows go into the negative.
// With 3 per row, labels of 120 by 80, a horizontal gap of 5, no vertical gap and margins of 10,
// position 4 is column 1, row 1: left 135, top -90, bottom -170.
bool CLabelJob::GetCell(CDrawSurface& dc, int position, QRect& cell) const
{
    const KGrid& g = m_grid;
    if (g.perRow <= 0 || position < 0 || position >= g.perRow * g.rowsPerPage)
        return false;
    const int column = position % g.perRow, row = position / g.perRow;
    const int left = column * (g.hGap + g.width) + g.left;
    const int top = -(row * (g.vGap + g.height)) - g.top;
    const int right = left + g.width, bottom = top - g.height;
    if (dc.IsPreview()) {
        // A raised edge: light top and left, dark bottom and right.
        dc.SaveState();
        KPen light, dark;
        light.color = RGB(224, 224, 224);
        dark.color = RGB(96, 96, 96);
        dc.SetPen(light);
        dc.Line(QPoint(left, bottom), QPoint(left, top));
        dc.Line(QPoint(left, top), QPoint(right, top));
        dc.SetPen(dark);
        dc.Line(QPoint(right, top), QPoint(right, bottom));
        dc.Line(QPoint(right, bottom), QPoint(left, bottom));
        dc.RestoreState();
    }
    // The inner margins move the corners inwards, down from the top and up from the bottom. The
    // rectangle is not normalised, so topLeft() gives back the upper left corner, which is all
    // that PrintPage uses.
    cell = QRect(QPoint(left + g.innerLeft, top - g.innerTop), QPoint(right - g.innerRight, bottom + g.innerBottom));
    return true;
}

// Each page replays the job from the first row and draws only what falls on the asked page,
// counted from 1. Pages can so be printed in any order, and label numbers and extra labels come
// out the same, but later pages take longer to reach.
bool CLabelJob::PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error)
{
    try {
        m_pRows->MoveFirst();
    } catch (const CDbException&) {
        // An empty page and no failure: rows that cannot be reached when the page starts leave
        // nothing to draw on it, and later pages try again.
        return true;
    }
    m_nLabel = 1;
    m_nRow = 1;
    const int cells = m_grid.perRow * m_grid.rowsPerPage;
    // An empty name selects the definition's default font. The surface's own font is kept aside,
    // so the ways out below call RestoreFont.
    SelectFont(dc, QString());
    // Nothing below the page is drawn.
    SetDrawFloor(area.bottom);
    try {
        int i = 1, position = 0;
        QString lastExtra;
        // Here i is the page being filled and position the next cell on it. With 10 cells, the
        // step after position 9 leads to position 0 of the next page.
        auto advance = [&]() {
            if (++position >= cells) {
                ++i;
                position -= cells;
            }
        };
        auto draw = [&](const QString& section) {
            QRect cell;
            if (i == page && GetCell(dc, position, cell))
                DrawSection(dc, cell.topLeft(), section, false);
        };
        while (!m_pRows->IsEOF() && i <= page) {
            // The first label takes cell 0 of page 1. It is drawn only when that page is asked
            // for, but the cell is passed over for every page, so that the labels after it keep
            // their places.
            if (i == 1 && position == 0 && !m_sFirstLabel.isEmpty()) {
                if (page == 1) {
                    QRect cell;
                    if (GetCell(dc, 0, cell))
                        DrawSection(dc, cell.topLeft(), m_sFirstLabel, false);
                }
                position = 1;
                // On a page of one cell the first label fills it, and the rows' labels start at
                // page 2, position 0.
                if (cells <= 1) {
                    i = 2;
                    position = 1 - cells;
                }
            }
            if (!m_sExtraField.isEmpty()) {
                QString value;
                GetFieldText(m_sExtraField, value);
                if (value != lastExtra) {
                    lastExtra = value;
                    draw(m_sExtraSection);
                    advance();
                }
            }
            const int count = LabelCount();
            for (int k = 0; k < count && i <= page; ++k) {
                draw(m_sLabels);
                // Raised after drawing, so the first label of the rows is number 1, and also for
                // labels on earlier pages, so the numbers run on. First and extra labels do not
                // raise it.
                ++m_nLabel;
                advance();
            }
            m_pRows->MoveNext();
            ++m_nRow;
        }
    } catch (const CDbException& e) {
        error = e.Text();
        SetDrawFloor(kNoDrawFloor);
        RestoreFont(dc);
        return false;
    } catch (const CJobStop& stop) {
        error = stop.Text();
        SetDrawFloor(kNoDrawFloor);
        RestoreFont(dc);
        return false;
    }
    SetDrawFloor(kNoDrawFloor);
    RestoreFont(dc);
    return true;
}

bool CLabelJob::Keyword(const QString& name, const QString& args, QString& value)
{
    if (name == QLatin1String("labelno")) {
        value = QString::number(m_nLabel);
        return true;
    }
    if (name == QLatin1String("measurements")) {
        value = DataText(GetMeasurements(PlainText(args)));
        return true;
    }
    return CDefinitionJob::Keyword(name, args, value);
}

// Lists the current row's measurements as name=value pairs. A name at position 3 of the part's
// field set reads the field M3, so "B" with 250 there gives "B=250".
QString CLabelJob::GetMeasurements(const QString& filter) const
{
    QString id;
    GetFieldText(QStringLiteral("TeileID"), id);
    const long part = IntValue(id);
    const QStringList names =
        ::CTokenizer::SplitData(GetCatalog().GetPartFields(part), kSeparators, true, false, false);
    // Each of the part's names takes the value of its own column (its position in the part's field
    // set, as the sheet places it); a column the part does not use holds "x" or nothing.
    QString result;
    for (const QString& entry : names) {
        const QString name = entry.trimmed();
        const int column = name.isEmpty() ? 0 : GetCatalog().GetFieldPosition(part, name);
        if (column < 1)
            continue;
        QString value;
        GetFieldText(QStringLiteral("M%1").arg(column), value);
        value = value.trimmed();
        if (value.isEmpty() || value == QLatin1String("x"))
            continue;
        // The name has to occur somewhere in the filter text, in the same case: "A,B" lets A and B
        // through but not C. An empty filter lets all through.
        if (!filter.isEmpty() && !filter.contains(name))
            continue;
        if (!result.isEmpty())
            result += QStringLiteral(", ");
        result += QStringLiteral("%1=%2").arg(name, value);
    }
    return result;
}

// DrawItem comes here for kinds the shared engine does not draw itself.
bool CLabelJob::DrawOtherItem(CDrawSurface& dc, EItem kind, int x, int y, const QString& args)
{
    if (kind != EItem::Compass)
        return false;
    DrawCompass(dc, x, y, args);
    return true;
}

// Arguments are a size and an angle in degrees, turning counter-clockwise from the right. At size
// 100 and angle 0 the tip lies 100 right of x, the two tails about 100 left and 50 above and
// below, and the notch 50 left.
void CLabelJob::DrawCompass(CDrawSurface& dc, int x, int y, const QString& args)
{
    const QStringList tokens = ::CTokenizer::SplitData(args, kSeparators, false, false, false);
    const int size = Units(tokens.value(0));
    if (size <= 2)
        return;
    const double angle = NumberValue(tokens.value(1)) * 0.017453292522222223;
    // The corners go round the outline: tip, lower tail, notch, upper tail. Another order would
    // make the sides cross.
    static const double kDart[4][2] = {{1, 0}, {-1, -0.5}, {-0.5, 0}, {-1, 0.5}};
    QVector<QPoint> points;
    for (const auto& p : kDart) {
        double own = std::atan2(p[1], p[0]);
        if (own < 0)
            own += 6.283185308;
        // Each corner is turned in polar form, then scaled and moved to the item's place; whole
        // units are cut towards zero, not rounded.
        const double r = std::hypot(p[0], p[1]), a = own + angle;
        points << QPoint(int(std::trunc(r * std::cos(a) * size + x)), int(std::trunc(r * std::sin(a) * size + y)));
    }
    dc.SaveState();
    KPen pen;
    dc.SetPen(pen);
    dc.SetBrush(KBrush::Solid(RGB(63, 63, 63)));
    dc.Polygon(points);
    dc.RestoreState();
}

} // namespace kprint

KPRINT_MODULE(kprint::CLabelJob, 300)
